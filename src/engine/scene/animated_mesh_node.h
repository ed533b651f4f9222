#pragma once
// The animated mesh node plays an animated mesh: a frame cursor in a frame
// range advances with the elapsed time, looping or stopping at the end and
// telling a listener; the frame mesh under the cursor is drawn with the
// node's own copies of the materials. It can carry a shadow volume child,
// and for a bone-driven mesh, one bone node per joint whose poses follow the
// mesh, or drive it, with a blend from the previous pose.
#include <cstdint>

#include "engine/scene/mesh.h"
#include "engine/scene/scene_node.h"

namespace vxe {
namespace vxs {

class IAnimatedMeshSceneNode;
class CShadowVolumeSceneNode;
class IShadowVolumeSceneNode;

enum BoneControl : int32_t { BonesIdle = 0, BonesFollowMesh = 1, BonesDriveMesh = 2 };

// Animation kinds the node treats apart.
constexpr uint32_t AnimationKindClipTable = 1;
constexpr uint32_t AnimationKindBoned = 9;

// Told when a playback that does not loop has reached the end of its range.
class IAnimationEndListener : public virtual IReferenceCounted {
public:
    virtual void animationEnded(IAnimatedMeshSceneNode* node) = 0;
};

// A scene node standing for one joint of a bone-driven mesh.
class IBoneSceneNode : public ISceneNode {
public:
    using ISceneNode::ISceneNode;
    // Recomputes the world transforms of this node and every node below it.
    virtual void refreshSubtreeTransforms() = 0;
};

// A joint as the skeleton drawing sees it: its child joints and its global pose.
struct SBoneJoint {
    array<SBoneJoint*> childJoints;
    CMatrix4<float> globalPose;
};

// An animated mesh of animation kind 9 whose buffers follow a skeleton.
// Bone lists are indexed like the joints; an entry may be null (a bone
// node its owner has let go).
class IBonedMesh : public IAnimatedMesh {
public:
    uint32_t animationKind() const override { return AnimationKindBoned; }
    virtual uint32_t jointTotal() const = 0;
    // -1 when there is no joint of that name.
    virtual int32_t jointIndexOfName(const char* name) const = 0;
    virtual void poseAtFrame(float frame, float weight) = 0;
    virtual void deformBuffers() = 0;
    virtual array<SBoneJoint*>& allJoints() = 0;
    virtual void copyJointsToBones(array<IBoneSceneNode*>& bones) = 0;
    virtual void copyBonesToJoints(array<IBoneSceneNode*>& bones) = 0;
    virtual void copyBoneHintsToJoints(array<IBoneSceneNode*>& bones) = 0;
    // Fills the list with one new bone node per joint, children of `node`.
    virtual void createBoneNodes(array<IBoneSceneNode*>& bones, ISceneNode* node, ISceneManager* manager) = 0;
    virtual void refitBounds() = 0;
};

// A buffer of a bone-driven mesh, drawn with its own transform after the node's.
class IBonedMeshBuffer : public IMeshBuffer {
public:
    virtual const CMatrix4<float>& bufferTransform() const = 0;
};

// An animated mesh of animation kind 1 whose frames form named, numbered clips.
class IClipTableMesh : public IAnimatedMesh {
public:
    uint32_t animationKind() const override { return AnimationKindClipTable; }
    // False when there is no such clip.
    virtual bool clipByNumber(int32_t number, int32_t& first, int32_t& last, int32_t& framesPerSecond) const = 0;
    virtual bool clipByName(const char* name, int32_t& first, int32_t& last, int32_t& framesPerSecond) const = 0;
};

class IAnimatedMeshSceneNode : public ISceneNode {
public:
    using ISceneNode::ISceneNode;
    virtual void jumpToFrame(float frame) = 0;
    virtual bool setFrameRange(int32_t first, int32_t last) = 0;
    virtual void setPlaybackRate(float framesPerSecond) = 0;
    // Null when the driver cannot draw shadow volumes or the node has one already.
    virtual IShadowVolumeSceneNode* createShadowVolume(IMesh* shadowMesh = nullptr, int32_t id = -1, bool zFail = true,
                                                       float infinity = 10000.0f) = 0;
    virtual IBoneSceneNode* boneNodeAt(uint32_t index) = 0;
    virtual IBoneSceneNode* boneNodeNamed(const char* name) = 0;
    virtual uint32_t boneNodeTotal() const = 0;
    virtual IBoneSceneNode* findBoneNode(const char* name) = 0;
    virtual IBoneSceneNode* lookupBoneNode(const char* name) = 0;
    virtual bool playNamedClip(const char* name) = 0;
    virtual bool playClipNumber(int32_t number) = 0;
    virtual float currentFrame() const = 0;
    virtual int32_t firstFrame() const = 0;
    virtual int32_t lastFrame() const = 0;
    virtual void setLooped(bool looped) = 0;
    virtual void setEndListener(IAnimationEndListener* listener) = 0;
    virtual void setUseMeshMaterials(bool on) = 0;
    virtual bool usesMeshMaterials() const = 0;
    virtual void useMesh(IAnimatedMesh* mesh) = 0;
    virtual IAnimatedMesh* currentMesh() = 0;
    virtual void setBoneControl(int32_t mode) = 0;
    virtual void setBlendTime(float seconds) = 0;
    virtual void updateBones(bool refreshSubtrees) = 0;
    virtual void setDrawWithIdentity(bool on) = 0;
};

class CAnimatedMeshSceneNode : public IAnimatedMeshSceneNode {
public:
    CAnimatedMeshSceneNode(IAnimatedMesh* mesh, ISceneNode* parent, ISceneManager* manager, int32_t id = -1, bool suspended = false,
                           const vector3d<float>& position = vector3d<float>(0, 0, 0),
                           const vector3d<float>& rotation = vector3d<float>(0, 0, 0),
                           const vector3d<float>& scale = vector3d<float>(1, 1, 1));
    ~CAnimatedMeshSceneNode() override;

