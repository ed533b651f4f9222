#include "unicore/exception.h"
#include "unicore/text_conv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <climits>
#include <clocale>
#include <cstdio>
#include <string>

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
    // Overlong three- and four-byte forms, next to the smallest proper ones.
    EXPECT_EQ(Utf8ToUtf16("\xE0\x9F\xBF"), u"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("\xE0\xA0\x80"), std::u16string(1, char16_t(0x0800)));
    EXPECT_EQ(Utf8ToUtf16("\xF0\x8F\xBF\xBF"), u"\uFFFD\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("\xF0\x90\x80\x80"), (std::u16string{0xD800, 0xDC00}));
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

// The user's locale (adopted by the toolkit at start-up) does not change the
// decimal point. A Russian locale is compiled into a temporary folder.
TEST(TextConv, NumbersIgnoreTheUserLocale)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("ru_RU"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                     dir.filePath(QStringLiteral("ru_RU.UTF-8"))});
    if (!localedef.waitForFinished(120000) || !QDir(dir.filePath(QStringLiteral("ru_RU.UTF-8"))).exists())
        GTEST_SKIP() << "localedef cannot build ru_RU.UTF-8 here";

    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const QByteArray savedPath = qgetenv("LOCPATH");
    const bool hadPath = qEnvironmentVariableIsSet("LOCPATH");
    qputenv("LOCPATH", QFile::encodeName(dir.path()));
    const bool switched = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr;
    char plain[16] = {};
    std::snprintf(plain, sizeof plain, "%.1f", 1.5);
    const std::string two = Core::DoubleToString(3.14159, 2);
    const std::string negative = Core::DoubleToString(-0.5, 3);
    const std::string integer = Core::IntToString(-1234567);
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (hadPath)
        qputenv("LOCPATH", savedPath);
    else
        qunsetenv("LOCPATH");

    if (!switched)
        GTEST_SKIP() << "the compiled locale cannot be selected";
    ASSERT_STREQ(plain, "1,5"); // the locale really writes a decimal comma
    EXPECT_EQ(two, "3.14");
    EXPECT_EQ(negative, "-0.500");
    EXPECT_EQ(integer, "-1234567");
}
