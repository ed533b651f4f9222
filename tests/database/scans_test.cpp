// Field scans, filters, the index filter and the record iterators.
#include "database/table_scan.h"
#include "test_util.h"

#include <gtest/gtest.h>

using namespace test;
using namespace TarnData;

namespace {

// Builds a column from its raw stream and its directory. Each directory entry pairs a record
// number with a byte offset, and the last one closes the column with the first record and byte
// past the end.
part_directory scan_column(const bytes& data, const bytes& d)
{
    return parts_of(dir({{"data", data}, {"dir", d}}));
}

// The extra "idir" part holds one four-byte value per directory entry: the value at that restart
// point, and for the closing entry a number above the last value.
part_directory value_column(const bytes& data, const bytes& d, const bytes& idir)
{
    return parts_of(dir({{"data", data}, {"dir", d}, {"idir", idir}}));
}

// Scrambles each byte by itself, whatever its position, so pieces can be scrambled separately and
// then joined. Applying it twice restores the input.
bytes x(const bytes& b)
{
    bytes out(b);
    for (char& c : out)
        c = char(std::uint8_t(c) ^ value_xor_key);
    return out;
}

// Exposes the reader's byte position, which lets a test tell a move that reads bytes from one that
// doesn't.
template <class T, class VF, class Gen = srv_fld_data_file_gen>
struct probe : scan::data_field_scan<T, VF, Gen> {
    using scan::data_field_scan<T, VF, Gen>::data_field_scan;
    // reader_ belongs to a base that depends on the template arguments, so it is only found
    // through this->.
    std::uint32_t position() const { return this->reader_->position(); }
};

} // namespace

// The closing entry {9, 6} stands for nine records in six bytes, a count and a value for each run.
// There is just one restart point, at record 0.
TEST(Scans, GroupedRunsMoveInsideAndAcrossRuns)
{
    // Runs of 3, 2 and 4 records (0-2, 3-4, 5-8) with the values 10, 11, 12.
    const srv_fld_data_file_gen g(scan_column(B({3, 10, 2, 11, 4, 12}), entries({{0, 0}, {9, 6}})));
    probe<std::uint32_t, srv_field_grouped_val_file> s(g, 16);
    ASSERT_TRUE(s.seek(1));
    // The run length counts from the current record to the end of its run, here records 1 and 2.
    EXPECT_EQ(s.run_length(), 2u);
    // Only the count byte has been read; the value byte waits until value() is called.
    EXPECT_EQ(s.position(), 1u);
    ASSERT_TRUE(s.seek(7));
    EXPECT_EQ(s.run_length(), 2u);     // records 7 and 8
    EXPECT_EQ(s.position(), 5u);       // passed run 1's value and run 2
    EXPECT_EQ(s.value(), 12u);
    const std::uint32_t after = s.position();
    ASSERT_TRUE(s.seek(6));            // back inside the run, nothing read
    EXPECT_EQ(s.position(), after);
    EXPECT_EQ(s.run_length(), 3u);
    EXPECT_EQ(s.value(), 12u);
    EXPECT_FALSE(s.seek(9));
    // The failed seek past the end leaves the scan usable, even for a move backwards.
    EXPECT_TRUE(s.seek(3));
    EXPECT_EQ(s.value(), 11u);
    // Goes from record 3 to record 5, out of the second run and into the third.
    EXPECT_TRUE(s.skip(2));
    EXPECT_EQ(s.record(), 5u);
    EXPECT_EQ(s.value(), 12u);
}

TEST(Scans, SeparateSeekReadsOnlyWhatItMust)
{
    // The pair 0x81, 0x00 is a single value, 256, so four records take five bytes and the closing
    // entry is {4, 5}.
    const srv_fld_data_file_gen g(scan_column(B({5, 0x81, 0x00, 7, 9}), entries({{0, 0}, {4, 5}})));
    probe<std::uint32_t, srv_field_separate_val_file> s(g, 16);
    ASSERT_TRUE(s.seek(0));
    // Seeking alone reads nothing; the byte is consumed by value() below.
    EXPECT_EQ(s.position(), 0u);
    ASSERT_TRUE(s.seek(0)); // the current record: nothing read
    EXPECT_EQ(s.position(), 0u);
    EXPECT_EQ(s.value(), 5u);
    ASSERT_TRUE(s.seek(1)); // the decoded value's bytes are already passed
    EXPECT_EQ(s.position(), 1u);
    EXPECT_EQ(s.value(), 256u);
    // Steps from record 1 over record 2 to record 3.
    ASSERT_TRUE(s.skip(2));
    EXPECT_EQ(s.value(), 9u);
    EXPECT_FALSE(s.seek(4));
    // The largest record number must be refused like any other past the end, not wrap round to a
    // valid one.
    EXPECT_FALSE(s.seek(0xFFFFFFFFu));
    // Values vary in length, so the stream can't be walked backwards; the way to record 2 starts
    // again at the restart point of record 0.
    ASSERT_TRUE(s.seek(2));
    EXPECT_EQ(s.value(), 7u);
}

