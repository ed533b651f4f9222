// Structural search over a small city dictionary made with the dictionary
// writer: cities, streets, buildings, organisations with address elements,
// rubrics, branches. The set-up is the one the search module makes.
#include "fixtures/dictionary_writer.h"
#include "searchindex/structural_search.h"
#include "unicore/exception.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace UniSearch;
using namespace UniSearch::Structural;
using fixtures::DictionaryWriter;

namespace {

uint32_t RW(uint32_t record, uint32_t flags = 0, uint32_t position = 0)
{
    return DictionaryWriter::RecordWord(record, flags, position);
}

constexpr uint32_t kEnd = 2;             // end of range by lookup
constexpr uint32_t kElement = 4 | kEnd;  // range of the owning record, element = this record

enum : uint8_t { City = 1, Street, Building, Org, AddressElem, Rub3, Fil, Rub2 };

// Record layout (record: table row, text):
//   1 city 1 "Новоград" [1, 100)
//   2 street 1 "Ленина" [2, 10); 3..6 buildings 1..4 "5" "7" "12" "123"
//   10 street 2 "проспект Мира" [10, 20); 11..13 buildings 10..12 "5" "9" "123"
//   20 street 3 "8-я линия" [20, 25); 21 building 20 "3"
//   25 street 4 "я линия 8" [25, 30); 26 building 30 "3"
//   40 org 1 "Аптека Здоровье" [40, 42); 41 its address element 1 "Ленина 5 корпус"
//   42 org 2 "Кафе Ленина" [42, 44); 43 its address element 2 "Мира 9"
//   50, 51 rubrics (rub3) 1, 2 "Аптеки", "Кафе"; 60 branch "Аптека"; 61 rub2 "Аптеки"
std::vector<uint8_t> BuildCity()
{
    DictionaryWriter w;
    w.AddTable({City, "inf:city", 0, 0});
    w.AddTable({Street, "inf:street", City, 0});
    w.AddTable({Building, "inf:building", Street, 0});
    w.AddTable({Org, "inf:org", 0, 0});
    w.AddTable({AddressElem, "inf:address_elem", Org, 0});
    w.AddTable({Rub3, "inf:rub3", 0, 0});
    w.AddTable({Fil, "inf:fil", Org, 0});
    w.AddTable({Rub2, "inf:rub2", 0, 0});

    w.AddWord(U"НОВОГРАД", {{City, {RW(1, kEnd)}}});
    w.AddWord(U"ЛЕНИНА", {{Street, {RW(2, kEnd)}}, {Org, {RW(42, kEnd, 1)}}, {AddressElem, {RW(41, kElement, 2)}}});
    w.AddWord(U"5", {{Building, {RW(3), RW(11)}}, {AddressElem, {RW(41, kElement, 3)}}});
    w.AddWord(U"7", {{Building, {RW(4)}}});
    w.AddWord(U"12", {{Building, {RW(5)}}});
    w.AddWord(U"123", {{Building, {RW(6), RW(13)}}});
    w.AddWord(U"ПРОСПЕКТ", {{Street, {RW(10, kEnd, 0)}}});
    w.AddWord(U"МИРА", {{Street, {RW(10, kEnd, 1)}}, {AddressElem, {RW(43, kElement, 2)}}});
    w.AddWord(U"9", {{Building, {RW(12)}}, {AddressElem, {RW(43, kElement, 3)}}});
    w.AddWord(U"8", {{Street, {RW(20, kEnd, 0), RW(25, kEnd, 2)}}});
    w.AddWord(U"Я", {{Street, {RW(20, kEnd, 1), RW(25, kEnd, 0)}}});
    w.AddWord(U"ЛИНИЯ", {{Street, {RW(20, kEnd, 2), RW(25, kEnd, 1)}}});
    w.AddWord(U"3", {{Building, {RW(21), RW(26)}}});
    w.AddWord(U"АПТЕКА", {{Org, {RW(40, kEnd, 0)}}, {Fil, {RW(60)}}});
    w.AddWord(U"ЗДОРОВЬЕ", {{Org, {RW(40, kEnd, 1)}}});
    w.AddWord(U"КОРПУС", {{AddressElem, {RW(41, 0, 4)}}});
    w.AddWord(U"КАФЕ", {{Org, {RW(42, kEnd, 0)}}, {Rub3, {RW(51)}}});
    w.AddWord(U"АПТЕКИ", {{Rub3, {RW(50)}}, {Rub2, {RW(61)}}});

    // {first record, linked record, table, kind, first row}
    w.AddRange({1, 100, City, 0, 1});
    w.AddRange({2, 10, Street, 0, 1});
    w.AddRange({3, 0, Building, 0, 1});
    w.AddRange({10, 20, Street, 0, 2});
    w.AddRange({11, 0, Building, 0, 10});
    w.AddRange({20, 25, Street, 0, 3});
    w.AddRange({21, 0, Building, 0, 20});
    w.AddRange({25, 30, Street, 0, 4});
    w.AddRange({26, 0, Building, 0, 30});
    w.AddRange({40, 42, Org, 0, 1});
    w.AddRange({41, 40, AddressElem, 1, 1});
    w.AddRange({42, 44, Org, 0, 2});
    w.AddRange({43, 42, AddressElem, 1, 2});
    w.AddRange({50, 0, Rub3, 0, 1});
    w.AddRange({60, 0, Fil, 0, 1});
    w.AddRange({61, 0, Rub2, 0, 1});

    // Word counts of the record texts, one byte per record.
    std::vector<uint8_t> counts(61, 1);
    counts[10 - 1] = 2;
    counts[20 - 1] = 3;
    counts[25 - 1] = 3;
    counts[40 - 1] = 2;
    counts[41 - 1] = 3;
    counts[42 - 1] = 2;
    counts[43 - 1] = 2;
    w.SetRecordBlock(counts);
    w.AddNormalizer({"system_uppercaser", {}});
    return w.Build();
}

struct CityDict {
    std::vector<uint8_t> bytes = BuildCity();
    boost::shared_ptr<Dictionary::WordSearcher> unit = Dictionary::CreateDictionaryUnit(bytes.data(), bytes.size());

