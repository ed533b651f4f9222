// The engine's 32-bit software number.
//
// One word: bits 0..6 hold the exponent e (0..127), bits 7..31 with the
// exponent cleared are the signed mantissa m (two's complement).
// Value = m * 2^(e - 93). The mantissa magnitude is normalised to
// [2^30, 2^31 - 128]; zero is the word 0 and only that word. Every result that
// leaves the exponent range is 0. All operations are bit-exact integer code.
#pragma once

#include <cstdint>

namespace vxmath {
namespace softfloat {

// Lookup tables shared by the number routines and the raster code.
namespace tables {
extern uint16_t reciprocal[2048];     // floor(2^27 / (2049 + i))
extern uint16_t invSqrt[6144];        // trunc(2^22 / sqrt(4098 + 2k))
extern uint8_t leadingZeros[65536];   // 0 for 0, else 16 - floor(log2 v)
extern uint8_t products[256 * 256];   // (i * j) >> 8 at index i * 256 + j
} // namespace tables

// Fills the tables once; safe to call from any thread any number of times.
// The tables are also filled when the program starts.
void initNumberTables();

namespace detail {

// Arithmetic shift right of a signed value with round-toward-minus-infinity
// meaning, independent of the compiler's treatment of negative shifts.
constexpr int32_t sar(int32_t v, unsigned n)
{
    return v < 0 ? static_cast<int32_t>(~(~static_cast<uint32_t>(v) >> n)) : static_cast<int32_t>(static_cast<uint32_t>(v) >> n);
}

constexpr uint32_t high32(uint32_t a, uint32_t b)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(a) * b) >> 32);
}

constexpr uint32_t kMantissaMask = 0xFFFFFF80u;

// Normalise, round half away from zero at bit 7 and pack. `s` is the raw
// signed intermediate as a 32-bit pattern (not 0), `P` the provisional exponent.
// Without branches on the value: the leading zeros give the shift, and a
// rounding carry into bit 31 halves the mantissa and raises the exponent.
constexpr uint32_t pack(uint32_t s, int P)
{
    const uint32_t sign = 0u - (s >> 31); // all ones for a negative value
    const uint32_t a = (s ^ sign) - sign;
    // Bit 30 leads after the shift; only 2^31 (from -2^31) shifts right.
    // (A zero, which callers do not pass, counts 31 zeros as it always has.)
    const int n = __builtin_clz(a | 1u) - 1 + static_cast<int>(a == 0);
    const uint32_t top = a >> 31;
    const uint32_t normal = (a << (n + static_cast<int>(top))) >> top;
    const uint32_t rounded = normal + 64u;
    const uint32_t carry = rounded >> 31;
    const uint32_t m = (rounded & kMantissaMask) >> carry;
    const int E = P - n + static_cast<int>(carry);
    if (static_cast<unsigned>(E) > 127u)
        return 0;
    return ((m ^ sign) - sign) | static_cast<uint32_t>(E);
}

// pack(v, 77) for a 16.16 value not 0, in fewer steps: the exponent always
// stays in range (47 to 79), and the one magnitude with bit 31 set (2^31,
// from -2^31) shifts right by one through the same 64-bit shift.
__attribute__((always_inline)) constexpr uint32_t fromFixed16(int32_t v)
{
    const uint32_t s = static_cast<uint32_t>(v);
    const uint32_t sign = 0u - (s >> 31);
    const uint32_t a = (s ^ sign) - sign;
    const int z = __builtin_clz(a);
    const uint32_t normal = static_cast<uint32_t>((static_cast<uint64_t>(a) << 32) >> (33 - z));
    const uint32_t rounded = normal + 64u;
    const uint32_t carry = rounded >> 31;
    const uint32_t m = (rounded & kMantissaMask) >> carry;
    return ((m ^ sign) - sign) | static_cast<uint32_t>(78 - z + static_cast<int>(carry));
}

constexpr uint32_t mul(uint32_t a, uint32_t b)
{
    if (a == 0 || b == 0)
        return 0;
    const int64_t p = static_cast<int64_t>(static_cast<int32_t>(a & kMantissaMask)) * static_cast<int32_t>(b & kMantissaMask);
    const uint32_t h = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
    if (h == 0)
        return 0;
    return pack(h, static_cast<int>(a & 127u) + static_cast<int>(b & 127u) - 61);
}

