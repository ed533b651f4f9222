#include "maprender/batches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "map_test_support.h"
#include "maprender/draw_stages.h"
#include "maprender/render_material.h"
#include "maprender/scene_node.h"
#include "recording_render.h"

using namespace vxe;
using namespace vxe::vxrender;
namespace maprender_test {
namespace {

SPrimitiveRun* runsOf(std::initializer_list<SPrimitiveRun> list)
{
    SPrimitiveRun* r = new SPrimitiveRun[list.size()];
    size_t i = 0;
    for (const SPrimitiveRun& x : list)
        r[i++] = x;
    return r;
}

const fixed L = vxmath::constants<fixed>::largest;

TEST(Batches, BoundsOfAPointRunAnEmptyBatchAndSets)
{
    SVertexStream vs;
    fillStream(vs, {1, 2, 3.5, -4, 7, 8}, false);

    CBatch point(7, SPrimitiveRun{0, 1, 1});
    point.ComputeBounds(vs);
    EXPECT_EQ(point.box.minEdge, vector3d<fixed>(F(3.5f), F(-4), fixed()));
    EXPECT_EQ(point.box.maxEdge, vector3d<fixed>(F(3.5f), F(-4), fixed()));
    EXPECT_EQ(point.box.minEdge.z.word, 0u);

    // Through the index data: vertices 2 and 0.
    CBatch indexed(7, SPrimitiveRun{3, 0, 2});
    indexed.indices.assign(SIndexStream());
    uint32_t idx[2] = {2, 0};
    SIndexStream src;
    src.data = idx;
    src.count = 2;
    indexed.indices.assign(src);
    src.data = nullptr; // not owned
    src.count = 0;
    indexed.ComputeBounds(vs);
    EXPECT_EQ(indexed.box.minEdge, vector3d<fixed>(F(1), F(2), fixed()));
    EXPECT_EQ(indexed.box.maxEdge, vector3d<fixed>(F(7), F(8), fixed()));

    CMaterialBatch none(1, nullptr, 0, nullptr);
    none.ComputeBounds(vs);
    EXPECT_EQ(none.box.minEdge, vector3d<fixed>(L, L, L));
    EXPECT_EQ(none.box.maxEdge, vector3d<fixed>(-L, -L, -L));

    CBatchSet empty(3, 0);
    empty.ComputeBounds();
    EXPECT_EQ(empty.box.minEdge.x.word | empty.box.minEdge.y.word | empty.box.minEdge.z.word | empty.box.maxEdge.x.word |
                  empty.box.maxEdge.y.word | empty.box.maxEdge.z.word,
              0u);

    CBatchSet one(3, 1);
    auto* child = new CBatch(9, SPrimitiveRun{1, 0, 3});
    child->ComputeBounds(vs);
    one.addChild(child);
    one.addChild(nullptr);
    one.ComputeBounds();
    EXPECT_EQ(one.children.size(), 1u);
    EXPECT_EQ(one.box.minEdge, child->box.minEdge);
    EXPECT_EQ(one.box.maxEdge, child->box.maxEdge);
}

TEST(Batches, MaterialColourUnlessTheBatchHasColoursOfItsOwn)
{
    auto* m = new CMaterial(1, 2, 0);
    m->colours.fill(1, 0xFF112233u);
    CMaterialBatch b(5, runsOf({{6, 0, 3}}), 1, m);
    EXPECT_EQ(m->referenceCount, 1);

    RecordingRender r;
    b.draw(r);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"indices", "colours", "run 6 0"}));

    b.setColor(0xFF00FF00u);
    r.calls.clear();
    b.draw(r);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"indices", "colours", "run 6 0 FF00FF00"}));

    // Several runs: drawn together, one colour per run.
    CMaterialBatch two(5, runsOf({{6, 0, 3}, {6, 3, 3}}), 2, m);
    two.setColor(0xFF0000FFu);
    EXPECT_EQ(two.colours.count, 2);
    r.calls.clear();
    two.draw(r);
    EXPECT_EQ(r.calls.back(), "runs 2 0 FF0000FF");

    // A plain batch binds no streams of a material and draws run by run.
    CBatch plain(5, SPrimitiveRun{1, 0, 2});
    r.calls.clear();
    plain.draw(r);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"indices", "no colours", "no textures", "run 1 0"}));
}

