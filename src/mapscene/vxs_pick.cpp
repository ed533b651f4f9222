// Which batch of a batch node lies under a pick ray: an exact pass against
// the ray segment, then, when an angle is given and nothing was hit, a
// tolerant pass against the cone around the ray that ranks hits by their
// angular distance from the cone's axis.
#include <cfloat>
#include <cmath>
#include <vector>

#include "mapscene/vxs_nodes.h"
#include "mapscene/vxs_pick.h"

namespace vxe {
namespace vxs {

using V3 = vector3d<float>;

namespace vxs_pick {

constexpr double kTwoPi = 6.283185307179586;

// A vector of length zero comes back unchanged, so nothing is divided by zero; a caller that
// passes one gets a zero direction, not a unit one.
V3 unit(V3 v)
{
    const float l = static_cast<float>(std::sqrt(static_cast<double>(v.x * v.x + v.y * v.y + v.z * v.z)));
    if (l == 0.0f)
        return v;
    return V3(v.x / l, v.y / l, v.z / l);
}

// Coordinates are stored as 16.16 fixed point, so a stored 98304 becomes 98304 / 65536 = 1.5 map
// units. The index is not checked here: callers in this file ask valid() first.
V3 vertexAt(const SNVVertexStream& s, uint32_t i)
{
    const int32_t* v = s.vertex(i);
    const float k = 1.0f / 65536.0f;
    return V3(static_cast<float>(v[0]) * k, static_cast<float>(v[1]) * k, static_cast<float>(v[2]) * k);
}

bool boxCrossedBySegment(const box3d<float>& box, const PickRay& ray)
{
    const V3 a(ray.v[0], ray.v[1], ray.v[2]), b(ray.v[3], ray.v[4], ray.v[5]);
    // The box test takes the segment as its middle, a unit direction and half its length, so the
    // length has to be measured before dir is normalised.
    const V3 middle = (a + b) * 0.5f;
    V3 dir = b - a;
    const float length = static_cast<float>(std::sqrt(static_cast<double>(dir.lengthSquared())));
    dir = unit(dir);
    return box.intersectsWithLine(middle, dir, length * 0.5f);
}

bool lineCrossesTriangle(const PickRay& ray, const V3& a, const V3& b, const V3& c)
{
    triangle3d<float> t;
    t.pointA = a;
    t.pointB = b;
    t.pointC = c;
    const V3 start(ray.v[0], ray.v[1], ray.v[2]);
    const V3 dir(ray.v[3] - ray.v[0], ray.v[4] - ray.v[1], ray.v[5] - ray.v[2]);
    V3 at;
    if (!t.getIntersectionOfPlaneWithLine(start, dir, at))
        return false;
    // The first call gives the point where the line meets the triangle's plane; a line parallel to
    // the plane has no such point and was turned away above. What remains is whether that point
    // lies within the three edges.
    return t.isPointInside(at);
}

// Squared distance from the origin to the segment a-b in the plane.
float distanceToSegment2(float ax, float ay, float bx, float by)
{
    const float dx = bx - ax, dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    // t is the place along a-b nearest the origin, held to 0..1 so that it stays on the segment.
    // For a = (1, -1) and b = (1, 3), t = 4 / 16 = 0.25, the nearest point is (1, 0) and the
    // result is 1. When both ends coincide t stays 0 and the distance to a is returned.
    float t = 0.0f;
    if (len2 > 0.0f) {
        t = -(ax * dx + ay * dy) / len2;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    }
    const float x = ax + t * dx, y = ay + t * dy;
    return x * x + y * y;
}

// Squared distance from the origin to the half-line a + t d, t >= 0.
float distanceToHalfLine2(float ax, float ay, float dx, float dy)
{
    const float len2 = dx * dx + dy * dy;
    float t = 0.0f;
    if (len2 > 0.0f) {
        t = -(ax * dx + ay * dy) / len2;
        // Only the lower end is held, since the half-line has no far end. A zero direction leaves
        // t at 0 and gives the distance to the start point.
        if (t < 0.0f)
            t = 0.0f;
    }
    const float x = ax + t * dx, y = ay + t * dy;
    return x * x + y * y;
}

// The value of an edge between two local points of which at least one lies
// in front (z > 0) and neither behind: ends on the apex plane give their
// direction (the half-line case).
float edgeValue(const V3& p, const V3& q)
{
    // Dividing by z projects a point onto the plane one unit in front of the apex, where its
    // distance from the origin is the tangent of its angle to the axis. The squared distances
    // returned here can therefore be compared directly with tanHalfSquared. As a point nears an
    // end with z = 0 its projection runs off to infinity along that end's x and y, hence the
    // half-line.
    if (p.z > 0.0f && q.z > 0.0f)
        return distanceToSegment2(p.x / p.z, p.y / p.z, q.x / q.z, q.y / q.z);
    if (p.z > 0.0f)
        return distanceToHalfLine2(p.x / p.z, p.y / p.z, q.x, q.y);
    if (q.z > 0.0f)
        return distanceToHalfLine2(q.x / q.z, q.y / q.z, p.x, p.y);
    // With both ends on the apex plane there is nothing to project; the largest float lets any
    // other edge win the minimum in triangleInCone.
    return FLT_MAX;
}

} // namespace vxs_pick

using vxs_pick::vertexAt;

// ---------------------------------------------------------------- angle set

AngleSet::AngleSet(double a, double b)
{
    // A start beyond the end leaves the set empty.
    if (a > b)
        return;
    add(a, b);
}

void AngleSet::add(double a, double b)
{
    // A full turn or more is stored as one whole piece; wrapping it like a shorter arc could cover
    // part of the circle twice.
    if (b - a >= vxs_pick::kTwoPi) {
        pieces_.push_back({0.0, vxs_pick::kTwoPi});
        return;
    }
    double s = std::fmod(a, vxs_pick::kTwoPi);
    if (s < 0)
        s += vxs_pick::kTwoPi;
    // The start now lies within one turn from 0, and an arc running past the full turn is split in
    // two. For 6 to 7 radians the pieces are 6 to 6.283 and 0 to about 0.717. This keeps every
    // piece's start at or below its end, which subtract() relies on when comparing.
    const double e = s + (b - a);
    if (e > vxs_pick::kTwoPi) {
        pieces_.push_back({s, vxs_pick::kTwoPi});
        pieces_.push_back({0.0, e - vxs_pick::kTwoPi});
    } else {
        pieces_.push_back({s, e});
    }
}

void AngleSet::subtract(double a, double b)
{
    if (a > b)
        return;
    // The cut goes through add() so that it is wrapped and split in the same way as the stored
    // pieces; each part of it is then taken from what the part before left over.
    AngleSet cut;
    cut.add(a, b);
    for (const Piece& c : cut.pieces_) {
        std::vector<Piece> next;
        for (const Piece& p : pieces_) {
            if (c.second < p.first || c.first > p.second) {
                next.push_back(p);
                continue;
            }
            // What remains on either side is open at the cut: an empty rest goes.
            if (p.first < c.first)
                next.push_back({p.first, c.first});
            // A cut inside a piece leaves two rests: taking 1 to 2 from 0 to 6.283 leaves 0 to 1
            // and 2 to 6.283. A piece wholly covered by the cut adds nothing to next and
            // disappears.
            if (c.second < p.second)
                next.push_back({c.second, p.second});
        }
        pieces_.swap(next);
    }
}

// ---------------------------------------------------------------- cone

PickCone::PickCone(const PickRay& ray, float angle)
{
    // The angle is in degrees and is measured from the axis to the cone's side, so it is half of
    // the full opening. The ray's second point gives just the direction; the cone itself has no
    // far end.
    apex = V3(ray.v[0], ray.v[1], ray.v[2]);
    halfAngle = angle;
    axis = vxs_pick::unit(V3(ray.v[3], ray.v[4], ray.v[5]) - apex);
    const V3 h = axis.x == 1.0f ? V3(0, 1, 0) : V3(1, 1, 0);
    right = vxs_pick::unit(h.cross(axis));
    up = vxs_pick::unit(axis.cross(right));
    // Outside the open range 0 to 90 the tangent is left at 0, and pointsTouchCone decides those
    // angles by separate branches before it reads tanHalf.
    tanHalf = (angle > 0.0f && angle < 90.0f) ? static_cast<float>(std::tan(angle * 0.017453292f)) : 0.0f;
    tanHalfSquared = tanHalf * tanHalf;
}

// The result has x along right, y along up and z along the axis, measured from the apex. A
// negative z means behind the apex, the sign on which all the clipping below depends.
V3 PickCone::local(const V3& p) const
{
    const V3 d = p - apex;
    return V3(d.dot(right), d.dot(up), d.dot(axis));
}

// Looks for a plane through the apex, touching the cone's side, that has all the points on its far
// side. If one is found, nothing spanned by the points reaches the cone, so false rules out a
// whole segment, triangle or box. True is a coarser answer: points that surround the axis from
// behind can also leave no such plane, which is why segmentInCone and triangleInCone go on to
// check z.
bool pointsTouchCone(const PickCone& cone, const V3* points, size_t n)
{
    if (cone.halfAngle <= 0.0f)
        return false;
    if (cone.halfAngle >= 180.0f)
        return true;
    if (cone.halfAngle > 90.0f) {
        PickCone opposite = cone;
        opposite.halfAngle = 180.0f - cone.halfAngle;
        opposite.axis = -cone.axis;
        opposite.right = -cone.right;
        opposite.up = -cone.up;
        opposite.tanHalf = static_cast<float>(std::tan(opposite.halfAngle * 0.017453292f));
        opposite.tanHalfSquared = opposite.tanHalf * opposite.tanHalf;
        return !pointsTouchCone(opposite, points, n);
    }
    // At 90 degrees the cone is the whole half-space in front of the apex, so the sign along the
    // axis is enough; tanHalf is 0 here and could not be used.
    if (cone.halfAngle == 90.0f) {
        for (size_t i = 0; i < n; ++i)
            if ((points[i] - cone.apex).dot(cone.axis) > 0.0f)
                return true;
        return false;
    }
    // Holds the angles around the axis at which a separating plane is still possible; each point
    // takes away those that fail for it.
    AngleSet open(0.0, vxs_pick::kTwoPi);
    for (size_t i = 0; i < n; ++i) {
        const V3 l = cone.local(points[i]);
        // A point on the axis has no angle of its own. In front of the apex it is inside the cone;
        // at the apex or behind it, it rules out no plane.
        if (l.x == 0.0f && l.y == 0.0f) {
            if (l.z * cone.tanHalf > 0.0f)
                return true;
            continue;
        }
        const double r = std::sqrt(static_cast<double>(l.x) * l.x + static_cast<double>(l.y) * l.y);
        // c compares the cone's radius at the point's depth with the point's distance from the
        // axis: above 1 the point is inside. With a half angle of 45 degrees, the local point (1,
        // 0, 0.5) gives c = 0.5 and a spread of 60 degrees, so angles 60 to 300 go. The point (-1,
        // 0, 0.5) removes 240 to 480, which takes the rest: neither point is inside, but the
        // segment between them crosses the cone.
        const double c = static_cast<double>(l.z * cone.tanHalf) / r;
        double phi = std::acos(std::max(-1.0, std::min(1.0, l.x / r)));
        if (l.y < 0.0f)
            phi = -phi;
        // A separating plane through the apex touches the cone along the
        // generator at angle t; the point lies beyond it when
        // cos(t - phi) > c. Every other t is ruled out by this point.
        if (c <= -1.0)
            continue;
        if (c > 1.0000002)
            return true;
        // The slight margin above lets c pass 1 by rounding, where acos has no result, so the
        // spread is set to 0 there.
        const double spread = c >= 1.0 ? 0.0 : std::acos(c);
        open.subtract(phi + spread, phi + vxs_pick::kTwoPi - spread);
    }
    return open.empty();
}

// On a hit, value is the squared tangent of the smallest angle between the segment and the axis.
// After false it may be unset or meaningless, so callers read it only after true.
bool segmentInCone(const PickCone& cone, const V3& P, const V3& Q, float& value)
{
    // A segment of no length is tested as a point; spriteless points and sprites of size 0 come
    // this way.
    if (P == Q) {
        const V3 l = cone.local(P);
        if (!(l.z > 0.0f))
            return false;
        const float x = l.x / l.z, y = l.y / l.z;
        value = x * x + y * y;
        return value < cone.tanHalfSquared;
    }
    const V3 pts[2] = {P, Q};
    if (!pointsTouchCone(cone, pts, 2))
        return false;
    V3 a = cone.local(P), b = cone.local(Q);
    // pointsTouchCone can accept a segment that lies behind the apex. Rejecting it here also
    // guarantees that, when one end is behind, the other is strictly in front, as toPlane needs.
    if (a.z <= 0.0f && b.z <= 0.0f)
        return false;
    auto toPlane = [](V3& behind, const V3& front) {
        // Moves the end behind to where the segment meets z = 0: with z of -1 and 3, t = -1 / -4 =
        // 0.25. z is then set to exactly 0, because a rounding remainder would make edgeValue miss
        // its half-line case.
        const float t = behind.z / (behind.z - front.z);
        behind = behind + (front - behind) * t;
        behind.z = 0.0f;
    };
    if (a.z < 0.0f)
        toPlane(a, b);
    if (b.z < 0.0f)
        toPlane(b, a);
    value = vxs_pick::edgeValue(a, b);
    return value < cone.tanHalfSquared;
}

bool triangleInCone(const PickCone& cone, const V3& A, const V3& B, const V3& C, float& value)
{
    const V3 normal = (B - A).cross(C - A);
    // A triangle without area is never a hit here; shapes that may collapse need a segment test as
    // well, as the sprites in precise() have.
    if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f)
        return false;
    const V3 pts[3] = {A, B, C};
    if (!pointsTouchCone(cone, pts, 3))
        return false;
    const V3 l[3] = {cone.local(A), cone.local(B), cone.local(C)};
    if (l[0].z > 0.0f && l[1].z > 0.0f && l[2].z > 0.0f) {
        float px[3], py[3];
        for (int i = 0; i < 3; ++i) {
            px[i] = l[i].x / l[i].z;
            py[i] = l[i].y / l[i].z;
        }
        float s[3];
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3;
            // Edge cross-product against the origin.
            s[i] = (px[j] - px[i]) * (0.0f - py[i]) - (py[j] - py[i]) * (0.0f - px[i]);
        }
        // Equal signs at all three edges mean that the axis passes through the triangle, whichever
        // way it is wound; a zero counts for either side, so touching an edge is enough. For (-1,
        // -1), (1, -1), (0, 1) the values are 2, 1 and 1.
        if ((s[0] >= 0 && s[1] >= 0 && s[2] >= 0) || (s[0] <= 0 && s[1] <= 0 && s[2] <= 0)) {
            value = 0.0f;
            return true;
        }
        value = FLT_MAX;
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3;
            value = std::min(value, vxs_pick::distanceToSegment2(px[i], py[i], px[j], py[j]));
        }
        // With all corners in front, the earlier cone test is taken as the decision, so value only
        // ranks the hit and is not compared with the cone's tangent.
        return true;
    }
    // Clip at the apex plane and keep what lies in front of it.
    std::vector<V3> poly;
    for (int i = 0; i < 3; ++i) {
        const V3& p = l[i];
        const V3& q = l[(i + 1) % 3];
        // Corners on the apex plane are kept, and each edge that changes sides adds its crossing
        // point. One corner in front gives three points, two in front give four, and a triangle
        // wholly behind gives none.
        if (p.z >= 0.0f)
            poly.push_back(p);
        if ((p.z < 0.0f) != (q.z < 0.0f)) {
            const float t = p.z / (p.z - q.z);
            V3 x = p + (q - p) * t;
            x.z = 0.0f;
            poly.push_back(x);
        }
    }
    if (poly.size() < 2)
        return false;
    // The axis itself crossing the rest of the triangle counts as 0.
    PickRay axisRay;
    // In local coordinates the axis runs from the origin along z, and a new PickRay is all zeros,
    // so setting its end z to 1 is enough.
    axisRay.v[5] = 1.0f;
    if (poly.size() >= 3)
        for (size_t i = 1; i + 1 < poly.size(); ++i)
            if (vxs_pick::lineCrossesTriangle(axisRay, poly[0], poly[i], poly[i + 1])) {
                value = 0.0f;
                return true;
            }
    value = FLT_MAX;
    for (size_t i = 0; i < poly.size(); ++i)
        value = std::min(value, vxs_pick::edgeValue(poly[i], poly[(i + 1) % poly.size()]));
    // Unlike the case with all corners in front, the nearest edge must really lie inside the cone,
    // because the coarse test can accept triangles that reach mostly behind the apex.
    return value < cone.tanHalfSquared;
}

