#pragma once
// Counted data streams of the map renderer: vertices (16.16 positions and
// optional further components), vertex indices, colours, material
// parameters and texture entries, and the runs of primitives drawn over
// them. A stream either points into the record memory of a map-project
// resource, holding one lock on it, or owns an array of its own. A stream
// may also borrow a resource's records without a lock of its own, where
// its owner (a batch set for its children) holds one for it for as long as
// the stream lives; a copy of such a stream takes a lock of its own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/foundation/video_interfaces.h"

namespace vxe {
namespace vxrender {

// A resource of the map project whose records a stream may borrow.
class IResource {
public:
    virtual ~IResource() = default;
    virtual uint32_t elementCount() const = 0;
    // Address of record `index` inside the loaded data; one lock more.
    virtual void* lock(uint32_t index) = 0;
    // One lock less; the owner may release the data when none is left.
    virtual void unlock() = 0;
    // Bytes of one record (a vertex stream's stride).
    virtual uint32_t recordSize() const = 0;
    // The vertex format a vertex stream takes from the resource.
    virtual uint32_t formatWord() const = 0;
    // True when the resource's bytes are UTF-16 text (else 8-bit text).
    virtual bool holdsWideText() const { return false; }
};

// A run of primitives: kind in bits 0-3 (0 points, 1 line strip, 2 line
// loop, 3 line list, 4 triangle strip, 5 triangle fan, 6 triangle list,
// 7 quad strip, 8 quad list, 9 polygon; style bits above), first element
// and element count.
struct SPrimitiveRun {
    int32_t kind = 0;
    uint32_t first = 0;
    uint32_t count = 0;
};

class SResourceStream {
public:
    SResourceStream() = default;
    SResourceStream(const SResourceStream&) = delete;
    SResourceStream& operator=(const SResourceStream&) = delete;
    virtual ~SResourceStream() { releaseResource(); }

    // Count 0; unlocks an attached resource and answers whether there was one.
    virtual bool clear()
    {
        count = 0;
        return releaseResource();
    }

    int32_t count = 0;
    // True while `resource` is borrowed: no lock of the stream's own is held on it.
    bool borrowed = false;
    IResource* resource = nullptr;

protected:
    // Locks record `first` of the resource before releasing the old binding.
    void* attachRecords(IResource* r, uint32_t first, int32_t n)
    {
        void* address = r->lock(first);
        clear();
        resource = r;
        count = n;
        return address;
    }
    // Takes over one lock the caller holds on the resource in place of
    // locking it again.
    void adoptRecords(IResource* r, int32_t n)
    {
        clear();
        resource = r;
        count = n;
    }
    // Uses the resource under a lock someone else holds for the stream.
    void borrowRecords(IResource* r, int32_t n)
    {
        clear();
        resource = r;
        count = n;
        borrowed = true;
    }
    bool releaseResource()
    {
        if (!resource)
            return false;
        if (!borrowed)
            resource->unlock();
        resource = nullptr;
        borrowed = false;
        return true;
    }
};

// Stride in bytes of a vertex format: position 8 or 12 (bit 0), colour 4
// (bit 1), texture coordinates 8 (bit 2), 12 (bit 3), 12 (bit 4), 1 (bit 5).
constexpr uint32_t vertexStride(uint32_t format)
{
    return ((format & 1u) ? 12u : 8u) + ((format & 2u) ? 4u : 0u) + ((format & 4u) ? 8u : 0u) + ((format & 8u) ? 12u : 0u) +
           ((format & 16u) ? 12u : 0u) + ((format & 32u) ? 1u : 0u);
}

class SVertexStream : public SResourceStream {
public:
    enum : uint32_t { Position3D = 1, Colour = 2, TexCoords = 4 };
    ~SVertexStream() override { freeOwned(); }
    bool clear() override
    {
        const bool had = SResourceStream::clear();
        if (!had)
            freeOwned();
        data = nullptr;
        return had;
    }
    void* attach(IResource* r, uint32_t first, int32_t n)
    {
        void* address = attachRecords(r, first, n);
        data = static_cast<uint8_t*>(address);
        stride = r->recordSize();
        format = r->formatWord();
        return address;
    }
    // The records from `address` (record `first` of r) on, with the lock
    // on r that the caller holds: no second lock is taken.
    void adopt(IResource* r, void* address, int32_t n)
    {
        adoptRecords(r, n);
        data = static_cast<uint8_t*>(address);
        stride = r->recordSize();
        format = r->formatWord();
    }
    // The records from `address` (record `first` of r) on, borrowed.
    void borrow(IResource* r, void* address, int32_t n)
    {
        borrowRecords(r, n);
        data = static_cast<uint8_t*>(address);
        stride = r->recordSize();
        format = r->formatWord();
    }
    // Takes over `bytes` (allocated with new[]).
    void setData(uint8_t* bytes, int32_t n, uint32_t fmt)
    {
        clear();
        stride = vertexStride(fmt);
        data = bytes;
        count = n;
        format = fmt;
    }
    void assign(const SVertexStream& o)
    {
        if (&o == this)
            return;
        clear();
        resource = o.resource;
        stride = o.stride;
        count = o.count;
        format = o.format;
        if (resource) {
            resource->lock(0);
            data = o.data;
        } else if (o.count > 0 && o.data) {
            const size_t bytes = static_cast<size_t>(o.count) * o.stride;
            data = new uint8_t[bytes];
            std::memcpy(data, o.data, bytes);
        }
    }

