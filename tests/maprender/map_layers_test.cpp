/*
 * Checks a map and its layers at work: registration and draw order, hit testing, visibility by
 * scale, selections, distances from a ray and the loading of providers. Cases that need a map
 * build a Frame, hang layers on it and then read back the map's lists, the layers' stage nodes or
 * a log shared by the layers. Locals are destroyed in reverse order, so logs and counters come
 * before the Frame and layers after it; the layers then leave the map while it still exists. Ray
 * cases walk small fixed-point meshes and compare squared distances.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "engine/numbers/map_camera.h"
#include "map_test_support.h"
#include "maprender/batches.h"
#include "maprender/content_providers.h"
#include "maprender/draw_stages.h"
#include "maprender/layer.h"
#include "maprender/map.h"
#include "maprender/map_graphics.h"
#include "maprender/render_names.h"
#include "maprender/scene_node.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace maprender_test {
namespace {

// A layer that logs the map's calls and answers hitTest as told.
struct LoggedLayer : CLayer {
    LoggedLayer(std::vector<std::string>* log_, std::string name_, uint32_t id, CMap* map_, int32_t order, ILayerNode* parent_ = nullptr)
        : CLayer(id, map_, parent_, order, 0), log(log_), name(std::move(name_))
    {
    }
    CLayerIntersector* hitTest(const SPickRecord&) override
    {
        log->push_back("hit " + name);
        // The log entry is written before this choice, so a layer that was asked but missed still
        // shows up in the log.
        return answers ? &intersector : nullptr;
    }
    void setSuppressed(bool v) override
    {
        log->push_back(std::string(v ? "moving " : "still ") + name);
        // The base call keeps the real effect on the stage nodes; the override adds only the log
        // entry.
        CLayer::setSuppressed(v);
    }
    void updateForCamera(MapCamera* camera, bool loading) override
    {
        log->push_back("update " + name);
        CLayer::updateForCamera(camera, loading);
    }
    // Borrowed from the test, so the vector has to outlive the layer.
    std::vector<std::string>* log;
    std::string name;
    bool answers = false;
};

// Member order matters: root and map both take the address of stages in their constructors, and on
// destruction the map goes first, then the root, then the stages.
struct Frame {
    Frame() : stages(nullptr, nullptr, nullptr), root(&stages, nullptr), map(&stages) {}
    CDrawStageSet stages;
    CSceneNode root;
    CMap map;
};

TEST(MapRegistry, LayersByDrawOrderAndHitTestsTopmostFirst)
{
    std::vector<std::string> log;
    Frame f;
    // With no layers the search ends in null and the collection in a count of 0.
    EXPECT_EQ(f.map.hitTest(SPickRecord()), nullptr);
    SPickQuery none;
    EXPECT_EQ(f.map.collectHits(none), 0);
    // A map refuses to be given a parent, here even itself, and it is its own answer to getMap.
    EXPECT_FALSE(f.map.setParent(&f.map));
    EXPECT_EQ(f.map.getMap(), &f.map);
    // The map was handed only the stage set, yet its node hangs under the root. The root therefore
    // has to be built on the same stages before the map is.
    EXPECT_EQ(f.map.getSceneNode()->parent, &f.root);

    LoggedLayer first5(&log, "first 5", 1, &f.map, 5);
    LoggedLayer three(&log, "3", 2, &f.map, 3);
    LoggedLayer second5(&log, "second 5", 3, &f.map, 5);
    // The list ascends by draw order, and among equal orders a later layer goes in front of an
    // earlier one. Orders 5, 3, 5 thus give 3, second 5, first 5, with the topmost layer last.
    EXPECT_EQ(f.map.layersByOrder(), (std::vector<CLayer*>{&three, &second5, &first5}));

    // No layer answers yet, so the walk runs from the back of the list to its front and asks all
    // three.
    EXPECT_EQ(f.map.hitTest(SPickRecord()), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"hit first 5", "hit second 5", "hit 3"}));

    log.clear();
    second5.answers = true;
    three.answers = true;
    // The first answer ends the walk: "3" would answer too, but lies below "second 5" and is not
    // asked.
    EXPECT_EQ(f.map.hitTest(SPickRecord()), &second5.intersector);
    EXPECT_EQ(log, (std::vector<std::string>{"hit first 5", "hit second 5"}));

    SPickQuery q;
    // Unlike hitTest, collectHits goes on after an answer and gathers each one, topmost first.
    EXPECT_EQ(f.map.collectHits(q), 2);
    EXPECT_EQ(q.hits, (std::vector<CLayerIntersector*>{&second5.intersector, &three.intersector}));

    // Per-frame work goes by id; camera movement reaches the layers once.
    log.clear();
    // Ids 1, 2 and 3 belong to "first 5", "3" and "second 5", which differs from the draw order
    // and so shows which list is walked.
    f.map.updateLayers(nullptr, false);
    EXPECT_EQ(log, (std::vector<std::string>{"update first 5", "update 3", "update second 5"}));
    log.clear();
    f.map.setCameraMoving(true);
    // Repeating the same state is dropped by the map, so the log holds three entries and not six.
    f.map.setCameraMoving(true);
    EXPECT_EQ(log, (std::vector<std::string>{"moving first 5", "moving 3", "moving second 5"}));
    log.clear();
    // Called directly, setSuppressed is passed on to the three layers.
    f.map.setSuppressed(false);
    EXPECT_EQ(log.size(), 3u);
}

TEST(MapRegistry, ALayerLeavingTakesEveryEntryOfItsIdAndChildLayersAreOwned)
{
    std::vector<std::string> log;
    Frame f;
    LoggedLayer keep(&log, "keep", 7, &f.map, 1);
    {
        LoggedLayer gone(&log, "gone", 7, &f.map, 2);
        // The id index accepts duplicates: both layers are filed under 7.
        EXPECT_EQ(f.map.layersById().count(7), 2u);
    }
    // Removal from the index goes by id, not by layer, so the entry of keep disappears along with
    // that of gone. The draw-order list is cleaned by layer and still holds keep.
    EXPECT_EQ(f.map.layersById().count(7), 0u);
    EXPECT_EQ(f.map.layersByOrder(), (std::vector<CLayer*>{&keep}));

    // A layer whose parent is the map is deleted by the map's clear.
    auto* owned = new LoggedLayer(&log, "owned", 9, &f.map, 4, &f.map);
    EXPECT_EQ(owned->getParent(), &f.map);
    EXPECT_EQ(owned->getSceneNode()->parent, f.map.getSceneNode());
    // The owned layer is deleted here, so its pointer must not be used afterwards. The layer keep
    // has no parent and is a local: the map only forgets it, and it is destroyed at the end of the
    // test.
    f.map.clear();
    EXPECT_TRUE(f.map.layersByOrder().empty());
}

TEST(LayerBase, RangeSuppressionAndTheFourthStage)
{
    Frame f;
    auto camera = std::make_unique<MapCamera>(nullptr, rect<int>(0, 0, 480, 800), fixed::fromInt(96), 1000,
                                              box3d<fixed>({F(0), F(0), F(0)}, {F(10000), F(10000), F(2000)}),
                                              vector3d<fixed>(F(5000), F(5000), F(1000)));
    // SuppressedHides is what lets camera movement hide this layer; the plain layer at the end is
    // built without it.
    CLayer layer(1, &f.map, nullptr, 0, CLayer::SuppressedHides);
    layer.minScale = F(2);
    layer.maxScale = F(4);
    // Sets the scale, runs the layer's update and reads the Hidden flag of the first stage. The
    // layer keeps that state after the call, so the checks that follow build on the last scale
    // used.
    auto shownAt = [&](float scale) {
        camera->scale = F(scale);
        layer.updateForCamera(camera.get(), false);
        return !(layer.stageNodes[0]->flags & CSceneNode::Hidden);
    };
    // The lower bound is exclusive and the upper one inclusive: with 2 and 4, scale 2 hides, 2.01
    // and 4 show, and 4.01 hides.
    EXPECT_FALSE(shownAt(2));
    EXPECT_TRUE(shownAt(2.01f));
    EXPECT_TRUE(shownAt(4));
    EXPECT_FALSE(shownAt(4.01f));

    // Brings the layer back into range first, so that the hiding seen next can come only from the
    // camera's movement.
    EXPECT_TRUE(shownAt(3));
    f.map.setCameraMoving(true);
    EXPECT_TRUE(layer.stageNodes[0]->flags & CSceneNode::Hidden);
    f.map.setCameraMoving(false);
    EXPECT_FALSE(layer.stageNodes[0]->flags & CSceneNode::Hidden);

    // The fourth stage follows the layer out of range only above its scale.
    layer.fourthStageScale = F(3);
    // With the minimum at 5 and the maximum still at 4 no scale is in range, so the first stage is
    // hidden at both scales tried below.
    layer.minScale = F(5);
    // Hidden is cleared by hand to give a known start. At scale 3, equal to fourthStageScale, the
    // update leaves the node shown; at 3.01 it hides it.
    layer.stageNodes[3]->flags &= ~static_cast<uint32_t>(CSceneNode::Hidden);
    EXPECT_FALSE(shownAt(3));
    EXPECT_FALSE(layer.stageNodes[3]->flags & CSceneNode::Hidden);
    EXPECT_FALSE(shownAt(3.01f));
    EXPECT_TRUE(layer.stageNodes[3]->flags & CSceneNode::Hidden);

    // Without flag 0x20 suppression changes nothing.
    CLayer plain(2, &f.map, nullptr, 0, 0);
    camera->scale = F(1);
    plain.updateForCamera(camera.get(), false);
    plain.setSuppressed(true);
    EXPECT_FALSE(plain.stageNodes[0]->flags & CSceneNode::Hidden);
}

// ---------------------------------------------------------------- selections

struct Symbols : ISelectionSymbols {
    // The lookup key is the address of the material being replaced. The scale is stored before the
    // key is compared, so lastScale shows the latest call even when the key is unknown.
    CBasicMaterial* materialForKey(uintptr_t key, float scale) override
    {
        lastScale = scale;
        if (key != reinterpret_cast<uintptr_t>(known))
            return nullptr;
        return scale > 1000.0f ? far : near;
    }
    CBasicMaterial* known = nullptr;
    CBasicMaterial* near = nullptr;
    CBasicMaterial* far = nullptr;
    float lastScale = 0;
};

// Makes a heap batch with one run of three vertices, and the caller takes ownership. The tag
// becomes the key by which selections are found.
CMaterialBatch* batchWith(uint32_t tag, CBasicMaterial* m) { return new CMaterialBatch(tag, new SPrimitiveRun[1]{SPrimitiveRun{6, 0, 3}}, 1, m); }

TEST(Selection, MaterialFromTheSymbolsOrTheHighlight)
{
    auto* highlight = new CMaterial(0, 0, 0);
    auto* own = new CMaterial(1, 0, 0);
    // New materials start without a reference. The test takes its own on these three, so they
    // outlive the containers and are dropped at the end; highlight is left to the containers
    // alone.
    own->grab();
    auto* nearM = new CMaterial(2, 0, 0);
    auto* farM = new CMaterial(3, 0, 0);
    nearM->grab();
    farM->grab();
    {
        MapSelectionContainer plain(highlight, boost::shared_ptr<ISelectionSymbols>(), nullptr);
        EXPECT_EQ(highlight->referenceCount, 1);
        // Without symbols the object's own material plays no part and the highlight is used.
        EXPECT_EQ(plain.selectionMaterial(nullptr, own, 5), highlight);

        auto symbols = boost::make_shared<Symbols>();
        symbols->known = own;
        symbols->near = nearM;
        symbols->far = farM;
        auto camera = std::make_unique<MapCamera>(nullptr, rect<int>(0, 0, 480, 800), fixed::fromInt(96), 1000,
                                                  box3d<fixed>({F(0), F(0), F(0)}, {F(10000), F(10000), F(2000)}),
                                                  vector3d<fixed>(F(5000), F(5000), F(1000)));
        MapSelectionContainer withSymbols(highlight, symbols, camera.get());
        // With no material there is no key to look up, so the highlight is the fallback here too.
        EXPECT_EQ(withSymbols.selectionMaterial(nullptr, nullptr, 5), highlight);
        camera->scale = F(500);
        // The lookup is given the camera's scale, 500, and not the 5 passed in the call. As 500 is
        // not above 1000, the near material comes back.
        EXPECT_EQ(withSymbols.selectionMaterial(nullptr, own, 5), nearM);
        EXPECT_EQ(symbols->lastScale, 500.0f);
        camera->scale = F(5000);
        EXPECT_EQ(withSymbols.selectionMaterial(nullptr, own, 5), farM);
        // One reference for each living container: handing out the material through
        // selectionMaterial adds none.
        EXPECT_EQ(highlight->referenceCount, 2);
    }
    // Both containers released their reference: the material is gone (ASan
    // would report it otherwise). The others are ours.
    own->drop();
    nearM->drop();
    farM->drop();
}

TEST(Selection, RecordsLiveInTheContainerAndTheirLayer)
{
    Frame f;
    auto* highlight = new CMaterial(0, 0, 0);
    highlight->colours.fill(1, 0x80FF2A00u);
    MapSelectionContainer container(highlight, boost::shared_ptr<ISelectionSymbols>(), nullptr);
    // Clearing an empty container is allowed, and a search in it gives null.
    container.clearSelection();
    EXPECT_EQ(container.findSelection(1), nullptr);

    CLayer layer(1, &f.map, nullptr, 0, 0);
    auto* own = new CMaterial(9, 0, 0);
    // The map's keys 1 to 3 only fix the order in which the batches are taken; records are found
    // later by batch tag, 11 or 12.
    std::map<uint32_t, IGraphics*> chosen;
    // These pointers keep owning the source batches, which is possible because the selection works
    // on copies.
    std::unique_ptr<CMaterialBatch> a(batchWith(11, own)), b(batchWith(11, own)), c(batchWith(12, own));
    chosen[1] = a.get();
    chosen[2] = b.get();
    chosen[3] = c.get();
    EXPECT_EQ(layer.selectObjects(chosen, &container), 3);
    ASSERT_EQ(container.selections().size(), 3u);
    EXPECT_EQ(layer.selections.size(), 3u);
    // Copies drawn with the highlight material, their nodes under the fourth stage.
    auto* copy = dynamic_cast<CMaterialBatch*>(container.selections()[0]->graphics);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->material, highlight);
    EXPECT_EQ(container.selections()[0]->node->parent, layer.stageNodes[3]);
    // The tag of the batch, 11, also serves as the order of its node.
    EXPECT_EQ(container.selections()[0]->node->order, 11);
    // Two records of one key: the first added.
    EXPECT_EQ(container.findSelection(11), container.selections()[0]);

    // A record takes itself out of both the container and its layer when deleted, so neither list
    // is left with a dangling pointer. The later record moves down to index 1.
    delete container.selections()[1];
    EXPECT_EQ(container.selections().size(), 2u);
    EXPECT_EQ(layer.selections.size(), 2u);

    container.clearSelection();
    EXPECT_TRUE(container.selections().empty());
    EXPECT_TRUE(layer.selections.empty());
    EXPECT_EQ(container.findSelection(12), nullptr);

    // Entries the layer deletes while clearing leave its list alone and
    // leave the container.
    EXPECT_EQ(layer.selectObjects(chosen, &container), 3);
    // This time the deletion starts from the layer's side, and the container has to end up empty
    // as well.
    layer.clear();
    EXPECT_TRUE(layer.selections.empty());
    EXPECT_TRUE(container.selections().empty());
    // The records' nodes are gone from the fourth stage too, not just the list entries.
    EXPECT_EQ(layer.stageNodes[3]->firstChild, nullptr);
}

TEST(Selection, DynamicObjectsHangUnderTheThirdStage)
{
    Frame f;
    CLayer layer(1, &f.map, nullptr, 0, 0);
    // The constructor enters the object in the layer's list and hangs its node in the scene, so no
    // separate add call is made.
    auto* d = new CMapDynamics(&layer, batchWith(4, nullptr));
    EXPECT_EQ(layer.dynamics, (std::vector<CMapDynamics*>{d}));
    EXPECT_EQ(d->node->parent, layer.stageNodes[2]);
    // The node refers to the graphic without owning it; if this flag were set, deleting the node
    // would be expected to take the graphic with it.
    EXPECT_FALSE(d->node->flags & CSceneNode::OwnsGraphics);
    EXPECT_TRUE(d->node->flags & CSceneNode::Attached);
    delete d;
    EXPECT_TRUE(layer.dynamics.empty());
    EXPECT_EQ(layer.stageNodes[2]->firstChild, nullptr);
    new CMapDynamics(&layer, batchWith(5, nullptr)); // deleted by the layer
}

// ---------------------------------------------------------------- distance from a ray

CVertexMaterialBatch* meshOf(std::initializer_list<double> coords, int32_t kind, uint32_t count)
{
    // The run's count is taken as given and must match the coordinates, three to a vertex: nine
    // numbers go with a count of 3.
    auto* b = new CVertexMaterialBatch(1, new SPrimitiveRun[1]{SPrimitiveRun{kind, 0, count}}, 1, nullptr);
    fillStream(b->vertices, coords, true);
    return b;
}

// The distance is squared: the "outside" ray at x = 6 passes 2 units from the corner (4, 0, 0),
// which gives 4.
struct RayCase {
    const char* what;
    vector3d<fixed> origin;
    float distance;
    vector3d<fixed> point;
};

TEST(RayDistance, TrianglesEdgesAndPoints)
{
    const vector3d<fixed> down(F(0), F(0), F(-1));
    // A right triangle in the plane z = 0 with its corner Vi at the origin, so rays along z meet
    // it at their own x and y.
    std::unique_ptr<CVertexMaterialBatch> tri(meshOf({0, 0, 0, 4, 0, 0, 0, 4, 0}, 6, 3));
    const RayCase cases[] = {
        {"inside", {F(1), F(1), F(10)}, 0, {F(1), F(1), F(0)}},
        {"behind the origin", {F(1), F(1), F(-10)}, 0, {F(1), F(1), F(0)}},
        {"edge Vi-Vj", {F(2), F(0), F(10)}, 0, {F(2), F(0), F(0)}},
        {"edge Vi-Vk", {F(0), F(3), F(10)}, 0, {F(0), F(3), F(0)}},
        {"vertex Vi", {F(0), F(0), F(10)}, 0, {F(0), F(0), F(0)}},
        {"outside", {F(6), F(0), F(10)}, 4, {F(4), F(0), F(0)}},
    };
    for (const RayCase& c : cases) {
        // A new object for each case, since best and bestPoint carry over from one enumeration to
        // the next.
        CGraphicsDistanceFromRay ray(c.origin, down);
        tri->enumerate(ray);
        EXPECT_NEAR(toFloat(ray.best), c.distance, 1e-3f) << c.what;
        EXPECT_NEAR(toFloat(ray.bestPoint.x), toFloat(c.point.x), 1e-3f) << c.what;
        EXPECT_NEAR(toFloat(ray.bestPoint.y), toFloat(c.point.y), 1e-3f) << c.what;
    }

    // Through the edge Vj-Vk the face test fails; the edge's segment test
    // finds the touch.
    CGraphicsDistanceFromRay onFarEdge({F(2), F(2), F(10)}, down);
    // The point (2, 2, 0) lies on x + y = 4, the edge opposite the first vertex. The face test
    // leaves out that edge, though it accepts the two edges that meet in Vi.
    EXPECT_FALSE(pointInTriangle3d(getVertex(tri->vertices, 0), getVertex(tri->vertices, 1), getVertex(tri->vertices, 2),
                                   vector3d<fixed>(F(2), F(2), F(0))));
    tri->enumerate(onFarEdge);
    EXPECT_NEAR(toFloat(onFarEdge.best), 0.0f, 1e-3f);
    EXPECT_NEAR(toFloat(onFarEdge.bestPoint.x), 2.0f, 1e-3f);

    // A point behind the origin is measured to the whole line, a segment
    // to the half-line.
    std::unique_ptr<CVertexMaterialBatch> pointBehind(meshOf({0, 0, 5}, 0, 1));
    CGraphicsDistanceFromRay p({F(1), F(0), F(0)}, down);
    pointBehind->enumerate(p);
    // The line x = 1, y = 0 passes the point (0, 0, 5) at distance 1, although the point lies
    // behind the origin.
    EXPECT_NEAR(toFloat(p.best), 1.0f, 1e-4f);
    std::unique_ptr<CVertexMaterialBatch> segmentBehind(meshOf({0, 0, 5, 0, 0, 6}, 1, 2));
    CGraphicsDistanceFromRay s({F(1), F(0), F(0)}, down);
    segmentBehind->enumerate(s);
    // The nearest pair is the origin (1, 0, 0) and the end (0, 0, 5), so the square is 1 + 25 =
    // 26.
    EXPECT_NEAR(toFloat(s.best), 26.0f, 1e-3f);

    // Equal distances: the first point stays.
    std::unique_ptr<CVertexMaterialBatch> twins(meshOf({1, 0, 0, -1, 0, 0}, 0, 2));
    CGraphicsDistanceFromRay t({F(0), F(0), F(10)}, down);
    twins->enumerate(t);
    EXPECT_NEAR(toFloat(t.best), 1.0f, 1e-4f);
    // Both points are 1 away, and only a strictly smaller distance replaces the best one.
    EXPECT_EQ(t.bestPoint.x, F(1));
}

TEST(RayDistance, AnExactTouchEndsTheWalkAndNothingMeasuredLeavesAKnownPoint)
{
    const vector3d<fixed> down(F(0), F(0), F(-1));
    // Two triangles in one list; the first is hit, the second never read.
    std::unique_ptr<CVertexMaterialBatch> mesh(meshOf({0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 1, 4, 0, 1, 0, 4, 1}, 6, 6));
    CGraphicsDistanceFromRay ray({F(1), F(1), F(10)}, down);
    mesh->enumerate(ray);
    EXPECT_TRUE(ray.best.isZero());
    // The ray crosses both triangles, at z = 0 and at z = 1, so a z of 0 shows that the first
    // one's point was kept.
    EXPECT_EQ(toFloat(ray.bestPoint.z), 0.0f);

    // No vertex stream: nothing measured, a zero point, the largest distance.
    CMaterialBatch bare(1, new SPrimitiveRun[1]{SPrimitiveRun{6, 0, 3}}, 1, nullptr);
    CGraphicsDistanceFromRay none({F(1), F(1), F(10)}, down);
    // A leftover value, so that the zero point checked below can only come from restart.
    none.bestPoint = vector3d<fixed>(F(9), F(9), F(9));
    none.restart();
    bare.enumerate(none);
    EXPECT_EQ(none.best.word, 0x7FFFFFFFu);
    EXPECT_EQ(none.bestPoint, vector3d<fixed>());
}

TEST(RayDistance, AWrapperMeasuresTheChildrenOfItsNode)
{
    Frame f;
    CLayer layer(1, &f.map, nullptr, 0, 0);
    const vector3d<fixed> down(F(0), F(0), F(-1));
    // Two children at squared distance 4: the first child's point.
    auto* node = new CSceneNode(layer.stageNodes[3], 0, nullptr);
    new CSceneNode(meshOf({2, 0, 0}, 0, 1), node, nullptr, nullptr);
    new CSceneNode(meshOf({-2, 0, 0}, 0, 1), node, nullptr, nullptr);
    // The wrapper's own graphic at (50, 50, 0) would give a squared distance of 5000; the result
    // of 4 shows that the node's children are measured instead.
    CMapSelection sel(nullptr, &layer, meshOf({50, 50, 0}, 0, 1), node);
    fixed d;
    vector3d<fixed> at;
    sel.distanceFromRay({F(0), F(0), F(10)}, down, d, at);
    EXPECT_NEAR(toFloat(d), 4.0f, 1e-4f);
    EXPECT_EQ(at.x, F(2));

    // Children without graphics: the largest distance.
    auto* empty = new CSceneNode(layer.stageNodes[3], 0, nullptr);
    // This child carries no graphic, so the walk has nothing to measure and the distance stays at
    // its largest value.
    new CSceneNode(empty, 1, nullptr);
    CMapSelection hollow(nullptr, &layer, nullptr, empty);
    hollow.distanceFromRay({F(0), F(0), F(10)}, down, d, at);
    EXPECT_EQ(d.word, 0x7FFFFFFFu);
}

// ---------------------------------------------------------------- wrappers and providers

struct Counting : CBatch {
    explicit Counting(int* deaths_) : CBatch(33, SPrimitiveRun{0, 0, 1}), deaths(deaths_) {}
    ~Counting() override { ++*deaths; }
    // The clone shares the counter and ignores the stream, so deaths counts originals and copies
    // together.
    IGraphics* cloneWithVertices(const SVertexStream*) const override { return new Counting(deaths); }
    int* deaths;
};

TEST(GraphicsObjects, AWrapperOwnsItsInnerGraphicAndCopiesIt)
{
    int deaths = 0;
    Frame f;
    CLayer layer(1, &f.map, nullptr, 0, 0);
    {
        CVXGraphicsObject object(&layer, new Counting(&deaths));
        EXPECT_EQ(object.getKind(), 5u);
        // The wrapper reports a kind of its own but takes its key, 33, from the inner graphic.
        EXPECT_EQ(object.getKey(), 33u);
        std::unique_ptr<IGraphics> copy(object.cloneWithVertices(nullptr));
        auto* vx = dynamic_cast<CVXGraphicsObject*>(copy.get());
        ASSERT_NE(vx, nullptr);
        EXPECT_EQ(vx->layer, &layer);
        EXPECT_NE(vx->inner, object.inner);
    }
    // The original and its clone each died exactly once: a shared inner graphic or a leak would
    // give another count.
    EXPECT_EQ(deaths, 2);
}

struct LoadingProvider : IContentProvider {
    uint32_t kind() const override { return 1; }
    uint32_t loadClass() const override { return 3; }
    // Only counts the call; it does not report the loading as finished.
    void stop() override { ++stops; }
    int stops = 0;
};

struct Waiting : IDynamicLoadCallback {
    void onLoadingFinished() override { ++finished; }
    void onLoadingRetry(int32_t) override { ++retries; }
    int finished = 0;
    int retries = 0;
};

TEST(Providers, RegistryStartsLoadersAndReportsWhenAllHaveFinished)
{
    CProviderRegistry registry;
    ASSERT_NE(registry.commonProvider(), nullptr);
    EXPECT_EQ(registry.commonProvider()->providerId, 0);
    // The cast merely supplies a non-null pointer to store. It does not point to a material
    // provider, so nothing may call through it.
    EXPECT_TRUE(registry.commonProvider()->setMaterialProvider(reinterpret_cast<IMaterialProvider*>(&registry)));
    EXPECT_FALSE(registry.commonProvider()->setMaterialProvider(nullptr));
    EXPECT_EQ(registry.registerProvider(nullptr), -1);

    auto* a = new LoadingProvider;
    auto* b = new LoadingProvider;
    // The ids given to these two providers start at 2; the common provider, made by the registry
    // itself, has 0.
    EXPECT_EQ(registry.registerProvider(a), 2);
    EXPECT_EQ(registry.registerProvider(b), 3);
    EXPECT_EQ(a->registry, &registry);
    // Both providers have load class 3 and kind 1, and the one registered first is found.
    EXPECT_EQ(registry.findProvider(3, 1), a);
    EXPECT_EQ(registry.findProvider(3, 7), nullptr);

    Waiting w;
    registry.startLoading(nullptr, &w, 0);
    EXPECT_TRUE(a->busy && b->busy);
    // A notification from a busy provider reaches the callback as a retry and leaves it pending.
    a->notifyOwner();
    EXPECT_EQ(w.retries, 1);
    EXPECT_EQ(registry.pendingCallback(), &w);
    // Provider b is still busy, so nothing is reported yet; the callback comes with the last one
    // to finish.
    a->finished();
    EXPECT_EQ(w.finished, 0);
    b->reportFinished();
    EXPECT_EQ(w.finished, 1);
    EXPECT_EQ(registry.pendingCallback(), nullptr);
    // The callback was released after its one report, so a late repeat has no one to call.
    b->reportFinished();
    EXPECT_EQ(w.finished, 1);

    registry.stopAll();
    EXPECT_EQ(a->stops + b->stops, 2);
}

} // namespace
} // namespace maprender_test
