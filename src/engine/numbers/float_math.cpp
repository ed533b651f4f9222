/*
 * Implements single-precision geometry: vectors, boxes, 4x4 matrices, planes, triangles,
 * quaternions and float colours. Matrices are column-major, element (row r, column c) at m[4 * c +
 * r], and act on column vectors, so in A * B the right-hand matrix applies first. Roots and angles
 * are computed in double and rounded back to float. Operations that report failure return false
 * before touching their output. Vector normalize leaves very short vectors as they are, so the
 * planes, triangles and look-at matrix built on it can end up with a non-unit axis.
 */
#include "engine/numbers/float_math.h"

#include "engine/numbers/constants.h"

#include <algorithm>
#include <cmath>

namespace vxe {

namespace {
constexpr double kRadToDeg = 57.29577951308232;
float fsqrt(float v) { return static_cast<float>(std::sqrt(static_cast<double>(v))); }
float fsin(float v) { return static_cast<float>(std::sin(static_cast<double>(v))); }
float fcos(float v) { return static_cast<float>(std::cos(static_cast<double>(v))); }
} // namespace

bool nearlyZero(float a, float t)
{
    // The bound is inclusive, and a NaN input gives false.
    return static_cast<float>(std::fabs(static_cast<double>(a))) <= t;
}

float absOf(float v)
{
    return static_cast<float>(std::fabs(static_cast<double>(v)));
}

// ---- vectors ----

float vector3d<float>::getLength() const
{
    // The sum starts with z; float addition is not associative, so reordering the terms can change
    // the last bit.
    return fsqrt(z * z + y * y + x * x);
}

vector3d<float>& vector3d<float>::normalize()
{
    const double s = static_cast<double>(x * x + y * y + z * z);
    // Too short to give a reliable direction: the vector is returned unchanged, not zeroed, so a
    // caller cannot assume unit length afterwards.
    if (nearlyEqual(s, 0.0, 1e-8))
        return *this;
    const double k = 1.0 / std::sqrt(s);
    x = static_cast<float>(static_cast<double>(x) * k);
    y = static_cast<float>(static_cast<double>(y) * k);
    z = static_cast<float>(static_cast<double>(z) * k);
    return *this;
}

// Gives the x and y angles that turn (0, 0, 1) into this direction when passed to
// rotatedByEulerDegrees. (1, 0, 0) gives about (0, 90, 0); straight up, (0, 1, 0), gives an x of 0
// - 90, wrapped to 270.
vector3d<float> vector3d<float>::headingPitchDegrees() const
{
    const float factor = 57.29578f;
    vector3d<float> r;
    r.y = static_cast<float>(std::atan2(static_cast<double>(x), static_cast<double>(z))) * factor;
    const float horizontal = fsqrt(x * x + z * z);
    r.x = static_cast<float>(std::atan2(static_cast<double>(horizontal), static_cast<double>(y))) * factor - 90.0f;
    // Both angles lie within one turn of the 0 to 360 range, so a single correction is enough.
    for (float* a : {&r.x, &r.y}) {
        if (*a < 0.0f)
            *a += 360.0f;
        else if (*a >= 360.0f)
            *a -= 360.0f;
    }
    r.z = 0.0f;
    return r;
}

// Turns about X first, then Y, then Z. The three rows are the images of the unit axes, so scaling
// them by x, y and z and adding gives the same rotation as setRotationFromEuler followed by
// rotateVector. With degrees (0, 90, 0), the vector (0, 0, 1) becomes (1, 0, 0).
vector3d<float> vector3d<float>::rotatedByEulerDegrees(const vector3d<float>& degrees) const
{
    const vector3d<float> r = degrees * vxmath::constants<float>::degToRad;
    const float cx = fcos(r.x), sx = fsin(r.x), cy = fcos(r.y), sy = fsin(r.y), cz = fcos(r.z), sz = fsin(r.z);
    const vector3d<float> row0(cy * cz, cy * sz, -sy);
    const vector3d<float> row1(sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy);
    const vector3d<float> row2(cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy);
    return row0 * x + row1 * y + row2 * z;
}

// ---- boxes ----

void box3d<float>::ExtendToPoint(float px, float py, float pz)
{
    // The maximum and minimum tests are independent, not else branches, so a box opened inside out
    // takes both edges from its first point.
    if (px > maxEdge.x) maxEdge.x = px;
    if (py > maxEdge.y) maxEdge.y = py;
    if (pz > maxEdge.z) maxEdge.z = pz;
    if (px < minEdge.x) minEdge.x = px;
    if (py < minEdge.y) minEdge.y = py;
    if (pz < minEdge.z) minEdge.z = pz;
}

void box3d<float>::getCorners(vector3d<float> out[8]) const
{
    const vector3d<float> c = (maxEdge + minEdge) * 0.5f;
    // This is minus the half extent, so in the loop c - e is the maximum side and c + e the
    // minimum side. Bit 4 of k selects x, bit 1 y and bit 2 z: corner 0 is minEdge, corner 7 is
    // maxEdge, and corner 5 has maximum x and y but minimum z.
    const vector3d<float> e = c - maxEdge;
    for (int k = 0; k < 8; ++k) {
        out[k].x = (k & 4) ? c.x - e.x : c.x + e.x;
        out[k].y = (k & 1) ? c.y - e.y : c.y + e.y;
        out[k].z = (k & 2) ? c.z - e.z : c.z + e.z;
    }
}

// Tests the segment from middle - dir * halfLength to middle + dir * halfLength; dir must be a
// unit vector for halfLength to be a distance. The comparisons are strict, so touching counts as a
// hit: with half extents of 1 around the origin, middle (3, 0, 0), dir (1, 0, 0) and halfLength 2,
// the x test is 3 > 1 + 2 and finds no gap.
bool box3d<float>::intersectsWithLine(const vector3d<float>& middle, const vector3d<float>& dir, float halfLength) const
{
    // Separating axes: the box's three axes and the three cross products with the line.
    const vector3d<float> e = (maxEdge - minEdge) * 0.5f;
    const vector3d<float> t = getCenter() - middle;
    const float ax = absOf(dir.x), ay = absOf(dir.y), az = absOf(dir.z);
    if (absOf(t.x) > e.x + halfLength * ax || absOf(t.y) > e.y + halfLength * ay || absOf(t.z) > e.z + halfLength * az)
        return false;
    // halfLength drops out of the cross-product tests because the segment projects to a single
    // point on an axis perpendicular to it.
    if (absOf(t.y * dir.z - t.z * dir.y) > e.y * az + e.z * ay)
        return false;
    if (absOf(t.z * dir.x - t.x * dir.z) > e.x * az + e.z * ax)
        return false;
    if (absOf(t.x * dir.y - t.y * dir.x) > e.x * ay + e.y * ax)
        return false;
    return true;
}

// ---- matrices ----

CMatrix4<float>::CMatrix4(const CMatrix4& other, int kind)
{
    switch (kind) {
    case Copy:
        *this = other;
        break;
    case Identity:
        makeIdentity();
        break;
    case Transposed:
        other.getTransposed(*this);
        break;
    case Inverse:
        // A constructor cannot report failure, so a singular source yields the zero matrix here,
        // whereas makeInverse returns false and keeps the old contents.
        if (!other.computeInverse(*this))
            for (float& v : m)
                v = 0.0f;
        break;
    case InverseTransposed: {
        CMatrix4 inv;
        if (other.computeInverse(inv))
            inv.getTransposed(*this);
        else
            for (float& v : m)
                v = 0.0f;
        break;
    }
    default:
        // left uninitialised by contract; zero is the safe reading
        for (float& v : m)
            v = 0.0f;
        break;
    }
}

CMatrix4<float>& CMatrix4<float>::operator=(const CMatrix4& other)
{
    if (this != &other)
        for (int i = 0; i < 16; ++i)
            m[i] = other.m[i];
    return *this;
}

CMatrix4<float>& CMatrix4<float>::makeIdentity()
{
    for (float& v : m)
        v = 0.0f;
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return *this;
}

const CMatrix4<float>& identityMatrix()
{
    // One shared instance, built on the first call and returned by reference for the rest of the
    // program.
    static const CMatrix4<float> identity;
    return identity;
}

bool CMatrix4<float>::isNearIdentity() const
{
    for (int i = 0; i < 16; ++i) {
        // In a 16-element layout the diagonal sits at indices 0, 5, 10 and 15, the multiples of 5.
        const float expect = (i % 5 == 0) ? 1.0f : 0.0f;
        if (!nearlyEqual(m[i], expect, 1e-6f))
            return false;
    }
    return true;
}

bool CMatrix4<float>::operator==(const CMatrix4& o) const
{
    // Exact comparison: 0 and -0 are equal, and a matrix holding a NaN is not equal even to
    // itself. Use isNearIdentity where rounding must be tolerated.
    for (int i = 0; i < 16; ++i)
        if (m[i] != o.m[i])
            return false;
    return true;
}

// Writes into m while A and B are still being read, so neither may be this matrix.
CMatrix4<float>& CMatrix4<float>::setToProduct(const CMatrix4& A, const CMatrix4& B)
{
    const float* a = A.m;
    const float* b = B.m;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m[4 * c + r] = a[12 + r] * b[4 * c + 3] + a[8 + r] * b[4 * c + 2] + a[4 + r] * b[4 * c + 1] + a[r] * b[4 * c];
    return *this;
}

CMatrix4<float> CMatrix4<float>::operator*(const CMatrix4& B) const
{
    CMatrix4 r;
    r.setToProduct(*this, B);
    return r;
}

CMatrix4<float>& CMatrix4<float>::operator*=(const CMatrix4& B)
{
    // setToProduct overwrites this matrix as it goes, so the left operand has to be read from a
    // copy.
    const CMatrix4 copy(*this);
    return setToProduct(copy, B);
}

void CMatrix4<float>::getTransposed(CMatrix4& out) const
{
    const CMatrix4 src(*this); // the output may be this matrix
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[4 * c + r] = src.m[4 * r + c];
}

CMatrix4<float> CMatrix4<float>::getTransposedCopy() const
{
    CMatrix4 r;
    getTransposed(r);
    return r;
}

bool CMatrix4<float>::computeInverse(CMatrix4& out) const
{
    const float* a = m;
    // Expands the determinant by pairs: each 2x2 minor of columns 0 and 1 is multiplied by the
    // complementary minor of columns 2 and 3, six products in all.
    const float d = (a[10] * a[15] - a[14] * a[11]) * (a[5] * a[0] - a[1] * a[4])
        - (a[6] * a[0] - a[2] * a[4]) * (a[9] * a[15] - a[13] * a[11])
        + (a[7] * a[0] - a[3] * a[4]) * (a[9] * a[14] - a[13] * a[10])
        + (a[6] * a[1] - a[2] * a[5]) * (a[8] * a[15] - a[12] * a[11])
        - (a[8] * a[14] - a[12] * a[10]) * (a[7] * a[1] - a[3] * a[5])
        + (a[13] * a[8] - a[12] * a[9]) * (a[7] * a[2] - a[6] * a[3]);
    // The limit is absolute, not relative to the size of the elements: a uniform scale of 0.005
    // has determinant 1.25e-7 and is treated as singular.
    if (static_cast<float>(std::fabs(static_cast<double>(d))) <= 1e-6f)
        return false;
    const float inv = 1.0f / d;
    // Element (r, c) of the inverse is the cofactor of (c, r) over the determinant.
    auto M = [a](int r, int c) { return a[4 * c + r]; };
    // Collected apart from the source, so out may be this matrix.
    CMatrix4 result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The minor drops row c and column r, which builds in the transposition. For r = 0 and
            // c = 1 it uses rows 0, 2, 3 and columns 1, 2, 3.
            int rows[3], cols[3];
            for (int i = 0, k = 0; i < 4; ++i)
                if (i != c)
                    rows[k++] = i;
            for (int j = 0, k = 0; j < 4; ++j)
                if (j != r)
                    cols[k++] = j;
            const float minor = M(rows[0], cols[0]) * (M(rows[1], cols[1]) * M(rows[2], cols[2]) - M(rows[1], cols[2]) * M(rows[2], cols[1]))
                - M(rows[0], cols[1]) * (M(rows[1], cols[0]) * M(rows[2], cols[2]) - M(rows[1], cols[2]) * M(rows[2], cols[0]))
                + M(rows[0], cols[2]) * (M(rows[1], cols[0]) * M(rows[2], cols[1]) - M(rows[1], cols[1]) * M(rows[2], cols[0]));
            const float cofactor = ((r + c) & 1) ? -minor : minor;
            result.m[4 * c + r] = cofactor * inv;
        }
    out = result;
    return true;
}

