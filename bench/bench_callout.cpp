// A tap on a house to its callout shown, on the GUI thread, on the demo
// city's map in the real map screen: the deferred identify's pick at the tap
// point, the widget's point callout with its reidentify through the
// map-object factory, the callout content from the graphics factory's pool,
// and the anchor that brings the house to the middle of the map. One
// iteration taps one of the houses shown on the screen; the camera is put
// back (untimed) before the next. The callout is timed against the 350 ms
// identify delay that comes before it: goal, at most a seventh of it
// (50 ms), with a content pool hit rate above 90 % after the first callout.
//
// The peer does the same work with the toolkit's own graphics view: the
// houses are rectangle items of a QGraphicsScene (its BSP index), a tap
// takes the topmost item within the same 5 mm pick square, reads the same
// house through the same map-object factory, builds a panel of text items
// with the same texts (the toolkit has no panel pool: it is made afresh),
// lays the panel out within the timed tap and centres the view on the
// house. Figures are CPU times per tap; the
// ratio is peer / ours, above 1 ours is faster. The figure against the
// identify delay is delay / ours, above 7 the goal is met.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsLinearLayout>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QLoggingCategory>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "cartography/carto_callout_item.h"
#include "cartography/carto_factory.h"
#include "cartography/carto_graphics_factory.h"
#include "cartography/carto_objects.h"
#include "cartography/carto_view_frame.h"
#include "cartography/carto_view_widget.h"
#include "cartography/map_project_component.h"
#include "cartography/qcarto_view.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "gui/Basic/GraphicsActiveObject.h"
#include "ratio_reporter.h"
#include "shell/GraphicsActiveObjectFactoryDefault.h"
#include "testkit/fake_data_file.h"
#include "testkit/memory_settings.h"
#include "testkit/screen_manager_stub.h"

