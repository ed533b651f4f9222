// The panels of map objects through the real toolkit on the demo city: the
// graphics factory's pairs, the building row and callout, the street row,
// the stopping platform's callout and screen, and the map point's icon.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QTranslator>

#include <list>
#include <map>
#include <memory>
#include <set>

#include "System/ActiveObjectFactory.h"
#include "cartography/carto_factory.h"
#include "cartography/carto_graphics_factory.h"
#include "cartography/carto_objects.h"
#include "cartography/carto_panels.h"
#include "cartography/geocoder.h"
#include "cartography/map_project_component.h"
#include "cartography/platform_screen.h"
#include "directory/objects/PublicTransport.h"
#include "directory/screens/DirectoryGraphicsFactory.h"
#include "directory/screens/TransportScreens.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "gui/Buttons/ActiveObjectButton.h"
#include "gui/ListWidget/ListPanels.h"
#include "shell/GraphicsActiveObjectFactoryDefault.h"
#include "testkit/fake_data_file.h"

using namespace Cartography;
using System::NVComponentBase;

namespace carto_panels_test {

namespace fc = fixtures::city;

// The demo city with its map, one more street without houses and a bay
// served by no route.
struct PanelCityData {
    // Declared ahead of data on purpose: Make writes this field while data is being initialised.
    // Members are initialised in declaration order, so placed after data it would be set back to 0
    // by its own initialiser.
    uint32_t bareStreet = 0;
    fc::description d = fc::read_description(fc::demo_description_path());
    // The four initialisers form a chain: the description feeds the generator, the rows feed the
    // map, and rows and map together go into the file. Reordering the fields would read members
    // that are not yet built.
    fc::city_data data = Make(d);
    std::string map = fc::city_map_file(data);
    std::string file = fc::generate_file(d, data, std::nullopt, fc::map3d_part(map));

    // Adds the extra street after the generated ones, so the ids of the others stay as they were.
    fc::city_data Make(const fc::description& desc)
    {
        fc::city_data c = fc::generate(desc, fc::generator_options::small());
        fc::street_row s;
        s.city = 1;
        s.name = u"Пустая";
        c.street.push_back(s);
        // Street ids are row numbers counted from 1, so the size after the push is the id of the
        // new row: with 10 generated streets the added one is at index 10 and has id 11.
        bareStreet = uint32_t(c.street.size());
        return c;
    }
};

// Builds the city on the first call and keeps it for the whole process, so the tests share one
// copy. It is handed out as const because a change would leak from one test into the next.
const PanelCityData& PanelCity()
{
    static PanelCityData c;
    return c;
}

// Records what the search screen was asked to show.
class SearchScreen : public System::NVComponentBase, public Search::ISearchManager {
public:
    SearchScreen() : System::NVComponentBase("SearchManager") {}
    // Registering the interface as well as the component lets code that looks up
    // Search::ISearchManager reach this recorder, which is how the street row's request ends up in
    // the fields below.
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Search::ISearchManager>(this);
    }
    void Activate() override {}
    Search::ISearchWidgetList* CreateSearchWidgetList() override { return nullptr; }
    Search::ISearchDialog* CreateSearchDialog() override { return nullptr; }
    void AddToHistory(const QString&) override {}
    QStringList GetHistory() const override { return QStringList(); }
    void OpenSearch() override {}
    // Keeps just the latest request, while shown counts them all. The class check is a non-fatal
    // EXPECT, so an id of a wrong type is reported and still recorded.
    void ShowSearch(const QString& text, const QList<System::ASyncId>& forced) override
    {
        ++shown;
        lastText = text;
        lastIds.clear();
        for (const System::ASyncId& id : forced) {
            EXPECT_EQ(id.classId, Core::InfoTypeId<TarnData::tbl_address_elem>());
            lastIds.push_back(uint32_t(id.objectId));
        }
    }
    void LoadHistory() override {}

    // The three fields are read directly by the tests. Since shown is never reset, a test compares
    // it with a running total: 1, then 2, then 3.
    int shown = 0;
    QString lastText;
    std::vector<uint32_t> lastIds;
};

