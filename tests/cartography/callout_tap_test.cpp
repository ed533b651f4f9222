// A tap on a house of the demo city opens the house's callout through the
// whole chain the program runs: the view's identify tool, the deferred
// identify, the pick, the widget's identify slot, the point callout, its
// reidentify and the map-object factory, the callout content from the
// graphics factory. A point named by a house shown on the map again: the
// house standing in the highlight's colour. The map screen, its widget and
// view are the real ones on the demo city's map and data file, shown
// offscreen.
#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsView>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <list>
#include <map>
#include <cstdio>
#include <string>
#include <vector>

#include "testkit/shown_screen.h"
#include "cartography/carto_callout_item.h"
#include "cartography/carto_factory.h"
#include "cartography/carto_graphics_factory.h"
#include "cartography/carto_map_actions.h"
#include "cartography/carto_objects.h"
#include "cartography/carto_screen_parts.h"
#include "cartography/carto_view_frame.h"
#include "cartography/carto_view_widget.h"
#include "cartography/geocoder.h"
#include "cartography/map_project_component.h"
#include "cartography/qcarto_view.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "mapscene/scene_context.h"
#include "shell/GraphicsActiveObjectFactoryDefault.h"
#include "testkit/fake_data_file.h"
#include "testkit/memory_settings.h"
#include "testkit/screen_manager_stub.h"
#include "System/SpatialObject.h"

using namespace Cartography;
using System::NVComponentBase;

