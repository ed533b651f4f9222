/*
 * Turns the offsets and counts stored in a dictionary image into checked positions, with one
 * format exception for whatever falls outside. The record block and postings index handed back
 * point into the image, so it must outlive them. Postings are checked in full here because their
 * later reads through Target are unchecked.
 */
#include "searchindex/dictionary_image.h"

#include "unicore/exception.h"

#include <stdexcept>

namespace UniSearch {
namespace Dictionary {
namespace Binary {
namespace Impl {

void Image::fail()
{
    throw unicore::exception("unrecognized dictionary format");
}

uint64_t Image::block(RootField field) const
{
    // Zero counts as an absent block. Only the first word of the block is checked here; its full
    // extent is left to the caller.
    const uint32_t offset = word(field);
    if (offset == 0 || offset % 4 != 0)
        fail();
    require(offset, 4);
    return offset;
}

void Image::requireArray(uint64_t offset, uint64_t count, uint64_t size) const
{
    // Dividing the space left avoids overflow in count * size: at offset 40 of 100 bytes, at most
    // 15 elements of 4 fit.
    if (offset > length_ || (size != 0 && count > (length_ - offset) / size))
        fail();
}

std::string Image::name(uint64_t offset) const
{
    require(offset, 1);
    const void* end = std::memchr(base_ + offset, 0, static_cast<size_t>(length_ - offset));
    if (!end)
        fail();
    return std::string(reinterpret_cast<const char*>(base_ + offset),
                       static_cast<const uint8_t*>(end) - (base_ + offset));
}

std::u32string Image::text(uint64_t& offset, uint32_t maxLength) const
{
    std::u32string out;
    for (;;) {
        const uint32_t c = word(offset);
        offset += 4;
        if (c == 0)
            return out;
        // Tested after the terminator, so a text of exactly maxLength still passes.
        if (out.size() >= maxLength)
            fail();
        out += static_cast<char32_t>(c);
    }
}

void RecordBlock::OutOfRange()
{
    throw std::out_of_range("Index is out of range");
}

RecordBlock CheckedRecordBlock(const Image& image)
{
    RecordBlock block;
    const uint64_t records = image.block(RootRecordBlock);
    block.count = image.word(records);
    image.require(records + 4, block.count);
    block.bytes = image.base() + records + 4;
    return block;
}

PostingsIndex CheckedPostings(const Image& image, uint32_t wordCount)
{
    PostingsIndex postings;
    const uint64_t at = image.block(RootPostings);
    postings.image = &image;
    postings.count = image.word(at);
    postings.first = at + 4;
    // Zero is refused first, since count - 1 would wrap. Three words need at least four offset
    // words.
    if (postings.count == 0 || postings.count - 1 < wordCount)
        Image::fail();
    image.requireArray(postings.first, postings.count, 4);
    uint64_t previous = 0;
    for (uint32_t i = 0; i < postings.count; ++i) {
        // Offsets count from their own word: 40 in offset word 2 leads to first + 8 + 40.
        const uint32_t offset = image.load(postings.first + 4ull * i);
        const uint64_t target = postings.Target(i);
        if (offset % 4 != 0 || target > image.length() || (i > 0 && target < previous))
            Image::fail();
        previous = target;
    }
    const uint64_t firstPosting = postings.Target(0);
    const uint64_t lastPosting = postings.Target(postings.count - 1);
    // Equal targets mean no postings, and the last one may then sit at the very end of the image,
    // where no word can be read.
    if (firstPosting < lastPosting) {
        image.require(lastPosting, 4); // the word that ends the last record run
        uint64_t runs = 0;
        for (uint64_t p = firstPosting; p <= lastPosting; p += 4) {
            // The upper 24 bits are a byte distance from the posting itself: 0x1400 at p gives p +
            // 20. The closing word is checked as well, and equal neighbours are allowed.
            const uint64_t from = p + (image.load(p) >> 8);
            if (from < runs || from > image.length())
                Image::fail();
            runs = from;
        }
    }
    return postings;
}

} // namespace Impl
} // namespace Binary
} // namespace Dictionary
} // namespace UniSearch
