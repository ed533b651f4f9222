/*
 * Implements a light as a scene node around one driver light record. Registration refreshes the
 * record from the world transform and enlists the node for the light pass; draw then adds the
 * record to the driver and stores the index it gets back. That index is what later lets setShown
 * switch the driver's light, so the two methods share driverLightIndex_ and lightOn_. The kind in
 * the record decides how direction, position, box and culling mode are derived.
 */
#include "engine/scene/light_node.h"

#include "engine/attributes/attributes.h"

namespace vxe {
namespace vxs {

// The position of each name is the LightKind value it stands for, so the order must match the
// enum: writing and reading attributes both go through this table.
const char* const lightKindNames[4] = {"Point", "Spot", "Directional", nullptr};

CLightSceneNode::CLightSceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id, const vector3d<float>& position,
                                 const SColorFloat& colour, float radius)
    : ILightSceneNode(parent, manager, id, false, position), bounds_(vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1))
{
    light_.DiffuseColor = colour;
    light_.SpecularColor = colour.interpolated(SColorFloat(1, 1, 1, 1), 0.7f);
    setLightRadius(radius);
}

// Replaces the attenuation as well, so a custom one must be set after the radius. A radius of 100
// gives a linear term of 0.01.
void CLightSceneNode::setLightRadius(float radius)
{
    light_.Radius = radius;
    light_.Attenuation = vector3d<float>(0, 1.0f / radius, 0);
    recalculate();
}

// A kind outside the three known ones passes both tests and leaves the derived values as they
// were.
void CLightSceneNode::recalculate()
{
    const uint32_t kind = light_.Type;
    if (kind == LightSpot || kind == LightDirectional) {
        // The light shines along the node's local +Z axis; only the rotation of the world
        // transform matters here.
        vector3d<float> d(0, 0, 1);
        world_.rotateVector(d);
        d.normalize();
        light_.Direction = d;
    }
    if (kind == LightPoint || kind == LightSpot) {
        // The half edge of the box grows with the square of the radius: a radius of 100 gives 100
        // * 100 * 0.5 = 5000.
        const float r = light_.Radius * light_.Radius * 0.5f;
        bounds_ = box3d<float>(vector3d<float>(-r, -r, -r), vector3d<float>(r, r, r));
        AutomaticCullingMode = CullingBox;
        light_.Position = worldPosition();
    } else if (kind == LightDirectional) {
        // A directional light has no place, so its box is empty and culling must be off, or that
        // box could get the light culled.
        bounds_ = box3d<float>(vector3d<float>(0, 0, 0), vector3d<float>(0, 0, 0));
        AutomaticCullingMode = CullingOff;
    }
}

void CLightSceneNode::registerForRendering()
{
    recalculate();
    if (isShown() && manager_)
        manager_->enlistForPass(this, PassLight);
    ISceneNode::registerForRendering();
}

void CLightSceneNode::resume(uint8_t mode)
{
    // The base goes first, since recalculate reads the node state it may have changed.
    ISceneNode::resume(mode);
    recalculate();
}

void CLightSceneNode::draw()
{
    vxr::IVideoDriver* driver = manager_ ? manager_->driver() : nullptr;
    if (!driver)
        return;
    if (debugFlags_ & 1) {
        driver->setTransformMatrix(1, world_);
        vxr::SMaterial plain;
        // Lighting is off so the debug lines show the plain diffuse colour.
        plain.Lighting = 0;
        driver->applyMaterial(plain);
        const SColor32 colour = light_.DiffuseColor.toColor32();
        if (light_.Type == LightDirectional)
            driver->drawLine3D(vector3d<float>(0, 0, 0), light_.Direction * light_.Radius, colour);
        else
            driver->drawBox3D(bounds_, colour);
    }
    // The index must be stored before setShown, which uses it to put the new driver light into the
    // remembered on or off state.
    driverLightIndex_ = driver->addLight(light_);
    setShown(lightOn_);
}

void CLightSceneNode::setShown(bool shown)
{
    ISceneNode::setShown(shown);
    vxr::IVideoDriver* driver = manager_ ? manager_->driver() : nullptr;
    // Before the first draw the index is -1, so only the node's own flag changes and lightOn_
    // stays true.
    if (driverLightIndex_ >= 0 && driver) {
        lightOn_ = shown;
        driver->switchLight(static_cast<uint32_t>(driverLightIndex_), shown);
    }
}

void CLightSceneNode::writeAttributes(vxl::IAttributes* a, const void* options) const
{
    ISceneNode::writeAttributes(a, options);
    if (!a)
        return;
    a->addColorF("AmbientColor", light_.AmbientColor);
    a->addColorF("DiffuseColor", light_.DiffuseColor);
    a->addColorF("SpecularColor", light_.SpecularColor);
    a->addVector3D("Attenuation", light_.Attenuation);
    a->addFloat("Radius", light_.Radius);
    a->addFloat("OuterCone", light_.OuterCone);
    a->addFloat("InnerCone", light_.InnerCone);
    a->addFloat("Falloff", light_.Falloff);
    a->addBool("CastShadows", light_.CastShadows != 0);
    a->addEnum("LightType", static_cast<int32_t>(light_.Type), lightKindNames);
}

void CLightSceneNode::readAttributes(vxl::IAttributes* a, const void* options)
{
    if (!a)
        return;
    light_.AmbientColor = a->getColorF("AmbientColor");
    light_.DiffuseColor = a->getColorF("DiffuseColor");
    light_.SpecularColor = a->getColorF("SpecularColor");
    // Stored straight into the record, not through setLightRadius, so the attenuation is not
    // derived again: it is read below or keeps its present value.
    light_.Radius = a->getFloat("Radius");
    if (a->contains("Attenuation"))
        light_.Attenuation = a->getVector3D("Attenuation");
    if (a->contains("OuterCone"))
        light_.OuterCone = a->getFloat("OuterCone");
    if (a->contains("InnerCone"))
        light_.InnerCone = a->getFloat("InnerCone");
    if (a->contains("Falloff"))
        light_.Falloff = a->getFloat("Falloff");
    light_.CastShadows = a->getBool("CastShadows") ? 1 : 0;
    const int32_t kind = a->getEnumIndex("LightType", lightKindNames);
    // A missing or unknown kind name reads as a point light.
    light_.Type = kind < 0 ? LightPoint : static_cast<uint32_t>(kind);
    recalculate();
    ISceneNode::readAttributes(a, options);
}

ISceneNode* CLightSceneNode::duplicate(ISceneNode* newParent, ISceneManager* newManager)
{
    ISceneNode* parent = newParent ? newParent : parent_;
    ISceneManager* manager = newManager ? newManager : manager_;
    CLightSceneNode* copy = new CLightSceneNode(parent, manager, id_, position_, light_.DiffuseColor, light_.Radius);
    copy->copyNodeState(this, manager);
    // The constructor derived specular colour and attenuation afresh; copying the whole record
    // restores the source's own values and its kind. The driver index is not copied, as the copy
    // has no driver light yet.
    copy->light_ = light_;
    copy->bounds_ = bounds_;
    // With a parent, the creation reference is given up and the parent keeps the copy alive;
    // without one, that reference passes to the caller.
    if (parent)
        copy->drop();
    return copy;
}

} // namespace vxs
} // namespace vxe
