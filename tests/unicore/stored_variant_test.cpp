// Typed settings values ("@Variant(...)"): what the toolkit writes decodes,
// every cut of it and every count past the bytes does not, and an INI file's
// undecodable lines are found the way the toolkit's reader sees them.
#include "unicore/stored_variant.h"

#include <QBitArray>
#include <QDataStream>
#include <QDateTime>
#include <QLine>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Serialises one variant as QDataStream lays it out in the given version: a four-byte big-endian
// type number, then the value. The version matters because newer layouts put a null-flag byte
// between the two, which the 4.0 layout lacks, so the same bytes must be decoded with the version
// they were written in.
QByteArray Encode(const QVariant& v, int version)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(version);
    out << v;
    return bytes;
}

// Builds a number the way QDataStream stores it by default, highest byte first, so damaged streams
// can be put together by hand: Be32(0x01000000) gives the bytes 01 00 00 00.
QByteArray Be32(uint32_t v)
{
    QByteArray b;
    b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    return b;
}

// Wraps the integer 7 in `depth` one-element lists: 0 gives the plain 7, 2 gives [[7]]. The tests
// use it on both sides of the nesting limit, which itself must still decode while one level more
// must not.
QVariant Nested(int depth)
{
    QVariant v(7);
    for (int i = 0; i < depth; ++i)
        v = QVariantList{v};
    return v;
}

} // namespace

// Round-trips one value of each supported kind through both stream layouts, then tries every
// shorter prefix of the same bytes. A new kind accepted by the decoder belongs in the table here,
// which checks its value and its cuts together.
TEST(StoredVariant, WhatTheToolkitWritesDecodesAndNoCutOfItDoes)
{
    QVariantMap map{{"a", 1}, {"b", QVariantList{QString("x"), 2.5}}};
    QVariantHash hash{{"h", QByteArray("\0\1", 2)}};
    QBitArray bits(13);
    // Thirteen bits do not fill whole bytes: the stream holds the bit count and then (13 + 7) / 8
    // = 2 bytes, so the size check has to round up.
    bits.setBit(3);
    const QVariant values[] = {
        QVariant(),
        true,
        -5,
        7u,
        -(qlonglong(1) << 40),
        qulonglong(1) << 63,
        2.75,
        QChar(0x416),
        QString("text"),
        QString(),
        QStringList{"a", "", "ccc"},
        QByteArray("bytes"),
        QByteArray(),
        bits,
        QDate(2026, 12, 15),
        QTime(1, 2, 3, 4),
        QDateTime(QDate(2026, 12, 15), QTime(1, 2, 3), Qt::UTC),
        QDateTime(QDate(2026, 12, 15), QTime(1, 2, 3), Qt::OffsetFromUTC, 3600),
        QUrl("http://127.0.0.1/a?b"),
        QRect(1, -2, 3, 4),
        QRectF(0.5, 1, 2, 3),
        QSize(3, 4),
        QSizeF(1.5, 2),
        QLine(1, 2, 3, 4),
        QLineF(1, 2, 3, 4.5),
        QPoint(-1, 1),
        QPointF(0.25, 8),
        map,
        hash,
        QVariantList{1, QStringList{"s"}, map, QVariantList{}},
        Nested(unicore::kMaxStoredVariantDepth),
    };
    for (const int version : {int(QDataStream::Qt_4_0), int(QDataStream::Qt_5_6)}) {
        for (const QVariant& v : values) {
            // The toolkit's 4.0 layout keeps no offset from UTC.
            if (version == QDataStream::Qt_4_0 && v.type() == QVariant::DateTime &&
                v.toDateTime().timeSpec() == Qt::OffsetFromUTC)
                continue;
            const QByteArray bytes = Encode(v, version);
            QVariant back;
            EXPECT_TRUE(unicore::DecodeStoredVariant(bytes, version, back)) << v.typeName() << " " << version;
            EXPECT_EQ(back, v) << v.typeName() << " " << version;
            // In an INI value the closing parenthesis follows the encoded bytes, so a check that
            // insisted on using up its input would refuse good values.
            EXPECT_TRUE(unicore::StoredVariantIsBounded(bytes + ")", version)) << "bytes after it are allowed";
            // The loop stops one short of the full size, since the complete encoding is valid; cut
            // 0 covers empty input.
            for (int cut = 0; cut < bytes.size(); ++cut)
                EXPECT_FALSE(unicore::StoredVariantIsBounded(bytes.left(cut), version))
                    << v.typeName() << " " << version << " cut at " << cut;
        }
    }
}

