/*
 * Checks a 32-bit software floating-point type bit by bit against fixed words and against a second
 * implementation written in wide integers. In that second implementation, addition, multiplication
 * and the reciprocal hand an intermediate integer to one rounding routine, and division chains the
 * reciprocal into multiplication. The inverse square root packs its own result because it rounds
 * differently. Random tests draw words from locally seeded generators, so a failing word comes up
 * again on the next run, and no state passes between tests. Expected values pin the exact
 * rounding, including results that differ from IEEE arithmetic, so a change in a single low bit of
 * the library fails here.
 */
#include "engine/numbers/softfloat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using vxmath::softfloat::real32_t;
namespace tables = vxmath::softfloat::tables;

namespace softfloat_test {
namespace {

real32_t W(uint32_t w) { return real32_t::fromWord(w); }
real32_t F(float f) { return real32_t::fromFloat(f); }
real32_t I(int32_t i) { return real32_t::fromInt(i); }

// Copying the bytes avoids the undefined behaviour of reading an integer through a float pointer.
// It also reaches patterns that are awkward to write as literals, such as the smallest subnormal
// from bitsToFloat(1).
float bitsToFloat(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// ---- An independent reference of the rounding rule, in 128-bit integers ----
using i128 = __int128;

// Packs the exact value s * 2^k (s != 0) rounded half away from zero to 24
// significant bits; 0 when the exponent leaves 0..127.
uint32_t refRound(i128 s, int k)
{
    // The work is done on the magnitude, which is what makes a tie move away from zero for both
    // signs. For s = 1, k = 0: len is 1, shift is -23, q is 2^23 and e is 63, which gives
    // 0x4000003F, the word for 1.0.
    const bool negative = s < 0;
    i128 a = negative ? -s : s;
    int len = 0;
    for (i128 t = a; t != 0; t >>= 1)
        ++len;
    i128 q;
    int shift = len - 24;
    if (shift > 0) {
        q = a >> shift;
        const i128 rem = a - (q << shift);
        // The remainder is compared with half of the last kept unit. Using >= rather than > sends
        // an exact half upward in magnitude.
        if (rem >= (i128(1) << (shift - 1)))
            ++q;
        // Rounding up 24 one-bits gives 2^24, which needs 25 bits. Halving it loses nothing, and
        // the larger shift keeps the value the same.
        if (q == (i128(1) << 24)) {
            q >>= 1;
            ++shift;
        }
    } else {
        // Values of 24 bits or fewer are widened exactly, so no rounding takes place here.
        q = a << -shift;
    }
    // value = q * 2^(shift + k) = (q << 7) * 2^(e - 93)
    const int e = shift + k + 93 - 7;
    // The range test comes after the carry above, so a value that rounds up past the top exponent
    // also becomes zero. Overflow does not saturate.
    if (e < 0 || e > 127)
        return 0;
    const uint32_t m = static_cast<uint32_t>(q) << 7;
    // The low seven bits of m are zero, and they stay zero when m is negated, so the exponent can
    // be merged in with a plain OR.
    return (negative ? 0u - m : m) | static_cast<uint32_t>(e);
}

// A word stands for mant * 2^(expo - 93): 0x4000003F is 2^30 * 2^(63 - 93) = 1. The mantissa is
// sign-extended and returned in 64 bits, so negating the lowest value, -2^31, does not overflow.
int64_t mant(uint32_t w) { return static_cast<int32_t>(w & 0xFFFFFF80u); }
int expo(uint32_t w) { return static_cast<int>(w & 127u); }

i128 floorDiv(i128 a, int sh) // floor(a / 2^sh)
{
    const i128 d = i128(1) << sh;
    i128 q = a / d;
    // C++ division truncates toward zero, so a negative quotient with a remainder is one too high:
    // -3 / 2 gives -1, and this step makes it -2.
    if (a % d != 0 && a < 0)
        --q;
    return q;
}

uint32_t refMul(uint32_t a, uint32_t b)
{
    if (a == 0 || b == 0)
        return 0;
    // the low 32 bits of the mantissa product are dropped before rounding
    const i128 h = floorDiv(i128(mant(a)) * mant(b), 32);
    // Both words can be nonzero and still give zero here, for example when one has a zero mantissa
    // with a nonzero exponent. refRound must not be called with zero.
    if (h == 0)
        return 0;
    // Each mantissa carries a scale of 2^-93, hence 186, and the 32 dropped bits are added back.
    // For 1.0 * 1.0, h is 2^28 and the scale is 63 + 63 - 154 = -28, which gives 1.
    return refRound(h, expo(a) + expo(b) - 186 + 32);
}

uint32_t refAdd(uint32_t a, uint32_t b)
{
    if (b == 0) return a;
    if (a == 0) return b;
    // After the swap, a has the larger exponent, so d is at least 7 and only b loses bits.
    if (expo(a) < expo(b)) std::swap(a, b);
    const int d = expo(a) + 7 - expo(b);
    // At an exponent gap of 25 or more the smaller operand is ignored. At a gap of 24, d is 31 and
    // b still goes through the floor: a positive normalised b becomes 0, but a negative one
    // becomes -1 and lowers the result.
    if (d > 31)
        return a;
    // the smaller operand is cut toward minus infinity to units of 2^(ea - 86)
    const i128 s = floorDiv(mant(b), d) + mant(a) / 128;
    if (s == 0)
        return 0;
    return refRound(s, expo(a) - 86);
}

// Negation touches only the mantissa. The mantissa 0x80000000 has no positive counterpart in 32
// bits, so it comes back unchanged.
uint32_t refNeg(uint32_t w)
{
    if (w == 0)
        return 0;
    return static_cast<uint32_t>(-mant(w)) | static_cast<uint32_t>(expo(w));
}

// The reciprocal's seed and refinement y0 * (1 + t + t^2) with exact
// integers and explicit floors (no 32-bit wrap needed for normalised input).
uint32_t refReciprocal(uint32_t b)
{
    if (b == 0)
        return 0;
    const int64_t m = mant(b);
    const i128 a = m < 0 ? -m : m;
    // Shifting by two and masking drops the leading one of a normalised mantissa and leaves its
    // fraction f scaled by 2^32. The top 11 bits of that fraction pick one of the 2048 table
    // entries.
    const i128 x = (a << 2) & 0xFFFFFFFF;
    const i128 y0 = i128(tables::reciprocal[static_cast<int>(x >> 21)]) << 16;
    const int P = 125 - expo(b);
    const i128 two32 = i128(1) << 32;
    // t is the seed's relative error, 1 - y0 * (1 + f), scaled by 2^32. It cannot be negative,
    // because each table entry is computed for the upper end of its interval. For 1.0 the seed is
    // 65504 << 16 and t is 2^21; y1 ends at 2^31 - 1, and the carry in refRound turns that into
    // exactly 1.0.
    const i128 t = two32 - (((y0 * x) >> 32) + y0);
    const i128 t2 = ((t * t) >> 32) + t;
    const i128 y1 = (((t2 * y0) >> 32) + y0) >> 1;
    // The exponent is tested before rounding. For 2^63, whose exponent is 126, P is -1 and the
    // result is zero, even though the rounding carry would have raised the exponent back to 0.
    if (P < 0 || P > 127)
        return 0;
    return refRound(m < 0 ? -y1 : y1, P - 93);
}

// The inverse square root's seed and its second-order refinement
// y0 * (1 + eps + 1.5 eps^2), with exact integers and explicit floors.
uint32_t refInvSqrt(uint32_t s)
{
    if (s == 0)
        return 0;
    const int64_t m = mant(s);
    i128 x = m < 0 ? -m : m;
    const int e = expo(s);
    // Doubling x for an even exponent leaves an even power of two, which can be halved exactly. x
    // then lies in 2^30 to 2^32, so x >> 19 runs from 2048 to 8191 and the table index from 0 to
    // 6143.
    if (e % 2 == 0)
        x *= 2;
    const i128 y0 = i128(tables::invSqrt[static_cast<int>(x >> 19) - 2048]) << 16;
    // P lies between 30 and 94 for any exponent, so no range check is needed even after the
    // increment below. For 4.0 the exponent is 65 and P is 61; r reaches 2^32, P becomes 62, and
    // the result is 0.5.
    int P = (188 - e) >> 1;
    const i128 h = (((y0 * y0) >> 32) * x) >> 32;
    // The sign of s was dropped above, so a negative input gives the same root as its magnitude.
    // eps is half the relative error of y0^2 * x, scaled by 2^32, which is why the series has the
    // factors 1 and 1.5.
    const i128 eps = (i128(1) << 31) - 2 * h;
    if (eps < 0)
        return 0xDEADBEEF; // the seed must never lie above the true value
    const i128 q = (eps * eps) >> 32;
    const i128 y1 = (((q + q / 2 + eps) * y0) >> 32) + y0;
    // This differs from refRound: y1 is rounded to a multiple of 128, and halving and masking then
    // cut off one more bit. The final bit is therefore truncated, not rounded, and refRound cannot
    // be used here.
    const i128 r = (y1 + 64) & ~i128(127);
    i128 field;
    if (r >= (i128(1) << 32)) {
        field = 0x40000000;
        P += 1;
    } else {
        field = (r >> 1) & ~i128(127);
    }
    return static_cast<uint32_t>(field) | static_cast<uint32_t>(P & 127);
}

uint32_t refDiv(uint32_t a, uint32_t b)
{
    if (a == 0 || b == 0)
        return 0;
    const int P = expo(a) - expo(b) + 63;
    // An exponent of 128 does not fit in seven bits, yet the quotient may still be in range when
    // a's mantissa is the smaller one. The extra factor of two is moved into the divisor by giving
    // it exponent 62 in place of 63. So 1.5 * 2^64 / 0.875 succeeds, while 2^64 / 0.5 overflows to
    // zero in refMul.
    if (P == 128)
        return refMul((a & 0xFFFFFF80u) | 127u, refReciprocal((b & 0xFFFFFF80u) | 62u));
    if (P < 0 || P > 127)
        return 0;
    return refMul((a & 0xFFFFFF80u) | static_cast<uint32_t>(P), refReciprocal((b & 0xFFFFFF80u) | 63u));
}

// Yields normalised words of either sign, with a magnitude from 2^30 to 2^31 - 128, and a zero for
// about one draw in 64. Half of the draws take exponents 40 to 87, so that most products and
// quotients stay in range, and a quarter range over all 128 exponents.
uint32_t randomWord(std::mt19937_64& rng)
{
    const uint32_t r = static_cast<uint32_t>(rng());
    uint32_t m = 0x40000000u | ((static_cast<uint32_t>(rng()) & 0x3FFFFFFFu) & 0xFFFFFF80u);
    if (r & 1u)
        m = 0u - m;
    uint32_t e;
    switch ((r >> 1) & 3u) {
    case 0: e = (r >> 8) & 127u; break;            // anywhere
    case 1: e = 63u + ((r >> 8) % 9u) - 4u; break;  // near 1.0
    default: e = 40u + ((r >> 8) % 48u); break;     // the common middle
    }
    if (((r >> 16) & 63u) == 0)
        return 0;
    return m | e;
}

// Exact value of a word as a long double (every word fits its 64-bit mantissa).
long double valueOf(uint32_t w)
{
    return std::ldexp(static_cast<long double>(mant(w)), expo(w) - 93);
}

} // namespace

TEST(SoftNumber, ExampleWords)
{
    struct { float f; uint32_t w; } rows[] = {
        {1.0f, 0x4000003F}, {-1.0f, 0xC000003F}, {2.0f, 0x40000040}, {0.5f, 0x4000003E},
        {3.0f, 0x60000040}, {60.0f, 0x78000044}, {90.0f, 0x5A000045}, {180.0f, 0x5A000046},
        {360.0f, 0x5A000047}, {3.14159274f, 0x6487EDC0}, {0.318309873f, 0x517CC1BD},
        {-2147483648.0f, 0xC000005E},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(F(r.f).word, r.w) << r.f;
        EXPECT_EQ(W(r.w).toFloat(), r.f) << r.f;
    }
    // The two ends of the positive normalised range: 2^30 * 2^-93 at the bottom, and (2^31 - 128)
    // * 2^34 at the top.
    EXPECT_EQ(W(0x40000000).toFloat(), std::ldexp(1.0f, -63));
    EXPECT_EQ(W(0x7FFFFFFF).toFloat(), std::ldexp(2.0f - std::ldexp(1.0f, -23), 64));
}

TEST(SoftNumber, Tables)
{
    EXPECT_EQ(tables::reciprocal[0], 65504);
    EXPECT_EQ(tables::reciprocal[2047], 32768);
    EXPECT_EQ(tables::invSqrt[0], 65520);
    EXPECT_EQ(tables::invSqrt[6143], 32768);
    // The table holds 16 - floor(log2(v)), which is one more than the leading zeros of v in 16
    // bits: 16 for v = 1 and 1 for v = 32768. Index 0 holds 0 and is checked only here, since
    // __builtin_clz(0) is undefined.
    const int zIdx[] = {0, 1, 2, 3, 4, 32768, 65535};
    const int zVal[] = {0, 16, 15, 15, 14, 1, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(tables::leadingZeros[zIdx[i]], zVal[i]) << zIdx[i];
    // Every element against its defining rule, computed another way.
    for (uint64_t i = 0; i < 2048; ++i)
        ASSERT_EQ(tables::reciprocal[i], (uint64_t(1) << 27) / (2049 + i));
    for (uint64_t k = 0; k < 6144; ++k) {
        // floor(2^22 / sqrt(n)) is the largest q with q^2 * n <= 2^44
        const uint64_t n = 4098 + 2 * k, q = tables::invSqrt[k];
        // The two bounds leave just one possible integer and avoid a floating-point square root,
        // whose own rounding could hide an error of one.
        ASSERT_LE(q * q * n, uint64_t(1) << 44) << k;
        ASSERT_GT((q + 1) * (q + 1) * n, uint64_t(1) << 44) << k;
    }
    for (uint32_t v = 1; v < 65536; ++v)
        ASSERT_EQ(tables::leadingZeros[v], 16 - (31 - __builtin_clz(v))) << v;
    // These entries equal the product of the two bytes shifted right by 8: 255 * 255 = 65025 gives
    // 254, and 1 * 255 gives 0.
    EXPECT_EQ(tables::products[255 * 256 + 255], 254);
    EXPECT_EQ(tables::products[128 * 256 + 2], 1);
    EXPECT_EQ(tables::products[1 * 256 + 255], 0);
    // Both entry points are the same idempotent initialiser.
    vxmath::softfloat::initNumberTables();
    vxe::InitRasterTables();
    EXPECT_EQ(tables::reciprocal[0], 65504);
}

TEST(SoftNumber, MultiplicationAndAdditionEdges)
{
    const real32_t one = W(0x4000003F);
    EXPECT_EQ((one * one).word, 0x4000003Fu);
    EXPECT_EQ((F(2.0f) * F(0.5f)).word, 0x4000003Fu);
    const real32_t onePlus = F(1.0f + std::ldexp(1.0f, -23));
    // The exact square is 1 + 2^-22 + 2^-46, and the last term is rounded away.
    EXPECT_EQ((onePlus * onePlus).word, 0x4000013Fu);

    EXPECT_EQ((one + F(std::ldexp(1.0f, -24))).word, 0x4000003Fu);
    EXPECT_EQ((one + F(std::ldexp(1.0f, -23))).word, 0x400000BFu);
    // Subtracting 2^-24 costs 2^-23: the floor turns the small operand into -1, so the sum is 2^23
    // - 1 and the word is 0x7FFFFF3E. Adding 2^-24 changes nothing, and 2^-25 is beyond the gap at
    // which the smaller operand is ignored.
    EXPECT_EQ((one - F(std::ldexp(1.0f, -24))).word, 0x7FFFFF3Eu);
    EXPECT_EQ((one - F(std::ldexp(1.0f, -25))).word, 0x4000003Fu);
    const real32_t x = F(123.456f);
    EXPECT_EQ((x - x).word, 0u);
    EXPECT_EQ((-F(0.0f)).word, 0u);

    // Overflow and underflow both end in the zero word. Halving a word whose exponent is already 0
    // does the same.
    EXPECT_EQ((W(0x7FFFFFFF) * F(2.0f)).word, 0u);
    EXPECT_EQ((W(0x40000000) * F(0.5f)).word, 0u);
    EXPECT_EQ(W(0x40000000).halve().word, 0u);
    EXPECT_EQ(F(3.0f).halve().word, F(1.5f).word);
    EXPECT_EQ(F(-3.0f).abs().word, F(3.0f).word);
}

TEST(SoftNumber, Comparisons)
{
    EXPECT_TRUE(F(1.0f) < F(2.0f));
    EXPECT_TRUE(F(-1.0f) < F(0.0f));
    EXPECT_TRUE(F(2.0f) > F(-2.0f));
    EXPECT_TRUE(F(2.0f) >= F(2.0f));
    EXPECT_TRUE(F(2.0f) <= F(2.0f));
    EXPECT_FALSE(F(2.0f) < F(2.0f));
    // a difference that underflows counts as equal
    const real32_t tiny = W(0x40000000), tiny2 = W(0x40000080);
    EXPECT_FALSE(tiny < tiny2);
    EXPECT_TRUE(tiny <= tiny2);
    // The words differ by 2^-86, far below the smallest normalised value 2^-63, so the difference
    // is zero. Neither word is less than the other, yet they are unequal, so <= and >= holding
    // together does not prove equality.
    EXPECT_TRUE(tiny != tiny2);
}

// The comparisons answer by the sign of the difference, for every word: the
// normalised ones (random and at binade edges, where a rounded difference
// can vanish) and words whose mantissa is out of range.
TEST(SoftNumber, ComparisonsFollowTheDifferenceSign)
{
    // An ASSERT inside the lambda returns from the lambda only, so the loops go on and can report
    // further mismatches.
    auto check = [](uint32_t a, uint32_t b) {
        const uint32_t d = refAdd(a, refNeg(b));
        const bool less = static_cast<int32_t>(d) < 0, greater = static_cast<int32_t>(d) > 0;
        ASSERT_EQ(W(a) < W(b), less) << std::hex << a << " < " << b;
        ASSERT_EQ(W(a) > W(b), greater) << std::hex << a << " > " << b;
        ASSERT_EQ(W(a) <= W(b), !greater) << std::hex << a << " <= " << b;
        ASSERT_EQ(W(a) >= W(b), !less) << std::hex << a << " >= " << b;
    };
    // 2^24 - 1 and 2^24 in 16.16 sit in adjacent binades; their difference
    // rounds away.
    check(real32_t::fromFixed16(0xFFFFFF).word, real32_t::fromFixed16(0x1000000).word);
    // The floor makes this depend on the sign. Here d is 8, and -(2^24 - 1) / 2 is floored to
    // -2^23, which cancels against 2^23, so neither word is less. For the positive pair the same
    // step leaves -1, so the first is less.
    check(real32_t::fromFixed16(-0xFFFFFF).word, real32_t::fromFixed16(-0x1000000).word);
    // Includes mantissas that are zero, too small or equal to 0x80000000, combined with exponents
    // from both ends. The word 1 has a zero mantissa but is not the zero word: the difference of 0
    // and 1 is the word 1 in either order, so each compares greater than the other.
    const uint32_t edges[] = {0u, 1u, 127u, 0x40000000u, 0x4000003Fu, 0x7FFFFF80u, 0x7FFFFFBEu, 0x80000000u, 0x8000003Fu,
                              0x80000080u, 0xC000003Fu, 0xC0000040u, 0xBFFFFFC0u, 0x20000040u, 0xE0000040u, 0xFFFFFF85u,
                              0x7FFFFFFFu, 0x8000007Fu, 0x8000017Fu, 0x4000007Fu, 0xC000007Fu, 0x7FFFFFFEu, 0x4000007Eu,
                              0xC000007Eu, 0x4000007Du, 0xC0000001u, 0x40000001u, 0x40000002u};
    for (uint32_t a : edges)
        for (uint32_t b : edges)
            check(a, b);
    std::mt19937_64 rng(77);
    for (int i = 0; i < 400000; ++i) {
        uint32_t a = randomWord(rng);
        uint32_t b = randomWord(rng);
        switch (i & 3) {
        case 2: // the same exponent; low ones with close mantissas, where a
                // difference may underflow
            if (i & 4) {
                // With exponent 20, a gap of n mantissa units is n * 2^-66, so gaps of 1 to 7
                // underflow and 8 gives exactly 2^-63. From exponent 23 upward, a single unit
                // already survives.
                const uint32_t e = 20u + static_cast<uint32_t>(rng() % 8);
                a = (a & 0xFFFFFF80u) | e;
                b = (a + ((static_cast<uint32_t>(rng()) % 64u) << 7)) | e;
            } else {
                b = (b & 0xFFFFFF80u) | static_cast<uint32_t>(expo(a));
            }
            break;
        case 0: // exponents within two of each other
            b = (b & 0xFFFFFF80u) | static_cast<uint32_t>(std::clamp(expo(a) - 2 + static_cast<int>(rng() % 5), 0, 127));
            break;
        case 1: // any word at all
            b = static_cast<uint32_t>(rng());
            break;
        default:
            break;
        }
        check(a, b);
        // Both orders are needed: the aligned operand is floored, so b - a is not simply the
        // negative of a - b.
        check(b, a);
    }
}

TEST(SoftNumber, IntegerConversions)
{
    EXPECT_EQ(I(1).word, 0x4000003Fu);
    EXPECT_EQ(I(-1).word, 0xC000003Fu);
    EXPECT_EQ(I(3).word, 0x60000040u);
    EXPECT_EQ(I(2147483647).word, 0x4000005Eu);
    EXPECT_EQ(I(INT32_MIN).word, 0xC000005Eu);
    EXPECT_EQ(I(0).word, 0u);
    // 2^24 + 1 lies halfway between two 24-bit values and goes away from zero to 16777218, where
    // IEEE round-to-even would give 16777216.
    EXPECT_EQ(I(16777217).toFloat(), 16777218.0f);

    // The columns t, c and f are the results of truncation, ceiling and floor. A magnitude of 2^31
    // gives 0 in all three, even for -2^31, which an int32_t could hold. 2147483520 is the largest
    // 24-bit value below that limit.
    struct { float v; int32_t t, c, f; } rows[] = {
        {0.99f, 0, 1, 0}, {1.5f, 1, 2, 1}, {-1.5f, -1, -1, -2}, {-0.5f, 0, 0, -1},
        {0.25f, 0, 1, 0}, {-0.25f, 0, 0, -1}, {2147483520.0f, 2147483520, 2147483520, 2147483520},
        {2147483648.0f, 0, 0, 0}, {-2147483648.0f, 0, 0, 0}, {0.0f, 0, 0, 0}, {-7.0f, -7, -7, -7},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(F(r.v).toInt(), r.t) << r.v;
        EXPECT_EQ(F(r.v).ceilToInt(), r.c) << r.v;
        EXPECT_EQ(F(r.v).floorToInt(), r.f) << r.v;
    }
}

TEST(SoftNumber, FloatConversions)
{
    const float bad[] = {0.0f, -0.0f, 1e-20f, std::ldexp(1.0f, 65), INFINITY, -INFINITY, NAN, bitsToFloat(1)};
    for (float f : bad)
        EXPECT_EQ(F(f).word, 0u) << f;
    EXPECT_EQ(F(std::ldexp(1.0f, 64)).word, 0x4000007Fu);
    EXPECT_EQ(F(std::ldexp(1.0f, -63)).word, 0x40000000u);
    EXPECT_EQ(F(std::ldexp(1.0f, -64)).word, 0u);
    // Round trip is exact for every float in range.
    std::mt19937 rng(7);
    for (int i = 0; i < 100000; ++i) {
        const uint32_t b = rng();
        const int e = static_cast<int>((b >> 23) & 0xFF);
        const float f = bitsToFloat(b);
        // IEEE biases its exponent by 127 and this format by 63, so biased exponents 64 to 191 map
        // onto 0 to 127. Anything outside, including subnormals, infinities and NaN, becomes zero.
        if (e >= 64 && e <= 191)
            ASSERT_EQ(F(f).toFloat(), f) << std::hex << b;
        else
            ASSERT_EQ(F(f).word, 0u) << std::hex << b;
    }
}

TEST(SoftNumber, ReciprocalDivisionRoots)
{
    EXPECT_EQ(F(1.0f).reciprocal().word, 0x4000003Fu);
    EXPECT_EQ(F(3.0f).reciprocal().word, 0x555555BDu);
    EXPECT_EQ(F(-3.0f).reciprocal().word, 0xAAAAAABDu);
    EXPECT_EQ(W(0x7FFFFFFF).reciprocal().word, 0u);
    EXPECT_EQ(W(0x40000000).reciprocal().word, 0x4000007Eu);
    EXPECT_EQ(W(0).reciprocal().word, 0u);

    // Division by zero yields zero; there is no infinity or error value.
    EXPECT_EQ((F(1.0f) / F(0.0f)).word, 0u);
    EXPECT_EQ((F(0.0f) / F(3.0f)).word, 0u);
    EXPECT_EQ((F(6.0f) / F(3.0f)).word, 0x40000040u);
    EXPECT_EQ((F(7.0f) / F(-2.0f)).word, 0x90000040u);
    EXPECT_EQ((F(1.5f * std::ldexp(1.0f, 64)) / F(0.875f)).word, 0x6DB6DC7Fu);
    EXPECT_EQ((F(std::ldexp(1.0f, 64)) / F(0.5f)).word, 0u);

    EXPECT_EQ(F(1.0f).invSqrt().word, 0x4000003Fu);
    EXPECT_EQ(F(4.0f).invSqrt().word, F(0.5f).word);
    EXPECT_EQ(F(2.0f).invSqrt().word, 0x5A8279BEu);
    EXPECT_EQ(F(0.0f).invSqrt().word, 0u);
    EXPECT_EQ(F(4.0f).sqrt().word, F(2.0f).word);
    EXPECT_EQ(F(16.0f).sqrt().word, F(4.0f).word);
    EXPECT_EQ(F(2.0f).sqrt().word, 0x5A8279BFu);
    // The square root is the input times its inverse root, so it inherits the truncation there.
    // For 9.0 the inverse root's mantissa is cut to 0x55555500, and the product lands one unit
    // below 3.0, which is 0x60000040.
    EXPECT_EQ(F(9.0f).sqrt().word, 0x5FFFFFC0u);
    // The inverse root ignores the sign and the final multiplication by the input restores it, so
    // the root of -4 is -2.
    EXPECT_EQ(F(-4.0f).sqrt().word, 0xC0000040u);
    EXPECT_EQ(F(0.0f).sqrt().word, 0u);
}

TEST(SoftNumber, RootsAndReciprocalsStayClose)
{
    // The seeds and one refinement give nearly full precision over the range.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 200000; ++i) {
        uint32_t w = randomWord(rng);
        if (w == 0)
            continue;
        const long double v = valueOf(w);
        const uint32_t r = real32_t::fromWord(w).reciprocal().word;
        // Words with exponent 126 or 127 have a reciprocal of zero, so the relative error is
        // meaningful only below that.
        if (expo(w) >= 2 && expo(w) <= 125) {
            ASSERT_NE(r, 0u);
            // 3e-7 is about two and a half units of 2^-23. The quotient test allows 4e-7, because
            // a quotient is rounded once in the reciprocal and again in the product.
            ASSERT_NEAR(static_cast<double>(valueOf(r) * v), 1.0, 3e-7) << std::hex << w;
        }
        const uint32_t q = real32_t::fromWord(w).invSqrt().word;
        const long double expect = 1.0L / std::sqrt(std::fabs(v));
        ASSERT_NEAR(static_cast<double>(valueOf(q) / expect), 1.0, 3e-7) << std::hex << w;
    }
}

TEST(SoftNumber, RandomisedArithmeticMatchesReference)
{
    std::mt19937_64 rng(20240601);
    for (int i = 0; i < 1000000; ++i) {
        const uint32_t a = randomWord(rng);
        uint32_t b = randomWord(rng);
        // Gaps of 0 to 26 put d in refAdd between 7 and 33, on both sides of the cut at 31.
        // Independent draws would seldom land there.
        if ((i & 7) == 0 && a != 0) // exponents close to each other and to the 24-bit gap
            b = (b & 0xFFFFFF80u) | static_cast<uint32_t>(std::clamp(expo(a) - static_cast<int>(rng() % 27), 0, 127));
        const real32_t A = W(a), B = W(b);
        ASSERT_EQ((A + B).word, refAdd(a, b)) << std::hex << a << " + " << b;
        ASSERT_EQ((A - B).word, refAdd(a, refNeg(b))) << std::hex << a << " - " << b;
        ASSERT_EQ((A * B).word, refMul(a, b)) << std::hex << a << " * " << b;
        ASSERT_EQ((A / B).word, refDiv(a, b)) << std::hex << a << " / " << b;
        ASSERT_EQ(A.reciprocal().word, refReciprocal(a)) << std::hex << "1 / " << a;
        ASSERT_EQ(A.invSqrt().word, refInvSqrt(a)) << std::hex << "invSqrt " << a;
        ASSERT_EQ(A.sqrt().word, refMul(refInvSqrt(a), a)) << std::hex << "sqrt " << a;
    }
}

TEST(SoftNumber, QuotientsNearTheTrueValue)
{
    std::mt19937_64 rng(99);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t a = randomWord(rng), b = randomWord(rng);
        if (a == 0 || b == 0)
            continue;
        const int P = expo(a) - expo(b) + 63;
        // At P = 0 a quotient whose mantissa ratio is below one underflows to zero, and a relative
        // error would say nothing.
        if (P < 1 || P > 126)
            continue;
        const long double q = valueOf(a) / valueOf(b);
        const uint32_t r = (W(a) / W(b)).word;
        ASSERT_NEAR(static_cast<double>(valueOf(r) / q), 1.0, 4e-7) << std::hex << a << " / " << b;
    }
}

TEST(SoftNumber, Fixed16Conversions)
{
    EXPECT_EQ(real32_t::fromFixed16(65536).word, 0x4000003Fu);
    EXPECT_EQ(real32_t::fromFixed16(INT32_MIN).toFloat(), -32768.0f);
    EXPECT_EQ(real32_t::fromFixed16(0).word, 0u);
    EXPECT_EQ(real32_t::fromFixed16(-98304).toFloat(), -1.5f);
    EXPECT_EQ(F(1.0f).toFixed16(), 65536);
    EXPECT_EQ(F(-1.5f).toFixed16(), -98304);
    EXPECT_EQ(F(300.0f).word, 0x4B000047u);
    EXPECT_EQ(F(-30.0f).word, 0x88000043u);
    EXPECT_EQ(F(0.1f).toFixed16(), 6553);  // fraction cut off
    EXPECT_EQ(F(-0.1f).toFixed16(), -6554); // arithmetic shift: toward minus infinity
    EXPECT_EQ(F(1e-10f).toFixed16(), 0);
    // 65536 / 360 is about 182.04 and the next value but one about 205887.4, yet both expect the
    // next integer up. toFixed16 above instead cuts 6553.6 down to 6553, so the two conversions
    // are not interchangeable.
    EXPECT_EQ(vxmath::softfloat::floatToFixed16(1.0f / 360.0f), 183);
    EXPECT_EQ(vxmath::softfloat::floatToFixed16(-1.0f), -65536);
    EXPECT_EQ(vxmath::softfloat::floatToFixed16(3.14159274f), 205888);
    EXPECT_EQ(vxmath::softfloat::floatToFixed16(NAN), 0);
}

}  // namespace softfloat_test

