// The dictionary image read against a hand-assembled byte layout, and the
// writer checked to produce exactly those bytes.
#include "fixtures/dictionary_writer.h"
#include "searchindex/dictionary_unit.h"
#include "unicore/exception.h"

#include <gtest/gtest.h>

#include <map>

using namespace UniSearch::Dictionary;

namespace {

// Table 1 "inf:fil"; words "A" (record 1) and "AB" (records 2 and 3, the
// latter at position 1); packing 16/16 without an alphabet.
const uint8_t kImage[] = {
    // root: reserved, metadata, record map, postings, record block, normalisers, automaton
    0x00, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x94, 0x00, 0x00, 0x00,
    0x44, 0x00, 0x00, 0x00, 0x4C, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x00,
    // 28 metadata: one entry: id 1, no links, name 8 bytes on
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
    // 40 "inf:fil"
    'i', 'n', 'f', ':', 'f', 'i', 'l', 0x00,
    // 48 record map: one range: first 1, linked 0, table 1, kind 0, row 1
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00,
    // 68 record block: 4 bytes
    0x04, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x01,
    // 76 normaliser block: no descriptors, no pattern builder
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 84 automaton: start 0, packing 0x100010, no alphabet, 3 states
    0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
    // 100 state records (offset to first transition, word count) + terminator
    0x20, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
    0x1C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 132 transitions: s0 'A'->1; s1 end, 'B'->2; s2 end
    0x41, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x42, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 148 postings index: 3 offset words
    0x03, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
    // 164 posting words (table 1, records 12 bytes on) and the closing word
    0x01, 0x0C, 0x00, 0x00, 0x01, 0x0C, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00,
    // 176 record words: 1; 2, 3 at position 1
    0x00, 0x04, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x40, 0x0C, 0x00, 0x00,
};

const Table* OnlyTable(const WordSearcher& unit)
{
    EXPECT_EQ(unit.GetTables().size(), 1u);
    return *unit.GetTables().begin();
}

} // namespace

TEST(DictionaryLayout, ReadsTheLiteralImage)
{
    auto unit = CreateDictionaryUnit(kImage, sizeof kImage);
    const Table* fil = OnlyTable(*unit);
    EXPECT_EQ(fil->GetName(), "inf:fil");
    EXPECT_EQ(fil->GetFirstLinkedTable(), nullptr);

    boost::shared_ptr<WordSearchResults> slot;
    WordSearchOptions options;
    auto results = unit->Search(slot, u"A", options, unit->GetTables());
    EXPECT_EQ(slot, results);
    ASSERT_EQ(results->Size(), 1u);
    EXPECT_EQ(results->GetStatus().value, uint32_t(StatusNoSufficientWord));
    auto cursor = results->Get(fil)->GetMatches(false);
    const Match* m = cursor->Current();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rangeBegin.record, 1u);
    EXPECT_EQ(m->rangeEnd.record, 2u);
    EXPECT_EQ(m->weight.weight, 250u); // "A" itself
    EXPECT_EQ(m->wordCount.value, 1u);
    m = cursor->Next();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rangeBegin.record, 2u);
    EXPECT_EQ(m->weight.weight, 232u); // "AB" as a completion
    m = cursor->Next();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rangeBegin.record, 3u);
    EXPECT_EQ(m->position.value, 1u);
    EXPECT_EQ(m->wordCount.value, 3u);
    EXPECT_EQ(cursor->Next(), nullptr);

    const TranslatedRecord t = unit->TranslateRecord(Druid{0, 3});
    EXPECT_EQ(t.table, fil);
    EXPECT_EQ(t.sameTable, fil);
    EXPECT_EQ(t.row, 3u);

    auto& impl = static_cast<const Binary::Impl::DictionaryUnit&>(*unit);
    EXPECT_EQ(impl.Searcher().GetWordLength(1), 1u);
    EXPECT_EQ(impl.Searcher().GetWordLength(2), 2u);
    EXPECT_EQ(impl.Searcher().GetWordLength(0), 0u);
    EXPECT_EQ(impl.Searcher().GetWordLength(3), 0u);
}

TEST(DictionaryLayout, WriterProducesTheLiteralImage)
{
    fixtures::DictionaryWriter w;
    w.AddTable({1, "inf:fil", 0, 0});
    w.AddWord(U"A", {{1, {fixtures::DictionaryWriter::RecordWord(1)}}});
    w.AddWord(U"AB", {{1, {fixtures::DictionaryWriter::RecordWord(2), fixtures::DictionaryWriter::RecordWord(3, 0, 1)}}});
    w.AddRange({1, 0, 1, 0, 1});
    w.SetRecordBlock({1, 2, 3, 1});
    w.SetPacking(fixtures::DictionaryWriter::Packing::Bits16_16);
    const std::vector<uint8_t> bytes = w.Build();
    EXPECT_EQ(bytes, std::vector<uint8_t>(kImage, kImage + sizeof kImage));
}

TEST(DictionaryLayout, UnknownPackingIsRefused)
{
    std::vector<uint8_t> bytes(kImage, kImage + sizeof kImage);
    bytes[88] = 0x11; // packing 0x100011
    try {
        CreateDictionaryUnit(bytes.data(), bytes.size());
        FAIL() << "no exception";
    } catch (const unicore::exception& e) {
        EXPECT_STREQ(e.what(), "unrecognized dictionary format");
    }
}

