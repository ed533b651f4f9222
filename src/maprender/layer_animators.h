#pragma once
// The animators a map layer gives the scene node of its graphics: labels
// fade in, sprites fade in, 3D houses rise out of the ground. A step walks
// the node's batch set and steps the batches of its kind; it answers
// whether any of them still moves. The animators keep no state: the fade
// and the height live in the batches.
#include <cstdint>

#include "maprender/scene_node.h"

namespace vxe {
namespace vxrender {

// Graphics that rise out of the ground when their layer is shown (the 3D
// house batches). `grow` adds one step (a raw 16.16 height increment) and
// answers true while the height was still below the full one.
class IRisingGraphics {
public:
    virtual ~IRisingGraphics() = default;
    virtual bool grow(int32_t step) = 0;
};

class CLabelAnimator : public ISceneAnimator {
public:
    // Fades every text batch of the node's batch set one step.
    bool step(CSceneNode* node, int32_t time) override;
    // Every text batch transparent again.
    void restart(CSceneNode* node) override;
    void restartGraphics(IGraphics* graphics) override;
};

class CSpriteAnimator : public ISceneAnimator {
public:
    // Fades every sprite batch of the node's batch set one step.
    bool step(CSceneNode* node, int32_t time) override;
};

class CVXHouse3dAnimator : public ISceneAnimator {
public:
    // Raises every rising batch by the camera settings' house step; once
    // none rises any more the node is no longer animated.
    bool step(CSceneNode* node, int32_t time) override;
};

} // namespace vxrender
} // namespace vxe
