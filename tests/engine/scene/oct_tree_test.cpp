#include "engine/scene/oct_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

using namespace vxe;
using namespace vxe::vxs;

namespace {

using Tree = OctTree<vxr::S3DVertex>;
using Chunk = Tree::SMeshChunk;

vxr::S3DVertex at(float x, float y, float z)
{
    return vxr::S3DVertex(vector3d<float>(x, y, z), vector3d<float>(0, 1, 0), SColor32(0xFFFFFFFFu), vector2d<float>(0, 0));
}

// Appends one triangle (three new vertices) to the chunk.
void addTriangle(Chunk& c, vector3d<float> a, vector3d<float> b, vector3d<float> d)
{
    const uint16_t base = static_cast<uint16_t>(c.vertices.size());
    c.vertices.push_back(at(a.x, a.y, a.z));
    c.vertices.push_back(at(b.x, b.y, b.z));
    c.vertices.push_back(at(d.x, d.y, d.z));
    for (uint16_t k = 0; k < 3; ++k)
        c.indices.push_back(static_cast<uint16_t>(base + k));
}

std::vector<uint16_t> gatheredOf(const Tree& tree, uint32_t chunk)
{
    const auto& g = tree.gathered()[chunk];
    return std::vector<uint16_t>(g.indices, g.indices + g.count);
}

const box3d<float> everything(vector3d<float>(-1e30f, -1e30f, -1e30f), vector3d<float>(1e30f, 1e30f, 1e30f));

} // namespace

TEST(OctTree, ChunksWithoutIndicesGiveOneEmptyOctant)
{
    array<Chunk> chunks;
    chunks.push_back(Chunk());
    chunks.push_back(Chunk());
    Tree tree(chunks, 0);
    EXPECT_EQ(tree.octantCount(), 1u);
    EXPECT_EQ(tree.gatheredCount(), 2u);
    EXPECT_FALSE(tree.topOctant().ownIndices);
    tree.collectIndicesInBox(everything);
    EXPECT_EQ(tree.gathered()[0].count, 0);
    EXPECT_EQ(tree.gathered()[1].count, 0);
}

TEST(OctTree, ChunkConstructionHoldsAnExtraReference)
{
    Chunk c;
    EXPECT_EQ(c.getReferenceCount(), 2);
    c.materialSlot = 4;
    Chunk copy(c);
    EXPECT_EQ(copy.getReferenceCount(), 2);
    EXPECT_EQ(copy.materialSlot, 4);
}

