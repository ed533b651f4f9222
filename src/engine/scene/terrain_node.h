#pragma once
// A square height field read from an image or from raw height samples,
// cut into patches that each get a level of detail from their distance to
// the camera; the drawn index list keeps neighbouring patches crack-free.
#include <cstdint>
#include <vector>

#include "engine/foundation/files.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene_node.h"
#include "engine/scene/triangle_selectors.h"
#include "engine/scene/vertex_store.h"

namespace vxe {
namespace vxl {
class IFileSystem;
}
namespace vxs {

class ITerrainSceneNode : public ISceneNode {
public:
    using ISceneNode::ISceneNode;
    // No range check: the patch must exist.
    virtual const box3d<float>& patchBounds(int32_t patchX, int32_t patchZ) = 0;
    virtual uint32_t drawnIndexCount() const = 0;
    // The grid buffer with its unplaced heights.
    virtual IMesh* heightMesh() = 0;
    virtual IDynamicMeshBuffer* renderStore() = 0;
    virtual void fillLodBuffer(IDynamicMeshBuffer& out, int32_t lod) = 0;
    // The quads of one patch: -1 for a patch or level out of range, -2 for a
    // patch not drawn when lod is -1, else the number of quads written.
    virtual int32_t patchIndices(array<uint32_t>& out, int32_t patchX, int32_t patchZ, int32_t lod) = 0;
    virtual uint32_t collectPatchLods(array<int32_t>& out) = 0;
    virtual void assignPatchLod(int32_t patchX, int32_t patchZ, int32_t lod) = 0;
    virtual const vector3d<float>& terrainMidpoint() const = 0;
    virtual float heightAt(float x, float z) const = 0;
    virtual void setMoveThreshold(float threshold) = 0;
    virtual void setTurnThreshold(float degrees) = 0;
    virtual void disableSelectorRefresh() = 0;
    virtual bool setLodDistance(int32_t lod, double distance) = 0;
    virtual void setTextureRepeat(float repeat1, float repeat2) = 0;
    virtual bool loadHeightImage(vxl::IReadFile* file, SColor32 vertexColour = SColor32(0xFFFFFFFFu), int32_t smoothPasses = 0) = 0;
    virtual bool loadHeightSamples(vxl::IReadFile* file, int32_t bitsPerSample = 16, bool signedSamples = false,
                                   bool floatSamples = false, int32_t width = 0, SColor32 vertexColour = SColor32(0xFFFFFFFFu),
                                   int32_t smoothPasses = 0) = 0;
};

class CTerrainSceneNode : public ITerrainSceneNode, public ITerrainPatchSource {
public:
    struct SHeightPatch {
        int32_t lod = -1;
        box3d<float> bounds{vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1)};
        vector3d<float> middle;
        SHeightPatch* prevX = nullptr;
        SHeightPatch* nextX = nullptr;
        SHeightPatch* nextZ = nullptr;
        SHeightPatch* prevZ = nullptr;
    };

    struct SHeightGrid {
        int32_t side = 0;
        vector3d<float> gridPosition;
        vector3d<float> gridRotation;
        vector3d<float> pivot;
        vector3d<float> gridScale;
        vector3d<float> midpoint;
        int32_t patchSize = 0;
        int32_t patchStep = 0;
        int32_t patchCount = 0;
        int32_t maxLod = 0;
        box3d<float> gridBounds{vector3d<float>(99999.9f, 99999.9f, 99999.9f), vector3d<float>(-99999.9f, -99999.9f, -99999.9f)};
        array<double> lodDistances;
        std::vector<SHeightPatch> patches;
    };

    // Grids of more vertices per side are refused (their buffers would not fit in memory).
    static constexpr int32_t maxSide = 4097;

    CTerrainSceneNode(ISceneNode* parent, ISceneManager* manager, vxl::IFileSystem* fileStore, int32_t id = -1,
                      bool suspended = false, int32_t maxLod = 5, int32_t patchSize = 17,
                      const vector3d<float>& position = vector3d<float>(0, 0, 0),
                      const vector3d<float>& rotation = vector3d<float>(0, 0, 0),
                      const vector3d<float>& scale = vector3d<float>(1, 1, 1));
    ~CTerrainSceneNode() override;

    // ----- node operations
    void writeAttributes(vxl::IAttributes* attributes, const void* options = nullptr) const override;
    void readAttributes(vxl::IAttributes* attributes, const void* options = nullptr) override;
    void registerForRendering() override;
    void draw() override;
    const box3d<float>& localBounds() const override { return grid_.gridBounds; }
    // Material of grid buffer `index`; without a grid a material of the node's own.
    vxr::SMaterial& materialAt(uint32_t index) override;
    uint32_t materialCount() const override { return mesh_->bufferTotal(); }
    const vector3d<float>& RelativeScale() const override { return grid_.gridScale; }
    const vector3d<float>& setRelativeScale(const vector3d<float>& scale) override;
    const vector3d<float>& relativeRotation() const override { return grid_.gridRotation; }
    const vector3d<float>& setRelativeRotation(const vector3d<float>& rotation) override;
    const vector3d<float>& relativePosition() const override { return grid_.gridPosition; }
    const vector3d<float>& setRelativePosition(const vector3d<float>& position) override;
    uint32_t kindCode() const override { return vxs::kindCode('t', 'e', 'r', 'r'); }
    ISceneNode* duplicate(ISceneNode* newParent = nullptr, ISceneManager* newManager = nullptr) override;

