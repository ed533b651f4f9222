/*
 * Converts the engine's packed numbers and floats to 16.16, giving 0 for input it cannot
 * represent, NaN included.
 */
#include "engine/softrender/fixed_math.h"

#include <cmath>

namespace vxe {
namespace vxrender {

int32_t fixedFromNumber(vxe::fixed v)
{
    const uint32_t word = v.word;
    if (word == 0)
        return 0;
    const int32_t m = static_cast<int32_t>(word & 0xFFFFFF80u);
    // A low field of 77 keeps the mantissa as it is, 78 doubles it and 76 halves it.
    const int d = static_cast<int>(word & 127u) - 77;
    if (d >= 24 || d < -30)
        return 0;
    if (d >= 0)
        return static_cast<int32_t>(static_cast<uint32_t>(m) << d);
    return m >> -d;
}

int32_t fixedFromFloat(float x)
{
    if (std::isnan(x))
        return 0;
    const float a = std::fabs(x);
    if (a < 1.0f / 65536.0f || a >= 65536.0f)
        return 0;
    if (a >= 32768.0f)
        return x < 0 ? static_cast<int32_t>(0x80000000u) : 0x7FFFFFFF;
    const float scaled = a * 65536.0f; // exact: a power-of-two scale
    int64_t i = static_cast<int64_t>(scaled);
    // Rounds the magnitude up: 1.5 units become 2, and -1.5 become -2.
    if (static_cast<float>(i) < scaled)
        ++i;
    return static_cast<int32_t>(x < 0 ? -i : i);
}

} // namespace vxrender
} // namespace vxe
