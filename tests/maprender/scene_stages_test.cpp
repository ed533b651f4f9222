/*
 * Checks the scene tree and the draw stages by recording what they do and comparing whole
 * sequences. Graphics are either hung in a node tree under a CDrawStageSet or added straight to a
 * stage; a test then runs update, updateRoots or renderFrame and reads back the string log, the
 * calls kept by RecordingRender and the counters of the observers and animators. Graphics given to
 * a node are made with new and deleted with that node, while those added straight to a stage are
 * locals of the test. The log has to outlive the graphics, since their destructors still write to
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/numbers/map_camera.h"
#include "map_test_support.h"
#include "maprender/batches.h"
#include "maprender/draw_stages.h"
#include "maprender/scene_node.h"
#include "recording_render.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace maprender_test {
namespace {

// A graphic that logs its draws and keeps a settable sort key.
struct LoggedGraphic : IGraphics {
    LoggedGraphic(std::vector<std::string>* log_, std::string name_, float key = 0.0f) : log(log_), name(std::move(name_)), sortKey(F(key)) {}
    ~LoggedGraphic() override
    {
        // Deletion goes into the same log as drawing, with a "~" in front, so a test can read the
        // order in which nodes release their graphics.
        if (log)
            log->push_back("~" + name);
    }
    uint32_t getTag() const override { return tag; }
    void getBoundingBox(box3d<fixed>& out) const override { out = box; }
    void getSortKey(fixed& out) const override { out = sortKey; }
    // Queues itself on whichever stage it is handed, so the stage choice is left entirely to the
    // node and the stage set.
    void collect(CDrawStageSet*, IDrawStage* stage) override { stage->addGraphics(this); }
    void enumerate(IGraphicsEnumerator&) override {}
    bool updateVisibility(CDrawStageSet*, const CMatrix4<fixed>*) override
    {
        // Counted so that a test can tell a refreshed graphic from one that an update passed over.
        ++visibilityUpdates;
        return true;
    }
    void draw(IRender&) override { log->push_back(name); }
    void setColor(uint32_t c) override { colour = c; }
    void clearColors() override { colour = 0xFFFFFFFFu; }

    std::vector<std::string>* log;
    std::string name;
    fixed sortKey;
    uint32_t tag = 0;
    box3d<fixed> box;
    uint32_t colour = 0xFFFFFFFFu;
    int visibilityUpdates = 0;
};

// Ignores which node reports, so an observer shared by several nodes gives totals over all of
// them.
struct Observer : ISceneNodeObserver {
    void nodeChanged(CSceneNode*, uint32_t) override { ++changed; }
    void nodeRemoved(CSceneNode*) override { ++removed; }
    int changed = 0;
    int removed = 0;
};

struct Callback : ISceneCallback {
    void stageSetCreated(CDrawStageSet*) override { events.push_back("created"); }
    void stageSetDestroyed(CDrawStageSet*) override { events.push_back("destroyed"); }
    // Reads the root at the moment of the call, so "no root" also shows that the stage set had
    // dropped its root before telling the callback.
    void rootChanged(CDrawStageSet* s) override { events.push_back(s->getRoot() ? "root" : "no root"); }
    void nodeAdded(CDrawStageSet*, CSceneNode*) override { events.push_back("added"); }
    std::vector<std::string> events;
};

struct Steps : ISceneAnimator {
    bool step(CSceneNode*, int32_t time) override
    {
        times.push_back(time);
        // Returning true asks for another step. With left = 2 the first step leaves 1 and returns
        // true, the second leaves 0 and returns false.
        return --left > 0;
    }
    int left = 2;
    std::vector<int32_t> times;
};

// The start position (5000, 5000, 1000) is the middle of the bounds. Stage sets take the bare
// pointer, so the caller keeps the camera declared before them and it is destroyed after them.
std::unique_ptr<MapCamera> makeCamera()
{
    return std::make_unique<MapCamera>(nullptr, rect<int>(0, 0, 480, 800), fixed::fromInt(96), 1000,
                                       box3d<fixed>({F(0), F(0), F(0)}, {F(10000), F(10000), F(2000)}),
                                       vector3d<fixed>(F(5000), F(5000), F(1000)));
}

// Follows the sibling links of one level, so the result shows the tree's own order and still
// includes nodes that are marked removed but not yet unlinked. No children gives an empty vector.
std::vector<CSceneNode*> childrenOf(CSceneNode* n)
{
    std::vector<CSceneNode*> v;
    for (CSceneNode* c = n->firstChild; c; c = c->nextSibling)
        v.push_back(c);
    return v;
}

TEST(SceneTree, GroupOrderRemovalAtTheNextUpdateAndTheGraphicFace)
{
    // Declared before the stage set and therefore destroyed after it, so late events still have a
    // vector to go to.
    Callback cb;
    CDrawStageSet stages(nullptr, nullptr, &cb);
    auto* root = new CSceneNode(&stages, nullptr);
    EXPECT_EQ(stages.getRoot(), root);
    EXPECT_EQ(root->flags, 0x4000041u);
    auto* first5 = new CSceneNode(root, 5, nullptr);
    auto* three = new CSceneNode(root, 3, nullptr);
    auto* second5 = new CSceneNode(root, 5, nullptr);
    // Siblings stand in ascending order, and a new one goes before those of equal order: adding 5,
    // 3, 5 gives 3, the second 5, the first 5.
    EXPECT_EQ(childrenOf(root), (std::vector<CSceneNode*>{three, second5, first5}));

    std::vector<std::string> log;
    Observer obs;
    auto* g = new LoggedGraphic(&log, "g");
    // Has to be set before the node is built, because the node already carries the tag as its
    // order and key before it is attached.
    g->tag = 0x1234;
    auto* node = new CSceneNode(g, three, &obs, nullptr);
    EXPECT_EQ(node->flags, 0x73u);
    EXPECT_EQ(node->order, 0x1234);
    EXPECT_EQ(node->getKey(), 0x1234u);
    // Hung under a node that is not attached yet; the single attach() on the parent below must
    // reach this child too.
    auto* below = new CSceneNode(new LoggedGraphic(&log, "below"), node, nullptr, nullptr);
    node->attach();
    EXPECT_TRUE(below->flags & CSceneNode::Attached);
    EXPECT_EQ(g->visibilityUpdates, 1);
    EXPECT_EQ(cb.events.back(), "added");

    CMatrix4<fixed> m;
    below->worldMatrix(m);
    EXPECT_EQ(m, CMatrix4<fixed>::identity());

    // Only marks the node. It stays linked under its parent until update(false) runs, which is why
    // one child is still counted on the next line.
    node->markRemoved();
    EXPECT_EQ(childrenOf(three).size(), 1u);
    root->update(false);
    EXPECT_TRUE(childrenOf(three).empty());
    EXPECT_EQ(obs.removed, 1);
    // The child's graphic goes before its parent's. Two graphics are deleted but the observer
    // counts one removal, because "below" was built without an observer.
    EXPECT_EQ(log, (std::vector<std::string>{"~below", "~g"}));

    // A node without a graphic answers for itself.
    EXPECT_EQ(three->getKind(), 9u);
    EXPECT_EQ(three->getTag(), 3u);
    // Filled with ones first, so that the zero edge checked afterwards proves the call wrote to
    // the box.
    box3d<fixed> b(vector3d<fixed>(F(1), F(1), F(1)), vector3d<fixed>(F(1), F(1), F(1)));
    three->getBoundingBox(b);
    EXPECT_EQ(b.maxEdge, vector3d<fixed>());
    fixed key;
    three->getSortKey(key);
    // The largest positive value of a signed 32-bit word.
    EXPECT_EQ(key.word, 0x7FFFFFFFu);
    EXPECT_EQ(three->cloneWithVertices(nullptr), nullptr);

    // Deleted by hand while the stage set still lives, so that the set's reaction to losing its
    // root can be checked.
    delete root;
    EXPECT_EQ(stages.getRoot(), nullptr);
    EXPECT_EQ(cb.events.back(), "no root");
}

TEST(SceneTree, RemovedNodesUnderAHiddenGroupGoAtTheNextUpdateWithoutUpdatingTheRest)
{
    // A layer out of range keeps its content nodes hidden; what loading
    // releases meanwhile must still go, or every camera move adds nodes.
    std::vector<std::string> log;
    CDrawStageSet stages(nullptr, nullptr, nullptr);
    CSceneNode root(&stages, nullptr);
    auto* group = new CSceneNode(&root, 0, nullptr);
    auto* stage = new CSceneNode(group, 0, nullptr);
    stage->flags |= CSceneNode::Hidden;
    Observer obs;
    auto* kept = new LoggedGraphic(&log, "kept");
    auto* keptNode = new CSceneNode(kept, stage, &obs, nullptr);
    auto* gone = new CSceneNode(new LoggedGraphic(&log, "gone"), stage, &obs, nullptr);
    new CSceneNode(new LoggedGraphic(&log, "gone below"), gone, nullptr, nullptr);
    auto* nested = new CSceneNode(new LoggedGraphic(&log, "nested"), keptNode, &obs, nullptr);
    root.attach();
    // Both baselines are taken after attach(), so refreshes and reports made while attaching do
    // not count against the later updates.
    const int refreshes = kept->visibilityUpdates;
    const int changes = obs.changed;

    gone->markRemoved();
    nested->markRemoved();
    root.update(true); // a full update removes nothing
    EXPECT_EQ(childrenOf(stage).size(), 2u);
    root.update(false);
    EXPECT_EQ(childrenOf(stage), (std::vector<CSceneNode*>{keptNode}));
    EXPECT_FALSE(keptNode->hasChildren());
    // Three nodes go, but "gone below" has no observer, so only "nested" and "gone" are counted.
    EXPECT_EQ(obs.removed, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"~nested", "~gone below", "~gone"}));
    // The hidden content itself was neither refreshed nor reported.
    EXPECT_EQ(kept->visibilityUpdates, refreshes);
    EXPECT_EQ(obs.changed, changes);
}

TEST(SceneTree, HiddenLeafAndAnimatedNodes)
{
    std::vector<std::string> log;
    RecordingRender render;
    CDrawStageSet stages(&render, nullptr, nullptr);
    CSceneNode root(&stages, nullptr);
    auto* group = new CSceneNode(&root, 0, nullptr);
    auto* hidden = new CSceneNode(new LoggedGraphic(&log, "hidden"), group, nullptr, nullptr);
    new CSceneNode(new LoggedGraphic(&log, "under hidden"), hidden, nullptr, nullptr);
    auto* leaf = new CSceneNode(new LoggedGraphic(&log, "leaf"), group, nullptr, nullptr);
    new CSceneNode(new LoggedGraphic(&log, "under leaf"), leaf, nullptr, nullptr);
    Steps steps;
    auto* fading = new LoggedGraphic(&log, "animated");
    auto* animated = new CSceneNode(fading, group, nullptr, &steps);
    EXPECT_EQ(fading->colour, 0u); // invisible until its first step
    EXPECT_EQ(animated->flags & CSceneNode::Animated, CSceneNode::Animated);
    group->attach();
    hidden->flags |= CSceneNode::Hidden;
    leaf->flags |= CSceneNode::Leaf;

    EXPECT_TRUE(stages.renderFrame(40, true));
    // Hidden drops the node together with its subtree, while Leaf still draws the node itself and
    // leaves out only what hangs below it.
    EXPECT_EQ(log, (std::vector<std::string>{"leaf", "animated"}));
    EXPECT_EQ(fading->colour, 0xFFFFFFFFu);
    // The animator's second step returns false, so no animation is left running and the frame
    // reports false.
    EXPECT_FALSE(stages.renderFrame(80, true));
    EXPECT_EQ(steps.times, (std::vector<int32_t>{40, 80}));
    // Not animating: the list is emptied without steps.
    EXPECT_FALSE(stages.renderFrame(120, false));
    EXPECT_EQ(steps.times.size(), 2u);
}

TEST(SceneTree, NodesBuiltOnAnotherThreadAreHungInByTheDrawingThread)
{
    std::vector<std::string> log;
    Callback cb;
    CDrawStageSet stages(nullptr, nullptr, &cb);
    CSceneNode root(&stages, nullptr);
    CSceneNode* built = nullptr;
    std::thread worker([&] {
        // Built without a parent: the worker never touches the tree, and postAttach only records
        // where the node is to go.
        built = new CSceneNode(new LoggedGraphic(&log, "loaded"), nullptr, nullptr, nullptr);
        stages.postAttach(built, &root);
    });
    // The join must come before built and cb.events are read, since the worker writes both.
    worker.join();
    EXPECT_EQ(root.firstChild, nullptr);
    // The callback hears of the node when it is posted, and only then.
    EXPECT_EQ(std::count(cb.events.begin(), cb.events.end(), "added"), 1);
    stages.updateRoots(false);
    ASSERT_EQ(root.firstChild, built);
    EXPECT_TRUE(built->flags & CSceneNode::Attached);
    EXPECT_EQ(std::count(cb.events.begin(), cb.events.end(), "added"), 1);
}

TEST(DrawStages, AnEmptyFrameSetsTheCameraAndPushesNoState)
{
    auto camera = makeCamera();
    RecordingRender render;
    CDrawStageSet stages(&render, camera.get(), nullptr);
    // Asserted rather than expected, because the lines below index the stages from 0 to 12.
    ASSERT_EQ(stages.stages().size(), 13u);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(stages.stage(i)->index, i);
    EXPECT_NE(dynamic_cast<CModelOnMapStage*>(stages.stage(6)), nullptr);
    EXPECT_NE(dynamic_cast<CTransparent3dOnMapStage*>(stages.stage(7)), nullptr);
    EXPECT_EQ(dynamic_cast<CUIStage*>(stages.stage(12))->mode, 4u);
    EXPECT_FALSE(stages.renderFrame(0, true));
    ASSERT_EQ(render.calls.size(), 1u);
    // Only the word is compared, as the rest of the entry holds arguments that depend on the
    // camera.
    EXPECT_EQ(render.calls[0].substr(0, 5), "begin");
}

TEST(DrawStages, StagesDrawInIndexOrderWithTheirRenderStates)
{
    auto camera = makeCamera();
    RecordingRender render;
    CDrawStageSet stages(&render, camera.get(), nullptr);
    std::vector<std::string> log;
    LoggedGraphic ui(&log, "ui"), ground(&log, "ground"), plain(&log, "plain"), model(&log, "model");
    // The centre of this box is ((2+4)/2, (4+8)/2, (0+2)/2) = (3, 6, 1), which is the translation
    // expected in the world matrix at the end of the test.
    ground.box = box3d<fixed>({F(2), F(4), F(0)}, {F(4), F(8), F(2)});
    // Filled from the last stage to the first, so the drawing order can only come from the stage
    // index and not from the order of adding.
    stages.stage(12)->addGraphics(&ui);
    stages.stage(5)->addGraphics(&ground);
    stages.stage(0)->addGraphics(&plain);
    stages.stage(6)->addGraphics(&model); // dropped: stage 6 takes nodes
    stages.renderFrame(0, false);
    EXPECT_EQ(log, (std::vector<std::string>{"plain", "ground", "ui"}));
    // The leading begin call is skipped. Three graphics are drawn but only two push and pop pairs
    // appear: stage 0 adds no state, and the world matrix is set inside the first pair.
    EXPECT_EQ(std::vector<std::string>(render.calls.begin() + 1, render.calls.end()),
              (std::vector<std::string>{"push 1 keep", "world save", "pop world", "pop", "push 4 keep", "pop"}));
    ASSERT_EQ(render.worlds.size(), 1u);
    EXPECT_EQ(render.worlds[0].m[12], F(3));
    EXPECT_EQ(render.worlds[0].m[13], F(6));
    EXPECT_EQ(render.worlds[0].m[14], F(1));
}

TEST(DrawStages, SortingByCameraDistance)
{
    auto camera = makeCamera();
    RecordingRender render;
    CDrawStageSet stages(&render, camera.get(), nullptr);
    std::vector<std::string> log;
    LoggedGraphic nearA(&log, "near a", 1), far(&log, "far", 9), nearB(&log, "near b", 1);
    // Fills the stage anew for every frame. Each expected log holds just three names, so a stage's
    // list must not carry over into the next frame.
    auto frame = [&](int32_t stage) {
        log.clear();
        for (LoggedGraphic* g : {&nearA, &far, &nearB})
            stages.stage(stage)->addGraphics(g);
        stages.renderFrame(0, false);
        return log;
    };
    // The larger key is drawn first: 9, then the two graphics with key 1 in the order they were
    // added.
    const std::vector<std::string> sorted = {"far", "near a", "near b"};
    const std::vector<std::string> arrival = {"near a", "far", "near b"};

    // The map-rules stages always sort; equal keys keep their arrival order.
    camera->tilt = fixed();
    camera->view->mode = 0;
    EXPECT_EQ(frame(1), sorted);
    // Perspective below 30 degrees: the 3D stage keeps arrival order.
    camera->tilt = F(29.9f);
    EXPECT_EQ(frame(7), arrival);
    // The limit itself counts as sorted: 29.9 keeps the arrival order, 30 does not.
    camera->tilt = fixed::fromInt(30);
    EXPECT_EQ(frame(7), sorted);
    // Isometric: sorted whatever the inclination.
    camera->tilt = fixed();
    camera->view->mode = 1;
    EXPECT_EQ(frame(7), sorted);
}

TEST(DrawStages, FlatViewFromInclinationAndEyeHeight)
{
    auto camera = makeCamera();
    RecordingRender render;
    CDrawStageSet stages(&render, camera.get(), nullptr);
    camera->tilt = fixed();
    camera->view->mode = 0;
    // Exactly 300 is still flat, while 299.9 below is not.
    camera->view->eye.z = fixed::fromInt(300);
    stages.renderFrame(0, false);
    EXPECT_TRUE(stages.isFlatView());
    // With nothing queued on the stages, begin is the last call of the frame, so back() finds it.
    EXPECT_EQ(render.calls.back(), "begin 16777216 1");
    camera->view->eye.z = F(299.9f);
    stages.renderFrame(0, false);
    EXPECT_FALSE(stages.isFlatView());
    EXPECT_EQ(render.calls.back(), "begin 0 0");
    camera->tilt = F(10);
    // Far above the height limit, so only the inclination of 10 can be what ends the flat view
    // here.
    camera->view->eye.z = fixed::fromInt(1000);
    stages.renderFrame(0, false);
    EXPECT_FALSE(stages.isFlatView());
}

} // namespace
} // namespace maprender_test
