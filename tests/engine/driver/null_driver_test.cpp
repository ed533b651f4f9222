/*
 * Exercises the base video driver: its frame statistics, texture and renderer lists, buffer links,
 * lights, flags and map state, and the way it breaks larger drawing requests into smaller ones. A
 * recording subclass catches the lines, image parts, gradients and primitive batches that such
 * requests turn into. Time comes from a scripted clock, which makes the frame rates exact. Much of
 * the rest is about ownership, so tests read reference counts before and after an object is handed
 * to the driver or taken back.
 */
#include "engine/driver/video_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../foundation/log_capture.h"
#include "engine/attributes/attributes.h"
#include "engine/foundation/engine_clock.h"
#include "engine/scene/mesh_buffer.h"

using namespace vxe;
using namespace vxe::vxr;

namespace null_driver_test {
namespace {

// The clock source is a plain function without arguments, so the time it returns has to live
// outside it. Tests assign it to move time in exact steps.
uint32_t scriptedNow = 0;
uint32_t scriptedClock() { return scriptedNow; }

// Installs the scripted time while it lives. The source is global, so the destructor clears it
// again, or later tests would go on reading this clock. The tests declare it before their driver,
// and so it outlives the driver.
struct ScriptedClock {
    ScriptedClock() { EngineClock::setRealTimeSource(scriptedClock); }
    ~ScriptedClock() { EngineClock::setRealTimeSource(nullptr); }
};

// A driver that records what its drawing fallbacks route to.
class RecordingDriver : public CNullDriver {
public:
    RecordingDriver() : CNullDriver(nullptr, dimension2du{320, 240}, 96.0f) {}

    // Stores the last four arguments in order as text, then passes the call on so that the base
    // class still does its own part. The line, image and gradient overrides below only record.
    void drawPrimitives(const void* v, uint32_t vc, const void* i, uint32_t pc, uint32_t vt, uint32_t pt, uint32_t it) override
    {
        calls.push_back("primitives " + std::to_string(pc) + " " + std::to_string(vt) + " " + std::to_string(pt) + " " +
                        std::to_string(it));
        CNullDriver::drawPrimitives(v, vc, i, pc, vt, pt, it);
    }
    void drawLine3D(const vector3d<float>& a, const vector3d<float>& b, SColor32) override
    {
        lines3d.push_back({a, b});
    }
    void drawLine2D(const position2di& a, const position2di& b, SColor32) override { lines2d.push_back({a, b}); }
    void drawImagePart(ITexture*, const position2di& at, const recti& src, const recti*, SColor32, bool) override
    {
        parts.push_back({at, src});
    }
    void fillRectGradient(const recti&, SColor32 a, SColor32 b, SColor32 c, SColor32 d, const recti*) override
    {
        gradients.push_back({a.color, b.color, c.color, d.color});
    }
    // Counts every request, including one answered with null, so a test can tell a reused link
    // from a new one.
    SBufferLink* createBufferLink(const vxs::IMeshBuffer* buffer) override
    {
        ++linksCreated;
        return makeLinks ? new SBufferLink(buffer) : nullptr;
    }
    // Goes into the same list as the primitives, which shows by which of the two ways a buffer was
    // drawn.
    void drawBufferLink(SBufferLink*) override { calls.push_back("link"); }
    // Writes the inherited rectangle directly, so a test can set up a view smaller than the
    // screen.
    void setViewRectDirectly(const recti& r) { viewRect_ = r; }

    struct Line3 { vector3d<float> a, b; };
    struct Line2 { position2di a, b; };
    struct Part { position2di at; recti src; };
    std::vector<std::string> calls;
    std::vector<Line3> lines3d;
    std::vector<Line2> lines2d;
    std::vector<Part> parts;
    std::vector<std::vector<uint32_t>> gradients;
    int linksCreated = 0;
    bool makeLinks = true;
};

// A texture over an image, for the pixel tools.
class ImageTexture : public ITexture {
public:
    // The new image starts with one reference, which the texture owns and gives back in its
    // destructor.
    ImageTexture(EPixelFormat f, uint32_t w, uint32_t h) : image(new CImage(f, dimension2du{w, h})) {}
    ~ImageTexture() override { image->drop(); }
    const stringw& getName() const override { return name; }
    void* lockPixels(uint32_t) override { return image->lockPixels(); }
    // Both sizes are the image's own, so no scaling lies between source and texels.
    const dimension2du& texelSize() const override { return image->dimension(); }
    const dimension2du& sourceSize() const override { return image->dimension(); }
    uint32_t pixelFormat() const override { return image->pixelFormat(); }
    uint32_t rowBytes() const override { return image->rowBytes(); }
    void rebuildMipLevels() override { ++rebuilds; }