bool CMatrix4<float>::makeInverse()
{
    CMatrix4 inv;
    if (!computeInverse(inv))
        return false;
    *this = inv;
    return true;
}

// Takes radians and turns about X, then Y, then Z. Only the nine rotation elements are written;
// the translation and bottom row keep their values, so start from the identity to get a pure
// rotation.
void CMatrix4<float>::setRotationFromEuler(const vector3d<float>& rad)
{
    const double cx = std::cos(double(rad.x)), sx = std::sin(double(rad.x));
    const double cy = std::cos(double(rad.y)), sy = std::sin(double(rad.y));
    const double cz = std::cos(double(rad.z)), sz = std::sin(double(rad.z));
    m[0] = static_cast<float>(cz * cy);
    m[1] = static_cast<float>(sz * cy);
    m[2] = static_cast<float>(-sy);
    const double sxsy = sy * sx;
    const double cxsy = sy * cx;
    m[4] = static_cast<float>(sxsy * cz - sz * cx);
    m[5] = static_cast<float>(sxsy * sz + cz * cx);
    m[6] = static_cast<float>(cy * sx);
    m[8] = static_cast<float>(cxsy * cz + sz * sx);
    m[9] = static_cast<float>(cxsy * sz - cz * sx);
    m[10] = static_cast<float>(cy * cx);
}

