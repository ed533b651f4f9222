// The user's things on the map.
//
// Frame: the demo city's map view (480 x 800, flat over the streets, from
// the height where houses show) drawing one frame with 500 branch markers
// (the skin's pin of the screen's size class, as a results list shows them)
// and 20 route lines of 40 points, built by the map elements' graphics
// factory, next to QPainter drawing the same 500 pins and 20 lines (1-pixel
// pen, antialiased as ours) over the map picture into an image of the
// same size. The map itself is drawn by ours only, so ours is counted as
// the frame with the elements less the same frame without them, and the
// painter's as its drawing less the copy of the map picture. Before the
// timing both sides' pixels that the elements change are compared (within
// one pixel, bench/same_pixels.h): no ratio is printed unless they are the
// same picture. Figures are processor time of the drawing thread. The
// summary's figures come from paired rounds: each round draws, one right
// after another, our frame without the elements and with them, and the
// painter's map picture alone and with the elements, each drawing timed
// after an untimed one of the same; the figures are the medians of the
// rounds' differences, so that a machine whose speed drifts during the run
// moves both sides and both frames of a pair alike. Ratio
// QPainter time / our time for the elements: above 1 when ours is faster;
// goal at least 1.5.
//
// Followed fix: an RMC sentence written to the receiver's side of a pty,
// read by the GPS provider, followed by the map (camera placed on the
// position) and the position arrow rebuilt and drawn in the next frame,
// measured on the GUI thread's clock from the write to the end of the
// frame. Budget 100 ms; goal at most 50 ms (lower is better).
#include "follow_host.h"
#include "gps_feed.h"
#include "ratio_reporter.h"
#include "same_pixels.h"
#include "testkit/demo_view.h"

#include "System/ComponentBase.h"
#include "System/ResourcePath.h"
#include "core/Theme.h"
#include "cartography/dynamic_graphics.h"
#include "cartography/map_project_component.h"
#include "cartography/render_device.h"
#include "cartography/qcarto_view.h"
#include "engine/numbers/map_camera.h"
#include "engine/softrender/soft_render.h"
#include "fixtures/city_generator.h"
#include "fixtures/nmea_writer.h"
#include "gui/Resources/ResourceArchive.h"
#include "location/gps/GpsClock.h"
#include "location/gps/GpsProvider.h"
#include "maprender/batches.h"
#include "maprender/map_context.h"
#include "maprender/render_material.h"
#include "mapscene/scene_context.h"
#include "platform/registry.h"
#include "platform/serial_port.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace Cartography;

const int kWidth = 480, kHeight = 800;
const int kMarkers = 500, kLines = 20, kLinePoints = 40;

// The map view of the bench's size on the demo city's streets, flat, from
// the height where houses show, everything loaded and drawn. Map units
// follow the project's distance scale, as the map-project component sets
// them when it opens the city.
struct Screen {
    Screen() : view(kWidth, kHeight)
    {
        MapProjectComponent::MapUnitScale = demo_view::MapUnitsPerSceneUnit(*demo_view::DemoContext());
        const auto& city = demo_view::DemoCity();
        const auto& a = city.address_elem[city.address_elem.size() > 20 ? 20 : 0];
        const float k = fixtures::city::kMapUnitsPerSceneUnit;
        const vxe::vector3d<vxe::fixed> street(a.map_x / k, a.map_y / k, 0.0f);
        vxe::vxrender::MapCamera* c = widget()->GetSceneContext()->camera();
        widget()->PlaceMapPointAt(street, kWidth / 2, kHeight / 2);
        c->setHeight(c->heightForScale(vxe::fixed::fromInt(9000)));
        widget()->PlaceMapPointAt(street, kWidth / 2, kHeight / 2);
        demo_view::Settle(view);
        widget()->DrawFrame();
    }
    nvCarto::QCartoView* widget() { return view.widget; }
    // The last frame drawn.
    QImage Frame() { return widget()->RenderDeviceIfMade()->GetImage()->copy(); }
    demo_view::Screen view;
};

