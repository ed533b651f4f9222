// The fixture writer against the byte layouts of the format.
#include "fixtures/datafile_writer.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace test;
namespace w = fixtures::datafile;

TEST(Writer, CompressedIntegers)
{
    EXPECT_EQ(w::cint(0), B({0}));
    EXPECT_EQ(w::cint(127), B({0x7F}));
    // Two bytes here: 0x80 | (256 >> 8) = 0x81, then the low byte 0. From 16384 on, a 0xC0 lead is
    // followed by two more bytes.
    EXPECT_EQ(w::cint(256), B({0x81, 0x00}));
    EXPECT_EQ(w::cint(16384), B({0xC0, 0x40, 0x00}));
    EXPECT_EQ(w::cint(0xFFFFFFFFu), B({0xF0, 0xFF, 0xFF, 0xFF, 0xFF}));
    bytes b;
    // Asks for a width of three bytes, so 5 takes the 0xC0 form although one byte would hold it.
    w::put_cint_n(b, 5, 3);
    EXPECT_EQ(b, B({0xC0, 0x00, 0x05}));
}

TEST(Writer, Strings)
{
    EXPECT_EQ(w::narrow("ab"), B({2, 'a', 'b'}));
    EXPECT_EQ(w::wide(u""), B({0}));
    EXPECT_EQ(w::wide(u"abc"), B({4, 3, 'a', 'b', 'c'}));
    // "Жa": low bytes 16 61, high bytes 04 then 00: table [04, 00], runs
    // (index 0, count 1) = 0 + 2*1 = 2, then the rest (index 1, count 0) = 1.
    EXPECT_EQ(w::wide(u"Жa"), B({8, 2, 0x16, 'a', 2, 0x04, 0x00, 2, 1}));
    // One high byte for every character: a single run with count 0.
    EXPECT_EQ(w::wide(u"ЖЖ"), B({6, 2, 0x16, 0x16, 1, 0x04, 0}));
}

TEST(Writer, PartDirectoryAndRegions)
{
    w::part_dir d;
    d.add("zz", "PQ").add("aa", "R");
    // Parts keep the order of the add calls. The leading 8 is the length of the list: two entries
    // of 1 + 2 + 1 bytes.
    EXPECT_EQ(d.build(), B({0x08, 2, 'z', 'z', 2, 2, 'a', 'a', 1, 'P', 'Q', 'R'}));
    EXPECT_EQ(w::part_dir().build(), B({0}));
    const bytes payload = "payload";
    const std::uint32_t crc = std::uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(payload.data()), 7));
    // Region at 996 with alignment 4: CRC, padding to 1004, payload.
    const bytes r = w::region(996, payload, 4);
    bytes want = w::cint(crc);
    while ((996 + want.size()) % 4)
        want.push_back(0);
    EXPECT_EQ(r, want + payload);
}

TEST(Writer, ContainerHead)
{
    w::container c;
    c.header_payload = "H";
    c.directory_payload = "D";
    const bytes f = w::build_container(c);
    // 13 is five leading bytes plus two 4-byte lengths; the directory starts after the whole
    // header region, checksum included.
    const bytes h = w::region(13, "H", 1), dd = w::region(13 + h.size(), "D", 1);
    EXPECT_EQ(f, B({0x07, 0x54, 0x44, 0x46, 0xEF}) + le32(std::uint32_t(h.size())) + le32(std::uint32_t(dd.size())) + h + dd);
}

TEST(Writer, Columns)
{
    // Grouped runs (3, 2, 4) of the values 10, 11, 12.
    w::column_options o;
    // Grouped data gets an entry at every second run: the first two runs cover 3 + 2 = 5 records
    // in 4 bytes, hence (5, 4).
    o.restart_every = 2;
    EXPECT_EQ(w::column_u32({10, 10, 10, 11, 11, 12, 12, 12, 12}, true, o),
              dir({{"data", B({3, 10, 2, 11, 4, 12})}, {"dir", entries({{0, 0}, {5, 4}, {9, 6}})}}));
    o.value_dir = true;
    // Records now count from 1. "idir" holds the values at records 1, 3 and 5, then the last value
    // plus one: 9 + 1 = 10.
    o.first_record = 1;
    EXPECT_EQ(w::column_u32({1, 1, 4, 4, 4, 9}, false, o),
              dir({{"data", B({1, 1, 4, 4, 4, 9})},
                   {"dir", entries({{1, 0}, {3, 2}, {5, 4}, {7, 6}})},
                   {"idir", le32(1) + le32(4) + le32(4) + le32(10)}}));
    // A key without ids still writes its count, so key 5 takes two bytes. The closing entry is the
    // last key plus one, at the end of the data.
    EXPECT_EQ(w::index_part({{3, {7, 9}}, {5, {}}, {8, {2}}}, 16),
              dir({{"data", B({3, 2, 7, 9, 5, 0, 8, 1, 2})}, {"xdir", entries({{3, 0}, {9, 9}})}}));
}
