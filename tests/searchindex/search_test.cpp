// Word search through whole dictionary units made by the writer.
#include "fixtures/dictionary_writer.h"
#include "searchindex/dictionary_unit.h"
#include "unicore/exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

using namespace UniSearch::Dictionary;
using fixtures::DictionaryWriter;

namespace {

struct Variant {
    DictionaryWriter::Packing packing;
    bool alphabet;
    bool endLast;
};

const Variant kVariants[] = {
    {DictionaryWriter::Packing::Bits8_24, true, false},  {DictionaryWriter::Packing::Bits16_16, false, false},
    {DictionaryWriter::Packing::Bits16_16, true, true},  {DictionaryWriter::Packing::Bits32_32, false, true},
    {DictionaryWriter::Packing::Bits32_32, true, false},
};

struct Dict {
    std::vector<uint8_t> bytes;
    boost::shared_ptr<WordSearcher> unit;
    std::vector<std::u32string> words;
};

struct DictSetup {
    std::vector<std::u32string> words;
    bool uppercase = true;
    std::vector<DictionaryWriter::Rule> translit;
};

// Word i holds record i + 1 of table 1.
Dict Make(const DictSetup& setup, const Variant& v)
{
    DictionaryWriter w;
    w.AddTable({1, "inf:org", 0, 0});
    for (size_t i = 0; i < setup.words.size(); ++i)
        w.AddWord(setup.words[i], {{1, {DictionaryWriter::RecordWord(static_cast<uint32_t>(i + 1))}}});
    w.AddRange({1, 0, 1, 0, 1});
    w.SetRecordBlock(std::vector<uint8_t>(setup.words.size(), 1));
    if (setup.uppercase)
        w.AddNormalizer({"system_uppercaser", {}});
    if (!setup.translit.empty()) {
        DictionaryWriter::Transliteration t;
        t.twoWay = setup.translit;
        w.SetTransliteration(t);
    }
    w.SetPacking(v.packing);
    w.SetAlphabet(v.alphabet);
    w.SetEndLast(v.endLast);
    Dict d;
    d.bytes = w.Build();
    d.unit = CreateDictionaryUnit(d.bytes.data(), d.bytes.size());
    d.words = setup.words;
    return d;
}

// Found words with their weights.
std::map<std::u32string, uint32_t> Find(const Dict& d, const std::u16string& text, bool strict = false,
                                        uint32_t* status = nullptr, uint32_t minRecords = 0)
{
    WordSearchOptions options;
    options.strict = strict ? 1 : 0;
    options.minRecordCount = minRecords;
    options.maxWordLength = 100;
    boost::shared_ptr<WordSearchResults> slot;
    auto results = d.unit->Search(slot, text, options, d.unit->GetTables());
    if (status)
        *status = results->GetStatus().value;
    std::map<std::u32string, uint32_t> found;
    if (results->Size() == 0)
        return found;
    auto cursor = results->Get(*d.unit->GetTables().begin())->GetMatches(false);
    for (const Match* m = cursor->Current(); m; m = cursor->Next()) {
        for (const Match* o = m; o; o = cursor->NextOccurrence()) {
            const std::u32string& word = d.words.at(o->rangeBegin.record - 1);
            found[word] = std::max(found[word], o->weight.weight);
        }
    }
    return found;
}

std::vector<std::u32string> Keys(const std::map<std::u32string, uint32_t>& m)
{
    std::vector<std::u32string> k;
    for (const auto& e : m)
        k.push_back(e.first);
    return k;
}

using Words = std::vector<std::u32string>;

const DictSetup kCity = {{U"ЛЕНИНА", U"ЛЕНИНГРАДСКАЯ", U"ЛЕС", U"ЛЕСНАЯ", U"ПУШКИНА", U"МИР", U"МИРА", U"12", U"12A",
                      U"123", U"ABCDEFGH", U"ABCDEFGHIJKLM", U"ЁЛКА", U"Я"},
                       true,
                       {}};

} // namespace

