// The gesture tools on the demo city's map, driven by synthesised mouse
// events and vendor two-finger records on a scripted event clock: taps,
// pans that keep the map point under the finger, the glide after a flick,
// the press that stops a glide, and the pinch (also with a start spread of 0).
#include <gtest/gtest.h>

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QTest>
#include <QSignalSpy>

#include <cmath>

#include "testkit/demo_view.h"
#include "cartography/map_tools.h"
#include "cartography/touch_dispatcher.h"
#include "engine/foundation/engine_clock.h"
#include "mapscene/scene_context.h"

using namespace nvCarto;

namespace map_tools_test {
namespace {

uint32_t flightNow = 0;
uint32_t FlightClock() { return flightNow; }

// A view with the event clock and the engine's real-time clock scripted.
struct ToolScreen : demo_view::Screen {
    ToolScreen() : Screen(320, 240)
    {
        PointerTracker::SetEventTime(1000);
        vxe::EngineClock::setRealTimeSource(&FlightClock);
        scene_ = widget->GetSceneContext();
        // Stand in the middle of the map, low enough that no drag or glide
        // meets its edge.
        vxe::vxrender::MapCamera* c = scene_->camera();
        scene_->setTarget(((c->bounds.minEdge.x + c->bounds.maxEdge.x) * vxe::fixed::fromFloat(0.5f)).toFloat(),
                          ((c->bounds.minEdge.y + c->bounds.maxEdge.y) * vxe::fixed::fromFloat(0.5f)).toFloat());
        scene_->setScale(20000);
    }
    ~ToolScreen()
    {
        vxe::EngineClock::setRealTimeSource(nullptr);
        PointerTracker::ClearEventTime();
    }
    void Mouse(QEvent::Type type, double x, double y, uint32_t at, Qt::MouseButton button = Qt::LeftButton)
    {
        PointerTracker::SetEventTime(at);
        QGraphicsSceneMouseEvent e(type);
        e.setPos(QPointF(x, y));
        e.setScenePos(QPointF(x, y));
        e.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : button);
        e.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : button);
        scene.sendEvent(widget, &e);
    }
    void Fingers(int32_t kind, int x0, int y0, int x1, int y1, uint32_t at)
    {
        PointerTracker::SetEventTime(at);
        HTCDarEZ::QHTCTouchEvent e;
        const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
        for (int i = 0; i < 2; ++i) {
            HTCDarEZ::QHTCTouchPoint& p = e.points[i];
            p.kind = kind;
            p.prevX = kind == HTCDarEZ::TouchDown ? xs[i] : last[i][0];
            p.prevY = kind == HTCDarEZ::TouchDown ? ys[i] : last[i][1];
            p.x = xs[i];
            p.y = ys[i];
            p.startX = p.prevX;
            p.startY = p.prevY;
            last[i][0] = xs[i];
            last[i][1] = ys[i];
        }
        widget->OnHTCTouchEvent(&e);
    }
    vxe::vector3d<vxe::fixed> Target() const { return scene_->camera()->groundTarget; }
    float ScreenX(const vxe::vector3d<vxe::fixed>& p)
    {
        int32_t x = 0, y = 0;
        widget->MapToScreen(p, x, y);
        return static_cast<float>(x);
    }

    vxe::CNVMSceneContext* scene_;
    int last[2][2] = {{0, 0}, {0, 0}};
};

TEST(MapTools, ATapCallsThePressAndReleaseHooksAndLeavesTheCameraAlone)
{
    ToolScreen s;
    const vxe::vector3d<vxe::fixed> before = s.Target();
    s.Mouse(QEvent::GraphicsSceneMousePress, 120, 90, 1000);
    EXPECT_EQ(s.widget->PressedX(), 120);
    EXPECT_EQ(s.widget->PressedY(), 90);
    EXPECT_FALSE(s.widget->IsIdentifyPending());
    // A small wobble keeps the tap.
    s.Mouse(QEvent::GraphicsSceneMouseMove, 124, 92, 1030);
    s.Mouse(QEvent::GraphicsSceneMouseRelease, 124, 92, 1060);
    EXPECT_TRUE(s.widget->IsIdentifyPending());
    EXPECT_TRUE(s.Target() == before);
    EXPECT_FALSE(s.scene_->camera()->isFlying());
}

