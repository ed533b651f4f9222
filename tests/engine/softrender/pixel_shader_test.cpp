#include <gtest/gtest.h>

#include <memory>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/driver/pixel_kernels.h"
#include "engine/softrender/line_walk.h"
#include "engine/softrender/pixel_shader.h"

using namespace vxe::vxrender;

namespace {
constexpr int32_t F(double v)
{
    return static_cast<int32_t>(v * 65536.0);
}

struct Frame {
    Frame(uint32_t w, uint32_t h, uint32_t fill) : width(w), height(h), pixels(w * h, fill) {}
    uint32_t at(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
    // Rows of '#' for pixels equal to `mark`, '.' for `background`, '?' otherwise.
    std::string map(uint32_t mark, uint32_t background) const
    {
        std::string s;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x)
                s += at(x, y) == mark ? '#' : (at(x, y) == background ? '.' : '?');
            s += '\n';
        }
        return s;
    }
    uint32_t width, height;
    std::vector<uint32_t> pixels;
};

SScreenVertex sv(double x, double y)
{
    return {F(x), F(y), 0, 0x10000};
}
} // namespace

TEST(PixelShader, ColourWords)
{
    CSoftPixelShader ps(false);
    ps.setColor(0xFFFFFFFFu);
    EXPECT_EQ(ps.fillColor(), 0xFFFEFEFEu);
    EXPECT_EQ(lerpBlend(0xFF000000u, 0xFFFFFFFFu, 255), 0xFFFEFEFEu);
    EXPECT_EQ(lerpBlend(0xFFFFFFFFu, 0xFF000000u, 255), 0xFF000000u);
    EXPECT_EQ(lerpBlend(0xFFFFFFFFu, 0xFF000000u, 128), 0xFF7F7F7Fu);
    EXPECT_EQ(lerpBlend(0xFF000000u, 0xFFFFFFFFu, 128), 0xFF7F7F7Fu);
}

TEST(PixelShader, ClearsSetTheFrameAndTheDepthBufferReadsClearedAfterADepthClear)
{
    CSoftPixelShader ps(true);
    Frame f(37, 5, 0u); // an odd count of words, past any vector width
    ps.setTarget(f.pixels.data(), f.width, f.height);
    ASSERT_TRUE(ps.hasDepthBuffer());
    auto depthIs = [&](uint32_t v) {
        const uint32_t* d = ps.depthBuffer();
        for (uint32_t i = 0; i < f.width * f.height; ++i)
            if (d[i] != v)
                return false;
        return true;
    };
    EXPECT_TRUE(depthIs(0xFFFFFFFFu)); // a new buffer starts cleared
    const struct {
        bool frame, depth;
        uint32_t framePixel, depthWord;
    } cases[] = {{true, true, 0xFF102030u, 0xFFFFFFFFu}, {true, false, 0xFF102030u, 7u}, {false, true, 0xFF405060u, 0xFFFFFFFFu},
                 {false, false, 0xFF405060u, 7u}};
    for (const auto& c : cases) {
        std::fill(f.pixels.begin(), f.pixels.end(), 0xFF405060u);
        std::fill(ps.depthBuffer(), ps.depthBuffer() + f.width * f.height, 7u);
        ps.clear(0xFF102030u, c.frame, c.depth);
        for (uint32_t p : f.pixels)
            ASSERT_EQ(p, c.framePixel) << c.frame << c.depth;
        EXPECT_TRUE(depthIs(c.depthWord)) << c.frame << c.depth;
    }
}

