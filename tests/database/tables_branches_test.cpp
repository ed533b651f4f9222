// Branches, organisations, addresses, streets and cities on small
// hand-made cities: the rules and edge cases of each query.
#include "database/tbl_branch_links.h"
#include "database/tbl_contact.h"
#include "database/tbl_fil.h"
#include "database/tbl_indexes.h"
#include "database/tbl_org.h"
#include "database/tbl_rubric.h"
#include "test_tables_util.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <thread>

using namespace TarnData;
using namespace tables_test;
using namespace fixtures::city;

namespace {

// Two cities, three streets, organisations 1 (two branches) and 2 (one).
city_data base_city()
{
    city_data c;
    // City 1 carries the default flag, so its name is left out beside its streets, while the name
    // of city 2 is shown.
    c.city = {{u"Светлогорск", 11, 1, true, {}}, {u"Заречный", 12, 2, false, {}}};
    // Street 3 has the same name as its city, number 2. The street queries then leave the city
    // name empty, so that one word is not shown twice.
    c.street = {Street(1, u"улица Ленина", 3), Street(2, u"Садовая улица"), Street(2, u"Заречный")};
    c.org = {Org(u"ООО «Радуга»", 1001, 2), Org(u"Pizza Time", 1002, 1)};
    // Branches are stored in runs by organisation: records 1 and 2 belong to organisation 1,
    // record 3 to organisation 2. A new branch has to keep this order, as the organisation query
    // answers with a first record and a count.
    c.fil.resize(3);
    c.fil[0].org = 1;
    c.fil[0].title = u"Радуга на Ленина";
    c.fil[1].org = 1;
    c.fil[2].org = 2;
    // Address elements sorted by street.
    c.address_elem = {{1, u"1", 3, 501, true, true, 10, 20, {}},
                      {1, u"2", 1, 502, true, true, 30, 40, {}},
                      {1, u"15А", 2, 0, false, true, 50, 60, {}},
                      {2, u"7", 1, 503, true, true, 70, 80, {}}};
    // Keys are branch records and values are address records. Branch 2 has no entry, which makes
    // it the branch without an address in the tests below.
    c.indexes["fil_to_addrelem"] = {{1, {1, 2, 3}}, {3, {4}}};
    return c;
}

template <class Q, class F>
std::unique_ptr<Q> q(F f)
{
    return made<Q>(f);
}

} // namespace

TEST(BranchTables, OptionalColumnsAbsent)
{
    city_data c = base_city();
    // An entry of the form "table/column" leaves out one column, while a bare table name leaves
    // out the whole table.
    for (const char* col : {"title", "http", "mailto", "wrk_time", "real_fil", "ad_comment_warning"})
        c.omit.insert(std::string("fil/") + col);
    opened_city city(c);
    auto* fil = city.get<tbl_fil>();
    ASSERT_NE(fil, nullptr);
    // The list above names wrk_time but not wrk_time_comment, and both are expected to be absent.
    EXPECT_FALSE(fil->title || fil->wrk_time || fil->wrk_time_comment);
    auto card = q<tbl_fil::i_query_cardscan>([&](auto** o) { tbl_fil::create_query_cardscan(*fil, o); });
    ASSERT_TRUE(card->select(1));
    EXPECT_EQ(card->title(), u"");
    EXPECT_EQ(card->http(), u"");
    EXPECT_EQ(card->mailto(), u"");
    EXPECT_EQ(card->wrk_time(), 0u);
    // A missing comment is a null pointer, not an empty text as for the title, so a caller has to
    // test it before use.
    EXPECT_EQ(card->wrk_time_comment(), nullptr);
    // A branch counts as real when the column is absent; the other missing columns fall back to
    // zero, an empty text or null.
    EXPECT_TRUE(card->real_fil());
    EXPECT_EQ(card->ad_comment_warning(), 0u);

    city_data d = base_city();
    d.omit = {"org/ad_file", "org/ad_level", "org/real_fil_count", "org/ad_microcomment",
              "org/ad_microcomment_warning", "org/ad_comment_warning", "org/has_discounts"};
    opened_city bare(d);
    auto org = q<tbl_org::i_query_cardscan>(
        [&](auto** o) { tbl_org::create_query_cardscan(*bare.get<tbl_org>(), o); });
    ASSERT_TRUE(org->seek(2));
    EXPECT_EQ(org->name(), u"Pizza Time");
    // The sum checks five number columns at once: each of them has to fall back to 0 when it is
    // absent.
    EXPECT_EQ(org->ad_level() + org->ad_file() + org->ad_comment_warning() + org->real_fil_count() +
                  org->ad_microcomment_warning(),
              0u);
    EXPECT_FALSE(org->has_discounts());
    EXPECT_EQ(org->ad_microcomment(), nullptr);
    EXPECT_FALSE(org->seek(3));
}