// Answers a translation with its source and its disambiguation.
class Disambiguations : public QTranslator {
public:
    // Makes the chosen plural form visible in the text: source "route" with disambiguation "1"
    // becomes "route[1]". A null QString tells Qt that this translator has no answer, so other
    // contexts and strings without a disambiguation fall through to the next translator or to the
    // source text.
    QString translate(const char* context, const char* source, const char* disambiguation, int) const override
    {
        const QByteArray c(context);
        if (c != "Cartography::CalloutGraphicsAddressElem" && c != "Cartography::PublicTransportPlatformWidget")
            return QString();
        if (!disambiguation)
            return QString();
        return QStringLiteral("%1[%2]").arg(QString::fromUtf8(source), QString::fromUtf8(disambiguation));
    }
    // A QTranslator with no file loaded reports itself as empty, and Qt treats an empty one
    // differently on installation. This one answers from code, so it has to say that it has
    // content.
    bool isEmpty() const override { return false; }
};

// Gives each test its own set of registered components around the shared city file. SetUp
// registers and opens, the helpers create objects and panels through the registered factories, and
// TearDown lets go of everything again.
class PanelsTest : public ::testing::Test {
protected:
    // The city is opened last, when the factories, the geocoder and the search recorder are
    // already registered. The raw pointers kept here stay usable as long as holders keeps the
    // matching entries.
    void SetUp() override
    {
        city = new testkit::FakeDataFile("Town");
        Add(city);
        Add(new MapProjectComponent);
        factory = Add(new CartoObjectFactory);
        geocoder = Add(new Geocoder);
        graphics = Add(new Cartography::GraphicsActiveObjectFactory);
        Add(new GraphicsActiveObjectFactoryDefault);
        Add(new Directory::PublicTransportFactory);
        Add(new Directory::GraphicsActiveObjectFactory);
        search = Add(new SearchScreen);
        city->Open(PanelCity().file, std::nullopt, "Town.nvdat");
    }
    void TearDown() override
    {
        // Objects passed to deleteLater wait for an event loop, which the test does not run, so
        // their deletion is forced here while the components still exist. The second pass below
        // handles deletions queued while the holders were being released.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        holders.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Registers a component and keeps its holder until TearDown, yet returns the concrete type, so
    // a test can call methods that the component base does not have. A test may also add
    // components of its own, as the platform screen test does.
    template <class T>
    T* Add(T* component)
    {
        holders.push_back(NVComponentBase::Register(component));
        return component;
    }
    System::IActiveObjectPtr Record(System::ActiveObjectType type, int id)
    {
        return factory->CreateObjectByRecord(type, id);
    }
    // A building with addresses and branches (the most), and one without.
    System::IActiveObjectPtr Building(bool withBranches)
    {
        System::IActiveObjectPtr best;
        // Starting at -1 lets a building with 0 branches become the first best, so a caller who
        // needs branches must check the count. The comparison is strict, so ties keep the earlier
        // one: counts 0, 3, 3 give the second building.
        int most = -1;
        for (const fc::address_row& a : PanelCity().data.address_elem) {
            // An address row with map_oid 0 names no map object, so there is nothing to create
            // from it.
            if (a.map_oid == 0)
                continue;
            System::IActiveObjectPtr b = factory->CreateObject("UMLRHOUS", a.map_oid);
            const int n = boost::dynamic_pointer_cast<CartoObjectAddress>(b)->FilialCount();
            if (!withBranches && n == 0)
                return b;
            if (withBranches && n > most) {
                best = b;
                most = n;
            }
        }
        // Without branches wanted, reaching this point means that every mapped building had some,
        // and the result is null. With branches wanted, it is null only when no address has a map
        // object.
        return withBranches ? best : System::IActiveObjectPtr();
    }
    // A bay served by routes.
    int ServedBay()
    {
        // Takes the first bay in the index's own order that has at least one route. The result is
        // 0 if there is none, so callers rely on the demo city having a served bay.
        for (const auto& entry : PanelCity().data.indexes.at("mapbay_to_route"))
            if (!entry.second.empty())
                return int(entry.first);
        return 0;
    }
    // Asks the common entry point and not one particular factory, so the choice among the
    // registered factories is tested too. The last argument is false here; the checks that expect
    // no panel at all pass true.
    IGraphicsActiveObject* Panel(const IGraphicsActiveObject::ClassId& kind, const System::IActiveObjectPtr& o)
    {
        return GraphicsActiveObjectFactoryBase::CreateGraphicsObject(kind, o, false);
    }
    // Reads the class name from the widget's Qt meta-object. A missing panel or widget gives
    // "none", so a comparison fails with a readable name and does not dereference null.
    static std::string ClassOf(IGraphicsActiveObject* panel)
    {
        return panel && panel->GetWidget() ? panel->GetWidget()->metaObject()->className() : std::string("none");
    }

    // These pointers do not own anything; the entries in holders keep the components registered,
    // and TearDown clears that list.
    testkit::FakeDataFile* city = nullptr;
    CartoObjectFactory* factory = nullptr;
    Geocoder* geocoder = nullptr;
    Cartography::GraphicsActiveObjectFactory* graphics = nullptr;
    SearchScreen* search = nullptr;
    std::list<System::ComponentHolderPtr> holders;
};

} // namespace carto_panels_test

