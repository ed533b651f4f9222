/*
 * Sizes, decodes and encodes an unsigned integer whose first byte tells its own length. A reader
 * first asks for the size, fetches that many bytes and then decodes them.
 */
#include "unicore/coding.h"

namespace unicore {

unsigned CompressedIntegralSize(uint8_t first)
{
    if ((first & 0x80) == 0)
        return 1;
    if ((first & 0xC0) == 0x80)
        return 2;
    if ((first & 0xE0) == 0xC0)
        return 3;
    if ((first & 0xF0) == 0xE0)
        return 4;
    if ((first & 0xF8) == 0xF0)
        return 5;
    // The two low bits extend the length: 0xF8 gives 6 and 0xFB gives 9.
    if ((first & 0xFC) == 0xF8)
        return 6 + (first & 0x03);
    throw std::runtime_error(msg_invalid_compressed);
}

uint32_t DecodeCompressedIntegral(const uint8_t* bytes, unsigned n)
{
    if (n == 0)
        throw std::runtime_error(msg_invalid_compressed);
    if (n == 1)
        return bytes[0];
    if (n > 5)
        throw std::overflow_error(msg_integer_overflow);
    // The mask drops the length bits: for n = 2 it is 0x3F, so 0x81 0x00 gives 256. Padded forms
    // pass too: 0x80 0x05 gives 5.
    uint32_t value = bytes[0] & ((1u << (8 - n)) - 1);
    if (n == 5 && value != 0)
        throw std::overflow_error(msg_integer_overflow);
    for (unsigned i = 1; i < n; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

unsigned EncodeCompressedIntegral(uint8_t* out, uint32_t v, unsigned n)
{
    if (n == 0) {
        n = 1;
        // Each byte adds seven value bits, so 127 takes one byte and 128 takes two (0x80 0x80).
        while (n < 5 && (uint64_t(v) >> (7 * n)) != 0)
            ++n;
    }
    if (n > 5 || (n < 5 && (uint64_t(v) >> (7 * n)) != 0))
        throw std::overflow_error(msg_integer_overflow);
    // n - 1 leading one bits and a zero in the first byte, then the value
    // big-endian in the bits that remain.
    if (n == 5)
        out[0] = 0xF0;
    else
        out[0] = static_cast<uint8_t>((0xFF00u >> (n - 1)) | (uint64_t(v) >> (8 * (n - 1))));
    for (unsigned i = 1; i < n; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
    return n;
}

} // namespace unicore