// Pixels of the frame spread over the view, the same for both sides.
struct Layout {
    std::vector<QPoint> markers;
    std::vector<std::vector<QPoint>> lines;
    Layout()
    {
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return double((seed >> 8) & 0xFFFF) / 65536.0;
        };
        for (int i = 0; i < kMarkers; ++i)
            markers.emplace_back(int((0.05 + 0.9 * next()) * kWidth), int((0.05 + 0.9 * next()) * kHeight));
        for (int l = 0; l < kLines; ++l) {
            std::vector<QPoint> line;
            double x = next(), y = next();
            for (int p = 0; p < kLinePoints; ++p) {
                x = std::min(0.98, std::max(0.02, x + (next() - 0.5) * 0.08));
                y = std::min(0.98, std::max(0.02, y + (next() - 0.5) * 0.08));
                line.emplace_back(int(x * kWidth), int(y * kHeight));
            }
            lines.push_back(line);
        }
    }
};

const Layout& TheLayout()
{
    static const Layout layout;
    return layout;
}

// A route line through map points: a line strip in the highlight colour,
// as a route's graphics are drawn.
vxe::vxrender::IGraphics* RouteLine(uint32_t id, const std::vector<vxe::vector3d<vxe::fixed>>& points)
{
    std::vector<int32_t> xy;
    for (const vxe::vector3d<vxe::fixed>& p : points) {
        xy.push_back(p.x.toFixed16());
        xy.push_back(p.y.toFixed16());
    }
    auto* runs = new vxe::vxrender::SPrimitiveRun[1]{{1, 0, uint32_t(points.size())}};
    auto* batch = new vxe::vxrender::CVertexMaterialBatch(id, runs, 1, PlainMaterial(kHighlightColour));
    auto* bytes = new uint8_t[xy.size() * 4];
    std::memcpy(bytes, xy.data(), xy.size() * 4);
    batch->vertices.setData(bytes, int32_t(points.size()), 0);
    batch->ComputeBounds(batch->vertices);
    return batch;
}

// Which of the elements a frame has.
enum Parts { kPinPart = 1, kLinePart = 2, kBoth = kPinPart | kLinePart };

// The dynamic objects of the parts: the pins are one list, each line is one.
int PartCount(int parts) { return ((parts & kPinPart) ? 1 : 0) + ((parts & kLinePart) ? kLines : 0); }

// The markers (the skin's single-branch pin, one list of them as a results
// list shows them) and the route lines placed where the layout's pixels
// show on the map.
void AddElements(Screen& s, int parts = kBoth)
{
    const Layout& layout = TheLayout();
    DynamicGraphicsFactory factory([&s] { return s.widget(); });
    const double scale = MapProjectComponent::MapUnitScale > 0 ? MapProjectComponent::MapUnitScale : 1.0;
    std::vector<ListMarker> pins;
    for (int i = 0; i < kMarkers && (parts & kPinPart); ++i) {
        const QPoint& at = layout.markers[size_t(i)];
        const vxe::vector3d<vxe::fixed> p = s.widget()->ScreenToMap(at.x(), at.y());
        ListMarker pin;
        pin.index = i + 1;
        pin.point = System::SpatialPoint(int32_t(std::lround(p.x.toFloat() * scale)), int32_t(std::lround(p.y.toFloat() * scale)));
        pins.push_back(pin);
    }
    if (!pins.empty())
        s.widget()->AddDynamicObject(vxe::DynamicLayerName::Branches, factory.CreateMarkerListGraphics("org_single_marker", pins));
    for (int l = 0; l < kLines && (parts & kLinePart); ++l) {
        std::vector<vxe::vector3d<vxe::fixed>> points;
        for (const QPoint& at : layout.lines[size_t(l)])
            points.push_back(s.widget()->ScreenToMap(at.x(), at.y()));
        s.widget()->AddDynamicObject(vxe::DynamicLayerName::Route, RouteLine(uint32_t(l + 1), points));
    }
}

// The skin's pin as the factory loads it.
QImage Pin()
{
    const QString path = System::GetResourcePath(QStringLiteral(":/") + Core::SizeClassName + QStringLiteral("/Directory/FirmOnMap.png"));
    return QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// QPainter drawing the same pins and lines over the map picture: lines
// first (the route layer lies under the branches), a 1-pixel pen
// antialiased as ours draws its lines, each pin's centre on its pixel (ours
// places the picture's middle, rounded down, on the point).
void PaintElements(QPainter& painter, const QImage& pin, int parts = kBoth)
{
    const Layout& layout = TheLayout();
    if (parts & kLinePart) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor::fromRgba(kHighlightColour), 1.0));
        for (const std::vector<QPoint>& line : layout.lines)
            painter.drawPolyline(line.data(), int(line.size()));
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    if (!(parts & kPinPart))
        return;
    const int hx = pin.width() / 2, hy = pin.height() / 2;
    for (const QPoint& p : layout.markers)
        painter.drawImage(p.x() - hx, p.y() - hy, pin);
}

