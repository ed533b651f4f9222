// Public transport: the stop sequence split into directions, routes and
// stations of the demo city, and the public-transport factory.
#include "DirectoryTestSupport.h"
#include "directory/objects/DirectoryGroups.h"
#include "directory/objects/Organization.h"

#include <set>

using namespace Directory;
using namespace DirectoryTest;

namespace {

// Station numbers for the hand-written sequences. Only their being different matters, except that
// the tables below also pass them as the first and last station.
const uint32_t A = 1, X = 2, B = 3, Y = 4;

// Turns a list of stations into stops in stored order. The stops get platforms 101, 102 and so on,
// each with one line piece of ten times that number, so the second stop has platform 102 and piece
// 1020. Two visits to one station therefore still differ by platform.
std::vector<RouteStop> Sequence(std::initializer_list<uint32_t> stations)
{
    std::vector<RouteStop> s;
    uint32_t bay = 100;
    for (uint32_t st : stations) {
        RouteStop stop;
        stop.platform = ++bay;
        stop.station = st;
        stop.pieces = {bay * 10};
        s.push_back(stop);
    }
    return s;
}

std::vector<uint32_t> Stations(const std::vector<RouteStop>& stops)
{
    std::vector<uint32_t> out;
    for (const RouteStop& s : stops)
        out.push_back(s.station);
    return out;
}

std::vector<uint32_t> Platforms(const std::vector<RouteStop>& stops)
{
    std::vector<uint32_t> out;
    for (const RouteStop& s : stops)
        out.push_back(s.platform);
    return out;
}

// Opens the demo city for each test and takes the transport factory from the component registry.
// Tests compare the objects it hands out with the raw tables behind Data().
class DemoTransport : public DirectoryFixture {
protected:
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        OpenDemo();
        factory_ = System::NVComponentBase::Resolve<PublicTransportFactory>();
    }
    // The cast yields null when the factory returns nothing or an object of another class, so
    // callers that need the route assert on it first.
    boost::shared_ptr<PublicTransportRoute> Route(int id)
    {
        return boost::dynamic_pointer_cast<PublicTransportRoute>(
            factory_->GetObject(PublicTransportRoute::StaticType(), id));
    }
    boost::shared_ptr<PublicTransportStation> Station(int id)
    {
        return boost::dynamic_pointer_cast<PublicTransportStation>(
            factory_->GetObject(PublicTransportStation::StaticType(), id));
    }
    const fixtures::city::city_data& Data() const { return Demo().data; }
    boost::shared_ptr<PublicTransportFactory> factory_;
};

} // namespace

TEST(RouteStops, DirectionsSplitAtTheTerminals)
{
    // The stored sequence is read as a ring. For {B, Y, A, X} with terminals A and B, forward
    // starts at A, passes X and wraps round to B; back is B, Y, A. Equal terminals mean a circular
    // route: its start is repeated at the end and back stays empty. Y as last station is absent
    // from {A, X, B}, so both directions are empty. In the one-way row nothing lies between B and
    // the wrap to A, which leaves back as {B, A}.
    const struct {
        std::vector<RouteStop> raw;
        uint32_t first, last;
        std::vector<uint32_t> forward, back;
        bool circular;
        const char* what;
    } cases[] = {
        {Sequence({A, X, B, Y}), A, B, {A, X, B}, {B, Y, A}, false, "stored from the first station"},
        {Sequence({B, Y, A, X}), A, B, {A, X, B}, {B, Y, A}, false, "stored from the last station"},
        {Sequence({A, X, Y}), A, A, {A, X, Y, A}, {}, true, "circular"},
        {Sequence({A, A, X}), A, A, {A, X, A}, {}, true, "circular with a doubled start"},
        {Sequence({A, X, B}), A, Y, {}, {}, false, "last station missing"},
        {Sequence({}), A, B, {}, {}, false, "no stops"},
        {Sequence({A, X, Y, B}), A, B, {A, X, Y, B}, {B, A}, false, "one way"},
    };
    // The output vectors and the flag are fresh for each case, so a result cannot be left over
    // from the one before.
    for (const auto& c : cases) {
        std::vector<RouteStop> forward, back;
        bool circular = false;
        SplitRouteStops(c.raw, c.first, c.last, forward, back, circular);
        EXPECT_EQ(Stations(forward), c.forward) << c.what;
        EXPECT_EQ(Stations(back), c.back) << c.what;
        EXPECT_EQ(circular, c.circular) << c.what;
    }
    // The first station at positions 0 and 5: the forward direction starts at 5.
    std::vector<RouteStop> forward, back;
    bool circular = false;
    // Station numbers cannot tell the two visits to A apart, but platforms can: position 0 has
    // platform 101 and position 5 has 106.
    const std::vector<RouteStop> s = Sequence({A, X, Y, B, X, A, Y});
    SplitRouteStops(s, A, B, forward, back, circular);
    // Calling front() on an empty vector is undefined, so the test stops here if the split
    // produced nothing.
    ASSERT_FALSE(forward.empty());
    EXPECT_EQ(forward.front().platform, s[5].platform);
    // First stops carry no line pieces; later ones keep theirs.
    SplitRouteStops(Sequence({A, X, B, Y}), A, B, forward, back, circular);
    // A piece belongs to the stretch that leads to its stop, and nothing leads to the first stop
    // of a direction. Stop X at index 1 still has piece 1020.
    EXPECT_TRUE(forward.front().pieces.isEmpty());
    EXPECT_TRUE(back.front().pieces.isEmpty());
    EXPECT_FALSE(forward[1].pieces.isEmpty());
    // A circular ring keeps the pieces of its first stop; its closing copy has none.
    SplitRouteStops(Sequence({A, X, Y}), A, A, forward, back, circular);
    // In a ring the last stop does lead back to the first, so piece 1010 stays with the opening A.
    // Giving it to the closing copy too would count that stretch twice.
    EXPECT_FALSE(forward.front().pieces.isEmpty());
    EXPECT_TRUE(forward.back().pieces.isEmpty());
    // The closing stop is the same platform 101 as the start, not merely another platform of the
    // same station.
    EXPECT_EQ(Platforms(forward).front(), Platforms(forward).back());
}

