#pragma once
// Active objects: everything that lists and the map show, handed around as
// IActiveObjectPtr. Class ids are small integers handed out at run time to
// type names by the class-id registry.
#include "System/SpatialObject.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

namespace System {

typedef int32_t ActiveObjectType;
typedef int32_t ActiveObjectId;

// The answer for a type name that was never registered.
constexpr ActiveObjectType kNoActiveObjectType = -2;

class IActiveObject {
public:
    IActiveObject() = default;
    virtual ~IActiveObject() = default;
    virtual ActiveObjectType Type() const = 0;
    virtual ActiveObjectId Id() const = 0;
    virtual QString Kind() const = 0;
    virtual QString Caption() const = 0;
    virtual QStringList Aliases() const = 0;
    virtual QString Description() const = 0;
    virtual QString Key() const = 0;
    virtual boost::shared_ptr<ISpatialObject> SpatialObject() const = 0;
    virtual IActiveObject* Target() = 0;
    virtual void Activate() = 0;
    virtual void ShowOnMap() = 0;
};

typedef boost::shared_ptr<IActiveObject> IActiveObjectPtr;

// An object the user may edit and delete (bookmarks).
class IEditableActiveObject : public IActiveObject {
public:
    virtual void Edit() = 0;
    virtual void Delete() = 0;
    // The rest of the editing cycle; objects that keep no name of their own
    // answer the defaults.
    virtual void SetName(const QString& name) { (void)name; }
    virtual void Save() {}
    virtual bool IsStored() const { return true; }
    virtual void DiscardUnsaved() {}
    virtual QString GetKey() const { return QString(); }
    virtual QDateTime GetCreationTime() const { return QDateTime(); }
};

// The key of an object: its type name, a vertical bar and its id.
QString DefaultActiveObjectKey(ActiveObjectType type, ActiveObjectId id);
// Reports an activation to the statistics sink.
void ReportActiveObjectActivation(IActiveObject* object);

template <typename I>
class ActiveObject : public I {
public:
    QString Caption() const override { return QString(); }
    QStringList Aliases() const override { return QStringList(); }
    QString Description() const override { return QString(); }
    QString Key() const override { return DefaultActiveObjectKey(this->Type(), this->Id()); }
    boost::shared_ptr<ISpatialObject> SpatialObject() const override { return boost::shared_ptr<ISpatialObject>(); }
    IActiveObject* Target() override { return this; }
    void Activate() override { ReportActiveObjectActivation(this); }
    void ShowOnMap() override {}
};

// The process-wide class-id registry. Ids start at 1001 and are unique for
// the run; entries are never removed.
class ClassRegistry {
public:
    static ActiveObjectType GetClassId(const std::string& name, bool onlyAsk = false);
    static std::string GetClassName(ActiveObjectType id);
};

// Registers IActiveObjectPtr with the meta-type system (once) and returns its
// meta-type id, so that objects can travel in queued signals.
int RegisterActiveObjectMetaType();

} // namespace System

Q_DECLARE_METATYPE(System::IActiveObjectPtr)

namespace Statistics {

class IActiveObjectStat {
public:
    virtual ~IActiveObjectStat() = default;
    virtual void ReportObject(System::IActiveObjectPtr object) = 0;
    virtual void ReportActivation(System::IActiveObject* object) = 0;
};

class ActiveObjectStatStub : public IActiveObjectStat {
public:
    void ReportObject(System::IActiveObjectPtr) override {}
    void ReportActivation(System::IActiveObject*) override {}
};

// The statistics sink: a registered component serving IActiveObjectStat
// found at the first call, else a stub; never empty.
boost::shared_ptr<IActiveObjectStat> GetActiveObjectStat();

} // namespace Statistics
