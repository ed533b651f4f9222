// The map elements drawn by the program's own graphics factory: the
// Cartography module started as the program starts it (no stand-in
// factory), the demo city opened, the map screen shown, and the graphics of
// each kind of element found in its dynamic layer of the map view.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QMetaObject>
#include <QTest>

#include <boost/make_shared.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "testkit/shown_screen.h"
#include "System/Module.h"
#include "cartography/carto_map_actions.h"
#include "cartography/carto_objects.h"
#include "cartography/carto_screen_parts.h"
#include "cartography/carto_view.h"
#include "cartography/carto_view_frame.h"
#include "cartography/carto_view_widget.h"
#include "cartography/dynamic_graphics.h"
#include "cartography/map_project_component.h"
#include "cartography/qcarto_view.h"
#include "directory/objects/MapElements.h"
#include "directory/objects/PublicTransport.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "fixtures/style_library_writer.h"
#include "location/MapElements.h"
#include "maprender/batches.h"
#include "maprender/dynamic_layers.h"
#include "core/QueryCache.h"
#include "maprender/map_graphics.h"
#include "maprender/scene_node.h"
#include "mapscene/scene_context.h"
#include "shell/MainWindow.h"
#include "testkit/fake_data_file.h"
#include "testkit/linear_geo.h"
#include "testkit/memory_settings.h"
#include "testkit/screen_manager_stub.h"

namespace element_graphics_test {
namespace {

namespace fc = fixtures::city;
using namespace Cartography;
using System::NVComponentBase;

// The demo city with its map, made once per test program.
const std::string& DemoCityFile()
{
    static const std::string city = [] {
        const fc::description d = fc::read_description(fc::demo_description_path());
        const fc::city_data data = fc::generate(d, fc::generator_options::small());
        return fc::generate_file(d, data, std::nullopt,
                                 fc::map3d_part(fc::city_map_file(data), fixtures::DemoCityStyleLibrary().parts()));
    }();
    return city;
}

// Hands a switch to the screen its parameters, as the program's screen
// manager does, and shows it at once.
class ForwardingScreenManager : public testkit::ScreenManagerStub {
public:
    void SwitchToFrame(System::IScreenFramePtr frame, const System::PropertyList& parameters, int,
                       const QVariant&) override
    {
        if (!frame)
            return;
        frame->SetParameters(parameters);
        frame->SetState(System::IScreenFrame::StateShowing, System::SwitchFrameContextPtr());
        frame->SetState(System::IScreenFrame::StateShown, System::SwitchFrameContextPtr());
    }
};

class RealMapModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (System::Module* m : System::Module::GetModules())
            if (m->GetName() == "Cartography")
                module = m;
        ASSERT_NE(module, nullptr);
        holders.push_back(NVComponentBase::Register(new testkit::MemorySettings));
        holders.push_back(NVComponentBase::Register(new ForwardingScreenManager));
        holders.push_back(NVComponentBase::Register(new testkit::LinearGeo));
        // The screen's length units as the main window registers them (96 dpi).
        holders.push_back(NVComponentBase::Register(new Shell::LmuConverterImpl(96.0 / 25.4)));
        file = new testkit::FakeDataFile("Demo");
        holders.push_back(NVComponentBase::Register(file));
        module->Init();
        file->Open(DemoCityFile(), std::nullopt, "Demo.nvdat");

        frame = dynamic_cast<CartoViewFrame*>(NVComponentBase::Resolve<ICartoView>().get());
        ASSERT_NE(frame, nullptr);
        testkit::ShowScreen(window, scene, *frame, frame->GetWidget(), 480, 360);
        ASSERT_NE(frame->GetMapView(), nullptr);
        Settle();
    }

