// The directory tables read back from the generated demo city: what was
// generated is what the queries give.
#include "database/phone_number.h"
#include "database/tbl_branch_links.h"
#include "database/tbl_contact.h"
#include "database/tbl_fil.h"
#include "database/tbl_indexes.h"
#include "database/tbl_map.h"
#include "database/tbl_org.h"
#include "database/tbl_rubric.h"
#include "database/tbl_transport.h"
#include "database/uid_registry.h"
#include "test_tables_util.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace TarnData;
using namespace tables_test;
using fixtures::city::city_data;

namespace {

// The generated rows and the opened file come from the same shared object, so they describe one
// city. The reference is not const because the tests use indexes["..."], and the subscript would
// insert an empty entry for an unknown name.
city_data& data() { return small_city().data; }
opened_city& city() { return *small_city().city; }

} // namespace

TEST(GeneratedCity, IsDeterministicAndSized)
{
    using namespace fixtures::city;
    const description d = read_description(demo_description_path());
    // Two separate runs must give the same bytes. Other tests rely on this when they generate rows
    // and file in two calls and compare them.
    EXPECT_EQ(generate_file(d, generator_options::small()), generate_file(d, generator_options::small()));
    EXPECT_EQ(data().org.size(), 40u);
    EXPECT_EQ(data().fil.size(), 120u);
    std::map<std::uint32_t, std::uint32_t> per_org;
    for (auto& f : data().fil)
        ++per_org[f.org];
    // As many distinct organisations among the branches as there are organisations: none is left
    // without a branch. The 120 branches make three for each on average.
    EXPECT_EQ(per_org.size(), 40u);
    for (auto& p : per_org) {
        EXPECT_GE(p.second, 1u);
        EXPECT_LE(p.second, 20u);
    }
}

TEST(GeneratedCity, BranchesOfEveryOrganisation)
{
    auto* fil = city().get<tbl_fil>();
    ASSERT_NE(fil, nullptr);
    auto q = made<tbl_fil::i_query_org>([&](auto** o) { tbl_fil::create_query_org(*fil, o); });
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> runs; // org -> first, count
    for (std::uint32_t r = 1; r <= data().fil.size(); ++r) {
        // The expected runs are worked out from the rows. A first record of 0 means not yet set,
        // which is clear because records count from 1.
        auto& run = runs[data().fil[r - 1].org];
        if (run.first == 0)
            run.first = r;
        ++run.second;
    }
    // In a shuffled order, so that the query moves back and forth.
    for (std::uint32_t org = 40; org >= 1; org = org > 3 ? org - 3 : org - 1) {
        // The numbers run 40, 37, 34 and so on down to 4 and 1; the step from 1 gives 0 and ends
        // the loop. Each organisation asked for therefore lies before the previous one.
        SCOPED_TRACE(org);
        EXPECT_EQ(q->find(org), runs[org].first);
        EXPECT_EQ(q->count(), runs[org].second);
    }
    for (std::uint32_t r = 1; r <= data().fil.size(); ++r)
        EXPECT_EQ(q->key_of(r), data().fil[r - 1].org) << r;
    EXPECT_EQ(q->key_of(std::uint32_t(data().fil.size()) + 1), 0u);
    EXPECT_EQ(q->find(41), 0u);
}

