/*
 * Pins down the pixel arithmetic of software images: packed formats, blending, conversion, blits,
 * fills and scaling. Most tests build an image from literal bytes or colours, run one operation,
 * and compare the stored bytes or single colours with values worked out by hand. The exception is
 * the prepared picture test, which draws pseudo-random pictures twice and uses blitImage as the
 * reference for CPreparedOver. Blending uses integer weights and shifts, so a change in rounding
 * of even one step makes these comparisons fail.
 */
#include "engine/driver/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "../foundation/log_capture.h"

using namespace vxe;
using namespace vxe::vxr;

namespace {

// An image of the given format whose bytes are `bytes` (row after row).
CImage* imageOf(EPixelFormat f, uint32_t w, uint32_t h, const std::vector<uint8_t>& bytes)
{
    // The image is created with new and the caller owns it, so each use in the tests ends with
    // drop(). The bytes must fill the image exactly, with no padding between rows.
    auto* img = new CImage(f, dimension2du{w, h});
    EXPECT_EQ(bytes.size(), img->byteCount());
    std::memcpy(img->lockPixels(), bytes.data(), bytes.size());
    return img;
}

std::vector<uint8_t> bytesOf(IImage* img)
{
    // The bytes are copied out, so the result stays valid after the image is changed or dropped.
    const uint8_t* p = static_cast<const uint8_t*>(img->lockPixels());
    return std::vector<uint8_t>(p, p + img->byteCount());
}

std::vector<uint8_t> le16(std::initializer_list<uint16_t> v)
{
    // Writes the low byte first whatever the host's byte order: 0x1234 becomes 34 12. Expected
    // values can then be written as ordinary pixel words.
    std::vector<uint8_t> out;
    for (uint16_t x : v) {
        out.push_back(static_cast<uint8_t>(x));
        out.push_back(static_cast<uint8_t>(x >> 8));
    }
    return out;
}

std::vector<uint8_t> le32(std::initializer_list<uint32_t> v)
{
    // Same order for 32-bit words: 0x80123456 becomes 56 34 12 80, so blue comes first in memory
    // and alpha last.
    std::vector<uint8_t> out;
    for (uint32_t x : v)
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<uint8_t>(x >> (8 * k)));
    return out;
}

} // namespace

