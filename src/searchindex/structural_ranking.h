#pragma once
// Linked results of the structural search, their scoring, and the top-N
// collection of a phrase.
#include "searchindex/structural.h"

#include <boost/container/flat_set.hpp>
#include <boost/container/small_vector.hpp>
#include <boost/optional.hpp>

#include <map>
#include <set>
#include <vector>

namespace UniSearch {
namespace Structural {
namespace Impl {

using Dictionary::Druid;
using Dictionary::Pair;
using Dictionary::Table;
using Dictionary::TableSet;

// Results below this score never enter the results.
constexpr uint32_t MinimumRelevance = 55;
// The most candidate visits the choices of one record may make; past it the
// search keeps what it has scored so far.
constexpr uint32_t CombineBudget = 50000;
// How often (in candidate visits) the choices of a record ask the progress
// object.
constexpr uint32_t CombinePollInterval = 1024;

// Where a linked result lies: its record range and its element. Absent when
// the range begin's record number is 0.
struct Locator {
    Druid rangeBegin;
    Druid rangeEnd;
    Druid element;
    bool Absent() const { return rangeBegin.record == 0; }
    // This locator begins at or behind the end of the other.
    bool AtOrAfterEndOf(const Locator& other) const { return rangeBegin.record >= other.rangeEnd.record; }
};

struct LinkedResult {
    const Table* table = nullptr;
    Druid rangeBegin{0, 0};
    Druid rangeEnd{0, 1};
    Druid element{0, 0};
    Relevance relevance;
    Pair position{0, 0};
    Pair wordCount{0, 1};

    uint32_t Record() const { return rangeBegin.record; }
    bool HasElement() const { return element.record != 0; }
    Locator GetLocator() const { return Locator{rangeBegin, rangeEnd, element}; }
    // This result's range strictly encloses the other's.
    bool Encloses(const LinkedResult& other) const
    {
        return rangeBegin.record < other.rangeBegin.record && rangeEnd.record >= other.rangeEnd.record;
    }
    bool AtOrAfterEndOf(const LinkedResult& other) const { return rangeBegin.record >= other.rangeEnd.record; }
};

// (record, position) order.
struct ByRecordPosition {
    bool operator()(const LinkedResult& a, const LinkedResult& b) const
    {
        if (a.Record() != b.Record())
            return a.Record() < b.Record();
        return a.position.value < b.position.value;
    }
};

// The matches of one choice, at most one per (record, position).
using ChosenSet =
    boost::container::flat_set<LinkedResult, ByRecordPosition, boost::container::small_vector<LinkedResult, 8>>;

// A match rescaled to 0..100 (250 is a perfect match). Inline: every move
// of a cursor makes one.
inline boost::optional<LinkedResult> MakeLinkedResult(const Table* table, const Dictionary::Match* match)
{
    if (!match)
        return boost::none;
    Span perfect;
    Span::MakeDefault(perfect);
    const Span scaled{match->weight.first, match->weight.weight * 100u};
    const Span rescaled{scaled.first, scaled.weight / perfect.weight};
    LinkedResult r;
    r.table = table;
    r.rangeBegin = match->rangeBegin;
    r.rangeEnd = match->rangeEnd;
    r.element = match->element;
    r.relevance = Relevance(rescaled);
    r.position = match->position;
    r.wordCount = match->wordCount;
    return r;
}

// One raw result of a dictionary unit.
struct RawSearchResult {
    const Table* table = nullptr;
    Druid rangeBegin;
    Druid element;
    Pair position;
    Relevance relevance;
};
using RawSearchResults = std::vector<RawSearchResult>;

// Which of two results of one record with equal scores is kept: the lower
// table (in the dictionary's order), then the lower element record, then the
// lower position, then the heavier own weight, then the remaining words.
bool KeptBefore(const LinkedResult& a, const LinkedResult& b);

// The best results of a phrase: at most one per record and at most `limit`
// (0: no limit), ranked by score and, among equal scores, by record, the
// lower record first. What the collection holds does not depend on the order
// in which results arrive: a record keeps its best result (the higher score,
// then KeptBefore), and a full collection lets a new record in when it ranks
// above the lowest kept one. The results
// stay in slots that a full collection reuses; a heap of the slots gives the
// one to evict and a table of the records finds a record's slot, so that a
// search makes no allocation per result.
class TopResults {
public:
    explicit TopResults(uint32_t limit);
    // Inserts the result or drops it (below the minimum score, outside the
    // result tables, ranked below the lowest kept of a full collection, or
    // not before the kept result of its record).
    void Add(const LinkedResult& result, const TableSet& resultTables);
    bool Empty() const { return slots_.empty(); }
    size_t Size() const { return slots_.size(); }
    // Full: a new record enters only when it ranks above the lowest kept one.
    bool Full() const { return slots_.size() > static_cast<size_t>(limitMinusOne_); }
    uint32_t LowestScore() const { return heap_.empty() ? 0 : slots_[heap_.front()].score; }
    // The record of the kept result that leaves first (0 when empty).
    uint32_t LowestRecord() const { return heap_.empty() ? 0 : slots_[heap_.front()].record; }
    // Best first.
    void Take(RawSearchResults& out) const;

private:
    struct Slot {
        LinkedResult result;
        uint32_t score;
        uint32_t record;
        uint32_t heapAt; // the slot's place in the heap
    };
    // Whether slot a leaves before slot b: the lower score, then the higher
    // record.
    bool LeavesBefore(uint32_t a, uint32_t b) const
    {
        const Slot& x = slots_[a];
        const Slot& y = slots_[b];
        return x.score != y.score ? x.score < y.score : x.record > y.record;
    }
    void SiftUp(size_t at);
    void SiftDown(size_t at);
    // The record table: open addressing over a power of two of cells, each
    // the slot + 1 (0 empty, kGone a record that left).
    static constexpr uint32_t kGone = 0xFFFFFFFFu;
    static size_t CellOf(uint32_t record, size_t mask)
    {
        const uint32_t h = record * 0x9E3779B1u;
        return (h ^ (h >> 16)) & mask;
    }
    uint32_t Find(uint32_t record) const; // the slot, or kGone
    void Insert(uint32_t record, uint32_t slot);
    void Remove(uint32_t record);
    void Rebuild(size_t cells);