using namespace carto_panels_test;

TEST_F(PanelsTest, TheGraphicsFactoryMakesThePanelOfEachOfItsPairs)
{
    using namespace PanelFamily;
    // The table below has 20 rows, one for each served pair. A pair added to the factory fails
    // here until the number is raised, which is the reminder to add its row as well.
    EXPECT_EQ(graphics->ServedPairs().size(), 20u);
    Position at;
    at.kind = 1;
    at.x = at.y = -100000000;  // nothing there: a bare map point
    const System::IActiveObjectPtr point = geocoder->MakeGeocodedPoint(at, 2, 0);
    ASSERT_FALSE(boost::dynamic_pointer_cast<ActiveGeocodedPoint>(point)->GetGeocodedPoint().object);
    const System::IActiveObjectPtr street = Record(Core::InfoTypeId<TarnData::tbl_street>(), 1);
    const System::IActiveObjectPtr house = Building(true);
    const System::IActiveObjectPtr railway = Record(Core::InfoTypeId<TarnData::tbl_jdstan>(), 1);
    const System::IActiveObjectPtr stop = factory->CreateObject("UMLROSTP", uint32_t(ServedBay()));
    const System::IActiveObjectPtr group(new AddressObjectsGroup);
    // Each row gives the kind of panel, the object and the expected widget class. Some objects
    // appear several times because the kind and the object's type together select the panel: the
    // same house gives an icon, a callout and a row.
    const struct {
        const IGraphicsActiveObject::ClassId& kind;
        System::IActiveObjectPtr object;
        const char* panel;
    } cases[] = {
        {FavIcon(), Record(Core::InfoTypeId<TarnData::tbl_city>(), 1), "Cartography::CityFavIcon"},
        {FavIcon(), street, "Cartography::StreetFavIcon"},
        {ListPanel(), street, "Cartography::GraphicsStreetListPanel"},
        {SearchPanel(), street, "Cartography::GraphicsStreetListPanel"},
        {FavIcon(), group, "Cartography::BuildingFavIcon"},
        {ListPanel(), group, "GraphicsGroupObjectPanel"},
        {FavIcon(), point, "Cartography::ActiveGeocodedPointFavIcon"},
        {FavIcon(), railway, "Cartography::RailroadStationFavIcon"},
        {ListPanel(), railway, "GraphicsListPanelWithRange"},
        {FavIcon(), Record(Core::InfoTypeId<TarnData::tbl_district>(), 1), "Cartography::TerritoryFavIcon"},
        {FavIcon(), Record(Core::InfoTypeId<TarnData::tbl_larial>(), 1), "Cartography::TerritoryFavIcon"},
        {FavIcon(), Record(Core::InfoTypeId<TarnData::tbl_territory>(), 1), "Cartography::TerritoryFavIcon"},
        {FavIcon(), Record(Core::InfoTypeId<TarnData::tbl_road_name>(), 1), "Cartography::RoadFavIcon"},
        {MapPointClassId(), point, "Cartography::MapPointFavIcon"},
        {FavIcon(), house, "Cartography::BuildingFavIcon"},
        {Callout(), house, "Cartography::CalloutGraphicsAddressElem"},
        {ListPanel(), house, "Cartography::GraphicsAddressElemDefaultPanel"},
        {SearchPanel(), house, "Cartography::GraphicsAddressElemDefaultPanel"},
        {FavIcon(), stop, "Cartography::StoppingPlatformFavIcon"},
        {Callout(), stop, "Cartography::GraphicsStoppingPlatformListPanel"},
    };
    for (const auto& c : cases) {
        // Stops at a missing object and prints the expected panel, so bad test data is not
        // mistaken for a factory that made the wrong widget.
        ASSERT_TRUE(c.object) << c.panel;
        IGraphicsActiveObject* panel = Panel(c.kind, c.object);
        EXPECT_EQ(ClassOf(panel), c.panel);
        // The check of the held object is limited to list, search and callout panels; icons are
        // tested by class alone. Wrapping the name in std::string makes the comparison go by text
        // and not by pointer.
        if (panel && c.panel != std::string("Cartography::ActiveGeocodedPointFavIcon") &&
            c.kind != FavIcon() && c.kind != MapPointClassId()) {
            EXPECT_EQ(panel->GetActiveObject(), c.object) << c.panel;
        }
        if (panel)
            IGraphicsActiveObject::ReleaseToFactory(panel, true);
    }
    // A sight is served by no pair here: the shell's icon.
    IGraphicsActiveObject* sight = Panel(FavIcon(), Record(Core::InfoTypeId<TarnData::tbl_sight>(), 1));
    // The null check has to come first: ClassOf would answer "none" for a missing icon, and that
    // also contains no "Cartography::".
    ASSERT_TRUE(sight);
    EXPECT_EQ(std::string(ClassOf(sight)).find("Cartography::"), std::string::npos);
    IGraphicsActiveObject::ReleaseToFactory(sight, true);
    // No callout of a street, no list panel of a point from this factory.
    EXPECT_FALSE(GraphicsActiveObjectFactoryBase::CreateGraphicsObject(Callout(), street, true));
    EXPECT_FALSE(GraphicsActiveObjectFactoryBase::CreateGraphicsObject(ListPanel(), point, true));

    // A pooled street row taken again for another street shows the new one.
    IGraphicsActiveObject* row = Panel(ListPanel(), street);
    // Released with false, the row goes back to the pool. The same pointer returned below proves
    // the reuse, and the caption check proves that no text of the first street is left over.
    IGraphicsActiveObject::ReleaseToFactory(row, false);
    const System::IActiveObjectPtr other = Record(Core::InfoTypeId<TarnData::tbl_street>(), 2);
    IGraphicsActiveObject* again = Panel(ListPanel(), other);
    EXPECT_EQ(again, row);
    EXPECT_EQ(static_cast<GraphicsStreetListPanel*>(again->GetWidget())->Text(), other->Caption());
    IGraphicsActiveObject::ReleaseToFactory(again, true);
}

