#include "searchindex/dictionary_image.h"

#include "unicore/exception.h"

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
    const uint32_t offset = word(field);
    if (offset == 0 || offset % 4 != 0)
        fail();
    require(offset, 4);
    return offset;
}

void Image::requireArray(uint64_t offset, uint64_t count, uint64_t size) const
{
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
        if (out.size() >= maxLength)
            fail();
        out += static_cast<char32_t>(c);
    }
}

} // namespace Impl
} // namespace Binary
} // namespace Dictionary
} // namespace UniSearch