namespace {

namespace fc = fixtures::city;
using namespace Cartography;
using System::NVComponentBase;

constexpr int kWidth = 480, kHeight = 640;
constexpr int kHouses = 12;
constexpr double kIdentifyDelayMs = 350.0;

struct House {
    boost::shared_ptr<CartoObjectAddress> object;
    System::SpatialRect box;
};

// The map screen on the demo city, shown, with the camera over a row of
// houses.
struct Bench {
    Bench()
    {
        const fc::description d = fc::read_description(fc::demo_description_path());
        data = fc::generate(d, fc::generator_options::small());
        const std::string map = fc::city_map_file(data);
        const std::string city = fc::generate_file(d, data, std::nullopt, fc::map3d_part(map));
        Add(new testkit::MemorySettings);
        Add(new testkit::ScreenManagerStub);
        auto* file = Add(new testkit::FakeDataFile("Demo"));
        Add(new MapProjectComponent);
        factory = Add(new CartoObjectFactory);
        graphics = Add(new Cartography::GraphicsActiveObjectFactory);
        Add(new GraphicsActiveObjectFactoryDefault);
        file->Open(city, std::nullopt, "Demo.nvdat");
        frame = new CartoViewFrame;
        frameHolder = NVComponentBase::Register(frame);
        NVComponentBase::Resolve<ICartoView>();

        window.setScene(&scene);
        window.setFrameStyle(0);
        window.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        window.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        window.resize(kWidth, kHeight);
        scene.setSceneRect(0, 0, kWidth, kHeight);
        widget = static_cast<CartoViewWidget*>(frame->GetWidget());
        scene.addItem(widget);
        widget->setPos(0, 0);
        widget->resize(kWidth, kHeight);
        window.show();
        frame->SetState(System::IScreenFrame::StateShowing, System::SwitchFrameContextPtr());
        frame->SetState(System::IScreenFrame::StateShown, System::SwitchFrameContextPtr());
        widget->setPos(0, 0);
        view = frame->GetMapView();

        // The houses nearest to the first house of the city, the camera over
        // them.
        for (const fc::address_row& a : data.address_elem) {
            if (a.map_oid == 0)
                continue;
            auto house = boost::dynamic_pointer_cast<CartoObjectAddress>(factory->CreateObject("UMLRHOUS", a.map_oid));
            if (house && house->SpatialObject())
                houses.push_back(House{house, house->SpatialObject()->GetRect()});
        }
        const System::SpatialRect first = houses.front().box;
        auto distance = [&first](const House& h) {
            return std::hypot(double(h.box.x1) - first.x1, double(h.box.y1) - first.y1);
        };
        std::stable_sort(houses.begin(), houses.end(),
                         [&](const House& a, const House& z) { return distance(a) < distance(z); });
        if (int(houses.size()) > kHouses)
            houses.resize(kHouses);
        System::SpatialRect all = houses.front().box;
        for (const House& h : houses) {
            all.x1 = std::min(all.x1, h.box.x1);
            all.y1 = std::min(all.y1, h.box.y1);
            all.x2 = std::max(all.x2, h.box.x2);
            all.y2 = std::max(all.y2, h.box.y2);
        }
        const int32_t margin = (all.x2 - all.x1) / 4;
        view->FitRect(vxe::rect<vxe::fixed>(
            CartoViewWidget::ToEngine(all.x1 - margin), CartoViewWidget::ToEngine(all.y1 - margin),
            CartoViewWidget::ToEngine(all.x2 + margin), CartoViewWidget::ToEngine(all.y2 + margin)));
        Settle();
        home = view->GetViewState();
        // The taps: the centres of the houses whose callout a tap there
        // opens (a house hidden behind another one gives the other's).
        std::vector<House> tapped;
        for (const House& h : houses) {
            const QPointF at = widget->MapToScreen(Centre(h.box));
            Reset();
            view->PickAt(int(at.x()), int(at.y()), true);
            auto shown = boost::dynamic_pointer_cast<CartoObjectAddress>(widget->PopupActiveObject());
            if (shown && shown->MapOid() == h.object->MapOid()) {
                taps.push_back(at);
                tapped.push_back(h);
            }
        }
        houses = tapped;
        Reset();
    }
    ~Bench()
    {
        widget->ClosePopupItem(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        frameHolder.reset();
        holders.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template <class T>
    T* Add(T* component)
    {
        holders.push_back(NVComponentBase::Register(component));
        return component;
    }
    static vxe::vector3d<vxe::fixed> Centre(const System::SpatialRect& r)
    {
        return vxe::vector3d<vxe::fixed>(CartoViewWidget::ToEngine((r.x1 + r.x2) / 2.0),
                                         CartoViewWidget::ToEngine((r.y1 + r.y2) / 2.0), vxe::fixed());
    }
    // Draws and loads until the map stands.
    void Settle()
    {
        for (int i = 0; i < 30; ++i) {
            frame->Redraw(65535);
            QTest::qWait(20);
        }
    }
    // Closes the callout (its content goes back to the pool) and puts the
    // camera back.
    void Reset()
    {
        widget->ClosePopupItem(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view->SetViewState(home);
        // The frame at the camera is drawn: a pick tests what was drawn.
        QCoreApplication::processEvents();
        view->SetDirty();
        view->DrawFrame();
    }

    fc::city_data data;
    CartoObjectFactory* factory = nullptr;
    Cartography::GraphicsActiveObjectFactory* graphics = nullptr;
    CartoViewFrame* frame = nullptr;
    CartoViewWidget* widget = nullptr;
    nvCarto::QCartoView* view = nullptr;
    QGraphicsScene scene;
    QGraphicsView window;
    System::ComponentHolderPtr frameHolder;
    std::list<System::ComponentHolderPtr> holders;
    std::vector<House> houses;
    std::vector<QPointF> taps;
    nvCarto::ViewState home;
};

Bench* g_bench = nullptr;
long g_taps = 0, g_opened = 0, g_poolTaps = 0, g_poolHits = 0;

void BM_TapToCallout_Ours(benchmark::State& state)
{
    Bench& b = *g_bench;
    const int type = b.houses.front().object->Type();
    size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.Reset();
        const QPointF at = b.taps[i++ % b.taps.size()];
        const bool pooled = b.graphics->PoolSize(type, PanelFamily::Callout()) > 0;
        state.ResumeTiming();
        // What the identify delay's timer runs: the pick, then the widget's
        // identify slot opens the callout at once.
        b.view->PickAt(int(at.x()), int(at.y()), true);
        state.PauseTiming();
        ++g_taps;
        if (b.widget->IsCalloutOpen() && b.widget->PopupItem()->isVisible() && b.widget->PopupActiveObject()) {
            ++g_opened;
            if (g_opened > 1) {
                ++g_poolTaps;
                g_poolHits += pooled ? 1 : 0;
            }
        }
        state.ResumeTiming();
    }
}

// The pick alone (the first step of a tap), to show where the time goes.
void BM_TapPickAlone_Ours(benchmark::State& state)
{
    Bench& b = *g_bench;
    b.Reset();
    size_t i = 0;
    uint32_t id = 0;
    std::string code;
    for (auto _ : state) {
        const QPointF at = b.taps[i++ % b.taps.size()];
        benchmark::DoNotOptimize(b.view->Identify(int(at.x()), int(at.y()), id, code));
    }
}

// The peer: the same houses as items of a graphics scene, one screen
// pixel per map unit of the map's own scale at the benchmark's camera.
struct Peer {
    explicit Peer(Bench& b) : bench(b)
    {
        // The map screen's scale: map units per pixel at the benchmark's camera.
        const QPointF a = b.taps.front(), z = b.taps.back();
        const System::SpatialRect fa = b.houses.front().box, fz = b.houses.back().box;
        const double dx = ((fz.x1 + fz.x2) - (fa.x1 + fa.x2)) / 2.0, dy = ((fz.y1 + fz.y2) - (fa.y1 + fa.y2)) / 2.0;
        const double pixels = std::hypot(z.x() - a.x(), z.y() - a.y());
        unitsPerPixel = pixels > 0 ? std::hypot(dx, dy) / pixels : 1.0;
        for (const fc::address_row& row : b.data.address_elem) {
            if (row.map_oid == 0)
                continue;
            auto house = boost::dynamic_pointer_cast<CartoObjectAddress>(b.factory->CreateObject("UMLRHOUS", row.map_oid));
            if (!house || !house->SpatialObject())
                continue;
            const System::SpatialRect r = house->SpatialObject()->GetRect();
            auto* item = scene.addRect(QRectF(r.x1, -r.y2, r.x2 - r.x1, r.y2 - r.y1));
            item->setData(0, row.map_oid);
        }
        view.setScene(&scene);
        view.setFrameStyle(0);
        view.resize(kWidth, kHeight);
        view.scale(1.0 / unitsPerPixel, 1.0 / unitsPerPixel);
        view.show();
        QCoreApplication::processEvents();
        for (const House& h : b.houses)
            centres.push_back(QPointF((h.box.x1 + h.box.x2) / 2.0, -(h.box.y1 + h.box.y2) / 2.0));
        home = centres.front();
        view.centerOn(home);
    }
    // A tap at a view point: the house under it, its callout panel, the view
    // centred on it.
    bool Tap(const QPoint& at)
    {
        const QRectF square = view.mapToScene(QRect(at - QPoint(pick, pick), QSize(2 * pick, 2 * pick))).boundingRect();
        const QList<QGraphicsItem*> hits = scene.items(square, Qt::IntersectsItemShape, Qt::DescendingOrder);
        if (hits.isEmpty())
            return false;
        QGraphicsItem* hit = hits.front();
        auto house = boost::dynamic_pointer_cast<CartoObjectAddress>(
            bench.factory->CreateObject("UMLRHOUS", uint32_t(hit->data(0).toInt())));
        if (!house)
            return false;
        panel = new QGraphicsWidget;
        auto* layout = new QGraphicsLinearLayout(Qt::Vertical, panel);
        for (const QString& text : {house->AddressText(), house->Caption(),
                                    QString::number(house->FilialCount())}) {
            auto* line = new QGraphicsWidget;
            auto* label = new QGraphicsSimpleTextItem(text, line);
            line->setPreferredSize(label->boundingRect().size());
            layout->addItem(line);
        }
        scene.addItem(panel);
        // The layout is done now, as ours is, not by a posted request
        // after the timed tap.
        layout->activate();
        view.centerOn(hit);
        panel->setPos(hit->sceneBoundingRect().center());
        return true;
    }
    void Reset()
    {
        delete panel;
        panel = nullptr;
        view.centerOn(home);
    }

    Bench& bench;
    QGraphicsScene scene;
    QGraphicsView view;
    QGraphicsWidget* panel = nullptr;
    std::vector<QPointF> centres;
    QPointF home;
    double unitsPerPixel = 1.0;
    int pick = 10; // half of 5 mm at 96 dpi, rounded up
};

Peer* g_peer = nullptr;
long g_peerOpened = 0;

void BM_TapToCallout_PeerGraphicsView(benchmark::State& state)
{
    Peer& p = *g_peer;
    size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.Reset();
        const QPoint at = p.view.mapFromScene(p.centres[i++ % p.centres.size()]);
        state.ResumeTiming();
        if (p.Tap(at))
            ++g_peerOpened;
    }
}

BENCHMARK(BM_TapToCallout_Ours)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(5);
BENCHMARK(BM_TapPickAlone_Ours)->Unit(benchmark::kMillisecond)->Iterations(1000)->Repetitions(5);
BENCHMARK(BM_TapToCallout_PeerGraphicsView)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The view's line for every camera placement is no figure.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    Bench bench;
    g_bench = &bench;
    Peer peer(bench);
    g_peer = &peer;
    kelo_bench::RatioReporter reporter("");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.figure("BM_TapToCallout_Ours/iterations:200/repeats:5");
    const double theirs = reporter.figure("BM_TapToCallout_PeerGraphicsView/iterations:200/repeats:5");
    const double pick = reporter.figure("BM_TapPickAlone_Ours/iterations:1000/repeats:5");
    std::printf("\nTap to callout shown (median CPU ms per tap): ours %.3f (of which the pick %.3f), graphics view %.3f\n",
                ours, pick, theirs);
    std::printf("Callouts opened: %ld of %ld taps on %zu houses (peer: %ld panels)\n", g_opened, g_taps, bench.taps.size(), g_peerOpened);
    if (ours > 0) {
        std::printf("Identify delay / ours: %.1f (goal >= 7, i.e. ours <= 50 ms)\n", kIdentifyDelayMs / ours);
        std::printf("Peer / ours: %.2f (above 1 ours is faster)\n", theirs / ours);
    }
    if (g_poolTaps > 0)
        std::printf("Content pool hit rate after the first callout: %.1f %% (%ld of %ld; goal > 90 %%)\n",
                    100.0 * g_poolHits / g_poolTaps, g_poolHits, g_poolTaps);
    return 0;
}
