// Column readers under out-of-order reads: small windows after a jump that
// grow on a sequential pass, reads across window ends, jumps back into bytes
// read before, directories held in memory and directories too long to hold.
#include "database/field_files.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <thread>

using namespace test;
using namespace TarnData;

namespace {

std::uint8_t byte_at(std::uint32_t i) { return std::uint8_t(i * 7 + i / 251); }

// A stream of n one-byte records with a restart point every `every` records:
// record i is byte i, so the reader's answers can be checked byte by byte.
part_directory byte_column(std::uint32_t n, std::uint32_t every, unicore::file_open how = unicore::file_open::handle)
{
    bytes data(n, '\0');
    for (std::uint32_t i = 0; i < n; ++i)
        data[i] = char(byte_at(i));
    bytes d;
    for (std::uint32_t i = 0; i < n; i += every)
        d += le32(i) + le32(i);
    d += le32(n) + le32(n);
    // The part directory with four-byte lengths.
    auto cint4 = [](std::size_t v) { return B({0xE0 | int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)}); };
    const bytes list = B({4, 'd', 'a', 't', 'a'}) + cint4(data.size()) + B({3, 'd', 'i', 'r'}) + cint4(d.size());
    return parts_of(small_cint(list.size()) + list + data + d, how);
}

// Random jumps, each followed by reads and skips of random lengths, checked
// against the stream's bytes.
void check_random_reads(const srv_fld_data_file_gen& g, std::uint32_t n, std::uint32_t buffer, std::uint32_t seed)
{
    auto r = g.create_data_file(buffer);
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> got(5000);
    for (int jump = 0; jump < 300; ++jump) {
        const std::uint32_t k = rng() % n;
        const std::uint64_t s = r->restart(k);
        ASSERT_LE(s, k);
        ASSERT_EQ(r->position(), s);
        r->skip_bytes(std::uint32_t(k - s));
        std::uint32_t at = k;
        const int steps = int(rng() % 6);
        for (int step = 0; step <= steps; ++step) {
            if (rng() % 4 == 0 && at + 300 < n) {
                const std::uint32_t skip = rng() % 300;
                r->skip_bytes(skip);
                at += skip;
            }
            const std::uint32_t want = 1 + rng() % (rng() % 3 == 0 ? 5000 : 40);
            const std::uint32_t count = r->read(got.data(), want);
            ASSERT_EQ(count, std::min(want, n - at)) << "buffer " << buffer << " at " << at;
            for (std::uint32_t i = 0; i < count; ++i)
                ASSERT_EQ(got[i], byte_at(at + i)) << "buffer " << buffer << " at " << at + i;
            at += count;
            ASSERT_EQ(r->position(), at);
            ASSERT_TRUE(r->window_begin() <= r->window_end());
        }
    }
}

} // namespace

TEST(RandomAccess, ReadsAcrossWindowsMatchTheStream)
{
    // Buffer sizes from one byte to far more than the restart interval; with
    // a restart point at every byte the window of a long sequential pass
    // spans more restart points than the window end is looked for among.
    for (std::uint32_t every : {1u, 16u, 1000u}) {
        srv_fld_data_file_gen g(byte_column(30000, every));
        for (std::uint32_t buffer : {1u, 64u, 700u, 4096u, 65536u})
            check_random_reads(g, 30000, buffer, every * 31 + buffer);
    }
}

