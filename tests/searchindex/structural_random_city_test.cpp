// The phrase search answers as the plain enumeration of every choice does
// (the same results, scores, elements and order) on small random cities
// made to be hard on its cuts: house numbers sharing the prefix "1" with
// different weights, streets and organisations holding numbers too, sparse
// streets whose one matching house is often the last record of their range,
// small limits whose lowest kept score ties with many records, and an
// optional word.
#include "fixtures/city_dictionary.h"
#include "fixtures/city_generator.h"
#include "fixtures/dictionary_writer.h"
#include "searchindex/structural_search.h"
#include "testkit/phrase_city_search.h"
#include "testkit/phrase_reference.h"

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

namespace structural_random_city_test {

// The search's and the reference's results of the phrase.
std::pair<std::string, std::string> SearchAndReference(const boost::shared_ptr<Dictionary::WordSearcher>& unit,
                                                       uint32_t limit, const std::u16string& phrase,
                                                       const std::set<std::u16string>& optional = {})
{
    SearchParams params;
    params.maxResults = limit;
    params.minRecordCount = 0;
    params.optionalWords = optional;
    const testkit::PhraseCitySearch search = testkit::MakePhraseCitySearch(unit, params);
    return {testkit::DescribeResults(search.worker->Search(phrase, nullptr)),
            testkit::DescribeResults(testkit::ReferencePhraseSearch(unit, search.setup, phrase))};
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

// Compares the search with the reference on twenty random cities of a kind.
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
        for (const auto& phrase : phrases) {
            for (uint32_t limit : {1u, 3u, 8u}) {
                const auto answers = SearchAndReference(unit, limit, phrase,
                                                        rng() % 4 == 0 ? std::set<std::u16string>{u"1"}
                                                                       : std::set<std::u16string>{});
                ASSERT_EQ(answers.first, answers.second) << "city " << city << " limit " << limit << " phrase "
                                                         << QString::fromStdU16String(phrase).toStdString();
                ++compared;
                nonEmpty += !answers.second.empty();
            }
        }
    }
    // The comparisons must have had results to compare.
    EXPECT_GT(nonEmpty, compared / 2);
}

} // namespace structural_random_city_test

using namespace structural_random_city_test;

TEST(StructuralRandomCities, TheSearchAnswersAsTheReference) { CompareOnRandomCities(false); }

// In a sparse city the one matching house of a street is often the last
// record of that street's range, right before the next street.
TEST(StructuralRandomCities, SparseCitiesToo) { CompareOnRandomCities(true); }
