// The dynamic graphics of map elements: the accuracy circle's geometry and
// its built-in colours, the marker a degenerate area gives, the position
// marker's discs and arrows, the disc's segment counts; and a dynamic
// object shown through the view and picked back by its id.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <cmath>

#include "testkit/demo_view.h"
#include "cartography/dynamic_graphics.h"
#include "cartography/map_project_component.h"
#include "maprender/batches.h"
#include "maprender/render_material.h"
#include "mapscene/scene_context.h"

using namespace Cartography;

namespace dynamic_graphics_test {
namespace {

using vxe::vxrender::CBatchSet;
using vxe::vxrender::CVertexMaterialBatch;

// The map unit scale of a test (1: map units are scene units).
struct UnitScale {
    explicit UnitScale(float scale) : saved(MapProjectComponent::MapUnitScale) { MapProjectComponent::MapUnitScale = scale; }
    ~UnitScale() { MapProjectComponent::MapUnitScale = saved; }
    float saved;
};

struct Vertex {
    double x, y;
};

Vertex At(const CVertexMaterialBatch* b, int i)
{
    const auto* v = reinterpret_cast<const int32_t*>(b->vertices.data);
    return {v[2 * i] / 65536.0, v[2 * i + 1] / 65536.0};
}

uint32_t FirstColour(const vxe::vxrender::CBasicMaterial* m)
{
    return m && m->colours.count > 0 ? m->colours.data[0] : 0;
}

TEST(DynamicGraphics, TheAccuracyCircleOfAnAreaIsADiscAndItsOutlineInTheBuiltInColours)
{
    UnitScale unit(1.0f);
    DynamicGraphicsFactory factory;
    std::unique_ptr<vxe::vxrender::IGraphics> g(factory.CreateAreaGraphics("accuracy", 7, System::SpatialRect(100, 200, 300, 400)));
    auto* set = dynamic_cast<CBatchSet*>(g.get());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->getTag(), 7u);
    ASSERT_EQ(set->children.size(), 2u);
    auto* fill = dynamic_cast<CVertexMaterialBatch*>(set->children[0]);
    auto* outline = dynamic_cast<CVertexMaterialBatch*>(set->children[1]);
    ASSERT_TRUE(fill && outline);
    // Without a camera a disc has 180 segments: 181 vertices, a fan over all
    // and a strip along the rim; the outline is one closed loop.
    ASSERT_EQ(fill->vertices.count, 181);
    ASSERT_EQ(fill->runCount, 2);
    EXPECT_EQ(fill->runs[0].kind, 5);
    EXPECT_EQ(fill->runs[0].count, 181u);
    EXPECT_EQ(fill->runs[1].kind, 1);
    EXPECT_EQ(fill->runs[1].first, 1u);
    EXPECT_EQ(fill->runs[1].count, 180u);
    ASSERT_EQ(outline->runCount, 1);
    EXPECT_EQ(outline->runs[0].kind, 2);
    EXPECT_EQ(outline->runs[0].count, 181u);
    // Radius 100 about (200, 300), starting at the top, closed exactly.
    EXPECT_EQ(At(fill, 0).x, 200.0);
    EXPECT_EQ(At(fill, 0).y, 200.0);
    EXPECT_EQ(At(fill, 180).x, At(fill, 0).x);
    EXPECT_EQ(At(fill, 180).y, At(fill, 0).y);
    for (int i = 0; i < 181; i += 9)
        EXPECT_NEAR(std::hypot(At(fill, i).x - 200.0, At(fill, i).y - 300.0), 100.0, 0.1) << i;
    EXPECT_NEAR(At(fill, 46).x, 300.0, 0.2); // a quarter turn on
    EXPECT_EQ(FirstColour(fill->getMaterial()), kAccuracyFillColour);
    EXPECT_EQ(FirstColour(outline->getMaterial()), kAccuracyOutlineColour);
    EXPECT_EQ(fill->getTag(), 7u);
}

TEST(DynamicGraphics, ADegenerateAreaGivesTheMarkerAndOtherNamesGiveNothing)
{
    UnitScale unit(1.0f);
    DynamicGraphicsFactory factory;
    std::unique_ptr<vxe::vxrender::IGraphics> g(factory.CreateAreaGraphics("accuracy", 3, System::SpatialRect(50, 60, 50, 60)));
    auto* sprite = dynamic_cast<vxe::vxrender::CVertexSpriteBatch*>(g.get());
    ASSERT_NE(sprite, nullptr);
    ASSERT_EQ(sprite->runCount, 1);
    EXPECT_EQ(sprite->runs[0].kind, 16);
    EXPECT_EQ(sprite->runs[0].count, 1u);
    ASSERT_EQ(sprite->vertices.count, 1);
    const auto* v = reinterpret_cast<const int32_t*>(sprite->vertices.data);
    EXPECT_EQ(v[0], 50 * 65536);
    EXPECT_EQ(v[1], 60 * 65536);
    EXPECT_EQ(factory.CreateAreaGraphics("parking", 3, System::SpatialRect(0, 0, 10, 10)), nullptr);
    EXPECT_EQ(factory.CreateObjectGraphics("accuracy", 3, System::ISpatialObjectPtr()), nullptr);

    // A plain area object is its rectangle's circle.
    std::unique_ptr<vxe::vxrender::IGraphics> area(factory.CreateObjectGraphics(
        "accuracy", 4, System::ISpatialObjectPtr(new System::SpatialObject(System::SpatialRect(0, 0, 20, 20)))));
    EXPECT_NE(dynamic_cast<CBatchSet*>(area.get()), nullptr);
}

TEST(DynamicGraphics, ThePositionMarkerIsThreeDiscsOrThreeArrowsTurnedByTheDirection)
{
    UnitScale unit(1.0f);
    DynamicGraphicsFactory factory;
    // Without a view the size is 1000 map units.
    std::unique_ptr<vxe::vxrender::IGraphics> discs(
        factory.CreateMarkerGraphics("gps_arrow", 1, System::SpatialPoint(0, 0), DynamicGraphicsFactory::kNoDirection));
    auto* set = dynamic_cast<CBatchSet*>(discs.get());
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->children.size(), 3u);
    const double radii[3] = {1200, 1000, 800};
    const uint32_t colours[3] = {kMarkerOuterColour, kMarkerInnerColour, kMarkerOuterColour};
    for (int i = 0; i < 3; ++i) {
        auto* b = dynamic_cast<CVertexMaterialBatch*>(set->children[i]);
        ASSERT_NE(b, nullptr);
        EXPECT_NEAR(At(b, 0).y, -radii[i], 0.5);
        EXPECT_EQ(FirstColour(b->getMaterial()), colours[i]);
    }

