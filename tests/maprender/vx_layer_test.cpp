// Project layers: what each layer code selects, the ranges read from the
// descriptor, detail lines, the house switch, highlights and the records
// that are dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <sstream>
#include <typeinfo>
#include <string>
#include <vector>

#include "../engine/foundation/log_capture.h"
#include "engine/foundation/files.h"
#include "engine/numbers/map_camera.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "fixtures/map_project_writer.h"
#include "map_test_support.h"
#include "maprender/batches.h"
#include "maprender/content_providers.h"
#include "maprender/draw_stages.h"
#include "maprender/houses.h"
#include "maprender/layer_animators.h"
#include "maprender/map.h"
#include "maprender/map_file.h"
#include "maprender/map_graphics.h"
#include "maprender/material_sets.h"
#include "maprender/render_resources.h"
#include "maprender/scene_node.h"
#include "maprender/text_batches.h"
#include "maprender/vx_layer.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace vx_layer_test {
namespace {

namespace mpw = fixtures::mapproject;
using maprender_test::F;

// Stands in for the layer's owner. Looking up another layer gives null and a removed layer is only
// noted, so a test controls just one answer, `loading`, which it flips to put off the removal of
// detail.
struct Host : IVXLayerHost {
    CVXLayer* getLayer(int32_t) override { return nullptr; }
    void removeLayer(CVXLayer* layer) override { removed.push_back(layer); }
    bool isLoading() const override { return loading; }
    std::vector<CVXLayer*> removed;
    bool loading = false;
};

// A project in memory with its resource cache, a map over a stage set with
// a camera, and the project's first layer.
struct LayerScene {
    // The file is opened on the storage of `bytes`, so that string is a member declared first: it
    // is filled before the body runs and destroyed after the destructor has dropped the file. The
    // rest is built from the bottom up, since each object is handed raw pointers to the ones
    // before it.
    explicit LayerScene(const mpw::project& p) : bytes(mpw::write(p))
    {
        file = vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), stringw(u"l.vx"), false);
        project = std::make_unique<CNVMMapFile>(file, nullptr);
        cache = std::make_unique<CResourceCache>(project.get());
        // A viewport of 480 by 800 over a world of 16 by 16, with the camera in the middle at (8,
        // 8, 1000). The scale is left alone here, because `at` sets it before each update.
        camera = std::make_unique<MapCamera>(nullptr, rect<int>(0, 0, 480, 800), fixed::fromInt(96), 1000,
                                             box3d<fixed>({F(0), F(0), F(0)}, {F(16), F(16), F(2000)}),
                                             vector3d<fixed>(F(8), F(8), F(1000)));
        stages = std::make_unique<CDrawStageSet>(nullptr, camera.get(), nullptr);
        root = std::make_unique<CSceneNode>(stages.get(), nullptr);
        map = std::make_unique<CMap>(stages.get());
        // The layer keeps company with `common` and `host` by address. Both are plain members, so
        // they are still there when the destructor body resets the layer.
        layer = std::make_unique<CVXLayer>(project.get(), cache.get(), 0, map.get(), project->layer(0), &common, &host);
    }
    // The order is the reverse of the construction and matters: the layer goes while its map,
    // stages, cache and project exist, and the project goes before its file is dropped. The file
    // is counted by reference and not held by a smart pointer, so leaving the drop to the members'
    // own destructors would not work.
    ~LayerScene()
    {
        layer.reset();
        map.reset();
        root.reset();
        stages.reset();
        cache.reset();
        project.reset();
        file->drop();
    }
    // Takes the place in the attribute table, not the object's id. In the sample project index 0
    // is object 10 and index 1 is object 11, which is why the tests build by 0 and 1 but select
    // and compare tags by 10 and 11.
    SMapObjectRecord object(uint32_t index)
    {
        SMapObjectRecord r;
        EXPECT_TRUE(project->readObject(project->layer(0), index, r));
        return r;
    }
    // Returns null both when the layer builds nothing and when the graphic is of another class.
    // The caller owns the result and must delete it, unless it passes it on to addGraphicNode,
    // after which the tests leave it alone.
    CBatchSet* build(uint32_t index)
    {
        return dynamic_cast<CBatchSet*>(layer->buildGraphic(object(index), nullptr, false));
    }
    // Writes the scale straight into the camera and then runs one update. Ranges, detail and
    // houses change in that update, so the checks that follow a call see its effect at once. The
    // value is rounded to fixed point on the way.
    void at(float scale, bool loading = false)
    {
        camera->scale = F(scale);
        layer->updateForCamera(camera.get(), loading);
    }
    // Reads the stage node's own flag, so it tells what the last update or camera movement decided
    // for that stage and says nothing about single objects below it.
    bool hidden(int stage) const { return (layer->stageNodes[stage]->flags & CSceneNode::Hidden) != 0; }

    // Must stay unchanged while the file is open, since the file was given the address of its
    // first byte.
    std::string bytes;
    // A raw pointer with one reference of the fixture's own, given back by the drop at the end of
    // the destructor.
    vxl::CMemoryFile* file = nullptr;
    std::unique_ptr<CNVMMapFile> project;
    std::unique_ptr<CResourceCache> cache;
    std::unique_ptr<MapCamera> camera;
    std::unique_ptr<CDrawStageSet> stages;
    std::unique_ptr<CSceneNode> root;
    std::unique_ptr<CMap> map;
    CCommonProvider common;
    Host host;
    std::unique_ptr<CVXLayer> layer;
};

// The class expected of an object's first child. Plain means a material batch that is neither a
// district nor a house batch, so both casts have to fail for it.
enum class Area { Plain, District, House };

// The small demo city's map project, made once.
const std::string& smallCity()
{
    namespace fc = fixtures::city;
    // Generated on the first call and kept until the program ends. Each CityLayers opens its own
    // file on this one buffer, so nothing may write to it, although the constructor has to cast
    // its const away to open it.
    static const std::string bytes =
        fc::city_map_file(fc::generate(fc::read_description(fc::demo_description_path()), fc::generator_options::small()));
    return bytes;
}

// The small demo city's project opened from memory with its cache, a map
// over a stage set and a layer per descriptor.
struct CityLayers {
    // The same construction order as in LayerScene, for the same reason: raw pointers run from
    // each object to the earlier ones. All the layers share one cache, one common provider and one
    // host, so resource counts read from the cache cover the whole city.
    CityLayers()
    {
        const std::string& bytes = smallCity();
        file = vxl::openMemoryFile(const_cast<char*>(bytes.data()), static_cast<int32_t>(bytes.size()), stringw(u"c.vx"), false);
        project = std::make_unique<CNVMMapFile>(file, nullptr);
        cache = std::make_unique<CResourceCache>(project.get());
        camera = std::make_unique<MapCamera>(nullptr, rect<int>(0, 0, 480, 800), fixed::fromInt(96), 1000,
                                             box3d<fixed>({F(0), F(0), F(0)}, {F(16), F(16), F(2000)}),
                                             vector3d<fixed>(F(8), F(8), F(1000)));
        stages = std::make_unique<CDrawStageSet>(nullptr, camera.get(), nullptr);
        root = std::make_unique<CSceneNode>(stages.get(), nullptr);
        map = std::make_unique<CMap>(stages.get());
        for (uint32_t l = 0; l < project->layerCount(); ++l)
            layers.push_back(std::make_unique<CVXLayer>(project.get(), cache.get(), l, map.get(), project->layer(l), &common, &host));
    }
    // The layers go first, since they were given the map, the cache and the project; the file is
    // dropped last, when the project no longer reads from it.
    ~CityLayers()
    {
        layers.clear();
        map.reset();
        root.reset();
        stages.reset();
        cache.reset();
        project.reset();
        file->drop();
    }
    // Up to `most` records of layer l's attribute table.
    std::vector<SMapObjectRecord> records(uint32_t l, size_t most = 200) const
    {
        std::vector<SMapObjectRecord> table;
        project->readAttributeTable(project->layer(l), table);
        // Cuts the table from the end, so two calls with the same arguments give the same records
        // in the same order. The scope test relies on that when it compares its two passes by
        // position.
        if (table.size() > most)
            table.resize(most);
        return table;
    }

    vxl::CMemoryFile* file = nullptr;
    std::unique_ptr<CNVMMapFile> project;
    std::unique_ptr<CResourceCache> cache;
    std::unique_ptr<MapCamera> camera;
    std::unique_ptr<CDrawStageSet> stages;
    std::unique_ptr<CSceneNode> root;
    std::unique_ptr<CMap> map;
    CCommonProvider common;
    Host host;
    std::vector<std::unique_ptr<CVXLayer>> layers;
};

