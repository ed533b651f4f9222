#pragma once
// The place of something on the map: an axis-aligned rectangle in integer
// map coordinates, with its centre and the distance from that centre.
#include <boost/shared_ptr.hpp>
#include <cstdint>

namespace System {

struct SpatialPoint {
    int32_t x = 0;
    int32_t y = 0;
    SpatialPoint() = default;
    SpatialPoint(int32_t px, int32_t py) : x(px), y(py) {}
    bool operator==(const SpatialPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const SpatialPoint& o) const { return !(*this == o); }
};

// x1/y1 hold the smaller coordinates, x2/y2 the larger; a point is a
// rectangle whose corners are equal.
struct SpatialRect {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;
    SpatialRect() = default;
    SpatialRect(int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2) : x1(ax1), y1(ay1), x2(ax2), y2(ay2) {}
    bool operator==(const SpatialRect& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
    bool operator!=(const SpatialRect& o) const { return !(*this == o); }
};

// Marks a rectangle that has not been set (all four fields).
constexpr int32_t kSpatialUnset = 2147483647;

// Centre of a rectangle: the sums are formed in 64 bits so that large
// coordinates never wrap; the quotient rounds toward zero.
SpatialPoint SpatialCenter(const SpatialRect& r);
// Distance from the centre of r to p, truncated toward zero; distances
// beyond the 32-bit range are reported as the largest 32-bit value.
int32_t SpatialDistance(const SpatialRect& r, const SpatialPoint& p);

class ISpatialObject {
public:
    virtual ~ISpatialObject() = default;
    virtual SpatialRect GetRect() const = 0;
    virtual int32_t DistanceTo(const SpatialPoint& p) const = 0;
    virtual SpatialPoint GetCenter() const = 0;
};

class ISpatialObjectEdit : public ISpatialObject {
public:
    virtual void SetRect(const SpatialRect& r) = 0;
};

class SpatialObject : public ISpatialObjectEdit {
public:
    SpatialObject();
    explicit SpatialObject(const SpatialPoint& p);
    explicit SpatialObject(const SpatialRect& r);

    SpatialRect GetRect() const override { return rect_; }
    int32_t DistanceTo(const SpatialPoint& p) const override;
    SpatialPoint GetCenter() const override;
    void SetRect(const SpatialRect& r) override { rect_ = r; }

private:
    SpatialRect rect_;
};

typedef boost::shared_ptr<ISpatialObject> ISpatialObjectPtr;

} // namespace System
