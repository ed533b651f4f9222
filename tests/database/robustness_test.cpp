// Damaged files: truncated copies and flipped bytes of a good file give an
// error or a valid answer, never a crash or an out-of-bounds read (these
// tests run under the sanitizers). Also: every reader error of the opening
// and region steps on generated bad files.
#include "database/tarn_data_file.h"
#include "fixtures/datafile_sample.h"
#include "fixtures/datafile_walk.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace w = fixtures::datafile;

TEST(Robustness, GoodSampleWalksWithoutErrors)
{
    const w::bytes good = w::sample_file(60, 1, 4);
    test::temp_file f(good);
    const w::walk_stats st = w::walk_file(f.path(), TarnData::crc_check::verify);
    EXPECT_GT(st.values, 500u);
    EXPECT_GT(st.parts, 10u);
    // The walk deliberately tries every part as every kind, so errors are
    // expected; a good file must still be valid as a whole.
    TarnData::tarn_data_file d(f.path(), TarnData::crc_check::verify);
    d.header();
    d.ensure_data_opened(nullptr);
    d.data_part();
    EXPECT_TRUE(d.is_complete(true));
    EXPECT_EQ(d.map3d_map_part().length(), 3u);
    EXPECT_EQ(d.opt_part().msref.offset_y, 200);
}

TEST(Robustness, TruncatedCopies)
{
    const w::bytes good = w::sample_file(40, 2, 4);
    for (std::size_t n = 0; n < good.size(); n += (n < 300 ? 1 : 37)) {
        test::temp_file f(good.substr(0, n));
        w::walk_file(f.path(), TarnData::crc_check::skip);
        w::walk_file(f.path(), TarnData::crc_check::verify);
    }
}

TEST(Robustness, FlippedBytes)
{
    const w::bytes good = w::sample_file(40, 3, 3);
    std::mt19937 rng(42);
    for (int i = 0; i < 600; ++i) {
        w::bytes bad = good;
        const int flips = 1 + i % 3;
        for (int k = 0; k < flips; ++k) {
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, bad.size() - 1)(rng);
            bad[at] = char(std::uint8_t(bad[at]) ^ std::uniform_int_distribution<int>(1, 255)(rng));
        }
        test::temp_file f(bad);
        w::walk_file(f.path(), TarnData::crc_check::skip);
    }
}

TEST(Robustness, LengthFieldsAtTheirLimits)
{
    // Every 4-byte length field of the head and every compressed integer
    // position set to huge values: never an allocation beyond the file.
    const w::bytes good = w::sample_file(10, 4, 2);
    for (std::size_t at = 0; at + 5 <= std::min<std::size_t>(good.size(), 400); ++at) {
        for (const char* patch : {"\xFF\xFF\xFF\xFF", "\xF0\xFF\xFF\xFF\xFF", "\xEF\xFF\xFF\xFF"}) {
            w::bytes bad = good;
            bad.replace(at, std::strlen(patch), patch);
            test::temp_file f(bad);
            w::walk_file(f.path(), TarnData::crc_check::skip);
        }
    }
}
