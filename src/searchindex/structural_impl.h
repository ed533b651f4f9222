#pragma once
// Inside the structural search: linked results and their ranking, the
// phrase context, the multi-cursor with its coverage maps, the linkage
// conditions, the static and dynamic table schemes with the tree walk, and
// the search workers behind the interfaces of structural.h.
#include "searchindex/structural.h"

#include <boost/container/flat_map.hpp>
#include <boost/container/flat_set.hpp>
#include <boost/container/small_vector.hpp>
#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>
#include <boost/optional.hpp>

#include <map>
#include <memory>

namespace UniSearch {
namespace Structural {
namespace Impl {

using Dictionary::Druid;
using Dictionary::Pair;
using Dictionary::Table;
using Dictionary::TableSet;

// Results below this score never enter the results.
constexpr uint32_t MinimumRelevance = 55;
// The most candidate visits one combination run may make; past it the run
// keeps what it has scored so far.
constexpr uint32_t CombineBudget = 50000;
// How often (in candidate visits) a combination run asks the progress object.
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
using ChosenSet = boost::container::flat_set<LinkedResult, ByRecordPosition>;

// A match rescaled to 0..100 (250 is a perfect match).
boost::optional<LinkedResult> MakeLinkedResult(const Table* table, const Dictionary::Match* match);

class EmptyMatchIterator : public Dictionary::MatchIterator {
public:
    const Dictionary::Match* Current() const override { return nullptr; }
    const Dictionary::Match* Next() override { return nullptr; }
    const Dictionary::Match* NextOccurrence() override { return nullptr; }
    const Dictionary::Match* SkipTo(const Druid&) override { return nullptr; }
};

// One raw result of a dictionary unit.
struct RawSearchResult {
    const Table* table = nullptr;
    Druid rangeBegin;
    Druid element;
    Pair position;
    Relevance relevance;
};
using RawSearchResults = std::vector<RawSearchResult>;

// The best results of a phrase: at most one per record and at most `limit`
// (0: no limit). Equal scores are ordered by record, the lower record first,
// so the order never depends on addresses or insertion history.
class TopResults {
public:
    explicit TopResults(uint32_t limit) : limitMinusOne_(limit - 1u) {}
    // Inserts the result or drops it (below the minimum score, outside the
    // result tables, not better than the worst kept of a full collection, or
    // not better than the kept result of its record).
    void Add(const LinkedResult& result, const TableSet& resultTables);
    bool Empty() const { return best_.empty(); }
    size_t Size() const { return best_.size(); }
    // Best first.
    void Take(RawSearchResults& out) const;

private:
    struct Key {
        uint32_t score;
        uint32_t record;
        // The front (begin) is the entry to evict first: lowest score, then
        // the highest record.
        bool operator<(const Key& o) const { return score != o.score ? score < o.score : record > o.record; }
    };
    std::map<uint32_t, LinkedResult> best_;
    std::set<Key> order_;
    uint32_t limitMinusOne_;
};

// One word of the phrase with its word-search results.
class PhraseWord {
public:
    PhraseWord(const std::u16string& text, const Dictionary::WordSearcher& searcher,
               const Dictionary::WordSearchOptions& options, const TableSet& tables, const SearchParams& params);

    // The word's matches in the table, or the shared empty iterator.
    boost::shared_ptr<Dictionary::MatchIterator> MatchesFor(const Table* table) const;

    const std::u16string& Text() const { return text_; }
    Pair Status() const { return status_; }
    bool Optional() const { return optional_; }
    bool ExcludeMarked() const { return excludeMarked_; }
    void SetExcludeMarked(bool on) { excludeMarked_ = on; }
    const std::map<const Table*, Dictionary::WordSearchResultPtr>& Results() const { return results_; }

private:
    boost::shared_ptr<Dictionary::MatchIterator> empty_;
    std::map<const Table*, Dictionary::WordSearchResultPtr> results_;
    std::u16string text_;
    Pair status_;
    bool excludeMarked_ = false;
    bool optional_ = false;
};

// Splits a phrase into words: runs of word characters; a "-" or "/" right
// between two words joins them. Answers (begin, end) pairs and fills the
// indexes i of joined pairs (i, i + 1).
std::vector<std::pair<size_t, size_t>> SplitPhrase(const std::u16string& text, std::vector<uint32_t>& joined);

// The most words of a phrase that a worker searches; the rest is ignored
// (each word costs a recursion level and a word search before the first
// check for cancellation, so a pasted page of text must not reach the search).
constexpr size_t kMaxPhraseWords = 16;
// The phrase cut after its kMaxPhraseWords-th word.
std::u16string LimitPhrase(const std::u16string& text);

class PhraseContext {
public:
    PhraseContext(const Dictionary::WordSearcher& searcher, const SearchParams& params, const std::u16string& text,
                  const TableSet* resultTables, const TableSet& searchTables, ISearchProgress* progress);

