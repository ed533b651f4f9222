/*
 * Converts between map units and degrees on one fixed linear scale, taking rectangles corner by
 * corner, and registers itself as the transformation in Initialize. Nothing is clamped or
 * rejected: each conversion returns true, also for places outside the test map.
 */
#pragma once
// A coordinate transformation for map tests: degrees are map units / 100000
// from longitude 30, latitude 50, rounded to the nearest unit on the way back.
#include "System/ComponentBase.h"
#include "core/CoordinateTransformation.h"

#include <cmath>

namespace testkit {

class LinearGeo : public System::NVComponentBase, public Core::ICoordinateTransformationGeo {
public:
    LinearGeo() : System::NVComponentBase("CoordinateTransformation") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Core::ICoordinateTransformationGeo>(this);
    }
    void Activate() override {}
    bool LocalRectToGeo(const Core::LocalRect& in, Core::GeoRect& out) override
    {
        // An x1 of 50000 gives 30 + 0.5 = 30.5 degrees.
        out.longitude1 = 30 + in.x1 / 100000.0;
        out.latitude1 = 50 + in.y1 / 100000.0;
        out.longitude2 = 30 + in.x2 / 100000.0;
        out.latitude2 = 50 + in.y2 / 100000.0;
        return true;
    }
    bool LocalToGeo(const Core::LocalPoint& in, Core::GeoPoint& out) override
    {
        out.longitude = 30 + in.x / 100000.0;
        out.latitude = 50 + in.y / 100000.0;
        return true;
    }
    bool GeoRectToLocal(const Core::GeoRect& in, Core::LocalRect& out) override
    {
        out.x1 = Units(in.longitude1 - 30);
        out.y1 = Units(in.latitude1 - 50);
        out.x2 = Units(in.longitude2 - 30);
        out.y2 = Units(in.latitude2 - 50);
        return true;
    }
    bool GeoToLocal(const Core::GeoPoint& in, Core::LocalPoint& out) override
    {
        out.x = Units(in.longitude - 30);
        out.y = Units(in.latitude - 50);
        return true;
    }
    QByteArray GetGeoSystemName() override { return "WGS84"; }

private:
    // Takes an offset from the origin, not a full coordinate: 0.5 gives 50000. Rounding matters
    // because a difference of two doubles can fall just short of a whole unit, and plain
    // truncation would then lose that unit.
    static int Units(double degrees) { return int(std::lround(degrees * 100000)); }
};

} // namespace testkit