TEST(PixelFormats, BitsAndMasks)
{
    // The position in this table is the numeric value of the format, so reordering the enumeration
    // breaks the test. Value 11 is inside the range yet has zero bits, the same answer that values
    // past the end get.
    const uint32_t bits[] = {16, 16, 24, 32, 32, 16, 32, 64, 32, 64, 128, 0};
    for (uint32_t f = 0; f < 12; ++f)
        EXPECT_EQ(bits[f], pixelFormatBits(f)) << f;
    EXPECT_EQ(0u, pixelFormatBits(12));
    EXPECT_EQ(0u, pixelFormatBits(0xFFFFFFFFu));

    struct Masks { EPixelFormat f; uint32_t r, g, b, a; };
    // X8R8G8B8 reports a mask for its top byte just as A8R8G8B8 does, while the formats without
    // such bits report 0. The float format has no masks at all.
    const Masks masks[] = {{PF_A1R5G5B5, 0x7C00, 0x03E0, 0x001F, 0x8000}, {PF_R5G6B5, 0xF800, 0x07E0, 0x001F, 0},
                           {PF_R8G8B8, 0xFF0000, 0xFF00, 0xFF, 0}, {PF_A8R8G8B8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
                           {PF_X8R8G8B8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, {PF_R32F, 0, 0, 0, 0}};
    for (const Masks& m : masks) {
        CImage img(m.f, dimension2du{1, 1});
        EXPECT_EQ(m.r, img.redMask());
        EXPECT_EQ(m.g, img.greenMask());
        EXPECT_EQ(m.b, img.blueMask());
        EXPECT_EQ(m.a, img.alphaMask());
    }
}

TEST(PixelFormats, ReadingPixels)
{
    struct Case { EPixelFormat f; std::vector<uint8_t> bytes; uint32_t colour; };
    // Five-bit channels of A1R5G5B5 are widened by repeating their top bits: 16 gives 16 << 3 | 16
    // >> 2 = 0x84, and 31 gives 0xFF. R5G6B5 is only shifted, so full white reads as F8 FC F8.
    // X8R8G8B8 hands back its top byte as stored, and a float pixel reads as 0.
    const Case cases[] = {
        {PF_A1R5G5B5, le16({0x7FFF}), 0x00FFFFFFu},
        {PF_A1R5G5B5, le16({0xFFFF}), 0xFFFFFFFFu},
        {PF_A1R5G5B5, le16({0xC210}), 0xFF848484u}, // 16 replicates to 0x84
        {PF_R5G6B5, le16({0xFFFF}), 0xFFF8FCF8u},
        {PF_R5G6B5, le16({0x0821}), 0xFF080408u},
        {PF_R8G8B8, {0x12, 0x34, 0x56}, 0xFF123456u},
        {PF_A8R8G8B8, le32({0x80123456u}), 0x80123456u},
        {PF_X8R8G8B8, le32({0x00123456u}), 0x00123456u},
        {PF_R32F, le32({0x3F800000u}), 0u},
    };
    for (const Case& c : cases) {
        CImage* img = imageOf(c.f, 1, 1, c.bytes);
        EXPECT_EQ(c.colour, img->pixel(0, 0).color) << c.f;
        // Coordinates equal to the width or height are already outside and read as 0.
        EXPECT_EQ(0u, img->pixel(1, 0).color);
        EXPECT_EQ(0u, img->pixel(0, 1).color);
        img->drop();
    }
}

TEST(PixelFormats, WritingPixels)
{
    struct Case { EPixelFormat f; std::vector<uint8_t> bytes; };
    // 0x80FF8040: red 31, green 16 (5 bits) or 32 (6 bits), blue 8, alpha bit set.
    const Case cases[] = {
        {PF_A1R5G5B5, le16({0xFE08})},
        {PF_R5G6B5, le16({0xFC08})},
        {PF_R8G8B8, {0xFF, 0x80, 0x40}},
        {PF_A8R8G8B8, le32({0x80FF8040u})},
        {PF_X8R8G8B8, le32({0x80FF8040u})},
    };
    for (const Case& c : cases) {
        // The image is two pixels wide and the write goes to the second one, so a wrong byte
        // offset within the row shows up as well as a wrong encoding.
        CImage img(c.f, dimension2du{2, 1});
        img.setPixel(1, 0, SColor32(0x80FF8040u));
        img.setPixel(2, 0, SColor32(0xFFFFFFFFu)); // outside: nothing
        // The first pixel must still be zero, hence the leading zeros before the encoded bytes.
        std::vector<uint8_t> expected(c.bytes.size(), 0);
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(expected, bytesOf(&img)) << c.f;
    }
    // Writing a colour to a float image is ignored and leaves its four bytes at zero.
    CImage f(PF_R32F, dimension2du{1, 1});
    f.setPixel(0, 0, SColor32(0xFFFFFFFFu));
    EXPECT_EQ(std::vector<uint8_t>(4, 0), bytesOf(&f));
}

TEST(PixelFormats, BlendedWrites)
{
    CImage img(PF_A8R8G8B8, dimension2du{1, 1});
    img.setPixel(0, 0, SColor32(0xFF204060u));
    // With blending on, alpha 0 leaves the pixel as it was, including its alpha byte.
    img.setPixel(0, 0, SColor32(0x00FFFFFFu), true);
    EXPECT_EQ(0xFF204060u, img.pixel(0, 0).color);
    // Weight 64 of 256 toward black: 0x20 goes from 32 to 24, 0x40 from 64 to 48 and 0x60 from 96
    // to 72. The alpha byte is not blended but taken from the new colour, so it drops from 0xFF to
    // 0x40.
    img.setPixel(0, 0, SColor32(0x40000000u), true);
    EXPECT_EQ(0x40183048u, img.pixel(0, 0).color);
    img.setPixel(0, 0, SColor32(0xFF010203u), true);
    EXPECT_EQ(0xFF010203u, img.pixel(0, 0).color);

    CImage x(PF_X8R8G8B8, dimension2du{1, 1});
    x.setPixel(0, 0, SColor32(0x00000000u));
    // The plain write before this stored a zero top byte. The blended write on X8R8G8B8 sets it to
    // 0xFF, whatever the alpha of the colour.
    x.setPixel(0, 0, SColor32(0x80FFFFFFu), true);
    EXPECT_EQ(0xFF808080u, x.pixel(0, 0).color);
}

TEST(PixelFormats, BlendOver)
{
    struct Case { uint32_t under, over, result, opaque; };
    // The weight is the alpha, plus one from 0x80 upward, so 0x40 gives 64, 0x80 gives 129 and
    // 0xFF gives 256, which replaces the pixel exactly. Differences are shifted with rounding
    // down, also when negative: blue 96 moving to 0 with weight 129 is 96 - 49 = 47 (0x2F), where
    // rounding toward zero would give 48. The opaque variant yields the same colour with the top
    // byte forced to 0xFF.
    const Case cases[] = {
        {0x12345678u, 0x00FFFFFFu, 0x12345678u, 0xFF345678u},
        {0x12345678u, 0xFF010203u, 0xFF010203u, 0xFF010203u},
        {0xFF000000u, 0x80FFFFFFu, 0x80808080u, 0xFF808080u}, // w = 129: 255 * 129 >> 8 = 128
        {0xFF204060u, 0x40000000u, 0x40183048u, 0xFF183048u}, // w = 64: moving down
        {0x10204060u, 0x80FF0000u, 0x80901F2Fu, 0xFF901F2Fu}, // g: 64 + floor(-64 * 129 / 256) = 31
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, blendOver(c.under, c.over)) << std::hex << c.under << " " << c.over;
        EXPECT_EQ(c.opaque, blendOverOpaque(c.under, c.over)) << std::hex << c.under << " " << c.over;
    }
}

TEST(PixelFormats, ConversionTable)
{
    // Source pixels: A1R5G5B5 0xC210 (alpha, 16, 16, 16), R5G6B5 0x0821 (1, 1, 1),
    // R8G8B8 12 34 56, A8R8G8B8 0x7F123456, X8R8G8B8 0x00ABCDEF.
    const std::vector<uint8_t> src[5] = {le16({0xC210}), le16({0x0821}), {0x12, 0x34, 0x56}, le32({0x7F123456u}),
                                         le32({0x00ABCDEFu})};
    struct Case { uint32_t from, to; std::vector<uint8_t> out; };
    const std::vector<uint8_t> untouched = {};
    // Widening depends on the target: five-bit 16 becomes 0x80 in R8G8B8 but 0x84 in A8R8G8B8.
    // Nothing converts into X8R8G8B8 except X8R8G8B8 itself, and from there the top byte is
    // carried along unchanged, even when it is 0.
    const Case cases[] = {
        {0, 0, le16({0xC210})},
        {0, 1, le16({0x8410})}, // red and green up one bit, blue kept
        {0, 2, {0x80, 0x80, 0x80}},
        {0, 3, le32({0xFF848484u})},
        {0, 4, untouched},
        {1, 0, le16({0x8401})}, // red and green down one bit (green 1 drops out), alpha set
        {1, 1, le16({0x0821})},
        {1, 2, {0x08, 0x04, 0x08}},
        {1, 3, le32({0xFF080408u})},
        {1, 4, untouched},
        {2, 0, le16({0x88CA})}, // 0x12>>3 = 2, 0x34>>3 = 6, 0x56>>3 = 10
        {2, 1, le16({0x11AA})}, // 2, 0x34>>2 = 13, 10
        {2, 2, {0x12, 0x34, 0x56}},
        {2, 3, le32({0xFF123456u})},
        {2, 4, untouched},
        {3, 0, le16({0x08CA})}, // alpha bit from bit 31 (clear)
        {3, 1, le16({0x11AA})},
        {3, 2, {0x12, 0x34, 0x56}},
        {3, 3, le32({0x7F123456u})},
        {3, 4, untouched},
        {4, 0, untouched},
        {4, 1, untouched},
        {4, 2, {0xAB, 0xCD, 0xEF}},
        {4, 3, le32({0x00ABCDEFu})},
        {4, 4, le32({0x00ABCDEFu})},
    };
    for (const Case& c : cases) {
        // The buffer is prefilled with 0xEE so that a pair without a conversion can be told from
        // one that writes zeros. An empty expected list stands for those pairs.
        std::vector<uint8_t> out(pixelFormatBits(c.to) / 8, 0xEE);
        convertPixels(src[c.from].data(), static_cast<EPixelFormat>(c.from), 1, out.data(), static_cast<EPixelFormat>(c.to));
        const std::vector<uint8_t> expected = c.out.empty() ? std::vector<uint8_t>(out.size(), 0xEE) : c.out;
        EXPECT_EQ(expected, out) << c.from << " -> " << c.to;
    }
    // Float formats are storage only.
    std::vector<uint8_t> out(4, 0xEE);
    // The source bytes here are only filler; with a float format on either side of the call there
    // is nothing to interpret, and the output keeps its 0xEE.
    convertPixels(src[3].data(), PF_R32F, 1, out.data(), PF_A8R8G8B8);
    EXPECT_EQ(std::vector<uint8_t>(4, 0xEE), out);
    // Counts walk the pixels.
    const std::vector<uint8_t> two = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> wide(8, 0);
    // Source and target advance by their own pixel sizes, three bytes against four, and each pixel
    // gains an alpha of 0xFF.
    convertPixels(two.data(), PF_R8G8B8, 2, wide.data(), PF_A8R8G8B8);
    EXPECT_EQ(le32({0xFF010203u, 0xFF040506u}), wide);
}

TEST(Blit, CopyRows)
{
    struct Case { EPixelFormat target, source; std::vector<uint8_t> src, out; };
    // A blit does not always agree with convertPixels. X8R8G8B8 into A8R8G8B8 sets alpha to 0xFF
    // here, whereas the conversion keeps the stored byte, and A1R5G5B5 into R8G8B8 gives 0x84 here
    // instead of 0x80. Going from A8R8G8B8 to A1R5G5B5 scales the colour by alpha: with 0x7F,
    // white becomes 255 * 127 >> 8 = 126, which is 15 in five bits. Going to R8G8B8 ignores alpha,
    // so a fully transparent pixel still delivers its colour.
    const Case cases[] = {
        {PF_R5G6B5, PF_R5G6B5, le16({0x1234}), le16({0x1234})},
        // Premultiplied by w = 0x80 + 1: 0xFF -> 0x80 (16), 0x40 -> 0x20 (4); alpha >= 128.
        {PF_A1R5G5B5, PF_A8R8G8B8, le32({0x80FF4000u}), le16({0x8000 | 16 << 10 | 4 << 5})},
        {PF_A1R5G5B5, PF_A8R8G8B8, le32({0x7FFFFFFFu}), le16({0x7FFF & (15 << 10 | 15 << 5 | 15)})},
        {PF_A1R5G5B5, PF_R8G8B8, {0x12, 0x34, 0x56}, le16({0x88CA})},
        {PF_A8R8G8B8, PF_A1R5G5B5, le16({0x4210}), le32({0x00848484u})},
        {PF_A8R8G8B8, PF_R8G8B8, {0x12, 0x34, 0x56}, le32({0xFF123456u})},
        {PF_A8R8G8B8, PF_X8R8G8B8, le32({0x00123456u}), le32({0xFF123456u})},
        {PF_X8R8G8B8, PF_A8R8G8B8, le32({0x00123456u}), le32({0xFF123456u})},
        {PF_X8R8G8B8, PF_R8G8B8, {0x12, 0x34, 0x56}, le32({0xFF123456u})},
        {PF_R8G8B8, PF_A1R5G5B5, le16({0xC210}), {0x84, 0x84, 0x84}},
        {PF_R8G8B8, PF_A8R8G8B8, le32({0x00123456u}), {0x12, 0x34, 0x56}},
    };
    for (const Case& c : cases) {
        CImage* s = imageOf(c.source, 1, 1, c.src);
        CImage t(c.target, dimension2du{1, 1});
        // Null for clip, position and source rectangle means the whole source placed at the
        // target's origin.
        EXPECT_TRUE(blitImage(BLIT_COPY, &t, nullptr, nullptr, s, nullptr, 0)) << c.target << " <- " << c.source;
        EXPECT_EQ(c.out, bytesOf(&t)) << c.target << " <- " << c.source;
        s->drop();
    }
    // No row: false, target untouched.
    const EPixelFormat missing[][2] = {{PF_A8R8G8B8, PF_R5G6B5}, {PF_R5G6B5, PF_A8R8G8B8}, {PF_R32F, PF_R32F}};
    for (const auto& m : missing) {
        CImage s(m[1], dimension2du{1, 1});
        // The 0x5A filling makes a stray write visible, which a zeroed target could hide.
        CImage* t = imageOf(m[0], 1, 1, std::vector<uint8_t>(pixelFormatBits(m[0]) / 8, 0x5A));
        EXPECT_FALSE(blitImage(BLIT_COPY, t, nullptr, nullptr, &s, nullptr, 0));
        EXPECT_EQ(std::vector<uint8_t>(t->byteCount(), 0x5A), bytesOf(t));
        t->drop();
    }
}

TEST(Blit, AlphaAndTintedRows)
{
    // Alpha-tested 16-bit copy over three pixels (a pair, then the odd last one).
    CImage* s16 = imageOf(PF_A1R5G5B5, 3, 1, le16({0x8123, 0x0456, 0x8789}));
    CImage* d16 = imageOf(PF_A1R5G5B5, 3, 1, le16({0x0AAA, 0x8BBB, 0x8CCC}));
    EXPECT_TRUE(blitImage(BLIT_COPY_ALPHA, d16, nullptr, nullptr, s16, nullptr, 0));
    // In the pair, bit 15 ends up clear both in the copied pixel (0x8123 to 0x0123) and in the
    // kept one (0x8BBB to 0x0BBB). The odd last pixel is copied whole and keeps its bit.
    EXPECT_EQ(le16({0x0123, 0x0BBB, 0x8789}), bytesOf(d16));
    d16->drop();

    // Tinted 16-bit: c = 0x80FF8040 gives 31, 16, 8 and alpha bit 1; only where s has its alpha bit.
    CImage* t16 = imageOf(PF_A1R5G5B5, 3, 1, le16({0x1111, 0x2222, 0x3333}));
    EXPECT_TRUE(blitImage(BLIT_COPY_TINTED, t16, nullptr, nullptr, s16, nullptr, 0x80FF8040u));
    // 0x8123: r 0, g 9, b 3 -> 0, (16*9)>>5 = 4, (8*3)>>5 = 0; 0x8789: r 1, g 28, b 9 -> 0, 14, 2.
    EXPECT_EQ(le16({0x8000 | 4 << 5, 0x2222, 0x8000 | 14 << 5 | 2}), bytesOf(t16));
    t16->drop();
    s16->drop();

    // One source pixel for each kind of alpha: none, full, just over half, and a quarter. The
    // target colours repeat the cases of the BlendOver test, so the untinted results can be
    // compared with that table.
    const std::vector<uint8_t> src32 = le32({0x00FFFFFFu, 0xFF010203u, 0x80FF0000u, 0x40000000u});
    const std::vector<uint8_t> dst32 = le32({0x12345678u, 0x12345678u, 0x10204060u, 0xFF204060u});
    struct Case { EBlitOperation op; EPixelFormat target; uint32_t colour; std::vector<uint8_t> out; };
    const Case cases[] = {
        {BLIT_COPY_ALPHA, PF_A8R8G8B8, 0, le32({0x12345678u, 0xFF010203u, 0x80901F2Fu, 0x40183048u})},
        {BLIT_COPY_ALPHA, PF_X8R8G8B8, 0, le32({0xFF345678u, 0xFF010203u, 0xFF901F2Fu, 0xFF183048u})},
        // Tint 0xFFFFFFFF scales each channel by 255/256: 0xFF010203 -> 0xFE000102.
        {BLIT_COPY_TINTED, PF_A8R8G8B8, 0xFFFFFFFFu,
         le32({0x12345678u, blendOver(0x12345678u, 0xFE000102u), blendOver(0x10204060u, 0x7FFE0000u),
               blendOver(0xFF204060u, 0x3F000000u)})},
        {BLIT_COPY_TINTED, PF_X8R8G8B8, 0xFFFFFFFFu,
         le32({0xFF345678u, blendOverOpaque(0x12345678u, 0xFE000102u), blendOverOpaque(0x10204060u, 0x7FFE0000u),
               blendOverOpaque(0xFF204060u, 0x3F000000u)})},
    };
    CImage* s = imageOf(PF_A8R8G8B8, 4, 1, src32);
    for (const Case& c : cases) {
        CImage* d = imageOf(c.target, 4, 1, dst32);
        EXPECT_TRUE(blitImage(c.op, d, nullptr, nullptr, s, nullptr, c.colour));
        EXPECT_EQ(c.out, bytesOf(d)) << c.op << " " << c.target;
        d->drop();
    }
    s->drop();

    // Tint worked by hand: s 0xFF808080 times c 0x80FF0000 = 0x7F7F0000; over 0xFF0000FF with w = 127.
    CImage* ts = imageOf(PF_A8R8G8B8, 1, 1, le32({0xFF808080u}));
    CImage* td = imageOf(PF_A8R8G8B8, 1, 1, le32({0xFF0000FFu}));
    EXPECT_TRUE(blitImage(BLIT_COPY_TINTED, td, nullptr, nullptr, ts, nullptr, 0x80FF0000u));
    // Red is 127 * 127 >> 8 = 63 (0x3F). Blue is 255 plus -255 * 127 / 256 rounded down, 255 - 127
    // = 128 (0x80). Alpha is that of the tinted source, 0x7F.
    EXPECT_EQ(0x7F3F0080u, td->pixel(0, 0).color);
    td->drop();
    ts->drop();
}

TEST(Blit, PreparedPictureDrawsAsTheTransfer)
{
    // A 37 x 21 picture with transparent margins of different widths per
    // row, a fully transparent row and partly transparent edges, drawn over
    // an opaque 64 x 40 target at places inside, across each edge and
    // wholly outside, with and without a clip and a tint: the same words as
    // BLIT_COPY_ALPHA and BLIT_COPY_TINTED.
    std::mt19937 rng(1612);
    const uint32_t w = 37, h = 21;
    std::vector<uint32_t> px(w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Row 1 has 5 transparent pixels on the left and 5 / 2 = 2 on the right; row 4 has 3
            // and 1. Rows 0 and 17 have no margin, so spans that start at column 0 are covered
            // too.
            const uint32_t margin = (y * 5) % 17;
            uint32_t alpha = 0xFF;
            // The transparent cases are decided first. After them, the first visible pixel and
            // about one in eight of the others get a random alpha, and the rest stay opaque, so
            // runs of opaque pixels are broken up at irregular places.
            if (y == 3 || x < margin || x + margin / 2 >= w)
                alpha = 0;
            else if (x == margin || (rng() & 7) == 0)
                alpha = rng() & 0xFF;
            // Transparent pixels get a random colour as well, so drawing one by mistake would
            // change the target.
            px[y * w + x] = (alpha << 24) | (rng() & 0xFFFFFFu);
        }
    std::vector<uint8_t> bytes;
    for (uint32_t p : px)
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<uint8_t>(p >> (8 * k)));
    CImage* picture = imageOf(PF_A8R8G8B8, w, h, bytes);
    std::vector<uint8_t> ground(64 * 40 * 4);
    for (size_t i = 0; i < ground.size(); ++i)
        ground[i] = i % 4 == 3 ? 0xFF : static_cast<uint8_t>(rng());
    // The clip is in target coordinates, while the part below is in picture coordinates. Both cut
    // at odd offsets, so spans are trimmed inside the picture and not only at its edges.
    const recti clip(5, 7, 50, 33);
    const recti part(2, 1, 35, 20);
    struct Place { int32_t x, y; };
    const Place places[] = {{10, 8}, {-20, 4}, {50, 9}, {12, -15}, {20, 30}, {-30, -10}, {40, 25}, {100, 0}, {0, 60}};
    for (uint32_t tint : {0xFFFFFFFFu, 0xC080FF40u})
        for (const recti* c : {static_cast<const recti*>(nullptr), &clip})
            for (const recti* source : {static_cast<const recti*>(nullptr), &part})
                for (const Place& at : places) {
                    SCOPED_TRACE(testing::Message() << std::hex << tint << std::dec << " clip " << (c != nullptr) << " part "
                                                    << (source != nullptr) << " at " << at.x << "," << at.y);
                    CImage* expected = imageOf(PF_X8R8G8B8, 64, 40, ground);
                    CImage* drawn = imageOf(PF_X8R8G8B8, 64, 40, ground);
                    const position2di p(at.x, at.y);
                    // prepare() takes an actual rectangle, so the null source that blitImage
                    // accepts has to be spelled out as the full picture.
                    const recti whole(0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h));
                    blitImage(tint == 0xFFFFFFFFu ? BLIT_COPY_ALPHA : BLIT_COPY_TINTED, expected, c, &p, picture, source,
                              tint);
                    CPreparedOver prepared;
                    // Source part and tint are fixed when preparing; drawOver only receives
                    // target, clip and positions.
                    ASSERT_TRUE(prepared.prepare(picture, source ? *source : whole, tint));
                    // The result is true even for places such as (100, 0), where nothing is drawn.
                    // The byte comparison that follows then shows that the target stayed
                    // unchanged.
                    EXPECT_TRUE(prepared.drawOver(drawn, c, &p, 1));
                    EXPECT_EQ(bytesOf(expected), bytesOf(drawn));
                    expected->drop();
                    drawn->drop();
                }

    // Several places in one call: in turn, each over what the ones before
    // it drew.
    {
        CImage* expected = imageOf(PF_X8R8G8B8, 64, 40, ground);
        CImage* drawn = imageOf(PF_X8R8G8B8, 64, 40, ground);
        std::vector<position2di> at;
        for (const Place& p : places) {
            at.emplace_back(p.x, p.y);
            // The second copy is shifted by (3, 2), so it overlaps the first and blends over it.
            // Drawing the places in another order would give other bytes.
            at.emplace_back(p.x + 3, p.y + 2);
            // The pointer into the vector is used at once, because the next emplace_back may move
            // its elements.
            blitImage(BLIT_COPY_ALPHA, expected, &clip, &at[at.size() - 2], picture, nullptr, 0xFFFFFFFFu);
            blitImage(BLIT_COPY_ALPHA, expected, &clip, &at.back(), picture, nullptr, 0xFFFFFFFFu);
        }
        CPreparedOver prepared;
        ASSERT_TRUE(prepared.prepare(picture, recti(0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)), 0xFFFFFFFFu));
        EXPECT_TRUE(prepared.drawOver(drawn, &clip, at.data(), at.size()));
        EXPECT_EQ(bytesOf(expected), bytesOf(drawn));
        expected->drop();
        drawn->drop();
    }

    // Other formats are refused and leave the target as it was.
    CPreparedOver prepared;
    const position2di origin(0, 0);
    CImage* opaque = imageOf(PF_X8R8G8B8, 1, 1, le32({0xFF010203u}));
    // The source must carry alpha, so X8R8G8B8 is refused here, while as a target it is the format
    // that drawOver accepted above. The same object can still be prepared after a refusal.
    EXPECT_FALSE(prepared.prepare(opaque, recti(0, 0, 1, 1), 0xFFFFFFFFu));
    ASSERT_TRUE(prepared.prepare(picture, recti(0, 0, 1, 1), 0xFFFFFFFFu));
    CImage* withAlpha = imageOf(PF_A8R8G8B8, 1, 1, le32({0x12345678u}));
    EXPECT_FALSE(prepared.drawOver(withAlpha, nullptr, &origin, 1));
    EXPECT_EQ(le32({0x12345678u}), bytesOf(withAlpha));
    withAlpha->drop();
    opaque->drop();
    picture->drop();
}

