// Float vectors, matrices, boxes, planes, triangles, quaternions and colours
// of the scene code. Arithmetic is IEEE single precision; square roots,
// sines, cosines and arc functions are taken in double precision and the
// results rounded back to float, as stated per routine.
#pragma once

#include "engine/numbers/fixed_geometry.h"

#include <cstdint>

namespace vxe {

// (a + t >= b) and (a - t <= b)
inline bool nearlyEqual(float a, float b, float t) { return a + t >= b && a - t <= b; }
inline bool nearlyEqual(double a, double b, double t) { return a + t >= b && a - t <= b; }
// |a| <= t, the absolute value taken in double and rounded back to float.
bool nearlyZero(float a, float t);
// min(max(v, lo), hi): the upper bound wins when lo > hi.
inline float clampBetween(float v, float lo, float hi)
{
    const float m = v < lo ? lo : v;
    return m > hi ? hi : m;
}
float absOf(float v);
inline float maxOf3(float a, float b, float c)
{
    const float m = a > b ? a : b;
    return m > c ? m : c;
}

template <>
struct vector3d<float> {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    constexpr vector3d() = default;
    constexpr vector3d(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    vector3d operator+(const vector3d& b) const { return {x + b.x, y + b.y, z + b.z}; }
    vector3d operator-(const vector3d& b) const { return {x - b.x, y - b.y, z - b.z}; }
    vector3d operator-() const { return {-x, -y, -z}; }
    vector3d operator*(float s) const { return {x * s, y * s, z * s}; }
    // Multiplication by the reciprocal.
    vector3d operator/(float s) const
    {
        const float r = 1.0f / s;
        return {x * r, y * r, z * r};
    }
    vector3d operator*(const vector3d& b) const { return {x * b.x, y * b.y, z * b.z}; }
    vector3d operator/(const vector3d& b) const { return {x / b.x, y / b.y, z / b.z}; }
    vector3d& operator+=(const vector3d& b) { return *this = *this + b; }
    vector3d& operator-=(const vector3d& b) { return *this = *this - b; }
    vector3d& operator*=(float s) { return *this = *this * s; }
    bool operator==(const vector3d& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const vector3d& b) const { return !(*this == b); }
    // Every component <= (>=) the other's.
    bool operator<=(const vector3d& b) const { return x <= b.x && y <= b.y && z <= b.z; }
    bool operator>=(const vector3d& b) const { return x >= b.x && y >= b.y && z >= b.z; }

    // (b.z*z + b.y*y) + b.x*x
    float dot(const vector3d& b) const { return b.z * z + b.y * y + b.x * x; }
    vector3d cross(const vector3d& b) const { return {y * b.z - z * b.y, b.x * z - x * b.z, x * b.y - b.x * y}; }
    float lengthSquared() const { return x * x + y * y + z * z; }
    float getLength() const;
    float DistanceTo(const vector3d& o) const { return (*this - o).getLength(); }
    float distanceSquaredTo(const vector3d& o) const { return (*this - o).lengthSquared(); }
    // Unchanged when the squared length is within 1e-8 of 0.
    vector3d& normalize();
    vector3d& setLength(float len) { normalize(); return *this *= len; }
    bool equals(const vector3d& o, float tolerance) const
    {
        return nearlyEqual(x, o.x, tolerance) && nearlyEqual(y, o.y, tolerance) && nearlyEqual(z, o.z, tolerance);
    }
    // a * (1 - t) + b * t
    static vector3d blendTowards(const vector3d& a, const vector3d& b, float t) { return a * (1.0f - t) + b * t; }
    // (pitch, heading, 0) in degrees of a direction, each in [0, 360).
    vector3d headingPitchDegrees() const;
    // This vector turned by Euler angles given in degrees.
    vector3d rotatedByEulerDegrees(const vector3d& degrees) const;
};

template <>
struct box3d<float> {
    vector3d<float> minEdge, maxEdge;
    constexpr box3d() = default;
    constexpr box3d(const vector3d<float>& lo, const vector3d<float>& hi) : minEdge(lo), maxEdge(hi) {}
    void reset(const vector3d<float>& p) { minEdge = maxEdge = p; }
    void ExtendToPoint(float x, float y, float z);
    void ExtendToPoint(const vector3d<float>& p) { ExtendToPoint(p.x, p.y, p.z); }
    vector3d<float> getCenter() const { return (minEdge + maxEdge) * 0.5f; }
    // Corner k is high in x when k & 4, in z when k & 2, in y when k & 1.
    void getCorners(vector3d<float> out[8]) const;
    bool isPointInside(const vector3d<float>& p) const { return p >= minEdge && p <= maxEdge; }
    bool liesWithin(const box3d& other) const { return minEdge >= other.minEdge && maxEdge <= other.maxEdge; }
    // Touching counts as overlapping.
    bool overlaps(const box3d& other) const { return minEdge <= other.maxEdge && maxEdge >= other.minEdge; }
    // The line through `middle` with unit direction `dir`, `halfLength` each way.
    bool intersectsWithLine(const vector3d<float>& middle, const vector3d<float>& dir, float halfLength) const;
};

template <class T> class CMatrix4;

template <>
class CMatrix4<float> {
public:
    enum Kind { Copy = 1, Identity = 2, Transposed = 3, Inverse = 4, InverseTransposed = 5 };

