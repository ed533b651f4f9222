/*
 * Checks how GLF and GLU files become glyphs, at two levels: parseGlyphFile gives a status and the
 * records as stored, read3DGlyphs gives a map by code with fixed-point coordinates. Two byte
 * strings written out by hand are the reference. The fixture writer is compared with them byte for
 * byte, and other tests use it to build larger or unusual fonts. Damage is made by cutting or
 * patching copies of the reference strings, so a change to their layout moves the offsets used
 * there. The last tests cover the outline and fixed-point helpers alone.
 */
#include "engine/driver/glyph_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../foundation/log_capture.h"
#include "engine/foundation/files.h"
#include "fixtures/glyph_file_writer.h"

using namespace vxe;
using namespace vxe::vxr;

namespace glyph_file_test {
namespace {

// Built by count, since a plain literal would end at its first zero byte.
std::string zeros(size_t n) { return std::string(n, '\0'); }

// Reads bytes through the engine's memory file.
struct MemoryFile {
    explicit MemoryFile(const std::string& bytes) : data(bytes)
    {
        // An empty string passes null with size 0, a case OtherFilesAreNotGlyphFiles sends in.
        file = new vxl::CMemoryFile(data.empty() ? nullptr : &data[0], static_cast<int32_t>(data.size()), stringw(u"test.glf"), false);
    }
    ~MemoryFile() { file->drop(); }
    std::string data;
    vxl::IReadFile* file;
};

// The file and its bytes are gone when this returns, so the result must not point into them.
GlyphFileStatus parse(const std::string& bytes, SGlyphFile& out)
{
    MemoryFile f(bytes);
    return parseGlyphFile(f.file, out);
}

// Two glyphs: 'A' (a triangle (0, 0), (0.5, 0), (0.5, 1) with one outline
// over its three vertices) and a glyph without vertices, code 200 in the
// GLF file and U+0410 in the GLU file.
const std::string glfBytes = std::string("GLF") + zeros(96) + std::string("\x02", 1) + zeros(28) +
                             std::string("\x41\x03\x01\x01"
                                         "\x00\x00\x00\x00\x00\x00\x00\x00"
                                         "\x00\x00\x00\x3F\x00\x00\x00\x00"
                                         "\x00\x00\x00\x3F\x00\x00\x80\x3F"
                                         "\x00\x01\x02"
                                         "\x02"
                                         "\xC8\x00\x00\x00",
                                         4 + 24 + 3 + 1 + 4);
// Differs from the GLF bytes only in width: the glyph count and the codes take two bytes, low byte
// first. The first record therefore starts at 3 + 96 + 2 + 28 = 129 instead of 128, and U+0410 is
// stored as 10 04. Floats are little-endian too: 00 00 00 3F is 0.5. The explicit lengths are
// needed because the literals contain zeros; here they add up as 5 bytes of code and counts, 3 * 8
// of vertices, 3 indices, 1 outline end and 5 for the empty glyph.
const std::string gluBytes = std::string("GLU") + zeros(96) + std::string("\x02\x00", 2) + zeros(28) +
                             std::string("\x41\x00\x03\x01\x01"
                                         "\x00\x00\x00\x00\x00\x00\x00\x00"
                                         "\x00\x00\x00\x3F\x00\x00\x00\x00"
                                         "\x00\x00\x00\x3F\x00\x00\x80\x3F"
                                         "\x00\x01\x02"
                                         "\x02"
                                         "\x10\x04\x00\x00\x00",
                                         5 + 24 + 3 + 1 + 5);

// Describes the same two glyphs as the literals, so the writer's output can be compared with them.
fixtures::glyphs::GlyphFile sameGlyphs(bool wide)
{
    fixtures::glyphs::GlyphFile f;
    f.wideCodes = wide;
    fixtures::glyphs::Glyph a;
    a.code = u'A';
    a.xy = {0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 1.0f};
    a.triangles = {0, 1, 2};
    a.outlineEnds = {2};
    fixtures::glyphs::Glyph empty;
    // 0x0410 does not fit the one-byte codes of a GLF file, so that one takes 200.
    empty.code = wide ? 0x0410 : 200;
    f.glyphs = {a, empty};
    return f;
}

void expectTriangleA(const S3DGlyph& g)
{
    EXPECT_EQ(g.vertexCount, 3u);
    EXPECT_EQ(g.triangleCount, 1u);
    EXPECT_EQ(g.outlineCount, 1u);
    // Three integers per vertex, x, y and a z of 0, at 65536 to the unit: 0.5 becomes 32768 and 1
    // becomes 65536.
    EXPECT_EQ(g.vertices, (std::vector<int32_t>{0, 0, 0, 32768, 0, 0, 32768, 65536, 0}));
    EXPECT_EQ(g.triangles, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(g.outlineEnds, (std::vector<uint16_t>{2}));
    EXPECT_EQ(g.minX, 0);
    EXPECT_EQ(g.maxX, 32768);
    EXPECT_EQ(g.minY, 0);
    EXPECT_EQ(g.maxY, 65536);
}

void expectNoVertices(const S3DGlyph& g)
{
    EXPECT_EQ(g.vertexCount, 0u);
    // Without vertices the bounds stay inverted, minimum at 10 units and maximum at -10. A width
    // taken from them would be -20 units, so users must look at vertexCount first.
    EXPECT_EQ(g.minX, 10 * 65536);
    EXPECT_EQ(g.maxX, -10 * 65536);
    EXPECT_EQ(g.minY, 10 * 65536);
    EXPECT_EQ(g.maxY, -10 * 65536);
}

} // namespace

TEST(GlyphFile, LiteralFilesOfBothCodeWidthsGiveTheSameGlyphs)
{
    struct Case {
        const std::string* bytes;
        uint16_t emptyCode;
    } cases[] = {{&glfBytes, 200}, {&gluBytes, 0x0410}};
    for (const Case& c : cases) {
        MemoryFile f(*c.bytes);
        f.file->seek(17); // the reader starts at the beginning wherever the file stands
        std::array<uint8_t, glyphHeaderSize> header;
        std::map<uint16_t, S3DGlyph> glyphs;
        ASSERT_TRUE(read3DGlyphs(f.file, header, glyphs));
        ASSERT_EQ(glyphs.size(), 2u);
        expectTriangleA(glyphs.at(u'A'));
        // The empty glyph must be in the map as well; having no vertices is no reason to leave it
        // out.
        expectNoVertices(glyphs.at(c.emptyCode));
    }
}

TEST(GlyphFile, WriterProducesTheFileLayoutByteForByte)
{
    // Ties the writer to the literals; the tests that build their files with it rest on this.
    EXPECT_EQ(fixtures::glyphs::write(sameGlyphs(false)), glfBytes);
    EXPECT_EQ(fixtures::glyphs::write(sameGlyphs(true)), gluBytes);

    fixtures::glyphs::GlyphFile withHeader = sameGlyphs(true);
    // Marks the first and the last of the 96 header bytes, so a header read one byte off shows at
    // one end or the other.
    withHeader.header[0] = 'h';
    withHeader.header[95] = 0xEE;
    SGlyphFile parsed;
    ASSERT_EQ(parse(fixtures::glyphs::write(withHeader), parsed), GlyphFileStatus::Read);
    EXPECT_TRUE(parsed.wideCodes);
    EXPECT_EQ(parsed.header[0], 'h');
    EXPECT_EQ(parsed.header[95], 0xEE);
}

TEST(GlyphFile, WrittenFontsReadBackWithEveryGlyph)
{
    for (bool wide : {false, true}) {
        const fixtures::glyphs::GlyphFile font = fixtures::glyphs::latinCyrillicFont(wide);
        SGlyphFile parsed;
        ASSERT_EQ(parse(fixtures::glyphs::write(font), parsed), GlyphFileStatus::Read);
        ASSERT_EQ(parsed.glyphs.size(), font.glyphs.size());
        for (size_t i = 0; i < font.glyphs.size(); ++i) {
            // Comparing by index fixes the order of the records too. The floats are compared
            // exactly, because this level stores them unconverted.
            EXPECT_EQ(parsed.glyphs[i].code, font.glyphs[i].code);
            EXPECT_EQ(parsed.glyphs[i].xy, font.glyphs[i].xy);
            EXPECT_EQ(parsed.glyphs[i].triangles, font.glyphs[i].triangles);
            EXPECT_EQ(parsed.glyphs[i].outlineEnds, font.glyphs[i].outlineEnds);
        }
    }
}

TEST(GlyphFile, EightBitFileWithHighCodesAndLargeVertexLists)
{
    // 200 glyphs, codes 56 to 255; each has 255 vertices and a triangle over
    // vertices 128, 200 and 254.
    fixtures::glyphs::GlyphFile f;
    for (uint32_t i = 0; i < 200; ++i) {
        fixtures::glyphs::Glyph g;
        // The last code is 56 + 199 = 255, the highest one byte can hold. Codes above 127 would go
        // wrong if the byte were read as signed.
        g.code = static_cast<uint16_t>(56 + i);
        // 255 is the most vertices a one-byte count can state.
        for (uint32_t v = 0; v < 255; ++v) {
            g.xy.push_back(static_cast<float>(v));
            // y falls from 0 to -254 / 2 = -127, which gives the minY and maxY checked below.
            g.xy.push_back(-static_cast<float>(v) / 2.0f);
        }
        g.triangles = {128, 200, 254};
        // Two outlines, over vertices 0 to 127 and 128 to 254.
        g.outlineEnds = {127, 254};
        f.glyphs.push_back(g);
    }
    MemoryFile file(fixtures::glyphs::write(f));
    std::array<uint8_t, glyphHeaderSize> header;
    std::map<uint16_t, S3DGlyph> glyphs;
    ASSERT_TRUE(read3DGlyphs(file.file, header, glyphs));
    ASSERT_EQ(glyphs.size(), 200u);
    EXPECT_EQ(glyphs.begin()->first, 56);
    EXPECT_EQ(glyphs.rbegin()->first, 255);
    const S3DGlyph& g = glyphs.at(255);
    EXPECT_EQ(g.triangles, (std::vector<uint16_t>{128, 200, 254}));
    // Each vertex takes three integers, so 3 * 254 is the x of the last one.
    EXPECT_EQ(g.vertices[3 * 254], 254 * 65536);
    EXPECT_EQ(g.minX, 0);
    EXPECT_EQ(g.maxX, 254 * 65536);
    EXPECT_EQ(g.minY, -127 * 65536);
    EXPECT_EQ(g.maxY, 0);
}

TEST(GlyphFile, FirstRecordOfACodeWins)
{
    fixtures::glyphs::GlyphFile f;
    f.wideCodes = true;
    // Two boxes of different size under one code: a maxX of 65536 means the 1-unit box was kept,
    // where the second would give 3 * 65536 = 196608.
    f.glyphs = {fixtures::glyphs::boxGlyph(u'Ж', 0, 0, 1, 1), fixtures::glyphs::boxGlyph(u'Ж', 0, 0, 3, 3)};
    MemoryFile file(fixtures::glyphs::write(f));
    std::array<uint8_t, glyphHeaderSize> header;
    std::map<uint16_t, S3DGlyph> glyphs;
    ASSERT_TRUE(read3DGlyphs(file.file, header, glyphs));
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(glyphs.at(u'Ж').maxX, 65536);
}

TEST(GlyphFile, FilesWithoutGlyphsAreRead)
{
    // The sums are the header, a count of zero in one or two bytes, and the 28 bytes after it. The
    // file is complete, so no glyphs is not damage.
    for (const std::string& bytes : {std::string("GLF") + zeros(96 + 1 + 28), std::string("GLU") + zeros(96 + 2 + 28)}) {
        SGlyphFile parsed;
        EXPECT_EQ(parse(bytes, parsed), GlyphFileStatus::Read);
        EXPECT_TRUE(parsed.glyphs.empty());
    }
}

TEST(GlyphFile, OtherFilesAreNotGlyphFiles)
{
    SGlyphFile parsed;
    EXPECT_EQ(parseGlyphFile(nullptr, parsed), GlyphFileStatus::NotGlyphFile);
    // The first two are shorter than the signature. The others are padded to 3 + 125 = 128 bytes,
    // the size of a complete GLF file without glyphs, so only the signature can decide; its case
    // matters.
    for (const std::string& bytes : {std::string(""), std::string("GL"), std::string("glf") + zeros(125), std::string("GLX") + zeros(125)}) {
        EXPECT_EQ(parse(bytes, parsed), GlyphFileStatus::NotGlyphFile) << bytes;
        EXPECT_TRUE(parsed.glyphs.empty());
    }
    std::array<uint8_t, glyphHeaderSize> header;
    // Starts with an entry to show that a refused file leaves the map empty, not as it was.
    std::map<uint16_t, S3DGlyph> glyphs{{1, S3DGlyph()}};
    MemoryFile other("PNG and more");
    EXPECT_FALSE(read3DGlyphs(other.file, header, glyphs));
    EXPECT_TRUE(glyphs.empty());
}

TEST(GlyphFile, EveryTruncationIsRefusedWithALogLine)
{
    for (const std::string* full : {&glfBytes, &gluBytes}) {
        // Starts at 3 because with fewer bytes the signature is incomplete and the answer is
        // NotGlyphFile. It stops one byte short of the whole file.
        for (size_t length = 3; length < full->size(); ++length) {
            // A new capture for each length, so that exactly one line can be demanded of every
            // parse.
            vxetest::LogCapture log;
            SGlyphFile parsed;
            EXPECT_EQ(parse(full->substr(0, length), parsed), GlyphFileStatus::Damaged) << length;
            // The glyphs read before the cut must not be handed out.
            EXPECT_TRUE(parsed.glyphs.empty());
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_EQ(log.lines[0].level, LogLevel::error);
            EXPECT_NE(log.lines[0].text.find("test.glf"), std::string::npos);
        }
    }
}

TEST(GlyphFile, AGlyphThatCannotBeDrawnIsDroppedAndTheOthersLoad)
{
    // Offsets into glfBytes: the first record ('A') starts at 128; its
    // vertices at 132, its triangle at 156, its outline end at 159. The
    // second record (code 200) follows. The glyph count is at 99.
    struct Case {
        size_t offset;
        std::string bytes;
        const char* what;
        const char* logged;
    } cases[] = {
        {156, "\x03", "triangle index equal to the vertex count", "a triangle index beyond its vertices"},
        {158, "\xFF", "triangle index far beyond the vertices", "a triangle index beyond its vertices"},
        {159, "\x03", "outline end beyond the vertices", "an outline end beyond its vertices"},
        {132, std::string("\x00\x00\xC0\x7F", 4), "x is not a number", "a coordinate that is not a number"},
        {152, std::string("\x00\x00\x80\x7F", 4), "y is infinite", "a coordinate that is not a number"},
    };
    for (const Case& c : cases) {
        // Each case patches a fresh copy and keeps its length, so the second record stays in
        // place. Offset 152 is the y of the third vertex: 132 + 2 * 8 + 4.
        std::string bytes = glfBytes;
        bytes.replace(c.offset, c.bytes.size(), c.bytes);
        vxetest::LogCapture log;
        SGlyphFile parsed;
        EXPECT_EQ(parse(bytes, parsed), GlyphFileStatus::Read) << c.what;
        ASSERT_EQ(parsed.glyphs.size(), 1u) << c.what;
        // The surviving record comes after the bad one, so the reader has to step over all of the
        // bad glyph's bytes before dropping it.
        EXPECT_EQ(parsed.glyphs[0].code, 200u) << c.what;
        ASSERT_EQ(log.lines.size(), 1u) << c.what;
        EXPECT_EQ(log.lines[0].level, LogLevel::warning);
        EXPECT_NE(log.lines[0].text.find(std::string("glyph 0 (code 65) holds ") + c.logged + " and is dropped"),
                  std::string::npos)
            << log.lines[0].text;
        EXPECT_NE(log.lines[0].text.find("test.glf"), std::string::npos);

        // The 3D font's reader keeps the good glyph too.
        MemoryFile f(bytes);
        std::array<uint8_t, glyphHeaderSize> header;
        std::map<uint16_t, S3DGlyph> glyphs;
        EXPECT_TRUE(read3DGlyphs(f.file, header, glyphs)) << c.what;
        EXPECT_EQ(glyphs.size(), 1u) << c.what;
        EXPECT_EQ(glyphs.count(200), 1u) << c.what;
    }

    // A count past the records is a file that ends early: refused.
    std::string shortFile = glfBytes;
    // Three glyphs announced with two present: the third would begin at the end of the file.
    // Unlike a bad glyph, this costs the whole file.
    shortFile[99] = '\x03';
    SGlyphFile parsed;
    vxetest::LogCapture log;
    EXPECT_EQ(parse(shortFile, parsed), GlyphFileStatus::Damaged);

    // Outline ends that do not increase (all in range) are kept as they are,
    // with the glyphs around them.
    fixtures::glyphs::Glyph g = fixtures::glyphs::boxGlyph('B', 0, 0, 1, 1);
    g.outlineEnds = {3, 1, 2, 2};
    fixtures::glyphs::GlyphFile f;
    f.glyphs = {fixtures::glyphs::boxGlyph('A', 0, 0, 1, 1), g, fixtures::glyphs::boxGlyph('C', 0, 0, 1, 1)};
    ASSERT_EQ(parse(fixtures::glyphs::write(f), parsed), GlyphFileStatus::Read);
    ASSERT_EQ(parsed.glyphs.size(), 3u);
    EXPECT_EQ(parsed.glyphs[1].outlineEnds, (std::vector<uint8_t>{3, 1, 2, 2}));
}

// The runs the outline drawers take: an end that does not increase gives an
// empty outline and the next one starts after it; an end past the vertices
// gives none.
TEST(GlyphFile, OutlineRunsCopeWithEndsThatDoNotIncrease)
{
    struct Case {
        std::vector<uint32_t> ends;
        uint32_t vertices;
        std::vector<std::pair<uint32_t, uint32_t>> runs;
    } cases[] = {
        {{3, 6}, 7, {{0, 4}, {4, 3}}},
        {{3, 1, 6}, 7, {{0, 4}, {2, 5}}},
        {{3, 3, 3}, 4, {{0, 4}}},
        {{6, 0}, 7, {{0, 7}}},
        {{0, 0, 1}, 2, {{0, 1}, {1, 1}}},
        {{9, 2}, 4, {}},
        {{}, 4, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<uint32_t, uint32_t>> runs;
        // next carries the start of the following outline from call to call and must begin at 0
        // for each glyph. With ends 3, 1, 6 and 7 vertices: 3 gives (0, 4), 1 lies before the
        // start at 4 and gives no run but sets the start to 2, and 6 then gives (2, 5).
        uint32_t next = 0, first = 0, count = 0;
        for (const uint32_t end : c.ends)
            if (glyphOutlineRun(next, end, c.vertices, first, count)) {
                // A drawer walks count vertices from first, so a run may reach the vertex count
                // but not pass it.
                EXPECT_LE(first + count, c.vertices);
                runs.emplace_back(first, count);
            }
        EXPECT_EQ(runs, c.runs) << ::testing::PrintToString(c.ends);
    }
}

TEST(GlyphFile, CoordinatesInFixedPoint)
{
    // Values are scaled by 65536. Beyond the int32 range they stick at its ends, as 32768 and
    // -40000 show, and NaN becomes 0.
    struct Case {
        float value;
        // Rounding up moves away from zero: 0.3 scales to 19660.8 and gives 19661, -0.00002 to
        // about -1.31 and gives -2. Less than one whole step stays 0 in both columns, as 0.00001,
        // about 0.66, shows.
        int32_t truncated, roundedUp;
    } cases[] = {
        {0.0f, 0, 0},
        {-0.00002f, -1, -2},
        {0.00001f, 0, 0},
        {-0.00001f, 0, 0},
        {1.5f, 98304, 98304},
        {0.3f, 19660, 19661},
        {-0.3f, -19660, -19661},
        {32767.5f, 2147450880, 2147450880},
        {32768.0f, 0x7FFFFFFF, 0x7FFFFFFF},
        {-40000.0f, -0x7FFFFFFF - 1, -0x7FFFFFFF - 1},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glyphUnitsTruncated(c.value), c.truncated) << c.value;
        EXPECT_EQ(glyphUnitsRoundedUp(c.value), c.roundedUp) << c.value;
    }
}

}  // namespace glyph_file_test
