// The span kernels at one vector width. A file that includes this header
// defines KELO_VBYTES (16, 32 or 64) and KELO_KERNEL_NS (a namespace of its
// own, so that the widths never share an inline function), and is compiled
// for a processor that has that width. Every formula is the one of
// pixel_formulas.h evaluated in each 32-bit lane; where two 8-bit channels
// share a lane, arithmetic is taken in 16-bit halves only where each half's
// result stays below 65536 (or its true value lies in 0..65535, so the
// 16-bit wrap-around of the terms leaves it exact), so every channel comes
// out as the 32-bit formula gives it.
#include <algorithm>
#include <cstring>
#include <cstdint>
#include <immintrin.h>

#include "engine/driver/pixel_formulas.h"
#include "engine/driver/pixel_kernels.h"

#ifndef KELO_VBYTES
#error "KELO_VBYTES must be defined"
#endif

namespace vxe {
namespace pixelspan {
namespace KELO_KERNEL_NS {
namespace {

constexpr int kLanes = KELO_VBYTES / 4;
typedef uint32_t V __attribute__((vector_size(KELO_VBYTES)));
typedef int32_t VI __attribute__((vector_size(KELO_VBYTES)));
typedef uint16_t V16 __attribute__((vector_size(KELO_VBYTES)));

inline V load(const uint32_t* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(uint32_t* p, V v) { std::memcpy(p, &v, sizeof v); }
inline V splat(uint32_t x) { return V{} + x; }
inline V lanes()
{
    V r{};
    for (int k = 0; k < kLanes; ++k)
        r[k] = static_cast<uint32_t>(k);
    return r;
}
// Products and shifts in 16-bit halves of each lane.
inline V mulHalves(V a, V b) { return (V)((V16)a * (V16)b); }
inline V shrHalves8(V a) { return (V)((V16)a >> 8); }
inline V shlHalves8(V a) { return (V)((V16)a << 8); }
inline V addHalves(V a, V b) { return (V)((V16)a + (V16)b); }
inline V subHalves(V a, V b) { return (V)((V16)a - (V16)b); }
// A loaded vector kept in a register: otherwise the compiler may read the
// same memory again for each operation that uses it, and a run of blends is
// then bound by its loads.
inline V held(V v)
{
    __asm__("" : "+v"(v));
    return v;
}
// A lane value below 65536 in both halves.
inline V both(V w) { return w | (w << 16); }
inline V minU(V a, V b) { return a < b ? a : b; }

inline V gather(const uint32_t* base, V index)
{
#if KELO_VBYTES == 64
    return (V)_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, (__m512i)index, base, 4);
#elif KELO_VBYTES == 32
    return (V)_mm256_i32gather_epi32(reinterpret_cast<const int*>(base), (__m256i)index, 4);
#else
    V r;
    for (int k = 0; k < kLanes; ++k)
        r[k] = base[index[k]];
    return r;
#endif
}

// base[index] = v for every lane; no two lanes' indices are the same.
inline void scatter(uint32_t* base, V index, V v)
{
#if KELO_VBYTES == 64
    _mm512_i32scatter_epi32(base, (__m512i)index, (__m512i)v, 4);
#else
    for (int k = 0; k < kLanes; ++k)
        base[index[k]] = v[k];
#endif
}

// The texels at base[index] and base[index + 1] of every lane: one 64-bit
// read per lane, split into the left and the right texel.
inline void gatherPairs(const uint32_t* base, V index, V& left, V& right)
{
#if KELO_VBYTES == 64
    const __m512i i = (__m512i)index;
    const __m512i lo = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), 0xFF, _mm512_castsi512_si256(i), base, 4);
    __m256i upper;
    std::memcpy(&upper, reinterpret_cast<const char*>(&index) + 32, sizeof upper);
    const __m512i hi = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), 0xFF, upper, base, 4);
    const __m512i even = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    left = (V)_mm512_permutex2var_epi32(lo, even, hi);
    right = (V)_mm512_permutex2var_epi32(lo, _mm512_add_epi32(even, _mm512_set1_epi32(1)), hi);
#elif KELO_VBYTES == 32
    const __m256i i = (__m256i)index;
    const auto* b = reinterpret_cast<const long long*>(base);
    const __m256 lo = _mm256_castsi256_ps(_mm256_i32gather_epi64(b, _mm256_castsi256_si128(i), 4));
    const __m256 hi = _mm256_castsi256_ps(_mm256_i32gather_epi64(b, _mm256_extracti128_si256(i, 1), 4));
    left = (V)_mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))),
                                       _MM_SHUFFLE(3, 1, 2, 0));
    right = (V)_mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))),
                                        _MM_SHUFFLE(3, 1, 2, 0));