TEST(Blit, FillRows)
{
    // A fill has no source image, so this rectangle supplies the size of the filled area.
    const recti all(0, 0, 3, 1);
    // Fill: 16-bit pairs then the odd last pixel; 32-bit words.
    CImage f16(PF_A1R5G5B5, dimension2du{3, 1});
    EXPECT_TRUE(blitImage(BLIT_FILL, &f16, nullptr, nullptr, nullptr, &all, 0x80FF8040u));
    EXPECT_EQ(le16({0xFE08, 0xFE08, 0xFE08}), bytesOf(&f16));
    CImage f32(PF_A8R8G8B8, dimension2du{3, 1});
    EXPECT_TRUE(blitImage(BLIT_FILL, &f32, nullptr, nullptr, nullptr, &all, 0x01020304u));
    EXPECT_EQ(le32({0x01020304u, 0x01020304u, 0x01020304u}), bytesOf(&f32));
    // These formats have no fill row in blitImage, yet CImage::fillWith handles them, as the
    // FillWith test shows.
    for (EPixelFormat f : {PF_X8R8G8B8, PF_R5G6B5, PF_R8G8B8}) {
        CImage n(f, dimension2du{3, 1});
        EXPECT_FALSE(blitImage(BLIT_FILL, &n, nullptr, nullptr, nullptr, &all, 0xFFFFFFFFu)) << f;
    }

    // Blended fill, 16 bits: alpha 0x80 gives w5 = 129 >> 3 = 16; 0 moves toward 31 by 15, 31 toward 8 by -12.
    CImage* b16 = imageOf(PF_A1R5G5B5, 3, 1, le16({0x0000, 0x7FFF, 0x0000}));
    EXPECT_TRUE(blitImage(BLIT_FILL_BLEND, b16, nullptr, nullptr, nullptr, &all, 0x80FF8040u));
    // 0: r 15, g (16*16)>>5 = 8, b (8*16)>>5 = 4. 0x7FFF: r 31, g 31 + ((-15*16)>>5) = 23, b 31 + ((-23*16)>>5) = 19.
    EXPECT_EQ(le16({0x8000 | 15 << 10 | 8 << 5 | 4, 0x8000 | 31 << 10 | 23 << 5 | 19, 0x8000 | 15 << 10 | 8 << 5 | 4}),
              bytesOf(b16));
    // Alpha below 8 gives w5 = 0: nothing changes, not even the alpha bit.
    EXPECT_TRUE(blitImage(BLIT_FILL_BLEND, b16, nullptr, nullptr, nullptr, &all, 0x07FFFFFFu));
    // Bytes 2 and 3 are the middle pixel, put together low byte first. The mask limits this check
    // to the colour bits, still 31, 23 and 19 from the previous fill.
    EXPECT_EQ(0x7C00u | 23 << 5 | 19, static_cast<uint32_t>(bytesOf(b16)[2] | bytesOf(b16)[3] << 8) & 0x7FFFu);
    b16->drop();

    struct Case { EPixelFormat f; uint32_t colour; uint32_t out; };
    // A blended fill writes the alpha of the fill colour into A8R8G8B8 even when the weight is 0.
    // This differs from blendOver, which keeps the old alpha in that case.
    const Case cases[] = {
        {PF_A8R8G8B8, 0x40000000u, 0x40183048u},
        {PF_A8R8G8B8, 0x00FFFFFFu, 0x00204060u}, // alpha taken from c even at 0
        {PF_A8R8G8B8, 0xFF010203u, 0xFF010203u},
        {PF_X8R8G8B8, 0x40000000u, 0xFF183048u},
    };
    for (const Case& c : cases) {
        CImage* d = imageOf(c.f, 1, 1, le32({0xFF204060u}));
        // Without a source image and without a rectangle there is no size to fill, so the call
        // fails. It must leave the pixel alone, since the next fill starts from the same
        // 0xFF204060.
        EXPECT_TRUE(blitImage(BLIT_FILL_BLEND, d, nullptr, nullptr, nullptr, nullptr, c.colour) == false);
        const recti one(0, 0, 1, 1);
        EXPECT_TRUE(blitImage(BLIT_FILL_BLEND, d, nullptr, nullptr, nullptr, &one, c.colour));
        EXPECT_EQ(c.out, d->pixel(0, 0).color) << std::hex << c.colour;
        d->drop();
    }
}

