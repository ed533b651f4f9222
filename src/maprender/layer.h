#pragma once
// The layer base: a small subtree of scene nodes (the layer node and four
// stage nodes under it) into which the layer's graphics are hung, the
// range test that shows and hides it per frame, the materials registered
// with it, the selection entries and dynamic objects made for it, and its
// picking state.
#include <cstdint>
#include <map>
#include <vector>

#include "maprender/map.h"
#include "maprender/render_material.h"

namespace vxe {
namespace vxrender {

class CMapSelection;
class CMapDynamics;
class IMapSelectionContainer;

class CLayer : public ILayerNode, public IMaterialOwner {
public:
    enum Flags : uint32_t {
        NeverShown = 0x01,
        RangeByHeight = 0x02,
        PickFirstStage = 0x04,
        PickThirdStageFirst = 0x08,
        HasDetail = 0x10,
        SuppressedHides = 0x20,
        PickByLayer = 0x40,
        FourthStageAlwaysShown = 0x80,
    };

    CLayer(uint32_t id, CMap* map, ILayerNode* parent, int32_t order, uint32_t flags);
    ~CLayer() override;
    CLayer(const CLayer&) = delete;
    CLayer& operator=(const CLayer&) = delete;

    // ---- the tree interface
    uint32_t getId() const override { return identifier; }
    CMap* getMap() override { return map; }
    ILayerNode* getParent() const override { return parent; }
    bool setParent(ILayerNode* p) override;
    int32_t getDrawOrder() const override;
    bool isVisible() const override { return visible != 0; }
    void setVisible(bool v) override;
    void clear() override;
    CSceneNode* getSceneNode() const override { return layerNode; }
    CLayerIntersector* hitTest(const SPickRecord& record) override;
    void attachChild(ILayerNode* child) override { children.push_back(child); }
    void detachChild(ILayerNode* child) override;

    // ---- the layer's own operations
    virtual const char* getName() const { return nullptr; }
    virtual void updateForCamera(MapCamera* camera, bool loading);
    virtual int32_t selectObjects(const std::map<uint32_t, IGraphics*>& selection, IMapSelectionContainer* highlight);
    virtual CMapSelection* selectObject(uint32_t identifier, IMapSelectionContainer* highlight);
    virtual void setSuppressed(bool v);
    virtual bool loadDetail() { return false; }
    virtual bool unloadDetail() { return true; }
    virtual void hitTestStage(const SPickRecord& record, CSceneNode* stageNode);
    virtual void pick(const SPickRecord& /*record*/) {}
    // The map scene's name for setSuppressed (render_names.h).
    void setCameraMoving(bool moving) { setSuppressed(moving); }

    // ---- materials
    CBasicMaterial* findMaterial(uint32_t id0, uint32_t id1) const override;
    void addMaterial(CBasicMaterial* material) override { materials.push_back(material); }
    void removeMaterial(CBasicMaterial* material) override;
    void addAnimatedMaterial(CBasicMaterial* material) override;
    void removeAnimatedMaterial(CBasicMaterial* material) override;

    // Owned objects leave their lists (not while the layer clears).
    void removeSelection(CMapSelection* entry);
    void removeDynamics(CMapDynamics* object);

    uint32_t identifier;
    uint32_t flags;
    fixed minScale;
    fixed maxScale;
    fixed detailScale;
    fixed fourthStageScale;
    uint8_t visible = 1;
    uint8_t outOfRange = 1;
    uint8_t detailLoaded = 0;
    uint8_t clearing = 0;
    uint8_t suppressed = 0;
    uint8_t fourthStageFollows = 1;
    CMap* map;
    ILayerNode* parent = nullptr;
    CDrawStageSet* stageSet;
    CSceneNode* layerNode = nullptr;
    CSceneNode* stageNodes[4] = {nullptr, nullptr, nullptr, nullptr};
    std::vector<ILayerNode*> children; // owned
    std::vector<CBasicMaterial*> materials;
    std::vector<CBasicMaterial*> animatedMaterials;
    CLayerIntersector intersector;
    std::vector<CMapSelection*> selections; // owned
    std::vector<CMapDynamics*> dynamics;    // owned

protected:
    void applyStageVisibility();
    // Steps 1 to 4 of a selection: a copy of the graphic with the highlight
    // material, wrapped as a selection entry under the fourth stage node.
    CMapSelection* highlight(IGraphics* source, uint32_t key, IMapSelectionContainer* container);
};

} // namespace vxrender
} // namespace vxe
