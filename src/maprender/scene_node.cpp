/*
 * Keeps a tree of nodes that carry graphics, and walks it to refresh, draw, hit-test and destroy
 * them. A node made with graphics starts without Attached, so update, collect and visitDrawn pass
 * it by until attach marks its subtree. Removal takes two steps: markRemoved only sets a flag that
 * hides the subtree from collect and visitDrawn, and a later update(false) from above unlinks and
 * deletes it. Links are raw pointers, and the methods that change them keep both ends of the
 * sibling list in step.
 */
#include "maprender/scene_node.h"

#include <new>

#include "maprender/batches.h"
#include "maprender/draw_stages.h"
#include "maprender/intersectors.h"

namespace vxe {
namespace vxrender {

CSceneNode::CSceneNode(CDrawStageSet* stages, ISceneNodeObserver* observer_)
    : stageSet(stages), observer(observer_), flags(Visible | OwnsChildren | Attached)
{
    if (stageSet)
        stageSet->setRoot(this);
}

CSceneNode::CSceneNode(CSceneNode* parent_, int32_t order_, ISceneNodeObserver* observer_)
    : observer(observer_), flags(Visible | OwnsChildren | Attached), order(order_)
{
    if (parent_) {
        stageSet = parent_->stageSet;
        insertSorted(parent_);
    }
}

// Attached is missing from the flags here, unlike in the other two constructors, so the node stays
// undrawn until attach. The order comes from the graphic's tag but does not place the node, which
// goes after the last child.
CSceneNode::CSceneNode(IGraphics* graphics_, CSceneNode* parent_, ISceneNodeObserver* observer_, ISceneAnimator* animator_)
    : observer(observer_), graphics(graphics_), animator(animator_),
      flags(Visible | Drawn | Refreshed | OwnsGraphics | OwnsChildren | (animator_ ? Animated : 0u)),
      order(graphics_ ? static_cast<int32_t>(graphics_->getTag()) : 0)
{
    // Colour 0 has zero alpha, which keeps the graphic from showing in full before its animation
    // begins; the first animate call clears it again.
    if (animator && graphics) {
        animationPending = 1;
        graphics->setColor(0);
    }
    if (parent_)
        appendTo(parent_);
}

void* CSceneNode::operator new(size_t bytes)
{
    auto* block = static_cast<uint8_t*>(::operator new(8 + bytes));
    *reinterpret_cast<CGraphicsChunk**>(block) = nullptr;
    return block + 8;
}

void* CSceneNode::operator new(size_t bytes, CGraphicsChunk* chunk)
{
    // Eight bytes hold the chunk pointer and the size is rounded up to a multiple of 8: for 100
    // bytes, 104 + 8 = 112 are carved. For a node this has to match chunkBytes().
    const size_t carved = 8 + ((bytes + 7) & ~size_t(7));
    auto* block = static_cast<uint8_t*>(chunk ? chunk->carve(carved) : nullptr);
    if (!block) {
        // The header must say heap now, or operator delete would call leave() on a chunk that did
        // not give this block and the memory would not be freed.
        chunk = nullptr;
        block = static_cast<uint8_t*>(::operator new(8 + bytes));
    }
    *reinterpret_cast<CGraphicsChunk**>(block) = chunk;
    return block + 8;
}

void CSceneNode::operator delete(void* p)
{
    if (!p)
        return;
    uint8_t* block = static_cast<uint8_t*>(p) - 8;
    if (CGraphicsChunk* chunk = *reinterpret_cast<CGraphicsChunk**>(block))
        chunk->leave();
    else
        ::operator delete(block);
}

void CSceneNode::operator delete(void* p, CGraphicsChunk*)
{
    operator delete(p);
}

CSceneNode::~CSceneNode()
{
    if (flags & OwnsGraphics)
        delete graphics;
    graphics = nullptr;
    if (stageSet && stageSet->getRoot() == this)
        stageSet->setRoot(nullptr);
    removeChildren();
    unlink();
}

// A new node of order 20 among children of 10, 20, 20 lands right after the 10, so among equals
// the newest comes first. The scan counts on siblings that are already sorted; appendTo does not
// look at order.
void CSceneNode::insertSorted(CSceneNode* p)
{
    parent = p;
    CSceneNode* at = p->firstChild;
    while (at && at->order < order)
        at = at->nextSibling;
    if (!at) {
        previousSibling = p->lastChild;
        if (p->lastChild)
            p->lastChild->nextSibling = this;
        else
            p->firstChild = this;
        p->lastChild = this;
        return;
    }
    nextSibling = at;
    previousSibling = at->previousSibling;
    if (at->previousSibling)
        at->previousSibling->nextSibling = this;
    else
        p->firstChild = this;
    at->previousSibling = this;
}

// A node that already has a parent stays where it is. Only this node takes over the stage set, so
// its children should be hung in after it.
void CSceneNode::appendTo(CSceneNode* newParent)
{
    if (!newParent || parent)
        return;
    parent = newParent;
    stageSet = newParent->stageSet;
    previousSibling = newParent->lastChild;
    nextSibling = nullptr;
    if (newParent->lastChild)
        newParent->lastChild->nextSibling = this;
    else
        newParent->firstChild = this;
    newParent->lastChild = this;
}

void CSceneNode::unlink()
{
    if (!parent)
        return;
    if (previousSibling)
        previousSibling->nextSibling = nextSibling;
    else
        parent->firstChild = nextSibling;
    if (nextSibling)
        nextSibling->previousSibling = previousSibling;
    else
        parent->lastChild = previousSibling;
    parent = previousSibling = nextSibling = nullptr;
}

void CSceneNode::removeChildren()
{
    const bool owns = (flags & OwnsChildren) != 0;
    CSceneNode* c = firstChild;
    firstChild = lastChild = nullptr;
    while (c) {
        CSceneNode* next = c->nextSibling;
        // Clearing the links before the delete makes the child's own unlink do nothing, so it
        // cannot write to siblings that are already gone.
        c->parent = c->previousSibling = c->nextSibling = nullptr;
        if (owns)
            delete c;
        c = next;
    }
}

void CSceneNode::worldMatrix(CMatrix4<fixed>& out) const
{
    if (parent)
        parent->worldMatrix(out);
    else
        out = CMatrix4<fixed>::identity();
}

// The walk goes through hidden nodes too, so a subtree below one is already attached when it
// shows.
void CSceneNode::markAttached()
{
    for (CSceneNode* c = firstChild; c; c = c->nextSibling)
        c->markAttached();
    flags |= Attached;
    // The node's own part of update(true); its children were done above.
    if (takesPart()) {
        if (observer)
            observer->nodeChanged(this, flags);
        if (graphics && (flags & Refreshed))
            refreshGraphics();
    }
}

void CSceneNode::attach(bool tellStageSet)
{
    markAttached();
    if (stageSet && tellStageSet)
        stageSet->notifyNodeAdded(this);
}

// With all set, marked children are updated and kept; otherwise they are destroyed here. The
// parent tests the mark, so a marked node on which update is called directly is not deleted by
// that call.
void CSceneNode::update(bool all)
{
    if (!takesPart()) {
        // Nodes marked removed under a hidden or detached node still go:
        // content released while its layer is out of range must not pile
        // up until the layer shows again.
        if (!all)
            dropRemoved();
        return;
    }
    if (observer)
        observer->nodeChanged(this, flags);
    if (graphics && (flags & Refreshed))
        refreshGraphics();
    for (CSceneNode* c = firstChild; c;) {
        CSceneNode* next = c->nextSibling;
        if (!all && (c->flags & Removed)) {
            c->unlink();
            c->destroySubtree();
        } else {
            c->update(all);
        }
        c = next;
    }
}

void CSceneNode::dropRemoved()
{
    for (CSceneNode* c = firstChild; c;) {
        CSceneNode* next = c->nextSibling;
        if (c->flags & Removed) {
            c->unlink();
            c->destroySubtree();
        } else if (c->firstChild) {
            c->dropRemoved();
        }
        c = next;
    }
}

// The observer hears of a node while its children still hang below it. Owned children then go the
// same way, others are only unlinked, and the node deletes itself, so the caller must not touch it
// afterwards.
void CSceneNode::destroySubtree()
{
    if (observer)
        observer->nodeRemoved(this);
    while (CSceneNode* c = firstChild) {
        c->unlink();
        if (flags & OwnsChildren)
            c->destroySubtree();
    }
    delete this;
}

void CSceneNode::refreshGraphics()
{
    if (graphics)
        graphics->updateVisibility(stageSet, nullptr);
}

void CSceneNode::collect(std::vector<IDrawStage*>& stages, bool animate)
{
    if (!takesPart() || (flags & Removed))
        return;
    if (graphics) {
        if (animate && (flags & Animated) && stageSet)
            stageSet->addAnimatedNode(this);
        // With five stages the indices 0 to 4 are valid; another index leaves this graphic out,
        // while the children are still visited.
        if ((flags & Drawn) && stageIndex >= 0 && static_cast<size_t>(stageIndex) < stages.size())
            graphics->collect(stageSet, stages[static_cast<size_t>(stageIndex)]);
    }
    if (flags & Leaf)
        return;
    for (CSceneNode* c = firstChild; c; c = c->nextSibling)
        c->collect(stages, animate);
}

// The tests are those of collect except for the stage index, so a change to one walk has to be
// weighed for the other, or hits and drawing drift apart.
void CSceneNode::visitDrawn(CLayerIntersector& intersector)
{
    if (!takesPart() || (flags & Removed))
        return;
    if (graphics && (flags & Drawn))
        intersector.testGraphicOwned(graphics, true, reinterpret_cast<uintptr_t>(this));
    if (flags & Leaf)
        return;
    for (CSceneNode* c = firstChild; c; c = c->nextSibling)
        c->visitDrawn(intersector);
}

bool CSceneNode::animate(int32_t time)
{
    // The start colour has to go before the step, or clearing it would wipe colours that the
    // animator sets in its first frame.
    if (animationPending) {
        if (graphics)
            graphics->clearColors();
        animationPending = 0;
    }
    return stepAnimator(time);
}

bool CSceneNode::stepAnimator(int32_t time) { return animator ? animator->step(this, time) : false; }

void CSceneNode::getBoundingBox(box3d<fixed>& out) const
{
    if (graphics)
        graphics->getBoundingBox(out);
    else
        out = box3d<fixed>();
}

// A node without graphics answers with the largest key, so an ascending sort puts it at the end.
void CSceneNode::getSortKey(fixed& out) const
{
    if (graphics)
        graphics->getSortKey(out);
    else
        out = vxmath::constants<fixed>::largest;
}

void CSceneNode::collect(CDrawStageSet* context, IDrawStage* stage)
{
    if (graphics)
        graphics->collect(context, stage);
}

IGraphics* CSceneNode::cloneWithVertices(const SVertexStream* vertices) const
{
    return graphics ? graphics->cloneWithVertices(vertices) : nullptr;
}

void CSceneNode::enumerate(IGraphicsEnumerator& e)
{
    if (graphics)
        graphics->enumerate(e);
}

bool CSceneNode::updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix)
{
    return graphics ? graphics->updateVisibility(context, matrix) : false;
}

void CSceneNode::draw(IRender& render)
{
    if (graphics)
        graphics->draw(render);
}

void CSceneNode::setColor(uint32_t argb)
{
    if (graphics)
        graphics->setColor(argb);
}

void CSceneNode::clearColors()
{
    if (graphics)
        graphics->clearColors();
}

} // namespace vxrender
} // namespace vxe
