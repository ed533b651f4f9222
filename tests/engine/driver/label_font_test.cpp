/*
 * Checks how the 3D label font measures text and places its glyphs. Each test builds a glyph file
 * in memory, opens a font on it with a driver that stores its calls, and compares the returned
 * sizes or the stored matrices, triangles and outlines with numbers worked out by hand. Label
 * vertices go in as 16.16 integers, and a glyph's place comes out in the world matrix recorded
 * with its triangles. Glyph units become model units by size / 1000, so the usual size 20 gives
 * the 0.02 seen in many checks.
 */
#include "engine/driver/label_font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../foundation/log_capture.h"
#include "fixtures/glyph_file_writer.h"
#include "font_test_support.h"

using namespace vxe;
using namespace vxe::vxr;
using fonttest::MemoryFile;
using fonttest::RecordingDriver;

namespace label_font_test {
namespace {

// 'A' spans x 0 to 0.5 and 'B' 0.1 to 0.6, both one unit high; 'C' has no glyph.
std::string testGlyphFile()
{
    fixtures::glyphs::GlyphFile f;
    f.wideCodes = true;
    f.glyphs = {fixtures::glyphs::boxGlyph(u'A', 0.0f, 0.0f, 0.5f, 1.0f), fixtures::glyphs::boxGlyph(u'B', 0.1f, 0.0f, 0.6f, 1.0f)};
    return fixtures::glyphs::write(f);
}

// An advance is the right edge of one glyph minus the left edge of the next, in 16.16 units. B's
// left edge of 0.1 becomes 6553 with the fraction cut off, so the quotient is kept here rather
// than 0.4.
const float advanceAB = 26215.0f / 65536.0f + 0.1f; // (32768 - 6553) / 65536 + letter spacing
const float advanceAA = 0.5f + 0.1f;

// Holds the objects and label arrays for one test. vertices points into raw and the index view
// points into indexList, so another call of setVertices or indices replaces what an earlier view
// showed.
struct Fixture {
    Fixture() : file(testGlyphFile())
    {
        driver = new RecordingDriver();
        font = new C3DFont(driver, file.file);
        material.AmbientColor = SColor32(0xFF112233u);
        material.BackfaceCulling = 1;
    }
    ~Fixture()
    {
        // The font holds its own reference on the driver, so it goes first, while the test still
        // holds one too.
        font->drop();
        driver->drop();
    }
    // 16.16 vertices of three integers each.
    void setVertices(const std::vector<std::array<float, 3>>& points)
    {
        raw.clear();
        // 1.0 becomes 65536, so a coordinate of 10 is stored as 655360. Three 4-byte integers make
        // the stride of 12 given below.
        for (const auto& p : points)
            for (float c : p)
                raw.push_back(static_cast<int32_t>(std::lround(c * 65536.0f)));
        vertices = SLabelVertices{raw.data(), 0, 12, static_cast<uint32_t>(points.size())};
    }
    SLabelIndices indices(const std::vector<uint32_t>& list)
    {
        indexList = list;
        return SLabelIndices{indexList.data(), static_cast<uint32_t>(indexList.size())};
    }

