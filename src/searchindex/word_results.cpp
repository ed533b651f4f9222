#include "searchindex/word_results.h"

#include <boost/container/small_vector.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <limits>
#include <memory>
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
    // Table ids whose postings go to another table's result: a few pairs,
    // later ones replacing earlier ones of the same id, taken by id.
    boost::container::small_vector<std::pair<uint8_t, uint8_t>, 16> aliases;
    for (const Table* t : tables) {
        // Tables of other dictionaries have no postings here.
        if (!metadata->GetTables().count(t))
            continue;
        const uint8_t id = Metadata::IdOf(t);
        if (const Table* linked = t->GetSecondLinkedTable()) {
            const uint8_t to = Metadata::IdOf(linked);
            auto known = std::find_if(aliases.begin(), aliases.end(),
                                      [id](const std::pair<uint8_t, uint8_t>& a) { return a.first == id; });
            if (known != aliases.end())
                known->second = to;
            else
                aliases.emplace_back(id, to);
        } else {
            auto result = boost::make_shared<SearchResult>(t, translator, block);
            index_[id] = result.get();
            results_.push_back(result);
        }
    }
    std::sort(aliases.begin(), aliases.end());
    for (const auto& alias : aliases) {
        if (SearchResult* target = index_[alias.second])
            index_[alias.first] = target;
    }
}