// Everything a built graphic holds, as text: classes, tags, runs, streams
// (with the addresses they read, so that shared resources show), boxes,
// materials and children.
void describe(IGraphics* g, std::ostream& o)
{
    // Works down the graphic recursively and tests each batch class by a cast of its own, not by a
    // chain of alternatives, because one object can match several: a house batch, for instance,
    // prints its material and then its height. Two graphics count as equal when their texts are
    // equal, so a property left out here is a property the comparing tests don't see.
    if (!g) {
        o << "null\n";
        return;
    }
    box3d<fixed> b;
    g->getBoundingBox(b);
    // Boxes are printed as their raw fixed-point words, so a difference of a single step of
    // 1/65536 shows. The class name comes from typeid, whose spelling depends on the compiler; the
    // tests only compare names of one run or look for a class name inside them.
    o << typeid(*g).name() << " tag " << g->getTag() << " kind " << g->getKind() << " box " << b.minEdge.x.word << ' '
      << b.minEdge.y.word << ' ' << b.minEdge.z.word << ' ' << b.maxEdge.x.word << ' ' << b.maxEdge.y.word << ' '
      << b.maxEdge.z.word;
    // A resource by its index in the project, and where a stream reads in it.
    auto place = [&](const IResource* r, const void* data) {
        // Writes the resource's key and the distance in bytes from its first element instead of
        // the address itself. A resource that was unloaded and loaded again may lie elsewhere in
        // memory, and the text must still come out the same. A stream without a resource is marked
        // as its own, any other kind of resource as other.
        auto* vx = dynamic_cast<const CVXResource*>(r);
        if (!vx) {
            o << (r ? " other" : " own");
            return;
        }
        o << " resource " << vx->key() << " at "
          << static_cast<const uint8_t*>(data) - static_cast<const uint8_t*>(vx->elementAddress(0));
    };
    // The count is written even when there is no data, so an empty stream and a stream with a
    // count but no address give different texts.
    auto words = [&](const char* name, const uint32_t* data, int32_t count, const IResource* r) {
        o << ' ' << name << ' ' << count;
        place(r, data);
        for (int32_t i = 0; i < count && data; ++i)
            o << ' ' << data[i];
    };
    auto vertices = [&](const SVertexStream& v) {
        o << " vertices " << v.count << ' ' << v.stride << ' ' << v.format;
        place(v.resource, v.data);
        // Vertices are compared byte by byte over the full stride, which takes in whatever lies
        // beside the positions. The product is taken in size_t so that it can't overflow a 32-bit
        // count.
        for (size_t i = 0; v.data && i < size_t(v.count) * v.stride; ++i)
            o << ' ' << int(v.data[i]);
    };
    if (auto* batch = dynamic_cast<CBatch*>(g)) {
        o << " runs";
        for (int32_t i = 0; i < batch->runCount; ++i)
            o << ' ' << batch->runs[i].kind << ':' << batch->runs[i].first << '+' << batch->runs[i].count;
        words("indices", batch->indices.data, batch->indices.count, batch->indices.resource);
        words("colours", batch->colours.data, batch->colours.count, batch->colours.resource);
        o << " visible " << int(batch->visible);
        if (auto* m = dynamic_cast<CMaterialBatch*>(batch)) {
            uint32_t id[2] = {0, 0};
            if (m->material)
                m->material->getId(id);
            // A batch without a material prints kind 0 and id 0 0 and no colours, so that a lost
            // material shows as a difference and doesn't stop the test.
            o << " material " << (m->material ? m->material->getKind() : 0u) << ' ' << id[0] << ' ' << id[1];
            if (m->material)
                for (int32_t i = 0; i < m->material->colours.count; ++i)
                    o << ' ' << m->material->colours.data[i];
        }
        if (auto* h = dynamic_cast<CVX2dHouseBatch*>(batch))
            o << " height " << h->height;
        if (auto* t = dynamic_cast<CTextBatch*>(batch))
            o << " text " << std::string(t->label().begin(), t->label().end());
        if (auto* v = dynamic_cast<CVertexSpriteBatch*>(batch))
            vertices(v->vertices);
        if (auto* v = dynamic_cast<CVertexMaterialBatch*>(batch))
            vertices(v->vertices);
    }
    if (auto* set = dynamic_cast<CBatchSet*>(g)) {
        vertices(set->vertices);
        // The number of children comes before the children themselves, each of which ends its own
        // line, so a child that moved from one set to another can't leave the text unchanged.
        o << " visible " << int(set->visible) << " collect " << int(set->collectChildren) << " children "
          << set->children.size() << '\n';
        for (IGraphics* c : set->children)
            describe(c, o);
        return;
    }
    o << '\n';
}

// One row per layer code and type. The sample project is the same apart from those two values, so
// whatever differs between rows follows from the code or the type. Type 3, for example, gives a
// label animator and node stage 8 for the three codes that are tried with it.
TEST(ProjectLayer, EachCodeSelectsItsAnimatorAreasAndStages)
{
    struct Row {
        const char* code;
        int32_t type;
        CVXLayer::AnimatorKind animator;
        Area area;
        // The stage on which an added node draws; the node's parent is checked separately.
        int32_t nodeStage;
        // The stage for highlighted objects. The later highlight tests meet the same values: 3 for
        // UMLROSTP and 4 for UMLRULIC.
        int32_t highlightStage;
    } rows[] = {
        {"UMLRBOUN:GEN1", 0, CVXLayer::NoAnimator, Area::District, 0, 0},
        {"UMLRBOUN:GEN1", 3, CVXLayer::LabelAnimator, Area::Plain, 8, 0},
        {"UMLRJDST", 0, CVXLayer::SpriteAnimator, Area::Plain, 0, 3},
        {"UMLRJDST", 1, CVXLayer::NoAnimator, Area::Plain, 0, 0},
        {"UMLRJDST", 2, CVXLayer::NoAnimator, Area::Plain, 0, 0},
        {"UMLRJDST", 3, CVXLayer::LabelAnimator, Area::Plain, 8, 0},
        {"UMLROSTP", 0, CVXLayer::SpriteAnimator, Area::Plain, 1, 3},
        {"UMLRHOUS", 0, CVXLayer::NoAnimator, Area::House, 0, 0},
        {"UMLRHOUS:NUM", 0, CVXLayer::LabelAnimator, Area::Plain, 0, 0},
        {"UMLRULBL", 3, CVXLayer::LabelAnimator, Area::Plain, 8, 0},
        {"UMLRCITY", 0, CVXLayer::NoAnimator, Area::District, 0, 4},
        {"UMLRULIC", 0, CVXLayer::NoAnimator, Area::Plain, 0, 4},
        {"UMLRPARK", 0, CVXLayer::NoAnimator, Area::Plain, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.code) + " type " + std::to_string(row.type));
        LayerScene s(mpw::layer_sample(row.code, row.type));
        EXPECT_STREQ(s.layer->getName(), row.code);
        EXPECT_EQ(s.layer->animatorKind, row.animator);
        // The whole code has to match. UMLRHOUS:NUM begins with the same letters but carries
        // labels, and must neither animate houses nor have a house animator.
        EXPECT_EQ(s.layer->housesAnimated, std::string(row.code) == "UMLRHOUS");
        // The animator of that kind drives the layer's nodes.
        EXPECT_EQ(dynamic_cast<CLabelAnimator*>(s.layer->animator) != nullptr, row.animator == CVXLayer::LabelAnimator);
        // The two casts are each compared with the expected kind, so a row with no animator
        // requires both to fail, and a row with one requires the other to fail.
        EXPECT_EQ(dynamic_cast<CSpriteAnimator*>(s.layer->animator) != nullptr,
                  row.animator == CVXLayer::SpriteAnimator);
        EXPECT_EQ(dynamic_cast<CVXHouse3dAnimator*>(s.layer->houseAnimator) != nullptr, s.layer->housesAnimated);
        EXPECT_EQ(s.layer->highlightStage, row.highlightStage);

        CBatchSet* set = s.build(0);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->getTag(), 10u);
        ASSERT_EQ(set->children.size(), 3u);
        IGraphics* area = set->children[0];
        EXPECT_EQ(dynamic_cast<CVXDistrictBatch*>(area) != nullptr, row.area == Area::District);
        auto* house = dynamic_cast<CVX2dHouseBatch*>(area);
        EXPECT_EQ(house != nullptr, row.area == Area::House);
        if (house) {
            // Heights are 16.16 fixed point, so the sample's 3000 is held as 3000 times 65536, or
            // 196608000.
            EXPECT_EQ(house->height, 3000 << 16);
        }
        // District and house batches are material batches too, so the checks on colour, indices
        // and box below hold for each row whatever class was chosen.
        auto* plain = dynamic_cast<CMaterialBatch*>(area);
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(plain->material, nullptr);
        ASSERT_EQ(plain->material->colours.count, 1);
        EXPECT_EQ(plain->material->colours.data[0], 0xFF336699u);
        EXPECT_EQ(plain->indices.count, 12);
        EXPECT_EQ(plain->box.maxEdge.x, F(6));
        EXPECT_NE(dynamic_cast<CVertexMaterialBatch*>(set->children[1]), nullptr); // the bold line
        EXPECT_NE(dynamic_cast<CVertexSpriteBatch*>(set->children[2]), nullptr);

        CSceneNode* node = s.layer->addGraphicNode(set);
        // The parent is the node of stage 0 for all rows, even where the node draws on stage 1 or
        // 8. Hiding stage 0's node therefore reaches the object, while `stageIndex` alone says
        // where it is drawn.
        EXPECT_EQ(node->parent, s.layer->stageNodes[0]);
        EXPECT_EQ(node->stageIndex, row.nodeStage);
        // Looked at after the set has been given to a node, so the value is the one in force once
        // the object is part of the scene.
        EXPECT_EQ(set->collectChildren != 0, std::string(row.code) == "UMLROSTP");
    }
}

// Two objects with the same style id must end up with the very same material object, and the
// sprite's material set must refer to that one as well and not to a copy. The comparisons are
// therefore of pointers.
TEST(ProjectLayer, MaterialsAreSharedByIdAndSetsPickTheirMember)
{
    LayerScene s(mpw::layer_sample("UMLRPARK", 0));
    CBatchSet* a = s.build(0);
    CBatchSet* b = s.build(1);
    ASSERT_TRUE(a && b);
    auto* areaA = dynamic_cast<CMaterialBatch*>(a->children[0]);
    auto* areaB = dynamic_cast<CMaterialBatch*>(b->children[0]);
    ASSERT_TRUE(areaA && areaB);
    EXPECT_EQ(areaA->material, areaB->material);
    // The lookup takes the style id and the layer's identifier. It must find the shared material
    // while a batch uses it, which gives meaning to the null expected from the same call at the
    // end.
    EXPECT_EQ(s.layer->findMaterial(7, s.layer->identifier), areaA->material);
    auto* sprite = dynamic_cast<CSpriteBatch*>(a->children[2]);
    ASSERT_NE(sprite, nullptr);
    auto* set = dynamic_cast<CVXMaterialSet*>(sprite->material);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->members.size(), 1u);
    EXPECT_EQ(set->members[0], areaA->material);
    // Both sets have to go before the last check: each holds the shared material through its area
    // and, in the first one, through the sprite's set. These graphics were not given to a node, so
    // the test deletes them.
    delete a;
    delete b;
    // The last graphic gone, the materials leave the layer.
    EXPECT_EQ(s.layer->findMaterial(7, s.layer->identifier), nullptr);
}

