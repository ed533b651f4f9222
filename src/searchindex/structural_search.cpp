// Phrase words, the phrase context, the search workers and the main search.
#include "searchindex/structural_search.h"
#include "searchindex/structural_choices.h"

#include "searchindex/word_results.h"

#include "unicore/collation.h"
#include "unicore/exception.h"

#include <boost/make_shared.hpp>

namespace UniSearch {
namespace Structural {
namespace Impl {

// Phrase words.

PhraseWord::PhraseWord(const std::u16string& text, const Dictionary::WordSearcher& searcher,
                       const Dictionary::WordSearchOptions& options, const TableSet& tables,
                       const SearchParams& params)
    : text_(text), options_(options)
{
    // The lookup uses the folded text, so an entry of optionalWords takes effect only if it is
    // stored in the same folded form.
    optional_ = params.optionalWords.count(unicore::FoldText(text)) != 0;
    boost::shared_ptr<Dictionary::WordSearchResults> slot;
    const auto results = searcher.Search(slot, text, options, tables);
    // Without results the word keeps its default status and an empty map, and MatchesFor then
    // answers with the shared empty iterator for any table.
    if (!results)
        return;
    status_ = results->GetStatus();
    // The dictionary's own mapping is read as the map it is; another kind
    // through its keys.
    using Dictionary::Binary::Impl::WordSearchResultsImpl;
    if (const auto* mapping = dynamic_cast<const WordSearchResultsImpl*>(results.get())) {
        results_.reserve(mapping->size());
        // The end hint makes an insert a cheap append as long as the mapping yields its tables in
        // the flat map's order; another order would still give the right map, only slower.
        for (const auto& entry : *mapping)
            results_.emplace_hint(results_.end(), entry.first, entry.second);
        return;
    }
    const auto keys = results->Keys().GetIterator();
    for (const Table* const* key = keys->Current(); key; key = keys->Next())
        results_.emplace(*key, results->Get(*key));
}

boost::shared_ptr<Dictionary::MatchIterator> PhraseWord::MatchesFor(const Table* table) const
{
    const auto it = results_.find(table);
    if (it == results_.end() || !it->second) {
        // Holds nothing: one iterator serves every word. Never destroyed,
        // as searches on the pool may still run while the process ends.
        static const boost::shared_ptr<Dictionary::MatchIterator>& empty =
            *new boost::shared_ptr<Dictionary::MatchIterator>(boost::make_shared<EmptyMatchIterator>());
        return empty;
    }
    // The flag is read at the time of the call, so the same word gives different matches while
    // SearchPhrase has it switched on.
    return it->second->GetMatches(excludeMarked_);
}

std::vector<std::pair<size_t, size_t>> SplitPhrase(const std::u16string& text, std::vector<uint32_t>& joined)
{
    std::vector<std::pair<size_t, size_t>> words;
    const size_t n = text.size();
    const size_t none = static_cast<size_t>(-1);
    size_t prevEnd = none;
    size_t p = 0;
    while (p < n) {
        if (!unicore::IsWordChar(text[p])) {
            ++p;
            continue;
        }
        // The end of a word is exclusive, so prevEnd == p - 1 means that exactly one character
        // lies between the two words. In "ab-cd" the second word starts at 3 and prevEnd is 2, so
        // index 0 is recorded; in "a--b" prevEnd is 1 but p - 1 is 2, so nothing is joined. The
        // new word is not stored yet, hence size() - 1 is the left one of the pair.
        if (!words.empty() && p >= 2 && (text[p - 1] == u'-' || text[p - 1] == u'/') && prevEnd == p - 1)
            joined.push_back(static_cast<uint32_t>(words.size() - 1));
        size_t e = p;
        while (e < n && unicore::IsWordChar(text[e]))
            ++e;
        words.emplace_back(p, e);
        prevEnd = e;
        // The character at e is no word character or lies past the end, so it can be skipped
        // untested; p may become n + 1, which also ends the loop.
        p = e + 1;
    }
    return words;
}

PhraseContext::PhraseContext(const Dictionary::WordSearcher& searcher, const SearchParams& params,
                             const std::u16string& text, const TableSet* resultTables, const TableSet& searchTables,
                             ISearchProgress* progress)
    : progress_(progress), resultTables_(resultTables), top_(params.maxResults)
{
    const auto spans = SplitPhrase(text, joined_);
    words_.reserve(spans.size());
    // Only the first word is searched with strict set; it is cleared for the rest inside the loop.
    uint8_t strict = 1;
    for (const auto& span : spans) {
        Dictionary::WordSearchOptions options;
        options.minRecordCount = params.minRecordCount;
        options.maxWordLength = params.maxWordValue;
        options.strict = strict;
        strict = 0;
        const std::u16string word = text.substr(span.first, span.second - span.first);
        // A word typed again with the same options finds the same: it shares
        // the results of its first search.
        const PhraseWord* same = nullptr;
        // Because strict is part of the comparison, a later word never shares with the first one.
        // In "a a a" the second word is searched again without strict, and the third copies the
        // second. The text is compared exactly, not folded.
        for (size_t w = 0; w < words_.size() && !same; ++w)
            if (words_[w].Text() == word && words_[w].Options().strict == options.strict &&
                words_[w].Options().minRecordCount == options.minRecordCount &&
                words_[w].Options().maxWordLength == options.maxWordLength)
                same = &words_[w];
        // The copy has its own excludeMarked_ flag, so repeated words can still be restricted one
        // at a time although they share their result objects.
        if (same)
            words_.push_back(PhraseWord(*same));
        else
            words_.emplace_back(word, searcher, options, searchTables, params);
    }
}

bool PhraseContext::IsJoined(uint32_t w) const
{
    for (uint32_t j : joined_)
        if (j == w)
            return true;
    return false;
}

bool PhraseContext::StopRequested()
{
    // Without a progress object a search is never stopped from here.
    if (!stopped_ && progress_ && !progress_->Continue())
        stopped_ = true;
    return stopped_;
}

// Raw search worker.

RawSearchWorkerImpl::RawSearchWorkerImpl(const boost::shared_ptr<Dictionary::WordSearcher>& dictionary,
                                         const SearchPlan& plan, const boost::shared_ptr<SearchParams>& params)
    : searchTables_(plan.searchTables), dictionary_(dictionary), params_(params),
      scheme_(boost::make_shared<TableScheme>())
{
    // AddTable throws if the linked table is not in the scheme yet, so chainTables has to hold the
    // whole chain of links and yield a table's parent before the table itself.
    for (const Table* table : plan.chainTables)
        scheme_->AddTable(table, table->GetFirstLinkedTable());
    for (const auto& entry : plan.chainFlags)
        if (entry.second & TableFlags(MustBeParent))
            scheme_->SetTableLinkageCondition(entry.first, boost::make_shared<MustBeParentCondition>());
    // The expansion needs the finished scheme, as it drops tables that have no node. searchTables_
    // stays unexpanded because SearchPhrase passes it on as the result tables, while words are
    // looked up in the wider set.
    walkTables_ = searchTables_;
    scheme_->ExpandTables(walkTables_);
}

std::unique_ptr<RawSearchResults> RawSearchWorkerImpl::SearchPhrase(const std::u16string& phrase,
                                                                    ISearchProgress* progress)
{
    if (!dictionary_)
        throw unicore::exception("Не задан словарь при вызове RawSearchWorkerImpl::SearchPhrase");
    const SearchParams defaults;
    const SearchParams& params = params_ ? *params_ : defaults;
    const TableSet& tables = walkTables_;
    PhraseContext context(*dictionary_, params, phrase, &searchTables_, tables, progress);
    auto results = std::make_unique<RawSearchResults>();
    auto& words = context.Words();
    if (words.empty())
        return results;
    uint32_t status = 0;
    for (const PhraseWord& word : words)
        status |= word.Status().value;
    // At least one word must have this bit in its status for the search to go on; otherwise the
    // results stay empty.
    if ((status & Dictionary::StatusNoSufficientWord) == 0)
        return results;

    const uint32_t both = Dictionary::StatusMarkedPostings | Dictionary::StatusUnmarkedPostings;
    bool stopped = false;
    // The two bits may come from different words, so this test only tells whether the loop is
    // worth entering; the test inside demands both from one word.
    if ((status & both) == both) {
        for (PhraseWord& word : words) {
            if ((word.Status().value & both) != both)
                continue;
            word.SetExcludeMarked(true);
            try {
                stopped = SearchChoices(*scheme_, tables, context);
            } catch (...) {
                word.SetExcludeMarked(false);
                throw;
            }
            // Cleared before the next pass, so that one word at a time is restricted and the full
            // pass below sees the marked matches again.
            word.SetExcludeMarked(false);
            if (stopped)
                break;
        }
    }
    // The unrestricted pass is a fallback: it runs only when the restricted passes left nothing in
    // Top, or when none was made.
    if (!stopped && context.Top().Empty())
        SearchChoices(*scheme_, tables, context);
    // Reached after a stop too, so whatever was found until then is still delivered.
    TakeResults(context, *results);
    return results;
}

std::u16string LimitPhrase(const std::u16string& text)
{
    std::vector<uint32_t> joined;
    const auto words = SplitPhrase(text, joined);
    if (words.size() <= kMaxPhraseWords)
        return text;
    // The cut falls at the exclusive end of the last word kept: with 20 words that is
    // words[15].second, which drops the separators after it as well. A phrase within the limit
    // comes back unchanged, trailing characters included.
    return text.substr(0, words[kMaxPhraseWords - 1].second);
}

// The client's worker.

SearchResults SearchWorkerImpl::Search(const std::u16string& text, ISearchProgress* progress)
{
    const std::u16string phrase = LimitPhrase(text);
    SearchResults out;
    // Results are appended worker by worker, and nothing here sorts the joined list by relevance.
    // A stop is remembered per phrase context, so the next worker asks the progress object afresh.
    for (const auto& entry : workers_) {
        const auto& unit = entry.first;
        const std::unique_ptr<RawSearchResults> raw = entry.second->SearchPhrase(phrase, progress);
        for (const RawSearchResult& r : *raw) {
            SearchResult s;
            s.relevance = r.relevance;
            s.table = r.table;
            s.row = unit ? unit->TranslateRecord(r.rangeBegin).row : 0;
            // Record 0 means that there is no element; elementTable and elementRow then keep their
            // defaults.
            if (r.element.record != 0 && unit) {
                const auto element = unit->TranslateRecord(Druid{0, r.element.record});
                s.elementTable = element.table;
                s.elementRow = element.row;
            }
            out.push_back(s);
        }
    }
    return out;
}

// Main search.

void MainSearchImpl::AddDictionary(const boost::shared_ptr<Dictionary::WordSearcher>& dictionary)
{
    if (!dictionary)
        return;
    // A table that was already owned passes to the dictionary added last; the earlier one keeps
    // its other tables.
    for (const Table* table : dictionary->GetTables())
        tableOwners_[table] = dictionary;
}

void MainSearchImpl::SetTableFlags(const Table* table, TableFlags flags)
{
    // Replaces the earlier flags instead of adding to them. Workers copy what they need when they
    // are made, so existing ones do not notice the change.
    tableFlags_[table] = flags;
}

void MainSearchImpl::SetTableValue(const Table* table, uint32_t value)
{
    tableValues_[table] = value;
}

void MainSearchImpl::RemoveTableValue(const Table* table)
{
    tableValues_.erase(table);
}

std::map<boost::shared_ptr<Dictionary::WordSearcher>, SearchPlan> MainSearchImpl::MakePlans(
    const TableSet& tables) const
{
    std::map<boost::shared_ptr<Dictionary::WordSearcher>, SearchPlan> plans;
    for (const Table* table : tables) {
        const auto owner = tableOwners_.find(table);
        // Tables that no dictionary owns are left out without an error.
        if (owner == tableOwners_.end())
            continue;
        SearchPlan& plan = plans[owner->second];
        plan.searchTables.insert(table);
        // The walk up the links ends at the first table already in the chain, since its own
        // ancestors were added with it. If C and D both link to B and B to A, C adds C, B and A,
        // while D adds itself and stops at B. This also ends a circular chain. Ancestors join the
        // plan of the starting table's owner, whoever owns them.
        for (const Table* c = table; c && plan.chainTables.insert(c).second; c = c->GetFirstLinkedTable()) {
            const auto flags = tableFlags_.find(c);
            if (flags != tableFlags_.end())
                plan.chainFlags.insert(*flags);
            const auto value = tableValues_.find(c);
            if (value != tableValues_.end())
                plan.chainValues.insert(*value);
        }
    }
    return plans;
}

boost::shared_ptr<ISearchWorker> MainSearchImpl::CreateWorker(const boost::shared_ptr<SearchParams>& params,
                                                              const TableSet& tables)
{
    Workers workers;
    // The workers share the params object and read it at each phrase, so later changes to it
    // affect their next search. If no table has an owner, the worker is still made but finds
    // nothing.
    for (const auto& entry : MakePlans(tables))
        workers.emplace(entry.first, boost::make_shared<RawSearchWorkerImpl>(entry.first, entry.second, params));
    return boost::make_shared<SearchWorkerImpl>(workers);
}

} // namespace Impl

boost::shared_ptr<IMainSearch> CreateMainSearch()
{
    return boost::make_shared<Impl::MainSearchImpl>();
}

} // namespace Structural
} // namespace UniSearch
