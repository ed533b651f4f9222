#pragma once
// The scene manager interface: what nodes and animators reach of the owner
// of their scene. The manager's makers, searches and frame drawing join
// these operations as they are built.
#include "engine/scene/scene_node.h"

namespace vxe {
namespace vxl {
class IAttributes;
}
namespace vxs {

class ISceneManager : public virtual IReferenceCounted {
public:
    // The manager's parameter set ("EditorMode", statistics, debug settings).
    virtual vxl::IAttributes* parameters() = 0;
    // Holds the node (one reference) until the end of the frame, then removes it from the tree.
    virtual void queueForDeletion(ISceneNode* node) = 0;
};

} // namespace vxs
} // namespace vxe
