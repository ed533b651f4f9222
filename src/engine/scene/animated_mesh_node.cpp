/*
 * Plays, poses and draws an animated mesh as a scene node. animate() moves a fractional frame
 * cursor by elapsed milliseconds times framesPerMs_ and keeps it in the frame range;
 * currentFrameMesh() turns the cursor into a drawable mesh, posing a boned mesh in place.
 * registerForRendering() has to run before the draw() calls of a frame, since it resets the pass
 * count that limits shadow and debug work to the first pass. Bone nodes appear on first need
 * through ensureBones(), and updateBones() poses them and mixes in the stored start poses while a
 * blend runs.
 */
#include "engine/scene/animated_mesh_node.h"

#include <cmath>

#include "engine/attributes/attributes.h"
#include "engine/driver/video_driver.h"
#include "engine/scene/mesh_cache.h"
#include "engine/scene/scene_manager.h"
#include "engine/scene/shadow_volume_node.h"

namespace vxe {
namespace vxs {

namespace {

// Returns a reference on every path, so the case without manager, cache or mesh needs an object
// that outlives the call: the static empty string.
const stringw& cachedNameOf(ISceneManager* manager, IAnimatedMesh* mesh)
{
    static const stringw none;
    IMeshCache* cache = manager ? manager->meshStore() : nullptr;
    return cache && mesh ? cache->nameOfMesh(mesh) : none;
}

// The upper bound is applied last and wins when hi is below lo. A mesh without frames has hi = -1,
// so v = 0 with lo = 0 gives -1.
int32_t clampFrame(int64_t v, int64_t lo, int64_t hi)
{
    const int64_t m = v < lo ? lo : v;
    return static_cast<int32_t>(m > hi ? hi : m);
}

} // namespace

CAnimatedMeshSceneNode::CAnimatedMeshSceneNode(IAnimatedMesh* mesh, ISceneNode* parent, ISceneManager* manager, int32_t id,
                                               bool suspended, const vector3d<float>& position, const vector3d<float>& rotation,
                                               const vector3d<float>& scale)
    : IAnimatedMeshSceneNode(parent, manager, id, suspended, position, rotation, scale)
{
    // A null mesh is accepted: useMesh returns at once and the node starts without materials or
    // frames of a mesh.
    CAnimatedMeshSceneNode::useMesh(mesh);
}

CAnimatedMeshSceneNode::~CAnimatedMeshSceneNode()
{
    // The three drops pair with the references taken by useMesh, by createShadowVolume or
    // duplicate, and by setEndListener. The pointers in boneNodes_ are not dropped here, as those
    // nodes are children of this one.
    if (mesh_)
        mesh_->drop();
    if (shadowNode_)
        shadowNode_->drop();
    if (endListener_)
        endListener_->drop();
}

IShadowVolumeSceneNode* CAnimatedMeshSceneNode::shadowNode() const { return shadowNode_; }

IBonedMesh* CAnimatedMeshSceneNode::bonedMesh() const
{
    // Null means no mesh or one of another kind; callers use this result as their test for
    // skinning.
    return mesh_ && mesh_->animationKind() == AnimationKindBoned ? dynamic_cast<IBonedMesh*>(mesh_) : nullptr;
}

// ----- mesh and frames

void CAnimatedMeshSceneNode::useMesh(IAnimatedMesh* mesh)
{
    // Null leaves the current mesh in place. Passing the current mesh again is not a no-op:
    // bounds, materials and frame range are still reset from it.
    if (!mesh)
        return;
    if (mesh != mesh_) {
        // The new mesh is grabbed before the old one is dropped, so it survives even if the old
        // mesh held the last other reference to it.
        mesh->grab();
        if (mesh_)
            mesh_->drop();
        mesh_ = mesh;
    }
    bounds_ = mesh_->bounds();
    // The node's materials are copied from frame 0. Without such a frame the previous materials
    // stay.
    if (IMesh* frame = mesh_->meshForFrame(0, 0, -1, -1)) {
        materials_.clear();
        materials_.resizeBuffer(frame->bufferTotal());
        for (uint32_t i = 0; i < frame->bufferTotal(); ++i) {
            const IMeshBuffer* buffer = frame->bufferAt(i);
            // A missing buffer still gets a default material, so that index i means the same
            // buffer in materials_ and in the mesh.
            materials_.push_back(buffer ? buffer->material() : vxr::SMaterial());
        }
    }
    // This passes the frame count, not the last index; setFrameRange clamps it, so 40 frames give
    // the range 0 to 39. Counts above the int32_t maximum are cut to it before the cast.
    setFrameRange(0, static_cast<int32_t>(mesh_->frameTotal() > 0x7FFFFFFFu ? 0x7FFFFFFFu : mesh_->frameTotal()));
}

bool CAnimatedMeshSceneNode::setFrameRange(int32_t first, int32_t last)
{
    // The count is widened before subtracting, so 0 frames give -1 and not a wrapped unsigned
    // value; both ends of the range then become -1.
    const int64_t maxFrame = (mesh_ ? static_cast<int64_t>(mesh_->frameTotal()) : 0) - 1;
    if (last < first) {
        const int32_t t = first;
        first = last;
        last = t;
    }
    frameFirst_ = clampFrame(first, 0, maxFrame);
    frameLast_ = clampFrame(last, frameFirst_, maxFrame);
    // Reverse playback starts from the last frame, forward or stopped playback from the first.
    jumpToFrame(static_cast<float>(framesPerMs_ < 0.0f ? frameLast_ : frameFirst_));
    return true;
}

void CAnimatedMeshSceneNode::jumpToFrame(float frame)
{
    // The cursor moves first, but the bone nodes still hold their previous transforms, and those
    // are what beginBlend records as the start of the blend.
    frameCursor_ = clampBetween(frame, static_cast<float>(frameFirst_), static_cast<float>(frameLast_));
    beginBlend();
}

int32_t CAnimatedMeshSceneNode::frameNumber() const
{
    // Converting a float outside the int32_t range is undefined in C++, so such values give 0. NaN
    // fails both comparisons and lands here too.
    if (!(frameCursor_ > -2147483648.0f && frameCursor_ < 2147483648.0f))
        return 0;
    return static_cast<int32_t>(frameCursor_);
}

bool CAnimatedMeshSceneNode::playClipNumber(int32_t number)
{
    auto* clips = mesh_ && mesh_->animationKind() == AnimationKindClipTable ? dynamic_cast<IClipTableMesh*>(mesh_) : nullptr;
    int32_t first = 0, last = 0, rate = 0;
    if (!clips || !clips->clipByNumber(number, first, last, rate))
        return false;
    // The rate has to be set before the range, because setFrameRange reads the sign of
    // framesPerMs_ to choose the end it starts from.
    setPlaybackRate(static_cast<float>(rate));
    setFrameRange(first, last);
    return true;
}

bool CAnimatedMeshSceneNode::playNamedClip(const char* name)
{
    auto* clips = mesh_ && mesh_->animationKind() == AnimationKindClipTable ? dynamic_cast<IClipTableMesh*>(mesh_) : nullptr;
    int32_t first = 0, last = 0, rate = 0;
    if (!clips || !name || !clips->clipByName(name, first, last, rate))
        return false;
    setPlaybackRate(static_cast<float>(rate));
    setFrameRange(first, last);
    return true;
}

void CAnimatedMeshSceneNode::setEndListener(IAnimationEndListener* listener)
{
    if (listener == endListener_)
        return;
    // Grabbing the new listener before releasing the old one keeps it alive if the old one held
    // the last reference to it.
    if (listener)
        listener->grab();
    if (endListener_)
        endListener_->drop();
    endListener_ = listener;
}

// ----- animation

void CAnimatedMeshSceneNode::animate(uint32_t timeMs)
{
    const float elapsed = static_cast<float>(timeMs - lastAnimateTimeMs_);
    // A blendRate_ of 0 means that no blend is running. With a blend time of 250 ms the rate is
    // 0.004 per ms, so 100 ms add 0.4; once progress passes 1, both fields return to 0 and
    // updateBones stops mixing.
    if (blendRate_ != 0.0f) {
        blendProgress_ += elapsed * blendRate_;
        if (blendProgress_ > 1.0f) {
            blendRate_ = 0.0f;
            blendProgress_ = 0.0f;
        }
    }
    const float first = static_cast<float>(frameFirst_), last = static_cast<float>(frameLast_);
    // A range of one frame pins the cursor. It also keeps length from being 0 below, where fmod
    // would yield NaN.
    if (frameFirst_ == frameLast_) {
        frameCursor_ = first;
    } else {
        frameCursor_ += elapsed * framesPerMs_;
        // A rate that is not a number (from a scene file) leaves the cursor at the start.
        if (std::isnan(frameCursor_))
            frameCursor_ = first;
        const float length = last - first;
        // Back into the range in one step, whatever the elapsed time: one
        // length when that is enough, else the remainder of the division.
        if (looped_ && framesPerMs_ > 0.0f) {
            // For the range 10 to 20, a cursor of 23 becomes 13 by one subtraction. A cursor of 47
            // would still be 37, so the remainder of 37 / 10 places it at 17. A cursor of 50
            // leaves remainder 0 and lands on last, just as repeated subtraction would.
            if (frameCursor_ > last) {
                const float once = frameCursor_ - length;
                if (once <= last) {
                    frameCursor_ = once;
                } else {
                    const float rest = std::fmod(frameCursor_ - first, length);
                    frameCursor_ = rest > 0.0f ? first + rest : last;
                }
            }
        } else if (looped_) {
            // The mirror case, which a looped rate of 0 also takes. For the range 10 to 20, a
            // cursor of 3 becomes 13; a cursor of -27 has remainder 7 measured back from last,
            // which also gives 13.
            if (frameCursor_ < first) {
                const float once = frameCursor_ + length;
                if (once >= first) {
                    frameCursor_ = once;
                } else {
                    const float rest = std::fmod(last - frameCursor_, length);
                    frameCursor_ = rest > 0.0f ? last - rest : first;
                }
            }
        } else if (framesPerMs_ > 0.0f) {
            // Without looping the cursor is put on the end frame before the listener is called, so
            // the listener sees a cursor that is already in range.
            if (frameCursor_ > last) {
                frameCursor_ = last;
                if (endListener_)
                    endListener_->animationEnded(this);
            }
        } else if (frameCursor_ < first) {
            frameCursor_ = first;
            if (endListener_)
                endListener_->animationEnded(this);
        }
    }
    // Bounds follow the current frame. For a boned mesh this call also poses and deforms the mesh,
    // so it does more than look up a frame.
    if (mesh_)
        if (IMesh* frame = currentFrameMesh())
            bounds_ = frame->bounds();
    // Stored after the cursor has moved, as the next call measures its elapsed time from here.
    lastAnimateTimeMs_ = timeMs;
    ISceneNode::animate(timeMs);
}

IMesh* CAnimatedMeshSceneNode::currentFrameMesh()
{
    if (!mesh_)
        return nullptr;
    // Meshes without bones take whole frames: the cursor's fraction is cut off by frameNumber(),
    // while poseAtFrame below receives it in full.
    IBonedMesh* boned = bonedMesh();
    if (!boned)
        return mesh_->meshForFrame(frameNumber(), 255, frameFirst_, frameLast_);
    // In BonesDriveMesh mode the bone nodes are the source and the joints follow them; in the
    // other modes the animation at the cursor sets the joints.
    if (boneControl_ == BonesDriveMesh)
        boned->copyBonesToJoints(boneNodes_);
    else
        boned->poseAtFrame(frameCursor_, 1.0f);
    // Deforming comes after the joints are set, since the vertices are to match this pose and not
    // the one before it.
    boned->deformBuffers();
    // Here data flows the other way: the joints just posed are copied out to the bone nodes, whose
    // subtrees then need new transforms.
    if (boneControl_ == BonesFollowMesh) {
        boned->copyJointsToBones(boneNodes_);
        refreshBoneSubtrees();
    }
    // Bones moved from outside can carry vertices beyond the bounds of the animation, so the
    // bounds are fitted again after deforming.
    if (boneControl_ == BonesDriveMesh)
        boned->refitBounds();
    return boned;
}

// ----- drawing

bool CAnimatedMeshSceneNode::isTransparent(const vxr::SMaterial& material) const
{
    // A missing manager, driver or renderer makes the material count as solid.
    vxr::IVideoDriver* driver = manager_ ? manager_->driver() : nullptr;
    vxr::IMaterialRenderer* renderer = driver ? driver->rendererAt(material.MaterialType) : nullptr;
    return renderer && renderer->isTranslucent();
}

void CAnimatedMeshSceneNode::registerForRendering()
{
    if (!isShown())
        return;
    // draw() counts up from this 0, so a count of 1 marks the first pass of the frame.
    drawPassCount_ = 0;
    bool solid = false, transparent = false;
    // The scan stops once both kinds are found. A node with both is enlisted twice and draws a
    // different part of its buffers in each pass; a node without materials is not enlisted at all.
    for (uint32_t i = 0; i < materials_.size() && !(solid && transparent); ++i) {
        if (isTransparent(materials_[i]))
            transparent = true;
        else
            solid = true;
    }
    if (manager_) {
        if (solid)
            manager_->enlistForPass(this, PassSolid);
        if (transparent)
            manager_->enlistForPass(this, PassTransparent);
    }
    ISceneNode::registerForRendering();
}

void CAnimatedMeshSceneNode::drawBuffer(vxr::IVideoDriver* driver, IMeshBuffer* buffer, uint32_t, const vxr::SMaterial& material)
{
    // The identity setting takes precedence over the per-buffer transform of a boned mesh. For
    // other meshes the matrix stays the world_ that draw() has set.
    if (drawWithIdentity_) {
        driver->setTransformMatrix(1, identityMatrix());
    } else if (bonedMesh()) {
        const auto* own = dynamic_cast<const IBonedMeshBuffer*>(buffer);
        driver->setTransformMatrix(1, own ? world_ * own->bufferTransform() : world_);
    }
    driver->applyMaterial(material);
    driver->drawBuffer(buffer);
}

void CAnimatedMeshSceneNode::draw()
{
    vxr::IVideoDriver* driver = manager_ ? manager_->driver() : nullptr;
    if (!mesh_ || !driver)
        return;
    const bool transparentPass = manager_->currentPass() == PassTransparent;
    // Counted before the frame is fetched, so a pass that finds no frame still uses up the
    // first-pass work.
    ++drawPassCount_;
    // A mesh without a frame under the cursor has nothing to draw.
    IMesh* frame = currentFrameMesh();
    if (!frame)
        return;
    bounds_ = frame->bounds();
    driver->setTransformMatrix(1, world_);
    // Shadow volumes are rebuilt once per frame, and only after currentFrameMesh() has posed the
    // mesh they are built from.
    if (shadowNode_ && drawPassCount_ == 1)
        shadowNode_->rebuildVolumes();

    const uint32_t total = frame->bufferTotal();
    // The node's copy of buffer i's material, or the buffer's own where the node has none.
    auto materialOf = [&](IMeshBuffer* buffer, uint32_t i) -> const vxr::SMaterial& {
        return meshMaterials_ || i >= materials_.size() ? buffer->material() : materials_[i];
    };
    // With flag 16 the first pass draws every buffer, solid or not, from a copy of its material,
    // so the stored material keeps its type.
    if (debugFlags_ && drawPassCount_ == 1 && (debugFlags_ & 16)) {
        for (uint32_t i = 0; i < total; ++i)
            if (IMeshBuffer* buffer = frame->bufferAt(i)) {
                vxr::SMaterial half = materialOf(buffer, i);
                half.MaterialType = 12; // additive blending
                drawBuffer(driver, buffer, i, half);
            }
    } else {
        for (uint32_t i = 0; i < total; ++i) {
            IMeshBuffer* buffer = frame->bufferAt(i);
            if (!buffer)
                continue;
            // The pass is chosen by the node's copy of the material, as in registerForRendering(),
            // even when meshMaterials_ makes the buffer's own material the one drawn.
            const bool transparent = isTransparent(i < materials_.size() ? materials_[i] : buffer->material());
            if (transparent == transparentPass)
                drawBuffer(driver, buffer, i, materialOf(buffer, i));
        }
    }
    // drawBuffer may have left the identity or one buffer's matrix behind; the debug lines and
    // boxes below expect the node's world matrix.
    driver->setTransformMatrix(1, world_);

    if (!debugFlags_ || drawPassCount_ != 1)
        return;
    vxr::SMaterial debug;
    // Lighting is off so that the debug lines show their given colours.
    debug.Lighting = 0;
    driver->applyMaterial(debug);
    IBonedMesh* boned = bonedMesh();
    if (debugFlags_ & 2) {
        vxl::IAttributes* parameters = manager_->parameters();
        const float length = parameters ? parameters->getFloat("Debug.NormalLength") : 1.0f;
        const SColor32 colour = parameters ? parameters->getColor("Debug.NormalColour") : SColor32(0xFF22DDDDu);
        for (uint32_t b = 0; b < total; ++b) {
            const IMeshBuffer* buffer = frame->bufferAt(b);
            if (!buffer)
                continue;
            const bool normalise = buffer->material().NormalizeNormals != 0;
            for (uint32_t i = 0; i < buffer->vertexTotal(); ++i) {
                // n is a copy, so normalising it for display leaves the mesh's vertices unchanged.
                vector3d<float> n = buffer->normalOf(i);
                if (normalise)
                    n.normalize();
                const vector3d<float>& p = buffer->positionOf(i);
                driver->drawLine3D(p, p + n * length, colour);
            }
        }
        driver->setTransformMatrix(1, world_);
    }
    // From here on the depth buffer is off, so boxes, bones and wireframe show through the mesh;
    // the normals above were drawn with it still on.
    debug.ZBuffer = 0;
    driver->applyMaterial(debug);
    if (debugFlags_ & 1)
        driver->drawBox3D(bounds_, SColor32(0xFFFFFFFFu));
    if (debugFlags_ & 32)
        for (uint32_t b = 0; b < total; ++b)
            if (IMeshBuffer* buffer = frame->bufferAt(b)) {
                if (boned) {
                    const auto* own = dynamic_cast<const IBonedMeshBuffer*>(buffer);
                    driver->setTransformMatrix(1, own ? world_ * own->bufferTransform() : world_);
                }
                driver->drawBox3D(buffer->bounds(), SColor32(0xFFBE8080u));
            }
    if ((debugFlags_ & 4) && boned)
        for (const SBoneJoint* joint : boned->allJoints()) {
            if (!joint)
                continue;
            // Elements 12 to 14 of the pose are its translation, used here as the joint's
            // position; one line runs to each child joint.
            const vector3d<float> from(joint->globalPose[12], joint->globalPose[13], joint->globalPose[14]);
            for (const SBoneJoint* child : joint->childJoints)
                if (child)
                    driver->drawLine3D(from, vector3d<float>(child->globalPose[12], child->globalPose[13], child->globalPose[14]),
                                       SColor32(0xFF3342FFu));
        }
    if (debugFlags_ & 8) {
        debug.Wireframe = 1;
        driver->applyMaterial(debug);
        for (uint32_t b = 0; b < total; ++b)
            if (IMeshBuffer* buffer = frame->bufferAt(b)) {
                // Repeats the matrix choice of drawBuffer, because calling that method would
                // replace the wireframe material with the buffer's.
                if (drawWithIdentity_)
                    driver->setTransformMatrix(1, identityMatrix());
                else if (boned) {
                    const auto* own = dynamic_cast<const IBonedMeshBuffer*>(buffer);
                    driver->setTransformMatrix(1, own ? world_ * own->bufferTransform() : world_);
                }
                driver->drawBuffer(buffer);
            }
    }
}

vxr::SMaterial& CAnimatedMeshSceneNode::materialAt(uint32_t index)
{
    // Gives the node's own copy by reference, so changes made through it affect this node and not
    // the mesh; they show in draw() only while meshMaterials_ is off.
    if (index < materials_.size())
        return materials_[index];
    return ISceneNode::materialAt(index);
}

// ----- shadow and children

IShadowVolumeSceneNode* CAnimatedMeshSceneNode::createShadowVolume(IMesh* shadowMesh, int32_t id, bool zFail, float infinity)
{
    vxr::IVideoDriver* driver = manager_ ? manager_->driver() : nullptr;
    if (!driver || !driver->hasFeature(6))
        return nullptr;
    // One shadow per node: a second request returns null and leaves the first in place.
    if (shadowNode_) {
        EngineLog::write("This node already has a shadow.", LogLevel::warning);
        return nullptr;
    }
    // Without a separate shadow mesh the node's own mesh casts the shadow. The reference from new
    // is kept in shadowNode_ until the shadow is detached, all children are removed or the node is
    // destroyed.
    shadowNode_ = new CShadowVolumeSceneNode(shadowMesh ? shadowMesh : mesh_, this, manager_, id, zFail, infinity);
    return shadowNode_;
}

bool CAnimatedMeshSceneNode::DetachChild(ISceneNode* child)
{
    // The node's extra reference to its shadow is given up and the pointer cleared before the base
    // class detaches the child.
    if (child && child == shadowNode_) {
        shadowNode_->drop();
        shadowNode_ = nullptr;
    }
    if (!ISceneNode::DetachChild(child))
        return false;
    // Only the address is compared, so this works even if the detach has released the child. The
    // slot is set to null and not erased, because positions in boneNodes_ have to keep matching
    // the joint numbers.
    for (IBoneSceneNode*& bone : boneNodes_)
        if (bone == child) {
            bone = nullptr;
            break;
        }
    return true;
}

void CAnimatedMeshSceneNode::removeAllChildren()
{
    // The pointers are cleared before the base class removes the nodes they point to, so that none
    // is left dangling.
    for (IBoneSceneNode*& bone : boneNodes_)
        bone = nullptr;
    if (shadowNode_) {
        shadowNode_->drop();
        shadowNode_ = nullptr;
    }
    ISceneNode::removeAllChildren();
}

// ----- bones

void CAnimatedMeshSceneNode::ensureBones()
{
    IBonedMesh* boned = bonedMesh();
    // Bones are created once. This also protects a control mode chosen later, since the code below
    // resets it to BonesFollowMesh.
    if (!boned || bonesCreated_)
        return;
    boned->createBoneNodes(boneNodes_, this, manager_);
    // New bone nodes take over the joints' present pose, so they match the mesh from the start.
    boned->copyJointsToBones(boneNodes_);
    bonesCreated_ = 1;
    boneControl_ = BonesFollowMesh;
}

void CAnimatedMeshSceneNode::refreshBoneSubtrees()
{
    for (IBoneSceneNode* bone : boneNodes_)
        if (bone && bone->parent() == this)
            bone->refreshSubtreeTransforms();
}

IBoneSceneNode* CAnimatedMeshSceneNode::boneNodeAt(uint32_t index)
{
    if (!bonedMesh()) {
        EngineLog::write("No mesh, or mesh not of skinned mesh type", LogLevel::warning);
        return nullptr;
    }
    ensureBones();
    // The entry may be null if that bone has been detached, so callers need to test the result.
    if (index < boneNodes_.size())
        return boneNodes_[index];
    EngineLog::write("Joint not loaded into node", LogLevel::warning);
    return nullptr;
}

IBoneSceneNode* CAnimatedMeshSceneNode::boneNodeNamed(const char* name)
{
    IBonedMesh* boned = bonedMesh();
    if (!boned) {
        EngineLog::write("No mesh, or mesh not of skinned mesh type", LogLevel::warning);
        return nullptr;
    }
    ensureBones();
    // A null name is treated like an unknown one. From the -1 test onward name is therefore not
    // null, which the last message relies on.
    const int32_t i = name ? boned->jointIndexOfName(name) : -1;
    if (i == -1) {
        EngineLog::writeWithArgument("Joint with specified name not found in skinned mesh.", name ? name : "", LogLevel::warning);
        return nullptr;
    }
    if (i >= 0 && i < static_cast<int32_t>(boneNodes_.size()))
        return boneNodeAt(static_cast<uint32_t>(i));
    EngineLog::writeWithArgument("Joint was found in mesh, but is not loaded into node", name, LogLevel::warning);
    return nullptr;
}

uint32_t CAnimatedMeshSceneNode::boneNodeTotal() const
{
    const IBonedMesh* boned = bonedMesh();
    // Counts the joints of the mesh and creates no bone nodes, so it can be asked at any time.
    return boned ? boned->jointTotal() : 0;
}

void CAnimatedMeshSceneNode::setBoneControl(int32_t mode)
{
    // This has to come first: creating the bones sets BonesFollowMesh and would overwrite the
    // requested mode.
    ensureBones();
    boneControl_ = mode;
}

void CAnimatedMeshSceneNode::setBlendTime(float seconds)
{
    if (seconds == 0.0f)
        return;
    ensureBones();
    setBoneControl(BonesDriveMesh);
    // Whole milliseconds, saturated to what the field holds.
    const double ms = std::floor(static_cast<double>(seconds) * 1000.0);
    // 0.25 s gives 250. Negative values and NaN fail the test ms > 0 and give 0, and values too
    // large for 32 bits give the maximum, so the cast stays in range.
    blendTimeMs_ = !(ms > 0.0) ? 0u : (ms >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(ms));
}

void CAnimatedMeshSceneNode::beginBlend()
{
    if (!bonesCreated_)
        return;
    if (blendTimeMs_) {
        // The list is lengthened to one start pose per bone, so the index below is valid for every
        // slot; slots without a bone keep what they had.
        while (blendStartPoses_.size() < boneNodes_.size())
            blendStartPoses_.push_back(CMatrix4<float>());
        for (uint32_t i = 0; i < boneNodes_.size(); ++i)
            if (boneNodes_[i])
                blendStartPoses_[i] = boneNodes_[i]->relativeTransform();
        // Progress per millisecond, the unit in which animate() measures elapsed time. The zero
        // test above guards this division.
        blendRate_ = 1.0f / static_cast<float>(blendTimeMs_);
    }
    // Progress restarts even when no blend time is set.
    blendProgress_ = 0.0f;
}

void CAnimatedMeshSceneNode::updateBones(bool refreshSubtrees)
{
    ensureBones();
    IBonedMesh* boned = bonedMesh();
    if (!boned || !bonesCreated_)
        return;
    boned->copyBoneHintsToJoints(boneNodes_);
    // The joints are posed at the cursor and copied to the bones first, so the bones hold the
    // target pose when the blend below reads them.
    boned->poseAtFrame(frameCursor_, 1.0f);
    boned->copyJointsToBones(boneNodes_);
    if (blendRate_ != 0.0f) {
        // A blend can be running with fewer start poses than bones, for example in a duplicate
        // that copied blendRate_ before it had bones of its own.
        while (blendStartPoses_.size() < boneNodes_.size())
            blendStartPoses_.push_back(CMatrix4<float>());
        const float t = blendProgress_;
        for (uint32_t n = 0; n < boneNodes_.size(); ++n) {
            IBoneSceneNode* bone = boneNodes_[n];
            if (!bone)
                continue;
            const CMatrix4<float>& start = blendStartPoses_[n];
            const vector3d<float> from(start[12], start[13], start[14]);
            // At t = 0.4 the position is 0.6 of the start plus 0.4 of the target, so t = 0 shows
            // the old pose and t = 1 the new one.
            bone->setRelativePosition(from * (1.0f - t) + bone->relativePosition() * t);
            // Node rotations are in degrees and the quaternion functions take radians, hence the
            // factor pi / 180 here and 180 / pi on the way back. Blending as quaternions avoids
            // mixing Euler angles one by one.
            const vector3d<float> a = start.rotationDegrees() * 0.017453292f;
            const vector3d<float> b = bone->relativeRotation() * 0.017453292f;
            const quaternion q = quaternion::sphericalBlend(quaternion::fromEulerRadians(a.x, a.y, a.z),
                                                            quaternion::fromEulerRadians(b.x, b.y, b.z), t);
            bone->setRelativeRotation(q.eulerRadians() * 57.295776f);
        }
    }
    // Refreshing comes last so that the subtrees receive the blended transforms.
    if (refreshSubtrees)
        refreshBoneSubtrees();
}

// ----- attributes and copies

void CAnimatedMeshSceneNode::writeAttributes(vxl::IAttributes* a, const void* options) const
{
    ISceneNode::writeAttributes(a, options);
    if (!a)
        return;
    a->addStringW("Mesh", cachedNameOf(manager_, mesh_).c_str());
    a->addBool("Looping", looped_ != 0);
    a->addBool("ReadOnlyMaterials", meshMaterials_ != 0);
    // The value under this key is framesPerMs_ unscaled, in frames per millisecond. readAttributes
    // takes it back the same way, so a change of unit has to be made in both.
    a->addFloat("FramesPerSecond", framesPerMs_);
}

void CAnimatedMeshSceneNode::readAttributes(vxl::IAttributes* a, const void* options)
{
    if (!a)
        return;
    ISceneNode::readAttributes(a, options);
    const stringw oldName = cachedNameOf(manager_, mesh_);
    const stringw newName = a->getStringW("Mesh");
    looped_ = a->getBool("Looping") ? 1 : 0;
    meshMaterials_ = a->getBool("ReadOnlyMaterials") ? 1 : 0;
    // Read before the mesh is changed, because useMesh resets the range and starts at the end
    // given by the sign of this rate.
    framesPerMs_ = a->getFloat("FramesPerSecond");
    // A mesh is loaded only for a new, non-empty name; if loading fails, the current mesh stays.
    if (!newName.empty() && newName != oldName && manager_)
        if (IAnimatedMesh* loaded = manager_->loadMesh(newName))
            useMesh(loaded);
}

ISceneNode* CAnimatedMeshSceneNode::duplicate(ISceneNode* newParent, ISceneManager* newManager)
{
    ISceneNode* parent = newParent ? newParent : parent_;
    ISceneManager* manager = newManager ? newManager : manager_;
    // The constructor resets materials, bounds and frames from the shared mesh, so the assignments
    // that carry over this node's state have to follow it.
    auto* copy = new CAnimatedMeshSceneNode(mesh_, parent, manager, id_, true, position_, rotation_, scale_);
    copy->copyNodeState(this, manager);
    copy->materials_ = materials_;
    copy->bounds_ = bounds_;
    copy->frameFirst_ = frameFirst_;
    copy->frameLast_ = frameLast_;
    copy->framesPerMs_ = framesPerMs_;
    // Assigned directly and not through jumpToFrame, which would restart the blend.
    copy->frameCursor_ = frameCursor_;
    copy->boneControl_ = boneControl_;
    // The bone nodes are children of this node: the copy makes its own when it first needs them.
    copy->blendTimeMs_ = blendTimeMs_;
    copy->blendRate_ = blendRate_;
    copy->blendProgress_ = blendProgress_;
    copy->looped_ = looped_;
    copy->meshMaterials_ = meshMaterials_;
    copy->drawPassCount_ = drawPassCount_;
    copy->blendStartPoses_ = blendStartPoses_;
    copy->drawWithIdentity_ = drawWithIdentity_;
    // Goes through the setter so that the copy takes its own reference to the listener.
    copy->setEndListener(endListener_);
    if (shadowNode_) {
        // Both nodes then point to one shadow node, and this extra reference balances the drop in
        // the copy's destructor.
        shadowNode_->grab();
        copy->shadowNode_ = shadowNode_;
    }
    // With a parent the creation reference is released and the caller must not drop the result;
    // without one that reference passes to the caller.
    if (parent)
        copy->drop();
    return copy;
}

} // namespace vxs
} // namespace vxe
