#pragma once
// Optional objects a scene manager's user may hand in: an observer of the
// frame's passes and nodes, and user data stored with the nodes of a scene
// file.
#include <cstdint>

#include "engine/foundation/array.h"
#include "engine/foundation/reference_counted.h"

namespace vxe {
namespace vxl {
class IAttributes;
}
namespace vxs {

class ISceneNode;

// Told about every pass and every drawn node of a frame. While one is
// installed, lights are drawn in registration order and all of them.
class IFrameObserver : public virtual IReferenceCounted {
public:
    virtual void frameBegins(const array<ISceneNode*>& lights) = 0;
    virtual void frameEnds() = 0;
    virtual void passBegins(uint32_t pass) = 0;
    virtual void passEnds(uint32_t pass) = 0;
    virtual void nodeBegins(ISceneNode* node) = 0;
    virtual void nodeEnds(ISceneNode* node) = 0;
};

// Extra attributes saved with each node of a scene file and handed back on loading.
class ISceneUserData {
public:
    virtual ~ISceneUserData() = default;
    // Once per node built from a file, after its whole element was read.
    virtual void nodeLoaded(ISceneNode* node) = 0;
    virtual void userDataRead(ISceneNode* node, vxl::IAttributes* attributes) = 0;
    // A new set to save with the node (the writer releases it), or null.
    virtual vxl::IAttributes* userDataFor(ISceneNode* node) = 0;
};

} // namespace vxs
} // namespace vxe
