#pragma once
// The scene manager interface: what nodes and animators reach of the owner
// of their scene, in the order of the manager's operation table. The
// manager's makers, searches and other operations join these as they are
// built.
#include <cstdint>

#include "engine/scene/scene_node.h"

namespace vxe {
namespace vxl {
class IAttributes;
}
namespace vxr {
class IVideoDriver;
}
namespace vxs {

class ICameraSceneNode;

// Render passes as bit values.
enum RenderPass : uint32_t {
    PassNone = 0,
    PassCamera = 1,
    PassLight = 2,
    PassBackdrop = 4,
    PassSolid = 8,
    PassTransparent = 16,
    PassAutomatic = 24,
    PassTransparentEffect = 32,
    PassShadow = 64
};

class ISceneManager : public virtual IReferenceCounted {
public:
    // The video driver, or null.
    virtual vxr::IVideoDriver* driver() = 0;
    // The active camera, or null.
    virtual ICameraSceneNode* activeCamera() const = 0;
    // Enters the node into the render list of a pass for this frame.
    virtual bool enlistForPass(ISceneNode* node, uint32_t pass) = 0;
    // Holds the node (one reference) until the end of the frame, then removes it from the tree.
    virtual void queueForDeletion(ISceneNode* node) = 0;
    // The manager's parameter set ("EditorMode", statistics, debug settings).
    virtual vxl::IAttributes* parameters() = 0;
};

} // namespace vxs
} // namespace vxe
