#pragma once
// The top of a tree of scene builders made from a 3D model document; it
// owns what its content keeps by key.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/collada/scene_node_builder.h"

namespace vxe {
namespace vxrender {

class CSceneBuilder : public CSceneNodeBuilder {
public:
    // The builder owns objects of its content by key.
    class IOwned {
    public:
        virtual ~IOwned() = default;
    };

    CSceneBuilder() : CSceneNodeBuilder(nullptr, nullptr) { owner = this; }
    ~CSceneBuilder() override = default;

    uint32_t builderWords[3] = {0, 0, 0};
    std::map<uint32_t, std::unique_ptr<IOwned>> owned;
    std::string text;
};

} // namespace vxrender
} // namespace vxe
