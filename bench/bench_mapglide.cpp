// A glide of the map, as a user sees it: the real map view widget of the
// demo city shown in a graphics view at 480 x 800 under the offscreen
// platform, the camera gliding across the map for one second of the wall
// clock while the event loop runs its steps and frames. Figures: the
// processor time the whole program spends per second of the glide (the
// loading thread's share included), the flight's steps per second and the
// view's paints per second.
//
// Next to it the toolkit's own animation framework glides a graphics view
// of the same size over a picture of the same map (a QVariantAnimation
// moving the view's centre, paced by the toolkit's animation timer), with
// the same figures. The peer only moves a finished picture, where ours
// draws the map anew each frame: its processor time is the least a glide
// of a toolkit view costs. Printed: steps per second of both sides (the
// toolkit paces its animations to the display, at most 60 a second: ours
// should match), paints per second, and the processor time per second of a glide of both
// sides as a ratio (the peer's over ours: above 1 ours costs less).
//
// Run it pinned:  taskset -c 6 bench_mapglide --benchmark_repetitions=3
//   --benchmark_enable_random_interleaving=true
#include "ratio_reporter.h"

#include "cartography/qcarto_view.h"
#include "engine/numbers/map_camera.h"
#include "engine/softrender/soft_render.h"
#include "fixtures/city_generator.h"
#include "maprender/map_context.h"
#include "mapscene/scene_context.h"
#include "testkit/demo_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLoggingCategory>
#include <QPainter>
#include <QTest>
#include <QVariantAnimation>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include <time.h>

