/*
 * Checks the pixel routines that draw a halo around label text, and the small conversions used to
 * place labels. A halo goes through packing, spreading and compositing: the glyph's alpha is
 * reduced to levels 0 to 31 packed four to a word, each pass spreads them from one plane into
 * another, and the final plane picks palette colours to lay under the glyph. The planes carry a
 * border around the image, so tests address them through SHaloPlane's stride. The remaining tests
 * pin down rounding, overflow and degenerate input in the matrix, thousandths and angle helpers,
 * and the releasing of references.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/foundation/reference_counted.h"
#include "map_test_support.h"
#include "maprender/label_transforms.h"
#include "maprender/text_renderer.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace maprender_test {
namespace {

// Reads one pixel's level, skipping the border row above and the border word at the left. With a
// stride of 4, pixel (5, 0) lies in word 4 + 1 + 1 = 6, shifted down by 24 - 8 = 16 bits.
uint32_t level(const SHaloPlane& d, const std::vector<uint32_t>& plane, int x, int y)
{
    return (plane[static_cast<size_t>(y + 1) * static_cast<size_t>(d.stride) + 1 + static_cast<size_t>(x / 4)] >> (24 - 8 * (x % 4))) &
           0xFFu;
}

TEST(Halo, PackingPutsTheLeftmostPixelInTheTopByte)
{
    const SHaloPlane d = SHaloPlane::forImage(5, 1);
    EXPECT_EQ(d.stride, 4);
    EXPECT_EQ(d.words, 1);
    EXPECT_EQ(d.remainder, 1);
    // A level is the top five bits of the pixel: 0xF8000000 gives 31, 0x08000000 gives 1,
    // 0x10000000 gives 2, and 0x07FFFFFF falls just short of 1.
    const std::vector<uint32_t> pixels = {0xF8000000u, 0x08000000u, 0x10000000u, 0x07FFFFFFu, 0xFFFFFFFFu};
    std::vector<uint32_t> plane(d.planeWords(), 0xEEEEEEEEu);
    CTextRenderer::packHaloLevels(d, pixels.data(), plane.data());
    EXPECT_EQ(plane[4 + 1], 0x1F010200u);
    // The fifth pixel in the top byte of a second word, the rest 0.
    EXPECT_EQ(plane[4 + 2], 0x1F000000u);
}

TEST(Halo, PackingOfLongRowsFollowsThePerPixelRule)
{
    // Rows of 37 pixels (groups of sixteen, single words and the
    // remainder) and of 150 (groups of sixty-four as well).
    for (const int32_t w : {37, 150}) {
        const int32_t h = 3;
        const SHaloPlane d = SHaloPlane::forImage(w, h);
        std::vector<uint32_t> pixels(static_cast<size_t>(w * h)), plane(d.planeWords(), 0);
        // A fixed seed keeps the pixels the same in every run; the unsigned product simply wraps.
        uint32_t seed = 4242;
        for (uint32_t& px : pixels)
            px = seed = seed * 1103515245u + 12345u;
        CTextRenderer::packHaloLevels(d, pixels.data(), plane.data());
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(level(d, plane, x, y), pixels[static_cast<size_t>(y * w + x)] >> 27) << w << ": " << x << "," << y;
        // Past the last pixel of a row the word holds zeros.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = w; x < 4 * d.words + 4; ++x)
                EXPECT_EQ(level(d, plane, x, y), 0u) << w << ": " << x << "," << y;
    }
}

TEST(Halo, OnePassSpreadsHalfTheNeighbourSum)
{
    const SHaloPlane d = SHaloPlane::forImage(9, 5);
    std::vector<uint32_t> a(d.planeWords(), 0), b(d.planeWords(), 0);
    // One 31 in the middle (x 4, y 2).
    a[3 * static_cast<size_t>(d.stride) + 2] = 31u << 24;
    CTextRenderer::spreadHalo(d, a.data(), b.data());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) {
            // The eight pixels around the centre get 31 / 2 = 15. The centre gets 0, as a pixel's
            // own level is not part of its sum. Column 3 lies in the word before, so the spread
            // must cross words.
            const bool neighbour = (x >= 3 && x <= 5 && y >= 1 && y <= 3) && !(x == 4 && y == 2);
            EXPECT_EQ(level(d, b, x, y), neighbour ? 15u : 0u) << x << "," << y;
        }

    // Saturation at 31, across word borders; a full pixel among full
    // neighbours stays 31.
    std::fill(a.begin(), a.end(), 0u);
    // Columns 2 and 3 fall in the low bytes of one word and 4 to 6 in the next, so the levels are
    // joined with or.
    for (int x = 2; x <= 6; ++x)
        a[3 * static_cast<size_t>(d.stride) + 1 + static_cast<size_t>(x / 4)] |= 31u << (24 - 8 * (x % 4));
    CTextRenderer::spreadHalo(d, a.data(), b.data());
    EXPECT_EQ(level(d, b, 3, 2), 31u); // two full neighbours: 62 / 2
    EXPECT_EQ(level(d, b, 4, 1), 31u); // three full neighbours: 93 / 2 saturated
    EXPECT_EQ(level(d, b, 1, 2), 15u);
    EXPECT_EQ(level(d, b, 7, 3), 15u);
}

TEST(Halo, WidthDecidesTheFinalPlaneAndTheCompositeKeepsTheGlyph)
{
    const SHaloPlane d = SHaloPlane::forImage(6, 6);
    std::vector<uint32_t> pixels(36, 0);
    // The planes start with rubbish so that drawHalo has to clear the borders itself; border bytes
    // left over would raise the level of the corner pixel checked below.
    std::vector<uint32_t> a(d.planeWords(), 0xDEADBEEFu), b(d.planeWords(), 0xDEADBEEFu);
    EXPECT_EQ(CTextRenderer::drawHalo(d, pixels.data(), 0, 0, a.data(), b.data()), nullptr);
    EXPECT_EQ(a[0], 0xDEADBEEFu); // width 0: nothing touched
    // The returned pointer tells which plane holds the last pass: one pass ends in b, two passes
    // end back in a.
    EXPECT_EQ(CTextRenderer::drawHalo(d, pixels.data(), 1, 0x123456u, a.data(), b.data()), b.data());
    // Transparent pixel at level 0: the palette entry times 255 / 256.
    EXPECT_EQ(pixels[0], 0x00113355u);
    // Fresh pixels, because the call before composited its halo into the others in place.
    std::vector<uint32_t> again(36, 0);
    EXPECT_EQ(CTextRenderer::drawHalo(d, again.data(), 2, 0x123456u, a.data(), b.data()), a.data());

    // A fully covered glyph pixel loses one unit per channel.
    uint32_t palette[32];
    CTextRenderer::fillHaloPalette(0x000000u, palette);
    // An entry's alpha is its level times 8: 20 becomes 0xA0, which the composite then scales by
    // 255 / 256 to 0x9F.
    EXPECT_EQ(palette[20], 20u << 27);
    const SHaloPlane one = SHaloPlane::forImage(1, 1);
    std::vector<uint32_t> plane(one.planeWords(), 0);
    uint32_t glyph = 0xFF405060u;
    CTextRenderer::compositeHalo(one, plane.data(), &glyph, palette);
    EXPECT_EQ(glyph, 0xFE3F4F5Fu);
    // Level 20 over a transparent pixel: alpha 0x9F.
    plane[one.stride + 1] = 20u << 24;
    uint32_t clear = 0;
    CTextRenderer::compositeHalo(one, plane.data(), &clear, palette);
    EXPECT_EQ(clear >> 24, 0x9Fu);
}

TEST(LabelTransforms, ComposeScaleTranslateAndFixedConversion)
{
    CMatrix4<fixed> m;
    vxmath::composeTransform(m, {F(5), F(6), F(7)}, {fixed(), fixed(), fixed()}, {F(2), F(3), F(4)});
    // Scale sits on the diagonal and translation in elements 12 to 14.
    const float expected[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(toFloat(m.m[i]), expected[i]) << i;

    CMatrix4<fixed> v;
    const float values[16] = {1, -2.25f, -0.3f, 40000, -1.5f / 65536, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i)
        v.m[i] = F(values[i]);
    int32_t out[16];
    // Fractions are not cut towards zero: -0.3 is -19660.8 units and becomes -19661, and -1.5
    // units become -2. Too large a value wraps: 40000 comes out as 40000 - 65536 = -25536.
    matrixToFixed(out, v);
    EXPECT_EQ(out[0], 0x10000);
    EXPECT_EQ(out[1], -0x24000);
    EXPECT_EQ(out[2], -0x4CCD);
    EXPECT_EQ(out[3], -25536 * 65536);
    EXPECT_EQ(out[4], -2);
    EXPECT_EQ(out[5], 0);
}

TEST(LabelTransforms, ThousandthsAndAngles)
{
    struct Case {
        float y;
        int32_t expected;
    } cases[] = {{1000.0f, 0x10000}, {-2500.0f, -0x28000}, {1500.0f, 0x18001}, {0.5f, 33}, {-0.0152f, 0}, {0.0f, 0},
                 {4.0e7f, INT32_MAX}, {-4.0e7f, INT32_MIN}};
    for (const Case& c : cases) {
        int32_t out = 12345;
        // Rounds up: 0.5 is 32.768 units and gives 33, while -0.0152 is about -0.996 and gives 0.
        // Unlike the matrix conversion, values out of range saturate.
        thousandthsToFixed(out, c.y);
        EXPECT_EQ(out, c.expected) << c.y;
    }

    fixed angle;
    // Both vectors are directions, and the result is the angle between undirected lines, from 0 to
    // 90 degrees: (-1, 1) gives 45, not 135, and (-3, 0) gives 0. A vector of no length counts as
    // perpendicular.
    lineAngleDegrees({F(1), F(0)}, angle, {F(1), F(-1)});
    EXPECT_NEAR(toFloat(angle), 45.0f, 1e-4f);
    lineAngleDegrees({F(1), F(0)}, angle, {F(-1), F(1)});
    EXPECT_NEAR(toFloat(angle), 45.0f, 1e-4f);
    lineAngleDegrees({F(1), F(0)}, angle, {F(0), F(1)});
    EXPECT_EQ(angle, fixed::fromInt(90));
    lineAngleDegrees({F(1), F(0)}, angle, {F(0), F(0)});
    EXPECT_EQ(angle, fixed::fromInt(90));
    lineAngleDegrees({F(1), F(0)}, angle, {F(2), F(1)});
    EXPECT_NEAR(toFloat(angle), 26.565f, 1e-3f);
    lineAngleDegrees({F(1), F(0)}, angle, {F(-3), F(0)});
    EXPECT_EQ(toFloat(angle), 0.0f);

    vector2d<fixed> a(F(5), F(7));
    a -= vector2d<fixed>(F(2), F(10));
    EXPECT_EQ(a, vector2d<fixed>(F(3), F(-3)));
}

// Counts destructions for the whole process; nothing resets the count, so the expectations below
// rely on no earlier use.
struct Counted : IReferenceCounted {
    ~Counted() override { ++deleted; }
    static int deleted;
};
int Counted::deleted = 0;

TEST(LabelTransforms, DropDeleterReleasesOneReference)
{
    auto* c = new Counted;
    // With this second reference, the first release must leave the object alive and the second
    // must delete it.
    c->grab();
    dropDeleter(nullptr, c);
    EXPECT_EQ(Counted::deleted, 0);
    dropDeleter(nullptr, c);
    EXPECT_EQ(Counted::deleted, 1);
    dropDeleter(nullptr, nullptr);
}

} // namespace
} // namespace maprender_test
