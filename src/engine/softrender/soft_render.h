#pragma once
// The engine's drawing video driver: renders every frame in 16.16 fixed
// point into a 32-bit frame image (0xAARRGGBB words) and implements the
// map renderer's drawing interface.
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "engine/driver/video_driver.h"
#include "engine/softrender/render_interface.h"
#include "engine/softrender/shader_set.h"
#include "engine/softrender/soft_texture.h"
#include "engine/softrender/transform_state.h"

namespace vxe {
namespace vxrender {

// The driver kind the map view asks for.
constexpr uint32_t kSoftRenderDriverType = 6;

class CSoftRender : public vxr::CNullDriver, public IRender {
public:
    CSoftRender(vxl::IFileSystem* fileSystem, const vxl::dimension2du& screenSize, IImagePresenter* presenter, float dotsPerInch);
    ~CSoftRender() override;

    // ---- video driver operations replaced
    bool beginFrame(bool clearBack = true, bool clearDepth = true, SColor32 colour = SColor32(0xFFFFFFFFu),
                    void* windowData = nullptr, const recti* sourceRect = nullptr) override;
    bool endFrame() override;
    void setCameraMatrices(const box3d<float>*, uint32_t, const CMatrix4<float>&, const CMatrix4<float>&) override {}
    void setTransformMatrix(uint32_t, const CMatrix4<float>&) override {}
    const CMatrix4<float>& transformMatrix(uint32_t) const override { return identity_; }
    // The map override flag is the map-drawing interface's own business here.
    void applyMaterial(const vxr::SMaterial&) override {}
    vxr::ITexture* addRenderTargetTexture(const dimension2du& size, const stringw& name, uint32_t format = 11) override;
    bool setTargetTexture(vxr::ITexture* texture, bool clearBack = true, bool clearDepth = true,
                          SColor32 colour = SColor32(0)) override;
    void setViewRect(const recti& area) override { setViewportRect(area); }
    void drawImageAt(vxr::ITexture* texture, const position2di& position, const recti& sourceRect, const recti* clipRect = nullptr,
                     SColor32 colour = SColor32(0xFFFFFFFFu), bool useAlpha = false) override;
    void drawImagePart(vxr::ITexture* texture, const position2di& position, const recti& sourceRect, const recti* clipRect = nullptr,
                       SColor32 colour = SColor32(0xFFFFFFFFu), bool useAlpha = false) override;
    // Primitives are not counted: the frame keeps no primitive statistics.
    void drawPrimitives(const void*, uint32_t, const void*, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void drawPrimitives2D(const void*, uint32_t, const void*, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void drawPrimitivesRaw(const void*, uint32_t, const void*, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    uint32_t frameFormat() const override { return 3; }
    const dimension2du& targetSize() const override { return targetSize_; }
    const char16_t* driverName() const override { return u"KELO software renderer 2"; }
    uint32_t maxPrimitiveCount() const override { return 0x7FFFFFFFu; }
    void screenResized(const dimension2du& size) override;
    // The driver kind: 1 for the software renderer (the base driver's is 0).
    uint32_t driverKind() const override { return 1; }
    stringc vendorText() const override { return stringc("KELO"); }
    vxr::ITexture* makeDriverTexture(vxr::IImage* image, const stringw& name) override;
    void resetMapState() override {}
    void setMapMaterial(vxr::SMaterial*) override {}
    void overrideMapColor(SColor32) override {}

    // The names the drawing code of the map uses.
    bool bindRenderTarget(vxr::ITexture* texture, bool clearBack, bool clearDepth, uint32_t colour);
    void setViewportRect(const recti& rect);
    void resizeScreen(const dimension2du& size) { screenResized(size); }
    // Copies a rectangle of a software texture's image into the target; the
    // pointer form takes 0x000000FF for a null colour.
    void blitImage(vxr::ITexture* texture, const position2di& position, const recti& sourceRect, const recti* clipRect,
                   const uint32_t* colour, bool useAlpha);
    void blitImage(vxr::ITexture* texture, const position2di& position, const recti& sourceRect, const recti* clipRect,
                   uint32_t colour, bool useAlpha);
    // A copy of the frame image (the caller owns it), or null.
    vxr::CImage* copyFrameImage() const;

    // ---- IRender
    void beginTransformState(uint32_t mode, const matrix4& projection, uint32_t projectionKind, const matrix4& view,
                             const matrix4& world) override;
    void pushTransformState(uint32_t mode, bool push) override;
    void popTransformState() override;
    void setProjection(const matrix4& m, uint32_t kind, bool push) override;
    void popProjection() override;
    void setView(const matrix4& m, bool push) override;
    void popView() override;
    void setWorld(const matrix4& m, bool push) override;
    void multWorld(const matrix4& m, bool push) override;
    void popWorld() override;
    const matrix4* getProjection() const override { return &state_->projection; }
    const matrix4* getView() const override { return &state_->view; }
    const matrix4* getWorld() const override { return &state_->world; }
    void getProjectionViewFixed(int32_t out[16]) const override;
    void loadFixedTransform(const int32_t m[16]) override { shaders_->loadFixed(m); }
    void reloadTransform() override { shaders_->loadTransform(state_->final); }
    vxr::ITexture* createTexture(const stringw& name, vxr::IImage* image) override;
    // An image already in the textures' format is kept, not copied.
    vxr::ITexture* createTextureFromOwnImage(const stringw& name, vxr::IImage* image) override;
    vxr::ITexture* createTextureFromFile(vxl::IReadFile* file) override;
    ITextRenderer* getTextRenderer() const override { return textRenderer_; }
    void setTextRenderer(ITextRenderer* renderer) override { textRenderer_ = renderer; }
    SVertexStream* getVertexStream() const override { return vertexStream_; }
    void setVertexStream(SVertexStream* stream) override;
    SIndexStream* getIndexStream() const override { return indexStream_; }
    void setIndexStream(SIndexStream* stream) override;
    SColorStream* getColorStream() const override { return colourStream_; }
    void setColorStream(SColorStream* stream) override { colourStream_ = stream; }
    STextureStream* getTextureStream() const override { return textureStream_; }
    void setTextureStream(STextureStream* stream) override;
    SParamStream* getTexCoordStream() const override { return texCoordStream_; }
    void setTexCoordStream(SParamStream* stream) override;
    uintptr_t getUserWordA() const override { return userWordA_; }
    void setUserWordA(uintptr_t word) override { userWordA_ = word; }
    uintptr_t getUserWordB() const override { return userWordB_; }
    void setUserWordB(uintptr_t word) override { userWordB_ = word; }
    void drawRun(const SPrimitiveRun& run, int32_t colourIndex, const uint32_t* colour) override;
    void drawRuns(const SPrimitiveRun* runs, uint32_t count, int32_t colourIndex, const uint32_t* colours) override;
    void drawSpriteRun(const SPrimitiveRun& run, int32_t colourIndex, const uint32_t* colour) override;
    void drawSpriteRunsRect(const SPrimitiveRun* runs, uint32_t count, int32_t colourIndex, const uint32_t* colours,
                            const recti& source, float anchorX, float anchorY) override;
    void drawSpriteRuns(const SPrimitiveRun* runs, uint32_t count, int32_t colourIndex, const uint32_t* colours) override;
    void drawTextureAnchored(vxr::ITexture* texture, const uint32_t* colour, int32_t x, int32_t y, const recti& source,
                             float anchorX, float anchorY) override;

    // ---- state for the map scene and tests
    vxr::CImage* frameImage() const { return frameImage_; }
    vxr::IImage* targetImage() const { return targetImage_; }
    const recti& unclippedViewport() const { return unclipped_; }
    const STransformState& transformState() const { return *state_; }
    size_t savedStateCount() const { return savedStates_.size(); }
    CSoftShaderSet& shaderSet() { return *shaders_; }
    void* windowData() const { return windowData_; }

private:
    void makeFrameImage();
    void bindTargetImage(vxr::IImage* image);
    void reload();
    void reloadFinal() { shaders_->loadTransform(state_->final); }
    uint32_t streamColour(int32_t index, uint32_t fallback) const;
    // Sprite source texture: entry 0 of the bound texture stream.
    CSoftTexture* spriteTexture() const;
    void drawSprites(const SPrimitiveRun* runs, uint32_t count, int32_t colourIndex, const uint32_t* colours,
                     CSoftTexture* texture, const recti& source, int32_t hotX, int32_t hotY);
    // Whether a sprite or image at row y is hidden by the horizon rule.
    bool belowHorizon(int32_t y) const;
    // The sprite picture of the current sprite runs made ready for blending,
    // and the tint it was made with.
    vxr::CPreparedOver preparedSprite_;
    std::vector<position2di> spritePlaces_;

    vxr::CImage* frameImage_ = nullptr;
    IImagePresenter* presenter_ = nullptr;
    void* windowData_ = nullptr;
    const recti* sourceRect_ = nullptr;
    vxr::ITexture* renderTarget_ = nullptr;
    vxr::IImage* targetImage_ = nullptr;
    std::unique_ptr<CSoftShaderSet> shaders_;
    ITextRenderer* textRenderer_ = nullptr;
    SVertexStream* vertexStream_ = nullptr;
    SIndexStream* indexStream_ = nullptr;
    SParamStream* texCoordStream_ = nullptr;
    uintptr_t userWordB_ = 0, userWordA_ = 0;
    SColorStream* colourStream_ = nullptr;
    STextureStream* textureStream_ = nullptr;
    std::unique_ptr<STransformState> state_;
    recti unclipped_;
    std::list<std::unique_ptr<STransformState>> savedStates_;
    dimension2du targetSize_;
};

// The driver, or null when memory runs out. The ignored words of the
// handheld's creation call are not kept.
CSoftRender* makeSoftRender(const vxl::dimension2du* screenSize, vxl::IFileSystem* fileSystem, IImagePresenter* presenter,
                            float dotsPerInch);

} // namespace vxrender
} // namespace vxe
