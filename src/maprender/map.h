#pragma once
// The map of one view: the root of its layer hierarchy. Every layer
// registers with the map when it is built and leaves when it is destroyed;
// the map keeps them by id (the order of per-frame work), by draw order
// (hit searches, topmost first) and, for layers whose parent it is, as
// owned children. The map draws nothing itself: the layers' graphics reach
// the draw stages through the scene tree under the map's scene node.
#include <cstdint>
#include <map>
#include <vector>

#include "maprender/intersectors.h"

namespace vxe {
namespace vxrender {

class CMap;
class CLayer;
class CSceneNode;
class MapCamera;

// The tree interface shared by the map and its layers.
class ILayerNode {
public:
    virtual ~ILayerNode() = default;
    virtual uint32_t getId() const = 0;
    virtual CMap* getMap() = 0;
    virtual ILayerNode* getParent() const = 0;
    virtual bool setParent(ILayerNode* parent) = 0;
    virtual int32_t getDrawOrder() const = 0;
    virtual bool isVisible() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void clear() = 0;
    virtual CSceneNode* getSceneNode() const = 0;
    // The layer's intersector when the pick hit something in it, else null.
    virtual CLayerIntersector* hitTest(const SPickRecord& record) = 0;
    virtual void attachChild(ILayerNode* child) = 0;
    virtual void detachChild(ILayerNode* child) = 0;

    // Older names (render_names.h).
    int32_t getOrder() const { return getDrawOrder(); }
    void addChild(ILayerNode* child) { attachChild(child); }
    void removeChild(ILayerNode* child) { detachChild(child); }
};

// A pick record with the list the map's collectHits fills, topmost layer first.
struct SPickQuery {
    SPickRecord record;
    std::vector<CLayerIntersector*> hits;
};

class CMap : public ILayerNode {
public:
    explicit CMap(CDrawStageSet* stageSet);
    ~CMap() override;
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;

    uint32_t getId() const override { return 0; }
    CMap* getMap() override { return this; }
    ILayerNode* getParent() const override { return nullptr; }
    bool setParent(ILayerNode*) override { return false; }
    int32_t getDrawOrder() const override { return 0; }
    bool isVisible() const override;
    void setVisible(bool visible) override;
    void clear() override;
    CSceneNode* getSceneNode() const override { return sceneNode_; }
    CLayerIntersector* hitTest(const SPickRecord& record) override;
    void attachChild(ILayerNode* child) override;
    void detachChild(ILayerNode* child) override;

    // Called by every layer's constructor and destructor.
    void addLayer(CLayer* layer);
    void removeLayer(CLayer* layer);
    // Appends each layer's hit (topmost first); the number appended.
    int32_t collectHits(SPickQuery& query);
    void updateLayers(MapCamera* camera, bool flag);
    // Reaches the layers (their setSuppressed) only when the value changes.
    void setCameraMoving(bool moving);
    // The older names (render_names.h).
    void setSuppressed(bool moving) { setCameraMoving(moving); }
    void updateForCamera(MapCamera* camera, bool loading) { updateLayers(camera, loading); }

    CDrawStageSet* getStageSet() const { return stageSet_; }
    const std::multimap<uint32_t, CLayer*>& layersById() const { return layersById_; }
    const std::vector<CLayer*>& layersByOrder() const { return layersByOrder_; }
    bool isClearing() const { return clearing_; }

private:
    CDrawStageSet* stageSet_;
    CSceneNode* sceneNode_;
    std::multimap<uint32_t, CLayer*> layersById_;
    std::vector<CLayer*> layersByOrder_;
    std::vector<ILayerNode*> children_; // owned
    bool clearing_ = false;
    bool cameraMoving_ = false;
};

} // namespace vxrender
} // namespace vxe
