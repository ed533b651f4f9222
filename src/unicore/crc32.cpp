#include "unicore/crc32.h"

#include <libdeflate.h>

namespace unicore {

std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size)
{
    if (size == 0) // libdeflate answers a null buffer with the initial value, not crc
        return crc;
    return std::uint32_t(libdeflate_crc32(crc, data, size));
}

} // namespace unicore
