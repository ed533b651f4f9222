// The dynamic graphics of map elements: the accuracy circle's geometry and
// its built-in colours, the marker a degenerate area gives, the position
// marker's discs and arrows, the disc's segment counts; a dynamic object
// shown through the view and picked back by its id; and a list's markers
// as one sprite batch that draws, picks and selects as its markers one by
// one did.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <cmath>
#include <cstring>
#include <vector>

#include "testkit/demo_view.h"
#include "testkit/skin_pack.h"
#include "cartography/dynamic_graphics.h"
#include "cartography/map_project_component.h"
#include "cartography/render_device.h"
#include "core/Theme.h"
#include "maprender/batches.h"
#include "maprender/map_graphics.h"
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

// The skin's pictures of the smallest size class, for the markers' pins.
struct SkinPins {
    SkinPins() : savedClass(Core::SizeClassName)
    {
        registered = testkit::HasSkinPack() && testkit::RegisterSkinPack();
        Core::SizeClassName = QStringLiteral("size300");
    }
    ~SkinPins()
    {
        Core::SizeClassName = savedClass;
        if (registered)
            testkit::UnregisterSkinPack();
    }
    QString savedClass;
    bool registered = false;
};

ListMarker Marker(int index, int32_t x, int32_t y)
{
    ListMarker m;
    m.index = index;
    m.point = System::SpatialPoint(x, y);
    return m;
}

TEST(DynamicGraphics, AListOfMarkersIsOneSpriteBatchOfItsPointsInOrder)
{
    SkinPins pins;
    ASSERT_TRUE(pins.registered);
    UnitScale unit(1.0f);
    demo_view::Screen s(64, 64);
    DynamicGraphicsFactory factory([&s] { return s.widget; });
    const std::vector<ListMarker> markers = {Marker(3, 100, 200), Marker(4, 300, 400), Marker(7, -50, 60)};
    std::unique_ptr<vxe::vxrender::IGraphics> g(factory.CreateMarkerListGraphics("org_single_marker", markers));
    auto* list = dynamic_cast<vxe::vxrender::CSpriteListBatch*>(g.get());
    ASSERT_NE(list, nullptr);
    // One run of three sprites over three 16.16 vertices, in the list's order.
    ASSERT_EQ(list->runCount, 1);
    EXPECT_EQ(list->runs[0].kind, 16);
    EXPECT_EQ(list->runs[0].first, 0u);
    EXPECT_EQ(list->runs[0].count, 3u);
    ASSERT_EQ(list->vertices.count, 3);
    const int32_t words[6] = {100 << 16, 200 << 16, 300 << 16, 400 << 16, -50 * 65536, 60 << 16};
    EXPECT_EQ(std::memcmp(list->vertices.data, words, sizeof words), 0);
    ASSERT_EQ(list->pointCount(), 3u);
    EXPECT_EQ(list->shownCount(), 3u);
    EXPECT_EQ(list->tagOf(0), 3u);
    EXPECT_EQ(list->tagOf(1), 4u);
    EXPECT_EQ(list->tagOf(2), 7u);
    // The list's own id is its first marker's.
    EXPECT_EQ(list->getTag(), 3u);
    // One material with the pin's picture.
    ASSERT_NE(list->getMaterial(), nullptr);
    ASSERT_NE(list->getMaterial()->getCurrentEntry(), nullptr);
    EXPECT_NE(list->getMaterial()->getCurrentEntry()->texture, nullptr);

    // A point is picked and selected as a graphic of its own: its tag, its
    // place; a copy of it is a sprite batch of that one point.
    vxe::vxrender::IGraphics* point = list->pointWithTag(4);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->getTag(), 4u);
    EXPECT_EQ(point->getKind(), uint32_t(vxe::vxrender::GK_SPRITES));
    vxe::rect<vxe::fixed> r;
    point->getRect(r);
    EXPECT_EQ(r.minX.toFixed16(), 300 << 16);
    EXPECT_EQ(r.maxY.toFixed16(), 400 << 16);
    std::unique_ptr<vxe::vxrender::IGraphics> copy(point->cloneWithVertices(nullptr));
    auto* one = dynamic_cast<vxe::vxrender::CVertexSpriteBatch*>(copy.get());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->getTag(), 4u);
    ASSERT_EQ(one->vertices.count, 1);
    EXPECT_EQ(std::memcmp(one->vertices.data, words + 2, 8), 0);
    EXPECT_EQ(one->getMaterial(), list->getMaterial());
    EXPECT_EQ(list->pointWithTag(5), nullptr);

    // Nothing for no markers, nor for the position arrow.
    EXPECT_EQ(factory.CreateMarkerListGraphics("org_single_marker", {}), nullptr);
    EXPECT_EQ(factory.CreateMarkerListGraphics("gps_arrow", markers), nullptr);
}

