/*
 * Finds where to start decoding a column or index stream. Sorted fixed-size entries are taken from
 * the mapping, from a shared image or through cached windows; the walker searches their keys and
 * remembers the interval it found; the stream directory on top turns a record number into a
 * restart position and keeps a current pair of neighbouring entries. The last entry of a stream
 * directory acts as an end mark whose key serves as the record count. Entries are passed between
 * the classes as byte offsets, not indexes.
 */
#include "database/restart_directory.h"

#include "database/errors.h"
#include "unicore/coding.h"

#include <algorithm>
#include <cstring>

namespace TarnData {

namespace {

std::uint32_t round_down(std::uint32_t v, std::uint32_t unit) { return v - v % unit; }

std::uint64_t round_up(std::uint64_t v, std::uint32_t unit) { return (v + unit - 1) / unit * unit; }

// Windows never hold more directory entries than this while the stream
// window looks for its end; the rest of the stream is taken instead.
const std::uint32_t max_window_candidates = 4096;

} // namespace

// ---- srv_directory --------------------------------------------------------

srv_directory::srv_directory(const data_view& view, std::uint32_t entry_size) : view_(view), entry_size_(entry_size)
{
    if (view.length() == 0 || view.length() % entry_size != 0)
        throw_invalid_directory_size();
    last_ = view.length() - entry_size;
    if (const std::uint8_t* bytes = view.data()) {
        // Over the mapping the entries are read where they lie.
        if (view.length() < 4)
            throw_read_beyond_eof();
        first_key_ = unicore::DecodeFixed32(bytes);
        last_key_ = last_ > 0 ? unicore::DecodeFixed32(bytes + last_) : first_key_;
        return;
    }
    // The holder starts empty. Copies of the directory share it, so whichever copy searches first
    // fills the image for the others; a longer directory keeps a null holder and is read through
    // windows.
    if (view.length() <= max_image_length)
        image_ = std::make_shared<image_holder>();
    if (view.length() <= early_image_length) {
        // A short directory is read whole at once: one read instead of the
        // two for its first and last keys.
        std::vector<std::uint8_t> bytes(view.length());
        if (view.read(0, bytes.data(), view.length()) != view.length() || view.length() < 4)
            throw_read_beyond_eof();
        first_key_ = unicore::DecodeFixed32(bytes.data());
        last_key_ = last_ > 0 ? unicore::DecodeFixed32(bytes.data() + last_) : first_key_;
        image_->bytes.swap(bytes);
        // The bytes must be in place before this store: a thread that sees ready with its acquire
        // load reads them without the lock.
        image_->ready.store(true, std::memory_order_release);
        return;
    }
    // The first two 8-byte entries come along with the first key: the first
    // interval of every reader.
    view.read_exact(0, head_, sizeof head_);
    has_head_ = true;
    first_key_ = unicore::DecodeFixed32(head_);
    if (last_ > 0) {
        std::uint8_t b[4];
        view.read_exact(last_, b, 4);
        last_key_ = unicore::DecodeFixed32(b);
    } else {
        last_key_ = first_key_;
    }
}

// Fills the shared image once. The second test of ready, under the mutex, stops a thread that had
// to wait from reading the directory again. Once ready is set the bytes are not replaced, so the
// returned pointer holds as long as the holder lives.
const std::uint8_t* srv_directory::load_image() const
{
    image_holder* h = image_.get();
    if (!h)
        return nullptr;
    if (!h->ready.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(h->mutex);
        if (!h->ready.load(std::memory_order_relaxed)) {
            // Read into a local vector first, so that a failed read leaves the holder unready and
            // a later call can try again.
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
    // With at most two entries the first interval is known in full. Otherwise nk_ equals ck_, an
    // empty interval, so the first find cannot take the shortcut and has to search.
    nk_ = dir.count() <= 2 ? dir.last_key() : dir.first_key();
}

std::uint32_t srv_directory_walker::key_at_unloaded(std::uint32_t offset)
{
    if (const std::uint8_t* image = dir_.image()) {
        if (std::uint64_t(offset) + 4 > dir_.view().length())
            throw_read_beyond_eof();
        return unicore::DecodeFixed32(image + offset);
    }
    const std::uint32_t unit = dir_.entry_size();
    // Windows hold whole entries, with about 512 bytes on each side of the wanted one, so that
    // nearby probes can share a window: 12-byte entries give a block of 504.
    const std::uint32_t block = 512 - 512 % unit;
    const std::uint32_t start = round_down(offset, unit);
    const std::uint32_t wb = start > block ? start - block : 0;
    const std::uint64_t we = std::min<std::uint64_t>(round_up(std::uint64_t(offset) + 4, unit) + block,
                                                     dir_.view().length());
    std::uint8_t b[4];
    if (reader_.read(offset, b, 4, wb, std::uint32_t(we)) != 4)
        throw_read_beyond_eof();
    return unicore::DecodeFixed32(b);
}

// Answers an offset even for k below the first key: it is then entry 0, so the caller has to
// compare the key itself. A k at or past the last key leaves the remembered interval as it was.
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
            const bool interpolated = !(bisect || hi_key <= lo_key);
            if (!interpolated) {
                probe = lo + (hi - lo) / 2;
            } else {
                // Between keys 0 and 1000 at entries 0 and 100, k = 250 probes entry 25. The
                // product is taken in 64 bits, and the clamps below keep the probe strictly
                // between lo and hi, so that every step narrows the range.
                probe = lo + std::uint32_t(std::uint64_t(hi - lo) * (k - lo_key) / (hi_key - lo_key));
                probe = std::max(probe, lo + 1);
                probe = std::min(probe, hi - 1);
            }
            const std::uint32_t before = hi - lo;
            const std::uint32_t key = key_at(probe * E);
            if (key <= k) {
                lo = probe;
                lo_key = key;
                // An interpolation mostly lands on the entry sought: its
                // neighbour, on the same cache line as a rule, settles it
                // without narrowing the rest of the range.
                if (interpolated && hi - lo > 1) {
                    const std::uint32_t next = key_at((lo + 1) * E);
                    if (next > k) {
                        hi = lo + 1;
                        hi_key = next;
                    } else {
                        lo = lo + 1;
                        lo_key = next;
                    }
                }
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
            // The halving needs a to start on a key below result_key, so equal keys reaching back
            // to entry 0 are settled apart. For keys 5, 7, 7, 7, 9 and k = 8 the search gives
            // entry 3, and the halving goes back to entry 1.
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
        // The average number of entries per buffer of stream data, rounded: 1001 entries, a
        // 16384-byte buffer and 1638400 bytes of data give 10. The cap keeps 64 * step_ within 32
        // bits.
        const std::uint64_t s = (std::uint64_t(n - 1) * buffer_size_ + data_length / 2) / data_length;
        step_ = s == 0 ? 1 : std::uint32_t(std::min<std::uint64_t>(s, 0xFFFFFFu));
    }
    if (dir.last() > 0) {
        load_entry(0);
    } else {
        // A lone entry has no successor: the equal keys make in_interval false for any k, and the
        // byte range covers the whole stream.
        entry_ = 0;
        key_ = next_key_ = dir.first_key();
        pos_ = 0;
        next_pos_ = data_length;
    }
}

void srv_stream_directory::load_entry(std::uint32_t e)
{
    // An interval needs the entry after it too, so the last entry cannot be loaded.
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
        // The window reaches on by 64 bytes, eight entries, per step_, so that walking forward
        // finds the next entries already buffered; a step_ of 10 asks for 640 bytes.
        const std::uint32_t block = 64 * step_;
        const std::uint32_t wb = round_down(e, 8);
        const std::uint64_t we = std::min<std::uint64_t>(
            std::max<std::uint64_t>(round_up(std::uint64_t(e) + 16, 8), std::uint64_t(wb) + block),
            dir_.view().length());
        if (loader_.read(e, held, 16, wb, std::uint32_t(we)) != 16)
            throw_read_beyond_eof();
    }
    entry_ = e;
    key_ = unicore::DecodeFixed32(b);
    pos_ = unicore::DecodeFixed32(b + 4);
    next_key_ = unicore::DecodeFixed32(b + 8);
    next_pos_ = unicore::DecodeFixed32(b + 12);
}

std::uint32_t srv_stream_directory::position_of(std::uint32_t e)
{
    if (const std::uint8_t* image = dir_.loaded_image()) {
        if (std::uint64_t(e) + 8 > dir_.view().length())
            throw_read_beyond_eof();
        return unicore::DecodeFixed32(image + e + 4);
    }
    const std::uint32_t block = 64 * step_;
    const std::uint32_t wb = round_down(e, 8);
    const std::uint64_t we = std::min<std::uint64_t>(
        std::max<std::uint64_t>(round_up(std::uint64_t(e) + 8, 8), std::uint64_t(wb) + block), dir_.view().length());
    std::uint8_t b[4];
    if (loader_.read(e + 4, b, 4, wb, std::uint32_t(we)) != 4)
        throw_read_beyond_eof();
    return unicore::DecodeFixed32(b);
}

std::uint64_t srv_stream_directory::restart(std::uint32_t k, std::uint32_t* position)
{
    const std::uint32_t e = walker_.find(k);
    // data_length_ stands for "no restart point"; it remains when the search ended on the last
    // entry.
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
    // Computed in 64 bits so that the answer is above k even for 0xFFFFFFFF; *position is left
    // alone here.
    return std::max<std::uint64_t>(std::uint64_t(k) + 1, dir_.last_key());
}

void srv_stream_directory::advance_interval(std::uint32_t p)
{
    // Stops at the last interval that has a successor, so a p beyond it does not make load_entry
    // raise.
    while (p >= next_pos_ && p < data_length_ && entry_ + 8 < dir_.last())
        load_entry(entry_ + 8);
}

void srv_stream_directory::advance_to_key(std::uint32_t k)
{
    while (k >= next_key_ && entry_ + 8 < dir_.last())
        load_entry(entry_ + 8);
}

// p must not lie before the current interval, because the window begins at pos_ or next_pos_ and
// is not moved back. With restart points at 900, 2000 and 3100, the current one at 900, p = 950, q
// = 1000, a goal of 1000 and a skip of 1, want is 1900 and the window runs from 900 to 2000.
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

} // namespace TarnData
