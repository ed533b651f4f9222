/*
 * Moves the map camera along two kinds of timed flight: a zoom along a line and a glide at
 * constant height. Both follow speed*t + halfAcceleration*t^2 and end about when the speed reaches
 * zero, unless a limit changes that. retarget sets up the curve and its duration, then each step
 * asks advance for the elapsed time and places the camera from the start point, so errors don't
 * build up from step to step. A step returns false once the flight is over.
 */
#include "engine/numbers/camera_flights.h"

#include "engine/numbers/camera_settings.h"

namespace vxe {
namespace vxrender {

using vxmath::constants;
using vxmath::flightFour;
using vxmath::flightThousandth;
using C = constants<fixed>;
using vxmath::softfloat::expOf;
using vxmath::softfloat::logOf;

namespace {
constexpr fixed fiveHundred = fixed::fromWord(0x7D000047u);
constexpr fixed thousand = fixed::fromWord(0x7D000048u);

// Goes through unsigned arithmetic because signed overflow is undefined. Elapsed time stays right
// when the clock wraps: from 2147483600 to -2147483596 is 100 ms.
int32_t wrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t wrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

// The moment the speed of speed*t + halfAcceleration*t^2 reaches 0, in ms.
int32_t stoppingTime(fixed speed, fixed halfAcceleration)
{
    // The speed at t is speed + 2*halfAcceleration*t, zero at -speed / (2*halfAcceleration)
    // seconds, hence the factor 500 for ms. Speed 2 and halfAcceleration -1 give 1000 ms.
    // halfAcceleration must not be zero.
    return (fiveHundred * (-speed * halfAcceleration.reciprocal())).floorToInt();
}
} // namespace

// Levels are linear in the logarithm of the scale, so equal level steps multiply the scale by
// equal factors. Between scales 1 and 16, level 0.5 is scale 4. scaleForLevel is the inverse.
fixed levelForScale(const fixed& scale, const fixed& logScaleMin, const fixed& logScaleRange)
{
    return (logOf(scale) - logScaleMin) / logScaleRange;
}

fixed scaleForLevel(const fixed& level, const fixed& logScaleMin, const fixed& logScaleRange)
{
    return expOf(logScaleMin + level * logScaleRange);
}

// Returns a reference to one of its arguments, so the result must not outlive them.
const fixed& max(const fixed& a, const fixed& b)
{
    return (a - b).isNegative() ? b : a;
}

// ---- timing ----

CFlightTiming::Tick CFlightTiming::advance(int32_t time, int32_t& e)
{
    e = wrapSub(time, startTime);
    if (e > duration) {
        e = duration;
        return Tick::Apply;
    }
    // Shifting startTime makes the present time count as lastElapsed. With startTime 1000,
    // lastElapsed 300 and time 1200, e is 200 and startTime becomes 900, so the flight resumes
    // from 300.
    if (e <= lastElapsed) {
        // the clock stood still or went back: pause where the flight is
        startTime = wrapAdd(wrapSub(startTime, lastElapsed), e);
        return Tick::Pause;
    }
    lastElapsed = e;
    return Tick::Apply;
}

// Starts the new curve at the moment of the last recorded step, not at the current clock time.
void CFlightTiming::restartTiming()
{
    startTime = wrapAdd(startTime, lastElapsed);
    lastElapsed = 0;
}

// ---- zoom ----

CZoom::CZoom(MapCamera* cam, const vector3d<fixed>& dir)
{
    camera = cam;
    const CameraSettings& s = CameraSettings::instance();
    // The settings multiply the logarithms of the scales at the height bounds, which places levels
    // 0 and 1. These values and the timing fields must be set before retarget, which reads them.
    logScaleMin = s.ZoomHardMin * logOf(camera->scaleForHeight(camera->bounds.minEdge.z));
    logScaleRange = s.ZoomHardMax * logOf(camera->scaleForHeight(camera->bounds.maxEdge.z)) - logScaleMin;
    startTime = 0;
    lastElapsed = 0;
    endsAtLimit = false;
    retarget(dir);
}

// direction.z must not be zero, as step and finish take its reciprocal. Its sign decides whether
// the level rises or falls, and halfAcceleration gets the opposite sign so that the zoom slows
// down.
void CZoom::retarget(const vector3d<fixed>& dir)
{
    const CameraSettings& s = CameraSettings::instance();
    start = camera->position;
    direction = dir;
    startLevel = levelForScale(camera->scaleForHeight(start.z), logScaleMin, logScaleRange);
    speed = direction.z < C::zero ? -s.ZoomStartSpeed : s.ZoomStartSpeed;
    halfAcceleration = speed < C::zero ? C::half * s.ZoomAcceleration : C::half * -s.ZoomAcceleration;
    restartTiming();
    duration = stoppingTime(speed, halfAcceleration);

    const fixed T = flightThousandth * fixed::fromInt(duration);
    // The end level without the speed term, so a speed that lands on a given level at T is (level
    // - base) / T. With startLevel 0.5, halfAcceleration -1, speed 2 and T 1, end is 1.5, and
    // speed becomes 1.5 to land on 1.
    const fixed base = startLevel + T * (halfAcceleration * T);
    fixed end = base + speed * T;
    // the hard range [0, 1] is never passed: the level ends on it at T
    if ((end - C::one) > C::zero)
        speed = (C::one - base) / T;
    else if (end < C::zero)
        speed = (C::zero - base) / T;
    end = base + T * speed;

    const fixed maxLevel = levelForScale(camera->scaleForHeight(camera->bounds.maxEdge.z), logScaleMin, logScaleRange);
    const fixed minLevel = levelForScale(camera->scaleForHeight(camera->bounds.minEdge.z), logScaleMin, logScaleRange);
    const bool aboveMax = (end - maxLevel) > C::zero;
    if (aboveMax || (end - minLevel) < C::zero) {
        const fixed limit = aboveMax ? maxLevel : minLevel;
        endsAtLimit = true;
        // True when the zoom starts outside the camera's bounds and heads back in. It then keeps
        // its duration and only the speed is adjusted to end on the limit.
        const bool towardRange = ((startLevel - maxLevel) > C::zero && direction.z < C::zero)
            || ((startLevel - minLevel) < C::zero && direction.z > C::zero);
        if (towardRange) {
            speed = (limit - base) / T;
        } else {
            // overshoot: the later moment at which the curve is back on the limit
            const fixed D = speed * speed - (startLevel - limit) * (flightFour * halfAcceleration);
            const fixed r = D.sqrt();
            const fixed twoA = C::two * halfAcceleration;
            const fixed t1 = thousand * ((r - speed) / twoA);
            const fixed t2 = thousand * ((-r - speed) / twoA);
            // From level 0.5 with speed 1, halfAcceleration -0.5 and limit 0.875, the crossings
            // are at 500 and 1500 ms. Taking 1500 lets the camera pass the limit and swing back to
            // it.
            duration = max(t1, t2).ceilToInt();
        }
    } else {
        endsAtLimit = false;
    }
}

bool CZoom::step(int32_t time)
{
    if (!camera)
        return false;
    int32_t e = 0;
    if (advance(time, e) == Tick::Pause)
        return true;
    const fixed t = flightThousandth * fixed::fromInt(e);
    const fixed level = t * (halfAcceleration * t) + (startLevel + speed * t);
    const fixed height = camera->heightForScale(scaleForLevel(level, logScaleMin, logScaleRange));
    // How far along direction the line from start reaches the wanted height: from z 10 to 4 with
    // direction.z -2, k is 3.
    const fixed k = (height - start.z) * direction.z.reciprocal();
    vector3d<fixed> p = start + direction * k;
    if (e == duration && endsAtLimit) {
        const fixed lowest = camera->bounds.minEdge.z;
        const fixed highest = camera->bounds.maxEdge.z;
        const fixed low = (p.z - lowest).abs();
        const fixed high = (highest - p.z).abs();
        // Sets the nearer bound exactly, as the logarithm, exponential and fixed-point steps leave
        // a small error.
        p.z = (low - high) < C::zero ? lowest : highest;
    }
    camera->setPosition(p, false);
    return e != duration;
}

// For a zoom cut short outside the height bounds: puts the camera on the bound it has passed, at
// the point where the flight line crosses it. Within the bounds nothing moves.
void CZoom::finish()
{
    if (!camera)
        return;
    const fixed z = camera->position.z;
    const fixed lowest = camera->bounds.minEdge.z;
    const fixed highest = camera->bounds.maxEdge.z;
    fixed limit;
    if ((z - lowest) < C::zero)
        limit = lowest;
    else if ((z - highest) > C::zero)
        limit = highest;
    else
        return;
    const fixed k = (limit - start.z) * direction.z.reciprocal();
    vector3d<fixed> p = start + direction * k;
    p.z = limit;
    camera->setPosition(p, false);
}

// ---- glide ----

CMoveOnSpecificHeight::CMoveOnSpecificHeight(MapCamera* cam, const vector2d<fixed>& dir, const fixed& speed_, const fixed& braking)
{
    camera = cam;
    startTime = 0;
    lastElapsed = 0;
    retarget(dir, speed_, braking);
}

void CMoveOnSpecificHeight::retarget(const vector2d<fixed>& dir, const fixed& speed_, const fixed& braking)
{
    start = camera->position;
    direction = dir.normalize();
    speed = speed_;
    // Speed 8 and braking 1 give halfAcceleration -2, so the glide lasts 2000 ms and covers 8
    // units. braking must not be zero, because stoppingTime divides by this value.
    halfAcceleration = C::two * -braking;
    restartTiming();
    duration = stoppingTime(speed, halfAcceleration);
}

bool CMoveOnSpecificHeight::step(int32_t time)
{
    if (!camera)
        return false;
    int32_t e = 0;
    if (advance(time, e) == Tick::Pause) {
        camera->setPosition(camera->position, false);
        return true;
    }
    const fixed t = flightThousandth * fixed::fromInt(e);
    const fixed s = t * (halfAcceleration * t) + speed * t;
    const vector2d<fixed> q = vector2d<fixed>(start.x, start.y) + direction * s;
    // The height comes from start, so it stays constant for the whole glide.
    const vector3d<fixed> p(q.x, q.y, start.z);
    camera->setPosition(p, true);
    if (camera->position != p)
        return false; // the bounds stopped the glide
    return e != duration;
}

} // namespace vxrender
} // namespace vxe
