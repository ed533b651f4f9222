#include "unicore/stored_variant.h"

#include "unicore/ini_text.h"

#include <cstdint>

namespace unicore {
namespace {

// Type numbers of the encoding (the same in both versions for the kinds
// decoded here).
enum StoredType : uint32_t {
    kInvalid = 0,
    kBool = 1,
    kInt = 2,
    kUInt = 3,
    kLongLong = 4,
    kULongLong = 5,
    kDouble = 6,
    kChar = 7,
    kMap = 8,
    kList = 9,
    kString = 10,
    kStringList = 11,
    kByteArray = 12,
    kBitArray = 13,
    kDate = 14,
    kTime = 15,
    kDateTime = 16,
    kUrl = 17,
    kRect = 19,
    kRectF = 20,
    kSize = 21,
    kSizeF = 22,
    kLine = 23,
    kLineF = 24,
    kPoint = 25,
    kPointF = 26,
    kHash = 28,
    kColor = 67,
};

// A walk over the encoding: every read is checked against the bytes left.
class Walker {
public:
    Walker(const QByteArray& bytes, int version)
        : data_(reinterpret_cast<const unsigned char*>(bytes.constData())), size_(uint64_t(bytes.size())),
          version_(version)
    {
    }

    bool Variant(int depth)
    {
        if (depth > kMaxStoredVariantDepth)
            return false;
        uint32_t type;
        if (!U32(type))
            return false;
        if (version_ >= QDataStream::Qt_4_2 && !Skip(1)) // the null flag
            return false;
        switch (type) {
        case kInvalid:
            // Older encodings write a string after an invalid variant.
            return version_ >= QDataStream::Qt_5_0 || String();
        case kBool: return Skip(1);
        case kInt:
        case kUInt: return Skip(4);
        case kLongLong:
        case kULongLong:
        case kDouble: return Skip(8);
        case kChar: return Skip(2);
        case kMap:
        case kHash: return Pairs(depth);
        case kList: return Variants(depth);
        case kString: return String();
        case kStringList: return Strings();
        case kByteArray: return Bytes();
        case kBitArray: return Bits();
        case kDate: return Date();
        case kTime: return Skip(4);
        case kDateTime: return DateTime();
        case kUrl: return version_ >= QDataStream::Qt_4_4 ? String() : Bytes();
        case kRect:
        case kSize:
        case kPoint: return Skip(type == kRect ? 16 : 8);
        case kLine: return Skip(16);
        case kRectF:
        case kLineF: return Skip(32);
        case kSizeF:
        case kPointF: return Skip(16);
        case kColor: return Skip(11); // colour model, alpha, red, green, blue, padding
        default: return false;
        }
    }

private:
    bool Skip(uint64_t n)
    {
        if (n > size_ - at_)
            return false;
        at_ += n;
        return true;
    }
    bool U32(uint32_t& v)
    {
        if (size_ - at_ < 4)
            return false;
        const unsigned char* p = data_ + at_;
        v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        at_ += 4;
        return true;
    }
    bool I8(int& v)
    {
        if (size_ - at_ < 1)
            return false;
        v = static_cast<signed char>(data_[at_++]);
        return true;
    }
    // A byte array: its length (all ones for a null array), then its bytes.
    bool Bytes()
    {
        uint32_t n;
        if (!U32(n))
            return false;
        return n == 0xFFFFFFFFu || Skip(n);
    }
    // A string: its length in bytes (even; all ones for a null string).
    bool String()
    {
        uint32_t n;
        if (!U32(n))
            return false;
        if (n == 0xFFFFFFFFu)
            return true;
        return (n & 1) == 0 && Skip(n);
    }
    bool Bits()
    {
        uint32_t bits;
        if (!U32(bits))
            return false;
        return Skip((uint64_t(bits) + 7) / 8);
    }
    bool Date() { return Skip(version_ >= QDataStream::Qt_5_0 ? 8 : 4); }
    bool DateTime()
    {
        if (!Date() || !Skip(4))
            return false;
        int zoneKind; // 0 local time, 1 UTC, 2 offset from UTC, 3 named zone
        if (!I8(zoneKind))
            return false;
        if (version_ < QDataStream::Qt_5_2)
            return true;
        if (zoneKind == 2) // offset from UTC: its seconds follow
            return Skip(4);
        return zoneKind == 0 || zoneKind == 1; // a named time zone is not decoded
    }
    // Counted elements: a successful walk over all of them shows that the
    // count fits in the bytes, so room reserved for it stays bounded.
    bool Strings()
    {
        uint32_t n;
        if (!U32(n))
            return false;
        for (uint32_t i = 0; i < n; ++i)
            if (!String())
                return false;
        return true;
    }
    bool Variants(int depth)
    {
        uint32_t n;
        if (!U32(n))
            return false;
        for (uint32_t i = 0; i < n; ++i)
            if (!Variant(depth + 1))
                return false;
        return true;
    }
    bool Pairs(int depth)
    {
        uint32_t n;
        if (!U32(n))
            return false;
        for (uint32_t i = 0; i < n; ++i)
            if (!String() || !Variant(depth + 1))
                return false;
        return true;
    }

