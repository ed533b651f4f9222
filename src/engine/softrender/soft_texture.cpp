/*
 * Holds a software texture's pixels as one reference on a CImage. One constructor converts the
 * given image into a new CImage, the other grabs the image it is handed, and the destructor drops
 * whichever is held. Without an image the lock gives null, the row size is 0 and the format is
 * unknown.
 */
#include "engine/softrender/soft_texture.h"

#include <new>

namespace vxe {
namespace vxrender {

namespace {
stringw lowered(const stringw& name)
{
    stringw out = name;
    // Changes A to Z alone; accented and other letters keep their case.
    for (uint32_t i = 0; i < out.size(); ++i)
        if (out[i] >= u'A' && out[i] <= u'Z')
            out[i] = static_cast<char16_t>(out[i] - u'A' + u'a');
    return out;
}
} // namespace

CSoftTexture::CSoftTexture(vxr::IImage* image, const stringw& name, uint32_t flags, vxr::EPixelFormat format)
    : name_(lowered(name)), flags_(flags)
{
    if (!image)
        return;
    // Recorded before the copy, so texelSize() still has a size to report when the copy fails.
    sourceSize_ = image->dimension();
    image_ = new (std::nothrow) vxr::CImage(format, image);
    if (image_ && image_->dimension() != sourceSize_) {
        // The copy was refused (too large): treat it as a texture without pixels.
        image_->drop();
        image_ = nullptr;
    }
}

CSoftTexture::CSoftTexture(vxr::CImage* image, const stringw& name, uint32_t flags, KeepImage)
    : name_(lowered(name)), flags_(flags)
{
    if (!image)
        return;
    sourceSize_ = image->dimension();
    image_ = image;
    image_->grab();
}

CSoftTexture::~CSoftTexture()
{
    if (image_)
        image_->drop();
}

void* CSoftTexture::lockPixels(uint32_t) { return image_ ? image_->lockPixels() : nullptr; }

void CSoftTexture::unlockPixels()
{
    if (image_)
        image_->unlockPixels();
}

const vxl::dimension2du& CSoftTexture::texelSize() const { return image_ ? image_->dimension() : sourceSize_; }

uint32_t CSoftTexture::pixelFormat() const { return image_ ? image_->pixelFormat() : vxr::PF_UNKNOWN; }

uint32_t CSoftTexture::rowBytes() const { return image_ ? image_->rowBytes() : 0; }

CSoftTexture* asSoftTexture(vxr::ITexture* texture)
{
    // The kind code is compared first, so textures of other drivers never reach the cast.
    if (!texture || texture->driverKindCode() != kSoftDriverKind)
        return nullptr;
    return dynamic_cast<CSoftTexture*>(texture);
}

} // namespace vxrender
} // namespace vxe
