#pragma once
// A sequential reader over bytes already in memory (a mapped file or a block
// read whole), for the stream decoders of unicore. Bytes of a keyed column
// are un-keyed as they are read; key 0 copies them as they are.
#include "database/errors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace TarnData {

class memory_cursor {
public:
    memory_cursor(const std::uint8_t* bytes, std::uint32_t size, std::uint8_t key = 0)
        : bytes_(bytes), size_(size), key_(key)
    {
    }
    std::uint32_t read(void* buffer, std::uint32_t count)
    {
        const std::uint32_t n = std::min(count, remaining());
        if (n != 0)
            std::memcpy(buffer, bytes_ + pos_, n);
        if (key_ != 0) {
            std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
            for (std::uint32_t i = 0; i < n; ++i)
                out[i] ^= key_;
        }
        pos_ += n;
        return n;
    }
    void read_exact(void* buffer, std::uint32_t count)
    {
        if (read(buffer, count) != count)
            throw_read_beyond_eof();
    }
    std::uint32_t position() const { return pos_; }
    std::uint32_t remaining() const { return size_ - pos_; }

private:
    const std::uint8_t* bytes_;
    std::uint32_t size_;
    std::uint32_t pos_ = 0;
    std::uint8_t key_;
};

} // namespace TarnData
