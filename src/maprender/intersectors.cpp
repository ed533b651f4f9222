/*
 * Finds which graphics a pick touches and how near they are, with a circle for 2D vertices and a
 * cone for 3D ones. A graphic's enumerate call drives the intersector: it sets the streams, begins
 * a graphic and visits runs, which walkRun splits into points, segments and triangles. Each hit
 * shape lowers the pending best distance, and a flush turns the pending hit into one record when
 * the stream or graphic changes. The 3D intersector passes streams without 3D positions to its
 * flat member. CLayerIntersector prepares the query for both, gathers their hits in one list and
 * can own the graphics it tests.
 */
#include "maprender/intersectors.h"

#include "maprender/draw_stages.h"

namespace vxe {
namespace vxrender {

namespace {
inline uint32_t vertexCountOf(const SVertexStream* vs) { return vs && vs->data && vs->count > 0 ? static_cast<uint32_t>(vs->count) : 0; }
inline const uint32_t* indexDataOf(const SIndexStream* is) { return is && is->data && is->count > 0 ? is->data : nullptr; }
// Goes through indexDataOf so that a zero count and a null pointer go together.
inline uint32_t indexCountOf(const SIndexStream* is) { return indexDataOf(is) ? static_cast<uint32_t>(is->count) : 0; }

void readSpriteExtent(IGraphics* graphic, CDrawStageSet* view, fixed out[4])
{
    // Zeroed first, so a graphic that is no sprite does not inherit the extent of the one before.
    out[0] = out[1] = out[2] = out[3] = fixed();
    if (auto* sprite = dynamic_cast<ISpriteGraphics*>(graphic))
        sprite->getSpriteExtent(out, view);
}
} // namespace

// ---------------------------------------------------------------- flat

void C2dGraphicsIntersector::flush()
{
    // Must run before the streams or the graphic change, because the record is built from their
    // current values. Clearing the graphic keeps a hit from being reported twice; without a hit
    // list the hits are just counted.
    if (graphic && hitPending) {
        if (hits)
            hits->push_back(SHitRecord{best, vertices, indices, graphic, context});
        ++hitCount;
        graphic = nullptr;
    }
}

// A new vertex stream also drops the index stream, so indices have to be set after vertices.
bool C2dGraphicsIntersector::setVertexStream(SVertexStream* stream, IGraphics*)
{
    flush();
    hitPending = 0;
    best = largestFixed();
    vertices = stream;
    indices = nullptr;
    graphic = nullptr;
    return true;
}

bool C2dGraphicsIntersector::setIndexStream(SIndexStream* stream, IGraphics*)
{
    flush();
    hitPending = 0;
    best = largestFixed();
    indices = stream;
    graphic = nullptr;
    return true;
}

// Returning false asks the caller to skip the graphic's runs. Sprites are let through without a
// rectangle test, because their size on screen comes from the view.
bool C2dGraphicsIntersector::beginGraphic(IGraphics* g)
{
    flush();
    hitPending = 0;
    best = largestFixed();
    graphic = g;
    if (!g)
        return false;
    const uint32_t kind = g->getKind();
    if (kind == GK_SPRITES && viewContext) {
        readSpriteExtent(g, viewContext, spriteExtent);
        spriteMode = 1;
        return true;
    }
    spriteMode = 0;
    if (kind != GK_GEOMETRY)
        return true;
    rect<fixed> r;
    g->getRect(r);
    // Touching counts on one side only. A query from 0 to 10 meets a rectangle from -5 to 0, but
    // not one from 10 to 20.
    return allLessOrEqual(vector2d<fixed>(queryRect.minX, queryRect.minY), vector2d<fixed>(r.maxX, r.maxY)) &&
           allGreater(vector2d<fixed>(queryRect.maxX, queryRect.maxY), vector2d<fixed>(r.minX, r.minY));
}

bool C2dGraphicsIntersector::visitRun(const SPrimitiveRun& run)
{
    if (vertices)
        walkRun(run, indexDataOf(indices), indexCountOf(indices), vertexCountOf(vertices), *this);
    return true;
}

// Keeps the smallest distance over all shapes of the graphic, so one graphic gives at most one
// record per flush.
void C2dGraphicsIntersector::record(fixed d2)
{
    hitPending = 1;
    if (d2 < best)
        best = d2;
}

bool C2dGraphicsIntersector::segment(uint32_t a, uint32_t b)
{
    fixed d2;
    if (circleHitsSegment(circle, readVertex2d(*vertices, a), readVertex2d(*vertices, b), d2))
        record(d2);
    return true;
}

bool C2dGraphicsIntersector::triangle(uint32_t a, uint32_t b, uint32_t c)
{
    fixed d2;
    if (circleHitsTriangle(circle, readVertex2d(*vertices, a), readVertex2d(*vertices, b), readVertex2d(*vertices, c), testEdges != 0, &d2))
        record(d2);
    return true;
}

bool C2dGraphicsIntersector::point(uint32_t a)
{
    const vector2d<fixed> p = readVertex2d(*vertices, a);
    fixed d2;
    bool hit;
    if (spriteMode) {
        // The extent is a full size centred on the point: 8 by 4 at (10, 10) covers 6 to 14 across
        // and 8 to 12 down.
        const fixed hx = spriteExtent[0].halve(), hy = spriteExtent[1].halve();
        hit = circleHitsRect(circle, rect<fixed>(p.x - hx, p.y - hy, p.x + hx, p.y + hy), d2);
    } else {
        hit = circleContainsPoint(circle, p, d2);
    }
    if (hit)
        record(d2);
    return true;
}

// ---------------------------------------------------------------- 3D routines

bool pointInCone(const SPickRecord& r, const vector3d<fixed>& p, fixed& d2)
{
    const vector3d<fixed> w = p - r.origin;
    // With a unit direction, cone acts as the squared cosine of the half angle. For direction (0,
    // 0, 1) and cone 0.75, the offset (1, 0, 2) gives 4 - 3.75 and is inside, while (2, 0, 2)
    // gives 4 - 6 and is outside.
    const fixed t = r.direction.dotProduct(w);
    // Points behind the origin must go here, since squaring t below would lose its sign.
    if (!t.isPositive())
        return false;
    d2 = squaredLength(w);
    return (t * t - r.cone * d2).isPositive();
}

fixed segmentNearestPoint3d(const vector3d<fixed>& p, const vector3d<fixed>& a, const vector3d<fixed>& b, vector3d<fixed>* nearest)
{
    const vector3d<fixed> w = p - a;
    const vector3d<fixed> e = b - a;
    // Left undivided so that both ends are settled without a division. For a from 0 to b at 10 on
    // x and p at (4, 3, 0), t is 40 and L is 100, so the nearest point is (4, 0, 0) and the result
    // 9. A zero-length segment gives t = 0 and returns a.
    const fixed t = w.dotProduct(e);
    if (!t.isPositive()) {
        if (nearest)
            *nearest = a;
        return squaredLength(w);
    }
    const fixed L = squaredLength(e);
    if (!(t - L).isNegative()) {
        if (nearest)
            *nearest = b;
        return squaredDistance(p, b);
    }
    const vector3d<fixed> n = a.pointAlong(e, t / L);
    if (nearest)
        *nearest = n;
    return squaredDistance(p, n);
}

// Tests the ends first, as an end inside the cone settles the matter. Otherwise it looks for a
// stretch between the ends that dips into the cone. Once a hit is found, d2 is the squared
// distance from the origin to the nearest point of the whole segment.
bool segmentHitsCone(const SPickRecord& r, const vector3d<fixed>& a, const vector3d<fixed>& b, fixed& d2)
{
    const vector3d<fixed> wb = b - r.origin;
    const fixed tB = r.direction.dotProduct(wb);
    const fixed LB = squaredLength(wb);
    bool bFront = false;
    bool hit = false;
    if (tB.isPositive()) {
        if ((tB * tB - r.cone * LB).isPositive())
            hit = true;
        else
            bFront = true;
    }
    const vector3d<fixed> wa = a - r.origin;
    const fixed tA = r.direction.dotProduct(wa);
    const fixed LA = squaredLength(wa);
    bool aFront = false;
    if (!hit && tA.isPositive()) {
        if ((tA * tA - r.cone * LA).isPositive())
            hit = true;
        else
            aFront = true;
    }
    if (!hit) {
        // With neither end in front of the origin, no point between them can be in front either.
        if (!aFront && !bFront)
            return false;
        const vector3d<fixed> e = b - a;
        const fixed L = squaredLength(e);
        if (L.isZero())
            return false;
        const fixed de = r.direction.dotProduct(e);
        const fixed ew = e.dotProduct(wa);
        // At a + s * e the cone test becomes Aq * s * s + 2 * Bh * s + Cq, positive inside. For
        // origin 0, direction (0, 0, 1), cone 0.75 and ends (-4, 0, 4) and (4, 0, 4), these are
        // -48, 24 and -8. The peak is at s = 0.5, disc is 192, and the segment hits with d2 = 16.
        const fixed Aq = de * de - r.cone * L;
        const fixed Bh = de * tA - r.cone * ew;
        const fixed Cq = tA * tA - r.cone * LA;
        const fixed disc = Bh * Bh - Aq * Cq;
        // The curve needs a peak, so Aq must be negative, and that peak must rise above zero,
        // which a positive disc ensures.
        if (!disc.isPositive() || !Aq.isNegative())
            return false;
        // Aq times the peak's position along the direction. As Aq is negative, a value at or below
        // zero means the peak is in front and not in the mirrored cone behind the origin.
        const fixed apex = Aq * tA - Bh * de;
        // Bh at or above zero puts the peak at or past a, and Aq + Bh at or below zero puts it at
        // or before b. If one end is behind, the apex test stands in for the bound on that side.
        if (aFront && bFront)
            hit = !Bh.isNegative() && !(Aq + Bh).isPositive();
        else if (aFront)
            hit = !Bh.isNegative() && !apex.isPositive();
        else
            hit = !(Aq + Bh).isPositive() && !apex.isPositive();
        if (!hit)
            return false;
    }
    d2 = segmentNearestPoint3d(r.origin, a, b, nullptr);
    return true;
}

// V and W are the weights of b and c scaled by D, which avoids a division. The edges at a are
// included, the edge from b to c is not: for corners (0, 0), (4, 0) and (0, 4), the point (1, 1)
// gives 64 + 64 < 256, while (2, 2) gives 256 and fails. A degenerate triangle has D = 0 and
// contains nothing.
bool pointInTriangle3d(const vector3d<fixed>& a, const vector3d<fixed>& b, const vector3d<fixed>& c, const vector3d<fixed>& p)
{
    const vector3d<fixed> e1 = b - a, e2 = c - a, w = p - a;
    const fixed d11 = e1.dotProduct(e1), d12 = e1.dotProduct(e2), d22 = e2.dotProduct(e2);
    const fixed dw1 = w.dotProduct(e1), dw2 = w.dotProduct(e2);
    const fixed D = d11 * d22 - d12 * d12;
    const fixed V = d22 * dw1 - d12 * dw2;
    const fixed W = d11 * dw2 - d12 * dw1;
    return !V.isNegative() && !W.isNegative() && (V + W - D).isNegative();
}

bool rayHitsTriangle(const vector3d<fixed>& a, const vector3d<fixed>& b, const vector3d<fixed>& c, const vector3d<fixed>& origin,
                     const vector3d<fixed>& direction, vector3d<fixed>* point)
{
    // The normal's length cancels out in the division below, so it is not normalised. The sign of
    // den is not tested, so both faces can be hit.
    const vector3d<fixed> n = (b - a).crossProduct(c - a);
    const fixed den = n.dotProduct(direction);
    if (den.isZero())
        return false;
    const fixed t = n.dotProduct(a - origin) / den;
    if (t.isNegative())
        return false;
    const vector3d<fixed> p = origin.pointAlong(direction, t);
    // Written as soon as the plane is hit, even if the point then proves to be outside the
    // triangle.
    if (point)
        *point = p;
    return pointInTriangle3d(a, b, c, p);
}

bool coneHitsTriangle(const SPickRecord& r, const vector3d<fixed>& a, const vector3d<fixed>& b, const vector3d<fixed>& c, bool testEdges,
                      fixed* d)
{
    vector3d<fixed> P;
    if (rayHitsTriangle(a, b, c, r.origin, r.direction, &P)) {
        if (d)
            *d = -squaredDistance(P, r.origin);
        return true;
    }
    if (!testEdges)
        return false;
    const vector3d<fixed>* edges[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
    fixed best = largestFixed();
    bool hit = false;
    for (auto& e : edges) {
        fixed dd;
        if (segmentHitsCone(r, *e[0], *e[1], dd)) {
            // Without a distance to report, the first edge that hits is enough.
            if (!d)
                return true;
            hit = true;
            if (dd < best)
                best = dd;
        }
    }
    if (hit)
        *d = best;
    return hit;
}

// Cuts the pick cone with the plane z = 0 to get a circle for the flat tests. If the ray runs
// parallel to the plane or away from it, the result is a zero radius at the origin's x and y.
SCircle pickCircle(const SPickRecord& r)
{
    SCircle c{r.origin.x, r.origin.y, fixed()};
    if (r.direction.z.isZero())
        return c;
    const fixed t = -(r.origin.z / r.direction.z);
    if (t.isNegative())
        return c;
    const vector3d<fixed> P = r.origin.pointAlong(r.direction, t);
    c.x = P.x;
    c.y = P.y;
    // The squared tangent of the half angle, taking cone as its squared cosine. Cone 0.8 gives
    // about 0.25, so a plane point 10 units away gets a radius of about 5.
    const fixed k = r.cone.reciprocal() - vxmath::constants<fixed>::one;
    if (k.isPositive() && !r.cone.isZero())
        c.r = squaredDistance(P, r.origin).sqrt() * k.sqrt();
    return c;
}

// Spans the pick from its origin to the circle on the ground. Origin (0, 0, 100) with a circle of
// radius 5 at (50, 0) gives (0, -5, 0) to (55, 5, 100).
box3d<fixed> queryBox(const SPickRecord& r, const SCircle& c)
{
    box3d<fixed> b = box3d<fixed>::empty();
    extendByPoint(b, r.origin);
    extendByPoint(b, vector3d<fixed>(c.x - c.r, c.y - c.r, fixed()));
    extendByPoint(b, vector3d<fixed>(c.x + c.r, c.y + c.r, fixed()));
    return b;
}

// The overlap with the query box decides, not the cone, and the distance is taken to the centre of
// the sprite's box.
bool spriteBoxHit(const SPickRecord& r, const box3d<fixed>& q, const box3d<fixed>& box, fixed& d2)
{
    if (!(allLessOrEqual(q.minEdge, box.maxEdge) && allGreaterOrEqual(q.maxEdge, box.minEdge)))
        return false;
    d2 = squaredDistance(r.origin, boxCentre(box));
    return true;
}

// ---------------------------------------------------------------- 3D visitor

C3dGraphicsIntersector::C3dGraphicsIntersector(CDrawStageSet* view) : viewContext(view) { flat.viewContext = view; }

// Unlike the flat version this leaves the graphic set, so each caller has to clear hitPending
// afterwards or the hit would be recorded again.
void C3dGraphicsIntersector::flush()
{
    if (graphic && hitPending) {
        if (hits)
            hits->push_back(SHitRecord{best, vertices, indices, graphic, context});
        ++hitCount;
    }
}

bool C3dGraphicsIntersector::setVertexStream(SVertexStream* stream, IGraphics* owner)
{
    flush();
    hitPending = 0;
    best = largestFixed();
    vertices = stream;
    indices = nullptr;
    graphic = nullptr;
    // The flat member follows each stream change, so it can take over as soon as the vertices turn
    // out to have no 3D position.
    flat.setVertexStream(stream, owner);
    return true;
}

bool C3dGraphicsIntersector::setIndexStream(SIndexStream* stream, IGraphics* owner)
{
    flush();
    hitPending = 0;
    best = largestFixed();
    indices = stream;
    graphic = nullptr;
    flat.setIndexStream(stream, owner);
    return true;
}

bool C3dGraphicsIntersector::beginGraphic(IGraphics* g)
{
    flush();
    hitPending = 0;
    best = largestFixed();
    graphic = g;
    if (!vertices)
        return true;
    // From here the flat member collects the hits. This object's hitPending stays zero, so the
    // graphic is not counted twice.
    if (!(vertices->format & SVertexStream::Position3D))
        return flat.beginGraphic(g);
    if (!g)
        return false;
    const uint32_t kind = g->getKind();
    if (kind == GK_SPRITES && viewContext) {
        readSpriteExtent(g, viewContext, spriteExtent);
        spriteMode = 1;
        return true;
    }
    spriteMode = 0;
    if (kind != GK_GEOMETRY)
        return true;
    box3d<fixed> b;
    g->getBoundingBox(b);
    return boxesOverlap(query, b);
}

bool C3dGraphicsIntersector::visitRun(const SPrimitiveRun& run)
{
    if (!vertices)
        return true;
    if (!(vertices->format & SVertexStream::Position3D))
        return flat.visitRun(run);
    walkRun(run, indexDataOf(indices), indexCountOf(indices), vertexCountOf(vertices), *this);
    return true;
}

void C3dGraphicsIntersector::record(fixed d)
{
    hitPending = 1;
    if (d < best)
        best = d;
}

bool C3dGraphicsIntersector::segment(uint32_t a, uint32_t b)
{
    fixed d2;
    if (segmentHitsCone(pick, getVertex(*vertices, a), getVertex(*vertices, b), d2))
        record(d2);
    return true;
}

bool C3dGraphicsIntersector::triangle(uint32_t a, uint32_t b, uint32_t c)
{
    fixed d;
    if (coneHitsTriangle(pick, getVertex(*vertices, a), getVertex(*vertices, b), getVertex(*vertices, c), testEdges != 0, &d))
        record(d);
    return true;
}

bool C3dGraphicsIntersector::point(uint32_t a)
{
    const vector3d<fixed> p = getVertex(*vertices, a);
    fixed d2;
    bool hit;
    if (spriteMode)
        hit = spriteBoxHit(pick, query, box3d<fixed>::aroundPoint(p, vector3d<fixed>(spriteExtent[0], spriteExtent[1], fixed())), d2);
    else
        hit = pointInCone(pick, p, d2);
    if (hit)
        record(d2);
    return true;
}

// Returns the number of graphics hit within g, nested ones included. The query must be set
// beforehand, since the early box test already uses it.
int32_t C3dGraphicsIntersector::testGraphic(IGraphics* g, bool testEdges_, uintptr_t context_)
{
    if (!g)
        return 0;
    if (g->getKind() == GK_GEOMETRY) {
        box3d<fixed> b;
        g->getBoundingBox(b);
        if (!boxesOverlap(query, b))
            return 0;
    }
    // Clears what an earlier test left behind in both intersectors, so that the first flush during
    // enumeration cannot report an old graphic.
    vertices = nullptr;
    indices = nullptr;
    graphic = nullptr;
    hitPending = 0;
    hitCount = 0;
    testEdges = testEdges_ ? 1 : 0;
    context = context_;
    flat.vertices = nullptr;
    flat.indices = nullptr;
    flat.graphic = nullptr;
    flat.hitPending = 0;
    flat.hitCount = 0;
    flat.testEdges = testEdges;
    flat.context = context_;
    flat.spriteMode = 0;

    g->enumerate(*this);

    // The last graphic has no following call to flush it, so both intersectors are flushed by
    // hand.
    flush();
    hitPending = 0;
    best = largestFixed();
    flat.flush();
    flat.hitPending = 0;
    flat.best = largestFixed();
    flat.graphic = nullptr;
    return hitCount + flat.hitCount;
}

// ---------------------------------------------------------------- the layer's intersector

CLayerIntersector::CLayerIntersector(CDrawStageSet* view) : C3dGraphicsIntersector(view)
{
    // Both intersectors append to the same list, which keeps growing over several tests until
    // reset.
    hits = &hitList;
    flat.hits = &hitList;
}

CLayerIntersector::~CLayerIntersector() { reset(); }

void CLayerIntersector::reset()
{
    // The records point at the picked graphics, so they are dropped before those graphics are
    // deleted.
    hitList.clear();
    for (IGraphics* g : picked)
        delete g;
    picked.clear();
}

void CLayerIntersector::setQuery(const SPickRecord& record) { setQuery(record, pickCircle(record)); }

// Sets the 3D cone and box and the flat circle and its square together, so that both kinds of
// vertices are tested against the same pick.
void CLayerIntersector::setQuery(const SPickRecord& record, const SCircle& circle)
{
    pick = record;
    query = queryBox(record, circle);
    flat.circle = circle;
    const vector2d<fixed> centre(circle.x, circle.y);
    const vector2d<fixed> lo = minusScalar(centre, circle.r), hi = plusScalar(centre, circle.r);
    flat.queryRect = rect<fixed>(lo.x, lo.y, hi.x, hi.y);
}

// While picking is set this takes over g: a hit is kept until reset because the records refer to
// it, and a miss is deleted at once. The caller must not use or pass g again after a miss. With
// picking off, ownership stays with the caller.
int32_t CLayerIntersector::testGraphicOwned(IGraphics* g, bool testEdges_, uintptr_t context_)
{
    const int32_t n = testGraphic(g, testEdges_, context_);
    if (picking) {
        if (n > 0)
            picked.push_back(g);
        else
            delete g;
    }
    return n;
}

} // namespace vxrender
} // namespace vxe
