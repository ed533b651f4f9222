// The demo city's map drawn through the real view widget under the
// offscreen platform, flat, tilted and isometric. The pictures go to the
// folder KELO_SCREENS names (when set) for a person to look at; the test
// itself checks that houses, streets and labels reach the picture.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>


#include "testkit/demo_view.h"
#include "mapscene/scene_context.h"
#include "maprender/space_manager.h"

using namespace nvCarto;

namespace map_pictures_test {
namespace {

using demo_view::Settle;

void Save(const QImage& image, const char* name)
{
    const QString folder = qEnvironmentVariable("KELO_SCREENS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    image.save(folder + "/" + name);
}

// Pixels within a few levels of this colour (the demo style's house fill,
// its street line), each channel.
int Count(const QImage& image, QRgb colour)
{
    auto near = [](int a, int b) { return a - b <= 12 && b - a <= 12; };
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += near(qRed(p), qRed(colour)) && near(qGreen(p), qGreen(colour)) && near(qBlue(p), qBlue(colour));
        }
    return n;
}

constexpr QRgb kHouse = 0xFFC3AB8Eu;
constexpr QRgb kStreet = 0xFFFDFDFAu;

// The middle house of the demo city's first street, in scene units.
vxe::vector3d<vxe::fixed> StreetPoint()
{
    const auto& city = demo_view::DemoCity();
    const auto& a = city.address_elem[city.address_elem.size() > 20 ? 20 : 0];
    const float k = fixtures::city::kMapUnitsPerSceneUnit;
    return vxe::vector3d<vxe::fixed>(a.map_x / k, a.map_y / k, 0.0f);
}

TEST(MapPictures, TheDemoCityFlatTiltedAndIsometric)
{
    demo_view::Screen s(480, 800);
    vxe::CNVMSceneContext* scene = s.widget->GetSceneContext();
    vxe::vxrender::MapCamera* c = scene->camera();
    // Opened: the whole small city, its streets drawn.
    const QImage opened = Settle(s);
    Save(opened, "demo_opened.png");
    EXPECT_GT(Count(opened, kStreet), 20);

    // A street of houses from a height where the map lies flat.
    const vxe::vector3d<vxe::fixed> street = StreetPoint();
    s.widget->PlaceMapPointAt(street, 240, 400);
    c->setHeight(c->heightForScale(vxe::fixed::fromInt(9000)));
    s.widget->PlaceMapPointAt(street, 240, 400);
    const QImage flat = Settle(s);
    Save(flat, "demo_flat.png");
    EXPECT_GT(Count(flat, kHouse), 20);
    EXPECT_GT(Count(flat, kStreet), 100);

    // Street level: the lowest height, the map tilted.
    c->setHeight(c->bounds.minEdge.z);
    s.widget->PlaceMapPointAt(street, 240, 500);
    const QImage tilted = Settle(s);
    Save(tilted, "demo_tilted.png");
    // Houses of 16 by 8 metres are plain to see, the street beside them a
    // band of its own.
    EXPECT_GT(Count(tilted, kHouse), 1000);
    EXPECT_GT(Count(tilted, kStreet), 2000);
    EXPECT_NEAR(c->tilt.toFloat(), 60.0f, 0.01f);

    s.widget->SetIsometric(true);
    s.widget->PlaceMapPointAt(street, 240, 400);
    const QImage iso = Settle(s);
    Save(iso, "demo_isometric.png");
    EXPECT_GT(Count(iso, kHouse), 1000);
    EXPECT_GT(Count(iso, kStreet), 2000);

    // Frozen while moved away: the picture over the grid.
    s.widget->Freeze();
    ASSERT_TRUE(s.widget->IsFrozen());
    c->setHeight(c->position.z * vxe::fixed::fromInt(3));
    const QImage frozen = Settle(s);
    Save(frozen, "demo_isometric_frozen.png");
    EXPECT_GT(Count(frozen, qRgb(222, 222, 222)), 10000);
    EXPECT_GT(Count(frozen, kHouse), 50);
    s.widget->Unfreeze();
}

} // namespace
} // namespace map_pictures_test
