// The map content provider over projects written by the fixture writer, with
// a scripted camera and a layer double: the level choice, the tile walk and
// its reference counts, the shortcut inside the last rectangle, mode 1,
// abandoned loads, damaged indices, the graphics of a layer in a box, and a
// stress run of camera jumps while the worker thread loads.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/files.h"
#include "engine/numbers/map_camera.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "fixtures/map_project_writer.h"
#include "map_test_support.h"
#include "maprender/batches.h"
#include "maprender/layer.h"
#include "maprender/map.h"
#include "maprender/render_resources.h"
#include "maprender/scene_node.h"
#include "maprender/space_manager.h"
#include "maprender/vx_layer.h"
#include "maprender/vx_provider.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace vx_provider_test {
namespace {

namespace mp = fixtures::mapproject;
using maprender_test::F;

// ---------------------------------------------------------------- projects

// A square map of `size` map units whose level k has 2^k x 2^k tiles, with
// a house layer (0) and a label layer (1) that mode 1 leaves alone.
struct Project {
    explicit Project(std::vector<float> thresholds, float size = 256)
    {
        const float box[6] = {0, 0, 0, size, size, 0};
        std::copy(box, box + 6, p.box);
        for (size_t k = 0; k < thresholds.size(); ++k) {
            mp::level l;
            l.threshold = thresholds[k];
            l.width = l.height = 1u << k;
            l.cell = size / static_cast<float>(l.width);
            p.levels.push_back(l);
        }
        mp::layer houses;
        houses.code = "UMLRHOUS";
        mp::layer labels;
        labels.code = "UMLRULBL";
        labels.flags = CVXProvider::kSkippedInModeOne;
        p.layers = {houses, labels};
        p.layers[1].objects.reserve(8);
    }

    // Object `id` of a layer, held by the given tiles of a level. Give ids
    // in increasing order per layer (the table is also the attribute table).
    void put(uint32_t level, std::vector<uint32_t> tiles, uint32_t id, int16_t layer = 0)
    {
        mp::layer& l = p.layers[static_cast<size_t>(layer)];
        const mp::level& lv = p.levels[level];
        mp::object_record r;
        r.id = id;
        const uint32_t t = tiles.front();
        r.box[0] = static_cast<float>(t % lv.width) * lv.cell;
        r.box[1] = static_cast<float>(t / lv.width) * lv.cell;
        r.box[2] = r.box[0] + lv.cell;
        r.box[3] = r.box[1] + lv.cell;
        const uint32_t index = static_cast<uint32_t>(l.objects.size());
        l.objects.push_back(r);
        for (uint32_t tile : tiles) {
            mp::item it;
            it.object = id;
            it.layer = layer;
            it.first = index;
            it.count = 1;
            p.levels[level].tiles[tile].push_back(it);
        }
    }

    mp::project p;
};

// ---------------------------------------------------------------- doubles

// A graphic tagged with its object, boxed by the object's record.
struct Tagged : IGraphics {
    Tagged(uint32_t id, const float b[4]) : tag(id)
    {
        box = box3d<fixed>({F(b[0]), F(b[1]), F(0)}, {F(b[2]), F(b[3]), F(0)});
    }
    uint32_t getTag() const override { return tag; }
    void getBoundingBox(box3d<fixed>& out) const override { out = box; }
    void collect(CDrawStageSet*, IDrawStage*) override {}
    void enumerate(IGraphicsEnumerator&) override {}
    bool updateVisibility(CDrawStageSet*, const CMatrix4<fixed>*) override { return true; }
    void draw(IRender&) override {}
    void setColor(uint32_t) override {}
    void clearColors() override {}
    uint32_t tag;
    box3d<fixed> box;
};

struct BuildLog {
    std::mutex mutex;
    std::vector<uint32_t> built; // object ids, in build order
    std::vector<CSceneNode*> nodes;
    std::vector<uint32_t> builtIds()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return built;
    }
};

// The layer double: one graphic per object record, its node posted under
// the layer's first stage node.
struct TestLayer : IVXLayerBuilder {
    TestLayer(const SVXLayerArgs& a, BuildLog* log_) : log(log_)
    {
        // Like the project's layers, it hangs under its parent layer.
        IVXLayerBuilder* parent = a.descriptor->parent >= 0 ? a.provider->getLayer(a.descriptor->parent) : nullptr;
        l = new CLayer(a.descriptor->id, a.map, parent ? static_cast<ILayerNode*>(parent->layer()) : a.map,
                       a.descriptor->order, 0);
    }
    ~TestLayer() override { delete l; }
    CLayer* layer() override { return l; }
    IGraphics* buildGraphic(const SMapObjectRecord& record, bool) override
    {
        std::lock_guard<std::mutex> hold(log->mutex);
        log->built.push_back(record.id);
        return new Tagged(record.id, record.box);
    }
    CSceneNode* addGraphicNode(IGraphics* graphic) override
    {
        auto* node = new CSceneNode(graphic, nullptr, nullptr, nullptr);
        l->stageSet->postAttach(node, l->stageNodes[0]);
        std::lock_guard<std::mutex> hold(log->mutex);
        log->nodes.push_back(node);
        return node;
    }
    CLayer* l;
    BuildLog* log;
};

