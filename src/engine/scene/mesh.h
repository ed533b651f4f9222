#pragma once
// Meshes (lists of mesh buffers) and animated meshes (lists of frame meshes).
#include <cstdint>

#include "engine/scene/mesh_buffer.h"

namespace vxe {
namespace vxs {

class IMesh : public virtual IReferenceCounted {
public:
    virtual uint32_t bufferTotal() const = 0;
    // The last buffer whose material equals the given one, or null.
    virtual IMeshBuffer* bufferWithMaterial(const vxr::SMaterial& material) const = 0;
    // Buffer i; i must be below bufferTotal.
    virtual IMeshBuffer* bufferAt(uint32_t i) const = 0;
    virtual const box3d<float>& bounds() const = 0;
    virtual void setBounds(const box3d<float>& box) = 0;
    virtual void setMaterialSwitch(uint32_t materialSwitch, uint32_t on) = 0;
    virtual void setStorageHint(uint32_t hint, uint32_t part) = 0;
    virtual void markChanged(uint32_t part) = 0;
};

class SMesh : public IMesh {
public:
    SMesh() : box(unitBox()) {}
    ~SMesh() override;

    uint32_t bufferTotal() const override { return buffers.size(); }
    IMeshBuffer* bufferWithMaterial(const vxr::SMaterial& material) const override;
    IMeshBuffer* bufferAt(uint32_t i) const override { return buffers[i]; }
    const box3d<float>& bounds() const override { return box; }
    void setBounds(const box3d<float>& b) override { box = b; }
    void setMaterialSwitch(uint32_t materialSwitch, uint32_t on) override;
    void setStorageHint(uint32_t hint, uint32_t part) override;
    void markChanged(uint32_t part) override;

    // Grabs the buffer and appends it; null is ignored.
    void addBuffer(IMeshBuffer* buffer);
    void refitBounds();

    array<IMeshBuffer*> buffers;
    box3d<float> box;
};

class IAnimatedMesh : public IMesh {
public:
    virtual uint32_t frameTotal() const = 0;
    virtual IMesh* meshForFrame(int32_t frame, int32_t detail = 255, int32_t startFrame = -1, int32_t endFrame = -1) = 0;
    virtual uint32_t animationKind() const { return 0; }
};

class SAnimatedMesh : public IAnimatedMesh {
public:
    explicit SAnimatedMesh(IMesh* mesh = nullptr, uint32_t kind = 0);
    ~SAnimatedMesh() override;

    uint32_t bufferTotal() const override;
    IMeshBuffer* bufferWithMaterial(const vxr::SMaterial& material) const override;
    IMeshBuffer* bufferAt(uint32_t i) const override;
    const box3d<float>& bounds() const override { return box; }
    void setBounds(const box3d<float>& b) override { box = b; }
    void setMaterialSwitch(uint32_t materialSwitch, uint32_t on) override;
    void setStorageHint(uint32_t hint, uint32_t part) override;
    void markChanged(uint32_t part) override;
    uint32_t frameTotal() const override { return frames.size(); }
    // Frame mesh number `frame`; null when there is no frame or the number
    // is past the last frame.
    IMesh* meshForFrame(int32_t frame, int32_t detail = 255, int32_t startFrame = -1, int32_t endFrame = -1) override;
    uint32_t animationKind() const override { return kind; }

    // Grabs the mesh and appends it; null is ignored.
    void addFrame(IMesh* mesh);
    void refitBounds();

    array<IMesh*> frames;
    box3d<float> box;
    uint32_t kind = 0;
};

} // namespace vxs
} // namespace vxe