// ---------------------------------------------------------------- batch pick

namespace vxs_pick {

struct Candidate {
    SNVBatch* batch;
};

// Gives the size in pixels; callers scale it by unitsPerPixel and halve it. A texture's own size
// goes before Thickness, and a Thickness of 1 or less without a texture gives 0, which reduces the
// sprite to its point.
void spriteSize(const PickParameters& p, const SNVMaterial* m, float& w, float& h)
{
    if (!m) {
        w = h = static_cast<float>(p.spriteSizePx);
        return;
    }
    if (vxr::ITexture* t = m->TextureLayer[0].Texture) {
        w = static_cast<float>(t->sourceSize().Width);
        h = static_cast<float>(t->sourceSize().Height);
        return;
    }
    const float point = m->Thickness;
    if (point > 1.0f)
        w = h = static_cast<float>(saturate32(static_cast<double>(point)));
    else
        w = h = 0.0f;
}

bool boxCornersInCone(const PickCone& cone, const box3d<float>& box)
{
    V3 corners[8];
    box.getCorners(corners);
    return pointsTouchCone(cone, corners, 8);
}

// Whether index i of the batch names a vertex (indices were checked when the
// batch was made; this guards batches whose vertices changed since).
bool valid(const SNVVertexStream& s, const SNVBatch& b, uint32_t i) { return i < b.index.indexCount && b.index.indices[i] < s.count; }

// The precise test of one candidate: hit and, in the tolerant pass, its value.
bool precise(const PickParameters& par, const PickRay& ray, const PickCone& cone, const SNVVertexStream& s, const SNVBatch& b,
             bool tolerant, float& value)
{
    const uint32_t n = b.index.indexCount;
    auto at = [&](uint32_t i) { return vertexAt(s, b.index.indices[i]); };
    // The two passes use the helpers below differently. In the exact pass they return true on a
    // hit, which ends the search at once. In the tolerant pass they record the hit, keep the
    // smallest value in best and return false, so that the loops go on to the last element.
    float best = FLT_MAX;
    bool hit = false;
    auto triangle = [&](uint32_t i, uint32_t j, uint32_t k) {
        if (!valid(s, b, i) || !valid(s, b, j) || !valid(s, b, k))
            return false;
        if (!tolerant)
            return lineCrossesTriangle(ray, at(i), at(j), at(k));
        float v;
        if (triangleInCone(cone, at(i), at(j), at(k), v)) {
            hit = true;
            best = std::min(best, v);
        }
        return false;
    };
    // Half the width by which the exact pass widens a line. With a tolerance of 2, a ScaleValue of
    // 4 and 0.5 units per pixel, t is 2 + 4 * 0.5 = 4.
    float t = par.tolerance;
    if (b.effectiveMaterial && b.effectiveMaterial->ScaleValue > 1.0f)
        t += b.effectiveMaterial->ScaleValue * par.unitsPerPixel;
    auto segment = [&](uint32_t i, uint32_t j) {
        if (!valid(s, b, i) || !valid(s, b, j))
            return false;
        const V3 P = at(i), Q = at(j);
        if (tolerant) {
            float v;
            if (segmentInCone(cone, P, Q, v)) {
                hit = true;
                best = std::min(best, v);
            }
            return false;
        }
        // A bare line has no area to hit, so it is widened into a flat four-cornered band made of
        // two triangles. The offset is a diagonal chosen to lean across the line: for (0, 0) to
        // (10, 4) with t = 1 it is (-1, 1), giving the corners (1, -1), (11, 3), (9, 5) and (-1,
        // 1).
        const V3 o(P.y < Q.y ? -t : t, P.x < Q.x ? t : -t, 0.0f);
        return lineCrossesTriangle(ray, P - o, Q - o, Q + o) || lineCrossesTriangle(ray, P - o, P + o, Q + o);
    };
    switch (b.primitive) {
    case 0:
    case 10: {
        // pass() has already decided these batches in the exact pass by their boxes.
        if (!tolerant)
            return false;
        float w, h;
        spriteSize(par, b.effectiveMaterial, w, h);
        const float hw = w * par.unitsPerPixel * 0.5f, hh = h * par.unitsPerPixel * 0.5f;
        for (uint32_t i = 0; i < n; ++i) {
            if (!valid(s, b, i))
                continue;
            const V3 c = at(i);
            const V3 lo(c.x - hw, c.y - hh, c.z), hi(c.x + hw, c.y + hh, c.z);
            float v;
            // The sprite is tested as its diagonal and the two triangles on either side of it. The
            // diagonal matters when width or height is 0: the triangles then have no area and are
            // dropped, but the segment or point can still hit.
            if (segmentInCone(cone, lo, hi, v)) {
                hit = true;
                best = std::min(best, v);
            }
            if (triangleInCone(cone, lo, hi, V3(c.x + hw, c.y - hh, c.z), v)) {
                hit = true;
                best = std::min(best, v);
            }
            if (triangleInCone(cone, lo, hi, V3(c.x - hw, c.y + hh, c.z), v)) {
                hit = true;
                best = std::min(best, v);
            }
        }
        break;
    }
    case 1:
    case 2:
    case 3: {
        // Primitive 3 takes its indices in separate pairs, the other two join each index to the
        // next, and 2 also joins the last to the first. An index left without a partner is passed
        // over.
        const uint32_t step = b.primitive == 3 ? 2 : 1;
        for (uint32_t i = 0; i + 1 < n; i += step)
            if (segment(i, i + 1))
                return true;
        if (b.primitive == 2 && n > 1 && segment(n - 1, 0))
            return true;
        break;
    }
    case 4:
    case 7:
        // Each step adds two indices to the strip: six of them give 0-1-2, 2-1-3, 2-3-4 and 4-3-5.
        // The test for n >= 2 comes first because n - 2 is unsigned and would wrap to a huge
        // count.
        for (uint32_t k = 0; n >= 2 && k < (n - 2) / 2; ++k)
            if (triangle(2 * k, 2 * k + 1, 2 * k + 2) || triangle(2 * k + 2, 2 * k + 1, 2 * k + 3))
                return true;
        break;
    case 5:
        for (uint32_t i = 0; i + 2 < n; ++i)
            if (triangle(0, i + 1, i + 2))
                return true;
        break;
    case 6:
        for (uint32_t i = 0; i + 2 < n; i += 3)
            if (triangle(i, i + 1, i + 2))
                return true;
        break;
    case 8:
        // Four indices make one quad, split along the edge between its second and third corners,
        // so the corners are expected in zigzag order and not around the rim.
        for (uint32_t i = 0; i + 3 < n; i += 4)
            if (triangle(i, i + 1, i + 2) || triangle(i + 2, i + 1, i + 3))
                return true;
        break;
    case 9: {
        // This primitive is hit through the box around its vertices and in the exact pass alone.
        if (tolerant)
            return false;
        box3d<float> box;
        bool any = false;
        for (uint32_t i = 0; i < n; ++i) {
            if (!valid(s, b, i))
                continue;
            if (!any)
                box.reset(at(i));
            else
                box.ExtendToPoint(at(i));
            any = true;
        }
        return any && boxCrossedBySegment(box, ray);
    }
    default: break;
    }
    if (tolerant && hit) {
        value = best;
        return true;
    }
    return false;
}

SNVBatchPick pass(const PickParameters& par, const PickRay& ray, const SNVVertexStream& s, std::list<SNVBatch>& batches, float angle,
                  bool tolerant)
{
    const PickCone cone(ray, angle);
    std::vector<SNVBatch*> candidates;
    // Batches are walked from the back of the list, so a later one wins when several are hit: the
    // exact pass returns the first hit, and the tolerant pass replaces its best only for a
    // strictly smaller value.
    for (auto it = batches.rbegin(); it != batches.rend(); ++it) {
        SNVBatch& b = *it;
        if (b.flags & BF_NOT_PICKED)
            continue;
        box3d<float> box;
        bool any = false;
        auto grow = [&](const V3& p) {
            // The first point resets the box, so that its initial extent does not count as part of
            // the batch.
            if (!any)
                box.reset(p);
            else
                box.ExtendToPoint(p);
            any = true;
        };
        if (b.primitive == 0 || b.primitive == 10) {
            float w, h;
            spriteSize(par, b.effectiveMaterial, w, h);
            const float hw = w * par.unitsPerPixel * 0.5f, hh = h * par.unitsPerPixel * 0.5f;
            for (uint32_t i = 0; i < b.index.indexCount; ++i) {
                if (!valid(s, b, i))
                    continue;
                const V3 c = vertexAt(s, b.index.indices[i]);
                grow(V3(c.x - hw, c.y - hh, c.z));
                grow(V3(c.x + hw, c.y + hh, c.z));
                if (!tolerant && boxCrossedBySegment(box, ray))
                    return SNVBatchPick{&b, 0.0f};
            }
            // In the exact pass the loop above has settled this batch, so it does not become a
            // candidate.
            if (!tolerant)
                continue;
        } else {
            for (uint32_t i = 0; i < b.index.indexCount; ++i)
                if (valid(s, b, i))
                    grow(vertexAt(s, b.index.indices[i]));
        }
        if (!any)
            continue;
        // The box is a cheap first test that spares most of the work of precise() on batches far
        // from the ray.
        if (tolerant ? boxCornersInCone(cone, box) : boxCrossedBySegment(box, ray))
            candidates.push_back(&b);
    }
    SNVBatchPick best;
    float bestValue = FLT_MAX;
    for (SNVBatch* b : candidates) {
        float value = 0.0f;
        if (!precise(par, ray, cone, s, *b, tolerant, value))
            continue;
        if (!tolerant)
            return SNVBatchPick{b, 0.0f};
        if (!best.batch || value < bestValue) {
            best.batch = b;
            bestValue = value;
            // In the tolerant pass the distance is a squared tangent, not a length: 0 on the axis
            // and growing with the angle. The exact pass reports 0, so callers cannot order its
            // hits by depth.
            best.distance = value;
        }
    }
    return best;
}

} // namespace vxs_pick

// The returned batch points into the given list and lasts as long as its element there. Without
// vertices, or without a hit, the batch is null.
SNVBatchPick pickBatches(const PickParameters& parameters, const PickRay& ray, const SNVVertexStream& vertices,
                         std::list<SNVBatch>& batches, float coneAngle)
{
    if (!vertices.data || !vertices.count)
        return SNVBatchPick();
    SNVBatchPick r = vxs_pick::pass(parameters, ray, vertices, batches, coneAngle, false);
    // The cone is tried only after the exact pass found nothing, so a near miss cannot displace a
    // direct hit; an angle of 0 turns it off.
    if (!r.batch && coneAngle != 0.0f)
        r = vxs_pick::pass(parameters, ray, vertices, batches, coneAngle, true);
    return r;
}

} // namespace vxs
} // namespace vxe
