/*
 * Declares the light interface and the node that implements it. The simple setters write only the
 * record, while the values derived from it wait for recalculate, which runs on radius changes,
 * attribute reading, resuming and registration for rendering.
 */
#pragma once
// The stock light: one light record kept in step with the node's world
// transform and handed to the video driver each frame it is drawn.
#include <cstdint>

#include "engine/driver/video_driver.h"
#include "engine/scene/scene_manager.h"

namespace vxe {
namespace vxs {

// The values double as indices into lightKindNames.
enum LightKind : uint32_t { LightPoint = 0, LightSpot = 1, LightDirectional = 2 };
// The kind names, null-terminated.
extern const char* const lightKindNames[4];

class ILightSceneNode : public ISceneNode {
public:
    using ISceneNode::ISceneNode;
    virtual void setLightRecord(const vxr::SLight& record) = 0;
    // Gives direct access to the live record; edits made through it skip recalculate, so box and
    // culling mode follow only at its next run.
    virtual vxr::SLight& lightRecord() = 0;
    virtual const vxr::SLight& lightRecord() const = 0;
    virtual void setLightRadius(float radius) = 0;
    virtual float lightRadius() const = 0;
    virtual void setLightKind(uint32_t kind) = 0;
    virtual uint32_t lightKind() const = 0;
    virtual void setCastsShadows(bool casts) = 0;
    virtual bool castsShadows() const = 0;
};

class CLightSceneNode : public ILightSceneNode {
public:
    CLightSceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id = -1,
                    const vector3d<float>& position = vector3d<float>(0, 0, 0),
                    const SColorFloat& colour = SColorFloat(1, 1, 1, 1), float radius = 100.0f);

    void writeAttributes(vxl::IAttributes* attributes, const void* options = nullptr) const override;
    void readAttributes(vxl::IAttributes* attributes, const void* options = nullptr) override;
    void registerForRendering() override;
    void resume(uint8_t mode) override;
    void draw() override;
    const box3d<float>& localBounds() const override { return bounds_; }
    void setShown(bool shown) override;
    uint32_t kindCode() const override { return vxs::kindCode('l', 'g', 'h', 't'); }
    ISceneNode* duplicate(ISceneNode* newParent = nullptr, ISceneManager* newManager = nullptr) override;

    // Overwrites everything, including derived direction and position, which recalculate later
    // sets again as the kind requires.
    void setLightRecord(const vxr::SLight& record) override { light_ = record; }
    vxr::SLight& lightRecord() override { return light_; }
    const vxr::SLight& lightRecord() const override { return light_; }
    void setLightRadius(float radius) override;
    float lightRadius() const override { return light_.Radius; }
    // Does not recalculate, so until the next run the box and culling mode still belong to the
    // former kind.
    void setLightKind(uint32_t kind) override { light_.Type = kind; }
    uint32_t lightKind() const override { return light_.Type; }
    void setCastsShadows(bool casts) override { light_.CastShadows = casts ? 1 : 0; }
    bool castsShadows() const override { return light_.CastShadows != 0; }

    int32_t driverLightIndex() const { return driverLightIndex_; }
    bool lightOn() const { return lightOn_; }

private:
    void recalculate();

    vxr::SLight light_;
    // In local space, centred on the node; derived from the radius and kind.
    box3d<float> bounds_;
    // The index from the latest addLight; -1 until the first draw.
    int32_t driverLightIndex_ = -1;
    // The state draw applies to each newly added driver light.
    bool lightOn_ = true;
};

} // namespace vxs
} // namespace vxe
