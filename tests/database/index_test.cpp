// Index group streams and the lookup cursor.
#include "database/errors.h"
#include "database/index.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace test;
using namespace TarnData;

namespace {

// Groups (3: 7, 9), (5: none), (8: 2); one restart point at key 3.
const bytes groups = B({3, 2, 7, 9, 5, 0, 8, 1, 2});

srv_idx_impl make_index(const bytes& data, const bytes& xdir)
{
    return srv_idx_impl(parts_of(dir({{"data", data}, {"xdir", xdir}})));
}

} // namespace

TEST(Index, CursorExample)
{
    const srv_idx_impl idx = make_index(groups, entries({{3, 0}, {9, 9}}));
    index_cursor c = index_cursor::open(idx);
    ASSERT_TRUE(c.seek(3));
    EXPECT_EQ(c.value(), 7u);
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.value(), 9u);
    EXPECT_FALSE(c.next());
    EXPECT_FALSE(c.seek(5)); // an empty group
    EXPECT_FALSE(c.seek(4));
    EXPECT_EQ(c.mode(), index_cursor::passed);
    EXPECT_EQ(c.key(), 5u);
    ASSERT_TRUE(c.seek(8)); // forward from the held key, no restart
    EXPECT_EQ(c.value(), 2u);
    EXPECT_FALSE(c.next());
    EXPECT_FALSE(c.seek(1)); // below the first restart point
    EXPECT_FALSE(c.seek(9));
    ASSERT_TRUE(c.seek(3));
    EXPECT_EQ(c.value(), 7u);
    ASSERT_TRUE(c.seek(8)); // from inside a group: passes the rest of it
    EXPECT_EQ(c.value(), 2u);
}

TEST(Index, LookupAll)
{
    const srv_idx_impl idx = make_index(groups, entries({{3, 0}, {5, 4}, {8, 6}, {9, 9}}));
    auto v = index_cursor::lookup_all(idx, 3);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (std::vector<std::uint32_t>{7, 9}));
    EXPECT_FALSE(index_cursor::lookup_all(idx, 4));
    EXPECT_FALSE(index_cursor::lookup_all(idx, 5));
    v = index_cursor::lookup_all(idx, 8);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (std::vector<std::uint32_t>{2}));
    // Seeks in any order across several restart points.
    index_cursor c(idx);
    for (std::uint32_t k : {8u, 3u, 5u, 8u, 3u, 4u, 3u}) {
        const bool found = c.seek(k);
        EXPECT_EQ(found, k == 3 || k == 8) << k;
    }
    // A group read to its end is found again by seeking its key once more.
    for (const std::uint32_t k : {3u, 8u}) {
        index_cursor again(idx);
        ASSERT_TRUE(again.seek(k)) << k;
        const std::uint32_t first = again.value();
        while (again.next()) {
        }
        ASSERT_TRUE(again.seek(k)) << k;
        EXPECT_EQ(again.value(), first) << k;
    }
}

TEST(Index, CorruptGroups)
{
    // The length ends in the middle of a two-byte compressed integer.
    const srv_idx_impl idx = make_index(B({3, 1, 0x81, 0x00}), entries({{3, 0}, {4, 4}}));
    index_cursor c(idx);
    try {
        c.seek(3);
        FAIL() << "no error";
    } catch (const vstd::umsgexception& e) {
        EXPECT_STREQ(e.what(), "data corrupted");
        EXPECT_STREQ(e.what(), "data corrupted");
    }
    EXPECT_EQ(c.mode(), index_cursor::none);
    // A stream cut off inside a group.
    const srv_idx_impl cut = make_index(B({3, 5, 1}), entries({{3, 0}, {4, 3}}));
    EXPECT_EQ(error_of([&] { index_cursor::lookup_all(cut, 3); }), "read beyond EOF");
    const srv_idx_impl over = make_index(B({0xF8, 0, 0, 0, 0, 0}), entries({{0, 0}, {4, 6}}));
    EXPECT_EQ(error_of([&] { index_cursor::lookup_all(over, 3); }), "integer overflow");
    EXPECT_EQ(error_of([] { make_index(groups, bytes(4, '\0')); }), "invalid directory size");
}

TEST(Index, TableHoldsEveryGroupInStoredOrder)
{
    const srv_idx_impl idx = make_index(groups, entries({{3, 0}, {9, 9}}));
    const index_table* table = idx.table();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->keys, (std::vector<std::uint32_t>{3, 5, 8}));
    EXPECT_EQ(table->starts, (std::vector<std::uint32_t>{0, 2, 2, 3}));
    EXPECT_EQ(table->values, (std::vector<std::uint32_t>{7, 9, 2}));
    EXPECT_EQ(idx.table(), table);  // read once

    // The first key not below t, from a given place on.
    struct Case {
        std::size_t from;
        std::uint32_t t;
        std::size_t at;
    };
    for (const Case& c : {Case{0, 1, 0}, Case{0, 3, 0}, Case{0, 4, 1}, Case{0, 8, 2}, Case{0, 9, 3}, Case{1, 3, 1},
                          Case{1, 8, 2}, Case{2, 100, 3}, Case{3, 1, 3}})
        EXPECT_EQ(table->find_from(c.from, c.t), c.at) << c.from << " " << c.t;
    // Many keys: every key and every gap between them, from the start and
    // from the key before.
    index_table wide;
    for (std::uint32_t k = 0; k < 1000; ++k)
        wide.keys.push_back(10 + 3 * k);
    for (std::uint32_t t = 0; t < 3020; ++t) {
        const std::size_t expected = std::size_t(std::lower_bound(wide.keys.begin(), wide.keys.end(), t) - wide.keys.begin());
        ASSERT_EQ(wide.find_from(0, t), expected) << t;
        if (expected > 0) {
            ASSERT_EQ(wide.find_from(expected - 1, t), expected) << t;
        }
    }

    // Damaged streams give no table: a group past the end, a compressed
    // integer too long, keys out of order.
    for (const bytes& damaged : {B({3, 5, 1}), B({0xF8, 0, 0, 0, 0, 0}), B({5, 0, 3, 1, 2}), B({3, 1, 0x81, 0x00})}) {
        const srv_idx_impl bad = make_index(damaged, entries({{0, 0}, {9, std::uint32_t(damaged.size())}}));
        EXPECT_FALSE(bad.table()) << damaged.size();
    }
}
