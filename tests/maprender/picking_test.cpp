/*
 * Checks picking in its two forms: a circle against flat geometry and a cone against 3D geometry.
 * The small geometric tests come first, then the splitting of runs into points, segments and
 * triangles, and then whole graphics passed through the intersectors, which reject by bounds, walk
 * the runs and record one hit for a graphic. The layer intersector holds a flat one and hands it
 * graphics with 2D streams. Distances are squared, and a hit on a triangle's face by the cone is
 * stored as a negative value.
 */
#include "maprender/intersectors.h"

#include <gtest/gtest.h>

#include <cmath>

#include "map_test_support.h"
#include "maprender/batches.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace maprender_test {
namespace {

vector2d<fixed> P2(float x, float y) { return {F(x), F(y)}; }
vector3d<fixed> P3(float x, float y, float z) { return {F(x), F(y), F(z)}; }

TEST(FlatPicking, StrictRadiusAndTriangleEdges)
{
    fixed d2;
    const SCircle c{F(0), F(0), F(2)};
    EXPECT_FALSE(circleContainsPoint(c, P2(2, 0), d2)); // exactly r: not hit
    // The squared distance is filled in on a miss as well.
    EXPECT_EQ(toFloat(d2), 4.0f);
    EXPECT_TRUE(circleContainsPoint(c, P2(1.99f, 0), d2));

    // Centre on the edge y = 0 of a triangle.
    const SCircle onEdge{F(1), F(0), F(0.5f)};
    // A point on an edge is not inside, so a circle centred there misses the face and is found
    // only when edge testing is switched on.
    EXPECT_FALSE(pointInTriangle(P2(0, 0), P2(4, 0), P2(0, 4), P2(1, 0)));
    EXPECT_FALSE(circleHitsTriangle(onEdge, P2(0, 0), P2(4, 0), P2(0, 4), false, &d2));
    ASSERT_TRUE(circleHitsTriangle(onEdge, P2(0, 0), P2(4, 0), P2(0, 4), true, &d2));
    EXPECT_TRUE(d2.isZero());
    // Both windings.
    EXPECT_TRUE(pointInTriangle(P2(0, 0), P2(4, 0), P2(0, 4), P2(1, 1)));
    EXPECT_TRUE(pointInTriangle(P2(0, 4), P2(4, 0), P2(0, 0), P2(1, 1)));

    // a = b: the distance to a.
    vector2d<fixed> nearest;
    // A segment without length must not be divided by its length; the result is the distance to
    // its one point, 9 + 16 = 25.
    EXPECT_EQ(toFloat(segmentNearestPoint(P2(3, 4), P2(0, 0), P2(0, 0), &nearest)), 25.0f);
    EXPECT_EQ(nearest, P2(0, 0));
    EXPECT_EQ(toFloat(segmentNearestPoint(P2(5, 3), P2(0, 0), P2(10, 0), &nearest)), 9.0f);
    EXPECT_EQ(nearest, P2(5, 0));
}

// Only the bounds computed from the two corners matter here: beginGraphic decides before any
// primitive is walked.
TEST(FlatPicking, RectangleTestRejectsTheMinEdgeAndKeepsTheMaxEdge)
{
    // The graphic's rectangle is (10, 10)-(20, 20).
    SVertexStream vs;
    fillStream(vs, {10, 10, 20, 20}, false);
    CBatch b(1, SPrimitiveRun{3, 0, 2});
    b.ComputeBounds(vs);

    C2dGraphicsIntersector flat;
    // Query max = rect min: rejected.
    flat.queryRect = rect<fixed>(F(0), F(0), F(10), F(10));
    EXPECT_FALSE(flat.beginGraphic(&b));
    // Query min = rect max: accepted.
    flat.queryRect = rect<fixed>(F(20), F(20), F(30), F(30));
    EXPECT_TRUE(flat.beginGraphic(&b));
}

// Counts the primitives a run is split into.
struct Counter : IPrimitiveSink {
    // Answering true lets walkRun go on to the next primitive, so seen ends up with the whole run
    // in order.
    bool segment(uint32_t a, uint32_t b) override
    {
        seen.push_back({a, b});
        return true;
    }
    bool triangle(uint32_t a, uint32_t b, uint32_t c) override
    {
        seen.push_back({a, b, c});
        return true;
    }
    bool point(uint32_t a) override
    {
        seen.push_back({a});
        return true;
    }
    std::vector<std::vector<uint32_t>> seen;
};

// Expected vertex numbers for each kind. In a strip every second triangle swaps two vertices, as
// in (2, 1, 3), to keep the winding. Kind 2 closes back to its first vertex, which for one vertex
// gives (0, 0), while kind 33 stays open.
TEST(FlatPicking, RunsSplitIntoTheirPrimitives)
{
    struct Case {
        int32_t kind;
        uint32_t count;
        std::vector<std::vector<uint32_t>> expected;
    } cases[] = {
        {4, 4, {{0, 1, 2}, {2, 1, 3}}},
        {4, 5, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}},
        {2, 3, {{0, 1}, {1, 2}, {2, 0}}},
        {2, 1, {{0, 0}}},
        {33, 3, {{0, 1}, {1, 2}}},
        {5, 4, {{0, 1, 2}, {0, 2, 3}}},
        {7, 4, {{1, 0, 2}, {2, 3, 1}}},
        {8, 4, {{0, 1, 2}, {2, 3, 0}}},
        {9, 2, {{0}, {1}}},
        // Malformed runs stay inside the data.
        {6, 4, {{0, 1, 2}}},
        {8, 3, {}},
    };
    for (const Case& c : cases) {
        Counter sink;
        walkRun(SPrimitiveRun{c.kind, 0, c.count}, nullptr, 0, 8, sink);
        EXPECT_EQ(sink.seen, c.expected) << "kind " << c.kind << " count " << c.count;
    }
    // Vertex numbers past the stream are skipped.
    Counter sink;
    const uint32_t idx[3] = {0, 99, 1};
    // The run asks for five entries but the index array has three, so reading stops there; 99 lies
    // outside the eight vertices, which leaves 0 and 1.
    walkRun(SPrimitiveRun{0, 0, 5}, idx, 3, 8, sink);
    EXPECT_EQ(sink.seen, (std::vector<std::vector<uint32_t>>{{0}, {1}}));
}

