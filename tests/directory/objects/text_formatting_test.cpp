// Display texts made from directory data: entities, address lines, the data
// file's markup and dialable phone numbers.
#include "directory/objects/TextFormatting.h"

#include <gtest/gtest.h>

using namespace Directory;
using TarnData::tbl_address_elem;

namespace {

// Builds one entry with only the three fields the formatter's cases vary; leaving out the
// settlement stores an empty city name, which the expected texts treat as no settlement.
tbl_address_elem::address_entry Entry(const std::u16string& street, const std::u16string& building,
                                      const std::u16string& settlement = std::u16string())
{
    tbl_address_elem::address_entry e;
    e.street.street_name_text = street;
    e.street.city_name = settlement;
    e.building = building;
    return e;
}

} // namespace

TEST(TextFormatting, ReplaceAllNeverRereadsWhatItInserted)
{
    // The replacement contains the pattern, so a scan that restarted inside inserted text would
    // not come to an end. Three matches of one letter become two letters each, hence six.
    std::u16string t = u"aaa";
    ReplaceAll(t, u"a", u"aa");
    EXPECT_EQ(t, u"aaaaaa");
    t = u"abc";
    // An empty pattern would match at every position; the call has to leave the text as it was
    // instead of looping or inserting.
    ReplaceAll(t, u"", u"x");
    EXPECT_EQ(t, u"abc");
}

TEST(TextFormatting, EntitiesEscapedAndUnescapedInOnePass)
{
    // The carriage return and line feed together give one <br>, not two.
    EXPECT_EQ(EscapeEntities(u"a<b & \"c\">\r\nd"), u"a&lt;b &amp; &quot;c&quot;&gt;<br>d");
    const struct {
        std::u16string in, out;
    } cases[] = {
        {u"&lt;b&gt; &quot;x&quot;", u"<b> \"x\""},
        {u"a<br>b", u"a\nb"},
        {u"a&nbsp;b", u"a b"},
        // What an entity turns into is not read again.
        {u"&amp;nbsp;", u"&nbsp;"},
        {u"&amp;lt;", u"&lt;"},
        {u"AT&T & co", u"AT&T & co"},
        {u"&am", u"&am"},
    };
    // The cases also cover ampersands that start no complete entity: the bare ones in "AT&T & co"
    // and the cut-off "&am" stay as typed.
    for (const auto& c : cases)
        EXPECT_EQ(UnescapeEntities(c.in), c.out) << QString::fromStdU16String(c.in).toStdString();
    // The text already holds "&amp;", which escapes to "&amp;amp;". It returns unchanged only if
    // unescaping reads each entity once. It has no line break, because "\r\n" would come back from
    // <br> as "\n".
    const std::u16string original = u"<a href=\"x\">&amp;</a>";
    EXPECT_EQ(UnescapeEntities(EscapeEntities(original)), original);
}

TEST(TextFormatting, AddressLines)
{
    using List = tbl_address_elem::address_list;
    // With both separators null only the first entry is printed. A settlement equal to the street
    // appears once, and a building after a bare settlement follows a plain blank instead of
    // &nbsp;. In the last row the alternative is used although a separator is given as well.
    const struct {
        List entries;
        const char16_t* separator;
        const char16_t* alternative;
        std::u16string tagged;
    } cases[] = {
        {List{}, u"/", nullptr, u""},
        {List{Entry(u"", u"12")}, u"/", nullptr, u"12"},
        {List{Entry(u"Ленина", u"")}, u"/", nullptr, u"Ленина"},
        {List{Entry(u"Ленина", u"5")}, u"/", nullptr, u"Ленина,&nbsp;5"},
        {List{Entry(u"Ленина", u"5", u"Посёлок")}, u"/", nullptr, u"Посёлок, Ленина,&nbsp;5"},
        {List{Entry(u"Посёлок", u"5", u"Посёлок")}, u"/", nullptr, u"Посёлок,&nbsp;5"},
        {List{Entry(u"", u"5", u"Посёлок")}, u"/", nullptr, u"Посёлок, 5"},
        {List{Entry(u"A<B", u"1"), Entry(u"Мира", u"2")}, u"/", nullptr, u"A&lt;B,&nbsp;1/Мира,&nbsp;2"},
        {List{Entry(u"Мира", u"1"), Entry(u"Мира", u"2")}, nullptr, nullptr, u"Мира,&nbsp;1"},
        {List{Entry(u"Мира", u"1", u"Село"), Entry(u"Мира", u"2")}, nullptr, u"; ", u"Село, Мира,&nbsp;1; Мира,&nbsp;2"},
        {List{Entry(u"Мира", u"1", u"Село"), Entry(u"Мира", u"2")}, u"/", u"; ", u"Село, Мира,&nbsp;1; Мира,&nbsp;2"},
    };
    int i = 0;
    for (const auto& c : cases)
        EXPECT_EQ(FormatAddressList(c.entries, c.separator, c.alternative), c.tagged) << "case " << i++;
    // The slash inside the building number "5/2" is the same character as the separator and must
    // survive the way back to plain text.
    EXPECT_EQ(TaggedTextToPlainText(FormatAddressList({Entry(u"Ленина", u"5/2", u"Посёлок")}, u"/", nullptr)),
              u"Посёлок, Ленина, 5/2");
    // A street named with markup characters comes back as it was stored.
    EXPECT_EQ(TaggedTextToPlainText(FormatAddressList({Entry(u"<b>&amp;", u"1")}, u"/", nullptr)), u"<b>&amp;, 1");
}

