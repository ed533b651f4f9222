#pragma once
// The software driver's texture: a named, reference-counted texture that
// keeps its own copy of an image in a chosen pixel format, so that the
// textured pixel shader and the image copies read its pixels directly.
// Render-target textures are the same class with the target flag set.
#include <cstdint>

#include "engine/driver/image.h"
#include "engine/foundation/video_interfaces.h"

namespace vxe {
namespace vxrender {

// The driver kind code of every software texture; other codes are refused.
constexpr uint32_t kSoftDriverKind = 6;

class CSoftTexture : public vxr::ITexture {
public:
    enum : uint32_t { FlagRenderTarget = 1, FlagMarked = 4 };

    // The image is converted into `format`; the caller keeps its reference.
    CSoftTexture(vxr::IImage* image, const stringw& name, uint32_t flags, vxr::EPixelFormat format);
    // The texture keeps the image itself (a reference of its own) instead
    // of a copy; whoever gave it changes its pixels no more.
    struct KeepImage {};
    CSoftTexture(vxr::CImage* image, const stringw& name, uint32_t flags, KeepImage);
    ~CSoftTexture() override;

    const stringw& getName() const override { return name_; }
    void* lockPixels(uint32_t mode = 0) override;
    void unlockPixels() override;
    const vxl::dimension2du& sourceSize() const override { return sourceSize_; }
    const vxl::dimension2du& texelSize() const override;
    uint32_t driverKindCode() const override { return kSoftDriverKind; }
    uint32_t pixelFormat() const override;
    uint32_t rowBytes() const override;
    bool hasMipLevels() const override { return false; }
    void rebuildMipLevels() override {}
    bool isTargetTexture() const override { return (flags_ & FlagRenderTarget) != 0; }

    bool isFlagged() const { return (flags_ & FlagMarked) != 0; }
    // The texture's own image (no reference for the caller), or null.
    vxr::CImage* getImage() const { return image_; }

private:
    stringw name_;
    vxl::dimension2du sourceSize_;
    vxr::CImage* image_ = nullptr;
    uint32_t flags_ = 0;
};

// The texture as a software texture when its kind code says so, else null.
CSoftTexture* asSoftTexture(vxr::ITexture* texture);

} // namespace vxrender
} // namespace vxe