TEST(PixelShader, SmallTriangleEveryPixel)
{
    // Right triangle (1,1) (5,1) (1,5): rows 1..4, each row one pixel
    // shorter; the long edge is the left one.
    Frame f(8, 7, 0xFF000000u);
    CSoftPixelShader ps(false);
    ps.setTarget(f.pixels.data(), f.width, f.height);
    ps.setColor(0xFFFFFFFFu);
    const SScreenVertex v[3] = {sv(1, 1), sv(5, 1), sv(1, 5)};
    ps.drawTriangle(v, 0, 1, 2);
    EXPECT_EQ(f.map(0xFFFEFEFEu, 0xFF000000u), "........\n"
                                               ".####...\n"
                                               ".###....\n"
                                               ".##.....\n"
                                               ".#......\n"
                                               "........\n"
                                               "........\n");
    // From y = 1.5 the first row takes the edges at y = 2.0: right edge 4.5.
    Frame g(8, 7, 0xFF000000u);
    ps.setTarget(g.pixels.data(), g.width, g.height);
    const SScreenVertex h[3] = {sv(1, 1.5), sv(5, 1.5), sv(1, 5.5)};
    ps.drawTriangle(h, 0, 1, 2);
    EXPECT_EQ(g.map(0xFFFEFEFEu, 0xFF000000u), "........\n"
                                               ".###....\n"
                                               ".##.....\n"
                                               ".#......\n"
                                               "........\n"
                                               "........\n"
                                               "........\n");
    // All three vertices in one pixel row: nothing.
    Frame e(8, 7, 0xFF000000u);
    ps.setTarget(e.pixels.data(), e.width, e.height);
    const SScreenVertex flat[3] = {sv(1, 2.1), sv(6, 2.5), sv(3, 2.9)};
    ps.drawTriangle(flat, 0, 1, 2);
    ps.drawPolygon(flat, 0, 2);
    EXPECT_EQ(e.map(0xFFFEFEFEu, 0xFF000000u).find('#'), std::string::npos);
}

TEST(PixelShader, BlendedFills)
{
    struct Case {
        uint32_t colour, under, expected;
    } cases[] = {
        {0x80FF0000u, 0xFFFFFFFFu, 0xFFFD7E7Eu},
        {0x80FF0000u, 0xFF000000u, 0xFF7F0000u},
        {0x00000000u, 0xFF336699u, 0xFF326598u},
        {0xFF0000FFu, 0x00123456u, 0xFF0000FEu},
    };
    for (const Case& c : cases) {
        Frame f(4, 4, c.under);
        CSoftPixelShader ps(false);
        ps.setTarget(f.pixels.data(), 4, 4);
        ps.setColor(c.colour);
        const SScreenVertex v[4] = {sv(0, 0), sv(4, 0), sv(4, 4), sv(0, 4)};
        ps.drawPolygon(v, 0, 4);
        EXPECT_EQ(f.at(1, 1), c.expected) << std::hex << c.colour;
        EXPECT_EQ(f.at(3, 3), c.expected) << std::hex << c.colour;
    }
    // clear writes its word unchanged, alpha included.
    Frame f(2, 2, 0xFFFFFFFFu);
    CSoftPixelShader ps(false);
    ps.setTarget(f.pixels.data(), 2, 2);
    ps.clear(0, true, true);
    EXPECT_EQ(f.at(1, 1), 0u);
}

TEST(PixelShader, SharedEdgeHasNoGapAndNoDoubleBlend)
{
    Frame f(10, 10, 0xFFFFFFFFu);
    CSoftPixelShader ps(false);
    ps.setTarget(f.pixels.data(), 10, 10);
    ps.setColor(0x80FF0000u);
    const SScreenVertex v[4] = {sv(1.3, 1.2), sv(8.7, 1.6), sv(8.4, 8.8), sv(1.1, 8.3)};
    ps.drawTriangle(v, 0, 1, 2);
    ps.drawTriangle(v, 0, 2, 3);
    const std::string map = f.map(0xFFFD7E7Eu, 0xFFFFFFFFu);
    EXPECT_EQ(map.find('?'), std::string::npos) << map;
    // Each row is one contiguous run.
    for (uint32_t y = 0; y < 10; ++y) {
        const std::string row = map.substr(y * 11, 10);
        const size_t a = row.find('#'), b = row.rfind('#');
        if (a != std::string::npos) {
            EXPECT_EQ(row.substr(a, b - a + 1).find('.'), std::string::npos) << row;
        }
    }
    EXPECT_EQ(map.substr(4 * 11, 10), ".#######..");
}

