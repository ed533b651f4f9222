#include "fixtures/dictionary_writer.h"
#include "searchindex/dictionary_unit.h"
#include "unicore/exception.h"

#include <gtest/gtest.h>

#include <random>

using namespace UniSearch::Dictionary;
using namespace UniSearch::Dictionary::Binary::Impl;
using fixtures::DictionaryWriter;

namespace {

boost::shared_ptr<DictionaryUnit> Unit(const std::vector<DictionaryWriter::Table>& tables, std::vector<uint8_t>& bytes)
{
    DictionaryWriter w;
    for (const auto& t : tables)
        w.AddTable(t);
    w.AddWord(U"A", {{1, {DictionaryWriter::RecordWord(1)}}});
    w.AddRange({1, 0, 1, 0, 1});
    w.SetRecordBlock({1});
    bytes = w.Build();
    return boost::make_shared<DictionaryUnit>(bytes.data(), bytes.size());
}

const Table* Named(const WordSearcher& unit, const std::string& name)
{
    for (const Table* t : unit.GetTables()) {
        if (t->GetName() == name)
            return t;
    }
    return nullptr;
}

} // namespace

TEST(Metadata, RepeatedIdResolvesToTheLaterTable)
{
    std::vector<uint8_t> bytes;
    auto unit = Unit({{1, "first", 0, 0}, {1, "second", 0, 0}, {2, "child", 1, 0}}, bytes);
    EXPECT_EQ(unit->GetTables().size(), 3u);
    const Table* second = Named(*unit, "second");
    EXPECT_EQ(unit->TranslateRecord(Druid{0, 1}).table, second);
    EXPECT_EQ(Named(*unit, "child")->GetFirstLinkedTable(), second);
}

TEST(Metadata, AdjustWidensOneLevel)
{
    // A's second link is B, B's is C.
    std::vector<uint8_t> bytes;
    auto unit = Unit({{1, "C", 0, 0}, {2, "B", 0, 1}, {3, "A", 0, 2}}, bytes);
    const Table* a = Named(*unit, "A");
    const Table* b = Named(*unit, "B");
    const Table* c = Named(*unit, "C");
    const TableSetAdjuster& adjuster = unit->Adjuster();
    EXPECT_EQ(adjuster.Adjust({c}), (TableSet{c, b}));
    EXPECT_EQ(adjuster.Adjust({b}), (TableSet{b, a}));
    EXPECT_EQ(adjuster.Adjust({a}), (TableSet{a}));
    EXPECT_EQ(adjuster.Adjust({}), TableSet{});
    // Whether Adjust adds anything: a set that holds its aliases already is
    // searched as it is.
    const std::pair<TableSet, bool> adds[] = {
        {{c}, true},        {{b}, true},    {{c, b}, true}, {{b, a}, false},
        {{c, b, a}, false}, {{c, a}, true}, {{a}, false},   {{}, false},
    };
    for (const auto& k : adds) {
        EXPECT_EQ(adjuster.Adds(k.first), k.second) << k.first.size();
        EXPECT_EQ(adjuster.Adds(k.first), adjuster.Adjust(k.first) != k.first);
    }
}

TEST(Metadata, LinksToMissingTablesAreRefused)
{
    std::vector<uint8_t> bytes;
    EXPECT_THROW(Unit({{1, "A", 7, 0}}, bytes), unicore::exception);
    EXPECT_THROW(Unit({{1, "A", 0, 7}}, bytes), unicore::exception);
    EXPECT_THROW(Unit({{0, "zero id", 0, 0}}, bytes), unicore::exception);
}

TEST(RecordTranslator, PlacesOfAPostingCountThePositionsOneRangeCanShow)
{
    // Record 1 a city whose range holds streets 2 and 4 (house 3; houses 5
    // and 6); 7 and 10 organisations with their addresses 8, 9 and 11;
    // address 12 names organisation 10, whose range ends before it.
    enum : uint8_t { City = 1, Street, House, Org, Address };
    DictionaryWriter w;
    w.AddTable({City, "inf:city", 0, 0});
    w.AddTable({Street, "inf:street", City, 0});
    w.AddTable({House, "inf:building", Street, 0});
    w.AddTable({Org, "inf:org", 0, 0});
    w.AddTable({Address, "inf:address_elem", Org, 0});
    w.AddWord(U"A", {{City, {DictionaryWriter::RecordWord(1)}}});
    w.AddRange({1, 7, City, 0, 1});
    w.AddRange({2, 4, Street, 0, 1});
    w.AddRange({3, 0, House, 0, 1});
    w.AddRange({4, 7, Street, 0, 2});
    w.AddRange({5, 0, House, 0, 2});
    w.AddRange({7, 10, Org, 0, 1});
    w.AddRange({8, 7, Address, 1, 1});
    w.AddRange({10, 12, Org, 0, 2});
    w.AddRange({11, 10, Address, 1, 3});
    w.SetRecordBlock(std::vector<uint8_t>(12, 1));
    const std::vector<uint8_t> bytes = w.Build();
    const auto unit = boost::make_shared<DictionaryUnit>(bytes.data(), bytes.size());
    const uint32_t end = 2, element = 4 | 2;
    struct Case {
        std::vector<uint32_t> words;
        uint32_t most;
        uint32_t positions;
    };
    const Case cases[] = {
        // Two streets, one position: one place.
        {{DictionaryWriter::RecordWord(2, end, 0), DictionaryWriter::RecordWord(4, end, 0)}, 1, 0x1},
        // Two positions in the city's range, which could begin a range.
        {{DictionaryWriter::RecordWord(2, end, 0), DictionaryWriter::RecordWord(4, end, 1)}, 2, 0x3},
        // Addresses at one position per organisation.
        {{DictionaryWriter::RecordWord(8, element, 1), DictionaryWriter::RecordWord(9, element, 1),
          DictionaryWriter::RecordWord(11, element, 2)},
         1, 0x6},
        // Two addresses of one organisation at two positions.
        {{DictionaryWriter::RecordWord(8, element, 1), DictionaryWriter::RecordWord(9, element, 2)}, 2, 0x6},
        // One record at two positions.
        {{DictionaryWriter::RecordWord(3, 0, 0), DictionaryWriter::RecordWord(3, 0, 1)}, 2, 0x3},
        // Address 12 begins its range at 10 but lies outside it: a cursor
        // standing on it shows position 3 at record 10 beside another
        // showing 11's position 2.
        {{DictionaryWriter::RecordWord(11, element, 2), DictionaryWriter::RecordWord(12, element, 3)}, 2, 0xC},
    };
    // Postings are told apart by where their words lie: every case's words
    // stay where they are until the end.
    std::vector<std::vector<uint8_t>> kept(sizeof(cases) / sizeof(cases[0]));
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(i);
        std::vector<uint8_t>& records = kept[i];
        for (uint32_t word : cases[i].words)
            for (int b = 0; b < 4; ++b)
                records.push_back(static_cast<uint8_t>(word >> (8 * b)));
        const auto places = unit->Translator().PlacesOf(records.data(), uint32_t(cases[i].words.size()));
        EXPECT_EQ(places.most, cases[i].most);
        EXPECT_EQ(places.positions, cases[i].positions);
        // Kept: asked again, the same answer.
        EXPECT_EQ(unit->Translator().PlacesOf(records.data(), uint32_t(cases[i].words.size())).most, places.most);
    }
    EXPECT_GT(unit->Translator().PlacesMemory(), 0u);
}