namespace callout_tap_test {
namespace {

namespace fc = fixtures::city;

struct TapCity {
    fc::description d = fc::read_description(fc::demo_description_path());
    fc::city_data data = fc::generate(d, fc::generator_options::small());
    std::string map = fc::city_map_file(data);
    std::string file = fc::generate_file(d, data, std::nullopt, fc::map3d_part(map));
};

const TapCity& City()
{
    static const TapCity city;
    return city;
}

// Hands a switch's state to the frame switched to, as the shell's screen
// manager does.
class SwitchingScreenManager : public testkit::ScreenManagerStub {
public:
    void SwitchToFrame(System::IScreenFramePtr frame, const System::PropertyList& state, int, const QVariant&) override
    {
        if (frame)
            frame->SetParameters(state);
    }
};

// The map screen on the demo city in a shown 480 x 640 window.
class CalloutTap : public ::testing::Test {
protected:
    void SetUp() override
    {
        Add(new testkit::MemorySettings);
        Add(new SwitchingScreenManager);
        auto* file = Add(new testkit::FakeDataFile("Demo"));
        Add(new MapProjectComponent);
        factory = Add(new CartoObjectFactory);
        Add(new Cartography::GraphicsActiveObjectFactory);
        Add(new GraphicsActiveObjectFactoryDefault);
        file->Open(City().file, std::nullopt, "Demo.nvdat");
        frame = new CartoViewFrame;
        frameHolder = NVComponentBase::Register(frame);
        ASSERT_TRUE(NVComponentBase::Resolve<ICartoView>());

        widget = static_cast<CartoViewWidget*>(frame->GetWidget());
        testkit::ShowScreen(window, scene, *frame, widget, 480, 640);
        view = frame->GetMapView();
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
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
    // Lets the event loop run (timers, queued repaints, the engine's loads).
    void Run(int ms)
    {
        for (int waited = 0; waited < ms; waited += 20)
            QTest::qWait(20);
    }
    static vxe::vector3d<vxe::fixed> Engine(const System::SpatialPoint& p)
    {
        return vxe::vector3d<vxe::fixed>(CartoViewWidget::ToEngine(p.x), CartoViewWidget::ToEngine(p.y),
                                         vxe::fixed());
    }
    // The texts shown under an item.
    static QStringList Texts(QGraphicsItem* item)
    {
        QStringList out;
        for (QGraphicsItem* child : item->childItems()) {
            if (auto* text = dynamic_cast<GraphicsTextPrimitive*>(child))
                if (text->isVisible() && !text->Text().trimmed().isEmpty())
                    out << text->Text().trimmed();
            out << Texts(child);
        }
        return out;
    }

    CartoObjectFactory* factory = nullptr;
    CartoViewFrame* frame = nullptr;
    CartoViewWidget* widget = nullptr;
    // The first house of the demo city that has a place on the map and that
    // no house stands in front of once the map tilts (a house on the north
    // side of a street running east and west, among the low houses south
    // of the river), and its box.
    boost::shared_ptr<CartoObjectAddress> FirstHouse(System::SpatialRect& box)
    {
        const fc::city_plan plan = fc::plan_of(City().data);
        boost::shared_ptr<CartoObjectAddress> found;
        ForEachAddressHouse(plan, [&](const fc::address_row& a, const fc::plan_house& h) {
            const fc::plan_street& st = plan.streets.at(a.street - 1);
            if (std::abs(h.along.y) > 0.01 || h.district != 3 || st.line.empty() || h.centre.y > st.line.front().y)
                return true;
            auto house = boost::dynamic_pointer_cast<CartoObjectAddress>(factory->CreateObject("UMLRHOUS", a.map_oid));
            if (!house || !house->SpatialObject())
                return true;
            box = house->SpatialObject()->GetRect();
            found = house;
            return false;
        });
        return found;
    }
    // Hands every address row that has a place on the map to `visit` with the
    // plan's house it stands for (a street's houses follow its address rows
    // in order), until `visit` returns false.
    template <class Visit>
    static void ForEachAddressHouse(const fc::city_plan& plan, Visit visit)
    {
        std::vector<std::uint32_t> number(City().data.street.size() + 1, 0);
        for (const fc::address_row& a : City().data.address_elem) {
            const std::uint32_t k = ++number.at(a.street);
            if (a.map_oid != 0 && !visit(a, plan.houses.at(plan.street_houses.at(a.street - 1).at(k - 1))))
                return;
        }
    }

    nvCarto::QCartoView* view = nullptr;
    QGraphicsScene scene;
    QGraphicsView window;
    System::ComponentHolderPtr frameHolder;
    std::list<System::ComponentHolderPtr> holders;
};

TEST_F(CalloutTap, ATapOnAHouseAfterAWheelZoomOpensTheHousesCallout)
{
    // A house of the demo city with its place on the map.
    System::SpatialRect box;
    boost::shared_ptr<CartoObjectAddress> house = FirstHouse(box);
    ASSERT_TRUE(house);
    const System::SpatialPoint centre((box.x1 + box.x2) / 2, (box.y1 + box.y2) / 2);

    // The camera over the house, a few houses' sizes around it, the map
    // loaded there; then one wheel step in at the house, as a user zooms.
    const int32_t margin = 4 * std::max(box.x2 - box.x1, box.y2 - box.y1);
    view->FitRect(vxe::rect<vxe::fixed>(CartoViewWidget::ToEngine(box.x1 - margin),
                                        CartoViewWidget::ToEngine(box.y1 - margin),
                                        CartoViewWidget::ToEngine(box.x2 + margin),
                                        CartoViewWidget::ToEngine(box.y2 + margin)));
    Run(600);
    QPointF at = widget->MapToScreen(Engine(centre));
    QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
    wheel.setPos(at);
    wheel.setScenePos(view->mapToScene(at));
    wheel.setDelta(120);
    wheel.setOrientation(Qt::Vertical);
    scene.sendEvent(view, &wheel);
    vxe::vxrender::MapCamera* camera = view->GetCamera();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(camera->isFlying());

    // The zoom's flight runs on through its painted frames and ends by
    // itself, and the view thaws for loading again.
    for (int i = 0; i < 150 && camera->isFlying(); ++i)
        QTest::qWait(20);
    EXPECT_FALSE(camera->isFlying());
    EXPECT_FALSE(view->IsFrozen());
    Run(600);

    // A tap on the house: after the identify delay the callout opens with
    // the house as its object and the house's texts.
    at = widget->MapToScreen(Engine(centre));
    ASSERT_TRUE(QRectF(0, 0, 480, 640).contains(at)) << at.x() << "," << at.y();
    const QPoint inWindow = window.mapFromScene(view->mapToScene(at));
    QTest::mouseClick(window.viewport(), Qt::LeftButton, Qt::NoModifier, inWindow);
    EXPECT_FALSE(widget->HasPopupItem()); // not before the identify delay
    Run(view->identifyDelay() + 300);

    ASSERT_NE(view->GetActiveElement(), nullptr);
    ASSERT_TRUE(widget->IsCalloutOpen());
    auto* callout = qobject_cast<CartoViewCallout*>(widget->PopupItem());
    ASSERT_NE(callout, nullptr);
    EXPECT_TRUE(callout->isVisible());
    auto shown = boost::dynamic_pointer_cast<CartoObjectAddress>(widget->PopupActiveObject());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->MapOid(), house->MapOid());
    EXPECT_EQ(shown->LayerCode(), "UMLRHOUS");
    const QStringList texts = Texts(callout);
    EXPECT_TRUE(texts.contains(house->AddressText().trimmed())) << texts.join(" | ").toStdString();

