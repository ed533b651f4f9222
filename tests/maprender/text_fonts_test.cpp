/*
 * Checks the two font kinds that turn text into letters: vector fonts, whose letters are triangle
 * and outline runs, and texture fonts, whose letters are rectangles of a texture. Font bytes go
 * through a MemoryFile into a font, makeLetter gives a letter for a character code, and drawWith
 * sends it to a RecordingRender, whose notes are compared with the expected calls. Texture letters
 * are also copied straight into an image. Fonts, textures and materials are handled by reference
 * count, so the order in which the tests grab, replace and drop them matters.
 */
#include "maprender/text_fonts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../engine/foundation/log_capture.h"
#include "engine/driver/image.h"
#include "engine/driver/video_driver.h"
#include "engine/foundation/files.h"
#include "engine/softrender/render_interface.h"
#include "engine/softrender/soft_texture.h"
#include "fixtures/bitmap_font_writer.h"
#include "fixtures/glyph_file_writer.h"
#include "maprender/render_material.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace {

// Owns the bytes and the read file made over them. The file is given a pointer into data, so data
// must not be changed while the file is in use. Do not copy a MemoryFile: both copies would drop
// the same file.
struct MemoryFile {
    explicit MemoryFile(const std::string& bytes) : data(bytes)
    {
        // Empty input passes a null pointer with length 0, because data[0] is not a byte of the
        // content then.
        file = new vxl::CMemoryFile(data.empty() ? nullptr : &data[0], static_cast<int32_t>(data.size()), stringw(u"font"), false);
    }
    // The destructor body runs before the members are destroyed, so this reference to the file is
    // given up while the bytes still exist.
    ~MemoryFile() { file->drop(); }
    std::string data;
    vxl::IReadFile* file;
};

// Records the drawing calls letters make.
class RecordingRender : public IRender {
public:
    void beginTransformState(uint32_t, const matrix4&, uint32_t, const matrix4&, const matrix4&) override {}
    void pushTransformState(uint32_t, bool) override {}
    void popTransformState() override {}
    void setProjection(const matrix4&, uint32_t, bool) override {}
    void popProjection() override {}
    void setView(const matrix4&, bool) override {}
    void popView() override {}
    void setWorld(const matrix4&, bool) override {}
    void multWorld(const matrix4&, bool) override {}
    void popWorld() override {}
    const matrix4* getProjection() const override { return nullptr; }
    const matrix4* getView() const override { return nullptr; }
    const matrix4* getWorld() const override { return nullptr; }
    void getProjectionViewFixed(int32_t[16]) const override {}
    void loadFixedTransform(const int32_t[16]) override {}
    void reloadTransform() override {}
    vxr::ITexture* createTexture(const stringw&, vxr::IImage*) override { return nullptr; }
    vxr::ITexture* createTextureFromFile(vxl::IReadFile*) override { return nullptr; }
    ITextRenderer* getTextRenderer() const override { return nullptr; }
    void setTextRenderer(ITextRenderer*) override {}
    SVertexStream* getVertexStream() const override { return vertexStream; }
    void setVertexStream(SVertexStream* stream) override
    {
        // The pointer is kept as well as the call, so a test can check that a stream was really
        // set and not null.
        vertexStream = stream;
        calls.push_back("vertices");
    }
    SIndexStream* getIndexStream() const override { return indexStream; }
    void setIndexStream(SIndexStream* stream) override
    {
        indexStream = stream;
        // Setting a null index stream is noted under its own name, since letters do this between
        // the indexed triangles and the outlines that address vertices directly.
        calls.push_back(stream ? "indices" : "no indices");
    }
    SColorStream* getColorStream() const override { return nullptr; }
    void setColorStream(SColorStream*) override {}
    STextureStream* getTextureStream() const override { return nullptr; }
    void setTextureStream(STextureStream*) override {}
    SParamStream* getTexCoordStream() const override { return nullptr; }
    void setTexCoordStream(SParamStream*) override {}
    uintptr_t getUserWordA() const override { return 0; }
    void setUserWordA(uintptr_t) override {}
    uintptr_t getUserWordB() const override { return 0; }
    void setUserWordB(uintptr_t) override {}
    void drawRun(const SPrimitiveRun& run, int32_t word, const uint32_t* colour) override
    {
        // The text is kind, first, count and word in that order, with a suffix when a colour is
        // passed. "run 2 4 3 1" is kind 2 from element 4, 3 elements, word 1, no colour.
        calls.push_back("run " + std::to_string(run.kind) + " " + std::to_string(run.first) + " " + std::to_string(run.count) + " " +
                        std::to_string(word) + (colour ? " colour" : ""));
    }
    void drawRuns(const SPrimitiveRun*, uint32_t, int32_t, const uint32_t*) override {}
    void drawSpriteRun(const SPrimitiveRun&, int32_t, const uint32_t*) override {}
    void drawSpriteRunsRect(const SPrimitiveRun*, uint32_t, int32_t, const uint32_t*, const vxr::recti&, float, float) override {}
    void drawSpriteRuns(const SPrimitiveRun*, uint32_t, int32_t, const uint32_t*) override {}
    void drawTextureAnchored(vxr::ITexture* texture, const uint32_t* colour, int32_t x, int32_t y, const vxr::recti& source,
                             float anchorX, float anchorY) override
    {
        // A null colour is stored as 0, which differs from the opaque colours the tests expect, so
        // a letter that passed none would be noticed.
        sprites.push_back({texture, colour ? *colour : 0u, x, y, source, anchorX, anchorY});
    }

