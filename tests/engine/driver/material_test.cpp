/*
 * Pins the behaviour of the material record: its defaults, its switch codes, comparison, copying,
 * and the trip through a set of named attributes. Two lifetimes matter throughout: a material
 * holds a counted reference on its label font, while its texture layers keep bare pointers. A
 * layer's texture matrix is made by the first non-const access, so merely asking for it can change
 * how two records compare. The attribute functions cover only part of the record, and the tests
 * show which fields stay outside.
 */
#include "engine/driver/material.h"

#include <gtest/gtest.h>

#include "engine/attributes/attributes.h"

using namespace vxe;
using namespace vxe::vxr;

namespace {

class FakeTexture : public ITexture {
public:
    const stringw& getName() const override { return name; }
    stringw name{u"bricks.png"};
};

// A bare counted object plays the label font, so tests can read how many references are held on
// it.
class Counted : public IReferenceCounted {};

} // namespace

TEST(Material, Defaults)
{
    SMaterial m;
    EXPECT_EQ(1, m.getReferenceCount());
    EXPECT_EQ(0u, m.MaterialType);
    EXPECT_EQ(0xFFFFFFFFu, m.ColourWord);
    EXPECT_EQ(nullptr, m.Values);
    EXPECT_EQ(0xFFFFFFFFu, m.AmbientColor.color);
    EXPECT_EQ(0xFFFFFFFFu, m.DiffuseColor.color);
    EXPECT_EQ(0xFF000000u, m.EmissiveColor.color);
    EXPECT_EQ(0xFF000000u, m.SpecularColor.color);
    EXPECT_EQ(1.0f, m.Thickness);
    EXPECT_EQ(1, m.ZBuffer);
    EXPECT_EQ(5, m.AntiAliasing);
    EXPECT_EQ(15, m.ColorMask);
    EXPECT_EQ(0, m.Wireframe);
    EXPECT_EQ(1, m.GouraudShading);
    EXPECT_EQ(0, m.Lighting);
    EXPECT_EQ(1, m.ZWriteEnable);
    EXPECT_EQ(1, m.BackfaceCulling);
    EXPECT_EQ(0, m.FrontfaceCulling);
    for (const SMaterialLayer& l : m.TextureLayer) {
        EXPECT_EQ(nullptr, l.Texture);
        EXPECT_EQ(1, l.BilinearFilter);
        EXPECT_EQ(0, l.TrilinearFilter);
        // A layer without a stored matrix still answers with an identity one when read through a
        // const reference.
        EXPECT_FALSE(l.hasTextureMatrix());
        EXPECT_TRUE(l.textureMatrix().isNearIdentity());
    }
    EXPECT_STREQ("opaque", materialTypeNames[0]);
    EXPECT_STREQ("single_texture_blend", materialTypeNames[23]);
    // A null entry closes the table after the 24 names, 0 to 23.
    EXPECT_EQ(nullptr, materialTypeNames[24]);
}