TEST(GeneratedCity, CardScanGivesTitleAddressesByPriorityAndMapPoint)
{
    auto* fil = city().get<tbl_fil>();
    auto card = made<tbl_fil::i_query_cardscan>([&](auto** o) { tbl_fil::create_query_cardscan(*fil, o); });
    // A copy of the index as a map, so that asking for a branch without an entry adds an empty
    // list to the copy and leaves the shared city as it was.
    std::map<std::uint32_t, std::vector<std::uint32_t>> addresses(data().indexes["fil_to_addrelem"].begin(),
                                                                  data().indexes["fil_to_addrelem"].end());
    for (std::uint32_t r = 1; r <= data().fil.size(); ++r) {
        SCOPED_TRACE(r);
        const auto& row = data().fil[r - 1];
        ASSERT_TRUE(card->select(r));
        EXPECT_EQ(card->record(), r);
        EXPECT_EQ(card->title(), row.title);
        EXPECT_EQ(card->office(), row.office);
        EXPECT_EQ(card->http(), row.http);
        EXPECT_EQ(card->mailto(), row.mailto);
        EXPECT_EQ(card->wrk_time(), row.wrk_time);
        EXPECT_EQ(card->real_fil(), row.real_fil);
        const auto& list = card->addresses();
        ASSERT_EQ(list.size(), addresses[r].size());
        // Equal priorities are allowed next to each other; the order among them is not fixed here.
        for (std::size_t i = 1; i < list.size(); ++i)
            EXPECT_LE(list[i - 1].priority, list[i].priority);
        // The record number from the answer picks the row to compare with, so the check holds
        // whichever of several addresses with equal priority comes first. front() needs a list
        // that is not empty, so each generated branch must have an address.
        const auto& first = data().address_elem[list.front().address_record - 1];
        EXPECT_EQ(list.front().building, first.building);
        EXPECT_EQ(list.front().street.street_name_text, data().street[first.street - 1].name);
        EXPECT_EQ(card->map_oid(), first.map_oid);
        EXPECT_TRUE(card->has_map_point());
        EXPECT_EQ(card->map_x(), first.map_x);
        EXPECT_EQ(card->map_y(), first.map_y);
        EXPECT_FALSE(card->next());
    }
    // first/next walk the branches of one organisation in record order.
    const std::uint32_t org = data().fil.back().org;
    std::vector<std::uint32_t> walked;
    for (bool more = card->first(org); more; more = card->next())
        walked.push_back(card->record());
    std::vector<std::uint32_t> expected;
    for (std::uint32_t r = 1; r <= data().fil.size(); ++r)
        if (data().fil[r - 1].org == org)
            expected.push_back(r);
    // Comparing whole lists checks the order and also that no branch is missing, doubled or taken
    // from another organisation.
    EXPECT_EQ(walked, expected);
}

TEST(GeneratedCity, OrganisationCards)
{
    auto* org = city().get<tbl_org>();
    ASSERT_NE(org, nullptr);
    auto q = made<tbl_org::i_query_cardscan>([&](auto** o) { tbl_org::create_query_cardscan(*org, o); });
    for (std::uint32_t r = 1; r <= data().org.size(); ++r) {
        const auto& row = data().org[r - 1];
        ASSERT_TRUE(q->seek(r));
        EXPECT_EQ(q->id(), row.id);
        EXPECT_EQ(q->name(), row.name);
        EXPECT_EQ(q->ad_level(), row.ad_level);
        EXPECT_EQ(q->ad_file(), row.ad_file);
        EXPECT_EQ(q->real_fil_count(), row.real_fil_count);
        EXPECT_EQ(q->has_discounts(), row.has_discounts);
        // The text comes as a pointer and must not be null here: with the column present, an empty
        // comment is an empty text, while without the column it would be null.
        EXPECT_EQ(std::u16string(q->ad_microcomment()), row.ad_microcomment);
    }
    EXPECT_FALSE(q->seek(std::uint32_t(data().org.size()) + 1));
}

TEST(GeneratedCity, ContactsOfTheNewAndTheOldShape)
{
    using namespace fixtures::city;
    const description d = read_description(demo_description_path());
    // The two shapes are a contact table of its own, and an older one with phones in a phone table
    // and web and mail addresses in the branch row. One query interface has to serve both.
    generator_options old = generator_options::small();
    old.old_contacts = true;
    const city_data old_data = generate(d, old);
    opened_city old_city(generate_file(d, old));
    // The old city has no contact table, yet the query below is still made from its table
    // directory. That is why create_contact_query takes the directory and not a table.
    ASSERT_EQ(old_city.get<tbl_fil_contact>(), nullptr);

    auto contacts = made<tbl_fil_contact::i_query_cardscan>(
        [&](auto** o) { tbl_fil_contact::create_contact_query(city().tables(), o); });
    auto old_contacts = made<tbl_fil_contact::i_query_cardscan>(
        [&](auto** o) { tbl_fil_contact::create_contact_query(old_city.tables(), o); });
    ASSERT_TRUE(contacts && old_contacts);
    for (std::uint32_t f = 1; f <= data().fil.size(); ++f) {
        SCOPED_TRACE(f);
        std::vector<std::u16string> got, want;
        // Each contact becomes one text of type, colon and value. The phone and the electronic
        // address are joined without a separator on both sides, so the comparison needs no rule
        // for which of them is filled.
        for (bool more = contacts->first(f); more; more = contacts->next())
            got.push_back(std::u16string(1, char16_t(contacts->type())) + u":" + contacts->phone() +
                          contacts->eaddr());
        for (auto& c : data().fil_contact)
            if (c.fil == f)
                want.push_back(std::u16string(1, c.type) + u":" + c.phone + c.eaddr);
        EXPECT_EQ(got, want);

        got.clear();
        want.clear();
        for (bool more = old_contacts->first(f); more; more = old_contacts->next())
            got.push_back(std::u16string(1, char16_t(old_contacts->type())) + u":" + old_contacts->phone() +
                          old_contacts->eaddr() + u"/" + old_contacts->comment());
        // The old shape has a fixed order: the phones in row order, then the web address, then the
        // mail address. A phone of type 0 is reported as "p" and any other type as "f".
        for (auto& p : old_data.fil_phone)
            if (p.fil == f)
                want.push_back(std::u16string(p.type ? u"f:" : u"p:") + p.phone + u"/" + p.comment);
        // An empty web or mail address gives no contact at all. The closing slash stands before
        // the comment, which is empty for these two kinds.
        if (!old_data.fil[f - 1].http.empty())
            want.push_back(u"w:" + old_data.fil[f - 1].http + u"/");
        if (!old_data.fil[f - 1].mailto.empty())
            want.push_back(u"m:" + old_data.fil[f - 1].mailto + u"/");
        EXPECT_EQ(got, want);
    }
}

