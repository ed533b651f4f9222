#include "core/SettingsFormat.h"

#include <QColor>
#include <QDataStream>
#include <QIODevice>
#include <QMargins>
#include <QMutex>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

// Internal invariants of the reader; they stay active in every build.
#define CONF_ASSERT(cond) ((cond) ? static_cast<void>(0) : qt_assert(#cond, "SettingsFormat", __LINE__))

namespace SettingsFormat {
namespace {

enum CharFlags : unsigned char { Space = 1, Special = 2 };

// The fixed 256-entry character table of the line splitter.
constexpr unsigned char Flags(unsigned c)
{
    return static_cast<unsigned char>(((c == '\t' || c == '\n' || c == '\r' || c == ' ') ? Space : 0)
                                      | ((c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\')
                                             ? Special
                                             : 0));
}

struct CharTable
{
    unsigned char flags[256];
    constexpr CharTable() : flags()
    {
        for (unsigned c = 0; c < 256; ++c)
            flags[c] = Flags(c);
    }
};

constexpr CharTable kTable;

inline bool IsSpace(char c) { return kTable.flags[static_cast<unsigned char>(c)] & Space; }
inline bool IsSpecial(char c) { return kTable.flags[static_cast<unsigned char>(c)] & Special; }

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads `count` hexadecimal digits at `pos`; -1 when they are not all there.
int ReadHex(const char* bytes, int size, int pos, int count)
{
    if (pos + count > size)
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const int d = HexDigit(bytes[pos + i]);
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

void TrimTrailingBlanks(QString& s)
{
    int n = s.size();
    while (n > 0 && (s[n - 1] == QLatin1Char(' ') || s[n - 1] == QLatin1Char('\t')))
        --n;
    s.truncate(n);
}

bool WriteFile(QIODevice&, const QSettings::SettingsMap&)
{
    return false;
}

const QString kPrefixByteArray = QStringLiteral("@ByteArray(");
const QString kPrefixVariant = QStringLiteral("@Variant(");

} // namespace

bool ReadLine(const QByteArray& data, int& position, Line& line)
{
    const int n = data.size();
    int i = position;
    while (i < n && IsSpace(data[i]))
        ++i;
    int lineStart = i;
    int separator = -1;
    bool inQuotes = false;

    while (i < n) {
        const char ch = data[i];
        if (!IsSpecial(ch)) {
            ++i;
            continue;
        }
        bool endOfLine = false;
        switch (ch) {
        case '=':
            if (!inQuotes && separator == -1)
                separator = i;
            ++i;
            break;
        case '\n':
        case '\r':
            if (i == lineStart) {
                ++lineStart;
                ++i;
            } else if (!inQuotes) {
                endOfLine = true;
            } else {
                ++i;
            }
            break;
        case '\\':
            ++i;
            if (i < n) {
                const char next = data[i];
                ++i;
                if (i < n && ((next == '\n' && data[i] == '\r') || (next == '\r' && data[i] == '\n')))
                    ++i;
            }
            break;
        case '"':
            inQuotes = !inQuotes;
            ++i;
            break;
        default:
            CONF_ASSERT(ch == ';');
            if (i == lineStart) {
                // A comment line: skip to the next line feed.
                while (i < n && data[i] != '\n')
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                endOfLine = true;
            } else {
                ++i;
            }
            break;
        }
        if (endOfLine)
            break;
    }

    line.start = lineStart;
    line.length = i - lineStart;
    line.separator = separator;
    position = i;
    return line.length > 0;
}

bool SplitSections(const QByteArray& data, QMap<QString, QByteArray>& sections)
{
    bool ok = true;
    QString currentPrefix;
    int sectionStart = 0;
    int position = 0;
    Line line;

    auto appendSection = [&](const QString& prefix, int from, int to) {
        const QByteArray piece = data.mid(from, to - from);
        auto it = sections.find(prefix);
        if (it == sections.end())
            sections.insert(prefix, piece);
        else
            it.value() += '\n' + piece;
    };

    while (ReadLine(data, position, line)) {
        if (data[line.start] != '[')
            continue;
        // Close the section before this header.
        appendSection(currentPrefix, sectionStart, line.start);

        const int lineEnd = line.start + line.length;
        // The closing "]" is looked for within the header's own line only.
        const char* header = data.constData() + line.start + 1;
        const void* found = std::memchr(header, ']', std::size_t(lineEnd - line.start - 1));
        int close = found ? line.start + 1 + int(static_cast<const char*>(found) - header) : lineEnd;
        if (!found)
            ok = false;
        const QByteArray raw = data.mid(line.start + 1, close - line.start - 1).trimmed();
        QString name;
        if (raw.compare("general", Qt::CaseInsensitive) == 0)
            name.clear();
        else if (raw.compare("%general", Qt::CaseInsensitive) == 0)
            name = QString::fromLatin1(raw.mid(1));
        else
            name = UnescapeKey(raw);
        if (!name.isEmpty())
            name += QLatin1Char('/');
        currentPrefix = name;
        sectionStart = lineEnd;
    }
    // The reader stops only at the end of the data.
    const int lineStart = position;
    CONF_ASSERT(lineStart == data.length());
    appendSection(currentPrefix, sectionStart, data.size());
    return ok;
}

bool ReadSection(const QByteArray& text, const QString& prefix, QSettings::SettingsMap& map)
{
    bool ok = true;
    int position = 0;
    Line line;
    const char* data = text.constData();
    QString key;
    QString value;
    QStringList list;
    while (ReadLine(text, position, line)) {
        const char ch = data[line.start];
        CONF_ASSERT(ch != '[');
        if (line.separator == -1) {
            if (ch != ';')
                ok = false;
            continue;
        }
        int keyEnd = line.separator;
        while (keyEnd > line.start && (data[keyEnd - 1] == ' ' || data[keyEnd - 1] == '\t'))
            --keyEnd;
        key = prefix;
        AppendUnescapedKey(data + line.start, keyEnd - line.start, key);

        const int valueStart = line.separator + 1;
        if (UnescapeValue(data + valueStart, line.start + line.length - valueStart, value, list))
            map.insert(key, ListToVariant(list));
        else
            map.insert(key, TextToVariant(value));
    }
    return ok;
}

void AppendUnescapedKey(const char* bytes, int n, QString& result)
{
    bool plain = true;
    for (int i = 0; i < n && plain; ++i)
        plain = bytes[i] != '\\' && bytes[i] != '%';
    if (plain) {
        result += QLatin1String(bytes, n);
        return;
    }
    result.reserve(result.size() + n);
    for (int i = 0; i < n; ++i) {
        const char ch = bytes[i];
        if (ch == '\\') {
            result += QLatin1Char('/');
        } else if (ch == '%') {
            if (i + 1 < n && bytes[i + 1] == 'U') {
                const int v = ReadHex(bytes, n, i + 2, 4);
                if (v >= 0) {
                    result += QChar(static_cast<ushort>(v));
                    i += 5;
                    continue;
                }
            } else {
                const int v = ReadHex(bytes, n, i + 1, 2);
                if (v >= 0) {
                    result += QChar(static_cast<ushort>(v));
                    i += 2;
                    continue;
                }
            }
            result += QLatin1Char('%');
        } else {
            result += QChar(static_cast<ushort>(static_cast<unsigned char>(ch)));
        }
    }
}

QString UnescapeKey(const QByteArray& bytes)
{
    QString result;
    AppendUnescapedKey(bytes.constData(), bytes.size(), result);
    return result;
}

bool UnescapeValue(const QByteArray& value, QString& text, QStringList& list)
{
    return UnescapeValue(value.constData(), value.size(), text, list);
}

bool UnescapeValue(const char* bytes, int n, QString& text, QStringList& list)
{
    int i = 0;
    bool inQuotes = false;
    bool quoted = false;
    bool isList = false;
    QString item;
    list.clear();

    auto skipBlanks = [&]() {
        while (i < n && (bytes[i] == ' ' || bytes[i] == '\t'))
            ++i;
    };
    auto finishItem = [&]() {
        if (!quoted)
            TrimTrailingBlanks(item);
    };

    skipBlanks();
    {
        // Most values hold no escape, quote or comma: one decode.
        int j = i;
        while (j < n && bytes[j] != '\\' && bytes[j] != '"' && bytes[j] != ',')
            ++j;
        if (j == n) {
            text = QString::fromUtf8(bytes + i, n - i);
            TrimTrailingBlanks(text);
            return false;
        }
    }
    while (i < n) {
        const char ch = bytes[i];
        if (ch == '\\') {
            ++i;
            if (i >= n)
                break;
            const char e = bytes[i++];
            switch (e) {
            case 'a': item += QChar(7); break;
            case 'b': item += QChar(8); break;
            case 'f': item += QChar(12); break;
            case 'n': item += QChar(10); break;
            case 'r': item += QChar(13); break;
            case 't': item += QChar(9); break;
            case 'v': item += QChar(11); break;
            case '"':
            case '?':
            case '\'':
            case '\\':
                item += QLatin1Char(e);
                break;
            case 'x': {
                if (i < n && HexDigit(bytes[i]) >= 0) {
                    uint32_t v = 0;
                    while (i < n && HexDigit(bytes[i]) >= 0) {
                        v = (v * 16 + static_cast<uint32_t>(HexDigit(bytes[i]))) & 0xFFFFu;
                        ++i;
                    }
                    item += QChar(static_cast<ushort>(v));
                }
                break;
            }
            case '0': case '1': case '2': case '3':
            case '4': case '5': case '6': case '7': {
                uint32_t v = static_cast<uint32_t>(e - '0');
                while (i < n && bytes[i] >= '0' && bytes[i] <= '7') {
                    v = (v * 8 + static_cast<uint32_t>(bytes[i] - '0')) & 0xFFFFu;
                    ++i;
                }
                item += QChar(static_cast<ushort>(v));
                break;
            }
            case '\n':
            case '\r':
                if (i < n && (bytes[i] == '\n' || bytes[i] == '\r') && bytes[i] != e)
                    ++i;
                break;
            default:
                break; // an unknown escape is dropped
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
            quoted = true;
            ++i;
            if (!inQuotes)
                skipBlanks();
        } else if (ch == ',' && !inQuotes) {
            finishItem();
            list.append(item);
            item.clear();
            quoted = false;
            isList = true;
            ++i;
            skipBlanks();
        } else {
            int j = i + 1;
            while (j < n && bytes[j] != '\\' && bytes[j] != '"' && bytes[j] != ',')
                ++j;
            if (ch == ',') // a comma inside quotes
                j = i + 1;
            item += QString::fromUtf8(bytes + i, j - i);
            i = j;
        }
    }
    finishItem();
    if (isList) {
        list.append(item);
        text.clear();
    } else {
        text = item;
    }
    return isList;
}

QStringList SplitArguments(const QString& arguments)
{
    return arguments.split(QLatin1Char(' '), Qt::KeepEmptyParts);
}

namespace {

int IntArg(const QString& s)
{
    bool ok = false;
    const int v = s.toInt(&ok);
    return ok ? v : 0;
}

float RealArg(const QString& s)
{
    bool ok = false;
    const float v = s.toFloat(&ok);
    // "nan" and "inf" are no numbers of the format: they read as 0 like
    // any other text.
    return ok && std::isfinite(v) ? v : 0.0f;
}

// A margin: the real truncated toward zero, held to the integer range.
int MarginArg(const QString& s)
{
    const float v = RealArg(s);
    if (v >= 2147483647.0f)
        return INT_MAX;
    if (v <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(v);
}

int MarginsTypeId()
{
    static const int id = qRegisterMetaType<QMargins>("QMargins");
    return id;
}

// Arguments of a typed form "prefix(args)"; false when the text is not of it.
bool FormArguments(const QString& text, const char* prefix, int count, QStringList& args)
{
    const QLatin1String p(prefix);
    if (!text.startsWith(p))
        return false;
    args = SplitArguments(text.mid(p.size(), text.size() - p.size() - 1));
    return args.size() == count;
}

} // namespace

QVariant TextToVariant(const QString& text)
{
    if (text.startsWith(QLatin1Char('@')) && text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(kPrefixByteArray)) {
            const QString inner = text.mid(kPrefixByteArray.size(), text.size() - kPrefixByteArray.size() - 1);
            return QVariant(inner.toLatin1());
        }
        if (text.startsWith(kPrefixVariant)) {
            const QByteArray raw = text.mid(kPrefixVariant.size()).toLatin1();
            QDataStream stream(raw);
            stream.setVersion(QDataStream::Qt_4_0);
            QVariant v;
            stream >> v;
            return v;
        }
        QStringList a;
        if (FormArguments(text, "@Rect(", 4, a))
            return QVariant(QRect(IntArg(a[0]), IntArg(a[1]), IntArg(a[2]), IntArg(a[3])));
        if (FormArguments(text, "@Size(", 2, a))
            return QVariant(QSize(IntArg(a[0]), IntArg(a[1])));
        if (FormArguments(text, "@Point(", 2, a))
            return QVariant(QPoint(IntArg(a[0]), IntArg(a[1])));
        if (FormArguments(text, "@RectF(", 4, a))
            return QVariant(QRectF(RealArg(a[0]), RealArg(a[1]), RealArg(a[2]), RealArg(a[3])));
        if (FormArguments(text, "@PointF(", 2, a))
            return QVariant(QPointF(RealArg(a[0]), RealArg(a[1])));
        if (FormArguments(text, "@Margins(", 4, a)) {
            MarginsTypeId();
            return QVariant::fromValue(QMargins(MarginArg(a[0]), MarginArg(a[1]), MarginArg(a[2]), MarginArg(a[3])));
        }
        if (text.startsWith(QLatin1String("@Color("))) {
            a = SplitArguments(text.mid(7, text.size() - 8));
            if (a.size() == 1) {
                QColor c;
                c.setNamedColor(a[0]);
                return QVariant::fromValue(c);
            }
            if (a.size() == 3)
                return QVariant::fromValue(QColor(IntArg(a[0]), IntArg(a[1]), IntArg(a[2])));
            if (a.size() == 4)
                return QVariant::fromValue(QColor(IntArg(a[0]), IntArg(a[1]), IntArg(a[2]), IntArg(a[3])));
        }
        if (text == QLatin1String("@Invalid()"))
            return QVariant();
    }
    if (text.startsWith(QLatin1String("@@")))
        return QVariant(text.mid(1));
    return QVariant(text);
}

QVariant ListToVariant(const QStringList& list)
{
    bool typed = false;
    for (const QString& item : list) {
        if (item.startsWith(QLatin1Char('@')) && !item.startsWith(QLatin1String("@@"))) {
            typed = true;
            break;
        }
    }
    if (typed) {
        QVariantList result;
        for (const QString& item : list)
            result.append(TextToVariant(item));
        return result;
    }
    QStringList result;
    for (const QString& item : list)
        result.append(item.startsWith(QLatin1String("@@")) ? item.mid(1) : item);
    return result;
}

bool ReadFile(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray data = device.readAll();
    QMap<QString, QByteArray> sections;
    bool ok = SplitSections(data, sections);
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        if (!ReadSection(it.value(), it.key(), map))
            ok = false;
    }
    return ok;
}

QSettings::Format Register()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("conf"), &ReadFile, &WriteFile,
                                                                      Qt::CaseSensitive);
    return format;
}

} // namespace SettingsFormat
