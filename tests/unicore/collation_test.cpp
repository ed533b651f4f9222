/*
 * Pins the text rules for Russian and Latin: case folding, alphabetical and natural comparison,
 * substring search and word characters. Comparison ranks characters by CollationGroup first, which
 * puts 'ё' between 'е' and 'ж' although its code point lies after 'я'. The word character table is
 * checked for its form, and IsWordChar separately at range edges.
 */
#include "unicore/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace unicore;

namespace {
// CompareNatural is only held to the sign of its result, so it is reduced to -1, 0 or 1.
int sign(int32_t v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}
} // namespace

TEST(Collation, FoldAndGroups)
{
    EXPECT_EQ(FoldCase(u'А'), u'а');
    EXPECT_EQ(FoldCase(u'Я'), u'я');
    EXPECT_EQ(FoldCase(u'Ё'), u'ё');
    EXPECT_EQ(FoldCase(u'Z'), u'z');
    EXPECT_EQ(FoldCase(u'Ђ'), u'Ђ'); // other Cyrillic capitals stay
    EXPECT_EQ(FoldCase(u'É'), u'É');
    EXPECT_EQ(FoldText(u"Ёлка ABC 1"), u"ёлка abc 1");

    struct G {
        char16_t c;
        int32_t group;
    };
    // The letters up to 'е', then 'ё' alone, then the rest from 'ж' form groups 1 to 3; Latin,
    // digits and everything else follow.
    for (G g : {G{u' ', 0}, G{u'а', 1}, G{u'Е', 1}, G{u'ё', 2}, G{u'Ё', 2}, G{u'ж', 3}, G{u'Я', 3},
                G{u'a', 4}, G{u'Z', 4}, G{u'0', 5}, G{u'9', 5}, G{u'-', 10}, G{u'Ђ', 10}, G{0, 10}})
        EXPECT_EQ(CollationGroup(g.c), g.group) << int(g.c);

    EXPECT_EQ(CompareChars(u'a', u'A'), 0);
    EXPECT_LT(CompareChars(u'е', u'ё'), 0);
    EXPECT_LT(CompareChars(u'ё', u'ж'), 0);
    EXPECT_LT(CompareChars(u'я', u'a'), 0);
    EXPECT_GT(CompareChars(u'9', u'z'), 0);
}

TEST(Collation, CompareText)
{
    EXPECT_EQ(CompareText(u"abc", u"ABCD"), -1);
    EXPECT_EQ(CompareText(u"abcd", u"ABC"), 1);
    EXPECT_EQ(CompareText(u"", u""), 0);
    // A null text compares as equal to anything, so 0 doesn't prove that two texts match.
    EXPECT_EQ(CompareText(nullptr, u"x"), 0);
    EXPECT_EQ(CompareText(u"Ленина", u"ЛЕНИНА"), 0);
    EXPECT_EQ(CompareTextN(u"abcd", u"abXY", 2), 0);
    EXPECT_EQ(CompareTextN(u"ab", u"abc", 2), 0);
    // With a limit of 3 the end of "ab" is reached and makes it the smaller; with 2 it isn't.
    EXPECT_EQ(CompareTextN(u"ab", u"abc", 3), -1);
    EXPECT_EQ(CompareTextN(u"x", nullptr, 3), 0);
    EXPECT_LT(CompareTextN(u"abc", u"abd", 5), 0);

    // The alphabetical order of Russian words with 'ё'.
    std::vector<std::u16string> words = {u"жук", u"Ёж", u"ель", u"Абрикос", u"zebra", u"12", u" ы"};
    std::sort(words.begin(), words.end(),
              [](const std::u16string& a, const std::u16string& b) { return CompareText(a.c_str(), b.c_str()) < 0; });
    EXPECT_EQ(words, (std::vector<std::u16string>{u" ы", u"Абрикос", u"ель", u"Ёж", u"жук", u"zebra", u"12"}));
}

