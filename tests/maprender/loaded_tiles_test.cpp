// The provider's table of loaded tiles: found through an array per level
// or, for a level past the dense limit, a hash map, with the same answers as
// a standard map through long runs of adds and sweeps; tiles outside their
// level's grid are never added; the sweep visits entries in number order
// and numbers come back, the last erased first, as emptied entries. A
// tile's list of numbers keeps its order inside its owner and on the heap,
// emptied and filled again, and when moved.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "maprender/loaded_tiles.h"

namespace {

using namespace vxe::vxrender;

struct Tile {
    int value = 0;
    std::vector<int> room;
    int recycled = 0;
    void recycle()
    {
        value = 0;
        room.clear();
        ++recycled;
    }
};

TEST(LoadedTiles, AgreesWithAStandardMapOnDenseAndHashedLevels)
{
    // Level 0: 4 tiles, level 1: 64 x 64, level 2: past the dense limit of
    // this table (hashed), level 3: none.
    const std::vector<uint64_t> sizes = {4, 4096, 5000000, 0};
    CLoadedTiles<Tile> table(sizes, 10000);
    std::map<std::pair<int32_t, int64_t>, int> expected;
    std::mt19937 random(5);
    for (int step = 0; step < 60000; ++step) {
        const int32_t level = static_cast<int32_t>(random() % 5) - (step % 50 == 0 ? 1 : 0); // -1 .. 4 sometimes
        const int64_t index = static_cast<int64_t>(random() % 300) * (level == 2 ? 16661 : 1) - (step % 97 == 0 ? 400 : 0);
        const bool inside = level >= 0 && level < 4 && index >= 0 && static_cast<uint64_t>(index) < sizes[static_cast<size_t>(level)];
        ASSERT_EQ(table.inside(level, index), inside);
        const auto key = std::make_pair(level, index);
        if (random() % 8 == 0) {
            // A sweep dropping the tiles of odd value.
            table.eraseIf([&](int32_t l, int64_t i, Tile& t) {
                const bool drop = t.value % 2 == 1;
                if (drop)
                    expected.erase(std::make_pair(l, i));
                return drop;
            },
                          [](const Tile&, int) {});
            ASSERT_EQ(table.size(), expected.size()) << "step " << step;
            continue;
        }
        bool fresh = true;
        Tile* t = table.findOrAdd(level, index, fresh);
        if (!inside) {
            ASSERT_EQ(t, nullptr) << "level " << level << " index " << index;
            ASSERT_FALSE(fresh);
            ASSERT_EQ(table.find(level, index), nullptr);
            continue;
        }
        ASSERT_NE(t, nullptr);
        const auto it = expected.find(key);
        ASSERT_EQ(fresh, it == expected.end()) << "step " << step;
        ASSERT_EQ(t->value, fresh ? 0 : it->second);
        if (fresh) {
            ASSERT_TRUE(t->room.empty());
        }
        t->value = static_cast<int>(random() % 100) + 1;
        t->room.assign(3, t->value);
        expected[key] = t->value;
        ASSERT_EQ(table.find(level, index), t);
    }
    std::map<std::pair<int32_t, int64_t>, int> seen;
    table.forEach([&](int32_t l, int64_t i, const Tile& t) { seen[std::make_pair(l, i)] = t.value; });
    EXPECT_EQ(seen, expected);
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find(1, 5), nullptr);
}

TEST(LoadedTiles, TheSweepGoesInNumberOrderAndNumbersComeBackLastErasedFirst)
{
    CLoadedTiles<Tile> table({100});
    bool fresh = false;
    for (int64_t i = 0; i < 6; ++i)
        table.findOrAdd(0, 10 * i, fresh)->value = static_cast<int>(i);
    std::vector<int64_t> order;
    std::vector<std::pair<int, int>> staged; // (value seen ahead, stage)
    table.eraseIf([&](int32_t, int64_t i, Tile& t) {
        order.push_back(i);
        return t.value == 1 || t.value == 4;
    },
                  [&](const Tile& t, int stage) { staged.emplace_back(t.value, stage); });
    EXPECT_EQ(order, (std::vector<int64_t>{0, 10, 20, 30, 40, 50}));
    // Stage 2 sees the entry two steps ahead, stage 1 four: of six entries,
    // entries 2 to 5 at stage 2 and 4, 5 at stage 1 (nothing eight ahead).
    std::vector<std::pair<int, int>> expectedStages = {{4, 1}, {2, 2}, {5, 1}, {3, 2}, {4, 2}, {5, 2}};
    EXPECT_EQ(staged, expectedStages);
    // Entry 4 was erased last: its number is handed out first, emptied.
    Tile* a = table.findOrAdd(0, 99, fresh);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(a->value, 0);
    EXPECT_EQ(a->recycled, 1);
    a->value = 40;
    Tile* b = table.findOrAdd(0, 98, fresh);
    b->value = 10;
    order.clear();
    table.eraseIf([&](int32_t, int64_t i, Tile&) {
        order.push_back(i);
        return false;
    },
                  [](const Tile&, int) {});
    EXPECT_EQ(order, (std::vector<int64_t>{0, 98, 20, 30, 99, 50}));
}

