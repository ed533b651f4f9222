// The walk of a table tree ends once its best results are full and nothing
// still to come in the tree can score above the lowest kept one; what the
// search returns stays what the whole walk returns.
#include "fixtures/dictionary_writer.h"
#include "searchindex/structural_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include <string>
#include <vector>

using namespace UniSearch;
using namespace UniSearch::Structural;
using fixtures::DictionaryWriter;

namespace structural_bound_test {

enum : uint8_t { Org = 1, Rub };
constexpr uint32_t kOrgs = 400;

// Records 1..kOrgs: organisations "Аптека <n>" (two words) in one range;
// record kOrgs + 1: the rubric "Аптеки" with its alias "Аптека" (counted as a
// text of one word: either word alone completes it).
// `single` (when not 0) is an organisation named "Аптека" alone: one word,
// a complete record. `typo` (when not 0) is an organisation whose name holds
// "АПТЕКИ" instead (a lighter match of "аптека" in a record of one word).
std::vector<uint8_t> Build(uint32_t single, uint32_t typo = 0)
{
    DictionaryWriter w;
    w.AddTable({Org, "inf:org", 0, 0});
    w.AddTable({Rub, "inf:rub3", 0, 0});
    std::vector<uint32_t> apteka, apteki;
    for (uint32_t r = 1; r <= kOrgs; ++r)
        (r == typo ? apteki : apteka).push_back(DictionaryWriter::RecordWord(r, 0, 0));
    w.AddWord(U"АПТЕКА", {{Org, apteka}, {Rub, {DictionaryWriter::RecordWord(kOrgs + 1, 0, 1)}}});
    w.AddWord(U"АПТЕКИ", {{Org, apteki}, {Rub, {DictionaryWriter::RecordWord(kOrgs + 1, 0, 0)}}});
    w.AddRange({1, 0, Org, 0, 1});
    w.AddRange({kOrgs + 1, 0, Rub, 0, 1});
    std::vector<uint8_t> counts(kOrgs + 1, 2);
    counts[kOrgs] = 1;
    if (single)
        counts[single - 1] = 1;
    if (typo)
        counts[typo - 1] = 1;
    w.SetRecordBlock(counts);
    w.AddNormalizer({"system_uppercaser", {}});
    return w.Build();
}

class Counting : public ISearchProgress {
public:
    bool Continue() override
    {
        ++calls;
        return true;
    }
    uint32_t calls = 0;
};

struct Walk {
    std::vector<std::string> results;
    uint32_t questions = 0;
};

Walk Search(const std::vector<uint8_t>& bytes, const std::u16string& phrase, uint32_t limit,
            const std::set<std::u16string>& optional = {})
{
    const auto unit = Dictionary::CreateDictionaryUnit(bytes.data(), bytes.size());
    auto main = CreateMainSearch();
    main->AddDictionary(unit);
    auto params = boost::make_shared<SearchParams>();
    params->minRecordCount = 0; // no word is common: one full pass
    params->maxResults = limit;
    params->optionalWords = optional;
    const auto worker = main->CreateWorker(params, unit->GetTables());
    Counting progress;
    Walk run;
    for (const auto& r : worker->Search(phrase, &progress))
        run.results.push_back(r.table->GetName() + ":" + std::to_string(r.row) + "=" +
                              std::to_string(r.relevance.current.weight));
    run.questions = progress.calls;
    return run;
}

// The best `limit` of the unlimited search: by score, then by row (every
// result here is the only one of its record, and rows follow records).
std::vector<std::string> BestOf(const std::vector<std::string>& all, size_t limit)
{
    return std::vector<std::string>(all.begin(), all.begin() + std::min(limit, all.size()));
}

} // namespace structural_bound_test

using namespace structural_bound_test;

TEST(StructuralBound, StopsWhenNothingCanEnter)
{
    // Every organisation scores 100 and none can be complete: once ten are
    // kept the organisations' walk ends; the rubric (a complete one-word
    // alias, 107) is still found.
    const auto bytes = Build(0);
    const Walk limited = Search(bytes, u"аптека", 10);
    const Walk all = Search(bytes, u"аптека", 0);
    ASSERT_EQ(all.results.size(), kOrgs + 1);
    EXPECT_EQ(all.results.front(), "inf:rub3:1=107");
    EXPECT_EQ(limited.results, BestOf(all.results, 10));
    EXPECT_EQ(limited.results.back(), "inf:org:9=100");
    // One question per step: the whole walk asks for every organisation.
    EXPECT_GT(all.questions, kOrgs);
    EXPECT_LT(limited.questions, 100u);
}