    MemoryFile file;
    RecordingDriver* driver;
    C3DFont* font;
    SMaterial material;
    std::vector<int32_t> raw;
    std::vector<uint32_t> indexList;
    SLabelVertices vertices;
};

} // namespace

TEST(LabelFont3D, MeasuresPenAdvances)
{
    Fixture f;
    struct Case {
        const char16_t* text;
        uint32_t maxCount;
        float width;
    } cases[] = {
        {u"AB", 100, advanceAB},
        {u"A", 100, 0.0f},
        {u" ", 100, 0.7f},
        {u"AC", 100, 0.7f},          // nothing for A, the space width for C
        {u"AB", 1, advanceAB},       // A's advance towards B
        {u"A B", 100, 0.1f + 0.7f},  // letter spacing before a space
        {u"AAB", 2, advanceAA + advanceAB},
        {u"", 100, 0.0f},
    };
    for (const Case& c : cases) {
        float width = -1.0f, height = -1.0f;
        f.font->measureText(c.text, c.maxCount, &width, &height, false);
        EXPECT_FLOAT_EQ(width, c.width) << std::u16string(c.text).size();
        EXPECT_EQ(height, 1.0f);
    }
    float width, height;
    // The last argument turns on scaling by the font size, 20 here, so the width becomes about 10.
    f.font->measureText(u"AB", 100, &width, &height, true);
    EXPECT_FLOAT_EQ(width, 20.0f * advanceAB);
    EXPECT_EQ(height, 20.0f);
    f.font->measureText(u"AB", 100, nullptr, nullptr, true);

    xDrawStyle style(f.font);
    style.Measure(u"AB", 1, width, height);
    EXPECT_FLOAT_EQ(width, 20.0f * advanceAB);
}

TEST(LabelFont3D, ReadsItsGlyphFileAndStaysEmptyOnABadOne)
{
    Fixture f;
    EXPECT_EQ(f.font->glyphs().size(), 2u);

    vxetest::LogCapture log;
    // The file is cut off after 150 bytes. The font then holds no glyphs and logs one line, but it
    // can still be used.
    MemoryFile damaged(testGlyphFile().substr(0, 150));
    C3DFont* empty = new C3DFont(f.driver, damaged.file);
    EXPECT_TRUE(empty->glyphs().empty());
    EXPECT_EQ(log.lines.size(), 1u);
    float width;
    empty->measureText(u"AB", 100, &width, nullptr, false);
    // With no glyphs, A and B each take the space width: 2 * 0.7.
    EXPECT_FLOAT_EQ(width, 1.4f);
    // One reference belongs to the fixture and one to each of the two fonts.
    EXPECT_EQ(f.driver->getReferenceCount(), 3);
    empty->drop();
    EXPECT_EQ(f.driver->getReferenceCount(), 2);
}

// A glyph file with one glyph that cannot be drawn (a triangle index past its
// vertices) and one whose outline ends go back: the font keeps the others,
// and the backward outline is drawn as an empty one.
TEST(LabelFont3D, ABadGlyphIsDroppedAndBackwardOutlinesStayInsideTheGlyph)
{
    fixtures::glyphs::GlyphFile file;
    file.wideCodes = true;
    fixtures::glyphs::Glyph bad = fixtures::glyphs::boxGlyph(u'C', 0.0f, 0.0f, 0.5f, 1.0f);
    // A box has four vertices, numbered 0 to 3, so index 9 points past them.
    bad.triangles[4] = 9;
    fixtures::glyphs::Glyph backwards = fixtures::glyphs::boxGlyph(u'A', 0.0f, 0.0f, 0.5f, 1.0f);
    // Each entry is the last vertex of an outline, and the next outline starts one after it. Ends
    // 3, 1, 3 give 0 to 3, then nothing because 1 comes before 4, then 2 to 3. Hence the two line
    // calls below, with counts 4 and 2.
    backwards.outlineEnds = {3, 1, 3};
    file.glyphs = {bad, backwards, fixtures::glyphs::boxGlyph(u'B', 0.1f, 0.0f, 0.6f, 1.0f)};
    MemoryFile bytes(fixtures::glyphs::write(file));
    RecordingDriver* driver = new RecordingDriver();
    vxetest::LogCapture log;
    C3DFont* font = new C3DFont(driver, bytes.file);
    EXPECT_EQ(font->glyphs().size(), 2u);
    EXPECT_EQ(font->glyphs().count(u'C'), 0u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].text.find("is dropped"), std::string::npos);

    std::vector<int32_t> raw{0, 0, 0};
    const SLabelVertices vertices{raw.data(), 0, 12, 1};
    uint32_t index = 0;
    SMaterial material;
    font->drawText(nullptr, u"A", vertices, SLabelIndices{&index, 1}, material);
    ASSERT_EQ(driver->lines.size(), 2u);
    EXPECT_EQ(driver->lines[0].first, 0u);
    EXPECT_EQ(driver->lines[0].count, 4u);
    EXPECT_EQ(driver->lines[1].first, 2u);
    EXPECT_EQ(driver->lines[1].count, 2u);
    font->drop();
    driver->drop();
}