    // Direction 0: tips 2 s, 1.7 s and 1 s from the point in -y.
    std::unique_ptr<vxe::vxrender::IGraphics> arrows(factory.CreateMarkerGraphics("gps_arrow", 1, System::SpatialPoint(0, 0), 0));
    set = dynamic_cast<CBatchSet*>(arrows.get());
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->children.size(), 3u);
    const double tips[3] = {2000, 1700, 1000};
    for (int i = 0; i < 3; ++i) {
        auto* b = dynamic_cast<CVertexMaterialBatch*>(set->children[i]);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->vertices.count, 3);
        ASSERT_EQ(b->runCount, 2);
        EXPECT_EQ(b->runs[0].kind, 6);
        EXPECT_EQ(b->runs[1].kind, 2);
        EXPECT_NEAR(At(b, 0).x, 0.0, 0.01);
        EXPECT_NEAR(At(b, 0).y, -tips[i], 1.0);
    }

    // A quarter turn puts the tip on +x (degrees become radians by the
    // engine's 16.16 factor 1149/65536, a little over pi/180).
    std::unique_ptr<vxe::vxrender::IGraphics> turned(BuildArrowGraphic(2, 0, 0, 10 * 65536, 90, nullptr));
    auto* b = dynamic_cast<CVertexMaterialBatch*>(turned.get());
    ASSERT_NE(b, nullptr);
    EXPECT_NEAR(At(b, 0).x, 20.0, 0.05);
    EXPECT_NEAR(At(b, 0).y, 0.0, 0.2);
}

TEST(DynamicGraphics, DiscSegmentCounts)
{
    EXPECT_EQ(DiscSegments(2.0f, 6.283f), 5);     // 2 segments: at least 4, plus 1
    EXPECT_EQ(DiscSegments(1000.0f, 6.283f), 181); // 1000: at most 180, plus 1
    EXPECT_EQ(DiscSegments(30.0f, 6.283f), 31);
    EXPECT_EQ(DiscSegments(1000.0f, 0.0f), 180); // no camera
}

