// The "conf" settings format, read through literal file bytes.
#include "core/SettingsFormat.h"

#include <QBuffer>
#include <QColor>
#include <QDataStream>
#include <QFile>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

namespace {

// The map is cleared first because tests reuse it from one read to the next. The data is set
// before open(), as QBuffer ignores new data while it is open.
bool Read(const QByteArray& bytes, QSettings::SettingsMap& map)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    map.clear();
    return SettingsFormat::ReadFile(buffer, map);
}

// Uses EXPECT, since ASSERT returns without a value and cannot stand in a function that has a
// result. After a failure the caller gets an invalid variant, so a missing key and an @Invalid()
// value look alike here.
QVariant One(const QByteArray& bytes, const QString& key)
{
    QSettings::SettingsMap map;
    EXPECT_TRUE(Read(bytes, map)) << bytes.constData();
    EXPECT_TRUE(map.contains(key)) << bytes.constData() << " keys: " << map.keys().join(",").toStdString();
    return map.value(key);
}

struct TextCase
{
    const char* bytes;
    const char* key;
    QString text;
};

} // namespace

TEST(SettingsFormat, PlainTextValues)
{
    const TextCase cases[] = {
        { "key = value  \n", "key", "value" },
        { "key = \"  value  \"\n", "key", "  value  " },
        { "key=\"1,2, 3\"", "key", "1,2, 3" },
        { "key=x ;comment\n", "key", "x" },
        { "key=\"a;b\"\n", "key", "a;b" },
        { "key=\\x41\\102\n", "key", "AB" },
        { "key=a\\qb\n", "key", "ab" },
        { "key=tab\\there\n", "key", "tab\there" },
        { "key=\\x\n", "key", "" },
        { "key=\\u00e9\n", "key", "00e9" },
        { "key=\\\"quoted\\\"\n", "key", "\"quoted\"" },
        { "key=end\\", "key", "end" },
        { "key=one \\\n  two\n", "key", "one   two" },
        { "key=one\\\r\ntwo\n", "key", "onetwo" },
        { "key=\xd0\x9c\xd0\xb8\xd1\x80\n", "key", QString::fromUtf8("\xd0\x9c\xd0\xb8\xd1\x80") },
        { "key=\"multi\nline\"\n", "key", "multi\nline" },
        { "key=a=b\n", "key", "a=b" },
        { "key=@@Size(1 2)\n", "key", "@Size(1 2)" },
        { "key=@abc\n", "key", "@abc" },
        { "key=@Size(10  20)\n", "key", "@Size(10  20)" },
        { "key=@Size(10)\n", "key", "@Size(10)" },
        { "key=@Invalid(x)\n", "key", "@Invalid(x)" },
        { "key=true\n", "key", "true" },
        { "%2Fa%U0041%U00=1\n", "/aA%U00", "1" },
        { "a\\b=1\n", "a/b", "1" },
        { "a%2Fb=1\n", "a/b", "1" },
        { "a%zz=1\n", "a%zz", "1" },
        { "a%=1\n", "a%", "1" },
        { "a%2F=1\n", "a/", "1" },        // an escape that ends the key
        { "a%U0041=1\n", "aA", "1" },
        { "a%2=1\n", "a%2", "1" },          // cut short
    };
    for (const TextCase& c : cases) {
        const QVariant v = One(c.bytes, c.key);
        // Commas within quotes do not split, and malformed typed forms fall back to text, so each
        // of these stays a single string.
        EXPECT_EQ(v.type(), QVariant::String) << c.bytes;
        EXPECT_EQ(v.toString(), c.text) << c.bytes;
    }
}

