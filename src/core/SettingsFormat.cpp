#include "core/SettingsFormat.h"

#include "unicore/ini_text.h"
#include "unicore/stored_variant.h"

#include <QColor>
#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QMargins>
#include <QMutex>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QStringRef>
#include <QVector>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

// Internal invariants of the reader; they stay active in every build.
#define CONF_ASSERT(cond) ((cond) ? static_cast<void>(0) : qt_assert(#cond, "SettingsFormat", __LINE__))

namespace SettingsFormat {
namespace {

bool WriteFile(QIODevice&, const QSettings::SettingsMap&)
{
    return false;
}

const QString kPrefixByteArray = QStringLiteral("@ByteArray(");
const QString kPrefixVariant = QStringLiteral("@Variant(");

} // namespace

namespace {

bool ReadLineIn(const char* data, int n, int& position, Line& line)
{
    return unicore::ini::ReadLine(data, n, position, line);
}

} // namespace

bool ReadLine(const QByteArray& data, int& position, Line& line)
{
    return ReadLineIn(data.constData(), data.size(), position, line);
}

namespace {

// The section prefix a header line names ("" for the general section, else
// the name and "/"). False when the closing "]" is missing; it is looked for
// within the header's own line only.
bool HeaderName(const QByteArray& data, const Line& line, QString& name)
{
    const char* bytes = data.constData();
    const int lineEnd = line.start + line.length;
    const char* header = bytes + line.start + 1;
    const void* found = std::memchr(header, ']', std::size_t(lineEnd - line.start - 1));
    const int close = found ? line.start + 1 + int(static_cast<const char*>(found) - header) : lineEnd;
    const QByteArray raw = data.mid(line.start + 1, close - line.start - 1).trimmed();
    if (raw.compare("general", Qt::CaseInsensitive) == 0)
        name.clear();
    else if (raw.compare("%general", Qt::CaseInsensitive) == 0)
        name = QString::fromLatin1(raw.mid(1));
    else
        name = UnescapeKey(raw);
    if (!name.isEmpty())
        name += QLatin1Char('/');
    return found != nullptr;
}

// The pieces of every section, by section prefix, in file order: [from, to)
// ranges of the data between headers. Returns false when a header lacks its
// closing "]".
using SectionRanges = std::map<QString, std::vector<std::pair<int, int>>>;

bool FindSections(const QByteArray& data, SectionRanges& sections)
{
    bool ok = true;
    QString currentPrefix;
    int sectionStart = 0;
    int position = 0;
    Line line;
    const char* bytes = data.constData();
    const int n = data.size();
    // The group of the current prefix, found once per header.
    std::vector<std::pair<int, int>>* current = &sections[currentPrefix];

    while (ReadLineIn(bytes, n, position, line)) {
        if (bytes[line.start] != '[')
            continue;
        // Close the section before this header.
        current->emplace_back(sectionStart, line.start);

        const int lineEnd = line.start + line.length;
        QString name;
        if (!HeaderName(data, line, name))
            ok = false;
        if (name != currentPrefix) {
            currentPrefix = name;
            current = &sections[currentPrefix];
        }
        sectionStart = lineEnd;
    }
    // The reader stops only at the end of the data.
    const int lineStart = position;
    CONF_ASSERT(lineStart == data.length());
    current->emplace_back(sectionStart, n);
    return ok;
}

// One key line of a section, decoded.
struct Entry
{
    QString key;
    QVariant value;
};

// The most common typed values, "@Size(w h)", "@Point(x y)" and
// "@Rect(x y w h)" whose arguments are each an optional "-" and one to nine
// digits, read straight from the value's bytes: the same value TextToVariant
// gives for their text. False for anything else, which takes the general way.
bool PlainTypedValue(const char* v, int n, QVariant& out)
{
    while (n > 0 && (*v == ' ' || *v == '\t')) {
        ++v;
        --n;
    }
    while (n > 0 && (v[n - 1] == ' ' || v[n - 1] == '\t'))
        --n;
    if (n < 8 || v[0] != '@' || v[n - 1] != ')')
        return false;
    int count, from;
    const char kind = v[1];
    if (kind == 'S' && std::memcmp(v, "@Size(", 6) == 0) {
        count = 2;
        from = 6;
    } else if (kind == 'P' && std::memcmp(v, "@Point(", 7) == 0) {
        count = 2;
        from = 7;
    } else if (kind == 'R' && std::memcmp(v, "@Rect(", 6) == 0) {
        count = 4;
        from = 6;
    } else {
        return false;
    }
    int args[4];
    int found = 0;
    int i = from;
    const int end = n - 1;
    while (true) {
        const bool negative = i < end && v[i] == '-';
        if (negative)
            ++i;
        const int digits = i;
        int value = 0;
        while (i < end && v[i] >= '0' && v[i] <= '9' && i - digits < 9)
            value = value * 10 + (v[i++] - '0');
        if (i == digits || found == count)
            return false;
        args[found++] = negative ? -value : value;
        if (i == end)
            break;
        if (v[i] != ' ')
            return false;
        ++i;
    }
    if (found != count)
        return false;
    if (kind == 'S')
        out = QVariant(QSize(args[0], args[1]));
    else if (kind == 'P')
        out = QVariant(QPoint(args[0], args[1]));
    else
        out = QVariant(QRect(args[0], args[1], args[2], args[3]));
    return true;
}

// The value of a key line, from the bytes after its "="; false when a typed
// value cannot be decoded: such a key is left out (see SkippedValue), the
// file's other keys stay.
bool DecodeValue(const char* v, int n, QVariant& out, QString& value, QStringList& list)
{
    if (PlainTypedValue(v, n, out))
        return true;
    bool decoded = true;
    if (UnescapeValue(v, n, value, list))
        out = ListToVariant(list, &decoded);
    else
        out = TextToVariant(value, &decoded);
    return decoded;
}

void SkippedValue(const QString& key)
{
    qWarning("Settings: the value of \"%s\" cannot be decoded and is skipped", qUtf8Printable(key));
}

// Key bytes of a file against a key of Latin-1 bytes: a "\\" of the file
// is the "/" of a key.
bool SameKeyBytes(const char* file, const char* key, int n)
{
    for (int i = 0; i < n; ++i) {
        if (file[i] != key[i] && !(file[i] == '\\' && key[i] == '/'))
            return false;
    }
    return true;
}

bool IsKeySeparator(char c)
{
    return c == '/' || c == '\\';
}

bool IsLatin1(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xff)
            return false;
    }
    return true;
}

