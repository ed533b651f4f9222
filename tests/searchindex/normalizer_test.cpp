/*
 * Checks how query text is rewritten before lookup: replacement rules applied to code points,
 * automata that accept the spelling variants of a text, and the chain of steps a dictionary image
 * names. The first two are driven directly through small helpers that return plain strings to
 * compare. The chain exists only inside a loaded dictionary, so those tests start from a minimal
 * writer, add descriptors, build the bytes and construct a unit over them.
 */
#include "fixtures/dictionary_writer.h"
#include "searchindex/dictionary_unit.h"
#include "searchindex/normalizers.h"
#include "unicore/exception.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace UniSearch::Dictionary::Binary::Impl;
using fixtures::DictionaryWriter;

namespace {

// Takes the text by value because normalising rewrites it in place; the changed copy is the
// result.
std::u32string Simple(const std::vector<std::pair<std::u32string, std::u32string>>& rules, std::u32string text)
{
    SimpleNormalizer(rules).NormalizeCodePoints(text);
    return text;
}

std::vector<std::u32string> Pattern(const TranslitPatternBuilder::Rules& oneWay,
                                    const TranslitPatternBuilder::Rules& twoWay, const std::u32string& text)
{
    CompiledAutomaton out;
    TranslitPatternBuilder(oneWay, twoWay).Build(out, text);
    // Sorted by code point, so expected lists must be too, Latin before Cyrillic. Duplicates are
    // kept, so a word accepted twice would fail the comparison.
    auto words = out.Words();
    std::sort(words.begin(), words.end());
    return words;
}

using Words = std::vector<std::u32string>;

// Holds just one word and its record, with no normaliser or pattern builder, so whatever a test
// adds is the whole chain.
DictionaryWriter MinimalWriter()
{
    DictionaryWriter w;
    w.AddTable({1, "inf:org", 0, 0});
    w.AddWord(U"X", {{1, {DictionaryWriter::RecordWord(1)}}});
    w.AddRange({1, 0, 1, 0, 1});
    w.SetRecordBlock({1});
    return w;
}

} // namespace

TEST(SimpleNormalizer, Rules)
{
    EXPECT_EQ(Simple({}, U"abc"), U"abc");
    // The longer source wins although it is listed second; the shorter one would give "1bc".
    EXPECT_EQ(Simple({{U"a", U"1"}, {U"ab", U"2"}}, U"abc"), U"2c");
    EXPECT_EQ(Simple({{U"ab", U"x"}, {U"b", U"y"}}, U"abb"), U"xy");
    // Replaced text is not scanned again, so a rule whose target contains its source still ends.
    EXPECT_EQ(Simple({{U"a", U"aa"}}, U"a"), U"aa");
    EXPECT_EQ(Simple({{U"-", U""}}, U"a-b-"), U"ab");
    // Of two rules with the same source, the first applies.
    EXPECT_EQ(Simple({{U"a", U"1"}, {U"a", U"2"}}, U"aa"), U"11");
    EXPECT_EQ(Simple({{U"Ё", U"Е"}}, U"ЁЛКА"), U"ЕЛКА");
    EXPECT_EQ(Simple({{U"", U"z"}}, U"ab"), U"ab"); // an empty source never matches
}

TEST(TranslitPattern, AcceptsExactlyTheVariants)
{
    EXPECT_EQ(Pattern({}, {}, U"abc"), (Words{U"abc"}));
    EXPECT_EQ(Pattern({{U"a", U"b"}}, {}, U"aa"), (Words{U"aa", U"ab", U"ba", U"bb"}));
    EXPECT_EQ(Pattern({{U"a", U"b"}}, {}, U"b"), (Words{U"b"}));
    EXPECT_EQ(Pattern({}, {{U"a", U"b"}}, U"b"), (Words{U"a", U"b"}));
    // A rule may span several letters: "ab" stays, becomes "xb" through its first letter, or "y"
    // as a whole.
    EXPECT_EQ(Pattern({{U"a", U"x"}, {U"ab", U"y"}}, {}, U"ab"), (Words{U"ab", U"xb", U"y"}));
    EXPECT_EQ(Pattern({{U"a", U""}}, {}, U"bac"), (Words{U"bac", U"bc"}));
    EXPECT_EQ(Pattern({{U"a", U"x"}, {U"a", U"y"}, {U"a", U"x"}}, {}, U"a"), (Words{U"a", U"x", U"y"}));
    EXPECT_EQ(Pattern({{U"a", U"x"}}, {}, U""), (Words{U""}));
    // Cyrillic to Latin, several letters per source and target.
    EXPECT_EQ(Pattern({}, {{U"Щ", U"SHCH"}, {U"Ш", U"SH"}, {U"Ч", U"CH"}, {U"А", U"A"}}, U"ЩА"),
              (Words{U"SHCHA", U"SHCHА", U"ЩA", U"ЩА"}));
    // SH and CH are each kept or replaced, giving four words, and the whole text as one source
    // gives the fifth.
    EXPECT_EQ(Pattern({}, {{U"Щ", U"SHCH"}, {U"Ш", U"SH"}, {U"Ч", U"CH"}}, U"SHCH"),
              (Words{U"SHCH", U"SHЧ", U"ШCH", U"ШЧ", U"Щ"}));
}