TEST(SettingsFormat, Lists)
{
    QVariant v = One("key=1,2, 3\n", "key");
    EXPECT_EQ(v.type(), QVariant::StringList);
    EXPECT_EQ(v.toStringList(), (QStringList{ "1", "2", "3" }));

    v = One("key=,\n", "key");
    EXPECT_EQ(v.toStringList(), (QStringList{ "", "" }));

    v = One("key=a,\n", "key");
    EXPECT_EQ(v.toStringList(), (QStringList{ "a", "" }));

    // @@ is an escaped @, not a typed form, so the list stays a string list.
    v = One("key=a,@@b\n", "key");
    EXPECT_EQ(v.type(), QVariant::StringList);
    EXPECT_EQ(v.toStringList(), (QStringList{ "a", "@b" }));

    v = One("key=\" a \", b \n", "key");
    EXPECT_EQ(v.toStringList(), (QStringList{ " a ", "b" }));

    // A single typed item turns the whole list into a QVariantList, with the plain items as
    // strings in it.
    v = One("key=a,@Point(1 2)\n", "key");
    ASSERT_EQ(v.type(), QVariant::List);
    const QVariantList list = v.toList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toString(), "a");
    EXPECT_EQ(list[1].toPoint(), QPoint(1, 2));

    // A lone @ remains text yet is enough to make the list a QVariantList; code that tests for
    // StringList would not match it.
    v = One("key=a,@\n", "key");
    ASSERT_EQ(v.type(), QVariant::List);
    EXPECT_EQ(v.toList()[1].toString(), "@");
}

TEST(SettingsFormat, TypedValues)
{
    EXPECT_EQ(One("k=@Size(10 20)", "k").toSize(), QSize(10, 20));
    EXPECT_EQ(One("k=@Point(-1 2)", "k").toPoint(), QPoint(-1, 2));
    EXPECT_EQ(One("k=@Rect(1 2 3 4)", "k").toRect(), QRect(1, 2, 3, 4));
    EXPECT_EQ(One("k=@RectF(1.5 2 3 4)", "k").toRectF(), QRectF(1.5, 2, 3, 4));
    // Arguments that are no numbers count as 0, and so does 1e99 for an integer form; the value as
    // a whole is kept.
    EXPECT_EQ(One("k=@PointF(0.25 x)", "k").toPointF(), QPointF(0.25, 0));
    EXPECT_EQ(One("k=@Point(1 1e99)", "k").toPoint(), QPoint(1, 0));
    // A hexadecimal escape takes all the digits that follow: \x00ff is one byte, ff, not a NUL
    // followed by the letters ff.
    EXPECT_EQ(One("k=@ByteArray(a\\x00ff)", "k").toByteArray(), QByteArray("a\xff", 2));

    const QColor red(255, 0, 0);
    EXPECT_EQ(One("k=@Color(#ff0000)", "k").value<QColor>(), red);
    EXPECT_EQ(One("k=@Color(255 0 0)", "k").value<QColor>(), red);
    EXPECT_EQ(One("k=@Color(255 0 0 255)", "k").value<QColor>(), red);
    EXPECT_EQ(One("k=@Color(red)", "k").value<QColor>(), red);
    // The fourth number is the alpha; with three it is 255.
    EXPECT_EQ(One("k=@Color(0 0 255 128)", "k").value<QColor>(), QColor(0, 0, 255, 128));

    QVariant m = One("[css]\nWidget\\margins=@Margins(1 2 3 4)\n", "css/Widget/margins");
    EXPECT_STREQ(m.typeName(), "QMargins");
    EXPECT_EQ(m.value<QMargins>(), QMargins(1, 2, 3, 4));
    // Margins are read as reals and then cut towards zero, 1.9 to 1 and -4.7 to -4, unlike @Point,
    // where only whole numbers count.
    m = One("k=@Margins(1.9 2 3 -4.7)", "k");
    EXPECT_EQ(m.value<QMargins>(), QMargins(1, 2, 3, -4));
    // Reals beyond the integer range stay at its ends; "nan" and "inf" are no numbers.
    m = One("k=@Margins(1e30 -1e30 nan inf)", "k");
    EXPECT_EQ(m.value<QMargins>(), QMargins(INT_MAX, INT_MIN, 0, 0));
    EXPECT_EQ(One("k=@PointF(inf -nan)", "k").toPointF(), QPointF(0, 0));
    // 1e39 is more than a float can hold and reads as 0; the 1e30 above fits a float and is only
    // held at the end of the int range.
    EXPECT_EQ(One("k=@RectF(1 nan 1e39 2)", "k").toRectF(), QRectF(1, 0, 0, 2));

    QSettings::SettingsMap map;
    // Reads the map itself, because One() would return an invalid variant for a missing key too.
    ASSERT_TRUE(Read("k=@Invalid()\n", map));
    ASSERT_TRUE(map.contains("k"));
    EXPECT_FALSE(map.value("k").isValid());
}

