// Labels: text laid on the map (anchored and along lines), screen label
// images with their halo, the text batches with their fade-in and the
// layer animators.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver/image.h"
#include "engine/driver/pixel_kernels.h"
#include "engine/foundation/files.h"
#include "engine/numbers/camera_settings.h"
#include "engine/numbers/map_camera.h"
#include "engine/softrender/soft_render.h"
#include "engine/softrender/soft_texture.h"
#include "fixtures/bitmap_font_writer.h"
#include "fixtures/glyph_file_writer.h"
#include "map_test_support.h"
#include "maprender/draw_stages.h"
#include "maprender/layer_animators.h"
#include "maprender/render_material.h"
#include "maprender/scene_node.h"
#include "maprender/text_batches.h"
#include "maprender/text_fonts.h"
#include "maprender/text_renderer.h"
#include "recording_render.h"

using namespace vxe;
using namespace vxe::vxrender;
namespace text_labels_test {

using maprender_test::F;

struct Drawn {
    vxr::ITexture* texture;
    uint32_t colour;
    int32_t x, y;
    float ax, ay;
};

// Records drawing; makes software textures; holds a label renderer.
class LabelRender : public maprender_test::RecordingRender {
public:
    vxr::ITexture* createTexture(const stringw& name, vxr::IImage* image) override
    {
        return new CSoftTexture(image, name, 0, vxr::PF_A8R8G8B8);
    }
    ITextRenderer* getTextRenderer() const override { return labels; }
    void setTextRenderer(ITextRenderer* r) override { labels = r; }
    const matrix4* getWorld() const override { return &world; }
    void setWorld(const matrix4& m, bool) override
    {
        worlds.push_back(m);
        log("world");
    }
    void popWorld() override { log("pop world"); }
    void drawTextureAnchored(vxr::ITexture* t, const uint32_t* c, int32_t x, int32_t y, const vxr::recti&, float ax, float ay) override
    {
        images.push_back({t, c ? *c : 0u, x, y, ax, ay});
    }
    ITextRenderer* labels = nullptr;
    matrix4 world = matrix4::identity();
    std::vector<Drawn> images;
};

struct MemoryFile {
    explicit MemoryFile(const std::string& bytes) : data(bytes)
    {
        file = new vxl::CMemoryFile(data.empty() ? nullptr : &data[0], static_cast<int32_t>(data.size()), stringw(u"font"), false);
    }
    ~MemoryFile() { file->drop(); }
    std::string data;
    vxl::IReadFile* file;
};

std::unique_ptr<MapCamera> makeCamera()
{
    return std::make_unique<MapCamera>(nullptr, rect<int>(0, 0, 480, 800), fixed::fromInt(96), 1000,
                                       box3d<fixed>({F(0), F(0), F(0)}, {F(10000), F(10000), F(2000)}),
                                       vector3d<fixed>(F(5000), F(5000), F(1000)));
}

std::unique_ptr<CVectorFont> vectorFont()
{
    MemoryFile f(fixtures::glyphs::write(fixtures::glyphs::latinCyrillicFont(true)));
    return std::make_unique<CVectorFont>(f.file);
}

// A grid font of 8 x 12 cells over a software texture of opaque white cells.
struct GridFont {
    GridFont()
    {
        const fixtures::bitmapfont::Font f = fixtures::bitmapfont::gridFont(u"abcxyz", 8, 12, "grid.png");
        vxr::CImage* image = new vxr::CImage(vxr::PF_A8R8G8B8, vxl::dimension2du{128, 12});
        for (const auto& c : f.chars)
            for (int32_t y = c.y; y < c.y + c.height; ++y)
                for (int32_t x = c.x; x < c.x + c.width; ++x)
                    image->setPixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y), SColor32(0xFFFFFFFFu));
        texture = new CSoftTexture(image, stringw(u"grid.png"), 0, vxr::PF_A8R8G8B8);
        image->drop();
        material = new CFontMaterial(7, 1, 0);
        material->grab();
        material->colours.fill(1, 0xFF202020u);
        STextureEntry entry(0, texture, 0, 0);
        material->textures.setEntries(&entry, 1);
        MemoryFile file(fixtures::bitmapfont::descriptor(f));
        font = std::make_unique<CTextureFont>(file.file, material);
        material->font = reinterpret_cast<uintptr_t>(font.get());
    }
    ~GridFont()
    {
        font.reset();
        material->drop();
        texture->drop();
    }
    vxr::ITexture* texture;
    CFontMaterial* material;
    std::unique_ptr<CTextureFont> font;
};

// The label renderer, a camera and a stage set to draw in.
struct Scene {
    Scene() : camera(makeCamera()), stages(&render, camera.get(), nullptr) { render.labels = &labels; }
    LabelRender render;
    CTextRenderer labels;
    std::unique_ptr<MapCamera> camera;
    CDrawStageSet stages;
};

SSpaceTextParams spaceParams(const SVertexStream& vs, const SPrimitiveRun* runs, int32_t n, IFont* font, const std::u16string* label)
{
    SSpaceTextParams p;
    p.vertices = &vs;
    p.ranges = runs;
    p.rangeCount = n;
    p.size = F(10);
    p.font = font;
    p.label = label;
    return p;
}

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

uint32_t pixelAt(vxr::ITexture* t, uint32_t x, uint32_t y)
{
    return static_cast<CSoftTexture*>(t)->getImage()->pixel(x, y).color;
}

CFontMaterial* colouredMaterial(std::initializer_list<uint32_t> colours)
{
    auto* m = new CFontMaterial(1, 1, 0);
    m->colours.fill(static_cast<int32_t>(colours.size()), 0);
    int i = 0;
    for (uint32_t c : colours)
        m->colours.data[i++] = c;
    return m;
}

SPrimitiveRun* runsOf(std::initializer_list<SPrimitiveRun> runs)
{
    auto* r = new SPrimitiveRun[runs.size()];
    size_t i = 0;
    for (const SPrimitiveRun& x : runs)
        r[i++] = x;
    return r;
}


