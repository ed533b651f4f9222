// The provider's pooled table of tiles and objects: the same answers as a
// standard map through long runs of adds and erases (erasing from the middle
// of probe runs, growing), and erased entries
// come back empty with their room kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "maprender/pooled_table.h"
#include "maprender/vx_provider.h"

namespace {

using namespace vxe::vxrender;

struct Counted {
    int value = 0;
    std::vector<int> room;
    void recycle()
    {
        value = 0;
        room.clear();
    }
};

TEST(PooledTable, AgreesWithAStandardMapThroughAddsAndErases)
{
    CPooledTable<uint32_t, Counted> table;
    std::unordered_map<uint32_t, int> expected;
    std::mt19937 random(7);
    // Few distinct keys, so that adds meet present keys and erases hit.
    std::uniform_int_distribution<uint32_t> key(0, 3000);
    for (int step = 0; step < 200000; ++step) {
        const uint32_t k = key(random);
        switch (random() % 3) {
        case 0:
        case 1: {
            bool fresh = false;
            Counted& c = table.findOrAdd(k, fresh);
            ASSERT_EQ(fresh, expected.count(k) == 0) << "step " << step;
            ASSERT_EQ(c.value, fresh ? 0 : expected[k]) << "step " << step;
            c.value = static_cast<int>(random() % 1000) + 1;
            expected[k] = c.value;
            break;
        }
        default:
            if (step % 2) {
                ASSERT_EQ(table.erase(k), expected.erase(k) == 1) << "step " << step;
            } else {
                // Found once and erased at its place.
                size_t place = 0;
                Counted* c = table.find(k, place);
                ASSERT_EQ(c != nullptr, expected.count(k) == 1) << "step " << step;
                if (c)
                    table.eraseAt(place);
                expected.erase(k);
            }
        }
        if (step % 5000 == 0) {
            ASSERT_EQ(table.size(), expected.size());
            for (const auto& e : expected) {
                const Counted* c = table.find(e.first);
                ASSERT_NE(c, nullptr) << e.first;
                ASSERT_EQ(c->value, e.second);
            }
        }
    }
    // The sweep erases what it is told to and visits each entry once.
    size_t visited = 0;
    table.eraseIf([&](uint32_t k, Counted&) {
        ++visited;
        return k % 2 == 0;
    });
    EXPECT_EQ(visited, expected.size());
    for (const auto& e : expected) {
        const Counted* c = table.find(e.first);
        if (e.first % 2 == 0)
            EXPECT_EQ(c, nullptr) << e.first;
        else
            EXPECT_TRUE(c && c->value == e.second) << e.first;
    }
}

TEST(PooledTable, TileKeysOfFarApartIndicesSurviveErasingAround)
{
    // Tile keys whose indices differ only in their high words.
    CPooledTable<SMapTileKey, Counted> table;
    std::vector<SMapTileKey> keys;
    for (int64_t i = 0; i < 31; ++i)
        keys.push_back(SMapTileKey{7, i << 40});
    for (const SMapTileKey& k : keys) {
        bool fresh = false;
        table.findOrAdd(k, fresh).value = static_cast<int>(k.index >> 40) + 1;
        ASSERT_TRUE(fresh);
    }
    for (size_t i = 0; i < keys.size(); i += 3)
        ASSERT_TRUE(table.erase(keys[i]));
    for (size_t i = 0; i < keys.size(); ++i) {
        const Counted* c = table.find(keys[i]);
        if (i % 3 == 0)
            EXPECT_EQ(c, nullptr) << i;
        else
            EXPECT_TRUE(c && c->value == static_cast<int>(i) + 1) << i;
    }
    EXPECT_EQ(table.find(SMapTileKey{6, 0}), nullptr) << "the level is part of the key";
}

TEST(PooledTable, AnErasedEntryComesBackEmptyWithItsRoom)
{
    CPooledTable<uint32_t, Counted> table;
    bool fresh = false;
    Counted& first = table.findOrAdd(5, fresh);
    first.value = 3;
    first.room.assign(100, 1);
    const size_t room = first.room.capacity();
    ASSERT_TRUE(table.erase(5));
    EXPECT_FALSE(table.erase(5));
    Counted& again = table.findOrAdd(9, fresh);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(&again, &first) << "the pool hands the entry out again";
    EXPECT_EQ(again.value, 0);
    EXPECT_TRUE(again.room.empty());
    EXPECT_EQ(again.room.capacity(), room);
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find(9), nullptr);
}

TEST(PooledTable, AnEntryKeepsItsAddressWhileTheTableGrowsAroundIt)
{
    // Tiles hold their objects' entries by address: thousands of adds (the
    // index grows many times over) and erases around them move none.
    CPooledTable<uint32_t, Counted> table;
    std::vector<std::pair<uint32_t, Counted*>> kept;
    for (uint32_t k = 0; k < 5000; ++k) {
        bool fresh = false;
        Counted& c = table.findOrAdd(k * 7919u, fresh);
        ASSERT_TRUE(fresh);
        c.value = static_cast<int>(k) + 1;
        if (k % 10 == 0)
            kept.emplace_back(k * 7919u, &c);
        if (k % 10 == 5) {
            ASSERT_TRUE(table.erase((k - 2) * 7919u));
        }
    }
    for (const auto& e : kept) {
        EXPECT_EQ(table.find(e.first), e.second) << e.first;
        EXPECT_EQ(e.second->value, static_cast<int>(e.first / 7919u) + 1) << e.first;
    }
}

} // namespace
