#include "maprender/dynamic_layers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

#include "engine/numbers/map_camera.h"
#include "map_test_support.h"
#include "maprender/batches.h"
#include "maprender/bold_line.h"
#include "maprender/draw_stages.h"
#include "maprender/geometry.h"
#include "maprender/map_graphics.h"
#include "maprender/render_material.h"
#include "maprender/scene_node.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace maprender_test {
namespace {

std::vector<int32_t> words(const SVertexStream& s)
{
    std::vector<int32_t> w(static_cast<size_t>(s.count) * 2);
    std::memcpy(w.data(), s.data, w.size() * 4);
    return w;
}

std::vector<uint32_t> indexList(const SIndexStream& s) { return std::vector<uint32_t>(s.data, s.data + s.count); }

TEST(BoldLine, AStraightStripOfThreeVertices)
{
    SVertexStream vs;
    fillStream(vs, {0, 0, 10, 0, 20, 0}, false);
    auto* m = new CMaterial(1, 0, 0);
    std::unique_ptr<CVertexMaterialBatch> band(buildBoldLine(vs, nullptr, SPrimitiveRun{1, 0, 3}, m, toFixed16(2), 77));
    ASSERT_TRUE(band);
    EXPECT_EQ(band->getKey(), 77u);
    EXPECT_EQ(m->referenceCount, 1);
    ASSERT_EQ(band->vertices.count, 6);
    // Pairs across the line at each vertex, one unit (half the width) away.
    EXPECT_EQ(words(band->vertices),
              (std::vector<int32_t>{0, -65536, 0, 65536, toFixed16(10), -65536, toFixed16(10), 65536, toFixed16(20), -65536,
                                    toFixed16(20), 65536}));
    EXPECT_EQ(indexList(band->indices), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 0, 2, 4, 5, 3, 1}));
    ASSERT_EQ(band->runCount, 2);
    EXPECT_EQ(band->runs[0].kind, 7);
    EXPECT_EQ(band->runs[0].count, 6u);
    EXPECT_EQ(band->runs[1].kind, 2);
    EXPECT_EQ(band->runs[1].first, 6u);
}

TEST(BoldLine, CornersFollowTheBisectorAndLoopsKeepEveryPair)
{
    SVertexStream vs;
    fillStream(vs, {0, 0, 10, 0, 10, 10}, false);
    std::unique_ptr<CVertexMaterialBatch> corner(buildBoldLine(vs, nullptr, SPrimitiveRun{1, 0, 3}, nullptr, toFixed16(2), 1));
    const std::vector<int32_t> w = words(corner->vertices);
    // The middle pair at 45 degrees, one unit from the corner (not lengthened).
    const double dx = (w[4] - toFixed16(10)) / 65536.0, dy = w[5] / 65536.0;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 1.0, 1e-3);
    EXPECT_NEAR(std::fabs(dx), std::fabs(dy), 1e-3);

    // A loop of three vertices makes four pairs, all inside the arrays.
    std::unique_ptr<CVertexMaterialBatch> loop(buildBoldLine(vs, nullptr, SPrimitiveRun{2, 0, 3}, nullptr, toFixed16(2), 1));
    EXPECT_EQ(loop->vertices.count, 8);
    EXPECT_EQ(loop->indices.count, 16);

    // Width 0: no area.
    std::unique_ptr<CVertexMaterialBatch> thin(buildBoldLine(vs, nullptr, SPrimitiveRun{1, 0, 3}, nullptr, 0, 1));
    const std::vector<int32_t> t = words(thin->vertices);
    for (size_t i = 0; i < t.size(); i += 4) {
        EXPECT_EQ(t[i], t[i + 2]);
        EXPECT_EQ(t[i + 1], t[i + 3]);
    }
}

