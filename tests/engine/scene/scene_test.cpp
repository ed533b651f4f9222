/*
 * Tests the scene manager through whole frames as well as single calls. Each test builds a Scene,
 * fills the manager's tree with maker calls or PassNode objects, and then searches it or renders a
 * frame. PassNode enlists itself for one pass and appends to the shared list drawn, so the order
 * of that list shows the order of the passes and the sorting within them. Time comes from
 * scriptedNow by way of ScriptedClock: a test sets the number, ticks EngineClock and only then
 * renders. Culling and statistics are read back from the manager itself.
 */
#include "engine/scene/scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/engine_clock.h"
#include "engine/scene/scene_node_animators.h"

using namespace vxe;
using namespace vxe::vxs;

namespace {

uint32_t scriptedNow = 0;
uint32_t scriptedClock() { return scriptedNow; }
struct ScriptedClock {
    ScriptedClock()
    {
        EngineClock::setRealTimeSource(scriptedClock);
        EngineClock::initClock();
        EngineClock::setTime(0);
    }
    ~ScriptedClock() { EngineClock::setRealTimeSource(nullptr); }
};

// Shared by all PassNode objects, so a test clears it before the frame it wants to examine.
std::vector<std::string> drawn;

// Registers itself in one pass and records its draws with the pass.
class PassNode : public ISceneNode {
public:
    PassNode(ISceneNode* parent, ISceneManager* m, const char* n, uint32_t pass, const vector3d<float>& pos, uint32_t culling = CullingBox)
        : ISceneNode(parent, m, 0, false, pos), pass_(pass), box_(vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1))
    {
        assignName(n);
        AutomaticCullingMode = culling;
    }
    void registerForRendering() override
    {
        // A hidden node is not enlisted, but the base method still runs.
        if (isShown())
            owningManager()->enlistForPass(this, pass_);
        ISceneNode::registerForRendering();
    }
    // The pass is read at draw time, not taken from pass_, so a node enlisted as PassAutomatic
    // reports the pass it really ended up in.
    void draw() override { drawn.push_back(std::string(name()) + "@" + std::to_string(owningManager()->currentPass())); }
    const box3d<float>& localBounds() const override { return box_; }
    uint32_t pass_;
    box3d<float> box_;
};

// The driver is declared first because members are initialised in declaration order and the
// manager's initialiser uses it. The destructor goes the other way and drops the manager before
// its driver.
struct Scene {
    Scene() : driver(vxr::makeBaseDriver(nullptr, vxl::dimension2du{320, 240}, 96)), manager(new CSceneManager(driver, nullptr)) {}
    ~Scene()
    {
        manager->drop();
        driver->drop();
    }
    int stat(const char* name) { return manager->parameters()->getInt(name); }
    vxr::IVideoDriver* driver;
    CSceneManager* manager;
};

} // namespace

TEST(SceneManager, MakersAndSearches)
{
    Scene s;
    ISceneNode* a = s.manager->newEmptyNode(nullptr, 1);
    ISceneNode* b = s.manager->newEmptyNode(a, 2);
    IDummyTransformationSceneNode* c = s.manager->newDummyTransformNode(b, 3);
    ILightSceneNode* l = s.manager->newLightNode(a, {0, 0, 0}, SColorFloat(1, 1, 1, 1), 10, 4);
    b->assignName("bee");
    EXPECT_EQ(s.manager, a->parent());
    // The one reference belongs to the parent. The maker hands none to the caller, so these nodes
    // must not be dropped here.
    EXPECT_EQ(1, a->getReferenceCount());
    EXPECT_EQ(c, s.manager->findById(3));
    EXPECT_EQ(nullptr, s.manager->findById(9));
    EXPECT_EQ(b, s.manager->findByName("bee"));
    EXPECT_EQ(b, s.manager->findByName("bee", b)); // the start node itself
    EXPECT_EQ(l, s.manager->findByKind(kindCode('l', 'g', 'h', 't')));
    // The code 'any_' matches every kind, so the search ends at its first node, the root.
    EXPECT_EQ(s.manager, s.manager->findByKind(kindCode('a', 'n', 'y', '_')));
    array<ISceneNode*> all;
    s.manager->collectByKind(kindCode('a', 'n', 'y', '_'), all);
    // The manager itself plus a, b, c and l. The light comes last because b's child c is visited
    // before a's second child.
    ASSERT_EQ(5u, all.size());
    EXPECT_EQ(s.manager, all[0]); // pre-order from the root
    EXPECT_EQ(a, all[1]);
    EXPECT_EQ(b, all[2]);
    EXPECT_EQ(c, all[3]);
    EXPECT_EQ(l, all[4]);
    s.manager->setSearchRoot(b);
    // Node 1 is the parent of b and so lies outside the subtree that is now searched.
    EXPECT_EQ(nullptr, s.manager->findById(1));
    s.manager->setSearchRoot(nullptr);

    ICameraSceneNode* first = s.manager->newCameraNode();
    ICameraSceneNode* second = s.manager->newCameraNode(a, {1, 1, 1});
    // Making a camera also activates it, so the latest one wins.
    EXPECT_EQ(second, s.manager->activeCamera());
    EXPECT_NE(first, second);
    // 96 is the last value Scene passes to makeBaseDriver.
    EXPECT_FLOAT_EQ(0.0254f / 96.0f, s.manager->metresPerPixel());
    s.manager->clearScene();
    EXPECT_EQ(nullptr, s.manager->activeCamera());
    EXPECT_EQ(0u, s.manager->children().size());
}