TEST(Batches, FadeStepsAlphaByTwentyUpToTheMaterialAlpha)
{
    auto* m = new CMaterial(1, 2, 0);
    m->colours.fill(1, 0x80FFFFFFu);
    CSpriteBatch s(4, runsOf({{0, 0, 1}}), 1, m);
    EXPECT_EQ(s.fadeAlpha, 0x7FFFFFFF);

    EXPECT_TRUE(s.fadeStep(0));
    ASSERT_EQ(s.colours.count, 1);
    EXPECT_EQ(s.colours.data[0], 0x00FFFFFFu);
    std::vector<uint32_t> alphas;
    while (s.fadeStep(1))
        alphas.push_back(s.colours.data[0] >> 24);
    EXPECT_EQ(alphas, (std::vector<uint32_t>{20, 40, 60, 80, 100, 120}));
    EXPECT_EQ(s.colours.count, 0);
    EXPECT_EQ(s.fadeAlpha, 255);

    EXPECT_FALSE(s.fadeStep(-1));
    EXPECT_EQ(s.fadeAlpha, 0x40000000);

    // Never started: full material colour at the first step.
    CSpriteBatch fresh(4, runsOf({{0, 0, 1}}), 1, m);
    EXPECT_FALSE(fresh.fadeStep(1));
    EXPECT_EQ(fresh.colours.count, 0);

    // Without a material nothing fades.
    CSpriteBatch bare(4, SPrimitiveRun{0, 0, 1});
    EXPECT_FALSE(bare.fadeStep(0));
    EXPECT_EQ(bare.fadeAlpha, 0);
}

TEST(Batches, AFadingSpriteOfSeveralRunsHasAColourForEveryRun)
{
    auto* m = new CMaterial(1, 2, 0);
    m->colours.fill(1, 0xFF204060u);
    CSpriteBatch s(4, runsOf({{0, 0, 1}, {0, 1, 1}, {0, 2, 1}}), 3, m);
    EXPECT_TRUE(s.fadeStep(0));
    ASSERT_EQ(s.colours.count, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s.colours.data[i], 0x00204060u);
    RecordingRender r;
    s.draw(r);
    EXPECT_EQ(r.calls.back(), "sprites 3 0 00204060");
}

TEST(Batches, ClonesCopyEverythingAndASetCloneHasTagZero)
{
    SVertexStream vs;
    fillStream(vs, {0, 0, 10, 0, 10, 10}, false);
    auto* m = new CMaterial(1, 2, 0);
    CMaterialBatch b(42, runsOf({{6, 0, 3}}), 1, m);
    b.ComputeBounds(vs);
    b.setColor(0xFF010203u);

    std::unique_ptr<IGraphics> c(b.cloneWithVertices(&vs));
    auto* vc = dynamic_cast<CVertexMaterialBatch*>(c.get());
    ASSERT_NE(vc, nullptr);
    EXPECT_EQ(vc->getTag(), 42u);
    EXPECT_EQ(vc->material, m);
    EXPECT_EQ(m->referenceCount, 2);
    EXPECT_EQ(vc->vertices.count, 3);
    EXPECT_NE(vc->vertices.data, vs.data);
    EXPECT_EQ(vc->colours.data[0], 0xFF010203u);
    EXPECT_EQ(vc->box.maxEdge.x, F(10));

    CBatchSet set(77, 1);
    set.vertices.assign(vs);
    auto* child = new CBatch(5, SPrimitiveRun{6, 0, 3});
    child->ComputeBounds(vs);
    set.addChild(child);
    set.ComputeBounds();
    std::unique_ptr<IGraphics> sc(set.cloneWithVertices(nullptr));
    auto* setClone = dynamic_cast<CBatchSet*>(sc.get());
    ASSERT_NE(setClone, nullptr);
    EXPECT_EQ(setClone->getTag(), 0u);
    ASSERT_EQ(setClone->children.size(), 1u);
    auto* childClone = dynamic_cast<CVertexBatch*>(setClone->children[0]);
    ASSERT_NE(childClone, nullptr);
    EXPECT_EQ(childClone->getTag(), 5u);
    EXPECT_EQ(childClone->vertices.count, 3);
    EXPECT_EQ(setClone->box.maxEdge, set.box.maxEdge);
}

// A resource that counts the locks taken on it and given back.
struct CountingResource : IResource {
    uint32_t elementCount() const override { return 4; }
    void* lock(uint32_t i) override
    {
        ++locks;
        return words + i;
    }
    void unlock() override { ++unlocks; }
    uint32_t recordSize() const override { return 4; }
    uint32_t formatWord() const override { return 0; }
    uint32_t words[4] = {0, 1, 2, 3};
    int locks = 0, unlocks = 0;
};

