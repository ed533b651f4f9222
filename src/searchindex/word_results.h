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
    // The run in blocks of kBlockWords words, with what a cursor that passes
    // idle words of their own records (see DictionaryCursor::NextWhileIdle)
    // needs to pass a block whole. Only the words of entries that count are
    // read (left-out entries' words are never alive). A word begins a record
    // when the counted word before it lies at another record.
    static constexpr size_t kBlockWords = 64;
    static constexpr uint8_t kNoWord = 0xFF;
    struct Block {
        // Records begun by the counted words before the block.
        uint32_t recordsBefore = 0;
        // One more than the highest rescaled weight of the block's words
        // that cannot begin a complete record (an element, or a record of
        // more than one word), and of those that can; 0 when there is none,
        // kNoWord when it is kNoWord or more, or when some word's range is
        // not its own record inside the record block (the block is never
        // passed whole).
        uint8_t plain = 0;
        uint8_t complete = 0;
        // The offsets in the block of the first and the last word that
        // begins a record (kNoWord when none does).
        uint8_t first = kNoWord;
        uint8_t last = kNoWord;
    };
    // One block per kBlockWords words, then one more whose recordsBefore
    // counts every record of the run.
    const std::vector<Block>& Blocks() const { return blocks_; }
    // The bytes that the bounds of a run of n words take, with entries whose
    // highest weight is `weight`.
    static size_t MemoryBytesFor(size_t n, uint32_t weight)
    {
        return (n + 1) * (Narrow(weight) ? sizeof(Small) : sizeof(PostingBound)) +
               ((n + kBlockWords - 1) / kBlockWords + 1) * sizeof(Block);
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
    std::vector<Block> blocks_;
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
    // Which matches a run of Next() calls may pass: those whose range holds
    // record words (its first one and the further ones alive) of rescaled
    // weights below `plainBelow`, or below `completeBelow` for a word without
    // element whose record has at most one word.
    struct IdleWeights {
        uint64_t plainBelow = ~uint64_t(0);
        uint64_t completeBelow = ~uint64_t(0);
        bool Any() const { return plainBelow != ~uint64_t(0) || completeBelow != ~uint64_t(0); }
    };
    // Calls Next() once, then again while the match it moved to begins its
    // range above `floor` and below `end` and is idle, at most `most` times
    // in all; answers how many calls it made, and sets `more` when it ended
    // at `most` at a match it could have passed. The matches passed on the
    // way are not filled in.
    // With `goOn`, a run that has made `most` calls and stands at a match it
    // could pass goes on for `period` calls more, again and again, while the
    // bound Remaining(completeWords) gives there is `same` (its word count
    // aside, and its complete weight when no complete word is left), or
    // whatever it is when `always` is set.
    struct GoOn {
        uint32_t period = 0;
        uint32_t completeWords = PostingBound::kNoWords;
        bool always = false;
        PostingBound same;
    };
    uint32_t NextWhileIdle(uint32_t floor, uint32_t end, uint32_t most, const IdleWeights& idle, bool& more,
                           const GoOn* goOn = nullptr);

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
    enum class OwnRecords { Stopped, Ended, AtMost, Other };
    OwnRecords PassOwnRecords(uint32_t floor, uint32_t end, uint32_t& most, const GoOn* goOn, uint32_t& calls,
                              size_t& beyond);
    // From the word `at`, the first word of its block's first record, the
    // run passes whole blocks of idle words of their own records below
    // `end` as PassOwnRecords would pass them word by word, up to the last
    // record begun in the last such block; answers that word (`at` when no
    // block is passed), with the calls made and the limit raised as the
    // steps would have done it.
    size_t PassBlocks(size_t at, uint32_t end, uint32_t& most, const GoOn* goOn, uint32_t& calls);
    // Whether a run that has made `most` calls goes on (see NextWhileIdle),
    // and then how many calls it may make in all.
    bool GoesOn(const GoOn* goOn, uint32_t& most) const;
    bool AdvanceWithinMatch();
    void PassRange();
    // Per entry whether its words are idle as words that cannot begin a
    // complete record (kIdlePlain) and as words that can (kIdleComplete), for
    // the given weights; kept until asked for other weights.
    enum : uint8_t { kIdlePlain = 1, kIdleComplete = 2 };
    const uint8_t* IdleClasses(const IdleWeights& idle);
    // Whether the current match and the further words alive in its range
    // are idle; when they are, `beyond` is the first word alive past the
    // range (the size of the run when none).
    bool RangeIdle(const uint8_t* classes, size_t& beyond) const;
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
    // run that passes blocks whole, a skip over words of their own records)
    // are left out of it: an entry's index may lie behind them. Such words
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
    std::vector<uint8_t> idleClasses_;
    IdleWeights classesFor_;
    mutable boost::shared_ptr<const PostingBounds> bounds_;
    mutable uint32_t boundsWords_ = 0;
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
