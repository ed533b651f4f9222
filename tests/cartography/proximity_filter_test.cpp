#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "System/ActiveObjectFactory.h"
#include "cartography/carto_factory.h"
#include "cartography/map_project_component.h"
#include "cartography/proximity_filter.h"
#include "core/QueryCache.h"
#include "database/index.h"
#include "database/tbl_address.h"
#include "database/tbl_indexes.h"
#include "database/tbl_transport.h"
#include "directory/objects/TarnDataActiveObject.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "search/Nearby.h"
#include "search/SearchJob.h"
#include "search/SearchResult.h"
#include "testkit/reference_point.h"
#include "testkit/fake_data_file.h"

using namespace Cartography;
using System::NVComponentBase;

namespace proximity_filter_test {

namespace fc = fixtures::city;

constexpr uint32_t kSharedBranch = 999999;

// The demo city and its map; two addresses far apart both lead to one more
// branch, so that a filter over the whole city meets it twice.
struct FilterCityData {
    uint32_t first = 0, last = 0;  // set while the data is made
    fc::description d = fc::read_description(fc::demo_description_path());
    fc::city_data data = Make(d);
    std::string map = fc::city_map_file(data);
    std::string file = fc::generate_file(d, data, std::nullopt, fc::map3d_part(map));

    fc::city_data Make(const fc::description& desc)
    {
        fc::city_data c = fc::generate(desc, fc::generator_options::small());
        for (uint32_t row = 1; row <= c.address_elem.size(); ++row)
            if (c.address_elem[row - 1].map_oid > 0) {
                if (!first)
                    first = row;
                last = row;
            }
        c.indexes["addrelem_to_fil"][first].push_back(kSharedBranch);
        c.indexes["addrelem_to_fil"][last].push_back(kSharedBranch);
        return c;
    }
};

const FilterCityData& FilterCity()
{
    static FilterCityData c;
    return c;
}

// A reference with a place of its own (or none).
class Place : public System::ActiveObject<System::IActiveObject> {
public:
    explicit Place(const System::SpatialPoint& p, bool known = true)
        : spatial_(known ? new System::SpatialObject(p) : nullptr)
    {
    }
    System::ActiveObjectType Type() const override { return 1; }
    System::ActiveObjectId Id() const override { return 1; }
    QString Kind() const override { return QString(); }
    boost::shared_ptr<System::ISpatialObject> SpatialObject() const override { return spatial_; }

private:
    System::ISpatialObjectPtr spatial_;
};

System::IActiveObjectPtr PlaceAt(int x, int y)
{
    return System::IActiveObjectPtr(new Place(System::SpatialPoint(x, y)));
}

class FilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        city = new testkit::FakeDataFile("Town");
        holders.push_back(NVComponentBase::Register(city));
        holders.push_back(NVComponentBase::Register(new MapProjectComponent));
        filters = new ProximityFilterFactory;
        holders.push_back(NVComponentBase::Register(filters));
        ASSERT_EQ(NVComponentBase::Resolve<IProximityFilterFactory>().get(),
                  static_cast<IProximityFilterFactory*>(filters));
        city->Open(FilterCity().file, std::nullopt, "Town.nvdat");
    }
    void TearDown() override { holders.clear(); }

    const fc::address_row& Address(uint32_t row) const { return FilterCity().data.address_elem[row - 1]; }

    testkit::FakeDataFile* city = nullptr;
    ProximityFilterFactory* filters = nullptr;
    std::list<System::ComponentHolderPtr> holders;
};

int Fil()
{
    return System::ClassRegistry::GetClassId("inf:fil");
}

} // namespace proximity_filter_test

using namespace proximity_filter_test;