TEST(Batches, SetsCarvedFromAChunkGiveItAndItsUsesBackWithTheLastOne)
{
    CountingResource r;
    CGraphicsChunk* chunk = CGraphicsChunk::make(4096);
    ASSERT_TRUE(chunk->hold(&r)); // a use the chunk takes over
    EXPECT_TRUE(chunk->holds(&r));
    std::vector<CBatchSet*> sets;
    for (uint32_t i = 0; i < 3; ++i) {
        // Room for two batches in a list of two: the third goes to the heap
        // and the list grows out of its room.
        CBatchSet* set = CBatchSet::withRoom(i, 2, 2 * CBatchSet::roomFor<CMaterialBatch>(), chunk);
        for (int k = 0; k < 3; ++k) {
            auto* b = set->makeChild<CMaterialBatch>(i, SPrimitiveRun{6, 0, 3}, nullptr);
            b->indices.borrow(&r, r.words, 4);
            set->addChild(b);
        }
        ASSERT_EQ(set->children.size(), 3u);
        sets.push_back(set);
    }
    EXPECT_EQ(r.locks, 0);
    // A block larger than the chunk's room comes from the heap.
    std::unique_ptr<CBatchSet> large(CBatchSet::withRoom(9, 1, 8192, chunk));
    large->addChild(large->makeChild<CBatch>(9, SPrimitiveRun{6, 0, 3}));
    large.reset();

    delete sets[1];
    chunk->seal();
    EXPECT_EQ(r.unlocks, 0);
    // A copy takes locks of its own and outlives the chunk.
    std::unique_ptr<IGraphics> copy(sets[0]->cloneWithVertices(nullptr));
    EXPECT_EQ(r.locks, 3);
    delete sets[0];
    EXPECT_EQ(r.unlocks, 0);
    delete sets[2]; // the last one: the chunk goes with its use
    EXPECT_EQ(r.unlocks, 1);
    auto* copied = dynamic_cast<CBatchSet*>(copy.get());
    ASSERT_NE(copied, nullptr);
    auto* b = dynamic_cast<CMaterialBatch*>(copied->children[2]);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->indices.data[2], 2u);
    copy.reset();
    EXPECT_EQ(r.unlocks, r.locks + 1);

    // A chunk sealed before anything was carved goes at once (the leak
    // checker sees it otherwise).
    CGraphicsChunk::make(64)->seal();
}

// A resource whose uses may go on any thread.
struct SharedResource : IResource {
    uint32_t elementCount() const override { return 4; }
    void* lock(uint32_t i) override
    {
        locks.fetch_add(1);
        return words + i;
    }
    void unlock() override { unlocks.fetch_add(1); }
    uint32_t recordSize() const override { return 4; }
    uint32_t formatWord() const override { return 0; }
    uint32_t words[4] = {0, 1, 2, 3};
    std::atomic<int> locks{0}, unlocks{0};
};

// The blocks carved and not yet gone, by start: a block carved over one that
// still lives is reported.
struct LiveBlocks {
    std::mutex m;
    std::map<uintptr_t, size_t> blocks;
    int overlaps = 0;

    void add(const void* p, size_t bytes)
    {
        const auto at = reinterpret_cast<uintptr_t>(p);
        std::lock_guard<std::mutex> l(m);
        auto next = blocks.lower_bound(at);
        if (next != blocks.end() && next->first < at + bytes)
            ++overlaps;
        if (next != blocks.begin() && std::prev(next)->first + std::prev(next)->second > at)
            ++overlaps;
        blocks[at] = bytes;
    }
    void remove(const void* p)
    {
        std::lock_guard<std::mutex> l(m);
        blocks.erase(reinterpret_cast<uintptr_t>(p));
    }
};