TEST_F(DemoTransport, RouteCaptionsAndDescriptions)
{
    // Object ids count from 1 while the table is indexed from 0, so route 1 is checked against row
    // 0.
    for (int id = 1; id <= int(Data().tr_route.size()); ++id) {
        SCOPED_TRACE(id);
        const auto& row = Data().tr_route[std::size_t(id - 1)];
        auto route = Route(id);
        // The checks below dereference the route, so a missing one has to end the test here.
        ASSERT_TRUE(route);
        const QString name = QString::fromStdU16String(row.name);
        const QString kind = PublicTransportRoute::TypeAsString(int(row.type));
        EXPECT_EQ(route->RouteKind(), int(row.type));
        // Type 5 puts the kind first and the name in quotes; the other types put the name first,
        // then a comma and the kind.
        EXPECT_EQ(route->Caption(), row.type == 5 ? kind + QStringLiteral(" \"") + name + QStringLiteral("\"")
                                                  : name + QStringLiteral(", ") + kind);
        // The row's first and last fields are station numbers counted from 1, hence the
        // subtraction before indexing the names.
        EXPECT_EQ(route->Description(),
                  QString::fromStdU16String(Data().station_name[row.first - 1].name) + QStringLiteral(" - ") +
                      QString::fromStdU16String(Data().station_name[row.last - 1].name));
        EXPECT_EQ(route->Kind(), QStringLiteral("route"));
        EXPECT_TRUE(route->Key().startsWith(QStringLiteral("inf:tr_route|")));
        // The demo routes run one way from their first to their last station.
        EXPECT_EQ(Stations(route->Stops(false)).front(), row.first);
        EXPECT_EQ(Stations(route->Stops(false)).back(), row.last);
        EXPECT_FALSE(route->IsCircular());
    }
    // The two lookups differ for a kind without a name: TypeAsString says "unknown" for display,
    // while RouteKindName returns an empty text that callers can test for.
    const struct {
        int kind;
        QString text, name;
    } kinds[] = {
        {1, "Bus", "Bus"}, {3, "Tramway", "Tramway"}, {5, "Metro", "Metro"}, {7, "unknown", ""}, {1000, "unknown", ""},
    };
    for (const auto& k : kinds) {
        EXPECT_EQ(PublicTransportRoute::TypeAsString(k.kind), k.text);
        EXPECT_EQ(RouteKindName(k.kind), k.name);
    }
    // A route whose record cannot be read: empty texts, the description kept.
    PublicTransportRoute lost(500);
    // The separator remains between two empty station names, so the description of an unreadable
    // route is not an empty text.
    EXPECT_EQ(lost.Description(), QStringLiteral(" - "));
    EXPECT_EQ(lost.TypeAsString(lost.RouteKind()), QStringLiteral("unknown"));
    EXPECT_TRUE(lost.Stops(false).empty());
    EXPECT_TRUE(lost.Platforms(true).isEmpty());
    // Lookups on a route without stops answer null and -1 instead of failing, and the same values
    // stand for an index or platform that is out of range.
    EXPECT_FALSE(lost.PlatformAt(0));
    EXPECT_EQ(lost.PlatformIndex(1), -1);
    PublicTransportRoute none(0);
    EXPECT_TRUE(none.Caption().isEmpty());
    // Even id 0 must give a spatial object, so code that asks for a route's geometry gets one to
    // work with.
    ASSERT_TRUE(none.SpatialObject());
}

