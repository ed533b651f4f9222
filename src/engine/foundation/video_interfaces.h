#pragma once
// What the engine foundation needs of the video driver and its textures:
// a texture's name, and the driver's lookup of a texture by name. The video
// driver's own interfaces build on these two.
#include "engine/foundation/reference_counted.h"
#include "engine/foundation/vxstring.h"

namespace vxe {
namespace vxr {

class ITexture : public virtual IReferenceCounted {
public:
    // The name the texture was made with, A-Z lowered.
    virtual const stringw& getName() const = 0;
};

class IVideoDriver : public virtual IReferenceCounted {
public:
    // The texture of that name, loaded when not loaded yet; null when it
    // cannot be had. The caller gets no reference of its own.
    virtual ITexture* getTextureByName(const stringw& name) = 0;
};

} // namespace vxr
} // namespace vxe
