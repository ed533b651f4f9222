// The map screen's reaction to a position fix: one followed fix (read the
// camera, turn it by the course, scale it by the speed and place the
// position ahead of the centre) on the real map view over the demo city,
// next to a toolkit graphics view that turns, scales and centres itself on
// the same points over as many items as the demo map has objects. Ratios
// read above 1 when ours is faster. Goal: one followed fix under 1 ms.
#include "follow_host.h"
#include "ratio_reporter.h"

#include "System/ComponentBase.h"
#include "cartography/carto_view.h"
#include "cartography/render_device.h"
#include "engine/foundation/files.h"
#include "engine/softrender/soft_render.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "fixtures/style_library_writer.h"
#include "maprender/map_context.h"
#include "maprender/vxe_thread.h"
#include "stylelib/style_io.h"

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace Cartography;

const int kWidth = 480, kHeight = 800;

struct DemoMap {
    DemoMap()
    {
        namespace fc = fixtures::city;
        static QTemporaryDir dir;
        fixtures::DemoCityStyleLibrary().write(dir.path().toStdString());
        bytes = fc::city_map_file(
            fc::generate(fc::read_description(fc::demo_description_path()), fc::generator_options::small()));
        vxe::vxl::CMemoryFile* file =
            vxe::vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), vxe::stringw(u"demo.vx"), false);
        context = std::make_shared<vxe::CNVMMapContext>(file, new vxe::CVxeThread,
                                                        vxe::makeDiskFolder(dir.path().toStdU16String()));
        file->drop();
    }
    std::string bytes;
    std::shared_ptr<vxe::CNVMMapContext> context;
};

struct Quiet : nvCarto::IViewNotification {
    void ViewPointChanged(int32_t, int32_t) override {}
    void IdentifyChanged(int32_t, int32_t) override {}
    void SelectionChanged() override {}
};

// The engine side of a view with its own render device, drawing nothing
// unless asked.
class BenchView : public nvCarto::CartoView, public nvCarto::IRenderDeviceOwner {
public:
    explicit BenchView(std::shared_ptr<vxe::CNVMMapContext> context) : CartoView(&quiet, std::move(context)) {}
    ~BenchView() override
    {
        if (device)
            device->drop();
    }
    void Update(int32_t, int32_t) override {}
    void RequestRepaint(const nvCarto::RepaintRect&, int32_t) override {}
    void StartTimer(int32_t, int32_t) override {}
    void StopTimer(int32_t) override {}
    vxe::vxr::IRenderDevice* GetRenderDevice() override
    {
        if (!device) {
            vxe::vxr::SDeviceParameters p;
            p.DriverType = vxe::vxrender::kSoftRenderDriverType;
            p.WindowWidth = kWidth;
            p.WindowHeight = kHeight;
            device = new nvCarto::QRenderDevice(this, p);
        }
        return device;
    }
    void OnFlightStartedHook() override {}
    void OnFlightFinishedHook() override {}
    nvCarto::RepaintRect GetRepaintRect() override { return nvCarto::RepaintRect{0, 0, kWidth, kHeight}; }
    float deviceDpiX() const override { return 96.0f; }
    float deviceDpiY() const override { return 96.0f; }
    bool isActivePanel() const override { return true; }
    bool hasViewFocus() const override { return true; }
    QSize deviceImageSize() const override { return QSize(kWidth, kHeight); }
    int doubleClickTime() const override { return 400; }

    Quiet quiet;
    nvCarto::QRenderDevice* device = nullptr;
};

// A drive through the map: positions along a circle, the course along it
// and a speed that changes the scale bucket now and then.
std::vector<nvLocation::Data::Location> Drive()
{
    std::vector<nvLocation::Data::Location> fixes;
    for (int i = 0; i < 360; ++i) {
        nvLocation::Data::Location l;
        const double a = i * 3.14159265358979 / 180.0;
        l.longitude = 37.5 + 0.2 * std::cos(a);
        l.latitude = 55.5 + 0.2 * std::sin(a);
        l.accuracy = 10.0;
        l.course = std::fmod(90.0 + i, 360.0);
        l.speed = 20.0 + (i % 60);
        fixes.push_back(l);
    }
    return fixes;
}

void BM_follow_engine_view(benchmark::State& state)
{
    static DemoMap map;
    BenchView view(map.context);
    view.Resize(kWidth, kHeight);
    view.DrawFrame();
    bench_follow::ViewFollowHost host(view, kWidth, kHeight, 37.5, 55.5);
    PositionFollower follower(&host);
    const std::vector<nvLocation::Data::Location> fixes = Drive();
    size_t i = 0;
    for (auto _ : state) {
        follower.OnSignalLocationChanged(fixes[i]);
        i = (i + 1) % fixes.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_follow_graphics_view(benchmark::State& state)
{
    QGraphicsScene scene;
    // As many items as a small demo map has objects, spread over the map.
    for (int i = 0; i < 5000; ++i)
        scene.addRect(QRectF((i * 37) % 10000, (i * 53) % 10000, 20, 20));
    QGraphicsView view(&scene);
    view.resize(kWidth, kHeight);
    const std::vector<nvLocation::Data::Location> fixes = Drive();
    size_t i = 0;
    for (auto _ : state) {
        const nvLocation::Data::Location& l = fixes[i];
        const double x = (*l.longitude - 37.0) * 10000, y = (*l.latitude - 55.0) * 10000;
        view.resetTransform();
        view.rotate(-*l.course);
        const double s = 1000.0 / std::max(1000.0, std::min(10000.0, 50.0 * *l.speed));
        view.scale(s, s);
        view.centerOn(x, y + 0.175 * kHeight / s);
        i = (i + 1) % fixes.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_follow_engine_view)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_follow_graphics_view)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::vector<System::ComponentHolderPtr> holders{System::NVComponentBase::Register(new bench_follow::RunningService),
                                                    System::NVComponentBase::Register(new bench_follow::SilentConsole)};
    kelo_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.figure("BM_follow_engine_view");
    const double peer = reporter.figure("BM_follow_graphics_view");
    std::printf("\nfollowed fixes per second, map view / graphics view (above 1: the map view faster):\n");
    std::printf("  %12.0f/s  graphics view %12.0f/s  ratio %.3f (median of %zu)\n", ours, peer,
                reporter.ratio("BM_follow_engine_view", "BM_follow_graphics_view"),
                reporter.repetitions("BM_follow_engine_view"));
    std::printf("one followed fix: %.3f ms, goal < 1 ms\n", ours > 0 ? 1000.0 / ours : 0.0);
    holders.clear();
    benchmark::Shutdown();
    return 0;
}