    struct Sprite {
        vxr::ITexture* texture;
        uint32_t colour;
        int32_t x, y;
        vxr::recti source;
        float anchorX, anchorY;
    };
    SVertexStream* vertexStream = nullptr;
    SIndexStream* indexStream = nullptr;
    std::vector<std::string> calls;
    std::vector<Sprite> sprites;
};

// The count form of the constructor keeps zero bytes; a string built from a plain literal would
// end at the first one.
std::string zeros(size_t n) { return std::string(n, '\0'); }

// A GLU file: glyph U+0416 with vertices (-0.00002, 0.00001), (0.5, 0),
// (0.5, 1), one triangle and one outline; glyph 'e' without vertices.
const std::string gluBytes = std::string("GLU") + zeros(96) + std::string("\x02\x00", 2) + zeros(28) +
                             std::string("\x16\x04\x03\x01\x01"
                                         "\xAC\xC5\xA7\xB7\xAC\xC5\x27\x37"
                                         "\x00\x00\x00\x3F\x00\x00\x00\x00"
                                         "\x00\x00\x00\x3F\x00\x00\x80\x3F"
                                         "\x00\x01\x02"
                                         "\x02"
                                         "\x65\x00\x00\x00\x00",
                                         5 + 24 + 3 + 1 + 5);

} // namespace

// Reads the hand-made file and checks counts, streams and box of one full glyph, then of one
// without vertices.
TEST(VectorFont, ReadsGlyphStreamsWithCoordinatesRoundedUp)
{
    MemoryFile file(gluBytes);
    CVectorFont font(file.file);
    ASSERT_EQ(font.glyphs().size(), 2u);
    const CVectorFont::one_symbol& g = *font.glyphs().at(u'Ж');
    EXPECT_EQ(g.vertexCount, 3u);
    EXPECT_EQ(g.triangleCount, 1u);
    EXPECT_EQ(g.outlineCount, 1u);
    EXPECT_EQ(g.outlineEnds, (std::vector<uint16_t>{2}));
    ASSERT_EQ(g.vertices.count, 3);
    EXPECT_EQ(g.vertices.stride, 8u);
    EXPECT_EQ(g.vertices.format, 0u);
    std::vector<int32_t> xy(6);
    // The stream holds raw bytes, so they are copied into integers: 3 vertices of 8 bytes each are
    // 24 bytes.
    std::memcpy(xy.data(), g.vertices.data, 24);
    // Coordinates are in units of 1/65536. -0.00002 is about -1.31 units and is stored as -2,
    // 0.00001 is about 0.66 and is stored as 0, and 0.5 is exactly 32768.
    EXPECT_EQ(xy, (std::vector<int32_t>{-2, 0, 32768, 0, 32768, 65536}));
    // The box comes from truncated coordinates: -0.00002 is -1 there.
    EXPECT_EQ(g.minX, -1);
    EXPECT_EQ(g.maxX, 32768);
    ASSERT_EQ(g.indices.count, 3);
    EXPECT_EQ(std::vector<uint32_t>(g.indices.data, g.indices.data + 3), (std::vector<uint32_t>{0, 1, 2}));
    const CVectorFont::one_symbol& e = *font.glyphs().at(u'e');
    EXPECT_EQ(e.vertices.count, 0);
    // With no vertices to narrow it, the box keeps its starting values of 10 and -10 units, so the
    // minimum lies above the maximum. Code that uses the box must allow for this.
    EXPECT_EQ(e.minX, 10 * 65536);
    EXPECT_EQ(e.maxX, -10 * 65536);
}