// Walks the scale over each limit and just past it. With a minimum of 2 and a maximum of 4 the
// layer shows above 2 and up to and including 4, while detail is there at 2 and below. At exactly
// 2 the layer is therefore hidden and its detail loaded.
TEST(ProjectLayer, RangesDetailAndTheFourthStageComeFromTheDescriptor)
{
    mpw::project p = mpw::layer_sample("UMLRULIC", 0, 0x02 | 0x20);
    p.layers[0].min_scale = 2;
    p.layers[0].max_scale = 4;
    p.layers[0].detail_scale = 2;
    LayerScene s(p);
    // The mask covers three flags, so the comparison also demands that RangeByHeight is clear,
    // which the two expected flags alone would not tell.
    EXPECT_EQ(s.layer->flags & (CLayer::RangeByHeight | CLayer::SuppressedHides | CLayer::HasDetail),
              uint32_t(CLayer::SuppressedHides | CLayer::HasDetail));
    CSceneNode* node = s.layer->addGraphicNode(s.build(0));

    s.at(2);
    EXPECT_TRUE(s.hidden(0));
    // Within the detail scale the street gets its border and body lines.
    EXPECT_TRUE(s.layer->detailLoaded);
    ASSERT_TRUE(node->hasChildren());
    auto* lines = dynamic_cast<CBatchSet*>(node->firstChild->graphics);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->children.size(), 3u);
    // Detail adds nodes in two places, below the object's own node and below the node of stage 1.
    // Both are checked here and again after the scale has risen, since removal has to empty both.
    ASSERT_TRUE(s.layer->stageNodes[1]->hasChildren());
    CBasicMaterial* grey = s.layer->findMaterial(0x7FFFFFFF, s.layer->identifier);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->colours.data[0], 0xFFA0A0A0u);

    // A step of 0.01 is enough to cross both limits at once: the layer appears and its detail goes
    // in the same update.
    s.at(2.01f);
    EXPECT_FALSE(s.hidden(0));
    EXPECT_FALSE(s.layer->detailLoaded);
    EXPECT_FALSE(node->hasChildren());
    EXPECT_FALSE(s.layer->stageNodes[1]->hasChildren());
    s.at(4);
    EXPECT_FALSE(s.hidden(0));
    // Hiding while the camera moves takes effect without another update, and stopping the camera
    // shows the layer again at the scale it had.
    s.map->setCameraMoving(true);
    EXPECT_TRUE(s.hidden(0));
    s.map->setCameraMoving(false);
    s.at(4.01f);
    EXPECT_TRUE(s.hidden(0));

    // The fourth stage follows the layer out of range only above the larger
    // of the fourth-stage scale and the maximum scale.
    mpw::project q = mpw::layer_sample("UMLRPARK", 0);
    q.layers[0].min_scale = 5;
    q.layers[0].stage4_scale = 3;
    LayerScene t(q);
    // The flag is cleared by hand to give a known start. At scale 3 the update must leave it clear
    // although stage 0 is hidden, and at 3.01 the update itself must set it.
    t.layer->stageNodes[3]->flags &= ~static_cast<uint32_t>(CSceneNode::Hidden);
    // Scale 3 is below the minimum of 5, so the layer is out of range, but it equals the
    // fourth-stage scale and does not exceed it. With the limit at the larger of that scale and
    // the maximum, 3 still keeps the stage and 3.01 doesn't.
    t.at(3);
    EXPECT_TRUE(t.hidden(0));
    EXPECT_FALSE(t.hidden(3));
    t.at(3.01f);
    EXPECT_TRUE(t.hidden(3));
}

// Three updates: detail loads at scale 1, stays at 3 while the host says it is loading, and goes
// at 3 once the host has finished.
TEST(ProjectLayer, DetailRemovalWaitsForTheLoadingJob)
{
    mpw::project p = mpw::layer_sample("UMLRZVEN", 0);
    p.layers[0].detail_scale = 2;
    LayerScene s(p);
    CSceneNode* node = s.layer->addGraphicNode(s.build(0));
    s.at(1);
    ASSERT_TRUE(node->hasChildren());
    // The loading state is set on the host and not through the second argument of `at`, so the
    // layer has to ask the host for it.
    s.host.loading = true;
    s.at(3);
    EXPECT_TRUE(s.layer->detailLoaded);
    EXPECT_TRUE(node->hasChildren());
    // Although the detail lines are still attached, the street node is already back to drawing
    // itself, so the object doesn't vanish if the lines can't be removed yet.
    EXPECT_EQ(node->flags & (CSceneNode::Drawn | CSceneNode::Leaf), uint32_t(CSceneNode::Drawn | CSceneNode::Leaf));
    s.host.loading = false;
    // The scale is the same as in the update before. The removal that was put off must be tried
    // again on an ordinary update and must not wait for the scale to change.
    s.at(3);
    EXPECT_FALSE(s.layer->detailLoaded);
    EXPECT_FALSE(node->hasChildren());
}

// The threshold itself belongs to the range: at 8000 the houses stand, at 8000.5 they are gone.
// While they stand, the flat node gives up its own drawing to a child node, and it takes the
// drawing back when that child is removed.
TEST(ProjectLayer, HousesRiseAtTheThresholdAndGoAboveIt)
{
    LayerScene s(mpw::layer_sample("UMLRHOUS", 0));
    // Object 11 is used here because its house height of 2 gives a `fullHeight` of 2 times 65536,
    // or 131072.
    CSceneNode* node = s.layer->addGraphicNode(s.build(1));
    s.at(8000);
    EXPECT_TRUE(s.layer->layerFlags & CVXLayer::HousesShown);
    ASSERT_TRUE(node->hasChildren());
    EXPECT_FALSE(node->flags & CSceneNode::Drawn);
    CSceneNode* houses = node->firstChild;
    // The standing house draws on stage 7 while the node it hangs under is that of the flat
    // object, so removing it is a matter of that node's children.
    EXPECT_EQ(houses->stageIndex, 7);
    auto* set = dynamic_cast<CBatchSet*>(houses->graphics);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->collectChildren);
    ASSERT_EQ(set->children.size(), 1u);
    auto* house = dynamic_cast<C3DHouseBatch*>(set->children[0]);
    ASSERT_NE(house, nullptr);
    EXPECT_EQ(house->fullHeight, 2 << 16);
    // A house starts flat and has still to rise, since no time has passed since the update. A
    // highlighted house starts at full height instead.
    EXPECT_EQ(house->currentHeight, 0);
    for (int c = 0; c < C3DHouseBatch::ChunkCount; ++c)
        EXPECT_NE(house->chunks[c], nullptr) << c;
    // A node built while within range stays flat-less.
    CSceneNode* later = s.layer->addGraphicNode(s.build(0));
    EXPECT_FALSE(later->flags & CSceneNode::Drawn);

    s.at(8000.5f);
    EXPECT_FALSE(s.layer->layerFlags & CVXLayer::HousesShown);
    EXPECT_FALSE(node->hasChildren());
    EXPECT_TRUE(node->flags & CSceneNode::Drawn);
}

// No graphic node is added in this test. Selecting and picking must find the objects by themselves
// from the attribute table, whether or not a tile with them has been loaded.
TEST(ProjectLayer, HighlightsAndPickingBuildFromTheAttributeTable)
{
    LayerScene s(mpw::layer_sample("UMLROSTP", 0));
    auto* highlight = new CMaterial(1, 2, 0); // the container's from here on
    highlight->colours.fill(1, 0x80FF2A00u);
    // Declared after the scene, so it is destroyed first and the selection never outlives the
    // layer whose nodes it uses.
    MapSelectionContainer container(highlight, nullptr, nullptr);
    // The sample has objects 10 and 11. An id that isn't in the table gives null and not an empty
    // graphic.
    EXPECT_EQ(s.layer->buildObjectGraphic(12, nullptr), nullptr);
    CMapSelection* entry = s.layer->selectObject(11, &container);
    ASSERT_NE(entry, nullptr);
    // The entry's node hangs below the highlight stage's node, here stage 3, and not below stage 0
    // as ordinary objects do.
    EXPECT_EQ(entry->node->parent, s.layer->stageNodes[3]);
    EXPECT_EQ(entry->node->stageIndex, 3);
    EXPECT_EQ(entry->graphics->getTag(), 11u);
    auto* object = dynamic_cast<CVXGraphicsObject*>(entry->graphics);
    ASSERT_NE(object, nullptr);
    // The selection's graphic is a wrapper that carries the object's tag; the batches are in the
    // set inside it.
    auto* set = dynamic_cast<CBatchSet*>(object->inner);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->collectChildren);
    // Primitives with a material of their own draw with it under the highlight.
    auto* outline = dynamic_cast<CMaterialBatch*>(set->children[0]);
    ASSERT_NE(outline, nullptr);
    auto* merged = dynamic_cast<CMergeMaterial*>(outline->material);
    ASSERT_NE(merged, nullptr);
    // The merged material refers to the container's highlight itself, so the pointer has to be the
    // same.
    EXPECT_EQ(merged->overlay(), highlight);
    container.clearSelection();

    // Picking straight down onto object 10 keeps it among the hits.
    SPickRecord r;
    // The ray starts above the point (4, 3) at height 50 and goes along negative z, so it meets
    // the map at that same point, inside the area of object 10.
    r.origin = vector3d<fixed>(F(4), F(3), F(50));
    r.direction = vector3d<fixed>(F(0), F(0), F(-1));
    r.cone = F(0.999f);
    // The intersector takes its query before the pick, and the reset comes ahead of both so that
    // hits from an earlier query can't be taken for this one's.
    s.layer->intersector.reset();
    s.layer->intersector.setQuery(r);
    s.layer->pick(r);
    ASSERT_FALSE(s.layer->intersector.hitList.empty());
    EXPECT_EQ(s.layer->intersector.hitList[0].graphic->getTag(), 10u);
}

