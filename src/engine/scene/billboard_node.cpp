/*
 * Builds a quad in world space around the node's position on each draw, from the active camera's
 * direction and up vector, and hands it to the driver as two triangles. The four stored vertices
 * are shared state: the constructor fixes their texture coordinates, setShades fills their
 * colours, and draw rewrites positions and normals. Size changes end in setBillboardSize, which
 * also refits the bounds.
 */
#include "engine/scene/billboard_node.h"

#include "engine/attributes/attributes.h"
#include "engine/foundation/video_interfaces.h"
#include "engine/scene/camera_node.h"
#include "engine/scene/scene_manager.h"

namespace vxe {
namespace vxs {

CBillboardSceneNode::CBillboardSceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id, bool suspended,
                                         const vector3d<float>& position, const SBillboardSize& size, SColor32 topColour,
                                         SColor32 bottomColour)
    : IBillboardSceneNode(parent, manager, id, suspended, position)
{
    corners_[0].texCoord = vector2d<float>(1, 1);
    corners_[1].texCoord = vector2d<float>(1, 0);
    corners_[2].texCoord = vector2d<float>(0, 0);
    corners_[3].texCoord = vector2d<float>(0, 1);
    setBillboardSize(size);
    setShades(topColour, bottomColour);
}

void CBillboardSceneNode::setBillboardSize(const SBillboardSize& size)
{
    size_ = size;
    if (size_.width == 0.0f)
        size_.width = 1.0f;
    if (size_.height == 0.0f)
        size_.height = 1.0f;
    // The half extent is a third of the mean side: 3 by 3 gives 6 * 0.16666667 = 1, a box from -1
    // to 1 on each axis.
    const float a = (size.width + size.height) * 0.16666667f;
    bounds_ = box3d<float>(vector3d<float>(-a, -a, -a), vector3d<float>(a, a, a));
}

void CBillboardSceneNode::setShades(SColor32 top, SColor32 bottom)
{
    corners_[1].colour = corners_[2].colour = top;
    corners_[0].colour = corners_[3].colour = bottom;
}

void CBillboardSceneNode::shades(SColor32& top, SColor32& bottom) const
{
    top = corners_[1].colour;
    bottom = corners_[0].colour;
}

void CBillboardSceneNode::registerForRendering()
{
    if (isShown() && manager_)
        manager_->enlistForPass(this, PassAutomatic);
    ISceneNode::registerForRendering();
}

void CBillboardSceneNode::draw()
{
    vxr::IVideoDriver* driver = manager_ ? manager_->driver() : nullptr;
    ICameraSceneNode* camera = manager_ ? manager_->activeCamera() : nullptr;
    if (!driver || !camera)
        return;
    const vector3d<float> p = worldPosition();
    const vector3d<float> c = camera->worldPosition();
    const vector3d<float> t = camera->lookTarget();
    const vector3d<float> u = camera->upDirection();
    vector3d<float> view = t - c;
    view.normalize();
    vector3d<float> horizontal = u.cross(view);
    // With up along the view direction the cross product has no length, so swapping x and y of up
    // supplies an axis: (0, 1, 0) gives (1, 0, 0).
    if (horizontal.getLength() == 0.0f)
        horizontal = vector3d<float>(u.y, u.x, u.z);
    horizontal.normalize();
    horizontal *= 0.5f * size_.width;
    // Vertical points away from up: up (0, 1, 0) and view (0, 0, 1) give horizontal (1, 0, 0) and
    // vertical (0, -1, 0). So corners 1 and 2, which subtract it, are the top edge.
    vector3d<float> vertical = horizontal.cross(view);
    vertical.normalize();
    vertical *= 0.5f * size_.height;
    // Reversed only after both cross products: they need the forward direction, the normals the
    // one back to the camera.
    view *= -1.0f;
    for (vxr::S3DVertex& corner : corners_)
        corner.normal = view;
    corners_[0].position = p + horizontal + vertical;
    corners_[1].position = p + horizontal - vertical;
    corners_[2].position = p - horizontal - vertical;
    corners_[3].position = p - horizontal + vertical;
    if (debugFlags_ & 1) {
        driver->setTransformMatrix(1, world_);
        vxr::SMaterial plain;
        plain.Lighting = 0;
        driver->applyMaterial(plain);
        driver->drawBox3D(bounds_, SColor32(0x00D0C398u));
    }
    // The corners are already in world space, so the matrix set for the debug box must not stay in
    // force.
    driver->setTransformMatrix(1, identityMatrix());
    driver->applyMaterial(material_);
    driver->drawTriangles(corners_, 4, cornerIndices_, 2);
}

void CBillboardSceneNode::writeAttributes(vxl::IAttributes* a, const void* options) const
{
    ISceneNode::writeAttributes(a, options);
    if (!a)
        return;
    a->addFloat("Width", size_.width);
    a->addFloat("Height", size_.height);
    a->addColor("Shade_Top", corners_[1].colour);
    a->addColor("Shade_Down", corners_[0].colour);
}

void CBillboardSceneNode::readAttributes(vxl::IAttributes* a, const void* options)
{
    if (!a)
        return;
    ISceneNode::readAttributes(a, options);
    size_.width = a->getFloat("Width");
    size_.height = a->getFloat("Height");
    setShades(a->getColor("Shade_Top"), a->getColor("Shade_Down"));
    // The argument is the field itself, so a zero side just read becomes 1 before the bounds are
    // computed from it.
    setBillboardSize(size_);
}

ISceneNode* CBillboardSceneNode::duplicate(ISceneNode* newParent, ISceneManager* newManager)
{
    ISceneNode* parent = newParent ? newParent : parent_;
    ISceneManager* manager = newManager ? newManager : manager_;
    CBillboardSceneNode* copy = new CBillboardSceneNode(parent, manager, id_, true, position_, size_);
    copy->copyNodeState(this, manager);
    copy->material_ = material_;
    // With a parent, the creation reference is given up and the caller must not drop the result;
    // without one, the caller keeps that reference.
    if (parent)
        copy->drop();
    return copy;
}

} // namespace vxs
} // namespace vxe
