#include "searchindex/word_results.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <stdexcept>

namespace UniSearch {
namespace Dictionary {
namespace Binary {
namespace Impl {

boost::shared_ptr<MatchIterator> SearchResult::GetMatches(bool excludeMarked) const
{
    return boost::make_shared<DictionaryCursor>(shared_from_this(), entries_, translator_, block_, excludeMarked);
}

// The collector.

WordResultCollector::WordResultCollector(const WordLengths& suggestor, const PostingsIndex& postings,
                                         const WordSearchOptions& options, const TableSet& tables,
                                         const Metadata* metadata, const RecordTranslator* translator,
                                         RecordBlock block)
    : suggestor_(suggestor), postings_(postings), options_(options)
{
    std::map<uint8_t, uint8_t> aliases;
    for (const Table* t : tables) {
        // Tables of other dictionaries have no postings here.
        if (!metadata->GetTables().count(t))
            continue;
        const uint8_t id = Metadata::IdOf(t);
        if (const Table* linked = t->GetSecondLinkedTable()) {
            aliases[id] = Metadata::IdOf(linked);
        } else {
            auto result = boost::make_shared<SearchResult>(t, translator, block);
            index_[id] = result;
            results_.push_back(result);
        }
    }
    for (const auto& alias : aliases) {
        const auto it = index_.find(alias.second);
        if (it != index_.end()) {
            const auto keep = it->second;
            index_[alias.first] = keep;
        }
    }
}

void WordResultCollector::AddWord(const Candidate& candidate)
{
    const uint32_t cost = candidate.cost + (candidate.penalty ? 18u : 0u);
    if (candidate.cost > 162 || cost > 162)
        return;
    const uint32_t weight = 250 - cost;
    if (best_.weight < weight)
        status_.value = StatusNoSufficientWord;

    const uint32_t words = postings_.count - 1; // offset words 0..N for N words
    const uint32_t last = std::min(candidate.lastWord, words);
    for (uint64_t w = std::max<uint32_t>(candidate.firstWord, 1); w <= last; ++w) {
        const uint64_t begin = postings_.Target(static_cast<uint32_t>(w - 1));
        const uint64_t end = postings_.Target(static_cast<uint32_t>(w));
        const Image& image = *postings_.image;
        auto recordsOf = [&](uint64_t at, uint32_t& count) -> uint64_t {
            const uint32_t word = image.load(at);
            const uint64_t from = at + (word >> 8);
            const uint32_t next = image.load(at + 4);
            const uint64_t to = at + 4 + (next >> 8);
            count = static_cast<uint32_t>((to - from) / 4);
            return from;
        };

        bool sufficient = false;
        if (options_.minRecordCount != 0) {
            uint64_t total = 0;
            for (uint64_t at = begin; at < end; at += 4) {
                if (index_.find(static_cast<uint8_t>(image.load(at) & 0xFF)) == index_.end())
                    continue;
                uint32_t count = 0;
                recordsOf(at, count);
                total += count;
                if (total >= options_.minRecordCount) {
                    sufficient = true;
                    break;
                }
            }
        }
        if (sufficient && best_.weight <= weight) {
            best_ = Structural::Span{0, weight};
            if (suggestor_.GetWordLength(static_cast<uint32_t>(w)) <= options_.maxWordLength)
                status_.value = 0;
        }
        for (uint64_t at = begin; at < end; at += 4) {
            const auto it = index_.find(static_cast<uint8_t>(image.load(at) & 0xFF));
            if (it == index_.end())
                continue;
            PostingEntry e;
            const uint64_t from = recordsOf(at, e.recordCount);
            e.records = e.recordCount ? image.base() + from : nullptr;
            e.weight = Structural::Span{0, weight};
            e.marked = sufficient ? 1 : 0;
            it->second->Entries().push_back(e);
        }
    }
}

boost::shared_ptr<WordSearchResults> WordResultCollector::Finish()
{
    uint32_t bits = status_.value;
    if (options_.minRecordCount != 0) {
        for (const auto& result : results_) {
            for (PostingEntry& e : result->Entries()) {
                if (e.weight.weight <= best_.weight)
                    e.marked = 1;
                bits |= e.marked ? StatusMarkedPostings : StatusUnmarkedPostings;
            }
        }
    }
    auto mapping = boost::make_shared<WordSearchResultsImpl>(Pair{status_.first, bits});
    for (const auto& result : results_)
        mapping->emplace(result->GetTable(), result);
    return mapping;
}

// The cursor.

DictionaryCursor::DictionaryCursor(boost::shared_ptr<const SearchResult> owner,
                                   const std::vector<PostingEntry>& entries, const RecordTranslator* translator,
                                   RecordBlock block, bool excludeMarked)
    : owner_(std::move(owner)), translator_(translator), block_(block)
{
    for (const PostingEntry& e : entries) {
        if (excludeMarked && e.marked)
            continue;
        heap_.push_back(Item{&e, 0});
    }
    RebuildHeap();
    Fill();
}

namespace {
struct Later {
    template <class T>
    bool operator()(const T& a, const T& b) const
    {
        return a.Key() > b.Key();
    }
};
} // namespace

void DictionaryCursor::RebuildHeap()
{
    if (heap_.size() >= 2)
        std::make_heap(heap_.begin(), heap_.end(), Later());
}

void DictionaryCursor::SiftTop()
{
    if (heap_.size() < 2)
        return;
    std::pop_heap(heap_.begin(), heap_.end(), Later());
    std::push_heap(heap_.begin(), heap_.end(), Later());
}

void DictionaryCursor::RefreshWordFields()
{
    const Item& top = heap_.front();
    const Wruid w = top.entry->Record(top.pos);
    match_.element = w.StartByLookup() ? w.ToDruid() : Druid{};
    match_.position = Pair{0, w.Position()};
    match_.wordCount = Pair{0, block_.At(w.ToDruid().record)};
    match_.weight = top.entry->weight;
}

void DictionaryCursor::Fill()
{
    if (heap_.empty() || heap_.front().Exhausted()) {
        valid_ = false;
        return;
    }
    const Wruid w = heap_.front().entry->Record(heap_.front().pos);
    const auto range = translator_->WordRange(w);
    match_.rangeBegin = range.first;
    match_.rangeEnd = range.second;
    RefreshWordFields();
    valid_ = true;
}

bool DictionaryCursor::AdvanceWithinMatch()
{
    Item& top = heap_.front();
    if (!top.Exhausted())
        ++top.pos;
    SiftTop();
    const Item& next = heap_.front();
    if (next.Exhausted())
        return false;
    const uint32_t r = next.entry->Record(next.pos).ToDruid().record;
    return r >= match_.rangeBegin.record && r < match_.rangeEnd.record;
}

void DictionaryCursor::PassRange()
{
    while (AdvanceWithinMatch()) {
    }
    valid_ = false;
}

const Match* DictionaryCursor::NextOccurrence()
{
    if (!valid_)
        return nullptr;
    if (!AdvanceWithinMatch()) {
        valid_ = false;
        return nullptr;
    }
    RefreshWordFields();
    return &match_;
}

const Match* DictionaryCursor::Next()
{
    if (valid_)
        PassRange();
    Fill();
    return Current();
}

void DictionaryCursor::Reposition(Item& item, uint32_t target) const
{
    const PostingEntry& e = *item.entry;
    // First word from the current one whose record number exceeds the target.
    uint32_t lo = item.pos, hi = e.recordCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (e.Record(mid).ToDruid().record > target)
            hi = mid;
        else
            lo = mid + 1;
    }
    const uint32_t found = lo;
    if (found == item.pos)
        return;
    const Wruid before = e.Record(found - 1);
    if (target < translator_->WordEnd(before).record) {
        const uint32_t r = before.ToDruid().record;
        uint32_t p = found - 1;
        while (p > item.pos && e.Record(p - 1).ToDruid().record == r)
            --p;
        item.pos = p;
        return;
    }
    item.pos = found;
}

const Match* DictionaryCursor::SkipTo(const Druid& target)
{
    if (heap_.empty())
        return nullptr;
    if (valid_)
        PassRange();
    const Item& top = heap_.front();
    if (!top.Exhausted() && top.entry->Record(top.pos).ToDruid().record < target.record) {
        for (Item& item : heap_)
            Reposition(item, target.record);
        RebuildHeap();
    }
    Fill();
    return Current();
}

} // namespace Impl
} // namespace Binary
} // namespace Dictionary
} // namespace UniSearch