// Decodes one line that is not a header behind the prefix: a key line adds
// its entry, a comment nothing. Returns false when the line is neither.
bool ReadEntry(const char* text, const Line& line, const QString& prefix, std::vector<Entry>& entries,
               QString& value, QStringList& list)
{
    const char ch = text[line.start];
    CONF_ASSERT(ch != '[');
    if (line.separator == -1)
        return ch == ';';
    int keyEnd = line.separator;
    while (keyEnd > line.start && (text[keyEnd - 1] == ' ' || text[keyEnd - 1] == '\t'))
        --keyEnd;
    entries.emplace_back();
    Entry& entry = entries.back();
    const char* key = text + line.start;
    const int keySize = keyEnd - line.start;
    if (!std::memchr(key, '%', std::size_t(keySize))) {
        // Without a "%" escape every byte is one Latin-1 character and "\\"
        // is the group separator "/": the key is written in place behind
        // the prefix, in one allocation.
        entry.key = QString(prefix.size() + keySize, Qt::Uninitialized);
        QChar* out = entry.key.data();
        std::copy(prefix.constData(), prefix.constData() + prefix.size(), out);
        out += prefix.size();
        for (int i = 0; i < keySize; ++i)
            out[i] = key[i] == '\\' ? QLatin1Char('/') : QLatin1Char(key[i]);
    } else {
        // The key is built in one allocation: appended to the reserved
        // string, the prefix is copied rather than shared and detached.
        entry.key.reserve(prefix.size() + keySize);
        entry.key.append(prefix);
        AppendUnescapedKey(key, keySize, entry.key);
    }

    const int valueStart = line.separator + 1;
    if (!DecodeValue(text + valueStart, line.start + line.length - valueStart, entry.value, value, list)) {
        SkippedValue(entry.key);
        entries.pop_back();
    }
    return true;
}

