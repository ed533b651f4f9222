#include "maprender/text_renderer.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KELO_HALO_AVX2 1
#endif
// The compiler's own AVX-512 header functions start some results from an
// undefined register, which it then reports as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#define KELO_HALO_WIDE_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define KELO_HALO_WIDE_END _Pragma("GCC diagnostic pop")
#else
#define KELO_HALO_WIDE_BEGIN
#define KELO_HALO_WIDE_END
#endif

#include "engine/driver/pixel_kernels.h"

namespace vxe {
namespace vxrender {

#if defined(KELO_HALO_AVX2)
namespace text_renderer {

// Sixteen pixels into four words at a time: the levels narrowed to bytes
// in order, then each word's bytes turned round; answers the words done.
KELO_HALO_WIDE_BEGIN
__attribute__((target("avx512f,avx512bw"))) int32_t packRowAvx512(const uint32_t* p, uint32_t* out, int32_t words)
{
    const __m128i turn = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    int32_t x = 0;
    if (words >= 16) {
        // Sixty-four pixels into sixteen words: narrowed twice within each
        // 16-byte lane (each lane then holds one word of each quarter), the
        // words put in order, each word's bytes turned round.
        const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        const __m512i turn64 = _mm512_broadcast_i32x4(turn);
        for (bool last = false; x + 16 <= words || (!last && x < words); x += 16) {
            if (x + 16 > words) {
                x = words - 16; // the last sixteen again, overlapping
                last = true;
            }
            const uint32_t* at = p + 4 * x;
            const __m512i a = _mm512_srli_epi32(_mm512_loadu_si512(at), 27);
            const __m512i b = _mm512_srli_epi32(_mm512_loadu_si512(at + 16), 27);
            const __m512i c = _mm512_srli_epi32(_mm512_loadu_si512(at + 32), 27);
            const __m512i d = _mm512_srli_epi32(_mm512_loadu_si512(at + 48), 27);
            const __m512i bytes = _mm512_packus_epi16(_mm512_packus_epi32(a, b), _mm512_packus_epi32(c, d));
            _mm512_storeu_si512(out + x, _mm512_shuffle_epi8(_mm512_permutexvar_epi32(order, bytes), turn64));
        }
        return words;
    }
    for (bool last = false; x + 4 <= words || (!last && x < words && words >= 4); x += 4) {
        if (x + 4 > words) {
            x = words - 4; // the last four again, overlapping: the plane is not the image
            last = true;
        }
        const __m512i v = _mm512_srli_epi32(_mm512_loadu_si512(p + 4 * x), 27);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(_mm512_cvtepi32_epi8(v), turn));
    }
    return x < words ? x : words;
}
KELO_HALO_WIDE_END

// Every row of an image of at least sixteen pixels a row.
KELO_HALO_WIDE_BEGIN
__attribute__((target("avx512f,avx512bw"))) void packPlaneAvx512(const SHaloPlane& d, const uint32_t* pixels, uint32_t* plane)
{
    for (int32_t y = 0; y < d.height; ++y) {
        const uint32_t* p = pixels + static_cast<size_t>(y) * static_cast<size_t>(d.width);
        uint32_t* out = plane + static_cast<size_t>(y + 1) * static_cast<size_t>(d.stride) + 1;
        packRowAvx512(p, out, d.words);
        if (d.remainder > 0) {
            uint32_t w = 0;
            for (int32_t k = 0; k < d.remainder; ++k)
                w |= (p[4 * d.words + k] >> 27) << (24 - 8 * k);
            out[d.words] = w;
        }
    }
}
KELO_HALO_WIDE_END

} // namespace text_renderer
#endif

void CTextRenderer::packHaloRow(const SHaloPlane& d, const uint32_t* p, uint32_t* out)
{
    int32_t x = 0;
#if defined(KELO_HALO_AVX2)
    if (pixelspan::currentWidth() >= pixelspan::Width::Avx512) {
        x = text_renderer::packRowAvx512(p, out, d.words);
        p += 4 * x;
        out += x;
    }
#endif
#if defined(__SSE2__)
    // Sixteen pixels into four words: each group of four turned round,
    // so that the leftmost pixel lands in the top byte of its word.
    const auto levels = [](const uint32_t* at) {
        const __m128i v = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), 27);
        return _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    };
    const auto four = [&](const uint32_t* at, uint32_t* to) {
        const __m128i low = _mm_packs_epi32(levels(at), levels(at + 4));
        const __m128i high = _mm_packs_epi32(levels(at + 8), levels(at + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(low, high));
    };
    for (; x + 4 <= d.words; x += 4, p += 16, out += 4)
        four(p, out);
    if (x < d.words && d.words >= 4) {
        // The last four words again, overlapping: the plane is not the image.
        const int32_t back = 4 - (d.words - x);
        four(p - 4 * back, out - back);
        p += 4 * (d.words - x);
        out += d.words - x;
        x = d.words;
    }
#endif
    for (; x < d.words; ++x, p += 4)
        *out++ = (p[0] >> 27) << 24 | (p[1] >> 27) << 16 | (p[2] >> 27) << 8 | (p[3] >> 27);
    if (d.remainder > 0) {
        uint32_t w = 0;
        for (int32_t k = 0; k < d.remainder; ++k)
            w |= (p[k] >> 27) << (24 - 8 * k);
        *out = w;
    }
}