TEST(Material, Switches)
{
    // Each check gets the value that was set and says what the fields must then hold. Some fields
    // take a wider value for on: 255 for anisotropy and 15 for the colour mask. Layer switches are
    // checked beyond the first layer because they must reach the others too.
    struct Case { uint32_t code; bool (*check)(const SMaterial&, bool on); };
    const Case cases[] = {
        {MS_WIREFRAME, [](const SMaterial& m, bool on) { return m.Wireframe == on; }},
        {MS_SWITCH_BIT0, [](const SMaterial& m, bool on) { return m.SwitchBit0 == on; }},
        {MS_GOURAUD, [](const SMaterial& m, bool on) { return m.GouraudShading == on; }},
        {MS_LIGHTING, [](const SMaterial& m, bool on) { return m.Lighting == on; }},
        {MS_DEPTH_TEST, [](const SMaterial& m, bool on) { return m.ZBuffer == (on ? 1 : 0); }},
        {MS_DEPTH_WRITE, [](const SMaterial& m, bool on) { return m.ZWriteEnable == on; }},
        {MS_BACK_CULL, [](const SMaterial& m, bool on) { return m.BackfaceCulling == on; }},
        {MS_FRONT_CULL, [](const SMaterial& m, bool on) { return m.FrontfaceCulling == on; }},
        {MS_BILINEAR, [](const SMaterial& m, bool on) { return m.TextureLayer[0].BilinearFilter == on && m.TextureLayer[3].BilinearFilter == on; }},
        {MS_TRILINEAR, [](const SMaterial& m, bool on) { return m.TextureLayer[0].TrilinearFilter == on && m.TextureLayer[3].TrilinearFilter == on; }},
        {MS_ANISOTROPIC, [](const SMaterial& m, bool on) { return m.TextureLayer[2].AnisotropicFilter == (on ? 255 : 0); }},
        {MS_FOG, [](const SMaterial& m, bool on) { return m.FogEnable == on; }},
        {MS_NORMALIZE, [](const SMaterial& m, bool on) { return m.NormalizeNormals == on; }},
        {MS_ANTI_ALIAS, [](const SMaterial& m, bool on) { return m.AntiAliasing == (on ? 1 : 0); }},
        {MS_COLOR_MASK, [](const SMaterial& m, bool on) { return m.ColorMask == (on ? 15 : 0); }},
        {MS_THREE_BIT_MODE, [](const SMaterial& m, bool on) { return m.ThreeBitMode == (on ? 1 : 0); }},
    };
    // Both values are tried because a default may already match one of them. Gouraud shading
    // starts at 1, so the off case is the one that shows its switch working.
    for (const Case& c : cases)
        for (bool on : {true, false}) {
            SMaterial m;
            m.setSwitch(c.code, on);
            EXPECT_TRUE(c.check(m, on)) << c.code << " " << on;
        }
    SMaterial w;
    // Wrapping takes a mode instead of on or off, and the one call sets it on every layer.
    w.setSwitch(MS_TEXTURE_WRAP, TEXTURE_CLAMP_MIRROR);
    for (const SMaterialLayer& l : w.TextureLayer)
        EXPECT_EQ(TEXTURE_CLAMP_MIRROR, l.TextureWrap);
    SMaterial other;
    // Codes that match no switch are ignored, so the record still equals a default one.
    other.setSwitch(3, true);
    other.setSwitch(1u << 17, true);
    EXPECT_TRUE(other == SMaterial());
}

TEST(Material, Equality)
{
    float values[2] = {1, 2};
    // The change is made to one record while the other keeps its defaults. ValueCount and
    // WordValue take no part in the comparison. A texture matrix counts only when both sides have
    // one, so even a moved matrix on one side leaves the records equal.
    struct Case { const char* what; void (*change)(SMaterial&, float*); bool equal; };
    const Case cases[] = {
        {"nothing", [](SMaterial&, float*) {}, true},
        {"value count only", [](SMaterial& m, float*) { m.ValueCount = 7; }, true},
        {"word field only", [](SMaterial& m, float*) { m.WordValue = 7; }, true},
        {"value pointer", [](SMaterial& m, float* v) { m.Values = v; }, false},
        {"colour word", [](SMaterial& m, float*) { m.ColourWord = 1; }, false},
        {"byte field", [](SMaterial& m, float*) { m.ByteValue = 1; }, false},
        {"type", [](SMaterial& m, float*) { m.MaterialType = 13; }, false},
        {"specular", [](SMaterial& m, float*) { m.SpecularColor = SColor32(1); }, false},
        {"thickness", [](SMaterial& m, float*) { m.Thickness = 2; }, false},
        {"three-bit mode", [](SMaterial& m, float*) { m.ThreeBitMode = 3; }, false},
        {"switch bit 0", [](SMaterial& m, float*) { m.SwitchBit0 = 1; }, false},
        {"layer bias", [](SMaterial& m, float*) { m.TextureLayer[3].LODBias = -1; }, false},
        {"layer wrap", [](SMaterial& m, float*) { m.TextureLayer[1].TextureWrap = 2; }, false},
        {"identity matrix on one side", [](SMaterial& m, float*) { m.TextureLayer[0].textureMatrix(); }, true},
        {"other matrix on one side", [](SMaterial& m, float*) { m.TextureLayer[0].textureMatrix()[12] = 5; }, true},
    };
    for (const Case& c : cases) {
        SMaterial a, b;
        c.change(a, values);
        EXPECT_EQ(c.equal, a == b) << c.what;
        EXPECT_EQ(!c.equal, a != b) << c.what;
    }
    // Matrices on both sides are compared.
    SMaterial a, b;
    // The bare call on b is enough to give it an identity matrix. Now both sides have one, and 5
    // against 0 in element 12 makes the records differ until b gets the same 5.
    a.TextureLayer[0].textureMatrix()[12] = 5;
    b.TextureLayer[0].textureMatrix();
    EXPECT_TRUE(a != b);
    b.TextureLayer[0].textureMatrix()[12] = 5;
    EXPECT_TRUE(a == b);
    // The label font: same object or not.
    Counted* font = new Counted;
    a.setLabelFont(font);
    EXPECT_TRUE(a != b);
    b.setLabelFont(font);
    EXPECT_TRUE(a == b);
    // The test, a and b hold one reference each.
    EXPECT_EQ(3, font->getReferenceCount());
    font->drop();
}

