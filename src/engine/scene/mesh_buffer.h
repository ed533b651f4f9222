/*
 * Defines the mesh buffer interface and one template that implements it for each vertex record
 * kind. Callers reach vertices and indices either through typed accessors or through raw arrays
 * whose layout is told by vertexKind and indexKind. Data enters through appendArrays, which also
 * grows the box. Direct edits update neither the box nor the change counters, so whoever makes
 * them must call refitBounds and markChanged.
 */
#pragma once
// Mesh buffers: a material, vertices of one record kind and triangle
// indices, with a box, storage hints and change counters for the driver.
#include <cstdint>

#include "engine/driver/material.h"
#include "engine/driver/vertex.h"
#include "engine/foundation/array.h"
#include "engine/foundation/engine_log.h"
#include "engine/foundation/reference_counted.h"
#include "engine/numbers/float_math.h"

namespace vxe {
namespace vxs {

// Selects what a hint or change mark applies to. The buffers compare against these exact values,
// so PartNone or an unknown number changes nothing.
enum BufferPart : uint32_t { PartNone = 0, PartVertices = 1, PartIndices = 2, PartBoth = 3 };

class IMeshBuffer : public virtual IReferenceCounted {
public:
    virtual vxr::SMaterial& material() = 0;
    virtual const vxr::SMaterial& material() const = 0;
    virtual uint32_t vertexKind() const = 0;
    // Points into the buffer's own storage, which appending may move, so fetch it again after an
    // append.
    virtual void* vertexArray() = 0;
    virtual const void* vertexArray() const = 0;
    virtual uint32_t vertexTotal() const = 0;
    virtual uint32_t indexKind() const = 0;
    virtual void* indexArray() = 0;
    virtual const void* indexArray() const = 0;
    virtual uint32_t indexTotal() const = 0;
    virtual const box3d<float>& bounds() const = 0;
    virtual void setBounds(const box3d<float>& box) = 0;
    virtual void refitBounds() = 0;
    // Per-vertex fields; i must be below vertexTotal.
    virtual vector3d<float>& positionOf(uint32_t i) = 0;
    virtual const vector3d<float>& positionOf(uint32_t i) const = 0;
    virtual vector3d<float>& normalOf(uint32_t i) = 0;
    virtual const vector3d<float>& normalOf(uint32_t i) const = 0;
    virtual vector2d<float>& texCoordOf(uint32_t i) = 0;
    virtual const vector2d<float>& texCoordOf(uint32_t i) const = 0;
    virtual void appendBuffer(const IMeshBuffer* other) = 0;
    virtual void appendArrays(const void* vertices, uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount) = 0;
    virtual uint32_t vertexStorageHint() const = 0;
    virtual uint32_t indexStorageHint() const = 0;
    // Sets the hint for the vertices, the indices or both, as the BufferPart value in part says.
    virtual void setStorageHint(uint32_t hint, uint32_t part) = 0;
    virtual void markChanged(uint32_t part) = 0;
    virtual uint32_t vertexRevision() const = 0;
    virtual uint32_t indexRevision() const = 0;

    // Index i as a 32-bit number, whatever the index kind.
    uint32_t indexAt(uint32_t i) const
    {
        // The cast must match the index kind, since the element size decides which bytes are read;
        // 16-bit values are widened without change.
        return indexKind() == vxr::IndexKind32 ? static_cast<const uint32_t*>(indexArray())[i]
                                               : static_cast<const uint16_t*>(indexArray())[i];
    }
    void setIndexAt(uint32_t i, uint32_t value)
    {
        if (indexKind() == vxr::IndexKind32)
            static_cast<uint32_t*>(indexArray())[i] = value;
        else
            static_cast<uint16_t*>(indexArray())[i] = static_cast<uint16_t>(value);
    }
    // Colour of vertex i (records share their leading fields).
    SColor32& colourOf(uint32_t i)
    {
        // Steps over i whole records in bytes, then 24 bytes into the record. With a record of 36
        // bytes, vertex 2 has its colour at 2 * 36 + 24 = 96. Every vertex kind must therefore
        // keep its colour at that same offset.
        return *reinterpret_cast<SColor32*>(static_cast<uint8_t*>(vertexArray()) + i * vxr::vertexRecordSize(vertexKind()) + 24);
    }
};

// The starting box of new meshes and buffers, in place until it is set or refitted.
inline box3d<float> unitBox() { return box3d<float>(vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1)); }

// V must supply a static kind and the fields position, normal and texCoord. Indices are held as
// 16-bit numbers for every V, which is why appendArrays limits the vertex total.
template <class V>
class CMeshBuffer : public IMeshBuffer {
public:
    CMeshBuffer() : box(unitBox()) {}
    ~CMeshBuffer() override = default;

