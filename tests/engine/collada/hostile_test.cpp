// Hostile documents: deep nesting, lying counts and huge texts end without
// a crash, a stack overflow or memory sized by an attribute. Nesting of some
// ten thousand levels would already overflow the stack of a recursive reader.
#include <gtest/gtest.h>

#include "collada_test_util.h"

using namespace colladatest;

namespace {

// Oversized and malformed documents are built as strings, nest producing the deep ones, and passed
// to the reader, after which the tests check how much was kept. The limits under test are nesting
// depth, storage reserved from a count attribute, and the length of one text. Several tests also
// place an element behind the bad part and require it to be read, so stopping at the first problem
// would fail them.
std::string nest(const std::string& open, const std::string& close, size_t depth, const std::string& inner = "")
{
    std::string s;
    // Reserving the final length avoids repeated copying: a million node pairs alone take 13
    // characters each, about 13 MB.
    s.reserve((open.size() + close.size()) * depth + inner.size());
    for (size_t i = 0; i < depth; ++i)
        s += open;
    s += inner;
    for (size_t i = 0; i < depth; ++i)
        s += close;
    return s;
}

// Follows the first child in a loop instead of recursing, so that measuring a deep tree does not
// use up the stack itself. A node without children has depth 1.
size_t nodeDepth(const CColladaNode& n)
{
    size_t depth = 1;
    const CColladaNode* p = &n;
    while (!p->nodes.empty()) {
        p = p->nodes[0].get();
        ++depth;
    }
    return depth;
}

TEST(ColladaHostile, NodesNestedAMillionDeepAreCutAtTheDepthLimit)
{
    // The million levels lie far beyond the limit, so the node marked deepest can't be reached and
    // the tree must end earlier.
    const std::string text = "<COLLADA><library_visual_scenes><visual_scene>" +
                             nest("<node>", "</node>", 1000000, "<node id=\"deepest\"/>") +
                             "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#after\"/></scene></COLLADA>";
    auto root = readDocument(text);
    ASSERT_TRUE(root && root->visualScenes && root->scene);
    const CColladaVisualScene& vs = *root->visualScenes->items[0];
    ASSERT_EQ(vs.nodes.size(), 1u);
    EXPECT_LE(nodeDepth(*vs.nodes[0]), static_cast<size_t>(CColladaReader::kMaxDepth));
    // The lower bound rules out a reader that passes by dropping nearly everything. The exact
    // depth of the cut is left open between the two bounds.
    EXPECT_GT(nodeDepth(*vs.nodes[0]), 200u);
    EXPECT_EQ(str(root->scene->instanceVisualScene->url), "after") << "reading goes on after the cut";
}

TEST(ColladaHostile, EveryRecursiveElementKindIsBounded)
{
    // Each row nests a different element kind, so a depth check missing from one kind can't be
    // hidden by the others. The user type row nests two elements per level, which makes 40000. The
    // last row never closes its nodes, so the document ends while they are still open.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"animations", "<COLLADA><library_animations>" + nest("<animation>", "</animation>", 20000) +
                           "</library_animations></COLLADA>"},
        {"fx arrays", "<COLLADA><library_effects><effect><newparam>" + nest("<array>", "</array>", 20000) +
                          "</newparam></effect></library_effects></COLLADA>"},
        {"user types", "<COLLADA><library_effects><effect><newparam>" +
                           nest("<usertype><setparam>", "</setparam></usertype>", 20000) +
                           "</newparam></effect></library_effects></COLLADA>"},
        {"common techniques", "<COLLADA><library_visual_scenes><visual_scene><node><instance_geometry><bind_material>" +
                                  nest("<technique_common>", "</technique_common>", 20000) +
                                  "</bind_material></instance_geometry></node></visual_scene></library_visual_scenes></COLLADA>"},
        {"camera projections", "<COLLADA><library_cameras><camera><optics><technique_common>" +
                                   nest("<perspective>", "</perspective>", 20000) +
                                   "</technique_common></optics></camera></library_cameras></COLLADA>"},
        {"unknown elements", "<COLLADA>" + nest("<x>", "</x>", 100000) + "<library_images/></COLLADA>"},
        {"unclosed nodes", "<COLLADA><library_nodes>" + nest("<node>", "", 20000)},
    };
    for (const Case& c : cases) {
        auto root = readDocument(c.text);
        EXPECT_TRUE(root) << c.name;
    }
    // Index 5 is the row of unknown elements; a row inserted before it would shift this index.
    auto root = readDocument(cases[5].text);
    EXPECT_TRUE(root->images) << "the element after a deep unknown subtree is read";
}

