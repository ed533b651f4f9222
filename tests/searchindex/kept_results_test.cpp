// Word results that an opened dictionary keeps for words with many postings:
// a kept result must hold exactly what a search builds itself (entries,
// merged run, bounds, status), phrase searches must answer the same with and
// without kept results, the byte budget must hold, and searches on several
// threads may share what is kept.
#include "fixtures/city_dictionary.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_search.h"
#include "searchindex/dictionary_unit.h"
#include "searchindex/structural.h"

#include <QString>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using namespace UniSearch;
using namespace UniSearch::Dictionary;
using namespace UniSearch::Dictionary::Binary::Impl;

namespace kept_results_test {

// A generated small city's dictionary, opened twice over the same bytes: one
// unit keeps nothing, the other keeps the results of every search that has
// a posting at all.
class KeptResults : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        using namespace fixtures::city;
        const description d = read_description(demo_description_path());
        city_ = new city_data(generate(d, generator_options::small()));
        bytes_ = new std::vector<uint8_t>(dictionary_image(*city_));
    }
    static void TearDownTestSuite()
    {
        delete bytes_;
        delete city_;
        bytes_ = nullptr;
        city_ = nullptr;
    }

    static boost::shared_ptr<WordSearcher> Open(size_t budget, uint64_t recordWords = 1)
    {
        auto unit = CreateDictionaryUnit(bytes_->data(), bytes_->size());
        Unit(*unit).Searcher().Kept().SetLimits(budget, recordWords);
        return unit;
    }
    static const DictionaryUnit& Unit(const WordSearcher& searcher)
    {
        return dynamic_cast<const DictionaryUnit&>(searcher);
    }
    static KeptWordResults& Kept(const WordSearcher& searcher) { return Unit(searcher).Searcher().Kept(); }

    static boost::shared_ptr<WordSearchResults> Search(const WordSearcher& unit, const std::u16string& text,
                                                       uint8_t strict, uint32_t minRecordCount)
    {
        WordSearchOptions options;
        options.strict = strict;
        options.minRecordCount = minRecordCount;
        options.maxWordLength = 4;
        boost::shared_ptr<WordSearchResults> slot;
        return unit.Search(slot, text, options, unit.GetTables());
    }

    // Everything a search's results hold, in words: status, and per table
    // the entries, the merged run and the bounds for a few choices.
    static std::string Describe(const boost::shared_ptr<WordSearchResults>& results, bool* shared = nullptr)
    {
        std::string out = std::to_string(results->GetStatus().first) + "/" +
                          std::to_string(results->GetStatus().value) + "\n";
        const auto keys = results->Keys().GetIterator();
        for (const Table* const* key = keys->Current(); key; key = keys->Next()) {
            const auto* r = dynamic_cast<const SearchResult*>(results->Get(*key).get());
            if (!r)
                return out + "not a dictionary result";
            if (shared)
                *shared = *shared && r->Shared();
            out += (*key)->GetName() + ":";
            for (const PostingEntry& e : r->Entries())
                out += " " + std::to_string(e.records ? e.records - bytes_->data() : -1) + "x" +
                       std::to_string(e.recordCount) + "w" + std::to_string(e.weight.weight) + "m" +
                       std::to_string(e.marked);
            out += "\n merged:";
            const auto merged = r->Merged();
            for (const MergedPosting& m : merged->words)
                out += " " + std::to_string(m.word) + "." + std::to_string(m.entry) + "." + std::to_string(m.index);
            for (bool exclude : {false, true})
                for (uint32_t words : {1u, 2u, 3u, uint32_t(PostingBound::kNoWords)}) {
                    const auto bounds = r->Bounds(exclude, words);
                    out += "\n bounds " + std::to_string(exclude) + "/" + std::to_string(words) + ":";
                    if (bounds->Size() != merged->words.size() + 1)
                        return out + " wrong size";
                    for (size_t k = 0; k < bounds->Size(); ++k) {
                        const PostingBound b = bounds->At(k);
                        out += " " + std::to_string(b.weight) + "," + std::to_string(b.words) + "," +
                               std::to_string(b.any) + "," + std::to_string(b.completeAny) + "," +
                               std::to_string(b.completeWeight);
                    }
                }
            out += "\n";
        }
        return out;
    }

    static fixtures::city::city_data* city_;
    static std::vector<uint8_t>* bytes_;
};