#else
    for (int k = 0; k < kLanes; ++k) {
        left[k] = base[index[k]];
        right[k] = base[index[k] + 1];
    }
#endif
}

// (a * b) >> 16 in each 16-bit half. For a channel T and a weight w up to
// 255, the high half of (T << 8) * w is (T * w) >> 8.
inline V mulHigh(V a, V b)
{
#if KELO_VBYTES == 64
    return (V)_mm512_mulhi_epu16((__m512i)a, (__m512i)b);
#elif KELO_VBYTES == 32
    return (V)_mm256_mulhi_epu16((__m256i)a, (__m256i)b);
#else
    return (V)_mm_mulhi_epu16((__m128i)a, (__m128i)b);
#endif
}

// A sample as its two pairs of channels, red with blue and alpha with green,
// each channel in the low byte of a 16-bit half.
struct Pairs {
    V rb, ag;
};

// Each of the four channels (T * C) >> 8 for the colour split into its
// red-blue and alpha-green halves.
struct Modulator {
    explicit Modulator(uint32_t c)
        : rb(splat((((c >> 16) & 0xFFu) << 16) | (c & 0xFFu))), ag(splat(((c >> 24) << 16) | ((c >> 8) & 0xFFu)))
    {
    }
    V operator()(V t) const { return mulHigh(shlHalves8(t), rb) | shlHalves8(mulHigh(t & 0xFF00FF00u, ag)); }
    Pairs operator()(const Pairs& t) const { return {mulHigh(shlHalves8(t.rb), rb), mulHigh(shlHalves8(t.ag), ag)}; }
    V rb, ag;
};

// D + (((S - D) * a) >> 8) per channel of R, G and B, a the sample's alpha,
// alpha 0xFF. D * 256 + (S - D) * a lies in 0..65280, so the 16-bit
// wrap-around of the product and the sum leaves it exact, with one product
// per channel pair.
inline V lerp(V d, const Pairs& s, V a2)
{
    d = held(d);
    const V rb = shrHalves8(addHalves(mulHalves(subHalves(s.rb, d & 0x00FF00FFu), a2), shlHalves8(d)));
    const V g = addHalves(mulHalves(subHalves(s.ag, shrHalves8(d)), a2), d & 0xFF00FF00u) & 0x0000FF00u;
    return 0xFF000000u | rb | g;
}
inline V lerp(V d, const Pairs& s) { return lerp(d, s, both(s.ag >> 16)); }

// The bilinear formula channel by channel: each (T * w) >> 8 taken as the
// high half of (T << 8) * w, every sum of two such terms below 255.
inline Pairs bilinear(V t00, V t01, V t10, V t11, V fu, V fv)
{
    const V fu2 = both(fu), gu2 = both(255u - fu), fv2 = both(fv), gv2 = both(255u - fv);
    const V upperRB = addHalves(mulHigh(shlHalves8(t00), gu2), mulHigh(shlHalves8(t01), fu2));
    const V upperAG = addHalves(mulHigh(t00 & 0xFF00FF00u, gu2), mulHigh(t01 & 0xFF00FF00u, fu2));
    const V lowerRB = addHalves(mulHigh(shlHalves8(t10), gu2), mulHigh(shlHalves8(t11), fu2));
    const V lowerAG = addHalves(mulHigh(t10 & 0xFF00FF00u, gu2), mulHigh(t11 & 0xFF00FF00u, fu2));
    return {addHalves(mulHigh(shlHalves8(upperRB), gv2), mulHigh(shlHalves8(lowerRB), fv2)),
            addHalves(mulHigh(shlHalves8(upperAG), gv2), mulHigh(shlHalves8(lowerAG), fv2))};
}