    CImage* image;
    stringw name{u"pixels"};
    int rebuilds = 0;
};

} // namespace

TEST(BaseDriver, FramesAndFrameRate)
{
    ScriptedClock clock;
    RecordingDriver d;
    // This is the value reported before a first measuring window has closed.
    EXPECT_EQ(60, d.framesPerSecond());
    scriptedNow = 10000;
    d.beginFrame();
    d.drawTriangles(nullptr, 0, nullptr, 7);
    d.endFrame(); // the window started at 0: it closes at once
    EXPECT_EQ(1, d.framesPerSecond()); // ceil(1000 / 10000)
    // 0 asks for the last frame and 1 for the rate per second; 7, used at the end, asks for the
    // running total.
    EXPECT_EQ(7u, d.primitivesDrawn(0));
    EXPECT_EQ(1u, d.primitivesDrawn(1)); // ceil(7000 / 10000)
    // 45 frames, the last 1500 ms after the window start: 30 per second.
    for (int i = 1; i <= 45; ++i) {
        // Frames 1 to 44 end within 440 ms and leave the old rate of 1 in place. Frame 45 lands at
        // 1500 ms and closes the window: 45 * 1000 / 1500 = 30.
        scriptedNow = 10000 + (i == 45 ? 1500 : i * 10);
        d.beginFrame();
        d.drawFan(nullptr, 0, nullptr, 2);
        d.endFrame();
        if (i == 44) {
            EXPECT_EQ(1, d.framesPerSecond());
        }
    }
    EXPECT_EQ(30, d.framesPerSecond());
    EXPECT_EQ(60u, d.primitivesDrawn(1)); // 90 primitives in 1500 ms
    // 46 frames in 1501 ms: ceil(46000 / 1501) = 31.
    for (int i = 1; i <= 46; ++i) {
        // The new window starts at 11500, where the last one closed. 46000 / 1501 is about 30.6,
        // so the result of 31 shows that the rate is rounded up.
        scriptedNow = 11500 + (i == 46 ? 1501 : i);
        d.beginFrame();
        d.endFrame();
    }
    EXPECT_EQ(31, d.framesPerSecond());
    // These frames drew nothing, while the total below keeps the 7 and the 90 from before.
    EXPECT_EQ(0u, d.primitivesDrawn(0));
    EXPECT_EQ(7u + 90u, d.primitivesDrawn(7)); // the total
}

TEST(BaseDriver, TexturesByFoldedName)
{
    RecordingDriver d;
    // Added out of order and in mixed case. The driver folds the names to lower case and keeps the
    // list sorted, so B.png comes second, as b.png.
    const char16_t* names[] = {u"roads.png", u"B.png", u"a.png", u"Roads.PNG.old"};
    for (const char16_t* n : names)
        ASSERT_NE(nullptr, d.addBlankTexture(dimension2du{4, 4}, n, PF_A1R5G5B5));
    ASSERT_EQ(4u, d.textureCount());
    const char16_t* sorted[] = {u"a.png", u"b.png", u"roads.png", u"roads.png.old"};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(d.textureAt(i)->getName() == sorted[i]) << i;
    EXPECT_EQ(nullptr, d.textureAt(4));
    ITexture* roads = d.findTextureByName(u"Roads.PNG");
    ASSERT_NE(nullptr, roads);
    EXPECT_TRUE(roads->getName() == u"roads.png");
    EXPECT_EQ(1, roads->getReferenceCount()); // the list's reference only
    EXPECT_EQ(4u, roads->texelSize().Width);
    // A name must match in full; the start of roads.png is not enough.
    EXPECT_EQ(nullptr, d.findTextureByName(u"roads"));

    // Renaming keeps lookups working; the new name is stored as given.
    d.setTextureName(roads, u"Zebra");
    EXPECT_EQ(roads, d.textureAt(0)); // 'Z' sorts before the lower-case names
    // The lookup folds the wanted name to lower case, but the stored one keeps its capital, so the
    // two do not match.
    EXPECT_EQ(nullptr, d.findTextureByName(u"zebra"));
    d.setTextureName(roads, u"c.png");
    EXPECT_EQ(roads, d.findTextureByName(u"C.PNG"));

    // The extra reference keeps the texture alive after the list gives up its own, so that the
    // count can still be read.
    roads->grab();
    d.dropTexture(roads);
    EXPECT_EQ(3u, d.textureCount());
    EXPECT_EQ(nullptr, d.findTextureByName(u"c.png"));
    EXPECT_EQ(1, roads->getReferenceCount());
    roads->drop();

    // This format is refused with null, while PF_A1R5G5B5 was accepted above.
    EXPECT_EQ(nullptr, d.addBlankTexture(dimension2du{1, 1}, u"x", PF_X8R8G8B8));
    EXPECT_EQ(nullptr, d.addBlankTexture(dimension2du{1, 1}, u"", PF_A8R8G8B8));
    CImage* img = new CImage(PF_A8R8G8B8, dimension2du{2, 3});
    EXPECT_EQ(nullptr, d.addImageTexture(u"", img));
    ITexture* t = d.addImageTexture(u"Image", img);
    // The test gives up its image reference as soon as the texture is made; the texture still
    // reports the height of 3.
    img->drop();
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(3u, t->sourceSize().Height);
    // The base driver's texture reports format 0 and gives no pixels to lock, although its image
    // was PF_A8R8G8B8.
    EXPECT_EQ(0u, t->pixelFormat());
    EXPECT_EQ(nullptr, t->lockPixels());
    d.dropAllTextures();
    EXPECT_EQ(0u, d.textureCount());
}

TEST(BaseDriver, RenderersAndMaterialAttributes)
{
    // The driver comes with a reference for the caller, which is dropped at the end of the test.
    IVideoDriver* base = makeBaseDriver(nullptr, dimension2du{10, 10}, 100.0f);
    EXPECT_EQ(24u, base->rendererCount());
    EXPECT_STREQ("opaque", base->rendererName(0));
    EXPECT_STREQ("blend_alpha", base->rendererName(13));
    // Valid indices are 0 to 23, and the first one past them gives null for the name and for the
    // renderer.
    EXPECT_EQ(nullptr, base->rendererName(24));
    EXPECT_EQ(nullptr, base->rendererAt(24));
    ASSERT_NE(nullptr, base->rendererAt(23));
    EXPECT_TRUE(base->rendererAt(23)->beforeDraw());
    EXPECT_FALSE(base->rendererAt(23)->isTranslucent());

    IMaterialRenderer* mine = new IMaterialRenderer;
    EXPECT_EQ(-1, base->addRenderer(nullptr));
    // The result is the new renderer's index, right after the 24 built-in ones. The driver takes
    // its own reference, so the test can drop its one early.
    EXPECT_EQ(24, base->addRenderer(mine));
    EXPECT_EQ(2, mine->getReferenceCount());
    mine->drop();
    EXPECT_STREQ("", base->rendererName(24));
    // Built-in names are fixed, so this call has no effect, while the added renderer 24 can be
    // named.
    base->setRendererName(5, "renamed");
    EXPECT_STREQ("light_layer_x4", base->rendererName(5));
    base->setRendererName(24, "water");
    EXPECT_STREQ("water", base->rendererName(24));

    // Material to attributes and back, the type matched against the driver's names.
    ITexture* tex = base->addBlankTexture(dimension2du{1, 1}, u"Bricks.png", PF_A8R8G8B8);
    SMaterial m;
    m.MaterialType = 24;
    m.Lighting = 1;
    m.TextureLayer[0].Texture = tex;
    // The returned set belongs to the caller. It is dropped below before the driver, which it uses
    // to find textures.
    vxl::IAttributes* a = base->materialToAttributes(m);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(43u, a->count());
    // A custom type is written by index; read back it matches no built-in literal.
    a->setString("Type", "water");
    SMaterial back;
    // The name is looked up in the driver's own list, added renderers included, and so gives 24.
    base->materialFromAttributes(back, a);
    EXPECT_EQ(24u, back.MaterialType);
    EXPECT_EQ(1, back.Lighting);
    EXPECT_EQ(tex, back.TextureLayer[0].Texture);
    // The set knows the driver: a texture attribute given as a name finds the texture.
    a->setString("Texture2", "BRICKS.PNG");
    base->materialFromAttributes(back, a);
    EXPECT_EQ(tex, back.TextureLayer[1].Texture);
    a->drop();
    base->drop();
}

TEST(BaseDriver, DrawingFallbacks)
{
    RecordingDriver d;
    // Becomes three lines, the last one running from the third corner back to the first.
    d.drawTriangle3D(triangle3d<float>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, SColor32(1));
    ASSERT_EQ(3u, d.lines3d.size());
    EXPECT_EQ(vector3d<float>(0, 1, 0), d.lines3d[2].a);
    EXPECT_EQ(vector3d<float>(0, 0, 0), d.lines3d[2].b);

    d.lines3d.clear();
    d.drawBox3D(box3d<float>({0, 0, 0}, {1, 2, 3}), SColor32(1));
    ASSERT_EQ(12u, d.lines3d.size());
    // Corner 5 is (max x, max y, min z), corner 1 (min x, max y, min z).
    EXPECT_EQ(vector3d<float>(1, 2, 0), d.lines3d[0].a);
    EXPECT_EQ(vector3d<float>(0, 2, 0), d.lines3d[0].b);
    EXPECT_EQ(vector3d<float>(1, 0, 0), d.lines3d[11].b); // e5-e4: corner 4 is (max, min, min)

    d.drawCircle2D({0, 0}, 10, SColor32(1), 4);
    ASSERT_EQ(4u, d.lines2d.size());
    // The circle's points are (10, 0), (0, 10), (-10, 0) and (0, -10). Order and direction are
    // both checked: the first edge, then the closing edge back to the start, then the two edges
    // that leave (-10, 0).
    const RecordingDriver::Line2 expected[] = {
        {{10, 0}, {0, 10}}, {{0, -10}, {10, 0}}, {{-10, 0}, {0, -10}}, {{-10, 0}, {0, 10}}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(d.lines2d[i].a == expected[i].a) << i << ": " << d.lines2d[i].a.x << "," << d.lines2d[i].a.y;
        EXPECT_TRUE(d.lines2d[i].b == expected[i].b) << i;
    }
    // One segment cannot make a circle, so the count stays at the four lines from before.
    d.drawCircle2D({0, 0}, 10, SColor32(1), 1);
    EXPECT_EQ(4u, d.lines2d.size());
    d.lines2d.clear();
    d.drawRectOutline(recti(1, 2, 3, 4), SColor32(1));
    ASSERT_EQ(4u, d.lines2d.size());
    // Entry 1 is the right edge: x stays at 3 while y runs from 2 to 4.
    EXPECT_TRUE(d.lines2d[1].a == position2di(3, 2) && d.lines2d[1].b == position2di(3, 4));

    array<recti> rects;
    rects.push_back(recti(0, 0, 8, 8));
    rects.push_back(recti(8, 0, 14, 8));
    array<int32_t> indices;
    indices.push_back(0);
    indices.push_back(1);
    indices.push_back(7); // outside the list: skipped
    // The parts are laid side by side. The first starts at 100 and is 8 wide, and the spacing of 2
    // puts the second at 110.
    d.drawImageRun(nullptr, position2di(100, 5), rects, indices, 2);
    ASSERT_EQ(2u, d.parts.size());
    EXPECT_EQ(100, d.parts[0].at.x);
    EXPECT_EQ(110, d.parts[1].at.x);
    array<position2di> positions;
    positions.push_back(position2di(1, 1));
    d.drawImageList(nullptr, positions, rects);
    EXPECT_EQ(3u, d.parts.size()); // the shorter array decides
    ImageTexture tex(PF_A8R8G8B8, 5, 6);
    // Without a source rectangle the whole texture is used, 5 by 6 texels. The call with a null
    // texture further down draws nothing.
    d.drawImage(&tex, position2di(7, 7));
    EXPECT_TRUE(d.parts.back().src == recti(0, 0, 5, 6));
    d.drawImage(nullptr, position2di(7, 7));
    EXPECT_EQ(4u, d.parts.size());

    // A plain fill is passed on as a gradient with the same colour four times.
    d.fillRect(SColor32(0x12345678u), recti(0, 0, 1, 1));
    ASSERT_EQ(1u, d.gradients.size());
    EXPECT_EQ((std::vector<uint32_t>{0x12345678u, 0x12345678u, 0x12345678u, 0x12345678u}), d.gradients[0]);

    d.calls.clear();
    // In the recorded text the second number differs with the vertex layout, 1 for two coordinate
    // sets and 2 for tangents. The third differs with the shape, 6 for triangles and 5 for a fan.
    d.drawTrianglesTwoCoords(nullptr, 0, nullptr, 3);
    d.drawFanTangents(nullptr, 0, nullptr, 4);
    EXPECT_EQ((std::vector<std::string>{"primitives 3 1 6 0", "primitives 4 2 5 0"}), d.calls);
}

TEST(BaseDriver, BuffersAndLinks)
{
    ScriptedClock clock;
    RecordingDriver d;
    // The 9 indices make 3 triangles. The 499 vertices stay one short of the 500 that a buffer
    // link needs by default.
    vxs::SMeshBuffer plain;
    for (int i = 0; i < 499; ++i)
        plain.vertices.push_back(S3DVertex());
    for (int i = 0; i < 9; ++i)
        plain.indices.push_back(0);
    d.drawBuffer(&plain);
    // A null buffer is skipped and records nothing.
    d.drawBuffer(nullptr);
    EXPECT_EQ((std::vector<std::string>{"primitives 3 0 6 0"}), d.calls);
    EXPECT_FALSE(d.prefersBufferLink(&plain)); // both hints 0
    plain.setStorageHint(1, vxs::PartVertices);
    EXPECT_FALSE(d.prefersBufferLink(&plain)); // 499 vertices
    plain.vertices.push_back(S3DVertex());
    EXPECT_TRUE(d.prefersBufferLink(&plain));
    // From here the buffer is drawn through a link and no longer as primitives. The first draw
    // creates the link and the next one finds it again.
    d.drawBuffer(&plain);
    EXPECT_EQ(1, d.linksCreated);
    EXPECT_EQ("link", d.calls.back());
    EXPECT_EQ(1u, d.bufferLinkCount());
    d.drawBuffer(&plain);
    EXPECT_EQ(1, d.linksCreated); // found, not made again

    // Ageing by endFrame: deleted once the counter passes 20000.
    SBufferLink* link = d.bufferLinkFor(&plain);
    d.endFrame();
    EXPECT_EQ(1u, link->FramesUnused);
    // The next endFrame makes this 20000, which is still allowed; one more makes 20001 and the
    // link goes.
    link->FramesUnused = 19999;
    d.endFrame();
    EXPECT_EQ(1u, d.bufferLinkCount());
    d.endFrame();
    EXPECT_EQ(0u, d.bufferLinkCount());

    d.bufferLinkFor(&plain);
    vxs::SMeshBuffer other;
    other.setStorageHint(2, vxs::PartIndices);
    for (int i = 0; i < 500; ++i)
        other.vertices.push_back(S3DVertex());
    d.bufferLinkFor(&other);
    EXPECT_EQ(2u, d.bufferLinkCount());
    // Removes the link of this one buffer and leaves the other's in place.
    d.dropBufferLinkOf(&plain);
    EXPECT_EQ(1u, d.bufferLinkCount());
    // The other buffer has 500 vertices, enough for the default minimum but not for 1000.
    d.setMinBufferVertices(1000);
    EXPECT_FALSE(d.prefersBufferLink(&other));
    // The buffers are declared after the driver and so are destroyed before it; their links are
    // gone by then.
    d.dropAllBufferLinks();
    EXPECT_EQ(0u, d.bufferLinkCount());
}

TEST(BaseDriver, StateLightsFlagsAndScreen)
{
    RecordingDriver d;
    EXPECT_TRUE(stringw(d.driverName()) == u"Base driver");
    EXPECT_EQ(PF_R5G6B5, d.frameFormat());
    EXPECT_EQ(0xFFFFFFFFu, d.maxPrimitiveCount());
    EXPECT_TRUE(d.vendorText() == "Not applicable.");
    EXPECT_NE(nullptr, d.meshManipulator());
    EXPECT_EQ(nullptr, d.programmingServices());
    EXPECT_EQ(&d, d.mapDriver());
    EXPECT_TRUE(d.transformMatrix(4).isNearIdentity());
    EXPECT_EQ(96.0f, d.dotsPerInch());

    // Lights: copies, range-checked.
    SLight light;
    light.Radius = 5;
    light.OtherBits = 9;
    // The result is the index of the stored light, counted from 0.
    EXPECT_EQ(0, d.addLight(light));
    EXPECT_EQ(1, d.addLight(SLight()));
    EXPECT_EQ(5.0f, d.lightAt(0)->Radius);
    EXPECT_EQ(0u, d.lightAt(0)->OtherBits); // only the casts-shadows bit is copied
    EXPECT_EQ(nullptr, d.lightAt(2));
    d.clearLights();
    EXPECT_EQ(0u, d.lightCount());
    EXPECT_EQ(nullptr, d.lightAt(0));

    // Creation flags: 18 by default; the four exclusive ones switch each other off.
    EXPECT_EQ(18u, d.creationFlags());
    // 18 is 16 + 2. Setting this flag, worth 8, clears the exclusive 2 and leaves the 16, which
    // gives 24.
    d.setCreationFlag(TCF_PREFER_SPEED, true);
    EXPECT_EQ(24u, d.creationFlags());
    d.setCreationFlag(64, true);
    EXPECT_TRUE(d.creationFlag(64));
    d.setCreationFlag(64, false);
    EXPECT_FALSE(d.creationFlag(64 | 32));

    // Features, range-checked.
    d.setFeatureDisabled(3, true);
    // 26 lies past the range, and the call must not disturb its neighbour 25.
    d.setFeatureDisabled(26, true);
    EXPECT_FALSE(d.featureEnabled(3));
    EXPECT_TRUE(d.featureEnabled(25));

    // The view follows a resize only while it covers the whole screen.
    d.screenResized(dimension2du{640, 480});
    // The view started as the full screen of 320 by 240, so it grows with the screen.
    EXPECT_TRUE(d.viewRect() == recti(0, 0, 640, 480));
    d.setViewRectDirectly(recti(10, 10, 100, 100));
    d.screenResized(dimension2du{800, 600});
    EXPECT_TRUE(d.viewRect() == recti(10, 10, 100, 100));
    EXPECT_EQ(800u, d.screenSize().Width);
    EXPECT_EQ(600u, d.targetSize().Height);
}

TEST(BaseDriver, MapStateAndRefusals)
{
    RecordingDriver d;
    SMaterial* m = new SMaterial;
    // The driver takes a reference on the map material and marks the map state as changed.
    d.setMapMaterial(m);
    EXPECT_EQ(2, m->getReferenceCount());
    EXPECT_TRUE(d.mapStateChanged());
    d.overrideMapColor(SColor32(0x11223344u));
    EXPECT_TRUE(d.mapColorOverridden());
    EXPECT_EQ(0x11223344u, d.mapOverrideColor().color);
    d.setMapMaterial(m); // the same: only the override goes
    EXPECT_FALSE(d.mapColorOverridden());
    d.overrideMapColor(SColor32(1));
    // Applying an ordinary material ends the colour override too.
    d.applyMaterial(SMaterial());
    EXPECT_FALSE(d.mapColorOverridden());
    // Gives back the driver's reference, so only the test's own is left.
    d.resetMapState();
    EXPECT_EQ(nullptr, d.mapMaterial());
    EXPECT_EQ(1, m->getReferenceCount());
    m->drop();

    vxetest::LogCapture log;
    // Refused requests return -1 or null and leave a message in the log that names the reason.
    EXPECT_EQ(-1, d.addProgramMaterial("v", "p", 0));
    EXPECT_TRUE(log.contains("Program materials are not supported by this driver"));
    EXPECT_EQ(-1, d.addAsmMaterial("v", "p", 0));
    EXPECT_TRUE(log.contains("Shader materials not implemented yet in this driver, sorry."));
    EXPECT_EQ(nullptr, d.createRenderTargetTexture(dimension2du{4, 4}, u"rt"));
    EXPECT_TRUE(log.contains("createRenderTargetTexture is deprecated, use addRenderTargetTexture instead"));
    // A null texture and an ordinary one are both refused as a target.
    EXPECT_FALSE(d.setTargetTexture(nullptr));
    ImageTexture t(PF_A8R8G8B8, 1, 1);
    EXPECT_FALSE(d.setTargetTexture(&t));

    vxl::IFileSystem* fs = vxl::createFileSystem();
    CNullDriver withFiles(fs, dimension2du{1, 1}, 1);
    // The driver keeps its own reference on the file system, so the test may drop its one before
    // files are opened.
    fs->drop();
    // A program file that cannot be opened makes the whole call fail, and the message names its
    // path.
    EXPECT_EQ(-1, withFiles.addProgramMaterialFromPaths(u"/nonexistent/vertex.vsh", u"", 0));
    EXPECT_TRUE(log.contains("Could not open vertex shader program file: /nonexistent/vertex.vsh"));
    EXPECT_EQ(-1, withFiles.addAsmMaterialFromPaths(u"", u"/nonexistent/pixel.psh", 0));
    EXPECT_TRUE(log.contains("Could not open pixel shader program file"));
}

}  // namespace null_driver_test
