#pragma once
// A sequential reader over bytes already in memory (a mapped file or a block
// read whole), for the stream decoders of unicore. Bytes of a keyed column
// are un-keyed as they are read; key 0 copies them as they are.
#include "database/errors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace TarnData {

// XORs n bytes with the key. Kept out of line: inlined into a reader of a
// small fixed buffer, the optimiser's vectorised form of the loop is taken
// for a write past that buffer.
void unkey_bytes(std::uint8_t* bytes, std::uint32_t n, std::uint8_t key);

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
        if (key_ != 0 && n != 0)
            unkey_bytes(static_cast<std::uint8_t*>(buffer), n, key_);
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
