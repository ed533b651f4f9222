/*
 * Checks the objects that stand for cities, streets, roads, buildings, platforms and aliases on
 * the map against a generated city whose rows are known. Tables() builds that city once, with
 * special rows added, and turns it into a file image; the fixture opens the image through a
 * registered fake data file. The objects find the current data file themselves, so a test can
 * close or replace the city while an object lives. Expected values come from the same row data,
 * which the tests share and must leave unchanged. Most questions make an object read its record on
 * demand, and several tests count those reads, make one fail or ask from several threads.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <list>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "System/ActiveObjectFactory.h"
#include "System/MapInterfaces.h"
#include "cartography/carto_objects.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_tables.h"
#include "database/tarn_data_file.h"
#include "testkit/fake_data_file.h"
#include "testkit/screen_manager_stub.h"

using namespace Cartography;

namespace {

namespace fc = fixtures::city;

// The demo city with a street of three segments (2000012, 2000057,
// 2000090) and a road of three pieces, and the first city's row uid
// (tag 1, index 5).
struct MapTables {
    // Declared before data on purpose: Make writes both while data is being initialised, and
    // members are initialised in declaration order. Placed after data, their "= 0" would wipe the
    // row ids out again. For the same reason d precedes data and data precedes file.
    uint32_t street = 0, road = 0;
    fc::description d = fc::read_description(fc::demo_description_path());
    fc::city_data data = Make(d);
    std::string file = fc::city_file(data);

    // Starts from the small generated city and adds the cases the tests need. Each link is entered
    // by hand in the index that the objects read, since rows alone do not connect a map id to its
    // record.
    fc::city_data Make(const fc::description& desc)
    {
        fc::city_data c = fc::generate(desc, fc::generator_options::small());
        // The object key packs this pair into one number, tag * 4294967296 + index, so {1, 5}
        // appears as 4294967301.
        c.city[0].u = {1, 5};
        fc::street_row s;
        s.city = 1;
        s.name = u"Тестовая";
        s.name_d = u"Тестовая (город)";
        c.street.push_back(s);
        // Row ids count from one, so the size after the push is the id of the row just added, and
        // row n sits at index n - 1.
        street = uint32_t(c.street.size());
        // Deliberately out of order: reporting 2000012 as the street's map id then requires
        // looking for the smallest, not taking the first. The link is stored in both directions.
        for (uint32_t oid : {2000090u, 2000012u, 2000057u}) {
            c.indexes["street_to_map"][street].push_back(oid);
            c.indexes["map_to_street"][oid].push_back(street);
        }
        fc::road_row r;
        r.name = u"Окружная";
        c.road_name.push_back(r);
        road = uint32_t(c.road_name.size());
        // Also unsorted, so a list that comes back in ascending order shows that the road sorted
        // it.
        for (uint32_t oid : {3000057u, 3000012u, 3000090u}) {
            c.indexes["road_name_to_map"][road].push_back(oid);
            c.indexes["map_to_road_name"][oid].push_back(road);
        }
        // A building on map id 4000900 with address elements 40 and 17, a
        // purpose but no name, a text, five floors and two branches at 17.
        c.address_elem[16].map_oid = c.address_elem[39].map_oid = 4000900;
        // The larger row comes first, so a building that answers 17 has chosen the smallest
        // element and not the first.
        c.indexes["map_to_addrelem"][4000900] = {40, 17};
        fc::building_row b;
        b.post_index = u"238561";
        b.purpose = 1;
        c.building.push_back(b);
        c.indexes["map_to_building"][4000900] = {uint32_t(c.building.size())};
        // The last number is one less than the floor count: 4 stands for five floors. The loop
        // below stores floors - 1 for the same reason.
        c.bld_info.push_back({4000900, 1, 4});
        // Stored as 9, 4 although the building is expected to list its branches as 4, 9.
        c.indexes["addrelem_to_fil"][17] = {9, 4};
        // A building with three address elements and a name.
        for (uint32_t row : {52u, 50u, 51u})
            c.address_elem[row - 1].map_oid = 4000950;
        c.indexes["map_to_addrelem"][4000950] = {52, 50, 51};
        fc::building_row named;
        // Name and purpose are one-based references: name 1 is bld_name[0] and purpose 2 is
        // bld_purpose[1]. This building gets no bld_info row, so its floor count is unknown.
        named.name = 1;
        named.purpose = 2;
        c.building.push_back(named);
        c.indexes["map_to_building"][4000950] = {uint32_t(c.building.size())};
        // Buildings of 1, 2, 5, 11 and 21 floors, without address elements.
        for (uint32_t floors : {1u, 2u, 5u, 11u, 21u}) {
            // The floor count can be read from the map id: 4001011 is the building with eleven
            // floors.
            const uint32_t oid = 4001000 + floors;
            c.building.push_back(fc::building_row());
            c.indexes["map_to_building"][oid] = {uint32_t(c.building.size())};
            c.bld_info.push_back({oid, 1, floors - 1});
        }
        return c;
    }
};

// Declared ahead because NextEdition::Make copies the tables before the function is defined.
const MapTables& Tables();

// The same city in a later edition: the first city renamed, with another uid.
struct NextEdition {
    fc::city_data data = Make();
    std::string file = fc::city_file(data);

    static fc::city_data Make()
    {
        // A copy, so the shared first edition keeps its name and uid. All other rows and map ids
        // stay equal, so the same map id finds the renamed city in the new file.
        fc::city_data c = Tables().data;
        c.city[0].name = u"Новгород";
        c.city[0].u = {1, 6};
        return c;
    }
};

const MapTables& Tables()
{
    // Built on first use and then shared, so the city is generated once for all tests in the
    // process; initialisation of a local static is also guarded against threads.
    static MapTables t;
    return t;
}

const NextEdition& Next()
{
    static NextEdition t;
    return t;
}

// Registers a fresh data file component for each test and opens the shared city in it.
class CartoObjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        city = new testkit::FakeDataFile("Town");
        // The holder list is what keeps the component registered; city is a plain pointer for the
        // test's own calls and must not be used after TearDown clears the list.
        holders.push_back(System::NVComponentBase::Register(city));
        city->Open(Tables().file);
    }
    void TearDown() override { holders.clear(); }

    testkit::FakeDataFile* city = nullptr;
    std::list<System::ComponentHolderPtr> holders;
};

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

// The address line of an address element as the address table gives it.
QString AddressOf(uint32_t row)
{
    // Reads whichever city is open at the time of the call, so it has to be called while the
    // expected city is current.
    auto dataFile = System::NVComponentBase::Resolve<Core::IDataFile>()->GetDataFile();
    TarnData::tbl_address_elem* table = dataFile->data_part().get_table<TarnData::tbl_address_elem>();
    if (!table)
        return QString();
    TarnData::tbl_address_elem::query_address query(*table);
    const auto entry = query.address(row);
    // Goes through the same translation key as the address objects, so the comparison holds with
    // or without a loaded translation.
    return QCoreApplication::translate("QObject", "%1, %2", "CartoObjectAddressMapLayer")
        .arg(Q(entry->street.city_with_name()), Q(entry->building));
}

} // namespace

TEST_F(CartoObjectsTest, ACityLoadsFromItsMapIdOnceAndNamesItsRow)
{
    const fc::city_row& first = Tables().data.city[0];
    // One id is enough to make an object; the other is passed as UnknownId and found when the
    // record is read.
    CartoObjectCity byMap(UnknownId, int32_t(first.map_oid));
    EXPECT_FALSE(byMap.IsLoaded());
    EXPECT_EQ(byMap.MapOid(), int32_t(first.map_oid));  // known: no load
    EXPECT_FALSE(byMap.IsLoaded());
    EXPECT_EQ(byMap.Caption(), Q(first.name));
    EXPECT_TRUE(byMap.IsLoaded());
    EXPECT_EQ(byMap.RowId(), 1);
    EXPECT_EQ(byMap.Type(), Core::InfoTypeId<TarnData::tbl_city>());
    // The uid {1, 5} set in MapTables: 1 * 4294967296 + 5.
    EXPECT_EQ(byMap.Key(), "inf:city|4294967301");
    EXPECT_EQ(byMap.LayerCode(), "UMLRCITY");
    EXPECT_EQ(byMap.DistanceWeight(), 1.0f);

    // The other way round: the row is given, so RowId needs no load, while the map id has to come
    // from the record.
    CartoObjectCity byRow(2, UnknownId);
    EXPECT_EQ(byRow.RowId(), 2);
    EXPECT_FALSE(byRow.IsLoaded());
    EXPECT_EQ(byRow.MapOid(), int32_t(Tables().data.city[1].map_oid));
    EXPECT_EQ(byRow.Caption(), Q(Tables().data.city[1].name));

    // With no id to look up, both stay UnknownId and the caption is empty.
    CartoObjectCity neither(UnknownId, UnknownId);
    EXPECT_TRUE(neither.Caption().isEmpty());
    EXPECT_EQ(neither.RowId(), UnknownId);
    EXPECT_EQ(neither.MapOid(), UnknownId);

    CartoObjectCity unknown(UnknownId, 999999);
    // Zero, not UnknownId: the lookup was made and found no row for this map id.
    EXPECT_EQ(unknown.RowId(), 0);
    EXPECT_TRUE(unknown.Caption().isEmpty());
    EXPECT_TRUE(unknown.Key().isEmpty());
}

TEST_F(CartoObjectsTest, AStreetReportsItsSmallestSegmentAndARoadAllOfThem)
{
    CartoObjectStreet street(UnknownId, 2000057);
    // Made from the middle segment, the street still answers with its smallest one, so objects
    // made from different segments of a street agree.
    EXPECT_EQ(street.MapOid(), 2000012);
    EXPECT_EQ(street.RowId(), int32_t(Tables().street));
    EXPECT_EQ(street.Caption(), Q(street.StreetRecord().name_with_city()));
    EXPECT_TRUE(street.Caption().startsWith(QStringLiteral("Тестовая")));
    EXPECT_EQ(street.Type(), Core::InfoTypeId<TarnData::tbl_street>());
    EXPECT_EQ(street.LayerCode(), "UMLRULIC");

    CartoObjectRoad road(int32_t(Tables().road), UnknownId);
    const QList<MapObject> pieces = road.MapObjects();
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_EQ(pieces[0].id, 3000012);
    EXPECT_EQ(pieces[1].id, 3000057);
    EXPECT_EQ(pieces[2].id, 3000090);
    EXPECT_EQ(pieces[0].layerCode, "UMLRROAD");
    EXPECT_EQ(road.MapOid(), 3000012);
    EXPECT_EQ(road.Caption(), "Окружная");
    EXPECT_EQ(road.Type(), Core::InfoTypeId<TarnData::tbl_road_name>());
    // The type is that of the road name table; the road's map layer has a type of its own, and the
    // two must not be confused.
    EXPECT_NE(road.Type(), System::ClassRegistry::GetClassId("inf:geo_umlrroad"));

    // A street that is not on the map: no segments, map id 0, the generic name.
    CartoObjectStreet lost(UnknownId, 1999999);
    EXPECT_EQ(lost.RowId(), 0);
    EXPECT_EQ(lost.MapOid(), 0);
    EXPECT_EQ(lost.Caption(), QCoreApplication::translate("QObject", "Street"));
}

TEST_F(CartoObjectsTest, ALoadedObjectBelongsToItsCity)
{
    CartoObjectCity object(UnknownId, int32_t(Tables().data.city[0].map_oid));
    const QString name = object.Caption();
    ASSERT_FALSE(object.Key().isEmpty());
    // From here on the row id and uid the object holds have no table behind them, so the key and
    // unique id go empty while the text already read remains.
    city->Close();
    // The texts stay, but nothing of the gone city is mixed with another.
    EXPECT_EQ(object.Caption(), name);
    EXPECT_TRUE(object.Key().isEmpty());
    EXPECT_EQ(object.UniqueId(), 0);
    city->Open(Tables().file);
    // Reopening the very same file does not revive the object: it belongs to one opening of a
    // city, not to equal contents.
    EXPECT_TRUE(object.Key().isEmpty());
    CartoObjectCity fresh(UnknownId, int32_t(Tables().data.city[0].map_oid));
    EXPECT_EQ(fresh.Key(), "inf:city|4294967301");
}

TEST_F(CartoObjectsTest, AfterACityChangeTheOldObjectAnswersEmptyAndANewOneTheNewCity)
{
    const int32_t oid = int32_t(Tables().data.city[0].map_oid);
    CartoObjectCity old(UnknownId, oid);
    const QString oldName = old.Caption();
    ASSERT_EQ(old.Key(), "inf:city|4294967301");
    // Shows that the table was there before the change, so the null further down is an effect of
    // the change.
    EXPECT_NE(old.Table(), nullptr);

    // A later edition of the city becomes current between two calls.
    city->Open(Next().file, std::nullopt, QStringLiteral("next.nvdat"));
    EXPECT_EQ(old.Caption(), oldName);
    EXPECT_EQ(old.UniqueId(), 0);
    EXPECT_TRUE(old.Key().isEmpty());
    EXPECT_EQ(old.Table(), nullptr);
    EXPECT_EQ(old.GeoTable(), nullptr);
    EXPECT_EQ(old.MapIndex(), nullptr);
    EXPECT_FALSE(old.SpatialObject());

    CartoObjectCity renewed(UnknownId, oid);
    EXPECT_EQ(renewed.Caption(), QStringLiteral("Новгород"));
    // Index 6 instead of 5, hence 4294967302: the uid of the new edition's row, found through the
    // old map id.
    EXPECT_EQ(renewed.Key(), "inf:city|4294967302");
    // An object not loaded yet belongs to no city until it is: it reads the
    // current one.
    CartoObjectCity byRow(1, UnknownId);
    EXPECT_EQ(byRow.Caption(), QStringLiteral("Новгород"));
}

TEST_F(CartoObjectsTest, TablesAreTheCurrentCitysNameTableMapLayerAndIndex)
{
    TarnData::table_directory& tables = city->GetDataFile()->data_part();
    CartoObjectCity town(1, UnknownId);
    EXPECT_EQ(town.Table(), tables.get_table<TarnData::tbl_city>());
    EXPECT_EQ(town.GeoTable(), tables.get_table<TarnData::tbl_geo_umlrcity>());
    EXPECT_EQ(town.MapIndex(), tables.get_table<TarnData::idx_map_to_city>());
    // Without these three checks the comparisons above would also pass if both sides were null.
    EXPECT_NE(town.Table(), nullptr);
    EXPECT_NE(town.GeoTable(), nullptr);
    EXPECT_NE(town.MapIndex(), nullptr);
    CartoObjectAddress house(17, UnknownId);
    EXPECT_EQ(house.Table(), tables.get_table<TarnData::tbl_address_elem>());
    EXPECT_EQ(house.GeoTable(), tables.get_table<TarnData::tbl_geo_umlrhous>());
    CartoObjectSight sight(1, UnknownId);
    EXPECT_EQ(sight.Table(), tables.get_table<TarnData::tbl_sight>());
    // A sight keeps its name and its place on the map in one table, so both questions give the
    // same pointer.
    EXPECT_EQ(sight.GeoTable(), sight.Table());
    EXPECT_EQ(sight.MapIndex(), tables.get_table<TarnData::idx_map_to_sight>());
    CartoObjectStoppingPlatform platform(UnknownId, 5);
    // A platform needs no index from map id to row, because its map id is its row id.
    EXPECT_EQ(platform.MapIndex(), nullptr);
    EXPECT_EQ(platform.Table(), tables.get_table<TarnData::tbl_geo_umlrostp>());

    // A loaded object outlives its city with its name, but no table.
    const QString name = town.Caption();
    city->Close();
    EXPECT_EQ(town.Caption(), name);
    EXPECT_EQ(town.Table(), nullptr);
    // An object made with no city open has no table either, the same answer as one that outlived
    // its city.
    EXPECT_EQ(CartoObjectCity(1, UnknownId).Table(), nullptr);
}

namespace {

// A street that counts how often its record is read.
class CountingStreet : public CartoObjectStreet {
public:
    using CartoObjectStreet::CartoObjectStreet;
    // Atomic because the thread tests may reach Load from several threads.
    std::atomic<int> loads{0};

protected:
    void Load() override
    {
        // Counted before the base class reads, so an attempt that fails counts too.
        ++loads;
        CartoObjectStreet::Load();
    }
};

// A street whose first read of its record fails.
class FailingOnceStreet : public CountingStreet {
public:
    using CountingStreet::CountingStreet;

protected:
    void Load() override
    {
        // The base load runs to its end before the throw, so the record is already filled in when
        // the error leaves. The object must still not take itself for loaded.
        CountingStreet::Load();
        if (loads == 1)
            throw std::runtime_error("damaged");
    }
};

} // namespace

TEST_F(CartoObjectsTest, ALoadThatFailsLeavesTheObjectToTheNextAsk)
{
    FailingOnceStreet street(UnknownId, 2000057);
    EXPECT_THROW(street.Caption(), std::runtime_error);
    EXPECT_FALSE(street.IsLoaded());
    // Asked from another thread on purpose: had the failed load left the object's lock held, this
    // thread would hang instead of reading the record again.
    std::thread other([&] { EXPECT_EQ(street.MapOid(), 2000012); });
    other.join();
    EXPECT_TRUE(street.IsLoaded());
    EXPECT_FALSE(street.Caption().isEmpty());
    // One failed read and one good one; the caption above came from the second and caused no
    // third.
    EXPECT_EQ(street.loads, 2);
}

TEST_F(CartoObjectsTest, AnObjectFromAMapIdAnswersItWithoutLoadingAndLoadsOnceForItsName)
{
    CountingStreet street(UnknownId, 2000057);
    EXPECT_EQ(street.RowId(), int32_t(Tables().street));  // the row needs the record
    EXPECT_EQ(street.loads, 1);
    EXPECT_FALSE(street.Caption().isEmpty());
    EXPECT_EQ(street.MapOid(), 2000012);
    // Row, caption and smallest segment were all answered from a single read of the record.
    EXPECT_EQ(street.loads, 1);

    // Unlike a street, a sight has one map id, so the one it was made from is the answer and
    // nothing needs loading.
    CartoObjectSight sight(UnknownId, int32_t(Tables().data.sight[0].map_oid));
    EXPECT_EQ(sight.MapOid(), int32_t(Tables().data.sight[0].map_oid));
    EXPECT_FALSE(sight.IsLoaded());
    EXPECT_EQ(sight.Caption(), Q(Tables().data.sight[0].name));
    EXPECT_TRUE(sight.IsLoaded());
}

TEST_F(CartoObjectsTest, TwoThreadsLoadOneObjectOnce)
{
    CountingStreet street(UnknownId, 2000090);
    QString a, b;
    std::atomic<int> ready{0};
    auto ask = [&](QString& out) {
        // A starting gate: each thread counts itself in and spins until both have arrived, so that
        // the two questions fall as close together as possible.
        ++ready;
        while (ready.load() < 2) {
        }
        out = street.Caption();
    };
    // The strings go through std::ref because a thread copies its arguments; the joins below make
    // the results visible here.
    std::thread one(ask, std::ref(a)), two(ask, std::ref(b));
    one.join();
    two.join();
    EXPECT_FALSE(a.isEmpty());
    EXPECT_EQ(a, b);
    EXPECT_EQ(street.loads, 1);
    EXPECT_EQ(street.MapOid(), 2000012);

    // A known map id is answered without the lock while another thread loads.
    const int32_t oid = int32_t(Tables().data.city[0].map_oid);
    CartoObjectCity town(UnknownId, oid);
    int32_t seen = 0;
    // The gate is used a second time; left at 2, it would let the first thread through at once.
    ready = 0;
    std::thread loader([&] {
        ++ready;
        while (ready.load() < 2) {
        }
        a = town.Caption();
    });
    std::thread reader([&] {
        ++ready;
        while (ready.load() < 2) {
        }
        seen = town.MapOid();
    });
    loader.join();
    reader.join();
    // The answer must be the same whether the reader ran before, during or after the load.
    EXPECT_EQ(seen, oid);
    EXPECT_EQ(a, Q(Tables().data.city[0].name));
}

TEST_F(CartoObjectsTest, ThreadsLoadObjectsOfOneClassAtOnceAndEachObjectOnce)
{
    // Four threads walk one list of streets from different places: loads of
    // different objects overlap, and an object asked by two threads at once
    // is read by one of them while the other waits for its name.
    std::vector<int32_t> segments;
    for (const auto& entry : Tables().data.indexes.at("map_to_street"))
        segments.push_back(int32_t(entry.first));
    // Enough different streets for the 64 objects below to have overlapping loads of different
    // records.
    ASSERT_GE(segments.size(), 8u);
    // A list, because the atomic counter makes the objects impossible to copy or move, and a list
    // keeps its elements in place, so the pointers taken below stay valid.
    std::list<CountingStreet> streets;
    for (size_t i = 0; i < 64; ++i)
        streets.emplace_back(UnknownId, segments[i % segments.size()]);
    std::vector<CountingStreet*> list;
    for (CountingStreet& street : streets)
        list.push_back(&street);
    constexpr size_t kThreads = 4;
    // Sized in advance: each thread writes just its own row, so the names need no lock.
    std::vector<std::vector<QString>> names(kThreads, std::vector<QString>(list.size()));
    std::atomic<size_t> ready{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) {
            }
            for (size_t k = 0; k < list.size(); ++k) {
                // Each thread starts a quarter further on: 4 * 16 is the 64 objects. Thread 3 at
                // step 20 asks for (20 + 48) % 64 = 4. All four still visit every object once.
                const size_t i = (k + t * 16) % list.size();
                names[t][i] = list[i]->Caption();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < list.size(); ++i) {
        // Four threads asked each object, yet its record was read a single time.
        EXPECT_EQ(list[i]->loads, 1) << i;
        EXPECT_FALSE(names[0][i].isEmpty()) << i;
        // A fresh object, loaded here with no other thread around, gives the reference name.
        EXPECT_EQ(names[0][i], CartoObjectStreet(UnknownId, segments[i % segments.size()]).Caption()) << i;
        for (size_t t = 1; t < kThreads; ++t)
            EXPECT_EQ(names[t][i], names[0][i]) << i;
    }
}

TEST_F(CartoObjectsTest, ABuildingGathersItsAddressesNamePurposeFloorsAndBranches)
{
    CartoObjectAddress building(40, UnknownId);
    // Asked for by row 40, the building answers with row 17, the smallest of its address elements,
    // so both rows lead to one object.
    EXPECT_EQ(building.RowId(), 17);
    EXPECT_EQ(building.MapOid(), 4000900);
    // The description is the first address alone; the address text has one line per address, in
    // row order.
    EXPECT_EQ(building.Description(), AddressOf(17));
    EXPECT_EQ(building.AddressText(), AddressOf(17) + "\n" + AddressOf(40));
    // No name: the purpose is the name, and no purpose of its own.
    EXPECT_EQ(building.Caption(), Q(Tables().data.bld_purpose[0]));
    EXPECT_TRUE(building.BuildingPurpose().isEmpty());
    // The postal index goes in front of the whole address text, line break included.
    EXPECT_EQ(building.FullAddress(), "238561, " + building.AddressText());
    EXPECT_EQ(building.FloorsText(), "5 " + QCoreApplication::translate("QObject", "floors", ">9"));
    EXPECT_EQ(building.FilialIds(), (QList<int>{4, 9}));
    EXPECT_EQ(building.FilialCount(), 2);
    EXPECT_EQ(building.Type(), Core::InfoTypeId<TarnData::tbl_address_elem>());

    CartoObjectAddress three(UnknownId, 4000950);
    EXPECT_EQ(three.RowId(), 50);
    // The building has three address elements, 50, 51 and 52, but the text stops after two.
    EXPECT_EQ(three.AddressText(), AddressOf(50) + "\n" + AddressOf(51));
    EXPECT_EQ(three.Caption(), Q(Tables().data.bld_name[0]));
    EXPECT_EQ(three.BuildingPurpose(), Q(Tables().data.bld_purpose[1]));
    EXPECT_TRUE(three.FloorsText().isEmpty());

    // A building with no address element: its map id past every row id.
    CartoObjectAddress bare(UnknownId, 4000999);
    // 4000999 + 1073741824 = 1077742823. The offset keeps such ids apart from row ids, which are
    // far smaller, while different buildings still get different ids.
    EXPECT_EQ(bare.Id(), 4000999 + 0x40000000);
    EXPECT_TRUE(bare.AddressText().isEmpty());
    EXPECT_EQ(bare.FilialCount(), 0);
    EXPECT_TRUE(bare.Key().isEmpty());
    // Map ids that the sum would carry out of 32 bits, and none at all, give
    // no id rather than a wrapped one or one a real row may have.
    for (int32_t oid : {0x3FFFFFFF, 0x40000000, 0x7FFFFFFF, UnknownId}) {
        CartoObjectAddress far(UnknownId, oid);
        // 0x3FFFFFFF is the last map id that fits: adding 0x40000000 gives 0x7FFFFFFF, the largest
        // signed 32-bit value. One more would overflow, so the answer is 0, as it is for
        // UnknownId.
        EXPECT_EQ(far.RowId(), oid == 0x3FFFFFFF ? 0x7FFFFFFF : 0) << oid;
    }
}

TEST_F(CartoObjectsTest, FloorsTakeThePluralTheirCountAsks)
{
    // Two and five share the English word "floors" and differ in the comment alone. That comment
    // is part of the translation key, which lets a translation with several plurals tell them
    // apart.
    const struct {
        uint32_t floors;
        const char* word;
        const char* comment;
    } cases[] = {{1, "floor", "1"}, {2, "floors", "1<&&<5"}, {5, "floors", ">9"}, {11, "floors", ">9"},
                 {21, "floor", "1"}};
    for (const auto& c : cases) {
        CartoObjectAddress building(UnknownId, int32_t(4001000 + c.floors));
        EXPECT_EQ(building.FloorsText(),
                  QString::number(c.floors) + " " + QCoreApplication::translate("QObject", c.word, c.comment))
            << c.floors;
    }
}

TEST(PluralComment, FollowsTheRussianRule)
{
    struct Case {
        uint32_t n;
        const char* comment;
    } cases[] = {{1, "1"},   {2, "1<&&<5"},  {5, ">9"},   {11, ">9"},  {12, ">9"},  {13, ">9"},  {14, ">9"},
                 {21, "1"},  {22, "1<&&<5"}, {101, "1"}, {111, ">9"}, {112, ">9"}, {0, ">9"},   {1004, "1<&&<5"}};
    for (const Case& c : cases)
        EXPECT_STREQ(PluralComment(c.n), c.comment) << c.n;
}

TEST_F(CartoObjectsTest, SimpleGeoObjectsNameTheirRowsAndStationsWeighDouble)
{
    const fc::city_data& c = Tables().data;
    // With two stations or more, the last row is not row 1, so a lookup that just returned the
    // first row would fail.
    ASSERT_GE(c.jdstan.size(), 2u);
    const uint32_t row = uint32_t(c.jdstan.size());
    CartoObjectRailroadStation station(UnknownId, int32_t(c.jdstan[row - 1].map_oid));
    EXPECT_EQ(station.RowId(), int32_t(row));
    EXPECT_EQ(station.Caption(), Q(c.jdstan[row - 1].name));
    // The source text is the translation's lookup key and has to equal the one in the object's
    // code letter for letter.
    EXPECT_EQ(station.Kind(), QCoreApplication::translate("QObject", "raildroad station",
                                                          "CartoObjectSimpleGeoMapLayer_tbl_jdstan"));
    EXPECT_EQ(station.DistanceWeight(), 2.0f);
    EXPECT_EQ(station.LayerCode(), "UMLRJDST");
    EXPECT_EQ(station.Type(), Core::InfoTypeId<TarnData::tbl_jdstan>());

    ASSERT_FALSE(c.district_alias.empty());
    const fc::alias_row& alias = c.district_alias.front();
    CartoObjectDistrict district(int32_t(alias.base), UnknownId);
    // An alias refers to its district by one-based row id, hence the - 1.
    EXPECT_EQ(district.Caption(), Q(c.district[alias.base - 1].name));
    EXPECT_TRUE(district.Aliases().contains(Q(alias.alias)));
    EXPECT_EQ(district.DistanceWeight(), 1.0f);
    EXPECT_EQ(district.LayerCode(), "UMLRADM0");

    ASSERT_FALSE(c.sight.empty());
    CartoObjectSight sight(UnknownId, int32_t(c.sight[0].map_oid));
    EXPECT_EQ(sight.RowId(), 1);
    EXPECT_TRUE(sight.Aliases().isEmpty());
    EXPECT_EQ(sight.LayerCode(), "UMLRPOIS");
    CartoObjectSight none(UnknownId, UnknownId);
    EXPECT_TRUE(none.Caption().isEmpty());
    EXPECT_EQ(none.RowId(), UnknownId);
}

namespace {

// The least a route needs for these tests: the type and id it was asked for, which the platform
// test compares.
class RouteObject : public System::ActiveObject<System::IActiveObject> {
public:
    RouteObject(System::ActiveObjectType type, int id) : type_(type), id_(id) {}
    System::ActiveObjectType Type() const override { return type_; }
    System::ActiveObjectId Id() const override { return id_; }
    QString Kind() const override { return QStringLiteral("route"); }

private:
    System::ActiveObjectType type_;
    int id_;
};

// Routes of "inf:tr_route" by id, except route 3, which it cannot make.
class RouteFactory : public System::ActiveObjectFactory<System::IActiveObjectFactory> {
public:
    RouteFactory() : ActiveObjectFactory("RouteFactory") { types_ = {System::ClassRegistry::GetClassId("inf:tr_route")}; }
    void Activate() override {}
    const std::set<System::ActiveObjectType>& Types() const override { return types_; }
    QList<System::IActiveObjectPtr> Query(intptr_t, intptr_t, const System::ActiveObjectType&) override { return {}; }
    QList<System::IActiveObjectPtr> AllObjects(const System::ActiveObjectType&) override { return {}; }
    System::IActiveObjectPtr GetObject(const System::ActiveObjectType& type, const System::ActiveObjectId& id) override
    {
        // A null pointer stands for a route that cannot be made; the platform has to leave it out
        // of its list and its count.
        if (id == 3)
            return System::IActiveObjectPtr();
        return System::IActiveObjectPtr(new RouteObject(type, id));
    }
    QList<System::IActiveObjectPtr> Group(QList<System::IActiveObjectPtr>) override { return {}; }

private:
    std::set<System::ActiveObjectType> types_;
};

} // namespace

TEST_F(CartoObjectsTest, APlatformIsNamedAfterItsStationAndKnowsItsRoutes)
{
    holders.push_back(System::NVComponentBase::Register(new RouteFactory));
    const fc::city_data& c = Tables().data;
    const auto& toStation = c.indexes.at("map_to_station");
    const auto& toRoute = c.indexes.at("mapbay_to_route");
    // A bay of the first station (a metro station) and one of the second (stops).
    int32_t metroBay = 0, stopBay = 0;
    // Zero means not found yet, so the first bay of each station is kept and later ones are passed
    // over. The generated city decides the map ids, which is why they are searched for and not
    // written down.
    for (const auto& entry : toStation) {
        if (entry.second.front() == 1 && !metroBay)
            metroBay = int32_t(entry.first);
        if (entry.second.front() == 2 && !stopBay)
            stopBay = int32_t(entry.first);
    }
    // Without a bay of each kind the checks below would prove nothing, so the test stops here.
    ASSERT_TRUE(metroBay && stopBay);

    CartoObjectStoppingPlatform metro(UnknownId, metroBay);
    // Row id and map id are the same number, whichever of the two the platform was made from.
    EXPECT_EQ(metro.RowId(), metroBay);
    EXPECT_EQ(metro.MapOid(), metroBay);
    EXPECT_EQ(metro.Caption(), Q(c.station_name[0].name));
    EXPECT_EQ(metro.Kind(), QCoreApplication::translate("CartoObjectStoppingPlatform", "metro"));
    EXPECT_TRUE(metro.ShortTypeName().isEmpty());
    // A metro station weighs twice as much as an ordinary stop, which is 1 below.
    EXPECT_EQ(metro.DistanceWeight(), 2.0f);
    EXPECT_EQ(metro.Type(), Core::InfoTypeId<TarnData::tbl_geo_umlrostp>());

    CartoObjectStoppingPlatform stop(stopBay, UnknownId);
    EXPECT_EQ(stop.MapOid(), stopBay);
    EXPECT_EQ(stop.Kind(), QCoreApplication::translate("CartoObjectStoppingPlatform", "stop"));
    EXPECT_EQ(stop.ShortTypeName(), QCoreApplication::translate("CartoObjectStoppingPlatform", "st."));
    EXPECT_EQ(stop.DistanceWeight(), 1.0f);
    // Routes in the index's order, without those the factory cannot make.
    QList<int> expected;
    // Checked first because at() throws for a bay that has no routes; the expected list is then
    // empty.
    if (toRoute.count(uint32_t(stopBay)))
        for (uint32_t r : toRoute.at(uint32_t(stopBay)))
            if (r != 3)
                expected.append(int(r));
    QList<int> got;
    for (const auto& route : stop.Routes())
        got.append(route->Id());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(stop.RouteCount(), expected.size());

    // An id that names no platform gets a generic name and counts as a stop, while an object
    // without any id, below, has no name at all.
    CartoObjectStoppingPlatform nowhere(UnknownId, 1999999);
    EXPECT_EQ(nowhere.Caption(), QCoreApplication::translate("QObject", "Unknown platform"));
    EXPECT_EQ(nowhere.Kind(), QCoreApplication::translate("CartoObjectStoppingPlatform", "stop"));
    CartoObjectStoppingPlatform none(UnknownId, UnknownId);
    EXPECT_TRUE(none.Caption().isEmpty());
    EXPECT_EQ(none.RouteCount(), 0);
}

TEST_F(CartoObjectsTest, AliasRowsAreObjectsNamedOnce)
{
    const fc::city_data& c = Tables().data;
    ASSERT_FALSE(c.street_alias.empty());
    CartoObjectStreetAlias alias(1);
    EXPECT_EQ(alias.Caption(), Q(c.street_alias[0].alias));
    EXPECT_EQ(alias.Type(), System::ClassRegistry::GetClassId("inf:street_alias"));
    EXPECT_TRUE(alias.Key().isEmpty());
    // An address known by another name: the building lists it, and the alias
    // row is an object of its own.
    ASSERT_FALSE(c.address_alias.empty());
    // The last alias row: its id is the table's size, and base names the address element it
    // belongs to.
    const fc::alias_row& other = c.address_alias.back();
    EXPECT_EQ(CartoObjectAddressAlias(int32_t(c.address_alias.size())).Caption(), Q(other.alias));
    EXPECT_EQ(CartoObjectAddress(int32_t(other.base), UnknownId).Aliases(), QStringList{Q(other.alias)});
    city->Close();
    EXPECT_EQ(alias.Caption(), Q(c.street_alias[0].alias));  // read once, kept
    // Made and first asked while no city is open, so unlike the alias above it has no text to fall
    // back on.
    CartoObjectDistrictAlias closed(1);
    EXPECT_TRUE(closed.Caption().isEmpty());

    // The street an alias belongs to lists it; one not on the map lists none.
    city->Open(Tables().file);
    // The base street is made by row id; its aliases are read while the city is open and are
    // compared again after the close.
    CartoObjectStreet street(int32_t(c.street_alias[0].base), UnknownId);
    const QStringList aliases = street.Aliases();
    EXPECT_TRUE(aliases.contains(Q(c.street_alias[0].alias)));
    CartoObjectStreet lost(UnknownId, 1999999);
    EXPECT_TRUE(lost.Aliases().isEmpty());
    // The list is read once: it stays when the table is gone.
    city->Close();
    EXPECT_EQ(street.Aliases(), aliases);
}

namespace {

// Its presence is what matters: ShowOnMap does nothing until a component with the map view
// interface is registered.
class MapScreen : public System::NVComponentBase, public System::IScreenFrame, public Cartography::ICartoView {
public:
    MapScreen() : System::NVComponentBase("CartoViewFrame") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Cartography::ICartoView>(this);
    }
    void Activate() override {}
    void Redraw(int) override {}
};

// Copies out of the parameters what the map screen would receive, so the values can be checked
// after the call has returned.
class RecordingScreens : public testkit::ScreenManagerStub {
public:
    void SwitchToFrame(System::IScreenFramePtr, const System::PropertyList& parameters, int transition,
                       const QVariant&) override
    {
        ++switches;
        lastTransition = transition;
        // The parameter names have to match the sender's letter for letter. A missing one gives
        // the default, an empty list or false, which the test would notice.
        selected = parameters.GetOr<QList<MapObject>>("carto_view_select_map_objects", {});
        needScale = parameters.GetOr<bool>("carto_view_need_scale", false);
        callout = parameters.GetOr<bool>("carto_view_need_callaut", false);
    }
    int switches = 0, lastTransition = 0;
    QList<MapObject> selected;
    bool needScale = false, callout = false;
};

} // namespace

TEST_F(CartoObjectsTest, ShowingOnTheMapSelectsTheObjectsMapIds)
{
    auto* screens = new RecordingScreens;
    holders.push_back(System::NVComponentBase::Register(screens));
    // Without the map screen nothing happens.
    CartoObjectStreet street(UnknownId, 2000057);
    street.ShowOnMap();
    EXPECT_EQ(screens->switches, 0);

    holders.push_back(System::NVComponentBase::Register(new MapScreen));
    street.ShowOnMap();
    ASSERT_EQ(screens->switches, 1);
    EXPECT_EQ(screens->lastTransition, 1);
    ASSERT_EQ(screens->selected.size(), 1);
    EXPECT_EQ(screens->selected[0].id, 2000012);  // only the street's first segment
    EXPECT_EQ(screens->selected[0].layerCode, "UMLRULIC");
    EXPECT_TRUE(screens->needScale);
    EXPECT_TRUE(screens->callout);

    CartoObjectRoad road(int32_t(Tables().road), UnknownId);
    road.ShowOnMap();
    ASSERT_EQ(screens->switches, 2);
    // A road is selected with all its pieces, in ascending order, where the street sent just its
    // smallest segment.
    ASSERT_EQ(screens->selected.size(), 3);
    EXPECT_EQ(screens->selected[2].id, 3000090);

    // A map object without a map id stays where it is.
    CartoObjectStreet lost(UnknownId, 1999999);
    lost.ShowOnMap();
    // The count stays at two: with no map id to select, the screen is not switched.
    EXPECT_EQ(screens->switches, 2);
}

TEST_F(CartoObjectsTest, ObjectsFreedOnAnotherThreadServeTheObjectsMadeThere)
{
    // Streets, roads and buildings made here (alone, or as the factory makes
    // them, with their shared pointers' counts), freed on a second thread,
    // which then makes objects of every kind in the blocks they left; each
    // keeps its own ids whatever block it sits in.
    const int32_t segment = 2000090;
    std::vector<System::IActiveObjectPtr> made;
    // Three classes, made both by the factory function and by plain new, so that blocks of
    // different sizes and origins are handed to the other thread.
    for (int i = 0; i < 300; ++i) {
        made.emplace_back(MakeCartoObject<CartoObjectStreet>(UnknownId, segment));
        made.emplace_back(new CartoObjectRoad(i + 1, UnknownId));
        made.emplace_back(MakeCartoObject<CartoObjectAddress>(i + 1, UnknownId));
    }
    // Counts that outlive their object and the thread that freed it.
    boost::weak_ptr<System::IActiveObject> watched = made.front();
    QString street;
    std::vector<int32_t> rows;
    std::thread other([&] {
        // These are the last owners, so the 900 objects are destroyed on this thread and not on
        // the one that made them.
        made.clear();
        std::vector<System::IActiveObjectPtr> again;
        for (int i = 0; i < 300; ++i) {
            again.emplace_back(new CartoObjectSight(i + 1, UnknownId));
            // Numbered from 7 where the earlier roads began at 1, so an id left behind in a reused
            // block would be seen.
            again.emplace_back(MakeCartoObject<CartoObjectRoad>(i + 7, UnknownId));
            again.emplace_back(new CartoObjectStreet(UnknownId, segment));
        }
        // The objects come in threes, sight, road and street; the first two of each give their
        // ids, 600 in all.
        for (size_t i = 0; i < again.size(); i += 3) {
            rows.push_back(again[i]->Id());
            rows.push_back(again[i + 1]->Id());
        }
        street = again.back()->Caption();
    });
    // The results are plain variables filled by the other thread, so they may be read only after
    // the join.
    other.join();
    EXPECT_TRUE(watched.expired());
    watched.reset();
    ASSERT_EQ(rows.size(), 600u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(rows[size_t(i) * 2], i + 1);
        EXPECT_EQ(rows[size_t(i) * 2 + 1], i + 7);
    }
    EXPECT_EQ(street, CartoObjectStreet(UnknownId, segment).Caption());
    EXPECT_FALSE(street.isEmpty());

    // An object of this thread after the other has ended and handed its blocks back.
    std::unique_ptr<CartoObjectStreet> later(new CartoObjectStreet(UnknownId, segment));
    // Loads and answers like any other object, although the thread that last used such blocks no
    // longer exists.
    EXPECT_EQ(later->Caption(), street);
}