TEST(GraphicsChunks, SetsAndNodesMadeOnOneThreadGoOnAnotherAndTheirChunksAreMadeAgain)
{
    CGraphicsChunk::releaseKept();
    ASSERT_EQ(CGraphicsChunk::keptChunks(), 0u);
    SharedResource r;
    LiveBlocks live;
    const size_t setBytes = CBatchSet::blockBytes(2, 2 * CBatchSet::roomFor<CMaterialBatch>());
    // The maker fills a chunk with sets and their nodes, seals it and hands
    // the nodes over; the other thread deletes them in a shuffled order.
    // The first rounds wait for the nodes to go (the next chunk is the one
    // that went), the later ones run on.
    constexpr int kRounds = 60, kLockstep = 20;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::vector<CSceneNode*>> handed;
    bool finished = false;
    int gone = 0;
    std::vector<const CGraphicsChunk*> chunks;
    std::atomic<int> reused{0};
    std::thread maker([&] {
        for (int round = 0; round < kRounds; ++round) {
            CGraphicsChunk* chunk = CGraphicsChunk::make(CGraphicsChunk::kStandardBytes);
            if (round > 0 && round < kLockstep && chunk == chunks.back())
                reused.fetch_add(1);
            chunks.push_back(chunk);
            r.lock(0);
            EXPECT_TRUE(chunk->hold(&r));
            std::vector<CSceneNode*> nodes;
            while (chunk->room() >= setBytes + CSceneNode::chunkBytes()) {
                const size_t before = chunk->room();
                CBatchSet* set = CBatchSet::withRoom(static_cast<uint32_t>(nodes.size()), 2,
                                                     2 * CBatchSet::roomFor<CMaterialBatch>(), chunk);
                auto* b = set->makeChild<CMaterialBatch>(1u, SPrimitiveRun{6, 0, 3}, nullptr);
                b->indices.borrow(&r, r.words, 4);
                set->addChild(b);
                auto* node = new (chunk) CSceneNode(set, nullptr, nullptr, nullptr);
                EXPECT_EQ(before - chunk->room(), setBytes + CSceneNode::chunkBytes());
                live.add(reinterpret_cast<const uint8_t*>(set) - 8, setBytes);
                live.add(reinterpret_cast<const uint8_t*>(node) - 8, CSceneNode::chunkBytes());
                nodes.push_back(node);
            }
            chunk->seal();
            std::unique_lock<std::mutex> l(m);
            handed.push_back(std::move(nodes));
            cv.notify_all();
            if (round < kLockstep)
                cv.wait(l, [&] { return gone == round + 1; });
        }
        std::lock_guard<std::mutex> l(m);
        finished = true;
        cv.notify_all();
    });
    std::mt19937 random(7);
    for (;;) {
        std::vector<CSceneNode*> nodes;
        {
            std::unique_lock<std::mutex> l(m);
            cv.wait(l, [&] { return finished || !handed.empty(); });
            if (handed.empty())
                break;
            nodes = std::move(handed.front());
            handed.erase(handed.begin());
        }
        EXPECT_FALSE(nodes.empty());
        std::shuffle(nodes.begin(), nodes.end(), random);
        for (CSceneNode* n : nodes) {
            // Out of the live list before the block can be carved again.
            live.remove(reinterpret_cast<const uint8_t*>(n->graphics) - 8);
            live.remove(reinterpret_cast<const uint8_t*>(n) - 8);
            delete n; // its set goes with it
        }
        std::lock_guard<std::mutex> l(m);
        ++gone;
        cv.notify_all();
    }
    maker.join();
    EXPECT_EQ(live.overlaps, 0);
    EXPECT_TRUE(live.blocks.empty());
    // Each chunk gave its use back when its last block went, kept or not.
    EXPECT_EQ(r.unlocks.load(), kRounds);
    EXPECT_EQ(r.locks.load(), kRounds);
    // While the rounds waited, every chunk was the one the round before
    // gave back.
    EXPECT_EQ(reused.load(), kLockstep - 1);
    EXPECT_GE(CGraphicsChunk::keptChunks(), 1u);
    CGraphicsChunk::releaseKept();
    EXPECT_EQ(CGraphicsChunk::keptChunks(), 0u);
}