namespace softfloat_test {
namespace {

// Packing a raw intermediate: every rounding and normalising edge, both
// signs, against the reference rule, for exponents inside, at and past the
// ends of the range.
TEST(SoftNumber, PackingRoundsEveryEdgeAsTheReference)
{
    std::vector<int32_t> values;
    for (int bit = 0; bit < 31; ++bit) {
        const int32_t p = int32_t(1) << bit;
        for (int32_t d : {-1, 0, 1})
            values.push_back(p + d);
        // Just under, at and over half a unit of the 24th significant bit.
        if (bit >= 24) {
            // With the top bit at position bit, the 24th significant bit is worth 2^(bit - 23), so
            // this is half of it. p + half is an exact tie that round-to-even would send down to
            // p, so it tells the two rules apart.
            const int32_t half = int32_t(1) << (bit - 24);
            values.push_back((p | (p - 1)) & ~(half * 2 - 1)); // largest mantissa, exact
            values.push_back(p + half - 1);
            values.push_back(p + half);
            values.push_back(p + 3 * half);
            values.push_back(static_cast<int32_t>((uint32_t(p) << 1) - 1u)); // all ones: carries to the next power
        }
    }
    // At this size the last kept unit is 128. 0x7FFFFFC0 is a tie that carries to 2^31, while
    // 0x7FFFFFBF, one less, rounds down to 0x7FFFFF80.
    for (int32_t v : {INT32_MAX, INT32_MAX - 63, INT32_MAX - 64, INT32_MAX - 127, 0x7FFFFFBF, 0x7FFFFFC0, 0x40000040,
                      0x4000003F, 0x00FFFFFF, 0x01000001, 40000 << 15, 20000 * 65536 + 1})
        values.push_back(v);
    // The count is taken first because the loop appends to the same vector; testing against
    // values.size() would never end.
    const size_t positives = values.size();
    for (size_t i = 0; i < positives; ++i)
        values.push_back(-values[i]);
    values.push_back(INT32_MIN);
    values.push_back(INT32_MIN + 1);
    values.push_back(INT32_MIN + 64);
    values.push_back(INT32_MIN + 65);
    // The packed exponent is P for a 31-bit magnitude and P - 30 for v = 1, before any carry. That
    // is why the list has steps around 0 and 127 and again around 30 and 157.
    for (int P : {-40, -1, 0, 1, 29, 30, 31, 32, 47, 77, 93, 108, 126, 127, 128, 157, 158, 159, 200})
        for (int32_t v : values) {
            if (v == 0)
                continue;
            ASSERT_EQ(vxmath::softfloat::detail::pack(static_cast<uint32_t>(v), P), refRound(v, P - 93))
                << std::hex << v << std::dec << " at " << P;
        }
    // The 16.16 conversion takes shorter steps of its own: at every edge it
    // packs as the general packing does.
    for (int32_t v : values)
        if (v != 0) {
            // 77 is 93 - 16: a 16.16 number is v * 2^-16, and pack scales by 2^(P - 93).
            ASSERT_EQ(real32_t::fromFixed16(v).word, vxmath::softfloat::detail::pack(static_cast<uint32_t>(v), 77))
                << std::hex << v;
        }
    // The 16.16 conversion of the box walk over random words of every size.
    std::mt19937_64 rng(45);
    for (int i = 0; i < 300000; ++i) {
        // The random shift of 0 to 31 spreads the values over all bit widths; without it nearly
        // all would have close to 32 significant bits and the widening path would hardly run.
        const auto v = static_cast<int32_t>(static_cast<uint32_t>(rng()) >> (rng() % 32));
        const int32_t s = (i & 1) ? -v : v;
        if (s == 0 || v == INT32_MIN)
            continue;
        ASSERT_EQ(real32_t::fromFixed16(s).word, refRound(s, -16)) << std::hex << s;
    }
}

} // namespace
} // namespace softfloat_test
