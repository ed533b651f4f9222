/*
 * Splits INI text into logical lines and decodes the raw bytes of keys and values into Qt strings.
 * ReadLine works through one buffer over repeated calls, with the caller carrying the position
 * between them, and reports where a line and its first equals sign outside quotes lie. It leaves
 * escapes and quotes in place: AppendUnescapedKey resolves the percent escapes and backslashes of
 * a key, UnescapeValue the backslash escapes, quotes and commas of a value. Both decoders first
 * look for bytes that need special care and convert plain text in one go.
 */
#include "unicore/ini_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace unicore {
namespace ini {
namespace {

// Bits that can be combined: a line feed and a carriage return carry both.
enum CharFlags : unsigned char { Space = 1, Special = 2 };

// The fixed 256-entry character table of the line splitter.
constexpr unsigned char Flags(unsigned c)
{
    return static_cast<unsigned char>(((c == '\t' || c == '\n' || c == '\r' || c == ' ') ? Space : 0)
                                      | ((c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\')
                                             ? Special
                                             : 0));
}

// Filled at compile time, so it is ready before any static object's constructor runs.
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

// The cast matters where char is signed: a byte above 127 would otherwise give a negative index.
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
    // Checked before any digit is read, so an escape cut off by the end of the text is refused as
    // a whole.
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

// Text of UTF-8 bytes. ASCII reads the same as Latin-1, whose conversion
// is the cheaper; empty text keeps the UTF-8 conversion's own result.
QString DecodeText(const char* bytes, int n)
{
    // Collects the bits of all bytes: a single non-ASCII byte lifts it to 0x80 or more.
    unsigned char high = 0;
    for (int k = 0; k < n; ++k)
        high |= static_cast<unsigned char>(bytes[k]);
    return n > 0 && high < 0x80 ? QString::fromLatin1(bytes, n) : QString::fromUtf8(bytes, n);
}

void TrimTrailingBlanks(QString& s)
{
    int n = s.size();
    while (n > 0 && (s[n - 1] == QLatin1Char(' ') || s[n - 1] == QLatin1Char('\t')))
        --n;
    s.truncate(n);
}

} // namespace

// Reads the next logical line of data[0, n).
bool ReadLine(const char* data, int n, int& position, Line& line)
{
    // Also passes the line break at which the previous call stopped. For "a=1", a line feed and
    // "b=2", the first call gives start 0, length 3, separator 1 and position 3; the second gives
    // start 4, length 3 and separator 5.
    int i = position;
    while (i < n && IsSpace(data[i]))
        ++i;
    int lineStart = i;
    // An index into data, not relative to the line's start; it stays -1 when the line has no
    // separator.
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
            // Leading breaks were skipped above, so this happens after a comment, whose line feed
            // then stands at the line's start. Without moving the start, that feed would end an
            // empty line and stop the reading early.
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
            // Steps over the escaped byte as well, so that an escaped quote, semicolon or line
            // break has no effect here. A carriage return and line feed pair counts as one break,
            // in either order.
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
            // the one special character left is ';'
            if (i == lineStart) {
                // A comment line: skip to the next line feed.
                while (i < n && data[i] != '\n')
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                // The semicolon is not consumed: the next call starts on it and skips the rest as
                // a comment.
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
    // A line break or semicolon ends a line only once it has some bytes, so false means that the
    // data is used up.
    return line.length > 0;
}

void AppendUnescapedKey(const char* bytes, int n, QString& result)
{
    if (n <= 0)
        return;
    // Without a "%" escape every byte is one Latin-1 character and "\\" is
    // the group separator "/": one conversion, then the separators.
    if (!std::memchr(bytes, '%', std::size_t(n))) {
        // The result may already hold text, such as a group prefix; only the part appended here
        // has its backslashes replaced.
        const int base = result.size();
        result += QLatin1String(bytes, n);
        if (std::memchr(bytes, '\\', std::size_t(n))) {
            // Taken after the append, which may move the string's storage.
            QChar* out = result.data() + base;
            for (int i = 0; i < n; ++i) {
                if (bytes[i] == '\\')
                    out[i] = QLatin1Char('/');
            }
        }
        return;
    }
    // Enough for the whole key, since no byte yields more than one character.
    result.reserve(result.size() + n);
    for (int i = 0; i < n; ++i) {
        const char ch = bytes[i];
        if (ch == '\\') {
            result += QLatin1Char('/');
        } else if (ch == '%') {
            // "%U0416" gives the one UTF-16 unit 0x0416 and "%20" a space. The steps of 5 and 2
            // leave the last byte to the loop's own increment.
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
            // A malformed escape keeps its percent sign, and the bytes after it are read as
            // ordinary ones: "%zz" stays "%zz".
            result += QLatin1Char('%');
        } else {
            result += QChar(static_cast<ushort>(static_cast<unsigned char>(ch)));
        }
    }
}

// Returns true with the items in list and text cleared, or false with the value in text and list
// empty. A comma outside quotes is what makes a list.
bool UnescapeValue(const char* bytes, int n, QString& text, QStringList& list)
{
    int i = 0;
    bool inQuotes = false;
    // Unlike inQuotes, stays set until the item ends, so that finishItem leaves the blanks of a
    // quoted item alone.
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
        // An empty or blank value ends here too, as empty text and not as a list.
        if (j == n) {
            // Trailing blanks go before the decoding: no byte of a UTF-8
            // sequence is a blank.
            int end = n;
            while (end > i && (bytes[end - 1] == ' ' || bytes[end - 1] == '\t'))
                --end;
            text = DecodeText(bytes + i, end - i);
            return false;
        }
        // A list without escapes or quotes: items between the commas, without
        // their surrounding blanks.
        while (j < n && bytes[j] != '\\' && bytes[j] != '"')
            ++j;
        if (j == n) {
            list.reserve(int(std::count(bytes + i, bytes + n, ',')) + 1);
            int from = i;
            // For "a, b ," the items are "a", "b" and an empty one: a comma at the end still opens
            // a last item.
            while (true) {
                int to = from;
                while (to < n && bytes[to] != ',')
                    ++to;
                int end = to;
                while (end > from && (bytes[end - 1] == ' ' || bytes[end - 1] == '\t'))
                    --end;
                list.append(DecodeText(bytes + from, end - from));
                if (to == n)
                    break;
                from = to + 1;
                while (from < n && (bytes[from] == ' ' || bytes[from] == '\t'))
                    ++from;
            }
            text.clear();
            return true;
        }
    }
    // Starts again at the first byte that is not a blank, since the scans above moved only j.
    while (i < n) {
        const char ch = bytes[i];
        if (ch == '\\') {
            ++i;
            // A lone backslash at the end is dropped.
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
                        // Takes as many digits as follow and keeps the low 16 bits: "\x12345"
                        // gives 0x2345. With no digit after the x, nothing is added.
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
                    // "\101" goes 1, 8, 65 and gives "A". The number of digits is not limited to
                    // three.
                    v = (v * 8 + static_cast<uint32_t>(bytes[i] - '0')) & 0xFFFFu;
                    ++i;
                }
                item += QChar(static_cast<ushort>(v));
                break;
            }
            case '\n':
            case '\r':
                // An escaped line break joins two lines and adds nothing. The second byte is taken
                // only if it differs, so of two line feeds the second stays in the value.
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
            // Must run before quoted is reset, because it decides by that flag whether to trim.
            finishItem();
            list.append(item);
            item.clear();
            quoted = false;
            isList = true;
            ++i;
            skipBlanks();
        } else {
            int j = i + 1;
            // The bytes it stops at are ASCII and never occur inside a UTF-8 sequence, so no
            // character is split between two conversions.
            while (j < n && bytes[j] != '\\' && bytes[j] != '"' && bytes[j] != ',')
                ++j;
            if (ch == ',') // a comma inside quotes
                j = i + 1;
            item += QString::fromUtf8(bytes + i, j - i);
            i = j;
        }
    }
    // The last item has no comma after it to finish it.
    finishItem();
    if (isList) {
        list.append(item);
        text.clear();
    } else {
        text = item;
    }
    return isList;
}

} // namespace ini
} // namespace unicore