void WordResultCollector::AddWord(const Candidate& candidate)
{
    const uint32_t cost = candidate.cost + (candidate.penalty ? 18u : 0u);
    if (candidate.cost > kMaxCandidateCost || cost > kMaxCandidateCost)
        return;
    const uint32_t weight = 250 - cost;
    if (best_.weight < weight)
        status_.value = StatusNoSufficientWord;

    const uint32_t words = postings_.count - 1; // offset words 0..N for N words
    const uint32_t last = std::min(candidate.lastWord, words);
    const uint32_t first = std::max<uint32_t>(candidate.firstWord, 1);
    // Each word's postings end where the next word's begin.
    uint64_t next = first <= last ? postings_.Target(first - 1) : 0;
    for (uint64_t w = first; w <= last; ++w) {
        const uint64_t begin = next;
        const uint64_t end = postings_.Target(static_cast<uint32_t>(w));
        next = end;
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
                if (!index_[image.load(at) & 0xFF])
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
            // A cleared status stays clear for further words of the same
            // weight: their lengths need not be looked up.
            const bool known = best_.weight == weight && status_.value == 0;
            best_ = Structural::Span{0, weight};
            if (!known && suggestor_.GetWordLength(static_cast<uint32_t>(w)) <= options_.maxWordLength)
                status_.value = 0;
        }
        for (uint64_t at = begin; at < end; at += 4) {
            SearchResult* result = index_[image.load(at) & 0xFF];
            if (!result)
                continue;
            std::vector<PostingEntry>& entries = result->Entries();
            if (entries.size() == entries.capacity())
                entries.reserve(std::max<size_t>({64, entries.size() * 2, entries.size() + (last - w + 1)}));
            // Written in place: an entry put together aside and copied in
            // costs a stall per posting on long runs of words.
            entries.emplace_back();
            PostingEntry& e = entries.back();
            const uint64_t from = recordsOf(at, e.recordCount);
            e.records = e.recordCount ? image.base() + from : nullptr;
            e.weight = Structural::Span{0, weight};
            e.marked = sufficient ? 1 : 0;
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

// The merged run.

namespace {

// The records aside of the merged words, in one pass over the run (the
// records ascend, so the translator's lookups do too).
void TakeAside(MergedPostings& merged, const RecordTranslator* translator)
{
    if (!translator)
        return;
    merged.aside = true;
    std::vector<MergedPosting>& words = merged.words;
    RecordTranslator::Hint hint;
    for (MergedPosting& m : words) {
        const Wruid w{m.word};
        m.aside = m.HasEnd() ? translator->WordEnd(w, hint).record : translator->WordRange(w, hint).first.record;
    }
}

// The first of an entry's records from `lo` on that lies at `record` or
// beyond (its records ascend), or its record count when none does.
uint32_t FirstRecordAtOrAfter(const PostingEntry& e, uint32_t lo, uint32_t record)
{
    uint32_t hi = e.recordCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (e.Record(mid).ToDruid().record < record)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

boost::shared_ptr<const MergedPostings> MergedPostings::Build(const std::vector<PostingEntry>& entries,
                                                              const RecordTranslator* translator)
{
    auto merged = boost::make_shared<MergedPostings>();
    uint64_t total = 0;
    for (const PostingEntry& e : entries)
        total += e.recordCount;
    const size_t n = static_cast<size_t>(total);
    std::vector<MergedPosting>& out = merged->words;
    if (n == 0)
        return merged;
    // By word; equal words (two entries holding one record word) keep their
    // entries' order, which is the order of the run: a stable sort by word.
    // A run already in order (one entry's words, mostly) is taken as it is.
    // Otherwise least significant byte first, every pass stable: one look at
    // the record words counts every byte, a pass whose byte is the same for
    // every word is left out, and the first pass reads the entries
    // themselves.
    bool sorted = true;
    uint32_t previous = 0;
    for (size_t k = 0; k < entries.size() && sorted; ++k) {
        const PostingEntry& e = entries[k];
        for (uint32_t i = 0; i < e.recordCount; ++i) {
            const uint32_t w = unicore::DecodeFixed32(e.records + 4ull * i);
            if (w < previous) {
                sorted = false;
                break;
            }
            previous = w;
        }
    }
    if (sorted) {
        merged->inEntryOrder = true;
        out.reserve(n);
        for (uint32_t k = 0; k < entries.size(); ++k)
            for (uint32_t i = 0; i < entries[k].recordCount; ++i)
                out.push_back(MergedPosting{entries[k].Record(i).word, k, i, 0});
        TakeAside(*merged, translator);
        return merged;
    }
    uint32_t counts[4][256] = {};
    for (const PostingEntry& e : entries) {
        for (uint32_t i = 0; i < e.recordCount; ++i) {
            const uint32_t w = unicore::DecodeFixed32(e.records + 4ull * i);
            ++counts[0][w & 0xFF];
            ++counts[1][(w >> 8) & 0xFF];
            ++counts[2][(w >> 16) & 0xFF];
            ++counts[3][w >> 24];
        }
    }
    uint32_t firstWord = 0;
    for (const PostingEntry& e : entries)
        if (e.recordCount) {
            firstWord = unicore::DecodeFixed32(e.records);
            break;
        }
    unsigned passes[4];
    unsigned passCount = 0;
    for (unsigned digit = 0; digit < 4; ++digit) {
        if (counts[digit][(firstWord >> (8 * digit)) & 0xFF] == n)
            continue;
        uint32_t sum = 0;
        for (uint32_t& c : counts[digit]) {
            const uint32_t here = c;
            c = sum;
            sum += here;
        }
        passes[passCount++] = digit;
    }
    // The passes take turns between the run and a scratch buffer, so that
    // the last one writes the run.
    out.resize(n);
    std::unique_ptr<MergedPosting[]> scratch(passCount > 1 ? new MergedPosting[n] : nullptr);
    MergedPosting* target = passCount % 2 ? out.data() : scratch.get();
    {
        const unsigned shift = 8 * passes[0];
        uint32_t* const at = counts[passes[0]];
        for (uint32_t k = 0; k < entries.size(); ++k) {
            const PostingEntry& e = entries[k];
            for (uint32_t i = 0; i < e.recordCount; ++i) {
                const uint32_t w = unicore::DecodeFixed32(e.records + 4ull * i);
                target[at[(w >> shift) & 0xFF]++] = MergedPosting{w, k, i, 0};
            }
        }
    }
    for (unsigned p = 1; p < passCount; ++p) {
        const MergedPosting* source = target;
        target = target == out.data() ? scratch.get() : out.data();
        const unsigned shift = 8 * passes[p];
        uint32_t* const at = counts[passes[p]];
        for (size_t k = 0; k < n; ++k)
            target[at[(source[k].word >> shift) & 0xFF]++] = source[k];
    }
    TakeAside(*merged, translator);
    return merged;
}

boost::shared_ptr<const MergedPostings> SearchResult::Merged() const
{
    if (shared_) {
        std::lock_guard<std::mutex> hold(keptLock_);
        if (!merged_)
            merged_ = MergedPostings::Build(entries_, translator_);
        return merged_;
    }
    // A result of one search: its cursors look the ranges up.
    if (!merged_)
        merged_ = MergedPostings::Build(entries_, nullptr);
    return merged_;
}

boost::shared_ptr<const std::vector<uint32_t>> SearchResult::ByWeight() const
{
    const auto build = [this]() {
        auto order = boost::make_shared<std::vector<uint32_t>>(entries_.size());
        for (uint32_t n = 0; n < entries_.size(); ++n)
            (*order)[n] = n;
        std::stable_sort(order->begin(), order->end(), [this](uint32_t a, uint32_t b) {
            return entries_[a].weight.weight > entries_[b].weight.weight;
        });
        return boost::shared_ptr<const std::vector<uint32_t>>(std::move(order));
    };
    if (shared_) {
        std::lock_guard<std::mutex> hold(keptLock_);
        if (!byWeight_)
            byWeight_ = build();
        return byWeight_;
    }
    if (!byWeight_)
        byWeight_ = build();
    return byWeight_;
}

bool SearchResult::Nests() const
{
    if (shared_) {
        std::lock_guard<std::mutex> hold(keptLock_);
        if (nests_ >= 0)
            return nests_ != 0;
    } else if (nests_ >= 0) {
        return nests_ != 0;
    }
    // The matches as a cursor makes them: a word inside the range of the
    // match before it is one of that match's places.
    bool nests = !translator_;
    if (!nests) {
        const auto merged = Merged();
        RecordTranslator::Hint hint;
        bool open = false;
        uint32_t begin = 0, end = 0;
        for (const MergedPosting& m : merged->words) {
            const Wruid w{m.word};
            const uint32_t r = w.ToDruid().record;
            const auto range = translator_->WordRange(w, hint);
            if (open && r >= begin && r < end) {
                if (range.first.record != begin) {
                    nests = true;
                    break;
                }
                continue;
            }
            open = true;
            begin = range.first.record;
            end = range.second.record;
        }
    }
    if (shared_) {
        std::lock_guard<std::mutex> hold(keptLock_);
        nests_ = nests ? 1 : 0;
    } else {
        nests_ = nests ? 1 : 0;
    }
    return nests;
}

boost::shared_ptr<const PostingBounds> PostingBounds::Build(const std::vector<PostingEntry>& entries,
                                                            const MergedPostings& merged, RecordBlock block,
                                                            bool excludeMarked, uint32_t completeWords)
{
    auto bounds = boost::make_shared<PostingBounds>();
    const std::vector<MergedPosting>& words = merged.words;
    uint32_t heaviest = 0;
    for (const PostingEntry& e : entries)
        heaviest = std::max(heaviest, e.weight.weight);
    // Each entry's rescaled weight, and whether it counts, read once.
    std::vector<uint32_t> weights(entries.size());
    for (size_t n = 0; n < entries.size(); ++n)
        weights[n] = excludeMarked && entries[n].marked ? kLeftOut : PostingBound::Rescaled(entries[n].weight.weight);
    const bool narrow = Narrow(heaviest);
    if (narrow)
        bounds->small_.resize(words.size() + 1);
    else
        bounds->wide_.resize(words.size() + 1);
    PostingBound best;
    if (narrow)
        bounds->small_[words.size()] = Small{0, 0, 0, 0};
    else
        bounds->wide_[words.size()] = best;
    for (size_t k = words.size(); k-- > 0;) {
        const MergedPosting& m = words[k];
        const uint32_t weight = weights[m.entry];
        if (weight != kLeftOut) {
            best.weight = std::max(best.weight, weight);
            best.any = true;
            const Wruid w{m.word};
            const uint32_t record = w.ToDruid().record;
            if (!(w.StartByLookup() && record != 0)) {
                // A record the block does not hold counts as one of no
                // words: its match is never read without an error anyway.
                const uint16_t count = record != 0 && record <= block.count ? block.bytes[record - 1] : 0;
                best.words = std::min<uint16_t>(best.words, count);
                if (count <= completeWords) {
                    best.completeWeight = std::max(best.completeWeight, weight);
                    best.completeAny = true;
                }
            }
        }
        if (narrow) {
            const uint8_t flags = static_cast<uint8_t>((best.any ? kAny : 0) | (best.completeAny ? kCompleteAny : 0) |
                                                       (best.words != PostingBound::kNoWords ? kHasWords : 0));
            bounds->small_[k] = Small{static_cast<uint8_t>(best.weight), static_cast<uint8_t>(best.completeWeight),
                                      static_cast<uint8_t>(best.words), flags};
        } else {
            bounds->wide_[k] = best;
        }
    }
    // The blocks, front to back: a block is one of own ranges when every
    // word that counts has no element, begins its range by itself and lies
    // at a record the block holds.
    const size_t blockCount = (words.size() + kBlockWords - 1) / kBlockWords;
    bounds->ownRanges_.assign(blockCount, 1);
    for (size_t k = 0; k < words.size(); ++k) {
        const MergedPosting& m = words[k];
        if (weights[m.entry] == kLeftOut)
            continue;
        const uint32_t record = m.word >> 10;
        if ((m.word & 6u) != 0 || record == 0 || record > block.count)
            bounds->ownRanges_[k / kBlockWords] = 0;
    }
    return bounds;
}

void SearchResult::Share()
{
    if (shared_)
        return;
    entries_.shrink_to_fit();
    shared_ = true;
}

size_t SearchResult::SharedBytes() const
{
    uint32_t heaviest = 0;
    size_t words = 0;
    for (const PostingEntry& e : entries_) {
        heaviest = std::max(heaviest, e.weight.weight);
        words += e.recordCount;
    }
    return sizeof(*this) + entries_.size() * sizeof(PostingEntry) + sizeof(MergedPostings) +
           words * sizeof(MergedPosting) +
           kSharedBounds * (sizeof(KeptBounds) + sizeof(PostingBounds) + PostingBounds::MemoryBytesFor(words, heaviest));
}

boost::shared_ptr<const PostingBounds> SearchResult::Bounds(bool excludeMarked, uint32_t completeWords) const
{
    if (shared_) {
        const auto find = [&]() -> boost::shared_ptr<const PostingBounds> {
            for (const KeptBounds& k : keptBounds_)
                if (k.excludeMarked == excludeMarked && k.completeWords == completeWords)
                    return k.bounds;
            return nullptr;
        };
        {
            std::lock_guard<std::mutex> hold(keptLock_);
            if (auto kept = find())
                return kept;
        }
        auto built = PostingBounds::Build(entries_, *Merged(), block_, excludeMarked, completeWords);
        std::lock_guard<std::mutex> hold(keptLock_);
        if (auto kept = find())
            return kept;
        // The latest choices are kept: a cursor holds the bounds it reads.
        if (keptBounds_.size() < kSharedBounds) {
            if (keptBounds_.capacity() == 0)
                keptBounds_.reserve(kSharedBounds);
            keptBounds_.push_back(KeptBounds{excludeMarked, completeWords, built});
        } else {
            keptBounds_[nextKept_] = KeptBounds{excludeMarked, completeWords, built};
            nextKept_ = (nextKept_ + 1) % kSharedBounds;
        }
        return built;
    }
    auto& bounds = bounds_[excludeMarked ? 1 : 0];
    uint32_t& words = boundsWords_[excludeMarked ? 1 : 0];
    if (!bounds || words != completeWords) {
        bounds = PostingBounds::Build(entries_, *Merged(), block_, excludeMarked, completeWords);
        words = completeWords;
    }
    return bounds;
}

// The cursor.

DictionaryCursor::DictionaryCursor(boost::shared_ptr<const SearchResult> owner,
                                   const std::vector<PostingEntry>& entries, const RecordTranslator* translator,
                                   RecordBlock block, bool excludeMarked)
    : owner_(std::move(owner)), entries_(&entries), translator_(translator), block_(block),
      excludeMarked_(excludeMarked)
{
    keep_ = owner_ && &owner_->Entries() == &entries && owner_->Translator() == translator
                ? owner_->Merged()
                : MergedPostings::Build(entries, translator);
    merged_ = keep_->words.data();
    aside_ = keep_->aside;
    size_ = keep_->words.size();
    ahead_.resize(entries.size());
    live_ = entries.size();
    for (size_t n = 0; excludeMarked && n < entries.size(); ++n) {
        if (entries[n].marked) {
            ahead_[n] = entries[n].recordCount; // left out: nothing alive
            --live_;
        }
    }
    at_ = NextAlive(0);
    Fill();
}

void DictionaryCursor::RefreshWordFields()
{
    const MergedPosting& top = merged_[at_];
    const Wruid w{top.word};
    match_.element = w.StartByLookup() ? w.ToDruid() : Druid{};
    match_.position = Pair{0, w.Position()};
    match_.wordCount = Pair{0, block_.At(w.ToDruid().record)};
    match_.weight = (*entries_)[top.entry].weight;
}

void DictionaryCursor::Fill()
{
    if (at_ >= size_) {
        valid_ = false;
        return;
    }
    const MergedPosting& m = merged_[at_];
    if (!aside_) {
        const auto range = translator_->WordRange(Wruid{m.word}, hint_);
        match_.rangeBegin = range.first;
        match_.rangeEnd = range.second;
    } else if (m.HasEnd()) {
        // The word's own range.
        match_.rangeBegin = Wruid{m.word}.ToDruid();
        match_.rangeEnd = Druid{0, m.aside};
    } else {
        // The range of the record where it begins.
        match_.rangeBegin = Druid{0, m.aside};
        match_.rangeEnd = translator_->StartRangeEnd(m.aside, hint_);
    }
    RefreshWordFields();
    valid_ = true;
}

bool DictionaryCursor::AdvanceWithinMatch()
{
    if (at_ < size_) {
        ahead_[merged_[at_].entry] = merged_[at_].index + 1;
        at_ = NextAlive(at_ + 1);
    }
    if (at_ >= size_)
        return false;
    const uint32_t r = Wruid{merged_[at_].word}.ToDruid().record;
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

PostingBound DictionaryCursor::Remaining(uint32_t completeWords) const
{
    if (at_ >= size_)
        return PostingBound{};
    if (!owner_ || &owner_->Entries() != entries_) {
        PostingBound widest;
        widest.weight = 0xFFFFFFFFu;
        widest.words = 0;
        widest.any = true;
        widest.completeWeight = 0xFFFFFFFFu;
        widest.completeAny = true;
        return widest;
    }
    if (!bounds_ || boundsWords_ != completeWords) {
        bounds_ = owner_->Bounds(excludeMarked_, completeWords);
        boundsWords_ = completeWords;
    }
    return bounds_->At(at_);
}

uint32_t DictionaryCursor::LightUpTo(uint32_t least, uint32_t end) const
{
    if (!valid_)
        return end;
    // The words are in the order of their records, which is that of their
    // ranges only where each word's range is its own record: the pass ends
    // at the current match whenever a word it reads is not such a word.
    const uint32_t here = match_.rangeBegin.record;
    if (!owner_ || &owner_->Entries() != entries_)
        return here;
    // A heavy current word stops the pass where it stands (the heavy
    // entries' searches below would find it or one before it).
    if (PostingBound::Rescaled((*entries_)[merged_[at_].entry].weight.weight) >= least)
        return here;
    if (!bounds_)
        Remaining(PostingBound::kNoWords); // its blocks
    // The heavy entries' next words, each by a binary search from its first
    // word alive (a left-out entry has none).
    uint32_t stop = end;
    for (const uint32_t n : ByWeight()) {
        const PostingEntry& e = (*entries_)[n];
        if (PostingBound::Rescaled(e.weight.weight) < least || stop <= here)
            break;
        const uint32_t lo = FirstRecordAtOrAfter(e, ahead_[n], here);
        if (lo < e.recordCount)
            stop = std::min(stop, e.Record(lo).ToDruid().record);
    }
    if (stop <= here)
        return here;
    // Every word up to there, and those at its record, must have their own
    // records as ranges: blocks that say so are passed whole, the others
    // are read word by word.
    const size_t last = FirstWordFrom(at_, size_, (uint64_t(stop) + 1) << 10);
    constexpr size_t kWords = PostingBounds::kBlockWords;
    for (size_t k = at_; k < last;) {
        const size_t block = k / kWords;
        const size_t blockEnd = std::min(last, (block + 1) * kWords);
        if (bounds_->OwnRanges(block)) {
            k = blockEnd;
            continue;
        }
        for (; k < blockEnd; ++k) {
            const uint32_t word = merged_[k].word;
            const uint32_t r = word >> 10;
            if ((word & 6u) != 0 || r == 0 || r > block_.count)
                return here;
        }
    }
    return stop;
}

uint32_t DictionaryCursor::HeavyFrom(uint32_t least) const
{
    if (!valid_)
        return kNoHeavy;
    const uint32_t here = match_.rangeBegin.record;
    if (!owner_ || &owner_->Entries() != entries_)
        return here;
    if (PostingBound::Rescaled((*entries_)[merged_[at_].entry].weight.weight) >= least)
        return here;
    // The words alive lie at the current word's record or beyond.
    const uint32_t from = Wruid{merged_[at_].word}.ToDruid().record;
    bool any = false;
    uint32_t first = 0;
    for (const uint32_t n : ByWeight()) {
        const PostingEntry& e = (*entries_)[n];
        if (PostingBound::Rescaled(e.weight.weight) < least)
            break;
        if (ahead_[n] >= e.recordCount)
            continue;
        const uint32_t lo = FirstRecordAtOrAfter(e, ahead_[n], from);
        if (lo < e.recordCount && (!any || e.Record(lo).word < first)) {
            first = e.Record(lo).word;
            any = true;
        }
    }
    if (!any)
        return kNoHeavy;
    // A word inside the current match's range is one of its places.
    if (Wruid{first}.ToDruid().record < match_.rangeEnd.record)
        return here;
    RecordTranslator::Hint hint;
    return std::max(here, translator_->WordRange(Wruid{first}, hint).first.record);
}

boost::shared_ptr<DictionaryCursor> DictionaryCursor::Heavier(uint32_t least) const
{
    if (!valid_ || !owner_ || &owner_->Entries() != entries_)
        return nullptr;
    // The heavy entries lead the order by weight.
    const std::vector<uint32_t>& order = ByWeight();
    size_t count = 0;
    uint64_t heavy = 0;
    while (count < order.size() && PostingBound::Rescaled((*entries_)[order[count]].weight.weight) >= least)
        heavy += (*entries_)[order[count++]].recordCount;
    if (count == order.size() || heavy * 2 > size_ - at_ || owner_->Nests())
        return nullptr;
    auto result = boost::make_shared<SearchResult>(owner_->GetTable(), translator_, block_);
    // In entry order, as the run merges equal words.
    std::vector<uint32_t> kept(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count));
    std::sort(kept.begin(), kept.end());
    result->Entries().reserve(count);
    for (const uint32_t n : kept)
        result->Entries().push_back((*entries_)[n]);
    auto cursor = boost::make_shared<DictionaryCursor>(result, result->Entries(), translator_, block_, excludeMarked_);
    const uint32_t here = match_.rangeBegin.record;
    // A skip passes the match it stands at: the first one is passed only
    // when it begins before the current match. A range that began before
    // that was read with its earlier record.
    const Match* m = cursor->Current();
    if (m && m->rangeBegin.record < here)
        m = cursor->SkipTo(Druid{0, here});
    if (m && m->rangeBegin.record < here)
        cursor->Next();
    return cursor;
}

const std::vector<uint32_t>& DictionaryCursor::ByWeight() const
{
    if (!byWeight_)
        byWeight_ = owner_->ByWeight();
    return *byWeight_;
}

uint32_t DictionaryCursor::Reposition(uint32_t entry, uint32_t target) const
{
    const PostingEntry& e = (*entries_)[entry];
    // The index may lie behind words passed at once (see ahead_): they have
    // their own records as ranges, below the target, so none is kept, and
    // the search finds the same word.
    const uint32_t from = ahead_[entry];
    // First word from the current one whose record number exceeds the target.
    uint32_t lo = from, hi = e.recordCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (e.Record(mid).ToDruid().record > target)
            hi = mid;
        else
            lo = mid + 1;
    }
    const uint32_t found = lo;
    if (found == from)
        return from;
    const Wruid before = e.Record(found - 1);
    if (target < translator_->WordEnd(before, hint_).record) {
        const uint32_t r = before.ToDruid().record;
        uint32_t p = found - 1;
        while (p > from && e.Record(p - 1).ToDruid().record == r)
            --p;
        return p;
    }
    return found;
}

// The words from the current one up to `end` (the first word beyond the
// target) are few: each entry's last record at or below the target is seen
// on the way.
void DictionaryCursor::SkipByScan(uint32_t target, size_t end)
{
    // Only the stamps need clearing: an entry's other fields are set when
    // its stamp is first met.
    if (!seen_) {
        seen_.reset(new Seen[ahead_.size()]);
        seenStamps_.assign(ahead_.size(), 0);
    }
    if (++stamp_ == 0) {
        std::fill(seenStamps_.begin(), seenStamps_.end(), 0u);
        stamp_ = 1;
    }
    touched_.clear();
    for (size_t k = at_; k < end; ++k) {
        if (!Alive(k))
            continue;
        const MergedPosting& m = merged_[k];
        Seen& s = seen_[m.entry];
        if (seenStamps_[m.entry] != stamp_) {
            seenStamps_[m.entry] = stamp_;
            s = Seen{m.index, m.index, m.word, m.aside};
            touched_.push_back(m.entry);
            continue;
        }
        // The record of the word seen last is that of its merged word.
        if (Wruid{s.word}.ToDruid().record != Wruid{m.word}.ToDruid().record)
            s.start = m.index;
        s.last = m.index;
        s.word = m.word;
        s.aside = m.aside;
    }
    for (uint32_t n : touched_) {
        const Seen& s = seen_[n];
        const Wruid w{s.word};
        const uint32_t end = aside_ && !w.StartByLookup() ? s.aside : translator_->WordEnd(w, hint_).record;
        ahead_[n] = target < end ? s.start : s.last + 1;
    }
    at_ = NextAlive(at_);
}

// One entry whose words are the merged run as they are (word k is the
// entry's word k, and every word from the current one is alive): the words
// of the last record at or below the target stay when its range holds the
// target, as a scan would find.
void DictionaryCursor::SkipOneEntry(uint32_t target, size_t end)
{
    const size_t last = end - 1;
    const Wruid before{merged_[last].word};
    size_t keep = end;
    const uint32_t ends =
        aside_ && merged_[last].HasEnd() ? merged_[last].aside : translator_->WordEnd(before, hint_).record;
    if (target < ends) {
        const uint32_t r = before.ToDruid().record;
        keep = last;
        while (keep > at_ && Wruid{merged_[keep - 1].word}.ToDruid().record == r)
            --keep;
    }
    ahead_[0] = merged_[keep < size_ ? keep : last].index + (keep < size_ ? 0 : 1);
    at_ = keep;
}

bool DictionaryCursor::OwnRangesUpTo(size_t end) const
{
    if (!bounds_ || end <= at_)
        return false;
    for (size_t b = at_ / PostingBounds::kBlockWords, last = (end - 1) / PostingBounds::kBlockWords; b <= last; ++b)
        if (!bounds_->OwnRanges(b))
            return false;
    return true;
}

// Every word from the current one up to `end` (the first word beyond the
// target) has its own record as range: the words alive at the target's
// record stay, as their ranges hold the target, and every word before them
// is passed, as a scan would find.
void DictionaryCursor::SkipOwnRanges(uint32_t target, size_t end)
{
    at_ = NextAlive(FirstWordFrom(at_, end, uint64_t(target) << 10));
}

// A long way to the target: each entry finds its place by a binary search;
// the first word alive is the lowest word an entry keeps at or below the
// target, or else the first word beyond it.
void DictionaryCursor::SkipByEntries(uint32_t target, size_t end)
{
    size_t first = end;
    for (uint32_t n = 0; n < ahead_.size(); ++n) {
        const PostingEntry& e = (*entries_)[n];
        if (ahead_[n] >= e.recordCount || e.Record(ahead_[n]).ToDruid().record > target)
            continue;
        ahead_[n] = Reposition(n, target);
        if (ahead_[n] >= e.recordCount)
            continue;
        const uint32_t word = e.Record(ahead_[n]).word;
        if (Wruid{word}.ToDruid().record > target)
            continue;
        // Kept below the target: find the word in the merged run.
        size_t lo = at_, hi = end;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            const MergedPosting& m = merged_[mid];
            if (m.word < word || (m.word == word && (m.entry != n ? m.entry < n : m.index < ahead_[n])))
                lo = mid + 1;
            else
                hi = mid;
        }
        first = std::min(first, lo);
    }
    at_ = NextAlive(first);
}

const Match* DictionaryCursor::SkipTo(const Druid& target)
{
    if (live_ == 0)
        return nullptr;
    if (valid_)
        PassRange();
    if (at_ < size_ && Wruid{merged_[at_].word}.ToDruid().record < target.record) {
        // The first word beyond the target. The walk mostly skips a short
        // way: the search gallops from the current word before it halves.
        const uint64_t bound = (uint64_t(target.record) + 1) << 10;
        size_t lo = at_ + 1, hi = at_ + 1;
        for (size_t step = 1; hi < size_ && merged_[hi].word < bound; step *= 2) {
            lo = hi + 1;
            hi = at_ + 1 + step;
        }
        lo = FirstWordFrom(lo, std::min(hi, size_), bound);
        // Words kept below the target may leave others before it passed;
        // every word from the first one beyond it on is alive.
        aliveFrom_ = std::max(aliveFrom_, lo);
        if (ahead_.size() == 1 && keep_->inEntryOrder)
            SkipOneEntry(target.record, lo);
        else if (OwnRangesUpTo(lo))
            SkipOwnRanges(target.record, lo);
        else if (lo - at_ <= 8 * ahead_.size() + 64)
            SkipByScan(target.record, lo);
        else
            SkipByEntries(target.record, lo);
    }
    Fill();
    return Current();
}

uint32_t MostPositionsAtOneRecord(const std::vector<const SearchResult*>& results, uint32_t enough)
{
    if (enough == 0)
        return 0;
    // Each posting once: cursors of several words may share postings.
    std::vector<std::pair<const uint8_t*, uint32_t>> postings;
    const RecordTranslator* translator = nullptr;
    for (const SearchResult* result : results) {
        if (!result->Translator())
            return enough;
        if (translator && translator != result->Translator())
            return enough;
        translator = result->Translator();
        for (const PostingEntry& e : result->Entries())
            if (e.records && e.recordCount)
                postings.emplace_back(e.records, e.recordCount);
    }
    std::sort(postings.begin(), postings.end());
    postings.erase(std::unique(postings.begin(), postings.end()), postings.end());
    // What each posting alone can give, worked out once per dictionary: the
    // sum of the postings' places, and no more than their positions.
    {
        uint64_t sum = 0;
        uint32_t positions = 0;
        for (const auto& p : postings) {
            const RecordTranslator::Places places = translator->PlacesOf(p.first, p.second);
            sum += places.most;
            positions |= places.positions;
        }
        const uint64_t places = std::min<uint64_t>(sum, static_cast<uint32_t>(__builtin_popcount(positions)));
        if (places < enough)
            return static_cast<uint32_t>(places);
    }
    // Together, over the ranges the postings' words begin.
    struct Word {
        uint32_t record;
        uint32_t position;
    };
    struct Start {
        uint32_t begin;
        uint32_t end;
        uint32_t position;
    };
    std::vector<Word> words;
    std::vector<Start> starts;
    RecordTranslator::Hint hint;
    for (const auto& p : postings) {
        PostingEntry e;
        e.records = p.first;
        e.recordCount = p.second;
        for (uint32_t i = 0; i < e.recordCount; ++i) {
            const Wruid w = e.Record(i);
            const auto range = translator->WordRange(w, hint);
            words.push_back(Word{w.ToDruid().record, w.Position()});
            starts.push_back(Start{range.first.record, range.second.record, w.Position()});
        }
    }
    std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.record < b.record; });
    std::sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) { return a.begin < b.begin; });
    // Per record where a range begins: the positions of the matches that
    // begin their range there, and of every record word inside the widest
    // such range.
    uint32_t most = 0;
    uint64_t budget = 64 * uint64_t(words.size()) + 1024;
    for (size_t k = 0; k < starts.size();) {
        const uint32_t begin = starts[k].begin;
        uint32_t end = begin;
        uint32_t mask = 0;
        for (; k < starts.size() && starts[k].begin == begin; ++k) {
            end = std::max(end, starts[k].end);
            mask |= 1u << starts[k].position;
        }
        auto it = std::lower_bound(words.begin(), words.end(), begin,
                                   [](const Word& w, uint32_t r) { return w.record < r; });
        for (; it != words.end() && it->record < end && mask != 0xFFFFu; ++it) {
            mask |= 1u << it->position;
            if (budget-- == 0)
                return enough;
        }
        most = std::max(most, static_cast<uint32_t>(__builtin_popcount(mask)));
        if (most >= enough)
            return enough;
    }
    return most;
}

} // namespace Impl
} // namespace Binary
} // namespace Dictionary
} // namespace UniSearch
