#include "engine/scene/animated_mesh_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <limits>

#include "../foundation/log_capture.h"
#include "engine/attributes/attributes.h"
#include "engine/foundation/engine_clock.h"
#include "engine/foundation/file_system.h"
#include "engine/scene/default_factories.h"
#include "engine/scene/mesh_cache.h"
#include "engine/scene/scene.h"
#include "engine/scene/shadow_volume_node.h"
#include "recording_driver.h"

using namespace vxe;
using namespace vxe::vxs;
using scenetest::RecordingDriver;

namespace {

// A recording driver that can draw shadow volumes (feature 6) and records them.
class ShadowDriver : public RecordingDriver {
public:
    bool hasFeature(uint32_t feature) const override { return feature == 6 && shadows; }
    void submitShadowVolume(const vector3d<float>*, uint32_t count, bool) override
    {
        volumeSizes.push_back(count);
        calls.push_back("volume");
    }
    bool shadows = true;
    std::vector<uint32_t> volumeSizes;
};

// One buffer of one triangle whose material type is `type`; its box reaches `size` in x.
SMesh* frameMesh(float size, uint32_t type = 0)
{
    SMesh* mesh = new SMesh;
    auto* buffer = new SMeshBuffer;
    for (const vector3d<float>& p : {vector3d<float>(0, 0, 0), vector3d<float>(size, 0, 0), vector3d<float>(0, 1, 0)})
        buffer->vertices.push_back(vxr::S3DVertex(p, vector3d<float>(0, 0, -1), SColor32(0xFFFFFFFFu), vector2d<float>(0, 0)));
    for (uint16_t i = 0; i < 3; ++i)
        buffer->indices.push_back(i);
    buffer->material().MaterialType = type;
    buffer->refitBounds();
    mesh->addBuffer(buffer);
    buffer->drop();
    mesh->refitBounds();
    return mesh;
}

// Frame f's triangle reaches f + 1 in x, so its box tells the frames apart.
SAnimatedMesh* framesMesh(uint32_t frames, uint32_t type = 0)
{
    SAnimatedMesh* animated = new SAnimatedMesh;
    for (uint32_t f = 0; f < frames; ++f) {
        SMesh* m = frameMesh(static_cast<float>(f + 1), type);
        animated->addFrame(m);
        m->drop();
    }
    animated->refitBounds();
    return animated;
}

struct CountingListener : IAnimationEndListener {
    void animationEnded(IAnimatedMeshSceneNode* node) override
    {
        ++calls;
        frameAtCall = node->currentFrame();
    }
    int calls = 0;
    float frameAtCall = -1;
};

struct AnimScene {
    AnimScene() : driver(new ShadowDriver), manager(new CSceneManager(driver, nullptr))
    {
        // A frame animates the nodes to the clock's virtual time, which other
        // tests may have moved: every case here starts at 0.
        EngineClock::setTime(0);
        manager->newCameraNode(nullptr, {0, 0, -50}, {0, 0, 0})->setFarDistance(1000);
    }
    ~AnimScene()
    {
        manager->drop();
        driver->drop();
    }
    ShadowDriver* driver;
    CSceneManager* manager;
};

} // namespace

TEST(AnimatedMeshNode, NewNodePlaysEveryFrameAt25PerSecondLooped)
{
    AnimScene s;
    SAnimatedMesh* mesh = framesMesh(20, 7);
    IAnimatedMeshSceneNode* node = s.manager->newAnimatedMeshNode(mesh);
    ASSERT_NE(node, nullptr);
    auto* n = static_cast<CAnimatedMeshSceneNode*>(node);
    EXPECT_EQ(node->firstFrame(), 0);
    EXPECT_EQ(node->lastFrame(), 19);
    EXPECT_EQ(node->currentFrame(), 0.0f);
    EXPECT_EQ(n->framesPerMs(), 0.025f);
    EXPECT_TRUE(n->isLooped());
    EXPECT_EQ(node->materialCount(), 1u);
    EXPECT_EQ(node->materialAt(0).MaterialType, 7u);
    EXPECT_EQ(node->kindCode(), kindCode('a', 'm', 's', 'h'));
    mesh->drop();
}

