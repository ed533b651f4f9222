// Every span kernel at every vector width this processor has gives the words
// of the plain per-pixel formulas: values computed by hand as literals, then
// random runs of every length around the vector widths against the scalar
// kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/driver/pixel_formulas.h"
#include "engine/driver/pixel_kernels.h"

using namespace vxe::pixelspan;

namespace {

std::vector<Width> widths()
{
    std::vector<Width> w;
    for (int i = 0; i < kWidthCount; ++i)
        if (available(static_cast<Width>(i)))
            w.push_back(static_cast<Width>(i));
    return w;
}

std::vector<uint32_t> randomWords(std::mt19937& rng, size_t n)
{
    std::vector<uint32_t> v(n);
    for (auto& x : v) {
        x = rng();
        // Alpha 0 and 0xFF are the branches of the blends: make them common.
        const uint32_t pick = rng() % 4;
        if (pick == 0)
            x &= 0x00FFFFFFu;
        else if (pick == 1)
            x |= 0xFF000000u;
    }
    return v;
}

} // namespace

TEST(PixelKernels, HandComputedValuesAtEveryWidth)
{
    for (Width w : widths()) {
        SCOPED_TRACE(widthName(w));
        const Kernels& k = *kernelsOf(w);
        // Nine pixels so that every width runs its vector body and its tail.
        std::vector<uint32_t> black(9, 0xFF000000u), white(9, 0xFFFFFFFFu);
        // No texels under the colour 0xFFFFFFFF: S = 0xFEFEFEFE.
        k.lerpFill(black.data(), black.size(), 0xFFFFFFFFu);
        k.lerpFill(white.data(), white.size(), 0xFFFFFFFFu);
        EXPECT_EQ(black[0], 0xFFFCFCFCu);
        EXPECT_EQ(black[8], 0xFFFCFCFCu);
        EXPECT_EQ(white[0], 0xFFFEFEFEu);
        EXPECT_EQ(white[8], 0xFFFEFEFEu);
        std::vector<uint32_t> d(9, 0xFFFFFFFFu);
        k.lerpFill(d.data(), d.size(), 0xFF0000FFu);
        EXPECT_EQ(d[8], 0xFF0101FEu);

        // A uniformly white texture under white, sampled on whole texels:
        // 0xFDFDFDFD, so S = 0xFCFCFCFC.
        const std::vector<uint32_t> tex(16 * 4, 0xFFFFFFFFu);
        std::vector<uint32_t> over(9, 0xFF000000u);
        k.bilinearSpan(over.data(), over.size(), tex.data(), 16, 4, 0, 0x10000, 0x10000, 0, 0xFFFFFFFFu);
        EXPECT_EQ(over[0], 0xFFF8F8F8u);
        EXPECT_EQ(over[8], 0xFFF8F8F8u);

        // Opaque black beside opaque white, fu = 128, fv = 0: 0xFC7E7E7E
        // before modulation; under 0xFFFFFFFF it is 0xFB7D7D7D, lerped over
        // black by its alpha 0xFB.
        const uint32_t bw[4] = {0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu};
        EXPECT_EQ(formula::bilinear(bw[0], bw[1], bw[2], bw[3], 128, 0), 0xFC7E7E7Eu);
        const uint32_t s = formula::modulate(0xFC7E7E7Eu, 0xFFFFFFFFu);
        std::vector<int32_t> us(9, 0x8000), vs(9, 0);
        std::vector<uint32_t> px(9, 0xFF000000u);
        k.bilinearAt(px.data(), px.size(), bw, 2, 2, us.data(), vs.data(), 0xFFFFFFFFu);
        EXPECT_EQ(px[8], formula::lerp(0xFF000000u, s, s >> 24));

        // Flat store and flat blend of white at alpha 0x80 over black.
        std::vector<uint32_t> f(9, 0xFF000000u);
        k.blendFill(f.data(), f.size(), 0xFF7F7F7Fu, 0x7F);
        EXPECT_EQ(f[8], 0xFF7F7F7Fu);
        k.fill(f.data(), f.size(), 0xFFFEFEFEu);
        EXPECT_EQ(f[8], 0xFFFEFEFEu);

        // Source over: alpha 0 keeps the target, 0xFF replaces it (w = 256).
        const uint32_t src[2] = {0x00123456u, 0xFF654321u};
        uint32_t dst[2] = {0xFFABCDEFu, 0xFFABCDEFu};
        k.blendOver(dst, src, 2, 0);
        EXPECT_EQ(dst[0], 0xFFABCDEFu);
        EXPECT_EQ(dst[1], 0xFF654321u);
    }
}

