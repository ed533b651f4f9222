#pragma once
// Word-search results: the collector that turns reported words into postings
// per table, the per-table result, the result mapping with its status word,
// and the cursor that merges a result's record runs into matches.
#include "searchindex/dictionary.h"
#include "searchindex/dictionary_image.h"
#include "searchindex/metadata.h"

#include <boost/enable_shared_from_this.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace UniSearch {
namespace Dictionary {
namespace Binary {
namespace Impl {

// A candidate that costs more than this, with or without the completion's
// penalty, is dropped by the collector and changes nothing.
constexpr uint32_t kMaxCandidateCost = 162;

struct PostingEntry {
    const uint8_t* records = nullptr; // the first record word, or null
    uint32_t recordCount = 0;
    Structural::Span weight;
    uint8_t marked = 0;
    Wruid Record(uint32_t i) const
    {
        Wruid w;
        w.word = unicore::DecodeFixed32(records + 4ull * i);
        return w;
    }
};

// The record words of several posting entries merged into one ascending
// run: each word with its entry, its index in the entry and a record of its
// range that a cursor reads beside the word instead of in the translator's
// lookups: where the word's range begins when its start is looked up, else
// where the word's own range ends (RecordTranslator::WordEnd).
struct MergedPosting {
    uint32_t word;
    uint32_t entry;
    uint32_t index;
    uint32_t aside;
    // The end of the word's own range, when it is kept aside.
    bool HasEnd() const { return !Wruid{word}.StartByLookup(); }
};

struct MergedPostings {
    std::vector<MergedPosting> words;
    // The entries' words, one entry after another, as they stand.
    bool inEntryOrder = false;
    // The words' records aside are set (else 0, and cursors look them up).
    bool aside = false;
    // The records aside are set with a translator: a run that many searches
    // read (that of a kept result) costs them once.
    static boost::shared_ptr<const MergedPostings> Build(const std::vector<PostingEntry>& entries,
                                                         const RecordTranslator* translator);
};

// The best that the record words of a merged run can still give from one
// word onwards: the highest weight rescaled as a linked result rescales it
// (w * 100 / 250 in 32 bits), the smallest word count of a record word
// without element (kNoWords when there is none), whether any word is left,
// and the highest weight of a record word without element whose record has
// at most a given number of words (one that can begin a complete record of
// a phrase of that many words), with whether there is one. `at[k]` covers
// the words from k to the end; the item after the last word covers none.
struct PostingBound {
    static constexpr uint16_t kNoWords = 0xFFFF;
    uint32_t weight = 0;
    uint16_t words = kNoWords;
    bool any = false;
    bool completeAny = false;
    uint32_t completeWeight = 0;
    static uint32_t Rescaled(uint32_t weight) { return weight * 100u / 250u; }
};

class PostingBounds {
public:
    // `completeWords`: the word count up to which a record can be complete.
    static boost::shared_ptr<const PostingBounds> Build(const std::vector<PostingEntry>& entries,
                                                        const MergedPostings& merged, RecordBlock block,
                                                        bool excludeMarked, uint32_t completeWords);
    // The bound of the words from k to the end (k up to the run's size).
    PostingBound At(size_t k) const
    {
        if (wide_.empty()) {
            const Small s = small_[k];
            PostingBound b;
            b.weight = s.weight;
            b.completeWeight = s.completeWeight;
            b.words = s.flags & kHasWords ? s.words : PostingBound::kNoWords;
            b.any = (s.flags & kAny) != 0;
            b.completeAny = (s.flags & kCompleteAny) != 0;
            return b;
        }
        return wide_[k];
    }
    size_t Size() const { return wide_.empty() ? small_.size() : wide_.size(); }
    // The run in blocks of kBlockWords words: per block whether every word
    // of an entry that counts has its own record inside the record block as
    // range (left-out entries' words are never alive), so that a skip over
    // the block needs no lookups. One flag per block.
    static constexpr size_t kBlockWords = 64;
    bool OwnRanges(size_t block) const { return block < ownRanges_.size() && ownRanges_[block] != 0; }
    // The bytes that the bounds of a run of n words take, with entries whose
    // highest weight is `weight`.
    static size_t MemoryBytesFor(size_t n, uint32_t weight)
    {
        return (n + 1) * (Narrow(weight) ? sizeof(Small) : sizeof(PostingBound)) +
               (n + kBlockWords - 1) / kBlockWords;
    }

private:
    // Rescaled weights of up to 255 (those of weight up to 250, which every
    // searched word has) take one byte each; otherwise the bounds are kept
    // as they are.
    enum : uint8_t { kAny = 1, kCompleteAny = 2, kHasWords = 4 };
    static bool Narrow(uint32_t weight) { return weight <= 637; }
    static constexpr uint32_t kLeftOut = 0xFFFFFFFFu; // a marked entry left out
    struct Small {
        uint8_t weight;
        uint8_t completeWeight;
        uint8_t words;
        uint8_t flags;
    };
    std::vector<Small> small_;
    std::vector<PostingBound> wide_;
    std::vector<uint8_t> ownRanges_;
};

// The word lengths the collector asks the suggestor for.
class WordLengths {
public:
    virtual ~WordLengths() = default;
    virtual uint32_t GetWordLength(uint32_t word) const = 0;
};

class SearchResult : public WordSearchResult, public boost::enable_shared_from_this<SearchResult> {
public:
    SearchResult(const Table* table, const RecordTranslator* translator, RecordBlock block)
        : table_(table), translator_(translator), block_(block)
    {
    }
    boost::shared_ptr<Collections::Iterator<Match>> GetIterator() const override { return GetMatches(false); }
    boost::shared_ptr<MatchIterator> GetMatches(bool excludeMarked) const override;