// Undoes setRotationFromEuler, reading the y angle from m[2] = -sin(y); the matrix must hold a
// rotation without scale. As asin covers only -90 to 90 degrees, the result can be a different
// triple for the same rotation: (0, 120, 0) comes back as about (180, 60, 180).
vector3d<float> CMatrix4<float>::rotationDegrees() const
{
    // Rounding can push the sine a hair past 1; asin would give no angle.
    const double s = std::max(-1.0, std::min(1.0, static_cast<double>(m[2])));
    const double y = -std::asin(s);
    const double c = std::cos(y);
    double x, z;
    // With y at 90 degrees either way, x and z turn about the same line and cannot be told apart.
    // The other branch fixes x at 0 and puts the whole turn into z.
    if (std::fabs(c) > 1e-8) {
        x = std::atan2(m[6] / c, m[10] / c);
        z = std::atan2(m[1] / c, m[0] / c);
    } else {
        x = 0.0;
        z = std::atan2(-static_cast<double>(m[4]), static_cast<double>(m[5]));
    }
    vector3d<float> r(static_cast<float>(x * kRadToDeg), static_cast<float>(y * kRadToDeg), static_cast<float>(z * kRadToDeg));
    for (float* a : {&r.x, &r.y, &r.z})
        if (*a < 0.0f)
            *a += 360.0f;
    return r;
}