    std::vector<Slot> slots_;
    std::vector<uint32_t> heap_;
    std::vector<uint32_t> cells_;
    size_t gone_ = 0;
    uint32_t limitMinusOne_;
};

class PhraseContext;

// The highest score a choice of one match of every required word and of
// some optional words can reach when no match of word i weighs more than
// `weights[i]` (rescaled; words without matches are given as absent) and,
// unless `complete`, none of its records can be complete (no record without
// element has few enough words). 0 when a required word has no match.
struct WordWeight {
    uint32_t weight;
    bool optional;
    bool present;
    // The highest weight of the word's matches that can begin a complete
    // record, and whether it has one (read by ChoiceBound only).
    uint32_t completeWeight = 0;
    bool completePresent = false;
    // When `fullKnown`: the highest weight of the word's matches that can
    // stand in a complete record at all (first or not), and whether it has
    // one; otherwise every match is taken to be able to.
    uint32_t fullWeight = 0;
    bool fullPresent = false;
    bool fullKnown = false;
};
using WordWeights = boost::container::small_vector<WordWeight, 16>;
uint32_t ScoreBound(const WordWeights& weights, bool complete);
// How much of the bonus a choice can have: none, some groups complete but
// not all (K < G, so at most (N - 1) / N of it for N chosen matches), or
// every group complete.
enum class Bonus { None, Partial, Whole };
uint32_t ScoreBound(const WordWeights& weights, Bonus bonus);
// The same, knowing per word which of its matches can begin a complete
// record: a choice with a complete record holds one of them, so its bonus
// comes with that word's complete weight; without one there is no bonus.
// A choice whose every group is complete holds only matches that can stand
// in a complete record (the full weights); any other choice with a complete
// group has at most (N - 1) / N of the bonus.
uint32_t ChoiceBound(const WordWeights& weights);
// The score of a complete choice, carried by its bottom (most specific)
// result. Raises on an empty choice.
LinkedResult CalcLinkedResult(const ChosenSet& chosen);
void AddToTop(PhraseContext& phrase, const LinkedResult& result);
void TakeResults(PhraseContext& phrase, RawSearchResults& out);

} // namespace Impl
} // namespace Structural
} // namespace UniSearch