TEST_F(FilterTest, ReusesItsFilterWhileTheReferenceStaysAndTheRadiusIsTheSame)
{
    System::IActiveObjectPtr a = PlaceAt(1000, 1000);
    IProximityFilterPtr first = filters->CreateFilter(a, 100);
    ASSERT_TRUE(first);
    EXPECT_EQ(static_cast<ProximityFilter&>(*first).Square(), System::SpatialRect(900, 900, 1100, 1100));
    EXPECT_EQ(filters->CreateFilter(a, 100), first);
    // 9 apart is below a tenth of the radius; the new reference is kept.
    System::IActiveObjectPtr nine = PlaceAt(1009, 1000);
    EXPECT_EQ(filters->CreateFilter(nine, 100), first);
    System::IActiveObjectPtr ten = PlaceAt(1009, 1010);  // 10 from the kept reference
    IProximityFilterPtr second = filters->CreateFilter(ten, 100);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_NE(filters->CreateFilter(ten, 101), second);

    // A reference without a place: no filter, the cache stays.
    IProximityFilterPtr kept = filters->CreateFilter(ten, 100);
    EXPECT_FALSE(filters->CreateFilter(System::IActiveObjectPtr(new Place({0, 0}, false)), 100));
    EXPECT_EQ(filters->CreateFilter(ten, 100), kept);

    // The project closes: a new filter next time.
    city->Close();
    city->Open(FilterCity().file, std::nullopt, "Town.nvdat");
    EXPECT_NE(filters->CreateFilter(ten, 100), kept);

    // Under memory pressure the cache is dropped only when nobody holds it.
    IProximityFilterPtr held = filters->CreateFilter(ten, 100);
    EXPECT_FALSE(filters->OnLowMemory(3));
    held.reset();
    EXPECT_TRUE(filters->OnLowMemory(3));
}

TEST_F(FilterTest, FindsTheBranchesOfTheHousesAroundThroughTheirAddresses)
{
    const fc::address_row& a = Address(FilterCity().first);
    auto filter = boost::dynamic_pointer_cast<ProximityFilter>(filters->CreateFilter(PlaceAt(a.map_x, a.map_y), 300));
    ASSERT_TRUE(filter);
    const int addresses = Core::InfoTypeId<TarnData::tbl_address_elem>();
    EXPECT_FALSE(filter->HasList(addresses));
    const ProximityFilter::Entries branches = filter->GetObjects(Fil(), 0);
    EXPECT_TRUE(filter->HasList(addresses));  // made on the way

    // The branches at the first address are there, each once, ascending.
    const auto& atAddress = FilterCity().data.indexes.at("addrelem_to_fil").at(FilterCity().first);
    std::set<int> ids;
    for (size_t i = 0; i < branches.size(); ++i) {
        ids.insert(branches[i].id);
        if (i > 0) {
            EXPECT_LT(branches[i - 1].id, branches[i].id);
        }
    }
    for (uint32_t f : atAddress)
        EXPECT_TRUE(ids.count(int(f))) << f;
    // Every address element listed lies in a house inside the square.
    for (const ProximityFilter::Entry& e : filter->GetObjects(addresses, 0)) {
        const fc::address_row& r = Address(uint32_t(e.id));
        EXPECT_LE(std::abs(r.map_x - a.map_x), 300 + 8);
        EXPECT_LE(std::abs(r.map_y - a.map_y), 300 + 4);
    }

    // Nearest first, also for what Filter keeps.
    const ProximityFilter::Entries byDistance = filter->GetObjects(Fil(), 1);
    ASSERT_EQ(byDistance.size(), branches.size());
    const System::SpatialPoint c(a.map_x, a.map_y);
    for (size_t i = 1; i < byDistance.size(); ++i)
        EXPECT_LE(spatial::Distance(byDistance[i - 1].position, c), spatial::Distance(byDistance[i].position, c));
    ASSERT_GE(byDistance.size(), 2u);
    IProximityFilter::Hits hits;
    hits[Fil()] = {{byDistance.back().id, 0}, {byDistance.front().id, 1}, {byDistance.front().id, 2}, {-5, 3}};
    hits[System::ClassRegistry::GetClassId("inf:org")] = {{-7, 4}};
    hits[System::ClassRegistry::GetClassId("no:adaptor")] = {{1, 5}};
    filter->Filter(hits);
    ASSERT_EQ(hits.size(), 1u);
    const auto& kept = hits[Fil()];
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].first, byDistance.front().id);
    EXPECT_EQ(kept[1].first, byDistance.back().id);

    EXPECT_TRUE(filter->GetObjects(System::ClassRegistry::GetClassId("no:adaptor"), 0).empty());
    EXPECT_EQ(filter->Candidates(Fil(), 1).size(), int(byDistance.size()));
}

TEST_F(FilterTest, ABranchReachedTwiceIsListedOnce)
{
    auto filter = boost::dynamic_pointer_cast<ProximityFilter>(filters->CreateFilter(PlaceAt(0, 0), 100000000));
    ASSERT_TRUE(filter);
    int shared = 0;
    for (const ProximityFilter::Entry& e : filter->GetObjects(Fil(), 0))
        shared += e.id == int(kSharedBranch);
    EXPECT_EQ(shared, 1);
    EXPECT_FALSE(filter->GetObjects(Core::InfoTypeId<TarnData::tbl_street>(), 0).empty());
    EXPECT_FALSE(filter->GetObjects(System::ClassRegistry::GetClassId("inf:org"), 0).empty());
}