TEST(SpaceText, IndexListsByPrimitiveKind)
{
    SVertexStream vs;
    maprender_test::fillStream(vs, {0, 0, 1, 0, 2, 0, 3, 0, 4, 0}, false);
    const std::u16string label = u"ab";
    struct Case {
        std::vector<SPrimitiveRun> runs;
        std::vector<uint32_t> expected;
    } cases[] = {
        {{{1, 0, 4}}, {0, 1, 1, 2, 2, 3}},       // n >= 3: 2(n - 1) entries, inner vertices twice
        {{{33, 1, 3}}, {1, 2, 2, 3}},            // the other line strip kinds
        {{{49, 0, 2}}, {0, 1}},
        {{{2, 0, 3}}, {0, 1, 1, 2, 2, 0}},       // a loop closes
        {{{3, 0, 4}}, {0, 1, 2, 3}},             // lines in pairs
        {{{6, 0, 3}, {0, 3, 2}}, {3, 4}},        // triangles give nothing, points once each
        {{{17, 0, 3}}, {0, 1, 2}},               // any other kind counts as points
        {{{1, 0, 1}, {0, 2, 0}}, {}},            // a one-point strip and an empty range
    };
    for (const Case& c : cases) {
        SSpaceTextParams p = spaceParams(vs, c.runs.data(), static_cast<int32_t>(c.runs.size()), nullptr, &label);
        std::vector<uint32_t> out;
        EXPECT_TRUE(CTextRenderer::labelIndices(p, out));
        EXPECT_EQ(out, c.expected) << "kind " << c.runs[0].kind;
    }

    // Through the batch's index stream; ranges past either stream fail.
    SIndexStream indices;
    indices.data = new uint32_t[3]{4, 2, 0};
    indices.count = 3;
    SPrimitiveRun strip{1, 0, 3};
    SSpaceTextParams p = spaceParams(vs, &strip, 1, nullptr, &label);
    p.indices = &indices;
    std::vector<uint32_t> out;
    EXPECT_TRUE(CTextRenderer::labelIndices(p, out));
    EXPECT_EQ(out, (std::vector<uint32_t>{4, 2, 2, 0}));
    indices.data[1] = 5; // past the vertices
    EXPECT_FALSE(CTextRenderer::labelIndices(p, out));
    SPrimitiveRun far{1, 2, 2}; // past the index stream
    p.ranges = &far;
    EXPECT_FALSE(CTextRenderer::labelIndices(p, out));
    p.indices = nullptr;
    SPrimitiveRun huge{1, 0xFFFFFFF0u, 0x20};
    p.ranges = &huge;
    EXPECT_FALSE(CTextRenderer::labelIndices(p, out));
}

TEST(SpaceText, AnchoredLabelsTurnWithTheLineAndTheCamera)
{
    Scene s;
    auto font = vectorFont();
    SVertexStream vs;
    maprender_test::fillStream(vs, {5000, 5000, 5010, 5010, 4990, 5000}, false);
    const std::u16string label = u"ab";

    // One vertex: angle 0 at that vertex, whatever the camera's rotation.
    s.camera->setRotation(F(90));
    SPrimitiveRun point{0, 2, 1};
    SSpaceTextParams p = spaceParams(vs, &point, 1, font.get(), &label);
    std::shared_ptr<PrecalculatedSpaceText> one;
    s.labels.precalculateSpaceText(one, &s.stages, p);
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->angle.isZero());
    ASSERT_EQ(one->glyphs.size(), 2u);
    EXPECT_EQ(one->glyphs[0].transform[12], 4990 << 16);
    EXPECT_EQ(one->glyphs[0].transform[13], 5000 << 16);
    EXPECT_EQ(one->glyphs[0].transform[0], 10 << 16); // the size
    s.camera->setRotation(F(0));

    // Two vertices: turned by the segment's angle, at the first vertex.
    SPrimitiveRun segment{1, 0, 2};
    p = spaceParams(vs, &segment, 1, font.get(), &label);
    std::shared_ptr<PrecalculatedSpaceText> two;
    s.labels.precalculateSpaceText(two, &s.stages, p);
    ASSERT_TRUE(two);
    EXPECT_NEAR(two->angle.toFloat(), 45.0f, 0.01f);
    EXPECT_EQ(two->glyphs[0].transform[12], 5000 << 16);
    EXPECT_GT(two->glyphs[1].transform[13], two->glyphs[0].transform[13]); // the second glyph up the line

    // Unchanged inputs keep the layout, a new text too; a new size does not.
    p.cached = two;
    std::shared_ptr<PrecalculatedSpaceText> again;
    s.labels.precalculateSpaceText(again, &s.stages, p);
    EXPECT_EQ(again, two);
    const std::u16string other = u"xyz";
    p.label = &other;
    s.labels.precalculateSpaceText(again, &s.stages, p);
    EXPECT_EQ(again, two);
    p.label = &label;
    p.size = F(12);
    s.labels.precalculateSpaceText(again, &s.stages, p);
    EXPECT_NE(again, two);
    p.size = F(10);

    // The camera turned by 180: the segment runs toward the screen's left,
    // so the label turns by 180 and is laid out anew.
    s.camera->setRotation(F(180));
    std::shared_ptr<PrecalculatedSpaceText> turned;
    s.labels.precalculateSpaceText(turned, &s.stages, p);
    ASSERT_TRUE(turned);
    EXPECT_NE(turned, two);
    EXPECT_NEAR(turned->angle.toFloat(), 225.0f, 0.01f);
    // It starts at the line's other end, the one now on the screen's left,
    // and runs back along the line.
    EXPECT_EQ(turned->glyphs[0].transform[12], 5010 << 16);
    EXPECT_EQ(turned->glyphs[0].transform[13], 5010 << 16);
    EXPECT_LT(turned->glyphs[1].transform[13], turned->glyphs[0].transform[13]);
}

TEST(SpaceText, PathLabelsReadLeftToRightAndFlagBMovesGlyphsDown)
{
    Scene s;
    auto font = vectorFont();
    SVertexStream vs;
    maprender_test::fillStream(vs, {5000, 5000, 5020, 5000, 5040, 5000}, false);
    const std::u16string label = u"abc";
    SPrimitiveRun line{1, 0, 3};
    SSpaceTextParams p = spaceParams(vs, &line, 1, font.get(), &label);
    std::shared_ptr<PrecalculatedSpaceText> text;
    s.labels.precalculateSpaceText(text, &s.stages, p);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->glyphs.size(), 3u);
    EXPECT_TRUE(text->angle.isZero());
    EXPECT_EQ(text->glyphs[0].transform[12], 5000 << 16);
    EXPECT_LT(text->glyphs[0].transform[12], text->glyphs[1].transform[12]);
    EXPECT_LT(text->glyphs[1].transform[12], text->glyphs[2].transform[12]);
    EXPECT_EQ(text->glyphs[0].transform[0], 10 << 16); // not turned

    // Turned round, the path is walked from its other end.
    s.camera->setRotation(F(180));
    std::shared_ptr<PrecalculatedSpaceText> reversed;
    s.labels.precalculateSpaceText(reversed, &s.stages, p);
    ASSERT_TRUE(reversed);
    ASSERT_EQ(reversed->glyphs.size(), 3u);
    EXPECT_NEAR(reversed->angle.toFloat(), 180.0f, 0.01f);
    EXPECT_EQ(reversed->glyphs[0].transform[12], 5040 << 16);
    EXPECT_GT(reversed->glyphs[0].transform[12], reversed->glyphs[1].transform[12]);
    EXPECT_EQ(reversed->glyphs[0].transform[0], -(10 << 16)); // turned by 180

    // Flag B: a path label moves down by half the size, an anchored one by a quarter.
    s.camera->setRotation(F(0));
    p.flagB = true;
    std::shared_ptr<PrecalculatedSpaceText> down;
    s.labels.precalculateSpaceText(down, &s.stages, p);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->glyphs[0].transform[13], (5000 << 16) - (5 << 16));
    SPrimitiveRun point{0, 0, 1};
    p.ranges = &point;
    s.labels.precalculateSpaceText(down, &s.stages, p);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->glyphs[0].transform[13], (5000 << 16) - (5 << 16) / 2);
}