TEST_F(PanelsTest, TheBuildingCalloutShowsItsTextsAndCountsOrganisations)
{
    Disambiguations forms;
    QCoreApplication::installTranslator(&forms);
    // The last digit selects the form, except that 11 to 14 in the last two digits take the third
    // one. So 21 and 101 count as 1 and 104 as 4, but 111 ends in 11 and 112 in 12, and both get
    // the third form. Its label "[>9]" is only a key: 5 uses it too.
    const struct {
        uint32_t n;
        const char* word;
    } words[] = {
        {1, "organization[1]"},    {21, "organization[1]"},    {101, "organization[1]"},
        {2, "organizations[1<&&<5]"}, {4, "organizations[1<&&<5]"}, {22, "organizations[1<&&<5]"},
        {104, "organizations[1<&&<5]"}, {5, "organizations[>9]"}, {11, "organizations[>9]"},
        {12, "organizations[>9]"},  {14, "organizations[>9]"},  {20, "organizations[>9]"},
        {25, "organizations[>9]"},  {111, "organizations[>9]"}, {112, "organizations[>9]"},
    };
    for (const auto& w : words)
        EXPECT_EQ(OrganizationsWord(w.n), QString::fromUtf8(w.word)) << w.n;

    const System::IActiveObjectPtr house = Building(true);
    auto building = boost::dynamic_pointer_cast<CartoObjectAddress>(house);
    // Building(true) can return a building with no branches if the city has no better one, and
    // then the organisation line checked below would be hidden.
    ASSERT_GT(building->FilialCount(), 0);
    CalloutGraphicsAddressElem callout(nullptr, house);
    EXPECT_EQ(callout.AddressText()->objectName(), QStringLiteral("CalloutGraphicsAddressElem-address"));
    EXPECT_EQ(callout.PurposeText()->objectName(), QStringLiteral("CalloutGraphicsAddressElem-name"));
    EXPECT_EQ(callout.FloorsText()->objectName(), QStringLiteral("CalloutGraphicsAddressElem-height_info"));
    EXPECT_EQ(callout.OrganizationsText()->objectName(), QStringLiteral("CalloutGraphicsAddressElem-number_org"));
    // Both sides are trimmed, so spaces around the address do not count as a difference.
    EXPECT_EQ(callout.AddressText()->Text().trimmed(), building->AddressText().trimmed());
    EXPECT_TRUE(callout.AddressText()->isVisible());
    EXPECT_EQ(callout.NameText()->isVisible(), !building->Caption().isEmpty());
    const int n = building->FilialCount();
    // The expected word is made while the translator is still installed, as the callout's was.
    // With 21 branches both sides read "21 organization[1] in building".
    EXPECT_EQ(callout.OrganizationsText()->Text(),
              QStringLiteral("%1 %2 in building").arg(n).arg(OrganizationsWord(uint32_t(n))));
    EXPECT_TRUE(callout.OrganizationsText()->isVisible());
    EXPECT_EQ(callout.ContentState(), 1);
    EXPECT_EQ(callout.GetActiveObject(), house);
    // Removed only after the last text that depends on the plural marks; the checks below look at
    // visibility and state alone.
    QCoreApplication::removeTranslator(&forms);

    // No organisations: no line, state 2; no object: everything hidden.
    const System::IActiveObjectPtr bare = Building(false);
    ASSERT_TRUE(bare);
    // The same callout is filled again, so this also shows that the organisation line of the
    // previous building gets hidden.
    callout.SetActiveObject(bare);
    EXPECT_FALSE(callout.OrganizationsText()->isVisible());
    EXPECT_EQ(callout.ContentState(), 2);
    // A street is not a building, so the callout keeps no object at all; it does not hold on to
    // the building shown before.
    callout.SetActiveObject(Record(Core::InfoTypeId<TarnData::tbl_street>(), 1));
    EXPECT_FALSE(callout.GetActiveObject());
    EXPECT_FALSE(callout.AddressText()->isVisible());
    EXPECT_EQ(callout.ContentState(), 2);
    CalloutGraphicsAddressElem empty(nullptr, System::IActiveObjectPtr());
    EXPECT_FALSE(empty.NameText()->isVisible());
}

