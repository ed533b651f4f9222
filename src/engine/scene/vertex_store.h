/*
 * Lets code read and edit vertices and indices without knowing their element type at compile time.
 * Each store forwards to an inner list, a template over the real record or index type, and
 * replaces that list when its kind changes; the storage hint and revision belong to the store and
 * outlive the switch. The mesh buffer interface answers its geometry queries by asking its two
 * stores, so an edit made through a store shows in the buffer at once. Edits do not raise a
 * revision by themselves: whoever writes calls markChanged() afterwards.
 */
#pragma once
// Vertex and index stores whose element type can change at run time, and
// the mesh buffer built on one store of each.
#include <cstdint>

#include "engine/scene/mesh_buffer.h"

namespace vxe {
namespace vxs {

// Untyped view of a vertex array: records travel as raw pointers, so a caller must read and write
// them in the layout vertexKind() names, recordSize() bytes apart. Pointers from data(), at() and
// last() stop being valid once the array reallocates or changes kind.
class IVertexBuffer : public virtual IReferenceCounted {
public:
    virtual void* data() = 0;
    virtual uint32_t vertexKind() const = 0;
    // Converts the records already held; fields the new kind lacks are lost, so going from two
    // coordinates to plain and back leaves the second coordinate zero.
    virtual void setVertexKind(uint32_t kind) = 0;
    virtual uint32_t recordSize() const = 0;
    virtual uint32_t count() const = 0;
    virtual void append(const void* record) = 0;
    virtual void* at(uint32_t i) = 0;
    virtual void* last() = 0;
    virtual void resize(uint32_t n) = 0;
    virtual void reserve(uint32_t n) = 0;
    virtual uint32_t capacity() const = 0;
    virtual const void* data() const = 0;
    virtual uint32_t storageHint() const = 0;
    virtual void setStorageHint(uint32_t hint) = 0;
    virtual void markChanged() = 0;
    virtual uint32_t revision() const = 0;
};

// Indices go in and out as 32-bit values whatever the stored width; only data() exposes the real
// one, so a reader of the raw array must look at indexKind() or indexSize() first.
class IIndexBuffer : public virtual IReferenceCounted {
public:
    virtual void* data() = 0;
    virtual uint32_t indexKind() const = 0;
    virtual void setIndexKind(uint32_t kind) = 0;
    virtual uint32_t indexSize() const = 0;
    virtual uint32_t count() const = 0;
    virtual void append(uint32_t value) = 0;
    virtual uint32_t valueAt(uint32_t i) const = 0;
    virtual uint32_t lastValue() const = 0;
    virtual void setValueAt(uint32_t i, uint32_t value) = 0;
    virtual void resize(uint32_t n) = 0;
    virtual void reserve(uint32_t n) = 0;
    virtual uint32_t capacity() const = 0;
    virtual const void* data() const = 0;
    virtual uint32_t storageHint() const = 0;
    virtual void setStorageHint(uint32_t hint) = 0;
    virtual void markChanged() = 0;
    virtual uint32_t revision() const = 0;
};

// A store made with a kind outside the known ones holds no list; every
// operation then answers 0 or null and changes nothing.
class CVertexBuffer : public IVertexBuffer {
public:
    // The typed array behind a store. Its methods assume a valid record pointer and, for at() and
    // last(), an existing element; the store around it tests for a missing list, a null record and
    // an empty last(), but not for an index out of range.
    class IVertexList {
    public:
        virtual ~IVertexList() = default;
        virtual uint32_t recordSize() const = 0;
        virtual uint32_t count() const = 0;
        virtual void append(const void* record) = 0;
        virtual void* at(uint32_t i) = 0;
        virtual void* last() = 0;
        virtual void resize(uint32_t n) = 0;
        virtual void reserve(uint32_t n) = 0;
        virtual uint32_t capacity() const = 0;
        virtual void* data() = 0;
        virtual uint32_t vertexKind() const = 0;
    };