TEST(AnimatedMeshNode, FrameRangesAreOrderedAndClampedToTheMesh)
{
    AnimScene s;
    SAnimatedMesh* mesh = framesMesh(20);
    IAnimatedMeshSceneNode* node = s.manager->newAnimatedMeshNode(mesh);
    const struct {
        int32_t first, last;
        float rate;
        int32_t wantFirst, wantLast;
        float wantCursor;
    } cases[] = {
        {10, 2, 25, 2, 10, 2},   {5, 50, 25, 5, 19, 5},    {5, 50, -25, 5, 19, 19},
        {-4, 3, 25, 0, 3, 0},    {30, 40, 25, 19, 19, 19}, {7, 7, 25, 7, 7, 7},
    };
    for (const auto& c : cases) {
        node->setPlaybackRate(c.rate);
        EXPECT_TRUE(node->setFrameRange(c.first, c.last));
        EXPECT_EQ(node->firstFrame(), c.wantFirst) << c.first << ".." << c.last;
        EXPECT_EQ(node->lastFrame(), c.wantLast) << c.first << ".." << c.last;
        EXPECT_EQ(node->currentFrame(), c.wantCursor) << c.first << ".." << c.last;
    }
    // A jump is clamped into the range.
    node->setFrameRange(2, 10);
    node->jumpToFrame(15.5f);
    EXPECT_EQ(node->currentFrame(), 10.0f);
    mesh->drop();
}

// Each case: range, looped, frames per second, start frame, then steps of
// the scripted clock with the frame expected after each.
TEST(AnimatedMeshNode, AnimationStepsAdvanceWrapAndStop)
{
    AnimScene s;
    SAnimatedMesh* mesh = framesMesh(20);
    const struct {
        int32_t first, last;
        bool looped;
        float fps;
        float start;
        std::vector<std::pair<uint32_t, float>> steps;
    } cases[] = {
        // The first step advances by the whole clock value: 1000 ms at 25 fps is 25 frames, 2.5 ranges of 10.
        {0, 10, true, 25, 0, {{1000, 5}}},
        // From 9.5, 120 ms is 3 frames: 12.5 wraps to 2.5.
        {0, 10, true, 25, 9.5f, {{120, 2.5f}}},
        // An exact multiple of the range lands on its end, as repeated subtraction would.
        {0, 10, true, 25, 0, {{800, 10}}},
        // Backwards: from 1, 120 ms is -3 frames: -2 wraps to 8.
        {0, 10, true, -25, 1, {{120, 8}, {1120, 3}}},
        // Not looped: stops exactly at the end.
        {0, 10, false, 25, 0, {{200, 5}, {600, 10}, {700, 10}}},
        {2, 10, false, -25, 10, {{200, 5}, {600, 2}}},
        // A range of one frame shows it whatever the rate.
        {4, 4, true, 1000, 4, {{10, 4}, {5000, 4}}},
    };
    for (const auto& c : cases) {
        IAnimatedMeshSceneNode* node = s.manager->newAnimatedMeshNode(mesh);
        node->setLooped(c.looped);
        node->setPlaybackRate(c.fps);
        node->setFrameRange(c.first, c.last);
        node->jumpToFrame(c.start);
        for (const auto& step : c.steps) {
            node->animate(step.first);
            EXPECT_FLOAT_EQ(node->currentFrame(), step.second) << c.first << ".." << c.last << " at " << step.first;
        }
        node->detachFromParent();
    }
    mesh->drop();
}

