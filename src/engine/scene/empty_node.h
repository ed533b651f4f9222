#pragma once
// A node that draws nothing: a grouping point of the scene tree.
#include "engine/scene/scene_manager.h"

namespace vxe {
namespace vxs {

class CEmptySceneNode : public ISceneNode {
public:
    CEmptySceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id = -1);

    // Enlists itself in the automatic pass, then its children.
    void registerForRendering() override;
    void draw() override {}
    const box3d<float>& localBounds() const override { return bounds_; }
    uint32_t kindCode() const override { return vxs::kindCode('e', 'm', 't', 'y'); }
    ISceneNode* duplicate(ISceneNode* newParent = nullptr, ISceneManager* newManager = nullptr) override;

private:
    box3d<float> bounds_;
};

} // namespace vxs
} // namespace vxe