TEST(SettingsFormat, SerialisedVariant)
{
    // An integer 258 in the 4.0 stream layout: type 2 (int), null flag 0, value.
    const QByteArray bytes("k=@Variant(\\0\\0\\0\\x2\\0\\0\\x1\\x2)\n");
    const QVariant v = One(bytes, "k");
    EXPECT_EQ(v.type(), QVariant::Int);
    EXPECT_EQ(v.toInt(), 258);
}

namespace {
// qInstallMessageHandler takes a plain function, which cannot capture, so the handler's state
// lives in these two globals. This one holds what was installed before, to be put back.
QtMessageHandler previousHandler = nullptr;
// Points at a list owned by the running test and has to be reset to null before that list goes out
// of scope.
QStringList* warnings = nullptr;
void CollectWarning(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (warnings)
        warnings->append(text);
}
} // namespace

// A typed value whose encoding names more than its bytes hold (a list of
// 2^31-1 variants, the issue's theme line) or a kind that is not decoded is
// left out with a warning; the file's other keys stay, in a theme and in a
// keyboard file alike, and a colour the toolkit writes still decodes.
TEST(SettingsFormat, UndecodableSerialisedVariantsAreSkipped)
{
    QStringList seen;
    warnings = &seen;
    previousHandler = qInstallMessageHandler(CollectWarning);
    QByteArray colour;
    {
        QDataStream out(&colour, QIODevice::WriteOnly);
        // The version must match the one the reader decodes @Variant with, since the layout
        // depends on it.
        out.setVersion(QDataStream::Qt_4_0);
        out << QVariant(QColor(1, 2, 3));
    }
    QByteArray colourText;
    // Each byte becomes its own escape. As a backslash or the closing bracket follows, a
    // hexadecimal escape cannot run into the next byte.
    for (const char c : colour)
        colourText += "\\x" + QByteArray::number(static_cast<unsigned char>(c), 16);
    // Octal \11 and \x9 are type 9, a list, and \177\377\377\377 is a count of 2^31-1. In list the
    // count is \x1\0\0\0, 16777216, with bytes for one item; strings gives type 11 the count
    // fffffffe; user names QMargins under type 127. In items one bad entry spoils the whole key,
    // the plain 1 included.
    const QByteArray bytes = "[css]\n"
                             "before=1\n"
                             "a=@Variant(\\0\\0\\0\\11\\177\\377\\377\\377)\n"
                             "list=@Variant(\\0\\0\\0\\x9\\x1\\0\\0\\0\\0\\0\\0\\x2\\0\\0\\0\\x1)\n"
                             "strings=@Variant(\\0\\0\\0\\xb\\xff\\xff\\xff\\xfe)\n"
                             "user=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x8QMargins\\0\\0\\0\\0)\n"
                             "items=1, @Variant(\\0\\0\\0\\11\\177\\377\\377\\377)\n"
                             "colour=@Variant(" + colourText + ")\n"
                             "after=2\n";
    QSettings::SettingsMap map;
    EXPECT_TRUE(Read(bytes, map));
    // Restored before the checks, and before seen goes away, so that later messages reach their
    // usual place.
    qInstallMessageHandler(previousHandler);
    warnings = nullptr;
    EXPECT_EQ(map.keys(), (QStringList{"css/after", "css/before", "css/colour"}));
    EXPECT_EQ(map.value("css/colour").value<QColor>(), QColor(1, 2, 3));
    // One warning for each skipped key: a, list, strings, user and items.
    EXPECT_EQ(seen.size(), 5) << seen.join("\n").toStdString();
    EXPECT_TRUE(seen.contains("Settings: the value of \"css/a\" cannot be decoded and is skipped"))
        << seen.join("\n").toStdString();

    // The same through a file, as the theme and the keyboard read it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"Theme.conf", "Keyboard.conf"}) {
        const QString path = dir.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        qInstallMessageHandler(CollectWarning);
        EXPECT_TRUE(SettingsFormat::LoadFile(path, map)) << name;
        qInstallMessageHandler(previousHandler);
        EXPECT_EQ(map.value("css/after").toInt(), 2) << name;
        EXPECT_FALSE(map.contains("css/a")) << name;
    }
}

