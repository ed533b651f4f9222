// Container head, regions, CRC with progress and cancel, and the header.
#include "database/container.h"
#include "database/table_directory.h"
#include "database/tarn_data_file.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

using namespace test;
using namespace TarnData;

namespace {

// A file head is these five bytes plus two little-endian 32-bit lengths, for the header and the
// directory region, so the first region starts at 5 + 4 + 4 = 13.
const bytes sig = B({0x07, 0x54, 0x44, 0x46, 0xEF});

// The reference value comes from zlib directly, so the expected checksums do not depend on the
// code under test.
std::uint32_t zcrc(const bytes& b)
{
    return std::uint32_t(::crc32(0L, reinterpret_cast<const Bytef*>(b.data()), uInt(b.size())));
}

// Compressed integer in 5-byte form (any value).
bytes cint5(std::uint32_t v) { return B({0xF0}) + B({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)}); }

// Covers just the constructor: an error that shows up on first use of a region is not seen here.
// The temporary file outlives the reader because it is declared first.
std::string open_error(const bytes& file)
{
    temp_file f(file);
    return error_of([&] { tarn_data_file d(f.path(), crc_check::verify); });
}

// Logs the progress calls in order, so a test can compare the whole sequence. cancel_after is the
// number of questions answered with "go on"; a negative value never cancels.
struct recorder : i_progress {
    std::vector<std::string> calls;
    int cancel_after = -1;
    int asked = 0;
    void set_range(std::uint32_t lo, std::uint32_t hi) override
    {
        calls.push_back("range " + std::to_string(lo) + " " + std::to_string(hi));
    }
    void set_position(std::uint32_t p) override { calls.push_back("pos " + std::to_string(p)); }
    bool canceled() override
    {
        ++asked;
        calls.push_back("canceled?");
        // asked is already raised for this question: with cancel_after = 1 the first gives 1 > 1,
        // false, and the second 2 > 1, true.
        return cancel_after >= 0 && asked > cancel_after;
    }
};

// Header keys in key order: bd, mpd, name, arch, ed.
bytes header_payload_bytes()
{
    const bytes keys = dir({{"bd", B({0x9C, 0x40})},
                            {"mpd", B({0x05})},
                            {"name", B({0x02, 0x01, 'A'})},
                            {"arch", B({0x04, 0x00})},
                            {"ed", B({0x07})}});
    // A version byte of 1, a reserved byte, then the key block behind its own CRC. The CRC over
    // this whole payload is added by the callers, so a header region carries two nested checksums.
    return B({1, 0}) + cint5(zcrc(keys)) + keys;
}

} // namespace

TEST(Container, OpenErrorsInOrder)
{
    EXPECT_EQ(open_error(bytes()), "File is empty or did not open");
    EXPECT_EQ(open_error(B({0x07, 0x54, 0x44})), "File header read error");
    EXPECT_EQ(open_error(B({0x07, 0x54, 0x44, 0x46, 0xEE, 0, 0, 0, 0, 0, 0, 0, 0})),
              "Invalid file format (bad signature)");
    // The signature is right, but 5 + 7 = 12 bytes are one short of the 13-byte head.
    EXPECT_EQ(open_error(sig + bytes(7, '\0')), "Invalid file format (bad file size: 12 bytes)");
    EXPECT_EQ(open_error(sig + le32(1) + le32(0)), "file is too short");
    // The regions would end at 13 + 2 + 2 = 17, but the file has 16 bytes.
    EXPECT_EQ(open_error(sig + le32(2) + le32(2) + B({1, 2, 3})), "file is too short");
    // In 32 bits the lengths would wrap to 0xFFFFFFFF + 2 = 1 and seem to fit the three bytes
    // left, so the sum has to be formed in a wider type.
    EXPECT_EQ(open_error(sig + le32(0xFFFFFFFF) + le32(2) + B({1, 2, 3})), "file is too short");
    temp_file missing(bytes{});
    EXPECT_EQ(error_of([] { tarn_data_file d(u"/nonexistent/x.nvdat", crc_check::skip); }), "invalid handle");
}

