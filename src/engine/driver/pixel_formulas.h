#pragma once
// The per-pixel formulas of the span kernels on plain 32-bit words: the
// reference every vector width reproduces, and the tail of every vector
// span. Channels are 8 bits in 0xAARRGGBB; sums wrap at 32 bits.
#include <cstdint>

#include "engine/numbers/softfloat.h"

namespace vxe {
namespace pixelspan {
namespace formula {

// Each of R, G and B: fill + ((D * inverse) >> 8); alpha from the fill.
inline uint32_t blendFill(uint32_t d, uint32_t fill, uint32_t inverse)
{
    return fill + ((((d & 0x00FF00FFu) * inverse) >> 8) & 0x00FF00FFu)
           + ((((d & 0x0000FF00u) * inverse) >> 8) & 0x0000FF00u);
}

// Each of R, G and B: D + (((S - D) * a) >> 8), rounded towards minus
// infinity; alpha 0xFF.
inline uint32_t lerp(uint32_t d, uint32_t s, uint32_t a)
{
    const int32_t w = static_cast<int32_t>(a);
    auto channel = [w](uint32_t dc, uint32_t sc) {
        const int32_t di = static_cast<int32_t>(dc), si = static_cast<int32_t>(sc);
        return static_cast<uint32_t>(di + (((si - di) * w) >> 8)) & 0xFFu;
    };
    return 0xFF000000u | (channel((d >> 16) & 0xFFu, (s >> 16) & 0xFFu) << 16)
           | (channel((d >> 8) & 0xFFu, (s >> 8) & 0xFFu) << 8) | channel(d & 0xFFu, s & 0xFFu);
}

// Each of the four channels (T * C) >> 8.
inline uint32_t modulate(uint32_t t, uint32_t c)
{
    return ((((t >> 24) * (c >> 24)) >> 8) << 24) | (((((t >> 16) & 0xFFu) * ((c >> 16) & 0xFFu)) >> 8) << 16)
           | (((((t >> 8) & 0xFFu) * ((c >> 8) & 0xFFu)) >> 8) << 8) | (((t & 0xFFu) * (c & 0xFFu)) >> 8);
}

// Each of the four channels (T * w) >> 8, two channels per product.
inline uint32_t scaleTexel(uint32_t t, uint32_t w)
{
    return ((((t >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u) | ((((t & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu);
}

// The 2 x 2 bilinear sample of the texels t00 t01 (upper row) and t10 t11
// by the 8-bit fractions fu and fv.
inline uint32_t bilinear(uint32_t t00, uint32_t t01, uint32_t t10, uint32_t t11, uint32_t fu, uint32_t fv)
{
    const uint32_t upper = scaleTexel(t00, 255 - fu) + scaleTexel(t01, fu);
    const uint32_t lower = scaleTexel(t10, 255 - fu) + scaleTexel(t11, fu);
    return scaleTexel(upper, 255 - fv) + scaleTexel(lower, fv);
}

// Red, green and blue of `under` moved toward `over` by w/256 (0 to 256),
// with the packed 32-bit wrap-around of red with blue and green alone; each
// channel comes out as (U * (256 - w) + O * w) >> 8.
inline uint32_t blendChannels(uint32_t under, uint32_t over, uint32_t w)
{
    const uint32_t urb = under & 0x00FF00FFu;
    const uint32_t ug = under & 0x0000FF00u;
    const uint32_t rb = ((((over & 0x00FF00FFu) - urb) * w >> 8) + urb) & 0x00FF00FFu;
    const uint32_t g = ((((over & 0x0000FF00u) - ug) * w >> 8) + ug) & 0x0000FF00u;
    return rb | g;
}

inline uint32_t weightOf(uint32_t alpha) { return alpha + (alpha >> 7); }

// Source over target by the source's alpha; alpha 0 keeps the target.
inline uint32_t blendOver(uint32_t d, uint32_t s)
{
    const uint32_t a = s >> 24;
    const uint32_t blended = blendChannels(d, s, weightOf(a)) | (s & 0xFF000000u);
    return a ? blended : d;
}

// A source pixel made ready to be drawn over many targets, as two words:
// the first holds red and blue times w (w = weightOf(alpha)) in its upper
// and lower 16-bit halves, the second 256 - w in its upper half and green
// times w in its lower half.
inline void prepareOver(uint32_t s, uint32_t& first, uint32_t& second)
{
    const uint32_t w = weightOf(s >> 24);
    first = ((((s >> 16) & 0xFFu) * w) << 16) | ((s & 0xFFu) * w);
    second = ((256u - w) << 16) | (((s >> 8) & 0xFFu) * w);
}

// blendOver(d, s) | 0xFF000000 from the source's prepared words: each
// channel (D * (256 - w) + S * w) >> 8, which stays below 65536, so red and
// blue share one 32-bit product.
inline uint32_t preparedOver(uint32_t d, uint32_t first, uint32_t second)
{
    const uint32_t inv = second >> 16;
    const uint32_t rb = ((((d & 0x00FF00FFu) * inv) + first) >> 8) & 0x00FF00FFu;
    const uint32_t g = ((((d >> 8) & 0xFFu) * inv) + (second & 0xFFFFu)) & 0x0000FF00u;
    return 0xFF000000u | rb | g;
}

// (a * b) >> 16 from the signed 64-bit product, its low 32 bits.
inline int32_t mul16(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>((static_cast<int64_t>(a) * b) >> 16)));
}

// 16.16 reciprocal of d (d >= 1): floor(2^32 / d) or one unit less; 1 gives
// 0xFFFFFFFF. Two table reads and three 64-bit products.
inline uint32_t reciprocal16(uint32_t d)
{
    namespace tables = vxmath::softfloat::tables;
    using vxmath::softfloat::detail::high32;
    const uint32_t s = d < 0x10000u ? tables::leadingZeros[d] + 16u : tables::leadingZeros[d >> 16];
    const uint32_t n = s >= 32 ? 0u : d << s;
    const uint32_t r0 = static_cast<uint32_t>(tables::reciprocal[n >> 21]) << 16;
    const uint32_t e = 0u - (high32(r0, n) + r0);
    const uint32_t e2 = e + high32(e, e);
    const uint32_t r1 = r0 + high32(e2, r0);
    return s >= 32 ? r1 : r1 >> (32u - s);
}

// Reciprocal of an interpolated perspective weight: |v| <= 2 units gives
// 0x7FFFFFFF (0x80000000 when negative).
inline int32_t saturatedReciprocal(int32_t v)
{
    const uint32_t a = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    if (a <= 2)
        return v < 0 ? static_cast<int32_t>(0x80000000u) : 0x7FFFFFFF;
    const uint32_t r = reciprocal16(a);
    return v < 0 ? static_cast<int32_t>(0u - r) : static_cast<int32_t>(r);
}

} // namespace formula
} // namespace pixelspan
} // namespace vxe