// The start and end lookups of random record maps, against the rules read
// off the map: the range holding a record is the last one starting at or
// before it; an element's range starts where that range links to, and a
// range starting at the record ends at the next record (a linked record) or
// where it links to. Maps small enough keep a table by record; a map whose
// records outnumber a fourth of the image's bytes is answered through the
// ranges, the same way.
TEST(RecordTranslator, LookupsFollowTheRecordMap)
{
    using Range = DictionaryWriter::Range;
    std::mt19937 rng(4242);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        std::vector<Range> ranges;
        uint32_t first = rng() % 3;
        const int count = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < count; ++i) {
            // Repeated firsts too: the later range holds the record.
            first += rng() % 4 == 0 ? 0 : 1 + rng() % 5;
            ranges.push_back(Range{first, static_cast<uint32_t>(rng() % 40), 1, static_cast<uint8_t>(rng() % 3), 1});
        }
        auto build = [&](const std::vector<Range>& map) {
            DictionaryWriter w;
            w.AddTable({1, "inf:org", 0, 0});
            w.AddWord(U"A", {{1, {DictionaryWriter::RecordWord(1)}}});
            for (const Range& r : map)
                w.AddRange(r);
            w.SetRecordBlock(std::vector<uint8_t>(8, 1));
            return w.Build();
        };
        const bool wide = round % 3 == 2;
        std::vector<uint8_t> bytes = build(ranges);
        if (wide) {
            // The last range moves past a fourth of the image's bytes (the
            // image keeps its length).
            ranges.back().first = static_cast<uint32_t>(bytes.size() / 2);
            bytes = build(ranges);
        }
        const auto unit = boost::make_shared<DictionaryUnit>(bytes.data(), bytes.size());
        const RecordTranslator& t = unit->Translator();
        EXPECT_EQ(t.LookupMemory() == 0, wide);

        auto holding = [&](uint32_t r) {
            long h = -1;
            for (size_t i = 0; i < ranges.size(); ++i)
                if (ranges[i].first <= r)
                    h = static_cast<long>(i);
            return h;
        };
        auto start = [&](uint32_t r) {
            const long h = holding(r);
            return h >= 0 && ranges[h].kind == 1 ? ranges[h].linked : 0u;
        };
        auto end = [&](uint32_t r) {
            const long h = holding(r);
            if (h < 0 || ranges[h].first != r)
                return 0u;
            return ranges[h].kind != 0 ? r + 1 : ranges[h].linked;
        };
        RecordTranslator::Hint hint;
        const uint32_t last = ranges.back().first + 3;
        for (uint32_t r = 0; r <= last; r += r + 8 < ranges.back().first ? 1 + rng() % 3 : 1) {
            for (uint32_t flags : {0u, 2u, 4u | 2u}) {
                const Binary::Wruid word{DictionaryWriter::RecordWord(r, flags)};
                const uint32_t wordEnd = flags & 2 ? end(r) : r + 1;
                const uint32_t begin = flags & 4 ? start(r) : r;
                const uint32_t rangeEnd = flags & 4 ? end(begin) : wordEnd;
                EXPECT_EQ(t.WordEnd(word).record, wordEnd) << r << " " << flags;
                EXPECT_EQ(t.WordEnd(word, hint).record, wordEnd) << r << " " << flags;
                const auto range = t.WordRange(word);
                EXPECT_EQ(range.first.record, begin) << r << " " << flags;
                EXPECT_EQ(range.second.record, rangeEnd) << r << " " << flags;
                const auto hinted = t.WordRange(word, hint);
                EXPECT_EQ(hinted.first.record, begin) << r << " " << flags;
                EXPECT_EQ(hinted.second.record, rangeEnd) << r << " " << flags;
            }
        }
    }
}
