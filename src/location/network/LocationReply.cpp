/*
 * Turns the bytes of a server reply into a location record. The text is decoded, Reader builds a
 * tree of Value nodes by recursive descent, and Find looks a key up anywhere in that tree, so the
 * nesting of the reply does not matter. ParseLocationReply then checks the coordinates and limits
 * the accuracy by the kind of source. A reply that does not parse becomes an empty tree and takes
 * the same path, ending with ok false.
 */
#include "location/network/LocationReply.h"

#include <QString>
#include <QTextCodec>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace Location {
namespace location_reply_detail {

// The reply read as a JSON tree. The toolkit's own reader keeps the memory
// of a value that a repeated key replaces; a hostile server could make it
// keep some on every reply, so the reply is read here.
struct Value {
    // The kind tells which field counts: number (1 or 0 for a Boolean), text, items or members.
    // Undefined means that nothing was found and differs from Null, which is a value the server
    // wrote.
    enum Kind { Undefined, Null, Boolean, Number, String, Array, Object };
    Kind kind = Undefined;
    double number = 0;
    QString text;
    // Children are held by value, so the whole tree goes away with its root.
    std::vector<Value> items;
    // Object members sorted by key, each key once (the last one written).
    std::vector<std::pair<QString, Value>> members;
};

// A strict JSON reader (RFC 8259) over the decoded text. The root is an
// object or an array; nothing but white space may follow it.
class Reader {
public:
    // Keeps pointers into the text, which must outlive the reader. Reading moves p_ forward for
    // good, so a reader serves for one document.
    explicit Reader(const QString& text) : p_(text.constData()), end_(text.constData() + text.size()) {}

    // On false the root may hold a half-read tree with unsorted members, so the caller has to
    // discard it.
    bool Document(Value& root)
    {
        Space();
        if (p_ == end_ || (*p_ != QLatin1Char('{') && *p_ != QLatin1Char('[')))
            return false;
        if (!Read(root, 0))
            return false;
        Space();
        return p_ == end_;
    }

private:
    // As deep as any reader of this reply goes and far past it.
    enum { kNestingLimit = 1024 };

    void Space()
    {
        while (p_ != end_ && (*p_ == QLatin1Char(' ') || *p_ == QLatin1Char('\t') || *p_ == QLatin1Char('\n') ||
                              *p_ == QLatin1Char('\r')))
            ++p_;
    }
    // Skips white space even when the character does not match, but leaves p_ on that character.
    // The callers rely on this to try ',' first and the closing bracket next.
    bool Take(char c)
    {
        Space();
        if (p_ == end_ || *p_ != QLatin1Char(c))
            return false;
        ++p_;
        return true;
    }
    bool Word(const char* word)
    {
        // A mismatch leaves p_ inside the word, which does no harm because a false result ends the
        // whole read. For "nullx" the word matches and the caller then stumbles over the x.
        for (const char* w = word; *w; ++w, ++p_)
            if (p_ == end_ || *p_ != QLatin1Char(*w))
                return false;
        return true;
    }

    bool Read(Value& value, int depth)
    {
        Space();
        if (p_ == end_)
            return false;
        const QChar c = *p_;
        if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            // The depth is the number of containers around this one, the root being at 0. So 1024
            // nested containers are read and the next is refused, which bounds the recursion and
            // with it the stack.
            if (depth >= kNestingLimit)
                return false;
            ++p_;
            return c == QLatin1Char('{') ? ReadObject(value, depth + 1) : ReadArray(value, depth + 1);
        }
        if (c == QLatin1Char('"')) {
            value.kind = Value::String;
            return ReadString(value.text);
        }
        if (c == QLatin1Char('t') || c == QLatin1Char('f')) {
            value.kind = Value::Boolean;
            value.number = c == QLatin1Char('t');
            return Word(c == QLatin1Char('t') ? "true" : "false");
        }
        if (c == QLatin1Char('n')) {
            value.kind = Value::Null;
            return Word("null");
        }
        // Whatever starts no other value is tried as a number; ReadNumber refuses it if it is
        // none.
        value.kind = Value::Number;
        return ReadNumber(value.number);
    }

