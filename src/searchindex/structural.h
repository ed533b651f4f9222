#pragma once
// Structural search: a free-text phrase answered with rows of the directory
// tables. Every word of the phrase is looked up in the dictionary and the
// rows the words hit are combined along the parent links of the dictionary's
// tables into ranked, linked results.
//
// Set-up, once per opened dictionary: CreateMainSearch, AddDictionary,
// SetTableFlags, CreateWorker. Search, once per phrase and typically on a
// background thread: ISearchWorker::Search.
#include "searchindex/dictionary.h"
#include "searchindex/span.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace UniSearch {
namespace Structural {

// Per-table flags: the first word carries nothing (always 0 here), the
// second holds the bits.
struct TableFlags {
    uint32_t first = 0;
    uint32_t bits = 0;

    TableFlags() = default;
    explicit TableFlags(uint32_t b) : bits(b) {}
    TableFlags(uint32_t f, uint32_t b) : first(f), bits(b) {}

    friend TableFlags operator&(const TableFlags& a, const TableFlags& b) { return TableFlags(a.first, a.bits & b.bits); }
    explicit operator bool() const { return bits != 0; }
};

// The table's node combines only under a record of its parent table
// (a match without element needs a match of the parent table beside it).
constexpr uint32_t MustBeParent = 2;

// Defaults the search module applies when the engine's properties are unset.
constexpr uint32_t DefaultSearchBulkSize = 10;
// Common words (at least searchBulkSize records) of up to three characters,
// abbreviations such as "ул" or "д", never start a search on their own.
constexpr uint32_t DefaultSearchBulkLength = 3;
constexpr uint32_t DefaultSearchResultLimit = 50;

struct SearchParams {
    // Case-folded optional words, ordered by code unit.
    std::set<std::u16string> optionalWords;
    // A dictionary word with at least this many records is "sufficient".
    uint32_t minRecordCount = DefaultSearchBulkSize;
    // A sufficient word of up to this many characters clears the word's
    // search status.
    uint32_t maxWordValue = DefaultSearchBulkLength;
    // The number of best results kept per dictionary unit and phrase; 0 keeps
    // the best result of every record.
    uint32_t maxResults = DefaultSearchResultLimit;
};

// The score of a result: current.weight ranks, base.weight is the match's
// own rescaled weight.
struct Relevance {
    Span current;
    Span base;

    Relevance() = default;
    explicit Relevance(const Span& s)
    {
        current.weight = s.weight;
        base.first = s.first;
        base.weight = s.weight;
    }
    friend bool operator<(const Relevance& a, const Relevance& b) { return a.current.weight < b.current.weight; }
};

struct SearchResult {
    Relevance relevance;
    const Dictionary::Table* table = nullptr;
    uint32_t row = 0;
    const Dictionary::Table* elementTable = nullptr;
    uint32_t elementRow = 0;
};

using SearchResults = std::vector<SearchResult>;

class ISearchProgress {
public:
    virtual ~ISearchProgress() = default;
    // False stops the search as soon as possible; what was found is returned.
    virtual bool Continue() = 0;
};

class ISearchWorker {
public:
    // Raises unicore::exception on a damaged set-up; a stop requested through
    // the progress object is no error.
    virtual SearchResults Search(const std::u16string& phrase, ISearchProgress* progress) = 0;
    virtual ~ISearchWorker() = default;
};

class IMainSearch {
public:
    virtual void AddDictionary(const boost::shared_ptr<Dictionary::WordSearcher>& dictionary) = 0;
    virtual void SetTableFlags(const Dictionary::Table* table, TableFlags flags) = 0;
    virtual void SetTableValue(const Dictionary::Table* table, uint32_t value) = 0;
    virtual void RemoveTableValue(const Dictionary::Table* table) = 0;
    // Raises unicore::exception ("Parent not found!!!", "invalid parent!!!")
    // when a dictionary lists a table before its parent table.
    virtual boost::shared_ptr<ISearchWorker> CreateWorker(const boost::shared_ptr<SearchParams>& params,
                                                          const Dictionary::TableSet& tables) = 0;
    virtual ~IMainSearch() = default;
};

boost::shared_ptr<IMainSearch> CreateMainSearch();

} // namespace Structural
} // namespace UniSearch
