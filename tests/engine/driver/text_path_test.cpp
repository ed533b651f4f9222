/*
 * Checks how text is laid along a polyline: where each glyph starts, which way it turns, and which
 * inputs are refused. A fake style supplies fixed glyph sizes, so expected positions can be worked
 * out by hand. Most tests call a layout method on a fresh path and then read the result back,
 * either through Rewind and NextGlyph or straight from placements(). Later tests feed the same
 * walk from indexed integer vertices and from a 16.16 vertex stream, where the points are picked
 * by index and scaled first. Coordinates follow the screen, with y growing downwards, while angles
 * are degrees counterclockwise.
 */
#include "engine/driver/text_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/softrender/render_streams.h"

using namespace NVPolyText;

namespace {

// Every character is `width` wide and 12 high, except those given their own width.
class FixedStyle : public LDrawStyle {
public:
    explicit FixedStyle(float w) : width(w) {}
    void Measure(const char16_t* text, uint32_t count, float& w, float& h) override
    {
        // The layout must ask for one character at a time; the log below and the choice of width
        // look only at text[0].
        EXPECT_EQ(count, 1u);
        measured.push_back(text[0]);
        w = text[0] == u'W' ? wide : width;
        h = 12.0f;
    }
    float width;
    // With 1 added this gives an advance of 20, twice the 10 that a width of 9 gives.
    float wide = 19.0f;
    // Grows with every call and is never cleared, so it also shows repeated or reordered
    // measuring.
    std::u16string measured;
};

struct Expected {
    float x, y, angle;
};

// Rewinds first, so it can be called again on the same layout. Angles are compared exactly because
// they come out as whole degrees; only positions get a tolerance. The last NextGlyph must fail, so
// surplus glyphs are caught and an empty list means no glyphs at all. A failed ASSERT leaves only
// this helper, not the calling test.
void expectPlacements(LTextPath& path, const std::vector<Expected>& expected, float tolerance = 1e-4f)
{
    path.Rewind();
    float x, y, angle;
    uint32_t start;
    int32_t count;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(path.NextGlyph(x, y, angle, start, count)) << i;
        EXPECT_NEAR(x, expected[i].x, tolerance) << i;
        EXPECT_NEAR(y, expected[i].y, tolerance) << i;
        EXPECT_EQ(angle, expected[i].angle) << i;
        EXPECT_EQ(start, i);
        EXPECT_EQ(count, 1);
    }
    EXPECT_FALSE(path.NextGlyph(x, y, angle, start, count));
}

std::unique_ptr<LTextPath> newPath() { return std::unique_ptr<LTextPath>(LTextPath::Create()); }

} // namespace

// The reverse check turns round paths that run leftwards or down the screen, so the text starts at
// the other end: down from (0, 0) to (0, 100) becomes up from (0, 100) at 90 degrees. A path
// already running up stays as it is.
TEST(TextPath, StraightPathsInEveryDirection)
{
    struct Case {
        const char* what;
        std::vector<LPathPoint> points;
        bool reverseCheck;
        std::vector<Expected> expected;
    } cases[] = {
        {"left to right", {{0, 0}, {100, 0}}, false, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}}},
        {"right to left, turned round", {{100, 0}, {0, 0}}, true, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}}},
        {"right to left as given", {{100, 0}, {0, 0}}, false, {{100, 0, 180}, {90, 0, 180}, {80, 0, 180}, {70, 0, 180}}},
        {"down the screen", {{0, 0}, {0, 100}}, false, {{0, 0, 270}, {0, 10, 270}, {0, 20, 270}, {0, 30, 270}}},
        {"down the screen, turned round", {{0, 0}, {0, 100}}, true, {{0, 100, 90}, {0, 90, 90}, {0, 80, 90}, {0, 70, 90}}},
        {"up the screen kept", {{0, 100}, {0, 0}}, true, {{0, 100, 90}, {0, 90, 90}, {0, 80, 90}, {0, 70, 90}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto path = newPath();
        FixedStyle style(9.0f);
        ASSERT_TRUE(path->Layout(u"Abcd", c.points, style, c.reverseCheck, 1));
        expectPlacements(*path, c.expected);
        EXPECT_EQ(style.measured, u"Abcd");
        EXPECT_EQ(path->placements()[0].advance, 10.0f);
        EXPECT_EQ(path->placements()[0].height, 12.0f);
    }
}

TEST(TextPath, TextLongerThanThePathGoesStraightOnWithEachAdvance)
{
    auto path = newPath();
    FixedStyle style(9.0f);
    std::vector<LPathPoint> points{{0, 0}, {30, 0}, {30, 25}};
    // a, b, c along the top, d down the side, W (advance 20) from within
    // reach of the end to the point beyond it, e and f further down, each by
    // its own advance (W's chord is not scaled by 20 / 10 a second time).
    ASSERT_TRUE(path->Layout(u"abcdWef", points, style, false, 1));
    // W starts at (30, 10) with 15 units of path left but needs 20, so the last segment's
    // direction is continued to (30, 30), 5 past the end.
    expectPlacements(*path, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 270}, {30, 10, 270}, {30, 30, 270}, {30, 40, 270}});
}