    bool ReadObject(Value& value, int depth)
    {
        value.kind = Value::Object;
        if (Take('}'))
            return true;
        do {
            Space();
            std::pair<QString, Value> member;
            // A key is required after each comma, so {"a":1,} fails here on the closing brace.
            if (p_ == end_ || *p_ != QLatin1Char('"') || !ReadString(member.first) || !Take(':') ||
                !Read(member.second, depth))
                return false;
            value.members.push_back(std::move(member));
        } while (Take(','));
        if (!Take('}'))
            return false;
        // Sorted by key; of a repeated key the last one stays.
        std::stable_sort(value.members.begin(), value.members.end(),
                         [](const std::pair<QString, Value>& a, const std::pair<QString, Value>& b) {
                             return a.first < b.first;
                         });
        // The stable sort left equal keys in the order they were written, so each overwrites the
        // one before: {"a":1,"a":2} keeps 2. Find depends on the sorted order for its binary
        // search.
        std::vector<std::pair<QString, Value>> unique;
        unique.reserve(value.members.size());
        for (auto& member : value.members) {
            if (!unique.empty() && unique.back().first == member.first)
                unique.back() = std::move(member);
            else
                unique.push_back(std::move(member));
        }
        value.members.swap(unique);
        return true;
    }

    bool ReadArray(Value& value, int depth)
    {
        value.kind = Value::Array;
        if (Take(']'))
            return true;
        do {
            // The element is added first and read in place. The reference stays good during the
            // nested read, which grows only the vectors of the element itself. In [1,] the element
            // after the comma fails as a number.
            value.items.emplace_back();
            if (!Read(value.items.back(), depth))
                return false;
        } while (Take(','));
        return Take(']');
    }

    static int Hex(QChar c)
    {
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    }