// A worker thread that passes every call on to a real one; the doubles
// below change the calls they watch.
struct ForwardingThread : IThread {
    ForwardingThread() : inner(new CVxeThread()) {}
    ~ForwardingThread() override
    {
        if (inner)
            inner->drop();
    }
    // Ends the real thread while the double's own members still live (its
    // job may still call them on the way out).
    void dropInner()
    {
        inner->drop();
        inner = nullptr;
    }
    bool IsBusy() const override { return inner->IsBusy(); }
    bool RequestNotify() override { return inner->RequestNotify(); }
    bool PostJob(ThreadJobFunction f, void* a) override { return inner->PostJob(f, a); }
    void SleepMicroseconds(uint32_t us) override { inner->SleepMicroseconds(us); }
    void Terminate() override { inner->Terminate(); }
    void Yield() override { inner->Yield(); }
    void Lock(int value, int which) override { inner->Lock(value, which); }
    CVxeThread* inner;
};

// The worker thread with a gate in its yield: a closed gate holds the job
// between two items, outside the content lock.
struct GatedThread : ForwardingThread {
    ~GatedThread() override
    {
        open();
        dropInner();
    }
    void Yield() override
    {
        if (closed.load() && passes.fetch_sub(1) <= 0) {
            waiting.release();
            gate.acquire();
            gate.release();
        }
        inner->Yield();
    }
    // Closed after `n` more yields pass.
    void close(int n = 0)
    {
        passes = n;
        if (!closed.exchange(true))
            gate.acquire();
    }
    void open()
    {
        if (closed.exchange(false))
            gate.release();
    }
    std::atomic<bool> closed{false};
    std::atomic<int> passes{0};
    QSemaphore gate{1};
    QSemaphore waiting;
};

// The worker thread with a stop where a load that ran to its end has let
// the request flag go and not yet told its end: once armed, the worker's
// first release of flag 2 after it let the content flag go waits there
// until the test lets it on.
struct ReportStopThread : ForwardingThread {
    ~ReportStopThread() override
    {
        letOn();
        dropInner();
    }
    bool PostJob(ThreadJobFunction f, void* a) override
    {
        if (inner->IsBusy())
            return false;
        job = f;
        argument = a;
        return inner->PostJob(&ReportStopThread::run, this);
    }
    void Lock(int value, int which) override
    {
        inner->Lock(value, which);
        if (!onWorker() || value != 0)
            return;
        if (which == 1)
            contentLetGo = true;
        else if (which == 2 && contentLetGo && armed.exchange(false)) {
            stopped.release();
            gate.acquire();
        }
    }
    static bool& onWorker()
    {
        static thread_local bool worker = false;
        return worker;
    }
    static uint32_t run(void* self)
    {
        auto* t = static_cast<ReportStopThread*>(self);
        onWorker() = true;
        t->contentLetGo = false;
        return t->job.load()(t->argument.load());
    }
    void arm() { armed = true; }
    bool waitStopped() { return stopped.tryAcquire(1, 20000); }
    void letOn()
    {
        if (gate.available() == 0)
            gate.release();
    }
    std::atomic<ThreadJobFunction> job{nullptr};
    std::atomic<void*> argument{nullptr};
    bool contentLetGo = false; // the worker's own
    std::atomic<bool> armed{false};
    QSemaphore stopped;
    QSemaphore gate;
};

struct Finishes : IDynamicLoadCallback {
    void onLoadingFinished() override { ++finished; }
    void onLoadingRetry(int32_t) override { ++retries; }
    std::atomic<int> finished{0};
    std::atomic<int> retries{0};
};

template <class Pred>
bool waitFor(Pred pred)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > 20000)
            return false;
        QThread::msleep(1);
    }
    return true;
}

// A view over a project: the space manager's stage set, map and registry,
// the provider (on a worker thread unless told otherwise) and a camera whose
// visible rectangle and height the test sets.
struct Harness {
    explicit Harness(const std::string& projectBytes, IThread* thread_ = nullptr, bool withThread = true,
                     bool ownLayers = false)
        : bytes(projectBytes),
          camera(std::make_unique<MapCamera>(nullptr, rect<int>(0, 0, 480, 800), fixed::fromInt(96), 1000,
                                             box3d<fixed>({F(0), F(0), F(0)}, {F(256), F(256), F(2000)}),
                                             vector3d<fixed>(F(128), F(128), F(1000)))),
          manager(nullptr, camera.get(), nullptr)
    {
        if (thread_) {
            thread = thread_;
        } else if (withThread) {
            thread = new CVxeThread();
        }
        vxl::CMemoryFile* file =
            vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), stringw(u"test.vx"), false);
        VXLayerFactory doubles = [this](const SVXLayerArgs& a) { return new TestLayer(a, &log); };
        provider = new CVXProvider(file, thread, manager.map(), ownLayers ? VXLayerFactory() : doubles);
        file->drop();
        manager.addContentProvider(provider);
    }
    ~Harness()
    {
        // The registry deletes the provider, which ends its job.
        manager.stopLoading();
        if (thread)
            thread->drop();
    }

    void look(float x0, float y0, float x1, float y1, float value)
    {
        camera->view->groundArea.bounds = rect<fixed>(F(x0), F(y0), F(x1), F(y1));
        camera->position.z = F(value);
        camera->scale = F(value);
        camera->view->valid = 1;
    }
    void load(int32_t mode = 0) { manager.providers()->startLoading(manager.stageSet(), &finishes, mode); }
    bool idle()
    {
        return waitFor([&] { return !provider->jobRunning() && !(thread && thread->IsBusy()); });
    }
    std::set<std::pair<int32_t, int64_t>> tiles() const
    {
        auto v = provider->loadedTiles();
        return {v.begin(), v.end()};
    }
    // One frame's worth of tree upkeep: posted nodes hang in, removed go.
    void frame()
    {
        CThreadFlagLock content(thread, 1);
        manager.stageSet()->updateRoots(false);
    }

    std::string bytes;
    std::unique_ptr<MapCamera> camera;
    CSpaceManager manager;
    IThread* thread = nullptr;
    CVXProvider* provider = nullptr;
    BuildLog log;
    Finishes finishes;
};