// The advance is measured as a straight chord, not along the path. From (20, 0), the point (25, 8)
// is only 9.43 away, so the walk goes on to (25, 9), 10.30 away, although 14 units of path were
// used.
TEST(TextPath, ChordsAcrossABendTakeTheChordsDirection)
{
    auto path = newPath();
    FixedStyle style(9.0f);
    std::vector<LPathPoint> points{{0, 0}, {25, 0}, {25, 40}};
    ASSERT_TRUE(path->Layout(u"abcdefghi", points, style, false, 1));
    expectPlacements(*path, {{0, 0, 0},
                             {10, 0, 0},
                             {20, 0, 299},
                             {25, 9, 270},
                             {25, 19, 270},
                             {25, 29, 270},
                             {25, 39, 270},
                             {25, 49, 270},
                             {25, 59, 270}});
    // The corner chord runs from (20, 0) to (25, 9): longer than the
    // advance by less than one step of the walk, at 299 degrees.
    path->Rewind();
    EXPECT_EQ(path->placements()[2].angle, 299.0f);
}

TEST(TextPath, DiagonalChordsAreNeverShorterThanTheAdvance)
{
    auto path = newPath();
    FixedStyle style(6.5f);
    std::vector<LPathPoint> points{{3.25, 7.5}, {40.5, 61.0}, {120.0, 58.0}, {160.0, -20.0}};
    ASSERT_TRUE(path->Layout(u"Lenina street", points, style, false, 0));
    // Thirteen placements for thirteen characters: the space gets one too.
    const auto& p = path->placements();
    ASSERT_EQ(p.size(), 13u);
    // Stops before the last glyph, which has no following one to form a chord with. The lower
    // bound is the width 6.5 plus 1, less float rounding; the upper leaves room for the walk's
    // final step to overshoot.
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        const double chord = std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
        EXPECT_GE(chord, 7.5 - 1e-4) << i;
        EXPECT_LE(chord, 7.5 + 1.5) << i;
        EXPECT_GE(p[i].angle, 0.0f);
        EXPECT_LT(p[i].angle, 360.0f);
    }
    // The exact angle is about 304.85, so the fraction is dropped, not rounded.
    EXPECT_EQ(p[0].angle, 304.0f); // atan(53.5 / 37.25) below the x axis of the screen
}

TEST(TextPath, EmptyTextAndSinglePoint)
{
    auto path = newPath();
    FixedStyle style(9.0f);
    std::vector<LPathPoint> line{{0, 0}, {100, 0}};
    ASSERT_TRUE(path->Layout(u"", line, style, false, 1));
    expectPlacements(*path, {});

    std::vector<LPathPoint> point{{5, 7}};
    // With no direction to follow, the glyphs pile up on the point at angle 0, and the reverse
    // check changes nothing.
    ASSERT_TRUE(path->Layout(u"abc", point, style, true, 1));
    expectPlacements(*path, {{5, 7, 0}, {5, 7, 0}, {5, 7, 0}});

    std::vector<LPathPoint> none;
    // Failure here also discards the three glyphs of the layout before, unlike LayoutIndexed,
    // which keeps the last layout when it refuses its indices.
    EXPECT_FALSE(path->Layout(u"abc", none, style, true, 1));
    expectPlacements(*path, {});
}

TEST(TextPath, BadCoordinatesAndMeasuresEndTheWalk)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double bad : {inf, -inf, nan}) {
        auto path = newPath();
        FixedStyle style(9.0f);
        std::vector<LPathPoint> points{{0, 0}, {bad, 0}, {100, 0}};
        EXPECT_FALSE(path->Layout(u"abc", points, style, false, 1));
        expectPlacements(*path, {});
    }

    // Coordinates too large for whole steps, a path far longer than the
    // text, measures that are huge or not numbers: each layout ends.
    struct Case {
        const char* what;
        std::vector<LPathPoint> points;
        float width;
    } cases[] = {
        {"far away", {{1e17, 1e17}, {1e17 + 1e3, 1e17 + 5e2}}, 9.0f},
        {"long path", {{-1e12, 0}, {1e12, 3}}, 9.0f},
        {"huge advance", {{0, 0}, {100, 50}, {200, 0}}, 1e30f},
        {"advance not a number", {{0, 0}, {100, 50}, {200, 0}}, std::numeric_limits<float>::quiet_NaN()},
        {"negative advance", {{0, 0}, {100, 50}, {200, 0}}, -1.0f},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto path = newPath();
        FixedStyle style(c.width);
        EXPECT_TRUE(path->Layout(u"abcdef", c.points, style, true, 1));
        // Odd measures must not lose glyphs: all six characters still get a placement, with an
        // angle in [0, 360).
        EXPECT_EQ(path->placements().size(), 6u);
        for (const auto& p : path->placements()) {
            EXPECT_FALSE(std::isnan(p.angle));
            EXPECT_GE(p.angle, 0.0f);
            EXPECT_LT(p.angle, 360.0f);
        }
    }
}