    float m[16];

    // A new matrix is the identity.
    CMatrix4() { makeIdentity(); }
    CMatrix4(const CMatrix4& other) = default;
    CMatrix4(const CMatrix4& other, int kind);
    CMatrix4& operator=(const CMatrix4& other);

    float& operator[](int i) { return m[i]; }
    const float& operator[](int i) const { return m[i]; }
    float& at(int row, int col) { return m[4 * col + row]; }
    const float& at(int row, int col) const { return m[4 * col + row]; }

    CMatrix4& makeIdentity();
    bool isNearIdentity() const;
    bool operator==(const CMatrix4& o) const;
    bool operator!=(const CMatrix4& o) const { return !(*this == o); }

    // this = A x B, the four products of each element summed from k = 3 down to 0.
    CMatrix4& setToProduct(const CMatrix4& A, const CMatrix4& B);
    CMatrix4 operator*(const CMatrix4& B) const;
    CMatrix4& operator*=(const CMatrix4& B);

    void getTransposed(CMatrix4& out) const;
    CMatrix4 getTransposedCopy() const;
    // False (out untouched) when |determinant| <= 1e-6.
    bool computeInverse(CMatrix4& out) const;
    // In place; false and unchanged on failure.
    bool makeInverse();

    // Rotation part from Euler angles in radians; other elements untouched.
    void setRotationFromEuler(const vector3d<float>& radians);
    // The Euler angles of the rotation part, in degrees, each in [0, 360).
    vector3d<float> rotationDegrees() const;

    void transformPoint(vector3d<float>& p) const;
    void transformPoint(vector3d<float>& out, const vector3d<float>& in) const;
    void rotateVector(vector3d<float>& v) const;
    void inverseRotateVector(vector3d<float>& v) const;
    // out = M * (x, y, z, w); `in` and `out` may be the same array.
    void multiplyWith1x4(const float in[4], float out[4]) const;
    void transformBox(box3d<float>& box) const;
    void MapBox(box3d<float>& box) const { transformBox(box); }

    // Right-handed perspective from a vertical field of view in radians.
    void setPerspectiveRightHanded(float fovRadians, float aspect, float nearZ, float farZ);
    void setLookAtRightHanded(const vector3d<float>& eye, const vector3d<float>& target, const vector3d<float>& up);
};

// The process-wide identity matrix, for the video driver, the software
// renderer and scene code that need an identity transform. Built on first
// use, never changed.
const CMatrix4<float>& identityMatrix();

template <class T> struct plane3d;

template <>
struct plane3d<float> {
    enum Relation { Front, Back, Planar };
    vector3d<float> normal;
    float D = 0.0f;

