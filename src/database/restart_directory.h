#pragma once
// Restart directories of column and index files ("dir", "idir", "xdir"):
// fixed-size entries with an ascending key, their interpolation search, and
// the current interval of a value stream.
#include "database/block_cache.h"
#include "database/errors.h"
#include "unicore/coding.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace TarnData {

// A directory of fixed-size entries whose first 4 bytes are an ascending key.
// Over a mapped file the entries are read in the mapping. Otherwise copies
// share one in-memory image of the entries: it is read whole on first use
// (directories are a small fraction of their streams), so that lookups out
// of order never go back to the file for keys and positions; a directory
// longer than max_image_length is read through windows instead.
class srv_directory {
public:
    static constexpr std::uint32_t max_image_length = 1u << 20;
    // Directories up to this length are read whole when opened.
    static constexpr std::uint32_t early_image_length = 4096;

    srv_directory() = default;
    // Raises "invalid directory size" unless the length is a non-zero
    // multiple of the entry size.
    srv_directory(const data_view& view, std::uint32_t entry_size);
    const data_view& view() const { return view_; }
    // The whole directory (view().length() bytes), or null when it is too
    // long to hold. Safe to call from several threads.
    const std::uint8_t* image() const
    {
        if (const std::uint8_t* p = loaded_image())
            return p;
        return load_image();
    }
    // The first 16 bytes when they were read with the first key, else null.
    const std::uint8_t* head() const { return has_head_ ? head_ : nullptr; }
    // The image when it has already been read (or lies in the file's
    // mapping), else null.
    const std::uint8_t* loaded_image() const
    {
        if (const std::uint8_t* mapped = view_.data())
            return mapped;
        const image_holder* h = image_.get();
        return h && h->ready.load(std::memory_order_acquire) ? h->bytes.data() : nullptr;
    }
    std::uint32_t entry_size() const { return entry_size_; }
    std::uint32_t last() const { return last_; }
    std::uint32_t first_key() const { return first_key_; }
    std::uint32_t last_key() const { return last_key_; }
    std::uint32_t count() const { return view_.length() / entry_size_; }

private:
    const std::uint8_t* load_image() const;

    struct image_holder {
        std::mutex mutex;
        std::atomic<bool> ready{false};
        std::vector<std::uint8_t> bytes;
    };

    data_view view_;
    std::shared_ptr<image_holder> image_;
    std::uint32_t entry_size_ = 8;
    std::uint32_t last_ = 0;
    std::uint32_t first_key_ = 0;
    std::uint32_t last_key_ = 0;
    bool has_head_ = false;
    std::uint8_t head_[16] = {};
};

// Searches a directory for the entry with the greatest key at or below a key
// (the first of equal keys), by interpolation.
class srv_directory_walker {
public:
    srv_directory_walker() = default;
    explicit srv_directory_walker(const srv_directory& dir);
    // Byte offset of the entry found; the last entry when k >= the last key.
    std::uint32_t find(std::uint32_t k);
    std::uint32_t key_at(std::uint32_t offset)
    {
        if (const std::uint8_t* image = dir_.loaded_image()) {
            if (std::uint64_t(offset) + 4 > dir_.view().length())
                throw_read_beyond_eof();
            return unicore::DecodeFixed32(image + offset);
        }
        return key_at_unloaded(offset);
    }
    const srv_directory& directory() const { return dir_; }
    const std::shared_ptr<cache_buffer<unsigned int>>& cache() const { return reader_.cache(); }
    std::uint32_t current() const { return cur_; }
    std::uint32_t current_key() const { return ck_; }

private:
    std::uint32_t key_at_unloaded(std::uint32_t offset);

    srv_directory dir_;
    cached_view reader_;
    std::uint32_t cur_ = 0, ck_ = 0, nk_ = 0;
};

// The restart directory of a value stream and its current interval.
class srv_stream_directory {
public:
    srv_stream_directory() = default;
    srv_stream_directory(const srv_directory& dir, std::uint32_t buffer_size, std::uint32_t data_length);

    // Restart point for k: sets *position and answers its key; an answer
    // above k means that no restart point serves k.
    std::uint64_t restart(std::uint32_t k, std::uint32_t* position);
    void advance_interval(std::uint32_t p);
    // Moves the current interval forward until it holds record k.
    void advance_to_key(std::uint32_t k);
    bool in_interval(std::uint32_t k) const { return key_ <= k && k < next_key_; }
    // Makes the entry at byte offset e the current interval.
    void load_entry(std::uint32_t e);
    // The stream window for a request [p, q): it begins at a restart point
    // and ends at the first restart point at least goal bytes after that
    // beginning and not before q.
    void window(std::uint32_t p, std::uint32_t q, std::uint32_t goal, std::uint32_t* wb, std::uint32_t* we);

    std::uint32_t record_count() const { return dir_.last_key(); }
    std::uint32_t interval_key() const { return key_; }
    std::uint32_t interval_position() const { return pos_; }
    std::uint32_t interval_next_position() const { return next_pos_; }
    std::uint32_t step() const { return step_; }
    std::uint32_t buffer_size() const { return buffer_size_; }
    const srv_directory& directory() const { return dir_; }

private:
    std::uint32_t position_of(std::uint32_t e);

    srv_directory dir_;
    srv_directory_walker walker_;
    cached_view loader_;
    std::uint32_t buffer_size_ = 1;
    std::uint32_t step_ = 1;
    std::uint32_t data_length_ = 0;
    std::uint32_t entry_ = 0, key_ = 0, next_key_ = 0, pos_ = 0, next_pos_ = 0;
};

} // namespace TarnData
