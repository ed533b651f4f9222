#include <gtest/gtest.h>

#include "engine/softrender/fixed_math.h"
#include "engine/softrender/transform_state.h"

using namespace vxe::vxrender;
using vxe::fixed;

namespace {
// Applies a matrix to (x, y, 0, 1) and returns x and y in floats.
std::pair<float, float> apply(const matrix4& m, float x, float y)
{
    const fixed fx = fixed::fromFloat(x), fy = fixed::fromFloat(y);
    return {(m.m[0] * fx + m.m[4] * fy + m.m[12]).toFloat(), (m.m[1] * fx + m.m[5] * fy + m.m[13]).toFloat()};
}
matrix4 translation(float x, float y)
{
    matrix4 m = matrix4::identity();
    m.m[12] = fixed::fromFloat(x);
    m.m[13] = fixed::fromFloat(y);
    return m;
}
} // namespace

TEST(TransformState, DefaultAndPixelMode)
{
    STransformState d;
    EXPECT_EQ(d.final, matrix4::identity());
    EXPECT_EQ(d.vertexMode(), 2u);

    const int32_t vp[4] = {0, 0, 320, 240};
    const matrix4 id = matrix4::identity();
    STransformState s(2, 0, fixed::fromInt(96), vp, id, id, id);
    auto a = apply(s.final, 0, 0), b = apply(s.final, 320, 240);
    EXPECT_NEAR(a.first, -1.0f, 1e-5);
    EXPECT_NEAR(a.second, -1.0f, 1e-5);
    EXPECT_NEAR(b.first, 1.0f, 1e-5);
    EXPECT_NEAR(b.second, 1.0f, 1e-5);
    EXPECT_EQ(s.final.m[10], fixed());
    EXPECT_EQ(s.vertexMode(), 2u);
}

TEST(TransformState, CentimetreModeAt160Dpi)
{
    const int32_t vp[4] = {0, 0, 320, 240};
    const matrix4 id = matrix4::identity();
    STransformState s(3, 1, fixed::fromInt(160), vp, id, id, id);
    auto b = apply(s.final, 5.08f, 3.81f);
    EXPECT_NEAR(b.first, 1.0f, 1e-4);
    EXPECT_NEAR(b.second, 1.0f, 1e-4);
}

TEST(TransformState, StacksAndScreenModes)
{
    const int32_t vp[4] = {0, 0, 320, 240};
    const matrix4 id = matrix4::identity();
    STransformState s(0, 0, fixed::fromInt(96), vp, id, id, id);
    const matrix4 before = s.world;
    s.multWorld(translation(3, 4), true);
    EXPECT_EQ(s.final, translation(3, 4));
    s.popWorld();
    EXPECT_EQ(s.world, before);
    // Empty stacks leave everything as it was.
    const matrix4 f = s.final;
    s.popWorld();
    s.popView();
    s.popProjection();
    EXPECT_EQ(s.final, f);

    s.setProjection(translation(1, 0), 1, true);
    EXPECT_EQ(s.projectionKind, 1u);
    s.popProjection();
    EXPECT_EQ(s.projectionKind, 0u);
    EXPECT_EQ(s.projection, id);

    // In the pixel mode a view change does not reach the final matrix; a
    // copied state starts with empty stacks.
    s.setWorld(translation(5, 5), true);
    STransformState pixels(s, 2);
    EXPECT_TRUE(pixels.worldStack.empty());
    const matrix4 pf = pixels.final;
    pixels.setView(translation(100, 100), false);
    EXPECT_EQ(pixels.final, pf);
}

TEST(TransformState, ScaledAboutWorldOrigin)
{
    // World moves the origin to (10, 20) and carries the scale 2 in m15:
    // (11, 20) lies 1 unit right of that point and lands 2 units right of it.
    const int32_t vp[4] = {0, 0, 100, 100};
    const matrix4 id = matrix4::identity();
    matrix4 w = translation(10, 20);
    w.m[15] = fixed::fromInt(2);
    STransformState s(1, 0, fixed::fromInt(96), vp, id, id, w);
    auto p = apply(s.final, 11, 20);
    EXPECT_NEAR(p.first, 12.0f, 1e-4);
    EXPECT_NEAR(p.second, 20.0f, 1e-4);
    // Projection kind 2 does not scale.
    STransformState k(1, 2, fixed::fromInt(96), vp, id, id, w);
    auto q = apply(k.final, 11, 20);
    EXPECT_NEAR(q.first, 11.0f, 1e-4);
}

TEST(TransformState, TheFinalMatrixFollowsEveryChangeOfProjectionViewAndWorld)
{
    // The product of projection and view is kept between world changes: each
    // way of changing either, the stacks and a direct write included, must
    // still reach the final matrix.
    const int32_t vp[4] = {0, 0, 320, 240};
    const matrix4 id = matrix4::identity();
    STransformState s(0, 0, fixed::fromInt(96), vp, id, id, id);
    const auto expect = [&s](const char* step) {
        EXPECT_EQ(s.final, (s.projection * s.view) * s.world) << step;
        EXPECT_EQ(s.projectionView, s.projection * s.view) << step;
    };
    s.setWorld(translation(1, 2), false);
    expect("world");
    s.setView(translation(5, 0), true);
    expect("view");
    s.setWorld(translation(3, 4), true);
    expect("world again");
    s.setProjection(translation(0, 7), 0, true);
    expect("projection");
    s.popView();
    expect("view popped");
    s.popProjection();
    expect("projection popped");
    s.view = translation(-2, -3); // written directly, then any change
    s.popWorld();
    expect("direct write");
    const STransformState copy(s, 0);
    EXPECT_EQ(copy.final, s.final);
}