    template <class T>
    class CSpecificVertexList : public IVertexList {
    public:
        uint32_t recordSize() const override { return sizeof(T); }
        uint32_t count() const override { return records.size(); }
        void append(const void* record) override { records.push_back(*static_cast<const T*>(record)); }
        void* at(uint32_t i) override { return records.pointer() + i; }
        void* last() override { return &records.getLast(); }
        void resize(uint32_t n) override
        {
            // Room for all n records is asked for at once instead of piecemeal in the push loop.
            // Shrinking cuts the tail, growing appends default records, and an equal size leaves
            // the records alone.
            if (records.allocated_size() < n)
                records.resizeBuffer(n);
            if (n < records.size())
                records.truncate(n);
            while (records.size() < n)
                records.push_back(T());
        }
        void reserve(uint32_t n) override { records.resizeBuffer(n); }
        uint32_t capacity() const override { return records.allocated_size(); }
        void* data() override { return records.pointer(); }
        uint32_t vertexKind() const override { return T::kind; }

        array<T> records;
    };

    explicit CVertexBuffer(uint32_t kind);
    ~CVertexBuffer() override;

    void* data() override { return list ? list->data() : nullptr; }
    uint32_t vertexKind() const override { return list ? list->vertexKind() : 0; }
    void setVertexKind(uint32_t kind) override;
    uint32_t recordSize() const override { return list ? list->recordSize() : 0; }
    uint32_t count() const override { return list ? list->count() : 0; }
    void append(const void* record) override
    {
        if (list && record)
            list->append(record);
    }
    void* at(uint32_t i) override { return list ? list->at(i) : nullptr; }
    // Tests the count as well as the list, since an empty list has no last element to point at.
    void* last() override { return list && list->count() ? list->last() : nullptr; }
    void resize(uint32_t n) override
    {
        if (list)
            list->resize(n);
    }
    void reserve(uint32_t n) override
    {
        if (list)
            list->reserve(n);
    }
    uint32_t capacity() const override { return list ? list->capacity() : 0; }
    const void* data() const override { return list ? list->data() : nullptr; }
    uint32_t storageHint() const override { return hint; }
    void setStorageHint(uint32_t h) override { hint = h; }
    // Nothing else in the store moves the revision: appending, resizing, changing kind or writing
    // through data() leaves it alone until this is called.
    void markChanged() override { ++revisionCount; }
    uint32_t revision() const override { return revisionCount; }

private:
    // Owned and deleted by the store. It stays null after construction with an unknown kind, until
    // a switch to a known one; once set, later switches replace it but never clear it.
    IVertexList* list = nullptr;
    uint32_t hint = 0;
    uint32_t revisionCount = 1;
};

// 16-bit lists refuse values they cannot hold (a log line, nothing stored),
// and a switch to 16 bits is refused while any index needs more.
class CIndexBuffer : public IIndexBuffer {
public:
    class IIndexList {
    public:
        virtual ~IIndexList() = default;
        virtual uint32_t indexSize() const = 0;
        virtual uint32_t count() const = 0;
        virtual void append(uint32_t value) = 0;
        virtual uint32_t valueAt(uint32_t i) const = 0;
        virtual uint32_t lastValue() const = 0;
        virtual void setValueAt(uint32_t i, uint32_t value) = 0;
        virtual void resize(uint32_t n) = 0;
        virtual void reserve(uint32_t n) = 0;
        virtual uint32_t capacity() const = 0;
        virtual void* data() = 0;
        virtual uint32_t indexKind() const = 0;
    };

