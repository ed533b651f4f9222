#pragma once
// The renderer's own scene tree: a root owned by the stage set, group nodes
// for the map and its layers, and one node per graphic. Each frame the tree
// hands the graphics of its visible nodes to the draw stages by stage
// index. A node is also a graphic itself: it forwards to the one it carries.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "maprender/graphics.h"

namespace vxe {
namespace vxrender {

class CSceneNode;
class CLayerIntersector;
class CGraphicsChunk;

// Told about a node's updates and its removal.
class ISceneNodeObserver {
public:
    virtual ~ISceneNodeObserver() = default;
    virtual void nodeChanged(CSceneNode* node, uint32_t flags) = 0;
    virtual void nodeRemoved(CSceneNode* node) = 0;
};

// Steps a node's animation once per animated frame; true while it runs.
// Restarting lets the node's graphics animate in again from the start.
class ISceneAnimator {
public:
    virtual ~ISceneAnimator() = default;
    virtual bool step(CSceneNode* node, int32_t time) = 0;
    virtual void restart(CSceneNode* /*node*/) {}
    virtual void restartGraphics(IGraphics* /*graphics*/) {}
};

class CSceneNodeTree {
public:
    virtual ~CSceneNodeTree() = default;

    CSceneNode* parent = nullptr;
    CSceneNode* firstChild = nullptr;
    CSceneNode* lastChild = nullptr;
    CSceneNode* previousSibling = nullptr;
    CSceneNode* nextSibling = nullptr;
};

class CSceneNode : public CSceneNodeTree, public IGraphics {
public:
    enum Flags : uint32_t {
        Visible = 0x1,
        Drawn = 0x2,
        Animated = 0x4,
        Leaf = 0x8,
        Refreshed = 0x10,
        OwnsGraphics = 0x20,
        OwnsChildren = 0x40,
        Attached = 0x4000000,
        Hidden = 0x20000000,
        Removed = 0x40000000,
    };

    // The root of a stage set's tree.
    CSceneNode(CDrawStageSet* stages, ISceneNodeObserver* observer);
    // A group node among the parent's children, before the first child of
    // an order not lower than `order_`.
    CSceneNode(CSceneNode* parent_, int32_t order_, ISceneNodeObserver* observer);
    // A graphics node after the parent's last child (or unlinked without a
    // parent, to be hung in later with appendTo); detached until attach.
    CSceneNode(IGraphics* graphics_, CSceneNode* parent_, ISceneNodeObserver* observer, ISceneAnimator* animator_);
    ~CSceneNode() override;
    CSceneNode(const CSceneNode&) = delete;
    CSceneNode& operator=(const CSceneNode&) = delete;

    // Every node is preceded by the chunk it was carved from (null for the
    // heap), and goes back as the block it was made in. `new (chunk)`
    // carves the node from the chunk while it has room, else takes it from
    // the heap.
    static void* operator new(size_t bytes);
    static void* operator new(size_t bytes, CGraphicsChunk* chunk);
    static void operator delete(void* p);
    static void operator delete(void* p, CGraphicsChunk* chunk);
    // The bytes a node takes in a chunk.
    static constexpr size_t chunkBytes();

    // ---- tree operations
    virtual void worldMatrix(CMatrix4<fixed>& out) const;
    virtual void detach() { flags &= ~static_cast<uint32_t>(Attached); }
    virtual void markRemoved() { flags |= Removed; }
    virtual void unusedOperation() {}
    using IGraphics::collect;
    virtual void collect(std::vector<IDrawStage*>& stages, bool animate);
    virtual void update(bool all);
    virtual void refreshGraphics();
    virtual bool stepAnimator(int32_t time);

    // Marks the subtree attached (children first), updates it and tells
    // the stage set that the node was added (unless it was told already,
    // when the node was posted to it).
    using IGraphics::attach;
    void attach(bool tellStageSet = true);
    // The older name of attach (render_names.h).
    void activate() { attach(); }
    // Links an unlinked node after the parent's last child.
    void appendTo(CSceneNode* newParent);
    // Every child loses its links; deleted when this node owns its children.
    void removeChildren();
    // One animated frame: ends the pending start, then steps the animator.
    bool animate(int32_t time);
    // Tests the drawn graphics of the subtree with a layer's intersector.
    void visitDrawn(CLayerIntersector& intersector);

    bool takesPart() const { return (flags & Visible) && (flags & Attached) && !(flags & Hidden); }
    bool hasChildren() const { return firstChild != nullptr; }

    // ---- the graphic face: forwarded to the carried graphics
    uint32_t getKind() const override { return graphics ? graphics->getKind() : GK_EMPTY_NODE; }
    uint32_t getTag() const override { return graphics ? graphics->getTag() : static_cast<uint32_t>(order); }
    void getBoundingBox(box3d<fixed>& out) const override;
    void getSortKey(fixed& out) const override;
    void collect(CDrawStageSet* context, IDrawStage* stage) override;
    IGraphics* cloneWithVertices(const SVertexStream* vertices) const override;
    void enumerate(IGraphicsEnumerator& e) override;
    bool updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix) override;
    void draw(IRender& render) override;
    void setColor(uint32_t argb) override;
    void clearColors() override;

    CDrawStageSet* stageSet = nullptr;
    ISceneNodeObserver* observer = nullptr;
    IGraphics* graphics = nullptr;
    ISceneAnimator* animator = nullptr;
    uint32_t flags = 0;
    int32_t order = 0;
    int32_t stageIndex = 0;
    uint8_t animationPending = 0;

private:
    void unlink();
    void insertSorted(CSceneNode* p);
    void markAttached();
    void destroySubtree();
    // Without updating anything: destroys the marked nodes of the subtree.
    void dropRemoved();
};

constexpr size_t CSceneNode::chunkBytes()
{
    return 8 + ((sizeof(CSceneNode) + 7) & ~size_t(7));
}

} // namespace vxrender
} // namespace vxe
