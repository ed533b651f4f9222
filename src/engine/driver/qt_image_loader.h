#pragma once
// An image loader over the toolkit's image reader (PNG, JPEG, BMP and the
// other formats it knows). It accepts every name and every content and
// answers an image of the picture it reads, or none.
#include "engine/driver/video_driver.h"

class QImage;

namespace vxe {
namespace vxr {

class CQtImageLoader : public IImageLoader {
public:
    // Files larger than this are not read.
    static constexpr int32_t maxFileBytes = 64 * 1024 * 1024;

    bool acceptsExtension(const stringw& path) const override;
    bool acceptsContent(vxl::IReadFile* file) const override;
    // A PF_A8R8G8B8 image of the picture, or null.
    IImage* loadImage(vxl::IReadFile* file) const override;
};

// The toolkit's image as a PF_A8R8G8B8 image that owns a copy of the pixels
// (other formats converted first); null for a null image.
IImage* ToEngineImage(const QImage& picture);

// The name the map view knows the loader by.
using CImageLoaderQT = CQtImageLoader;

} // namespace vxr
} // namespace vxe