// A house highlighted while the houses stand: its flat node gives up its own
// drawing to a standing house of its own, drawn in the highlight's colour
// among the other standing houses; one selected or several, the same.
TEST(ProjectLayer, AHighlightedHouseStandsUpInTheHighlightColour)
{
    // The two ways to highlight an object: selectObject builds the graphic itself and returns an
    // entry, selectObjects is given graphics that the caller built and returns a count.
    struct Case {
        const char* name;
        bool several;
    };
    for (const Case& c : {Case{"one house", false}, Case{"a selection set", true}}) {
        SCOPED_TRACE(c.name);
        // A new scene for each way, so that neither sees nodes or materials left by the other.
        LayerScene s(mpw::layer_sample("UMLRHOUS", 0));
        s.layer->addGraphicNode(s.build(1));
        // The houses must stand before the selection is made, because the highlighted house
        // decides at that moment whether it is drawn flat or standing.
        s.at(8000);
        ASSERT_TRUE(s.layer->layerFlags & CVXLayer::HousesShown);
        auto* highlight = new CMaterial(1, 2, 0); // the container's from here on
        highlight->colours.fill(1, 0xFFFE2900u);
        MapSelectionContainer container(highlight, nullptr, nullptr);
        CSceneNode* node = nullptr;
        CBatchSet* chosen = nullptr;
        if (c.several) {
            chosen = s.build(1);
            ASSERT_NE(chosen, nullptr);
            // The set still belongs to the test after this call. The result 1 is the number of
            // objects highlighted.
            ASSERT_EQ(s.layer->selectObjects({{11u, chosen}}, &container), 1);
            // No entry is returned on this path, so the new node is taken as the first child below
            // the highlight stage. That works because the scene has no other selection.
            node = s.layer->stageNodes[3]->firstChild;
        } else {
            CMapSelection* entry = s.layer->selectObject(11, &container);
            ASSERT_NE(entry, nullptr);
            node = entry->node;
        }
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->parent, s.layer->stageNodes[3]);
        EXPECT_FALSE(node->flags & CSceneNode::Drawn);
        ASSERT_TRUE(node->hasChildren());
        CSceneNode* standing = node->firstChild;
        EXPECT_EQ(standing->stageIndex, 7);
        // Without an animator nothing would raise the house later, so its height must be complete
        // from the start, as checked below.
        EXPECT_EQ(standing->animator, nullptr); // at full height at once
        auto* set = dynamic_cast<CBatchSet*>(standing->graphics);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->children.size(), 1u);
        auto* house = dynamic_cast<C3DHouseBatch*>(set->children[0]);
        ASSERT_NE(house, nullptr);
        EXPECT_EQ(house->currentHeight, house->fullHeight);
        for (int k = 0; k < C3DHouseBatch::ChunkCount; ++k) {
            ASSERT_NE(house->chunks[k], nullptr) << k;
            // Each chunk of the house has a material of its own to draw with, so a single one left
            // out would show as a part in the ordinary colour. The loop therefore looks at all of
            // them.
            auto* merged = dynamic_cast<CMergeMaterial*>(house->chunks[k]->material);
            ASSERT_NE(merged, nullptr) << k;
            EXPECT_EQ(merged->overlay(), highlight) << k;
            ASSERT_EQ(merged->colours.count, 1) << k;
            // The merged material has to give the highlight's colour itself, not just refer to it:
            // one colour, equal to the container's.
            EXPECT_EQ(merged->colours.data[0], 0xFFFE2900u) << k;
        }
        container.clearSelection();
        // Only after the selection has been cleared, since the highlight nodes draw from this set
        // until then. In the single case the pointer is null and the delete does nothing.
        delete chosen;
    }
}

// A street highlighted within the detail scale: its node gives up its own
// drawing to detail lines of its own, in the highlight's colour.
TEST(ProjectLayer, AHighlightedStreetGetsItsLinesWithinTheDetailScale)
{
    mpw::project p = mpw::layer_sample("UMLRULIC", 0);
    p.layers[0].detail_scale = 2;
    LayerScene s(p);
    s.layer->addGraphicNode(s.build(0));
    s.at(1);
    // The detail must be loaded before the selection, or the selected street would rightly come
    // out as a plain one and the rest of the test would say nothing.
    ASSERT_TRUE(s.layer->detailLoaded);
    auto* highlight = new CMaterial(1, 2, 0); // the container's from here on
    highlight->colours.fill(1, 0xFFFE2900u);
    MapSelectionContainer container(highlight, nullptr, nullptr);
    CMapSelection* entry = s.layer->selectObject(10, &container);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->node->stageIndex, 4);
    EXPECT_FALSE(entry->node->flags & CSceneNode::Drawn);
    ASSERT_TRUE(entry->node->hasChildren());
    auto* lines = dynamic_cast<CBatchSet*>(entry->node->firstChild->graphics);
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(lines->children.size(), 3u);
    // The border and body lines normally differ in colour. Under a highlight all three must take
    // the one colour, so each is checked and not just the first.
    for (IGraphics* line : lines->children) {
        auto* batch = dynamic_cast<CMaterialBatch*>(line);
        ASSERT_NE(batch, nullptr);
        ASSERT_NE(batch->material, nullptr);
        ASSERT_EQ(batch->material->colours.count, 1);
        EXPECT_EQ(batch->material->colours.data[0], 0xFFFE2900u);
    }
    container.clearSelection();
}

TEST(ProjectLayer, RailwaysAndTexturedLinesAreBandsOfTheCommonProvider)
{
    // Object 10's second primitive runs from (2, 2) to (6, 2); as a railway
    // (0x31) or a textured line (0x41) of the half width in word 4.
    struct Case {
        uint32_t type;
        double halfWidth;
        bool railway;
        int32_t vertices;
    } cases[] = {
        // 4 / (10 x 0.1): four dashes, five pairs across the line and the end pair.
        {0x31, 0.1, true, 12},
        // 4 / (2 x 0.5): four pieces of four vertices and the end piece.
        {0x41, 0.5, false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        mpw::project p = mpw::layer_sample("UMLRZDOR", 0);
        p.layers[0].primitives[1].type = c.type;
        // The record's value is a raw word, so the width goes in as 16.16 fixed point: 0.5 becomes
        // 32768. As 0.1 has no exact form there, the box below is compared within a tolerance.
        p.layers[0].primitives[1].value = static_cast<uint32_t>(maprender_test::toFixed16(c.halfWidth));
        LayerScene s(p);
        std::unique_ptr<CBatchSet> set(s.build(0));
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->children.size(), 3u);
        IGraphics* band = set->children[1];
        ASSERT_NE(band, nullptr);
        EXPECT_EQ(band->getTag(), 10u);
        box3d<fixed> b;
        band->getBoundingBox(b);
        EXPECT_NEAR(b.minEdge.x.toFloat(), 2.0, 1e-3);
        EXPECT_NEAR(b.maxEdge.x.toFloat(), 6.0, 1e-3);
        EXPECT_NEAR(b.minEdge.y.toFloat(), 2.0 - c.halfWidth, 1e-3);
        EXPECT_NEAR(b.maxEdge.y.toFloat(), 2.0 + c.halfWidth, 1e-3);
        if (c.railway) {
            auto* rail = dynamic_cast<CVertexBatch*>(band);
            ASSERT_NE(rail, nullptr);
            EXPECT_EQ(rail->vertices.count, c.vertices);
            // The dark dashes in the layer material's first colour.
            auto* area = dynamic_cast<CMaterialBatch*>(set->children[0]);
            ASSERT_TRUE(area && area->material && area->material->colours.count > 0);
            const uint32_t dark = area->material->colours.data[0];
            bool darkDash = false, lightDash = false;
            // Each run has its own entry in the colour stream, so run i is read with colour i.
            // Runs of other kinds are passed over. The test asks for at least one dark and one
            // light dash and leaves their order open.
            for (int32_t i = 0; i < rail->runCount; ++i) {
                darkDash |= rail->runs[i].kind == 8 && rail->colours.data[i] == dark;
                // The light dashes take the material's second colour, or a fixed light grey when
                // the material has just one.
                lightDash |= rail->runs[i].kind == 8 && rail->colours.data[i] == (area->material->colours.count > 1 ? area->material->colours.data[1] : 0xFFF0F0F0u);
            }
            EXPECT_TRUE(darkDash);
            EXPECT_TRUE(lightDash);
        } else {
            auto* textured = dynamic_cast<CVertexMaterialBatch*>(band);
            ASSERT_NE(textured, nullptr);
            EXPECT_EQ(textured->vertices.count, c.vertices);
            EXPECT_NE(textured->material, nullptr);
        }
    }
}

