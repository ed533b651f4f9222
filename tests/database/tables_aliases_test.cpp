// The alias tables of organisations and third-level rubrics: their queries,
// their availability (each needs its base table), and the getter of the
// advertising-properties table under its part name "org_adprop".
#include "database/tbl_org.h"
#include "database/tbl_rubric.h"
#include "fixtures/datafile_writer.h"
#include "test_tables_util.h"

#include <gtest/gtest.h>

#include <functional>

using namespace TarnData;
using namespace fixtures::city;
using namespace tables_test;

namespace {

// Record i gets the id i and a name ending in the single character '0' + i, which is a digit for n
// up to 9; alias_city asks for 6.
std::vector<org_row> orgs(std::uint32_t n)
{
    std::vector<org_row> rows;
    for (std::uint32_t i = 1; i <= n; ++i)
        rows.push_back({u"Орг " + std::u16string(1, char16_t(u'0' + i)), i, u"", 0, 0, 0, u"", 0, 0, false, {}});
    return rows;
}

city_data alias_city()
{
    city_data c;
    c.org = orgs(6);
    // Alias records 1, 2, 3 of the base records 2, 2, 5.
    c.org_alias = {{2, u"Альфа"}, {2, u"Alpha"}, {5, u"Бета"}};
    // One first-level rubric holds one second-level rubric, which holds all five third-level ones,
    // so leaving out any level breaks the chain the third level needs. There is one third-level
    // rubric fewer than there are organisations.
    c.rub1 = {Rubric(u"Еда")};
    c.rub2 = {Rubric(u"Рестораны", 1)};
    c.rub3 = {Rubric(u"Кафе", 1), Rubric(u"Бары", 1), Rubric(u"Пиццерии", 1), Rubric(u"Суши", 1),
              Rubric(u"Столовые", 1)};
    c.rub3_alias = {{2, u"паб"}, {2, u"пивная"}, {5, u"буфет"}};
    return c;
}

// The aliases of a base record through the iterating query.
std::vector<std::pair<std::uint32_t, std::u16string>> aliases_of(const srv_alias_table_impl& table, std::uint32_t base)
{
    auto q = table.create_query();
    // The pairs carry the number of the alias record and its text, not the base number: for base 5
    // of alias_city the result is the single pair of 3 and its text.
    std::vector<std::pair<std::uint32_t, std::u16string>> out;
    for (bool more = q->first(base); more; more = q->next())
        out.emplace_back(q->record(), q->text());
    return out;
}

using aliases = std::vector<std::pair<std::uint32_t, std::u16string>>;

} // namespace

TEST(AliasTables, QueriesOfOrganisationAndRubricAliases)
{
    opened_city city(alias_city());
    // Both alias tables use the bases 2, 2 and 5, so one set of expectations serves both and just
    // the texts differ.
    struct table_case {
        const char* name;
        const srv_alias_table_impl* table;
        std::u16string first, second, third;
    } cases[] = {
        {"org_alias", city.get<tbl_org_alias>(), u"Альфа", u"Alpha", u"Бета"},
        {"rub3_alias", city.get<tbl_rub3_alias>(), u"паб", u"пивная", u"буфет"},
    };
    for (const table_case& t : cases) {
        SCOPED_TRACE(t.name);
        ASSERT_NE(t.table, nullptr);
        EXPECT_EQ(aliases_of(*t.table, 2), (aliases{{1, t.first}, {2, t.second}}));
        EXPECT_EQ(aliases_of(*t.table, 5), (aliases{{3, t.third}}));
        EXPECT_TRUE(aliases_of(*t.table, 3).empty());
        // Base 6 is an organisation without aliases in the first case, but lies past the five
        // rubrics in the second; both must give an empty walk.
        EXPECT_TRUE(aliases_of(*t.table, 6).empty());

        auto q = t.table->create_query_alias();
        // first_alias takes a base record and gives the number of its first alias record, with 0
        // for none. alias_text takes that alias number, so base 5 leads to alias 3 and to the
        // third text.
        EXPECT_EQ(q->first_alias(2), 1u);
        EXPECT_EQ(q->first_alias(5), 3u);
        EXPECT_EQ(q->first_alias(3), 0u);
        EXPECT_EQ(q->first_alias(1), 0u);
        EXPECT_EQ(q->first_alias(9), 0u);
        ASSERT_NE(q->alias_text(3), nullptr);
        EXPECT_EQ(std::u16string(q->alias_text(3)), t.third);
        ASSERT_NE(q->alias_text(1), nullptr);
        EXPECT_EQ(std::u16string(q->alias_text(1)), t.first);
        // There are three alias records, so number 4 gives a null pointer. This is why the texts
        // above are asserted non-null before a string is built from them.
        EXPECT_EQ(q->alias_text(4), nullptr);
    }
    // One object per type.
    EXPECT_EQ(city.get<tbl_org_alias>(), city.get<tbl_org_alias>());
    EXPECT_EQ(city.get<tbl_rub3_alias>(), city.get<tbl_rub3_alias>());
}

