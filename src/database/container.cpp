/*
 * Takes a container file from its raw head down to a filled header record. open_container checks
 * the signature and turns the stored lengths into region bounds. open_region then moves from a
 * region's bounds to its payload, calling crc32_of_view when a check is wanted. read_header
 * expects such a payload and opens a second, nested region inside it, whose keyed parts fill the
 * record. The functions keep no state between calls and report bad input by throwing.
 */
#include "database/container.h"

#include "database/errors.h"
#include "database/part_directory.h"
#include "unicore/crc32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace TarnData {

namespace {

const unsigned char signature[5] = {0x07, 0x54, 0x44, 0x46, 0xEF};

// Reads one little-endian length word through the exact read, so the value is decoded from four
// bytes that all arrived.
std::uint32_t read_u32_at(const data_file& file, std::uint64_t offset)
{
    unsigned char b[4];
    file.read_exact_at(offset, b, 4);
    return unicore::DecodeFixed32(b);
}

} // namespace

// The signature fills bytes 0 to 4 and two length words end at byte 13, where the header region
// starts and the directory follows. With size 100, a = 20 and b = 30, the header is {13, 20}, the
// directory {33, 30}, and 37 bytes remain from offset 63.
container_regions open_container(const data_file& file)
{
    const std::uint64_t size = file.file_size();
    if (size == 0)
        throw std::runtime_error(msg_file_empty);
    unsigned char head[5];
    if (file.read_at(0, head, 5) < 5)
        throw std::runtime_error(msg_header_read_error);
    if (std::memcmp(head, signature, 5) != 0)
        throw std::runtime_error(msg_bad_signature);
    // The size is below 13 here, so the cast to unsigned loses nothing and the text fits the
    // buffer.
    if (size < 13) {
        char text[80];
        std::snprintf(text, sizeof text, msg_bad_file_size, unsigned(size));
        throw std::runtime_error(text);
    }
    // Lengths are widened to 64 bits so that the sums below cannot wrap.
    const std::uint64_t a = read_u32_at(file, 5);
    const std::uint64_t b = read_u32_at(file, 9);
    std::uint64_t rest = size - 13;
    if (!(a <= rest && b <= rest && a + b <= rest))
        throw std::runtime_error(msg_file_too_short);
    // Regions are addressed with 32-bit offsets: a file whose regions would
    // end beyond 4 GiB cannot be a valid container.
    if (13 + a + b > 0xFFFFFFFFull)
        throw std::runtime_error(msg_file_too_short);

    container_regions r;
    r.header = {13u, std::uint32_t(a)};
    r.directory = {std::uint32_t(13 + a), std::uint32_t(b)};
    rest -= a + b;
    std::uint64_t p = 13 + a + b;
    // The two later regions are optional, each led by its own length word. Continuing the example,
    // c = 10 at 63 gives third {67, 10} and leaves 23 bytes from 77. A length that does not fit
    // raises no error: the region just keeps length 0 and present() stays false.
    if (rest > 4) {
        const std::uint64_t c = read_u32_at(file, p);
        p += 4;
        rest -= 4;
        if (c <= rest && p + c <= 0xFFFFFFFFull) {
            r.third = {std::uint32_t(p), std::uint32_t(c)};
            p += c;
            rest -= c;
        }
    }
    if (rest > 4) {
        const std::uint64_t d = read_u32_at(file, p);
        // rest is above 4 here, so rest - 4 cannot wrap; in the example d may be at most 19, and
        // the region starts at 81.
        if (d != 0 && d <= rest - 4 && p + 4 + d <= 0xFFFFFFFFull)
            r.aligned = {std::uint32_t(p + 4), std::uint32_t(d)};
    }
    return r;
}

// Mapped views are summed in place, others through a buffer. Both paths carry the running CRC from
// chunk to chunk, and an empty view gives 0. Cancelling throws, so no partial CRC is returned.
std::uint32_t crc32_of_view(const data_view& view, i_progress* progress)
{
    const std::uint32_t length = view.length();
    const std::uint32_t chunk = length < 65536 ? length : 65536;
    if (progress)
        progress->set_range(0, length);
    if (const unsigned char* bytes = view.data()) {
        // Straight over the mapping, a chunk between progress reports. The
        // pages checked are given back as the pass goes, in large strides:
        // the file's readers fault in only the pages they use, and a city
        // costs no more. Each stretch is mapped in whole before it is read,
        // which costs a fraction of a fault per page.
        if (progress)
            progress->set_position(0);
        std::uint32_t crc = 0;
        std::uint32_t released = 0;
        // Pages not cached yet are asked for a few stretches ahead of the pass.
        const std::uint32_t stretch = 1048576;
        const std::uint32_t release_stride = 64 * stretch;
        std::uint32_t asked = 0;
        std::uint32_t mapped = 0;
        for (std::uint32_t done = 0; done < length;) {
            // asked never falls behind done, which keeps the unsigned difference valid. It runs
            // between about 4 and 8 MiB ahead until the end of the view is reached.
            if (asked < length && asked - done < 4 * stretch) {
                const std::uint32_t more = std::min(4 * stretch, length - asked);
                unicore::Private::read_ahead_mapped_pages(bytes + asked, more);
                asked += more;
            }
            // A stretch is exactly 16 full chunks, so done meets mapped at a stretch boundary and
            // no chunk reaches past what has been mapped in.
            if (done >= mapped) {
                const std::uint32_t more = std::min(stretch, length - mapped);
                unicore::Private::map_in_mapped_pages(bytes + mapped, more);
                mapped += more;
            }
            const std::uint32_t got = std::min(chunk, length - done);
            crc = unicore::crc32(crc, bytes + done, got);
            done += got;
            // Pages go back every 64 MiB and once more at the end. released takes the position the
            // call returns, not done, so the next release starts where this one really stopped.
            if (done - released >= release_stride || done == length) {
                // The page a stretch ends inside goes with the next one.
                released = std::uint32_t(
                    unicore::Private::release_mapped_pages(bytes + released, done - released) - bytes);
            }
            if (progress) {
                if (progress->canceled())
                    throw std::runtime_error(msg_crc_canceled);
                progress->set_position(done);
            }
        }
        return crc;
    }
    // An empty view has chunk 0; the buffer still gets one byte, and the first read ends the loop.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunk ? chunk : 1]);
    if (progress)
        progress->set_position(0);
    std::uint32_t crc = 0;
    std::uint32_t done = 0;
    for (;;) {
        // A short read is summed for the bytes it gave and the next read continues after them;
        // only a read of 0 ends the pass.
        const std::uint32_t got = view.read(done, buffer.get(), chunk);
        if (got == 0)
            break;
        done += got;
        if (progress) {
            if (progress->canceled())
                throw std::runtime_error(msg_crc_canceled);
            progress->set_position(done);
        }
        crc = unicore::crc32(crc, buffer.get(), got);
    }
    return crc;
}