    // The house came to the middle of the map, the callout hangs below it.
    // The callout's point is where its identify met the house: on the
    // ground, or on the highlighted house standing there, above the ground.
    const vxe::vector3d<vxe::fixed> point = *view->GetActivePoint();
    const QPointF middle = widget->MapToScreen(vxe::vector3d<vxe::fixed>(point.x, point.y, vxe::fixed()));
    EXPECT_NEAR(middle.x(), 240, 2);
    EXPECT_NEAR(middle.y(), 320, 2);
    EXPECT_LE(widget->MapToScreen(point).y(), 322);
}

// Pixels of the highlight's red (half covering whatever lies under it) in a
// rectangle of a picture; the map's own style here is grey.
int HighlightPixels(const QImage& shot, const QRect& area)
{
    int n = 0;
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() >= 180 && c.red() - c.green() >= 100 && c.red() - c.blue() >= 100)
                ++n;
        }
    return n;
}

// A point saved at a house while the map stood tilted (a bookmark of a
// point keeps one), shown on the map again from elsewhere: the map comes
// back to the point at the saved scale and the house that names the point
// stands in the highlight's colour, without a callout; "Remove marks from
// the map" takes the colour away.
TEST_F(CalloutTap, APointNamedByAHouseShowsTheHouseStandingInTheHighlightColour)
{
    Add(new Geocoder);
    System::SpatialRect box;
    boost::shared_ptr<CartoObjectAddress> house = FirstHouse(box);
    ASSERT_TRUE(house);
    Position at;
    at.x = (box.x1 + box.x2) / 2;
    at.y = (box.y1 + box.y2) / 2;
    at.kind = 1;
    at.scale = 1561; // near the ground, the houses standing
    at.rotation = 0;
    ActiveGeocodedPoint point(at, 2);
    auto named = boost::dynamic_pointer_cast<CartoObjectAddress>(point.GetGeocodedPoint().object);
    ASSERT_TRUE(named);
    ASSERT_EQ(named->MapOid(), house->MapOid());

    Run(600); // the whole city first
    point.ShowOnMap();
    Run(1500);
    const vxe::vxrender::MapCamera* camera = view->GetCamera();
    ASSERT_NE(camera, nullptr);
    ASSERT_LE(camera->scale.toFloat(), 8000.0f) << "the houses do not stand";
    EXPECT_FALSE(widget->HasPopupItem());
    const System::SpatialPoint centre(int32_t(at.x), int32_t(at.y));
    const QPointF middle = widget->MapToScreen(Engine(centre));
    EXPECT_NEAR(middle.x(), 240, 3);
    QRectF around;
    for (const System::SpatialPoint& corner : {System::SpatialPoint(box.x1, box.y1), System::SpatialPoint(box.x2, box.y1),
                                               System::SpatialPoint(box.x1, box.y2), System::SpatialPoint(box.x2, box.y2)})
        around |= QRectF(widget->MapToScreen(Engine(corner)), QSizeF(1, 1));
    // The standing house rises above its ground outline.
    const QRect house3d = around.toAlignedRect().adjusted(-4, -around.height() * 2 - 40, 4, 4);
    const QImage shown = window.grab().toImage();
    EXPECT_GE(HighlightPixels(shown, house3d), 100) << "house at " << around.x() << "," << around.y();

    frame->Parts()->Actions().OnClearMap();
    Run(800);
    EXPECT_EQ(HighlightPixels(window.grab().toImage(), QRect(0, 0, 480, 640)), 0);
}