// Decodes the key lines of data[from, to) behind the prefix into entries, in
// file order. Returns false when a line is neither a key line nor a comment.
bool ReadLines(const char* data, int from, int to, const QString& prefix, std::vector<Entry>& entries)
{
    bool ok = true;
    // Positions are counted from `from` so that a line never reaches past `to`.
    const char* text = data + from;
    const int n = to - from;
    int position = 0;
    Line line;
    QString value;
    QStringList list;
    while (ReadLineIn(text, n, position, line)) {
        if (!ReadEntry(text, line, prefix, entries, value, list))
            ok = false;
    }
    return ok;
}

// The entries of every section prefix, in file order.
using SectionEntries = std::map<QString, std::vector<Entry>>;

// One pass over the data: the lines fall where FindSections and ReadLines
// over its ranges put them (a section's lines end before the next header
// begins), and each key line is decoded into its prefix's entries. Returns
// false when a header lacks its closing "]" or a line is neither a key line
// nor a comment.
bool ReadSections(const QByteArray& data, SectionEntries& sections)
{
    bool ok = true;
    QString currentPrefix;
    int position = 0;
    Line line;
    QString value;
    QStringList list;
    const char* bytes = data.constData();
    const int n = data.size();
    std::vector<Entry>* current = &sections[currentPrefix];

    while (ReadLineIn(bytes, n, position, line)) {
        if (bytes[line.start] != '[') {
            if (!ReadEntry(bytes, line, currentPrefix, *current, value, list))
                ok = false;
            continue;
        }
        QString name;
        if (!HeaderName(data, line, name))
            ok = false;
        if (name != currentPrefix) {
            currentPrefix = name;
            current = &sections[currentPrefix];
        }
    }
    // The reader stops only at the end of the data.
    CONF_ASSERT(position == data.length());
    return ok;
}

// An entry's place in the key order: the first four characters of its key
// after the part that every key of its section shares, packed so that
// their order is the order of the numbers (a missing character packs as
// 0), then the entry's position. Where the packed characters differ, the
// keys differ the same way; where they agree, the keys are compared.
struct SortKey
{
    std::uint64_t head;
    std::uint32_t index;
};

// The number of characters from `from` on that every key shares.
int SharedLength(const std::vector<Entry>& entries, int from)
{
    if (entries.empty())
        return 0;
    const QString& first = entries.front().key;
    int shared = first.size() - from;
    for (const Entry& entry : entries) {
        const int n = std::min(shared, entry.key.size() - from);
        const QChar* a = first.constData() + from;
        const QChar* b = entry.key.constData() + from;
        int i = 0;
        while (i < n && a[i] == b[i])
            ++i;
        shared = i;
        if (shared == 0)
            break;
    }
    return shared;
}

// Puts the entries of one section prefix into the map: a later line replaces
// an earlier one of the same key. The entries are put in ascending key order,
// so that each goes to the map's end without a search where it can; their
// values are moved in, not copied. Every key begins with the prefix, of
// `prefixSize` characters.
void Store(int prefixSize, std::vector<Entry>& entries, QSettings::SettingsMap& map)
{
    const int from = prefixSize + SharedLength(entries, prefixSize);
    std::vector<SortKey> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const QString& key = entries[i].key;
        std::uint64_t head = 0;
        for (int k = 0; k < 4; ++k)
            head = head << 16 | (from + k < key.size() ? key[from + k].unicode() : 0u);
        order[i] = SortKey{head, std::uint32_t(i)};
    }
    // Of equal keys the later line comes later.
    std::sort(order.begin(), order.end(), [&entries, from](const SortKey& a, const SortKey& b) {
        if (a.head != b.head)
            return a.head < b.head;
        const int c = QStringView(entries[a.index].key).mid(from).compare(QStringView(entries[b.index].key).mid(from));
        return c < 0 || (c == 0 && a.index < b.index);
    });
    for (std::size_t i = 0; i < order.size(); ++i) {
        Entry& entry = entries[order[i].index];
        // Of equal keys the last in file order counts.
        if (i + 1 < order.size() && order[i + 1].head == order[i].head && entries[order[i + 1].index].key == entry.key)
            continue;
        map.insert(map.cend(), entry.key, QVariant()).value().swap(entry.value);
    }
    entries.clear();
}

} // namespace

bool SplitSections(const QByteArray& data, QMap<QString, QByteArray>& sections)
{
    SectionRanges ranges;
    const bool ok = FindSections(data, ranges);
    for (const auto& group : ranges) {
        QByteArray text;
        for (std::size_t i = 0; i < group.second.size(); ++i) {
            if (i > 0)
                text += '\n';
            text += data.mid(group.second[i].first, group.second[i].second - group.second[i].first);
        }
        sections.insert(group.first, text);
    }
    return ok;
}

