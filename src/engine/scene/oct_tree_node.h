#pragma once
// The oct-tree node draws one static mesh through an oct-tree of its
// triangles: it copies the mesh's buffers into chunks of the mesh's vertex
// record once, and at every draw hands the driver only the triangles whose
// octants meet the box around the active camera's view volume.
#include <cstdint>

#include "engine/scene/oct_tree.h"
#include "engine/scene/shape_nodes.h"

namespace vxe {
namespace vxs {

class COctTreeSceneNode : public IMeshSceneNode {
public:
    COctTreeSceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id = -1, bool suspended = false,
                      int32_t minimalPolysPerNode = 512);
    ~COctTreeSceneNode() override;

    void writeAttributes(vxl::IAttributes* attributes, const void* options = nullptr) const override;
    void readAttributes(vxl::IAttributes* attributes, const void* options = nullptr) override;
    void registerForRendering() override;
    void draw() override;
    const box3d<float>& localBounds() const override { return bounds_; }
    vxr::SMaterial& materialAt(uint32_t index) override;
    uint32_t materialCount() const override { return materials_.size(); }
    uint32_t kindCode() const override { return vxs::kindCode('o', 'c', 't', 't'); }
    // An oct-tree node is not copied.
    ISceneNode* duplicate(ISceneNode* = nullptr, ISceneManager* = nullptr) override { return nullptr; }
    void useMesh(IMesh* mesh) override { rebuildFromMesh(mesh); }
    IMesh* currentMesh() override { return mesh_; }
    // The materials are always the node's own.
    void setUseMeshMaterials(bool) override {}
    bool usesMeshMaterials() const override { return false; }

    // Holds the mesh and builds the tree anew; false (nothing changed) for a null mesh.
    bool rebuildFromMesh(IMesh* mesh);

    // -1 without a tree, else the vertex kind of the tree that exists.
    int32_t vertexKind() const { return vertexKind_; }
    int32_t minimalPolysPerNode() const { return minimalPolysPerNode_; }
    // The tree of the node's vertex kind, or null.
    const OctTree<vxr::S3DVertex>* plainTree() const { return plainTree_; }
    const OctTree<vxr::S3DVertex2TCoords>* twoCoordTree() const { return twoCoordTree_; }
    const OctTree<vxr::S3DVertexTangents>* tangentTree() const { return tangentTree_; }
    const array<OctTree<vxr::S3DVertex2TCoords>::SMeshChunk>& twoCoordChunks() const { return twoCoordChunks_; }

private:
    void deleteTree();
    bool isTransparent(const vxr::SMaterial& material) const;
    // Copies the qualifying buffers into chunks of record V, then builds the tree.
    template <class V>
    uint32_t buildTree(array<typename OctTree<V>::SMeshChunk>& chunks, OctTree<V>*& tree, uint32_t& indexTotal);

    box3d<float> bounds_{vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1)};
    OctTree<vxr::S3DVertex>* plainTree_ = nullptr;
    array<OctTree<vxr::S3DVertex>::SMeshChunk> plainChunks_;
    OctTree<vxr::S3DVertex2TCoords>* twoCoordTree_ = nullptr;
    array<OctTree<vxr::S3DVertex2TCoords>::SMeshChunk> twoCoordChunks_;
    OctTree<vxr::S3DVertexTangents>* tangentTree_ = nullptr;
    array<OctTree<vxr::S3DVertexTangents>::SMeshChunk> tangentChunks_;
    int32_t vertexKind_ = -1;
    array<vxr::SMaterial> materials_;
    stringw meshCacheName_;
    int32_t minimalPolysPerNode_;
    uint32_t drawPassCount_ = 0;
    IMesh* mesh_ = nullptr;
};

} // namespace vxs
} // namespace vxe