TEST_F(DemoTransport, StationsRoutesPlatformsAndExtent)
{
    // Routes serving a station: from the station's bays, each route once, ascending.
    const auto& toMap = Demo().data.indexes.at("station_to_map");
    for (int id = 1; id <= int(Data().station_name.size()); ++id) {
        SCOPED_TRACE(id);
        // The expected routes are found by brute force: every segment of every route whose end bay
        // is one of the station's bays. The set drops routes that touch several bays of the
        // station and keeps the ids ascending, which is the order the station must return.
        std::set<int> expected;
        for (std::uint32_t r = 1; r <= Data().tr_route.size(); ++r)
            for (const auto& seg : Data().tr_segment)
                if (seg.route == r)
                    for (std::uint32_t bay : toMap.at(std::uint32_t(id)))
                        if (seg.endbay == bay)
                            expected.insert(int(r));
        QList<int> got;
        for (const auto& r : Station(id)->Routes())
            got.append(r->Id());
        EXPECT_EQ(got, QList<int>(expected.begin(), expected.end()));
        EXPECT_EQ(Station(id)->Caption().toStdU16String(), Data().station_name[std::size_t(id - 1)].name);
    }
    // Without map objects a station has no platforms and the unset extent.
    auto first = Station(1);
    // No map objects component has been added to the fixture at this point; the second half of the
    // test adds one and asks again.
    EXPECT_TRUE(first->Platforms().isEmpty());
    const System::SpatialRect unset(System::kSpatialUnset, System::kSpatialUnset, System::kSpatialUnset,
                                    System::kSpatialUnset);
    EXPECT_EQ(first->Extent()->GetRect(), unset);
    EXPECT_TRUE(first->IsMetro());
    EXPECT_FALSE(first->Aliases().isEmpty());

    // With map objects: platforms stand at (10 id, 20 id); the extent covers them.
    Add(new FakeMapObjects());
    // Station 1 was already asked for its platforms while there was no map. Clearing the cache
    // makes the loop below work with new station objects instead of that one.
    factory_->ClearCache();
    for (int id = 1; id <= int(Data().station_name.size()); ++id) {
        // The lowest and highest bay ids are enough to know the extent, because both coordinates
        // grow with the id. Bays 3 and 7 would give the rectangle (30, 60, 70, 140). The list must
        // not be empty, since the results of min_element and max_element are dereferenced.
        const std::vector<std::uint32_t>& bays = toMap.at(std::uint32_t(id));
        const int lo = int(*std::min_element(bays.begin(), bays.end()));
        const int hi = int(*std::max_element(bays.begin(), bays.end()));
        auto station = Station(id);
        EXPECT_EQ(station->Platforms().size(), int(bays.size()));
        EXPECT_EQ(station->Extent()->GetRect(), System::SpatialRect(10 * lo, 20 * lo, 10 * hi, 20 * hi)) << id;
        // The station's geometry is the extent object itself, compared by pointer, not a second
        // rectangle with the same values.
        EXPECT_EQ(station->SpatialObject(), station->Extent());
    }
}