    // ----- terrain operations
    const box3d<float>& patchBounds(int32_t patchX, int32_t patchZ) override;
    uint32_t drawnIndexCount() const override { return drawnIndexCount_; }
    IMesh* heightMesh() override { return mesh_; }
    IDynamicMeshBuffer* renderStore() override { return renderStore_; }
    void fillLodBuffer(IDynamicMeshBuffer& out, int32_t lod) override;
    int32_t patchIndices(array<uint32_t>& out, int32_t patchX, int32_t patchZ, int32_t lod) override;
    uint32_t collectPatchLods(array<int32_t>& out) override;
    void assignPatchLod(int32_t patchX, int32_t patchZ, int32_t lod) override;
    const vector3d<float>& terrainMidpoint() const override { return grid_.midpoint; }
    float heightAt(float x, float z) const override;
    void setMoveThreshold(float threshold) override { moveThreshold_ = threshold; }
    void setTurnThreshold(float degrees) override { turnThreshold_ = degrees; }
    void disableSelectorRefresh() override { selectorRefresh_ = false; }
    bool setLodDistance(int32_t lod, double distance) override;
    void setTextureRepeat(float repeat1, float repeat2) override;
    bool loadHeightImage(vxl::IReadFile* file, SColor32 vertexColour = SColor32(0xFFFFFFFFu), int32_t smoothPasses = 0) override;
    bool loadHeightSamples(vxl::IReadFile* file, int32_t bitsPerSample = 16, bool signedSamples = false, bool floatSamples = false,
                           int32_t width = 0, SColor32 vertexColour = SColor32(0xFFFFFFFFu), int32_t smoothPasses = 0) override;
    virtual void setPivot(const vector3d<float>& point);
    virtual void selectPatchLods();
    virtual void rebuildIndices();

    // ----- what the terrain triangle selector reads
    const IMeshBuffer* renderStore() const override { return renderStore_; }
    int32_t patchesPerSide() const override { return grid_.patches.empty() ? 0 : grid_.patchCount; }
    box3d<float> patchBounds(int32_t x, int32_t z) const override;
    int32_t patchIndices(std::vector<uint32_t>& out, int32_t x, int32_t z, int32_t lod) override;

    const SHeightGrid& grid() const { return grid_; }
    const stringw& heightmapName() const { return heightmapName_; }
    float textureRepeat1() const { return textureRepeat1_; }
    float textureRepeat2() const { return textureRepeat2_; }
    // Lets a triangle selector follow every index rebuild.
    void setSelectorRefresh(bool on) { selectorRefresh_ = on; }

private:
    // The LOD cap of the patch size and the grid and index kinds of a grid of side_ vertices per side.
    CDynamicMeshBuffer* startGrid();
    void finishLoad(CDynamicMeshBuffer* gridBuffer, int32_t smoothPasses);
    void smoothHeights(IDynamicMeshBuffer* buffer, int32_t passes) const;
    void computeNormals(IDynamicMeshBuffer* buffer) const;
    void bakeTransform();
    void computeLodThresholds();
    void allocatePatches();
    void computePatchBounds();
    uint32_t gridIndex(int32_t pz, int32_t px, const SHeightPatch& patch, int32_t u, int32_t v) const;
    // Calls emit (index) six times per quad of patch (px, pz) at its own lod.
    template <class Emit>
    int32_t emitPatchQuads(int32_t px, int32_t pz, int32_t step, Emit emit) const;
    void releaseGrid();
    void drawDebugNormals(vxr::IVideoDriver* driver);

    SHeightGrid grid_;
    SMesh* mesh_ = nullptr;
    CDynamicMeshBuffer* renderStore_ = nullptr;
    uint32_t drawnIndexCount_ = 0;
    bool selectorRefresh_ = false;
    bool lodDistancesFrozen_ = false;
    bool autoPivot_ = true;
    bool forceLodUpdate_ = false;
    vector3d<float> lastPosition_{-99999.9f, -99999.9f, -99999.9f};
    vector3d<float> lastRotation_{-99999.9f, -99999.9f, -99999.9f};
    vector3d<float> lastUp_{-99999.9f, -99999.9f, -99999.9f};
    float lastFieldOfView_ = 0.0f;
    float moveThreshold_ = 10.0f;
    float turnThreshold_ = 1.0f;
    float fieldOfViewThreshold_ = 0.1f;
    float textureRepeat1_ = 1.0f;
    float textureRepeat2_ = 1.0f;
    stringw heightmapName_;
    vxl::IFileSystem* fileStore_ = nullptr;
    vxr::SMaterial spareMaterial_;
    box3d<float> spareBounds_;
};

} // namespace vxs
} // namespace vxe