TEST(GeneratedCity, PhonesFormatWithTheirTemplates)
{
    auto* formats = city().get<tbl_phone_format>();
    ASSERT_NE(formats, nullptr);
    auto q = made<tbl_phone_format::i_query_phone_format>(
        [&](auto** o) { tbl_phone_format::create_query_phone_format(formats, o); });
    auto contacts = made<tbl_fil_contact::i_query_cardscan>(
        [&](auto** o) { tbl_fil_contact::create_contact_query(city().tables(), o); });
    ASSERT_TRUE(contacts->first(1));
    // The template check needs a phone, so the first contact of branch 1 has to be one.
    ASSERT_EQ(contacts->type(), std::uint32_t('p'));
    const std::u16string phone = contacts->phone(); // "+7 (4012) dd-dd-dd"
    const std::u16string formatted = format_phone_number(phone, q->format(1));
    // The first nine characters are the country and area codes with their signs; formatting must
    // leave them as they are.
    EXPECT_EQ(formatted.substr(0, 9), u"+7 (4012)");
    // Template "000-00-00": the six digits of the last group leave its first
    // position empty, and what lies left of it is not copied.
    EXPECT_EQ(format_phone_number(u"+7 (4012) 55-12-34", q->format(2)), u"+7 (4012) 55-12-34");
    // Digits fill the template from the right: 551234 becomes 55-12-34, and the seven digits
    // 5512345 become 551-23-45, with the extra digit going to the first group.
    EXPECT_EQ(format_phone_number(u"+7 (4012) 551234", q->format(1)), u"+7 (4012) 55-12-34");
    EXPECT_EQ(format_phone_number(u"+7 (4012) 5512345", q->format(1)), u"+7 (4012) 551-23-45");
    // Format 0 is no stored record and gives a built-in template instead of an empty text.
    EXPECT_EQ(q->format(0), u"0-000-000-00-00");
}

TEST(GeneratedCity, DefaultCityAndStreetNames)
{
    auto* cities = city().get<tbl_city>();
    auto* streets = city().get<tbl_street>();
    ASSERT_TRUE(cities && streets);
    // This goes together with the next check: a single street without a city would turn the
    // default city into 0.
    EXPECT_FALSE(streets->has_street_without_city());
    EXPECT_EQ(cities->default_city(), 1);
    auto q = made<tbl_street::i_query_street_name>([&](auto** o) { tbl_street::create_query_street_name(*streets, o); });
    auto cq = made<tbl_city::i_query_city>([&](auto** o) { tbl_city::create_query_city(*cities, o); });
    EXPECT_TRUE(cq->is_default_city(1));
    EXPECT_FALSE(cq->is_default_city(2));
    for (std::uint32_t s = 1; s <= data().street.size(); ++s) {
        const auto& row = data().street[s - 1];
        const name_record& n = q->street_name(s);
        EXPECT_EQ(n.street_record, s);
        EXPECT_EQ(n.street_name_text, row.name);
        EXPECT_EQ(n.city_record, row.city);
        // City 1 is the default, so its streets come with an empty city name, while city_record
        // above still holds the real number. Hiding the name does not lose the link.
        EXPECT_EQ(n.city_name, row.city == 1 ? u"" : data().city[row.city - 1].name);
    }
    std::u16string name;
    EXPECT_EQ(cq->name(name, 2), data().city[1].name);
    EXPECT_EQ(cq->map_oid(2), data().city[1].map_oid);
}

