#include "engine/driver/bitmap_font.h"

#include <gtest/gtest.h>

#include <QImage>

#include "engine/scene/camera_node.h"
#include "engine/scene/collision_manager.h"
#include "engine/scene/scene_manager.h"
#include "fixtures/bitmap_font_writer.h"
#include "font_test_support.h"

using namespace vxe;
using namespace vxe::vxr;
using fonttest::MemoryFile;
using fonttest::RecordingDriver;

namespace {

// A failed read is reported but does not stop the caller, which then gets whatever metrics were
// filled in. The metrics are returned by value, so they outlive the file in memory.
SBitmapFontMetrics read(const std::string& xml, bool skipCodeZero = false)
{
    MemoryFile f(xml);
    SBitmapFontMetrics m;
    EXPECT_TRUE(readFontDescriptor(f.file, skipCodeZero, m));
    return m;
}

// Character a (xadvance 6, height 12), b (xadvance 7, height 15), the
// space (xadvance 2) and the hyphen (5 wide) when asked for.
std::string descriptorXml(bool hyphen)
{
    // The chars count says 4 with or without the hyphen. The tests still expect 3 characters
    // without it, so the number of char elements decides, not this attribute.
    return std::string("<?xml version=\"1.0\"?>\n<font><info face=\"x\"/><chars count=\"4\">\n"
                       "<char id=\"97\" x=\"1\" y=\"2\" width=\"10\" height=\"12\" xoffset=\"2\" yoffset=\"-3\" xadvance=\"6\"/>\n"
                       "<char id=\"98\" x=\"20\" y=\"0\" width=\"8\" height=\"15\" xoffset=\"0\" yoffset=\"1\" xadvance=\"7\"/>\n"
                       "<char id=\"32\" x=\"40\" y=\"0\" width=\"1\" height=\"1\" xadvance=\"2\"/>\n") +
           (hyphen ? "<char id=\"45\" x=\"50\" y=\"0\" width=\"5\" height=\"3\" xadvance=\"5\"/>\n" : "") + "</chars></font>\n";
}

// Puts every label at screen point (100, 50), whatever the vertex, and remembers what it was
// asked. The font draws relative to this point, so the expected coordinates are 100 and 50 plus
// pen and offsets.
class FixedCollision : public vxs::ISceneCollisionManager {
public:
    segment3d<float> rayThroughScreenPoint(const vector2d<int>&, vxs::ICameraSceneNode*) override { return {}; }
    vector2d<int> screenPointOfFixed(const int32_t position[3], vxs::ICameraSceneNode* camera) override
    {
        // The three numbers are copied, because the pointer belongs to the caller and the tests
        // look at them after drawing has returned.
        asked.assign(position, position + 3);
        cameraAsked = camera;
        return {100, 50};
    }
    vector2d<int> screenPointOfInt(const int32_t*, vxs::ICameraSceneNode*) override { return {}; }
    vector2d<int> screenPointOf(const vector3d<float>&, vxs::ICameraSceneNode*) override { return {}; }
    vxs::ISceneNode* nodeAtScreenPoint(const vector2d<int>&, int32_t, bool, vxs::ISceneNode*) override { return nullptr; }
    vxs::ISceneNode* nodeAlongRay(const segment3d<float>&, int32_t, bool, vxs::ISceneNode*) override { return nullptr; }
    vxs::ISceneNode* nodeAheadOfCamera(vxs::ICameraSceneNode*, int32_t, bool) override { return nullptr; }
    std::vector<int32_t> asked;
    vxs::ICameraSceneNode* cameraAsked = nullptr;
};

// Hands out the camera and collision manager it was given and owns neither. Tests set one of them
// to null to check that drawing copes without it.
class Manager : public vxs::ISceneManager {
public:
    vxs::ICameraSceneNode* activeCamera() const override { return camera; }
    vxs::ISceneCollisionManager* collisionManager() override { return collision; }
    vxs::ICameraSceneNode* camera = nullptr;
    vxs::ISceneCollisionManager* collision = nullptr;
};

// Everything a label needs in order to be drawn, wired together. Tests declare it before the font,
// so the font is destroyed first, while the scene still holds its reference to the driver.
struct LabelScene {
    LabelScene() : camera(nullptr, nullptr), texture(stringw(u"font.png"))
    {
        manager.camera = &camera;
        manager.collision = &collision;
        driver = new RecordingDriver();
        material.TextureLayer[0].Texture = &texture;
        material.DiffuseColor = SColor32(0xFF0000FFu);
    }
    ~LabelScene() { driver->drop(); }
    void draw(C3DTextureFont& font, const char16_t* text, float flags)
    {
        // The alignment flags reach the font as the third material value, so at least three values
        // have to be passed along.
        values[2] = flags;
        material.Values = values;
        material.ValueCount = 3;
        // One vertex is described, and 12 matches the bytes of its three 32-bit integers. Index 0
        // is therefore the only valid one, which the test with an index beyond the vertices relies
        // on.
        const SLabelVertices vertices{vertex, 0, 12, 1};
        const uint32_t index = 0;
        font.drawText(&manager, text, vertices, {&index, 1}, material);
    }

