/*
 * A test fills a searcher with tables and per-word match factories, and a search copies the
 * factories of the requested tables into a result object. Iterators are created only when matches
 * are asked for, and they pull one match at a time from a function of an index. Tables are
 * identified by address throughout, so the same table object must be used for registering, for
 * word entries and for record translation. The searcher logs its queries and the progress object
 * counts its calls, which lets a test check how the search ran as well as what it found.
 */
#pragma once
// Fake dictionary units for the structural search tests: tables with parent
// links, words whose matches are given per table, and match iterators over
// fixed lists or generated on the fly.
#include "searchindex/structural_search.h"

#include <boost/make_shared.hpp>

#include <atomic>
#include <functional>
#include <map>

namespace structural_fakes {

using namespace UniSearch;
using Dictionary::Druid;
using Dictionary::Match;

class FakeTable : public Dictionary::Table {
public:
    FakeTable(std::string name, const Dictionary::Table* parent = nullptr) : name_(std::move(name)), parent_(parent) {}
    std::string GetName() const override { return name_; }
    const Dictionary::Table* GetFirstLinkedTable() const override { return parent_; }
    const Dictionary::Table* GetSecondLinkedTable() const override { return nullptr; }

private:
    std::string name_;
    // Not owned: the parent must outlive this table.
    const Dictionary::Table* parent_;
};

// A match of record range [begin, end) at a word position.
inline Match M(uint32_t begin, uint32_t end, uint32_t position = 0, uint32_t weight = 250, uint32_t element = 0,
               uint32_t words = 1)
{
    Match m;
    // The first Druid field stays 0, as the iterators here compare only the record numbers.
    m.rangeBegin = Druid{0, begin};
    m.rangeEnd = Druid{0, end};
    m.element = Druid{0, element};
    m.position.value = position;
    m.wordCount.value = words;
    m.weight.weight = weight;
    return m;
}

// Matches produced on demand: Generate(i) for i = 0, 1, ... until it answers
// false. Consecutive matches with the same range begin are occurrences of one
// range.
class GeneratedIterator : public Dictionary::MatchIterator {
public:
    using Generator = std::function<bool(uint64_t, Match&)>;
    // The first match is fetched at once, so Current() works before a call to Next(), and is null
    // if the generator yields nothing for index 0.
    explicit GeneratedIterator(Generator g) : generate_(std::move(g)) { valid_ = generate_(0, current_); }

    const Match* Current() const override { return valid_ ? &current_ : nullptr; }
    const Match* Next() override
    {
        if (valid_) {
            const uint32_t begin = current_.rangeBegin.record;
            // Steps over the remaining occurrences of the current range. With range begins 5, 5,
            // 5, 9 and pos_ at 0, the scan stops at index 3.
            Match next;
            uint64_t i = pos_ + 1;
            while (generate_(i, next) && next.rangeBegin.record == begin)
                ++i;
            pending_ = i;
        }
        Match next;
        // When NextOccurrence() has run out, valid_ is false and the scan above is skipped, so
        // pending_ still holds the index it left and the following range is not lost.
        valid_ = generate_(pending_, next);
        if (valid_) {
            current_ = next;
            pos_ = pending_;
        }
        return Current();
    }
    const Match* NextOccurrence() override
    {
        if (!valid_)
            return nullptr;
        // Generated into a temporary, because a match of another range must not overwrite
        // current_.
        Match next;
        if (generate_(pos_ + 1, next) && next.rangeBegin.record == current_.rangeBegin.record) {
            ++pos_;
            current_ = next;
            return &current_;
        }
        // The occurrences are used up: Current() is null until Next() or SkipTo() resumes at this
        // index, the first match of the next range.
        pending_ = pos_ + 1;
        valid_ = false;
        return nullptr;
    }
    const Match* SkipTo(const Druid& target) override
    {
        // Moves on at least one range, even if the current one already reaches past the target.
        // Range ends are exclusive: from [1, 3) with [3, 5) and [7, 9) following, target 4 stops
        // at [3, 5), while target 5 goes on to [7, 9).
        Next();
        while (valid_ && current_.rangeEnd.record <= target.record)
            Next();
        return Current();
    }

private:
    Generator generate_;
    uint64_t pos_ = 0;
    // Index at which Next() looks for the next range; it matters across calls only while valid_ is
    // false.
    uint64_t pending_ = 0;
    Match current_;
    bool valid_ = false;
};

inline boost::shared_ptr<Dictionary::MatchIterator> ListIterator(std::vector<Match> matches)
{
    // Shared, so that copies of the generator function use one list, which lives as long as they
    // do.
    auto list = boost::make_shared<std::vector<Match>>(std::move(matches));
    return boost::make_shared<GeneratedIterator>([list](uint64_t i, Match& m) {
        if (i >= list->size())
            return false;
        m = (*list)[i];
        return true;
    });
}

class FakeResult : public Dictionary::WordSearchResult {
public:
    explicit FakeResult(std::function<boost::shared_ptr<Dictionary::MatchIterator>(bool)> make) : make_(std::move(make)) {}
    // Passes false, so marked matches are not excluded.
    boost::shared_ptr<Collections::Iterator<Match>> GetIterator() const override { return make_(false); }
    boost::shared_ptr<Dictionary::MatchIterator> GetMatches(bool excludeMarked) const override
    {
        return make_(excludeMarked);
    }

private:
    std::function<boost::shared_ptr<Dictionary::MatchIterator>(bool)> make_;
};

// The object is itself the map from table to result, so Search() fills it with plain emplace
// calls.
class FakeResults
    : public Collections::Impl::MappingImpl<FakeResults, const Dictionary::Table*, Dictionary::WordSearchResultPtr,
                                            Dictionary::WordSearchResults>,
      public std::map<const Dictionary::Table*, Dictionary::WordSearchResultPtr> {
public:
    explicit FakeResults(uint32_t status) : status_(status) {}
    Dictionary::Pair GetStatus() const override { return Dictionary::Pair{0, status_}; }

private:
    uint32_t status_;
};

// A dictionary unit whose words are given in full (case-sensitive).
class FakeSearcher : public Dictionary::WordSearcher {
public:
    struct Word {
        // SetList() leaves this status as it is; a test that needs another one sets it through
        // GetWord().
        uint32_t status = Dictionary::StatusNoSufficientWord;
        std::map<const Dictionary::Table*, std::function<boost::shared_ptr<Dictionary::MatchIterator>(bool)>> tables;
    };