    const unsigned char* data_;
    uint64_t size_;
    uint64_t at_ = 0;
    int version_;
};

} // namespace

bool StoredVariantIsBounded(const QByteArray& bytes, int version)
{
    if (version != QDataStream::Qt_4_0 && version != QDataStream::Qt_5_6)
        return false;
    Walker w(bytes, version);
    return w.Variant(0);
}

bool DecodeStoredVariant(const QByteArray& bytes, int version, QVariant& out)
{
    out = QVariant();
    if (!StoredVariantIsBounded(bytes, version))
        return false;
    QDataStream stream(bytes);
    stream.setVersion(version);
    stream >> out;
    if (stream.status() != QDataStream::Ok) {
        out = QVariant();
        return false;
    }
    return true;
}

bool StoredVariantOfText(const QString& text, QByteArray& bytes, int& version)
{
    if (!text.startsWith(QLatin1Char('@')) || !text.endsWith(QLatin1Char(')')))
        return false;
    int offset;
    if (text.startsWith(QLatin1String("@Variant("))) {
        offset = 9;
        version = QDataStream::Qt_4_0;
    } else if (text.startsWith(QLatin1String("@DateTime("))) {
        offset = 10;
        version = QDataStream::Qt_5_6;
    } else {
        return false;
    }
    bytes = text.midRef(offset).toLatin1();
    return true;
}

namespace {

bool TextDecodes(const QString& text)
{
    QByteArray bytes;
    int version;
    if (!StoredVariantOfText(text, bytes, version))
        return true;
    return StoredVariantIsBounded(bytes, version);
}

} // namespace

std::vector<UndecodableIniValue> FindUndecodableIniValues(const QByteArray& data)
{
    std::vector<UndecodableIniValue> bad;
    const char* bytes = data.constData();
    const int n = data.size();
    int position = 0;
    ini::Line line;
    QString text;
    QStringList list;
    QString section;
    while (ini::ReadLine(bytes, n, position, line)) {
        if (bytes[line.start] == '[') {
            // The section, for the key named in the log: up to its "]".
            int close = line.start + 1;
            while (close < line.start + line.length && bytes[close] != ']')
                ++close;
            const QByteArray raw = QByteArray(bytes + line.start + 1, close - line.start - 1).trimmed();
            section.clear();
            if (raw.compare("general", Qt::CaseInsensitive) != 0) {
                ini::AppendUnescapedKey(raw.constData(), raw.size(), section);
                if (!section.isEmpty())
                    section += QLatin1Char('/');
            }
            continue;
        }
        if (line.separator < 0)
            continue;
        const int valueStart = line.separator + 1;
        bool ok = true;
        if (ini::UnescapeValue(bytes + valueStart, line.start + line.length - valueStart, text, list)) {
            for (const QString& item : list)
                ok = ok && TextDecodes(item);
        } else {
            ok = TextDecodes(text);
        }
        if (ok)
            continue;
        UndecodableIniValue v;
        v.start = line.start;
        v.length = line.length;
        int keyEnd = line.separator;
        while (keyEnd > line.start && (bytes[keyEnd - 1] == ' ' || bytes[keyEnd - 1] == '\t'))
            --keyEnd;
        v.key = section;
        ini::AppendUnescapedKey(bytes + line.start, keyEnd - line.start, v.key);
        bad.push_back(v);
    }
    return bad;
}

QByteArray WithoutIniLines(const QByteArray& data, const std::vector<UndecodableIniValue>& lines)
{
    QByteArray out = data;
    for (const UndecodableIniValue& v : lines) {
        for (int i = v.start; i < v.start + v.length && i < out.size(); ++i)
            out[i] = ' ';
    }
    return out;
}

bool DropUndecodableIniValues(QByteArray& data, QStringList& skipped)
{
    // Only a value starting with "@" (written or escaped) is typed.
    if (!data.contains('@') && !data.contains('\\'))
        return false;
    bool changed = false;
    // Blanked lines leave every other line as it was, so one round does; the
    // loop only makes sure of it (a blanked line holds no key, so it ends).
    while (true) {
        const std::vector<UndecodableIniValue> bad = FindUndecodableIniValues(data);
        if (bad.empty())
            break;
        for (const UndecodableIniValue& v : bad)
            skipped.append(v.key);
        data = WithoutIniLines(data, bad);
        changed = true;
    }
    return changed;
}

} // namespace unicore