// The alignment must not be 0, as it is a divisor. A region at file offset 13 with a 5-byte stored
// CRC and alignment 16 has its padding start at 18 and its payload at 32, which is 19 bytes into
// the region.
data_view open_region(const data_view& region, std::uint32_t alignment, i_progress* progress, bool check)
{
    std::uint32_t end = 0;
    const std::uint32_t stored = unicore::ReadCompressedIntegral(region, &end);
    const std::uint64_t absolute = std::uint64_t(region.offset()) + end;
    const std::uint64_t aligned = (absolute + alignment - 1) / alignment * alignment;
    const std::uint64_t relative = aligned - region.offset();
    // A payload must have at least one byte; this test also keeps the narrowing casts and the
    // subtraction below in range.
    if (relative >= region.length())
        throw std::runtime_error(msg_invalid_bounds);
    const data_view payload(region, std::uint32_t(relative), std::uint32_t(region.length() - relative));
    // The CRC pass reads the whole payload, so it runs only when asked for.
    if (check && crc32_of_view(payload, progress) != stored)
        throw std::runtime_error(msg_crc_failed);
    return payload;
}

data_view open_region(const data_file& file, const region_bounds& region, std::uint32_t alignment,
                      i_progress* progress, bool check)
{
    return open_region(data_view(file, region.offset, region.length), alignment, progress, check);
}

data_file_header read_header(const data_view& payload)
{
    unicore::view_cursor cursor(payload);
    unsigned char version = 0, reserved = 0;
    cursor.read_exact(&version, 1);
    if (version != 1)
        throw std::runtime_error(msg_unsupported_header);
    cursor.read_exact(&reserved, 1);
    const std::uint32_t start = cursor.position();
    if (start >= payload.length())
        throw std::runtime_error(msg_invalid_bounds);
    // The nested region follows the two leading bytes directly: alignment 1 means no padding. Its
    // CRC is checked whatever the caller chose for the outer region.
    const data_view block = open_region(data_view(payload, start, payload.length() - start), 1, nullptr, true);
    const part_directory keys(block);

    data_file_header h;
    // The fallback is used only for an optional key that is absent; a key that is present is
    // always decoded.
    auto date = [&](const char* key, bool required, double fallback) -> double {
        const part_directory::entry* e = required ? &keys.get(key) : keys.find(key);
        if (!e)
            return fallback;
        return double(unicore::ReadCompressedIntegral(e->view));
    };
    auto text = [&](const char* key, bool required) -> std::u16string {
        const part_directory::entry* e = required ? &keys.get(key) : keys.find(key);
        return e ? unicore::ReadWideString(e->view) : std::u16string();
    };
    h.bd = date("bd", true, 0);
    // bd has to be read before this line, since it stands in for a missing bvd.
    h.bvd = date("bvd", false, h.bd);
    h.mpd = date("mpd", true, 0);
    h.name = text("name", true);
    {
        const auto& e = keys.get("arch");
        unsigned char b[2];
        e.view.read_exact(0, b, 2);
        h.arch = unicore::DecodeFixed16(b);
    }
    h.uad = date("uad", false, 0);
    h.ed = date("ed", true, 0);
    // ed has to be read first: without an ewd key the value is 14 less, so ed = 100 gives 86.
    h.ewd = date("ewd", false, h.ed - 14);
    h.cpt = text("cpt", false);
    h.fbn = text("fbn", false);
    if (const auto* e = keys.find("cset")) {
        unicore::view_cursor c(e->view);
        // The part carries no count; its words are read until the view is used up, so an empty
        // part leaves cset empty.
        while (c.remaining() > 0)
            h.cset.push_back(unicore::ReadFixed32(c));
    }
    h.minfo = text("minfo", false);
    return h;
}

} // namespace TarnData