TEST(SceneManager, FramePassesCullingAndStatistics)
{
    ScriptedClock clock;
    Scene s;
    s.manager->newCameraNode(nullptr, {0, 0, -10}, {0, 0, 0});
    new PassNode(s.manager, s.manager, "solid", PassSolid, {0, 0, 0});
    new PassNode(s.manager, s.manager, "far-away", PassSolid, {1000, 0, 0});
    new PassNode(s.manager, s.manager, "near-glass", PassTransparent, {0, 0, -5});
    new PassNode(s.manager, s.manager, "far-glass", PassTransparent, {0, 0, 0});
    new PassNode(s.manager, s.manager, "glow", PassTransparentEffect, {0, 0, -2});
    new PassNode(s.manager, s.manager, "sky", PassBackdrop, {5000, 0, 0});
    new PassNode(s.manager, s.manager, "auto", PassAutomatic, {0, 1, 0});
    // Each PassNode came from new with a reference of its own, and its parent holds another.
    // Dropping the first leaves the tree as sole owner. The camera came from a maker and has no
    // such extra reference.
    for (ISceneNode* n : s.manager->children())
        if (n->kindCode() != kindCode('c', 'a', 'm', '_'))
            n->drop();
    drawn.clear();
    s.manager->renderFrame();
    // Passes run in rising order of their numbers. Among the transparent nodes the farther is
    // drawn first: from the camera at z -10, far-glass is 10 away and near-glass 5, although
    // near-glass was enlisted earlier. The sky is drawn even at x 5000, while far-away is missing
    // at x 1000.
    EXPECT_EQ((std::vector<std::string>{"sky@4", "solid@8", "auto@8", "far-glass@16", "near-glass@16", "glow@32"}), drawn);
    EXPECT_EQ(2, s.stat("drawn_solid"));
    EXPECT_EQ(2, s.stat("drawn_transparent"));
    EXPECT_EQ(1, s.stat("drawn_transparent_effect"));
    // Registrations: camera twice (second refused), 7 nodes, one culled.
    EXPECT_EQ(9, s.stat("calls"));
    // The refused second camera registration counts here along with far-away.
    EXPECT_EQ(2, s.stat("culled"));
    EXPECT_EQ(uint32_t(PassNone), s.manager->currentPass());

    // An unknown pass is refused and counted.
    EXPECT_FALSE(s.manager->enlistForPass(s.manager, 5));
    EXPECT_EQ(10, s.stat("calls"));
    EXPECT_EQ(3, s.stat("culled"));
}