    template <class T>
    class CSpecificIndexList : public IIndexList {
    public:
        uint32_t indexSize() const override { return sizeof(T); }
        uint32_t count() const override { return values.size(); }
        void append(uint32_t value) override
        {
            // A refused value leaves the list one shorter than the caller may expect; comparing
            // count() before and after tells whether it was stored.
            if (fits(value))
                values.push_back(static_cast<T>(value));
        }
        uint32_t valueAt(uint32_t i) const override { return values[i]; }
        uint32_t lastValue() const override { return values.getLast(); }
        void setValueAt(uint32_t i, uint32_t value) override
        {
            // On refusal the slot keeps its previous index.
            if (fits(value))
                values[i] = static_cast<T>(value);
        }
        void resize(uint32_t n) override
        {
            if (values.allocated_size() < n)
                values.resizeBuffer(n);
            if (n < values.size())
                values.truncate(n);
            // New slots hold index 0, so they refer to the first vertex until they are set.
            while (values.size() < n)
                values.push_back(0);
        }
        void reserve(uint32_t n) override { values.resizeBuffer(n); }
        uint32_t capacity() const override { return values.allocated_size(); }
        void* data() override { return values.pointer(); }
        // Derived from the width, so T is meant to be uint16_t or uint32_t; any type that is not
        // four bytes wide is reported as 16-bit.
        uint32_t indexKind() const override { return sizeof(T) == 4 ? vxr::IndexKind32 : vxr::IndexKind16; }

        array<T> values;

    private:
        // Called before each cast to T, because uint16_t would keep only the low 16 bits: 65536
        // would turn into 0 and 65537 into 1. The largest value a 16-bit list accepts is 65535; a
        // 32-bit list takes everything.
        static bool fits(uint32_t value)
        {
            if (sizeof(T) >= 4 || value <= 0xFFFFu)
                return true;
            EngineLog::write("Index store refused an index beyond 16 bits", LogLevel::error);
            return false;
        }
    };

    explicit CIndexBuffer(uint32_t kind);
    ~CIndexBuffer() override;

    void* data() override { return list ? list->data() : nullptr; }
    uint32_t indexKind() const override { return list ? list->indexKind() : 0; }
    void setIndexKind(uint32_t kind) override;
    uint32_t indexSize() const override { return list ? list->indexSize() : 0; }
    uint32_t count() const override { return list ? list->count() : 0; }
    void append(uint32_t value) override
    {
        if (list)
            list->append(value);
    }
    uint32_t valueAt(uint32_t i) const override { return list ? list->valueAt(i) : 0; }
    uint32_t lastValue() const override { return list && list->count() ? list->lastValue() : 0; }
    void setValueAt(uint32_t i, uint32_t value) override
    {
        if (list)
            list->setValueAt(i, value);
    }
    void resize(uint32_t n) override
    {
        if (list)
            list->resize(n);
    }
    void reserve(uint32_t n) override
    {
        if (list)
            list->reserve(n);
    }
    uint32_t capacity() const override { return list ? list->capacity() : 0; }
    const void* data() const override { return list ? list->data() : nullptr; }
    uint32_t storageHint() const override { return hint; }
    void setStorageHint(uint32_t h) override { hint = h; }
    void markChanged() override { ++revisionCount; }
    uint32_t revision() const override { return revisionCount; }

private:
    IIndexList* list = nullptr;
    uint32_t hint = 0;
    uint32_t revisionCount = 1;
};

// Answers the mesh buffer interface from whatever stores the derived class returns. The accessors
// go straight to vertexStore() and indexStore(), so both must be non-null, and the per-vertex ones
// need i below vertexTotal().
class IDynamicMeshBuffer : public IMeshBuffer {
public:
    uint32_t vertexKind() const override { return vertexStore()->vertexKind(); }
    void* vertexArray() override { return vertexStore()->data(); }
    const void* vertexArray() const override { return vertexStore()->data(); }
    uint32_t vertexTotal() const override { return vertexStore()->count(); }
    uint32_t indexKind() const override { return indexStore()->indexKind(); }
    void* indexArray() override { return indexStore()->data(); }
    const void* indexArray() const override { return indexStore()->data(); }
    uint32_t indexTotal() const override { return indexStore()->count(); }
    vector3d<float>& positionOf(uint32_t i) override { return *static_cast<vector3d<float>*>(vertexStore()->at(i)); }
    const vector3d<float>& positionOf(uint32_t i) const override { return *static_cast<vector3d<float>*>(vertexStore()->at(i)); }
    // The offsets count bytes into the leading fields shared by the vertex kinds: the position's
    // three floats fill bytes 0 to 11, the normal 12 to 23, and the texture coordinate starts at
    // 28, after the colour. Reordering these fields or inserting one before them would break the
    // accessors.
    vector3d<float>& normalOf(uint32_t i) override { return *fieldAt<vector3d<float>>(i, 12); }
    const vector3d<float>& normalOf(uint32_t i) const override { return *fieldAt<vector3d<float>>(i, 12); }
    vector2d<float>& texCoordOf(uint32_t i) override { return *fieldAt<vector2d<float>>(i, 28); }
    const vector2d<float>& texCoordOf(uint32_t i) const override { return *fieldAt<vector2d<float>>(i, 28); }
    void appendBuffer(const IMeshBuffer*) override {}
    void appendArrays(const void*, uint32_t, const uint16_t*, uint32_t) override {}
    uint32_t vertexStorageHint() const override { return vertexStore()->storageHint(); }
    uint32_t indexStorageHint() const override { return indexStore()->storageHint(); }
    void setStorageHint(uint32_t hint, uint32_t part) override
    {
        if (part == PartVertices || part == PartBoth)
            vertexStore()->setStorageHint(hint);
        if (part == PartIndices || part == PartBoth)
            indexStore()->setStorageHint(hint);
    }
    void markChanged(uint32_t part) override
    {
        if (part == PartVertices || part == PartBoth)
            vertexStore()->markChanged();
        if (part == PartIndices || part == PartBoth)
            indexStore()->markChanged();
    }
    uint32_t vertexRevision() const override { return vertexStore()->revision(); }
    uint32_t indexRevision() const override { return indexStore()->revision(); }