TEST(SettingsFormat, Sections)
{
    QSettings::SettingsMap map;
    // General and general add no prefix, [%General] is how a group really called General is
    // written, a backslash nests groups and blanks round the name are trimmed. So the two s
    // headers fill one section, and seven lines give seven keys.
    ASSERT_TRUE(Read("top=0\n[General]\na=1\n[general]\nb=2\n[%General]\nc=3\n[x\\y]\nd=4\n[ s ]\ne=5\n[s]\nf=6\n", map));
    EXPECT_EQ(map.value("top").toString(), "0");
    EXPECT_EQ(map.value("a").toString(), "1");
    EXPECT_EQ(map.value("b").toString(), "2");
    EXPECT_EQ(map.value("General/c").toString(), "3");
    EXPECT_EQ(map.value("x/y/d").toString(), "4");
    EXPECT_EQ(map.value("s/e").toString(), "5");
    EXPECT_EQ(map.value("s/f").toString(), "6");
    EXPECT_EQ(map.size(), 7);

    // A later key replaces an earlier one, also across repeated sections.
    ASSERT_TRUE(Read("[g]\nk=1\n[h]\nk=2\n[g]\nk=3\n", map));
    EXPECT_EQ(map.value("g/k").toString(), "3");
    EXPECT_EQ(map.value("h/k").toString(), "2");
}

// A header's closing "]" belongs to its own line: a "]" on a later line does
// not close it, and a file of many unclosed headers is rejected in one pass
// (bench_core times it).
TEST(SettingsFormat, UnclosedHeadersAreRejected)
{
    QSettings::SettingsMap map;
    // The first line would be a header if the search for the bracket crossed the line end.
    EXPECT_FALSE(Read("[x\na]=1\n", map));
    EXPECT_FALSE(Read("[\n", map));
    EXPECT_FALSE(Read("[x", map));

    QByteArray unclosed;
    for (int i = 0; i < 100000; ++i)
        unclosed += "[x\n";
    EXPECT_FALSE(Read(unclosed + "[s]\na=1\n", map));
    EXPECT_FALSE(Read(unclosed, map));

    QByteArray closed;
    for (int i = 0; i < 100000; ++i)
        closed += "[x]\n";
    // A section without keys leaves no entry, so only s/a remains of 100001 headers.
    ASSERT_TRUE(Read(closed + "[s]\na=1\n", map));
    EXPECT_EQ(map.value("s/a").toString(), "1");
    EXPECT_EQ(map.size(), 1);
}

TEST(SettingsFormat, LineEndingsAndComments)
{
    QSettings::SettingsMap map;
    for (const char* bytes : { "a=1\nb=2\n", "a=1\r\nb=2\r\n", "a=1\rb=2\r", "\n\n  a=1\n\n\nb=2" }) {
        ASSERT_TRUE(Read(bytes, map)) << bytes;
        EXPECT_EQ(map.value("a").toString(), "1") << bytes;
        EXPECT_EQ(map.value("b").toString(), "2") << bytes;
    }
    // A comment ended by a lone CR swallows everything up to the next LF.
    ASSERT_TRUE(Read(";c\ra=1\rb=2\nc=3\n", map));
    EXPECT_FALSE(map.contains("a"));
    EXPECT_FALSE(map.contains("b"));
    EXPECT_EQ(map.value("c").toString(), "3");

    ASSERT_TRUE(Read("; only a comment\n", map));
    EXPECT_TRUE(map.isEmpty());
    ASSERT_TRUE(Read("", map));
    EXPECT_TRUE(map.isEmpty());
}