TEST(SpaceText, SkippedLabelsAndSpaces)
{
    Scene s;
    auto font = vectorFont();
    SVertexStream vs;
    maprender_test::fillStream(vs, {5000, 5000, 5010, 5000}, false);
    std::u16string label = u"   ";
    SPrimitiveRun segment{1, 0, 2};
    SSpaceTextParams p = spaceParams(vs, &segment, 1, font.get(), &label);
    std::shared_ptr<PrecalculatedSpaceText> text;
    s.labels.precalculateSpaceText(text, &s.stages, p);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->glyphs.empty());

    // A character without a glyph takes a space's width: "a b" and "a", 1, "b" alike.
    label = u"a b";
    p.size = F(1);
    s.labels.precalculateSpaceText(text, &s.stages, p);
    std::u16string unknown = u"a\x01" u"b";
    p.label = &unknown;
    p.size = F(2);
    std::shared_ptr<PrecalculatedSpaceText> text2;
    s.labels.precalculateSpaceText(text2, &s.stages, p);
    ASSERT_EQ(text->glyphs.size(), 2u);
    ASSERT_EQ(text2->glyphs.size(), 2u);
    EXPECT_NEAR(text2->glyphs[1].transform[12] - (5000 << 16), 2 * (text->glyphs[1].transform[12] - (5000 << 16)), 64); // the precision of numbers near 5000

    // Only triangles: no vertex, no label; no ranges or vertices: none.
    SPrimitiveRun triangles{6, 0, 2};
    p.ranges = &triangles;
    s.labels.precalculateSpaceText(text, &s.stages, p);
    EXPECT_FALSE(text);
    p.ranges = nullptr;
    s.labels.precalculateSpaceText(text, &s.stages, p);
    EXPECT_FALSE(text);
}

TEST(SpaceText, DrawingSetsEachGlyphsWorldAndTheColours)
{
    Scene s;
    auto font = vectorFont();
    SVertexStream vs;
    maprender_test::fillStream(vs, {5000, 5000}, false);
    const std::u16string label = u"a b";
    SPrimitiveRun point{0, 0, 1};
    SSpaceTextParams p = spaceParams(vs, &point, 1, font.get(), &label);
    SSpaceTextDrawParams d;
    s.labels.precalculateSpaceText(d.text, &s.stages, p);
    SColorStream colours;
    colours.fill(2, 0x80102030u);
    d.colours = &colours;
    d.font = font.get();
    d.label = &label;
    s.render.world.m[12] = F(1);
    s.labels.drawSpaceText(&s.render, 0, &s.stages, d);
    EXPECT_EQ(s.render.colours, &colours);
    ASSERT_EQ(s.render.worlds.size(), 2u);
    EXPECT_EQ(s.render.worlds[0].m[12], F(5001)); // saved world x glyph transform
    EXPECT_EQ(s.render.worlds[0].m[0], F(10));
    EXPECT_EQ(std::count(s.render.calls.begin(), s.render.calls.end(), "pop world"), 2);

    s.render.worlds.clear();
    d.font = nullptr;
    s.labels.drawSpaceText(&s.render, 0, &s.stages, d);
    EXPECT_TRUE(s.render.worlds.empty());
}

TEST(ScreenText, LineBreaksHaloMarginAndImageSize)
{
    Scene s;
    GridFont g;
    const float lh = g.font->lineHeight();
    ASSERT_GT(lh, 0.0f);
    SScreenTextParams p;
    p.colours = &g.material->colours;
    p.font = g.font.get();
    p.glyphSource = g.material;
    p.haloPasses = 2;

    // CR LF, CR and LF break lines alike; every line starts at the margin.
    std::vector<std::shared_ptr<PrecalculatedScreenText>> made;
    for (const char16_t* text : {u"ab\r\nc", u"ab\rc", u"ab\nc"}) {
        const std::u16string label = text;
        p.label = &label;
        std::shared_ptr<PrecalculatedScreenText> r;
        s.labels.precalculateScreenText(r, &s.stages, p);
        ASSERT_TRUE(r);
        made.push_back(r);
    }
    vector2d<float> measured;
    g.font->measureText(measured, u"ab\nc");
    const uint32_t W = static_cast<uint32_t>(measured.x) + 5, H = static_cast<uint32_t>(measured.y) + 5;
    for (const auto& r : made) {
        const vxl::dimension2du& size = r->texture->sourceSize();
        EXPECT_EQ(size.Width, W);
        EXPECT_EQ(size.Height, H);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x)
                ASSERT_EQ(pixelAt(r->texture.get(), x, y), pixelAt(made[0]->texture.get(), x, y)) << x << "," << y;
    }
    vxr::ITexture* t = made[0]->texture.get();
    const uint32_t secondLine = 2 + static_cast<uint32_t>(lh);
    EXPECT_GE(pixelAt(t, 2, secondLine) >> 24, 0xF8u); // a glyph pixel at the margin
    EXPECT_LT(pixelAt(t, 1, secondLine) >> 24, 0xF8u); // halo left of it
    EXPECT_GT(pixelAt(t, 1, secondLine) >> 24, 0u);
    EXPECT_EQ(pixelAt(t, 1, secondLine) & 0x00FFFFFFu, 0x00FEFEFEu); // white halo, blended by 255/256

    // No halo passes: (w + 1) x (h + 1) and nothing around the glyphs.
    const std::u16string label = u"ab";
    p.label = &label;
    p.haloPasses = 0;
    std::shared_ptr<PrecalculatedScreenText> bare;
    s.labels.precalculateScreenText(bare, &s.stages, p);
    ASSERT_TRUE(bare);
    g.font->measureText(measured, label);
    EXPECT_EQ(bare->texture->sourceSize().Width, static_cast<uint32_t>(measured.x) + 1);
    EXPECT_EQ(bare->texture->sourceSize().Height, static_cast<uint32_t>(measured.y) + 1);
    EXPECT_EQ(pixelAt(bare->texture.get(), 0, 0) >> 24, 0xFEu);                                  // glyph (255 x 255 / 256)
    EXPECT_EQ(pixelAt(bare->texture.get(), 7, 0), 0x00FFFFFFu);                                  // the cell's gap, no halo
    EXPECT_EQ(pixelAt(bare->texture.get(), 0, static_cast<uint32_t>(measured.y)), 0x00FFFFFFu); // below the line
}

// The label image as each letter copies itself into it in turn, then the
// halo: what the ready-blended letters must give, pixel for pixel.
std::vector<uint32_t> lettersOneByOne(CTextureFont& font, const std::u16string& text, int32_t p, uint32_t halo, uint32_t& W,
                                      uint32_t& H)
{
    vector2d<float> measured;
    font.measureText(measured, text);
    W = static_cast<uint32_t>(measured.x) + 2u * static_cast<uint32_t>(p) + 1u;
    H = static_cast<uint32_t>(measured.y) + 2u * static_cast<uint32_t>(p) + 1u;
    std::vector<uint32_t> pixels(size_t(W) * H, 0x00FFFFFFu);
    auto* image = new vxr::CImage(vxr::PF_A8R8G8B8, vxl::dimension2du{W, H}, pixels.data(), true, false);
    int32_t x = p, y = p;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            y = static_cast<int32_t>(static_cast<float>(y) + font.lineHeight());
            x = p;
            continue;
        }
        if (c == u' ')
            x = static_cast<int32_t>(static_cast<float>(x) + font.spaceWidth());
        std::shared_ptr<ILetter> letter;
        font.makeLetter(letter, static_cast<uint16_t>(c));
        auto* glyph = dynamic_cast<ITextureLetter*>(letter.get());
        if (!glyph)
            continue;
        glyph->setPosition(x, y);
        glyph->blitInto(image);
        x = x + static_cast<int32_t>(std::floor(static_cast<double>(glyph->advance()) + 0.5));
    }
    image->drop();
    if (p > 0) {
        const SHaloPlane d = SHaloPlane::forImage(static_cast<int32_t>(W), static_cast<int32_t>(H));
        std::vector<uint32_t> planes(2 * static_cast<size_t>(d.planeWords()));
        CTextRenderer::drawHalo(d, pixels.data(), p, halo, planes.data(), planes.data() + d.planeWords());
    }
    return pixels;
}