    virtual IVertexBuffer* vertexStore() const = 0;
    virtual IIndexBuffer* indexStore() const = 0;
    virtual void replaceVertexStore(IVertexBuffer* store) = 0;
    virtual void replaceIndexStore(IIndexBuffer* store) = 0;
    virtual vxr::SMaterial& storeMaterial() = 0;

private:
    // One template serves every vertex kind because the fields reached through it sit at the same
    // offset in each; only the start of record i depends on the record size, and at() works that
    // out.
    template <class F>
    F* fieldAt(uint32_t i, uint32_t offset) const
    {
        return reinterpret_cast<F*>(static_cast<uint8_t*>(vertexStore()->at(i)) + offset);
    }
};

// Holds one reference on each store, so a store can be shared between buffers, and a change of its
// kind or content then shows in all of them. The box does not follow the vertices: call
// refitBounds() after moving, adding or removing them.
class CDynamicMeshBuffer : public IDynamicMeshBuffer {
public:
    CDynamicMeshBuffer(uint32_t vertexKind, uint32_t indexKind);
    ~CDynamicMeshBuffer() override;

    vxr::SMaterial& material() override { return materialRecord; }
    const vxr::SMaterial& material() const override { return materialRecord; }
    const box3d<float>& bounds() const override { return box; }
    void setBounds(const box3d<float>& b) override { box = b; }
    void refitBounds() override;
    IVertexBuffer* vertexStore() const override { return vertices; }
    IIndexBuffer* indexStore() const override { return indices; }
    // The buffer takes its own reference, so the caller keeps the one it had and remains
    // responsible for dropping it.
    void replaceVertexStore(IVertexBuffer* store) override;
    void replaceIndexStore(IIndexBuffer* store) override;
    vxr::SMaterial& storeMaterial() override { return materialRecord; }

private:
    vxr::SMaterial materialRecord;
    box3d<float> box;
    IVertexBuffer* vertices = nullptr;
    IIndexBuffer* indices = nullptr;
};

} // namespace vxs
} // namespace vxe