TEST(SettingsFormat, MalformedFilesYieldNothingThroughQSettings)
{
    const QSettings::Format format = SettingsFormat::Register();
    // Registering again returns the same format, so tests may call it in any order.
    EXPECT_EQ(format, SettingsFormat::Register());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    struct Case { const char* bytes; bool ok; const char* key; };
    // A byte order mark is not skipped. Before [s] or ;comment it turns the line into ordinary
    // text without =, which fails the file; before a=1 it becomes part of the key. That literal is
    // split because \xBF directly followed by a would read as one longer escape.
    const Case cases[] = {
        { "noseparator\n", false, nullptr },
        { "a=1\nbroken line\n", false, nullptr },
        { "[unclosed\na=1\n", false, nullptr },
        { "\xEF\xBB\xBF[s]\na=1\n", false, nullptr },
        { "\xEF\xBB\xBF;comment\na=1\n", false, nullptr },
        { "\xEF\xBB\xBF" "a=1\n", true, "\xEF\xBB\xBF" "a" },
        { "[s]\na=1\n", true, "s/a" },
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new file for each case, since QSettings objects on one path share their contents.
        const QString path = dir.filePath(QString("f%1.conf").arg(n++));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        QSettings settings(path, format);
        if (c.ok) {
            EXPECT_EQ(settings.status(), QSettings::NoError) << c.bytes;
            ASSERT_EQ(settings.allKeys().size(), 1) << c.bytes;
            // The key's bytes are taken one character each, as Latin-1, so the mark shows up as
            // three characters.
            EXPECT_EQ(settings.allKeys().first(), QString::fromLatin1(c.key)) << c.bytes;
        } else {
            // Keys read before the bad line are dropped too: the a=1 ahead of "broken line" does
            // not survive.
            EXPECT_TRUE(settings.allKeys().isEmpty()) << c.bytes;
            EXPECT_EQ(settings.status(), QSettings::FormatError) << c.bytes;
        }
    }

    // Writing through the format never touches the file.
    const QString path = dir.filePath("w.conf");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a=1\n");
    }
    {
        // The block ends the object's life before the file is read back, so a write made by its
        // destructor would be seen too.
        QSettings settings(path, format);
        settings.setValue("b", 2);
        settings.sync();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("a=1\n"));
}

TEST(SettingsFormat, ThemeAndKeyboardFiles)
{
    const QSettings::Format format = SettingsFormat::Register();
    QSettings theme(QStringLiteral(KELO_TEST_DATA_DIR "/Theme.conf"), format);
    ASSERT_EQ(theme.status(), QSettings::NoError);
    EXPECT_EQ(theme.value("css/GraphicsButtonPrimitive/spacing").toInt(), 4);
    EXPECT_EQ(theme.value("css/GraphicsButtonPrimitive/margins").value<QMargins>(), QMargins(2, 3, 2, 3));
    EXPECT_EQ(theme.value("css/GraphicsListWidget>GraphicsButtonPrimitive/spacing").toInt(), 6);
    EXPECT_EQ(theme.value("fonts/title/color").value<QColor>(), QColor(0x20, 0x30, 0x40));
    EXPECT_EQ(theme.value("fonts/title/family").toString(), "Sans Serif");
    EXPECT_EQ(theme.value("pictures/button/picture").toString(), "btn_left.png;btn_right.png");
    EXPECT_EQ(theme.value("images/button/tileMargins").value<QMargins>(), QMargins(4, 4, 4, 4));

    QSettings keyboard(QStringLiteral(KELO_TEST_DATA_DIR "/Keyboard.conf"), format);
    ASSERT_EQ(keyboard.status(), QSettings::NoError);
    EXPECT_DOUBLE_EQ(keyboard.value("Keyboard/Settings/AreaPartPortrait").toDouble(), 0.45);
    EXPECT_EQ(keyboard.value("Keyboard/Settings/Keyboards").toStringList(), (QStringList{ "Russian", "English", "Digits" }));
    EXPECT_TRUE(keyboard.value("Keyboard/English/Default").toBool());
    EXPECT_EQ(keyboard.value("Keyboard/English/Buttons/row1").toStringList(),
              (QStringList{ "q", "w", "e", "r", "t", "y", "u", "i", "o", "p" }));
    EXPECT_EQ(keyboard.value("Keyboard/English/Aliases/comma").toString(), ",");
    // The two bytes d0 b9 are one letter in UTF-8, so values are decoded as UTF-8, unlike the raw
    // bytes of a key.
    EXPECT_EQ(keyboard.value("Keyboard/Russian/Buttons/row1").toStringList().first(), QString::fromUtf8("\xd0\xb9"));
    EXPECT_EQ(keyboard.value("Keyboard/Digits/Images/backspace").toRect(), QRect(0, 0, 32, 24));
}

