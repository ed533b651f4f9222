/*
 * Turns an eye position, a look target and lens values into view and projection matrices, and
 * derives from their product the six planes and the box of the visible volume. The setters mostly
 * store values: lens setters rebuild the projection at once, while the view matrix and the planes
 * wait for updateView, which resume runs. Registering for rendering calls resume first, so the
 * active camera's draw hands the driver matrices that match the current target and position.
 */
#include "engine/scene/camera_node.h"

#include <cmath>
#include <cstring>

#include "engine/attributes/attributes.h"
#include "engine/foundation/video_interfaces.h"

namespace vxe {
namespace vxs {

namespace {

float floatOfBits(uint32_t bits)
{
    float f;
    // Copying the bytes reinterprets the bits without breaking the aliasing rules, which a pointer
    // cast would do.
    std::memcpy(&f, &bits, 4);
    return f;
}

} // namespace

// ---------------------------------------------------------------- view volume

SViewVolume::SViewVolume() : bounds(vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1))
{
    for (plane3d<float>& p : planes)
        p = plane3d<float>(vector3d<float>(0, 1, 0), 0.0f);
}

// Each plane is a sum or difference of rows of the combined matrix, with row i held in c[i],
// c[i+4], c[i+8] and c[i+12]. Near uses the third row alone because clip depth starts at 0, not
// -1. cameraPosition must be set beforehand, since refitBounds starts the box from it.
void SViewVolume::setFromMatrix(const CMatrix4<float>& c)
{
    auto set = [&](Plane p, float x, float y, float z, float d) {
        planes[p] = plane3d<float>(vector3d<float>(x, y, z), d);
    };
    set(Far, c[3] - c[2], c[7] - c[6], c[11] - c[10], c[15] - c[14]);
    set(Near, c[2], c[6], c[10], c[14]);
    set(Left, c[3] + c[0], c[7] + c[4], c[11] + c[8], c[15] + c[12]);
    set(Right, c[3] - c[0], c[7] - c[4], c[11] - c[8], c[15] - c[12]);
    set(Bottom, c[3] + c[1], c[7] + c[5], c[11] + c[9], c[15] + c[13]);
    set(Top, c[3] - c[1], c[7] - c[5], c[11] - c[9], c[15] - c[13]);
    for (plane3d<float>& p : planes) {
        // The negative factor gives unit normals that point out of the volume. For an identity
        // matrix, Left starts as (1, 0, 0) with D = 1 and becomes (-1, 0, 0) with D = -1, so a
        // point inside gives a value of at most 0.
        const float s = -1.0f / static_cast<float>(std::sqrt(static_cast<double>(p.normal.dot(p.normal))));
        p.normal *= s;
        p.D *= s;
    }
    refitBounds();
}

vector3d<float> SViewVolume::farCorner(Plane a, Plane b) const
{
    vector3d<float> p;
    // When the three planes share no single point, the origin stands in for the corner and
    // refitBounds takes it into the box.
    if (!planes[Far].intersectWithPlanes(planes[a], planes[b], p))
        return vector3d<float>(0, 0, 0);
    return p;
}

void SViewVolume::transformBy(const CMatrix4<float>& matrix)
{
    const CMatrix4<float> inverseTransposed(matrix, CMatrix4<float>::InverseTransposed);
    for (plane3d<float>& p : planes) {
        // The plane equation is normal.dot(p) + D = 0, so this point lies on the plane as long as
        // the normal has unit length, as setFromMatrix leaves it. The point moves with the full
        // matrix, but the normal needs the inverse transpose to stay perpendicular under uneven
        // scaling; D then follows from the two.
        vector3d<float> point = p.normal * -p.D;
        matrix.transformPoint(point);
        vector3d<float> normal = p.normal;
        inverseTransposed.rotateVector(normal);
        p.normal = normal;
        p.D = -point.dot(normal);
    }
    matrix.transformPoint(cameraPosition);
    refitBounds();
}

void SViewVolume::refitBounds()
{
    // In a perspective volume the near corners lie between the eye and the far corners, so these
    // five points enclose them too.
    bounds.reset(cameraPosition);
    bounds.ExtendToPoint(farCorner(Top, Left));
    bounds.ExtendToPoint(farCorner(Top, Right));
    bounds.ExtendToPoint(farCorner(Bottom, Left));
    bounds.ExtendToPoint(farCorner(Bottom, Right));
}

// ---------------------------------------------------------------- camera

CCameraSceneNode::CCameraSceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id, const vector3d<float>& position,
                                   const vector3d<float>& lookTarget)
    : ICameraSceneNode(parent, manager, id, false, position), target_(lookTarget), fov_(floatOfBits(0x3F860A92u)),
      aspect_(floatOfBits(0x3FAAAAABu))
{
    // The render target's shape replaces the default aspect; a target of zero height is passed
    // over to avoid dividing by zero.
    if (manager) {
        if (vxr::IVideoDriver* d = manager->driver()) {
            const vxl::dimension2du& size = d->targetSize();
            if (size.Height != 0)
                aspect_ = static_cast<float>(size.Width) / static_cast<float>(size.Height);
        }
    }
    rebuildProjection();
    refreshVolume();
}

void CCameraSceneNode::rebuildProjection() { volume_.projectionTransform.setPerspectiveRightHanded(fov_, aspect_, near_, far_); }

void CCameraSceneNode::refreshVolume()
{
    // The position goes first because setFromMatrix ends by fitting the box around it.
    volume_.cameraPosition = worldPosition();
    volume_.setFromMatrix(volume_.projectionTransform * volume_.viewTransform);
}

