#pragma once
// Nodes that draw a generated mesh: a cube of one edge length and a sphere
// of a radius and a grid of polygons. The mesh is regenerated whenever the
// size numbers change through attributes.
#include <cstdint>

#include "engine/scene/mesh.h"
#include "engine/scene/scene_node.h"

namespace vxe {
namespace vxs {

// A node that draws a mesh.
class IMeshSceneNode : public ISceneNode {
public:
    using ISceneNode::ISceneNode;
    virtual void useMesh(IMesh* mesh) = 0;
    virtual IMesh* currentMesh() = 0;
    // Draw with the buffers' own materials instead of the node's copies.
    virtual void setUseMeshMaterials(bool on) = 0;
    virtual bool usesMeshMaterials() const = 0;
};

class CCubeSceneNode : public IMeshSceneNode {
public:
    CCubeSceneNode(float edgeLength, ISceneNode* parent, ISceneManager* manager, int32_t id = -1, bool suspended = false,
                   const vector3d<float>& position = vector3d<float>(0, 0, 0),
                   const vector3d<float>& rotation = vector3d<float>(0, 0, 0),
                   const vector3d<float>& scale = vector3d<float>(1, 1, 1));
    ~CCubeSceneNode() override;

    void writeAttributes(vxl::IAttributes* attributes, const void* options = nullptr) const override;
    void readAttributes(vxl::IAttributes* attributes, const void* options = nullptr) override;
    void registerForRendering() override;
    void draw() override;
    // Without a mesh (a geometry creator that made none): the unit box around the origin.
    const box3d<float>& localBounds() const override;
    vxr::SMaterial& materialAt(uint32_t index) override;
    uint32_t materialCount() const override { return 1; }
    uint32_t kindCode() const override { return vxs::kindCode('c', 'u', 'b', 'e'); }
    ISceneNode* duplicate(ISceneNode* newParent = nullptr, ISceneManager* newManager = nullptr) override;
    void useMesh(IMesh*) override {}
    IMesh* currentMesh() override { return mesh_; }
    void setUseMeshMaterials(bool) override {}
    bool usesMeshMaterials() const override { return false; }

    float edgeLength() const { return edgeLength_; }

private:
    void generate();

    IMesh* mesh_ = nullptr;
    float edgeLength_;
};

class CSphereSceneNode : public IMeshSceneNode {
public:
    CSphereSceneNode(float radius, uint32_t polyCountX, uint32_t polyCountY, ISceneNode* parent, ISceneManager* manager,
                     int32_t id = -1, bool suspended = false, const vector3d<float>& position = vector3d<float>(0, 0, 0),
                     const vector3d<float>& rotation = vector3d<float>(0, 0, 0),
                     const vector3d<float>& scale = vector3d<float>(1, 1, 1));
    ~CSphereSceneNode() override;

    void writeAttributes(vxl::IAttributes* attributes, const void* options = nullptr) const override;
    void readAttributes(vxl::IAttributes* attributes, const void* options = nullptr) override;
    void registerForRendering() override;
    void draw() override;
    const box3d<float>& localBounds() const override { return mesh_ ? mesh_->bounds() : bounds_; }
    vxr::SMaterial& materialAt(uint32_t index) override;
    uint32_t materialCount() const override { return 1; }
    uint32_t kindCode() const override { return vxs::kindCode('s', 'p', 'h', 'r'); }
    ISceneNode* duplicate(ISceneNode* newParent = nullptr, ISceneManager* newManager = nullptr) override;
    void useMesh(IMesh*) override {}
    IMesh* currentMesh() override { return mesh_; }
    void setUseMeshMaterials(bool) override {}
    bool usesMeshMaterials() const override { return false; }

    float radius() const { return radius_; }
    uint32_t polyCountX() const { return polyCountX_; }
    uint32_t polyCountY() const { return polyCountY_; }

private:
    void generate();

    IMesh* mesh_ = nullptr;
    box3d<float> bounds_{vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1)};
    float radius_;
    uint32_t polyCountX_;
    uint32_t polyCountY_;
};

} // namespace vxs
} // namespace vxe