TEST(Container, ThirteenByteFileOpensAndHeaderFailsAtTheCrc)
{
    // The head alone is a valid file with empty regions. Opening does not touch the header region,
    // so the failure comes with the first header() call, which finds no byte to read a CRC from.
    temp_file f(sig + le32(0) + le32(0));
    tarn_data_file d(f.path(), crc_check::skip);
    EXPECT_EQ(d.regions().header.offset, 13u);
    EXPECT_EQ(d.regions().header.length, 0u);
    EXPECT_FALSE(d.regions().third.present());
    EXPECT_FALSE(d.regions().aligned.present());
    EXPECT_EQ(error_of([&] { d.header(); }), "read beyond EOF");
}

TEST(Container, OptionalRegionsNeedMoreThanFourBytes)
{
    {
        // Just four bytes follow the head, the size of a length field with nothing behind it.
        temp_file f(sig + le32(0) + le32(0) + le32(0));
        tarn_data_file d(f.path(), crc_check::skip);
        EXPECT_EQ(d.regions().third.length, 0u);
        EXPECT_FALSE(d.regions().aligned.present());
    }
    {
        // C = 0 then one byte: an empty third region, too few for the aligned one.
        temp_file f(sig + le32(0) + le32(0) + le32(0) + B({9}));
        tarn_data_file d(f.path(), crc_check::skip);
        EXPECT_EQ(d.regions().third.offset, 17u);
        EXPECT_EQ(d.regions().third.length, 0u);
        EXPECT_FALSE(d.regions().aligned.present());
    }
    {
        // A third region too long counts as absent; the aligned length field
        // is read right behind C.
        temp_file f(sig + le32(0) + le32(0) + le32(100) + le32(1) + B({0}));
        // The length field at 13 claims 100 bytes that are not there. The next field is therefore
        // read at 17, and its one-byte region starts at 21.
        tarn_data_file d(f.path(), crc_check::skip);
        EXPECT_FALSE(d.regions().third.present());
        EXPECT_EQ(d.regions().aligned.offset, 21u);
        EXPECT_EQ(d.regions().aligned.length, 1u);
    }
}

TEST(Container, AlignedPayloadStartsAtAMultipleOfFour)
{
    // Payload would start at 1001 (region at 996 + 5 CRC bytes): it starts at 1004.
    bytes file = sig + le32(0) + le32(0);
    file += le32(975); // third region of 975 bytes: 17 + 975 = 992
    file += bytes(975, 'x');
    ASSERT_EQ(file.size(), 992u);
    const bytes payload = "ALIGNED";
    // The three zero bytes fill 1001 to 1003. The CRC covers the payload alone, not this padding.
    const bytes region = cint5(zcrc(payload)) + B({0, 0, 0}) + payload;
    // The length field takes bytes 992 to 995, which puts the region at 996.
    file += le32(std::uint32_t(region.size())) + region;
    temp_file f(file);
    const data_file df(f.path());
    const container_regions r = open_container(df);
    ASSERT_EQ(r.aligned.offset, 996u);
    const data_view v = open_region(df, r.aligned, 4, nullptr, true);
    EXPECT_EQ(v.offset(), 1004u);
    // The region's length less the CRC and the padding: skipped bytes must not be counted as
    // payload.
    EXPECT_EQ(v.length(), payload.size());
}

TEST(Container, RegionWithOnlyItsCrcIsRefused)
{
    // The single byte is a complete CRC in the short form, so reading it succeeds and the empty
    // payload behind it is what gets refused. With a region length of 0 the CRC read itself would
    // fail with another message.
    const bytes file = sig + le32(1) + le32(0) + B({0x00});
    temp_file f(file);
    tarn_data_file d(f.path(), crc_check::skip);
    EXPECT_EQ(error_of([&] { d.header(); }), "invalid file view bounds");
    // A header payload that is only the version and reserved byte.
    const bytes payload = B({1, 0});
    // The region is 5 CRC bytes plus 2 payload bytes. Its checksum matches, so the failure comes
    // from the missing key block.
    temp_file g(sig + le32(7) + le32(0) + cint5(zcrc(payload)) + payload);
    tarn_data_file e(g.path(), crc_check::verify);
    EXPECT_EQ(error_of([&] { e.header(); }), "invalid file view bounds");
}

