#pragma once
// An oct-tree over the triangles of a static mesh, kept as 16-bit index
// lists per mesh chunk. A box query gathers, per chunk, the indices of the
// triangles whose octants overlap the box, into buffers sized once at build
// time, so queries allocate nothing.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/array.h"
#include "engine/numbers/float_math.h"
#include "engine/scene/mesh_buffer.h"

namespace vxe {
namespace vxs {

template <class V>
class OctTree {
public:
    // A mesh buffer of the tree's vertex record with the position of its
    // material in the owner's material list. Chunks live by value in an
    // array and are destroyed only by it: construction takes one extra
    // reference, so that no stray release can delete one.
    struct SMeshChunk : public CMeshBuffer<V> {
        SMeshChunk() { this->grab(); }
        SMeshChunk(const SMeshChunk& other) : IReferenceCounted(other), CMeshBuffer<V>(other), materialSlot(other.materialSlot)
        {
            this->grab();
        }
        SMeshChunk& operator=(const SMeshChunk& other)
        {
            CMeshBuffer<V>::operator=(other);
            materialSlot = other.materialSlot;
            return *this;
        }

        int32_t materialSlot = 0;
    };

    struct SIndexChunk {
        array<uint16_t> indices;
        int32_t materialSlot = 0;
    };

    // The result of the last query for one chunk.
    struct SGatheredIndices {
        uint16_t* indices = nullptr;
        int32_t count = 0;
        int32_t capacity = 0;
    };

    struct SOctant {
        box3d<float> bounds{vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1)};
        // One entry per chunk: the triangles that fit no child. Null for an
        // octant built from no triangle at all.
        std::unique_ptr<array<SIndexChunk>> ownIndices;
        std::unique_ptr<SOctant> subOctants[8];
    };

    // Builds the tree over the chunks' triangles. Vertex positions are read
    // during the build only. A triangle with an index past its chunk's
    // vertices, and indices after a chunk's last whole triangle, are left out.
    OctTree(const array<SMeshChunk>& chunks, int32_t minimalPolysPerNode)
        : gatheredCount_(chunks.size()), minimalPolysPerNode_(minimalPolysPerNode)
    {
        gathered_.reset(new SGatheredIndices[gatheredCount_ ? gatheredCount_ : 1]);
        std::unique_ptr<array<SIndexChunk>> list(new array<SIndexChunk>(chunks.size()));
        for (uint32_t i = 0; i < chunks.size(); ++i) {
            const uint32_t n = chunks[i].indices.size();
            SGatheredIndices& g = gathered_[i];
            g.capacity = static_cast<int32_t>(n);
            g.indices = n ? new uint16_t[n] : nullptr;
            SIndexChunk entry;
            entry.materialSlot = chunks[i].materialSlot;
            const uint32_t whole = n - n % 3;
            const uint32_t vertexTotal = chunks[i].vertices.size();
            const uint16_t* idx = chunks[i].indices.const_pointer();
            entry.indices.resizeBuffer(whole);
            for (uint32_t k = 0; k < whole; k += 3)
                if (idx[k] < vertexTotal && idx[k + 1] < vertexTotal && idx[k + 2] < vertexTotal) {
                    entry.indices.push_back(idx[k]);
                    entry.indices.push_back(idx[k + 1]);
                    entry.indices.push_back(idx[k + 2]);
                }
            list->push_back(entry);
        }
        topOctant_.reset(new SOctant);
        buildOctant(*topOctant_, chunks, std::move(list));
    }

    ~OctTree()
    {
        for (uint32_t i = 0; i < gatheredCount_; ++i)
            delete[] gathered_[i].indices;
    }

    OctTree(const OctTree&) = delete;
    OctTree& operator=(const OctTree&) = delete;

    // Gathers into `gathered` the indices of every octant whose box
    // overlaps the query box (touching faces count).
    void collectIndicesInBox(const box3d<float>& box)
    {
        for (uint32_t i = 0; i < gatheredCount_; ++i)
            gathered_[i].count = 0;
        gatherOctant(*topOctant_, box, 0);
    }

    // Appends the box of every octant overlapping the query box, depth first.
    void collectOctantBoxes(const box3d<float>& box, array<const box3d<float>*>& out) const
    {
        boxesOfOctant(*topOctant_, box, out);
    }

    const SGatheredIndices* gathered() const { return gathered_.get(); }
    uint32_t gatheredCount() const { return gatheredCount_; }
    uint32_t octantCount() const { return octantCount_; }
    const SOctant& topOctant() const { return *topOctant_; }

private:
    static const vector3d<float>& positionAt(const array<SMeshChunk>& chunks, uint32_t chunk, uint16_t index)
    {
        return chunks[chunk].vertices[index].position;
    }

