// Writer and reader round trip on randomised tables (fixed seed): every
// column kind, value-directory columns under the index filter, indexes and
// primary-key indexes, inside a complete checked file.
#include "database/dictionary.h"
#include "database/index.h"
#include "database/table_directory.h"
#include "database/table_scan.h"
#include "database/table_with_uid.h"
#include "database/tarn_data_file.h"
#include "fixtures/datafile_writer.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

using namespace TarnData;
namespace w = fixtures::datafile;

namespace {

// Reads the table part under both of its bases at once: the columns through srv_dictionary_impl
// and the uids through table_with_uid, both built over the same part directory. table_name() has
// to equal the name build() gives that part, "rub2", or the lookup by type in the test finds
// nothing.
struct tbl_rt : srv_dictionary_impl, table_with_uid {
    tbl_rt(const part_directory& own, table_directory& d) : srv_dictionary_impl(own), table_with_uid(own, d) {}
    static const std::string& table_name()
    {
        static const std::string n = "rub2";
        return n;
    }
};

// The expected answers of the whole test. Entry r of every vector describes record r, so the
// constructor has to push exactly one element to each per pass; groups is separate, a list of keys
// with their values for the named index.
struct rt_data {
    // All data comes from this one generator in draw order, so adding, dropping or moving a single
    // pick() changes everything generated after it.
    std::mt19937 rng{20261214};
    std::uint32_t n = 700;
    std::vector<std::uint32_t> u_sep, u_grp, u_sorted, u_sorted_grp, pk, gtk;
    std::vector<std::int32_t> i32;
    std::vector<bool> flags;
    std::vector<std::u16string> names, grouped_names;
    std::vector<w::bytes> blobs;
    w::index_groups groups;

    // Both ends are included: pick(0, 3) == 0 holds for one draw in four.
    std::uint32_t pick(std::uint32_t lo, std::uint32_t hi) { return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng); }

    std::u16string text()
    {
        static const char16_t alphabet[] = u"abcXYZ жёЖЁ0-9 \u4e2d\u00e9";
        std::u16string s;
        // The length is 0 to 12, so empty strings occur. The alphabet has 17 characters plus the
        // terminator, sizeof / 2 gives 18, and 18 - 2 = 16 is the last index that doesn't pick the
        // terminator.
        for (std::uint32_t i = pick(0, 12); i > 0; --i)
            s.push_back(alphabet[pick(0, sizeof alphabet / 2 - 2)]);
        return s;
    }

    rt_data()
    {
        std::uint32_t sorted = 1, sorted_grp = 1, g = 5;
        for (std::uint32_t i = 0; i < n; ++i) {
            // A quarter of the values span all 32 bits and the rest stay at or below 300, so
            // neighbouring records can take different numbers of bytes in the stream.
            u_sep.push_back(pick(0, 3) == 0 ? pick(0, 0xFFFFFFFFu) : pick(0, 300));
            // A new value is drawn for about one record in five, which gives runs for the grouped
            // column. The inner pick stops at 31 because shifting a 32-bit value by 32 is
            // undefined.
            if (i == 0 || pick(0, 4) == 0)
                g = pick(0, 1u << pick(0, 31));
            u_grp.push_back(g);
            // The sorted columns may only grow, since the index filter check takes the last value
            // as the largest. Steps of up to 40 leave many absent keys between the present ones.
            if (pick(0, 3) == 0)
                sorted += pick(1, 40);
            u_sorted.push_back(sorted);
            if (pick(0, 5) == 0)
                sorted_grp += pick(1, 3);
            u_sorted_grp.push_back(sorted_grp);
            i32.push_back(std::int32_t(pick(0, 0xFFFFFFFFu)));
            // The i > 0 test must come first, as back() on an empty vector is undefined. After a
            // true flag three draws in four repeat it, and otherwise a fresh draw is true one time
            // in three.
            flags.push_back(i > 0 && flags.back() && pick(0, 3) ? true : pick(0, 2) == 0);
            names.push_back(text());
            grouped_names.push_back(i > 0 && pick(0, 2) ? grouped_names.back() : text());
            w::bytes blob;
            for (std::uint32_t k = pick(0, 9); k > 0; --k)
                blob.push_back(char(pick(0, 255)));
            blobs.push_back(blob);
            // 700 records share 400 possible keys, so some keys must belong to several records.
            pk.push_back(pick(1, 400));
            // Two runs of 350 records, whose values agree in the low 16 bits and differ above
            // them.
            gtk.push_back(i < n / 2 ? 0x123 : 0x10123);
        }
        std::uint32_t key = 0;
        for (int i = 0; i < 300; ++i) {
            // Each step is at least 1, so the keys are unique, ascending and never 0. A group may
            // get no values at all, and its values are neither sorted nor unique.
            key += pick(1, 9);
            std::vector<std::uint32_t> values;
            for (std::uint32_t k = pick(0, 6); k > 0; --k)
                values.push_back(pick(0, 1u << pick(0, 31)));
            groups.push_back({key, values});
        }
    }
};