TEST(Container, HeaderKeysAndDefaults)
{
    const bytes payload = header_payload_bytes();
    temp_file f(sig + le32(std::uint32_t(5 + payload.size())) + le32(0) + cint5(zcrc(payload)) + payload);
    tarn_data_file d(f.path(), crc_check::verify);
    const data_file_header& h = d.header();
    // 0x9C 0x40 is a two-byte compressed integer: the top bits of the first byte mark the form,
    // and 0x1C with 0x40 gives 0x1C40.
    EXPECT_EQ(h.bd, double(0x1C40));
    // Absent keys get defaults, some of them derived: bvd follows bd, and ewd is ed less 14, here
    // 7 - 14 = -7.
    EXPECT_EQ(h.bvd, h.bd);
    EXPECT_EQ(h.mpd, 5.0);
    EXPECT_EQ(h.name, u"A");
    EXPECT_EQ(h.arch, 4);
    EXPECT_EQ(h.uad, 0.0);
    EXPECT_EQ(h.ed, 7.0);
    EXPECT_EQ(h.ewd, 7.0 - 14);
    EXPECT_TRUE(h.cpt.empty());
    EXPECT_TRUE(h.cset.empty());
    // The header is parsed once and kept, so a second call returns the same object.
    EXPECT_EQ(&h, &d.header());
}

TEST(Container, HeaderErrors)
{
    // Builds a header whose two checksums can be spoiled separately. Flipping one bit keeps the
    // five-byte form, so lengths and offsets stay the same and just the comparison fails.
    auto header_error = [](const bytes& keys, int version, bool good_block, bool good_outer, crc_check check) {
        const bytes payload = B({version, 0}) + cint5(good_block ? zcrc(keys) : zcrc(keys) ^ 1) + keys;
        temp_file f(sig + le32(std::uint32_t(5 + payload.size())) + le32(0) +
                    cint5(good_outer ? zcrc(payload) : zcrc(payload) ^ 1) + payload);
        tarn_data_file d(f.path(), check);
        return error_of([&] { d.header(); });
    };
    const bytes good = dir({{"bd", B({1})}, {"mpd", B({1})}, {"name", B({0})}, {"arch", B({0, 0})}, {"ed", B({1})}});
    EXPECT_EQ(header_error(good, 1, true, true, crc_check::verify), "");
    EXPECT_EQ(header_error(good, 2, true, true, crc_check::verify), "unsupported header version");
    EXPECT_EQ(header_error(good, 1, true, false, crc_check::verify), "crc check failed");
    // crc_check::skip leaves out the outer comparison only; the key block's own CRC is compared in
    // either mode, as the next case shows.
    EXPECT_EQ(header_error(good, 1, true, false, crc_check::skip), "");
    EXPECT_EQ(header_error(good, 1, false, true, crc_check::skip), "crc check failed");
    EXPECT_EQ(header_error(dir({{"bd", B({1})}, {"name", B({0})}, {"arch", B({0, 0})}, {"ed", B({1})}}), 1, true, true, crc_check::verify),
              "unavailable part requested: mpd");
    // arch takes two bytes, and here it has one.
    EXPECT_EQ(header_error(dir({{"bd", B({1})}, {"mpd", B({1})}, {"name", B({0})}, {"arch", B({0})}, {"ed", B({1})}}), 1,
                           true, true, crc_check::verify),
              "read beyond EOF");
    // cset may be missing, but once present it has to be complete: these six bytes end too early.
    EXPECT_EQ(header_error(dir({{"bd", B({1})}, {"mpd", B({1})}, {"name", B({0})}, {"arch", B({0, 0})}, {"ed", B({1})},
                                {"cset", B({1, 0, 0, 0, 2, 0})}}),
                           1, true, true, crc_check::verify),
              "read beyond EOF");
    EXPECT_EQ(header_error(dir({{"bd", B({1})}, {"mpd", B({1})}, {"name", B({2, 3, 'a'})}, {"arch", B({0, 0})}, {"ed", B({1})}}),
                           1, true, true, crc_check::verify),
              "invalid wide string format");
    EXPECT_EQ(header_error(dir({{"bd", B({0xFC})}, {"mpd", B({1})}, {"name", B({0})}, {"arch", B({0, 0})}, {"ed", B({1})}}),
                           1, true, true, crc_check::verify),
              "invalid compressed integral format");
    // 0xF8 is a known form, unlike 0xFC above, but too wide for the result; it is refused even
    // though the bytes behind it are zero.
    EXPECT_EQ(header_error(dir({{"bd", B({0xF8, 0, 0, 0, 0, 0})}, {"mpd", B({1})}, {"name", B({0})}, {"arch", B({0, 0})},
                                {"ed", B({1})}}),
                           1, true, true, crc_check::verify),
              "integer overflow");
}