TEST(Material, Assignment)
{
    // The font is created with new because its count decides when it ends. The texture is a plain
    // local, so nothing may be left holding or dropping it.
    Counted* font = new Counted;
    FakeTexture tex;
    float values[1] = {3};
    SMaterial src;
    src.MaterialType = 12;
    src.ColourWord = 0x11223344u;
    src.Values = values;
    src.ValueCount = 1;
    src.ByteValue = 9;
    src.WordValue = 99;
    src.setLabelFont(font);
    src.DiffuseColor = SColor32(0x01020304u);
    src.Shininess = 2.5f;
    src.Thickness = 3;
    src.ZBuffer = 0;
    src.ThreeBitMode = 5;
    src.SwitchBit0 = 1;
    src.TextureLayer[2].Texture = &tex;
    src.TextureLayer[2].textureMatrix()[13] = 4;
    src.TextureLayer[2].LODBias = -3;
    src.setSwitch(MS_TRILINEAR, true);

    SMaterial* dst = new SMaterial;
    // Raises the target's count to 2, so that a count copied from the source, which has 1, would
    // be seen.
    dst->grab();
    *dst = src;
    EXPECT_EQ(2, dst->getReferenceCount()); // the count is not copied
    EXPECT_TRUE(*dst == src);
    EXPECT_EQ(99u, dst->WordValue);
    EXPECT_EQ(1u, dst->ValueCount);
    EXPECT_EQ(values, dst->Values);
    EXPECT_EQ(font, dst->labelFont());
    EXPECT_EQ(3, font->getReferenceCount());
    EXPECT_EQ(&tex, dst->TextureLayer[2].Texture);
    // This has to be asked before the next line, since a non-const textureMatrix call would itself
    // create an identity matrix.
    ASSERT_TRUE(dst->TextureLayer[2].hasTextureMatrix());
    EXPECT_EQ(4.0f, dst->TextureLayer[2].textureMatrix()[13]);
    EXPECT_EQ(1, tex.getReferenceCount()); // layers hold no reference

    // Assigning back a record without matrices frees the target's.
    *dst = SMaterial();
    EXPECT_FALSE(dst->TextureLayer[2].hasTextureMatrix());
    // The overwritten material gives its font back, which leaves the references of the test and
    // src.
    EXPECT_EQ(2, font->getReferenceCount());
    *dst = *dst;
    // The self-assignment just above must leave the record usable. The two drops match the new and
    // the grab.
    dst->drop();
    dst->drop();

    SMaterial copy(src);
    EXPECT_TRUE(copy == src);
    // The copy constructor takes a font reference of its own, as assignment does.
    EXPECT_EQ(3, font->getReferenceCount());
    font->drop();
}