TEST(BranchTables, RequiredColumnMissingLeavesTheTableClosed)
{
    city_data c = base_city();
    // Unlike the columns in the test before, "office" is required: without it the branch table
    // does not open at all, while the organisation table is not affected.
    c.omit = {"fil/office"};
    opened_city city(c);
    EXPECT_EQ(city.get<tbl_fil>(), nullptr);
    EXPECT_NE(city.get<tbl_org>(), nullptr);
    city_data d = base_city();
    d.omit = {"org"};
    opened_city no_org(d);
    EXPECT_EQ(no_org.get<tbl_fil>(), nullptr); // the branch table needs the organisations
}

TEST(BranchTables, CardScanAddressesByPriorityAndMapPointReset)
{
    opened_city city(base_city());
    auto card = q<tbl_fil::i_query_cardscan>(
        [&](auto** o) { tbl_fil::create_query_cardscan(*city.get<tbl_fil>(), o); });
    // select places the card on one record by number. It starts no walk over an organisation, so
    // next() further down gives false although branch 2 has the same organisation.
    ASSERT_TRUE(card->select(1));
    // Priorities 3, 1, 2 come in the order 1, 2, 3.
    const auto& list = card->addresses();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].building, u"2");
    EXPECT_EQ(list[1].building, u"15А");
    EXPECT_EQ(list[2].building, u"1");
    // address_record is the number of the row in the address table, not the position in the sorted
    // list: the first entry here is row 2.
    EXPECT_EQ(list[0].address_record, 2u);
    EXPECT_EQ(list[0].street.street_name_text, u"улица Ленина");
    EXPECT_EQ(list[0].street.city_name, u""); // the default city
    // The map object and the point come from the first address by priority. That is building "2"
    // with priority 1, so the values are 502, 30 and 40, and not those of row 1.
    EXPECT_EQ(card->map_oid(), 502u);
    EXPECT_TRUE(card->has_map_point());
    EXPECT_EQ(card->map_x(), 30);
    EXPECT_EQ(card->map_y(), 40);
    EXPECT_FALSE(card->next());

    // The next branch has no address: no map point of the branch before.
    ASSERT_TRUE(card->select(2));
    EXPECT_TRUE(card->addresses().empty());
    EXPECT_EQ(card->map_oid(), 0u);
    EXPECT_FALSE(card->has_map_point());
    EXPECT_EQ(card->map_x(), 0);

    ASSERT_TRUE(card->select(3));
    ASSERT_EQ(card->addresses().size(), 1u);
    // Address 4 lies on street 2 in city 2, which is not the default city, so the city name is
    // filled in here.
    EXPECT_EQ(card->addresses()[0].street.city_name, u"Заречный");
    EXPECT_EQ(card->map_oid(), 503u);

    // first/next over organisation 1: records 1 and 2; organisation 3 has none.
    ASSERT_TRUE(card->first(1));
    EXPECT_EQ(card->record(), 1u);
    EXPECT_EQ(card->title(), u"Радуга на Ленина");
    ASSERT_TRUE(card->next());
    EXPECT_EQ(card->record(), 2u);
    EXPECT_FALSE(card->next());
    EXPECT_FALSE(card->first(3));
    // The city has three branches, so record 4 does not exist and select reports it with false.
    EXPECT_FALSE(card->select(4));
}

TEST(BranchTables, CardScanWithoutAddressTablesOrCoordinates)
{
    // The index from branches to addresses needs its own part and also the address and street
    // tables. Losing any one of the three closes it, but the branch card must still open and show
    // an empty address list.
    for (const char* omit : {"address_elem", "fil_to_addrelem", "street"}) {
        SCOPED_TRACE(omit);
        city_data c = base_city();
        c.omit = {omit};
        opened_city city(c);
        EXPECT_EQ(city.get<idx_fil_to_addrelem>(), nullptr);
        auto card = q<tbl_fil::i_query_cardscan>(
            [&](auto** o) { tbl_fil::create_query_cardscan(*city.get<tbl_fil>(), o); });
        ASSERT_TRUE(card->select(1));
        EXPECT_TRUE(card->addresses().empty());
        EXPECT_EQ(card->map_oid(), 0u);
    }
    // "map_x" without "map_y": a map object but no point.
    city_data c = base_city();
    c.omit = {"address_elem/map_y"};
    opened_city city(c);
    auto card = q<tbl_fil::i_query_cardscan>(
        [&](auto** o) { tbl_fil::create_query_cardscan(*city.get<tbl_fil>(), o); });
    ASSERT_TRUE(card->select(1));
    EXPECT_EQ(card->map_oid(), 502u);
    EXPECT_FALSE(card->has_map_point());
}