    // At the opening quote.
    bool ReadString(QString& out)
    {
        // Steps over the quote without checking it; the callers have already seen it there.
        ++p_;
        while (p_ != end_) {
            const QChar c = *p_++;
            if (c == QLatin1Char('"'))
                return true;
            // Raw control characters are not allowed in a JSON string; a line break has to come as
            // an escape.
            if (c.unicode() < 0x20)
                return false;
            if (c != QLatin1Char('\\')) {
                out += c;
                continue;
            }
            if (p_ == end_)
                return false;
            const QChar e = *p_++;
            switch (e.unicode()) {
            case '"': out += QLatin1Char('"'); break;
            case '\\': out += QLatin1Char('\\'); break;
            case '/': out += QLatin1Char('/'); break;
            case 'b': out += QChar(0x08); break;
            case 'f': out += QChar(0x0c); break;
            case 'n': out += QChar(0x0a); break;
            case 'r': out += QChar(0x0d); break;
            case 't': out += QChar(0x09); break;
            case 'u': {
                // Checked once for all four digits, so the loop below can advance without testing
                // for the end.
                if (end_ - p_ < 4)
                    return false;
                int code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = Hex(*p_++);
                    if (digit < 0)
                        return false;
                    code = code * 16 + digit;
                }
                // Four digits give one UTF-16 unit: 041c runs through 0, 4 and 65 to 1052. A
                // character beyond that range comes as two escapes, whose units end up side by
                // side as a surrogate pair.
                out += QChar(ushort(code));
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    bool Digits()
    {
        const QChar* start = p_;
        while (p_ != end_ && p_->unicode() >= '0' && p_->unicode() <= '9')
            ++p_;
        return p_ != start;
    }

    bool ReadNumber(double& number)
    {
        const QChar* start = p_;
        if (*p_ == QLatin1Char('-'))
            ++p_;
        // A leading zero stands alone: of "01" only the 0 is read, and the caller then fails on
        // the 1.
        if (p_ != end_ && *p_ == QLatin1Char('0'))
            ++p_;
        else if (!Digits())
            return false;
        if (p_ != end_ && *p_ == QLatin1Char('.')) {
            ++p_;
            if (!Digits())
                return false;
        }
        if (p_ != end_ && (*p_ == QLatin1Char('e') || *p_ == QLatin1Char('E'))) {
            ++p_;
            if (p_ != end_ && (*p_ == QLatin1Char('+') || *p_ == QLatin1Char('-')))
                ++p_;
            if (!Digits())
                return false;
        }
        bool ok = false;
        number = QString(start, int(p_ - start)).toDouble(&ok);
        return ok; // a number beyond the reals spoils the document
    }

    const QChar* p_;
    const QChar* end_;
};

// One lasting object, so that Find can return a reference even when there is nothing to refer to.
const Value& UndefinedValue()
{
    static const Value undefined;
    return undefined;
}

// The first value of the key: the object's own member, else the first found
// in its members' values in turn (depth first, members in key order), at
// most 32 levels deep.
const Value& Find(const Value& value, const QString& key, int depth = 0)
{
    if (depth > 32)
        return UndefinedValue();
    if (value.kind == Value::Object) {
        const auto own = std::lower_bound(
            value.members.begin(), value.members.end(), key,
            [](const std::pair<QString, Value>& member, const QString& k) { return member.first < k; });
        // The object's own member wins over deeper ones: {"a":{"x":1},"x":2} gives 2 for x. A
        // member that is null also counts as found and ends the search. The reference points into
        // the tree and is valid only as long as it is.
        if (own != value.members.end() && own->first == key)
            return own->second;
        for (const auto& member : value.members) {
            const Value& found = Find(member.second, key, depth + 1);
            if (found.kind != Value::Undefined)
                return found;
        }
    } else if (value.kind == Value::Array) {
        for (const Value& item : value.items) {
            const Value& found = Find(item, key, depth + 1);
            if (found.kind != Value::Undefined)
                return found;
        }
    }
    return UndefinedValue();
}

// Takes the first value Find gives and looks no further if it is of another kind; a number written
// as a string counts as absent.
boost::optional<double> Number(const Value& root, const char* key)
{
    const Value& value = Find(root, QString::fromLatin1(key));
    if (value.kind != Value::Number || !std::isfinite(value.number))
        return boost::none;
    return value.number;
}

} // namespace location_reply_detail

nvLocation::Data::Location ParseLocationReply(const QByteArray& bytes, bool& ok)
{
    using location_reply_detail::Number;
    const LocationParams& params = GetLocationParams();
    nvLocation::Data::Location location;
    // Whatever follows a zero byte is cut off before decoding.
    const int zero = bytes.indexOf('\0');
    const QByteArray narrow = zero < 0 ? bytes : bytes.left(zero);
    QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
    // Both encodings agree on ASCII, so the keys, numbers and source names read the same if the
    // codec is not available.
    const QString text = codec ? codec->toUnicode(narrow) : QString::fromLatin1(narrow);
    location_reply_detail::Value root;
    // Drops what was read before the error, so a reply cut off after its coordinates yields no
    // position.
    if (!location_reply_detail::Reader(text).Document(root))
        root = location_reply_detail::Value();
    // Coordinates off the globe are no position: the record stays invalid.
    location.latitude = Number(root, "latitude");
    location.longitude = Number(root, "longitude");
    // The limits themselves are valid: 90 stays, 90.1 becomes none.
    if (location.latitude && !(*location.latitude >= -90.0 && *location.latitude <= 90.0))
        location.latitude = boost::none;
    if (location.longitude && !(*location.longitude >= -180.0 && *location.longitude <= 180.0))
        location.longitude = boost::none;
    location.altitude = Number(root, "altitude");
    const boost::optional<double> reported = Number(root, "accuracy");
    if (!reported) {
        location.accuracy = double(params.defaultNetworkAccuracy);
    } else {
        const location_reply_detail::Value& referenceValue =
            location_reply_detail::Find(root, QStringLiteral("reference"));
        const QString reference =
            referenceValue.kind == location_reply_detail::Value::String ? referenceValue.text : QString();
        // The lower limit for a reference that is absent, not a string or not listed below. The
        // comparison is case-sensitive, so "GPS" also ends up here.
        int lower = params.minAccuracyOther;
        if (reference == QLatin1String("gps"))
            lower = params.minAccuracyGps;
        else if (reference == QLatin1String("wifi"))
            lower = params.minAccuracyWifi;
        else if (reference == QLatin1String("gsm") || reference == QLatin1String("cell"))
            lower = params.minAccuracyCell;
        else if (reference == QLatin1String("ip") || reference == QLatin1String("geoip"))
            lower = params.minAccuracyIp;
        // With limits of 100 and 5000, a reported 5 becomes 100 and 9000 becomes 5000. The maximum
        // is applied last and wins if the lower limit exceeds it.
        location.accuracy = std::min(std::max(*reported, double(lower)), double(params.maxNetworkAccuracy));
        location.verticalAccuracy = *reported;
    }
    // Tests that both values are present, not that they are nonzero, so 0, 0 is a position. A
    // missing altitude does not matter.
    ok = location.latitude && location.longitude;
    return location;
}

} // namespace Location