TEST(FlatPicking, EachGraphicGetsOneHitWithItsSmallestDistance)
{
    SVertexStream vs;
    fillStream(vs, {0, 0, 1, 0, 0, 3, 0.5f, 0}, false);
    CBatchSet set(0, 2);
    set.vertices.assign(vs);
    // The children hold only ranges into the stream of the set: this one starts at vertex 0, the
    // next at vertex 2.
    auto* a = new CBatch(1, SPrimitiveRun{0, 0, 2}); // points (0,0) and (1,0)
    auto* b = new CBatch(2, SPrimitiveRun{0, 2, 2}); // points (0,3) and (0.5,0)
    a->ComputeBounds(vs);
    b->ComputeBounds(vs);
    set.addChild(a);
    set.addChild(b);
    set.ComputeBounds();

    std::vector<SHitRecord> hits;
    C2dGraphicsIntersector flat;
    flat.hits = &hits;
    // From the centre (0.9, 0) the nearest point of a is (1, 0), giving 0.01, and that of b is
    // (0.5, 0), giving 0.16.
    flat.circle = SCircle{F(0.9f), F(0), F(1)};
    flat.queryRect = rect<fixed>(F(-0.1f), F(-1), F(1.9f), F(1));
    // Wider than 32 bits, so a context cut short on its way to the hit record would be noticed.
    flat.context = 0xABCDEF012345ull;
    set.enumerate(flat);
    ASSERT_EQ(hits.size(), 1u); // the second is recorded by the next call
    // A graphic's hit is held back until the next graphic or stream begins, so this call is needed
    // to write the last one.
    flat.setVertexStream(nullptr, nullptr);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].graphic, a);
    EXPECT_NEAR(toFloat(hits[0].distance), 0.01f, 1e-5f);
    EXPECT_EQ(hits[1].graphic, b);
    EXPECT_NEAR(toFloat(hits[1].distance), 0.16f, 1e-5f);
    EXPECT_EQ(hits[1].context, 0xABCDEF012345ull);
}

// ---------------------------------------------------------------- the pick cone

const SPickRecord alongX{P3(0, 0, 0), P3(1, 0, 0), F(0.99f)};