// Nests the parts from the inside out: columns into the table, the table and its two indexes into
// "data", then "data" and "opt" into the file with a header and 100000 bytes of aligned data.
w::bytes build(rt_data& d)
{
    w::column_options every5;
    every5.restart_every = 5;
    // Each option set starts as a copy of an earlier one, so value_dir is set only on the idx
    // copies and the other columns get no value directory.
    w::column_options every3 = every5;
    every3.restart_every = 3;
    w::column_options idx = every5;
    idx.value_dir = true;
    w::column_options idx_grp = every3;
    idx_grp.value_dir = true;
    w::part_dir t;
    // The flag after the values chooses the grouped layout. It has to agree with the reader type
    // the test names for that column: false with srv_field_separate_val_file, true with
    // srv_field_grouped_val_file.
    t.add("name", w::column_wide(d.names, false, every5))
        .add("gname", w::column_wide(d.grouped_names, true, every3))
        .add("u_sep", w::column_u32(d.u_sep, false, every5))
        .add("u_grp", w::column_u32(d.u_grp, true, every3))
        .add("u_sorted", w::column_u32(d.u_sorted, false, idx))
        .add("u_sorted_grp", w::column_u32(d.u_sorted_grp, true, idx_grp))
        .add("i32", w::column_i32(d.i32, every5))
        .add("flags", w::column_bool(d.flags, true, every3))
        .add("blobs", w::column_bytes(d.blobs))
        .add("uid_pk", w::column_u32(d.pk, false, every5))
        .add("uid_gtk", w::column_u32(d.gtk, true, every3));
    w::part_dir data;
    data.add("rub2", t.build())
        .add("pk_to_rub2", w::pk_index_part(d.pk, 0, 4))
        .add("ix", w::index_part(d.groups, 7));
    w::options_values o;
    o.dcw = "2D";
    w::part_dir top;
    top.add("data", data.build()).add("opt", w::options_part(o));
    w::header_values h;
    h.name = u"Городок";
    h.cset = std::vector<std::uint32_t>{1, 2, 3};
    return w::simple_file(top, h, w::bytes(100000, 'A'));
}

