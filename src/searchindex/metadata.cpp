#include "searchindex/metadata.h"

#include <algorithm>

namespace UniSearch {
namespace Dictionary {
namespace Binary {
namespace Impl {

Metadata::Metadata(const Image& image, uint64_t block)
{
    const uint32_t n = image.word(block);
    image.requireArray(block + 4, n, 8);
    tables_.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t entry = block + 4 + 8ull * i;
        const uint8_t id = image.byte(entry);
        const uint32_t nameOffset = image.word(entry + 4);
        if (id == 0 || nameOffset == 0)
            Image::fail();
        tables_.emplace_back(image.name(entry + nameOffset), id);
        byId_[id] = &tables_.back();
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t entry = block + 4 + 8ull * i;
        const uint8_t first = image.byte(entry + 1);
        const uint8_t second = image.byte(entry + 2);
        if (first != 0) {
            tables_[i].first_ = Find(first);
            if (!tables_[i].first_)
                Image::fail();
        }
        if (second != 0) {
            tables_[i].second_ = Find(second);
            if (!tables_[i].second_)
                Image::fail();
        }
    }
    for (const my::TableImpl& t : tables_)
        all_.insert(&t);
}

RecordTranslator::RecordTranslator(const Image& image, uint64_t recordMap, const Metadata* metadata)
    : metadata_(metadata)
{
    const uint32_t n = image.word(recordMap);
    image.requireArray(recordMap + 4, n, 16);
    ranges_.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t e = recordMap + 4 + 16ull * i;
        Range r{image.load(e), image.load(e + 4), image.base()[e + 8], image.base()[e + 9], image.load(e + 12)};
        if (!ranges_.empty() && r.first < ranges_.back().first)
            Image::fail(); // the map must be sorted for its lookups
        ranges_.push_back(r);
    }
    // Every record has a byte in the record block, so a map whose records go
    // beyond the image's length is left to the binary search.
    if (!ranges_.empty() && ranges_.back().first < image.length()) {
        holding_.assign(size_t(ranges_.back().first) + 1, 0);
        for (size_t i = 0; i < ranges_.size(); ++i) {
            const uint32_t to = i + 1 < ranges_.size() ? ranges_[i + 1].first : ranges_[i].first + 1;
            for (uint32_t r = ranges_[i].first; r < to; ++r)
                holding_[r] = static_cast<uint32_t>(i + 1);
        }
        // A real dictionary spends far more than four bytes per record on
        // postings and the record block; a map claiming more records than
        // that keeps to the lookups through the ranges, and the table stays
        // within twice the image's size.
        if (holding_.size() <= image.length() / 4) {
            lookups_.resize(holding_.size());
            long hint = -1;
            for (uint32_t r = 0; r < holding_.size(); ++r)
                lookups_[r] = Lookup{StartBySearch(r, hint), EndBySearch(r, hint)};
        }
    }
}

long RecordTranslator::Holding(uint32_t r) const
{
    if (r < holding_.size())
        return static_cast<long>(holding_[r]) - 1;
    if (!holding_.empty())
        return static_cast<long>(ranges_.size()) - 1; // at or past the last range's first record
    const auto it = std::upper_bound(ranges_.begin(), ranges_.end(), r,
                                     [](uint32_t v, const Range& range) { return v < range.first; });
    return it == ranges_.begin() ? -1 : static_cast<long>(it - ranges_.begin()) - 1;
}

long RecordTranslator::Holding(uint32_t r, long& hint) const
{
    if (!holding_.empty())
        return Holding(r);
    long i = hint;
    if (i < 0 || static_cast<size_t>(i) >= ranges_.size() || ranges_[i].first > r) {
        hint = Holding(r);
        return hint;
    }
    // Forward from the hint: a few steps, then a binary search of the rest.
    const long n = static_cast<long>(ranges_.size());
    for (int steps = 0; i + 1 < n && ranges_[i + 1].first <= r; ++steps) {
        if (steps == 4) {
            const auto it = std::upper_bound(ranges_.begin() + i + 1, ranges_.end(), r,
                                             [](uint32_t v, const Range& range) { return v < range.first; });
            i = static_cast<long>(it - ranges_.begin()) - 1;
            break;
        }
        ++i;
    }
    hint = i;
    return i;
}

uint32_t RecordTranslator::StartLookup(uint32_t r) const
{
    long hint = -1;
    return StartLookup(r, hint);
}

uint32_t RecordTranslator::EndLookup(uint32_t r) const
{
    long hint = -1;
    return EndLookup(r, hint);
}

uint32_t RecordTranslator::StartBySearch(uint32_t r, long& hint) const
{
    const long i = Holding(r, hint);
    return i >= 0 && ranges_[i].kind == 1 ? ranges_[i].linked : 0;
}

uint32_t RecordTranslator::EndBySearch(uint32_t r, long& hint) const
{
    const long i = Holding(r, hint);
    if (i < 0 || ranges_[i].first != r)
        return 0;
    // Of several ranges starting at r, the last one holds r.
    return ranges_[i].kind != 0 ? r + 1 : ranges_[i].linked;
}

std::pair<const Table*, uint32_t> RecordTranslator::Translate(const Druid& record) const
{
    const long i = Holding(record.record);
    if (i < 0)
        return {nullptr, 0};
    const Range& r = ranges_[i];
    return {metadata_->Find(r.table), record.record - r.first + r.row};
}

Druid RecordTranslator::RangeEnd(const Druid& record, bool byLookup) const
{
    if (byLookup)
        return Druid{record.first, EndLookup(record.record)};
    return Druid{record.first, record.record + 1};
}

std::pair<Druid, Druid> RecordTranslator::WordRange(Wruid word) const
{
    if (word.StartByLookup()) {
        const Druid start{0, StartLookup(word.ToDruid().record)};
        return {start, RangeEnd(start, true)};
    }
    return {word.ToDruid(), WordEnd(word)};
}

std::pair<Druid, Druid> RecordTranslator::WordRange(Wruid word, Hint& hint) const
{
    if (word.StartByLookup()) {
        const Druid start{0, StartLookup(word.ToDruid().record, hint.word)};
        return {start, Druid{0, EndLookup(start.record, hint.end)}};
    }
    return {word.ToDruid(), WordEnd(word, hint)};
}

RecordTranslator::Places RecordTranslator::PlacesOf(const uint8_t* records, uint32_t count) const
{
    std::lock_guard<std::mutex> lock(placesLock_);
    const auto kept = places_.find(PostingKey{records, count});
    if (kept != places_.end())
        return kept->second;
    if (!windowsBuilt_) {
        // Every range end the end lookup gives, from each first record.
        std::vector<Window> all;
        for (size_t i = 0; i < ranges_.size(); ++i) {
            const uint32_t first = ranges_[i].first;
            const uint32_t end = EndLookup(first);
            if (end > first && end - first > 1)
                all.push_back(Window{first, end});
        }
        std::sort(all.begin(), all.end(), [](const Window& a, const Window& b) {
            return a.first != b.first ? a.first < b.first : a.end > b.end;
        });
        uint32_t reach = 0;
        for (const Window& w : all) {
            if (!windows_.empty() && w.end <= reach)
                continue; // inside a window kept before
            windows_.push_back(w);
            reach = w.end;
        }
        windows_.shrink_to_fit();
        windowsBuilt_ = true;
    }
    struct Word {
        uint32_t record;
        uint32_t position;
        uint32_t begin;
    };
    std::vector<Word> words;
    words.reserve(count);
    Places places;
    Hint hint;
    for (uint32_t i = 0; i < count; ++i) {
        const Wruid w{unicore::DecodeFixed32(records + 4ull * i)};
        words.push_back(Word{w.ToDruid().record, w.Position(), WordRange(w, hint).first.record});
        places.positions |= 1u << w.Position();
    }
    std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.record < b.record; });
    // The widest range beginning at a record: to the next record, or to the
    // end of the map's entry starting there.
    auto widest = [&](uint32_t begin) {
        const uint32_t end = EndLookup(begin);
        return std::max<uint64_t>(uint64_t(begin) + 1, end);
    };
    // Words lying in a range: one record alone, or a kept window (every wider
    // range lies in one of them).
    uint32_t inside = 0;
    for (size_t k = 0; k < words.size();) {
        uint32_t mask = 0;
        const uint32_t record = words[k].record;
        for (; k < words.size() && words[k].record == record; ++k)
            mask |= 1u << words[k].position;
        inside = std::max(inside, static_cast<uint32_t>(__builtin_popcount(mask)));
    }
    size_t from = 0;
    uint64_t budget = 64 * uint64_t(count) + 4096; // overlapping windows of a damaged map
    for (const Word& word : words) {
        // The windows holding the word: ends and firsts both ascend.
        auto it = std::upper_bound(windows_.begin() + static_cast<long>(from), windows_.end(), word.record,
                                   [](uint32_t r, const Window& w) { return r < w.end; });
        for (; it != windows_.end() && it->first <= word.record; ++it) {
            auto lo = std::lower_bound(words.begin(), words.end(), it->first,
                                       [](const Word& w, uint32_t r) { return w.record < r; });
            uint32_t mask = 0;
            for (; lo != words.end() && lo->record < it->end; ++lo) {
                mask |= 1u << lo->position;
                if (budget-- == 0)
                    mask = 0xFFFFu;
            }
            inside = std::max(inside, static_cast<uint32_t>(__builtin_popcount(mask)));
            from = static_cast<size_t>(it - windows_.begin()) + 1;
        }
    }
    // Words whose own range begins at a record but which lie outside the
    // widest range from there (a damaged map), by that record.
    std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.begin < b.begin; });
    uint32_t outside = 0;
    for (size_t k = 0; k < words.size();) {
        uint32_t mask = 0;
        const uint32_t begin = words[k].begin;
        const uint64_t end = widest(begin);
        for (; k < words.size() && words[k].begin == begin; ++k)
            if (words[k].record < begin || words[k].record >= end)
                mask |= 1u << words[k].position;
        outside = std::max(outside, static_cast<uint32_t>(__builtin_popcount(mask)));
    }
    places.most = inside + outside;
    places_.emplace(PostingKey{records, count}, places);
    return places;
}