    void TearDown() override
    {
        elements.clear();
        if (module)
            module->ReleaseComponents();
        holders.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    template <class T>
    boost::shared_ptr<T> AddElement(T* element)
    {
        elements.push_back(NVComponentBase::Register(element));
        return NVComponentBase::Resolve<T>();
    }

    // Lets the map screen apply the elements' pending updates.
    void Settle()
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // The map object the view holds as its active (highlighted) element.
    MapObject Highlighted()
    {
        MapObject object{0, std::string()};
        vxe::rect<vxe::fixed> box;
        if (!frame->Widget() || !frame->Widget()->Port()->ActiveElement(object.layerCode, object.id, box))
            return MapObject{0, std::string()};
        return object;
    }

    // The window as the user sees it.
    QImage Frame()
    {
        // The map is loaded on the engine's worker thread: a while for it.
        for (int i = 0; i < 10; ++i) {
            QTest::qWait(100);
            Settle();
        }
        return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Pixels of the highlight's orange, also where it is blended with the
    // grey of the map: red well above green and blue.
    static int Orange(const QImage& image)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (qRed(line[x]) > qGreen(line[x]) + 30 && qRed(line[x]) > qBlue(line[x]) + 45)
                    ++n;
        }
        return n;
    }

    // Pixels of a route shown on the map: its line and its stops.
    static bool IsRouteSkyBlue(QRgb p) { return qRed(p) < 50 && std::abs(qGreen(p) - 150) < 30 && qBlue(p) > 200; }
    static bool IsBusStopGreen(QRgb p) { return qRed(p) < 50 && qGreen(p) > 170 && std::abs(qBlue(p) - 83) < 30; }
    static bool IsMetroStopViolet(QRgb p)
    {
        return std::abs(qRed(p) - 142) < 30 && qGreen(p) < 70 && std::abs(qBlue(p) - 170) < 30;
    }
    static int Count(const QImage& image, bool (*is)(QRgb))
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                n += is(line[x]) ? 1 : 0;
        }
        return n;
    }

    int Objects(const char* layer) { return frame->GetMapView()->GetSceneContext()->dynamicObjectCount(layer); }

    System::SpatialPoint MapCentre()
    {
        const System::SpatialRect r = NVComponentBase::Resolve<IMapProjectComponent>()->GetMapBounds();
        return System::SpatialPoint(int32_t((int64_t(r.x1) + r.x2) / 2), int32_t((int64_t(r.y1) + r.y2) / 2));
    }

    System::Module* module = nullptr;
    testkit::FakeDataFile* file = nullptr;
    CartoViewFrame* frame = nullptr;
    QGraphicsScene scene;
    QGraphicsView window;
    std::vector<System::ComponentHolderPtr> holders;
    std::vector<System::ComponentHolderPtr> elements;
};

TEST_F(RealMapModule, TheMapProjectIsTheElementsGraphicsFactory)
{
    auto factory = NVComponentBase::Resolve<IDynamicGraphicsFactory>();
    ASSERT_TRUE(factory);
    EXPECT_EQ(dynamic_cast<MapProjectComponent*>(factory.get()),
              dynamic_cast<MapProjectComponent*>(NVComponentBase::Resolve<IMapProjectComponent>().get()));
}

