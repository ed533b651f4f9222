#include "engine/scene/triangle_selectors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/driver/video_driver.h"
#include "engine/scene/collision_manager.h"
#include "engine/scene/geometry_creator.h"
#include "engine/scene/scene.h"

using namespace vxe;
using namespace vxe::vxs;

namespace {

// A node with a fixed box, placed at a position.
class BoxNode : public ISceneNode {
public:
    BoxNode(ISceneNode* parent, ISceneManager* manager, const box3d<float>& box, const vector3d<float>& at)
        : ISceneNode(parent, manager, -1, false, at), box_(box)
    {
        RecomputeWorldTransform();
    }
    void draw() override {}
    const box3d<float>& localBounds() const override { return box_; }

private:
    box3d<float> box_;
};

// A terrain of n x n patches over the cube's vertices: patch (x, z) holds
// 12 / (n x n) consecutive cube triangles, patch number x x n + z first.
class CubeTerrain : public ITerrainPatchSource {
public:
    CubeTerrain(const IMeshBuffer* cube, int32_t n) : cube_(cube), n_(n) {}
    const IMeshBuffer* renderStore() const override { return cube_; }
    int32_t patchesPerSide() const override { return n_; }
    box3d<float> patchBounds(int32_t, int32_t) const override { return cube_->bounds(); }
    int32_t patchIndices(std::vector<uint32_t>& out, int32_t x, int32_t z, int32_t) override
    {
        const uint32_t per = 36u / static_cast<uint32_t>(n_ * n_);
        for (uint32_t i = 0; i < per; ++i)
            out.push_back(cube_->indexAt(static_cast<uint32_t>(x * n_ + z) * per + i));
        return static_cast<int32_t>(per);
    }

private:
    const IMeshBuffer* cube_;
    int32_t n_;
};

struct SelectorScene {
    SelectorScene() : driver(vxr::makeBaseDriver(nullptr, vxr::dimension2du{240, 320}, 96)), manager(new CSceneManager(driver, nullptr))
    {
        cube = CGeometryCreator().buildCube({10, 10, 10});
        collisions = manager->collisionManager();
    }
    ~SelectorScene()
    {
        cube->drop();
        manager->drop();
        driver->drop();
    }
    BoxNode* node(const vector3d<float>& at)
    {
        BoxNode* n = new BoxNode(manager, manager, box3d<float>({-5, -5, -5}, {5, 5, 5}), at);
        n->drop();
        return n;
    }
    vxr::IVideoDriver* driver;
    CSceneManager* manager;
    SMesh* cube;
    ISceneCollisionManager* collisions;
};

bool sameTriangle(const triangle3d<float>& a, const triangle3d<float>& b)
{
    return a.pointA == b.pointA && a.pointB == b.pointB && a.pointC == b.pointC;
}

triangle3d<float> moved(const triangle3d<float>& t, const vector3d<float>& by)
{
    return {t.pointA + by, t.pointB + by, t.pointC + by};
}

} // namespace