// A set's box is worked out while its children are being made, which is quicker than a second walk
// but is a second way to the same result. ComputeBounds is that other way, and the two must agree
// exactly, down to the last step.
TEST(ProjectLayer, EveryBuiltObjectOfTheDemoCityIsBoxedAsItsChildrenAre)
{
    // The set's box, made while its children are built, against the union
    // of the children's boxes, for objects of every layer of the project.
    CityLayers city;
    CNVMMapFile& project = *city.project;
    ASSERT_TRUE(project.isValid());
    size_t checked = 0, sets = 0;
    {
        for (uint32_t l = 0; l < project.layerCount(); ++l) {
            CVXLayer& layer = *city.layers[l];
            std::vector<SMapObjectRecord> table;
            if (!project.readAttributeTable(project.layer(l), table))
                continue;
            for (size_t k = 0; k < table.size() && k < 200; ++k) {
                std::unique_ptr<IGraphics> g(layer.buildGraphic(table[k], nullptr, true));
                auto* set = dynamic_cast<CBatchSet*>(g.get());
                if (!set)
                    continue;
                ++sets;
                // Copied by value, because ComputeBounds on the next line writes over the set's
                // box.
                const box3d<fixed> built = set->box;
                set->ComputeBounds();
                ASSERT_EQ(built.minEdge, set->box.minEdge) << "layer " << l << " object " << table[k].id;
                ASSERT_EQ(built.maxEdge, set->box.maxEdge) << "layer " << l << " object " << table[k].id;
                checked += set->children.size();
            }
        }
    }
    // Guards against a test that passes because it had nothing to look at. The next line asks for
    // at least one child per set on average.
    EXPECT_GT(sets, 100u);
    EXPECT_GE(checked, sets);

    // Sets of several children: areas, sprites and a bold line, and the
    // same without the line (a run past its indices drops it).
    mpw::project lineless = mpw::layer_sample("UMLRPARK", 0);
    // Index 11 is the last of the 12, so a line of two or more indices starting there runs past
    // the end and is dropped.
    lineless.layers[0].primitives[1].first_index = 11;
    // Positions at the ends of the 16.16 range (40000 and -40000 saturate
    // to 0x7FFFFFFF and 0x80000000), where nothing else lies.
    auto saturated = [&](float at) {
        mpw::project p = lineless;
        // Writes the same float over each four bytes of the vertex resource, so all coordinates of
        // all vertices become equal. A box that starts from zero instead of from an empty extent
        // would show here, as it would still contain the origin.
        std::string& d = p.resources[0].data;
        for (size_t i = 0; i + 4 <= d.size(); i += 4)
            std::memcpy(&d[i], &at, 4);
        return p;
    };
    for (const mpw::project& sample : {mpw::layer_sample("UMLRPARK", 0), mpw::layer_sample("UMLRHOUS", 0),
                                       mpw::layer_sample("UMLRBOUN:GEN1", 0), lineless, saturated(40000.0f),
                                       saturated(-40000.0f)}) {
        LayerScene scene(sample);
        // Takes the lines logged for the dropped runs, which are expected here and tested
        // elsewhere.
        vxetest::LogCapture quiet;
        for (uint32_t index : {0u, 1u}) {
            std::unique_ptr<CBatchSet> set(scene.build(index));
            ASSERT_NE(set, nullptr);
            // Two children must remain even without the line, or the union would be tried on a
            // single box only.
            EXPECT_GE(set->children.size(), 2u);
            const box3d<fixed> built = set->box;
            set->ComputeBounds();
            EXPECT_EQ(built.minEdge, set->box.minEdge);
            EXPECT_EQ(built.maxEdge, set->box.maxEdge);
        }
    }
}

// The 16.16 vertex words of resource `index` as the project stores them
// (whole numbers, floats in 2D or in 3D), read apart from the cache.
std::vector<int32_t> vertexWordsOf(const CNVMMapFile& project, int32_t index, uint32_t& perVertex)
{
    // A second, separate reading of the stored block, so that the built graphics are not compared
    // with the code that made them. An index below zero, a missing descriptor or an unreadable
    // block gives an empty list, with `perVertex` already set to 2 for the caller.
    SMapResourceDescriptor d;
    std::vector<uint8_t> raw;
    std::vector<int32_t> out;
    perVertex = 2;
    if (index < 0 || !project.resourceDescriptor(static_cast<uint32_t>(index), d)
        || !project.readResourceBlock(static_cast<uint32_t>(index), raw))
        return out;
    // The two low bits give the form of a position: 0 is two whole numbers, 2 is three floats, and
    // anything else is read as two floats.
    const uint32_t format = d.flags & 3u;
    perVertex = format == 2 ? 3u : 2u;
    // Bytes that follow the position in each vertex, added up by flag. With flags 0x202, for
    // instance, a vertex has three floats and 4 more bytes, so the next one starts 16 bytes on.
    const uint32_t extras = ((d.flags & 0x200u) ? 4u : 0u) + ((d.flags & 0x400u) ? 8u : 0u) + ((d.flags & 0x100u) ? 12u : 0u)
                            + ((d.flags & 0x800u) ? 12u : 0u);
    const uint32_t size = 4 * perVertex + extras;
    // Stops at the last vertex that lies wholly inside the block, whatever the count claims. The
    // list is then short, and the caller's check of its size fails instead of a read past the end.
    // The product is taken in 64 bits so that it can't wrap.
    for (uint32_t i = 0; i < d.count && uint64_t(i + 1) * size <= raw.size(); ++i)
        for (uint32_t k = 0; k < perVertex; ++k) {
            int32_t w;
            std::memcpy(&w, raw.data() + uint64_t(i) * size + 4 * k, 4);
            if (format == 0) {
                // The shift is done on an unsigned value because shifting a negative one was
                // undefined before C++20. The result is the same word: -3 becomes 0xFFFD0000.
                w = static_cast<int32_t>(static_cast<uint32_t>(w) << 16);
            } else {
                float f;
                std::memcpy(&f, &w, 4);
                // The four bytes are taken as a float and converted. 1.5 becomes 98304, and values
                // outside the 16.16 range are held at its ends.
                w = positionToFixed16(f);
            }
            out.push_back(w);
        }
    return out;
}

// The index words of resource `index` (16 or 32 bits each as stored).
std::vector<uint32_t> indexWordsOf(const CNVMMapFile& project, int32_t index)
{
    // Only a resource of type 2 counts as indices. Any other gives an empty list, as does a
    // negative index, by which a primitive says that it has no index resource.
    SMapResourceDescriptor d;
    std::vector<uint8_t> raw;
    std::vector<uint32_t> out;
    if (index < 0 || !project.resourceDescriptor(static_cast<uint32_t>(index), d) || d.type != 2
        || !project.readResourceBlock(static_cast<uint32_t>(index), raw))
        return out;
    const uint32_t size = (d.flags & 1u) ? 4u : 2u;
    for (uint32_t i = 0; i < d.count && uint64_t(i + 1) * size <= raw.size(); ++i) {
        uint32_t w = 0;
        // Copies two or four bytes into a word that was set to zero, so a 16-bit index leaves the
        // upper half empty. This takes the stored and the machine's byte order to be
        // little-endian.
        std::memcpy(&w, raw.data() + uint64_t(i) * size, size);
        out.push_back(w);
    }
    return out;
}

TEST(ProjectLayer, BuiltBatchesHoldTheirRecordsWordForWord)
{
    // Every object of the small demo city whose primitives are areas and
    // lines, built and then checked against its records read apart from the
    // layer: tags, runs, index words, vertex words, heights and boxes.
    CityLayers city;
    CNVMMapFile& project = *city.project;
    ASSERT_TRUE(project.isValid());
    size_t objects = 0, batches = 0, houses = 0;
    for (uint32_t l = 0; l < project.layerCount(); ++l) {
        CVXLayer& layer = *city.layers[l];
        std::vector<SMapObjectRecord> table;
        if (!project.readAttributeTable(project.layer(l), table))
            continue;
        for (size_t k = 0; k < table.size() && k < 200; ++k) {
            const SMapObjectRecord& r = table[k];
            std::vector<SMapPrimitive> prims;
            if (!project.readPrimitives(project.layer(l), r.firstPrimitive, r.primitiveCount, prims) || prims.empty())
                continue;
            // Types 1 to 8 are the ones that become one batch with one run per record, so the
            // record can be compared field by field. An object with any other type is left out as
            // a whole, since its children would not line up with its records.
            bool plain = true;
            for (const SMapPrimitive& p : prims)
                plain = plain && p.type >= 1 && p.type <= 8;
            if (!plain)
                continue;
            SCOPED_TRACE("layer " + std::to_string(l) + " object " + std::to_string(r.id));
            std::unique_ptr<IGraphics> g(layer.buildGraphic(r, nullptr, true));
            auto* set = dynamic_cast<CBatchSet*>(g.get());
            ASSERT_NE(set, nullptr);
            ++objects;
            EXPECT_EQ(set->getTag(), r.id);
            uint32_t per = 2;
            const std::vector<int32_t> vertices = vertexWordsOf(project, r.vertexResource, per);
            ASSERT_LE(uint64_t(r.firstVertex + r.vertexCount) * per, vertices.size());
            ASSERT_EQ(set->vertices.count, static_cast<int32_t>(r.vertexCount));
            ASSERT_NE(set->vertices.data, nullptr);
            for (uint32_t v = 0; v < r.vertexCount; ++v)
                for (uint32_t c = 0; c < per; ++c) {
                    int32_t w;
                    std::memcpy(&w, set->vertices.data + uint64_t(v) * set->vertices.stride + 4 * c, 4);
                    // The set's stream begins at the object's own first vertex, so vertex v of the
                    // set is vertex firstVertex + v of the resource. With firstVertex 100, vertex
                    // 3 is compared with stored vertex 103.
                    ASSERT_EQ(w, vertices[(uint64_t(r.firstVertex) + v) * per + c]) << "vertex " << v;
                }
            size_t child = 0;
            for (const SMapPrimitive& p : prims) {
                const std::vector<uint32_t> indices = indexWordsOf(project, p.indexResource);
                const uint64_t positions = p.indexResource >= 0 ? indices.size() : r.vertexCount;
                // The same rule by which the layer drops a run. `child` isn't advanced here, so
                // the next record is compared with the child that took this one's place.
                if (uint64_t(p.firstIndex) + p.indexCount > positions)
                    continue; // dropped
                ASSERT_LT(child, set->children.size());
                auto* b = dynamic_cast<CMaterialBatch*>(set->children[child++]);
                ASSERT_NE(b, nullptr);
                ++batches;
                EXPECT_EQ(b->getTag(), p.object);
                ASSERT_EQ(b->runCount, 1);
                EXPECT_EQ(b->runs[0].kind, static_cast<int32_t>(p.type));
                EXPECT_EQ(b->runs[0].first, p.firstIndex);
                EXPECT_EQ(b->runs[0].count, p.indexCount);
                if (auto* h = dynamic_cast<CVX2dHouseBatch*>(b)) {
                    EXPECT_EQ(h->height, static_cast<int32_t>(p.value));
                    ++houses;
                }
                int32_t lo[2] = {INT32_MAX, INT32_MAX}, hi[2] = {INT32_MIN, INT32_MIN};
                // A batch sees the whole index resource, and its run picks out the part that
                // belongs to it. The count is therefore that of the resource, not of the run, and
                // is zero without an index resource.
                ASSERT_EQ(b->indices.count, static_cast<int32_t>(indices.size()));
                for (uint32_t i = p.firstIndex; i < p.firstIndex + p.indexCount; ++i) {
                    // Without an index resource the run counts vertices directly, so its positions
                    // are the vertex numbers.
                    const uint32_t v = p.indexResource >= 0 ? indices[i] : i;
                    if (p.indexResource >= 0) {
                        ASSERT_EQ(b->indices.data[i], indices[i]) << "index " << i;
                    }
                    // An index past the object's vertices stays in the stream, as checked just
                    // above, but must not widen the box.
                    if (v >= r.vertexCount)
                        continue;
                    for (int c = 0; c < 2; ++c) {
                        lo[c] = std::min(lo[c], vertices[(uint64_t(r.firstVertex) + v) * per + c]);
                        hi[c] = std::max(hi[c], vertices[(uint64_t(r.firstVertex) + v) * per + c]);
                    }
                }
                // The extent starts turned inside out, so a low bound above the high one means
                // that no vertex was named. That case has a test of its own further down.
                if (lo[0] <= hi[0]) {
                    // The z of the box is zero even where the stored positions have three parts,
                    // as these batches lie flat.
                    EXPECT_EQ(b->box.minEdge, vector3d<fixed>(fixed::fromFixed16(lo[0]), fixed::fromFixed16(lo[1]), fixed()));
                    EXPECT_EQ(b->box.maxEdge, vector3d<fixed>(fixed::fromFixed16(hi[0]), fixed::fromFixed16(hi[1]), fixed()));
                }
            }
            // All children must have been met, so the layer can't have added one that no record
            // accounts for.
            EXPECT_EQ(child, set->children.size());
        }
    }
    EXPECT_GT(objects, 100u);
    EXPECT_GT(houses, 20u);
    EXPECT_GE(batches, objects);
}