TEST(PixelShader, HorizontalLinesWeightTheirPair)
{
    // At y = 4.0 the near row 4 gets weight 0, the far row 3 weight 255;
    // at y = 4.5 row 4 gets 127 and row 3 gets 128. Columns 1 to 4.
    Frame f(8, 8, 0xFFFFFFFFu);
    CSoftPixelShader ps(false);
    ps.setTarget(f.pixels.data(), 8, 8);
    ps.setColor(0xFF000000u);
    const SScreenVertex a[2] = {sv(1, 4), sv(5, 4)};
    ps.drawLine(a, 0, 1);
    EXPECT_EQ(f.map(0xFF000000u, 0xFFFFFFFFu), "........\n"
                                               "........\n"
                                               "........\n"
                                               ".####...\n"
                                               "........\n"
                                               "........\n"
                                               "........\n"
                                               "........\n");
    Frame g(8, 8, 0xFFFFFFFFu);
    ps.setTarget(g.pixels.data(), 8, 8);
    const SScreenVertex b[2] = {sv(5, 4.5), sv(1, 4.5)};
    ps.drawLine(b, 0, 1); // right to left: columns 4 down to 1
    for (uint32_t x = 0; x < 8; ++x) {
        const bool on = x >= 1 && x <= 4;
        EXPECT_EQ(g.at(x, 4), on ? 0xFF808080u : 0xFFFFFFFFu) << x;
        EXPECT_EQ(g.at(x, 3), on ? 0xFF7F7F7Fu : 0xFFFFFFFFu) << x;
    }
}

TEST(PixelShader, DiagonalLineIsYMajor)
{
    // dy = |dx|: y-major, slope 4.0 / 4.0 = 0xFFFC (the reciprocal of 4.0 is
    // one unit low), so the near weight falls to 254 after the first row.
    Frame f(8, 8, 0xFFFFFFFFu);
    CSoftPixelShader ps(false);
    ps.setTarget(f.pixels.data(), 8, 8);
    ps.setColor(0xFF000000u);
    const SScreenVertex v[2] = {sv(5, 5), sv(1, 1)};
    ps.drawLine(v, 0, 1);
    struct Px {
        uint32_t x, y, c;
    } expected[] = {
        {0, 1, 0xFF000000u}, {1, 1, 0xFFFFFFFFu}, {0, 2, 0xFFFEFEFEu}, {1, 2, 0xFF010101u},
        {1, 3, 0xFFFEFEFEu}, {2, 3, 0xFF010101u}, {2, 4, 0xFFFEFEFEu}, {3, 4, 0xFF010101u},
    };
    uint32_t touched = 0;
    for (const Px& p : expected) {
        EXPECT_EQ(f.at(p.x, p.y), p.c) << p.x << "," << p.y;
        touched += p.c != 0xFFFFFFFFu;
    }
    uint32_t changed = 0;
    for (uint32_t px : f.pixels)
        changed += px != 0xFFFFFFFFu;
    EXPECT_EQ(changed, touched);
    // A line inside one pixel column (x-major) draws nothing.
    Frame g(8, 8, 0xFFFFFFFFu);
    ps.setTarget(g.pixels.data(), 8, 8);
    const SScreenVertex s[2] = {sv(2.1, 3.0), sv(2.9, 3.2)};
    ps.drawLine(s, 0, 1);
    EXPECT_EQ(g.map(0, 0xFFFFFFFFu).find('?'), std::string::npos);
}

