/*
 * Holds the scene tree and passes the work of each frame down it. A parent keeps a reference on
 * each child, while the child has just a plain pointer back, so both sides must change together.
 * In animate, a node runs its animators, which may change its placement, then derives its world
 * transform from its parent's and goes on to its children. Setting position, rotation or scale
 * leaves the stored world transform as it was until RecomputeWorldTransform runs.
 */
#include "engine/scene/scene_node.h"

#include "engine/driver/video_driver.h"
#include "engine/attributes/attributes.h"

namespace vxe {
namespace vxs {

// Indexed by the AutomaticCulling values, so the order must match that enum: CullingFrustumBox is
// 2 and gives "frustum_box".
const char* const automaticCullingNames[5] = {"false", "box", "frustum_box", "frustum_sphere", nullptr};

ISceneNode::ISceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id, bool suspended, const vector3d<float>& position,
                       const vector3d<float>& rotation, const vector3d<float>& scale)
    : rotation_(rotation), scale_(scale), id_(id), manager_(manager), position_(position), suspended_(suspended ? 1 : 0)
{
    if (parent)
        parent->attachChild(this);
    // Virtual calls made from a base constructor stay in the base, so this first transform comes
    // from position, rotation and scale even if a derived class overrides relativeTransform.
    ISceneNode::RecomputeWorldTransform();
}

ISceneNode::~ISceneNode()
{
    // Children that are also held elsewhere outlive this node, so their parent pointers must be
    // cleared as well.
    ISceneNode::removeAllChildren();
    for (ISceneNodeAnimator* a : animators_)
        a->drop();
    animators_.clear();
    if (selector_)
        selector_->drop();
}

void ISceneNode::writeAttributes(vxl::IAttributes* a, const void*) const
{
    if (!a)
        return;
    a->addString("Name", name_.c_str());
    a->addInt("Id", id_);
    a->addVector3D("Position", relativePosition());
    a->addVector3D("Rotation", relativeRotation());
    a->addVector3D("Scale", RelativeScale());
    a->addBool("Visible", shown_ != 0);
    a->addEnum("AutomaticCulling", static_cast<int32_t>(AutomaticCullingMode), automaticCullingNames);
    a->addInt("DebugDataVisible", debugFlags_);
    a->addBool("IsDebugObject", IsDebugObject != 0);
}

void ISceneNode::readAttributes(vxl::IAttributes* a, const void*)
{
    if (!a)
        return;
    name_ = a->getString("Name");
    id_ = a->getInt("Id");
    setRelativePosition(a->getVector3D("Position"));
    setRelativeRotation(a->getVector3D("Rotation"));
    setRelativeScale(a->getVector3D("Scale"));
    shown_ = a->getBool("Visible") ? 1 : 0;
    const int32_t culling = a->getEnumIndex("AutomaticCulling", automaticCullingNames);
    // A missing or unknown literal reads as "false".
    AutomaticCullingMode = culling < 0 ? CullingOff : static_cast<uint32_t>(culling);
    debugFlags_ = a->getInt("DebugDataVisible");
    IsDebugObject = a->getBool("IsDebugObject") ? 1 : 0;
    RecomputeWorldTransform();
}

void ISceneNode::registerForRendering()
{
    if (!isShown())
        return;
    for (ISceneNode* child : children_)
        child->registerForRendering();
}

void ISceneNode::propagateScale(float scale, uint32_t word)
{
    for (ISceneNode* child : children_)
        child->propagateScale(scale, word);
}

// A hidden node returns at once: its animators stand still and its subtree keeps the world
// transforms it had.
void ISceneNode::animate(uint32_t timeMs)
{
    if (!isShown())
        return;
    // The next entry is taken first: an animator may detach itself while it runs.
    for (auto it = animators_.begin(); it != animators_.end();) {
        ISceneNodeAnimator* a = *it;
        ++it;
        a->applyToNode(this, timeMs);
    }
    // Must follow the animators, to take in the placement they just set, and precede the children,
    // which multiply by this result.
    RecomputeWorldTransform();
    for (auto it = children_.begin(); it != children_.end();) {
        ISceneNode* child = *it;
        child->animate(timeMs);
        ++it;
    }
}

SHitResult ISceneNode::hitTest(uint32_t, uint32_t) { return SHitResult(); }

void ISceneNode::notifyVisibleSubtree()
{
    if (!isShown())
        return;
    for (ISceneNode* child : children_)
        child->notifyVisibleSubtree();
}

void ISceneNode::notifySubtree()
{
    for (ISceneNode* child : children_)
        child->notifySubtree();
}

void ISceneNode::resume(uint8_t mode)
{
    suspended_ = 0;
    mode_ = mode;
    RecomputeWorldTransform();
}

// Leaves this node itself alone. A child stores the mode in resume before its own resumeChildren
// passes it on, so the order matters.
void ISceneNode::resumeChildren()
{
    for (ISceneNode* child : children_) {
        child->resume(mode_);
        child->resumeChildren();
    }
}

// The caller draws this node itself. A hidden or suspended child is skipped with everything below
// it.
void ISceneNode::drawChildren()
{
    for (ISceneNode* child : children_) {
        if (!child->isShown() || child->isSuspended())
            continue;
        child->draw();
        child->drawChildren();
    }
}

box3d<float> ISceneNode::worldBounds() const
{
    box3d<float> box = localBounds();
    world_.transformBox(box);
    return box;
}

CMatrix4<float> ISceneNode::relativeTransform() const
{
    CMatrix4<float> m;
    // The factor is pi / 180: the stored angles are degrees, so 90 becomes about 1.5708 radians.
    m.setRotationFromEuler(rotation_ * 0.017453292f);
    m[12] = position_.x;
    m[13] = position_.y;
    m[14] = position_.z;
    // A scale within 1e-6 of 1 needs no second matrix. Otherwise scale goes on the right, so it
    // applies before rotation and translation.
    if (!scale_.equals(vector3d<float>(1, 1, 1), 1e-6f)) {
        CMatrix4<float> s;
        for (float& e : s.m)
            e = 0.0f;
        s[0] = scale_.x;
        s[5] = scale_.y;
        s[10] = scale_.z;
        s[15] = 1.0f;
        m *= s;
    }
    return m;
}

bool ISceneNode::isShownInTree() const
{
    if (!isShown())
        return false;
    return parent_ ? parent_->isShownInTree() : true;
}

void ISceneNode::setManagerOfTree(ISceneManager* manager)
{
    manager_ = manager;
    for (ISceneNode* child : children_)
        child->setManagerOfTree(manager);
}

void ISceneNode::attachChild(ISceneNode* child)
{
    if (!child || child == this)
        return;
    if (child->manager_ != manager_)
        child->setManagerOfTree(manager_);
    // Taken before the detach, because the old parent's reference may be the last one and dropping
    // it would destroy the child. This reference then belongs to the new parent. Attaching to the
    // same parent again moves the child to the end.
    child->grab();
    child->detachFromParent();
    children_.push_back(child);
    child->parent_ = this;
}

bool ISceneNode::DetachChild(ISceneNode* child)
{
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (*it == child) {
            // Link and list entry go first, since drop may destroy the child.
            child->parent_ = nullptr;
            children_.erase(it);
            child->drop();
            return true;
        }
    }
    return false;
}