TEST(VectorFont, ReadsTheSameGlyphsFromEightAndSixteenBitFiles)
{
    // The video layer's reader sees the same glyphs, its vertices truncated
    // instead of rounded up.
    for (bool wide : {false, true}) {
        MemoryFile file(fixtures::glyphs::write(fixtures::glyphs::latinCyrillicFont(wide)));
        CVectorFont font(file.file);
        std::array<uint8_t, vxr::glyphHeaderSize> header;
        std::map<uint16_t, vxr::S3DGlyph> glyphs;
        // The second reader gets the same file object that the font has already read.
        ASSERT_TRUE(vxr::read3DGlyphs(file.file, header, glyphs));
        EXPECT_EQ(header, font.header());
        ASSERT_EQ(font.glyphs().size(), wide ? 94u + 64u : 94u);
        ASSERT_EQ(glyphs.size(), font.glyphs().size());
        for (const auto& [code, g] : font.glyphs()) {
            const vxr::S3DGlyph& other = glyphs.at(code);
            EXPECT_EQ(g->vertexCount, other.vertexCount);
            EXPECT_EQ(g->triangleCount, other.triangleCount);
            EXPECT_EQ(g->outlineEnds, other.outlineEnds);
            EXPECT_EQ(g->minX, other.minX);
            EXPECT_EQ(g->maxX, other.maxX);
            EXPECT_EQ(g->minY, other.minY);
            EXPECT_EQ(g->maxY, other.maxY);
            const int32_t* xy = reinterpret_cast<const int32_t*>(g->vertices.data);
            for (uint32_t v = 0; v < g->vertexCount; ++v) {
                // The font keeps two integers per vertex and the other reader three, hence the
                // different steps. The two roundings differ only for negative values between whole
                // units, and then by one, so a tolerance of 1 is enough.
                EXPECT_LE(std::abs(xy[2 * v] - other.vertices[3 * v]), 1);
                EXPECT_LE(std::abs(xy[2 * v + 1] - other.vertices[3 * v + 1]), 1);
            }
            for (uint32_t i = 0; i < 3 * g->triangleCount; ++i)
                EXPECT_EQ(g->indices.data[i], other.triangles[i]);
        }
    }
    vxetest::LogCapture log;
    // Cutting 3 bytes leaves the first glyph whole and breaks the last one, whose record is 5
    // bytes long. The read must fail as a whole and leave no glyphs, not keep the first.
    MemoryFile damaged(gluBytes.substr(0, gluBytes.size() - 3));
    CVectorFont font(nullptr);
    EXPECT_FALSE(font.readGlyphFile(damaged.file));
    EXPECT_TRUE(font.glyphs().empty());
    MemoryFile other("not a glyph file at all");
    EXPECT_FALSE(font.readGlyphFile(other.file));
}