TEST(ColladaHostile, ArrayCountsNeverSizeStorage)
{
    // The counts cover a negative number, 2^31 (one above the largest 32-bit int), a far larger
    // one, and the largest int itself over contents much shorter than it promises. The bytes 0x80
    // stand in an ordinary literal because a raw one would not turn the escapes into bytes.
    const char* cases[] = {
        R"(<float_array count="-1">1 2 3</float_array>)",
        R"(<float_array count="2147483648">1 2 3</float_array>)",
        R"(<float_array count="99999999999999">1 2 3</float_array>)",
        R"(<float_array count="2147483647">x</float_array>)",
        R"(<Name_array count="2147483647">)" "\x80\x80\x80" R"(</Name_array>)",
        R"(<bool_array count="2147483647"><!---->1<!---->0<!---->1</bool_array>)",
    };
    for (const char* c : cases) {
        auto s = readAs<CColladaSource>(std::string("<source>") + c + "</source>");
        ASSERT_TRUE(s->array) << c;
        // The array object exists but reports no data, since what was read does not match the
        // count.
        EXPECT_FALSE(s->array->hasData()) << c;
        // Capacity is checked rather than size, because memory reserved from the attribute would
        // not show in the size.
        EXPECT_LT(s->array->floats.capacity() + s->array->names.capacity() + s->array->bools.capacity(), 16u) << c;
    }
}

TEST(ColladaHostile, HundredMegabyteTextNode)
{
    const size_t size = 100u << 20;
    std::string text = "<COLLADA><library_geometries><geometry><mesh><triangles><p>";
    const size_t head = text.size();
    text.resize(head + size);
    // Every pair of bytes is a digit and a space, giving about 52 million numbers. The size is
    // even, so the write to i + 1 stays inside the text.
    for (size_t i = head; i < head + size; i += 2) {
        text[i] = '7';
        text[i + 1] = ' ';
    }
    text += "</p></triangles></mesh></geometry></library_geometries><library_lights/></COLLADA>";
    auto root = readDocument(text);
    ASSERT_TRUE(root && root->geometries);
    const auto& p = *root->geometries->items[0]->mesh->primitives[0];
    ASSERT_EQ(p.indexLists.size(), 1u);
    EXPECT_EQ(p.indexLists[0].size(), static_cast<size_t>(CColladaReader::kScratchSize));
    EXPECT_TRUE(root->lights);
}

TEST(ColladaHostile, TruncatedDocumentsKeepWhatWasRead)
{
    const std::string full = R"(<COLLADA><library_geometries><geometry id="g"><mesh><source id="s"><float_array count="3">1 2 3</float_array></source><triangles count="1"><p>0 1 2</p></triangles></mesh></geometry></library_geometries></COLLADA>)";
    // Cuts after every byte, so the end falls inside tags, attributes and numbers alike. Each
    // level is tested before it is used, because an early cut may leave out any of them.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        auto root = readDocument(full.substr(0, cut));
        if (root && root->geometries && !root->geometries->items.empty() && root->geometries->items[0]->mesh) {
            const auto& mesh = *root->geometries->items[0]->mesh;
            for (const auto& s : mesh.sources) {
                // An array may lack data after a cut, but one that reports data must hold all
                // three values.
                if (s->array && s->array->hasData()) {
                    EXPECT_EQ(s->array->floats.size(), 3u) << cut;
                }
            }
        }
    }
}

} // namespace
