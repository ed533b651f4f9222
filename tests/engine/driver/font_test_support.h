/*
 * Lets font tests see what was asked of the driver without anything being drawn. Calls land in
 * vectors in the order they came, the map draws together with a copy of the matrix in force at
 * that moment. Pointers are stored as passed, so vertices, indices, clips and textures must still
 * be alive when a test looks at them. MemoryFile serves the input side.
 */
#pragma once
// Test doubles shared by the font tests: a driver that records the
// map-drawing and image-drawing calls and keeps its transforms, and files
// over bytes in memory.
#include <string>
#include <vector>

#include "engine/driver/material.h"
#include "engine/driver/video_driver.h"
#include "engine/foundation/files.h"

namespace fonttest {

class RecordingDriver : public vxe::vxr::CNullDriver {
public:
    RecordingDriver() : CNullDriver(nullptr, dimension2du{320, 240}, 96.0f) {}

    // States from 3 up read as matrix 0, while setting them is ignored, so no index leaves the
    // array.
    const vxe::CMatrix4<float>& transformMatrix(uint32_t state) const override { return matrices[state < 3 ? state : 0]; }
    void setTransformMatrix(uint32_t state, const vxe::CMatrix4<float>& m) override
    {
        if (state < 3)
            matrices[state] = m;
    }
    void setMapMaterial(vxe::vxr::SMaterial* material) override { materials.push_back(material); }
    void drawMapTriangles(const void* vertices, uint32_t vertexCount, uint32_t stride, const uint16_t* indices, uint32_t indexCount,
                          uint32_t, uint32_t kind, uint32_t) override
    {
        // The matrix is copied here, so a later setTransformMatrix() does not change what was
        // recorded.
        triangles.push_back({vertices, vertexCount, stride, indices, indexCount, kind, matrices[1]});
    }
    void drawMapLines(const void* vertices, uint32_t vertexCount, const uint16_t* indices, uint32_t first, uint32_t count,
                      uint32_t kind, vxe::SColor32 colour) override
    {
        lines.push_back({vertices, vertexCount, indices, first, count, kind, colour.color, matrices[1]});
    }
    void drawImagePart(vxe::vxr::ITexture* texture, const position2di& at, const recti& source, const recti* clip,
                       vxe::SColor32 colour, bool alpha) override
    {
        images.push_back({texture, at, source, clip, colour.color, alpha});
    }

    struct Triangles {
        const void* vertices;
        uint32_t vertexCount, stride;
        const uint16_t* indices;
        uint32_t indexCount, kind;
        vxe::CMatrix4<float> world;
    };
    struct Lines {
        const void* vertices;
        uint32_t vertexCount;
        const uint16_t* indices;
        uint32_t first, count, kind, colour;
        vxe::CMatrix4<float> world;
    };
    struct Image {
        vxe::vxr::ITexture* texture;
        position2di at;
        recti source;
        const recti* clip;
        uint32_t colour;
        bool alpha;
    };
    vxe::CMatrix4<float> matrices[3];
    std::vector<vxe::vxr::SMaterial*> materials;
    std::vector<Triangles> triangles;
    std::vector<Lines> lines;
    std::vector<Image> images;
};

// An engine file over a copy of the bytes.
struct MemoryFile {
    explicit MemoryFile(const std::string& bytes, const char16_t* name = u"font") : data(bytes)
    {
        // The file is built over this object's own copy, so the caller's string may go away. An
        // empty string passes null with size 0.
        file = new vxe::vxl::CMemoryFile(data.empty() ? nullptr : &data[0], static_cast<int32_t>(data.size()), vxe::stringw(name),
                                         false);
    }
    ~MemoryFile() { file->drop(); }
    // A copy would drop the same file twice, and its file would be built over the other object's
    // string.
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    std::string data;
    vxe::vxl::IReadFile* file;
};

} // namespace fonttest
