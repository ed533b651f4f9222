// The scene manager's makers of map nodes: they hand their arguments to the
// builders the map scene installed and keep the map's root node in view.
#include "engine/scene/scene.h"

namespace vxe {
namespace vxs {

namespace {
// The construction flag every map node receives from the manager.
const uint32_t madeByManager = 1;
}

void CSceneManager::installMapNodeMakers(IMapNodeMakers* makers)
{
    if (makers)
        makers->grab();
    if (mapNodeMakers_)
        mapNodeMakers_->drop();
    mapNodeMakers_ = makers;
}

ISceneNode* CSceneManager::settleMadeNode(ISceneNode* node)
{
    if (!node)
        return nullptr;
    // A node nobody else holds ends with the creation reference.
    const bool held = node->getReferenceCount() > 1;
    node->drop();
    return held ? node : nullptr;
}

ISceneNode* CSceneManager::newNVGraphicsNode(MapWord word, ISceneNode* parent, int32_t id, uint8_t byte)
{
    if (!mapNodeMakers_)
        return nullptr;
    return settleMadeNode(mapNodeMakers_->makeGraphicsNode(word, parent ? parent : this, this, id, byte, madeByManager));
}

ISceneNode* CSceneManager::newNVMarkerNode(MapWord word, ISceneNode* parent, int32_t id, uint8_t byte)
{
    if (!mapNodeMakers_)
        return nullptr;
    return settleMadeNode(mapNodeMakers_->makeMarkerNode(word, parent ? parent : this, this, id, byte, madeByManager));
}

ISceneNode* CSceneManager::newNVTextNode(MapWord word, ISceneNode* parent, int32_t id, uint8_t byte)
{
    if (!mapNodeMakers_)
        return nullptr;
    return settleMadeNode(mapNodeMakers_->makeTextNode(word, parent ? parent : this, this, id, byte, madeByManager));
}

ISceneNode* CSceneManager::newNVLayerNode(MapWord a, MapWord b, MapWord c, MapWord d)
{
    if (!mapNodeMakers_)
        return nullptr;
    return settleMadeNode(mapNodeMakers_->makeLayerNode(a, b, c, d, this, madeByManager));
}

ISceneNode* CSceneManager::newNVBatchLayerNode(MapWord a, MapWord b, MapWord c, MapWord d)
{
    if (!mapNodeMakers_)
        return nullptr;
    return settleMadeNode(mapNodeMakers_->makeBatchLayerNode(a, b, c, d, this, madeByManager));
}

ISceneNode* CSceneManager::newNVFrameNode(MapWord a, MapWord b, MapWord c)
{
    if (!mapNodeMakers_)
        return nullptr;
    return settleMadeNode(mapNodeMakers_->makeFrameNode(a, b, c, this, -1, madeByManager));
}

ISceneNode* CSceneManager::newNVMapNode(MapWord a, MapWord b)
{
    if (!mapNodeMakers_)
        return nullptr;
    ISceneNode* node = settleMadeNode(mapNodeMakers_->makeMapNode(a, b, this, this, -1, madeByManager));
    // Only a node the manager's own node part holds can be forgotten in time.
    if (node && node->parent() == this)
        mapNode_ = node;
    return node;
}

bool CSceneManager::DetachChild(ISceneNode* child)
{
    if (child && child == mapNode_)
        mapNode_ = nullptr;
    return ISceneNode::DetachChild(child);
}

} // namespace vxs
} // namespace vxe
