// The pieces of the structural search on fake dictionary units: phrase
// splitting, table schemes, linkage conditions, the choices of a phrase and
// their scoring, the top-N collection, the main search's plans, and
// cancellation.
#include "test_structural_fakes.h"

#include "searchindex/structural_choices.h"

#include "unicore/exception.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>

using namespace UniSearch;
using namespace UniSearch::Structural;
using namespace UniSearch::Structural::Impl;
using namespace structural_fakes;

namespace {

// A phrase context over a fake unit.
struct Context {
    FakeSearcher searcher;
    SearchParams params;
    TableSet resultTables;
    std::unique_ptr<PhraseContext> phrase;

    explicit Context(const std::u16string& text, std::set<std::u16string> optional = {},
                     ISearchProgress* progress = nullptr)
    {
        params.optionalWords = std::move(optional);
        phrase = std::make_unique<PhraseContext>(searcher, params, text, &resultTables, TableSet{}, progress);
    }
};

LinkedResult L(const Table* table, uint32_t begin, uint32_t end, uint32_t position = 0, uint32_t weight = 100,
               uint32_t element = 0, uint32_t words = 1)
{
    LinkedResult r;
    r.table = table;
    r.rangeBegin.record = begin;
    r.rangeEnd.record = end;
    r.element.record = element;
    r.position.value = position;
    r.wordCount.value = words;
    r.relevance = Relevance(Span{0, weight});
    return r;
}

const auto kBasic = boost::make_shared<BasicLinkageCondition>();
const auto kMustBeParent = boost::make_shared<MustBeParentCondition>();

// The matches of one word in one table.
struct WordMatches {
    std::u16string word;
    const Table* table;
    std::vector<Match> matches;
};

// What the choices of a phrase leave in its best results over the tables of
// a scheme whose words have the given matches: "record=score" per result,
// best first. `stopped` receives what SearchChoices answered.
std::vector<std::string> Choose(const TableScheme& scheme, const TableSet& tables, const std::u16string& text,
                                const std::vector<WordMatches>& words, std::set<std::u16string> optional = {},
                                ISearchProgress* progress = nullptr, bool* stopped = nullptr)
{
    FakeSearcher searcher;
    for (const Table* t : tables)
        searcher.AddTable(t);
    for (const WordMatches& w : words)
        searcher.SetList(w.word, w.table, w.matches);
    SearchParams params;
    params.optionalWords = std::move(optional);
    PhraseContext phrase(searcher, params, text, &tables, tables, progress);
    const bool stop = SearchChoices(scheme, tables, phrase);
    if (stopped)
        *stopped = stop;
    RawSearchResults out;
    TakeResults(phrase, out);
    std::vector<std::string> results;
    for (const RawSearchResult& r : out)
        results.push_back(std::to_string(r.rangeBegin.record) + "=" + std::to_string(r.relevance.current.weight));
    return results;
}

// A scheme of one table.
TableScheme OneTable(const Table& t)
{
    TableScheme scheme;
    scheme.AddTable(&t, nullptr);
    return scheme;
}

} // namespace

