#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/softrender/fixed_math.h"
#include "engine/softrender/soft_render.h"

using namespace vxe;
using namespace vxe::vxrender;
using vxe::vxr::recti;

namespace soft_render_test {
namespace {
struct Presenter : IImagePresenter {
    void presentImage(vxr::IImage* image, void* windowData) override
    {
        ++count;
        last = image;
        data = windowData;
    }
    int count = 0;
    vxr::IImage* last = nullptr;
    void* data = nullptr;
};

struct DriverDeleter {
    void operator()(CSoftRender* d) const { d->drop(); }
};
using Driver = std::unique_ptr<CSoftRender, DriverDeleter>;

Driver makeDriver(uint32_t w, uint32_t h, Presenter* p)
{
    const vxl::dimension2du size{w, h};
    return Driver(makeSoftRender(&size, nullptr, p, 96.0f));
}

uint32_t pixel(const CSoftRender& d, uint32_t x, uint32_t y)
{
    vxr::IImage* image = d.targetImage();
    return static_cast<const uint32_t*>(image->lockPixels())[y * image->dimension().Width + x];
}

// A 2D vertex stream owning its data.
void fill2D(SVertexStream& s, const std::vector<double>& xy)
{
    uint8_t* bytes = new uint8_t[xy.size() * 4];
    for (size_t i = 0; i < xy.size(); ++i) {
        const int32_t v = static_cast<int32_t>(xy[i] * 65536.0);
        std::memcpy(bytes + 4 * i, &v, 4);
    }
    s.setData(bytes, static_cast<int32_t>(xy.size() / 2), 0);
}

// A picture bound as the driver's sprite texture (the picture's reference
// passes to it), anchored at (ax, ay), 16.16 fractions of its size; unbound
// again at the end.
struct SpriteTexture {
    SpriteTexture(CSoftRender& d, vxr::CImage* picture, int32_t ax, int32_t ay) : driver(d)
    {
        vxr::ITexture* tex = d.createTexture(stringw(u"sprite"), picture);
        picture->drop();
        entries[0].assign(0, tex, nullptr, ax, ay);
        tex->drop();
        textures.setEntries(entries, 1);
        d.setTextureStream(&textures);
    }
    ~SpriteTexture() { driver.setTextureStream(nullptr); }
    CSoftRender& driver;
    STextureEntry entries[1];
    STextureStream textures;
};

// Normalised coordinates, no division by w.
void beginNormalised(CSoftRender& d)
{
    const matrix4 id = matrix4::identity();
    d.beginTransformState(4, id, 1, id, id);
}
} // namespace

TEST(SoftRender, FramesAndIdentity)
{
    Presenter p;
    Driver d = makeDriver(0, 0, &p);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->frameImage()->dimension(), (vxl::dimension2du{1, 1}));
    EXPECT_EQ(d->frameImage()->pixelFormat(), vxr::PF_X8R8G8B8);
    EXPECT_EQ(std::u16string(d->driverName()), u"KELO software renderer 2");
    EXPECT_EQ(d->vendorText(), stringc("KELO"));
    EXPECT_EQ(d->maxPrimitiveCount(), 0x7FFFFFFFu);
    EXPECT_EQ(d->frameFormat(), 3u);

    Driver e = makeDriver(4, 3, &p);
    int token = 0;
    EXPECT_TRUE(e->beginFrame(true, true, SColor32(0xFFFFFFFFu), &token, nullptr));
    EXPECT_EQ(pixel(*e, 3, 2), 0xFFFFFFFFu);
    EXPECT_TRUE(e->endFrame());
    EXPECT_EQ(p.count, 1);
    EXPECT_EQ(p.last, e->frameImage());
    EXPECT_EQ(p.data, &token);
    vxr::CImage* copy = e->copyFrameImage();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->dimension(), (vxl::dimension2du{4, 3}));
    EXPECT_NE(copy->lockPixels(), e->frameImage()->lockPixels());
    copy->drop();
}

