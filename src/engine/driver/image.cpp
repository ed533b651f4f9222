/*
 * Keeps images in memory and moves pixels between them, converting, blending, tinting or filling
 * on the way. CImage holds one buffer of packed rows and passes its copies and blends to
 * blitImage, which picks a routine from transferTable by operation and formats, clips the
 * rectangles and runs the routine on a BlitJob. Blends and fills of word-aligned 32-bit rows go to
 * span kernels, and the scalar formulas beside them serve unaligned rows, so the two must agree.
 * CPreparedOver splits a draw in two: prepare computes the blend words once, and drawOver then
 * places them at many positions.
 */
#include "engine/driver/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/driver/pixel_formulas.h"
#include "engine/driver/pixel_kernels.h"
#include "engine/foundation/engine_log.h"
#include "unicore/coding.h"

namespace vxe {
namespace vxr {

namespace {

// Pixels are little-endian words of 16 or 32 bits.
using unicore::DecodeFixed16;
using unicore::DecodeFixed32;
using unicore::EncodeFixed16;
using unicore::EncodeFixed32;

// The blends of the transfers: weights from alpha (0xFF gives 256), the
// packed channel blend, modulation and source-over.
using pixelspan::formula::blendChannels;
using pixelspan::formula::modulate;
using pixelspan::formula::weightOf;
inline uint32_t blendOverFlat(uint32_t d, uint32_t s) { return pixelspan::formula::blendOver(d, s); }

// 24-bit pixels are stored red first, so bytes 10 20 30 (hex) become 0xFF102030; alpha is filled
// in as opaque.
inline uint32_t rgbBytesToColour(const uint8_t* p)
{
    return 0xFF000000u | (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}
inline void colourToRgbBytes(uint32_t c, uint8_t* p)
{
    p[0] = static_cast<uint8_t>(c >> 16);
    p[1] = static_cast<uint8_t>(c >> 8);
    p[2] = static_cast<uint8_t>(c);
}

// One pixel of `from` at s written as `to` at d; false when the pair has no
// conversion.
bool convertOne(const uint8_t* s, uint32_t from, uint8_t* d, uint32_t to)
{
    switch (from) {
    case PF_A1R5G5B5: {
        const uint16_t p = DecodeFixed16(s);
        switch (to) {
        case PF_A1R5G5B5: EncodeFixed16(d, p); return true;
        // Red and green move up one bit and the new low bit of green is 0, so 0x7FFF becomes
        // 0xFFDF. The alpha bit is lost.
        case PF_R5G6B5: EncodeFixed16(d, static_cast<uint16_t>(((p & 0x7FE0u) << 1) | (p & 0x1Fu))); return true;
        case PF_R8G8B8:
            // Shifting by three leaves the low bits zero, so a full channel of 31 becomes 248
            // rather than 255.
            d[0] = static_cast<uint8_t>(((p >> 10) & 0x1F) << 3);
            d[1] = static_cast<uint8_t>(((p >> 5) & 0x1F) << 3);
            d[2] = static_cast<uint8_t>((p & 0x1F) << 3);
            return true;
        case PF_A8R8G8B8: EncodeFixed32(d, colourFromA1R5G5B5(p)); return true;
        default: return false;
        }
    }
    case PF_R5G6B5: {
        const uint16_t p = DecodeFixed16(s);
        switch (to) {
        // Green loses its lowest bit, and the alpha bit is set because the source has no alpha to
        // carry over.
        case PF_A1R5G5B5: EncodeFixed16(d, static_cast<uint16_t>(((p >> 1) & 0x7FE0u) | (p & 0x1Fu) | 0x8000u)); return true;
        case PF_R5G6B5: EncodeFixed16(d, p); return true;
        case PF_R8G8B8: colourToRgbBytes(colourFromR5G6B5(p), d); return true;
        case PF_A8R8G8B8: EncodeFixed32(d, colourFromR5G6B5(p)); return true;
        default: return false;
        }
    }
    case PF_R8G8B8: {
        const uint32_t c = rgbBytesToColour(s);
        switch (to) {
        case PF_A1R5G5B5: EncodeFixed16(d, colourToA1R5G5B5(c)); return true;
        case PF_R5G6B5: EncodeFixed16(d, colourToR5G6B5(c)); return true;
        case PF_R8G8B8: std::memcpy(d, s, 3); return true;
        case PF_A8R8G8B8: EncodeFixed32(d, c); return true;
        default: return false;
        }
    }
    case PF_A8R8G8B8: {
        const uint32_t c = DecodeFixed32(s);
        switch (to) {
        case PF_A1R5G5B5: EncodeFixed16(d, colourToA1R5G5B5(c)); return true;
        case PF_R5G6B5: EncodeFixed16(d, colourToR5G6B5(c)); return true;
        case PF_R8G8B8: colourToRgbBytes(c, d); return true;
        case PF_A8R8G8B8: EncodeFixed32(d, c); return true;
        default: return false;
        }
    }
    // This source has fewer targets than the others: there is no case for the 16-bit formats. The
    // top byte is copied as stored, unlike in copy32Opaque, which forces it to 0xFF.
    case PF_X8R8G8B8: {
        const uint32_t c = DecodeFixed32(s);
        switch (to) {
        case PF_R8G8B8: colourToRgbBytes(c, d); return true;
        case PF_A8R8G8B8:
        case PF_X8R8G8B8: EncodeFixed32(d, c); return true;
        default: return false;
        }
    }
    default: return false;
    }
}

// ---------------------------------------------------------------- transfers

struct BlitJob {
    uint32_t width;
    uint32_t height;
    // The first visible pixel, already moved past the clipped rows and columns; null for a fill
    // without a source image.
    const uint8_t* src;
    int64_t srcPitch;
    uint8_t* dst;
    int64_t dstPitch;
    // The tint of a tinted copy or the colour of a fill; plain and alpha copies do not read it.
    uint32_t colour;
    uint32_t bytesPerPixel; // of the target
};

using Executor = void (*)(const BlitJob&);

// fn gets the start of a source row and a target row and loops over the pixels itself; this
// function does nothing but step both by their own pitch.
template <typename PixelFn>
void eachRow(const BlitJob& j, PixelFn fn)
{
    const uint8_t* s = j.src;
    uint8_t* d = j.dst;
    for (uint32_t y = 0; y < j.height; ++y) {
        fn(s, d);
        s += j.srcPitch;
        d += j.dstPitch;
    }
}

// 32-bit source, 32-bit target: per pixel f(d, s) on rows that are not
// word-aligned, the span kernel on whole aligned rows. Rows of 32-bit images
// are 4-byte aligned (pitch = 4 x width, buffers from new[]).
template <typename F, typename Span>
void spans32(const BlitJob& j, F f, Span span)
{
    // Locals: stores through the pixel pointers may alias the job.
    const uint32_t width = j.width, height = j.height;
    const uint8_t* s = j.src;
    uint8_t* d = j.dst;
    for (uint32_t y = 0; y < height; ++y, s += j.srcPitch, d += j.dstPitch) {
        // Joining both addresses with OR tests them at once: a low bit set in either sends the row
        // through the bytewise scalar loop, since the kernel takes word pointers.
        if ((reinterpret_cast<uintptr_t>(s) | reinterpret_cast<uintptr_t>(d)) & 3u) {
            for (uint32_t x = 0; x < width; ++x)
                EncodeFixed32(d + 4 * x, f(DecodeFixed32(d + 4 * x), DecodeFixed32(s + 4 * x)));
            continue;
        }
        span(reinterpret_cast<uint32_t*>(d), reinterpret_cast<const uint32_t*>(s), width);
    }
}

// Target-only 32-bit rows, per pixel f(d) or the span kernel.
template <typename F, typename Span>
void spans32Target(const BlitJob& j, F f, Span span)
{
    const uint32_t width = j.width, height = j.height;
    uint8_t* d = j.dst;
    for (uint32_t y = 0; y < height; ++y, d += j.dstPitch) {
        if (reinterpret_cast<uintptr_t>(d) & 3u) {
            for (uint32_t x = 0; x < width; ++x)
                EncodeFixed32(d + 4 * x, f(DecodeFixed32(d + 4 * x)));
            continue;
        }
        span(reinterpret_cast<uint32_t*>(d), width);
    }
}


void copy16From32Premultiplied(const BlitJob& j)
{
    eachRow(j, [&](const uint8_t* s, uint8_t* d) {
        for (uint32_t x = 0; x < j.width; ++x) {
            const uint32_t c = DecodeFixed32(s + 4 * x);
            const uint32_t a = c >> 24;
            // Full alpha has to weigh 256 here, because the products are shifted down by 8; that
            // leaves an opaque colour unchanged.
            const uint32_t w = weightOf(a);
            // Red and blue are scaled in one multiplication. Each product is at most 0xFF * 256 =
            // 0xFF00 and so stays within its own 16 bits.
            const uint32_t rb = ((c & 0x00FF00FFu) * w >> 8) & 0x00FF00FFu;
            const uint32_t g = ((c & 0x0000FF00u) * w >> 8) & 0x0000FF00u;
            uint16_t p = colourToA1R5G5B5(rb | g);
            // The single alpha bit is the source alpha cut at the middle: 127 clears it, 128 sets
            // it.
            p = static_cast<uint16_t>(a >= 128 ? (p | 0x8000u) : (p & 0x7FFFu));
            EncodeFixed16(d + 2 * x, p);
        }
    });
}

void copy16From24(const BlitJob& j)
{
    eachRow(j, [&](const uint8_t* s, uint8_t* d) {
        for (uint32_t x = 0; x < j.width; ++x)
            EncodeFixed16(d + 2 * x, static_cast<uint16_t>(colourToA1R5G5B5(rgbBytesToColour(s + 3 * x)) | 0x8000u));
    });
}

void copy32From16(const BlitJob& j)
{
    eachRow(j, [&](const uint8_t* s, uint8_t* d) {
        for (uint32_t x = 0; x < j.width; ++x)
            EncodeFixed32(d + 4 * x, colourFromA1R5G5B5(DecodeFixed16(s + 2 * x)));
    });
}

void copy32From24(const BlitJob& j)
{
    eachRow(j, [&](const uint8_t* s, uint8_t* d) {
        for (uint32_t x = 0; x < j.width; ++x)
            EncodeFixed32(d + 4 * x, rgbBytesToColour(s + 3 * x));
    });
}

// Serves both directions between the two 32-bit formats. The unused byte of X8R8G8B8 is no alpha
// value, so the top byte is set to 0xFF either way.
void copy32Opaque(const BlitJob& j)
{
    spans32(j, [](uint32_t d, uint32_t s) { static_cast<void>(d);
        return s | 0xFF000000u; },
            [](uint32_t* d, const uint32_t* s, size_t n) { pixelspan::kernels().copyOr(d, s, n, 0xFF000000u); });
}

void copy24From16(const BlitJob& j)
{
    eachRow(j, [&](const uint8_t* s, uint8_t* d) {
        for (uint32_t x = 0; x < j.width; ++x)
            colourToRgbBytes(colourFromA1R5G5B5(DecodeFixed16(s + 2 * x)), d + 3 * x);
    });
}

void copy24From32(const BlitJob& j)
{
    eachRow(j, [&](const uint8_t* s, uint8_t* d) {
        for (uint32_t x = 0; x < j.width; ++x)
            colourToRgbBytes(DecodeFixed32(s + 4 * x), d + 3 * x);
    });
}

// Alpha-tested 16-bit copy, two pixels per 32-bit step.
inline uint32_t alphaTest16(uint32_t d, uint32_t s)
{
    // Multiplying the isolated alpha bit by 0x7FFF spreads it over the colour bits of its own
    // half: a source of 0x80000000 gives the mask 0x7FFF0000. The halves cannot carry into each
    // other, so two pixels are handled together, and a single one works with the upper half zero.
    const uint32_t m = ((s >> 15) & 0x00010001u) * 0x7FFFu;
    return (s & m) | (d & ~m & 0x7FFF7FFFu) | (d & (m << 1) & 0x80008000u);
}

void copyAlpha16(const BlitJob& j)
{
    eachRow(j, [&](const uint8_t* s, uint8_t* d) {
        uint32_t x = 0;
        for (; x + 1 < j.width; x += 2)
            EncodeFixed32(d + 2 * x, alphaTest16(DecodeFixed32(d + 2 * x), DecodeFixed32(s + 2 * x)));
        // The last pixel of an odd row is done in 16 bits, since a 32-bit step would write past
        // the row.
        if (x < j.width)
            EncodeFixed16(d + 2 * x, static_cast<uint16_t>(alphaTest16(DecodeFixed16(d + 2 * x), DecodeFixed16(s + 2 * x))));
    });
}

void copyAlpha32(const BlitJob& j)
{
    spans32(j, [](uint32_t d, uint32_t s) { return blendOverFlat(d, s); },
            [](uint32_t* d, const uint32_t* s, size_t n) { pixelspan::kernels().blendOver(d, s, n, 0); });
}

// Blends like copyAlpha32, but the target has no alpha, so the top byte is forced to 0xFF: by the
// OR in the scalar formula and by the last argument of the kernel.
void copyAlpha32Opaque(const BlitJob& j)
{
    spans32(j, [](uint32_t d, uint32_t s) { return blendOverFlat(d, s) | 0xFF000000u; },
            [](uint32_t* d, const uint32_t* s, size_t n) { pixelspan::kernels().blendOver(d, s, n, 0xFF000000u); });
}

void copyTinted16(const BlitJob& j)
{
    const uint32_t c = j.colour;
    const uint32_t cr = (c >> 19) & 0x1Fu, cg = (c >> 11) & 0x1Fu, cb = (c >> 3) & 0x1Fu;
    // The alpha written comes from the tint, not from the source: bit 31 of the colour moves to
    // bit 15, so a tint alpha of 128 or more gives an opaque pixel.
    const uint32_t ca = (c >> 16) & 0x8000u;
    eachRow(j, [&](const uint8_t* s, uint8_t* d) {
        for (uint32_t x = 0; x < j.width; ++x) {
            const uint16_t p = DecodeFixed16(s + 2 * x);
            // A source pixel with its alpha bit clear leaves the target pixel as it is.
            if (!(p & 0x8000u))
                continue;
            // Shifting by 5 divides by 32, not 31, so even a full tint darkens slightly: 31 * 31 =
            // 961 gives 30.
            const uint32_t r = (cr * ((p >> 10) & 0x1Fu)) >> 5;
            const uint32_t g = (cg * ((p >> 5) & 0x1Fu)) >> 5;
            const uint32_t b = (cb * (p & 0x1Fu)) >> 5;
            EncodeFixed16(d + 2 * x, static_cast<uint16_t>(ca | (r << 10) | (g << 5) | b));
        }
    });
}

// The source is tinted first and the tinted pixel is then blended, so the alpha of the tint also
// fades the whole copy.
void copyTinted32(const BlitJob& j)
{
    const uint32_t c = j.colour;
    spans32(j, [c](uint32_t d, uint32_t s) { return blendOverFlat(d, modulate(s, c)); },
            [c](uint32_t* d, const uint32_t* s, size_t n) { pixelspan::kernels().tintedOver(d, s, n, c, 0); });
}

void copyTinted32Opaque(const BlitJob& j)
{
    const uint32_t c = j.colour;
    spans32(j, [c](uint32_t d, uint32_t s) { return blendOverFlat(d, modulate(s, c)) | 0xFF000000u; },
            [c](uint32_t* d, const uint32_t* s, size_t n) { pixelspan::kernels().tintedOver(d, s, n, c, 0xFF000000u); });
}

void fill16(const BlitJob& j)
{
    const uint32_t p = colourToA1R5G5B5(j.colour);
    // Two pixels share one 32-bit store; the single store after the loop takes the last pixel of
    // an odd row.
    const uint32_t pair = p | (p << 16);
    uint8_t* d = j.dst;
    for (uint32_t y = 0; y < j.height; ++y, d += j.dstPitch) {
        uint32_t x = 0;
        for (; x + 1 < j.width; x += 2)
            EncodeFixed32(d + 2 * x, pair);
        if (x < j.width)
            EncodeFixed16(d + 2 * x, static_cast<uint16_t>(p));
    }
}

void fill32(const BlitJob& j)
{
    const uint32_t c = j.colour;
    spans32Target(j, [c](uint32_t) { return c; }, [c](uint32_t* d, size_t n) { pixelspan::kernels().fill(d, n, c); });
}

void fillBlend16(const BlitJob& j)
{
    const uint32_t a = j.colour >> 24;
    // The weight of up to 256 becomes 0 to 32, matching the shift by 5 below, so at 32 the fill
    // colour replaces the target exactly. At 0 the function returns and leaves even the alpha bit
    // alone.
    const int32_t w5 = static_cast<int32_t>(weightOf(a) >> 3);
    if (w5 == 0)
        return;
    const int32_t cr = (j.colour >> 19) & 0x1F, cg = (j.colour >> 11) & 0x1F, cb = (j.colour >> 3) & 0x1F;
    uint8_t* d = j.dst;
    for (uint32_t y = 0; y < j.height; ++y, d += j.dstPitch) {
        for (uint32_t x = 0; x < j.width; ++x) {
            const uint16_t p = DecodeFixed16(d + 2 * x);
            const int32_t r = (p >> 10) & 0x1F, g = (p >> 5) & 0x1F, b = p & 0x1F;
            // Signed, because the fill may be darker than the target. The shift rounds downward:
            // from 10 toward 3 with weight 16 gives -112 >> 5 = -4, so 6.
            const int32_t nr = r + (((cr - r) * w5) >> 5);
            const int32_t ng = g + (((cg - g) * w5) >> 5);
            const int32_t nb = b + (((cb - b) * w5) >> 5);
            EncodeFixed16(d + 2 * x, static_cast<uint16_t>(0x8000 | (nr << 10) | (ng << 5) | nb));
        }
    }
}

// The top byte of the result is the alpha of the fill colour, not a mix with the alpha already
// there.
void fillBlend32(const BlitJob& j)
{
    const uint32_t c = j.colour;
    const uint32_t w = weightOf(c >> 24);
    spans32Target(j, [c, w](uint32_t d) { return blendChannels(d, c, w) | (c & 0xFF000000u); },
                  [c, w](uint32_t* d, size_t n) { pixelspan::kernels().blendColour(d, n, c, w, c & 0xFF000000u); });
}

void fillBlend32Opaque(const BlitJob& j)
{
    const uint32_t c = j.colour;
    const uint32_t w = weightOf(c >> 24);
    spans32Target(j, [c, w](uint32_t d) { return blendChannels(d, c, w) | 0xFF000000u; },
                  [c, w](uint32_t* d, size_t n) { pixelspan::kernels().blendColour(d, n, c, w, 0xFF000000u); });
}

void copySameFormat(const BlitJob& j);

// Both are negative to stay apart from the formats listed in the table. blitImage passes -3 for a
// missing source, which matches neither, so without a source just the rows marked ANY can run.
enum : int32_t { ANY = -1, SAME = -2 };

struct TableRow {
    EBlitOperation operation;
    int32_t target;
    int32_t source;
    Executor run;
};

// Searched in order; the first row that matches runs.
const TableRow transferTable[] = {
    {BLIT_COPY, SAME, SAME, copySameFormat},
    {BLIT_COPY, PF_A1R5G5B5, PF_A8R8G8B8, copy16From32Premultiplied},
    {BLIT_COPY, PF_A1R5G5B5, PF_R8G8B8, copy16From24},
    {BLIT_COPY, PF_A8R8G8B8, PF_A1R5G5B5, copy32From16},
    {BLIT_COPY, PF_A8R8G8B8, PF_R8G8B8, copy32From24},
    {BLIT_COPY, PF_A8R8G8B8, PF_X8R8G8B8, copy32Opaque},
    {BLIT_COPY, PF_X8R8G8B8, PF_A8R8G8B8, copy32Opaque},
    {BLIT_COPY, PF_X8R8G8B8, PF_R8G8B8, copy32From24},
    {BLIT_COPY, PF_R8G8B8, PF_A1R5G5B5, copy24From16},
    {BLIT_COPY, PF_R8G8B8, PF_A8R8G8B8, copy24From32},
    {BLIT_COPY_ALPHA, PF_A1R5G5B5, PF_A1R5G5B5, copyAlpha16},
    {BLIT_COPY_ALPHA, PF_A8R8G8B8, PF_A8R8G8B8, copyAlpha32},
    {BLIT_COPY_ALPHA, PF_X8R8G8B8, PF_A8R8G8B8, copyAlpha32Opaque},
    {BLIT_COPY_TINTED, PF_A1R5G5B5, PF_A1R5G5B5, copyTinted16},
    {BLIT_COPY_TINTED, PF_A8R8G8B8, PF_A8R8G8B8, copyTinted32},
    {BLIT_COPY_TINTED, PF_X8R8G8B8, PF_A8R8G8B8, copyTinted32Opaque},
    {BLIT_FILL, PF_A1R5G5B5, ANY, fill16},
    {BLIT_FILL, PF_A8R8G8B8, ANY, fill32},
    {BLIT_FILL_BLEND, PF_A1R5G5B5, ANY, fillBlend16},
    {BLIT_FILL_BLEND, PF_A8R8G8B8, ANY, fillBlend32},
    {BLIT_FILL_BLEND, PF_X8R8G8B8, ANY, fillBlend32Opaque},
};

void copySameFormat(const BlitJob& j)
{
    const size_t rowBytes = static_cast<size_t>(j.width) * j.bytesPerPixel;
    // memmove allows source and target to overlap within a row, as when an image is copied onto
    // itself.
    eachRow(j, [&](const uint8_t* s, uint8_t* d) { std::memmove(d, s, rowBytes); });
}

// Formats 5 to 10 hold raw storage only and never take part in a transfer.
bool transferable(int32_t format) { return format >= 0 && format <= static_cast<int32_t>(PF_X8R8G8B8); }

bool columnMatches(int32_t column, int32_t format, int32_t other)
{
    if (column == ANY)
        return true;
    // SAME asks for equal formats that may also be transferred, so two images of the same raw
    // storage format still find no row.
    if (column == SAME)
        return format >= 0 && format == other && transferable(format);
    return column == format;
}

const TableRow* findRow(EBlitOperation op, int32_t target, int32_t source)
{
    for (const TableRow& row : transferTable)
        if (row.operation == op && columnMatches(row.target, target, source) && columnMatches(row.source, source, target))
            return &row;
    return nullptr;
}

// Limits a rectangle to an image so that its size never comes out negative, which callers rely on
// when they cast it to unsigned. The right edge is held at or beyond the new left edge: in an
// image 100 wide, columns 150 to 170 become 100 to 100, and -20 to -5 become 0 to 0.
recti clampedTo(const recti& r, const dimension2du& size)
{
    const int64_t w = size.Width, h = size.Height;
    recti out;
    out.minX = static_cast<int32_t>(r.minX < 0 ? 0 : (r.minX > w ? w : r.minX));
    out.minY = static_cast<int32_t>(r.minY < 0 ? 0 : (r.minY > h ? h : r.minY));
    out.maxX = static_cast<int32_t>(r.maxX < out.minX ? out.minX : (r.maxX > w ? w : r.maxX));
    out.maxY = static_cast<int32_t>(r.maxY < out.minY ? out.minY : (r.maxY > h ? h : r.maxY));
    return out;
}

// A null image counts as an empty rectangle, so a transfer sized by it shows nothing.
recti wholeOf(const IImage* image)
{
    if (!image)
        return recti(0, 0, 0, 0);
    const dimension2du& d = image->dimension();
    return recti(0, 0, static_cast<int32_t>(d.Width), static_cast<int32_t>(d.Height));
}

// The part of a w x h rectangle placed at `position` that shows within the
// clip (the whole target when null): its first target pixel, its size, and
// the columns and rows of the rectangle left out before it. Computed in 64
// bits: positions may lie anywhere.
struct Placement {
    int64_t x = 0, y = 0, skipX = 0, skipY = 0;
    uint32_t width = 0, height = 0;
    bool shows() const { return width > 0 && height > 0; }
};

// Intersects the placed rectangle with the clip. For a clip from 0 to 100, a position of -10 and a
// width of 30, the visible columns are 0 to 20: x = 0, skipX = 10, width = 20.
Placement placedWithin(const recti& clip, const position2di& position, int64_t w, int64_t h)
{
    const int64_t placedL = position.x, placedT = position.y;
    const int64_t placedR = placedL + w, placedB = placedT + h;
    const int64_t visL = placedL > clip.minX ? placedL : clip.minX;
    const int64_t visT = placedT > clip.minY ? placedT : clip.minY;
    const int64_t visR = placedR < clip.maxX ? placedR : clip.maxX;
    const int64_t visB = placedB < clip.maxY ? placedB : clip.maxY;
    Placement p;
    // Without overlap the default Placement is returned, whose zero size makes shows() false.
    if (visL >= visR || visT >= visB)
        return p;
    p.x = visL;
    p.y = visT;
    p.skipX = visL - placedL;
    p.skipY = visT - placedT;
    p.width = static_cast<uint32_t>(visR - visL);
    p.height = static_cast<uint32_t>(visB - visT);
    return p;
}

Placement placed(const IImage* target, const recti* targetClip, const position2di& position, int64_t w, int64_t h)
{
    // The clip is cut to the target first, so a placement that shows cannot reach outside the
    // target's pixels.
    return placedWithin(targetClip ? clampedTo(*targetClip, target->dimension()) : wholeOf(target), position, w, h);
}

} // namespace

// Stores the blend words of a source part, tinted on the way, for drawOver to use any number of
// times. They are a snapshot: later changes to the source show up after another prepare.
bool CPreparedOver::prepare(IImage* source, const recti& sourceRect, uint32_t colour)
{
    // The size is cleared first and set again at the very end, so after a failed call drawOver
    // finds nothing to draw.
    width_ = height_ = 0;
    if (!source || source->pixelFormat() != PF_A8R8G8B8)
        return false;
    const recti src = clampedTo(sourceRect, source->dimension());
    const uint32_t w = static_cast<uint32_t>(src.maxX - src.minX), h = static_cast<uint32_t>(src.maxY - src.minY);
    const uint8_t* pixels = static_cast<const uint8_t*>(source->lockPixels());
    if (!pixels) {
        source->unlockPixels();
        return false;
    }
    // Each row: the w first words, then the w second words.
    words_.resize(size_t(w) * h * 2);
    spans_.resize(size_t(h) * 2);
    const uint32_t pitch = source->rowBytes();
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = pixels + (size_t(src.minY) + y) * pitch + size_t(src.minX) * 4u;
        uint32_t* out = words_.data() + size_t(y) * w * 2;
        // These track the columns from the first to just past the last pixel with non-zero alpha.
        // With such pixels in columns 2 and 5 of 8, the stored pair is 2 and 6; an entirely
        // transparent row stores 0 and 0.
        uint32_t from = w, to = 0;
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t c = DecodeFixed32(row + 4u * x);
            // White at full alpha is taken as no tint, and the multiplication is skipped.
            if (colour != 0xFFFFFFFFu)
                c = modulate(c, colour);
            pixelspan::formula::prepareOver(c, out[x], out[w + x]);
            // Tested after tinting, so a pixel that the tint makes fully transparent does not
            // widen the span.
            if (c >> 24) {
                from = std::min(from, x);
                to = x + 1;
            }
        }
        spans_[2 * y] = from < to ? from : 0;
        spans_[2 * y + 1] = to;
    }
    source->unlockPixels();
    width_ = w;
    height_ = h;
    return true;
}

// Draws the prepared part at each position, in the order given, so later ones lie over earlier
// ones. False means the target cannot be used; a position outside the clip is skipped and the
// result is still true.
bool CPreparedOver::drawOver(IImage* target, const recti* clip, const position2di* positions, size_t count) const
{
    if (!target || target->pixelFormat() != PF_X8R8G8B8)
        return false;
    uint8_t* pixels = static_cast<uint8_t*>(target->lockPixels());
    const uint32_t pitch = target->rowBytes();
    // The pixels are written as 32-bit words below, so the buffer must start on a word boundary
    // and the pitch must keep every row on one.
    if (!pixels || pitch % 4u != 0 || (reinterpret_cast<uintptr_t>(pixels) & 3u) != 0) {
        target->unlockPixels();
        return false;
    }
    const recti within = clip ? clampedTo(*clip, target->dimension()) : wholeOf(target);
    const pixelspan::Kernels& kernels = pixelspan::kernels();
    for (size_t i = 0; i < count && width_ > 0 && height_ > 0; ++i) {
        const Placement place = placedWithin(within, positions[i], width_, height_);
        if (!place.shows())
            continue;
        uint32_t* d = reinterpret_cast<uint32_t*>(pixels + size_t(place.y) * pitch) + place.x;
        // A prepared row takes width_ * 2 words. Skipping columns moves p within the first words,
        // and the matching second words stay width_ words further on.
        const uint32_t* p = words_.data() + size_t(place.skipY) * width_ * 2 + size_t(place.skipX);
        // The spans count columns from the uncut left edge of the prepared part, so the visible
        // range is passed in the same count, starting at skipX.
        kernels.preparedOver(d, pitch / 4u, p, size_t(width_) * 2, width_, spans_.data() + 2 * place.skipY,
                             size_t(place.skipX), size_t(place.skipX) + place.width, place.height);
    }
    target->unlockPixels();
    return true;
}

// An unknown format gives 0, which makes its byte count 0 as well, so an image of such a format
// gets no buffer.
uint32_t pixelFormatBits(uint32_t format)
{
    switch (format) {
    case PF_A1R5G5B5:
    case PF_R5G6B5:
    case PF_R16F: return 16;
    case PF_R8G8B8: return 24;
    case PF_A8R8G8B8:
    case PF_X8R8G8B8:
    case PF_G16R16F:
    case PF_R32F: return 32;
    case PF_A16B16G16R16F:
    case PF_G32R32F: return 64;
    case PF_A32B32G32R32F: return 128;
    default: return 0;
    }
}

void convertPixels(const void* source, EPixelFormat sourceFormat, int32_t count, void* target, EPixelFormat targetFormat)
{
    if (!source || !target || count <= 0)
        return;
    const uint32_t sb = pixelFormatBits(sourceFormat) / 8, tb = pixelFormatBits(targetFormat) / 8;
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint8_t* d = static_cast<uint8_t*>(target);
    // Whether a conversion exists depends on the formats alone, so the loop either converts the
    // whole run or stops at the first pixel with the target untouched.
    for (int32_t i = 0; i < count; ++i, s += sb, d += tb)
        if (!convertOne(s, sourceFormat, d, targetFormat))
            return;
}

// Alpha 0 leaves the lower colour as it is, including its alpha. Otherwise the result carries the
// alpha of the upper colour; the two are not combined.
uint32_t blendOver(uint32_t under, uint32_t over)
{
    const uint32_t a = over >> 24;
    if (a == 0)
        return under;
    if (a == 0xFF)
        return over;
    return blendChannels(under, over, weightOf(a)) | (over & 0xFF000000u);
}

// The same blend for targets without alpha: whichever branch runs, the top byte ends as 0xFF.
uint32_t blendOverOpaque(uint32_t under, uint32_t over)
{
    const uint32_t a = over >> 24;
    if (a == 0)
        return under | 0xFF000000u;
    if (a == 0xFF)
        return over | 0xFF000000u;
    return blendChannels(under, over, weightOf(a)) | 0xFF000000u;
}

// Looks up the routine first, then clips, and locks the images last, so the early refusals need no
// unlock. False covers a missing target, a combination without a table row, a transfer with
// nothing visible and a failed lock.
bool blitImage(EBlitOperation operation, IImage* target, const recti* targetClip, const position2di* targetPosition,
               IImage* source, const recti* sourceRect, uint32_t colour)
{
    if (!target)
        return false;
    const int32_t tf = static_cast<int32_t>(target->pixelFormat());
    const int32_t sf = source ? static_cast<int32_t>(source->pixelFormat()) : -3;
    const TableRow* row = findRow(operation, tf, sf);
    if (!row)
        return false;

    recti src;
    // Without a source the rectangle serves as the size of the fill and is not clamped here; the
    // target clip cuts it. A fill with neither source nor rectangle has size zero and returns
    // false.
    if (sourceRect)
        src = source ? clampedTo(*sourceRect, source->dimension()) : *sourceRect;
    else
        src = wholeOf(source);
    const Placement place = placed(target, targetClip, targetPosition ? *targetPosition : position2di(0, 0),
                                   static_cast<int64_t>(src.maxX) - src.minX, static_cast<int64_t>(src.maxY) - src.minY);
    if (!place.shows())
        return false;

    BlitJob job;
    job.width = place.width;
    job.height = place.height;
    job.colour = colour;
    uint8_t* tdata = static_cast<uint8_t*>(target->lockPixels());
    const uint32_t tbpp = target->bytesPerPixel();
    job.dstPitch = target->rowBytes();
    job.dst = tdata + place.y * job.dstPitch + place.x * tbpp;
    if (source) {
        const uint8_t* sdata = static_cast<const uint8_t*>(source->lockPixels());
        job.srcPitch = source->rowBytes();
        // Pixels clipped off at the left and top of the target are skipped in the source too, so
        // the visible rest keeps its place.
        const int64_t sx = src.minX + place.skipX, sy = src.minY + place.skipY;
        job.src = sdata + sy * job.srcPitch + sx * source->bytesPerPixel();
    } else {
        job.src = nullptr;
        job.srcPitch = static_cast<int64_t>(job.width) * tbpp;
    }
    if (!tdata || (source && !job.src)) {
        target->unlockPixels();
        if (source)
            source->unlockPixels();
        return false;
    }
    job.bytesPerPixel = tbpp;
    row->run(job);
    target->unlockPixels();
    if (source)
        source->unlockPixels();
    return true;
}

// -------------------------------------------------------------------- image

bool CImage::setGeometry(EPixelFormat format, const dimension2du& size)
{
    format_ = format;
    bytesPerPixel_ = pixelFormatBits(format) / 8;
    const uint64_t bytes = static_cast<uint64_t>(size.Width) * size.Height * bytesPerPixel_;
    // The second test protects the 32-bit pitch, which the byte count alone would miss: width
    // 0x40000000 at 4 bytes with height 0 needs no bytes, yet its pitch would be 0x100000000.
    if (bytes > maxByteCount || static_cast<uint64_t>(size.Width) * bytesPerPixel_ > 0xFFFFFFFFull) {
        EngineLog::write("Image too large, refused", LogLevel::error);
        // A refused image becomes 0 x 0, so the range checks in pixel and setPixel turn away every
        // coordinate.
        size_ = dimension2du();
        pitch_ = 0;
        return false;
    }
    size_ = size;
    pitch_ = bytesPerPixel_ * size.Width;
    return true;
}

bool CImage::allocate(EPixelFormat format, const dimension2du& size)
{
    freesData_ = true;
    if (!setGeometry(format, size))
        return false;
    const uint32_t n = byteCount();
    // The parentheses zero the buffer, so pixels that a later copy does not reach are 0 instead of
    // random.
    data_ = n ? new uint8_t[n]() : nullptr;
    return true;
}

CImage::CImage(EPixelFormat format, const dimension2du& size)
{
    allocate(format, size);
}

// A borrowed buffer must hold packed rows, since the pitch is always width times bytes per pixel.
// If freeData is set it must also come from new uint8_t[], because it is released with delete[].
// Without borrow, byteCount() bytes are copied out of data, or the image stays zeroed when data is
// null.
CImage::CImage(EPixelFormat format, const dimension2du& size, void* data, bool borrow, bool freeData)
{
    if (borrow) {
        if (setGeometry(format, size)) {
            data_ = static_cast<uint8_t*>(data);
            freesData_ = freeData;
        } else {
            // Refused: the caller's buffer is not kept, but still freed when asked.
            if (freeData)
                delete[] static_cast<uint8_t*>(data);
            freesData_ = true;
        }
        return;
    }
    if (allocate(format, size) && data && data_)
        std::memcpy(data_, data, byteCount());
}

CImage::CImage(EPixelFormat format, IImage* source)
{
    allocate(format, source ? source->dimension() : dimension2du());
    if (source)
        blitImage(BLIT_COPY, this, nullptr, nullptr, source, nullptr, 0);
}

// The image takes the format of the source and the full requested size. blitImage clamps the part
// to the source, so whatever lies outside it remains zero.
CImage::CImage(IImage* source, const position2di& position, const dimension2du& size)
{
    allocate(source ? source->pixelFormat() : PF_UNKNOWN, size);
    if (!source)
        return;
    const recti part(position.x, position.y, static_cast<int32_t>(position.x + static_cast<int64_t>(size.Width)),
                     static_cast<int32_t>(position.y + static_cast<int64_t>(size.Height)));
    blitImage(BLIT_COPY, this, nullptr, nullptr, source, &part, 0);
}

CImage::~CImage()
{
    if (freesData_)
        delete[] data_;
}

SColor32 CImage::pixel(uint32_t x, uint32_t y) const
{
    if (x >= size_.Width || y >= size_.Height || !data_)
        return SColor32(0);
    // Rows carry no padding, so a plain pixel index is enough and the pitch is not needed.
    const uint64_t index = static_cast<uint64_t>(y) * size_.Width + x;
    switch (format_) {
    case PF_A1R5G5B5: return SColor32(colourFromA1R5G5B5(DecodeFixed16(data_ + 2 * index)));
    case PF_R5G6B5: return SColor32(colourFromR5G6B5(DecodeFixed16(data_ + 2 * index)));
    case PF_R8G8B8: return SColor32(rgbBytesToColour(data_ + 3 * index));
    case PF_A8R8G8B8:
    case PF_X8R8G8B8: return SColor32(DecodeFixed32(data_ + 4 * index));
    default: return SColor32(0);
    }
}

// Blending applies to the two 32-bit formats; the others store the converted colour whatever blend
// says. Coordinates outside the image are ignored.
void CImage::setPixel(uint32_t x, uint32_t y, const SColor32& colour, bool blend)
{
    if (x >= size_.Width || y >= size_.Height || !data_)
        return;
    uint8_t* p = data_ + static_cast<uint64_t>(y) * pitch_ + static_cast<uint64_t>(x) * bytesPerPixel_;
    const uint32_t c = colour.color;
    switch (format_) {
    case PF_A1R5G5B5: EncodeFixed16(p, colourToA1R5G5B5(c)); break;
    case PF_R5G6B5: EncodeFixed16(p, colourToR5G6B5(c)); break;
    case PF_R8G8B8: colourToRgbBytes(c, p); break;
    case PF_A8R8G8B8: EncodeFixed32(p, blend ? blendOver(DecodeFixed32(p), c) : c); break;
    case PF_X8R8G8B8: EncodeFixed32(p, blend ? blendOverOpaque(DecodeFixed32(p), c) : c); break;
    default: break;
    }
}

uint32_t CImage::redMask() const
{
    switch (format_) {
    case PF_A1R5G5B5: return 0x7C00;
    case PF_R5G6B5: return 0xF800;
    // The 24-bit format shares this mask because it refers to the colour assembled as 0xRRGGBB,
    // not to the order of the bytes in memory.
    case PF_R8G8B8:
    case PF_A8R8G8B8:
    case PF_X8R8G8B8: return 0xFF0000;
    default: return 0;
    }
}

uint32_t CImage::greenMask() const
{
    switch (format_) {
    case PF_A1R5G5B5: return 0x03E0;
    case PF_R5G6B5: return 0x07E0;
    case PF_R8G8B8:
    case PF_A8R8G8B8:
    case PF_X8R8G8B8: return 0xFF00;
    default: return 0;
    }
}

uint32_t CImage::blueMask() const
{
    switch (format_) {
    case PF_A1R5G5B5:
    case PF_R5G6B5: return 0x001F;
    case PF_R8G8B8:
    case PF_A8R8G8B8:
    case PF_X8R8G8B8: return 0xFF;
    default: return 0;
    }
}

uint32_t CImage::alphaMask() const
{
    switch (format_) {
    case PF_A1R5G5B5: return 0x8000;
    case PF_A8R8G8B8:
    // The top byte is reported as alpha for X8R8G8B8 too, although the transfers treat that format
    // as opaque.
    case PF_X8R8G8B8: return 0xFF000000u;
    default: return 0;
    }
}

// clipRect is in target coordinates and sourceRect in those of this image. The result of the blit
// is dropped, so a pair of formats without a copy row leaves the target unchanged without notice.
void CImage::copyInto(IImage* target, const position2di& position, const recti& sourceRect, const recti* clipRect)
{
    blitImage(BLIT_COPY, target, clipRect, &position, this, &sourceRect, 0);
}

void CImage::copyIntoAt(IImage* target, const position2di& position)
{
    blitImage(BLIT_COPY, target, nullptr, &position, this, nullptr, 0);
}

void CImage::copyIntoBlended(IImage* target, const position2di& position, const recti& sourceRect, const SColor32& colour,
                             const recti* clipRect)
{
    // White at full alpha needs no tint. The plain alpha copy also spares 16-bit images the slight
    // darkening that copyTinted16 causes even with a white tint.
    if (colour.color == 0xFFFFFFFFu)
        blitImage(BLIT_COPY_ALPHA, target, clipRect, &position, this, &sourceRect, colour.color);
    else
        blitImage(BLIT_COPY_TINTED, target, clipRect, &position, this, &sourceRect, colour.color);
}

void CImage::fillWith(const SColor32& colour)
{
    if (!data_)
        return;
    const uint32_t bytes = byteCount();
    uint32_t word;
    switch (format_) {
    case PF_A1R5G5B5: word = colourToA1R5G5B5(colour.color); word |= word << 16; break;
    case PF_R5G6B5: word = colourToR5G6B5(colour.color); word |= word << 16; break;
    case PF_A8R8G8B8: word = colour.color; break;
    case PF_X8R8G8B8: word = colour.color | 0xFF000000u; break;
    case PF_R8G8B8: {
        uint8_t rgb[3];
        colourToRgbBytes(colour.color, rgb);
        // Three bytes do not repeat within a 32-bit word, so this format is filled pixel by pixel
        // and returns before the word loop.
        for (uint32_t i = 0; i + 3 <= bytes; i += 3)
            std::memcpy(data_ + i, rgb, 3);
        return;
    }
    default: return;
    }
    for (uint32_t i = 0; i < bytes / 4; ++i)
        EncodeFixed32(data_ + 4 * i, word);
}

void CImage::scaleIntoBuffer(void* data, uint32_t width, uint32_t height, EPixelFormat format, uint32_t pitch)
{
    if (!data || width == 0 || height == 0 || !data_)
        return;
    const uint32_t targetBpp = pixelFormatBits(format) / 8;
    const uint64_t rowLength = static_cast<uint64_t>(targetBpp) * width;
    // A pitch of 0 stands for packed rows without padding.
    const uint64_t targetPitch = pitch ? pitch : rowLength;
    uint8_t* out = static_cast<uint8_t*>(data);
    if (format == format_ && width == size_.Width && height == size_.Height) {
        // With equal pitches the rows lie alike in both buffers and one copy does; otherwise they
        // go one by one, and the rest of a longer target row is zeroed.
        if (targetPitch == pitch_) {
            std::memcpy(out, data_, byteCount());
            return;
        }
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* row = out + y * targetPitch;
            const uint64_t copy = rowLength < targetPitch ? rowLength : targetPitch;
            std::memcpy(row, data_ + static_cast<uint64_t>(y) * pitch_, copy);
            if (targetPitch > copy)
                std::memset(row + copy, 0, targetPitch - copy);
        }
        return;
    }
    // Takes the nearest source pixel without filtering. From 4 columns to 8 the step is 0.5 and
    // the source columns are 0, 0, 1, 1, 2, 2, 3, 3.
    const float stepX = static_cast<float>(size_.Width) / static_cast<float>(width);
    const float stepY = static_cast<float>(size_.Height) / static_cast<float>(height);
    float sy = 0.0f;
    for (uint32_t y = 0; y < height; ++y) {
        // Saturated at the last row and column: float sums may creep past them.
        uint32_t srcY = static_cast<uint32_t>(std::floor(sy));
        if (srcY >= size_.Height)
            srcY = size_.Height - 1;
        const uint8_t* srcRow = data_ + static_cast<uint64_t>(srcY) * pitch_;
        uint8_t* dstRow = out + y * targetPitch;
        float sx = 0.0f;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t srcX = static_cast<uint32_t>(sx);
            if (srcX >= size_.Width)
                srcX = size_.Width - 1;
            convertPixels(srcRow + static_cast<uint64_t>(srcX) * bytesPerPixel_, format_, 1, dstRow + static_cast<uint64_t>(x) * targetBpp, format);
            sx += stepX;
        }
        sy += stepY;
    }
}

