#pragma once
// The 16.16 arithmetic of the software renderer: the table-driven reciprocal
// behind every division, the conversions into 16.16 and the small helpers
// the vertex and pixel stages share. Products are signed 64-bit and shifted
// arithmetically; sums wrap at 32 bits.
#include <cstdint>

#include "engine/driver/pixel_formulas.h"
#include "engine/numbers/softfloat.h"

namespace vxe {
namespace vxrender {

constexpr int32_t kFixedOne = 0x10000;
// The clipper's small-denominator threshold: at most 16 units (16/65536)
// the quotient is not formed.
constexpr int32_t kClipSmallDenominator = 16;

// Sum and difference with 32-bit wrap-around.
inline int32_t wrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t wrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t wrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
inline int32_t wrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// The low 32 bits of a signed 64-bit value shifted right arithmetically.
inline int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
inline int32_t shr64(int64_t v, unsigned n) { return low32(v >> n); }

// (a * b) >> 16 from the signed 64-bit product.
inline int32_t mul16(int32_t a, int32_t b) { return shr64(static_cast<int64_t>(a) * b, 16); }

// Distance from v up to the next whole pixel; 0 when v is whole.
inline int32_t ceilFrac(int32_t v)
{
    return static_cast<int32_t>(((static_cast<uint32_t>(v) - 1u) & 0xFFFF0000u) + 0x10000u - static_cast<uint32_t>(v));
}

// 16.16 reciprocal of d (d >= 1): floor(2^32 / d) or one unit less; 1 gives
// 0xFFFFFFFF. Two table reads and three 64-bit products.
inline uint32_t fixedReciprocal(uint32_t d) { return pixelspan::formula::reciprocal16(d); }

// The span quotient n / d for a positive 16.16 length d (a division by one
// for lengths up to a pixel; both shifted by 8 from 256 pixels on).
inline int32_t spanQuotient(int32_t n, int32_t d)
{
    if (n == 0 || d <= kFixedOne)
        return n;
    uint32_t ud = static_cast<uint32_t>(d);
    if (ud >= 0x1000000u) {
        n >>= 8;
        ud >>= 8;
    }
    return shr64(static_cast<int64_t>(n) * static_cast<int64_t>(fixedReciprocal(ud)), 16);
}

// 1 / d in 16.16; exactly 1.0 for lengths up to one pixel.
inline int32_t inverseLength(int32_t d) { return spanQuotient(kFixedOne, d); }

// The quotient of the clipper: num / den with den > 0; near-zero
// denominators (16 units or less) give num unchanged.
inline int32_t clipQuotient(int32_t num, int32_t den)
{
    if (num == 0 || den <= kClipSmallDenominator)
        return num;
    uint32_t ud = static_cast<uint32_t>(den);
    if (ud >= 0x1000000u) {
        ud >>= 8;
        num >>= 8;
    }
    return shr64(static_cast<int64_t>(num) * static_cast<int64_t>(fixedReciprocal(ud)), 16);
}

// Reciprocal of a vertex's w: 1.0 stays 1.0, |w| <= 2 units saturates.
inline int32_t reciprocalOfW(int32_t w)
{
    if (w == kFixedOne)
        return kFixedOne;
    const uint32_t a = w < 0 ? 0u - static_cast<uint32_t>(w) : static_cast<uint32_t>(w);
    if (a <= 2)
        return w < 0 ? -0x7FFFFFFF : 0x7FFFFFFF;
    const int32_t r = static_cast<int32_t>(fixedReciprocal(a));
    return w < 0 ? -r : r;
}

// Reciprocal of an interpolated perspective weight or of a constant m15:
// |v| <= 2 units gives 0x7FFFFFFF (0x80000000 when negative).
inline int32_t saturatedReciprocal(int32_t v) { return pixelspan::formula::saturatedReciprocal(v); }

// Engine number to 16.16: the mantissa shifted by (exponent - 77); values
// outside the 32-bit range give 0.
int32_t fixedFromNumber(vxe::fixed v);
// Float to 16.16: magnitudes below 2^-16 or of 65536 and more give 0, those
// from 32768 saturate; otherwise the magnitude rounded up, sign kept.
int32_t fixedFromFloat(float x);

} // namespace vxrender
} // namespace vxe
