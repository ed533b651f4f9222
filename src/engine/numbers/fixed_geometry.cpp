/*
 * Does the arithmetic behind points, rectangles and boxes in the software number and in float, and
 * converts between engine coordinates and integer map coordinates. Rectangle conversions go
 * through the point conversions, which all read one process-wide scale, so setCoordinateScale has
 * to run before they give useful results. Bounds are grown point by point from an empty rectangle
 * or box. Rotations take a ready sine and cosine, except for the variant in degrees, which
 * computes them first.
 */
#include "engine/numbers/fixed_geometry.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace {

int32_t truncateToInt(float f)
{
    // The platform conversion truncates toward zero; values beyond the
    // integer range saturate instead of being undefined.
    if (std::isnan(f))
        return 0;
    // The largest int32_t has no exact float, so the upper test compares with 2^31 itself and
    // includes it. The lower limit -2^31 is exact and fits, hence the strict comparison there.
    if (f >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (f < -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(f);
}

} // namespace

namespace vxe {

vector2d<float> vector2d<int>::toFloatVector() const
{
    return {static_cast<float>(x), static_cast<float>(y)};
}

vector2d<fixed> vector2d<fixed>::normalize() const
{
    const fixed r = length().reciprocal();
    // Tests the reciprocal, not the length, and returns a default vector when it is zero.
    if (r.isZero())
        return {};
    return {x * r, y * r};
}

// Works in place, so both offsets are taken before x is overwritten. With sine 1 and cosine 0, (3,
// 2) about (1, 2) has offsets 2 and 0 and lands on (1, 4).
vector2d<fixed>& vector2d<fixed>::rotateAbout(const vector2d& centre, const fixed& sine, const fixed& cosine)
{
    const fixed dx = x - centre.x;
    const fixed dy = y - centre.y;
    x = centre.x + dx * cosine - dy * sine;
    y = centre.y + dx * sine + dy * cosine;
    return *this;
}

vector2d<int> vector2d<fixed>::toMapPoint() const
{
    return {vxmath::toMapCoordinate(x), vxmath::toMapCoordinate(y)};
}

vector2d<fixed> vector2d<fixed>::fromMapPoint(const vector2d<int>& p)
{
    return {vxmath::fromMapCoordinate(p.x), vxmath::fromMapCoordinate(p.y)};
}

vector3d<fixed>& vector3d<fixed>::crossProduct(vector3d& out, const vector3d& b) const
{
    // The copy allows out to be this vector. b is still read after out.x is written, so out must
    // not be the same object as b.
    const vector3d a = *this;
    out.x = a.y * b.z - a.z * b.y;
    out.y = a.z * b.x - a.x * b.z;
    out.z = a.x * b.y - a.y * b.x;
    return out;
}

vector3d<fixed>& vector3d<fixed>::normalize(vector3d& out) const
{
    const fixed r = length().reciprocal();
    // All three products are formed before the assignment, so out may be this vector.
    out = {x * r, y * r, z * r};
    return out;
}

void rect<fixed>::addInternalPoint(const vector2d<fixed>& p)
{
    // The tests are independent because the first point put into an empty rectangle has to set
    // both the minimum and the maximum.
    if (p.x < minX) minX = p.x;
    if (p.x > maxX) maxX = p.x;
    if (p.y < minY) minY = p.y;
    if (p.y > maxY) maxY = p.y;
}

vector2d<fixed>& rect<fixed>::centre(vector2d<fixed>& out) const
{
    out.x = minX + (maxX - minX).halve();
    out.y = minY + (maxY - minY).halve();
    return out;
}

rect<int> rect<fixed>::toMapRect() const
{
    // Each edge is truncated toward zero on its own, so at scale 1 the span 1.7 to 5.9 becomes 1
    // to 5, and a minimum of -1.7 moves inward to -1.
    return {vxmath::toMapCoordinate(minX), vxmath::toMapCoordinate(minY),
            vxmath::toMapCoordinate(maxX), vxmath::toMapCoordinate(maxY)};
}

rect<fixed> rect<fixed>::fromMapRect(const rect<int>& r)
{
    const vector2d<fixed> lo = vector2d<fixed>::fromMapPoint({r.minX, r.minY});
    const vector2d<fixed> hi = vector2d<fixed>::fromMapPoint({r.maxX, r.maxY});
    return {lo.x, lo.y, hi.x, hi.y};
}

box3d<fixed> box3d<fixed>::aroundPoint(const vector3d<fixed>& p, const vector3d<fixed>& extent)
{
    // The extent is the full size: centre 10 with extent 4 spans 8 to 12.
    const vector3d<fixed> h(extent.x.halve(), extent.y.halve(), extent.z.halve());
    return {p - h, p + h};
}

void box3d<fixed>::addInternalPoint(const vector3d<fixed>& p)
{
    if (p.x < minEdge.x) minEdge.x = p.x;
    if (p.x > maxEdge.x) maxEdge.x = p.x;
    if (p.y < minEdge.y) minEdge.y = p.y;
    if (p.y > maxEdge.y) maxEdge.y = p.y;
    if (p.z < minEdge.z) minEdge.z = p.z;
    if (p.z > maxEdge.z) maxEdge.z = p.z;
}

// Returns true when a coordinate was moved. With edges 0 and 10, a value of 12 becomes 10 and
// reports a change, while 10 itself stays and does not.
bool box3d<fixed>::clampPoint(vector3d<fixed>& p) const
{
    bool changed = false;
    auto clampOne = [&changed](fixed& v, fixed lo, fixed hi) {
        if (v < lo) { v = lo; changed = true; }
        if (v > hi) { v = hi; changed = true; }
    };
    clampOne(p.x, minEdge.x, maxEdge.x);
    clampOne(p.y, minEdge.y, maxEdge.y);
    clampOne(p.z, minEdge.z, maxEdge.z);
    return changed;
}

vector2d<int> vector2d<float>::toIntVector() const
{
    return {truncateToInt(x), truncateToInt(y)};
}

bool vector2d<float>::equals(const vector2d& o) const
{
    // The tolerance is absolute. Near 100 neighbouring floats are about 7.6e-6 apart, so adding
    // 1e-6 changes nothing and the test becomes exact equality.
    auto near = [](float a, float b) { return a + 1e-6f >= b && a - 1e-6f <= b; };
    return near(x, o.x) && near(y, o.y);
}

float vector2d<float>::getLength() const
{
    return static_cast<float>(std::sqrt(static_cast<double>(x * x + y * y)));
}

vector2d<float>& vector2d<float>::normalize()
{
    const float s = x * x + y * y;
    // A squared length up to about 1e-6 counts as zero and leaves the vector unscaled; (0.0005, 0)
    // has 2.5e-7 and stays as it is.
    if (s + 1e-6f >= 0.0f && s - 1e-6f <= 0.0f)
        return *this;
    const float len = static_cast<float>(std::sqrt(static_cast<double>(s)));
    x /= len;
    y /= len;
    return *this;
}

double vector2d<float>::angleWith(const vector2d& b) const
{
    const double dot = static_cast<double>(x) * b.x + static_cast<double>(y) * b.y;
    // Also catches a zero vector, which would otherwise divide by zero below.
    if (dot == 0.0)
        return 90.0;
    const double la = static_cast<double>(x) * x + static_cast<double>(y) * y;
    const double lb = static_cast<double>(b.x) * b.x + static_cast<double>(b.y) * b.y;
    // Dropping the sign folds the result into 0 to 90 degrees: (1, 0) and (-1, 1) are 135 degrees
    // apart and give 45.
    const double c = std::fabs(dot / std::sqrt(la * lb));
    // Rounding can push c slightly above 1, which would put a negative number under the root
    // below.
    if (c >= 1.0)
        return 0.0;
    return std::atan(std::sqrt(1.0 - c * c) / c) * 57.29577951308232;
}

} // namespace vxe

namespace vxmath {

namespace {
std::atomic<float> g_coordinateScale{0.0f};
}

// Relaxed order makes the scale itself atomic but does not publish other data written before it.
void setCoordinateScale(float s) { g_coordinateScale.store(s, std::memory_order_relaxed); }
float coordinateScale() { return g_coordinateScale.load(std::memory_order_relaxed); }

int32_t toMapCoordinate(real32_t x)
{
    // Truncation loses the fraction: at scale 5, 1.5 becomes 7, and 7 converts back to about 1.4.
    return truncateToInt(x.toFloat() * coordinateScale());
}

real32_t fromMapCoordinate(int32_t i)
{
    // Read once, so the zero test and the division use the same value even if another thread
    // changes the scale.
    const float S = coordinateScale();
    if (S == 0.0f)
        return real32_t(); // no map open
    return real32_t::fromFloat(static_cast<float>(i) / S);
}

void rotateAboutZ(vector3r<real32_t>& p, const vector3r<real32_t>& c, real32_t sine, real32_t cosine)
{
    const real32_t dx = p.x - c.x;
    const real32_t dy = p.y - c.y;
    p.x = c.x + dx * cosine - dy * sine;
    p.y = c.y + dx * sine + dy * cosine;
}

void rotateAboutX(vector3r<real32_t>& p, const vector3r<real32_t>& c, real32_t sine, real32_t cosine)
{
    const real32_t dy = p.y - c.y;
    const real32_t dz = p.z - c.z;
    p.y = c.y + dy * cosine - dz * sine;
    p.z = c.z + dy * sine + dz * cosine;
}

// A negative angle tips a point above the centre toward positive y: 2 units above and -30 degrees
// gives offsets of about y +1 and z +1.73.
void rotateAboutXDegrees(vector3r<real32_t>& p, const vector3r<real32_t>& centre, real32_t degrees)
{
    const real32_t r = degreesToRadians(degrees);
    rotateAboutX(p, centre, softfloat::sinOf(r), softfloat::cosOf(r));
}

// Gives the axis-aligned bounds of the turned rectangle, not the rectangle itself. A 4 by 2
// rectangle turned by 90 degrees about its centre yields 2 by 4.
vxe::rect<real32_t> rotatedRectBounds(const vxe::rect<real32_t>& r, const vxe::vector2d<real32_t>& centre, real32_t sine, real32_t cosine)
{
    vxe::rect<real32_t> out = vxe::rect<real32_t>::empty();
    vxe::vector2d<real32_t> corners[4] = {{r.minX, r.minY}, {r.maxX, r.minY}, {r.minX, r.maxY}, {r.maxX, r.maxY}};
    for (auto& c : corners)
        out.addInternalPoint(c.rotateAbout(centre, sine, cosine));
    return out;
}

real32_t distance3r(const vector3r<real32_t>& a, const vector3r<real32_t>& b)
{
    return (a - b).length();
}

void boxFromCentreAndSize(vxe::box3d<real32_t>& out, const vector3r<real32_t>& centre, const vector3r<real32_t>& size)
{
    out = vxe::box3d<real32_t>::aroundPoint(centre, size);
}

} // namespace vxmath
