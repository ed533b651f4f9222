#pragma once
// Vector, box and matrix routines in the engine's software number, the
// flat picking tests, and the walk over the primitives of a run that the
// picking visitors share. Every comparison is the sign of a difference in
// the number's own arithmetic; a zero difference counts as equal.
#include <cstdint>

#include "engine/numbers/constants.h"
#include "engine/numbers/fixed_geometry.h"
#include "engine/numbers/fixed_matrix.h"
#include "engine/softrender/render_streams.h"

namespace vxe {
namespace vxrender {

class IGraphics;

inline fixed largestFixed() { return vxmath::constants<fixed>::largest; }

// ---- vectors
inline bool allLessOrEqual(const vector3d<fixed>& a, const vector3d<fixed>& b) { return a.x <= b.x && a.y <= b.y && a.z <= b.z; }
inline bool allGreaterOrEqual(const vector3d<fixed>& a, const vector3d<fixed>& b) { return a.x >= b.x && a.y >= b.y && a.z >= b.z; }
inline bool allLessOrEqual(const vector2d<fixed>& a, const vector2d<fixed>& b) { return a.x <= b.x && a.y <= b.y; }
inline bool allGreater(const vector2d<fixed>& a, const vector2d<fixed>& b) { return a.x > b.x && a.y > b.y; }
inline vector2d<fixed> plusScalar(const vector2d<fixed>& v, fixed s) { return {v.x + s, v.y + s}; }
inline vector2d<fixed> minusScalar(const vector2d<fixed>& v, fixed s) { return {v.x - s, v.y - s}; }
inline fixed squaredLength(const vector2d<fixed>& v) { return v.x * v.x + v.y * v.y; }
inline fixed squaredDistance(const vector2d<fixed>& a, const vector2d<fixed>& b) { return squaredLength(a - b); }
inline fixed dotProduct(const vector2d<fixed>& a, const vector2d<fixed>& b) { return a.x * b.x + a.y * b.y; }
inline vector2d<fixed> pointAlong(const vector2d<fixed>& p, const vector2d<fixed>& d, fixed t) { return {p.x + d.x * t, p.y + d.y * t}; }
// Positive when p lies to the left of a->b.
inline fixed cross(const vector2d<fixed>& p, const vector2d<fixed>& a, const vector2d<fixed>& b)
{
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}
inline fixed squaredLength(const vector3d<fixed>& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
inline fixed squaredDistance(const vector3d<fixed>& a, const vector3d<fixed>& b) { return squaredLength(a - b); }

// ---- rectangles and boxes
inline vector2d<fixed> halfExtent(const rect<fixed>& r) { return {(r.maxX - r.minX).halve(), (r.maxY - r.minY).halve()}; }
inline vector2d<fixed> rectCentre(const rect<fixed>& r)
{
    const vector2d<fixed> h = halfExtent(r);
    return {r.minX + h.x, r.minY + h.y};
}
// Touching boxes overlap.
inline bool boxesOverlap(const box3d<fixed>& a, const box3d<fixed>& b)
{
    return allLessOrEqual(a.minEdge, b.maxEdge) && allGreaterOrEqual(a.maxEdge, b.minEdge);
}
// Per axis, min and max are moved independently (strict comparisons).
void extendByPoint(box3d<fixed>& box, const vector3d<fixed>& p);
vector3d<fixed> boxCentre(const box3d<fixed>& box);
// Rows 0..2 of the matrix applied to (p, 1), no division.
vector3d<fixed> transformPoint(const CMatrix4<fixed>& m, const vector3d<fixed>& p);
// The box around the eight transformed corners.
box3d<fixed> transformedBox(const CMatrix4<fixed>& m, const box3d<fixed>& box);

// ---- vertices (16.16 words at data + stride * i)
vector2d<fixed> readVertex2d(const SVertexStream& vs, uint32_t i);
// z is read only for 3D positions (format bit 0), else 0.
vector3d<fixed> getVertex(const SVertexStream& vs, uint32_t i);

// ---- flat tests
struct SCircle {
    fixed x, y, r;
};

bool circleContainsPoint(const SCircle& c, const vector2d<fixed>& p, fixed& d2);
fixed segmentNearestPoint(const vector2d<fixed>& p, const vector2d<fixed>& a, const vector2d<fixed>& b, vector2d<fixed>* nearest);
// Points on an edge line are outside; both windings are accepted.
bool pointInTriangle(const vector2d<fixed>& a, const vector2d<fixed>& b, const vector2d<fixed>& c, const vector2d<fixed>& p);
bool circleHitsSegment(const SCircle& c, const vector2d<fixed>& a, const vector2d<fixed>& b, fixed& d2);
// `d2` null: no distance wanted, the first edge hit answers.
bool circleHitsTriangle(const SCircle& c, const vector2d<fixed>& a, const vector2d<fixed>& b, const vector2d<fixed>& v, bool testEdges,
                        fixed* d2);
bool circleHitsRect(const SCircle& c, const rect<fixed>& r, fixed& d2);

// ---- the walk over a run's primitives
// Vertex numbers of a run come from positions first .. first + count - 1,
// through the index data when there is any. A primitive whose vertex
// number lies outside the vertex stream (or whose position lies outside
// the index data) is skipped. The visitor answers false to end the walk.
class IPrimitiveSink {
public:
    virtual bool segment(uint32_t a, uint32_t b) = 0;
    virtual bool triangle(uint32_t a, uint32_t b, uint32_t c) = 0;
    virtual bool point(uint32_t a) = 0;

protected:
    ~IPrimitiveSink() = default;
};

// False when the sink ended the walk.
bool walkRun(const SPrimitiveRun& run, const uint32_t* indices, uint32_t indexCount, uint32_t vertexCount, IPrimitiveSink& sink);

// ---- hits
struct SHitRecord {
    fixed distance;
    SVertexStream* vertices = nullptr;
    SIndexStream* indices = nullptr;
    IGraphics* graphic = nullptr;
    uintptr_t context = 0;
};

} // namespace vxrender
} // namespace vxe
