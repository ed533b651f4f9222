#pragma once
// The one-byte key with which the text and byte-vector values of the city
// data file's columns are scrambled (exclusive or, byte by byte). Shared by
// the column readers and by the fixture writer.
#include <cstdint>

namespace TarnData {

constexpr std::uint8_t value_xor_key = 0xA7;

} // namespace TarnData