TEST(DictionaryLayout, EveryTruncationIsRefused)
{
    // Every shorter image lacks something the search would read.
    for (size_t n = 0; n < sizeof kImage; ++n) {
        std::vector<uint8_t> bytes(kImage, kImage + n);
        EXPECT_THROW(CreateDictionaryUnit(bytes.empty() ? nullptr : bytes.data(), bytes.size()), unicore::exception)
            << n;
    }
}

namespace {

// Table 1 "inf:org"; packing 8/24 with the alphabet {U+0416 'Ж', 'Z'}.
// State 0: 'Z' (symbol 2) to state 1, 'Ж' (symbol 1) to state 2, symbol 3
// (beyond the alphabet: code point 0) to state 3; state 1: 'Ж' to state 2,
// then its end of word. Word numbers in stored order: 1 "ZЖ", 2 "Z",
// 3 "Ж", 4 the single code point 0; word w holds record w.
const uint8_t kAlphabetImage[] = {
    // root: reserved, metadata, record map, postings, record block, normalisers, automaton
    0x00, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0xB4, 0x00, 0x00, 0x00,
    0x44, 0x00, 0x00, 0x00, 0x4C, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x00,
    // 28 metadata: one entry: id 1, no links, name 8 bytes on
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
    // 40 "inf:org"
    'i', 'n', 'f', ':', 'o', 'r', 'g', 0x00,
    // 48 record map: one range: first 1, linked 0, table 1, kind 0, row 1
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00,
    // 68 record block: 4 bytes
    0x04, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01,
    // 76 normaliser block: no descriptors, no pattern builder
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 84 automaton: start 0, packing 0x180008, alphabet 84 bytes on, 4 states
    0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x18, 0x00, 0x54, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    // 100 state records (offset to first transition, word count) + terminator
    0x28, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
    0x2C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 140 transitions: s0 2->1, 1->2, 3->3; s1 1->2, end; s2 end; s3 end
    0x02, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x03, 0x03, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 168 alphabet: two code points
    0x02, 0x00, 0x00, 0x00, 0x16, 0x04, 0x00, 0x00, 0x5A, 0x00, 0x00, 0x00,
    // 180 postings index: 5 offset words, each 20 bytes on
    0x05, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,
    0x14, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,
    // 204 posting words (table 1, records 20 bytes on) and the closing word
    0x01, 0x14, 0x00, 0x00, 0x01, 0x14, 0x00, 0x00, 0x01, 0x14, 0x00, 0x00, 0x01, 0x14, 0x00, 0x00,
    0x00, 0x14, 0x00, 0x00,
    // 224 record words 1 to 4
    0x00, 0x04, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00,
};

// Record number -> weight of every match of a search.
std::map<uint32_t, uint32_t> Hits(const WordSearcher& unit, const std::u16string& text, bool strict)
{
    WordSearchOptions options;
    options.strict = strict ? 1 : 0;
    boost::shared_ptr<WordSearchResults> slot;
    const auto results = unit.Search(slot, text, options, unit.GetTables());
    std::map<uint32_t, uint32_t> hits;
    if (results->Size() == 0)
        return hits;
    auto cursor = results->Get(*unit.GetTables().begin())->GetMatches(false);
    for (const Match* m = cursor->Current(); m; m = cursor->Next())
        hits[m->rangeBegin.record] = m->weight.weight;
    return hits;
}

} // namespace

TEST(DictionaryLayout, ReadsSymbolsThroughTheAlphabet)
{
    static_assert(sizeof kAlphabetImage == 240, "the image layout above");
    auto unit = CreateDictionaryUnit(kAlphabetImage, sizeof kAlphabetImage);
    using Hit = std::map<uint32_t, uint32_t>;
    // Symbol 2 spells 'Z': "Z" itself, and "ZЖ" (stored before it) as a completion.
    EXPECT_EQ(Hits(*unit, u"Z", false), (Hit{{1, 232}, {2, 250}}));
    EXPECT_EQ(Hits(*unit, u"Z", true), (Hit{{2, 250}}));
    EXPECT_EQ(Hits(*unit, u"ZЖ", true), (Hit{{1, 250}}));
    // Symbol 1 spells U+0416.
    EXPECT_EQ(Hits(*unit, u"Ж", true), (Hit{{3, 250}}));
    // Symbol 3 lies beyond the alphabet of two: it spells code point 0.
    EXPECT_EQ(Hits(*unit, std::u16string(1, u'\0'), true), (Hit{{4, 250}}));
    EXPECT_TRUE(Hits(*unit, u"z", true).empty()); // no normaliser: case matters

    auto& impl = static_cast<const Binary::Impl::DictionaryUnit&>(*unit);
    const uint32_t lengths[] = {0, 2, 1, 1, 1, 0};
    for (uint32_t w = 0; w < 6; ++w)
        EXPECT_EQ(impl.Searcher().GetWordLength(w), lengths[w]) << w;
    const TranslatedRecord t = unit->TranslateRecord(Druid{0, 4});
    EXPECT_EQ(t.row, 4u);
    EXPECT_EQ(t.table->GetName(), "inf:org");
}
