/*
 * Turns the object tables of a map file into scene nodes, layer by layer. The scene manager
 * creates a node for an object under its layer, the object record supplies the vertices, and each
 * primitive record then adds a batch whose material comes from the layer. Layers or objects that
 * can't be read are skipped, so one bad entry does not stop the rest.
 */
#include "mapscene/vxs_content.h"

#include <vector>

#include "engine/scene/scene_manager.h"
#include "maprender/map_file.h"
#include "mapscene/vxs_nodes.h"

namespace vxe {
namespace vxs {

uint32_t fillMapNode(CNVMapSceneNode* map, const CNVMMapFile& file, const NodeMaterialChooser& chooser)
{
    if (!map || !map->owningManager())
        return 0;
    ISceneManager* manager = map->owningManager();
    const MapWord header = static_cast<MapWord>(map->context());
    uint32_t made = 0;
    for (uint32_t i = 0; i < file.layerCount(); ++i) {
        CNVLayerSceneNode* layer = map->getLayer(static_cast<int32_t>(i));
        // The same index picks the layer node and the file's descriptor, so both must keep one
        // order.
        if (!layer)
            continue;
        const SMapLayerDescriptor& d = file.layer(i);
        std::vector<SMapObjectRecord> objects;
        if (!file.readAttributeTable(d, objects))
            continue;
        for (const SMapObjectRecord& o : objects) {
            std::vector<SMapPrimitive> primitives;
            if (!file.readPrimitives(d, o.firstPrimitive, o.primitiveCount, primitives) || primitives.empty())
                continue;
            // The first primitive alone decides the node class: types 16 then 17 give a marker
            // node holding both batches.
            const uint32_t kind = primitives.front().type;
            ISceneNode* made0 = nullptr;
            if (kind == 16 || kind == 32)
                made0 = manager->newNVMarkerNode(header, layer, static_cast<int32_t>(o.id), 0);
            else if (kind == 17 || kind == 48)
                made0 = manager->newNVTextNode(header, layer, static_cast<int32_t>(o.id), 0);
            else
                made0 = manager->newNVGraphicsNode(header, layer, static_cast<int32_t>(o.id), 0);
            auto* node = dynamic_cast<INVBatchSceneNode*>(made0);
            if (!node)
                continue;
            const uint32_t record[9] = {o.id, 0, 0, static_cast<uint32_t>(o.textResource), o.firstVertex, o.vertexCount,
                                        static_cast<uint32_t>(o.vertexResource), o.firstPrimitive, o.primitiveCount};
            if (!node->setVerticesFromRecord(record, chooser ? chooser(layer) : nullptr)) {
                // The node was created with the layer as parent, so a failed one is detached again
                // and left uncounted.
                node->detachFromParent();
                continue;
            }
            node->boxFromVertices();
            for (const SMapPrimitive& p : primitives) {
                const uint32_t description[8] = {p.object, p.flags, static_cast<uint32_t>(p.style), p.type, p.value,
                                                 static_cast<uint32_t>(p.indexResource), p.firstIndex, p.indexCount};
                SNVMaterial* material = nullptr;
                SNVMaterialSet* set = nullptr;
                // Flags 0x8 or 0xC load a material set, 0x4 a single material; the other pointer
                // stays null.
                if (p.flags & 0x8u)
                    set = layer->loadMaterialSet(p.style);
                else
                    material = layer->loadMaterial(p.style);
                node->addBatch(description, material, set);
            }
            ++made;
        }
    }
    return made;
}

} // namespace vxs
} // namespace vxe