TEST(WordSearch, SameAnswersInEveryPacking)
{
    const std::vector<std::pair<std::u16string, bool>> queries = {
        {u"лес", false}, {u"лес", true},      {u"ле", false},       {u"ле", true},     {u"12", true},
        {u"12", false},  {u"", true},         {u"лнеина", false},   {u"пушкина", true}, {u"абвгд", false},
        {u"ABXDEFGY", false}, {u"ABCDEFGHIJKLM", true}, {u"я", true}, {u"мира", false},
    };
    std::vector<std::map<std::u32string, uint32_t>> reference;
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(static_cast<uint32_t>(v.packing));
        const Dict d = Make(kCity, v);
        for (size_t i = 0; i < queries.size(); ++i) {
            const auto found = Find(d, queries[i].first, queries[i].second);
            if (reference.size() <= i)
                reference.push_back(found);
            else
                EXPECT_EQ(found, reference[i]) << i;
        }
    }
}

TEST(WordSearch, ExactPrefixAndTolerance)
{
    const Dict d = Make(kCity, kVariants[0]);
    // One or two characters with strict: exact words only.
    EXPECT_EQ(Keys(Find(d, u"я", true)), (Words{U"Я"}));
    EXPECT_EQ(Keys(Find(d, u"ле", true)), Words{});
    // Without strict: completions, still no errors.
    EXPECT_EQ(Keys(Find(d, u"ле", false)), (Words{U"ЛЕНИНА", U"ЛЕНИНГРАДСКАЯ", U"ЛЕС", U"ЛЕСНАЯ"}));
    // Digits with strict: 12 and 12A, not 123.
    EXPECT_EQ(Keys(Find(d, u"12", true)), (Words{U"12", U"12A"}));
    // Without strict the exact matcher completes 123 as well.
    EXPECT_EQ(Keys(Find(d, u"12", false)), (Words{U"12", U"123", U"12A"}));
    // An empty strict query completes every word that does not start with a digit.
    EXPECT_EQ(Find(d, u"", true).size(), kCity.words.size() - 3);

    // Three characters: one error without strict, none with it.
    const auto loose = Find(d, u"лис", false);
    EXPECT_EQ(loose.count(U"ЛЕС"), 1u);
    EXPECT_EQ(Find(d, u"лис", true).count(U"ЛЕС"), 0u);
    // Eight characters: two errors, not three.
    EXPECT_EQ(Find(d, u"ABXDEFGY", false).count(U"ABCDEFGH"), 1u);
    EXPECT_EQ(Find(d, u"XBXDEFGY", false).count(U"ABCDEFGH"), 0u);
    // Thirteen characters: three errors, not four (late errors keep the
    // cost within the weight threshold).
    EXPECT_EQ(Find(d, u"ABCDEFGHIXXXM", true).count(U"ABCDEFGHIJKLM"), 1u);
    EXPECT_EQ(Find(d, u"ABCDEFGHIXXXX", true).count(U"ABCDEFGHIJKLM"), 0u);
    // Three early errors cost 125 + 54 + 31 = 210: beyond the threshold.
    EXPECT_EQ(Find(d, u"XBCDXFGHIJXLM", true).count(U"ABCDEFGHIJKLM"), 0u);
    // A transposition is one error.
    EXPECT_EQ(Find(d, u"лнеина", false).count(U"ЛЕНИНА"), 1u);
}

