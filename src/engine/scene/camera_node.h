#pragma once
// The stock camera: a look target, an up direction and a perspective
// projection; from them and its world position it keeps a view transform
// and a view volume (six planes and a box) for culling.
#include <cstdint>

#include "engine/foundation/engine_log.h"
#include "engine/scene/scene_manager.h"

namespace vxe {
namespace vxs {

struct SViewVolume {
    enum Plane { Far = 0, Near = 1, Left = 2, Right = 3, Bottom = 4, Top = 5 };

    SViewVolume();
    // Planes (normals pointing out) and bounds from a combined projection x view matrix.
    void setFromMatrix(const CMatrix4<float>& combined);
    // The box of the camera position and the four far corners.
    void refitBounds();
    // Expresses the volume in the coordinates the matrix maps into: each
    // plane's point is mapped, its normal by the inverse transpose (not
    // normalised again); then the camera position; then the bounds.
    void transformBy(const CMatrix4<float>& matrix);
    // The far corner where the far plane meets two side planes; (0, 0, 0) when they do not meet.
    vector3d<float> farCorner(Plane a, Plane b) const;

    vector3d<float> cameraPosition;
    plane3d<float> planes[6];
    box3d<float> bounds;
    CMatrix4<float> viewTransform;
    CMatrix4<float> projectionTransform;
};

class ICameraSceneNode : public ISceneNode, public IEventReceiver {
public:
    using ISceneNode::ISceneNode;

    virtual void assignProjection(const CMatrix4<float>& matrix, bool orthographic = false) = 0;
    virtual const CMatrix4<float>& projection() const = 0;
    virtual const CMatrix4<float>& viewTransform() const = 0;
    virtual void setViewAdjustment(const CMatrix4<float>& matrix) = 0;
    virtual const CMatrix4<float>& viewAdjustment() const = 0;
    virtual void setLookTarget(const vector3d<float>& target) = 0;
    virtual const vector3d<float>& lookTarget() const = 0;
    virtual void setUpDirection(const vector3d<float>& up) = 0;
    virtual const vector3d<float>& upDirection() const = 0;
    virtual float nearDistance() const = 0;
    virtual float farDistance() const = 0;
    virtual float aspect() const = 0;
    virtual float fieldOfView() const = 0;
    virtual void setNearDistance(float f) = 0;
    virtual void setFarDistance(float f) = 0;
    virtual void setAspect(float f) = 0;
    virtual void setFieldOfView(float f) = 0;
    virtual const SViewVolume& viewVolume() const = 0;
    virtual void setInputEnabled(bool enabled) = 0;
    virtual bool inputEnabled() const = 0;
    virtual bool isOrthographic() const { return orthographic_ != 0; }
    // Runs resume (0) when something moved since the last refresh; returns whether it did.
    virtual bool refreshIfChanged()
    {
        const bool stale = viewStale_ != 0;
        if (stale) {
            viewStale_ = 0;
            resume(0);
        }
        return stale;
    }
    virtual void setTargetBinding(bool bound) = 0;
    virtual bool targetBinding() const = 0;
    virtual float auxValue() const = 0;
    virtual void setAuxValue(float value) = 0;

protected:
    uint8_t orthographic_ = 0;
    uint8_t viewStale_ = 1;
};

class CCameraSceneNode : public ICameraSceneNode {
public:
    CCameraSceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id = -1,
                     const vector3d<float>& position = vector3d<float>(0, 0, 0),
                     const vector3d<float>& lookTarget = vector3d<float>(0, 0, 100));

    void writeAttributes(vxl::IAttributes* attributes, const void* options = nullptr) const override;
    void readAttributes(vxl::IAttributes* attributes, const void* options = nullptr) override;
    void registerForRendering() override;
    void resume(uint8_t mode) override;
    void draw() override;
    const box3d<float>& localBounds() const override { return volume_.bounds; }
    const vector3d<float>& setRelativeRotation(const vector3d<float>& rotation) override;
    const vector3d<float>& setRelativePosition(const vector3d<float>& position) override;
    uint32_t kindCode() const override { return vxs::kindCode('c', 'a', 'm', '_'); }
    ISceneNode* duplicate(ISceneNode* newParent = nullptr, ISceneManager* newManager = nullptr) override;

    void assignProjection(const CMatrix4<float>& matrix, bool orthographic = false) override;
    const CMatrix4<float>& projection() const override { return volume_.projectionTransform; }
    const CMatrix4<float>& viewTransform() const override { return volume_.viewTransform; }
    void setViewAdjustment(const CMatrix4<float>& matrix) override { adjustment_ = matrix; }
    const CMatrix4<float>& viewAdjustment() const override { return adjustment_; }
    void setLookTarget(const vector3d<float>& target) override;
    const vector3d<float>& lookTarget() const override { return target_; }
    void setUpDirection(const vector3d<float>& up) override
    {
        up_ = up;
        viewStale_ = 1;
    }
    const vector3d<float>& upDirection() const override { return up_; }
    float nearDistance() const override { return near_; }
    float farDistance() const override { return far_; }
    float aspect() const override { return aspect_; }
    float fieldOfView() const override { return fov_; }
    void setNearDistance(float f) override;
    void setFarDistance(float f) override;
    void setAspect(float f) override;
    void setFieldOfView(float f) override;
    const SViewVolume& viewVolume() const override { return volume_; }
    void setInputEnabled(bool enabled) override { inputEnabled_ = enabled; }
    bool inputEnabled() const override { return inputEnabled_; }
    void setTargetBinding(bool bound) override { binding_ = bound; }
    bool targetBinding() const override { return binding_; }
    float auxValue() const override { return aux_; }
    void setAuxValue(float value) override { aux_ = value; }

    // Hands the event to the animators that want events, in order.
    bool OnEvent(const SEvent& event) override;

private:
    void rebuildProjection();
    void updateView();
    void refreshVolume();

    vector3d<float> target_;
    vector3d<float> up_{0, 1, 0};
    float fov_;
    float aspect_;
    float near_ = 1.0f;
    float far_ = 10.0f;
    float aux_ = 0.0f;
    SViewVolume volume_;
    CMatrix4<float> adjustment_;
    bool inputEnabled_ = true;
    bool binding_ = false;
};

} // namespace vxs
} // namespace vxe
