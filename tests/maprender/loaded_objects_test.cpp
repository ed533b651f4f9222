// The provider's table of loaded objects: the same answers as a standard
// map through long runs of adds and erases (erasing from the middle of probe
// runs, growing; identifiers in the array below the limit, in the index
// from it on, and both), numbers handed out again come back as empty
// entries, and an object's nodes come back in the order they were added.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "maprender/loaded_objects.h"

namespace {

using namespace vxe::vxrender;

CSceneNode* fakeNode(uintptr_t n) { return reinterpret_cast<CSceneNode*>(n * 16); }

std::vector<CSceneNode*> nodesOf(const CLoadedObjects& table, uint32_t e)
{
    std::vector<CSceneNode*> out;
    table.forEachNode(e, [&](CSceneNode* n) { out.push_back(n); });
    return out;
}

// The identifiers below the limit are found through the array: none (all
// in the index), some (the limit inside the identifiers' range, also on
// identifiers next to it), or all but the far ones.
class LoadedObjectsWithLimit : public ::testing::TestWithParam<uint32_t> {};

TEST_P(LoadedObjectsWithLimit, AgreesWithAStandardMapThroughAddsAndErases)
{
    CLoadedObjects table(GetParam());
    struct Expected {
        uint32_t entry;
        int32_t references;
        std::vector<CSceneNode*> nodes;
    };
    std::map<uint32_t, Expected> expected;
    std::mt19937 random(11);
    // Few distinct identifiers, so that adds meet present ones and erases
    // hit; some far apart in value, which share home slots.
    std::uniform_int_distribution<uint32_t> pick(0, 2500);
    const auto idOf = [](uint32_t k) { return k % 3 == 0 ? k << 20 : k; };
    for (int step = 0; step < 150000; ++step) {
        const uint32_t id = idOf(pick(random));
        const auto it = expected.find(id);
        switch (random() % 4) {
        case 0:
        case 1: {
            bool fresh = false;
            const uint32_t e = table.findOrAdd(id, fresh);
            ASSERT_EQ(fresh, it == expected.end()) << "step " << step;
            if (fresh) {
                // A number handed out again is an empty entry.
                ASSERT_EQ(table[e].id, id);
                ASSERT_EQ(table[e].references, 0);
                ASSERT_EQ(table[e].lastTile, 0u);
                ASSERT_EQ(table[e].nodeCount, 0u);
                ASSERT_TRUE(nodesOf(table, e).empty());
                expected[id] = Expected{e, 0, {}};
            } else {
                ASSERT_EQ(e, it->second.entry) << "step " << step;
            }
            Expected& x = expected[id];
            table[e].references = ++x.references;
            table[e].lastTile = static_cast<uint64_t>(step);
            if (random() % 3 == 0) {
                CSceneNode* n = fakeNode(static_cast<uintptr_t>(step) + 1);
                table.addNode(e, n);
                x.nodes.push_back(n);
            }
            break;
        }
        case 2:
            if (it != expected.end()) {
                table.erase(it->second.entry);
                expected.erase(it);
            }
            ASSERT_EQ(table.find(id), CLoadedObjects::kNone) << "step " << step;
            break;
        default: {
            const uint32_t e = table.find(id);
            ASSERT_EQ(e == CLoadedObjects::kNone, it == expected.end()) << "step " << step;
            if (it != expected.end()) {
                ASSERT_EQ(e, it->second.entry);
                ASSERT_EQ(table[e].references, it->second.references);
                ASSERT_EQ(nodesOf(table, e), it->second.nodes) << "step " << step;
            }
        }
        }
        ASSERT_EQ(table.size(), expected.size());
    }
    // Every identifier left is found with its own entry.
    for (const auto& x : expected) {
        const uint32_t e = table.find(x.first);
        ASSERT_EQ(e, x.second.entry);
        EXPECT_EQ(table[e].id, x.first);
        EXPECT_EQ(nodesOf(table, e), x.second.nodes);
    }
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find(idOf(3)), CLoadedObjects::kNone);
    EXPECT_EQ(table.find(2), CLoadedObjects::kNone);
}

INSTANTIATE_TEST_SUITE_P(Limits, LoadedObjectsWithLimit, ::testing::Values(0u, 1200u, 1u << 20));

TEST(LoadedObjects, IdentifiersAtAndAboveTheLimitAndTheLargestOnesGoToTheIndex)
{
    // The array never grows past the limit: identifiers from it on, up to
    // the largest, are kept like any other.
    const uint32_t limit = 5000;
    CLoadedObjects table(limit);
    const uint32_t ids[] = {0, 1, limit - 1, limit, limit + 1, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    std::vector<uint32_t> entries;
    for (uint32_t id : ids) {
        bool fresh = false;
        entries.push_back(table.findOrAdd(id, fresh));
        EXPECT_TRUE(fresh) << id;
        EXPECT_EQ(table[entries.back()].id, id);
    }
    EXPECT_EQ(table.size(), 8u);
    for (size_t i = 0; i < entries.size(); ++i) {
        bool fresh = true;
        EXPECT_EQ(table.findOrAdd(ids[i], fresh), entries[i]) << ids[i];
        EXPECT_FALSE(fresh);
        EXPECT_EQ(table.find(ids[i]), entries[i]) << ids[i];
    }
    // Erased from either side, the numbers come back last erased first.
    table.erase(entries[3]);
    table.erase(entries[2]);
    EXPECT_EQ(table.find(limit), CLoadedObjects::kNone);
    EXPECT_EQ(table.find(limit - 1), CLoadedObjects::kNone);
    EXPECT_EQ(table.find(0xFFFFFFFFu), entries[7]);
    bool fresh = false;
    EXPECT_EQ(table.findOrAdd(42, fresh), entries[2]);
    EXPECT_EQ(table.findOrAdd(0xFFFFFFFFu - 2, fresh), entries[3]);
    EXPECT_EQ(table.size(), 8u);
}

TEST(LoadedObjects, AnErasedNumberIsNotErasedTwiceAndOthersStay)
{
    CLoadedObjects table;
    bool fresh = false;
    const uint32_t a = table.findOrAdd(5, fresh);
    const uint32_t b = table.findOrAdd(6, fresh);
    table.addNode(a, fakeNode(1));
    table.addNode(a, fakeNode(2));
    table.erase(a);
    // The number of an erased entry, and one never handed out, erase nothing.
    table.erase(a);
    table.erase(1000);
    EXPECT_EQ(table.find(6), b);
    EXPECT_EQ(table.size(), 1u);
    // The number comes back empty, its old nodes gone.
    const uint32_t c = table.findOrAdd(7, fresh);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(c, a);
    EXPECT_TRUE(nodesOf(table, c).empty());
    table.addNode(c, fakeNode(3));
    EXPECT_EQ(nodesOf(table, c), std::vector<CSceneNode*>{fakeNode(3)});
}

} // namespace
