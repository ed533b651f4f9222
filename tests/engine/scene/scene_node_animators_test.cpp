/*
 * Builds animators with fixed parameters, applies them to a node at chosen millisecond times and
 * compares the node's state with values worked out by hand. Time is a plain argument, so no result
 * depends on a real clock. MaterialNode receives the positions, rotations and textures, while
 * FakeManager records deletion requests. Animators keep state such as their start time and whether
 * they are done, so the order of the calls within a test matters. Other checks pass the settings
 * through CAttributes, or make a copy that the test must drop.
 */
#include "engine/scene/scene_node_animators.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/driver/video_driver.h"
#include "engine/attributes/attributes.h"

using namespace vxe;
using namespace vxe::vxs;

namespace {

// Two materials let the texture test see that an animator sets more than the first one.
// materialAt() does no range check, so i must stay below materialCount().
class MaterialNode : public ISceneNode {
public:
    MaterialNode() : ISceneNode(nullptr, nullptr), box(vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1)) {}
    void draw() override {}
    const box3d<float>& localBounds() const override { return box; }
    vxr::SMaterial& materialAt(uint32_t i) override { return materials[i]; }
    uint32_t materialCount() const override { return 2; }
    box3d<float> box;
    vxr::SMaterial materials[2];
};

class FakeManager : public ISceneManager {
public:
    vxr::IVideoDriver* driver() override { return nullptr; }
    ICameraSceneNode* activeCamera() const override { return nullptr; }
    bool enlistForPass(ISceneNode*, uint32_t) override { return false; }
    // Hands out the live object, so a test can turn EditorMode on between two animator calls.
    vxl::IAttributes* parameters() override { return &params; }
    // Stores the pointer without deleting the node, because the nodes queued here are local
    // variables of the test. Duplicates are kept, so repeated requests can be counted.
    void queueForDeletion(ISceneNode* node) override { queued.push_back(node); }
    vxl::CAttributes params;
    std::vector<ISceneNode*> queued;
};

void expectNear(const vector3d<float>& expected, const vector3d<float>& actual, float tol = 1e-3f)
{
    EXPECT_TRUE(expected.equals(actual, tol)) << actual.x << ", " << actual.y << ", " << actual.z;
}

} // namespace

TEST(Animators, Rotation)
{
    MaterialNode node;
    CSceneNodeAnimatorRotation r(1000, {1, 0, 0});
    r.applyToNode(&node, 1000);
    EXPECT_EQ(vector3d<float>(0, 0, 0), node.relativeRotation());
    r.applyToNode(&node, 1030); // 30 ms: 3 degrees
    expectNear({3, 0, 0}, node.relativeRotation(), 1e-5f);
    // Each call turns by the time since the previous one and moves StartTimeMs up to now. A repeat
    // at 1030 therefore has no elapsed time and adds nothing.
    r.applyToNode(&node, 1030);
    expectNear({3, 0, 0}, node.relativeRotation(), 1e-5f);
    // A null node must leave StartTimeMs alone, or the time up to 2000 would be missing from the
    // next real turn.
    r.applyToNode(nullptr, 2000);
    EXPECT_EQ(1030u, r.StartTimeMs);
    EXPECT_EQ(3u, r.animatorKind());
    vxl::CAttributes a;
    r.writeAttributes(&a);
    CSceneNodeAnimatorRotation back(0, {0, 0, 0});
    back.readAttributes(&a);
    EXPECT_EQ(vector3d<float>(1, 0, 0), back.Rotation);
    // The copy takes the advanced start time, 1030, not the 1000 given to the constructor.
    ISceneNodeAnimator* copy = r.copyFor(nullptr, nullptr);
    EXPECT_EQ(1030u, static_cast<CSceneNodeAnimatorRotation*>(copy)->StartTimeMs);
    copy->drop();
}