void CImage::scaleInto(IImage* target)
{
    if (!target)
        return;
    const dimension2du& d = target->dimension();
    // Equal sizes go through the blit table with its own conversions; other sizes are sampled and
    // converted pixel by pixel by convertPixels.
    if (d.Width == size_.Width && d.Height == size_.Height) {
        copyIntoAt(target, position2di(0, 0));
        return;
    }
    // A failed lock passes null, which scaleIntoBuffer ignores, so no test is needed here.
    scaleIntoBuffer(target->lockPixels(), d.Width, d.Height, target->pixelFormat(), target->rowBytes());
    target->unlockPixels();
}

void CImage::scaleIntoFiltered(IImage* target, int32_t bias, bool blend)
{
    // Empty images are turned away here because the steps divide by the target size and the edge
    // clamps subtract 1 from the source size, which would wrap at 0.
    if (!target || !data_ || size_.Width == 0 || size_.Height == 0)
        return;
    const dimension2du& d = target->dimension();
    if (d.Width == 0 || d.Height == 0)
        return;
    const float stepX = static_cast<float>(size_.Width) / static_cast<float>(d.Width);
    const float stepY = static_cast<float>(size_.Height) / static_cast<float>(d.Height);
    // The box is the number of source pixels per target pixel, rounded up. When enlarging it is 1
    // x 1, and the nearest pixel is taken without averaging.
    const uint32_t boxW = static_cast<uint32_t>(std::ceil(stepX));
    const uint32_t boxH = static_cast<uint32_t>(std::ceil(stepY));
    uint32_t shift = 0;
    // Finds the base-two logarithm of the box area, rounded down, so the sum can be shifted
    // instead of divided. A 2 x 2 box gives shift 2: values 10, 20, 30 and 40 add up to 100 and
    // yield 25.
    for (uint64_t n = static_cast<uint64_t>(boxW) * boxH; n > 1; n >>= 1)
        ++shift;
    target->lockPixels();
    float sy = 0.0f;
    for (uint32_t y = 0; y < d.Height; ++y) {
        const uint32_t top = static_cast<uint32_t>(std::floor(sy));
        float sx = 0.0f;
        for (uint32_t x = 0; x < d.Width; ++x) {
            const uint32_t left = static_cast<uint32_t>(std::floor(sx));
            uint64_t sum[4] = {0, 0, 0, 0};
            for (uint32_t by = 0; by < boxH; ++by) {
                uint32_t py = top + by;
                // A box that reaches past the last row or column reads the edge pixel again
                // instead of leaving the image.
                if (py >= size_.Height)
                    py = size_.Height - 1;
                for (uint32_t bx = 0; bx < boxW; ++bx) {
                    uint32_t px = left + bx;
                    if (px >= size_.Width)
                        px = size_.Width - 1;
                    const uint32_t c = pixel(px, py).color;
                    for (int k = 0; k < 4; ++k)
                        sum[k] += (c >> (8 * k)) & 0xFFu;
                }
            }
            uint32_t value = 0;
            for (int k = 0; k < 4; ++k) {
                // The bias is added to all four channels, alpha included, and the clamp keeps a
                // channel from spilling into the next: 250 with a bias of 10 becomes 255.
                int64_t v = static_cast<int64_t>(sum[k] >> shift) + bias;
                v = v < 0 ? 0 : (v > 255 ? 255 : v);
                value |= static_cast<uint32_t>(v) << (8 * k);
            }
            // setPixel converts to the target's format, so source and target formats may differ
            // here.
            target->setPixel(x, y, SColor32(value), blend);
            sx += stepX;
        }
        sy += stepY;
    }
    target->unlockPixels();
}

} // namespace vxr
} // namespace vxe
