// Materials, effects, profiles, shading, parameters, values, annotations,
// images, samplers and surfaces.
#include <gtest/gtest.h>

#include "collada_test_util.h"

using namespace colladatest;

namespace {

// Each test turns a small XML fragment into one reader object through readAs, then checks that
// object's fields. Together they pin the rules for repeated and missing children: some elements
// keep the first occurrence, some the last, and others collect all of them in document order. They
// also fix what a field holds when its element is absent, empty or unknown. Samplers and profiles
// take their kind as an extra readAs argument, while the other types need just the text.
TEST(ColladaMaterial, FirstEffectInstanceWithHintsAndSetParams)
{
    auto m = readAs<CColladaMaterial>(R"(<material id="m">
        <instance_effect url="#fx">
            <technique_hint platform="PC" profile="GLSL" ref="#t"/>
            <setparam ref="p"><float>1</float></setparam>
        </instance_effect>
        <instance_effect url="#second"><technique_hint/><setparam/></instance_effect>
    </material>)");
    ASSERT_TRUE(m->instanceEffect);
    const auto& ie = *m->instanceEffect;
    EXPECT_EQ(str(ie.url), "fx");
    // Size 1 also shows that the empty hint and setparam of the second instance_effect were not
    // merged into the first one.
    ASSERT_EQ(ie.techniqueHints.size(), 1u);
    // The hint's ref keeps its leading '#', whereas the url of the instance above loses it: "#fx"
    // becomes "fx" but "#t" stays "#t".
    EXPECT_EQ(str(ie.techniqueHints[0]->ref), "#t");
    EXPECT_EQ(str(ie.techniqueHints[0]->platform), "PC");
    ASSERT_EQ(ie.setParams.size(), 1u);
    EXPECT_EQ(ie.setParams[0]->value.type, FxValueType::Float);

    m = readAs<CColladaMaterial>(R"(<material><instance_effect url="#e"/></material>)");
    EXPECT_EQ(str(m->instanceEffect->url), "e");
    EXPECT_TRUE(m->instanceEffect->techniqueHints.empty());
}

TEST(ColladaEffect, ProfilesOfEveryKindInOneList)
{
    // Six profile elements go in and five come out. profile_GLESX is not a known name, although it
    // begins with profile_GLES, so a match on the prefix alone would fail here.
    auto e = readAs<CColladaEffect>(R"(<effect id="fx">
        <annotate name="a"><string>s</string></annotate>
        <image id="i"/>
        <newparam sid="n"><float>1</float></newparam>
        <profile_GLSL/><profile_COMMON platform="PC"/><profile_GLESX><technique/></profile_GLESX><profile_GLSL/><profile_CG/><profile_GLES/>
    </effect>)");
    EXPECT_EQ(e->annotations.size(), 1u);
    EXPECT_EQ(e->images.size(), 1u);
    EXPECT_EQ(e->newParams.size(), 1u);
    ASSERT_EQ(e->profiles.size(), 5u);
    // Kinds in document order with the unknown element left out. GLSL appears twice because
    // profiles are collected, not limited to one per kind.
    const ProfileKind kinds[] = {ProfileKind::Glsl, ProfileKind::Common, ProfileKind::Glsl, ProfileKind::Cg,
                                 ProfileKind::Gles};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(e->profiles[i]->kind, kinds[i]) << i;
    EXPECT_EQ(str(e->profiles[1]->platform), "PC");
}

TEST(ColladaProfile, TechniquesShadingCodeAndIncludes)
{
    // The first technique packs the repeat rules into one fragment: two diffuse entries, two
    // shading models and two code elements. The second technique has a pass but no shading model,
    // and the third has two different models.
    auto p = readAs<CColladaProfileFx>(R"(<profile_COMMON>
        <newparam sid="surf"><surface type="2D"><init_from>img</init_from></surface></newparam>
        <technique sid="t">
            <phong>
                <diffuse><texture texture="samp" texcoord="UV0"/></diffuse>
                <specular><color>0.5 0.5 0.5 1</color></specular>
                <shininess><param ref="#shine"/></shininess>
                <transparent opaque="A_ONE"><color>1 1 1</color></transparent>
                <emission/>
                <diffuse><color>9 9 9 9</color></diffuse>
                <reflectivity><float>0.25</float><color>1 2</color></reflectivity>
            </phong>
            <phong/>
            <code>first</code><code>second</code>
            <include sid="inc" url="#file"/>
        </technique>
        <technique><pass><shader/></pass></technique>
        <technique><lambert/><phong><diffuse/></phong></technique>
        <code>a</code><code>b</code>
    </profile_COMMON>)",
                                            ProfileKind::Common);
    ASSERT_EQ(p->newParams.size(), 1u);
    ASSERT_EQ(p->techniques.size(), 3u);
    const CColladaTechniqueFx& t = *p->techniques[0];
    ASSERT_TRUE(t.shading);
    const CColladaColorFx& s = *t.shading;
    // The empty second phong does not replace the first. If it did, the entries checked below
    // would be missing.
    EXPECT_EQ(s.model, ShadingModel::Phong);
    ASSERT_TRUE(s.diffuse);
    EXPECT_EQ(str(s.diffuse->texture), "samp");
    EXPECT_EQ(str(s.diffuse->texcoord), "UV0");
    EXPECT_EQ(s.diffuse->color[0], 0.0f) << "the second diffuse is skipped";
    ASSERT_TRUE(s.specular);
    EXPECT_EQ(s.specular->color[3], 1.0f);
    ASSERT_TRUE(s.shininess);
    // A param reference is stored without its '#', and the numeric value beside it stays 0 because
    // the entry held no float.
    EXPECT_EQ(str(s.shininess->param), "shine");
    EXPECT_EQ(s.shininess->value, 0.0f);
    ASSERT_TRUE(s.transparent);
    EXPECT_EQ(str(s.transparent->opaque), "A_ONE");
    EXPECT_EQ(s.transparent->color[2], 1.0f);
    // Three numbers were given for four components, so the missing alpha stays 0 and is not filled
    // with 1.
    EXPECT_EQ(s.transparent->color[3], 0.0f);
    // An empty entry still creates an object, with zero colour and empty texture name. Absence is
    // expressed by a null entry instead, as for ambient below.
    ASSERT_TRUE(s.emission);
    EXPECT_EQ(s.emission->color[0], 0.0f);
    EXPECT_EQ(str(s.emission->texture), "");
    ASSERT_TRUE(s.reflectivity);
    EXPECT_EQ(s.reflectivity->value, 0.25f) << "a colour in a float entry is skipped";
    EXPECT_FALSE(s.ambient);
    // Code follows the opposite rule to the shading entries: the last element wins, so "first" is
    // overwritten. The same holds at profile level, where "b" replaces "a".
    EXPECT_EQ(str(t.code), "second");
    ASSERT_EQ(t.includes.size(), 1u);
    EXPECT_EQ(str(t.includes[0].url), "file");
    EXPECT_FALSE(p->techniques[1]->shading);
    ASSERT_TRUE(p->techniques[2]->shading);
    // The lambert comes first in its technique, so the phong after it is ignored, whatever it
    // contains.
    EXPECT_EQ(p->techniques[2]->shading->model, ShadingModel::Lambert);
    EXPECT_EQ(str(p->code), "b");
}

TEST(ColladaParams, ValuesByElement)
{
    // The fragment holds two value elements. The float3 comes first and is kept, so the later
    // float must change neither the type nor the count.
    auto n = readAs<CColladaNewParamFx>(
        R"(<newparam sid="p"><annotate name="a"/><semantic>DIFFUSE</semantic><modifier>CONST</modifier><float3>1 2 3</float3><float>9</float></newparam>)");
    EXPECT_EQ(str(n->id), "p");
    EXPECT_EQ(str(n->semantic), "DIFFUSE");
    EXPECT_EQ(str(n->modifier), "CONST");
    EXPECT_EQ(n->annotations.size(), 1u);
    EXPECT_EQ(n->value.type, FxValueType::Float3);
    EXPECT_EQ(n->value.count, 3u);
    EXPECT_EQ(n->value.floats()[2], 3.0f);

    // Each row gives a value element, the type expected for it and the expected count. For number
    // types the count is how many numbers were read, not the width in the name: bool3 with two
    // words gives 2. The non-numeric types listed here give 1.
    struct Case {
        const char* element;
        FxValueType type;
        uint32_t count;
    } cases[] = {
        {"<float4x4>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</float4x4>", FxValueType::Other, 1},
        {"<int2>4 5</int2>", FxValueType::Int2, 2},
        {"<bool3>true false</bool3>", FxValueType::Bool3, 2},
        {"<enum>LINEAR</enum>", FxValueType::Enum, 1},
        {"<connect_param ref=\"x\">y</connect_param>", FxValueType::ConnectParam, 1},
        {"<sampler2D><source>surf</source></sampler2D>", FxValueType::Sampler, 1},
        {"<surface type=\"2D\"/>", FxValueType::Surface, 1},
        {"<array length=\"1\"><int>1</int></array>", FxValueType::Array, 1},
        {"<usertype source=\"S\"/>", FxValueType::UserType, 1},
    };
    for (const Case& c : cases) {
        // The fragment is put together at run time, so every row goes through the same newparam
        // path as a real parameter.
        auto p = readAs<CColladaNewParamFx>(std::string("<newparam>") + c.element + "</newparam>");
        EXPECT_EQ(p->value.type, c.type) << c.element;
        EXPECT_EQ(p->value.count, c.count) << c.element;
    }
    // A type reported as Other keeps its text unparsed, including the line break between the two
    // rows.
    auto other = readAs<CColladaNewParamFx>("<newparam><float4x4>1 0\n0 1</float4x4></newparam>");
    EXPECT_EQ(str(*other->value.text()), "1 0\n0 1");
    auto sampler = readAs<CColladaNewParamFx>("<newparam><sampler2D/></newparam>");
    ASSERT_NE(sampler->value.sampler(), nullptr);
    EXPECT_EQ(sampler->value.sampler()->kind, SamplerKind::Sampler2D);
    // The sampler points back to the param that holds it, so the param has to outlive any use of
    // that pointer.
    EXPECT_EQ(sampler->value.sampler()->parent, sampler.get());
    // Asking for the wrong kind of value gives null instead of reinterpreting the stored one, so
    // callers can test the result.
    EXPECT_EQ(sampler->value.surface(), nullptr);
}

TEST(ColladaParams, NumberEntriesBeyondTheCountReadAreZero)
{
    // Two numbers in a float4 give count 2, and slots 2 and 3 can still be read as zero. Code that
    // takes the full width without looking at count relies on this.
    auto p = readAs<CColladaNewParamFx>("<newparam><float4>2 3</float4></newparam>");
    ASSERT_EQ(p->value.count, 2u);
    EXPECT_EQ(p->value.floats()[2], 0.0f);
    EXPECT_EQ(p->value.floats()[3], 0.0f);
    auto a = readAs<CColladaAnnotate>("<annotate><int4>7</int4></annotate>");
    ASSERT_EQ(a->count, 1u);
    EXPECT_EQ(a->ints()[3], 0);
    // An empty element is the lower limit: the count is 0 and the first slot already reads false.
    auto b = readAs<CColladaAnnotate>("<annotate><bool4/></annotate>");
    EXPECT_EQ(b->count, 0u);
    EXPECT_FALSE(b->bools()[0]);
}

TEST(ColladaParams, SetParamArraysUserTypesAndAnnotations)
{
    // As with newparam, the first value element decides, so the int 3 is kept and the float after
    // it is ignored.
    auto s = readAs<CColladaSetParamFx>(
        R"(<setparam ref="r" program="prog"><annotate name="x"/><int>3</int><float>1</float></setparam>)");
    EXPECT_EQ(str(s->ref), "r");
    EXPECT_EQ(str(s->program), "prog");
    EXPECT_EQ(s->value.type, FxValueType::Int);
    EXPECT_EQ(s->value.ints()[0], 3);

    // Unlike a parameter, an array collects all its values. The nested array goes into a separate
    // list, so the float after it has index 2 in values, not 3.
    auto arr = readAs<CColladaArrayFx>(
        R"(<array length="3"><float>1</float><float>2</float><array length="1"/><float>3</float></array>)");
    EXPECT_EQ(arr->length, 3);
    ASSERT_EQ(arr->values.size(), 3u);
    EXPECT_EQ(arr->values[2].floats()[0], 3.0f);
    ASSERT_EQ(arr->arrays.size(), 1u);
    EXPECT_EQ(arr->arrays[0]->parent, arr.get());

    // A user type keeps its setparams and its plain values in separate lists, and both ints are
    // kept because values are collected here.
    auto u = readAs<CColladaUserTypeFx>(R"(<usertype source="S"><setparam ref="m"/><int>1</int><int>2</int></usertype>)");
    EXPECT_EQ(str(u->source), "S");
    EXPECT_EQ(u->setParams.size(), 1u);
    ASSERT_EQ(u->values.size(), 2u);
    EXPECT_EQ(u->values[1].ints()[0], 2);

    // An annotation again takes its first value only: the bool2 sets type and count, and the float
    // that follows changes neither.
    auto a = readAs<CColladaAnnotate>(R"(<annotate name="UIName"><bool2>true true</bool2><float>1</float></annotate>)");
    EXPECT_EQ(str(a->name), "UIName");
    EXPECT_EQ(a->type, CColladaAnnotate::Bool2);
    EXPECT_EQ(a->count, 2u);
    a = readAs<CColladaAnnotate>(R"(<annotate><string>hello</string></annotate>)");
    EXPECT_EQ(a->type, CColladaAnnotate::String);
    EXPECT_EQ(str(*a->text()), "hello");
    a = readAs<CColladaAnnotate>(R"(<annotate><float3x3>1 2 3 4 5 6 7 8 9</float3x3></annotate>)");
    EXPECT_EQ(a->type, CColladaAnnotate::Float3x3);
    EXPECT_EQ(a->floats()[8], 9.0f);
}

TEST(ColladaImage, FirstSourceAndAttributes)
{
    // Both kinds of source are present, and the one that comes first is used. The second half of
    // the test swaps them to show that order decides, not a preference for files.
    auto i = readAs<CColladaImage>(R"(<image width="64px" format="R8G8B8"><init_from>tex.png</init_from><data>00ff</data></image>)");
    EXPECT_EQ(str(i->source), "tex.png");
    EXPECT_TRUE(i->fromFile);
    // The digits before the unit are taken, so "64px" reads as 64. A missing attribute, like
    // height here, reads as 0.
    EXPECT_EQ(i->width, 64);
    EXPECT_EQ(i->height, 0);
    EXPECT_EQ(str(i->format), "R8G8B8");
    i = readAs<CColladaImage>(R"(<image><data>00ff</data><init_from>tex.png</init_from></image>)");
    EXPECT_EQ(str(i->source), "00ff");
    EXPECT_FALSE(i->fromFile);
}

TEST(ColladaSampler, DefaultsAndModes)
{
    // With just a source given, the remaining fields show the defaults: wrapping on the axes, no
    // filter, no border colour, a maximum mip level of 255 and zero bias.
    auto s = readAs<CColladaSampler>("<sampler2D><source>surf</source></sampler2D>", SamplerKind::Sampler2D);
    EXPECT_EQ(str(s->source), "surf");
    EXPECT_EQ(s->wrapS, WrapMode::Wrap);
    EXPECT_EQ(s->wrapP, WrapMode::Wrap);
    EXPECT_EQ(s->minFilter, FilterMode::None);
    EXPECT_EQ(s->mipFilter, FilterMode::None);
    EXPECT_FALSE(s->borderColor);
    EXPECT_EQ(s->mipmapMaxLevel, 255u);
    EXPECT_EQ(s->mipmapBias, 0.0f);

    s = readAs<CColladaSampler>(R"(<sampler2D>
        <wrap_s>MIRROR</wrap_s><wrap_t>CLAMP</wrap_t><wrap_p>MIRROR</wrap_p>
        <minfilter>LINEAR_MIPMAP_NEAREST</minfilter><magfilter>NEAREST_MIPMAP_LINEAR</magfilter><mipfilter>LINEAR</mipfilter>
        <border_color>0.1 0.2 0.3 0.4</border_color><mipmap_maxlevel>4</mipmap_maxlevel><mipmap_bias>-1.5</mipmap_bias>
    </sampler2D>)",
                                SamplerKind::Sampler2D);
    EXPECT_EQ(s->wrapS, WrapMode::Mirror);
    EXPECT_EQ(s->wrapT, WrapMode::Clamp);
    EXPECT_EQ(s->wrapP, WrapMode::Mirror);
    // These two are compared as numbers, so changing the enumerator values of FilterMode breaks
    // the checks even if parsing still works.
    EXPECT_EQ(static_cast<int>(s->minFilter), 4);
    EXPECT_EQ(static_cast<int>(s->magFilter), 5);
    EXPECT_EQ(s->mipFilter, FilterMode::Linear);
    // The border colour can be absent, so it is tested before it is indexed.
    ASSERT_TRUE(s->borderColor);
    EXPECT_EQ(s->borderColor[3], 0.4f);
    EXPECT_EQ(s->mipmapMaxLevel, 4u);
    EXPECT_EQ(s->mipmapBias, -1.5f);

