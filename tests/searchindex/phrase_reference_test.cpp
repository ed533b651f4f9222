// The phrase search's best results against the plain enumeration of every
// choice (testkit/phrase_reference.h): first the enumeration itself on a
// dictionary written byte by byte, then the search on generated cities over
// the benchmark's phrases and seeded random ones.
#include "fixtures/city_dictionary.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_search.h"
#include "fixtures/dictionary_writer.h"
#include "searchindex/dictionary_unit.h"
#include "searchindex/structural.h"
#include "testkit/phrase_city_search.h"
#include "testkit/phrase_reference.h"

#include <QString>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace UniSearch;
using fixtures::DictionaryWriter;

namespace phrase_reference_test {

std::string Utf8(const std::u16string& s)
{
    return QString::fromStdU16String(s).toStdString();
}

uint32_t RW(uint32_t record, uint32_t flags = 0, uint32_t position = 0)
{
    return DictionaryWriter::RecordWord(record, flags, position);
}

constexpr uint32_t kEnd = 2;
constexpr uint32_t kElement = 4 | kEnd;

// Streets with houses, organisations with address elements:
//   1 street "Ленина" [1, 5); 2 house "5"; 3 house "7"
//   5 street "Мира Ленина" [5, 9); 6 house "5"
//   10 org "Аптека Здоровье" [10, 12); 11 its address element "Ленина 5"
//   12 org "Аптека" [12, 13)
std::vector<uint8_t> SmallTown()
{
    enum : uint8_t { Street = 1, Building, Org, AddressElem };
    DictionaryWriter w;
    w.AddTable({Street, "inf:street", 0, 0});
    w.AddTable({Building, "inf:building", Street, 0});
    w.AddTable({Org, "inf:org", 0, 0});
    w.AddTable({AddressElem, "inf:address_elem", Org, 0});
    w.AddWord(U"ЛЕНИНА", {{Street, {RW(1, kEnd), RW(5, kEnd, 1)}}, {AddressElem, {RW(11, kElement, 0)}}});
    w.AddWord(U"МИРА", {{Street, {RW(5, kEnd, 0)}}});
    w.AddWord(U"5", {{Building, {RW(2), RW(6)}}, {AddressElem, {RW(11, kElement, 1)}}});
    w.AddWord(U"7", {{Building, {RW(3)}}});
    w.AddWord(U"АПТЕКА", {{Org, {RW(10, kEnd, 0), RW(12, kEnd, 0)}}});
    w.AddWord(U"ЗДОРОВЬЕ", {{Org, {RW(10, kEnd, 1)}}});
    w.AddRange({1, 5, Street, 0, 1});
    w.AddRange({2, 0, Building, 0, 1});
    w.AddRange({5, 9, Street, 0, 2});
    w.AddRange({6, 0, Building, 0, 3});
    w.AddRange({10, 12, Org, 0, 1});
    w.AddRange({11, 10, AddressElem, 1, 1});
    w.AddRange({12, 13, Org, 0, 2});
    std::vector<uint8_t> counts(12, 1);
    counts[5 - 1] = 2;
    counts[10 - 1] = 2;
    counts[11 - 1] = 2;
    w.SetRecordBlock(counts);
    w.AddNormalizer({"system_uppercaser", {}});
    return w.Build();
}

struct Town {
    std::vector<uint8_t> bytes = SmallTown();
    boost::shared_ptr<Dictionary::WordSearcher> unit = Dictionary::CreateDictionaryUnit(bytes.data(), bytes.size());
    testkit::PhraseReference setup;
    Town()
    {
        for (const Dictionary::Table* t : unit->GetTables()) {
            setup.tables.insert(t);
            if (t->GetName() == "inf:address_elem")
                setup.mustBeParent.insert(t);
        }
    }
    std::string Reference(const std::u16string& phrase) const
    {
        return testkit::DescribeResults(testkit::ReferencePhraseSearch(unit, setup, phrase));
    }
};

TEST(PhraseReference, ScoresEveryChoiceByTheRules)
{
    const Town town;
    const struct {
        const char16_t* phrase;
        const char* expected;
    } cases[] = {
        // Two exact words of one record of two words: 200 + 14, over 2.
        {u"аптека здоровье", "inf:org:1=107\n"},
        // One exact word of a record of one word: complete, 107; of a record
        // of two words: not complete, 100.
        {u"аптека", "inf:org:2=107\ninf:org:1=100\n"},
        // Street and house: two complete records, (200 + 14) / 2; "Мира
        // Ленина" is not complete with one word: (200 + 7) / 2; the house of
        // one street never goes with the other street. Both words in the
        // address element: one record, not complete (it is an element).
        {u"ленина 5", "inf:building:1=107\ninf:building:3=103\ninf:address_elem:1/inf:address_elem:1=100\n"},
        // A word of the organisation and one of its address element: their
        // record is the same, and its first match (the element's) has an
        // element, so it is not complete; the element is the bottom.
        {u"здоровье ленина", "inf:address_elem:1/inf:address_elem:1=100\n"},
        // No match for a required word: nothing.
        {u"ленина 9", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(town.Reference(c.phrase), c.expected) << Utf8(c.phrase);
}

// A generated city set up as the search module sets it up, with its
// worker and the same set-up for the reference.
struct City {
    fixtures::city::city_data data;
    std::vector<uint8_t> bytes;
    boost::shared_ptr<Dictionary::WordSearcher> unit;
    testkit::PhraseCitySearch search;

    explicit City(const fixtures::city::generator_options& options)
    {
        using namespace fixtures::city;
        data = generate(read_description(demo_description_path()), options);
        bytes = dictionary_image(data);
        unit = Dictionary::CreateDictionaryUnit(bytes.data(), bytes.size());
        Structural::SearchParams params;
        params.optionalWords = {u"ул", u"д"};
        search = testkit::MakePhraseCitySearch(unit, params);
    }
};

// The phrases on which the search and the reference disagree, with both
// answers (the first few in full).
struct Disagreements {
    size_t count = 0;
    std::string shown;
};

Disagreements Compare(const City& city, const std::vector<std::u16string>& phrases)
{
    Disagreements d;
    for (const auto& phrase : phrases) {
        const std::string walk = testkit::DescribeResults(city.search.worker->Search(phrase, nullptr));
        const std::string reference =
            testkit::DescribeResults(testkit::ReferencePhraseSearch(city.unit, city.search.setup, phrase));
        if (walk == reference)
            continue;
        if (++d.count <= 3)
            d.shown += "\"" + Utf8(phrase) + "\"\nsearch:\n" + walk + "reference:\n" + reference + "\n";
    }
    return d;
}

class PhraseAgainstReference : public ::testing::TestWithParam<const char*> {};

TEST_P(PhraseAgainstReference, BestResultsEqualTheReference)
{
    const auto options = fixtures::city::generator_options::named(GetParam());
    ASSERT_TRUE(options);
    const City city(*options);
    // The benchmark's phrases, then seeded random ones of the same kinds.
    std::vector<std::u16string> phrases = fixtures::city::sample_phrases(city.data, 400, 20261214);
    const auto random = fixtures::city::sample_phrases(city.data, 2520, 72);
    phrases.insert(phrases.end(), random.begin() + 20, random.end());
    const Disagreements d = Compare(city, phrases);
    EXPECT_EQ(d.count, 0u) << "of " << phrases.size() << " phrases\n" << d.shown;
}

INSTANTIATE_TEST_SUITE_P(Cities, PhraseAgainstReference, ::testing::Values("small", "medium"));

} // namespace phrase_reference_test
