#pragma once
// The video driver's interfaces: textures and the driver's operation table.
// Every operation has the answer of a driver that draws nothing (null,
// false, 0 or no effect), so a driver or a test double overrides only what
// it does. The engine foundation itself needs only a texture's name and the
// driver's lookup of a texture by name (getTextureByName).
#include <cstdint>

#include "engine/foundation/array.h"
#include "engine/foundation/reference_counted.h"
#include "engine/foundation/vxstring.h"
#include "engine/numbers/float_math.h"

namespace vxe {
namespace vxl {
class IAttributes;
class IReadFile;
class IWriteFile;

struct dimension2du {
    uint32_t Width = 0, Height = 0;
    bool operator==(const dimension2du& o) const { return Width == o.Width && Height == o.Height; }
    bool operator!=(const dimension2du& o) const { return !(*this == o); }
};
} // namespace vxl

namespace vxs {
class IMeshBuffer;
class IMeshManipulator;
} // namespace vxs

namespace vxr {

class IImage;
class IImageLoader;
class IImageWriter;
class IMaterialRenderer;
class IMapDriver;
class IGraphicsPipeline;
class IGPUProgrammingServices;
class SMaterial;
struct SLight;
struct SMaterialOverride;
struct S3DVertex;
struct S3DVertex2TCoords;
struct S3DVertexTangents;
struct SBufferLink;

// The three platform words a driver may hand out.
struct SPlatformData {
    void* words[3] = {nullptr, nullptr, nullptr};
};

class ITexture : public virtual IReferenceCounted {
public:
    // The name the texture was made with, A-Z lowered.
    virtual const stringw& getName() const = 0;

    // Mode 0 read and write, 1 read only; null when the texture has no pixels.
    virtual void* lockPixels(uint32_t /*mode*/ = 0) { return nullptr; }
    virtual void unlockPixels() {}
    virtual const vxl::dimension2du& sourceSize() const { return noSize(); }
    virtual const vxl::dimension2du& texelSize() const { return noSize(); }
    virtual uint32_t driverKindCode() const { return 0; }
    // An EPixelFormat code.
    virtual uint32_t pixelFormat() const { return 0; }
    virtual uint32_t rowBytes() const { return 0; }
    virtual bool hasMipLevels() const { return false; }
    // True for the formats with alpha (A8R8G8B8 and A1R5G5B5).
    virtual bool carriesAlpha() const { return pixelFormat() == 3 || pixelFormat() == 0; }
    virtual void rebuildMipLevels() {}
    virtual bool isTargetTexture() const { return false; }

protected:
    static const vxl::dimension2du& noSize()
    {
        static const vxl::dimension2du none;
        return none;
    }
};

class IVideoDriver : public virtual IReferenceCounted {
public:
    using position2di = vector2d<int>;
    using recti = rect<int>;
    using dimension2du = vxl::dimension2du;