bool removed(CSceneNode* n) { return (n->flags & CSceneNode::Removed) != 0; }

// ---------------------------------------------------------------- tests

TEST(VXProvider, TheCameraValueChoosesTheLevel)
{
    struct Case {
        float value;
        uint32_t neverChosen; // level with flag bit 2, or 0
        int32_t level;
    } cases[] = {
        {5000, 0, 0}, {1000, 0, 0}, {999, 0, 1}, {500, 0, 1}, {499, 0, 2},
        {200, 0, 2},  {199, 0, 3},  {0, 0, 3},   {999, 1, 2}, {5000, 1, 0},
    };
    for (const Case& c : cases) {
        Project pr({0, 1000, 500, 200});
        if (c.neverChosen)
            pr.p.levels[c.neverChosen].flags = 0x4;
        Harness h(mp::write(pr.p), nullptr, false);
        EXPECT_EQ(h.provider->chooseLevel(F(c.value)), c.level) << c.value << " " << c.neverChosen;
    }
    Project single({0});
    Harness one(mp::write(single.p), nullptr, false);
    EXPECT_EQ(one.provider->chooseLevel(F(0)), 0);
    EXPECT_EQ(one.provider->chooseLevel(F(1e6f)), 0);

    // The map flags say whether the height or the scale is the value.
    Project byScale({0, 1000});
    byScale.p.map_flags = 1;
    Harness s(mp::write(byScale.p), nullptr, false);
    s.look(0, 0, 10, 10, 2000);
    s.camera->scale = F(10);
    s.load();
    EXPECT_EQ(s.provider->level(), 1);
}

TEST(VXProvider, LoadsTheTilesOfTheRectangleAndKeepsSharedObjectsWhileATileHoldsThem)
{
    Project pr({0, 1000});
    pr.put(1, {0}, 10);
    pr.put(1, {0, 1}, 11); // in both lower tiles
    pr.put(1, {1}, 12);
    pr.put(1, {2, 3}, 13);
    Harness h(mp::write(pr.p));

    h.look(10, 10, 200, 100, 500); // the two lower tiles
    h.load();
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.finishes.finished.load(), 1);
    EXPECT_EQ(h.tiles(), (std::set<std::pair<int32_t, int64_t>>{{1, 0}, {1, 1}}));
    EXPECT_EQ(h.provider->objectReferences(11), 2);
    EXPECT_EQ(h.provider->objectCount(), 3);
    // Built once, though two tiles hold it.
    const auto built = h.log.builtIds();
    EXPECT_EQ(std::count(built.begin(), built.end(), 11u), 1);
    EXPECT_TRUE(h.provider->loaded());

    const auto nodes11 = h.provider->objectNodes(11);
    const auto nodes12 = h.provider->objectNodes(12);
    ASSERT_EQ(nodes11.size(), 1u);
    ASSERT_EQ(nodes12.size(), 1u);
    h.frame();

    // A smaller rectangle inside the last one keeps what is loaded; one
    // that leaves the right tile releases it: 12 goes, 11 stays with one
    // holder.
    h.look(20, 20, 100, 90, 500);
    h.load();
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.provider->objectReferences(12), 1);
    h.look(5, 10, 100, 100, 500);
    h.load();
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.tiles(), (std::set<std::pair<int32_t, int64_t>>{{1, 0}}));
    EXPECT_EQ(h.provider->objectReferences(11), 1);
    EXPECT_EQ(h.provider->objectReferences(12), 0);
    EXPECT_FALSE(removed(nodes11[0]));
    EXPECT_TRUE(removed(nodes12[0]));
    EXPECT_EQ(h.provider->objectCount(), 2);
    h.frame();

    // A deeper camera value at the same place loads the shallower level's
    // tiles no more: level 0 holds nothing here, so everything goes.
    h.look(10, 10, 100, 100, 5000);
    h.load();
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.provider->level(), 0);
    EXPECT_EQ(h.provider->objectCount(), 0);
    EXPECT_TRUE(removed(nodes11[0]));
}

TEST(VXProvider, AnObjectKeptAcrossManyMovesCountsOnlyItsLoadedTiles)
{
    // 11 lies in both lower tiles; the camera moves from one to the other
    // and back, so 11 never leaves, while each tile is released and loaded
    // again with every move.
    Project pr({0, 1000});
    pr.put(1, {0, 1}, 11);
    Harness h(mp::write(pr.p));
    for (int move = 0; move < 12; ++move) {
        if (move % 2)
            h.look(140, 10, 200, 100, 500);
        else
            h.look(10, 10, 100, 100, 500);
        h.load();
        ASSERT_TRUE(h.idle());
        EXPECT_EQ(h.provider->objectReferences(11), 1) << move;
        h.frame();
    }
    const auto built = h.log.builtIds();
    EXPECT_EQ(std::count(built.begin(), built.end(), 11u), 1);
    // Both tiles again: two holders.
    h.look(10, 10, 200, 100, 500);
    h.load();
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.provider->objectReferences(11), 2);
}