constexpr uint32_t add(uint32_t a, uint32_t b)
{
    if (b == 0) return a;
    if (a == 0) return b;
    if ((a & 127u) < (b & 127u)) { const uint32_t t = a; a = b; b = t; }
    const int ea = static_cast<int>(a & 127u);
    const unsigned d = static_cast<unsigned>(ea + 7 - static_cast<int>(b & 127u));
    if (d > 31)
        return a;
    const uint32_t s = static_cast<uint32_t>(sar(static_cast<int32_t>(b), d)) + static_cast<uint32_t>(sar(static_cast<int32_t>(a), 7));
    if (s == 0)
        return 0;
    return pack(s, ea + 7);
}

constexpr uint32_t neg(uint32_t w)
{
    return w == 0 ? 0u : (w ^ kMantissaMask) + 128u;
}

constexpr uint32_t fromFloatBits(uint32_t b)
{
    const int e = static_cast<int>((b >> 23) & 0xFFu) - 64;
    if (e < 0 || e > 127)
        return 0;
    const uint32_t mag = ((b & 0x7FFFFFu) | 0x800000u) << 7;
    return ((b & 0x80000000u) ? 0u - mag : mag) | static_cast<uint32_t>(e);
}

constexpr uint32_t toFloatBits(uint32_t w)
{
    if (w == 0)
        return 0;
    const uint32_t m = w & kMantissaMask;
    const uint32_t a = (m & 0x80000000u) ? 0u - m : m;
    return ((a << 2) >> 9) + ((static_cast<uint32_t>(w & 127u) + 64u) << 23) + (w & 0x80000000u);
}

constexpr uint32_t fromInt(int32_t i)
{
    if (i == 0)
        return 0;
    if (i == INT32_MIN)
        return 0xC000005Eu;
    return pack(static_cast<uint32_t>(i), 93);
}

inline uint32_t reciprocal(uint32_t b)
{
    if (b == 0)
        return 0;
    const uint32_t m = b & kMantissaMask;
    const bool negative = (m & 0x80000000u) != 0;
    const uint32_t a = negative ? 0u - m : m;
    const uint32_t x = a << 2;
    const uint32_t y0 = static_cast<uint32_t>(tables::reciprocal[x >> 21]) << 16;
    int P = 125 - static_cast<int>(b & 127u);
    if (a == 0x80000000u)
        P -= 1;
    const uint32_t t = 0u - (high32(y0, x) + y0);
    const uint32_t t2 = high32(t, t) + t;
    const uint32_t y1 = (high32(t2, y0) + y0) >> 1;
    if (P < 0 || P > 127)
        return 0;
    const uint32_t s = negative ? 0u - y1 : y1;
    if (s == 0)
        return 0;
    return pack(s, P);
}

inline uint32_t div(uint32_t a, uint32_t b)
{
    if (a == 0 || b == 0)
        return 0;
    const int P = static_cast<int>(a & 127u) - static_cast<int>(b & 127u) + 63;
    if (P == 128)
        return mul((a & kMantissaMask) | 127u, reciprocal((b & kMantissaMask) | 62u));
    if (P < 0 || P > 127)
        return 0;
    return mul((a & kMantissaMask) | static_cast<uint32_t>(P), reciprocal((b & kMantissaMask) | 63u));
}

inline uint32_t invSqrt(uint32_t s)
{
    if (s == 0)
        return 0;
    const uint32_t m = s & kMantissaMask;
    uint32_t x = (m & 0x80000000u) ? 0u - m : m;
    const uint32_t e = s & 127u;
    if ((e & 1u) == 0)
        x <<= 1;
    const uint32_t y0 = static_cast<uint32_t>(tables::invSqrt[(x >> 19) - 2048u]) << 16;
    uint32_t P = (188u - e) >> 1;
    const uint32_t h = high32(high32(y0, y0), x);
    const uint32_t eps = 0x80000000u - 2u * h;
    const uint32_t q = high32(eps, eps);
    const uint32_t y1 = high32(q + q / 2u + eps, y0) + y0;
    const uint32_t r = (y1 + 64u) & kMantissaMask;
    uint32_t field;
    if (r == 0) {
        field = 0x40000000u;
        P += 1;
    } else {
        field = (r >> 1) & kMantissaMask;
    }
    return field | (P & 127u);
}

