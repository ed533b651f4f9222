/*
 * Conversions for placing labels: the angle between two lines, numbers and matrices as 16.16
 * integers, the release of a shared texture, and a matrix built from translation, angles and
 * scale. The functions keep no state and do not call each other. The conversions write their
 * results through their out parameters.
 */
#include "maprender/label_transforms.h"

#include <cmath>
#include <cstring>

#include "engine/foundation/reference_counted.h"
#include "engine/numbers/constants.h"

namespace vxe {

void lineAngleDegrees(const vector2d<fixed>& a, fixed& out, const vector2d<fixed>& b)
{
    const fixed d = a.x * b.x + a.y * b.y;
    if (d.isZero()) {
        out = fixed::fromInt(90);
        return;
    }
    // Cross product over dot product is the tangent. Taking both as absolute values folds obtuse
    // angles back: (1, 0) against (1, 1) or (-1, 1) gives 1 / 1, so 45 degrees.
    const fixed q = (a.x * b.y - a.y * b.x).abs() / d.abs();
    const float angle = static_cast<float>(std::atan(static_cast<double>(q.toFloat())));
    out = fixed::fromFloat(angle) * vxmath::constants<fixed>::radToDeg;
}

namespace vxrender {

void matrixToFixed(int32_t out[16], const CMatrix4<fixed>& m)
{
    for (int i = 0; i < 16; ++i)
        out[i] = m.m[i].toFixed16();
}

void thousandthsToFixed(int32_t& out, float y)
{
    const float factor = 0.001f;
    const float f = y * factor;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    const bool negative = (bits & 0x80000000u) != 0;
    const int E = static_cast<int>((bits >> 23) & 0xFFu);
    const uint32_t M = (bits & 0x7FFFFFu) | 0x800000u;
    uint32_t magnitude;
    if (E < 111) {
        out = 0;
        return;
    }
    // The float is M * 2^(E - 150), so its 16.16 form is M * 2^(E - 134). For f = 1.5, E is 127
    // and M is 0xC00000, and the shift by 7 gives 98304. Adding 2^s - 1 first rounds up.
    if (E <= 134) {
        const int s = 134 - E;
        magnitude = (M + (1u << s) - 1u) >> s;
    } else if (E <= 141) {
        magnitude = M << (E - 134);
    } else {
        out = negative ? INT32_MIN : INT32_MAX;
        return;
    }
    if (magnitude > 0x7FFFFFFFu) // from 2^31 / 65536 = 32768 on
        out = negative ? INT32_MIN : INT32_MAX;
    else
        out = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
}

void dropDeleter(void*, IReferenceCounted* object)
{
    if (object)
        object->drop();
}

} // namespace vxrender
} // namespace vxe

namespace vxmath {

void composeTransform(vxe::CMatrix4<real32_t>& out, const vxe::vector3d<real32_t>& t, const vxe::vector3d<real32_t>& angles,
                      const vxe::vector3d<real32_t>& k)
{
    using softfloat::cosOf;
    using softfloat::sinOf;
    const real32_t cX = cosOf(angles.x), sX = sinOf(angles.x);
    const real32_t cY = cosOf(angles.y), sY = sinOf(angles.y);
    const real32_t cZ = cosOf(angles.z), sZ = sinOf(angles.z);
    real32_t* m = out.m;
    // Each group of four holds the image of one axis times that axis's factor, so scale acts
    // before rotation: k.x = 2 with only angles.z set, to 90 degrees, gives about (0, 2, 0).
    m[0] = cY * cZ * k.x;
    m[1] = cY * sZ * k.x;
    m[2] = -sY * k.x;
    m[3] = real32_t();
    m[4] = (sX * sY * cZ - cX * sZ) * k.y;
    m[5] = (sX * sY * sZ + cX * cZ) * k.y;
    m[6] = sX * cY * k.y;
    m[7] = real32_t();
    m[8] = (cX * sY * cZ + sX * sZ) * k.z;
    m[9] = (cX * sY * sZ - sX * cZ) * k.z;
    m[10] = cX * cY * k.z;
    m[11] = real32_t();
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    m[15] = constants<real32_t>::one;
}

} // namespace vxmath
