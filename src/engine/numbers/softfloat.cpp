#include "engine/numbers/softfloat.h"

#include <cmath>
#include <mutex>

namespace vxmath {
namespace softfloat {

namespace tables {
uint16_t reciprocal[2048];
uint16_t invSqrt[6144];
uint8_t leadingZeros[65536];
uint8_t products[256 * 256];
} // namespace tables

namespace {

// Cannot raise: a raising callable would leave the once flag of
// initNumberTables() in a state in which the next caller may wait for ever.
void fillTables() noexcept
{
    for (uint32_t i = 0; i < 2048; ++i)
        tables::reciprocal[i] = static_cast<uint16_t>(0x8000000u / (i + 2049u));
    for (uint32_t k = 0; k < 6144; ++k)
        tables::invSqrt[k] = static_cast<uint16_t>(static_cast<uint32_t>(4194304.0 / std::sqrt(4098.0 + 2.0 * k)));
    tables::leadingZeros[0] = 0;
    uint32_t counter = 17;
    uint32_t power = 1;
    for (uint32_t v = 1; v < 65536; ++v) {
        if (v == power) {
            --counter;
            power <<= 1;
        }
        tables::leadingZeros[v] = static_cast<uint8_t>(counter);
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (uint32_t j = 0; j < 256; ++j)
            tables::products[i * 256 + j] = static_cast<uint8_t>((i * j) >> 8);
}

std::once_flag tablesOnce;

// The tables are ready before main() runs; initNumberTables() stays the
// documented entry point for start-up code and is cheap to call again.
const bool tablesAtStartup = (initNumberTables(), true);

float viaDouble(real32_t x, double (*fn)(double))
{
    return static_cast<float>(fn(static_cast<double>(x.toFloat())));
}

} // namespace

void initNumberTables()
{
    std::call_once(tablesOnce, fillTables);
}

real32_t sinOf(real32_t r) { return real32_t::fromFloat(viaDouble(r, std::sin)); }
real32_t cosOf(real32_t r) { return real32_t::fromFloat(viaDouble(r, std::cos)); }
real32_t tanOf(real32_t r) { return real32_t::fromFloat(viaDouble(r, std::tan)); }
real32_t logOf(real32_t x) { return real32_t::fromFloat(viaDouble(x, std::log)); }
real32_t expOf(real32_t x) { return real32_t::fromFloat(viaDouble(x, std::exp)); }

} // namespace softfloat
} // namespace vxmath

namespace vxe {
void InitRasterTables()
{
    vxmath::softfloat::initNumberTables();
}
} // namespace vxe