    std::vector<PostingEntry>& Entries() { return entries_; }
    const std::vector<PostingEntry>& Entries() const { return entries_; }
    const Table* GetTable() const { return table_; }
    const RecordTranslator* Translator() const { return translator_; }
    // Every record word of the entries in one ascending run, built on first
    // use and shared by the cursors of this result (with the records aside
    // once the result is shared).
    boost::shared_ptr<const MergedPostings> Merged() const;
    // The bounds of the merged run, with or without the marked entries, for
    // records complete up to `completeWords` words; built on first use (and
    // again when asked for another word count).
    boost::shared_ptr<const PostingBounds> Bounds(bool excludeMarked,
                                                  uint32_t completeWords = PostingBound::kNoWords) const;

    // The entries' indexes, the heaviest first (equal weights in entry
    // order): a reader of the entries of some weight or more reads a
    // prefix. Built on first use and kept.
    boost::shared_ptr<const std::vector<uint32_t>> ByWeight() const;
    // Whether a cursor's match may hold a word whose own range begins
    // elsewhere (a range of one record word holding others of their own):
    // then a cursor over some of the entries may begin its matches
    // elsewhere. Found on first use by one pass over the run, and kept.
    bool Nests() const;

    // Makes the result ready to be read by searches on several threads at
    // once: its entries stay as they are from now on, and the merged run and
    // bounds are built under a lock on first use and kept (bounds for the
    // latest kSharedBounds choices of marked entries and word count).
    void Share();
    bool Shared() const { return shared_; }
    static constexpr size_t kSharedBounds = 2;
    // The most bytes the result takes once shared, with its merged run and
    // every bounds kept.
    size_t SharedBytes() const;

private:
    std::vector<PostingEntry> entries_;
    mutable boost::shared_ptr<const MergedPostings> merged_;
    mutable boost::shared_ptr<const std::vector<uint32_t>> byWeight_;
    mutable int nests_ = -1; // unknown
    mutable boost::shared_ptr<const PostingBounds> bounds_[2];
    mutable uint32_t boundsWords_[2] = {0, 0};
    bool shared_ = false;
    struct KeptBounds {
        bool excludeMarked;
        uint32_t completeWords;
        boost::shared_ptr<const PostingBounds> bounds;
    };
    mutable std::mutex keptLock_;
    mutable std::vector<KeptBounds> keptBounds_;
    mutable size_t nextKept_ = 0;
    const Table* table_;
    const RecordTranslator* translator_;
    RecordBlock block_;
};

class WordSearchResultsImpl
    : public Collections::Impl::MappingImpl<WordSearchResultsImpl, const Table*, WordSearchResultPtr, WordSearchResults>,
      public std::map<const Table*, WordSearchResultPtr> {
public:
    explicit WordSearchResultsImpl(Pair status) : status_(status) {}
    Pair GetStatus() const override { return status_; }

private:
    Pair status_;
};

class WordResultCollector {
public:
    WordResultCollector(const WordLengths& suggestor, const PostingsIndex& postings, const WordSearchOptions& options,
                        const TableSet& tables, const Metadata* metadata, const RecordTranslator* translator,
                        RecordBlock block);
    void AddWord(const Candidate& candidate);
    boost::shared_ptr<WordSearchResults> Finish();

private:
    const WordLengths& suggestor_;
    PostingsIndex postings_;
    WordSearchOptions options_;
    std::vector<boost::shared_ptr<SearchResult>> results_;
    // The result of each table id; null for tables not searched.
    SearchResult* index_[256] = {};
    Pair status_{0, StatusNoSufficientWord};
    Structural::Span best_;
};

// The matches of a result in record order. The cursor walks the merged run
// of every entry's record words once; each entry keeps the index of its first
// word still ahead, so that a skip may keep an entry on an earlier record
// whose range holds the target while the others move past it.
class DictionaryCursor : public MatchIterator {
public:
    DictionaryCursor(boost::shared_ptr<const SearchResult> owner, const std::vector<PostingEntry>& entries,
                     const RecordTranslator* translator, RecordBlock block, bool excludeMarked);
    const Match* Current() const override { return valid_ ? &match_ : nullptr; }
    const Match* Next() override;
    const Match* NextOccurrence() override;
    const Match* SkipTo(const Druid& target) override;
    // The best that the matches from the current one onwards can give, with
    // records complete up to `completeWords` words; the widest bound (weight
    // 250, a record of no words) when the cursor was not made by its result.
    PostingBound Remaining(uint32_t completeWords = PostingBound::kNoWords) const;
    // How far the matches from the current one on stay light: the first
    // record below `end` at which a word alive lies of an entry of rescaled
    // weight `least` or more; `end` when there is none. The current match's
    // record when some word up to there, or at that record, has a range
    // that is not its own record inside the record block, or when the
    // cursor was not made by its result; `end` when it stands at no match.
    // Skipping to the answer passes only light words whose ranges end
    // before it. Reads the blocks of the bounds last asked for
    // (Remaining()), or of those for any word count.
    uint32_t LightUpTo(uint32_t least, uint32_t end) const;
    // Where the next word of an entry of rescaled weight `least` or more
    // begins its own range: the current match's record when that match
    // holds such a word (or when the cursor was not made by its result),
    // kNoHeavy when no such word is left. Every match before that record
    // holds light words only (the match holding the word may begin before
    // it, where an earlier range holds it): a skip there passes light
    // matches alone. Each heavy entry finds its next word by a binary
    // search, so that the light words between are never read.
    static constexpr uint32_t kNoHeavy = 0xFFFFFFFFu;
    uint32_t HeavyFrom(uint32_t least) const;
    // A cursor over the entries of rescaled weight `least` or more only,
    // standing at the first of their matches that begins its range at or
    // beyond the current match's record: what a reader that needs no
    // lighter match goes on with, at a cost of its own words. Null when the
    // cursor was not made by its result, stands at no match, or when the
    // heavy entries hold more than half of the words still ahead (then
    // nothing is gained).
    boost::shared_ptr<DictionaryCursor> Heavier(uint32_t least) const;

private:
    bool Alive(size_t k) const { return merged_[k].index >= ahead_[merged_[k].entry]; }
    size_t NextAlive(size_t k) const
    {
        while (k < size_ && !Alive(k))
            ++k;
        return k;
    }
    void Fill();
    void RefreshWordFields();
    bool AdvanceWithinMatch();
    void PassRange();
    // Moves one entry past the words below the target, keeping the words of
    // its last record at or below the target when that record's range holds
    // the target. Answers the entry's new first word.
    uint32_t Reposition(uint32_t entry, uint32_t target) const;
    void SkipByScan(uint32_t target, size_t end);
    void SkipOneEntry(uint32_t target, size_t end);
    void SkipByEntries(uint32_t target, size_t end);
    // Whether the blocks show that every word from the current one up to
    // `end` has its own record as range (false without blocks).
    bool OwnRangesUpTo(size_t end) const;
    // The first word in [lo, hi) of the merged run at or above `bound`
    // (hi when none is).
    size_t FirstWordFrom(size_t lo, size_t hi, uint64_t bound) const
    {
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (merged_[mid].word < bound)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    void SkipOwnRanges(uint32_t target, size_t end);

    boost::shared_ptr<const SearchResult> owner_;
    boost::shared_ptr<const MergedPostings> keep_;
    const std::vector<PostingEntry>* entries_;
    const MergedPosting* merged_ = nullptr;
    bool aside_ = false; // the run's records aside are set
    size_t size_ = 0;
    size_t at_ = 0;           // the current word: the first one alive
    // By entry: the index of its first word alive. Words passed at once (a
    // skip over words of their own records) are left out of it: an entry's index may lie behind them. Such words
    // have their own records as ranges, below the current word's record;
    // Alive() reads right from the current word on.
    std::vector<uint32_t> ahead_;
    // Every counted word from aliveFrom_ on is alive (a skip may keep words
    // of an earlier record while the others before its target are passed).
    size_t aliveFrom_ = 0;
    size_t live_ = 0;         // entries not left out as marked
    // By entry, what a scan saw of it; its fields hold only while the
    // entry's stamp is the scan's.
    struct Seen {
        uint32_t last;  // index in the entry of the last word seen
        uint32_t start; // index of the first word seen of that word's record
        uint32_t word;  // the record word seen last
        uint32_t aside; // and its record aside
    };
    std::unique_ptr<Seen[]> seen_;
    std::vector<uint32_t> seenStamps_;
    std::vector<uint32_t> touched_;
    uint32_t stamp_ = 0;
    const RecordTranslator* translator_;
    mutable RecordTranslator::Hint hint_;
    RecordBlock block_;
    Match match_;
    bool valid_ = false;
    bool excludeMarked_ = false;
    mutable boost::shared_ptr<const PostingBounds> bounds_;
    mutable uint32_t boundsWords_ = 0;
    // The owner's entries by weight (ByWeight), taken on first need.
    const std::vector<uint32_t>& ByWeight() const;
    mutable boost::shared_ptr<const std::vector<uint32_t>> byWeight_;
};

// The most distinct positions that the matches of cursors over the given
// results can show at one record: every match a cursor holds at a time (its
// current one and the further ones of its range) begins its range at one
// record, and the further ones lie inside that range. Counts every record
// word of the results' entries (marked ones too), each posting once; answers
// at most `enough` (also when the count would take too long).
uint32_t MostPositionsAtOneRecord(const std::vector<const SearchResult*>& results, uint32_t enough);

} // namespace Impl
} // namespace Binary
} // namespace Dictionary
} // namespace UniSearch
