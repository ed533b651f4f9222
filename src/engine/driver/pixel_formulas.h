#pragma once
// The per-pixel formulas of the span kernels on plain 32-bit words: the
// reference every vector width reproduces, and the tail of every vector
// span. Channels are 8 bits in 0xAARRGGBB; sums wrap at 32 bits.
#include <cstdint>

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

} // namespace formula
} // namespace pixelspan
} // namespace vxe
