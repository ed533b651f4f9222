// A glide of the map, as a user sees it: the real map view widget of the
// demo city shown in a graphics view at 480 x 800 under the offscreen
// platform, the camera gliding across the map for one second of the wall
// clock while the event loop runs its steps and frames. Figures: the
// processor time the whole program spends per second of the glide (the
// loading thread's share included) and the frames drawn per second.
//
// Next to it the toolkit's own animation framework glides a graphics view
// of the same size over a picture of the same map (a QVariantAnimation
// moving the view's centre, paced by the toolkit's animation timer), with
// the same figures. The peer only moves a finished picture, where ours
// draws the map anew each frame: its processor time is the least a glide
// of a toolkit view costs. Printed: frames per second of both sides (the
// toolkit paces its animations to the display, at most 60 a second: ours
// should match), and the processor time per second of a glide of both
// sides as a ratio (the peer's over ours: above 1 ours costs less).
//
// Run it pinned:  taskset -c 6 bench_mapglide --benchmark_repetitions=3
//   --benchmark_enable_random_interleaving=true
#include "ratio_reporter.h"

#include "cartography/qcarto_view.h"
#include "engine/foundation/files.h"
#include "engine/numbers/map_camera.h"
#include "engine/softrender/soft_render.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "maprender/map_context.h"
#include "maprender/vxe_thread.h"
#include "mapscene/scene_context.h"
#include "testkit/demo_style_folder.h"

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

struct DemoMap {
    DemoMap()
    {
        namespace fc = fixtures::city;
        bytes = fc::city_map_file(fc::generate(fc::read_description(fc::demo_description_path()), fc::generator_options::small()));
        vxe::vxl::CMemoryFile* file =
            vxe::vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), vxe::stringw(u"demo.vx"), false);
        context = std::make_shared<vxe::CNVMMapContext>(file, new vxe::CVxeThread, testkit::DemoStyleFolder());
        file->drop();
    }
    std::string bytes;
    std::shared_ptr<vxe::CNVMMapContext> context;
};

DemoMap& demoMap()
{
    static DemoMap m;
    return m;
}

// The map view widget shown in a view of its size.
struct MapWindow {
    MapWindow()
    {
        widget = new nvCarto::QCartoView(nullptr, demoMap().context, vxe::vxrender::kSoftRenderDriverType, 96.0f, 96.0f);
        scene.addItem(widget);
        widget->resize(kWidth, kHeight);
        scene.setSceneRect(0, 0, kWidth, kHeight);
        view.setScene(&scene);
        view.setFrameStyle(0);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(kWidth, kHeight);
        view.show();
        // The content of the start is loaded and drawn before the glides.
        for (int i = 0; i < 20; ++i) {
            widget->Update(nvCarto::CartoView::kUpdateAll, 1);
            QTest::qWait(25);
        }
        camera = widget->GetSceneContext()->camera();
        home = camera->position;
    }
    ~MapWindow()
    {
        widget->Shutdown();
        scene.removeItem(widget);
        delete widget;
    }
    QGraphicsScene scene;
    QGraphicsView view;
    nvCarto::QCartoView* widget = nullptr;
    vxe::vxrender::MapCamera* camera = nullptr;
    vxe::vector3d<vxe::fixed> home;
};

MapWindow& mapWindow()
{
    static MapWindow w;
    return w;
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

// Frames per second of every glide, per side.
std::vector<double> g_framesOurs, g_framesPeer;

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
    state.counters["frames_per_s"] = wall > 0 ? frames / wall : 0.0;
}

void BM_GlideOfTheMapView(benchmark::State& state)
{
    MapWindow& w = mapWindow();
    PaintCounter counter;
    w.view.viewport()->installEventFilter(&counter);
    // A screen's width of the map a second, braking to a stop in two seconds.
    const vxe::rect<vxe::fixed> seen = w.widget->GetVisibleRect();
    const vxe::fixed speed = seen.maxX - seen.minX;
    for (auto _ : state) {
        w.camera->setPosition(w.home, true);
        QTest::qWait(50);
        counter.paints = 0;
        const double cpu0 = processSeconds();
        QElapsedTimer wall;
        wall.start();
        w.camera->flyTo(vxe::vector2d<vxe::fixed>(vxe::fixed::fromInt(1), vxe::fixed()), speed, speed / vxe::fixed::fromInt(8));
        while (wall.elapsed() < kGlideMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const bool flying = w.camera->isFlying();
        w.camera->stopFlight();
        report(state, processSeconds() - cpu0, static_cast<double>(wall.nsecsElapsed()) * 1e-9, counter.paints, g_framesOurs);
        if (!flying)
            state.SkipWithError("the glide ended before its second was over");
    }
    w.view.viewport()->removeEventFilter(&counter);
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

void BM_GlideOfAToolkitView(benchmark::State& state)
{
    static PictureWindow w;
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
        QObject::connect(&glide, &QVariantAnimation::valueChanged, &w.view, [&w](const QVariant& v) { w.view.centerOn(v.toPointF()); });
        const double cpu0 = processSeconds();
        QElapsedTimer wall;
        wall.start();
        glide.start();
        while (wall.elapsed() < kGlideMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        glide.stop();
        report(state, processSeconds() - cpu0, static_cast<double>(wall.nsecsElapsed()) * 1e-9, counter.paints, g_framesPeer);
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
    std::printf("  frames per second: map view %.1f, toolkit view %.1f (the display's pace, at most 60)\n", median(g_framesOurs),
                median(g_framesPeer));
    if (ours > 0 && peer > 0)
        std::printf("  the toolkit view's processor time over the map view's (above 1: the map view costs less): %.2f\n",
                    peer / ours);
    benchmark::Shutdown();
    return 0;
}
