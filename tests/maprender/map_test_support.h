#pragma once
// Streams and numbers for the map renderer's tests.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "engine/numbers/softfloat.h"
#include "engine/softrender/render_streams.h"

namespace maprender_test {

inline vxe::fixed F(float v) { return vxe::fixed::fromFloat(v); }
inline int32_t toFixed16(double v) { return static_cast<int32_t>(v * 65536.0); }

// 2D positions (format 0) or 3D positions (format 1) as 16.16 words.
inline void fillStream(vxe::vxrender::SVertexStream& s, std::initializer_list<double> coords, bool threeD)
{
    const int per = threeD ? 3 : 2;
    const int n = static_cast<int>(coords.size()) / per;
    const uint32_t format = threeD ? 1u : 0u;
    uint8_t* bytes = new uint8_t[static_cast<size_t>(n) * vxe::vxrender::vertexStride(format)];
    int32_t* w = reinterpret_cast<int32_t*>(bytes);
    int k = 0;
    for (double c : coords)
        w[k++] = toFixed16(c);
    s.setData(bytes, n, format);
}

inline float toFloat(vxe::fixed f) { return f.toFloat(); }

} // namespace maprender_test
