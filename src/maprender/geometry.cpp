/*
 * Provides the fixed-point geometry behind bounding boxes, vertex reading, hit tests with a circle
 * and the walk over primitive runs. The hit tests build on one another, from nearest point on a
 * segment up to triangle, and compare squared distances so that no square root is needed. walkRun
 * breaks a run into points, segments or triangles and passes their vertex numbers to a sink, which
 * can end the walk by returning false. The functions keep no state between calls.
 */
#include "maprender/geometry.h"

namespace vxe {
namespace vxrender {

// The lower and upper tests are independent, not else branches, because the first point put into
// an empty box has to set both edges.
void extendByPoint(box3d<fixed>& box, const vector3d<fixed>& p)
{
    if (p.x < box.minEdge.x)
        box.minEdge.x = p.x;
    if (p.x > box.maxEdge.x)
        box.maxEdge.x = p.x;
    if (p.y < box.minEdge.y)
        box.minEdge.y = p.y;
    if (p.y > box.maxEdge.y)
        box.maxEdge.y = p.y;
    if (p.z < box.minEdge.z)
        box.minEdge.z = p.z;
    if (p.z > box.maxEdge.z)
        box.maxEdge.z = p.z;
}

// Adds half the extent to the lower edge, so the two edges themselves are never summed. Edges 2
// and 10 give 2 + 8 / 2 = 6.
vector3d<fixed> boxCentre(const box3d<fixed>& box)
{
    const vector3d<fixed> d = box.maxEdge - box.minEdge;
    return {box.minEdge.x + d.x.halve(), box.minEdge.y + d.y.halve(), box.minEdge.z + d.z.halve()};
}

vector3d<fixed> transformPoint(const CMatrix4<fixed>& m, const vector3d<fixed>& p)
{
    vector3d<fixed> out;
    m.transformAffine(p, out);
    return out;
}

box3d<fixed> transformedBox(const CMatrix4<fixed>& m, const box3d<fixed>& b)
{
    box3d<fixed> out = box3d<fixed>::empty();
    // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z, so i = 5 is maximum
    // x, minimum y, maximum z. All eight are needed, since a rotation can make any of them the
    // extreme one.
    for (int i = 0; i < 8; ++i) {
        const vector3d<fixed> corner((i & 1) ? b.maxEdge.x : b.minEdge.x, (i & 2) ? b.maxEdge.y : b.minEdge.y,
                                     (i & 4) ? b.maxEdge.z : b.minEdge.z);
        extendByPoint(out, transformPoint(m, corner));
    }
    return out;
}

namespace {
inline const int32_t* vertexWords(const SVertexStream& vs, uint32_t i)
{
    // The index is not checked against the stream; callers must pass one that exists.
    return reinterpret_cast<const int32_t*>(vs.data + static_cast<size_t>(vs.stride) * i);
}
inline int32_t wordAt(const int32_t* w, int k)
{
    int32_t v;
    // Copied rather than dereferenced, so the read does not depend on how the vertex data is
    // aligned.
    std::memcpy(&v, w + k, sizeof v);
    return v;
}
} // namespace

vector2d<fixed> readVertex2d(const SVertexStream& vs, uint32_t i)
{
    const int32_t* w = vertexWords(vs, i);
    return {fixed::fromFixed16(wordAt(w, 0)), fixed::fromFixed16(wordAt(w, 1))};
}

vector3d<fixed> getVertex(const SVertexStream& vs, uint32_t i)
{
    // The third word is read as z only when the format says so. In a flat stream it may belong to
    // something else, and z is zero.
    const int32_t* w = vertexWords(vs, i);
    return {fixed::fromFixed16(wordAt(w, 0)), fixed::fromFixed16(wordAt(w, 1)),
            (vs.format & SVertexStream::Position3D) ? fixed::fromFixed16(wordAt(w, 2)) : fixed()};
}

// The distance is written on a miss too. The test is strict: with radius 5 a squared distance of
// 25 lies on the circle and does not count.
bool circleContainsPoint(const SCircle& c, const vector2d<fixed>& p, fixed& d2)
{
    d2 = squaredDistance(vector2d<fixed>(c.x, c.y), p);
    return (d2 - c.r * c.r).isNegative();
}

fixed segmentNearestPoint(const vector2d<fixed>& p, const vector2d<fixed>& a, const vector2d<fixed>& b, vector2d<fixed>* nearest)
{
    const vector2d<fixed> d = p - a;
    const vector2d<fixed> e = b - a;
    // t is the projection of p on the segment, still scaled by its squared length, so both ends
    // are decided before any division. A segment of zero length gives t = 0 and leaves at the
    // first test. For a = (0,0), b = (10,0), p = (4,3): t = 40, L = 100, the nearest point is
    // (4,0) and the result 9.
    const fixed t = dotProduct(d, e);
    if (!t.isPositive()) {
        if (nearest)
            *nearest = a;
        return squaredLength(d);
    }
    const fixed L = squaredLength(e);
    if (!(t - L).isNegative()) {
        if (nearest)
            *nearest = b;
        return squaredDistance(p, b);
    }
    const vector2d<fixed> n = pointAlong(a, e, t / L);
    if (nearest)
        *nearest = n;
    return squaredDistance(p, n);
}

// The point must lie strictly on the same side of all three edges, whichever way the triangle
// winds. A point on an edge counts as outside.
bool pointInTriangle(const vector2d<fixed>& a, const vector2d<fixed>& b, const vector2d<fixed>& c, const vector2d<fixed>& p)
{
    const fixed s1 = cross(p, a, b);
    if (s1.isZero())
        return false;
    if (s1.isPositive())
        return cross(p, b, c).isPositive() && cross(p, c, a).isPositive();
    return cross(p, b, c).isNegative() && cross(p, c, a).isNegative();
}

bool circleHitsSegment(const SCircle& c, const vector2d<fixed>& a, const vector2d<fixed>& b, fixed& d2)
{
    d2 = segmentNearestPoint(vector2d<fixed>(c.x, c.y), a, b, nullptr);
    return (d2 - c.r * c.r).isNegative();
}

// A centre inside the triangle gives distance zero. Otherwise the edges are tried if asked for:
// without d2 the first hit is enough, with it all three are measured and the smallest is kept. On
// a miss d2 is left untouched.
bool circleHitsTriangle(const SCircle& c, const vector2d<fixed>& a, const vector2d<fixed>& b, const vector2d<fixed>& v, bool testEdges,
                        fixed* d2)
{
    if (pointInTriangle(a, b, v, vector2d<fixed>(c.x, c.y))) {
        if (d2)
            *d2 = fixed();
        return true;
    }
    if (!testEdges)
        return false;
    const vector2d<fixed>* edges[3][2] = {{&a, &b}, {&b, &v}, {&v, &a}};
    fixed best = largestFixed();
    bool hit = false;
    for (auto& e : edges) {
        fixed d;
        if (circleHitsSegment(c, *e[0], *e[1], d)) {
            if (!d2)
                return true;
            hit = true;
            if (d < best)
                best = d;
        }
    }
    if (hit && d2)
        *d2 = best;
    return hit;
}

// Compares the square around the circle with the rectangle, not the round outline. The distance
// reported on a hit runs to the rectangle's centre, and d2 is not written on a miss.
bool circleHitsRect(const SCircle& c, const rect<fixed>& r, fixed& d2)
{
    const vector2d<fixed> centre(c.x, c.y);
    const vector2d<fixed> lo = minusScalar(centre, c.r), hi = plusScalar(centre, c.r);
    const bool hit = allLessOrEqual(lo, vector2d<fixed>(r.maxX, r.maxY)) && allGreater(hi, vector2d<fixed>(r.minX, r.minY));
    if (hit)
        d2 = squaredDistance(centre, rectCentre(r));
    return hit;
}

namespace {

// Resolves positions in a run to vertex numbers and passes them on. A primitive with a position
// outside the data is skipped and reported as true, so the walk goes on; only the sink's own false
// stops it.
class RunWalk {
public:
    RunWalk(const uint32_t* indices, uint32_t indexCount, uint32_t vertexCount, IPrimitiveSink& sink)
        : indices_(indices), indexCount_(indexCount), vertexCount_(vertexCount), sink_(sink)
    {
    }
    // Vertex number of position p; false when it lies outside the data.
    bool at(uint64_t p, uint32_t& v) const
    {
        if (indices_) {
            if (p >= indexCount_)
                return false;
            v = indices_[p];
        } else {
            if (p >= vertexCount_)
                return false;
            v = static_cast<uint32_t>(p);
        }
        // An index taken from the list may itself point past the vertices, so the result is
        // checked as well as the position.
        return v < vertexCount_;
    }
    bool segment(uint64_t p, uint64_t q)
    {
        uint32_t a, b;
        return !(at(p, a) && at(q, b)) || sink_.segment(a, b);
    }
    bool triangle(uint64_t p, uint64_t q, uint64_t r)
    {
        uint32_t a, b, c;
        return !(at(p, a) && at(q, b) && at(r, c)) || sink_.triangle(a, b, c);
    }
    bool point(uint64_t p)
    {
        uint32_t a;
        return !at(p, a) || sink_.point(a);
    }

private:
    const uint32_t* indices_;
    uint32_t indexCount_;
    uint32_t vertexCount_;
    IPrimitiveSink& sink_;
};

} // namespace

bool walkRun(const SPrimitiveRun& run, const uint32_t* indices, uint32_t indexCount, uint32_t vertexCount, IPrimitiveSink& sink)
{
    RunWalk w(indices, indexCount, vertexCount, sink);
    // Positions in 64 bits: first + count never wraps.
    const uint64_t f = run.first;
    const uint64_t n = f + run.count;
    switch (run.kind) {
    case 1:
    case 33:
    case 49:
        // Written as k + 1 < n, not k < n - 1, so that an empty run starting at 0 cannot wrap
        // below zero.
        for (uint64_t k = f; k + 1 < n; ++k)
            if (!w.segment((k), (k + 1)))
                return false;
        return true;
    case 2:
        // An empty run has no last position for the closing segment below. Four vertices from 10
        // give 10-11, 11-12, 12-13 and then 13-10.
        if (run.count == 0)
            return true;
        for (uint64_t k = f; k + 1 < n; ++k)
            if (!w.segment((k), (k + 1)))
                return false;
        return w.segment((n - 1), (f));
    case 3:
        // Separate pairs; an odd vertex at the end is left out.
        for (uint64_t k = f; k + 1 < n; k += 2)
            if (!w.segment((k), (k + 1)))
                return false;
        return true;
    case 4:
        for (uint64_t k = f; k + 2 < n; ++k) {
            const uint64_t a = k, b = k + 1, c = k + 2;
            // Every second triangle swaps its first two vertices to keep one winding. The parity
            // counts from the run's start, so a run from 3 gives (3,4,5) and then (5,4,6).
            if (!(((k - f) & 1u) == 0 ? w.triangle(a, b, c) : w.triangle(b, a, c)))
                return false;
        }
        return true;
    case 5:
        // All triangles share the first vertex: five vertices from 0 give (0,1,2), (0,2,3),
        // (0,3,4).
        for (uint64_t j = f + 1; j + 1 < n; ++j)
            if (!w.triangle((f), (j), (j + 1)))
                return false;
        return true;
    case 6:
        // Separate triangles; one or two vertices left at the end are dropped.
        for (uint64_t k = f; k + 2 < n; k += 3)
            if (!w.triangle((k), (k + 1), (k + 2)))
                return false;
        return true;
    case 7:
        // Each step of two reuses the last pair as the next quad's first side. Positions 0 to 3
        // give (1,0,2) and (2,3,1), which share the diagonal 1-2.
        for (uint64_t k = f; k + 3 < n; k += 2) {
            const uint64_t a = k;
            if (!w.triangle(a + 1, a, a + 2) || !w.triangle(a + 2, a + 3, a + 1))
                return false;
        }
        return true;
    case 8:
        // Separate quads, each split along its first and third vertex: 0 to 3 give (0,1,2) and
        // (2,3,0).
        for (uint64_t k = f; k + 3 < n; k += 4) {
            const uint64_t a = k;
            if (!w.triangle(a, a + 1, a + 2) || !w.triangle(a + 2, a + 3, a))
                return false;
        }
        return true;
    default:
        // Any kind not listed above is walked as single points.
        for (uint64_t k = f; k < n; ++k)
            if (!w.point((k)))
                return false;
        return true;
    }
}

} // namespace vxrender
} // namespace vxe