TEST(Material, AttributesOfADefaultMaterial)
{
    SMaterial m;
    vxl::CAttributes a;
    writeMaterialAttributes(m, &a);
    // The order is part of the check. Layer values are grouped by field, with suffixes 1 to 4 for
    // layers 0 to 3. The list comes to 43 names: 8 general ones, 4 textures, 11 render states and
    // 20 further layer values.
    const char* names[] = {"Type", "Ambient", "Diffuse", "Emissive", "Specular", "Shininess", "Param1", "Param2",
                           "Texture1", "Texture2", "Texture3", "Texture4", "Wireframe", "GouraudShading", "Lighting",
                           "DepthWrite", "DepthTest", "BackfaceCulling", "FrontfaceCulling", "FogEnable",
                           "NormalizeNormals", "AntiAliasing", "ColorMask", "BilinearFilter1", "BilinearFilter2",
                           "BilinearFilter3", "BilinearFilter4", "TrilinearFilter1", "TrilinearFilter2",
                           "TrilinearFilter3", "TrilinearFilter4", "Anisotropy1", "Anisotropy2", "Anisotropy3",
                           "Anisotropy4", "TextureWrap1", "TextureWrap2", "TextureWrap3", "TextureWrap4", "LevelBias1",
                           "LevelBias2", "LevelBias3", "LevelBias4"};
    ASSERT_EQ(sizeof names / sizeof names[0], a.count());
    for (uint32_t i = 0; i < a.count(); ++i)
        EXPECT_STREQ(names[i], a.nameAt(i));
    EXPECT_EQ(vxl::AttributeKind::Enum, a.kindOf("Type"));
    // The type is stored by name and not by number, so type 0 is written as opaque.
    EXPECT_STREQ("opaque", a.getEnum("Type"));
    EXPECT_EQ(0xFFFFFFFFu, a.getColor("Ambient").color);
    EXPECT_EQ(0xFFFFFFFFu, a.getColor("Diffuse").color);
    EXPECT_EQ(0xFF000000u, a.getColor("Emissive").color);
    EXPECT_EQ(0xFF000000u, a.getColor("Specular").color);
    // These three are integers because they hold more than on and off; the round trip below uses
    // 3, 2 and 6 for them.
    EXPECT_EQ(1, a.getInt("DepthTest"));
    EXPECT_EQ(5, a.getInt("AntiAliasing"));
    EXPECT_EQ(15, a.getInt("ColorMask"));
    for (const char* on : {"GouraudShading", "DepthWrite", "BackfaceCulling", "BilinearFilter1", "BilinearFilter4"})
        EXPECT_TRUE(a.getBool(on)) << on;
    for (const char* off : {"Wireframe", "Lighting", "FrontfaceCulling", "FogEnable", "NormalizeNormals", "TrilinearFilter2"})
        EXPECT_FALSE(a.getBool(off)) << off;
    EXPECT_STREQ("texture_clamp_repeat", a.getEnum("TextureWrap3"));
    // The entry exists even though the layer has no texture.
    EXPECT_EQ(vxl::AttributeKind::Texture, a.kindOf("Texture1"));
}

