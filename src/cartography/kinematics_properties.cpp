/*
 * Reads and writes the map camera's motion settings as plain real numbers. Each property is a
 * getter and setter pair made by one macro, which converts between qreal and the 32-bit word held
 * in the shared CameraSettings instance. The object keeps no copy, so a value set through one
 * instance is what another reads.
 */
#include "cartography/kinematics_properties.h"

#include "core/Theme.h"
#include "engine/numbers/camera_settings.h"

#include <cstring>

namespace Cartography {

KinematicsProperties::KinematicsProperties() : QObject(nullptr)
{
    Core::Theme::GetValueFor(this, nullptr, false);
}

// Packs a two's complement mantissa into the upper 25 bits and the float's biased exponent less 64
// into the low 7. 1.0 has biased exponent 127 and becomes 0x4000003F; -1.0 becomes 0xC000003F.
uint32_t KinematicsProperties::WordFromReal(qreal value)
{
    const float f = static_cast<float>(value);
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    const uint32_t biased = (bits >> 23) & 0xFFu;
    // The unsigned subtraction wraps for exponents under 64, so one test covers both ends: zero,
    // magnitudes below 2^-63 or from 2^65 up, infinity and NaN become 0.
    if (biased - 64u > 127u)
        return 0;
    uint32_t mantissa = ((bits & 0x7FFFFFu) | 0x800000u) << 7;
    if (bits & 0x80000000u)
        mantissa = 0u - mantissa;
    return mantissa | (biased - 64u);
}

qreal KinematicsProperties::RealFromWord(uint32_t word)
{
    if (word == 0)
        return 0.0;
    const uint32_t signedMantissa = word & ~127u;
    const uint32_t magnitude = (signedMantissa & 0x80000000u) ? 0u - signedMantissa : signedMantissa;
    // The left shift drops the leading one, which a float leaves implicit, so bit 30 of the
    // magnitude must be set. 0x6000003F gives exponent 127 and fraction 0x400000, which is 1.5.
    const uint32_t bits = (word & 0x80000000u) | (((word & 127u) + 64u) << 23) | ((magnitude << 2) >> 9);
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The argument names both the property and the CameraSettings member, so the two must match.
#define KELO_KINEMATICS_PROPERTY(name)                                                                       \
    qreal KinematicsProperties::name() const                                                                 \
    {                                                                                                        \
        return RealFromWord(vxe::vxrender::CameraSettings::instance().name.word);                            \
    }                                                                                                        \
    void KinematicsProperties::Set##name(qreal value)                                                        \
    {                                                                                                        \
        vxe::vxrender::CameraSettings::instance().name.word = WordFromReal(value);                           \
    }
KELO_KINEMATICS_PROPERTY(SlopeStartScale)
KELO_KINEMATICS_PROPERTY(MaxMapSlope)
KELO_KINEMATICS_PROPERTY(TicksPerSecond)
KELO_KINEMATICS_PROPERTY(BasicGroundSpeed)
KELO_KINEMATICS_PROPERTY(BasicFriction)
KELO_KINEMATICS_PROPERTY(BreakingRadius)
KELO_KINEMATICS_PROPERTY(ImpulseStopCoeff)
KELO_KINEMATICS_PROPERTY(MTouchZoomCoeff)
KELO_KINEMATICS_PROPERTY(MTouchRotateCoeff)
KELO_KINEMATICS_PROPERTY(MouseSlopeSpeed)
KELO_KINEMATICS_PROPERTY(MouseFlyPower)
KELO_KINEMATICS_PROPERTY(MouseFlyFriction)
KELO_KINEMATICS_PROPERTY(MouseZoomPower)
KELO_KINEMATICS_PROPERTY(MouseZoomFriction)
KELO_KINEMATICS_PROPERTY(MouseZoomSpeed)
KELO_KINEMATICS_PROPERTY(ParamZoomPower)
KELO_KINEMATICS_PROPERTY(ParamZoomFriction)
KELO_KINEMATICS_PROPERTY(ParamZoomSpeed)
KELO_KINEMATICS_PROPERTY(BasicTrackSpeed)
KELO_KINEMATICS_PROPERTY(BasicTrackScale)
KELO_KINEMATICS_PROPERTY(ZoomStartSpeed)
KELO_KINEMATICS_PROPERTY(ZoomAcceleration)
KELO_KINEMATICS_PROPERTY(ZoomHardMin)
KELO_KINEMATICS_PROPERTY(ZoomHardMax)
KELO_KINEMATICS_PROPERTY(MinCameraHeight)
#undef KELO_KINEMATICS_PROPERTY

} // namespace Cartography