// The x and y extent (16.16 words) of the listed vertices of a built set,
// leaving out indices at or past the object's `vertices`; lo > hi when no
// index names one.
struct ListedExtent {
    // Starts at the opposite ends of the range, so that the first vertex sets both bounds and an
    // extent without any vertex stays recognizable.
    int32_t lo[2] = {INT32_MAX, INT32_MAX}, hi[2] = {INT32_MIN, INT32_MIN};
};
ListedExtent extentOfListed(const CBatchSet& set, const std::vector<uint32_t>& list, uint32_t vertices)
{
    ListedExtent e;
    for (uint32_t v : list) {
        if (v >= vertices)
            continue;
        for (int c = 0; c < 2; ++c) {
            int32_t w;
            // Reads the first two words of the vertex in the built stream. memcpy is used because
            // the stream is a byte pointer and nothing promises that it is aligned for a 32-bit
            // read.
            std::memcpy(&w, set.vertices.data + uint64_t(v) * set.vertices.stride + 4 * c, 4);
            e.lo[c] = std::min(e.lo[c], w);
            e.hi[c] = std::max(e.hi[c], w);
        }
    }
    return e;
}

TEST(ProjectLayer, AnAreaBoxCoversTheVerticesItsIndicesName)
{
    // The area of object 10 over index lists of many lengths, whose extreme
    // vertices sit in every place of a group of eight and in the tail, with
    // indices past the object's vertices (inside the resource and outside
    // it) mixed in.
    const uint32_t kVertices = 20; // of the object; the resource has 24
    // The whole-number part scatters the values so that the extremes fall on different places of a
    // list. It repeats after 19 or 13 vertices, and the small term in i keeps repeats apart.
    // Vertex 1, for example, gets x = -2 x 1.37 + 0.001 = -2.739 and y = 5 x -2.11 - 0.003 =
    // -10.553.
    std::vector<float> xy;
    for (uint32_t i = 0; i < 24; ++i) {
        xy.push_back(static_cast<float>(int(i * 7 % 19) - 9) * 1.37f + 0.001f * float(i));
        xy.push_back(static_cast<float>(int(i * 11 % 13) - 6) * -2.11f - 0.003f * float(i));
    }
    xy[2 * 21] = -500.0f; // outside the object: never in a box
    xy[2 * 22 + 1] = 700.0f;
    // The first three are inside the resource but past the object's 20 vertices; the others are
    // far outside. Two of them turn negative when taken as signed, so a signed comparison with the
    // vertex count would let them through.
    const uint32_t out[] = {kVertices, 21, 22, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu};
    std::vector<std::vector<uint32_t>> lists;
    // Lengths just below, at and above 8 and 16 put the end of a list before, on and after the
    // edge of a group.
    for (uint32_t n : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 37u}) {
        for (uint32_t shift : {0u, 3u, 7u}) {
            std::vector<uint32_t> l;
            // Each fifth place gets an index from `out`; the others step by 13 through the 20
            // vertices. Seven entries with shift 0 give 0, 13, 6, 19, 0x80000000, 5, 18.
            for (uint32_t k = 0; k < n; ++k)
                l.push_back(k % 5 == 4 ? out[(k + shift) % 6] : (k * 13 + shift * 5) % kVertices);
            lists.push_back(l);
        }
    }
    lists.push_back({out[0], out[1], out[2], out[3], out[4], out[5], out[0], out[3], out[1]}); // no vertex at all
    // One real vertex, 19, in the eighth place of the first group, with nothing but outside
    // indices around it. The box must shrink to that one point.
    lists.push_back({out[3], out[4], out[5], out[0], out[1], out[2], out[3], 19, out[4]});
    for (const std::vector<uint32_t>& list : lists) {
        SCOPED_TRACE(std::to_string(list.size()) + " indices from " + std::to_string(list[0]));
        mpw::project p = mpw::layer_sample("UMLRPARK", 0);
        p.resources[0].count = 24;
        p.resources[0].data.assign(reinterpret_cast<const char*>(xy.data()), xy.size() * 4);
        // Two leading indices for the bold line of the object.
        std::vector<uint32_t> words{0, 1};
        words.insert(words.end(), list.begin(), list.end());
        p.resources[1].count = static_cast<uint32_t>(words.size());
        p.resources[1].data.assign(reinterpret_cast<const char*>(words.data()), words.size() * 4);
        p.layers[0].objects[0].vertex_count = kVertices;
        // The tested list follows the two leading indices, so the area starts at 2. The line keeps
        // indices that exist however short the list is.
        p.layers[0].primitives[0].first_index = 2;
        p.layers[0].primitives[0].index_count = static_cast<uint32_t>(list.size());
        // Moves the sprite onto the leading indices too, out of the list that changes its length.
        p.layers[0].primitives[2].first_index = 1;
        LayerScene s(p);
        std::unique_ptr<CBatchSet> set(s.build(0));
        ASSERT_NE(set, nullptr);
        ASSERT_GE(set->children.size(), 1u);
        auto* area = dynamic_cast<CMaterialBatch*>(set->children[0]);
        ASSERT_NE(area, nullptr);
        ASSERT_EQ(area->runs[0].count, list.size());
        const ListedExtent e = extentOfListed(*set, list, kVertices);
        const int32_t* lo = e.lo;
        const int32_t* hi = e.hi;
        if (lo[0] > hi[0]) {
            const fixed L = vxmath::constants<fixed>::largest;
            // An area that names no vertex keeps the empty box, with the low corner at the largest
            // value and the high corner at its negative. Joining it to another box then changes
            // nothing.
            EXPECT_EQ(area->box.minEdge, vector3d<fixed>(L, L, L));
            EXPECT_EQ(area->box.maxEdge, vector3d<fixed>(-L, -L, -L));
        } else {
            EXPECT_EQ(area->box.minEdge, vector3d<fixed>(fixed::fromFixed16(lo[0]), fixed::fromFixed16(lo[1]), fixed()));
            EXPECT_EQ(area->box.maxEdge, vector3d<fixed>(fixed::fromFixed16(hi[0]), fixed::fromFixed16(hi[1]), fixed()));
            // The values placed in vertices 21 and 22 are -500 and 700, far beyond these limits,
            // while the object's own vertices stay well inside them. This catches an error that
            // the test's own extent might share with the layer.
            EXPECT_GT(lo[0], -300 * 65536);
            EXPECT_LT(hi[1], 300 * 65536);
        }
    }
}