// w2: the weight (0 to 256) in both halves of each lane. The packed blend
// with its 32-bit wrap-around gives, channel by channel, exactly
// (U * (256 - w) + O * w) >> 8: a borrow of blue's difference into red's is
// given back by the carry of adding the target's blue. The terms stay below
// 65536, so the blend is taken in 16-bit halves.
inline V blendChannels(V under, V over, V w2)
{
    const V wu = splat(0x01000100u) - w2;
    const V rb = shrHalves8(mulHalves(under & 0x00FF00FFu, wu) + mulHalves(over & 0x00FF00FFu, w2));
    const V g = shrHalves8(mulHalves((under >> 8) & 0xFFu, wu) + mulHalves((over >> 8) & 0xFFu, w2));
    return rb | (g << 8);
}

// Each lane's alpha byte in both 16-bit halves.
inline V alphaInHalves(V s)
{
#if KELO_VBYTES >= 32
    // One byte shuffle within each 16-byte block: byte 3 of every lane to
    // bytes 0 and 2, zeros above them.
    V pattern;
    for (int k = 0; k < kLanes; ++k) {
        const uint32_t top = 4u * static_cast<uint32_t>(k % 4) + 3u;
        pattern[k] = 0x80008000u | (top << 16) | top;
    }
#if KELO_VBYTES == 64
    return (V)_mm512_shuffle_epi8((__m512i)s, (__m512i)pattern);
#else
    return (V)_mm256_shuffle_epi8((__m256i)s, (__m256i)pattern);
#endif
#else
    return both(s >> 24);
#endif
}

// blendChannels with a weight of its own in every lane. Per channel
// U * (256 - w) + O * w = U * 256 + (O - U) * w, which lies in 0..65280:
// the 16-bit wrap-around of the product and of the sum leaves it exact, so
// one product per pair of channels does.
inline V blendOver(V d, V s)
{
    d = held(d);
    s = held(s);
    const V alpha = s & 0xFF000000u;
    const V a2 = alphaInHalves(s);
    const V w2 = addHalves(a2, (V)((V16)a2 >> 7));
    const V rb = shrHalves8(addHalves(mulHalves(subHalves(s & 0x00FF00FFu, d & 0x00FF00FFu), w2), shlHalves8(d)));
    const V g = addHalves(mulHalves(subHalves(shrHalves8(s), shrHalves8(d)), w2), d & 0xFF00FF00u) & 0x0000FF00u;
    return alpha != 0u ? rb | g | alpha : d;
}

// Runs a per-pixel operation over d[0..n): next(x, i) gives the new words
// of the vector x of target words that starts at pixel i, computed from x
// and pixel i's own inputs only; runs shorter than a vector go to
// shortRun(d, n). The body stores at addresses aligned to the vector size (a
// store across two cache lines costs about two stores); the unaligned first
// and last vectors are computed before the body from the words as they were,
// and stored after it, over pixels the body has given the same words.
template <class Next, class Short>
inline void eachVector(uint32_t* d, size_t n, const Next& next, const Short& shortRun)
{
    constexpr size_t L = kLanes;
    if (n < L) {
        shortRun(d, n);
        return;
    }
    const size_t head = ((0u - reinterpret_cast<uintptr_t>(d)) / 4u) % L;
    const size_t lastAt = n - L;
    const V first = next(load(d), 0);
    const V last = next(load(d + lastAt), lastAt);
    for (size_t i = head; i + L <= n; i += L)
        store(d + i, next(load(d + i), i));
    store(d + lastAt, last);
    store(d, first);
}