void CMatrix4<float>::transformPoint(vector3d<float>& p) const
{
    // The old coordinates are saved because p is overwritten one component at a time. The bottom
    // row is ignored, so projection matrices need multiplyWith1x4 instead.
    const float x = p.x, y = p.y, z = p.z;
    p.x = x * m[0] + y * m[4] + z * m[8] + m[12];
    p.y = x * m[1] + y * m[5] + z * m[9] + m[13];
    p.z = x * m[2] + y * m[6] + z * m[10] + m[14];
}

void CMatrix4<float>::transformPoint(vector3d<float>& out, const vector3d<float>& in) const
{
    // The copy lets out and in be the same vector. The terms are added in the opposite order to
    // the in-place overload, so the last bits of the two results can differ.
    const vector3d<float> p = in;
    out.x = p.z * m[8] + p.y * m[4] + p.x * m[0] + m[12];
    out.y = p.z * m[9] + p.y * m[5] + p.x * m[1] + m[13];
    out.z = p.z * m[10] + p.y * m[6] + p.x * m[2] + m[14];
}

void CMatrix4<float>::rotateVector(vector3d<float>& v) const
{
    const vector3d<float> p = v;
    v.x = m[0] * p.x + m[4] * p.y + m[8] * p.z;
    v.y = m[1] * p.x + m[5] * p.y + m[9] * p.z;
    v.z = m[2] * p.x + m[6] * p.y + m[10] * p.z;
}