    vxr::SMaterial& material() override { return materialRecord; }
    const vxr::SMaterial& material() const override { return materialRecord; }
    uint32_t vertexKind() const override { return V::kind; }
    void* vertexArray() override { return vertices.pointer(); }
    const void* vertexArray() const override { return vertices.const_pointer(); }
    uint32_t vertexTotal() const override { return vertices.size(); }
    uint32_t indexKind() const override { return vxr::IndexKind16; }
    void* indexArray() override { return indices.pointer(); }
    const void* indexArray() const override { return indices.const_pointer(); }
    uint32_t indexTotal() const override { return indices.size(); }
    const box3d<float>& bounds() const override { return box; }
    void setBounds(const box3d<float>& b) override { box = b; }

    void refitBounds() override
    {
        // Without this case an empty buffer would keep the inverted box set up below.
        if (vertices.empty()) {
            box.reset(vector3d<float>(0, 0, 0));
            return;
        }
        const float big = 3.4028235e38f;
        // The box starts inside out, so the first vertex sets both corners: a single vertex at (1,
        // 2, 3) gives a box with both corners there.
        box.minEdge = vector3d<float>(big, big, big);
        box.maxEdge = vector3d<float>(-big, -big, -big);
        for (const V& v : vertices)
            box.ExtendToPoint(v.position);
    }

    vector3d<float>& positionOf(uint32_t i) override { return vertices[i].position; }
    const vector3d<float>& positionOf(uint32_t i) const override { return vertices[i].position; }
    vector3d<float>& normalOf(uint32_t i) override { return vertices[i].normal; }
    const vector3d<float>& normalOf(uint32_t i) const override { return vertices[i].normal; }
    vector2d<float>& texCoordOf(uint32_t i) override { return vertices[i].texCoord; }
    const vector2d<float>& texCoordOf(uint32_t i) const override { return vertices[i].texCoord; }

    void appendBuffer(const IMeshBuffer*) override {}

    // Appends records of this buffer's kind and 16-bit indices (offset by
    // the old vertex total). Refused, with a log line, when the vertices
    // would no longer be reachable with 16-bit indices.
    void appendArrays(const void* newVertices, uint32_t vertexCount, const uint16_t* newIndices, uint32_t indexCount) override
    {
        // The buffer's own array is not accepted as a source, because growing the storage could
        // move it while it is being read. The indices are then not appended either.
        if (newVertices == vertices.const_pointer() && newVertices)
            return;
        // Taken before any vertex is added, because the new indices are shifted by this number.
        const uint32_t oldTotal = vertices.size();
        // The sum is made in 64 bits so that it cannot wrap past the test. Refusing here, before
        // any change, leaves vertices and indices matching each other.
        if (static_cast<uint64_t>(oldTotal) + vertexCount > vxr::maxVerticesFor16BitIndices) {
            EngineLog::write("Mesh buffer refused vertices beyond the reach of 16-bit indices", LogLevel::error);
            return;
        }
        const V* src = static_cast<const V*>(newVertices);
        if (src && vertexCount) {
            // Makes room once for all new vertices, so the pushes below need not grow the array
            // step by step.
            vertices.resizeBuffer(oldTotal + vertexCount);
            for (uint32_t i = 0; i < vertexCount; ++i) {
                vertices.push_back(src[i]);
                // The box only grows here. A new buffer still includes its starting unit box until
                // refitBounds is called.
                box.ExtendToPoint(src[i].position);
            }
        }
        if (newIndices && indexCount) {
            indices.resizeBuffer(indices.size() + indexCount);
            // The given indices count from 0 within the new vertices: with 4 vertices already
            // present, 0, 1, 2 become 4, 5, 6.
            for (uint32_t i = 0; i < indexCount; ++i)
                indices.push_back(static_cast<uint16_t>(newIndices[i] + oldTotal));
        }
    }

    uint32_t vertexStorageHint() const override { return vertexHint; }
    uint32_t indexStorageHint() const override { return indexHint; }
    void setStorageHint(uint32_t hint, uint32_t part) override
    {
        if (part == PartVertices || part == PartBoth)
            vertexHint = hint;
        if (part == PartIndices || part == PartBoth)
            indexHint = hint;
    }
    // Advances a counter, so a user that remembers the last revision it saw can tell that the data
    // has changed since. Appending does not do this by itself.
    void markChanged(uint32_t part) override
    {
        if (part == PartVertices || part == PartBoth)
            ++vertexRevisionCount;
        if (part == PartIndices || part == PartBoth)
            ++indexRevisionCount;
    }
    uint32_t vertexRevision() const override { return vertexRevisionCount; }
    uint32_t indexRevision() const override { return indexRevisionCount; }

    uint32_t vertexRevisionCount = 1;
    uint32_t indexRevisionCount = 1;
    uint32_t vertexHint = 0;
    uint32_t indexHint = 0;
    vxr::SMaterial materialRecord;
    array<V> vertices;
    array<uint16_t> indices;
    box3d<float> box;
};

using SMeshBuffer = CMeshBuffer<vxr::S3DVertex>;
using SMeshBufferLightMap = CMeshBuffer<vxr::S3DVertex2TCoords>;
using SMeshBufferTangents = CMeshBuffer<vxr::S3DVertexTangents>;

} // namespace vxs
} // namespace vxe
