/*
 * Loads archive resources on request and shares them by index. A resource copies its six-word
 * index record when built; load() picks a decoder by word(2), which checks the sizes, reads the
 * stored bytes through readStored() and leaves the elements in data_. The manager's map holds
 * plain pointers without a reference of its own, so a resource takes itself out of the map when it
 * dies.
 */
#include "engine/foundation/resources.h"

#include <cstring>
#include <new>
#include <string>

#include "unicore/coding.h"

namespace vxe {
namespace vxl {

namespace {
// Converts to signed 16.16 fixed point: 1.5 becomes 98304. Casting an out-of-range float to
// int32_t is undefined, so such values are clamped first. The first test is negated so that NaN
// falls into it too and yields 0.
inline int32_t truncate16_16(float f)
{
    const float v = f * 65536.0f;
    if (!(v > -2147483648.0f))
        return v != v ? 0 : INT32_MIN;
    if (v >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}
} // namespace

CVXResource::CVXResource(IVXResourceManager* owner, const SResourceArchiveView* archive, int32_t index)
    : owner_(owner), archive_(archive), index_(index)
{
    // Without a table, or with an index outside it, hasEntry_ is not set and load() fails.
    if (archive_ && archive_->EntryCount && archive_->EntryTable && index >= 0 && index < *archive_->EntryCount) {
        const auto* record = static_cast<const uint8_t*>(archive_->EntryTable) + static_cast<size_t>(archive_->Stride) * index;
        for (uint32_t i = 0; i < 6; ++i)
            entry_[i] = unicore::DecodeFixed32(record + 4 * i);
        hasEntry_ = true;
    }
}

// The map would otherwise keep a pointer to a dead object.
CVXResource::~CVXResource()
{
    if (owner_)
        owner_->removeResource(index_);
    delete[] data_;
}

// Frees the data but keeps the record, so that load() can read it again.
void CVXResource::unload()
{
    delete[] data_;
    data_ = nullptr;
    dataSize_ = 0;
}

bool CVXResource::storedSizeFits() const
{
    IReadFile* file = archive_ ? archive_->File : nullptr;
    if (!file)
        return false;
    // Taken as signed, so that 0 and sizes from 2^31 up are refused; the 64-bit sum cannot wrap.
    // With offset 100 and 50 stored bytes, the file needs at least 150.
    const int64_t stored = static_cast<int32_t>(word(5));
    return stored >= 1 && static_cast<int64_t>(word(4)) + stored <= file->getSize();
}

// Reads word(5) bytes, or bufferSize if that is less, from file offset word(4); a short read is a
// failure. This moves the archive file's position, so two loads from one archive must not
// interleave.
bool CVXResource::readChunk(void* buffer, uint32_t bufferSize)
{
    const int32_t stored = static_cast<int32_t>(word(5));
    if (stored < 1 || !archive_ || !archive_->File)
        return false;
    const uint32_t count = static_cast<uint32_t>(stored) < bufferSize ? static_cast<uint32_t>(stored) : bufferSize;
    if (word(4) > INT32_MAX || !archive_->File->seek(static_cast<int32_t>(word(4))))
        return false;
    return archive_->File->read(buffer, count) == static_cast<int32_t>(count);
}

// Does nothing when the data is already there. A failed load leaves data_ null, so a later call
// tries again.
bool CVXResource::load()
{
    if (data_)
        return true;
    if (!hasEntry_)
        return false;
    switch (word(2)) {
    case RESOURCE_POINTS:
        return loadPoints();
    case RESOURCE_INDICES:
        return loadIndexed();
    case RESOURCE_WORDS:
    case RESOURCE_WORDS16:
        return loadWords();
    case RESOURCE_RECORDS:
        return loadRecords();
    default:
        break;
    }
    if (!storedSizeFits())
        return false;
    const uint32_t stored = word(5);
    return loadStored(stored, 1, stored);
}

// Null when the allocation or the read fails. n must not exceed word(5), where readChunk() stops,
// or the rest stays uninitialised.
std::unique_ptr<uint8_t[]> CVXResource::readStored(uint32_t n)
{
    std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[n ? n : 1]);
    if (raw && !readChunk(raw.get(), n))
        raw.reset();
    return raw;
}

bool CVXResource::allocateData(uint32_t size, uint32_t elementSize)
{
    elementSize_ = elementSize;
    // A zero size still gets one byte, since a non-null data_ is what marks the resource as
    // loaded.
    data_ = new (std::nothrow) uint8_t[size ? size : 1];
    dataSize_ = data_ ? size : 0;
    return data_ != nullptr;
}

bool CVXResource::loadStored(uint32_t stored, uint32_t elementSize, uint32_t dataSize)
{
    elementSize_ = elementSize;
    std::unique_ptr<uint8_t[]> raw = readStored(stored);
    if (!raw)
        return false;
    data_ = raw.release();
    dataSize_ = dataSize;
    return true;
}

bool CVXResource::loadPoints()
{
    if (!storedSizeFits())
        return false;
    const uint32_t flags = word(1);
    const uint32_t format = flags & RESOURCE_FORMAT_MASK;
    uint32_t element = 12;
    uint32_t extra = 0;
    if (flags & RESOURCE_EXTRA3) {
        element += 12;
        extra += 3;
    }
    if (flags & RESOURCE_EXTRA1) {
        element += 4;
        extra += 1;
    }
    if (flags & RESOURCE_EXTRA2) {
        element += 8;
        extra += 2;
    }
    if (flags & RESOURCE_EXTRA3B) {
        element += 12;
        extra += 3;
    }
    // An element in memory has x, y and z plus the extra words, but only format 2 stores a z.
    // Format 0 with RESOURCE_EXTRA2 takes 4 words, or 16 bytes, in the file and 20 bytes in
    // memory.
    const uint32_t storedWords = (format == 2 ? 3u : 2u) + extra;
    const uint64_t count = word(3);
    const uint32_t stored = word(5);
    // The elements must all lie in the stored bytes.
    if (count * storedWords * 4 > stored)
        return false;

    const std::unique_ptr<uint8_t[]> raw = readStored(stored);
    // The product fits 32 bits: stored is below 2^31, and an element is at most one and a half
    // times its stored size (12 bytes against 8).
    if (!raw || !allocateData(static_cast<uint32_t>(count * element), element))
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* in = raw.get() + i * storedWords * 4;
        auto* out = reinterpret_cast<int32_t*>(data_ + i * element);
        int32_t xyz[3] = {0, 0, 0};
        uint32_t used = 2;
        switch (format) {
        case 0:
            // Integers move up into 16.16: 3 becomes 196608.
            xyz[0] = static_cast<int32_t>(unicore::DecodeFixed32(in) << 16);
            xyz[1] = static_cast<int32_t>(unicore::DecodeFixed32(in + 4) << 16);
            break;
        case 1:
            xyz[0] = truncate16_16(unicore::DecodeFloat32(in));
            xyz[1] = truncate16_16(unicore::DecodeFloat32(in + 4));
            break;
        case 2:
            xyz[0] = truncate16_16(unicore::DecodeFloat32(in));
            xyz[1] = truncate16_16(unicore::DecodeFloat32(in + 4));
            xyz[2] = truncate16_16(unicore::DecodeFloat32(in + 8));
            used = 3;
            break;
        default:
            xyz[0] = static_cast<int32_t>(unicore::DecodeFixed32(in));
            xyz[1] = static_cast<int32_t>(unicore::DecodeFixed32(in + 4));
            break;
        }
        std::memcpy(out, xyz, 12);
        // The further words, unchanged, in flag order.
        for (uint32_t w = 0; w < extra; ++w) {
            const int32_t v = static_cast<int32_t>(unicore::DecodeFixed32(in + (used + w) * 4));
            std::memcpy(out + 3 + w, &v, 4);
        }
    }
    return true;
}

bool CVXResource::loadIndexed()
{
    if (!storedSizeFits())
        return false;
    const uint64_t count = word(3);
    const uint32_t stored = word(5);
    elementSize_ = 4;
    if (word(1) & RESOURCE_INDEX32) {
        // These need no conversion, so the read buffer itself becomes the data, with dataSize_
        // covering just the counted indices.
        if (count * 4 > stored)
            return false;
        return loadStored(stored, 4, static_cast<uint32_t>(count * 4));
    }
    // An odd last byte is dropped: of 7 stored bytes 6 are read, enough for 3 indices, which widen
    // to 12 bytes.
    const uint32_t even = stored & ~1u;
    if (count * 2 > even)
        return false;
    const std::unique_ptr<uint8_t[]> raw = readStored(even);
    if (!raw || !allocateData(static_cast<uint32_t>(count * 4), 4))
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t v = unicore::DecodeFixed16(raw.get() + 2 * i);
        std::memcpy(data_ + 4 * i, &v, 4);
    }
    return true;
}

