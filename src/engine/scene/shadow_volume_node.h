#pragma once
// The shadow volume node builds stencil shadow volumes of its parent's mesh,
// one for every dynamic light of the driver that casts shadows and is near
// enough, in the parent's own coordinates, and hands them to the driver in
// the shadow pass.
#include <cstdint>

#include "engine/scene/mesh.h"
#include "engine/scene/scene_node.h"

namespace vxe {
namespace vxs {

class IShadowVolumeSceneNode : public ISceneNode {
public:
    using ISceneNode::ISceneNode;
    // Holds the mesh (one reference) instead of the previous one.
    virtual void assignShadowMesh(IMesh* mesh) = 0;
    virtual void rebuildVolumes() = 0;
};

class CShadowVolumeSceneNode : public IShadowVolumeSceneNode {
public:
    struct SShadowVolume {
        vector3d<float>* Points = nullptr; // owned
        int32_t Count = 0;
        int32_t Size = 0;
    };

    CShadowVolumeSceneNode(IMesh* shadowMesh, ISceneNode* parent, ISceneManager* manager, int32_t id, bool useZFail,
                           float infinity);
    ~CShadowVolumeSceneNode() override;

    void registerForRendering() override;
    void draw() override;
    const box3d<float>& localBounds() const override { return LocalBox; }
    uint32_t kindCode() const override { return vxs::kindCode('s', 'h', 'd', 'w'); }
    void assignShadowMesh(IMesh* mesh) override;
    // Copies the mesh into one flat vertex and index list and builds a
    // volume for every shadow-casting light within twice its radius of the
    // parent. Without a parent nothing is built.
    void rebuildVolumes() override;

    box3d<float> LocalBox{vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1)};
    array<SShadowVolume> Volumes;
    array<vector3d<float>> VertexList;
    // 32-bit: the flat list of a mesh with more than 65,536 vertices stays exact.
    array<uint32_t> IndexList;
    array<uint32_t> EdgeList;
    IMesh* ShadowMesh = nullptr;
    uint32_t IndexTotal = 0;
    uint32_t VertexTotal = 0;
    uint32_t VolumesUsed = 0;
    float Infinity;
    bool UseZFail;

private:
    void buildVolume(const vector3d<float>& lightPosition);
};

} // namespace vxs
} // namespace vxe