namespace {

// The file of the progress example: a 100-byte directory region and a
// 70000-byte aligned region (or one of the length given), CRCs in 5-byte form.
bytes progress_file(bool good_dir = true, std::uint32_t aligned_length = 70000)
{
    const bytes header = header_payload_bytes();
    const bytes header_region = cint5(zcrc(header)) + header;
    const std::uint32_t dir_offset = std::uint32_t(13 + header_region.size());
    // 5 CRC bytes + 1 + 94 make the 100 bytes announced in the head. The leading 0 makes an empty
    // directory, and the rest is filler that just the checksum reads.
    const bytes dir_payload = B({0}) + bytes(94, 'd');
    const bytes dir_region = cint5(good_dir ? zcrc(dir_payload) : zcrc(dir_payload) ^ 1) + dir_payload;
    bytes file = sig + le32(std::uint32_t(header_region.size())) + le32(100) + header_region + dir_region;
    EXPECT_EQ(file.size(), dir_offset + 100u);
    file += le32(0); // empty third region
    const std::uint32_t aligned_offset = std::uint32_t(file.size() + 4);
    // The CRC is not known until the payload exists, yet the padding depends on its length. A
    // placeholder of the same five bytes settles the padding first.
    bytes aligned = cint5(0);
    while ((aligned_offset + aligned.size()) % 4)
        aligned.push_back(0);
    // CRC and padding come out of aligned_length, so the region has that length in total and the
    // payload is a little shorter.
    bytes payload(aligned_length - aligned.size(), '\0');
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7);
    // Swaps the placeholder for the real CRC; substr(5) keeps the padding worked out above.
    aligned = cint5(zcrc(payload)) + aligned.substr(5) + payload;
    file += le32(aligned_length) + aligned;
    return file;
}

} // namespace

TEST(DataFile, ProgressOverBothRegionsWithChecks)
{
    temp_file f(progress_file());
    tarn_data_file d(f.path(), crc_check::verify);
    recorder r;
    d.ensure_data_opened(&r);
    const std::uint32_t payload = d.aligned_data().length();
    // The range is 100 + 70000, both regions. The directory reports its 95 payload bytes, then
    // jumps to its full 100. The aligned region goes in steps of 65536 bytes, so 70000 takes two;
    // its last jump adds the CRC and padding bytes.
    const std::vector<std::string> want = {
        "range 0 70100", "pos 0", "canceled?", "pos 95", "pos 100",
        "pos 100", "canceled?", "pos " + std::to_string(100 + 65536), "canceled?",
        "pos " + std::to_string(100 + payload), "pos 70100"};
    EXPECT_EQ(r.calls, want);
    // One question per chunk, asked before the chunk is read: one for the directory and two for
    // the aligned region.
    EXPECT_EQ(r.asked, 3);
    // Everything is loaded now: no further progress calls.
    recorder again;
    d.ensure_data_opened(&again);
    EXPECT_TRUE(again.calls.empty());
}