    uint8_t* data = nullptr;
    uint32_t stride = 8;
    uint32_t format = 0;

private:
    void freeOwned()
    {
        if (!resource)
            delete[] data;
        data = nullptr;
    }
};

// The streams of 32-bit elements: indices, colours and parameters.
template <class T, bool ClearAnswersTrue> class SWordStream : public SResourceStream {
public:
    ~SWordStream() override { freeOwned(); }
    bool clear() override
    {
        const bool had = SResourceStream::clear();
        if (!had)
            freeOwned();
        data = nullptr;
        return ClearAnswersTrue ? true : had;
    }
    T* attach(IResource* r, uint32_t first, int32_t n)
    {
        data = static_cast<T*>(attachRecords(r, first, n));
        return data;
    }
    // The `n` records from `address` in r, borrowed (see above).
    void borrow(IResource* r, T* address, int32_t n)
    {
        borrowRecords(r, n);
        data = address;
    }
    void assign(const SWordStream& o)
    {
        if (&o == this)
            return;
        clear();
        resource = o.resource;
        count = o.count;
        if (resource) {
            resource->lock(0);
            data = o.data;
        } else if (o.count > 0) {
            data = allocate(static_cast<uint32_t>(o.count));
            if (o.data)
                std::memcpy(data, o.data, static_cast<size_t>(o.count) * sizeof(T));
        }
    }
    T* data = nullptr;

protected:
    // Counts of 2^30 and more cannot be allocated.
    static T* allocate(uint32_t n)
    {
        if (n >= (1u << 30))
            throw std::bad_alloc();
        return new T[n];
    }
    void freeOwned()
    {
        if (!resource)
            delete[] data;
        data = nullptr;
    }
};

using SIndexStream = SWordStream<uint32_t, false>;
using SParamStream = SWordStream<uint32_t, true>;

class SColorStream : public SWordStream<uint32_t, false> {
public:
    void fill(int32_t n, uint32_t colour)
    {
        clear();
        if (n <= 0)
            return;
        if (static_cast<uint32_t>(n) > 0x3FFFFFFFu)
            throw std::bad_alloc();
        data = allocate(static_cast<uint32_t>(n));
        count = n;
        for (int32_t i = 0; i < n; ++i)
            data[i] = colour;
    }
};

// One texture of a texture stream with its sprite anchor (16.16 fractions
// of the texture size). Holds a lock on its resource and a reference on
// its texture.
struct STextureEntry {
    STextureEntry() = default;
    STextureEntry(uint32_t index_, vxr::ITexture* texture_, int32_t ax, int32_t ay);
    STextureEntry(const STextureEntry&) = delete;
    STextureEntry& operator=(const STextureEntry&) = delete;
    ~STextureEntry();
    void assign(uint32_t index_, vxr::ITexture* texture_, IResource* resource_, int32_t ax, int32_t ay);

    IResource* resource = nullptr;
    vxr::ITexture* texture = nullptr;
    uint32_t index = 0;
    int32_t anchorX = 0x8000;
    int32_t anchorY = 0x8000;
};

class STextureStream : public SResourceStream {
public:
    ~STextureStream() override { freeOwned(); }
    bool clear() override
    {
        const bool had = SResourceStream::clear();
        if (!had)
            freeOwned();
        data = nullptr;
        return true;
    }
    STextureEntry* attach(IResource* r, uint32_t first, int32_t n)
    {
        data = static_cast<STextureEntry*>(attachRecords(r, first, n));
        return data;
    }
    // Takes over each source entry's resource and texture.
    void setEntries(STextureEntry* entries, int32_t n);
    void assign(const STextureStream& o);

    STextureEntry* data = nullptr;

private:
    void freeOwned()
    {
        if (!resource)
            delete[] data;
        data = nullptr;
    }
};

inline STextureEntry::STextureEntry(uint32_t index_, vxr::ITexture* texture_, int32_t ax, int32_t ay)
    : texture(texture_), index(index_), anchorX(ax), anchorY(ay)
{
    if (texture)
        texture->grab();
}

inline STextureEntry::~STextureEntry()
{
    if (resource)
        resource->unlock();
    if (texture)
        texture->drop();
}

inline void STextureEntry::assign(uint32_t index_, vxr::ITexture* texture_, IResource* resource_, int32_t ax, int32_t ay)
{
    if (resource_)
        resource_->lock(0);
    if (resource)
        resource->unlock();
    if (texture_)
        texture_->grab();
    if (texture)
        texture->drop();
    resource = resource_;
    texture = texture_;
    index = index_;
    anchorX = ax;
    anchorY = ay;
}

inline void STextureStream::setEntries(STextureEntry* entries, int32_t n)
{
    clear();
    if (n <= 0)
        return;
    data = new STextureEntry[static_cast<uint32_t>(n)];
    count = n;
    for (int32_t i = 0; i < n; ++i) {
        data[i].resource = entries[i].resource;
        data[i].texture = entries[i].texture;
        data[i].index = entries[i].index;
        entries[i].resource = nullptr;
        entries[i].texture = nullptr;
    }
}

inline void STextureStream::assign(const STextureStream& o)
{
    if (&o == this)
        return;
    clear();
    resource = o.resource;
    count = o.count;
    if (resource) {
        resource->lock(0);
        data = o.data;
    } else if (o.count > 0 && o.data) {
        data = new STextureEntry[static_cast<uint32_t>(o.count)];
        for (int32_t i = 0; i < o.count; ++i) {
            const STextureEntry& s = o.data[i];
            data[i].assign(s.index, s.texture, s.resource, s.anchorX, s.anchorY);
        }
    } else {
        count = 0;
    }
}

} // namespace vxrender
} // namespace vxe
