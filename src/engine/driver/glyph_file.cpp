/*
 * Parses glyph files and turns their records into shapes with 16.16 fixed-point coordinates.
 * parseGlyphFile walks the file strictly forward, and each step relies on the one before having
 * consumed exactly its bytes. read3DGlyphs runs that parser, converts the kept records with
 * make3DGlyph and stores them by character code. Running out of data empties the whole result,
 * while an unusable glyph costs just that glyph. The outline helper keeps its position in the
 * caller's variable, so the ends of a glyph must be passed to it in order.
 */
#include "engine/driver/glyph_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/foundation/engine_log.h"
#include "engine/foundation/files.h"
#include "unicore/coding.h"

namespace vxe {
namespace vxr {

namespace {

constexpr int32_t largestFixed = 0x7FFFFFFF;
// Written as a subtraction because 2147483648 does not fit a 32-bit int before the sign is
// applied.
constexpr int32_t smallestFixed = -0x7FFFFFFF - 1;

// Reads exactly `count` bytes; false when the file ends first.
bool readExactly(vxl::IReadFile* file, void* buffer, uint32_t count)
{
    if (count == 0)
        return true;
    return file->read(buffer, count) == static_cast<int32_t>(count);
}

// Also reads the glyph count, which has the same width as the codes.
bool readCode(vxl::IReadFile* file, bool wide, uint16_t& code)
{
    uint8_t b[2] = {0, 0};
    if (!readExactly(file, b, wide ? 2u : 1u))
        return false;
    code = wide ? unicore::DecodeFixed16(b) : b[0];
    return true;
}

// Resets the output, so glyphs read before the damage are not handed to the caller.
GlyphFileStatus refuse(vxl::IReadFile* file, SGlyphFile& out, const char* why)
{
    out = SGlyphFile();
    EngineLog::writeWithHint(why, file->getFileName(), LogLevel::error);
    return GlyphFileStatus::Damaged;
}

// Reads one glyph record after its code. False when the file ends inside it;
// otherwise `bad` is empty for a usable glyph, or says why the glyph cannot
// be drawn (its bytes are read all the same, so the next record follows).
bool readRecord(vxl::IReadFile* file, SGlyphRecord& g, const char*& bad)
{
    bad = "";
    uint8_t counts[3];
    if (!readExactly(file, counts, 3))
        return false;
    const uint32_t vertices = counts[0], triangles = counts[1], outlines = counts[2];

    // At most 255 * 8 + 255 * 3 + 255 bytes: read the rest of the record at once.
    uint8_t body[255 * 8 + 255 * 3 + 255];
    // For example 4 vertices, 2 triangles and 1 outline take 32 + 6 + 1 = 39 bytes.
    const uint32_t bodySize = vertices * 8 + triangles * 3 + outlines;
    if (!readExactly(file, body, bodySize))
        return false;

    g.xy.resize(vertices * 2);
    for (uint32_t i = 0; i < vertices * 2; ++i) {
        g.xy[i] = unicore::DecodeFloat32(body + i * 4);
        if (!std::isfinite(g.xy[i]))
            bad = "a coordinate that is not a number";
    }
    const uint8_t* p = body + vertices * 8;
    g.triangles.assign(p, p + triangles * 3);
    // Without this check a stray index would reach past the vertex list when the glyph is drawn.
    // With several defects in one record, the last one found is the one reported.
    for (uint8_t index : g.triangles)
        if (index >= vertices)
            bad = "a triangle index beyond its vertices";
    p += triangles * 3;
    // Outline ends that do not increase are kept: the outlines between them
    // are empty when drawn (glyphOutlineRun).
    g.outlineEnds.assign(p, p + outlines);
    for (uint8_t end : g.outlineEnds)
        if (end >= vertices)
            bad = "an outline end beyond its vertices";
    return true;
}

} // namespace

GlyphFileStatus parseGlyphFile(vxl::IReadFile* file, SGlyphFile& out)
{
    out = SGlyphFile();
    if (!file)
        return GlyphFileStatus::NotGlyphFile;
    file->seek(0, false);

    // Up to the magic a failure is NotGlyphFile and writes no log line; after it, a short file
    // goes through refuse and is Damaged.
    char magic[3];
    if (!readExactly(file, magic, 3))
        return GlyphFileStatus::NotGlyphFile;
    if (std::memcmp(magic, "GLF", 3) == 0)
        out.wideCodes = false;
    else if (std::memcmp(magic, "GLU", 3) == 0)
        out.wideCodes = true;
    else
        return GlyphFileStatus::NotGlyphFile;

    if (!readExactly(file, out.header.data(), glyphHeaderSize))
        return refuse(file, out, "Glyph file ends inside its header");
    uint16_t count = 0;
    if (!readCode(file, out.wideCodes, count))
        return refuse(file, out, "Glyph file ends inside its header");
    uint8_t reserved[glyphReservedSize];
    if (!readExactly(file, reserved, glyphReservedSize))
        return refuse(file, out, "Glyph file ends inside its header");

    // The count is at most 65535 and every record is read before the next
    // one is made, so a short file cannot make the reader allocate much.
    for (uint32_t i = 0; i < count; ++i) {
        SGlyphRecord g;
        if (!readCode(file, out.wideCodes, g.code))
            return refuse(file, out, "Glyph file ends before its last glyph record");
        const char* bad = "";
        if (!readRecord(file, g, bad))
            return refuse(file, out, "Glyph file ends inside a glyph record");
        if (*bad) {
            // Only this glyph is lost; the others load.
            char line[160];
            std::snprintf(line, sizeof line, "Glyph file: glyph %u (code %u) holds %s and is dropped", i,
                          static_cast<unsigned>(g.code), bad);
            EngineLog::writeWithHint(line, file->getFileName(), LogLevel::warning);
            continue;
        }
        out.glyphs.push_back(std::move(g));
    }
    return GlyphFileStatus::Read;
}

bool glyphOutlineRun(uint32_t& next, uint32_t end, uint32_t vertexCount, uint32_t& first, uint32_t& count)
{
    first = next;
    // Moved on even when the outline is refused, so the following one starts after this end. With
    // ends 3, 2, 5 and six vertices the runs are 0 to 3, nothing, then 3 to 5.
    next = end + 1u;
    if (end >= vertexCount || end < first)
        return false;
    count = end - first + 1u;
    return true;
}

int32_t glyphUnitsTruncated(float value)
{
    // The product is exact in double. The range is tested before the cast because converting an
    // out-of-range value to an integer is undefined.
    const double scaled = static_cast<double>(value) * 65536.0;
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 2147483648.0)
        return largestFixed;
    if (scaled <= -2147483648.0)
        return smallestFixed;
    return static_cast<int32_t>(scaled); // truncation toward zero
}

int32_t glyphUnitsRoundedUp(float value)
{
    const double magnitude = std::fabs(static_cast<double>(value)) * 65536.0;
    // Negated so that NaN also enters this branch. Further down, 0.00002 scales to about 1.31 and
    // becomes 2, where glyphUnitsTruncated gives 1.
    if (!(magnitude < 2147483648.0))
        return std::isnan(value) ? 0 : (value > 0.0f ? largestFixed : smallestFixed);
    if (magnitude < 1.0)
        return 0;
    const int32_t units = static_cast<int32_t>(std::ceil(magnitude));
    return value < 0.0f ? -units : units;
}

void glyphBox(const SGlyphRecord& record, int32_t& minX, int32_t& maxX, int32_t& minY, int32_t& maxY)
{
    minX = 10 << 16;
    maxX = -(10 << 16);
    minY = 10 << 16;
    maxY = -(10 << 16);
    const uint32_t n = record.vertexCount();
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t x = glyphUnitsTruncated(record.xy[2 * i]);
        const int32_t y = glyphUnitsTruncated(record.xy[2 * i + 1]);
        // The first vertex replaces the start values; otherwise a glyph lying wholly beyond 10.0
        // would keep 10.0 as its minimum.
        if (i == 0) {
            minX = maxX = x;
            minY = maxY = y;
            continue;
        }
        if (x < minX)
            minX = x;
        if (y < minY)
            minY = y;
        if (x > maxX)
            maxX = x;
        if (y > maxY)
            maxY = y;
    }
}