void CCameraSceneNode::updateView()
{
    const vector3d<float> eye = worldPosition();
    vector3d<float> d = target_ - eye;
    d.normalize();
    vector3d<float> up = up_;
    up.normalize();
    const float dot = std::fabs(d.dot(up));
    // An up vector along the line of sight defines no sideways axis, so the local copy is tilted:
    // looking straight down with up (0, 1, 0) gives a dot of 1 and up becomes (0.5, 1, 0). The
    // stored up_ stays as it was.
    if (nearlyEqual(dot, 1.0f, 1e-6f))
        up.x += 0.5f;
    volume_.viewTransform.setLookAtRightHanded(eye, target_, up);
    // As the right-hand factor, the adjustment acts on world points before the look-at matrix
    // does.
    volume_.viewTransform = volume_.viewTransform * adjustment_;
    refreshVolume();
}

void CCameraSceneNode::resume(uint8_t mode)
{
    ISceneNode::resume(mode);
    updateView();
}

void CCameraSceneNode::registerForRendering()
{
    resume(0);
    if (manager_ && static_cast<ISceneNode*>(manager_->activeCamera()) == this)
        manager_->enlistForPass(this, PassCamera);
    ISceneNode::registerForRendering();
}

void CCameraSceneNode::draw()
{
    vxr::IVideoDriver* d = manager_ ? manager_->driver() : nullptr;
    if (!d)
        return;
    d->setTransformMatrix(2, volume_.projectionTransform);
    d->setTransformMatrix(0, volume_.viewTransform);
}

const vector3d<float>& CCameraSceneNode::setRelativeRotation(const vector3d<float>& rotation)
{
    // With binding on, rotation and target are kept in step: the target is placed one unit ahead
    // of the eye along the turned z axis. With it off, turning the node leaves the target alone,
    // and updateView aims by the target only.
    if (binding_)
        target_ = worldPosition() + vector3d<float>(0, 0, 1).rotatedByEulerDegrees(rotation);
    viewStale_ = 1;
    return rotation_ = rotation;
}

const vector3d<float>& CCameraSceneNode::setRelativePosition(const vector3d<float>& position)
{
    viewStale_ = 1;
    return position_ = position;
}

void CCameraSceneNode::setLookTarget(const vector3d<float>& target)
{
    target_ = target;
    if (binding_)
        rotation_ = (target - worldPosition()).headingPitchDegrees();
    viewStale_ = 1;
}

void CCameraSceneNode::assignProjection(const CMatrix4<float>& matrix, bool orthographic)
{
    // The planes keep the old projection until refreshVolume runs. A later call to a lens setter
    // such as setNearDistance replaces this matrix with a perspective one.
    volume_.projectionTransform = matrix;
    orthographic_ = orthographic ? 1 : 0;
}

void CCameraSceneNode::setNearDistance(float f)
{
    near_ = f;
    rebuildProjection();
}

void CCameraSceneNode::setFarDistance(float f)
{
    far_ = f;
    rebuildProjection();
}

void CCameraSceneNode::setAspect(float f)
{
    aspect_ = f;
    rebuildProjection();
}

void CCameraSceneNode::setFieldOfView(float f)
{
    fov_ = f;
    rebuildProjection();
}

bool CCameraSceneNode::OnEvent(const SEvent& event)
{
    if (!inputEnabled_)
        return false;
    // Animators are asked in list order, and the first to consume the event ends the search, so
    // later ones do not see it.
    for (ISceneNodeAnimator* a : animators_)
        if (a->wantsEvents() && a->OnEvent(event))
            return true;
    return false;
}

void CCameraSceneNode::writeAttributes(vxl::IAttributes* a, const void* options) const
{
    ISceneNode::writeAttributes(a, options);
    if (!a)
        return;
    a->addVector3D("Target", target_);
    a->addVector3D("UpVector", up_);
    a->addFloat("Fovy", fov_);
    a->addFloat("Aspect", aspect_);
    a->addFloat("ZNear", near_);
    a->addFloat("ZFar", far_);
    a->addBool("Binding", binding_);
}

void CCameraSceneNode::readAttributes(vxl::IAttributes* a, const void* options)
{
    ISceneNode::readAttributes(a, options);
    if (!a)
        return;
    // Assigned directly and not through setLookTarget, so the stored target leaves the rotation
    // just read unchanged even with binding on.
    target_ = a->getVector3D("Target");
    up_ = a->getVector3D("UpVector");
    fov_ = a->getFloat("Fovy");
    aspect_ = a->getFloat("Aspect");
    near_ = a->getFloat("ZNear");
    far_ = a->getFloat("ZFar");
    binding_ = a->getBool("Binding");
    // The projection must be rebuilt before the volume, which multiplies it with the view matrix.
    rebuildProjection();
    refreshVolume();
}

ISceneNode* CCameraSceneNode::duplicate(ISceneNode* newParent, ISceneManager* newManager)
{
    ISceneNode* parent = newParent ? newParent : parent_;
    ISceneManager* manager = newManager ? newManager : manager_;
    CCameraSceneNode* copy = new CCameraSceneNode(parent, manager, id_, position_, target_);
    copy->copyNodeState(this, manager);
    copy->orthographic_ = orthographic_;
    copy->viewStale_ = viewStale_;
    copy->up_ = up_;
    copy->fov_ = fov_;
    copy->aspect_ = aspect_;
    copy->near_ = near_;
    copy->far_ = far_;
    copy->adjustment_ = adjustment_;
    copy->inputEnabled_ = inputEnabled_;
    copy->binding_ = binding_;
    // The constructor computed its projection from default lens values, so it has to be redone
    // once the copied ones are in place.
    copy->rebuildProjection();
    copy->refreshVolume();
    if (parent)
        copy->drop();
    return copy;
}

} // namespace vxs
} // namespace vxe
