/*
 * Draws a large static mesh by sending the driver the parts whose octants meet the camera's view
 * box. rebuildFromMesh copies the mesh's buffers into chunks of one vertex kind and builds one of
 * three trees over them; vertexKind_ records which, and a negative value means there is nothing to
 * draw. In draw the view volume is brought into the mesh's space, the tree gathers indices per
 * chunk, and the chunks of the current pass are drawn. Chunk i, materials_[i] and gathered()[i]
 * belong together throughout.
 */
#include "engine/scene/oct_tree_node.h"

#include <cstdio>

#include "engine/attributes/attributes.h"
#include "engine/driver/video_driver.h"
#include "engine/foundation/engine_clock.h"
#include "engine/scene/camera_node.h"
#include "engine/scene/mesh_cache.h"
#include "engine/scene/scene_manager.h"

namespace vxe {
namespace vxs {

// No tree is built here; that waits for rebuildFromMesh. The tree compares minimalPolysPerNode
// with an octant's index count, so with 300 an octant of 100 triangles stays whole and one of 101
// may be split.
COctTreeSceneNode::COctTreeSceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id, bool suspended,
                                     int32_t minimalPolysPerNode)
    : IMeshSceneNode(parent, manager, id, suspended), minimalPolysPerNode_(minimalPolysPerNode)
{
}

COctTreeSceneNode::~COctTreeSceneNode()
{
    deleteTree();
    if (mesh_)
        mesh_->drop();
}

// Leaves mesh_ alone. Repeated calls do no harm, because the pointers are nulled and deleting null
// does nothing.
void COctTreeSceneNode::deleteTree()
{
    delete plainTree_;
    delete twoCoordTree_;
    delete tangentTree_;
    plainTree_ = nullptr;
    twoCoordTree_ = nullptr;
    tangentTree_ = nullptr;
    // Whole chunks are handed to the driver, which may keep a link to each.
    if (vxr::IVideoDriver* driver = manager_ ? manager_->driver() : nullptr)
        for (const auto& chunk : twoCoordChunks_)
            driver->dropBufferLinkOf(&chunk);
    // The driver is given chunk addresses when links are dropped, so the chunks may go only after
    // that loop.
    plainChunks_.clear();
    twoCoordChunks_.clear();
    tangentChunks_.clear();
    materials_.clear();
    // Makes draw return early until a new tree exists, which keeps it from using the null tree
    // pointers.
    vertexKind_ = -1;
}

// Expects empty chunks and materials_ and a null tree, as deleteTree leaves them. A first pass
// counts the usable buffers to reserve room, a second copies them, and the tree is built last
// because its constructor reads the finished chunks. Returns the number of octants and adds the
// copied indices to indexTotal.
template <class V>
uint32_t COctTreeSceneNode::buildTree(array<typename OctTree<V>::SMeshChunk>& chunks, OctTree<V>*& tree, uint32_t& indexTotal)
{
    const uint32_t total = mesh_->bufferTotal();
    uint32_t qualifying = 0;
    for (uint32_t b = 0; b < total; ++b) {
        const IMeshBuffer* buffer = mesh_->bufferAt(b);
        if (buffer && buffer->vertexTotal() && buffer->indexTotal())
            ++qualifying;
    }
    chunks.resizeBuffer(chunks.size() + qualifying);
    for (uint32_t b = 0; b < total; ++b) {
        const IMeshBuffer* buffer = mesh_->bufferAt(b);
        if (!buffer || !buffer->vertexTotal() || !buffer->indexTotal())
            continue;
        // Records of another size cannot be read as this tree's records.
        if (buffer->vertexKind() != V::kind) {
            EngineLog::write("Oct-tree node left out a mesh buffer of another vertex kind than its first", LogLevel::warning);
            continue;
        }
        const uint32_t indexCount = buffer->indexTotal();
        // The tree stores 16-bit indices, so wider ones are checked before they are narrowed:
        // 65535 still fits, while a single 65536 leaves out the whole buffer instead of wrapping
        // to vertex 0.
        bool reachable = true;
        if (buffer->indexKind() != vxr::IndexKind16)
            for (uint32_t i = 0; i < indexCount && reachable; ++i)
                reachable = buffer->indexAt(i) <= 0xFFFFu;
        if (!reachable) {
            EngineLog::write("Oct-tree node left out a mesh buffer whose indices do not fit 16 bits", LogLevel::warning);
            continue;
        }
        // Added only once the buffer has passed every check, so that materials and chunks keep the
        // same numbering.
        materials_.push_back(buffer->material());
        chunks.push_back(typename OctTree<V>::SMeshChunk());
        typename OctTree<V>::SMeshChunk& chunk = chunks.getLast();
        chunk.materialSlot = static_cast<int32_t>(materials_.size() - 1);
        const V* vertices = static_cast<const V*>(buffer->vertexArray());
        chunk.vertices.resizeBuffer(buffer->vertexTotal());
        for (uint32_t i = 0; i < buffer->vertexTotal(); ++i)
            chunk.vertices.push_back(vertices[i]);
        chunk.indices.resizeBuffer(indexCount);
        for (uint32_t i = 0; i < indexCount; ++i)
            chunk.indices.push_back(static_cast<uint16_t>(buffer->indexAt(i)));
        chunk.materialRecord = buffer->material();
        chunk.box = buffer->bounds();
        // This kind is drawn as a whole buffer through drawBuffer; the other two are passed to the
        // driver as plain vertex and index arrays.
        if (V::kind == vxr::VertexKindTwoCoords)
            chunk.setStorageHint(buffer->vertexStorageHint(), PartBoth);
        indexTotal += indexCount;
    }
    tree = new OctTree<V>(chunks, minimalPolysPerNode_);
    return tree->octantCount();
}

// A null mesh returns false and leaves the present tree in use. Otherwise the result is true even
// if no tree came out of it, as with a mesh that has no buffers.
bool COctTreeSceneNode::rebuildFromMesh(IMesh* mesh)
{
    if (!mesh)
        return false;
    IMeshCache* cache = manager_ ? manager_->meshStore() : nullptr;
    meshCacheName_ = cache ? cache->nameOfMesh(mesh) : stringw();
    // Taken before the old mesh is dropped, so that rebuilding from the mesh already held cannot
    // free it.
    mesh->grab();
    deleteTree();
    if (mesh_)
        mesh_->drop();
    mesh_ = mesh;

    const uint32_t start = EngineClock::getRealTime();
    uint32_t octants = 0, indexTotal = 0;
    bounds_ = mesh_->bounds();
    if (mesh_->bufferTotal() && mesh_->bufferAt(0)) {
        // The first buffer decides the vertex kind for the whole node; buildTree leaves out
        // buffers of another kind.
        switch (mesh_->bufferAt(0)->vertexKind()) {
        case vxr::VertexKindPlain:
            vertexKind_ = vxr::VertexKindPlain;
            octants = buildTree<vxr::S3DVertex>(plainChunks_, plainTree_, indexTotal);
            break;
        case vxr::VertexKindTwoCoords:
            vertexKind_ = vxr::VertexKindTwoCoords;
            octants = buildTree<vxr::S3DVertex2TCoords>(twoCoordChunks_, twoCoordTree_, indexTotal);
            break;
        case vxr::VertexKindTangents:
            vertexKind_ = vxr::VertexKindTangents;
            octants = buildTree<vxr::S3DVertexTangents>(tangentChunks_, tangentTree_, indexTotal);
            break;
        default: break;
        }
    }
    char text[128];
    std::snprintf(text, sizeof text, "Oct-tree node built in %ums (%u nodes, %u polygons)", EngineClock::getRealTime() - start,
                  octants, indexTotal / 3);
    EngineLog::write(text, LogLevel::information);
    return true;
}

bool COctTreeSceneNode::isTransparent(const vxr::SMaterial& material) const
{
    vxr::IVideoDriver* driver = manager_ ? manager_->driver() : nullptr;
    vxr::IMaterialRenderer* renderer = driver ? driver->rendererAt(material.MaterialType) : nullptr;
    return renderer && renderer->isTranslucent();
}

void COctTreeSceneNode::registerForRendering()
{
    if (!isShown())
        return;
    drawPassCount_ = 0;
    bool solid = false, transparent = false;
    // Looks at materials alone, so the node is enlisted even when none of its octants will turn
    // out to be in view.
    for (uint32_t i = 0; i < materials_.size() && !(solid && transparent); ++i) {
        if (isTransparent(materials_[i]))
            transparent = true;
        else
            solid = true;
    }
    if (manager_) {
        if (solid)
            manager_->enlistForPass(this, PassSolid);
        if (transparent)
            manager_->enlistForPass(this, PassTransparent);
    }
    ISceneNode::registerForRendering();
}

void COctTreeSceneNode::draw()
{
    vxr::IVideoDriver* driver = manager_ ? manager_->driver() : nullptr;
    ICameraSceneNode* camera = manager_ ? manager_->activeCamera() : nullptr;
    // A vertexKind_ of zero or more also means that the matching tree exists, so the switches
    // below use its pointer unchecked.
    if (vertexKind_ < 0 || !driver || !camera)
        return;
    const bool transparentPass = manager_->currentPass() == PassTransparent;
    ++drawPassCount_;
    driver->setTransformMatrix(1, world_);

    // A copy, because it may be transformed below and the camera's own volume must stay as it is.
    SViewVolume volume = camera->viewVolume();
    // Chunk positions are in the mesh's own space, so the view is moved there instead of moving
    // every octant. For a node shifted by 10 along x, a view from 8 to 12 becomes -2 to 2.
    if (!world_.isNearIdentity()) {
        CMatrix4<float> inverse;
        // A world matrix without an inverse, for example one with zero scale, gets zeros in place
        // of whatever the failed call left.
        if (!world_.computeInverse(inverse))
            for (float& e : inverse.m)
                e = 0.0f;
        volume.transformBy(inverse);
    }
    // Only the box of the volume is tested, so triangles in its corners may be gathered although
    // the camera does not see them.
    const box3d<float>& query = volume.bounds;

    // Resets the counts and fills them again; the results hold until the next query on the same
    // tree.
    switch (vertexKind_) {
    case vxr::VertexKindPlain: plainTree_->collectIndicesInBox(query); break;
    case vxr::VertexKindTwoCoords: twoCoordTree_->collectIndicesInBox(query); break;
    default: tangentTree_->collectIndicesInBox(query); break;
    }

    for (uint32_t i = 0; i < materials_.size(); ++i) {
        int32_t count = 0;
        switch (vertexKind_) {
        case vxr::VertexKindPlain: count = plainTree_->gathered()[i].count; break;
        case vxr::VertexKindTwoCoords: count = twoCoordTree_->gathered()[i].count; break;
        default: count = tangentTree_->gathered()[i].count; break;
        }
        // A count of zero means that no octant in the view box holds triangles of this chunk.
        if (!count || isTransparent(materials_[i]) != transparentPass)
            continue;
        driver->applyMaterial(materials_[i]);
        switch (vertexKind_) {
        case vxr::VertexKindPlain:
            // The gathered indices refer to the full vertex array, so that is passed whole. The
            // driver wants triangles: a count of 12 gives 4.
            driver->drawTriangles(plainChunks_[i].vertices.const_pointer(), plainChunks_[i].vertices.size(),
                                  plainTree_->gathered()[i].indices, static_cast<uint32_t>(count) / 3);
            break;
        case vxr::VertexKindTwoCoords:
            // The whole chunk, as soon as one of its octants is in view.
            driver->drawBuffer(&twoCoordChunks_[i]);
            break;
        default:
            driver->drawTrianglesTangents(tangentChunks_[i].vertices.const_pointer(), tangentChunks_[i].vertices.size(),
                                          tangentTree_->gathered()[i].indices, static_cast<uint32_t>(count) / 3);
            break;
        }
    }

    if (!debugFlags_ || materials_.empty() || drawPassCount_ != 1)
        return;
    vxr::SMaterial plain;
    plain.Lighting = 0;
    driver->applyMaterial(plain);
    if (debugFlags_ & 32) {
        // Holds pointers to boxes inside the octants, good for as long as the tree is not rebuilt.
        array<const box3d<float>*> boxes;
        switch (vertexKind_) {
        case vxr::VertexKindPlain: plainTree_->collectOctantBoxes(query, boxes); break;
        case vxr::VertexKindTwoCoords: twoCoordTree_->collectOctantBoxes(query, boxes); break;
        default: tangentTree_->collectOctantBoxes(query, boxes); break;
        }
        for (const box3d<float>* b : boxes)
            driver->drawBox3D(*b, SColor32(0xFFFFFFFFu));
    }
    if (debugFlags_ & 1)
        driver->drawBox3D(bounds_, SColor32(0x00FF0000u));
}

// Numbers chunks, not mesh buffers: if the middle one of three buffers is empty, index 1 is the
// material of the third. The reference is to the stored material, so a change shows in later draws
// until the next rebuild refills the list.
vxr::SMaterial& COctTreeSceneNode::materialAt(uint32_t index)
{
    if (index < materials_.size())
        return materials_[index];
    return ISceneNode::materialAt(index);
}

void COctTreeSceneNode::writeAttributes(vxl::IAttributes* a, const void* options) const
{
    ISceneNode::writeAttributes(a, options);
    if (!a)
        return;
    a->addInt("MinimalPolysPerNode", minimalPolysPerNode_);
    a->addStringW("Mesh", meshCacheName_.c_str());
}

void COctTreeSceneNode::readAttributes(vxl::IAttributes* a, const void* options)
{
    if (!a)
        return;
    const int32_t oldMinimal = minimalPolysPerNode_;
    minimalPolysPerNode_ = a->getInt("MinimalPolysPerNode");
    stringw name = a->getStringW("Mesh");
    // Without a name the current mesh is used, so a changed threshold alone can still lead to a
    // rebuild.
    if (name.empty())
        name = meshCacheName_;
    IAnimatedMesh* loaded = manager_ && !name.empty() ? manager_->loadMesh(name) : nullptr;
    IMesh* frame = loaded ? loaded->meshForFrame(0, 255, -1, -1) : nullptr;
    // A rebuild replaces the materials with those of the mesh, so it is skipped when neither the
    // name nor the threshold has changed.
    if (frame && (name != meshCacheName_ || oldMinimal != minimalPolysPerNode_))
        rebuildFromMesh(frame);
    ISceneNode::readAttributes(a, options);
}

} // namespace vxs
} // namespace vxe