TEST(Scans, ValueKinds)
{
    {
        // Signed values take four little-endian bytes each, and 0xFFFFFFFE reads as -2. Record
        // numbers start at 1 here, so the closing entry is {3, 8}.
        const srv_fld_data_file_gen g(scan_column(le32(0xFFFFFFFE) + le32(7), entries({{1, 0}, {3, 8}})));
        scan::data_field_scan<std::int32_t, srv_field_separate_val_file, srv_fld_data_file_gen> s(g, 16);
        ASSERT_TRUE(s.seek(2));
        EXPECT_EQ(s.value(), 7);
        ASSERT_TRUE(s.seek(1));
        EXPECT_EQ(s.value(), -2);
    }
    {
        // Wide strings: "ab", "Ж" (U+0416: low 16, high 04), stored scrambled.
        const bytes data = x(B({3, 2, 'a', 'b'})) + x(B({5, 1, 0x16, 1, 0x04, 0}));
        // The first byte of a string counts the bytes that follow it: 3 for "ab" and 5 for "Ж".
        // The second string therefore starts at byte 4 and the stream ends at 10.
        const srv_fld_data_file_gen g(scan_column(data, entries({{0, 0}, {2, std::uint32_t(data.size())}})));
        scan::data_field_scan<std::u16string, srv_field_separate_val_file, srv_fld_data_file_gen> s(g, 64);
        ASSERT_TRUE(s.seek(1));
        EXPECT_EQ(std::u16string(s.value()), u"Ж");
        ASSERT_TRUE(s.seek(0));
        EXPECT_EQ(std::u16string(s.value()), u"ab");
    }
    {
        // Grouped wide strings: run counts are scrambled too.
        const bytes data = x(B({2})) + x(B({2, 1, 'q'})) + x(B({1})) + x(B({0}));
        // A run of two records with "q", then a run of one with the empty string, whose only byte
        // is its length 0. The closing entry is {3, 6}.
        const srv_fld_data_file_gen g(scan_column(data, entries({{0, 0}, {3, std::uint32_t(data.size())}})));
        scan::data_field_scan<std::u16string, srv_field_grouped_val_file, srv_fld_data_file_gen> s(g, 64);
        ASSERT_TRUE(s.seek(1));
        EXPECT_EQ(std::u16string(s.value()), u"q");
        ASSERT_TRUE(s.seek(2));
        EXPECT_EQ(std::u16string(s.value()), u"");
    }
    {
        // Byte vectors: each record's extent is given by the directory.
        const bytes data = x(B({1, 2, 3})) + x(B({9}));
        // The stream holds no lengths: record 0 is bytes 0 to 2 and record 1 is byte 3, from the
        // differences between neighbouring offsets.
        const srv_fld_data_file_gen g(scan_column(data, entries({{0, 0}, {1, 3}, {2, 4}})));
        scan::data_field_scan<byte_vector, srv_field_separate_val_file, srv_fld_data_file_gen> s(g, 64);
        ASSERT_TRUE(s.seek(1));
        EXPECT_EQ(*s.value(), (byte_vector{9}));
        ASSERT_TRUE(s.seek(0));
        EXPECT_EQ(*s.value(), (byte_vector{1, 2, 3}));
        ASSERT_TRUE(s.seek(1));
        EXPECT_EQ(*s.value(), (byte_vector{9}));
    }
    {
        // A byte-vector record without a restart point of its own is damaged
        // data (records 1 to 3999999999 would have no extent).
        const srv_fld_data_file_gen g(scan_column(x(B({1, 2})), entries({{0, 0}, {4000000000u, 2}})));
        scan::data_field_scan<byte_vector, srv_field_separate_val_file, srv_fld_data_file_gen> s(g, 64);
        ASSERT_TRUE(s.seek(0));
        EXPECT_EQ(*s.value(), (byte_vector{1, 2}));
        // The seek itself has to throw, as nothing else is called here; in the next check either
        // the seek or value() may.
        EXPECT_EQ(test::error_of([&] { s.seek(3999999998u); }), "data corrupted");
        EXPECT_EQ(test::error_of([&] { s.seek(5); s.value(); }), "data corrupted");
    }
    {
        // Runs of a count and a flag byte: records 0 and 1 are false, 2 is true, 3 to 5 are false.
        const srv_fld_data_file_gen g(scan_column(B({2, 0, 1, 1, 3, 0}), entries({{0, 0}, {6, 6}})));
        scan::data_field_scan<bool, srv_field_grouped_val_file, srv_fld_data_file_gen> s(g, 8);
        ASSERT_TRUE(s.seek(2));
        EXPECT_TRUE(s.value());
        ASSERT_TRUE(s.seek(5));
        EXPECT_FALSE(s.value());
    }
}

