#pragma once
// Images in memory: pixel formats, conversions between them, the image
// object and the block transfer that copies, converts, fills and blends
// rectangles between images.
#include <cstdint>
#include <vector>

#include "engine/attributes/attribute.h"
#include "engine/foundation/reference_counted.h"
#include "engine/numbers/float_math.h"

namespace vxe {
namespace vxr {

using position2di = vxl::position2di;
using recti = vxl::recti;
using dimension2du = vxl::dimension2du;

enum EPixelFormat : uint32_t {
    PF_A1R5G5B5 = 0,
    PF_R5G6B5 = 1,
    PF_R8G8B8 = 2,
    PF_A8R8G8B8 = 3,
    PF_X8R8G8B8 = 4,
    PF_R16F = 5,
    PF_G16R16F = 6,
    PF_A16B16G16R16F = 7,
    PF_R32F = 8,
    PF_G32R32F = 9,
    PF_A32B32G32R32F = 10,
    PF_UNKNOWN = 11
};

enum EBlitOperation : int32_t {
    BLIT_FILL = 1,
    BLIT_FILL_BLEND = 2,
    BLIT_COPY = 3,
    BLIT_COPY_ALPHA = 4,
    BLIT_COPY_TINTED = 5
};

// Bits per pixel of a format; 0 for PF_UNKNOWN and any unknown code.
uint32_t pixelFormatBits(uint32_t format);

// Converts count consecutive pixels. Pairs without a conversion (and the
// float formats) leave the target untouched.
void convertPixels(const void* source, EPixelFormat sourceFormat, int32_t count, void* target, EPixelFormat targetFormat);

// `over` drawn on `under` by the alpha of `over` (packed integer blend).
uint32_t blendOver(uint32_t under, uint32_t over);
// The same with the result's alpha forced to 0xFF.
uint32_t blendOverOpaque(uint32_t under, uint32_t over);

// 16-bit forms of a 32-bit colour.
inline uint16_t colourToA1R5G5B5(uint32_t c)
{
    return static_cast<uint16_t>(((c >> 9) & 0x7C00u) | ((c >> 6) & 0x03E0u) | ((c >> 3) & 0x001Fu) | ((c >> 16) & 0x8000u));
}
inline uint16_t colourToR5G6B5(uint32_t c)
{
    return static_cast<uint16_t>(((c >> 8) & 0xF800u) | ((c >> 5) & 0x07E0u) | ((c >> 3) & 0x001Fu));
}
// Channels replicated to 8 bits; alpha 0xFF when the alpha bit is set, else 0.
inline uint32_t colourFromA1R5G5B5(uint16_t p)
{
    const uint32_t r = (p >> 10) & 0x1Fu, g = (p >> 5) & 0x1Fu, b = p & 0x1Fu;
    return ((p & 0x8000u) ? 0xFF000000u : 0u) | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) |
           ((b << 3) | (b >> 2));
}
// Alpha 0xFF; channels shifted up without replication.
inline uint32_t colourFromR5G6B5(uint16_t p)
{
    return 0xFF000000u | ((static_cast<uint32_t>(p >> 11) & 0x1Fu) << 19) | ((static_cast<uint32_t>(p >> 5) & 0x3Fu) << 10) |
           ((static_cast<uint32_t>(p) & 0x1Fu) << 3);
}

class IImage : public virtual IReferenceCounted {
public:
    virtual void* lockPixels() = 0;
    virtual void unlockPixels() = 0;
    virtual const dimension2du& dimension() const = 0;
    virtual uint32_t bitsPerPixel() const = 0;
    virtual uint32_t bytesPerPixel() const = 0;
    virtual uint32_t byteCount() const = 0;
    virtual uint32_t pixelCount() const = 0;
    virtual SColor32 pixel(uint32_t x, uint32_t y) const = 0;
    virtual void setPixel(uint32_t x, uint32_t y, const SColor32& colour, bool blend = false) = 0;
    virtual EPixelFormat pixelFormat() const = 0;
    virtual uint32_t redMask() const = 0;
    virtual uint32_t greenMask() const = 0;
    virtual uint32_t blueMask() const = 0;
    virtual uint32_t alphaMask() const = 0;
    virtual uint32_t rowBytes() const = 0;
    virtual void scaleInto(IImage* target) = 0;
    virtual void scaleIntoBuffer(void* data, uint32_t width, uint32_t height, EPixelFormat format, uint32_t pitch = 0) = 0;
    virtual void copyInto(IImage* target, const position2di& position, const recti& sourceRect, const recti* clipRect = nullptr) = 0;
    virtual void copyIntoAt(IImage* target, const position2di& position) = 0;
    virtual void copyIntoBlended(IImage* target, const position2di& position, const recti& sourceRect, const SColor32& colour,
                                 const recti* clipRect = nullptr) = 0;
    virtual void scaleIntoFiltered(IImage* target, int32_t bias = 0, bool blend = false) = 0;
    virtual void fillWith(const SColor32& colour) = 0;
};

// The block transfer: see the transfer table in image.cpp. Returns false
// (target unchanged) when no executor handles the formats or nothing of
// the placed rectangle is visible.
bool blitImage(EBlitOperation operation, IImage* target, const recti* targetClip, const position2di* targetPosition,
               IImage* source, const recti* sourceRect, uint32_t colour);

// A 32-bit picture with alpha made ready to be drawn over opaque 32-bit
// targets many times, as the same pin at many places of a frame: two words
// per pixel (pixelspan::formula::prepareOver) and the columns of each row
// that are not fully transparent, so that a drawing blends only those, with
// about half the work per pixel of the plain transfer. Over an X8R8G8B8
// target it gives the colours that blitImage's BLIT_COPY_ALPHA (colour
// 0xFFFFFFFF) or BLIT_COPY_TINTED gives; where the picture is fully
// transparent it may leave the target's unused top byte as it was.
class CPreparedOver {
public:
    // Makes the part sourceRect (clamped to the source) of an A8R8G8B8
    // source ready, modulated by the colour unless it is 0xFFFFFFFF. False,
    // and nothing to draw, for another format.
    bool prepare(IImage* source, const recti& sourceRect, uint32_t colour);
    // Draws the picture with its top left corner at each of the positions in
    // turn, within the clip (the whole target when null). False, and the
    // target unchanged, when the picture cannot be drawn on that target (one
    // that is not X8R8G8B8, or whose rows are not whole 32-bit words).
    bool drawOver(IImage* target, const recti* clip, const position2di* positions, size_t count) const;

private:
    std::vector<uint32_t> words_;
    // Per row, the first column and the column past the last that change
    // the target (alpha above 0).
    std::vector<uint32_t> spans_;
    uint32_t width_ = 0, height_ = 0;
};

class CImage : public IImage {
public:
    // Largest pixel buffer an image may hold; larger images are refused
    // (logged, left empty with size 0 x 0).
    static constexpr uint64_t maxByteCount = 256ull * 1024 * 1024;

