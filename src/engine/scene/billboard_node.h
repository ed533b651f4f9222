/*
 * Declares the billboard interface and a node that implements it with a size, one material and
 * four vertices. The vertices also store the shades, so there is no separate colour field: a draw
 * replaces their positions and normals but leaves colours and texture coordinates alone.
 */
#pragma once
// A flat textured rectangle that always faces the active camera; its top
// and bottom edges carry their own vertex colours (the shades).
#include <cstdint>

#include "engine/driver/vertex.h"
#include "engine/scene/scene_manager.h"

namespace vxe {
namespace vxs {

class IBillboardSceneNode : public ISceneNode {
public:
    using ISceneNode::ISceneNode;
    virtual void setBillboardSize(const SBillboardSize& size) = 0;
    virtual const SBillboardSize& billboardSize() const = 0;
    virtual void setShades(SColor32 top, SColor32 bottom) = 0;
    virtual void setShade(SColor32 colour) = 0;
    virtual void shades(SColor32& top, SColor32& bottom) const = 0;
};

class CBillboardSceneNode : public IBillboardSceneNode {
public:
    CBillboardSceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id, bool suspended, const vector3d<float>& position,
                        const SBillboardSize& size, SColor32 topColour = SColor32(0xFFFFFFFFu),
                        SColor32 bottomColour = SColor32(0xFFFFFFFFu));

    void writeAttributes(vxl::IAttributes* attributes, const void* options = nullptr) const override;
    void readAttributes(vxl::IAttributes* attributes, const void* options = nullptr) override;
    void registerForRendering() override;
    void draw() override;
    const box3d<float>& localBounds() const override { return bounds_; }
    // One material serves the whole quad, so the index is ignored.
    vxr::SMaterial& materialAt(uint32_t) override { return material_; }
    uint32_t materialCount() const override { return 1; }
    uint32_t kindCode() const override { return vxs::kindCode('b', 'i', 'l', 'l'); }
    ISceneNode* duplicate(ISceneNode* newParent = nullptr, ISceneManager* newManager = nullptr) override;
    void setBillboardSize(const SBillboardSize& size) override;
    // A side given as zero reads back as 1, the value setBillboardSize stores for it.
    const SBillboardSize& billboardSize() const override { return size_; }
    void setShades(SColor32 top, SColor32 bottom) override;
    void setShade(SColor32 colour) override { setShades(colour, colour); }
    void shades(SColor32& top, SColor32& bottom) const override;

    // The corners of the last draw (scratch data between draws).
    const vxr::S3DVertex* corners() const { return corners_; }

private:
    SBillboardSize size_;
    // These values last only until the constructor calls setBillboardSize, which derives the box
    // from the size.
    box3d<float> bounds_{vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1)};
    vxr::SMaterial material_;
    vxr::S3DVertex corners_[4];
    // Two triangles that share the diagonal from corner 0 to corner 2. Corners 1 and 2 carry the
    // top shade, 0 and 3 the bottom one.
    uint16_t cornerIndices_[6] = {0, 2, 1, 0, 3, 2};
};

} // namespace vxs
} // namespace vxe