void CTextRenderer::packHaloLevels(const SHaloPlane& d, const uint32_t* pixels, uint32_t* plane)
{
#if defined(KELO_HALO_AVX2)
    if (d.words >= 4 && pixelspan::currentWidth() >= pixelspan::Width::Avx512) {
        text_renderer::packPlaneAvx512(d, pixels, plane);
        return;
    }
#endif
    for (int32_t y = 0; y < d.height; ++y)
        packHaloRow(d, pixels + static_cast<size_t>(y) * static_cast<size_t>(d.width),
                    plane + static_cast<size_t>(y + 1) * static_cast<size_t>(d.stride) + 1);
}

#if defined(KELO_HALO_AVX2)
namespace text_renderer {

// Eight words of a spread row at a time, the same steps as the four-word
// form below; answers the first word it left.
__attribute__((target("avx2"))) size_t spreadRowAvx2(const uint32_t* up, const uint32_t* mid, const uint32_t* down,
                                                      uint32_t* out, size_t stride)
{
    const __m256i low7 = _mm256_set1_epi32(0x7F7F7F7F), ones = _mm256_set1_epi32(0x01010101),
                  low5 = _mm256_set1_epi32(0x1F1F1F1F);
    size_t x = 1;
    for (bool last = false; x + 9 <= stride || (!last && x + 1 < stride && stride >= 10); x += 8) {
        if (x + 9 > stride) {
            // The last words again with the ones before them: the source
            // is another plane, so the overlap writes the same values.
            x = stride - 9;
            last = true;
        }
        // The column sums of words x - 1 .. x + 8.
        __m256i column[3];
        for (size_t k = 0; k < 3; ++k) {
            const size_t at = x - 1 + k;
            const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(up + at));
            const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mid + at));
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(down + at));
            column[k] = _mm256_add_epi32(_mm256_add_epi32(u, m), w);
        }
        const __m256i left = column[0];
        const __m256i centre = column[1];
        const __m256i right = column[2];
        const __m256i leftNeighbours = _mm256_or_si256(_mm256_srli_epi32(centre, 8), _mm256_slli_epi32(left, 24));
        const __m256i rightNeighbours = _mm256_or_si256(_mm256_slli_epi32(centre, 8), _mm256_srli_epi32(right, 24));
        const __m256i self = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mid + x));
        __m256i v = _mm256_add_epi32(_mm256_add_epi32(leftNeighbours, centre), rightNeighbours);
        v = _mm256_and_si256(_mm256_srli_epi32(_mm256_sub_epi32(v, self), 1), low7);
        const __m256i over = _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi32(v, 5), _mm256_srli_epi32(v, 6)), ones);
        v = _mm256_and_si256(_mm256_or_si256(v, _mm256_sub_epi32(_mm256_slli_epi32(over, 5), over)), low5);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), v);
    }
    return x < stride - 1 ? x : stride - 1;
}

