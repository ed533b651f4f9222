/*
 * Converts float literals into the software number type for the tuning block, with
 * houseAnimationStep left a plain integer, and gives callers a mutable reference to one shared
 * object.
 */
#include "engine/numbers/camera_settings.h"

namespace vxe {
namespace vxrender {

namespace {
fixed f(float v) { return fixed::fromFloat(v); }
} // namespace

CameraSettings::CameraSettings()
    : SlopeStartScale(f(8000.0f)), MaxMapSlope(f(60.0f)), TicksPerSecond(f(10.0f)), BasicGroundSpeed(f(0.05f)),
      BasicFriction(f(1.1f)), BreakingRadius(f(500.0f)), ImpulseStopCoeff(f(0.01f)), MTouchZoomCoeff(f(0.1f)),
      MTouchRotateCoeff(f(0.01f)), MouseSlopeSpeed(f(0.2f)), MouseFlyPower(f(0.5f)), MouseFlyFriction(f(1.02f)),
      MouseZoomPower(f(0.03f)), MouseZoomFriction(f(1.1f)), MouseZoomSpeed(f(0.05f)), ParamZoomPower(f(0.03f)),
      ParamZoomFriction(f(1.1f)), ParamZoomSpeed(f(0.05f)), BasicTrackSpeed(f(50.0f)), BasicTrackScale(f(1000.0f)),
      houseAnimationStep(1000), ZoomStartSpeed(f(0.5f)), ZoomAcceleration(f(2.0f)), ZoomHardMin(f(0.9f)),
      ZoomHardMax(f(1.1f)), MinCameraHeight(f(250.0f))
{
}

CameraSettings& CameraSettings::instance()
{
    // The language runs this construction once even when first calls race; it gives later field
    // writes no such ordering.
    static CameraSettings block;
    return block;
}

} // namespace vxrender
} // namespace vxe