// The map view with markers of the skin's pin at screen points: as one
// graphic per marker or as one list.
class MarkerFrames {
public:
    MarkerFrames() : saved_(MapProjectComponent::MapUnitScale), s_(240, 180), factory_([this] { return s_.widget; })
    {
        MapProjectComponent::MapUnitScale = demo_view::MapUnitsPerSceneUnit(*demo_view::DemoContext());
        // Flat over the streets, close enough for houses.
        vxe::vxrender::MapCamera* camera = s_.widget->GetSceneContext()->camera();
        camera->setHeight(camera->heightForScale(vxe::fixed::fromInt(9000)));
        demo_view::Settle(s_);
    }
    ~MarkerFrames() { MapProjectComponent::MapUnitScale = saved_; }

    // The map point under a pixel, in map units.
    System::SpatialPoint At(int x, int y)
    {
        const vxe::vector3d<vxe::fixed> p = s_.widget->ScreenToMap(x, y);
        const double scale = MapProjectComponent::MapUnitScale;
        return System::SpatialPoint(int32_t(std::lround(p.x.toFloat() * scale)), int32_t(std::lround(p.y.toFloat() * scale)));
    }
    void ShowOneByOne(const std::vector<ListMarker>& markers)
    {
        Clear();
        for (const ListMarker& m : markers)
            s_.widget->AddDynamicObject(vxe::DynamicLayerName::Branches,
                                        factory_.CreateMarkerGraphics("org_single_marker", m.index, m.point, DynamicGraphicsFactory::kNoDirection));
    }
    void ShowAsList(const std::vector<ListMarker>& markers)
    {
        Clear();
        s_.widget->AddDynamicObject(vxe::DynamicLayerName::Branches, factory_.CreateMarkerListGraphics("org_single_marker", markers));
    }
    void Clear()
    {
        s_.widget->ResetActiveElement(false);
        s_.widget->RemoveDynamicObjects(vxe::DynamicLayerName::Branches);
    }
    // The frame the view draws once the map has loaded, every word of it.
    QImage Frame()
    {
        QImage last;
        for (int i = 0; i < 200; ++i) {
            QTest::qWait(10);
            s_.widget->DrawFrame();
            const QImage shot = s_.widget->RenderDeviceIfMade()->GetImage()->copy();
            if (!s_.widget->GetSceneContext()->spaceManager()->isLoading() && i > 1 && shot == last)
                break;
            last = shot;
        }
        return last;
    }
    nvCarto::QCartoView* View() { return s_.widget; }

private:
    float saved_;
    demo_view::Screen s_;
    DynamicGraphicsFactory factory_;
};

// The pixels whose words differ, and the box around them.
struct Difference {
    int count = 0;
    QRect box;
};
Difference Compare(const QImage& a, const QImage& b)
{
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const uint32_t*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const uint32_t*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (pa[x] != pb[x]) {
                ++d.count;
                d.box |= QRect(x, y, 1, 1);
            }
    }
    return d;
}