// True for a word whose mantissa magnitude lies in [2^30, 2^31 - 128].
constexpr bool normalised(uint32_t w)
{
    const uint32_t m = w & kMantissaMask;
    const uint32_t magnitude = (m & 0x80000000u) ? 0u - m : m;
    return magnitude >= 0x40000000u && magnitude <= 0x7FFFFF80u;
}

constexpr int wordSign(uint32_t w)
{
    return static_cast<int32_t>(w) < 0 ? -1 : (w != 0 ? 1 : 0);
}

// The sign of the word add(a, neg(b)) as -1, 0 or 1; the comparisons are
// defined by it. Where the answer follows from the signs and exponents of two
// normalised words (or a zero), the subtraction is not made: equal words
// give 0; opposite signs below the top exponent give a's (the sum keeps
// its range); like signs with exponents two or more apart give the larger
// one's (its shifted mantissa outweighs the other's and the difference
// stays within one exponent of it); like signs with one exponent of 24 or
// more answer by their mantissas. Every other case subtracts.
constexpr int differenceSign(uint32_t a, uint32_t b)
{
    if (b == 0)
        return wordSign(a);
    if (normalised(b)) {
        if (a == 0)
            return -wordSign(b);
        if (normalised(a)) {
            if (a == b)
                return 0;
            const int ea = static_cast<int>(a & 127u), eb = static_cast<int>(b & 127u);
            const int sa = wordSign(a), sb = wordSign(b);
            if (sa != sb) {
                // A sum at the top exponent may overflow to 0.
                if (ea < 127 && eb < 127)
                    return sa;
            } else if (ea >= eb + 2) {
                return sa;
            } else if (eb >= ea + 2) {
                return -sb;
            } else if (ea == eb && ea >= 24) {
                // The mantissas subtract exactly and the difference, not 0,
                // keeps an exponent of at least ea - 23.
                const int32_t ma = static_cast<int32_t>(a & kMantissaMask), mb = static_cast<int32_t>(b & kMantissaMask);
                return ma < mb ? -1 : (ma > mb ? 1 : 0);
            }
        }
    }
    return wordSign(add(a, neg(b)));
}

} // namespace detail

// The number itself: a plain 32-bit value.
class real32_t {
public:
    uint32_t word = 0;

    constexpr real32_t() = default;

    static constexpr real32_t fromWord(uint32_t w) { real32_t r; r.word = w; return r; }
    static constexpr real32_t fromInt(int32_t i) { return fromWord(detail::fromInt(i)); }
    static constexpr real32_t fromFloat(float f) { return fromWord(detail::fromFloatBits(__builtin_bit_cast(uint32_t, f))); }
    // A signed 16.16 fixed-point value (0x80000000 is exactly -32768); kept
    // inline also in long routines that convert boxes of them.
    __attribute__((always_inline)) static constexpr real32_t fromFixed16(int32_t v)
    {
        return fromWord(v == 0 ? 0u : detail::fromFixed16(v));
    }

    constexpr float toFloat() const { return __builtin_bit_cast(float, detail::toFloatBits(word)); }
    constexpr int32_t toInt() const;
    constexpr int32_t floorToInt() const;
    constexpr int32_t ceilToInt() const;
    // Value * 65536 with the fraction cut off; wraps like the 32-bit raster code.
    constexpr int32_t toFixed16() const;

    constexpr int exponent() const { return static_cast<int>(word & 127u); }
    constexpr int32_t mantissa() const { return static_cast<int32_t>(word & detail::kMantissaMask); }
    constexpr bool isZero() const { return word == 0; }
    constexpr bool isNegative() const { return static_cast<int32_t>(word) < 0; }
    constexpr bool isPositive() const { return static_cast<int32_t>(word) > 0; }

    constexpr real32_t operator-() const { return fromWord(detail::neg(word)); }
    constexpr real32_t operator+(real32_t b) const { return fromWord(detail::add(word, b.word)); }
    constexpr real32_t operator-(real32_t b) const { return fromWord(detail::add(word, detail::neg(b.word))); }
    constexpr real32_t operator*(real32_t b) const { return fromWord(detail::mul(word, b.word)); }
    real32_t operator/(real32_t b) const { return fromWord(detail::div(word, b.word)); }
    real32_t& operator+=(real32_t b) { return *this = *this + b; }
    real32_t& operator-=(real32_t b) { return *this = *this - b; }
    real32_t& operator*=(real32_t b) { return *this = *this * b; }
    real32_t& operator/=(real32_t b) { return *this = *this / b; }