    void writeAttributes(vxl::IAttributes* attributes, const void* options = nullptr) const override;
    void readAttributes(vxl::IAttributes* attributes, const void* options = nullptr) override;
    void registerForRendering() override;
    void animate(uint32_t timeMs) override;
    void draw() override;
    const box3d<float>& localBounds() const override { return bounds_; }
    bool DetachChild(ISceneNode* child) override;
    // Bone nodes and the shadow node leave with the other children.
    void removeAllChildren() override;
    vxr::SMaterial& materialAt(uint32_t index) override;
    uint32_t materialCount() const override { return materials_.size(); }
    uint32_t kindCode() const override { return vxs::kindCode('a', 'm', 's', 'h'); }
    ISceneNode* duplicate(ISceneNode* newParent = nullptr, ISceneManager* newManager = nullptr) override;

    void jumpToFrame(float frame) override;
    bool setFrameRange(int32_t first, int32_t last) override;
    void setPlaybackRate(float framesPerSecond) override { framesPerMs_ = framesPerSecond * 0.001f; }
    IShadowVolumeSceneNode* createShadowVolume(IMesh* shadowMesh = nullptr, int32_t id = -1, bool zFail = true,
                                               float infinity = 10000.0f) override;
    IBoneSceneNode* boneNodeAt(uint32_t index) override;
    IBoneSceneNode* boneNodeNamed(const char* name) override;
    uint32_t boneNodeTotal() const override;
    IBoneSceneNode* findBoneNode(const char* name) override { return boneNodeNamed(name); }
    IBoneSceneNode* lookupBoneNode(const char* name) override { return boneNodeNamed(name); }
    bool playNamedClip(const char* name) override;
    bool playClipNumber(int32_t number) override;
    float currentFrame() const override { return frameCursor_; }
    int32_t firstFrame() const override { return frameFirst_; }
    int32_t lastFrame() const override { return frameLast_; }
    void setLooped(bool looped) override { looped_ = looped ? 1 : 0; }
    void setEndListener(IAnimationEndListener* listener) override;
    void setUseMeshMaterials(bool on) override { meshMaterials_ = on ? 1 : 0; }
    bool usesMeshMaterials() const override { return meshMaterials_ != 0; }
    void useMesh(IAnimatedMesh* mesh) override;
    IAnimatedMesh* currentMesh() override { return mesh_; }
    void setBoneControl(int32_t mode) override;
    void setBlendTime(float seconds) override;
    void updateBones(bool refreshSubtrees) override;
    void setDrawWithIdentity(bool on) override { drawWithIdentity_ = on ? 1 : 0; }

    // State for tests and tools.
    float framesPerMs() const { return framesPerMs_; }
    bool isLooped() const { return looped_ != 0; }
    uint32_t blendTimeMs() const { return blendTimeMs_; }
    float blendRate() const { return blendRate_; }
    float blendProgress() const { return blendProgress_; }
    int32_t boneControl() const { return boneControl_; }
    IShadowVolumeSceneNode* shadowNode() const;

private:
    bool isTransparent(const vxr::SMaterial& material) const;
    IBonedMesh* bonedMesh() const;
    // The frame mesh under the cursor (the posed mesh itself for a bone-driven mesh), or null.
    IMesh* currentFrameMesh();
    void ensureBones();
    void beginBlend();
    void refreshBoneSubtrees();
    // The frame cursor as a frame number for the mesh (0 when it is not a finite number).
    int32_t frameNumber() const;
    void drawBuffer(vxr::IVideoDriver* driver, IMeshBuffer* buffer, uint32_t index, const vxr::SMaterial& material);

    array<vxr::SMaterial> materials_;
    box3d<float> bounds_{vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1)};
    IAnimatedMesh* mesh_ = nullptr;
    int32_t frameFirst_ = 0;
    int32_t frameLast_ = 0;
    float framesPerMs_ = 0.025f;
    float frameCursor_ = 0.0f;
    uint32_t lastAnimateTimeMs_ = 0;
    uint32_t blendTimeMs_ = 0;
    float blendRate_ = 0.0f;
    float blendProgress_ = 0.0f;
    int32_t boneControl_ = BonesIdle;
    uint8_t bonesCreated_ = 0;
    uint8_t looped_ = 1;
    uint8_t meshMaterials_ = 0;
    uint8_t drawWithIdentity_ = 0;
    IAnimationEndListener* endListener_ = nullptr;
    uint32_t drawPassCount_ = 0;
    CShadowVolumeSceneNode* shadowNode_ = nullptr;
    array<IBoneSceneNode*> boneNodes_;
    array<CMatrix4<float>> blendStartPoses_;
};

} // namespace vxs
} // namespace vxe
