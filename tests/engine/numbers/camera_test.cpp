/*
 * Checks the map camera and the flights that move it. Tests build the example camera, change it
 * through its own calls and compare position, tilt and view with values worked out from the
 * geometry. The camera reports changes and the start and stop of flights to RecordingHost, whose
 * base class keeps the running flight so that tickFlight() can drive it by the clock. Most flight
 * tests call step() themselves with a time in milliseconds, which makes the timing exact. Camera
 * settings and the real-time source are shared by the whole process, so tests that change them put
 * them back.
 */
#include "engine/foundation/engine_clock.h"
#include "engine/numbers/camera_flights.h"
#include "engine/numbers/camera_settings.h"
#include "engine/numbers/map_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace vxe::vxrender;
using vxe::fixed;
using V2 = vxe::vector2d<fixed>;
using V3 = vxe::vector3d<fixed>;

namespace {

fixed F(float f) { return fixed::fromFloat(f); }
V3 v3(float x, float y, float z) { return V3(x, y, z); }
double D(fixed f) { return f.toFloat(); }

::testing::AssertionResult close(fixed a, double b, double rel = 2e-5, double abs = 2e-3)
{
    const double v = a.toFloat();
    // The larger of the two limits counts. With the defaults 50000 may be off by 1.0, while near
    // zero the absolute 0.002 decides; passing 0 for rel leaves the absolute limit alone.
    if (std::fabs(v - b) <= std::max(abs, rel * std::fabs(b)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << v << " is not " << b;
}

// A scripted real-time clock for the host's flight ticks.
uint32_t g_scriptedNow = 0;
uint32_t scriptedNow() { return g_scriptedNow; }

// Records what the camera tells its host; keeps the flight as a host must.
struct RecordingHost : ICameraHost {
    std::vector<std::string> events;
    int changes = 0;
    void cameraChanged(MapCamera*) override { ++changes; }
    void flightStarted(const FlightPtr& f) override
    {
        events.push_back("started");
        // The base class has to see the call too, because it keeps the flight that currentFlight()
        // and tickFlight() work on.
        ICameraHost::flightStarted(f);
    }
    void flightStopped() override
    {
        events.push_back("stopped");
        ICameraHost::flightStopped();
    }
};

// Counts calls of finish() in an int owned by the test, so the count can still be read after the
// flight is gone. It never ends by itself.
struct FakeFlight : IFlightController {
    int* finishes;
    explicit FakeFlight(int* f) : finishes(f) {}
    void finish() override { ++*finishes; }
    bool step(int32_t) override { return true; }
};

// The example camera: 480 x 640 pixels at 96 dots per inch, one metre per
// scene unit, a 100 km square map up to 5 km.
std::unique_ptr<MapCamera> exampleCamera(RecordingHost* host, V3 start = V3(50000.0f, 50000.0f, 2000.0f))
{
    return std::make_unique<MapCamera>(host, vxe::rect<int>(0, 0, 480, 640), F(96), 1000,
                                       vxe::box3d<fixed>(v3(0, 0, 0), v3(100000, 100000, 5000)), start);
}

} // namespace

TEST(CameraSettings, DefaultsAndIdentity)
{
    CameraSettings& s = CameraSettings::instance();
    EXPECT_EQ(&s, &CameraSettings::instance());
    EXPECT_EQ(s.SlopeStartScale, F(8000));
    EXPECT_EQ(s.MaxMapSlope, F(60));
    EXPECT_EQ(s.BasicGroundSpeed, F(0.05f));
    EXPECT_EQ(s.BasicGroundSpeed.toFloat(), 0.0500000007f);
    EXPECT_EQ(s.MouseFlyFriction, F(1.02f));
    EXPECT_EQ(s.houseAnimationStep, 1000);
    EXPECT_EQ(s.ZoomStartSpeed, F(0.5f));
    EXPECT_EQ(s.ZoomAcceleration, F(2));
    EXPECT_EQ(s.ZoomHardMin, F(0.9f));
    EXPECT_EQ(s.ZoomHardMax, F(1.1f));
    EXPECT_EQ(s.MinCameraHeight, F(250));
    // instance() returns the one object the cameras read, so the old value must be restored or
    // later tests would run with 5.
    const fixed saved = s.BasicTrackScale;
    s.BasicTrackScale = F(5);
    EXPECT_EQ(CameraSettings::instance().BasicTrackScale, F(5));
    s.BasicTrackScale = saved;
}

TEST(MapCamera, ConstructionOfTheExample)
{
    RecordingHost host;
    auto cam = exampleCamera(&host);
    EXPECT_GE(host.changes, 1); // placements are reported during construction
    // The lower height limit is MinCameraHeight, not the bottom of the map box.
    EXPECT_TRUE(close(cam->bounds.minEdge.z, 250.0));
    // The view opens 30 degrees to either side vertically, so at height h it shows 1.1547 h by
    // 0.866 h of ground. The map's 100000 units fit the narrower side at 100000 / 0.866 = 115470.
    EXPECT_TRUE(close(cam->bounds.maxEdge.z, 115470.03));
    EXPECT_TRUE(close(cam->position.x, 50000));
    EXPECT_TRUE(close(cam->position.y, 50000));
    // The start height of 2000 is not used: a new camera stands at its greatest height.
    EXPECT_EQ(cam->position.z, cam->bounds.maxEdge.z);
    EXPECT_EQ(cam->groundTarget, V3(cam->position.x, cam->position.y, fixed()));
    EXPECT_EQ(cam->tilt, fixed());
    // 640 pixels at 96 per inch are 0.16933 m and show 133333 m of ground, which makes the scale
    // about 787401.
    EXPECT_TRUE(close(cam->scale, 787401.5));
    EXPECT_TRUE(close(cam->view->near, 15));
    // The far plane lies at five times the eye height.
    EXPECT_TRUE(close(cam->view->far, 577350.2));
    EXPECT_EQ(cam->view->valid, 1);
    EXPECT_EQ(cam->dpi, 96);
    EXPECT_EQ(cam->visibleBox.minEdge, cam->view->frustum.cornerBox.minEdge);
    EXPECT_FALSE(cam->isFlying());
    EXPECT_TRUE(host.events.empty());
}

TEST(MapCamera, CastRays)
{
    RecordingHost host;
    auto cam = exampleCamera(&host);
    // The middle pixel of a camera without tilt looks straight down.
    vxmath::ray3r r = cam->view->castRay(240, 320);
    EXPECT_EQ(r.origin, cam->view->eye);
    EXPECT_TRUE(close(r.direction.x, 0, 0, 1e-4));
    EXPECT_TRUE(close(r.direction.y, 0, 0, 1e-4));
    EXPECT_TRUE(close(r.direction.z, -1));
    // Relative to the middle, the corner ray is (-0.433, -0.577, -1) before it is brought to
    // length 1. The top of the screen looks towards smaller y.
    r = cam->view->castRay(0, 0);
    EXPECT_TRUE(close(r.direction.x, -0.351, 0, 1e-3));
    EXPECT_TRUE(close(r.direction.y, -0.468, 0, 1e-3));
    EXPECT_TRUE(close(r.direction.z, -0.811, 0, 1e-3));
    r = cam->view->castRay(240, 0);
    EXPECT_TRUE(close(r.direction.x, 0, 0, 1e-4));
    EXPECT_TRUE(close(r.direction.y, -0.5, 0, 1e-3));
    EXPECT_TRUE(close(r.direction.z, -0.866, 0, 1e-3));
}

TEST(MapCamera, ScreenAndMapPointsAgree)
{
    RecordingHost host;
    auto cam = exampleCamera(&host);
    cam->setHeight(F(900)); // tilted
    ASSERT_GT(D(cam->tilt), 20.0);
    const V3 p(50120.0f, 50080.0f, 0.0f);
    int x = 0, y = 0;
    cam->transformPoint(x, y, p);
    // Starts with values far from the answer, so an output that was never written would fail the
    // check.
    V2 back(1.0f, 1.0f);
    cam->screenToMap(back, x, y);
    // Pixels are whole numbers, and at height 900 one covers about 900 * 1.1547 / 640 = 1.6 units,
    // hence the tolerance of 2.
    EXPECT_NEAR(D(back.x), 50120.0, 2.0);
    EXPECT_NEAR(D(back.y), 50080.0, 2.0);
    // the view becomes stale: both conversions update it first
    cam->view->valid = 0;
    int x2 = 0, y2 = 0;
    cam->transformPoint(x2, y2, p);
    EXPECT_EQ(cam->view->valid, 1);
    EXPECT_EQ(x2, x);
    EXPECT_EQ(y2, y);
}

TEST(MapCamera, StartPointIsClamped)
{
    RecordingHost host;
    auto cam = exampleCamera(&host, v3(-500, 200000, 10));
    // Each coordinate is clamped on its own, and the ground target follows the clamped position.
    EXPECT_EQ(cam->position.x, fixed());
    EXPECT_EQ(cam->position.y, F(100000));
    EXPECT_EQ(cam->groundTarget, V3(fixed(), F(100000), fixed()));
}

TEST(MapCamera, PlacementRules)
{
    RecordingHost host;
    auto cam = exampleCamera(&host);
    EXPECT_TRUE(close(cam->heightForScale(F(8000)), 1173.18, 1e-4));
    // Tilt starts at 1173.18 + 250 = 1423.18 and grows evenly to 60 degrees at 250. At height 1000
    // that is 60 * 423.18 / 1173.18 = 21.64.
    EXPECT_EQ(cam->tiltForHeight(F(1423.2f)), fixed());
    EXPECT_EQ(cam->tiltForHeight(F(5000)), fixed());
    EXPECT_TRUE(close(cam->tiltForHeight(F(1000)), 21.64, 1e-3));
    EXPECT_TRUE(close(cam->tiltForHeight(F(300)), 57.44, 1e-3));
    EXPECT_EQ(cam->tiltForHeight(F(250)), F(60));

    cam->setHeight(F(1000));
    EXPECT_TRUE(close(cam->view->eye.x, 50000));
    // position.z is the distance from eye to target, not the eye height. At 1000 and 21.64 degrees
    // the eye is 1000 * sin = 368.8 to the side and 1000 * cos = 929.5 up.
    EXPECT_TRUE(close(cam->view->eye.y, 50368.8, 0, 0.1));
    EXPECT_TRUE(close(cam->view->eye.z, 929.5, 0, 0.1));
    EXPECT_EQ(cam->view->target, v3(50000, 50000, 0));

    cam->setHeight(F(100));
    // 100 is raised to the least height, where the tilt is at its full 60 degrees; the eye then
    // stands at 250 * cos 60 = 125.
    EXPECT_EQ(cam->position.z, F(250));
    EXPECT_EQ(cam->tilt, F(60));
    EXPECT_TRUE(close(cam->view->eye.y, 50216.5, 0, 0.1));
    EXPECT_TRUE(close(cam->view->eye.z, 125, 0, 0.01));
    EXPECT_EQ(cam->view->far, F(1200)); // 5 x 125 is below the least far plane

    cam->setHeight(F(2000));
    EXPECT_EQ(cam->view->far, F(5) * cam->view->eye.z);

    EXPECT_TRUE(close(cam->heightForRect(vxe::rect<fixed>(F(0), F(0), F(100000), F(100000)), fixed()), 115470.03));
    // Turned by 45 degrees, the square needs a width of 141421, so the height grows by the square
    // root of 2.
    EXPECT_TRUE(close(cam->heightForRect(vxe::rect<fixed>(F(0), F(0), F(100000), F(100000)), F(45)), 163299.28, 1e-4));
    EXPECT_TRUE(close(cam->heightForRect(vxe::rect<fixed>(F(0), F(0), F(10000), F(1000)), fixed()), 11547.0, 1e-4));
    // After a quarter turn the 10000 units lie along the taller side of the screen: 10000 / 1.1547
    // = 8660.25.
    EXPECT_TRUE(close(cam->heightForRect(vxe::rect<fixed>(F(0), F(0), F(10000), F(1000)), F(90)), 8660.25, 1e-4));
    EXPECT_EQ(cam->heightForRect(vxe::rect<fixed>(F(5), F(5), F(5), F(5)), fixed()), fixed());
}

TEST(MapCamera, RotationAndFlatMode)
{
    RecordingHost host;
    auto cam = exampleCamera(&host);
    // Whole turns are added or removed until the angle lies in [0, 360): 1000 - 720 = 280 and
    // -1000 + 1080 = 80. The last row must stay 45, because the checks after the loop use it.
    const struct { float in, out; } rows[] = {{360, 0}, {-0.5f, 359.5f}, {1000, 280}, {-1000, 80}, {720, 0}, {45, 45}};
    for (const auto& r : rows) {
        cam->setRotation(F(r.in));
        EXPECT_EQ(cam->rotation, F(r.out)) << r.in;
    }
    // The stored sine is negative for 45 degrees: it belongs to the negated angle.
    EXPECT_TRUE(close(cam->rotationSin, -0.70711, 1e-4));
    EXPECT_TRUE(close(cam->rotationCos, 0.70711, 1e-4));
    EXPECT_TRUE(close(cam->view->up.x, 0.7071, 1e-4));
    EXPECT_TRUE(close(cam->view->up.y, 0.7071, 1e-4));
    EXPECT_EQ(cam->view->up.z, fixed());
    // an absurd angle from a stored state still ends in [0, 360)
    cam->setRotation(F(3e19f));
    // Neighbouring floats at this size are far more than 360 apart, so the test checks the range
    // and not a particular angle.
    EXPECT_GE(D(cam->rotation), 0.0);
    EXPECT_LT(D(cam->rotation), 360.0);
    cam->setRotation(F(-1e12f));
    EXPECT_GE(D(cam->rotation), 0.0);
    EXPECT_LT(D(cam->rotation), 360.0);

    cam->setRotation(fixed());
    // The low height gives a tilt of about 57 degrees, so that flat mode has something to remove.
    cam->setHeight(F(300));
    EXPECT_GT(D(cam->tilt), 50.0);
    const int before = host.changes;
    cam->setFlatMode(true);
    EXPECT_EQ(cam->view->mode, 1u);
    EXPECT_EQ(cam->tilt, fixed());
    EXPECT_EQ(host.changes, before + 1);
    cam->setFlatMode(true); // no change, nothing happens
    EXPECT_EQ(host.changes, before + 1);
    // The tilt is worked out from the height again, so leaving flat mode brings it back without a
    // stored copy.
    cam->setFlatMode(false);
    EXPECT_EQ(cam->view->mode, 0u);
    EXPECT_GT(D(cam->tilt), 50.0);
}

TEST(MapCamera, SettingsTakeEffectAtTheNextPlacement)
{
    RecordingHost host;
    auto cam = exampleCamera(&host);
    CameraSettings& s = CameraSettings::instance();
    const CameraSettings saved = s;
    s.MaxMapSlope = F(30);
    // The height has to be set again because changed settings do not move a camera that is already
    // placed.
    cam->setHeight(F(250));
    EXPECT_EQ(cam->tilt, F(30));
    s.SlopeStartScale = F(-1); // the map scene's 2-D mode
    cam->setHeight(F(250));
    EXPECT_EQ(cam->tilt, fixed());
    // The checks above are EXPECTs, which do not leave the test early, so the settings are
    // restored even when one fails.
    s = saved;
}

TEST(MapCamera, StopFlightAndDestruction)
{
    RecordingHost host;
    auto cam = exampleCamera(&host);
    // Without a flight nothing is stopped: the result is false and the host is not told.
    EXPECT_FALSE(cam->stopFlight());
    EXPECT_TRUE(host.events.empty());

    int finishes = 0;
    // Placed directly into the camera, so the host never hears of a start and the list holds just
    // the stop.
    cam->flight.reset(new FakeFlight(&finishes));
    EXPECT_TRUE(cam->isFlying());
    EXPECT_TRUE(cam->stopFlight());
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(host.events, std::vector<std::string>{"stopped"});

    cam->flight.reset(new FakeFlight(&finishes));
    cam.reset();
    EXPECT_EQ(finishes, 2); // finish runs, but the host hears nothing
    EXPECT_EQ(host.events.size(), 1u);
}

TEST(MapCamera, AnchorAndDrag)
{
    RecordingHost host;
    auto cam = exampleCamera(&host);
    // High enough for the view to have no tilt, so one pixel covers the same ground everywhere:
    // 5000 * 1.1547 / 640, about 9 units.
    cam->setHeight(F(5000));
    EXPECT_TRUE(cam->setAnchorScreenPoint(240, 320));
    EXPECT_EQ(cam->anchorGround.z, fixed());
    const V3 before = cam->position;
    // The result tells whether the bounds held the camera back: false here and for the free drag
    // below, true for the drag past the edge.
    EXPECT_FALSE(cam->moveToScreenPoint(240, 320)); // delta 0
    EXPECT_EQ(cam->position, before);

    // dragging the anchored point to the right moves the camera to the left
    EXPECT_FALSE(cam->moveToScreenPoint(340, 320));
    EXPECT_LT(D(cam->position.x), D(before.x) - 100.0);
    EXPECT_TRUE(close(cam->position.y, D(before.y), 0, 1.0));
    int x = 0, y = 0;
    // The anchored ground point has to end up under the pointer, give or take one pixel of
    // rounding.
    cam->transformPoint(x, y, cam->anchorGround);
    EXPECT_NEAR(x, 340, 1);
    EXPECT_NEAR(y, 320, 1);

    // a drag past the map's edge stops at the bounds
    cam->setPosition(v3(10, 50000, 5000), true);
    EXPECT_TRUE(cam->setAnchorScreenPoint(240, 320));
    // 239 pixels to the right ask for about 2150 units to the left, but just 10 are left before
    // the edge.
    EXPECT_TRUE(cam->moveToScreenPoint(479, 320));
    EXPECT_EQ(cam->position.x, fixed());

    // moveToScreenPoint stops a running flight first
    int finishes = 0;
    cam->flight.reset(new FakeFlight(&finishes));
    cam->moveToScreenPoint(240, 320);
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(cam->isFlying());
}

TEST(MapCamera, PlaceTargetShowRectAndViewport)
{
    RecordingHost host;
    auto cam = exampleCamera(&host);
    const V2 pt(20000.0f, 30000.0f);
    // Either pointer may be null, which leaves that part of the placement as it is.
    cam->PlaceTarget(&pt, nullptr);
    EXPECT_EQ(cam->position.x, F(20000));
    EXPECT_EQ(cam->position.y, F(30000));
    const fixed sc = F(8000);
    cam->PlaceTarget(nullptr, &sc);
    EXPECT_TRUE(close(cam->position.z, 1173.18, 1e-4));
    EXPECT_TRUE(close(cam->scale, 8000, 1e-4));
    EXPECT_EQ(cam->position.x, F(20000));

    cam->setRotation(F(30));
    cam->showRect(vxe::rect<fixed>(F(0), F(0), F(10000), F(1000)), true);
    // The rotation of 30 set before is reset by showRect(), which then centres the rectangle and
    // picks the height from its 10000 units of width.
    EXPECT_EQ(cam->rotation, fixed());
    EXPECT_EQ(cam->position.x, F(5000));
    EXPECT_EQ(cam->position.y, F(500));
    EXPECT_TRUE(close(cam->position.z, 11547.0, 1e-4));

    // a single point: the camera stands over it at the least height
    cam->showRect(vxe::rect<fixed>(F(20000), F(30000), F(20000), F(30000)), false);
    EXPECT_EQ(cam->position.x, F(20000));
    EXPECT_EQ(cam->position.y, F(30000));
    // The rectangle has no size, so heightForRect() gives 0, and the clamp raises that to 250.
    EXPECT_EQ(cam->position.z, F(250));
    EXPECT_EQ(cam->tilt, F(60));
    EXPECT_TRUE(cam->view->valid);
    EXPECT_TRUE(close(cam->view->far, 1200));

    // a wider screen keeps the scale and lowers the camera
    cam->setHeight(F(20000));
    const fixed scaleBefore = cam->scale;
    cam->setViewport(vxe::rect<int>(0, 0, 640, 480), F(96));
    EXPECT_TRUE(close(cam->scale, D(scaleBefore), 1e-4));
    // The scale depends on how much ground the screen height shows. With 480 pixels in place of
    // 640 the camera must go down to 20000 * 480 / 640 = 15000.
    EXPECT_TRUE(close(cam->position.z, 20000.0 * 0.75, 1e-4));
    EXPECT_TRUE(close(cam->view->aspect, 640.0 / 480.0));
    // the new maximum height (the wider side now fits 100 km) applies from the next clamp
    EXPECT_TRUE(close(cam->bounds.maxEdge.z, 86602.5, 1e-4));
    // The shorter side is now the vertical one, which shows 1.1547 h, so the limit is 100000 /
    // 1.1547 = 86602.5 and 200000 is cut back to it.
    cam->setHeight(F(200000));
    EXPECT_EQ(cam->position.z, cam->bounds.maxEdge.z);
}

// ---- flights ----

namespace {

// Returns null when the camera has no flight or a flight of another kind. The pointer does not own
// the flight and is good just as long as the flight is kept.
CZoom* zoomOf(MapCamera& cam) { return dynamic_cast<CZoom*>(cam.flight.get()); }

// Converts a height to a zoom level, the position of its scale on the flight's logarithmic range;
// heightOfLevel() goes the other way.
fixed levelOf(MapCamera& cam, const CZoom& z, fixed height)
{
    return levelForScale(cam.scaleForHeight(height), z.logScaleMin, z.logScaleRange);
}

// Height of a zoom level, found with a zoom flight's logarithmic range.
fixed heightOfLevel(MapCamera& cam, const CZoom& z, fixed level)
{
    return cam.heightForScale(scaleForLevel(level, z.logScaleMin, z.logScaleRange));
}

} // namespace

TEST(Flights, ZoomWithoutAnchorDoesNothing)
{
    RecordingHost host;
    auto cam = exampleCamera(&host);
    // A zoom needs a point to hold on to, so setAnchorScreenPoint() must have succeeded first;
    // otherwise the call has no effect.
    cam->zoom(true);
    EXPECT_FALSE(cam->isFlying());
    EXPECT_TRUE(host.events.empty());
}

TEST(Flights, ZoomInFromTheMiddle)
{
    RecordingHost host;
    auto cam = exampleCamera(&host);
    cam->setHeight(F(20000));
    ASSERT_TRUE(cam->setAnchorScreenPoint(240, 320));
    cam->zoom(true);
    ASSERT_EQ(host.events, std::vector<std::string>{"started"});
    CZoom* z = zoomOf(*cam);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(host.currentFlight().get(), z);
    EXPECT_EQ(z->duration, 250);
    EXPECT_FALSE(z->endsAtLimit);
    // Zooming in lowers the level, hence the negative speed. After t seconds the level has changed
    // by -0.5 t + t * t, so at 0.25 s it is down by 0.0625 and the movement has come to rest.
    EXPECT_EQ(z->speed, F(-0.5f));
    EXPECT_EQ(z->halfAcceleration, F(1));
    const fixed startLevel = z->startLevel;

    EXPECT_TRUE(z->step(100));
    EXPECT_LT(D(cam->position.z), 20000.0);
    EXPECT_TRUE(close(cam->position.x, 50000));
    EXPECT_TRUE(z->step(200));
    EXPECT_FALSE(z->step(360)); // beyond the end: the position of 250 ms
    const double endLevel = D(levelOf(*cam, *z, cam->position.z));
    EXPECT_NEAR(endLevel, D(startLevel) - 0.0625, 1e-4);
    const fixed atEnd = cam->position.z;
    EXPECT_FALSE(z->step(400)); // re-applies the end
    EXPECT_EQ(cam->position.z, atEnd);

    // a second zoom in the same direction retargets: no stop, no second start
    cam->zoom(true);
    EXPECT_EQ(zoomOf(*cam), z);
    EXPECT_EQ(host.events, std::vector<std::string>{"started"});

    // a glide request replaces the zoom
    cam->flyTo(V2(1.0f, 0.0f), F(100), F(50));
    // A flight of another kind cannot be retargeted: the zoom is stopped before the glide starts,
    // and z must not be used after that.
    EXPECT_EQ(host.events, (std::vector<std::string>{"started", "stopped", "started"}));
    EXPECT_NE(dynamic_cast<CMoveOnSpecificHeight*>(cam->flight.get()), nullptr);
}

TEST(Flights, ZoomTimingPausesAndRetargets)
{
    RecordingHost host;
    auto cam = exampleCamera(&host);
    cam->setHeight(F(20000));
    ASSERT_TRUE(cam->setAnchorScreenPoint(240, 320));
    cam->zoom(true);
    CZoom* z = zoomOf(*cam);
    ASSERT_NE(z, nullptr);
    EXPECT_TRUE(z->step(100));
    const V3 at100 = cam->position;
    const int changes = host.changes;
    EXPECT_TRUE(z->step(100)); // same time: nothing applied
    EXPECT_EQ(host.changes, changes);
    EXPECT_EQ(cam->position, at100);
    EXPECT_TRUE(z->step(80)); // the clock went back: pause, shift the start
    // The start moves to 80 - 100 = -20, which keeps the 100 ms already flown. Time 81 then counts
    // as 101.
    EXPECT_EQ(z->startTime, -20);
    EXPECT_EQ(cam->position, at100);
    EXPECT_TRUE(z->step(81)); // continues from 100 ms of movement
    EXPECT_EQ(z->lastElapsed, 101);

    // retarget at host time 100 (elapsed 100 since the shifted start)
    RecordingHost host2;
    auto cam2 = exampleCamera(&host2);
    cam2->setHeight(F(20000));
    ASSERT_TRUE(cam2->setAnchorScreenPoint(240, 320));
    cam2->zoom(true);
    CZoom* z2 = zoomOf(*cam2);
    EXPECT_TRUE(z2->step(100));
    cam2->zoom(true);
    // A retarget starts over from the last step's time and the present position with the full 250
    // ms, so the new end is at 350.
    EXPECT_EQ(z2->startTime, 100);
    EXPECT_EQ(z2->lastElapsed, 0);
    EXPECT_EQ(z2->duration, 250);
    EXPECT_EQ(z2->start, cam2->position);
    EXPECT_EQ(z2->startLevel, levelOf(*cam2, *z2, cam2->position.z));
    EXPECT_TRUE(z2->step(100));
    EXPECT_TRUE(z2->step(349));
    EXPECT_FALSE(z2->step(350));
}

TEST(Flights, ZoomOutOvershootsAndReturns)
{
    RecordingHost host;
    auto cam = exampleCamera(&host);
    cam->setHeight(F(20000));
    ASSERT_TRUE(cam->setAnchorScreenPoint(240, 320));
    cam->zoom(true);
    // The logarithmic range is read from a zoom flight, so one is started just to be copied. The
    // copy stays usable after stopFlight() lets go of the flight.
    CZoom range = *zoomOf(*cam); // borrow its logarithmic range
    cam->stopFlight();
    const fixed maxLevel = levelOf(*cam, range, cam->bounds.maxEdge.z);
    cam->setHeight(heightOfLevel(*cam, range, maxLevel - F(0.01f)));
    ASSERT_TRUE(cam->setAnchorScreenPoint(240, 320));
    cam->zoom(false);
    CZoom* z = zoomOf(*cam);
    ASSERT_NE(z, nullptr);
    EXPECT_TRUE(z->endsAtLimit);
    // The level rises by 0.5 t - t * t and passes the limit, 0.01 above the start. It comes back
    // to that value at t = 0.479, which is taken as 480 ms.
    EXPECT_EQ(z->duration, 480);
    EXPECT_GT(D(z->direction.z), 0.0);
    double highestSeen = 0;
    for (int t = 20; t < 480; t += 20) {
        EXPECT_TRUE(z->step(t));
        highestSeen = std::max(highestSeen, D(cam->position.z));
    }
    // The peak is at 250 ms, 0.0625 above the start and so 0.0525 above the limit.
    EXPECT_GT(highestSeen, D(cam->bounds.maxEdge.z)); // it went beyond the limit
    EXPECT_FALSE(z->step(480));
    EXPECT_EQ(cam->position.z, cam->bounds.maxEdge.z);
}

TEST(Flights, ZoomFromAboveTheRange)
{
    RecordingHost host;
    auto cam = exampleCamera(&host);
    cam->setHeight(F(20000));
    ASSERT_TRUE(cam->setAnchorScreenPoint(240, 320));
    cam->zoom(true);
    CZoom range = *zoomOf(*cam);
    cam->stopFlight();
    const fixed maxLevel = levelOf(*cam, range, cam->bounds.maxEdge.z);
    const fixed highest = cam->bounds.maxEdge.z;

    // zooming in from above, still above at the end: the level is bent onto maxLevel at 250 ms
    cam->setPosition(V3(cam->position.x, cam->position.y, heightOfLevel(*cam, range, maxLevel + F(0.1f))), false);
    // Passing false to setPosition() skips the clamp; that is what lets the camera stand above its
    // bounds here.
    ASSERT_GT(D(cam->position.z), D(highest));
    ASSERT_TRUE(cam->setAnchorScreenPoint(240, 320));
    cam->zoom(true);
    CZoom* z = zoomOf(*cam);
    EXPECT_TRUE(z->endsAtLimit);
    EXPECT_EQ(z->duration, 250);
    // The usual speed would end 0.1 - 0.0625 = 0.0375 too high. Going down by 0.1 in 0.25 s takes
    // a speed of -0.65.
    EXPECT_NE(z->speed, F(-0.5f));
    EXPECT_FALSE(z->step(250));
    EXPECT_EQ(cam->position.z, highest);
    cam->stopFlight();

    // zooming out from above: climbs further first, then returns at the later root
    cam->setPosition(V3(cam->position.x, cam->position.y, heightOfLevel(*cam, range, maxLevel + F(0.02f))), false);
    ASSERT_TRUE(cam->setAnchorScreenPoint(240, 320));
    cam->zoom(false);
    z = zoomOf(*cam);
    EXPECT_TRUE(z->endsAtLimit);
    // 0.5 t - t * t reaches -0.02 at t = 0.537, so the way up and back takes more than twice the
    // usual 250 ms.
    EXPECT_GT(z->duration, 250);
    const fixed startZ = cam->position.z;
    EXPECT_TRUE(z->step(100));
    EXPECT_GT(D(cam->position.z), D(startZ));
    EXPECT_FALSE(z->step(z->duration));
    EXPECT_EQ(cam->position.z, highest);
}

TEST(Flights, ZoomNeverPassesTheHardRange)
{
    RecordingHost host;
    auto cam = exampleCamera(&host);
    cam->setHeight(F(20000));
    ASSERT_TRUE(cam->setAnchorScreenPoint(240, 320));
    cam->zoom(true);
    CZoom range = *zoomOf(*cam);
    cam->stopFlight();
    const fixed highest = cam->bounds.maxEdge.z;
    // zooming out from level 1.2: the level is bent down to end exactly at 1,
    // so the speed turns negative; the camera descends to the highest height
    cam->setPosition(V3(cam->position.x, cam->position.y, heightOfLevel(*cam, range, F(1.2f))), false);
    ASSERT_TRUE(cam->setAnchorScreenPoint(240, 320));
    cam->zoom(false);
    CZoom* z = zoomOf(*cam);
    EXPECT_LT(D(z->speed), 0.0);
    EXPECT_TRUE(z->endsAtLimit);
    EXPECT_GT(z->duration, 250);
    const fixed startZ = cam->position.z;
    EXPECT_TRUE(z->step(100));
    EXPECT_LT(D(cam->position.z), D(startZ));
    EXPECT_FALSE(z->step(z->duration));
    EXPECT_EQ(cam->position.z, highest);

    // zooming in from level 0.03 would end below 0: the speed is bent so that
    // the level ends at 0 at 250 ms (-0.0925 / 0.25 = -0.37); that end lies
    // below the lowest height's level, so the camera springs back onto it
    cam->stopFlight();
    cam->setPosition(V3(cam->position.x, cam->position.y, heightOfLevel(*cam, range, F(0.03f))), false);
    ASSERT_TRUE(cam->setAnchorScreenPoint(240, 320));
    cam->zoom(true);
    z = zoomOf(*cam);
    // A tolerance is needed because the start level went through an exponential and back through a
    // logarithm.
    EXPECT_NEAR(D(z->speed), -0.37, 1e-4);
    EXPECT_TRUE(z->endsAtLimit);
    EXPECT_GT(z->duration, 250);
    EXPECT_FALSE(z->step(z->duration));
    EXPECT_EQ(cam->position.z, cam->bounds.minEdge.z);
}

TEST(Flights, FinishPutsAnOvershootBackOnTheRange)
{
    RecordingHost host;
    auto cam = exampleCamera(&host);
    cam->setHeight(F(20000));
    ASSERT_TRUE(cam->setAnchorScreenPoint(240, 320));
    cam->zoom(true);
    CZoom range = *zoomOf(*cam);
    cam->stopFlight();
    const fixed maxLevel = levelOf(*cam, range, cam->bounds.maxEdge.z);
    cam->setHeight(heightOfLevel(*cam, range, maxLevel - F(0.01f)));
    ASSERT_TRUE(cam->setAnchorScreenPoint(240, 320));
    cam->zoom(false);
    CZoom* z = zoomOf(*cam);
    // Stops the zoom near its peak, 0.0624 above the start level and well past the limit, so that
    // finish() has something to correct.
    z->step(240);
    ASSERT_GT(D(cam->position.z), D(cam->bounds.maxEdge.z));
    cam->stopFlight(); // finish
    EXPECT_EQ(cam->position.z, cam->bounds.maxEdge.z);
    // The anchor is the middle of the screen, so the correction changes just the height.
    EXPECT_TRUE(close(cam->position.x, 50000));

    // a zoom that ended inside the range: finish does nothing
    cam->setHeight(F(20000));
    ASSERT_TRUE(cam->setAnchorScreenPoint(240, 320));
    cam->zoom(true);
    // Runs the zoom to its regular end; finish() must then leave the position alone.
    zoomOf(*cam)->step(250);
    const V3 inside = cam->position;
    cam->stopFlight();
    EXPECT_EQ(cam->position, inside);
}

TEST(Flights, Glide)
{
    RecordingHost host;
    auto cam = exampleCamera(&host);
    cam->setHeight(F(20000));
    const V3 start = cam->position;
    cam->flyTo(V2(3.0f, 4.0f), F(100), F(50));
    auto* g = dynamic_cast<CMoveOnSpecificHeight*>(cam->flight.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->duration, 500);
    EXPECT_TRUE(g->step(250));
    EXPECT_FALSE(g->step(500));
    const double moved = std::hypot(D(cam->position.x) - D(start.x), D(cam->position.y) - D(start.y));
    // The glide slows evenly from 100 units per second to rest in 0.5 s, an average of 50, which
    // covers 25 units. The direction (3, 4) is first brought to length 1.
    EXPECT_NEAR(moved, 25.0, 0.01);
    EXPECT_NEAR((D(cam->position.x) - D(start.x)) / moved, 0.6, 1e-4);
    EXPECT_EQ(cam->position.z, start.z);
    // direction (0.6, 0.8) times 25
    EXPECT_TRUE(close(cam->position.y, D(start.y) + 20.0, 0, 0.01));

    // a second flyTo retargets the running glide
    const int32_t startBefore = g->startTime;
    cam->flyTo(V2(1.0f, 0.0f), F(100), F(50));
    EXPECT_EQ(dynamic_cast<CMoveOnSpecificHeight*>(cam->flight.get()), g);
    // The running glide is reused: its start moves to the time of the last step, so the new
    // movement begins there and the host gets no second start.
    EXPECT_EQ(g->startTime, startBefore + 500);
    EXPECT_EQ(host.events, std::vector<std::string>{"started"});

    // braking 0: no duration, the first step applies the start and ends
    cam->stopFlight();
    const V3 here = cam->position;
    cam->flyTo(V2(1.0f, 0.0f), F(100), fixed());
    g = dynamic_cast<CMoveOnSpecificHeight*>(cam->flight.get());
    EXPECT_EQ(g->duration, 0);
    EXPECT_FALSE(g->step(16));
    EXPECT_EQ(cam->position, here);

    // the bounds stop a glide early
    cam->stopFlight();
    cam->setPosition(v3(10, 50000, 20000), true);
    cam->flyTo(V2(-1.0f, 0.0f), F(100), F(50));
    g = dynamic_cast<CMoveOnSpecificHeight*>(cam->flight.get());
    // By 200 ms the glide would have covered 16 units, but the edge is 10 away, so the camera
    // stops at 0 and the flight ends long before its 500 ms.
    EXPECT_FALSE(g->step(200));
    EXPECT_EQ(cam->position.x, fixed());
}

TEST(Flights, HostDrivesTheFlightWithItsClock)
{
    RecordingHost host;
    g_scriptedNow = 4000000000u; // a clock that already ran long (and wraps soon)
    // Has to be set before the zoom starts, because the time at the hand-over is the zero point of
    // the flight.
    vxe::EngineClock::setRealTimeSource(scriptedNow);
    auto cam = exampleCamera(&host);
    cam->setHeight(F(20000));
    ASSERT_TRUE(cam->setAnchorScreenPoint(240, 320));
    cam->zoom(true);
    ASSERT_TRUE(host.currentFlight());
    g_scriptedNow += 16;
    EXPECT_TRUE(host.tickFlight());
    EXPECT_EQ(zoomOf(*cam)->lastElapsed, 16);
    g_scriptedNow = 4000000000u + 300000000u; // past 2^32: the elapsed time still counts from the hand-over
    // The sum wraps to 5032704, but the unsigned difference from 4000000000 is still 300000000 ms,
    // far past the end. The tick therefore ends the flight, and camera and host both let go of it.
    EXPECT_FALSE(host.tickFlight());
    EXPECT_FALSE(cam->isFlying());
    EXPECT_FALSE(host.currentFlight());
    EXPECT_EQ(host.events, (std::vector<std::string>{"started", "stopped"}));
    EXPECT_FALSE(host.tickFlight()); // nothing held

    // the camera goes away while the host still holds its flight
    ASSERT_TRUE(cam->setAnchorScreenPoint(240, 320));
    cam->zoom(true);
    ASSERT_TRUE(host.currentFlight());
    cam.reset();
    // The camera clears the flight's pointer back to it when it goes away. The next tick then ends
    // the flight and does not reach for the destroyed camera.
    EXPECT_EQ(host.currentFlight()->camera, nullptr);
    g_scriptedNow += 16;
    EXPECT_FALSE(host.tickFlight());
    EXPECT_FALSE(host.currentFlight());
    // Puts the normal clock back, since the source applies to the whole process.
    vxe::EngineClock::setRealTimeSource(nullptr);
}

TEST(Flights, SmallRoutines)
{
    const fixed a = F(1), b = F(2);
    // Compares addresses: the result refers to one of the arguments and is not a copy.
    EXPECT_EQ(&max(a, b), &b);
    EXPECT_EQ(&max(b, a), &b);
    EXPECT_EQ(&max(a, a), &a);
    // The level is (ln(scale) - minimum) / range: (5 - 4) / 2 = 0.5. scaleForLevel() is the
    // inverse, e to the power 4 + 0.5 * 2.
    EXPECT_TRUE(close(levelForScale(F(std::exp(5.0f)), F(4), F(2)), 0.5, 1e-5));
    EXPECT_TRUE(close(scaleForLevel(F(0.5f), F(4), F(2)), std::exp(5.0), 1e-5));
    // Level 100 asks for e to the power 204, far more than a float can hold.
    EXPECT_EQ(scaleForLevel(F(100), F(4), F(2)), fixed()); // exp out of range gives 0
}