TEST(AddressTables, QueriesOfOneAddress)
{
    opened_city city(base_city());
    auto* table = city.get<tbl_address_elem>();
    ASSERT_NE(table, nullptr);
    auto addr = q<tbl_address_elem::i_query_address>(
        [&](auto** o) { tbl_address_elem::create_query_address(*table, o); });
    // Address records count from 1. Both 0 and 5, one past the four rows, give null and raise no
    // error.
    EXPECT_EQ(addr->address(0), nullptr);
    EXPECT_EQ(addr->address(5), nullptr);
    auto e = addr->address(4);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->building, u"7");
    EXPECT_EQ(e->street.name_with_city(), u"Садовая улица (Заречный)");
    EXPECT_TRUE(addr->is_map(1));
    EXPECT_FALSE(addr->is_map(3));
    EXPECT_FALSE(addr->is_map(9));
    EXPECT_EQ(addr->map_oid(3), 0u);

    auto mapoid = q<tbl_address_elem::i_query_mapoid>(
        [&](auto** o) { tbl_address_elem::create_query_mapoid(table, o); });
    // map_oid(record) also moves the query, and has_map_point() and map_x() speak of the record
    // asked for last. The order of the calls matters: record 2 sets a point first, so the calls
    // after it show that the point is cleared and not carried over.
    EXPECT_EQ(mapoid->map_oid(2), 502u);
    EXPECT_TRUE(mapoid->has_map_point());
    EXPECT_EQ(mapoid->map_oid(0), 0u);
    EXPECT_FALSE(mapoid->has_map_point());
    EXPECT_EQ(mapoid->map_oid(3), 0u); // no map object, though coordinates exist
    EXPECT_FALSE(mapoid->has_map_point());
    // Row 3 stores the x value 50, but without a map object the coordinate reads as 0.
    EXPECT_EQ(mapoid->map_x(), 0);
    // The place for the result is null too, so the error must be raised before anything is written
    // to it.
    EXPECT_THROW(tbl_address_elem::create_query_mapoid(nullptr, nullptr), std::runtime_error);
    EXPECT_EQ(test::error_of([] { tbl_address_elem::create_query_mapoid(nullptr, nullptr); }), "no address table");

    // Branches without addresses share one empty list.
    auto list = q<tbl_address_elem::i_query_addresses>(
        [&](auto** o) { tbl_address_elem::create_query_addresses(*table, o); });
    // Branch 2 exists without addresses and 9 is no branch at all. Both references stay in use
    // after the second call, and comparing their addresses shows that it is one and the same list.
    const auto& a = list->fil_addresses(2);
    const auto& b = list->fil_addresses(9);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(&a, &b);

    // A street of 0 gives the empty name record.
    city_data c = base_city();
    // Address 1 now points at no street. The address must still be returned, with an empty name
    // record in place of the street.
    c.address_elem[0].street = 0;
    opened_city zero(c);
    auto addr0 = q<tbl_address_elem::i_query_address>(
        [&](auto** o) { tbl_address_elem::create_query_address(*zero.get<tbl_address_elem>(), o); });
    auto e0 = addr0->address(1);
    ASSERT_TRUE(e0);
    EXPECT_EQ(e0->street.street_record, 0u);
    EXPECT_EQ(e0->street.street_name_text, u"");
}

TEST(AddressTables, FindMapAddresses)
{
    opened_city city(base_city());
    auto* table = city.get<tbl_address_elem>();
    // A null or an empty building means no filter by building. The expected texts are listed in
    // the order of the address records.
    struct row {
        std::uint32_t street;
        const char16_t* building;
        bool stop_at_once;
        std::vector<std::u16string> reported;
    };
    const std::vector<row> rows = {
        {1, nullptr, false, {u"1", u"2"}}, // "15А" is not on the map
        {1, u"", false, {u"1", u"2"}},
        {1, u"2", false, {u"2"}},
        {1, u"15", false, {}},
        {1, nullptr, true, {u"1"}},
        {2, nullptr, false, {u"7"}},
        {3, nullptr, false, {}},
    };
    for (const row& r : rows) {
        std::vector<std::u16string> got;
        // The callback gets each match and stops the search by returning false. The match it
        // stopped at still counts: with stop_at_once on street 1 one text is reported and the
        // result is 1.
        const std::uint32_t n = tbl_address_elem::find_map_addresses(
            *table,
            [&](std::uint32_t, const char16_t* text) {
                got.push_back(text);
                return !r.stop_at_once;
            },
            r.street, r.building);
        EXPECT_EQ(got, r.reported) << r.street;
        EXPECT_EQ(n, got.size());
    }
}

