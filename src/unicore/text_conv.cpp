/*
 * Converts text between UTF-8, UTF-16 and Windows-1251, and prints numbers as 8-bit text. The UTF
 * conversions work code point by code point in the code below, while the Windows-1251 pair shares
 * one Qt codec. Broken UTF-8 is replaced and decoding goes on, but an unpaired high surrogate
 * discards the whole UTF-16 input. DoubleToString switches the calling thread to the "C" locale
 * for one print and then restores it.
 */
#include "unicore/text_conv.h"

#include "unicore/exception.h"

#include <QByteArray>
#include <QString>
#include <QTextCodec>

#include <cstdio>
#include <locale.h>

namespace unicore {

namespace {

// Puts the top bits in the lead byte and six bits in each following byte: U+20AC becomes E2 82 AC.
// A lone surrogate is not rejected here and takes the three-byte branch.
void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes UTF-8 the way the platform's UTF-8 code page does: each maximal
// malformed subsequence becomes one U+FFFD.
std::u16string decodeUtf8(const unsigned char* p, size_t n)
{
    std::u16string out;
    // Enough for any input: no sequence gives more UTF-16 units than it has bytes (four bytes give
    // two units).
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        unsigned need = 0;
        uint32_t cp = 0;
        // The range allowed for the next byte. The lead narrows it for the second byte only: E0
        // and F0 raise lo to refuse overlong forms, ED lowers hi to refuse surrogates, and F4
        // lowers hi to stay within U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        } else {
            // 80 to C1 and F5 to FF cannot start a sequence, so each such byte is replaced on its
            // own.
            out += u'\xFFFD';
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (unsigned k = 0; k < need; ++k, ++j) {
            if (j >= n || p[j] < lo || p[j] > hi) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[j] & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        if (!ok) {
            out += u'\xFFFD';
            // The byte that broke the sequence is not consumed but examined again as a lead: E2 82
            // 41 gives U+FFFD and then "A".
            i = j;
            continue;
        }
        if (cp >= 0x10000) {
            // Leaves 20 bits, ten for each surrogate: U+1F600 becomes F600, split into D83D and
            // DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 | (cp >> 10));
            out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i = j;
    }
    return out;
}

QTextCodec* ansiCodec()
{
    static QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
    return codec;
}

} // namespace

std::string Utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return std::string();
            // The reverse of the split in decodeUtf8: D83D DE00 gives back U+1F600. The extra step
            // of i then passes over the low half.
            cp = 0x10000 + (((cp & 0x3FF) << 10) | (text[i + 1] & 0x3FF));
            ++i;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::u16string Utf8ToUtf16(const std::string& bytes)
{
    if (bytes.empty())
        return std::u16string();
    size_t start = 0;
    // A mark standing alone is not skipped; it decodes to U+FEFF, so the result is not empty.
    if (bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xEF
        && static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
        start = 3;
    std::u16string out = decodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()) + start,
                                    bytes.size() - start);
    if (out.empty())
        throw exception("Error converting UTF to ustring (string size)");
    return out;
}

} // namespace unicore

namespace Core {

std::u16string ToWideString(const char* text)
{
    if (!text || !*text)
        return std::u16string();
    const QString s = unicore::ansiCodec()->toUnicode(text);
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

std::u16string ToWideString(const std::string& text)
{
    // Going through c_str() means that a NUL inside the string ends the text.
    return ToWideString(text.c_str());
}

std::string ToNarrowString(const char16_t* text)
{
    if (!text || !*text)
        return std::string();
    size_t n = 0;
    while (text[n])
        ++n;
    const QString s = QString::fromUtf16(text, static_cast<int>(n));
    const QByteArray bytes = unicore::ansiCodec()->fromUnicode(s);
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

namespace {

// The "C" locale: numbers are written with a decimal point whatever the
// user's locale says (the toolkit adopts the user's locale at start-up, and a
// Russian or German one would otherwise turn 3.14 into 3,14).
locale_t classicLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

std::string DoubleToString(double value, unsigned decimals)
{
    char format[32];
    // The doubled percent sign survives as one, so 2 decimals give the format "%.2lf".
    std::snprintf(format, sizeof format, "%%.%ulf", decimals);
    char buffer[32];
    const locale_t classic = classicLocale();
    // uselocale affects the calling thread only, so other threads keep their locale. If the "C"
    // locale could not be created, the number is printed in the current one.
    const locale_t previous = classic ? uselocale(classic) : static_cast<locale_t>(nullptr);
    std::snprintf(buffer, sizeof buffer, format, value);
    if (classic)
        uselocale(previous);
    return buffer;
}

std::string IntToString(int32_t value)
{
    // The longest result, "-2147483648", takes 12 bytes with its NUL.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
    return buffer;
}

} // namespace Core