TEST_F(FilterTest, ServesSearchJobs)
{
    const fc::address_row& a = Address(FilterCity().first);
    std::atomic<bool> done{false};
    QList<int> found;
    std::unique_ptr<QThread> job(QThread::create([&] {
        if (IProximityFilterPtr filter = filters->CreateFilter(PlaceAt(a.map_x, a.map_y), 300))
            found = filter->Candidates(Fil(), 1);
        done = true;
    }));
    job->start();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    job->wait();
    EXPECT_FALSE(found.isEmpty());
}

// A text search restricted around the reference point lists the branches it
// keeps nearest first, so that hits of equal relevance read by distance.
TEST_F(FilterTest, ARestrictedSearchListsEqualHitsNearestFirst)
{
    auto* point = new testkit::FakeReferencePoint();
    holders.push_back(NVComponentBase::Register(point));
    const fc::address_row& a = Address(FilterCity().first);
    point->SetPoint(PlaceAt(a.map_x, a.map_y), 300, 2);

    // Every branch of the city, in id order, all equally relevant.
    class BranchTable : public UniSearch::Dictionary::Table {
    public:
        std::string GetName() const override { return "inf:fil"; }
        const Table* GetFirstLinkedTable() const override { return nullptr; }
        const Table* GetSecondLinkedTable() const override { return nullptr; }
    } table;
    Search::SearchRequest request;
    request.rawHits.reset(new Search::RawHits());
    for (uint32_t id = 1; id <= FilterCity().data.fil.size(); ++id) {
        UniSearch::Structural::SearchResult hit = Search::MakeRawRecord(50);
        hit.table = &table;
        hit.row = id;
        request.rawHits->push_back(hit);
    }
    Search::RestrictToReferencePoint(request);
    ASSERT_GE(request.rawHits->size(), 3u);

    auto filter = boost::dynamic_pointer_cast<ProximityFilter>(filters->CreateFilter(point->GetObject(), 50000));
    ASSERT_TRUE(filter);
    std::map<int, System::SpatialPoint> places;
    for (const ProximityFilter::Entry& e : filter->GetObjects(Fil(), 0))
        places[e.id] = e.position;
    const System::SpatialPoint c(a.map_x, a.map_y);
    double last = -1;
    bool increasing = false;
    for (const UniSearch::Structural::SearchResult& hit : *request.rawHits) {
        ASSERT_TRUE(places.count(int(hit.row))) << hit.row;
        const double d = spatial::Distance(places[int(hit.row)], c);
        EXPECT_LE(last, d) << "branch " << hit.row;
        increasing = increasing || (last >= 0 && d > last);
        last = d;
    }
    EXPECT_TRUE(increasing);
}

namespace proximity_filter_test {
namespace {

// The first entry (in the list's order) of each id, ids ascending.
ProximityFilter::Entries FirstOfEachId(ProximityFilter::Entries list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const ProximityFilter::Entry& a, const ProximityFilter::Entry& b) { return a.id < b.id; });
    list.erase(std::unique(list.begin(), list.end(),
                           [](const ProximityFilter::Entry& a, const ProximityFilter::Entry& b) { return a.id == b.id; }),
               list.end());
    return list;
}

// A list of the ids, each entry's place in the list as its x.
ProximityFilter::Entries Listed(const std::vector<int32_t>& ids)
{
    ProximityFilter::Entries list;
    for (size_t i = 0; i < ids.size(); ++i) {
        ProximityFilter::Entry e;
        e.id = ids[i];
        e.position = System::SpatialPoint(int32_t(i), 0);
        list.push_back(e);
    }
    return list;
}

} // namespace
} // namespace proximity_filter_test