// The pixels one picture changed over another, as a frame of its own over
// a background of 0.
bench_same_pixels::Coverage Changed(const QImage& with, const QImage& without)
{
    const QImage a = with.convertToFormat(QImage::Format_RGB32), b = without.convertToFormat(QImage::Format_RGB32);
    std::vector<uint32_t> d(size_t(a.width()) * size_t(a.height()));
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const uint32_t*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const uint32_t*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            d[size_t(y) * size_t(a.width()) + size_t(x)] = (pa[x] ^ pb[x]) & 0xFFFFFFu;
    }
    return bench_same_pixels::coverageOf(d.data(), a.width(), a.height(), a.width(), 0);
}

// Set once before the frame benchmarks: whether both sides draw the same
// elements, and the map picture the painter draws over.
bool g_samePicture = false;
QImage g_mapPicture;

void CheckSamePicture()
{
    Screen s;
    const QImage without = s.Frame();
    AddElements(s);
    for (int i = 0; i < 5; ++i)
        s.widget()->DrawFrame();
    const QImage with = s.Frame();
    g_mapPicture = without.convertToFormat(QImage::Format_RGB32);
    const QImage pin = Pin();
    QImage painted = g_mapPicture;
    if (!pin.isNull()) {
        QPainter painter(&painted);
        PaintElements(painter, pin);
    }
    const QByteArray shots = qgetenv("KELO_BENCH_SHOTS");
    if (!shots.isEmpty()) {
        without.save(QString::fromLocal8Bit(shots) + QStringLiteral("/elements_map.png"));
        with.save(QString::fromLocal8Bit(shots) + QStringLiteral("/elements_ours.png"));
        painted.save(QString::fromLocal8Bit(shots) + QStringLiteral("/elements_painter.png"));
    }
    if (pin.isNull()) {
        std::printf("elements: the skin's pin is not there (KeloMobile.nvres beside the bench or in ../bin)\n");
        return;
    }
    g_samePicture = bench_same_pixels::sameCoverage("elements over the map (pixels they change)", "map view", Changed(with, without),
                                                    "painter", Changed(painted, g_mapPicture));
}

// One timed frame (a function of its own, so that a profile can collect
// the timed frames alone: valgrind --toggle-collect='*TimedFrame*').
__attribute__((noinline)) void TimedFrame(nvCarto::QCartoView* view) { view->DrawFrame(); }

