/*
 * Keeps one generated mesh per cube or sphere node and draws its first buffer. The constructors
 * and attribute reads call generate, which replaces the mesh with one from the manager's geometry
 * creator. That mesh may be null, for instance without a manager, so the methods test it and fall
 * back to the base class or default bounds. The node's material lives in the mesh buffer, which is
 * why duplicate has to carry it over separately.
 */
#include "engine/scene/shape_nodes.h"

#include <cmath>

#include "engine/attributes/attributes.h"
#include "engine/foundation/video_interfaces.h"
#include "engine/scene/geometry_creator.h"
#include "engine/scene/scene_manager.h"

namespace vxe {
namespace vxs {

namespace {

// Applies buffer 0's material and draws buffer 0 at the world transform.
bool drawBufferZero(ISceneManager* manager, IMesh* mesh, const CMatrix4<float>& world)
{
    // The result tells the sphere whether anything was drawn; true also proves that the manager,
    // the driver and the first buffer exist.
    vxr::IVideoDriver* driver = manager ? manager->driver() : nullptr;
    if (!driver || !mesh || mesh->bufferTotal() == 0)
        return false;
    IMeshBuffer* buffer = mesh->bufferAt(0);
    driver->applyMaterial(buffer->material());
    driver->setTransformMatrix(1, world);
    driver->drawBuffer(buffer);
    return true;
}

IGeometryCreator* creatorOf(ISceneManager* manager)
{
    return manager ? manager->geometryCreator() : nullptr;
}

// Lives as long as the program because localBounds returns a reference to it.
const box3d<float> unitBounds(vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1));

} // namespace

// ----- cube

CCubeSceneNode::CCubeSceneNode(float edgeLength, ISceneNode* parent, ISceneManager* manager, int32_t id, bool suspended,
                               const vector3d<float>& position, const vector3d<float>& rotation, const vector3d<float>& scale)
    : IMeshSceneNode(parent, manager, id, suspended, position, rotation, scale), edgeLength_(edgeLength)
{
    generate();
}

CCubeSceneNode::~CCubeSceneNode()
{
    if (mesh_)
        mesh_->drop();
}

// Replaces the mesh and, with it, the buffer that holds the material. References taken earlier
// from materialAt or localBounds must not be used after this.
void CCubeSceneNode::generate()
{
    if (mesh_)
        mesh_->drop();
    IGeometryCreator* creator = creatorOf(manager_);
    mesh_ = creator ? creator->buildCube(vector3d<float>(edgeLength_, edgeLength_, edgeLength_)) : nullptr;
}

void CCubeSceneNode::writeAttributes(vxl::IAttributes* a, const void* options) const
{
    ISceneNode::writeAttributes(a, options);
    if (a)
        a->addFloat("Size", edgeLength_);
}

void CCubeSceneNode::readAttributes(vxl::IAttributes* a, const void* options)
{
    if (!a)
        return;
    float s = a->getFloat("Size");
    // The test is negated because comparisons with a NaN are false, so a plain less-than would let
    // one through.
    if (!(s >= 0.0001f))
        s = 0.0001f; // also a size that is not a number
    // Rebuilding comes before the base class reads its part, so whatever that sets through
    // materialAt lands in the new mesh.
    if (s != edgeLength_) {
        edgeLength_ = s;
        generate();
    }
    ISceneNode::readAttributes(a, options);
}

void CCubeSceneNode::registerForRendering()
{
    if (isShown() && manager_)
        manager_->enlistForPass(this, PassAutomatic);
    ISceneNode::registerForRendering();
}

void CCubeSceneNode::draw()
{
    drawBufferZero(manager_, mesh_, world_);
}

const box3d<float>& CCubeSceneNode::localBounds() const
{
    return mesh_ && mesh_->bufferTotal() ? mesh_->bufferAt(0)->bounds() : unitBounds;
}

// While the mesh has a buffer, its material is returned for any index, unlike the sphere, which
// accepts only 0.
vxr::SMaterial& CCubeSceneNode::materialAt(uint32_t index)
{
    return mesh_ && mesh_->bufferTotal() ? mesh_->bufferAt(0)->material() : ISceneNode::materialAt(index);
}

ISceneNode* CCubeSceneNode::duplicate(ISceneNode* newParent, ISceneManager* newManager)
{
    ISceneNode* parent = newParent ? newParent : parent_;
    ISceneManager* manager = newManager ? newManager : manager_;
    // The constructor generates a separate mesh for the copy, so later material changes on one
    // cube do not reach the other. The remaining node state comes from copyNodeState.
    CCubeSceneNode* copy = new CCubeSceneNode(edgeLength_, parent, manager, id_, true, position_);
    copy->copyNodeState(this, manager);
    if (mesh_ && mesh_->bufferTotal() && copy->mesh_ && copy->mesh_->bufferTotal())
        copy->mesh_->bufferAt(0)->material() = mesh_->bufferAt(0)->material();
    // With a parent, that parent keeps the copy and the reference from new is given up. Without
    // one, the caller receives that reference and has to drop it.
    if (parent)
        copy->drop();
    return copy;
}

// ----- sphere

CSphereSceneNode::CSphereSceneNode(float radius, uint32_t polyCountX, uint32_t polyCountY, ISceneNode* parent,
                                   ISceneManager* manager, int32_t id, bool suspended, const vector3d<float>& position,
                                   const vector3d<float>& rotation, const vector3d<float>& scale)
    : IMeshSceneNode(parent, manager, id, suspended, position, rotation, scale), radius_(radius), polyCountX_(polyCountX),
      polyCountY_(polyCountY)
{
    generate();
}

CSphereSceneNode::~CSphereSceneNode()
{
    if (mesh_)
        mesh_->drop();
}

void CSphereSceneNode::generate()
{
    if (mesh_)
        mesh_->drop();
    IGeometryCreator* creator = creatorOf(manager_);
    mesh_ = creator ? creator->buildSphere(radius_, polyCountX_, polyCountY_) : nullptr;
}

void CSphereSceneNode::writeAttributes(vxl::IAttributes* a, const void* options) const
{
    ISceneNode::writeAttributes(a, options);
    if (!a)
        return;
    a->addFloat("Radius", radius_);
    // The counts are stored as signed integers; the cast back in readAttributes restores the same
    // value even for counts above the signed range.
    a->addInt("PolyCountX", static_cast<int32_t>(polyCountX_));
    a->addInt("PolyCountY", static_cast<int32_t>(polyCountY_));
}

void CSphereSceneNode::readAttributes(vxl::IAttributes* a, const void* options)
{
    if (!a)
        return;
    const float oldRadius = radius_;
    const uint32_t oldX = polyCountX_, oldY = polyCountY_;
    radius_ = a->getFloat("Radius");
    polyCountX_ = static_cast<uint32_t>(a->getInt("PolyCountX"));
    polyCountY_ = static_cast<uint32_t>(a->getInt("PolyCountY"));
    const uint32_t p = static_cast<uint32_t>(a->getInt("PolyCount"));
    // PolyCount stands in only when both separate counts are 0: 0, 0 and PolyCount 16 give a 16 by
    // 16 sphere, while 0 and 8 stay as they are.
    if (polyCountX_ == 0 && polyCountY_ == 0)
        polyCountX_ = polyCountY_ = p;
    if (!(radius_ >= 0.0001f))
        radius_ = 0.0001f; // also a radius that is not a number
    // Also rebuilds when the old radius was not a number, since the difference then fails the
    // comparison. The constructor takes its radius unchecked, so that can happen.
    if (!(std::fabs(radius_ - oldRadius) <= 1e-6f) || polyCountX_ != oldX || polyCountY_ != oldY)
        generate();
    ISceneNode::readAttributes(a, options);
}

void CSphereSceneNode::registerForRendering()
{
    if (isShown() && manager_)
        manager_->enlistForPass(this, PassAutomatic);
    ISceneNode::registerForRendering();
}

void CSphereSceneNode::draw()
{
    // The early return lets the debug code use the manager, driver and mesh without testing them
    // again.
    if (!drawBufferZero(manager_, mesh_, world_))
        return;
    if (debugFlags_ & 1) {
        vxr::IVideoDriver* driver = manager_->driver();
        vxr::SMaterial plain;
        plain.Lighting = 0;
        driver->applyMaterial(plain);
        // The bounds are in mesh coordinates and rely on the world transform that drawBufferZero
        // left set.
        driver->drawBox3D(mesh_->bufferAt(0)->bounds(), SColor32(0xFFFFFFFFu));
    }
}

vxr::SMaterial& CSphereSceneNode::materialAt(uint32_t index)
{
    if (index == 0 && mesh_ && mesh_->bufferTotal())
        return mesh_->bufferAt(0)->material();
    return ISceneNode::materialAt(index);
}

ISceneNode* CSphereSceneNode::duplicate(ISceneNode* newParent, ISceneManager* newManager)
{
    ISceneNode* parent = newParent ? newParent : parent_;
    ISceneManager* manager = newManager ? newManager : manager_;
    CSphereSceneNode* copy = new CSphereSceneNode(radius_, polyCountX_, polyCountY_, parent, manager, id_, true, position_);
    copy->copyNodeState(this, manager);
    // Both sides are tested because the copy's manager may have no geometry creator even if this
    // node's has one.
    if (mesh_ && mesh_->bufferTotal() && copy->mesh_ && copy->mesh_->bufferTotal())
        copy->mesh_->bufferAt(0)->material() = mesh_->bufferAt(0)->material();
    // As for the cube, only a copy without a parent leaves its creation reference to the caller.
    if (parent)
        copy->drop();
    return copy;
}

} // namespace vxs
} // namespace vxe
