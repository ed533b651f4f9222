/*
 * Checks how text nodes in a scene become draw calls, against positions, texture coordinates and
 * colours worked out by hand. A fixture joins a scene manager to a recording driver, a camera and
 * a fake font whose glyph sizes are round numbers. Plain text nodes are judged by the calls that
 * reach the font, billboard text by the vertices and indices in the node's glyph mesh. Vertex
 * positions are read after a frame has been rendered, since they depend on the camera.
 */
#include "engine/scene/text_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../foundation/log_capture.h"
#include "engine/attributes/attributes.h"
#include "engine/scene/camera_node.h"
#include "engine/scene/scene.h"
#include "recording_driver.h"

using namespace vxe;
using namespace vxe::vxs;
using scenetest::RecordingDriver;

namespace {

class FakeTexture : public vxr::ITexture {
public:
    explicit FakeTexture(uint32_t w, uint32_t h) : size_{w, h} {}
    const stringw& getName() const override { return name_; }
    const vxl::dimension2du& texelSize() const override { return size_; }

private:
    stringw name_{u"glyphs"};
    vxl::dimension2du size_;
};

// Characters 'a' to 'z' are glyphs 0 to 25; glyph g is rectangle g on texture g % 2.
// Glyph 0 ('a') is 10 pixels wide, glyph 1 ('b') 30, every other one 20.
class FakeFont : public ISceneFont, public IGlyphBank {
public:
    explicit FakeFont(uint32_t kind = KindGlyphBank) : kind_(kind)
    {
        textures_[0] = new FakeTexture(128, 64);
        textures_[1] = new FakeTexture(256, 32);
        for (int32_t g = 0; g < 26; ++g) {
            const int32_t w = g == 0 ? 10 : g == 1 ? 30 : 20;
            // Left edges step by 4 while widths are 10 to 30, so neighbouring rectangles overlap;
            // just the numbers matter here. The last one, 'z', ends at x 120 and still fits the
            // 128 texels of the narrower texture.
            rects_.push_back(rect<int>(4 * g, 2, 4 * g + w, 18));
            SGlyph glyph;
            glyph.frames.push_back({static_cast<uint32_t>(g % 2), static_cast<uint32_t>(g)});
            glyphs_.push_back(glyph);
        }
    }
    ~FakeFont() override
    {
        textures_[0]->drop();
        textures_[1]->drop();
    }
    void drawText(const stringw& text, const rect<int>& area, SColor32 colour, bool h, bool v, const rect<int>* clip) override
    {
        // The three layout arguments fold into one flag, true when the text is centred both ways
        // and has no clip rectangle.
        drawn.push_back({text, area, colour.color, h && v && !clip});
    }
    uint32_t fontKind() const override { return kind_; }
    // Only a 'c' that follows another character is kerned, so a test can turn kerning on through
    // kern without moving other letters.
    int32_t kerning(const char16_t* c, const char16_t* previous) const override { return previous && *c == u'c' ? kern : 0; }
    // A bank is returned whatever kind_ says, so a node that refuses this font must go by
    // fontKind().
    IGlyphBank* glyphBank() override { return this; }
    // Characters below 'a' wrap round to a huge index: '?' is 63 - 97 = -34, which becomes
    // 4294967262, far beyond the 26 glyphs.
    uint32_t glyphIndexOf(const char16_t* c) const override { return static_cast<uint32_t>(*c - u'a'); }
    const array<rect<int>>& glyphRects() const override { return rects_; }
    const array<SGlyph>& glyphs() const override { return glyphs_; }
    uint32_t bankTextureCount() const override { return 2; }
    vxr::ITexture* bankTextureAt(uint32_t i) const override { return textures_[i]; }

    struct Drawn {
        stringw text;
        rect<int> area;
        uint32_t colour;
        bool centredUnclipped;
    };
    std::vector<Drawn> drawn;
    int32_t kern = 0;

private:
    uint32_t kind_;
    FakeTexture* textures_[2];
    array<rect<int>> rects_;
    array<SGlyph> glyphs_;
};

// Holds the font as a plain pointer without taking a reference; it starts null, which stands for a
// source with no default font.
class FontSource : public IReferenceCounted, public ISceneFontSource {
public:
    ISceneFont* defaultFont() override { return font; }
    ISceneFont* font = nullptr;
};

struct TextScene {
    explicit TextScene(IReferenceCounted* fontSource = nullptr)
        : driver(new RecordingDriver), manager(new CSceneManager(driver, nullptr, nullptr, nullptr, fontSource)), font(new FakeFont)
    {
        // The camera sits 100 units in front of the origin, where the nodes are placed, well
        // inside the far distance of 1000.
        camera = manager->newCameraNode(nullptr, {0, 0, -100}, {0, 0, 0});
        camera->setShown(true);
        camera->setFarDistance(1000.0f);
    }
    ~TextScene()
    {
        manager->drop();
        driver->drop();
        font->drop();
    }
    // Keep driver declared before manager: members are initialised in declaration order, and the
    // manager is built from the driver.
    RecordingDriver* driver;
    CSceneManager* manager;
    FakeFont* font;
    ICameraSceneNode* camera;
};

// Finds a character's four vertices through its symbol entry, because characters are spread over
// one buffer per font texture. The pointer goes into the vertex array, so fetch it again after a
// text change.
const vxr::S3DVertex* quadOf(CBillboardTextSceneNode* node, uint32_t symbol)
{
    const auto& s = node->symbols()[symbol];
    const auto* buffer = static_cast<const SMeshBuffer*>(node->glyphMesh()->bufferAt(s.bufferIndex));
    return buffer->vertices.const_pointer() + s.firstVertex;
}

} // namespace