// Multiplies by the transposed 3x3 part, which is the inverse only for a pure rotation. With a
// uniform scale of 2, rotateVector followed by this returns the vector four times as long.
void CMatrix4<float>::inverseRotateVector(vector3d<float>& v) const
{
    const vector3d<float> p = v;
    v.x = m[0] * p.x + m[1] * p.y + m[2] * p.z;
    v.y = m[4] * p.x + m[5] * p.y + m[6] * p.z;
    v.z = m[8] * p.x + m[9] * p.y + m[10] * p.z;
}

void CMatrix4<float>::multiplyWith1x4(const float in[4], float out[4]) const
{
    // All four inputs are read before the first write, so in and out may be the same array.
    const float x = in[0], y = in[1], z = in[2], w = in[3];
    for (int i = 0; i < 4; ++i)
        out[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i] * w;
}

// Finds the bounds of the transformed box without visiting its eight corners. Each output axis
// starts at the translation and adds, for every input axis, the smaller product to the minimum and
// the larger to the maximum. The bottom row is not used, so the matrix must be affine.
void CMatrix4<float>::transformBox(box3d<float>& box) const
{
    const float oldMin[3] = {box.minEdge.x, box.minEdge.y, box.minEdge.z};
    const float oldMax[3] = {box.maxEdge.x, box.maxEdge.y, box.maxEdge.z};
    float newMin[3] = {m[12], m[13], m[14]};
    float newMax[3] = {m[12], m[13], m[14]};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const float a = oldMin[j] * m[4 * j + i];
            const float b = oldMax[j] * m[4 * j + i];
            // A negative element swaps the ends: x from 1 to 2 with m[0] = -3 and m[12] = 10 gives
            // products -3 and -6, so the new x range is 4 to 7 when the other terms are 0.
            if (a < b) {
                newMin[i] += a;
                newMax[i] += b;
            } else {
                newMin[i] += b;
                newMax[i] += a;
            }
        }
    box.minEdge = {newMin[0], newMin[1], newMin[2]};
    box.maxEdge = {newMax[0], newMax[1], newMax[2]};
}

// fov is the full vertical angle in radians and aspect is width over height. Depth after the
// division by w = -z is 0 at the near plane and 1 at the far plane.
void CMatrix4<float>::setPerspectiveRightHanded(float fov, float aspect, float nearZ, float farZ)
{
    const float h = 1.0f / static_cast<float>(std::tan(static_cast<double>(fov * 0.5f)));
    for (float& v : m)
        v = 0.0f;
    m[0] = h / aspect;
    // The minus sign turns the y axis over, unlike the fixed-point projection, whose (1, 1)
    // element keeps the sign of tanHalfY.
    m[5] = -h;
    m[10] = farZ / (nearZ - farZ);
    m[11] = -1.0f;
    m[14] = nearZ * farZ / (nearZ - farZ);
}

void CMatrix4<float>::setLookAtRightHanded(const vector3d<float>& eye, const vector3d<float>& target, const vector3d<float>& up)
{
    vector3d<float> zAxis = eye - target;
    zAxis.normalize();
    // If up is parallel to the view direction this product is about zero and normalize leaves it
    // so; the x and y rows then collapse.
    vector3d<float> xAxis = up.cross(zAxis);
    xAxis.normalize();
    const vector3d<float> yAxis = zAxis.cross(xAxis);
    m[0] = xAxis.x; m[4] = xAxis.y; m[8] = xAxis.z;
    m[1] = yAxis.x; m[5] = yAxis.y; m[9] = yAxis.z;
    m[2] = zAxis.x; m[6] = zAxis.y; m[10] = zAxis.z;
    m[3] = m[7] = m[11] = 0.0f;
    // Subtracting the eye's coordinate along each axis moves the eye to the origin of view space.
    m[12] = -xAxis.dot(eye);
    m[13] = -yAxis.dot(eye);
    m[14] = -zAxis.dot(eye);
    m[15] = 1.0f;
}

