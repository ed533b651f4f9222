#pragma once
// Indexes: a key to the list of unsigned values stored under it, read from
// a group stream (key, byte length, values) with a skip directory "xdir".
#include "database/field_files.h"
#include "database/table_base.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TarnData {

class table_directory;

class srv_idx_impl : public table_base {
public:
    explicit srv_idx_impl(const part_directory& part) : file_(part) {}
    srv_idx_impl(const part_directory& part, table_directory&) : file_(part) {}
    const srv_idx_data_file_gen& file() const { return file_; }

private:
    srv_idx_data_file_gen file_;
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
