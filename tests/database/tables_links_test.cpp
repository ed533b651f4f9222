// Contacts in both shapes, phone templates, payments, rubric links, work
// schedules, transport, the map side's tables and uid resolution on small
// hand-made cities.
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

using namespace TarnData;
using namespace tables_test;
using namespace fixtures::city;

namespace tables_links_test {
namespace {

// The caller names only the interface Q; F is deduced from the lambda that fills the out pointer.
// The unique_ptr owns the query, and since the tests declare their opened_city first, the query is
// destroyed before the city it reads.
template <class Q, class F>
std::unique_ptr<Q> q(F f)
{
    return made<Q>(f);
}

// Four branches of one organisation: 1 with phones and both addresses, 2
// with web only, 3 with nothing, 4 with mail only.
city_data branch_city()
{
    city_data c;
    c.org = {Org(u"Орг", 1, 4)};
    // Records are numbered from 1 while the vectors start at 0, so fil[0] is branch 1 and fil[3]
    // is branch 4.
    c.fil.resize(4);
    for (auto& f : c.fil)
        f.org = 1;
    c.fil[0].http = u"http://a.ru";
    c.fil[0].mailto = u"a@a.ru";
    c.fil[1].http = u"http://b.ru";
    c.fil[3].mailto = u"d@d.ru";
    // Both phones belong to branch 1. The number after the phone is its kind: 0 is expected back
    // as type 'p' and 2 as 'f' when contacts are built from this table.
    c.fil_phone = {{1, u"55-12-34", 0, u"приёмная"}, {1, u"55-12-35", 2, u""}};
    // The phone is written differently here than in fil_phone, so the text a query returns shows
    // which of the two tables it came from.
    c.fil_contact = {{1, u'p', u"+7 (4012) 551234", u"", u"", u"", u"12", 2, u""},
                     {1, u's', u"", u"skype.name", u"", u"", u"", 0, u""},
                     {2, u'w', u"", u"http://b.ru", u"", u"В сети", u"", 0, u"Сайт"}};
    c.phone_format = {u"00-00-00", u"000-00-00"};
    c.payment_type = {{u"cash", u"Наличные", "P1"}, {u"visa", u"Visa", "P2"}};
    // Each pair is a branch and a payment record. Branch 1 has a real link to 2 and an empty link
    // 0, and branch 2 has none, which gives the tests a filled, a zero and a missing case.
    c.fil_payment = {{1, 2}, {1, 0}, {3, 1}};
    c.rub1 = {Rubric(u"Еда")};
    c.rub2 = {Rubric(u"Кафе", 1)};
    c.rub3 = {Rubric(u"Кофейни", 1), Rubric(u"Пекарни", 1)};
    c.fil_rub = {{1, 2}, {1, 0}, {2, 1}};
    c.org_rub = {{1, 1}};
    c.wrk_time = {u"<schedule/>", u"<schedule><day/></schedule>"};
    return c;
}

// Flattens each contact of a branch to "type:value|comment|group|extension|address name" so that a
// whole list can be compared at once. Phone and address are joined without a separator because a
// fixture row fills just one of them. A branch without contacts gives an empty vector, as first()
// returns false.
std::vector<std::u16string> contacts_of(tbl_fil_contact::i_query_cardscan& c, std::uint32_t fil)
{
    std::vector<std::u16string> out;
    for (bool more = c.first(fil); more; more = c.next())
        out.push_back(std::u16string(1, char16_t(c.type())) + u":" + c.phone() + c.eaddr() + u"|" + c.comment() +
                      u"|" + c.grpname() + u"|" + c.ph_ext() + u"|" + c.eaddr_name());
    return out;
}

} // namespace

TEST(ContactTables, ContactTableWinsOverTheOldShape)
{
    opened_city city(branch_city());
    // The old phone table is open as well, so the results below show a choice of fil_contact and
    // not the lack of an alternative.
    ASSERT_NE(city.get<tbl_fil_phone>(), nullptr);
    auto c = q<tbl_fil_contact::i_query_cardscan>(
        [&](auto** o) { tbl_fil_contact::create_contact_query(city.tables(), o); });
    EXPECT_EQ(contacts_of(*c, 1), (std::vector<std::u16string>{u"p:+7 (4012) 551234|||12|", u"s:skype.name||||"}));
    EXPECT_EQ(contacts_of(*c, 2), (std::vector<std::u16string>{u"w:http://b.ru||В сети||Сайт"}));
    EXPECT_TRUE(contacts_of(*c, 3).empty());
    // Branch 3 exists but has no contacts and branch 9 does not exist; both must look the same to
    // the caller, an empty list.
    EXPECT_TRUE(contacts_of(*c, 9).empty());
    // The earlier walks ran the query to its end, so first() is needed again to stand on a row
    // before ph_format() is read.
    ASSERT_TRUE(c->first(1));
    EXPECT_EQ(c->ph_format(), 2u);

    city_data d = branch_city();
    // These columns are optional: the table must still open without them, and their getters fall
    // back to empty text or 0.
    d.omit = {"fil_contact/grpname", "fil_contact/ph_ext", "fil_contact/eaddr_name", "fil_contact/ph_format"};
    opened_city bare(d);
    auto b = q<tbl_fil_contact::i_query_cardscan>(
        [&](auto** o) { tbl_fil_contact::create_contact_query(bare.tables(), o); });
    // Branch 2 is used because its row does hold a group name and an address name in the fixture,
    // so the empty results come from the dropped columns.
    ASSERT_TRUE(b->first(2));
    EXPECT_EQ(b->grpname(), u"");
    EXPECT_EQ(b->eaddr_name(), u"");
    EXPECT_EQ(b->ph_ext(), u"");
    EXPECT_EQ(b->ph_format(), 0u);
}

TEST(ContactTables, OldShapeFromPhonesWebAndMail)
{
    struct row {
        bool with_phones;
        std::uint32_t fil;
        std::vector<std::u16string> contacts;
    };
    // The expected order is phones, then web, then mail. Branch 5 is past the four records and
    // gives nothing, and without fil_phone branch 1 keeps its web and mail entries.
    const row rows[] = {
        {true, 1, {u"p:55-12-34|приёмная|||", u"f:55-12-35||||", u"w:http://a.ru||||", u"m:a@a.ru||||"}},
        {true, 2, {u"w:http://b.ru||||"}},
        {true, 3, {}},
        {true, 4, {u"m:d@d.ru||||"}},
        {true, 5, {}},
        {false, 1, {u"w:http://a.ru||||", u"m:a@a.ru||||"}},
    };
    for (const row& r : rows) {
        city_data c = branch_city();
        // Dropping fil_contact is what makes create_contact_query build its answers from the
        // branch and phone tables.
        c.omit = {"fil_contact"};
        if (!r.with_phones)
            c.omit.insert("fil_phone");
        opened_city city(c);
        auto old = q<tbl_fil_contact::i_query_cardscan>(
            [&](auto** o) { tbl_fil_contact::create_contact_query(city.tables(), o); });
        ASSERT_TRUE(old);
        EXPECT_EQ(contacts_of(*old, r.fil), r.contacts) << r.fil;
    }
    // Neither the contact table nor the branch table: no contact query.
    city_data none = branch_city();
    none.omit = {"fil_contact", "fil"};
    opened_city city(none);
    // The pointer starts as a non-null marker that is not dereferenced, so the check proves that
    // the call itself writes null and does not merely leave the variable alone.
    tbl_fil_contact::i_query_cardscan* out = reinterpret_cast<tbl_fil_contact::i_query_cardscan*>(1);
    tbl_fil_contact::create_contact_query(city.tables(), &out);
    EXPECT_EQ(out, nullptr);
}

TEST(ContactTables, PhoneTemplatesAreReadOnce)
{
    opened_city city(branch_city());
    auto* table = city.get<tbl_phone_format>();
    ASSERT_NE(table, nullptr);
    tbl_phone_format::query_phone_format fq(table);
    struct row {
        std::uint32_t record;
        const char16_t* format;
    };
    // The order matters: records 1 and 2 are each asked for twice, with other lookups in between,
    // and 0 and 3 lie outside the table and get the default template.
    for (const row& r : {row{1, u"00-00-00"}, row{2, u"000-00-00"}, row{1, u"00-00-00"}, row{0, u"0-000-000-00-00"},
                         row{3, u"0-000-000-00-00"}, row{2, u"000-00-00"}})
        EXPECT_EQ(fq.format(r.record), r.format) << r.record;
    // Six lookups cost two reads: one each for records 1 and 2. Repeats come from the cache, and
    // the out-of-range records 0 and 3 add no read.
    EXPECT_EQ(fq.reads(), 2u);
    // The reference is held across a lookup of another record. If the query reused one buffer for
    // its results, this text would change to the template of record 2.
    const std::u16string& first = fq.format(1);
    fq.format(2);
    EXPECT_EQ(first, u"00-00-00"); // a record's text stays its own
    // A query over a null table is allowed and answers with the default template, so callers need
    // no check of their own.
    tbl_phone_format::query_phone_format none(nullptr);
    EXPECT_EQ(none.format(1), u"0-000-000-00-00");
}

TEST(LinkTables, PaymentsRubricsAndSchedules)
{
    opened_city city(branch_city());
    auto* links = city.get<tbl_fil_payment>();
    auto* types = city.get<tbl_payment_type>();
    ASSERT_TRUE(links && types);
    auto pl = q<tbl_fil_payment::i_query_cardscan>([&](auto** o) { tbl_fil_payment::create_query_cardscan(*links, o); });
    auto pt = q<tbl_payment_type::i_query_payment_type>(
        [&](auto** o) { tbl_payment_type::create_query_payment_type(*types, o); });
    std::vector<std::u16string> names;
    // Branch 1 yields payments 2 and 0. The zero link is returned by the cursor and has to be
    // skipped by the caller, which leaves only Visa.
    for (bool more = pl->first(1); more; more = pl->next())
        if (pl->payment() != 0 && pt->seek(pl->payment()))
            names.push_back(pt->name());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Visa"}));
    EXPECT_FALSE(pl->first(2));
    ASSERT_TRUE(pt->seek(1));
    EXPECT_EQ(pt->code(), u"cash");
    // The bytes are kept in one named vector so that begin() and end() below belong to the same
    // object.
    const byte_vector pict = pt->pict();
    EXPECT_EQ(std::string(pict.begin(), pict.end()), "P1");
    // The type query can also be walked record by record: seek(1) and then next() reaches record
    // 2, and the following next() fails because the table has two records.
    ASSERT_TRUE(pt->next());
    EXPECT_EQ(pt->code(), u"visa");
    EXPECT_FALSE(pt->next());
    EXPECT_FALSE(pt->seek(3));

    auto fr = q<itf_rub::i_query_rub>([&](auto** o) { tbl_fil_rub::create_query(*city.get<tbl_fil_rub>(), o); });
    std::vector<std::uint32_t> rubs;
    for (bool more = fr->first(1); more; more = fr->next())
        rubs.push_back(fr->rub());
    EXPECT_EQ(rubs, (std::vector<std::uint32_t>{2, 0})); // a link to rubric 0 is given as 0
    EXPECT_FALSE(fr->first(3));

    auto* schedules = city.get<tbl_wrk_time>();
    ASSERT_NE(schedules, nullptr);
    EXPECT_EQ(schedules->record_count(), 2u);
    auto sq = q<tbl_wrk_time::i_query>([&](auto** o) { tbl_wrk_time::create_query(*schedules, o); });
    // Schedules are numbered from 1, so 2 is the last one; 0 and 3 fall outside and give a null
    // pointer instead of empty text.
    EXPECT_EQ(std::u16string(sq->schedule(2)), u"<schedule><day/></schedule>");
    EXPECT_EQ(sq->schedule(0), nullptr);
    EXPECT_EQ(sq->schedule(3), nullptr);

    // Availability of the link tables.
    city_data c = branch_city();
    // A table can be unavailable because a related one is missing: without fil_payment the payment
    // types do not open, and without rub3 neither the branch nor the organisation rubric links do.
    c.omit = {"fil_payment", "rub3"};
    opened_city partial(c);
    EXPECT_EQ(partial.get<tbl_payment_type>(), nullptr);
    EXPECT_EQ(partial.get<tbl_fil_rub>(), nullptr);
    EXPECT_EQ(partial.get<tbl_org_rub>(), nullptr);
}

namespace {

city_data transport_city()
{
    city_data c;
    // The second station has the metro flag set but type 2, which is the case that tells the type
    // column and the flag apart. The third has neither.
    c.station_name = {{u"Вокзал", 5, true, 2, 1, 0, 0, 0, {}},
                      {u"Рынок", 6, true, 0, 2, 0, 0, 0, {}},
                      {u"Парк", 7, false, 0, 0, 0, 0, 0, {}}};
    // Route 2 is the odd one: type 7 has no name, its first station is 0 and its last, 9, is past
    // the three stations. It also has no segments.
    c.tr_route = {{u"1", 1, 1, 2, {}}, {u"Т-5", 7, 0, 9, {}}, {u"3", 3, 3, 1, {}}};
    c.tr_segment = {{1, 901}, {1, 902}, {3, 903}};
    // Keys are segment records. Segment 2 is left out on purpose, so route 1 has one segment with
    // two map objects and one with none.
    c.indexes["segment_to_map"] = {{1, {7001, 7002}}, {3, {7003}}};
    c.indexes["map_to_station"] = {{901, {1}}, {902, {2}}};
    // After the post index come the purpose and the name, as record numbers with 0 for none:
    // building 1 has purpose 1 and no name, building 2 has name 2 and no purpose.
    c.building = {{u"238560", 1, 0}, {u"238561", 0, 2}};
    c.bld_name = {u"ТЦ «Радуга»", u"БЦ «Меридиан»"};
    c.bld_purpose = {u"Жилой дом"};
    c.bld_info = {{501, 1, 8}, {777, 2, 0}};
    c.indexes["map_to_building"] = {{501, {2, 1}}, {502, {1}}};
    c.geo_umlrcity = {{11, {}}};
    c.geo_umlrhous = {{501, {}}, {502, {}}};
    return c;
}

} // namespace

TEST(TransportTables, StationTypeRules)
{
    struct row {
        std::set<std::string> omit;
        std::vector<std::uint32_t> types;
    };
    const row rows[] = {
        {{}, {1, 2, 0}},                                  // "type" alone decides
        {{"station_name/type"}, {1, 1, 0}},               // "is_metro" without "type"
        {{"station_name/type", "station_name/is_metro"}, {0, 0, 0}},
    };
    for (const row& r : rows) {
        city_data c = transport_city();
        c.omit = r.omit;
        // With importance dropped in each run, importance() must be 0 for all three stations,
        // whatever the fixture holds.
        c.omit.insert("station_name/importance");
        opened_city city(c);
        auto sq = q<tbl_station_name::i_query_station>(
            [&](auto** o) { tbl_station_name::create_query_station(*city.get<tbl_station_name>(), o); });
        for (std::uint32_t s = 1; s <= 3; ++s) {
            EXPECT_EQ(sq->type(s), r.types[s - 1]) << s;
            // is_metro() follows the resolved type, not the raw column: station 2 has the flag
            // set, yet with type 2 it is not metro. Once the type column is gone, the flag makes
            // it type 1 and so metro.
            EXPECT_EQ(sq->is_metro(s), r.types[s - 1] == 1) << s;
            EXPECT_EQ(sq->importance(s), 0u);
        }
        EXPECT_EQ(sq->av_weight(3), 7u);
        EXPECT_EQ(sq->name(4), nullptr);
        EXPECT_EQ(sq->type(4), 0u);
    }
    // A bay that is no station's.
    opened_city city(transport_city());
    index_cursor c(*city.get<idx_map_to_station>());
    EXPECT_FALSE(c.seek(903));
}

TEST(TransportTables, RoutesAndSegments)
{
    opened_city city(transport_city());
    auto info = q<tbl_tr_route::i_query_route_info>(
        [&](auto** o) { tbl_tr_route::create_query_route_info(*city.get<tbl_tr_route>(), o); });
    ASSERT_TRUE(info->seek(2));
    EXPECT_EQ(info->first_station(), 0u);
    EXPECT_EQ(info->first_station_name(), u"");   // station 0
    EXPECT_EQ(info->last_station_name(), u"");    // past the station table
    EXPECT_STREQ(route_type_name(info->type()), "unknown");
    ASSERT_TRUE(info->seek(1));
    EXPECT_EQ(info->first_station_name(), u"Вокзал");
    EXPECT_EQ(info->last_station_name(), u"Рынок");
    EXPECT_FALSE(info->seek(4));

    auto seg = q<tbl_tr_segment::i_query_route_segments>(
        [&](auto** o) { tbl_tr_segment::create_query_route_segments(*city.get<tbl_tr_segment>(), o); });
    EXPECT_FALSE(seg->first(2)); // a route without segments
    ASSERT_TRUE(seg->first(1));
    EXPECT_EQ(seg->endbay(), 901u);
    // The map cursor is nested in the segment cursor: map_first() starts the list of the current
    // segment, here 7001 and 7002, and must be called again after the segment changes.
    ASSERT_TRUE(seg->map_first());
    EXPECT_EQ(seg->map_value(), 7001u);
    ASSERT_TRUE(seg->map_next());
    EXPECT_EQ(seg->map_value(), 7002u);
    EXPECT_FALSE(seg->map_next());
    ASSERT_TRUE(seg->next());
    EXPECT_EQ(seg->record(), 2u);
    EXPECT_FALSE(seg->map_first()); // no geometry of its own
    // Segment 3 exists but belongs to route 3, so the walk ends at the boundary of route 1 and not
    // at the end of the table.
    EXPECT_FALSE(seg->next());

    // Without stations and without the geometry index the queries still work.
    city_data c = transport_city();
    c.omit = {"station_name", "segment_to_map"};
    opened_city bare(c);
    auto bi = q<tbl_tr_route::i_query_route_info>(
        [&](auto** o) { tbl_tr_route::create_query_route_info(*bare.get<tbl_tr_route>(), o); });
    ASSERT_TRUE(bi->seek(1));
    EXPECT_EQ(bi->first_station_name(), u"");
    auto bs = q<tbl_tr_segment::i_query_route_segments>(
        [&](auto** o) { tbl_tr_segment::create_query_route_segments(*bare.get<tbl_tr_segment>(), o); });
    ASSERT_TRUE(bs->first(1));
    EXPECT_FALSE(bs->map_first());
}

TEST(MapTables, BuildingsAndFloors)
{
    opened_city city(transport_city());
    auto* b = city.get<tbl_building>();
    ASSERT_NE(b, nullptr);
    auto bq = q<tbl_building::i_query_building_info>(
        [&](auto** o) { tbl_building::create_query_building_info(*b, o); });
    // The index lists buildings 2 and 1 for map object 501, and the first in the list is the
    // answer, not the lowest number.
    EXPECT_EQ(bq->building_of_map(501), 2u);
    EXPECT_EQ(bq->building_of_map(503), 0u);
    EXPECT_EQ(std::u16string(bq->post_index(1)), u"238560");
    EXPECT_EQ(bq->post_index(0), nullptr);
    EXPECT_EQ(bq->name(1), u"");            // name 0
    EXPECT_EQ(bq->name(2), u"БЦ «Меридиан»");
    EXPECT_EQ(bq->purpose(1), u"Жилой дом");
    EXPECT_EQ(bq->purpose(2), u"");
    // Building 9 is past the table; text getters such as this one give empty text there, while
    // post_index() above gives null for record 0.
    EXPECT_EQ(bq->name(9), u"");

    auto iq = q<tbl_bld_info::i_query_info>([&](auto** o) { tbl_bld_info::create_query_info(*city.get<tbl_bld_info>(), o); });
    ASSERT_TRUE(iq->find(501));
    EXPECT_EQ(iq->elev_min(), 1u);
    // The top floor is the minimum plus the added count: 1 + 8 = 9. For object 777 it is 2 + 0 =
    // 2.
    EXPECT_EQ(iq->elev_top(), 9u);
    EXPECT_FALSE(iq->find(502));
    ASSERT_TRUE(iq->find(777));
    EXPECT_EQ(iq->elev_top(), 2u);

    city_data c = transport_city();
    c.omit = {"bld_info/elev_add", "bld_name"};
    opened_city bare(c);
    auto iq2 = q<tbl_bld_info::i_query_info>([&](auto** o) { tbl_bld_info::create_query_info(*bare.get<tbl_bld_info>(), o); });
    ASSERT_TRUE(iq2->find(501));
    // Without the elev_add column the addition counts as 0, so the top equals the minimum, 1 for
    // this object.
    EXPECT_EQ(iq2->elev_top(), iq2->elev_min());
    auto bq2 = q<tbl_building::i_query_building_info>(
        [&](auto** o) { tbl_building::create_query_building_info(*bare.get<tbl_building>(), o); });
    EXPECT_EQ(bq2->name(2), u"");

    // The index alone opens without the building table; the table needs both.
    city_data d = transport_city();
    d.omit = {"building"};
    opened_city no_building(d);
    EXPECT_NE(no_building.get<idx_map_to_building>(), nullptr);
    EXPECT_EQ(no_building.get<tbl_building>(), nullptr);
    city_data e = transport_city();
    e.omit = {"map_to_building"};
    opened_city no_index(e);
    EXPECT_EQ(no_index.get<tbl_building>(), nullptr);
}

TEST(MapTables, GettersCacheEachTypeOnce)
{
    opened_city city(transport_city());
    auto* houses = city.get<tbl_geo_umlrhous>();
    auto* cities = city.get<tbl_geo_umlrcity>();
    ASSERT_TRUE(houses && cities);
    // Both are cast to the shared base so that the pointers can be compared; two table types must
    // not end up sharing one cached object.
    EXPECT_NE(static_cast<tbl_geo*>(houses), static_cast<tbl_geo*>(cities));
    EXPECT_EQ(city.get<tbl_geo_umlrhous>(), houses);
    EXPECT_EQ(city.get<tbl_geo_umlrostp>(), nullptr);
    // Asked twice on purpose: a table that is absent must stay null on the second request too.
    EXPECT_EQ(city.get<tbl_geo_umlrostp>(), nullptr);
    EXPECT_EQ(city.get<idx_map_to_street>(), nullptr);
    EXPECT_EQ(houses->create_query_uid()->uid(2), RecordRef(148, 2));
}

TEST(UidResolution, WholeGtkWordDecides)
{
    city_data c;
    // The first two records share pk 7 and the low half 125 and differ only in the upper bits: 125
    // | 0x10000 is 65661. A lookup that cut the code to 16 bits would confuse them.
    c.org = {WithUid(Org(u"А", 1), 125, 7), WithUid(Org(u"Б", 2), 125 | 0x10000, 7), WithUid(Org(u"В", 3), 125, 8)};
    // The three rubric levels share the low code 28, and the upper half, 1 to 3, selects the
    // table.
    c.rub1 = {WithUid(Rubric(u"Один"), 28 | 0x10000, 40)};
    c.rub2 = {WithUid(Rubric(u"Два", 1), 28 | 0x20000, 41)};
    c.rub3 = {WithUid(Rubric(u"Три", 1), 28 | 0x30000, 42)};
    opened_city city(c);
    query_uid_to_record_ref r(city.tables());
    struct row {
        RecordRef uid;
        std::uint32_t record;
        table_base* table;
    };
    // A failed lookup gives record 0 and a null table. 125 | 0x20000 with pk 7 must not fall back
    // to a record with another upper half, and pk 40 is found only under the code of its own
    // rubric level.
    const row rows[] = {
        {RecordRef(125, 7), 1, city.get<tbl_org>()},
        {RecordRef(125 | 0x10000, 7), 2, city.get<tbl_org>()},
        {RecordRef(125 | 0x20000, 7), 0, nullptr},
        {RecordRef(125, 8), 3, city.get<tbl_org>()},
        {RecordRef(125, 9), 0, nullptr},
        {RecordRef(126, 7), 0, nullptr},
        {RecordRef(28 | 0x10000, 40), 1, city.get<tbl_rub1>()},
        {RecordRef(28 | 0x20000, 41), 1, city.get<tbl_rub2>()},
        {RecordRef(28 | 0x30000, 42), 1, city.get<tbl_rub3>()},
        {RecordRef(28 | 0x30000, 40), 0, nullptr},
        {RecordRef(123, 1), 0, nullptr}, // no branch table in this file
    };
    // One resolver serves the whole list, so hits and misses in different tables must not affect
    // the lookups that follow.
    for (const row& x : rows) {
        const TableRecord found = r.resolve(x.uid);
        EXPECT_EQ(found.record, x.record) << x.uid.gtk << "/" << x.uid.pk;
        EXPECT_EQ(found.table, x.table) << x.uid.gtk << "/" << x.uid.pk;
    }
    // The registry is sorted by code.
    for (const uid_registry_row* p = uid_registry_begin() + 1; p != uid_registry_end(); ++p)
        EXPECT_LE((p - 1)->code, p->code);
}

}  // namespace tables_links_test
