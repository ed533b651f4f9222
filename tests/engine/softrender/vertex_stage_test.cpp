#include <gtest/gtest.h>

#include <vector>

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