void BM_frame_without_elements(benchmark::State& state)
{
    Screen s;
    for (auto _ : state)
        TimedFrame(s.widget());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void FrameWith(benchmark::State& state, int parts)
{
    Screen s;
    AddElements(s, parts);
    for (int i = 0; i < 5; ++i)
        s.widget()->DrawFrame();
    if (s.widget()->GetSceneContext()->dynamicObjectCount() != PartCount(parts))
        state.SkipWithError("the elements were not all taken");
    for (auto _ : state)
        TimedFrame(s.widget());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_frame_with_elements(benchmark::State& state) { FrameWith(state, kBoth); }

// The same pins and lines drawn with QPainter over the map picture.
void QPainterWith(benchmark::State& state, int parts)
{
    const QImage pin = Pin();
    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(0, 0, g_mapPicture);
        PaintElements(painter, pin, parts);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_qpainter_elements(benchmark::State& state) { QPainterWith(state, kBoth); }

// The two kinds of elements apart, to see where the time of each side goes.
void BM_frame_with_pins_only(benchmark::State& state) { FrameWith(state, kPinPart); }
void BM_frame_with_lines_only(benchmark::State& state) { FrameWith(state, kLinePart); }
void BM_qpainter_pins_only(benchmark::State& state) { QPainterWith(state, kPinPart); }
void BM_qpainter_lines_only(benchmark::State& state) { QPainterWith(state, kLinePart); }

void BM_map_picture_only(benchmark::State& state)
{
    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(0, 0, g_mapPicture);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The processor time of this thread that f takes, in milliseconds.
template <typename F>
double TimeMs(F&& f)
{
    const double start = kelo_bench::threadCpuMs();
    f();
    return kelo_bench::threadCpuMs() - start;
}

// The elements' cost on both sides, by kind: medians of paired rounds.
struct PairedFigures {
    size_t rounds = 0;
    double ours[3] = {}, painter[3] = {}; // both, pins, lines
};

PairedFigures PairedRounds(size_t rounds)
{
    const int kinds[3] = {kBoth, kPinPart, kLinePart};
    Screen without;
    std::unique_ptr<Screen> with[3];
    for (int k = 0; k < 3; ++k) {
        with[k] = std::make_unique<Screen>();
        AddElements(*with[k], kinds[k]);
        for (int i = 0; i < 5; ++i)
            with[k]->widget()->DrawFrame();
    }
    const QImage pin = Pin();
    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    auto paint = [&](int parts) {
        QPainter painter(&target);
        painter.drawImage(0, 0, g_mapPicture);
        if (parts)
            PaintElements(painter, pin, parts);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    };
    std::vector<double> ours[3], painter[3];
    for (size_t r = 0; r < rounds; ++r) {
        // Each timed drawing follows an untimed one of the same, as in a
        // run of frames of one view: the caches hold that view's data.
        for (int k = 0; k < 3; ++k) {
            TimedFrame(without.widget());
            const double base = TimeMs([&] { TimedFrame(without.widget()); });
            TimedFrame(with[k]->widget());
            ours[k].push_back(TimeMs([&] { TimedFrame(with[k]->widget()); }) - base);
            paint(0);
            const double picture = TimeMs([&] { paint(0); });
            paint(kinds[k]);
            painter[k].push_back(TimeMs([&] { paint(kinds[k]); }) - picture);
        }
    }
    PairedFigures f;
    f.rounds = rounds;
    for (int k = 0; k < 3; ++k) {
        f.ours[k] = kelo_bench::medianOf(ours[k]);
        f.painter[k] = kelo_bench::medianOf(painter[k]);
    }
    return f;
}

BENCHMARK(BM_frame_without_elements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_frame_with_elements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qpainter_elements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_map_picture_only)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_frame_with_pins_only)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qpainter_pins_only)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_frame_with_lines_only)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qpainter_lines_only)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ followed fix

namespace nmea = fixtures::nmea;

using bench_gps::Preamble;
using bench_gps::Pty;
using bench_gps::Spin;

// What the map does with a fix: follow it, rebuild the arrow, draw.
struct FollowingMap : nvLocation::ILocationServiceListener {
    FollowingMap(Screen& s, double lon0, double lat0)
        : screen(s), host(*s.widget(), kWidth, kHeight, lon0, lat0), follower(&host), factory([&s] { return s.widget(); })
    {
    }
    void OnLocationChanged(const nvLocation::Data::Location& l, nvLocation::ILocationService*) override
    {
        if (!l.latitude || !l.longitude)
            return;
        nvLocation::Data::Location fix = l;
        if (!fix.accuracy || *fix.accuracy <= 0)
            fix.accuracy = 10.0;
        follower.OnSignalLocationChanged(fix);
        double x = 0, y = 0;
        host.GeoToLocal(*fix.longitude, *fix.latitude, x, y);
        const double scale = MapProjectComponent::MapUnitScale > 0 ? MapProjectComponent::MapUnitScale : 1.0;
        const System::SpatialPoint p(int32_t(x * scale), int32_t(y * scale));
        screen.widget()->RemoveDynamicObjects(vxe::DynamicLayerName::Gps);
        screen.widget()->AddDynamicObject(vxe::DynamicLayerName::Gps,
                                        factory.CreateMarkerGraphics("gps_arrow", 0, p,
                                                                     fix.course ? int32_t(*fix.course) : DynamicGraphicsFactory::kNoDirection));
        screen.widget()->DrawFrame();
        ++frames;
    }
    void OnSignalSourcesChanged(const nvLocation::Data::SignalSources&, nvLocation::ILocationService*) override {}
    void OnDataStateChanged(bool, nvLocation::ILocationService*) override {}
    void OnServiceStateChanged(bool, nvLocation::ILocationService*) override {}

    Screen& screen;
    bench_follow::ViewFollowHost host;
    PositionFollower follower;
    DynamicGraphicsFactory factory;
    int frames = 0;
};