// The sum of each level and its left and right neighbours along a row, for
// sixteen words from word x; `centre` gets the words themselves. No byte
// passes 3 x 31.
KELO_HALO_WIDE_BEGIN
__attribute__((target("avx512f,avx512bw"))) inline __m512i rowSums16(const uint32_t* row, size_t x, __m512i& centre)
{
    const __m512i left = _mm512_loadu_si512(row + x - 1);
    centre = _mm512_loadu_si512(row + x);
    const __m512i right = _mm512_loadu_si512(row + x + 1);
    const __m512i fromLeft = _mm512_or_si512(_mm512_srli_epi32(centre, 8), _mm512_slli_epi32(left, 24));
    const __m512i fromRight = _mm512_or_si512(_mm512_slli_epi32(centre, 8), _mm512_srli_epi32(right, 24));
    return _mm512_add_epi32(_mm512_add_epi32(fromLeft, centre), fromRight);
}
KELO_HALO_WIDE_END

// Every row of a plane of at least 18 words a row, sixteen words wide
// column by column: the row sums of the rows above, at and below a row,
// less the row's own levels, are the eight neighbours' sums. A byte of the
// nine-level sum may carry into the next one, but once the row's own
// levels are taken off every byte holds its sum again (at most 8 x 31).
// Each row's sums are made once and kept for the two rows after it.
KELO_HALO_WIDE_BEGIN
__attribute__((target("avx512f,avx512bw"))) void spreadPlaneAvx512(const uint32_t* source, uint32_t* destination, size_t stride,
                                                                   int32_t height)
{
    const __m512i low7 = _mm512_set1_epi32(0x7F7F7F7F), ones = _mm512_set1_epi32(0x01010101),
                  low5 = _mm512_set1_epi32(0x1F1F1F1F);
    size_t x = 1;
    for (bool last = false; x + 17 <= stride || (!last && x + 1 < stride); x += 16) {
        if (x + 17 > stride) {
            x = stride - 17; // the last words again, as in the eight-word form
            last = true;
        }
        __m512i self, next;
        __m512i above = rowSums16(source, x, next);
        __m512i here = rowSums16(source + stride, x, self);
        for (int32_t y = 1; y <= height; ++y) {
            const __m512i below = rowSums16(source + (static_cast<size_t>(y) + 1) * stride, x, next);
            __m512i v = _mm512_sub_epi32(_mm512_add_epi32(_mm512_add_epi32(above, here), below), self);
            v = _mm512_and_si512(_mm512_srli_epi32(v, 1), low7);
            const __m512i over = _mm512_and_si512(_mm512_or_si512(_mm512_srli_epi32(v, 5), _mm512_srli_epi32(v, 6)), ones);
            v = _mm512_and_si512(_mm512_or_si512(v, _mm512_sub_epi32(_mm512_slli_epi32(over, 5), over)), low5);
            _mm512_storeu_si512(destination + static_cast<size_t>(y) * stride + x, v);
            above = here;
            here = below;
            self = next;
        }
    }
}
KELO_HALO_WIDE_END

} // namespace text_renderer
#endif