    vxs::CCameraSceneNode camera;
    FixedCollision collision;
    Manager manager;
    CNullDriver::SDummyTexture texture;
    RecordingDriver* driver;
    SMaterial material;
    float values[3] = {0, 0, 0};
    // The numbers have to arrive at the collision manager unchanged, as 458752, 524288 and 9. Any
    // scaling on the way would show up in the recorded values.
    int32_t vertex[3] = {7 << 16, 8 << 16, 9};
};

} // namespace

TEST(BitmapFont, DescriptorRecordsLineHeightAndSpaceWidth)
{
    const SBitmapFontMetrics m = read(descriptorXml(false));
    ASSERT_EQ(m.chars.size(), 3u);
    const SBitmapChar& a = m.chars.at(u'a');
    EXPECT_EQ(a.x1, 1);
    EXPECT_EQ(a.y1, 2);
    // The rectangle is stored by its corners, not its size: x 1 plus width 10 gives 11, and y 2
    // plus height 12 gives 14.
    EXPECT_EQ(a.x2, 11);
    EXPECT_EQ(a.y2, 14);
    EXPECT_EQ(a.xoffset, 2);
    EXPECT_EQ(a.yoffset, -3);
    EXPECT_EQ(a.xadvance, 6);
    EXPECT_EQ(m.chars.at(u' ').yoffset, 0); // missing attributes read as 0
    // The line height is the largest character height: 12, 15 and 1 give 15. Offsets are not
    // added.
    EXPECT_EQ(m.lineHeight, 15);
    EXPECT_EQ(m.spaceWidth, 7); // 15 / 2 without a hyphen
    EXPECT_EQ(read(descriptorXml(true)).spaceWidth, 5);
}

// Covers repeated codes, codes that do not fit 16 bits, and a char element without an id.
TEST(BitmapFont, FirstElementOfACodeWinsAndCodeZeroIsKeptOrSkipped)
{
    const std::string xml = "<font><char id=\"65\" width=\"3\" height=\"4\" xadvance=\"4\"/>"
                            "<char id=\"65\" width=\"9\" height=\"9\" xadvance=\"9\"/>"
                            "<char id=\"65601\" width=\"2\" height=\"2\" xadvance=\"1\"/>"
                            "<char width=\"2\" height=\"20\" xadvance=\"2\"/>"
                            "<chars id=\"66\" height=\"30\"/><character id=\"67\"/></font>";
    const SBitmapFontMetrics kept = read(xml);
    // Codes 65 and 0 remain. The elements named chars and character are passed over, since the
    // name has to match in full; otherwise the height of 30 would become the line height.
    EXPECT_EQ(kept.chars.size(), 2u);
    EXPECT_EQ(kept.chars.at(u'A').xadvance, 4);
    EXPECT_EQ(kept.chars.count(0), 1u);           // 65601 cut to 16 bits is 65, already there; a missing id is 0
    EXPECT_EQ(kept.lineHeight, 20);               // every "char" counts, duplicates included
    const SBitmapFontMetrics skipped = read(xml, true);
    // Skipping code zero drops the element altogether, including its height of 20. The tallest one
    // left is the duplicate of 65 with 9, although its character was not stored.
    EXPECT_EQ(skipped.chars.size(), 1u);
    EXPECT_EQ(skipped.lineHeight, 9);
}

