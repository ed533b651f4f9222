/*
 * Reads numbers from narrow text by walking a pointer over the digits and handing back where it
 * stopped. parseFloat() builds on the other two: parseDigitsAsFloat() reads the digits on either
 * side of the point, and parseInt() the exponent with its sign. Leading blanks are not skipped,
 * and text without digits yields 0 instead of an error.
 */
#include "engine/foundation/parse_number.h"

#include <cmath>

namespace vxe {

namespace {
// 10^-n as the nearest float; entry 0 is 0 (no fraction digits).
constexpr float kFractionFactors[17] = {0.0f,   0.1f,    0.01f,   0.001f,  0.0001f, 1e-05f, 1e-06f, 1e-07f, 1e-08f,
                                        1e-09f, 1e-10f, 1e-11f, 1e-12f, 1e-13f, 1e-14f, 1e-15f, 1e-16f};

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

int32_t parseInt(const char* text, const char** end)
{
    if (!text)
        return 0;
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    } else if (*text == '+') {
        ++text;
    }
    uint64_t value = 0;
    while (isDigit(*text)) {
        value = value * 10 + static_cast<uint64_t>(*text - '0');
        ++text;
        // Clamped to the largest int32_t, so that the cast and the negation below cannot overflow;
        // digits after this one stay unread.
        if (value > 2147483647u) {
            value = 2147483647u;
            break;
        }
    }
    if (end)
        *end = text;
    const int32_t v = static_cast<int32_t>(value);
    return negative ? -v : v;
}

float parseDigitsAsFloat(const char* text, const char** end)
{
    if (end)
        *end = text;
    if (!text)
        return 0.0f;
    uint32_t intValue = 0;
    // Below this limit another digit still fits: 429496718 * 10 + 9 is 4294967189. Later digits
    // are added in float, with its rounding.
    while (isDigit(*text) && intValue < 429496719u) {
        intValue = intValue * 10 + static_cast<uint32_t>(*text - '0');
        ++text;
    }
    float value = static_cast<float>(intValue);
    while (isDigit(*text)) {
        value = value * 10.0f + static_cast<float>(*text - '0');
        ++text;
        // Past the largest float the value is infinity, which more digits cannot change.
        if (value > 3.4028235e38f)
            break;
    }
    if (end)
        *end = text;
    return value;
}

const char* parseFloat(const char* text, float& out)
{
    out = 0.0f;
    if (!text)
        return nullptr;
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    const char* p = text;
    float value = parseDigitsAsFloat(p, &p);
    if (*p == '.') {
        const char* start = p + 1;
        const float fraction = parseDigitsAsFloat(start, &p);
        const long n = p - start;
        float factor;
        // In 2.75 the fraction reads as 75 over n = 2 digits, so 75 * 0.01 is added; the table
        // covers n up to 16.
        if (n <= 16)
            factor = kFractionFactors[n];
        else
            factor = static_cast<float>(std::pow(10.0, -static_cast<double>(n)));
        value += fraction * factor;
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        const float exponent = static_cast<float>(parseInt(p, &p));
        value *= static_cast<float>(std::pow(10.0, static_cast<double>(exponent)));
    }
    out = negative ? -value : value;
    return p;
}

} // namespace vxe