namespace {

constexpr int kWidth = 480, kHeight = 800;
constexpr int kGlideMs = 1000;

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The map view widget shown in a view of its size, its start loaded and
// drawn, the camera over the middle of the map.
struct MapWindow {
    MapWindow() : screen(kWidth, kHeight)
    {
        // The content of the start is loaded and drawn before the glides.
        for (int i = 0; i < 20; ++i) {
            widget->Update(nvCarto::CartoView::kUpdateAll, 1);
            QTest::qWait(25);
        }
        camera = widget->GetSceneContext()->camera();
        const vxe::box3d<vxe::fixed>& b = camera->bounds;
        home = vxe::vector3d<vxe::fixed>((b.minEdge.x + b.maxEdge.x).halve(), (b.minEdge.y + b.maxEdge.y).halve(), camera->position.z);
        camera->setPosition(home, true);
        home = camera->position;
    }
    demo_view::Screen screen;
    QGraphicsView& view = screen.view;
    nvCarto::QCartoView* widget = screen.widget;
    vxe::vxrender::MapCamera* camera = nullptr;
    vxe::vector3d<vxe::fixed> home;
};

// Made on first use, gone before the application object.
std::unique_ptr<MapWindow> g_mapWindow;

MapWindow& mapWindow()
{
    if (!g_mapWindow)
        g_mapWindow = std::make_unique<MapWindow>();
    return *g_mapWindow;
}

// Frames drawn: the view's paints, counted by its viewport's paint events.
struct PaintCounter : QObject {
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    long paints = 0;
};

// Paints of the view per second of every glide, per side, and the map
// view's flight steps per second.
std::vector<double> g_framesOurs, g_framesPeer, g_stepsOurs, g_stepsPeer;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void report(benchmark::State& state, double cpu, double wall, long frames, std::vector<double>& framesPerSecond)
{
    state.SetIterationTime(wall);
    framesPerSecond.push_back(wall > 0 ? frames / wall : 0.0);
    state.counters["cpu_ms_per_s"] = wall > 0 ? 1000.0 * cpu / wall : 0.0;
    state.counters["paints_per_s"] = wall > 0 ? frames / wall : 0.0;
}

void BM_GlideOfTheMapView(benchmark::State& state)
{
    MapWindow& w = mapWindow();
    PaintCounter counter;
    w.view.viewport()->installEventFilter(&counter);
    // The glide's steps: each moves the camera once.
    long steps = 0;
    const QMetaObject::Connection moves =
        QObject::connect(w.widget, &nvCarto::QCartoView::SignalViewPointChanged, [&steps]() { ++steps; });
    // A third of the ground the view shows a second, braking to a stop in
    // two seconds, from the middle of the map.
    const vxe::rect<vxe::fixed> seen = w.camera->view->groundArea.bounds;
    const vxe::fixed speed = (seen.maxX - seen.minX) / vxe::fixed::fromInt(3);
    for (auto _ : state) {
        w.camera->setPosition(w.home, true);
        QTest::qWait(50);
        counter.paints = 0;
        steps = 0;
        const double cpu0 = processSeconds();
        QElapsedTimer wall;
        wall.start();
        w.camera->flyTo(vxe::vector2d<vxe::fixed>(vxe::fixed::fromInt(1), vxe::fixed()), speed, speed / vxe::fixed::fromInt(8));
        while (wall.elapsed() < kGlideMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const bool flying = w.camera->isFlying();
        w.camera->stopFlight();
        const double seconds = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
        report(state, processSeconds() - cpu0, seconds, counter.paints, g_framesOurs);
        g_stepsOurs.push_back(seconds > 0 ? steps / seconds : 0.0);
        if (!flying)
            state.SkipWithError("the glide ended before its second was over");
    }
    w.view.viewport()->removeEventFilter(&counter);
    QObject::disconnect(moves);
}
BENCHMARK(BM_GlideOfTheMapView)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The peer: a graphics view over a picture of the same map, its centre
// moved by the toolkit's animation framework.
struct PictureWindow {
    PictureWindow()
    {
        // The picture: the map view's own frame, three screens wide.
        const QImage frame = mapWindow().view.grab().toImage();
        QImage wide(3 * kWidth, kHeight, QImage::Format_RGB32);
        QPainter p(&wide);
        for (int i = 0; i < 3; ++i)
            p.drawImage(i * kWidth, 0, frame);
        p.end();
        scene.addPixmap(QPixmap::fromImage(wide));
        view.setScene(&scene);
        view.setFrameStyle(0);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(kWidth, kHeight);
        view.show();
        QTest::qWait(50);
    }
    QGraphicsScene scene;
    QGraphicsView view;
};

std::unique_ptr<PictureWindow> g_pictureWindow;

void BM_GlideOfAToolkitView(benchmark::State& state)
{
    if (!g_pictureWindow)
        g_pictureWindow = std::make_unique<PictureWindow>();
    PictureWindow& w = *g_pictureWindow;
    PaintCounter counter;
    w.view.viewport()->installEventFilter(&counter);
    for (auto _ : state) {
        w.view.centerOn(kWidth / 2.0, kHeight / 2.0);
        QTest::qWait(50);
        counter.paints = 0;
        QVariantAnimation glide;
        glide.setStartValue(QPointF(kWidth / 2.0, kHeight / 2.0));
        glide.setEndValue(QPointF(kWidth / 2.0 + 2 * kWidth, kHeight / 2.0));
        glide.setDuration(2 * kGlideMs);
        glide.setEasingCurve(QEasingCurve::OutQuad);
        long steps = 0;
        QObject::connect(&glide, &QVariantAnimation::valueChanged, &w.view, [&w, &steps](const QVariant& v) {
            ++steps;
            w.view.centerOn(v.toPointF());
        });
        const double cpu0 = processSeconds();
        QElapsedTimer wall;
        wall.start();
        glide.start();
        while (wall.elapsed() < kGlideMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        glide.stop();
        const double seconds = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
        report(state, processSeconds() - cpu0, seconds, counter.paints, g_framesPeer);
        g_stepsPeer.push_back(seconds > 0 ? steps / seconds : 0.0);
    }
    w.view.viewport()->removeEventFilter(&counter);
}
BENCHMARK(BM_GlideOfAToolkitView)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter cpu("cpu_ms_per_s");
    benchmark::RunSpecifiedBenchmarks(&cpu);
    const double ours = cpu.figure("BM_GlideOfTheMapView/iterations:1/manual_time");
    const double peer = cpu.figure("BM_GlideOfAToolkitView/iterations:1/manual_time");
    std::printf("\nA glide, one second of the wall clock (medians of %zu and %zu):\n",
                cpu.repetitions("BM_GlideOfTheMapView/iterations:1/manual_time"),
                cpu.repetitions("BM_GlideOfAToolkitView/iterations:1/manual_time"));
    std::printf("  processor time per second of the glide: map view %.1f ms (drawing the map each frame), toolkit view "
                "%.1f ms (moving a finished picture)\n",
                ours, peer);
    std::printf("  steps per second: map view's flight %.1f, toolkit animation %.1f (the display's pace, at most 60); paints "
                "of the view per second: map view %.1f (loading adds repaints), toolkit view %.1f\n",
                median(g_stepsOurs), median(g_stepsPeer), median(g_framesOurs), median(g_framesPeer));
    if (ours > 0 && peer > 0)
        std::printf("  the toolkit view's processor time over the map view's (above 1: the map view costs less): %.2f\n",
                    peer / ours);
    benchmark::Shutdown();
    g_pictureWindow.reset();
    g_mapWindow.reset();
    return 0;
}
