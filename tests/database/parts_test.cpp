// Part directories and the options part.
#include "database/part_directory.h"
#include "test_util.h"

#include <gtest/gtest.h>

using namespace test;
using namespace TarnData;

TEST(PartDirectory, EmptyDirectory)
{
    const part_directory d = parts_of(B({0x00}));
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(d.find("data"), nullptr);
    EXPECT_EQ(error_of([&] { d.get("data"); }), "unavailable part requested: data");
}

TEST(PartDirectory, PartsFollowTheListAndEntriesAreSorted)
{
    // "zz" of length 2, then "aa" of length 1; parts: 'P','Q' then 'R'.
    const bytes raw = B({0x08, 2, 'z', 'z', 2, 2, 'a', 'a', 1, 'P', 'Q', 'R', 'X'});
    const data_view v = view_of(raw);
    const part_directory d(v);
    ASSERT_EQ(d.entries().size(), 2u);
    EXPECT_EQ(d.entries()[0].name, "aa");
    EXPECT_EQ(d.entries()[1].name, "zz");
    EXPECT_EQ(d.get("zz").view.offset(), 9u);
    EXPECT_EQ(d.get("zz").view.length(), 2u);
    EXPECT_EQ(d.get("aa").view.offset(), 11u);
    char c = 0;
    d.get("aa").view.read_exact(0, &c, 1);
    EXPECT_EQ(c, 'R');
}

TEST(PartDirectory, MalformedDirectories)
{
    // Entry lengths add up to more than the bytes that follow.
    EXPECT_EQ(error_of([] { parts_of(B({0x06, 1, 'a', 1, 1, 'b', 5, 'x', 'y'})); }), "invalid file view bounds");
    // D larger than the rest of the view.
    EXPECT_EQ(error_of([] { parts_of(B({0x09, 1, 'a', 0})); }), "invalid file view bounds");
    // Entry list ends inside an entry.
    EXPECT_EQ(error_of([] { parts_of(B({0x02, 3, 'a', 'x'})); }), "read beyond EOF");
    // An empty part at the very end of the range is refused; elsewhere it is fine.
    EXPECT_EQ(error_of([] { parts_of(B({0x03, 1, 'a', 0})); }), "invalid file view bounds");
    EXPECT_EQ(error_of([] { parts_of(B({0x06, 1, 'a', 0, 1, 'b', 1, 'x'})); }), "");
    // Over-long and invalid compressed integers.
    EXPECT_EQ(error_of([] { parts_of(B({0xF8, 0, 0, 0, 0, 0})); }), "integer overflow");
    EXPECT_EQ(error_of([] { parts_of(B({0xFC})); }), "invalid compressed integral format");
}

TEST(Options, KeysAndDefaults)
{
    // dphcr: ("8","+7"), ("",""), then bytes that are not read.
    const bytes dphcr = B({2, 1, '8', 3, 2, '+', '7', 0, 0, 0xFC, 0xFC});
    const bytes msref = B({2, 'U', 'T'}) + le32(1) + le32(0xFFFFFFFF) + le32(3) + le32(4);
    const bytes opt = dir({{"maaon", B({1})},
                           {"maalc", B({0x81, 0x00})},
                           {"dphcr", dphcr},
                           {"msref", msref},
                           {"rotr", B({1, 'x'})},
                           {"ctrws", B({9})},
                           {"rnprj", B({2, 'A', 'B'})}});
    const data_file_options o = read_options(view_of(opt));
    EXPECT_TRUE(o.maaon);
    EXPECT_EQ(o.maalc, 256u);
    EXPECT_FALSE(o.mp3d);
    ASSERT_EQ(o.dphcr.size(), 2u);
    EXPECT_EQ(o.dphcr[0].first, u"8");
    EXPECT_EQ(o.dphcr[0].second, u"+7");
    EXPECT_EQ(o.dphcr[1].first, u"");
    EXPECT_EQ(o.msref.text, "UT");
    EXPECT_EQ(o.msref.scale_x, 1);
    EXPECT_EQ(o.msref.scale_y, -1);
    EXPECT_EQ(o.msref.offset_x, 3);
    EXPECT_EQ(o.msref.offset_y, 4);
    EXPECT_EQ(o.rotr, 1u); // "x" leaves the default
    EXPECT_EQ(o.ctrws, 9u);
    EXPECT_EQ(o.texts.at("rnprj"), "AB");
    EXPECT_EQ(o.texts.at("dcw"), ""); // an "opt" without "dcw" gives an empty text
    EXPECT_EQ(read_options(view_of(dir({{"rotr", B({1, 'l'})}}))).rotr, 0u);
    EXPECT_EQ(error_of([] { read_options(view_of(dir({{"dphcr", B({3, 1, 'a'})}}))); }), "read beyond EOF");
}