TEST(Collation, CompareNatural)
{
    struct C {
        const char16_t* a;
        const char16_t* b;
        int expected;
    };
    // Digit runs compare by value: leading zeros don't count, so "007" equals "7", and "129" is
    // above "13" although '2' is below '3'. Outside numbers the groups decide, so "a" comes before
    // "1".
    for (C c : {C{u"COM2", u"COM10", -1}, C{u"a01", u"a1", 0}, C{u"a0", u"a1", -1}, C{u"10", u"9x", 1},
                C{u"дом 9", u"дом 10", -1}, C{u"007", u"7", 0}, C{u"Ленина", u"ЛЕНИНА", 0},
                C{u"ё", u"е", 1}, C{u"ё", u"ж", -1}, C{u"a", u"1", -1}, C{u"1", u"-", -1},
                C{u"x12y3", u"x12y03", 0}, C{u"x12y", u"x12", 1}, C{u"000", u"0", 0}, C{u"", u"", 0},
                C{u"12", u"13", -1}, C{u"129", u"13", 1}, C{u"19", u"21", -1}, C{u"дом 291", u"дом 319", -1}}) {
        EXPECT_EQ(sign(CompareNatural(c.a, c.b)), c.expected) << std::u16string(c.a).size();
        // Swapping the arguments must flip the sign, and this call also covers the std::u16string
        // overload.
        EXPECT_EQ(sign(CompareNatural(std::u16string(c.b), std::u16string(c.a))), -c.expected);
    }
    EXPECT_EQ(CompareNatural(nullptr, u"a"), 0);
}

TEST(Collation, FindText)
{
    const std::u16string text = u"Проспект Ленина, УЛ";
    // "Проспект" takes 0 to 7, "Ленина" 9 to 14, and "УЛ" starts at 17 after the comma and space.
    EXPECT_EQ(FindText(text.c_str(), u"ул"), 17);
    EXPECT_EQ(FindText(text.data(), text.size(), u"ЛЕН", 3), 9);
    EXPECT_EQ(FindText(text.c_str(), u""), 0);
    EXPECT_EQ(FindText(u"ab", u"abc"), -1);
    EXPECT_EQ(FindText(u"ёж", u"еж"), -1);
    // Only the given length of the buffer is searched.
    EXPECT_EQ(FindText(text.data(), 18, u"ул", 2), -1);
}

TEST(Collation, WordCharacters)
{
    // A half-open range: {0x30, 0x3A} covers '0' to '9', and 0x3A is already outside.
    struct R {
        uint32_t first, behind;
    };
    const R table[] = {
#include "unicore/word_chars_table.inc"
    };
    const size_t n = sizeof table / sizeof table[0];
    ASSERT_EQ(n, 446u);
    const R head[] = {{0x30, 0x3A}, {0x41, 0x5B}, {0x61, 0x7B}, {0xAA, 0xAB}, {0xB5, 0xB6},
                      {0xBA, 0xBB}, {0xC0, 0xD7}, {0xD8, 0xF7}, {0xF8, 0x2C2}};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(table[i].first, head[i].first) << i;
        EXPECT_EQ(table[i].behind, head[i].behind) << i;
    }
    EXPECT_EQ(table[n - 1].first, 0x2F800u);
    EXPECT_EQ(table[n - 1].behind, 0x2FA1Eu);
    // Strictly less means that ranges are sorted, don't overlap and don't even touch, so
    // neighbours must be merged into one entry.
    for (size_t i = 1; i < n; ++i)
        EXPECT_LT(table[i - 1].behind, table[i].first);

    for (uint32_t c : {uint32_t(u'0'), uint32_t(u'Z'), 0xE9u, uint32_t(u'ж'), uint32_t(u'ё'), 0x4E2Du, 0x9FCBu,
                       0x2F800u, 0x2FA1Du, 0x2C6u})
        EXPECT_TRUE(IsWordChar(c)) << std::hex << c;
    for (uint32_t c : {uint32_t(u'-'), uint32_t(u'/'), uint32_t(u'_'), uint32_t(u'№'), uint32_t(u' '), 0x526u,
                       0x2Fu, 0x3Au, 0xD7u, 0x9FCCu, 0x2FA1Eu, 0x10FFFFu, 0u})
        EXPECT_FALSE(IsWordChar(c)) << std::hex << c;
}
