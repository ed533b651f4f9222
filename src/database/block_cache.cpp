/*
 * Serves reads of a data_view from memory at two levels. cached_view keeps one contiguous window
 * of the file, copies from it what it covers of a request and moves the window to load the rest.
 * Small loads can go through a stream_block_cache, which keeps whole blocks in slots guarded by a
 * mutex; others go straight to the view. A view that exposes its bytes directly becomes one window
 * over the whole file. Reads return the number of bytes delivered, which can be less than asked
 * for.
 */
#include "database/block_cache.h"

#include "database/errors.h"

#include <algorithm>
#include <cstring>

namespace TarnData {

// ---- stream_block_cache ---------------------------------------------------

std::uint32_t stream_block_cache::read(std::uint32_t o, void* out, std::uint32_t n)
{
    const std::uint32_t length = view_.length();
    if (o >= length || n == 0)
        return 0;
    n = std::min(n, length - o);
    std::uint8_t* dst = static_cast<std::uint8_t*>(out);
    std::uint32_t done = 0;
    while (done < n) {
        const std::uint32_t at = o + done;
        const std::uint32_t block = at / block_size;
        const std::uint32_t block_begin = block * block_size;
        const std::uint32_t block_length = std::min(block_size, length - block_begin);
        // Stops at the end of the block. With blocks of 100 bytes and a length of 250, 20 bytes at
        // 195 come as 5 from block 1 and 15 from block 2, which is 50 long.
        const std::uint32_t part = std::min(n - done, block_begin + block_length - at);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (slots_.empty()) {
                const std::uint32_t blocks = length / block_size + (length % block_size != 0);
                slots_.resize(std::min(blocks, max_blocks));
            }
            // A block has one possible slot, its number modulo the slot count, so two blocks that
            // share a slot push each other out.
            const slot& s = slots_[block % slots_.size()];
            if (s.block == block) {
                std::memcpy(dst + done, s.bytes.get() + (at - block_begin), part);
                done += part;
                continue;
            }
        }
        // Read the whole block outside the lock; a block the file cuts short
        // is passed on as far as it goes and never kept.
        std::uint8_t fresh[block_size];
        const std::uint32_t got = view_.read(block_begin, fresh, block_length);
        if (got != block_length) {
            const std::uint32_t have = got > at - block_begin ? std::min(part, got - (at - block_begin)) : 0;
            std::memcpy(dst + done, fresh + (at - block_begin), have);
            return done + have;
        }
        std::memcpy(dst + done, fresh + (at - block_begin), part);
        done += part;
        std::lock_guard<std::mutex> lock(mutex_);
        slot& s = slots_[block % slots_.size()];
        if (!s.bytes)
            s.bytes.reset(new std::uint8_t[block_size]);
        std::memcpy(s.bytes.get(), fresh, block_length);
        s.block = block;
    }
    return done;
}

// ---- cached_view ----------------------------------------------------------

cached_view::cached_view(const data_view& view, std::shared_ptr<cache_buffer<unsigned int>> cache,
                         std::shared_ptr<stream_block_cache> blocks)
    : view_(view), cache_(cache ? std::move(cache) : std::make_shared<cache_buffer<unsigned int>>()),
      blocks_(std::move(blocks))
{
    if (const std::uint8_t* bytes = view_.data()) {
        cache_->mapped = bytes;
        cache_->begin = 0;
        cache_->end = view_.length();
        blocks_.reset();
    }
}

bool cached_view::read_cached(std::uint32_t o, void* dst, std::uint32_t n) const
{
    const cache_buffer<unsigned int>& c = *cache_;
    // The sum is taken in 64 bits, since o + n could wrap in 32 bits and look like a hit.
    if (o < c.begin || std::uint64_t(o) + n > c.end)
        return false;
    if (n)
        std::memcpy(dst, c.data() + (o - c.begin), n);
    return true;
}

std::uint32_t cached_view::read(std::uint32_t o, void* out, std::uint32_t n, std::uint32_t wb, std::uint32_t we)
{
    if (n == 0)
        return 0;
    std::uint8_t* dst = static_cast<std::uint8_t*>(out);
    cache_buffer<unsigned int>& c = *cache_;
    const std::uint64_t q = std::uint64_t(o) + n;
    if (o >= c.begin && q <= c.end) {
        std::memcpy(dst, c.data() + (o - c.begin), n);
        return n;
    }
    std::uint32_t front = 0;
    std::uint32_t tail = 0;
    if (o >= c.begin && o < c.end) {
        // The window covers the start of the request: with a window of 100 to 200, a request for
        // 180 to 220 takes 20 bytes here and goes on at 200.
        front = c.end - o;
        std::memcpy(dst, c.data() + (o - c.begin), front);
        o += front;
        dst += front;
        n -= front;
    } else if (o < c.begin && q > c.begin && q <= c.end) {
        // The window covers the end: a request for 80 to 120 takes its last 20 bytes from the same
        // window. They are copied now because loading the gap overwrites the buffer.
        tail = std::uint32_t(q - c.begin);
        std::memcpy(dst + (c.begin - o), c.bytes.data(), tail);
        n -= tail;
    }
    const std::uint32_t length = view_.length();
    if (o >= length || c.mapped)
        return front;
    // The new window is made to contain o and to end within the file, whatever bounds the caller
    // passed.
    wb = std::min(wb, o);
    we = std::min(std::max(we, wb), length);
    if (we <= o)
        we = std::min<std::uint64_t>(std::uint64_t(o) + n, length);
    // Keep the bytes of the old window that begin the new one.
    std::uint32_t read_from = wb;
    if (c.begin <= wb && wb < c.end) {
        // Example: moving from 100 to 200 on to 150 to 300 keeps 50 bytes and reads from 200. The
        // two ranges can overlap, hence memmove.
        const std::uint32_t keep = std::min(c.end, we) - wb;
        std::memmove(c.bytes.data(), c.bytes.data() + (wb - c.begin), keep);
        read_from = wb + keep;
    }
    const std::uint32_t size = we - wb;
    if (c.bytes.size() < size) {
        std::vector<std::uint8_t> grown(size);
        if (read_from > wb)
            std::memcpy(grown.data(), c.bytes.data(), read_from - wb);
        c.bytes.swap(grown);
    }
    std::uint32_t got = 0;
    if (we > read_from) {
        if (blocks_ && we - read_from <= max_block_read)
            got = blocks_->read(read_from, c.bytes.data() + (read_from - wb), we - read_from);
        else
            got = view_.read(read_from, c.bytes.data() + (read_from - wb), we - read_from);
    }
    c.begin = wb;
    // The end follows the bytes really read, so a short read leaves no stale bytes inside the
    // window.
    c.end = read_from + got;
    std::uint32_t avail = 0;
    if (o < c.end) {
        avail = std::min(n, c.end - o);
        std::memcpy(dst, c.bytes.data() + (o - wb), avail);
    }
    // The tail counts only when the gap before it was filled completely, because the result stands
    // for bytes without a hole from the start of the request.
    return front + avail + (avail == n ? tail : 0);
}

} // namespace TarnData
