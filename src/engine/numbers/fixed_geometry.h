// Small geometry records over the software number: 2- and 3-vectors,
// rectangles and boxes, and the map component's integer coordinates.
// Every component is computed on its own with the number's operations in
// the order written; nothing allocates and nothing fails.
#pragma once

#include "engine/numbers/constants.h"
#include "engine/numbers/softfloat.h"

#include <cstdint>

namespace vxe {

template <class T> struct vector2d;
template <class T> struct vector3d;
template <class T> struct rect;
template <class T> struct box3d;

template <>
struct vector2d<int> {
    int32_t x = 0, y = 0;
    constexpr vector2d() = default;
    constexpr vector2d(int32_t x_, int32_t y_) : x(x_), y(y_) {}
    vector2d<float> toFloatVector() const;
    constexpr bool operator==(const vector2d& o) const { return x == o.x && y == o.y; }
};

template <>
struct rect<int> {
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    constexpr rect() = default;
    constexpr rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) : minX(x0), minY(y0), maxX(x1), maxY(y1) {}
    constexpr bool operator==(const rect& o) const { return minX == o.minX && minY == o.minY && maxX == o.maxX && maxY == o.maxY; }
};

template <>
struct vector2d<fixed> {
    fixed x, y;
    constexpr vector2d() = default;
    constexpr vector2d(fixed x_, fixed y_) : x(x_), y(y_) {}
    constexpr vector2d(float x_, float y_) : x(fixed::fromFloat(x_)), y(fixed::fromFloat(y_)) {}

    constexpr vector2d operator+(const vector2d& b) const { return {x + b.x, y + b.y}; }
    constexpr vector2d operator-(const vector2d& b) const { return {x - b.x, y - b.y}; }
    constexpr vector2d operator*(fixed s) const { return {x * s, y * s}; }
    constexpr bool operator==(const vector2d& b) const { return x == b.x && y == b.y; }
    constexpr bool operator!=(const vector2d& b) const { return !(*this == b); }

    constexpr fixed lengthSquared() const { return x * x + y * y; }
    fixed length() const { return lengthSquared().sqrt(); }
    // The unit vector; (0, 0) when the length or its reciprocal is 0.
    vector2d normalize() const;
    // Turns the point about centre: x = cx + dx*cos - dy*sin, y = cy + dx*sin + dy*cos.
    vector2d& rotateAbout(const vector2d& centre, const fixed& sine, const fixed& cosine);

    static constexpr vector2d fromInts(const vector2d<int>& p) { return {fixed::fromInt(p.x), fixed::fromInt(p.y)}; }
    // (a.x / b.x, a.y / b.y); a zero divisor gives 0.
    static vector2d divide(const vector2d& a, const vector2d& b) { return {a.x / b.x, a.y / b.y}; }

    vector2d<int> toMapPoint() const;
    static vector2d fromMapPoint(const vector2d<int>& p);
};

template <>
struct vector3d<fixed> {
    fixed x, y, z;
    constexpr vector3d() = default;
    constexpr vector3d(fixed x_, fixed y_, fixed z_) : x(x_), y(y_), z(z_) {}
    constexpr vector3d(float x_, float y_, float z_) : x(fixed::fromFloat(x_)), y(fixed::fromFloat(y_)), z(fixed::fromFloat(z_)) {}

    constexpr vector3d operator+(const vector3d& b) const { return {x + b.x, y + b.y, z + b.z}; }
    constexpr vector3d operator-(const vector3d& b) const { return {x - b.x, y - b.y, z - b.z}; }
    constexpr vector3d operator-() const { return {-x, -y, -z}; }
    constexpr vector3d operator*(fixed s) const { return {x * s, y * s, z * s}; }
    // True when any component of the difference, by the number's subtraction, is not 0.
    constexpr bool operator!=(const vector3d& b) const { return !(x - b.x).isZero() || !(y - b.y).isZero() || !(z - b.z).isZero(); }
    constexpr bool operator==(const vector3d& b) const { return !(*this != b); }

    // ((x1*x2 + y1*y2) + z1*z2)
    constexpr fixed dotProduct(const vector3d& b) const { return x * b.x + y * b.y + z * b.z; }
    constexpr fixed lengthSquared() const { return x * x + y * y + z * z; }
    fixed length() const { return lengthSquared().sqrt(); }
    // out = this x b; returns out.
    vector3d& crossProduct(vector3d& out, const vector3d& b) const;
    vector3d crossProduct(const vector3d& b) const { vector3d r; return crossProduct(r, b); }
    // out = this * reciprocal(length); the zero vector when the length is 0.
    vector3d& normalize(vector3d& out) const;
    vector3d normalized() const { vector3d r; return normalize(r); }
    // this + b*t per component (the product first, then the sum).
    constexpr vector3d addScaled(const vector3d& b, fixed t) const { return {x + b.x * t, y + b.y * t, z + b.z * t}; }
    constexpr vector3d pointAlong(const vector3d& v, fixed s) const { return addScaled(v, s); }
};

