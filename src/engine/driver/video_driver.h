/*
 * Defines the contracts for loading images, writing them, rendering materials, drawing maps and
 * adding programs, and one driver class that implements the drawing interfaces together. Callers
 * reach the map and pipeline interfaces through the driver, which hands out itself. Much of its
 * state sits in lists with lookups by index that answer null when the index is out of range.
 * Setters such as those for the dots per inch and the minimum vertex count only store a value; the
 * protected fields are there for derived drivers to read. Textures, loaders, writers and renderers
 * are held as raw pointers to counted objects, so references have to be balanced by hand.
 */
#pragma once
// The base video driver: textures kept by name, images and their loaders,
// dynamic lights, frame counting, material renderers, buffer links, the
// map-drawing interface and the fallbacks of every drawing operation. It
// puts no pixel anywhere; real drivers derive from it and draw.
#include <cstdint>
#include <map>

#include "engine/driver/image.h"
#include "engine/driver/material.h"
#include "engine/driver/vertex.h"
#include "engine/foundation/file_system.h"
#include "engine/foundation/video_interfaces.h"

namespace vxe {
namespace vxs {
// Only a pointer to this class is stored below, so a forward declaration is enough and its header
// stays out of this one.
class CMeshManipulator;
}
namespace vxr {

// Each value is a separate bit, so flags can be combined: 32-bit with mip levels is 2 | 16 = 18.
enum ETextureCreationFlag : uint32_t {
    TCF_FORCE_16_BIT = 1,
    TCF_FORCE_32_BIT = 2,
    TCF_PREFER_QUALITY = 4,
    TCF_PREFER_SPEED = 8,
    TCF_MIP_LEVELS = 16
};

// The draw calls take these as plain uint32_t, so the compiler does not check that a caller passes
// one of them.
enum EPrimitiveType : uint32_t { PRIMITIVE_TRIANGLE_FAN = 5, PRIMITIVE_TRIANGLES = 6 };

// Sizes the feature table and bounds the index in featureEnabled(): 0 to 25 are valid, and from 26
// on the answer is false.
constexpr uint32_t featureCount = 26;
// Frames a buffer link may go unused before it is deleted.
constexpr uint32_t bufferLinkMaxAge = 20000;

// The process-wide default material (the record's default values).
const SMaterial& defaultMaterial();

struct SLight {
    // The two bit-fields are set here because the other fields carry their defaults at their
    // declarations and these do not.
    SLight() : CastShadows(1), OtherBits(0) {}
    // The bits are set before the assignment because operator= leaves OtherBits alone; without
    // this a copied light would hold indeterminate bits there. A copy therefore starts with
    // OtherBits at 0, whatever the source holds.
    SLight(const SLight& other) : CastShadows(1), OtherBits(0) { *this = other; }
    // Copies everything but the bits beside the casts-shadows bit.
    SLight& operator=(const SLight& other);