TEST(SoftRender, BaseOperationsItReplaces)
{
    Presenter p;
    Driver d = makeDriver(8, 8, &p);
    // The base driver's map override flag (set here through the base's own
    // operation: the driver's does nothing), which the base clears when a
    // material is applied, stays.
    d->vxr::CNullDriver::overrideMapColor(SColor32(0xFF112233u));
    ASSERT_TRUE(d->mapColorOverridden());
    d->applyMaterial(vxr::SMaterial());
    EXPECT_TRUE(d->mapColorOverridden());
    // No primitive statistics: the primitive-list fallbacks count nothing.
    d->beginFrame(true, true, SColor32(0xFFFFFFFFu), nullptr, nullptr);
    const uint16_t indices[3] = {0, 1, 2};
    d->drawPrimitives(nullptr, 3, indices, 1, 0, 6, 0);
    d->drawPrimitives2D(nullptr, 3, indices, 1, 0, 6, 0);
    d->drawPrimitivesRaw(nullptr, 3, indices, 1, 0, 6, 0);
    d->drawTriangles(nullptr, 3, indices, 1);
    EXPECT_EQ(d->framePrimitives(), 0u);
    d->endFrame();
    EXPECT_EQ(d->primitivesDrawn(0), 0u);
    // The driver kind the software renderer answers.
    EXPECT_EQ(d->driverKind(), 1u);
}

TEST(SoftRender, FailedFrameImagePresentsNothing)
{
    Presenter p;
    Driver d = makeDriver(100000, 100000, &p); // far beyond the image size limit
    ASSERT_TRUE(d);
    EXPECT_EQ(d->frameImage(), nullptr);
    EXPECT_EQ(d->copyFrameImage(), nullptr);
    d->beginFrame(true, true, SColor32(0xFFFFFFFFu), nullptr, nullptr);
    beginNormalised(*d);
    SVertexStream s;
    fill2D(s, {-1, -1, 1, -1, 0, 1});
    d->setVertexStream(&s);
    SPrimitiveRun run{6, 0, 3};
    d->drawRun(run, 0, nullptr);
    d->endFrame();
    EXPECT_EQ(p.count, 0);
}

TEST(SoftRender, ViewportClippedToTarget)
{
    struct Case {
        recti in, stored;
    } cases[] = {
        {{-10, -10, 5000, 5000}, {0, 0, 320, 240}},
        {{10, 20, 100, 200}, {10, 20, 100, 200}},
        {{400, 10, 500, 20}, {320, 10, 320, 20}}, // x0 beyond the clipped x1 collapses
    };
    Driver d = makeDriver(320, 240, nullptr);
    for (const Case& c : cases) {
        d->setViewportRect(c.in);
        EXPECT_EQ(d->viewRect(), c.stored);
        EXPECT_EQ(d->unclippedViewport(), c.in);
    }
}

TEST(SoftRender, NothingDrawnOutsideTheViewport)
{
    // A viewport inside the target limits the pixels; one larger than the
    // target maps vertices onto it but writes only inside the target.
    Driver d = makeDriver(16, 16, nullptr);
    d->beginFrame(true, true, SColor32(0xFF000000u), nullptr, nullptr);
    d->setViewportRect(recti(4, 4, 12, 12));
    beginNormalised(*d);
    SVertexStream s;
    fill2D(s, {-3, -3, 3, -3, 3, 3, -3, 3});
    d->setVertexStream(&s);
    const uint32_t white = 0xFFFFFFFFu;
    SPrimitiveRun quad{8, 0, 4};
    d->drawRun(quad, 0, &white);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const bool in = x >= 4 && x < 12 && y >= 4 && y < 12;
            if (!in) {
                EXPECT_EQ(pixel(*d, x, y), 0xFF000000u) << x << "," << y;
            }
        }
    EXPECT_EQ(pixel(*d, 6, 6), 0xFFFEFEFEu);

    d->setViewportRect(recti(-16, -16, 32, 32));
    beginNormalised(*d);
    d->setVertexStream(&s);
    const uint32_t red = 0xFFFF0000u;
    d->drawRun(quad, 0, &red);
    SPrimitiveRun loop{2, 0, 4};
    d->drawRun(loop, 0, &white);
    EXPECT_EQ(pixel(*d, 0, 0), 0xFFFE0000u);
    EXPECT_EQ(pixel(*d, 15, 15), 0xFFFE0000u);
}

