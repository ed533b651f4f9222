#pragma once
// The drawing interface of the map renderer, the receiver of finished
// frames and the text renderer slot. The software driver implements the
// drawing interface.
#include <cstdint>
#include <memory>

#include "engine/driver/image.h"
#include "engine/foundation/file_system.h"
#include "engine/foundation/video_interfaces.h"
#include "engine/softrender/transform_state.h"
#include "engine/softrender/render_streams.h"

namespace vxe {
namespace vxrender {

class IRender;
// What a label draw hands the label renderer; the map renderer defines them.
class CDrawStageSet;
struct SScreenTextParams;
struct SScreenTextDrawParams;
struct SSpaceTextParams;
struct SSpaceTextDrawParams;
class PrecalculatedScreenText;
class PrecalculatedSpaceText;

// The label renderer attached by the map scene; the driver deletes it. The
// text batches fetch it back while they draw: each label is laid out once
// (precalculate, which answers the previous result while it still fits)
// and drawn every frame. `space` is the stage set the batch is drawn in.
class ITextRenderer {
public:
    virtual ~ITextRenderer() = default;
    virtual void drawScreenText(IRender* render, int32_t time, CDrawStageSet* space, const SScreenTextDrawParams& params) = 0;
    virtual void drawSpaceText(IRender* render, int32_t time, CDrawStageSet* space, const SSpaceTextDrawParams& params) = 0;
    virtual void precalculateSpaceText(std::shared_ptr<PrecalculatedSpaceText>& result, CDrawStageSet* space,
                                       const SSpaceTextParams& params) = 0;
    virtual void precalculateScreenText(std::shared_ptr<PrecalculatedScreenText>& result, CDrawStageSet* space,
                                        const SScreenTextParams& params) = 0;
};

// Receives the frame image at the end of every frame.
class IImagePresenter {
public:
    virtual ~IImagePresenter() = default;
    virtual void presentImage(vxr::IImage* image, void* windowData) = 0;
};

class IRender {
public:
    virtual ~IRender() = default;

    // ---- transform state
    virtual void beginTransformState(uint32_t mode, const matrix4& projection, uint32_t projectionKind, const matrix4& view,
                                     const matrix4& world) = 0;
    virtual void pushTransformState(uint32_t mode, bool push) = 0;
    virtual void popTransformState() = 0;
    virtual void setProjection(const matrix4& m, uint32_t kind, bool push) = 0;
    virtual void popProjection() = 0;
    virtual void setView(const matrix4& m, bool push) = 0;
    virtual void popView() = 0;
    virtual void setWorld(const matrix4& m, bool push) = 0;
    virtual void multWorld(const matrix4& m, bool push) = 0;
    virtual void popWorld() = 0;
    virtual const matrix4* getProjection() const = 0;
    virtual const matrix4* getView() const = 0;
    virtual const matrix4* getWorld() const = 0;
    virtual void getProjectionViewFixed(int32_t out[16]) const = 0;
    virtual void loadFixedTransform(const int32_t m[16]) = 0;
    virtual void reloadTransform() = 0;

    // ---- textures and text
    // A new texture the caller owns, or null.
    virtual vxr::ITexture* createTexture(const stringw& name, vxr::IImage* image) = 0;
    // The same for an image that its caller gives up: the texture may keep
    // the image itself rather than a copy. The caller still drops its own
    // reference, and changes the image no more.
    virtual vxr::ITexture* createTextureFromOwnImage(const stringw& name, vxr::IImage* image) { return createTexture(name, image); }
    virtual vxr::ITexture* createTextureFromFile(vxl::IReadFile* file) = 0;
    virtual ITextRenderer* getTextRenderer() const = 0;
    virtual void setTextRenderer(ITextRenderer* renderer) = 0;

    // ---- streams (not owned)
    virtual SVertexStream* getVertexStream() const = 0;
    virtual void setVertexStream(SVertexStream* stream) = 0;
    virtual SIndexStream* getIndexStream() const = 0;
    virtual void setIndexStream(SIndexStream* stream) = 0;
    virtual SColorStream* getColorStream() const = 0;
    virtual void setColorStream(SColorStream* stream) = 0;
    virtual STextureStream* getTextureStream() const = 0;
    virtual void setTextureStream(STextureStream* stream) = 0;
    // Separate texture coordinates: (u, v) pairs of 16.16 words; the
    // stream counts words, so it covers count / 2 vertices.
    virtual SParamStream* getTexCoordStream() const = 0;
    virtual void setTexCoordStream(SParamStream* stream) = 0;

    // ---- words kept for the map renderer
    virtual uintptr_t getUserWordA() const = 0;
    virtual void setUserWordA(uintptr_t word) = 0;
    virtual uintptr_t getUserWordB() const = 0;
    virtual void setUserWordB(uintptr_t word) = 0;

    // ---- drawing
    virtual void drawRun(const SPrimitiveRun& run, int32_t colourIndex, const uint32_t* colour) = 0;
    virtual void drawRuns(const SPrimitiveRun* runs, uint32_t count, int32_t colourIndex, const uint32_t* colours) = 0;
    virtual void drawSpriteRun(const SPrimitiveRun& run, int32_t colourIndex, const uint32_t* colour) = 0;
    virtual void drawSpriteRunsRect(const SPrimitiveRun* runs, uint32_t count, int32_t colourIndex, const uint32_t* colours,
                                    const vxr::recti& source, float anchorX, float anchorY) = 0;
    virtual void drawSpriteRuns(const SPrimitiveRun* runs, uint32_t count, int32_t colourIndex, const uint32_t* colours) = 0;
    virtual void drawTextureAnchored(vxr::ITexture* texture, const uint32_t* colour, int32_t x, int32_t y,
                                     const vxr::recti& source, float anchorX, float anchorY) = 0;
};

} // namespace vxrender
} // namespace vxe
