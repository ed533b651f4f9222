/*
 * Implements meshes as counted lists: a mesh holds references to its buffers, an animated mesh
 * holds references to whole frame meshes. Material switches, storage hints and change marks are
 * passed down to every element. Boxes are not kept up to date by adding; refitBounds must be
 * called after the last addition.
 */
#include "engine/scene/mesh.h"

namespace vxe {
namespace vxs {

namespace {

// Adding both extreme corners is enough to enclose the other box: on one axis, 0 to 1 widened by
// -2 to 0.5 becomes -2 to 1.
void widen(box3d<float>& box, const box3d<float>& other)
{
    box.ExtendToPoint(other.maxEdge);
    box.ExtendToPoint(other.minEdge);
}

} // namespace

SMesh::~SMesh()
{
    // Releases the references taken in addBuffer.
    for (IMeshBuffer* b : buffers)
        b->drop();
}

IMeshBuffer* SMesh::bufferWithMaterial(const vxr::SMaterial& material) const
{
    // Counts down so that the last match wins; testing before the decrement keeps the unsigned
    // index from wrapping on an empty list.
    for (uint32_t i = buffers.size(); i-- > 0;)
        if (buffers[i]->material() == material)
            return buffers[i];
    return nullptr;
}

void SMesh::setMaterialSwitch(uint32_t materialSwitch, uint32_t on)
{
    for (IMeshBuffer* b : buffers)
        b->material().setSwitch(materialSwitch, on);
}

void SMesh::setStorageHint(uint32_t hint, uint32_t part)
{
    for (IMeshBuffer* b : buffers)
        b->setStorageHint(hint, part);
}

void SMesh::markChanged(uint32_t part)
{
    for (IMeshBuffer* b : buffers)
        b->markChanged(part);
}

void SMesh::addBuffer(IMeshBuffer* buffer)
{
    if (!buffer)
        return;
    buffer->grab();
    buffers.push_back(buffer);
}

void SMesh::refitBounds()
{
    if (buffers.empty()) {
        box.reset(vector3d<float>(0, 0, 0));
        return;
    }
    // Starts from a real buffer's box, not the old one, so the result can also shrink. The
    // buffers' own boxes are taken as they stand and must be refitted first.
    box = buffers[0]->bounds();
    for (uint32_t i = 1; i < buffers.size(); ++i)
        widen(box, buffers[i]->bounds());
}

// A null mesh adds no frame, and the box then ends up reset to the origin.
SAnimatedMesh::SAnimatedMesh(IMesh* mesh, uint32_t k) : box(unitBox()), kind(k)
{
    addFrame(mesh);
    refitBounds();
}

SAnimatedMesh::~SAnimatedMesh()
{
    for (IMesh* m : frames)
        m->drop();
}

// Buffer queries are answered by the first frame alone.
uint32_t SAnimatedMesh::bufferTotal() const { return frames.empty() ? 0 : frames[0]->bufferTotal(); }

IMeshBuffer* SAnimatedMesh::bufferWithMaterial(const vxr::SMaterial& material) const
{
    return frames.empty() ? nullptr : frames[0]->bufferWithMaterial(material);
}

IMeshBuffer* SAnimatedMesh::bufferAt(uint32_t i) const { return frames.empty() ? nullptr : frames[0]->bufferAt(i); }

void SAnimatedMesh::setMaterialSwitch(uint32_t materialSwitch, uint32_t on)
{
    for (IMesh* m : frames)
        m->setMaterialSwitch(materialSwitch, on);
}

void SAnimatedMesh::setStorageHint(uint32_t hint, uint32_t part)
{
    for (IMesh* m : frames)
        m->setStorageHint(hint, part);
}

void SAnimatedMesh::markChanged(uint32_t part)
{
    for (IMesh* m : frames)
        m->markChanged(part);
}

// Only the frame number counts; the other arguments are ignored. The mesh is returned without an
// extra reference.
IMesh* SAnimatedMesh::meshForFrame(int32_t frame, int32_t, int32_t, int32_t)
{
    if (frame < 0 || static_cast<uint32_t>(frame) >= frames.size())
        return nullptr;
    return frames[static_cast<uint32_t>(frame)];
}

void SAnimatedMesh::addFrame(IMesh* mesh)
{
    if (!mesh)
        return;
    mesh->grab();
    frames.push_back(mesh);
}

void SAnimatedMesh::refitBounds()
{
    box.reset(vector3d<float>(0, 0, 0));
    if (frames.empty())
        return;
    // Covers all frames, so the box holds whichever frame is shown.
    box = frames[0]->bounds();
    for (uint32_t i = 1; i < frames.size(); ++i)
        widen(box, frames[i]->bounds());
}

} // namespace vxs
} // namespace vxe