template <>
struct rect<fixed> {
    fixed minX, minY, maxX, maxY;
    constexpr rect() = default;
    constexpr rect(fixed x0, fixed y0, fixed x1, fixed y1) : minX(x0), minY(y0), maxX(x1), maxY(y1) {}
    // Opened for growth: (largest, largest, -largest, -largest).
    static constexpr rect empty()
    {
        return {vxmath::constants<fixed>::largest, vxmath::constants<fixed>::largest,
                -vxmath::constants<fixed>::largest, -vxmath::constants<fixed>::largest};
    }
    constexpr fixed getWidth() const { return maxX - minX; }
    constexpr fixed getHeight() const { return maxY - minY; }
    void addInternalPoint(const vector2d<fixed>& p);
    // (minX + (maxX - minX)/2, minY + (maxY - minY)/2)
    vector2d<fixed>& centre(vector2d<fixed>& out) const;
    rect<int> toMapRect() const;
    static rect fromMapRect(const rect<int>& r);
    constexpr bool operator==(const rect& o) const { return minX == o.minX && minY == o.minY && maxX == o.maxX && maxY == o.maxY; }
};

template <>
struct box3d<fixed> {
    vector3d<fixed> minEdge, maxEdge;
    constexpr box3d() = default;
    constexpr box3d(const vector3d<fixed>& lo, const vector3d<fixed>& hi) : minEdge(lo), maxEdge(hi) {}
    static constexpr box3d empty()
    {
        const fixed L = vxmath::constants<fixed>::largest;
        return {{L, L, L}, {-L, -L, -L}};
    }
    // (p - extent/2, p + extent/2), halving by the exponent step.
    static box3d aroundPoint(const vector3d<fixed>& p, const vector3d<fixed>& extent);
    void addInternalPoint(const vector3d<fixed>& p);
    // Raises each coordinate to the minimum, then lowers it to the maximum;
    // true when any coordinate changed.
    bool clampPoint(vector3d<fixed>& p) const;
};

template <>
struct vector2d<float> {
    float x = 0.0f, y = 0.0f;
    constexpr vector2d() = default;
    constexpr vector2d(float x_, float y_) : x(x_), y(y_) {}
    // Each component truncated toward zero (saturated at the integer range).
    vector2d<int> toIntVector() const;
    bool equals(const vector2d& o) const;
    float getLength() const;
    // Divides by the length unless the squared length is within 1e-6 of 0.
    vector2d& normalize();
    vector2d operator+(const vector2d& b) const { return {x + b.x, y + b.y}; }
    vector2d operator-(const vector2d& b) const { return {x - b.x, y - b.y}; }
    vector2d operator*(float s) const { return {x * s, y * s}; }
    float dot(const vector2d& b) const { return x * b.x + y * b.y; }
    // Angle between two vectors in degrees, 0 to 90 (the acute angle of the lines).
    double angleWith(const vector2d& b) const;
    constexpr bool operator==(const vector2d& o) const { return x == o.x && y == o.y; }
};

} // namespace vxe

namespace vxmath {

template <class T> using vector3r = vxe::vector3d<T>;
template <class T> using vector2r = vxe::vector2d<T>;

// Integer map coordinates per engine unit: set by the map component when it
// opens a map, 0 while none is open.
void setCoordinateScale(float s);
float coordinateScale();

// toFloat(x) * S truncated toward zero (saturated at the integer range).
int32_t toMapCoordinate(real32_t x);
// fromFloat(float(i) / S) in single precision.
real32_t fromMapCoordinate(int32_t i);

// Turns a point about an axis through `centre`.
void rotateAboutZ(vector3r<real32_t>& p, const vector3r<real32_t>& centre, real32_t sine, real32_t cosine);
void rotateAboutX(vector3r<real32_t>& p, const vector3r<real32_t>& centre, real32_t sine, real32_t cosine);
void rotateAboutXDegrees(vector3r<real32_t>& p, const vector3r<real32_t>& centre, real32_t degrees);
// Bounds of the rectangle's four corners turned about centre.
vxe::rect<real32_t> rotatedRectBounds(const vxe::rect<real32_t>& r, const vxe::vector2d<real32_t>& centre, real32_t sine, real32_t cosine);
real32_t distance3r(const vector3r<real32_t>& a, const vector3r<real32_t>& b);
// minimum = centre - size/2, maximum = centre + size/2
void boxFromCentreAndSize(vxe::box3d<real32_t>& out, const vector3r<real32_t>& centre, const vector3r<real32_t>& size);
// degrees * pi/180 in the software number.
inline real32_t degreesToRadians(real32_t degrees) { return degrees * constants<real32_t>::degToRad; }

} // namespace vxmath
