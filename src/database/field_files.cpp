#include "database/field_files.h"

#include "database/errors.h"

#include <algorithm>
#include <cstring>

namespace TarnData {

namespace {

std::uint32_t le32(const std::uint8_t* b)
{
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

std::uint32_t round_down(std::uint32_t v, std::uint32_t unit) { return v - v % unit; }

std::uint64_t round_up(std::uint64_t v, std::uint32_t unit) { return (v + unit - 1) / unit * unit; }

// Windows never hold more directory entries than this while the stream
// window looks for its end; the rest of the stream is taken instead.
const std::uint32_t max_window_candidates = 4096;

} // namespace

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
        const std::uint32_t part = std::min(n - done, block_begin + block_length - at);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (slots_.empty()) {
                const std::uint32_t blocks = length / block_size + (length % block_size != 0);
                slots_.resize(std::min(blocks, max_blocks));
            }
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
}

bool cached_view::read_cached(std::uint32_t o, void* dst, std::uint32_t n) const
{
    const cache_buffer<unsigned int>& c = *cache_;
    if (o < c.begin || std::uint64_t(o) + n > c.end)
        return false;
    if (n)
        std::memcpy(dst, c.bytes.data() + (o - c.begin), n);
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
        std::memcpy(dst, c.bytes.data() + (o - c.begin), n);
        return n;
    }
    std::uint32_t front = 0;
    std::uint32_t tail = 0;
    if (o >= c.begin && o < c.end) {
        front = c.end - o;
        std::memcpy(dst, c.bytes.data() + (o - c.begin), front);
        o += front;
        dst += front;
        n -= front;
    } else if (o < c.begin && q > c.begin && q <= c.end) {
        tail = std::uint32_t(q - c.begin);
        std::memcpy(dst + (c.begin - o), c.bytes.data(), tail);
        n -= tail;
    }
    const std::uint32_t length = view_.length();
    if (o >= length)
        return front;
    wb = std::min(wb, o);
    we = std::min(std::max(we, wb), length);
    if (we <= o)
        we = std::min<std::uint64_t>(std::uint64_t(o) + n, length);
    // Keep the bytes of the old window that begin the new one.
    std::uint32_t read_from = wb;
    if (c.begin <= wb && wb < c.end) {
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
    c.end = read_from + got;
    std::uint32_t avail = 0;
    if (o < c.end) {
        avail = std::min(n, c.end - o);
        std::memcpy(dst, c.bytes.data() + (o - wb), avail);
    }
    return front + avail + (avail == n ? tail : 0);
}

// ---- srv_directory --------------------------------------------------------

srv_directory::srv_directory(const data_view& view, std::uint32_t entry_size) : view_(view), entry_size_(entry_size)
{
    if (view.length() == 0 || view.length() % entry_size != 0)
        throw_invalid_directory_size();
    last_ = view.length() - entry_size;
    if (view.length() <= max_image_length)
        image_ = std::make_shared<image_holder>();
    if (view.length() <= early_image_length) {
        // A short directory is read whole at once: one read instead of the
        // two for its first and last keys.
        std::vector<std::uint8_t> bytes(view.length());
        if (view.read(0, bytes.data(), view.length()) != view.length() || view.length() < 4)
            throw_read_beyond_eof();
        first_key_ = le32(bytes.data());
        last_key_ = last_ > 0 ? le32(bytes.data() + last_) : first_key_;
        image_->bytes.swap(bytes);
        image_->ready.store(true, std::memory_order_release);
        return;
    }
    // The first two 8-byte entries come along with the first key: the first
    // interval of every reader.
    view.read_exact(0, head_, sizeof head_);
    has_head_ = true;
    first_key_ = le32(head_);
    if (last_ > 0) {
        std::uint8_t b[4];
        view.read_exact(last_, b, 4);
        last_key_ = le32(b);
    } else {
        last_key_ = first_key_;
    }
}

const std::uint8_t* srv_directory::load_image() const
{
    image_holder* h = image_.get();
    if (!h)
        return nullptr;
    if (!h->ready.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(h->mutex);
        if (!h->ready.load(std::memory_order_relaxed)) {
            std::vector<std::uint8_t> bytes(view_.length());
            if (view_.read(0, bytes.data(), view_.length()) != view_.length())
                throw_read_beyond_eof();
            h->bytes.swap(bytes);
            h->ready.store(true, std::memory_order_release);
        }
    }
    return h->bytes.data();
}

// ---- srv_directory_walker -------------------------------------------------

srv_directory_walker::srv_directory_walker(const srv_directory& dir)
    : dir_(dir), reader_(dir.view()), cur_(0), ck_(dir.first_key())
{
    nk_ = dir.count() <= 2 ? dir.last_key() : dir.first_key();
}

std::uint32_t srv_directory_walker::key_at(std::uint32_t offset)
{
    if (const std::uint8_t* image = dir_.image()) {
        if (std::uint64_t(offset) + 4 > dir_.view().length())
            throw_read_beyond_eof();
        return le32(image + offset);
    }
    const std::uint32_t unit = dir_.entry_size();
    const std::uint32_t block = 512 - 512 % unit;
    const std::uint32_t start = round_down(offset, unit);
    const std::uint32_t wb = start > block ? start - block : 0;
    const std::uint64_t we = std::min<std::uint64_t>(round_up(std::uint64_t(offset) + 4, unit) + block,
                                                     dir_.view().length());
    std::uint8_t b[4];
    if (reader_.read(offset, b, 4, wb, std::uint32_t(we)) != 4)
        throw_read_beyond_eof();
    return le32(b);
}

std::uint32_t srv_directory_walker::find(std::uint32_t k)
{
    const std::uint32_t E = dir_.entry_size();
    const std::uint32_t K0 = dir_.first_key();
    const std::uint32_t KN = dir_.last_key();
    if (k >= KN || K0 == KN)
        return dir_.last();
    if (ck_ <= k && k < nk_)
        return cur_;

    const std::uint32_t n = dir_.count();
    std::uint32_t result = 0;
    std::uint32_t result_key = K0;
    if (K0 <= k) {
        // Invariant: key(lo) <= k < key(hi).
        std::uint32_t lo = 0, hi = n - 1;
        std::uint32_t lo_key = K0, hi_key = KN;
        if (k >= ck_ && cur_ / E < hi) {
            lo = cur_ / E;
            lo_key = ck_;
        } else if (ck_ > k && cur_ / E > lo) {
            hi = cur_ / E;
            hi_key = ck_;
        }
        bool bisect = false;
        while (hi - lo > 1) {
            std::uint32_t probe;
            if (bisect || hi_key <= lo_key) {
                probe = lo + (hi - lo) / 2;
            } else {
                probe = lo + std::uint32_t(std::uint64_t(hi - lo) * (k - lo_key) / (hi_key - lo_key));
                probe = std::max(probe, lo + 1);
                probe = std::min(probe, hi - 1);
            }
            const std::uint32_t before = hi - lo;
            const std::uint32_t key = key_at(probe * E);
            if (key <= k) {
                lo = probe;
                lo_key = key;
            } else {
                hi = probe;
                hi_key = key;
            }
            // Interpolation that fails to halve the range gives way to a
            // bisection step, so the search stays logarithmic on any data.
            bisect = !bisect && (hi - lo) * 2 > before;
        }
        result = lo;
        result_key = lo_key;
        // The first of equal keys.
        if (result > 0 && key_at((result - 1) * E) == result_key) {
            std::uint32_t a = 0, b = result; // key(b) == result_key; find first
            if (K0 == result_key) {
                b = 0;
            } else {
                while (b - a > 1) {
                    const std::uint32_t m = a + (b - a) / 2;
                    if (key_at(m * E) < result_key)
                        a = m;
                    else
                        b = m;
                }
            }
            result = b;
        }
    }
    cur_ = result * E;
    ck_ = result_key;
    nk_ = result + 1 < n ? key_at((result + 1) * E) : KN;
    return cur_;
}

// ---- srv_stream_directory -------------------------------------------------

srv_stream_directory::srv_stream_directory(const srv_directory& dir, std::uint32_t buffer_size,
                                           std::uint32_t data_length)
    : dir_(dir), walker_(dir), loader_(dir.view(), walker_.cache()),
      buffer_size_(buffer_size ? buffer_size : 1), data_length_(data_length)
{
    const std::uint32_t n = dir.count();
    step_ = 1;
    if (n - 1 != 0 && data_length > buffer_size_) {
        const std::uint64_t s = (std::uint64_t(n - 1) * buffer_size_ + data_length / 2) / data_length;
        step_ = s == 0 ? 1 : std::uint32_t(std::min<std::uint64_t>(s, 0xFFFFFFu));
    }
    if (dir.last() > 0) {
        load_entry(0);
    } else {
        entry_ = 0;
        key_ = next_key_ = dir.first_key();
        pos_ = 0;
        next_pos_ = data_length;
    }
}

void srv_stream_directory::load_entry(std::uint32_t e)
{
    if (e >= dir_.last())
        throw_read_beyond_eof();
    // Entries are taken from the directory's image once a search has read
    // it; a reader that never searches loads its first interval alone.
    std::uint8_t held[16];
    const std::uint8_t* b = held;
    if (const std::uint8_t* image = dir_.loaded_image()) {
        if (std::uint64_t(e) + 16 > dir_.view().length())
            throw_read_beyond_eof();
        b = image + e;
    } else if (e == 0 && dir_.head()) {
        b = dir_.head();
    } else {
        const std::uint32_t block = 64 * step_;
        const std::uint32_t wb = round_down(e, 8);
        const std::uint64_t we = std::min<std::uint64_t>(
            std::max<std::uint64_t>(round_up(std::uint64_t(e) + 16, 8), std::uint64_t(wb) + block),
            dir_.view().length());
        if (loader_.read(e, held, 16, wb, std::uint32_t(we)) != 16)
            throw_read_beyond_eof();
    }
    entry_ = e;
    key_ = le32(b);
    pos_ = le32(b + 4);
    next_key_ = le32(b + 8);
    next_pos_ = le32(b + 12);
}

std::uint32_t srv_stream_directory::position_of(std::uint32_t e)
{
    if (const std::uint8_t* image = dir_.loaded_image()) {
        if (std::uint64_t(e) + 8 > dir_.view().length())
            throw_read_beyond_eof();
        return le32(image + e + 4);
    }
    const std::uint32_t block = 64 * step_;
    const std::uint32_t wb = round_down(e, 8);
    const std::uint64_t we = std::min<std::uint64_t>(
        std::max<std::uint64_t>(round_up(std::uint64_t(e) + 8, 8), std::uint64_t(wb) + block), dir_.view().length());
    std::uint8_t b[4];
    if (loader_.read(e + 4, b, 4, wb, std::uint32_t(we)) != 4)
        throw_read_beyond_eof();
    return le32(b);
}

std::uint64_t srv_stream_directory::restart(std::uint32_t k, std::uint32_t* position)
{
    const std::uint32_t e = walker_.find(k);
    std::uint32_t candidate = data_length_;
    std::uint32_t key = dir_.last_key();
    if (e != dir_.last()) {
        load_entry(e);
        candidate = pos_;
        key = key_;
    }
    if (candidate < data_length_ && key <= k) {
        *position = candidate;
        return key;
    }
    return std::max<std::uint64_t>(std::uint64_t(k) + 1, dir_.last_key());
}

void srv_stream_directory::advance_interval(std::uint32_t p)
{
    while (p >= next_pos_ && p < data_length_ && entry_ + 8 < dir_.last())
        load_entry(entry_ + 8);
}

void srv_stream_directory::advance_to_key(std::uint32_t k)
{
    while (k >= next_key_ && entry_ + 8 < dir_.last())
        load_entry(entry_ + 8);
}

void srv_stream_directory::window(std::uint32_t p, std::uint32_t q, std::uint32_t goal, std::uint32_t* wb,
                                  std::uint32_t* we)
{
    std::uint32_t base;
    if (p < next_pos_) {
        *wb = pos_;
        base = entry_;
    } else {
        *wb = next_pos_;
        base = entry_ + 8;
    }
    *we = data_length_;
    const std::uint64_t want = std::max<std::uint64_t>(std::uint64_t(*wb) + goal, q);
    // The first candidate: as many entries on as a window of the goal's size
    // spans on average, at least one.
    const std::uint64_t skip = std::max<std::uint64_t>(1, std::uint64_t(step_) * goal / buffer_size_);
    std::uint64_t e = std::uint64_t(base) + skip * 8;
    std::uint32_t i = 0;
    for (; e < dir_.last() && i < max_window_candidates; e += 8, ++i) {
        const std::uint32_t pos = position_of(std::uint32_t(e));
        if (pos >= want) {
            *we = std::min(pos, data_length_);
            return;
        }
    }
    // Restart points too dense to look through: the window ends where the
    // goal does rather than at the end of the stream.
    if (i == max_window_candidates)
        *we = std::uint32_t(std::min<std::uint64_t>(want, data_length_));
}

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
    if (position_ >= dir_.interval_next_position())
        dir_.advance_interval(position_);
    if (stream_.read_cached(position_, buffer, count)) {
        position_ += count;
        return count;
    }
    std::uint32_t wb = 0, we = 0;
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
    if (held != 0 && position_ >= c.begin && std::uint64_t(position_) <= std::uint64_t(c.end) + held)
        return std::uint32_t(std::min<std::uint64_t>(
            buffer, std::max<std::uint64_t>(std::uint64_t(held) * window_growth, jump_window)));
    return std::min(buffer, jump_window);
}

