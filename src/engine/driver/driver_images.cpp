// The base driver's images: loading and writing through registered loaders
// and writers, images from data, parts and textures, and the texture pixel
// tools (colour keys, normal maps).
#include <cstring>
#include <vector>

#include "engine/driver/video_driver.h"
#include "engine/foundation/engine_log.h"
#include "engine/foundation/files.h"
#include "unicore/coding.h"

namespace vxe {
namespace vxr {

namespace {

// The test relies on the numeric order of the pixel formats: a value above PF_A8R8G8B8 is refused
// with a warning, and the factory functions below that ask here then return null.
bool creatableFormat(uint32_t format)
{
    if (format <= PF_A8R8G8B8)
        return true;
    EngineLog::write("Could not create IImage, format only supported for render target textures.", LogLevel::warning);
    return false;
}

// The top level's pixels of an A1R5G5B5 or A8R8G8B8 texture for the pixel
// tools, locked with the given mode; null after the log line for any other
// format or a failed lock.
void* lockToolPixels(ITexture* texture, uint32_t lockMode, bool normalMap)
{
    // The format is checked before the lock is taken, so a null result leaves nothing locked and
    // the callers return without unlocking.
    const uint32_t format = texture->pixelFormat();
    if (format != PF_A1R5G5B5 && format != PF_A8R8G8B8) {
        EngineLog::write(normalMap ? "Error: Unsupported texture color format for making normal map."
                                   : "Error: Unsupported texture color format for making color key channel.",
                         LogLevel::error);
        return nullptr;
    }
    void* pixels = texture->lockPixels(lockMode);
    if (!pixels)
        EngineLog::write(normalMap ? "Could not lock texture for making normal map."
                                   : "Could not lock texture for making color key channel.",
                         LogLevel::error);
    return pixels;
}

} // namespace

// The grab gives the driver its own reference. imageFromFile tries the loaders in the order they
// were added, and one added twice is stored and tried twice.
void CNullDriver::addImageLoader(IImageLoader* loader)
{
    if (!loader)
        return;
    loader->grab();
    loaders_.push_back(loader);
}

void CNullDriver::addImageWriter(IImageWriter* writer)
{
    if (!writer)
        return;
    writer->grab();
    writers_.push_back(writer);
}

// Tries the loaders in two passes, first by file name extension and then by content, so a file
// with a misleading extension can still load. A loader that accepts the file but yields no image
// does not end the search. The file is not dropped here; that stays with the caller.
IImage* CNullDriver::imageFromFile(vxl::IReadFile* file)
{
    if (!file)
        return nullptr;
    for (IImageLoader* loader : loaders_) {
        if (loader->acceptsExtension(file->getFileName())) {
            file->seek(0);
            if (IImage* image = loader->loadImage(file))
                return image;
        }
    }
    for (IImageLoader* loader : loaders_) {
        // An earlier test or failed load may have moved the read position, so the file is rewound
        // before the content test and again before the load.
        file->seek(0);
        if (loader->acceptsContent(file)) {
            file->seek(0);
            if (IImage* image = loader->loadImage(file))
                return image;
        }
    }
    return nullptr;
}

IImage* CNullDriver::imageFromPath(const stringw& path)
{
    if (path.empty())
        return nullptr;
    vxl::IReadFile* file = fileSystem_ ? fileSystem_->createAndOpenFile(path) : nullptr;
    if (!file) {
        EngineLog::writeWithHint("Could not open file of image", path, LogLevel::warning);
        return nullptr;
    }
    IImage* image = imageFromFile(file);
    file->drop();
    return image;
}

bool CNullDriver::saveImage(IImage* image, vxl::IWriteFile* file, uint32_t parameter)
{
    if (!file || writers_.empty())
        return false;
    // A writer that accepts the extension but fails to write does not end the search; the next
    // matching one is tried.
    for (IImageWriter* writer : writers_)
        if (writer->acceptsExtension(file->getFileName()) && writer->writeImage(file, image, parameter))
            return true;
    return false;
}

bool CNullDriver::saveImageToPath(IImage* image, const stringw& path, uint32_t parameter)
{
    vxl::IWriteFile* file = fileSystem_ ? fileSystem_->createAndWriteFile(path, false) : nullptr;
    if (!file)
        return false;
    const bool saved = saveImage(image, file, parameter);
    file->drop();
    return saved;
}

// With borrow set the image works on the caller's buffer, and freeData decides whether it later
// releases that buffer with delete[]. Without borrow the pixels are copied and freeData has no
// effect. A refused format returns before an image is constructed and leaves data untouched.
IImage* CNullDriver::imageOverData(uint32_t format, const dimension2du& size, void* data, bool borrow, bool freeData)
{
    if (!creatableFormat(format))
        return nullptr;
    return new CImage(static_cast<EPixelFormat>(format), size, data, borrow, freeData);
}

// The conversion runs through the blit table of CImage, so a pair of formats without a copy row
// there gives an image with zeroed pixels.
IImage* CNullDriver::convertedImage(uint32_t format, IImage* image)
{
    if (!creatableFormat(format))
        return nullptr;
    return new CImage(static_cast<EPixelFormat>(format), image);
}

IImage* CNullDriver::blankImage(uint32_t format, const dimension2du& size)
{
    if (!creatableFormat(format))
        return nullptr;
    return new CImage(static_cast<EPixelFormat>(format), size);
}

// The image keeps the requested size, and what exists of the part lands in its top left corner.
// With x = -2 and width 4, source columns 0 and 1 go to columns 0 and 1, and columns 2 and 3 stay
// zero.
IImage* CNullDriver::imageFromPart(IImage* image, const position2di& position, const dimension2du& size)
{
    if (!image)
        return nullptr;
    return new CImage(image, position, size);
}

// A request for the whole texture copies its rows byte for byte. Other requests are cut to the
// texture and the image shrinks to what is left, unlike in imageFromPart: x = -2 with width 4
// gives an image 2 wide.
IImage* CNullDriver::imageFromTexture(ITexture* texture, const position2di& position, const dimension2du& size)
{
    if (!texture)
        return nullptr;
    const dimension2du& texel = texture->texelSize();
    const EPixelFormat format = static_cast<EPixelFormat>(texture->pixelFormat());
    if (position.x == 0 && position.y == 0 && size == texel) {
        void* pixels = texture->lockPixels(1);
        if (!pixels)
            return nullptr;
        // The texture's rows may be longer than the image's: copy row by row.
        CImage* image = new CImage(format, size);
        const uint32_t rowLength = image->rowBytes();
        const uint32_t pitch = texture->rowBytes();
        for (uint32_t y = 0; y < size.Height && image->lockPixels(); ++y)
            std::memcpy(static_cast<uint8_t*>(image->lockPixels()) + static_cast<uint64_t>(y) * rowLength,
                        static_cast<const uint8_t*>(pixels) + static_cast<uint64_t>(y) * pitch, std::min(rowLength, pitch));
        texture->unlockPixels();
        return image;
    }
    // The sums are taken in 64 bits so that they cannot wrap: x = 2147483000 with width 1000 ends
    // at 2147484000, above INT32_MAX, and is refused.
    const int64_t right = static_cast<int64_t>(position.x) + size.Width;
    const int64_t bottom = static_cast<int64_t>(position.y) + size.Height;
    if (right > INT32_MAX || bottom > INT32_MAX)
        return nullptr;
    const int64_t left = position.x < 0 ? 0 : position.x;
    const int64_t top = position.y < 0 ? 0 : position.y;
    const int64_t clampedRight = std::min<int64_t>(right, texel.Width);
    const int64_t clampedBottom = std::min<int64_t>(bottom, texel.Height);
    const uint32_t width = clampedRight > left ? static_cast<uint32_t>(clampedRight - left) : 0;
    const uint32_t height = clampedBottom > top ? static_cast<uint32_t>(clampedBottom - top) : 0;
    const uint8_t* pixels = static_cast<const uint8_t*>(texture->lockPixels(1));
    if (!pixels)
        return nullptr;
    CImage* image = new CImage(format, dimension2du{width, height});
    const uint32_t bpp = pixelFormatBits(format) / 8;
    uint8_t* out = static_cast<uint8_t*>(image->lockPixels());
    for (uint32_t r = 0; out && r < height; ++r)
        convertPixels(pixels + static_cast<uint64_t>(top + r) * texture->rowBytes() + static_cast<uint64_t>(left) * bpp, format,
                      static_cast<int32_t>(width), out + static_cast<uint64_t>(r) * image->rowBytes(), format);
    image->unlockPixels();
    texture->unlockPixels();
    return image;
}

// ---------------------------------------------------------------- colour keys

void CNullDriver::keyColor(ITexture* texture, SColor32 colour, bool zeroTexels)
{
    if (!texture)
        return;
    void* pixels = lockToolPixels(texture, 0, false);
    if (!pixels)
        return;
    const uint32_t format = texture->pixelFormat();
    const uint64_t height = texture->texelSize().Height;
    if (format == PF_A8R8G8B8) {
        // Alpha is left out of the match: with the key 0xFF00FF both 0xFFFF00FF and 0x80FF00FF
        // match and become 0x00FF00FF, or 0 when zeroTexels is set.
        const uint32_t key = colour.color & 0x00FFFFFFu;
        const uint64_t n = texture->rowBytes() / 4 * height;
        uint32_t* p = static_cast<uint32_t*>(pixels);
        for (uint64_t i = 0; i < n; ++i)
            if ((p[i] & 0x00FFFFFFu) == key)
                p[i] = zeroTexels ? 0 : key;
    } else {
        // The key is packed to five bits per channel first, so colours that differ just in the
        // bits lost there select the same texels. Bit 15 is alpha and is masked out on both sides.
        const uint16_t key = static_cast<uint16_t>(colourToA1R5G5B5(colour.color) & 0x7FFFu);
        const uint64_t n = texture->rowBytes() / 2 * height;
        uint16_t* p = static_cast<uint16_t*>(pixels);
        for (uint64_t i = 0; i < n; ++i)
            if ((p[i] & 0x7FFFu) == key)
                p[i] = zeroTexels ? 0 : key;
    }
    texture->unlockPixels();
}

void CNullDriver::keyColorAtPixel(ITexture* texture, position2di position, bool zeroTexels)
{
    if (!texture)
        return;
    const void* pixels = lockToolPixels(texture, 1, false);
    if (!pixels)
        return;
    const uint32_t format = texture->pixelFormat();
    const dimension2du& size = texture->texelSize();
    // A position outside the texture keys nothing.
    if (position.x < 0 || position.y < 0 || static_cast<uint32_t>(position.x) >= size.Width ||
        static_cast<uint32_t>(position.y) >= size.Height) {
        texture->unlockPixels();
        return;
    }
    SColor32 key;
    if (format == PF_A8R8G8B8) {
        const uint32_t stride = texture->rowBytes() / 4;
        key = SColor32(static_cast<const uint32_t*>(pixels)[static_cast<uint64_t>(position.y) * stride + position.x] & 0x00FFFFFFu);
    } else {
        const uint32_t stride = texture->rowBytes() / 2;
        const uint16_t p = static_cast<const uint16_t*>(pixels)[static_cast<uint64_t>(position.y) * stride + position.x];
        key = SColor32(colourFromA1R5G5B5(static_cast<uint16_t>(p & 0x7FFFu)));
    }
    // keyColor locks the texture again for writing, so this read lock has to be released first.
    texture->unlockPixels();
    keyColor(texture, key, zeroTexels);
}

// ---------------------------------------------------------------- normal maps

void CNullDriver::buildNormalMap(ITexture* texture, float amplitude)
{
    if (!texture)
        return;
    void* pixels = lockToolPixels(texture, 0, true);
    if (!pixels)
        return;
    const uint32_t format = texture->pixelFormat();
    // The factor is 1/255, which makes a full byte of height equal to the amplitude passed in.
    amplitude = amplitude * 0.003921569f;
    const dimension2du& size = texture->texelSize();
    const float s = static_cast<float>(size.Width) / static_cast<float>(size.Height);
    const float t = static_cast<float>(size.Height) / static_cast<float>(size.Width);
    const bool wide = format == PF_A8R8G8B8;
    const uint32_t bpp = wide ? 4 : 2;
    // This counts the texels of a whole row pitch, so that y * columns + x indexes the texture
    // memory and the copy alike.
    const int64_t columns = texture->rowBytes() / bpp;
    const int64_t rows = size.Height;
    if (columns == 0 || rows == 0) {
        texture->unlockPixels();
        return;
    }
    const size_t bytes = static_cast<size_t>(columns) * static_cast<size_t>(rows) * bpp;
    // Texels are overwritten in place while their neighbours still need the old heights, so
    // heights are read from this copy.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(pixels), static_cast<const uint8_t*>(pixels) + bytes);

    // Good for one step past either edge, which is as far as the neighbour lookups go: -1 becomes
    // n - 1 and n becomes 0.
    auto wrap = [](int64_t v, int64_t n) { return v < 0 ? n - 1 : (v >= n ? 0 : v); };
    auto word = [&](int64_t x, int64_t y) -> uint32_t {
        x = wrap(x, columns);
        y = wrap(y, rows);
        const uint8_t* p = copy.data() + (y * columns + x) * bpp;
        return wide ? unicore::DecodeFixed32(p) : unicore::DecodeFixed16(p);
    };
    // The height is the red channel of 32-bit texels, and for 16-bit ones the mean of the three
    // channels times eight: white gives 93 * 8 / 3 = 248.
    auto height = [&](int64_t x, int64_t y) -> float {
        const uint32_t w = word(x, y);
        if (wide)
            return static_cast<float>((w >> 16) & 0xFFu) * amplitude;
        const uint32_t sum = ((w >> 10) & 0x1Fu) + ((w >> 5) & 0x1Fu) + (w & 0x1Fu);
        return static_cast<float>(sum * 8 / 3) * amplitude;
    };
    // Maps -1..1 to 0..255 with clamping; 0 gives 127, since 127.5 is cut off.
    auto toByte = [](float c) {
        const float v = (c * 0.5f + 0.5f) * 255.0f;
        return v <= 0.0f ? 0u : (v >= 255.0f ? 255u : static_cast<uint32_t>(v));
    };
    uint8_t* out = static_cast<uint8_t*>(pixels);
    for (int64_t x = 0; x < columns; ++x) {
        for (int64_t y = 0; y < rows; ++y) {
            // a and b are tangents of the surface with the height in their y component, and their
            // cross product is the normal. Where the height is flat it is (0, 4, 0), because s * t
            // is 1, and normalizes to (0, 1, 0).
            const vector3d<float> a(-2.0f * s, height(x - 1, y) - height(x + 1, y), 0.0f);
            const float d = wide ? height(x, y + 1) - height(x, y - 1) : height(x, y - 1) - height(x, y + 1);
            const vector3d<float> b(0.0f, d, -2.0f * t);
            vector3d<float> n = b.cross(a);
            n.normalize();
            const uint32_t nx = toByte(n.x), ny = toByte(n.y), nz = toByte(n.z);
            uint8_t* p = out + (y * columns + x) * bpp;
            if (wide) {
                const uint32_t own = word(x, y);
                // The old height moves into alpha and the upward component ny into blue, so a flat
                // area becomes red 127, green 127, blue 255. The 16-bit form stores 0xBDFF for it,
                // with no room for the height.
                unicore::EncodeFixed32(p, (((own >> 16) & 0xFFu) << 24) | (nx << 16) | (nz << 8) | ny);
            } else {
                unicore::EncodeFixed16(p, static_cast<uint16_t>(0x8000u | ((nx >> 3) << 10) | ((nz >> 3) << 5) | (ny >> 3)));
            }
        }
    }
    texture->unlockPixels();
    // The smaller levels still come from the old top level, so they are rebuilt once the new
    // pixels are unlocked.
    texture->rebuildMipLevels();
}

} // namespace vxr
} // namespace vxe
