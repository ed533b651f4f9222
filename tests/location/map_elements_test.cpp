/*
 * Checks how the position arrow and the accuracy circle answer to location fixes, with simple
 * doubles for the coordinate transformation and the map. A fix is pushed into the arrow's slot,
 * Geo turns its degrees into local units, and MarkerGraphics makes an element ask the map's
 * factory for graphics, which Map writes down as text in `drawn`. The tests compare those lines
 * and the elements' visibility and radius. The elements keep their state from one fix to the next
 * within a test, so the order of the steps matters.
 */
#include "location/MapElements.h"

#include "core/CoordinateTransformation.h"

#include <gmock/gmock.h>

namespace map_elements_test {

// Degrees to local units at 1000 per degree.
class Geo : public System::NVComponentBase, public Core::ICoordinateTransformationGeo {
public:
    Geo() : System::NVComponentBase("Geo") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Core::ICoordinateTransformationGeo>(this);
    }
    void Activate() override {}
    bool LocalRectToGeo(const Core::LocalRect&, Core::GeoRect&) override { return false; }
    bool LocalToGeo(const Core::LocalPoint&, Core::GeoPoint&) override { return false; }
    bool GeoRectToLocal(const Core::GeoRect&, Core::LocalRect&) override { return false; }
    bool GeoToLocal(const Core::GeoPoint& in, Core::LocalPoint& out) override
    {
        out.x = int(in.longitude * 1000);
        out.y = int(in.latitude * 1000);
        return true;
    }
    QByteArray GetGeoSystemName() override { return QByteArray(); }
};

// The map shows longitudes 30 to 31 and latitudes 50 to 51; its factory
// notes what it is asked to draw.
class Map : public System::NVComponentBase,
            public Cartography::ICartoView,
            public Cartography::IDynamicGraphicsFactory {
public:
    Map() : System::NVComponentBase("Map") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Cartography::ICartoView>(this);
        RegisterInterface<Cartography::IDynamicGraphicsFactory>(this);
    }
    void Activate() override {}
    void Redraw(int) override {}
    Cartography::MapBounds GetMapBounds(int kind) override
    {
        Cartography::MapBounds b;
        b.minX = 30, b.minY = 50, b.maxX = 31, b.maxY = 51, b.kind = kind;
        return b;
    }
    Cartography::IDynamicGraphicsPtr CreateLine(const std::string&, int, const System::ISpatialObjectPtr&) override
    {
        return {};
    }
    Cartography::IDynamicGraphicsPtr CreateMarker(const std::string&, int, const System::SpatialPoint&, int) override
    {
        return {};
    }
    Cartography::IDynamicGraphicsPtr CreateStyled(const std::string& style, int, const System::ISpatialObjectPtr& area) override
    {
        const System::SpatialRect r = area->GetRect();
        drawn << QStringLiteral("%1 %2 %3 %4 %5").arg(QString::fromStdString(style)).arg(r.x1).arg(r.y1).arg(r.x2).arg(r.y2);
        return Cartography::IDynamicGraphicsPtr(new Cartography::IDynamicGraphics);
    }
    Cartography::IDynamicGraphicsPtr CreateSprite(const std::string& sprite, int, const System::SpatialPoint& p,
                                                  int rotation) override
    {
        drawn << QStringLiteral("%1 %2 %3 %4").arg(QString::fromStdString(sprite)).arg(p.x).arg(p.y).arg(rotation);
        return Cartography::IDynamicGraphicsPtr(new Cartography::IDynamicGraphics);
    }
    QStringList drawn;
};

