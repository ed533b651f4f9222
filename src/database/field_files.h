#pragma once
// Column and index files: a value stream ("data") with directories of
// restart points ("dir", "idir", "xdir"), and the buffered reader that every
// column scan and index cursor uses.
#include "database/block_cache.h"
#include "database/part_directory.h"
#include "database/restart_directory.h"

#include <cstdint>
#include <memory>
#include <string>

namespace TarnData {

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
    void skip_bytes(std::uint32_t n)
    {
        if (std::uint64_t(position_) + n > data_length_)
            throw_read_beyond_eof();
        position_ += n;
    }
    // A compressed unsigned integer (each byte combined with key first).
    std::uint32_t read_cint(std::uint8_t key = 0)
    {
        // Most values of a column are one byte long and lie in the window.
        if (const std::uint8_t* p = held(1)) {
            const std::uint8_t b = std::uint8_t(p[0] ^ key);
            if ((b & 0x80) == 0) {
                ++position_;
                return b;
            }
        }
        return read_cint_any(key);
    }
    // Passes a compressed integer by its length prefix.
    void skip_cint(std::uint8_t key = 0)
    {
        if (const std::uint8_t* p = held(1)) {
            if (((p[0] ^ key) & 0x80) == 0) {
                ++position_;
                return;
            }
        }
        skip_cint_any(key);
    }
    // A wide string whose every byte is combined with key.
    std::u16string read_wide(std::uint8_t key);
    // The same into out, which keeps its storage where it is large enough.
    void read_wide(std::uint8_t key, std::u16string& out);
    void skip_wide(std::uint8_t key) { skip_bytes(read_cint(key)); }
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
    std::uint8_t read_byte()
    {
        if (const std::uint8_t* p = held(1)) {
            ++position_;
            return *p;
        }
        return read_byte_outside_window();
    }
    std::uint8_t read_byte_outside_window();
    std::uint32_t read_cint_any(std::uint8_t key);
    void skip_cint_any(std::uint8_t key);
    // The window's bytes at the read position when it holds n of them, else
    // null; first brings the current interval up to the read position, as a
    // read does.
    const std::uint8_t* held(std::uint32_t n)
    {
        if (position_ >= dir_.interval_next_position())
            dir_.advance_interval(position_);
        const cache_buffer<unsigned int>& c = *stream_.cache();
        if (position_ >= c.begin && std::uint64_t(position_) + n <= c.end)
            return c.data() + (position_ - c.begin);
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
    // Shared by every reader this file makes; none over a mapped file.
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
