#pragma once
// Buildings and administrative areas. The house layer draws its buildings
// as flat house batches, each keeping the building's height; close up the
// house builder extrudes them into three-dimensional house batches (bottom
// outline, vertical edges, walls, roof and top outline over one index
// array) that can rise out of the ground and fade in together. District
// areas draw only their outlines.
#include <cstdint>
#include <map>
#include <vector>

#include "maprender/batches.h"
#include "maprender/layer_animators.h"

namespace vxe {
namespace vxrender {

class CSceneNode;
class ISceneAnimator;

// A flat house: a material batch that keeps the house height (16.16 map units).
class CVX2dHouseBatch : public CMaterialBatch {
public:
    CVX2dHouseBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count, CBasicMaterial* material_, int32_t height_)
        : CMaterialBatch(tag_, runs_, count, material_), height(height_)
    {}
    CVX2dHouseBatch(uint32_t tag_, const SPrimitiveRun& run, CBasicMaterial* material_, int32_t height_)
        : CMaterialBatch(tag_, run, material_), height(height_)
    {}
    int32_t height;
};

// A district area: drawn as a material batch only when its first run is
// made of points or lines (kinds below 4 or above 9).
class CVXDistrictBatch : public CMaterialBatch {
public:
    using CMaterialBatch::CMaterialBatch;
    void draw(IRender& render) override;
};

// One part of a 3D house batch: a run over the house's index array (bound
// by the house batch before it draws) with a material and an optional
// colour of its own.
class C3DHouseChunk : public CMaterialBatch {
public:
    C3DHouseChunk(const SPrimitiveRun& run, CBasicMaterial* material_);
    IGraphics* cloneWithVertices(const SVertexStream* vertices) const override;
    void enumerate(IGraphicsEnumerator& e) override;
    void draw(IRender& render) override;
};

// The houses of one map object that share one height.
class C3DHouseBatch : public IGraphics, public IRisingGraphics {
public:
    enum Chunk : int { BottomOutline = 0, VerticalEdges, Walls, Roof, TopOutline, ChunkCount };

    // `vertices` belongs to the template's batch set (not owned).
    C3DHouseBatch(uint32_t tag_, SVertexStream* vertices_, int32_t fullHeight_, bool grow);
    ~C3DHouseBatch() override;
    C3DHouseBatch(const C3DHouseBatch&) = delete;
    C3DHouseBatch& operator=(const C3DHouseBatch&) = delete;

    uint32_t getTag() const override { return tag; }
    void getBoundingBox(box3d<fixed>& out) const override { out = box; }
    void getSortKey(fixed& out) const override { out = sortKey; }
    void collect(CDrawStageSet* context, IDrawStage* stage) override;
    IGraphics* cloneWithVertices(const SVertexStream* vertices) const override;
    void enumerate(IGraphicsEnumerator& e) override;
    // Visible when the box passes the camera's frustum and does not meet the
    // box around the camera's eye; the sort key is then the box's squared
    // distance from the eye.
    bool updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix) override;
    void draw(IRender& render) override;

    // One step of the rise: the current height grows by the step (a signed
    // 16-bit raw 16.16 increment) up to the full height, the chunks fade in
    // with it and the roof follows. True while the houses still rise; at
    // the end the chunks draw with their materials' colours again.
    bool riseStep(int32_t step);
    // The house animator's step.
    bool grow(int32_t step) override { return riseStep(step); }
    // The index array, taken over (new[]).
    void setIndices(uint32_t* data, int32_t count);

    uint32_t tag;
    C3DHouseChunk* chunks[ChunkCount] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    SVertexStream* vertices;
    bool ownsVertices = false;
    SIndexStream indices;
    int32_t fullHeight;
    int32_t currentHeight;
    box3d<fixed> box;
    fixed sortKey = vxmath::constants<fixed>::largest;
    uint8_t visible = 1;
};

// The house builder's working object: takes the flat batches of one flat
// house node and extrudes them over one vertex array holding every outline
// vertex twice (bottom copy, then top copy).
class House3DTemplate {
public:
    struct Record {
        int32_t runCount = 0;
        const SPrimitiveRun* runs = nullptr;
        const SIndexStream* indices = nullptr;
        CBasicMaterial* material = nullptr;
        int32_t height = 0; // 16.16
        uint32_t tag = 0;
    };

    // Starts over the flat vertex stream: the batch set to fill is tagged
    // `tag`; houses start on the ground when `grow` is set.
    House3DTemplate(const SVertexStream& flat, uint32_t tag, bool grow_);
    ~House3DTemplate();
    House3DTemplate(const House3DTemplate&) = delete;
    House3DTemplate& operator=(const House3DTemplate&) = delete;

    // Extrudes one flat batch (its first run).
    void add(const Record& record);
    // The batch set, handed to the caller.
    CBatchSet* finish();
    // Sets the height of the top copies of the vertices the run addresses.
    void setTopHeight(const SPrimitiveRun& run, const SIndexStream* indexData);

    CBatchSet* set;
    uint32_t n = 0;
    int32_t height = 0; // 16.16
    bool grow;

private:
    struct Group {
        C3DHouseBatch* batch = nullptr;
        std::vector<uint32_t> indices;
        box3d<fixed> box = box3d<fixed>::empty();
    };
    Group& groupFor(const Record& record, bool fresh);
    void close(Group& g);
    void extendBox(Group& g, uint32_t vertex);
    bool vertexOf(const SPrimitiveRun& run, const SIndexStream* indexData, uint32_t i, uint32_t& v) const;
    // How many positions of the run lie inside the index data (or the outline).
    uint32_t reachable(const SPrimitiveRun& run, const SIndexStream* indexData) const;

    std::map<uint32_t, std::map<int32_t, Group>> groups_;
};

// Extrudes the flat houses under every child node of a stage node: each
// child node (not removed, without children yet, whose batch set has
// graphics) gets a node in the stage sorted by distance to the camera
// holding its 3D houses, with `animator` when houses grow. `grow`: the
// houses rise from the ground (when the growth step is above 0).
void buildHouses(CSceneNode* stageNode, bool grow, ISceneAnimator* animator);

} // namespace vxrender
} // namespace vxe