namespace proximity_filter_test {
namespace {

// Objects of a layer as the map project enumerates them, with their centres.
class Enumerated : public IMapObjectCallback {
public:
    bool OnMapObject(const std::string&, int objectId, const System::ISpatialObjectPtr& object) override
    {
        if (object)
            objects.emplace_back(objectId, object->GetCenter());
        return true;
    }
    std::vector<std::pair<int, System::SpatialPoint>> objects;
};

// The rows under each source id in an index, looked up one by one, at their
// source's place; the first place of each row, rows ascending.
template <class Index>
ProximityFilter::Entries LookedUp(const std::vector<std::pair<int, System::SpatialPoint>>& sources)
{
    const Index* index = Core::GetQueryCache()->Directory()->get_table<Index>();
    ProximityFilter::Entries rows;
    if (!index)
        return rows;
    for (const auto& [id, place] : sources)
        if (id > 0)
            if (const auto values = TarnData::index_cursor::lookup_all(*index, uint32_t(id)))
                for (uint32_t v : *values) {
                    ProximityFilter::Entry e;
                    e.id = int32_t(v);
                    e.position = place;
                    rows.push_back(e);
                }
    return FirstOfEachId(rows);
}

// A class's list the plain way: every object of the layer in the square,
// each looked up in the index.
template <class Index>
ProximityFilter::Entries PlainList(const std::string& layer, const System::SpatialRect& square)
{
    Enumerated in;
    NVComponentBase::Resolve<IMapProjectComponent>()->EnumerateObjectsInRect(layer, square, -1, &in);
    return LookedUp<Index>(in.objects);
}

std::vector<std::pair<int, System::SpatialPoint>> Sources(const ProximityFilter::Entries& list)
{
    std::vector<std::pair<int, System::SpatialPoint>> sources;
    for (const ProximityFilter::Entry& e : list)
        sources.emplace_back(e.id, e.position);
    return sources;
}

bool SameList(const ProximityFilter::Entries& a, const ProximityFilter::Entries& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.id == y.id && x.position == y.position;
    });
}

} // namespace
} // namespace proximity_filter_test

namespace proximity_filter_test {
namespace {

// A map project that is not the program's own (the filter then collects the
// map objects through the interface): it hands every request to the own one.
class OtherProject : public NVComponentBase, public IMapProjectComponent {
public:
    explicit OtherProject(MapProjectComponent* own) : NVComponentBase("otherproject"), own_(own) {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<IMapProjectComponent>(this);
    }
    void Activate() override {}
    System::SpatialRect GetMapBounds() override { return Own()->GetMapBounds(); }
    GeoRect GetGeoBounds() override { return Own()->GetGeoBounds(); }
    bool ContainsPoint(const System::SpatialPoint& p) override { return Own()->ContainsPoint(p); }
    System::ISpatialObjectPtr CreateSpatialObjects(const std::string& layer, const QList<uint32_t>& ids, int id) override
    {
        return Own()->CreateSpatialObjects(layer, ids, id);
    }
    System::ISpatialObjectPtr CreateSpatialObject(const std::string& layer, int objectId, int id) override
    {
        return Own()->CreateSpatialObject(layer, objectId, id);
    }
    void EnumerateObjectsAt(const std::string& layer, const System::SpatialPoint& p, int maxCount,
                            IMapObjectCallback* callback) override
    {
        Own()->EnumerateObjectsAt(layer, p, maxCount, callback);
    }
    void EnumerateObjectsInRect(const std::string& layer, const System::SpatialRect& r, int maxCount,
                                IMapObjectCallback* callback) override
    {
        Own()->EnumerateObjectsInRect(layer, r, maxCount, callback);
    }
    int GetMapMode() override { return Own()->GetMapMode(); }

private:
    MapProjectComponent* Own() const { return own_; }
    MapProjectComponent* own_;
};

// Around a house, over part of the city and over all of it, every class's
// list holds what the houses (streets, stops) in the square give when each
// is looked up in the city's indexes one by one, at the same places; the
// branches too, whether their addresses are asked first or made on the way.
void ExpectListsOfTheObjectsLookedUpOneByOne(ProximityFilterFactory* filters, const fc::address_row& a)
{
    const System::SpatialRect bounds = NVComponentBase::Resolve<IMapProjectComponent>()->GetMapBounds();
    const int32_t cx = int32_t((int64_t(bounds.x1) + bounds.x2) / 2), cy = int32_t((int64_t(bounds.y1) + bounds.y2) / 2);
    const int part = int((int64_t(bounds.x2) - bounds.x1) * 3 / 8);
    struct Around {
        System::SpatialPoint place;
        int radius;
    };
    const int addresses = Core::InfoTypeId<TarnData::tbl_address_elem>();
    for (const Around& at : {Around{{a.map_x, a.map_y}, 300}, Around{{a.map_x, a.map_y}, 50000},
                             Around{{cx, cy}, part}, Around{{cx, cy}, 100000000}}) {
        SCOPED_TRACE(at.radius);
        filters->CleanCache();
        auto filter = boost::dynamic_pointer_cast<ProximityFilter>(
            filters->CreateFilter(PlaceAt(at.place.x, at.place.y), at.radius));
        ASSERT_TRUE(filter);
        const System::SpatialRect square = filter->Square();
        const ProximityFilter::Entries plainAddresses = PlainList<TarnData::idx_map_to_addrelem>("UMLRHOUS", square);
        const ProximityFilter::Entries plainBranches = LookedUp<TarnData::idx_addrelem_to_fil>(Sources(plainAddresses));
        ASSERT_FALSE(plainBranches.empty());

        // Branches first, their addresses kept on the way.
        EXPECT_TRUE(SameList(filter->GetObjects(Fil(), 0), plainBranches));
        EXPECT_TRUE(SameList(filter->GetObjects(addresses, 0), plainAddresses));
        // Addresses first.
        filters->CleanCache();
        filter = boost::dynamic_pointer_cast<ProximityFilter>(
            filters->CreateFilter(PlaceAt(at.place.x, at.place.y), at.radius));
        EXPECT_TRUE(SameList(filter->GetObjects(addresses, 0), plainAddresses));
        EXPECT_TRUE(SameList(filter->GetObjects(Fil(), 0), plainBranches));

        struct Other {
            int classId;
            ProximityFilter::Entries plain;
        };
        for (const Other& o :
             {Other{System::ClassRegistry::GetClassId("inf:org"), PlainList<TarnData::idx_map_to_org>("UMLRHOUS", square)},
              Other{Core::InfoTypeId<TarnData::tbl_street>(), PlainList<TarnData::idx_map_to_street>("UMLRULIC", square)},
              Other{System::ClassRegistry::GetClassId("inf:station_name"),
                    PlainList<TarnData::idx_map_to_station>("UMLROSTP", square)},
              Other{Core::InfoTypeId<TarnData::tbl_jdstan>(), PlainList<TarnData::idx_map_to_jdstan>("UMLRJDST", square)}}) {
            SCOPED_TRACE(o.classId);
            EXPECT_TRUE(SameList(filter->GetObjects(o.classId, 0), o.plain)) << o.plain.size();
            if (at.radius == 100000000) {
                EXPECT_FALSE(o.plain.empty());  // the city has some of each
            }
        }
    }
}

} // namespace
} // namespace proximity_filter_test

