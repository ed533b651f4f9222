#include "unicore/exception.h"
#include "unicore/text_conv.h"

#include <gtest/gtest.h>

#include <climits>

using namespace unicore;

TEST(TextConv, Utf16ToUtf8)
{
    EXPECT_EQ(Utf16ToUtf8(u""), "");
    EXPECT_EQ(Utf16ToUtf8(u"A\u00E9\u0416\u20AC"), "A\xC3\xA9\xD0\x96\xE2\x82\xAC");
    // A surrogate pair gives one four-byte sequence.
    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    // A high surrogate at the end or before anything but a low one: empty.
    EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', 0xD83D}), "");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D, u'a'}), "");
    // A lone low surrogate is taken as a code point.
    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC00}), "\xED\xB0\x80");
}

TEST(TextConv, Utf8ToUtf16)
{
    EXPECT_EQ(Utf8ToUtf16(""), u"");
    EXPECT_EQ(Utf8ToUtf16("\xD0\x96\xD0\xB5"), u"Же");
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
    // The byte order mark is skipped only when something follows it.
    EXPECT_EQ(Utf8ToUtf16("\xEF\xBB\xBF" "abc"), u"abc");
    EXPECT_EQ(Utf8ToUtf16("\xEF\xBB\xBF"), std::u16string(1, char16_t(0xFEFF)));
    // Malformed bytes become U+FFFD, one per maximal bad subsequence.
    EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(Utf8ToUtf16("\xE2\x82"), u"\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD"); // overlong
    EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD"); // encoded surrogate
    // Round trip.
    const std::u16string text = u"Проспект Ленина, 12 — café";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
}

TEST(TextConv, AnsiCodePage)
{
    EXPECT_EQ(Core::ToWideString(static_cast<const char*>(nullptr)), u"");
    EXPECT_EQ(Core::ToWideString(""), u"");
    // Windows-1251: C0 is 'А', FF is 'я', A8 is 'Ё', B9 is '№'.
    EXPECT_EQ(Core::ToWideString("\xC0\xFF\xA8\xB9 z"), u"АяЁ№ z");
    EXPECT_EQ(Core::ToWideString(std::string("ab\0cd", 5)), u"ab"); // up to the NUL
    EXPECT_EQ(Core::ToNarrowString(nullptr), "");
    EXPECT_EQ(Core::ToNarrowString(u"Дом 1"), "\xC4\xEE\xEC 1");
    // Characters the code page cannot hold become the default character.
    EXPECT_EQ(Core::ToNarrowString(u"a\u4E2Db"), "a?b");
}

TEST(TextConv, Numbers)
{
    EXPECT_EQ(Core::IntToString(-5), "-5");
    EXPECT_EQ(Core::IntToString(0), "0");
    EXPECT_EQ(Core::IntToString(INT32_MIN), "-2147483648");
    EXPECT_EQ(Core::DoubleToString(3.14159, 2), "3.14");
    EXPECT_EQ(Core::DoubleToString(3.14159, 0), "3");
    EXPECT_EQ(Core::DoubleToString(-0.5, 3), "-0.500");
    // A result longer than the 32-character buffer is cut.
    EXPECT_EQ(Core::DoubleToString(1e40, 2).size(), 31u);
}
