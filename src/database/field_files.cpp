/*
 * Serves reads of a byte stream from an in-memory window, with a directory of restart points
 * telling which interval the read position lies in. A read brings that interval up to the
 * position, tries the held bytes, and on a miss loads a window whose bounds the directory gives.
 * Integers and strings are decoded on top of this, straight from held bytes where they suffice and
 * through a copy otherwise. Position, window and current interval belong to one reader, while the
 * block cache is shared by the readers of one generator.
 */
#include "database/field_files.h"

#include "database/errors.h"
#include "database/memory_cursor.h"

#include <algorithm>
#include <cstring>

namespace TarnData {

// ---- column_reader --------------------------------------------------------

column_reader::column_reader(const data_view& data, const srv_directory& dir, std::uint32_t buffer_size,
                             std::shared_ptr<stream_block_cache> blocks)
    : stream_(data, nullptr, std::move(blocks)), data_length_(data.length()), dir_(dir, buffer_size, data.length())
{
}

std::uint32_t column_reader::read(void* buffer, std::uint32_t count)
{
    if (count == 0)
        return 0;
    // The interval has to cover the position before the window is chosen, since the directory
    // works out the bounds from where it stands.
    if (position_ >= dir_.interval_next_position())
        dir_.advance_interval(position_);
    if (stream_.read_cached(position_, buffer, count)) {
        position_ += count;
        return count;
    }
    std::uint32_t wb = 0, we = 0;
    // The sum is taken in 64 bits so that a large count near the top of the 32-bit range can't
    // wrap; clipping to the stream length then makes the cast below lossless.
    const std::uint64_t q = std::min<std::uint64_t>(std::uint64_t(position_) + count, data_length_);
    dir_.window(position_, std::uint32_t(q), window_goal(), &wb, &we);
    const std::uint32_t got = stream_.read(position_, buffer, count, wb, we);
    position_ += got;
    if (got == 0)
        dir_.advance_interval(position_);
    return got;
}

std::uint32_t column_reader::window_goal() const
{
    // A read that continues the held window (at its end, or a skip no longer
    // than the window) is part of a sequential pass: the next window grows.
    // Any other miss follows a jump to a restart point, which only needs the
    // restart interval of the request: a small window.
    const cache_buffer<unsigned int>& c = *stream_.cache();
    const std::uint32_t buffer = dir_.buffer_size();
    const std::uint32_t held = c.end - c.begin;
    // With a held window of [1000, 1128), positions from 1000 to 1256 count as sequential and the
    // goal becomes 512, then 2048, up to the buffer size. Position 1257 is a jump and gets 128
    // again. An empty window is a jump too.
    if (held != 0 && position_ >= c.begin && std::uint64_t(position_) <= std::uint64_t(c.end) + held)
        return std::uint32_t(std::min<std::uint64_t>(
            buffer, std::max<std::uint64_t>(std::uint64_t(held) * window_growth, jump_window)));
    return std::min(buffer, jump_window);
}

void column_reader::read_exact(void* buffer, std::uint32_t count)
{
    // On a short read the position has already moved over the bytes that did come, so a caller
    // that catches the error isn't back where it started.
    if (read(buffer, count) != count)
        throw_read_beyond_eof();
}

std::uint8_t column_reader::read_byte_outside_window()
{
    std::uint8_t b;
    read_exact(&b, 1);
    return b;
}

// Slow path for values longer than one byte or outside the window. The first byte, once un-keyed,
// gives the total length n, and the other n - 1 bytes are fetched after it.
std::uint32_t column_reader::read_cint_any(std::uint8_t key)
{
    std::uint8_t b[5] = {};
    b[0] = read_byte() ^ key;
    const unsigned n = unicore::CompressedIntegralSize(b[0]);
    if (n == 1)
        return b[0];
    // Has to come before any copy, because b has room for just 5 bytes.
    if (n > 5)
        throw std::overflow_error(msg_integer_overflow);
    if (const std::uint8_t* p = held(n - 1)) {
        std::memcpy(b + 1, p, n - 1);
        position_ += n - 1;
    } else {
        read_exact(b + 1, n - 1);
    }
    // Un-keys the bytes after the first, which was done above. Bytes from n on stay zero.
    for (unsigned i = 1; i < 5; ++i)
        b[i] ^= i < n ? key : 0;
    return unicore::DecodeCompressedIntegral(b, n);
}

void column_reader::skip_cint_any(std::uint8_t key)
{
    // Only the prefix byte needs un-keying, as the remaining n - 1 bytes are passed without being
    // looked at. That step loads no data, but it still fails past the end of the stream.
    const std::uint8_t b = read_byte();
    const unsigned n = unicore::CompressedIntegralSize(std::uint8_t(b ^ key));
    if (n > 5)
        throw std::overflow_error(msg_integer_overflow);
    skip_bytes(n - 1);
}

std::u16string column_reader::read_wide(std::uint8_t key)
{
    std::u16string text;
    read_wide(key, text);
    return text;
}

void column_reader::read_wide(std::uint8_t key, std::u16string& out)
{
    const std::uint32_t body = read_cint(key);
    if (body == 0) {
        out.clear();
        return;
    }
    // Never allocate more than the stream can still give.
    if (body > data_length_ - std::min(position_, data_length_))
        throw_read_beyond_eof();
    // The position moves before decoding, so it stands after the string even if the decoder
    // throws. The bytes are un-keyed while the cursor copies them, leaving the window itself
    // unchanged.
    if (const std::uint8_t* bytes = held(body)) {
        // The body lies in the window (over a mapped file, always).
        position_ += body;
        memory_cursor cursor(bytes, body, key);
        unicore::ReadWideStringBody(cursor, body, out);
        return;
    }
    // The body isn't wholly held, so it is gathered in a buffer of its own. The decoder expects a
    // length prefix, which was already consumed from the stream.
    std::vector<std::uint8_t> encoded;
    encoded.reserve(body + 5);
    // Re-encode the body length in its shortest form for the decoder.
    unicore::PutCompressedIntegral(encoded, body);
    const std::size_t n = encoded.size();
    encoded.resize(n + body);
    read_exact(encoded.data() + n, body);
    // Starts after the prefix, which was written plain just above; XORing it too would spoil the
    // length.
    for (std::size_t i = n; i < encoded.size(); ++i)
        encoded[i] ^= key;
    const unicore::memory_block block(std::move(encoded));
    unicore::memory_cursor cursor(block);
    out = unicore::ReadWideString(cursor);
}

std::uint32_t column_reader::extent(std::uint32_t k)
{
    // Moves the directory only; the read position stays, and the result is measured from it. The
    // caller should already stand inside record k.
    dir_.advance_to_key(k);
    // Every record of such a column is a restart point; a record inside an
    // interval has no extent of its own (and stepping over billions of them
    // would never end).
    if (dir_.interval_key() != k)
        throw_data_corrupted();
    const std::uint32_t end = std::min(dir_.interval_next_position(), data_length_);
    // With the position at 40 and the next restart point at 100 the result is 60. At or past the
    // end it is 0 rather than a wrapped difference.
    return end > position_ ? end - position_ : 0;
}

value_column_reader::value_column_reader(const data_view& data, const srv_directory& dir,
                                         const srv_directory& idir, std::uint32_t buffer_size,
                                         std::shared_ptr<stream_block_cache> blocks)
    : column_reader(data, dir, buffer_size, std::move(blocks)), idir_(idir)
{
}

bool value_column_reader::restart_at_value(std::uint32_t v, std::uint32_t* value)
{
    const std::uint32_t i = idir_.find(v);
    const srv_directory& idir = idir_.directory();
    // Turns an offset in "idir", whose entries take 4 bytes, into the offset of the matching
    // 8-byte entry in "dir": i = 12 is entry 3, so e = 24.
    const std::uint32_t e = (i / 4) * 8;
    srv_stream_directory& dir = stream_directory();
    // With v = 10 and a last key of 8 the reported value is 11; with a last key of 50 it is 50.
    // The 64-bit sum and the cap keep v + 1 from wrapping to 0.
    if (i == idir.last() || e >= dir.directory().last()) {
        *value = std::uint32_t(std::min<std::uint64_t>(std::max<std::uint64_t>(std::uint64_t(v) + 1, idir.last_key()),
                                                       0xFFFFFFFFu));
        return false;
    }
    // The entry must be loaded first, as the position set next is taken from it.
    dir.load_entry(e);
    set_position(dir.interval_position());
    *value = idir_.current() == i ? idir_.current_key() : idir_.key_at(i);
    return true;
}

// ---- generators -------------------------------------------------------------

srv_data_file_gen_base::srv_data_file_gen_base(const part_directory& part, const char* dir_name)
    : dir_(part.get(dir_name).view, 8), data_(part.get("data").view),
      blocks_(data_.data() ? nullptr : std::make_shared<stream_block_cache>(data_))
{
}

// Each call gives a reader with its own position and window, so readers from one generator don't
// disturb each other's place.
std::unique_ptr<column_reader> srv_fld_data_file_gen::create_data_file(std::uint32_t buffer_size) const
{
    return std::make_unique<column_reader>(data_, dir_, buffer_size, blocks_);
}

srv_ifld_data_file_gen::srv_ifld_data_file_gen(const part_directory& part)
    : srv_data_file_gen_base(part, "dir"), idir_(part.get("idir").view, 4)
{
}

std::unique_ptr<value_column_reader> srv_ifld_data_file_gen::create_data_file(std::uint32_t buffer_size) const
{
    return std::make_unique<value_column_reader>(data_, dir_, idir_, buffer_size, blocks_);
}

std::unique_ptr<column_reader> srv_idx_data_file_gen::create_data_file(std::uint32_t buffer_size) const
{
    return std::make_unique<column_reader>(data_, dir_, buffer_size, blocks_);
}

} // namespace TarnData
