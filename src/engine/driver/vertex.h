#pragma once
// The three vertex records the driver draws and the scene's buffers hold.
// Their sizes are fixed: vertex arrays are walked with these strides.
#include <cstdint>

#include "engine/numbers/float_math.h"

namespace vxe {
namespace vxr {

enum VertexKind : uint32_t { VertexKindPlain = 0, VertexKindTwoCoords = 1, VertexKindTangents = 2 };
enum IndexKind : uint32_t { IndexKind16 = 0, IndexKind32 = 1 };

// Most vertices a buffer with 16-bit indices can address.
constexpr uint32_t maxVerticesFor16BitIndices = 65536;

struct S3DVertex {
    S3DVertex() = default;
    S3DVertex(const vector3d<float>& pos, const vector3d<float>& norm, SColor32 col, const vector2d<float>& tc)
        : position(pos), normal(norm), colour(col), texCoord(tc)
    {
    }
    vector3d<float> position;
    vector3d<float> normal;
    SColor32 colour;
    vector2d<float> texCoord;

    static constexpr VertexKind kind = VertexKindPlain;
};

struct S3DVertex2TCoords {
    S3DVertex2TCoords() = default;
    S3DVertex2TCoords(const vector3d<float>& pos, const vector3d<float>& norm, SColor32 col, const vector2d<float>& tc,
                      const vector2d<float>& tc2)
        : position(pos), normal(norm), colour(col), texCoord(tc), texCoord2(tc2)
    {
    }
    vector3d<float> position;
    vector3d<float> normal;
    SColor32 colour;
    vector2d<float> texCoord;
    vector2d<float> texCoord2;

    static constexpr VertexKind kind = VertexKindTwoCoords;
};

struct S3DVertexTangents {
    S3DVertexTangents() = default;
    S3DVertexTangents(const vector3d<float>& pos, const vector3d<float>& norm, SColor32 col, const vector2d<float>& tc,
                      const vector3d<float>& tan = vector3d<float>(), const vector3d<float>& bitan = vector3d<float>())
        : position(pos), normal(norm), colour(col), texCoord(tc), tangent(tan), bitangent(bitan)
    {
    }
    vector3d<float> position;
    vector3d<float> normal;
    SColor32 colour;
    vector2d<float> texCoord;
    vector3d<float> tangent;
    vector3d<float> bitangent;

    static constexpr VertexKind kind = VertexKindTangents;
};

static_assert(sizeof(S3DVertex) == 36, "plain vertex record is 36 bytes");
static_assert(sizeof(S3DVertex2TCoords) == 44, "two-coordinate vertex record is 44 bytes");
static_assert(sizeof(S3DVertexTangents) == 60, "tangent vertex record is 60 bytes");

// Bytes per record of a vertex kind; 0 for an unknown kind.
inline uint32_t vertexRecordSize(uint32_t kind)
{
    switch (kind) {
    case VertexKindPlain: return 36;
    case VertexKindTwoCoords: return 44;
    case VertexKindTangents: return 60;
    default: return 0;
    }
}

// The leading fields the three records share.
inline S3DVertex plainPartOf(const S3DVertex& v) { return v; }
inline S3DVertex plainPartOf(const S3DVertex2TCoords& v) { return S3DVertex(v.position, v.normal, v.colour, v.texCoord); }
inline S3DVertex plainPartOf(const S3DVertexTangents& v) { return S3DVertex(v.position, v.normal, v.colour, v.texCoord); }

} // namespace vxr
} // namespace vxe
