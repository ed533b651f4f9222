#pragma once
// Bounds-checked access to a search dictionary image held in memory.
// Every structure is read in place; the readers check offsets, counts and
// terminating records against the image length once, when the unit is built,
// and raise "unrecognized dictionary format" for anything outside it.
#include "unicore/coding.h"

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
        return unicore::DecodeFixed32(base_ + offset);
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

// The record block: one byte per record number.
struct RecordBlock {
    const uint8_t* bytes = nullptr; // the byte of record 1
    uint32_t count = 0;
    // The byte of record r; "Index is out of range" for 0 or beyond the block.
    uint8_t At(uint32_t r) const
    {
        if (r == 0 || r > count)
            OutOfRange();
        return bytes[r - 1];
    }
    [[noreturn]] static void OutOfRange();
};

// The postings index: offset words 0..N for N words, each pointing at the
// posting words of its word.
struct PostingsIndex {
    const Image* image = nullptr;
    uint64_t first = 0;  // offset of offset word 0
    uint32_t count = 0;  // number of offset words
    uint64_t Target(uint32_t i) const { return first + 4ull * i + image->load(first + 4ull * i); }
};

// The record block named by the root, checked to lie inside the image.
RecordBlock CheckedRecordBlock(const Image& image);
// The postings index named by the root, checked for a dictionary of
// wordCount words: an offset word for each word and one more, aligned,
// ascending targets inside the image, and posting words whose record runs
// ascend and stay inside the image.
PostingsIndex CheckedPostings(const Image& image, uint32_t wordCount);

// The longest source or replacement text of a normaliser or transliteration
// rule that an image may carry.
constexpr uint32_t kMaxRuleTextLength = 64;

} // namespace Impl
} // namespace Binary
} // namespace Dictionary
} // namespace UniSearch
