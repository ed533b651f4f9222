/*
 * Turns stored blocks of a map project into typed element arrays and shares them by index. A
 * request looks in the table under the lock, loads outside it on a miss, then takes the lock again
 * to store the result or adopt one that another thread stored first. The table holds plain
 * pointers and no uses of its own; the last release clears the slot and deletes the resource. The
 * guard is owned jointly, so a resource can outlive the cache.
 */
#include "maprender/render_resources.h"

#include <algorithm>

#include <cstdio>
#include <cstring>

#include "engine/foundation/engine_log.h"
#include "engine/foundation/files.h"
#include "maprender/map_file.h"

namespace vxe {
namespace vxrender {

namespace {
// Float to 16.16 as positionToFixed16, inside the loops that convert a
// block's positions.
inline __attribute__((always_inline)) int32_t fixedPosition(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits & 0x80000000u) != 0;
    const int e = static_cast<int>((bits >> 23) & 0xFFu);
    const uint32_t m = (bits & 0x7FFFFFu) | 0x800000u;
    if (e < 111 || e > 142)
        return 0;
    if (e == 142)
        return negative ? INT32_MIN : INT32_MAX;
    // With its hidden bit m is a 24-bit integer and the value is m * 2^(e - 150), so 16.16 needs a
    // shift by e - 134. For 1.5, e is 127 and m is 0xC00000; the shift right by 7 gives 0x18000.
    // At e = 141 the left shift is 7 and the result still fits 31 bits, which is why 142 is
    // handled before.
    const int s = e - 134;
    const uint32_t magnitude = s > 0 ? m << s : (m + (1u << -s) - 1u) >> -s;
    return negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
}
} // namespace

int32_t positionToFixed16(float value)
{
    return fixedPosition(value);
}

namespace {
void logResource(const char* text) { EngineLog::write(text, LogLevel::warning); }
} // namespace

CVXResource::CVXResource(std::shared_ptr<SResourceGuard> guard, const CNVMMapFile& project, int32_t index)
    : guard_(std::move(guard)), key_(index)
{
    SMapResourceDescriptor d;
    // Each failure in this constructor leaves data_ empty, which is what hasData() reports;
    // getResource then discards the object.
    if (index < 0 || !project.resourceDescriptor(static_cast<uint32_t>(index), d))
        return;
    type_ = d.type;
    identifier_ = d.id;
    if (!project.readResourceBlock(static_cast<uint32_t>(index), data_) || data_.empty()) {
        data_.clear();
        return;
    }
    if (!typeData(d.flags, d.count)) {
        data_.clear();
        data_.shrink_to_fit();
        logResource("Map project: a resource block is shorter than its elements; the resource is dropped");
    }
}

bool CVXResource::typeData(uint32_t flags, uint32_t storedCount)
{
    const uint64_t bytes = data_.size();
    switch (type_) {
    case 0: {
        // The low two flag bits choose the position: 0 two whole numbers, 1 two floats, 2 three
        // floats; with 3, two words stay as stored. Flags 0x602 give 12 + 4 + 8 = 24 bytes an
        // element.
        const uint32_t format = flags & 3u;
        const uint32_t keptPosition = format == 2 ? 12u : 8u;
        uint32_t extras = 0;
        attributeFlags_ = format == 2 ? Position3D : 0u;
        if (flags & 0x200u) {
            extras += 4;
            attributeFlags_ |= Colour;
        }
        if (flags & 0x400u) {
            extras += 8;
            attributeFlags_ |= TexCoords8;
        }
        if (flags & 0x100u) {
            extras += 12;
            attributeFlags_ |= Extra12A;
        }
        if (flags & 0x800u) {
            extras += 12;
            attributeFlags_ |= Extra12B;
        }
        elementSize_ = keptPosition + extras;
        // The product is taken in 64 bits, so a large stored count cannot wrap and pass the test.
        if (uint64_t(storedCount) * elementSize_ > bytes)
            return false;
        count_ = storedCount;
        // An element is kept as it is stored, its position words made 16.16
        // in place; bytes past the last element go.
        const uint64_t kept = uint64_t(count_) * elementSize_;
        // A stored count of 0 leaves no bytes here, so the resource then counts as having no data.
        if (kept < bytes) {
            data_.resize(kept);
            data_.shrink_to_fit();
        }
        // Each position word of each element, through `make`.
        const uint32_t components = format == 2 ? 3u : 2u;
        const auto convert = [&](auto make) {
            uint8_t* const end = data_.data() + kept;
            for (uint8_t* e = data_.data(); e != end; e += elementSize_)
                for (uint32_t k = 0; k < components; ++k)
                    make(e + 4 * k);
        };
        if (format == 0) {
            convert([](uint8_t* w) {
                uint32_t v;
                std::memcpy(&v, w, 4);
                // The upper half is shifted out and the lower half becomes the integer part: -1,
                // 0xFFFFFFFF, turns into 0xFFFF0000.
                v <<= 16;
                std::memcpy(w, &v, 4);
            });
        } else if (format == 1 || format == 2) {
            convert([](uint8_t* w) {
                float f;
                std::memcpy(&f, w, 4);
                const int32_t v = fixedPosition(f);
                std::memcpy(w, &v, 4);
            });
        }
        return true;
    }
    case 2: {
        elementSize_ = 4;
        const uint32_t stored = (flags & 1u) ? 4u : 2u;
        if (uint64_t(storedCount) * stored > bytes)
            return false;
        count_ = storedCount;
        if (stored == 2) {
            // Indices are stored low byte first: 0x34, 0x12 becomes 0x1234. A second buffer is
            // used because the array doubles in size.
            std::vector<uint8_t> wide(uint64_t(count_) * 4);
            for (uint32_t i = 0; i < count_; ++i) {
                const uint32_t v = static_cast<uint32_t>(data_[2 * uint64_t(i)]) | static_cast<uint32_t>(data_[2 * uint64_t(i) + 1]) << 8;
                std::memcpy(wide.data() + 4 * uint64_t(i), &v, 4);
            }
            data_.swap(wide);
        }
        return true;
    }
    case 1:
    case 3:
    case 5:
    case 0x11:
    case 0x12:
        elementSize_ = 12;
        break;
    case 4:
    case 0x10:
        elementSize_ = 4;
        break;
    default:
        elementSize_ = 1;
        if ((type_ == 0xd || type_ == 0xf) && (flags & 1u))
            attributeFlags_ = 1;
        count_ = static_cast<uint32_t>(bytes);
        return true;
    }
    if (uint64_t(storedCount) * elementSize_ > bytes)
        return false;
    count_ = storedCount;
    return true;
}

void* CVXResource::element(uint32_t i)
{
    // The caller holds a use, so the resource cannot go meanwhile.
    uses_.fetch_add(1, std::memory_order_relaxed);
    // The use is taken even when null is returned, so the caller releases in both cases.
    return i < count_ ? data_.data() + uint64_t(i) * elementSize_ : nullptr;
}

int32_t CVXResource::uses() const
{
    return uses_.load(std::memory_order_acquire);
}

void CVXResource::release()
{
    releaseUses(1);
}

void CVXResource::releaseUses(int32_t n)
{
    if (n <= 0)
        return;
    // Uses that are not the last ones go without the lock: only the step
    // to none takes it, so the cache never hands out a resource that is
    // being deleted (its lookups count up under the same lock).
    int32_t u = uses_.load(std::memory_order_relaxed);
    // A failed exchange reloads u, so the test runs again on the current count. With 3 uses,
    // releasing 2 ends here; releasing 3 goes on to the lock.
    while (u > n)
        if (uses_.compare_exchange_weak(u, u - n, std::memory_order_acq_rel, std::memory_order_relaxed))
            return;
    {
        std::lock_guard<std::mutex> hold(guard_->mutex);
        // A lookup may have added a use before the lock was taken; the resource then stays.
        if (uses_.fetch_sub(n, std::memory_order_acq_rel) > n)
            return;
        if (guard_->cache)
            guard_->cache->eraseLocked(key_);
    }
    // Runs after the lock is let go, because deletion gives up this object's share of the guard;
    // once the cache is gone, that may be the last share and destroy the mutex.
    delete this;
}

vxl::IReadFile* CVXResource::openAsFile(uint32_t offset, uint32_t size)
{
    if (uint64_t(offset) + size > data_.size() || size < 2)
        return nullptr;
    const uint8_t* part = data_.data() + offset;
    std::u16string name;
    uint32_t at = 0;
    bool terminated = false;
    for (; at + 2 <= size; at += 2) {
        const char16_t c = static_cast<char16_t>(part[at] | part[at + 1] << 8);
        if (c == 0) {
            terminated = true;
            at += 2;
            break;
        }
        name.push_back(c);
    }
    if (!terminated)
        return nullptr;
    element(0); // the caller's use
    return vxl::openMemoryFile(const_cast<uint8_t*>(part + at), static_cast<int32_t>(size - at), stringw(name.c_str()), false);
}

// ---------------------------------------------------------------- cache

CResourceCache::CResourceCache(const CNVMMapFile* owner) : owner_(owner), guard_(std::make_shared<SResourceGuard>())
{
    guard_->cache = this;
}

CResourceCache::~CResourceCache()
{
    std::lock_guard<std::mutex> hold(guard_->mutex);
    guard_->cache = nullptr;
    slots_.clear();
    loaded_ = 0;
}

size_t CResourceCache::loadedCount() const
{
    std::lock_guard<std::mutex> hold(guard_->mutex);
    return loaded_;
}

CVXResource* CResourceCache::findLocked(int32_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < slots_.size() ? slots_[static_cast<size_t>(index)] : nullptr;
}

void CResourceCache::eraseLocked(int32_t index)
{
    CVXResource* r = findLocked(index);
    if (!r)
        return;
    // Must equal what getResource added, so data_ may not change size once the resource is in the
    // table.
    bytes_ -= r->data_.size();
    slots_[static_cast<size_t>(index)] = nullptr;
    --loaded_;
}

uint64_t CResourceCache::loadedBytes() const
{
    std::lock_guard<std::mutex> hold(guard_->mutex);
    return bytes_;
}

uint64_t CResourceCache::peakBytes() const
{
    std::lock_guard<std::mutex> hold(guard_->mutex);
    return peakBytes_;
}

CVXResource* CResourceCache::getResource(int32_t index)
{
    {
        std::lock_guard<std::mutex> hold(guard_->mutex);
        // A resource found here has at least one use left, since the step to none clears its slot
        // under this same lock.
        if (CVXResource* r = findLocked(index)) {
            r->uses_.fetch_add(1, std::memory_order_relaxed);
            return r;
        }
    }
    if (!owner_ || index < 0 || static_cast<uint32_t>(index) >= owner_->resourceCount()) {
        std::printf("invalid resource index: %d\n", index);
        return nullptr;
    }
    // The lock is not held while the block is read, so other requests and last releases do not
    // wait for it. The count starts at 1, which is the caller's use.
    auto* r = new CVXResource(guard_, *owner_, index);
    if (!r->hasData()) {
        delete r;
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(guard_->mutex);
    // Another thread may have loaded the same index meanwhile: share that one.
    if (CVXResource* other = findLocked(index)) {
        other->uses_.fetch_add(1, std::memory_order_relaxed);
        // r is deleted directly: its release would clear the slot of the shared resource, since
        // both have the same key.
        delete r;
        return other;
    }
    // One slot per resource of the project (its descriptor table is in
    // memory already, so the slots stay smaller than it).
    if (slots_.size() <= static_cast<size_t>(index))
        slots_.resize(owner_->resourceCount(), nullptr);
    slots_[static_cast<size_t>(index)] = r;
    ++loaded_;
    bytes_ += r->data_.size();
    peakBytes_ = std::max(peakBytes_, bytes_);
    return r;
}

} // namespace vxrender
} // namespace vxe