// Reading a file straight to its keys and values gives what QSettings gives
// through allKeys() and value() for the same file, including keys that
// QSettings normalises on lookup, sections that repeat or nest, keys that
// two sections spell alike, and files it refuses.
TEST(SettingsFormat, LoadFileGivesWhatQSettingsGives)
{
    const QSettings::Format format = SettingsFormat::Register();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const char* const files[] = {
        "a=1\n[s]\nb=@Size(1 2)\nc=x, y ,z\n",
        "[a]\nb=1\n[General]\na\\b=2\n",
        "[a\\b]\nc=1\n[a]\nb\\c=2\n[a]\nb\\c=3\n",
        "[g]\nk=1\n[h]\nk=2\n[g]\nk=3\nk=4\n",
        "a\\\\b=1\na\\b=2\n\\x=3\ny\\=4\n",
        "a\\\\b=1\n\\\\c=2\nd\\\\=3\n=4\n\\=5\n",
        "[%2Fa]\nb=1\n[%2F]\nc=2\n",
        "k=@Invalid()\nl=@Color(1 2 3)\nm=\"q, r\"\n",
        "broken\na=1\n",
        "[open\na=1\n",
        "",
    };
    int n = 0;
    for (const char* bytes : files) {
        const QString path = dir.filePath(QString("load%1.conf").arg(n++));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        QSettings settings(path, format);
        QSettings::SettingsMap expected;
        // QSettings::value() does not accept an empty key, which a line such as =4 produces, so an
        // invalid variant is expected there.
        for (const QString& key : settings.allKeys())
            expected.insert(key, key.isEmpty() ? QVariant() : settings.value(key));
        QSettings::SettingsMap map;
        // Must not survive: LoadFile replaces the map's contents instead of adding to them.
        map.insert("stale", 1);
        EXPECT_EQ(SettingsFormat::LoadFile(path, map), settings.status() == QSettings::NoError) << bytes;
        EXPECT_EQ(map.keys(), expected.keys()) << bytes;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            EXPECT_EQ(map.value(it.key()).isValid(), it.value().isValid()) << bytes << " " << it.key().toStdString();
            EXPECT_EQ(map.value(it.key()), it.value()) << bytes << " " << it.key().toStdString();
        }
    }
    QSettings::SettingsMap map;
    map.insert("stale", 1);
    // A missing file gives false and still clears the map.
    EXPECT_FALSE(SettingsFormat::LoadFile(dir.filePath("missing.conf"), map));
    EXPECT_TRUE(map.isEmpty());
}