fixtures::city::city_data* KeptResults::city_ = nullptr;
std::vector<uint8_t>* KeptResults::bytes_ = nullptr;

struct WordCase {
    const char16_t* text;
    uint8_t strict;
    uint32_t minRecordCount;
};

// One-character and two-character prefixes, digits as house numbers (strict
// and not), common words, marked postings, and words with no postings.
const WordCase kWords[] = {
    {u"1", 0, 0},      {u"1", 1, 0},      {u"1", 0, 5},       {u"15", 0, 0},    {u"15", 1, 3},
    {u"у", 0, 0},      {u"ул", 0, 0},     {u"ул", 1, 0},      {u"м", 0, 4},     {u"улица", 0, 0},
    {u"улица", 1, 2},  {u"улиц", 0, 50},  {u"магазин", 0, 0}, {u"щщщщщ", 0, 0}, {u"999999", 1, 0},
    {u"ленина", 0, 1}, {u"фортуна", 1, 0}, {u"Ул.", 0, 0},
};

TEST_F(KeptResults, AKeptResultHoldsWhatASearchBuildsItself)
{
    const auto plain = Open(0);
    const auto keeping = Open(64u << 20);
    size_t kept = 0;
    for (const WordCase& c : kWords) {
        const std::string name = QString::fromStdU16String(c.text).toStdString() + " strict " +
                                 std::to_string(c.strict) + " min " + std::to_string(c.minRecordCount);
        const std::string expected = Describe(Search(*plain, c.text, c.strict, c.minRecordCount));
        const auto first = Search(*keeping, c.text, c.strict, c.minRecordCount);
        // The first search answers what it built; a result with postings is
        // kept and the second search answers the kept one.
        EXPECT_EQ(Describe(first), expected) << name;
        bool shared = true;
        const std::string again = Describe(Search(*keeping, c.text, c.strict, c.minRecordCount), &shared);
        EXPECT_EQ(again, expected) << name;
        const bool any = expected.find("merged: ") != std::string::npos;
        if (any) {
            EXPECT_TRUE(shared) << name;
            ++kept;
        }
        EXPECT_EQ(Kept(*keeping).Count(), kept) << name;
        EXPECT_EQ(Kept(*plain).Count(), 0u);
    }
    // The table must have had words with postings and words without.
    EXPECT_GT(kept, 8u);
    EXPECT_LT(kept, sizeof(kWords) / sizeof(kWords[0]));
}

TEST_F(KeptResults, TheBudgetHoldsAndTheLeastRecentlyUsedGoFirst)
{
    const auto probe = Open(64u << 20);
    Search(*probe, u"1", 0, 0);
    const size_t one = Kept(*probe).Bytes();
    Search(*probe, u"у", 0, 0);
    const size_t both = Kept(*probe).Bytes();
    ASSERT_GT(one, 0u);
    ASSERT_GT(both, one);
    const size_t other = both - one;

    // A word past the budget is not kept, and is answered as before.
    {
        const auto unit = Open(std::min(one, other) - 1);
        const auto plain = Open(0);
        EXPECT_EQ(Describe(Search(*unit, u"1", 0, 0)), Describe(Search(*plain, u"1", 0, 0)));
        EXPECT_EQ(Kept(*unit).Count(), 0u);
        EXPECT_EQ(Kept(*unit).Bytes(), 0u);
    }
    // Room for one: the word used longest ago goes.
    {
        const auto unit = Open(std::max(one, other));
        Search(*unit, u"1", 0, 0);
        Search(*unit, u"у", 0, 0);
        EXPECT_EQ(Kept(*unit).Count(), 1u);
        EXPECT_EQ(Kept(*unit).Bytes(), other);
    }
    // Room for both, then a third smaller than either: the one not searched
    // again goes.
    Search(*probe, u"магазин", 0, 0);
    const size_t third = Kept(*probe).Bytes() - both;
    ASSERT_NE(one, other);
    ASSERT_GT(third, 0u);
    ASSERT_LT(third, std::min(one, other));
    for (bool touch : {false, true}) {
        const auto unit = Open(both);
        Search(*unit, u"1", 0, 0);
        Search(*unit, u"у", 0, 0);
        if (touch)
            Search(*unit, u"1", 0, 0);
        Search(*unit, u"магазин", 0, 0);
        EXPECT_EQ(Kept(*unit).Count(), 2u);
        EXPECT_EQ(Kept(*unit).Bytes(), (touch ? one : other) + third) << touch;
        // A smaller budget lets kept results go at once.
        Kept(*unit).SetLimits(0, 1);
        EXPECT_EQ(Kept(*unit).Count(), 0u);
        EXPECT_EQ(Kept(*unit).Bytes(), 0u);
    }
    // Results with fewer record words than asked for are not kept.
    {
        const auto unit = Open(64u << 20, 1u << 30);
        Search(*unit, u"1", 0, 0);
        EXPECT_EQ(Kept(*unit).Count(), 0u);
    }
}

