#pragma once
// A node of a tree of scene builders: the base of the map renderer's scene
// builder, which is the tree's top.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/collada/collada_element.h"
#include "engine/foundation/vxstring.h"
#include "engine/numbers/fixed_matrix.h"

namespace vxe {
namespace vxrender {

class CSceneNodeBuilder {
public:
    // Appends the new builder to the parent's children when there is one.
    CSceneNodeBuilder(CSceneNodeBuilder* ownerBuilder, CSceneNodeBuilder* parentBuilder);
    CSceneNodeBuilder(const CSceneNodeBuilder&) = delete;
    CSceneNodeBuilder& operator=(const CSceneNodeBuilder&) = delete;
    // Deletes the child builders, then lets the attached object go.
    virtual ~CSceneNodeBuilder();

    CSceneNodeBuilder* owner;  // the builder at the top of the tree
    CSceneNodeBuilder* parent; // null for the top
    // What the builder was made from (a document root, for instance);
    // deleted with the builder.
    std::unique_ptr<collada::CColladaElement> attached;
    uint32_t words[2] = {0, 0};
    std::vector<std::unique_ptr<CSceneNodeBuilder>> children;
    stringc name;
    CMatrix4<fixed> transformation;
    uint32_t nodeWords[6] = {0, 0, 0, 0, 0, 0};
    uint32_t extraWords[4] = {0, 0, 0, 0};
};

} // namespace vxrender
} // namespace vxe
