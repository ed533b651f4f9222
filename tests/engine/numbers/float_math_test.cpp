/*
 * Pins the results of the single-precision vector, matrix, box, plane, quaternion and colour code
 * to values worked out by hand. Each test builds its own inputs, apart from the matrix that
 * sample() supplies, and checks ordinary results next to degenerate ones such as zero lengths,
 * singular matrices and parallel lines. Taken together, the matrix tests also settle the storage
 * layout: element (r, c) sits at index 4 * c + r, so a translation occupies indices 12 to 14.
 */
#include "engine/numbers/float_math.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vxe;
using V = vector3d<float>;
using M = CMatrix4<float>;

namespace {
// Values through the C library carry this tolerance; pure single-precision
// arithmetic is compared exactly.
constexpr float kLibm = 2e-6f;

// The tolerance is absolute and applies to each component, so callers that compare degrees or
// larger values pass a wider one.
void expectVec(const V& v, float x, float y, float z, float tol = kLibm)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// The last value in each group of four is 0, 0, 0, 1, which makes the matrix affine: a point keeps
// w = 1 and is moved by 5, -6, 7. It is also invertible, which the inverse checks depend on.
M sample()
{
    M a;
    const float v[16] = {2, 0.5f, -1, 0, 1, 3, 0.25f, 0, -2, 1, 4, 0, 5, -6, 7, 1};
    for (int i = 0; i < 16; ++i)
        a[i] = v[i];
    return a;
}
} // namespace