TEST(TranslitPattern, CompiledStatesComeBeforeTheirTargets)
{
    CompiledAutomaton out;
    TranslitPatternBuilder({{U"a", U"xy"}, {U"b", U"xz"}}, {{U"c", U"q"}}).Build(out, U"abcab");
    ASSERT_GT(out.StateCount(), 0u);
    for (uint32_t s = 0; s < out.StateCount(); ++s) {
        for (uint32_t i = out.Begin(s); i < out.End(s); ++i) {
            if (out.symbols[i] != 0) {
                // Targets always lie further on, so the automaton has no cycles and its word list
                // is finite.
                EXPECT_GT(out.targets[i], s);
            } else {
                // Symbol zero is exempt from the target check but must come first, as the strict
                // ascending order below also demands.
                EXPECT_EQ(i, out.Begin(s));
            }
            if (i > out.Begin(s)) {
                EXPECT_LT(out.symbols[i - 1], out.symbols[i]);
            }
        }
    }
    EXPECT_EQ(out.Words().size(), 32u); // 2 x 2 x 2 x 2 x 2 variants
}

TEST(TextNormalizerChain, FromTheImage)
{
    struct Case {
        std::vector<DictionaryWriter::Normalizer> chain;
        std::u16string text;
        std::u32string expected;
    };
    // The two replacement steps show that stored order counts: "AB" becomes "BB", then "CC";
    // swapped, they would give "BC".
    const std::vector<Case> cases = {
        {{}, u"ёж", U"ёж"},
        {{{"system_uppercaser", {}}}, u"ёлка straße", U"ЁЛКА STRAßE"},
        {{{"system_uppercaser", {}}, {"simple_normalizer", {{U"Ё", U"Е"}}}}, u"ёлка", U"ЕЛКА"},
        // Every 16-bit step of the chain runs before every code-point step.
        {{{"simple_normalizer", {{U"Ё", U"Е"}}}, {"system_uppercaser", {}}}, u"ёлка", U"ЕЛКА"},
        {{{"simple_normalizer", {{U"A", U"B"}}}, {"simple_normalizer", {{U"B", U"C"}}}}, u"AB", U"CC"},
        // A surrogate pair stays two code points.
        {{{"system_uppercaser", {}}}, u"a\U0001F600", U"A\xD83D\xDE00"},
    };
    for (const Case& c : cases) {
        DictionaryWriter w = MinimalWriter();
        for (const auto& n : c.chain)
            w.AddNormalizer(n);
        const auto bytes = w.Build();
        DictionaryUnit unit(bytes.data(), bytes.size());
        EXPECT_EQ(unit.Searcher().Normalizer().Normalize(c.text), c.expected);
    }
}

TEST(TextNormalizerChain, UnknownNames)
{
    DictionaryWriter w = MinimalWriter();
    w.AddNormalizer({"system_uppercaser", {}});
    w.AddNormalizer({"lowercaser", {}});
    auto bytes = w.Build();
    // One unknown name fails the construction even after a known one; catching by hand lets the
    // message be compared.
    try {
        DictionaryUnit unit(bytes.data(), bytes.size());
        FAIL();
    } catch (const unicore::exception& e) {
        EXPECT_STREQ(e.what(), "unknown normalizer");
    }

    // An unknown pattern builder only means no transliteration.
    DictionaryWriter p = MinimalWriter();
    DictionaryWriter::Transliteration t;
    t.name = "phonetic";
    t.twoWay = {{U"A", U"B"}};
    p.SetTransliteration(t);
    bytes = p.Build();
    DictionaryUnit unit(bytes.data(), bytes.size());
    EXPECT_FALSE(unit.Searcher().HasPatternBuilder());
    // Only the name changes while the rule stays, so the name alone decides whether there is a
    // builder.
    t.name = "transliteration";
    p.SetTransliteration(t);
    bytes = p.Build();
    DictionaryUnit withBuilder(bytes.data(), bytes.size());
    EXPECT_TRUE(withBuilder.Searcher().HasPatternBuilder());

    // The descriptor index is checked.
    Image image(bytes.data(), bytes.size());
    // This image has no normalisers, so even index 0 is out of range.
    EXPECT_THROW(DescriptorAt(image, image.block(RootNormalizers), 0), std::out_of_range);
}
