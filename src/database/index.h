#pragma once
// Indexes: a key to the list of unsigned values stored under it, read from
// a group stream (key, byte length, values) with a skip directory "xdir".
#include "database/field_files.h"
#include "database/table_base.h"

#include <cstdint>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TarnData {

class table_directory;

// Every group of an index read at once: the keys ascending, the values of
// keys[i] at values[starts[i]] up to values[starts[i + 1]], in stored order.
// For callers that look up a large part of an index (a nearby search over
// the whole city), where walking the stream key by key costs more than
// reading it once.
struct index_table {
    std::vector<std::uint32_t> keys;
    std::vector<std::uint32_t> starts;  // one more than keys
    std::vector<std::uint32_t> values;
    // Tells this table apart from every other table made in the process
    // (also from one made later at the same address), for callers that keep
    // what they worked out from its keys.
    std::uint64_t serial = 0;

    // The position of the first key not below t at or after `from`
    // (keys.size() when there is none): a search galloping from `from`, so
    // that keys asked in ascending order cost what their distance does.
    std::size_t find_from(std::size_t from, std::uint32_t t) const;
};

class srv_idx_impl : public table_base {
public:
    explicit srv_idx_impl(const part_directory& part) : file_(part) {}
    srv_idx_impl(const part_directory& part, table_directory&) : file_(part) {}
    const srv_idx_data_file_gen& file() const { return file_; }

    // The whole index read into memory on first call (any thread) and kept
    // while the index lives; null when the stream is damaged (keys out of
    // order, a group running past its length or the stream's end).
    const index_table* table() const;

private:
    srv_idx_data_file_gen file_;
    mutable std::once_flag tableOnce_;
    mutable std::unique_ptr<index_table> table_;
};

class index_cursor {
public:
    enum mode_t { none = 0, group_exhausted = 1, passed = 2, in_group = 3 };

    static index_cursor open(const srv_idx_impl& index) { return index_cursor(index); }
    explicit index_cursor(const srv_idx_impl& index);

    // Positions on the group of t; true with the first value when t holds
    // at least one value.
    bool seek(std::uint32_t t);
    // The next value under the same key.
    bool next();
    std::uint32_t key() const { return key_; }
    std::uint32_t value() const { return value_; }
    mode_t mode() const { return mode_; }

    // Every value stored under key, in stored order; null when the key is
    // absent or holds no value.
    static std::unique_ptr<std::vector<std::uint32_t>> lookup_all(const srv_idx_impl& index, std::uint32_t key);

private:
    bool step_forward(std::uint32_t t, bool use_held);
    bool read_value();

    std::unique_ptr<column_reader> reader_;
    mode_t mode_ = none;
    std::uint32_t key_ = 0;
    std::uint64_t group_end_ = 0;
    std::uint32_t value_ = 0;
};

// The primary-key index of table T: pk -> record numbers of T.
template <class T>
class idx_pk_to_table : public srv_idx_impl {
public:
    explicit idx_pk_to_table(const part_directory& part) : srv_idx_impl(part) {}
    static const std::string& table_name()
    {
        static const std::string name = "pk_to_" + T::table_name();
        return name;
    }
};

} // namespace TarnData
