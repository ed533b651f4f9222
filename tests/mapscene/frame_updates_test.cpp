// What changes between two frames shows in the second: the map nodes skip
// the work of a frame for what did not change (the world transform is made
// again only after a change of placement, the materials of batches without
// level-of-detail sets are left alone, a layer walks an array of its
// children made again after each change of them). Each change made after a
// frame must give the picture of a scene that had it from the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/camera_node.h"
#include "engine/scene/scene.h"
#include "mapscene/vxs_makers.h"
#include "mapscene/vxs_nodes.h"

using namespace vxe;
using namespace vxe::vxs;

namespace frame_updates_test {
namespace {

constexpr uint32_t kWidth = 64, kHeight = 48;

// Moves its node by a step each time it runs.
class StepAnimator : public ISceneNodeAnimator {
public:
    explicit StepAnimator(vector3d<float> step) : step_(step) {}
    void applyToNode(ISceneNode* node, uint32_t) override { node->setRelativePosition(node->relativePosition() + step_); }
    ISceneNodeAnimator* copyFor(ISceneNode*, ISceneManager*) override { return new StepAnimator(step_); }

private:
    vector3d<float> step_;
};

// Takes a node out of its parent when it runs (once).
class RemovingAnimator : public ISceneNodeAnimator {
public:
    explicit RemovingAnimator(ISceneNode* victim) : victim_(victim) {}
    void applyToNode(ISceneNode*, uint32_t) override
    {
        if (victim_)
            victim_->detachFromParent();
        victim_ = nullptr;
    }
    ISceneNodeAnimator* copyFor(ISceneNode*, ISceneManager*) override { return nullptr; }

private:
    ISceneNode* victim_;
};

// A map of one layer with squares of one colour each, seen straight from
// above through the software map driver.
struct SquareScene {
    SNVMapHeader header;
    vxrender::CNVSoftMapRender* driver;
    CSceneManager* manager;
    CNVMapSceneNode* map = nullptr;
    CNVLayerSceneNode* layer = nullptr;
    std::vector<INVBatchSceneNode*> squares;
    std::vector<SNVMaterial*> colours;
    // Chosen by the view scale: the second at the threshold or below, the
    // first above it.
    SNVMaterialSet lod;

