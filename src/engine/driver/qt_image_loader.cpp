/*
 * Reads the rest of a file from its current position into memory, lets Qt decode those bytes, and
 * copies the decoded rows into a new engine image. A failed read, decode or conversion ends in
 * null.
 */
#include "engine/driver/qt_image_loader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstring>

#include "engine/foundation/files.h"

namespace vxe {
namespace vxr {

// Both filters say yes, so a file is refused only by the null that loadImage() answers.
bool CQtImageLoader::acceptsExtension(const stringw&) const { return true; }

bool CQtImageLoader::acceptsContent(vxl::IReadFile*) const { return true; }

IImage* CQtImageLoader::loadImage(vxl::IReadFile* file) const
{
    if (!file)
        return nullptr;
    const int32_t size = file->getSize();
    const int32_t start = file->getPos();
    // The limit applies to the bytes still ahead: size 100 at position 40 leaves 60 to read. A
    // position at the end is refused.
    if (size <= 0 || start < 0 || start >= size || size - start > maxFileBytes)
        return nullptr;
    QByteArray bytes(size - start, Qt::Uninitialized);
    const int32_t got = file->read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (got <= 0)
        return nullptr;
    // The buffer started uninitialized, so after a short read the unfilled tail must not reach the
    // decoder.
    bytes.truncate(got);
    // QBuffer works on this array without copying it, so the array has to outlive the reader.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage picture;
    if (!reader.read(&picture) || picture.isNull())
        return nullptr;
    return ToEngineImage(picture);
}

IImage* ToEngineImage(const QImage& source)
{
    if (source.isNull())
        return nullptr;
    const QImage picture =
        source.format() == QImage::Format_ARGB32 ? source : source.convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull())
        return nullptr;
    const uint32_t width = static_cast<uint32_t>(picture.width()), height = static_cast<uint32_t>(picture.height());
    CImage* image = new CImage(PF_A8R8G8B8, dimension2du{width, height});
    uint8_t* out = static_cast<uint8_t*>(image->lockPixels());
    if (!out) {
        image->drop();
        return nullptr;
    }
    // Format_ARGB32 rows are 32-bit words 0xAARRGGBB, as PF_A8R8G8B8.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(out + static_cast<uint64_t>(y) * image->rowBytes(), picture.constScanLine(static_cast<int>(y)),
                    image->rowBytes());
    return image;
}

} // namespace vxr
} // namespace vxe