TEST(VXProvider, InsideTheLastRectangleLoadingEndsWithoutReading)
{
    Project pr({0, 1000});
    pr.put(1, {0}, 10);
    pr.put(1, {0}, 20, 1);
    Harness h(mp::write(pr.p));
    h.look(0, 0, 120, 120, 500);
    h.load();
    ASSERT_TRUE(h.idle());
    const uint64_t read = h.provider->tilesRead();
    EXPECT_EQ(h.finishes.finished.load(), 1);

    h.look(10, 10, 110, 110, 600);
    h.load();
    // Told at once, on this thread; nothing was read or posted.
    EXPECT_EQ(h.finishes.finished.load(), 2);
    EXPECT_FALSE(h.provider->jobRunning());
    EXPECT_FALSE(h.provider->busy.load());
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.provider->tilesRead(), read);

    // Leaving the rectangle reads again.
    h.look(10, 10, 130, 110, 600);
    h.load();
    ASSERT_TRUE(h.idle());
    EXPECT_GT(h.provider->tilesRead(), read);
}

TEST(VXProvider, InsideTheLastRectangleTheEndIsToldAlsoWhileTheJobWindsDown)
{
    Project pr({0, 1000});
    pr.put(1, {0}, 10);
    auto* gated = new GatedThread();
    Harness h(mp::write(pr.p), gated);
    // The one item's yield passes; the job then stops in its last yield,
    // after it has reported its end.
    gated->close(1);
    h.look(0, 0, 100, 100, 500);
    h.load();
    ASSERT_TRUE(gated->waiting.tryAcquire(1, 20000));
    EXPECT_EQ(h.finishes.finished.load(), 1);
    EXPECT_TRUE(h.provider->jobRunning());
    EXPECT_TRUE(h.provider->loaded());
    h.look(10, 10, 90, 90, 500);
    h.load();
    EXPECT_EQ(h.finishes.finished.load(), 2);
    EXPECT_FALSE(h.provider->busy.load());
    gated->open();
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.finishes.finished.load(), 2);
}

TEST(VXProvider, ModeOneLeavesFlaggedLayersAndModeZeroBuildsThemLater)
{
    Project pr({0, 1000});
    pr.put(1, {0}, 10);
    pr.put(1, {0}, 20, 1); // label layer, flag 0x40
    pr.p.layers[1].parent = 0; // under the house layer, which owns it
    Harness h(mp::write(pr.p));
    const auto labels = h.provider->findLayerObjects("UMLRULBL");
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->layer()->getParent(), h.provider->getLayer(0)->layer());
    h.look(0, 0, 100, 100, 500);
    h.load(1);
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.log.builtIds(), std::vector<uint32_t>{10});
    EXPECT_EQ(h.provider->objectReferences(20), 1);
    EXPECT_TRUE(h.provider->objectNodes(20).empty());

    // Same rectangle in mode 0: the last load was made in mode 1, so the
    // shortcut does not apply and the label is built now.
    h.load(0);
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.log.builtIds(), (std::vector<uint32_t>{10, 20}));
    EXPECT_EQ(h.provider->objectNodes(20).size(), 1u);
    // And a later mode 1 load inside it needs nothing.
    const uint64_t read = h.provider->tilesRead();
    h.load(1);
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.provider->tilesRead(), read);
}

TEST(VXProvider, ANewRequestAbandonsALongLoadAndTheOldTilesStayUntilTheNewOneCompletes)
{
    Project pr({0, 1000, 500});
    // A: tile 0 of level 2; B: many objects in tile 15; C: tile 5.
    pr.put(2, {0}, 1);
    pr.put(2, {5}, 2);
    for (uint32_t id = 100; id < 140; ++id)
        pr.put(2, {15}, id);
    auto* gated = new GatedThread();
    Harness h(mp::write(pr.p), gated);

    h.look(0, 0, 60, 60, 100); // A
    h.load();
    ASSERT_TRUE(h.idle());
    const auto nodesA = h.provider->objectNodes(1);
    ASSERT_EQ(nodesA.size(), 1u);
    h.frame();

    gated->close();
    h.look(200, 200, 250, 250, 100); // B: the job stops before its first item
    h.load();
    ASSERT_TRUE(gated->waiting.tryAcquire(1, 20000));
    h.look(70, 70, 120, 120, 100); // C
    h.load();
    EXPECT_TRUE(h.provider->restartRequested());
    // Nothing was released meanwhile.
    EXPECT_EQ(h.provider->objectReferences(1), 1);
    EXPECT_FALSE(removed(nodesA[0]));
    EXPECT_TRUE(h.tiles().count({2, 0}));
    gated->open();
    ASSERT_TRUE(h.idle());

    // B built nothing; only C's tile is left; A's object is released.
    const auto built = h.log.builtIds();
    EXPECT_EQ(std::count_if(built.begin(), built.end(), [](uint32_t id) { return id >= 100; }), 0);
    EXPECT_EQ(h.tiles(), (std::set<std::pair<int32_t, int64_t>>{{2, 5}}));
    EXPECT_EQ(h.provider->objectReferences(1), 0);
    EXPECT_TRUE(removed(nodesA[0]));
    EXPECT_EQ(h.provider->objectReferences(2), 1);
    // A and C reported their ends; the abandoned B did not.
    EXPECT_EQ(h.finishes.finished.load(), 2);
}