class MapElementsTest : public ::testing::Test {
protected:
    MapElementsTest()
    {
        // The transformation and the map are registered before the two elements that draw with
        // them. The list resolved at the end is dropped, so that call is made for its effect
        // alone.
        holders.push_back(System::NVComponentBase::Register(geo = new Geo));
        holders.push_back(System::NVComponentBase::Register(map = new Map));
        holders.push_back(System::NVComponentBase::Register(position = new Location::MapElementLocation));
        holders.push_back(System::NVComponentBase::Register(circle = new Location::MapElementAccuracy));
        System::NVComponentBase::ResolveList<Cartography::IMapElement>();
    }
    ~MapElementsTest() override
    {
        // Popping from the back releases the elements before the map and Geo, the reverse of
        // registration; destroying the vector whole would not promise an order.
        while (!holders.empty())
            holders.pop_back();
    }
    void Fix(double lon, double lat, double accuracy, boost::optional<double> course = boost::none)
    {
        nvLocation::Data::Location l;
        l.longitude = lon;
        l.latitude = lat;
        l.accuracy = accuracy;
        l.course = course;
        // The slot is called by name, so a wrong name or argument type shows only at run time.
        // Only the arrow is told, yet the tests see the circle change with it.
        QMetaObject::invokeMethod(position, "OnLocationChanged", Q_ARG(nvLocation::Data::Location, l));
    }

    Geo* geo;
    Map* map;
    Location::MapElementLocation* position;
    Location::MapElementAccuracy* circle;
    std::vector<System::ComponentHolderPtr> holders;
};

} // namespace map_elements_test

using namespace map_elements_test;

TEST_F(MapElementsTest, ArrowTurnsByTheCourseAndTheCircleFollowsTheAccuracy)
{
    EXPECT_EQ(position->LayerTag(), "dyn:gps");
    EXPECT_EQ(circle->LayerTag(), "dyn:accuracy");
    Fix(30.5, 50.5, 2500, 359.9);
    ASSERT_TRUE(position->IsVisible());
    // The radius is in hundredths of a metre: 2500 m is cut to 2000 m, which gives 200000. The
    // area drawn below then runs in x from 30500 - 200000 = -169500 to 30500 + 200000 = 230500.
    EXPECT_EQ(circle->Radius(), 200000); // 2000 m at most
    position->MarkerGraphics(0);
    circle->MarkerGraphics(0);
    EXPECT_THAT(map->drawn, ::testing::ElementsAre("gps_arrow 30500 50500 359",
                                                   "accuracy -169500 -149500 230500 250500"));
    map->drawn.clear();
    Fix(30.5, 50.5, 0.004);
    // 0.004 m is 0.4 hundredths and is cut to 0. A zero radius disables the circle, which then
    // asks the factory for nothing, while the arrow stays.
    EXPECT_EQ(circle->Radius(), 0);
    EXPECT_FALSE(circle->IsEnabled());
    EXPECT_TRUE(position->IsVisible());
    EXPECT_FALSE(circle->MarkerGraphics(0));
    position->MarkerGraphics(0);
    // Without a course the arrow gets the largest 32-bit int as its rotation instead of an angle.
    EXPECT_THAT(map->drawn, ::testing::ElementsAre("gps_arrow 30500 50500 2147483647"));
    Fix(30.5, 50.5, 12.345);
    EXPECT_EQ(circle->Radius(), 1234);
}

TEST_F(MapElementsTest, TheArrowAppearsOnTheMapAndStaysHiddenUntilTheNextFix)
{
    Fix(10, 10, 20); // outside the map, nothing before
    EXPECT_FALSE(position->IsEnabled());
    Fix(30.2, 50.2, 20);
    EXPECT_TRUE(position->IsVisible());
    Fix(10, 10, 20); // follows one that was on the map
    // The same point kept the arrow off at the start of the test; here the fix before it lay on
    // the map.
    EXPECT_TRUE(position->IsVisible());
    position->Hide();
    EXPECT_FALSE(position->IsVisible());
    EXPECT_EQ(circle->Radius(), 0);
    // Show does not bring the old position back; the arrow needs a fix that arrives afterwards.
    position->Show();
    EXPECT_FALSE(position->IsVisible());
    Fix(30.2, 50.2, 20);
    EXPECT_TRUE(position->IsVisible());
    QMetaObject::invokeMethod(position, "OnLocationDataStateChanged", Q_ARG(bool, false));
    EXPECT_FALSE(position->IsVisible());
    EXPECT_FALSE(circle->IsEnabled());
}
