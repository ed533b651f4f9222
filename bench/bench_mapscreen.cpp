// The map screen's batched map-element updates: 200 elements each signal a
// change once per pass (a 10 Hz refresh); the map screen marks them and
// rebuilds every dirty element's layer in one pass of the event loop. The
// peer moves the same number of items in a QGraphicsScene and lets the scene
// process its changes in one pass. Both report the GUI time per pass.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "System/ComponentBase.h"
#include "System/MapInterfaces.h"
#include "System/SpatialObject.h"
#include "cartography/carto_view_frame.h"
#include "cartography/carto_view_widget.h"
#include "cartography/cartography_module.h"
#include "cartography/map_project_component.h"
#include "ratio_reporter.h"

namespace {

constexpr int kElements = 200;

class Graphic : public Cartography::IDynamicGraphics {};

// A map element with one marker.
class Element : public System::NVComponentBase, public Cartography::IMapElement {
    Q_OBJECT
public:
    explicit Element(int n) : NVComponentBase("Element"), tag_("dyn:bench:" + std::to_string(n)), graphic_(new Graphic)
    {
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
    System::ISpatialObjectPtr Extent() override { return System::ISpatialObjectPtr(); }
    int MarkerCount() override { return 1; }
    System::ISpatialObjectPtr MarkerPosition(int) override { return System::ISpatialObjectPtr(); }
    Cartography::IDynamicGraphicsPtr MarkerGraphics(int) override
    {
        ++builds;
        return graphic_;
    }
    int ObjectCount() override { return 1; }
    System::IActiveObjectPtr Object(int) override { return System::IActiveObjectPtr(); }
    int FirstObjectOfMarker(int) override { return 0; }
    int MarkerOfObject(int) override { return 0; }
    int IndexOfObject(const System::IActiveObjectPtr&) override { return -1; }
    void EmitUpdate(int value) override { emit SignalUpdate(value); }
    long builds = 0;

signals:
    void SignalUpdate(int id);

private:
    std::string tag_;
    Cartography::IDynamicGraphicsPtr graphic_;
};

// The view's dynamic layers, kept by name.
class LayerPort : public Cartography::IMapViewPort {
public:
    nvCarto::QCartoView* View() const override { return nullptr; }
    void SetGeometry(const QRectF&) override {}
    void Shutdown() override {}
    nvCarto::ViewState GetViewState() override { return nvCarto::ViewState(); }
    void SetViewState(const nvCarto::ViewState&) override {}
    void FitRect(const vxe::rect<vxe::fixed>&) override {}
    vxe::rect<vxe::fixed> GetVisibleRect() override { return vxe::rect<vxe::fixed>(); }
    vxe::vector3d<vxe::fixed> ScreenToMap(int, int) override { return vxe::vector3d<vxe::fixed>(); }
    void MapToScreen(const vxe::vector3d<vxe::fixed>&, int& x, int& y) override { x = y = 0; }
    void PlaceMapPoint(const vxe::vector3d<vxe::fixed>&, int, int) override {}
    bool ActiveElement(std::string&, int&, vxe::rect<vxe::fixed>&) override { return false; }
    void ShowDynamicObject(const std::string&, int, bool) override {}
    void SelectObject(const std::string&, int, bool) override {}
    void ClearLayer(const std::string& tag) override { layers[tag].clear(); }
    void AddToLayer(const std::string& tag, const Cartography::IDynamicGraphicsPtr& g) override
    {
        layers[tag].push_back(g);
    }
    void SetLayerVisible(const std::string& tag, bool v) override { visible[tag] = v; }
    void UpdateCamera() override {}
    void Update(int) override {}
    void ZoomIn() override {}
    void ZoomOut() override {}
    void ShowAllMap() override {}
    bool Camera(vxe::fixed&, vxe::fixed&, vxe::fixed&, vxe::fixed&) override { return false; }
    void SetEventReceiver(vxe::IEventReceiver*) override {}
    std::unordered_map<std::string, std::vector<Cartography::IDynamicGraphicsPtr>> layers;
    std::unordered_map<std::string, bool> visible;
};

class Project : public Cartography::MapProjectComponent {
public:
    std::shared_ptr<vxe::CNVMMapContext> GetMapContext() override
    {
        static int anchor = 0;
        return std::shared_ptr<vxe::CNVMMapContext>(std::shared_ptr<void>(),
                                                     reinterpret_cast<vxe::CNVMMapContext*>(&anchor));
    }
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
    Cartography::CartoViewWidget::SetViewMaker([](Cartography::CartoViewWidget*,
                                                  const std::shared_ptr<vxe::CNVMMapContext>&, float) {
        return std::unique_ptr<Cartography::IMapViewPort>(new LayerPort);
    });
    std::vector<Element*> elements;
    for (int i = 0; i < kElements; ++i) {
        elements.push_back(new Element(i));
        holders.push_back(System::NVComponentBase::Register(elements.back()));
    }
    auto* frame = new Cartography::CartoViewFrame;
    System::ComponentHolderPtr frameHolder = System::NVComponentBase::Register(frame);
    System::NVComponentBase::Resolve<Cartography::ICartoView>();
    frame->Widget()->resize(480, 320);
    frame->EnsureMapShown();
    Redraws redraws;
    QObject::connect(frame, SIGNAL(SignalRedraw(int)), &redraws, SLOT(OnRedraw(int)));
    QCoreApplication::processEvents();
    long passes = 0;
    for (auto _ : state) {
        for (Element* e : elements)
            e->EmitUpdate(e->GetId());
        QCoreApplication::processEvents();
        ++passes;
    }
    if (elements.front()->builds != passes || redraws.count != passes)
        state.SkipWithError("not one rebuild of every element and one repaint per pass");
    state.SetItemsProcessed(state.iterations() * kElements);
    frameHolder.reset();
    holders.clear();
    Cartography::CartoViewWidget::SetViewMaker(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_MapScreenElementPass);

void BM_GraphicsSceneItemPass(benchmark::State& state)
{
    QGraphicsScene scene(0, 0, 10000, 10000);
    std::vector<QGraphicsRectItem*> items;
    for (int i = 0; i < kElements; ++i)
        items.push_back(scene.addRect(0, 0, 20, 20));
    long changed = 0;
    QObject::connect(&scene, &QGraphicsScene::changed, [&changed](const QList<QRectF>&) { ++changed; });
    long step = 0;
    for (auto _ : state) {
        ++step;
        for (int i = 0; i < kElements; ++i)
            items[size_t(i)]->setPos((i * 37 + step * 11) % 9000, (i * 53 + step * 7) % 9000);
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
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter reporter("");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.figure("BM_MapScreenElementPass");
    const double peer = reporter.figure("BM_GraphicsSceneItemPass");
    std::printf("\n200 map elements updated per pass (10 Hz), CPU time per pass:\n");
    std::printf("  map screen %9.1f us   QGraphicsScene moving 200 items %9.1f us\n", ours / 1e3, peer / 1e3);
    std::printf("  speed ratio (QGraphicsScene / map screen; above 1: the map screen is faster): %.2f\n",
                ours > 0 ? peer / ours : 0.0);
    return 0;
}

#include "bench_mapscreen.moc"