TEST(AliasTables, AvailableOnlyWithTheirBaseTables)
{
    struct availability_case {
        const char* omitted;
        bool org_alias;
        bool rub3_alias;
    } cases[] = {
        {"", true, true},
        {"org", false, true},
        {"org_alias", false, true},
        {"rub3", true, false},
        {"rub2", true, false}, // the rubric table of the third level needs the second
        {"rub1", true, false},
        {"rub3_alias", true, false},
    };
    for (const availability_case& a : cases) {
        SCOPED_TRACE(a.omitted);
        // The city is built afresh for each case, so a part left out in one case is back in the
        // next.
        city_data c = alias_city();
        if (*a.omitted)
            c.omit = {a.omitted};
        opened_city city(c);
        EXPECT_EQ(city.get<tbl_org_alias>() != nullptr, a.org_alias);
        EXPECT_EQ(city.get<tbl_rub3_alias>() != nullptr, a.rub3_alias);
        // The alias part itself is there unless it was left out.
        const bool alias_part = city.tables().parts().find("org_alias") != nullptr;
        // With "org" left out the alias part is still in the file, yet the getter gives null. The
        // null then comes from the base table and not from a lost alias part.
        EXPECT_EQ(alias_part, std::string(a.omitted) != "org_alias");
    }
}

TEST(AliasTables, GeneratedCityAliases)
{
    generated& g = small_city();
    auto* orgs = g.city->get<tbl_org_alias>();
    auto* rubrics = g.city->get<tbl_rub3_alias>();
    ASSERT_TRUE(orgs && rubrics);
    // With no rows the loop in check would run zero times and the test would pass without
    // comparing anything.
    ASSERT_FALSE(g.data.org_alias.empty());
    ASSERT_FALSE(g.data.rub3_alias.empty());
    auto check = [](const srv_alias_table_impl& table, const std::vector<alias_row>& rows) {
        // Alias numbers are row positions plus one, grouped by base in rising order. Rows with the
        // bases 2, 2, 5 give base 2 the aliases 1 and 2, and base 5 the alias 3, which is the
        // order the query has to follow.
        std::map<std::uint32_t, aliases> expected;
        for (std::uint32_t i = 0; i < rows.size(); ++i)
            expected[rows[i].base].emplace_back(i + 1, rows[i].alias);
        for (const auto& e : expected)
            EXPECT_EQ(aliases_of(table, e.first), e.second) << e.first;
    };
    check(*orgs, g.data.org_alias);
    check(*rubrics, g.data.rub3_alias);
}

TEST(AdvertisingProperties, FoundUnderTheirPartName)
{
    city_data c;
    // Both rows have the rubric 2. The scan must stop at the first of them, which has organisation
    // 3 and list position 1, and not at organisation 8 in position 2.
    c.org_adprop = {{2, 3, 1, 7, 0, u"Горячая пицца", 1}, {2, 8, 2, 0, 0, u"", 0}};
    opened_city city(c);
    auto* adprop = city.get<tbl_adprop>();
    ASSERT_NE(adprop, nullptr);
    EXPECT_EQ(city.get<tbl_adprop>(), adprop);
    auto scan = made<tbl_adprop::i_query_adpropscan>([&](auto** o) { tbl_adprop::create_query_adpropscan(*adprop, o); });
    ASSERT_TRUE(scan->first(2));
    EXPECT_EQ(scan->org(), 3u);
    EXPECT_EQ(scan->ad_listpos(), 1u);

    // The same table stored under the part name "adprop" is not found.
    const auto* part = city.tables().parts().find("org_adprop");
    ASSERT_NE(part, nullptr);
    std::string content(part->view.length(), '\0');
    part->view.read_exact(0, &content[0], part->view.length());
    // Wraps the same table bytes in a "data" directory as its sole part, so the two files built
    // below differ in nothing but the part name. The inner directory is filled before build()
    // turns it into the content added to the outer one.
    auto file_with = [&](const std::string& name) {
        fixtures::datafile::part_dir data;
        data.add(name, content);
        fixtures::datafile::part_dir top;
        top.add("data", data.build());
        return fixtures::datafile::simple_file(top);
    };
    opened_city renamed(file_with("adprop"));
    EXPECT_EQ(renamed.get<tbl_adprop>(), nullptr);
    // The counterpart under the right name shows that the table opens without other parts beside
    // it, so the null above is due to the name.
    opened_city same(file_with("org_adprop"));
    EXPECT_NE(same.get<tbl_adprop>(), nullptr);
}
