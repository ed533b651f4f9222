// The map screen's batched map-element updates: 200 elements each move their
// marker and signal a change once per pass (a 10 Hz refresh); the map screen
// marks them and, in one pass of the event loop, rebuilds every dirty
// element's layer in the real map view of the demo city (each marker made
// anew at its new place by the map's graphics factory and put into the
// view's dynamic layer). The peer moves the same number of rectangle items
// to the same new places in a QGraphicsScene and lets the scene process its
// changes in one pass. Neither side paints: the map screen is not shown and
// the scene has no view. Both report the GUI time per pass; the ratio is
// the peer's time over ours (above 1: the map screen is faster).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "System/ComponentBase.h"
#include "System/MapInterfaces.h"
#include "System/SpatialObject.h"
#include "cartography/carto_view_frame.h"
#include "cartography/carto_view_widget.h"
#include "cartography/cartography_module.h"
#include "cartography/dynamic_graphics.h"
#include "cartography/map_project_component.h"
#include "cartography/qcarto_view.h"
#include "engine/foundation/files.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "maprender/map_context.h"
#include "maprender/map_file.h"
#include "maprender/vxe_thread.h"
#include "ratio_reporter.h"
#include "testkit/demo_view.h"

namespace {

constexpr int kElements = 200;

// A map element with one marker, which moves on every update.
class Element : public System::NVComponentBase, public Cartography::IMapElement {
    Q_OBJECT
public:
    Element(int n, Cartography::DynamicGraphicsFactory& factory, const System::SpatialRect& area)
        : NVComponentBase("Element"), tag_("dyn:bench:" + std::to_string(n)), n_(n), factory_(factory), area_(area)
    {
        Move(0);
    }
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Cartography::IMapElement>(this);
    }
    void Activate() override {}
    int ElementId() const override { return GetId(); }
    std::string LayerTag() const override { return tag_; }
    bool IsEnabled() const override { return true; }
    System::ISpatialObjectPtr Extent() override { return MarkerPosition(0); }
    int MarkerCount() override { return 1; }
    System::ISpatialObjectPtr MarkerPosition(int) override
    {
        return System::ISpatialObjectPtr(new System::SpatialObject(at_));
    }
    Cartography::IDynamicGraphicsPtr MarkerGraphics(int) override
    {
        ++builds;
        return factory_.CreateMarker("poi", n_, at_, 0);
    }
    int ObjectCount() override { return 1; }
    System::IActiveObjectPtr Object(int) override { return System::IActiveObjectPtr(); }
    int FirstObjectOfMarker(int) override { return 0; }
    int MarkerOfObject(int) override { return 0; }
    int IndexOfObject(const System::IActiveObjectPtr&) override { return -1; }
    void EmitUpdate(int value) override { emit SignalUpdate(value); }
    // The marker's place at a step: the same walk as the peer's items.
    static System::SpatialPoint PlaceAt(const System::SpatialRect& area, int n, long step)
    {
        const int64_t w = std::max<int64_t>(1, int64_t(area.x2) - area.x1), h = std::max<int64_t>(1, int64_t(area.y2) - area.y1);
        return System::SpatialPoint(static_cast<int32_t>(area.x1 + (int64_t(n) * 37 + step * 11) % 9000 * w / 9000),
                                    static_cast<int32_t>(area.y1 + (int64_t(n) * 53 + step * 7) % 9000 * h / 9000));
    }
    void Move(long step) { at_ = PlaceAt(area_, n_, step); }
    long builds = 0;

signals:
    void SignalUpdate(int id);

private:
    std::string tag_;
    int n_;
    Cartography::DynamicGraphicsFactory& factory_;
    System::SpatialRect area_;
    System::SpatialPoint at_;
};

// The demo city's map, made once.
struct DemoMap {
    DemoMap() : context(demo_view::DemoContext())
    {
        // Map units per scene unit, as the map-project component sets them
        // when it opens a project.
        const float scale = demo_view::MapUnitsPerSceneUnit(*context);
        Cartography::MapProjectComponent::MapUnitScale = scale;
        const float units = scale > 0 ? scale : 1.0f;
        const vxe::SNVMMapData& d = context->map()->data();
        // The middle half of the map, in map units.
        const float w = d.boxMax[0] - d.boxMin[0], h = d.boxMax[1] - d.boxMin[1];
        area = System::SpatialRect(static_cast<int32_t>((d.boxMin[0] + w / 4) * units), static_cast<int32_t>((d.boxMin[1] + h / 4) * units),
                                   static_cast<int32_t>((d.boxMax[0] - w / 4) * units), static_cast<int32_t>((d.boxMax[1] - h / 4) * units));
        std::printf("markers move over the middle half of the demo map: (%d, %d) to (%d, %d) map units, %.1f a scene unit\n", area.x1,
                    area.y1, area.x2, area.y2, double(units));
    }
    std::shared_ptr<vxe::CNVMMapContext> context;
    System::SpatialRect area;
};

