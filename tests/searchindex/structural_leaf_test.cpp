// A leaf of a table tree whose matches are down to one word passes the
// steps whose emissions cannot enter the best results without going back to
// the walk. The walk must answer exactly what the plain walk answers (the
// same results, scores, elements and order) whatever the lowest kept score,
// the ties at it and the light matches that keep other cursors behind.
#include "fixtures/city_dictionary.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_search.h"
#include "fixtures/dictionary_writer.h"
#include "searchindex/structural_search.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace UniSearch;
using namespace UniSearch::Structural;
using fixtures::DictionaryWriter;

namespace structural_leaf_test {

// Restores the walk the tests found.
class PlainWalk {
public:
    explicit PlainWalk(bool plain) : before_(Impl::LeavesPassIdleSteps()) { Impl::SetLeavesPassIdleSteps(!plain); }
    ~PlainWalk() { Impl::SetLeavesPassIdleSteps(before_); }

private:
    bool before_;
};

std::string Describe(const SearchResults& results)
{
    std::string out;
    for (const auto& r : results)
        out += r.table->GetName() + ":" + std::to_string(r.row) + "/" + (r.elementTable ? r.elementTable->GetName() : std::string()) + ":" + std::to_string(r.elementRow) + "=" +
               std::to_string(r.relevance.current.weight) + " ";
    return out;
}

// The results of the phrase with and without passing idle steps.
std::pair<std::string, std::string> BothWalks(const fixtures::city::city_search& search, uint32_t limit,
                                              const std::u16string& phrase,
                                              const std::set<std::u16string>& optional = {})
{
    auto params = boost::make_shared<SearchParams>();
    params->maxResults = limit;
    params->minRecordCount = 0;
    params->optionalWords = optional;
    std::string plain, passing;
    {
        PlainWalk walk(true);
        plain = Describe(search.main->CreateWorker(params, search.tables)->Search(phrase, nullptr));
    }
    {
        PlainWalk walk(false);
        passing = Describe(search.main->CreateWorker(params, search.tables)->Search(phrase, nullptr));
    }
    return {plain, passing};
}

enum : uint8_t { City = 1, Street, Building, Org, AddressElem };
constexpr uint32_t kEnd = 2;            // end of range by lookup
constexpr uint32_t kElement = 4 | kEnd; // range of the owning record, element = this record

// A random city: streets of one to three words with houses of one or two
// words (numbers sharing the prefix "1" with different weights: "1", "10",
// "100", "1А", "11" ...), organisations with addresses made of a street's
// words and a house number. Streets and organisations may hold a number
// too, so the live word of a house can also come from its street. In a
// sparse city few houses match: most streets hold none, and the one a street
// holds is often its last record, right before the next street's range.
std::vector<uint8_t> RandomCity(std::mt19937& rng, bool sparse = false)
{
    const std::vector<std::vector<std::u32string>> streets = {
        {U"УЛИЦА", U"ЛЕНИНА"}, {U"УЛИЦА", U"МИРА"}, {U"ЛЕНИНА"}, {U"УЛИЦА", U"1", U"МАЯ"},
        {U"ПРОСПЕКТ", U"МИРА"}, {U"УЛИЦА"},         {U"1", U"УЛИЦА"}, {U"УЛИЦЫ"}};
    const std::vector<std::vector<std::u32string>> houses = {
        {U"1"}, {U"10"}, {U"100"}, {U"11"}, {U"1А"}, {U"2"}, {U"101"}, {U"1", U"КОРПУС"}, {U"15"}, {U"1000"}};
    const std::vector<std::vector<std::u32string>> otherHouses = {{U"2"}, {U"3"}, {U"5"}, {U"7"}, {U"2А"}};
    const std::vector<std::vector<std::u32string>> orgs = {
        {U"МАГАЗИН"}, {U"МАГАЗИН", U"УЛИЦА"}, {U"КАФЕ", U"1"}, {U"АПТЕКА"}, {U"МАГАЗИНЫ"}};
    auto pick = [&](const auto& v) -> const auto& { return v[rng() % v.size()]; };

    DictionaryWriter w;
    std::vector<DictionaryWriter::Range> ranges;
    w.AddTable({City, "inf:city", 0, 0});
    w.AddTable({Street, "inf:street", City, 0});
    w.AddTable({Building, "inf:building", Street, 0});
    w.AddTable({Org, "inf:org", 0, 0});
    w.AddTable({AddressElem, "inf:address_elem", Org, 0});
    std::map<std::u32string, std::map<uint8_t, std::vector<uint32_t>>> postings;
    std::vector<uint8_t> counts;
    auto record = [&](const std::vector<std::u32string>& text, uint8_t table, uint32_t flags, uint32_t first) {
        const uint32_t r = static_cast<uint32_t>(counts.size()) + 1;
        for (size_t p = 0; p < text.size(); ++p)
            postings[text[p]][table].push_back(DictionaryWriter::RecordWord(r, flags, first + uint32_t(p)));
        counts.push_back(static_cast<uint8_t>(text.size()));
        return r;
    };

    record({U"НОВОГРАД"}, City, kEnd, 0);
    const uint32_t streetCount = 2 + rng() % (sparse ? 24 : 8);
    uint32_t streetRow = 0, houseRow = 0;
        for (uint32_t s = 0; s < streetCount; ++s) {
        const uint32_t r = record(pick(streets), Street, kEnd, 0);
        const uint32_t n = rng() % (sparse ? 8 : 40);
        for (uint32_t h = 0; h < n; ++h)
            record(!sparse || (h + 1 == n && rng() % 2 == 0) || rng() % 8 == 0 ? pick(houses) : pick(otherHouses),
                   Building, 0, 0);
        ranges.push_back({r, r + 1 + n, Street, 0, ++streetRow});
        if (n) {
            ranges.push_back({r + 1, 0, Building, 0, houseRow + 1});
            houseRow += n;
        }
    }
    const uint32_t cityEnd = static_cast<uint32_t>(counts.size()) + 1;
    ranges.push_back({1, cityEnd, City, 0, 1});
    const uint32_t orgCount = rng() % 30;
    uint32_t orgRow = 0, addressRow = 0;
    for (uint32_t o = 0; o < orgCount; ++o) {
        const auto& name = pick(orgs);
        const uint32_t r = record(name, Org, kEnd, 0);
        const uint32_t n = rng() % 3;
        for (uint32_t a = 0; a < n; ++a) {
            std::vector<std::u32string> address = pick(streets);
            for (const auto& word : pick(houses))
                address.push_back(word);
            record(address, AddressElem, kElement, static_cast<uint32_t>(name.size()));
        }
        ranges.push_back({r, r + 1 + n, Org, 0, ++orgRow});
        for (uint32_t a = 0; a < n; ++a)
            ranges.push_back({r + 1 + a, r, AddressElem, 1, ++addressRow});
    }
    for (const auto& word : postings) {
        std::vector<DictionaryWriter::Posting> list;
        for (const auto& table : word.second)
            list.push_back({table.first, table.second});
        w.AddWord(word.first, list);
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const DictionaryWriter::Range& a, const DictionaryWriter::Range& b) { return a.first < b.first; });
    for (const auto& range : ranges)
        w.AddRange(range);
    w.SetRecordBlock(counts);
    w.AddNormalizer({"system_uppercaser", {}});
    return w.Build();
}

} // namespace structural_leaf_test