TEST(StructuralPhrase, Splitting)
{
    struct Case {
        std::u16string text;
        std::vector<std::u16string> words;
        std::vector<uint32_t> joined;
    };
    const Case cases[] = {
        {u"", {}, {}},
        {u" -/.,", {}, {}},
        {u"Ленина-2", {u"Ленина", u"2"}, {0}},
        {u"Ленина/2", {u"Ленина", u"2"}, {0}},
        {u"Ленина - 2", {u"Ленина", u"2"}, {}},
        {u"Ленина--2", {u"Ленина", u"2"}, {}},
        {u"-Ленина", {u"Ленина"}, {}},
        {u"8-я линия", {u"8", u"я", u"линия"}, {0}},
        {u"8 - я", {u"8", u"я"}, {}},
        {u"a-b-c", {u"a", u"b", u"c"}, {0, 1}},
        {u"a_b№c.d,e", {u"a", u"b", u"c", u"d", u"e"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> joined;
        std::vector<std::u16string> words;
        for (const auto& span : SplitPhrase(c.text, joined))
            words.push_back(c.text.substr(span.first, span.second - span.first));
        EXPECT_EQ(words, c.words) << std::string(c.text.begin(), c.text.end()).size();
        EXPECT_EQ(joined, c.joined);
    }
    // A pasted text: the worker searches its first 16 words only.
    std::u16string pasted;
    for (int i = 0; i < 5000; ++i)
        pasted += u"w" + QString::number(i).toStdU16String() + u" ";
    const std::u16string limited = LimitPhrase(pasted);
    std::vector<uint32_t> joined;
    const auto spans = SplitPhrase(limited, joined);
    ASSERT_EQ(spans.size(), 16u);
    EXPECT_EQ(limited.substr(spans.back().first), u"w15");
    EXPECT_EQ(LimitPhrase(u"a b-c"), u"a b-c");
}

TEST(StructuralPhrase, AWordTypedAgainWithTheSameOptionsSharesItsSearch)
{
    FakeSearcher searcher;
    FakeTable t("inf:t");
    searcher.AddTable(&t);
    searcher.SetList(u"улица", &t, {M(1, 2), M(5, 6, 1)});
    searcher.SetList(u"Улица", &t, {M(3, 4)});
    searcher.GetWord(u"улица").status = Dictionary::StatusNoSufficientWord | Dictionary::StatusMarkedPostings;
    SearchParams params;
    params.optionalWords = {u"улица"};
    TableSet resultTables{&t};
    PhraseContext phrase(searcher, params, u"улица улица Улица улица 1", &resultTables, TableSet{&t}, nullptr);
    // The first word alone is strict; a case-different text is another text.
    const std::vector<std::pair<std::u16string, uint8_t>> asked = {
        {u"улица", 1}, {u"улица", 0}, {u"Улица", 0}, {u"1", 0}};
    EXPECT_EQ(searcher.searches, asked);
    const auto& words = phrase.Words();
    ASSERT_EQ(words.size(), 5u);
    for (size_t w : {1u, 3u}) {
        EXPECT_EQ(words[w].Text(), u"улица");
        EXPECT_TRUE(words[w].Optional());
        EXPECT_EQ(words[w].Status().value, words[1].Status().value);
        ASSERT_EQ(words[w].Results().size(), 1u);
        EXPECT_EQ(words[w].Results().at(&t), words[1].Results().at(&t));
    }
    EXPECT_NE(words[0].Results().at(&t), words[1].Results().at(&t));
    EXPECT_EQ(words[1].Status().value, Dictionary::StatusNoSufficientWord | Dictionary::StatusMarkedPostings);
    // Each word keeps its own way of reading the shared results.
    phrase.Words()[3].SetExcludeMarked(true);
    EXPECT_FALSE(words[1].ExcludeMarked());
    std::vector<uint32_t> begins;
    const auto it = words[3].MatchesFor(&t);
    for (const Match* m = it->Current(); m; m = it->Next())
        begins.push_back(m->rangeBegin.record);
    EXPECT_EQ(begins, (std::vector<uint32_t>{1, 5}));
    EXPECT_EQ(words[4].MatchesFor(&t)->Current(), nullptr);
}

TEST(StructuralPhrase, WordsOptionsAndEmptyIterator)
{
    Context c(u"И Ёлка ленина 5", {u"и", u"ёлка"});
    ASSERT_EQ(c.phrase->Words().size(), 4u);
    EXPECT_TRUE(c.phrase->Words()[0].Optional());
    EXPECT_TRUE(c.phrase->Words()[1].Optional());
    EXPECT_FALSE(c.phrase->Words()[2].Optional());
    // Only the first word is searched strictly; words are searched as typed.
    ASSERT_EQ(c.searcher.searches.size(), 4u);
    EXPECT_EQ(c.searcher.searches[0], std::make_pair(std::u16string(u"И"), uint8_t(1)));
    EXPECT_EQ(c.searcher.searches[2], std::make_pair(std::u16string(u"ленина"), uint8_t(0)));
    // A table without results: the word's one empty iterator, at its end.
    FakeTable t("inf:t");
    const auto a = c.phrase->Words()[2].MatchesFor(&t);
    const auto b = c.phrase->Words()[2].MatchesFor(&t);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->Current(), nullptr);
    EXPECT_EQ(a->Next(), nullptr);
    EXPECT_EQ(a->SkipTo(Druid{0, 5}), nullptr);
}

TEST(StructuralScheme, AddTableAndExpand)
{
    FakeTable city("inf:city"), street("inf:street", &city), building("inf:building", &street),
        entrance("inf:entrance", &building), square("inf:square", &city), org("inf:org");
    TableScheme s;
    // A parent must come first; a failing call leaves the scheme unchanged.
    try {
        s.AddTable(&street, &city);
        FAIL();
    } catch (const unicore::exception& e) {
        EXPECT_STREQ(e.what(), "Parent not found!!!");
    }
    EXPECT_TRUE(s.Nodes().empty());
    s.AddTable(&city, nullptr);
    s.AddTable(&street, &city);
    s.AddTable(&street, &city); // same parent: harmless
    s.AddTable(&street, nullptr);
    s.AddTable(&building, &street);
    s.AddTable(&entrance, &building);
    s.AddTable(&square, &city);
    s.AddTable(&org, nullptr);
    EXPECT_EQ(s.Nodes().size(), 6u);
    EXPECT_EQ(s.Roots().size(), 2u);
    try {
        s.AddTable(&building, &city);
        FAIL();
    } catch (const unicore::exception& e) {
        EXPECT_STREQ(e.what(), "invalid parent!!!");
    }
    EXPECT_EQ(s.FindNode(&building)->GetParent(), s.FindNode(&street));
    FakeTable stranger("inf:stranger");
    try {
        s.SetTableLinkageCondition(&stranger, kBasic);
        FAIL();
    } catch (const unicore::exception& e) {
        EXPECT_STREQ(e.what(), "Таблица не найдена в вызове SetTableLinkageCondition");
    }

    // A middle table: its ancestors and its whole subtree, not its siblings.
    TableSet tables{&street, &stranger};
    s.ExpandTables(tables);
    EXPECT_EQ(tables, (TableSet{&city, &street, &building, &entrance}));
}

TEST(StructuralConditions, BasicNesting)
{
    // A match of word a in the parent table and one of word b in the child
    // table make a choice when their ranges nest; its result is the match of
    // the later record.
    FakeTable p("inf:p"), t("inf:t", &p);
    TableScheme scheme;
    scheme.AddTable(&p, nullptr);
    scheme.AddTable(&t, &p);
    struct Case {
        uint32_t pBegin, pEnd, tBegin, tEnd;
        std::vector<std::string> results;
    };
    const Case cases[] = {
        {5, 9, 5, 6, {"5=100"}}, // equal range begin
        {5, 9, 6, 9, {"6=100"}}, // P encloses T
        {6, 9, 7, 12, {}},       // overlap without nesting
        {5, 9, 4, 9, {"5=100"}}, // T encloses P
        {5, 9, 9, 10, {}},       // side by side
    };
    for (const Case& k : cases)
        EXPECT_EQ(Choose(scheme, {&p, &t}, u"a b",
                         {{u"a", &p, {M(k.pBegin, k.pEnd, 0, 250, 0, 3)}},
                          {u"b", &t, {M(k.tBegin, k.tEnd, 1, 250, 0, 3)}}}),
                  k.results)
            << k.pBegin << " " << k.tBegin;
    // A word without matches: no choice.
    EXPECT_TRUE(Choose(scheme, {&p, &t}, u"a b", {{u"a", &p, {M(5, 9)}}}).empty());
}

TEST(StructuralConditions, MustBeParent)
{
    FakeTable parentTable("inf:org"), table("inf:address_elem", &parentTable);
    const LinkedResult plain = L(&table, 10, 11);
    const LinkedResult withElement = L(&table, 10, 11, 0, 100, 77);

    // Consistency: a result without element needs one of the parent table.
    EXPECT_FALSE(kMustBeParent->IsConsistent(ChosenSet{plain}, plain));
    EXPECT_TRUE(kMustBeParent->IsConsistent(ChosenSet{withElement}, withElement));
    EXPECT_TRUE(kMustBeParent->IsConsistent(ChosenSet{L(&parentTable, 1, 100), plain}, plain));
}

TEST(StructuralRanking, Scores)
{
    FakeTable t("inf:t");
    // Two exact words in one two-word record: 107.
    EXPECT_EQ(CalcLinkedResult({L(&t, 5, 6, 0, 100, 0, 2), L(&t, 5, 6, 1, 100, 0, 2)}).relevance.current.weight, 107u);
    // In two records, neither text complete: 100.
    EXPECT_EQ(CalcLinkedResult({L(&t, 5, 6, 0, 100, 0, 2), L(&t, 7, 8, 0, 100, 0, 2)}).relevance.current.weight, 100u);
    // Rescaled 51 alone in a complete record: 54; 52: 55.
    EXPECT_EQ(CalcLinkedResult({L(&t, 5, 6, 0, 51)}).relevance.current.weight, 54u);
    EXPECT_EQ(CalcLinkedResult({L(&t, 5, 6, 0, 52)}).relevance.current.weight, 55u);
    // A group led by a match with an element is never complete.
    EXPECT_EQ(CalcLinkedResult({L(&t, 5, 6, 0, 100, 9)}).relevance.current.weight, 100u);
    // The bottom result: the single record inside the range.
    const LinkedResult bottom = CalcLinkedResult({L(&t, 10, 20, 0), L(&t, 12, 13, 0)});
    EXPECT_EQ(bottom.Record(), 12u);
    EXPECT_EQ(bottom.relevance.base.weight, 100u);
    EXPECT_THROW(CalcLinkedResult({}), unicore::exception);

    // Match weights 250 and 88 rescale to 100 and 35.
    const Match exact = M(1, 2, 0, 250);
    EXPECT_EQ(MakeLinkedResult(&t, &exact)->relevance.current.weight, 100u);
    const Match low = M(1, 2, 0, 88);
    EXPECT_EQ(MakeLinkedResult(&t, &low)->relevance.current.weight, 35u);
    EXPECT_FALSE(MakeLinkedResult(&t, nullptr));
}

TEST(StructuralChoices, WhatAChoiceMayHold)
{
    FakeTable t("inf:t");
    const TableScheme scheme = OneTable(t);
    struct Case {
        const char16_t* phrase;
        std::vector<Match> a, b;
        std::vector<std::string> results;
    };
    const Case cases[] = {
        // Blank-separated words anywhere; joined words at consecutive
        // positions of one record.
        {u"a b", {M(5, 6, 0, 250, 0, 3)}, {M(5, 6, 2, 250, 0, 3)}, {"5=100"}},
        {u"a-b", {M(5, 6, 0, 250, 0, 3)}, {M(5, 6, 2, 250, 0, 3)}, {}},
        {u"a-b", {M(5, 6, 0, 250, 0, 3)}, {M(5, 6, 1, 250, 0, 3)}, {"5=100"}},
        {u"a-b", {M(5, 6, 0)}, {M(7, 8, 1)}, {}},
        // The same record and position twice is one match, not two.
        {u"a b", {M(5, 6, 0)}, {M(5, 6, 0)}, {}},
        // Two different elements of one record never go together; the same
        // one does.
        {u"a b", {M(5, 6, 0, 250, 8)}, {M(5, 6, 1, 250, 9)}, {}},
        {u"a b", {M(5, 6, 0, 250, 8)}, {M(5, 6, 1, 250, 8)}, {"5=100"}},
        // A table offers the matches of one record.
        {u"a b", {M(5, 9, 0, 250, 0, 2)}, {M(6, 7, 0, 250, 0, 2)}, {}},
        // A word without matches: no choice unless it is optional.
        {u"a b", {M(5, 6)}, {}, {}},
        {u"a и", {M(5, 6)}, {}, {"5=107"}},
    };
    for (const Case& k : cases) {
        const std::u16string phrase(k.phrase);
        EXPECT_EQ(Choose(scheme, {&t}, phrase, {{u"a", &t, k.a}, {phrase.substr(2), &t, k.b}}, {u"и"}), k.results)
            << QString::fromStdU16String(phrase).toStdString();
    }
    // An optional word alone is no choice.
    EXPECT_TRUE(Choose(scheme, {&t}, u"и", {}, {u"и"}).empty());
}

TEST(StructuralChoices, ARecordOfManyPlacesStopsAtTheBudget)
{
    // Eight words with 20 matches each at one record: 20^8 choices. The
    // record's choices stop after the budget, keeping the best scored
    // before: all eight exact words at the complete record.
    FakeTable t("inf:t");
    const TableScheme scheme = OneTable(t);
    std::vector<WordMatches> words;
    std::u16string text;
    for (uint32_t w = 0; w < 8; ++w) {
        const std::u16string word = u"w" + QString::number(w).toStdU16String();
        text += word + u" ";
        std::vector<Match> matches;
        for (uint32_t i = 0; i < 20; ++i)
            matches.push_back(M(5, 6, w * 20 + i, 250 - 2 * i, 0, 8));
        words.push_back({word, &t, matches});
    }
    bool stopped = true;
    EXPECT_EQ(Choose(scheme, {&t}, text, words, {}, nullptr, &stopped), std::vector<std::string>{"5=107"});
    EXPECT_FALSE(stopped);
}

TEST(StructuralChoices, LongPhrases)
{
    // More words than fit one inline word of bits, all at one record of as
    // many words: one complete choice.
    FakeTable t("inf:t");
    const TableScheme scheme = OneTable(t);
    std::vector<WordMatches> words;
    std::u16string text;
    for (uint32_t i = 0; i < 70; ++i) {
        const std::u16string word = u"w" + QString::number(i).toStdU16String();
        text += word + u" ";
        words.push_back({word, &t, {M(10, 11, i, 250, 0, 70)}});
    }
    EXPECT_EQ(Choose(scheme, {&t}, text, words), std::vector<std::string>{"10=107"});
    // Its last word at a record outside the others' range: no choice holds
    // every word.
    words.back().matches = {M(12, 13, 0, 250, 0, 1)};
    EXPECT_TRUE(Choose(scheme, {&t}, text, words).empty());
}

TEST(StructuralChoices, ATreeWithoutMatchesAsksOnceAndChoosesNothing)
{
    // Each tree taken up is one question to the progress object; a tree
    // outside the tables is not taken up.
    FakeTable root("inf:root"), left("inf:left", &root), right("inf:right", &root);
    TableScheme scheme;
    scheme.AddTable(&root, nullptr);
    scheme.AddTable(&left, &root);
    scheme.AddTable(&right, &root);
    CountingProgress progress(1000);
    bool stopped = true;
    EXPECT_TRUE(Choose(scheme, {&root, &left, &right}, u"a b", {}, {}, &progress, &stopped).empty());
    EXPECT_FALSE(stopped);
    EXPECT_EQ(progress.calls, 1u);

    CountingProgress stop(0);
    Choose(scheme, {&root, &left, &right}, u"a b", {}, {}, &stop, &stopped);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(stop.calls, 1u);

    CountingProgress outside(1000);
    EXPECT_TRUE(Choose(scheme, {&left}, u"a", {}, {}, &outside, &stopped).empty());
    EXPECT_FALSE(stopped);
    EXPECT_EQ(outside.calls, 0u);
}

TEST(StructuralRanking, TopResults)
{
    FakeTable t("inf:t"), other("inf:other");
    const TableSet tables{&t};
    auto scored = [&](uint32_t record, uint32_t score) {
        LinkedResult r = L(&t, record, record + 1);
        r.relevance.current.weight = score;
        return r;
    };
    auto records = [](const TopResults& top) {
        RawSearchResults raw;
        top.Take(raw);
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& r : raw)
            out.emplace_back(r.rangeBegin.record, r.relevance.current.weight);
        return out;
    };
    using P = std::vector<std::pair<uint32_t, uint32_t>>;

    TopResults threshold(50);
    threshold.Add(scored(1, 54), tables);
    threshold.Add(scored(2, 55), tables);
    LinkedResult foreign = scored(3, 100);
    foreign.table = &other;
    threshold.Add(foreign, tables);
    EXPECT_EQ(records(threshold), (P{{2, 55}}));

    TopResults one(1);
    one.Add(scored(1, 80), tables);
    one.Add(scored(2, 80), tables); // equal to the lowest kept: dropped
    EXPECT_EQ(records(one), (P{{1, 80}}));
    one.Add(scored(2, 81), tables); // one more: replaces it
    EXPECT_EQ(records(one), (P{{2, 81}}));
    one.Add(scored(2, 90), tables); // better for the kept record: replaces, count stays
    one.Add(scored(2, 85), tables); // worse: ignored
    EXPECT_EQ(records(one), (P{{2, 90}}));

    TopResults unbounded(0);
    for (uint32_t r = 1; r <= 500; ++r)
        unbounded.Add(scored(r, 55 + r % 7), tables);
    EXPECT_EQ(unbounded.Size(), 500u);

    // Equal scores are ranked by record, whatever the order they arrive in:
    // a lower record takes the place of the highest, which leaves first.
    TopResults ties(3);
    for (uint32_t r : {9u, 3u, 7u, 5u})
        ties.Add(scored(r, 70), tables);
    EXPECT_EQ(records(ties), (P{{3, 70}, {5, 70}, {7, 70}}));
    ties.Add(scored(4, 71), tables);
    EXPECT_EQ(records(ties), (P{{4, 71}, {3, 70}, {5, 70}}));
}