TEST(TextNode, DrawsCentredOnTheProjectedPointInTheTransparentPass)
{
    TextScene s;
    // With neither a font nor a font source there is nothing to draw with, and no node is made.
    EXPECT_EQ(nullptr, s.manager->newTextNode(nullptr, stringw(u"none")));
    ITextSceneNode* node = s.manager->newTextNode(s.font, stringw(u"Hello"), SColor32(0xFF102030u), nullptr, {0, 0, 0}, 5);
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(kindCode('t', 'e', 'x', 't'), node->kindCode());
    EXPECT_EQ(nullptr, node->duplicate());
    s.manager->renderFrame();
    EXPECT_EQ(1, s.manager->parameters()->getInt("drawn_transparent"));
    ASSERT_EQ(1u, s.font->drawn.size());
    const vector2d<int> pixel = s.manager->collisionManager()->screenPointOf(vector3d<float>(0, 0, 0), s.camera);
    // The area is a single pixel at the projected point; the centring flags make the text spread
    // evenly around it.
    EXPECT_EQ(rect<int>(pixel.x, pixel.y, pixel.x + 1, pixel.y + 1), s.font->drawn[0].area);
    EXPECT_EQ(stringw(u"Hello"), s.font->drawn[0].text);
    EXPECT_EQ(0xFF102030u, s.font->drawn[0].colour);
    EXPECT_TRUE(s.font->drawn[0].centredUnclipped);

    node->setText(stringw(u"Bye"));
    node->setTextColour(SColor32(0xFFFFFFFFu));
    node->setShown(false);
    s.manager->renderFrame();
    // The count stays at 1 because the hidden node was skipped in the second frame.
    EXPECT_EQ(1u, s.font->drawn.size());
    node->setShown(true);
    s.manager->renderFrame();
    EXPECT_EQ(stringw(u"Bye"), s.font->drawn.back().text);
}

TEST(BillboardTextNode, CharactersShareTheWidthInProportionAndFaceTheCamera)
{
    TextScene s;
    IBillboardTextSceneNode* node = s.manager->newBillboardTextNode(s.font, stringw(u"ab"), nullptr, {80, 6}, {0, 0, 0}, -1, false,
                                                                    SColor32(0xFF0000FFu), SColor32(0xFFFF0000u));
    ASSERT_NE(nullptr, node);
    auto* text = static_cast<CBillboardTextSceneNode*>(node);
    EXPECT_EQ(2u, node->materialCount());
    EXPECT_EQ(13u, node->materialAt(0).MaterialType);
    s.manager->renderFrame();
    EXPECT_EQ(1, s.manager->parameters()->getInt("drawn_transparent"));
    // The camera looks along +z with y up: the side vector is +x, the vertical one -y.
    const vxr::S3DVertex* a = quadOf(text, 0);
    const vxr::S3DVertex* b = quadOf(text, 1);
    // The glyphs are 10 and 30 pixels wide, 40 together, so 80 units give 2 per pixel. 'a' runs
    // from -40 to -20 and 'b' from -20 to 40. Vertex 0 is on the right edge, vertices 2 and 3 on
    // the left.
    EXPECT_FLOAT_EQ(-20.0f, a[0].position.x);
    EXPECT_FLOAT_EQ(-40.0f, a[2].position.x);
    EXPECT_FLOAT_EQ(40.0f, b[0].position.x);
    EXPECT_FLOAT_EQ(-20.0f, b[3].position.x);
    EXPECT_FLOAT_EQ(3.0f, std::fabs(a[0].position.y));
    EXPECT_FLOAT_EQ(-a[0].position.y, a[1].position.y);
    EXPECT_EQ(vector3d<float>(0, 0, -1), a[0].normal);
    // Texture coordinates reach half a texel beyond the glyph rectangle; bottom and top shades.
    EXPECT_FLOAT_EQ(10.0f / 128 + 0.5f / 128, a[0].texCoord.x);
    EXPECT_FLOAT_EQ(18.0f / 64 + 0.5f / 64, a[0].texCoord.y);
    // The rectangle of 'a' starts at x 0, so the half texel takes the coordinate below zero; it is
    // not clamped.
    EXPECT_FLOAT_EQ(0.0f - 0.5f / 128, a[2].texCoord.x);
    EXPECT_FLOAT_EQ(2.0f / 64 - 0.5f / 64, a[2].texCoord.y);
    EXPECT_EQ(0xFFFF0000u, a[0].colour.color);
    EXPECT_EQ(0xFF0000FFu, a[1].colour.color);
    const auto* buffer = static_cast<const SMeshBuffer*>(text->glyphMesh()->bufferAt(1));
    // Buffer 1 holds just the 'b', glyph 1 on texture 1, so its indices start from 0 again.
    EXPECT_EQ((std::vector<uint16_t>{0, 2, 1, 0, 3, 2}), std::vector<uint16_t>(buffer->indices.begin(), buffer->indices.end()));
    // Drawn buffer by buffer at the identity transform.
    EXPECT_EQ(2u, s.driver->buffers.size());

    // A character's kerning takes its share of the width after the character.
    s.font->kern = 20;
    node->setText(stringw(u"ac"));
    s.manager->renderFrame();
    EXPECT_FLOAT_EQ(20.0f, text->symbols()[1].kerning);
    EXPECT_FLOAT_EQ(-40.0f + 80.0f * 10.0f / 50.0f, quadOf(text, 1)[2].position.x);
    EXPECT_FLOAT_EQ(-40.0f + 80.0f * 30.0f / 50.0f, quadOf(text, 1)[0].position.x);
}

