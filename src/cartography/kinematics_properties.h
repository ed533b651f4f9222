/*
 * Declares a QObject that stands between named Qt properties and numbers kept in the engine's own
 * 32-bit format. The property system finds a value by its name and calls the matching getter or
 * setter. The two static functions convert between qreal and the engine word. The accessor
 * declarations come from a local macro, so the property list and the macro list have to agree name
 * for name.
 */
#pragma once
// The map camera's motion constants as Qt properties, so that the theme can
// tune them by name (Theme.conf group "Cartography::KinematicsProperties").
// The object holds nothing itself: every property reads and writes one
// field of the engine's camera settings block. Creating the object applies
// the theme; it is then thrown away.
#include <QObject>

#include <cstdint>

namespace Cartography {

// Property names reach the theme as strings in the meta-object. Renaming one here and in its
// accessors still compiles, but a theme entry under the old name then no longer finds a property.
class KinematicsProperties : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal SlopeStartScale READ SlopeStartScale WRITE SetSlopeStartScale)
    Q_PROPERTY(qreal MaxMapSlope READ MaxMapSlope WRITE SetMaxMapSlope)
    Q_PROPERTY(qreal TicksPerSecond READ TicksPerSecond WRITE SetTicksPerSecond)
    Q_PROPERTY(qreal BasicGroundSpeed READ BasicGroundSpeed WRITE SetBasicGroundSpeed)
    Q_PROPERTY(qreal BasicFriction READ BasicFriction WRITE SetBasicFriction)
    Q_PROPERTY(qreal BreakingRadius READ BreakingRadius WRITE SetBreakingRadius)
    Q_PROPERTY(qreal ImpulseStopCoeff READ ImpulseStopCoeff WRITE SetImpulseStopCoeff)
    Q_PROPERTY(qreal MTouchZoomCoeff READ MTouchZoomCoeff WRITE SetMTouchZoomCoeff)
    Q_PROPERTY(qreal MTouchRotateCoeff READ MTouchRotateCoeff WRITE SetMTouchRotateCoeff)
    Q_PROPERTY(qreal MouseSlopeSpeed READ MouseSlopeSpeed WRITE SetMouseSlopeSpeed)
    Q_PROPERTY(qreal MouseFlyPower READ MouseFlyPower WRITE SetMouseFlyPower)
    Q_PROPERTY(qreal MouseFlyFriction READ MouseFlyFriction WRITE SetMouseFlyFriction)
    Q_PROPERTY(qreal MouseZoomPower READ MouseZoomPower WRITE SetMouseZoomPower)
    Q_PROPERTY(qreal MouseZoomFriction READ MouseZoomFriction WRITE SetMouseZoomFriction)
    Q_PROPERTY(qreal MouseZoomSpeed READ MouseZoomSpeed WRITE SetMouseZoomSpeed)
    Q_PROPERTY(qreal ParamZoomPower READ ParamZoomPower WRITE SetParamZoomPower)
    Q_PROPERTY(qreal ParamZoomFriction READ ParamZoomFriction WRITE SetParamZoomFriction)
    Q_PROPERTY(qreal ParamZoomSpeed READ ParamZoomSpeed WRITE SetParamZoomSpeed)
    Q_PROPERTY(qreal BasicTrackSpeed READ BasicTrackSpeed WRITE SetBasicTrackSpeed)
    Q_PROPERTY(qreal BasicTrackScale READ BasicTrackScale WRITE SetBasicTrackScale)
    Q_PROPERTY(qreal ZoomStartSpeed READ ZoomStartSpeed WRITE SetZoomStartSpeed)
    Q_PROPERTY(qreal ZoomAcceleration READ ZoomAcceleration WRITE SetZoomAcceleration)
    Q_PROPERTY(qreal ZoomHardMin READ ZoomHardMin WRITE SetZoomHardMin)
    Q_PROPERTY(qreal ZoomHardMax READ ZoomHardMax WRITE SetZoomHardMax)
    Q_PROPERTY(qreal MinCameraHeight READ MinCameraHeight WRITE SetMinCameraHeight)

public:
    // Applies the theme's values for this class.
    KinematicsProperties();

    // The engine number of a real: 0 for zero, NaN, infinities and
    // magnitudes outside [2^-63, 2^65); exact otherwise.
    static uint32_t WordFromReal(qreal value);
    // The counterpart of WordFromReal. The range given there is narrower than that of an IEEE
    // single, so a word must not be reinterpreted as a float. For example, 1e20 lies above 2^65
    // (about 3.7e19) and is stored as 0, which reads back as 0 and not as a large number.
    static qreal RealFromWord(uint32_t word);

// Declares one accessor pair: ZoomHardMin gives "qreal ZoomHardMin() const" and "void
// SetZoomHardMin(qreal value)". These are the names that the READ and WRITE parts above refer to.
#define KELO_KINEMATICS_PROPERTY(name) \
    qreal name() const;                \
    void Set##name(qreal value);
    // A new constant needs a Q_PROPERTY line, an entry here and definitions of both accessors.
    // Without the entry here, the code that moc generates for the property calls a function that
    // is not declared.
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
};

} // namespace Cartography
