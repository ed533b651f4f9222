#pragma once
// The search dictionary as the rest of the program sees it: tables, record
// ids, word-search options, results, matches and the dictionary unit.
#include "searchindex/collections.h"
#include "searchindex/span.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace UniSearch {
namespace Dictionary {

// A dictionary table, standing for one directory table.
class Table {
public:
    virtual ~Table() = default;
    virtual std::string GetName() const = 0;
    // The table's parent in the structural search.
    virtual const Table* GetFirstLinkedTable() const = 0;
    // The table into whose results this table's postings are collected.
    virtual const Table* GetSecondLinkedTable() const = 0;
};

using TableSet = std::set<const Table*>;

// A record id: only the second word, the record number, carries meaning.
struct Druid {
    uint32_t first = 0;
    uint32_t record = 0;
    friend bool operator==(const Druid& a, const Druid& b) { return a.first == b.first && a.record == b.record; }
};

// A pair of 32-bit words whose second word is the value.
struct Pair {
    uint32_t first = 0;
    uint32_t value = 0;
};

namespace Binary {
// The 32-bit record word of the postings.
struct Wruid {
    uint32_t word = 0;
    Druid ToDruid() const { return Druid{0, word >> 10}; }
    bool EndByLookup() const { return (word & 2u) != 0; }
    bool StartByLookup() const { return (word & 4u) != 0; }
    uint32_t Position() const { return (word >> 6) & 0xFu; }
};
} // namespace Binary

struct WordSearchOptions {
    uint32_t minRecordCount = 0;
    uint32_t maxWordLength = 0;
    uint8_t strict = 0;
};

// What a suggestor reports: a run of consecutive word numbers with a cost.
struct Candidate {
    uint32_t errors = 0;
    uint32_t cost = 0;
    uint32_t penalty = 0;
    uint32_t firstWord = 0;
    uint32_t lastWord = 0;
};

// One matched record range.
struct Match {
    Druid rangeBegin;
    Druid rangeEnd;
    Druid element;
    Pair position;
    Pair wordCount;
    Structural::Span weight;
};

class MatchIterator : public Collections::Iterator<Match> {
public:
    // The next record word inside the current range, or null.
    virtual const Match* NextOccurrence() = 0;
    // The first record range that can hold the target or lies beyond it.
    virtual const Match* SkipTo(const Druid& target) = 0;
};

class WordSearchResult : public Collections::Iterable<Match> {
public:
    virtual boost::shared_ptr<MatchIterator> GetMatches(bool excludeMarked) const = 0;
};

using WordSearchResultPtr = boost::shared_ptr<WordSearchResult>;

// Status bits of a word search.
enum : uint32_t {
    StatusNoSufficientWord = 8,
    StatusMarkedPostings = 4,
    StatusUnmarkedPostings = 2,
};

class WordSearchResults : public Collections::Mapping<const Table*, WordSearchResultPtr> {
public:
    virtual Pair GetStatus() const = 0;
};

// A record translated to its table and row.
struct TranslatedRecord {
    const Table* table = nullptr;
    const Table* sameTable = nullptr;
    uint32_t row = 0;
};

// The interface of a dictionary unit.
class WordSearcher {
public:
    virtual ~WordSearcher() = default;
    virtual const TableSet& GetTables() const = 0;
    virtual boost::shared_ptr<WordSearchResults> Search(boost::shared_ptr<WordSearchResults>& result,
                                                        const std::u16string& text,
                                                        const WordSearchOptions& options,
                                                        const TableSet& tables) const = 0;
    virtual TranslatedRecord TranslateRecord(const Druid& record) const = 0;
};

// Builds a dictionary unit on an image of `length` bytes at `image` (which
// must stay mapped and 4-byte aligned while the unit and anything made from
// it lives). A damaged image raises unicore::exception
// ("unrecognized dictionary format", "unknown normalizer").
boost::shared_ptr<WordSearcher> CreateDictionaryUnit(const void* image, size_t length);

} // namespace Dictionary
} // namespace UniSearch