DemoMap& demoMap()
{
    static DemoMap m;
    return m;
}

class Project : public Cartography::MapProjectComponent {
public:
    std::shared_ptr<vxe::CNVMMapContext> GetMapContext() override { return demoMap().context; }
};

struct Redraws : QObject {
    Q_OBJECT
public slots:
    void OnRedraw(int) { ++count; }

public:
    long count = 0;
};

void BM_MapScreenElementPass(benchmark::State& state)
{
    std::vector<System::ComponentHolderPtr> holders;
    holders.push_back(System::NVComponentBase::Register(new Project));
    auto* frame = new Cartography::CartoViewFrame;
    System::ComponentHolderPtr frameHolder = System::NVComponentBase::Register(frame);
    System::NVComponentBase::Resolve<Cartography::ICartoView>();
    frame->Widget()->resize(480, 320);
    frame->EnsureMapShown();
    // The markers follow the real view's style and camera.
    Cartography::DynamicGraphicsFactory factory([frame]() -> nvCarto::QCartoView* {
        return frame->Widget()->HasView() ? frame->Widget()->Port()->View() : nullptr;
    });
    std::vector<Element*> elements;
    for (int i = 0; i < kElements; ++i) {
        elements.push_back(new Element(i, factory, demoMap().area));
        holders.push_back(System::NVComponentBase::Register(elements.back()));
    }
    Redraws redraws;
    QObject::connect(frame, SIGNAL(SignalRedraw(int)), &redraws, SLOT(OnRedraw(int)));
    QCoreApplication::processEvents();
    const long buildsBefore = elements.front()->builds, redrawsBefore = redraws.count;
    long passes = 0;
    for (auto _ : state) {
        ++passes;
        for (Element* e : elements) {
            e->Move(passes);
            e->EmitUpdate(e->GetId());
        }
        QCoreApplication::processEvents();
    }
    if (!frame->Widget()->HasView())
        state.SkipWithError("the map screen has no map view");
    else if (elements.front()->builds - buildsBefore != passes || redraws.count - redrawsBefore != passes)
        state.SkipWithError("not one rebuild of every element and one repaint per pass");
    state.SetItemsProcessed(state.iterations() * kElements);
    frameHolder.reset();
    holders.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_MapScreenElementPass);

void BM_GraphicsSceneItemPass(benchmark::State& state)
{
    const System::SpatialRect area = demoMap().area;
    QGraphicsScene scene(area.x1, area.y1, area.x2 - area.x1, area.y2 - area.y1);
    std::vector<QGraphicsRectItem*> items;
    for (int i = 0; i < kElements; ++i)
        items.push_back(scene.addRect(0, 0, 20, 20));
    long changed = 0;
    QObject::connect(&scene, &QGraphicsScene::changed, [&changed](const QList<QRectF>&) { ++changed; });
    long step = 0;
    for (auto _ : state) {
        ++step;
        for (int i = 0; i < kElements; ++i) {
            const System::SpatialPoint at = Element::PlaceAt(area, i, step);
            items[size_t(i)]->setPos(at.x, at.y);
        }
        QCoreApplication::processEvents();
    }
    if (changed < step / 2)
        state.SkipWithError("the scene did not process its changes");
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_GraphicsSceneItemPass);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The view's line for every camera placement is no figure.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter reporter("");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.figure("BM_MapScreenElementPass");
    const double peer = reporter.figure("BM_GraphicsSceneItemPass");
    std::printf("\n200 map elements moved and updated per pass (10 Hz), CPU time per pass (medians):\n");
    std::printf("  map screen rebuilding 200 markers in the real map view %9.1f us   QGraphicsScene moving 200 items %9.1f us\n",
                ours / 1e3, peer / 1e3);
    std::printf("  speed ratio (QGraphicsScene / map screen; above 1: the map screen is faster): %.2f\n",
                ours > 0 ? peer / ours : 0.0);
    return 0;
}

#include "bench_mapscreen.moc"