TEST(Blit, ClippingAndPlacement)
{
    // 4x4 target of zeros; fills of a 3x3 rectangle placed at (2, 2) clipped to (0, 0)-(3, 4).
    CImage t(PF_A8R8G8B8, dimension2du{4, 4});
    const recti r(0, 0, 3, 3);
    const recti clip(0, 0, 3, 4);
    // Unclipped, the rectangle would reach from (2, 2) to (5, 5). The target ends at 4 and the
    // clip at x = 3, and right and bottom edges are exclusive, so only (2, 2) and (2, 3) remain.
    const position2di at(2, 2);
    EXPECT_TRUE(blitImage(BLIT_FILL, &t, &clip, &at, nullptr, &r, 0xFF0000FFu));
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ((x == 2 && y >= 2) ? 0xFF0000FFu : 0u, t.pixel(x, y).color) << x << "," << y;

    // Blended fill on the same clipped rectangle moves only those two pixels.
    EXPECT_TRUE(blitImage(BLIT_FILL_BLEND, &t, &clip, &at, nullptr, &r, 0x80FFFFFFu));
    EXPECT_EQ(0x808080FFu, t.pixel(2, 3).color); // 0 + 255 * 129 >> 8 = 0x80; blue stays 0xFF
    EXPECT_EQ(0u, t.pixel(1, 3).color);

    // Wholly outside: false; negative positions clip on the left and top.
    const position2di outside(4, 0);
    EXPECT_FALSE(blitImage(BLIT_FILL, &t, nullptr, &outside, nullptr, &r, 1));
    // Extreme positions: adding the height of 3 to the largest int32_t does not fit in 32 bits,
    // and a wrapped sum must not bring the rectangle back into the target.
    const position2di far(-2147483647 - 1, 2147483647);
    EXPECT_FALSE(blitImage(BLIT_FILL, &t, nullptr, &far, nullptr, &r, 1));

    // Source 3x1 with pixels 1, 2, 3; a source rectangle (1, -5)-(9, 9) clamps to (1, 0)-(3, 1).
    CImage* s = imageOf(PF_A8R8G8B8, 3, 1, le32({1, 2, 3}));
    CImage d(PF_A8R8G8B8, dimension2du{4, 1});
    const recti wide(1, -5, 9, 9);
    const position2di p0(0, 0);
    // The clamped rectangle starts at source column 1, so pixels 2 and 3 land in columns 0 and 1.
    // The last two target pixels stay zero because the rectangle is not stretched.
    EXPECT_TRUE(blitImage(BLIT_COPY, &d, nullptr, &p0, s, &wide, 0));
    EXPECT_EQ(le32({2, 3, 0, 0}), bytesOf(&d));
    // Placed at (-1, 0): the first visible source pixel is the second of the rectangle.
    CImage e(PF_A8R8G8B8, dimension2du{4, 1});
    const position2di left(-1, 0);
    s->copyIntoAt(&e, left);
    EXPECT_EQ(le32({2, 3, 0, 0}), bytesOf(&e));
    // copyInto with a clip rectangle.
    CImage g(PF_A8R8G8B8, dimension2du{4, 1});
    const recti gclip(2, 0, 3, 1);
    // Placed at column 1, source pixels 1, 2 and 3 would fill columns 1 to 3. The clip lets only
    // column 2 through, which holds source pixel 2.
    s->copyInto(&g, position2di(1, 0), recti(0, 0, 3, 1), &gclip);
    EXPECT_EQ(le32({0, 0, 2, 0}), bytesOf(&g));
    s->drop();
}