TEST_F(RealMapModule, BranchMarkersAreDrawnInTheBranchLayer)
{
    auto branches = AddElement(new Directory::MapElementOrganization);
    ASSERT_TRUE(branches);
    const System::SpatialPoint c = MapCentre();
    QList<Directory::OrganizationMarker> markers;
    for (int i = 0; i < 3; ++i) {
        Directory::OrganizationMarker m;
        m.ids = {10 + i};
        m.position.reset(new System::SpatialObject(System::SpatialPoint(c.x + i * 500, c.y)));
        markers.append(m);
    }
    branches->SetOrganization(markers.front());
    branches->SetEnabled(true);
    Settle();
    EXPECT_EQ(Objects(vxe::DynamicLayerName::Branches), 1);
    EXPECT_EQ(branches->MarkerCount(), 1);

    // A results list of the city's branches with a place on the map: one
    // sprite list of a point per marker, in the markers' order.
    QList<int> ids;
    auto* card = Core::GetQueryCache()->GetQuery<Core::QuerySlot::FilCardscan>();
    for (int id = 1; id < 400 && ids.size() < 40; ++id)
        if (card->select(std::uint32_t(id)) && card->has_map_point())
            ids.append(id);
    ASSERT_GE(ids.size(), 10);
    branches->SetOrganization(ids);
    branches->SetEnabled(true);
    Settle();
    const int count = branches->MarkerCount();
    ASSERT_GT(count, 5);
    // A list for each run of markers of one picture (one branch or several
    // at a place), the runs in the markers' order.
    int runs = 0;
    for (int m = 0; m < count; ++m)
        if (m == 0 || (branches->Markers()[m].ids.size() == 1) != (branches->Markers()[m - 1].ids.size() == 1))
            ++runs;
    EXPECT_EQ(Objects(vxe::DynamicLayerName::Branches), runs);
    vxe::vxrender::CDynamicLayer* layer = frame->GetMapView()->GetSceneContext()->dynamicLayer(vxe::DynamicLayerName::Branches);
    ASSERT_NE(layer, nullptr);
    int m = 0, lists = 0;
    for (vxe::vxrender::CSceneNode* n = layer->stageNodes[2]->firstChild; n; n = n->nextSibling, ++lists) {
        auto* list = dynamic_cast<vxe::vxrender::CSpriteListBatch*>(n->graphics);
        ASSERT_NE(list, nullptr);
        for (uint32_t k = 0; k < list->pointCount(); ++k, ++m) {
            ASSERT_LT(m, count);
            EXPECT_EQ(list->tagOf(k), uint32_t(m));
            vxe::rect<vxe::fixed> r;
            list->pointWithTag(uint32_t(m))->getRect(r);
            const System::SpatialPoint p = branches->MarkerPosition(m)->GetCenter();
            EXPECT_EQ(r.minX.toFixed16(), CartoViewWidget::ToEngine(p.x).toFixed16());
            EXPECT_EQ(r.minY.toFixed16(), CartoViewWidget::ToEngine(p.y).toFixed16());
        }
    }
    EXPECT_EQ(m, count);
    EXPECT_EQ(lists, runs);
    // Cleared, the layer is empty again.
    branches->ClearMarkers();
    Settle();
    EXPECT_EQ(Objects(vxe::DynamicLayerName::Branches), 0);
}

TEST_F(RealMapModule, AnElementWithoutAPlaceLeavesTheMapWhereItIs)
{
    // A list none of whose branches has a place: its extent is unset.
    auto branches = AddElement(new Directory::MapElementOrganization);
    ASSERT_TRUE(branches);
    branches->SetOrganization(QList<int>());
    ASSERT_EQ(branches->Extent()->GetRect().x1, System::kSpatialUnset);
    const System::SpatialRect before = frame->GetVisibleRect();
    branches->Show();
    Settle();
    const System::SpatialRect after = frame->GetVisibleRect();
    EXPECT_EQ(after.x1, before.x1);
    EXPECT_EQ(after.y1, before.y1);
    EXPECT_EQ(after.x2, before.x2);
    EXPECT_EQ(after.y2, before.y2);
}

