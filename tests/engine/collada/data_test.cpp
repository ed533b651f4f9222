// Arrays, sources, accessors and inputs.
#include <gtest/gtest.h>

#include "collada_test_util.h"

using namespace colladatest;

namespace {

// Wraps the content in a source element and returns what was read. The document and its reader are
// gone by then, so the checks look only at what the element kept for itself.
std::unique_ptr<CColladaSource> source(const std::string& content)
{
    return readAs<CColladaSource>("<source id=\"s\">" + content + "</source>");
}

TEST(ColladaArray, TypedValuesUpToCount)
{
    auto s = source(R"(<float_array id="f" count="3">0.5 1 2</float_array>)");
    ASSERT_TRUE(s->array);
    EXPECT_EQ(s->array->type, CColladaArray::Float);
    EXPECT_EQ(s->array->count, 3);
    EXPECT_EQ(s->array->readCount, 3u);
    EXPECT_EQ(s->array->floats, (std::vector<float>{0.5f, 1.0f, 2.0f}));
    EXPECT_EQ(str(s->array->id), "f");
    // The array points back at the source that contains it.
    EXPECT_EQ(s->array->parent, s.get());

    // The count limits the reading: the third value is in the text but is neither stored nor
    // counted.
    s = source(R"(<int_array count="2">4 5 6</int_array>)");
    EXPECT_EQ(s->array->type, CColladaArray::Int);
    EXPECT_EQ(s->array->readCount, 2u);
    EXPECT_EQ(s->array->ints, (std::vector<int>{4, 5}));

    // ID references lose their leading '#', while the otherwise identical Name_array below keeps
    // it as part of the name.
    s = source(R"(<IDREF_array count="2">#a b</IDREF_array>)");
    ASSERT_EQ(s->array->names.size(), 2u);
    EXPECT_EQ(str(s->array->names[0]), "a");
    EXPECT_EQ(str(s->array->names[1]), "b");

    s = source(R"(<Name_array count="2">#a b</Name_array>)");
    EXPECT_EQ(s->array->type, CColladaArray::Name);
    EXPECT_EQ(str(s->array->names[0]), "#a");

    s = source(R"(<bool_array count="2">true 0</bool_array>)");
    EXPECT_EQ(s->array->bools, (std::vector<uint8_t>{1, 0}));
}

TEST(ColladaArray, FewerValuesThanCountLeaveZeroesBehindTheOnesRead)
{
    // The trailing spaces matter. Four values need at least seven or eight characters with their
    // separators, and the text has nine, so the count is accepted and the missing two values stay
    // zero. In the next test a count of 3 over the three characters "1 2" is refused.
    auto s = source(R"(<float_array count="4">1 2      </float_array>)");
    ASSERT_TRUE(s->array->hasData());
    EXPECT_EQ(s->array->readCount, 2u);
    EXPECT_EQ(s->array->floats, (std::vector<float>{1.0f, 2.0f, 0.0f, 0.0f}));
}

TEST(ColladaArray, CountZeroNegativeOrBeyondTheTextKeepsNoData)
{
    // A count is never trusted to size storage: negative, or more values
    // than the text could hold (one character and one separator each),
    // is refused and the element skipped.
    const char* cases[] = {
        R"(<float_array count="0">1 2</float_array>)",
        R"(<float_array count="-1">1 2</float_array>)",
        R"(<float_array count="2147483648">1 2</float_array>)",
        R"(<int_array count="2147483647">1 2 3</int_array>)",
        R"(<Name_array count="1000000">a b</Name_array>)",
        R"(<float_array count="3">1 2</float_array>)",
    };
    for (const char* c : cases) {
        // The technique behind the array shows where the reader ended up. If a refused array were
        // not skipped up to its own end tag, the source would miss this child.
        auto s = source(std::string(c) + "<technique profile=\"after\"/>");
        // The array object exists even when its data is refused, so code using it has to ask
        // hasData() and not just test the pointer.
        ASSERT_TRUE(s->array) << c;
        EXPECT_FALSE(s->array->hasData()) << c;
        EXPECT_EQ(s->array->readCount, 0u) << c;
        EXPECT_TRUE(s->array->floats.empty() && s->array->ints.empty() && s->array->names.empty()) << c;
        ASSERT_EQ(s->techniques.size(), 1u) << "the source reads on after the array: " << c;
    }
}

TEST(ColladaSource, KeepsTheFirstArrayAndAccessor)
{
    // Each kind of child appears twice or in an unusual place. The int array and the first
    // accessor win, although the later ones differ in type and count, so the result shows which
    // was kept.
    auto s = source(R"(
        <int_array count="1">7</int_array>
        <float_array count="1">8</float_array>
        <technique_common>
            <accessor source="#ints" count="1" stride="3" offset="2"><param name="X" type="float"/><param name="Y" type="float"/></accessor>
            <accessor source="#other" count="9"/>
            <technique profile="inside"/>
        </technique_common>
        <extra/>)");
    ASSERT_TRUE(s->array);
    EXPECT_EQ(s->array->type, CColladaArray::Int);
    ASSERT_TRUE(s->accessor);
    // The source is stored without its '#', ready to be compared with an id.
    EXPECT_EQ(str(s->accessor->source), "ints");
    EXPECT_EQ(s->accessor->count, 1);
    EXPECT_EQ(s->accessor->stride, 3);
    EXPECT_EQ(s->accessor->offset, 2);
    ASSERT_EQ(s->accessor->params.size(), 2u);
    EXPECT_EQ(str(s->accessor->params[1].name), "Y");
    // Other children of the common technique count as the source's own.
    ASSERT_EQ(s->techniques.size(), 1u);
    EXPECT_EQ(str(s->techniques[0]->profile), "inside");
}

TEST(ColladaAccessor, StrideAbsentOrZeroIsOne)
{
    // A stride of zero would put every entry at the same position, so it is treated like an absent
    // one.
    struct Case {
        const char* attr;
        int stride;
    } cases[] = {{"", 1}, {" stride=\"0\"", 1}, {" stride=\"3\"", 3}};
    for (const Case& c : cases) {
        auto a = readAs<CColladaAccessor>(std::string("<accessor") + c.attr + "/>");
        EXPECT_EQ(a->stride, c.stride) << c.attr;
    }
}

TEST(ColladaInput, SemanticCodesOffsetsSetsAndSource)
{
    // Matching is case sensitive, and anything unknown gets code 0, the same code as POSITION. A 0
    // alone therefore does not prove that the input was a position, as "texcoord" and the empty
    // semantic show.
    struct Case {
        const char* semantic;
        int code;
    } cases[] = {{"POSITION", 0},         {"VERTEX", 1},        {"NORMAL", 2},       {"COLOR", 3},
                 {"TEXCOORD", 4},         {"BINORMAL", 5},      {"TANGENT", 6},      {"TEXBINORMAL", 7},
                 {"TEXTANGENT", 8},       {"CONTINUITY", 9},    {"IMAGE", 10},       {"INPUT", 11},
                 {"IN_TANGENT", 12},      {"INTERPOLATION", 13}, {"INV_BIND_MATRIX", 14}, {"JOINT", 15},
                 {"LINEAR_STEPS", 16},    {"MORPH_TARGET", 17}, {"MORPH_WEIGHT", 18}, {"OUTPUT", 19},
                 {"OUT_TANGENT", 20},     {"UV", 21},           {"WEIGHT", 22},      {"texcoord", 0},
                 {"joint", 0},            {"", 0}};
    for (const Case& c : cases) {
        auto in = readAs<CColladaInput>(std::string("<input semantic=\"") + c.semantic +
                                        "\" source=\"#mesh1-positions\" offset=\"2\" set=\"1\"/>");
        EXPECT_EQ(in->semantic, c.code) << c.semantic;
        EXPECT_EQ(str(in->source), "mesh1-positions");
        EXPECT_EQ(in->offset, 2);
        EXPECT_EQ(in->set, 1);
    }
    // Without attributes every number is zero, so an absent offset or set cannot be told from an
    // explicit 0.
    auto bare = readAs<CColladaInput>("<input/>");
    EXPECT_EQ(bare->semantic, 0);
    EXPECT_EQ(bare->offset, 0);
    EXPECT_EQ(bare->set, 0);
}

} // namespace