TEST(SoftRender, RunColours)
{
    Driver d = makeDriver(8, 8, nullptr);
    beginNormalised(*d);
    SVertexStream s;
    fill2D(s, {-1, -1, 1, -1, 1, 1, -1, 1});
    d->setVertexStream(&s);
    const SPrimitiveRun runs[2] = {{8, 0, 4}, {8, 0, 4}};
    // Neither colours nor stream: opaque black, which stays current.
    d->shaderSet().setColor(0xFF123456u);
    d->drawRuns(runs, 1, 0, nullptr);
    EXPECT_EQ(d->shaderSet().color(), 0xFF000000u);
    // A pointed colour leaves the current colour as it was.
    const uint32_t c = 0xFFFFFFFFu;
    d->drawRun(runs[0], 0, &c);
    EXPECT_EQ(d->shaderSet().color(), 0xFF000000u);
    EXPECT_EQ(pixel(*d, 3, 3), 0xFFFEFEFEu);
    // With a colour stream the index chooses the element; an index outside
    // the stream keeps the current colour.
    SColorStream colours;
    colours.fill(2, 0xFF00FF00u);
    colours.data[1] = 0xFF0000FFu;
    d->setColorStream(&colours);
    d->drawRun(runs[0], 1, nullptr);
    EXPECT_EQ(d->shaderSet().color(), 0xFF0000FFu);
    EXPECT_EQ(pixel(*d, 3, 3), 0xFF0000FEu);
    d->drawRun(runs[0], 7, nullptr);
    EXPECT_EQ(d->shaderSet().color(), 0xFF0000FFu);
    d->drawRuns(runs, 2, -1, nullptr); // run i takes element i
    EXPECT_EQ(d->shaderSet().color(), 0xFF0000FFu);
}

TEST(SoftRender, TransformStatesAndStack)
{
    Driver d = makeDriver(32, 32, nullptr);
    const matrix4 id = matrix4::identity();
    d->beginTransformState(0x1000000u, id, 1, id, id);
    EXPECT_TRUE(d->shaderSet().isLite());
    d->beginTransformState(0, id, 0, id, id);
    EXPECT_FALSE(d->shaderSet().isLite());
    d->pushTransformState(2, false);
    EXPECT_EQ(d->savedStateCount(), 0u);
    d->pushTransformState(3, true);
    EXPECT_EQ(d->savedStateCount(), 1u);
    d->popTransformState();
    EXPECT_EQ(d->transformState().mode, 2u);
    d->popTransformState(); // empty: nothing
    EXPECT_EQ(d->transformState().mode, 2u);
    int32_t pv[16];
    d->getProjectionViewFixed(pv);
    EXPECT_EQ(pv[0], 0x10000);
    EXPECT_EQ(pv[1], 0);
    EXPECT_EQ(d->transformMatrix(0), CMatrix4<float>());
}