// A tap on the map picks the address house drawn under it, in the middle
// of the window and away from it, with the map tilted near the ground and
// flat, close and farther out. Each tap goes at the middle of a house's
// roof as the view shows it, for every address house that shows at least
// 16 pixels wide, well inside the window, and whose roof's middle no other
// address house's picture covers (in a tilted view a house in front may
// hide the one behind; the houses without an address are not picked).
TEST_F(CalloutTap, ATapPicksTheHouseUnderIt)
{
    System::SpatialRect box;
    ASSERT_TRUE(FirstHouse(box));
    const fc::city_plan plan = fc::plan_of(City().data);
    std::map<std::uint32_t, std::uint32_t> floors;
    for (const fc::bld_info_row& r : City().data.bld_info)
        floors[r.map_oid] = r.elev_min + r.elev_add;
    struct House {
        std::uint32_t oid;
        std::vector<vxe::vector3d<vxe::fixed>> corners; // ground, then roof
        vxe::vector3d<vxe::fixed> roof;                 // the roof's middle
    };
    std::vector<House> houses;
    ForEachAddressHouse(plan, [&](const fc::address_row& a, const fc::plan_house& h) {
        auto f = floors.find(a.map_oid);
        // Three metres a floor, in map units.
        const double height = std::max(1u, f == floors.end() ? h.floors : f->second) * 3.0 * 100;
        House house{a.map_oid, {}, {}};
        for (double z : {0.0, height})
            for (const fc::plan_point& p : h.outline())
                house.corners.emplace_back(CartoViewWidget::ToEngine(fc::map_coordinate(p.x + plan.origin_x)),
                                           CartoViewWidget::ToEngine(fc::map_coordinate(p.y + plan.origin_y)),
                                           CartoViewWidget::ToEngine(z));
        house.roof = vxe::vector3d<vxe::fixed>(CartoViewWidget::ToEngine(a.map_x), CartoViewWidget::ToEngine(a.map_y),
                                               CartoViewWidget::ToEngine(height));
        houses.push_back(house);
        return true;
    });

    struct Mode {
        const char* name;
        bool flat;
        int sizes; // the map's width around the first house, in house sizes
    } const modes[] = {{"tilted, close", false, 12}, {"tilted, farther", false, 30}, {"flat, close", true, 12},
                       {"flat, farther", true, 30}};
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        view->SetCameraLimitOff(mode.flat);
        const int32_t margin = mode.sizes / 2 * std::max(box.x2 - box.x1, box.y2 - box.y1);
        view->FitRect(vxe::rect<vxe::fixed>(CartoViewWidget::ToEngine(box.x1 - margin),
                                            CartoViewWidget::ToEngine(box.y1 - margin),
                                            CartoViewWidget::ToEngine(box.x2 + margin),
                                            CartoViewWidget::ToEngine(box.y2 + margin)));
        Run(800);
        std::vector<QRectF> pictures;
        for (const House& h : houses) {
            QRectF r;
            for (const auto& c : h.corners) {
                const QPointF p = widget->MapToScreen(c);
                r = r.isNull() ? QRectF(p, QSizeF(0.001, 0.001)) : r.united(QRectF(p, QSizeF(0.001, 0.001)));
            }
            pictures.push_back(r);
        }
        int middle = 0, away = 0;
        for (std::size_t i = 0; i < houses.size(); ++i) {
            const QPointF at = widget->MapToScreen(houses[i].roof);
            if (pictures[i].width() < 16 || !QRectF(40, 40, 400, 560).contains(at))
                continue;
            bool covered = false;
            for (std::size_t j = 0; j < houses.size() && !covered; ++j)
                covered = j != i && pictures[j].contains(at);
            if (covered)
                continue;
            (std::hypot(at.x() - 240, at.y() - 320) < 60 ? middle : away)++;
            uint32_t id = 0;
            std::string code;
            const bool found = view->Identify(int32_t(std::lround(at.x())), int32_t(std::lround(at.y())), id, code);
            EXPECT_TRUE(found && code == "UMLRHOUS" && id == houses[i].oid)
                << "house " << houses[i].oid << " at " << at.x() << "," << at.y() << ": "
                << (found ? code + " " + std::to_string(id) : std::string("nothing"));
        }
        EXPECT_GE(middle, 1);
        EXPECT_GE(away, 3);
        std::printf("%s: %d taps in the middle, %d away from it\n", mode.name, middle, away);
    }
}

