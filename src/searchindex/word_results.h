#pragma once
// Word-search results: the collector that turns reported words into postings
// per table, the per-table result, the result mapping with its status word,
// and the cursor that merges a result's record runs into matches.
#include "searchindex/dictionary.h"
#include "searchindex/dictionary_image.h"
#include "searchindex/metadata.h"

#include <boost/enable_shared_from_this.hpp>

#include <map>
#include <vector>

namespace UniSearch {
namespace Dictionary {
namespace Binary {
namespace Impl {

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

private:
    std::vector<PostingEntry> entries_;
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
    std::map<uint8_t, boost::shared_ptr<SearchResult>> index_;
    Pair status_{0, StatusNoSufficientWord};
    Structural::Span best_;
};

class DictionaryCursor : public MatchIterator {
public:
    DictionaryCursor(boost::shared_ptr<const SearchResult> owner, const std::vector<PostingEntry>& entries,
                     const RecordTranslator* translator, RecordBlock block, bool excludeMarked);
    const Match* Current() const override { return valid_ ? &match_ : nullptr; }
    const Match* Next() override;
    const Match* NextOccurrence() override;
    const Match* SkipTo(const Druid& target) override;

private:
    struct Item {
        const PostingEntry* entry;
        uint32_t pos;
        bool Exhausted() const { return pos >= entry->recordCount; }
        uint64_t Key() const { return Exhausted() ? ~0ull : entry->Record(pos).word; }
    };
    void RebuildHeap();
    void SiftTop();
    void Fill();
    void RefreshWordFields();
    bool AdvanceWithinMatch();
    void PassRange();
    void Reposition(Item& item, uint32_t target) const;

    boost::shared_ptr<const SearchResult> owner_;
    std::vector<Item> heap_;
    const RecordTranslator* translator_;
    RecordBlock block_;
    Match match_;
    bool valid_ = false;
};

} // namespace Impl
} // namespace Binary
} // namespace Dictionary
} // namespace UniSearch