TEST(DynamicGraphics, ADynamicObjectShownThroughTheViewIsPickedByItsId)
{
    demo_view::Screen s(320, 240);
    vxe::CNVMSceneContext* scene = s.widget->GetSceneContext();
    vxe::vxrender::MapCamera* camera = scene->camera();
    camera->setHeight(camera->bounds.minEdge.z);
    const vxe::vector3d<vxe::fixed> centre = s.widget->ScreenToMap(160, 120);
    // A branch highlight (the map screen's id: the object's index in the
    // low 24 bits) 20 m across.
    const uint32_t id = 0x00ABCDEFu;
    ASSERT_TRUE(s.widget->AddDynamicObject(vxe::DynamicLayerName::Branches,
                                           BuildDiscGraphic(id, vxe::vector2d<vxe::fixed>(centre.x, centre.y), vxe::fixed::fromFloat(0.01f),
                                                            PlainMaterial(0xFF2060C0u), false, camera)));
    for (int i = 0; i < 10; ++i) {
        s.widget->Update(nvCarto::CartoView::kUpdateAll, 1);
        QTest::qWait(20);
    }
    uint32_t picked = 0;
    std::string code;
    ASSERT_TRUE(s.widget->Identify(160, 120, picked, code));
    EXPECT_EQ(picked, id);
    EXPECT_EQ(code, vxe::DynamicLayerName::Branches);

    // Selecting it makes it the active element and tells the widget.
    s.widget->PickAt(160, 120, true);
    ASSERT_NE(s.widget->GetActiveElement(), nullptr);
    EXPECT_EQ(s.widget->GetActiveElement()->graphics->getKey(), id);

    // Gone from its layer, it is picked no more there.
    s.widget->RemoveDynamicObjects(vxe::DynamicLayerName::Branches, &id);
    picked = 0;
    code.clear();
    if (s.widget->Identify(160, 120, picked, code)) {
        EXPECT_NE(code, vxe::DynamicLayerName::Branches);
    }
}

TEST(DynamicGraphics, AnElementsGraphicGoesToTheViewOnce)
{
    UnitScale unit(100000.0f);
    demo_view::Screen s(160, 120);
    DynamicGraphicsFactory factory([&s] { return s.widget; });
    IDynamicGraphicsFactory& elements = factory;
    const IDynamicGraphicsPtr arrow = elements.CreateSprite("gps_arrow", 0, System::SpatialPoint(200000, 300000), 45);
    ASSERT_TRUE(arrow);
    EXPECT_TRUE(s.widget->AddDynamicObject(vxe::DynamicLayerName::Gps, arrow));
    EXPECT_FALSE(s.widget->AddDynamicObject(vxe::DynamicLayerName::Gps, arrow));
    EXPECT_EQ(s.widget->GetSceneContext()->dynamicObjectCount(), 1);
    // The style of the view has no "accuracy": the built-in colours.
    const IDynamicGraphicsPtr circle = elements.CreateStyled(
        "accuracy", 5, System::ISpatialObjectPtr(new System::SpatialObject(System::SpatialRect(0, 0, 400000, 400000))));
    auto* held = dynamic_cast<EngineGraphics*>(circle.get());
    ASSERT_NE(held, nullptr);
    auto* set = dynamic_cast<CBatchSet*>(held->Get());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(FirstColour(dynamic_cast<CVertexMaterialBatch*>(set->children[0])->getMaterial()), kAccuracyFillColour);
    EXPECT_FALSE(s.widget->AddDynamicObject("dyn:nothing", IDynamicGraphicsPtr()));
}

TEST(DynamicGraphics, ATextureOfANameIsMadeOnce)
{
    demo_view::Screen s(64, 64);
    QImage red(8, 8, QImage::Format_RGB16);
    red.fill(Qt::red);
    QImage blue(8, 8, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    vxe::vxr::ITexture* first = s.widget->TextureFromImage(red, ":/marker.png");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(s.widget->TextureFromImage(blue, ":/marker.png"), first);
    EXPECT_NE(s.widget->TextureFromImage(blue, ":/other.png"), first);
}

} // namespace
} // namespace dynamic_graphics_test