// ---- planes ----

void plane3d<float>::setFromPoints(const vector3d<float>& p1, const vector3d<float>& p2, const vector3d<float>& p3)
{
    normal = (p2 - p1).cross(p3 - p1);
    normal.normalize();
    // D has to follow the normalisation because it depends on the final normal. Points (0, 0, 5),
    // (1, 0, 5), (0, 1, 5) give normal (0, 0, 1) and D = -5; swapping the last two flips both
    // signs.
    D = -p1.dot(normal);
}

void plane3d<float>::setFromPointNormal(const vector3d<float>& point, const vector3d<float>& n)
{
    // The normal is stored at the length given, and D scales with it.
    normal = n;
    D = -point.dot(normal);
}

plane3d<float>::Relation plane3d<float>::classifyPoint(const vector3d<float>& p) const
{
    const float d = distanceTo(p);
    // The band from -1e-6 to 1e-6, ends included, is Planar.
    if (d > 1e-6f)
        return Front;
    if (d < -1e-6f)
        return Back;
    return Planar;
}

bool plane3d<float>::intersectWithLine(const vector3d<float>& linePoint, const vector3d<float>& lineVect, vector3d<float>& out) const
{
    const float t2 = normal.dot(lineVect);
    // Only an exactly zero dot product counts as parallel, even when the line lies in the plane.
    // The line is unbounded, so t may be negative, and the normal's length cancels in the
    // quotient.
    if (t2 == 0.0f)
        return false;
    const float t = -(normal.dot(linePoint) + D) / t2;
    out = linePoint + lineVect * t;
    return true;
}

bool plane3d<float>::intersectWithPlane(const plane3d& o, vector3d<float>& linePoint, vector3d<float>& lineVect) const
{
    const float fn00 = normal.lengthSquared();
    const float fn01 = normal.dot(o.normal);
    const float fn11 = o.normal.lengthSquared();
    // The squared lengths are kept in the system, so the normals need not be unit vectors. For
    // unit normals det is the squared sine of the angle between the planes, and 1e-8 corresponds
    // to about 0.0001 radians.
    const double det = static_cast<double>(fn00) * fn11 - static_cast<double>(fn01) * fn01;
    if (std::fabs(det) < 1e-8)
        return false;
    const double invdet = 1.0 / det;
    // The point is sought as a mix of the two normals. For the planes x = 2 and y = 3, det = 1 and
    // the weights are 2 and 3, giving the point (2, 3, 0).
    const double fc0 = (static_cast<double>(fn11) * -D + static_cast<double>(fn01) * o.D) * invdet;
    const double fc1 = (static_cast<double>(fn00) * -o.D + static_cast<double>(fn01) * D) * invdet;
    lineVect = normal.cross(o.normal);
    linePoint = normal * static_cast<float>(fc0) + o.normal * static_cast<float>(fc1);
    return true;
}

bool plane3d<float>::intersectWithPlanes(const plane3d& o1, const plane3d& o2, vector3d<float>& out) const
{
    vector3d<float> linePoint, lineVect;
    // The first two planes give a line, which the third then cuts; failure at either step leaves
    // out untouched.
    if (!intersectWithPlane(o1, linePoint, lineVect))
        return false;
    return o2.intersectWithLine(linePoint, lineVect, out);
}

// ---- triangles ----

bool triangle3d<float>::isFrontFacing(const vector3d<float>& lookDirection) const
{
    vector3d<float> n = getNormal();
    n.normalize();
    // An edge-on triangle, with a dot product of 0, counts as front facing.
    return n.dot(lookDirection) <= 0.0f;
}

bool triangle3d<float>::isPointInside(const vector3d<float>& p) const
{
    auto sameSide = [](const vector3d<float>& p1, const vector3d<float>& p2, const vector3d<float>& a, const vector3d<float>& b) {
        const vector3d<float> ba = b - a;
        const vector3d<float> cp1 = ba.cross(p1 - a);
        const vector3d<float> cp2 = ba.cross(p2 - a);
        // The strict comparison puts points on an edge or corner outside. Height above the
        // triangle's plane does not affect the sign, so the caller has to make sure p lies in that
        // plane.
        return cp1.dot(cp2) > 0.0f;
    };
    return sameSide(p, pointA, pointB, pointC) && sameSide(p, pointB, pointA, pointC) && sameSide(p, pointC, pointA, pointB);
}