TEST_F(FilterTest, ListsHoldWhatTheObjectsInTheSquareGiveLookedUpOneByOne)
{
    ExpectListsOfTheObjectsLookedUpOneByOne(filters, Address(FilterCity().first));
}

// The same lists where the map objects are collected through the interface
// of another map project.
TEST_F(FilterTest, ListsAreTheSameThroughAnotherMapProject)
{
    holders.clear();
    city = new testkit::FakeDataFile("Town");
    holders.push_back(NVComponentBase::Register(city));
    auto* own = new MapProjectComponent;
    holders.push_back(NVComponentBase::Register(new OtherProject(own)));
    holders.push_back(NVComponentBase::Register(own));
    filters = new ProximityFilterFactory;
    holders.push_back(NVComponentBase::Register(filters));
    ASSERT_EQ(NVComponentBase::ResolveList<IMapProjectComponent>().size(), 2u);  // both active
    ASSERT_TRUE(boost::dynamic_pointer_cast<OtherProject>(NVComponentBase::Resolve<IMapProjectComponent>()));
    city->Open(FilterCity().file, std::nullopt, "Town.nvdat");
    ExpectListsOfTheObjectsLookedUpOneByOne(filters, Address(FilterCity().first));
}

TEST(ProximityFilterLists, SortUniqueKeepsTheFirstPlaceOfEachIdInIdOrder)
{
    // Ids close together and ids far apart take different ways; both give
    // the same answer.
    std::vector<std::vector<int32_t>> cases = {
        {},
        {7},
        {5, 3, 5, 4, 3},
        {-2, 7, -2, 0},
        {999999, 1, 999999, 2000000000, 1},
        {INT32_MAX, INT32_MIN, INT32_MAX, 0},
    };
    std::mt19937 random(7);
    for (int32_t spread : {50, 5000, 2000000000}) {
        std::vector<int32_t> ids;
        for (int i = 0; i < 2000; ++i)
            ids.push_back(int32_t(random() % uint32_t(spread)) - spread / 2);
        cases.push_back(ids);
    }
    for (const std::vector<int32_t>& ids : cases) {
        SCOPED_TRACE(ids.size());
        ProximityFilter::Entries list = Listed(ids);
        const ProximityFilter::Entries expected = FirstOfEachId(list);
        ProximityFilter::SortUnique(list);
        ASSERT_EQ(list.size(), expected.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].id, expected[i].id);
            EXPECT_EQ(list[i].position.x, expected[i].position.x) << "id " << list[i].id;
        }
    }
}

