#pragma once
// Doubles of the map screen's tests: a map project with a declared mode and
// a map-object factory that records what it was asked, a registry scope
// that takes its components out again, and an active object with a place.
#include "System/ActiveObject.h"
#include "System/ComponentBase.h"
#include "System/MapInterfaces.h"
#include "System/SpatialObject.h"
#include "gui/Buttons/SimpleButton.h"

#include <QCoreApplication>
#include <QEvent>

#include <string>
#include <utility>
#include <vector>

namespace screen_doubles {

// An action of the map's point menu: a button entry of that key and caption
// in the "carto_context_point" context.
inline System::SimpleButton* PointAction(const std::string& key, const QString& caption = QString())
{
    System::ComponentEntry entry;
    entry.caption = caption;
    entry.key = key;
    entry.contextNames.insert("carto_context_point");
    return new System::SimpleButton(nullptr, nullptr, entry);
}

// Registers components and takes them out again when it goes.
class Registry {
public:
    ~Registry()
    {
        holders.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template <class C>
    C* Add(C* component)
    {
        holders.push_back(System::NVComponentBase::Register(component));
        System::NVComponentBase::ResolveList<System::INVComponent>();
        return component;
    }
    std::vector<System::ComponentHolderPtr> holders;
};

// A named object with an optional place.
class PlacedObject : public System::ActiveObject<System::IActiveObject> {
public:
    PlacedObject(int id, const System::SpatialRect& rect, bool placed = true) : id_(id), rect_(rect), placed_(placed) {}
    System::ActiveObjectId Id() const override { return id_; }
    System::ActiveObjectType Type() const override { return 0; }
    QString Kind() const override { return QStringLiteral("placed"); }
    QString Caption() const override { return QStringLiteral("object %1").arg(id_); }
    boost::shared_ptr<System::ISpatialObject> SpatialObject() const override
    {
        if (!placed_)
            return boost::shared_ptr<System::ISpatialObject>();
        return boost::shared_ptr<System::ISpatialObject>(new System::SpatialObject(rect_));
    }

private:
    int id_;
    System::SpatialRect rect_;
    bool placed_;
};

class FakeProject : public System::NVComponentBase,
                    public Cartography::ICartoObjectFactory,
                    public Cartography::IMapProjectComponent {
public:
    explicit FakeProject(int mode = 3) : System::NVComponentBase("mapproject"), mode(mode) {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Cartography::ICartoObjectFactory>(this);
        RegisterInterface<Cartography::IMapProjectComponent>(this);
    }
    void Activate() override {}
    System::IActiveObjectPtr CreateObject(const std::string& layer, uint32_t mapId) override
    {
        asked.emplace_back(layer, mapId);
        return System::IActiveObjectPtr(new PlacedObject(int(mapId), System::SpatialRect(100, 200, 141, 251)));
    }
    System::SpatialRect GetMapBounds() override { return System::SpatialRect(); }
    Cartography::GeoRect GetGeoBounds() override { return Cartography::GeoRect(); }
    bool ContainsPoint(const System::SpatialPoint&) override { return false; }
    System::ISpatialObjectPtr CreateSpatialObjects(const std::string&, const QList<uint32_t>&, int) override
    {
        return System::ISpatialObjectPtr();
    }
    System::ISpatialObjectPtr CreateSpatialObject(const std::string&, int, int) override
    {
        return System::ISpatialObjectPtr();
    }
    void EnumerateObjectsAt(const std::string&, const System::SpatialPoint&, int,
                            Cartography::IMapObjectCallback*) override
    {
    }
    void EnumerateObjectsInRect(const std::string&, const System::SpatialRect&, int,
                                Cartography::IMapObjectCallback*) override
    {
    }
    int GetMapMode() override { return mode; }

    int mode;
    std::vector<std::pair<std::string, uint32_t>> asked;
};

} // namespace screen_doubles
