/*
 * Checks the soft-number geometry, from constants and vectors up to the camera view, against raw
 * words or printed decimals. Word comparisons pin the exact rounding, so reordering the arithmetic
 * behind them can break a test even when the value still looks right; longer chains of arithmetic
 * go through close() instead. The camera tests start from exampleView(), change fields, clear
 * valid and call update() before they read matrices, frustum planes or screen points. Map
 * coordinates depend on a scale that stays set between calls.
 */
#include "engine/numbers/camera_view.h"
#include "engine/numbers/constants.h"
#include "engine/numbers/units.h"

#include <gtest/gtest.h>

#include <cmath>

using vxe::fixed;
using vxmath::constants;
using vxmath::matrix4r;
using vxmath::plane3r;
using vxmath::ray3r;
using V2 = vxe::vector2d<fixed>;
using V3 = vxe::vector3d<fixed>;

namespace geometry_test {
namespace {

fixed F(float f) { return fixed::fromFloat(f); }
fixed W(uint32_t w) { return fixed::fromWord(w); }
V3 v3(float x, float y, float z) { return V3(x, y, z); }

// The expected values below are printed with about six digits.
::testing::AssertionResult close(fixed a, double b, double rel = 2e-5, double abs = 2e-4)
{
    const double v = a.toFloat();
    // The larger of the two tolerances applies. With the defaults the absolute one rules below 10,
    // so expected values near zero do not need an impossible relative match, and 600 is allowed an
    // error of 0.012.
    if (std::fabs(v - b) <= std::max(abs, rel * std::fabs(b)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << v << " is not " << b;
}

// The argument is evaluated three times, so pass a plain value and not a call with side effects.
// Being a macro, it reports the line of the caller.
#define EXPECT_V3(v, X, Y, Z) do { EXPECT_TRUE(close((v).x, X)); EXPECT_TRUE(close((v).y, Y)); EXPECT_TRUE(close((v).z, Z)); } while (0)

} // namespace

TEST(Constants, SoftNumberWords)
{
    using C = constants<fixed>;
    // These three are one number scaled by powers of two, so only the low exponent bits of their
    // words differ.
    EXPECT_EQ(C::twoPi.word, 0x6487EDC1u);
    EXPECT_EQ(C::halfPi.word, 0x6487EDBFu);
    EXPECT_EQ(C::quarterPi.word, 0x6487EDBEu);
    EXPECT_EQ(C::sqrtHalf.word, 0x5A8279BEu);
    EXPECT_EQ(C::degToRad.word, 0x477D1B39u);
    EXPECT_EQ(C::radToDeg.word, 0x72977044u);
    // Rounding counts here: the product lands one significand step, 0x80, above the word of pi,
    // which is the word of twoPi less one.
    EXPECT_EQ((C::degToRad * F(180.0f)).word, 0x6487EE40u);
    EXPECT_EQ((C::radToDeg * C::degToRad).word, 0x4000003Fu);
    EXPECT_EQ(vxmath::flightThousandth.word, 0x418937B5u);
    EXPECT_EQ(vxmath::flightFour.word, 0x40000041u);
    // Doubling 500 leaves the upper bits alone and raises the low part by one, because the low
    // bits hold the binary exponent.
    EXPECT_EQ(F(500.0f).word, 0x7D000047u);
    EXPECT_EQ(F(1000.0f).word, 0x7D000048u);
}

TEST(Constants, FloatAndFixed16)
{
    using CF = constants<float>;
    // Comparing bit patterns catches a constant that is off by the last place.
    auto bits = [](float f) { return __builtin_bit_cast(uint32_t, f); };
    EXPECT_EQ(bits(CF::twoPi), 0x40C90FDBu);
    EXPECT_EQ(bits(CF::halfPi), 0x3FC90FDBu);
    EXPECT_EQ(bits(CF::quarterPi), 0x3F490FDBu);
    EXPECT_EQ(bits(CF::degToRad), 0x3C8EFA36u);
    EXPECT_EQ(bits(CF::radToDeg), 0x42652EE0u);
    using CX = constants<vxmath::fixed16>;
    // One unit is 65536. The multiples of pi are exact multiples of the stored 205888, so their
    // ratios hold exactly; rounding two pi by itself would give 411775.
    EXPECT_EQ(CX::pi, 205888);
    EXPECT_EQ(CX::invPi, 20861);
    EXPECT_EQ(CX::twoPi, 411776);
    EXPECT_EQ(CX::halfPi, 102944);
    EXPECT_EQ(CX::quarterPi, 51472);
    EXPECT_EQ(CX::sqrtHalf, 46341);
    EXPECT_EQ(CX::degToRad, 1149);
    EXPECT_EQ(CX::radToDeg, 3754980);
    EXPECT_EQ(CX::deg360, 360 * 65536);
}

TEST(Vectors, SoftNumberVectors)
{
    const V2 s = V2(1.0f, 2.0f) + V2(3.0f, -2.0f);
    EXPECT_EQ(s.x.word, F(4.0f).word);
    EXPECT_EQ(s.y.word, 0u);
    EXPECT_EQ(v3(1, 2, 3).dotProduct(v3(4, 5, 6)).word, 0x40000044u);
    EXPECT_EQ(v3(3, 4, 0).length().word, 0x50000041u);
    // The root comes out one significand step below 6, and the test holds it to that. The length 5
    // above is exact.
    EXPECT_EQ(v3(6, 0, 0).length().word, 0x5FFFFFC1u);
    EXPECT_EQ(v3(0, 0, 0).length().word, 0u);
    // A component too small for the number format becomes zero by itself and leaves its neighbours
    // untouched.
    const V3 tiny(1e-30f, 1.0f, -2.0f);
    EXPECT_EQ(tiny.x.word, 0u);
    EXPECT_EQ(tiny.y.word, F(1.0f).word);
    EXPECT_EQ(tiny.z.word, F(-2.0f).word);

    const vxe::rect<fixed> r(F(1), F(2), F(4), F(8));
    EXPECT_EQ(r.getWidth().word, F(3).word);
    EXPECT_EQ(r.getHeight().word, F(6).word);
    EXPECT_EQ(vxe::rect<fixed>::empty().getWidth().word, 0u);

    const V3 c = v3(1, 2, 3).crossProduct(v3(4, 5, 6));
    EXPECT_EQ(c, v3(-3, 6, -3));
    V3 n;
    v3(3, 4, 0).normalize(n);
    EXPECT_V3(n, 0.6, 0.8, 0.0);
    EXPECT_EQ(v3(0, 0, 0).normalized(), v3(0, 0, 0));
    // 1e-10 can be stored but its square cannot, so the length reads as zero and the result is the
    // zero vector instead of a unit one.
    const V3 zero = v3(1e-10f, 0, 0).normalized(); // squared length underflows
    EXPECT_EQ(zero.x.word, 0u);

    const V3 a = v3(1.5f, -2.0f, 7.0f);
    // A zero factor or a zero offset must hand back the same vector, with no rounding added.
    EXPECT_EQ(a.addScaled(v3(3, 3, 3), fixed()), a);
    EXPECT_EQ(a.addScaled(V3(), F(5)), a);
    EXPECT_TRUE(a != v3(1.5f, -2.0f, 7.5f));
    // Inequality is judged by the difference, so two distinct words can still count as equal when
    // that difference is too small to store.
    EXPECT_FALSE(V3(W(0x40000000), W(0), W(0)) != V3(W(0x40000080), W(0), W(0))); // difference underflows

    EXPECT_EQ(V2().normalize(), V2());
    EXPECT_TRUE(close(V2(3.0f, 4.0f).normalize().x, 0.6));
    // A zero divisor gives 0 for that component, while the other divides normally: 6 / 3 = 2.
    EXPECT_EQ(V2::divide(V2(1.0f, 6.0f), V2(0.0f, 3.0f)), V2(0.0f, 2.0f));
}

TEST(Vectors, RectBoxAndRotations)
{
    // The first point added to an empty rectangle becomes all four edges. Growing from a zero
    // rectangle would leave the left edge at 0 instead of 1.
    vxe::rect<fixed> r = vxe::rect<fixed>::empty();
    r.addInternalPoint(V2(1.0f, 2.0f));
    r.addInternalPoint(V2(3.0f, -4.0f));
    r.addInternalPoint(V2(10.0f, 0.0f));
    EXPECT_EQ(r, vxe::rect<fixed>(F(1), F(-4), F(10), F(2)));
    V2 c;
    EXPECT_EQ(r.centre(c), V2(5.5f, -1.0f));

    const vxe::box3d<fixed> box(v3(0, 0, 0), v3(10, 10, 10));
    // The result tells whether the point was moved; a point on the boundary already counts as
    // inside.
    V3 p = v3(10, 0, 5);
    EXPECT_FALSE(box.clampPoint(p));
    p = v3(-1, 11, 5);
    EXPECT_TRUE(box.clampPoint(p));
    EXPECT_EQ(p, v3(0, 10, 5));
    const vxe::box3d<fixed> inverted(v3(5, 0, 0), v3(1, 10, 10)); // the maximum wins
    p = v3(0, 0, 0);
    inverted.clampPoint(p);
    EXPECT_EQ(p.x, F(1));
    // The second argument is the full size, so each edge lies half of it, 5 units, from the
    // centre.
    const auto around = vxe::box3d<fixed>::aroundPoint(v3(0, -100, 100), v3(10, 10, 10));
    EXPECT_EQ(around.minEdge, v3(-5, -105, 95));
    EXPECT_EQ(around.maxEdge, v3(5, -95, 105));
    EXPECT_EQ(vxe::box3d<fixed>::aroundPoint(v3(1, 2, 3), V3()).minEdge, v3(1, 2, 3));

    V3 q = v3(2, 1, 7);
    // The last two arguments are sine and cosine. The offset (1, 0) from the centre turns into (0,
    // 1), and z is left alone.
    vxmath::rotateAboutZ(q, v3(1, 1, 0), F(1), F(0)); // 90 degrees
    EXPECT_EQ(q, v3(1, 2, 7));
    q = v3(0, 1, 0);
    vxmath::rotateAboutXDegrees(q, V3(), F(90));
    EXPECT_TRUE(close(q.y, 0.0, 0, 1e-6));
    EXPECT_TRUE(close(q.z, 1.0));

    // A quarter turn about the centre (1, 2) swaps the half sizes 1 and 2, giving x from -1 to 3
    // and y from 1 to 3.
    const auto rb = vxmath::rotatedRectBounds(vxe::rect<fixed>(F(0), F(0), F(2), F(4)), V2(1.0f, 2.0f), F(1), F(0));
    EXPECT_EQ(rb, vxe::rect<fixed>(F(-1), F(1), F(3), F(3)));
    EXPECT_TRUE(close(vxmath::distance3r(v3(1, 1, 1), v3(4, 5, 1)), 5.0));
}

TEST(Vectors, MapCoordinates)
{
    // The scale outlives the call, and this test ends with it at zero, so any other test that uses
    // map coordinates must set its own.
    vxmath::setCoordinateScale(100.0f);
    EXPECT_EQ(vxmath::toMapCoordinate(F(1.5f)), 150);
    // -0.019 * 100 is -1.9, which is cut towards zero and not rounded down to -2.
    EXPECT_EQ(vxmath::toMapCoordinate(F(-0.019f)), -1);
    EXPECT_EQ(vxmath::fromMapCoordinate(250).word, F(2.5f).word);
    EXPECT_EQ(V2(1.5f, -0.019f).toMapPoint(), vxe::vector2d<int>(150, -1));
    EXPECT_EQ(vxe::rect<fixed>::fromMapRect({100, 200, 300, 400}), vxe::rect<fixed>(F(1), F(2), F(3), F(4)));
    EXPECT_EQ(vxmath::toMapCoordinate(F(3e19f)), INT32_MAX); // saturates
    vxmath::setCoordinateScale(0.0f);
    EXPECT_EQ(vxmath::toMapCoordinate(F(1.5f)), 0);
    // Converting back would divide by the zero scale; the result is defined as zero.
    EXPECT_EQ(vxmath::fromMapCoordinate(250).word, 0u);
    EXPECT_EQ(vxmath::fromMapCoordinate(0).word, 0u);

    EXPECT_EQ(vxe::vector2d<float>(2.9f, -2.9f).toIntVector(), vxe::vector2d<int>(2, -2));
    // Exactly 2^31 is the first value beyond the range; -2^31 is still inside it.
    EXPECT_EQ(vxe::vector2d<float>(2147483648.0f, -2147483648.0f).toIntVector(),
              vxe::vector2d<int>(INT32_MAX, INT32_MIN));
    // 2147483520 is the largest float below 2^31 and converts exactly, while -2^32 is out of range
    // and saturates.
    EXPECT_EQ(vxe::vector2d<float>(2147483520.0f, -4294967296.0f).toIntVector(),
              vxe::vector2d<int>(2147483520, INT32_MIN));
    EXPECT_EQ(vxe::vector2d<int>(7, -3).toFloatVector(), vxe::vector2d<float>(7.0f, -3.0f));
}

TEST(Units, ConversionFactors)
{
    // The argument counts thousandths of the base unit, so 1000 gives factors of exactly one and
    // values pass through unchanged.
    const vxmath::SpaceUnit metre(1000);
    EXPECT_EQ(metre.backFactor.word, 0x4000003Fu);
    EXPECT_EQ(metre.factor.word, 0x4000003Fu);
    EXPECT_EQ(metre.convert(F(1200)).word, F(1200).word);
    EXPECT_EQ(metre.convert(F(15)).word, F(15).word);

    const vxmath::SpaceUnit milli(1);
    EXPECT_EQ(milli.backFactor.word, 0x418937B5u);
    // The factor is the reciprocal of the rounded thousandth, which leaves it one step below 1000.
    // The converted 1200 inherits that and ends one step below 1200000.
    EXPECT_EQ(milli.factor.word, 0x7CFFFFC8u);
    EXPECT_EQ(milli.convert(F(1200)).word, 0x493DFFD3u);

    vxmath::ScreenUnit screen(F(96));
    EXPECT_EQ(screen.factor.word, 0x761C38CAu);
    EXPECT_EQ(screen.backFactor.word, 0x455BE333u);
    // One inch is 0.0254 metres, so at 96 dots per inch it converts to exactly 96.
    EXPECT_EQ(screen.convert(F(0.0254f)).word, F(96).word);
    EXPECT_EQ(screen.convertBack(F(96)).word, 0x6809D4B9u);
    screen.setDpi(96);
    EXPECT_EQ(screen.factor.word, 0x761C38CAu);

    // A zero unit has no reciprocal; both directions give zero instead of failing.
    const vxmath::SpaceUnit none(0);
    EXPECT_EQ(none.convert(F(5)).word, 0u);
    EXPECT_EQ(none.convertBack(F(5)).word, 0u);
    vxmath::MapUnit map(96, F(0));
    EXPECT_EQ(map.backFactor.word, 0u);
    EXPECT_EQ(map.factor.word, 0u);
    map.set(96, F(2));
    // The expected word is computed with the same soft arithmetic, multiplying before dividing,
    // because the rounding depends on that order.
    EXPECT_EQ(map.backFactor.word, (F(96) * fixed::fromWord(0x4EBD7B44) / F(2)).word);
    // through the base class
    const vxmath::Unit& u = milli;
    EXPECT_EQ(u.convertBack(F(1000)).word, (F(1000) * W(0x418937B5)).word);
}

TEST(MatrixRoutines, ProductAndProjection)
{
    matrix4r A;
    for (int i = 0; i < 16; ++i)
        A[i] = fixed::fromInt(i * 3 - 7);
    const matrix4r I = matrix4r::identity();
    EXPECT_EQ(I * A, A);
    EXPECT_EQ(A * I, A);
    const matrix4r AA = A * A;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            // Small integers are exact in the soft format, so plain integer arithmetic can serve
            // as the reference. Element 0 is 49 - 20 - 17 + 58 = 70.
            int64_t s = 0;
            for (int k = 0; k < 4; ++k)
                s += int64_t((i + 4 * k) * 3 - 7) * ((4 * j + k) * 3 - 7);
            EXPECT_EQ(AA.m[4 * j + i].toFloat(), static_cast<float>(s));
        }

    const V3 p = v3(1.25f, -3.5f, 99.0f);
    V3 out;
    EXPECT_EQ(I.transformProject(p, out), p);
    matrix4r Z = A;
    // These four entries produce w. With all of them zero there is nothing to divide by, and the
    // result is the zero vector.
    Z[3] = Z[7] = Z[11] = Z[15] = fixed();
    EXPECT_EQ(Z.transformProject(p, out), V3());
    V3 same = p, other;
    A.transformProject(p, other);
    // Input and output are the same object here, so the routine must read all three coordinates
    // before it writes any.
    A.transformProject(same, same);
    EXPECT_EQ(same, other);

    vxmath::ViewportMapping vm;
    vm.fromViewport(vxe::rect<fixed>(F(0), F(0), F(480), F(640)));
    // The mapping takes -1 to 1 onto the viewport for x and y and onto 0 to 1 for z. The y axis is
    // not flipped: -1 maps to 0.
    V3 d1 = v3(0, 0, -1), d2 = v3(0, 0, 0), d3 = v3(1, -1, 1);
    EXPECT_EQ(vxmath::viewportMap(vm, d1).z.word, 0u);
    EXPECT_EQ(vxmath::viewportMap(vm, d2).z.word, F(0.5f).word);
    EXPECT_EQ(vxmath::viewportMap(vm, d3), v3(480, 0, 1));
}

TEST(MatrixRoutines, RayPlane)
{
    const plane3r& g = vxmath::groundPlane;
    V3 hit(7.0f, 7.0f, 7.0f);
    EXPECT_TRUE(vxmath::intersectRayPlane(g, ray3r{v3(1, 2, 10), v3(0, 0, -1)}, hit));
    EXPECT_EQ(hit, v3(1, 2, 0));
    hit = V3();
    // The ray points away from the plane and still hits, because it is treated as a line that
    // extends in both directions.
    EXPECT_TRUE(vxmath::intersectRayPlane(g, ray3r{v3(1, 2, 10), v3(0, 0, 1)}, hit));
    EXPECT_EQ(hit, v3(1, 2, 0));
    // The sevens reveal any write: a parallel ray must return false and leave the output alone.
    hit = v3(7, 7, 7);
    EXPECT_FALSE(vxmath::intersectRayPlane(g, ray3r{v3(1, 2, 10), v3(1, 0, 0)}, hit));
    EXPECT_EQ(hit, v3(7, 7, 7));
}

TEST(Planes, CoefficientsBehindAndLines)
{
    // The coefficients are divided by the length of the normal and negated. For 3, 4, 0, 10 the
    // length is 5, which gives -0.6, -0.8, 0 and -2. A zero normal clears d as well.
    struct Row { float a, b, c, d; double x, y, z, w; } rows[] = {
        {0, 0, 2, 4, 0, 0, -1, -2},
        {3, 4, 0, 10, -0.6, -0.8, 0, -2},
        {1, 1, 1, -3, -0.57735, -0.57735, -0.57735, 1.73205},
        {0, 0, 0, 5, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        plane3r p;
        p.setFromCoefficients(F(r.a), F(r.b), F(r.c), F(r.d));
        EXPECT_V3(p.normal, r.x, r.y, r.z);
        EXPECT_TRUE(close(p.d, r.w));
    }
    plane3r p(v3(0, 0, 1), F(-5));
    EXPECT_FALSE(p.isBehind(v3(1, 1, 5)));
    // A point on the plane is not behind it; only a negative distance counts.
    EXPECT_TRUE(p.isBehind(v3(1, 1, 4.999f)));
    EXPECT_FALSE(p.isBehind(v3(1, 1, 5.001f)));

    ray3r line;
    ASSERT_TRUE(plane3r(v3(1, 0, 0), F(-3)).intersectWithPlane(plane3r(v3(0, 1, 0), F(-5)), line));
    EXPECT_EQ(line.origin, v3(3, 5, 0));
    EXPECT_EQ(line.direction, v3(0, 0, 1));
    ASSERT_TRUE(plane3r(v3(0.6f, 0.8f, 0), F(-10)).intersectWithPlane(plane3r(v3(0, 0.6f, 0.8f), F(3)), line));
    EXPECT_V3(line.origin, 8.91892, 5.81081, -8.10811);
    // The direction is the raw cross product of the two normals, so it does not have unit length.
    EXPECT_V3(line.direction, 0.64, -0.48, 0.36);
    const ray3r untouched = line;
    EXPECT_FALSE(plane3r(v3(0, 0, 1), F(1)).intersectWithPlane(plane3r(v3(0, 0, 1), F(5)), line));
    // A plane with a zero normal fails like a parallel one, and neither failure may overwrite the
    // line found before.
    EXPECT_FALSE(plane3r(V3(), F(1)).intersectWithPlane(plane3r(v3(0, 0, 1), F(5)), line));
    EXPECT_EQ(line.origin, untouched.origin);
}

namespace {

struct CountingCallback : vxe::vxrender::ICameraCallback {
    int calls = 0;
    void onCameraUpdated() override { ++calls; }
};

vxe::vxrender::CameraView exampleView()
{
    vxe::vxrender::CameraView view(v3(0, -100, 100), V3(), v3(0, 0, 1), vxe::rect<fixed>(F(0), F(0), F(480), F(640)),
                                   F(60), F(1), F(1000), v3(10, 10, 10));
    // the view is given by its tangents directly
    view.tanHalfX = F(0.5f);
    view.tanHalfY = F(0.75f);
    // The tangents were replaced after construction, so valid is cleared to have update() rebuild
    // everything derived from them. Passing false requests no callback.
    view.valid = 0;
    view.update(false);
    return view;
}

std::pair<int, int> screenOf(const vxe::vxrender::CameraView& v, V3 p)
{
    // The starting values lie outside the expected results, so a call that writes nothing is
    // noticed.
    int x = -999, y = -999;
    v.transformPoint(x, y, p);
    return {x, y};
}

} // namespace

TEST(CameraView, ExampleMatricesAndPoints)
{
    auto view = exampleView();
    const matrix4r& P = view.perspectiveMatrix;
    for (int i = 0; i < 16; ++i) {
        // The index runs down the columns. The diagonal holds 1 / 0.5 and 1 / 0.75 from the
        // tangents, and the -1 in the last row makes w the distance in front of the eye.
        const int r = i % 4, c = i / 4;
        double expect = 0;
        if (r == 0 && c == 0) expect = 2;
        if (r == 1 && c == 1) expect = 1.33333;
        if (r == 2 && c == 2) expect = -1.001;
        if (r == 2 && c == 3) expect = -1.001;
        if (r == 3 && c == 2) expect = -1;
        EXPECT_TRUE(close(P[i], expect)) << r << "," << c;
    }
    const double rows[4][4] = {{1, 0, 0, 0}, {0, 0.707107, 0.707107, 0}, {0, -0.707107, 0.707107, -141.421}, {0, 0, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(close(view.viewMatrix.at(r, c), rows[r][c])) << r << "," << c;
    EXPECT_EQ(view.valid, 1);
    EXPECT_EQ(view.eyeBox.minEdge, v3(-5, -105, 95));
    EXPECT_EQ(view.eyeBox.maxEdge, v3(5, -95, 105));

    using P2 = std::pair<int, int>;
    EXPECT_EQ(screenOf(view, v3(0, 0, 0)), P2(240, 320));
    // The distance is 141.42, so x becomes 2 * 10 / 141.42 = 0.1414 and the pixel 240 + 0.1414 *
    // 240 = 273.94, rounded up to 274.
    EXPECT_EQ(screenOf(view, v3(10, 0, 0)), P2(274, 320));
    EXPECT_EQ(screenOf(view, v3(0, 10, 0)), P2(240, 341));
    // At the eye w is zero, which projects to the zero vector and so to the middle of the
    // viewport.
    EXPECT_EQ(screenOf(view, v3(0, -100, 100)), P2(240, 320));
    // Points outside the viewport are not clipped, so a negative pixel is a valid answer.
    EXPECT_EQ(screenOf(view, v3(0, -100, 0)), P2(240, -106));
    EXPECT_EQ(screenOf(view, v3(0, 0, -50)), P2(240, 235));
    // Behind the eye w is negative, which mirrors the point: x = 10 appears left of the middle.
    EXPECT_EQ(screenOf(view, v3(10, -200, 200)), P2(207, 320));
}

TEST(CameraView, ExampleFrustumAndGround)
{
    auto view = exampleView();
    using VF = vxe::vxrender::ViewFrustum;
    const double planes[6][4] = {
        {0, -0.707107, 0.707107, -140.421}, {0, 0.707107, -0.707107, -858.603},
        {-0.894427, -0.316228, 0.316228, -63.2456}, {0.894427, -0.316228, 0.316228, -63.2456},
        {0, -0.98995, -0.141421, -84.8528}, {0, 0.141421, 0.98995, -84.8528}};
    // The normals point outwards. The target is at the origin, so each d is its signed distance,
    // and all six are negative because it lies inside the frustum.
    for (int i = 0; i < VF::PlaneCount; ++i) {
        EXPECT_V3(view.frustum.planes[i].normal, planes[i][0], planes[i][1], planes[i][2]);
        EXPECT_TRUE(close(view.frustum.planes[i].d, planes[i][3])) << i;
    }
    EXPECT_V3(view.frustum.cornerBox.minEdge, -500.012, -99.8232, -1137.47);
    EXPECT_V3(view.frustum.cornerBox.maxEdge, 500.012, 1137.47, 99.8232);

    // These are the points where the edge rays of the view meet z = 0. The lower rays reach the
    // ground after 80.81 units of depth, giving y = -85.71 and x = 0.5 * 80.81 = 40.41 on either
    // side.
    const double corners[4][2] = {{-40.4061, -85.7143}, {40.4061, -85.7143}, {-282.843, 600}, {282.843, 600}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(close(view.groundArea.corners[i].x, corners[i][0])) << i;
        EXPECT_TRUE(close(view.groundArea.corners[i].y, corners[i][1])) << i;
    }
    EXPECT_TRUE(close(view.groundArea.bounds.minX, -282.843));
    EXPECT_TRUE(close(view.groundArea.bounds.minY, -85.7143));
    EXPECT_TRUE(close(view.groundArea.bounds.maxX, 282.843));
    EXPECT_TRUE(close(view.groundArea.bounds.maxY, 600));

    // The left side plane cuts the ground along the line through corners 0 and 2.
    ray3r line;
    ASSERT_TRUE(vxmath::groundPlane.intersectWithPlane(view.frustum.planes[VF::Left], line));
    EXPECT_V3(line.origin, -62.854, -22.222, 0);
    EXPECT_V3(line.direction, 0.31623, -0.89443, 0);

    VF zero;
    EXPECT_FALSE(zero.setFromMatrix(matrix4r()));
    // After a failure the box is inverted, with its minimum at the largest value and its maximum
    // at the most negative one, so it contains no point.
    EXPECT_EQ(zero.cornerBox.minEdge.x, constants<fixed>::largest);
    EXPECT_EQ(zero.cornerBox.maxEdge.z, -constants<fixed>::largest);
    EXPECT_EQ(zero.planes[3].normal, V3());
}

TEST(CameraView, FlatMode)
{
    auto view = exampleView();
    view.mode = 1;
    view.valid = 0;
    view.update(false);
    const matrix4r& M = view.flatMatrix;
    // The scales are 1 / (0.5 * 100) and 1 / (0.75 * 100). With w fixed at 1, the size on screen
    // no longer shrinks with depth.
    EXPECT_TRUE(close(M.at(0, 0), 0.02));
    EXPECT_TRUE(close(M.at(1, 1), 0.0133333));
    EXPECT_TRUE(close(M.at(1, 2), -0.01));
    EXPECT_TRUE(close(M.at(2, 2), -0.01001));
    EXPECT_TRUE(close(M.at(1, 3), -1));
    EXPECT_TRUE(close(M.at(2, 3), -1.001));
    EXPECT_TRUE(close(M.at(3, 3), 1));
    EXPECT_EQ(view.valid, 1);
    using P2 = std::pair<int, int>;
    // In view space the target is at z = -141.42, so y is 1.4142 - 1 = 0.4142 and the pixel 320 +
    // 0.4142 * 320 = 452.5, rounded up.
    EXPECT_EQ(screenOf(view, v3(0, 0, 0)), P2(240, 453));
    EXPECT_EQ(screenOf(view, v3(10, 0, 0)), P2(288, 453));
    EXPECT_EQ(screenOf(view, v3(0, 10, 0)), P2(240, 506));
    EXPECT_EQ(screenOf(view, v3(0, -100, 100)), P2(240, 0));
    // forceFlat selects the same projection whatever the mode says
    view.mode = 0;
    view.forceFlat = 1;
    view.valid = 0;
    view.update(false);
    EXPECT_EQ(screenOf(view, v3(10, 0, 0)), P2(288, 453));
}

TEST(CameraView, ProjectionEdges)
{
    matrix4r P;
    // The vertical tangent comes before the horizontal one: 2 ends up in element (1, 1) and 3 in
    // element (0, 0).
    matrix4r::setPerspectiveProjection(P, F(2), F(3), F(10), F(1000));
    EXPECT_TRUE(close(P.at(0, 0), 0.333333));
    EXPECT_TRUE(close(P.at(1, 1), 0.5));
    EXPECT_TRUE(close(P.at(2, 2), -1.0101));
    EXPECT_TRUE(close(P.at(2, 3), -10.101));
    // Zero tangents and an empty depth range would each divide by zero; those entries become zero
    // and only the fixed -1 remains.
    matrix4r::setPerspectiveProjection(P, F(0), F(0), F(10), F(10));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(P[i].word, i == 11 ? F(-1).word : 0u) << i;

    matrix4r::setFlatProjection(P, F(2), F(3), F(10), F(1000), F(500));
    EXPECT_TRUE(close(P.at(0, 0), 0.000666667));
    EXPECT_TRUE(close(P.at(1, 1), 0.001));
    EXPECT_TRUE(close(P.at(1, 2), -0.002));
    EXPECT_TRUE(close(P.at(2, 2), -0.0020202));
    EXPECT_TRUE(close(P.at(1, 3), -1));
    EXPECT_TRUE(close(P.at(2, 3), -10.101));
    EXPECT_TRUE(close(P.at(3, 3), 1));
    // The last argument divides the first three columns, so zero clears them. The skipped entries
    // belong to the last column, which does not use it.
    matrix4r::setFlatProjection(P, F(2), F(3), F(10), F(1000), F(0));
    for (int i = 0; i < 16; ++i) {
        if (i == 13 || i == 14 || i == 15)
            continue;
        EXPECT_EQ(P[i].word, 0u) << i;
    }
    EXPECT_TRUE(close(P.at(2, 3), -10.101));
}

TEST(CameraView, RoundingUpToPixels)
{
    // Rounding goes towards positive infinity, so -106.67 becomes -106. Values beyond the int
    // range give 0 here, whereas toMapCoordinate saturates.
    const struct { float v; int r; } rows[] = {{273.94f, 274}, {340.32f, 341}, {-106.67f, -106}, {-14.14f, -14},
                                               {-0.0001f, 0}, {0.036f, 1}, {0.0f, 0}, {3e9f, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(F(r.v).ceilToInt(), r.r) << r.v;
}

TEST(CameraView, DegenerateAndCallbacks)
{
    auto view = exampleView();
    CountingCallback cb;
    view.update(true);
    EXPECT_EQ(cb.calls, 0); // no callback registered
    view.callback = &cb;
    view.update(false);
    EXPECT_EQ(cb.calls, 0);
    // The callback runs even though nothing in the view has changed since the last update.
    view.update(true);
    EXPECT_EQ(cb.calls, 1);

    const auto oldBounds = view.groundArea.bounds;
    // With the eye on the target there is no viewing direction. The update must leave valid at 0,
    // skip the callback and keep the earlier ground area.
    view.eye = view.target;
    view.valid = 0;
    view.update(true);
    EXPECT_EQ(view.valid, 0);
    EXPECT_EQ(cb.calls, 1);
    EXPECT_EQ(view.groundArea.bounds, oldBounds);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(view.viewMatrix[i].word, i == 15 ? F(1).word : 0u) << i;
    // The collapsed view matrix sends any point to the origin, where w is zero, so everything
    // lands in the middle of the viewport.
    EXPECT_EQ(screenOf(view, v3(123, 45, 6)), std::make_pair(240, 320));

    view.extents = V3();
    view.eye = v3(1, 2, 3);
    // valid is still 0 from the failed update, so it need not be cleared again. Zero extents
    // shrink the box to the eye point.
    view.update(false);
    EXPECT_EQ(view.eyeBox.minEdge, v3(1, 2, 3));
    EXPECT_EQ(view.eyeBox.maxEdge, v3(1, 2, 3));
}

}  // namespace geometry_test
