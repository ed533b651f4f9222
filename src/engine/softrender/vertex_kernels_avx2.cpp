// The position copy, homogeneous transform and viewport clip of the Full
// vertex shader on 32-byte vectors, four vertices at a time in 64-bit lanes. Every product
// is the signed 64-bit product of two 32-bit words and every shifted result
// keeps the low 32 bits, as the plain loops do, so the words written are the
// plain loops' bit for bit. This file is compiled for AVX2 alone: it uses
// nothing inline from headers shared with the rest of the renderer.
#include <immintrin.h>

#include "engine/softrender/vertex_stage.h"

namespace vxe {
namespace vxrender {
namespace avx2vertex {

namespace {

// Low 32 bits of ((a * c0 + b * c1 [+ d * c2]) >> 16) + add, per 64-bit lane
// (the high half of each lane is not meaningful).
template <bool ThreeD>
inline __m256i row(__m256i a, __m256i b, __m256i d, const int32_t* c)
{
    __m256i s = _mm256_add_epi64(_mm256_mul_epi32(a, _mm256_set1_epi64x(c[0])), _mm256_mul_epi32(b, _mm256_set1_epi64x(c[1])));
    if (ThreeD)
        s = _mm256_add_epi64(s, _mm256_mul_epi32(d, _mm256_set1_epi64x(c[2])));
    return _mm256_add_epi32(_mm256_srli_epi64(s, 16), _mm256_set1_epi64x(c[ThreeD ? 3 : 2]));
}

// Lanes (lo0, hi0, lo1, hi1, ...): the low words of two lane vectors.
inline __m256i pairUp(__m256i lo, __m256i hi) { return _mm256_blend_epi32(lo, _mm256_slli_epi64(hi, 32), 0xAA); }

inline int32_t wordAt(const uint8_t* p)
{
    int32_t v;
    __builtin_memcpy(&v, p, 4);
    return v;
}

// The records of `n` vertices read from `data` (x, y [, z] words every
// `stride` bytes): source words, transformed words, screen record and
// inside flag.
template <bool ThreeD>
void transformClip(const uint8_t* data, uint32_t stride, uint32_t n, SSoftVertex* v, const SFixedTransform& t,
                   const SViewportFactors& f, SScreenVertex* out, uint8_t* inside, int32_t (*reciprocal)(int32_t),
                   int32_t* memo)
{
    const int32_t* cx = ThreeD ? t.x3 : t.x2;
    const int32_t* cy = ThreeD ? t.y3 : t.y2;
    const int32_t* cz = ThreeD ? t.z3 : t.z2;
    const int32_t* cw = ThreeD ? t.w3 : t.w2;
    const __m256i fsx = _mm256_set1_epi64x(f.sx), fsy = _mm256_set1_epi64x(f.sy);
    const __m256i fox = _mm256_set1_epi64x(f.ox), foy = _mm256_set1_epi64x(f.oy);
    const __m256i depthBias = _mm256_set1_epi64x(0x1000000);
    const __m256i zero = _mm256_setzero_si256();
    const __m128i one = _mm_set1_epi32(0x10000);
    auto source = [&](const uint8_t* p) {
        // sx, sy, sz (0 for 2D), 1.0
        __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        if (ThreeD)
            r = _mm_insert_epi32(r, wordAt(p + 8), 2);
        return _mm_blend_epi32(r, one, 8);
    };
    // Four vertices from `src` into the records at `dst`, `screen`, `in`.
    auto four = [&](const uint8_t* src, uint32_t step, SSoftVertex* dst, SScreenVertex* screen, uint8_t* in) {
        const __m128i r0 = source(src), r1 = source(src + step), r2 = source(src + 2 * step), r3 = source(src + 3 * step);
        const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
        const __m256i sx = _mm256_cvtepi32_epi64(_mm_unpacklo_epi64(t0, t1));
        const __m256i sy = _mm256_cvtepi32_epi64(_mm_unpackhi_epi64(t0, t1));
        const __m256i sz = ThreeD ? _mm256_cvtepi32_epi64(_mm_unpacklo_epi64(_mm_unpackhi_epi32(r0, r1), _mm_unpackhi_epi32(r2, r3)))
                                  : zero;
        const __m256i x = row<ThreeD>(sx, sy, sz, cx);
        const __m256i y = row<ThreeD>(sx, sy, sz, cy);
        const __m256i z = row<ThreeD>(sx, sy, sz, cz);
        const __m256i w = row<ThreeD>(sx, sy, sz, cw);
        // The work records: source words, then the transformed ones.
        const __m256i xy = pairUp(x, y), zw = pairUp(z, w);
        const __m256i even = _mm256_unpacklo_epi64(xy, zw), odd = _mm256_unpackhi_epi64(xy, zw);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&dst[0]), _mm256_set_m128i(_mm256_castsi256_si128(even), r0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&dst[1]), _mm256_set_m128i(_mm256_castsi256_si128(odd), r1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&dst[2]), _mm256_set_m128i(_mm256_extracti128_si256(even, 1), r2));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&dst[3]), _mm256_set_m128i(_mm256_extracti128_si256(odd, 1), r3));
        // Inside when -w <= x, y, z <= w (signed words, compared shifted
        // into the lanes' high halves).
        const __m256i ws = _mm256_slli_epi64(w, 32), nws = _mm256_sub_epi64(zero, ws);
        const __m256i xs = _mm256_slli_epi64(x, 32), ys = _mm256_slli_epi64(y, 32), zs = _mm256_slli_epi64(z, 32);
        __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi64(xs, ws), _mm256_cmpgt_epi64(nws, xs));
        outside = _mm256_or_si256(outside, _mm256_or_si256(_mm256_cmpgt_epi64(ys, ws), _mm256_cmpgt_epi64(nws, ys)));
        outside = _mm256_or_si256(outside, _mm256_or_si256(_mm256_cmpgt_epi64(zs, ws), _mm256_cmpgt_epi64(nws, zs)));
        const int outMask = _mm256_movemask_pd(_mm256_castsi256_pd(outside));
        for (int k = 0; k < 4; ++k)
            in[k] = (outMask >> k) & 1 ? 0 : 1;
        if (outMask == 15)
            return;
        // 1/w per lane, through the last one while w repeats (a flat map's
        // vertices share one w).
        __m256i r;
        const __m256i memoW = _mm256_set1_epi64x(static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(memo[0])) << 32));
        if (_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(ws, memoW))) == 15) {
            r = _mm256_set1_epi64x(memo[1]);
        } else {
            const int32_t wk[4] = {_mm256_extract_epi32(w, 0), _mm256_extract_epi32(w, 2), _mm256_extract_epi32(w, 4),
                                   _mm256_extract_epi32(w, 6)};
            int64_t rk[4];
            for (int k = 0; k < 4; ++k) {
                if (wk[k] != memo[0]) {
                    memo[0] = wk[k];
                    memo[1] = reciprocal(wk[k]);
                }
                rk[k] = memo[1];
            }
            r = _mm256_set_epi64x(rk[3], rk[2], rk[1], rk[0]);
        }
        const __m256i px = _mm256_add_epi32(_mm256_srli_epi64(_mm256_mul_epi32(fsx, _mm256_srli_epi64(_mm256_mul_epi32(x, r), 16)), 16), fox);
        const __m256i py = _mm256_add_epi32(_mm256_srli_epi64(_mm256_mul_epi32(fsy, _mm256_srli_epi64(_mm256_mul_epi32(y, r), 16)), 16), foy);
        const __m256i pz = _mm256_add_epi32(_mm256_srli_epi64(_mm256_mul_epi32(z, r), 8), depthBias);
        const __m256i pxy = pairUp(px, py), pzq = pairUp(pz, r);
        const __m256i se = _mm256_unpacklo_epi64(pxy, pzq), so = _mm256_unpackhi_epi64(pxy, pzq);
        // Only the records of inside vertices are written.
        if (!(outMask & 1))
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&screen[0]), _mm256_castsi256_si128(se));
        if (!(outMask & 2))
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&screen[1]), _mm256_castsi256_si128(so));
        if (!(outMask & 4))
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&screen[2]), _mm256_extracti128_si256(se, 1));
        if (!(outMask & 8))
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&screen[3]), _mm256_extracti128_si256(so, 1));
    };
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4)
        four(data + static_cast<size_t>(i) * stride, stride, v + i, out + i, inside + i);
    if (i < n) {
        // The last one to three vertices through the same lanes, padded
        // with copies of the first of them.
        const uint32_t left = n - i;
        uint8_t src[4 * 12];
        for (uint32_t k = 0; k < 4; ++k)
            __builtin_memcpy(src + 12 * k, data + static_cast<size_t>(i + (k < left ? k : 0)) * stride, ThreeD ? 12 : 8);
        SSoftVertex padWork[4];
        SScreenVertex padOut[4];
        uint8_t padInside[4];
        four(src, 12, padWork, padOut, padInside);
        for (uint32_t k = 0; k < left; ++k) {
            v[i + k] = padWork[k];
            inside[i + k] = padInside[k];
            if (padInside[k])
                out[i + k] = padOut[k];
        }
    }
}

