#pragma once
// The mesh node draws one static mesh at its world transform, in the solid
// pass, the transparent pass or both, according to its materials. The water
// surface node draws a private copy of its mesh whose heights move with two
// travelling waves.
#include <cstdint>
#include <vector>

#include "engine/scene/shape_nodes.h"

namespace vxe {
namespace vxs {

class CMeshSceneNode : public IMeshSceneNode {
public:
    CMeshSceneNode(IMesh* mesh, ISceneNode* parent, ISceneManager* manager, int32_t id = -1, bool suspended = false,
                   const vector3d<float>& position = vector3d<float>(0, 0, 0),
                   const vector3d<float>& rotation = vector3d<float>(0, 0, 0),
                   const vector3d<float>& scale = vector3d<float>(1, 1, 1));
    ~CMeshSceneNode() override;

    void writeAttributes(vxl::IAttributes* attributes, const void* options = nullptr) const override;
    void readAttributes(vxl::IAttributes* attributes, const void* options = nullptr) override;
    void registerForRendering() override;
    void draw() override;
    const box3d<float>& localBounds() const override { return mesh_ ? mesh_->bounds() : bounds_; }
    vxr::SMaterial& materialAt(uint32_t index) override;
    uint32_t materialCount() const override;
    uint32_t kindCode() const override { return vxs::kindCode('m', 'e', 's', 'h'); }
    ISceneNode* duplicate(ISceneNode* newParent = nullptr, ISceneManager* newManager = nullptr) override;
    void useMesh(IMesh* mesh) override;
    IMesh* currentMesh() override { return mesh_; }
    void setUseMeshMaterials(bool on) override { meshMaterials_ = on; }
    bool usesMeshMaterials() const override { return meshMaterials_; }

protected:
    // True when the driver's renderer of the material's type is translucent.
    bool isTransparent(const vxr::SMaterial& material) const;

    std::vector<vxr::SMaterial> materials_;
    box3d<float> bounds_{vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1)};
    vxr::SMaterial sharedMaterialCopy_;
    IMesh* mesh_ = nullptr;
    uint32_t drawPassCount_ = 0;
    bool meshMaterials_ = false;

private:
    void drawNormals(vxr::IVideoDriver* driver);
};

class CWaterSurfaceSceneNode : public CMeshSceneNode {
public:
    CWaterSurfaceSceneNode(float waveHeight, float waveSpeed, float waveLength, IMesh* mesh, ISceneNode* parent,
                           ISceneManager* manager, int32_t id = -1, bool suspended = false,
                           const vector3d<float>& position = vector3d<float>(0, 0, 0),
                           const vector3d<float>& rotation = vector3d<float>(0, 0, 0),
                           const vector3d<float>& scale = vector3d<float>(1, 1, 1));
    ~CWaterSurfaceSceneNode() override;

    void writeAttributes(vxl::IAttributes* attributes, const void* options = nullptr) const override;
    void readAttributes(vxl::IAttributes* attributes, const void* options = nullptr) override;
    void animate(uint32_t timeMs) override;
    uint32_t kindCode() const override { return vxs::kindCode('w', 'a', 't', 'r'); }
    void useMesh(IMesh* mesh) override;

    // The mesh given (the drawn mesh is a private copy of it).
    IMesh* sourceMesh() const { return sourceMesh_; }

private:
    // mesh_ becomes a private copy of sourceMesh_ (the source itself when no copy can be made).
    void makeCopy();

    float waveLength_;
    float waveSpeed_;
    float waveHeight_;
    IMesh* sourceMesh_ = nullptr;
};

} // namespace vxs
} // namespace vxe