TEST(VectorFont, AdvancesAndMeasures)
{
    MemoryFile file(fixtures::glyphs::write(
        {true, {}, {fixtures::glyphs::boxGlyph(u'A', 0.0f, 0.0f, 0.5f, 1.0f), fixtures::glyphs::Glyph{u'e', {}, {}, {}}}}));
    CVectorFont font(file.file);
    // The advance is the box's width plus 11468 units.
    EXPECT_EQ(font.glyphAdvance(*font.glyphs().at(u'A')), 0.67498779296875f); // (32768 + 11468) / 65536
    // The empty glyph's inverted box gives a width of -655360 - 655360 = -1310720, so its advance
    // is negative, about -19.8.
    EXPECT_EQ(font.glyphAdvance(*font.glyphs().at(u'e')), static_cast<float>((-1310720 + 11468) / 65536.0));
    EXPECT_EQ(font.lineHeight(), 1.0f);
    EXPECT_NEAR(font.spaceWidth(), 0.7f, 1e-6f);

    vector2d<float> size;
    font.measureText(size, u"xyz");
    // None of the three characters has a glyph, so each takes the space width: 3 x 0.7 = 2.1.
    EXPECT_NEAR(size.x, 2.1f, 1e-5f);
    EXPECT_EQ(size.y, 1.0f);
    font.measureText(size, u"A\nA");
    // Vector text has no line breaks here: the newline counts as one more character without a
    // glyph, adding 0.7, and the height stays at one line.
    EXPECT_NEAR(size.x, 2 * 0.67498779296875f + 0.7f, 1e-5f);
    EXPECT_EQ(size.y, 1.0f);

    std::shared_ptr<ILetter> letter;
    font.makeLetter(letter, u'A');
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->advance(), 0.67498779296875f);
    // The pointer still holds the letter for 'A'; a character without a glyph must clear it, or
    // the caller would draw the previous letter.
    font.makeLetter(letter, u'q');
    EXPECT_FALSE(letter);
}

TEST(VectorFont, LettersDrawTrianglesThenOutlineRuns)
{
    fixtures::glyphs::Glyph twoOutlines = fixtures::glyphs::boxGlyph(u'O', 0, 0, 1, 1);
    twoOutlines.xy.insert(twoOutlines.xy.end(), {0.25f, 0.25f, 0.75f, 0.25f, 0.5f, 0.75f});
    // An end is the index of an outline's last vertex. The box's 4 vertices are 0 to 3 and the
    // added triangle's are 4 to 6.
    twoOutlines.outlineEnds = {3, 6};
    fixtures::glyphs::Glyph bare = fixtures::glyphs::boxGlyph(u'I', 0, 0, 1, 1);
    bare.outlineEnds.clear();
    // Ends that do not increase: the second outline is empty, the third
    // starts after it.
    fixtures::glyphs::Glyph backwards = twoOutlines;
    backwards.code = u'Q';
    // Each outline starts one past the previous end. The second would run from 4 to 1 and is
    // skipped; the third starts at 1 + 1 = 2 and ends at 6, which gives the run of 5 vertices from
    // 2.
    backwards.outlineEnds = {3, 1, 6};
    MemoryFile file(fixtures::glyphs::write({false, {}, {twoOutlines, bare, backwards}}));
    // Held by pointer so that the font can be destroyed before its letter further down.
    auto font = std::make_unique<CVectorFont>(file.file);

    // Outline-only mode leaves out just the triangle run; the index stream is still set and then
    // cleared. A glyph without outlines therefore draws nothing in that mode.
    struct Case {
        char16_t code;
        bool outlineOnly;
        std::vector<std::string> calls;
    } cases[] = {
        {u'O', false, {"vertices", "indices", "run 6 0 6 0", "no indices", "run 2 0 4 1", "run 2 4 3 1"}},
        {u'O', true, {"vertices", "indices", "no indices", "run 2 0 4 1", "run 2 4 3 1"}},
        {u'I', true, {"vertices", "indices", "no indices"}},
        {u'Q', true, {"vertices", "indices", "no indices", "run 2 0 4 1", "run 2 2 5 1"}},
    };
    for (const Case& c : cases) {
        std::shared_ptr<ILetter> letter;
        font->makeLetter(letter, c.code);
        ASSERT_TRUE(letter);
        letter->setOutlineOnly(c.outlineOnly);
        letter->setPosition(100, 100); // vector letters are placed by the caller's transform
        RecordingRender render;
        letter->drawWith(render);
        EXPECT_EQ(render.calls, c.calls);
        box3d<fixed> box;
        // A marker value: it must survive the call, as a vector letter leaves this edge of the
        // caller's box alone.
        box.minEdge.x = fixed::fromInt(3);
        letter->boundingBox(box);
        EXPECT_EQ(box.minEdge.x, fixed::fromInt(3));
    }

    // A letter keeps its glyph's streams when the font goes first.
    std::shared_ptr<ILetter> letter;
    font->makeLetter(letter, u'O');
    font.reset();
    RecordingRender render;
    letter->drawWith(render);
    // Six calls are the full sequence for this glyph, so both triangles and outlines are still
    // there after the font has gone.
    EXPECT_EQ(render.calls.size(), 6u);
    EXPECT_NE(render.vertexStream, nullptr);
}

