// The isometric snapshot: only an isometric view freezes; a frozen view
// switches its map and updates off and draws its picture over the grid;
// leaving isometric mode while frozen brings the map back; the grid tile
// and its layout.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "demo_scene.h"
#include "engine/driver/image.h"
#include "engine/driver/video_driver.h"
#include "engine/softrender/soft_render.h"
#include "engine/numbers/map_camera.h"
#include "maprender/map.h"
#include "maprender/space_manager.h"
#include "mapscene/view_snapshot.h"

using namespace vxe;

namespace view_snapshot_test {
namespace {

TEST(ViewSnapshot, TheGridTileIsLightGreyWithDottedLines)
{
    const QImage grid = MapViewSnapshot::GridImage();
    ASSERT_EQ(grid.size(), QSize(64, 64));
    EXPECT_EQ(grid.pixel(0, 0), qRgb(194, 194, 194));
    EXPECT_EQ(grid.pixel(1, 0), qRgb(222, 222, 222));
    EXPECT_EQ(grid.pixel(2, 0), qRgb(194, 194, 194));
    EXPECT_EQ(grid.pixel(32, 4), qRgb(194, 194, 194));
    EXPECT_EQ(grid.pixel(6, 32), qRgb(194, 194, 194));
    EXPECT_EQ(grid.pixel(5, 5), qRgb(222, 222, 222));
    EXPECT_EQ(grid.pixel(63, 63), qRgb(222, 222, 222));
}

TEST(ViewSnapshot, TilesAreScaledByPowersOfFour)
{
    float scale, x, y, w, h;
    // A frozen rect a quarter of the screen wide: n = 1, tiles of 64 px.
    MapViewSnapshot::GridLayout(0.25f, 100.0f, 50.0f, 64, 64, scale, x, y, w, h);
    EXPECT_FLOAT_EQ(scale, 1.0f);
    EXPECT_FLOAT_EQ(w, 64.0f);
    EXPECT_FLOAT_EQ(x, 100.0f - 64.0f - 128.0f);
    EXPECT_FLOAT_EQ(y, 50.0f - 0.0f - 128.0f);
    // Twice the screen: n = 0, tiles of 128 px.
    MapViewSnapshot::GridLayout(2.0f, 0.0f, 0.0f, 64, 64, scale, x, y, w, h);
    EXPECT_FLOAT_EQ(scale, 2.0f);
    EXPECT_FLOAT_EQ(w, 128.0f);
    EXPECT_FLOAT_EQ(x, -256.0f);
}

TEST(ViewSnapshot, ThePartOfThePictureUnderTheScreenIsFoundFarBeyondThirtyTwoBits)
{
    const struct {
        QSize picture;
        int64_t left, top, right, bottom;
        QSize screen;
        QRectF source; // empty: nothing to draw
    } cases[] = {
        // Zoomed out: the whole picture, in the middle of the screen.
        {{200, 160}, 50, 40, 150, 120, {200, 160}, QRectF(0, 0, 200, 160)},
        // Twice the screen: the middle half.
        {{200, 160}, -100, -80, 300, 240, {200, 160}, QRectF(50, 40, 100, 80)},
        // 1500 times a wide screen, its right edge on the screen: the offset
        // times the picture's width passes 2^32; two thirds of the last pixel.
        {{2000, 1000}, -2999000, 0, 1000, 1000, {1000, 1000}, QRectF(1999.0 + 1.0 / 3, 0, 2.0 / 3, 1000)},
        // Wider than 32 bits can hold at all.
        {{200, 160}, -3000000000LL, -3000000000LL, 3000000000LL, 3000000000LL, {200, 160},
         QRectF(100, 80, 200.0 / 6e9 * 200, 160.0 / 6e9 * 160)},
        // Off the screen, or no extent.
        {{200, 160}, 300, 0, 400, 100, {200, 160}, QRectF()},
        {{200, 160}, 10, 10, 10, 100, {200, 160}, QRectF()},
    };
    for (const auto& c : cases) {
        const QRectF got = MapViewSnapshot::PictureSource(c.picture, c.left, c.top, c.right, c.bottom, c.screen);
        EXPECT_EQ(got.isEmpty(), c.source.isEmpty()) << c.left << "," << c.top;
        EXPECT_NEAR(got.x(), c.source.x(), 1e-6) << c.left << "," << c.top;
        EXPECT_NEAR(got.y(), c.source.y(), 1e-6) << c.left << "," << c.top;
        EXPECT_NEAR(got.width(), c.source.width(), 1e-9) << c.left << "," << c.top;
        EXPECT_NEAR(got.height(), c.source.height(), 1e-9) << c.left << "," << c.top;
    }
}

TEST(ViewSnapshot, OnlyAnIsometricViewFreezes)
{
    demo_scene::View view(200, 160);
    CNVMSceneContext& scene = *view.scene;
    view.drawUntilLoaded();
    scene.freezeView();
    EXPECT_FALSE(scene.isFrozen());
    EXPECT_TRUE(scene.spaceManager()->map()->isVisible());

    scene.setIsometric(true);
    const int32_t scale = scene.getScale();
    scene.setScale(scale / 4);
    view.drawUntilLoaded();
    scene.freezeView();
    ASSERT_TRUE(scene.isFrozen());
    EXPECT_FALSE(scene.spaceManager()->map()->isVisible());
    EXPECT_FALSE(scene.spaceManager()->isActive());
    EXPECT_EQ(scene.snapshot()->picture().size(), QSize(200, 160));

    // Zoomed out, the picture shrinks over the grid.
    scene.setScale(scale);
    scene.beginFrame();
    scene.drawFrame();
    scene.endFrame();
    const QImage& composed = scene.snapshot()->lastComposed();
    ASSERT_EQ(composed.size(), QSize(200, 160));
    int grey = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < composed.width(); ++x)
            grey += (composed.pixel(x, y) & 0xFFFFFFu) == 0xDEDEDEu;
    EXPECT_GT(grey, 100); // the grid shows around the shrunken picture

