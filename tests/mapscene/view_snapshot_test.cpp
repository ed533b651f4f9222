// The isometric snapshot: only an isometric view freezes; a frozen view
// switches its map and updates off and draws its picture over the grid;
// leaving isometric mode while frozen brings the map back; the grid tile
// and its layout.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <string>
#include <vector>

#include "demo_scene.h"
#include "engine/driver/image.h"
#include "engine/driver/video_driver.h"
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
