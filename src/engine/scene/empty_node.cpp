/*
 * Implements a scene node that has no geometry but still takes part in pass registration and can
 * be copied.
 */
#include "engine/scene/empty_node.h"

namespace vxe {
namespace vxs {

CEmptySceneNode::CEmptySceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id)
    : ISceneNode(parent, manager, id, true), bounds_(vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1))
{
    // The fixed box says nothing about where the children lie, so it is not used for culling.
    AutomaticCullingMode = CullingOff;
}

void CEmptySceneNode::registerForRendering()
{
    if (isShown() && manager_)
        manager_->enlistForPass(this, PassAutomatic);
    ISceneNode::registerForRendering();
}

ISceneNode* CEmptySceneNode::duplicate(ISceneNode* newParent, ISceneManager* newManager)
{
    ISceneNode* parent = newParent ? newParent : parent_;
    ISceneManager* manager = newManager ? newManager : manager_;
    CEmptySceneNode* copy = new CEmptySceneNode(parent, manager, id_);
    copy->copyNodeState(this, manager);
    copy->bounds_ = bounds_;
    // Gives up the creating reference: the caller receives a pointer it does not own.
    copy->drop();
    return copy;
}

} // namespace vxs
} // namespace vxe