    std::vector<PhraseWord>& Words() { return words_; }
    const std::vector<PhraseWord>& Words() const { return words_; }
    bool IsJoined(uint32_t w) const;
    const std::vector<uint32_t>& Joined() const { return joined_; }
    TopResults& Top() { return top_; }
    const TableSet& ResultTables() const { return *resultTables_; }
    ISearchProgress* Progress() const { return progress_; }
    // Asks the progress object; once it answered false the answer stays true.
    bool StopRequested();
    bool Stopped() const { return stopped_; }

private:
    ISearchProgress* progress_;
    const TableSet* resultTables_;
    std::vector<PhraseWord> words_;
    std::vector<uint32_t> joined_;
    TopResults top_;
    bool stopped_ = false;
};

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

class SchemeTree;

class LinkageCondition {
public:
    // Whether node's current record range goes with the candidate top.
    virtual bool Accepts(const SchemeTree& node, const LinkedResult* top) const = 0;
    virtual std::unique_ptr<CoverageMap> MakeCoverage(const SchemeTree& node) const = 0;
    virtual bool IsConsistent(const ChosenSet& chosen, const LinkedResult& result) const = 0;
    virtual ~LinkageCondition() = default;
};

// Records link when their ranges nest.
class BasicLinkageCondition : public LinkageCondition {
public:
    bool Accepts(const SchemeTree& node, const LinkedResult* top) const override;
    std::unique_ptr<CoverageMap> MakeCoverage(const SchemeTree& node) const override;
    bool IsConsistent(const ChosenSet&, const LinkedResult&) const override { return true; }
};

// A match without element counts only inside a record of the parent table.
class MustBeParentCondition : public BasicLinkageCondition {
public:
    bool Accepts(const SchemeTree& node, const LinkedResult* top) const override;
    std::unique_ptr<CoverageMap> MakeCoverage(const SchemeTree& node) const override;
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
    std::vector<LinkedResult> History(size_t i);
    const std::vector<boost::optional<LinkedResult>>& Current() const { return current_; }
    size_t Size() const { return cursors_.size(); }

private:
    bool Step(const Locator& bound);

    std::vector<CursorSlot> cursors_;
    std::vector<boost::optional<LinkedResult>> current_;
    std::vector<boost::shared_ptr<std::vector<LinkedResult>>> histories_;
    boost::optional<LinkedResult> top_;
    bool fresh_ = true;
    SchemeTree* owner_ = nullptr;
};

// The static scheme: the forest of the tables a worker may touch.
class SchemeTreeStatic {
public:
    SchemeTreeStatic(const Table* table, SchemeTreeStatic* parent)
        : table_(table), parent_(parent), condition_(boost::make_shared<BasicLinkageCondition>())
    {
    }
    const Table* GetTable() const { return table_; }
    SchemeTreeStatic* GetParent() const { return parent_; }
    const std::vector<boost::shared_ptr<SchemeTreeStatic>>& GetChildren() const { return children_; }
    const boost::shared_ptr<LinkageCondition>& GetCondition() const { return condition_; }
    void AddChild(const boost::shared_ptr<SchemeTreeStatic>& child) { children_.push_back(child); }
    void SetCondition(const boost::shared_ptr<LinkageCondition>& c) { condition_ = c; }

private:
    const Table* table_;
    SchemeTreeStatic* parent_;
    std::vector<boost::shared_ptr<SchemeTreeStatic>> children_;
    boost::shared_ptr<LinkageCondition> condition_;
};

class TableScheme {
public:
    // The parent must have been added before; raises "Parent not found!!!" or
    // "invalid parent!!!".
    void AddTable(const Table* table, const Table* parent);
    void SetTableLinkageCondition(const Table* table, const boost::shared_ptr<LinkageCondition>& condition);
    SchemeTreeStatic* FindNode(const Table* table) const;
    // Adds every ancestor and descendant of each held table; drops tables
    // the scheme does not hold.
    void ExpandTables(TableSet& tables) const;
    const std::map<const Table*, boost::shared_ptr<SchemeTreeStatic>>& Nodes() const { return nodes_; }
    const std::vector<boost::shared_ptr<SchemeTreeStatic>>& Roots() const { return roots_; }

private:
    std::map<const Table*, boost::shared_ptr<SchemeTreeStatic>> nodes_;
    std::vector<boost::shared_ptr<SchemeTreeStatic>> roots_;
};

class DynamicTableScheme;

// A node of one tree walk.
class SchemeTree {
public:
    PhraseContext* phrase = nullptr;
    boost::shared_ptr<MultiCursor> cursor;
    DynamicTableScheme* owner = nullptr;
    const Table* table = nullptr;
    SchemeTree* parent = nullptr;
    std::vector<SchemeTree*> children;
    boost::shared_ptr<LinkageCondition> condition;