TEST(FloatMath, Comparisons)
{
    EXPECT_TRUE(nearlyEqual(1.0f, 1.0000005f, 1e-6f));
    EXPECT_FALSE(nearlyEqual(1.0f, 1.000002f, 1e-6f));
    EXPECT_TRUE(nearlyEqual(0.0, 5e-9, 1e-8));
    EXPECT_TRUE(nearlyZero(-1e-7f, 1e-6f));
    EXPECT_FALSE(nearlyZero(-2e-6f, 1e-6f));
    EXPECT_EQ(clampBetween(5.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(clampBetween(-5.0f, 0.0f, 1.0f), 0.0f);
    // With crossed bounds 0.5 is raised to 2 and then cut to 1; applying the lower bound last
    // would give 2.
    EXPECT_EQ(clampBetween(0.5f, 2.0f, 1.0f), 1.0f); // the upper bound wins
    EXPECT_EQ(absOf(-3.5f), 3.5f);
    EXPECT_EQ(maxOf3(1.0f, 7.0f, 3.0f), 7.0f);
    EXPECT_TRUE(V(1, 2, 3) <= V(1, 2, 3));
    EXPECT_FALSE(V(1, 2, 4) <= V(1, 2, 3));
    EXPECT_TRUE(vector2d<float>(1.0f, 2.0f).equals({1.0000005f, 2.0f}));
}

TEST(FloatMath, Vectors)
{
    V n(0, 0, 0);
    n.normalize();
    EXPECT_EQ(n, V(0, 0, 0));
    // The squared length is 1e-10, which counts as zero, so the vector keeps its tiny length
    // instead of being scaled up to 1.
    V small(1e-5f, 0, 0);
    small.normalize();
    EXPECT_EQ(small, V(1e-5f, 0, 0));
    V v(3, 4, 0);
    v.normalize();
    EXPECT_EQ(v, V(0.6f, 0.8f, 0.0f));
    EXPECT_EQ(V(1, 2, 3).cross(V(4, 5, 6)), V(-3, 6, -3));
    EXPECT_EQ(V(1, 2, 3).dot(V(4, 5, 6)), 32.0f);
    EXPECT_EQ(V(3, 4, 12).getLength(), 13.0f);
    EXPECT_EQ(V(1, 1, 1).DistanceTo(V(4, 5, 1)), 5.0f);
    EXPECT_EQ(V(2, 4, 8) / 2.0f, V(1, 2, 4));
    // The factor is the share of the second vector: a quarter of 10, 20, 30.
    EXPECT_EQ(V::blendTowards(V(0, 0, 0), V(10, 20, 30), 0.25f), V(2.5f, 5, 7.5f));
    V len(0, 3, 4);
    // The old length is 5, so each component is doubled.
    len.setLength(10.0f);
    expectVec(len, 0, 6, 8, 1e-5f);

    vector2d<float> v2(3.0f, 4.0f);
    v2.normalize();
    EXPECT_NEAR(v2.x, 0.6f, 1e-7f);
    vector2d<float> z2(1e-4f, 0.0f); // squared length within 1e-6 of 0
    z2.normalize();
    EXPECT_EQ(z2.x, 1e-4f);
    EXPECT_EQ(vector2d<float>(1, 0).angleWith({0, 1}), 90.0);
    EXPECT_NEAR(vector2d<float>(1, 0).angleWith({1, 1}), 45.0, 1e-6);
    // These directions are 135 degrees apart. Expecting 45 shows that angleWith gives the acute
    // angle between the two lines, not the angle between the directions.
    EXPECT_NEAR(vector2d<float>(1, 0).angleWith({-1, 1}), 45.0, 1e-6);
}

TEST(FloatMath, HeadingPitchAndEulerRotation)
{
    // The result holds pitch in x and heading in y, both in degrees, with negative angles wrapped
    // by 360: heading -90 reads as 270.
    expectVec(V(0, 0, 1).headingPitchDegrees(), 0, 0, 0, 1e-4f);
    expectVec(V(1, 0, 0).headingPitchDegrees(), 0, 90, 0, 1e-4f);
    expectVec(V(-1, 0, 0).headingPitchDegrees(), 0, 270, 0, 1e-4f);
    expectVec(V(0, 1, 0).headingPitchDegrees(), 270, 0, 0, 1e-4f); // straight up: pitch -90 wraps
    // Positive angles turn x towards y about the z axis, and y towards z about the x axis.
    expectVec(V(1, 0, 0).rotatedByEulerDegrees(V(0, 0, 90)), 0, 1, 0, 1e-6f);
    expectVec(V(0, 1, 0).rotatedByEulerDegrees(V(90, 0, 0)), 0, 0, 1, 1e-6f);
}

TEST(FloatMath, MatrixKindsProductAndInverse)
{
    const M a = sample();
    // Only the kind matters here; the contents of a are not carried over.
    const M id(a, M::Identity);
    EXPECT_EQ(id * a, a);
    // The process-wide identity: 1.0 on the diagonal, 0 elsewhere, one object.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(vxe::identityMatrix().m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    EXPECT_EQ(&vxe::identityMatrix(), &vxe::identityMatrix());
    EXPECT_EQ(M(a, M::Copy), a);
    M inv;
    ASSERT_TRUE(id.computeInverse(inv));
    EXPECT_EQ(inv, id);

    M t(a, M::Transposed);
    EXPECT_EQ(t.at(0, 1), a.at(1, 0));
    EXPECT_EQ(t.getTransposedCopy(), a);

    ASSERT_TRUE(a.computeInverse(inv));
    const M shouldBeIdentity = a * inv;
    // Indices 0, 5, 10 and 15 are the diagonal, the ones divisible by 5.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(shouldBeIdentity[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << i;
    EXPECT_TRUE(id.isNearIdentity());
    EXPECT_FALSE(a.isNearIdentity());
    const M invT(a, M::InverseTransposed);
    EXPECT_EQ(invT, inv.getTransposedCopy());

    // The determinant is 1e-7, not zero, yet it is small enough to be treated as singular. The
    // output argument must then keep its old contents.
    M sing = id;
    sing[0] = 1e-7f;
    M untouched = sample();
    EXPECT_FALSE(sing.computeInverse(untouched));
    EXPECT_EQ(untouched, sample());
    // A constructor cannot return false, so a singular source shows up as an all-zero matrix.
    const M zero(sing, M::Inverse);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(zero[i], 0.0f);
    // The in-place form reports failure and leaves the matrix as it was.
    M inPlace = sing;
    EXPECT_FALSE(inPlace.makeInverse());
    EXPECT_EQ(inPlace, sing);

    M prod = a;
    prod *= a; // the operand is this matrix
    M expect;
    // Writing to a separate matrix keeps both operands intact for the comparison. Row 0 of the
    // sample is 2, 1, -2, 5 and column 3 is 5, -6, 7, 1, so element (0, 3) is 10 - 6 - 14 + 5 =
    // -5.
    expect.setToProduct(a, a);
    EXPECT_EQ(prod, expect);
    // element (r, c) = sum over k of a(r, k) * b(k, c)
    EXPECT_EQ(expect.at(0, 3), a.at(0, 0) * a.at(0, 3) + a.at(0, 1) * a.at(1, 3) + a.at(0, 2) * a.at(2, 3) + a.at(0, 3) * a.at(3, 3));
}

TEST(FloatMath, MatrixTransforms)
{
    const M a = sample();
    V p(1, 2, 3);
    a.transformPoint(p);
    EXPECT_EQ(p, V(2 + 2 - 6 + 5, 0.5f + 6 + 3 - 6, -1 + 0.5f + 12 + 7));
    V out;
    a.transformPoint(out, V(1, 2, 3));
    EXPECT_EQ(out, p);

    // A default-constructed matrix is the identity, so this one only negates x. The x range 1 to 2
    // becomes -1 to -2, and transformBox has to put the edges back in order.
    M mirror;
    mirror[0] = -1.0f;
    box3d<float> box(V(1, 0, 0), V(2, 1, 1));
    mirror.transformBox(box);
    EXPECT_EQ(box.minEdge, V(-2, 0, 0));
    EXPECT_EQ(box.maxEdge, V(-1, 1, 1));

    M rot;
    rot.setRotationFromEuler(V(0.3f, -0.4f, 1.1f));
    const V deg = rot.rotationDegrees();
    // Angles come back in the range from 0 up to 360, so -0.4 radians, about -22.9 degrees, reads
    // as 337.1.
    expectVec(deg, 0.3f * 57.29578f, 360.0f - 0.4f * 57.29578f, 1.1f * 57.29578f, 2e-4f);
    V r(1, 0, 0);
    rot.rotateVector(r);
    rot.inverseRotateVector(r);
    expectVec(r, 1, 0, 0, 1e-6f);
    const float in[4] = {1, 2, 3, 1};
    float o4[4];
    a.multiplyWith1x4(in, o4);
    EXPECT_EQ(o4[0], p.x);
    EXPECT_EQ(o4[3], 1.0f);

    M persp;
    persp.setPerspectiveRightHanded(1.0471976f, 0.75f, 1.0f, 1000.0f);
    // Half of the 60 degree field has cotangent 1.7320508, divided by the aspect ratio for x only.
    // The y entry is negative, which flips the vertical axis, and the two depth entries map near
    // to 0 and far to 1.
    EXPECT_NEAR(persp[0], 1.7320508f / 0.75f, 1e-5f);
    EXPECT_NEAR(persp[5], -1.7320508f, 1e-5f);
    EXPECT_NEAR(persp[10], -1.001001f, 1e-6f);
    EXPECT_EQ(persp[11], -1.0f);
    EXPECT_NEAR(persp[14], -1.001001f, 1e-6f);
    EXPECT_EQ(persp[15], 0.0f);

    M look;
    look.setLookAtRightHanded(V(0, -100, 100), V(0, 0, 0), V(0, 0, 1));
    // The target lies 141.42 units down the negative z axis of the view, and the eye itself maps
    // to the origin.
    EXPECT_NEAR(look.at(2, 3), -141.42136f, 1e-4f);
    EXPECT_NEAR(look.at(1, 1), 0.70710677f, 1e-6f);
    V eye(0, -100, 100);
    look.transformPoint(eye);
    expectVec(eye, 0, 0, 0, 1e-4f);
}

TEST(FloatMath, Boxes)
{
    box3d<float> b;
    b.reset(V(1, 1, 1));
    b.ExtendToPoint(3, -1, 2);
    EXPECT_EQ(b.minEdge, V(1, -1, 1));
    EXPECT_EQ(b.maxEdge, V(3, 1, 2));
    V c[8];
    // The corner index works as three bits: 1 selects the upper y, 2 the upper z and 4 the upper
    // x.
    b.getCorners(c);
    EXPECT_EQ(c[0], V(1, -1, 1));
    EXPECT_EQ(c[1], V(1, 1, 1));
    EXPECT_EQ(c[2], V(1, -1, 2));
    EXPECT_EQ(c[4], V(3, -1, 1));
    EXPECT_EQ(c[7], V(3, 1, 2));
    EXPECT_TRUE(b.isPointInside(V(3, 1, 2)));
    EXPECT_FALSE(b.isPointInside(V(3.1f, 1, 2)));
    EXPECT_TRUE(b.overlaps(box3d<float>(V(3, 1, 2), V(5, 5, 5)))); // touching counts
    EXPECT_FALSE(b.overlaps(box3d<float>(V(3.5f, 1, 2), V(5, 5, 5))));
    EXPECT_TRUE(box3d<float>(V(1.5f, 0, 1.5f), V(2, 0.5f, 2)).liesWithin(b));
    // The top of the box is at z = 2. From z = 10 a reach of 9 gets down to 1, while a reach of 7
    // stops at 3.
    EXPECT_TRUE(b.intersectsWithLine(V(2, 0, 10), V(0, 0, -1), 9.0f));
    EXPECT_FALSE(b.intersectsWithLine(V(2, 0, 10), V(0, 0, -1), 7.0f));
    EXPECT_FALSE(b.intersectsWithLine(V(10, 0, 10), V(0, 0, -1), 100.0f));
}

TEST(FloatMath, PlanesAndTriangles)
{
    plane3d<float> p;
    p.setFromPoints(V(0, 0, 5), V(1, 0, 5), V(0, 1, 5));
    EXPECT_EQ(p.normal, V(0, 0, 1));
    // D is the negated distance along the normal, so a point is in front when normal . point + D
    // is positive.
    EXPECT_EQ(p.D, -5.0f);
    EXPECT_EQ(p.classifyPoint(V(0, 0, 6)), plane3d<float>::Front);
    EXPECT_EQ(p.classifyPoint(V(0, 0, 4)), plane3d<float>::Back);
    EXPECT_EQ(p.classifyPoint(V(3, 3, 5)), plane3d<float>::Planar);
    V hit;
    // The direction need not have unit length: the hit lies 2.5 times (0, 0, 2) from the start.
    EXPECT_TRUE(p.intersectWithLine(V(1, 2, 0), V(0, 0, 2), hit));
    EXPECT_EQ(hit, V(1, 2, 5));
    EXPECT_FALSE(p.intersectWithLine(V(1, 2, 0), V(1, 0, 0), hit));

    plane3d<float> px, py;
    px.setFromPointNormal(V(3, 0, 0), V(1, 0, 0));
    py.setFromPointNormal(V(0, 5, 0), V(0, 1, 0));
    V lp, lv;
    ASSERT_TRUE(px.intersectWithPlane(py, lp, lv));
    EXPECT_EQ(lp, V(3, 5, 0));
    EXPECT_EQ(lv, V(0, 0, 1));
    EXPECT_FALSE(px.intersectWithPlane(px, lp, lv));
    ASSERT_TRUE(px.intersectWithPlanes(py, p, hit));
    EXPECT_EQ(hit, V(3, 5, 5));

    const triangle3d<float> t{V(0, 0, 0), V(4, 0, 0), V(0, 4, 0)};
    // The normal is the plain cross product of two edges, so its length is 16 and not 1.
    EXPECT_EQ(t.getNormal(), V(0, 0, 16));
    // The argument is a viewing direction; the triangle faces the viewer when that direction runs
    // against the normal.
    EXPECT_TRUE(t.isFrontFacing(V(0, 0, -1)));
    EXPECT_FALSE(t.isFrontFacing(V(0, 0, 1)));
    EXPECT_TRUE(t.isPointInside(V(1, 1, 0)));
    EXPECT_FALSE(t.isPointInside(V(3, 3, 0)));
    EXPECT_FALSE(t.isPointInside(V(2, 0, 0))); // on an edge: strict
    EXPECT_TRUE(t.getIntersectionOfPlaneWithLine(V(1, 1, 5), V(0, 0, -1), hit));
    EXPECT_EQ(hit, V(1, 1, 0));
    EXPECT_FALSE(t.getIntersectionOfPlaneWithLine(V(1, 1, 5), V(1, 0, 0), hit));
    EXPECT_TRUE(t.isTotalInsideBox(box3d<float>(V(0, 0, 0), V(4, 4, 0))));

    const segment3d<float> s{V(0, 0, 0), V(6, 8, 0)};
    EXPECT_EQ(s.getLength(), 10.0f);
    EXPECT_EQ(s.getMiddle(), V(3, 4, 0));
}

TEST(FloatMath, Quaternions)
{
    M m;
    quaternion(0, 0, 0, 1).toMatrix(m);
    EXPECT_EQ(m, M());
    quaternion q(0, 0, 0, 2);
    q.normalize();
    EXPECT_EQ(q, quaternion(0, 0, 0, 1));

    const quaternion e = quaternion::fromEulerRadians(0.2f, -0.5f, 1.0f);
    const V back = e.eulerRadians();
    expectVec(back, 0.2f, -0.5f, 1.0f, 1e-5f);
    // the quaternion's matrix is the transpose of the Euler rotation matrix
    M qm, em;
    e.getMatrix(qm);
    em.setRotationFromEuler(V(0.2f, -0.5f, 1.0f));
    const M emT = em.getTransposedCopy();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(qm[i], emT[i], 1e-5f) << i;

    const quaternion r = quaternion::rotationFromTo(V(1, 0, 0), V(0, 1, 0));
    r.getMatrix(m);
    V x(1, 0, 0);
    // The quaternion matrix is the transpose of the usual rotation, so the inverse rotation is the
    // one that carries x to y.
    m.inverseRotateVector(x);
    expectVec(x, 0, 1, 0, 1e-6f);
    EXPECT_EQ(quaternion::rotationFromTo(V(0, 0, 1), V(0, 0, 1)), quaternion(0, 0, 0, 1));
    // Opposite vectors have a zero cross product and so give no axis; the result must still be a
    // finite half turn. A half turn is its own inverse, so rotateVector serves here.
    const quaternion flip = quaternion::rotationFromTo(V(0, 0, 1), V(0, 0, -1));
    EXPECT_TRUE(std::isfinite(flip.x) && std::isfinite(flip.w));
    flip.getMatrix(m);
    V zAxis(0, 0, 1);
    m.rotateVector(zAxis);
    expectVec(zAxis, 0, 0, -1, 1e-6f);

    const quaternion a(0, 0, 0, 1);
    const quaternion b = quaternion::fromEulerRadians(0, 0, 1.0f);
    const quaternion mid = quaternion::sphericalBlend(a, b, 0.5f);
    const V midAngles = mid.eulerRadians();
    EXPECT_NEAR(midAngles.z, 0.5f, 1e-5f);
    const quaternion start = quaternion::sphericalBlend(a, b, 0.0f);
    EXPECT_NEAR(start.w, 1.0f, 1e-6f);
    const quaternion close = quaternion::sphericalBlend(a, quaternion::fromEulerRadians(0, 0, 0.01f), 0.5f); // linear weights
    EXPECT_NEAR(close.eulerRadians().z, 0.005f, 1e-5f);
    // negative dot: the shorter way round
    const quaternion neg = quaternion::sphericalBlend(a, b * -1.0f, 0.5f);
    // Negating all four components describes the same rotation. The long way round would cover 2
    // pi - 1 radians and put the midpoint near 2.64 instead of 0.5.
    EXPECT_NEAR(std::fabs(neg.eulerRadians().z), 0.5f, 1e-5f);
}

TEST(FloatMath, Colours)
{
    const SColorFloat f(SColor32(0xFF8000FFu));
    EXPECT_EQ(f.r, 0.50196081f);
    EXPECT_EQ(f.g, 0.0f);
    EXPECT_EQ(f.b, 1.0f);
    EXPECT_EQ(f.a, 1.0f);
    // 0.5 * 255 is 127.5, and the fraction is dropped to give 7F.
    EXPECT_EQ(SColorFloat(0.5f, 0.5f, 0.5f, 1.0f).toColor32().color, 0xFF7F7F7Fu);
    // 2.0 scales to 510, or 0x1FE, of which FE is kept, while the negative channel ends as 0.
    EXPECT_EQ(SColorFloat(-1.0f, 2.0f, 0.0f, 1.0f).toColor32().color, 0xFF00FE00u); // channels cut to 8 bits
    // The factor weights the colour the method is called on, not the argument; beyond 1 it is
    // clamped, so 7.0 returns that colour unchanged.
    const SColorFloat mix = SColorFloat(1, 1, 1, 1).interpolated(SColorFloat(0, 0, 0, 0), 0.25f);
    EXPECT_EQ(mix.r, 0.25f);
    EXPECT_EQ(SColorFloat(1, 1, 1, 1).interpolated(SColorFloat(0, 0, 0, 0), 7.0f).r, 1.0f);
}