TEST_F(PanelsTest, TheBuildingRowShowsTheAddressThenTheName)
{
    const System::IActiveObjectPtr house = Building(true);
    GraphicsAddressElemDefaultPanel row;
    row.SetActiveObject(house);
    EXPECT_EQ(row.FirstLine()->Text(), house->Description());
    EXPECT_EQ(row.SecondText(), house->Caption());
    EXPECT_TRUE(row.CanShowOnMap());
    // What else the search matched replaces the name, also for the same building.
    const System::IActiveObjectPtr street = Record(Core::InfoTypeId<TarnData::tbl_street>(), 1);
    // The match is set while the row already holds its building, so the second line has to change
    // at once. Setting the same building again afterwards must not bring the caption back.
    row.SetSearchMatch(street);
    EXPECT_EQ(row.SecondText(), street->Caption());
    row.SetActiveObject(house);
    EXPECT_EQ(row.SecondText(), street->Caption());
    GraphicsAddressElemDefaultPanel bare;
    bare.SetActiveObject(Building(false));
    EXPECT_FALSE(bare.CanActivate());
}

TEST_F(PanelsTest, TheStreetRowAsksForBuildingsOnceAndListsThemInTheSearchScreen)
{
    const System::IActiveObjectPtr street = Record(Core::InfoTypeId<TarnData::tbl_street>(), 1);
    std::vector<uint32_t> houses;
    // Rows are numbered from 1 while the vector starts at 0, so row 1 is address_elem[0]. The ids
    // are gathered in ascending order, and the comparison with lastIds further down depends on
    // that order too.
    for (uint32_t row = 1; row <= PanelCity().data.address_elem.size(); ++row)
        if (PanelCity().data.address_elem[row - 1].street == 1)
            houses.push_back(row);
    // With no houses the later comparison of two empty lists would prove nothing.
    ASSERT_FALSE(houses.empty());

    GraphicsStreetListPanel row;
    row.SetActiveObject(street);
    EXPECT_EQ(row.Text(), street->Caption());
    EXPECT_TRUE(row.CanShowOnMap());
    EXPECT_TRUE(row.CanActivate());
    // Walks counts the searches for buildings. Two questions were asked above and it stands at 1,
    // so the answer is kept for the current street.
    EXPECT_EQ(row.Walks(), 1);
    row.OnShowBuildings();
    EXPECT_EQ(search->shown, 1);
    EXPECT_EQ(search->lastText, street->Caption() + QLatin1Char(' '));
    EXPECT_EQ(search->lastIds, houses);

    // Another street: asked again; a street without houses: no button, an
    // empty list.
    const System::IActiveObjectPtr bare = Record(Core::InfoTypeId<TarnData::tbl_street>(), int(PanelCity().bareStreet));
    row.SetActiveObject(bare);
    // Asked twice on purpose: Walks goes from 1 to 2 and not to 3, so a "no" is remembered just
    // like a "yes".
    EXPECT_FALSE(row.CanShowOnMap());
    EXPECT_FALSE(row.CanShowOnMap());
    EXPECT_EQ(row.Walks(), 2);
    // The button's action still opens the search screen for a street without houses, with an empty
    // list of ids.
    row.OnShowBuildings();
    EXPECT_EQ(search->shown, 2);
    EXPECT_TRUE(search->lastIds.empty());

    // No open city: no building, and the answer is not kept.
    GraphicsStreetListPanel closed;
    // The street is set while the city is open, and the question comes only after Close. The city
    // is not opened again, so this part has to stay at the end of the test.
    closed.SetActiveObject(street);
    city->Close();
    EXPECT_FALSE(closed.CanShowOnMap());
    EXPECT_FALSE(closed.CanShowOnMap());
    // Two questions cost two walks here, in contrast to the bare street above: an answer given
    // without an open city is worked out afresh each time.
    EXPECT_EQ(closed.Walks(), 2);
    closed.OnShowBuildings();
    EXPECT_EQ(search->shown, 3);
    EXPECT_TRUE(search->lastIds.empty());
}

