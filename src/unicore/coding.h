#pragma once
// Byte coding of the system's file formats: fixed-width little-endian
// integers, the compressed unsigned integer, and the sized narrow string and
// the wide string of the city data file.
//
// The readers below work on any sequential reader with read_exact(buffer,
// count), position() and remaining() (view_cursor,
// memory_cursor). Errors are std::runtime_error with the reading layer's
// texts and std::overflow_error ("integer overflow").
#include "unicore/read_errors.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace unicore {

// ---- fixed-width little-endian integers ------------------------------------

inline uint16_t DecodeFixed16(const void* at)
{
    const uint8_t* p = static_cast<const uint8_t*>(at);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t DecodeFixed32(const void* at)
{
    const uint8_t* p = static_cast<const uint8_t*>(at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A 32-bit IEEE float stored little-endian.
inline float DecodeFloat32(const void* at)
{
    const uint32_t bits = DecodeFixed32(at);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline void EncodeFixed16(void* at, uint16_t v)
{
    uint8_t* p = static_cast<uint8_t*>(at);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void EncodeFixed32(void* at, uint32_t v)
{
    uint8_t* p = static_cast<uint8_t*>(at);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Appends v to out (std::string or a vector of bytes).
template <class Bytes>
void PutFixed16(Bytes& out, uint16_t v)
{
    uint8_t b[2];
    EncodeFixed16(b, v);
    out.insert(out.end(), b, b + 2);
}

template <class Bytes>
void PutFixed32(Bytes& out, uint32_t v)
{
    uint8_t b[4];
    EncodeFixed32(b, v);
    out.insert(out.end(), b, b + 4);
}

// ---- the compressed unsigned integer ---------------------------------------
// The count of leading one bits of the first byte gives the length: 1 to 5
// bytes for 32-bit values (the value big-endian in the bits that remain),
// 6 to 9 recognised only by the length function, 111111xx invalid.

// The length of a compressed integer from its first byte; "invalid
// compressed integral format" for 111111xx.
unsigned CompressedIntegralSize(uint8_t first);
// The value of the n bytes of a compressed integer.
uint32_t DecodeCompressedIntegral(const uint8_t* bytes, unsigned n);
// Writes v in n bytes (1 to 5; 0 picks the shortest form) and answers n;
// "integer overflow" when v does not fit n bytes.
unsigned EncodeCompressedIntegral(uint8_t* out, uint32_t v, unsigned n = 0);

template <class Bytes>
void PutCompressedIntegral(Bytes& out, uint32_t v, unsigned n = 0)
{
    uint8_t b[5];
    n = EncodeCompressedIntegral(b, v, n);
    out.insert(out.end(), b, b + n);
}

// ---- reading from a sequential reader --------------------------------------

namespace Private {
template <class Reader>
using sequential_reader = decltype(std::declval<Reader&>().remaining(), void());
} // namespace Private

template <class Reader>
uint32_t ReadFixed32(Reader& r)
{
    uint8_t b[4];
    r.read_exact(b, 4);
    return DecodeFixed32(b);
}

template <class Reader>
uint16_t ReadFixed16(Reader& r)
{
    uint8_t b[2];
    r.read_exact(b, 2);
    return DecodeFixed16(b);
}

template <class Reader, class = Private::sequential_reader<Reader>>
uint32_t ReadCompressedIntegral(Reader& r)
{
    uint8_t bytes[5];
    r.read_exact(bytes, 1);
    const unsigned n = CompressedIntegralSize(bytes[0]);
    if (n == 1)
        return bytes[0];
    if (n > 5)
        throw std::overflow_error(msg_integer_overflow);
    r.read_exact(bytes + 1, n - 1);
    return DecodeCompressedIntegral(bytes, n);
}

// A compressed integer, L, then L 8-bit characters (no code page conversion).
template <class Reader, class = Private::sequential_reader<Reader>>
std::string ReadSizedString(Reader& r)
{
    const uint32_t length = ReadCompressedIntegral(r);
    if (length == 0)
        return std::string();
    // Never allocate more than the reader can still give.
    if (length > r.remaining())
        throw std::runtime_error(msg_read_beyond_eof);
    std::string text(length, '\0');
    r.read_exact(&text[0], length);
    return text;
}

namespace Private {
// The high bytes of a wide string's characters: a table of high bytes and
// runs of (index, count) over the characters read so far.
template <class Reader>
void ReadWideHighBytes(Reader& r, std::u16string& text)
{
    const uint32_t count = static_cast<uint32_t>(text.size());
    const uint32_t tableSize = ReadCompressedIntegral(r);
    if (tableSize == 0)
        throw std::runtime_error(msg_invalid_wide_string);
    if (tableSize > r.remaining())
        throw std::runtime_error(msg_read_beyond_eof);
    uint8_t small[64];
    std::vector<uint8_t> large;
    uint8_t* table = small;
    if (tableSize > sizeof small) {
        large.resize(tableSize);
        table = large.data();
    }
    r.read_exact(table, tableSize);

    uint32_t done = 0;
    while (done < count) {
        const uint32_t x = ReadCompressedIntegral(r);
        const uint32_t index = x % tableSize;
        uint32_t run = x / tableSize;
        const uint32_t left = count - done;
        if (run == 0)
            run = left;
        else if (run > left)
            throw std::runtime_error(msg_invalid_wide_string);
        if (table[index] != 0) {
            const char16_t high = static_cast<char16_t>(table[index] << 8);
            for (uint32_t i = done; i < done + run; ++i)
                text[i] = static_cast<char16_t>(text[i] | high);
        }
        done += run;
    }
}
} // namespace Private

// The wide string of the data file: the body length, the character count,
// the low bytes, then (when the body goes on) the high bytes as a table and
// runs.
// The body of a wide string whose body length (total, not 0) was read, into
// text (which keeps its storage where it is large enough).
template <class Reader, class = Private::sequential_reader<Reader>>
void ReadWideStringBody(Reader& r, uint32_t total, std::u16string& text)
{
    const uint64_t end = uint64_t(r.position()) + total;
    const uint32_t count = ReadCompressedIntegral(r);
    if (count < 1 || count > total)
        throw std::runtime_error(msg_invalid_wide_string);
    if (count > r.remaining())
        throw std::runtime_error(msg_read_beyond_eof);

    text.assign(count, u'\0');
    uint8_t low[256];
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < sizeof low ? count - done : uint32_t(sizeof low);
        r.read_exact(low, n);
        for (uint32_t i = 0; i < n; ++i)
            text[done + i] = low[i];
        done += n;
    }
    if (r.position() < end)
        Private::ReadWideHighBytes(r, text);
    if (r.position() != end)
        throw std::runtime_error(msg_invalid_wide_string);
}

// The body of a wide string whose body length (total, not 0) was read.
template <class Reader, class = Private::sequential_reader<Reader>>
std::u16string ReadWideStringBody(Reader& r, uint32_t total)
{
    std::u16string text;
    ReadWideStringBody(r, total, text);
    return text;
}

template <class Reader, class = Private::sequential_reader<Reader>>
std::u16string ReadWideString(Reader& r)
{
    const uint32_t total = ReadCompressedIntegral(r);
    if (total == 0)
        return std::u16string();
    return ReadWideStringBody(r, total);
}

} // namespace unicore