// Steps so large that subtracting one range length no longer changes the
// frame come back into the range at once.
TEST(AnimatedMeshNode, HugeAndNonFiniteStepsStayInTheRange)
{
    AnimScene s;
    SAnimatedMesh* mesh = framesMesh(20);
    IAnimatedMeshSceneNode* node = s.manager->newAnimatedMeshNode(mesh);
    node->setFrameRange(0, 10);
    for (float fps : {1e30f, -1e30f, 3.0e38f, std::numeric_limits<float>::infinity()}) {
        node->setPlaybackRate(fps);
        node->animate(4000000000u);
        node->animate(0u); // the unsigned difference wraps to almost 2^32 ms
        EXPECT_GE(node->currentFrame(), 0.0f) << fps;
        EXPECT_LE(node->currentFrame(), 10.0f) << fps;
    }
    // A rate that is not a number, as a scene file may carry, leaves the frame at the start.
    vxl::CAttributes* a = new vxl::CAttributes;
    node->writeAttributes(a);
    a->setFloat("FramesPerSecond", std::numeric_limits<float>::quiet_NaN());
    node->readAttributes(a);
    node->animate(100);
    EXPECT_EQ(node->currentFrame(), 0.0f);
    s.manager->renderFrame(); // draws frame 0
    a->drop();
    mesh->drop();
}

TEST(AnimatedMeshNode, EndListenerIsToldAtEveryStepPastTheEnd)
{
    AnimScene s;
    SAnimatedMesh* mesh = framesMesh(20);
    IAnimatedMeshSceneNode* node = s.manager->newAnimatedMeshNode(mesh);
    auto* listener = new CountingListener;
    node->setEndListener(listener);
    EXPECT_EQ(listener->getReferenceCount(), 2);
    node->setLooped(false);
    node->setFrameRange(0, 10);
    node->animate(200);
    EXPECT_EQ(listener->calls, 0);
    node->animate(600);
    EXPECT_EQ(listener->calls, 1);
    EXPECT_EQ(listener->frameAtCall, 10.0f);
    node->animate(600); // no time elapsed: the frame does not move past the end
    EXPECT_EQ(listener->calls, 1);
    node->animate(601);
    EXPECT_EQ(listener->calls, 2);
    node->setEndListener(nullptr);
    EXPECT_EQ(listener->getReferenceCount(), 1);
    listener->drop();
    mesh->drop();
}

TEST(AnimatedMeshNode, DrawsTheFrameUnderTheCursorInItsPass)
{
    AnimScene s;
    SAnimatedMesh* mesh = framesMesh(20, RecordingDriver::translucentType);
    IAnimatedMeshSceneNode* node = s.manager->newAnimatedMeshNode(mesh);
    node->setFrameRange(0, 19);
    node->jumpToFrame(6.7f);
    s.manager->renderFrame();
    ASSERT_EQ(s.driver->buffers.size(), 1u);
    EXPECT_EQ(s.driver->buffers[0], mesh->frames[6]->bufferAt(0));
    EXPECT_EQ(node->localBounds().maxEdge.x, 7.0f);
    EXPECT_EQ(s.driver->materials.back().MaterialType, RecordingDriver::translucentType);

    // The node's copy of the material decides the pass: made solid, it draws
    // in the solid pass; with the identity flag the world transform is replaced.
    node->materialAt(0).MaterialType = 0;
    node->setDrawWithIdentity(true);
    node->setRelativePosition({1, 2, 3});
    s.driver->forget();
    s.manager->renderFrame();
    ASSERT_EQ(s.driver->buffers.size(), 1u);
    const auto it = std::find(s.driver->calls.begin(), s.driver->calls.end(), "buffer");
    ASSERT_NE(it, s.driver->calls.end());
    EXPECT_EQ(*(it - 2), "transform 1");
    const auto transformsBefore = std::count_if(s.driver->calls.begin(), it, [](const std::string& c) { return c.rfind("transform", 0) == 0; });
    EXPECT_TRUE(s.driver->transforms[static_cast<size_t>(transformsBefore - 1)].isNearIdentity());

    // Half transparency draws every buffer blended, once per frame; the
    // debug box of the node follows in white.
    node->setDebugDataFlags(16 | 1);
    s.driver->forget();
    s.manager->renderFrame();
    ASSERT_EQ(s.driver->buffers.size(), 1u);
    EXPECT_EQ(s.driver->boxColours, (std::vector<uint32_t>{0xFFFFFFFFu}));
    bool blended = false;
    for (const vxr::SMaterial& m : s.driver->materials)
        blended = blended || m.MaterialType == 12;
    EXPECT_TRUE(blended);
    mesh->drop();
}