TEST(GeneratedCity, RubricHierarchyFindAndCount)
{
    auto* rub2 = city().get<tbl_rub2>();
    auto* rub3 = city().get<tbl_rub3>();
    ASSERT_TRUE(rub2 && rub3);
    auto q1 = made<tbl_rub2::i_query_rub1>([&](auto** o) { tbl_rub2::create_query_rub1(*rub2, o); });
    auto q2 = made<tbl_rub3::i_query_rub2>([&](auto** o) { tbl_rub3::create_query_rub2(*rub3, o); });
    for (std::uint32_t r1 = 1; r1 <= data().rub1.size(); ++r1) {
        // Walks from the top down through both queries and collects the third-level records; the
        // same set is then worked out from the bottom up through the parent numbers.
        std::set<std::uint32_t> third;
        const std::uint32_t first = q1->find(r1);
        ASSERT_NE(first, 0u);
        const std::uint32_t n = q1->count();
        // Children lie side by side, so a first record and a count describe them: first 4 with
        // count 3 means the records 4, 5 and 6.
        for (std::uint32_t r2 = first; r2 < first + n; ++r2) {
            EXPECT_EQ(data().rub2[r2 - 1].parent, r1);
            const std::uint32_t f3 = q2->find(r2);
            ASSERT_NE(f3, 0u);
            // The count is read once, right after find(r2), because it belongs to the rubric found
            // last.
            for (std::uint32_t r3 = f3, m = q2->count(); r3 < f3 + m; ++r3)
                third.insert(r3);
        }
        std::set<std::uint32_t> want;
        // Two steps up: the parent of the third-level row gives the second-level row, whose parent
        // has to be r1. Record numbers count from 1 and rows from 0, hence the subtractions.
        for (std::uint32_t r3 = 1; r3 <= data().rub3.size(); ++r3)
            if (data().rub2[data().rub3[r3 - 1].parent - 1].parent == r1)
                want.insert(r3);
        EXPECT_EQ(third, want) << r1;
    }
    EXPECT_EQ(q2->key_of(1), data().rub3[0].parent);
    // Organisations of a rubric through "rub_to_org" and the link tables.
    auto* index = city().get<idx_rub_to_org>();
    ASSERT_NE(index, nullptr);
    const auto& expected = data().indexes["rub_to_org"].begin()->second;
    // Looks up the first key of the index and expects its whole list in the stored order. The
    // result is tested before use, since it can be empty-handed for an unknown key.
    auto values = index_cursor::lookup_all(*index, data().indexes["rub_to_org"].begin()->first);
    ASSERT_TRUE(values);
    EXPECT_EQ(*values, expected);
    auto links = made<itf_rub::i_query_rub>([&](auto** o) { tbl_org_rub::create_query(*city().get<tbl_org_rub>(), o); });
    ASSERT_TRUE(links->first(1));
    EXPECT_EQ(links->rub(), data().org_rub[0].rub);
}

TEST(GeneratedCity, AdvertisingPropertiesFindOrg)
{
    auto* adprop = city().get<tbl_adprop>();
    ASSERT_NE(adprop, nullptr);
    auto q = made<tbl_adprop::i_query_orgadprop>([&](auto** o) { tbl_adprop::create_query_orgadprop(*adprop, o); });
    ASSERT_FALSE(data().org_adprop.empty());
    for (const auto& row : data().org_adprop) {
        // first(rub) chooses the rubric and find_org then searches within it, so the two calls
        // belong in this order for each row.
        ASSERT_TRUE(q->first(row.rub));
        EXPECT_TRUE(q->find_org(row.org));
        EXPECT_EQ(q->ad_listpos(), row.ad_listpos);
        EXPECT_EQ(std::u16string(q->ad_microcomment()), row.ad_microcomment);
    }
}