    SColorFloat AmbientColor{0, 0, 0, 1};
    SColorFloat DiffuseColor{1, 1, 1, 1};
    SColorFloat SpecularColor{1, 1, 1, 1};
    vector3d<float> Attenuation{1, 0, 0};
    float OuterCone = 45.0f;
    float InnerCone = 0.0f;
    float Falloff = 2.0f;
    vector3d<float> Position{0, 0, 0};
    vector3d<float> Direction{0, 0, 1};
    float Radius = 100.0f;
    uint32_t Type = 0;
    // Shares one 32-bit word with OtherBits, 1 bit and 31 bits.
    uint32_t CastShadows : 1;
    uint32_t OtherBits : 31;
};

// Starts switched off, with empty masks. The driver owns one and hands out its address through
// materialOverride(), so callers change it in place and no setter sees the change.
struct SMaterialOverride {
    SMaterial Material;
    uint32_t EnableMask = 0;
    uint16_t PassMask = 0;
    uint8_t Enabled = 0;
};

// A driver-side copy of a mesh buffer's data.
struct SBufferLink {
    // Stores the bare pointer and takes no reference on the buffer, so a link does not keep its
    // buffer alive. The destructor is virtual because derived drivers can extend the link and
    // delete it through this type.
    explicit SBufferLink(const vxs::IMeshBuffer* buffer) : MeshBuffer(buffer) {}
    virtual ~SBufferLink() = default;
    const vxs::IMeshBuffer* MeshBuffer;
    // Measured in frames, not time: at 60 frames per second the limit of 20000 is reached after
    // about 333 seconds.
    uint32_t FramesUnused = 0;
};

// The counted base is inherited virtually, so a class that combines several such interfaces still
// has a single reference count.
class IImageLoader : public virtual IReferenceCounted {
public:
    virtual bool acceptsExtension(const stringw& path) const = 0;
    virtual bool acceptsContent(vxl::IReadFile* file) const = 0;
    // A new image (one reference for the caller) or null.
    virtual IImage* loadImage(vxl::IReadFile* file) const = 0;
};

class IImageWriter : public virtual IReferenceCounted {
public:
    virtual bool acceptsExtension(const stringw& path) const = 0;
    virtual bool writeImage(vxl::IWriteFile* file, IImage* image, uint32_t parameter) const = 0;
};

// A renderer for one material type; this base is the placeholder renderer.
class IMaterialRenderer : public virtual IReferenceCounted {
public:
    // The defaults let this class serve as it stands: setting and unsetting do nothing, drawing
    // may go ahead, the material is opaque and the capability level is 0.
    virtual void materialSet() {}
    // True when drawing may go ahead.
    virtual bool beforeDraw() { return true; }
    virtual void materialUnset() {}
    virtual bool isTranslucent() const { return false; }
    virtual int32_t capabilityLevel() const { return 0; }
};

// What the map's graphics nodes draw through.
class IMapDriver {
public:
    // The four state operations below must be implemented. The others have empty bodies, so a
    // driver overrides only those it can carry out, and a call to the rest draws nothing.
    virtual ~IMapDriver() = default;
    virtual void resetMapState() = 0;
    virtual void clearMapCounter() = 0;
    virtual void setMapMaterial(SMaterial* material) = 0;
    virtual void overrideMapColor(SColor32 colour) = 0;
    virtual void mapOperation5() {}
    virtual void mapOperation6() {}
    // Indices are 16 bits wide, so one can name only vertices 0 to 65535. Unlike
    // drawMapTriangles(), this call passes no vertex stride, so caller and driver must agree on
    // the record size.
    virtual void drawMapLines(const void* /*vertices*/, uint32_t /*vertexCount*/, const uint16_t* /*indices*/,
                              uint32_t /*firstVertex*/, uint32_t /*runVertexCount*/, uint32_t /*primitiveKind*/,
                              SColor32 /*colour*/)
    {
    }
    virtual void mapOperation8() {}
    // The stride comes with the call because the vertices are untyped. The count is of indices,
    // not triangles.
    virtual void drawMapTriangles(const void* /*vertices*/, uint32_t /*vertexCount*/, uint32_t /*vertexStride*/,
                                  const uint16_t* /*indices*/, uint32_t /*indexCount*/, uint32_t /*word*/,
                                  uint32_t /*primitiveKind*/, uint32_t /*word2*/)
    {
    }
    virtual void mapOperation10() {}
    virtual void mapOperation11() {}
};

class IGraphicsPipeline {
public:
    virtual ~IGraphicsPipeline() = default;
    // Empty rather than pure, so a driver that queues nothing need not implement it.
    virtual void flushPipeline() {}
};

// Program materials; the base driver refuses them.
class IGPUProgrammingServices {
public:
    // Programs come as text in memory, as open files or as paths, each in two families. All six
    // are pure, so a driver has to answer every one even if only to refuse.
    virtual ~IGPUProgrammingServices() = default;
    virtual int32_t addProgramMaterial(const char* vertexProgram, const char* pixelProgram, uint32_t baseMaterial) = 0;
    virtual int32_t addProgramMaterialFromFiles(vxl::IReadFile* vertexProgram, vxl::IReadFile* pixelProgram,
                                                uint32_t baseMaterial) = 0;
    virtual int32_t addProgramMaterialFromPaths(const stringw& vertexProgram, const stringw& pixelProgram,
                                                uint32_t baseMaterial) = 0;
    virtual int32_t addAsmMaterial(const char* vertexProgram, const char* pixelProgram, uint32_t baseMaterial) = 0;
    virtual int32_t addAsmMaterialFromPaths(const stringw& vertexProgram, const stringw& pixelProgram,
                                            uint32_t baseMaterial) = 0;
    virtual int32_t addAsmMaterialFromFiles(vxl::IReadFile* vertexProgram, vxl::IReadFile* pixelProgram,
                                            uint32_t baseMaterial) = 0;
};

class CFrameRateCounter {
public:
    // Counts one frame at time `now` (ms) with its primitives.
    void countFrame(uint32_t now, uint32_t primitives);
    int32_t framesPerSecond() const { return FramesPerSecond; }
    // Mode 0 gives the last frame and 1 the rate per second; any other value gives the total, so 2
    // and 7 answer alike.
    uint32_t primitivesDrawn(uint32_t mode) const
    {
        return mode == 0 ? LastFramePrimitives : (mode == 1 ? PrimitivesPerSecond : TotalPrimitives);
    }

