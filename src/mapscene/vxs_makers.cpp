/*
 * Provides the factory that builds map scene nodes for the scene manager, and the map drawing side
 * of the software renderer. The factory receives headers and nodes as integer words and casts them
 * back to pointers. The renderer stores matrices and colours as they are set and does the costly
 * conversion to fixed point only when a draw finds them changed. Each draw then hands its
 * vertices, indices and colour to the shader set.
 */
#include "mapscene/vxs_makers.h"

#include <cmath>
#include <vector>

#include "engine/scene/scene_manager.h"
#include "mapscene/vxs_nodes.h"

namespace vxe {
namespace vxs {

namespace vxs_makers {
const SNVMapHeader* headerOf(MapWord w) { return reinterpret_cast<const SNVMapHeader*>(w); }
// The cast adjusts nothing, so the word must have been made from an ISceneNode pointer, not from a
// pointer to a derived class.
ISceneNode* nodeOf(MapWord w) { return reinterpret_cast<ISceneNode*>(w); }
} // namespace vxs_makers

using vxs_makers::headerOf;
using vxs_makers::nodeOf;

ISceneNode* CNVMapNodeMakers::makeGraphicsNode(MapWord word, ISceneNode* parent, ISceneManager* manager, int32_t id, uint8_t,
                                               uint32_t)
{
    return new CNVGraphicsSceneNode(headerOf(word), parent, manager, id);
}

ISceneNode* CNVMapNodeMakers::makeMarkerNode(MapWord word, ISceneNode* parent, ISceneManager* manager, int32_t id, uint8_t,
                                             uint32_t)
{
    return new CNVMarkerSceneNode(headerOf(word), parent, manager, id);
}

ISceneNode* CNVMapNodeMakers::makeTextNode(MapWord word, ISceneNode* parent, ISceneManager* manager, int32_t id, uint8_t, uint32_t)
{
    return new CNVTextSceneNode(headerOf(word), parent, manager, id);
}

// The words are header, id, parent and frame node in that order. Without a parent the layer goes
// under the manager's search root, so manager must then be valid; a zero frame word passes through
// the cast as null.
ISceneNode* CNVMapNodeMakers::makeLayerNode(MapWord a, MapWord b, MapWord c, MapWord d, ISceneManager* manager, uint32_t)
{
    ISceneNode* parent = nodeOf(c);
    return new CNVLayerSceneNode(headerOf(a), static_cast<int32_t>(b), parent ? parent : manager->searchRoot(),
                                 dynamic_cast<CNVFrameSceneNode*>(nodeOf(d)), manager);
}

ISceneNode* CNVMapNodeMakers::makeBatchLayerNode(MapWord a, MapWord b, MapWord c, MapWord d, ISceneManager* manager, uint32_t)
{
    ISceneNode* parent = nodeOf(c);
    return new CNVBatchLayerSceneNode(headerOf(a), static_cast<int32_t>(b), parent ? parent : manager->searchRoot(),
                                      dynamic_cast<CNVFrameSceneNode*>(nodeOf(d)), manager);
}

ISceneNode* CNVMapNodeMakers::makeFrameNode(MapWord a, MapWord b, MapWord c, ISceneManager* manager, int32_t, uint32_t)
{
    ISceneNode* parent = nodeOf(c);
    return new CNVFrameSceneNode(headerOf(a), static_cast<int32_t>(b), parent ? parent : manager->searchRoot(), manager);
}

// Here the second word is another map node, not an id, and a null parent is passed on without
// falling back to the search root.
ISceneNode* CNVMapNodeMakers::makeMapNode(MapWord a, MapWord b, ISceneNode* parent, ISceneManager* manager, int32_t id, uint32_t)
{
    return new CNVMapSceneNode(headerOf(a), dynamic_cast<CNVMapSceneNode*>(nodeOf(b)), parent, manager, id);
}

void installMapNodeMakers(ISceneManager* manager)
{
    if (!manager)
        return;
    auto* makers = new CNVMapNodeMakers;
    manager->installMapNodeMakers(makers);
    // Gives up the reference from new, so the manager has to hold its own for the makers to stay
    // alive.
    makers->drop();
}

} // namespace vxs

namespace vxrender {

namespace vxs_makers {
CMatrix4<fixed> toFixed(const CMatrix4<float>& m)
{
    CMatrix4<fixed> out;
    for (int i = 0; i < 16; ++i)
        out.m[i] = fixed::fromFloat(m.m[i]);
    return out;
}
} // namespace vxs_makers

void CNVSoftMapRender::setCameraMatrices(const box3d<float>*, uint32_t perspective, const CMatrix4<float>& projection,
                                         const CMatrix4<float>& view)
{
    projection_ = projection;
    view_ = view;
    // The sense is inverted: a nonzero perspective gives kind 0, zero gives kind 1.
    projectionKind_ = perspective ? 0u : 1u;
    // Looking straight down, the map's plane maps onto the screen the same
    // way at every depth: the driver's flat view serves it.
    flatView_ = std::fabs(view.m[8]) < 1e-6f && std::fabs(view.m[9]) < 1e-6f;
    transformDirty_ = true;
}

void CNVSoftMapRender::setTransformMatrix(uint32_t state, const CMatrix4<float>& matrix)
{
    // Only state 1, the world matrix, is kept here; other states are ignored, though
    // transformMatrix() asks the base class for them.
    if (state != 1)
        return;
    world_ = matrix;
    transformDirty_ = true;
}

const CMatrix4<float>& CNVSoftMapRender::transformMatrix(uint32_t state) const
{
    return state == 1 ? world_ : CSoftRender::transformMatrix(state);
}

void CNVSoftMapRender::resetMapState()
{
    colour_ = 0xFF000000u;
    override_ = false;
}

// Also cancels a pending override, so overrideMapColor() must be called after this and before the
// draw.
void CNVSoftMapRender::setMapMaterial(vxr::SMaterial* material)
{
    colour_ = material ? material->DiffuseColor.color : 0xFF000000u;
    override_ = false;
}

void CNVSoftMapRender::overrideMapColor(SColor32 colour)
{
    override_ = true;
    overrideColour_ = colour.color;
}

// Bit 0 of word says the indices are really 32 bits wide despite the pointer type, and bit 1 that
// the vertices are flat; 3 means both. One index out of range rejects the whole draw: with 4
// vertices, 3 is the highest accepted.
void CNVSoftMapRender::drawMapTriangles(const void* vertices, uint32_t vertexCount, uint32_t stride, const uint16_t* indices,
                                        uint32_t indexCount, uint32_t word, uint32_t primitiveKind, uint32_t)
{
    if (!vertices || !vertexCount || !indices || !indexCount || stride < 12 || primitiveKind > 9)
        return;
    const uint32_t* idx;
    if (word & 1u) {
        idx = reinterpret_cast<const uint32_t*>(static_cast<const void*>(indices));
    } else {
        // Widened into a member, because the shader set is given a pointer that must stay valid
        // through the draw.
        wideIndices_.assign(indices, indices + indexCount);
        idx = wideIndices_.data();
    }
    // Indices beyond the vertices are never handed to the shaders.
    for (uint32_t k = 0; k < indexCount; ++k)
        if (idx[k] >= vertexCount)
            return;
    // The flat view needs both a straight-down camera and a flat world matrix. Either setter marks
    // the state dirty, so the choice is made again after a change.
    if (transformDirty_) {
        beginTransformState(flatView_ && flatWorld() ? kFlatView : 0u, vxs_makers::toFixed(projection_), projectionKind_, vxs_makers::toFixed(view_), vxs_makers::toFixed(world_));
        transformDirty_ = false;
    }
    CSoftShaderSet& s = shaderSet();
    // Flat vertices go through the plane transform: their heights are not read.
    s.setVertices(vertices, vertexCount, stride, (word & 2u) ? 0u : 1u);
    s.setIndices(idx, indexCount);
    s.drawWithColor(primitiveKind, 0, indexCount, override_ ? overrideColour_ : colour_);
    // Clears the pointer, since the index memory belongs to the caller or is overwritten by a
    // later draw.
    s.setIndices(nullptr, 0);
    ++mapDraws_;
    // The colour override lasts for one draw.
    override_ = false;
}

} // namespace vxrender
} // namespace vxe