TEST(SoftRender, RenderTargetsAndResize)
{
    Presenter p;
    Driver d = makeDriver(320, 240, &p);
    vxr::ITexture* target = d->addRenderTargetTexture(vxl::dimension2du{16, 8}, stringw(u"Target"));
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->isTargetTexture());
    EXPECT_TRUE(d->setTargetTexture(target, true, true, SColor32(0xFF00FF00u)));
    EXPECT_EQ(d->targetSize(), (vxl::dimension2du{16, 8}));
    EXPECT_EQ(pixel(*d, 15, 7), 0xFF00FF00u);
    // A texture of another driver is refused and the target stays.
    vxr::CNullDriver::SDummyTexture foreign(stringw(u"other"));
    EXPECT_FALSE(d->bindRenderTarget(&foreign, true, true, 0));
    EXPECT_EQ(d->targetSize(), (vxl::dimension2du{16, 8}));
    // Resizing while a texture is bound leaves the frame image alone.
    d->resizeScreen(vxl::dimension2du{100, 50});
    EXPECT_EQ(d->frameImage()->dimension(), (vxl::dimension2du{320, 240}));
    EXPECT_EQ(d->targetSize(), (vxl::dimension2du{16, 8}));
    d->endFrame();
    EXPECT_EQ(p.last, d->frameImage()); // the frame image is presented anyway
    EXPECT_TRUE(d->bindRenderTarget(nullptr, false, false, 0));
    EXPECT_EQ(d->targetSize(), (vxl::dimension2du{320, 240}));
    // Resizing to the same size moves only the far corner of the unclipped viewport.
    d->setViewportRect(recti(5, 6, 20, 30));
    d->resizeScreen(vxl::dimension2du{100, 50});
    EXPECT_EQ(d->unclippedViewport(), recti(5, 6, 105, 56));
    // A new size with the frame bound makes a new frame image.
    d->setViewportRect(recti(0, 0, 100, 50));
    d->resizeScreen(vxl::dimension2du{64, 48});
    EXPECT_EQ(d->frameImage()->dimension(), (vxl::dimension2du{64, 48}));
    EXPECT_EQ(d->viewRect(), recti(0, 0, 64, 48));
}

TEST(SoftRender, SpritesAndTheHorizon)
{
    // A 1 x 1 opaque red sprite anchored at its corner. In the pixel mode
    // y = 27.5 projects to row 29 and y = 29 to row 30 of a 240-row frame;
    // rows below 240 / 8 = 30 are hidden while view element 6 exceeds 0.64.
    Driver d = makeDriver(320, 240, nullptr);
    d->beginFrame(true, true, SColor32(0xFFFFFFFFu), nullptr, nullptr);
    vxr::CImage* red = new vxr::CImage(vxr::PF_A8R8G8B8, vxl::dimension2du{1, 1});
    *static_cast<uint32_t*>(red->lockPixels()) = 0xFFFF0000u;
    SpriteTexture sprite(*d, red, 0, 0);

    auto draw = [&](float viewElement6, double y) {
        d->beginFrame(true, true, SColor32(0xFFFFFFFFu), nullptr, nullptr);
        const matrix4 id = matrix4::identity();
        matrix4 view = id;
        view.m[6] = fixed::fromFloat(viewElement6);
        d->beginTransformState(2, id, 1, view, id);
        SVertexStream s;
        fill2D(s, {10, y});
        d->setVertexStream(&s);
        SPrimitiveRun run{0, 0, 1};
        d->drawSpriteRun(run, 0, nullptr);
        int32_t at[2];
        d->shaderSet().projectVertex(0, at);
        return std::make_pair(at[1], pixel(*d, static_cast<uint32_t>(at[0]), static_cast<uint32_t>(at[1])));
    };
    auto a = draw(0.7f, 27.5);
    EXPECT_EQ(a.first, 29);
    EXPECT_EQ(a.second, 0xFFFFFFFFu);
    EXPECT_EQ(draw(0.5f, 27.5).second, 0xFFFF0000u);
    auto b = draw(0.7f, 29.0);
    EXPECT_EQ(b.first, 30);
    EXPECT_EQ(b.second, 0xFFFF0000u);
}