TEST(StreetTables, StreetNamesAndTheDefaultCity)
{
    // default_city() gives 1 when city 1 is flagged, -1 when it is not, and 0 when it is flagged
    // but some street has no city. In that last case no city name may be hidden, so city 1 is
    // shown beside street 1 again.
    struct row {
        bool default_flag;
        bool street_without_city;
        std::int32_t default_city;
        // city names shown beside streets 1, 2, 3
        std::vector<std::u16string> shown;
    };
    const row rows[] = {
        {true, false, 1, {u"", u"Заречный", u""}},
        {false, false, -1, {u"Светлогорск", u"Заречный", u""}},
        {true, true, 0, {u"Светлогорск", u"Заречный", u""}},
    };
    for (const row& r : rows) {
        city_data c = base_city();
        c.city[0].default_city = r.default_flag;
        c.city[1].default_city = true; // only record 1 counts
        // The street without a city goes to the front, because city 0 sorts before city 1. This
        // moves the other streets up by one, so the addresses are shifted too and the three known
        // streets are read from record 2 on.
        if (r.street_without_city)
            c.street.insert(c.street.begin(), Street(0, u"Безымянная"));
        for (auto& a : c.address_elem)
            a.street += r.street_without_city ? 1 : 0;
        opened_city city(c);
        auto* cities = city.get<tbl_city>();
        EXPECT_EQ(cities->default_city(), r.default_city);
        // The second call must repeat the answer of the first, which matters for a value worked
        // out on demand and then kept.
        EXPECT_EQ(cities->default_city(), r.default_city);
        auto cq = q<tbl_city::i_query_city>([&](auto** o) { tbl_city::create_query_city(*cities, o); });
        // is_default_city follows the flag of record 1 alone. In the third row it is true although
        // default_city() gives 0.
        EXPECT_EQ(cq->is_default_city(1), r.default_flag);
        EXPECT_FALSE(cq->is_default_city(2));
        auto* streets = city.get<tbl_street>();
        EXPECT_EQ(streets->has_street_without_city(), r.street_without_city);
        auto sq = q<tbl_street::i_query_street_name>(
            [&](auto** o) { tbl_street::create_query_street_name(*streets, o); });
        const std::uint32_t first = r.street_without_city ? 2 : 1;
        for (std::uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(sq->street_name(first + i).city_name, r.shown[i]) << i;
        // Record 0 and a record past the end both give the empty name record, so a caller can tell
        // a missing street by street_record being 0.
        EXPECT_EQ(sq->street_name(0).street_record, 0u);
        EXPECT_EQ(sq->street_name(99).street_record, 0u);
    }
}

TEST(StreetTables, DisplayFormsAndFurtherColumns)
{
    // Brackets and comma appear just when both names are present; with one of them empty the other
    // stands alone in both forms.
    struct row {
        const char16_t* name;
        const char16_t* city;
        const char16_t* with_city;
        const char16_t* city_first;
    };
    const row rows[] = {
        {u"Садовая", u"", u"Садовая", u"Садовая"},
        {u"", u"Заречный", u"Заречный", u"Заречный"},
        {u"Садовая", u"Заречный", u"Садовая (Заречный)", u"Заречный, Садовая"},
    };
    for (const row& r : rows) {
        name_record n;
        n.street_name_text = r.name;
        n.city_name = r.city;
        EXPECT_EQ(n.name_with_city(), r.with_city);
        EXPECT_EQ(n.city_with_name(), r.city_first);
    }
    city_data c = base_city();
    c.street[1].name = u"";
    c.street[0].name_v = u"ул. Ленина";
    opened_city city(c);
    auto sq = q<tbl_street::i_query_street_name>(
        [&](auto** o) { tbl_street::create_query_street_name(*city.get<tbl_street>(), o); });
    EXPECT_EQ(sq->street_name(2).city_name, u"Заречный"); // a street without a name shows its city
    EXPECT_EQ(sq->street_name(2).name_with_city(), u"Заречный");
    // The caller supplies the string that name_v and name_d work with, and the same one can serve
    // several calls.
    std::u16string t;
    EXPECT_EQ(sq->name_v(t, 1), u"ул. Ленина");
    EXPECT_EQ(sq->importance(1), 3u);

    city_data d = base_city();
    d.omit = {"street/importance", "street/name_v", "street/name_d", "city/default_city", "city/map_oid"};
    opened_city bare(d);
    auto bq = q<tbl_street::i_query_street_name>(
        [&](auto** o) { tbl_street::create_query_street_name(*bare.get<tbl_street>(), o); });
    EXPECT_EQ(bq->name_v(t, 1), u"");
    EXPECT_EQ(bq->name_d(t, 1), u"");
    EXPECT_EQ(bq->importance(1), 0u);
    // Without the column no city can be the default, which gives the same -1 as a first city that
    // is not flagged.
    EXPECT_EQ(bare.get<tbl_city>()->default_city(), -1);
    auto cq = q<tbl_city::i_query_city>([&](auto** o) { tbl_city::create_query_city(*bare.get<tbl_city>(), o); });
    EXPECT_EQ(cq->map_oid(1), 0u);
    EXPECT_EQ(cq->name(t, 0), u"");
}

TEST(StreetTables, LazyAnswersAreBuiltOnceAcrossThreads)
{
    city_data c = base_city();
    // The added streets all belong to city 1, so none lacks a city and the expected answers stay
    // those of the base city.
    for (int i = 0; i < 300; ++i)
        c.street.push_back(Street(1, u"улица " + QString::number(i).toStdU16String()));
    opened_city city(c);
    auto* cities = city.get<tbl_city>();
    auto* streets = city.get<tbl_street>();
    std::vector<std::thread> threads;
    // The vector has its full size before the first thread starts, and each thread writes its own
    // element, so the results need no lock. The tables are fetched beforehand, which leaves the
    // answers worked out on demand as what the threads compete for.
    std::vector<int> answers(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Both answers are packed into one number: default city 1 times 10, plus 0 because no
            // street lacks a city, gives 10.
            answers[i] = cities->default_city() * 10 + (streets->has_street_without_city() ? 1 : 0);
        });
    for (auto& t : threads)
        t.join();
    for (int a : answers)
        EXPECT_EQ(a, 10);
}