// A typed word longer than the dictionary's words: the walk leaves a
// subtree once its longest word cannot come within reach of the rest of the
// typed text; words right at the edge of the allowed errors are still found,
// in every packing.
TEST(WordSearch, LongTextReachesWordsAtTheEdgeOfTheErrors)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(static_cast<uint32_t>(v.packing));
        const Dict d = Make(kCity, v);
        // Ten characters allow two errors: two extra characters at the end.
        // The longer word below the accepted text is its completion.
        EXPECT_EQ(Keys(Find(d, u"ABCDEFGHXY")), (Words{U"ABCDEFGH", U"ABCDEFGHIJKLM"}));
        // Eleven characters still allow two: three extra are too many.
        EXPECT_EQ(Keys(Find(d, u"ABCDEFGHXYZ")), Words{});
        // Two characters the word does not have, at its end: found; three
        // are too many.
        EXPECT_EQ(Find(d, u"ABCDEFXY").count(U"ABCDEFGH"), 1u);
        EXPECT_EQ(Find(d, u"ABCDEXYZ").count(U"ABCDEFGH"), 0u);
        // Two extra characters inside the word.
        EXPECT_EQ(Keys(Find(d, u"ABCXDEFGYH")), (Words{U"ABCDEFGH", U"ABCDEFGHIJKLM"}));
        // Thirteen characters allow three: the longer word is found, and the
        // shorter one, four characters short, is not.
        EXPECT_EQ(Keys(Find(d, u"ABCDEFGHIJKXY", true)), (Words{U"ABCDEFGHIJKLM"}));
        // Three missing at the end of a long word: a prefix of it, so the
        // completion is found as well as the words within reach.
        EXPECT_EQ(Find(d, u"ЛЕНИНГРАДСК").count(U"ЛЕНИНГРАДСКАЯ"), 1u);
        EXPECT_EQ(Find(d, u"ЛЕНИНГРАДСК").count(U"ЛЕНИНА"), 0u);
    }
}

TEST(WordSearch, Weights)
{
    const Dict d = Make(kCity, kVariants[4]);
    const auto exact = Find(d, u"лес", true);
    EXPECT_EQ(exact.at(U"ЛЕС"), 250u);
    EXPECT_EQ(exact.at(U"ЛЕСНАЯ"), 232u); // completion: 18 less
    // A typo at the second character costs 94; as a completion 18 more.
    const auto typo = Find(d, u"лис", false);
    EXPECT_EQ(typo.at(U"ЛЕС"), 250u - 94u);
    EXPECT_EQ(typo.at(U"ЛЕСНАЯ"), 250u - 94u - 18u);
    // A typo at the first character of a completion: 125 + 18 = 143.
    EXPECT_EQ(Find(d, u"бес", false).at(U"ЛЕСНАЯ"), 250u - 143u);
}

TEST(WordSearch, StatusBitsAndMarkedPostings)
{
    const Dict d = Make(kCity, kVariants[1]);
    uint32_t status = 0;
    // No minimum record count: status stays 8.
    Find(d, u"лес", true, &status, 0);
    EXPECT_EQ(status, uint32_t(StatusNoSufficientWord));
    // Sufficient words clear it; every posting at or below the best weight
    // is marked.
    Find(d, u"лес", true, &status, 1);
    EXPECT_EQ(status, uint32_t(StatusMarkedPostings));
    // Nothing found: 8 and no posting bits.
    Find(d, u"zzzz", true, &status, 1);
    EXPECT_EQ(status, uint32_t(StatusNoSufficientWord));
    // A minimum count no word reaches: no word is sufficient.
    Find(d, u"лес", true, &status, 5);
    EXPECT_EQ(status, uint32_t(StatusNoSufficientWord | StatusUnmarkedPostings));

    // AB has two records, ABC one. Searching ABC with a minimum of two: AB
    // (one missing character, weight 175) is sufficient and marked; the
    // heavier ABC is not sufficient, so it sets the status back to 8 and
    // stays unmarked.
    DictionaryWriter w;
    w.AddTable({1, "inf:org", 0, 0});
    w.AddWord(U"AB", {{1, {DictionaryWriter::RecordWord(1), DictionaryWriter::RecordWord(2)}}});
    w.AddWord(U"ABC", {{1, {DictionaryWriter::RecordWord(3)}}});
    w.AddRange({1, 0, 1, 0, 1});
    w.SetRecordBlock({1, 1, 1});
    const auto bytes = w.Build();
    auto unit = CreateDictionaryUnit(bytes.data(), bytes.size());
    WordSearchOptions options;
    options.minRecordCount = 2;
    options.maxWordLength = 100;
    boost::shared_ptr<WordSearchResults> slot;
    auto results = unit->Search(slot, u"ABC", options, unit->GetTables());
    EXPECT_EQ(results->GetStatus().value,
              uint32_t(StatusNoSufficientWord | StatusMarkedPostings | StatusUnmarkedPostings));
    auto unmarked = results->Get(*unit->GetTables().begin())->GetMatches(true);
    ASSERT_NE(unmarked->Current(), nullptr);
    EXPECT_EQ(unmarked->Current()->rangeBegin.record, 3u);
    EXPECT_EQ(unmarked->Current()->weight.weight, 250u);
    EXPECT_EQ(unmarked->Next(), nullptr);
    auto all = results->Get(*unit->GetTables().begin())->GetMatches(false);
    ASSERT_NE(all->Current(), nullptr);
    EXPECT_EQ(all->Current()->weight.weight, 175u);

    // A word longer than the maximum word length does not clear the status.
    options.maxWordLength = 1;
    options.minRecordCount = 1;
    results = unit->Search(slot, u"AB", options, unit->GetTables());
    EXPECT_EQ(results->GetStatus().value & StatusNoSufficientWord, uint32_t(StatusNoSufficientWord));
    options.maxWordLength = 2;
    results = unit->Search(slot, u"AB", options, unit->GetTables());
    EXPECT_EQ(results->GetStatus().value & StatusNoSufficientWord, 0u);
}