bool ReadSection(const QByteArray& text, const QString& prefix, QSettings::SettingsMap& map)
{
    std::vector<Entry> entries;
    const bool ok = ReadLines(text.constData(), 0, text.size(), prefix, entries);
    for (Entry& entry : entries)
        map.insert(entry.key, entry.value);
    return ok;
}

void AppendUnescapedKey(const char* bytes, int n, QString& result)
{
    unicore::ini::AppendUnescapedKey(bytes, n, result);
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
    return unicore::ini::UnescapeValue(bytes, n, text, list);
}

QStringList SplitArguments(const QString& arguments)
{
    return arguments.split(QLatin1Char(' '), Qt::KeepEmptyParts);
}

namespace {

int IntArg(const QStringRef& s)
{
    // Up to nine plain digits, with or without a "-", cannot overflow: read
    // directly. Anything else (signs, blanks, longer numbers) goes through
    // the toolkit's conversion.
    const int n = s.size();
    const QChar* c = s.unicode();
    const bool negative = n > 1 && c[0] == QLatin1Char('-');
    const int first = negative ? 1 : 0;
    if (n > first && n - first <= 9) {
        int v = 0;
        int i = first;
        for (; i < n && c[i] >= QLatin1Char('0') && c[i] <= QLatin1Char('9'); ++i)
            v = v * 10 + (c[i].unicode() - '0');
        if (i == n)
            return negative ? -v : v;
    }
    bool ok = false;
    const int v = s.toInt(&ok);
    return ok ? v : 0;
}

float RealArg(const QStringRef& s)
{
    bool ok = false;
    const float v = s.toFloat(&ok);
    // "nan" and "inf" are no numbers of the format: they read as 0 like
    // any other text.
    return ok && std::isfinite(v) ? v : 0.0f;
}

// A margin: the real truncated toward zero, held to the integer range.
int MarginArg(const QStringRef& s)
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

// Arguments of a typed form "prefix(args)" split at every space (empty
// arguments kept); false when the text is not of the form or the number of
// arguments is not `count` (at most 4). The arguments refer into the text.
bool FormArguments(const QString& text, const char* prefix, int count, QStringRef (&args)[4])
{
    const QLatin1String p(prefix);
    if (!text.startsWith(p))
        return false;
    const int from = p.size(), to = text.size() - 1;
    const QChar* chars = text.constData();
    int found = 0, start = from;
    for (int i = from; i <= to; ++i) {
        if (i < to && chars[i] != QLatin1Char(' '))
            continue;
        if (found == count)
            return false;
        args[found++] = text.midRef(start, i - start);
        start = i + 1;
    }
    return found == count;
}

} // namespace

QVariant TextToVariant(const QString& text, bool* decoded)
{
    if (decoded)
        *decoded = true;
    // Every typed form and the "@@" escape begin with "@".
    if (text.isEmpty() || text.at(0) != QLatin1Char('@'))
        return QVariant(text);
    if (text.startsWith(QLatin1Char('@')) && text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(kPrefixByteArray)) {
            const QString inner = text.mid(kPrefixByteArray.size(), text.size() - kPrefixByteArray.size() - 1);
            return QVariant(inner.toLatin1());
        }
        if (text.startsWith(kPrefixVariant)) {
            // Decoded only when the whole encoding is there: nothing it
            // builds is larger than the text itself.
            const QByteArray raw = text.mid(kPrefixVariant.size()).toLatin1();
            QVariant v;
            if (!unicore::DecodeStoredVariant(raw, QDataStream::Qt_4_0, v) && decoded)
                *decoded = false;
            return v;
        }
        QStringRef a[4];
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
            const QVector<QStringRef> c = text.midRef(7, text.size() - 8).split(QLatin1Char(' '), Qt::KeepEmptyParts);
            if (c.size() == 1) {
                QColor color;
                color.setNamedColor(c[0].toString());
                return QVariant::fromValue(color);
            }
            if (c.size() == 3)
                return QVariant::fromValue(QColor(IntArg(c[0]), IntArg(c[1]), IntArg(c[2])));
            if (c.size() == 4)
                return QVariant::fromValue(QColor(IntArg(c[0]), IntArg(c[1]), IntArg(c[2]), IntArg(c[3])));
        }
        if (text == QLatin1String("@Invalid()"))
            return QVariant();
    }
    if (text.startsWith(QLatin1String("@@")))
        return QVariant(text.mid(1));
    return QVariant(text);
}

