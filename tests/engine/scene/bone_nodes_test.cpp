/*
 * Checks how an animated mesh node and its bone nodes hand poses to each other, using a fake
 * skinned mesh that writes down the calls it gets instead of deforming anything. Looking up a bone
 * makes the bone nodes; from then on the control mode decides which side poses the other when the
 * node is drawn or updated. The fake's pose depends on the frame and the bone index alone, so a
 * bone's position tells which frame it was posed at. Times are passed to animate by hand, which
 * makes elapsed milliseconds exact.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "../foundation/log_capture.h"
#include "engine/scene/animated_mesh_node.h"
#include "engine/scene/scene.h"
#include "recording_driver.h"

using namespace vxe;
using namespace vxe::vxs;
using scenetest::RecordingDriver;

namespace {

// Counts transform refreshes instead of carrying them out, so the tests look at relative positions
// and rotations, not at world transforms.
class FakeBone : public IBoneSceneNode {
public:
    FakeBone(ISceneNode* parent, ISceneManager* manager) : IBoneSceneNode(parent, manager) {}
    void draw() override {}
    const box3d<float>& localBounds() const override { return box_; }
    void refreshSubtreeTransforms() override { ++refreshes; }
    int refreshes = 0;

private:
    box3d<float> box_;
};

// A mesh of three joints "hip", "knee", "foot" of which only the first two
// get bone nodes. Posing at frame f puts bone i at (f, i, 0), turned f * 10
// degrees about y; every call is written down.
class FakeBonedMesh : public IBonedMesh {
public:
    FakeBonedMesh() : frame_(new SMesh)
    {
        auto* buffer = new SMeshBuffer;
        buffer->material().MaterialType = 0;
        frame_->addBuffer(buffer);
        // The mesh holds its own reference to the buffer, so the creator's is given up here;
        // frame_ itself is released in the destructor.
        buffer->drop();
    }
    ~FakeBonedMesh() override { frame_->drop(); }

    uint32_t bufferTotal() const override { return frame_->bufferTotal(); }
    IMeshBuffer* bufferWithMaterial(const vxr::SMaterial& m) const override { return frame_->bufferWithMaterial(m); }
    IMeshBuffer* bufferAt(uint32_t i) const override { return frame_->bufferAt(i); }
    const box3d<float>& bounds() const override { return frame_->bounds(); }
    void setBounds(const box3d<float>& b) override { frame_->setBounds(b); }
    void setMaterialSwitch(uint32_t, uint32_t) override {}
    void setStorageHint(uint32_t, uint32_t) override {}
    void markChanged(uint32_t) override {}
    uint32_t frameTotal() const override { return 10; }
    // Returns the same mesh whatever frame is asked for: the bones, not the geometry, show which
    // frame was posed.
    IMesh* meshForFrame(int32_t, int32_t, int32_t, int32_t) override { return frame_; }

    uint32_t jointTotal() const override { return 3; }
    // Knows "foot" although no bone is made for it, which keeps an unknown name (-1) apart from a
    // joint without a bone (2).
    int32_t jointIndexOfName(const char* name) const override
    {
        const std::string n(name);
        return n == "hip" ? 0 : n == "knee" ? 1 : n == "foot" ? 2 : -1;
    }
    // Remembers the frame for copyJointsToBones, which has to run afterwards or the bones get the
    // previous pose. The record cuts the frame to a whole number and prints six decimals of the
    // weight: frame 4 at weight 1 gives "pose 4 1.000000".
    void poseAtFrame(float frame, float weight) override
    {
        posedFrame = frame;
        calls.push_back("pose " + std::to_string(static_cast<int>(frame)) + " " + std::to_string(weight));
    }
    void deformBuffers() override { calls.push_back("deform"); }
    array<SBoneJoint*>& allJoints() override { return joints; }
    void copyJointsToBones(array<IBoneSceneNode*>& bones) override
    {
        calls.push_back("joints to bones");
        // A detached bone leaves a null entry that must be skipped but still counted, so that i
        // stays the joint index.
        for (uint32_t i = 0; i < bones.size(); ++i)
            if (bones[i]) {
                bones[i]->setRelativePosition({posedFrame, static_cast<float>(i), 0});
                bones[i]->setRelativeRotation({0, posedFrame * 10, 0});
            }
    }
    void copyBonesToJoints(array<IBoneSceneNode*>&) override { calls.push_back("bones to joints"); }
    void copyBoneHintsToJoints(array<IBoneSceneNode*>&) override { calls.push_back("hints"); }
    void createBoneNodes(array<IBoneSceneNode*>& bones, ISceneNode* node, ISceneManager* manager) override
    {
        calls.push_back("create");
        for (int i = 0; i < 2; ++i) {
            FakeBone* bone = new FakeBone(node, manager);
            bones.push_back(bone);
            // The parent node keeps the bone alive after this drop. The list holds a plain
            // pointer, so an entry must be cleared when its bone leaves the parent.
            bone->drop();
        }
    }
    void refitBounds() override { calls.push_back("refit"); }

    std::vector<std::string> calls;
    array<SBoneJoint*> joints;
    float posedFrame = 0;

private:
    SMesh* frame_;
};

struct BoneScene {
    BoneScene() : driver(new RecordingDriver), manager(new CSceneManager(driver, nullptr)), mesh(new FakeBonedMesh)
    {
        // Needs both the manager and the mesh, so it is made last. The scene owns it, and the
        // destructor does not drop it.
        node = static_cast<CAnimatedMeshSceneNode*>(manager->newAnimatedMeshNode(mesh));
    }
    ~BoneScene()
    {
        manager->drop();
        driver->drop();
        mesh->drop();
    }
    RecordingDriver* driver;
    CSceneManager* manager;
    FakeBonedMesh* mesh;
    CAnimatedMeshSceneNode* node;
};

} // namespace

TEST(BoneNodes, MeshesOfOtherKindsLeaveTheBonesIdle)
{
    RecordingDriver* driver = new RecordingDriver;
    CSceneManager* manager = new CSceneManager(driver, nullptr);
    SAnimatedMesh* plain = new SAnimatedMesh(nullptr);
    IAnimatedMeshSceneNode* node = manager->newAnimatedMeshNode(plain);
    vxetest::LogCapture log;
    EXPECT_EQ(node->boneNodeTotal(), 0u);
    EXPECT_EQ(node->boneNodeAt(0), nullptr);
    EXPECT_EQ(node->boneNodeNamed("hip"), nullptr);
    // Three queries but two warnings: one of them reports its empty result without logging.
    ASSERT_EQ(log.lines.size(), 2u);
    for (const auto& l : log.lines) {
        EXPECT_EQ(l.text, "No mesh, or mesh not of skinned mesh type");
        EXPECT_EQ(l.level, LogLevel::warning);
    }
    node->setBoneControl(BonesDriveMesh);
    node->setBlendTime(0.5f);
    node->setBlendTime(0.0f); // keeps the previous blend time
    node->updateBones(true);
    auto* n = static_cast<CAnimatedMeshSceneNode*>(node);
    EXPECT_EQ(n->boneControl(), BonesDriveMesh);
    EXPECT_EQ(n->blendTimeMs(), 500u);
    EXPECT_TRUE(node->children().empty());
    // Times that no millisecond count can hold saturate.
    const struct {
        float seconds;
        uint32_t ms;
    } times[] = {{-2.0f, 0u}, {1e30f, 0xFFFFFFFFu}, {std::numeric_limits<float>::quiet_NaN(), 0u}, {0.0015f, 1u}};
    // The order of the cases matters: -2 is tried while 500 is stored and the NaN while the
    // maximum is, so a 0 read back was really written. 0.0015 s is 1.5 ms, cut to 1.
    for (const auto& t : times) {
        node->setBlendTime(t.seconds);
        EXPECT_EQ(n->blendTimeMs(), t.ms) << t.seconds;
    }
    plain->drop();
    manager->drop();
    driver->drop();
}

TEST(BoneNodes, LookupsMakeTheBonesOnceAndLogMisses)
{
    BoneScene s;
    vxetest::LogCapture log;
    // Counts the joints of the mesh, not the bone nodes: 3, although two bones are made.
    EXPECT_EQ(s.node->boneNodeTotal(), 3u);
    IBoneSceneNode* hip = s.node->boneNodeNamed("hip");
    ASSERT_NE(hip, nullptr);
    EXPECT_EQ(hip->parent(), s.node);
    EXPECT_EQ(s.node->boneControl(), BonesFollowMesh);
    EXPECT_EQ(s.node->boneNodeAt(1), s.node->findBoneNode("knee"));
    EXPECT_EQ(s.node->lookupBoneNode("knee"), s.node->boneNodeAt(1));
    // Lookups by name and by index share one list, so repeated calls must not make a second set of
    // bones under the node.
    EXPECT_EQ(std::count(s.mesh->calls.begin(), s.mesh->calls.end(), "create"), 1);

    const struct {
        const char* name;
        const char* line;
    } misses[] = {
        {"tail", "Joint with specified name not found in skinned mesh.: tail"},
        {"foot", "Joint was found in mesh, but is not loaded into node: foot"},
    };
    for (const auto& m : misses) {
        // Emptied for each case, so the single line expected below comes from this lookup.
        log.lines.clear();
        EXPECT_EQ(s.node->boneNodeNamed(m.name), nullptr);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].text, m.line);
    }
    log.lines.clear();
    // 2 is a valid joint index but lies past the two bones in the list.
    EXPECT_EQ(s.node->boneNodeAt(2), nullptr);
    EXPECT_TRUE(log.contains("Joint not loaded into node"));

    // A detached bone leaves an empty entry.
    EXPECT_TRUE(s.node->DetachChild(hip));
    EXPECT_EQ(s.node->boneNodeAt(0), nullptr);
    // At the default 25 frames per second, 40 ms are 40 * 0.025 = 1 frame, so the knee, bone 1,
    // moves to (1, 1, 0).
    s.node->animate(40); // poses the remaining bone only
    EXPECT_EQ(s.node->boneNodeAt(1)->relativePosition(), vector3d<float>(1, 1, 0));
}

TEST(BoneNodes, ControlModesChooseWhoPosesWhom)
{
    BoneScene s;
    // Makes the bones up front, so that their creation is not among the calls compared below.
    s.node->boneNodeAt(0);
    auto* knee = static_cast<FakeBone*>(s.node->boneNodeAt(1));
    s.mesh->calls.clear();
    s.node->jumpToFrame(4);
    s.node->draw(); // following the mesh: posed, deformed, copied to the bones
    EXPECT_EQ(s.mesh->calls, (std::vector<std::string>{"pose 4 1.000000", "deform", "joints to bones"}));
    EXPECT_EQ(knee->relativePosition(), vector3d<float>(4, 1, 0));
    EXPECT_EQ(knee->refreshes, 1);

    s.node->setBoneControl(BonesDriveMesh);
    s.mesh->calls.clear();
    s.node->draw();
    // There is no pose call, since posing at the current frame would overwrite what the bones
    // dictate. The bounds are refitted after the deformation because the bones may have moved the
    // mesh.
    EXPECT_EQ(s.mesh->calls, (std::vector<std::string>{"bones to joints", "deform", "refit"}));

    s.node->setBoneControl(BonesIdle);
    s.mesh->calls.clear();
    s.node->updateBones(true);
    // An explicit update still poses idle bones from the mesh, but without a deform call: the
    // buffers are left alone.
    EXPECT_EQ(s.mesh->calls, (std::vector<std::string>{"hints", "pose 4 1.000000", "joints to bones"}));
    // One more than after the first draw, so the draw with the bones in control refreshed nothing.
    EXPECT_EQ(knee->refreshes, 2);
}

// A blend of 200 ms from the pose of frame 0 to that of frame 9: halfway
// after 100 ms, still blending at exactly 1.0, over on the step past it.
TEST(BoneNodes, BlendGlidesFromTheSavedPoseAndEndsByItself)
{
    BoneScene s;
    // Moves the node's clock to 1000, so the step to 1100 below counts as 100 ms. The frames
    // advanced here do not matter: setFrameRange puts the cursor back to 0.
    s.node->animate(1000);
    s.node->setFrameRange(0, 9);
    s.node->updateBones(false); // bones at frame 0: knee at (0, 1, 0), not turned
    s.node->setBlendTime(0.2f);
    EXPECT_EQ(s.node->blendTimeMs(), 200u);
    EXPECT_EQ(s.node->boneControl(), BonesDriveMesh);
    // Stops the cursor, so the target stays frame 9 while time passes for the blend.
    s.node->setPlaybackRate(0);
    s.node->jumpToFrame(9);
    EXPECT_EQ(s.node->blendRate(), 1.0f / 200.0f);
    EXPECT_EQ(s.node->blendProgress(), 0.0f);

    // 100 ms at 1/200 per ms is 0.5. The knee is then halfway between x = 0 and 9, at 4.5, and
    // between 0 and 90 degrees, at 45.
    s.node->animate(1100);
    EXPECT_FLOAT_EQ(s.node->blendProgress(), 0.5f);
    s.node->updateBones(false);
    IBoneSceneNode* knee = s.node->boneNodeAt(1);
    EXPECT_FLOAT_EQ(knee->relativePosition().x, 4.5f);
    EXPECT_FLOAT_EQ(knee->relativePosition().y, 1.0f);
    EXPECT_NEAR(knee->relativeRotation().y, 45.0f, 1e-3f);

    s.node->animate(1200);
    // The blend ends when progress goes beyond 1, not when it reaches it. The step to 1201 does so
    // and resets both rate and progress, after which the bones take the plain pose of frame 9.
    EXPECT_EQ(s.node->blendProgress(), 1.0f);
    EXPECT_NE(s.node->blendRate(), 0.0f);
    s.node->animate(1201);
    EXPECT_EQ(s.node->blendRate(), 0.0f);
    EXPECT_EQ(s.node->blendProgress(), 0.0f);
    s.node->updateBones(false);
    EXPECT_EQ(knee->relativePosition(), vector3d<float>(9, 1, 0));
    EXPECT_EQ(knee->relativeRotation(), vector3d<float>(0, 90, 0));
}

// Removing every child lets the bone nodes go: the node keeps no pointer to them.
TEST(BoneNodes, RemovingAllChildrenClearsTheBoneList)
{
    BoneScene s;
    ASSERT_NE(s.node->boneNodeAt(1), nullptr);
    s.node->removeAllChildren();
    // The bones are not made anew once the list has been cleared.
    EXPECT_EQ(s.node->boneNodeAt(1), nullptr);
    // These calls work with the bone list and would touch freed nodes if a pointer had stayed
    // behind; getting through them is the check.
    s.node->animate(100);
    s.node->updateBones(true);
    s.node->setBlendTime(0.1f);
    s.node->jumpToFrame(2);
    s.node->updateBones(true);

    // A copy does not share the original's bone nodes; it makes its own.
    BoneScene t;
    // Gives the original its bones before the copy is taken, so there is something the copy could
    // share.
    t.node->boneNodeAt(0);
    auto* copy = static_cast<CAnimatedMeshSceneNode*>(t.node->duplicate());
    IBoneSceneNode* own = copy->boneNodeAt(0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->parent(), copy);
}
