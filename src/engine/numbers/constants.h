// Named constants of the engine's three number types: float, 16.16 fixed
// point and the software number. Derived members are computed in each type's
// own arithmetic (at compile time, so they exist before any code runs), and so
// carry that arithmetic's last bits.
#pragma once

#include "engine/numbers/softfloat.h"

#include <cstdint>

namespace vxmath {

// The signed 16.16 fixed-point integer of the software renderer.
using fixed16 = int32_t;

namespace detail {
// Reinterprets the bits at compile time, so the constant is fixed to the last bit.
constexpr float bitsFloat(uint32_t b) { return __builtin_bit_cast(float, b); }
// 16.16 product: 64-bit product shifted right by 16 (toward minus infinity); 0 when either is 0.
constexpr fixed16 mul16(fixed16 a, fixed16 b)
{
    if (a == 0 || b == 0)
        return 0;
    // Widened before multiplying, because two 16.16 values can need 64 bits. The final cast keeps
    // 32, so the real product must lie from -32768 up to, but not including, 32768.
    const int64_t p = static_cast<int64_t>(a) * b;
    // Division truncates toward zero, so negative products are rounded up in magnitude first. For
    // p = -1 this gives -((1 + 65535) / 65536) = -1, as an arithmetic shift would, where plain
    // division would give 0.
    return static_cast<fixed16>(p >= 0 ? p / 65536 : -((-p + 65535) / 65536));
}
// Takes the word as the stored representation, whereas fromFloat converts a numeric value.
constexpr real32_t word(uint32_t w) { return real32_t::fromWord(w); }
} // namespace detail

// Declared without a body, so using it with a type that has no specialization fails to compile.
template <class T>
struct constants;

template <>
struct constants<float> {
    static constexpr float zero = 0.0f;
    // The smallest positive normal float, 2 to the power -126, not the most negative value.
    static constexpr float smallest = detail::bitsFloat(0x00800000u);
    static constexpr float largest = detail::bitsFloat(0x7F7FFFFFu);
    static constexpr float one = 1.0f;
    static constexpr float minusOne = -1.0f;
    static constexpr float two = 2.0f;
    static constexpr float plus256 = 256.0f;
    static constexpr float minus256 = -256.0f;
    static constexpr float half = 0.5f;
    static constexpr float quarter = 0.25f;
    static constexpr float eighth = 0.125f;
    static constexpr float sixteenth = 0.0625f;
    static constexpr float pi = detail::bitsFloat(0x40490FDBu);
    static constexpr float invPi = detail::bitsFloat(0x3EA2F983u);
    static constexpr float twoPi = pi * 2.0f;
    static constexpr float halfPi = pi * 0.5f;
    static constexpr float quarterPi = pi * 0.25f;
    static constexpr float sqrtHalf = detail::bitsFloat(0x3F3504F3u);
    // The same factor bits serve all three types, so their results differ by conversion and
    // multiplication rounding alone.
    static constexpr float degToRad = twoPi * detail::bitsFloat(0x3B360B62u);
    static constexpr float radToDeg = invPi * 180.0f;
    static constexpr float deg60 = 60.0f;
    static constexpr float deg90 = 90.0f;
    static constexpr float deg180 = 180.0f;
    static constexpr float deg360 = 360.0f;
};

// Since fixed16 is an alias of int32_t, constants<int32_t> is this same specialization and its one
// is 65536, not 1.
template <>
struct constants<fixed16> {
    static constexpr fixed16 zero = 0;
    static constexpr fixed16 one = 65536;
    static constexpr fixed16 minusOne = -65536;
    static constexpr fixed16 two = 131072;
    static constexpr fixed16 plus256 = 16777216;
    static constexpr fixed16 minus256 = -16777216;
    static constexpr fixed16 half = 32768;
    static constexpr fixed16 quarter = 16384;
    static constexpr fixed16 eighth = 8192;
    static constexpr fixed16 sixteenth = 4096;
    static constexpr fixed16 pi = softfloat::floatToFixed16(constants<float>::pi);
    static constexpr fixed16 invPi = softfloat::floatToFixed16(constants<float>::invPi);
    static constexpr fixed16 twoPi = detail::mul16(pi, softfloat::floatToFixed16(2.0f));
    // The product rounds down, so pi = 205887 gives 102943 here and 51471 for quarterPi. Two
    // halves therefore add up to 205886, one unit short of pi.
    static constexpr fixed16 halfPi = detail::mul16(softfloat::floatToFixed16(0.5f), pi);
    static constexpr fixed16 quarterPi = detail::mul16(softfloat::floatToFixed16(0.25f), pi);
    static constexpr fixed16 sqrtHalf = softfloat::floatToFixed16(constants<float>::sqrtHalf);
    // Few significant bits survive here: the factor becomes 182, and 411774 * 182 / 65536 rounds
    // down to 1143. Ninety degrees converted with it give 102870, against 102943 for halfPi.
    static constexpr fixed16 degToRad = detail::mul16(twoPi, softfloat::floatToFixed16(detail::bitsFloat(0x3B360B62u)));
    // A rounding error of one unit in invPi grows to 180 units in this result.
    static constexpr fixed16 radToDeg = detail::mul16(invPi, softfloat::floatToFixed16(180.0f));
    static constexpr fixed16 deg60 = 60 * 65536;
    static constexpr fixed16 deg90 = 90 * 65536;
    static constexpr fixed16 deg180 = 180 * 65536;
    static constexpr fixed16 deg360 = 360 * 65536;
};

// The low seven bits of a word hold an exponent biased by 63, and the rest is a signed mantissa in
// which 0x40000000 stands for 1. So deg90, 0x5A000045, is 1.40625 * 2^6 = 90.
template <>
struct constants<real32_t> {
    static constexpr real32_t zero = detail::word(0);
    static constexpr real32_t smallest = detail::word(0x40000000u);
    static constexpr real32_t largest = detail::word(0x7FFFFFFFu);
    static constexpr real32_t one = detail::word(0x4000003Fu);
    static constexpr real32_t minusOne = detail::word(0xC000003Fu);
    // One exponent step above one doubles the value; half, quarter, eighth and sixteenth step down
    // the same way with an unchanged mantissa.
    static constexpr real32_t two = detail::word(0x40000040u);
    static constexpr real32_t half = detail::word(0x4000003Eu);
    static constexpr real32_t quarter = detail::word(0x4000003Du);
    static constexpr real32_t eighth = detail::word(0x4000003Cu);
    static constexpr real32_t sixteenth = detail::word(0x4000003Bu);
    static constexpr real32_t pi = detail::word(0x6487EDC0u);
    static constexpr real32_t invPi = detail::word(0x517CC1BDu);
    static constexpr real32_t twoPi = pi * real32_t::fromFloat(2.0f);
    static constexpr real32_t halfPi = pi * real32_t::fromFloat(0.5f);
    static constexpr real32_t quarterPi = pi * real32_t::fromFloat(0.25f);
    static constexpr real32_t sqrtHalf = real32_t::fromFloat(constants<float>::sqrtHalf);
    static constexpr real32_t degToRad = twoPi * real32_t::fromFloat(detail::bitsFloat(0x3B360B62u));
    static constexpr real32_t radToDeg = invPi * real32_t::fromFloat(180.0f);
    static constexpr real32_t deg60 = detail::word(0x78000044u);
    static constexpr real32_t deg90 = detail::word(0x5A000045u);
    static constexpr real32_t deg180 = detail::word(0x5A000046u);
    static constexpr real32_t deg360 = detail::word(0x5A000047u);
};

// The milliseconds-to-seconds factor and the 4 of the camera flights.
constexpr real32_t flightThousandth = real32_t::fromFloat(0.001f);
// Four converts exactly, while 0.001 is already rounded as a float literal before its conversion.
constexpr real32_t flightFour = real32_t::fromFloat(4.0f);

// One half in 16.16, for the textured pixel code.
constexpr fixed16 oneHalf16 = 0x8000;

} // namespace vxmath
