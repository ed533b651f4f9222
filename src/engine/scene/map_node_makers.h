#pragma once
// The builders of the map's own node kinds. The map scene lives in a library
// above this one, so the scene manager cannot build its nodes itself: the map
// scene installs one of these on the manager, and the manager's map-node
// makers hand their arguments on to it.
#include <cstdint>

#include "engine/foundation/reference_counted.h"

namespace vxe {
namespace vxs {

class ISceneNode;
class ISceneManager;

// An argument the map nodes interpret themselves (a resource set, an index,
// a template or owner node); the scene passes it on untouched.
using MapWord = uintptr_t;

// Every operation returns a new node still holding its creation reference
// (the scene manager releases it), or null. The last argument is the
// construction flag the manager passes (always 1).
class IMapNodeMakers : public virtual IReferenceCounted {
public:
    virtual ISceneNode* makeGraphicsNode(MapWord word, ISceneNode* parent, ISceneManager* manager, int32_t id, uint8_t byte,
                                         uint32_t flag) = 0;
    virtual ISceneNode* makeMarkerNode(MapWord word, ISceneNode* parent, ISceneManager* manager, int32_t id, uint8_t byte,
                                       uint32_t flag) = 0;
    virtual ISceneNode* makeTextNode(MapWord word, ISceneNode* parent, ISceneManager* manager, int32_t id, uint8_t byte,
                                     uint32_t flag) = 0;
    virtual ISceneNode* makeLayerNode(MapWord a, MapWord b, MapWord c, MapWord d, ISceneManager* manager, uint32_t flag) = 0;
    virtual ISceneNode* makeBatchLayerNode(MapWord a, MapWord b, MapWord c, MapWord d, ISceneManager* manager, uint32_t flag) = 0;
    virtual ISceneNode* makeFrameNode(MapWord a, MapWord b, MapWord c, ISceneManager* manager, int32_t id, uint32_t flag) = 0;
    virtual ISceneNode* makeMapNode(MapWord a, MapWord b, ISceneNode* parent, ISceneManager* manager, int32_t id, uint32_t flag) = 0;
};

} // namespace vxs
} // namespace vxe
