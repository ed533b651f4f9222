#pragma once
// Helpers of the data-file tests: byte strings to files, views and parts.
#include "database/part_directory.h"
#include "testkit/temp_files.h"
#include "unicore/readers.h"

#include <QDir>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace test {

using bytes = std::string;

inline bytes B(std::initializer_list<int> v)
{
    bytes b;
    for (int x : v)
        b.push_back(char(x));
    return b;
}

inline bytes le32(std::uint32_t v)
{
    return B({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}

// Compressed integer of one or two bytes (below 16384).
inline bytes small_cint(std::size_t v)
{
    if (v < 128)
        return bytes(1, char(v));
    return B({int(0x80 | (v >> 8)), int(v & 0xFF)});
}

// A part directory written by hand: names below 128 bytes, lengths below 16384.
inline bytes dir(const std::vector<std::pair<std::string, bytes>>& parts)
{
    bytes list;
    for (auto& p : parts) {
        list.push_back(char(p.first.size()));
        list += p.first;
        list += small_cint(p.second.size());
    }
    bytes out;
    out += small_cint(list.size());
    out += list;
    for (auto& p : parts)
        out += p.second;
    return out;
}

// 8-byte directory entries.
inline bytes entries(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> e)
{
    bytes out;
    for (auto& x : e)
        out += le32(x.first) + le32(x.second);
    return out;
}

class temp_file {
public:
    explicit temp_file(const bytes& content) : path_(dir_.Write(QStringLiteral("f.nvdat"), content)) {}
    std::u16string path() const { return path_.toStdU16String(); }
    std::string path8() const { return path_.toStdString(); }

private:
    testkit::TempFolder dir_;
    QString path_;
};

// A view over the whole of the bytes (the file stays open after the
// temporary folder is gone), read through the handle or the mapping.
inline unicore::data_view view_of(const bytes& content, unicore::file_open how = unicore::file_open::handle)
{
    temp_file f(content);
    unicore::data_file file(f.path(), how);
    return unicore::data_view(file, 0, std::uint32_t(content.size()));
}

inline TarnData::part_directory parts_of(const bytes& content, unicore::file_open how = unicore::file_open::handle)
{
    return TarnData::part_directory(view_of(content, how));
}

// Runs f and returns the text of the exception it raises ("" when none).
template <class F>
std::string error_of(F f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::string();
}

} // namespace test