// The vertex order is kept, so the triangle indices and outline ends stay valid and are merely
// widened to 16 bits.
S3DGlyph make3DGlyph(const SGlyphRecord& record)
{
    S3DGlyph g;
    g.vertexCount = record.vertexCount();
    g.triangleCount = record.triangleCount();
    g.outlineCount = record.outlineCount();
    g.vertices.resize(g.vertexCount * 3);
    for (uint32_t i = 0; i < g.vertexCount; ++i) {
        g.vertices[3 * i] = glyphUnitsTruncated(record.xy[2 * i]);
        g.vertices[3 * i + 1] = glyphUnitsTruncated(record.xy[2 * i + 1]);
        g.vertices[3 * i + 2] = 0;
    }
    g.triangles.assign(record.triangles.begin(), record.triangles.end());
    g.outlineEnds.assign(record.outlineEnds.begin(), record.outlineEnds.end());
    glyphBox(record, g.minX, g.maxX, g.minY, g.maxY);
    return g;
}

bool read3DGlyphs(vxl::IReadFile* file, std::array<uint8_t, glyphHeaderSize>& header, std::map<uint16_t, S3DGlyph>& glyphs)
{
    header.fill(0);
    glyphs.clear();
    SGlyphFile parsed;
    if (parseGlyphFile(file, parsed) != GlyphFileStatus::Read)
        return false;
    header = parsed.header;
    // Records dropped by the parser are not in this list, so when the first record of a code was
    // unusable a later one with the same code takes its place.
    for (const SGlyphRecord& record : parsed.glyphs)
        if (glyphs.find(record.code) == glyphs.end())
            glyphs.emplace(record.code, make3DGlyph(record));
    return true;
}

} // namespace vxr
} // namespace vxe
