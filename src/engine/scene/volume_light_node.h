/*
 * Puts an abstract interface for the beam's subdivisions and its two colours over a concrete scene
 * node that holds one mesh pointer. The numbers behind the mesh are fields of the node, and the
 * inline getters answer from these fields alone, so they work whether or not there is a mesh.
 * Callers that use the mesh itself have to allow for a null pointer.
 */
#pragma once
// A translucent beam of light: the geometry creator's volume-light mesh,
// coloured from a foot colour to a tail colour, regenerated whenever one of
// its numbers changes.
#include <cstdint>

#include "engine/scene/mesh.h"
#include "engine/scene/scene_node.h"

namespace vxe {
namespace vxs {

class IVolumeLightSceneNode : public ISceneNode {
public:
    using ISceneNode::ISceneNode;
    virtual void setSubdivideU(uint32_t n) = 0;
    virtual void setSubdivideV(uint32_t n) = 0;
    virtual uint32_t subdivideU() const = 0;
    virtual uint32_t subdivideV() const = 0;
    virtual void setFootColour(SColor32 colour) = 0;
    virtual void setTailColour(SColor32 colour) = 0;
    virtual SColor32& footColour(SColor32& out) const = 0;
    virtual SColor32& tailColour(SColor32& out) const = 0;
};

class CVolumeLightSceneNode : public IVolumeLightSceneNode {
public:
    CVolumeLightSceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id, uint32_t subdivideU, uint32_t subdivideV,
                          SColor32 footColour, SColor32 tailColour, const vector3d<float>& position = vector3d<float>(0, 0, 0),
                          const vector3d<float>& rotation = vector3d<float>(0, 0, 0),
                          const vector3d<float>& scale = vector3d<float>(1, 1, 1));
    ~CVolumeLightSceneNode() override;

    void writeAttributes(vxl::IAttributes* attributes, const void* options = nullptr) const override;
    void readAttributes(vxl::IAttributes* attributes, const void* options = nullptr) override;
    void registerForRendering() override;
    void draw() override;
    // Without a mesh (a subdivision the creator refused): the unit box.
    const box3d<float>& localBounds() const override;
    // Buffer i's material; without a mesh a material of the node's own.
    vxr::SMaterial& materialAt(uint32_t index) override;
    // A constant, so one material is reported even while mesh_ is null; materialAt therefore needs
    // something to return in that state.
    uint32_t materialCount() const override { return 1; }
    // The qualification is needed: inside the class the plain name finds this member, which takes
    // no arguments, and hides the namespace's function.
    uint32_t kindCode() const override { return vxs::kindCode('v', 'o', 'l', 'l'); }
    ISceneNode* duplicate(ISceneNode* newParent = nullptr, ISceneManager* newManager = nullptr) override;

    void setSubdivideU(uint32_t n) override;
    void setSubdivideV(uint32_t n) override;
    uint32_t subdivideU() const override { return subdivideU_; }
    uint32_t subdivideV() const override { return subdivideV_; }
    void setFootColour(SColor32 colour) override;
    void setTailColour(SColor32 colour) override;
    // Returns the caller's own variable, so changing the result later does not touch the node.
    SColor32& footColour(SColor32& out) const override { return out = footColour_; }
    SColor32& tailColour(SColor32& out) const override { return out = tailColour_; }

    IMesh* mesh() const { return mesh_; }
    float lightDistance() const { return lpDistance_; }
    const vector3d<float>& lightDimension() const { return lightDimension_; }

private:
    void generate();

    IMesh* mesh_ = nullptr;
    float lpDistance_ = 8.0f;
    // The subdivisions and colours have no default here, unlike the distance and the dimension, so
    // the constructor must set them before they are read.
    uint32_t subdivideU_;
    uint32_t subdivideV_;
    SColor32 footColour_;
    SColor32 tailColour_;
    vector3d<float> lightDimension_{1.0f, 1.2f, 1.0f};
    vxr::SMaterial spareMaterial_;
};

} // namespace vxs
} // namespace vxe
