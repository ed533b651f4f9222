/*
 * Turns requests to move, zoom, turn or resize a map view into an eye, a target and an up vector
 * for the CameraView. The state that callers change is `position`, an untilted point straight
 * above `groundTarget`; `place` derives tilt, eye, far plane and scale from it, refreshes the view
 * and then notifies the host. Height and scale convert into each other through the view's
 * projection matrix and the viewport height, so units, viewport and view must exist before any
 * placement. Flights are shared between camera and host: the camera creates and stops them, while
 * the host's tick steps them by elapsed time.
 */
#include "engine/numbers/map_camera.h"

#include "engine/foundation/engine_clock.h"
#include "engine/numbers/camera_flights.h"
#include "engine/numbers/camera_settings.h"

#include <cmath>
#include <new>

namespace vxe {
namespace vxrender {

using vxmath::constants;
using C = constants<fixed>;

namespace {

const vector3d<fixed> yAxis(C::zero, C::one, C::zero);
const vector3d<fixed> origin;

// Metres of the camera's fixed optics.
constexpr fixed fieldOfView = fixed::fromFloat(60.0f);
constexpr fixed nearMetres = fixed::fromFloat(15.0f);
constexpr fixed minFarMetres = fixed::fromFloat(1200.0f);
constexpr fixed five = fixed::fromFloat(5.0f);

// Beyond this magnitude a float angle has no fractional degrees left, and
// stepping by 360 no longer terminates in reasonable time.
constexpr fixed hugeAngle = fixed::fromFloat(16777216.0f);

rect<fixed> viewportOf(const rect<int>& vp)
{
    const vector2d<fixed> lo = vector2d<fixed>::fromInts({vp.minX, vp.minY});
    const vector2d<fixed> hi = vector2d<fixed>::fromInts({vp.maxX, vp.maxY});
    return {lo.x, lo.y, hi.x, hi.y};
}

} // namespace

// ---- host ----

ICameraHost::~ICameraHost() = default;

// Elapsed time counts from this call. Retargeting a running flight does not come through here, so
// its clock runs on without a restart.
void ICameraHost::flightStarted(const FlightPtr& flight)
{
    flight_ = flight;
    flightReceivedAt_ = EngineClock::getRealTime();
}

void ICameraHost::flightStopped()
{
    flight_.reset();
}

bool ICameraHost::tickFlight()
{
    if (!flight_)
        return false;
    // The local copy keeps the flight alive through the calls below, since stopFlight drops the
    // camera's reference and, through flightStopped, the host's too.
    const FlightPtr running = flight_; // stopFlight releases the member
    const int32_t elapsed = static_cast<int32_t>(EngineClock::getRealTime() - flightReceivedAt_);
    if (!running->step(elapsed)) {
        if (running->camera)
            running->camera->stopFlight();
        else
            flight_.reset(); // its camera is gone
    }
    return static_cast<bool>(flight_);
}

// ---- camera ----

MapCamera::MapCamera(ICameraHost* host_, const rect<int>& vp, fixed dpiValue, int32_t spaceFactor,
                     const box3d<fixed>& bounds_, const vector3d<fixed>& startPoint)
{
    dpi = dpiValue.toInt();
    host = host_;
    viewport = viewportOf(vp);
    bounds = bounds_;
    rotation = C::zero;
    rotationSin = C::zero;
    rotationCos = C::one;
    tilt = C::zero;
    position = startPoint;
    groundTarget = {startPoint.x, startPoint.y, C::zero};
    anchorHit = false;
    spaceUnit = std::make_unique<vxmath::SpaceUnit>(spaceFactor);
    screenUnit = std::make_unique<vxmath::ScreenUnit>(dpiValue);
    minFar = spaceUnit->convert(minFarMetres);
    const fixed nearZ = spaceUnit->convert(nearMetres);
    // The order matters from here on: scaleForHeight and fitBounds read the projection matrix of
    // this view, MapUnit needs the scale, and `place` writes to mapUnit. The far distance passed
    // here is provisional, as `place` sets its own.
    view = std::make_unique<CameraView>(position, groundTarget, yAxis, viewport, fieldOfView, nearZ,
                                        five * (bounds_.maxEdge.z - bounds_.minEdge.z), vector3d<fixed>(nearZ, nearZ, nearZ));
    scale = scaleForHeight(position.z);
    fitBounds();
    mapUnit = std::make_unique<vxmath::MapUnit>(dpi, scale);
    position.z = bounds.maxEdge.z; // the camera always starts at the greatest height
    clampAndTarget(true);
    place();
    view->update(true);
}

MapCamera::~MapCamera()
{
    // With the host cleared first, the stopFlight below makes no callback from a camera that is
    // being destroyed.
    host = nullptr;
    // A host may still hold the flight: it must not reach this camera again.
    const FlightPtr running = flight;
    stopFlight();
    if (running)
        running->camera = nullptr;
    view.reset();
    spaceUnit.reset();
    screenUnit.reset();
    mapUnit.reset();
    flight.reset();
}

// Keeps the target vertically below the camera on z = 0. Pass false when the position is already
// clamped or is meant to stay outside the bounds.
void MapCamera::clampAndTarget(bool clamp)
{
    if (clamp)
        bounds.clampPoint(position);
    groundTarget = {position.x, position.y, C::zero};
}

bool MapCamera::stopFlight()
{
    if (!flight)
        return false;
    flight->finish();
    // Released before the host is told, so isFlying is already false inside flightStopped.
    flight.reset();
    if (host)
        host->flightStopped();
    return true;
}

// Does nothing unless the last setAnchorScreenPoint hit the ground. The direction is the unit
// vector from camera to anchor, reversed for zooming out.
void MapCamera::zoom(bool in)
{
    if (!anchorHit)
        return;
    vector3d<fixed> d;
    (anchorGround - position).normalize(d);
    if (!in)
        d = -d;
    // A zoom already under way is redirected rather than replaced, so the host keeps its copy.
    // With no flight the cast yields null and a new one is made.
    if (auto* running = dynamic_cast<CZoom*>(flight.get())) {
        running->retarget(d);
        return;
    }
    stopFlight();
    try {
        flight = FlightPtr(new CZoom(this, d));
    } catch (const std::bad_alloc&) {
        // The earlier flight has been stopped by now, so running out of memory leaves the camera
        // standing still with no flight, and the host is not told of a start.
        flight.reset();
        return;
    }
    if (host)
        host->flightStarted(flight);
}

void MapCamera::flyTo(const vector2d<fixed>& direction, const fixed& speed, const fixed& braking)
{
    if (auto* running = dynamic_cast<CMoveOnSpecificHeight*>(flight.get())) {
        running->retarget(direction, speed, braking);
        return;
    }
    stopFlight();
    try {
        flight = FlightPtr(new CMoveOnSpecificHeight(this, direction, speed, braking));
    } catch (const std::bad_alloc&) {
        flight.reset();
        return;
    }
    if (host)
        host->flightStarted(flight);
}

bool MapCamera::setAnchorScreenPoint(int32_t x, int32_t y)
{
    anchorScreen = {x, y};
    anchorRay = view->castRay(x, y);
    anchorHit = vxmath::intersectRayPlane(vxmath::groundPlane, anchorRay, anchorGround);
    anchorGround.z = C::zero;
    return anchorHit;
}

// Drags the map so that the anchor's ground point comes under the given pixel. The result has
// three meanings: without an anchor, whether a flight was stopped; false when the ray misses the
// ground; otherwise whether the bounds limited the move.
bool MapCamera::moveToScreenPoint(int32_t x, int32_t y)
{
    const bool stopped = stopFlight();
    if (!anchorHit)
        return stopped;
    const vxmath::ray3r ray = view->castRay(x, y);
    vector3d<fixed> hit;
    if (!vxmath::intersectRayPlane(vxmath::groundPlane, ray, hit))
        return false;
    // With the anchor at x = 100 and the pixel now over x = 90, the camera moves by +10, which
    // brings 100 under the pixel.
    return moveBy(anchorGround - hit, C::one);
}

// Leaves a running flight alone. The clamp is done on a copy here to obtain its result, hence
// clampAndTarget(false) afterwards.
bool MapCamera::moveBy(const vector3d<fixed>& delta, fixed t)
{
    vector3d<fixed> p = position.addScaled(delta, t);
    const bool clamped = bounds.clampPoint(p);
    position = p;
    clampAndTarget(false);
    place();
    return clamped;
}

void MapCamera::PlaceTarget(const vector2d<fixed>* point, const fixed* scaleValue)
{
    stopFlight();
    const fixed x = point ? point->x : position.x;
    const fixed y = point ? point->y : position.y;
    // The height is still clamped below, so the requested scale may not be reached; `place`
    // recomputes `scale` from the height that results.
    const fixed z = scaleValue ? heightForScale(*scaleValue) : position.z;
    position = {x, y, z};
    clampAndTarget(true);
    place();
}

void MapCamera::showRect(const rect<fixed>& r, bool resetOrientation)
{
    stopFlight();
    // Must precede heightForRect, which takes the rotation into account. Setting the three fields
    // directly avoids an extra placement.
    if (resetOrientation) {
        rotation = C::zero;
        rotationSin = C::zero;
        rotationCos = C::one;
    }
    const vector2d<fixed> half(r.getWidth().halve(), r.getHeight().halve());
    const vector2d<fixed> centre = vector2d<fixed>(r.minX, r.minY) + half;
    const fixed h = heightForRect(r, rotation);
    position = {centre.x, centre.y, h};
    clampAndTarget(true);
    place();
}

void MapCamera::setPosition(const vector3d<fixed>& point, bool clamp)
{
    position = point;
    clampAndTarget(clamp);
    place();
}

void MapCamera::setHeight(fixed height)
{
    position.z = height;
    clampAndTarget(true);
    place();
}

void MapCamera::setRotation(fixed degrees)
{
    stopFlight();
    applyRotation(degrees);
}

// Unlike setRotation, this does not stop a running flight. The loops bring the angle into one
// turn: -90 becomes 270 and 725 becomes 5.
void MapCamera::applyRotation(fixed degrees)
{
    if (degrees >= hugeAngle || degrees <= -hugeAngle)
        degrees = fixed::fromFloat(std::fmod(degrees.toFloat(), 360.0f));
    while (degrees >= C::deg360)
        degrees -= C::deg360;
    while (degrees < C::zero)
        degrees += C::deg360;
    rotation = degrees;
    const fixed r = vxmath::degreesToRadians(degrees);
    // Sine and cosine belong to the negated angle; heightForRect negates it likewise, so both turn
    // the same way.
    rotationSin = vxmath::softfloat::sinOf(-r);
    rotationCos = vxmath::softfloat::cosOf(-r);
    place();
}

void MapCamera::setFlatMode(bool flat)
{
    if ((view->mode == 1) == flat)
        return;
    // Clearing `valid` makes `place` refresh the view in the new mode before it reads the
    // projection matrix.
    view->valid = 0;
    view->mode = flat ? 1 : 0;
    place();
}

void MapCamera::setViewport(const rect<int>& vp, fixed dpiValue)
{
    viewport = viewportOf(vp);
    dpi = dpiValue.toInt();
    screenUnit->setDpi(dpi);
    view->setViewport(viewport);
    view->update(false);
    stopFlight();
    // A resize keeps the scale and adapts the height. The view and screen unit must be updated
    // first, because heightForScale reads both.
    position.z = heightForScale(scale);
    clampAndTarget(true);
    place();
    fitBounds();
}

void MapCamera::transformPoint(int32_t& outX, int32_t& outY, const vector3d<fixed>& p)
{
    if (!view->valid)
        view->update(false);
    view->transformPoint(outX, outY, p);
}

void MapCamera::screenToMap(vector2d<fixed>& out, int32_t x, int32_t y)
{
    if (!view->valid)
        view->update(false);
    const vxmath::ray3r ray = view->castRay(x, y);
    vector3d<fixed> hit;
    if (vxmath::intersectRayPlane(vxmath::groundPlane, ray, hit))
        out = {hit.x, hit.y};
}

// ---- placement ----

void MapCamera::place()
{
    if (!view->valid)
        view->update(false);
    // Only this copy is tilted. `position` stays untilted, so the height limits and the scale do
    // not depend on the tilt.
    vector3d<fixed> E = position;
    const vector3d<fixed> T = groundTarget;
    tilt = view->mode == 1 ? C::zero : tiltForHeight(position.z);
    // Without tilt the eye is directly above the target and turning about z would not move it, so
    // only `up` needs the rotation. With tilt, the x rotation comes first so that the heading then
    // carries the tilted eye around the target.
    if (tilt > C::zero) {
        const fixed a = vxmath::degreesToRadians(tilt);
        vxmath::rotateAboutX(E, T, vxmath::softfloat::sinOf(-a), vxmath::softfloat::cosOf(-a));
        vxmath::rotateAboutZ(E, T, rotationSin, rotationCos);
    }
    vector3d<fixed> up = yAxis;
    vxmath::rotateAboutZ(up, origin, rotationSin, rotationCos);
    view->eye = E;
    view->target = T;
    view->up = up;
    view->valid = 0;
    // The far plane lies at five times the eye's height but no nearer than minFar: if minFar is
    // 1200, an eye at 200 gives 1200 and one at 300 gives 1500.
    const fixed d = five * E.z;
    view->far = (d - minFar) > C::zero ? d : minFar;
    scale = scaleForHeight(position.z);
    mapUnit->set(dpi, scale);
    if (tilt != C::zero) {
        view->forceFlat = 0;
        view->valid = 0;
    }
    view->update(true);
    visibleBox = view->frustum.cornerBox;
    // Told last, so the host finds the scale, view and visibleBox already up to date.
    if (host)
        host->cameraChanged(this);
}

// The slope falls linearly from MaxMapSlope at the lowest height to zero at `hs` above it. With hs
// = 1000 and a maximum of 40, a camera 250 above the minimum tilts by 30. A SlopeStartScale of
// zero or less turns tilting off.
fixed MapCamera::tiltForHeight(fixed h) const
{
    const CameraSettings& s = CameraSettings::instance();
    fixed t = C::zero;
    if (s.SlopeStartScale > C::zero) {
        const fixed hs = heightForScale(s.SlopeStartScale);
        t = s.MaxMapSlope * ((hs - (h - bounds.minEdge.z)) / hs);
    }
    if (t < C::zero)
        t = C::zero;
    if (t > s.MaxMapSlope)
        t = s.MaxMapSlope;
    return t;
}

// Inverse of scaleForHeight; change both together. With a matrix element of 1.5 and m = 0.1, scale
// 1000 gives 150 before the space unit is applied.
fixed MapCamera::heightForScale(fixed s) const
{
    const fixed halfHeight = (viewport.maxY - viewport.minY).halve();
    const fixed m = screenUnit->convertBack(halfHeight);
    const fixed k = view->perspectiveMatrix.at(1, 1) * m;
    return spaceUnit->convert(s * k);
}

fixed MapCamera::scaleForHeight(fixed h) const
{
    const fixed halfHeight = (viewport.maxY - viewport.minY).halve();
    const fixed m = screenUnit->convertBack(halfHeight);
    const fixed k = view->perspectiveMatrix.at(1, 1) * m;
    return spaceUnit->convertBack(h) / k;
}

// The upper limit is the height from which the whole map fits an untilted, unturned view. Half
// sizes of 1000 and 400 with matrix elements 1 and 1.5 give 1000 and 600, and the larger is taken
// so that both directions fit.
void MapCamera::fitBounds()
{
    bounds.minEdge.z = spaceUnit->convert(CameraSettings::instance().MinCameraHeight);
    const vector3d<fixed> size = bounds.maxEdge - bounds.minEdge;
    const fixed a = size.x.halve() * view->perspectiveMatrix.at(0, 0);
    const fixed b = size.y.halve() * view->perspectiveMatrix.at(1, 1);
    bounds.maxEdge.z = (a - b) > C::zero ? a : b;
}

// Same rule as fitBounds, applied to the box around the turned rectangle. For 200 by 100 turned by
// 90 degrees the halves become 50 and 100; with elements 1 and 1.5 the result is 150, against 100
// unturned.
fixed MapCamera::heightForRect(const rect<fixed>& r, fixed rotationDegrees) const
{
    vector2d<fixed> half(r.getWidth().halve(), r.getHeight().halve());
    if (rotationDegrees != C::zero) {
        const fixed a = -vxmath::degreesToRadians(rotationDegrees);
        vector2d<fixed> centre;
        r.centre(centre);
        const rect<fixed> turned = vxmath::rotatedRectBounds(r, centre, vxmath::softfloat::sinOf(a), vxmath::softfloat::cosOf(a));
        half = {turned.getWidth().halve(), turned.getHeight().halve()};
    }
    const fixed a = half.x * view->perspectiveMatrix.at(0, 0);
    const fixed b = half.y * view->perspectiveMatrix.at(1, 1);
    return (b - a) > C::zero ? b : a;
}

} // namespace vxrender
} // namespace vxe