void column_reader::read_exact(void* buffer, std::uint32_t count)
{
    if (read(buffer, count) != count)
        throw_read_beyond_eof();
}

void column_reader::skip_bytes(std::uint32_t n)
{
    if (std::uint64_t(position_) + n > data_length_)
        throw_read_beyond_eof();
    position_ += n;
}

std::uint8_t column_reader::read_byte()
{
    if (const std::uint8_t* p = held(1)) {
        ++position_;
        return *p;
    }
    std::uint8_t b;
    read_exact(&b, 1);
    return b;
}

std::uint32_t column_reader::read_cint(std::uint8_t key)
{
    std::uint8_t b[5] = {};
    b[0] = read_byte() ^ key;
    const unsigned n = unicore::CompressedIntegralSize(b[0]);
    if (n == 1)
        return b[0];
    if (n > 5)
        throw std::overflow_error(msg_integer_overflow);
    if (const std::uint8_t* p = held(n - 1)) {
        std::memcpy(b + 1, p, n - 1);
        position_ += n - 1;
    } else {
        read_exact(b + 1, n - 1);
    }
    for (unsigned i = 1; i < 5; ++i)
        b[i] ^= i < n ? key : 0;
    return unicore::DecodeCompressedIntegral(b, n);
}

void column_reader::skip_cint(std::uint8_t key)
{
    const std::uint8_t b = read_byte();
    const unsigned n = unicore::CompressedIntegralSize(std::uint8_t(b ^ key));
    if (n > 5)
        throw std::overflow_error(msg_integer_overflow);
    skip_bytes(n - 1);
}

