#pragma once
// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320): the checksum of the
// city data file's regions, of zip entries and of gzip members. Computed by
// libdeflate, which uses the processor's carry-less multiply where present.
#include <cstddef>
#include <cstdint>

namespace unicore {

// CRC-32 of size bytes at data, continuing from crc (start with 0; a block
// split in pieces gives the same value as the whole).
std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size);

} // namespace unicore