TEST(ScreenText, ReadyBlendedLettersGiveThePixelsOfLettersCopiedOneByOne)
{
    // Letters of partial alpha that overlap their neighbours (short
    // advances, offsets, lines closer than a letter is high), one larger
    // than the font keeps ready, and one that reaches past the image.
    namespace bf = fixtures::bitmapfont;
    bf::Font f;
    f.textureName = "mixed.png";
    f.textureWidth = 128;
    f.textureHeight = 80;
    f.chars = {{u'a', 0, 0, 6, 8, 0, 0, 4},    {u'b', 8, 0, 6, 8, -2, 1, 7},  {u'c', 16, 0, 70, 70, 0, 0, 72},
               {u'd', 0, 10, 5, 3, 0, 0, 6},   {u'e', 96, 0, 9, 12, 3, -3, 9}, {u' ', 0, 0, 0, 0, 0, 0, 3},
               {u'i', 110, 0, 2, 9, 0, 0, 3},  {u'w', 0, 20, 17, 9, 0, 0, 18}};
    vxr::CImage* image = new vxr::CImage(vxr::PF_A8R8G8B8, vxl::dimension2du{128, 80});
    for (uint32_t y = 0; y < 80; ++y)
        for (uint32_t x = 0; x < 128; ++x)
            image->setPixel(x, y, SColor32(((x * 37 + y * 11) % 256) << 24 | (x * 5 % 256) << 16 | (y * 3 % 256) << 8 | 0x40u));
    auto* texture = new CSoftTexture(image, stringw(u"mixed.png"), 0, vxr::PF_A8R8G8B8);
    image->drop();
    Scene s;
    for (uint32_t colour : {0xC0306090u, 0xFFFFFFFFu}) {
        auto* material = new CFontMaterial(7, 1, 0);
        material->grab();
        material->colours.fill(1, colour);
        STextureEntry entry(0, texture, 0, 0);
        material->textures.setEntries(&entry, 1);
        MemoryFile file(bf::descriptor(f));
        CTextureFont font(file.file, material);
        for (const char16_t* t : {u"abab dd\nbadcab", u"eaebe\r\nde a", u"ddddd", u"wiw iiwdwi"}) {
            for (int32_t passes : {0, 2}) {
                const std::u16string label = t;
                SScreenTextParams p;
                p.colours = &material->colours;
                p.font = &font;
                p.glyphSource = material;
                p.label = &label;
                p.haloPasses = passes;
                p.haloColour = 0xFFEEDD;
                std::shared_ptr<PrecalculatedScreenText> made;
                s.labels.precalculateScreenText(made, &s.stages, p);
                ASSERT_TRUE(made);
                uint32_t W = 0, H = 0;
                const std::vector<uint32_t> expected = lettersOneByOne(font, label, passes, 0xFFEEDD, W, H);
                ASSERT_EQ(made->texture->sourceSize().Width, W);
                ASSERT_EQ(made->texture->sourceSize().Height, H);
                for (uint32_t y = 0; y < H; ++y)
                    for (uint32_t x = 0; x < W; ++x)
                        ASSERT_EQ(pixelAt(made->texture.get(), x, y), expected[size_t(y) * W + x])
                            << std::hex << colour << std::dec << " passes " << passes << " at " << x << "," << y;
            }
        }
        material->drop();
    }
    texture->drop();
}

TEST(ScreenText, ReadyLettersFollowTheMaterialsColourAndTexture)
{
    // The font keeps its letters' pixels between labels: a colour changed in
    // place, another texture or another halo colour must still give the
    // pixels of letters copied one by one.
    Scene s;
    GridFont g;
    vxr::CImage* image = new vxr::CImage(vxr::PF_A8R8G8B8, vxl::dimension2du{128, 12});
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 128; ++x)
            image->setPixel(x, y, SColor32((x * 29 + y * 7) % 256 << 24 | 0x00406080u));
    auto* other = new CSoftTexture(image, stringw(u"other.png"), 0, vxr::PF_A8R8G8B8);
    image->drop();
    const std::u16string label = u"abc xyz";
    struct Step {
        uint32_t colour;
        bool otherTexture;
        uint32_t halo;
    } steps[] = {{0xFF202020u, false, 0xFFFFFFu}, {0x80A0B0C0u, false, 0xFFFFFFu}, {0x80A0B0C0u, true, 0xFFFFFFu},
                 {0x80A0B0C0u, true, 0x102030u},  {0xFF202020u, false, 0x102030u}};
    for (const Step& step : steps) {
        g.material->colours.data[0] = step.colour;
        STextureEntry entry(0, step.otherTexture ? other : g.texture, 0, 0);
        g.material->textures.setEntries(&entry, 1);
        SScreenTextParams p;
        p.colours = &g.material->colours;
        p.font = g.font.get();
        p.glyphSource = g.material;
        p.label = &label;
        p.haloColour = step.halo;
        std::shared_ptr<PrecalculatedScreenText> made;
        s.labels.precalculateScreenText(made, &s.stages, p);
        ASSERT_TRUE(made);
        uint32_t W = 0, H = 0;
        const std::vector<uint32_t> expected = lettersOneByOne(*g.font, label, 2, step.halo, W, H);
        ASSERT_EQ(made->texture->sourceSize().Width, W);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x)
                ASSERT_EQ(pixelAt(made->texture.get(), x, y), expected[size_t(y) * W + x])
                    << std::hex << step.colour << " " << step.otherTexture << " " << step.halo << std::dec << " at " << x << "," << y;
    }
    other->drop();
}

// FNV-1a over a label image's size and pixels.
uint64_t imageHash(uint64_t h, vxr::ITexture* t)
{
    const auto mix = [&h](uint32_t w) {
        for (int k = 0; k < 32; k += 8) {
            h ^= (w >> k) & 0xFFu;
            h *= 0x100000001B3ull;
        }
    };
    const vxl::dimension2du& size = t->sourceSize();
    mix(size.Width);
    mix(size.Height);
    vxr::IImage* image = static_cast<CSoftTexture*>(t)->getImage();
    const auto* pixels = static_cast<const uint32_t*>(image->lockPixels());
    for (size_t i = 0; i < size_t(size.Width) * size.Height; ++i)
        mix(pixels[i]);
    image->unlockPixels();
    return h;
}