void CTextRenderer::spreadHalo(const SHaloPlane& d, const uint32_t* source, uint32_t* destination)
{
    const size_t stride = static_cast<size_t>(d.stride);
#if defined(KELO_HALO_AVX2)
    // The renderer's chosen pixel width decides, so that tests can run both.
    const bool wide = pixelspan::currentWidth() >= pixelspan::Width::Avx2;
    const bool widest = pixelspan::currentWidth() >= pixelspan::Width::Avx512;
    if (widest && stride >= 18) {
        text_renderer::spreadPlaneAvx512(source, destination, stride, d.height);
        return;
    }
#endif
    for (int32_t y = 1; y <= d.height; ++y) {
        const uint32_t* up = source + (static_cast<size_t>(y) - 1) * stride;
        const uint32_t* mid = up + stride;
        const uint32_t* down = mid + stride;
        uint32_t* out = destination + static_cast<size_t>(y) * stride;
        size_t x = 1;
#if defined(KELO_HALO_AVX2)
        if (wide)
            x = text_renderer::spreadRowAvx2(up, mid, down, out, stride);
#endif
#if defined(__SSE2__)
        // Four words at a time: the column sums of words x - 1 .. x + 4,
        // the neighbours across word edges shifted in from either side.
        const __m128i low7 = _mm_set1_epi32(0x7F7F7F7F), ones = _mm_set1_epi32(0x01010101), low5 = _mm_set1_epi32(0x1F1F1F1F);
        const auto column = [&](size_t at) {
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + at));
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mid + at));
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(down + at));
            return _mm_add_epi32(_mm_add_epi32(u, m), w);
        };
        for (bool last = false; x + 5 <= stride || (!last && x + 1 < stride && stride >= 6); x += 4) {
            if (x + 5 > stride) {
                x = stride - 5; // the last words again, as above
                last = true;
            }
            const __m128i centre = column(x);
            const __m128i left = column(x - 1);  // words x - 1 .. x + 2
            const __m128i right = column(x + 1); // words x + 1 .. x + 4
            const __m128i leftNeighbours = _mm_or_si128(_mm_srli_epi32(centre, 8), _mm_slli_epi32(left, 24));
            const __m128i rightNeighbours = _mm_or_si128(_mm_slli_epi32(centre, 8), _mm_srli_epi32(right, 24));
            const __m128i self = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mid + x));
            __m128i v = _mm_add_epi32(_mm_add_epi32(leftNeighbours, centre), rightNeighbours);
            v = _mm_and_si128(_mm_srli_epi32(_mm_sub_epi32(v, self), 1), low7);
            const __m128i over = _mm_and_si128(_mm_or_si128(_mm_srli_epi32(v, 5), _mm_srli_epi32(v, 6)), ones);
            v = _mm_and_si128(_mm_or_si128(v, _mm_sub_epi32(_mm_slli_epi32(over, 5), over)), low5);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), v);
        }
        if (x > stride - 1)
            x = stride - 1;
#endif
        // Running column sums: left, centre, right (bytes stay below 256).
        uint32_t left = up[x - 1] + mid[x - 1] + down[x - 1];
        uint32_t centre = up[x] + mid[x] + down[x];
        for (; x + 1 < stride; ++x) {
            const uint32_t right = up[x + 1] + mid[x + 1] + down[x + 1];
            const uint32_t leftNeighbours = (centre >> 8) | (left << 24);
            const uint32_t rightNeighbours = (centre << 8) | (right >> 24);
            uint32_t v = ((leftNeighbours + centre + rightNeighbours - mid[x]) >> 1) & 0x7F7F7F7Fu;
            const uint32_t over = ((v >> 5) | (v >> 6)) & 0x01010101u;
            v = (v | (over * 0x1Fu)) & 0x1F1F1F1Fu;
            out[x] = v;
            left = centre;
            centre = right;
        }
    }
}

namespace text_renderer {

// (c x (255 - a) + d x a) >> 8 per channel, a the alpha of d; the two
// products never pass 255 x 255, so 16-bit lanes hold them exactly.
inline uint32_t blendBehind(uint32_t c, uint32_t dp)
{
    const uint32_t a = dp >> 24;
    const uint32_t ca = 255u - a;
    // Two channels at a time: alpha with green, red with blue.
    const uint32_t ag = ((((c >> 8) & 0x00FF00FFu) * ca + ((dp >> 8) & 0x00FF00FFu) * a) >> 8) & 0x00FF00FFu;
    const uint32_t rb = (((c & 0x00FF00FFu) * ca + (dp & 0x00FF00FFu) * a) >> 8) & 0x00FF00FFu;
    return (ag << 8) | rb;
}

// The blend of a clear pixel behind a colour of alpha 0: each colour
// channel x 255 >> 8.
inline uint32_t clearBase(uint32_t colour)
{
    uint32_t out = 0;
    for (int k = 0; k < 24; k += 8)
        out |= ((((colour >> k) & 0xFFu) * 255u) >> 8) << k;
    return out;
}

#if defined(__SSE2__)
// The same for four pixels and their four palette colours.
inline __m128i blendBehind4(__m128i c, __m128i d)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    __m128i out[2];
    for (int half = 0; half < 2; ++half) {
        const __m128i dh = half ? _mm_unpackhi_epi8(d, zero) : _mm_unpacklo_epi8(d, zero);
        const __m128i ch = half ? _mm_unpackhi_epi8(c, zero) : _mm_unpacklo_epi8(c, zero);
        // Each pixel's alpha in its four lanes.
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(dh, 0xFF), 0xFF);
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(ch, _mm_sub_epi16(full, a)), _mm_mullo_epi16(dh, a));
        out[half] = _mm_srli_epi16(sum, 8);
    }
    return _mm_packus_epi16(out[0], out[1]);
}
#endif

