// Rubrics, their adverts, advertising properties, warnings, stored articles
// and discount coupons.
#include "database/tbl_indexes.h"
#include "database/tbl_org.h"
#include "database/tbl_rubric.h"
#include "test_tables_util.h"
#include "test_util.h"

#include <gtest/gtest.h>

using namespace TarnData;
using namespace tables_test;
using namespace fixtures::city;

namespace {

// Exercises the three rubric levels and the tables that hang on them: aliases, adverts,
// properties, articles and coupons. Apart from the first test, which assembles its file from raw
// columns, the tests take the data set of rubric_city(), let opened_city write and open it, and
// ask for tables and indexes by type. Queries are created through q, which passes ownership to a
// unique_ptr, and are placed with first, seek or find before their fields are read. Variants of
// the city differ in their omit list, which leaves out a whole table or, written as
// "table/column", a single column.
template <class Q, class F>
std::unique_ptr<Q> q(F f)
{
    return made<Q>(f);
}

} // namespace

// The "rub1" column of "rub2" written byte by byte: records 1 to 8 hold the
// values 1, 1, 2, 2, 2, 2, 2, 4 as three runs (count, value).
TEST(RubricTables, ParentColumnFromLiteralBytes)
{
    using test::B;
    using test::dir;
    using test::le32;
    const test::bytes runs = B({0x02, 0x01, 0x05, 0x02, 0x01, 0x04});
    // "dir" holds pairs of record and offset: record 1 starts at byte 0, and record 9, one past
    // the last, at byte 6, the length of the runs. "idir" brackets the values the same way: 1 is
    // the smallest and 5 is one past the largest, 4.
    const test::bytes rub1_column =
        dir({{"data", runs}, {"dir", le32(1) + le32(0) + le32(9) + le32(6)}, {"idir", le32(1) + le32(5)}});
    fixtures::datafile::column_options names_opt;
    // Makes the first name belong to record 1 instead of 0, in step with the parent column; that
    // is why name(4) is "d".
    names_opt.first_record = 1;
    const test::bytes names = fixtures::datafile::column_wide(
        {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h"}, false, names_opt);
    fixtures::datafile::part_dir rub2, rub1, data, top;
    rub2.add("name", names).add("rub1", rub1_column);
    rub1.add("name", fixtures::datafile::column_wide({u"x", u"y", u"z", u"w"}, false, names_opt));
    // "rub1" has to be in the file although only "rub2" is queried, since tbl_rub2 is unavailable
    // without it.
    data.add("rub1", rub1.build()).add("rub2", rub2.build());
    top.add("data", data.build());
    opened_city city(fixtures::datafile::simple_file(top));
    auto* table = city.get<tbl_rub2>();
    ASSERT_NE(table, nullptr);
    auto qr = q<tbl_rub2::i_query_rub1>([&](auto** o) { tbl_rub2::create_query_rub1(*table, o); });
    // find returns the first record with the given parent and leaves the length of its run in
    // count(): parent 2 covers records 3 to 7, so 3 and 5.
    EXPECT_EQ(qr->find(2), 3u);
    EXPECT_EQ(qr->count(), 5u);
    // Parent 3 lies inside the value range 1 to 4 but no record has it; 0 means none, as records
    // start at 1.
    EXPECT_EQ(qr->find(3), 0u);
    // key_of goes the other way, from a record to its parent. Record 8 has parent 4, and record 9
    // is past the end and gives 0.
    EXPECT_EQ(qr->key_of(8), 4u);
    EXPECT_EQ(qr->key_of(9), 0u);
    // A smaller parent after a larger one is allowed: find does not depend on the order of calls.
    EXPECT_EQ(qr->find(1), 1u);
    EXPECT_EQ(qr->count(), 2u);
    EXPECT_EQ(qr->find(4), 8u);
    EXPECT_EQ(qr->count(), 1u);
    EXPECT_EQ(qr->key_of(3), 2u);
    EXPECT_EQ(table->create_query()->name(4), u"d");
}

namespace {

// Returns a new data set on each call, so a test can change its copy without touching the others.
// The expected numbers in the tests below are positions in these lists, counted from 1.
city_data rubric_city()
{
    city_data c;
    c.rub1 = {Rubric(u"Еда"), Rubric(u"Авто")};
    // The number after a rubric's name is its parent's record on the level above. Both rub2 rows
    // belong to rub1 record 1; in rub3, record 1 belongs to rub2 record 1, and records 2 and 3 to
    // rub2 record 2.
    c.rub2 = {Rubric(u"Рестораны", 1), Rubric(u"Доставка", 1)};
    c.rub3 = {Rubric(u"Кафе", 1), Rubric(u"Пицца", 2), Rubric(u"Суши", 2)};
    c.rub3_alias = {{1, u"кофейня"}, {1, u"кофе"}, {3, u"роллы"}};
    // Twenty organisations cover each number used below, up to 12, and leave number 20 as one that
    // exists but has no advertising properties.
    for (int i = 0; i < 20; ++i)
        c.org.push_back(Org(u"Орг", std::uint32_t(i + 1)));
    // Organisation 3 stands twice under rubric 1 on purpose: the lookup must return the list as
    // stored, repeats included.
    c.indexes["rub_to_org"] = {{1, {3, 3, 5}}, {2, {8}}};
    c.ad_warnings = {u"Имеются противопоказания.", u"Не является офертой."};
    c.rub3_advertisement = {{1, 3, u"Кафе «Уют»", u"Лучший кофе", 2, {}}, {1, 5, u"Кафе «Лето»", u"Веранда", 0, {}},
                            {3, 8, u"Суши", u"Роллы", 1, {}}};
    // Rows start with rubric and organisation and are sorted by both, the order find_org walks.
    // Rubric 1 has no row, and the row for organisation 8 has an empty text.
    c.org_adprop = {{2, 3, 1, 7, 0, u"Горячая пицца", 1},
                    {2, 8, 2, 0, 0, u"", 0},
                    {2, 12, 3, 0, 0, u"Круглосуточно", 0},
                    {3, 4, 1, 0, 0, u"", 0}};
    // The second article exists but is empty, which differs from record 3, where seek itself
    // fails.
    c.chm_store = {"<html>статья</html>", ""};
    c.ad_discounts = {{u"Скидка 10%", u"Описание", u"Условия", u"CODE1", u"http://a.ru", u"Купон", 1767225600, 0, 1, 5},
                      {u"Скидка 20%", u"", u"", u"", u"", u"", 0, 4294967295u, 0, 0}};
    // Branch 5 names coupon 7 although only two coupons exist, so a reader of this index has to
    // check each number with seek.
    c.indexes["fil_to_discounts"] = {{2, {2, 1}}, {5, {7, 1}}};
    // Leaves out two columns that tbl_rub3 can do without; the table must still open.
    c.omit = {"rub3/id", "rub3/real_fil_count"};
    return c;
}

} // namespace

TEST(RubricTables, HierarchyAliasesAndOrganisations)
{
    opened_city city(rubric_city());
    auto* rub3 = city.get<tbl_rub3>();
    ASSERT_NE(rub3, nullptr);
    auto q2 = q<tbl_rub3::i_query_rub2>([&](auto** o) { tbl_rub3::create_query_rub2(*rub3, o); });
    // Records 2 and 3 have parent 2, so the first is 2 and the count is 2.
    EXPECT_EQ(q2->find(2), 2u);
    EXPECT_EQ(q2->count(), 2u);
    EXPECT_EQ(q2->find(1), 1u);
    EXPECT_EQ(q2->count(), 1u);
    EXPECT_EQ(q2->find(3), 0u);
    EXPECT_EQ(q2->key_of(3), 2u);
    EXPECT_EQ(rub3->create_cached_query()->name(3), u"Суши");
    EXPECT_FALSE(rub3->id || rub3->real_fil_count); // both optional
    auto* aliases = city.get<tbl_rub3_alias>();
    ASSERT_NE(aliases, nullptr);
    auto aq = aliases->create_query();
    std::vector<std::u16string> got;
    for (bool more = aq->first(1); more; more = aq->next())
        got.push_back(aq->text());
    EXPECT_EQ(got, (std::vector<std::u16string>{u"кофейня", u"кофе"}));
    // Rubric 2 exists but has no alias; first reports this with false.
    EXPECT_FALSE(aq->first(2));
    auto* index = city.get<idx_rub_to_org>();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(*index_cursor::lookup_all(*index, 1), (std::vector<std::uint32_t>{3, 3, 5}));

    // Availability along the levels.
    city_data c = rubric_city();
    // The assignment replaces the list set in rubric_city(), so the two optional columns are
    // written to this file.
    c.omit = {"org"};
    opened_city no_org(c);
    EXPECT_NE(no_org.get<tbl_rub3>(), nullptr);
    EXPECT_EQ(no_org.get<idx_rub_to_org>(), nullptr);
    city_data d = rubric_city();
    // Every level needs the one above it: without rub1 there is no rub2, hence no rub3, no aliases
    // and no rubric index, although the organisations are present.
    d.omit = {"rub1"};
    opened_city no_rub1(d);
    EXPECT_EQ(no_rub1.get<tbl_rub2>(), nullptr);
    EXPECT_EQ(no_rub1.get<tbl_rub3>(), nullptr);
    EXPECT_EQ(no_rub1.get<tbl_rub3_alias>(), nullptr);
    EXPECT_EQ(no_rub1.get<idx_rub_to_org>(), nullptr);
}

TEST(RubricTables, AdvertsAndWarnings)
{
    opened_city city(rubric_city());
    auto* adverts = city.get<tbl_rub3_advertisement>();
    auto* warnings = city.get<tbl_ad_warnings>();
    ASSERT_TRUE(adverts && warnings);
    auto list = q<tbl_rub3_advertisement::i_query_rub_advertisement>(
        [&](auto** o) { tbl_rub3_advertisement::create_query_rub_advertisement(*adverts, o); });
    std::vector<std::uint32_t> records;
    // first takes a rubric here, whereas seek on the plain query below takes an advert's record
    // number. Rubric 1 owns adverts 1 and 2.
    for (bool more = list->first(1); more; more = list->next())
        records.push_back(list->record());
    EXPECT_EQ(records, (std::vector<std::uint32_t>{1, 2}));
    // The argument is a rubric: advert record 2 exists, but rubric 2 has no adverts.
    EXPECT_FALSE(list->first(2));
    auto one = q<tbl_rub3_advertisement::i_query>([&](auto** o) { tbl_rub3_advertisement::create_query(*adverts, o); });
    ASSERT_TRUE(one->seek(1));
    EXPECT_EQ(one->org(), 3u);
    EXPECT_EQ(std::u16string(one->caption()), u"Кафе «Уют»");
    EXPECT_EQ(std::u16string(one->text()), u"Лучший кофе");
    // The value is a record number in the warnings table; record 2 is read from there below.
    EXPECT_EQ(one->warning(), 2u);
    EXPECT_FALSE(one->seek(4));
    auto wq = q<tbl_ad_warnings::i_query>([&](auto** o) { tbl_ad_warnings::create_query(*warnings, o); });
    ASSERT_TRUE(wq->seek(2));
    EXPECT_EQ(std::u16string(wq->warning()), u"Не является офертой.");

    city_data c = rubric_city();
    c.omit = {"rub3_advertisement/warning"};
    opened_city bare(c);
    auto bq = q<tbl_rub3_advertisement::i_query>(
        [&](auto** o) { tbl_rub3_advertisement::create_query(*bare.get<tbl_rub3_advertisement>(), o); });
    // Without the column each advert reports 0, even records 1 and 3, which carry 2 and 1 in the
    // full city. Since warnings count from 1, 0 refers to none.
    for (std::uint32_t r = 1; r <= 3; ++r) {
        ASSERT_TRUE(bq->seek(r));
        EXPECT_EQ(bq->warning(), 0u);
    }
}

TEST(RubricTables, FindOrgWalksAscendingOrganisations)
{
    opened_city city(rubric_city());
    auto* adprop = city.get<tbl_adprop>();
    ASSERT_NE(adprop, nullptr); // part "org_adprop"
    auto qa = q<tbl_adprop::i_query_orgadprop>([&](auto** o) { tbl_adprop::create_query_orgadprop(*adprop, o); });
    EXPECT_FALSE(qa->find_org(3)); // a new query stands on no record
    struct row {
        std::uint32_t org;
        bool found;
    };
    for (const row& r : {row{8, true}, row{5, false}, row{20, false}, row{3, true}, row{12, true}}) {
        // find_org only moves forward, so the query goes back to the start of the rubric before
        // each case; that lets the cases come in any order. Organisation 5 falls between 3 and 8,
        // and 20 lies after the last one, 12.
        ASSERT_TRUE(qa->first(2));
        EXPECT_EQ(qa->find_org(r.org), r.found) << r.org;
    }
    ASSERT_TRUE(qa->first(2));
    EXPECT_TRUE(qa->find_org(3));
    EXPECT_EQ(std::u16string(qa->ad_microcomment()), u"Горячая пицца");
    EXPECT_EQ(qa->ad_microcomment_warning(), 1u);
    EXPECT_EQ(qa->ad_banner(), 7u);
    // No first is needed between 3 and 8, because the second number is larger than the first.
    EXPECT_TRUE(qa->find_org(8));
    EXPECT_EQ(qa->ad_microcomment(), nullptr); // an empty text is no text
    EXPECT_EQ(qa->ad_listpos(), 2u);
    EXPECT_FALSE(qa->find_org(20));
    EXPECT_FALSE(qa->find_org(3)); // past the rubric: no record until the next first
    // A failed first also leaves the query on no record: organisation 3 is not found, though
    // rubric 2 has it.
    EXPECT_FALSE(qa->first(1));
    EXPECT_FALSE(qa->find_org(3));

    auto scan = q<tbl_adprop::i_query_adpropscan>([&](auto** o) { tbl_adprop::create_query_adpropscan(*adprop, o); });
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (bool more = scan->first(2); more; more = scan->next())
        pairs.emplace_back(scan->org(), scan->ad_listpos());
    // The scan ends with its rubric; the fourth row, of rubric 3, is not included.
    EXPECT_EQ(pairs, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 1}, {8, 2}, {12, 3}}));
}

