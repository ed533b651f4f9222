// The pixel shaders draw the same frame at every span-kernel width the
// processor has: random flat, blended and textured (affine and perspective,
// inside and beyond the texture) triangles and anti-aliased lines under a
// scissor, each width forced in turn against the scalar width.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/driver/pixel_kernels.h"
#include "engine/softrender/pixel_shader.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace {

struct WidthGuard {
    pixelspan::Width before = pixelspan::currentWidth();
    ~WidthGuard() { pixelspan::force(before); }
};

std::vector<uint32_t> drawRandomScene(uint32_t seed)
{
    constexpr uint32_t kW = 97, kH = 61;
    std::vector<uint32_t> frame(kW * kH, 0xFF102030u);
    std::mt19937 rng(seed);
    CSoftPixelShader flat(false);
    CSoftTexPixelShader tex(false);
    flat.setTarget(frame.data(), kW, kH);
    tex.setTarget(frame.data(), kW, kH);
    flat.setScissor(3, 2, kW - 5, kH - 1);
    tex.setScissor(3, 2, kW - 5, kH - 1);
    std::vector<uint32_t> texels(33 * 17);
    for (auto& t : texels)
        t = rng();
    static const uint32_t sizes[][2] = {{33, 17}, {2, 2}, {1, 1}, {1, 4}, {5, 1}};
    auto coord = [&](int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(rng() % static_cast<uint32_t>(hi - lo)); };
    for (int i = 0; i < 120; ++i) {
        SScreenVertex v[3];
        for (auto& p : v) {
            p.x = coord(0, kW << 16);
            p.y = coord(0, kH << 16);
            p.q = coord(0x4000, 0x30000);
        }
        // Long thin and wide triangles too.
        if (i % 7 == 0)
            v[1].x = v[0].x + 0x8000;
        uint32_t colour = rng();
        if (i % 3 == 0)
            colour |= 0xFF000000u;
        const int kind = i % 4;
        if (kind == 0) {
            flat.setColor(colour);
            flat.drawTriangle(v, 0, 1, 2);
            continue;
        }
        const auto& sz = sizes[rng() % 5];
        tex.setTexture(kind == 3 && i % 8 == 3 ? nullptr : texels.data(), sz[0], sz[1]);
        tex.setColor(colour);
        tex.setPerspective(kind == 2 ? 1 : 0);
        // u, v per vertex: mostly inside 0..1, sometimes beyond.
        int32_t uv[6];
        for (auto& c : uv)
            c = i % 5 == 0 ? coord(-0x4000, 0x14000) : coord(0, 0x10000);
        tex.setTexCoordsOnce(uv, 8);
        tex.drawTriangle(v, 0, 1, 2);
    }
    // Anti-aliased lines of every slope, some across the scissor's edges.
    for (int i = 0; i < 60; ++i) {
        SScreenVertex v[2];
        for (auto& p : v) {
            p.x = coord(-0x40000, (kW + 4) << 16);
            p.y = coord(-0x40000, (kH + 4) << 16);
            p.q = 0x10000;
        }
        flat.setColor(rng() | (i % 2 ? 0xFF000000u : 0u));
        flat.drawLine(v, 0, 1);
    }
    return frame;
}

} // namespace

TEST(KernelWidths, EveryWidthDrawsTheScalarFrame)
{
    WidthGuard guard;
    for (uint32_t seed : {1u, 2u, 3u, 77u}) {
        SCOPED_TRACE(seed);
        ASSERT_TRUE(pixelspan::force(pixelspan::Width::Scalar));
        const std::vector<uint32_t> reference = drawRandomScene(seed);
        for (int i = 1; i < pixelspan::kWidthCount; ++i) {
            const auto w = static_cast<pixelspan::Width>(i);
            if (!pixelspan::force(w))
                continue;
            SCOPED_TRACE(pixelspan::widthName(w));
            const std::vector<uint32_t> frame = drawRandomScene(seed);
            size_t differing = 0;
            for (size_t p = 0; p < frame.size(); ++p)
                differing += frame[p] != reference[p];
            EXPECT_EQ(differing, 0u);
        }
    }
}

