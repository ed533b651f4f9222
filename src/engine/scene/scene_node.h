#pragma once
// The base of every object in a scene: the tree (one parent, ordered
// children), animators, placement relative to the parent and the world
// transform derived from it, visibility, debug settings, id and name, and
// the attribute form of these settings.
#include <cstdint>

#include "engine/driver/material.h"
#include "engine/foundation/engine_log.h"
#include "engine/foundation/list.h"
#include "engine/foundation/reference_counted.h"
#include "engine/foundation/vxstring.h"
#include "engine/numbers/float_math.h"

namespace vxe {
namespace vxl {
class IAttributes;

// An engine object that writes its settings into an attribute set and reads them back.
class IAttributeExchangingObject : public virtual IReferenceCounted {
public:
    virtual void writeAttributes(IAttributes* attributes, const void* options = nullptr) const = 0;
    virtual void readAttributes(IAttributes* attributes, const void* options = nullptr) = 0;
};
} // namespace vxl

namespace vxs {

class ISceneManager;
class ISceneNode;

// Four ASCII characters packed with the first one in the lowest byte.
constexpr uint32_t kindCode(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

enum AutomaticCulling : uint32_t { CullingOff = 0, CullingBox = 1, CullingFrustumBox = 2, CullingFrustumSphere = 3 };
// The literals of the culling modes, null-terminated.
extern const char* const automaticCullingNames[5];

// Moves, turns, re-textures or removes the node it is attached to.
class ISceneNodeAnimator : public vxl::IAttributeExchangingObject, public IEventReceiver {
public:
    bool OnEvent(const SEvent&) override { return false; }
    void writeAttributes(vxl::IAttributes*, const void* = nullptr) const override {}
    void readAttributes(vxl::IAttributes*, const void* = nullptr) override {}
    virtual void applyToNode(ISceneNode* node, uint32_t timeMs) = 0;
    // A new animator (one reference for the caller).
    virtual ISceneNodeAnimator* copyFor(ISceneNode* node, ISceneManager* manager) = 0;
    virtual bool wantsEvents() const { return false; }
    virtual uint32_t animatorKind() const { return 10; }
    virtual bool isDone() const { return false; }
};

// Hands out triangles of scene geometry in world space, each point further
// transformed by an optional matrix (null: identity). `out` has room for
// `capacity` triangles; `outCount` receives how many were written.
class ITriangleSelector : public virtual IReferenceCounted {
public:
    virtual int32_t triangleCount() const = 0;
    virtual void collectAlongLine(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const segment3d<float>& line,
                                  const CMatrix4<float>* transform = nullptr) = 0;
    virtual void collectInBox(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const box3d<float>& box,
                              const CMatrix4<float>* transform = nullptr) = 0;
    virtual void collectAll(triangle3d<float>* out, int32_t capacity, int32_t& outCount,
                            const CMatrix4<float>* transform = nullptr) = 0;
    // The node whose geometry triangle `index` comes from, or null.
    virtual ISceneNode* nodeOfTriangle(int32_t index) const = 0;
};

struct SHitResult {
    ISceneNode* node = nullptr;
    uint32_t value = 0;
};

class ISceneNode : public vxl::IAttributeExchangingObject {
public:
    ISceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id = -1, bool suspended = false,
               const vector3d<float>& position = vector3d<float>(0, 0, 0),
               const vector3d<float>& rotation = vector3d<float>(0, 0, 0),
               const vector3d<float>& scale = vector3d<float>(1, 1, 1));
    ~ISceneNode() override;

    void writeAttributes(vxl::IAttributes* attributes, const void* options = nullptr) const override;
    void readAttributes(vxl::IAttributes* attributes, const void* options = nullptr) override;
    virtual void registerForRendering();
    virtual void propagateScale(float scale, uint32_t word);
    virtual void animate(uint32_t timeMs);
    virtual SHitResult hitTest(uint32_t queryA, uint32_t queryB);
    virtual void notifyVisibleSubtree();
    virtual void notifySubtree();
    virtual void suspend() { suspended_ = 1; }
    virtual void releaseCaches() {}
    virtual void setAuxFlag(uint8_t) {}
    virtual void resume(uint8_t mode);
    virtual void resumeChildren();
    virtual void draw() = 0;
    virtual void drawChildren();
    virtual const char* name() const { return name_.c_str(); }
    virtual void assignName(const stringc& name) { name_ = name; }
    virtual void assignName(const char* name) { name_ = name ? name : ""; }
    virtual void setContext(uintptr_t word) { context_ = word; }
    virtual const box3d<float>& localBounds() const = 0;
    virtual box3d<float> worldBounds() const;
    virtual const CMatrix4<float>& worldTransform() const { return world_; }
    virtual CMatrix4<float> relativeTransform() const;
    virtual bool isShown() const { return shown_ != 0; }
    virtual bool isShownInTree() const;
    virtual void setShown(bool shown) { shown_ = shown ? 1 : 0; }
    virtual int32_t identifier() const { return id_; }
    virtual void setIdentifier(int32_t id) { id_ = id; }
    virtual void attachChild(ISceneNode* child);
    virtual bool DetachChild(ISceneNode* child);
    virtual void removeAllChildren();
    virtual void detachFromParent();
    virtual void attachAnimator(ISceneNodeAnimator* animator);
    virtual void detachAnimator(ISceneNodeAnimator* animator);
    virtual void removeAllAnimators();
    virtual vxr::SMaterial& materialAt(uint32_t index);
    virtual uint32_t materialCount() const { return 0; }
    virtual void propagateOverride(const uint32_t* word);
    virtual const vector3d<float>& RelativeScale() const { return scale_; }
    virtual const vector3d<float>& setRelativeScale(const vector3d<float>& scale) { return scale_ = scale; }
    virtual const vector3d<float>& relativeRotation() const { return rotation_; }
    virtual const vector3d<float>& setRelativeRotation(const vector3d<float>& rotation) { return rotation_ = rotation; }
    virtual const vector3d<float>& relativePosition() const { return position_; }
    virtual const vector3d<float>& setRelativePosition(const vector3d<float>& position) { return position_ = position; }
    virtual vector3d<float> worldPosition() const { return vector3d<float>(world_[12], world_[13], world_[14]); }
    virtual void setDebugDataFlags(int32_t flags) { debugFlags_ = flags; }
    virtual void reparent(ISceneNode* newParent);
    virtual ITriangleSelector* selector() const { return selector_; }
    virtual void setSelector(ITriangleSelector* selector);
    virtual void RecomputeWorldTransform();
    virtual uint32_t kindCode() const { return vxs::kindCode('u', 'n', 'k', 'n'); }
    virtual ISceneNode* duplicate(ISceneNode* newParent = nullptr, ISceneManager* newManager = nullptr);
    virtual ISceneManager* owningManager() const { return manager_; }

    // Copies the state of `source` into this node and duplicates its
    // children and animators under it.
    void copyNodeState(ISceneNode* source, ISceneManager* newManager);

    ISceneNode* parent() const { return parent_; }
    const list<ISceneNode*>& children() const { return children_; }
    const list<ISceneNodeAnimator*>& animators() const { return animators_; }
    int32_t debugDataFlags() const { return debugFlags_; }
    bool isSuspended() const { return suspended_ != 0; }
    uint8_t modeByte() const { return mode_; }
    uintptr_t context() const { return context_; }

    // Read and written directly by scene files, frame drawing and collision.
    uint32_t AutomaticCullingMode = CullingOff;
    uint8_t IsDebugObject = 0;
    // Reserved for the map nodes.
    int32_t BatchCount = 0;
    int32_t BatchTotal = 0;
    int32_t OrderWords[2] = {-1, -1};
    uint8_t DrawEnabled = 1;

protected:
    // Sets the manager of this node and of every descendant.
    void setManagerOfTree(ISceneManager* manager);

    // Read now and then: the name, the world transform (made when the
    // placement changed), rotation and scale, selector, id, debug flags.
    stringc name_;
    CMatrix4<float> world_;
    vector3d<float> rotation_;
    vector3d<float> scale_;
    ITriangleSelector* selector_ = nullptr;
    int32_t id_ = -1;
    int32_t debugFlags_ = 0;
    // Read by the walks of every frame: side by side, and last, so that the
    // per-frame fields of a derived node follow them.
    ISceneNode* parent_ = nullptr;
    list<ISceneNode*> children_;
    list<ISceneNodeAnimator*> animators_;
    ISceneManager* manager_ = nullptr;
    uintptr_t context_ = 0;
    vector3d<float> position_;
    uint8_t suspended_ = 0;
    uint8_t mode_ = 0;
    uint8_t shown_ = 1;
};

// A node that carries a matrix its caller edits directly; its children are
// placed by that matrix instead of position, rotation and scale.
class IDummyTransformationSceneNode : public ISceneNode {
public:
    using ISceneNode::ISceneNode;
    virtual CMatrix4<float>& transformToEdit() = 0;
};

class CDummyTransformationSceneNode : public IDummyTransformationSceneNode {
public:
    CDummyTransformationSceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id = -1, bool suspended = false);

    void draw() override {}
    const box3d<float>& localBounds() const override { return LocalBox; }
    CMatrix4<float> relativeTransform() const override { return OwnMatrix; }
    uint32_t kindCode() const override { return vxs::kindCode('d', 'm', 'm', 'y'); }
    CMatrix4<float>& transformToEdit() override { return OwnMatrix; }

    CMatrix4<float> OwnMatrix;
    box3d<float> LocalBox;
};

} // namespace vxs
} // namespace vxe
