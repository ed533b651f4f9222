// The scene's dynamic layers (their ids, draw orders and the draw stages of
// their objects), adding and removing dynamic objects, and the choice of
// the best pick hit by category and by distance rank.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "demo_scene.h"
#include "maprender/batches.h"
#include "maprender/dynamic_layers.h"
#include "maprender/layer.h"
#include "maprender/map.h"
#include "maprender/map_graphics.h"
#include "maprender/scene_node.h"

using namespace vxe;

namespace dynamic_layers_test {
namespace {

// A graphic known only by its tag.
class Tagged : public vxrender::IGraphics {
public:
    explicit Tagged(uint32_t tag) : tag_(tag) {}
    uint32_t getTag() const override { return tag_; }
    void getBoundingBox(box3d<fixed>& out) const override { out = box3d<fixed>({fixed(), fixed(), fixed()}, {fixed(), fixed(), fixed()}); }
    void enumerate(vxrender::IGraphicsEnumerator&) override {}
    bool updateVisibility(vxrender::CDrawStageSet*, const CMatrix4<fixed>*) override { return true; }
    void draw(vxrender::IRender&) override {}

private:
    uint32_t tag_;
};

TEST(DynamicLayers, TheFiveLayersSitAboveTheirNeighboursAndStageTheirObjects)
{
    demo_scene::View view;
    CNVMSceneContext& scene = *view.scene;
    const struct {
        const char* name;
        uint32_t id;
        uint32_t flags;
    } expected[] = {{DynamicLayerName::Gps, 0x10003, 0},
                    {DynamicLayerName::Route, 0x10002, 8},
                    {DynamicLayerName::Accuracy, 0x10001, 0},
                    {DynamicLayerName::Stops, 0x10004, 8},
                    {DynamicLayerName::Branches, 0x10005, 8}};
    for (const auto& e : expected) {
        vxrender::CDynamicLayer* layer = scene.dynamicLayer(e.name);
        ASSERT_NE(layer, nullptr) << e.name;
        EXPECT_EQ(layer->getId(), e.id);
        EXPECT_EQ(layer->flags, e.flags);
        EXPECT_STREQ(layer->getName(), e.name);
    }
    EXPECT_NE(dynamic_cast<vxrender::CDynamicBoldLineLayer*>(scene.dynamicLayer(DynamicLayerName::Route)), nullptr);
    // The demo map's streets and transport lines ("UMLRULIC", "UMLRZVEN",
    // type 0) lie below the position and route layers, its stops ("UMLROSTP") below the highlighted stops, its labels
    // of type 3 (street names "UMLRULBL", district names "UMLRBOUN" and
    // "UMLRBOUN:GEN1") below the highlighted branches.
    const char* const streets[] = {"UMLRULIC", "UMLRZVEN"};
    const char* const stops[] = {"UMLROSTP"};
    const char* const labels[] = {"UMLRHOUS:NUM", "UMLRJDST", "UMLRBOUN", "UMLRBOUN:GEN1", "UMLRULBL", "UMLRULBL:PRIV"};
    EXPECT_EQ(scene.dynamicLayer(DynamicLayerName::Gps)->getDrawOrder(), scene.maxLayerOrder(streets, 2, 0) + 1);
    EXPECT_EQ(scene.dynamicLayer(DynamicLayerName::Route)->getDrawOrder(), scene.maxLayerOrder(streets, 2, 0) + 1);
    EXPECT_GT(scene.dynamicLayer(DynamicLayerName::Gps)->getDrawOrder(), 0);
    EXPECT_EQ(scene.dynamicLayer(DynamicLayerName::Stops)->getDrawOrder(), scene.maxLayerOrder(stops, 1, 0) + 1);
    EXPECT_EQ(scene.dynamicLayer(DynamicLayerName::Branches)->getDrawOrder(), scene.maxLayerOrder(labels, 6, 3) + 1);
    EXPECT_GT(scene.maxLayerOrder(labels, 6, 3), 0);
    // A code set the map lacks gives -1 (the layer then gets order 0).
    const char* const none[] = {"UMLRMGST"};
    EXPECT_EQ(scene.maxLayerOrder(none, 1, 0), -1);

    // Stops draw in stage 2 and, selected, in stage 3; branches in 8 both ways;
    // the position in 9, over all of them.
    ASSERT_TRUE(scene.addDynamicObject(DynamicLayerName::Stops, new Tagged(7)));
    ASSERT_TRUE(scene.addDynamicObject(DynamicLayerName::Branches, new Tagged(9)));
    ASSERT_TRUE(scene.addDynamicObject(DynamicLayerName::Gps, new Tagged(1)));
    auto stageOf = [&](const char* name) {
        vxrender::CDynamicLayer* layer = scene.dynamicLayer(name);
        return layer->dynamics.empty() ? -1 : layer->dynamics.back()->node->stageIndex;
    };
    EXPECT_EQ(stageOf(DynamicLayerName::Stops), 2);
    EXPECT_EQ(stageOf(DynamicLayerName::Branches), 8);
    EXPECT_EQ(stageOf(DynamicLayerName::Gps), 9);
}

TEST(DynamicLayers, ObjectsAreKeyedByLayerAndIdAndRemovedByLayer)
{
    demo_scene::View view;
    CNVMSceneContext& scene = *view.scene;
    EXPECT_FALSE(scene.addDynamicObject("dyn:nothing", new Tagged(1)));
    EXPECT_FALSE(scene.addDynamicObject(nullptr, new Tagged(1)));
    ASSERT_TRUE(scene.addDynamicObject(DynamicLayerName::Branches, new Tagged(1)));
    ASSERT_TRUE(scene.addDynamicObject(DynamicLayerName::Branches, new Tagged(2)));
    // The same key replaces the object.
    ASSERT_TRUE(scene.addDynamicObject(DynamicLayerName::Branches, new Tagged(2)));
    ASSERT_TRUE(scene.addDynamicObject(DynamicLayerName::Stops, new Tagged(1)));
    ASSERT_TRUE(scene.addDynamicObject(DynamicLayerName::Gps, new Tagged(5)));
    EXPECT_EQ(scene.dynamicObjectCount(), 4);
    EXPECT_EQ(scene.dynamicLayer(DynamicLayerName::Branches)->dynamics.size(), 2u);

    const uint32_t one = 1;
    scene.removeDynamicObjects(DynamicLayerName::Branches, &one);
    EXPECT_EQ(scene.dynamicObjectCount(), 3);
    // Without an id: all of that layer, none of a layer whose name sorts after it.
    scene.removeDynamicObjects(DynamicLayerName::Branches);
    EXPECT_EQ(scene.dynamicObjectCount(), 2);
    EXPECT_TRUE(scene.dynamicLayer(DynamicLayerName::Branches)->dynamics.empty());
    EXPECT_EQ(scene.dynamicLayer(DynamicLayerName::Stops)->dynamics.size(), 1u);

    scene.setDynamicLayerVisible(DynamicLayerName::Gps, false);
    EXPECT_FALSE(scene.dynamicLayer(DynamicLayerName::Gps)->isVisible());
    scene.setDynamicLayerVisible("dyn:nothing", false);
}

// Layers of a map of their own with hits as a pick fills them.
struct Hits {
    Hits() : map(nullptr) {}
    vxrender::CDynamicLayer* Layer(uint32_t id, const char* code)
    {
        layers.emplace_back(new vxrender::CDynamicLayer(id, code ? code : "", &map, nullptr, 0, 0));
        if (!code)
            nameless.push_back(layers.back().get());
        return layers.back().get();
    }
    void Hit(vxrender::CLayer* layer, std::initializer_list<std::pair<float, uint32_t>> distances)
    {
        for (const auto& d : distances) {
            graphics.emplace_back(new Tagged(d.second));
            vxrender::SHitRecord r;
            r.distance = fixed::fromFloat(d.first);
            r.graphic = graphics.back().get();
            layer->intersector.hitList.push_back(r);
        }
        list.push_back(&layer->intersector);
    }
    std::pair<std::string, uint32_t> Best()
    {
        vxrender::CLayer* layer = nullptr;
        uint32_t id = 0;
        if (!CNVMSceneContext::chooseHit(list, layer, id))
            return {"none", 0};
        return {layer->getName() ? layer->getName() : "", id};
    }
    vxrender::CMap map;
    std::vector<std::unique_ptr<vxrender::CDynamicLayer>> layers;
    std::vector<vxrender::CLayer*> nameless;
    std::vector<std::unique_ptr<Tagged>> graphics;
    std::vector<vxrender::CLayerIntersector*> list;
};

TEST(DynamicLayers, PickCategoriesOfLayers)
{
    Hits h;
    const struct {
        uint32_t id;
        const char* code;
        int32_t category;
    } cases[] = {{0x10002, "dyn:inf:tr_route", 2}, {0x10004, "dyn:inf:geo_umlrostp", 0}, {0x10005, "dyn:inf:fil", 0},
                 {1, "UMLRJDST", 1},           {2, "UMLROSTP", 1},               {3, "UMLRCITY", 4},
                 {4, "UMLRADM0", 4},           {5, "UMLRHOUS", 3},               {6, "UMLRULIC", 3}};
    for (const auto& c : cases)
        EXPECT_EQ(CNVMSceneContext::pickCategory(h.Layer(c.id, c.code)), c.category) << c.code;
    EXPECT_EQ(CNVMSceneContext::pickCategory(nullptr), 3);
}

TEST(DynamicLayers, AHighlightedStopBeatsACityAreaHoweverNearTheCityIs)
{
    Hits h;
    h.Hit(h.Layer(3, "UMLRCITY"), {{0.0f, 11}});
    h.Hit(h.Layer(0x10004, "dyn:inf:geo_umlrostp"), {{90.0f, 22}});
    EXPECT_EQ(h.Best(), std::make_pair(std::string("dyn:inf:geo_umlrostp"), 22u));
}

TEST(DynamicLayers, AStationBeatsARoute)
{
    Hits h;
    h.Hit(h.Layer(0x10002, "dyn:inf:tr_route"), {{0.5f, 31}});
    h.Hit(h.Layer(8, "UMLRJDST"), {{40.0f, 32}});
    EXPECT_EQ(h.Best(), std::make_pair(std::string("UMLRJDST"), 32u));
}

TEST(DynamicLayers, NegativeDistancesComeFirstNearestZeroFirst)
{
    {
        Hits h;
        h.Hit(h.Layer(2, "UMLROSTP"), {{0.5f, 1}, {-2.0f, 2}, {-1.0f, 3}, {0.25f, 4}});
        EXPECT_EQ(h.Best().second, 3u);
    }
    {
        // Across two layers of one category: the negative one wins.
        Hits h;
        h.Hit(h.Layer(2, "UMLROSTP"), {{0.01f, 1}});
        h.Hit(h.Layer(8, "UMLRJDST"), {{-5.0f, 2}});
        EXPECT_EQ(h.Best(), std::make_pair(std::string("UMLRJDST"), 2u));
    }
    {
        // Equal ranks: the earlier hit stays.
        Hits h;
        h.Hit(h.Layer(2, "UMLROSTP"), {{1.0f, 1}});
        h.Hit(h.Layer(8, "UMLRJDST"), {{1.0f, 2}});
        EXPECT_EQ(h.Best().second, 1u);
    }
}

TEST(DynamicLayers, AmongOtherLayersOnlyTheFirstMetCodeCounts)
{
    Hits h;
    h.Hit(h.Layer(5, "UMLRHOUS"), {{5.0f, 1}});
    h.Hit(h.Layer(6, "UMLRULIC"), {{0.1f, 2}});
    h.Hit(h.Layer(7, "UMLRHOUS"), {{1.0f, 3}});
    EXPECT_EQ(h.Best(), std::make_pair(std::string("UMLRHOUS"), 1u));
    Hits none;
    EXPECT_EQ(none.Best().first, "none");
}

} // namespace
} // namespace dynamic_layers_test
