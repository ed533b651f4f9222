// The isometric snapshot: only an isometric view freezes; a frozen view
// switches its map and updates off and draws its picture over the grid;
// leaving isometric mode while frozen brings the map back; the grid tile
// and its layout.
#include <gtest/gtest.h>

#include <QImage>

#include "demo_scene.h"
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
