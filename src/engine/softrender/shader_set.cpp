/*
 * Routes drawing state between the renderer and its shaders. One of two vertex shaders is active
 * at a time, chosen by the lite flag, and it draws through the plain or the textured pixel shader
 * depending on whether texture coordinates are bound. Loading a transform discards the transformed
 * vertices and the indices, and setting vertices discards the indices, so the order is transform,
 * vertices, indices, draw. Vertex, index and texture pixel pointers are borrowed and must stay
 * valid while in use; only the target image is held by reference.
 */
#include "engine/softrender/shader_set.h"

#include "engine/softrender/fixed_math.h"
#include "engine/softrender/soft_texture.h"

namespace vxe {
namespace vxrender {

CSoftShaderSet::CSoftShaderSet()
    : liteShader_(new CSoftVertexShaderLite()), fullShader_(new CSoftVertexShaderFull()), plain_(new CSoftPixelShader(false)),
      textured_(new CSoftTexPixelShader(false))
{
    liteShader_->setPixelShader(plain_.get());
    fullShader_->setPixelShader(plain_.get());
    plain_->setColor(colour_);
    textured_->setColor(colour_);
}

CSoftShaderSet::~CSoftShaderSet()
{
    if (target_)
        target_->drop();
}

void CSoftShaderSet::bindTarget(vxr::IImage* image, const vxr::recti& viewport, const vxr::recti& scissor)
{
    // The new image is grabbed before the old one is dropped, so binding the same image again
    // cannot free it in between.
    if (image)
        image->grab();
    if (target_)
        target_->drop();
    target_ = image;
    viewport_ = viewport;
    liteShader_->setViewport(viewport.minX, viewport.minY, viewport.maxX, viewport.maxY);
    fullShader_->setViewport(viewport.minX, viewport.minY, viewport.maxX, viewport.maxY);
    uint32_t* pixels = nullptr;
    uint32_t w = 0, h = 0;
    // Pixels are passed on as one packed array of 32-bit words. An image with another depth or
    // with padded rows gives a null target of size 0 by 0.
    if (image && image->bitsPerPixel() == 32 && image->rowBytes() == 4 * image->dimension().Width) {
        pixels = static_cast<uint32_t*>(image->lockPixels());
        w = image->dimension().Width;
        h = image->dimension().Height;
    }
    for (CSoftPixelShader* ps : {static_cast<CSoftPixelShader*>(plain_.get()), static_cast<CSoftPixelShader*>(textured_.get())}) {
        ps->setTarget(pixels, w, h);
        ps->setScissor(scissor.minX, scissor.minY, scissor.maxX, scissor.maxY);
    }
}

void CSoftShaderSet::clear(uint32_t colour, bool clearBack, bool clearDepth) { plain_->clear(colour, clearBack, clearDepth); }

void CSoftShaderSet::clearTarget(uint32_t colour, bool clearBack, bool clearDepth)
{
    clear(colour, clearBack, clearDepth);
    // Both pixel shaders get the current draw colour again after the clear, so colour_ still
    // describes them.
    plain_->setColor(colour_);
    textured_->setColor(colour_);
}

void CSoftShaderSet::setColor(uint32_t colour)
{
    // This early return relies on both pixel shaders already holding colour_. Code that colours
    // them directly must put colour_ back, as drawWithColor does.
    if (colour == colour_)
        return;
    plain_->setColor(colour);
    textured_->setColor(colour);
    colour_ = colour;
}

void CSoftShaderSet::loadTransform(const matrix4& m)
{
    int32_t f[16];
    for (int i = 0; i < 16; ++i)
        f[i] = fixedFromNumber(m.m[i]);
    loadFixed(f);
}

void CSoftShaderSet::loadFixed(const int32_t m[16])
{
    // Stored vertices were transformed with the old matrix. Clearing lastVertexData_ as well makes
    // the next setVertices transform its data again, even for the same pointer.
    liteShader_->resetVertices();
    fullShader_->resetVertices();
    lastVertexData_ = nullptr;
    indices_ = nullptr;
    indexCount_ = 0;
    loadFixedTransform(m);
}

void CSoftShaderSet::setVertexMode(uint32_t mode)
{
    liteShader_->setVertexMode(mode);
    fullShader_->setVertexMode(mode);
}

void CSoftShaderSet::setVertices(const void* data, uint32_t count, uint32_t stride, uint32_t format)
{
    // The same buffer with no more vertices than before is already transformed, so the work is
    // skipped: after 100 vertices, a call for 60 at the same pointer lands here. Only pointer and
    // count are compared, so new contents in the same buffer are not seen until a transform load.
    if (data == lastVertexData_ && data && count <= lastVertexCount_) {
        indices_ = nullptr;
        indexCount_ = 0;
        return;
    }
    // Each vertex must hold what the flags promise.
    const uint32_t position = (format & 1u) ? 12u : 8u;
    // Bit 0 adds a third position word, bit 1 another four bytes, and bit 2 says texture
    // coordinates follow. With format 7 they start at 8 + 4 + 4 = 16, so the stride must be at
    // least 24.
    const uint32_t texOffset = 8u + 4u * (format & 1u) + 4u * ((format >> 1) & 1u);
    const bool texInline = (format & 4u) != 0;
    if (stride < position || (texInline && stride < texOffset + 8u)) {
        // A stride too short for its format leaves the active shader without vertices, and the
        // forgotten pointer keeps the next call from passing as a repeat.
        lastVertexData_ = nullptr;
        active().setVertices(nullptr, 0, 0, true);
        active().resetVertices();
        indices_ = nullptr;
        indexCount_ = 0;
        return;
    }
    CSoftVertexShaderClip& vs = active();
    // Separate coordinates take precedence over those inside the vertices, so the existing binding
    // is left alone while they are set.
    if (!separateTexCoords_) {
        if (texInline) {
            bindTexCoords(static_cast<const uint8_t*>(data) + texOffset, stride);
        } else {
            textured_->setTexCoords(nullptr, 0);
            vs.setPixelShader(plain_.get());
            vs.setTexCoordBinding(nullptr, 0);
        }
    }
    vs.setVertices(data, stride, count, (format & 1u) == 0);
    lastVertexData_ = data;
    indices_ = nullptr;
    indexCount_ = 0;
    lastVertexCount_ = count;
}

void CSoftShaderSet::setIndices(const uint32_t* indices, uint32_t count)
{
    indices_ = indices;
    // Without an index array the count is forced to 0 and draw takes vertices in sequence.
    indexCount_ = indices ? count : 0;
}

void CSoftShaderSet::setTexCoords(const void* pointer, uint32_t stride, uint32_t count)
{
    bindTexCoords(pointer, stride);
    separateTexCoords_ = pointer != nullptr;
    separateCount_ = pointer ? count : 0;
}

void CSoftShaderSet::bindTexCoords(const void* pointer, uint32_t stride)
{
    // The textured pixel shader and the active vertex shader must share one coordinate source. A
    // null pointer also switches the active shader back to plain drawing.
    textured_->setTexCoords(pointer, stride);
    CSoftVertexShaderClip& vs = active();
    vs.setTexCoordBinding(pointer, stride);
    vs.setPixelShader(pointer ? static_cast<CSoftPixelShader*>(textured_.get()) : plain_.get());
}

void CSoftShaderSet::setTexture(vxr::ITexture* texture)
{
    CSoftTexture* soft = asSoftTexture(texture);
    vxr::CImage* image = soft ? soft->getImage() : nullptr;
    if (image && image->bitsPerPixel() == 32 && image->rowBytes() == 4 * image->dimension().Width)
        textured_->setTexture(static_cast<const uint32_t*>(image->lockPixels()), image->dimension().Width,
                              image->dimension().Height);
    else
        textured_->setTexture(nullptr, 0, 0);
}

void CSoftShaderSet::draw(uint32_t kind, uint32_t first, uint32_t count)
{
    CSoftVertexShaderClip& vs = active();
    // Separate texture coordinates must cover every transformed vertex.
    if (separateTexCoords_ && vs.pixelShader() == textured_.get() && separateCount_ < vs.vertexCount())
        return;
    if (indices_)
        vs.drawIndexedRecord(kind, first, count, indices_, indexCount_);
    else
        vs.drawRecord(kind, first, count);
}

void CSoftShaderSet::drawWithColor(uint32_t kind, uint32_t first, uint32_t count, uint32_t colour)
{
    // Only the pixel shader the vertex shader draws through takes the colour.
    CSoftPixelShader* ps = active().pixelShader();
    // A pixel shader from outside this set may be installed through active(). Both own shaders are
    // then coloured, and both are restored afterwards.
    if (ps != plain_.get() && ps != textured_.get()) {
        plain_->setColor(colour);
        textured_->setColor(colour);
        draw(kind, first, count);
        plain_->setColor(colour_);
        textured_->setColor(colour_);
        return;
    }
    ps->setColor(colour);
    draw(kind, first, count);
    // Restoring colour_ makes the colour last for this draw only and keeps the early return in
    // setColor correct.
    ps->setColor(colour_);
}

void CSoftShaderSet::projectVertex(uint32_t vertex, int32_t out[2]) { active().projectVertex(vertex, out); }

} // namespace vxrender
} // namespace vxe
