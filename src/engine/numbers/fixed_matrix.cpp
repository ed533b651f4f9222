/*
 * Builds camera matrices and solves plane intersections entirely in the software number. The
 * projection and look-at builders clear the output, then fill in the elements they need. The plane
 * intersection relies on unit normals, which setFromCoefficients produces, and both intersection
 * routines return false before writing their output.
 */
#include "engine/numbers/fixed_matrix.h"

namespace vxe {

CMatrix4<fixed> CMatrix4<fixed>::identity()
{
    CMatrix4 r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = vxmath::constants<fixed>::one;
    return r;
}

void CMatrix4<fixed>::setPerspectiveProjection(CMatrix4& out, fixed tanHalfY, fixed tanHalfX, fixed nearZ, fixed farZ)
{
    // Row 3 will give w = -z, so after transformProject depth runs from 0 at z = -nearZ to 1 at z
    // = -farZ.
    out = CMatrix4();
    const fixed nf = nearZ - farZ;
    out.at(0, 0) = tanHalfX.reciprocal();
    out.at(1, 1) = tanHalfY.reciprocal();
    out.at(2, 2) = farZ / nf;
    out.at(2, 3) = (nearZ * farZ) / nf;
    out.at(3, 2) = vxmath::constants<fixed>::minusOne;
}

void CMatrix4<fixed>::setFlatProjection(CMatrix4& out, fixed tanHalfY, fixed tanHalfX, fixed nearZ, fixed farZ, fixed h)
{
    out = CMatrix4();
    const fixed r = h.reciprocal();
    const fixed nf = nearZ - farZ;
    out.at(0, 0) = tanHalfX.reciprocal() * r;
    out.at(1, 1) = tanHalfY.reciprocal() * r;
    // At z = -h this term adds 1, which the -1 in (1, 3) cancels, so points at that depth get the
    // same x and y as under the perspective matrix.
    out.at(1, 2) = -r;
    out.at(1, 3) = vxmath::constants<fixed>::minusOne;
    out.at(2, 2) = (farZ / nf) * r;
    out.at(2, 3) = (nearZ * farZ) / nf;
    out.at(3, 3) = vxmath::constants<fixed>::one;
}

void CMatrix4<fixed>::setLookAt(CMatrix4& out, const vector3d<fixed>& eye, const vector3d<fixed>& target, const vector3d<fixed>& up)
{
    vector3d<fixed> zAxis, xAxis, yAxis, t;
    (eye - target).normalize(zAxis);
    // With up parallel to the view direction the cross product is zero and stays zero, so the x
    // and y rows come out as zeros.
    up.crossProduct(t, zAxis).normalize(xAxis);
    zAxis.crossProduct(yAxis, xAxis);
    out = CMatrix4();
    const vector3d<fixed>* rows[3] = {&xAxis, &yAxis, &zAxis};
    for (int i = 0; i < 3; ++i) {
        out.at(i, 0) = rows[i]->x;
        out.at(i, 1) = rows[i]->y;
        out.at(i, 2) = rows[i]->z;
        out.at(i, 3) = -rows[i]->dotProduct(eye);
    }
    out.at(3, 3) = vxmath::constants<fixed>::one;
}

} // namespace vxe

namespace vxmath {

const plane3r groundPlane(vector3r<real32_t>(constants<real32_t>::zero, constants<real32_t>::zero, constants<real32_t>::one),
                          constants<real32_t>::zero);

void plane3r::setFromCoefficients(real32_t a, real32_t b, real32_t c, real32_t dd)
{
    const real32_t s = a * a + b * b + c * c;
    // For (0, 0, 2, -6), s = 4 and k = -1/2, giving normal (0, 0, -1) and d = 3.
    const real32_t k = -s.sqrt().reciprocal();
    normal = vector3r<real32_t>(a, b, c) * k;
    d = dd * k;
}

bool plane3r::intersectWithPlane(const plane3r& other, ray3r& out) const
{
    const vector3r<real32_t>& nA = normal;
    const vector3r<real32_t>& nB = other.normal;
    auto isZero = [](const vector3r<real32_t>& v) { return v.x.isZero() && v.y.isZero() && v.z.isZero(); };
    // A zero normal would give k = 0 and det = 1 and so pass the parallel test below.
    if (isZero(nA) || isZero(nB))
        return false;
    const real32_t k = nA.dotProduct(nB);
    const real32_t det = constants<real32_t>::one - k * k;
    if (det.isZero())
        return false;
    const real32_t cA = (k * other.d - d) / det;
    const real32_t cB = (k * d - other.d) / det;
    nA.crossProduct(out.direction, nB);
    out.origin = nA * cA + nB * cB;
    return true;
}

bool intersectRayPlane(const plane3r& plane, const ray3r& ray, vector3r<real32_t>& out)
{
    const real32_t den = plane.normal.dotProduct(ray.direction);
    if (den.isZero())
        return false;
    const real32_t num = -(plane.d + plane.normal.dotProduct(ray.origin));
    // The factor may be negative, so hits behind the origin count too.
    out = ray.origin.addScaled(ray.direction, num / den);
    return true;
}

} // namespace vxmath