#if defined(KELO_HALO_AVX2)
// Eight pixels at a time behind the colours of fillHaloPalette's palette,
// the same steps as blendBehind4; answers the first pixel it left.
__attribute__((target("avx2"))) int32_t compositeRowAvx2(const uint32_t* row, uint32_t* p, int32_t width, uint32_t colour)
{
    const __m256i base = _mm256_set1_epi32(static_cast<int>(colour));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i clear = _mm256_set1_epi32(static_cast<int>(clearBase(colour)));
    const __m256i alphaLow = _mm256_set1_epi32(static_cast<int>((colour >> 24) & 7u));
    const __m256i ones = _mm256_set1_epi8(1);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8, row += 2) {
        uint64_t words;
        std::memcpy(&words, row, 8);
        // Bytes of two words in eight lanes, each word's turned round so
        // that its leftmost pixel comes first.
        __m256i v = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(words & 0x1F1F1F1F1F1F1F1Full)));
        v = _mm256_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
        __m256i* at = reinterpret_cast<__m256i*>(p + x);
        const __m256i d = _mm256_loadu_si256(at);
        if (_mm256_testz_si256(d, alpha)) {
            // All clear: the colour's channels x 255 >> 8; its alpha (the
            // level in the top five bits) likewise, below 2^16 in a lane.
            const __m256i a = _mm256_mullo_epi16(_mm256_or_si256(_mm256_slli_epi32(v, 3), alphaLow), full);
            _mm256_storeu_si256(at, _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(a, 16), alpha), clear));
            continue;
        }
        if (_mm256_testc_si256(d, alpha)) {
            // All opaque: each channel x 255 >> 8, that is one less (0 stays).
            _mm256_storeu_si256(at, _mm256_subs_epu8(d, ones));
            continue;
        }
        const __m256i c = _mm256_or_si256(_mm256_slli_epi32(v, 27), base);
        __m256i out[2];
        for (int half = 0; half < 2; ++half) {
            const __m256i dh = half ? _mm256_unpackhi_epi8(d, zero) : _mm256_unpacklo_epi8(d, zero);
            const __m256i ch = half ? _mm256_unpackhi_epi8(c, zero) : _mm256_unpacklo_epi8(c, zero);
            const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(dh, 0xFF), 0xFF);
            const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(ch, _mm256_sub_epi16(full, a)), _mm256_mullo_epi16(dh, a));
            out[half] = _mm256_srli_epi16(sum, 8);
        }
        _mm256_storeu_si256(at, _mm256_packus_epi16(out[0], out[1]));
    }
    return x;
}
#endif

} // namespace text_renderer