std::u16string column_reader::read_wide(std::uint8_t key)
{
    const std::uint32_t body = read_cint(key);
    if (body == 0)
        return std::u16string();
    // Never allocate more than the stream can still give.
    if (body > data_length_ - std::min(position_, data_length_))
        throw_read_beyond_eof();
    std::vector<std::uint8_t> encoded;
    encoded.reserve(body + 5);
    // Re-encode the body length in its shortest form for the decoder.
    std::uint8_t prefix[5];
    unsigned n = 1;
    while (n < 5 && (std::uint64_t(body) >> (7 * n)) != 0)
        ++n;
    if (n == 5) {
        prefix[0] = 0xF0;
    } else {
        prefix[0] = std::uint8_t((0xFF00u >> (n - 1)) & 0xFF) | std::uint8_t(body >> (8 * (n - 1)));
    }
    for (unsigned i = 1; i < n; ++i)
        prefix[i] = std::uint8_t(body >> (8 * (n - 1 - i)));
    encoded.insert(encoded.end(), prefix, prefix + n);
    encoded.resize(n + body);
    read_exact(encoded.data() + n, body);
    for (std::size_t i = n; i < encoded.size(); ++i)
        encoded[i] ^= key;
    const unicore::memory_block block(std::move(encoded));
    unicore::memory_cursor cursor(block);
    return unicore::ReadWideString(cursor);
}