TEST(ScreenText, LabelImagesKeepTheirPixelsAtEveryPixelWidth)
{
    // Labels of a font of opaque cells and of a font of partial alpha with
    // overlapping, offset and oversized letters, at halo widths 0 to 3 and
    // two halo colours: the pixels of every image, folded into one value
    // that was taken from the first form of the label renderer. Any change
    // of a label's pixels changes it.
    namespace bf = fixtures::bitmapfont;
    bf::Font mixed;
    mixed.textureName = "mixed.png";
    mixed.textureWidth = 128;
    mixed.textureHeight = 80;
    mixed.chars = {{u'a', 0, 0, 6, 8, 0, 0, 4},  {u'b', 8, 0, 6, 8, -2, 1, 7},   {u'c', 16, 0, 70, 70, 0, 0, 72},
                   {u'd', 0, 10, 5, 3, 0, 0, 6}, {u'e', 96, 0, 9, 12, 3, -3, 9}, {u'f', 40, 72, 11, 7, 1, 2, 12},
                   {u' ', 0, 0, 0, 0, 0, 0, 3}};
    vxr::CImage* image = new vxr::CImage(vxr::PF_A8R8G8B8, vxl::dimension2du{128, 80});
    for (uint32_t y = 0; y < 80; ++y)
        for (uint32_t x = 0; x < 128; ++x) {
            // Clear, opaque and partial pixels in bands.
            const uint32_t band = (x / 3 + y) % 5;
            const uint32_t a = band == 0 ? 0u : band == 1 ? 255u : (x * 37 + y * 11) % 256;
            image->setPixel(x, y, SColor32(a << 24 | (x * 5 % 256) << 16 | (y * 3 % 256) << 8 | 0x40u));
        }
    auto* texture = new CSoftTexture(image, stringw(u"mixed.png"), 0, vxr::PF_A8R8G8B8);
    image->drop();
    GridFont grid;

    const auto hashAll = [&]() {
        Scene s;
        uint64_t h = 0xCBF29CE484222325ull;
        for (uint32_t colour : {0xC0306090u, 0xFF202020u}) {
            auto* material = new CFontMaterial(7, 1, 0);
            material->grab();
            material->colours.fill(1, colour);
            STextureEntry entry(0, texture, 0, 0);
            material->textures.setEntries(&entry, 1);
            MemoryFile file(bf::descriptor(mixed));
            CTextureFont font(file.file, material);
            struct Font {
                CTextureFont* font;
                CFontMaterial* material;
                std::vector<std::u16string> texts;
            } fonts[] = {
                {&font, material, {u"abab dd\nbadcab", u"eaebe\r\nde a", u"ddddd", u"fdfdfdfdfdfdfdfdf", u"a", u"  d\rf?"}},
                {grid.font.get(), grid.material, {u"abcxyz", u"zyx cba\nabc", u"x", u"abcabcabcabcabcabcabcabcabcabcabcabcabc"}},
            };
            for (const Font& f : fonts)
                for (const std::u16string& text : f.texts)
                    for (int32_t passes : {0, 1, 2, 3})
                        for (uint32_t halo : {0xFFFFFFu, 0x18A0E0u}) {
                            SScreenTextParams p;
                            p.colours = &f.material->colours;
                            p.font = f.font;
                            p.glyphSource = f.material;
                            p.label = &text;
                            p.haloPasses = passes;
                            p.haloColour = halo;
                            std::shared_ptr<PrecalculatedScreenText> made;
                            s.labels.precalculateScreenText(made, &s.stages, p);
                            if (!made)
                                return uint64_t(0);
                            h = imageHash(h, made->texture.get());
                        }
            material->drop();
        }
        return h;
    };
    const pixelspan::Width before = pixelspan::currentWidth();
    for (pixelspan::Width width : {pixelspan::Width::Scalar, pixelspan::Width::Sse2, pixelspan::Width::Avx2, pixelspan::Width::Avx512}) {
        if (!pixelspan::force(width))
            continue;
        EXPECT_EQ(hashAll(), 0x1510DDED2F65014Aull) << pixelspan::widthName(width);
    }
    pixelspan::force(before);
    texture->drop();
}

TEST(ScreenText, NamesCacheAndFailures)
{
    Scene s;
    GridFont g;
    const std::u16string label = u"abc";
    SScreenTextParams p;
    p.colours = &g.material->colours;
    p.font = g.font.get();
    p.glyphSource = g.material;
    p.label = &label;
    const uint32_t n = CTextRenderer::labelCounter();
    std::shared_ptr<PrecalculatedScreenText> first, second;
    s.labels.precalculateScreenText(first, &s.stages, p);
    s.labels.precalculateScreenText(second, &s.stages, p);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->texture->getName() == stringw(wide(std::to_string(n) + "label").c_str()));
    EXPECT_TRUE(second->texture->getName() == stringw(wide(std::to_string(n + 1) + "label").c_str()));

    // Same font and colour record: the cached label, whatever the halo.
    p.cached = first;
    p.haloPasses = 5;
    std::shared_ptr<PrecalculatedScreenText> hit;
    s.labels.precalculateScreenText(hit, &s.stages, p);
    EXPECT_EQ(hit, first);
    EXPECT_EQ(CTextRenderer::labelCounter(), n + 2);
    // Another colour record (new data): a new image.
    SColorStream other;
    other.fill(1, 0xFF000000u);
    p.colours = &other;
    s.labels.precalculateScreenText(hit, &s.stages, p);
    EXPECT_NE(hit, first);

    // A label wider than any screen (a damaged text) is not made.
    const std::u16string endless(1000, u'a');
    SScreenTextParams wide = p;
    wide.cached.reset();
    wide.label = &endless;
    std::shared_ptr<PrecalculatedScreenText> none = first;
    s.labels.precalculateScreenText(none, &s.stages, wide);
    EXPECT_FALSE(none);

    // Not a texture font, no label, no colours: nothing.
    auto vector = vectorFont();
    for (int k = 0; k < 3; ++k) {
        SScreenTextParams bad = p;
        if (k == 0)
            bad.font = vector.get();
        if (k == 1)
            bad.label = nullptr;
        if (k == 2)
            bad.colours = nullptr;
        std::shared_ptr<PrecalculatedScreenText> r = first;
        s.labels.precalculateScreenText(r, &s.stages, bad);
        EXPECT_FALSE(r) << k;
    }
}