void CTextRenderer::compositeHalo(const SHaloPlane& d, const uint32_t* plane, uint32_t* pixels, const uint32_t palette[32])
{
#if defined(__SSE2__)
    // The palette of fillHaloPalette (one colour, the level in the top five
    // bits) is computed from the levels instead of looked up.
    bool computed = (palette[0] >> 27) == 0;
    for (uint32_t i = 1; i < 32 && computed; ++i)
        computed = palette[i] == (palette[0] | i << 27);
    const __m128i colour = _mm_set1_epi32(static_cast<int>(palette[0]));
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i clear = _mm_set1_epi32(static_cast<int>(text_renderer::clearBase(palette[0])));
    const __m128i alphaLow = _mm_set1_epi32(static_cast<int>((palette[0] >> 24) & 7u));
    const __m128i full = _mm_set1_epi16(255);
    const __m128i ones = _mm_set1_epi8(1);
#endif
#if defined(KELO_HALO_AVX2)
    const bool wide = pixelspan::currentWidth() >= pixelspan::Width::Avx2;
#endif
    for (int32_t y = 0; y < d.height; ++y) {
        const uint32_t* row = plane + static_cast<size_t>(y + 1) * static_cast<size_t>(d.stride) + 1;
        uint32_t* p = pixels + static_cast<size_t>(y) * static_cast<size_t>(d.width);
        int32_t x = 0;
#if defined(KELO_HALO_AVX2)
        if (computed && wide) {
            x = text_renderer::compositeRowAvx2(row, p, d.width, palette[0]);
            row += x / 4;
        }
#endif
#if defined(__SSE2__)
        if (computed) {
            for (; x + 4 <= d.width; x += 4, ++row) {
                // The word's four bytes in four lanes, leftmost pixel first.
                __m128i v = _mm_cvtsi32_si128(static_cast<int>(*row & 0x1F1F1F1Fu));
                v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero);
                v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
                __m128i* at = reinterpret_cast<__m128i*>(p + x);
                const __m128i dp = _mm_loadu_si128(at);
                // Four clear or four opaque pixels take the shortcuts of
                // the eight-pixel form.
                const int alphas = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(dp, alpha), zero)) & 0x8888;
                if (alphas == 0x8888) {
                    const __m128i a = _mm_mullo_epi16(_mm_or_si128(_mm_slli_epi32(v, 3), alphaLow), full);
                    _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_slli_epi32(a, 16), alpha), clear));
                    continue;
                }
                if ((_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(dp, alpha), alpha)) & 0x8888) == 0x8888) {
                    _mm_storeu_si128(at, _mm_subs_epu8(dp, ones));
                    continue;
                }
                const __m128i c = _mm_or_si128(_mm_slli_epi32(v, 27), colour);
                _mm_storeu_si128(at, text_renderer::blendBehind4(c, dp));
            }
        }
        for (; x + 4 <= d.width; x += 4, ++row) {
            const uint32_t w = *row;
            const __m128i c = _mm_set_epi32(static_cast<int>(palette[w & 0x1Fu]), static_cast<int>(palette[(w >> 8) & 0x1Fu]),
                                            static_cast<int>(palette[(w >> 16) & 0x1Fu]), static_cast<int>(palette[(w >> 24) & 0x1Fu]));
            __m128i* at = reinterpret_cast<__m128i*>(p + x);
            _mm_storeu_si128(at, text_renderer::blendBehind4(c, _mm_loadu_si128(at)));
        }
#endif
        for (; x < d.width; ++x) {
            const uint32_t level = (*row >> (24 - 8 * (x & 3))) & 0x1Fu;
            p[x] = text_renderer::blendBehind(palette[level], p[x]);
            if ((x & 3) == 3)
                ++row;
        }
    }
}

namespace text_renderer {

// The alpha of a turned pixel behind level `level` (see blendHaloAlpha).
inline uint32_t haloAlpha(uint32_t p, uint32_t level)
{
    const uint32_t a = p >> 24;
    return (p & 0x00FFFFFFu) | ((a * a + (level << 3) * (255u - a)) >> 8) << 24;
}

#if defined(KELO_HALO_AVX2)
// Eight pixels at a time; answers the first pixel it left. Every product
// and their sum stay below 2^16 in the low half of a lane.
__attribute__((target("avx2"))) int32_t haloAlphaRowAvx2(const uint32_t* row, uint32_t* p, int32_t width)
{
    const __m256i full = _mm256_set1_epi32(255);
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int32_t x = 0;
    for (; x + 8 <= width; x += 8, row += 2) {
        uint64_t words;
        std::memcpy(&words, row, 8);
        __m256i v = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(words & 0x1F1F1F1F1F1F1F1Full)));
        v = _mm256_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
        __m256i* at = reinterpret_cast<__m256i*>(p + x);
        const __m256i d = _mm256_loadu_si256(at);
        const __m256i a = _mm256_srli_epi32(d, 24);
        const __m256i t = _mm256_add_epi32(_mm256_mullo_epi16(a, a), _mm256_mullo_epi16(_mm256_slli_epi32(v, 3), _mm256_sub_epi32(full, a)));
        _mm256_storeu_si256(at, _mm256_or_si256(_mm256_and_si256(d, colour), _mm256_and_si256(_mm256_slli_epi32(t, 16), alpha)));
    }
    return x;
}