TEST(GeneratedCity, DiscountsOfBranches)
{
    auto* index = city().get<idx_fil_to_discounts>();
    auto* table = city().get<tbl_ad_discounts>();
    ASSERT_TRUE(index && table);
    auto q = made<tbl_ad_discounts::i_query>([&](auto** o) { tbl_ad_discounts::create_query(*table, o); });
    index_cursor cursor(*index);
    std::uint32_t seen = 0;
    for (std::uint32_t f = 1; f <= data().fil.size(); ++f) {
        auto it = data().indexes["fil_to_discounts"].find(f);
        // The cursor must find a key exactly when the generated index has it, so a branch without
        // discounts is checked too before it is skipped.
        ASSERT_EQ(cursor.seek(f), it != data().indexes["fil_to_discounts"].end());
        if (it == data().indexes["fil_to_discounts"].end())
            continue;
        // The index holds discount records counted from 1. After seek the cursor stands on the
        // first value, so the row to compare with is the first in the list.
        const auto& want = data().ad_discounts[it->second.front() - 1];
        ASSERT_TRUE(q->seek(cursor.value()));
        EXPECT_EQ(q->header(), want.header);
        EXPECT_EQ(q->promocode(), want.promocode);
        EXPECT_EQ(q->web_coupon_alias(), want.web_coupon_alias);
        EXPECT_EQ(q->begin_time(), want.begin_time);
        EXPECT_EQ(q->end_time(), want.end_time);
        EXPECT_EQ(q->warning(), want.warning);
        ++seen;
    }
    // Without this the test would pass on a city in which no branch had a discount.
    EXPECT_GT(seen, 0u);
}

TEST(GeneratedCity, RoutePathWithGeometry)
{
    auto* routes = city().get<tbl_tr_route>();
    auto* segments = city().get<tbl_tr_segment>();
    ASSERT_TRUE(routes && segments);
    auto info = made<tbl_tr_route::i_query_route_info>([&](auto** o) { tbl_tr_route::create_query_route_info(*routes, o); });
    auto path = made<tbl_tr_segment::i_query_route_segments>(
        [&](auto** o) { tbl_tr_segment::create_query_route_segments(*segments, o); });
    for (std::uint32_t r = 1; r <= data().tr_route.size(); ++r) {
        SCOPED_TRACE(r);
        const auto& row = data().tr_route[r - 1];
        ASSERT_TRUE(info->seek(r));
        EXPECT_EQ(std::u16string(info->name()), row.name);
        EXPECT_EQ(info->type(), row.type);
        EXPECT_EQ(info->first_station_name(), data().station_name[row.first - 1].name);
        EXPECT_EQ(info->last_station_name(), data().station_name[row.last - 1].name);
        std::vector<std::uint32_t> bays, geometry, want_bays, want_geometry;
        for (bool more = path->first(r); more; more = path->next()) {
            bays.push_back(path->endbay());
            // The map values are walked anew for each segment and put one after another, so
            // geometry holds the whole route in travel order.
            for (bool g = path->map_first(); g; g = path->map_next())
                geometry.push_back(path->map_value());
        }
        for (std::uint32_t s = 1; s <= data().tr_segment.size(); ++s)
            if (data().tr_segment[s - 1].route == r) {
                want_bays.push_back(data().tr_segment[s - 1].endbay);
                // A segment without an entry adds no geometry but still adds its end bay, so the
                // two lists may differ in length.
                auto it = data().indexes["segment_to_map"].find(s);
                if (it != data().indexes["segment_to_map"].end())
                    want_geometry.insert(want_geometry.end(), it->second.begin(), it->second.end());
            }
        EXPECT_EQ(bays, want_bays);
        EXPECT_EQ(geometry, want_geometry);
        // Two empty lists would be equal as well, so each route must have some geometry for the
        // comparison to mean anything.
        EXPECT_FALSE(geometry.empty());
    }
    EXPECT_STREQ(route_type_name(data().tr_route[0].type), "Bus");
}

