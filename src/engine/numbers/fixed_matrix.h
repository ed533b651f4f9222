// Matrices, rays and planes over the software number. The order of every
// sum is part of the result: products are formed, then added left to right
// as the brackets show.
#pragma once

#include "engine/numbers/fixed_geometry.h"

namespace vxe {
template <class T> class CMatrix4;

// Column-major 4x4 matrix: element (row i, column j) is m[4*j + i]; the
// translation is in elements 12..14, the bottom row (3, 7, 11, 15) yields w.
template <>
class CMatrix4<fixed> {
public:
    fixed m[16];

    constexpr CMatrix4() = default;
    fixed& operator[](int i) { return m[i]; }
    const fixed& operator[](int i) const { return m[i]; }
    fixed& at(int row, int col) { return m[4 * col + row]; }
    const fixed& at(int row, int col) const { return m[4 * col + row]; }

    static CMatrix4 identity();

    // R = this * B; the result is always a separate matrix.
    CMatrix4 operator*(const CMatrix4& B) const
    {
        const CMatrix4& A = *this;
        CMatrix4 R;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                R.m[4 * j + i] = A.m[i] * B.m[4 * j] + A.m[4 + i] * B.m[4 * j + 1] + A.m[8 + i] * B.m[4 * j + 2] + A.m[12 + i] * B.m[4 * j + 3];
        return R;
    }

    // Transforms (p, 1) and divides by w (reciprocal formed once; w = 0 gives
    // (0, 0, 0)). `out` may be `p`.
    vector3d<fixed>& transformProject(const vector3d<fixed>& p, vector3d<fixed>& out) const
    {
        const fixed x = p.x, y = p.y, z = p.z;
        const fixed r = (m[3] * x + m[7] * y + m[11] * z + m[15]).reciprocal();
        const fixed ox = (m[0] * x + m[4] * y + m[8] * z + m[12]) * r;
        const fixed oy = (m[1] * x + m[5] * y + m[9] * z + m[13]) * r;
        const fixed oz = (m[2] * x + m[6] * y + m[10] * z + m[14]) * r;
        out = {ox, oy, oz};
        return out;
    }

    // Rows 0..2 applied to (p, 1); no division. `out` may be `p`.
    vector3d<fixed>& transformAffine(const vector3d<fixed>& p, vector3d<fixed>& out) const
    {
        const fixed x = p.x, y = p.y, z = p.z;
        const fixed ox = m[0] * x + m[4] * y + m[8] * z + m[12];
        const fixed oy = m[1] * x + m[5] * y + m[9] * z + m[13];
        const fixed oz = m[2] * x + m[6] * y + m[10] * z + m[14];
        out = {ox, oy, oz};
        return out;
    }

    static void copy(CMatrix4& dst, const CMatrix4& src) { dst = src; }

    // Projection of the camera view: (0,0) = 1/tanHalfX, (1,1) = 1/tanHalfY,
    // (2,2) = far/(near-far), (2,3) = near*far/(near-far), (3,2) = -1.
    static void setPerspectiveProjection(CMatrix4& out, fixed tanHalfY, fixed tanHalfX, fixed nearZ, fixed farZ);
    // Flat projection at height h: no division by depth.
    static void setFlatProjection(CMatrix4& out, fixed tanHalfY, fixed tanHalfX, fixed nearZ, fixed farZ, fixed h);
    // Look-at with zAxis = normalize(eye - target), xAxis = normalize(up x zAxis), yAxis = zAxis x xAxis.
    static void setLookAt(CMatrix4& out, const vector3d<fixed>& eye, const vector3d<fixed>& target, const vector3d<fixed>& up);

    bool operator==(const CMatrix4& o) const
    {
        for (int i = 0; i < 16; ++i)
            if (m[i] != o.m[i])
                return false;
        return true;
    }
};

} // namespace vxe

namespace vxmath {

using matrix4r = vxe::CMatrix4<real32_t>;

struct ray3r {
    vector3r<real32_t> origin;
    vector3r<real32_t> direction;
};

// normal . p + d = 0
struct plane3r {
    vector3r<real32_t> normal;
    real32_t d;

    constexpr plane3r() = default;
    constexpr plane3r(const vector3r<real32_t>& n, real32_t d_) : normal(n), d(d_) {}

    // Normalises (a, b, c, d) and turns the normal outward:
    // k = -(1 / sqrt(a*a + b*b + c*c)), the plane (a*k, b*k, c*k, d*k).
    void setFromCoefficients(real32_t a, real32_t b, real32_t c, real32_t dd);
    // (n . p) + d < 0, strictly.
    bool isBehind(const vector3r<real32_t>& p) const { return (normal.dotProduct(p) + d).isNegative(); }
    bool isInnerSide(const vector3r<real32_t>& p) const { return isBehind(p); }
    // The line where two planes with unit (or zero) normals meet; false when
    // either normal is 0 or the planes are parallel (out untouched).
    bool intersectWithPlane(const plane3r& other, ray3r& out) const;
};

// The map plane z = 0.
extern const plane3r groundPlane;

struct ViewportMapping {
    real32_t xScale, xOffset, yScale, yOffset;
    // sx = (x1 - x0)/2, cx = x0 + sx; sy = (y1 - y0)/2, cy = y0 + sy.
    void fromViewport(const vxe::rect<real32_t>& viewport)
    {
        xScale = (viewport.maxX - viewport.minX).halve();
        xOffset = viewport.minX + xScale;
        yScale = (viewport.maxY - viewport.minY).halve();
        yOffset = viewport.minY + yScale;
    }
};

// x = x*sx + cx; y = y*sy + cy; z = (z + 1)/2 (exact halving), in place.
inline vector3r<real32_t>& viewportMap(const ViewportMapping& vm, vector3r<real32_t>& p)
{
    p.x = p.x * vm.xScale + vm.xOffset;
    p.y = p.y * vm.yScale + vm.yOffset;
    p.z = (p.z + constants<real32_t>::one).halve();
    return p;
}

// o + v*t where t = -(d + n.o) / (n.v); false (out untouched) when n.v is 0.
bool intersectRayPlane(const plane3r& plane, const ray3r& ray, vector3r<real32_t>& out);

} // namespace vxmath