void fill(uint32_t* d, size_t n, uint32_t c)
{
    const V v = splat(c);
    if (n < static_cast<size_t>(kLanes)) {
        for (size_t i = 0; i < n; ++i)
            d[i] = c;
        return;
    }
    store(d, v);
    store(d + n - kLanes, v);
    size_t i = ((0u - reinterpret_cast<uintptr_t>(d)) / 4u) % kLanes;
    for (; i + 4 * kLanes <= n; i += 4 * kLanes) {
        store(d + i, v);
        store(d + i + kLanes, v);
        store(d + i + 2 * kLanes, v);
        store(d + i + 3 * kLanes, v);
    }
    for (; i + kLanes <= n; i += kLanes)
        store(d + i, v);
}

void blendFill(uint32_t* d, size_t n, uint32_t fillWord, uint32_t inverse)
{
    const V f = splat(fillWord), inv = both(splat(inverse));
    eachVector(
        d, n,
        [&](V x, size_t) {
            x = held(x);
            const V rb = shrHalves8(mulHalves(x & 0x00FF00FFu, inv));
            const V g = mulHalves((x >> 8) & 0xFFu, inv) & 0x0000FF00u;
            return f + rb + g;
        },
        [&](uint32_t* p, size_t m) {
            for (size_t i = 0; i < m; ++i)
                p[i] = formula::blendFill(p[i], fillWord, inverse);
        });
}

#if KELO_VBYTES >= 32
// Lanes whose texels all lie within a short window of one texel row read
// the window with two plain loads and pick their texels from it: no gather.
constexpr uint32_t kWindow = 2 * kLanes;

// window[index] per lane for indices below kWindow, window = [a, b].
inline V pick(V a, V b, V index)
{
#if KELO_VBYTES == 64
    return (V)_mm512_permutex2var_epi32((__m512i)a, (__m512i)index, (__m512i)b);
#else
    const __m256i i = (__m256i)index;
    const __m256i fromA = _mm256_permutevar8x32_epi32((__m256i)a, i);
    const __m256i fromB = _mm256_permutevar8x32_epi32((__m256i)b, i);
    return (V)_mm256_blendv_epi8(fromA, fromB, _mm256_cmpgt_epi32(i, _mm256_set1_epi32(7)));
#endif
}
#endif

// One vector of the affine run: the lanes' coordinates inside the texture.
inline Pairs affineSample(const uint32_t* tx, uint32_t tw, [[maybe_unused]] uint32_t th, V uu, V vv, V lastU, V lastV,
                      const Modulator& modulate)
{
    const V iu = minU(uu >> 16, lastU), iv = minU(vv >> 16, lastV);
    V t00, t01, t10, t11;
#if KELO_VBYTES >= 32
    // Along a run the coordinates move one way, so the first and the last
    // lane hold the extremes.
    const uint32_t iuFirst = iu[0], iuLast = iu[kLanes - 1];
    const uint32_t low = std::min(iuFirst, iuLast), high = std::max(iuFirst, iuLast);
    const uint32_t row = iv[0];
    const size_t start = static_cast<size_t>(row) * tw + low;
    if (row == iv[kLanes - 1] && high - low + 2 <= kWindow && start + tw + kWindow <= static_cast<size_t>(tw) * th) {
        const V at = iu - low;
        const uint32_t* r0 = tx + start;
        const uint32_t* r1 = r0 + tw;
        const V a0 = load(r0), b0 = load(r0 + kLanes), a1 = load(r1), b1 = load(r1 + kLanes);
        t00 = pick(a0, b0, at);
        t01 = pick(a0, b0, at + 1u);
        t10 = pick(a1, b1, at);
        t11 = pick(a1, b1, at + 1u);
    } else
#endif
    {
        const V index = iv * tw + iu;
        gatherPairs(tx, index, t00, t01);
        gatherPairs(tx + tw, index, t10, t11);
    }
    return modulate(bilinear(t00, t01, t10, t11, (uu & 0xFFFFu) >> 8, (vv & 0xFFFFu) >> 8));
}

