#pragma once
// The material record: how a piece of geometry is drawn (renderer type,
// colours, four texture layers and a set of switches), with its attribute
// form.
#include <cstdint>

#include "engine/foundation/allocator.h"
#include "engine/foundation/reference_counted.h"
#include "engine/foundation/video_interfaces.h"
#include "engine/numbers/float_math.h"

namespace vxe {
namespace vxl {
class IAttributes;
}
namespace vxr {

enum ETextureWrap : uint8_t {
    TEXTURE_CLAMP_REPEAT = 0,
    TEXTURE_CLAMP_CLAMP = 1,
    TEXTURE_CLAMP_CLAMP_TO_EDGE = 2,
    TEXTURE_CLAMP_CLAMP_TO_BORDER = 3,
    TEXTURE_CLAMP_MIRROR = 4
};

enum EMaterialSwitch : uint32_t {
    MS_WIREFRAME = 1,
    MS_SWITCH_BIT0 = 2,
    MS_GOURAUD = 4,
    MS_LIGHTING = 8,
    MS_DEPTH_TEST = 16,
    MS_DEPTH_WRITE = 32,
    MS_BACK_CULL = 64,
    MS_FRONT_CULL = 128,
    MS_BILINEAR = 256,
    MS_TRILINEAR = 512,
    MS_ANISOTROPIC = 1024,
    MS_FOG = 2048,
    MS_NORMALIZE = 4096,
    MS_TEXTURE_WRAP = 8192,
    MS_ANTI_ALIAS = 16384,
    MS_COLOR_MASK = 32768,
    MS_THREE_BIT_MODE = 65536
};

constexpr uint32_t materialLayerCount = 4;
constexpr uint32_t builtInMaterialTypeCount = 24;

// The built-in material type names in index order, null-terminated.
extern const char* const materialTypeNames[builtInMaterialTypeCount + 1];
// The five wrap mode names in code order, null-terminated.
extern const char* const textureWrapNames[6];

class SMaterialLayer {
public:
    SMaterialLayer() : BilinearFilter(1), TrilinearFilter(0) {}
    SMaterialLayer(const SMaterialLayer& other) : SMaterialLayer() { *this = other; }
    ~SMaterialLayer();
    SMaterialLayer& operator=(const SMaterialLayer& other);

    bool operator!=(const SMaterialLayer& other) const;
    bool operator==(const SMaterialLayer& other) const { return !(*this != other); }

    // The texture matrix; identity when the layer has none.
    const CMatrix4<float>& textureMatrix() const;
    // The layer's own matrix, created (identity) when absent.
    CMatrix4<float>& textureMatrix();
    void setTextureMatrix(const CMatrix4<float>& m) { textureMatrix() = m; }
    bool hasTextureMatrix() const { return Matrix != nullptr; }

    ITexture* Texture = nullptr; // not held
    uint8_t TextureWrap = TEXTURE_CLAMP_REPEAT;
    uint8_t BilinearFilter : 1;
    uint8_t TrilinearFilter : 1;
    uint8_t AnisotropicFilter = 0;
    int8_t LODBias = 0;

private:
    void freeMatrix();

    CMatrix4<float>* Matrix = nullptr;
    vxAllocator<CMatrix4<float>> MatrixAllocator;
};

class SMaterial : public IReferenceCounted {
public:
    SMaterial();
    SMaterial(const SMaterial& other);
    ~SMaterial() override;
    SMaterial& operator=(const SMaterial& other);

    bool operator!=(const SMaterial& other) const;
    bool operator==(const SMaterial& other) const { return !(*this != other); }

    // Sets one switch (an EMaterialSwitch code); other codes change nothing.
    // For MS_TEXTURE_WRAP the value is the wrap mode.
    void setSwitch(uint32_t materialSwitch, uint32_t on);

    // The label font held by the record (a reference is kept).
    IReferenceCounted* labelFont() const { return LabelFont; }
    void setLabelFont(IReferenceCounted* font);

    SMaterialLayer TextureLayer[materialLayerCount];
    uint32_t MaterialType = 0;
    uint32_t ColourWord = 0xFFFFFFFFu;
    // Values the record does not own (map materials; label fonts read them).
    float* Values = nullptr;
    uint32_t ValueCount = 0;
    uint8_t ByteValue = 0;
    uint32_t WordValue = 0;

private:
    IReferenceCounted* LabelFont = nullptr;

public:
    SColor32 AmbientColor{0xFFFFFFFFu};
    SColor32 DiffuseColor{0xFFFFFFFFu};
    SColor32 EmissiveColor{0xFF000000u};
    SColor32 SpecularColor{0xFF000000u};
    float Shininess = 0.0f;
    float MaterialTypeParam = 0.0f;
    float MaterialTypeParam2 = 0.0f;
    float Thickness = 1.0f;
    uint8_t ZBuffer = 1;
    uint8_t AntiAliasing = 5;
    // Bits 0-3 colour write mask, 4-6 a three-bit mode, 7 wireframe.
    uint8_t ColorMask : 4;
    uint8_t ThreeBitMode : 3;
    uint8_t Wireframe : 1;
    // Switches, bit 0 first.
    uint8_t SwitchBit0 : 1;
    uint8_t GouraudShading : 1;
    uint8_t Lighting : 1;
    uint8_t ZWriteEnable : 1;
    uint8_t BackfaceCulling : 1;
    uint8_t FrontfaceCulling : 1;
    uint8_t FogEnable : 1;
    uint8_t NormalizeNormals : 1;
};

// Writes the material's attributes in their fixed order and names.
void writeMaterialAttributes(const SMaterial& material, vxl::IAttributes* attributes);
// Reads them back; "Type" is matched against typeNames[0 .. typeCount - 1]
// (same characters, same length), type 0 when none matches.
void readMaterialAttributes(SMaterial& material, vxl::IAttributes* attributes, const char* const* typeNames, uint32_t typeCount);

} // namespace vxr
} // namespace vxe