// A label image's pixel block is handed to a later label only once the
// image has gone: a label kept past its renderer keeps its pixels while
// others are made, and a label made over a block that served before has
// the pixels of one made over a new block. What is kept stays bounded.
TEST(ScreenText, LabelPixelBlocksServeAgainOnlyOnceTheirImageHasGone)
{
    // The software driver, whose label textures keep the label's own image.
    struct SoftScene {
        SoftScene()
            : driver(makeSoftRender(&size, nullptr, nullptr, 96.0f)), camera(makeCamera()), stages(driver, camera.get(), nullptr)
        {
        }
        ~SoftScene() { driver->drop(); }
        const vxl::dimension2du size{64, 64};
        CSoftRender* driver;
        CTextRenderer labels;
        std::unique_ptr<MapCamera> camera;
        CDrawStageSet stages;
    };
    GridFont g;
    SScreenTextParams p;
    p.colours = &g.material->colours;
    p.font = g.font.get();
    p.glyphSource = g.material;
    const auto image = [](const std::shared_ptr<PrecalculatedScreenText>& t) {
        return static_cast<CSoftTexture*>(t->texture.get())->getImage();
    };
    const auto pixels = [&](const std::shared_ptr<PrecalculatedScreenText>& t) {
        vxr::CImage* i = image(t);
        const auto* at = static_cast<const uint32_t*>(i->lockPixels());
        return std::vector<uint32_t>(at, at + size_t(i->dimension().Width) * i->dimension().Height);
    };
    const std::u16string kept = u"abcxyz", other = u"zyxcba";
    std::shared_ptr<PrecalculatedScreenText> a, reference;
    std::vector<uint32_t> keptPixels, referencePixels;
    {
        SoftScene s;
        p.label = &other;
        s.labels.precalculateScreenText(reference, &s.stages, p);
        ASSERT_TRUE(reference);
        referencePixels = pixels(reference);
        reference.reset();
        p.label = &kept;
        s.labels.precalculateScreenText(a, &s.stages, p);
        ASSERT_TRUE(a);
        keptPixels = pixels(a);
    }
    // The driver and the renderer have gone; the label lives on while
    // others are made.
    SoftScene s;
    const void* block = image(a)->lockPixels();
    const std::u16string texts[] = {u"abcxyz", u"zyxcba", u"ab", u"abcxyzabcxyzabcxyz", u"x"};
    for (int round = 0; round < 20; ++round)
        for (const std::u16string& text : texts) {
            std::shared_ptr<PrecalculatedScreenText> made;
            p.label = &text;
            s.labels.precalculateScreenText(made, &s.stages, p);
            ASSERT_TRUE(made);
            EXPECT_NE(image(made)->lockPixels(), block);
        }
    EXPECT_EQ(pixels(a), keptPixels);
    // Once it has gone its block serves the next label of its size, with
    // that label's own pixels.
    a.reset();
    std::shared_ptr<PrecalculatedScreenText> b;
    p.label = &other;
    s.labels.precalculateScreenText(b, &s.stages, p);
    ASSERT_TRUE(b);
    EXPECT_EQ(image(b)->lockPixels(), block);
    EXPECT_EQ(pixels(b), referencePixels);

    // Many labels at once, all gone: what is kept for the next ones stays
    // within its bound.
    std::vector<std::shared_ptr<PrecalculatedScreenText>> many(400);
    const std::u16string longest(60, u'a');
    for (size_t k = 0; k < many.size(); ++k) {
        p.label = k % 2 ? &longest : &kept;
        s.labels.precalculateScreenText(many[k], &s.stages, p);
    }
    many.clear();
    EXPECT_LE(CTextRenderer::keptLabelPixelBytes(), size_t(2) << 20);
    EXPECT_GT(CTextRenderer::keptLabelPixelBytes(), 0u);
}

TEST(ScreenText, DrawColourAndAnchor)
{
    Scene s;
    GridFont g;
    const std::u16string label = u"ab";
    SScreenTextParams p;
    p.colours = &g.material->colours;
    p.font = g.font.get();
    p.label = &label;
    SScreenTextDrawParams d;
    s.labels.precalculateScreenText(d.text, &s.stages, p);
    d.x = 100;
    d.y = 200;
    s.labels.drawScreenText(&s.render, 0, &s.stages, d);
    SColorStream fading;
    fading.fill(1, 0x80123456u);
    d.colours = &fading;
    d.centreX = d.centreY = true;
    s.labels.drawScreenText(&s.render, 0, &s.stages, d);
    d.text.reset();
    s.labels.drawScreenText(&s.render, 0, &s.stages, d);
    ASSERT_EQ(s.render.images.size(), 2u);
    EXPECT_EQ(s.render.images[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(s.render.images[0].ax, 0.0f);
    EXPECT_EQ(s.render.images[1].colour, 0x80FFFFFFu);
    EXPECT_EQ(s.render.images[1].ax, 0.5f);
    EXPECT_EQ(s.render.images[1].ay, 0.5f);
    EXPECT_EQ(s.render.images[1].x, 100);
}

TEST(ScreenText, HaloBlendMatchesThePerPixelRule)
{
    // Every pixel P of level i becomes (P x a + palette[i] x (255 - a)) >> 8
    // per channel, a the alpha of P; rows of 29 pixels take the eight-, the
    // four- and the single-pixel path, and groups of eight and of four
    // that are all clear or all opaque their shortcuts.
    const int32_t w = 29, h = 4;
    const SHaloPlane d = SHaloPlane::forImage(w, h);
    std::vector<uint32_t> plane(d.planeWords(), 0), pixels(static_cast<size_t>(w * h));
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (uint32_t& px : pixels)
        px = next();
    pixels[0] = 0x00FFFFFFu;
    pixels[1] = 0xFF102030u;
    // Whole groups of four that are opaque, and clear, in both rows' paths.
    for (int32_t k = 4; k < 8; ++k) {
        pixels[static_cast<size_t>(k)] |= 0xFF000000u;
        pixels[static_cast<size_t>(k + w)] &= 0x00FFFFFFu;
    }
    pixels[static_cast<size_t>(2 * w + 12)] &= 0x00FFFFFFu;
    for (int32_t k = 0; k < 24; ++k) {
        uint32_t& px = pixels[static_cast<size_t>(3 * w + k)];
        px = (k / 8 == 1 || k / 4 == 5) ? px | 0xFF000000u : px & 0x00FFFFFFu;
    }
    pixels[static_cast<size_t>(3 * w + 9)] = 0xFF000000u; // channels of 0 stay 0
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < d.stride - 2; ++x)
            plane[static_cast<size_t>((y + 1) * d.stride + 1 + x)] = next() & 0x1F1F1F1Fu;
    uint32_t palette[32];
    CTextRenderer::fillHaloPalette(0x00ABCDEFu, palette);
    const std::vector<uint32_t> before = pixels;
    // The palette of one colour at each pixel width the processor has, and
    // a palette of other colours.
    const pixelspan::Width widthBefore = pixelspan::currentWidth();
    // Rounds: at the widest width, at four pixels, the same two with a
    // colour whose alpha has low bits, and a palette of other colours.
    for (int round = 0; round < 5; ++round) {
        if (round == 2)
            CTextRenderer::fillHaloPalette(0x05ABCDEFu, palette);
        if ((round == 1 || round == 3) && !pixelspan::force(pixelspan::Width::Sse2))
            continue;
        if (round == 4)
            for (uint32_t i = 0; i < 32; ++i)
                palette[i] = next();
        pixels = before;
        CTextRenderer::compositeHalo(d, plane.data(), pixels.data(), palette);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t word = plane[static_cast<size_t>((y + 1) * d.stride + 1 + x / 4)];
                const uint32_t c = palette[(word >> (24 - 8 * (x % 4))) & 0x1Fu];
                const uint32_t P = before[static_cast<size_t>(y * w + x)];
                const uint32_t a = P >> 24;
                uint32_t expected = 0;
                for (int k = 0; k < 32; k += 8)
                    expected |= ((((P >> k) & 0xFFu) * a + ((c >> k) & 0xFFu) * (255u - a)) >> 8) << k;
                ASSERT_EQ(pixels[static_cast<size_t>(y * w + x)], expected) << "round " << round << " at " << x << "," << y;
            }
        pixelspan::force(widthBefore);
    }

    // Pixels whose colour channels the halo colour has already turned get
    // the same pixels from the alpha-only blend, at every pixel width.
    CTextRenderer::fillHaloPalette(0x00ABCDEFu, palette);
    std::vector<uint32_t> turned = before;
    for (uint32_t& P : turned) {
        const uint32_t a = P >> 24;
        uint32_t t = a << 24;
        for (int k = 0; k < 24; k += 8)
            t |= ((((P >> k) & 0xFFu) * a + ((0x00ABCDEFu >> k) & 0xFFu) * (255u - a)) >> 8) << k;
        P = t;
    }
    for (pixelspan::Width width : {pixelspan::Width::Scalar, pixelspan::Width::Sse2, pixelspan::Width::Avx2, pixelspan::Width::Avx512}) {
        if (!pixelspan::force(width))
            continue;
        std::vector<uint32_t> expected = before;
        CTextRenderer::compositeHalo(d, plane.data(), expected.data(), palette);
        pixels = turned;
        CTextRenderer::blendHaloAlpha(d, plane.data(), pixels.data());
        for (size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ(pixels[i], expected[i]) << pixelspan::widthName(width) << " at " << i % w << "," << i / w;
    }
    pixelspan::force(widthBefore);
}

TEST(ScreenText, HaloSpreadMatchesThePerPixelRule)
{
    // Each level becomes min(31, (sum of its eight neighbours) / 2); a row
    // of 69 pixels (18 words) takes the eight-word, the four-word and the
    // one-word path.
    const int32_t w = 69, h = 4;
    const SHaloPlane d = SHaloPlane::forImage(w, h);
    std::vector<uint32_t> a(d.planeWords(), 0), b(d.planeWords(), 0);
    uint32_t seed = 777;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int32_t y = 1; y <= h; ++y)
        for (int32_t x = 1; x < d.stride - 1; ++x)
            a[static_cast<size_t>(y * d.stride + x)] = next() & 0x1F1F1F1Fu & (next() % 3 ? 0xFFFFFFFFu : 0u);
    const auto level = [&](const std::vector<uint32_t>& p, int32_t px, int32_t row) -> uint32_t {
        // px counts pixels from the first interior word; outside is border.
        if (px < -4 || px >= 4 * (d.stride - 1) || row < 0 || row > h + 1)
            return 0;
        const int32_t word = (px + 4) / 4;
        return (p[static_cast<size_t>(row * d.stride + word)] >> (24 - 8 * ((px + 4) % 4))) & 0xFFu;
    };
    // Each pixel width the processor has: eight, four and one word at a time.
    const pixelspan::Width before = pixelspan::currentWidth();
    for (pixelspan::Width width : {pixelspan::Width::Sse2, pixelspan::Width::Avx2, pixelspan::Width::Avx512}) {
        if (!pixelspan::force(width))
            continue;
        std::fill(b.begin(), b.end(), 0u);
        CTextRenderer::spreadHalo(d, a.data(), b.data());
        for (int32_t y = 1; y <= h; ++y)
            for (int32_t px = 0; px < 4 * (d.stride - 2); ++px) {
                uint32_t sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (dx || dy)
                            sum += level(a, px + dx, y + dy);
                ASSERT_EQ(level(b, px, y), std::min(31u, sum / 2)) << pixelspan::widthName(width) << " " << px << "," << y;
            }
    }
    pixelspan::force(before);
}

