#pragma once
// Phrase words, the phrase context, the search workers behind the
// interfaces of structural.h, and the main search.
#include "searchindex/structural_scheme.h"

#include <boost/container/flat_map.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace UniSearch {
namespace Structural {
namespace Impl {

class EmptyMatchIterator : public Dictionary::MatchIterator {
public:
    const Dictionary::Match* Current() const override { return nullptr; }
    const Dictionary::Match* Next() override { return nullptr; }
    const Dictionary::Match* NextOccurrence() override { return nullptr; }
    const Dictionary::Match* SkipTo(const Druid&) override { return nullptr; }
};

// One word of the phrase with its word-search results.
class PhraseWord {
public:
    PhraseWord(const std::u16string& text, const Dictionary::WordSearcher& searcher,
               const Dictionary::WordSearchOptions& options, const TableSet& tables, const SearchParams& params);

    // The word's matches in the table, or the shared empty iterator.
    boost::shared_ptr<Dictionary::MatchIterator> MatchesFor(const Table* table) const;

    const std::u16string& Text() const { return text_; }
    const Dictionary::WordSearchOptions& Options() const { return options_; }
    Pair Status() const { return status_; }
    bool Optional() const { return optional_; }
    bool ExcludeMarked() const { return excludeMarked_; }
    void SetExcludeMarked(bool on) { excludeMarked_ = on; }
    // The word's result per table, by table.
    using ResultMap = boost::container::flat_map<const Table*, Dictionary::WordSearchResultPtr>;
    const ResultMap& Results() const { return results_; }

private:
    ResultMap results_;
    std::u16string text_;
    Dictionary::WordSearchOptions options_;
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
    // The search tables with their relatives in the scheme: what a phrase
    // walks (the scheme does not change after the worker is made).
    TableSet walkTables_;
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
