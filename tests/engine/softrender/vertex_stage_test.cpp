#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "engine/driver/pixel_kernels.h"
#include "engine/softrender/fixed_math.h"
#include "engine/softrender/vertex_stage.h"

using namespace vxe::vxrender;

namespace {
const int32_t kIdentity[16] = {0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000};

// A vertex shader that only records what the base hands it.
class RecordingShader : public CSoftVertexShader {
public:
    void projectVertex(uint32_t, int32_t out[2]) override { out[0] = out[1] = 0; }
    void transformVertices(uint32_t count, uint32_t) override { transformed += count; }
    uint32_t transformed = 0;
};
} // namespace

TEST(VertexStage, ViewportFactorsMapTheSquare)
{
    const SViewportFactors f = viewportFactors(0, 0, 320, 240);
    auto sx = [&](int32_t x) { return mul16(f.sx, x) + f.ox; };
    auto sy = [&](int32_t y) { return mul16(f.sy, y) + f.oy; };
    EXPECT_NEAR(sx(-0x10000) / 65536.0, 0.96, 2.0 / 65536);
    EXPECT_NEAR(sx(0x10000) / 65536.0, 320.06, 2.0 / 65536);
    EXPECT_NEAR(sy(-0x10000) / 65536.0, 1.9, 2.0 / 65536);
    EXPECT_NEAR(sy(0x10000) / 65536.0, 239.1, 2.0 / 65536);
}

TEST(VertexStage, InsideTestIncludesTheBound)
{
    SSoftVertex v[2] = {};
    v[0].x = 0x10000;
    v[1].x = 0x10001;
    SScreenVertex out[2] = {};
    uint8_t inside[2] = {9, 9};
    viewportClip2(v, 2, viewportFactors(0, 0, 320, 240), out, inside);
    EXPECT_EQ(inside[0], 1);
    EXPECT_EQ(inside[1], 0);
    EXPECT_EQ(out[0].q, 0x10000);
}

TEST(VertexStage, PerspectiveDivideAndNegativeW)
{
    SScreenVertex r[2] = {{0x12345, -0x54321, 0x100, 0x10000}, {0x10000, 0x20000, 0, -0x10000}};
    perspectiveDivide(r, 2);
    EXPECT_EQ(r[0].x, 0x12345);
    EXPECT_EQ(r[0].y, -0x54321);
    EXPECT_EQ(r[0].z, 0x10000); // z times 256
    EXPECT_EQ(r[0].q, 0x10000);
    EXPECT_EQ(r[1].q, -0xFFFF); // the table reciprocal of 1.0, negated
}

TEST(VertexStage, TransformLoopsWithIdentityAndScale)
{
    loadFixedTransform(kIdentity);
    EXPECT_EQ(fixedTransform().affine2D, 1);
    EXPECT_EQ(fixedTransform().reciprocalM15, 0xFFFF);

    std::vector<SSoftVertex> v(1);
    const int32_t pos[3] = {0x8000, -0x4000, 0x2000};
    copyPositions3(reinterpret_cast<const uint8_t*>(pos), 12, 1, v.data());
    EXPECT_EQ(v[0].sw, 0x10000);
    transform3DNoDivide(v.data(), 1);
    EXPECT_EQ(v[0].x, 0x8000);
    EXPECT_EQ(v[0].y, -0x4000);
    EXPECT_EQ(v[0].z, 0x200000); // 8.24
    transform2DConstW(v.data(), 1);
    EXPECT_EQ(v[0].x, mul16(0x8000, 0xFFFF)); // the stored reciprocal is one unit below 1.0
    transform3DPerspective(v.data(), 1);      // w = 1.0 exactly: no loss
    EXPECT_EQ(v[0].x, 0x8000);
    EXPECT_EQ(v[0].z, 0x200000);

    // Scale by 2 with w = 2: the homogeneous loop keeps w, the divide halves.
    int32_t m[16] = {0x20000, 0, 0, 0, 0, 0x20000, 0, 0, 0, 0, 0x20000, 0, 0x10000, 0, 0, 0x20000};
    loadFixedTransform(m);
    transform3DHomogeneous(v.data(), 1);
    EXPECT_EQ(v[0].x, 0x20000);
    EXPECT_EQ(v[0].w, 0x20000);
    // m15 of 0 with an affine w row saturates the stored reciprocal.
    m[15] = 0;
    loadFixedTransform(m);
    EXPECT_EQ(fixedTransform().reciprocalM15, 0x7FFFFFFF);
    loadFixedTransform(kIdentity);
}