TEST(VXProvider, TilesOfAnAbandonedLoadGoWithTheNextCompletedLoad)
{
    Project pr({0, 1000, 500});
    for (uint32_t id = 1; id <= 8; ++id)
        pr.put(2, {15}, id);
    pr.put(2, {0}, 50);
    auto* gated = new GatedThread();
    Harness h(mp::write(pr.p), gated);

    gated->close();
    h.look(200, 200, 250, 250, 100);
    h.load();
    ASSERT_TRUE(gated->waiting.tryAcquire(1, 20000)); // before item 1
    gated->open();
    // Let a few items through, then ask for the other corner.
    ASSERT_TRUE(waitFor([&] { return h.log.builtIds().size() >= 2; }));
    h.look(0, 0, 60, 60, 100);
    h.load();
    ASSERT_TRUE(h.idle());
    h.frame();
    EXPECT_EQ(h.tiles(), (std::set<std::pair<int32_t, int64_t>>{{2, 0}}));
    EXPECT_EQ(h.provider->objectCount(), 1);
    // Every node made for tile 15 is marked for removal (the tree drops
    // them once the layer is shown).
    int alive = 0;
    for (CSceneNode* n = h.provider->findLayerObjects("UMLRHOUS").front()->layer()->stageNodes[0]->firstChild; n;
         n = n->nextSibling)
        alive += !removed(n);
    EXPECT_EQ(alive, 1);
}

TEST(VXProvider, DamagedIndicesAreLeftOutAndTheRestLoads)
{
    Project pr({0, 1000});
    pr.put(1, {0}, 10);
    pr.put(1, {0}, 11);
    mp::item badLayer;
    badLayer.object = 12;
    badLayer.layer = 9; // no such layer
    badLayer.count = 1;
    mp::item badRecord;
    badRecord.object = 13;
    badRecord.first = 1000; // past the layer's object table
    badRecord.count = 1;
    mp::item badList;
    badList.object = 14;
    badList.kind = 2 | 4;
    badList.indices = {0, 77777};
    pr.p.levels[1].tiles[0].push_back(badLayer);
    pr.p.levels[1].tiles[0].push_back(badRecord);
    pr.p.levels[1].tiles[0].push_back(badList);
    // Layer 1 claims layer 1 as its parent.
    pr.p.layers[1].parent = 1;
    Harness h(mp::write(pr.p), nullptr, false);
    h.look(0, 0, 256, 256, 500);
    h.load();
    EXPECT_EQ(h.finishes.finished.load(), 1);
    auto built = h.log.builtIds();
    std::sort(built.begin(), built.end());
    // 14's list holds one good index (record 0, object 10's record).
    EXPECT_EQ(built, (std::vector<uint32_t>{10, 10, 11}));
    EXPECT_EQ(h.provider->objectReferences(12), 0);
    EXPECT_EQ(h.provider->objectReferences(13), 1);
    EXPECT_TRUE(h.provider->objectNodes(13).empty());
}

TEST(VXProvider, AnUnreadableProjectLoadsNothingAndSaysSo)
{
    std::string junk(40, '\x7f');
    Harness h(junk);
    EXPECT_EQ(h.provider->mapData(), nullptr);
    h.look(0, 0, 10, 10, 10);
    h.load();
    EXPECT_EQ(h.finishes.finished.load(), 1);
    EXPECT_FALSE(h.provider->jobRunning());
}

// The registry ends every loading job before it deletes any provider: the
// common provider it made first would otherwise go while the map's job
// still builds with its materials.
TEST(VXProvider, TheRegistryEndsTheLoadingJobBeforeItDeletesAProvider)
{
    struct Probe : IContentProvider {
        Probe(IThread* t, std::atomic<int>* seen_) : thread(t), seen(seen_) {}
        ~Probe() override { *seen = thread->IsBusy() ? 1 : 0; }
        uint32_t kind() const override { return 7; }
        uint32_t loadClass() const override { return 0; }
        IThread* thread;
        std::atomic<int>* seen;
    };
    Project pr({0, 1000, 500});
    for (uint32_t id = 1; id <= 4; ++id)
        pr.put(2, {0}, id);
    auto* gated = new GatedThread();
    std::atomic<int> seen{-1};
    {
        auto camera = std::make_unique<MapCamera>(nullptr, rect<int>(0, 0, 480, 800), fixed::fromInt(96), 1000,
                                                  box3d<fixed>({F(0), F(0), F(0)}, {F(256), F(256), F(2000)}),
                                                  vector3d<fixed>(F(128), F(128), F(1000)));
        auto manager = std::make_unique<CSpaceManager>(nullptr, camera.get(), nullptr);
        // Registered before the map's provider, after the common one.
        manager->addContentProvider(new Probe(gated, &seen));
        std::string bytes = mp::write(pr.p);
        vxl::CMemoryFile* file = vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), stringw(u"test.vx"), false);
        manager->addContentProvider(new CVXProvider(file, gated, manager->map()));
        file->drop();
        camera->view->groundArea.bounds = rect<fixed>(F(0), F(0), F(60), F(60));
        camera->position.z = camera->scale = F(100);
        camera->view->valid = 1;
        Finishes finishes;
        gated->close(1);
        manager->providers()->startLoading(manager->stageSet(), &finishes, 0);
        ASSERT_TRUE(gated->waiting.tryAcquire(1, 20000)) << "the job waits between two items";
        // The gate opens a little later, while the registry is being deleted.
        std::thread opener([&] {
            QThread::msleep(100);
            gated->open();
        });
        manager.reset();
        opener.join();
    }
    EXPECT_EQ(seen.load(), 0) << "the job still ran when a provider went";
    gated->drop();
}