// A segment along +z at (1, 2) relative to the cube's centre enters the face
// z = -5 at (1, 2, -5). The cube's triangle 1 there is (0,0,0)-(0,1,0)-(1,1,0)
// of the unit cube (the half with y > x); the box selector's face triangle
// with y > x is its triangle 7, c5 c0 c1.
TEST(TriangleSelectors, RayHitsTheExpectedCubeTriangleInEverySelectorKind)
{
    SelectorScene s;
    const vector3d<float> at(100, 0, 0);
    const segment3d<float> ray{{101, 2, -20}, {101, 2, 20}};
    const triangle3d<float> meshTriangle = moved({{-5, -5, -5}, {-5, 5, -5}, {5, 5, -5}}, at);
    const triangle3d<float> boxTriangle = moved({{5, 5, -5}, {-5, -5, -5}, {-5, 5, -5}}, at);

    BoxNode* target = s.node(at);
    BoxNode* other = s.node({-100, 0, 0});
    CubeTerrain terrain(s.cube->bufferAt(0), 1);
    // The terrain's positions are used as they are (no node transform): its ray runs at the origin.
    const segment3d<float> terrainRay{{1, 2, -20}, {1, 2, 20}};

    ITriangleSelector* plain = s.manager->newSelectorForMesh(s.cube, target);
    ITriangleSelector* box = s.manager->newBoxSelector(target);
    ITriangleSelector* tree = s.manager->newOctTreeSelector(s.cube, target, 1);
    IMetaTriangleSelector* meta = s.manager->newMetaSelector();
    ITriangleSelector* otherBox = s.manager->newBoxSelector(other);
    meta->addSelector(otherBox);
    meta->addSelector(plain);
    ITriangleSelector* terrainSel = new CTerrainTriangleSelector(&terrain, target, 0);

    struct Case {
        const char* kind;
        ITriangleSelector* selector;
        segment3d<float> ray;
        triangle3d<float> triangle;
        vector3d<float> point;
    } cases[] = {
        {"plain", plain, ray, meshTriangle, {101, 2, -5}},
        {"box", box, ray, boxTriangle, {101, 2, -5}},
        {"oct-tree", tree, ray, meshTriangle, {101, 2, -5}},
        {"meta", meta, ray, meshTriangle, {101, 2, -5}},
        {"terrain", terrainSel, terrainRay, moved(meshTriangle, -at), {1, 2, -5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_NE(nullptr, c.selector);
        vector3d<float> point;
        triangle3d<float> triangle;
        ISceneNode* hit = nullptr;
        ASSERT_TRUE(s.collisions->rayCollision(c.ray, c.selector, point, triangle, hit));
        EXPECT_TRUE(sameTriangle(c.triangle, triangle));
        EXPECT_TRUE(point.equals(c.point, 1e-4f));
        EXPECT_EQ(target, hit);
        // Reversed, the ray enters through the face z = +5 instead.
        const segment3d<float> back{c.ray.end, c.ray.start};
        ASSERT_TRUE(s.collisions->rayCollision(back, c.selector, point, triangle, hit));
        EXPECT_TRUE(point.equals(c.point + vector3d<float>(0, 0, 10), 1e-4f));
        // A segment that stops short of the cube hits nothing.
        const segment3d<float> shortRay{c.ray.start, c.ray.start + vector3d<float>(0, 0, 10)};
        EXPECT_FALSE(s.collisions->rayCollision(shortRay, c.selector, point, triangle, hit));
    }
    for (ITriangleSelector* sel : {plain, box, tree, otherBox, terrainSel})
        sel->drop();
    meta->drop();
}

TEST(TriangleSelectors, PlainAndBoxSelectorsDeliverTrianglesInOrder)
{
    SelectorScene s;
    // Two buffers of 6 and 3 indices give 3 triangles in buffer order.
    SMesh mesh;
    for (int b = 0; b < 2; ++b) {
        auto* buffer = new SMeshBuffer;
        for (int v = 0; v < 3; ++v)
            buffer->vertices.push_back(vxr::S3DVertex(vector3d<float>(static_cast<float>(b), static_cast<float>(v), 0),
                                                      vector3d<float>(0, 0, 1), SColor32(0xFFFFFFFFu), vector2d<float>(0, 0)));
        for (int i = 0; i < (b == 0 ? 6 : 3); ++i)
            buffer->indices.push_back(static_cast<uint16_t>(b == 0 && i >= 3 ? 5 - i : i % 3));
        mesh.addBuffer(buffer);
        buffer->drop();
    }
    CTriangleSelector plain(&mesh, nullptr);
    ASSERT_EQ(3, plain.triangleCount());
    triangle3d<float> out[3];
    int32_t count = -1;
    plain.collectAll(out, 3, count);
    EXPECT_EQ(3, count);
    EXPECT_TRUE(sameTriangle({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}, out[0]));
    EXPECT_TRUE(sameTriangle({{0, 2, 0}, {0, 1, 0}, {0, 0, 0}}, out[1]));
    EXPECT_TRUE(sameTriangle({{1, 0, 0}, {1, 1, 0}, {1, 2, 0}}, out[2]));
    plain.collectAll(out, 2, count);
    EXPECT_EQ(2, count); // stops at the capacity

    // Box (0,0,0)-(1,2,3): triangle 0 is c3 c0 c2 before transformation; a transform applies after the node's place.
    BoxNode* node = new BoxNode(nullptr, s.manager, box3d<float>({0, 0, 0}, {1, 2, 3}), {10, 0, 0});
    CTriangleBBSelector box(node);
    triangle3d<float> twelve[12];
    CMatrix4<float> lift;
    lift[13] = 5;
    box.collectAll(twelve, 12, count, &lift);
    EXPECT_EQ(12, count);
    EXPECT_TRUE(sameTriangle({{10, 7, 3}, {10, 5, 0}, {10, 5, 3}}, twelve[0]));
    node->drop();
    // Without a node nothing is written, not even the count.
    CTriangleBBSelector none(nullptr);
    count = 99;
    none.collectAll(twelve, 12, count);
    EXPECT_EQ(99, count);
}

TEST(TriangleSelectors, OctTreeQueriesMatchABruteForceScan)
{
    SelectorScene s;
    SMesh* sphere = CGeometryCreator().buildSphere(50, 24, 24);
    ASSERT_NE(nullptr, sphere);
    COctTreeTriangleSelector tree(sphere, nullptr, 8);
    CTriangleSelector plain(sphere, nullptr);
    ASSERT_GT(tree.TreeNodeTotal, 1);
    const int32_t total = plain.triangleCount();
    std::vector<triangle3d<float>> all(static_cast<size_t>(total)), found(static_cast<size_t>(total));
    int32_t count = 0;
    plain.collectAll(all.data(), total, count);
    std::srand(7);
    auto coordinate = [] { return static_cast<float>(std::rand() % 140) - 70.0f; };
    for (int round = 0; round < 50; ++round) {
        box3d<float> query;
        query.reset({coordinate(), coordinate(), coordinate()});
        query.ExtendToPoint({coordinate(), coordinate(), coordinate()});
        tree.collectInBox(found.data(), total, count, query);
        // Every triangle lying wholly inside the box is delivered (the tree may deliver more, never fewer).
        for (const triangle3d<float>& t : all) {
            if (!t.isTotalInsideBox(query))
                continue;
            bool delivered = false;
            for (int32_t i = 0; i < count && !delivered; ++i)
                delivered = sameTriangle(t, found[static_cast<size_t>(i)]);
            EXPECT_TRUE(delivered) << "round " << round;
        }
    }
    // A box that meets nothing delivers nothing.
    tree.collectInBox(found.data(), total, count, box3d<float>({200, 200, 200}, {201, 201, 201}));
    EXPECT_EQ(0, count);
    sphere->drop();
}

TEST(TriangleSelectors, OctTreeKeepsTrianglesCrossingTheMiddleInTheParent)
{
    SMesh mesh;
    auto* buffer = new SMeshBuffer;
    const float pts[][3] = {{-4, -4, -4}, {4, 4, 4}, {-4, 4, 0},   // spans the whole box: stays in the root
                            {1, 1, 1}, {3, 1, 1}, {1, 3, 2}};       // strictly inside the octant of c7 (maximum corner)
    for (const auto& p : pts)
        buffer->vertices.push_back(vxr::S3DVertex(vector3d<float>(p[0], p[1], p[2]), vector3d<float>(0, 0, 1), SColor32(0u),
                                                  vector2d<float>(0, 0)));
    for (uint16_t i = 0; i < 6; ++i)
        buffer->indices.push_back(i);
    mesh.addBuffer(buffer);
    buffer->drop();
    COctTreeTriangleSelector tree(&mesh, nullptr, 1);
    ASSERT_TRUE(tree.Root);
    EXPECT_EQ(2, tree.TreeNodeTotal);
    EXPECT_EQ(1u, tree.Root->TriangleList.size());
    ASSERT_TRUE(tree.Root->Children[7]);
    EXPECT_EQ(1u, tree.Root->Children[7]->TriangleList.size());
    // Everything in the root when the count does not exceed the minimum.
    COctTreeTriangleSelector flat(&mesh, nullptr, 2);
    EXPECT_EQ(1, flat.TreeNodeTotal);
}

TEST(TriangleSelectors, MetaSelectorAnswersNodesByRunningCount)
{
    SelectorScene s;
    BoxNode* a = s.node({0, 0, 0});
    BoxNode* b = s.node({0, 0, 0});
    CubeTerrain terrain(s.cube->bufferAt(0), 2); // 4 patches of 3 triangles
    // Selectors of 12 (box) and 12 (terrain) triangles.
    CTriangleBBSelector* first = new CTriangleBBSelector(a);
    CTerrainTriangleSelector* second = new CTerrainTriangleSelector(&terrain, b, 0);
    CMetaTriangleSelector meta;
    meta.addSelector(first);
    meta.addSelector(second);
    EXPECT_EQ(24, meta.triangleCount());
    EXPECT_EQ(a, meta.nodeOfTriangle(11));
    EXPECT_EQ(b, meta.nodeOfTriangle(12));
    EXPECT_EQ(a, meta.nodeOfTriangle(40)); // past the end: the first selector's node
    CTriangleBBSelector stranger(a);
    EXPECT_FALSE(meta.removeSelector(&stranger));
    EXPECT_EQ(24, meta.triangleCount());
    // Meta collection continues where the previous selector stopped and respects the capacity.
    triangle3d<float> out[20];
    int32_t count = 0;
    meta.collectAll(out, 20, count);
    EXPECT_EQ(18, count); // 12, then two whole patches of 3 (a third would not fit)
    EXPECT_TRUE(meta.removeSelector(first));
    EXPECT_EQ(12, meta.triangleCount());
    first->drop();
    second->drop();
    CMetaTriangleSelector empty;
    EXPECT_EQ(nullptr, empty.nodeOfTriangle(0));
}

TEST(TriangleSelectors, TerrainPatchesComeInGridOrder)
{
    SelectorScene s;
    const IMeshBuffer* cube = s.cube->bufferAt(0);
    CubeTerrain terrain(cube, 2);
    CTerrainTriangleSelector sel(&terrain, nullptr, 0);
    EXPECT_EQ(4, sel.PatchTotal);
    EXPECT_EQ(12, sel.triangleCount());
    triangle3d<float> out[12];
    int32_t count = 0;
    sel.collectAll(out, 12, count);
    ASSERT_EQ(12, count);
    for (uint32_t t = 0; t < 12; ++t)
        EXPECT_TRUE(sameTriangle({cube->positionOf(cube->indexAt(3 * t)), cube->positionOf(cube->indexAt(3 * t + 1)),
                                  cube->positionOf(cube->indexAt(3 * t + 2))},
                                 out[t]));
    sel.collectInBox(out, 12, count, box3d<float>({100, 100, 100}, {101, 101, 101}));
    EXPECT_EQ(0, count);
}

TEST(CollisionManager, RayAndEllipsoidAgainstSelectors)
{
    SelectorScene s;
    // One triangle in the plane y = 0 containing the origin.
    SMesh mesh;
    auto* buffer = new SMeshBuffer;
    const float pts[][3] = {{-100, 0, -100}, {-100, 0, 100}, {100, 0, 0}};
    for (const auto& p : pts)
        buffer->vertices.push_back(vxr::S3DVertex(vector3d<float>(p[0], p[1], p[2]), vector3d<float>(0, 1, 0), SColor32(0u),
                                                  vector2d<float>(0, 0)));
    for (uint16_t i = 0; i < 3; ++i)
        buffer->indices.push_back(i);
    mesh.addBuffer(buffer);
    buffer->drop();
    ITriangleSelector* floor = s.manager->newSelectorForMesh(&mesh, nullptr);
    vector3d<float> point;
    triangle3d<float> triangle;
    ISceneNode* node = nullptr;
    EXPECT_TRUE(s.collisions->rayCollision({{0, 10, 0}, {0, -10, 0}}, floor, point, triangle, node));
    EXPECT_TRUE(point.equals({0, 0, 0}, 1e-5f));
    EXPECT_FALSE(s.collisions->rayCollision({{0, 10, 0}, {0, 1, 0}}, floor, point, triangle, node));
    EXPECT_FALSE(s.collisions->rayCollision({{0, 10, 0}, {0, -10, 0}}, nullptr, point, triangle, node));

    const vector3d<float> radius(1, 1, 1);
    bool falling = true;
    triangle3d<float> hitTriangle{{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    // At rest without gravity: the same position and no triangle.
    vector3d<float> end = s.collisions->resolveEllipsoidMove(floor, {0, 5, 0}, radius, {0, 0, 0}, hitTriangle, point, falling, node);
    EXPECT_TRUE(end.equals({0, 5, 0}, 1e-5f));
    EXPECT_EQ(7.0f, hitTriangle.pointA.x);
    // Falling onto the floor: it stops one radius above it, not falling.
    end = s.collisions->resolveEllipsoidMove(floor, {0, 5, 0}, radius, {0, 0, 0}, hitTriangle, point, falling, node, 0.0001f,
                                             {0, -10, 0});
    EXPECT_FALSE(falling);
    EXPECT_NEAR(1.0f, end.y, 0.01f);
    EXPECT_TRUE(sameTriangle({{-100, 0, -100}, {-100, 0, 100}, {100, 0, 0}}, hitTriangle));
    // Over empty ground it keeps falling.
    end = s.collisions->resolveEllipsoidMove(floor, {500, 5, 0}, radius, {0, 0, 0}, hitTriangle, point, falling, node, 0.0001f,
                                             {0, -10, 0});
    EXPECT_TRUE(falling);
    EXPECT_NEAR(-5.0f, end.y, 1e-4f);
    // A zero radius resolves nothing.
    end = s.collisions->resolveEllipsoidMove(floor, {0, 5, 0}, {0, 1, 1}, {0, -10, 0}, hitTriangle, point, falling, node);
    EXPECT_TRUE(end.equals({0, 5, 0}, 0));
    floor->drop();
}

TEST(CollisionManager, NodeAndPointAlongRayAnswersTheNearerSelectorNode)
{
    SelectorScene s;
    BoxNode* nearer = s.node({0, 0, 20});
    BoxNode* farther = s.node({0, 0, 60});
    BoxNode* bare = s.node({0, 0, 10}); // no selector: not tested
    (void)bare;
    for (BoxNode* n : {farther, nearer}) {
        ITriangleSelector* sel = s.manager->newSelectorForMesh(s.cube, n);
        n->setSelector(sel);
        sel->drop();
    }
    vector3d<float> point;
    triangle3d<float> triangle;
    EXPECT_EQ(nearer, s.collisions->nodeAndPointAlongRay({{1, 2, 0}, {1, 2, 100}}, point, triangle));
    EXPECT_TRUE(point.equals({1, 2, 15}, 1e-4f));
    EXPECT_EQ(nullptr, s.collisions->nodeAndPointAlongRay({{50, 2, 0}, {50, 2, 100}}, point, triangle));
}