TEST(BoldLine, CoordinatesAtTheEndsOfTheRangeWrapInsteadOfOverflowing)
{
    // Float positions of a project saturate to the extremes of 16.16; the
    // band around them wraps as 32-bit words.
    SVertexStream vs;
    int32_t* w = new int32_t[4]{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX};
    vs.setData(reinterpret_cast<uint8_t*>(w), 2, 0);
    std::unique_ptr<CVertexMaterialBatch> band(
        buildBoldLine(vs, nullptr, SPrimitiveRun{1, 0, 2}, nullptr, INT32_MAX, 1));
    ASSERT_NE(band, nullptr);
    const std::vector<int32_t> v = words(band->vertices);
    ASSERT_EQ(v.size(), 8u);
    // The segment's normal is (0, -1) (the difference of the x words wraps to
    // -1/65536): the pair at the first vertex lies half the width below and
    // above it, the one above wrapping past the top of the range.
    EXPECT_EQ(v[0], INT32_MAX);
    EXPECT_EQ(v[1], 0x40000000);
    EXPECT_EQ(v[2], INT32_MAX);
    EXPECT_EQ(v[3], static_cast<int32_t>(0xBFFFFFFEu));
}

// The box of a batch's vertices as the geometry code has always made it:
// extended point by point, the numbers compared as numbers.
box3d<fixed> boxPointByPoint(const CBatch& b, const SVertexStream& vs)
{
    const fixed L = largestFixed();
    box3d<fixed> box({L, L, L}, {-L, -L, -L});
    const uint32_t vertexCount = vs.data && vs.count > 0 ? static_cast<uint32_t>(vs.count) : 0;
    const uint32_t* idx = b.indices.count > 0 ? b.indices.data : nullptr;
    const uint32_t indexCount = idx ? static_cast<uint32_t>(b.indices.count) : 0;
    for (int32_t r = 0; r < b.runCount; ++r) {
        const uint64_t end = static_cast<uint64_t>(b.runs[r].first) + b.runs[r].count;
        for (uint64_t k = b.runs[r].first; k < end; ++k) {
            if (idx && k >= indexCount)
                break;
            const uint64_t v = idx ? idx[k] : k;
            if (v >= vertexCount)
                continue;
            const vector2d<fixed> p = readVertex2d(vs, static_cast<uint32_t>(v));
            extendByPoint(box, vector3d<fixed>(p.x, p.y, fixed()));
        }
    }
    return box;
}

std::vector<uint32_t> boxWords(const box3d<fixed>& b)
{
    return {b.minEdge.x.word, b.minEdge.y.word, b.minEdge.z.word, b.maxEdge.x.word, b.maxEdge.y.word, b.maxEdge.z.word};
}

// The box a band is given, and the one CBatch::ComputeBounds finds, are the
// box of its vertices extended point by point, word for word: lines of
// every kind over positions of every size, words that make the same
// number, words at the edges of the 16.16 range whose band wraps, and lines
// drawn at random; then runs that reach past their indices or name
// vertices past the stream, and no runs at all.
TEST(BoldLine, TheBandsBoxIsTheBoxOfItsVerticesPointByPoint)
{
    struct Case {
        const char* name;
        std::vector<int32_t> xy;
        int32_t kind;
        int32_t width;
    };
    std::vector<Case> cases = {
        {"a strip", {0, 0, 10 << 16, 0, 10 << 16, 10 << 16}, 1, 2 << 16},
        {"a loop below zero", {-(5 << 16), -(7 << 16), -(1 << 16), -(9 << 16), -(3 << 16), -(2 << 16)}, 2, 3 << 16},
        {"separate pairs", {0x7FFF, 0x8000, 0xFFFF, 0x10000, -0x10000, -0x8000, 0x1FFFF, -0x1FFFF}, 3, 0x20000},
        // Words that differ below the number's 25 bits: the same numbers.
        {"words of one number", {0x12345670, 0x12345671, 0x1234567F, 0x12345601, 0x12345688, 0x12345600}, 1, 4},
        {"the ends of the range", {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MIN}, 2, INT32_MAX},
        {"width zero", {3 << 16, 4 << 16, 3 << 16, 4 << 16}, 1, 0},
    };
    uint32_t seed = 12345u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int n = 0; n < 200; ++n) {
        Case c{"a random line", {}, static_cast<int32_t>(1 + next() % 3), static_cast<int32_t>(next() >> (1 + next() % 20))};
        const uint32_t shift = next() % 24; // positions of every size
        const uint32_t count = 2 + next() % 12;
        for (uint32_t k = 0; k < 2 * count; ++k)
            c.xy.push_back(static_cast<int32_t>(next()) >> shift);
        cases.push_back(std::move(c));
    }
    for (const Case& c : cases) {
        SVertexStream vs;
        auto* bytes = new uint8_t[c.xy.size() * 4];
        std::memcpy(bytes, c.xy.data(), c.xy.size() * 4);
        vs.setData(bytes, static_cast<int32_t>(c.xy.size() / 2), 0);
        const SPrimitiveRun run{c.kind, 0, static_cast<uint32_t>(c.xy.size() / 2)};
        std::unique_ptr<CVertexMaterialBatch> band(buildBoldLine(vs, nullptr, run, nullptr, c.width, 1));
        ASSERT_NE(band, nullptr) << c.name;
        const std::vector<uint32_t> expected = boxWords(boxPointByPoint(*band, band->vertices));
        EXPECT_EQ(boxWords(band->box), expected) << c.name;
        band->ComputeBounds(band->vertices);
        EXPECT_EQ(boxWords(band->box), expected) << c.name;
    }

    // Runs past their indices and indices past the vertices are passed
    // over; a batch whose runs name no vertex keeps the inverted box.
    SVertexStream vs;
    fillStream(vs, {-3, 5, 7, -2, 0.5, 0.25}, false);
    const std::vector<std::vector<SPrimitiveRun>> runLists = {
        {{1, 0, 3}}, {{1, 1, 9}}, {{2, 2, 1}, {1, 0, 1}}, {{1, 3, 2}}, {}};
    for (const auto& list : runLists) {
        auto* runs = list.empty() ? nullptr : new SPrimitiveRun[list.size()];
        std::copy(list.begin(), list.end(), runs);
        CVertexMaterialBatch b(1, runs, static_cast<int32_t>(list.size()));
        uint32_t words[] = {2, 0, 7, 1};
        SIndexStream source;
        source.data = words;
        source.count = 4;
        b.indices.assign(source);
        source.data = nullptr;
        source.count = 0;
        b.ComputeBounds(vs);
        EXPECT_EQ(boxWords(b.box), boxWords(boxPointByPoint(b, vs))) << list.size();
    }
}