TEST(DataFile, ProgressWithoutChecks)
{
    temp_file f(progress_file());
    tarn_data_file d(f.path(), crc_check::skip);
    recorder r;
    d.ensure_data_opened(&r);
    // With no checksum pass there are no chunks, so nothing asks about cancelling and the position
    // moves just at the end of each region.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"range 0 70100", "pos 100", "pos 70100"}));
    EXPECT_FALSE(d.is_complete(true));
}

TEST(DataFile, CancelStopsAfterTheFirstChunkAndResumes)
{
    temp_file f(progress_file());
    tarn_data_file d(f.path(), crc_check::verify);
    recorder r;
    r.cancel_after = 1; // the directory's chunk passes, the first aligned chunk cancels
    EXPECT_EQ(error_of([&] { d.ensure_data_opened(&r); }), "crc check canceled");
    EXPECT_EQ(r.asked, 2);
    // The directory stays loaded; a later call checks only the aligned region.
    recorder again;
    d.ensure_data_opened(&again);
    // The range shrinks from 70100 to 70000 because the loaded directory no longer counts.
    EXPECT_EQ(again.calls.front(), "range 0 70000");
    // ensure_data_opened does not read the header, so it has to be loaded before the file counts
    // as complete.
    d.header();
    EXPECT_TRUE(d.is_complete(true));
    EXPECT_FALSE(d.is_complete(false));
}

TEST(DataFile, WrongDirectoryCrc)
{
    temp_file f(progress_file(false));
    {
        tarn_data_file d(f.path(), crc_check::verify);
        EXPECT_EQ(error_of([&] { d.ensure_data_opened(nullptr); }), "crc check failed");
        // The same error again: a failed check must not leave the directory marked as loaded.
        EXPECT_EQ(error_of([&] { d.ensure_data_opened(nullptr); }), "crc check failed");
    }
    {
        tarn_data_file d(f.path(), crc_check::skip);
        // Without the comparison the wrong CRC goes unnoticed and the directory opens; it is
        // empty, so asking for data then fails by name.
        EXPECT_EQ(error_of([&] { d.ensure_data_opened(nullptr); }), "");
        EXPECT_EQ(error_of([&] { d.data_part(); }), "unavailable part requested: data");
    }
}

TEST(DataFile, AbsentItems)
{
    const bytes header = header_payload_bytes();
    const bytes top = B({0});
    // The directory region is 5 CRC bytes plus the single byte of an empty directory, and the file
    // ends there, so there is no aligned region.
    temp_file f(sig + le32(std::uint32_t(5 + header.size())) + le32(6) + cint5(zcrc(header)) + header +
                cint5(zcrc(top)) + top);
    tarn_data_file d(f.path(), crc_check::verify);
    EXPECT_EQ(error_of([&] { d.aligned_data(); }), "aligneddata block is absent");
    EXPECT_EQ(error_of([&] { d.aligned_data(); }), "aligneddata block is absent");
    // A missing options part gives an object with default values, whereas the missing map3d and
    // data parts below raise errors.
    const data_file_options& o = d.opt_part();
    EXPECT_EQ(o.rotr, 1u);
    EXPECT_EQ(o.ctrws, 56u);
    EXPECT_EQ(o.texts.at("rnprj"), "UMLRULIC");
    EXPECT_EQ(o.texts.at("dcw"), "3D");
    EXPECT_EQ(error_of([&] { d.map3d_map_part(); }), "unavailable part requested: map3d");
    EXPECT_EQ(error_of([&] { d.data_part(); }), "unavailable part requested: data");
    recorder r;
    d.ensure_data_opened(&r);
    // The directory was loaded by the calls above and there is no aligned region, so no work is
    // left to report, not even a range.
    EXPECT_TRUE(r.calls.empty());
    d.header();
    EXPECT_TRUE(d.is_complete(true));
}

