#pragma once
// Coverage maps, the multi-cursor over the matches of a table's words and
// the linkage conditions between the tables of a scheme.
#include "searchindex/structural_ranking.h"

#include <boost/container/flat_map.hpp>
#include <boost/container/small_vector.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <vector>

namespace UniSearch {
namespace Dictionary {
namespace Binary {
namespace Impl {
class DictionaryCursor;
} // namespace Impl
} // namespace Binary
} // namespace Dictionary
} // namespace UniSearch

namespace UniSearch {
namespace Structural {
namespace Impl {

// Which words have a current result at or before a record (phrases of up
// to 64 words keep their bits inline).
class Coverage {
public:
    explicit Coverage(size_t n) : bits_((n + 63) / 64, 0), size_(n) {}
    void SetBit(size_t i)
    {
        bits_[i / 64] |= uint64_t(1) << (i % 64);
        verdict_ = 0;
    }
    void OrWith(const Coverage& other);
    bool IsComplete(const PhraseContext& phrase) const;
    bool Bit(size_t i) const { return (bits_[i / 64] >> (i % 64)) & 1u; }

private:
    boost::container::small_vector<uint64_t, 1> bits_;
    size_t size_;
    mutable uint32_t verdict_ = 0; // 0 unknown, 1 complete, 2 incomplete
};

class CoverageMap {
public:
    CoverageMap(const PhraseContext& phrase, const std::vector<boost::optional<LinkedResult>>& current);
    void Merge(const CoverageMap& other);
    bool IsCoveredUpTo(const Locator& l) const;
    // Empty (absent) when there is none.
    Locator NextCompleteAfter(const Locator& l) const;

    struct Entry {
        Locator locator;
        Coverage coverage;
    };
    using Entries = boost::container::flat_map<uint32_t, Entry>;
    const Entries& GetEntries() const { return entries_; }

private:
    void Accumulate();
    Entries entries_;
    const PhraseContext* phrase_;
};

// What a merged CoverageMap answers, from plain bit masks, for phrases of up
// to 64 words: the entries are kept as they arrive (a record, a word's bit,
// the locator). Of several entries on one record the first one's locator
// stands, as in the map. Reused from step to step.
class CoverageList {
public:
    static constexpr size_t kMaxWords = 64;
    // Empties the list for a phrase of n words (n at most kMaxWords).
    void Reset(const PhraseContext& phrase, size_t n);
    // The entry of a word at the result's record, whose locator stands for
    // it (the result must outlive the list's answers).
    void Add(const LinkedResult& at, size_t word)
    {
        if (word >= kMaxWords)
            return; // no such word in a phrase the list was reset for
        items_.push_back(Item{&at, at.Record(), static_cast<uint32_t>(word)});
    }
    void AddCurrent(const std::vector<boost::optional<LinkedResult>>& current);
    // Some entry lies at or before the record, and every required word has
    // one there.
    bool IsCoveredUpTo(uint32_t record) const;
    // Per word its lowest record among the entries (set for the words in
    // `seen` only), and the lowest record of all (absent: no entry).
    struct Firsts {
        uint32_t first[kMaxWords] = {};
        uint64_t seen = 0;
        uint32_t lowest = 0;
        bool any = false;
    };
    void TakeFirsts(Firsts& out) const;
    uint64_t Required() const { return required_; }
    // What IsCoveredUpTo answers for a list of the given entries (as their
    // firsts) and of the matches `own` of a node (word i at current[i]),
    // for the required words.
    static bool CoveredWith(const Firsts& fixed, uint64_t required,
                            const std::vector<boost::optional<LinkedResult>>& own, uint32_t record);
    // The locator of the first record beyond the given one at which every
    // required word has an entry; absent when there is none.
    Locator NextCompleteAfter(uint32_t record);
    // An entry kept apart from a list, with its locator.
    struct Entry {
        uint32_t record;
        uint32_t word;
        Locator locator;
    };
    void TakeEntries(std::vector<Entry>& out) const;
    // What IsCoveredUpTo (as `covered`) and NextCompleteAfter answer for the
    // list of the matches `own` (word i at own[i]), then the entries `kept`,
    // then this list's entries, in that order.
    Locator NextCompleteWith(const std::vector<boost::optional<LinkedResult>>& own, const std::vector<Entry>& kept,
                             uint32_t record, bool& covered) const;

private:
    struct Item {
        const LinkedResult* at;
        uint32_t record;
        uint32_t word;
    };
    std::vector<Item> items_;
    uint64_t required_ = 0;
    size_t words_ = 0;
    const PhraseContext* phrase_ = nullptr;
};

class SchemeTree;

class LinkageCondition {
public:
    // Whether node's current record range goes with the candidate top.
    virtual bool Accepts(const SchemeTree& node, const LinkedResult* top) const = 0;
    virtual std::unique_ptr<CoverageMap> MakeCoverage(const SchemeTree& node) const = 0;
    // The entries MakeCoverage would hold, in its order.
    virtual void AddCoverage(const SchemeTree& node, CoverageList& out) const = 0;
    virtual bool IsConsistent(const ChosenSet& chosen, const LinkedResult& result) const = 0;
    virtual ~LinkageCondition() = default;
};

// Records link when their ranges nest.
class BasicLinkageCondition : public LinkageCondition {
public:
    bool Accepts(const SchemeTree& node, const LinkedResult* top) const override;
    std::unique_ptr<CoverageMap> MakeCoverage(const SchemeTree& node) const override;
    void AddCoverage(const SchemeTree& node, CoverageList& out) const override;
    bool IsConsistent(const ChosenSet&, const LinkedResult&) const override { return true; }
};

// A match without element counts only inside a record of the parent table.
class MustBeParentCondition : public BasicLinkageCondition {
public:
    bool Accepts(const SchemeTree& node, const LinkedResult* top) const override;
    std::unique_ptr<CoverageMap> MakeCoverage(const SchemeTree& node) const override;
    void AddCoverage(const SchemeTree& node, CoverageList& out) const override;
    bool IsConsistent(const ChosenSet& chosen, const LinkedResult& result) const override;
};

class MultiCursor {
public:
    struct CursorSlot {
        const Table* table = nullptr;
        boost::shared_ptr<Dictionary::MatchIterator> iterator;
    };