TEST(PixelShader, NothingOutsideTheScissorOrFrame)
{
    // A triangle and lines reaching far beyond a 6 x 5 frame, limited to
    // the rectangle (1, 1)-(5, 4): only pixels inside it change.
    Frame f(6, 5, 0xFF000000u);
    CSoftPixelShader ps(false);
    ps.setTarget(f.pixels.data(), 6, 5);
    ps.setScissor(1, 1, 5, 4);
    ps.setColor(0xFFFFFFFFu);
    const SScreenVertex v[3] = {sv(-50, -40), sv(90, 2), sv(-20, 70)};
    ps.drawTriangle(v, 0, 1, 2);
    const SScreenVertex l[2] = {sv(-3, 0), sv(9, 6)};
    ps.drawLine(l, 0, 1);
    ps.drawPoint(l, 0);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            if (x < 1 || x >= 5 || y < 1 || y >= 4) {
                EXPECT_EQ(f.at(x, y), 0xFF000000u) << x << "," << y;
            }
    EXPECT_EQ(f.at(2, 2), 0xFFFEFEFEu);
}

TEST(TexPixelShader, ModulatedColourWithoutTexture)
{
    struct Case {
        uint32_t colour, under, expected;
    } cases[] = {
        {0xFFFFFFFFu, 0xFF000000u, 0xFFFCFCFCu},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFEFEFEu},
        {0xFF0000FFu, 0xFFFFFFFFu, 0xFF0101FEu},
    };
    for (const Case& c : cases) {
        Frame f(4, 4, c.under);
        CSoftTexPixelShader ps(false);
        ps.setTarget(f.pixels.data(), 4, 4);
        ps.setTexture(nullptr, 0, 0);
        ps.setColor(c.colour);
        const int32_t uv[8] = {};
        ps.setTexCoords(uv, 8);
        const SScreenVertex v[4] = {sv(0, 0), sv(4, 0), sv(4, 4), sv(0, 4)};
        ps.drawPolygon(v, 0, 4);
        EXPECT_EQ(f.at(2, 2), c.expected) << std::hex << c.colour;
    }
}

TEST(TexPixelShader, BilinearSamples)
{
    CSoftTexPixelShader ps(false);
    // Black beside white in both rows, fu = 128, fv = 0.
    const uint32_t bw[4] = {0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu};
    ps.setTexture(bw, 2, 2);
    EXPECT_EQ(ps.sampleBilinear(0x8000, 0), 0xFC7E7E7Eu);
    // A uniformly white texture samples as 0xFDFDFDFD.
    const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    ps.setTexture(white, 2, 2);
    EXPECT_EQ(ps.sampleBilinear(0, 0), 0xFDFDFDFDu);
    EXPECT_EQ(modulate(0xFDFDFDFDu, 0xFFFFFFFFu), 0xFCFCFCFCu);

    // 64 texels wide: u = 0 maps to 0x0FE0, u = 1.0 to 0x3F8FE0, which
    // samples columns 62 and 63 with the weight 143 for column 63.
    std::vector<uint32_t> ramp(64 * 2);
    for (uint32_t i = 0; i < 64; ++i)
        ramp[i] = ramp[64 + i] = 0xFF000000u | (i == 63 ? 0xFFu : 0u);
    ps.setTexture(ramp.data(), 64, 2);
    EXPECT_EQ(ps.texelU(0), 0x0FE0);
    EXPECT_EQ(ps.texelU(0x10000), 0x3F8FE0);
    // Blue channel: scale(0, 112) + scale(255, 143) = 142, then scale by 255.
    EXPECT_EQ(ps.sampleBilinear(ps.texelU(0x10000), 0) & 0xFFu, (142u * 255u) >> 8);
}

TEST(TexPixelShader, ReadsStayInsideTinyTextures)
{
    // A 1 x 1 texture and coordinates far outside 0..1 are clamped.
    CSoftTexPixelShader ps(false);
    const uint32_t one = 0xFF20A040u;
    ps.setTexture(&one, 1, 1);
    for (int32_t u : {-0x50000, 0, 0x8000, 0x10000, 0x7FFFFFFF})
        for (int32_t v : {-0x7FFFFFFF, 0, 0x30000}) {
            const uint32_t s = ps.sampleBilinear(u, v);
            EXPECT_GE(s >> 24, 0xFCu); // the one texel, scaled by weights summing to 255
            EXPECT_EQ(ps.sampleNearest(u, v), one);
        }
    const uint32_t row[2] = {0xFF000000u, 0xFFFFFFFFu};
    ps.setTexture(row, 2, 1);
    // Far right: column 1 with fu = 255 (254), then fv = 255 again (253).
    EXPECT_EQ(ps.sampleBilinear(0x7FFFFFFF, 0x7FFFFFFF), 0xFDFDFDFDu);
}