size_t RecordTranslator::PlacesMemory() const
{
    std::lock_guard<std::mutex> lock(placesLock_);
    // A node of the map holds its value, the key and a link; the buckets one
    // pointer each.
    return windows_.capacity() * sizeof(Window) +
           places_.size() * (sizeof(std::pair<const PostingKey, Places>) + 2 * sizeof(void*)) +
           places_.bucket_count() * sizeof(void*);
}

TableSetAdjuster::TableSetAdjuster(const TableSet& tables)
{
    for (const Table* t : tables) {
        if (const Table* s = t->GetSecondLinkedTable())
            aliases_.emplace(s, t);
    }
}

TableSet TableSetAdjuster::Adjust(const TableSet& tables) const
{
    TableSet out(tables);
    for (const Table* t : tables) {
        const auto range = aliases_.equal_range(t);
        for (auto it = range.first; it != range.second; ++it)
            out.insert(it->second);
    }
    return out;
}

bool TableSetAdjuster::Adds(const TableSet& tables) const
{
    for (const Table* t : tables) {
        const auto range = aliases_.equal_range(t);
        for (auto it = range.first; it != range.second; ++it)
            if (!tables.count(it->second))
                return true;
    }
    return false;
}

} // namespace Impl
} // namespace Binary
} // namespace Dictionary
} // namespace UniSearch