TEST(GraphicsChunks, NodesTakeTheHeapWithoutRoomAndChunksAreKeptUpToTheirLimit)
{
    CGraphicsChunk::releaseKept();
    // A node with no room left in its chunk comes from the heap; one with
    // room keeps the chunk until it goes.
    CGraphicsChunk* small = CGraphicsChunk::make(CSceneNode::chunkBytes() - 8);
    auto* fromHeap = new (small) CSceneNode(static_cast<IGraphics*>(nullptr), nullptr, nullptr, nullptr);
    EXPECT_EQ(small->room(), CSceneNode::chunkBytes() - 8);
    small->seal(); // nothing carved: the chunk goes, and is not kept
    EXPECT_EQ(CGraphicsChunk::keptChunks(), 0u);
    delete fromHeap;
    auto* plain = new CSceneNode(static_cast<IGraphics*>(nullptr), nullptr, nullptr, nullptr);
    delete plain;

    CGraphicsChunk* chunk = CGraphicsChunk::make(CGraphicsChunk::kStandardBytes);
    CSceneNode parent(static_cast<CSceneNode*>(nullptr), 0, nullptr);
    auto* carved = new (chunk) CSceneNode(static_cast<IGraphics*>(nullptr), &parent, nullptr, nullptr);
    EXPECT_EQ(chunk->room(), CGraphicsChunk::kStandardBytes - CSceneNode::chunkBytes());
    EXPECT_EQ(parent.firstChild, carved);
    chunk->seal();
    EXPECT_EQ(CGraphicsChunk::keptChunks(), 0u);
    parent.removeChildren(); // the parent owns its children
    EXPECT_EQ(CGraphicsChunk::keptChunks(), 1u);

    // The kept chunks stop at their limit.
    std::vector<CGraphicsChunk*> made;
    const size_t most = CGraphicsChunk::kKeptBytes / CGraphicsChunk::kStandardBytes;
    for (size_t i = 0; i < most + 10; ++i)
        made.push_back(CGraphicsChunk::make(CGraphicsChunk::kStandardBytes));
    EXPECT_EQ(CGraphicsChunk::keptChunks(), 0u);
    EXPECT_EQ(std::set<CGraphicsChunk*>(made.begin(), made.end()).size(), made.size());
    for (CGraphicsChunk* c : made)
        c->seal();
    const size_t kept = CGraphicsChunk::keptChunks();
    EXPECT_LE(kept * CGraphicsChunk::kStandardBytes, CGraphicsChunk::kKeptBytes);
    EXPECT_GE(kept + 10, most);
    CGraphicsChunk::releaseKept();
    EXPECT_EQ(CGraphicsChunk::keptChunks(), 0u);
}

// Records what a walk over the batches reports.
struct Walk : IGraphicsEnumerator {
    bool setVertexStream(SVertexStream*, IGraphics*) override
    {
        calls.push_back("v");
        return acceptVertices;
    }
    bool setIndexStream(SIndexStream*, IGraphics*) override
    {
        calls.push_back("i");
        return true;
    }
    bool beginGraphic(IGraphics* g) override
    {
        calls.push_back("g" + std::to_string(g->getTag()));
        return true;
    }
    bool visitRun(const SPrimitiveRun& run) override
    {
        calls.push_back("r" + std::to_string(run.kind));
        return run.kind != 2;
    }
    std::vector<std::string> calls;
    bool acceptVertices = true;
};

TEST(Batches, EnumerationAndCollectionSkipInvisibleGraphics)
{
    CBatchSet set(1, 2);
    set.addChild(new CBatch(2, SPrimitiveRun{1, 0, 2}));
    auto* second = new CMaterialBatch(3, runsOf({{2, 0, 2}, {3, 0, 2}}), 2, nullptr);
    set.addChild(second);

    Walk w;
    set.enumerate(w);
    // The second batch stops at its first run's false.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"v", "i", "g2", "r1", "v", "i", "g3", "r2"}));

    second->visible = 0;
    w.calls.clear();
    set.enumerate(w);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"v", "i", "g2", "r1", "v"}));

    // A set whose stream the walker refuses skips that child only.
    w.calls.clear();
    w.acceptVertices = false;
    set.enumerate(w);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"v", "v"}));

    CCommonStage stage(0);
    set.collect(nullptr, &stage);
    EXPECT_EQ(stage.pending, (std::vector<IGraphics*>{&set}));
    stage.pending.clear();
    set.collectChildren = 1;
    set.collect(nullptr, &stage);
    EXPECT_EQ(stage.pending, (std::vector<IGraphics*>{set.children[0]}));
}

TEST(Batches, TileEvictsGraphicsOutsideItsBox)
{
    SVertexStream vs;
    fillStream(vs, {0, 0, 10, 10, 20, 20, 30, 30}, false);
    SGraphicsTile tile(1, box3d<fixed>({F(0), F(0), F(-1)}, {F(10), F(10), F(1)}));
    auto add = [&](uint32_t id, uint32_t first) {
        auto* b = new CBatch(id, SPrimitiveRun{1, first, 1});
        b->ComputeBounds(vs);
        tile.graphics[id] = b;
    };
    add(1, 0);
    add(2, 1); // touches the max corner: stays
    add(3, 2);
    add(4, 3);
    tile.evictOutside();
    ASSERT_EQ(tile.graphics.size(), 2u);
    EXPECT_EQ(tile.graphics.begin()->first, 1u);
    EXPECT_EQ(tile.graphics.rbegin()->first, 2u);
}

} // namespace
} // namespace maprender_test
