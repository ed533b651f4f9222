#pragma once
// The two vertex shaders. Lite divides by w while transforming, tests and
// clips x and y against the square from -1 to 1 and leaves texture
// coordinates affine. Full keeps homogeneous coordinates, tests and clips
// against the six planes -w <= x, y, z <= w, divides after clipping and
// hands 1/w on for perspective-correct texturing. Both assemble the ten
// primitive kinds and cull back faces of 3D input.
#include <cstdint>

#include "engine/softrender/vertex_stage.h"

namespace vxe {
namespace vxrender {

enum EPrimitiveKind : uint32_t {
    PK_POINTS = 0,
    PK_LINE_STRIP = 1,
    PK_LINE_LOOP = 2,
    PK_LINE_LIST = 3,
    PK_TRIANGLE_STRIP = 4,
    PK_TRIANGLE_FAN = 5,
    PK_TRIANGLE_LIST = 6,
    PK_QUAD_STRIP = 7,
    PK_QUAD_LIST = 8,
    PK_POLYGON = 9
};

// Winding value of three screen positions: negative means back-facing.
int32_t windingValue(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

class CSoftVertexShaderClip : public CSoftVertexShader {
public:
    // Vertices a clip buffer holds.
    static constexpr uint32_t clipCapacity = 4096;
    // Polygons gathered for clipping are cut into fans of at most this many
    // vertices, leaving room for the vertices the planes add.
    static constexpr uint32_t clipGatherLimit = clipCapacity - 8;

    // Draws one run: kind (bits 0-3 read), first position, count, through
    // the index array when one is given. Runs that address vertices or
    // indices beyond what is bound are dropped.
    void drawIndexedRecord(uint32_t kind, uint32_t first, uint32_t count, const uint32_t* indices, uint32_t indexCount);
    void drawRecord(uint32_t kind, uint32_t first, uint32_t count);

    void clipLine(uint32_t a, uint32_t b);
    void clipTriangle(uint32_t a, uint32_t b, uint32_t c);
    void clipIndexedPolygon(const uint32_t* list, uint32_t n);
    void clipPolygonRange(uint32_t first, uint32_t n);

protected:
    explicit CSoftVertexShaderClip(bool full) : full_(full) {}

    // Clips the n vertices gathered in the first polygon buffer and draws them.
    void clipPolygon(uint32_t n);
    bool passesWinding(uint32_t a, uint32_t b, uint32_t c) const;
    void drawRun(uint32_t kind, uint32_t first, uint32_t count, const uint32_t* indices);
    // Gathers vertex numbers into the first buffer and clips them.
    template <class Vertex> void gatherAndClip(const Vertex& vertexAt, uint32_t n);
    void toScreen(SScreenVertex* r, uint32_t n) const;

    bool full_;
    SScreenVertex poly_[2][clipCapacity];
    int32_t tex_[2][clipCapacity][2];
    int32_t distance_[clipCapacity];
};

class CSoftVertexShaderLite : public CSoftVertexShaderClip {
public:
    CSoftVertexShaderLite() : CSoftVertexShaderClip(false) {}
    void projectVertex(uint32_t i, int32_t out[2]) override;
    void transformVertices(uint32_t count, uint32_t stride) override;
    bool copyTransformed(const uint8_t* data, uint32_t stride, uint32_t count) override;
};

class CSoftVertexShaderFull : public CSoftVertexShaderClip {
public:
    CSoftVertexShaderFull() : CSoftVertexShaderClip(true) {}
    void projectVertex(uint32_t i, int32_t out[2]) override;
    void transformVertices(uint32_t count, uint32_t stride) override;
    bool copyTransformed(const uint8_t* data, uint32_t stride, uint32_t count) override;

private:
    void setPixelShaderFlags();
    // The last w seen and its reciprocal.
    int32_t reciprocalMemo_[2] = {0x10000, 0x10000};
};

} // namespace vxrender
} // namespace vxe
