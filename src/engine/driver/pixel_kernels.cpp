/*
 * Supplies the plain one-word-at-a-time span kernels and decides which width's kernel table the
 * program uses. Callers reach a kernel through a table of function pointers picked by the shared
 * atomic `chosenWidth`, which starts at -1 and is settled by the first lookup or by an earlier
 * `force`. Automatic choice goes from AVX-512 down to SSE2, so the scalar table is used only when
 * asked for by name. The scalar loops call the formulas of pixel_formulas.h directly, and the
 * vector kernels must match them bit for bit.
 */
#include "engine/driver/pixel_kernels.h"

#include <algorithm>
#include <atomic>

#include "engine/driver/pixel_formulas.h"

namespace vxe {
namespace pixelspan {

namespace sse2 {
extern const Kernels table;
}
namespace avx2 {
extern const Kernels table;
}
namespace avx512 {
extern const Kernels table;
}

namespace scalar {
namespace {

void fill(uint32_t* d, size_t n, uint32_t c)
{
    for (size_t i = 0; i < n; ++i)
        d[i] = c;
}

void blendFill(uint32_t* d, size_t n, uint32_t fillWord, uint32_t inverse)
{
    for (size_t i = 0; i < n; ++i)
        d[i] = formula::blendFill(d[i], fillWord, inverse);
}

void bilinearSpan(uint32_t* d, size_t n, const uint32_t* tx, uint32_t tw, uint32_t th, int32_t u, int32_t v,
                  int32_t du, int32_t dv, uint32_t colour)
{
    // Coordinates are 16.16 fixed point and step as unsigned words, because the step past the last
    // pixel may overflow, which would be undefined for signed integers.
    uint32_t su = static_cast<uint32_t>(u), sv = static_cast<uint32_t>(v);
    for (size_t i = 0; i < n; ++i, su += static_cast<uint32_t>(du), sv += static_cast<uint32_t>(dv)) {
        // Stopping at the last but one texel keeps the right and lower neighbours inside the
        // texture. With tw = 8 and su = 0x78000, column 7 becomes 6 and the fraction 0x80 still
        // applies. A size below 2 would wrap the subtraction.
        const uint32_t iu = std::min(su >> 16, tw - 2), iv = std::min(sv >> 16, th - 2);
        const uint32_t* t0 = tx + static_cast<size_t>(iv) * tw + iu;
        const uint32_t* t1 = t0 + tw;
        const uint32_t s = formula::modulate(
            formula::bilinear(t0[0], t0[1], t1[0], t1[1], (su & 0xFFFFu) >> 8, (sv & 0xFFFFu) >> 8), colour);
        d[i] = formula::lerp(d[i], s, s >> 24);
    }
}

void bilinearAt(uint32_t* d, size_t n, const uint32_t* tx, uint32_t tw, uint32_t th, const int32_t* u,
                const int32_t* v, uint32_t colour)
{
    const int32_t topU = static_cast<int32_t>((tw << 16) - 1u), topV = static_cast<int32_t>((th << 16) - 1u);
    // In a dimension of one texel the neighbour offset is 0, so both samples read the same texel
    // and nothing past the texture is touched.
    const uint32_t lastU = tw >= 2 ? tw - 2 : 0, lastV = th >= 2 ? th - 2 : 0;
    const uint32_t nextU = tw >= 2 ? 1 : 0, nextV = th >= 2 ? tw : 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t su = static_cast<uint32_t>(std::clamp(u[i], 0, topU));
        const uint32_t sv = static_cast<uint32_t>(std::clamp(v[i], 0, topV));
        const uint32_t iu = std::min(su >> 16, lastU), iv = std::min(sv >> 16, lastV);
        const uint32_t* t0 = tx + static_cast<size_t>(iv) * tw + iu;
        const uint32_t* t1 = t0 + nextV;
        const uint32_t s = formula::modulate(
            formula::bilinear(t0[0], t0[nextU], t1[0], t1[nextU], (su & 0xFFFFu) >> 8, (sv & 0xFFFFu) >> 8), colour);
        d[i] = formula::lerp(d[i], s, s >> 24);
    }
}

void perspectiveCoords(int32_t* cu, int32_t* cv, size_t n, int32_t u, int32_t v, int32_t q, int32_t du, int32_t dv,
                       int32_t dq)
{
    uint32_t su = static_cast<uint32_t>(u), sv = static_cast<uint32_t>(v), sq = static_cast<uint32_t>(q);
    for (size_t i = 0; i < n; ++i) {
        const int32_t f = formula::saturatedReciprocal(static_cast<int32_t>(sq));
        cu[i] = formula::mul16(static_cast<int32_t>(su), f);
        cv[i] = formula::mul16(static_cast<int32_t>(sv), f);
        su += static_cast<uint32_t>(du);
        sv += static_cast<uint32_t>(dv);
        sq += static_cast<uint32_t>(dq);
    }
}

void lerpFill(uint32_t* d, size_t n, uint32_t colour)
{
    // White modulated by the colour is the same for the whole run, so it is computed once; its top
    // byte is the blend weight.
    const uint32_t s = formula::modulate(0xFFFFFFFFu, colour);
    for (size_t i = 0; i < n; ++i)
        d[i] = formula::lerp(d[i], s, s >> 24);
}

void lerpAt(uint32_t* frame, const uint32_t* at, const uint32_t* weight, size_t n, uint32_t colour)
{
    for (size_t i = 0; i < n; ++i)
        frame[at[i]] = formula::lerp(frame[at[i]], colour, weight[i]);
}

void copyOr(uint32_t* d, const uint32_t* s, size_t n, uint32_t set)
{
    for (size_t i = 0; i < n; ++i)
        d[i] = s[i] | set;
}

void blendOver(uint32_t* d, const uint32_t* s, size_t n, uint32_t set)
{
    for (size_t i = 0; i < n; ++i)
        d[i] = formula::blendOver(d[i], s[i]) | set;
}

void preparedOver(uint32_t* d, size_t dPitch, const uint32_t* p, size_t pPitch, size_t second, const uint32_t* spans,
                  size_t left, size_t right, size_t rows)
{
    for (size_t y = 0; y < rows; ++y, d += dPitch, p += pPitch, spans += 2)
        for (size_t x = std::max<size_t>(spans[0], left); x < std::min<size_t>(spans[1], right); ++x)
            d[x - left] = formula::preparedOver(d[x - left], p[x - left], p[second + x - left]);
}

void tintedOver(uint32_t* d, const uint32_t* s, size_t n, uint32_t colour, uint32_t set)
{
    for (size_t i = 0; i < n; ++i)
        d[i] = formula::blendOver(d[i], formula::modulate(s[i], colour)) | set;
}

void blendColour(uint32_t* d, size_t n, uint32_t colour, uint32_t w, uint32_t alpha)
{
    for (size_t i = 0; i < n; ++i)
        d[i] = formula::blendChannels(d[i], colour, w) | alpha;
}

} // namespace

// The entries are matched by position to the fields of Kernels. Some share a signature, such as
// copyOr and blendOver, so a swap would still compile.
const Kernels table = {fill,   blendFill, bilinearSpan, bilinearAt, perspectiveCoords, lerpFill,   lerpAt,
                       copyOr, blendOver, preparedOver, tintedOver, blendColour};

} // namespace scalar

namespace {

bool has(Width w)
{
    switch (w) {
    case Width::Scalar:
    case Width::Sse2: return true;
    case Width::Avx2: return __builtin_cpu_supports("avx2");
    // Both features are needed: the 64-byte kernels also multiply 16-bit halves and shuffle bytes,
    // which AVX-512F alone lacks.
    case Width::Avx512: return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    }
    return false;
}

const Kernels* tableOf(Width w)
{
    switch (w) {
    case Width::Scalar: return &scalar::table;
    case Width::Sse2: return &sse2::table;
    case Width::Avx2: return &avx2::table;
    case Width::Avx512: return &avx512::table;
    }
    return nullptr;
}

Width widest()
{
    static const Width w = has(Width::Avx512) ? Width::Avx512 : (has(Width::Avx2) ? Width::Avx2 : Width::Sse2);
    return w;
}

} // namespace

namespace detail {
std::atomic<int> chosenWidth{-1};
// Indexed by the numeric value of Width, so the order must follow the enum.
const Kernels* const tables[kWidthCount] = {&scalar::table, &sse2::table, &avx2::table, &avx512::table};

int chooseWidest()
{
    int expected = -1;
    // The exchange succeeds only while the value is still -1, so a width stored meanwhile by
    // `force` or another thread is kept, and the reload returns whichever won.
    chosenWidth.compare_exchange_strong(expected, static_cast<int>(widest()), std::memory_order_relaxed);
    return chosenWidth.load(std::memory_order_relaxed);
}
} // namespace detail

const char* widthName(Width w)
{
    switch (w) {
    case Width::Scalar: return "scalar";
    case Width::Sse2: return "sse2";
    case Width::Avx2: return "avx2";
    case Width::Avx512: return "avx512";
    }
    return "?";
}

Width bestWidth() { return widest(); }

bool available(Width w) { return has(w); }

bool force(Width w)
{
    // Checked before the store, since running a table the processor lacks would fault on an
    // illegal instruction.
    if (!has(w))
        return false;
    detail::chosenWidth.store(static_cast<int>(w), std::memory_order_relaxed);
    return true;
}

const Kernels* kernelsOf(Width w) { return has(w) ? tableOf(w) : nullptr; }

} // namespace pixelspan
} // namespace vxe
