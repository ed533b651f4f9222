// Column and index files: directories, restart points, intervals, windows.
#include "database/errors.h"
#include "database/field_files.h"
#include "test_util.h"

#include <gtest/gtest.h>

using namespace test;
using namespace TarnData;

namespace {

// Checks how field files find and read records: the directory's size rules, the restart point
// chosen for a key, and byte reads across buffer windows. A directory is a list of key and
// position pairs; the last pair ends the data, and its key serves as the record count. The tests
// pack data and directory into raw parts, open a generator on them and ask it for readers, whose
// restart sets the position they report. An answer above the asked key means that no restart point
// covers it.
part_directory column(const bytes& data, const bytes& d, const bytes* idir = nullptr)
{
    if (idir)
        return parts_of(dir({{"data", data}, {"dir", d}, {"idir", *idir}}));
    // The leading 0x0B counts the name list: 1+4+1 bytes for data and 1+3+1 for dir, 11 in all,
    // which holds while both sizes fit in one byte, that is below 128.
    return parts_of(B({0x0B, 4, 'd', 'a', 't', 'a'}) + (data.size() < 128 ? B({int(data.size())}) : B({0x80 | int(data.size() >> 8), int(data.size() & 0xFF)})) +
                    B({3, 'd', 'i', 'r', int(d.size())}) + data + d);
}

} // namespace

TEST(FieldFiles, DirectorySizes)
{
    EXPECT_EQ(error_of([] { srv_fld_data_file_gen g(column(B({1}), bytes(12, '\0'))); }), "invalid directory size");
    // The extra part z keeps the empty dir away from the end of the range, where an empty part is
    // refused with "invalid file view bounds" instead.
    EXPECT_EQ(error_of([] { srv_fld_data_file_gen g(parts_of(dir({{"data", B({1})}, {"dir", B({})}, {"z", B({1})}}))); }),
              "invalid directory size");
    EXPECT_EQ(error_of([] { srv_fld_data_file_gen g(parts_of(dir({{"data", B({1})}}))); }),
              "unavailable part requested: dir");
    EXPECT_EQ(error_of([] { srv_ifld_data_file_gen g(column(B({1}), entries({{0, 0}, {1, 1}}))); }),
              "unavailable part requested: idir");
    try {
        srv_fld_data_file_gen g(column(B({1}), bytes(12, '\0')));
    } catch (const vstd::umsgexception& e) {
        EXPECT_EQ(e.message(), u"invalid directory size");
    }
}

TEST(FieldFiles, SingleEntryDirectoryReachesNothing)
{
    srv_fld_data_file_gen g(column(B({1}), entries({{0, 0}})));
    auto r = g.create_data_file(16);
    EXPECT_EQ(r->record_count(), 0u);
    EXPECT_EQ(r->restart(0), 1u);
    EXPECT_EQ(r->restart(7), 8u);
}

TEST(FieldFiles, RestartAnswers)
{
    const bytes data(2400, '\x01');
    // 2400 bytes: written as a two-byte length below.
    const bytes d = entries({{1, 0}, {101, 800}, {201, 1600}, {301, 2400}});
    // 0x0C is 5+2+4+1, as the length of data needs two bytes: 0x89 0x60 carries 0x0960, or 2400.
    // The 32 is four entries of 8 bytes.
    const bytes raw = B({0x0C, 4, 'd', 'a', 't', 'a', 0x89, 0x60, 3, 'd', 'i', 'r', 32}) + data + d;
    srv_fld_data_file_gen g(parts_of(raw));
    auto r = g.create_data_file(1024);
    EXPECT_EQ(r->record_count(), 301u);
    EXPECT_EQ(r->restart(150), 101u);
    EXPECT_EQ(r->position(), 800u);
    // After restart(150) the held interval runs from 101 up to but not including 201.
    EXPECT_TRUE(r->in_interval(150));
    EXPECT_FALSE(r->in_interval(201));
    EXPECT_EQ(r->restart(300), 201u);
    EXPECT_EQ(r->position(), 1600u);
    EXPECT_EQ(r->restart(301), 302u);
    EXPECT_EQ(r->restart(0), 301u); // below the first key: the record count
    EXPECT_EQ(r->restart(1), 1u);
    EXPECT_EQ(r->position(), 0u);
    EXPECT_EQ(r->restart(101), 101u);
    EXPECT_EQ(r->restart(100), 1u);
}