QVariant ListToVariant(const QStringList& list, bool* decoded)
{
    if (decoded)
        *decoded = true;
    // Typed items and the "@@" escape begin with "@": a list without one
    // is taken as it is.
    bool typed = false;
    bool escaped = false;
    for (const QString& item : list) {
        if (item.isEmpty() || item.at(0) != QLatin1Char('@'))
            continue;
        if (item.size() > 1 && item.at(1) == QLatin1Char('@')) {
            escaped = true;
        } else {
            typed = true;
            break;
        }
    }
    if (typed) {
        QVariantList result;
        for (const QString& item : list) {
            bool ok = true;
            result.append(TextToVariant(item, &ok));
            if (!ok && decoded)
                *decoded = false;
        }
        return result;
    }
    if (!escaped) // the list as it is, shared
        return list;
    QStringList result;
    for (const QString& item : list)
        result.append(item.startsWith(QLatin1String("@@")) ? item.mid(1) : item);
    return result;
}

// Sections are read straight from the file's bytes in one pass, each
// prefix's entries in file order; no section text is copied. The file is
// read into memory in one piece rather than mapped: a mapping costs a page
// fault per few pages and a TLB flush when it goes, far more than copying a
// settings file's bytes.
bool ReadFile(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray data = device.readAll();
    SectionEntries sections;
    const bool ok = ReadSections(data, sections);
    for (auto& group : sections)
        Store(group.first.size(), group.second, map);
    return ok;
}