TEST(ProjectLayer, EachChildIsBoxedAsTheVerticesOfItsOwnIndices)
{
    // Children of one object over index lists that repeat the child before
    // (at its place or elsewhere), differ from it at the same length, share
    // its vertices in another order, name vertices past the object's, or
    // none at all, and children without an index resource between them (a
    // list {kDirect, first, count}: the run over the object's vertices):
    // each child's box against its own vertices, built inside a loading
    // pass and outside one.
    const uint32_t kDirect = 0xFFFFFFFFu;
    // With the positions below, {0, 1, 7} names vertices 0 and 1 and one past the object, so its
    // box is x 2.5 to 6 and y -1.25 to 2. {7, 7} names none and is empty. {kDirect, 3, 3} takes
    // vertices 3 to 5, which gives x 0.125 to 11 and y -7.5 to 14.
    const std::vector<std::vector<std::vector<uint32_t>>> cases = {
        {{0, 1, 2}, {0, 1, 2}},
        {{0, 1, 2}, {0, 1, 3}},
        {{0, 1, 2}, {0, 1, 3}, {0, 1, 3}, {0, 1, 2}},
        {{0, 1, 2}, {0, 1, 2, 3}, {0, 1, 2}},
        {{2, 0, 1}, {0, 1, 2}, {1, 2, 0}},
        {{0, 1, 7}, {0, 1, 7}, {0, 1, 6}},
        {{7, 7}, {7, 7}, {0, 4}, {7, 7}, {0, 4}},
        {{5}, {5}, {3, 4, 5}, {3, 4, 5}},
        {{0, 1, 2}, {kDirect, 3, 3}, {0, 1, 2}},
        {{0, 1, 2}, {kDirect, 0, 3}, {3, 4, 5}, {kDirect, 3, 3}, {kDirect, 3, 3}},
        {{0, 1, 2}, {kDirect, 4, 0}, {0, 1, 2}},
    };
    const uint32_t kVertices = 6; // of the object; the resource has 8
    const std::vector<float> xy = {2.5f, -1.25f, 6.0f, 2.0f, -3.75f, 9.5f, 2.0f, 6.0f,
                                   11.0f, -7.5f, 0.125f, 14.0f, 40.0f, -40.0f, 14.0f, 14.0f};
    for (size_t c = 0; c < cases.size(); ++c) {
        const std::vector<std::vector<uint32_t>>& lists = cases[c];
        mpw::project p = mpw::layer_sample("UMLRPARK", 0);
        p.resources[0].data.assign(reinterpret_cast<const char*>(xy.data()), xy.size() * 4);
        mpw::layer& l = p.layers[0];
        std::vector<uint32_t> words;
        std::vector<mpw::primitive_record> prims;
        for (const std::vector<uint32_t>& list : lists) {
            mpw::primitive_record pr = l.primitives[0];
            // Neighbours get different types, so a child with the same indices as the one before
            // it still differs in its record and can't simply be taken for the same batch.
            pr.type = prims.size() % 2 ? 2 : 6;
            if (list[0] == kDirect) {
                pr.index_resource = -1;
                pr.first_index = list[1];
                pr.index_count = list[2];
            } else {
                // The lists are laid end to end in one resource, and each child starts where the
                // words so far stop. {0, 1, 2} twice gives first indices 0 and 3, so a repeat has
                // equal indices at another place. Direct children add no words.
                pr.first_index = static_cast<uint32_t>(words.size());
                pr.index_count = static_cast<uint32_t>(list.size());
                words.insert(words.end(), list.begin(), list.end());
            }
            prims.push_back(pr);
        }
        p.resources[1].count = static_cast<uint32_t>(words.size());
        p.resources[1].data.assign(reinterpret_cast<const char*>(words.data()), words.size() * 4);
        l.primitives = prims;
        // The object and the first entry of the tile are all that is left, since the primitive
        // table now holds only this object's records and a second object would point at records
        // that have changed.
        l.objects.resize(1);
        l.objects[0].vertex_count = kVertices;
        l.objects[0].primitive_count = static_cast<uint32_t>(prims.size());
        p.levels[0].tiles[0].resize(1);
        LayerScene s(p);
        // Building outside a pass comes first and inside one second, on the same scene, and both
        // must give the same boxes.
        for (bool inPass : {false, true}) {
            SCOPED_TRACE("case " + std::to_string(c) + (inPass ? " in a loading pass" : ""));
            std::unique_ptr<CLayerBuildScope> pass(inPass ? new CLayerBuildScope : nullptr);
            std::unique_ptr<CBatchSet> set(s.build(0));
            // The pass ends before anything is looked at, so the set has to stand on its own from
            // here on.
            pass.reset();
            ASSERT_NE(set, nullptr);
            // A child whose run is empty or names no vertex is still built; it only has an empty
            // box. The numbers therefore match list by list.
            ASSERT_EQ(set->children.size(), lists.size());
            for (size_t k = 0; k < lists.size(); ++k) {
                auto* b = dynamic_cast<CMaterialBatch*>(set->children[k]);
                ASSERT_NE(b, nullptr);
                std::vector<uint32_t> named = lists[k];
                if (named[0] == kDirect) {
                    named.clear();
                    for (uint32_t v = lists[k][1]; v < lists[k][1] + lists[k][2]; ++v)
                        named.push_back(v);
                }
                const ListedExtent e = extentOfListed(*set, named, kVertices);
                const int32_t* lo = e.lo;
                const int32_t* hi = e.hi;
                const fixed L = vxmath::constants<fixed>::largest;
                const box3d<fixed> expected =
                    lo[0] > hi[0] ? box3d<fixed>({L, L, L}, {-L, -L, -L})
                                  : box3d<fixed>({fixed::fromFixed16(lo[0]), fixed::fromFixed16(lo[1]), fixed()},
                                                 {fixed::fromFixed16(hi[0]), fixed::fromFixed16(hi[1]), fixed()});
                EXPECT_EQ(b->box.minEdge, expected.minEdge) << "child " << k;
                EXPECT_EQ(b->box.maxEdge, expected.maxEdge) << "child " << k;
            }
            const box3d<fixed> built = set->box;
            set->ComputeBounds();
            EXPECT_EQ(built.minEdge, set->box.minEdge);
            EXPECT_EQ(built.maxEdge, set->box.maxEdge);
        }
    }
}

// Counts uses to show who keeps the resources loaded: the built set, then its copy, and nobody
// after both have gone.
TEST(ProjectLayer, ABuiltObjectHoldsItsResourcesUntilItAndItsCopiesGo)
{
    LayerScene s(mpw::layer_sample("UMLRPARK", 0));
    // Each lookup gives the test one use of its own. That holds the resource in the cache for the
    // whole test and sets the count of 1 to which everything must return.
    CVXResource* vertices = s.cache->getResource(0);
    CVXResource* indices = s.cache->getResource(1);
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    ASSERT_EQ(vertices->uses(), 1);
    ASSERT_EQ(indices->uses(), 1);
    IGraphics* copy = nullptr;
    {
        std::unique_ptr<CBatchSet> set(s.build(0));
        ASSERT_NE(set, nullptr);
        EXPECT_GT(vertices->uses(), 1);
        EXPECT_GT(indices->uses(), 1);
        // The copy is made while the original exists and read after it has been destroyed, so it
        // must have taken uses of its own and not share those of the set.
        copy = set->cloneWithVertices(nullptr);
        ASSERT_NE(copy, nullptr);
    }
    // The copy keeps what it reads after the built object went.
    auto* copied = dynamic_cast<CBatchSet*>(copy);
    ASSERT_NE(copied, nullptr);
    ASSERT_GE(copied->children.size(), 1u);
    auto* area = dynamic_cast<CMaterialBatch*>(copied->children[0]);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->indices.count, 12);
    EXPECT_EQ(std::vector<uint32_t>(area->indices.data, area->indices.data + 3), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_GT(indices->uses(), 1);
    delete copy;
    // Everything built let go of its uses.
    EXPECT_EQ(vertices->uses(), 1);
    EXPECT_EQ(indices->uses(), 1);
    // The test's own uses go last. With them the cache must be empty, which also shows that
    // nothing else was still holding on.
    vertices->release();
    indices->release();
    EXPECT_EQ(s.cache->loadedCount(), 0u);
}

// Both passes write each object with `describe` and compare the texts one by one. The scope may
// change how resources are looked up and held but nothing about what is built.
TEST(ProjectLayer, ObjectsBuiltInABuildScopeAreTheObjectsBuiltWithout)
{
    // Objects of every layer of the small demo city, built without a scope
    // and then (after those went) inside one, with a nested scope for half
    // of the layers: the same classes, records, streams and materials.
    CityLayers city;
    vxetest::LogCapture quiet;
    std::vector<std::string> plain, scoped;
    for (size_t l = 0; l < city.layers.size(); ++l)
        for (const SMapObjectRecord& r : city.records(static_cast<uint32_t>(l))) {
            std::unique_ptr<IGraphics> g(city.layers[l]->buildGraphic(r, nullptr, true));
            std::ostringstream o;
            describe(g.get(), o);
            plain.push_back(o.str());
        }
    // Each graphic of the first pass was destroyed at the end of its turn, so the cache must be
    // empty. The second pass then starts from the same state and has to load everything again.
    ASSERT_EQ(city.cache->loadedCount(), 0u);
    std::vector<std::unique_ptr<IGraphics>> built;
    {
        CLayerBuildScope pass;
        EXPECT_EQ(CLayerBuildScope::current(), &pass);
        for (size_t l = 0; l < city.layers.size(); ++l) {
            // Layers with an odd number get an inner scope, which ends with each turn of the loop
            // while the outer one goes on.
            std::unique_ptr<CLayerBuildScope> inner(l % 2 ? new CLayerBuildScope : nullptr);
            for (const SMapObjectRecord& r : city.records(static_cast<uint32_t>(l))) {
                built.emplace_back(city.layers[l]->buildGraphic(r, nullptr, true));
                std::ostringstream o;
                describe(built.back().get(), o);
                scoped.push_back(o.str());
            }
        }
        // The inner scopes must have put the outer one back as the current scope, or later layers
        // would be built without it.
        EXPECT_EQ(CLayerBuildScope::current(), &pass);
        // What the pass looked up stays loaded while the pass lasts.
        built.clear();
        // The graphics have all gone at this point, so whatever is still loaded is held by the
        // scope alone.
        EXPECT_GT(city.cache->loadedCount(), 0u);
    }
    EXPECT_EQ(CLayerBuildScope::current(), nullptr);
    EXPECT_EQ(city.cache->loadedCount(), 0u);
    ASSERT_EQ(plain.size(), scoped.size());
    size_t sets = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(plain[i], scoped[i]) << "object " << i;
        // Counts the objects that came out as sets, so that a run in which both passes gave
        // nothing but null can't pass the final check.
        sets += plain[i].find("CBatchSet") != std::string::npos;
    }
    EXPECT_GT(sets, 100u);

    // Objects built in a scope keep their own uses after it ended.
    {
        // The other order: here the scope ends first and the graphics live on. Their streams must
        // still point to loaded resources, and the cache empties only when they go.
        CLayerBuildScope pass;
        for (const SMapObjectRecord& r : city.records(0, 20))
            built.emplace_back(city.layers[0]->buildGraphic(r, nullptr, true));
    }
    ASSERT_FALSE(built.empty());
    EXPECT_GT(city.cache->loadedCount(), 0u);
    for (const auto& g : built) {
        if (auto* set = dynamic_cast<CBatchSet*>(g.get())) {
            ASSERT_NE(set->vertices.resource, nullptr);
            EXPECT_GT(set->vertices.resource->elementCount(), 0u);
        }
    }
    built.clear();
    EXPECT_EQ(city.cache->loadedCount(), 0u);
}