    // Until a measurement replaces it, framesPerSecond() answers 60 and not 0, which spares
    // callers that divide by it.
    int32_t FramesPerSecond = 60;
    uint32_t LastFramePrimitives = 0;
    uint32_t WindowStart = 0;
    uint32_t WindowFrames = 0;
    uint32_t WindowPrimitives = 0;
    uint32_t PrimitivesPerSecond = 0;
    // Unsigned and 32 bits wide, so a sum past 4294967295 wraps round to a small number.
    uint32_t TotalPrimitives = 0;
};

// The one object serves all four interfaces. A pointer to one base may differ in address from a
// pointer to another, so convert between them with C++ casts and not through void*.
class CNullDriver : public IVideoDriver, public IMapDriver, public IGraphicsPipeline, public IGPUProgrammingServices {
public:
    using SBufferLink = vxr::SBufferLink;

    // A texture with a name and a size but no pixel storage of its own. Source size and texel size
    // are the same field, so this type never reports a size rounded up for the hardware.
    class SDummyTexture : public ITexture {
    public:
        SDummyTexture(const stringw& name, const dimension2du& size = dimension2du());
        const stringw& getName() const override { return Name; }
        const dimension2du& sourceSize() const override { return Size; }
        const dimension2du& texelSize() const override { return Size; }

        stringw Name;
        dimension2du Size;
    };

    CNullDriver(vxl::IFileSystem* fileSystem, const dimension2du& screenSize, float dotsPerInch);
    ~CNullDriver() override;