    virtual IMapDriver* mapDriver() { return nullptr; }
    virtual IGraphicsPipeline* graphicsPipeline() { return nullptr; }
    virtual bool beginFrame(bool /*clearBack*/ = true, bool /*clearDepth*/ = true, SColor32 /*colour*/ = SColor32(0xFFFFFFFFu),
                            void* /*presentTarget*/ = nullptr, const recti* /*presentDetail*/ = nullptr)
    {
        return false;
    }
    virtual bool endFrame() { return false; }
    virtual bool hasFeature(uint32_t /*feature*/) const { return false; }
    virtual void setFeatureDisabled(uint32_t /*feature*/, bool /*disabled*/) {}
    virtual bool resetPending() { return false; }
    // The map's transforms, before the map is drawn: its bounding box, whether
    // the camera projects in perspective, and the camera's two matrices.
    virtual void setCameraMatrices(const box3d<float>* /*mapBox*/, uint32_t /*perspective*/, const CMatrix4<float>& /*projection*/,
                                   const CMatrix4<float>& /*view*/)
    {
    }
    // States: 0 view, 1 world, 2 projection, 3 to 6 the texture matrices of layers 0 to 3.
    virtual void setTransformMatrix(uint32_t /*state*/, const CMatrix4<float>& /*matrix*/) {}
    virtual const CMatrix4<float>& transformMatrix(uint32_t /*state*/) const { return identityMatrix(); }
    virtual uint32_t imageLoaderCount() const { return 0; }
    virtual IImageLoader* imageLoaderAt(uint32_t /*index*/) const { return nullptr; }
    virtual uint32_t imageWriterCount() const { return 0; }
    virtual IImageWriter* imageWriterAt(uint32_t /*index*/) const { return nullptr; }
    virtual void applyMaterial(const SMaterial& /*material*/) {}
    virtual ITexture* textureFromFile(vxl::IReadFile* /*file*/) { return nullptr; }
    virtual ITexture* textureFromPath(const stringw& /*path*/) { return nullptr; }
    virtual ITexture* textureAt(uint32_t /*index*/) const { return nullptr; }
    virtual uint32_t textureCount() const { return 0; }
    virtual void setTextureName(ITexture* /*texture*/, const stringw& /*name*/) {}
    virtual ITexture* addImageTexture(const stringw& /*name*/, IImage* /*image*/) { return nullptr; }
    virtual ITexture* addBlankTexture(const dimension2du& /*size*/, const stringw& /*name*/, uint32_t /*format*/ = 3) { return nullptr; }
    virtual ITexture* addRenderTargetTexture(const dimension2du& /*size*/, const stringw& /*name*/, uint32_t /*format*/ = 11)
    {
        return nullptr;
    }
    virtual void dropTexture(ITexture* /*texture*/) {}
    virtual void dropAllTextures() {}
    virtual void dropAllBufferLinks() {}
    virtual void keyColorAtPixel(ITexture* /*texture*/, position2di /*position*/, bool /*zeroTexels*/ = false) {}
    virtual void keyColor(ITexture* /*texture*/, SColor32 /*colour*/, bool /*zeroTexels*/ = false) {}
    virtual void buildNormalMap(ITexture* /*texture*/, float /*amplitude*/ = 1.0f) {}
    virtual bool setTargetTexture(ITexture* /*texture*/, bool /*clearBack*/ = true, bool /*clearDepth*/ = true,
                                  SColor32 /*colour*/ = SColor32(0))
    {
        return false;
    }
    virtual bool setTargetKind(uint32_t /*target*/, bool /*clearBack*/ = true, bool /*clearDepth*/ = true,
                               SColor32 /*colour*/ = SColor32(0))
    {
        return false;
    }
    virtual void setViewRect(const recti& /*area*/) {}
    virtual const recti& viewRect() const
    {
        static const recti none;
        return none;
    }
    virtual void drawPrimitives(const void* /*vertices*/, uint32_t /*vertexCount*/, const void* /*indices*/,
                                uint32_t /*primitiveCount*/, uint32_t /*vertexType*/, uint32_t /*primitiveType*/,
                                uint32_t /*indexType*/)
    {
    }
    virtual void drawPrimitives2D(const void* /*vertices*/, uint32_t /*vertexCount*/, const void* /*indices*/,
                                  uint32_t /*primitiveCount*/, uint32_t /*vertexType*/, uint32_t /*primitiveType*/,
                                  uint32_t /*indexType*/)
    {
    }
    virtual void drawTrianglesTangents(const S3DVertexTangents* /*vertices*/, uint32_t /*vertexCount*/, const uint16_t* /*indices*/,
                                       uint32_t /*triangleCount*/)
    {
    }
    virtual void drawTrianglesTwoCoords(const S3DVertex2TCoords* /*vertices*/, uint32_t /*vertexCount*/,
                                        const uint16_t* /*indices*/, uint32_t /*triangleCount*/)
    {
    }
    virtual void drawTriangles(const S3DVertex* /*vertices*/, uint32_t /*vertexCount*/, const uint16_t* /*indices*/,
                               uint32_t /*triangleCount*/)
    {
    }
    virtual void drawFanTwoCoords(const S3DVertex2TCoords* /*vertices*/, uint32_t /*vertexCount*/, const uint16_t* /*indices*/,
                                  uint32_t /*triangleCount*/)
    {
    }
    virtual void drawFan(const S3DVertex* /*vertices*/, uint32_t /*vertexCount*/, const uint16_t* /*indices*/,
                         uint32_t /*triangleCount*/)
    {
    }
    virtual void drawLine3D(const vector3d<float>& /*start*/, const vector3d<float>& /*end*/, SColor32 /*colour*/) {}
    virtual void drawTriangle3D(const triangle3d<float>& /*triangle*/, SColor32 /*colour*/) {}
    virtual void drawBox3D(const box3d<float>& /*box*/, SColor32 /*colour*/) {}
    virtual void drawImageAt(ITexture* /*texture*/, const position2di& /*position*/, const recti& /*sourceRect*/,
                             const recti* /*clipRect*/ = nullptr, SColor32 /*colour*/ = SColor32(0xFFFFFFFFu),
                             bool /*useAlpha*/ = false)
    {
    }
    virtual void drawImagePart(ITexture* /*texture*/, const position2di& /*position*/, const recti& /*sourceRect*/,
                               const recti* /*clipRect*/ = nullptr, SColor32 /*colour*/ = SColor32(0xFFFFFFFFu),
                               bool /*useAlpha*/ = false)
    {
    }
    virtual void drawImage(ITexture* /*texture*/, const position2di& /*position*/) {}
    virtual void drawImageList(ITexture* /*texture*/, const array<position2di>& /*positions*/,
                               const array<recti>& /*sourceRects*/, const recti* /*clipRect*/ = nullptr,
                               SColor32 /*colour*/ = SColor32(0xFFFFFFFFu), bool /*useAlpha*/ = false)
    {
    }
    virtual void drawImageRun(ITexture* /*texture*/, const position2di& /*start*/, const array<recti>& /*sourceRects*/,
                              const array<int32_t>& /*indices*/, int32_t /*spacing*/ = 0, const recti* /*clipRect*/ = nullptr,
                              SColor32 /*colour*/ = SColor32(0xFFFFFFFFu), bool /*useAlpha*/ = false)
    {
    }
    virtual void fillRectGradient(const recti& /*area*/, SColor32 /*leftUp*/, SColor32 /*rightUp*/, SColor32 /*leftDown*/,
                                  SColor32 /*rightDown*/, const recti* /*clipRect*/ = nullptr)
    {
    }
    virtual void fillRect(SColor32 /*colour*/, const recti& /*area*/, const recti* /*clipRect*/ = nullptr) {}
    virtual void drawRectOutline(const recti& /*area*/, SColor32 /*colour*/) {}
    virtual void drawLine2D(const position2di& /*start*/, const position2di& /*end*/, SColor32 /*colour*/) {}
    virtual void reservedDrawing() {}
    virtual void drawCircle2D(const position2di& /*centre*/, int32_t /*radius*/, SColor32 /*colour*/, int32_t /*segments*/ = 10) {}
    virtual void submitShadowVolume(const vector3d<float>* /*points*/, uint32_t /*count*/, bool /*useZFail*/ = true) {}
    virtual void drawShadowOverlay(bool /*clearStencil*/ = true, SColor32 /*leftUp*/ = SColor32(0),
                                   SColor32 /*rightUp*/ = SColor32(0), SColor32 /*leftDown*/ = SColor32(0),
                                   SColor32 /*rightDown*/ = SColor32(0))
    {
    }
    virtual void drawBuffer(const vxs::IMeshBuffer* /*buffer*/) {}
    virtual void setFogParams(SColor32 /*colour*/, uint32_t /*fogType*/, float /*start*/, float /*end*/, float /*density*/,
                              bool /*pixelFog*/, bool /*rangeFog*/)
    {
    }
    // An EPixelFormat code; R5G6B5.
    virtual uint32_t frameFormat() const { return 1; }
    virtual const dimension2du& screenSize() const { return ITextureSizes::none(); }
    virtual const dimension2du& targetSize() const { return ITextureSizes::none(); }
    virtual int32_t framesPerSecond() const { return 0; }
    virtual uint32_t primitivesDrawn(uint32_t /*mode*/ = 0) const { return 0; }
    virtual void clearLights() {}
    virtual int32_t addLight(const SLight& /*light*/) { return -1; }
    virtual uint32_t maxLights() const { return 0; }
    virtual uint32_t lightCount() const { return 0; }
    virtual const SLight* lightAt(uint32_t /*index*/) const { return nullptr; }
    virtual void switchLight(uint32_t /*index*/, bool /*on*/) {}
    virtual const char16_t* driverName() const { return u""; }
    virtual void addImageLoader(IImageLoader* /*loader*/) {}
    virtual void addImageWriter(IImageWriter* /*writer*/) {}
    virtual uint32_t maxPrimitiveCount() const { return 0; }
    virtual void setCreationFlag(uint32_t /*flag*/, bool /*on*/ = true) {}
    virtual bool creationFlag(uint32_t /*flag*/) const { return false; }
    virtual IImage* imageFromFile(vxl::IReadFile* /*file*/) { return nullptr; }
    virtual IImage* imageFromPath(const stringw& /*path*/) { return nullptr; }
    virtual bool saveImage(IImage* /*image*/, vxl::IWriteFile* /*file*/, uint32_t /*parameter*/ = 0) { return false; }
    virtual bool saveImageToPath(IImage* /*image*/, const stringw& /*path*/, uint32_t /*parameter*/ = 0) { return false; }
    virtual IImage* imageOverData(uint32_t /*format*/, const dimension2du& /*size*/, void* /*data*/, bool /*borrow*/ = false,
                                  bool /*freeData*/ = true)
    {
        return nullptr;
    }
    virtual IImage* imageFromTexture(ITexture* /*texture*/, const position2di& /*position*/, const dimension2du& /*size*/)
    {
        return nullptr;
    }
    virtual IImage* imageFromPart(IImage* /*image*/, const position2di& /*position*/, const dimension2du& /*size*/)
    {
        return nullptr;
    }
    virtual IImage* convertedImage(uint32_t /*format*/, IImage* /*image*/) { return nullptr; }
    virtual IImage* blankImage(uint32_t /*format*/, const dimension2du& /*size*/) { return nullptr; }
    virtual void screenResized(const dimension2du& /*size*/) {}
    virtual int32_t addRenderer(IMaterialRenderer* /*renderer*/, const char* /*name*/ = nullptr) { return -1; }
    virtual IMaterialRenderer* rendererAt(uint32_t /*index*/) const { return nullptr; }
    virtual uint32_t rendererCount() const { return 0; }
    virtual const char* rendererName(uint32_t /*index*/) const { return nullptr; }
    virtual void setRendererName(uint32_t /*index*/, const char* /*name*/) {}
    // A new attribute set that the caller owns.
    virtual vxl::IAttributes* materialToAttributes(const SMaterial& /*material*/) { return nullptr; }
    virtual void materialFromAttributes(SMaterial& /*material*/, vxl::IAttributes* /*attributes*/) {}
    virtual const SPlatformData& platformData() const
    {
        static const SPlatformData none;
        return none;
    }
    virtual uint32_t driverKind() const { return 0; }
    virtual IGPUProgrammingServices* programmingServices() { return nullptr; }
    virtual vxs::IMeshManipulator* meshManipulator() { return nullptr; }
    virtual void clearDepthBuffer() {}
    virtual IImage* grabScreen() { return nullptr; }
    virtual ITexture* findTextureByName(const stringw& /*name*/) { return nullptr; }
    virtual bool setClipPlaneAt(uint32_t /*index*/, const plane3d<float>& /*plane*/, bool /*enable*/ = false) { return false; }
    virtual void enableClipPlaneAt(uint32_t /*index*/, bool /*enable*/) {}
    virtual void setMinBufferVertices(uint32_t /*count*/) {}
    virtual SMaterialOverride* materialOverride() { return nullptr; }
    virtual stringc vendorText() const { return stringc(); }
    virtual void setAmbientColor(const SColorFloat& /*colour*/) {}
    virtual void setTransparentDepthWrite(bool /*allow*/) {}
    virtual float dotsPerInch() const { return 0.0f; }
    virtual void setDotsPerInch(float /*value*/) {}
    virtual void drawPrimitivesRaw(const void* /*vertices*/, uint32_t /*vertexCount*/, const void* /*indices*/,
                                   uint32_t /*primitiveCount*/, uint32_t /*vertexType*/, uint32_t /*primitiveType*/,
                                   uint32_t /*indexType*/)
    {
    }
    virtual void drawFanTangents(const S3DVertexTangents* /*vertices*/, uint32_t /*vertexCount*/, const uint16_t* /*indices*/,
                                 uint32_t /*triangleCount*/)
    {
    }
    virtual bool prefersBufferLink(const vxs::IMeshBuffer* /*buffer*/) const { return false; }
    virtual SBufferLink* bufferLinkFor(const vxs::IMeshBuffer* /*buffer*/) { return nullptr; }
    virtual SBufferLink* createBufferLink(const vxs::IMeshBuffer* /*buffer*/) { return nullptr; }
    virtual bool refreshBufferLink(SBufferLink* /*link*/) { return false; }
    virtual void drawBufferLink(SBufferLink* /*link*/) {}
    virtual void ageBufferLinks() {}
    virtual void deleteBufferLink(SBufferLink* /*link*/) {}
    virtual void dropBufferLinkOf(const vxs::IMeshBuffer* /*buffer*/) {}
    virtual ITexture* createRenderTargetTexture(const dimension2du& /*size*/, const stringw& /*name*/) { return nullptr; }
    virtual ITexture* makeDriverTexture(IImage* /*image*/, const stringw& /*name*/) { return nullptr; }

    // The texture a document names (attribute sets read texture attributes
    // through it), loaded when not loaded yet; null when it cannot be had.
    // The caller gets no reference of its own.
    virtual ITexture* getTextureByName(const stringw& name) { return textureFromPath(name); }

private:
    struct ITextureSizes {
        static const dimension2du& none()
        {
            static const dimension2du empty;
            return empty;
        }
    };
};

} // namespace vxr
} // namespace vxe
