#pragma once
// The view's material provider as the map renderer asks it: materials of
// the style library by name and by style key, for the scale it was last
// given. The style library implements it; the layers only ask.
#include <cstdint>
#include <string>

#include "engine/numbers/softfloat.h"
#include "maprender/render_material.h"

namespace vxe {
namespace vxrender {

class IMaterialProvider {
public:
    virtual ~IMaterialProvider() = default;
    virtual CMaterial* getMaterialByName(const std::u16string& name) = 0;
    // id[0] is the style key: bits 0-15 the style id, bits 24-28 the variant
    // (26: border, 25: inner fill); id[1] is not read.
    virtual CMaterial* getMaterialById(const uint32_t (&id)[2]) = 0;
    virtual void setScale(const fixed* scale) = 0;
};

} // namespace vxrender
} // namespace vxe