// The width is that of the widest line, the height the number of lines times the line height.
TEST(BitmapFont, Measuring)
{
    const SBitmapFontMetrics m = read(descriptorXml(false)); // line height 15, space 7
    // For "a\nbb" the lines are 6 and 7 + 7 wide, so the result is 14 by 30. A return followed by
    // a newline is one break, but two returns are two, giving three lines and 45. An empty text
    // still has the height of one line.
    struct Case {
        const char16_t* text;
        int w, h;
    } cases[] = {
        {u"a\nbb", 14, 30},
        {u"a\r\nbb", 14, 30},
        {u"a\r\rbb", 14, 45},
        {u"ab", 13, 15},
        {u" ", 9, 15},  // the space width plus the space's own advance
        {u"aXa", 12, 15}, // X has no character
        {u"", 0, 15},
        {u"bbbb\na", 28, 30},
    };
    for (const Case& c : cases) {
        int w, h;
        measureBitmapText<int>(m, c.text, 100, w, h);
        EXPECT_EQ(w, c.w) << std::u16string(c.text).size();
        EXPECT_EQ(h, c.h);
        float fw, fh;
        // The float version must agree with the integer one, so the same table serves both.
        measureBitmapText<float>(m, c.text, 100, fw, fh);
        EXPECT_EQ(fw, static_cast<float>(c.w));
        EXPECT_EQ(fh, static_cast<float>(c.h));
    }
}

TEST(BitmapFont, WriterProducesTheDescriptorLayoutAndItsTexture)
{
    // Cells are 8 wide, which places the characters at x 0, 8 and 16. Letters fill 7 columns and
    // leave one free, the hyphen fills 4, and all advance by 8. The third letter lies outside
    // ASCII and is written by its code, 1046.
    const fixtures::bitmapfont::Font font = fixtures::bitmapfont::gridFont(u"A-Ж", 8, 10, "street.png");
    EXPECT_EQ(fixtures::bitmapfont::descriptor(font),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<font>\n<page id=\"0\" file=\"street.png\"/>\n<chars count=\"3\">\n"
              "<char id=\"65\" x=\"0\" y=\"0\" width=\"7\" height=\"10\" xoffset=\"0\" yoffset=\"0\" xadvance=\"8\"/>\n"
              "<char id=\"45\" x=\"8\" y=\"0\" width=\"4\" height=\"10\" xoffset=\"0\" yoffset=\"0\" xadvance=\"8\"/>\n"
              "<char id=\"1046\" x=\"16\" y=\"0\" width=\"7\" height=\"10\" xoffset=\"0\" yoffset=\"0\" xadvance=\"8\"/>\n"
              "</chars>\n</font>\n");
    const SBitmapFontMetrics m = read(fixtures::bitmapfont::descriptor(font));
    EXPECT_EQ(m.chars.size(), 3u);
    EXPECT_EQ(m.chars.at(u'Ж').x2, 23);
    // This is the width of the hyphen. Its advance would give 8, and half the line height of 10
    // would give 5, so the three possible sources can be told apart.
    EXPECT_EQ(m.spaceWidth, 4);

    const std::string png = fixtures::bitmapfont::texturePng(font);
    QImage image;
    ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"));
    EXPECT_EQ(image.width(), 128);
    EXPECT_EQ(image.height(), 10);
    // Column 6 in the bottom row is the last pixel inside the first letter's rectangle and is
    // opaque white. Column 7 is the gap before the next cell and must be transparent, or
    // neighbours would bleed into each other when drawn.
    EXPECT_EQ(image.pixel(6, 9), 0xFFFFFFFFu);
    EXPECT_EQ(qAlpha(image.pixel(7, 0)), 0);
}

TEST(BitmapLabelFont, WithoutADescriptorOnlySpacesMeasure)
{
    RecordingDriver* driver = new RecordingDriver();
    C3DTextureFont font(driver, nullptr);
    uint32_t w, h;
    font.measureText(u"a b", w, h);
    // Without a descriptor no letter has a character, so the whole width of 10 comes from the one
    // space, and there is no line height to report.
    EXPECT_EQ(w, 10u);
    EXPECT_EQ(h, 0u);
    driver->drop();
}