using namespace structural_leaf_test;

namespace structural_leaf_test {

// Compares both walks on twenty random cities of a kind.
void CompareOnRandomCities(bool sparse)
{
    const std::vector<std::u16string> phrases = {
        u"улица 1",    u"улица 10",  u"ленина 1", u"1",           u"магазин улица 1", u"магазин 1",
        u"улица 1 1", u"мира 100", u"улица",    u"кафе 1 улица", u"ленина 1 корпус", u"улицы 1"};
    std::mt19937 rng(sparse ? 20261216 : 20261215);
    size_t compared = 0, nonEmpty = 0;
    for (int city = 0; city < 20; ++city) {
        const auto bytes = RandomCity(rng, sparse);
        const auto unit = Dictionary::CreateDictionaryUnit(bytes.data(), bytes.size());
        const auto search = fixtures::city::make_city_search(unit);
        for (const auto& phrase : phrases) {
            for (uint32_t limit : {1u, 3u, 8u}) {
                const auto walks = BothWalks(search, limit, phrase, rng() % 4 == 0 ? std::set<std::u16string>{u"1"}
                                                                                    : std::set<std::u16string>{});
                ASSERT_EQ(walks.first, walks.second) << "city " << city << " limit " << limit << " phrase "
                                                     << QString::fromStdU16String(phrase).toStdString();
                ++compared;
                nonEmpty += !walks.first.empty();
            }
        }
    }
    // The comparisons must have had results to compare.
    EXPECT_GT(nonEmpty, compared / 2);
}

} // namespace structural_leaf_test

