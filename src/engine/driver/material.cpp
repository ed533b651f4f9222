/*
 * Implements copying, comparing, switching and attribute storage for the material record and its
 * texture layers. A layer owns its optional texture matrix, which is created on first non-const
 * access and copied by value, while its texture is a bare pointer. The material holds a counted
 * reference to its label font and merely points at its values array. Copy construction goes
 * through the assignment operators, so a new field has to be added there as well as to the
 * comparison. The attribute writer and reader share names and the two name tables, and what they
 * leave out keeps its value on reading.
 */
#include "engine/driver/material.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/attributes/attributes.h"

namespace vxe {
namespace vxr {

// The position of a name is the MaterialType number it is written for, so inserting or reordering
// entries changes what stored numbers mean. The closing null marks the end for addEnum, which gets
// no count.
const char* const materialTypeNames[builtInMaterialTypeCount + 1] = {
    "opaque", "opaque_two_layers", "light_layer", "light_layer_add", "light_layer_x2", "light_layer_x4",
    "light_layer_lit", "light_layer_lit_x2", "light_layer_lit_x4", "detail_layer", "sphere_reflect",
    "reflect_two_layers", "blend_add", "blend_alpha", "blend_alpha_test", "blend_vertex_alpha",
    "blend_reflect_two_layers", "bump_opaque", "bump_blend_add", "bump_blend_vertex_alpha", "relief_opaque",
    "relief_blend_add", "relief_blend_vertex_alpha", "single_texture_blend", nullptr};

// Positions equal the ETextureWrap codes; readMaterialAttributes stores the found position
// directly as TextureWrap.
const char* const textureWrapNames[6] = {"texture_clamp_repeat", "texture_clamp_clamp", "texture_clamp_clamp_to_edge",
                                         "texture_clamp_clamp_to_border", "texture_clamp_mirror", nullptr};

// ---------------------------------------------------------------- layers

SMaterialLayer::~SMaterialLayer() { freeMatrix(); }

// Undoes the placement new in textureMatrix(): the destructor runs by hand, then the allocator
// takes the memory back. Clearing the pointer makes a second call harmless and lets the matrix be
// created again later.
void SMaterialLayer::freeMatrix()
{
    if (Matrix) {
        Matrix->~CMatrix4<float>();
        MatrixAllocator.release(Matrix);
        Matrix = nullptr;
    }
}

// Without a matrix this returns a shared identity and allocates nothing, so read through a const
// layer where possible.
const CMatrix4<float>& SMaterialLayer::textureMatrix() const
{
    return Matrix ? *Matrix : identityMatrix();
}

// Even a mere read through this overload allocates a matrix and makes hasTextureMatrix() true. The
// reference is valid until the matrix is freed, which assigning a layer without one also does.
CMatrix4<float>& SMaterialLayer::textureMatrix()
{
    if (!Matrix)
        Matrix = new (MatrixAllocator.allocateElements(1)) CMatrix4<float>();
    return *Matrix;
}

SMaterialLayer& SMaterialLayer::operator=(const SMaterialLayer& other)
{
    if (this == &other)
        return *this;
    // Only the address is copied and no reference is taken, so the texture must outlive both
    // layers.
    Texture = other.Texture;
    // The matrix is copied by value into this layer's own storage, reusing it when present. The
    // allocator is left alone because it belongs to the storage, not to the contents.
    if (other.Matrix)
        textureMatrix() = *other.Matrix;
    else
        freeMatrix();
    TextureWrap = other.TextureWrap;
    BilinearFilter = other.BilinearFilter;
    TrilinearFilter = other.TrilinearFilter;
    AnisotropicFilter = other.AnisotropicFilter;
    LODBias = other.LODBias;
    return *this;
}

bool SMaterialLayer::operator!=(const SMaterialLayer& other) const
{
    if (Texture != other.Texture || TextureWrap != other.TextureWrap || BilinearFilter != other.BilinearFilter ||
        TrilinearFilter != other.TrilinearFilter || AnisotropicFilter != other.AnisotropicFilter || LODBias != other.LODBias)
        return true;
    // Compared by contents, since two layers never share one matrix after a copy.
    if (Matrix && other.Matrix && Matrix != other.Matrix)
        for (int i = 0; i < 16; ++i)
            if (Matrix->m[i] != other.Matrix->m[i])
                return true;
    return false;
}

// ---------------------------------------------------------------- material

SMaterial::SMaterial()
    : ColorMask(15), ThreeBitMode(0), Wireframe(0), SwitchBit0(0), GouraudShading(1), Lighting(0), ZWriteEnable(1),
      BackfaceCulling(1), FrontfaceCulling(0), FogEnable(0), NormalizeNormals(0)
{
}

// Delegating to the default constructor first matters: the assignment drops the current label
// font, so that pointer must already be null.
SMaterial::SMaterial(const SMaterial& other) : SMaterial() { *this = other; }

SMaterial::~SMaterial()
{
    if (LabelFont)
        LabelFont->drop();
}

void SMaterial::setLabelFont(IReferenceCounted* font)
{
    // The new font is grabbed before the old one is dropped. Setting the font already held would
    // otherwise destroy it when this record has the last reference. Null simply clears the font.
    if (font)
        font->grab();
    if (LabelFont)
        LabelFont->drop();
    LabelFont = font;
}

SMaterial& SMaterial::operator=(const SMaterial& other)
{
    // The base class is not assigned, so the target keeps its own reference count.
    if (this == &other)
        return *this;
    MaterialType = other.MaterialType;
    ColourWord = other.ColourWord;
    // Both records now point at the same array, whose owner must keep it alive for as long as
    // either one uses it.
    Values = other.Values;
    ValueCount = other.ValueCount;
    ByteValue = other.ByteValue;
    WordValue = other.WordValue;
    setLabelFont(other.LabelFont);
    AmbientColor = other.AmbientColor;
    DiffuseColor = other.DiffuseColor;
    EmissiveColor = other.EmissiveColor;
    SpecularColor = other.SpecularColor;
    Shininess = other.Shininess;
    MaterialTypeParam = other.MaterialTypeParam;
    MaterialTypeParam2 = other.MaterialTypeParam2;
    Thickness = other.Thickness;
    for (uint32_t i = 0; i < materialLayerCount; ++i)
        TextureLayer[i] = other.TextureLayer[i];
    ZBuffer = other.ZBuffer;
    AntiAliasing = other.AntiAliasing;
    ColorMask = other.ColorMask;
    ThreeBitMode = other.ThreeBitMode;
    Wireframe = other.Wireframe;
    SwitchBit0 = other.SwitchBit0;
    GouraudShading = other.GouraudShading;
    Lighting = other.Lighting;
    ZWriteEnable = other.ZWriteEnable;
    BackfaceCulling = other.BackfaceCulling;
    FrontfaceCulling = other.FrontfaceCulling;
    FogEnable = other.FogEnable;
    NormalizeNormals = other.NormalizeNormals;
    return *this;
}

bool SMaterial::operator!=(const SMaterial& other) const
{
    // Values and LabelFont are compared by address, so equal numbers in two different arrays still
    // make the records differ. A NaN in one of the float fields makes a record differ even from
    // itself.
    const bool differ = ColourWord != other.ColourWord || Values != other.Values || LabelFont != other.LabelFont ||
                        ByteValue != other.ByteValue || MaterialType != other.MaterialType ||
                        !(AmbientColor == other.AmbientColor) || !(DiffuseColor == other.DiffuseColor) ||
                        !(EmissiveColor == other.EmissiveColor) || !(SpecularColor == other.SpecularColor) ||
                        Shininess != other.Shininess || MaterialTypeParam != other.MaterialTypeParam ||
                        MaterialTypeParam2 != other.MaterialTypeParam2 || Thickness != other.Thickness ||
                        ZBuffer != other.ZBuffer || AntiAliasing != other.AntiAliasing || ColorMask != other.ColorMask ||
                        ThreeBitMode != other.ThreeBitMode || Wireframe != other.Wireframe ||
                        SwitchBit0 != other.SwitchBit0 || GouraudShading != other.GouraudShading ||
                        Lighting != other.Lighting || ZWriteEnable != other.ZWriteEnable ||
                        BackfaceCulling != other.BackfaceCulling || FrontfaceCulling != other.FrontfaceCulling ||
                        FogEnable != other.FogEnable || NormalizeNormals != other.NormalizeNormals;
    if (differ)
        return true;
    // The layers come last because they may need a comparison of sixteen matrix elements each.
    for (uint32_t i = 0; i < materialLayerCount; ++i)
        if (TextureLayer[i] != other.TextureLayer[i])
            return true;
    return false;
}

void SMaterial::setSwitch(uint32_t materialSwitch, uint32_t on)
{
    // Reduced to 0 or 1 first, because a one-bit field keeps only the lowest bit: storing 2
    // directly would switch it off.
    const uint8_t bit = on ? 1 : 0;
    // The codes are powers of two but are matched whole, not as a mask. MS_WIREFRAME and
    // MS_LIGHTING combined give 9, which matches no case and changes nothing; set switches one
    // call at a time.
    switch (materialSwitch) {
    case MS_WIREFRAME: Wireframe = bit; break;
    case MS_SWITCH_BIT0: SwitchBit0 = bit; break;
    case MS_GOURAUD: GouraudShading = bit; break;
    case MS_LIGHTING: Lighting = bit; break;
    // The depth test and anti-aliasing fields are whole bytes, so switching them on stores 1
    // whatever larger value they held before; AntiAliasing, for instance, starts at 5.
    case MS_DEPTH_TEST: ZBuffer = bit; break;
    case MS_DEPTH_WRITE: ZWriteEnable = bit; break;
    case MS_BACK_CULL: BackfaceCulling = bit; break;
    case MS_FRONT_CULL: FrontfaceCulling = bit; break;
    case MS_BILINEAR:
        for (SMaterialLayer& l : TextureLayer)
            l.BilinearFilter = bit;
        break;
    case MS_TRILINEAR:
        for (SMaterialLayer& l : TextureLayer)
            l.TrilinearFilter = bit;
        break;
    // This field is a level and not a flag, so on means the largest value, 255.
    case MS_ANISOTROPIC:
        for (SMaterialLayer& l : TextureLayer)
            l.AnisotropicFilter = on ? 255 : 0;
        break;
    case MS_FOG: FogEnable = bit; break;
    case MS_NORMALIZE: NormalizeNormals = bit; break;
    // Here the argument is the mode itself, cut to its low eight bits and stored without a range
    // check, so pass an ETextureWrap value.
    case MS_TEXTURE_WRAP:
        for (SMaterialLayer& l : TextureLayer)
            l.TextureWrap = static_cast<uint8_t>(on);
        break;
    case MS_ANTI_ALIAS: AntiAliasing = bit; break;
    // Turns the four write bits on or off together; a partial mask has to be assigned to ColorMask
    // directly.
    case MS_COLOR_MASK: ColorMask = on ? 15 : 0; break;
    case MS_THREE_BIT_MODE: ThreeBitMode = bit; break;
    default: break;
    }
}

// ---------------------------------------------------------------- attributes

namespace {

// The base name followed by the layer number 1 to 4.
struct NumberedName {
    // Layers count from 0 in code but from 1 in attribute names, so "Texture" with layer 0 becomes
    // "Texture1". The longest base used here, "TrilinearFilter", needs 17 bytes with digit and
    // terminator.
    NumberedName(const char* base, uint32_t layer) { std::snprintf(text, sizeof text, "%s%u", base, layer + 1); }
    // The text lives inside the object, so a pointer taken from a temporary holds only until the
    // end of the full expression, long enough for the call it is passed to.
    char text[40];
};

} // namespace

void writeMaterialAttributes(const SMaterial& m, vxl::IAttributes* a)
{
    if (!a)
        return;
    // The type is stored by its built-in name, while reading searches the list its caller
    // supplies.
    a->addEnum("Type", static_cast<int32_t>(m.MaterialType), materialTypeNames);
    a->addColor("Ambient", m.AmbientColor);
    a->addColor("Diffuse", m.DiffuseColor);
    a->addColor("Emissive", m.EmissiveColor);
    a->addColor("Specular", m.SpecularColor);
    a->addFloat("Shininess", m.Shininess);
    a->addFloat("Param1", m.MaterialTypeParam);
    a->addFloat("Param2", m.MaterialTypeParam2);
    for (uint32_t i = 0; i < materialLayerCount; ++i)
        a->addTexture(NumberedName("Texture", i).text, m.TextureLayer[i].Texture);
    a->addBool("Wireframe", m.Wireframe);
    a->addBool("GouraudShading", m.GouraudShading);
    a->addBool("Lighting", m.Lighting);
    a->addBool("DepthWrite", m.ZWriteEnable);
    // Written as an integer, like anti-aliasing and the colour mask, because the field can hold
    // more than 0 and 1.
    a->addInt("DepthTest", m.ZBuffer);
    a->addBool("BackfaceCulling", m.BackfaceCulling);
    a->addBool("FrontfaceCulling", m.FrontfaceCulling);
    a->addBool("FogEnable", m.FogEnable);
    a->addBool("NormalizeNormals", m.NormalizeNormals);
    a->addInt("AntiAliasing", m.AntiAliasing);
    a->addInt("ColorMask", m.ColorMask);
    for (uint32_t i = 0; i < materialLayerCount; ++i)
        a->addBool(NumberedName("BilinearFilter", i).text, m.TextureLayer[i].BilinearFilter);
    for (uint32_t i = 0; i < materialLayerCount; ++i)
        a->addBool(NumberedName("TrilinearFilter", i).text, m.TextureLayer[i].TrilinearFilter);
    for (uint32_t i = 0; i < materialLayerCount; ++i)
        a->addInt(NumberedName("Anisotropy", i).text, m.TextureLayer[i].AnisotropicFilter);
    for (uint32_t i = 0; i < materialLayerCount; ++i)
        a->addEnum(NumberedName("TextureWrap", i).text, m.TextureLayer[i].TextureWrap, textureWrapNames);
    for (uint32_t i = 0; i < materialLayerCount; ++i)
        a->addInt(NumberedName("LevelBias", i).text, m.TextureLayer[i].LODBias);
}

void readMaterialAttributes(SMaterial& m, vxl::IAttributes* a, const char* const* typeNames, uint32_t typeCount)
{
    if (!a)
        return;
    m.MaterialType = 0;
    const stringc type = a->getString("Type");
    for (uint32_t i = 0; typeNames && i < typeCount; ++i) {
        // Lengths are compared first so that a name cannot match a longer one that begins with it:
        // "blend_alpha" finds 13 in the built-in list, not "blend_alpha_test" at 14. Null entries
        // are skipped, and the first match wins.
        if (typeNames[i] && std::strlen(typeNames[i]) == type.size() && std::memcmp(typeNames[i], type.c_str(), type.size()) == 0) {
            m.MaterialType = i;
            break;
        }
    }
    m.AmbientColor = a->getColor("Ambient");
    m.DiffuseColor = a->getColor("Diffuse");
    m.EmissiveColor = a->getColor("Emissive");
    m.SpecularColor = a->getColor("Specular");
    m.Shininess = a->getFloat("Shininess");
    m.MaterialTypeParam = a->getFloat("Param1");
    m.MaterialTypeParam2 = a->getFloat("Param2");
    // The layer stores the pointer without taking a reference of its own.
    for (uint32_t i = 0; i < materialLayerCount; ++i)
        m.TextureLayer[i].Texture = a->getTexture(NumberedName("Texture", i).text);
    m.Wireframe = a->getBool("Wireframe");
    m.GouraudShading = a->getBool("GouraudShading");
    m.Lighting = a->getBool("Lighting");
    m.ZWriteEnable = a->getBool("DepthWrite");
    // Only the low eight bits survive the cast, so 256 reads as 0.
    m.ZBuffer = static_cast<uint8_t>(a->getInt("DepthTest"));
    m.BackfaceCulling = a->getBool("BackfaceCulling");
    m.FrontfaceCulling = a->getBool("FrontfaceCulling");
    m.FogEnable = a->getBool("FogEnable");
    m.NormalizeNormals = a->getBool("NormalizeNormals");
    m.AntiAliasing = static_cast<uint8_t>(a->getInt("AntiAliasing"));
    // Unlike the fields above, the mask keeps its current value when the attribute is absent.
    // Larger numbers are cut to four bits, so 31 reads as 15.
    if (a->contains("ColorMask"))
        m.ColorMask = static_cast<uint8_t>(a->getInt("ColorMask") & 15);
    // One unnumbered attribute sets the four layers together and takes precedence: the numbered
    // ones that writeMaterialAttributes produces are then not looked at. The trilinear and
    // anisotropy settings follow the same rule.
    if (a->contains("BilinearFilter")) {
        const bool on = a->getBool("BilinearFilter");
        for (SMaterialLayer& l : m.TextureLayer)
            l.BilinearFilter = on;
    } else {
        for (uint32_t i = 0; i < materialLayerCount; ++i)
            m.TextureLayer[i].BilinearFilter = a->getBool(NumberedName("BilinearFilter", i).text);
    }
    if (a->contains("TrilinearFilter")) {
        const bool on = a->getBool("TrilinearFilter");
        for (SMaterialLayer& l : m.TextureLayer)
            l.TrilinearFilter = on;
    } else {
        for (uint32_t i = 0; i < materialLayerCount; ++i)
            m.TextureLayer[i].TrilinearFilter = a->getBool(NumberedName("TrilinearFilter", i).text);
    }
    if (a->contains("Anisotropy")) {
        // The unnumbered form is a plain on or off and maps to 255 or 0, as in setSwitch; the
        // numbered form carries the actual level.
        const uint8_t level = a->getBool("Anisotropy") ? 255 : 0;
        for (SMaterialLayer& l : m.TextureLayer)
            l.AnisotropicFilter = level;
    } else {
        for (uint32_t i = 0; i < materialLayerCount; ++i)
            m.TextureLayer[i].AnisotropicFilter = static_cast<uint8_t>(a->getInt(NumberedName("Anisotropy", i).text));
    }
    for (uint32_t i = 0; i < materialLayerCount; ++i) {
        // The index is kept signed until the check below, because a negative result cast straight
        // to uint8_t would become a large wrap code.
        const int32_t wrap = a->getEnumIndex(NumberedName("TextureWrap", i).text, textureWrapNames);
        // A missing or unknown wrap name reads as the first mode.
        m.TextureLayer[i].TextureWrap = static_cast<uint8_t>(wrap < 0 ? 0 : wrap);
        m.TextureLayer[i].LODBias = static_cast<int8_t>(a->getInt(NumberedName("LevelBias", i).text));
    }
}

} // namespace vxr
} // namespace vxe
