#pragma once
// The block cache of a value stream and the views read through a shared
// window buffer, under every column scan and index cursor, for files read
// through their handle; a mapped file is read in its mapping.
#include "unicore/file_view.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace TarnData {

using data_view = unicore::data_view;

// One window of a stream held in memory. Grows to the largest window asked
// of it; never shrinks. Over a mapped file the window is the whole stream in
// the mapping, and nothing is read into the buffer.
template <class Offset>
struct cache_buffer {
    std::vector<std::uint8_t> bytes;
    const std::uint8_t* mapped = nullptr;
    Offset begin = 0;
    Offset end = 0;
    // The window's bytes, [begin, end) of the stream.
    const std::uint8_t* data() const { return mapped ? mapped : bytes.data(); }
};

// Blocks of one value stream kept in memory for out-of-order reads, shared by
// every reader of the column or index (safe to use from several threads).
// Block b holds the stream bytes [b * block_size, (b + 1) * block_size); a
// stream holds at most max_blocks of them at a time, each block in the slot
// of its number modulo the slot count.
class stream_block_cache {
public:
    static constexpr std::uint32_t block_size = 4096;
    static constexpr std::uint32_t max_blocks = 256;

    explicit stream_block_cache(const data_view& view) : view_(view) {}
    stream_block_cache(const stream_block_cache&) = delete;
    stream_block_cache& operator=(const stream_block_cache&) = delete;

    // The clipped read of the view: min(n, length - o) bytes at o (fewer when
    // the file gives fewer).
    std::uint32_t read(std::uint32_t o, void* dst, std::uint32_t n);

private:
    struct slot {
        std::uint32_t block = 0xFFFFFFFFu;
        std::unique_ptr<std::uint8_t[]> bytes;
    };

    data_view view_;
    std::mutex mutex_;
    std::vector<slot> slots_;
};

// A view read through a shared window buffer (the mapping itself when the
// file is mapped).
class cached_view {
public:
    // Windows up to this size are filled through the stream's block cache
    // when it has one; longer windows (sequential passes) read the file.
    static constexpr std::uint32_t max_block_read = 2 * stream_block_cache::block_size;

    cached_view() = default;
    explicit cached_view(const data_view& view,
                         std::shared_ptr<cache_buffer<unsigned int>> cache = nullptr,
                         std::shared_ptr<stream_block_cache> blocks = nullptr);
    // Clipped read of n bytes at o, refilling the buffer with the window
    // [wb, we) (widened to begin at the request) when needed.
    std::uint32_t read(std::uint32_t o, void* dst, std::uint32_t n, std::uint32_t wb, std::uint32_t we);
    // Copies [o, o + n) when the buffer holds all of it.
    bool read_cached(std::uint32_t o, void* dst, std::uint32_t n) const;
    const data_view& view() const { return view_; }
    const std::shared_ptr<cache_buffer<unsigned int>>& cache() const { return cache_; }

private:
    data_view view_;
    std::shared_ptr<cache_buffer<unsigned int>> cache_;
    std::shared_ptr<stream_block_cache> blocks_;
};

} // namespace TarnData