TEST(WordSearch, Transliteration)
{
    DictSetup s = kCity;
    s.translit = {{U"Л", U"L"}, {U"Е", U"E"}, {U"Н", U"N"}, {U"И", U"I"}, {U"А", U"A"}, {U"С", U"S"}, {U"Ш", U"SH"},
                  {U"П", U"P"}, {U"У", U"U"}, {U"К", U"K"}};
    for (const Variant& v : kVariants) {
        const Dict d = Make(s, v);
        EXPECT_EQ(Find(d, u"lenina", true).count(U"ЛЕНИНА"), 1u);
        EXPECT_EQ(Find(d, u"pushkina", true).count(U"ПУШКИНА"), 1u);
        EXPECT_EQ(Find(d, u"лесн", true).count(U"ЛЕСНАЯ"), 1u);
        // Mixed scripts and one typo.
        EXPECT_EQ(Find(d, u"pushkinы", false).count(U"ПУШКИНА"), 1u);
        EXPECT_EQ(Find(d, u"les", true).at(U"ЛЕС"), 250u);
    }
}

TEST(WordSearch, LongInputIsBounded)
{
    const Dict d = Make(kCity, kVariants[3]);
    const std::u16string longText(5000, u'a');
    EXPECT_TRUE(Find(d, longText, false).empty());
    std::u16string nearly(u"ABCDEFGHIJKLM");
    nearly.append(600, u'X');
    EXPECT_TRUE(Find(d, nearly, false).empty());
}

