// The demo city's street names as the program draws them: the demo map
// project with its own style library (fonts and text symbols as mkcity
// writes them) through the scene context and the software renderer, at
// street level. The names must reach the frame on their streets, at a size
// a person can read.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <algorithm>
#include <vector>

#include "demo_scene.h"
#include "maprender/map_file.h"

using namespace vxe;

namespace street_names_scene_test {
namespace {

using demo_scene::View;
using demo_scene::demo;

// The label layer's objects with their boxes.
std::vector<SMapObjectRecord> streetLabels()
{
    CNVMMapFile* map = demo().context->map();
    std::vector<SMapObjectRecord> out;
    for (uint32_t i = 0; i < map->layerCount(); ++i)
        if (map->layer(i).code == "UMLRULBL")
            map->readAttributeTable(map->layer(i), out);
    return out;
}

// Pixels of the labels' dark grey (the style's #282828) in a rectangle.
int darkPixels(const QImage& image, const QRect& area)
{
    const QRect r = area.intersected(image.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qRed(p) < 0x60 && qGreen(p) < 0x60 && qBlue(p) < 0x60;
        }
    return n;
}

TEST(StreetNamesScene, StreetNamesAreDrawnOnTheirStreetsAtStreetLevel)
{
    const std::vector<SMapObjectRecord> labels = streetLabels();
    ASSERT_GE(labels.size(), 3u);
    View view(480, 480);
    ASSERT_TRUE(view.scene->resize(480, 480));
    const SMapObjectRecord& label = labels[labels.size() / 2];
    ASSERT_TRUE(label.hasBox);
    // The label's line runs from its street's first house to its last.
    const float x0 = label.box[0], x1 = label.box[2], y0 = label.box[1], y1 = label.box[3];
    view.scene->setTarget((x0 + x1) / 2, (y0 + y1) / 2);
    view.scene->setScale(1000);
    view.drawUntilLoaded();
    // The labels fade in over seven frames.
    for (int i = 0; i < 8; ++i) {
        view.scene->beginFrame();
        view.scene->drawFrame();
        view.scene->endFrame();
    }
    const QImage image = view.frame();

    // The label's line on the screen, and a band around it as high as the
    // letters (about 10 metres on the ground).
    int32_t ax = 0, ay = 0, bx = 0, by = 0, hx = 0, hy = 0;
    ASSERT_TRUE(view.scene->mapToScreen(x0, y0, 0, ax, ay));
    ASSERT_TRUE(view.scene->mapToScreen(x1, y1, 0, bx, by));
    ASSERT_TRUE(view.scene->mapToScreen(x0, y0 - 0.01f, 0, hx, hy));
    const int letter = std::max(4, std::abs(hy - ay));
    const QRect line(QPoint(std::min(ax, bx), std::min(ay, by) - 2 * letter), QPoint(std::max(ax, bx), std::max(ay, by) + letter));
    const QString shots = qEnvironmentVariable("KELO_SCREENS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        image.save(shots + "/street_names_scene.png");
        image.copy(line.adjusted(-20, -20, 20, 20)).scaled(4 * (line.width() + 40), 4 * (line.height() + 40)).save(shots + "/street_names_scene_close.png");
    }
    // Letters along the line, of a readable size: the name is a dozen or
    // more letters some 5 to 20 pixels high.
    EXPECT_GE(letter, 5);
    EXPECT_LE(letter, 40);
    const int along = darkPixels(image, line);
    EXPECT_GT(along, 150) << "label line " << ax << "," << ay << " - " << bx << "," << by << ", letters " << letter << " px";
    // Nothing else is that dark: the letters stay on their streets.
    const int all = darkPixels(image, image.rect());
    EXPECT_LT(all, image.width() * image.height() / 20);
}

} // namespace
} // namespace street_names_scene_test
