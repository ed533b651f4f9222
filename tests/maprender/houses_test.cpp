// Flat houses extruded into 3D house batches: the index layout of walls,
// edges, outlines and roofs, groups by height, growth from the ground, the
// rise step, culling against the frustum and the eye box; district areas.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/numbers/camera_settings.h"
#include "engine/numbers/map_camera.h"
#include "map_test_support.h"
#include "maprender/draw_stages.h"
#include "maprender/houses.h"
#include "maprender/scene_node.h"
#include "recording_render.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace houses_test {
namespace {

using maprender_test::F;

struct Animator : ISceneAnimator {
    bool step(CSceneNode*, int32_t) override { return false; }
};

// The growth step for the life of the object.
struct GrowthStep {
    explicit GrowthStep(int32_t step) : saved(CameraSettings::instance().houseAnimationStep)
    {
        CameraSettings::instance().houseAnimationStep = step;
    }
    ~GrowthStep() { CameraSettings::instance().houseAnimationStep = saved; }
    int32_t saved;
};

CMaterial* colouredMaterial(uint32_t colour)
{
    auto* m = new CMaterial(1, 1, 0);
    m->colours.fill(1, colour);
    return m;
}

// A flat house of the given run kind over vertices 0-3 of a square, at a
// 16.16 height (its run addresses the vertices directly).
CVX2dHouseBatch* flatHouse(int32_t kind, int32_t height, CBasicMaterial* material, uint32_t tag = 5)
{
    return new CVX2dHouseBatch(tag, new SPrimitiveRun[1]{SPrimitiveRun{kind, 0, 4}}, 1, material, height);
}

struct Houses {
    Houses() : stages(nullptr, nullptr, nullptr), root(&stages, nullptr), stage(&root, 0, nullptr) {}
    // A flat house node under the stage node: a set over the square's four
    // vertices holding the given flat batches.
    CSceneNode* flatNode(std::vector<IGraphics*> batches, uint32_t tag = 5)
    {
        auto* set = new CBatchSet(tag, static_cast<uint32_t>(batches.size()));
        maprender_test::fillStream(set->vertices, {0, 0, 4, 0, 4, 4, 0, 4}, false);
        for (IGraphics* g : batches)
            set->addChild(g);
        auto* node = new CSceneNode(set, &stage, nullptr, nullptr);
        node->attach();
        return node;
    }
    static CBatchSet* housesOf(CSceneNode* node)
    {
        return node->firstChild ? dynamic_cast<CBatchSet*>(node->firstChild->graphics) : nullptr;
    }
    CDrawStageSet stages;
    CSceneNode root;
    CSceneNode stage;
};

int32_t zOf(const SVertexStream& vs, uint32_t v)
{
    int32_t z;
    std::memcpy(&z, vs.data + v * vs.stride + 8, 4);
    return z;
}

std::vector<uint32_t> indicesOf(const C3DHouseBatch& h)
{
    return {h.indices.data, h.indices.data + h.indices.count};
}

std::vector<int32_t> runOf(const C3DHouseChunk* c)
{
    return {c->runs[0].kind, int32_t(c->runs[0].first), int32_t(c->runs[0].count)};
}

TEST(Houses, ALineLoopBecomesOutlinesEdgesAndWallsThatGrowFromTheGround)
{
    GrowthStep step(1000);
    Houses h;
    CMaterial* m = colouredMaterial(0xFF806040u);
    CSceneNode* node = h.flatNode({flatHouse(2, 3000, m)});
    Animator animator;
    buildHouses(&h.stage, true, &animator);

    EXPECT_FALSE(node->flags & (CSceneNode::Drawn | CSceneNode::Leaf));
    ASSERT_NE(node->firstChild, nullptr);
    EXPECT_EQ(node->firstChild->stageIndex, 7);
    EXPECT_EQ(node->firstChild->animator, &animator);
    CBatchSet* set = Houses::housesOf(node);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->getTag(), 5u);
    EXPECT_TRUE(set->collectChildren);
    ASSERT_EQ(set->vertices.count, 8);
    ASSERT_EQ(set->children.size(), 1u);
    auto* house = dynamic_cast<C3DHouseBatch*>(set->children[0]);
    ASSERT_NE(house, nullptr);
    EXPECT_EQ(house->fullHeight, 3000);
    EXPECT_EQ(house->currentHeight, 0);
    // Bottom, top, then (top, bottom) pairs with the closing pair.
    EXPECT_EQ(indicesOf(*house), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 4, 0, 5, 1, 6, 2, 7, 3, 4, 0}));
    EXPECT_EQ(runOf(house->chunks[C3DHouseBatch::BottomOutline]), (std::vector<int32_t>{2, 0, 4}));
    EXPECT_EQ(runOf(house->chunks[C3DHouseBatch::TopOutline]), (std::vector<int32_t>{2, 4, 4}));
    EXPECT_EQ(runOf(house->chunks[C3DHouseBatch::VerticalEdges]), (std::vector<int32_t>{3, 8, 8}));
    EXPECT_EQ(runOf(house->chunks[C3DHouseBatch::Walls]), (std::vector<int32_t>{7, 8, 10}));
    EXPECT_EQ(house->chunks[C3DHouseBatch::Roof], nullptr);
    EXPECT_EQ(house->chunks[C3DHouseBatch::BottomOutline]->colours.data[0], 0xFF806040u);
    EXPECT_EQ(house->chunks[C3DHouseBatch::TopOutline]->colours.count, 0);
    // The box reaches the full height; the roof starts on the ground.
    EXPECT_EQ(house->box.maxEdge.z, fixed::fromFixed16(3000));
    EXPECT_EQ(zOf(set->vertices, 6), 0);

    // Built once: a node that has its houses is left alone.
    buildHouses(&h.stage, true, &animator);
    EXPECT_EQ(node->firstChild, node->lastChild);
}