// A request that comes in after a load has decided that it is complete,
// but before that load has told its end, makes the job load again: the end
// the waiting callback hears is the end of that newer load, with what it
// asked for loaded, however the two threads meet.
TEST(VXProvider, TheEndOfALoadThatANewRequestOvertookIsNotTheEndOfTheNewRequest)
{
    Project pr({0, 1000});
    pr.put(1, {0}, 10);
    pr.put(1, {3}, 11);
    auto* stopping = new ReportStopThread();
    Harness h(mp::write(pr.p), stopping);
    struct Ends : IDynamicLoadCallback {
        explicit Ends(CVXProvider* p) : provider(p) {}
        void onLoadingFinished() override
        {
            std::lock_guard<std::mutex> hold(mutex);
            seen.push_back(provider->objectCount());
        }
        void onLoadingRetry(int32_t) override {}
        CVXProvider* provider;
        std::mutex mutex;
        std::vector<int32_t> seen; // objects loaded at each end told
    } ends(h.provider);
    auto load = [&] { h.manager.providers()->startLoading(h.manager.stageSet(), &ends, 0); };

    // The first tile only; the job stops before it tells the end.
    h.look(0, 0, 100, 100, 500);
    stopping->arm();
    load();
    ASSERT_TRUE(stopping->waitStopped());
    EXPECT_TRUE(h.provider->loaded());
    // Both tiles, asked for while the job still runs.
    h.look(0, 0, 256, 256, 500);
    load();
    EXPECT_TRUE(h.provider->busy.load());
    stopping->letOn();
    ASSERT_TRUE(h.idle());
    EXPECT_FALSE(h.provider->busy.load());
    EXPECT_EQ(h.provider->objectCount(), 2);
    std::lock_guard<std::mutex> hold(ends.mutex);
    ASSERT_FALSE(ends.seen.empty()) << "the end of loading was never told";
    EXPECT_EQ(ends.seen.back(), 2) << "the end told was the first load's";
}

TEST(VXProvider, ARefusedJobAsksForARetry)
{
    Project pr({0, 1000});
    pr.put(1, {0}, 10);
    auto* gated = new GatedThread();
    Harness h(mp::write(pr.p), gated);
    // Occupy the thread's one job slot.
    QSemaphore hold;
    struct Slot {
        static uint32_t run(void* s)
        {
            static_cast<QSemaphore*>(s)->acquire();
            return 0;
        }
    };
    ASSERT_TRUE(gated->PostJob(&Slot::run, &hold));
    h.look(0, 0, 100, 100, 500);
    h.load();
    EXPECT_EQ(h.finishes.retries.load(), 1);
    EXPECT_FALSE(h.provider->jobRunning());
    hold.release();
    ASSERT_TRUE(h.idle());
    h.load();
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.finishes.finished.load(), 1);
}

TEST(VXProvider, LayerGraphicsInABoxComeFromTheFinestLevel)
{
    const mp::project eight = mp::sample(8);
    Harness h(mp::write(eight), nullptr, false);
    ASSERT_NE(h.provider->mapData(), nullptr);
    const box3d<fixed> all({F(0), F(0), F(-10)}, {F(64), F(64), F(10)});
    std::unique_ptr<SGraphicsTile> houses(h.provider->buildCodeGraphics("UMLRHOUS", all));
    ASSERT_NE(houses, nullptr);
    EXPECT_FALSE(houses->graphics.empty());
    // A corner box keeps only graphics that meet it.
    const box3d<fixed> corner({F(0), F(0), F(-10)}, {F(4), F(4), F(10)});
    std::unique_ptr<SGraphicsTile> some(h.provider->buildCodeGraphics("UMLRHOUS", corner));
    const size_t inCorner = some ? some->graphics.size() : 0;
    EXPECT_LT(inCorner, houses->graphics.size());
    EXPECT_EQ(h.provider->buildCodeGraphics("NOSUCHCODE", all), nullptr);

    // Fewer than eight levels: nothing, and nothing read past the table.
    Harness three(mp::write(mp::sample(3)), nullptr, false);
    EXPECT_EQ(three.provider->buildCodeGraphics("UMLRHOUS", all), nullptr);
}

// Near the ground the first frame after a load raises every house the load
// built and outlines every street, also when the load handed its nodes to
// the stage set after the last frame drawn while it ran: first a load with
// no frame at all, then one whose new nodes arrive while the houses already
// stand.
TEST(VXProvider, TheFrameAfterALoadRaisesEveryLoadedHouseAndOutlinesEveryStreet)
{
    Harness h(mp::write(mp::sample(3)), nullptr, true, true);
    auto layerOf = [&](const char* code) {
        const auto found = h.provider->findLayerObjects(code);
        return found.empty() ? nullptr : dynamic_cast<CVXLayer*>(found[0]->layer());
    };
    CVXLayer* houses = layerOf("UMLRHOUS");
    CVXLayer* streets = layerOf("UMLRULIC");
    ASSERT_NE(houses, nullptr);
    ASSERT_NE(streets, nullptr);
    for (const float east : {32.0f, 64.0f}) {
        // Below the houses' and the streets' thresholds.
        h.look(0, 0, east, 64, 100);
        if (east == 32.0f)
            h.manager.start();
        else
            h.manager.onCameraChanged();
        ASSERT_TRUE(waitFor([&] { return !h.manager.isLoading(); }));
        ASSERT_TRUE(h.idle());
        {
            CThreadFlagLock content(h.thread, 1);
            h.manager.drawFrame(0);
        }
        int raised = 0, flat = 0;
        for (CSceneNode* n = houses->stageNodes[0]->firstChild; n; n = n->nextSibling) {
            if (removed(n))
                continue;
            if (n->firstChild && n->firstChild->stageIndex == 7)
                ++raised;
            else
                ++flat;
        }
        EXPECT_EQ(raised, east == 32.0f ? 2 : 4) << "east " << east;
        EXPECT_EQ(flat, 0) << "east " << east;
        int outlined = 0, thin = 0;
        for (CSceneNode* n = streets->stageNodes[0]->firstChild; n; n = n->nextSibling)
            if (!removed(n))
                ++(n->hasChildren() ? outlined : thin);
        EXPECT_EQ(outlined, 1) << "east " << east;
        EXPECT_EQ(thin, 0) << "east " << east;
    }
}

