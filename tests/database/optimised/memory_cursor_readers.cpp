// Compiled as the Release build compiles the library (-O3), with the
// optimiser's buffer-overflow warnings as errors: the stream decoders over a
// keyed memory cursor build clean.
#include "database/memory_cursor.h"
#include "unicore/coding.h"

#include <string>

namespace memory_cursor_readers {

std::uint32_t ReadKeyedInteger(const std::uint8_t* bytes, std::uint32_t size, std::uint8_t key)
{
    TarnData::memory_cursor cursor(bytes, size, key);
    return unicore::ReadCompressedIntegral(cursor) + unicore::ReadFixed16(cursor) + unicore::ReadFixed32(cursor);
}

std::string ReadKeyedString(const std::uint8_t* bytes, std::uint32_t size, std::uint8_t key)
{
    TarnData::memory_cursor cursor(bytes, size, key);
    return unicore::ReadSizedString(cursor);
}

} // namespace memory_cursor_readers