// The integer arguments of the typed forms read as the toolkit's toInt reads
// them (0 where it refuses), plain digits or not.
TEST(SettingsFormat, IntegerArgumentsReadAsToInt)
{
    // The values sit on both sides of the int limits and around nine and ten digits; signs alone,
    // doubled or trailing and stray letters are refused by toInt, a leading tab is not.
    const char* args[] = { "0", "-0", "007", "+3", "-", "", "\t3", "1x", "x1", "123456789", "-123456789",
                           "999999999", "1234567890", "2147483647", "-2147483648", "2147483648", "-2147483649",
                           "99999999999", "--1", "1-" };
    for (const char* a : args) {
        bool ok = false;
        const int parsed = QString::fromLatin1(a).toInt(&ok);
        const int expected = ok ? parsed : 0;
        // The empty argument gives "( 5)", which still counts as two arguments because of the
        // space.
        const QByteArray bytes = QByteArray("k=@Point(") + a + " 5)\n";
        EXPECT_EQ(One(bytes, "k").toPoint(), QPoint(expected, 5)) << bytes.constData();
        const QByteArray size = QByteArray("k=@Size(1 ") + a + ")\n";
        EXPECT_EQ(One(size, "k").toSize(), QSize(1, expected)) << size.constData();
    }
}

// A typed form takes exactly its number of space-separated arguments, empty
// ones included; any other number leaves the value as text.
TEST(SettingsFormat, TypedFormArgumentCounts)
{
    struct Case
    {
        const char* bytes;
        QVariant value;
    };
    // Each space starts a new argument: ( ) has two empty ones, read as 0, while (1  3) has three
    // and () has one, so these two stay text. The trailing space in @Rect(1 2 3 4 ) makes a fifth.
    const Case cases[] = {
        { "k=@Point( )\n", QPoint(0, 0) },
        { "k=@Point(1 )\n", QPoint(1, 0) },
        { "k=@Size( 3)\n", QSize(0, 3) },
        { "k=@Size(1  3)\n", QString("@Size(1  3)") },
        { "k=@Size()\n", QString("@Size()") },
        { "k=@Rect(1 2 3)\n", QString("@Rect(1 2 3)") },
        { "k=@Rect(1 2 3 4 5)\n", QString("@Rect(1 2 3 4 5)") },
        { "k=@Rect(1 2 3 4 )\n", QString("@Rect(1 2 3 4 )") },
        { "k=@Margins(1 2 3)\n", QString("@Margins(1 2 3)") },
    };
    for (const Case& c : cases) {
        const QVariant v = One(c.bytes, "k");
        // Types are compared first because QVariant's == may convert one side to the other's type.
        EXPECT_EQ(v.userType(), c.value.userType()) << c.bytes;
        EXPECT_EQ(v, c.value) << c.bytes;
    }
}

// Keys mixing the group separator "\" with "%" escapes, and lists with and
// without "@@" items.
TEST(SettingsFormat, KeysAndListsMixed)
{
    QSettings::SettingsMap map;
    // Each backslash in a key becomes a slash, so two in a row give y//z. %41 is decoded within
    // its part, and a\b%41\c becomes a/bA/c.
    ASSERT_TRUE(Read("[g]\na\\b%41\\c=1\nx\\y\\\\z=2\nl=p, q ,r\nm=p,@@q\n", map));
    EXPECT_EQ(map.value("g/a/bA/c").toString(), "1");
    EXPECT_EQ(map.value("g/x/y//z").toString(), "2");
    EXPECT_EQ(map.value("g/l").toStringList(), (QStringList{ "p", "q", "r" }));
    EXPECT_EQ(map.value("g/m").toStringList(), (QStringList{ "p", "@q" }));
}