TEST(AnimatedMeshNode, AttributesKeepTheRateAsStored)
{
    AnimScene s;
    SAnimatedMesh* first = framesMesh(5);
    SAnimatedMesh* second = framesMesh(8);
    s.manager->meshStore()->storeMesh(u"first.mesh", first);
    s.manager->meshStore()->storeMesh(u"second.mesh", second);
    IAnimatedMeshSceneNode* node = s.manager->newAnimatedMeshNode(first);
    node->setPlaybackRate(12.5f);
    node->setLooped(false);
    node->setUseMeshMaterials(true);
    vxl::CAttributes* a = new vxl::CAttributes;
    node->writeAttributes(a);
    EXPECT_TRUE(a->getStringW("Mesh") == stringw(u"first.mesh"));
    EXPECT_EQ(a->getFloat("FramesPerSecond"), 12.5f * 0.001f);
    EXPECT_FALSE(a->getBool("Looping"));
    EXPECT_TRUE(a->getBool("ReadOnlyMaterials"));

    IAnimatedMeshSceneNode* other = s.manager->newAnimatedMeshNode(second);
    other->readAttributes(a);
    auto* o = static_cast<CAnimatedMeshSceneNode*>(other);
    EXPECT_EQ(o->framesPerMs(), 12.5f * 0.001f);
    EXPECT_FALSE(o->isLooped());
    EXPECT_TRUE(other->usesMeshMaterials());
    EXPECT_EQ(other->currentMesh(), first);
    EXPECT_EQ(other->lastFrame(), 4);
    a->drop();
    first->drop();
    second->drop();
}

TEST(AnimatedMeshNode, OneShadowVolumeAtATime)
{
    AnimScene s;
    vxetest::LogCapture log;
    SAnimatedMesh* mesh = framesMesh(3);
    IAnimatedMeshSceneNode* node = s.manager->newAnimatedMeshNode(mesh);
    s.driver->shadows = false;
    EXPECT_EQ(node->createShadowVolume(), nullptr);
    s.driver->shadows = true;
    IShadowVolumeSceneNode* shadow = node->createShadowVolume();
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->parent(), node);
    EXPECT_EQ(shadow->getReferenceCount(), 2); // the node's and the parent's
    EXPECT_EQ(shadow->kindCode(), 0x77646873u);
    EXPECT_EQ(node->createShadowVolume(), nullptr);
    EXPECT_TRUE(log.contains("This node already has a shadow."));
    // The first draw after registration rebuilds the volumes, which the shadow node then hands over.
    vxr::SLight light;
    light.Position = vector3d<float>(0, 0, -10);
    s.driver->addLight(light);
    node->registerForRendering();
    node->draw();
    shadow->draw();
    EXPECT_EQ(s.driver->volumeSizes, (std::vector<uint32_t>{12}));
    EXPECT_TRUE(node->DetachChild(shadow)); // both references released
    EXPECT_EQ(static_cast<CAnimatedMeshSceneNode*>(node)->shadowNode(), nullptr);
    EXPECT_NE(node->createShadowVolume(), nullptr);
    mesh->drop();
}

