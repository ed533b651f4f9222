#pragma once
// Panels of active objects and the factories that make and pool them.
//
// A caller asks for a panel of a kind (ClassId) for an object; the request
// goes to the factory registered as "GAOF:<type>:<kind>" for the object's
// type, else as "GAOF:-1:<kind>" for any type. Panels that are no longer
// shown go back to the factory that made them, which keeps them in a pool
// and hands them out again; the pool shrinks at low-memory levels 2 and 5.
#include "gui/Basic/LowMemory.h"
#include "System/ActiveObject.h"
#include "System/ComponentBase.h"
#include "System/GraphicsItems.h"

#include <QMetaType>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <list>
#include <map>
#include <utility>

class QGraphicsWidget;

class IGraphicsActiveObject : public System::DeferredDeleter {
public:
    // The text identifier of a panel kind: "ClassId(" + a process-unique
    // number + ")".
    class ClassId {
    public:
        ClassId() = default;
        explicit ClassId(const QString& text) : text_(text) {}
        // A new, unique kind.
        static ClassId Create();
        const QString& Text() const { return text_; }
        bool IsEmpty() const { return text_.isEmpty(); }
        bool operator==(const ClassId& other) const { return text_ == other.text_; }
        bool operator!=(const ClassId& other) const { return text_ != other.text_; }
        bool operator<(const ClassId& other) const { return text_ < other.text_; }

    private:
        QString text_;
    };

    ~IGraphicsActiveObject() override = default;
    // Containers call this instead of deleting the panel: back to its factory.
    void DeferredDelete() override { ReleaseToFactory(this, false); }
    virtual System::IActiveObjectPtr GetActiveObject() const = 0;
    virtual void SetActiveObject(const System::IActiveObjectPtr& object) = 0;
    virtual QGraphicsWidget* GetWidget() = 0;
    virtual void Reset() {}

    // Unless forced, a panel whose factory still exists goes back to its
    // pool; otherwise its widget is deleted through the event loop.
    static void ReleaseToFactory(IGraphicsActiveObject* panel, bool force);
};

Q_DECLARE_METATYPE(IGraphicsActiveObject::ClassId)

// The five panel families that every module asks for and registers; each id
// is made on first use and stays the same for the run.
namespace PanelFamily {
// The list row of an object.
const IGraphicsActiveObject::ClassId& Row();
// The small icon of an object's kind.
const IGraphicsActiveObject::ClassId& FavIcon();
// The panel that shows an object inside a row.
const IGraphicsActiveObject::ClassId& ListPanel();
// The panel of a map callout.
const IGraphicsActiveObject::ClassId& Callout();
// The panel of a search result.
const IGraphicsActiveObject::ClassId& SearchPanel();
} // namespace PanelFamily

// Marks list rows.
class IGraphicsListPanel : public virtual IGraphicsActiveObject {
};
Q_DECLARE_INTERFACE(IGraphicsListPanel, "IGraphicsListPanel")

// The small picture of an object's kind at the left end of a row.
class IGraphicsFavIcon : public virtual IGraphicsActiveObject {
};

// An icon floating over a row's corner.
class IGraphicsCornerIcon : public virtual IGraphicsActiveObject {
public:
    virtual QSizeF IconSize() = 0;
    virtual QPointF IconOffset() const = 0;
};

class IGraphicsActiveObjectFactory {
public:
    virtual ~IGraphicsActiveObjectFactory() = default;
    virtual IGraphicsActiveObject* AcquirePanel(const IGraphicsActiveObject::ClassId& kind,
                                                const System::IActiveObjectPtr& object) = 0;
    virtual void ReleasePanel(IGraphicsActiveObject* panel) = 0;
};

class GraphicsActiveObjectFactoryBase : public System::NVComponentBase,
                                        public IGraphicsActiveObjectFactory,
                                        public System::IMemoryManagment::LowMemoryHandler {
    Q_OBJECT
public:
    typedef std::list<std::pair<IGraphicsActiveObject::ClassId, int>> ServedKinds;

    explicit GraphicsActiveObjectFactoryBase(const std::string& name);
    ~GraphicsActiveObjectFactoryBase() override;

    // Registers under "GAOF:<type>:<kind>" for every served pair.
    void Initialize() override;
    void Activate() override;
    void Deactivate() override;

    IGraphicsActiveObject* AcquirePanel(const IGraphicsActiveObject::ClassId& kind,
                                        const System::IActiveObjectPtr& object) override;
    void ReleasePanel(IGraphicsActiveObject* panel) override;
    bool OnLowMemory(int level) override;

    // Deletes the most recently released panels beyond n per list; true
    // when any was deleted.
    bool TrimPool(int n);
    int PoolSize(int type, const IGraphicsActiveObject::ClassId& kind) const;

    static std::string RegistryName(int type, const IGraphicsActiveObject::ClassId& kind);
    static boost::shared_ptr<IGraphicsActiveObjectFactory> FindFactory(const IGraphicsActiveObject::ClassId& kind,
                                                                       int type, bool exactOnly);
    static IGraphicsActiveObject* CreateGraphicsObject(const IGraphicsActiveObject::ClassId& kind,
                                                       const System::IActiveObjectPtr& object, bool exactOnly);

protected:
    // One (kind, type) pair per served kind; type -1 means every type.
    virtual void GetServedKinds(ServedKinds& kinds) = 0;
    virtual IGraphicsActiveObject* CreatePanel(const IGraphicsActiveObject::ClassId& kind,
                                               const System::IActiveObjectPtr& object) = 0;

private:
    std::map<int, std::map<IGraphicsActiveObject::ClassId, std::list<IGraphicsActiveObject*>>> pool_;
};