void BM_followed_fix_to_redrawn_arrow(benchmark::State& state)
{
    QTemporaryDir dir;
    platform::ScopedRegistry registry(platform::MakeFileRegistry(dir.path()));
    Pty pty;
    {
        std::unique_ptr<QSettings> ports =
            platform::Registry()->OpenSettings(platform::RegistryScope::Machine, "Drivers", "SerialPorts");
        ports->setValue(QStringLiteral("COM1"), pty.path);
        ports->sync();
    }
    platform::ScopedSerialPorts serial(std::make_shared<bench_gps::ListedPorts>(QStringList{pty.path}));
    Screen s;
    nmea::Rmc rmc;
    FollowingMap map(s, rmc.longitude, rmc.latitude);
    Location::GpsLocationService provider;
    provider.AddListener(&map);
    std::atomic<bool> talk{true};
    std::thread talker([&] {
        while (talk.load()) {
            pty.Write(Preamble() + nmea::RmcSentence(rmc) + "\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    provider.Start();
    const bool up = Spin([&] { return map.frames > 0; });
    talk.store(false);
    talker.join();
    if (!up) {
        provider.Stop();
        provider.RemoveListener(&map);
        state.SkipWithError("no fix from the pty");
        return;
    }
    Spin([] { return false; }, 300); // the talker's last sentences
    int step = 0;
    for (auto _ : state) {
        // Each fix a little further along, turning.
        rmc.latitude += 0.0005 * std::sin(step * 0.1);
        rmc.longitude += 0.0005 * std::cos(step * 0.1);
        rmc.course = std::fmod(84.4 + step * 3, 360.0);
        ++step;
        const std::string line = nmea::RmcSentence(rmc) + "\r\n";
        const int before = map.frames;
        const auto start = std::chrono::steady_clock::now();
        pty.Write(line);
        Spin([&] { return map.frames > before; }, 5000);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    provider.Stop();
    provider.RemoveListener(&map);
}
BENCHMARK(BM_followed_fix_to_redrawn_arrow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // The skin's pictures (the pins) of the size class of the bench's
    // screen, from the pack the build makes.
    for (const QString& pack : {QCoreApplication::applicationDirPath() + QStringLiteral("/KeloMobile.nvres"),
                                QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/KeloMobile.nvres")})
        if (QFileInfo::exists(pack)) {
            Resources::ResourceTarnMobile::RegisterResource(QFileInfo(pack).canonicalFilePath(), QString());
            break;
        }
    Core::SizeClassName = Core::SizeClassFor(QSize(kWidth, kHeight));
    CheckSamePicture();
    benchmark::Initialize(&argc, argv);
    std::vector<System::ComponentHolderPtr> holders{System::NVComponentBase::Register(new bench_follow::RunningService),
                                                    System::NVComponentBase::Register(new bench_follow::SilentConsole)};
    // Frames on the processor's clock; the followed fix by the wall clock.
    kelo_bench::RatioReporter reporter("");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The summary: paired rounds, milliseconds per frame.
    const PairedFigures paired = PairedRounds(300);
    std::printf("\nelements of one frame (500 pins, 20 lines), medians of %zu paired rounds:\n", paired.rounds);
    std::printf("  map view: %.3f ms (frame with the elements less the frame without them)\n", paired.ours[0]);
    std::printf("  QPainter: the same pins and lines, %.3f ms (less the copy of the map picture)\n", paired.painter[0]);
    if (g_samePicture)
        std::printf("  ratio QPainter / map view for the elements %.3f (above 1: the map view faster; goal >= 1.5)\n",
                    paired.ours[0] > 0 ? paired.painter[0] / paired.ours[0] : 0.0);
    else
        std::printf("  no ratio: the two sides did not draw the same elements\n");
    // Each kind alone, figured the same way.
    const char* kindNames[3] = {nullptr, "pins", "lines"};
    for (int k = 1; k < 3; ++k) {
        std::printf("  %s alone: map view %.3f ms, QPainter %.3f ms", kindNames[k], paired.ours[k], paired.painter[k]);
        if (g_samePicture)
            std::printf(", ratio QPainter / map view %.3f (above 1: the map view faster)",
                        paired.ours[k] > 0 ? paired.painter[k] / paired.ours[k] : 0.0);
        std::printf("\n");
    }
    const double fix = reporter.realTime("BM_followed_fix_to_redrawn_arrow/iterations:100/manual_time");
    std::printf("followed fix, serial line to redrawn arrow: %.3f ms (budget 100 ms, goal <= 50 ms; lower is better)\n",
                fix);
    holders.clear();
    benchmark::Shutdown();
    return 0;
}