template <class T, class VF>
void check_column(const part_directory& table, const char* name, const std::vector<T>& want, std::mt19937& rng)
{
    SCOPED_TRACE(name);
    const srv_fld_data_file_gen gen(part_directory(table.get(name).view));
    // Stops here on a wrong count, because the loops below use want's indexes as record numbers.
    ASSERT_EQ(gen.record_count(), want.size());
    for (std::uint32_t buffer : {1u, 64u, 65536u}) {
        scan::data_field_scan<T, VF, srv_fld_data_file_gen> s(gen, buffer);
        // Sequential, then random jumps in both directions.
        for (std::uint32_t r = 0; r < want.size(); r += 1 + (r % 3 == 0)) {
            // The stride is 2 after a multiple of 3 and 1 otherwise, so the pass visits 0, 2, 3,
            // 5, 6, 8 and so on, mixing moves to the next record with moves over one.
            ASSERT_TRUE(s.seek(r));
            // The branches must be resolved at compile time: building a byte_vector from
            // want[r].begin() wouldn't compile for the integer columns.
            if constexpr (std::is_same<T, std::u16string>::value)
                ASSERT_EQ(std::u16string(s.value()), want[r]) << r;
            else if constexpr (std::is_same<T, byte_vector>::value)
                ASSERT_EQ(*s.value(), byte_vector(want[r].begin(), want[r].end())) << r;
            else
                ASSERT_EQ(s.value(), want[r]) << r;
        }
        for (int i = 0; i < 300; ++i) {
            const std::uint32_t r = std::uniform_int_distribution<std::uint32_t>(0, std::uint32_t(want.size()) - 1)(rng);
            // Odd rounds seek straight from wherever the last round ended; even rounds go back to
            // record 0 and skip forward, including a skip of 0 when r is 0.
            ASSERT_TRUE(i % 2 ? s.seek(r) : (s.seek(0) && s.skip(r)));
            ASSERT_EQ(*s.value_ref(), want[r]) << r;
        }
        EXPECT_FALSE(s.seek(std::uint32_t(want.size())));
    }
}

// Expects values to be ascending and not empty, because values.back() sets the highest key asked
// for.
template <class VF>
void check_index_filter(const part_directory& table, const char* name, const std::vector<std::uint32_t>& values)
{
    SCOPED_TRACE(name);
    const srv_ifld_data_file_gen gen(part_directory(table.get(name).view));
    qit_table_idxfilter it;
    it.set_index_filter(std::make_unique<scan::data_field_idxfilter<VF>>(gen, 16384));
    std::map<std::uint32_t, std::vector<std::uint32_t>> want;
    for (std::uint32_t r = 0; r < values.size(); ++r)
        want[values[r]].push_back(r);
    std::vector<std::uint32_t> keys;
    // Covers the gaps between values and two keys above the largest, for which the walk must yield
    // no records.
    for (std::uint32_t k = 1; k <= values.back() + 2; ++k)
        keys.push_back(k);
    std::mt19937 rng(7);
    std::shuffle(keys.begin(), keys.end(), rng);
    // One filter serves both passes, first in shuffled and then in ascending key order, so each
    // lookup starts from the state the previous one left.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t k : keys) {
            std::vector<std::uint32_t> seen;
            for (bool ok = it.first(k); ok; ok = it.advance(1))
                seen.push_back(it.current());
            auto f = want.find(k);
            ASSERT_EQ(seen, f == want.end() ? std::vector<std::uint32_t>{} : f->second) << k;
        }
        std::sort(keys.begin(), keys.end());
    }
}

} // namespace