TEST(Crc, MatchesZlibAcrossChunks)
{
    // More than three times the 65536-byte step seen in the progress test, with a remainder, so
    // the checksum has to carry over between chunks.
    bytes data(200000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = char((i * 2654435761u) >> 13);
    const data_view v = view_of(data);
    EXPECT_EQ(crc32_of_view(v, nullptr), zcrc(data));
    // The lengths lie on both sides of 16 bytes, plus one long odd one, to reach the short leading
    // and trailing pieces of a block-wise checksum.
    for (std::size_t n : {1u, 15u, 17u, 100003u}) {
        const bytes part = data.substr(3, n); // unaligned start, odd lengths
        EXPECT_EQ(crc32_of_view(view_of(part), nullptr), zcrc(part)) << n;
    }
}

TEST(DataFile, EmptyDirectoryRegionIsAnErrorNotAMissingDirectory)
{
    const bytes header = header_payload_bytes();
    temp_file f(sig + le32(std::uint32_t(5 + header.size())) + le32(0) + cint5(zcrc(header)) + header);
    tarn_data_file d(f.path(), crc_check::skip);
    EXPECT_EQ(d.header().name, u"A");
    // The second round shows that the failure repeats instead of turning into "absent". Even
    // aligned_data() reports it, though this file has no aligned region: the directory is loaded
    // first.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(error_of([&] { d.ensure_data_opened(nullptr); }), "read beyond EOF");
        EXPECT_EQ(error_of([&] { d.data_part(); }), "read beyond EOF");
        EXPECT_EQ(error_of([&] { d.opt_part(); }), "read beyond EOF");
        EXPECT_EQ(error_of([&] { d.map3d_map_part(); }), "read beyond EOF");
        EXPECT_EQ(error_of([&] { d.aligned_data(); }), "read beyond EOF");
    }
    EXPECT_FALSE(d.is_complete(true));
}

TEST(DataFile, LazyPartsAreBuiltOnceAcrossThreads)
{
    const bytes header = header_payload_bytes();
    // data -> one table "t" with a name column of one record.
    const bytes column = dir({{"data", B({0})}, {"dir", le32(0) + le32(0) + le32(1) + le32(1)}});
    const bytes top = dir({{"data", dir({{"t", dir({{"name", column}})}})}});
    temp_file f(sig + le32(std::uint32_t(5 + header.size())) + le32(std::uint32_t(5 + top.size())) + cint5(zcrc(header)) +
                header + cint5(zcrc(top)) + top);
    tarn_data_file d(f.path(), crc_check::verify);
    // Sized before the threads start, so each one writes a slot of its own and the vector never
    // reallocates under them.
    std::vector<table_directory*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // i is captured by value, since the loop changes it while the threads run.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &d.data_part(); });
    for (auto& t : threads)
        t.join();
    // One shared address means the part was built once, whichever thread came first.
    for (auto* p : seen)
        EXPECT_EQ(p, seen.front());
}

namespace {

// The resident kilobytes of the mapping that holds the byte at `at`.
long resident_kb_of_mapping(const void* byte)
{
    const auto at = reinterpret_cast<std::uintptr_t>(byte);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long from = 0, to = 0;
        // Tells a mapping's heading from its field lines. A heading starts with "from-to", and its
        // first colon, in the device number, comes after the first space; a field such as "Rss:"
        // has its colon before it.
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(' ') != std::string::npos &&
            line.find(':') > line.find(' ')) {
            inside = at >= from && at < to;
            continue;
        }
        long kb = 0;
        if (inside && std::sscanf(line.c_str(), "Rss: %ld kB", &kb) == 1)
            return kb;
    }
    // Reached when the list cannot be read or no mapping holds the address, so that neither is
    // mistaken for 0 resident kilobytes.
    return -1L;
}

// The multiplication mixes the index into varied bytes, and the same n gives the same data, so a
// failing run can be repeated.
bytes scrambled_bytes(std::size_t n)
{
    bytes data(n, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = char((i * 2654435761u) >> 13);
    return data;
}

} // namespace