TEST(StructuralLeafSteps, RandomCitiesGiveWhatThePlainWalkGives) { CompareOnRandomCities(false); }

// A street whose emission cannot enter passes its steps only while the
// houses cannot move; in a sparse city the one matching house of the street
// it moves to is often the last record of that street's range.
TEST(StructuralLeafSteps, SparseRandomCitiesGiveWhatThePlainWalkGives) { CompareOnRandomCities(true); }

TEST(StructuralLeafSteps, GeneratedCitiesGiveWhatThePlainWalkGives)
{
    using namespace fixtures::city;
    const description d = read_description(demo_description_path());
    for (uint32_t seed : {7u, 20261215u}) {
        generator_options o = generator_options::small();
        o.seed = seed;
        const city_data c = generate(d, o);
        const auto bytes = dictionary_image(c);
        const auto unit = Dictionary::CreateDictionaryUnit(bytes.data(), bytes.size());
        const auto search = make_city_search(unit);
        std::vector<std::u16string> phrases = {u"улица 1", u"магазин улица 1", u"ул 1", u"д 1", u"улица 10"};
        for (size_t k = 0; k < 6 && k < c.street.size(); ++k) {
            const auto words = dictionary_words(c.street[k * c.street.size() / 6].name);
            const std::u16string word = QString::fromStdU16String(words.front()).toLower().toStdU16String();
            phrases.push_back(word + u" 1");
            phrases.push_back(word + u" 15");
        }
        for (const auto& phrase : phrases) {
            for (uint32_t limit : {3u, 10u, 50u}) {
                const auto walks = BothWalks(search, limit, phrase, {u"ул", u"д"});
                ASSERT_EQ(walks.first, walks.second)
                    << "seed " << seed << " limit " << limit << " phrase "
                    << QString::fromStdU16String(phrase).toStdString();
            }
        }
    }
}

namespace structural_leaf_test {

// Restores whether leaves pass runs of idle steps.
class SingleSteps {
public:
    explicit SingleSteps(bool single) : before_(Impl::LeavesPassIdleRuns()) { Impl::SetLeavesPassIdleRuns(!single); }
    ~SingleSteps() { Impl::SetLeavesPassIdleRuns(before_); }

private:
    bool before_;
};

void DescribeNode(const Impl::SchemeTree& node, std::string& out)
{
    out += node.table->GetName() + "[";
    for (const auto& c : node.cursor->Current())
        out += c ? std::to_string(c->Record()) + "." + std::to_string(c->position.value) + "." +
                       std::to_string(c->relevance.base.weight) + " "
                 : std::string("- ");
    out += "]";
    for (const Impl::SchemeTree* child : node.children)
        DescribeNode(*child, out);
}

// Answers every question with "go on" and counts them.
class Counting : public ISearchProgress {
public:
    bool Continue() override
    {
        ++questions;
        return true;
    }
    uint64_t questions = 0;
};

// The walk of each tree of the phrase, step by step: after every step of a
// root, every node's current matches, the steps passed so far and the best
// results kept; it ends where the walk ends, or where a leaf found that
// nothing more can enter (marked by "done"). With a progress object, the
// last line counts its questions.
std::vector<std::string> TraceWalk(const fixtures::city::city_search& search, uint32_t limit,
                                   const std::u16string& text, const std::set<std::u16string>& optional,
                                   bool single, bool asking)
{
    SingleSteps steps(single);
    auto params = boost::make_shared<SearchParams>();
    params->maxResults = limit;
    params->minRecordCount = 0;
    params->optionalWords = optional;
    auto* main = dynamic_cast<Impl::MainSearchImpl*>(search.main.get());
    Counting progress;
    std::vector<std::string> trace;
    for (const auto& entry : main->MakePlans(search.tables)) {
        const Impl::RawSearchWorkerImpl worker(entry.first, entry.second, params);
        TableSet tables = entry.second.searchTables;
        worker.Scheme().ExpandTables(tables);
        Impl::PhraseContext phrase(*entry.first, *params, text, &entry.second.searchTables, tables,
                                   asking ? &progress : nullptr);
        if (phrase.Words().empty())
            continue;
        Impl::DynamicTableScheme dynamic(worker.Scheme(), tables, phrase);
        for (Impl::SchemeTree* root : dynamic.Roots()) {
            for (;;) {
                const bool produced = Impl::StepNode(*root, Impl::Locator{});
                std::string line = std::to_string(phrase.PassedSteps()) + " " +
                                   std::to_string(phrase.Top().Size()) + "/" +
                                   std::to_string(phrase.Top().LowestScore()) + " ";
                DescribeNode(*root, line);
                const bool done = phrase.TakeWalkDone();
                trace.push_back(done ? "done" : line);
                if (!produced || done)
                    break;
            }
        }
    }
    if (asking)
        trace.push_back("questions " + std::to_string(progress.questions));
    return trace;
}

void ExpectSameWalks(const std::vector<std::string>& single, const std::vector<std::string>& runs,
                     const std::string& what)
{
    for (size_t k = 0; k < single.size() && k < runs.size(); ++k)
        ASSERT_EQ(single[k], runs[k]) << what << " at step " << k;
    ASSERT_EQ(single.size(), runs.size()) << what;
}

} // namespace structural_leaf_test