TEST(LabelFont3D, PointLabelDrawsGlyphsAlongTheTurnedBaseline)
{
    Fixture f;
    CMatrix4<float> world;
    // Elements 12 and 13 are the x and y translation, so the label vertex (10, 20) ends up at (11,
    // 22).
    world[12] = 1.0f;
    world[13] = 2.0f;
    // Slot 1 holds the world transform. Glyphs are drawn through the same slot, so the font has to
    // put this matrix back, as the last check confirms.
    f.driver->matrices[1] = world;
    f.setVertices({{10.0f, 20.0f, 0.0f}});
    f.font->drawText(nullptr, u"AB", f.vertices, f.indices({0}), f.material);

    // Drawing turns culling off in the caller's own material, and the driver receives that same
    // object rather than a copy.
    EXPECT_EQ(f.material.BackfaceCulling, 0);
    ASSERT_EQ(f.driver->materials.size(), 1u);
    EXPECT_EQ(f.driver->materials[0], &f.material);

    ASSERT_EQ(f.driver->triangles.size(), 2u);
    const S3DGlyph& a = f.font->glyphs().at(u'A');
    const auto& first = f.driver->triangles[0];
    EXPECT_EQ(first.vertices, a.vertices.data());
    EXPECT_EQ(first.vertexCount, 4u);
    EXPECT_EQ(first.stride, 12u);
    EXPECT_EQ(first.indices, a.triangles.data());
    EXPECT_EQ(first.indexCount, 6u);
    EXPECT_EQ(first.kind, 6u);
    // Turned by 180 degrees at size 20, at the vertex moved by the saved world transform.
    EXPECT_NEAR(first.world[0], -0.02f, 1e-6f);
    EXPECT_NEAR(first.world[5], -0.02f, 1e-6f);
    EXPECT_NEAR(first.world[10], 0.02f, 1e-6f);
    EXPECT_NEAR(first.world[12], 11.0f, 1e-5f);
    EXPECT_NEAR(first.world[13], 22.0f, 1e-5f);
    // B starts A's advance further along the turned, scaled baseline.
    const auto& second = f.driver->triangles[1];
    // About 0.02 * 0.5 = 0.01 is taken off x, because the half turn makes the baseline run to the
    // left.
    EXPECT_NEAR(second.world[12], 11.0f - 0.02f * advanceAB, 1e-5f);
    EXPECT_NEAR(second.world[13], 22.0f, 1e-5f);

    // One outline of four vertices per glyph, in the material's ambient colour.
    ASSERT_EQ(f.driver->lines.size(), 2u);
    EXPECT_EQ(f.driver->lines[0].first, 0u);
    EXPECT_EQ(f.driver->lines[0].count, 4u);
    EXPECT_EQ(f.driver->lines[0].kind, 2u);
    EXPECT_EQ(f.driver->lines[0].colour, 0xFF112233u);
    EXPECT_EQ(f.driver->lines[0].indices, nullptr);

    EXPECT_EQ(f.driver->matrices[1], world);
}

TEST(LabelFont3D, MaterialSizeSpacesAndOutlineSwitch)
{
    Fixture f;
    f.setVertices({{0.0f, 0.0f, 0.0f}});
    // The size comes from the second material value, so a single value leaves the default of 20 in
    // force.
    float one[] = {3.0f};
    f.material.Values = one;
    f.material.ValueCount = 1;
    f.font->drawText(nullptr, u"A", f.vertices, f.indices({0}), f.material);
    EXPECT_EQ(f.font->size(), 20.0f);

    // Size 50 gives a scale of 0.05. The space draws nothing but moves the pen, so the second A
    // lands at -0.05 * 0.8 = -0.04.
    float values[] = {3.0f, 50.0f, 0.0f};
    f.material.Values = values;
    f.material.ValueCount = 3;
    f.font->outlineFlag = 0;
    f.driver->triangles.clear();
    f.driver->lines.clear();
    f.font->drawText(nullptr, u"A A", f.vertices, f.indices({0}), f.material);
    EXPECT_EQ(f.font->size(), 50.0f);
    ASSERT_EQ(f.driver->triangles.size(), 2u);
    EXPECT_TRUE(f.driver->lines.empty());
    // A, letter spacing before the space, the space width.
    EXPECT_NEAR(f.driver->triangles[1].world[12], -0.05f * (0.1f + 0.7f), 1e-5f);
}