TEST(Animators, FlyCircle)
{
    MaterialNode node;
    // Speed is in radians per millisecond: 1571 * 0.001 = 1.571, close to pi / 2. The cosine left
    // over is about -0.0002, so positions need the wider 1e-3 tolerance.
    CSceneNodeAnimatorFlyCircle c(1000, {0, 0, 0}, 2, 0.001f, {0, 3, 0}, 0);
    // Direction with y != 0: auxiliary (50, 0, 0), AxisV (0, 0, 1), AxisU (-1, 0, 0).
    expectNear({0, 0, 1}, c.AxisV, 1e-6f);
    expectNear({-1, 0, 0}, c.AxisU, 1e-6f);
    c.applyToNode(&node, 1000);
    expectNear({-2, 0, 0}, node.relativePosition());
    c.applyToNode(&node, 1000 + 1571); // a quarter turn: along AxisV
    expectNear({0, 0, 2}, node.relativePosition());
    // A start in the future gives a negative phase.
    CSceneNodeAnimatorFlyCircle later(5000, {0, 0, 0}, 2, 0.001f, {0, 1, 0}, 0);
    later.applyToNode(&node, 5000 - 1571);
    expectNear({0, 0, -2}, node.relativePosition());
    // An ellipse: radius 3 along AxisV.
    c.RadiusEllipsoid = 3;
    c.applyToNode(&node, 1000 + 1571);
    expectNear({0, 0, 3}, node.relativePosition());

    // Reading a zero direction gives (0, 1, 0); (1, 0, 0) uses the auxiliary (0, 50, 0).
    vxl::CAttributes a;
    // RadiusEllipsoid is not stored, so the 3 set above must give way to 0 on reading.
    a.addVector3D("Center", {1, 2, 3});
    a.addFloat("Radius", 4);
    a.addFloat("Speed", 0.5f);
    a.addVector3D("Direction", {0, 0, 0});
    c.readAttributes(&a);
    EXPECT_EQ(0u, c.StartTimeMs);
    EXPECT_EQ(0.0f, c.RadiusEllipsoid);
    EXPECT_EQ(vector3d<float>(0, 1, 0), c.Direction);
    // The expected axes follow from cross products: (0, 50, 0) x (1, 0, 0) = (0, 0, -50),
    // normalised to AxisV, and AxisV x Direction = (0, -1, 0) for AxisU. A second read must
    // rebuild both.
    a.setVector3D("Direction", {1, 0, 0});
    c.readAttributes(&a);
    expectNear({0, 0, -1}, c.AxisV, 1e-6f);
    expectNear({0, -1, 0}, c.AxisU, 1e-6f);
    vxl::CAttributes w;
    c.writeAttributes(&w);
    EXPECT_EQ(5u, w.count());
    EXPECT_STREQ("RadiusEllipsoid", w.nameAt(4));
}

TEST(Animators, FlyStraight)
{
    MaterialNode node;
    CSceneNodeAnimatorFlyStraight once({0, 0, 0}, {10, 0, 0}, 1000, false, 5000, false);
    EXPECT_EQ(6000u, once.EndTimeMs);
    // 250 of the 1000 ms have passed since 5000, a quarter of the 10 units.
    once.applyToNode(&node, 5250);
    expectNear({2.5f, 0, 0}, node.relativePosition());
    EXPECT_FALSE(once.isDone());
    once.applyToNode(&node, 6000);
    EXPECT_EQ(vector3d<float>(10, 0, 0), node.relativePosition());
    EXPECT_TRUE(once.isDone());

    struct Case { uint32_t t; float x; };
    // With ping-pong the 1000 ms hold the way out and back, turning at 500 ms and x = 5. So 750
    // mirrors to 250, and 1250 wraps round to 250.
    const Case pingPong[] = {{0, 0}, {250, 2.5f}, {500, 5}, {750, 2.5f}, {1000, 0}, {1250, 2.5f}};
    CSceneNodeAnimatorFlyStraight pp({0, 0, 0}, {10, 0, 0}, 1000, true, 0, true);
    for (const Case& c : pingPong) {
        pp.applyToNode(&node, c.t);
        expectNear({c.x, 0, 0}, node.relativePosition());
    }
    EXPECT_FALSE(pp.isDone());
    // A zero travel time gives no fraction of the way, so the node stays at Start even while
    // looping.
    CSceneNodeAnimatorFlyStraight zero({1, 1, 1}, {2, 2, 2}, 0, true, 0, false);
    zero.applyToNode(&node, 10);
    EXPECT_EQ(vector3d<float>(1, 1, 1), node.relativePosition());

    vxl::CAttributes a;
    pp.writeAttributes(&a);
    // Apart from Start, these arguments differ from those of pp, so matching fields must have come
    // from the attributes. The start time is not among them and stays 77.
    CSceneNodeAnimatorFlyStraight back({0, 0, 0}, {1, 0, 0}, 1, false, 77, false);
    back.readAttributes(&a);
    EXPECT_EQ(vector3d<float>(10, 0, 0), back.End);
    EXPECT_EQ(1000u, back.TimeForWayMs);
    EXPECT_TRUE(back.Loop);
    EXPECT_TRUE(back.PingPong);
    EXPECT_EQ(77u, back.StartTimeMs);
    EXPECT_FLOAT_EQ(0.01f, back.UnitsPerMs);
    ISceneNodeAnimator* copy = once.copyFor(nullptr, nullptr);
    EXPECT_FALSE(copy->isDone());
    EXPECT_EQ(1u, copy->animatorKind());
    copy->drop();
}