void bilinearSpan(uint32_t* d, size_t n, const uint32_t* tx, uint32_t tw, uint32_t th, int32_t u, int32_t v,
                  int32_t du, int32_t dv, uint32_t colour)
{
    const Modulator modulate(colour);
    const uint32_t su = static_cast<uint32_t>(u), sv = static_cast<uint32_t>(v);
    const uint32_t udu = static_cast<uint32_t>(du), udv = static_cast<uint32_t>(dv);
    const V laneU = lanes() * udu, laneV = lanes() * udv;
    const V lastU = splat(tw - 2), lastV = splat(th - 2);
    eachVector(
        d, n,
        [&](V x, size_t i) {
            const uint32_t at = static_cast<uint32_t>(i);
            return lerp(x, affineSample(tx, tw, th, splat(su + at * udu) + laneU, splat(sv + at * udv) + laneV, lastU,
                                        lastV, modulate));
        },
        [&](uint32_t* p, size_t m) {
            // Lanes past the run repeat its last coordinates, which lie
            // inside the texture and keep the lanes in order, and are not
            // written back.
            if (m == 0)
                return;
            const VI inside = (VI)(lanes() < static_cast<uint32_t>(m));
            const uint32_t end = static_cast<uint32_t>(m - 1);
            const V uu = inside ? splat(su) + laneU : splat(su + end * udu);
            const V vv = inside ? splat(sv) + laneV : splat(sv + end * udv);
            uint32_t buffer[kLanes] = {};
            std::memcpy(buffer, p, m * 4);
            store(buffer, lerp(load(buffer), affineSample(tx, tw, th, uu, vv, lastU, lastV, modulate)));
            std::memcpy(p, buffer, m * 4);
        });
}

// One vector of per-pixel coordinates, clamped to the texture.
struct ClampedSampler {
    ClampedSampler(const uint32_t* texels, uint32_t w, uint32_t h, uint32_t colour)
        : tx(texels), tw(w), topU((VI)splat((w << 16) - 1u)), topV((VI)splat((h << 16) - 1u)),
          lastU(splat(w >= 2 ? w - 2 : 0)), lastV(splat(h >= 2 ? h - 2 : 0)), nextV(h >= 2 ? w : 0), modulate(colour)
    {
    }
    Pairs operator()(VI cu, VI cv) const
    {
        cu = cu < 0 ? VI{} : cu;
        cu = cu > topU ? topU : cu;
        cv = cv < 0 ? VI{} : cv;
        cv = cv > topV ? topV : cv;
        const V uu = (V)cu, vv = (V)cv;
        const V index = minU(vv >> 16, lastV) * tw + minU(uu >> 16, lastU);
        V t00, t01, t10, t11;
        if (tw >= 2) {
            gatherPairs(tx, index, t00, t01);
            gatherPairs(tx + nextV, index, t10, t11);
        } else {
            t00 = t01 = gather(tx, index);
            t10 = t11 = gather(tx + nextV, index);
        }
        return modulate(bilinear(t00, t01, t10, t11, (uu & 0xFFFFu) >> 8, (vv & 0xFFFFu) >> 8));
    }
    const uint32_t* tx;
    uint32_t tw;
    // Sizes are at most 0x7FFF texels, so (size << 16) - 1 fits.
    VI topU, topV;
    V lastU, lastV;
    uint32_t nextV;
    Modulator modulate;
};

void bilinearAt(uint32_t* d, size_t n, const uint32_t* tx, uint32_t tw, uint32_t th, const int32_t* u,
                const int32_t* v, uint32_t colour)
{
    const ClampedSampler sample(tx, tw, th, colour);
    eachVector(
        d, n,
        [&](V x, size_t i) {
            return lerp(x, sample((VI)load(reinterpret_cast<const uint32_t*>(u + i)),
                                  (VI)load(reinterpret_cast<const uint32_t*>(v + i))));
        },
        [&](uint32_t* p, size_t m) {
            // Padded with coordinate 0; the padding is not written back.
            if (m == 0)
                return;
            uint32_t cu[kLanes] = {}, cv[kLanes] = {}, buffer[kLanes] = {};
            std::memcpy(cu, u, m * 4);
            std::memcpy(cv, v, m * 4);
            std::memcpy(buffer, p, m * 4);
            store(buffer, lerp(load(buffer), sample((VI)load(cu), (VI)load(cv))));
            std::memcpy(p, buffer, m * 4);
        });
}