TEST(BillboardTextNode, ShadesSizesAndEmptyText)
{
    TextScene s;
    // A width of 0 is raised to 1, while the height of 5 is kept.
    IBillboardTextSceneNode* node = s.manager->newBillboardTextNode(s.font, stringw(u"abc"), nullptr, {0, 5});
    auto* text = static_cast<CBillboardTextSceneNode*>(node);
    EXPECT_FLOAT_EQ(1.0f, node->billboardSize().width);
    EXPECT_FLOAT_EQ(5.0f, node->billboardSize().height);
    node->setShades(SColor32(0xFF00FF00u), SColor32(0xFF000001u));
    // A single shade recolours the vertices at once, without a frame, but leaves the stored top
    // and bottom pair as setShades() put it.
    node->setShade(SColor32(0xFF123456u));
    SColor32 top, bottom;
    node->shades(top, bottom);
    EXPECT_EQ(0xFF00FF00u, top.color);
    EXPECT_EQ(0xFF000001u, bottom.color);
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(0xFF123456u, quadOf(text, i)[k].colour.color);

    // Characters the bank has no glyph for are left out; an empty text builds nothing.
    node->setText(stringw(u"a?b"));
    EXPECT_EQ(2u, text->symbols().size());
    node->setText(stringw(u""));
    EXPECT_TRUE(text->symbols().empty());
    // The buffer itself stays after the text is emptied, with no vertices in it.
    EXPECT_EQ(0u, text->glyphMesh()->bufferAt(0)->vertexTotal());
    s.manager->renderFrame();
    // A node with empty text still counts as drawn in the transparent pass, unlike the node
    // without materials in the next test.
    EXPECT_EQ(1, s.manager->parameters()->getInt("drawn_transparent"));
}

TEST(BillboardTextNode, FontsAreTakenFromTheSourceAndMustBeBitmapFonts)
{
    vxetest::LogCapture log;
    auto* source = new FontSource;
    TextScene s(source);
    EXPECT_EQ(nullptr, s.manager->newBillboardTextNode(nullptr, stringw(u"x")));
    // The failed creation must not leave a node attached to the scene.
    EXPECT_EQ(1u, s.manager->children().size()); // only the camera
    source->font = s.font;
    IBillboardTextSceneNode* node = s.manager->newBillboardTextNode(nullptr, stringw(u"x"));
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(s.font, static_cast<CBillboardTextSceneNode*>(node)->font());

    // Kind 1 is not accepted as a bitmap font. The node is still created and a message logged, but
    // it has no materials.
    auto* vector = new FakeFont(1);
    IBillboardTextSceneNode* empty = s.manager->newBillboardTextNode(vector, stringw(u"x"));
    vector->drop();
    ASSERT_NE(nullptr, empty);
    EXPECT_TRUE(log.contains("Billboard text nodes take bitmap fonts only"));
    EXPECT_EQ(0u, empty->materialCount());
    // Clears what was recorded so far, so that the check below sees the next frame alone.
    s.driver->forget();
    node->setShown(false);
    s.manager->renderFrame();
    EXPECT_TRUE(s.driver->buffers.empty());
    // One node is hidden and the other, though shown, has no materials, so neither is counted.
    EXPECT_EQ(0, s.manager->parameters()->getInt("drawn_transparent"));
    source->drop();
}