TEST(TexPixelShader, TexturedTriangleAndOneShotCoordinates)
{
    // Texel (0, 0) white, the others black. Coordinates 0 give texel space
    // 96 units (fu = fv = 0): the sample 0xFDFDFDFD, S = 0xFCFCFCFC, over
    // black 0xFFF8F8F8. Coordinates 1.0 give iu = iv = 1 -> 0 with
    // fu = fv = 128: upper (253, 126), lower (253, 0), sample 0xFB3E3E3E,
    // S = 0xFA3D3D3D, over black (61 * 250) >> 8 = 0x3B.
    const uint32_t tex[4] = {0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    CSoftTexPixelShader ps(false);
    ps.setTexture(tex, 2, 2);
    ps.setColor(0xFFFFFFFFu);
    const int32_t zeros[6] = {};
    const int32_t ones[6] = {0x10000, 0x10000, 0x10000, 0x10000, 0x10000, 0x10000};
    ps.setTexCoords(zeros, 8);
    const SScreenVertex v[3] = {sv(0, 0), sv(6, 0), sv(0, 6)};

    Frame a(6, 6, 0xFF000000u);
    ps.setTarget(a.pixels.data(), 6, 6);
    ps.setTexCoordsOnce(ones, 8);
    ps.drawTriangle(v, 0, 1, 2);
    EXPECT_EQ(a.at(1, 1), 0xFF3B3B3Bu);

    Frame b(6, 6, 0xFF000000u);
    ps.setTarget(b.pixels.data(), 6, 6);
    ps.drawTriangle(v, 0, 1, 2);
    EXPECT_EQ(b.at(1, 1), 0xFFF8F8F8u);

    // A one-shot stream is gone after a call that drew nothing.
    ps.setTexCoordsOnce(ones, 8);
    const SScreenVertex flat[3] = {sv(0, 1), sv(6, 1.5), sv(3, 1.9)};
    ps.drawTriangle(flat, 0, 1, 2);
    Frame c(6, 6, 0xFF000000u);
    ps.setTarget(c.pixels.data(), 6, 6);
    ps.drawTriangle(v, 0, 1, 2);
    EXPECT_EQ(c.at(1, 1), 0xFFF8F8F8u);
}

namespace {
SScreenVertex svz(double x, double y, uint32_t z)
{
    return {F(x), F(y), static_cast<int32_t>(z), 0x10000};
}
} // namespace

TEST(PixelShader, WithADepthBufferNearerFragmentsHideFartherOnes)
{
    // A square at depth 1000 in white, then other primitives over it; a
    // fragment passes when its depth is at most the stored one.
    for (bool textured : {false, true}) {
        SCOPED_TRACE(textured ? "textured" : "flat");
        Frame f(12, 12, 0xFF000000u);
        std::unique_ptr<CSoftPixelShader> ps(textured ? new CSoftTexPixelShader(true) : new CSoftPixelShader(true));
        ps->setTarget(f.pixels.data(), f.width, f.height);
        ASSERT_TRUE(ps->hasDepthBuffer());
        ps->clear(0xFF000000u, true, true);
        ps->depthTest = 1;
        ps->setColor(0xFFFFFFFFu);
        const SScreenVertex square[4] = {svz(2, 2, 1000), svz(10, 2, 1000), svz(10, 10, 1000), svz(2, 10, 1000)};
        ps->drawPolygon(square, 0, 4);
        const uint32_t white = f.at(5, 5);
        ASSERT_NE(white, 0xFF000000u);

        // Farther: the whole frame in red shows only around the square.
        ps->setColor(0xFFFF0000u);
        const SScreenVertex far[4] = {svz(0, 0, 2000), svz(12, 0, 2000), svz(12, 12, 2000), svz(0, 12, 2000)};
        ps->drawPolygon(far, 0, 4);
        EXPECT_EQ(f.at(5, 5), white);
        EXPECT_EQ(f.at(9, 9), white);
        const uint32_t red = f.at(0, 0);
        EXPECT_NE(red, 0xFF000000u);
        EXPECT_EQ(f.at(11, 11), red);

        // A point and a line farther than the square leave it; a point at
        // the square's own depth passes.
        ps->setColor(0xFF00FF00u);
        const SScreenVertex points[2] = {svz(5.5, 5.5, 1001), svz(6.5, 5.5, 1000)};
        ps->drawPoint(points, 0);
        EXPECT_EQ(f.at(5, 5), white);
        ps->drawPoint(points, 1);
        EXPECT_NE(f.at(6, 5), white);
        const SScreenVertex line[2] = {svz(0, 7.5, 1500), svz(12, 7.5, 1500)};
        ps->drawLine(line, 0, 1);
        EXPECT_EQ(f.at(4, 7), white);
        EXPECT_NE(f.at(0, 7), red);

        // Depth interpolated across a triangle: from 0 at x = 2 to 2000 at
        // x = 10, it passes over the left half of the square only.
        ps->setColor(0xFF0000FFu);
        const SScreenVertex ramp[3] = {svz(2, 8, 0), svz(10, 8, 2000), svz(2, 10, 0)};
        ps->drawTriangle(ramp, 0, 1, 2);
        EXPECT_NE(f.at(3, 8), white);
        EXPECT_EQ(f.at(8, 8), white);

        // Without the vertex stage's test flag depth is not in use.
        ps->depthTest = 0;
        ps->drawPolygon(far, 0, 4);
        EXPECT_NE(f.at(9, 9), white);
    }
}

// A polygon is the fan of its first vertex: drawn as one polygon (by range
// and by indices) it gives the frame its triangles give drawn one by one,
// opaque and blended, across the scissor's edges, at every kernel width.
TEST(PixelShader, PolygonsDrawTheirFansTriangles)
{
    struct WidthGuard {
        vxe::pixelspan::Width before = vxe::pixelspan::currentWidth();
        ~WidthGuard() { vxe::pixelspan::force(before); }
    } guard;
    constexpr uint32_t kW = 53, kH = 41;
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        // Three to nine vertices, some beyond the frame, some in one row.
        const uint32_t n = 3 + rng() % 7;
        std::vector<SScreenVertex> v(n);
        for (auto& p : v)
            p = {static_cast<int32_t>(rng() % ((kW + 8) << 16)) - (4 << 16),
                 static_cast<int32_t>(rng() % ((kH + 8) << 16)) - (4 << 16), 0, 0x10000};
        if (round % 5 == 0)
            v[1].y = v[0].y;
        const uint32_t colour = round % 2 ? (rng() | 0xFF000000u) : rng();
        std::vector<uint32_t> indices(n);
        for (uint32_t k = 0; k < n; ++k)
            indices[k] = n - 1 - k; // the same fan around the last vertex
        for (int w = 0; w < vxe::pixelspan::kWidthCount; ++w) {
            if (!vxe::pixelspan::force(static_cast<vxe::pixelspan::Width>(w)))
                continue;
            SCOPED_TRACE(testing::Message() << "round " << round << ", width " << w);
            auto draw = [&](int how) {
                Frame f(kW, kH, 0xFF204060u);
                CSoftPixelShader ps(false);
                ps.setTarget(f.pixels.data(), kW, kH);
                ps.setScissor(2, 1, kW - 3, kH - 2);
                ps.setColor(colour);
                if (how == 0) {
                    for (uint32_t k = 1; k + 1 < n; ++k)
                        ps.drawTriangle(v.data(), 0, k, k + 1);
                } else if (how == 1) {
                    ps.drawPolygon(v.data(), 0, n);
                } else if (how == 2) {
                    for (uint32_t k = 1; k + 1 < n; ++k)
                        ps.drawTriangle(v.data(), indices[0], indices[k], indices[k + 1]);
                } else {
                    ps.drawIndexedPolygon(v.data(), indices.data(), n);
                }
                return f.pixels;
            };
            EXPECT_EQ(draw(1), draw(0));
            EXPECT_EQ(draw(3), draw(2));
        }
    }
}

