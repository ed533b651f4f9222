// The map view widget under the offscreen platform: the demo city's map
// painted through the queued repaint road (saved as a PNG when
// KELO_SCREENS names a folder), long press by synthesised mouse events,
// wheel zoom, the pace of a flight's steps, and what the visibility flag and
// unchanged settings hold back.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsView>
#include <QElapsedTimer>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "testkit/demo_view.h"
#include "cartography/qcarto_view.h"
#include "engine/foundation/files.h"
#include "engine/softrender/soft_render.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "fixtures/style_library_writer.h"
#include "stylelib/style_io.h"
#include "maprender/map_context.h"
#include "maprender/vxe_thread.h"
#include "mapscene/scene_context.h"
#include "engine/numbers/map_camera.h"
#include "engine/foundation/engine_clock.h"

using namespace nvCarto;

namespace qcarto_view_test {
namespace {


using demo_view::Screen;

TEST(QCartoView, TheMapIsPaintedThroughTheQueuedRepaintRoad)
{
    Screen s(480, 360);
    QSignalSpy needs(s.widget, &QCartoView::NeedUpdate);
    s.widget->Update(CartoView::kUpdateAll, 1);
    ASSERT_EQ(needs.count(), 1);
    EXPECT_EQ(needs[0][2].toInt(), 480);
    EXPECT_EQ(needs[0][3].toInt(), 360);
    // Queued: drawn from the event loop, then the loader's content shows up.
    QImage shot;
    for (int i = 0; i < 40; ++i) {
        s.widget->Update(CartoView::kUpdateAll, 1);
        QTest::qWait(25);
        shot = s.view.grab().toImage();
    }
    ASSERT_NE(s.widget->RenderDeviceIfMade(), nullptr);
    EXPECT_EQ(s.widget->RenderDeviceIfMade()->GetImage()->size(), QSize(480, 360));
    EXPECT_EQ(shot.size(), QSize(480, 360));
    EXPECT_EQ(shot.pixel(0, 0), 0xFFFFFFFFu);
    const QString shots = qEnvironmentVariable("KELO_SCREENS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        shot.save(shots + "/view_demo_flat.png");
    }
}

TEST(QCartoView, HiddenViewsAskForNoRepaintAndUnchangedSettingsRepaintNothing)
{
    Screen s;
    QSignalSpy needs(s.widget, &QCartoView::NeedUpdate);
    s.widget->OnVisibilityChange(false);
    s.widget->Update(CartoView::kUpdateAll, 1);
    EXPECT_EQ(needs.count(), 0);
    s.widget->OnVisibilityChange(true);

    s.widget->SetIsometric(false);
    s.widget->SetCameraLimitOff(false);
    EXPECT_EQ(needs.count(), 0);
    s.widget->SetIsometric(true);
    EXPECT_GE(needs.count(), 1);
    EXPECT_TRUE(s.widget->GetSceneContext()->isIsometric());
}

TEST(QCartoView, TheCameraLimitOffKeepsTheMapUntiltedAtEveryHeight)
{
    Screen s;
    vxe::vxrender::MapCamera* camera = s.widget->GetSceneContext()->camera();
    // Down at street level the map tilts.
    camera->setHeight(camera->heightForScale(vxe::fixed::fromInt(500)));
    ASSERT_GT(camera->tilt, vxe::fixed());
    const vxe::fixed height = camera->position.z;

    s.widget->SetCameraLimitOff(true);
    EXPECT_TRUE(s.widget->GetSceneContext()->isCameraLimitOff());
    EXPECT_EQ(camera->tilt, vxe::fixed());
    EXPECT_EQ(camera->position.z, height);
    EXPECT_FALSE(s.widget->GetSceneContext()->isIsometric());

    s.widget->SetCameraLimitOff(false);
    EXPECT_GT(camera->tilt, vxe::fixed());
}

TEST(QCartoView, ALongPressEndsAfterASecondOrWhenTheFingerMovesTooFar)
{
    Screen s;
    QSignalSpy started(s.widget, &QCartoView::SignalLongPressStart);
    QSignalSpy finished(s.widget, &QCartoView::SignalLongPressFinished);
    auto mouse = [&](QEvent::Type type, double x, double y) {
        QGraphicsSceneMouseEvent e(type);
        e.setPos(QPointF(x, y));
        e.setScenePos(QPointF(x, y));
        e.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        e.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
        s.scene.sendEvent(s.widget, &e);
    };

    // Held: started at once, finished with success after 1000 ms.
    mouse(QEvent::GraphicsSceneMousePress, 100, 100);
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started[0][0].toReal(), 100.0);
    EXPECT_TRUE(s.widget->IsLongPressPending());
    // 2.5 mm at 96 dpi is 9.4 px: a move of 9 px keeps it.
    mouse(QEvent::GraphicsSceneMouseMove, 109, 100);
    EXPECT_TRUE(s.widget->IsLongPressPending());
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_EQ(finished[0][0].toBool(), true);
    mouse(QEvent::GraphicsSceneMouseRelease, 109, 100);