TEST(VXProvider, TheProjectsOwnLayersBuildLoadedObjectsOnTheWorkerThread)
{
    Harness h(mp::write(mp::sample(3)), nullptr, true, true);
    const auto houses = h.provider->findLayerObjects("UMLRHOUS");
    ASSERT_EQ(houses.size(), 1u);
    auto* layer = dynamic_cast<CVXLayer*>(houses[0]->layer());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(h.manager.map()->layersByOrder().size(), h.provider->mapData()->layerCount());

    h.look(0, 0, 64, 64, 0); // the deepest level, everything
    h.load();
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.finishes.finished.load(), 1);
    EXPECT_GT(h.provider->objectsBuilt(), 0u);
    h.frame();
    // The house layer's objects hang under its first stage node, each a
    // batch set tagged with its object.
    int sets = 0;
    for (CSceneNode* n = layer->stageNodes[0]->firstChild; n; n = n->nextSibling) {
        ASSERT_NE(n->graphics, nullptr);
        EXPECT_EQ(h.provider->objectReferences(n->graphics->getTag() & 0xFFFFFFu) > 0, true);
        sets += dynamic_cast<CBatchSet*>(n->graphics) != nullptr;
    }
    EXPECT_GT(sets, 0);

    // Off the map: everything is released.
    h.look(500, 500, 600, 600, 0);
    h.load();
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.provider->objectCount(), 0);
    for (CSceneNode* n = layer->stageNodes[0]->firstChild; n; n = n->nextSibling)
        EXPECT_TRUE(removed(n));
    // The next frame drops them, and with them goes the last use of every
    // resource block.
    EXPECT_GT(h.provider->resources()->loadedCount(), 0u);
    h.frame();
    EXPECT_FALSE(layer->stageNodes[0]->hasChildren());
    EXPECT_EQ(h.provider->resources()->loadedCount(), 0u);
}

TEST(VXProvider, AClosedMapGivesTheChunksItsContentWentBackToTheHeap)
{
    CGraphicsChunk::releaseKept();
    {
        Harness h(mp::write(mp::sample(3)), nullptr, true, true);
        h.look(0, 0, 64, 64, 0);
        h.load();
        ASSERT_TRUE(h.idle());
        h.frame();
        h.look(500, 500, 600, 600, 0); // off the map: everything goes
        h.load();
        ASSERT_TRUE(h.idle());
        h.frame();
        EXPECT_GT(CGraphicsChunk::keptChunks(), 0u); // kept for the next load
    }
    EXPECT_EQ(CGraphicsChunk::keptChunks(), 0u);
}

TEST(VXProvider, TheDemoCitysProjectLoadsAQuarterAndReleasesItWhenTheCameraMoves)
{
    namespace fc = fixtures::city;
    const fc::description d = fc::read_description(fc::demo_description_path());
    Harness h(fc::city_map_file(fc::generate(d, fc::generator_options::small())), nullptr, true, true);
    ASSERT_NE(h.provider->mapData(), nullptr);
    const SNVMMapData& m = h.provider->mapData()->data();
    const float midX = (m.boxMin[0] + m.boxMax[0]) / 2, midY = (m.boxMin[1] + m.boxMax[1]) / 2;
    const int32_t deepest = static_cast<int32_t>(h.provider->mapData()->levelCount()) - 1;

    h.look(m.boxMin[0], m.boxMin[1], midX, midY, 0);
    h.load();
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.provider->level(), deepest);
    const int32_t firstQuarter = h.provider->objectCount();
    EXPECT_GT(firstQuarter, 0);
    const auto before = h.tiles();
    h.frame();

    // The opposite quarter: the first quarter's tiles go, and only objects
    // that reach over both stay.
    h.look(midX, midY, m.boxMax[0], m.boxMax[1], 0);
    h.load();
    ASSERT_TRUE(h.idle());
    const float second[4] = {midX, midY, m.boxMax[0], m.boxMax[1]};
    std::set<std::pair<int32_t, int64_t>> expected;
    for (const SMapTileRef& t : h.provider->mapData()->collectTiles(static_cast<uint32_t>(deepest), second))
        expected.insert({t.level, t.index});
    EXPECT_EQ(h.tiles(), expected);
    auto objectsOf = [&](const std::set<std::pair<int32_t, int64_t>>& tiles) {
        std::set<uint32_t> ids;
        std::vector<SMapTileItem> items;
        for (const auto& t : tiles)
            if (h.provider->mapData()->readTile(static_cast<uint32_t>(t.first), t.second, items))
                for (const SMapTileItem& it : items)
                    ids.insert(it.object);
        return ids;
    };
    const std::set<uint32_t> kept = objectsOf(expected);
    int released = 0;
    for (uint32_t id : objectsOf(before))
        if (!kept.count(id)) {
            EXPECT_EQ(h.provider->objectReferences(id), 0) << id;
            ++released;
        }
    EXPECT_GT(released, 0);
    EXPECT_GT(h.provider->objectCount(), 0);
    EXPECT_EQ(h.finishes.finished.load(), 2);
    h.frame();
}

size_t nodesUnder(const CSceneNode* n)
{
    size_t count = 1;
    for (const CSceneNode* c = n->firstChild; c; c = c->nextSibling)
        count += nodesUnder(c);
    return count;
}

