#pragma once
// The builders of the map's node kinds that the map scene installs on a
// scene manager, and the software driver's form that draws the map nodes'
// geometry through the map-drawing interface.
//
// Arguments the manager hands on: the first word of every maker is the map
// header (an SNVMapHeader); the layer makers take (header, layer index,
// scene parent, owner frame), the frame maker (header, frame index, map
// node) and the map maker (header, template map node or 0).
#include <cstdint>
#include <vector>

#include "engine/scene/map_node_makers.h"
#include "engine/softrender/soft_render.h"

namespace vxe {
namespace vxs {

class CNVMapNodeMakers : public IMapNodeMakers {
public:
    ISceneNode* makeGraphicsNode(MapWord word, ISceneNode* parent, ISceneManager* manager, int32_t id, uint8_t byte,
                                 uint32_t flag) override;
    ISceneNode* makeMarkerNode(MapWord word, ISceneNode* parent, ISceneManager* manager, int32_t id, uint8_t byte,
                               uint32_t flag) override;
    ISceneNode* makeTextNode(MapWord word, ISceneNode* parent, ISceneManager* manager, int32_t id, uint8_t byte,
                             uint32_t flag) override;
    ISceneNode* makeLayerNode(MapWord a, MapWord b, MapWord c, MapWord d, ISceneManager* manager, uint32_t flag) override;
    ISceneNode* makeBatchLayerNode(MapWord a, MapWord b, MapWord c, MapWord d, ISceneManager* manager, uint32_t flag) override;
    ISceneNode* makeFrameNode(MapWord a, MapWord b, MapWord c, ISceneManager* manager, int32_t id, uint32_t flag) override;
    ISceneNode* makeMapNode(MapWord a, MapWord b, ISceneNode* parent, ISceneManager* manager, int32_t id, uint32_t flag) override;
};

// Installs a new set of the map scene's builders on the manager.
void installMapNodeMakers(ISceneManager* manager);

} // namespace vxs

namespace vxrender {

// The software driver with the map-drawing interface filled in: the map
// nodes' material colour (or the override colour) and indexed primitives
// through the software shaders, in the camera matrices handed in before the
// map is drawn and the world matrix of the node being drawn. The word of an
// indexed draw: bit 0 set for 32-bit indices (16-bit otherwise), bit 1 set
// for flat vertices, whose heights are not read.
class CNVSoftMapRender : public CSoftRender {
public:
    using CSoftRender::CSoftRender;

    void setCameraMatrices(const box3d<float>* mapBox, uint32_t perspective, const CMatrix4<float>& projection,
                           const CMatrix4<float>& view) override;
    // State 1, the world matrix, places the map geometry; others are ignored.
    void setTransformMatrix(uint32_t state, const CMatrix4<float>& matrix) override;
    const CMatrix4<float>& transformMatrix(uint32_t state) const override;
    void resetMapState() override;
    void setMapMaterial(vxr::SMaterial* material) override;
    void overrideMapColor(SColor32 colour) override;
    void drawMapTriangles(const void* vertices, uint32_t vertexCount, uint32_t stride, const uint16_t* indices, uint32_t indexCount,
                          uint32_t word, uint32_t primitiveKind, uint32_t word2) override;

    uint32_t mapDraws() const { return mapDraws_; }

private:
    uint32_t colour_ = 0xFF000000u;
    bool override_ = false;
    uint32_t overrideColour_ = 0;
    uint32_t mapDraws_ = 0;
    // 16-bit indices widened for the shaders; kept from draw to draw.
    std::vector<uint32_t> wideIndices_;
    CMatrix4<float> projection_, view_, world_;
    uint32_t projectionKind_ = 0;
    bool transformDirty_ = true;
    bool flatView_ = false;
    // The driver's flat-view mode word.
    static constexpr uint32_t kFlatView = 0x1000000u;
    // The world matrix keeps the map's plane level (no turn out of it).
    bool flatWorld() const
    {
        return world_.m[2] == 0.0f && world_.m[6] == 0.0f && world_.m[8] == 0.0f && world_.m[9] == 0.0f;
    }
};

} // namespace vxrender
} // namespace vxe