    // ----- the operation table
    IMapDriver* mapDriver() override { return this; }
    // Answers the driver itself, not a separate object: the pointer is good exactly as long as the
    // driver and must not be deleted.
    IGraphicsPipeline* graphicsPipeline() override { return this; }
    // Default arguments are taken from the static type used in the call, not from the override
    // that runs. An override with other defaults would behave differently when called through a
    // base pointer.
    bool beginFrame(bool clearBack = true, bool clearDepth = true, SColor32 colour = SColor32(0xFFFFFFFFu),
                    void* presentTarget = nullptr, const recti* presentDetail = nullptr) override;
    bool endFrame() override;
    void setFeatureDisabled(uint32_t feature, bool disabled) override;
    void setCameraMatrices(const box3d<float>*, uint32_t, const CMatrix4<float>& projection, const CMatrix4<float>& view) override;
    const CMatrix4<float>& transformMatrix(uint32_t state) const override;
    uint32_t imageLoaderCount() const override { return loaders_.size(); }
    // The pointer is the list's own entry and no reference is added. A caller that keeps it has to
    // take one.
    IImageLoader* imageLoaderAt(uint32_t index) const override { return index < loaders_.size() ? loaders_[index] : nullptr; }
    uint32_t imageWriterCount() const override { return writers_.size(); }
    IImageWriter* imageWriterAt(uint32_t index) const override { return index < writers_.size() ? writers_[index] : nullptr; }
    void applyMaterial(const SMaterial& material) override;
    ITexture* textureFromFile(vxl::IReadFile* file) override;
    ITexture* textureFromPath(const stringw& path) override;
    // The index is a position in a sorted list, not a lasting handle. With textures a and c at 0
    // and 1, adding b moves c to 2.
    ITexture* textureAt(uint32_t index) const override { return index < textures_.size() ? textures_[index] : nullptr; }
    uint32_t textureCount() const override { return textures_.size(); }
    void setTextureName(ITexture* texture, const stringw& name) override;
    ITexture* addImageTexture(const stringw& name, IImage* image) override;
    ITexture* addBlankTexture(const dimension2du& size, const stringw& name, uint32_t format = PF_A8R8G8B8) override;
    void dropTexture(ITexture* texture) override;
    void dropAllTextures() override;
    void dropAllBufferLinks() override;
    void keyColorAtPixel(ITexture* texture, position2di position, bool zeroTexels = false) override;
    void keyColor(ITexture* texture, SColor32 colour, bool zeroTexels = false) override;
    void buildNormalMap(ITexture* texture, float amplitude = 1.0f) override;
    bool setTargetTexture(ITexture* texture, bool clearBack = true, bool clearDepth = true, SColor32 colour = SColor32(0)) override;
    // A reference to the driver's own field, so a caller that holds on to it sees later changes;
    // copy it to keep the old rectangle.
    const recti& viewRect() const override { return viewRect_; }
    // The vertices are untyped, so vertexType must match the data: it stands for a stride of 36,
    // 44 or 60 bytes. primitiveCount counts triangles, not indices: 4 triangles take 12 indices
    // separately but 6 as a fan.
    void drawPrimitives(const void* vertices, uint32_t vertexCount, const void* indices, uint32_t primitiveCount,
                        uint32_t vertexType, uint32_t primitiveType, uint32_t indexType) override;
    void drawPrimitives2D(const void* vertices, uint32_t vertexCount, const void* indices, uint32_t primitiveCount,
                          uint32_t vertexType, uint32_t primitiveType, uint32_t indexType) override;
    // This call and its typed siblings below fix the vertex record and 16-bit indices by their
    // signatures. Data with 32-bit indices has to go through drawPrimitives().
    void drawTrianglesTangents(const S3DVertexTangents* vertices, uint32_t vertexCount, const uint16_t* indices,
                               uint32_t triangleCount) override;
    void drawTrianglesTwoCoords(const S3DVertex2TCoords* vertices, uint32_t vertexCount, const uint16_t* indices,
                                uint32_t triangleCount) override;
    void drawTriangles(const S3DVertex* vertices, uint32_t vertexCount, const uint16_t* indices, uint32_t triangleCount) override;
    void drawFanTwoCoords(const S3DVertex2TCoords* vertices, uint32_t vertexCount, const uint16_t* indices,
                          uint32_t triangleCount) override;
    void drawFan(const S3DVertex* vertices, uint32_t vertexCount, const uint16_t* indices, uint32_t triangleCount) override;
    void drawTriangle3D(const triangle3d<float>& triangle, SColor32 colour) override;
    void drawBox3D(const box3d<float>& box, SColor32 colour) override;
    void drawImage(ITexture* texture, const position2di& position) override;
    void drawImageList(ITexture* texture, const array<position2di>& positions, const array<recti>& sourceRects,
                       const recti* clipRect = nullptr, SColor32 colour = SColor32(0xFFFFFFFFu), bool useAlpha = false) override;
    void drawImageRun(ITexture* texture, const position2di& start, const array<recti>& sourceRects,
                      const array<int32_t>& indices, int32_t spacing = 0, const recti* clipRect = nullptr,
                      SColor32 colour = SColor32(0xFFFFFFFFu), bool useAlpha = false) override;
    void fillRect(SColor32 colour, const recti& area, const recti* clipRect = nullptr) override;
    void drawRectOutline(const recti& area, SColor32 colour) override;
    void drawCircle2D(const position2di& centre, int32_t radius, SColor32 colour, int32_t segments = 10) override;
    void drawBuffer(const vxs::IMeshBuffer* buffer) override;
    void setFogParams(SColor32 colour, uint32_t fogType, float start, float end, float density, bool pixelFog,
                      bool rangeFog) override;
    uint32_t frameFormat() const override { return PF_R5G6B5; }
    const dimension2du& screenSize() const override { return screenSize_; }
    // Reads the same field as screenSize(), so the two never differ here. A driver whose target
    // can have another size has to override this.
    const dimension2du& targetSize() const override { return screenSize_; }
    int32_t framesPerSecond() const override { return frameRate_.framesPerSecond(); }
    uint32_t primitivesDrawn(uint32_t mode = 0) const override { return frameRate_.primitivesDrawn(mode); }
    void clearLights() override { lights_.truncate(0); }
    int32_t addLight(const SLight& light) override;
    // Independent of the light list: lightCount() answers the length of the list, which this 0
    // does not limit.
    uint32_t maxLights() const override { return 0; }
    uint32_t lightCount() const override { return lights_.size(); }
    // Points into the light list itself, so do not hold it across addLight() or clearLights().
    const SLight* lightAt(uint32_t index) const override { return index < lights_.size() ? &lights_[index] : nullptr; }
    const char16_t* driverName() const override { return u"Base driver"; }
    void addImageLoader(IImageLoader* loader) override;
    void addImageWriter(IImageWriter* writer) override;
    // The largest 32-bit value, so a caller that splits its batches by this limit has no need to
    // split.
    uint32_t maxPrimitiveCount() const override { return 0xFFFFFFFFu; }
    void setCreationFlag(uint32_t flag, bool on = true) override;
    // True when at least one of the asked bits is set, not necessarily all: with flags 18, asking
    // for 3 answers true because 18 & 3 is 2.
    bool creationFlag(uint32_t flag) const override { return (creationFlags_ & flag) != 0; }
    IImage* imageFromFile(vxl::IReadFile* file) override;
    IImage* imageFromPath(const stringw& path) override;
    bool saveImage(IImage* image, vxl::IWriteFile* file, uint32_t parameter = 0) override;
    bool saveImageToPath(IImage* image, const stringw& path, uint32_t parameter = 0) override;
    IImage* imageOverData(uint32_t format, const dimension2du& size, void* data, bool borrow = false, bool freeData = true) override;
    IImage* imageFromTexture(ITexture* texture, const position2di& position, const dimension2du& size) override;
    IImage* imageFromPart(IImage* image, const position2di& position, const dimension2du& size) override;
    IImage* convertedImage(uint32_t format, IImage* image) override;
    IImage* blankImage(uint32_t format, const dimension2du& size) override;
    void screenResized(const dimension2du& size) override;
    int32_t addRenderer(IMaterialRenderer* renderer, const char* name = nullptr) override;
    IMaterialRenderer* rendererAt(uint32_t index) const override;
    uint32_t rendererCount() const override { return renderers_.size(); }
    const char* rendererName(uint32_t index) const override;
    void setRendererName(uint32_t index, const char* name) override;
    vxl::IAttributes* materialToAttributes(const SMaterial& material) override;
    void materialFromAttributes(SMaterial& material, vxl::IAttributes* attributes) override;
    const SPlatformData& platformData() const override { return platformData_; }
    vxs::IMeshManipulator* meshManipulator() override;
    ITexture* findTextureByName(const stringw& name) override;
    void setMinBufferVertices(uint32_t count) override { minLinkVertices_ = count; }
    // The live record, never null. Changes made through it take effect without a further call.
    SMaterialOverride* materialOverride() override { return &override_; }
    stringc vendorText() const override { return stringc("Not applicable."); }
    // The byte is also the map-drawing switch: the map sets it before it draws.
    void setTransparentDepthWrite(bool allow) override { transparentDepthWrite_ = allow; }
    bool transparentDepthWrite() const { return transparentDepthWrite_ != 0; }
    float dotsPerInch() const override { return dotsPerInch_; }
    void setDotsPerInch(float value) override { dotsPerInch_ = value; }
    void drawPrimitivesRaw(const void* vertices, uint32_t vertexCount, const void* indices, uint32_t primitiveCount,
                           uint32_t vertexType, uint32_t primitiveType, uint32_t indexType) override;
    void drawFanTangents(const S3DVertexTangents* vertices, uint32_t vertexCount, const uint16_t* indices,
                         uint32_t triangleCount) override;
    bool prefersBufferLink(const vxs::IMeshBuffer* buffer) const override;
    SBufferLink* bufferLinkFor(const vxs::IMeshBuffer* buffer) override;
    void ageBufferLinks() override;
    void deleteBufferLink(SBufferLink* link) override;
    void dropBufferLinkOf(const vxs::IMeshBuffer* buffer) override;
    ITexture* createRenderTargetTexture(const dimension2du& size, const stringw& name) override;
    // A virtual step of its own, so a derived driver can answer its own kind of texture for an
    // image.
    ITexture* makeDriverTexture(IImage* image, const stringw& name) override;
    // A name from a document resolves under the contained-file rule.
    ITexture* getTextureByName(const stringw& name) override;