    // Mode names are case sensitive, and a word that is not accepted falls back to Wrap. Both
    // "clamp" and "BORDER" end there.
    s = readAs<CColladaSampler>("<sampler2D><wrap_s>clamp</wrap_s><wrap_t>BORDER</wrap_t></sampler2D>", SamplerKind::Sampler2D);
    EXPECT_EQ(s->wrapS, WrapMode::Wrap);
    EXPECT_EQ(s->wrapT, WrapMode::Wrap);
}

TEST(ColladaSurface, TypeFormatHintAndInitialisation)
{
    // The surface offers two initialisations and two format hints. The first of each is used, so
    // neither the init_from text nor the RGB hint may show up in the result.
    auto s = readAs<CColladaSurface>(R"(<surface type="CUBE">
        <init_cube><all ref="img"/><face ref="x"/></init_cube>
        <init_from>ignored</init_from>
        <format>R8G8B8A8</format>
        <format_hint><channels>RGBA</channels><range>FLOAT</range><precision>HIGH</precision><option>SRGB_GAMMA</option><option>NORMALIZED3</option></format_hint>
        <format_hint><channels>RGB</channels></format_hint>
        <size>256 128 1</size><viewport_ratio>0.5 1</viewport_ratio><mip_levels>3</mip_levels><mipmap_generate>true</mipmap_generate>
    </surface>)");
    EXPECT_EQ(s->type, SurfaceType::Cube);
    ASSERT_TRUE(s->initialization);
    EXPECT_EQ(s->initialization->kind, SurfaceInitKind::Cube);
    // The refs inside init_cube are not carried over: the kind is recorded, but the source stays
    // empty.
    EXPECT_EQ(str(s->initialization->source), "");
    EXPECT_EQ(str(s->format), "R8G8B8A8");
    ASSERT_TRUE(s->formatHint);
    // RGBA in the first hint leaves the channels Unset, and the second hint does not fill the gap.
    EXPECT_EQ(s->formatHint->channels, FormatChannels::Unset);
    EXPECT_EQ(s->formatHint->range, FormatRange::Float);
    EXPECT_EQ(s->formatHint->precision, FormatPrecision::High);
    // Within one hint the last option wins, so NORMALIZED3 replaces SRGB_GAMMA.
    EXPECT_EQ(s->formatHint->option, FormatOption::Normalized3);
    EXPECT_EQ(s->size[0], 256u);
    EXPECT_EQ(s->size[1], 128u);
    EXPECT_EQ(s->viewportRatio[0], 0.5f);
    EXPECT_EQ(s->mipLevels, 3u);
    EXPECT_TRUE(s->mipmapGenerate);

    // With init_from the element text becomes the source, while mip and face come from its
    // attributes.
    s = readAs<CColladaSurface>(R"(<surface type="2D"><init_from mip="2" face="NEGATIVE_Y">image1</init_from></surface>)");
    EXPECT_EQ(s->type, SurfaceType::Dim2);
    ASSERT_TRUE(s->initialization);
    EXPECT_EQ(s->initialization->kind, SurfaceInitKind::From);
    EXPECT_EQ(s->initialization->mip, 2);
    EXPECT_EQ(s->initialization->face, CubeFace::NegativeY);
    EXPECT_EQ(str(s->initialization->source), "image1");

    s = readAs<CColladaSurface>(R"(<surface type="UNTYPED"><init_as_null/></surface>)");
    EXPECT_EQ(s->type, SurfaceType::Untyped);
    EXPECT_EQ(s->initialization->kind, SurfaceInitKind::AsNull);
}

} // namespace
