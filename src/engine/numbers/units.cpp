/*
 * Derives the factor pairs of the three unit classes: one factor comes from the arguments and the
 * other is its approximate reciprocal, so the two must be updated together.
 */
#include "engine/numbers/units.h"

namespace vxmath {

namespace {
constexpr real32_t inchesPerMetre = real32_t::fromFloat(39.370079f);
constexpr real32_t thousandth = real32_t::fromFloat(0.001f);
} // namespace

ScreenUnit::ScreenUnit(const real32_t& dotsPerInch)
{
    factor = dotsPerInch * inchesPerMetre;
    backFactor = factor.reciprocal();
}

void ScreenUnit::setDpi(int32_t dotsPerInch)
{
    factor = real32_t::fromInt(dotsPerInch) * inchesPerMetre;
    // A dotsPerInch of 0 makes both factors 0, because reciprocal() maps 0 to 0.
    backFactor = factor.reciprocal();
}

SpaceUnit::SpaceUnit(int32_t k)
{
    backFactor = real32_t::fromInt(k) * thousandth;
    factor = backFactor.reciprocal();
}

MapUnit::MapUnit(int32_t dotsPerInch, const real32_t& scale)
{
    set(dotsPerInch, scale);
}

void MapUnit::set(int32_t dotsPerInch, const real32_t& scale)
{
    backFactor = (real32_t::fromInt(dotsPerInch) * inchesPerMetre) / scale;
    factor = backFactor.reciprocal();
}

} // namespace vxmath