namespace {

struct Arrival {
    uint32_t record;
    uint32_t score;
    uint32_t tag = 0; // carried as the position: which arrival a kept result is
};

// What a collection of `limit` keeps from a run of arrivals, worked out
// from the run as a whole: each record's best score, ranked by score and
// then by record (the lower first), the first `limit` of them. Each kept
// record carries its first arrival with its best score (its tag is the
// position, and of equal results the lower position is kept).
// Best first, then by record.
std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> KeptByRule(const std::vector<Arrival>& run, size_t limit)
{
    std::map<uint32_t, uint32_t> best;
    for (const Arrival& a : run)
        if (a.score >= MinimumRelevance)
            best[a.record] = std::max(best[a.record], a.score);
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> out;
    for (const auto& b : best)
        for (const Arrival& a : run)
            if (a.record == b.first && a.score == b.second) {
                out.emplace_back(b.first, b.second, a.tag);
                break;
            }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::get<1>(a) != std::get<1>(b) ? std::get<1>(a) > std::get<1>(b) : std::get<0>(a) < std::get<0>(b);
    });
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> KeptByCollection(const std::vector<Arrival>& run, size_t limit)
{
    FakeTable t("inf:t");
    const TableSet tables{&t};
    TopResults top(static_cast<uint32_t>(limit));
    for (size_t i = 0; i < run.size(); ++i) {
        LinkedResult r = L(&t, run[i].record, run[i].record + 1, run[i].tag);
        r.relevance.current.weight = run[i].score;
        top.Add(r, tables);
    }
    RawSearchResults raw;
    top.Take(raw);
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> out;
    for (const auto& r : raw)
        out.emplace_back(r.rangeBegin.record, r.relevance.current.weight, r.position.value);
    return out;
}

} // namespace