// A "[" that begins a line inside a continued or quoted value is no header;
// a section met again adds to its keys, the later line of a key counts, and a
// header may end in a comment.
TEST(SettingsFormat, HeadersOnlyWhereALineBegins)
{
    struct Case
    {
        const char* bytes;
        std::vector<std::pair<QString, QString>> keys;
    };
    // In the first two cases [s] is part of a value, so b lands outside a section. An empty
    // section gives no keys, and [General] returns to the top level, where k=3 replaces k=1.
    const Case cases[] = {
        { "a=1\\\n[s]\nb=2\n", { { "a", "1[s]" }, { "b", "2" } } },
        { "a=\"x\n[s]\ny\"\nb=2\n", { { "a", "x\n[s]\ny" }, { "b", "2" } } },
        { "[s] ;c\nk=1\n[t]\nk=2\n[s]\nk=3\nj=0\n", { { "s/j", "0" }, { "s/k", "3" }, { "t/k", "2" } } },
        { "; top\n[s]\n;only comment\n[t]\n", {} },
        { "k=1\n[s]\nk=2\n[General]\nk=3\n", { { "k", "3" }, { "s/k", "2" } } },
    };
    for (const Case& c : cases) {
        QSettings::SettingsMap map;
        EXPECT_TRUE(Read(c.bytes, map)) << c.bytes;
        ASSERT_EQ(map.size(), int(c.keys.size())) << c.bytes << " keys: " << map.keys().join(",").toStdString();
        for (const auto& key : c.keys)
            EXPECT_EQ(map.value(key.first).toString(), key.second) << c.bytes << " key " << key.first.toStdString();
    }
}

// The keys of a section are put in order by their characters after the part
// they all share: keys that agree in their first characters there, keys that
// are the beginning of others, escaped characters (a NUL, beyond Latin-1) and
// repeated keys, of which the later line counts wherever they stand.
TEST(SettingsFormat, KeysInOrderAndTheLaterLineOfAKeyCounts)
{
    struct Case
    {
        const char* bytes;
        std::vector<std::pair<QString, QString>> keys; // in key order
    };
    // Widget1/a sorts before Widget10/b because / (2f) comes before 0 (30). A key comes before
    // those it begins: k, then k with a NUL, then with a NUL and x; ff and 100 follow by character
    // value. Of Widget10\b=1 and Widget10\b=4 the later line counts, though other keys stand
    // between.
    const Case cases[] = {
        { "[s]\nWidget10\\b=1\nWidget1\\b=2\nWidget1\\a=3\nWidget10\\b=4\nWidget1\\b=5\n",
          { { "s/Widget1/a", "3" }, { "s/Widget1/b", "5" }, { "s/Widget10/b", "4" } } },
        { "abcdefgh1=1\nabcdefgh0=2\nabcdefgh1=3\nabcdefgh10=4\n",
          { { "abcdefgh0", "2" }, { "abcdefgh1", "3" }, { "abcdefgh10", "4" } } },
        { "ab=1\na=2\nabc=3\nab=4\nabcde=5\nabcd=6\n",
          { { "a", "2" }, { "ab", "4" }, { "abc", "3" }, { "abcd", "6" }, { "abcde", "5" } } },
        { "k%00=1\nk=2\nk%00=3\nk%U0100=4\nk%FF=5\nk%00x=6\n",
          { { "k", "2" },
            { QString("k") + QChar(0), "3" },
            { QString("k") + QChar(0) + "x", "6" },
            { QString("k") + QChar(0xff), "5" },
            { QString("k") + QChar(0x100), "4" } } },
        { "same=1\nsame=2\nsame=3\n", { { "same", "3" } } },
        { "[t]\nx=1\n[s]\nb=2\n[t]\nw=3\nx=4\n[s]\na=5\n",
          { { "s/a", "5" }, { "s/b", "2" }, { "t/w", "3" }, { "t/x", "4" } } },
    };
    for (const Case& c : cases) {
        QSettings::SettingsMap map;
        EXPECT_TRUE(Read(c.bytes, map)) << c.bytes;
        QStringList expected;
        for (const auto& key : c.keys) {
            expected.append(key.first);
            EXPECT_EQ(map.value(key.first).toString(), key.second) << c.bytes << " key " << key.first.toStdString();
        }
        // keys() lists the map in its order, so a missing, extra or misplaced key fails here.
        EXPECT_EQ(map.keys(), expected) << c.bytes << " keys: " << map.keys().join(",").toStdString();
    }
}
