#pragma once
// Bounds-checked access to a search dictionary image held in memory.
// Every structure is read in place; the readers check offsets, counts and
// terminating records against the image length once, when the unit is built,
// and raise "unrecognized dictionary format" for anything outside it.
#include <cstdint>
#include <cstring>
#include <string>

namespace UniSearch {
namespace Dictionary {
namespace Binary {
namespace Impl {

// Root block fields (byte offsets of the root).
enum RootField : uint32_t {
    RootMetadata = 4,
    RootRecordMap = 8,
    RootPostings = 12,
    RootRecordBlock = 16,
    RootNormalizers = 20,
    RootAutomaton = 24,
};

class Image {
public:
    Image(const void* base, uint64_t length) : base_(static_cast<const uint8_t*>(base)), length_(length) {}

    const uint8_t* base() const { return base_; }
    uint64_t length() const { return length_; }

    // A word at a checked offset (loads are unaligned-safe).
    uint32_t word(uint64_t offset) const
    {
        require(offset, 4);
        return load(offset);
    }
    uint8_t byte(uint64_t offset) const
    {
        require(offset, 1);
        return base_[offset];
    }
    // A word already known to lie inside the image.
    uint32_t load(uint64_t offset) const
    {
        uint32_t v;
        std::memcpy(&v, base_ + offset, 4);
        return v;
    }
    // The block named by a root field: present and inside the image.
    uint64_t block(RootField field) const;
    // [offset, offset + size) lies inside the image.
    void require(uint64_t offset, uint64_t size) const
    {
        if (offset > length_ || size > length_ - offset)
            fail();
    }
    // count elements of size bytes at offset lie inside the image.
    void requireArray(uint64_t offset, uint64_t count, uint64_t size) const;
    // A zero-terminated 8-bit name at offset.
    std::string name(uint64_t offset) const;
    // A zero-terminated run of 32-bit code points at offset; advances offset
    // past the terminator. Texts longer than maxLength are refused.
    std::u32string text(uint64_t& offset, uint32_t maxLength) const;

    [[noreturn]] static void fail();

private:
    const uint8_t* base_;
    uint64_t length_;
};

// The longest source or replacement text of a normaliser or transliteration
// rule that an image may carry.
constexpr uint32_t kMaxRuleTextLength = 64;

} // namespace Impl
} // namespace Binary
} // namespace Dictionary
} // namespace UniSearch
