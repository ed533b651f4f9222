#pragma once
// A map project for map screen and map widget tests: a given map context
// (or a stand-in that no recording view reads) over fixed local bounds, with
// the geographic bounds of testkit::LinearGeo (longitude 30 to 31, latitude
// 50 to 51).
#include "cartography/map_project_component.h"

#include <memory>

namespace testkit {

class FakeMapProject : public Cartography::MapProjectComponent {
public:
    FakeMapProject(std::shared_ptr<vxe::CNVMMapContext> context, const System::SpatialRect& bounds)
        : context_(std::move(context)), bounds_(bounds)
    {
    }
    // A non-null context that points at no map, for views that never read it.
    static std::shared_ptr<vxe::CNVMMapContext> StandInContext()
    {
        static int anchor = 0;
        return std::shared_ptr<vxe::CNVMMapContext>(std::shared_ptr<void>(),
                                                     reinterpret_cast<vxe::CNVMMapContext*>(&anchor));
    }

    std::shared_ptr<vxe::CNVMMapContext> GetMapContext() override { return context_; }
    System::SpatialRect GetMapBounds() override { return bounds_; }
    Cartography::GeoRect GetGeoBounds() override
    {
        Cartography::GeoRect g;
        g.x1 = 30, g.y1 = 50, g.x2 = 31, g.y2 = 51;
        return g;
    }
    bool ContainsPoint(const System::SpatialPoint& p) override
    {
        return p.x >= bounds_.x1 && p.x <= bounds_.x2 && p.y >= bounds_.y1 && p.y <= bounds_.y2;
    }

private:
    std::shared_ptr<vxe::CNVMMapContext> context_;
    System::SpatialRect bounds_;
};

} // namespace testkit