TEST_F(PanelsTest, TheStopCalloutCountsRoutes)
{
    const int bay = ServedBay();
    const size_t routes = PanelCity().data.indexes.at("mapbay_to_route").at(uint32_t(bay)).size();
    GraphicsStoppingPlatformListPanel panel;
    // The bay id from the route index is also the object id of the platform on the map, so one
    // number serves both the expected count and the object.
    const System::IActiveObjectPtr stop = factory->CreateObject("UMLROSTP", uint32_t(bay));
    panel.SetActiveObject(stop);
    EXPECT_EQ(panel.FirstLine()->Text(), stop->Caption());
    // No translator is installed in this test, so the source text itself is expected; a bay with 3
    // routes reads "Routes: 3".
    EXPECT_EQ(panel.SecondText(), QStringLiteral("Routes: %1").arg(routes));
    EXPECT_EQ(panel.ContentState(), 1);
    // An id without routes leaves the second line empty and does not read "Routes: 0". The state
    // changes from 1 to 2 with it.
    panel.SetActiveObject(factory->CreateObject("UMLROSTP", 9999999));
    EXPECT_TRUE(panel.SecondText().isEmpty());
    EXPECT_EQ(panel.ContentState(), 2);
    panel.SetActiveObject(System::IActiveObjectPtr());
    EXPECT_TRUE(panel.FirstLine()->Text().isEmpty());
}