void column_reader::skip_wide(std::uint8_t key)
{
    skip_bytes(read_cint(key));
}

std::uint32_t column_reader::extent(std::uint32_t k)
{
    dir_.advance_to_key(k);
    // Every record of such a column is a restart point; a record inside an
    // interval has no extent of its own (and stepping over billions of them
    // would never end).
    if (dir_.interval_key() != k)
        throw_data_corrupted();
    const std::uint32_t end = std::min(dir_.interval_next_position(), data_length_);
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
    const std::uint32_t e = (i / 4) * 8;
    srv_stream_directory& dir = stream_directory();
    if (i == idir.last() || e >= dir.directory().last()) {
        *value = std::uint32_t(std::min<std::uint64_t>(std::max<std::uint64_t>(std::uint64_t(v) + 1, idir.last_key()),
                                                       0xFFFFFFFFu));
        return false;
    }
    dir.load_entry(e);
    set_position(dir.interval_position());
    *value = idir_.current() == i ? idir_.current_key() : idir_.key_at(i);
    return true;
}

// ---- generators -------------------------------------------------------------

srv_data_file_gen_base::srv_data_file_gen_base(const part_directory& part, const char* dir_name)
    : dir_(part.get(dir_name).view, 8), data_(part.get("data").view),
      blocks_(std::make_shared<stream_block_cache>(data_))
{
}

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
