// Damaged dictionary images give an error, never a crash or a read outside
// the image (run under the sanitizers).
#include "fixtures/dictionary_writer.h"
#include "searchindex/dictionary.h"
#include "unicore/exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace UniSearch::Dictionary;
using fixtures::DictionaryWriter;

namespace {

// Builds the undamaged image that the first two tests cut or corrupt. Its words share prefixes
// (ЛЕНИНА, ЛЕСНАЯ, ЛЕС), and some end where a longer one goes on (12 and 12A), so the automaton
// has both branches and words that stop midway.
std::vector<uint8_t> FullImage(DictionaryWriter::Packing packing, bool alphabet)
{
    DictionaryWriter w;
    w.AddTable({1, "inf:org", 0, 0});
    w.AddTable({2, "inf:fil", 1, 0});
    w.AddTable({3, "inf:org_alias", 1, 1});
    const std::u32string words[] = {U"ЛЕНИНА", U"ЛЕСНАЯ", U"ЛЕС", U"12", U"12A", U"ПУШКИНА", U"ABC"};
    uint32_t record = 1;
    for (const auto& word : words) {
        w.AddWord(word, {{1, {DictionaryWriter::RecordWord(record, 0, 1)}},
                         {2, {DictionaryWriter::RecordWord(record + 1, 2), DictionaryWriter::RecordWord(record + 2, 4)}},
                         {3, {DictionaryWriter::RecordWord(record + 3)}}});
        // Each word takes four consecutive records: one for table 1, two for table 2 and one for
        // table 3. The first word uses 1 to 4, the seventh 25 to 28.
        record += 4;
    }
    w.AddRange({1, 0, 1, 0, 1});
    w.AddRange({10, 12, 2, 0, 1});
    w.AddRange({20, 25, 3, 1, 1});
    // After the loop record is 29, so the block has entries 0 to 28 and just covers the highest
    // record used.
    w.SetRecordBlock(std::vector<uint8_t>(record, 2));
    w.AddNormalizer({"system_uppercaser", {}});
    w.AddNormalizer({"simple_normalizer", {{U"Ё", U"Е"}, {U"-", U""}}});
    DictionaryWriter::Transliteration t;
    t.oneWay = {{U"Y", U"Ы"}};
    t.twoWay = {{U"Л", U"L"}, {U"Е", U"E"}, {U"С", U"S"}, {U"Ш", U"SH"}};
    w.SetTransliteration(t);
    w.SetPacking(packing);
    w.SetAlphabet(alphabet);
    return w.Build();
}

// Opens and searches an image; returns false when it was refused.
bool Exercise(const std::vector<uint8_t>& bytes)
{
    // Opening and searching share one try block, because damage may show up only once a query
    // reaches it. An exception of another type escapes and fails the test. The results themselves
    // are not compared with anything.
    try {
        auto unit = CreateDictionaryUnit(bytes.empty() ? nullptr : bytes.data(), bytes.size());
        // The queries include a whole word, prefixes, Latin letters, the empty string, and "abd",
        // which leaves the path of ABC at its last letter.
        for (const char16_t* q : {u"лес", u"ле", u"12", u"lenina", u"пушкин", u"", u"abd"}) {
            for (uint8_t strict : {0, 1}) {
                WordSearchOptions options{1, 100, strict};
                boost::shared_ptr<WordSearchResults> slot;
                auto results = unit->Search(slot, q, options, unit->GetTables());
                auto keys = results->Keys().GetIterator();
                for (const Table* const* t = keys->Current(); t; t = keys->Next()) {
                    auto cursor = results->Get(*t)->GetMatches(false);
                    for (const Match* m = cursor->Current(); m; m = cursor->Next()) {
                        // The record number comes from the image, so a corrupted one can be
                        // refused here, after a successful open.
                        unit->TranslateRecord(m->rangeBegin);
                        cursor->NextOccurrence();
                        if (!cursor->SkipTo(Druid{0, m->rangeEnd.record + 1}))
                            break;
                    }
                }
            }
        }
        return true;
    } catch (const unicore::exception&) {
    } catch (const std::out_of_range&) {
        // "Index is out of range": a record beyond the record block.
    }
    return false;
}

} // namespace

TEST(DamagedImage, TruncatedAnywhere)
{
    for (auto packing : {DictionaryWriter::Packing::Bits8_24, DictionaryWriter::Packing::Bits16_16,
                         DictionaryWriter::Packing::Bits32_32}) {
        const auto full = FullImage(packing, true);
        // The intact image must be accepted first; otherwise the refusals below would prove
        // nothing about truncation.
        ASSERT_TRUE(Exercise(full));
        for (size_t n = 0; n < full.size(); ++n)
            EXPECT_FALSE(Exercise(std::vector<uint8_t>(full.begin(), full.begin() + n))) << n;
    }
}

TEST(DamagedImage, RandomlyCorrupted)
{
    // The fixed seed repeats the same damage on each run. Adding or reordering rng() calls changes
    // all later images.
    std::mt19937 rng(2024);
    int refused = 0;
    for (auto packing : {DictionaryWriter::Packing::Bits8_24, DictionaryWriter::Packing::Bits16_16,
                         DictionaryWriter::Packing::Bits32_32}) {
        const auto full = FullImage(packing, packing != DictionaryWriter::Packing::Bits32_32);
        for (int round = 0; round < 1500; ++round) {
            auto bytes = full;
            const int changes = 1 + rng() % 4;
            for (int i = 0; i < changes; ++i) {
                const size_t at = rng() % bytes.size();
                switch (rng() % 3) {
                case 0:
                    bytes[at] = static_cast<uint8_t>(rng());
                    break;
                case 1:
                    bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
                    break;
                default:
                    // Extreme byte values push counts and offsets to their limits.
                    bytes[at] = rng() % 2 ? 0xFF : 0x00;
                    break;
                }
            }
            refused += Exercise(bytes) ? 0 : 1;
        }
    }
    // Some images may still be accepted, since a change can write the value already there or hit
    // harmless data. Only a total of zero refusals fails.
    EXPECT_GT(refused, 0);
}

TEST(DamagedImage, CycleAndBadCountsAreRefused)
{
    // A transition that leads back to the start state.
    DictionaryWriter w;
    w.AddTable({1, "inf:org", 0, 0});
    w.AddWord(U"AB", {{1, {DictionaryWriter::RecordWord(1)}}});
    w.AddRange({1, 0, 1, 0, 1});
    w.SetRecordBlock({1});
    w.SetPacking(DictionaryWriter::Packing::Bits32_32);
    auto bytes = w.Build();
    uint32_t automaton;
    std::memcpy(&automaton, bytes.data() + 24, 4);
    const uint32_t table = automaton + 12;
    uint32_t firstOffset;
    std::memcpy(&firstOffset, bytes.data() + table + 4, 4);
    const uint32_t transitions = table + 4 + firstOffset;
    // State 1's transition 'B' -> 2 becomes 'B' -> 0.
    const uint32_t zero = 0;
    // A transition takes 8 bytes with its target in the last 4, so skipping state 0's single
    // transition and then 4 bytes lands on the target at offset 12.
    std::memcpy(bytes.data() + transitions + 8 + 4, &zero, 4);
    EXPECT_FALSE(Exercise(bytes));

    // A word count that does not match the words below.
    bytes = w.Build();
    const uint32_t big = 1000;
    std::memcpy(bytes.data() + table + 4 + 4, &big, 4);
    EXPECT_FALSE(Exercise(bytes));
}
