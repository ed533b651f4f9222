/*
 * Links a builder into its parent's child list, which then owns it, so a builder with a parent
 * must be created with new.
 */
#include "engine/collada/scene_node_builder.h"

namespace vxe {
namespace vxrender {

CSceneNodeBuilder::CSceneNodeBuilder(CSceneNodeBuilder* ownerBuilder, CSceneNodeBuilder* parentBuilder)
    : owner(ownerBuilder), parent(parentBuilder), transformation(CMatrix4<fixed>::identity())
{
    if (parent)
        parent->children.emplace_back(this);
}

CSceneNodeBuilder::~CSceneNodeBuilder()
{
    children.clear();
    attached.reset();
}

} // namespace vxrender
} // namespace vxe
