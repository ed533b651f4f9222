// Part directories whose name list ends just before, at or after the bytes
// that the first read of a directory brings, and far beyond them.
#include "database/part_directory.h"
#include "test_util.h"

#include <gtest/gtest.h>

using namespace test;
using namespace TarnData;

namespace {

// A part directory of `count` one-byte parts; the first name is padded so
// that the list's end lands exactly at `list_end` (the list's length
// prefix takes two bytes, a name below 128).
bytes long_directory(std::size_t count, std::size_t list_end)
{
    bytes list;
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = "p" + std::to_string(1000 + i);
        list += char(name.size()) + name + B({1});
    }
    const std::size_t pad = list_end - 2 - list.size();
    std::string first = "p" + std::to_string(1000) + std::string(pad, 'z');
    list = char(first.size()) + first + B({1}) + list.substr(7);
    EXPECT_EQ(list.size() + 2, list_end);
    bytes out = small_cint(list.size()) + list;
    for (std::size_t i = 0; i < count; ++i)
        out += char('a' + i % 26);
    return out;
}

} // namespace

TEST(PartList, ListsAroundTheFirstReadAndLonger)
{
    for (std::size_t end : {400u, 511u, 512u, 513u, 700u, 6000u}) {
        const std::size_t count = (end - 2 - 60) / 7; // names of 5 bytes; the first padded by 60 to 66
        const part_directory d = parts_of(long_directory(count, end));
        ASSERT_EQ(d.entries().size(), count) << end;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name = i == 0 ? d.entries()[0].name : "p" + std::to_string(1000 + i);
            const part_directory::entry* e = d.find(name);
            ASSERT_NE(e, nullptr) << name;
            ASSERT_EQ(e->view.length(), 1u);
            std::uint8_t b = 0;
            e->view.read_exact(0, &b, 1);
            EXPECT_EQ(char(b), char('a' + i % 26)) << end << " " << name;
        }
    }
    // A length prefix cut off by the end of the part.
    EXPECT_EQ(error_of([] { parts_of(B({0x80})); }), "read beyond EOF");
    EXPECT_EQ(error_of([] { parts_of(B({})); }), "read beyond EOF");
}