TEST(StructuralRanking, TheKeptResultsFollowFromTheBestScoresAndTheRecords)
{
    // Short runs over few records and few scores: many repeated records,
    // ties at the last place and arrivals below the minimum.
    std::mt19937 rng(4242);
    for (int run = 0; run < 3000; ++run) {
        const size_t limit = 1 + rng() % 6;
        const uint32_t records = 2 + rng() % 12, scores = 1 + rng() % 4;
        std::vector<Arrival> arrivals(rng() % 40);
        for (size_t i = 0; i < arrivals.size(); ++i)
            arrivals[i] = Arrival{static_cast<uint32_t>(1 + rng() % records),
                                  static_cast<uint32_t>(53 + rng() % (scores + 2)), static_cast<uint32_t>(i)};
        const auto kept = KeptByCollection(arrivals, limit);
        ASSERT_EQ(kept, KeptByRule(arrivals, limit)) << "run " << run;

        // So only the arrivals that reach the final lowest score matter: the
        // others may be left out, and any that changes nothing may be
        // repeated after the run.
        if (kept.size() == limit) {
            const uint32_t lowest = std::get<1>(kept.back());
            std::vector<Arrival> reaching;
            for (const Arrival& a : arrivals)
                if (a.score >= lowest)
                    reaching.push_back(a);
            EXPECT_EQ(KeptByCollection(reaching, limit), kept) << "run " << run;
            std::vector<Arrival> again = arrivals;
            again.insert(again.end(), arrivals.begin(), arrivals.end());
            auto twice = KeptByCollection(again, limit);
            EXPECT_EQ(twice, kept) << "run " << run;
        }
    }

    // Not a plain order by (score, arrival): with room for two, records 10,
    // 5 and 7 tie at 60 and record 1 scores 70 third. The best two by score
    // and arrival would be 1 and 10; the collection keeps 1 and 5 (the
    // higher record of the tied pair leaves for 1, and 7 comes too late).
    const std::vector<Arrival> order{{10, 60, 0}, {5, 60, 1}, {1, 70, 2}, {7, 60, 3}};
    EXPECT_EQ(KeptByCollection(order, 2), (std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{{1, 70, 2}, {5, 60, 1}}));
}