TEST(MapTools, ADragPansByItsOwnStepsOnceTheTapHasEnded)
{
    ToolScreen s;
    const vxe::vector3d<vxe::fixed> before = s.Target();
    s.Mouse(QEvent::GraphicsSceneMousePress, 100, 120, 1000);
    // 10 px from the start in small steps: still a tap, the map stays.
    s.Mouse(QEvent::GraphicsSceneMouseMove, 105, 120, 1040);
    s.Mouse(QEvent::GraphicsSceneMouseMove, 110, 120, 1080);
    EXPECT_TRUE(s.Target() == before);
    // 11 px: the tap ends and this event pans by its own step only: the map
    // point that was under (110, 120) now lies under (111, 120).
    const vxe::vector3d<vxe::fixed> under = s.widget->ScreenToMap(110, 120);
    s.Mouse(QEvent::GraphicsSceneMouseMove, 111, 120, 1120);
    EXPECT_FALSE(s.Target() == before);
    EXPECT_NEAR(s.ScreenX(under), 111.0f, 1.0f);
    // The next steps follow the finger.
    const vxe::vector3d<vxe::fixed> under2 = s.widget->ScreenToMap(111, 120);
    s.Mouse(QEvent::GraphicsSceneMouseMove, 171, 120, 1160);
    EXPECT_NEAR(s.ScreenX(under2), 171.0f, 1.5f);
    EXPECT_TRUE(s.widget->IsFrozen());
    // Released after resting far longer than three intervals: no glide, and
    // the view thaws.
    s.Mouse(QEvent::GraphicsSceneMouseRelease, 171, 120, 3000);
    EXPECT_FALSE(s.scene_->camera()->isFlying());
    EXPECT_FALSE(s.widget->IsFrozen());
    EXPECT_FALSE(s.widget->IsIdentifyPending());
}

TEST(MapTools, ARightButtonPressNeitherTapsNorPans)
{
    ToolScreen s;
    const vxe::vector3d<vxe::fixed> before = s.Target();
    s.Mouse(QEvent::GraphicsSceneMousePress, 100, 100, 1000, Qt::RightButton);
    s.Mouse(QEvent::GraphicsSceneMouseMove, 160, 100, 1040, Qt::RightButton);
    s.Mouse(QEvent::GraphicsSceneMouseRelease, 160, 100, 1080, Qt::RightButton);
    EXPECT_TRUE(s.Target() == before);
    EXPECT_FALSE(s.widget->IsIdentifyPending());
}

TEST(MapTools, AFlickGlidesOnAndAPressStopsTheGlide)
{
    ToolScreen s;
    QSignalSpy longStarted(s.widget, &QCartoView::SignalLongPressStart);
    QSignalSpy longFinished(s.widget, &QCartoView::SignalLongPressFinished);
    s.Mouse(QEvent::GraphicsSceneMousePress, 60, 120, 1000);
    for (int i = 1; i <= 6; ++i)
        s.Mouse(QEvent::GraphicsSceneMouseMove, 60 + 30 * i, 120, 1000 + 20 * i);
    const vxe::vector3d<vxe::fixed> atRelease = s.Target();
    s.Mouse(QEvent::GraphicsSceneMouseRelease, 240, 120, 1140);
    vxe::vxrender::MapCamera* camera = s.scene_->camera();
    ASSERT_TRUE(camera->isFlying());
    EXPECT_TRUE(s.widget->IsFrozen());

    // The glide carries the map on in the drag's direction: the finger went
    // to the right, so the map point at the centre at release moves on to
    // the right.
    flightNow += 200;
    s.widget->OnFlyTimerTimeout();
    ASSERT_TRUE(camera->isFlying());
    EXPECT_GT(s.ScreenX(atRelease), 170.0f);
    const float moved = s.ScreenX(atRelease);

    // A press stops it, starts and at once ends a long press, and is no tap.
    longStarted.clear();
    longFinished.clear();
    s.Mouse(QEvent::GraphicsSceneMousePress, 100, 100, 1400);
    EXPECT_FALSE(camera->isFlying());
    EXPECT_FALSE(s.widget->IsFrozen());
    EXPECT_EQ(longStarted.count(), 1);
    ASSERT_EQ(longFinished.count(), 1);
    EXPECT_FALSE(longFinished[0][0].toBool());
    s.Mouse(QEvent::GraphicsSceneMouseRelease, 100, 100, 1450);
    EXPECT_FALSE(s.widget->IsIdentifyPending());
    flightNow += 500;
    s.widget->OnFlyTimerTimeout();
    EXPECT_EQ(s.ScreenX(atRelease), moved);
}

