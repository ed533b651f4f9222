#include "unicore/crc32.h"

#include <libdeflate.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KELO_CRC32_WIDE_FOLD 1
#endif

namespace unicore {

namespace {

#if KELO_CRC32_WIDE_FOLD

// The wide path folds the message 256 bytes at a time with the 512-bit
// carry-less multiply and leaves the last 64 bytes of folded remainder, plus
// the tail, to libdeflate. It gives the same values as libdeflate alone; it
// only runs where the processor and the system support the 512-bit registers
// and their carry-less multiply (checked once, at run time).
//
// Bits are reflected, as the checksum defines them: bit 0 of the first byte
// is the highest power of x. A 16-byte lane is the polynomial A * x^64 + B,
// A in its low quadword and B in its high one. Moving the lane d bits further
// on in the message multiplies it by x^d; modulo the generator that is
// A * (x^(d+64) mod P) + B * (x^d mod P), two carry-less products that fit in
// the 128 bits of the lane. The product of two reflected 64-bit values comes
// out multiplied by x once more, so the constants hold x^(e-1) mod P.

// x^n mod P, reflected in 32 bits (bit 31 is x^0).
constexpr std::uint32_t crc_xpow_mod(unsigned n)
{
    std::uint32_t r = 0x80000000u;
    for (unsigned i = 0; i < n; ++i)
        r = (r >> 1) ^ ((r & 1u) ? 0xEDB88320u : 0u);
    return r;
}

// The multiplier of one quadword moved e bits on, as a reflected 64-bit value.
constexpr std::uint64_t crc_fold_constant(unsigned e)
{
    return std::uint64_t(crc_xpow_mod(e - 1)) << 32;
}

// Sanity of the constant construction: x^31 lies in the lowest bit, and the
// first reduction of x^32 gives the generator's own low terms.
static_assert(crc_xpow_mod(31) == 1u && crc_xpow_mod(32) == 0xEDB88320u, "reflected powers of x");

constexpr std::uint64_t k_fold256_a = crc_fold_constant(256 * 8 + 64), k_fold256_b = crc_fold_constant(256 * 8);
constexpr std::uint64_t k_fold64_a = crc_fold_constant(64 * 8 + 64), k_fold64_b = crc_fold_constant(64 * 8);

constexpr std::size_t k_wide_minimum = 1024;

// The pair of multipliers in every lane: a for the low quadword, b for the high.
__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i crc_constant_pair(std::uint64_t a, std::uint64_t b)
{
    const long long lo = static_cast<long long>(a), hi = static_cast<long long>(b);
    return _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
}

__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i crc_fold512(__m512i x, __m512i k, __m512i next)
{
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11),
                                     next, 0x96);
}

__attribute__((target("avx512f,vpclmulqdq"))) std::uint32_t crc32_wide(std::uint32_t crc, const unsigned char* p,
                                                                      std::size_t n)
{
    // The running value enters as the complement XORed into the first four
    // bytes, which turns the rest into a checksum started from zero.
    const __m512i k256 = crc_constant_pair(k_fold256_a, k_fold256_b);
    const __m512i k64 = crc_constant_pair(k_fold64_a, k_fold64_b);
    __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_maskz_mov_epi32(1, _mm512_set1_epi32(int(~crc))));
    __m512i x1 = _mm512_loadu_si512(p + 64);
    __m512i x2 = _mm512_loadu_si512(p + 128);
    __m512i x3 = _mm512_loadu_si512(p + 192);
    p += 256;
    n -= 256;
    for (; n >= 256; p += 256, n -= 256) {
        x0 = crc_fold512(x0, k256, _mm512_loadu_si512(p));
        x1 = crc_fold512(x1, k256, _mm512_loadu_si512(p + 64));
        x2 = crc_fold512(x2, k256, _mm512_loadu_si512(p + 128));
        x3 = crc_fold512(x3, k256, _mm512_loadu_si512(p + 192));
    }
    x1 = crc_fold512(x0, k64, x1);
    x2 = crc_fold512(x1, k64, x2);
    x3 = crc_fold512(x2, k64, x3);
    // The 64 folded bytes stand for everything so far in a checksum started
    // from zero (libdeflate's complemented start of all ones).
    alignas(64) unsigned char folded[64];
    _mm512_store_si512(folded, x3);
    const std::uint32_t c = std::uint32_t(libdeflate_crc32(0xFFFFFFFFu, folded, sizeof folded));
    return n ? std::uint32_t(libdeflate_crc32(c, p, n)) : c;
}

bool wide_fold_available()
{
    static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
    return available;
}

#endif

} // namespace

std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size)
{
    if (size == 0) // libdeflate answers a null buffer with the initial value, not crc
        return crc;
#if KELO_CRC32_WIDE_FOLD
    if (size >= k_wide_minimum && wide_fold_available())
        return crc32_wide(crc, static_cast<const unsigned char*>(data), size);
#endif
    return std::uint32_t(libdeflate_crc32(crc, data, size));
}

} // namespace unicore