    const Dictionary::Table* Find(const std::string& name) const
    {
        for (const Dictionary::Table* t : unit->GetTables())
            if (t->GetName() == name)
                return t;
        return nullptr;
    }
};

const CityDict& TheCity()
{
    static const CityDict city;
    return city;
}

struct Options {
    bool mustBeParent = true;
    std::set<std::u16string> optional;
    uint32_t minRecordCount = 10;
    uint32_t maxWordValue = DefaultSearchBulkLength;
    uint32_t maxResults = 50;
};

// The set-up of the search module: every table but "inf:fil" and "inf:rub2",
// must-be-parent on "inf:address_elem".
boost::shared_ptr<ISearchWorker> MakeWorker(const Options& o = Options())
{
    const CityDict& city = TheCity();
    auto main = CreateMainSearch();
    main->AddDictionary(city.unit);
    Dictionary::TableSet tables = city.unit->GetTables();
    for (auto it = tables.begin(); it != tables.end();) {
        const std::string name = (*it)->GetName();
        it = (name == "inf:fil" || name == "inf:rub2") ? tables.erase(it) : std::next(it);
    }
    if (o.mustBeParent)
        main->SetTableFlags(city.Find("inf:address_elem"), TableFlags(MustBeParent));
    auto params = boost::make_shared<SearchParams>();
    params->optionalWords = o.optional;
    params->minRecordCount = o.minRecordCount;
    params->maxWordValue = o.maxWordValue;
    params->maxResults = o.maxResults;
    return main->CreateWorker(params, tables);
}

std::string Describe(const UniSearch::Structural::SearchResult& r)
{
    std::ostringstream s;
    s << (r.table ? r.table->GetName() : "null") << ":" << r.row;
    if (r.elementTable)
        s << "/" << r.elementTable->GetName() << ":" << r.elementRow;
    s << "=" << r.relevance.current.weight;
    return s.str();
}

std::vector<std::string> Describe(const SearchResults& results)
{
    std::vector<std::string> out;
    for (const UniSearch::Structural::SearchResult& r : results)
        out.push_back(Describe(r));
    return out;
}

std::vector<std::string> Query(const std::u16string& phrase, const Options& o = Options())
{
    return Describe(MakeWorker(o)->Search(phrase, nullptr));
}

using Lines = std::vector<std::string>;

bool Contains(const Lines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool ContainsPrefix(const Lines& lines, const std::string& prefix)
{
    for (const std::string& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

void ExpectNonIncreasing(const SearchResults& results)
{
    for (size_t i = 1; i < results.size(); ++i)
        EXPECT_GE(results[i - 1].relevance.current.weight, results[i].relevance.current.weight) << i;
}

} // namespace

TEST(StructuralCity, OrganisationNamesAndRubrics)
{
    // Both words of a two-word name: a complete record, 107.
    const Lines full = Query(u"Аптека Здоровье");
    ASSERT_FALSE(full.empty());
    EXPECT_EQ(full.front(), "inf:org:1=107");
    // One word of it: incomplete, the plain rescaled weight.
    EXPECT_EQ(Query(u"здоровье").front(), "inf:org:1=100");
    // Rubric words; "inf:rub2" and the branches are never searched.
    const Lines rubric = Query(u"аптеки");
    ASSERT_FALSE(rubric.empty());
    EXPECT_EQ(rubric.front(), "inf:rub3:1=107");
    EXPECT_FALSE(ContainsPrefix(rubric, "inf:rub2"));
    EXPECT_FALSE(ContainsPrefix(Query(u"аптека"), "inf:fil"));
    const Lines cafe = Query(u"кафе");
    EXPECT_TRUE(Contains(cafe, "inf:rub3:2=107")) << ::testing::PrintToString(cafe);
    EXPECT_TRUE(Contains(cafe, "inf:org:2=100")) << ::testing::PrintToString(cafe);
}

TEST(StructuralCity, StreetAndHouseNumber)
{
    const auto worker = MakeWorker();
    const SearchResults results = worker->Search(u"ленина 5", nullptr);
    const Lines lines = Describe(results);
    ASSERT_FALSE(lines.empty());
    // Street "Ленина" (one word) with building "5": two complete records.
    EXPECT_EQ(lines.front(), "inf:building:1=107");
    // The organisation whose address is "Ленина 5": the address element's
    // match, with the element translated.
    EXPECT_TRUE(Contains(lines, "inf:address_elem:1/inf:address_elem:1=100")) << ::testing::PrintToString(lines);
    // Building "5" of another street never links with "Ленина".
    EXPECT_FALSE(Contains(lines, "inf:building:10=107"));
    ExpectNonIncreasing(results);

    // "проспект Мира" has two words: "мира 5" leaves its record incomplete.
    const Lines mira = Query(u"мира 5");
    ASSERT_FALSE(mira.empty());
    EXPECT_EQ(mira.front(), "inf:building:10=103");
}

TEST(StructuralCity, OrganisationWithAddressWord)
{
    // "Аптека" from the organisation, "Ленина" from its address element.
    const Lines lines = Query(u"аптека ленина");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "inf:org:1=107");
    // "Кафе Ленина" has both words in its name; "кафе мира" links the name
    // with its own address only.
    const Lines cafe = Query(u"кафе мира");
    ASSERT_FALSE(cafe.empty());
    EXPECT_EQ(cafe.front(), "inf:org:2=107");
    EXPECT_FALSE(ContainsPrefix(cafe, "inf:org:1"));
}

TEST(StructuralCity, MustBeParentOnAddressElements)
{
    // "корпус" is a plain word of the address element record: alone it never
    // links; beside a word of its organisation it does.
    EXPECT_TRUE(Query(u"корпус").empty());
    const Lines withOrg = Query(u"аптека корпус");
    ASSERT_FALSE(withOrg.empty());
    EXPECT_EQ(withOrg.front(), "inf:address_elem:1=100");

    Options basic;
    basic.mustBeParent = false;
    EXPECT_EQ(Query(u"корпус", basic), (Lines{"inf:address_elem:1=100"}));
}

TEST(StructuralCity, FlagsWithoutBitsKeepTheBasicCondition)
{
    const CityDict& city = TheCity();
    auto main = CreateMainSearch();
    main->AddDictionary(city.unit);
    main->SetTableFlags(city.Find("inf:address_elem"), TableFlags(7, 0));
    auto worker = main->CreateWorker(boost::make_shared<SearchParams>(),
                                     {city.Find("inf:org"), city.Find("inf:address_elem")});
    EXPECT_EQ(Describe(worker->Search(u"корпус", nullptr)), (Lines{"inf:address_elem:1=100"}));
}

TEST(StructuralCity, JoinedWordsMustBeAdjacent)
{
    // "8-я линия" (20) against "я линия 8" (25): joined, only the first.
    const Lines joined = Query(u"8-я линия");
    EXPECT_TRUE(Contains(joined, "inf:street:3=107")) << ::testing::PrintToString(joined);
    EXPECT_FALSE(ContainsPrefix(joined, "inf:street:4=")) << ::testing::PrintToString(joined);
    const Lines loose = Query(u"8 я линия");
    EXPECT_TRUE(Contains(loose, "inf:street:3=107")) << ::testing::PrintToString(loose);
    EXPECT_TRUE(Contains(loose, "inf:street:4=107")) << ::testing::PrintToString(loose);
}

TEST(StructuralCity, OptionalWordsMayBeDropped)
{
    Options o;
    EXPECT_TRUE(Query(u"улица ленина 5", o).empty());
    o.optional = {u"улица", u"ул"};
    const Lines lines = Query(u"УЛИЦА ленина 5", o);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "inf:building:1=107");
    // A phrase of one optional word without match has no result.
    EXPECT_TRUE(Query(u"ул", o).empty());
}

TEST(StructuralCity, RestrictedPassBeforeFullPass)
{
    // With no record minimum every posting is unmarked: one full pass finds
    // "12" and its completion "123".
    Options plain;
    plain.minRecordCount = 0;
    const Lines all = Query(u"ленина 12", plain);
    EXPECT_TRUE(Contains(all, "inf:building:3=107")) << ::testing::PrintToString(all);
    EXPECT_TRUE(ContainsPrefix(all, "inf:building:4=")) << ::testing::PrintToString(all);

    // "123" has two records (sufficient, marked), "12" one (heavier, unmarked):
    // the restricted pass leaves "123" out and finds something, so no full
    // pass runs.
    Options marked;
    marked.minRecordCount = 2;
    marked.maxWordValue = 0;
    const Lines restricted = Query(u"ленина 12", marked);
    EXPECT_EQ(restricted, (Lines{"inf:building:3=107"}));
    // Nothing for "мира" with "12" in the restricted pass: the full pass
    // finds "123" on that street.
    const Lines fallback = Query(u"мира 12", marked);
    EXPECT_TRUE(ContainsPrefix(fallback, "inf:building:12=")) << ::testing::PrintToString(fallback);
}

TEST(StructuralCity, CommonShortWordsAlone)
{
    // Every word sufficient and short: the status loses bit 8, no walk.
    Options o;
    o.minRecordCount = 1;
    o.maxWordValue = 20;
    EXPECT_TRUE(Query(u"ленина 5", o).empty());
    o.maxWordValue = 0;
    EXPECT_FALSE(Query(u"ленина 5", o).empty());
}

TEST(StructuralCity, ResultLimit)
{
    Options o;
    o.maxResults = 1;
    const Lines one = Query(u"5", o);
    EXPECT_EQ(one.size(), 1u);
    o.maxResults = 0;
    const Lines unbounded = Query(u"5", o);
    EXPECT_GE(unbounded.size(), 3u) << ::testing::PrintToString(unbounded);
}

TEST(StructuralCity, EmptyPhrasesAndTableSets)
{
    const auto worker = MakeWorker();
    EXPECT_TRUE(worker->Search(u"", nullptr).empty());
    EXPECT_TRUE(worker->Search(u" -/_№.,", nullptr).empty());
    auto main = CreateMainSearch();
    main->AddDictionary(TheCity().unit);
    EXPECT_TRUE(main->CreateWorker(boost::make_shared<SearchParams>(), {})->Search(u"ленина 5", nullptr).empty());
    auto none = CreateMainSearch();
    EXPECT_TRUE(none->CreateWorker(boost::make_shared<SearchParams>(), TheCity().unit->GetTables())
                    ->Search(u"ленина 5", nullptr)
                    .empty());
}

TEST(StructuralCity, StableOrderOfEqualScores)
{
    // Buildings "3" of two streets score the same; the lower record first,
    // every time.
    const auto worker = MakeWorker();
    const Lines first = Describe(worker->Search(u"линия 3", nullptr));
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], "inf:building:20=103");
    EXPECT_EQ(first[1], "inf:building:30=103");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Describe(MakeWorker()->Search(u"линия 3", nullptr)), first);
}