TEST(Scans, SubstringFilter)
{
    // Records 1 to 3 hold "xAbx", "xyz" and "ab". The first matches the pattern "ab" only if case
    // is ignored.
    const bytes data = x(B({5, 4, 'x', 'A', 'b', 'x'})) + x(B({4, 3, 'x', 'y', 'z'})) + x(B({3, 2, 'a', 'b'}));
    const srv_fld_data_file_gen g(scan_column(data, entries({{1, 0}, {4, std::uint32_t(data.size())}})));
    using filter_scan = scan::data_filter_field<std::u16string, srv_field_separate_val_file, srv_fld_data_file_gen,
                                                srv_filter_substring>;
    // Each pattern gets a new iterator and filter, so no state carries over. find_from(1) stops at
    // the first match from record 1 on, and advance(1) at the next one.
    auto visit = [&](const std::u16string& pattern) {
        qit_table_filter it;
        it.attach_filter(std::make_unique<filter_scan>(g, buffer_names, srv_filter_substring(pattern)));
        std::vector<std::uint32_t> seen;
        for (bool ok = it.find_from(1); ok; ok = it.advance(1))
            seen.push_back(it.current());
        return seen;
    };
    EXPECT_EQ(visit(u"ab"), (std::vector<std::uint32_t>{1, 3}));
    // An empty pattern lets every record pass.
    EXPECT_EQ(visit(u""), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(visit(u"q"), (std::vector<std::uint32_t>{}));
}

TEST(Scans, FlagFilterStepsOverFalseRuns)
{
    // false x3, true x2, false x4, true x1 (records 0-9)
    const srv_fld_data_file_gen g(scan_column(B({3, 0, 2, 1, 4, 0, 1, 1}), entries({{0, 0}, {10, 8}})));
    using flag_scan = scan::data_filter_field<bool, srv_field_grouped_val_file, srv_fld_data_file_gen, srv_filter_flag>;
    // The search from record 0 must stop first at 3, then give 4, and cross the four false records
    // 5 to 8 to reach 9.
    qit_table_filter it;
    it.attach_filter(std::make_unique<flag_scan>(g, buffer_flags, srv_filter_flag()));
    std::vector<std::uint32_t> seen;
    for (bool ok = it.find_from(0); ok; ok = it.advance(1))
        seen.push_back(it.current());
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{3, 4, 9}));
}

namespace {

// The values 1, 1, 4, 4, 4, 9 on records 1 to 6, restart points every two
// records.
std::vector<std::uint32_t> index_walk(bool grouped, std::uint32_t key, qit_table_idxfilter* reuse = nullptr)
{
    // The value 4 covers records 3 to 5 and so crosses the restart point at record 5. That is why
    // 4 appears twice in the value directory, and a walk must go on into the next interval.
    static const part_directory sep = value_column(B({1, 1, 4, 4, 4, 9}), entries({{1, 0}, {3, 2}, {5, 4}, {7, 6}}),
                                                   le32(1) + le32(4) + le32(4) + le32(10));
    // The same values as runs, one run to an interval, so the restart points fall on records 1, 3
    // and 6.
    static const part_directory grp = value_column(B({2, 1, 3, 4, 1, 9}), entries({{1, 0}, {3, 2}, {6, 4}, {7, 6}}),
                                                   le32(1) + le32(4) + le32(9) + le32(10));
    // Static because a filter kept in *reuse outlives this call and is used again by later ones.
    static const srv_ifld_data_file_gen gs(sep), gg(grp);
    qit_table_idxfilter local;
    qit_table_idxfilter& it = reuse ? *reuse : local;
    // With reuse, the filter is installed by the first call only. Later calls keep it, along with
    // the place it stopped at, and grouped no longer has an effect.
    if (!reuse || !it.first_scan()) {
        if (grouped)
            it.set_index_filter(std::make_unique<scan::data_field_idxfilter<srv_field_grouped_val_file>>(gg, 16));
        else
            it.set_index_filter(std::make_unique<scan::data_field_idxfilter<srv_field_separate_val_file>>(gs, 16));
    }
    std::vector<std::uint32_t> seen;
    for (bool ok = it.first(key); ok; ok = it.advance(1))
        seen.push_back(it.current());
    return seen;
}

} // namespace