TEST(LoadedTiles, EntriesByNumberAreTheEntriesFoundAndErasedAsTheSweepErasesThem)
{
    CLoadedTiles<Tile> table({100});
    bool fresh = false;
    std::vector<uint32_t> numbers;
    for (int64_t i = 0; i < 5; ++i) {
        uint32_t n = 99;
        Tile* t = table.findOrAdd(0, 7 * i, fresh, &n);
        t->value = static_cast<int>(i);
        numbers.push_back(n);
        // Found again: the same number.
        uint32_t again = 99;
        EXPECT_EQ(table.findOrAdd(0, 7 * i, fresh, &again), t);
        EXPECT_FALSE(fresh);
        EXPECT_EQ(again, n);
        EXPECT_EQ(&table.entry(n), t);
    }
    EXPECT_EQ(numbers, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    ASSERT_EQ(table.numbers(), 5u);
    table.eraseNumber(1);
    table.eraseNumber(3);
    table.eraseNumber(3); // not twice
    EXPECT_FALSE(table.used(1));
    EXPECT_FALSE(table.used(3));
    EXPECT_TRUE(table.used(4));
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.find(0, 7), nullptr);
    EXPECT_EQ(table.find(0, 21), nullptr);
    EXPECT_EQ(table.find(0, 28)->value, 4);
    EXPECT_EQ(table.entry(3).recycled, 1);
    // The last erased comes back first, as after eraseIf.
    uint32_t n = 99;
    table.findOrAdd(0, 50, fresh, &n);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(n, 3u);
    table.findOrAdd(0, 51, fresh, &n);
    EXPECT_EQ(n, 1u);
    table.findOrAdd(0, 52, fresh, &n);
    EXPECT_EQ(n, 5u);
    // Outside the grid: no entry, the number untouched.
    n = 99;
    EXPECT_EQ(table.findOrAdd(0, 100, fresh, &n), nullptr);
    EXPECT_EQ(n, 99u);
}

TEST(NumberList, KeepsItsOrderInsideAndOnTheHeapThroughClearsAndMoves)
{
    CNumberList<4> list;
    std::vector<uint32_t> expected;
    const auto same = [&](const CNumberList<4>& l) {
        return std::vector<uint32_t>(l.begin(), l.end()) == expected && l.size() == expected.size() &&
               l.empty() == expected.empty();
    };
    EXPECT_TRUE(same(list));
    // Lengths at and around the spill (4 to 5) and each regrowth (8, 16, 32).
    for (const uint32_t length : {3u, 4u, 5u, 8u, 9u, 17u, 33u, 2u, 40u, 0u, 6u}) {
        list.clear();
        expected.clear();
        for (uint32_t i = 0; i < length; ++i) {
            list.push_back(i * 7 + length);
            expected.push_back(i * 7 + length);
            ASSERT_TRUE(same(list)) << "length " << length << " at " << i;
        }
        if (length) {
            EXPECT_EQ(list[length - 1], expected.back());
        }
    }
    // Moved, inside and on the heap; the moved-from list is empty and usable.
    CNumberList<4> moved(std::move(list));
    EXPECT_TRUE(same(moved));
    EXPECT_TRUE(list.empty());
    list.push_back(1);
    EXPECT_EQ(list.size(), 1u);
    for (uint32_t i = 0; i < 10; ++i) {
        moved.push_back(100 + i);
        expected.push_back(100 + i);
    }
    CNumberList<4> assigned;
    assigned.push_back(9);
    assigned = std::move(moved);
    EXPECT_TRUE(same(assigned));
    EXPECT_TRUE(moved.empty());
    // Tiles with their lists survive the table's growth.
    CLoadedTiles<CNumberList<4>> lists({1000});
    bool fresh = false;
    for (int64_t t = 0; t < 300; ++t)
        for (uint32_t k = 0; k <= static_cast<uint32_t>(t % 12); ++k)
            lists.findOrAdd(0, t, fresh)->push_back(static_cast<uint32_t>(t) * 100 + k);
    for (int64_t t = 0; t < 300; ++t) {
        const CNumberList<4>* l = lists.find(0, t);
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(l->size(), static_cast<size_t>(t % 12) + 1);
        for (uint32_t k = 0; k < l->size(); ++k)
            ASSERT_EQ((*l)[k], static_cast<uint32_t>(t) * 100 + k);
    }
}

} // namespace