TEST(SoftRender, ManySpritesOfOneCallDrawAsEachAlone)
{
    // A 6 x 5 picture with transparent and partly transparent pixels,
    // anchored at its middle, at twelve places: overlapping each other and
    // across every edge of a 40 x 30 frame. One run of twelve (the picture
    // made ready once), two runs in two tints, and the same sprites one
    // call each must give the same frame.
    vxr::CImage* pin = new vxr::CImage(vxr::PF_A8R8G8B8, vxl::dimension2du{6, 5});
    uint32_t* px = static_cast<uint32_t*>(pin->lockPixels());
    for (uint32_t i = 0; i < 30; ++i) {
        const uint32_t x = i % 6, y = i / 6;
        const uint32_t alpha = (x == 0 || y == 4) ? 0 : (x == 1 || x == 5) ? 0x60 + 0x20 * y : 0xFF;
        px[i] = (alpha << 24) | ((0x30 * x) << 16) | ((0x2A * y) << 8) | (0xF0 - 0x11 * i % 0xF0);
    }
    Driver d = makeDriver(40, 30, nullptr);
    SpriteTexture sprite(*d, pin, 0x8000, 0x8000);
    const std::vector<double> xy = {10, 10, 12, 11, 13, 11, 0, 0, 39, 29, -2, 15, 41, 5, 20, -2, 20, 31, 25, 14, 26, 15, 25, 16};
    SVertexStream s;
    fill2D(s, xy);
    const uint32_t tints[2] = {0xFFFFFFFFu, 0x80FF8040u};
    auto frame = [&](auto draw) {
        d->beginFrame(true, true, SColor32(0xFF204060u), nullptr, nullptr);
        const matrix4 id = matrix4::identity();
        d->beginTransformState(2, id, 1, id, id);
        d->setVertexStream(&s);
        draw();
        vxr::IImage* image = d->targetImage();
        const uint32_t* p = static_cast<const uint32_t*>(image->lockPixels());
        return std::vector<uint32_t>(p, p + 40 * 30);
    };
    for (int tinted = 0; tinted < 2; ++tinted) {
        SCOPED_TRACE(tinted);
        const uint32_t tint = tints[tinted];
        const std::vector<uint32_t> together = frame([&] {
            SPrimitiveRun run{0, 0, 12};
            d->drawSpriteRuns(&run, 1, 0, &tint);
        });
        const std::vector<uint32_t> alone = frame([&] {
            for (uint32_t i = 0; i < 12; ++i) {
                SPrimitiveRun run{0, i, 1};
                d->drawSpriteRun(run, 0, &tint);
            }
        });
        EXPECT_EQ(together, alone);
        EXPECT_NE(together, frame([] {})); // the sprites show
    }
    // Two runs in two tints: each run in its own.
    const std::vector<uint32_t> both = frame([&] {
        const SPrimitiveRun runs[2] = {{0, 0, 6}, {0, 6, 6}};
        d->drawSpriteRuns(runs, 2, 0, tints);
    });
    const std::vector<uint32_t> each = frame([&] {
        for (uint32_t i = 0; i < 12; ++i) {
            SPrimitiveRun run{0, i, 1};
            d->drawSpriteRun(run, 0, &tints[i < 6 ? 0 : 1]);
        }
    });
    EXPECT_EQ(both, each);
}

TEST(SoftRender, UserWordsHoldWholePointers)
{
    Driver d = makeDriver(4, 4, nullptr);
    int a = 0, b = 0;
    d->setUserWordA(reinterpret_cast<uintptr_t>(&a));
    d->setUserWordB(reinterpret_cast<uintptr_t>(&b));
    EXPECT_EQ(reinterpret_cast<int*>(d->getUserWordA()), &a);
    EXPECT_EQ(reinterpret_cast<int*>(d->getUserWordB()), &b);
    const uintptr_t wide = static_cast<uintptr_t>(0x7FEDCBA987654321ull & UINTPTR_MAX);
    d->setUserWordA(wide);
    EXPECT_EQ(d->getUserWordA(), wide);
}

