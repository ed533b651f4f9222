/*
 * Turns the lines of a layer's objects into bands whose width follows the camera's units. setWidth
 * derives mapWidth, and rebuild then walks the object nodes of a content node, lets addBands make
 * a band for each batch and hangs the result under the object as a new child. A camera update
 * rebuilds the content of stage nodes 2 and 3, a selection only that of 3. The width must be
 * derived before a rebuild, because the bands take mapWidth as it stands.
 */
#include "maprender/dynamic_layers.h"

#include "engine/numbers/map_camera.h"
#include "maprender/batches.h"
#include "maprender/bold_line.h"
#include "maprender/draw_stages.h"
#include "maprender/map_graphics.h"
#include "maprender/scene_node.h"

namespace vxe {
namespace vxrender {

CDynamicBoldLineLayer::CDynamicBoldLineLayer(uint32_t id, const std::string& name_, fixed width_, CMap* map_, ILayerNode* parent_,
                                             int32_t order, uint32_t flags_)
    : CDynamicLayer(id, name_, map_, parent_, order, flags_)
{
    setWidth(width_);
}

void CDynamicBoldLineLayer::setWidth(fixed width_)
{
    width = width_;
    // Half a millimetre is 0.0005 m, so a width of 4 starts as 0.002 before the unit conversions.
    fixed v = width * fixed::fromFloat(0.0005f);
    CDrawStageSet* stages = stageNodes[2] ? stageNodes[2]->stageSet : nullptr;
    MapCamera* camera = stages ? stages->getCamera() : nullptr;
    // The conversions run in this order, each on the result of the one before. A missing unit
    // leaves the value as it is, and without a camera mapWidth keeps the unconverted length.
    if (camera) {
        if (camera->screenUnit)
            v = camera->screenUnit->convert(v);
        if (camera->mapUnit)
            v = camera->mapUnit->convert(v);
        if (camera->spaceUnit)
            v = camera->spaceUnit->convert(v);
    }
    mapWidth = v;
}

void CDynamicBoldLineLayer::updateForCamera(MapCamera* camera, bool loading)
{
    CLayer::updateForCamera(camera, loading);
    // The stored width has not changed, but the camera's units may have, so mapWidth is derived
    // anew before the bands are built from it.
    setWidth(width);
    rebuild(stageNodes[2]);
    rebuild(stageNodes[3]);
}

int32_t CDynamicBoldLineLayer::selectObjects(const std::map<uint32_t, IGraphics*>& selection, IMapSelectionContainer* highlight)
{
    const int32_t count = CLayer::selectObjects(selection, highlight);
    // The base class has already changed the selection here; a count of 0 leaves the present bands
    // standing.
    if (count != 0)
        rebuild(stageNodes[3]);
    return count;
}

CMapSelection* CDynamicBoldLineLayer::selectObject(uint32_t identifier_, IMapSelectionContainer* highlight)
{
    CMapSelection* entry = CLayer::selectObject(identifier_, highlight);
    if (entry)
        rebuild(stageNodes[3]);
    return entry;
}

void CDynamicBoldLineLayer::rebuild(CSceneNode* contentNode)
{
    if (!contentNode)
        return;
    for (CSceneNode* c = contentNode->firstChild; c; c = c->nextSibling) {
        c->removeChildren();
        // The object node now acts as the parent of its bands, so both flags are cleared. Its own
        // graphics stay in place as the source for the next rebuild.
        c->flags &= ~static_cast<uint32_t>(CSceneNode::Drawn | CSceneNode::Leaf);
        auto* set = dynamic_cast<CBatchSet*>(c->graphics);
        // The old bands are gone by this point, so an object without batches ends up with no band
        // child.
        if (!set || set->children.empty())
            continue;
        auto* target = new CBatchSet(0, static_cast<uint32_t>(set->children.size()));
        for (IGraphics* e : set->children)
            if (e)
                addBands(set, target, e, e->getKey());
        target->ComputeBounds();
        auto* node = new CSceneNode(target, c, nullptr, nullptr);
        node->attach();
    }
}

// Calls itself for objects that wrap a batch set. The inner set then becomes the source, since its
// batches index its own vertices, while the key stays that of the outermost element.
void CDynamicBoldLineLayer::addBands(CBatchSet* source, CBatchSet* target, IGraphics* e, uint32_t key)
{
    if (auto* batch = dynamic_cast<CMaterialBatch*>(e)) {
        // Guards the use of runs[0] below.
        if (batch->runCount <= 0)
            return;
        // A map object drawn as a wide line is a band already, over
        // vertices of its own: it is drawn as it is.
        if (auto* wide = dynamic_cast<CVertexMaterialBatch*>(batch)) {
            target->addChild(wide->cloneWithVertices(&wide->vertices));
            return;
        }
        CVertexMaterialBatch* band = buildBoldLine(source->vertices, &batch->indices, batch->runs[0], batch->material, mapWidth.toFixed16(), key);
        if (!band)
            return;
        if (batch->colours.count > 0 && batch->colours.data)
            band->setColor(batch->colours.data[0]);
        target->addChild(band);
        return;
    }
    if (auto* object = dynamic_cast<CGraphicsObject*>(e))
        if (auto* inner = dynamic_cast<CBatchSet*>(object->inner))
            for (IGraphics* child : inner->children)
                if (child)
                    addBands(inner, target, child, key);
}

} // namespace vxrender
} // namespace vxe
