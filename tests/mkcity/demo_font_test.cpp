// The demo city's vector font: every letter of the street names has a glyph,
// and each glyph's triangles fill the letter's shape once (the trapezoid
// fill is checked against the face's own outline at sample points).
#include <QFont>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "engine/driver/glyph_file.h"
#include "engine/foundation/files.h"
#include "fixtures/city_generator.h"
#include "fixtures/glyph_file_writer.h"
#include "fixtures/outline_font_writer.h"

using namespace vxe;

namespace demo_font_test {
namespace {

vxr::SGlyphFile parsed(const std::string& bytes, vxr::GlyphFileStatus& status)
{
    std::string data = bytes;
    vxl::CMemoryFile* file = vxl::openMemoryFile(&data[0], static_cast<int32_t>(data.size()), stringw(u"sans.glf"), false);
    vxr::SGlyphFile out;
    status = vxr::parseGlyphFile(file, out);
    file->drop();
    return out;
}

double cross(double ax, double ay, double bx, double by, double px, double py) { return (bx - ax) * (py - ay) - (by - ay) * (px - ax); }

// How many of the glyph's triangles hold the point.
int coverage(const vxr::SGlyphRecord& g, double x, double y)
{
    int n = 0;
    for (size_t t = 0; t + 2 < g.triangles.size(); t += 3) {
        const float* a = &g.xy[2 * g.triangles[t]];
        const float* b = &g.xy[2 * g.triangles[t + 1]];
        const float* c = &g.xy[2 * g.triangles[t + 2]];
        const double d1 = cross(a[0], a[1], b[0], b[1], x, y), d2 = cross(b[0], b[1], c[0], c[1], x, y),
                     d3 = cross(c[0], c[1], a[0], a[1], x, y);
        const bool negative = d1 < 0 || d2 < 0 || d3 < 0, positive = d1 > 0 || d2 > 0 || d3 > 0;
        n += !(negative && positive);
    }
    return n;
}

TEST(DemoFont, EveryLetterOfTheStreetNamesHasAGlyphThatFillsItsShapeOnce)
{
    namespace fc = fixtures::city;
    const fc::city_data city = fc::generate(fc::read_description(fc::demo_description_path()), fc::generator_options::small());
    std::set<char16_t> needed;
    for (const auto& s : city.street)
        for (char16_t c : s.name)
            if (c != u' ')
                needed.insert(c);
    ASSERT_GT(needed.size(), 20u);

    vxr::GlyphFileStatus status;
    const vxr::SGlyphFile font = parsed(fixtures::glyphs::write(fixtures::glyphs::outlineFont(fixtures::glyphs::latinCyrillicCharacters(), false)), status);
    ASSERT_EQ(status, vxr::GlyphFileStatus::Read);
    EXPECT_TRUE(font.wideCodes);
    std::map<char16_t, const vxr::SGlyphRecord*> glyphs;
    for (const auto& g : font.glyphs)
        glyphs[g.code] = &g;
    for (char16_t c : needed)
        EXPECT_TRUE(glyphs.count(c)) << "no glyph for U+" << std::hex << int(c);
    EXPECT_EQ(glyphs.size(), fixtures::glyphs::latinCyrillicCharacters().size());

    // Inside the letter (by the face's outline) a point lies in exactly one
    // triangle, outside in none; the letters are simplified by a few
    // hundredths of the em, so points that near an edge may differ.
    QFont face(QStringLiteral("DejaVu Sans"));
    face.setPixelSize(100);
    face.setBold(true);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (char16_t c : std::u16string(u"AgW\u0416\u0424\u0449\u044E")) {
        SCOPED_TRACE(int(c));
        ASSERT_TRUE(glyphs.count(c));
        const vxr::SGlyphRecord& g = *glyphs[c];
        EXPECT_TRUE(g.outlineEnds.empty());
        ASSERT_LE(g.vertexCount(), 255u);
        for (uint8_t v : g.triangles)
            ASSERT_LT(v, g.vertexCount());
        QPainterPath letter;
        letter.addText(0, 0, face, QString(QChar(c)));
        const QRectF box = letter.boundingRect();
        // Baseline at 0, y down: capitals rise above it by most of the em.
        EXPECT_LT(box.top() / 100, -0.5);
        int inside = 0, checked = 0, disagree = 0;
        for (int i = 0; i < 3000; ++i) {
            const QPointF p(box.left() + unit(random) * box.width(), box.top() + unit(random) * box.height());
            bool nearEdge = false;
            for (double dx : {-2.5, 2.5})
                for (double dy : {-2.5, 2.5})
                    nearEdge = nearEdge || letter.contains(p + QPointF(dx, dy)) != letter.contains(p);
            if (nearEdge)
                continue;
            ++checked;
            const bool in = letter.contains(p);
            inside += in;
            const int n = coverage(g, p.x() / 100, p.y() / 100);
            EXPECT_LE(n, 1);
            disagree += (n == 1) != in;
        }
        EXPECT_GT(inside, 100);
        EXPECT_LE(disagree, checked / 100);
    }

    // With outlines: the same fill, and one outline per contour over the
    // first vertices.
    const vxr::SGlyphFile outlined = parsed(fixtures::glyphs::write(fixtures::glyphs::outlineFont(u"\u041E", true)), status);
    ASSERT_EQ(status, vxr::GlyphFileStatus::Read);
    ASSERT_EQ(outlined.glyphs.size(), 1u);
    EXPECT_EQ(outlined.glyphs[0].outlineCount(), 2u); // the letter O: outer and inner contour
    EXPECT_LT(outlined.glyphs[0].outlineEnds.back(), outlined.glyphs[0].vertexCount());
    EXPECT_GT(outlined.glyphs[0].triangleCount(), 4u);
}

} // namespace
} // namespace demo_font_test
