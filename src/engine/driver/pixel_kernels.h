#pragma once
// Span kernels of the software pixel paths: runs of 32-bit 0xAARRGGBB words
// filled, blended, sampled or transferred. Every kernel exists at several
// vector widths (plain 32-bit words, SSE2, AVX2, AVX-512); all widths give
// the same words bit for bit, because each one evaluates the same per-pixel
// formula with the same 32-bit wrap-around arithmetic in every lane. The
// widest width the processor has is chosen at the first use; tests and
// benchmarks may force a narrower one.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vxe {
namespace pixelspan {

enum class Width : int { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };
constexpr int kWidthCount = 4;

const char* widthName(Width w);

struct Kernels {
    // d[i] = c.
    void (*fill)(uint32_t* d, size_t n, uint32_t c);
    // Flat blend of a premultiplied fill: each of R, G and B becomes
    // fill + ((D * inverse) >> 8), alpha from the fill.
    void (*blendFill)(uint32_t* d, size_t n, uint32_t fill, uint32_t inverse);
    // Affine bilinear span of a texture of at least 2 x 2 texels whose
    // coordinates u + i*du, v + i*dv all lie inside the texture: each texel
    // sample is modulated by `colour` and lerp-blended over the frame by its
    // own alpha.
    void (*bilinearSpan)(uint32_t* d, size_t n, const uint32_t* texels, uint32_t width, uint32_t height, int32_t u,
                         int32_t v, int32_t du, int32_t dv, uint32_t colour);
    // The same per pixel, at texel-space coordinates given per pixel; the
    // coordinates are clamped to the texture (any size from 1 x 1).
    void (*bilinearAt)(uint32_t* d, size_t n, const uint32_t* texels, uint32_t width, uint32_t height,
                       const int32_t* u, const int32_t* v, uint32_t colour);
    // Texel-space coordinates of a perspective run: for pixel i, with f the
    // saturated reciprocal of q + i*dq, u[i] = ((u + i*du) * f) >> 16 and
    // v[i] likewise (sums wrap at 32 bits).
    void (*perspectiveCoords)(int32_t* cu, int32_t* cv, size_t n, int32_t u, int32_t v, int32_t q, int32_t du,
                              int32_t dv, int32_t dq);
    // Lerp blend of the modulated colour without texels (0xFFFFFFFF sampled).
    void (*lerpFill)(uint32_t* d, size_t n, uint32_t colour);

    // Lerp blend of the colour over frame[at[i]] by weight[i] (0 to 255),
    // alpha 0xFF: the pixels of an anti-aliased line. No two of the n
    // places are the same, and every place is below 2^31.
    void (*lerpAt)(uint32_t* frame, const uint32_t* at, const uint32_t* weight, size_t n, uint32_t colour);

    // Transfers between 32-bit images.
    // d[i] = s[i] | set.
    void (*copyOr)(uint32_t* d, const uint32_t* s, size_t n, uint32_t set);
    // Source over target by the source's alpha (alpha 0 keeps the target),
    // the source's alpha kept; `set` is or-ed into blended words.
    void (*blendOver)(uint32_t* d, const uint32_t* s, size_t n, uint32_t set);
    // blendOver with `set` 0xFF000000 from a picture made ready by
    // formula::prepareOver, over `rows` rows. A prepared row holds its
    // pixels' first words from p and their second words from p + second;
    // d and p point at the picture's column `left` and their rows lie dPitch
    // and pPitch words apart. Of row y only the columns from spans[2y] to
    // spans[2y + 1] that lie within [left, right) are drawn: outside them
    // the picture leaves the target as it is.
    void (*preparedOver)(uint32_t* d, size_t dPitch, const uint32_t* p, size_t pPitch, size_t second,
                         const uint32_t* spans, size_t left, size_t right, size_t rows);
    // blendOver of the source modulated by `colour`.
    void (*tintedOver)(uint32_t* d, const uint32_t* s, size_t n, uint32_t colour, uint32_t set);
    // The colour's R, G and B over the target by weight w (0 to 256), the
    // alpha byte given by `alpha`.
    void (*blendColour)(uint32_t* d, size_t n, uint32_t colour, uint32_t w, uint32_t alpha);
};

namespace detail {
// The width in use (-1 until the first use chooses the widest) and the
// tables by width: read inline, since fills ask for them per run.
extern std::atomic<int> chosenWidth;
extern const Kernels* const tables[kWidthCount];
int chooseWidest();
} // namespace detail

// The kernels in use. Static: a vector-width file that includes this header
// keeps its own copy rather than lending one to the rest of the program.
static inline Width currentWidth()
{
    const int w = detail::chosenWidth.load(std::memory_order_relaxed);
    return static_cast<Width>(w >= 0 ? w : detail::chooseWidest());
}
static inline const Kernels& kernels() { return *detail::tables[static_cast<int>(currentWidth())]; }
// The widest width this processor runs.
Width bestWidth();
bool available(Width w);
// Uses `w` from now on (for tests and benchmarks); false, and nothing
// changed, when the processor lacks it.
bool force(Width w);
// The kernels of one width, whether or not they are in use; null when the
// processor lacks it.
const Kernels* kernelsOf(Width w);

} // namespace pixelspan
} // namespace vxe
