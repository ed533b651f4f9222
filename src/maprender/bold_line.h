#pragma once
// The plain bold band of a line: one pair of vertices across the line at
// each vertex (along the bisector of the two segment normals at a joint),
// joined as a quad strip, with an outline loop around it.
#include <cstdint>
#include <cstring>

#include "engine/softrender/render_streams.h"

namespace vxe {
namespace vxrender {

class CBasicMaterial;
class CVertexMaterialBatch;

// The band of one line range of `vertices` (through `indices` when they
// have data) of full width `width` (16.16): a new batch (owned by the
// caller) tagged `key`, with one more use of the material; null when the
// vertex stream is empty. Every pair the walk makes is kept: a line strip
// of n vertices gives n pairs, a loop n + 1; a range that makes no segment
// gives one pair at vertex 0 with a zero normal.
CVertexMaterialBatch* buildBoldLine(const SVertexStream& vertices, const SIndexStream* indices, const SPrimitiveRun& range,
                                    CBasicMaterial* material, int32_t width, uint32_t key);

// The unit vector of a 16.16 vector, through the engine's number; a zero
// vector stays zero.
void unitVector16(int32_t x, int32_t y, int32_t& outX, int32_t& outY);

// (a * b) >> 16 of two 16.16 numbers, rounded towards zero.
int32_t bandMul16(int32_t a, int32_t b);

// The vertices of a line range as the band builders walk them: by position
// in the range, through the indices when there are any; positions and
// vertices outside the streams are refused.
struct BandVertices {
    const SVertexStream& vs;
    const uint32_t* idx;
    uint32_t idxCount;
    uint32_t vertexCount;

    bool vertexAt(uint64_t position, uint32_t& v) const
    {
        if (idx) {
            if (position >= idxCount)
                return false;
            v = idx[position];
        } else {
            if (position >= vertexCount)
                return false;
            v = static_cast<uint32_t>(position);
        }
        return v < vertexCount;
    }
    void point(uint32_t v, int32_t& x, int32_t& y) const
    {
        const uint8_t* p = vs.data + static_cast<size_t>(vs.stride) * v;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, p + 4, 4);
    }
};

// The segments of a line range as pairs of positions: a strip (kinds 1, 33
// and 49), a loop with its closing segment (2), or separate pairs (3).
template <class F>
void forBandSegments(const SPrimitiveRun& range, F&& f)
{
    const uint64_t first = range.first;
    const uint64_t n = first + range.count;
    switch (range.kind) {
    case 1:
    case 33:
    case 49:
        for (uint64_t k = first; k + 1 < n; ++k)
            f(k, k + 1);
        break;
    case 2:
        for (uint64_t k = first; k + 1 < n; ++k)
            f(k, k + 1);
        if (range.count > 0)
            f(n - 1, first);
        break;
    case 3:
        for (uint64_t k = first; k + 1 < n; k += 2)
            f(k, k + 1);
        break;
    default:
        break;
    }
}

} // namespace vxrender
} // namespace vxe