    // Moved 10 px down: ended without success.
    QTest::qWait(600);
    mouse(QEvent::GraphicsSceneMousePress, 50, 50);
    EXPECT_EQ(started.count(), 2);
    mouse(QEvent::GraphicsSceneMouseMove, 50, 60);
    ASSERT_EQ(finished.count(), 2);
    EXPECT_EQ(finished[1][0].toBool(), false);
    mouse(QEvent::GraphicsSceneMouseRelease, 50, 60);
}

TEST(QCartoView, TheDelayedIdentifyNeedsItsPressPointAndADoubleTapCancelsIt)
{
    Screen s;
    QSignalSpy identified(s.widget, &QCartoView::SignalIdentifyChanged);
    QSignalSpy doubles(s.widget, &QCartoView::SignalDoubleClick);
    ToolPtr tool = s.widget->GetCurrentTool();
    ASSERT_TRUE(tool);

    // Pending at (40, 30): a posted event for another point does nothing,
    // the view timer's event for the press point identifies there.
    tool->OnTapPress(40, 30);
    tool->OnTapRelease(40, 30);
    QCoreApplication::postEvent(s.widget, new EventDelayedIdentify(41, 30));
    QCoreApplication::processEvents();
    EXPECT_EQ(identified.count(), 0);
    EXPECT_TRUE(s.widget->OnTimer(CartoView::ViewTimerId(), 0));
    QCoreApplication::processEvents();
    ASSERT_EQ(identified.count(), 1);
    EXPECT_EQ(identified[0][0].toInt(), 40);
    EXPECT_EQ(identified[0][1].toInt(), 30);

    // A double tap cancels a pending identify and removes a queued one.
    tool->OnTapPress(60, 70);
    tool->OnTapRelease(60, 70);
    s.widget->DoubleTapZoom(60, 70);
    EXPECT_FALSE(s.widget->IsIdentifyPending());
    QCoreApplication::postEvent(s.widget, new EventDelayedIdentify(60, 70));
    QCoreApplication::processEvents();
    ASSERT_EQ(doubles.count(), 1);
    EXPECT_EQ(doubles[0][0].toReal(), 60.0);
    EXPECT_EQ(doubles[0][1].toReal(), 70.0);
    EXPECT_EQ(identified.count(), 1);
}

TEST(QCartoView, AWheelDeltaOfZeroZoomsIn)
{
    Screen s;
    vxe::CNVMSceneContext* scene = s.widget->GetSceneContext();
    auto wheel = [&](int delta) {
        const int32_t before = scene->getScale();
        QGraphicsSceneWheelEvent e(QEvent::GraphicsSceneWheel);
        e.setPos(QPointF(160, 120));
        e.setDelta(delta);
        e.setOrientation(Qt::Vertical);
        s.scene.sendEvent(s.widget, &e);
        // The zoom step is a flight: run it to its end.
        s.widget->StepFlight(10000);
        scene->stopCameraFlight();
        return scene->getScale() - before;
    };
    const int32_t in = wheel(120);
    EXPECT_NE(in, 0);
    const int32_t zero = wheel(0);
    EXPECT_EQ(zero < 0, in < 0);
    const int32_t out = wheel(-120);
    EXPECT_EQ(out < 0, in > 0);
}

// The map point under a screen point, and where a map point is on the
// screen, through the view.
struct Probe {
    nvCarto::QCartoView* view;
    vxe::vector3d<vxe::fixed> At(int x, int y) { return view->ScreenToMap(x, y); }
    QPoint Where(const vxe::vector3d<vxe::fixed>& p)
    {
        int32_t x = 0, y = 0;
        view->MapToScreen(p, x, y);
        return QPoint(x, y);
    }
};

// Steps of the wheel at a point, one after the other as a quick turn of
// the wheel sends them (each a little into the flight of the one before),
// the last flight run to the end.
void WheelAt(Screen& s, int x, int y, int delta, int notches = 1)
{
    for (int n = 0; n < notches; ++n) {
        QGraphicsSceneWheelEvent e(QEvent::GraphicsSceneWheel);
        e.setPos(QPointF(x, y));
        e.setDelta(delta);
        e.setOrientation(Qt::Vertical);
        s.scene.sendEvent(s.widget, &e);
        if (n + 1 < notches)
            s.widget->StepFlight(40);
    }
    for (int i = 0; i < 100; ++i)
        s.widget->StepFlight(40);
    s.widget->GetSceneContext()->stopCameraFlight();
}

TEST(QCartoView, TheWheelKeepsTheMapPointUnderThePointer)
{
    struct Case {
        int x, y, delta;
        int steps;       // wheel steps in at the centre first
        int notches = 1; // in one quick turn
    };
    const Case cases[] = {
        {60, 40, 120, 0}, {250, 200, 120, 0}, {160, 120, 120, 0}, {40, 200, 120, 0},
        {60, 40, 120, 4}, {280, 60, -120, 4}, {100, 180, 120, 8}, {300, 20, -120, 8}, {20, 220, 120, 8},
        {60, 40, 120, 0, 3}, {280, 200, 120, 4, 3}, {40, 60, -120, 8, 3},
    };
    for (const Case& c : cases) {
        Screen s;
        vxe::CNVMSceneContext* scene = s.widget->GetSceneContext();
        for (int i = 0; i < c.steps; ++i)
            WheelAt(s, 160, 120, 120);
        Probe probe{s.widget};
        const vxe::vector3d<vxe::fixed> under = probe.At(c.x, c.y);
        const int32_t before = scene->getScale();
        WheelAt(s, c.x, c.y, c.delta, c.notches);
        EXPECT_NE(scene->getScale(), before) << c.x << "," << c.y << " after " << c.steps;
        const QPoint now = probe.Where(under);
        EXPECT_LE(std::abs(now.x() - c.x), 2) << c.x << "," << c.y << " after " << c.steps << ": " << now.x();
        EXPECT_LE(std::abs(now.y() - c.y), 2) << c.x << "," << c.y << " after " << c.steps << ": " << now.y();
    }
}

TEST(QCartoView, TwoDimensionalAndBackKeepsTheCentreAndTheScale)
{
    for (int scale : {500, 1500, 4000}) {
        Screen s;
        vxe::CNVMSceneContext* scene = s.widget->GetSceneContext();
        scene->camera()->setHeight(scene->camera()->heightForScale(vxe::fixed::fromInt(scale)));
        s.widget->DragBy(37, -23);
        Probe probe{s.widget};
        const vxe::vector3d<vxe::fixed> centre = probe.At(160, 120);
        const int32_t before = scene->getScale();
        for (bool flat : {true, false}) {
            s.widget->SetCameraLimitOff(flat);
            const QPoint at = probe.Where(centre);
            EXPECT_LE(std::abs(at.x() - 160), 2) << scale << (flat ? " 2D" : " 3D");
            EXPECT_LE(std::abs(at.y() - 120), 2) << scale << (flat ? " 2D" : " 3D");
            EXPECT_EQ(scene->getScale(), before) << scale << (flat ? " 2D" : " 3D");
        }
    }
}

TEST(QCartoView, AResizeKeepsTheMapCentre)
{
    for (int scale : {0, 1500}) {
        Screen s;
        vxe::CNVMSceneContext* scene = s.widget->GetSceneContext();
        if (scale)
            scene->camera()->setHeight(scene->camera()->heightForScale(vxe::fixed::fromInt(scale)));
        s.widget->DragBy(25, 15);
        Probe probe{s.widget};
        const vxe::vector3d<vxe::fixed> centre = probe.At(160, 120);
        // A window being laid out passes through empty sizes on the way.
        for (const QSize size : {QSize(480, 360), QSize(200, 300), QSize(480, 0), QSize(0, 0), QSize(320, 240)}) {
            s.widget->resize(size);
            s.view.resize(size);
            QCoreApplication::processEvents();
            if (size.isEmpty())
                continue;
            const QPoint at = probe.Where(centre);
            EXPECT_LE(std::abs(at.x() - size.width() / 2), 2) << scale << " " << size.width() << "x" << size.height();
            EXPECT_LE(std::abs(at.y() - size.height() / 2), 2) << scale << " " << size.width() << "x" << size.height();
        }
    }
}

TEST(QCartoView, TheWidgetIsOpaqueOnceItHasAFrameToShow)
{
    {
        // Never shown: no frame, nothing opaque.
        QCartoView alone(nullptr, demo_view::DemoContext(), vxe::vxrender::kSoftRenderDriverType, 96.0f, 96.0f);
        alone.resize(200, 150);
        ASSERT_EQ(alone.RenderDeviceIfMade(), nullptr);
        EXPECT_TRUE(alone.opaqueArea().isEmpty());
        alone.Shutdown();
    }
    Screen s(200, 150);
    s.widget->Update(CartoView::kUpdateAll, 1);
    for (int i = 0; i < 20 && !s.widget->RenderDeviceIfMade(); ++i)
        QTest::qWait(25);
    ASSERT_NE(s.widget->RenderDeviceIfMade(), nullptr);
    EXPECT_EQ(s.widget->opaqueArea().boundingRect(), QRectF(0, 0, 200, 150));
}

uint32_t fakeNow = 0;
uint32_t FakeRealTime() { return fakeNow; }

TEST(QCartoView, AFlightStepWaitsForWhatIsLeftOfOneScreenRefreshAfterTheLastStep)
{
    Screen s;
    // At most 60 steps a second, and no more than the screen shows.
    const int interval = s.widget->FlightStepInterval();
    EXPECT_GE(interval, 17);
    vxe::EngineClock::setRealTimeSource(&FakeRealTime);
    fakeNow = 100000;
    s.widget->OnFlyTimerTimeout(); // a step, with no flight running
    const struct {
        uint32_t after;
        int delay;
    } cases[] = {{0, interval}, {5, interval - 5}, {uint32_t(interval) - 1, 1}, {uint32_t(interval), 0}, {400, 0}};
    for (const auto& c : cases) {
        fakeNow = 100000 + c.after;
        EXPECT_EQ(s.widget->FlightStepDelay(), c.delay) << c.after << " ms after the step";
    }
    vxe::EngineClock::setRealTimeSource(nullptr);
}

TEST(QCartoView, AGlideTakesAtMostSixtyStepsASecond)
{
    Screen s;
    vxe::vxrender::MapCamera* camera = s.widget->GetSceneContext()->camera();
    // From the middle of the map, a glide of a third of the ground in view a
    // second that brakes for two seconds: it outlasts the watch, drawn as
    // the event loop runs.
    const vxe::box3d<vxe::fixed>& b = camera->bounds;
    camera->setPosition(vxe::vector3d<vxe::fixed>((b.minEdge.x + b.maxEdge.x).halve(), (b.minEdge.y + b.maxEdge.y).halve(),
                                                  camera->position.z),
                        true);
    const vxe::rect<vxe::fixed> seen = camera->view->groundArea.bounds;
    const vxe::fixed speed = (seen.maxX - seen.minX) / vxe::fixed::fromInt(3);
    camera->flyTo(vxe::vector2d<vxe::fixed>(vxe::fixed::fromInt(1), vxe::fixed()), speed, speed / vxe::fixed::fromInt(8));
    ASSERT_TRUE(camera->isFlying());
    QSignalSpy moves(s.widget, &QCartoView::SignalViewPointChanged);
    QElapsedTimer watch;
    watch.start();
    QTest::qWait(500);
    const qint64 ms = watch.elapsed();
    EXPECT_TRUE(camera->isFlying());
    camera->stopFlight();
    // Unpaced, the steps follow each frame at once: hundreds a second.
    EXPECT_GE(moves.count(), 2);
    EXPECT_LE(moves.count(), ms * 60 / 1000 + 2) << "in " << ms << " ms";
}

// Paints the widget as its view would, into a picture of the widget's size.
QImage PaintOnce(QCartoView& widget)
{
    QImage out(std::max(1, int(widget.size().width())), std::max(1, int(widget.size().height())), QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter painter(&out);
    widget.paint(&painter, nullptr, nullptr);
    return out;
}

TEST(QCartoView, APaintInAnyOrderOfResizeHideAndShowReadsOnlyTheFrameItShows)
{
    // The frame painted is the last one the renderer presented; a resize
    // makes the renderer a new frame buffer, and a paint before the next
    // frame (the view hidden, or nothing to redraw) still shows the old one.
    const QSize sizes[] = {QSize(480, 800), QSize(800, 480), QSize(320, 240), QSize(0, 0), QSize(1, 1)};
    Screen s(480, 800);
    std::mt19937 random(20261216);
    for (int step = 0; step < 400; ++step) {
        const int what = static_cast<int>(random() % 7);
        switch (what) {
        case 0: {
            const QSize size = sizes[random() % (sizeof sizes / sizeof sizes[0])];
            s.widget->resize(size);
            break;
        }
        case 1:
            s.widget->OnVisibilityChange(random() % 2 == 0);
            break;
        case 2:
            s.widget->setVisible(random() % 2 == 0);
            break;
        case 3:
            s.widget->Update(CartoView::kUpdateAll, 1);
            QCoreApplication::processEvents();
            break;
        default: {
            const QImage painted = PaintOnce(*s.widget);
            // What shows is the presented frame, read where it is.
            const QImage* frame = s.widget->RenderDeviceIfMade() ? s.widget->RenderDeviceIfMade()->GetImage() : nullptr;
            if (frame && !frame->isNull() && frame->width() > 0 && frame->height() > 0 && !painted.isNull()) {
                const int x = std::min(frame->width(), painted.width()) - 1, y = std::min(frame->height(), painted.height()) - 1;
                ASSERT_EQ(painted.pixel(x, y), frame->pixel(x, y)) << "step " << step;
            }
            break;
        }
        }
    }
}

TEST(QCartoView, AResizeStormBetweenPortraitAndLandscapeKeepsPaintingTheMap)
{
    Screen s(480, 800);
    demo_view::Settle(s);
    for (int i = 0; i < 60; ++i) {
        const QSize size = i % 2 ? QSize(480, 800) : QSize(800, 480);
        s.view.resize(size);
        s.widget->resize(size);
        s.scene.setSceneRect(0, 0, size.width(), size.height());
        // Now and then the window goes away and comes back in the storm.
        if (i % 7 == 3) {
            s.view.hide();
            QCoreApplication::processEvents();
            s.view.show();
        }
        QCoreApplication::processEvents();
        const QImage shot = s.view.grab().toImage();
        ASSERT_EQ(shot.size(), size) << i;
    }
    // The last size's frame fills the view.
    s.widget->Update(CartoView::kUpdateAll, 1);
    QTest::qWait(20);
    EXPECT_EQ(s.widget->RenderDeviceIfMade()->GetImage()->size(), QSize(480, 800));
}

} // namespace
} // namespace qcarto_view_test
