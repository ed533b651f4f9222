/*
 * Keeps the mesh of a light volume in step with its settings and draws it in the transparent pass.
 * The constructor, the setters and the attribute reader all call generate(), which drops the old
 * mesh and asks the manager's geometry creator for a new one. The material lives in the mesh's
 * buffer, so a reference from materialAt() must not be kept across a rebuild. Without a mesh the
 * node draws nothing, yet still answers bounds and a material.
 */
#include "engine/scene/volume_light_node.h"

#include "engine/attributes/attributes.h"
#include "engine/foundation/video_interfaces.h"
#include "engine/scene/geometry_creator.h"
#include "engine/scene/scene_manager.h"

namespace vxe {
namespace vxs {

CVolumeLightSceneNode::CVolumeLightSceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id, uint32_t subdivideU,
                                             uint32_t subdivideV, SColor32 footColour, SColor32 tailColour,
                                             const vector3d<float>& position, const vector3d<float>& rotation,
                                             const vector3d<float>& scale)
    : IVolumeLightSceneNode(parent, manager, id, false, position, rotation, scale), subdivideU_(subdivideU),
      subdivideV_(subdivideV), footColour_(footColour), tailColour_(tailColour)
{
    generate();
}

CVolumeLightSceneNode::~CVolumeLightSceneNode()
{
    if (mesh_)
        mesh_->drop();
}

void CVolumeLightSceneNode::generate()
{
    if (mesh_)
        mesh_->drop();
    // Cleared before the creator is looked up: without a manager or creator the pointer stays
    // null, where a stale one would be dropped again by the next rebuild or the destructor.
    mesh_ = nullptr;
    IGeometryCreator* creator = manager_ ? manager_->geometryCreator() : nullptr;
    if (creator)
        mesh_ = creator->buildVolumeLight(subdivideU_, subdivideV_, footColour_, tailColour_, lpDistance_, lightDimension_);
}

void CVolumeLightSceneNode::writeAttributes(vxl::IAttributes* a, const void* options) const
{
    ISceneNode::writeAttributes(a, options);
    if (!a)
        return;
    a->addFloat("lpDistance", lpDistance_);
    a->addInt("subDivideU", static_cast<int32_t>(subdivideU_));
    a->addInt("subDivideV", static_cast<int32_t>(subdivideV_));
    a->addColor("footColor", footColour_);
    a->addColor("tailColor", tailColour_);
    a->addVector3D("lightDimension", lightDimension_);
}

void CVolumeLightSceneNode::readAttributes(vxl::IAttributes* a, const void* options)
{
    if (!a)
        return;
    lpDistance_ = a->getFloat("lpDistance");
    // Raises short distances to the minimum: 3 becomes 8, while 8 and above pass unchanged.
    if (!(lpDistance_ >= 8.0f)) // also a distance that is not a number
        lpDistance_ = 8.0f;
    subdivideU_ = static_cast<uint32_t>(a->getInt("subDivideU"));
    if (subdivideU_ == 0)
        subdivideU_ = 1;
    subdivideV_ = static_cast<uint32_t>(a->getInt("subDivideV"));
    if (subdivideV_ == 0)
        subdivideV_ = 1;
    footColour_ = a->getColor("footColor");
    tailColour_ = a->getColor("tailColor");
    lightDimension_ = a->getVector3D("lightDimension");
    // Called once, after all six settings are in; going through the setters would rebuild the mesh
    // for each changed value.
    generate();
    ISceneNode::readAttributes(a, options);
}

void CVolumeLightSceneNode::registerForRendering()
{
    if (isShown() && manager_)
        manager_->enlistForPass(this, PassTransparent);
    ISceneNode::registerForRendering();
}

void CVolumeLightSceneNode::draw()
{
    vxr::IVideoDriver* driver = manager_ ? manager_->driver() : nullptr;
    if (!driver || !mesh_ || mesh_->bufferTotal() == 0)
        return;
    IMeshBuffer* buffer = mesh_->bufferAt(0);
    driver->setTransformMatrix(1, world_);
    driver->applyMaterial(buffer->material());
    driver->drawBuffer(buffer);
}

const box3d<float>& CVolumeLightSceneNode::localBounds() const
{
    // Static because the method answers a reference, which must outlive the call when there is no
    // mesh to refer to.
    static const box3d<float> unit(vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1));
    return mesh_ ? mesh_->bounds() : unit;
}

vxr::SMaterial& CVolumeLightSceneNode::materialAt(uint32_t index)
{
    if (mesh_ && index < mesh_->bufferTotal())
        return mesh_->bufferAt(index)->material();
    // Gives callers something to refer to when the index is outside the mesh; draw() does not use
    // this material, so changes to it do not show.
    return spareMaterial_;
}

void CVolumeLightSceneNode::setSubdivideU(uint32_t n)
{
    // An equal value returns early, since a rebuild would replace the buffer and its material for
    // nothing.
    if (n == subdivideU_)
        return;
    subdivideU_ = n;
    generate();
}

void CVolumeLightSceneNode::setSubdivideV(uint32_t n)
{
    if (n == subdivideV_)
        return;
    subdivideV_ = n;
    generate();
}

void CVolumeLightSceneNode::setFootColour(SColor32 colour)
{
    if (colour == footColour_)
        return;
    footColour_ = colour;
    generate();
}

void CVolumeLightSceneNode::setTailColour(SColor32 colour)
{
    if (colour == tailColour_)
        return;
    tailColour_ = colour;
    generate();
}

ISceneNode* CVolumeLightSceneNode::duplicate(ISceneNode* newParent, ISceneManager* newManager)
{
    ISceneNode* parent = newParent ? newParent : parent_;
    ISceneManager* manager = newManager ? newManager : manager_;
    auto* copy = new CVolumeLightSceneNode(parent, manager, id_, subdivideU_, subdivideV_, footColour_, tailColour_, position_);
    copy->copyNodeState(this, manager);
    copy->materialAt(0) = materialAt(0);
    // With a parent, the creating reference is given up and the parent's keeps the copy alive;
    // without one the caller receives that reference and has to drop it.
    if (parent)
        copy->drop();
    return copy;
}

} // namespace vxs
} // namespace vxe