bool CVXResource::loadWords()
{
    if (!storedSizeFits())
        return false;
    const uint64_t count = word(3);
    const uint32_t stored = word(5);
    if (count * 4 > stored)
        return false;
    return loadStored(stored, 4, static_cast<uint32_t>(count * 4));
}

bool CVXResource::loadRecords()
{
    if (!storedSizeFits())
        return false;
    const uint64_t count = word(3);
    const uint32_t whole = (word(5) / 36) * 36; // whole records only
    // Of 100 stored bytes 72 form whole records, so a count of 3 is refused.
    if (count * 36 > whole)
        return false;
    if (whole == 0)
        return false;
    const std::unique_ptr<uint8_t[]> raw = readStored(whole);
    if (!raw || !allocateData(static_cast<uint32_t>(count * 36), 36))
        return false;
    std::memcpy(data_, raw.get(), dataSize_);
    return true;
}

// Opens part of the loaded data as a file, or returns null before load() or when the part does not
// fit. offset counts elements and size counts bytes: with no stored name, element size 4, offset 3
// and size 8 give bytes 12 to 19. The file points into data_ without owning it, so it must not be
// read after unload() or the resource's destruction.
IReadFile* CVXResource::openPartAsFile(uint32_t offset, uint32_t size)
{
    if (!data_)
        return nullptr;
    const uint64_t elem = elementSize_;
    stringw name(u"file.unk");
    uint64_t skipped = 0;
    if (word(1) & RESOURCE_NAMED) {
        const uint64_t start = elem * offset;
        if (start >= dataSize_)
            return nullptr;
        // The name: UTF-16 units up to a terminator inside the data.
        std::u16string text;
        uint64_t p = start;
        for (;; p += 2) {
            // Both bytes of a unit must lie inside the data, so a name without a terminator gives
            // null instead of a read past the end.
            if (p + 2 > dataSize_)
                return nullptr;
            const char16_t c = static_cast<char16_t>(unicore::DecodeFixed16(data_ + p));
            if (!c)
                break;
            text.push_back(c);
        }
        name = stringw(text.c_str());
        skipped = static_cast<uint64_t>(name.usedCount()) * 2;
    }
    const uint64_t begin = (skipped + offset) * elem;
    if (size < skipped)
        return nullptr;
    const uint64_t length = size - skipped;
    if (begin + length > dataSize_ || length > INT32_MAX)
        return nullptr;
    return new CMemoryFile(data_ + begin, static_cast<int32_t>(length), name, false);
}

CVXResourceManager::~CVXResourceManager()
{
    // Resources may outlive the manager; with the owner cleared, their destructors do not call
    // back into it.
    for (auto it = resources_.getIterator(); !it.atEnd(); it.next())
        it.getNode()->Value->clearOwner();
    resources_.clear();
}

// Hands out one shared object per index, adding a reference when it already exists. The result of
// load() is not passed on, so a non-null resource may still hold no data.
CVXResource* CVXResourceManager::getResource(int32_t index, bool skipLoading)
{
    if (!archive_ || !archive_->EntryCount || index < 0 || index >= *archive_->EntryCount)
        return nullptr;
    CVXResource* resource;
    if (auto* node = resources_.find(index)) {
        resource = node->Value;
        resource->grab();
    } else {
        resource = new CVXResource(this, archive_, index);
        resources_.insert(index, resource);
        ++resourceCount_;
    }
    if (!skipLoading)
        resource->load();
    return resource;
}

// Forgets the pointer without deleting the resource, whose destructor makes this call.
bool CVXResourceManager::removeResource(int32_t index)
{
    if (!resources_.remove(index))
        return false;
    --resourceCount_;
    return true;
}

} // namespace vxl
} // namespace vxe
