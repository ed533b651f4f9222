/*
 * Moves a position through a view or a memory block, and decodes single values from the start of a
 * view. read() advances by the bytes that came, and read_exact() turns a short count into an
 * exception. The view overloads run the cursor overload of the same name on a temporary cursor,
 * whose position tells where the value ended.
 */
#include "unicore/readers.h"

#include "unicore/read_errors.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace unicore {

uint32_t view_cursor::read(void* buffer, uint32_t count)
{
    const uint32_t n = view_.read(pos_, buffer, count);
    pos_ += n;
    return n;
}

void view_cursor::read_exact(void* buffer, uint32_t count)
{
    if (read(buffer, count) != count)
        throw std::runtime_error(msg_read_beyond_eof);
}

uint32_t memory_cursor::read(void* buffer, uint32_t count)
{
    const uint32_t n = std::min(count, remaining());
    // Skipped when nothing is left, as pos_ may then lie beyond the block.
    if (n != 0)
        std::memcpy(buffer, block_.data() + pos_, n);
    pos_ += n;
    return n;
}

void memory_cursor::read_exact(void* buffer, uint32_t count)
{
    if (read(buffer, count) != count)
        throw std::runtime_error(msg_read_beyond_eof);
}

uint32_t ReadCompressedIntegral(const data_view& view, uint32_t* end)
{
    view_cursor cursor(view);
    const uint32_t value = ReadCompressedIntegral(cursor);
    // Not reached if decoding throws, so *end then keeps its old value.
    if (end)
        *end = cursor.position();
    return value;
}

std::string ReadSizedString(const data_view& view, uint32_t* end)
{
    view_cursor cursor(view);
    std::string value = ReadSizedString(cursor);
    if (end)
        *end = cursor.position();
    return value;
}

std::u16string ReadWideString(const data_view& view, uint32_t* end)
{
    view_cursor cursor(view);
    std::u16string value = ReadWideString(cursor);
    if (end)
        *end = cursor.position();
    return value;
}

} // namespace unicore