TEST(BranchTables, OrganisationQueryEdges)
{
    city_data c = base_city();
    c.org.push_back(Org(u"Без филиалов", 1003));
    // Organisation 3 has no branch; branches of 4 follow.
    c.org.push_back(Org(u"Четвёртая", 1004, 1));
    // This becomes branch record 4. Organisation 3 is skipped in the branch table, so its lookup
    // has to give 0 and not the run of a neighbour.
    c.fil.push_back(Branch(4));
    opened_city city(c);
    auto qo = q<tbl_fil::i_query_org>([&](auto** o) { tbl_fil::create_query_org(*city.get<tbl_fil>(), o); });
    struct row {
        std::uint32_t org, first, count;
    };
    for (const row& r : {row{1, 1, 2}, row{2, 3, 1}, row{3, 0, 0}, row{4, 4, 1}, row{5, 0, 0}, row{0, 0, 0},
                         row{1, 1, 2}}) {
        EXPECT_EQ(qo->find(r.org), r.first) << r.org;
        // The count belongs to the organisation found last, so it is read just after a find that
        // succeeded. The list ends with organisation 1 again, so the query also has to move back
        // after two misses.
        if (r.first) {
            EXPECT_EQ(qo->count(), r.count) << r.org;
        }
    }
    // key_of goes the other way, from a branch record to its organisation, and gives 0 for record
    // 5, past the end.
    EXPECT_EQ(qo->key_of(4), 4u);
    EXPECT_EQ(qo->key_of(5), 0u);
    EXPECT_EQ(qo->key_of(2), 1u);
}

TEST(BranchTables, AlwaysShownBranchesAndAvailability)
{
    city_data c = base_city();
    c.indexes["org_to_alwaysshowfil"] = {{1, {2}}};
    opened_city city(c);
    auto* index = city.get<idx_org_to_alwaysshowfil>();
    ASSERT_NE(index, nullptr);
    index_cursor cursor(*index);
    // seek puts the cursor on the first value of the key. Organisation 1 has a single value, so
    // next() ends at once, and organisation 2 has no entry to seek.
    ASSERT_TRUE(cursor.seek(1));
    EXPECT_EQ(cursor.value(), 2u);
    EXPECT_FALSE(cursor.next());
    EXPECT_FALSE(cursor.seek(2));
    EXPECT_EQ(city.get<idx_org_to_alwaysshowfil>(), index);
}
