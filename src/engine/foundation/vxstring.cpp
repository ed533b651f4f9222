/*
 * Turns UTF-8 bytes into UTF-16 units, writes integers as decimal text, hands out two shared
 * strings and matches a name's extension against three candidates. The decoder makes one forward
 * pass and has no failure result, because bytes that don't decode still produce a unit each. The
 * two string accessors return function-local statics, built on first call, so callers hold
 * references to the same objects.
 */
#include "engine/foundation/vxstring.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vxe {
namespace detail {

// dst needs room for n units: no sequence yields more units than it has bytes. No terminator is
// written; the result is the unit count.
uint32_t widenText(const char* src, uint32_t n, char16_t* dst)
{
    const auto* s = reinterpret_cast<const uint8_t*>(src);
    uint32_t out = 0;
    uint32_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Runs of 16 ASCII bytes widen at once.
        while (n - i >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            if (_mm_movemask_epi8(bytes) != 0)
                break;
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + out), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + out + 8), _mm_unpackhi_epi8(bytes, zero));
            i += 16;
            out += 16;
        }
        // The wide loop may have consumed the last byte, and s[i] would then lie past the input.
        if (i >= n)
            break;
#endif
        const uint8_t b = s[i];
        if (b < 0x80) {
            dst[out++] = b;
            ++i;
            continue;
        }
        uint32_t len = 0;
        uint32_t cp = 0;
        uint32_t minimum = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
            minimum = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
            minimum = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
            minimum = 0x10000;
        }
        bool ok = len != 0 && i + len <= n;
        for (uint32_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Rejects overlong forms, such as E0 80 80, which decodes to 0, and encoded surrogates.
        if (ok && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            // Not UTF-8: the byte widened with its sign.
            dst[out++] = static_cast<char16_t>(static_cast<int16_t>(static_cast<int8_t>(b)));
            // Only the lead byte is consumed, so the bytes after it are decoded afresh.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, giving the pair D83D DE00.
            cp -= 0x10000;
            dst[out++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            dst[out++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            dst[out++] = static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

// The result points into area, usually past its start, and lives only as long as area.
const char* integerText(int32_t value, char (&area)[16])
{
    for (char& c : area)
        c = 0;
    const bool negative = value < 0;
    // Negating as unsigned keeps the lowest int32_t from overflowing.
    uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Digits fill backwards from 14, leaving area[15] as terminator; -2147483648 takes 11
    // characters and starts at index 4.
    int idx = 14;
    if (magnitude == 0)
        area[idx--] = '0';
    while (magnitude && idx >= 0) {
        area[idx--] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    if (negative && idx >= 0)
        area[idx--] = '-';
    return area + idx + 1;
}

} // namespace detail

const stringw& emptyStringW()
{
    static const stringw s;
    return s;
}

const stringw& emptyLiteralStringW()
{
    static const stringw s("");
    return s;
}

namespace vxl {

// Earlier candidates win; 0 means no dot or no match.
int matchFileExtension(const stringw& name, const stringw& ext1, const stringw& ext2, const stringw& ext3)
{
    const int32_t dot = name.findLast(u'.');
    if (dot < 0)
        return 0;
    const int32_t start = dot + 1;
    if (name.equalsSubstringIgnoreCase(ext1, start))
        return 1;
    if (name.equalsSubstringIgnoreCase(ext2, start))
        return 2;
    if (name.equalsSubstringIgnoreCase(ext3, start))
        return 3;
    return 0;
}

} // namespace vxl
} // namespace vxe