TEST(VertexStage, FillWords)
{
    uint32_t w[5] = {0, 0, 0, 0, 7};
    fillWords(0xABCD, w, 4);
    EXPECT_EQ(w[3], 0xABCDu);
    EXPECT_EQ(w[4], 7u);
    fillWords(1, w, 1);
    EXPECT_EQ(w[0], 1u);
    EXPECT_EQ(w[1], 0xABCDu);
}

TEST(VertexStage, CapacityGrowsOnlyOnSuccess)
{
    RecordingShader shader;
    const int32_t pos[6] = {0, 0, 0x10000, 0, 0, 0x10000};
    shader.setVertices(pos, 8, 3, true);
    EXPECT_EQ(shader.capacity(), 3u);
    EXPECT_EQ(shader.vertexCount(), 3u);
    EXPECT_EQ(shader.transformed, 3u);
    // A count that cannot be held keeps the old arrays and transforms nothing.
    shader.setVertices(pos, 8, CSoftVertexShader::maxVertices + 1, true);
    EXPECT_EQ(shader.capacity(), 3u);
    EXPECT_EQ(shader.vertexCount(), 0u);
    EXPECT_EQ(shader.transformed, 3u);
    EXPECT_NE(shader.workVertices(), nullptr);
    // Fewer vertices reuse the arrays; null data does nothing.
    shader.setVertices(pos, 8, 2, true);
    EXPECT_EQ(shader.capacity(), 3u);
    shader.setVertices(nullptr, 8, 2, true);
    EXPECT_EQ(shader.transformed, 5u);
    shader.resetVertices();
    EXPECT_EQ(shader.capacity(), 0u);
}

