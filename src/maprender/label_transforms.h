#pragma once
// Transforms of labels in space and the small conversions used when glyphs
// are placed along a path.
#include <cstdint>

#include "engine/numbers/fixed_geometry.h"
#include "engine/numbers/fixed_matrix.h"

namespace vxe {
class IReferenceCounted;

// a := a - b in place.
inline vector2d<fixed>& operator-=(vector2d<fixed>& a, const vector2d<fixed>& b)
{
    a.x = a.x - b.x;
    a.y = a.y - b.y;
    return a;
}

// The angle between the lines of a and b in degrees, 0 to 90; exactly 90
// when their dot product is 0 (also for a zero vector).
void lineAngleDegrees(const vector2d<fixed>& a, fixed& out, const vector2d<fixed>& b);

namespace vxrender {
// Each element as a signed 16.16 number (magnitudes of 32768 and more wrap).
void matrixToFixed(int32_t out[16], const CMatrix4<fixed>& m);
// y * 0.001 as a 16.16 number, its magnitude rounded up; saturated beyond
// the 16.16 range.
void thousandthsToFixed(int32_t& out, float y);
// The deleter of a shared pointer that holds a label texture: drops the
// engine reference; the context is not used.
void dropDeleter(void* context, IReferenceCounted* object);
} // namespace vxrender
} // namespace vxe

namespace vxmath {
// Rotation about x, then y, then z (radians), scaled per axis, then moved
// by the translation.
void composeTransform(vxe::CMatrix4<real32_t>& out, const vxe::vector3d<real32_t>& translation, const vxe::vector3d<real32_t>& angles,
                      const vxe::vector3d<real32_t>& scale);
} // namespace vxmath