TEST_F(RealMapModule, ARouteDrawsItsLineAndItsStops)
{
    AddElement(new Directory::PublicTransportFactory);
    auto route = AddElement(new Directory::MapElementRoute);
    ASSERT_TRUE(route);
    // A bus route reads its line from the layer the map does not draw, a
    // tram route from the map's transport lines; a metro line's stops have
    // their own picture. Each line shows in its own sky blue over the map's
    // route lines, and each stop in its marker's colour. The short metro
    // line is fitted so close in the tilted view that houses stand before
    // most of its stops: a few of their pixels show.
    const struct {
        int id;
        int kind;
        bool (*stop)(QRgb);
        int stopPixels;
    } cases[] = {{1, 1, &IsBusStopGreen, 20}, {3, 3, &IsBusStopGreen, 20}, {5, 5, &IsMetroStopViolet, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto shown = boost::dynamic_pointer_cast<Directory::PublicTransportRoute>(
            NVComponentBase::Resolve<Directory::PublicTransportFactory>()->GetObject(
                Directory::PublicTransportRoute::StaticType(), c.id));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->RouteKind(), c.kind);
        ASSERT_GT(shown->PlatformCount(), 1);
        route->SetRoute(shown, true);
        Settle();
        EXPECT_EQ(Objects(vxe::DynamicLayerName::Route), 1);
        EXPECT_EQ(Objects(vxe::DynamicLayerName::Stops), shown->PlatformCount());
        // The route's line lies on the map, and the map was fitted to it
        // rather than to an empty place.
        ASSERT_TRUE(shown->SpatialObject());
        const System::SpatialRect line = shown->SpatialObject()->GetRect();
        ASSERT_NE(line.x1, System::kSpatialUnset);
        EXPECT_LT(line.x1, line.x2);
        const System::SpatialRect visible = frame->GetVisibleRect();
        EXPECT_LE(visible.x1, line.x1);
        EXPECT_GE(visible.x2, line.x2);
        EXPECT_LE(visible.y1, line.y1);
        EXPECT_GE(visible.y2, line.y2);
        // "Remove marks from the map" is offered for it.
        ASSERT_NE(frame->Parts()->Actions().ClearButton(), nullptr);
        EXPECT_TRUE(frame->Parts()->Actions().ClearButton()->IsEnabled());
        // The line and the stops show in the picture, and go with the route.
        const QImage shown_frame = Frame();
        route->SetEnabled(false);
        const QImage hidden = Frame();
        EXPECT_GT(Count(shown_frame, &IsRouteSkyBlue), 100);
        EXPECT_EQ(Count(hidden, &IsRouteSkyBlue), 0);
        EXPECT_GE(Count(shown_frame, c.stop), c.stopPixels);
        EXPECT_EQ(Count(hidden, c.stop), 0);
    }
}

TEST_F(RealMapModule, ThePositionDrawsItsArrowAndItsAccuracyCircle)
{
    auto position = AddElement(new Location::MapElementLocation);
    auto accuracy = AddElement(new Location::MapElementAccuracy);
    ASSERT_TRUE(position && accuracy);
    const GeoRect g = NVComponentBase::Resolve<IMapProjectComponent>()->GetGeoBounds();
    const System::SpatialRect visible = frame->GetVisibleRect();
    nvLocation::Data::Location fix;
    fix.longitude = (g.x1 + g.x2) / 2;
    fix.latitude = (g.y1 + g.y2) / 2;
    // Metres: a fifth of the visible width (local units are centimetres), a
    // circle well above the smallest one drawn.
    fix.accuracy = double(int64_t(visible.x2) - visible.x1) / 5 / 100;
    fix.course = 45.0;
    ASSERT_TRUE(QMetaObject::invokeMethod(position.get(), "OnLocationChanged", Qt::DirectConnection,
                                          Q_ARG(nvLocation::Data::Location, fix)));
    Settle();
    EXPECT_TRUE(position->IsVisible());
    EXPECT_EQ(Objects(vxe::DynamicLayerName::Gps), 1);
    EXPECT_EQ(Objects(vxe::DynamicLayerName::Accuracy), 1);
}

// Whether a drawn pixel has the colour, give or take the last bits the
// renderer's colour depth drops.
bool NearColour(QRgb pixel, uint32_t argb)
{
    return std::abs(qRed(pixel) - int((argb >> 16) & 0xFF)) <= 4 && std::abs(qGreen(pixel) - int((argb >> 8) & 0xFF)) <= 4 &&
           std::abs(qBlue(pixel) - int(argb & 0xFF)) <= 4;
}