TEST(StructuralMain, Plans)
{
    FakeTable city("inf:city"), street("inf:street", &city), square("inf:square", &city),
        building("inf:building", &street), alone("inf:alone");
    auto unit = boost::make_shared<FakeSearcher>();
    for (const Table* t : {&city, &street, &square, &building, &alone})
        unit->AddTable(static_cast<const Table*>(t));
    MainSearchImpl main;
    main.AddDictionary(unit);
    main.SetTableFlags(&city, TableFlags(MustBeParent));
    main.SetTableValue(&city, 7);
    main.SetTableValue(&alone, 3);
    main.RemoveTableValue(&alone);
    main.RemoveTableValue(&alone);
    FakeTable foreign("inf:foreign");
    const auto plans = main.MakePlans({&building, &square, &alone, &foreign});
    ASSERT_EQ(plans.size(), 1u);
    const SearchPlan& plan = plans.begin()->second;
    // Shared ancestors once; flags and values of ancestors copied; tables of
    // no unit skipped.
    EXPECT_EQ(plan.chainTables, (TableSet{&city, &street, &square, &building, &alone}));
    EXPECT_EQ(plan.searchTables, (TableSet{&building, &square, &alone}));
    ASSERT_EQ(plan.chainFlags.size(), 1u);
    EXPECT_EQ(plan.chainFlags.at(&city).bits, MustBeParent);
    EXPECT_EQ(plan.chainValues, (std::map<const Table*, uint32_t>{{&city, 7}}));
}