std::string Describe(const Structural::SearchResults& results)
{
    std::string out;
    for (const auto& r : results)
        out += r.table->GetName() + ":" + std::to_string(r.row) + "/" +
               (r.elementTable ? r.elementTable->GetName() : std::string()) + ":" + std::to_string(r.elementRow) +
               "=" + std::to_string(r.relevance.current.weight) + " ";
    return out;
}

std::vector<std::u16string> Phrases(const fixtures::city::city_data& c)
{
    std::vector<std::u16string> phrases = {u"улица 1",       u"магазин улица 1", u"улица улица улица 1",
                                           u"ул 1",          u"1",               u"у",
                                           u"магазин фортуна", u"ленина 15",     u"1 улица"};
    for (size_t k = 0; k < 4 && k < c.street.size(); ++k) {
        const auto words = fixtures::city::dictionary_words(c.street[k * c.street.size() / 4].name);
        const std::u16string word = QString::fromStdU16String(words.front()).toLower().toStdU16String();
        phrases.push_back(word + u" 1");
        phrases.push_back(u"магазин " + word);
    }
    return phrases;
}

std::string SearchAll(const fixtures::city::city_search& search, const std::vector<std::u16string>& phrases,
                      uint32_t limit, uint32_t minRecordCount)
{
    auto params = boost::make_shared<Structural::SearchParams>();
    params->maxResults = limit;
    params->minRecordCount = minRecordCount;
    const auto worker = search.main->CreateWorker(params, search.tables);
    std::string out;
    for (const auto& phrase : phrases)
        out += QString::fromStdU16String(phrase).toStdString() + " -> " + Describe(worker->Search(phrase, nullptr)) +
               "\n";
    return out;
}

TEST_F(KeptResults, PhrasesAnswerTheSameWithAndWithoutKeptResults)
{
    const auto phrases = Phrases(*city_);
    const auto plain = fixtures::city::make_city_search(Open(0));
    const auto keepingUnit = Open(64u << 20);
    const auto keeping = fixtures::city::make_city_search(keepingUnit);
    size_t nonEmpty = 0;
    for (uint32_t limit : {3u, 50u})
        for (uint32_t minRecordCount : {0u, 5u, Structural::SearchParams().minRecordCount}) {
            const std::string expected = SearchAll(plain, phrases, limit, minRecordCount);
            // First the kept results are made, then they are read.
            EXPECT_EQ(SearchAll(keeping, phrases, limit, minRecordCount), expected) << limit << " " << minRecordCount;
            EXPECT_EQ(SearchAll(keeping, phrases, limit, minRecordCount), expected) << limit << " " << minRecordCount;
            nonEmpty += expected.find('=') != std::string::npos;
        }
    EXPECT_GT(Kept(*keepingUnit).Count(), 10u);
    EXPECT_EQ(nonEmpty, 6u);
}

TEST_F(KeptResults, SearchesOnSeveralThreadsShareWhatIsKept)
{
    const auto phrases = Phrases(*city_);
    const std::string expected = SearchAll(fixtures::city::make_city_search(Open(0)), phrases, 20, 0);
    const auto unit = Open(64u << 20);
    std::vector<std::string> answers(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < answers.size(); ++t)
        threads.emplace_back([&, t] {
            const auto search = fixtures::city::make_city_search(unit);
            std::string all;
            for (int round = 0; round < 3; ++round)
                all += SearchAll(search, phrases, 20, 0);
            answers[t] = all;
        });
    for (auto& thread : threads)
        thread.join();
    for (const std::string& answer : answers)
        EXPECT_EQ(answer, expected + expected + expected);
    EXPECT_GT(Kept(*unit).Count(), 10u);
}

} // namespace kept_results_test