// Sixteen pixels at a time, the same steps again.
KELO_HALO_WIDE_BEGIN
__attribute__((target("avx512f,avx512bw"))) int32_t haloAlphaRowAvx512(const uint32_t* row, uint32_t* p, int32_t width)
{
    const __m512i full = _mm512_set1_epi32(255);
    const __m512i colour = _mm512_set1_epi32(0x00FFFFFF);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16, row += 4) {
        // Four words' bytes in sixteen lanes, each word's turned round.
        const __m128i words = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), _mm_set1_epi8(0x1F));
        const __m512i v = _mm512_shuffle_epi32(_mm512_cvtepu8_epi32(words), _MM_PERM_ABCD);
        const __m512i d = _mm512_loadu_si512(p + x);
        const __m512i a = _mm512_srli_epi32(d, 24);
        const __m512i t = _mm512_add_epi32(_mm512_mullo_epi16(a, a), _mm512_mullo_epi16(_mm512_slli_epi32(v, 3), _mm512_sub_epi32(full, a)));
        // The colour bits from d, the alpha bits from t << 16.
        _mm512_storeu_si512(p + x, _mm512_ternarylogic_epi32(colour, d, _mm512_slli_epi32(t, 16), 0xCA));
    }
    return x;
}
KELO_HALO_WIDE_END

// Every row of an image, the last pixels of a row in one masked step; the
// level words past a row's end that the step reads lie inside the plane.
KELO_HALO_WIDE_BEGIN
__attribute__((target("avx512f,avx512bw"))) void haloAlphaAvx512(const SHaloPlane& d, const uint32_t* plane, uint32_t* pixels)
{
    const __m512i full = _mm512_set1_epi32(255);
    const __m512i colour = _mm512_set1_epi32(0x00FFFFFF);
    const __mmask16 rest = static_cast<__mmask16>((1u << (d.width & 15)) - 1u);
    for (int32_t y = 0; y < d.height; ++y) {
        const uint32_t* row = plane + static_cast<size_t>(y + 1) * static_cast<size_t>(d.stride) + 1;
        uint32_t* p = pixels + static_cast<size_t>(y) * static_cast<size_t>(d.width);
        int32_t x = haloAlphaRowAvx512(row, p, d.width);
        if (rest) {
            row += x / 4;
            const __m128i words = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), _mm_set1_epi8(0x1F));
            const __m512i v = _mm512_shuffle_epi32(_mm512_cvtepu8_epi32(words), _MM_PERM_ABCD);
            const __m512i dp = _mm512_maskz_loadu_epi32(rest, p + x);
            const __m512i a = _mm512_srli_epi32(dp, 24);
            const __m512i t =
                _mm512_add_epi32(_mm512_mullo_epi16(a, a), _mm512_mullo_epi16(_mm512_slli_epi32(v, 3), _mm512_sub_epi32(full, a)));
            _mm512_mask_storeu_epi32(p + x, rest, _mm512_ternarylogic_epi32(colour, dp, _mm512_slli_epi32(t, 16), 0xCA));
        }
    }
}
KELO_HALO_WIDE_END
#endif

} // namespace text_renderer

void CTextRenderer::blendHaloAlpha(const SHaloPlane& d, const uint32_t* plane, uint32_t* pixels)
{
#if defined(KELO_HALO_AVX2)
    const bool wide = pixelspan::currentWidth() >= pixelspan::Width::Avx2;
    const bool widest = pixelspan::currentWidth() >= pixelspan::Width::Avx512;
    if (widest && d.width > 0) {
        text_renderer::haloAlphaAvx512(d, plane, pixels);
        return;
    }
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi32(255);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
#endif
    for (int32_t y = 0; y < d.height; ++y) {
        const uint32_t* row = plane + static_cast<size_t>(y + 1) * static_cast<size_t>(d.stride) + 1;
        uint32_t* p = pixels + static_cast<size_t>(y) * static_cast<size_t>(d.width);
        int32_t x = 0;
#if defined(KELO_HALO_AVX2)
        if (widest) {
            x = text_renderer::haloAlphaRowAvx512(row, p, d.width);
            row += x / 4;
        }
        if (wide) {
            const int32_t done = text_renderer::haloAlphaRowAvx2(row, p + x, d.width - x);
            x += done;
            row += done / 4;
        }
#endif
#if defined(__SSE2__)
        for (; x + 4 <= d.width; x += 4, ++row) {
            __m128i v = _mm_cvtsi32_si128(static_cast<int>(*row & 0x1F1F1F1Fu));
            v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero);
            v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
            __m128i* at = reinterpret_cast<__m128i*>(p + x);
            const __m128i dp = _mm_loadu_si128(at);
            const __m128i a = _mm_srli_epi32(dp, 24);
            const __m128i t = _mm_add_epi32(_mm_mullo_epi16(a, a), _mm_mullo_epi16(_mm_slli_epi32(v, 3), _mm_sub_epi32(full, a)));
            _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(dp, colour), _mm_and_si128(_mm_slli_epi32(t, 16), alpha)));
        }