TEST(ProjectLayer, AnObjectTooLargeForAChunkIsBuiltAsOutsideAScope)
{
    // Object 10 with 40 area primitives: its block does not go into a
    // chunk; it takes uses of its own, built the same in a scope or not.
    mpw::project p = mpw::layer_sample("UMLRPARK", 0);
    auto& l = p.layers[0];
    const mpw::primitive_record area = l.primitives[0];
    // Thirty-seven copies put behind the first of the three primitives make 40. The line and the
    // sprite move to the end of the object's records.
    l.primitives.insert(l.primitives.begin() + 1, 37, area);
    l.objects[0].primitive_count = 40;
    // Both objects index one primitive table, so the second one's start has to move by the same
    // 37, or it would be built from copies of the first one's area.
    l.objects[1].first_primitive += 37;
    LayerScene s(p);
    std::string plain, scoped;
    {
        std::unique_ptr<CBatchSet> set(s.build(0));
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->children.size(), 40u);
        std::ostringstream o;
        describe(set.get(), o);
        plain = o.str();
    }
    // Declared outside the scope's block so that both graphics outlive it.
    std::unique_ptr<CBatchSet> set, small;
    {
        CLayerBuildScope pass;
        set.reset(s.build(0));
        small.reset(s.build(1));
    }
    ASSERT_NE(set, nullptr);
    ASSERT_NE(small, nullptr);
    // The large one reads under uses of its own, the small one under its
    // chunk's; the large one stays whole when the chunk has gone.
    EXPECT_FALSE(set->vertices.borrowed);
    EXPECT_TRUE(small->vertices.borrowed);
    // The small object goes first. If the large one depended on anything of the chunk, the
    // description below would differ or read what is gone.
    small.reset();
    std::ostringstream o;
    describe(set.get(), o);
    EXPECT_EQ(o.str(), plain);
    set.reset();
    EXPECT_EQ(s.cache->loadedCount(), 0u);
}

// Compares the eight fields by name and not the memory as a block, since padding between fields
// would not have to be equal.
bool samePrimitives(const std::vector<SMapPrimitive>& a, const std::vector<SMapPrimitive>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].object != b[i].object || a[i].flags != b[i].flags || a[i].style != b[i].style || a[i].type != b[i].type
            || a[i].value != b[i].value || a[i].indexResource != b[i].indexResource || a[i].firstIndex != b[i].firstIndex
            || a[i].indexCount != b[i].indexCount)
            return false;
    return true;
}

// One window over every layer's table of `p` in turn and over two layers
// at once: in object order, backwards, at the table's end, past it and
// across it; answers, records and log lines as the plain read gives.
void checkRecordsReadAhead(const CNVMMapFile& p, const CityLayers& city)
{
    // The record size comes from the file's header, so dividing a table's bytes by it gives its
    // number of records.
    const uint64_t size = p.headerWord(mapfile::H_PRIMITIVE_RECORD_SIZE);
    // One window for all the reads below. What it kept from an earlier read is what could spoil a
    // later one, so the order of the calls is part of the test.
    SPrimitiveWindow ahead;
    size_t compared = 0, longTables = 0;
    // Reads the same records plainly and through the window, and requires the same answer, records
    // and log. Each read has a capture of its own that ends before the next begins, so the lines
    // of one can't land in the other.
    auto same = [&](uint32_t l, uint32_t first, uint32_t count) {
        auto lines = [](const vxetest::LogCapture& log) {
            std::string all;
            for (const auto& line : log.lines)
                all += line.text + "\n";
            return all;
        };
        std::vector<SMapPrimitive> a, b;
        bool ra = false, rb = false;
        std::string plainLines, aheadLines;
        {
            vxetest::LogCapture log;
            ra = p.readPrimitives(p.layer(l), first, count, a);
            plainLines = lines(log);
        }
        {
            vxetest::LogCapture log;
            rb = p.readPrimitives(p.layer(l), first, count, b, ahead);
            aheadLines = lines(log);
        }
        EXPECT_EQ(ra, rb) << "layer " << l << " records " << first << '+' << count;
        EXPECT_TRUE(samePrimitives(a, b)) << "layer " << l << " records " << first << '+' << count;
        EXPECT_EQ(plainLines, aheadLines);
        ++compared;
    };
    for (uint32_t l = 0; l < p.layerCount(); ++l) {
        const uint32_t table = static_cast<uint32_t>(p.layer(l).primitives.size / size);
        // At least one table must hold more than 200 records, so that reading ahead has a table of
        // some length to move through.
        longTables += table > 200;
        const std::vector<SMapObjectRecord> objects = city.records(l, 400);
        for (const SMapObjectRecord& r : objects)
            same(l, r.firstPrimitive, r.primitiveCount);
        // Going backwards asks for records before the ones just read, where a window filled
        // forwards is of least use and has to be replaced correctly.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            same(l, it->firstPrimitive, it->primitiveCount);
        // For a table of 250 records the starts are 247, 249, 250 and 255. From 247, three records
        // end exactly at the table's end and 70 run across it. Short tables start at 0 so that the
        // subtraction can't wrap.
        for (uint32_t first : {table > 3 ? table - 3 : 0u, table > 0 ? table - 1 : 0u, table, table + 5})
            for (uint32_t count : {0u, 1u, 3u, 70u, 200u})
                same(l, first, count);
        // Two layers in turn share the window.
        if (l + 1 < p.layerCount())
            for (uint32_t k = 0; k < 10; ++k) {
                // The same record numbers in two layers by turns. A window that remembered only
                // the numbers and not the table would hand one layer's records to the other.
                same(l, k, 2);
                same(l + 1, k, 2);
            }
    }
    EXPECT_GT(longTables, 0u);
    EXPECT_GT(compared, 500u);
}

TEST(ProjectLayer, PrimitiveRecordsReadAheadAreTheRecordsReadOneByOne)
{
    // The small city's project is a memory file: the records are decoded
    // where they lie.
    CityLayers city;
    checkRecordsReadAhead(*city.project, city);
}

// The small city's project as a file that copies what it reads: the
// records are read into the window and served from it.
struct CopyingFile : vxl::IReadFile {
    // Takes a reference of its own to the inner file and gives it back on destruction, so the
    // wrapper can be used and dropped independently of the fixture that opened the file.
    explicit CopyingFile(vxl::IReadFile* inner_) : inner(inner_) { inner->grab(); }
    ~CopyingFile() override { inner->drop(); }
    // All calls go through to the inner file, so the contents are identical. What differs is that
    // the project meets a file that isn't a CMemoryFile and gets its records through reads into a
    // buffer.
    int32_t read(void* buffer, uint32_t size) override { return inner->read(buffer, size); }
    int32_t readAt(int64_t offset, void* buffer, uint32_t size) override { return inner->readAt(offset, buffer, size); }
    bool seek(int32_t to, bool relative) override { return inner->seek(to, relative); }
    int32_t getSize() const override { return inner->getSize(); }
    int32_t getPos() const override { return inner->getPos(); }
    const stringw& getFileName() const override { return inner->getFileName(); }
    vxl::IReadFile* inner;
};

TEST(ProjectLayer, PrimitiveRecordsReadAheadFromAFileThatCopiesAreTheRecordsReadOneByOne)
{
    CityLayers city;
    auto* copying = new CopyingFile(city.file);
    {
        // The project lives in an inner block so that it goes before the test drops its reference
        // to the file, and before the fixture closes the file beneath.
        CNVMMapFile p(copying, nullptr);
        ASSERT_TRUE(p.isValid());
        checkRecordsReadAhead(p, city);
        // The window was used.
        SPrimitiveWindow ahead;
        std::vector<SMapPrimitive> out;
        // Asks for one record of each layer in turn until the window has taken hold of the file.
        // Layers whose read doesn't fill it are passed over.
        for (uint32_t l = 0; l < p.layerCount() && !ahead.file; ++l)
            p.readPrimitives(p.layer(l), 0, 1, out, ahead);
        EXPECT_EQ(ahead.file, &p);
        // Bytes in the window's own buffer show that the records were copied there. Without this
        // check the comparison above could pass with the window left idle.
        EXPECT_FALSE(ahead.raw.empty());
    }
    copying->drop();
}

// One broken record must cost no more than itself. A vertex range that doesn't fit drops the whole
// object, a run that doesn't fit drops one primitive, and a missing style leaves a primitive
// without a material.
TEST(ProjectLayer, RecordsThatDoNotFitAreDroppedWithALogLine)
{
    mpw::project p = mpw::layer_sample("UMLRPARK", 0);
    auto& l = p.layers[0];
    l.objects[1].first_vertex = 6;    // 6 + 4 > 8 vertices
    l.primitives[1].first_index = 11; // the line runs past the 12 indices
    l.primitives[2].style = 5;        // no such style-set record
    // More than the table holds. The read gives the records that exist, so those of the other
    // object are built here as well.
    l.objects[0].primitive_count = 40;
    LayerScene s(p);
    // The capture starts before the builds, since the lines are logged while the objects are being
    // built.
    vxetest::LogCapture log;
    EXPECT_EQ(s.build(1), nullptr);
    EXPECT_TRUE(log.contains("the vertices of object 11"));
    std::unique_ptr<CBatchSet> a(s.build(0));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(log.contains("the run of a primitive of object 10"));
    EXPECT_TRUE(log.contains("primitive records 0+40"));
    EXPECT_TRUE(log.contains("style-set record 5"));
    // The area stays, the line is dropped, the sprite has no material, and
    // the records past the object's own (the other object's) still build.
    ASSERT_EQ(a->children.size(), 4u);
    auto* sprite = dynamic_cast<CSpriteBatch*>(a->children[1]);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->material, nullptr);

    // An index resource that holds no indices leaves the run on the vertices.
    mpw::project q = mpw::layer_sample("UMLRPARK", 0);
    // The area is pointed at a resource of another kind. It isn't dropped for that: it is built
    // with no indices, and its run counts the object's vertices directly.
    q.layers[0].primitives[0].index_resource = 2;
    LayerScene t(q);
    std::unique_ptr<CBatchSet> b(t.build(0));
    ASSERT_NE(b, nullptr);
    auto* area = dynamic_cast<CMaterialBatch*>(b->children[0]);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->indices.count, 0);
}

} // namespace
} // namespace vx_layer_test
