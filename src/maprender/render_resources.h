#pragma once
// The map project's resource blocks in memory: each block becomes an array
// of fixed-size elements (vertices with 16.16 positions, 32-bit indices,
// word triples, words or bytes), shared by use counts between the
// materials and graphics that read it. The resource cache loads a block on
// its first request and forgets it when its last use is released; releases
// may come from another thread than the requests, so the cache's table is
// guarded by one lock shared with its resources, and the use counts are
// atomic with their last step taken under that lock.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/softrender/render_streams.h"

namespace vxe {
class CNVMMapFile;
namespace vxl {
class IReadFile;
}
namespace vxrender {

class CResourceCache;

// Float to 16.16 as the project's float positions are kept: magnitudes
// rounded up; 0 below 2^-16 and from 65536 on; 32768 to 65535 saturate.
int32_t positionToFixed16(float value);

// The lock and the table link that a cache shares with its resources.
struct SResourceGuard {
    std::mutex mutex;
    CResourceCache* cache = nullptr;
};

class CVXResource final : public IResource {
public:
    enum AttributeFlags : uint32_t { Position3D = 1, Colour = 2, TexCoords8 = 4, Extra12A = 8, Extra12B = 0x10 };

    // Loads resource `index` of the project; hasData() tells whether it worked.
    CVXResource(std::shared_ptr<SResourceGuard> guard, const CNVMMapFile& project, int32_t index);
    ~CVXResource() override = default;
    CVXResource(const CVXResource&) = delete;
    CVXResource& operator=(const CVXResource&) = delete;

    bool hasData() const { return !data_.empty(); }
    uint32_t attributeFlags() const { return attributeFlags_; }
    uint32_t elementSize() const { return elementSize_; }
    // The address of element i (null past the last element); one use more.
    void* element(uint32_t i);
    // The same for a caller that holds a use already: no use more.
    void* elementAddress(uint32_t i) const
    {
        return i < count_ ? const_cast<uint8_t*>(data_.data()) + uint64_t(i) * elementSize_ : nullptr;
    }
    // One use less; at none the resource leaves its cache and is deleted.
    void release();
    // `n` uses more in one step, for a caller that holds one already.
    void addUses(int32_t n) { uses_.fetch_add(n, std::memory_order_relaxed); }
    // `n` uses less in one step, as n releases would.
    void releaseUses(int32_t n);
    // The part at `offset` holds a NUL-terminated UTF-16 name and the file's
    // bytes: a memory file over those bytes under that name (the resource
    // keeps the bytes), with one use more for the caller to release; null
    // when the part or its name does not lie inside the data.
    vxl::IReadFile* openAsFile(uint32_t offset, uint32_t size);

    // The stream side (a vertex stream's stride and format).
    uint32_t elementCount() const override { return count_; }
    void* lock(uint32_t index) override { return element(index); }
    void unlock() override { release(); }
    uint32_t recordSize() const override { return elementSize_; }
    uint32_t formatWord() const override { return attributeFlags_; }
    // Text blocks stored with flag bit 0 hold UTF-16 text.
    bool holdsWideText() const override { return (type_ == 0xd || type_ == 0xf) && (attributeFlags_ & 1u); }

    uint32_t type() const { return type_; }
    uint32_t identifier() const { return identifier_; }
    int32_t key() const { return key_; }
    int32_t uses() const;

private:
    friend class CResourceCache;
    bool typeData(uint32_t flags, uint32_t storedCount);

    std::shared_ptr<SResourceGuard> guard_;
    uint32_t type_ = 0;
    uint32_t identifier_ = 0;
    uint32_t attributeFlags_ = 0;
    int32_t key_;
    // Counted without the lock while uses remain; the step to none and the
    // cache's lookups take the guard's lock.
    std::atomic<int32_t> uses_{1};
    uint32_t elementSize_ = 1;
    uint32_t count_ = 0;
    std::vector<uint8_t> data_;
};

class CResourceCache {
public:
    explicit CResourceCache(const CNVMMapFile* owner);
    // Resources still in use stay alive and leave the cache alone later.
    ~CResourceCache();
    CResourceCache(const CResourceCache&) = delete;
    CResourceCache& operator=(const CResourceCache&) = delete;

    // The resource of that index with one use for the caller; null for an
    // index outside the project (with a message) or a block that cannot be
    // read or unpacked.
    CVXResource* getResource(int32_t index);
    // Called under the guard's lock by a resource whose last use went.
    void eraseLocked(int32_t index);
    size_t loadedCount() const;
    // Bytes of element data the cache holds now, and the most it held.
    uint64_t loadedBytes() const;
    uint64_t peakBytes() const;

private:
    const CNVMMapFile* owner_;
    std::shared_ptr<SResourceGuard> guard_;
    CVXResource* findLocked(int32_t index) const;

    // The loaded resources by index (null where none is loaded).
    std::vector<CVXResource*> slots_;
    size_t loaded_ = 0; // under the guard's lock
    uint64_t bytes_ = 0; // under the guard's lock
    uint64_t peakBytes_ = 0;
};

} // namespace vxrender
} // namespace vxe
