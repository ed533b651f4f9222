// The demo city's houses as the program draws them near the ground: the
// demo map project through the scene context and the software renderer,
// close enough that the map tilts. The houses must stand up: their walls
// rise above their footprints to their height.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "demo_scene.h"
#include "maprender/map_file.h"

using namespace vxe;

namespace houses_scene_test {
namespace {

using demo_scene::View;
using demo_scene::demo;

struct House {
    SMapObjectRecord record;
    float height = 0; // scene units
};

// The house layer's objects with their heights (word 4 of their first
// primitive, 16.16).
std::vector<House> houses()
{
    CNVMMapFile* map = demo().context->map();
    std::vector<House> out;
    demo_scene::forEachHouse([&](const SMapLayerDescriptor& layer, const SMapObjectRecord& r) {
        std::vector<SMapPrimitive> primitives;
        if (!r.hasBox || r.primitiveCount == 0 || !map->readPrimitives(layer, r.firstPrimitive, 1, primitives)
            || primitives.empty())
            return;
        out.push_back({r, static_cast<float>(primitives[0].value) / 65536.0f});
    });
    return out;
}

// The demo style's house colours: the area (#c3ab8e) and its outline
// (#8d775f), which the walls take.
bool houseColoured(QRgb p)
{
    auto near = [p](int r, int g, int b) {
        return std::abs(qRed(p) - r) < 24 && std::abs(qGreen(p) - g) < 24 && std::abs(qBlue(p) - b) < 24;
    };
    return near(0xc3, 0xab, 0x8e) || near(0x8d, 0x77, 0x5f);
}

TEST(HousesScene, HousesStandUpAboveTheirFootprintsWhenTheMapTilts)
{
    const std::vector<House> all = houses();
    ASSERT_GE(all.size(), 10u);
    // The tallest house of the middle of the list (a street of the centre).
    const House* house = &all[all.size() / 2];
    for (size_t k = all.size() / 2; k < std::min(all.size(), all.size() / 2 + 8); ++k)
        if (all[k].height > house->height)
            house = &all[k];
    // A floor is 3 metres, a scene unit 1000 metres.
    EXPECT_GE(house->height, 0.003f - 1e-6f);
    EXPECT_LE(house->height, 0.1f);

    View view(480, 480);
    ASSERT_TRUE(view.scene->resize(480, 480));
    const float x0 = house->record.box[0], y0 = house->record.box[1], x1 = house->record.box[2], y1 = house->record.box[3];
    const float cx = (x0 + x1) / 2;
    view.scene->setTarget(cx, (y0 + y1) / 2);
    view.scene->setScale(1000);
    view.drawUntilLoaded();
    // The houses rise out of the ground over a few frames.
    for (int i = 0; i < 30; ++i) {
        view.scene->beginFrame();
        view.scene->drawFrame();
        view.scene->endFrame();
    }
    const QImage image = view.frame();
    const QString shots = qEnvironmentVariable("KELO_SCREENS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        image.save(shots + "/houses_scene.png");
    }

    // The footprint's far edge (up the screen) on the ground and at the
    // roof: the roof stands above the ground by some pixels.
    int32_t gx = 0, gy = 0, rx = 0, ry = 0, nx = 0, ny = 0;
    ASSERT_TRUE(view.scene->mapToScreen(cx, y0, 0, gx, gy));
    ASSERT_TRUE(view.scene->mapToScreen(cx, y1, 0, nx, ny));
    ASSERT_TRUE(view.scene->mapToScreen(cx, y0, house->height, rx, ry));
    const int32_t farY = std::min(gy, ny);
    const int32_t topY = std::min({gy, ny, ry});
    ASSERT_TRUE(image.rect().contains(rx, ry)) << rx << "," << ry;
    ASSERT_GE(farY - topY, 3) << "the map is not tilted enough to show a wall: ground " << gy << ", roof " << ry;
    // Between the roof's far edge and the ground's, the house is drawn
    // (walls or roof): above the flat footprint, where the ground was.
    int drawn = 0, rows = 0;
    for (int32_t y = topY + 1; y < farY; ++y, ++rows)
        drawn += houseColoured(image.pixel(rx, y));
    EXPECT_GE(drawn, rows * 3 / 4) << "column " << rx << " rows " << topY << "-" << farY;
    // The walls take the outline's darker colour somewhere on the screen.
    int walls = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            walls += std::abs(qRed(p) - 0xa0) < 16 && std::abs(qGreen(p) - 0x8c) < 16 && std::abs(qBlue(p) - 0x78) < 16;
        }
    EXPECT_GT(walls, 50);
}

} // namespace
} // namespace houses_scene_test
