#pragma once
// The plain bold band of a line: one pair of vertices across the line at
// each vertex (along the bisector of the two segment normals at a joint),
// joined as a quad strip, with an outline loop around it.
#include <cstdint>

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

} // namespace vxrender
} // namespace vxe
