#pragma once
// Fills the layer nodes of a map node from the map project's object tables:
// one batch node per object (a marker node for sprites, a text node for
// labels, a graphics node otherwise), its vertices from the object record
// and one batch per primitive record with the layer's material.
#include <cstdint>
#include <functional>

namespace vxe {
class CNVMMapFile;
namespace vxs {
class CNVMapSceneNode;
class CNVLayerSceneNode;
class SNVMaterial;

// The material of a batch node whose primitives name none the layer has
// (materials the view's style library gives by name, say), or null.
using NodeMaterialChooser = std::function<SNVMaterial*(CNVLayerSceneNode* layer)>;

// The number of batch nodes made.
uint32_t fillMapNode(CNVMapSceneNode* map, const CNVMMapFile& file, const NodeMaterialChooser& chooser = {});

} // namespace vxs
} // namespace vxe