TEST(AnimatedMeshNode, MakersAndFactory)
{
    AnimScene s;
    EXPECT_EQ(s.manager->newAnimatedMeshNode(nullptr), nullptr);
    IAnimatedMeshSceneNode* bare = s.manager->newAnimatedMeshNode(nullptr, nullptr, 3, false, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, true);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->identifier(), 3);
    bare->animate(100);
    bare->draw();
    EXPECT_EQ(s.manager->newNodeByTypeName("animatedMesh"), nullptr);

    SAnimatedMesh* mesh = framesMesh(4);
    IAnimatedMeshSceneNode* node = s.manager->newAnimatedMeshNode(mesh, nullptr, 9, false, {1, 2, 3});
    node->setFrameRange(1, 3);
    node->jumpToFrame(2.5f);
    auto* copy = static_cast<IAnimatedMeshSceneNode*>(node->duplicate());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->parent(), s.manager);
    EXPECT_EQ(copy->currentMesh(), mesh);
    EXPECT_EQ(copy->firstFrame(), 1);
    EXPECT_EQ(copy->currentFrame(), 2.5f);
    EXPECT_EQ(copy->relativePosition(), vector3d<float>(1, 2, 3));
    mesh->drop();
}

namespace {

// Makes animated mesh nodes without a mesh, which the default factory refuses.
class AnimatedFactory : public ISceneNodeFactory {
public:
    explicit AnimatedFactory(ISceneManager* manager) : manager_(manager) {}
    ISceneNode* makeNodeByName(const char* name, ISceneNode* parent) override
    {
        if (std::string(name) != "animatedMesh")
            return nullptr;
        return manager_->newAnimatedMeshNode(nullptr, parent, -1, true, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, true);
    }
    ISceneNode* makeNode(uint32_t, ISceneNode*) override { return nullptr; }
    uint32_t nodeTypeCount() const override { return 0; }
    uint32_t nodeTypeAt(uint32_t) const override { return kindCode('u', 'n', 'k', 'n'); }
    const char* nodeTypeName(uint32_t) const override { return nullptr; }
    const char* nodeTypeNameAt(uint32_t) const override { return nullptr; }

private:
    ISceneManager* manager_;
};

} // namespace

TEST(AnimatedMeshNode, SceneFileRoundTripKeepsMeshAndPlayback)
{
    ShadowDriver* driver = new ShadowDriver;
    vxl::IFileSystem* files = vxl::createFileSystem();
    CSceneManager* manager = new CSceneManager(driver, files);
    SAnimatedMesh* mesh = framesMesh(6);
    manager->meshStore()->storeMesh(u"walk.mesh", mesh);
    IAnimatedMeshSceneNode* node = manager->newAnimatedMeshNode(mesh, nullptr, 12, false, {4, 5, 6});
    node->assignName("walker");
    node->setPlaybackRate(40.0f);
    node->setLooped(false);
    const std::string path = "animated_mesh_round_trip.xml";
    ASSERT_TRUE(manager->writeSceneFile(stringw(path.c_str())));

    // A manager over the same mesh cache reads it back.
    auto* copy = static_cast<CSceneManager*>(manager->newSceneManager(false));
    AnimatedFactory* factory = new AnimatedFactory(copy);
    copy->registerNodeFactory(factory);
    factory->drop();
    ASSERT_TRUE(copy->readSceneFile(stringw(path.c_str())));
    auto* back = static_cast<CAnimatedMeshSceneNode*>(copy->findByName("walker"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->currentMesh(), mesh);
    EXPECT_EQ(back->lastFrame(), 5);
    EXPECT_EQ(back->identifier(), 12);
    EXPECT_EQ(back->relativePosition(), vector3d<float>(4, 5, 6));
    EXPECT_FLOAT_EQ(back->framesPerMs(), 0.04f);
    EXPECT_FALSE(back->isLooped());
    std::remove(path.c_str());
    copy->drop();
    mesh->drop();
    manager->drop();
    files->drop();
    driver->drop();
}