    plane3d() = default;
    plane3d(const vector3d<float>& n, float d) : normal(n), D(d) {}

    void setFromPoints(const vector3d<float>& p1, const vector3d<float>& p2, const vector3d<float>& p3);
    void setFromPointNormal(const vector3d<float>& point, const vector3d<float>& n);
    float distanceTo(const vector3d<float>& p) const { return normal.dot(p) + D; }
    // In front above 1e-6, behind below -1e-6, else on the plane.
    Relation classifyPoint(const vector3d<float>& p) const;
    bool intersectWithLine(const vector3d<float>& linePoint, const vector3d<float>& lineVect, vector3d<float>& out) const;
    bool intersectWithPlane(const plane3d& other, vector3d<float>& linePoint, vector3d<float>& lineVect) const;
    bool intersectWithPlanes(const plane3d& o1, const plane3d& o2, vector3d<float>& out) const;
};

template <class T> struct triangle3d;

template <>
struct triangle3d<float> {
    vector3d<float> pointA, pointB, pointC;

    vector3d<float> getNormal() const { return (pointB - pointA).cross(pointC - pointA); }
    bool isFrontFacing(const vector3d<float>& lookDirection) const;
    // Strict same-side test on all three edges.
    bool isPointInside(const vector3d<float>& p) const;
    bool getIntersectionOfPlaneWithLine(const vector3d<float>& linePoint, const vector3d<float>& lineVect, vector3d<float>& out) const;
    bool isTotalInsideBox(const box3d<float>& box) const
    {
        return box.isPointInside(pointA) && box.isPointInside(pointB) && box.isPointInside(pointC);
    }
};

template <class T> struct segment3d;

template <>
struct segment3d<float> {
    vector3d<float> start, end;
    vector3d<float> getVector() const { return end - start; }
    vector3d<float> getMiddle() const { return (start + end) * 0.5f; }
    float getLength() const { return start.DistanceTo(end); }
};

struct quaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    quaternion() = default;
    quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    float dot(const quaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
    quaternion operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    quaternion operator+(const quaternion& q) const { return {x + q.x, y + q.y, z + q.z, w + q.w}; }
    quaternion& operator*=(float s);
    bool operator==(const quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }

    // Unchanged when the squared length is exactly 1.
    quaternion& normalize();
    void getMatrix(CMatrix4<float>& out) const;
    void toMatrix(CMatrix4<float>& out) const;
    static quaternion fromEulerRadians(float x, float y, float z);
    vector3d<float> eulerRadians() const;
    // The rotation that turns unit vector a onto unit vector b.
    static quaternion rotationFromTo(const vector3d<float>& a, const vector3d<float>& b);
    static quaternion sphericalBlend(quaternion q1, quaternion q2, float t);
};

struct SColor32 {
    uint32_t color = 0;
    SColor32() = default;
    explicit SColor32(uint32_t c) : color(c) {}
    SColor32(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
        : color(((a & 0xFFu) << 24) | ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu)) {}
    uint32_t getAlpha() const { return color >> 24; }
    uint32_t getRed() const { return (color >> 16) & 0xFFu; }
    uint32_t getGreen() const { return (color >> 8) & 0xFFu; }
    uint32_t getBlue() const { return color & 0xFFu; }
    bool operator==(const SColor32& o) const { return color == o.color; }
};

struct SColorFloat {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
    SColorFloat() = default;
    SColorFloat(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
    explicit SColorFloat(SColor32 c);
    SColor32 toColor32() const;
    // other * (1 - d) + this * d, d clamped to [0, 1].
    SColorFloat interpolated(const SColorFloat& other, float d) const;
};

} // namespace vxe