// The one-pass copy, transform and clip gives the words of the plain loops at
// every kernel width: runs of 1 to 20 vertices (several whole vector passes
// and every tail), 2D and 3D, a map-like transform (one w for all) and random
// ones (w per vertex, near zero and negative, products at the ends of the
// 64-bit range). Screen records of vertices outside, and records beyond the
// run, are left as they were, and the reciprocal memo holds a w and its own
// reciprocal afterwards.
TEST(VertexStage, OnePassTransformAndClipMatchesThePlainLoopsAtEveryWidth)
{
    const pixelspan::Width before = pixelspan::currentWidth();
    std::mt19937 rng(1234);
    auto word = [&]() { return static_cast<int32_t>(rng()); };
    auto small = [&](int32_t range) { return static_cast<int32_t>(rng() % (2u * range)) - range; };
    const int32_t edges[] = {0, 1, -1, 2, -2, 3, 0x10000, -0x10000, 0x7FFFFFFF, INT32_MIN, 0x12345, -0x54321};
    const SViewportFactors f = viewportFactors(0, 0, 480, 800);
    for (int round = 0; round < 60; ++round) {
        int32_t m[16];
        if (round % 3 == 0) {
            // Top-down map view: w is the same for every vertex of a plane.
            const int32_t map[16] = {0x3000, 0, 0, 0, 0, -0x5000, 0, 0, 0, 0, 0x100, -0x20, 0x1234, -0x777, 0x4000, 0x30000};
            std::copy(map, map + 16, m);
            m[12] += small(0x100);
        } else {
            for (int32_t& e : m)
                e = round % 3 == 1 ? small(0x20000) : (rng() % 4 == 0 ? edges[rng() % 12] : word());
        }
        loadFixedTransform(m);
        const bool twoD = round % 2 == 0;
        for (uint32_t n = 1; n <= 20; ++n) {
            // Positions as a vertex stream holds them: x, y [, z] and a
            // colour word, 16 or 20 bytes apart.
            const uint32_t stride = twoD ? 16 : 20;
            std::vector<int32_t> stream(n * stride / 4, 0x77777777);
            std::vector<SSoftVertex> in(n);
            for (uint32_t i = 0; i < n; ++i) {
                SSoftVertex& v = in[i];
                const int pick = static_cast<int>(rng() % 8);
                v.sx = pick == 0 ? edges[rng() % 12] : (pick == 1 ? word() : small(0x40000));
                v.sy = pick == 2 ? edges[rng() % 12] : (pick == 3 ? word() : small(0x40000));
                v.sz = twoD ? 0 : (pick == 4 ? word() : small(0x20000));
                v.sw = 0x10000;
                stream[i * stride / 4] = v.sx;
                stream[i * stride / 4 + 1] = v.sy;
                if (!twoD)
                    stream[i * stride / 4 + 2] = v.sz;
            }
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(stream.data());
            std::vector<SSoftVertex> plain = in;
            std::vector<SScreenVertex> plainOut(n, SScreenVertex{7, 7, 7, 7});
            std::vector<uint8_t> plainInside(n, 9);
            if (twoD)
                transform2DHomogeneous(plain.data(), n);
            else
                transform3DHomogeneous(plain.data(), n);
            viewportClipHomogeneous(plain.data(), n, f, plainOut.data(), plainInside.data());
            for (int w = 0; w < pixelspan::kWidthCount; ++w) {
                if (!pixelspan::force(static_cast<pixelspan::Width>(w)))
                    continue;
                SCOPED_TRACE(testing::Message() << "round " << round << ", " << n << " vertices, width "
                                                << pixelspan::widthName(static_cast<pixelspan::Width>(w)));
                // Eight records more than the run, to see that none is written.
                std::vector<SSoftVertex> one(n + 8, SSoftVertex{5, 5, 5, 5, 5, 5, 5, 5});
                std::vector<SScreenVertex> oneOut(n + 8, SScreenVertex{7, 7, 7, 7});
                std::vector<uint8_t> oneInside(n + 8, 9);
                // A memo that another call left holding another w.
                int32_t memo[2] = {0x10000, 0x10000};
                if (round % 5 == 1) {
                    memo[0] = 0x23456;
                    memo[1] = reciprocalOfW(0x23456);
                }
                transformClipHomogeneous(bytes, stride, n, twoD, one.data(), f, oneOut.data(), oneInside.data(), memo);
                for (uint32_t i = 0; i < n; ++i) {
                    EXPECT_EQ(one[i].x, plain[i].x) << i;
                    EXPECT_EQ(one[i].y, plain[i].y) << i;
                    EXPECT_EQ(one[i].z, plain[i].z) << i;
                    EXPECT_EQ(one[i].w, plain[i].w) << i;
                    EXPECT_EQ(one[i].sx, in[i].sx) << i;
                    EXPECT_EQ(one[i].sy, in[i].sy) << i;
                    EXPECT_EQ(one[i].sz, in[i].sz) << i;
                    EXPECT_EQ(one[i].sw, 0x10000) << i;
                    ASSERT_EQ(oneInside[i], plainInside[i]) << i;
                    const SScreenVertex expected = plainInside[i] ? plainOut[i] : SScreenVertex{7, 7, 7, 7};
                    EXPECT_EQ(oneOut[i].x, expected.x) << i;
                    EXPECT_EQ(oneOut[i].y, expected.y) << i;
                    EXPECT_EQ(oneOut[i].z, expected.z) << i;
                    EXPECT_EQ(oneOut[i].q, expected.q) << i;
                }
                for (uint32_t i = n; i < n + 8; ++i) {
                    const int32_t* work = &one[i].sx;
                    EXPECT_TRUE(std::all_of(work, work + 8, [](int32_t word) { return word == 5; })) << i;
                    const int32_t* screen = &oneOut[i].x;
                    EXPECT_TRUE(std::all_of(screen, screen + 4, [](int32_t word) { return word == 7; })) << i;
                    EXPECT_EQ(oneInside[i], 9) << i;
                }
                EXPECT_EQ(memo[1], reciprocalOfW(memo[0]));
            }
        }
    }
    pixelspan::force(before);
    loadFixedTransform(kIdentity);
}

