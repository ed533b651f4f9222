#pragma once
// Glyph files: every glyph is a set of triangles over a list of 2D vertices
// plus the outlines of the glyph as runs of those vertices. "GLF" files carry
// 8-bit character codes and glyph count, "GLU" files 16-bit ones; all numbers
// are little-endian:
//
//   magic "GLF" or "GLU" (3 bytes), header block (96 bytes, kept as is),
//   glyph count (1 or 2 bytes), reserved (28 bytes), glyph records.
//   Glyph record: code (1 or 2 bytes), vertex, triangle and outline counts
//   (1 byte each), vertices (x, y as 32-bit floats), triangles (3 vertex
//   indices of 1 byte), outline ends (1 byte: index of the last vertex of
//   each outline; an outline starts after the end of the previous one).
//
// Both vector fonts read glyph files through parseGlyphFile; they differ in
// how they keep the numbers.
#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace vxe {
namespace vxl {
class IReadFile;
}
namespace vxr {

constexpr uint32_t glyphHeaderSize = 96;
constexpr uint32_t glyphReservedSize = 28;

// One glyph record as the file holds it.
struct SGlyphRecord {
    uint16_t code = 0;
    std::vector<float> xy;              // x0, y0, x1, y1, ...
    std::vector<uint8_t> triangles;     // three vertex indices per triangle
    std::vector<uint8_t> outlineEnds;   // last vertex of each outline

    uint32_t vertexCount() const { return static_cast<uint32_t>(xy.size() / 2); }
    uint32_t triangleCount() const { return static_cast<uint32_t>(triangles.size() / 3); }
    uint32_t outlineCount() const { return static_cast<uint32_t>(outlineEnds.size()); }
};

struct SGlyphFile {
    bool wideCodes = false; // "GLU"
    std::array<uint8_t, glyphHeaderSize> header{};
    std::vector<SGlyphRecord> glyphs; // in file order, duplicates included
};

enum class GlyphFileStatus {
    Read,        // the whole file was read
    NotGlyphFile, // no file, or neither magic
    Damaged      // the file ends early or a record is inconsistent
};

// Reads a whole glyph file from its start. A file that ends before the
// declared data is refused with a log line and leaves `out` empty. A glyph
// that cannot be drawn (a triangle index or outline end not below its vertex
// count, a coordinate that is not finite) is dropped with a log line and the
// other glyphs load. Outline ends that do not increase are kept as they are.
GlyphFileStatus parseGlyphFile(vxl::IReadFile* file, SGlyphFile& out);

// The outlines of a glyph, one after the other: outline k runs from the
// vertex after the end of outline k - 1 (`next`, 0 for the first) to its end
// inclusive. Sets the run of the outline ending at `end` and moves `next`
// past it; false when there is nothing to draw (an end that does not
// increase gives an empty outline, an end beyond the vertices none).
bool glyphOutlineRun(uint32_t& next, uint32_t end, uint32_t vertexCount, uint32_t& first, uint32_t& count);

// Glyph coordinates in 16.16 fixed point. Truncated: the integer part of
// value * 65536. Rounded up: the magnitude rounded up to the next multiple of
// 1/65536 (magnitudes below 1/65536 become 0). Both saturate to the largest
// 16.16 value of the same sign for magnitudes of 32768 and more.
int32_t glyphUnitsTruncated(float value);
int32_t glyphUnitsRoundedUp(float value);

// The video layer's glyph: vertices as (x, y, 0) triples of 16.16 numbers,
// 16-bit triangle indices and outline ends, and the box of the vertices
// (10.0, -10.0, 10.0, -10.0 for a glyph without vertices).
struct S3DGlyph {
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
    uint32_t outlineCount = 0;
    std::vector<int32_t> vertices;
    std::vector<uint16_t> triangles;
    std::vector<uint16_t> outlineEnds;
    int32_t minX = 10 << 16, maxX = -(10 << 16), minY = 10 << 16, maxY = -(10 << 16);
};

S3DGlyph make3DGlyph(const SGlyphRecord& record);

// Box of a glyph record's vertices from truncated coordinates; the start
// values (10.0, -10.0, 10.0, -10.0) stay for a glyph without vertices.
void glyphBox(const SGlyphRecord& record, int32_t& minX, int32_t& maxX, int32_t& minY, int32_t& maxY);

// Reads a glyph file into a glyph map (the first record of a code wins) and
// the header block. True when the file was read; false (map and header
// cleared) for a missing, unknown or damaged file.
bool read3DGlyphs(vxl::IReadFile* file, std::array<uint8_t, glyphHeaderSize>& header, std::map<uint16_t, S3DGlyph>& glyphs);

} // namespace vxr
} // namespace vxe
