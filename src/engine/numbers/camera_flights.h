// The camera's two flights: the zoom step toward or away from a ground point
// along a decelerating curve in logarithmic scale space, and the glide in a
// direction of the map plane with a constant braking.
#pragma once

#include "engine/numbers/map_camera.h"

namespace vxe {
namespace vxrender {

// (ln scale - logScaleMin) / logScaleRange
fixed levelForScale(const fixed& scale, const fixed& logScaleMin, const fixed& logScaleRange);
// exp(logScaleMin + level * logScaleRange)
fixed scaleForLevel(const fixed& level, const fixed& logScaleMin, const fixed& logScaleRange);
// b when a - b is negative, otherwise a.
const fixed& max(const fixed& a, const fixed& b);

// Shared timing of both flights: clamps the elapsed time to the duration and
// turns a clock that stands still or goes back into a pause.
class CFlightTiming {
protected:
    enum class Tick { Apply, Pause };
    Tick advance(int32_t time, int32_t& elapsed);
    void restartTiming();

public:
    int32_t startTime = 0;
    int32_t duration = 0;
    int32_t lastElapsed = 0;
};

class CZoom : public IFlightController, public CFlightTiming {
public:
    CZoom(MapCamera* camera, const vector3d<fixed>& direction);
    void finish() override;
    bool step(int32_t time) override;
    virtual void retarget(const vector3d<fixed>& direction);

    vector3d<fixed> start;
    vector3d<fixed> direction;
    fixed logScaleMin;
    fixed logScaleRange;
    fixed startLevel;
    fixed speed;
    fixed halfAcceleration;
    bool endsAtLimit = false;
};

class CMoveOnSpecificHeight : public IFlightController, public CFlightTiming {
public:
    CMoveOnSpecificHeight(MapCamera* camera, const vector2d<fixed>& direction, const fixed& speed, const fixed& braking);
    bool step(int32_t time) override;
    virtual void retarget(const vector2d<fixed>& direction, const fixed& speed, const fixed& braking);

    vector3d<fixed> start;
    vector2d<fixed> direction;
    fixed speed;
    fixed halfAcceleration;
};

} // namespace vxrender
} // namespace vxe