TEST(StructuralMain, UnitsInOwnerOrderAndTranslation)
{
    // A unit keeps its tables in one array in the order of its metadata, so a
    // parent's address is below its children's; members of one object model it.
    struct {
        FakeTable orgA{"inf:org"};
        FakeTable addrA{"inf:address_elem", &orgA};
        FakeTable orgB{"inf:org"};
    } units;
    FakeTable& orgA = units.orgA;
    FakeTable& addrA = units.addrA;
    FakeTable& orgB = units.orgB;
    auto a = boost::make_shared<FakeSearcher>();
    auto b = boost::make_shared<FakeSearcher>();
    a->AddTable(&orgA);
    a->AddTable(&addrA);
    b->AddTable(&orgB);
    a->SetList(u"x", &addrA, {M(4, 6, 0, 250, 5)});
    a->recordTables[5] = &addrA;
    b->SetList(u"x", &orgB, {M(9, 10)});
    auto main = CreateMainSearch();
    main->AddDictionary(a);
    main->AddDictionary(b);
    const auto results = main->CreateWorker(boost::make_shared<SearchParams>(), {&orgA, &addrA, &orgB})
                             ->Search(u"x", nullptr);
    ASSERT_EQ(results.size(), 2u);
    const bool aFirst = boost::shared_ptr<Dictionary::WordSearcher>(a) < boost::shared_ptr<Dictionary::WordSearcher>(b);
    const UniSearch::Structural::SearchResult& ra = results[aFirst ? 0 : 1];
    const UniSearch::Structural::SearchResult& rb = results[aFirst ? 1 : 0];
    EXPECT_EQ(ra.table, &addrA);
    EXPECT_EQ(ra.row, 40u);
    EXPECT_EQ(ra.elementTable, &addrA);
    EXPECT_EQ(ra.elementRow, 50u);
    EXPECT_EQ(rb.table, &orgB);
    EXPECT_EQ(rb.row, 90u);
    EXPECT_EQ(rb.elementTable, nullptr);
    EXPECT_EQ(rb.elementRow, 0u);

    RawSearchWorkerImpl orphan(nullptr, SearchPlan{}, boost::make_shared<SearchParams>());
    try {
        orphan.SearchPhrase(u"x", nullptr);
        FAIL();
    } catch (const unicore::exception& e) {
        EXPECT_STREQ(e.what(), "Не задан словарь при вызове RawSearchWorkerImpl::SearchPhrase");
    }
}