void ISceneNode::removeAllChildren()
{
    for (ISceneNode* child : children_) {
        child->parent_ = nullptr;
        child->drop();
    }
    children_.clear();
}

void ISceneNode::detachFromParent()
{
    if (parent_)
        parent_->DetachChild(this);
}

void ISceneNode::attachAnimator(ISceneNodeAnimator* animator)
{
    if (!animator)
        return;
    animators_.push_back(animator);
    animator->grab();
}

void ISceneNode::detachAnimator(ISceneNodeAnimator* animator)
{
    for (auto it = animators_.begin(); it != animators_.end(); ++it) {
        if (*it == animator) {
            animators_.erase(it);
            animator->drop();
            return;
        }
    }
}

void ISceneNode::removeAllAnimators()
{
    for (ISceneNodeAnimator* a : animators_)
        a->drop();
    animators_.clear();
}

vxr::SMaterial& ISceneNode::materialAt(uint32_t)
{
    // One shared record for every index; nodes without materials hand it out.
    static vxr::SMaterial shared;
    return shared;
}

void ISceneNode::propagateOverride(const uint32_t* word)
{
    for (ISceneNode* child : children_)
        child->propagateOverride(word);
}

void ISceneNode::reparent(ISceneNode* newParent)
{
    // Keeps the node alive between losing the old parent's reference and gaining the new one.
    grab();
    detachFromParent();
    parent_ = newParent;
    if (newParent)
        newParent->attachChild(this);
    drop();
}

void ISceneNode::setSelector(ITriangleSelector* selector)
{
    // Without this return, the drop below could destroy the selector before it is grabbed again.
    if (selector == selector_)
        return;
    if (selector_)
        selector_->drop();
    selector_ = selector;
    if (selector_)
        selector_->grab();
}

// Uses the parent's stored transform as it stands, so after a change higher up, nodes must be
// recomputed from the top down.
void ISceneNode::RecomputeWorldTransform()
{
    if (parent_)
        world_ = parent_->worldTransform() * relativeTransform();
    else
        world_ = relativeTransform();
}

// A class that doesn't override this yields no copy, and copyNodeState then leaves such children
// out.
ISceneNode* ISceneNode::duplicate(ISceneNode*, ISceneManager*) { return nullptr; }

void ISceneNode::copyNodeState(ISceneNode* source, ISceneManager* newManager)
{
    if (!source || source == this)
        return;
    name_ = source->name_;
    world_ = source->world_;
    position_ = source->position_;
    rotation_ = source->rotation_;
    scale_ = source->scale_;
    id_ = source->id_;
    setSelector(source->selector_);
    AutomaticCullingMode = source->AutomaticCullingMode;
    debugFlags_ = source->debugFlags_;
    shown_ = source->shown_;
    DrawEnabled = source->DrawEnabled;
    IsDebugObject = source->IsDebugObject;
    context_ = source->context_;
    mode_ = source->mode_;
    BatchCount = source->BatchCount;
    BatchTotal = source->BatchTotal;
    OrderWords[0] = source->OrderWords[0];
    OrderWords[1] = source->OrderWords[1];
    // Set before the loops, which hand this manager to the copied children and animators.
    manager_ = newManager ? newManager : source->manager_;
    for (ISceneNode* child : source->children_)
        child->duplicate(this, manager_);
    for (ISceneNodeAnimator* a : source->animators_) {
        if (ISceneNodeAnimator* copy = a->copyFor(this, manager_)) {
            attachAnimator(copy);
            // copyFor gave the caller one reference and attachAnimator took its own, so the first
            // is given up here.
            copy->drop();
        }
    }
}

CDummyTransformationSceneNode::CDummyTransformationSceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id,
                                                             bool suspended)
    : IDummyTransformationSceneNode(parent, manager, id, suspended), LocalBox(vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1))
{
    // The box set above is a fixed cube from -1 to 1, whatever space the children take up.
    AutomaticCullingMode = CullingOff;
}

} // namespace vxs
} // namespace vxe