// Short runs (filled without the kernels) at every width: rectangles n
// pixels wide, opaque and blended, at whole and fractional left edges,
// cover exactly their own columns, as the scalar width does.
TEST(KernelWidths, ShortRunsCoverExactlyTheirPixels)
{
    WidthGuard guard;
    constexpr uint32_t kW = 40, kH = 6;
    auto draw = [&](uint32_t n, int32_t left, uint32_t colour) {
        std::vector<uint32_t> frame(kW * kH, 0xFF102030u);
        CSoftPixelShader flat(false);
        flat.setTarget(frame.data(), kW, kH);
        flat.setColor(colour);
        const int32_t x0 = left, x1 = left + static_cast<int32_t>(n << 16);
        SScreenVertex quad[4] = {{x0, 1 << 16, 0, 0x10000}, {x1, 1 << 16, 0, 0x10000}, {x1, 5 << 16, 0, 0x10000},
                                 {x0, 5 << 16, 0, 0x10000}};
        flat.drawPolygon(quad, 0, 4);
        return frame;
    };
    for (uint32_t n = 1; n <= 12; ++n)
        for (int32_t left : {5 << 16, (7 << 16) + 0x8000, (10 << 16) + 1})
            for (uint32_t colour : {0xFF3366CCu, 0x80F0E0D0u}) {
                SCOPED_TRACE(testing::Message() << n << " pixels from " << left / 65536.0 << ", colour " << std::hex << colour);
                ASSERT_TRUE(pixelspan::force(pixelspan::Width::Scalar));
                const std::vector<uint32_t> reference = draw(n, left, colour);
                // Rows 1 to 4, columns from the left edge's pixel on.
                const uint32_t first = static_cast<uint32_t>(left) >> 16;
                for (uint32_t y = 0; y < kH; ++y)
                    for (uint32_t x = 0; x < kW; ++x) {
                        const bool inside = y >= 1 && y < 5 && x >= first && x < first + n;
                        EXPECT_EQ(reference[y * kW + x] != 0xFF102030u, inside) << x << ", " << y;
                    }
                for (int i = 1; i < pixelspan::kWidthCount; ++i) {
                    const auto w = static_cast<pixelspan::Width>(i);
                    if (!pixelspan::force(w))
                        continue;
                    SCOPED_TRACE(pixelspan::widthName(w));
                    EXPECT_EQ(draw(n, left, colour), reference);
                }
            }
}

// Lines wholly inside the scissor (the walk that follows the pixel index) in
// every direction: flat and steep, growing and shrinking across, at whole
// and fractional ends, each alone on its own frame, as the scalar walk draws
// them.
TEST(KernelWidths, LinesInsideTheScissorInEveryDirection)
{
    WidthGuard guard;
    constexpr uint32_t kW = 64, kH = 48;
    struct Case {
        double x0, y0, x1, y1;
    };
    const Case cases[] = {
        {5, 10, 60, 10},      {60, 10.5, 5, 10.5},  {20, 3, 20, 45},       {20.5, 45, 20.5, 3},   {4, 4, 44, 44},
        {44, 4, 4, 44},       {3.3, 5.7, 61.2, 21.4}, {61.2, 5.7, 3.3, 21.4}, {10.1, 2.2, 30.9, 46.3}, {30.9, 2.2, 10.1, 46.3},
        {2.5, 40.25, 62.75, 3.5}, {8.75, 46.5, 12.25, 1.5}, {6, 20, 7.5, 21}, {30, 30.5, 31.4, 32.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
        auto draw = [&] {
            std::vector<uint32_t> frame(kW * kH, 0xFF405060u);
            CSoftPixelShader shader(false);
            shader.setTarget(frame.data(), kW, kH);
            SScreenVertex v[2];
            v[0].x = static_cast<int32_t>(c.x0 * 65536);
            v[0].y = static_cast<int32_t>(c.y0 * 65536);
            v[1].x = static_cast<int32_t>(c.x1 * 65536);
            v[1].y = static_cast<int32_t>(c.y1 * 65536);
            v[0].q = v[1].q = 0x10000;
            shader.setColor(0xE0F0A010u);
            shader.drawLine(v, 0, 1);
            return frame;
        };
        ASSERT_TRUE(pixelspan::force(pixelspan::Width::Scalar));
        const std::vector<uint32_t> reference = draw();
        EXPECT_NE(reference, std::vector<uint32_t>(kW * kH, 0xFF405060u));
        for (int i = 1; i < pixelspan::kWidthCount; ++i) {
            const auto w = static_cast<pixelspan::Width>(i);
            if (!pixelspan::force(w))
                continue;
            SCOPED_TRACE(pixelspan::widthName(w));
            EXPECT_EQ(draw(), reference);
        }
    }
}