// The walk's step count alone, as the walk itself counts its steps, for
// lines of every direction, within a pixel and across many.
TEST(PixelShader, LineStepCountIsTheWalks)
{
    const int32_t ends[][4] = {
        {F(1.2), F(3.4), F(1.7), F(3.9)},   {F(1.2), F(3.4), F(9.7), F(3.9)},   {F(9.7), F(3.4), F(1.2), F(3.9)},
        {F(2), F(2), F(2), F(9)},           {F(2.5), F(2), F(2.4), F(2.9)},     {F(0.99), F(5), F(1.01), F(5)},
        {F(-3.5), F(-2), F(4.5), F(6)},     {F(5), F(5), F(5), F(5)},           {F(7.9), F(1.1), F(7.1), F(1.9)},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(testing::Message() << e[0] << " " << e[1] << " " << e[2] << " " << e[3]);
        EXPECT_EQ(lineStepCount(e[0], e[1], e[2], e[3]), setUpLine(e[0], e[1], e[2], e[3], false).steps);
        EXPECT_EQ(lineStepCount(e[0], e[1], e[2], e[3]), setUpLine(e[0], e[1], e[2], e[3], true).steps);
    }
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {
        int32_t x0 = static_cast<int32_t>(rng() % (40 << 16)) - (10 << 16), y0 = static_cast<int32_t>(rng() % (40 << 16));
        const int32_t x1 = x0 + static_cast<int32_t>(rng() % (3 << 16)) - (1 << 16) - 0x8000;
        const int32_t y1 = y0 + static_cast<int32_t>(rng() % (3 << 16));
        ASSERT_EQ(lineStepCount(x0, y0, x1, y1), setUpLine(x0, y0, x1, y1, false).steps) << x0 << " " << y0 << " " << x1 << " " << y1;
    }
}