TEST(Image, CopyIntoBlendedChoosesTheRow)
{
    CImage* s = imageOf(PF_A8R8G8B8, 1, 1, le32({0x80FFFFFFu}));
    CImage a(PF_A8R8G8B8, dimension2du{1, 1});
    // White selects the plain alpha blend and gives 0x80808080. Going through the tinted row would
    // first scale the source to 0x7FFEFEFE and lose brightness.
    s->copyIntoBlended(&a, position2di(0, 0), recti(0, 0, 1, 1), SColor32(0xFFFFFFFFu));
    EXPECT_EQ(blendOver(0, 0x80FFFFFFu), a.pixel(0, 0).color);
    CImage b(PF_A8R8G8B8, dimension2du{1, 1});
    // Any other colour is a tint. Alpha becomes 128 * 255 >> 8 = 127 and blue 255 * 255 >> 8 =
    // 254, so the blended pixel is 0x7F00007E.
    s->copyIntoBlended(&b, position2di(0, 0), recti(0, 0, 1, 1), SColor32(0xFF0000FFu));
    EXPECT_EQ(blendOver(0, 0x7F0000FEu), b.pixel(0, 0).color);
    s->drop();
}

TEST(Image, FillWith)
{
    CImage odd(PF_A1R5G5B5, dimension2du{3, 3});
    odd.fillWith(SColor32(0xFFFFFFFFu));
    // Nine 16-bit pixels take 18 bytes, that is four 32-bit words and two bytes more. The four
    // words cover the first eight pixels, which this loop walks row by row.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(0xFFFFFFFFu, odd.pixel(i % 3, i / 3).color);
    EXPECT_EQ(0u, odd.pixel(2, 2).color); // the trailing half word stays

    CImage x(PF_X8R8G8B8, dimension2du{2, 1});
    // The colour comes in with alpha 0, but X8R8G8B8 stores 0xFF in its top byte.
    x.fillWith(SColor32(0x00123456u));
    EXPECT_EQ(le32({0xFF123456u, 0xFF123456u}), bytesOf(&x));
    CImage rgb(PF_R8G8B8, dimension2du{2, 1});
    rgb.fillWith(SColor32(0x00123456u));
    EXPECT_EQ((std::vector<uint8_t>{0x12, 0x34, 0x56, 0x12, 0x34, 0x56}), bytesOf(&rgb));
    CImage r565(PF_R5G6B5, dimension2du{2, 1});
    r565.fillWith(SColor32(0xFFFFFFFFu));
    EXPECT_EQ(le16({0xFFFF, 0xFFFF}), bytesOf(&r565));
}

