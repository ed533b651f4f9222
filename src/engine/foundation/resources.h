#pragma once
// Resources of the map renderer's resource archives: one shared object per
// entry, loaded on demand and converted for the map scene (16.16 vertex
// records, 32-bit indices, words, 36-byte records or raw bytes).
#include <cstdint>
#include <memory>

#include "engine/foundation/files.h"
#include "engine/foundation/map.h"
#include "engine/foundation/reference_counted.h"

namespace vxe {
namespace vxl {

// What the resource manager reads of a resource archive: the archive file,
// the entry count (through a pointer), the entry table and its stride. An
// entry record holds in its 32-bit words 1 to 5 the flags, the type, the
// element count, the stored offset and the stored size.
struct SResourceArchiveView {
    IReadFile* File = nullptr;
    const int32_t* EntryCount = nullptr;
    const void* EntryTable = nullptr;
    uint32_t Stride = 0;
};

enum ResourceFlags : uint32_t {
    RESOURCE_FORMAT_MASK = 0x3,
    RESOURCE_INDEX32 = 0x1,
    RESOURCE_EXTRA3 = 0x100,
    RESOURCE_EXTRA1 = 0x200,
    RESOURCE_EXTRA2 = 0x400,
    RESOURCE_EXTRA3B = 0x800,
    RESOURCE_NAMED = 0x80000000u
};

enum ResourceType : uint32_t { RESOURCE_POINTS = 0, RESOURCE_INDICES = 2, RESOURCE_WORDS = 4, RESOURCE_WORDS16 = 16,
                               RESOURCE_RECORDS = 18 };

class IVXResourceManager {
public:
    virtual ~IVXResourceManager() = default;
    virtual bool removeResource(int32_t index) = 0;
};

class CVXResource : public virtual IReferenceCounted {
public:
    CVXResource(IVXResourceManager* owner, const SResourceArchiveView* archive, int32_t index);
    ~CVXResource() override;

    virtual bool load();
    virtual bool loadPoints();
    virtual bool loadIndexed();
    virtual bool loadRecords();
    virtual bool loadWords();

    bool isLoaded() const { return data_ != nullptr; }
    const uint8_t* getData() const { return data_; }
    uint32_t getDataSize() const { return dataSize_; }
    uint32_t getElementSize() const { return elementSize_; }
    int32_t getIndex() const { return index_; }
    bool hasEntry() const { return hasEntry_; }

    // A memory file over part of the loaded data (null while unloaded).
    IReadFile* openPartAsFile(uint32_t offset, uint32_t size);

    // Reads the stored bytes (at most bufferSize of them) into buffer.
    bool readChunk(void* buffer, uint32_t bufferSize);

    void clearOwner() { owner_ = nullptr; }

private:
    uint32_t word(int i) const { return entry_[i]; }
    bool storedSizeFits() const;
    // Loads the stored bytes as they are, keeping dataSize of them as data.
    bool loadStored(uint32_t stored, uint32_t elementSize, uint32_t dataSize);
    // The first n stored bytes in a new buffer; null when memory is short or
    // the read fails.
    std::unique_ptr<uint8_t[]> readStored(uint32_t n);
    // A data buffer of size bytes; false (and no data) when memory is short.
    bool allocateData(uint32_t size, uint32_t elementSize);
    void unload();

    IVXResourceManager* owner_;
    const SResourceArchiveView* archive_;
    int32_t index_;
    bool hasEntry_ = false;
    uint32_t entry_[6] = {};
    uint8_t* data_ = nullptr;
    uint32_t dataSize_ = 0;
    uint32_t elementSize_ = 0;
};

class CVXResourceManager : public IVXResourceManager {
public:
    explicit CVXResourceManager(const SResourceArchiveView* archive) : archive_(archive) {}
    ~CVXResourceManager() override;

    // The resource of an entry (the caller owns the reference); null out of range.
    CVXResource* getResource(int32_t index, bool skipLoading = false);
    bool removeResource(int32_t index) override;
    uint32_t getResourceCount() const { return resourceCount_; }

private:
    const SResourceArchiveView* archive_;
    map<int32_t, CVXResource*> resources_;
    uint32_t resourceCount_ = 0;
};

} // namespace vxl
} // namespace vxe