// A colour set again after another one fills with its own words, whatever
// came between: each sequence ends on the colour a fresh shader is given.
TEST(PixelShader, ColourSetAgainFillsWithItsOwnWords)
{
    const uint32_t sequences[][4] = {
        {0x80FF0000u, 0xFF00FF00u, 0x80FF0000u, 0x80FF0000u}, {0xFF000000u, 0x40123456u, 0xFF000000u, 0xFF000000u},
        {0x40123456u, 0xC0ABCDEFu, 0x20FFFFFFu, 0xC0ABCDEFu}, {0x00000000u, 0xFFFFFFFFu, 0x00000000u, 0xFFFFFFFFu},
    };
    const SScreenVertex square[4] = {sv(0, 0), sv(4, 0), sv(4, 4), sv(0, 4)};
    for (const auto& s : sequences) {
        SCOPED_TRACE(testing::Message() << std::hex << s[0] << " " << s[1] << " " << s[2] << " " << s[3]);
        Frame mine(4, 4, 0xFF336699u), fresh(4, 4, 0xFF336699u);
        CSoftPixelShader ps(false), reference(false);
        ps.setTarget(mine.pixels.data(), 4, 4);
        for (uint32_t c : s)
            ps.setColor(c);
        ps.drawPolygon(square, 0, 4);
        reference.setTarget(fresh.pixels.data(), 4, 4);
        reference.setColor(s[3]);
        reference.drawPolygon(square, 0, 4);
        EXPECT_EQ(ps.color(), s[3]);
        EXPECT_EQ(ps.fillColor(), reference.fillColor());
        EXPECT_EQ(mine.pixels, fresh.pixels);
    }
}
