/*
 * Computes a rectangle's centre and a point's distance from it in types wider than the 32-bit
 * fields. SpatialObject stores one rectangle and passes it to these two functions, so points and
 * areas share the same arithmetic.
 */
#include "System/SpatialObject.h"

#include <cmath>
#include <limits>

namespace System {

SpatialPoint SpatialCenter(const SpatialRect& r)
{
    // |sum| < 2^32, so sum / 2 always fits in 32 bits.
    const int64_t sx = int64_t(r.x1) + int64_t(r.x2);
    const int64_t sy = int64_t(r.y1) + int64_t(r.y2);
    return SpatialPoint(int32_t(sx / 2), int32_t(sy / 2));
}

int32_t SpatialDistance(const SpatialRect& r, const SpatialPoint& p)
{
    const SpatialPoint c = SpatialCenter(r);
    // Two coordinates can lie almost 2^32 apart, so the subtraction needs 64 bits. Rect (0,0,5,5)
    // has centre (2,2); to point (5,6) that gives -3 and -4, distance 5.
    const double dx = double(int64_t(c.x) - int64_t(p.x));
    const double dy = double(int64_t(c.y) - int64_t(p.y));
    const double d = std::sqrt(dx * dx + dy * dy);
    // Must precede the cast: converting a double beyond the int32_t range is undefined.
    if (d >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(d);
}

SpatialObject::SpatialObject()
    : rect_(kSpatialUnset, kSpatialUnset, kSpatialUnset, kSpatialUnset)
{
}

SpatialObject::SpatialObject(const SpatialPoint& p)
    : rect_(p.x, p.y, p.x, p.y)
{
}

SpatialObject::SpatialObject(const SpatialRect& r)
    : rect_(r)
{
}

int32_t SpatialObject::DistanceTo(const SpatialPoint& p) const
{
    return SpatialDistance(rect_, p);
}

SpatialPoint SpatialObject::GetCenter() const
{
    return SpatialCenter(rect_);
}

} // namespace System
