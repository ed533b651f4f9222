// Units of measure of the map camera: each holds two reciprocal factors in
// the software number and converts by one multiplication.
#pragma once

#include "engine/numbers/softfloat.h"

namespace vxmath {

class Unit {
public:
    virtual ~Unit() = default;
    // number * backFactor
    virtual real32_t convertBack(const real32_t& v) const { return v * backFactor; }
    // number * factor
    virtual real32_t convert(const real32_t& v) const { return v * factor; }

    real32_t backFactor;
    real32_t factor;
};

// Screen dots: convert takes metres to dots, convertBack dots to metres.
class ScreenUnit : public Unit {
public:
    explicit ScreenUnit(const real32_t& dotsPerInch);
    void setDpi(int32_t dotsPerInch);
};

// Scene units: k thousandths of a metre per scene unit. convert takes metres
// to scene units, convertBack scene units to metres.
class SpaceUnit : public Unit {
public:
    explicit SpaceUnit(int32_t thousandthsPerUnit);
};

// Dots at the map scale: convertBack multiplies by dots per metre over the scale.
class MapUnit : public Unit {
public:
    MapUnit(int32_t dotsPerInch, const real32_t& scale);
    void set(int32_t dotsPerInch, const real32_t& scale);
};

} // namespace vxmath
