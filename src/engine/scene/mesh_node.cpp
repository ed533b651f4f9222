/*
 * Draws a mesh buffer by buffer, choosing the pass for each buffer from its material, and animates
 * a water variant of the same node. registerForRendering enlists the node for the passes its
 * materials need, and draw then runs once per pass and picks the buffers that belong to it.
 * Materials come either from the node's own list, filled by useMesh, or from the mesh itself when
 * meshMaterials_ is set. The water node holds two references, the untouched source and the drawn
 * copy, and computes the copy's heights from the source on each animate call.
 */
#include "engine/scene/mesh_node.h"

#include <algorithm>
#include <cmath>

#include "engine/driver/video_driver.h"
#include "engine/attributes/attributes.h"
#include "engine/scene/mesh_cache.h"
#include "engine/scene/mesh_manipulator.h"
#include "engine/scene/scene_manager.h"

namespace vxe {
namespace vxs {

namespace {

const stringw& nameOf(ISceneManager* manager, IMesh* mesh)
{
    // Static, so the reference returned for a missing manager, cache or mesh stays valid after the
    // call.
    static const stringw none;
    IMeshCache* cache = manager ? manager->meshStore() : nullptr;
    return cache && mesh ? cache->nameOfMesh(mesh) : none;
}

} // namespace

// ----- mesh node

CMeshSceneNode::CMeshSceneNode(IMesh* mesh, ISceneNode* parent, ISceneManager* manager, int32_t id, bool suspended,
                               const vector3d<float>& position, const vector3d<float>& rotation, const vector3d<float>& scale)
    : IMeshSceneNode(parent, manager, id, suspended, position, rotation, scale)
{
    // Virtual calls do not reach a derived class during construction, so a subclass with its own
    // useMesh has to do its extra work in its own constructor.
    CMeshSceneNode::useMesh(mesh);
}

CMeshSceneNode::~CMeshSceneNode()
{
    if (mesh_)
        mesh_->drop();
}

void CMeshSceneNode::useMesh(IMesh* mesh)
{
    // Grabbing before dropping matters when the same mesh is set again: a count of 1 goes to 2 and
    // back to 1, where the other order would pass through 0.
    if (mesh)
        mesh->grab();
    if (mesh_)
        mesh_->drop();
    mesh_ = mesh;
    materials_.clear();
    if (!mesh_)
        return;
    // Declared outside the loop so that a null buffer repeats the material before it and index i
    // still means buffer i. Buffers A, null, C give materials A, A, C; a null first buffer gives a
    // default material.
    vxr::SMaterial working;
    for (uint32_t i = 0; i < mesh_->bufferTotal(); ++i) {
        if (IMeshBuffer* buffer = mesh_->bufferAt(i))
            working = buffer->material();
        materials_.push_back(working);
    }
}

// Without a manager, a driver or a renderer for the type the answer is false, so the material
// counts as solid.
bool CMeshSceneNode::isTransparent(const vxr::SMaterial& material) const
{
    vxr::IVideoDriver* driver = manager_ ? manager_->driver() : nullptr;
    vxr::IMaterialRenderer* renderer = driver ? driver->rendererAt(material.MaterialType) : nullptr;
    return renderer && renderer->isTranslucent();
}

void CMeshSceneNode::registerForRendering()
{
    if (!isShown())
        return;
    // draw counts up from here, which lets the debug drawing happen in the first pass after
    // registration and not again in the second.
    drawPassCount_ = 0;
    int solid = 0, transparent = 0;
    const bool fromMesh = meshMaterials_ && mesh_;
    const uint32_t n = fromMesh ? mesh_->bufferTotal() : static_cast<uint32_t>(materials_.size());
    // Stops as soon as both kinds have been seen, since further buffers cannot change which passes
    // are needed.
    for (uint32_t i = 0; i < n && !(solid && transparent); ++i) {
        const IMeshBuffer* buffer = fromMesh ? mesh_->bufferAt(i) : nullptr;
        if (fromMesh && !buffer)
            ++solid;
        else if (isTransparent(fromMesh ? buffer->material() : materials_[i]))
            ++transparent;
        else
            ++solid;
    }
    if (manager_) {
        if (solid)
            manager_->enlistForPass(this, PassSolid);
        if (transparent)
            manager_->enlistForPass(this, PassTransparent);
    }
    ISceneNode::registerForRendering();
}

void CMeshSceneNode::draw()
{
    vxr::IVideoDriver* driver = manager_ ? manager_->driver() : nullptr;
    if (!mesh_ || !driver)
        return;
    // A driver was found through manager_, so manager_ is not null from here on, nor in
    // drawNormals.
    const bool transparentPass = manager_->currentPass() == PassTransparent;
    ++drawPassCount_;
    driver->setTransformMatrix(1, world_);
    bounds_ = mesh_->bounds();
    const uint32_t total = mesh_->bufferTotal();
    // With bit 16 the first draw after registration shows every buffer, whatever its pass. If the
    // node is enlisted for both passes, the second draw takes the other branch and draws that pass
    // normally.
    if (debugFlags_ && drawPassCount_ == 1 && (debugFlags_ & 16)) {
        for (uint32_t i = 0; i < total; ++i) {
            IMeshBuffer* buffer = mesh_->bufferAt(i);
            if (!buffer)
                continue;
            // A copy, so the changed type does not stay in the node's material list.
            vxr::SMaterial half = i < materials_.size() ? materials_[i] : vxr::SMaterial();
            half.MaterialType = 12; // additive blending
            driver->applyMaterial(half);
            driver->drawBuffer(buffer);
        }
    } else {
        for (uint32_t i = 0; i < total; ++i) {
            IMeshBuffer* buffer = mesh_->bufferAt(i);
            if (!buffer)
                continue;
            const vxr::SMaterial& material =
                meshMaterials_ || i >= materials_.size() ? buffer->material() : materials_[i];
            // Each non-null buffer passes this test in one of the two passes, so none is blended
            // and drawn solid in the same frame.
            if (isTransparent(material) == transparentPass) {
                driver->applyMaterial(material);
                driver->drawBuffer(buffer);
            }
        }
    }
    driver->setTransformMatrix(1, world_);
    if (!debugFlags_ || drawPassCount_ != 1)
        return;
    vxr::SMaterial plain;
    plain.Lighting = 0;
    driver->applyMaterial(plain);
    // The flags are separate bits and combine: 33 is 32 + 1 and draws both the whole box and the
    // box of each buffer.
    if (debugFlags_ & 1)
        driver->drawBox3D(bounds_, SColor32(0xFFFFFFFFu));
    if (debugFlags_ & 32)
        for (uint32_t i = 0; i < total; ++i)
            if (IMeshBuffer* buffer = mesh_->bufferAt(i))
                driver->drawBox3D(buffer->bounds(), SColor32(0xFFBE8080u));
    if (debugFlags_ & 2)
        drawNormals(driver);
    if (debugFlags_ & 8) {
        plain.Wireframe = 1;
        driver->applyMaterial(plain);
        for (uint32_t i = 0; i < total; ++i)
            if (IMeshBuffer* buffer = mesh_->bufferAt(i))
                driver->drawBuffer(buffer);
    }
}

// Relies on draw having checked mesh_ and the manager. Each line runs from the vertex along its
// normal: position (1, 0, 0), normal (0, 1, 0) and length 2 end at (1, 2, 0).
void CMeshSceneNode::drawNormals(vxr::IVideoDriver* driver)
{
    vxl::IAttributes* parameters = manager_->parameters();
    const float length = parameters ? parameters->getFloat("Debug.NormalLength") : 1.0f;
    const SColor32 colour = parameters ? parameters->getColor("Debug.NormalColour") : SColor32(0xFF22DDDDu);
    for (uint32_t b = 0; b < mesh_->bufferTotal(); ++b) {
        const IMeshBuffer* buffer = mesh_->bufferAt(b);
        if (!buffer)
            continue;
        const bool normalise = buffer->material().NormalizeNormals != 0;
        for (uint32_t i = 0; i < buffer->vertexTotal(); ++i) {
            // Held by value, so normalising it leaves the vertex data alone.
            vector3d<float> n = buffer->normalOf(i);
            if (normalise)
                n.normalize();
            const vector3d<float>& p = buffer->positionOf(i);
            driver->drawLine3D(p, p + n * length, colour);
        }
    }
    driver->setTransformMatrix(1, world_);
}

vxr::SMaterial& CMeshSceneNode::materialAt(uint32_t index)
{
    // In this mode the caller gets a copy, so writing to it does not alter the mesh. There is one
    // such copy per node, and the next call overwrites what an earlier reference shows.
    if (mesh_ && meshMaterials_ && index < mesh_->bufferTotal() && mesh_->bufferAt(index)) {
        sharedMaterialCopy_ = mesh_->bufferAt(index)->material();
        return sharedMaterialCopy_;
    }
    if (index < materials_.size())
        return materials_[index];
    return ISceneNode::materialAt(index);
}

uint32_t CMeshSceneNode::materialCount() const
{
    return mesh_ && meshMaterials_ ? mesh_->bufferTotal() : static_cast<uint32_t>(materials_.size());
}

void CMeshSceneNode::writeAttributes(vxl::IAttributes* a, const void* options) const
{
    ISceneNode::writeAttributes(a, options);
    if (!a)
        return;
    a->addStringW("Mesh", nameOf(manager_, mesh_).c_str());
    a->addBool("ReadOnlyMaterials", meshMaterials_);
}

void CMeshSceneNode::readAttributes(vxl::IAttributes* a, const void* options)
{
    if (!a)
        return;
    const stringw oldName = nameOf(manager_, mesh_);
    const stringw newName = a->getStringW("Mesh");
    meshMaterials_ = a->getBool("ReadOnlyMaterials");
    // An empty or unchanged name, or a mesh that fails to load, keeps the present mesh and its
    // materials.
    if (!newName.empty() && newName != oldName && manager_) {
        IAnimatedMesh* loaded = manager_->loadMesh(newName);
        IMesh* frame = loaded ? loaded->meshForFrame(0, 255, -1, -1) : nullptr;
        // Virtual call: in a water node it also renews the source and the private copy.
        if (frame)
            useMesh(frame);
    }
    ISceneNode::readAttributes(a, options);
}

ISceneNode* CMeshSceneNode::duplicate(ISceneNode* newParent, ISceneManager* newManager)
{
    ISceneNode* parent = newParent ? newParent : parent_;
    ISceneManager* manager = newManager ? newManager : manager_;
    CMeshSceneNode* copy = new CMeshSceneNode(mesh_, parent, manager, id_, true, position_, rotation_, scale_);
    copy->copyNodeState(this, manager);
    copy->meshMaterials_ = meshMaterials_;
    // The constructor filled the list from the mesh; this puts back the materials set on this
    // node.
    copy->materials_ = materials_;
    // With a parent the reference from new is given up here and the caller must not drop the
    // result. Without one the caller owns it.
    if (parent)
        copy->drop();
    return copy;
}

// ----- water surface

CWaterSurfaceSceneNode::CWaterSurfaceSceneNode(float waveHeight, float waveSpeed, float waveLength, IMesh* mesh, ISceneNode* parent,
                                               ISceneManager* manager, int32_t id, bool suspended, const vector3d<float>& position,
                                               const vector3d<float>& rotation, const vector3d<float>& scale)
    : CMeshSceneNode(mesh, parent, manager, id, suspended, position, rotation, scale), waveLength_(waveLength),
      waveSpeed_(waveSpeed), waveHeight_(waveHeight)
{
    // The base constructor ran its own useMesh, which makes no copy.
    if (mesh_)
        makeCopy();
}

CWaterSurfaceSceneNode::~CWaterSurfaceSceneNode()
{
    if (sourceMesh_)
        sourceMesh_->drop();
}

// Expects sourceMesh_ to hold no reference, because it is overwritten. Afterwards mesh_ and
// sourceMesh_ own one reference each, even if both point to the same mesh, so the two destructors
// can each drop theirs.
void CWaterSurfaceSceneNode::makeCopy()
{
    sourceMesh_ = mesh_; // the reference moves over
    IMeshManipulator* manipulator = manager_ ? manager_->meshManipulator() : nullptr;
    mesh_ = manipulator ? manipulator->copyMesh(sourceMesh_) : nullptr;
    if (!mesh_) {
        mesh_ = sourceMesh_;
        mesh_->grab();
    }
}

void CWaterSurfaceSceneNode::useMesh(IMesh* mesh)
{
    CMeshSceneNode::useMesh(mesh);
    if (!mesh)
        return;
    // The base call has already grabbed the new mesh, so passing the current source again does not
    // free it here.
    if (sourceMesh_)
        sourceMesh_->drop();
    makeCopy();
}

void CWaterSurfaceSceneNode::animate(uint32_t timeMs)
{
    // Without a private copy the source is never moved.
    if (mesh_ && sourceMesh_ && mesh_ != sourceMesh_ && isShown()) {
        // waveSpeed_ divides the time, so a larger value gives slower waves. Both it and
        // waveLength_ must be non-zero.
        const float t = static_cast<float>(timeMs) / waveSpeed_;
        const float inverseLength = 1.0f / waveLength_;
        const uint32_t buffers = std::min(mesh_->bufferTotal(), sourceMesh_->bufferTotal());
        for (uint32_t b = 0; b < buffers; ++b) {
            IMeshBuffer* target = mesh_->bufferAt(b);
            const IMeshBuffer* source = sourceMesh_->bufferAt(b);
            const uint32_t n = std::min(target->vertexTotal(), source->vertexTotal());
            for (uint32_t i = 0; i < n; ++i) {
                const vector3d<float>& p = source->positionOf(i);
                const float c = static_cast<float>(std::cos(static_cast<double>(p.z * inverseLength + t)));
                const float s = static_cast<float>(std::sin(static_cast<double>(p.x * inverseLength + t)));
                // Starts from the source height each time, so the movement does not build up. With
                // p = (0, 1, 0), t = 0 and waveHeight_ = 2 the result is 1 * 2 + 0 * 2 + 1 = 3.
                target->positionOf(i).y = c * waveHeight_ + s * waveHeight_ + p.y;
            }
        }
        if (IMeshManipulator* manipulator = manager_ ? manager_->meshManipulator() : nullptr)
            manipulator->rebuildNormals(mesh_, false, false);
    }
    CMeshSceneNode::animate(timeMs);
}

void CWaterSurfaceSceneNode::writeAttributes(vxl::IAttributes* a, const void* options) const
{
    if (!a)
        return;
    a->addFloat("WaveLength", waveLength_);
    a->addFloat("WaveSpeed", waveSpeed_);
    a->addFloat("WaveHeight", waveHeight_);
    CMeshSceneNode::writeAttributes(a, options);
    // The base wrote the name belonging to the drawn copy; the source's name has to replace it, so
    // this comes last.
    a->setStringW("Mesh", nameOf(manager_, sourceMesh_).c_str());
}

void CWaterSurfaceSceneNode::readAttributes(vxl::IAttributes* a, const void* options)
{
    if (!a)
        return;
    waveLength_ = a->getFloat("WaveLength");
    waveSpeed_ = a->getFloat("WaveSpeed");
    waveHeight_ = a->getFloat("WaveHeight");
    // Puts the source back as mesh_, together with its reference, so that the base compares the
    // stored name with the source's name and not the copy's.
    if (mesh_ && sourceMesh_) {
        mesh_->drop();
        mesh_ = sourceMesh_;
        sourceMesh_ = nullptr;
    }
    CMeshSceneNode::readAttributes(a, options); // a newly named mesh arrives through useMesh with its copy
    // Reached with no source when the base kept the old mesh, which then needs a fresh copy.
    if (mesh_ && !sourceMesh_)
        makeCopy();
}

} // namespace vxs
} // namespace vxe