bool triangle3d<float>::getIntersectionOfPlaneWithLine(const vector3d<float>& linePoint, const vector3d<float>& lineVect, vector3d<float>& out) const
{
    vector3d<float> n = getNormal();
    n.normalize();
    const float t2 = n.dot(lineVect);
    // The normal is normalised first so that this tolerance does not depend on the triangle's
    // size; it still scales with the length of lineVect.
    if (absOf(t2) < 1e-6f)
        return false;
    const float d = pointA.dot(n);
    const float t = -(n.dot(linePoint) - d) / t2;
    // This is a point on the triangle's infinite plane; isPointInside decides whether it falls
    // within the edges.
    out = linePoint + lineVect * t;
    return true;
}

// ---- quaternions ----

quaternion& quaternion::operator*=(float s)
{
    x *= s;
    y *= s;
    z *= s;
    w *= s;
    return *this;
}

// Needs a non-zero quaternion, since the factor is 1 / sqrt(n). (0, 0, 0, 2) has n = 4 and is
// scaled by 0.5.
quaternion& quaternion::normalize()
{
    const float n = x * x + y * y + z * z + w * w;
    if (n == 1.0f)
        return *this;
    return *this *= 1.0f / fsqrt(n);
}

// Assumes a unit quaternion. The result is the transpose of what setRotationFromEuler builds for
// the same angles: for a quarter turn about Z, m[1] is -1 here and 1 there. Under this layout
// inverseRotateVector, not rotateVector, applies the quaternion's own turn.
void quaternion::getMatrix(CMatrix4<float>& out) const
{
    float* m = out.m;
    m[0] = (1.0f - (y * y) * 2.0f) - (z * z) * 2.0f;
    m[1] = (y * x) * 2.0f - (w * z) * 2.0f;
    m[2] = (w * y + z * x) * 2.0f;
    m[3] = 0.0f;
    m[4] = (w * z + y * x) * 2.0f;
    m[5] = (1.0f - (x * x) * 2.0f) - (z * z) * 2.0f;
    m[6] = (z * y) * 2.0f - (w * x) * 2.0f;
    m[7] = 0.0f;
    m[8] = (z * x) * 2.0f - (w * y) * 2.0f;
    m[9] = (z * y + w * x) * 2.0f;
    m[10] = (1.0f - (x * x) * 2.0f) - (y * y) * 2.0f;
    m[11] = 0.0f;
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

void quaternion::toMatrix(CMatrix4<float>& out) const
{
    CMatrix4<float> local;
    getMatrix(local);
    out = local;
}

// Combines half-angle turns in the same order as setRotationFromEuler: X, then Y, then Z. The
// product is already of unit length up to rounding, which normalize removes.
quaternion quaternion::fromEulerRadians(float ax, float ay, float az)
{
    const float sx = fsin(ax * 0.5f), cx = fcos(ax * 0.5f);
    const float sy = fsin(ay * 0.5f), cy = fcos(ay * 0.5f);
    const float sz = fsin(az * 0.5f), cz = fcos(az * 0.5f);
    quaternion q(sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz, cx * cy * cz + sx * sy * sz);
    return q.normalize();
}

vector3d<float> quaternion::eulerRadians() const
{
    const float sqx = x * x, sqy = y * y, sqz = z * z, sqw = w * w;
    const float rz = static_cast<float>(std::atan2(static_cast<double>(2.0f * (x * y + z * w)), static_cast<double>(sqx - sqy - sqz + sqw)));
    const float rx = static_cast<float>(std::atan2(static_cast<double>(2.0f * (y * z + x * w)), static_cast<double>(-sqx - sqy + sqz + sqw)));
    // The clamp keeps rounding from pushing the sine out of asin's domain. This angle needs a unit
    // quaternion, while in the two atan2 calls a common scale cancels.
    const float ry = static_cast<float>(std::asin(static_cast<double>(clampBetween(-2.0f * (x * z - y * w), -1.0f, 1.0f))));
    return {rx, ry, rz};
}

// Both vectors must be of unit length, so that their dot product is the cosine of the angle
// between them.
quaternion quaternion::rotationFromTo(const vector3d<float>& a, const vector3d<float>& b)
{
    const float d = a.dot(b);
    if (d >= 1.0f)
        return {0.0f, 0.0f, 0.0f, 1.0f};
    const float s = fsqrt((1.0f + d) * 2.0f);
    if (s < 1e-6f) {
        // Opposite vectors: half a turn about any axis perpendicular to a.
        vector3d<float> axis = vector3d<float>(1.0f, 0.0f, 0.0f).cross(a);
        // When a lies along X the first cross product vanishes, so Y serves as the helper axis.
        if (axis.lengthSquared() < 1e-12f)
            axis = vector3d<float>(0.0f, 1.0f, 0.0f).cross(a);
        axis.normalize();
        return {axis.x, axis.y, axis.z, 0.0f};
    }
    // s is twice the cosine of the half angle, so dividing the cross product by it leaves the axis
    // times the sine of the half angle. From (1, 0, 0) to (0, 1, 0), d = 0 and s is about 1.414,
    // giving (0, 0, 0.707, 0.707).
    const vector3d<float> c = a.cross(b) / s;
    return {c.x, c.y, c.z, s * 0.5f};
}

quaternion quaternion::sphericalBlend(quaternion q1, quaternion q2, float t)
{
    float d = q1.dot(q2);
    // q and -q are the same rotation; flipping one end makes the blend take the shorter arc. At t
    // = 0 the result may therefore be -q1.
    if (d < 0.0f) {
        q1 = q1 * -1.0f;
        d = -d;
    }
    float w1, w2;
    if (d + 1.0f > 0.05f) {
        // Below about 18 degrees of arc the sine in the divisor gets small, so plain linear
        // weights are used. Those are not renormalised: at d = 0.95 and t = 0.5 the length is
        // about 0.987.
        if (1.0f - d >= 0.05f) {
            const float theta = static_cast<float>(std::acos(static_cast<double>(d)));
            const float invSin = 1.0f / fsin(theta);
            w1 = fsin((1.0f - t) * theta) * invSin;
            w2 = fsin(t * theta) * invSin;
        } else {
            w1 = 1.0f - t;
            w2 = t;
        }
    } else {
        q2 = quaternion(-q1.y, q1.x, -q1.w, q1.z);
        const float pi = vxmath::constants<float>::pi;
        w1 = fsin(pi * (0.5f - t));
        w2 = fsin(pi * t);
    }
    return q1 * w1 + q2 * w2;
}

// ---- colours ----

SColorFloat::SColorFloat(SColor32 c)
{
    const float k = __builtin_bit_cast(float, 0x3B808081u);
    r = static_cast<float>(c.getRed()) * k;
    g = static_cast<float>(c.getGreen()) * k;
    b = static_cast<float>(c.getBlue()) * k;
    a = static_cast<float>(c.getAlpha()) * k;
}

SColor32 SColorFloat::toColor32() const
{
    auto channel = [](float v) -> uint32_t {
        // The fraction is dropped, not rounded: 0.5 gives 127.5 and then 127. Only the low eight
        // bits are kept, so 2.0 gives 510 and then 254.
        const float s = v * 255.0f;
        // truncation to an unsigned value; out-of-range inputs give 0 or 255 bits
        if (!(s > 0.0f))
            return 0;
        // Converting a float of 2^32 or more to uint32_t is undefined, so it is caught before the
        // cast.
        if (s >= 4294967296.0f)
            return 0xFFu;
        return static_cast<uint32_t>(s) & 0xFFu;
    };
    return SColor32(channel(a), channel(r), channel(g), channel(b));
}

// d is the weight of this colour, not of other: 1 returns this colour and 0 returns other. With r
// = 1 here and 0 there, d = 0.25 gives 0.25.
SColorFloat SColorFloat::interpolated(const SColorFloat& other, float d) const
{
    d = clampBetween(d, 0.0f, 1.0f);
    const float inv = 1.0f - d;
    return {other.r * inv + r * d, other.g * inv + g * d, other.b * inv + b * d, other.a * inv + a * d};
}

} // namespace vxe
