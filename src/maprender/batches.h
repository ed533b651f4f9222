#pragma once
// Batches: one set of streams drawn with one material. A batch without a
// vertex stream of its own draws with the one set on the drawing interface
// before it (its batch set's); the Vertex classes carry their own. A batch
// set holds children that share one vertex stream. A tile keeps the
// graphics of one loaded area by map object identifier.
#include <cstdint>
#include <map>
#include <vector>

#include "engine/softrender/render_streams.h"
#include "maprender/graphics.h"

namespace vxe {
namespace vxrender {

class CBasicMaterial;

class CBatch : public IGraphics {
public:
    // The run is kept inside the batch.
    CBatch(uint32_t tag, const SPrimitiveRun& run);
    ~CBatch() override;
    CBatch(const CBatch&) = delete;
    CBatch& operator=(const CBatch&) = delete;

    uint32_t getTag() const override { return tag; }
    void getBoundingBox(box3d<fixed>& out) const override { out = box; }
    void collect(CDrawStageSet* context, IDrawStage* stage) override;
    IGraphics* cloneWithVertices(const SVertexStream* vertices) const override;
    void enumerate(IGraphicsEnumerator& e) override;
    bool updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix) override;
    void draw(IRender& render) override;

    // The box of the vertices the runs use in `vs` (the batch's own stream,
    // or its set's); a batch without runs keeps the inverted box.
    void ComputeBounds(const SVertexStream& vs);

    uint32_t tag;
    int32_t runCount;
    SPrimitiveRun* runs; // owned (new[]), or the batch's own single run
    SIndexStream indices;
    SColorStream colours;
    box3d<fixed> box;
    uint8_t visible = 1;

protected:
    // Takes ownership of `runs_` (new[]).
    CBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count);
    virtual SVertexStream* ownVertices() { return nullptr; }
    // Copies tag, runs, box and streams into a fresh clone.
    void copyInto(CBatch& clone, const SVertexStream* vertices) const;
    bool testBox(CDrawStageSet* context, const CMatrix4<fixed>* matrix, bool againstArea);
    void enumerateRuns(IGraphicsEnumerator& e);
    const uint32_t* colourData() const { return colours.count > 0 ? colours.data : nullptr; }
    static SPrimitiveRun* copyRuns(const SPrimitiveRun* runs, int32_t count);
    // Takes ownership of `runs_` (new[]) in place of the runs held so far.
    void replaceRuns(SPrimitiveRun* runs_, int32_t count);

private:
    SPrimitiveRun ownRun_{};
};

class CVertexBatch : public CBatch {
public:
    CVertexBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count) : CBatch(tag_, runs_, count) {}
    void draw(IRender& render) override;
    SVertexStream vertices;

protected:
    SVertexStream* ownVertices() override { return &vertices; }
};

class CMaterialBatch : public CBatch {
public:
    // Takes the run array; adds a reference to the material.
    CMaterialBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count, CBasicMaterial* material_);
    // One run, kept inside the batch; adds a reference to the material.
    CMaterialBatch(uint32_t tag_, const SPrimitiveRun& run, CBasicMaterial* material_);
    ~CMaterialBatch() override;
    IGraphics* cloneWithVertices(const SVertexStream* vertices) const override;
    void draw(IRender& render) override;
    // One colour per run.
    void setColor(uint32_t argb) override;
    void clearColors() override { colours.clear(); }

    void setMaterial(CBasicMaterial* m);
    CBasicMaterial* getMaterial() const { return material; }

    CBasicMaterial* material = nullptr;

protected:
    CMaterialBatch(uint32_t tag_, const SPrimitiveRun& run);
    void bindAndDraw(IRender& render, bool sprites, bool alwaysMany);
};

class CVertexMaterialBatch : public CMaterialBatch {
public:
    CVertexMaterialBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count, CBasicMaterial* material_ = nullptr)
        : CMaterialBatch(tag_, runs_, count, material_)
    {
    }
    void draw(IRender& render) override;
    SVertexStream vertices;

protected:
    SVertexStream* ownVertices() override { return &vertices; }
};

class CSpriteBatch : public CMaterialBatch, public ISpriteGraphics {
public:
    enum : int32_t { FadeNotStarted = 0x7FFFFFFF, FadeReset = 0x40000000, FadeDone = 255 };
    CSpriteBatch(uint32_t tag_, const SPrimitiveRun& run) : CMaterialBatch(tag_, run) {}
    CSpriteBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count, CBasicMaterial* material_)
        : CMaterialBatch(tag_, runs_, count, material_)
    {
    }
    uint32_t getKind() const override { return GK_SPRITES; }
    void getSortKey(fixed& out) const override { out = sortKey; }
    IGraphics* cloneWithVertices(const SVertexStream* vertices) const override;
    bool updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix) override;
    void draw(IRender& render) override;
    // Width and height of the material's current texture in view units,
    // then the texture's anchor pair; zeros without a texture.
    void getSpriteExtent(fixed out[4], CDrawStageSet* context) const override;
    // One frame of the fade-in; true while it goes on. -1 resets.
    bool fadeStep(int32_t step);

    fixed sortKey = vxmath::constants<fixed>::largest;
    int32_t fadeAlpha = FadeNotStarted;
};

class CVertexSpriteBatch : public CSpriteBatch {
public:
    CVertexSpriteBatch(uint32_t tag_, const SPrimitiveRun& run) : CSpriteBatch(tag_, run) {}
    CVertexSpriteBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count, CBasicMaterial* material_)
        : CSpriteBatch(tag_, runs_, count, material_)
    {
    }
    void draw(IRender& render) override;
    SVertexStream vertices;

protected:
    SVertexStream* ownVertices() override { return &vertices; }
};

class CBatchSet : public IGraphics {
public:
    CBatchSet(uint32_t tag_, uint32_t capacity);
    ~CBatchSet() override;
    CBatchSet(const CBatchSet&) = delete;
    CBatchSet& operator=(const CBatchSet&) = delete;

    uint32_t getKind() const override { return GK_BATCH_SET; }
    uint32_t getTag() const override { return tag; }
    void getBoundingBox(box3d<fixed>& out) const override { out = box; }
    void collect(CDrawStageSet* context, IDrawStage* stage) override;
    IGraphics* cloneWithVertices(const SVertexStream* vertices) const override;
    void enumerate(IGraphicsEnumerator& e) override;
    bool updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix) override;
    void draw(IRender& render) override;
    void setColor(uint32_t argb) override;
    void clearColors() override;

    // The set owns the graphic from now on; null is ignored.
    void addChild(IGraphics* graphic);
    // The union of the children's boxes; six zero words without children.
    void ComputeBounds();

    uint32_t tag;
    std::vector<IGraphics*> children; // owned
    SVertexStream vertices;
    box3d<fixed> box;
    uint8_t visible = 1;
    uint8_t collectChildren = 0;
};

// The graphics of one loaded area of the map content provider.
struct SGraphicsTile {
    SGraphicsTile(int32_t id_, const box3d<fixed>& box_) : id(id_), box(box_) {}
    ~SGraphicsTile() { destroy(); }
    SGraphicsTile(const SGraphicsTile&) = delete;
    SGraphicsTile& operator=(const SGraphicsTile&) = delete;

    // Deletes the graphics whose boxes no longer meet the tile's box.
    void evictOutside();
    void destroy();

    int32_t id;
    box3d<fixed> box;
    std::map<uint32_t, IGraphics*> graphics; // owned
};

} // namespace vxrender
} // namespace vxe