TEST(Animators, TextureSequence)
{
    vxr::CNullDriver::SDummyTexture* t[3];
    array<vxr::ITexture*> list;
    for (auto*& x : t) {
        x = new vxr::CNullDriver::SDummyTexture(u"t");
        list.push_back(x);
    }
    MaterialNode node;
    CSceneNodeAnimatorTexture once(list, 100, false, 0);
    // One reference comes from new and one from the animator; the list holds plain pointers.
    EXPECT_EQ(2, t[0]->getReferenceCount());
    EXPECT_EQ(300u, once.EndTimeMs);
    struct Case { uint32_t now; int frame; bool done; };
    // 150 / 100 selects frame 1. From 300 on the sequence is over and the last frame stays.
    for (const Case& c : {Case{0, 0, false}, Case{150, 1, false}, Case{299, 2, false}, Case{300, 2, true}, Case{900, 2, true}}) {
        once.applyToNode(&node, c.now);
        EXPECT_EQ(t[c.frame], node.materials[0].TextureLayer[0].Texture) << c.now;
        EXPECT_EQ(t[c.frame], node.materials[1].TextureLayer[0].Texture) << c.now;
        EXPECT_EQ(c.done, once.isDone()) << c.now;
    }
    CSceneNodeAnimatorTexture loop(list, 100, true, 0);
    // 300 / 100 is step 3, which wraps to frame 0 of three.
    loop.applyToNode(&node, 300);
    EXPECT_EQ(t[0], node.materials[0].TextureLayer[0].Texture);
    CSceneNodeAnimatorTexture still(list, 0, true, 0); // no time per frame: the first texture
    still.applyToNode(&node, 12345);
    EXPECT_EQ(t[0], node.materials[0].TextureLayer[0].Texture);

    // Writing with the editor bit adds an empty slot.
    vxl::CAttributes a;
    SAttributeOptions editor;
    editor.Flags = 2;
    once.writeAttributes(&a, &editor);
    ASSERT_EQ(6u, a.count()); // TimePerFrame, Loop, Texture1..3 and the empty Texture4
    EXPECT_STREQ("Texture4", a.nameAt(5));
    EXPECT_EQ(nullptr, a.getTexture("Texture4"));
    vxl::CAttributes b;
    once.writeAttributes(&b);
    EXPECT_EQ(5u, b.count()); // three textures, no extra slot
    // Reading Texture1 and Texture3 without Texture2 reads only Texture1.
    vxl::CAttributes r;
    r.addInt("TimePerFrame", 50);
    r.addBool("Loop", true);
    r.addTexture("Texture1", t[1]);
    r.addTexture("Texture3", t[2]);
    CSceneNodeAnimatorTexture back(list, 1, false, 9);
    back.readAttributes(&r);
    ASSERT_EQ(1u, back.Textures.size());
    EXPECT_EQ(t[1], back.Textures[0]);
    EXPECT_EQ(50u, back.TimePerFrameMs);
    EXPECT_EQ(9u, back.StartTimeMs);
    // Releases only the reference from new; once still holds its own at this point.
    for (auto* x : t)
        x->drop();
}

TEST(Animators, DeleteAfterItsTime)
{
    FakeManager manager;
    MaterialNode node;
    CSceneNodeAnimatorDelete del(&manager, 1000);
    // The node is due only after the given time: 1000 does nothing, 1001 queues it.
    del.applyToNode(&node, 1000);
    EXPECT_TRUE(manager.queued.empty());
    EXPECT_FALSE(del.isDone());
    del.applyToNode(&node, 1001);
    ASSERT_EQ(1u, manager.queued.size());
    EXPECT_EQ(&node, manager.queued[0]);
    EXPECT_TRUE(del.isDone());
    del.applyToNode(&node, 1002); // queued again
    EXPECT_EQ(2u, manager.queued.size());

    manager.params.addBool("EditorMode", true);
    // In editor mode the animator still becomes done but queues nothing, so the count stays at 2.
    CSceneNodeAnimatorDelete kept(&manager, 1000);
    kept.applyToNode(&node, 2000);
    EXPECT_TRUE(kept.isDone());
    EXPECT_EQ(2u, manager.queued.size());
    CSceneNodeAnimatorDelete orphan(nullptr, 0);
    orphan.applyToNode(nullptr, 1);
    EXPECT_TRUE(orphan.isDone());
    ISceneNodeAnimator* copy = del.copyFor(nullptr, nullptr);
    EXPECT_FALSE(copy->isDone());
    EXPECT_EQ(5u, copy->animatorKind());
    EXPECT_FALSE(copy->OnEvent(SEvent()));
    copy->drop();
}
