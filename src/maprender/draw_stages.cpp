/*
 * Carries graphics from the scene tree to the screen, stage by stage, and carries nodes from a
 * loading thread into that tree. Scene nodes fill the stages while renderFrame collects, and each
 * stage empties its own list once it has drawn, so a graphic has to be handed in again for every
 * frame. Posted nodes wait in posted_, the one list here under a mutex; the tree, the stages and
 * the animated nodes are used without a lock and must stay with the thread that renders.
 */
#include "maprender/draw_stages.h"

#include <algorithm>

#include "engine/numbers/map_camera.h"
#include "engine/softrender/render_interface.h"
#include "maprender/geometry.h"
#include "maprender/scene_node.h"

namespace vxe {
namespace vxrender {

void CCommonStage::draw(MapCamera*, IRender& render, bool)
{
    for (IGraphics* g : pending)
        g->draw(render);
    pending.clear();
}

void CUIStage::draw(MapCamera* camera, IRender& render, bool skipDepthSort)
{
    if (pending.empty())
        return;
    // The push and the pop bracket the whole list, so the base class draws every graphic in this
    // stage's mode. The early return comes before the push to keep the two paired.
    render.pushTransformState(mode, true);
    CCommonStage::draw(camera, render, skipDepthSort);
    render.popTransformState();
}

void CGroundCommonStage::draw(MapCamera* camera, IRender& render, bool)
{
    if (pending.empty())
        return;
    CMatrix4<fixed> M = CMatrix4<fixed>::identity();
    // With a camera view, m[15] holds the distance from eye to target instead of the identity's 1.
    // It is the same for the whole list, and only the translation changes from graphic to graphic.
    if (camera && camera->view)
        M.m[15] = vxmath::distance3r(camera->view->eye, camera->view->target);
    render.pushTransformState(1, true);
    for (IGraphics* g : pending) {
        box3d<fixed> b;
        g->getBoundingBox(b);
        const vector3d<fixed> c = boxCentre(b);
        M.m[12] = c.x;
        M.m[13] = c.y;
        M.m[14] = c.z;
        render.setWorld(M, true);
        g->draw(render);
        render.popWorld();
    }
    pending.clear();
    render.popTransformState();
}

void sortFarthestFirst(std::vector<IGraphics*>& list)
{
    // Largest key first; equal keys keep their arrival order.
    std::vector<std::pair<fixed, IGraphics*>> keyed;
    keyed.reserve(list.size());
    // Each key is read once, before sorting, so the comparisons make no virtual calls. Keys 5, 9,
    // 5 for graphics A, B, C come out as B, A, C.
    for (IGraphics* g : list) {
        fixed k;
        g->getSortKey(k);
        keyed.emplace_back(k, g);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const std::pair<fixed, IGraphics*>& a, const std::pair<fixed, IGraphics*>& b) { return a.first > b.first; });
    for (size_t i = 0; i < keyed.size(); ++i)
        list[i] = keyed[i].second;
}

// Works on sorted, not on the inherited pending, because addGraphics of this class fills sorted;
// CCommonStage::draw would find nothing to draw here.
void CSortedByCameraStage::drawSorted(IRender& render, bool sort)
{
    if (sorted.empty())
        return;
    if (sort)
        sortFarthestFirst(sorted);
    for (IGraphics* g : sorted)
        g->draw(render);
    sorted.clear();
}

void CSortedByCameraStage::draw(MapCamera*, IRender& render, bool skipDepthSort) { drawSorted(render, !skipDepthSort); }

void CSortedByMapRulesStage::draw(MapCamera*, IRender& render, bool) { drawSorted(render, true); }

void CModelOnMapStage::draw(MapCamera*, IRender& render, bool)
{
    for (CSceneNode* n : nodes)
        n->draw(render);
    nodes.clear();
}

// ---------------------------------------------------------------- CDrawStageSet

CDrawStageSet::CDrawStageSet(IRender* render, MapCamera* camera, ISceneCallback* callback)
    : sceneCallback_(callback), render_(render), camera_(camera), worldMatrix_(CMatrix4<fixed>::identity())
{
    // A stage's place in the vector must equal the index given to its constructor, since stage()
    // looks it up by place. The same order is the drawing order, so moving a line changes what
    // covers what.
    stages_.reserve(StageCount);
    stages_.push_back(new CCommonStage(0));
    stages_.push_back(new CSortedByMapRulesStage(1));
    stages_.push_back(new CSortedByMapRulesStage(2));
    stages_.push_back(new CSortedByMapRulesStage(3));
    stages_.push_back(new CCommonStage(4));
    stages_.push_back(new CGroundCommonStage(5));
    stages_.push_back(new CModelOnMapStage(6));
    stages_.push_back(new CTransparent3dOnMapStage(7));
    stages_.push_back(new CCommonStage(8));
    stages_.push_back(new CCommonStage(9));
    stages_.push_back(new CUIStage(10, 2));
    stages_.push_back(new CUIStage(11, 3));
    stages_.push_back(new CUIStage(12, 4));
    // Told last, so that the callback already finds all the stages in the set.
    if (sceneCallback_)
        sceneCallback_->stageSetCreated(this);
}

CDrawStageSet::~CDrawStageSet()
{
    // The stages are owned here and go first, so the callback below sees a set without stages. The
    // root is not owned: it may outlive the set, and so loses its back pointer.
    for (IDrawStage* s : stages_)
        delete s;
    stages_.clear();
    if (sceneCallback_)
        sceneCallback_->stageSetDestroyed(this);
    if (root_)
        root_->stageSet = nullptr;
}

void CDrawStageSet::setRoot(CSceneNode* node)
{
    root_ = node;
    if (sceneCallback_)
        sceneCallback_->rootChanged(this);
}

void CDrawStageSet::notifyNodeAdded(CSceneNode* node)
{
    if (sceneCallback_)
        sceneCallback_->nodeAdded(this, node);
}

void CDrawStageSet::postAttach(CSceneNode* node, CSceneNode* parent)
{
    // attachPosted uses both pointers without a test, so an incomplete pair must be kept out here.
    if (!node || !parent)
        return;
    {
        std::lock_guard<std::mutex> hold(postedMutex_);
        posted_.emplace_back(node, parent);
    }
    // Called after the lock is released: a callback that posts another node would otherwise block
    // on the mutex its own thread holds.
    notifyNodeAdded(node);
}

void CDrawStageSet::postAttach(std::vector<std::pair<CSceneNode*, CSceneNode*>>& nodes)
{
    {
        std::lock_guard<std::mutex> hold(postedMutex_);
        for (const auto& p : nodes)
            if (p.first && p.second)
                posted_.push_back(p);
    }
    // Walks the caller's list again rather than posted_, which the GUI thread may have emptied as
    // soon as the lock was released.
    for (const auto& p : nodes)
        if (p.first && p.second)
            notifyNodeAdded(p.first);
    nodes.clear();
}

void CDrawStageSet::attachPosted()
{
    {
        std::lock_guard<std::mutex> hold(postedMutex_);
        if (posted_.empty())
            return;
        // Clearing before the swap makes posted_ come back empty. The lock covers only the swap,
        // so a loading thread can go on posting while the nodes are linked below.
        hanging_.clear();
        hanging_.swap(posted_);
    }
    for (auto& p : hanging_) {
        // A node is linked before it is attached, and pairs are taken in posting order, so a
        // parent posted ahead of its child is in place first.
        p.first->appendTo(p.second);
        p.first->attach(false);
    }
    hanging_.clear();
}

void CDrawStageSet::updateRoots(bool full)
{
    attachPosted();
    if (root_)
        root_->update(full);
}

bool CDrawStageSet::renderFrame(int32_t elapsed, bool animate)
{
    attachPosted();
    bool orthographic = false;
    const CMatrix4<fixed> identity = CMatrix4<fixed>::identity();
    const CMatrix4<fixed>* view = &identity;
    const CMatrix4<fixed>* projection = &identity;
    bool perspective = true;
    fixed inclination;
    if (camera_ && camera_->view) {
        CameraView& v = *camera_->view;
        // 300 metres in scene units.
        const fixed T = camera_->spaceUnit ? camera_->spaceUnit->convert(fixed::fromWord(0x4B000047u)) : fixed::fromWord(0x4B000047u);
        // Flat needs both conditions: no tilt at all and an eye at height T or above. The height
        // is compared in scene units, hence the conversion of T.
        flatView_ = camera_->tilt.isZero() && v.eye.z >= T;
        v.forceFlat = flatView_ ? 1 : 0;
        v.valid = 0;
        v.update(false);
        // A view of mode 0 that is forced flat counts as orthographic for the transform state but
        // still as perspective for the depth sort test further down.
        orthographic = v.mode == 1 || v.forceFlat != 0;
        if (!v.valid)
            v.update(false);
        view = &v.viewMatrix;
        projection = &v.projectionMatrix;
        perspective = v.mode == 0;
        inclination = camera_->tilt;
    } else {
        flatView_ = false;
    }
    if (render_)
        render_->beginTransformState(flatView_ ? FlatViewFlag : 0u, *projection, orthographic ? 1u : 0u, *view, worldMatrix_);

    if (root_)
        root_->collect(stages_, animate);

    // An animated node gets one step per entry in the list. The list is cleared even when animate
    // is false, so a node must be added again to be stepped in a later frame.
    int32_t running = 0;
    if (animate)
        for (CSceneNode* n : animatedNodes_)
            if (n->animate(elapsed))
                ++running;
    animatedNodes_.clear();

    // Perspective views tilted less than 30 degrees need no depth order.
    const bool skipDepthSort = inclination < fixed::fromInt(30) && perspective;
    if (render_)
        for (IDrawStage* s : stages_)
            s->draw(camera_, *render_, skipDepthSort);
    return running > 0;
}

} // namespace vxrender
} // namespace vxe