    SquareScene()
    {
        header.frameTypes = {0};
        SNVLayerRecord r;
        r.bytes.assign(LR_MIN_SIZE, 0);
        const float hi = 1e30f;
        std::memcpy(&r.bytes[LR_MAX], &hi, 4);
        const uint32_t none = 0xFFFFFFFFu;
        std::memcpy(&r.bytes[LR_PARENT], &none, 4);
        std::memcpy(&r.bytes[LR_MATERIAL], &none, 4);
        header.layers.push_back(r);
        driver = new vxrender::CNVSoftMapRender(nullptr, vxl::dimension2du{kWidth, kHeight}, nullptr, 96.0f);
        manager = new CSceneManager(driver, nullptr);
        installMapNodeMakers(manager);
        map = dynamic_cast<CNVMapSceneNode*>(manager->newNVMapNode(reinterpret_cast<MapWord>(&header), 0));
        layer = map->getLayer(0);
        for (uint32_t c : {0xFFD02020u, 0xFF20A040u, 0xFF2040D0u, 0xFFE0C020u, 0xFF802080u}) {
            SNVMaterial* m = layer->loadMaterial(-1);
            m->DiffuseColor = SColor32(c);
            colours.push_back(m);
        }
        lod.flag = true;
        lod.materials = {colours[3], colours[4]};
        lod.parameters = {0.0f, 1.0f};
        for (int i = 0; i < 3; ++i)
            squares.push_back(addSquare(10.0f + 25.0f * static_cast<float>(i), 20.0f, colours[static_cast<size_t>(i)]));
        // The map's y axis points up on the screen.
        map->setRelativeScale(vector3d<float>(1, -1, 1));
        lookFrom(50.0f);
    }
    ~SquareScene()
    {
        manager->removeAllChildren();
        manager->drop();
        driver->drop();
    }
    INVBatchSceneNode* addSquare(float x, float y, SNVMaterial* material)
    {
        auto* node = dynamic_cast<INVBatchSceneNode*>(
            manager->newNVGraphicsNode(reinterpret_cast<MapWord>(&header), layer, -1, 0));
        std::vector<int32_t> v;
        for (float p : {x, y, 0.0f, x + 20, y, 0.0f, x + 20, y + 20, 0.0f, x, y + 20, 0.0f})
            v.push_back(static_cast<int32_t>(p * 65536.0f));
        node->setVertices(v.data(), 4, 12, true);
        node->boxFromVertices();
        SNVBatch b;
        b.primitive = 5;
        b.material = material;
        const uint32_t fan[4] = {0, 1, 2, 3};
        b.index.assign(fan, 4);
        node->appendBatch(b);
        return node;
    }
    // Straight above the middle of the squares' rows, from a height.
    void lookFrom(float height)
    {
        ICameraSceneNode* camera = map->getCamera();
        camera->setAspect(float(kWidth) / float(kHeight));
        camera->setRelativePosition(vector3d<float>(45.0f, 30.0f, height));
        camera->setLookTarget(vector3d<float>(45.0f, -30.0f, 0));
        camera->setNearDistance(height * 0.01f);
        camera->setFarDistance(height * 4);
    }
    std::string frame()
    {
        driver->beginFrame(true, true, SColor32(0xFFFFFFFFu));
        map->prepare(false);
        manager->renderFrame();
        map->drawMap();
        driver->endFrame();
        const auto* px = static_cast<const char*>(driver->frameImage()->lockPixels());
        return std::string(px, size_t(kWidth) * kHeight * 4);
    }
    // The world transforms of the map, its layer and the layer's children.
    std::string worlds() const
    {
        std::string out;
        auto add = [&](const ISceneNode* n) {
            out.append(reinterpret_cast<const char*>(n->worldTransform().m), sizeof(float) * 16);
        };
        add(map);
        add(layer);
        for (ISceneNode* child : layer->children())
            add(child);
        return out;
    }
};

struct Change {
    const char* what;
    std::function<void(SquareScene&)> make;
};

// Whole frames and the nodes' world transforms compared: after the change
// against a scene that had it from the start, and against what came before
// it (the change must be seen at all). The map's nodes draw in the map
// node's placement, so a child's own placement shows in its transform.
TEST(MapFrameUpdates, AChangeAfterAFrameIsDrawnInTheNextFrame)
{
    const Change changes[] = {
        {"moved", [](SquareScene& s) { s.squares[0]->setRelativePosition(vector3d<float>(3, 7, 0)); }},
        {"turned", [](SquareScene& s) { s.squares[1]->setRelativeRotation(vector3d<float>(0, 0, 30)); }},
        {"scaled", [](SquareScene& s) { s.squares[2]->setRelativeScale(vector3d<float>(0.5f, 0.5f, 1)); }},
        {"moved and moved back",
         [](SquareScene& s) {
             s.squares[0]->setRelativePosition(vector3d<float>(4, 0, 0));
             s.squares[1]->setRelativePosition(vector3d<float>(0, -4, 0));
             s.squares[1]->setRelativePosition(vector3d<float>(0, 0, 0));
         }},
        {"the map moved under its layer", [](SquareScene& s) { s.map->setRelativePosition(vector3d<float>(-6, 2, 0)); }},
        {"moved by an animator",
         [](SquareScene& s) {
             auto* a = new StepAnimator(vector3d<float>(2, 1, 0));
             s.squares[1]->attachAnimator(a);
             a->drop();
         }},
        {"its material re-coloured", [](SquareScene& s) { s.colours[0]->DiffuseColor = SColor32(0xFF00C0C0u); }},
        {"given another material", [](SquareScene& s) { s.squares[2]->batches().front().material = s.colours[0]; }},
        {"its batch not drawn", [](SquareScene& s) { s.squares[1]->batches().front().flags |= BF_NOT_DRAWN; }},
        {"its drawing switched off", [](SquareScene& s) { s.squares[0]->DrawEnabled = 0; }},
        {"its layer hidden", [](SquareScene& s) { s.layer->setShown(false); }},
        {"taken out of its layer", [](SquareScene& s) { s.squares[1]->detachFromParent(); }},
        {"a square added", [](SquareScene& s) { s.addSquare(30.0f, 2.0f, s.colours[1]); }},
        {"a batch given a level-of-detail set", [](SquareScene& s) { s.squares[0]->batches().front().lodMaterials = &s.lod; }},
        {"a batch with a level-of-detail set added",
         [](SquareScene& s) {
             SNVBatch b;
             b.primitive = 5;
             b.lodMaterials = &s.lod;
             const uint32_t half[3] = {0, 1, 2};
             b.index.assign(half, 3);
             s.squares[2]->appendBatch(b);
         }},
        {"a batch whose material is refreshed from the map", [](SquareScene& s) {
             s.squares[1]->batches().front().flags |= BF_REFRESH_MATERIAL;
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        SquareScene before;
        before.frame();
        const std::string first = before.frame(), firstWorlds = before.worlds();
        c.make(before);
        before.frame();
        const std::string changed = before.frame(), changedWorlds = before.worlds();
        SquareScene fresh;
        c.make(fresh);
        fresh.frame();
        const std::string expected = fresh.frame();
        EXPECT_TRUE(changed == expected) << "the frame after the change is the frame of a scene that had it from the start";
        EXPECT_TRUE(changedWorlds == fresh.worlds()) << "and so are the world transforms";
        const std::string what = c.what;
        if (what != "moved and moved back" && what != "a batch whose material is refreshed from the map") {
            EXPECT_FALSE(changed == first && changedWorlds == firstWorlds) << "the change shows";
        }
    }
}

// A level-of-detail material follows the view scale from frame to frame.
TEST(MapFrameUpdates, LevelOfDetailMaterialsFollowTheViewScale)
{
    SquareScene low, high;
    high.lookFrom(400.0f);
    low.frame();
    high.frame();
    const float lowScale = low.map->getViewScale(), highScale = high.map->getViewScale();
    ASSERT_GT(lowScale, 0.0f);
    ASSERT_GT(highScale, lowScale * 4) << "the heights are far apart";
    // The threshold between the two scales: the low scene takes the set's
    // second material, the high one its first.
    const float threshold = std::sqrt(lowScale * highScale);
    for (SquareScene* s : {&low, &high}) {
        s->lod.parameters = {0.0f, threshold};
        s->squares[0]->batches().front().lodMaterials = &s->lod;
        s->frame();
    }
    EXPECT_EQ(low.colours[4], low.squares[0]->batches().front().material);
    EXPECT_EQ(high.colours[3], high.squares[0]->batches().front().material);
    const std::string lowFrame = low.frame(), highFrame = high.frame();

    // The low scene climbs to the high one's height and comes back down.
    low.lookFrom(400.0f);
    low.frame();
    EXPECT_EQ(low.colours[3], low.squares[0]->batches().front().material);
    EXPECT_TRUE(low.frame() == highFrame);
    low.lookFrom(50.0f);
    low.frame();
    EXPECT_EQ(low.colours[4], low.squares[0]->batches().front().material);
    EXPECT_TRUE(low.frame() == lowFrame);

    // Batches without a set keep the material they were given at every scale.
    EXPECT_EQ(low.colours[1], low.squares[1]->batches().front().material);
    EXPECT_EQ(high.colours[1], high.squares[1]->batches().front().material);
}

// A child that leaves its layer while the layer walks its children (here an
// animator of an earlier child takes it out) is not visited afterwards, and
// the walk goes on with the children after the one that was running.
TEST(MapFrameUpdates, AChildLeavingDuringTheWalkIsNotVisited)
{
    SquareScene s;
    s.frame();
    auto* remover = new RemovingAnimator(s.squares[1]);
    s.squares[0]->attachAnimator(remover);
    remover->drop();
    auto* mover = new StepAnimator(vector3d<float>(0, 3, 0));
    s.squares[2]->attachAnimator(mover);
    mover->drop();
    s.frame();
    EXPECT_EQ(2u, s.layer->children().size());
    EXPECT_FLOAT_EQ(3.0f, s.squares[2]->relativePosition().y) << "the child after the one that left was animated once";
    const std::string after = s.frame();

    SquareScene fresh;
    fresh.squares[1]->detachFromParent();
    fresh.squares[2]->setRelativePosition(vector3d<float>(0, 6, 0));
    fresh.frame();
    EXPECT_TRUE(after == fresh.frame());
}

} // namespace
} // namespace frame_updates_test