TEST(MapTools, AGlideEndsOnItsOwnWithinTwoSeconds)
{
    ToolScreen s;
    s.Mouse(QEvent::GraphicsSceneMousePress, 20, 120, 1000);
    for (int i = 1; i <= 5; ++i)
        s.Mouse(QEvent::GraphicsSceneMouseMove, 20 + 55 * i, 120, 1000 + 10 * i);
    s.Mouse(QEvent::GraphicsSceneMouseRelease, 295, 120, 1055);
    vxe::vxrender::MapCamera* camera = s.scene_->camera();
    ASSERT_TRUE(camera->isFlying());
    for (int t = 0; t < 40 && camera->isFlying(); ++t) {
        flightNow += 100;
        s.widget->OnFlyTimerTimeout();
    }
    EXPECT_FALSE(camera->isFlying());
    EXPECT_FALSE(s.widget->IsFrozen());
}

TEST(MapTools, EveryFlightStepAsksForItsFrameSoThatAWheelZoomRunsToItsEnd)
{
    ToolScreen s;
    QSignalSpy repaints(s.widget, &QCartoView::NeedUpdate);
    QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
    wheel.setPos(QPointF(160, 120));
    wheel.setDelta(120);
    wheel.setOrientation(Qt::Vertical);
    s.scene.sendEvent(s.widget, &wheel);
    vxe::vxrender::MapCamera* camera = s.scene_->camera();
    ASSERT_TRUE(camera->isFlying());

    // A step that hardly moves the camera changes no map content, and
    // still its frame is asked for: the paint of that frame schedules the
    // next step.
    for (int i = 0; i < 3; ++i) {
        repaints.clear();
        flightNow += 1;
        s.widget->OnFlyTimerTimeout();
        EXPECT_EQ(repaints.count(), 1) << i;
    }

    // Left to the event loop (frames at the scripted clock's 16 ms), the
    // zoom ends by itself and the view thaws.
    for (int i = 0; i < 200 && camera->isFlying(); ++i) {
        flightNow += 16;
        QTest::qWait(2);
    }
    EXPECT_FALSE(camera->isFlying());
    EXPECT_FALSE(s.widget->IsFrozen());
}

TEST(MapTools, TwoFingersMovingApartByTwoHalveTheScale)
{
    ToolScreen s;
    vxe::vxrender::MapCamera* camera = s.scene_->camera();
    const float before = camera->scale.toFloat();
    s.Fingers(HTCDarEZ::TouchDown, 110, 120, 210, 120, 1000);
    s.Fingers(HTCDarEZ::TouchMoved, 60, 120, 260, 120, 1040);
    EXPECT_NEAR(camera->scale.toFloat() / before, 0.5f, 0.02f);
    s.Fingers(HTCDarEZ::TouchUp, 60, 120, 260, 120, 1080);
    EXPECT_FALSE(s.widget->IsIdentifyPending());
}

TEST(MapTools, APinchStartingWithBothFingersOnOnePixelKeepsTheScale)
{
    ToolScreen s;
    vxe::vxrender::MapCamera* camera = s.scene_->camera();
    const vxe::fixed before = camera->scale;
    s.Fingers(HTCDarEZ::TouchDown, 150, 120, 150, 120, 1000);
    s.Fingers(HTCDarEZ::TouchMoved, 100, 120, 200, 120, 1040);
    EXPECT_TRUE(camera->scale == before);
    EXPECT_TRUE(camera->scale.isPositive());
    // From there on the spread counts.
    s.Fingers(HTCDarEZ::TouchMoved, 50, 120, 250, 120, 1080);
    EXPECT_NEAR(camera->scale.toFloat() / before.toFloat(), 0.5f, 0.02f);
}

} // namespace
} // namespace map_tools_test