// The Lite shader's flat-map pass (2D positions, constant w) writes the
// words of copyPositions2, transform2DConstW and viewportClip2, and keeps
// the words those leave alone (z and w of the work record, z of a screen
// record), for runs of 1 to 9 vertices inside and beyond the square.
TEST(VertexStage, OnePassConstantWMatchesThePlainLoopsAtEveryWidth)
{
    const pixelspan::Width before = pixelspan::currentWidth();
    std::mt19937 rng(99);
    auto small = [&](int32_t range) { return static_cast<int32_t>(rng() % (2u * range)) - range; };
    const SViewportFactors f = viewportFactors(0, 0, 480, 800);
    for (int round = 0; round < 40; ++round) {
        int32_t m[16] = {0x3000, 0, 0, 0, 0, -0x5000, 0, 0, 0, 0, 0x10000, 0, small(0x8000), small(0x8000), 0, 0x10000};
        if (round % 2)
            for (int k : {0, 1, 4, 5, 12, 13, 15})
                m[k] = round % 4 == 1 ? static_cast<int32_t>(rng()) : small(0x30000);
        loadFixedTransform(m);
        ASSERT_EQ(fixedTransform().affine2D, 1);
        for (uint32_t n = 1; n <= 9; ++n) {
            std::vector<int32_t> stream(n * 3);
            for (uint32_t i = 0; i < n; ++i) {
                stream[3 * i] = i % 4 == 3 ? static_cast<int32_t>(rng()) : small(0x60000);
                stream[3 * i + 1] = small(0x60000);
                stream[3 * i + 2] = 0x77777777;
            }
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(stream.data());
            std::vector<SSoftVertex> start(n);
            std::vector<SScreenVertex> startOut(n);
            for (uint32_t i = 0; i < n; ++i) {
                start[i] = SSoftVertex{1, 2, 3, 4, 5, 6, static_cast<int32_t>(0x1111 * i), static_cast<int32_t>(0x2222 * i)};
                startOut[i] = SScreenVertex{9, 9, static_cast<int32_t>(0x3333 * i), 9};
            }
            std::vector<SSoftVertex> plain = start;
            std::vector<SScreenVertex> plainOut = startOut;
            std::vector<uint8_t> plainInside(n, 9);
            copyPositions2(bytes, 12, n, plain.data());
            transform2DConstW(plain.data(), n);
            viewportClip2(plain.data(), n, f, plainOut.data(), plainInside.data());
            for (int w = 0; w < pixelspan::kWidthCount; ++w) {
                if (!pixelspan::force(static_cast<pixelspan::Width>(w)))
                    continue;
                SCOPED_TRACE(testing::Message() << "round " << round << ", " << n << " vertices, width "
                                                << pixelspan::widthName(static_cast<pixelspan::Width>(w)));
                std::vector<SSoftVertex> one = start;
                std::vector<SScreenVertex> oneOut = startOut;
                std::vector<uint8_t> oneInside(n, 9);
                if (!copyTransform2DConstWClip(bytes, 12, n, one.data(), f, oneOut.data(), oneInside.data())) {
                    EXPECT_LT(w, static_cast<int>(pixelspan::Width::Avx2));
                    continue;
                }
                for (uint32_t i = 0; i < n; ++i) {
                    const SSoftVertex &a = one[i], &b = plain[i];
                    EXPECT_TRUE(a.sx == b.sx && a.sy == b.sy && a.sz == b.sz && a.sw == b.sw) << i;
                    EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w) << i;
                    ASSERT_EQ(oneInside[i], plainInside[i]) << i;
                    const SScreenVertex &p = oneOut[i], &q = plainOut[i];
                    EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z && p.q == q.q) << i;
                }
            }
        }
    }
    pixelspan::force(before);
    loadFixedTransform(kIdentity);
}