TEST(OctTree, FewTrianglesStayInOneOctantInSourceOrder)
{
    array<Chunk> chunks;
    chunks.push_back(Chunk());
    Chunk& c = chunks[0];
    addTriangle(c, {5, 5, 5}, {6, 5, 5}, {5, 6, 5});
    addTriangle(c, {-5, -5, -5}, {-6, -5, -5}, {-5, -6, -5});
    addTriangle(c, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // Nine indices, not more than the limit of nine.
    Tree tree(chunks, 9);
    EXPECT_EQ(tree.octantCount(), 1u);
    tree.collectIndicesInBox(box3d<float>(vector3d<float>(0, 0, 0), vector3d<float>(0.1f, 0.1f, 0.1f)));
    EXPECT_EQ(gatheredOf(tree, 0), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(tree.gathered()[0].capacity, 9);
    // The root's box is the tight box of every vertex.
    EXPECT_EQ(tree.topOctant().bounds.minEdge, vector3d<float>(-6, -6, -5));
    EXPECT_EQ(tree.topOctant().bounds.maxEdge, vector3d<float>(6, 6, 5));
}

TEST(OctTree, VerticesOnOnePointAreNeverSplit)
{
    array<Chunk> chunks;
    chunks.push_back(Chunk());
    for (int i = 0; i < 50; ++i)
        addTriangle(chunks[0], {3, 3, 3}, {3, 3, 3}, {3, 3, 3});
    Tree tree(chunks, 0);
    EXPECT_EQ(tree.octantCount(), 1u);
    ASSERT_TRUE(tree.topOctant().ownIndices);
    EXPECT_EQ((*tree.topOctant().ownIndices)[0].indices.size(), 150u);
}

// Root box (0,0,0)-(2,2,2), middle (1,1,1). Child 0 is (0,0,0)-(1,1,1),
// child 4 is (1,0,0)-(2,1,1): a triangle on the plane x = 1 fits both and
// goes to child 0; a triangle from x 0 to 2 fits none and stays at the root.
TEST(OctTree, TrianglesGoToTheFirstChildTheyFitOrStayInTheParent)
{
    array<Chunk> chunks;
    chunks.push_back(Chunk());
    chunks.push_back(Chunk());
    chunks[1].materialSlot = 1;
    addTriangle(chunks[0], {1, 0, 0}, {1, 1, 0}, {1, 0, 1});             // 0 1 2: on the plane
    addTriangle(chunks[0], {0, 0, 0}, {2, 0, 0}, {0, 0.5f, 0});         // 3 4 5: crosses the middle
    addTriangle(chunks[1], {2, 2, 2}, {1.5f, 2, 2}, {2, 1.5f, 2});      // 0 1 2: high corner
    Tree tree(chunks, 0);
    const Tree::SOctant& root = tree.topOctant();
    EXPECT_EQ(root.bounds.minEdge, vector3d<float>(0, 0, 0));
    EXPECT_EQ(root.bounds.maxEdge, vector3d<float>(2, 2, 2));
    ASSERT_TRUE(root.ownIndices);
    EXPECT_EQ((*root.ownIndices)[0].indices.size(), 3u);
    EXPECT_EQ((*root.ownIndices)[0].indices[0], 3u);
    EXPECT_EQ((*root.ownIndices)[1].materialSlot, 1);
    EXPECT_TRUE((*root.ownIndices)[1].indices.empty());
    ASSERT_TRUE(root.subOctants[0]);
    EXPECT_FALSE(root.subOctants[4]);
    ASSERT_TRUE(root.subOctants[7]);
    EXPECT_EQ((*root.subOctants[0]->ownIndices)[0].indices[0], 0u);
    EXPECT_EQ((*root.subOctants[7]->ownIndices)[1].indices.size(), 3u);
    for (int c : {1, 2, 3, 5, 6})
        EXPECT_FALSE(root.subOctants[c]) << c;
    // Root, child 0 and child 7; neither child's triangle fits a grandchild.
    EXPECT_EQ(tree.octantCount(), 3u);

    // The whole tree: every index of every chunk, root before children.
    tree.collectIndicesInBox(everything);
    EXPECT_EQ(gatheredOf(tree, 0), (std::vector<uint16_t>{3, 4, 5, 0, 1, 2}));
    EXPECT_EQ(tree.gathered()[0].count, tree.gathered()[0].capacity);
    EXPECT_EQ(tree.gathered()[1].count, tree.gathered()[1].capacity);

    // A query that only touches child 7's face x = 1.5 still gathers it,
    // together with the root that holds it.
    tree.collectIndicesInBox(box3d<float>(vector3d<float>(1.4f, 1.6f, 1.9f), vector3d<float>(1.5f, 1.7f, 2.1f)));
    EXPECT_EQ(gatheredOf(tree, 1), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(gatheredOf(tree, 0), (std::vector<uint16_t>{3, 4, 5}));
    array<const box3d<float>*> boxes;
    tree.collectOctantBoxes(box3d<float>(vector3d<float>(1.4f, 1.6f, 1.9f), vector3d<float>(1.5f, 1.7f, 2.1f)), boxes);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], &root.bounds);
    EXPECT_EQ(boxes[1], &root.subOctants[7]->bounds);

    // A box beside the tree gathers nothing, clearing the previous result.
    tree.collectIndicesInBox(box3d<float>(vector3d<float>(5, 5, 5), vector3d<float>(6, 6, 6)));
    EXPECT_EQ(tree.gathered()[0].count, 0);
    EXPECT_EQ(tree.gathered()[1].count, 0);
}

// A box one float step wide (wider than the point tolerance at 1024) has its middle on a corner: a split would hand
// every triangle to a child with the same box, without end.
TEST(OctTree, BoxesOneFloatStepWideAreNotSplit)
{
    const float lo = 1024.0f, hi = std::nextafter(1024.0f, 2048.0f);
    array<Chunk> chunks;
    chunks.push_back(Chunk());
    for (int i = 0; i < 40; ++i)
        addTriangle(chunks[0], {lo, lo, lo}, {hi, lo, lo}, {hi, hi, lo});
    Tree tree(chunks, 3);
    EXPECT_EQ(tree.octantCount(), 1u);
    tree.collectIndicesInBox(everything);
    EXPECT_EQ(tree.gathered()[0].count, 120);
}

// Indices that name no vertex, and a trailing part of a triangle, are left out.
TEST(OctTree, TrianglesWithIndicesPastTheVerticesAreLeftOut)
{
    array<Chunk> chunks;
    chunks.push_back(Chunk());
    addTriangle(chunks[0], {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    for (uint16_t i : {0, 1, 900, 2, 1})
        chunks[0].indices.push_back(i);
    Tree tree(chunks, 0);
    tree.collectIndicesInBox(everything);
    EXPECT_EQ(gatheredOf(tree, 0), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(tree.gathered()[0].capacity, 8);
}

namespace {

// Every octant's own triangles whose box overlaps the query, found by
// visiting every octant of the tree without pruning.
void scanAllOctants(const Tree::SOctant& o, const box3d<float>& q, std::vector<std::multiset<std::vector<uint16_t>>>& out)
{
    if (o.bounds.overlaps(q) && o.ownIndices)
        for (uint32_t i = 0; i < o.ownIndices->size(); ++i) {
            const auto& idx = (*o.ownIndices)[i].indices;
            for (uint32_t k = 0; k < idx.size(); k += 3)
                out[i].insert({idx[k], idx[k + 1], idx[k + 2]});
        }
    for (const auto& c : o.subOctants)
        if (c)
            scanAllOctants(*c, q, out);
}

} // namespace

TEST(OctTree, RandomBoxQueriesMatchAScanOfEveryOctantAndMissNoTriangle)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-100, 100), size(0.5f, 8);
    array<Chunk> chunks;
    chunks.push_back(Chunk());
    chunks.push_back(Chunk());
    for (uint32_t ch = 0; ch < 2; ++ch)
        for (int t = 0; t < 3000; ++t) {
            const vector3d<float> p(coord(rng), coord(rng), coord(rng));
            addTriangle(chunks[ch], p, p + vector3d<float>(size(rng), 0, 0), p + vector3d<float>(0, size(rng), size(rng)));
        }
    Tree tree(chunks, 64);
    EXPECT_GT(tree.octantCount(), 20u);
    std::uniform_real_distribution<float> extent(1, 60);
    uint64_t gatheredTotal = 0;
    for (int q = 0; q < 60; ++q) {
        const vector3d<float> lo(coord(rng), coord(rng), coord(rng));
        const box3d<float> query(lo, lo + vector3d<float>(extent(rng), extent(rng), extent(rng)));
        tree.collectIndicesInBox(query);
        std::vector<std::multiset<std::vector<uint16_t>>> expected(2);
        scanAllOctants(tree.topOctant(), query, expected);
        for (uint32_t ch = 0; ch < 2; ++ch) {
            const std::vector<uint16_t> got = gatheredOf(tree, ch);
            ASSERT_EQ(got.size() % 3, 0u);
            std::multiset<std::vector<uint16_t>> gotSet;
            for (size_t k = 0; k < got.size(); k += 3)
                gotSet.insert({got[k], got[k + 1], got[k + 2]});
            EXPECT_EQ(gotSet, expected[ch]) << "query " << q << " chunk " << ch;
            gatheredTotal += got.size();
            // Brute force: every triangle whose own box meets the query is among them.
            const Chunk& c = chunks[ch];
            for (uint32_t k = 0; k < c.indices.size(); k += 3) {
                box3d<float> tb;
                tb.reset(c.vertices[c.indices[k]].position);
                tb.ExtendToPoint(c.vertices[c.indices[k + 1]].position);
                tb.ExtendToPoint(c.vertices[c.indices[k + 2]].position);
                if (tb.overlaps(query)) {
                    EXPECT_EQ(gotSet.count({c.indices[k], c.indices[k + 1], c.indices[k + 2]}), 1u);
                }
            }
        }
    }
    // The tree leaves most triangles out of small queries.
    EXPECT_LT(gatheredTotal, 60u * 2 * 9000 / 2);
}