TEST(BitmapLabelFont, DrawsCharactersAtTheVertexScreenPoint)
{
    LabelScene scene;
    MemoryFile descriptor(descriptorXml(false));
    C3DTextureFont font(scene.driver, descriptor.file);
    scene.draw(font, u"a b\nXa", 0.0f);

    EXPECT_EQ(scene.collision.asked, (std::vector<int32_t>{7 << 16, 8 << 16, 9}));
    EXPECT_EQ(scene.collision.cameraAsked, &scene.camera);
    // Two letters a, the space and b make four images. The line break and the unknown X make none,
    // but the space does, because the descriptor gives it a rectangle.
    ASSERT_EQ(scene.driver->images.size(), 4u);
    const auto& images = scene.driver->images;
    // The offset of the character is added to the screen point: 100 + 2 and 50 - 3.
    EXPECT_EQ(images[0].at, (vector2d<int>(102, 47)));
    EXPECT_EQ(images[0].source, (vxe::rect<int>(1, 2, 11, 14)));
    EXPECT_EQ(images[0].texture, &scene.texture);
    EXPECT_EQ(images[0].clip, nullptr);
    EXPECT_EQ(images[0].colour, 0xFF0000FFu);
    EXPECT_TRUE(images[0].alpha);
    // The space: 6 for a, 7 for the space width, then its own rectangle.
    EXPECT_EQ(images[1].at, (vector2d<int>(113, 50)));
    EXPECT_EQ(images[1].source, (vxe::rect<int>(40, 0, 41, 1)));
    // b after the space's advance of 2.
    EXPECT_EQ(images[2].at, (vector2d<int>(115, 51)));
    EXPECT_EQ(images[2].source, (vxe::rect<int>(20, 0, 28, 15)));
    // The next line starts back at x 100, 15 lower; X draws nothing and does not move the pen.
    EXPECT_EQ(images[3].at, (vector2d<int>(102, 62)));
}

// Flag 1 centres across and flag 2 centres down, each by half the measured size in whole pixels.
// With 13 by 15, x goes from 102 to 96 and y from 47 to 40; 3 does both, and -1 has to act like 0.
TEST(BitmapLabelFont, AlignmentFlagsCentreTheText)
{
    MemoryFile descriptor(descriptorXml(false));
    struct Case {
        float flags;
        int x, y;
    } cases[] = {{0, 102, 47}, {1, 96, 47}, {2, 102, 40}, {3, 96, 40}, {-1, 102, 47}};
    for (const Case& c : cases) {
        LabelScene scene;
        // All rounds share one descriptor file, and the font of the previous round has moved its
        // read position. Without going back to the start, the next font would find no characters.
        descriptor.file->seek(0);
        C3DTextureFont font(scene.driver, descriptor.file);
        scene.draw(font, u"ab", c.flags); // 13 wide, 15 high
        ASSERT_EQ(scene.driver->images.size(), 2u) << c.flags;
        EXPECT_EQ(scene.driver->images[0].at, (vector2d<int>(c.x, c.y))) << c.flags;
    }
}

// Each round takes away one thing that drawing needs: the texture, the camera, the collision
// manager, or a valid vertex index. The font must then draw nothing at all, not part of the text.
TEST(BitmapLabelFont, NothingIsDrawnWithoutTextureCameraOrIndex)
{
    MemoryFile descriptor(descriptorXml(false));
    for (int missing = 0; missing < 4; ++missing) {
        LabelScene scene;
        descriptor.file->seek(0);
        C3DTextureFont font(scene.driver, descriptor.file);
        if (missing == 0)
            scene.material.TextureLayer[0].Texture = nullptr;
        if (missing == 1)
            scene.manager.camera = nullptr;
        if (missing == 2)
            scene.manager.collision = nullptr;
        if (missing == 3) {
            const SLabelVertices vertices{scene.vertex, 0, 12, 1};
            // With a single vertex, index 1 is the first one out of range. The call is made
            // directly here because the helper uses index 0.
            const uint32_t beyond = 1;
            font.drawText(&scene.manager, u"ab", vertices, {&beyond, 1}, scene.material);
        } else {
            scene.draw(font, u"ab", 0);
        }
        EXPECT_TRUE(scene.driver->images.empty()) << missing;
    }
}
