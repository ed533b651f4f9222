// The element framework: identity, the read/skip protocol, extra and
// technique blocks, the text and list readers and the value records.
#include <gtest/gtest.h>

#include <vector>

#include "collada_test_util.h"

using namespace colladatest;

namespace {

TEST(ColladaElement, IdComesFromIdElseSidElseName)
{
    // An empty attribute counts as absent in the search for an id: with id and sid both empty the
    // name "box" is used. The name field itself is not filled from the others.
    struct Case {
        const char* xml;
        const char* id;
        const char* name;
    } cases[] = {
        {R"(<e id="a" sid="b" name="c"/>)", "a", "c"},
        {R"(<e sid="b" name="c"/>)", "b", "c"},
        {R"(<e id="" sid="" name="box"/>)", "box", "box"},
        {R"(<e/>)", "", ""},
    };
    for (const Case& c : cases) {
        auto e = readAs<CColladaElement>(c.xml);
        EXPECT_EQ(str(e->id), c.id) << c.xml;
        EXPECT_EQ(str(e->name), c.name) << c.xml;
    }
}

TEST(ColladaElement, KeepsFirstAssetAndEveryExtraAndSkipsUnknownChildrenWhole)
{
    // The snippet hides an extra inside an unknown element and puts technique_common beside a real
    // technique. A reader that looked into unknown children would find three extras instead of
    // two, and neither technique_common nor the technique within the first extra may appear in the
    // element's own list.
    auto e = readAs<CColladaTechElementWithExtra>(R"(<e>
        <asset><title>first</title></asset>
        <asset><title>second</title></asset>
        <extra type="one"><technique profile="P" xmlns="urn:x"><param sid="s" name="n" type="float">2</param></technique></extra>
        <other><e><extra type="inside"/></e></other>
        <extra type="two"/>
        <technique_common/>
        <technique profile="Q"/>
    </e><after/>)");
    ASSERT_TRUE(e->asset);
    EXPECT_EQ(str(e->asset->title), "first");
    ASSERT_EQ(e->extras.size(), 2u);
    EXPECT_EQ(str(e->extras[0]->type), "one");
    EXPECT_EQ(str(e->extras[1]->type), "two");
    ASSERT_EQ(e->extras[0]->techniques.size(), 1u);
    const CColladaTechnique& t = *e->extras[0]->techniques[0];
    EXPECT_EQ(str(t.profile), "P");
    EXPECT_EQ(str(t.xmlns), "urn:x");
    ASSERT_EQ(t.params.size(), 1u);
    EXPECT_EQ(t.params[0].type, SColladaParam::Float);
    // The param has a recognised type, so its "2" is not kept as text; only params of other types
    // fill this field.
    EXPECT_EQ(str(t.params[0].value), "");
    ASSERT_EQ(e->techniques.size(), 1u);
    EXPECT_EQ(str(e->techniques[0]->profile), "Q");
    EXPECT_EQ(e->techniques[0]->parent, e.get());
}

TEST(ColladaElement, ReadLeavesTheReaderOnItsOwnEndTag)
{
    // A child without a handler holding an element named like its parent
    // is skipped whole and does not end the parent.
    Doc doc(R"(<root><e><x><e></e></x><asset><title>t</title></asset></e><next/></root>)");
    ASSERT_TRUE(doc.toNext(kNodeElement, "e"));
    CColladaElement e(nullptr);
    e.read(doc.reader());
    ASSERT_TRUE(e.asset);
    EXPECT_EQ(str(e.asset->title), "t");
    EXPECT_EQ(doc.reader().kind(), kNodeElementEnd);
    EXPECT_EQ(std::string(doc.reader().name()), "e");
    // One step from the end tag reaches the sibling. Parents depend on this: a child that stopped
    // earlier or later would make them see its content again or lose the next element.
    ASSERT_TRUE(doc.reader().advance());
    EXPECT_EQ(std::string(doc.reader().name()), "next");
}

TEST(ColladaElement, SkipElementStopsOnTheMatchingEndTag)
{
    // The inner b has the same name as the outer one, so stopping at the first matching end tag
    // would leave the reader inside the outer element, and the next step would not arrive at d.
    Doc doc(R"(<a><b><c/><b>text</b></b><d/></a>)");
    ASSERT_TRUE(doc.toNext(kNodeElement, "b"));
    skipElement(doc.reader());
    EXPECT_EQ(doc.reader().kind(), kNodeElementEnd);
    ASSERT_TRUE(doc.reader().advance());
    EXPECT_EQ(std::string(doc.reader().name()), "d");
    // On a single tag nothing moves.
    skipElement(doc.reader());
    EXPECT_EQ(std::string(doc.reader().name()), "d");
}

TEST(ColladaText, FirstTextWholeOrEmpty)
{
    // Spaces are kept and a comment is passed over. The first text counts even if it sits in a
    // child, so "inner" wins over "outer".
    struct Case {
        const char* xml;
        const char* text;
    } cases[] = {
        {"<title>  spaced </title>", "  spaced "},
        {"<title><!-- note -->after</title>", "after"},
        {"<title><b>inner</b>outer</title>", "inner"},
        {"<title/>", ""},
        {"<title></title>", ""},
        {"<title><b/></title>", ""},
    };
    for (const Case& c : cases) {
        Doc doc(c.xml);
        ASSERT_TRUE(doc.toFirstElement());
        EXPECT_EQ(str(readText(doc.reader())), c.text) << c.xml;
    }
}

TEST(ColladaAttributes, ReferencesIntsAndFloats)
{
    // Covers the odd forms: only one leading '#' is removed, so "##y" gives "#y", and a '#' at the
    // end stays. Integers skip a leading space and stop at the first letter, and a number too
    // large for an int is held at the maximum.
    Doc doc(R"(<e a="#x" b="##y" c="z#" i=" -12abc" j="" k="99999999999" f="2.5e1" g="x"/>)");
    ASSERT_TRUE(doc.toFirstElement());
    CColladaReader& r = doc.reader();
    EXPECT_EQ(str(readReference(r, "a")), "x");
    EXPECT_EQ(str(readReference(r, "b")), "#y");
    EXPECT_EQ(str(readReference(r, "c")), "z#");
    EXPECT_EQ(str(readReference(r, "missing")), "");
    EXPECT_EQ(readIntAttribute(r, "i"), -12);
    EXPECT_EQ(readIntAttribute(r, "j"), 0);
    EXPECT_EQ(readIntAttribute(r, "missing"), 0);
    EXPECT_EQ(readIntAttribute(r, "k"), 2147483647);
    EXPECT_EQ(readFloatAttribute(r, "f"), 25.0f);
    EXPECT_EQ(readFloatAttribute(r, "g"), 0.0f);
    EXPECT_EQ(readFloatAttribute(r, "missing"), 0.0f);
}

TEST(ColladaLists, FloatsStopAtCountAndFillMalformedWithZero)
{
    // The number of entries in values is the return value expected. A malformed token does not
    // shorten the list: "1 x 3" still reports three values, but from the x on they are zero and
    // the 3 is not reached. Running out of text does shorten it, as the third case shows.
    struct Case {
        const char* xml;
        uint32_t count;
        std::vector<float> values;
    } cases[] = {
        {"<v>1.5 2.5 3.5</v>", 2, {1.5f, 2.5f}},
        {"<v>1 x 3</v>", 3, {1.0f, 0.0f, 0.0f}},
        {"<v>\t1\r\n-2e2  </v>", 4, {1.0f, -200.0f}},
        {"<v/>", 3, {}},
        {"<v></v>", 3, {}},
    };
    for (const Case& c : cases) {
        Doc doc(c.xml);
        ASSERT_TRUE(doc.toFirstElement());
        // Every slot starts at 9, and the largest expected count is 3, so out[n] is a slot that
        // must still hold its 9 after the read.
        float out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        const uint32_t n = readFloats(doc.reader(), c.count, out);
        ASSERT_EQ(n, c.values.size()) << c.xml;
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(out[i], c.values[i]) << c.xml << " " << i;
        EXPECT_EQ(out[n], 9.0f) << "nothing written past what was read: " << c.xml;
    }
}

TEST(ColladaLists, IntsPassThroughSinglePrecisionAndTruncate)
{
    // Values pass through a float on the way: 16777217 is 2^24 + 1, which a float cannot hold, so
    // it arrives as 16777216. Values beyond the int range are held at its ends instead of
    // overflowing.
    Doc doc("<v>2.9 -2.9 16777217 1e20 -1e20 4294967295</v>");
    ASSERT_TRUE(doc.toFirstElement());
    int out[6] = {};
    ASSERT_EQ(readInts(doc.reader(), 6, out), 6u);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], -2);
    EXPECT_EQ(out[2], 16777216);
    EXPECT_EQ(out[3], 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int constant.
    EXPECT_EQ(out[4], -2147483647 - 1);
    EXPECT_EQ(out[5], 2147483647);

    // Unsigned reading has its own rules: the full 32-bit maximum is kept, and -1 wraps round to
    // that same value instead of becoming 0.
    Doc u("<v>7.9 4294967295 -1</v>");
    ASSERT_TRUE(u.toFirstElement());
    unsigned int uout[3] = {};
    ASSERT_EQ(readUInts(u.reader(), 3, uout), 3u);
    EXPECT_EQ(uout[0], 7u);
    EXPECT_EQ(uout[1], 4294967295u);
    EXPECT_EQ(uout[2], 4294967295u);
}

TEST(ColladaLists, BoolTokens)
{
    // Just three spellings and the digit 1 are true. "tRUE" is false, so this is no general
    // comparison without case, and an unknown word such as "yes" is simply false.
    Doc doc("<v>true TRUE True 1 yes 0 false tRUE</v>");
    ASSERT_TRUE(doc.toFirstElement());
    bool out[8];
    ASSERT_EQ(readBools(doc.reader(), 8, out), 8u);
    const bool expected[8] = {true, true, true, true, false, false, false, false};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(ColladaLists, NamesAndRefs)
{
    // The same content is read twice: names keep their '#', even when it stands alone, while
    // references drop it.
    Doc doc("<v>#a b #</v><w>#a b</w>");
    ASSERT_TRUE(doc.toFirstElement());
    string names[3];
    ASSERT_EQ(readNames(doc.reader(), 3, names), 3u);
    EXPECT_EQ(str(names[0]), "#a");
    EXPECT_EQ(str(names[2]), "#");
    ASSERT_TRUE(doc.toNext(kNodeElement, "w"));
    string refs[2];
    ASSERT_EQ(readRefs(doc.reader(), 2, refs), 2u);
    EXPECT_EQ(str(refs[0]), "a");
    EXPECT_EQ(str(refs[1]), "b");
}

TEST(ColladaLists, TextSplitByCommentsOrChildrenGoesOnWithoutPassingTheStorage)
{
    // The values after a comment continue the list; the total never
    // passes the storage, however many text nodes there are.
    Doc doc("<v>1 2<!-- c -->3 4<!-- c -->5 6 7 8</v><after>9</after>");
    ASSERT_TRUE(doc.toFirstElement());
    // The fifth slot lies beyond the requested count of four and must stay zero, although the text
    // offers eight values.
    float out[5] = {0, 0, 0, 0, 0};
    EXPECT_EQ(readFloats(doc.reader(), 4, out), 4u);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 3.0f);
    EXPECT_EQ(out[3], 4.0f);
    EXPECT_EQ(out[4], 0.0f);
    // The list reader consumed its element up to the end tag.
    EXPECT_EQ(doc.reader().kind(), kNodeElementEnd);
    EXPECT_EQ(std::string(doc.reader().name()), "v");

    // Text inside a child element is read too; the child's end tag ends the list.
    Doc child("<v>1 <b>2 3</b> 4</v>");
    ASSERT_TRUE(child.toFirstElement());
    int ints[4] = {};
    // The list collects 1 from its own text and 2 and 3 from the child, then ends at the child's
    // closing tag, so the 4 behind it is left out.
    EXPECT_EQ(readInts(child.reader(), 4, ints), 3u);
    EXPECT_EQ(ints[2], 3);
}

TEST(ColladaTokens, ParseBoolAndReadTokenStopAtSeparators)
{
    // Both functions take the pointer by reference and move it past what they read, so the checks
    // look at the position as well as the result.
    const char* text = "TRUE\xC3\xA9x";
    const char* p = text;
    EXPECT_TRUE(parseBool(p));
    EXPECT_EQ(p, text + 4); // bytes of 128 and above end a token
    // Leading separators are not skipped: the token at a space is empty, which is false, and the
    // pointer stays put. Callers must move past separators themselves.
    p = " true";
    EXPECT_FALSE(parseBool(p));
    EXPECT_EQ(*p, ' ');
    const char* q = "name\x01rest";
    EXPECT_EQ(str(readToken(q)), "name");
    EXPECT_EQ(*q, '\x01');
    EXPECT_EQ(str(readToken(q)), "");
}

TEST(ColladaTokens, NameListSplitsOnRunsOfSeparators)
{
    Doc doc("<e layer=\"a  b\tc\" empty=\"\"/>");
    ASSERT_TRUE(doc.toFirstElement());
    // One vector serves all three calls. Names are appended to it, and neither an empty nor a
    // missing attribute adds an entry, so three remain. The double space does not produce an empty
    // name either.
    std::vector<string> list;
    readNameList(doc.reader(), "layer", list);
    readNameList(doc.reader(), "empty", list);
    readNameList(doc.reader(), "missing", list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(str(list[0]), "a");
    EXPECT_EQ(str(list[1]), "b");
    EXPECT_EQ(str(list[2]), "c");
}

TEST(ColladaRecords, ParamFloatAndColorValues)
{
    {
        Doc doc(R"(<param sid="s" name="n" semantic="M" type="float4x4">1 0 0 1</param>)");
        ASSERT_TRUE(doc.toFirstElement());
        // Constructing the record reads it, so the reader must already stand on the start tag.
        SColladaParam p(doc.reader());
        EXPECT_EQ(p.type, SColladaParam::Other);
        EXPECT_EQ(str(p.value), "1 0 0 1");
        EXPECT_EQ(str(p.sid), "s");
        EXPECT_EQ(str(p.name), "n");
        EXPECT_EQ(str(p.semantic), "M");
    }
    // Type names are case sensitive: "Float" falls back to code 0 and keeps its text, while the
    // four known names leave the text empty.
    struct TypeCase {
        const char* type;
        int code;
    } types[] = {{"float", 1}, {"int", 2}, {"uint", 3}, {"bool", 4}, {"Float", 0}};
    for (const TypeCase& t : types) {
        Doc doc(std::string("<param type=\"") + t.type + "\">2</param>");
        ASSERT_TRUE(doc.toFirstElement());
        SColladaParam p(doc.reader());
        EXPECT_EQ(p.type, t.code) << t.type;
        EXPECT_EQ(str(p.value), t.code ? "" : "2") << t.type;
    }
    {
        // A colour takes at most four numbers, and the fifth is ignored.
        Doc doc(R"(<c sid="k">0.5 0.25 1 1 7</c>)");
        ASSERT_TRUE(doc.toFirstElement());
        SColladaColorValue c;
        c.read(doc.reader());
        EXPECT_EQ(c.count, 4);
        EXPECT_EQ(c.values[1], 0.25f);
        EXPECT_EQ(str(c.sid), "k");
    }
    {
        // Only the first number of the text is used.
        Doc doc(R"(<f sid="q">3 4</f>)");
        ASSERT_TRUE(doc.toFirstElement());
        SColladaFloatValue f(doc.reader());
        EXPECT_EQ(f.value, 3.0f);
        EXPECT_EQ(str(f.sid), "q");
    }
}

} // namespace