TEST(VXProvider, JumpsBackAndForthKeepTheTreeAndTheCacheAtTheSameSize)
{
    // At height 0 the project's layers are out of range, their content
    // hidden: what each jump releases must still leave the tree, so that
    // the map does not grow slower the longer the camera moves.
    namespace fc = fixtures::city;
    const fc::description d = fc::read_description(fc::demo_description_path());
    Harness h(fc::city_map_file(fc::generate(d, fc::generator_options::small())), nullptr, true, true);
    ASSERT_NE(h.provider->mapData(), nullptr);
    const SNVMMapData& m = h.provider->mapData()->data();
    const float midX = (m.boxMin[0] + m.boxMax[0]) / 2;
    std::vector<size_t> nodes, resources;
    std::vector<int32_t> objects;
    for (int jump = 0; jump < 8; ++jump) {
        if (jump % 2)
            h.look(midX, m.boxMin[1], m.boxMax[0], m.boxMax[1], 0);
        else
            h.look(m.boxMin[0], m.boxMin[1], midX, m.boxMax[1], 0);
        h.load();
        ASSERT_TRUE(h.idle());
        {
            CThreadFlagLock content(h.thread, 1);
            h.manager.map()->updateForCamera(h.camera.get(), false);
        }
        h.frame();
        nodes.push_back(nodesUnder(h.manager.stageSet()->getRoot()));
        resources.push_back(h.provider->resources()->loadedCount());
        objects.push_back(h.provider->objectCount());
    }
    EXPECT_GT(objects[0], 0);
    for (size_t k = 2; k < nodes.size(); ++k) {
        // The first way back may still add the few nodes made once for a
        // place (4 on the demo city); from then on a way back adds none.
        if (k >= 3) {
            EXPECT_EQ(nodes[k], nodes[k - 2]) << "jump " << k;
        }
        EXPECT_LE(nodes[k], nodes[k - 2] + 8) << "jump " << k;
        EXPECT_EQ(resources[k], resources[k - 2]) << "jump " << k;
        EXPECT_EQ(objects[k], objects[k - 2]) << "jump " << k;
    }
}

TEST(VXProvider, CameraJumpsWhileLoadingEndWithEveryTileLoadedOrReleased)
{
    Project pr({0, 2000, 1000, 500, 250});
    uint32_t id = 1;
    for (uint32_t level = 1; level < 5; ++level) {
        const uint32_t w = 1u << level;
        for (uint32_t t = 0; t < w * w; ++t) {
            for (int k = 0; k < 4; ++k)
                pr.put(level, {t}, id++);
            // Every other object also lies in the tile to its right.
            if (t % w + 1 < w && t % 2 == 0)
                pr.put(level, {t, t + 1}, id++);
        }
    }
    Harness h(mp::write(pr.p));
    // Half the jumps go through the space manager, whose frames (under the
    // content lock, as the view draws) hang in and drop nodes meanwhile.
    h.manager.start();
    std::mt19937 random(46);
    std::uniform_real_distribution<float> where(-20, 256), extent(10, 120), height(100, 2500);
    int overlaps = 0; // requests that met a running job
    for (int jump = 0; jump < 200; ++jump) {
        const float x = where(random), y = where(random);
        h.look(x, y, x + extent(random), y + extent(random), height(random));
        overlaps += h.provider->jobRunning();
        if (jump % 2)
            h.manager.onCameraChanged();
        else
            h.load(jump % 7 == 2 ? 1 : 0);
        if (jump % 3 == 0) {
            CThreadFlagLock content(h.thread, 1);
            h.manager.drawFrame(0);
        }
        if (jump % 10 == 0)
            QThread::usleep(300);
    }
    RecordProperty("overlaps", overlaps);
    EXPECT_GT(overlaps, 0);
    const float last[4] = {40, 50, 150, 130};
    h.look(last[0], last[1], last[2], last[3], 300);
    h.load(0);
    ASSERT_TRUE(h.idle());
    h.frame();

    // The tiles of the last request, and only those, are loaded.
    std::set<std::pair<int32_t, int64_t>> expected;
    ASSERT_EQ(h.provider->level(), 3);
    for (const SMapTileRef& t : h.provider->mapData()->collectTiles(3, last))
        expected.insert({t.level, t.index});
    EXPECT_EQ(h.tiles(), expected);

    // Every object is held by as many loaded tiles as name it, and the tree
    // holds exactly the nodes of loaded objects.
    std::map<uint32_t, int> holders;
    std::vector<SMapTileItem> items;
    for (const auto& t : expected) {
        ASSERT_TRUE(h.provider->mapData()->readTile(static_cast<uint32_t>(t.first), t.second, items));
        std::set<uint32_t> inTile;
        for (const auto& it : items)
            inTile.insert(it.object);
        for (uint32_t o : inTile)
            ++holders[o];
    }
    size_t nodes = 0;
    for (const auto& hld : holders) {
        EXPECT_EQ(h.provider->objectReferences(hld.first), hld.second) << hld.first;
        for (CSceneNode* n : h.provider->objectNodes(hld.first)) {
            EXPECT_FALSE(removed(n));
            ++nodes;
        }
    }
    EXPECT_EQ(static_cast<size_t>(h.provider->objectCount()), holders.size());
    size_t inTree = 0;
    for (IVXLayerBuilder* l : h.provider->findLayerObjects("UMLRHOUS"))
        for (CSceneNode* n = l->layer()->stageNodes[0]->firstChild; n; n = n->nextSibling)
            inTree += !removed(n);
    EXPECT_EQ(inTree, nodes);
}

} // namespace
} // namespace vx_provider_test
