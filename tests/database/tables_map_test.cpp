// Areas, roads, sights, railway stations and the map-object indexes of the
// generated city; index availability on cities without their tables.
#include "database/tbl_address.h"
#include "database/tbl_indexes.h"
#include "database/tbl_map.h"
#include "database/tbl_org.h"
#include "database/tbl_transport.h"
#include "test_tables_util.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace TarnData;
using namespace tables_test;
using namespace fixtures::city;

namespace {

// Compares the area, road, street, sight and house tables of the demo city, read back from its
// file, with the in-memory data for the same city. The first two tests share the city held by
// small_city(), and the others build their own input. Lookups go through values_of, which opens an
// index by type and gathers the values under one key. It returns an empty list both for an index
// that cannot be opened and for a key without values, so a comparison with a non-empty list fails
// in either case. The last tests cover indexes without their tables and the reader of city
// descriptions.
template <class Idx>
std::vector<std::uint32_t> values_of(opened_city& city, std::uint32_t key)
{
    Idx* index = city.get<Idx>();
    if (!index)
        return {};
    auto v = index_cursor::lookup_all(*index, key);
    return v ? *v : std::vector<std::uint32_t>();
}

} // namespace

TEST(MapTables, AreasOfTheGeneratedCity)
{
    generated& g = small_city();
    opened_city& city = *g.city;
    // The base class pointer lets four different table classes run through one loop; index is the
    // key into g.data.indexes and also the trace label.
    struct row {
        srv_map_dictionary_impl* table;
        const std::vector<std::u16string> names;
        const char* index;
    };
    std::vector<std::u16string> districts, larials, territories, jdstan;
    for (auto& d : g.data.district)
        districts.push_back(d.name);
    for (auto& d : g.data.larial)
        larials.push_back(d.name);
    for (auto& d : g.data.territory)
        territories.push_back(d.name);
    for (auto& d : g.data.jdstan)
        jdstan.push_back(d.name);
    // Each row copies its name list, so the four lists must be filled before this point.
    const row rows[] = {
        {city.get<tbl_district>(), districts, "map_to_district"},
        {city.get<tbl_larial>(), larials, "map_to_larial"},
        {city.get<tbl_territory>(), territories, "map_to_territory"},
        {city.get<tbl_jdstan>(), jdstan, "map_to_jdstan"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.index);
        ASSERT_NE(r.table, nullptr);
        auto q = r.table->create_map_oid_query();
        // Records count from 1 and the vectors from 0: record 1 carries names[0].
        for (std::uint32_t i = 1; i <= r.names.size(); ++i) {
            EXPECT_EQ(q->name(i), r.names[i - 1]);
            const std::uint32_t oid = q->map_oid(i);
            EXPECT_NE(oid, 0u);
            const auto& index = g.data.indexes[r.index];
            // Stops the test here, because index.at(oid) would throw for an id without an entry.
            ASSERT_TRUE(index.count(oid));
            // The list must hold this record alone, so two records of one table sharing a map
            // object would fail here.
            EXPECT_EQ(index.at(oid), std::vector<std::uint32_t>{i});
        }
    }
    // The loop took its indexes from the generated data; these lookups read the ones stored in the
    // file. Element 1 of a vector is record 2, hence the expected {2}.
    EXPECT_EQ(values_of<idx_map_to_district>(city, g.data.district[1].map_oid), std::vector<std::uint32_t>{2});
    EXPECT_EQ(values_of<idx_map_to_territory>(city, g.data.territory[0].map_oid), std::vector<std::uint32_t>{1});
    EXPECT_EQ(values_of<idx_map_to_jdstan>(city, g.data.jdstan[2].map_oid), std::vector<std::uint32_t>{3});
    EXPECT_EQ(values_of<idx_map_to_city>(city, g.data.city[1].map_oid), std::vector<std::uint32_t>{2});
    // Aliases of districts name their records.
    auto* aliases = city.get<tbl_district_alias>();
    ASSERT_NE(aliases, nullptr);
    auto aq = aliases->create_query();
    // Places the query on the first alias of record 2, whose own name is districts[1]; later
    // aliases are not looked at.
    ASSERT_TRUE(aq->first(2));
    EXPECT_EQ(std::u16string(aq->text()), u"р-н " + districts[1]);
}

