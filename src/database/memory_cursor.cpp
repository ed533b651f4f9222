/*
 * XORs a buffer with a one-byte key in place; a second pass restores it.
 */
#include "database/memory_cursor.h"

namespace TarnData {

void unkey_bytes(std::uint8_t* bytes, std::uint32_t n, std::uint8_t key)
{
    for (std::uint32_t i = 0; i < n; ++i)
        bytes[i] ^= key;
}

} // namespace TarnData