    // ----- the map-drawing interface
    void resetMapState() override;
    // Clears only the first of the two counters; mapCounter(1) keeps its value.
    void clearMapCounter() override { mapCounters_[0] = 0; }
    void setMapMaterial(SMaterial* material) override;
    void overrideMapColor(SColor32 colour) override;

    // ----- program materials (refused)
    int32_t addProgramMaterial(const char* vertexProgram, const char* pixelProgram, uint32_t baseMaterial) override;
    int32_t addProgramMaterialFromFiles(vxl::IReadFile* vertexProgram, vxl::IReadFile* pixelProgram,
                                        uint32_t baseMaterial) override;
    int32_t addProgramMaterialFromPaths(const stringw& vertexProgram, const stringw& pixelProgram, uint32_t baseMaterial) override;
    int32_t addAsmMaterial(const char* vertexProgram, const char* pixelProgram, uint32_t baseMaterial) override;
    int32_t addAsmMaterialFromPaths(const stringw& vertexProgram, const stringw& pixelProgram, uint32_t baseMaterial) override;
    int32_t addAsmMaterialFromFiles(vxl::IReadFile* vertexProgram, vxl::IReadFile* pixelProgram, uint32_t baseMaterial) override;

    // ----- state for derived drivers and tests
    bool featureEnabled(uint32_t feature) const { return feature < featureCount && features_[feature] != 0; }
    uint32_t bufferLinkCount() const { return static_cast<uint32_t>(links_.size()); }
    // Null at the start, so check it before use.
    const SMaterial* mapMaterial() const { return mapMaterial_; }
    bool mapStateChanged() const { return mapChanged_ != 0; }
    bool mapColorOverridden() const { return mapOverride_ != 0; }
    SColor32 mapOverrideColor() const { return mapOverrideColour_; }
    // An index past 1 reads as 0 and cannot be told from a counter that stands at 0.
    uint32_t mapCounter(uint32_t i) const { return i < 2 ? mapCounters_[i] : 0; }
    uint32_t creationFlags() const { return creationFlags_; }
    const CFrameRateCounter& frameRate() const { return frameRate_; }
    uint32_t framePrimitives() const { return framePrimitives_; }

protected:
    // Adds a texture to the list (one reference taken) and keeps it sorted.
    void addTexture(ITexture* texture);
    // Loads the file's image and makes a texture named `name`, or the
    // file's name when empty.
    ITexture* loadTextureFromFile(vxl::IReadFile* file, const stringw& name);
    void sortTextures();
    // Expects a name that is already folded; folding is left to the caller.
    int32_t indexOfTexture(const stringw& foldedName);
    // Reads a whole program file into a zero-terminated buffer (capped).
    static char* readProgram(vxl::IReadFile* file);

