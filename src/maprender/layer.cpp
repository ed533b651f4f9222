/*
 * Keeps a map layer's scene subtree in step with the camera, and handles selection and picking on
 * it. The constructor builds the nodes with the first three stages hidden; updateForCamera then
 * derives the range and detail state from the scale, and applyStageVisibility turns that state
 * into hidden flags. Selections are copies hung under the fourth stage, searched for in the third.
 * Picking fills the one embedded intersector, whose hits last until the next test resets it.
 */
#include "maprender/layer.h"

#include <algorithm>

#include "engine/numbers/map_camera.h"
#include "maprender/batches.h"
#include "maprender/draw_stages.h"
#include "maprender/map_graphics.h"
#include "maprender/material_sets.h"
#include "maprender/scene_node.h"

namespace vxe {
namespace vxrender {

namespace {
// Removes every occurrence, since the add methods do not check for duplicates, and leaves the
// object itself alone.
template <class T> void eraseAll(std::vector<T*>& v, T* p) { v.erase(std::remove(v.begin(), v.end(), p), v.end()); }

void setHidden(CSceneNode* n, bool hidden)
{
    if (!n)
        return;
    if (hidden)
        n->flags |= CSceneNode::Hidden;
    else
        n->flags &= ~static_cast<uint32_t>(CSceneNode::Hidden);
}
} // namespace

// The intersector is built from stageSet, so stageSet must stay declared before it in the class:
// members are initialised in declaration order.
CLayer::CLayer(uint32_t id, CMap* map_, ILayerNode* parent_, int32_t order, uint32_t flags_)
    : identifier(id), flags(flags_), map(map_), stageSet(map_ ? map_->getStageSet() : nullptr), intersector(stageSet)
{
    CSceneNode* under = parent_ ? parent_->getSceneNode() : (map ? map->getSceneNode() : nullptr);
    layerNode = new CSceneNode(under, order, nullptr);
    // Without a node above it the layer is a root and has to carry the stage set itself.
    if (!under)
        layerNode->stageSet = stageSet;
    for (int32_t i = 0; i < 4; ++i)
        stageNodes[i] = new CSceneNode(layerNode, i, nullptr);
    setHidden(stageNodes[0], true);
    setHidden(stageNodes[1], true);
    setHidden(stageNodes[2], true);
    if (!(flags & FourthStageAlwaysShown))
        setHidden(stageNodes[3], true);
    if (flags & NeverShown)
        layerNode->flags &= ~static_cast<uint32_t>(CSceneNode::Visible);
    intersector.owner = this;
    setParent(parent_);
    if (map)
        map->addLayer(this);
}

CLayer::~CLayer()
{
    // Must come before layerNode is deleted, because clear still empties stage nodes that hang
    // under it.
    clear();
    if (parent) {
        parent->detachChild(this);
        parent = nullptr;
    }
    if (map)
        map->removeLayer(this);
    delete layerNode;
    layerNode = nullptr;
}

bool CLayer::setParent(ILayerNode* p)
{
    if (p == parent)
        return true;
    if (parent)
        parent->detachChild(this);
    parent = p;
    if (p)
        p->attachChild(this);
    return true;
}

int32_t CLayer::getDrawOrder() const { return layerNode ? layerNode->order : 0; }

void CLayer::setVisible(bool v)
{
    visible = v ? 1 : 0;
    if (!layerNode)
        return;
    // NeverShown outranks the request: isVisible then answers true while the node stays without
    // its Visible flag.
    if (v && !(flags & NeverShown))
        layerNode->flags |= CSceneNode::Visible;
    else
        layerNode->flags &= ~static_cast<uint32_t>(CSceneNode::Visible);
}

void CLayer::clear()
{
    // A child layer's destructor calls detachChild on its parent. The flag makes that call do
    // nothing, so the vector is not changed while the loop below walks it.
    clearing = 1;
    for (CMapSelection* s : selections)
        delete s;
    selections.clear();
    for (CMapDynamics* d : dynamics)
        delete d;
    dynamics.clear();
    for (ILayerNode* c : children)
        delete c;
    children.clear();
    clearing = 0;
    if (stageNodes[3])
        stageNodes[3]->removeChildren();
    if (stageNodes[2])
        stageNodes[2]->removeChildren();
}

void CLayer::detachChild(ILayerNode* child)
{
    if (!clearing)
        eraseAll(children, child);
}

// In range and not hidden by suppression, all four stages are shown. Otherwise the first three are
// hidden, while the fourth, which holds the selections, is hidden only if fourthStageFollows is
// set and FourthStageAlwaysShown is not; in the other cases it keeps its present state.
void CLayer::applyStageVisibility()
{
    if (!outOfRange && (!suppressed || !(flags & SuppressedHides))) {
        for (CSceneNode* n : stageNodes)
            setHidden(n, false);
        return;
    }
    setHidden(stageNodes[0], true);
    setHidden(stageNodes[1], true);
    setHidden(stageNodes[2], true);
    if (!(flags & FourthStageAlwaysShown) && fourthStageFollows)
        setHidden(stageNodes[3], true);
}

void CLayer::updateForCamera(MapCamera* camera, bool loading)
{
    // Material sets choose their member for the camera; other animated
    // materials follow the frame (their argument is not read).
    for (CBasicMaterial* m : animatedMaterials) {
        if (auto* set = dynamic_cast<CVXMaterialSet*>(m))
            set->select(camera);
        else
            m->update(0);
    }
    fourthStageFollows = 1;
    fixed s;
    if (camera)
        s = (flags & RangeByHeight) ? camera->position.z : camera->scale;
    // The lower limit is exclusive and the upper one inclusive; a maxScale of zero means no upper
    // limit. With limits 10 and 100, s = 10 is out of range and s = 100 is in.
    outOfRange = (s <= minScale || (!maxScale.isZero() && s > maxScale)) ? 1 : 0;
    const bool inDetail = detailScale.isPositive() && s <= detailScale;
    fourthStageFollows = (fourthStageScale.isPositive() && s > fourthStageScale) ? 1 : 0;
    if (inDetail) {
        // Runs on every update within detail range, so an override of loadDetail must accept
        // repeated calls. During loading the previous state is kept. On leaving the range, an
        // unloadDetail that answers false leaves detailLoaded set and is asked again at the next
        // update.
        if (!loading)
            detailLoaded = (flags & HasDetail) ? (loadDetail() ? 1 : 0) : 0;
    } else if (detailLoaded && unloadDetail()) {
        detailLoaded = 0;
    }
    applyStageVisibility();
}

void CLayer::setSuppressed(bool v)
{
    suppressed = v ? 1 : 0;
    applyStageVisibility();
}

// Works on a clone, so the source keeps its look. A batch takes the container's material; other
// graphics have none to swap and take that material's first colour instead. Without a container or
// material the copy stays unchanged. Null means there was no source or it could not be cloned.
CMapSelection* CLayer::highlight(IGraphics* source, uint32_t key, IMapSelectionContainer* container)
{
    if (!source)
        return nullptr;
    IGraphics* g = source->cloneWithVertices(nullptr);
    if (!g)
        return nullptr;
    auto* batch = dynamic_cast<CMaterialBatch*>(g);
    CBasicMaterial* m = container ? container->selectionMaterial(source, batch ? batch->getMaterial() : nullptr, key) : nullptr;
    if (!batch) {
        if (m && m->colours.count > 0 && m->colours.data)
            g->setColor(m->colours.data[0]);
    } else if (m && m != batch->getMaterial()) {
        batch->setMaterial(m);
    }
    auto* node = new CSceneNode(g, stageNodes[3], nullptr, nullptr);
    return new CMapSelection(container, this, g, node);
}

int32_t CLayer::selectObjects(const std::map<uint32_t, IGraphics*>& selection, IMapSelectionContainer* container)
{
    int32_t count = 0;
    for (auto& entry : selection)
        if (highlight(entry.second, entry.first, container))
            ++count;
    if (count != 0 && detailLoaded)
        loadDetail();
    return count;
}

CMapSelection* CLayer::selectObject(uint32_t identifier_, IMapSelectionContainer* container)
{
    for (CSceneNode* c = stageNodes[2] ? stageNodes[2]->firstChild : nullptr; c; c = c->nextSibling) {
        IGraphics* g = c->graphics;
        if (!g)
            continue;
        // Of a sprite list only the point of the tag is selected.
        bool match = false;
        if (auto* list = dynamic_cast<CSpriteListBatch*>(g)) {
            g = list->pointWithTag(identifier_);
            match = g != nullptr;
        } else {
            match = g->getTag() == identifier_;
        }
        // For a sprite list without the tag g is null here, and the cast of null simply fails. A
        // match on a child selects the whole set, because g still points to the set.
        if (!match)
            if (auto* set = dynamic_cast<CBatchSet*>(g))
                for (IGraphics* child : set->children)
                    if (child && child->getTag() == identifier_) {
                        match = true;
                        break;
                    }
        if (!match)
            continue;
        if (CMapSelection* entry = highlight(g, identifier_, container)) {
            if (detailLoaded)
                loadDetail();
            return entry;
        }
    }
    return nullptr;
}

// A hidden first stage ends the test before the reset, so the old hit list is then left in place.
// Third stage hits win over first stage ones, and only the third stage test asks isVisible. The
// result points to the layer's own member and must not be deleted.
CLayerIntersector* CLayer::hitTest(const SPickRecord& record)
{
    if (!stageNodes[0] || (stageNodes[0]->flags & CSceneNode::Hidden))
        return nullptr;
    intersector.reset();
    intersector.setQuery(record);
    if ((flags & PickThirdStageFirst) && isVisible()) {
        hitTestStage(record, stageNodes[2]);
        if (!intersector.hitList.empty())
            return &intersector;
    }
    if (flags & PickFirstStage) {
        if (flags & PickByLayer)
            pick(record);
        else
            hitTestStage(record, stageNodes[0]);
        if (!intersector.hitList.empty())
            return &intersector;
    }
    return nullptr;
}

// The record is not read here: hitTest has already put the query into the intersector, so setQuery
// must come first.
void CLayer::hitTestStage(const SPickRecord&, CSceneNode* stageNode)
{
    if (!stageNode)
        return;
    for (CSceneNode* c = stageNode->firstChild; c; c = c->nextSibling)
        c->visitDrawn(intersector);
}

CBasicMaterial* CLayer::findMaterial(uint32_t id0, uint32_t id1) const
{
    for (CBasicMaterial* m : materials) {
        uint32_t id[2];
        m->getId(id);
        if (id[0] == id0 && id[1] == id1)
            return m;
    }
    return nullptr;
}

void CLayer::removeMaterial(CBasicMaterial* material) { eraseAll(materials, material); }

// Enters both lists, so findMaterial sees the material too. Take it out with
// removeAnimatedMaterial; removeMaterial would leave it in the list that updateForCamera walks.
void CLayer::addAnimatedMaterial(CBasicMaterial* material)
{
    materials.push_back(material);
    animatedMaterials.push_back(material);
}

void CLayer::removeAnimatedMaterial(CBasicMaterial* material)
{
    eraseAll(materials, material);
    eraseAll(animatedMaterials, material);
}

void CLayer::removeSelection(CMapSelection* entry) { eraseAll(selections, entry); }

void CLayer::removeDynamics(CMapDynamics* object) { eraseAll(dynamics, object); }

} // namespace vxrender
} // namespace vxe