    // Zero-filled pixels.
    CImage(EPixelFormat format, const dimension2du& size);
    // Over given pixels. With borrow the image uses `data` itself and, when
    // freeData is set, frees it on destruction (it must come from new[] of
    // bytes); without borrow it copies the pixels.
    CImage(EPixelFormat format, const dimension2du& size, void* data, bool borrow = true, bool freeData = true);
    // The source converted into `format` (zero pixels where no transfer exists).
    CImage(EPixelFormat format, IImage* source);
    // A part of the source in the source's format.
    CImage(IImage* source, const position2di& position, const dimension2du& size);
    ~CImage() override;

    void* lockPixels() override { return data_; }
    void unlockPixels() override {}
    const dimension2du& dimension() const override { return size_; }
    uint32_t bitsPerPixel() const override { return pixelFormatBits(format_); }
    uint32_t bytesPerPixel() const override { return bytesPerPixel_; }
    uint32_t byteCount() const override { return pitch_ * size_.Height; }
    uint32_t pixelCount() const override { return size_.Width * size_.Height; }
    SColor32 pixel(uint32_t x, uint32_t y) const override;
    void setPixel(uint32_t x, uint32_t y, const SColor32& colour, bool blend = false) override;
    EPixelFormat pixelFormat() const override { return format_; }
    uint32_t redMask() const override;
    uint32_t greenMask() const override;
    uint32_t blueMask() const override;
    uint32_t alphaMask() const override;
    uint32_t rowBytes() const override { return pitch_; }
    void scaleInto(IImage* target) override;
    void scaleIntoBuffer(void* data, uint32_t width, uint32_t height, EPixelFormat format, uint32_t pitch = 0) override;
    void copyInto(IImage* target, const position2di& position, const recti& sourceRect, const recti* clipRect = nullptr) override;
    void copyIntoAt(IImage* target, const position2di& position) override;
    void copyIntoBlended(IImage* target, const position2di& position, const recti& sourceRect, const SColor32& colour,
                         const recti* clipRect = nullptr) override;
    void scaleIntoFiltered(IImage* target, int32_t bias = 0, bool blend = false) override;
    void fillWith(const SColor32& colour) override;

private:
    // Sets the format and size and allocates zeroed pixels; false (size 0 x 0)
    // when the image is too large.
    bool allocate(EPixelFormat format, const dimension2du& size);
    bool setGeometry(EPixelFormat format, const dimension2du& size);

    uint8_t* data_ = nullptr;
    dimension2du size_;
    uint32_t bytesPerPixel_ = 0;
    uint32_t pitch_ = 0;
    EPixelFormat format_ = PF_UNKNOWN;
    bool freesData_ = true;
};

} // namespace vxr
} // namespace vxe