TEST(SceneManager, CullingModes)
{
    Scene s;
    s.manager->newCameraNode(nullptr, {0, 0, -10}, {0, 0, 0});
    s.manager->renderFrame(); // the camera computes its view volume
    struct Case { uint32_t culling; vector3d<float> pos; bool outside; };
    const Case cases[] = {
        {CullingOff, {1000, 0, 0}, false},
        {CullingBox, {0, 0, 0}, false},
        {CullingBox, {1000, 0, 0}, true},
        {CullingFrustumBox, {0, 0, -5}, false},
        {CullingFrustumBox, {0, 0, -30}, true}, // behind the camera
        {CullingFrustumBox, {7, 0, -9}, true},  // inside the box, outside the frustum
        {CullingFrustumSphere, {1000, 0, 0}, false},
    };
    for (const Case& c : cases) {
        // Without a parent the node is in no tree, so the only reference is the one from new, and
        // the drop below destroys it.
        PassNode* n = new PassNode(nullptr, s.manager, "n", PassSolid, c.pos, c.culling);
        EXPECT_EQ(c.outside, s.manager->isOutsideView(n)) << c.culling << " " << c.pos.x << "," << c.pos.z;
        n->drop();
    }
    // A world transform without an inverse is never culled by the frustum test.
    PassNode* flat = new PassNode(nullptr, s.manager, "flat", PassSolid, {0, 0, -30}, CullingFrustumBox);
    // A scale of 0 along x makes the determinant 0, so the matrix cannot be inverted. At z -30 an
    // unscaled node was culled in the table above.
    flat->setRelativeScale({0, 1, 1});
    flat->RecomputeWorldTransform();
    EXPECT_FALSE(s.manager->isOutsideView(flat));
    flat->drop();
    // Without an active camera nothing is culled.
    s.manager->makeCameraActive(nullptr);
    // Same place and default box culling as the table's third case, which was outside while a
    // camera was active.
    PassNode* far = new PassNode(nullptr, s.manager, "far", PassSolid, {1000, 0, 0});
    EXPECT_FALSE(s.manager->isOutsideView(far));
    far->drop();
}

TEST(SceneManager, DeletionQueueAndAnimatorsFromTheClock)
{
    ScriptedClock clock;
    Scene s;
    scriptedNow = 1000;
    EngineClock::tick();
    ISceneNode* node = s.manager->newEmptyNode(nullptr, 7);
    // Made at time 1000, so it ends at 1100. The node survives the frame at exactly 1100 and goes
    // at 1101.
    ISceneNodeAnimator* del = s.manager->newDeleteAnimator(100);
    node->attachAnimator(del);
    // The node keeps its own reference to the animator, so the maker's can be given up at once.
    del->drop();
    scriptedNow = 1100;
    EngineClock::tick();
    s.manager->renderFrame();
    EXPECT_EQ(node, s.manager->findById(7)); // at its end time: kept
    scriptedNow = 1101;
    EngineClock::tick();
    s.manager->renderFrame();
    EXPECT_EQ(nullptr, s.manager->findById(7)); // queued during animation, removed at the frame's end

    // "EditorMode" keeps nodes.
    s.manager->parameters()->addBool("EditorMode", true);
    ISceneNode* kept = s.manager->newEmptyNode(nullptr, 8);
    // With a delay of 0 the end time has long passed by the frame at 1200, so only the parameter
    // keeps the node.
    ISceneNodeAnimator* del2 = s.manager->newDeleteAnimator(0);
    kept->attachAnimator(del2);
    del2->drop();
    scriptedNow = 1200;
    EngineClock::tick();
    s.manager->renderFrame();
    EXPECT_EQ(kept, s.manager->findById(8));

    // Rotation from the clock: 30 ms of (1, 0, 0) per 10 ms.
    ISceneNodeAnimator* rot = s.manager->newRotationAnimator({1, 0, 0});
    kept->attachAnimator(rot);
    rot->drop();
    // The animator was made at 1200, so 30 ms have passed: 30 / 10 x 1 = 3 degrees about x.
    scriptedNow = 1230;
    EngineClock::tick();
    s.manager->renderFrame();
    EXPECT_NEAR(3.0f, kept->relativeRotation().x, 1e-5f);
}

TEST(SceneManager, NewManagerSharesTheCacheAndCopiesTheTree)
{
    Scene s;
    ISceneNode* a = s.manager->newEmptyNode(nullptr, 1);
    // Placed below a rather than the root, so finding its copy later shows that the copying
    // reaches deeper levels.
    s.manager->newLightNode(a, {1, 2, 3}, SColorFloat(1, 1, 1, 1), 10, 2);
    s.manager->newSphereMesh(u"ball", 1, 4, 4);
    ISceneManager* bare = s.manager->newSceneManager(false);
    EXPECT_EQ(s.manager->meshStore(), bare->meshStore());
    EXPECT_EQ(nullptr, bare->findById(1));
    ISceneManager* full = s.manager->newSceneManager(true);
    ISceneNode* copiedLight = full->findById(2);
    ASSERT_NE(nullptr, copiedLight);
    EXPECT_NE(s.manager->findById(2), copiedLight);
    EXPECT_EQ(full, copiedLight->owningManager());
    EXPECT_EQ(nullptr, full->newMeshWriter(kindCode('o', 'b', 'j', '_')));
    EXPECT_EQ(nullptr, full->spareObject());
    // The caller owns managers made this way and must drop them; Scene releases only its own.
    bare->drop();
    full->drop();
}