    scene.unfreezeView();
    EXPECT_FALSE(scene.isFrozen());
    EXPECT_TRUE(scene.spaceManager()->map()->isVisible());
    EXPECT_TRUE(scene.spaceManager()->isActive());
    EXPECT_TRUE(scene.snapshot()->picture().isNull());
}

TEST(ViewSnapshot, AFrozenPictureFollowsTheCameraFarIn)
{
    // Zoomed in far, a frozen view shows a few of the picture's pixels
    // magnified: the part of the picture under each screen point is found
    // from the projected rect, which is then many times the screen's size.
    const int w = 200, h = 160;
    for (const int zoom : {4, 300000}) {
        demo_scene::View view(w, h);
        CNVMSceneContext& scene = *view.scene;
        scene.setIsometric(true);
        view.drawUntilLoaded();
        // A picture whose pixels tell where they are.
        auto* soft = dynamic_cast<vxrender::CSoftRender*>(scene.videoDriver());
        ASSERT_NE(soft, nullptr);
        auto* pixels = static_cast<uint32_t*>(soft->frameImage()->lockPixels());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[y * w + x] = qRgb(x, y, 77);
        soft->frameImage()->unlockPixels();
        scene.freezeView();
        ASSERT_TRUE(scene.isFrozen());

        vxrender::MapCamera* camera = scene.camera();
        camera->bounds.minEdge.z = fixed();
        camera->setHeight(camera->position.z / fixed::fromInt(zoom));
        scene.beginFrame();
        scene.drawFrame();
        scene.endFrame();
        const QImage& composed = scene.snapshot()->lastComposed();
        ASSERT_EQ(composed.size(), QSize(w, h));

        // Where the frozen rect lands now, and so which picture pixel each
        // screen point shows.
        const rect<fixed>& frozen = scene.snapshot()->frozenRect();
        int32_t ax = 0, ay = 0, bx = 0, by = 0;
        camera->transformPoint(ax, ay, vector3d<fixed>(frozen.minX, frozen.minY, fixed()));
        camera->transformPoint(bx, by, vector3d<fixed>(frozen.maxX, frozen.maxY, fixed()));
        ASSERT_GT(static_cast<int64_t>(std::max(ax, bx)) - std::min(ax, bx), int64_t(w) * zoom / 2) << zoom;
        const int64_t left = std::min(ax, bx), top = std::min(ay, by);
        const double pw = double(std::max(ax, bx)) - double(left), ph = double(std::max(ay, by)) - double(top);
        for (const QPoint at : {QPoint(w / 2, h / 2), QPoint(10, 12), QPoint(w - 3, h - 5)}) {
            const double px = (at.x() + 0.5 - double(left)) * w / pw, py = (at.y() + 0.5 - double(top)) * h / ph;
            const QRgb shown = composed.pixel(at);
            EXPECT_EQ(qBlue(shown), 77) << zoom << " at " << at.x() << "," << at.y();
            EXPECT_LE(std::abs(qRed(shown) - px), 1.5) << zoom << " at " << at.x() << "," << at.y();
            EXPECT_LE(std::abs(qGreen(shown) - py), 1.5) << zoom << " at " << at.x() << "," << at.y();
        }
    }
}

TEST(ViewSnapshot, LeavingIsometricModeWhileFrozenBringsTheMapBack)
{
    demo_scene::View view(160, 120);
    CNVMSceneContext& scene = *view.scene;
    scene.setIsometric(true);
    view.drawUntilLoaded();
    scene.freezeView();
    ASSERT_TRUE(scene.isFrozen());
    scene.setIsometric(false);
    EXPECT_FALSE(scene.isFrozen());
    EXPECT_TRUE(scene.spaceManager()->map()->isVisible());
    EXPECT_TRUE(scene.spaceManager()->isActive());
    // The next isometric mode starts live.
    scene.setIsometric(true);
    EXPECT_FALSE(scene.isFrozen());
}

} // namespace
} // namespace view_snapshot_test