TEST(FieldFiles, StreamWindows)
{
    // A 100-byte stream with a 65536-byte buffer: the first read reads it all.
    bytes data;
    for (int i = 0; i < 100; ++i)
        data.push_back(char(i));
    srv_fld_data_file_gen g(column(data, entries({{0, 0}, {50, 50}, {100, 100}})));
    auto r = g.create_data_file(65536);
    std::uint8_t b[10];
    r->read_exact(b, 10);
    EXPECT_EQ(b[9], 9);
    // Buffer size 1: reading still crosses restart points correctly.
    auto one = g.create_data_file(1);
    std::uint8_t all[100];
    EXPECT_EQ(one->read(all, 100), 100u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(all[i], i);
    // At the end read reports 0 bytes, while read_exact and skip_bytes throw.
    EXPECT_EQ(one->read(all, 1), 0u);
    EXPECT_EQ(error_of([&] { one->read_exact(all, 1); }), "read beyond EOF");
    EXPECT_EQ(error_of([&] { one->skip_bytes(1); }), "read beyond EOF");
}

TEST(FieldFiles, InterpolationSearchOverManyEntries)
{
    // 1000 restart points with uneven keys.
    bytes d, data;
    std::vector<std::uint32_t> keys;
    std::uint32_t key = 3;
    for (int i = 0; i < 1000; ++i) {
        keys.push_back(key);
        d += le32(key) + le32(std::uint32_t(i));
        data.push_back(char(i));
        // Steps vary from 1 to 1 + 6 * 12 = 73, so the keys strictly rise but unevenly, and a
        // guess by proportion alone would often miss.
        key += 1 + (i % 7) * (i % 13);
    }
    d += le32(key) + le32(1000);
    // 0x0D is 5+2+4+2; 0x83 0xE8 gives 1000 data bytes and 0x9F 0x48 gives 8008, which is 1001
    // entries of 8.
    const bytes raw = B({0x0D, 4, 'd', 'a', 't', 'a', 0x83, 0xE8, 3, 'd', 'i', 'r', 0x9F, 0x48}) + data + d;
    srv_fld_data_file_gen g(parts_of(raw));
    auto r = g.create_data_file(4);
    for (std::uint32_t k : {3u, 4u, 100u, 5000u, keys[500], keys[500] - 1, keys[999], key - 1}) {
        const std::uint64_t got = r->restart(k);
        ASSERT_LE(got, k);
        // The greatest key at or below k.
        auto it = std::upper_bound(keys.begin(), keys.end(), k);
        ASSERT_EQ(got, *(it - 1)) << k;
        EXPECT_EQ(r->position(), std::uint32_t(it - 1 - keys.begin()));
    }
}

TEST(FieldFiles, RepeatedDirectoryKeysGiveTheFirstOfThem)
{
    struct Case {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> dir; // key, position; last entry ends the data
        std::uint32_t key;
        std::uint64_t restart;
        std::uint32_t position;
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> longRun{{1, 0}};
    for (std::uint32_t i = 1; i <= 12; ++i) // 15 entries: the directory length stays one byte
        longRun.push_back({5, i});
    longRun.push_back({9, 40});
    longRun.push_back({12, 48});
    // Key 7 falls after the last 5, at position 30, yet the answer is position 10: starting later
    // would pass over the data stored under the earlier entries of key 5.
    const Case cases[] = {
        {{{1, 0}, {5, 10}, {5, 20}, {5, 30}, {9, 40}, {12, 48}}, 5, 5, 10},
        {{{1, 0}, {5, 10}, {5, 20}, {5, 30}, {9, 40}, {12, 48}}, 7, 5, 10},
        {{{1, 0}, {5, 10}, {5, 20}, {5, 30}, {9, 40}, {12, 48}}, 9, 9, 40},
        {{{1, 0}, {1, 5}, {1, 8}, {9, 40}, {12, 48}}, 3, 1, 0},
        {longRun, 5, 5, 1},
        {longRun, 8, 5, 1},
        {longRun, 10, 9, 40},
    };
    for (const Case& c : cases) {
        bytes d;
        for (const auto& [key, position] : c.dir)
            d += le32(key) + le32(position);
        // The data is 48 bytes long to agree with the last entry of each case, which ends at
        // position 48.
        srv_fld_data_file_gen g(column(bytes(48, '\x01'), d));
        for (std::uint32_t buffer : {4u, 1024u}) {
            auto r = g.create_data_file(buffer);
            // Walk away first, so the search does not start from the answer.
            r->restart(c.dir.back().first - 1);
            EXPECT_EQ(r->restart(c.key), c.restart) << c.key << " in " << c.dir.size();
            EXPECT_EQ(r->position(), c.position) << c.key << " in " << c.dir.size();
        }
    }
}