    // Name and renderer are kept in one entry, so one index serves both rendererAt() and
    // rendererName(). The pointer is raw: copying or removing an entry changes no reference count.
    struct RendererEntry {
        stringc Name;
        IMaterialRenderer* Renderer = nullptr;
    };

    // field order follows the driver's record
    SMaterial* mapMaterial_ = nullptr;
    uint32_t mapCounters_[2] = {0, 0};
    uint8_t mapChanged_ = 0;
    // An array of plain pointers releases nothing by itself: removing an entry without dropping
    // its reference leaks the texture. The loader and writer lists below work the same way.
    array<ITexture*> textures_;
    array<IImageLoader*> loaders_;
    array<IImageWriter*> writers_;
    array<SLight> lights_;
    array<RendererEntry> renderers_;
    // Keyed by the buffer's address, so a buffer has at most one link and a lookup never touches
    // the buffer. If a buffer dies while its entry remains, a new buffer at the same address would
    // find the old link; dropBufferLinkOf() removes an entry by that address.
    std::map<const vxs::IMeshBuffer*, SBufferLink*> links_;
    vxl::IFileSystem* fileSystem_ = nullptr;
    vxs::CMeshManipulator* manipulator_ = nullptr;
    recti viewRect_;
    dimension2du screenSize_;
    CMatrix4<float> identity_;
    CFrameRateCounter frameRate_;
    uint32_t framePrimitives_ = 0;
    // The threshold stands at 500 vertices until setMinBufferVertices() changes it.
    uint32_t minLinkVertices_ = 500;
    uint32_t creationFlags_ = 0;
    float fogStart_ = 50.0f, fogEnd_ = 100.0f, fogDensity_ = 0.01f;
    SColor32 fogColour_{0x00FFFFFFu};
    SPlatformData platformData_;
    SMaterialOverride override_;
    uint32_t fogType_ = 1;
    uint8_t pixelFog_ = 0, rangeFog_ = 0;
    uint8_t transparentDepthWrite_ = 0;
    // Has no initial value here, unlike its neighbours, so the constructor must fill it before
    // featureEnabled() reads it.
    uint8_t features_[featureCount];
    // Kept apart from the colour because each colour value, 0 included, can be a wanted override;
    // the colour alone could not say that none is set.
    uint8_t mapOverride_ = 0;
    SColor32 mapOverrideColour_{0};
    float dotsPerInch_ = 0.0f;
};

// A base driver with a placeholder renderer under each built-in material
// type name. The caller holds the one reference.
IVideoDriver* makeBaseDriver(vxl::IFileSystem* fileSystem, const dimension2du& screenSize, float dotsPerInch);

} // namespace vxr
} // namespace vxe