TEST(RoundTrip, RandomTablesThroughACheckedFile)
{
    rt_data d;
    const w::bytes file = build(d);
    test::temp_file f(file);
    tarn_data_file df(f.path(), crc_check::verify);
    EXPECT_EQ(df.header().name, u"Городок");
    EXPECT_EQ(df.header().cset, (std::vector<std::uint32_t>{1, 2, 3}));
    df.ensure_data_opened(nullptr);
    table_directory& td = df.data_part();
    EXPECT_TRUE(df.is_complete(true));
    EXPECT_EQ(df.aligned_data().length(), 100000u);
    EXPECT_EQ(df.aligned_data().offset() % 4, 0u);
    EXPECT_EQ(df.opt_part().texts.at("dcw"), "2D");
    // build() sets no value for this option, yet at() throws on a missing key, so the entry must
    // exist and be empty.
    EXPECT_EQ(df.opt_part().texts.at("rnprj"), "");

    // Takes the table's part by name, without a table class, so that the columns can be checked
    // one by one.
    const part_directory table(td.parts().get("rub2").view);
    std::mt19937 rng(99);
    check_column<std::u16string, srv_field_separate_val_file>(table, "name", d.names, rng);
    check_column<std::u16string, srv_field_grouped_val_file>(table, "gname", d.grouped_names, rng);
    check_column<std::uint32_t, srv_field_separate_val_file>(table, "u_sep", d.u_sep, rng);
    check_column<std::uint32_t, srv_field_grouped_val_file>(table, "u_grp", d.u_grp, rng);
    check_column<std::int32_t, srv_field_separate_val_file>(table, "i32", d.i32, rng);
    std::vector<bool> flags(d.flags);
    check_column<bool, srv_field_grouped_val_file>(table, "flags", flags, rng);
    // check_column compares values of its own type T, so the writer's char strings are converted
    // to byte_vector first.
    std::vector<byte_vector> blobs;
    for (auto& b : d.blobs)
        blobs.emplace_back(b.begin(), b.end());
    check_column<byte_vector, srv_field_separate_val_file>(table, "blobs", blobs, rng);
    check_index_filter<srv_field_separate_val_file>(table, "u_sorted", d.u_sorted);
    check_index_filter<srv_field_grouped_val_file>(table, "u_sorted_grp", d.u_sorted_grp);

    // Uids and the primary-key index.
    tbl_rt* t = td.get_table<tbl_rt>();
    ASSERT_TRUE(t);
    auto uid = t->create_query_uid();
    auto* pk_index = td.get_table<idx_pk_to_table<tbl_rt>>();
    ASSERT_TRUE(pk_index);
    // Steps of 13 check 54 records, 0 to 689, on both sides of the change of gtk at record 350.
    for (std::uint32_t r = 0; r < d.n; r += 13) {
        ASSERT_EQ(uid->uid(r), RecordRef(d.gtk[r], std::int32_t(d.pk[r])));
        auto records = index_cursor::lookup_all(*pk_index, d.pk[r]);
        ASSERT_TRUE(records);
        // Only membership is checked, since other records may carry the same key.
        EXPECT_NE(std::find(records->begin(), records->end(), r), records->end());
    }
    EXPECT_EQ(t->create_query()->name(5), d.names[5]);

    // The named index: every key, absent keys, random order.
    struct idx_ix : srv_idx_impl {
        using srv_idx_impl::srv_idx_impl;
        // A local class can't have static data members, so the name lives in a static variable
        // inside the function.
        static const std::string& table_name()
        {
            static const std::string n = "ix";
            return n;
        }
    };
    auto* ix = td.get_table<idx_ix>();
    ASSERT_TRUE(ix);
    std::map<std::uint32_t, std::vector<std::uint32_t>> want(d.groups.begin(), d.groups.end());
    index_cursor c(*ix);
    std::vector<std::uint32_t> keys;
    // Runs from 0, below the first key, to one above the last.
    for (std::uint32_t k = 0; k <= d.groups.back().first + 1; ++k)
        keys.push_back(k);
    // The keys go in ascending order on the first pass and shuffled on the second, all through one
    // cursor.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t k : keys) {
            std::vector<std::uint32_t> got;
            for (bool ok = c.seek(k); ok; ok = c.next())
                got.push_back(c.value());
            auto it = want.find(k);
            // An absent key and a key whose group is empty look the same here: the cursor yields
            // nothing and lookup_all gives no result.
            ASSERT_EQ(got, it == want.end() ? std::vector<std::uint32_t>{} : it->second) << k;
            auto all = index_cursor::lookup_all(*ix, k);
            ASSERT_EQ(bool(all), !got.empty());
        }
        std::shuffle(keys.begin(), keys.end(), rng);
    }
}