TEST_F(PanelsTest, ThePointIconShowsTheIconOfWhatThePointStandsFor)
{
    ActiveGeocodedPointFavIcon icon;
    // Not a point: nothing.
    icon.SetActiveObject(Record(Core::InfoTypeId<TarnData::tbl_street>(), 1));
    EXPECT_FALSE(icon.GetActiveObject());
    EXPECT_FALSE(icon.Wrapped());

    Position nowhere;
    nowhere.kind = 1;
    nowhere.x = nowhere.y = -100000000;
    const System::IActiveObjectPtr bare = geocoder->MakeGeocodedPoint(nowhere, 2, 0);
    icon.SetActiveObject(bare);
    EXPECT_EQ(icon.GetActiveObject(), bare);
    // The icon is a wrapper: it holds the point itself, while the picture comes from an inner icon
    // chosen by what the point stands for. With no object at the position, that is the plain map
    // point icon.
    ASSERT_TRUE(icon.Wrapped());
    EXPECT_STREQ(icon.Wrapped()->metaObject()->className(), "Cartography::MapPointFavIcon");

    // At a house: the icon of the object found there.
    const fc::address_row* a = nullptr;
    // The !a condition keeps the first address that has a map object, although the loop runs on to
    // the end.
    for (const fc::address_row& r : PanelCity().data.address_elem)
        if (r.map_oid && !a)
            a = &r;
    Position there;
    there.kind = 1;
    there.x = a->map_x;
    there.y = a->map_y;
    const System::IActiveObjectPtr onMap = geocoder->MakeGeocodedPoint(there, 2, 0);
    const System::IActiveObjectPtr found = boost::dynamic_pointer_cast<ActiveGeocodedPoint>(onMap)->GetGeocodedPoint().object;
    ASSERT_TRUE(found);
    icon.SetActiveObject(onMap);
    ASSERT_TRUE(icon.Wrapped());
    // The geocoder decides what lies at the house's coordinates, and it may be something other
    // than the house. The expected icon is therefore looked up by the type of the object found.
    const std::map<int, std::string> expected = {
        {Core::InfoTypeId<TarnData::tbl_address_elem>(), "Cartography::BuildingFavIcon"},
        {Core::InfoTypeId<TarnData::tbl_geo_umlrostp>(), "Cartography::StoppingPlatformFavIcon"},
        {Core::InfoTypeId<TarnData::tbl_jdstan>(), "Cartography::RailroadStationFavIcon"},
        {Core::InfoTypeId<TarnData::tbl_street>(), "Cartography::StreetFavIcon"},
    };
    // Checked before the lookup, because at() throws for a type that is not in the map.
    ASSERT_TRUE(expected.count(found->Type()));
    EXPECT_EQ(icon.Wrapped()->metaObject()->className(), expected.at(found->Type()));

    // A null object gives a placeholder primitive, whereas the street set on the fresh icon at the
    // start left nothing wrapped at all.
    icon.SetActiveObject(System::IActiveObjectPtr());
    ASSERT_TRUE(icon.Wrapped());
    EXPECT_STREQ(icon.Wrapped()->metaObject()->className(), "GraphicsPlaceHolderPrimitive");
}