TEST(SoftRender, ImageCopiesStayInsideBothImages)
{
    // Anchored images and blits partly or wholly outside the target, and
    // source rectangles beyond the texture, touch only pixels inside.
    Driver d = makeDriver(8, 8, nullptr);
    d->beginFrame(true, true, SColor32(0xFF000000u), nullptr, nullptr);
    vxr::CImage* img = new vxr::CImage(vxr::PF_A8R8G8B8, vxl::dimension2du{4, 4});
    uint32_t* px = static_cast<uint32_t*>(img->lockPixels());
    for (int i = 0; i < 16; ++i)
        px[i] = 0xFFFFFFFFu;
    vxr::ITexture* tex = d->createTexture(stringw(u"w"), img);
    img->drop();
    const uint32_t white = 0xFFFFFFFFu;
    d->drawTextureAnchored(tex, &white, -2, -2, recti(0, 0, 4, 4), 0.0f, 0.0f);
    d->drawTextureAnchored(tex, &white, 6, 6, recti(-3, -3, 40, 40), 0.0f, 0.0f);
    d->drawTextureAnchored(tex, &white, 1000000, -1000000, recti(0, 0, 4, 4), 0.5f, 0.5f);
    d->blitImage(tex, vxr::position2di(-100, 3), recti(0, 0, 400, 400), nullptr, static_cast<const uint32_t*>(nullptr),
                 false);
    EXPECT_EQ(pixel(*d, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(*d, 7, 7), 0xFFFFFFFFu);
    tex->drop();
}

TEST(SoftRender, ATextureFromAnImageItsCallerGivesUpKeepsThatImageInTheTexturesFormatAndCopiesOthers)
{
    Driver d = makeDriver(8, 8, nullptr);
    d->beginFrame(true, true, SColor32(0xFF000000u), nullptr, nullptr);
    // In the textures' format: the texture's image is the given one, and it
    // draws as a copy would.
    vxr::CImage* own = new vxr::CImage(vxr::PF_A8R8G8B8, vxl::dimension2du{2, 2});
    uint32_t* px = static_cast<uint32_t*>(own->lockPixels());
    px[0] = 0xFFFF0000u, px[1] = 0xFF00FF00u, px[2] = 0xFF0000FFu, px[3] = 0x00FFFFFFu;
    vxr::ITexture* kept = d->createTextureFromOwnImage(stringw(u"0label"), own);
    own->drop();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(asSoftTexture(kept)->getImage(), own);
    EXPECT_EQ(kept->sourceSize(), (vxl::dimension2du{2, 2}));
    EXPECT_EQ(kept->getName(), stringw(u"0label"));
    const uint32_t white = 0xFFFFFFFFu;
    d->drawTextureAnchored(kept, &white, 3, 3, recti(0, 0, 2, 2), 0.0f, 0.0f);
    EXPECT_EQ(pixel(*d, 3, 3), 0xFFFF0000u);
    EXPECT_EQ(pixel(*d, 4, 3), 0xFF00FF00u);
    EXPECT_EQ(pixel(*d, 3, 4), 0xFF0000FFu);
    EXPECT_EQ(pixel(*d, 4, 4), 0xFF000000u);
    kept->drop(); // the image goes with the texture (leak check)

    // Another format: converted into a copy of the textures' format.
    vxr::CImage* other = new vxr::CImage(vxr::PF_A1R5G5B5, vxl::dimension2du{1, 1});
    *static_cast<uint16_t*>(other->lockPixels()) = 0xFC00u; // opaque red
    vxr::ITexture* copied = d->createTextureFromOwnImage(stringw(u"1label"), other);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(asSoftTexture(copied)->getImage(), other);
    EXPECT_EQ(copied->pixelFormat(), static_cast<uint32_t>(vxr::PF_A8R8G8B8));
    other->drop();
    copied->drop();
}

} // namespace soft_render_test