TEST(GeneratedCity, StationTypeRule)
{
    auto* stations = city().get<tbl_station_name>();
    ASSERT_NE(stations, nullptr);
    auto q = made<tbl_station_name::i_query_station>(
        [&](auto** o) { tbl_station_name::create_query_station(*stations, o); });
    for (std::uint32_t s = 1; s <= data().station_name.size(); ++s) {
        const auto& row = data().station_name[s - 1];
        EXPECT_EQ(q->type(s), row.type);
        // Type 1 alone marks a metro station.
        EXPECT_EQ(q->is_metro(s), row.type == 1);
        EXPECT_EQ(std::u16string(q->name(s)), row.name);
        EXPECT_EQ(q->av_weight(s), row.av_weight);
    }
    // A stop bay leads to its station.
    auto* to_station = city().get<idx_map_to_station>();
    ASSERT_NE(to_station, nullptr);
    // Takes the first stop bay of the index and expects the cursor to give the first station
    // stored for it.
    const auto& bay = *data().indexes["map_to_station"].begin();
    index_cursor c(*to_station);
    ASSERT_TRUE(c.seek(bay.first));
    EXPECT_EQ(c.value(), bay.second.front());
}

TEST(GeneratedCity, RubricUidsResolveLevelByLevel)
{
    query_uid_to_record_ref resolver(city().tables());
    // The three levels share code 28 and overlapping pks; the high gtk bits
    // pick the level.
    for (std::uint32_t level = 1; level <= 3; ++level) {
        // The code sits in the low 16 bits and the level above them: level 2 gives 28 + 2 * 65536
        // = 131100. Key 500 belongs to the first record on all three levels, so the level bits
        // alone decide which table is returned.
        const RecordRef uid(28u | (level << 16), 500);
        const TableRecord found = resolver.resolve(uid);
        EXPECT_EQ(found.record, 1u) << level;
        // The casts give the three branches one common pointer type, which the conditional
        // expression needs.
        table_base* expected = level == 3 ? static_cast<table_base*>(city().get<tbl_rub3>())
                               : level == 2 ? static_cast<table_base*>(city().get<tbl_rub2>())
                                            : static_cast<table_base*>(city().get<tbl_rub1>());
        EXPECT_EQ(found.table, expected) << level;
    }
    // A pk that only the first level holds is found after the third and
    // second were tried.
    const std::uint32_t only_rub3 = 500 + std::uint32_t(data().rub3.size()) - 1;
    // Keys run on from 500, so five third-level rubrics would end with 504 in record 5. There must
    // be more of them than second-level ones, or that last key would exist on the second level
    // too.
    ASSERT_GT(data().rub3.size(), data().rub2.size());
    EXPECT_EQ(resolver.resolve(RecordRef(28u | (3u << 16), std::int32_t(only_rub3))).record,
              std::uint32_t(data().rub3.size()));
    // The same key with level 1 finds nothing: the search does not slip down to the third level,
    // where the key exists.
    EXPECT_EQ(resolver.resolve(RecordRef(28u | (1u << 16), std::int32_t(only_rub3))).table, nullptr);
}

TEST(GeneratedCity, EveryUidKindResolves)
{
    query_uid_to_record_ref resolver(city().tables());
    std::set<std::uint32_t> codes;
    for (const uid_registry_row* row = uid_registry_begin(); row != uid_registry_end(); ++row) {
        table_with_uid* table = row->uid_table(city().tables());
        ASSERT_NE(table, nullptr) << row->code;
        auto uids = table->create_query_uid();
        // The last record of each table, found through its uid.
        std::uint32_t last = 1;
        // A gtk of 0 marks a record past the end, so the loop stops at the last one. It begins at
        // record 1 without testing it; the validity check below covers a table with no records.
        while (uids->gtk(last + 1) != 0)
            ++last;
        const RecordRef uid = uids->uid(last);
        ASSERT_TRUE(uid.IsValid()) << row->code;
        EXPECT_EQ(uid.kind(), row->code);
        const TableRecord found = resolver.resolve(uid);
        EXPECT_EQ(found.record, last) << row->code;
        // A row names two tables: the one that stores the uids and the one the answer points to.
        // The expected table is the second.
        EXPECT_EQ(found.table, row->table(city().tables())) << row->code;
        codes.insert(row->code);
    }
    // The three rubric levels are separate rows with the shared code 28, so 22 rows give 22 - 2 =
    // 20 distinct codes. A newly registered kind changes both numbers.
    EXPECT_EQ(codes.size(), 20u);
    EXPECT_EQ(uid_registry_end() - uid_registry_begin(), 22);
    // A reference that leads nowhere gives a result with a null table and raises no error.
    EXPECT_EQ(resolver.resolve(RecordRef(27, 1)).table, nullptr);
    EXPECT_EQ(resolver.resolve(RecordRef(123, 999999)).table, nullptr);
}
