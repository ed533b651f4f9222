#pragma once
// The map's reference point as a component that only records what it is
// told, and an active object standing at a point (or nowhere), for tests of
// what measures from the reference point.
#include "System/ActiveObject.h"
#include "System/ComponentBase.h"
#include "System/NearbyInterfaces.h"

#include <boost/shared_ptr.hpp>

#include <optional>

namespace testkit {

class FakeReferencePoint : public System::NVComponentBase, public Cartography::IReferencePoint {
public:
    FakeReferencePoint() : System::NVComponentBase("ReferencePoint") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Cartography::IReferencePoint>(this);
    }
    void Activate() override {}
    void SetPoint(const System::IActiveObjectPtr& object, int value, int kind) override
    {
        data = {object, value, kind};
        ++points;
    }
    void Set(const System::IActiveObjectPtr& object) override
    {
        data = {object, 0, 0};
        ++sets;
    }
    System::IActiveObjectPtr GetObject() const override { return data.object; }
    int GetRadius() const override { return data.value; }
    int GetKind() const override { return data.kind; }
    Data GetData() const override { return data; }
    void SetData(const Data& d) override { data = d; }

    Data data;
    int points = 0; // calls of SetPoint
    int sets = 0;   // calls of Set
};

// An active object of the class "test:point" with the given place, or none.
class PointObject : public System::ActiveObject<System::IActiveObject> {
public:
    explicit PointObject(std::optional<System::SpatialPoint> at) : at_(at) {}
    System::ActiveObjectType Type() const override { return System::ClassRegistry::GetClassId("test:point"); }
    System::ActiveObjectId Id() const override { return 1; }
    QString Kind() const override { return QString(); }
    boost::shared_ptr<System::ISpatialObject> SpatialObject() const override
    {
        if (!at_)
            return boost::shared_ptr<System::ISpatialObject>();
        return boost::shared_ptr<System::ISpatialObject>(new System::SpatialObject(*at_));
    }

private:
    std::optional<System::SpatialPoint> at_;
};

} // namespace testkit