TEST(PixelKernels, EveryWidthMatchesTheScalarFormulas)
{
    std::mt19937 rng(20261214);
    const Kernels& ref = *kernelsOf(Width::Scalar);
    for (Width w : widths()) {
        SCOPED_TRACE(widthName(w));
        const Kernels& k = *kernelsOf(w);
        for (size_t n = 0; n <= 70; ++n) {
            SCOPED_TRACE(n);
            // Odd starts: the frame's rows begin anywhere.
            const auto base = randomWords(rng, n + 1), src = randomWords(rng, n + 1);
            const uint32_t colour = randomWords(rng, 1)[0];
            const uint32_t alpha = colour >> 24;
            // The target starts at a different word of a 64-byte line for
            // each length: the vector body stores aligned, after a first
            // vector that overlaps it.
            auto run = [&](auto op) {
                std::vector<uint32_t> a(base.size() + 16), b(base.size() + 16);
                auto startOf = [n](std::vector<uint32_t>& buffer) {
                    const size_t word = (reinterpret_cast<uintptr_t>(buffer.data()) / 4) % 16;
                    return (n + 1 + 16 - word) % 16;
                };
                const size_t sa = startOf(a), sb = startOf(b);
                std::copy(base.begin(), base.end(), a.begin() + sa);
                std::copy(base.begin(), base.end(), b.begin() + sb);
                op(ref, a.data() + sa + 1);
                op(k, b.data() + sb + 1);
                return std::equal(a.begin() + sa, a.begin() + sa + base.size(), b.begin() + sb);
            };
            EXPECT_TRUE(run([&](const Kernels& x, uint32_t* d) { x.fill(d, n, colour); }));
            EXPECT_TRUE(run([&](const Kernels& x, uint32_t* d) { x.blendFill(d, n, colour | 0xFF000000u, 255 - alpha); }));
            EXPECT_TRUE(run([&](const Kernels& x, uint32_t* d) { x.lerpFill(d, n, colour); }));
            EXPECT_TRUE(run([&](const Kernels& x, uint32_t* d) { x.copyOr(d, src.data() + 1, n, 0xFF000000u); }));
            EXPECT_TRUE(run([&](const Kernels& x, uint32_t* d) { x.blendOver(d, src.data() + 1, n, 0); }));
            EXPECT_TRUE(run([&](const Kernels& x, uint32_t* d) { x.blendOver(d, src.data() + 1, n, 0xFF000000u); }));
            EXPECT_TRUE(run([&](const Kernels& x, uint32_t* d) { x.tintedOver(d, src.data() + 1, n, colour, 0); }));
            EXPECT_TRUE(run([&](const Kernels& x, uint32_t* d) {
                x.blendColour(d, n, colour, formula::weightOf(alpha), colour & 0xFF000000u);
            }));

            // Scattered places, every one once, weights 0 to 255.
            std::vector<uint32_t> places(n + 1), weights(n + 1);
            for (size_t i = 0; i <= n; ++i) {
                places[i] = static_cast<uint32_t>(i);
                weights[i] = rng() % 256;
            }
            std::shuffle(places.begin() + 1, places.end(), rng);
            EXPECT_TRUE(run([&](const Kernels& x, uint32_t* d) {
                x.lerpAt(d - 1, places.data() + 1, weights.data() + 1, n, colour);
            }));

            // Textures from 1 x 1 up, coordinates inside for the affine run
            // and anywhere (clamped) for the per-pixel run.
            static const uint32_t sizes[][2] = {{1, 1}, {1, 5}, {5, 1}, {2, 2}, {7, 3}, {64, 64}};
            for (const auto& sz : sizes) {
                const uint32_t tw = sz[0], th = sz[1];
                const auto tex = randomWords(rng, tw * th);
                std::vector<int32_t> us(n + 1), vs(n + 1);
                for (size_t i = 0; i <= n; ++i) {
                    us[i] = static_cast<int32_t>(rng() % ((tw + 2) << 16)) - 0x10000;
                    vs[i] = static_cast<int32_t>(rng() % ((th + 2) << 16)) - 0x10000;
                }
                EXPECT_TRUE(run([&](const Kernels& x, uint32_t* d) {
                    x.bilinearAt(d, n, tex.data(), tw, th, us.data() + 1, vs.data() + 1, colour);
                }));
                if (tw < 2 || th < 2 || n == 0)
                    continue;
                // A run from one point inside to another.
                const int32_t top = static_cast<int32_t>(tw << 16) - 1, right = static_cast<int32_t>(th << 16) - 1;
                const int32_t u0 = static_cast<int32_t>(rng() % static_cast<uint32_t>(top));
                const int32_t v0 = static_cast<int32_t>(rng() % static_cast<uint32_t>(right));
                const int32_t u1 = static_cast<int32_t>(rng() % static_cast<uint32_t>(top));
                const int32_t v1 = static_cast<int32_t>(rng() % static_cast<uint32_t>(right));
                const int32_t steps = static_cast<int32_t>(std::max<size_t>(n - 1, 1));
                const int32_t du = (u1 - u0) / steps, dv = (v1 - v0) / steps;
                EXPECT_TRUE(run([&](const Kernels& x, uint32_t* d) {
                    x.bilinearSpan(d, n, tex.data(), tw, th, u0, v0, du, dv, colour);
                }));
            }
        }
    }
}