TEST(ConePicking, PointsAndSegments)
{
    fixed d2;
    // The record's 0.99 is the squared cosine of the half angle, so the cone's radius at x = 10 is
    // 10 * sqrt(1 / 0.99 - 1), about 1.005. An offset of 0.5 is inside and 2 is outside; the value
    // returned is measured from the apex.
    ASSERT_TRUE(pointInCone(alongX, P3(10, 0.5f, 0), d2));
    EXPECT_EQ(toFloat(d2), 100.25f);
    EXPECT_FALSE(pointInCone(alongX, P3(10, 2, 0), d2));
    // A point behind the apex has the same squared cosine as one in front, so the side has to be
    // tested separately.
    EXPECT_FALSE(pointInCone(alongX, P3(-10, 0, 0), d2));
    EXPECT_FALSE(pointInCone(alongX, P3(0, 0, 0), d2));

    ASSERT_TRUE(segmentHitsCone(alongX, P3(10, 1, -5), P3(10, 1, 5), d2));
    EXPECT_NEAR(toFloat(d2), 101.0f, 1e-3f);
    // An offset of 1 was within the radius of 1.005 at this depth, while 1.1 is not.
    EXPECT_FALSE(segmentHitsCone(alongX, P3(10, 1.1f, -5), P3(10, 1.1f, 5), d2));
    ASSERT_TRUE(segmentHitsCone(alongX, P3(-5, 0, 0), P3(20, 0, 0), d2));
    EXPECT_NEAR(toFloat(d2), 0.0f, 1e-4f);
    EXPECT_FALSE(segmentHitsCone(alongX, P3(-5, 0, 0), P3(-20, 0, 0), d2));

    vector3d<fixed> nearest;
    // The nearest point lies 30 / 104 of the way along, at about (10.577, -2.115).
    EXPECT_NEAR(toFloat(segmentNearestPoint3d(P3(0, 0, 0), P3(10, -5, 0), P3(12, 5, 0), &nearest)), 116.35f, 0.01f);
    EXPECT_NEAR(toFloat(nearest.x), 10.577f, 0.001f);
    EXPECT_NEAR(toFloat(nearest.y), -2.115f, 0.001f);
}

TEST(ConePicking, TriangleFacesAndEdges)
{
    fixed d;
    ASSERT_TRUE(coneHitsTriangle(alongX, P3(5, -1, -1), P3(5, 1, -1), P3(5, 0, 2), false, &d));
    // The axis meets the face at x = 5, stored as minus the square. Both windings count.
    EXPECT_EQ(toFloat(d), -25.0f);
    ASSERT_TRUE(coneHitsTriangle(alongX, P3(5, 0, 2), P3(5, 1, -1), P3(5, -1, -1), false, &d));
    EXPECT_EQ(toFloat(d), -25.0f);
    EXPECT_FALSE(coneHitsTriangle(alongX, P3(-5, -1, -1), P3(-5, 1, -1), P3(-5, 0, 2), true, &d));

    struct Case {
        vector3d<fixed> p;
        bool inside;
    } cases[] = {
        {P3(1, 1, 0), true},  {P3(0, 0, 0), true},  {P3(2, 0, 0), true},  {P3(0, 2, 0), true},  {P3(2, 2, 0), false},
        {P3(3, 1, 0), false}, {P3(4, 0, 0), false}, {P3(0, 4, 0), false}, {P3(1, 1, 5), true},
    };
    // The edges from the first vertex count as inside, the edge opposite it does not, nor do its
    // ends. The point (1, 1, 5) passes although it is off the plane, so callers must supply a
    // point in the plane.
    for (const Case& c : cases)
        EXPECT_EQ(pointInTriangle3d(P3(0, 0, 0), P3(4, 0, 0), P3(0, 4, 0), c.p), c.inside) << toFloat(c.p.x) << "," << toFloat(c.p.y);

    // Only the edge b-c lies near the axis: an edge hit, with edges tested.
    EXPECT_FALSE(coneHitsTriangle(alongX, P3(10, 5, 0), P3(10, 0.2f, -1), P3(10, 0.2f, 1), false, &d));
    ASSERT_TRUE(coneHitsTriangle(alongX, P3(10, 5, 0), P3(10, 0.2f, -1), P3(10, 0.2f, 1), true, &d));
    // Edge hits keep a positive square, here a little over 100, which tells them apart from face
    // hits.
    EXPECT_GT(toFloat(d), 100.0f);
}