// A bad or empty index list must be noticed before the material or the driver is touched, so
// culling stays 1 and nothing is recorded.
TEST(LabelFont3D, NothingIsDrawnWithoutAValidIndex)
{
    Fixture f;
    f.setVertices({{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});
    f.font->drawText(nullptr, u"AB", f.vertices, f.indices({}), f.material);
    f.font->drawTextAlongPath(u"AB", f.vertices, f.indices({}), f.material);
    f.font->drawText(nullptr, u"AB", f.vertices, f.indices({2}), f.material);
    // One index out of range stops the whole path label, even though the first two are valid.
    f.font->drawTextAlongPath(u"AB", f.vertices, f.indices({0, 1, 7}), f.material);
    EXPECT_TRUE(f.driver->materials.empty());
    EXPECT_TRUE(f.driver->triangles.empty());
    EXPECT_EQ(f.material.BackfaceCulling, 1);
}

TEST(LabelFont3D, StraightLabelsAlongOneAndTwoVertices)
{
    // m0 and m1 are 0.02 times the cosine and sine of the baseline angle; at 45 degrees both are
    // about 0.01414. Unlike a point label, a label along vertices gets no half turn, so angle 0
    // gives +0.02.
    const float c45 = 0.02f * std::cos(0.7853982f);
    struct Case {
        const char* what;
        std::vector<std::array<float, 3>> points;
        std::vector<uint32_t> indices;
        float x, y, m0, m1;
    } cases[] = {
        {"one vertex, angle 0", {{3, 4, 0}}, {0}, 3, 4, 0.02f, 0.0f},
        {"up to the right, 45 degrees", {{0, 0, 0}, {5, 5, 0}}, {0, 1}, 0, 0, c45, c45},
        {"down to the right, -45 degrees", {{0, 5, 0}, {5, 0, 0}}, {0, 1}, 0, 5, c45, -c45},
        {"right to left, from the last vertex", {{5, 0, 0}, {0, 5, 0}}, {0, 1}, 0, 5, -c45, -c45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.setVertices(c.points);
        f.font->drawTextAlongPath(u"A", f.vertices, f.indices(c.indices), f.material);
        ASSERT_EQ(f.driver->triangles.size(), 1u);
        const auto& w = f.driver->triangles[0].world;
        EXPECT_NEAR(w[12], c.x, 1e-5f);
        EXPECT_NEAR(w[13], c.y, 1e-5f);
        EXPECT_NEAR(w[0], c.m0, 1e-6f);
        EXPECT_NEAR(w[1], c.m1, 1e-6f);
        EXPECT_EQ(f.driver->matrices[1], CMatrix4<float>());
    }
}

TEST(LabelFont3D, PathLabelsPlaceEachGlyphOnChordsAsLongAsItsAdvance)
{
    // Each A advances 0.6 glyph units towards the next A: 12 thousandths of
    // a model unit at size 20, plus one thousandth of spacing on the path.
    const float step = 0.013f;
    // The four glyphs start at 0, 0.013, 0.026 and 0.039, all well inside the first segment of
    // length 0.5. In the second case a quarter turn moves the scale from m0 to m1.
    struct Case {
        const char* what;
        std::vector<std::array<float, 3>> points;
        float dx, dy, m0, m1;
    } cases[] = {
        {"along x", {{0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}}, step, 0, 0.02f, 0},
        {"up along y, turned a quarter", {{0, 0, 0}, {0, 0.5f, 0}, {0, 1, 0}}, 0, step, 0, 0.02f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.setVertices(c.points);
        f.font->drawTextAlongPath(u"AAAA", f.vertices, f.indices({0, 1, 2}), f.material);
        ASSERT_EQ(f.driver->triangles.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            const auto& w = f.driver->triangles[i].world;
            EXPECT_NEAR(w[12], c.dx * static_cast<float>(i), 2e-5f) << i;
            EXPECT_NEAR(w[13], c.dy * static_cast<float>(i), 2e-5f) << i;
            EXPECT_NEAR(w[0], c.m0, 1e-6f);
            EXPECT_NEAR(w[1], c.m1, 1e-6f);
        }
        EXPECT_EQ(f.driver->matrices[1], CMatrix4<float>());
    }
}

}  // namespace label_font_test