#endif
        for (; x < d.width; ++x) {
            p[x] = text_renderer::haloAlpha(p[x], (*row >> (24 - 8 * (x & 3))) & 0x1Fu);
            if ((x & 3) == 3)
                ++row;
        }
    }
}

#if defined(KELO_HALO_AVX2)
namespace text_renderer {

// A letter's rows in 8-pixel stores, the last one of a row ending at its
// end (overlapping the one before: the same pixels again), rows of 4 to 7
// pixels in two overlapping 4-pixel stores.
__attribute__((target("avx2"))) void copyLetterAvx2(uint32_t* to, uint32_t stride, const uint32_t* from, int32_t width, int32_t height)
{
    for (int32_t row = 0; row < height; ++row, to += stride, from += width) {
        if (width >= 8) {
            int32_t k = 0;
            for (; k + 8 <= width; k += 8)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + k), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k)));
            if (k < width)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + width - 8),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + width - 8)));
        } else if (width >= 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + width - 4), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + width - 4)));
        } else {
            for (int32_t k = 0; k < width; ++k)
                to[k] = from[k];
        }
    }
}

} // namespace text_renderer
#endif

void CTextRenderer::copyLetter(uint32_t* to, uint32_t stride, const uint32_t* from, int32_t width, int32_t height)
{
#if defined(KELO_HALO_AVX2)
    if (pixelspan::currentWidth() >= pixelspan::Width::Avx2) {
        text_renderer::copyLetterAvx2(to, stride, from, width, height);
        return;
    }
#endif
    for (int32_t row = 0; row < height; ++row, to += stride, from += width) {
        int32_t k = 0;
#if defined(__SSE2__)
        if (width >= 4) {
            for (; k + 4 <= width; k += 4)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
            if (k < width) // the last four again, overlapping
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + width - 4),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + width - 4)));
            continue;
        }
#endif
        for (; k < width; ++k)
            to[k] = from[k];
    }
}

void CTextRenderer::fillHaloPalette(uint32_t colour, uint32_t palette[32])
{
    for (uint32_t i = 0; i < 32; ++i)
        palette[i] = colour | (i << 27);
}

void CTextRenderer::clearHaloBorder(const SHaloPlane& d, uint32_t* plane)
{
    const size_t stride = static_cast<size_t>(d.stride);
    const size_t rows = static_cast<size_t>(d.height) + 2;
    for (size_t x = 0; x < stride; ++x) {
        plane[x] = 0;
        plane[(rows - 1) * stride + x] = 0;
    }
    for (size_t y = 0; y < rows; ++y) {
        plane[y * stride] = 0;
        plane[y * stride + stride - 1] = 0;
    }
}

const uint32_t* CTextRenderer::spreadHaloPasses(const SHaloPlane& d, int32_t r, uint32_t* planeA, uint32_t* planeB)
{
    uint32_t* from = planeA;
    uint32_t* to = planeB;
    for (int32_t pass = 0; pass < r; ++pass) {
        spreadHalo(d, from, to);
        uint32_t* t = from;
        from = to;
        to = t;
    }
    return from;
}

const uint32_t* CTextRenderer::drawHalo(const SHaloPlane& d, uint32_t* pixels, int32_t r, uint32_t colour, uint32_t* planeA,
                                        uint32_t* planeB)
{
    if (r <= 0 || d.width <= 0 || d.height <= 0)
        return nullptr;
    clearHaloBorder(d, planeA);
    clearHaloBorder(d, planeB);
    packHaloLevels(d, pixels, planeA);
    const uint32_t* last = spreadHaloPasses(d, r, planeA, planeB);
    uint32_t palette[32];
    fillHaloPalette(colour, palette);
    compositeHalo(d, last, pixels, palette);
    return last;
}

} // namespace vxrender
} // namespace vxe

#undef KELO_HALO_WIDE_BEGIN
#undef KELO_HALO_WIDE_END
