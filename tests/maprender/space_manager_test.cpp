// The space manager: start, activity, suspension and its reloads, the
// redraw throttle while objects arrive, retries, and frames timed by
// elapsed time or by frame count.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "engine/numbers/map_camera.h"
#include "map_test_support.h"
#include "maprender/layer.h"
#include "maprender/map.h"
#include "maprender/scene_node.h"
#include "maprender/space_manager.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace space_manager_test {
namespace {

using maprender_test::F;

struct View : ISpaceCallback {
    void notify(int32_t code, int32_t value) override { notes.emplace_back(code, value); }
    void requestRedraw() override { ++redraws; }
    int count(int32_t code) const
    {
        int n = 0;
        for (const auto& p : notes)
            n += p.first == code;
        return n;
    }
    std::vector<std::pair<int32_t, int32_t>> notes;
    std::atomic<int> redraws{0};
};

// A loading provider that finishes only when told to.
struct Loader : IContentProvider {
    uint32_t kind() const override { return 7; }
    uint32_t loadClass() const override { return 3; }
    void startLoading(CDrawStageSet* stages_, int32_t mode) override
    {
        busy = true;
        stages = stages_;
        modes.push_back(mode);
    }
    std::vector<int32_t> modes;
    CDrawStageSet* stages = nullptr;
};

// An animator that runs for `left` steps and keeps the times it was given.
struct Steps : ISceneAnimator {
    explicit Steps(int n) : left(n) {}
    bool step(CSceneNode*, int32_t time) override
    {
        times.push_back(time);
        return --left > 0;
    }
    int left;
    std::vector<int32_t> times;
};

struct Quiet : IGraphics {
    void getBoundingBox(box3d<fixed>& out) const override { out = box3d<fixed>(); }
    void collect(CDrawStageSet*, IDrawStage*) override {}
    void enumerate(IGraphicsEnumerator&) override {}
    bool updateVisibility(CDrawStageSet*, const CMatrix4<fixed>*) override { return true; }
    void draw(IRender&) override {}
    void setColor(uint32_t) override {}
    void clearColors() override {}
};

std::unique_ptr<MapCamera> makeCamera()
{
    return std::make_unique<MapCamera>(nullptr, rect<int>(0, 0, 480, 800), fixed::fromInt(96), 1000,
                                       box3d<fixed>({F(0), F(0), F(0)}, {F(10000), F(10000), F(2000)}),
                                       vector3d<fixed>(F(5000), F(5000), F(1000)));
}

struct Space {
    Space() : camera(makeCamera()), manager(nullptr, camera.get(), &view)
    {
        loader = new Loader();
        manager.addContentProvider(loader);
    }
    View view;
    std::unique_ptr<MapCamera> camera;
    CSpaceManager manager;
    Loader* loader;
};

TEST(SpaceManager, StartRunsOnceAndListensToTheCamera)
{
    Space s;
    EXPECT_EQ(s.manager.addContentProvider(nullptr), -1);
    s.manager.start();
    s.manager.start();
    EXPECT_EQ(s.view.count(ISpaceCallback::Started), 1);
    EXPECT_EQ(s.loader->modes, std::vector<int32_t>{0});
    EXPECT_EQ(s.loader->stages, s.manager.stageSet());
    EXPECT_EQ(s.camera->view->callback, &s.manager);
    EXPECT_TRUE(s.manager.isLoading());
    EXPECT_EQ(s.manager.loadKind(), CSpaceManager::OrdinaryLoad);

    // A camera move starts loading again; the end of loading is told once
    // the provider reports it, with one redraw between two frames.
    s.loader->reportFinished();
    EXPECT_FALSE(s.manager.isLoading());
    EXPECT_EQ(s.view.count(ISpaceCallback::LoadFinished), 1);
    s.camera->place();
    EXPECT_EQ(s.view.count(ISpaceCallback::CameraChanged), 1);
    EXPECT_EQ(s.loader->modes.size(), 2u);
    EXPECT_EQ(s.view.redraws.load(), 1);
    s.manager.drawFrame(0);
    s.camera->place();
    EXPECT_EQ(s.view.redraws.load(), 2);
}

TEST(SpaceManager, WithoutALoadingProviderLoadingEndsAtOnce)
{
    View view;
    auto camera = makeCamera();
    CSpaceManager manager(nullptr, camera.get(), &view);
    manager.start();
    EXPECT_FALSE(manager.isLoading());
    ASSERT_EQ(view.notes.size(), 2u);
    EXPECT_EQ(view.notes[0].first, ISpaceCallback::Started);
    EXPECT_EQ(view.notes[1], std::make_pair(int32_t(ISpaceCallback::LoadFinished), int32_t(0)));
    // The next frame begins the appearance animation as after any load.
    manager.drawFrame(0);
    EXPECT_EQ(manager.loadKind(), CSpaceManager::NoLoad);
}

TEST(SpaceManager, InactiveItRecordsCameraChangesAndLoadsWhenActiveAgain)
{
    Space s;
    s.manager.start();
    s.loader->reportFinished();
    s.manager.drawFrame(0);
    const int redraws = s.view.redraws.load();
    s.manager.setActive(false);
    s.camera->place();
    EXPECT_EQ(s.loader->modes.size(), 1u);
    EXPECT_EQ(s.view.count(ISpaceCallback::CameraChanged), 0);
    EXPECT_EQ(s.view.redraws.load(), redraws + 1);
    s.manager.setActive(false);
    s.manager.setActive(true);
    EXPECT_EQ(s.loader->modes.size(), 2u);
    EXPECT_TRUE(s.manager.isLoading());
}

TEST(SpaceManager, SuspendedLoadsUseModeOneAndResumingReloadsOnce)
{
    Space s;
    // Resuming without a suspension does nothing.
    s.manager.setSuspended(false);
    s.manager.start();
    s.loader->reportFinished();
    s.manager.drawFrame(0);
    auto* layer = new CLayer(1, s.manager.map(), s.manager.map(), 0, 0);

    s.manager.setSuspended(true);
    s.manager.setSuspended(true);
    EXPECT_EQ(s.manager.suspendState(), CSpaceManager::Suspended);
    EXPECT_EQ(s.loader->modes.size(), 1u);
    // A camera change while suspended loads in mode 1 and keeps the layers
    // suppressed; its end is told with code 3.
    s.camera->place();
    ASSERT_EQ(s.loader->modes.size(), 2u);
    EXPECT_EQ(s.loader->modes.back(), 1);
    EXPECT_EQ(s.manager.loadKind(), CSpaceManager::LoadWhileSuspended);
    s.loader->reportFinished();
    EXPECT_EQ(s.view.notes.back(), std::make_pair(int32_t(ISpaceCallback::SuspendedLoadFinished), int32_t(0)));
    s.manager.drawFrame(0);
    EXPECT_EQ(layer->suppressed, 1);

    s.manager.setSuspended(false);
    s.manager.setSuspended(false);
    EXPECT_EQ(s.loader->modes.size(), 3u);
    EXPECT_EQ(s.loader->modes.back(), 0);
    EXPECT_EQ(s.manager.loadKind(), CSpaceManager::LoadOnResume);
    EXPECT_EQ(s.manager.suspendState(), CSpaceManager::Resumed);
    s.manager.drawFrame(0);
    EXPECT_EQ(layer->suppressed, 1); // still loading
    s.loader->reportFinished();
    s.manager.drawFrame(0);
    EXPECT_EQ(layer->suppressed, 0);
    EXPECT_EQ(s.manager.suspendState(), CSpaceManager::Normal);
    EXPECT_EQ(s.manager.loadKind(), CSpaceManager::NoLoad);
    EXPECT_EQ(s.loader->modes.size(), 3u);
}

TEST(SpaceManager, AddedObjectsAskForARedrawEvery400)
{
    Space s;
    // Not counted before start.
    s.manager.stageSet()->notifyNodeAdded(nullptr);
    EXPECT_EQ(s.manager.addedObjects(), 0);
    s.manager.start();
    s.manager.drawFrame(0);
    const int before = s.view.redraws.load();
    // Objects built on the loading thread are posted to the stage set.
    std::vector<CSceneNode*> nodes;
    for (int i = 0; i < 399; ++i) {
        nodes.push_back(new CSceneNode(new Quiet(), nullptr, nullptr, nullptr));
        s.manager.stageSet()->postAttach(nodes.back(), s.manager.rootNode());
    }
    EXPECT_EQ(s.manager.addedObjects(), 399);
    EXPECT_EQ(s.view.count(ISpaceCallback::ObjectAdded), 399);
    EXPECT_EQ(s.view.redraws.load(), before);
    s.manager.stageSet()->postAttach(new CSceneNode(new Quiet(), nullptr, nullptr, nullptr), s.manager.rootNode());
    EXPECT_EQ(s.view.redraws.load(), before + 1);
    // The next 400 do not ask again before a frame was drawn...
    for (int i = 0; i < 400; ++i)
        s.manager.onObjectAdded();
    EXPECT_EQ(s.view.redraws.load(), before + 1);
    // ...after one they do, at the 400th.
    s.manager.drawFrame(0);
    for (int i = 0; i < 399; ++i)
        s.manager.onObjectAdded();
    EXPECT_EQ(s.view.redraws.load(), before + 1);
    s.manager.onObjectAdded();
    EXPECT_EQ(s.view.redraws.load(), before + 2);
    // A new load counts from 0 again.
    s.camera->place();
    EXPECT_EQ(s.manager.addedObjects(), 0);
}

TEST(SpaceManager, AProviderThatCannotStartIsRetriedAtTheNextFrame)
{
    Space s;
    s.manager.start();
    s.loader->reportCannotStart();
    EXPECT_EQ(s.view.notes.back(), std::make_pair(int32_t(ISpaceCallback::LoadRetry), s.loader->providerId));
    EXPECT_TRUE(s.manager.isLoading());
    s.manager.drawFrame(0);
    EXPECT_EQ(s.loader->modes.size(), 2u);
    s.manager.drawFrame(0);
    EXPECT_EQ(s.loader->modes.size(), 2u);
}

TEST(SpaceManager, FramesAnimateByFrameCountAtTimeZeroAndByElapsedTimeOtherwise)
{
    struct Case {
        uint32_t start, stride;
        std::vector<int32_t> expected;
    } cases[] = {
        {0, 0, {0, 1, 2, 3}},
        {1000, 40, {0, 40, 80, 120}},
    };
    for (const Case& c : cases) {
        Space s;
        Steps steps(4);
        s.manager.start();
        (new CSceneNode(new Quiet(), s.manager.rootNode(), nullptr, &steps))->activate();
        s.loader->reportFinished();
        uint32_t t = c.start;
        for (int frame = 0; frame < 6; ++frame, t += c.stride)
            s.manager.drawFrame(t);
        EXPECT_EQ(steps.times, c.expected) << "start " << c.start;
        EXPECT_FALSE(s.manager.isAnimating());
        EXPECT_EQ(s.view.count(ISpaceCallback::Animating), 3);
    }
}

TEST(SpaceManager, FramesWhileLoadingDoNotAnimate)
{
    Space s;
    Steps steps(4);
    s.manager.start();
    (new CSceneNode(new Quiet(), s.manager.rootNode(), nullptr, &steps))->activate();
    s.manager.drawFrame(0);
    s.manager.drawFrame(0);
    EXPECT_TRUE(steps.times.empty());
    EXPECT_EQ(s.manager.frameCounter(), 0);
}

// A layer that notes, at each update for the camera, the loading flag and
// how many nodes hang under its first stage node: the layers build their
// houses and street outlines on those nodes then.
struct CountingLayer : CLayer {
    explicit CountingLayer(CMap* map) : CLayer(1, map, map, 0, 0) {}
    void updateForCamera(MapCamera* camera, bool loading) override
    {
        CLayer::updateForCamera(camera, loading);
        size_t n = 0;
        for (CSceneNode* c = stageNodes[0]->firstChild; c; c = c->nextSibling)
            ++n;
        updates.emplace_back(loading, n);
    }
    std::vector<std::pair<bool, size_t>> updates;
};

TEST(SpaceManager, TheUpdateAfterLoadingSeesEveryNodeTheLoadPosted)
{
    // Posted by the loading thread and its end reported before the next
    // frame, with or without frames (which hang in what is posted) while
    // it loaded.
    for (int framesWhileLoading : {0, 1}) {
        Space s;
        auto* layer = new CountingLayer(s.manager.map());
        s.manager.start();
        s.manager.drawFrame(0);
        auto post = [&] {
            s.manager.stageSet()->postAttach(new CSceneNode(new Quiet(), nullptr, nullptr, nullptr),
                                             layer->stageNodes[0]);
        };
        post();
        post();
        if (framesWhileLoading)
            s.manager.drawFrame(0);
        post();
        s.loader->reportFinished();
        layer->updates.clear();
        s.manager.drawFrame(0);
        ASSERT_EQ(layer->updates.size(), 1u) << framesWhileLoading;
        EXPECT_FALSE(layer->updates[0].first);
        EXPECT_EQ(layer->updates[0].second, 3u) << framesWhileLoading;
    }
}

} // namespace
} // namespace space_manager_test