TEST(PixelKernels, ForcingAWidthTheProcessorLacksChangesNothing)
{
    const Width before = currentWidth();
    EXPECT_EQ(before, bestWidth());
    EXPECT_TRUE(force(Width::Scalar));
    EXPECT_EQ(&kernels(), kernelsOf(Width::Scalar));
    for (int i = 0; i < kWidthCount; ++i) {
        const Width w = static_cast<Width>(i);
        EXPECT_EQ(force(w), available(w));
        if (available(w)) {
            EXPECT_EQ(currentWidth(), w);
        }
    }
    EXPECT_TRUE(force(before));
}

TEST(PixelKernels, PerspectiveCoordinatesAtEveryWidth)
{
    // Weights of two units or less saturate, with the weight's sign.
    EXPECT_EQ(formula::saturatedReciprocal(2), 0x7FFFFFFF);
    EXPECT_EQ(formula::saturatedReciprocal(0), 0x7FFFFFFF);
    EXPECT_EQ(formula::saturatedReciprocal(-2), static_cast<int32_t>(0x80000000u));
    // 1 / 2.0 and 1 / -4.0: the reciprocal of a power of two comes out one
    // unit below the exact quotient.
    EXPECT_EQ(formula::saturatedReciprocal(0x20000), 0x7FFF);
    EXPECT_EQ(formula::saturatedReciprocal(-0x40000), -0x3FFF);
    EXPECT_EQ(formula::mul16(0x30000, 0x8000), 0x18000);
    EXPECT_EQ(formula::mul16(-0x30000, 0x8000), -0x18000);

    const Kernels& ref = *kernelsOf(Width::Scalar);
    std::mt19937 rng(20261215);
    auto compare = [&](const Kernels& k, size_t n, int32_t u, int32_t v, int32_t q, int32_t du, int32_t dv,
                       int32_t dq) {
        std::vector<int32_t> au(n), av(n), bu(n), bv(n);
        ref.perspectiveCoords(au.data(), av.data(), n, u, v, q, du, dv, dq);
        k.perspectiveCoords(bu.data(), bv.data(), n, u, v, q, du, dv, dq);
        return au == bu && av == bv;
    };
    // Every branch of the reciprocal in every lane: the saturated weights,
    // both signs, the normalising shift from one end to the other and the
    // wrap-around of the steps.
    static const int32_t edges[] = {-3, -2, -1, 0, 1, 2, 3, 0xFFFF, 0x10000, 0x10001, 0xFFFFFF, 0x1000000,
                                    0x7FFFFFFF, INT32_MIN, INT32_MIN + 1, -0x1000000};
    for (Width w : widths()) {
        SCOPED_TRACE(widthName(w));
        const Kernels& k = *kernelsOf(w);
        for (int32_t q : edges) {
            SCOPED_TRACE(q);
            EXPECT_TRUE(compare(k, 37, 0x123456, -0x654321, q, 0, 0, 0));
            EXPECT_TRUE(compare(k, 37, INT32_MAX, INT32_MIN, q, 0x1000, -0x1000, 1));
        }
        for (int run = 0; run < 400; ++run) {
            const size_t n = rng() % 70;
            const int shift = static_cast<int>(rng() % 31);
            const int32_t q = static_cast<int32_t>(rng()) >> shift;
            const int32_t dq = static_cast<int32_t>(rng()) >> std::min(shift + static_cast<int>(rng() % 8), 31);
            EXPECT_TRUE(compare(k, n, static_cast<int32_t>(rng()), static_cast<int32_t>(rng()), q,
                                static_cast<int32_t>(rng()) >> 12, static_cast<int32_t>(rng()) >> 12, dq))
                << "run " << run;
        }
    }
}