struct RouteFrame {
    RouteFrame()
        : camera(new MapCamera(nullptr, rect<int>(0, 0, 480, 800), fixed::fromInt(96), 1000,
                               box3d<fixed>({F(0), F(0), F(0)}, {F(10000), F(10000), F(2000)}), vector3d<fixed>(F(5000), F(5000), F(1000)))),
          stages(nullptr, camera.get(), nullptr), root(&stages, nullptr), map(&stages)
    {
    }
    std::unique_ptr<MapCamera> camera;
    CDrawStageSet stages;
    CSceneNode root;
    CMap map;
};

TEST(BoldLineLayer, TheRouteWidthIsHalfMillimetresOnTheScreen)
{
    RouteFrame f;
    // At scale 2000 a millimetre on the screen is 2 metres (scene units) on the map.
    f.camera->mapUnit->set(96, F(2000));
    CDynamicBoldLineLayer route(0x10002, "dyn:inf:tr_route", F(2.25f), &f.map, nullptr, 0, 0x08);
    EXPECT_STREQ(route.getName(), "dyn:inf:tr_route");
    // 2.25 half-millimetres: a band 1.125 mm wide, 2.25 scene units.
    EXPECT_NEAR(toFloat(route.mapWidth), 2.25f, 0.01f);
    CDynamicBoldLineLayer none(0x10009, "none", fixed(), &f.map, nullptr, 0, 0);
    EXPECT_TRUE(none.mapWidth.isZero());
}

CBatchSet* lineSet(uint32_t key, int ranges, uint32_t colour = 0)
{
    auto* set = new CBatchSet(key, 1);
    fillStream(set->vertices, {0, 0, 10, 0, 20, 0}, false);
    auto* runs = new SPrimitiveRun[3]{SPrimitiveRun{1, 0, 3}, SPrimitiveRun{1, 0, 2}, SPrimitiveRun{1, 1, 2}};
    auto* line = new CMaterialBatch(key, runs, ranges, nullptr);
    if (colour)
        line->setColor(colour);
    set->addChild(line);
    set->ComputeBounds();
    return set;
}