TEST_F(DemoTransport, RouteGeometryAndPlatformList)
{
    // The fake records each line it is asked for, with layer, owner and piece ids. It has to be in
    // place before the routes are asked for their geometry.
    FakeMapObjects* map = Add(new FakeMapObjects());
    for (int id = 1; id <= int(Data().tr_route.size()); ++id) {
        SCOPED_TRACE(id);
        auto route = Route(id);
        // Asking for the spatial object is what makes the route request its line, so this comes
        // before the reads of lines.back(). That entry then belongs to the current route, as the
        // owner check confirms.
        ASSERT_TRUE(route->SpatialObject());
        ASSERT_FALSE(map->lines.empty());
        // Tramways, type 3, are drawn from a layer of their own; the other demo routes share the
        // second one.
        EXPECT_EQ(map->lines.back().layer, Data().tr_route[std::size_t(id - 1)].type == 3 ? "UMLRZVEN" : "UMLAZVEN");
        EXPECT_EQ(map->lines.back().owner, id);
        // Forward stops, then the back direction's first stop merged with the
        // forward end and its closing stop dropped as a repeat of the start.
        const std::vector<uint32_t> forward = Platforms(route->Stops(false));
        const QVector<uint32_t> distinct = route->PlatformIds();
        // The loop below indexes the distinct list by forward position, so it must be at least as
        // long as the forward direction.
        ASSERT_GE(distinct.size(), int(forward.size()));
        for (std::size_t i = 0; i < forward.size(); ++i)
            EXPECT_EQ(distinct[int(i)], forward[i]);
        EXPECT_EQ(route->PlatformCount(), distinct.size());
        // The index found for the last id equals the last position only if that id does not occur
        // earlier, so this also checks that repeats were merged.
        EXPECT_EQ(route->PlatformIndex(distinct.last()), distinct.size() - 1);
        EXPECT_EQ(route->PlatformIndex(999999), -1);
        ASSERT_TRUE(route->PlatformAt(0));
        EXPECT_EQ(uint32_t(route->PlatformAt(0)->Id()), distinct[0]);
        // One past the end and -1 both give null, so callers may step beyond either end of the
        // list without a range check of their own.
        EXPECT_FALSE(route->PlatformAt(distinct.size()));
        EXPECT_FALSE(route->PlatformAt(-1));
        // Only the line pieces after each direction's first stop enter the line.
        int pieces = 0;
        // The pieces of both directions are added up and compared with the number of ids in the
        // recorded line. A piece kept on a direction's first stop, or a direction left out, would
        // change the total.
        for (bool back : {false, true})
            for (const RouteStop& stop : route->Stops(back))
                pieces += stop.pieces.size();
        EXPECT_EQ(map->lines.back().ids.size(), pieces);
        EXPECT_TRUE(route->Stops(false).front().pieces.isEmpty());
    }
}

TEST_F(DemoTransport, FactoryAndActivation)
{
    // Record ids start at 1, so zero and negative ids give null. The group class below is the
    // exception and is created with id 0.
    EXPECT_FALSE(factory_->GetObject(PublicTransportStation::StaticType(), 0));
    EXPECT_FALSE(factory_->GetObject(PublicTransportRoute::StaticType(), -3));
    System::IActiveObjectPtr group = factory_->GetObject(PublicTransportObjectsGroup::StaticType(), 0);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->Type(), PublicTransportObjectsGroup::StaticType());
    auto station = Station(2);
    // Asking twice for the same id gives the same object, not an equal copy.
    EXPECT_EQ(Station(2), station);
    auto route = Route(1);
    System::IActiveObjectPtr org = Manager()->GetObject(Organization::StaticType(), 1);
    // The organization belongs to another factory, so this one leaves it out and keeps its own two
    // objects in the order given.
    const auto groups = factory_->Group({station, org, route});
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(boost::dynamic_pointer_cast<System::IActiveObjectGroup>(groups[0])->Objects(),
              (QList<System::IActiveObjectPtr>{station, route}));
    // With no transport object in the list the result has no group at all, rather than one empty
    // group.
    EXPECT_TRUE(factory_->Group({org}).isEmpty());

    FakeScreenManager* screens = Add(new FakeScreenManager());
    // Activation with a screen manager but no matching screen must do nothing, which is why the
    // screens are added only after this check.
    route->Activate();
    station->Activate();
    EXPECT_TRUE(screens->switches.empty()); // no route or station screen
    Add(new FakeScreen<IPublicTransportRouteFrame>("PublicTransportRouteFrame"));
    Add(new FakeScreen<IPublicTransportStationFrame>("PublicTransportStationFrame"));
    route->Activate();
    station->Activate();
    // The route was activated first, so its switch is at index 0 and the station's at 1. The size
    // is asserted because both entries are read by index.
    ASSERT_EQ(screens->switches.size(), 2u);
    EXPECT_EQ(screens->switches[0].state.Get<int>("route_index"), 1);
    EXPECT_TRUE(screens->switches[0].state.Get<bool>("forward_route"));
    EXPECT_EQ(screens->switches[1].state.Get<int>("station_index"), 2);

    // Objects of the old city are not handed out after it closes.
    System::IActiveObject* before = station.get();
    dataFile_->Close();
    EXPECT_NE(Station(2).get(), before);
}
