#pragma once
// Between the software driver and its shaders: owns the Lite and Full
// vertex shaders and the plain and textured pixel shaders, keeps the
// current draw colour, binds targets, vertices, indices, texture
// coordinates and textures, and loads the transform into the 16.16 block.
#include <cstdint>
#include <memory>

#include "engine/driver/image.h"
#include "engine/foundation/video_interfaces.h"
#include "engine/softrender/pixel_shader.h"
#include "engine/softrender/transform_state.h"
#include "engine/softrender/vertex_shaders.h"

namespace vxe {
namespace vxrender {

class CSoftShaderSet {
public:
    CSoftShaderSet();
    ~CSoftShaderSet();
    CSoftShaderSet(const CSoftShaderSet&) = delete;
    CSoftShaderSet& operator=(const CSoftShaderSet&) = delete;

    // Holds the image; vertices map onto `viewport`, pixels are written only
    // inside `scissor` (which the driver has clipped to the image).
    void bindTarget(vxr::IImage* image, const vxr::recti& viewport, const vxr::recti& scissor);
    void clear(uint32_t colour, bool clearBack, bool clearDepth);
    void clearTarget(uint32_t colour, bool clearBack, bool clearDepth);
    void setColor(uint32_t colour);
    uint32_t color() const { return colour_; }
    void loadTransform(const matrix4& m);
    void loadFixed(const int32_t m[16]);
    void setVertexMode(uint32_t mode);
    void setLite(uint32_t modeWord) { lite_ = (modeWord >> 24) & 1u; }
    bool isLite() const { return lite_ != 0; }
    // A vertex stream: data, count, stride and format flags.
    void setVertices(const void* data, uint32_t count, uint32_t stride, uint32_t format);
    void setIndices(const uint32_t* indices, uint32_t count);
    // Separate texture coordinates (pairs of 16.16 words) for `count` vertices.
    void setTexCoords(const void* pointer, uint32_t stride, uint32_t count);
    void bindTexCoords(const void* pointer, uint32_t stride);
    void setTexture(vxr::ITexture* texture);
    void draw(uint32_t kind, uint32_t first, uint32_t count);
    void drawWithColor(uint32_t kind, uint32_t first, uint32_t count, uint32_t colour);
    void projectVertex(uint32_t vertex, int32_t out[2]);
    void endFrame() {}

    CSoftVertexShaderClip& active() { return lite_ ? static_cast<CSoftVertexShaderClip&>(*liteShader_) : *fullShader_; }
    CSoftVertexShaderLite& liteShader() { return *liteShader_; }
    CSoftVertexShaderFull& fullShader() { return *fullShader_; }
    CSoftPixelShader& plainShader() { return *plain_; }
    CSoftTexPixelShader& texShader() { return *textured_; }
    const uint32_t* indexData() const { return indices_; }

private:
    std::unique_ptr<CSoftVertexShaderLite> liteShader_;
    std::unique_ptr<CSoftVertexShaderFull> fullShader_;
    std::unique_ptr<CSoftPixelShader> plain_;
    std::unique_ptr<CSoftTexPixelShader> textured_;
    vxr::IImage* target_ = nullptr;
    const void* lastVertexData_ = nullptr;
    const uint32_t* indices_ = nullptr;
    uint32_t indexCount_ = 0;
    uint32_t lastVertexCount_ = 0;
    vxr::recti viewport_;
    uint32_t colour_ = 0xFF000000u;
    uint8_t lite_ = 0;
    uint8_t separateTexCoords_ = 0;
    uint32_t separateCount_ = 0;
};

} // namespace vxrender
} // namespace vxe
