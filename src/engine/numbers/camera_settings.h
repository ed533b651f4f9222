// The process-wide block of map camera tuning values. Everything reads it
// word by word at the moment of use, so a change takes effect at its next use.
#pragma once

#include "engine/numbers/softfloat.h"

#include <cstdint>

namespace vxe {
namespace vxrender {

struct CameraSettings {
    fixed SlopeStartScale;
    fixed MaxMapSlope;
    fixed TicksPerSecond;
    fixed BasicGroundSpeed;
    fixed BasicFriction;
    fixed BreakingRadius;
    fixed ImpulseStopCoeff;
    fixed MTouchZoomCoeff;
    fixed MTouchRotateCoeff;
    fixed MouseSlopeSpeed;
    fixed MouseFlyPower;
    fixed MouseFlyFriction;
    fixed MouseZoomPower;
    fixed MouseZoomFriction;
    fixed MouseZoomSpeed;
    fixed ParamZoomPower;
    fixed ParamZoomFriction;
    fixed ParamZoomSpeed;
    fixed BasicTrackSpeed;
    fixed BasicTrackScale;
    int32_t houseAnimationStep;
    fixed ZoomStartSpeed;
    fixed ZoomAcceleration;
    fixed ZoomHardMin;
    fixed ZoomHardMax;
    fixed MinCameraHeight;

    // The one block, built with the defaults on first use.
    static CameraSettings& instance();

private:
    CameraSettings();
};

} // namespace vxrender
} // namespace vxe
