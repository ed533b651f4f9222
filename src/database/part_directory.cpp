/*
 * Reads the list of named parts at the start of a view and finds parts by name; the option reader
 * is built on the same lookup. The list holds names and lengths only, so each part's place follows
 * from adding up the lengths before it. Entries are sorted once after reading, which the binary
 * search in find depends on.
 */
#include "database/part_directory.h"

#include "database/errors.h"
#include "database/memory_cursor.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace TarnData {

part_directory::part_directory(const data_view& view)
{
    // A view with direct memory is parsed in place, with no copy.
    if (view.data()) {
        read_entries(view, view.data(), view.length());
        return;
    }
    // One read brings the list length and, for most parts, the whole list.
    std::uint8_t head[512];
    const std::uint32_t got = view.read(0, head, sizeof head);
    read_entries(view, head, got);
}

void part_directory::read_entries(const data_view& view, const std::uint8_t* head, std::uint32_t got)
{
    if (got == 0)
        throw_read_beyond_eof();
    const unsigned n = unicore::CompressedIntegralSize(head[0]);
    if (n > 5)
        throw std::overflow_error(msg_integer_overflow);
    // The prefix may itself be cut off in a very short view, so this is checked before decoding
    // it.
    if (got < n)
        throw_read_beyond_eof();
    const std::uint32_t list_length = unicore::DecodeCompressedIntegral(head, n);
    if (list_length == 0)
        return;
    const std::uint32_t list_start = n;
    const data_view list(view, list_start, list_length);
    std::optional<unicore::memory_block> block;
    const std::uint8_t* bytes = head + list_start;
    // A 2-byte prefix with a list of 600 bytes needs 602, more than the 512 read, so the list is
    // loaded whole. The block is declared outside this branch because the cursor reads from its
    // memory until the loop ends.
    if (std::uint64_t(list_start) + list_length > got) {
        block.emplace(list);
        bytes = block->data();
    }
    memory_cursor mc(bytes, list_length);
    // Parts lie back to back after the list. With a 1-byte prefix, a 20-byte list and lengths 100
    // and 50, they start at 21 and 121.
    std::uint64_t part_start = std::uint64_t(list_start) + list_length;
    // An entry takes at least two bytes, one for each length, so half the list length bounds the
    // count. The cap keeps a huge stated length from reserving much.
    entries_.reserve(std::min<std::uint32_t>(list_length / 2, 64));
    while (mc.remaining() > 0) {
        entry e;
        e.name = unicore::ReadSizedString(mc);
        const std::uint32_t length = unicore::ReadCompressedIntegral(mc);
        // Checked in 64 bits before the cast. A start equal to the view's length passes, which an
        // empty last part needs.
        if (part_start > view.length())
            throw std::runtime_error(msg_invalid_bounds);
        e.view = data_view(view, std::uint32_t(part_start), length);
        part_start += length;
        entries_.push_back(std::move(e));
    }
    // Being stable, the sort keeps parts of equal name in stored order, and find then returns the
    // first of them.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const entry& a, const entry& b) { return a.name < b.name; });
}

const part_directory::entry* part_directory::find(const std::string& name) const
{
    auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                               [](const entry& e, const std::string& key) { return e.name < key; });
    if (it != entries_.end() && it->name == name)
        return &*it;
    return nullptr;
}

const part_directory::entry& part_directory::get(const std::string& name) const
{
    const entry* e = find(name);
    if (!e)
        throw_unavailable_part(name);
    return *e;
}

data_file_options read_options(const data_view& opt)
{
    data_file_options o;
    const part_directory dir(opt);
    // Applies a number only if its part exists, so a missing option keeps the default.
    auto number = [&](const char* key, auto apply) {
        if (const auto* e = dir.find(key))
            apply(unicore::ReadCompressedIntegral(e->view));
    };
    number("maaon", [&](std::uint32_t v) { o.maaon = v != 0; });
    number("maalc", [&](std::uint32_t v) { o.maalc = v; });
    number("mp3d", [&](std::uint32_t v) { o.mp3d = v != 0; });
    if (const auto* e = dir.find("dphcr")) {
        std::vector<std::pair<std::u16string, std::u16string>> pairs;
        unicore::view_cursor c(e->view);
        while (c.remaining() > 0) {
            std::u16string first = unicore::ReadWideString(c);
            std::u16string second = unicore::ReadWideString(c);
            // Noted before first is moved from. The pair with the empty first string ends the list
            // but is itself kept.
            const bool last = first.empty();
            pairs.emplace_back(std::move(first), std::move(second));
            if (last)
                break;
        }
        o.dphcr = std::move(pairs);
    }
    if (const auto* e = dir.find("msref")) {
        unicore::view_cursor c(e->view);
        o.msref.text = unicore::ReadSizedString(c);
        std::int32_t* fields[] = {&o.msref.scale_x, &o.msref.scale_y, &o.msref.offset_x, &o.msref.offset_y};
        for (std::int32_t* f : fields)
            *f = std::int32_t(unicore::ReadFixed32(c));
    }
    number("rtrl", [&](std::uint32_t v) { o.rtrl = v != 0; });
    if (const auto* e = dir.find("rotr")) {
        const std::string t = unicore::ReadSizedString(e->view);
        // Any other text leaves rotr as it was.
        if (t == "l")
            o.rotr = 0;
        else if (t == "r")
            o.rotr = 1;
    }
    number("ctrws", [&](std::uint32_t v) { o.ctrws = v; });
    // Both keys are always entered in texts, with an empty string for a missing part.
    for (const char* key : {"rnprj", "dcw"}) {
        const auto* e = dir.find(key);
        o.texts[key] = e ? unicore::ReadSizedString(e->view) : std::string();
    }
    return o;
}

} // namespace TarnData