namespace {

// A font material with one colour and one texture.
CFontMaterial* newMaterial(vxr::ITexture* texture, uint32_t colour)
{
    // Returned as a raw pointer for a font to take over; the font's reference keeps the material
    // alive.
    auto* m = new CFontMaterial(1, 2, 3);
    m->colours.fill(1, colour);
    STextureEntry entry(0, texture, 0x8000, 0x8000);
    m->textures.setEntries(&entry, 1);
    return m;
}

// Code 0 is twice as tall as 'a', so the line height shows whether it was counted. The space has
// no size but has offsets and an advance.
const char* descriptor = "<font><char id=\"0\" width=\"3\" height=\"40\" xadvance=\"3\"/>"
                         "<char id=\"97\" x=\"4\" y=\"8\" width=\"10\" height=\"20\" xoffset=\"2\" yoffset=\"-5\" xadvance=\"11\"/>"
                         "<char id=\"32\" x=\"0\" y=\"30\" width=\"0\" height=\"0\" xoffset=\"1\" yoffset=\"1\" xadvance=\"1\"/>"
                         "</font>";

} // namespace

TEST(TextureFont, ReadsItsDescriptorWithoutCodeZero)
{
    MemoryFile file(descriptor);
    CTextureFont font(file.file, nullptr);
    EXPECT_EQ(font.metrics().chars.size(), 2u);
    // The height of 'a'; counting code 0 would give 40.
    EXPECT_EQ(font.lineHeight(), 20.0f);
    EXPECT_EQ(font.spaceWidth(), 10.0f);
    vector2d<float> size;
    font.measureText(size, u"a a\na");
    // The width is that of the longest line, "a a". Its space adds both the font's space width of
    // 10 and its own advance of 1, so the sum is 33; the second line is only 11 wide.
    EXPECT_EQ(size.x, 11.0f + 10.0f + 1.0f + 11.0f);
    EXPECT_EQ(size.y, 40.0f);

    // A font made without a descriptor measures everything as 0 and makes no letters.
    CTextureFont empty(nullptr, nullptr);
    empty.measureText(size, u"a a");
    EXPECT_EQ(size.x, 0.0f);
    EXPECT_EQ(size.y, 0.0f);
    std::shared_ptr<ILetter> letter;
    empty.makeLetter(letter, u'a');
    EXPECT_FALSE(letter);
}

TEST(TextureFont, LettersDrawTheirRectangleAsASprite)
{
    vxr::CNullDriver::SDummyTexture* texture = new vxr::CNullDriver::SDummyTexture(stringw(u"font.png"));
    CFontMaterial* material = newMaterial(texture, 0xFF336699u);
    MemoryFile file(descriptor);
    CTextureFont font(file.file, material);
    EXPECT_EQ(material->referenceCount, 1);

    std::shared_ptr<ILetter> letter;
    font.makeLetter(letter, u'b');
    EXPECT_FALSE(letter);
    font.makeLetter(letter, u'a');
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->advance(), 11.0f);
    letter->setPosition(40, 50);
    // The outline setting has no effect on texture letters: the sprite is drawn all the same.
    letter->setOutlineOnly(true);
    RecordingRender render;
    letter->drawWith(render);
    ASSERT_EQ(render.sprites.size(), 1u);
    const auto& s = render.sprites[0];
    EXPECT_EQ(s.texture, texture);
    EXPECT_EQ(s.colour, 0xFF336699u);
    EXPECT_EQ(s.x, 40);
    EXPECT_EQ(s.y, 50);
    // Left, top, right and bottom: 4 + 10 = 14 and 8 + 20 = 28.
    EXPECT_EQ(s.source, (vxr::recti(4, 8, 14, 28)));
    // Anchors are the negated offsets as fractions of the letter's size: -2 / 10 = -0.2 across and
    // 5 / 20 = 0.25 down.
    EXPECT_EQ(s.anchorX, -0.2f);
    EXPECT_EQ(s.anchorY, 0.25f);

    // A character of width and height 0 takes anchor 0, not a division by 0.
    font.makeLetter(letter, u' ');
    ASSERT_TRUE(letter);
    letter->drawWith(render);
    ASSERT_EQ(render.sprites.size(), 2u);
    EXPECT_EQ(render.sprites[1].anchorX, 0.0f);
    EXPECT_EQ(render.sprites[1].anchorY, 0.0f);

    // A new material: the old one goes when its count falls below 1;
    // letters made before keep their colour.
    std::shared_ptr<ILetter> before;
    font.makeLetter(before, u'a');
    // The test takes its own reference first. Without it the font's release would destroy the
    // material, and reading its count afterwards would touch freed memory.
    material->grab();
    font.setMaterial(newMaterial(texture, 0xFF00FF00u));
    EXPECT_EQ(material->referenceCount, 1);
    material->drop();
    font.makeLetter(letter, u'a');
    RecordingRender again;
    before->drawWith(again);
    letter->drawWith(again);
    EXPECT_EQ(again.sprites[0].colour, 0xFF336699u);
    EXPECT_EQ(again.sprites[1].colour, 0xFF00FF00u);

    // A material without colours or textures: opaque black, and no texture to draw.
    font.setMaterial(new CFontMaterial(0, 0, 0));
    // A letter is still made from a material that has no texture; it just draws nothing. Only a
    // null material gives no letter.
    font.makeLetter(letter, u'a');
    RecordingRender bare;
    letter->drawWith(bare);
    EXPECT_TRUE(bare.sprites.empty());
    font.setMaterial(nullptr);
    font.makeLetter(letter, u'a');
    EXPECT_FALSE(letter);
    texture->drop();
}