#if KELO_VBYTES >= 32
typedef float VF __attribute__((vector_size(KELO_VBYTES)));

// The products of the even lanes (`even`) and of the odd lanes (`odd`) as
// 64-bit halves, signed or not.
template <bool Signed>
inline void products(V a, V b, V& even, V& odd)
{
#if KELO_VBYTES == 64
    const __m512i x = (__m512i)a, y = (__m512i)b;
    const __m512i xo = _mm512_srli_epi64(x, 32), yo = _mm512_srli_epi64(y, 32);
    even = (V)(Signed ? _mm512_mul_epi32(x, y) : _mm512_mul_epu32(x, y));
    odd = (V)(Signed ? _mm512_mul_epi32(xo, yo) : _mm512_mul_epu32(xo, yo));
#else
    const __m256i x = (__m256i)a, y = (__m256i)b;
    const __m256i xo = _mm256_srli_epi64(x, 32), yo = _mm256_srli_epi64(y, 32);
    even = (V)(Signed ? _mm256_mul_epi32(x, y) : _mm256_mul_epu32(x, y));
    odd = (V)(Signed ? _mm256_mul_epi32(xo, yo) : _mm256_mul_epu32(xo, yo));
#endif
}

// Per lane, bits `shift` to `shift` + 31 of the 64-bit product.
template <bool Signed, int Shift>
inline V productBits(V a, V b)
{
    V even, odd;
    products<Signed>(a, b, even, odd);
#if KELO_VBYTES == 64
    return (V)_mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64((__m512i)even, Shift),
                                      _mm512_slli_epi64((__m512i)odd, 32 - Shift));
#else
    return (V)_mm256_blend_epi32(_mm256_srli_epi64((__m256i)even, Shift), _mm256_slli_epi64((__m256i)odd, 32 - Shift),
                                 0xAA);
#endif
}

// The reciprocal table widened to 32-bit words shifted into place, for
// gathers that read whole words.
const uint32_t* wideReciprocals()
{
    static const struct Table {
        Table()
        {
            vxmath::softfloat::initNumberTables();
            for (int i = 0; i < 2048; ++i)
                words[i] = static_cast<uint32_t>(vxmath::softfloat::tables::reciprocal[i]) << 16;
        }
        uint32_t words[2048];
    } table;
    return table.words;
}

// formula::saturatedReciprocal in every lane. The normalising shift is 32
// minus floor(log2 d), read from the exponent of d as a float, exact below
// 2^24 (larger d are shifted down by 8 first).
inline V saturatedReciprocal(V v, const uint32_t* wide)
{
    const VI negative = (VI)v < 0;
    const V a = negative ? 0u - v : v;
    const VI small = (VI)(a <= 2u);
    const V d = small ? splat(3) : a;
    const VI large = (VI)(d >= 0x1000000u);
    const VF asFloat = __builtin_convertvector((VI)(large ? d >> 8 : d), VF);
    const V log2 = ((V)asFloat >> 23) - 127u + (large ? splat(8) : V{});
    const V s = 32u - log2;
    const V n = d << s;
    const V r0 = gather(wide, n >> 21);
    const V e = 0u - (productBits<false, 32>(r0, n) + r0);
    const V e2 = e + productBits<false, 32>(e, e);
    const V r1 = r0 + productBits<false, 32>(e2, r0);
    const V r = r1 >> (32u - s);
    const V signedR = negative ? 0u - r : r;
    return small ? (negative ? splat(0x80000000u) : splat(0x7FFFFFFFu)) : signedR;
}
#endif