// The Lite shader's 2D pass with a constant w (copyPositions2,
// transform2DConstW, viewportClip2): x and y of the work record and of
// inside vertices' screen records are written, their other words kept.
void liteConstW(const uint8_t* data, uint32_t stride, uint32_t n, SSoftVertex* v, const SFixedTransform& t,
                const SViewportFactors& f, SScreenVertex* out, uint8_t* inside)
{
    const __m256i r = _mm256_set1_epi64x(t.reciprocalM15);
    const __m256i fsx = _mm256_set1_epi64x(f.sx), fsy = _mm256_set1_epi64x(f.sy);
    const __m256i fox = _mm256_set1_epi64x(f.ox), foy = _mm256_set1_epi64x(f.oy);
    const __m256i upper = _mm256_set1_epi64x(int64_t(0x10000) << 32), lower = _mm256_set1_epi64x(-(int64_t(0x10000) << 32));
    const __m128i one = _mm_set1_epi32(0x10000);
    auto four = [&](const uint8_t* src, uint32_t step, SSoftVertex* dst, SScreenVertex* screen, uint8_t* in) {
        __m128i rk[4];
        for (int k = 0; k < 4; ++k)
            rk[k] = _mm_blend_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + k * step)), one, 8);
        const __m128i t0 = _mm_unpacklo_epi32(rk[0], rk[1]), t1 = _mm_unpacklo_epi32(rk[2], rk[3]);
        const __m256i sx = _mm256_cvtepi32_epi64(_mm_unpacklo_epi64(t0, t1));
        const __m256i sy = _mm256_cvtepi32_epi64(_mm_unpackhi_epi64(t0, t1));
        const __m256i x = _mm256_srli_epi64(_mm256_mul_epi32(row<false>(sx, sy, sx, t.x2), r), 16);
        const __m256i y = _mm256_srli_epi64(_mm256_mul_epi32(row<false>(sx, sy, sx, t.y2), r), 16);
        const __m256i xy = pairUp(x, y);
        alignas(32) uint64_t pairs[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(pairs), xy);
        for (int k = 0; k < 4; ++k) {
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&dst[k].x));
            const __m128i high = _mm_blend_epi32(old, _mm_cvtsi64_si128(static_cast<int64_t>(pairs[k])), 3);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(&dst[k]), _mm256_set_m128i(high, rk[k]));
        }
        // Inside when -1 <= x, y <= 1 (signed words, compared shifted into
        // the lanes' high halves).
        const __m256i xs = _mm256_slli_epi64(x, 32), ys = _mm256_slli_epi64(y, 32);
        const __m256i outside = _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi64(xs, upper), _mm256_cmpgt_epi64(lower, xs)),
                                                _mm256_or_si256(_mm256_cmpgt_epi64(ys, upper), _mm256_cmpgt_epi64(lower, ys)));
        const int outMask = _mm256_movemask_pd(_mm256_castsi256_pd(outside));
        for (int k = 0; k < 4; ++k)
            in[k] = (outMask >> k) & 1 ? 0 : 1;
        if (outMask == 15)
            return;
        const __m256i px = _mm256_add_epi32(_mm256_srli_epi64(_mm256_mul_epi32(fsx, x), 16), fox);
        const __m256i py = _mm256_add_epi32(_mm256_srli_epi64(_mm256_mul_epi32(fsy, y), 16), foy);
        alignas(32) uint64_t screenPairs[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(screenPairs), pairUp(px, py));
        for (int k = 0; k < 4; ++k) {
            if ((outMask >> k) & 1)
                continue;
            SScreenVertex& o = screen[k];
            __builtin_memcpy(&o.x, &screenPairs[k], 8);
            o.q = 0x10000;
        }
    };
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4)
        four(data + static_cast<size_t>(i) * stride, stride, v + i, out + i, inside + i);
    if (i < n) {
        const uint32_t left = n - i;
        uint8_t src[4 * 8];
        SSoftVertex padWork[4];
        SScreenVertex padOut[4];
        uint8_t padInside[4];
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t from = i + (k < left ? k : 0);
            __builtin_memcpy(src + 8 * k, data + static_cast<size_t>(from) * stride, 8);
            padWork[k] = v[from];
            padOut[k] = out[from];
        }
        four(src, 8, padWork, padOut, padInside);
        for (uint32_t k = 0; k < left; ++k) {
            v[i + k] = padWork[k];
            inside[i + k] = padInside[k];
            if (padInside[k])
                out[i + k] = padOut[k];
        }
    }
}

} // namespace

void transformClipHomogeneous(const uint8_t* data, uint32_t stride, uint32_t n, bool twoD, SSoftVertex* v,
                              const SFixedTransform& t, const SViewportFactors& f, SScreenVertex* out, uint8_t* inside,
                              int32_t (*reciprocal)(int32_t), int32_t* memo)
{
    if (twoD)
        transformClip<false>(data, stride, n, v, t, f, out, inside, reciprocal, memo);
    else
        transformClip<true>(data, stride, n, v, t, f, out, inside, reciprocal, memo);
}

} // namespace avx2vertex
} // namespace vxrender
} // namespace vxe

namespace vxe {
namespace vxrender {
namespace avx2vertex {

void liteConstW2D(const uint8_t* data, uint32_t stride, uint32_t n, SSoftVertex* v, const SFixedTransform& t,
                  const SViewportFactors& f, SScreenVertex* out, uint8_t* inside)
{
    liteConstW(data, stride, n, v, t, f, out, inside);
}

} // namespace avx2vertex
} // namespace vxrender
} // namespace vxe