TEST(BoldLineLayer, ObjectsGetBandsForTheirFirstRangesRebuiltEachUpdate)
{
    RouteFrame f;
    f.camera->mapUnit->set(96, F(2000));
    CDynamicBoldLineLayer route(0x10002, "dyn:inf:tr_route", F(2.25f), &f.map, nullptr, 0, 0x08);
    auto* object = new CMapDynamics(&route, lineSet(5, 3, 0x40FF0000u));
    // A graphics object wrapping a set of two material batches.
    auto* wrapped = new CBatchSet(6, 1);
    fillStream(wrapped->vertices, {0, 0, 1, 1}, false);
    auto* inner = new CBatchSet(6, 2);
    fillStream(inner->vertices, {0, 0, 5, 5}, false);
    inner->addChild(new CMaterialBatch(61, new SPrimitiveRun[1]{SPrimitiveRun{1, 0, 2}}, 1, nullptr));
    inner->addChild(new CMaterialBatch(62, new SPrimitiveRun[1]{SPrimitiveRun{1, 0, 2}}, 1, nullptr));
    wrapped->addChild(new CGraphicsObject(inner));
    auto* other = new CMapDynamics(&route, wrapped);

    for (int update = 0; update < 2; ++update) {
        route.updateForCamera(f.camera.get(), false);
        ASSERT_NE(object->node->firstChild, nullptr);
        EXPECT_EQ(object->node->firstChild, object->node->lastChild);
        EXPECT_FALSE(object->node->flags & CSceneNode::Drawn);
        auto* bands = dynamic_cast<CBatchSet*>(object->node->firstChild->graphics);
        ASSERT_NE(bands, nullptr);
        ASSERT_EQ(bands->children.size(), 1u); // the first range only
        auto* band = dynamic_cast<CVertexMaterialBatch*>(bands->children[0]);
        ASSERT_NE(band, nullptr);
        EXPECT_EQ(band->vertices.count, 6);
        ASSERT_EQ(band->colours.count, 2);
        EXPECT_EQ(band->colours.data[0], 0x40FF0000u);

        auto* otherBands = dynamic_cast<CBatchSet*>(other->node->firstChild->graphics);
        ASSERT_NE(otherBands, nullptr);
        ASSERT_EQ(otherBands->children.size(), 2u);
        EXPECT_EQ(otherBands->children[0]->getKey(), 6u);
        EXPECT_EQ(otherBands->children[1]->getKey(), 6u);
    }
}

TEST(BoldLineLayer, AMapObjectDrawnAsAWideLineKeepsItsBand)
{
    // A route piece of the map that is a wide line already: its graphic
    // holds a band with vertices of its own, not a thin line over the
    // object's vertices.
    RouteFrame f;
    f.camera->mapUnit->set(96, F(2000));
    CDynamicBoldLineLayer route(0x10002, "dyn:inf:tr_route", F(2.25f), &f.map, nullptr, 0, 0x08);
    SVertexStream line;
    fillStream(line, {0, 0, 10, 0, 20, 0}, false);
    CVertexMaterialBatch* piece = buildBoldLine(line, nullptr, SPrimitiveRun{1, 0, 3}, nullptr, 2 << 16, 7);
    ASSERT_NE(piece, nullptr);
    piece->setColor(0xFFFF601Cu);
    auto* inner = new CBatchSet(7, 1);
    fillStream(inner->vertices, {0, 0, 10, 0, 20, 0}, false);
    inner->addChild(piece);
    auto* whole = new CBatchSet(7, 1);
    whole->addChild(new CGraphicsObject(inner));
    whole->ComputeBounds();
    auto* object = new CMapDynamics(&route, whole);

    route.updateForCamera(f.camera.get(), false);
    ASSERT_NE(object->node->firstChild, nullptr);
    auto* bands = dynamic_cast<CBatchSet*>(object->node->firstChild->graphics);
    ASSERT_NE(bands, nullptr);
    ASSERT_EQ(bands->children.size(), 1u);
    auto* band = dynamic_cast<CVertexMaterialBatch*>(bands->children[0]);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(words(band->vertices), words(piece->vertices));
    EXPECT_EQ(indexList(band->indices), indexList(piece->indices));
    ASSERT_GT(band->colours.count, 0);
    EXPECT_EQ(band->colours.data[0], 0xFFFF601Cu);
}

} // namespace
} // namespace maprender_test