void perspectiveCoords(int32_t* cu, int32_t* cv, size_t n, int32_t u, int32_t v, int32_t q, int32_t du, int32_t dv,
                       int32_t dq)
{
    uint32_t su = static_cast<uint32_t>(u), sv = static_cast<uint32_t>(v), sq = static_cast<uint32_t>(q);
    const uint32_t udu = static_cast<uint32_t>(du), udv = static_cast<uint32_t>(dv), udq = static_cast<uint32_t>(dq);
    size_t i = 0;
#if KELO_VBYTES >= 32
    const uint32_t* wide = wideReciprocals();
    const V laneU = lanes() * udu, laneV = lanes() * udv, laneQ = lanes() * udq;
    for (; i + kLanes <= n; i += kLanes) {
        const V f = saturatedReciprocal(splat(sq) + laneQ, wide);
        store(reinterpret_cast<uint32_t*>(cu + i), productBits<true, 16>(splat(su) + laneU, f));
        store(reinterpret_cast<uint32_t*>(cv + i), productBits<true, 16>(splat(sv) + laneV, f));
        su += udu * kLanes;
        sv += udv * kLanes;
        sq += udq * kLanes;
    }
#endif
    for (; i < n; ++i) {
        const int32_t f = formula::saturatedReciprocal(static_cast<int32_t>(sq));
        cu[i] = formula::mul16(static_cast<int32_t>(su), f);
        cv[i] = formula::mul16(static_cast<int32_t>(sv), f);
        su += udu;
        sv += udv;
        sq += udq;
    }
}

void lerpFill(uint32_t* d, size_t n, uint32_t colour)
{
    const uint32_t s = formula::modulate(0xFFFFFFFFu, colour);
    const Pairs pairs{splat(s & 0x00FF00FFu), splat((s >> 8) & 0x00FF00FFu)};
    eachVector(
        d, n, [&](V x, size_t) { return lerp(x, pairs); },
        [&](uint32_t* p, size_t m) {
            for (size_t i = 0; i < m; ++i)
                p[i] = formula::lerp(p[i], s, s >> 24);
        });
}

void lerpAt(uint32_t* frame, const uint32_t* at, const uint32_t* weight, size_t n, uint32_t colour)
{
    const Pairs c{splat(colour & 0x00FF00FFu), splat((colour >> 8) & 0x00FF00FFu)};
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        const V index = load(at + i);
        scatter(frame, index, lerp(gather(frame, index), c, both(load(weight + i))));
    }
    for (; i < n; ++i)
        frame[at[i]] = formula::lerp(frame[at[i]], colour, weight[i]);
}

void copyOr(uint32_t* d, const uint32_t* s, size_t n, uint32_t set)
{
    eachVector(
        d, n, [&](V, size_t i) { return load(s + i) | set; },
        [&](uint32_t* p, size_t m) {
            for (size_t i = 0; i < m; ++i)
                p[i] = s[i] | set;
        });
}

void blendOverSpan(uint32_t* d, const uint32_t* s, size_t n, uint32_t set)
{
    auto plain = [&](uint32_t* p, size_t m) {
        for (size_t i = 0; i < m; ++i)
            p[i] = formula::blendOver(p[i], s[i]) | set;
    };
    // Without bits to set (an image over an image with alpha) the loop
    // saves the or.
    if (set == 0)
        eachVector(d, n, [&](V x, size_t i) { return blendOver(x, load(s + i)); }, plain);
    else
        eachVector(d, n, [&](V x, size_t i) { return blendOver(x, load(s + i)) | set; }, plain);
}