TEST(StructuralCity, TableListedBeforeItsParent)
{
    DictionaryWriter w;
    w.AddTable({1, "inf:building", 2, 0});
    w.AddTable({2, "inf:street", 0, 0});
    w.AddWord(U"5", {{1, {RW(2)}}});
    w.AddRange({1, 0, 2, 0, 1});
    w.AddRange({2, 0, 1, 0, 1});
    w.SetRecordBlock({1, 1});
    const std::vector<uint8_t> bytes = w.Build();
    const auto unit = Dictionary::CreateDictionaryUnit(bytes.data(), bytes.size());
    auto main = CreateMainSearch();
    main->AddDictionary(unit);
    try {
        main->CreateWorker(boost::make_shared<SearchParams>(), unit->GetTables());
        FAIL() << "no exception";
    } catch (const unicore::exception& e) {
        EXPECT_STREQ(e.what(), "Parent not found!!!");
    }
    // The root alone is fine.
    for (const Dictionary::Table* t : unit->GetTables()) {
        if (t->GetName() == "inf:street") {
            EXPECT_NO_THROW(main->CreateWorker(boost::make_shared<SearchParams>(), {t}));
        }
    }
}

TEST(StructuralCity, DamagedDictionaryLeavesTheWorkerUsable)
{
    // The word "сломано" names record 9, beyond the record block of 3 bytes:
    // the word counts cannot be read.
    DictionaryWriter w;
    w.AddTable({1, "inf:org", 0, 0});
    w.AddWord(U"ЦЕЛОЕ", {{1, {RW(2)}}});
    w.AddWord(U"СЛОМАНО", {{1, {RW(9)}}});
    w.AddRange({1, 0, 1, 0, 1});
    w.SetRecordBlock({1, 1, 1});
    w.AddNormalizer({"system_uppercaser", {}});
    const std::vector<uint8_t> bytes = w.Build();
    const auto unit = Dictionary::CreateDictionaryUnit(bytes.data(), bytes.size());
    auto main = CreateMainSearch();
    main->AddDictionary(unit);
    const auto worker = main->CreateWorker(boost::make_shared<SearchParams>(), unit->GetTables());
    EXPECT_ANY_THROW(worker->Search(u"сломано", nullptr));
    EXPECT_EQ(Describe(worker->Search(u"целое", nullptr)), (Lines{"inf:org:2=107"}));
}
