#pragma once
// The thirteen draw stages of a frame and the stage set that runs them.
// Once per frame the stage set sets the camera on the drawing interface,
// lets the scene tree hand its visible graphics to the stages by each
// node's stage index, steps the animated nodes and asks the stages, in
// index order, to draw what they received. A stage only borrows what it
// holds and forgets it after drawing.
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/numbers/fixed_matrix.h"
#include "maprender/graphics.h"

namespace vxe {
namespace vxrender {

class IRender;
class MapCamera;
class CSceneNode;
class CDrawStageSet;

class IDrawStage {
public:
    explicit IDrawStage(int32_t index_) : index(index_) {}
    virtual ~IDrawStage() = default;
    virtual void addGraphics(IGraphics* /*graphics*/) {}
    virtual void addNode(CSceneNode* /*node*/) {}
    virtual void draw(MapCamera* /*camera*/, IRender& /*render*/, bool /*skipDepthSort*/) {}
    // The map content's name for addGraphics (render_names.h).
    void add(IGraphics* graphics) { addGraphics(graphics); }

    const int32_t index;
};

// A stable sort by sort key, largest (farthest) first.
void sortFarthestFirst(std::vector<IGraphics*>& list);

class CCommonStage : public IDrawStage {
public:
    using IDrawStage::IDrawStage;
    void addGraphics(IGraphics* graphics) override { pending.push_back(graphics); }
    void draw(MapCamera* camera, IRender& render, bool skipDepthSort) override;
    std::vector<IGraphics*> pending;
};

// Each graphic drawn in render-state mode 1 with its box centre as the
// world translation.
class CGroundCommonStage : public CCommonStage {
public:
    using CCommonStage::CCommonStage;
    void draw(MapCamera* camera, IRender& render, bool skipDepthSort) override;
};

// The interface levels: everything drawn in a render state of its own mode.
class CUIStage : public CCommonStage {
public:
    CUIStage(int32_t index_, uint32_t mode_) : CCommonStage(index_), mode(mode_) {}
    void draw(MapCamera* camera, IRender& render, bool skipDepthSort) override;
    const uint32_t mode;
};

// Drawn farthest first (largest sort key first, equal keys in arrival
// order) unless the frame skips depth sorting.
class CSortedByCameraStage : public CCommonStage {
public:
    using CCommonStage::CCommonStage;
    void addGraphics(IGraphics* graphics) override { sorted.push_back(graphics); }
    void draw(MapCamera* camera, IRender& render, bool skipDepthSort) override;
    std::vector<IGraphics*> sorted;

protected:
    void drawSorted(IRender& render, bool sort);
};

class CTransparent3dOnMapStage : public CSortedByCameraStage {
public:
    using CSortedByCameraStage::CSortedByCameraStage;
};

// Sorted whatever the frame says.
class CSortedByMapRulesStage : public CSortedByCameraStage {
public:
    using CSortedByCameraStage::CSortedByCameraStage;
    void draw(MapCamera* camera, IRender& render, bool skipDepthSort) override;
};

// Takes scene nodes, not graphics.
class CModelOnMapStage : public IDrawStage {
public:
    using IDrawStage::IDrawStage;
    void addNode(CSceneNode* node) override { nodes.push_back(node); }
    void draw(MapCamera* camera, IRender& render, bool skipDepthSort) override;
    std::vector<CSceneNode*> nodes;
};

// Told about the stage set's life and about every node attached to the tree.
class ISceneCallback {
public:
    virtual ~ISceneCallback() = default;
    virtual void stageSetCreated(CDrawStageSet* /*stages*/) {}
    virtual void stageSetDestroyed(CDrawStageSet* /*stages*/) {}
    virtual void rootChanged(CDrawStageSet* /*stages*/) {}
    virtual void unusedNotification(CDrawStageSet* /*stages*/) {}
    virtual void nodeAdded(CDrawStageSet* /*stages*/, CSceneNode* /*node*/) {}
};

class CDrawStageSet {
public:
    enum : int32_t { StageCount = 13 };
    // Render state flag of a flat view.
    static constexpr uint32_t FlatViewFlag = 0x1000000u;

    CDrawStageSet(IRender* render, MapCamera* camera, ISceneCallback* callback);
    ~CDrawStageSet();
    CDrawStageSet(const CDrawStageSet&) = delete;
    CDrawStageSet& operator=(const CDrawStageSet&) = delete;

    void setRoot(CSceneNode* node);
    CSceneNode* getRoot() const { return root_; }
    void addAnimatedNode(CSceneNode* node) { animatedNodes_.push_back(node); }
    void notifyNodeAdded(CSceneNode* node);
    // Updates the tree (after hanging in posted nodes).
    void updateRoots(bool full);
    // Content built on the engine worker thread reaches the tree only here:
    // the builder (holding the worker's spin flag 1 while it changes loaded
    // content) posts an unlinked node with the parent it belongs under; the
    // GUI thread links and attaches posted nodes at its next updateRoots or
    // renderFrame. The list has its own lock, whoever holds the flag. The
    // scene callback hears of a posted node at once, on the posting thread,
    // so that loading can ask for redraws while it runs.
    void postAttach(CSceneNode* node, CSceneNode* parent);
    // The same for a list of (node, parent) pairs under one lock; the list
    // is left empty.
    void postAttach(std::vector<std::pair<CSceneNode*, CSceneNode*>>& nodes);
    void attachPosted();
    // True while an animated node still runs.
    bool renderFrame(int32_t elapsed, bool animate);
    // The older name of renderFrame (render_names.h).
    bool draw(int32_t elapsed, bool animate) { return renderFrame(elapsed, animate); }

    MapCamera* getCamera() const { return camera_; }
    IRender* getRender() const { return render_; }
    IDrawStage* stage(int32_t index) const { return stages_[static_cast<size_t>(index)]; }
    std::vector<IDrawStage*>& stages() { return stages_; }
    bool isFlatView() const { return flatView_; }
    const CMatrix4<fixed>& worldMatrix() const { return worldMatrix_; }

private:
    ISceneCallback* sceneCallback_;
    IRender* render_;
    MapCamera* camera_;
    CSceneNode* root_ = nullptr;
    std::vector<IDrawStage*> stages_; // owned
    std::vector<CSceneNode*> animatedNodes_;
    bool flatView_ = false;
    CMatrix4<fixed> worldMatrix_;
    std::mutex postedMutex_;
    std::vector<std::pair<CSceneNode*, CSceneNode*>> posted_;
    // The list being hung in, on the GUI thread; it swaps with posted_ so
    // that both keep their room from load to load.
    std::vector<std::pair<CSceneNode*, CSceneNode*>> hanging_;
};

// The stage set's older name (render_names.h).
using CStageSet = CDrawStageSet;

} // namespace vxrender
} // namespace vxe