TEST(StructuralBound, CompleteRecordsAndHeavierMatchesAheadKeepTheWalkGoing)
{
    // A complete organisation far behind the first ten (107) is found.
    {
        const auto bytes = Build(350);
        const Walk limited = Search(bytes, u"аптека", 10);
        const Walk all = Search(bytes, u"аптека", 0);
        EXPECT_EQ(limited.results, BestOf(all.results, 10));
        ASSERT_GE(limited.results.size(), 2u);
        EXPECT_EQ(limited.results[0], "inf:org:350=107");
        EXPECT_EQ(limited.results[1], "inf:rub3:1=107");
        EXPECT_GT(limited.questions, 350u);
    }
    // Lighter matches first: "аптеки" finds the organisations' "АПТЕКА" with
    // a typing error, and organisation 300's "АПТЕКИ" (a record of one word)
    // exactly: the heavier match far behind stays reachable, and the walk
    // stops only after it.
    {
        const auto bytes = Build(0, 300);
        const Walk limited = Search(bytes, u"аптеки", 10);
        const Walk all = Search(bytes, u"аптеки", 0);
        EXPECT_EQ(limited.results, BestOf(all.results, 10));
        ASSERT_FALSE(limited.results.empty());
        ASSERT_GE(limited.results.size(), 2u);
        EXPECT_EQ(limited.results[0], "inf:org:300=107");
        EXPECT_EQ(limited.results[1], "inf:rub3:1=107");
        EXPECT_GT(limited.questions, 300u);
        EXPECT_LT(limited.questions, all.questions);
    }
}

TEST(StructuralBound, AWalkEndsWhenOnlyLighterMatchesCanCompleteARecord)
{
    // Organisation 350 is named "Аптеки" alone: complete, but a typing error
    // of "аптека" (81 * 107 / 100 = 86). Ten organisations of 100 fill the
    // results at once, and nothing ahead can beat them: the walk ends early
    // although a complete record lies ahead.
    const auto bytes = Build(0, 350);
    const Walk limited = Search(bytes, u"аптека", 10);
    const Walk all = Search(bytes, u"аптека", 0);
    EXPECT_EQ(limited.results, BestOf(all.results, 10));
    EXPECT_EQ(all.results.back(), "inf:org:350=86");
    EXPECT_LT(limited.questions, 100u);
}

