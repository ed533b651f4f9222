// Damaged city files: every query of the directory tables either answers or
// raises the reading errors; nothing reads out of bounds or hangs (the
// sanitizers watch the reads).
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
#include "testkit/temp_files.h"

#include <gtest/gtest.h>

using namespace TarnData;
using namespace tables_test;

namespace tables_damaged_test {
namespace {

// Runs f and swallows the reading errors; counts them.
template <class F>
void guarded(int& errors, F f)
{
    // An error ends the rest of f. For this reason each table below is read in a guarded call of
    // its own: a damaged branch table does not keep the other tables from being read.
    try {
        f();
    } catch (const std::exception&) {
        ++errors;
    }
}

template <class Q, class F>
std::unique_ptr<Q> q(F f)
{
    return made<Q>(f);
}

void read_everything(table_directory& d, int& errors)
{
    // The record loops have fixed limits instead of counts taken from the file, so a damaged count
    // cannot stretch them. Records past the end are asked for on purpose and have to be refused by
    // select, find and seek.
    guarded(errors, [&] {
        if (auto* fil = d.get_table<tbl_fil>()) {
            auto card = q<tbl_fil::i_query_cardscan>([&](auto** o) { tbl_fil::create_query_cardscan(*fil, o); });
            for (std::uint32_t r = 1; r < 200; ++r)
                if (card->select(r)) {
                    card->title();
                    card->office();
                    card->http();
                    card->wrk_time_comment();
                    card->addresses();
                }
            auto org = q<tbl_fil::i_query_org>([&](auto** o) { tbl_fil::create_query_org(*fil, o); });
            for (std::uint32_t r = 1; r < 60; ++r)
                if (org->find(r))
                    org->count();
        }
    });
    guarded(errors, [&] {
        // The pointer starts as null and is tested after the call, so a directory that yields no
        // contact query is passed over. Ownership goes to the unique_ptr straight away, so an
        // error during the walk does not leak the query.
        tbl_fil_contact::i_query_cardscan* raw = nullptr;
        tbl_fil_contact::create_contact_query(d, &raw);
        std::unique_ptr<tbl_fil_contact::i_query_cardscan> c(raw);
        if (c)
            for (std::uint32_t r = 1; r < 200; ++r)
                for (bool more = c->first(r); more; more = c->next())
                    c->phone();
    });
    guarded(errors, [&] {
        if (auto* org = d.get_table<tbl_org>()) {
            auto o = q<tbl_org::i_query_cardscan>([&](auto** out) { tbl_org::create_query_cardscan(*org, out); });
            for (std::uint32_t r = 1; r < 60; ++r)
                if (o->seek(r)) {
                    o->name();
                    o->ad_microcomment();
                }
        }
    });
    guarded(errors, [&] {
        if (auto* streets = d.get_table<tbl_street>()) {
            streets->has_street_without_city();
            auto s = q<tbl_street::i_query_street_name>(
                [&](auto** o) { tbl_street::create_query_street_name(*streets, o); });
            // This loop starts at 0, since record 0 is a proper request here and gives the empty
            // name record.
            for (std::uint32_t r = 0; r < 40; ++r)
                s->street_name(r);
        }
    });
    guarded(errors, [&] {
        if (auto* a = d.get_table<tbl_address_elem>())
            for (std::uint32_t s = 1; s < 40; ++s)
                tbl_address_elem::find_map_addresses(*a, [](std::uint32_t, const char16_t*) { return true; }, s, u"1");
    });
    guarded(errors, [&] {
        if (auto* r2 = d.get_table<tbl_rub2>()) {
            auto r = q<tbl_rub2::i_query_rub1>([&](auto** o) { tbl_rub2::create_query_rub1(*r2, o); });
            for (std::uint32_t k = 1; k < 10; ++k)
                if (r->find(k))
                    r->count();
        }
    });
    guarded(errors, [&] {
        query_uid_to_record_ref resolver(d);
        // Goes through all registered kinds with the keys 1 to 4. An error leaves the whole double
        // loop, so it counts once and the remaining kinds are not tried for this file.
        for (const uid_registry_row* row = uid_registry_begin(); row != uid_registry_end(); ++row)
            for (std::int32_t pk = 1; pk < 5; ++pk)
                resolver.resolve(RecordRef(row->code, pk));
    });
    guarded(errors, [&] {
        if (auto* routes = d.get_table<tbl_tr_segment>()) {
            auto s = q<tbl_tr_segment::i_query_route_segments>(
                [&](auto** o) { tbl_tr_segment::create_query_route_segments(*routes, o); });
            // Three levels are walked: routes, their segments, and the map values of each segment.
            // map_first() is called anew after each step to a segment, because the map values
            // belong to the current one.
            for (std::uint32_t r = 1; r < 8; ++r)
                for (bool more = s->first(r); more; more = s->next())
                    for (bool g = s->map_first(); g; g = s->map_next())
                        s->map_value();
        }
    });
}

} // namespace

TEST(DamagedCity, EveryQueryAnswersOrRaises)
{
    using namespace fixtures::city;
    const description d = read_description(demo_description_path());
    const std::string good = generate_file(d, generator_options::small());
    // The fixed start value makes the damage the same on each run, so a failing variant can be
    // repeated. The shift drops the low bits, which repeat quickly in a generator of this kind.
    std::uint32_t seed = 7;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int errors = 0;
    for (int variant = 0; variant < 200; ++variant) {
        std::string bad = good;
        // Leave the container head alone (it is checked on opening) and
        // damage the tables.
        const std::size_t from = 200;
        // Between 1 and 8 bytes are overwritten: variant 0 changes one, variant 7 eight, and
        // variant 8 one again. The remainder keeps the position between 200 and the last byte. A
        // new byte may happen to equal the old one.
        for (int k = 0; k < 1 + variant % 8; ++k)
            bad[from + next() % (bad.size() - from)] = char(next());
        testkit::TempFolder dir;
        const QString path = dir.Write(QStringLiteral("bad.nvdat"), bad);
        ASSERT_FALSE(path.isEmpty());
        // Opening can fail as well as reading, so both are guarded, and the two levels add to the
        // same counter. The file object lives inside the lambda and is gone before the temporary
        // folder is removed. The checksum is skipped so that changed bytes can get as far as the
        // queries.
        guarded(errors, [&] {
            tarn_data_file file(path.toStdU16String(), crc_check::skip);
            read_everything(file.data_part(), errors);
        });
    }
    // Truncated files.
    for (std::size_t cut : {good.size() / 2, good.size() - 100, good.size() - 1}) {
        testkit::TempFolder dir;
        const QString path = dir.Write(QStringLiteral("cut.nvdat"), good.substr(0, cut));
        ASSERT_FALSE(path.isEmpty());
        guarded(errors, [&] {
            tarn_data_file file(path.toStdU16String(), crc_check::skip);
            read_everything(file.data_part(), errors);
        });
    }
    // If nothing had been raised, the damage would never have reached the readers and the test
    // would say little. The exact number is not fixed, just written to the test report.
    EXPECT_GT(errors, 0);
    RecordProperty("reading_errors", errors);
}

}  // namespace tables_damaged_test