TEST(Material, AttributeRoundTrip)
{
    FakeTexture tex;
    SMaterial m;
    // Values are chosen away from the defaults, such as ZBuffer 3 instead of 1, so that a lost
    // field shows. Layer fields are set on single, differing layers, so that a wrong suffix shows
    // as well.
    m.MaterialType = 13;
    m.AmbientColor = SColor32(0x10203040u);
    m.SpecularColor = SColor32(0x50607080u);
    m.Shininess = 20.5f;
    m.MaterialTypeParam = 0.25f;
    m.MaterialTypeParam2 = -1.0f;
    m.TextureLayer[1].Texture = &tex;
    m.Wireframe = 1;
    m.GouraudShading = 0;
    m.Lighting = 1;
    m.ZWriteEnable = 0;
    m.ZBuffer = 3;
    m.BackfaceCulling = 0;
    m.FrontfaceCulling = 1;
    m.FogEnable = 1;
    m.NormalizeNormals = 1;
    m.AntiAliasing = 2;
    m.ColorMask = 6;
    m.TextureLayer[0].BilinearFilter = 0;
    m.TextureLayer[3].TrilinearFilter = 1;
    m.TextureLayer[2].AnisotropicFilter = 8;
    m.TextureLayer[1].TextureWrap = TEXTURE_CLAMP_CLAMP_TO_BORDER;
    m.TextureLayer[3].LODBias = -2;
    // Not written: these keep the target's values.
    m.ColourWord = 1;
    m.Thickness = 4;
    m.ThreeBitMode = 2;
    m.SwitchBit0 = 1;

    vxl::CAttributes a;
    writeMaterialAttributes(m, &a);
    SMaterial back;
    // 7 is neither the default 1 nor the source's 4, so finding it afterwards proves that reading
    // leaves the field alone.
    back.Thickness = 7;
    // The type travels as a name and is looked up in this table; its position there, 13, becomes
    // the type again.
    readMaterialAttributes(back, &a, materialTypeNames, builtInMaterialTypeCount);
    EXPECT_EQ(13u, back.MaterialType);
    EXPECT_EQ(0x10203040u, back.AmbientColor.color);
    EXPECT_EQ(0x50607080u, back.SpecularColor.color);
    EXPECT_EQ(20.5f, back.Shininess);
    EXPECT_EQ(0.25f, back.MaterialTypeParam);
    EXPECT_EQ(-1.0f, back.MaterialTypeParam2);
    EXPECT_EQ(&tex, back.TextureLayer[1].Texture);
    EXPECT_EQ(nullptr, back.TextureLayer[0].Texture);
    EXPECT_EQ(7.0f, back.Thickness);
    EXPECT_EQ(0xFFFFFFFFu, back.ColourWord);
    EXPECT_EQ(0, back.ThreeBitMode);
    EXPECT_EQ(0, back.SwitchBit0);
    // With the unwritten fields aligned, the records are equal.
    back.ColourWord = 1;
    back.Thickness = 4;
    back.ThreeBitMode = 2;
    back.SwitchBit0 = 1;
    // The comparison also covers fields not checked one by one above, such as the wrap mode and
    // the level bias.
    EXPECT_TRUE(back == m);
}

TEST(Material, ReadingPartialAttributeSets)
{
    // Unknown type: 0. Missing attributes read as the set's defaults; the
    // plain filter names switch all four layers at once; a missing ColorMask keeps the mask.
    vxl::CAttributes a;
    a.addString("Type", "no_such_renderer");
    a.addBool("BilinearFilter", false);
    a.addBool("TrilinearFilter", true);
    a.addBool("Anisotropy", true);
    SMaterial m;
    // Neither preset is a default: the unknown name must bring the type from 5 back to 0, while
    // the mask of 9 must survive.
    m.MaterialType = 5;
    m.ColorMask = 9;
    readMaterialAttributes(m, &a, materialTypeNames, builtInMaterialTypeCount);
    EXPECT_EQ(0u, m.MaterialType);
    EXPECT_EQ(9, m.ColorMask);
    // Comes out as 0 because the set has no Ambient, and not as the 0xFFFFFFFF of a new material.
    EXPECT_EQ(0u, m.AmbientColor.color);
    EXPECT_EQ(0, m.GouraudShading);
    EXPECT_EQ(0, m.ZBuffer);
    for (const SMaterialLayer& l : m.TextureLayer) {
        EXPECT_EQ(0, l.BilinearFilter);
        EXPECT_EQ(1, l.TrilinearFilter);
        // A boolean true becomes 255, the same value that the switch code sets.
        EXPECT_EQ(255, l.AnisotropicFilter);
        EXPECT_EQ(TEXTURE_CLAMP_REPEAT, l.TextureWrap);
    }
    // The name must match in full: a prefix of a renderer name is no match.
    vxl::CAttributes b;
    // This is the start of blend_alpha, which is entry 13 and is found once the full name is set
    // below.
    b.addString("Type", "blend");
    readMaterialAttributes(m, &b, materialTypeNames, builtInMaterialTypeCount);
    EXPECT_EQ(0u, m.MaterialType);
    b.setString("Type", "blend_alpha");
    readMaterialAttributes(m, &b, materialTypeNames, builtInMaterialTypeCount);
    EXPECT_EQ(13u, m.MaterialType);
}