TEST(ProximityFilterLists, SortByDistanceOrdersEqualDistancesByPlace)
{
    // Short lists and long ones take different ways; distances share their
    // high bytes, their low bytes, or nothing, with many ties. Places (every
    // `step`-th from 0) and the distances' differing bits fit in one word
    // together or not (a spread of 0: any distance at all).
    std::mt19937_64 random(11);
    struct Case {
        size_t size;
        uint64_t spread;
        uint64_t base;
        uint32_t step = 1;
    };
    for (const Case& c : {Case{0, 1, 0}, Case{1, 1, 0}, Case{255, 40, 0}, Case{256, 40, 0}, Case{3000, 1, 7},
                          Case{3000, 50, uint64_t(1) << 40}, Case{5000, uint64_t(1) << 46, 0},
                          Case{5000, uint64_t(1) << 20, uint64_t(3) << 50}, Case{2000, 50, 3, 0},
                          Case{3000, uint64_t(1) << 30, 0, 1u << 20}, Case{3000, uint64_t(1) << 40, 0, 1u << 20},
                          Case{3000, uint64_t(1) << 62, 0}, Case{1000, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.size << " spread " << c.spread << " step " << c.step);
        std::vector<ProximityFilter::DistanceKey> keys(c.size);
        for (size_t i = 0; i < keys.size(); ++i)
            keys[i] = {c.base + (c.spread ? random() % c.spread : random()), uint32_t(i) * c.step};
        std::vector<ProximityFilter::DistanceKey> expected = keys;
        std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
            return a.squared < b.squared || (a.squared == b.squared && a.at < b.at);
        });
        ProximityFilter::SortByDistance(keys);
        ASSERT_EQ(keys.size(), expected.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            ASSERT_EQ(keys[i].at, expected[i].at) << i;
            ASSERT_EQ(keys[i].squared, expected[i].squared) << i;
        }
    }
}

// A place on the map found from an address (its house, as a search result or
// a tap gives it) stands where the address row's own point, as the program
// reads it from the city file, does; and a search around it finds the
// branches at that address, as one around a branch there does: the address
// rows' points are in the map's units.
TEST_F(FilterTest, AnAddressLeadsToTheSamePlaceAndBranchesAsItsRowsPoint)
{
    holders.push_back(NVComponentBase::Register(new CartoObjectFactory));
    const auto* table = city->GetDataFile()->data_part().get_table<TarnData::tbl_address_elem>();
    ASSERT_TRUE(table);
    TarnData::tbl_address_elem::i_query_mapoid* raw = nullptr;
    TarnData::tbl_address_elem::create_query_mapoid(table, &raw);
    const std::unique_ptr<TarnData::tbl_address_elem::i_query_mapoid> points(raw);
    const auto& branchesAt = FilterCity().data.indexes.at("addrelem_to_fil");
    int checked = 0;
    for (const auto& [row, branches] : branchesAt) {
        const fc::address_row& a = Address(row);
        if (a.map_oid == 0 || row == FilterCity().first || row == FilterCity().last || checked == 5)
            continue;
        ++checked;
        SCOPED_TRACE(row);
        const System::IActiveObjectPtr house =
            System::CreateActiveObject(Core::InfoTypeId<TarnData::tbl_address_elem>(), System::ActiveObjectId(row));
        ASSERT_TRUE(house && house->SpatialObject());
        const System::SpatialPoint c = house->SpatialObject()->GetCenter();
        ASSERT_EQ(points->map_oid(row), a.map_oid);
        ASSERT_TRUE(points->has_map_point());
        EXPECT_LE(std::abs(c.x - points->map_x()), 1) << points->map_x();
        EXPECT_LE(std::abs(c.y - points->map_y()), 1) << points->map_y();
        for (const System::IActiveObjectPtr& from : {house, PlaceAt(a.map_x, a.map_y)}) {
            filters->CleanCache();
            const IProximityFilterPtr filter = filters->CreateFilter(from, 300);
            ASSERT_TRUE(filter);
            const QList<int> near = filter->Candidates(Fil(), 1);
            for (uint32_t f : branches)
                EXPECT_TRUE(near.contains(int(f))) << "branch " << f;
        }
    }
    EXPECT_EQ(checked, 5);
}
