#pragma once
// The walk of a one-pixel anti-aliased line, shared by the plain and the
// textured pixel shader: major axis, steps, the near pixel across the minor
// axis and the 16-bit fraction that weights the pair.
#include <cstdint>

#include "engine/softrender/fixed_math.h"

namespace vxe {
namespace vxrender {

struct LineWalk {
    bool xMajor = false;
    bool grows = true;      // the minor coordinate grows along the line
    int32_t steps = 0;
    int32_t major = 0;      // first column (x-major) or row (y-major)
    int32_t majorStep = 1;
    int32_t minor = 0;      // the near pixel across the minor axis
    int32_t minorStep = 1;
    int32_t f = 0;
    int32_t s = 0;          // minor slope
    int32_t prestep = 0;
    int32_t r = kFixedOne;  // inverse major length (textured lines)
};

// 1 / length through the engine number, truncated back to 16.16; 1.0 for
// lengths up to one pixel.
int32_t lineInverseLength(int32_t length);

// The steps of the walk setUpLine makes from (x0, y0) to (x1, y1), without
// its slope: a line of no steps draws no pixel.
inline int32_t lineStepCount(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const int32_t dx = wrapSub(x1, x0), dy = wrapSub(y1, y0);
    const int32_t adx = dx < 0 ? wrapNeg(dx) : dx;
    if (dy < adx)
        return dx >= 0 ? (x1 >> 16) - (x0 >> 16) : (x0 >> 16) - (x1 >> 16);
    return (y1 >> 16) - (y0 >> 16);
}

// From the upper endpoint (x0, y0) to the lower one. Textured lines take
// their slope from the inverse length, plain ones from the span quotient.
inline LineWalk setUpLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool textured)
{
    LineWalk w;
    const int32_t dx = wrapSub(x1, x0), dy = wrapSub(y1, y0);
    const int32_t adx = dx < 0 ? wrapNeg(dx) : dx;
    w.xMajor = dy < adx;
    const int32_t length = w.xMajor ? adx : dy;
    const int32_t minorAbs = w.xMajor ? dy : adx;
    if (textured) {
        w.r = lineInverseLength(length);
        w.s = mul16(minorAbs, w.r);
    } else {
        w.s = spanQuotient(minorAbs, length);
    }
    int32_t c;
    if (w.xMajor) {
        if (dx >= 0) {
            w.major = x0 >> 16;
            w.steps = (x1 >> 16) - (x0 >> 16);
            w.majorStep = 1;
            w.prestep = ceilFrac(x0);
        } else {
            w.major = (x0 >> 16) - 1;
            w.steps = (x0 >> 16) - (x1 >> 16);
            w.majorStep = -1;
            w.prestep = x0 & 0xFFFF;
        }
        c = wrapAdd(y0, mul16(w.s, w.prestep));
        w.minorStep = 1;
        w.grows = true;
    } else {
        w.major = y0 >> 16;
        w.steps = (y1 >> 16) - (y0 >> 16);
        w.majorStep = 1;
        w.prestep = ceilFrac(y0);
        c = dx >= 0 ? wrapAdd(x0, mul16(w.s, w.prestep)) : wrapSub(x0, mul16(w.s, w.prestep));
        w.minorStep = dx >= 0 ? 1 : -1;
        w.grows = dx >= 0;
    }
    w.minor = c >> 16;
    w.f = w.grows ? (c & 0xFFFF) : ceilFrac(c);
    return w;
}

} // namespace vxrender
} // namespace vxe