// A map element with one marker, as the branch card shows one branch: the
// marker's square is the branch's point widened by 5000 units each way.
class OneMarker : public NVComponentBase, public IMapElement {
    Q_OBJECT
public:
    OneMarker(const System::SpatialPoint& at, System::IActiveObjectPtr object)
        : NVComponentBase("OneMarker"), at_(at), object_(std::move(object))
    {
    }
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<IMapElement>(this);
    }
    void Activate() override {}
    int ElementId() const override { return GetId(); }
    std::string LayerTag() const override { return "dyn:one"; }
    bool IsEnabled() const override { return true; }
    System::ISpatialObjectPtr Extent() override { return MarkerPosition(0); }
    int MarkerCount() override { return 1; }
    System::ISpatialObjectPtr MarkerPosition(int) override
    {
        return System::ISpatialObjectPtr(new System::SpatialObject(
            System::SpatialRect(at_.x - 5000, at_.y - 5000, at_.x + 5000, at_.y + 5000)));
    }
    IDynamicGraphicsPtr MarkerGraphics(int) override { return IDynamicGraphicsPtr(); }
    int ObjectCount() override { return 1; }
    System::IActiveObjectPtr Object(int index) override { return index == 0 ? object_ : System::IActiveObjectPtr(); }
    int FirstObjectOfMarker(int marker) override { return marker == 0 ? 0 : -1; }
    int MarkerOfObject(int index) override { return index == 0 ? 0 : -1; }
    int IndexOfObject(const System::IActiveObjectPtr& object) override { return object == object_ ? 0 : -1; }
    void EmitUpdate(int value) override { emit SignalUpdate(value); }

signals:
    void SignalUpdate(int id);

private:
    System::SpatialPoint at_;
    System::IActiveObjectPtr object_;
};

TEST_F(CalloutTap, ShowingOneMarkerFromACardKeepsTheMapAtTheMarkerWithItsCalloutInTheMiddle)
{
    // A house of the demo city stands in for the branch.
    System::SpatialRect box;
    boost::shared_ptr<CartoObjectAddress> house = FirstHouse(box);
    ASSERT_TRUE(house);
    const System::SpatialPoint centre((box.x1 + box.x2) / 2, (box.y1 + box.y2) / 2);
    auto* element = Add(new OneMarker(centre, house));
    Run(300);

    // What the card does: fit the element's bounds, then open the callout of
    // its one object.
    frame->ShowMapElementBounds(element->GetId());
    frame->ShowMapElement(element->GetId(), 0);
    Run(600);

    vxe::vxrender::MapCamera* camera = view->GetCamera();
    ASSERT_NE(camera, nullptr);
    const vxe::vector3d<vxe::fixed> p = camera->position;
    ASSERT_TRUE(std::isfinite(p.x.toFloat()) && std::isfinite(p.y.toFloat()) && std::isfinite(p.z.toFloat()));
    // The camera stays over the marker at the least height, not thrown to a
    // corner of the map.
    const vxe::vector3d<vxe::fixed> at = Engine(centre);
    EXPECT_NEAR(p.x.toFloat(), at.x.toFloat(), 0.01);
    EXPECT_NEAR(p.y.toFloat(), at.y.toFloat(), 0.01);
    EXPECT_FLOAT_EQ(p.z.toFloat(), camera->bounds.minEdge.z.toFloat());
    vxe::vector3d<vxe::fixed> inside = p;
    EXPECT_FALSE(camera->bounds.clampPoint(inside));

    // The callout is open on the marker's object, which sits in the middle.
    ASSERT_TRUE(widget->IsCalloutOpen());
    const QPointF shown = widget->MapToScreen(at);
    EXPECT_NEAR(shown.x(), 240, 2);
    EXPECT_NEAR(shown.y(), 320, 2);
}

} // namespace
} // namespace callout_tap_test

#include "callout_tap_test.moc"