    const LinkedResult* Top() const { return cursor ? cursor->Top() : nullptr; }
    // Merges the coverage of the ancestors (parent up to the root), this
    // node, then the descendants in pre-order.
    void CollectBranchCoverage(CoverageMap& map) const;
};

class DynamicTableScheme : boost::noncopyable {
public:
    DynamicTableScheme(const TableScheme& scheme, const TableSet& tables, PhraseContext& phrase);
    // Raises "Таблица не найдена в вызове DynamicTableScheme::TableNode".
    SchemeTree* TableNode(const Table* table) const;
    const std::vector<SchemeTree*>& Roots() const { return roots_; }

private:
    std::map<const Table*, boost::shared_ptr<SchemeTree>> nodes_;
    std::vector<SchemeTree*> roots_;
};

// One tree walk; true when the progress object asked to stop.
bool RunScheme(const TableScheme& scheme, const TableSet& tables, PhraseContext& phrase);
bool StepNode(SchemeTree& node, const Locator& bound);
void EmitNode(SchemeTree& node);

// The candidate matches of every word at the current records of a node and
// of its related nodes.
struct LinkColumns {
    LinkColumns(DynamicTableScheme& scheme, SchemeTree& node, const LinkedResult& top);
    LinkColumns(std::vector<std::vector<LinkedResult>> cols, PhraseContext& p, DynamicTableScheme* s)
        : columns(std::move(cols)), phrase(&p), scheme(s)
    {
    }
    std::vector<std::vector<LinkedResult>> columns;
    PhraseContext* phrase;
    DynamicTableScheme* scheme;
};

// Scores every consistent choice of at most one candidate per word into
// output; stops after `budget` candidate visits or when the progress object
// asks to stop. Answers false when it stopped early.
bool Combine(const LinkColumns& columns, std::vector<LinkedResult>& output, uint32_t budget = CombineBudget);
// The score of a complete choice, carried by its bottom (most specific)
// result. Raises on an empty choice.
LinkedResult CalcLinkedResult(const ChosenSet& chosen);
void AddToTop(PhraseContext& phrase, const LinkedResult& result);
void TakeResults(PhraseContext& phrase, RawSearchResults& out);

struct SearchPlan {
    TableSet chainTables;
    std::map<const Table*, TableFlags> chainFlags;
    std::map<const Table*, uint32_t> chainValues;
    TableSet searchTables;
};

class IRawSearchWorker {
public:
    virtual ~IRawSearchWorker() = default;
    virtual std::unique_ptr<RawSearchResults> SearchPhrase(const std::u16string& phrase, ISearchProgress* progress) = 0;
};

class RawSearchWorkerImpl : public IRawSearchWorker {
public:
    RawSearchWorkerImpl(const boost::shared_ptr<Dictionary::WordSearcher>& dictionary, const SearchPlan& plan,
                        const boost::shared_ptr<SearchParams>& params);
    std::unique_ptr<RawSearchResults> SearchPhrase(const std::u16string& phrase, ISearchProgress* progress) override;
    const TableScheme& Scheme() const { return *scheme_; }

private:
    TableSet searchTables_;
    boost::shared_ptr<Dictionary::WordSearcher> dictionary_;
    boost::shared_ptr<SearchParams> params_;
    boost::shared_ptr<TableScheme> scheme_;
};

using Workers = std::map<boost::shared_ptr<Dictionary::WordSearcher>, boost::shared_ptr<IRawSearchWorker>>;

class SearchWorkerImpl : public ISearchWorker, boost::noncopyable {
public:
    explicit SearchWorkerImpl(const Workers& workers) : workers_(workers) {}
    SearchResults Search(const std::u16string& phrase, ISearchProgress* progress) override;

private:
    Workers workers_;
};

class MainSearchImpl : public IMainSearch {
public:
    void AddDictionary(const boost::shared_ptr<Dictionary::WordSearcher>& dictionary) override;
    void SetTableFlags(const Table* table, TableFlags flags) override;
    void SetTableValue(const Table* table, uint32_t value) override;
    void RemoveTableValue(const Table* table) override;
    boost::shared_ptr<ISearchWorker> CreateWorker(const boost::shared_ptr<SearchParams>& params,
                                                  const TableSet& tables) override;

    // The plans CreateWorker would build, for tests.
    std::map<boost::shared_ptr<Dictionary::WordSearcher>, SearchPlan> MakePlans(const TableSet& tables) const;

private:
    std::map<const Table*, boost::shared_ptr<Dictionary::WordSearcher>> tableOwners_;
    std::map<const Table*, TableFlags> tableFlags_;
    std::map<const Table*, uint32_t> tableValues_;
};

} // namespace Impl
} // namespace Structural
} // namespace UniSearch