// What the user sees: the arrow's colour drawn at the fix in the map's own
// picture, turned by a course or, without one, as a round mark.
TEST_F(RealMapModule, ThePositionArrowIsDrawnAtTheFix)
{
    auto position = AddElement(new Location::MapElementLocation);
    auto accuracy = AddElement(new Location::MapElementAccuracy);
    ASSERT_TRUE(position && accuracy);
    const GeoRect g = NVComponentBase::Resolve<IMapProjectComponent>()->GetGeoBounds();
    const boost::optional<double> courses[] = {45.0, boost::none};
    for (const boost::optional<double>& course : courses) {
        nvLocation::Data::Location fix;
        fix.longitude = (g.x1 * 3 + g.x2) / 4;
        fix.latitude = (g.y1 + g.y2) / 2;
        fix.accuracy = 10.0;
        fix.course = course;
        ASSERT_TRUE(QMetaObject::invokeMethod(position.get(), "OnLocationChanged", Qt::DirectConnection,
                                              Q_ARG(nvLocation::Data::Location, fix)));
        Settle();
        Core::GeoPoint geo;
        geo.longitude = *fix.longitude;
        geo.latitude = *fix.latitude;
        Core::LocalPoint local;
        ASSERT_TRUE(NVComponentBase::Resolve<Core::ICoordinateTransformationGeo>()->GeoToLocal(geo, local));
        const QPointF at = frame->Widget()->MapToScreen2D(
            vxe::vector2d<vxe::fixed>(CartoViewWidget::ToEngine(local.x), CartoViewWidget::ToEngine(local.y)));
        const QImage shot = window.grab().toImage();
        int arrow = 0, near = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (NearColour(shot.pixel(x, y), kMarkerOuterColour)) {
                    ++arrow;
                    if (std::abs(x - at.x()) <= 30 && std::abs(y - at.y()) <= 30)
                        ++near;
                }
        EXPECT_GE(near, 20) << "course " << (course ? *course : -1.0) << " at " << at.x() << "," << at.y();
        EXPECT_EQ(near, arrow) << "course " << (course ? *course : -1.0);
    }
}

TEST_F(RealMapModule, AStreetShownOnTheMapHighlightsItsFirstSegment)
{
    // The first street of the city that has a segment on the map.
    boost::shared_ptr<CartoObjectStreet> street;
    for (int32_t row = 1; row < 200 && !street; ++row) {
        auto candidate = boost::make_shared<CartoObjectStreet>(row, UnknownId);
        if (candidate->MapOid() > 0)
            street = candidate;
    }
    ASSERT_TRUE(street);
    EXPECT_EQ(Highlighted().id, 0);
    street->ShowOnMap();
    Settle();
    // The map screen was switched to with the street's segment: it is the
    // view's active element, and its highlight takes part in the frame.
    const MapObject shown = Highlighted();
    EXPECT_EQ(shown.layerCode, "UMLRULIC");
    EXPECT_EQ(shown.id, street->MapOid());
    const vxe::vxrender::CMapSelection* highlight = frame->Widget()->View()->GetActiveElement();
    ASSERT_NE(highlight, nullptr);
    ASSERT_NE(highlight->graphics, nullptr);
    ASSERT_NE(highlight->node, nullptr);
    EXPECT_TRUE(highlight->node->takesPart());

    // The highlight shows: the frame with it has pixels of the highlight's
    // orange that the frame without it lacks.
    const QImage shown_frame = Frame();
    frame->Widget()->View()->ResetActiveElement(true);
    Settle();
    const QImage cleared = Frame();
    ASSERT_EQ(shown_frame.size(), cleared.size());
    EXPECT_GT(Orange(shown_frame), Orange(cleared) + 20);
}

} // namespace
} // namespace element_graphics_test