TEST(StructuralBound, ChoiceBoundOfChoices)
{
    struct Case {
        Impl::WordWeights weights;
        uint32_t bound;
    };
    const Case cases[] = {
        // No match can begin a complete record: the plain mean.
        {{{100, false, true}, {100, false, true}}, 100},
        // Only a light one can: (92 + 100) * 107 / 200 = 102.
        {{{100, false, true, 92, true}, {100, false, true}}, 102},
        // A heavy one: 107.
        {{{100, false, true, 92, true}, {100, false, true, 100, true}}, 107},
        // One word: its complete weight with the bonus, or its weight.
        {{{100, false, true, 60, true}}, 100},
        {{{90, false, true, 90, true}}, 96},
        // A required word without matches: nothing.
        {{{100, false, true, 100, true}, {0, false, false}}, 0},
        // An optional word that can complete lifts the bound only with it:
        // (92 + 100) * 107 / 200 = 102 against 92 alone.
        {{{92, false, true}, {100, true, true, 100, true}}, 102},
        // A street word alone in its record of two words, which cannot be
        // complete, and a house number that can: not every group can be
        // complete, so at most half the bonus, (192 + 6) / 2 = 99.
        {{{100, false, true, 0, false, 0, false, true}, {92, false, true, 92, true, 92, true, true}}, 99},
        // The same street word, known to be able to stand in a complete
        // record: the whole bonus again.
        {{{100, false, true, 0, false, 100, true, true}, {92, false, true, 92, true, 92, true, true}}, 102},
        // Every group complete needs the full weights: with a heavy match
        // that cannot stand in a complete record, the whole bonus comes
        // with its light one only, (92 + 100) * 107 / 200 = 102, and part
        // of it with the heavy one, (200 + 7) / 2 = 103.
        {{{100, false, true, 92, true, 92, true, true}, {100, false, true, 100, true, 100, true, true}}, 103},
        // (92 + 92) * 107 / 200 = 98 whole, (192 + 6) / 2 = 99 in part.
        {{{100, false, true, 0, false, 92, true, true}, {92, false, true, 92, true, 92, true, true}}, 99},
        // An optional word that cannot stand in a complete record: the
        // whole bonus without it, 92 * 107 / 100 = 98, or part of it with
        // it, (192 + 6) / 2 = 99.
        {{{92, false, true, 92, true, 92, true, true}, {100, true, true, 0, false, 0, false, true}}, 99},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(Impl::ChoiceBound(cases[i].weights), cases[i].bound) << i;
}

// The bound of a choice is the best of the plain mean and, for each word
// whose matches can begin a complete record, the mean with that word at its
// complete weight and part of the bonus, and the mean of the full weights
// with that word at its complete weight and the whole bonus: random weights
// of required, optional, absent and complete-capable words, light and
// heavy, with and without full weights, answer as the score bounds of
// those choices do.
TEST(StructuralBound, ChoiceBoundIsTheBestOfItsScoreBounds)
{
    std::mt19937 rng(20261215);
    size_t nonZero = 0;
    for (int round = 0; round < 20000; ++round) {
        Impl::WordWeights weights(1 + rng() % 5);
        for (Impl::WordWeight& w : weights) {
            w.weight = rng() % 4 == 0 ? 0xFFFFFFF0u - rng() % 64 : rng() % 120;
            w.optional = rng() % 4 == 0;
            w.present = rng() % 6 != 0;
            w.completePresent = rng() % 3 == 0 && (w.present || rng() % 4 == 0);
            w.completeWeight = rng() % 2 ? w.weight : rng() % 120;
            w.fullKnown = rng() % 2 == 0;
            w.fullPresent = w.completePresent || (w.present && rng() % 2 == 0);
            w.fullWeight = rng() % 2 ? std::max(w.weight, w.completeWeight) : w.completeWeight + rng() % 20;
        }
        Impl::WordWeights full = weights;
        for (Impl::WordWeight& w : full)
            if (w.fullKnown) {
                w.weight = w.fullWeight;
                w.present = w.fullPresent;
            }
        uint32_t expected = Impl::ScoreBound(weights, Impl::Bonus::None);
        for (size_t i = 0; i < weights.size(); ++i) {
            if (!weights[i].completePresent)
                continue;
            Impl::WordWeights with = weights;
            with[i].weight = std::min(weights[i].weight, weights[i].completeWeight);
            with[i].present = true;
            expected = std::max(expected, Impl::ScoreBound(with, Impl::Bonus::Partial));
            with = full;
            with[i].weight = std::min(full[i].weight, weights[i].completeWeight);
            with[i].present = true;
            expected = std::max(expected, Impl::ScoreBound(with, Impl::Bonus::Whole));
        }
        ASSERT_EQ(Impl::ChoiceBound(weights), expected) << round;
        nonZero += expected != 0;
    }
    EXPECT_GT(nonZero, 5000u);
}

TEST(StructuralBound, ScoreBoundOfChoices)
{
    struct Case {
        Impl::WordWeights weights;
        bool complete;
        uint32_t bound;
    };
    const Case cases[] = {
        // One word: its weight, 107 hundredths of it when complete.
        {{{100, false, true}}, false, 100},
        {{{100, false, true}}, true, 107},
        // The mean of the required words: (100 + 92) / 2 = 96, 102.72.
        {{{100, false, true}, {92, false, true}}, false, 96},
        {{{100, false, true}, {92, false, true}}, true, 102},
        // A required word without matches: nothing can be chosen.
        {{{100, false, true}, {92, false, false}}, true, 0},
        // An optional word lifts the mean only when heavier: 92 alone, or
        // (92 + 100) / 2 with the optional word.
        {{{92, false, true}, {100, true, true}}, false, 96},
        {{{92, false, true}, {60, true, true}}, false, 92},
        // Absent optional words are left out; optional words alone: the
        // heaviest.
        {{{92, false, true}, {100, true, false}}, false, 92},
        {{{40, true, true}, {100, true, true}}, true, 107},
        {{{40, true, false}}, true, 0},
        // The real score never exceeds the bound: two exact words in one
        // complete record score (200 + 14) / 2 = 107.
        {{{100, false, true}, {100, false, true}}, true, 107},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(Impl::ScoreBound(cases[i].weights, cases[i].complete), cases[i].bound) << i;
    // Some groups complete but not all: at most (N - 1) / N of the bonus.
    // Two words: (192 + 192 * 7 / 200) / 2 = 99; three exact words in two
    // complete groups of three: (300 + 14) / 3 = 104; one word: no bonus.
    EXPECT_EQ(Impl::ScoreBound({{100, false, true}, {92, false, true}}, Impl::Bonus::Partial), 99u);
    EXPECT_EQ(Impl::ScoreBound({{100, false, true}, {100, false, true}, {100, false, true}}, Impl::Bonus::Partial),
              104u);
    EXPECT_EQ(Impl::ScoreBound({{100, false, true}}, Impl::Bonus::Partial), 100u);
    Impl::ChosenSet chosen;
    Impl::LinkedResult a, b;
    a.rangeBegin.record = b.rangeBegin.record = 5;
    a.rangeEnd.record = b.rangeEnd.record = 6;
    a.relevance.base.weight = b.relevance.base.weight = 100;
    b.position.value = 1;
    a.wordCount.value = b.wordCount.value = 2;
    chosen.insert(a);
    chosen.insert(b);
    EXPECT_EQ(Impl::CalcLinkedResult(chosen).relevance.current.weight, 107u);
}

namespace structural_bound_test {

// Organisations 1..299 "Аптека <n>" (two words); record 300, an
// organisation "Аптеки <n>" whose range [300, 302) holds record 301, an
// organisation "Аптека" alone (one word: complete). The walk passes 301 with
// 300's range, so 301's match is found only among the further matches of
// that range.
std::vector<uint8_t> BuildRange()
{
    DictionaryWriter w;
    w.AddTable({Org, "inf:org", 0, 0});
    std::vector<uint32_t> apteka;
    for (uint32_t r = 1; r < 300; ++r)
        apteka.push_back(DictionaryWriter::RecordWord(r, 0, 0));
    apteka.push_back(DictionaryWriter::RecordWord(301, 0, 0));
    w.AddWord(U"АПТЕКА", {{Org, apteka}});
    w.AddWord(U"АПТЕКИ", {{Org, {DictionaryWriter::RecordWord(300, 2, 0)}}});
    w.AddRange({1, 0, Org, 0, 1});
    w.AddRange({300, 302, Org, 0, 300});
    std::vector<uint8_t> counts(301, 2);
    counts[301 - 1] = 1;
    w.SetRecordBlock(counts);
    w.AddNormalizer({"system_uppercaser", {}});
    return w.Build();
}

// Streets with one house each: record 1 "улица Ленина" (two words) with
// house 2 "5", record 3 "Ленина" (one word) with house 4 "5". The houses
// alone lack the street's word; only with it do they score (103 and 107).
std::vector<uint8_t> BuildStreets()
{
    enum : uint8_t { Street = 1, House };
    DictionaryWriter w;
    w.AddTable({Street, "inf:street", 0, 0});
    w.AddTable({House, "inf:building", Street, 0});
    w.AddWord(U"ЛЕНИНА", {{Street, {DictionaryWriter::RecordWord(1, 2, 1), DictionaryWriter::RecordWord(3, 2, 0)}}});
    w.AddWord(U"5", {{House, {DictionaryWriter::RecordWord(2, 0, 0), DictionaryWriter::RecordWord(4, 0, 0)}}});
    w.AddRange({1, 3, Street, 0, 1});
    w.AddRange({2, 0, House, 0, 1});
    w.AddRange({3, 5, Street, 0, 2});
    w.AddRange({4, 0, House, 0, 2});
    w.SetRecordBlock({2, 1, 1, 1});
    w.AddNormalizer({"system_uppercaser", {}});
    return w.Build();
}

} // namespace structural_bound_test

TEST(StructuralBound, ACombinationTakesTheFurtherMatchesOfItsRange)
{
    // Ten organisations of 100 fill the results long before record 300;
    // its own match is light, but its range holds record 301, exact and
    // complete (107): the combinations at 300 must still be scored.
    const auto bytes = BuildRange();
    const Walk limited = Search(bytes, u"аптека", 10);
    const Walk all = Search(bytes, u"аптека", 0);
    ASSERT_FALSE(all.results.empty());
    // The further matches of a range are reported at the range's record.
    EXPECT_EQ(all.results.front(), "inf:org:300=107");
    EXPECT_EQ(limited.results, BestOf(all.results, 10));
}

TEST(StructuralBound, ACombinationTakesTheMatchesOfTheNodesAboveIt)
{
    // The first house fills a result list of one (103); the second house
    // alone lacks "ленина", but with its street, complete too, it scores 107.
    const auto bytes = BuildStreets();
    const Walk all = Search(bytes, u"ленина 5", 0);
    ASSERT_EQ(all.results.size(), 2u);
    EXPECT_EQ(all.results[0], "inf:building:2=107");
    EXPECT_EQ(all.results[1], "inf:building:1=103");
    EXPECT_EQ(Search(bytes, u"ленина 5", 1).results, BestOf(all.results, 1));
}

namespace structural_bound_test {

// Where a repeated word can meet itself: a city of 20 streets "улица Ленина"
// with one house "5" each, and 20 organisations "Аптека" with one address
// "Ленина 5" each, so that every record holds "ленина" at most once. The last
// street or organisation may hold the word a second time.
enum class Twice { Nowhere, InOneName, InNameAndAddress, InStreetAndHouse };

std::vector<uint8_t> BuildRepeated(Twice twice)
{
    enum : uint8_t { Street = 1, House, Firm, Address };
    constexpr uint32_t kEach = 20;
    constexpr uint32_t kElement = 4 | 2;
    DictionaryWriter w;
    w.AddTable({Street, "inf:street", 0, 0});
    w.AddTable({House, "inf:building", Street, 0});
    w.AddTable({Firm, "inf:org", 0, 0});
    w.AddTable({Address, "inf:address_elem", Firm, 0});
    std::vector<uint32_t> leninaStreet, leninaHouse, leninaFirm, leninaAddress, five, fiveAddress, ulitsa, apteka;
    std::vector<uint8_t> counts;
    for (uint32_t i = 1; i <= kEach; ++i) {
        const uint32_t street = uint32_t(counts.size()) + 1, house = street + 1;
        const bool last = i == kEach;
        ulitsa.push_back(DictionaryWriter::RecordWord(street, 2, 0));
        leninaStreet.push_back(DictionaryWriter::RecordWord(street, 2, 1));
        if (last && twice == Twice::InStreetAndHouse)
            leninaHouse.push_back(DictionaryWriter::RecordWord(house, 0, 0));
        else
            five.push_back(DictionaryWriter::RecordWord(house, 0, 0));
        w.AddRange({street, street + 2, Street, 0, i});
        w.AddRange({house, 0, House, 0, i});
        counts.push_back(2);
        counts.push_back(1);
    }
    for (uint32_t i = 1; i <= kEach; ++i) {
        const uint32_t firm = uint32_t(counts.size()) + 1, address = firm + 1;
        const bool last = i == kEach;
        uint8_t nameWords = 1;
        if (last && twice == Twice::InOneName) {
            leninaFirm.push_back(DictionaryWriter::RecordWord(firm, 2, 0));
            leninaFirm.push_back(DictionaryWriter::RecordWord(firm, 2, 1));
            nameWords = 2;
        } else if (last && twice == Twice::InNameAndAddress) {
            leninaFirm.push_back(DictionaryWriter::RecordWord(firm, 2, 0));
        } else {
            apteka.push_back(DictionaryWriter::RecordWord(firm, 2, 0));
        }
        leninaAddress.push_back(DictionaryWriter::RecordWord(address, kElement, nameWords));
        fiveAddress.push_back(DictionaryWriter::RecordWord(address, kElement, nameWords + 1u));
        w.AddRange({firm, firm + 2, Firm, 0, i});
        w.AddRange({address, firm, Address, 1, i});
        counts.push_back(nameWords);
        counts.push_back(2);
    }
    w.AddWord(U"5", {{House, five}, {Address, fiveAddress}});
    w.AddWord(U"АПТЕКА", {{Firm, apteka}});
    w.AddWord(U"ЛЕНИНА", {{Street, leninaStreet}, {House, leninaHouse}, {Firm, leninaFirm}, {Address, leninaAddress}});
    w.AddWord(U"УЛИЦА", {{Street, ulitsa}});
    w.SetRecordBlock(counts);
    w.AddNormalizer({"system_uppercaser", {}});
    return w.Build();
}

} // namespace structural_bound_test

TEST(StructuralBound, ARepeatedWordIsFoundWhereARecordOrItsRelativesHoldItTwice)
{
    struct Case {
        Twice twice;
        const char16_t* phrase;
        std::string first; // the first result, empty for none
    };
    const Case cases[] = {
        // Once per record everywhere: no choice of two places.
        {Twice::Nowhere, u"ленина ленина", ""},
        {Twice::Nowhere, u"ленина ленина 5", ""},
        // Twice in one organisation's name.
        {Twice::InOneName, u"ленина ленина", "inf:org:20=107"},
        // Once in the name and once in its address: one record, two
        // positions, from two tables (the name's one word makes it complete).
        {Twice::InNameAndAddress, u"ленина ленина", "inf:org:20=107"},
        {Twice::InNameAndAddress, u"ленина ленина 5", "inf:org:20=107"},
        // Once in a street and once in its house: two records.
        {Twice::InStreetAndHouse, u"ленина ленина", "inf:building:20=103"},
        // The same words apart are found as before.
        {Twice::Nowhere, u"ленина 5", "inf:building:1=103"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        const auto bytes = BuildRepeated(c.twice);
        const Walk all = Search(bytes, c.phrase, 0);
        if (c.first.empty())
            EXPECT_TRUE(all.results.empty());
        else
            EXPECT_FALSE(all.results.empty()) << c.first;
        if (!all.results.empty()) {
            EXPECT_EQ(all.results.front(), c.first);
        }
        EXPECT_EQ(Search(bytes, c.phrase, 1).results, BestOf(all.results, 1));
    }
}

TEST(StructuralBound, ATreeWhereARepeatedWordCannotMeetItselfIsNotWalked)
{
    // Every street, house, organisation and address holds "ленина" at most
    // once and no organisation twice through its addresses: no step is
    // taken (a walk asks the progress object at every step).
    const auto bytes = BuildRepeated(Twice::Nowhere);
    EXPECT_GT(Search(bytes, u"ленина 5", 0).questions, 40u);
    const Walk repeated = Search(bytes, u"ленина ленина 5", 0);
    EXPECT_TRUE(repeated.results.empty());
    EXPECT_EQ(repeated.questions, 0u);
    // A record holding it twice keeps its tree walked.
    EXPECT_GT(Search(BuildRepeated(Twice::InOneName), u"ленина ленина", 0).questions, 0u);
}

TEST(StructuralBound, ATreeLackingARequiredWordIsNotWalked)
{
    // "улица" is found only among the streets, "аптека" only among the
    // organisations: no tree holds both, nothing is found and no step is
    // taken.
    const auto bytes = BuildRepeated(Twice::Nowhere);
    const Walk apart = Search(bytes, u"улица аптека", 0);
    EXPECT_TRUE(apart.results.empty());
    EXPECT_EQ(apart.questions, 0u);
    // An optional word may be missing: the streets are still walked and
    // their houses found beside the organisations.
    const Walk optional = Search(bytes, u"ленина 5 аптека", 0, {u"аптека"});
    const Walk required = Search(bytes, u"ленина 5 аптека", 0);
    EXPECT_GT(optional.questions, required.questions);
    auto houses = [](const Walk& w) {
        return std::count_if(w.results.begin(), w.results.end(),
                             [](const std::string& r) { return r.rfind("inf:building:", 0) == 0; });
    };
    EXPECT_EQ(houses(optional), 20);
    EXPECT_EQ(houses(required), 0);
    EXPECT_EQ(required.results.size(), 20u);
    // Without any match the tree is still taken up (one question).
    EXPECT_GT(Search(bytes, u"москва", 0).questions, 0u);
}