TEST(Scans, IndexFilterWalksTheRecordsOfOneValue)
{
    for (bool grouped : {false, true}) {
        SCOPED_TRACE(grouped);
        EXPECT_EQ(index_walk(grouped, 4), (std::vector<std::uint32_t>{3, 4, 5}));
        EXPECT_EQ(index_walk(grouped, 1), (std::vector<std::uint32_t>{1, 2}));
        EXPECT_EQ(index_walk(grouped, 9), (std::vector<std::uint32_t>{6}));
        // 5 lies between two present values, 10 is only the closing entry of the value directory,
        // and 0 is below the first value.
        EXPECT_EQ(index_walk(grouped, 5), (std::vector<std::uint32_t>{}));
        EXPECT_EQ(index_walk(grouped, 10), (std::vector<std::uint32_t>{}));
        EXPECT_EQ(index_walk(grouped, 0), (std::vector<std::uint32_t>{}));
        // One filter asked for several keys in turn (short moves and restarts).
        qit_table_idxfilter it;
        // Moves one filter forwards, backwards and to an absent key. The checks after the loop
        // then ask for the key it has just walked, 4, and for a smaller one.
        for (std::uint32_t k : {1u, 4u, 9u, 4u, 1u, 5u, 4u})
            index_walk(grouped, k, &it);
        EXPECT_EQ(index_walk(grouped, 4, &it), (std::vector<std::uint32_t>{3, 4, 5}));
        EXPECT_EQ(index_walk(grouped, 1, &it), (std::vector<std::uint32_t>{1, 2}));
    }
}

TEST(Scans, IteratorWithoutIndexFilterAndSelect)
{
    const srv_fld_data_file_gen g(scan_column(B({5, 6, 7}), entries({{1, 0}, {4, 3}})));
    qit_table_scan it;
    // The iterator takes ownership of the scan and returns a plain pointer, which is valid only
    // while the iterator holds it.
    auto* s = it.attach_scan(std::make_unique<scan::data_field_scan<std::uint32_t, srv_field_separate_val_file,
                                                                    srv_fld_data_file_gen>>(g, 16));
    // Without an index filter, first() and select() find nothing, while position_all() still moves
    // the attached scans.
    EXPECT_FALSE(it.first(5));
    EXPECT_FALSE(it.select(2));
    EXPECT_TRUE(it.position_all(2));
    EXPECT_EQ(s->value(), 6u);
    // The column holds records 1 to 3, so 4 is the first one past the end.
    EXPECT_FALSE(it.position_all(4));
    EXPECT_THROW(it.attach_scan(std::unique_ptr<scan::field_scan_base>()), std::invalid_argument);

    const part_directory sep = value_column(B({1, 1, 4}), entries({{1, 0}, {4, 3}}), le32(1) + le32(5));
    const srv_ifld_data_file_gen gi(sep);
    qit_table_idxfilter ix;
    ix.set_index_filter(std::make_unique<scan::data_field_idxfilter<srv_field_separate_val_file>>(gi, 16));
    // The attached scan reads another column, g, with the same record numbers 1 to 3. Selecting
    // record 2 in the index must move it to g's second value, 6.
    auto* v = ix.attach_scan(std::make_unique<scan::data_field_scan<std::uint32_t, srv_field_separate_val_file,
                                                                    srv_fld_data_file_gen>>(g, 16));
    // Record 0 lies before the column's first record, 1.
    EXPECT_FALSE(ix.select(0));
    // A plain scan over a column with a value directory.
    scan::data_field_scan<std::uint32_t, srv_field_separate_val_file, srv_fld_data_file_gen> plain(gi, 16);
    ASSERT_TRUE(plain.seek(3));
    EXPECT_EQ(plain.value(), 4u);
    ASSERT_TRUE(ix.select(2));
    EXPECT_EQ(v->value(), 6u);
    EXPECT_FALSE(ix.advance(1)); // only the selected record passes
}
