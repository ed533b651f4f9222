/*
 * Pins down how the engine's own containers behave: how far the array grows, what the list's erase
 * returns and whether the map stays a valid tree. The map tests run a fixed random sequence,
 * compare the results with std::map where keys can repeat, and walk the nodes with checkTree().
 * Insertion is held to the red-black colour rules, removal only to key order and parent links.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "engine/foundation/array.h"
#include "engine/foundation/list.h"
#include "engine/foundation/map.h"
#include "engine/foundation/vxstring.h"

using vxe::array;

TEST(EngineArray, GenerousGrowth)
{
    array<int32_t> a;
    EXPECT_TRUE(a.isSorted());
    a.push_back(1);
    // The first push makes room for 1 + 5 elements. A full array of 6 then goes to 6 + 1 + 6 = 13.
    EXPECT_EQ(a.allocated_size(), 6u);
    EXPECT_EQ(a.size(), 1u);
    // Any push clears the sorted flag, even when a single element is trivially in order.
    EXPECT_FALSE(a.isSorted());
    while (a.size() < 6)
        a.push_back(0);
    EXPECT_EQ(a.allocated_size(), 6u);
    a.push_back(7);
    EXPECT_EQ(a.allocated_size(), 13u);

    array<int32_t> big;
    big.resizeBuffer(600);
    for (int i = 0; i < 600; ++i)
        big.push_back(i);
    ASSERT_EQ(big.allocated_size(), 600u);
    big.push_back(600);
    // A large array grows by a smaller share: 600 + 1 + 600 / 4 = 751.
    EXPECT_EQ(big.allocated_size(), 751u);
    EXPECT_EQ(big[600], 600);
    EXPECT_EQ(big[599], 599);
}

TEST(EngineArray, ExactGrowthAndSelfPush)
{
    array<uint32_t> a;
    a.setGrowthStrategy(vxe::ARRAY_GROWTH_EXACT);
    for (uint32_t i = 1; i <= 3; ++i) {
        a.push_back(i * 10);
        EXPECT_EQ(a.allocated_size(), i);
    }
    // The element pushed lives inside the array, which moves while growing.
    a.push_back(a[0]);
    EXPECT_EQ(a[3], 10u);

    array<vxe::stringw> s;
    s.push_back(vxe::stringw(u"first"));
    for (int i = 0; i < 5; ++i)
        s.push_back(s[0]);
    // Six strings fill the first allocation, so this push is the one that moves them. A string
    // owns memory of its own, which makes a stale reference matter more than with plain numbers.
    s.push_back(s[2]);
    EXPECT_EQ(s.size(), 7u);
    EXPECT_TRUE(s[6] == u"first");
}

TEST(EngineArray, ResizeClearEraseInsert)
{
    array<float> a;
    for (int i = 0; i < 10; ++i)
        a.push_back(static_cast<float>(i));
    // A size below the element count cuts the array: 0, 1, 2, 3 remain. After erase(1) they are 0,
    // 2, 3 and after the insert 9, 0, 2, 3.
    a.resizeBuffer(4);
    EXPECT_EQ(a.size(), 4u);
    EXPECT_EQ(a.allocated_size(), 4u);
    EXPECT_EQ(a[3], 3.0f);
    a.erase(1);
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(a[1], 2.0f);
    a.insert(9.0f, 0);
    EXPECT_EQ(a[0], 9.0f);
    EXPECT_EQ(a[3], 3.0f);
    a.clear();
    EXPECT_EQ(a.size(), 0u);
    // clear() gives the buffer back as well, not just the elements.
    EXPECT_EQ(a.allocated_size(), 0u);
    EXPECT_EQ(a.pointer(), nullptr);
    EXPECT_TRUE(a.isSorted());
}

TEST(EngineList, PushAndErase)
{
    vxe::list<int> l;
    l.push_back(1);
    l.push_back(2);
    l.push_front(0);
    EXPECT_EQ(l.size(), 3u);
    std::vector<int> seen;
    for (auto it = l.begin(); it != l.end(); ++it)
        seen.push_back(*it);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    auto it = l.begin();
    ++it;
    // erase() returns the element after the removed one; the old iterator must not be used again.
    it = l.erase(it);
    EXPECT_EQ(*it, 2);
    EXPECT_EQ(*l.getLast(), 2);
    l.erase(l.getLast());
    // This removes the sole remaining element, so both ends of the list have to be reset.
    l.erase(l.begin());
    EXPECT_TRUE(l.empty());
    EXPECT_EQ(l.size(), 0u);
}

namespace {

using Map = vxe::map<int32_t, void*>;

// Checks the search order and parent links; returns the black height.
int checkTree(Map::Node* n, Map::Node* parent, bool checkColours)
{
    // An empty branch counts as one black node.
    if (!n)
        return 1;
    EXPECT_EQ(n->Parent, parent);
    if (n->Left) {
        EXPECT_LT(n->Left->Key, n->Key);
    }
    if (n->Right) {
        EXPECT_GT(n->Right->Key, n->Key);
    }
    if (checkColours && n->IsRed) {
        EXPECT_FALSE(n->Left && n->Left->IsRed);
        EXPECT_FALSE(n->Right && n->Right->IsRed);
    }
    const int l = checkTree(n->Left, n, checkColours);
    const int r = checkTree(n->Right, n, checkColours);
    if (checkColours) {
        // Both sides must hold the same number of black nodes on the way down, or the tree is out
        // of balance.
        EXPECT_EQ(l, r);
    }
    // Red nodes add nothing: a black root with two red leaves gets 1 from each side and returns 2.
    return l + (n->IsRed ? 0 : 1);
}

} // namespace

TEST(EngineMap, RedBlackInsertKeepsBalance)
{
    Map m;
    // A fixed seed gives the same keys on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::map<int32_t, int> reference;
    for (int i = 0; i < 500; ++i) {
        const int32_t k = static_cast<int32_t>(rng() % 1000);
        const bool inserted = m.insert(k, reinterpret_cast<void*>(static_cast<intptr_t>(k + 1)));
        // Keys can repeat among the draws; insert() must then return false, just as emplace()
        // reports it.
        EXPECT_EQ(inserted, reference.emplace(k, 0).second);
    }
    EXPECT_EQ(m.size(), reference.size());
    ASSERT_NE(m.getRoot(), nullptr);
    EXPECT_FALSE(m.getRoot()->IsRed);
    checkTree(m.getRoot(), nullptr, true);

    // In order from the smallest key, and from the largest one.
    std::vector<int32_t> keys;
    for (auto it = m.getIterator(); !it.atEnd(); it.next())
        keys.push_back(it.getNode()->Key);
    std::vector<int32_t> expected;
    for (const auto& kv : reference)
        expected.push_back(kv.first);
    EXPECT_EQ(keys, expected);
    auto last = m.getIterator(false);
    EXPECT_EQ(last.getNode()->Key, expected.back());

    ASSERT_NE(m.find(expected[3]), nullptr);
    EXPECT_EQ(m.find(expected[3])->Value, reinterpret_cast<void*>(static_cast<intptr_t>(expected[3] + 1)));
    EXPECT_EQ(m.find(-5), nullptr);
}

TEST(EngineMap, RemoveKeepsSearchTree)
{
    Map m;
    m.insert(2, nullptr);
    m.insert(1, nullptr);
    m.insert(3, nullptr);
    EXPECT_EQ(m.getRoot()->Key, 2);
    EXPECT_FALSE(m.remove(9));
    EXPECT_EQ(m.size(), 3u);
    // Key 2 is the root and has two children, so another node has to take its place.
    EXPECT_TRUE(m.remove(2));
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(m.find(2), nullptr);
    EXPECT_NE(m.find(1), nullptr);
    EXPECT_NE(m.find(3), nullptr);
    EXPECT_FALSE(m.getRoot()->IsRed);
    checkTree(m.getRoot(), nullptr, false);

    // Many removals in random order keep a valid search tree.
    Map big;
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < 200; ++i) {
        big.insert(i * 3, nullptr);
        keys.push_back(i * 3);
    }
    std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
    for (size_t i = 0; i < keys.size(); ++i) {
        // Asserted, so that the tree isn't walked any further once a removal has failed.
        ASSERT_TRUE(big.remove(keys[i]));
        checkTree(big.getRoot(), nullptr, false);
        EXPECT_EQ(big.size(), keys.size() - i - 1);
    }
    EXPECT_EQ(big.getRoot(), nullptr);
    big.insert(1, nullptr);
    big.clear();
    EXPECT_EQ(big.size(), 0u);
}