// A leaf of one live word passing a run of idle steps at once stands, after
// every step of the walk, at the matches single steps leave it at, with the
// same steps counted, the same results kept, the walk ending at the same
// step and the progress object asked as often, in dense and sparse random
// cities (runs up to the street's end and runs cut by a heavier house) and
// in a generated one.
TEST(StructuralLeafSteps, RunsOfIdleStepsStandWhereSingleStepsStand)
{
    const std::vector<std::u16string> phrases = {u"улица 1",   u"улица 10", u"ленина 1",        u"1",
                                                 u"магазин 1", u"мира 100", u"ленина 1 корпус", u"улицы 1",
                                                 u"1 улица",   u"улица 1а"};
    size_t passed = 0;
    const auto compare = [&](const fixtures::city::city_search& search, const std::string& city, std::mt19937& rng) {
        for (const auto& phrase : phrases) {
            for (uint32_t limit : {1u, 3u, 8u, 50u}) {
                const std::set<std::u16string> optional =
                    rng() % 4 == 0 ? std::set<std::u16string>{u"1"} : std::set<std::u16string>{};
                const std::string what =
                    city + " limit " + std::to_string(limit) + " phrase " + QString::fromStdU16String(phrase).toStdString();
                const bool asking = rng() % 2 == 0;
                const auto single = TraceWalk(search, limit, phrase, optional, true, asking);
                const auto passing = TraceWalk(search, limit, phrase, optional, false, asking);
                ExpectSameWalks(single, passing, what + (asking ? " asking" : ""));
                auto params = boost::make_shared<SearchParams>();
                params->maxResults = limit;
                params->minRecordCount = 0;
                params->optionalWords = optional;
                std::string singleResults, runResults;
                {
                    SingleSteps steps(true);
                    singleResults = structural_leaf_test::Describe(search.main->CreateWorker(params, search.tables)->Search(phrase, nullptr));
                }
                runResults = structural_leaf_test::Describe(search.main->CreateWorker(params, search.tables)->Search(phrase, nullptr));
                ASSERT_EQ(singleResults, runResults) << what;
                // Some walks pass steps (the count leads each line).
                for (const auto& line : passing)
                    passed += line != "done" && line.compare(0, 2, "0 ") != 0;
            }
        }
    };
    std::mt19937 rng(20261217);
    for (int city = 0; city < 24; ++city) {
        const auto bytes = RandomCity(rng, city % 2 == 1);
        const auto unit = Dictionary::CreateDictionaryUnit(bytes.data(), bytes.size());
        compare(fixtures::city::make_city_search(unit), "random city " + std::to_string(city), rng);
    }
    using namespace fixtures::city;
    const description d = read_description(demo_description_path());
    generator_options o = generator_options::small();
    o.seed = 20261217;
    const auto bytes = dictionary_image(generate(d, o));
    const auto unit = Dictionary::CreateDictionaryUnit(bytes.data(), bytes.size());
    compare(make_city_search(unit), "generated city", rng);
    EXPECT_GT(passed, 0u);
}