TEST(PixelKernels, PreparedSourceOverGivesTheBlendOfTheSource)
{
    // By hand: white at alpha 0x80 over black. w = 0x80 + 1 = 129, so each
    // channel is (0 * 127 + 255 * 129) >> 8 = 128.
    uint32_t first = 0, second = 0;
    formula::prepareOver(0x80FFFFFFu, first, second);
    EXPECT_EQ(first, (255u * 129u << 16) | (255u * 129u));
    EXPECT_EQ(second, (127u << 16) | (255u * 129u));
    EXPECT_EQ(formula::preparedOver(0xFF000000u, first, second), 0xFF808080u);
    // Alpha 0 keeps the colour (w = 0), alpha 0xFF replaces it (w = 256).
    formula::prepareOver(0x00123456u, first, second);
    EXPECT_EQ(formula::preparedOver(0x00ABCDEFu, first, second), 0xFFABCDEFu);
    formula::prepareOver(0xFF654321u, first, second);
    EXPECT_EQ(formula::preparedOver(0x00ABCDEFu, first, second), 0xFF654321u);

    // Every alpha against every target channel value, with source channels
    // at both ends and between: the same words as the blend itself.
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t t = 0; t < 256; ++t)
            for (uint32_t c : {0u, 1u, 0x7Fu, 0x80u, 0xFEu, 0xFFu}) {
                const uint32_t s = (a << 24) | (c << 16) | ((255 - c) << 8) | (c ^ 0x5Au);
                const uint32_t d = 0x3C000000u | (t << 16) | ((t * 7 & 0xFFu) << 8) | (255 - t);
                formula::prepareOver(s, first, second);
                ASSERT_EQ(formula::preparedOver(d, first, second), formula::blendOver(d, s) | 0xFF000000u)
                    << std::hex << d << " " << s;
            }
}

TEST(PixelKernels, PreparedRowsAtEveryWidth)
{
    // Pictures of every width around the vector widths with transparent
    // margins of their own on each row, drawn within windows of columns
    // (clipped pictures) at every start of a 64-byte line. Inside each row's
    // visible columns the words are the plain blend's; elsewhere in the
    // window only the unused top byte may change; outside it nothing does.
    std::mt19937 rng(20261216);
    for (Width w : widths()) {
        SCOPED_TRACE(widthName(w));
        const Kernels& k = *kernelsOf(w);
        for (size_t width : {1u, 3u, 8u, 15u, 16u, 17u, 24u, 31u, 33u, 48u, 50u, 70u}) {
            SCOPED_TRACE(width);
            const size_t rows = 6, pitch = width + 40;
            std::vector<uint32_t> picture(width * rows), prepared(2 * width * rows), spans(2 * rows);
            for (size_t y = 0; y < rows; ++y) {
                // Row 0 fully transparent, the others from a random column
                // to a random column.
                const size_t from = y == 0 ? 0 : rng() % width;
                const size_t to = y == 0 ? 0 : from + 1 + rng() % (width - from);
                for (size_t x = 0; x < width; ++x) {
                    uint32_t s = randomWords(rng, 1)[0];
                    if (x < from || x >= to)
                        s &= 0x00FFFFFFu;
                    else if (x == from || x + 1 == to)
                        s |= 0x01000000u; // the run's ends are not transparent
                    picture[y * width + x] = s;
                    formula::prepareOver(s, prepared[y * 2 * width + x], prepared[y * 2 * width + width + x]);
                }
                spans[2 * y] = static_cast<uint32_t>(from);
                spans[2 * y + 1] = static_cast<uint32_t>(to);
            }
            for (int trial = 0; trial < 24; ++trial) {
                const size_t left = trial < 8 ? 0 : rng() % width;
                const size_t right = trial < 4 ? width : left + 1 + rng() % (width - left);
                const size_t shift = static_cast<size_t>(trial) % 16;
                std::vector<uint32_t> target(pitch * rows + 32);
                for (auto& x : target)
                    x = rng() & 0x7FFFFFFFu;
                const std::vector<uint32_t> before = target;
                const size_t word = (reinterpret_cast<uintptr_t>(target.data()) / 4) % 16;
                const size_t origin = (16 - word + shift) % 16 + 8;
                k.preparedOver(target.data() + origin, pitch, prepared.data() + left, 2 * width, width, spans.data(), left,
                               right, rows);
                for (size_t i = 0; i < target.size(); ++i) {
                    const bool inWindow = i >= origin && (i - origin) % pitch < right - left && (i - origin) / pitch < rows;
                    if (!inWindow) {
                        ASSERT_EQ(target[i], before[i]) << "outside the window at " << i;
                        continue;
                    }
                    const size_t y = (i - origin) / pitch, x = left + (i - origin) % pitch;
                    if (x >= spans[2 * y] && x < spans[2 * y + 1])
                        ASSERT_EQ(target[i], formula::blendOver(before[i], picture[y * width + x]) | 0xFF000000u)
                            << "row " << y << " column " << x;
                    else
                        ASSERT_EQ(target[i] & 0x00FFFFFFu, before[i] & 0x00FFFFFFu) << "row " << y << " column " << x;
                }
            }
        }
    }
}