// The upper 16-bit half of each lane in both halves.
inline V upperInHalves(V v)
{
#if KELO_VBYTES >= 32
    V pattern;
    for (int k = 0; k < kLanes; ++k) {
        const uint32_t low = 4u * static_cast<uint32_t>(k % 4) + 2u;
        pattern[k] = ((low + 1u) << 24) | (low << 16) | ((low + 1u) << 8) | low;
    }
#if KELO_VBYTES == 64
    return (V)_mm512_shuffle_epi8((__m512i)v, (__m512i)pattern);
#else
    return (V)_mm256_shuffle_epi8((__m256i)v, (__m256i)pattern);
#endif
#else
    return both(v >> 16);
#endif
}

// formula::preparedOver in every lane: two products for four channels.
inline V preparedOver(V d, V first, V second)
{
    d = held(d);
    const V inv2 = upperInHalves(second);
    const V rb = shrHalves8(addHalves(mulHalves(d & 0x00FF00FFu, inv2), first));
    const V g = addHalves(mulHalves(shrHalves8(d), inv2), second) & 0x0000FF00u;
    return rb | g | 0xFF000000u;
}

void preparedOverRows(uint32_t* d, size_t dPitch, const uint32_t* p, size_t pPitch, size_t second, const uint32_t* spans,
                      size_t left, size_t right, size_t rows)
{
    constexpr size_t L = kLanes;
    for (size_t y = 0; y < rows; ++y, d += dPitch, p += pPitch, spans += 2) {
        size_t from = std::max<size_t>(spans[0], left), to = std::min<size_t>(spans[1], right);
        if (from >= to)
            continue;
        // A run shorter than a vector is widened to one within the drawn
        // columns: the picture's pixels around it leave the target's
        // colour as it is.
        if (to - from < L && right - left >= L) {
            to = std::min(right, from + L);
            from = to - L;
        }
        uint32_t* t = d + (from - left);
        const uint32_t* q = p + (from - left);
        const size_t n = to - from;
        auto at = [&](size_t i) { return preparedOver(load(t + i), load(q + i), load(q + second + i)); };
        // Short runs (a pin's rows): whole vectors from the run's start and
        // one ending at its end, every load before the first store, so that
        // overlapping vectors both blend the target's words as they were.
        // (On some processors a masked store costs several plain ones.)
        if (n >= L && n <= 2 * L) {
            const V a = at(0), b = at(n - L);
            store(t, a);
            store(t + n - L, b);
        } else if (n > 2 * L && n <= 3 * L) {
            const V a = at(0), b = at(L), c = at(n - L);
            store(t, a);
            store(t + L, b);
            store(t + n - L, c);
        } else {
            eachVector(
                t, n, [&](V x, size_t i) { return preparedOver(x, load(q + i), load(q + second + i)); },
                [&](uint32_t* u, size_t m) {
                    for (size_t i = 0; i < m; ++i)
                        u[i] = formula::preparedOver(u[i], q[i], q[second + i]);
                });
        }
    }
}

void tintedOver(uint32_t* d, const uint32_t* s, size_t n, uint32_t colour, uint32_t set)
{
    const Modulator modulate(colour);
    eachVector(
        d, n, [&](V x, size_t i) { return blendOver(x, modulate(held(load(s + i)))) | set; },
        [&](uint32_t* p, size_t m) {
            for (size_t i = 0; i < m; ++i)
                p[i] = formula::blendOver(p[i], formula::modulate(s[i], colour)) | set;
        });
}

void blendColour(uint32_t* d, size_t n, uint32_t colour, uint32_t w, uint32_t alpha)
{
    const V c = splat(colour), vw = both(splat(w));
    eachVector(
        d, n, [&](V x, size_t) { return blendChannels(held(x), c, vw) | alpha; },
        [&](uint32_t* p, size_t m) {
            for (size_t i = 0; i < m; ++i)
                p[i] = formula::blendChannels(p[i], colour, w) | alpha;
        });
}

} // namespace

extern const Kernels table;
const Kernels table = {fill,   blendFill,     bilinearSpan,     bilinearAt, perspectiveCoords, lerpFill,   lerpAt,
                       copyOr, blendOverSpan, preparedOverRows, tintedOver, blendColour};

} // namespace KELO_KERNEL_NS
} // namespace pixelspan
} // namespace vxe
