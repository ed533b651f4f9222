#pragma once
// The geometry of the batch pick: the cone around a pick ray, the set of
// open angles of the convex cone test and the segment and triangle tests
// against the cone (values are squared distances from the axis in the
// cone's projection).
#include <cstddef>
#include <utility>
#include <vector>

#include "engine/numbers/float_math.h"

namespace vxe {
namespace vxs {

struct PickRay;

class AngleSet {
public:
    AngleSet() = default;
    // One closed interval of radians (empty when a > b), wrapped into [0, 2 pi].
    AngleSet(double a, double b);
    void subtract(double a, double b);
    bool empty() const { return pieces_.empty(); }

private:
    using Piece = std::pair<double, double>;
    void add(double a, double b);
    std::vector<Piece> pieces_;
};

struct PickCone {
    PickCone(const PickRay& ray, float halfAngleDegrees);
    vector3d<float> local(const vector3d<float>& p) const;

    vector3d<float> apex;
    float halfAngle = 0;
    vector3d<float> axis, right, up;
    float tanHalf = 0;
    float tanHalfSquared = 0;
};

bool pointsTouchCone(const PickCone& cone, const vector3d<float>* points, size_t n);
bool segmentInCone(const PickCone& cone, const vector3d<float>& p, const vector3d<float>& q, float& value);
bool triangleInCone(const PickCone& cone, const vector3d<float>& a, const vector3d<float>& b, const vector3d<float>& c, float& value);

} // namespace vxs
} // namespace vxe