    real32_t reciprocal() const { return fromWord(detail::reciprocal(word)); }
    real32_t invSqrt() const { return fromWord(detail::invSqrt(word)); }
    real32_t sqrt() const { return fromWord(detail::mul(detail::invSqrt(word), word)); }
    // x / 2 by lowering the exponent; 0 (also for the smallest binade) stays 0.
    constexpr real32_t halve() const { return fromWord((word & 127u) == 0 ? 0u : word - 1u); }
    // x * 2 by raising the exponent; 0 when the exponent would leave the range.
    constexpr real32_t twice() const { return fromWord(word == 0 || (word & 127u) == 127u ? 0u : word + 1u); }
    constexpr real32_t abs() const { return isNegative() ? -*this : *this; }

    constexpr bool operator==(real32_t b) const { return word == b.word; }
    constexpr bool operator!=(real32_t b) const { return word != b.word; }
    // By the sign of the difference, as the number code has always compared.
    constexpr bool operator<(real32_t b) const { return detail::differenceSign(word, b.word) < 0; }
    constexpr bool operator>(real32_t b) const { return detail::differenceSign(word, b.word) > 0; }
    constexpr bool operator<=(real32_t b) const { return !(*this > b); }
    constexpr bool operator>=(real32_t b) const { return !(*this < b); }
};

constexpr int32_t real32_t::toInt() const
{
    if (word == 0)
        return 0;
    const int sh = 93 - exponent();
    if (sh < 0 || sh > 30)
        return 0;
    const int32_t m = mantissa();
    if (m >= 0)
        return m >> sh;
    return detail::sar(m - 1, static_cast<unsigned>(sh)) + 1;
}

constexpr int32_t real32_t::ceilToInt() const
{
    if (word == 0)
        return 0;
    const int sh = 93 - exponent();
    if (sh > 30)
        return isPositive() ? 1 : 0;
    if (sh < 0)
        return 0;
    return detail::sar(mantissa() - 1, static_cast<unsigned>(sh)) + 1;
}

constexpr int32_t real32_t::floorToInt() const
{
    if (word == 0)
        return 0;
    const int sh = 93 - exponent();
    if (sh > 30)
        return isPositive() ? 0 : -1;
    if (sh < 0)
        return 0;
    return detail::sar(mantissa(), static_cast<unsigned>(sh));
}

constexpr int32_t real32_t::toFixed16() const
{
    if (word == 0)
        return 0;
    const int e = exponent();
    const uint32_t m = word & detail::kMantissaMask;
    if (e >= 77 && e - 77 <= 23)
        return static_cast<int32_t>(m << (e - 77));
    if (77 - e >= 1 && 77 - e <= 30)
        return detail::sar(static_cast<int32_t>(m), static_cast<unsigned>(77 - e));
    return 0;
}

// Free forms used by the geometry code.
inline real32_t abs(real32_t x) { return x.abs(); }
inline real32_t reciprocal(real32_t x) { return x.reciprocal(); }
inline real32_t invSqrt(real32_t x) { return x.invSqrt(); }
inline real32_t sqrt(real32_t x) { return x.sqrt(); }
inline real32_t halve(real32_t x) { return x.halve(); }

// Sine, cosine, tangent, logarithm and exponential of the camera code: the
// number is converted exactly to float, the double-precision C function is
// applied, the result is rounded to float and converted back exactly.
real32_t sinOf(real32_t radians);
real32_t cosOf(real32_t radians);
real32_t tanOf(real32_t radians);
real32_t logOf(real32_t x);
real32_t expOf(real32_t x);

// Float to signed 16.16: magnitude * 65536 rounded up, sign kept.
constexpr int32_t floatToFixed16(float f)
{
    const float a = (f < 0.0f ? -f : f) * 65536.0f;
    if (!(a < 4294967296.0f))
        return 0; // out of the 16.16 range (also NaN)
    int64_t i = static_cast<int64_t>(a);
    if (static_cast<float>(i) < a)
        ++i;
    return static_cast<int32_t>(f < 0.0f ? -i : i);
}

} // namespace softfloat

using softfloat::real32_t;

} // namespace vxmath

namespace vxe {
using fixed = vxmath::softfloat::real32_t;

// The software renderer's name for the table initialiser; the same tables.
void InitRasterTables();
} // namespace vxe