namespace view_snapshot_test {
namespace {

// A driver other than the software renderer: its render targets are plain
// pixel blocks, and it records which target is bound.
class TargetDriver : public vxr::CNullDriver {
public:
    class Target : public SDummyTexture {
    public:
        Target(const stringw& name, const vxl::dimension2du& size)
            : SDummyTexture(name, size), pixels(static_cast<size_t>(size.Width) * size.Height, 0u)
        {
        }
        void* lockPixels(uint32_t) override { return pixels.data(); }
        uint32_t pixelFormat() const override { return vxr::PF_A8R8G8B8; }
        uint32_t rowBytes() const override { return Size.Width * 4; }
        bool isTargetTexture() const override { return true; }
        std::vector<uint32_t> pixels;
    };

    TargetDriver() : CNullDriver(nullptr, vxl::dimension2du{40, 30}, 96.0f) {}
    vxr::ITexture* addRenderTargetTexture(const vxl::dimension2du& size, const stringw& name, uint32_t) override
    {
        auto* t = new Target(name, size);
        addTexture(t);
        t->drop();
        return t;
    }
    bool setTargetTexture(vxr::ITexture* texture, bool, bool, SColor32) override
    {
        bound = dynamic_cast<Target*>(texture);
        binds.push_back(!texture ? "frame" : texture->getName() == stringw(u"temp_rt") ? "temp_rt" : "other");
        return true;
    }
    Target* bound = nullptr;
    std::vector<std::string> binds;
};

// One frame paints the bound target green.
struct GreenFrames : IDrawContext {
    explicit GreenFrames(TargetDriver& d) : driver(d) {}
    void beginFrame() override { steps += "b"; }
    void drawFrame() override
    {
        steps += "d";
        if (driver.bound)
            std::fill(driver.bound->pixels.begin(), driver.bound->pixels.end(), 0xFF00AA00u);
    }
    void endFrame() override { steps += "e"; }
    TargetDriver& driver;
    std::string steps;
};

TEST(ViewSnapshot, ADriverThatDrawsIntoTargetsTakesThePictureFromOneFrameDrawnIntoATemporaryTarget)
{
    auto* driver = new TargetDriver;
    GreenFrames frames(*driver);
    vxrender::MapCamera camera(nullptr, rect<int>(0, 0, 40, 30), fixed::fromInt(96), 1000,
                               box3d<fixed>({fixed(), fixed(), fixed()}, {fixed::fromInt(16), fixed::fromInt(16), fixed::fromInt(2000)}),
                               vector3d<fixed>(fixed::fromInt(8), fixed::fromInt(8), fixed::fromInt(1000)));
    MapViewSnapshot snapshot(&camera, driver, nullptr, &frames);
    snapshot.setIsometric(true);
    snapshot.freeze();
    ASSERT_TRUE(snapshot.isFrozen());
    EXPECT_EQ(frames.steps, "bde");
    EXPECT_EQ(driver->binds, (std::vector<std::string>{"temp_rt", "frame"}));
    // The target goes once its pixels are copied out.
    EXPECT_EQ(driver->findTextureByName(stringw(u"temp_rt")), nullptr);
    EXPECT_EQ(driver->textureCount(), 0u);
    const QImage& picture = snapshot.picture();
    ASSERT_EQ(picture.size(), QSize(40, 30));
    EXPECT_EQ(picture.pixel(0, 0), 0xFF00AA00u);
    EXPECT_EQ(picture.pixel(39, 29), 0xFF00AA00u);
    driver->drop();
}

} // namespace
} // namespace view_snapshot_test