TEST(StoredVariant, CountsPastTheBytesAndUnknownKindsAreRefused)
{
    const int v4 = QDataStream::Qt_4_0;
    struct Case {
        const char* what;
        QByteArray bytes;
        int version;
    } cases[] = {
        {"a list of 2^31-1 variants (the theme file's line)", QByteArray("\0\0\0\x09\x7f\xff\xff\xff)", 9), v4},
        {"a list of 16 M variants", Be32(9) + Be32(0x01000000) + Be32(2) + Be32(1), v4},
        {"a string list of 2^32-1 strings", Be32(11) + Be32(0xFFFFFFFE), v4},
        {"a map of 1 G pairs", Be32(8) + Be32(0x40000000) + Be32(0) + Be32(2) + Be32(1), v4},
        {"a hash of 1 G pairs", Be32(28) + Be32(0x40000000), v4},
        {"a string longer than the bytes", Be32(10) + Be32(0x7FFFFFF0) + "ab", v4},
        {"a string of odd length", Be32(10) + Be32(1) + "a", v4},
        {"a byte array longer than the bytes", Be32(12) + Be32(100) + "abc", v4},
        {"a bit array longer than the bytes", Be32(13) + Be32(0xFFFFFFFF), v4},
        {"a user type by name", Be32(127) + Be32(8) + "QMargins", v4},
        {"a font", Be32(64) + QByteArray(40, '\0'), v4},
        {"a picture", Be32(70) + QByteArray(40, '\0'), v4},
        {"an extended type", Be32(135) + Be32(0), v4},
        {"a date-time in a named zone", Be32(16) + QByteArray(1, '\0') + QByteArray(12, '\0') + QByteArray(1, 3) +
                                            Be32(8) + QByteArray(8, 'a'),
         QDataStream::Qt_5_6},
        {"nesting one past the limit", Encode(Nested(unicore::kMaxStoredVariantDepth + 1), v4), v4},
        {"an unsupported stream version", Encode(QVariant(1), QDataStream::Qt_5_0), QDataStream::Qt_5_0},
        {"nothing", QByteArray(), v4},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(unicore::StoredVariantIsBounded(c.bytes, c.version)) << c.what;
        // Starts out valid so that a failed decode is seen to reset it; a leftover 5 would fail
        // the isValid check below.
        QVariant out(5);
        EXPECT_FALSE(unicore::DecodeStoredVariant(c.bytes, c.version, out)) << c.what;
        EXPECT_FALSE(out.isValid()) << c.what;
    }
}

// The lines are found as the toolkit's INI reader finds them: values
// unescaped (an "@" may be written as an escape), lists item by item, lines
// continued and quoted; blanking them leaves every other key to the toolkit.
TEST(StoredVariant, UndecodableIniLinesAreFoundAndBlanked)
{
    // The doubled backslashes leave INI escapes in the text. Line b is a sound integer and h is
    // escaped text, so neither may be reported. Line c is bad only in its second item, yet the
    // whole key counts. Line f has one more zero byte between type and count because "@DateTime"
    // uses the newer layout with its null flag.
    const QByteArray text = "[Logger]\n"
                            "Level=3\n"
                            "a=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"
                            "b=@Variant(\\0\\0\\0\\x2\\0\\0\\x1\\x2)\n"
                            "c=1, @Variant(\\0\\0\\0\\v\\xff\\xff\\xff\\xfe)\n"
                            "d=\\x40Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"
                            "e=\"@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\"\n"
                            "f=@DateTime(\\0\\0\\0\\t\\0\\x7f\\xff\\xff\\xff)\n"
                            "g=@Vari\\\nant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"
                            "h=@@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"
                            "Quantity=4\n";
    const auto bad = unicore::FindUndecodableIniValues(text);
    QStringList keys;
    for (const auto& v : bad)
        keys << v.key;
    // Keys carry their group as a prefix and come in the order of the file.
    EXPECT_EQ(keys, (QStringList{"Logger/a", "Logger/c", "Logger/d", "Logger/e", "Logger/f", "Logger/g"}));

    QByteArray cleaned = text;
    QStringList skipped;
    ASSERT_TRUE(unicore::DropUndecodableIniValues(cleaned, skipped));
    EXPECT_EQ(skipped, keys);
    // Blanking overwrites in place, so the text keeps its length.
    EXPECT_EQ(cleaned.size(), text.size());
    EXPECT_TRUE(unicore::FindUndecodableIniValues(cleaned).empty());
    QByteArray again = cleaned;
    // A second pass finds nothing left to drop and reports that by returning false.
    EXPECT_FALSE(unicore::DropUndecodableIniValues(again, skipped));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Additional.conf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cleaned);
    file.close();
    // QSettings reads from a path, hence the temporary file; it confirms with the toolkit's own
    // parser that the blanked text is still a well-formed INI file.
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup("Logger");
    // The dropped keys must be gone altogether, not present with empty values. The list is sorted
    // with capitals first, unlike the file's order.
    EXPECT_EQ(settings.childKeys(), (QStringList{"Level", "Quantity", "b", "h"}));
    EXPECT_EQ(settings.value("Level").toInt(), 3);
    EXPECT_EQ(settings.value("Quantity").toInt(), 4);
    // The payload bytes 00 00 01 02 give 1 * 256 + 2 = 258.
    EXPECT_EQ(settings.value("b").toInt(), 258);
    EXPECT_TRUE(settings.value("h").toString().startsWith("@Variant(")) << "\"@@\" keeps the text";

    // A file with no "@" and no escape is not looked at further.
    QByteArray plain = "[a]\nb=c\n";
    EXPECT_FALSE(unicore::DropUndecodableIniValues(plain, skipped));
}
