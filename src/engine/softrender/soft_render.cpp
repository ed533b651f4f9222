/*
 * Implements the software video driver and the map's drawing interface on top of one shader set. A
 * frame runs from beginFrame, which clears the bound target, through transform, stream and draw
 * calls, to endFrame, which hands the frame image to the presenter. Primitive runs go through the
 * shaders, while sprites are projected to a point and then copied as pictures; both end up in the
 * target image. Changing the transform discards the shaders' vertices, so the vertex stream is set
 * after it and the index stream after that. Streams are kept as pointers and read again by later
 * draws, so they must outlive their use.
 */
#include "engine/softrender/soft_render.h"

#include <algorithm>
#include <new>

#include "engine/foundation/files.h"
#include "engine/softrender/fixed_math.h"

namespace vxe {
namespace vxrender {

CSoftRender::CSoftRender(vxl::IFileSystem* fileSystem, const vxl::dimension2du& screenSize, IImagePresenter* presenter,
                         float dotsPerInch)
    : CNullDriver(fileSystem, screenSize, dotsPerInch), presenter_(presenter), shaders_(new CSoftShaderSet()),
      state_(new STransformState())
{
    // The frame image has to exist before it is bound. If it could not be made, the driver starts
    // with no target and an empty viewport.
    makeFrameImage();
    bindTargetImage(frameImage_);
}

CSoftRender::~CSoftRender()
{
    // frameImage_ and targetImage_ often point to the same image, but each holds its own
    // reference, so both are dropped.
    if (frameImage_)
        frameImage_->drop();
    if (renderTarget_)
        renderTarget_->drop();
    if (targetImage_)
        targetImage_->drop();
    // The destructor deletes the text renderer, so the one last given to setTextRenderer belongs
    // to this driver and must have been created with new.
    delete textRenderer_;
    savedStates_.clear();
    state_.reset();
    shaders_.reset();
}

CSoftRender* makeSoftRender(const vxl::dimension2du* screenSize, vxl::IFileSystem* fileSystem, IImagePresenter* presenter,
                            float dotsPerInch)
{
    // A null size becomes a default one; makeFrameImage later raises any zero side to 1.
    const vxl::dimension2du size = screenSize ? *screenSize : vxl::dimension2du{};
    return new (std::nothrow) CSoftRender(fileSystem, size, presenter, dotsPerInch);
}

// ---------------------------------------------------------------- targets

void CSoftRender::makeFrameImage()
{
    // Only this object's reference is released here. The old image lives on while it is still the
    // bound target, until bindTargetImage lets go of it.
    if (frameImage_)
        frameImage_->drop();
    frameImage_ = nullptr;
    const vxl::dimension2du size{screenSize_.Width ? screenSize_.Width : 1u, screenSize_.Height ? screenSize_.Height : 1u};
    vxr::CImage* image = new (std::nothrow) vxr::CImage(vxr::PF_X8R8G8B8, size);
    // The constructor shows a refused size by ending up with other dimensions than requested, so
    // comparing them is the failure test.
    if (image && image->dimension() != size) {
        image->drop(); // refused as too large
        image = nullptr;
    }
    frameImage_ = image;
}

void CSoftRender::bindTargetImage(vxr::IImage* image)
{
    // Passing null unbinds the target and leaves a size of 0 by 0. Any call resets the viewport to
    // the whole new target, so a custom viewport must be set again afterwards.
    if (targetImage_)
        targetImage_->drop();
    targetImage_ = nullptr;
    targetSize_ = dimension2du{};
    if (image) {
        image->grab();
        targetImage_ = image;
        targetSize_ = image->dimension();
    }
    setViewportRect(recti(0, 0, static_cast<int32_t>(targetSize_.Width), static_cast<int32_t>(targetSize_.Height)));
}

void CSoftRender::setViewportRect(const recti& rect)
{
    recti r = rect;
    // Sizes are unsigned while rectangles are signed; the cap keeps a huge size from turning
    // negative.
    const int32_t tw = static_cast<int32_t>(std::min<uint32_t>(targetSize_.Width, 0x7FFFFFFFu));
    const int32_t th = static_cast<int32_t>(std::min<uint32_t>(targetSize_.Height, 0x7FFFFFFFu));
    r.maxX = std::min(r.maxX, tw);
    r.maxY = std::min(r.maxY, th);
    r.minX = std::max(r.minX, 0);
    r.minY = std::max(r.minY, 0);
    // The minimum is limited last, so a rectangle outside the target becomes empty instead of
    // inverted. On a target 100 wide, 120 to 150 first becomes 120 to 100 and then 100 to 100.
    r.minY = std::min(r.minY, r.maxY);
    r.minX = std::min(r.minX, r.maxX);
    viewRect_ = r;
    // With a rectangle from -20 to 80, drawing keeps its scale and position over all 100 columns,
    // while only columns 0 to 79 are written.
    unclipped_ = rect;
    // Vertices map onto the rectangle as given; pixels stay inside the
    // clipped one.
    shaders_->bindTarget(targetImage_, unclipped_, viewRect_);
}

bool CSoftRender::beginFrame(bool clearBack, bool clearDepth, SColor32 colour, void* windowData, const recti* sourceRect)
{
    CNullDriver::beginFrame(clearBack, clearDepth, colour, windowData, sourceRect);
    windowData_ = windowData;
    sourceRect_ = sourceRect;
    // This clears whatever target is bound, which is a render target texture if one is set.
    shaders_->clear(colour.color, clearBack, clearDepth);
    return true;
}

bool CSoftRender::endFrame()
{
    CNullDriver::endFrame();
    shaders_->endFrame();
    // A frame image that could not be made is not presented.
    if (presenter_ && frameImage_)
        presenter_->presentImage(frameImage_, windowData_);
    return true;
}

bool CSoftRender::setTargetTexture(vxr::ITexture* texture, bool clearBack, bool clearDepth, SColor32 colour)
{
    return bindRenderTarget(texture, clearBack, clearDepth, colour.color);
}

bool CSoftRender::bindRenderTarget(vxr::ITexture* texture, bool clearBack, bool clearDepth, uint32_t colour)
{
    // A texture that is not a software texture is refused before anything changes. A null texture
    // is valid and brings drawing back to the frame image.
    CSoftTexture* soft = asSoftTexture(texture);
    if (texture && !soft)
        return false;
    // Grabbing before dropping keeps the texture alive when it is already the render target.
    if (texture)
        texture->grab();
    if (renderTarget_)
        renderTarget_->drop();
    renderTarget_ = texture;
    // Binding also resets the viewport to the full size of the new target, so the clear below
    // works with that viewport.
    bindTargetImage(soft ? static_cast<vxr::IImage*>(soft->getImage()) : frameImage_);
    if (targetImage_)
        shaders_->clearTarget(colour, clearBack, clearDepth);
    return true;
}

vxr::ITexture* CSoftRender::addRenderTargetTexture(const dimension2du& size, const stringw& name, uint32_t)
{
    // The requested format is ignored; render target textures are created as 32-bit with alpha.
    vxr::CImage* image = new (std::nothrow) vxr::CImage(vxr::PF_A8R8G8B8, size);
    if (!image)
        return nullptr;
    CSoftTexture* texture = new (std::nothrow) CSoftTexture(image, name, CSoftTexture::FlagRenderTarget, vxr::PF_A8R8G8B8);
    // The texture keeps the image from here on. When the texture could not be made, this drop
    // frees the image.
    image->drop();
    if (!texture)
        return nullptr;
    addTexture(texture);
    // The creating reference is given up once the texture is registered with the driver, so the
    // caller receives a pointer it must not drop.
    texture->drop();
    return texture;
}

void CSoftRender::screenResized(const dimension2du& size)
{
    if (size != screenSize_) {
        // A view that spanned the whole old screen grows or shrinks with it. The 64-bit
        // subtraction keeps extreme coordinates from overflowing.
        if (static_cast<int64_t>(viewRect_.maxX) - viewRect_.minX == screenSize_.Width &&
            static_cast<int64_t>(viewRect_.maxY) - viewRect_.minY == screenSize_.Height)
            viewRect_ = recti(0, 0, static_cast<int32_t>(size.Width), static_cast<int32_t>(size.Height));
        screenSize_ = size;
        // When the frame image is the target, it is replaced and bound again at once, since its
        // size follows the screen. The old image survives makeFrameImage through the reference in
        // targetImage_.
        if (targetImage_ && targetImage_ == static_cast<vxr::IImage*>(frameImage_)) {
            makeFrameImage();
            bindTargetImage(frameImage_);
        }
    }
    // The unclipped rectangle keeps its origin and takes the new size, even if the size did not
    // change. beginTransformState reads it as the viewport.
    unclipped_.maxX = wrapAdd(unclipped_.minX, static_cast<int32_t>(size.Width));
    unclipped_.maxY = wrapAdd(unclipped_.minY, static_cast<int32_t>(size.Height));
}

vxr::CImage* CSoftRender::copyFrameImage() const
{
    if (!frameImage_)
        return nullptr;
    vxr::CImage* copy = new (std::nothrow)
        vxr::CImage(frameImage_->pixelFormat(), frameImage_->dimension(), frameImage_->lockPixels(), false);
    // As in makeFrameImage, differing dimensions mean that the image could not be made at the
    // requested size.
    if (copy && copy->dimension() != frameImage_->dimension()) {
        copy->drop();
        copy = nullptr;
    }
    return copy;
}

// ---------------------------------------------------------------- textures and images

vxr::ITexture* CSoftRender::makeDriverTexture(vxr::IImage* image, const stringw& name)
{
    return new (std::nothrow) CSoftTexture(image, name, 0, vxr::PF_A8R8G8B8);
}

vxr::ITexture* CSoftRender::createTexture(const stringw& name, vxr::IImage* image)
{
    return new (std::nothrow) CSoftTexture(image, name, 0, vxr::PF_A8R8G8B8);
}

vxr::ITexture* CSoftRender::createTextureFromOwnImage(const stringw& name, vxr::IImage* image)
{
    auto* own = dynamic_cast<vxr::CImage*>(image);
    // Only a CImage in exactly this format can be kept. A null image, another image class or
    // another format goes through createTexture.
    if (!own || own->pixelFormat() != vxr::PF_A8R8G8B8)
        return createTexture(name, image);
    return new (std::nothrow) CSoftTexture(own, name, 0, CSoftTexture::KeepImage{});
}

vxr::ITexture* CSoftRender::createTextureFromFile(vxl::IReadFile* file)
{
    if (!file)
        return nullptr;
    vxr::IImage* image = imageFromFile(file);
    if (!image)
        return nullptr;
    vxr::ITexture* texture = makeDriverTexture(image, file->getFileName());
    // The decoded image is released whether or not the texture was made; the texture is named
    // after the file.
    image->drop();
    return texture;
}

void CSoftRender::blitImage(vxr::ITexture* texture, const position2di& position, const recti& sourceRect, const recti* clipRect,
                            const uint32_t* colour, bool useAlpha)
{
    blitImage(texture, position, sourceRect, clipRect, colour ? *colour : 0x000000FFu, useAlpha);
}

void CSoftRender::blitImage(vxr::ITexture* texture, const position2di& position, const recti& sourceRect, const recti* clipRect,
                            uint32_t colour, bool useAlpha)
{
    CSoftTexture* soft = asSoftTexture(texture);
    if (!soft || !soft->getImage() || !targetImage_)
        return;
    // Without alpha the pixels are copied as they are. With alpha, pure opaque white would change
    // nothing as a tint, so it takes the untinted operation, and other colours take the tinted
    // one.
    vxr::EBlitOperation op = vxr::BLIT_COPY;
    if (useAlpha)
        op = colour == 0xFFFFFFFFu ? vxr::BLIT_COPY_ALPHA : vxr::BLIT_COPY_TINTED;
    vxr::blitImage(op, targetImage_, clipRect, &position, soft->getImage(), &sourceRect, colour);
}

void CSoftRender::drawImageAt(vxr::ITexture* texture, const position2di& position, const recti& sourceRect, const recti* clipRect,
                              SColor32 colour, bool useAlpha)
{
    blitImage(texture, position, sourceRect, clipRect, colour.color, useAlpha);
}

void CSoftRender::drawImagePart(vxr::ITexture* texture, const position2di& position, const recti& sourceRect,
                                const recti* clipRect, SColor32 colour, bool useAlpha)
{
    blitImage(texture, position, sourceRect, clipRect, colour.color, useAlpha);
}

// ---------------------------------------------------------------- transform state

void CSoftRender::reload()
{
    // Used where the vertex mode may change along with the matrix. Loading the matrix discards the
    // shaders' vertices and indices, so streams must be set again before the next shader draw.
    shaders_->loadTransform(state_->final);
    shaders_->setVertexMode(state_->vertexMode());
}

void CSoftRender::beginTransformState(uint32_t mode, const matrix4& projection, uint32_t projectionKind, const matrix4& view,
                                      const matrix4& world)
{
    // Starting a new state drops the saved ones, so a later pop cannot return to anything from
    // before this call.
    savedStates_.clear();
    // The viewport is passed unclipped, so a view partly outside the target keeps its scale.
    const int32_t vp[4] = {unclipped_.minX, unclipped_.minY, unclipped_.maxX, unclipped_.maxY};
    state_.reset(new STransformState(mode, projectionKind, fixed::fromFloat(dotsPerInch()), vp, projection, view, world));
    // Bit 24 of the mode picks the vertex shader: 0x01000000 selects Lite and 0 selects Full.
    // Vertices go only to the active shader, so this has to happen before they are set.
    shaders_->setLite(mode);
    shaders_->loadTransform(state_->final);
    shaders_->setVertexMode(projectionKind);
}

void CSoftRender::pushTransformState(uint32_t mode, bool push)
{
    // The next state is built from the current one before that is moved away, because the move
    // leaves state_ null. Without push the current state is replaced and cannot be popped back.
    std::unique_ptr<STransformState> next(new STransformState(*state_, mode));
    if (push)
        savedStates_.push_back(std::move(state_));
    state_ = std::move(next);
    reload();
}

void CSoftRender::popTransformState()
{
    // A pop without a matching push leaves the current state and the loaded matrix untouched.
    if (savedStates_.empty())
        return;
    state_ = std::move(savedStates_.back());
    savedStates_.pop_back();
    reload();
}

void CSoftRender::setProjection(const matrix4& m, uint32_t kind, bool push)
{
    state_->setProjection(m, kind, push);
    reload();
}

void CSoftRender::popProjection()
{
    state_->popProjection();
    reload();
}

void CSoftRender::setView(const matrix4& m, bool push)
{
    // View and world changes reload only the final matrix and keep the vertex mode. They still
    // discard the transformed vertices, as each matrix load does.
    state_->setView(m, push);
    reloadFinal();
}

void CSoftRender::popView()
{
    state_->popView();
    reloadFinal();
}

void CSoftRender::setWorld(const matrix4& m, bool push)
{
    state_->setWorld(m, push);
    reloadFinal();
}

void CSoftRender::multWorld(const matrix4& m, bool push)
{
    state_->multWorld(m, push);
    reloadFinal();
}

void CSoftRender::popWorld()
{
    state_->popWorld();
    reloadFinal();
}

void CSoftRender::getProjectionViewFixed(int32_t out[16]) const
{
    for (int i = 0; i < 16; ++i)
        out[i] = fixedFromNumber(state_->projectionView.m[i]);
}

// ---------------------------------------------------------------- streams

void CSoftRender::setVertexStream(SVertexStream* stream)
{
    vertexStream_ = stream;
    // A null stream or null data leaves the shaders' vertices as they were. A negative count is
    // taken as 0.
    if (stream && stream->data)
        shaders_->setVertices(stream->data, static_cast<uint32_t>(std::max(stream->count, 0)), stream->stride, stream->format);
}

void CSoftRender::setIndexStream(SIndexStream* stream)
{
    // Sprite drawing reads indices from this pointer, while primitive runs use the copy of its
    // data pointer and count in the shader set. Setting vertices clears only the latter.
    indexStream_ = stream;
    shaders_->setIndices(stream ? stream->data : nullptr, stream ? static_cast<uint32_t>(std::max(stream->count, 0)) : 0);
}

void CSoftRender::setTextureStream(STextureStream* stream)
{
    textureStream_ = stream;
    // Only entry 0 of the stream is used. An empty stream unbinds the texture.
    if (stream && stream->count >= 1 && stream->data)
        shaders_->setTexture(asSoftTexture(stream->data[0].texture));
    else
        shaders_->setTexture(nullptr);
}

void CSoftRender::setTexCoordStream(SParamStream* stream)
{
    texCoordStream_ = stream;
    if (!stream || !stream->data) {
        shaders_->setTexCoords(nullptr, 8, 0);
        return;
    }
    // The stream counts single words, while the shaders count pairs of 8 bytes. A count of 10 or
    // 11 gives 5 pairs, so an odd last word is ignored.
    shaders_->setTexCoords(stream->data, 8, static_cast<uint32_t>(std::max(stream->count, 0)) / 2);
}

// ---------------------------------------------------------------- drawing

uint32_t CSoftRender::streamColour(int32_t index, uint32_t fallback) const
{
    // An index outside the stream, negative ones included, yields the fallback, so a short stream
    // is never read past its end.
    if (colourStream_ && colourStream_->data && index >= 0 && index < colourStream_->count)
        return colourStream_->data[index];
    return fallback;
}

void CSoftRender::drawRun(const SPrimitiveRun& run, int32_t colourIndex, const uint32_t* colour)
{
    const uint32_t kind = static_cast<uint32_t>(run.kind);
    // An explicit colour applies to this run only. A colour from the stream instead becomes the
    // current colour and stays in force for later draws.
    if (colour) {
        shaders_->drawWithColor(kind, run.first, run.count, *colour);
        return;
    }
    if (colourStream_)
        shaders_->setColor(streamColour(colourIndex, shaders_->color()));
    shaders_->draw(kind, run.first, run.count);
}

void CSoftRender::drawRuns(const SPrimitiveRun* runs, uint32_t count, int32_t colourIndex, const uint32_t* colours)
{
    if (!runs)
        return;
    // An array of colours must hold one entry per run and takes precedence over the colour stream.
    if (colours) {
        for (uint32_t i = 0; i < count; ++i)
            shaders_->drawWithColor(static_cast<uint32_t>(runs[i].kind), runs[i].first, runs[i].count, colours[i]);
        return;
    }
    // Without a stream, runs are drawn in opaque black, unlike drawRun, which keeps the current
    // colour. An index of 0 or more selects one stream colour for all runs.
    if (!colourStream_)
        shaders_->setColor(0xFF000000u);
    else if (colourIndex >= 0)
        shaders_->setColor(streamColour(colourIndex, shaders_->color()));
    for (uint32_t i = 0; i < count; ++i) {
        // A negative index gives each run the entry with its own number: three runs use entries 0,
        // 1 and 2. Past the end of the stream the colour of the preceding run carries on.
        if (colourStream_ && colourIndex < 0)
            shaders_->setColor(streamColour(static_cast<int32_t>(std::min<uint32_t>(i, 0x7FFFFFFFu)), shaders_->color()));
        shaders_->draw(static_cast<uint32_t>(runs[i].kind), runs[i].first, runs[i].count);
    }
}

CSoftTexture* CSoftRender::spriteTexture() const
{
    // Returns null unless entry 0 holds a software texture with an image, so callers can use both
    // the entry and the image without testing them again.
    if (!textureStream_ || textureStream_->count < 1 || !textureStream_->data)
        return nullptr;
    CSoftTexture* texture = asSoftTexture(textureStream_->data[0].texture);
    return texture && texture->getImage() ? texture : nullptr;
}

bool CSoftRender::belowHorizon(int32_t y) const
{
    // Only rows in the top eighth of the frame, or above it, can be hidden: in a frame 800 high,
    // rows below 100. The height is that of the frame image even when a texture is the target.
    const int32_t frameHeight = frameImage_ ? static_cast<int32_t>(std::min<uint32_t>(frameImage_->dimension().Height, 0x7FFFFFFFu)) : 0;
    if (y >= frameHeight / 8)
        return false;
    // Within that strip, sprites are hidden only while element 6 of the view matrix is greater
    // than 0.64.
    return (state_->view.m[6] - fixed::fromFloat(0.64f)).isPositive();
}

// The fewest sprites of one call for which the picture is made ready first.
constexpr uint64_t kPreparedSprites = 8;

// Draws one picture per vertex or index of the runs. Each vertex is projected by the active
// shader, so vertices must have been set under the current transform, and the hot spot is
// subtracted to find the picture's upper left corner. The texture must not be null.
void CSoftRender::drawSprites(const SPrimitiveRun* runs, uint32_t count, int32_t colourIndex, const uint32_t* colours,
                              CSoftTexture* texture, const recti& source, int32_t hotX, int32_t hotY)
{
    const uint32_t* indices = indexStream_ && indexStream_->data ? indexStream_->data : nullptr;
    const uint32_t indexCount = indices ? static_cast<uint32_t>(std::max(indexStream_->count, 0)) : 0;
    const uint32_t vertexCount = shaders_->active().vertexCount();
    // Many sprites of one picture over an opaque frame (a list's pins): the
    // picture is made ready for blending once per tint, and each sprite then
    // blends only its picture's visible pixels, with about half the work
    // per pixel.
    uint64_t sprites = 0;
    // The sum is 64-bit, so large run counts cannot wrap round and fall below the threshold.
    for (uint32_t r = 0; r < count; ++r)
        sprites += runs[r].count;
    // The prepared path needs a frame without alpha and a picture with alpha. Targets from
    // addRenderTargetTexture have alpha themselves, so sprites drawn into them are blitted one by
    // one.
    const bool prepare = sprites >= kPreparedSprites && targetImage_ && targetImage_->pixelFormat() == vxr::PF_X8R8G8B8 &&
                         texture->getImage() && texture->getImage()->pixelFormat() == vxr::PF_A8R8G8B8;
    bool prepared = false;
    uint32_t preparedColour = 0;
    for (uint32_t r = 0; r < count; ++r) {
        // White, meaning no tint, is the default. An entry in colours comes first, then the
        // stream, where a negative colourIndex means the entry numbered like the run.
        uint32_t colour = 0xFFFFFFFFu;
        if (colours)
            colour = colours[r];
        else if (colourStream_)
            colour = streamColour(colourIndex < 0 ? static_cast<int32_t>(std::min<uint32_t>(r, 0x7FFFFFFFu)) : colourIndex, colour);
        // Runs that share a tint reuse the prepared picture: tints A, A, B prepare it twice. After
        // a failed attempt the next run tries again, and meanwhile sprites are blitted directly.
        if (prepare && (!prepared || colour != preparedColour)) {
            prepared = preparedSprite_.prepare(texture->getImage(), source, colour);
            preparedColour = colour;
        }
        // In 32 bits, a run starting near the top of the range would wrap to a small end and draw
        // nothing.
        const uint64_t end = static_cast<uint64_t>(runs[r].first) + runs[r].count;
        for (uint64_t e = runs[r].first; e < end; ++e) {
            // Positions only rise, so the first one past the index array ends the run. A vertex
            // number that is out of range skips just that sprite, since the next index may be
            // valid.
            if (indices && e >= indexCount)
                break;
            const uint32_t v = indices ? indices[e] : static_cast<uint32_t>(e);
            if (v >= vertexCount)
                continue;
            int32_t p[2];
            shaders_->projectVertex(v, p);
            const position2di at(wrapSub(p[0], hotX), wrapSub(p[1], hotY));
            if (belowHorizon(at.y))
                continue;
            // Places are only collected here and drawn together after the run.
            if (prepared)
                spritePlaces_.push_back(at);
            else
                blitImage(texture, at, source, nullptr, colour, true);
        }
        // Drawing at the end of each run, before the tint can change, keeps later runs on top of
        // earlier ones.
        if (!spritePlaces_.empty()) {
            // If the prepared drawing reports failure, the same places are blitted singly with the
            // same tint.
            if (!preparedSprite_.drawOver(targetImage_, nullptr, spritePlaces_.data(), spritePlaces_.size()))
                for (const position2di& at : spritePlaces_)
                    blitImage(texture, at, source, nullptr, colour, true);
            // Clearing keeps the vector's memory, so later runs and calls can usually fill it
            // without allocating.
            spritePlaces_.clear();
        }
    }
}

void CSoftRender::drawSpriteRun(const SPrimitiveRun& run, int32_t colourIndex, const uint32_t* colour)
{
    CSoftTexture* texture = spriteTexture();
    if (!texture)
        return;
    const vxl::dimension2du size = texture->getImage()->dimension();
    const STextureEntry& entry = textureStream_->data[0];
    // Anchors are 16.16 fractions of the picture size. For a width of 32 and an anchor of 0x8000,
    // 32 * 32768 >> 16 gives a hot spot 16 pixels from the left.
    const int32_t hotX = shr64(static_cast<int64_t>(size.Width) * entry.anchorX, 16);
    const int32_t hotY = shr64(static_cast<int64_t>(size.Height) * entry.anchorY, 16);
    // The colour is settled here and passed as a one-entry array, so a negative colourIndex means
    // white and not the run's own number as it does in drawSprites.
    const uint32_t c = colour ? *colour : streamColour(colourIndex, 0xFFFFFFFFu);
    drawSprites(&run, 1, 0, &c, texture, recti(0, 0, static_cast<int32_t>(size.Width), static_cast<int32_t>(size.Height)), hotX,
                hotY);
}

void CSoftRender::drawSpriteRuns(const SPrimitiveRun* runs, uint32_t count, int32_t colourIndex, const uint32_t* colours)
{
    CSoftTexture* texture = spriteTexture();
    if (!texture || !runs)
        return;
    // The whole picture is drawn, with the hot spot taken from the anchors in the texture entry.
    const vxl::dimension2du size = texture->getImage()->dimension();
    const STextureEntry& entry = textureStream_->data[0];
    const int32_t hotX = shr64(static_cast<int64_t>(size.Width) * entry.anchorX, 16);
    const int32_t hotY = shr64(static_cast<int64_t>(size.Height) * entry.anchorY, 16);
    drawSprites(runs, count, colourIndex, colours, texture,
                recti(0, 0, static_cast<int32_t>(size.Width), static_cast<int32_t>(size.Height)), hotX, hotY);
}

void CSoftRender::drawSpriteRunsRect(const SPrimitiveRun* runs, uint32_t count, int32_t colourIndex, const uint32_t* colours,
                                     const recti& source, float anchorX, float anchorY)
{
    CSoftTexture* texture = spriteTexture();
    if (!texture || !runs)
        return;
    // The hot spot is relative to the source rectangle, not to the whole picture, and the entry's
    // own anchors are not used. A source from 10 to 50 with anchor 0.5 gives (40 * 32768) >> 16 =
    // 20. The sides are 64-bit so that extreme rectangles do not overflow.
    const int64_t w = static_cast<int64_t>(source.maxX) - source.minX, h = static_cast<int64_t>(source.maxY) - source.minY;
    const int32_t hotX = shr64(w * fixedFromFloat(anchorX), 16);
    const int32_t hotY = shr64(h * fixedFromFloat(anchorY), 16);
    drawSprites(runs, count, colourIndex, colours, texture, source, hotX, hotY);
}

void CSoftRender::drawTextureAnchored(vxr::ITexture* texture, const uint32_t* colour, int32_t x, int32_t y, const recti& source,
                                      float anchorX, float anchorY)
{
    // Unlike the sprite runs, this takes its texture from the caller and a position already in
    // target pixels, so neither the texture stream nor the transform places it.
    CSoftTexture* soft = dynamic_cast<CSoftTexture*>(texture);
    if (!soft)
        return;
    const float spanX = static_cast<float>(static_cast<int64_t>(source.maxX) - source.minX) * anchorX;
    const float spanY = static_cast<float>(static_cast<int64_t>(source.maxY) - source.minY) * anchorY;
    // The half pixel makes positive results round to the nearest pixel. With x = 100, a source 33
    // wide and anchor 0.5, 100.5 - 16.5 gives 84.
    const double px = static_cast<double>(x) + 0.5 - static_cast<double>(spanX);
    const double py = static_cast<double>(y) + 0.5 - static_cast<double>(spanY);
    auto toInt = [](double v) {
        // Converting an out-of-range double to int32_t is undefined, so such values become 0.
        // Written as a negated test, the condition also catches NaN, for which each comparison is
        // false.
        if (!(v > -2147483648.0 && v < 2147483648.0))
            return static_cast<int32_t>(0);
        return static_cast<int32_t>(v);
    };
    const position2di at(toInt(px), toInt(py));
    if (belowHorizon(at.y))
        return;
    uint32_t c = colour ? *colour : 0xFFFFFFFFu;
    // The first colour of a bound stream overrides the colour passed by the caller; white is left
    // only when neither is given.
    if (colourStream_ && colourStream_->data && colourStream_->count >= 1)
        c = colourStream_->data[0];
    blitImage(soft, at, source, nullptr, c, true);
}

} // namespace vxrender
} // namespace vxe
