/*
 * Holds the conversions behind the attribute kinds: text to number and back, bytes to hex digits,
 * enum names to indices and names to textures. The free functions at the top do the parsing and
 * clamping, and the attribute methods pass their values through them. Nothing here reports an
 * error: input that cannot be converted ends in a fallback or leaves the value as it was. Texture
 * attributes also take and give back counted references here.
 */
#include "engine/attributes/attribute.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

#include "engine/foundation/parse_number.h"

namespace vxe {
namespace vxl {

namespace {

// The C library's atoi, without its undefined behaviour on overflow.
int32_t textToInt(const char* t)
{
    if (!t)
        return 0;
    // strtol stops at the first character that is no digit, so "12abc" gives 12 and "abc" gives 0.
    // It clamps to the range of long; the tests below narrow that to 32 bits.
    const long v = std::strtol(t, nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

float textToFloat(const char* t)
{
    float f = 0.0f;
    parseFloat(t, f);
    return f;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

} // namespace

int32_t truncateToInt(float f)
{
    // NaN alone differs from itself; it gets 0 because converting it would be undefined.
    if (f != f)
        return 0;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    // INT32_MAX has no exact float, so the test uses 2^31, the first float above the range;
    // 2147483520 is the largest float that goes on to the cast.
    if (f >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(f);
}

namespace {
// The "C" locale: the toolkit adopts the user's locale at start-up, and a
// Russian or German one would write 1.5 as 1,500000, which the number lists
// of attribute sets then read back as two numbers.
locale_t classicLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
} // namespace

stringc floatText(float f)
{
    // Room enough: the largest float has 39 digits before the point, and sign, point, six decimals
    // and terminator add nine.
    char buffer[320];
    const locale_t classic = classicLocale();
    // uselocale switches just the calling thread and returns the locale set before, which is put
    // back after the write. If the classic locale could not be made, the current one is used.
    const locale_t previous = classic ? uselocale(classic) : static_cast<locale_t>(nullptr);
    std::snprintf(buffer, sizeof(buffer), "%0.6f", static_cast<double>(f));
    if (classic)
        uselocale(previous);
    return stringc(buffer);
}

bool equalsIgnoreAsciiCase(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    for (; *a && *b; ++a, ++b)
        if (stringc::lower(*a) != stringc::lower(*b))
            return false;
    // The loop ends with the shorter text, so this is what tells "tru" from "true".
    return *a == 0 && *b == 0;
}

// ------------------------------------------------------------ int, float, bool

void CIntAttribute::assignText(const char* t) { Value = textToInt(t); }

void CFloatAttribute::assignText(const char* t) { Value = textToFloat(t); }

void CBoolAttribute::assignText(const char* t) { Value = t && std::strcmp(t, "true") == 0; }

// --------------------------------------------------------------------- string

CStringAttribute::CStringAttribute(const char* name, const char* value) : IAttribute(name), IsStringW(false)
{
    assignText(value);
}

CStringAttribute::CStringAttribute(const char* name, const char16_t* value) : IAttribute(name), IsStringW(true)
{
    assignTextW(value);
}

CStringAttribute::CStringAttribute(const char* name, const void* bytes, int32_t count)
    : IAttribute(name), IsStringW(false)
{
    assignBytes(bytes, count);
}

void CStringAttribute::setText(const stringc& text)
{
    if (IsStringW)
        ValueW = widen(text);
    else
        Value = text;
}

int32_t CStringAttribute::asInt() { return textToInt(valueText().c_str()); }
float CStringAttribute::asFloat() { return textToFloat(valueText().c_str()); }
bool CStringAttribute::asBool() { return equalsIgnoreAsciiCase(valueText().c_str(), "true"); }
stringc CStringAttribute::asText() { return valueText(); }
stringw CStringAttribute::asTextW() { return IsStringW ? ValueW : widen(Value); }
void CStringAttribute::assignInt(int32_t i) { setText(stringc(i)); }
void CStringAttribute::assignFloat(float f) { setText(floatText(f)); }

void CStringAttribute::assignText(const char* t)
{
    if (IsStringW)
        ValueW = t;
    else
        Value = t;
}

void CStringAttribute::assignTextW(const char16_t* t)
{
    if (IsStringW)
        ValueW = t;
    else
        Value = t;
}

// Stores two hex digits per byte, high half first: the bytes 0x0A and 0xFF become "0aff". Null or
// no bytes give an empty text.
void CStringAttribute::assignBytes(const void* bytes, int32_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    if (bytes && count > 0) {
        const auto* b = static_cast<const uint8_t*>(bytes);
        text.reserve(static_cast<size_t>(count) * 2);
        for (int32_t i = 0; i < count; ++i) {
            text.push_back(digits[b[i] >> 4]);
            text.push_back(digits[b[i] & 0xF]);
        }
    }
    Value = text.c_str();
}

void CStringAttribute::copyBytes(void* buffer, int32_t maxCount)
{
    if (!buffer || maxCount <= 0)
        return;
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, static_cast<size_t>(maxCount));
    const char* c = Value.c_str();
    const uint32_t length = Value.size();
    for (int32_t i = 0; i < maxCount && 2u * static_cast<uint32_t>(i) < length; ++i) {
        const char high = c[2 * i];
        const char low = c[2 * i + 1];
        // An odd last digit becomes the high half of its byte: "abc" gives 0xAB and 0xC0. Bytes
        // after it stay zero from the memset.
        if (!low) {
            out[i] = static_cast<uint8_t>(16 * hexDigit(high));
            break;
        }
        out[i] = static_cast<uint8_t>(16 * hexDigit(high) + hexDigit(low));
    }
}

// ----------------------------------------------------------------------- enum

int32_t CEnumAttribute::asInt()
{
    for (uint32_t i = 0; i < EnumLiterals.size(); ++i)
        if (equalsIgnoreAsciiCase(EnumLiterals[i].c_str(), Value.c_str()))
            return static_cast<int32_t>(i);
    return -1;
}

void CEnumAttribute::assignInt(int32_t i)
{
    if (i >= 0 && static_cast<uint32_t>(i) < EnumLiterals.size())
        Value = EnumLiterals[static_cast<uint32_t>(i)];
    else
        Value = "";
}

void CEnumAttribute::assignEnum(const char* value, const char* const* literals)
{
    // The literals end with a null pointer, which the count looks for. A null array leaves the
    // present list and sets just the value.
    if (literals) {
        uint32_t n = 0;
        while (literals[n])
            ++n;
        EnumLiterals.resizeBuffer(n);
        for (uint32_t i = 0; i < n; ++i)
            EnumLiterals.push_back(stringc(literals[i]));
    }
    assignText(value);
}

// -------------------------------------------------------------------- texture

CTextureAttribute::CTextureAttribute(const char* name, vxr::ITexture* texture, vxr::IVideoDriver* driver)
    : IAttribute(name), Driver(driver)
{
    if (Driver)
        Driver->grab();
    assignTexture(texture);
}

CTextureAttribute::~CTextureAttribute()
{
    if (Driver)
        Driver->drop();
    if (Texture)
        Texture->drop();
}

stringw CTextureAttribute::asTextW() { return Texture ? Texture->getName() : stringw(); }

void CTextureAttribute::assignTexture(vxr::ITexture* t)
{
    if (t == Texture)
        return;
    // The new texture is grabbed before the old one is dropped, so it survives even if the old one
    // held its last reference.
    if (t)
        t->grab();
    if (Texture)
        Texture->drop();
    Texture = t;
}

void CTextureAttribute::assignText(const char* t)
{
    if (!Driver)
        return;
    // An empty name clears the texture. Without a driver no name can be looked up, so even an
    // empty one changes nothing.
    if (!t || !*t) {
        assignTexture(nullptr);
        return;
    }
    assignTexture(Driver->getTextureByName(stringw(t)));
}

// --------------------------------------------------------------- user pointer

stringw CUserPointerAttribute::asTextW()
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "0x%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(Value)));
    return stringw(buffer);
}

void CUserPointerAttribute::assignText(const char* t)
{
    unsigned v = 0;
    if (t && std::sscanf(t, "0x%x", &v) == 1)
        Value = reinterpret_cast<void*>(static_cast<uintptr_t>(v));
}

} // namespace vxl
} // namespace vxe
