#pragma once
// Column and index files: a value stream ("data") with directories of
// restart points ("dir", "idir", "xdir"), and the buffered reader that every
// column scan and index cursor uses.
#include "database/part_directory.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TarnData {

// One window of a stream held in memory. Grows to the largest window asked
// of it; never shrinks.
template <class Offset>
struct cache_buffer {
    std::vector<std::uint8_t> bytes;
    Offset begin = 0;
    Offset end = 0;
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

// A view read through a shared window buffer.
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

// A directory of fixed-size entries whose first 4 bytes are an ascending key.
// Copies share one in-memory image of the entries: it is read whole on first
// use (directories are a small fraction of their streams), so that lookups
// out of order never go back to the file for keys and positions. A directory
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
    // The image when it has already been read, else null.
    const std::uint8_t* loaded_image() const
    {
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
    std::uint32_t key_at(std::uint32_t offset);
    const srv_directory& directory() const { return dir_; }
    const std::shared_ptr<cache_buffer<unsigned int>>& cache() const { return reader_.cache(); }
    std::uint32_t current() const { return cur_; }
    std::uint32_t current_key() const { return ck_; }

private:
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

// The reader of a column or index stream.
class column_reader {
public:
    column_reader(const data_view& data, const srv_directory& dir, std::uint32_t buffer_size,
                  std::shared_ptr<stream_block_cache> blocks = nullptr);
    virtual ~column_reader() = default;
    column_reader(const column_reader&) = delete;
    column_reader& operator=(const column_reader&) = delete;

    // Clipped read at the read position.
    std::uint32_t read(void* buffer, std::uint32_t count);
    // Exact read: "read beyond EOF" when fewer bytes come.
    void read_exact(void* buffer, std::uint32_t count);
    // Moves the read position over n bytes ("read beyond EOF" past the end).
    void skip_bytes(std::uint32_t n);
    // A compressed unsigned integer (each byte combined with key first).
    std::uint32_t read_cint(std::uint8_t key = 0);
    // Passes a compressed integer by its length prefix.
    void skip_cint(std::uint8_t key = 0);
    // A wide string whose every byte is combined with key.
    std::u16string read_wide(std::uint8_t key);
    void skip_wide(std::uint8_t key);
    // Bytes from the read position to the restart point after record k
    // (columns whose every record is a restart point).
    std::uint32_t extent(std::uint32_t k);

    std::uint64_t restart(std::uint32_t k) { return dir_.restart(k, &position_); }
    void advance_interval(std::uint32_t p) { dir_.advance_interval(p); }
    bool in_interval(std::uint32_t k) const { return dir_.in_interval(k); }
    std::uint32_t record_count() const { return dir_.record_count(); }
    std::uint32_t position() const { return position_; }
    std::uint32_t data_length() const { return data_length_; }
    srv_stream_directory& stream_directory() { return dir_; }
    // Stream bytes held in memory, [begin, end).
    std::uint32_t window_begin() const { return stream_.cache()->begin; }
    std::uint32_t window_end() const { return stream_.cache()->end; }

    // Windows after a jump hold at least this many bytes (up to the buffer
    // size); windows of a sequential pass grow by window_growth up to the
    // buffer size.
    static constexpr std::uint32_t jump_window = 128;
    static constexpr std::uint32_t window_growth = 4;

protected:
    void set_position(std::uint32_t p) { position_ = p; }

private:
    std::uint32_t window_goal() const;
    std::uint8_t read_byte();
    // The window's bytes at the read position when it holds n of them, else
    // null; first brings the current interval up to the read position, as a
    // read does.
    const std::uint8_t* held(std::uint32_t n)
    {
        if (position_ >= dir_.interval_next_position())
            dir_.advance_interval(position_);
        const cache_buffer<unsigned int>& c = *stream_.cache();
        if (position_ >= c.begin && std::uint64_t(position_) + n <= c.end)
            return c.bytes.data() + (position_ - c.begin);
        return nullptr;
    }

    cached_view stream_;
    std::uint32_t data_length_;
    srv_stream_directory dir_;
    std::uint32_t position_ = 0;
};

// The reader of a column with a value directory.
class value_column_reader : public column_reader {
public:
    value_column_reader(const data_view& data, const srv_directory& dir, const srv_directory& idir,
                        std::uint32_t buffer_size, std::shared_ptr<stream_block_cache> blocks = nullptr);
    // Moves to the restart point for value v found in "idir". True with
    // *value the value recorded there; false (with *value above v) when no
    // record holds v or more.
    bool restart_at_value(std::uint32_t v, std::uint32_t* value);
    std::uint32_t first_value() const { return idir_.directory().first_key(); }

private:
    srv_directory_walker idir_;
};

class srv_data_file_gen_base {
public:
    srv_data_file_gen_base(const part_directory& part, const char* dir_name);
    virtual ~srv_data_file_gen_base() = default;
    const srv_directory& directory() const { return dir_; }
    const data_view& data() const { return data_; }
    std::uint32_t record_count() const { return dir_.last_key(); }

protected:
    srv_directory dir_;
    data_view data_;
    // Shared by every reader this file makes.
    std::shared_ptr<stream_block_cache> blocks_;
};

class srv_fld_data_file_gen : public srv_data_file_gen_base {
public:
    using data_file = column_reader;
    explicit srv_fld_data_file_gen(const part_directory& part) : srv_data_file_gen_base(part, "dir") {}
    std::unique_ptr<data_file> create_data_file(std::uint32_t buffer_size) const;
};

class srv_ifld_data_file_gen : public srv_data_file_gen_base {
public:
    using data_file = value_column_reader;
    explicit srv_ifld_data_file_gen(const part_directory& part);
    std::unique_ptr<data_file> create_data_file(std::uint32_t buffer_size) const;

private:
    srv_directory idir_;
};

class srv_idx_data_file_gen : public srv_data_file_gen_base {
public:
    using data_file = column_reader;
    explicit srv_idx_data_file_gen(const part_directory& part) : srv_data_file_gen_base(part, "xdir") {}
    std::unique_ptr<data_file> create_data_file(std::uint32_t buffer_size) const;
};

} // namespace TarnData