TEST(DynamicGraphics, AListOfMarkersDrawsTheSamePixelsAsItsMarkersOneByOne)
{
    SkinPins pins;
    ASSERT_TRUE(pins.registered);
    MarkerFrames view;
    const QImage empty = view.Frame();
    // Pins apart and overlapping (the later one on top), one whose point
    // lies just off the left edge, one on the bottom edge.
    const QPoint places[] = {{40, 40}, {120, 90}, {128, 96}, {131, 92}, {-4, 60}, {200, 179}};
    std::vector<ListMarker> markers;
    for (int i = 0; i < int(sizeof places / sizeof places[0]); ++i)
        markers.push_back(Marker(i, view.At(places[i].x(), places[i].y()).x, view.At(places[i].x(), places[i].y()).y));
    view.ShowOneByOne(markers);
    const QImage oneByOne = view.Frame();
    view.ShowAsList(markers);
    const QImage listed = view.Frame();
    ASSERT_EQ(listed.size(), oneByOne.size());
    EXPECT_EQ(Compare(listed, oneByOne).count, 0);
    // The pins are there (24 x 32 pixels each, most of them opaque).
    EXPECT_GT(Compare(listed, empty).count, 3 * 24 * 20);
    // Overlapping pins in the other order give another picture: the order
    // is the list's.
    std::vector<ListMarker> swapped = markers;
    std::swap(swapped[1], swapped[2]);
    view.ShowAsList(swapped);
    EXPECT_GT(Compare(view.Frame(), listed).count, 0);
}

TEST(DynamicGraphics, AMarkerOfAListIsPickedAndSelectedByItsIndex)
{
    SkinPins pins;
    ASSERT_TRUE(pins.registered);
    MarkerFrames view;
    const QPoint places[] = {{40, 40}, {120, 90}, {200, 140}};
    std::vector<ListMarker> markers;
    for (int i = 0; i < 3; ++i)
        markers.push_back(Marker(10 + i, view.At(places[i].x(), places[i].y()).x, view.At(places[i].x(), places[i].y()).y));
    // One graphic per marker, then the list: either way a tap on a pin
    // answers its index, and its selected copy is drawn on that pin only.
    for (bool asList : {false, true}) {
        SCOPED_TRACE(asList ? "list" : "one by one");
        if (asList)
            view.ShowAsList(markers);
        else
            view.ShowOneByOne(markers);
        EXPECT_EQ(view.View()->GetSceneContext()->dynamicObjectCount(vxe::DynamicLayerName::Branches), asList ? 1 : 3);
        const QImage plain = view.Frame();
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            uint32_t picked = 0;
            std::string code;
            ASSERT_TRUE(view.View()->Identify(places[i].x(), places[i].y(), picked, code));
            EXPECT_EQ(picked, uint32_t(10 + i));
            EXPECT_EQ(code, vxe::DynamicLayerName::Branches);
            view.View()->PickAt(places[i].x(), places[i].y(), false);
            const vxe::vxrender::CMapSelection* active = view.View()->GetActiveElement();
            ASSERT_NE(active, nullptr);
            EXPECT_EQ(active->graphics->getKey(), uint32_t(10 + i));
            const Difference selected = Compare(view.Frame(), plain);
            EXPECT_GT(selected.count, 50);
            EXPECT_TRUE(QRect(places[i] - QPoint(13, 17), QSize(26, 34)).contains(selected.box)) << selected.box.x() << ","
                                                                                               << selected.box.y();
            view.View()->ResetActiveElement(false);
        }
        // Shown by its index (a callout's marker), the same.
        view.View()->ShowDynamicObject(vxe::DynamicLayerName::Branches, 11, false);
        ASSERT_NE(view.View()->GetActiveElement(), nullptr);
        EXPECT_EQ(view.View()->GetActiveElement()->graphics->getKey(), 11u);
        view.View()->ResetActiveElement(false);
    }
}

} // namespace
} // namespace dynamic_graphics_test