TEST(Image, ScaleIntoBuffer)
{
    CImage* s = imageOf(PF_A8R8G8B8, 2, 2, le32({1, 2, 3, 4}));
    // Same size and format, larger pitch: rows copied and padding cleared.
    std::vector<uint8_t> buf(2 * 12, 0xEE);
    // A pixel row takes 8 bytes and the pitch is 12, so 4 bytes of padding follow each row. They
    // show up as the zero words in the expected data.
    s->scaleIntoBuffer(buf.data(), 2, 2, PF_A8R8G8B8, 12);
    std::vector<uint8_t> expected = le32({1, 2, 0, 3, 4, 0});
    EXPECT_EQ(expected, buf);
    // Nearest neighbour 2x2 -> 4x3 with conversion to R8G8B8 (steps 0.5 and 2/3).
    std::vector<uint8_t> up(4 * 3 * 3, 0xEE);
    // Without a pitch the rows are packed tightly, 4 * 3 = 12 bytes each. The source positions are
    // rounded down: columns 0, 0.5, 1, 1.5 read 0, 0, 1, 1 and rows 0, 0.67, 1.33 read 0, 0, 1.
    s->scaleIntoBuffer(up.data(), 4, 3, PF_R8G8B8);
    const uint8_t rows[3][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ((std::vector<uint8_t>{0, 0, rows[y][x]}), std::vector<uint8_t>(up.begin() + (y * 4 + x) * 3, up.begin() + (y * 4 + x) * 3 + 3));
    // scaleInto: same size copies, other sizes scale.
    CImage same(PF_A8R8G8B8, dimension2du{2, 2});
    s->scaleInto(&same);
    EXPECT_EQ(le32({1, 2, 3, 4}), bytesOf(&same));
    CImage down(PF_A8R8G8B8, dimension2du{1, 1});
    // Scaling down to one pixel picks the top left one; nothing is averaged here, unlike in
    // scaleIntoFiltered.
    s->scaleInto(&down);
    EXPECT_EQ(le32({1}), bytesOf(&down));
    // A null buffer is tolerated and the call does nothing.
    s->scaleIntoBuffer(nullptr, 2, 2, PF_A8R8G8B8);
    s->drop();
}

TEST(Image, ScaleIntoFiltered)
{
    // 4x4 -> 2x2: each 2x2 box summed and shifted right by 2.
    std::vector<uint32_t> px(16);
    for (uint32_t i = 0; i < 16; ++i)
        px[i] = 0x04040404u * (i + 1);
    CImage s(PF_A8R8G8B8, dimension2du{4, 4});
    for (uint32_t i = 0; i < 16; ++i)
        s.setPixel(i % 4, i / 4, SColor32(px[i]));
    CImage t(PF_A8R8G8B8, dimension2du{2, 2});
    s.scaleIntoFiltered(&t);
    // Box (0,0): 1 + 2 + 5 + 6 = 14 -> 14*4/4 = 14; (1,0): 3+4+7+8 = 22; (0,1): 9+10+13+14 = 46; (1,1): 54.
    EXPECT_EQ(0x0E0E0E0Eu, t.pixel(0, 0).color);
    EXPECT_EQ(0x16161616u, t.pixel(1, 0).color);
    EXPECT_EQ(0x2E2E2E2Eu, t.pixel(0, 1).color);
    EXPECT_EQ(0x36363636u, t.pixel(1, 1).color);

    // 3x3 -> 1x1: nine values of 0x20 summed (288) and shifted right by 3 = 36; bias -40 clamps to 0, +250 to 255.
    CImage n(PF_A8R8G8B8, dimension2du{3, 3});
    n.fillWith(SColor32(0x20202020u));
    CImage one(PF_A8R8G8B8, dimension2du{1, 1});
    // The divisor for nine samples is 8, not 9, so an even area comes out brighter: 0x20 turns
    // into 0x24.
    n.scaleIntoFiltered(&one);
    EXPECT_EQ(0x24242424u, one.pixel(0, 0).color);
    // The bias is added after the shift, 36 - 40 = -4 and 36 + 250 = 286, and each channel is
    // clamped on its own. Alpha is treated like the colours, which is why the whole word becomes 0
    // or 0xFFFFFFFF.
    n.scaleIntoFiltered(&one, -40);
    EXPECT_EQ(0u, one.pixel(0, 0).color);
    n.scaleIntoFiltered(&one, 250);
    EXPECT_EQ(0xFFFFFFFFu, one.pixel(0, 0).color);
}

TEST(Image, ConstructionAndSafety)
{
    // Blank images are zero-filled.
    CImage blank(PF_A8R8G8B8, dimension2du{3, 2});
    EXPECT_EQ(std::vector<uint8_t>(24, 0), bytesOf(&blank));
    EXPECT_EQ(12u, blank.rowBytes());
    EXPECT_EQ(6u, blank.pixelCount());
    EXPECT_EQ(32u, blank.bitsPerPixel());

    // A conversion without a transfer row leaves zeros, never old memory.
    CImage* r565 = imageOf(PF_R5G6B5, 2, 1, le16({0xFFFF, 0xFFFF}));
    // R5G6B5 to A8R8G8B8 is one of the pairs without a copy row. The new image keeps its size and
    // its zeroed pixels.
    CImage converted(PF_A8R8G8B8, r565);
    EXPECT_EQ(std::vector<uint8_t>(8, 0), bytesOf(&converted));
    CImage sameFormat(PF_R5G6B5, r565);
    EXPECT_EQ(le16({0xFFFF, 0xFFFF}), bytesOf(&sameFormat));
    r565->drop();

    // A part of an image.
    CImage* s = imageOf(PF_A8R8G8B8, 3, 2, le32({1, 2, 3, 4, 5, 6}));
    // Starts at column 1 of row 1 and is two pixels wide, which selects 5 and 6 from the second
    // row.
    CImage part(s, position2di(1, 1), dimension2du{2, 1});
    EXPECT_EQ(le32({5, 6}), bytesOf(&part));
    s->drop();

    // Copy and borrowed constructors.
    uint8_t pixels[4] = {1, 2, 3, 4};
    // The first flag decides whether the given memory is used directly. With false the pixels are
    // copied, so the change to the array below does not reach the image.
    CImage copy(PF_A8R8G8B8, dimension2du{1, 1}, pixels, false, false);
    pixels[0] = 9;
    EXPECT_EQ(0x04030201u, copy.pixel(0, 0).color);
    // The image works on the array itself but must not free it, since it lives on the stack. The
    // array has to outlive the image.
    CImage borrowed(PF_A8R8G8B8, dimension2du{1, 1}, pixels, true, false);
    EXPECT_EQ(pixels, borrowed.lockPixels());
    // Allocated with new[] because the last flag hands the memory over to the image, and the test
    // does not free it. The bytes form 0x8010: alpha bit set and blue 16, which reads as 0x84.
    uint8_t* owned = new uint8_t[2]{0x10, 0x80};
    CImage adopted(PF_A1R5G5B5, dimension2du{1, 1}, owned, true, true);
    EXPECT_EQ(0xFF000084u, adopted.pixel(0, 0).color);

    // Too large: refused with a log line, left empty.
    vxetest::LogCapture log;
    // 0x10000 * 0x10000 is 2 to the power of 32, which wraps to 0 in 32 bits, so the limit has to
    // be checked before a 32-bit product is relied on.
    CImage huge(PF_A8R8G8B8, dimension2du{0x10000, 0x10000});
    EXPECT_EQ(0u, huge.dimension().Width);
    EXPECT_EQ(0u, huge.byteCount());
    EXPECT_EQ(nullptr, huge.lockPixels());
    EXPECT_TRUE(log.contains("Image too large"));
    // The refused image stays usable as an empty one: fills and writes do nothing, reads give 0,
    // and blits from it or into it return false.
    huge.fillWith(SColor32(1));
    huge.setPixel(0, 0, SColor32(1));
    EXPECT_EQ(0u, huge.pixel(0, 0).color);
    CImage t(PF_A8R8G8B8, dimension2du{1, 1});
    EXPECT_FALSE(blitImage(BLIT_COPY, &t, nullptr, nullptr, &huge, nullptr, 0));
    EXPECT_FALSE(blitImage(BLIT_COPY, &huge, nullptr, nullptr, &t, nullptr, 0));
}