TEST(Houses, StripsRoofsAndHeightsMakeTheirOwnParts)
{
    GrowthStep step(1000);
    Houses h;
    CMaterial* m = colouredMaterial(0xFF000000u);
    // A strip, a roof over it at the same height, and a second height.
    CSceneNode* node = h.flatNode({flatHouse(1, 2 << 16, m), flatHouse(8, 2 << 16, m), flatHouse(2, 5 << 16, m)});
    buildHouses(&h.stage, false, nullptr);
    CBatchSet* set = Houses::housesOf(node);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->children.size(), 2u);
    auto* low = dynamic_cast<C3DHouseBatch*>(set->children[0]);
    auto* high = dynamic_cast<C3DHouseBatch*>(set->children[1]);
    ASSERT_TRUE(low && high);
    EXPECT_EQ(low->fullHeight, 2 << 16);
    EXPECT_EQ(high->fullHeight, 5 << 16);
    EXPECT_EQ(low->currentHeight, low->fullHeight);
    // The strip has no closing pair; the roof's indices follow the walls'.
    EXPECT_EQ(runOf(low->chunks[C3DHouseBatch::Walls]), (std::vector<int32_t>{7, 8, 8}));
    EXPECT_EQ(runOf(low->chunks[C3DHouseBatch::Roof]), (std::vector<int32_t>{8, 16, 4}));
    EXPECT_EQ(indicesOf(*low).size(), 20u);
    // Without growth the houses stand at full height and get no animator.
    EXPECT_EQ(node->firstChild->animator, nullptr);

    // A second roof at a height already roofed starts a house of its own.
    Houses k;
    CSceneNode* twice = k.flatNode({flatHouse(8, 1 << 16, m), flatHouse(8, 1 << 16, m)});
    buildHouses(&k.stage, false, nullptr);
    EXPECT_EQ(Houses::housesOf(twice)->children.size(), 2u);
}