// dy is in screen terms, so (0, -1) points up and gives 90. (5, 9) is the corner chord of the bend
// test, and a zero vector gives 0 instead of an undefined direction.
TEST(TextPath, DirectionAngles)
{
    struct Case {
        double dx, dy, angle;
    } cases[] = {{1, 0, 0},     {0, -1, 90},  {-1, 0, 180}, {0, 1, 270},  {1, -1, 45},
                 {-1, -1, 135}, {-1, 1, 225}, {1, 1, 315},  {5, 9, 299}, {0, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(directionAngle(c.dx, c.dy), c.angle) << c.dx << " " << c.dy;
}

TEST(TextPath, IndexedVerticesWithStrideOrderAndScale)
{
    // Vertices of three integers (x, y, z); the path uses 3, 0, 2.
    const int32_t vertices[] = {100, 0, 7, 999, 999, 7, 100, 50, 7, 0, 0, 7};
    const uint32_t indices[] = {3, 0, 2};
    // Twelve bytes from one vertex to the next, four vertices; z is skipped by the stride.
    LVertexArray array{vertices, 12, 4};
    auto path = newPath();
    FixedStyle style(4.0f);

    // Scaling by 0.1 makes the path (0, 0), (10, 0), (10, 5). The advance stays 4 + 1 = 5, so the
    // scale applies to the points and not to the text.
    ASSERT_TRUE(path->LayoutIndexed(u"ab", array, {indices, 3}, false, style, false, 1, 0.1));
    expectPlacements(*path, {{0, 0, 0}, {5, 0, 0}});

    // Reversed: from (10, 5) up to (10, 0), then left.
    ASSERT_TRUE(path->LayoutIndexed(u"ab", array, {indices, 3}, true, style, false, 1, 0.1));
    expectPlacements(*path, {{10, 5, 90}, {10, 0, 180}});

    // An empty list or an index beyond the vertices keeps the last layout.
    EXPECT_FALSE(path->LayoutIndexed(u"xyz", array, {indices, 0}, false, style, false, 1, 1.0));
    // Index 4 is the first one past the four vertices; the valid 0 before it must not let a
    // partial layout through.
    const uint32_t beyond[] = {0, 4};
    EXPECT_FALSE(path->LayoutIndexed(u"xyz", array, {beyond, 2}, false, style, false, 1, 1.0));
    expectPlacements(*path, {{10, 5, 90}, {10, 0, 180}});
}

TEST(TextPath, StreamVerticesInFixedPointCollapseRepeatedPoints)
{
    // 16.16 vertices: (0, 0), (0, 0), (20, 0), (20, 0), (20, 30).
    const int32_t xy[] = {0, 0, 0, 0, 20 << 16, 0, 20 << 16, 0, 20 << 16, 30 << 16};
    vxe::vxrender::SVertexStream stream;
    uint8_t* bytes = new uint8_t[sizeof xy];
    std::memcpy(bytes, xy, sizeof xy);
    stream.setData(bytes, 5, 0);
    // Indices 0 and 1 name equal points, as do 2 and 3. Such zero-length pieces have no direction,
    // so the third glyph, at (10, 0), must take 270 from the next real segment.
    const uint32_t indices[] = {0, 1, 2, 3, 4};
    auto path = newPath();
    FixedStyle style(4.0f);

    // Scale 0.5: the path (0, 0), (10, 0), (10, 15); advances of 5.
    ASSERT_TRUE(path->LayoutStream(u"abcd", stream, {indices, 5}, false, style, false, 1, 0.5f));
    expectPlacements(*path, {{0, 0, 0}, {5, 0, 0}, {10, 0, 270}, {10, 5, 270}});

    EXPECT_FALSE(path->LayoutStream(u"abcd", stream, {indices, 0}, false, style, false, 1, 1.0f));
    const uint32_t beyond[] = {5};
    EXPECT_FALSE(path->LayoutStream(u"abcd", stream, {beyond, 1}, false, style, false, 1, 1.0f));
}

// The second text is shorter (5 characters after 20), so the placements must fit in the storage
// already held; an unchanged data pointer shows that nothing was reallocated.
TEST(TextPath, RelayoutKeepsTheArraysCapacity)
{
    auto path = newPath();
    FixedStyle style(3.0f);
    std::vector<LPathPoint> points{{0, 0}, {1000, 0}};
    ASSERT_TRUE(path->Layout(u"a longer label first", points, style, false, 1));
    const auto* before = path->placements().data();
    ASSERT_TRUE(path->Layout(u"short", points, style, false, 1));
    EXPECT_EQ(path->placements().data(), before);
    EXPECT_EQ(path->placements().size(), 5u);
}