    explicit MultiCursor(const std::vector<CursorSlot>& slots);
    bool IsFresh() const { return fresh_; }
    void SetOwner(SchemeTree* owner) { owner_ = owner; }
    const LinkedResult* Top() const { return top_ ? &*top_ : nullptr; }
    // True when the cursor moved (its top may still be none); false when it
    // is exhausted or reached the bound.
    bool Advance(const Locator& bound);
    // The further matches of word i inside its current record range (read
    // once per position of the word).
    const std::vector<LinkedResult>& History(size_t i);
    const std::vector<boost::optional<LinkedResult>>& Current() const { return current_; }
    size_t Size() const { return cursors_.size(); }
    // The best that the matches still to come (current ones, read histories
    // and what the iterators hold ahead) can give: per word the highest
    // rescaled weight and whether it has any, and the highest of those
    // without element in a record of at most `words` words (the first match
    // of a complete record is one). False when an iterator cannot tell.
    struct WordBound {
        uint32_t weight = 0;
        bool any = false;
        uint32_t completeWeight = 0;
        bool completeAny = false;
    };
    using WordBounds = boost::container::small_vector<WordBound, 16>;
    bool Bound(uint32_t words, WordBounds& perWord, size_t leftOut = size_t(-1)) const;
    // Word i's part of Bound.
    void WordBoundOf(size_t i, uint32_t words, WordBound& bound) const;
    // The same for what a combination at the top's record can take from
    // this cursor: per word, the current match when it lies at the top's
    // record and the further matches of its range, read as a combination
    // reads them (History). False when an iterator is of an unknown kind.
    bool ColumnBound(uint32_t words, WordBounds& perWord);

    // Lets a node pass the steps whose emissions cannot enter the best
    // results without returning to the walk (on by default; off gives the
    // plain walk, for comparison).
    void SetPassIdleSteps(bool on) { passIdle_ = on; }
    bool PassesIdleSteps() const { return passIdle_; }
    // Lets a leaf of one live word pass a run of such steps by moving its
    // dictionary cursor alone (on by default; off passes them one by one).
    void SetPassIdleRuns(bool on) { passRuns_ = on; }
    // Every iterator is a dictionary cursor or empty.
    bool KnownIterators() const { return !unknownIterators_; }

private:
    bool Step(const Locator& bound, size_t only = size_t(-1));
    void TakeTop();
    void PassIdleSteps(const Locator& bound);

    std::vector<CursorSlot> cursors_;
    // Each slot's iterator as a dictionary cursor (null for other kinds),
    // and whether some iterator is neither one nor empty.
    std::vector<Dictionary::Binary::Impl::DictionaryCursor*> dictionaryCursors_;
    bool unknownIterators_ = false;
    std::vector<boost::optional<LinkedResult>> current_;
    std::vector<std::vector<LinkedResult>> histories_;
    std::vector<uint8_t> historyRead_;
    boost::optional<LinkedResult> top_;
    bool fresh_ = true;
    bool passIdle_ = true;
    bool passRuns_ = true;
    // While a leaf passes steps: the coverage of its ancestors, which do not
    // move meanwhile.
    const CoverageList::Firsts* fixedCoverage_ = nullptr;
    CoverageList::Firsts fixedFirsts_;
    std::vector<CoverageList::Entry> fixedEntries_;
    uint64_t fixedRequired_ = 0;
    SchemeTree* owner_ = nullptr;
};

} // namespace Impl
} // namespace Structural
} // namespace UniSearch