    // Splitting a box whose middle falls on a corner in every axis (each side
    // at most one float step wide, or not finite) would hand its triangles to
    // a child with the same box, again and again; such a box stays whole.
    static bool splitMakesProgress(const box3d<float>& b, const vector3d<float>& middle)
    {
        return (b.minEdge.x < middle.x && middle.x < b.maxEdge.x) || (b.minEdge.y < middle.y && middle.y < b.maxEdge.y) ||
               (b.minEdge.z < middle.z && middle.z < b.maxEdge.z);
    }

    void buildOctant(SOctant& octant, const array<SMeshChunk>& chunks, std::unique_ptr<array<SIndexChunk>> list)
    {
        ++octantCount_;
        array<SIndexChunk>& lists = *list;
        uint32_t first = 0;
        while (first < lists.size() && lists[first].indices.empty())
            ++first;
        if (first == lists.size())
            return;
        box3d<float>& b = octant.bounds;
        b.reset(positionAt(chunks, first, lists[first].indices[0]));
        int64_t total = 0;
        for (uint32_t i = 0; i < lists.size(); ++i) {
            const array<uint16_t>& idx = lists[i].indices;
            for (uint32_t k = 0; k < idx.size(); ++k)
                b.ExtendToPoint(positionAt(chunks, i, idx[k]));
            total += idx.size();
        }
        const vector3d<float> middle = (b.minEdge + b.maxEdge) / 2.0f;
        if (total > minimalPolysPerNode_ && !b.minEdge.equals(b.maxEdge, 0.000001f) && splitMakesProgress(b, middle)) {
            vector3d<float> corners[8];
            b.getCorners(corners);
            std::vector<uint16_t> keep;
            for (int c = 0; c < 8; ++c) {
                box3d<float> childBox;
                childBox.reset(middle);
                childBox.ExtendToPoint(corners[c]);
                std::unique_ptr<array<SIndexChunk>> childList(new array<SIndexChunk>(lists.size()));
                bool used = false;
                for (uint32_t i = 0; i < lists.size(); ++i) {
                    SIndexChunk entry;
                    entry.materialSlot = lists[i].materialSlot;
                    childList->push_back(entry);
                    array<uint16_t>& idx = lists[i].indices;
                    array<uint16_t>& taken = (*childList)[i].indices;
                    keep.clear();
                    for (uint32_t k = 0; k + 2 < idx.size(); k += 3) {
                        const uint16_t a = idx[k], bb = idx[k + 1], cc = idx[k + 2];
                        if (childBox.isPointInside(positionAt(chunks, i, a)) && childBox.isPointInside(positionAt(chunks, i, bb)) &&
                            childBox.isPointInside(positionAt(chunks, i, cc))) {
                            taken.push_back(a);
                            taken.push_back(bb);
                            taken.push_back(cc);
                            used = true;
                        } else {
                            keep.push_back(a);
                            keep.push_back(bb);
                            keep.push_back(cc);
                        }
                    }
                    if (keep.size() != idx.size()) {
                        std::memcpy(idx.pointer(), keep.data(), keep.size() * sizeof(uint16_t));
                        idx.truncate(static_cast<uint32_t>(keep.size()));
                    }
                }
                if (used) {
                    octant.subOctants[c].reset(new SOctant);
                    buildOctant(*octant.subOctants[c], chunks, std::move(childList));
                }
            }
        }
        octant.ownIndices = std::move(list);
    }

    // mode 0: test the box; 1: the parent overlapped; 2: the parent lies wholly inside the query.
    void gatherOctant(const SOctant& octant, const box3d<float>& query, int mode)
    {
        if (mode != 2) {
            if (!octant.bounds.overlaps(query))
                return;
            mode = octant.bounds.liesWithin(query) ? 2 : 1;
        }
        if (octant.ownIndices) {
            const array<SIndexChunk>& lists = *octant.ownIndices;
            for (uint32_t i = 0; i < lists.size(); ++i) {
                const uint32_t n = lists[i].indices.size();
                if (!n)
                    continue;
                SGatheredIndices& g = gathered_[i];
                std::memcpy(g.indices + g.count, lists[i].indices.const_pointer(), n * sizeof(uint16_t));
                g.count += static_cast<int32_t>(n);
            }
        }
        for (const std::unique_ptr<SOctant>& child : octant.subOctants)
            if (child)
                gatherOctant(*child, query, mode);
    }

    void boxesOfOctant(const SOctant& octant, const box3d<float>& query, array<const box3d<float>*>& out) const
    {
        if (!octant.bounds.overlaps(query))
            return;
        out.push_back(&octant.bounds);
        for (const std::unique_ptr<SOctant>& child : octant.subOctants)
            if (child)
                boxesOfOctant(*child, query, out);
    }

    std::unique_ptr<SOctant> topOctant_;
    std::unique_ptr<SGatheredIndices[]> gathered_;
    uint32_t gatheredCount_ = 0;
    uint32_t octantCount_ = 0;
    int32_t minimalPolysPerNode_;
};

} // namespace vxs
} // namespace vxe