TEST(WordSearch, AliasTablesCollectIntoTheirTarget)
{
    DictionaryWriter w;
    w.AddTable({1, "inf:org", 0, 0});
    w.AddTable({2, "inf:org_alias", 1, 1});
    w.AddTable({3, "inf:fil", 1, 0});
    w.AddWord(U"A", {{1, {DictionaryWriter::RecordWord(1)}}, {2, {DictionaryWriter::RecordWord(2)}},
                     {3, {DictionaryWriter::RecordWord(3)}}});
    w.AddRange({1, 0, 1, 0, 1});
    w.AddRange({2, 0, 2, 0, 1});
    w.AddRange({3, 0, 3, 0, 1});
    w.SetRecordBlock({1, 1, 1});
    const auto bytes = w.Build();
    auto unit = CreateDictionaryUnit(bytes.data(), bytes.size());
    const Table* org = nullptr;
    const Table* alias = nullptr;
    for (const Table* t : unit->GetTables()) {
        if (t->GetName() == "inf:org")
            org = t;
        if (t->GetName() == "inf:org_alias")
            alias = t;
    }
    ASSERT_TRUE(org && alias);
    EXPECT_EQ(alias->GetSecondLinkedTable(), org);
    EXPECT_EQ(alias->GetFirstLinkedTable(), org);

    WordSearchOptions options;
    boost::shared_ptr<WordSearchResults> slot;
    auto results = unit->Search(slot, u"A", options, TableSet{org});
    ASSERT_EQ(results->Size(), 1u);
    EXPECT_TRUE(results->Keys().Contains(org));
    EXPECT_FALSE(results->Keys().Contains(alias));
    auto cursor = results->Get(org)->GetMatches(false);
    std::vector<uint32_t> records;
    for (const Match* m = cursor->Current(); m; m = cursor->Next())
        records.push_back(m->rangeBegin.record);
    EXPECT_EQ(records, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(unit->TranslateRecord(Druid{0, 2}).table, alias);

    // A table of another dictionary in the set is ignored.
    struct Foreign : Table {
        std::string GetName() const override { return "inf:other"; }
        const Table* GetFirstLinkedTable() const override { return nullptr; }
        const Table* GetSecondLinkedTable() const override { return nullptr; }
    } foreign;
    results = unit->Search(slot, u"A", options, TableSet{org, &foreign});
    EXPECT_EQ(results->Size(), 1u);
    EXPECT_FALSE(results->Keys().Contains(&foreign));

    // Searching only the alias: its target is not searched, its postings are lost.
    results = unit->Search(slot, u"A", options, TableSet{alias});
    EXPECT_EQ(results->Size(), 0u);
    EXPECT_EQ(results->GetStatus().value, uint32_t(StatusNoSufficientWord));
    EXPECT_THROW(results->Get(org), Collections::KeyNotFoundException);
}

namespace search_test_reference {

// The tolerant walk by its rules and without any shortcut, over the sorted
// word list as a tree: rows of the optimal string alignment distance (an
// adjacent swap counts one) against the typed text, a node accepted within
// k of the whole text, each error weighed by the row where the smallest
// distance grows, the best accepted prefix carried down, the walk going on
// while some cell of the row is within k, and a subtree it leaves below an
// accepted node reported whole. Fills each found word's weight as the
// collector gives it.
struct Reference {
    const std::vector<std::u32string>& words;
    const std::u32string& text;
    unsigned k;
    std::map<std::u32string, uint32_t> found;
    std::vector<std::vector<unsigned>> rows;
    std::vector<unsigned> minima;

    static uint32_t Weight(size_t row)
    {
        static const uint32_t kWeights[] = {125, 94, 75, 62, 54, 47, 42, 37, 34, 31};
        return kWeights[std::min<size_t>(row, 9)];
    }
    void Add(const std::u32string& word, uint32_t cost, bool completion)
    {
        const uint32_t total = cost + (completion ? 18 : 0);
        if (cost <= 162 && total <= 162)
            found[word] = std::max(found[word], 250 - total);
    }
    void Push(char32_t c, const std::u32string& path)
    {
        const size_t i = rows.size();
        std::vector<unsigned> row(text.size() + 1);
        row[0] = static_cast<unsigned>(i);
        for (size_t j = 1; j <= text.size(); ++j) {
            row[j] = std::min({rows[i - 1][j] + 1, row[j - 1] + 1, rows[i - 1][j - 1] + (c == text[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && c == text[j - 2] && path.back() == text[j - 1])
                row[j] = std::min(row[j], rows[i - 2][j - 2] + 1);
        }
        minima.push_back(*std::min_element(row.begin(), row.end()));
        rows.push_back(std::move(row));
    }
    void Pop()
    {
        rows.pop_back();
        minima.pop_back();
    }
    void Visit(size_t from, size_t to, const std::u32string& path, bool bestValid, uint32_t bestCost)
    {
        const unsigned d = rows.back()[text.size()];
        const bool accepted = d <= k;
        uint32_t cost = 0;
        for (size_t j = minima.size(), left = d; accepted && j-- > 0 && left > 0;)
            if (minima[j] < left) {
                cost += Weight(j) * static_cast<uint32_t>(left - minima[j]);
                left = minima[j];
            }
        if (accepted && (!bestValid || cost < bestCost)) {
            bestValid = true;
            bestCost = cost;
        }
        size_t i = from;
        if (i < to && words[i].size() == path.size()) {
            if (accepted) {
                if (bestCost < cost)
                    Add(words[i], bestCost, true);
                else
                    Add(words[i], cost, false);
            }
            ++i;
        }
        while (i < to) {
            const char32_t c = words[i][path.size()];
            size_t j = i;
            while (j < to && words[j][path.size()] == c)
                ++j;
            Push(c, path);
            if (minima.back() <= k)
                Visit(i, j, path + c, bestValid, bestCost);
            else if (bestValid)
                for (size_t w = i; w < j; ++w)
                    Add(words[w], bestCost, true);
            Pop();
            i = j;
        }
    }
    void Run()
    {
        std::vector<unsigned> row0(text.size() + 1);
        for (size_t j = 0; j <= text.size(); ++j)
            row0[j] = static_cast<unsigned>(j);
        rows = {row0};
        minima = {0};
        Visit(0, words.size(), U"", false, 0);
    }
};

} // namespace search_test_reference

// The tolerant walk leaves subtrees early: by their length, by the
// characters below them, and, where no error is left to spare, by whether
// any word below goes on with the rest of the text exactly (or with a swap
// across the place the walk stands). On dictionaries of close words over a
// few letters it finds exactly the words, with the weights, that the plain
// walk finds, for typed texts of one to three allowed errors, in every
// packing.
TEST(WordSearch, LeavingSubtreesEarlyKeepsEveryWordThePlainWalkFinds)
{
    std::mt19937 rng(11);
    const std::u32string letters = U"ABCD";
    for (int round = 0; round < 5; ++round) {
        std::set<std::u32string> unique;
        while (unique.size() < 300) {
            std::u32string w(1 + rng() % 13, U'A');
            for (char32_t& c : w)
                c = letters[rng() % (round % 2 ? 3 : 4)];
            unique.insert(w);
        }
        DictSetup setup;
        setup.words.assign(unique.begin(), unique.end());
        const Dict d = Make(setup, kVariants[round]);
        int found = 0;
        for (int q = 0; q < 30; ++q) {
            // A word of the dictionary with a few edits.
            std::u32string text = setup.words[rng() % setup.words.size()];
            for (int e = rng() % 3; e > 0 && !text.empty(); --e) {
                const size_t at = rng() % text.size();
                switch (rng() % 4) {
                case 0: text[at] = letters[rng() % 4]; break;
                case 1: text.erase(at, 1); break;
                case 2: text.insert(at, 1, letters[rng() % 4]); break;
                default:
                    if (at + 1 < text.size())
                        std::swap(text[at], text[at + 1]);
                }
            }
            while (text.size() < 4)
                text += letters[rng() % 4];
            search_test_reference::Reference reference{setup.words, text, static_cast<unsigned>((text.size() + 2) / 5),
                                                       {}, {}, {}};
            reference.Run();
            const auto got = Find(d, std::u16string(text.begin(), text.end()));
            EXPECT_EQ(got, reference.found) << "round " << round << " text " << std::string(text.begin(), text.end());
            found += static_cast<int>(got.size());
        }
        EXPECT_GT(found, 0);
    }
}

// Over a wider alphabet, where a state has many transitions: the walk that
// finds the typed text's characters among a state's transitions by halving
// (transitions in order of symbol) finds the words, with the weights, that
// the plain walk finds, and so does the walk that reads every transition
// (word ends stored last, or no table of symbols), for texts with errors at
// their start, middle and end.
TEST(WordSearch, FindingTransitionsByHalvingKeepsEveryWordThePlainWalkFinds)
{
    std::mt19937 rng(23);
    const std::u32string letters = U"ABCDEFGHIJKLMNOP";
    std::set<std::u32string> unique;
    while (unique.size() < 1500) {
        std::u32string w(2 + rng() % 10, U'A');
        for (char32_t& c : w)
            c = letters[rng() % letters.size()];
        unique.insert(w);
    }
    DictSetup setup;
    setup.words.assign(unique.begin(), unique.end());
    std::vector<std::u32string> texts;
    while (texts.size() < 40) {
        std::u32string text = setup.words[rng() % setup.words.size()];
        if (text.size() < 4)
            continue;
        const size_t at = texts.size() % 3 == 0 ? 0 : texts.size() % 3 == 1 ? text.size() / 2 : text.size() - 1;
        text[at] = letters[rng() % letters.size()];
        if (texts.size() % 4 == 0 && at + 1 < text.size())
            std::swap(text[at], text[at + 1]);
        texts.push_back(text);
    }
    for (const Variant& v : kVariants) {
        const Dict d = Make(setup, v);
        for (const auto& text : texts) {
            search_test_reference::Reference reference{setup.words, text, static_cast<unsigned>((text.size() + 2) / 5),
                                                       {}, {}, {}};
            reference.Run();
            EXPECT_EQ(Find(d, std::u16string(text.begin(), text.end())), reference.found)
                << "packing " << static_cast<uint32_t>(v.packing) << " alphabet " << v.alphabet << " end last "
                << v.endLast << " text " << std::string(text.begin(), text.end());
        }
    }
}

// Once the walk has spent every allowed error, it follows only the paths
// that spell the rest of the typed text, and counts word numbers and pushes
// rows only where a text is accepted. Around each typed text the dictionary
// holds the texts one edit away (a letter of the case's set changed or added,
// a letter dropped, or two swapped, at every place), for two allowed errors
// also those one more edit away, each also cut short by a letter and gone on
// by one or two letters; the walk finds the words, with the weights, that
// the plain walk finds, in every packing and layout. Some texts repeat
// letters, so that several cells go on along the same path.
TEST(WordSearch, WalkWithNoErrorLeftKeepsEveryWordThePlainWalkFinds)
{
    const auto edits = [](const std::u32string& text, const std::u32string& letters) {
        std::set<std::u32string> out;
        for (size_t at = 0; at <= text.size(); ++at) {
            for (char32_t c : letters) {
                if (at < text.size() && c != text[at])
                    out.insert(text.substr(0, at) + c + text.substr(at + 1));
                out.insert(text.substr(0, at) + c + text.substr(at));
            }
            if (at < text.size())
                out.insert(text.substr(0, at) + text.substr(at + 1));
            if (at + 1 < text.size() && text[at] != text[at + 1]) {
                std::u32string swapped = text;
                std::swap(swapped[at], swapped[at + 1]);
                out.insert(swapped);
            }
        }
        return out;
    };
    struct Case {
        std::u32string text;
        std::u32string first;  // letters changed or added by the first edit
        std::u32string second; // by the second (none: one edit only)
    };
    const Case cases[] = {
        {U"ABCD", U"XYABCD", U""},         {U"ABAB", U"XYAB", U""},         {U"ABCDEFG", U"XYABCDEFG", U""},
        {U"AABAAB", U"XYAB", U""},         {U"ABCDEFGH", U"XYAEH", U"X"},   {U"ABABABAB", U"XYAB", U"X"},
        {U"ABCDEFGHIJ", U"XC", U"X"},
    };
    for (const Case& c : cases) {
        std::set<std::u32string> near = edits(c.text, c.first);
        if (!c.second.empty()) {
            const std::set<std::u32string> once = near;
            for (const auto& w : once) {
                const auto twice = edits(w, c.second);
                near.insert(twice.begin(), twice.end());
            }
        }
        near.insert(c.text);
        std::set<std::u32string> unique;
        for (const auto& w : near) {
            if (w.size() > 1)
                unique.insert(w.substr(0, w.size() - 1));
            if (!w.empty()) {
                unique.insert(w);
                unique.insert(w + U"Y");
                unique.insert(w + U"XA");
            }
        }
        DictSetup setup;
        setup.words.assign(unique.begin(), unique.end());
        const unsigned k = static_cast<unsigned>((c.text.size() + 2) / 5);
        ASSERT_EQ(k, c.second.empty() ? 1u : 2u);
        search_test_reference::Reference reference{setup.words, c.text, k, {}, {}, {}};
        reference.Run();
        ASSERT_FALSE(reference.found.empty());
        for (const Variant& v : kVariants) {
            const Dict d = Make(setup, v);
            EXPECT_EQ(Find(d, std::u16string(c.text.begin(), c.text.end())), reference.found)
                << "packing " << static_cast<uint32_t>(v.packing) << " alphabet " << v.alphabet << " end last "
                << v.endLast << " text " << std::string(c.text.begin(), c.text.end());
        }
    }
}