TEST(MapTables, StreetsRoadsAddressesAndSights)
{
    generated& g = small_city();
    opened_city& city = *g.city;
    const auto& street_line = *g.data.indexes["street_to_map"].begin();
    EXPECT_EQ(values_of<idx_street_to_map>(city, street_line.first), street_line.second);
    // The way back: the first map object of the street must lead to that street and no other.
    EXPECT_EQ(values_of<idx_map_to_street>(city, street_line.second.front()),
              std::vector<std::uint32_t>{street_line.first});

    auto* roads = city.get<tbl_road_name>();
    ASSERT_NE(roads, nullptr);
    // The creator hands its object over through an out-pointer; made puts it into a unique_ptr, so
    // rq frees it at the end of the test.
    auto rq = made<tbl_road_name::i_query_road_name>([&](auto** o) { tbl_road_name::create_query_road_name(*roads, o); });
    std::u16string t;
    for (std::uint32_t r = 1; r <= g.data.road_name.size(); ++r) {
        EXPECT_EQ(rq->name(t, r), g.data.road_name[r - 1].name);
        EXPECT_EQ(rq->name_v(t, r), g.data.road_name[r - 1].name_v);
        EXPECT_EQ(rq->name_d(t, r), g.data.road_name[r - 1].name_d);
        const auto pieces = values_of<idx_road_name_to_map>(city, r);
        // Each road is expected to own exactly two map objects; the assertion also guards
        // pieces[1] below.
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_EQ(values_of<idx_map_to_road_name>(city, pieces[1]), std::vector<std::uint32_t>{r});
    }
    // A number past the last record yields an empty text. This holds as long as the small city has
    // fewer than 99 roads.
    EXPECT_EQ(rq->name(t, 99), u"");

    // A house: its address elements, their branches, its organisations and
    // its building.
    const address_row& a = g.data.address_elem[0];
    EXPECT_EQ(values_of<idx_map_to_addrelem>(city, a.map_oid), std::vector<std::uint32_t>{1});
    // The break at the end of the body limits this to the first address element that has branches.
    for (auto& e : g.data.indexes["addrelem_to_fil"]) {
        EXPECT_EQ(values_of<idx_addrelem_to_fil>(city, e.first), e.second);
        // The index key is a record number counted from 1, so key 1 is address_elem[0].
        const std::uint32_t oid = g.data.address_elem[e.first - 1].map_oid;
        EXPECT_EQ(values_of<idx_map_to_org>(city, oid), g.data.indexes["map_to_org"][oid]);
        break;
    }
    auto* sights = city.get<tbl_sight>();
    ASSERT_NE(sights, nullptr);
    auto sq = sights->create_map_oid_query();
    EXPECT_EQ(sq->name(1), g.data.sight[0].name);
    EXPECT_EQ(sq->map_oid(1), g.data.sight[0].map_oid);
    EXPECT_EQ(values_of<idx_map_to_sight>(city, g.data.sight[0].map_oid), std::vector<std::uint32_t>{1});
    EXPECT_EQ(sights->create_query_uid()->uid(1), RecordRef(162, 1));
}

TEST(MapTables, IndexesNeedTheirTables)
{
    // Only the city and street tables get rows, while the indexes also refer to organisations,
    // territories, segments and routes.
    city_data c;
    c.city = {{u"Город", 1, 1, true, {}}};
    c.street = {Street(1, u"Ленина")};
    c.indexes["map_to_street"] = {{5, {1}}};
    c.indexes["street_to_map"] = {{1, {5}}};
    c.indexes["map_to_city"] = {{1, {1}}};
    c.indexes["map_to_org"] = {{5, {1}}};
    c.indexes["map_to_territory"] = {{5, {1}}};
    c.indexes["segment_to_map"] = {{1, {5}}};
    c.indexes["mapbay_to_route"] = {{5, {1}}};
    {
        opened_city city(c);
        EXPECT_NE(city.get<idx_map_to_street>(), nullptr);
        EXPECT_NE(city.get<idx_street_to_map>(), nullptr);
        EXPECT_NE(city.get<idx_map_to_city>(), nullptr);
        // A second request must return the very same object.
        EXPECT_EQ(city.get<idx_map_to_street>(), city.get<idx_map_to_street>());
        // Their tables are missing.
        EXPECT_EQ(city.get<idx_map_to_org>(), nullptr);
        EXPECT_EQ(city.get<idx_map_to_territory>(), nullptr);
        EXPECT_EQ(city.get<idx_segment_to_map>(), nullptr);
        EXPECT_EQ(city.get<idx_mapbay_to_route>(), nullptr);
        // Asking again after a null result gives null again.
        EXPECT_EQ(city.get<idx_map_to_org>(), nullptr);
    }
    // The index data stays in c, so the null results below come from the absent street table
    // alone; the city index does not depend on it.
    c.omit = {"street"};
    opened_city no_street(c);
    EXPECT_EQ(no_street.get<idx_map_to_street>(), nullptr);
    EXPECT_EQ(no_street.get<idx_street_to_map>(), nullptr);
    EXPECT_NE(no_street.get<idx_map_to_city>(), nullptr);
}

TEST(CityDescription, MissingSectionsAndFilesAreReported)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("city.txt").toStdString();
    {
        // The inner block closes the stream, which flushes the text to disk before it is read.
        std::ofstream f(path);
        f << "[city]\nГород\n[streets]\nулица Ленина\n";
    }
    try {
        read_description(path);
        // Reached only if read_description returns normally.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("description section missing: "), std::string::npos);
    }
    // An unreadable path raises the same exception type as an incomplete description.
    EXPECT_THROW(read_description(dir.filePath("none.txt").toStdString()), std::runtime_error);
    const description d = read_description(demo_description_path());
    EXPECT_EQ(d["city"].front(), u"Светлогорск");
}