TEST(Houses, HousesOf3000RiseByThirdsAndFadeIn)
{
    GrowthStep step(1000);
    Houses h;
    CSceneNode* node = h.flatNode(
        {flatHouse(2, 3000, colouredMaterial(0xFF806040u)), flatHouse(8, 3000, colouredMaterial(0xC0102030u))});
    buildHouses(&h.stage, true, nullptr);
    CBatchSet* set = Houses::housesOf(node);
    auto* house = dynamic_cast<C3DHouseBatch*>(set->children[0]);
    ASSERT_NE(house, nullptr);
    // alpha x f >> 16 with f = 1/3 and 2/3 as 16.16 fractions.
    const uint32_t wallAlpha[] = {0xFFu * 21845u >> 16, 0xFFu * 43690u >> 16};
    const uint32_t roofAlpha[] = {0xC0u * 21845u >> 16, 0xC0u * 43690u >> 16};
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(house->riseStep(1000));
        EXPECT_EQ(house->currentHeight, 1000 * (i + 1));
        EXPECT_EQ(house->chunks[C3DHouseBatch::Walls]->colours.data[0], (wallAlpha[i] << 24) | 0x806040u);
        EXPECT_EQ(house->chunks[C3DHouseBatch::Roof]->colours.data[0], (roofAlpha[i] << 24) | 0x102030u);
        EXPECT_EQ(zOf(set->vertices, 4), 1000 * (i + 1));
    }
    EXPECT_FALSE(house->riseStep(1000));
    EXPECT_EQ(house->currentHeight, 3000);
    EXPECT_EQ(zOf(set->vertices, 7), 3000);
    for (C3DHouseChunk* c : house->chunks) {
        if (c) {
            EXPECT_EQ(c->colours.count, 0);
        }
    }

    // At full height a step ends at once and clears colours set meanwhile.
    house->chunks[C3DHouseBatch::Walls]->setColor(0x10FFFFFFu);
    EXPECT_FALSE(house->riseStep(1000));
    EXPECT_EQ(house->chunks[C3DHouseBatch::Walls]->colours.count, 0);

    // A copy stands at full height with its own vertices.
    std::unique_ptr<IGraphics> copy(house->cloneWithVertices(nullptr));
    auto* c = dynamic_cast<C3DHouseBatch*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->ownsVertices);
    EXPECT_NE(c->vertices, house->vertices);
    EXPECT_EQ(c->currentHeight, 3000);
    EXPECT_EQ(indicesOf(*c), indicesOf(*house));
}

TEST(Houses, CulledBehindAFrustumPlaneAndAroundTheEye)
{
    MapCamera camera(nullptr, rect<int>(0, 0, 480, 800), fixed::fromInt(96), 1000,
                     box3d<fixed>({F(0), F(0), F(0)}, {F(100), F(100), F(2000)}),
                     vector3d<fixed>(F(50), F(50), F(500)));
    CDrawStageSet stages(nullptr, &camera, nullptr);
    CameraView& view = *camera.view;
    // The frustum of the cube [0, 10]: outward normals, n.p + d = 0.
    const struct {
        float x, y, z, d;
    } planes[6] = {{0, 0, -1, 0}, {0, 0, 1, -10}, {-1, 0, 0, 0}, {1, 0, 0, -10}, {0, -1, 0, 0}, {0, 1, 0, -10}};
    for (int i = 0; i < 6; ++i)
        view.frustum.planes[i] = vxmath::plane3r({F(planes[i].x), F(planes[i].y), F(planes[i].z)}, F(planes[i].d));
    view.eye = vector3d<fixed>(F(5), F(5), F(9));
    view.eyeBox = box3d<fixed>({F(4.5f), F(4.5f), F(8.5f)}, {F(5.5f), F(5.5f), F(9.5f)});
    view.valid = 1;

    C3DHouseBatch house(1, nullptr, 1 << 16, false);
    auto visibleWith = [&](box3d<fixed> b) {
        house.box = b;
        return house.updateVisibility(&stages, nullptr);
    };
    EXPECT_TRUE(visibleWith(box3d<fixed>({F(1), F(1), F(0)}, {F(2), F(2), F(1)})));
    // Squared distance from the eye to the box's nearest corner (2, 2, 1).
    EXPECT_EQ(house.sortKey, F(9 + 9 + 64));
    EXPECT_FALSE(visibleWith(box3d<fixed>({F(11), F(1), F(0)}, {F(12), F(2), F(1)})));
    EXPECT_FALSE(house.visible);
    EXPECT_TRUE(visibleWith(box3d<fixed>({F(-5), F(-5), F(-5)}, {F(15), F(15), F(8)})));
    EXPECT_FALSE(visibleWith(box3d<fixed>({F(4), F(4), F(0)}, {F(6), F(6), F(9)})));

    // Only a visible house reaches its stage.
    CCommonStage stage(7);
    house.collect(&stages, &stage);
    EXPECT_TRUE(stage.pending.empty());
}

TEST(Houses, DistrictsDrawOnlyPointsAndLines)
{
    const struct {
        int32_t kind;
        bool draws;
    } rows[] = {{1, true}, {3, true}, {4, false}, {6, false}, {9, false}, {10, true}};
    for (const auto& row : rows) {
        CVXDistrictBatch d(1, new SPrimitiveRun[1]{SPrimitiveRun{row.kind, 0, 3}}, 1, nullptr);
        maprender_test::RecordingRender render;
        d.draw(render);
        EXPECT_EQ(!render.calls.empty(), row.draws) << row.kind;
    }
}

} // namespace
} // namespace houses_test