namespace {

// A practically endless city: street k is [1000k + 1, 1000k + 1000) with the
// word "s", its building 1000k + 2 has the word "1".
struct EndlessCity {
    FakeTable street{"inf:street"};
    FakeTable building{"inf:building", &street};
    boost::shared_ptr<FakeSearcher> unit = boost::make_shared<FakeSearcher>();
    boost::shared_ptr<ISearchWorker> worker;

    EndlessCity()
    {
        unit->AddTable(&street);
        unit->AddTable(&building);
        const uint64_t streets = 10000000;
        unit->GetWord(u"s").tables[&street] = [](bool) {
            return boost::make_shared<GeneratedIterator>([](uint64_t k, Match& m) {
                if (k >= streets)
                    return false;
                m = M(static_cast<uint32_t>(1000 * k + 1), static_cast<uint32_t>(1000 * k + 1000));
                return true;
            });
        };
        unit->GetWord(u"1").tables[&building] = [](bool) {
            return boost::make_shared<GeneratedIterator>([](uint64_t k, Match& m) {
                if (k >= streets)
                    return false;
                m = M(static_cast<uint32_t>(1000 * k + 2), static_cast<uint32_t>(1000 * k + 3));
                return true;
            });
        };
        auto main = CreateMainSearch();
        main->AddDictionary(unit);
        worker = main->CreateWorker(boost::make_shared<SearchParams>(), {&street, &building});
    }
};

class FlagProgress : public ISearchProgress {
public:
    bool Continue() override
    {
        if (stop.load()) {
            ++askedAfterStop;
            return false;
        }
        ++asked;
        return true;
    }
    std::atomic<bool> stop{false};
    std::atomic<unsigned> asked{0};
    std::atomic<unsigned> askedAfterStop{0};
};

} // namespace

