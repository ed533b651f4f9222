// The user's own position on a house of the demo city, as the program draws
// it: the demo map project through the scene context and the software
// renderer, a flat mark in the position layer on the middle of a house.
// People stand in buildings: the mark shows whole over the house, in the
// tilted view near the ground and in the flat view.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPolygon>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "demo_scene.h"
#include "maprender/batches.h"
#include "maprender/map_file.h"
#include "maprender/render_material.h"

using namespace vxe;

namespace position_mark_scene_test {
namespace {

using demo_scene::View;

constexpr uint32_t kMarkColour = 0xFF42702Cu;

// The largest footprint among the demo city's houses (its box in scene units).
bool largestHouse(float box[4])
{
    float best = 0;
    demo_scene::forEachHouse([&](const SMapLayerDescriptor&, const SMapObjectRecord& r) {
        const float area = (r.box[2] - r.box[0]) * (r.box[3] - r.box[1]);
        if (r.hasBox && area > best) {
            best = area;
            std::copy(r.box, r.box + 4, box);
        }
    });
    return best > 0;
}

// A filled square of the mark's colour about (cx, cy), half side h, the way
// the position marker's discs are built: 16.16 pairs, one fan.
vxrender::IGraphics* squareMark(float cx, float cy, float h)
{
    auto* material = new vxrender::CMaterial(0, 0, 0);
    material->colours.fill(1, kMarkColour);
    auto* batch = new vxrender::CVertexMaterialBatch(1, new vxrender::SPrimitiveRun[1]{{5, 0, 4}}, 1, material);
    const float corners[8] = {cx - h, cy - h, cx + h, cy - h, cx + h, cy + h, cx - h, cy + h};
    auto* bytes = new uint8_t[8 * 4];
    for (int i = 0; i < 8; ++i) {
        const int32_t v = fixed::fromFloat(corners[i]).toFixed16();
        std::memcpy(bytes + i * 4, &v, 4);
    }
    batch->vertices.setData(bytes, 4, 0);
    batch->ComputeBounds(batch->vertices);
    return batch;
}

bool isMark(QRgb p)
{
    return std::abs(qRed(p) - 0x42) <= 6 && std::abs(qGreen(p) - 0x70) <= 6 && std::abs(qBlue(p) - 0x2c) <= 6;
}

// The demo style's house colours: the area, its outline and the walls.
bool isHouse(QRgb p)
{
    auto near = [p](int r, int g, int b) {
        return std::abs(qRed(p) - r) < 24 && std::abs(qGreen(p) - g) < 24 && std::abs(qBlue(p) - b) < 24;
    };
    return near(0xc3, 0xab, 0x8e) || near(0x8d, 0x77, 0x5f) || near(0xa0, 0x8c, 0x78);
}

void frames(View& view, int n)
{
    for (int i = 0; i < n; ++i) {
        view.scene->beginFrame();
        view.scene->drawFrame();
        view.scene->endFrame();
    }
}

TEST(PositionMarkScene, TheMarkShowsWholeOnAHouseTiltedAndFlat)
{
    float box[4];
    ASSERT_TRUE(largestHouse(box));
    const float cx = (box[0] + box[2]) / 2, cy = (box[1] + box[3]) / 2;
    // A mark half the house's smaller side across, inside its footprint: the
    // house stands over it on the screen.
    const float h = std::min(box[2] - box[0], box[3] - box[1]) / 4;
    const struct {
        const char* name;
        bool flat;
    } views[] = {{"tilted", false}, {"flat", true}};
    for (const auto& v : views) {
        View view(480, 480);
        ASSERT_TRUE(view.scene->resize(480, 480));
        view.scene->setCameraLimitOff(v.flat);
        view.scene->setTarget(cx, cy);
        view.scene->setScale(1000);
        view.drawUntilLoaded();
        // The houses rise out of the ground over a few frames.
        frames(view, 30);
        // The pixels of the square's inner part (four fifths of its side)
        // on the screen.
        QPolygon quad;
        const float k = h * 0.8f;
        const float corners[4][2] = {{cx - k, cy - k}, {cx + k, cy - k}, {cx + k, cy + k}, {cx - k, cy + k}};
        for (const auto& c : corners) {
            int32_t sx = 0, sy = 0;
            ASSERT_TRUE(view.scene->mapToScreen(c[0], c[1], 0, sx, sy)) << v.name;
            quad << QPoint(sx, sy);
        }
        std::vector<QPoint> inside;
        const QRect bounds = quad.boundingRect() & QRect(0, 0, 480, 480);
        for (int y = bounds.top(); y <= bounds.bottom(); ++y)
            for (int x = bounds.left(); x <= bounds.right(); ++x)
                if (quad.containsPoint(QPoint(x, y), Qt::OddEvenFill))
                    inside.push_back(QPoint(x, y));
        ASSERT_GE(inside.size(), 40u) << v.name;
        ASSERT_EQ(bounds, quad.boundingRect()) << v.name;

        const QString shots = qEnvironmentVariable("KELO_SCREENS");
        if (!shots.isEmpty())
            QDir().mkpath(shots);
        const QImage before = view.frame();
        size_t house = 0;
        for (const QPoint& p : inside)
            house += isHouse(before.pixel(p));
        // The place is a house on the screen.
        EXPECT_GE(house, inside.size() * 3 / 4) << v.name;

        ASSERT_TRUE(view.scene->addDynamicObject(DynamicLayerName::Gps, squareMark(cx, cy, h)));
        frames(view, 2);
        const QImage after = view.frame();
        if (!shots.isEmpty())
            after.save(shots + "/position_mark_" + v.name + ".png");
        size_t mark = 0;
        for (const QPoint& p : inside)
            mark += isMark(after.pixel(p));
        EXPECT_EQ(mark, inside.size()) << v.name << " at " << bounds.x() << "," << bounds.y();
    }
}

} // namespace
} // namespace position_mark_scene_test