// The checksum pass over a mapped file leaves none of the file's pages
// counted to the process: its resident share of the mapping is what the
// readers touch afterwards, not the whole file.
TEST(Crc, PassOverAMappedFileGivesItsPagesBack)
{
    const bytes data = scrambled_bytes(8u << 20);
    const data_view v = view_of(data, unicore::file_open::mapped);
    ASSERT_NE(v.data(), nullptr);
    // The resident kilobytes of the mapping that holds the view's bytes.
    auto resident_kb = [&] { return resident_kb_of_mapping(v.data()); };
    // zcrc reads the copy in memory, not the mapping, so it adds nothing to the resident count
    // taken next.
    EXPECT_EQ(crc32_of_view(v, nullptr), zcrc(data));
    const long after = resident_kb();
    ASSERT_GE(after, 0);
    // Eight megabytes read; at most a page per megabyte stays.
    EXPECT_LT(after, 64);
    // What is read again comes back unchanged.
    EXPECT_EQ(crc32_of_view(v, nullptr), zcrc(data));
}

// A pass that starts off a page boundary gives its pages back stretch by
// stretch: the page each stretch ends inside goes with the next one, so only
// the pages the view shares with the bytes around it stay.
TEST(Crc, PassOffAPageBoundaryLeavesNoPageBetweenItsStretches)
{
    // The extra page keeps the view near 8 MB for the largest start: 8 MB + 4096 - 4096 - 100
    // bytes.
    const bytes data = scrambled_bytes((8u << 20) + 4096);
    const data_view whole = view_of(data, unicore::file_open::mapped);
    // The second byte of the mapping, the last byte of its first page, and the first byte of its
    // second page.
    for (const std::uint32_t start : {1u, 4095u, 4096u}) {
        SCOPED_TRACE(start);
        // Leaving off 100 bytes makes the view end inside the last page as well, so both ends can
        // share a page with bytes outside it.
        const data_view v(whole, start, std::uint32_t(data.size()) - start - 100);
        ASSERT_NE(v.data(), nullptr);
        EXPECT_EQ(crc32_of_view(v, nullptr), zcrc(data.substr(start, v.length())));
        // Two pages of 4 kB: the one the view starts in and the one it ends in.
        EXPECT_LE(resident_kb_of_mapping(v.data()), 8);
    }
}

// A checked open reads nearly every page of the file: afterwards none of the
// mapping stays counted to the process, not even the pages other readers had
// touched before, and the file still reads the same.
TEST(DataFile, CheckedOpenGivesBackEveryPageOfTheMapping)
{
    temp_file f(progress_file(true, 8u << 20));
    tarn_data_file d(f.path(), crc_check::verify);
    const unsigned char* bytes = d.file().data();
    ASSERT_NE(bytes, nullptr);
    unsigned sum = 0;
    // One byte per 4096 is enough to bring in each page. The sum is compared below, so the reads
    // serve as a content check too.
    for (std::uint64_t i = 0; i < d.file().file_size(); i += 4096)
        sum += bytes[i];
    // Makes sure the pages really are resident before the open; otherwise the 0 expected
    // afterwards would prove nothing. 8 << 10 kB is the 8 MB of the aligned region.
    EXPECT_GE(resident_kb_of_mapping(bytes), 8 << 10);
    d.header();
    d.ensure_data_opened(nullptr);
    EXPECT_TRUE(d.is_complete(true));
    // Has to be measured before the loop below, which brings the pages back in.
    EXPECT_EQ(resident_kb_of_mapping(bytes), 0);
    unsigned again = 0;
    for (std::uint64_t i = 0; i < d.file().file_size(); i += 4096)
        again += bytes[i];
    EXPECT_EQ(again, sum);
    const data_view aligned = d.aligned_data();
    std::uint32_t end = 0;
    // A view over the raw region, CRC included, since aligned_data() starts behind it. The stored
    // value is read from its front and compared with a fresh pass over the payload, so the data
    // still matches after its pages were given back.
    const data_view region(d.file(), d.regions().aligned.offset, d.regions().aligned.length);
    const std::uint32_t stored = unicore::ReadCompressedIntegral(region, &end);
    EXPECT_EQ(crc32_of_view(aligned, nullptr), stored);
}