TEST(RandomAccess, JumpReadsTheIntervalAndSequentialWindowsGrow)
{
    srv_fld_data_file_gen g(byte_column(400000, 16));
    auto r = g.create_data_file(65536);
    ASSERT_EQ(r->restart(150007), 150000u);
    std::uint8_t b[8];
    r->skip_bytes(7);
    r->read_exact(b, 1);
    EXPECT_EQ(b[0], byte_at(150007));
    // Only the restart intervals around the request, not a buffer's worth.
    EXPECT_EQ(r->window_begin(), 150000u);
    EXPECT_GE(r->window_end(), 150008u);
    EXPECT_LE(r->window_end() - r->window_begin(), column_reader::jump_window + 16);
    // A sequential pass: the windows grow to the buffer size.
    std::vector<std::uint8_t> all(40000);
    r->read_exact(all.data(), 40000);
    for (std::uint32_t i = 0; i < 40000; ++i)
        ASSERT_EQ(all[i], byte_at(150008 + i));
    for (int i = 0; i < 100000 && r->window_end() - r->window_begin() < 65536; ++i)
        r->read_exact(b, 1);
    EXPECT_GE(r->window_end() - r->window_begin(), 65536u);
    // Back to a record read before, now outside the window: read again.
    ASSERT_EQ(r->restart(150020), 150016u);
    r->skip_bytes(4);
    r->read_exact(b, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(b[i], byte_at(150020 + i));
    EXPECT_EQ(r->window_begin(), 150016u);
}

TEST(RandomAccess, DirectoryTooLongToHoldIsReadThroughWindows)
{
    // More than max_image_length bytes of directory (a restart point at every
    // record): searches and intervals go through the directory windows.
    const std::uint32_t n = srv_directory::max_image_length / 8 + 1000;
    srv_fld_data_file_gen g(byte_column(n, 1));
    ASSERT_GT(g.directory().view().length(), srv_directory::max_image_length);
    EXPECT_EQ(g.directory().image(), nullptr);
    auto r = g.create_data_file(4096);
    std::mt19937 rng(9);
    for (int i = 0; i < 2000; ++i) {
        const std::uint32_t k = rng() % n;
        ASSERT_EQ(r->restart(k), k);
        ASSERT_EQ(r->position(), k);
        EXPECT_TRUE(r->in_interval(k));
        std::uint8_t b[3];
        const std::uint32_t got = r->read(b, 3);
        ASSERT_EQ(got, std::min(3u, n - k));
        for (std::uint32_t j = 0; j < got; ++j)
            ASSERT_EQ(b[j], byte_at(k + j));
    }
    check_random_reads(g, n, 700, 5);
    // The same column with a short directory is held in memory.
    srv_fld_data_file_gen small(byte_column(1000, 16));
    EXPECT_NE(small.directory().image(), nullptr);
}

TEST(RandomAccess, ReadersOfOneColumnShareItsBlocks)
{
    // A stream longer than the block cache holds: blocks are replaced in
    // their slots while several readers jump about, each on its own thread.
    const std::uint32_t n = stream_block_cache::max_blocks * stream_block_cache::block_size + 70001;
    srv_fld_data_file_gen g(byte_column(n, 16));
    std::vector<std::thread> threads;
    std::vector<std::string> failures(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            try {
                auto r = g.create_data_file(t % 2 ? 4096 : 65536);
                std::mt19937 rng(t);
                std::uint8_t b[64];
                for (int i = 0; i < 3000; ++i) {
                    const std::uint32_t k = (i % 3 ? rng() % n : n - 1 - rng() % 5000);
                    r->restart(k);
                    r->skip_bytes(k - r->position());
                    const std::uint32_t got = r->read(b, 64);
                    for (std::uint32_t j = 0; j < got; ++j)
                        if (b[j] != byte_at(k + j))
                            throw std::runtime_error("wrong byte at " + std::to_string(k + j));
                    if (got != std::min(64u, n - k))
                        throw std::runtime_error("short read at " + std::to_string(k));
                }
            } catch (const std::exception& e) {
                failures[t] = e.what();
            }
        });
    for (auto& t : threads)
        t.join();
    for (const std::string& f : failures)
        EXPECT_EQ(f, "");
    check_random_reads(g, n, 700, 17);
}

TEST(RandomAccess, ReaderStartsOnTheFirstIntervalWithoutASearch)
{
    // Directories longer than the ones read whole on opening: a new reader
    // stands on the first interval and reads from the stream's start.
    for (std::uint32_t n : {30000u, srv_directory::max_image_length / 8 + 10}) {
        srv_fld_data_file_gen g(byte_column(n, 1));
        ASSERT_GT(g.directory().view().length(), srv_directory::early_image_length);
        auto r = g.create_data_file(256);
        EXPECT_TRUE(r->in_interval(0));
        EXPECT_FALSE(r->in_interval(1));
        // Record by record: the interval follows the read position.
        for (std::uint32_t i = 0; i < 1000; ++i) {
            std::uint8_t b = 0;
            r->read_exact(&b, 1);
            ASSERT_EQ(b, byte_at(i));
            ASSERT_TRUE(r->in_interval(i));
        }
        EXPECT_EQ(r->restart(5000), 5000u);
    }
}

TEST(RandomAccess, MappedColumnIsReadInTheMapping)
{
    // The same reads over a mapped file: the window is the whole stream in
    // the mapping and the directory is read where it lies, however long.
    for (std::uint32_t every : {1u, 16u, 1000u}) {
        srv_fld_data_file_gen g(byte_column(30000, every, unicore::file_open::mapped));
        ASSERT_NE(g.data().data(), nullptr);
        EXPECT_EQ(g.directory().image(), g.directory().view().data());
        for (std::uint32_t buffer : {1u, 700u, 65536u})
            check_random_reads(g, 30000, buffer, every * 17 + buffer);
        auto r = g.create_data_file(64);
        EXPECT_EQ(r->window_begin(), 0u);
        EXPECT_EQ(r->window_end(), 30000u);
    }
    const std::uint32_t n = srv_directory::max_image_length / 8 + 1000;
    srv_fld_data_file_gen g(byte_column(n, 1, unicore::file_open::mapped));
    EXPECT_EQ(g.directory().image(), g.directory().view().data());
    auto r = g.create_data_file(4096);
    std::mt19937 rng(3);
    for (int i = 0; i < 2000; ++i) {
        const std::uint32_t k = rng() % n;
        ASSERT_EQ(r->restart(k), k);
        std::uint8_t b[3];
        const std::uint32_t got = r->read(b, 3);
        ASSERT_EQ(got, std::min(3u, n - k));
        for (std::uint32_t j = 0; j < got; ++j)
            ASSERT_EQ(b[j], byte_at(k + j));
    }
    // Reads at and past the stream's end are clipped as over the handle.
    ASSERT_EQ(r->restart(n - 1), n - 1);
    std::uint8_t b[4];
    EXPECT_EQ(r->read(b, 4), 1u);
    EXPECT_EQ(b[0], byte_at(n - 1));
    EXPECT_EQ(r->read(b, 4), 0u);
    EXPECT_EQ(error_of([&] { r->read_exact(b, 1); }), "read beyond EOF");
}