TEST_F(PanelsTest, ThePlatformScreenListsTheRoutesOfItsPlatform)
{
    // Both screens are registered at the same time, so the lookups below show that neither is
    // returned in place of the other.
    auto* directoryStation = Add(new Directory::PublicTransportStationFrame);
    auto* frame = Add(new PublicTransportPlatformFrame);
    // Each screen is found by its own type.
    EXPECT_EQ(NVComponentBase::Resolve<IPublicTransportPlatformFrame>().get(),
              static_cast<IPublicTransportPlatformFrame*>(frame));
    EXPECT_EQ(NVComponentBase::Resolve<Directory::PublicTransportStationFrame>().get(), directoryStation);
    EXPECT_EQ(frame->GetCaption(), QStringLiteral("Station"));

    QGraphicsScene scene;
    // Brings the screen to a given state: the widget gets a scene and a size, the properties are
    // restored, and then states 0 and 1 are entered in that order. The test calls it repeatedly on
    // the same frame to check refilling.
    auto show = [&](const System::PropertyList& state) {
        QGraphicsWidget* widget = frame->GetWidget();
        // The widget is added only once, since Qt warns when an item is added to a scene it is
        // already in.
        if (!widget->scene())
            scene.addItem(widget);
        widget->setGeometry(0, 0, 240, 320);
        frame->RestoreState(state);
        frame->SetState(0, System::SwitchFrameContextPtr());
        frame->SetState(1, System::SwitchFrameContextPtr());
    };
    const int bay = ServedBay();
    const auto& routeIds = PanelCity().data.indexes.at("mapbay_to_route").at(uint32_t(bay));
    System::PropertyList state;
    state.Set<int>("rout_index", bay);
    show(state);
    PublicTransportPlatformWidget* page = frame->Page();
    ASSERT_TRUE(page);
    // Four fixed items come before the routes, so route i is at position 4 + i: three routes make
    // 7 items, with the rows at 4 to 6. The check is fatal because the code below indexes the
    // items.
    ASSERT_EQ(page->Count(), 4 + int(routeIds.size()));
    EXPECT_EQ(static_cast<GraphicsTextPrimitive*>(page->ItemAt(0))->Text(), page->Platform()->Caption());
    EXPECT_EQ(static_cast<GraphicsTextPrimitive*>(page->ItemAt(1))->Text(),
              PublicTransportPlatformWidget::RouteCountText(int(routeIds.size())));
    for (int i = 4; i < page->Count(); ++i) {
        auto* row = dynamic_cast<ActiveObjectButton*>(page->ItemAt(i));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->objectName(), QStringLiteral("PublicTransportPlatformWidget-rout_panel"));
        // The rows must follow the order of the index, so position 4 is compared with routeIds[0].
        EXPECT_EQ(row->GetActiveObject()->Id(), int(routeIds[size_t(i - 4)]));
    }

    // Another platform refills; no platform in the state: an empty screen.
    state.Set<int>("rout_index", 9999999);
    show(state);
    // The page pointer from the first showing is used again, so the frame refills its page and
    // does not replace it. An id with no routes is still taken over and leaves just the four fixed
    // items.
    EXPECT_EQ(page->PlatformId(), 9999999);
    EXPECT_EQ(page->Count(), 4);
    show(System::PropertyList());
    // Without a platform in the properties even the four fixed items are gone, unlike with the
    // unknown id above.
    EXPECT_EQ(page->Count(), 0);
    frame->SetState(3, System::SwitchFrameContextPtr());
    // Entering state 3 drops the page, so the page pointer taken earlier must not be used from
    // here on.
    EXPECT_FALSE(frame->Page());
}

// Runs without the fixture: RouteCountText is static and depends only on the number and the
// installed translator.
TEST(PlatformRouteCount, RussianFormsOfTheCount)
{
    Disambiguations forms;
    QCoreApplication::installTranslator(&forms);
    // The same rule of last digits as for organisations, checked separately for the platform's own
    // text. 22 ends in 2 and takes the second form, 13 and 112 fall among the exceptions from 11
    // to 14, and 0 takes the third form.
    const struct {
        int n;
        const char* form;
    } cases[] = {
        {1, "route[1]"},         {21, "route[1]"},        {101, "route[1]"},       {111, "routes[>9]"},
        {2, "routes[1<&&<5]"},   {4, "routes[1<&&<5]"},   {22, "routes[1<&&<5]"},  {13, "routes[>9]"},
        {14, "routes[>9]"},      {112, "routes[>9]"},     {0, "routes[>9]"},       {5, "routes[>9]"},
        {10, "routes[>9]"},      {11, "routes[>9]"},      {12, "routes[>9]"},      {15, "routes[>9]"},
        {20, "routes[>9]"},
    };
    // The expected text puts the number first and the marked form second, so 21 reads "21 route[1]
    // public transports". The number is also printed on failure to show which row was wrong.
    for (const auto& c : cases)
        EXPECT_EQ(PublicTransportPlatformWidget::RouteCountText(c.n),
                  QStringLiteral("%1 %2 public transports").arg(c.n).arg(QString::fromUtf8(c.form)))
            << c.n;
    QCoreApplication::removeTranslator(&forms);
}
