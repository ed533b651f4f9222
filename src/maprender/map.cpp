/*
 * Registers a view's layers under three orderings at once and serves each job from the one that
 * suits it: camera work walks the id map, hit searches walk the draw order backwards, and teardown
 * deletes the owned children. Layers come in through addLayer() and attachChild() and leave
 * through removeLayer() and detachChild(). While clear() deletes the children, clearing_ makes
 * those two leaving calls return at once, and the lists are emptied in one go afterwards.
 */
#include "maprender/map.h"

#include <algorithm>

#include "maprender/draw_stages.h"
#include "maprender/layer.h"
#include "maprender/scene_node.h"

namespace vxe {
namespace vxrender {

CMap::CMap(CDrawStageSet* stageSet) : stageSet_(stageSet)
{
    // Without a root in the stage set the map's node has no parent and is handed the stage set
    // itself.
    CSceneNode* root = stageSet_ ? stageSet_->getRoot() : nullptr;
    sceneNode_ = new CSceneNode(root, 0, nullptr);
    if (!root)
        sceneNode_->stageSet = stageSet_;
}

CMap::~CMap()
{
    clear();
    // The layers are gone; nothing may unregister any more.
    clearing_ = true;
    delete sceneNode_;
    sceneNode_ = nullptr;
}

bool CMap::isVisible() const { return sceneNode_ && (sceneNode_->flags & CSceneNode::Visible) != 0; }

void CMap::setVisible(bool visible)
{
    if (!sceneNode_)
        return;
    if (visible)
        sceneNode_->flags |= CSceneNode::Visible;
    else
        sceneNode_->flags &= ~static_cast<uint32_t>(CSceneNode::Visible);
}

void CMap::clear()
{
    clearing_ = true;
    std::vector<ILayerNode*> doomed;
    // Taken out of the member first, so that the loop walks a list that no call on the map can
    // change.
    doomed.swap(children_);
    for (ILayerNode* c : doomed)
        delete c;
    layersByOrder_.clear();
    layersById_.clear();
    clearing_ = false;
}

void CMap::attachChild(ILayerNode* child) { children_.push_back(child); }

void CMap::detachChild(ILayerNode* child)
{
    if (clearing_)
        return;
    children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

void CMap::addLayer(CLayer* layer)
{
    if (!layer)
        return;
    // After the entries of the same id.
    layersById_.emplace_hint(layersById_.upper_bound(layer->getId()), layer->getId(), layer);
    const int32_t order = layer->getDrawOrder();
    // The layer goes before those of equal order: into orders 1, 3, 3 a new 3 lands at index 1,
    // and the backward hit searches reach it after the older 3s.
    auto at = std::find_if(layersByOrder_.begin(), layersByOrder_.end(), [order](CLayer* l) { return l->getDrawOrder() >= order; });
    layersByOrder_.insert(at, layer);
}

void CMap::removeLayer(CLayer* layer)
{
    if (clearing_ || !layer)
        return;
    layersById_.erase(layer->getId());
    layersByOrder_.erase(std::remove(layersByOrder_.begin(), layersByOrder_.end(), layer), layersByOrder_.end());
}

CLayerIntersector* CMap::hitTest(const SPickRecord& record)
{
    for (auto it = layersByOrder_.rbegin(); it != layersByOrder_.rend(); ++it)
        if (CLayerIntersector* hit = (*it)->hitTest(record))
            return hit;
    return nullptr;
}

int32_t CMap::collectHits(SPickQuery& query)
{
    int32_t n = 0;
    for (auto it = layersByOrder_.rbegin(); it != layersByOrder_.rend(); ++it) {
        const SPickRecord copy = query.record;
        if (CLayerIntersector* hit = (*it)->hitTest(copy)) {
            query.hits.push_back(hit);
            ++n;
        }
    }
    return n;
}

void CMap::updateLayers(MapCamera* camera, bool flag)
{
    for (auto& entry : layersById_)
        entry.second->updateForCamera(camera, flag);
}

void CMap::setCameraMoving(bool moving)
{
    if (moving == cameraMoving_)
        return;
    for (auto& entry : layersById_)
        entry.second->setSuppressed(moving);
    cameraMoving_ = moving;
}

} // namespace vxrender
} // namespace vxe
