#pragma once
// Render materials: how a batch is coloured and textured. A material
// carries a colour stream (batches draw with its first entry unless they
// have colours of their own), a parameter stream and, in its textured
// variants, a texture stream and a font. Materials are counted
// intrusively: the count starts at 0, every holder adds one and drop
// deletes the material when the count falls below 1.
#include <atomic>
#include <cstdint>

#include "engine/softrender/render_interface.h"
#include "engine/softrender/render_streams.h"

namespace vxe {
namespace vxrender {

class CBasicMaterial;

// The keeper of a material list (a layer); animated materials are updated
// once per frame.
class IMaterialOwner {
public:
    virtual ~IMaterialOwner() = default;
    // The material registered under both words of the id, or null.
    virtual CBasicMaterial* findMaterial(uint32_t /*id0*/, uint32_t /*id1*/) const { return nullptr; }
    virtual void addMaterial(CBasicMaterial* material) = 0;
    virtual void removeMaterial(CBasicMaterial* material) = 0;
    virtual void addAnimatedMaterial(CBasicMaterial* material) = 0;
    virtual void removeAnimatedMaterial(CBasicMaterial* material) = 0;
};

class CBasicMaterial {
public:
    CBasicMaterial() = default;
    CBasicMaterial(const CBasicMaterial&) = delete;
    CBasicMaterial& operator=(const CBasicMaterial&) = delete;
    virtual ~CBasicMaterial() = default;

    virtual void getId(uint32_t out[2]) const
    {
        out[0] = 0;
        out[1] = 0;
    }
    virtual uint32_t getKind() const { return 0; }
    virtual bool matches(const CBasicMaterial* /*other*/) const { return false; }
    // A new material (count 0) of this class with this one's streams,
    // overridden stream by stream by the other's non-empty ones.
    virtual CBasicMaterial* combine(const CBasicMaterial* /*other*/) const { return nullptr; }
    virtual void update(uint32_t /*frameArgument*/) {}
    // Binds the colour stream (null when empty) and, in textured
    // materials, the texture stream.
    virtual void apply(IRender& render);
    virtual STextureStream* getTextureStream() const { return nullptr; }
    virtual STextureEntry* getCurrentEntry() const { return nullptr; }
    // The font the text batches draw with (an address kept as a word), 0 for none.
    virtual uintptr_t getFont() const { return 0; }
    virtual void mergeStreams(const CBasicMaterial& other);

    void grab() { ++referenceCount; }
    void drop()
    {
        if (--referenceCount < 1)
            delete this;
    }

    SParamStream params;
    SColorStream colours;
    // The engine worker's loading jobs take and drop materials while the
    // GUI thread draws with them.
    std::atomic<int32_t> referenceCount{0};
};

class CMaterial : public CBasicMaterial {
public:
    CMaterial(uint32_t id0, uint32_t id1, uint32_t kind) : id_{id0, id1}, kind_(kind) {}
    void getId(uint32_t out[2]) const override
    {
        out[0] = id_[0];
        out[1] = id_[1];
    }
    uint32_t getKind() const override { return kind_; }
    bool matches(const CBasicMaterial* other) const override;
    CBasicMaterial* combine(const CBasicMaterial* other) const override;

protected:
    uint32_t id_[2];
    uint32_t kind_;
};

class CTextureMaterial : public CMaterial {
public:
    CTextureMaterial(uint32_t id0, uint32_t id1, uint32_t kind) : CMaterial(id0, id1, kind) {}
    CBasicMaterial* combine(const CBasicMaterial* other) const override;
    void apply(IRender& render) override;
    STextureStream* getTextureStream() const override { return const_cast<STextureStream*>(&textures); }
    // Null when the stream is empty or the index lies outside it.
    STextureEntry* getCurrentEntry() const override;
    void mergeStreams(const CBasicMaterial& other) override;

    STextureStream textures;
    int32_t currentEntry = 0;
};

class CFontMaterial : public CTextureMaterial {
public:
    CFontMaterial(uint32_t id0, uint32_t id1, uint32_t kind) : CTextureMaterial(id0, id1, kind) {}
    CBasicMaterial* combine(const CBasicMaterial* other) const override;
    uintptr_t getFont() const override { return font; }
    void mergeStreams(const CBasicMaterial& other) override;

    uintptr_t font = 0;
};

// A base material A with an overlay B: B's colours and parameters when it
// has any, else A's; B's texture stream and font, else A's.
class CMergeMaterial : public CMaterial {
public:
    // A and B must not be null; each gets one reference.
    CMergeMaterial(uint32_t id0, uint32_t id1, uint32_t kind, CBasicMaterial* a, CBasicMaterial* b);
    ~CMergeMaterial() override;
    CBasicMaterial* combine(const CBasicMaterial* other) const override;
    void update(uint32_t frameArgument) override;
    void apply(IRender& render) override;
    STextureStream* getTextureStream() const override;
    STextureEntry* getCurrentEntry() const override;
    uintptr_t getFont() const override;
    void mergeStreams(const CBasicMaterial&) override {}
    void setOverlay(CBasicMaterial* b);
    CBasicMaterial* base() const { return a_; }
    CBasicMaterial* overlay() const { return b_; }

private:
    void recopy();
    CBasicMaterial* a_;
    CBasicMaterial* b_;
};

void registerWithOwner(CBasicMaterial* material, IMaterialOwner* owner, bool animated);
void unregisterFromOwner(CBasicMaterial* material, IMaterialOwner* owner, bool animated);

} // namespace vxrender
} // namespace vxe