TEST(RubricTables, StoredArticles)
{
    opened_city city(rubric_city());
    auto* store = city.get<tbl_chm_store>();
    ASSERT_NE(store, nullptr);
    auto sq = q<tbl_chm_store::i_query>([&](auto** o) { tbl_chm_store::create_query(*store, o); });
    ASSERT_TRUE(sq->seek(1));
    const std::string article = "<html>статья</html>";
    const byte_vector first = sq->data();
    EXPECT_EQ(std::string(first.begin(), first.end()), article);
    const byte_vector again = sq->data();
    EXPECT_EQ(again, first); // restored once, not twice
    ASSERT_TRUE(sq->seek(2));
    EXPECT_TRUE(sq->data().empty());
    EXPECT_FALSE(sq->seek(3));
    // After a failed seek the query holds no article, and data() gives an empty vector.
    EXPECT_TRUE(sq->data().empty());
}

TEST(RubricTables, DiscountCoupons)
{
    opened_city city(rubric_city());
    auto* table = city.get<tbl_ad_discounts>();
    auto* index = city.get<idx_fil_to_discounts>();
    ASSERT_TRUE(table && index);
    auto dq = q<tbl_ad_discounts::i_query>([&](auto** o) { tbl_ad_discounts::create_query(*table, o); });
    // Branch 5 lists coupon 7, which does not exist, and coupon 1.
    std::vector<std::u16string> headers;
    index_cursor cursor(*index);
    for (bool more = cursor.seek(5); more; more = cursor.next())
        if (dq->seek(cursor.value()))
            headers.push_back(dq->header());
    EXPECT_EQ(headers, (std::vector<std::u16string>{u"Скидка 10%"}));
    EXPECT_FALSE(cursor.seek(3)); // no coupons, no pass through the discount filter
    ASSERT_TRUE(dq->seek(1));
    EXPECT_EQ(dq->promocode(), u"CODE1");
    EXPECT_EQ(dq->web_coupon_href(), u"http://a.ru");
    EXPECT_EQ(dq->begin_time(), 1767225600u);
    EXPECT_EQ(dq->warning(), 1u);
    EXPECT_EQ(dq->pict(), 5u);
    EXPECT_EQ(dq->record(), 1u);
    ASSERT_TRUE(dq->seek(2));
    // The largest 32-bit unsigned value has to come back unchanged; read as a signed number it
    // would turn into -1.
    EXPECT_EQ(dq->end_time(), 4294967295u);
    // An empty description is an empty text, unlike ad_microcomment, which returns null for one.
    EXPECT_EQ(dq->description(), u"");

    city_data c = rubric_city();
    c.omit = {"ad_discounts/pict"};
    opened_city no_pict(c);
    auto nq = q<tbl_ad_discounts::i_query>(
        [&](auto** o) { tbl_ad_discounts::create_query(*no_pict.get<tbl_ad_discounts>(), o); });
    ASSERT_TRUE(nq->seek(1));
    // The coupon still opens without the column and gives 0 in place of its 5.
    EXPECT_EQ(nq->pict(), 0u);
    city_data d = rubric_city();
    d.omit = {"ad_discounts"};
    opened_city none(d);
    // The index part is still written, but it is unavailable once the coupons it points to are
    // absent.
    EXPECT_EQ(none.get<idx_fil_to_discounts>(), nullptr);
}