TEST(StructuralCancel, StopsAtTheFirstFalse)
{
    EndlessCity city;
    CountingProgress never(0);
    EXPECT_NO_THROW(EXPECT_TRUE(city.worker->Search(u"s 1", &never).empty()));
    EXPECT_EQ(never.calls, 1u);

    // Stopped later: the partial results, and no question after the first no.
    CountingProgress later(300);
    const auto results = city.worker->Search(u"s 1", &later);
    EXPECT_EQ(later.calls, 301u);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.front().relevance.current.weight, 107u);
    EXPECT_EQ(results.front().table, &city.building);
}

TEST(StructuralCancel, FromAnotherThread)
{
    // The flag is raised from another thread once the search is well under
    // way (it has asked a thousand times, so it has results); the search
    // then asks once more, gets its no and returns what it has. No clock is
    // involved, so a loaded machine cannot make this fail.
    EndlessCity city;
    FlagProgress progress;
    SearchResults results;
    std::thread search([&] { results = city.worker->Search(u"s 1", &progress); });
    while (progress.asked.load() < 1000)
        std::this_thread::yield();
    const auto stopped = std::chrono::steady_clock::now();
    progress.stop = true;
    search.join();
    const auto latency = std::chrono::steady_clock::now() - stopped;
    RecordProperty("latency_us",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(latency).count()));
    EXPECT_EQ(progress.askedAfterStop.load(), 1u);
    EXPECT_FALSE(results.empty());
    EXPECT_LE(results.size(), DefaultSearchResultLimit);
}