TEST(TextBatches, FadeInSteps)
{
    struct Case {
        uint32_t colour;
        std::vector<uint32_t> alphas; // the override alpha after each step
    } cases[] = {
        {0xFF102030u, {40, 80, 120, 160, 200, 240, 255}},
        {0x30102030u, {40, 48}},
    };
    for (const Case& c : cases) {
        CFontMaterial* m = colouredMaterial({c.colour});
        CScreenTextBatch b(1, runsOf({{0, 0, 1}}), 1, m);
        for (size_t i = 0; i < c.alphas.size(); ++i) {
            const bool last = i + 1 == c.alphas.size();
            const int32_t r = b.fadeStep(0);
            EXPECT_EQ(r, last ? 0 : 1) << i;
            EXPECT_EQ(static_cast<uint32_t>(b.fadeAlpha), c.alphas[i]);
            if (last) {
                EXPECT_EQ(b.colours.count, 0);
            } else {
                ASSERT_EQ(b.colours.count, 1);
                EXPECT_EQ(b.colours.data[0], (c.colour & 0xFFFFFFu) | c.alphas[i] << 24);
            }
        }
        EXPECT_EQ(b.fadeStep(0), 0);
        // Reset: transparent again until the next step; finishing is at once.
        b.resetFade();
        EXPECT_EQ(b.fadeAlpha, 0);
        EXPECT_EQ(b.fadeStep(0), c.alphas.size() > 1 ? 1 : 0);
        EXPECT_EQ(b.fadeStep(0xFFFFFFFFu), 0);
        EXPECT_EQ(static_cast<uint32_t>(b.fadeAlpha), c.colour >> 24);
        EXPECT_EQ(b.colours.count, 0);
    }

    // Space text fades two colours; a missing second one counts as white.
    CFontMaterial* m = colouredMaterial({0x50000000u});
    CSpaceTextBatch b(1, runsOf({{1, 0, 2}}), 1, m, F(0.5f));
    EXPECT_EQ(b.fadeStep(0), 1);
    ASSERT_EQ(b.colours.count, 2);
    EXPECT_EQ(b.colours.data[0], 0x28000000u);
    EXPECT_EQ(b.colours.data[1], 0x28FFFFFFu);
    EXPECT_EQ(b.fadeStep(0), 1); // 0x50 reached, white still rising
    EXPECT_EQ(b.colours.data[0], 0x50000000u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(b.fadeStep(0), 1);
    EXPECT_EQ(b.fadeStep(0), 0);
    EXPECT_EQ(b.colours.count, 0);

    // Without a material the base answers 0.
    CScreenTextBatch none(1, runsOf({{0, 0, 1}}), 1, nullptr);
    EXPECT_EQ(none.fadeStep(0), 0);
    none.setColor(0x11223344u);
    ASSERT_EQ(none.colours.count, 2);
    EXPECT_EQ(none.colours.data[1], 0x11223344u);
}

TEST(TextBatches, ScreenTextDrawsAtEveryPointOfItsRuns)
{
    Scene s;
    GridFont g;
    SVertexStream vs;
    maprender_test::fillStream(vs, {5000, 5000, 5100, 5000, 5200, 5000, 5300, 5000, 5400, 5000, 5500, 5000}, false);
    CScreenTextBatch b(3, runsOf({{0, 1, 5}}), 1, g.material);
    b.text.text = u"abc";
    b.updateVisibility(&s.stages, nullptr);
    EXPECT_EQ(b.space(), &s.stages);
    s.render.vertices = &vs;
    b.draw(s.render);
    ASSERT_EQ(s.render.images.size(), 5u);
    int32_t x = 0, y = 0;
    s.camera->transformPoint(x, y, vector3d<fixed>(F(5100), F(5000), F(0)));
    EXPECT_EQ(s.render.images[0].x, x);
    EXPECT_EQ(s.render.images[0].y, y);
    for (const Drawn& d : s.render.images)
        EXPECT_EQ(d.texture, s.render.images[0].texture); // one image for all points
    EXPECT_LT(s.render.images[0].x, s.render.images[4].x);

    // A material without texture draws nothing.
    CFontMaterial* bare = colouredMaterial({0xFF000000u});
    bare->font = g.material->font;
    CScreenTextBatch none(3, runsOf({{0, 1, 5}}), 1, bare);
    none.updateVisibility(&s.stages, nullptr);
    s.render.images.clear();
    none.draw(s.render);
    EXPECT_TRUE(s.render.images.empty());
}

TEST(TextBatches, SpaceTextSizeFromTheMaterial)
{
    Scene s;
    auto font = vectorFont();
    SVertexStream vs;
    maprender_test::fillStream(vs, {5000, 5000}, false);
    for (int params : {1, 2}) {
        CFontMaterial* m = colouredMaterial({0xFF000000u, 0xFFFFFFFFu});
        m->font = reinterpret_cast<uintptr_t>(font.get());
        const float values[2] = {3.0f, 4.0f};
        m->params.data = new uint32_t[2];
        std::memcpy(m->params.data, values, sizeof values);
        m->params.count = params;
        CSpaceTextBatch b(3, runsOf({{0, 0, 1}}), 1, m, F(0.5f));
        b.text.text = u"a";
        b.updateVisibility(&s.stages, nullptr);
        s.render.vertices = &vs;
        b.draw(s.render);
        ASSERT_TRUE(b.cached);
        EXPECT_EQ(b.cached->size, params == 1 ? F(20) : F(4)) << params;
    }
}

TEST(TextBatches, TextStreamsReadTheirResourceBounded)
{
    // A resource of bytes that may hold wide text.
    struct Bytes : IResource {
        uint32_t elementCount() const override { return static_cast<uint32_t>(data.size()); }
        void* lock(uint32_t i) override
        {
            ++locks;
            return i < data.size() ? &data[i] : nullptr;
        }
        void unlock() override { --locks; }
        uint32_t recordSize() const override { return 1; }
        uint32_t formatWord() const override { return 0; }
        bool holdsWideText() const override { return wide; }
        std::string data;
        bool wide = false;
        int locks = 0;
    };
    Bytes narrow;
    narrow.data = std::string("\xCC\xE8\xF0\0next", 9); // Windows-1251 "Мир"
    STextStream s;
    EXPECT_NE(s.attach(&narrow, 0, 1), nullptr);
    EXPECT_EQ(s.text, u"Мир");
    EXPECT_EQ(narrow.locks, 1);
    s.attach(&narrow, 4, 1);
    EXPECT_EQ(s.text, u"next"); // ends with the data, no NUL needed
    EXPECT_EQ(narrow.locks, 1);

    Bytes wide;
    wide.wide = true;
    wide.data = std::string("\x1C\x04\x38\x04\0\0\x41\x00\x42", 9); // "Ми", then "A" and half a character
    s.attach(&wide, 0, 1);
    EXPECT_EQ(narrow.locks, 0);
    EXPECT_EQ(s.text, u"Ми");
    s.attach(&wide, 6, 1);
    EXPECT_EQ(s.text, u"A");
    EXPECT_EQ(s.attach(&wide, 20, 1), nullptr);
    EXPECT_TRUE(s.text.empty());
    EXPECT_TRUE(s.clear());
    EXPECT_EQ(wide.locks, 0);

    // The layers' maker.
    CTextBatch* made = makeTextBatch(GK_SPACE_TEXT, 9, SPrimitiveRun{1, 0, 2}, nullptr, &wide, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getKind(), static_cast<uint32_t>(GK_SPACE_TEXT));
    EXPECT_EQ(made->label(), u"Ми");
    delete made;
    EXPECT_EQ(wide.locks, 0);
    EXPECT_EQ(makeTextBatch(1, 9, SPrimitiveRun{1, 0, 2}, nullptr, nullptr, 0), nullptr);
}

// A house that rises by the step until it reaches its height.
struct Rising : CBatch, IRisingGraphics {
    Rising() : CBatch(0, SPrimitiveRun{}) {}
    bool grow(int32_t step) override
    {
        steps.push_back(step);
        if (height >= full)
            return false;
        height = std::min(full, height + step);
        return true;
    }
    int32_t height = 0, full = 3000;
    std::vector<int32_t> steps;
};

TEST(LayerAnimators, LabelsSpritesAndHouses)
{
    // A batch set of a text batch and a sprite batch: only the text fades.
    auto* set = new CBatchSet(1, 2);
    CFontMaterial* m = colouredMaterial({0xFF000000u});
    auto* text = new CScreenTextBatch(1, runsOf({{0, 0, 1}}), 1, m);
    auto* sprite = new CSpriteBatch(1, runsOf({{0, 0, 1}}), 1, m);
    set->addChild(text);
    set->addChild(sprite);
    CLabelAnimator labels;
    CSceneNode node(set, nullptr, nullptr, &labels);
    int frames = 0;
    while (node.animate(0))
        ++frames;
    EXPECT_EQ(frames, 6); // seven steps, the last one ends it
    EXPECT_EQ(text->fadeAlpha, 255);
    EXPECT_EQ(sprite->fadeAlpha, CSpriteBatch::FadeNotStarted);
    labels.restart(&node);
    EXPECT_EQ(text->fadeAlpha, 0);
    EXPECT_TRUE(labels.step(&node, 0));
    labels.restartGraphics(set);
    EXPECT_EQ(text->fadeAlpha, 0);

    CSpriteAnimator sprites;
    EXPECT_TRUE(sprites.step(&node, 0)); // starts the fade
    EXPECT_TRUE(sprites.step(&node, 1));
    EXPECT_EQ(sprite->fadeAlpha, 20);
    EXPECT_EQ(text->fadeAlpha, 0);

    // Houses rise by the camera settings' step (1000) until they are up;
    // then the node is no longer animated.
    EXPECT_EQ(CameraSettings::instance().houseAnimationStep, 1000);
    auto* houses = new CBatchSet(2, 1);
    auto* house = new Rising;
    houses->addChild(house);
    CVXHouse3dAnimator rise;
    CSceneNode houseNode(houses, nullptr, nullptr, &rise);
    EXPECT_TRUE(houseNode.flags & CSceneNode::Animated);
    std::vector<int32_t> heights;
    while (rise.step(&houseNode, 0))
        heights.push_back(house->height);
    EXPECT_EQ(heights, (std::vector<int32_t>{1000, 2000, 3000}));
    EXPECT_FALSE(houseNode.flags & CSceneNode::Animated);
    EXPECT_EQ(house->steps.front(), 1000);

    // A node whose graphics is not a batch set: nothing moves.
    CSceneNode empty(nullptr, nullptr, nullptr, &rise);
    EXPECT_FALSE(labels.step(&empty, 0));
    EXPECT_FALSE(rise.step(&empty, 0));
    EXPECT_FALSE(empty.flags & CSceneNode::Animated);
}

} // namespace text_labels_test