TEST(TextFormatting, MarkupTokensNeverEatLettersOfWords)
{
    // A backslash code opens a run, and the slash code of the same letter closes it. In the row
    // with "7/p" only the i run is open, so "/p" stays while the final "/i" disappears. A doubled
    // backslash yields one literal backslash, and one before an unknown letter or at the end of
    // the text is kept.
    const struct {
        std::u16string in, out;
    } cases[] = {
        {u"\\iкурсив/i обычный", u"курсив обычный"},
        {u"\\pабзац/p\\uподчёркнутый/u", u"абзацподчёркнутый"},
        {u"a\\nb", u"a\r\nb"},
        {u"a\\_b", u"a b"},
        {u"\\\\i", u"\\i"},
        {u"\\/i", u"/i"},
        // Closing codes without an open run are ordinary text.
        {u"ул. Мира 12/index", u"ул. Мира 12/index"},
        {u"корп. 5/u, офис 3/p", u"корп. 5/u, офис 3/p"},
        {u"http://site.ru/info/page", u"http://site.ru/info/page"},
        {u"\\iвнутри 7/p снаружи/i", u"внутри 7/p снаружи"},
        {u"C:\\x", u"C:\\x"},
        {u"конец\\", u"конец\\"},
        {u"&#92;", u"&#92;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarkupToPlainText(c.in), c.out) << QString::fromStdU16String(c.in).toStdString();
}

TEST(TextFormatting, TaggedTextTokens)
{
    // Slashes and backslashes have no meaning in tagged text, unlike in the data file's markup.
    // "&lt;br&gt;" ends as the visible characters "<br>", not as a line break, because tags are
    // not looked for again after entities are resolved.
    const struct {
        std::u16string in, out;
    } cases[] = {
        {u"<b>жирный</b> текст", u"жирный текст"},
        {u"<i>a</i><u>b</u>", u"ab"},
        {u"a<br>b", u"a\r\nb"},
        {u"a/b\\c", u"a/b\\c"},
        {u"1 < 2 & 3 > 2", u"1 < 2 & 3 > 2"},
        {u"&amp;nbsp;", u"&nbsp;"},
        {u"&lt;br&gt;", u"<br>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TaggedTextToPlainText(c.in), c.out) << QString::fromStdU16String(c.in).toStdString();
}

TEST(TextFormatting, DialablePhone)
{
    // Both prefixes match "84012556677", and both rewrites lead to "+74012556677", so the expected
    // number does not depend on which rule is applied. A number that already starts with a plus,
    // or with neither prefix, only loses its punctuation.
    const std::vector<std::pair<std::u16string, std::u16string>> rules = {{u"8", u"+7"}, {u"84", u"+74"}};
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("8 (4012) 55-66-77"), QStringLiteral("+74012556677")},
        {QStringLiteral("+7 (4012) 55-66-77"), QStringLiteral("+74012556677")},
        {QStringLiteral("55-66-77"), QStringLiteral("556677")},
        // A rewrite that leaves anything but digits is not taken.
        {QStringLiteral("8 800 ABC"), QStringLiteral("8800ABC")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeDialablePhone(c.in, rules), c.out) << c.in.toStdString();
    // An explicit empty rule list strips blanks, brackets and dashes but leaves the leading 8
    // alone.
    EXPECT_EQ(MakeDialablePhone(QStringLiteral("8 (4012) 55-66-77"), {}), QStringLiteral("84012556677"));
    // Without a data-file component there are no rules.
    EXPECT_EQ(MakeDialablePhone(QStringLiteral("8 (4012) 55-66-77")), QStringLiteral("84012556677"));
}
