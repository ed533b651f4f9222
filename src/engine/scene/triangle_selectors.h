#pragma once
// Triangle selectors: the triangles of a mesh (plain), of a node's box,
// of a mesh sorted into an oct-tree for box and line queries, of a list of
// selectors, and of a terrain's patches.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/scene/mesh.h"
#include "engine/scene/scene_node.h"

namespace vxe {
namespace vxs {

// What a plain selector needs of an animated mesh node to follow its frames.
class IAnimatedFrameSource {
public:
    virtual ~IAnimatedFrameSource() = default;
    virtual float currentFrame() const = 0;
    // The node's animated mesh, or null.
    virtual IAnimatedMesh* mesh() = 0;
};

// What the terrain selector needs of a terrain node.
class ITerrainPatchSource {
public:
    virtual ~ITerrainPatchSource() = default;
    // The buffer drawn for the terrain (vertex positions of the patches).
    virtual const IMeshBuffer* renderStore() const = 0;
    virtual int32_t patchesPerSide() const = 0;
    virtual box3d<float> patchBounds(int32_t x, int32_t z) const = 0;
    // Fills `out` with the 32-bit indices of patch (x, z) at level `lod`; answers their number.
    virtual int32_t patchIndices(std::vector<uint32_t>& out, int32_t x, int32_t z, int32_t lod) = 0;
};

class CTriangleSelector : public ITriangleSelector {
public:
    // Over the node alone (no triangles yet).
    explicit CTriangleSelector(ISceneNode* node);
    CTriangleSelector(IMesh* mesh, ISceneNode* node);
    // Follows the frames of an animated mesh node.
    CTriangleSelector(IAnimatedFrameSource* animated, ISceneNode* node);

    int32_t triangleCount() const override { return static_cast<int32_t>(TriangleList.size()); }
    void collectAlongLine(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const segment3d<float>& line,
                          const CMatrix4<float>* transform = nullptr) override;
    void collectInBox(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const box3d<float>& box,
                      const CMatrix4<float>* transform = nullptr) override;
    void collectAll(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const CMatrix4<float>* transform = nullptr) override;
    ISceneNode* nodeOfTriangle(int32_t) const override { return Node; }
    virtual void buildFromMesh(const IMesh* mesh);
    virtual void refreshFromMesh(const IMesh* mesh);
    virtual void followAnimation();

    ISceneNode* Node; // not held
    std::vector<triangle3d<float>> TriangleList;
    IAnimatedFrameSource* FollowedNode = nullptr; // not held
    int32_t FrameShown = -1;

protected:
    // transform (or identity) x the node's world transform (when there is a node).
    CMatrix4<float> fullTransform(const CMatrix4<float>* transform) const;
};

// The twelve triangles of a node's box, recomputed at every request.
class CTriangleBBSelector : public CTriangleSelector {
public:
    explicit CTriangleBBSelector(ISceneNode* node);
    int32_t triangleCount() const override { return 12; }
    void collectAll(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const CMatrix4<float>* transform = nullptr) override;
    void collectInBox(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const box3d<float>&,
                      const CMatrix4<float>* transform = nullptr) override
    {
        collectAll(out, capacity, outCount, transform);
    }
    void collectAlongLine(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const segment3d<float>&,
                          const CMatrix4<float>* transform = nullptr) override
    {
        collectAll(out, capacity, outCount, transform);
    }
};

class COctTreeTriangleSelector : public CTriangleSelector {
public:
    struct TreeNode {
        std::vector<triangle3d<float>> TriangleList;
        std::unique_ptr<TreeNode> Children[8];
        box3d<float> Bounds{vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1)};
    };

    COctTreeTriangleSelector(IMesh* mesh, ISceneNode* node, int32_t minimalPolysPerNode);

    void collectInBox(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const box3d<float>& box,
                      const CMatrix4<float>* transform = nullptr) override;
    void collectAlongLine(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const segment3d<float>& line,
                          const CMatrix4<float>* transform = nullptr) override;

    std::unique_ptr<TreeNode> Root;
    int32_t TreeNodeTotal = 0;
    int32_t MinimalPolysPerNode;

private:
    void build(TreeNode* node);
};

class IMetaTriangleSelector : public ITriangleSelector {
public:
    virtual void addSelector(ITriangleSelector* selector) = 0;
    virtual bool removeSelector(ITriangleSelector* selector) = 0;
    virtual void DropAllSelectors() = 0;
};

class CMetaTriangleSelector : public IMetaTriangleSelector {
public:
    ~CMetaTriangleSelector() override;
    int32_t triangleCount() const override;
    void collectAlongLine(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const segment3d<float>& line,
                          const CMatrix4<float>* transform = nullptr) override;
    void collectInBox(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const box3d<float>& box,
                      const CMatrix4<float>* transform = nullptr) override;
    void collectAll(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const CMatrix4<float>* transform = nullptr) override;
    ISceneNode* nodeOfTriangle(int32_t index) const override;
    void addSelector(ITriangleSelector* selector) override;
    bool removeSelector(ITriangleSelector* selector) override;
    void DropAllSelectors() override;

    std::vector<ITriangleSelector*> SelectorList; // each held
};

class CTerrainTriangleSelector : public ITriangleSelector {
public:
    struct SLodTrianglePatch {
        std::vector<triangle3d<float>> TriangleList;
        int32_t TriangleTotal = 0;
        box3d<float> Bounds;
    };

    // `node` is the terrain as a scene node (answered by nodeOfTriangle).
    CTerrainTriangleSelector(ITerrainPatchSource* terrain, ISceneNode* node, int32_t lod);

    int32_t triangleCount() const override { return TriangleSum; }
    void collectAlongLine(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const segment3d<float>& line,
                          const CMatrix4<float>* transform = nullptr) override;
    void collectInBox(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const box3d<float>& box,
                      const CMatrix4<float>* transform = nullptr) override;
    void collectAll(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const CMatrix4<float>* transform = nullptr) override;
    ISceneNode* nodeOfTriangle(int32_t) const override { return Node; }
    virtual void fillFromTerrain(ITerrainPatchSource* terrain, int32_t lod);

    ISceneNode* Node; // not held
    std::vector<SLodTrianglePatch> PatchList;
    int32_t PatchTotal = 0;
    int32_t TriangleSum = 0;

private:
    template <class Accept>
    void collectPatches(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const CMatrix4<float>* transform, Accept accept);
};

} // namespace vxs
} // namespace vxe