TEST(ConePicking, LayerIntersectorRecordsTheFaceValueAndSkipsFarGraphics)
{
    // Two triangles facing the axis at x = 5 and x = 8 in one batch.
    SVertexStream vs;
    fillStream(vs, {5, -1, -1, 5, 1, -1, 5, 0, 2, 8, -1, -1, 8, 1, -1, 8, 0, 2}, true);
    CVertexMaterialBatch batch(3, new SPrimitiveRun[1]{SPrimitiveRun{6, 0, 6}}, 1, nullptr);
    batch.vertices.assign(vs);
    batch.box = box3d<fixed>(P3(5, -1, -1), P3(8, 1, 2));

    CLayerIntersector li(nullptr);
    li.setQuery(alongX, SCircle{F(5), F(0), F(3)});
    EXPECT_EQ(li.testGraphic(&batch, true, 77), 1);
    ASSERT_EQ(li.hitList.size(), 1u);
    // The smallest value wins, and with negated squares -64 is below -25.
    EXPECT_EQ(toFloat(li.hitList[0].distance), -64.0f); // the farther face
    EXPECT_EQ(li.hitList[0].context, 77u);

    // A geometry graphic outside the query box is not walked.
    CVertexMaterialBatch far(4, new SPrimitiveRun[1]{SPrimitiveRun{6, 0, 3}}, 1, nullptr);
    far.vertices.assign(vs);
    far.box = box3d<fixed>(P3(50, 50, 0), P3(60, 60, 0));
    // The vertices are the same as before; only the box is far away, so the rejection comes from
    // the box.
    EXPECT_EQ(li.testGraphic(&far, true, 0), 0);

    // Owned testing keeps a hit graphic and deletes a missed one.
    li.picking = 1;
    auto* kept = new CVertexMaterialBatch(5, new SPrimitiveRun[1]{SPrimitiveRun{6, 0, 3}}, 1, nullptr);
    kept->vertices.assign(vs);
    kept->box = box3d<fixed>(P3(5, -1, -1), P3(5, 1, 2));
    EXPECT_EQ(li.testGraphicOwned(kept, true, 0), 1);
    EXPECT_EQ(li.picked.size(), 1u);
    auto* missed = new CVertexMaterialBatch(6, new SPrimitiveRun[1]{SPrimitiveRun{6, 0, 3}}, 1, nullptr);
    missed->box = box3d<fixed>(P3(50, 50, 0), P3(60, 60, 0));
    // The batch has been deleted by this call, so missed must not be used afterwards.
    EXPECT_EQ(li.testGraphicOwned(missed, true, 0), 0);
    EXPECT_EQ(li.picked.size(), 1u);
    li.reset();
    EXPECT_TRUE(li.hitList.empty());
    EXPECT_TRUE(li.picked.empty());
}

TEST(ConePicking, FlatStreamsGoToTheFlatIntersector)
{
    SVertexStream vs;
    fillStream(vs, {0, 0, 10, 0}, false);
    CVertexMaterialBatch line(8, new SPrimitiveRun[1]{SPrimitiveRun{1, 0, 2}}, 1, nullptr);
    line.vertices.assign(vs);
    line.ComputeBounds(line.vertices);

    CLayerIntersector li(nullptr);
    // Looking straight down at (5, 0.5): the pick circle is centred there.
    li.setQuery(SPickRecord{P3(5, 0.5f, 100), P3(0, 0, -1), F(0.99f)});
    EXPECT_EQ(toFloat(li.flat.circle.x), 5.0f);
    EXPECT_NEAR(toFloat(li.flat.circle.r), 100.0f * std::sqrt(1.0f / 0.99f - 1.0f), 0.01f);
    EXPECT_EQ(li.testGraphic(&line, true, 0), 1);
    ASSERT_EQ(li.hitList.size(), 1u);
    // The line runs along y = 0, half a unit from the centre, and 0.5 squared is 0.25.
    EXPECT_NEAR(toFloat(li.hitList[0].distance), 0.25f, 1e-4f);
}

} // namespace
} // namespace maprender_test