    // Separate from SetList(), which does not add its table to the set that GetTables() returns.
    void AddTable(const Dictionary::Table* t) { tables_.insert(t); }
    void SetList(const std::u16string& word, const Dictionary::Table* t, std::vector<Match> matches)
    {
        // Each call builds a new iterator over its own copy of the list, starting at the first
        // match. The exclude-marked flag is ignored here; a test that depends on it puts its own
        // function into Word::tables.
        words_[word].tables[t] = [matches](bool) { return ListIterator(matches); };
    }
    Word& GetWord(const std::u16string& word) { return words_[word]; }

    const Dictionary::TableSet& GetTables() const override { return tables_; }
    boost::shared_ptr<Dictionary::WordSearchResults> Search(boost::shared_ptr<Dictionary::WordSearchResults>& result,
                                                            const std::u16string& text,
                                                            const Dictionary::WordSearchOptions& options,
                                                            const Dictionary::TableSet& tables) const override
    {
        // Logged before the lookup, so searches for unknown words are recorded too.
        searches.push_back({text, options.strict});
        const auto it = words_.find(text);
        auto r = boost::make_shared<FakeResults>(it == words_.end() ? Dictionary::StatusNoSufficientWord
                                                                    : it->second.status);
        // An unknown word gives an empty mapping, not a null result, and a word's tables outside
        // the requested set are left out.
        if (it != words_.end())
            for (const auto& entry : it->second.tables)
                if (tables.count(entry.first))
                    r->emplace(entry.first, boost::make_shared<FakeResult>(entry.second));
        result = r;
        return r;
    }
    Dictionary::TranslatedRecord TranslateRecord(const Druid& record) const override
    {
        const auto it = recordTables.find(record.record);
        const Dictionary::Table* t = it == recordTables.end() ? nullptr : it->second;
        // The row is ten times the record number, so record 7 gives 70 and the two can't be
        // confused. A record without an entry in recordTables gets null tables.
        return Dictionary::TranslatedRecord{t, t, record.record * 10};
    }

    std::map<uint32_t, const Dictionary::Table*> recordTables;
    mutable std::vector<std::pair<std::u16string, uint8_t>> searches;

private:
    Dictionary::TableSet tables_;
    std::map<std::u16string, Word> words_;
};

class CountingProgress : public Structural::ISearchProgress {
public:
    // Answers true for the first `allowed` calls.
    explicit CountingProgress(uint64_t allowed) : allowed_(allowed) {}
    // Refused calls are counted too: with 2 allowed, the third call answers false and leaves calls
    // at 3.
    bool Continue() override { return ++calls <= allowed_; }
    uint64_t calls = 0;

private:
    uint64_t allowed_;
};

} // namespace structural_fakes