TEST(TextureFont, LettersOfSoftwareTexturesCopyIntoImages)
{
    // A 16 x 32 texture, opaque red where the letter's rectangle lies.
    vxr::CImage* source = new vxr::CImage(vxr::PF_A8R8G8B8, {16, 32});
    for (uint32_t y = 8; y < 28; ++y)
        for (uint32_t x = 4; x < 14; ++x)
            source->setPixel(x, y, SColor32(0xFFFF0000u));
    CSoftTexture* texture = new CSoftTexture(source, stringw(u"font.png"), 0, vxr::PF_A8R8G8B8);
    source->drop();
    // White leaves the texture's colours as they are, so the copied pixels can be compared with
    // plain red.
    CFontMaterial* material = newMaterial(texture, 0xFFFFFFFFu);
    MemoryFile file(descriptor);
    CTextureFont font(file.file, material);
    std::shared_ptr<ILetter> letter;
    font.makeLetter(letter, u'a');
    // Copying into an image is offered by ITextureLetter, so the letter has to be cast to it.
    auto* textureLetter = dynamic_cast<ITextureLetter*>(letter.get());
    ASSERT_NE(textureLetter, nullptr);

    // Pen at (20, 30): the rectangle goes to (20 + 0.5 + 2, 30 + 0.5 - 5), truncated.
    vxr::CImage* target = new vxr::CImage(vxr::PF_A8R8G8B8, {64, 64});
    letter->setPosition(20, 30);
    textureLetter->blitInto(target);
    // The target is (22.5, 25.5) truncated to (22, 25). With 10 x 20 pixels the last one is (31,
    // 44); the pixels checked next lie just left of, right of and above the rectangle.
    EXPECT_EQ(target->pixel(22, 25).color, 0xFFFF0000u);
    EXPECT_EQ(target->pixel(31, 44).color, 0xFFFF0000u);
    EXPECT_EQ(target->pixel(21, 25).color, 0u);
    EXPECT_EQ(target->pixel(32, 44).color, 0u);
    EXPECT_EQ(target->pixel(22, 24).color, 0u);

    // Another kind of texture copies nothing.
    vxr::CNullDriver::SDummyTexture* dummy = new vxr::CNullDriver::SDummyTexture(stringw(u"other"));
    font.setMaterial(newMaterial(dummy, 0xFFFFFFFFu));
    font.makeLetter(letter, u'a');
    // Cleared so that red left from the first copy cannot be taken for a new one.
    target->fillWith(SColor32(0u));
    dynamic_cast<ITextureLetter*>(letter.get())->blitInto(target);
    EXPECT_EQ(target->pixel(22, 25).color, 0u);
    target->drop();
    texture->drop();
    dummy->drop();
}