QString NormalizedKey(const QString& key)
{
    QString result;
    result.reserve(key.size());
    for (const QChar c : key) {
        if (c == QLatin1Char('/') && (result.isEmpty() || result.endsWith(QLatin1Char('/'))))
            continue;
        result += c;
    }
    if (result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

namespace {

bool IsNormalized(const QString& key)
{
    const int n = key.size();
    if (n == 0)
        return false;
    if (key[0] == QLatin1Char('/') || key[n - 1] == QLatin1Char('/'))
        return false;
    for (int i = 1; i < n; ++i) {
        if (key[i] == QLatin1Char('/') && key[i - 1] == QLatin1Char('/'))
            return false;
    }
    return true;
}

} // namespace

bool ReadIniChildValues(const QByteArray& file, const QString& group, const QString& valueName,
                        IniChildValues& result)
{
    QByteArray data = file;
    if (data.startsWith("\xEF\xBB\xBF"))
        data = QByteArray::fromRawData(file.constData() + 3, file.size() - 3);
    // The values by section, for the order of their names; in file order
    // within each.
    struct Found {
        QString child;
        QVariant value;
    };
    std::map<QString, std::vector<Found>> sections;
    std::map<QString, QVariant> directs;
    bool ok = true;
    QString currentPrefix;
    bool relevant = true;
    std::vector<Found>* current = nullptr;
    // A key without a "%" escape, in a section that holds the group or
    // lies above it, is matched on its bytes: first the part of the group
    // below the section, then a child's name and the value name.
    const QByteArray valueBytes = valueName.toLatin1();
    const bool latin1Value = IsLatin1(valueName);
    QByteArray need;
    bool byteMatch = false;
    auto enterSection = [&]() {
        relevant = currentPrefix.startsWith(group) || group.startsWith(currentPrefix);
        byteMatch = false;
        if (relevant && latin1Value && group.startsWith(currentPrefix)) {
            const QString below = group.mid(currentPrefix.size());
            byteMatch = IsLatin1(below);
            need = below.toLatin1();
        }
    };
    enterSection();
    int position = 0;
    Line line;
    QString key;
    QString value;
    QStringList list;
    const QString tail = QLatin1Char('/') + valueName;
    const char* bytes = data.constData();
    const int n = data.size();
    while (ReadLineIn(bytes, n, position, line)) {
        const char ch = bytes[line.start];
        if (ch == '[') {
            QString name;
            if (!HeaderName(data, line, name))
                ok = false;
            if (name != currentPrefix) {
                currentPrefix = name;
                current = nullptr;
            }
            enterSection();
            continue;
        }
        if (line.separator == -1) {
            if (ch != ';')
                ok = false;
            continue;
        }
        if (!relevant)
            continue;
        int keyEnd = line.separator;
        while (keyEnd > line.start && (bytes[keyEnd - 1] == ' ' || bytes[keyEnd - 1] == '\t'))
            --keyEnd;
        const char* k = bytes + line.start;
        const int kn = keyEnd - line.start;
        bool direct = false;
        QString child;
        if (byteMatch && !std::memchr(k, '%', std::size_t(kn))) {
            const int m = need.size();
            if (kn < m || !SameKeyBytes(k, need.constData(), m))
                continue;
            const char* rest = k + m;
            const int rn = kn - m;
            if (rn > 0 && IsKeySeparator(rest[0]))
                result.unnamedChild = true;
            const int vn = valueBytes.size();
            direct = rn == vn && SameKeyBytes(rest, valueBytes.constData(), vn);
            if (!direct) {
                const int cn = rn - vn - 1;
                if (cn <= 0 || !IsKeySeparator(rest[cn]) || !SameKeyBytes(rest + cn + 1, valueBytes.constData(), vn))
                    continue;
                if (std::any_of(rest, rest + cn, IsKeySeparator))
                    continue;
                child = QString::fromLatin1(rest, cn);
            }
        } else {
            key = currentPrefix;
            AppendUnescapedKey(k, kn, key);
            if (!key.startsWith(group))
                continue;
            const QStringRef rest = key.midRef(group.size());
            if (rest.startsWith(QLatin1Char('/')))
                result.unnamedChild = true;
            direct = rest == valueName;
            if (!direct) {
                if (rest.size() <= tail.size() || !rest.endsWith(tail))
                    continue;
                const int slash = rest.indexOf(QLatin1Char('/'));
                if (slash != rest.size() - tail.size())
                    continue;
                child = rest.left(slash).toString();
            }
        }
        QVariant decoded;
        const int valueStart = line.separator + 1;
        if (!DecodeValue(bytes + valueStart, line.start + line.length - valueStart, decoded, value, list)) {
            key = currentPrefix;
            AppendUnescapedKey(k, kn, key);
            SkippedValue(key);
            continue;
        }
        if (direct) {
            directs[currentPrefix] = decoded;
            continue;
        }
        if (!current)
            current = &sections[currentPrefix];
        current->push_back(Found{std::move(child), std::move(decoded)});
    }

    // Of equal children the later counts; the children in order, each once.
    std::vector<Found> all;
    for (auto& section : sections) {
        if (all.empty())
            all.swap(section.second);
        else
            all.insert(all.end(), std::make_move_iterator(section.second.begin()),
                       std::make_move_iterator(section.second.end()));
    }
    const auto before = [](const Found& a, const Found& b) { return a.child < b.child; };
    bool strictlyOrdered = true;
    for (std::size_t i = 1; i < all.size() && strictlyOrdered; ++i)
        strictlyOrdered = before(all[i - 1], all[i]);
    if (!strictlyOrdered)
        std::stable_sort(all.begin(), all.end(), before);
    result.values.reserve(result.values.size() + all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!strictlyOrdered && i + 1 < all.size() && all[i + 1].child == all[i].child)
            continue;
        result.values.emplace_back(std::move(all[i].child), std::move(all[i].value));
    }
    // Of the group's own keys the one of the last section counts.
    if (!directs.empty()) {
        result.hasDirect = true;
        result.direct = directs.rbegin()->second;
    }
    return ok;
}

bool LoadFile(const QString& path, QSettings::SettingsMap& map)
{
    map.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() == 0)
        return true;
    QSettings::SettingsMap read;
    if (!ReadFile(file, read))
        return false;
    bool normalized = true;
    for (auto it = read.cbegin(); it != read.cend() && normalized; ++it)
        normalized = IsNormalized(it.key());
    if (normalized) {
        map.swap(read);
        return true;
    }
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        const QString key = NormalizedKey(it.key());
        map.insert(map.cend(), it.key(), key.isEmpty() ? QVariant() : read.value(key));
    }
    return true;
}

QSettings::Format Register()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("conf"), &ReadFile, &WriteFile,
                                                                      Qt::CaseSensitive);
    return format;
}

} // namespace SettingsFormat
