// Geometry, meshes and primitives.
#include <gtest/gtest.h>

#include <sstream>

#include "collada_test_util.h"

using namespace colladatest;

namespace {

// Geometry fragments are wrapped, parsed and checked here, mostly through this helper, which puts
// its content inside a geometry and hands the resulting mesh to the test. The geometry around it
// is destroyed on return, so tests work with the mesh alone. The checks cover how index lists,
// vertex counts, holes and inputs are collected, which repeats are ignored, and how reading
// continues past an index list that is too long. The last test drives two readers directly to show
// that they share no buffer.
std::unique_ptr<CColladaMesh> mesh(const std::string& content)
{
    auto g = readAs<CColladaGeometry>("<geometry id=\"g\"><mesh>" + content + "</mesh></geometry>");
    // EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_TRUE(g->mesh);
    return std::move(g->mesh);
}

TEST(ColladaGeometry, TrianglesWithInputsAndIndexLists)
{
    // Two triangles with three corners and two inputs need 2 * 3 * 2 = 12 indices, which is the
    // length of the first list. The last p holds a single index, which is kept although it makes
    // no full triangle.
    auto m = mesh(R"(
        <source id="pos"><float_array id="pos-a" count="6">0 0 0 1 1 1</float_array>
            <technique_common><accessor source="#pos-a" count="2" stride="3"/></technique_common></source>
        <vertices id="v"><input semantic="POSITION" source="#pos"/></vertices>
        <triangles count="2" material="mat0">
            <input semantic="VERTEX" source="#v" offset="0"/>
            <input semantic="NORMAL" source="#n" offset="1"/>
            <p>0 0 1 1 2 2 0 0 2 2 3 3</p>
            <p/>
            <p>  </p>
            <p>4</p>
        </triangles>)");
    ASSERT_EQ(m->sources.size(), 1u);
    ASSERT_TRUE(m->vertices);
    ASSERT_EQ(m->vertices->inputs.size(), 1u);
    EXPECT_EQ(str(m->vertices->inputs[0]->source), "pos");
    ASSERT_EQ(m->primitives.size(), 1u);
    const CColladaPrimitive& t = *m->primitives[0];
    EXPECT_EQ(t.kind, CColladaPrimitive::Triangles);
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(str(t.material), "mat0");
    ASSERT_EQ(t.inputs.size(), 2u);
    EXPECT_EQ(t.inputs[1]->offset, 1);
    ASSERT_EQ(t.indexLists.size(), 2u); // empty "p" elements add none
    EXPECT_EQ(t.indexLists[0], (std::vector<int>{0, 0, 1, 1, 2, 2, 0, 0, 2, 2, 3, 3}));
    EXPECT_EQ(t.indexLists[1], (std::vector<int>{4}));
}

TEST(ColladaGeometry, PrimitiveKindsByElement)
{
    // Eight elements give seven primitives: points adds none, so polylist and polygons end up at
    // indices 5 and 6.
    auto m = mesh(R"(<lines/><linestrips/><triangles/><trifans/><tristrips/><polylist/><polygons/><points/>)");
    const int kinds[] = {3, 1, 6, 5, 4, 25, 41};
    ASSERT_EQ(m->primitives.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(m->primitives[i]->kind, kinds[i]) << i;
    EXPECT_NE(dynamic_cast<CColladaPolylist*>(m->primitives[5].get()), nullptr);
    EXPECT_NE(dynamic_cast<CColladaPolygons*>(m->primitives[6].get()), nullptr);
}

TEST(ColladaGeometry, IndexElementKeepsTheFirst8192Values)
{
    std::ostringstream p;
    // Each value equals its position, so the last one kept, 8191, proves that the list was cut
    // cleanly at the limit and not shifted.
    for (int i = 0; i < 10000; ++i)
        p << i << ' ';
    auto m = mesh("<triangles><p>" + p.str() + "</p><input semantic=\"VERTEX\"/></triangles>");
    const CColladaPrimitive& t = *m->primitives[0];
    ASSERT_EQ(t.indexLists.size(), 1u);
    ASSERT_EQ(t.indexLists[0].size(), 8192u);
    EXPECT_EQ(t.indexLists[0][8191], 8191);
    EXPECT_EQ(t.inputs.size(), 1u) << "the primitive reads on after the long list";
}

TEST(ColladaGeometry, PolylistVertexCountsFirstOnly)
{
    // Only the first vcount is used; the 5 in the second is neither appended nor put in its place.
    // The material keeps its '#'.
    auto m = mesh(R"(<polylist count="3" material="#m"><vcount>3 3 4</vcount><vcount>5</vcount><p>0 1 2</p></polylist>)");
    auto* pl = dynamic_cast<CColladaPolylist*>(m->primitives[0].get());
    ASSERT_NE(pl, nullptr);
    EXPECT_EQ(pl->vertexCounts, (std::vector<int>{3, 3, 4}));
    EXPECT_EQ(str(pl->material), "#m");
    ASSERT_EQ(pl->indexLists.size(), 1u);
}

TEST(ColladaGeometry, PolygonsWithHoles)
{
    // A ph takes its first p as outline and its direct, non-empty h children as holes. The second
    // p, the empty h and the h inside the unknown x are therefore dropped.
    auto m = mesh(R"(<polygons count="2">
        <p>0 1 2</p>
        <ph><p>3 4 5 6</p><p>9</p><h>7 8</h><h/><h>9 10 11</h><x><h>99</h></x></ph>
        <input semantic="VERTEX" source="#v"/>
        <p>12 13 14</p>
    </polygons>)");
    auto* pg = dynamic_cast<CColladaPolygons*>(m->primitives[0].get());
    ASSERT_NE(pg, nullptr);
    // The p elements inside ph do not count as plain polygons, so the list after the ph lands at
    // index 1.
    ASSERT_EQ(pg->indexLists.size(), 2u);
    EXPECT_EQ(pg->indexLists[1], (std::vector<int>{12, 13, 14}));
    ASSERT_EQ(pg->holedPolygons.size(), 1u);
    const auto& ph = *pg->holedPolygons[0];
    EXPECT_EQ(ph.outline, (std::vector<int>{3, 4, 5, 6}));
    ASSERT_EQ(ph.holes.size(), 2u);
    EXPECT_EQ(ph.holes[0], (std::vector<int>{7, 8}));
    EXPECT_EQ(ph.holes[1], (std::vector<int>{9, 10, 11}));
    EXPECT_EQ(pg->inputs.size(), 1u);
}

TEST(ColladaGeometry, FirstMeshKindWinsAndSplineHasControlVertices)
{
    // The spline's two sources must not be added to the mesh that came first, so the source count
    // stays 1.
    auto g = readAs<CColladaGeometry>(R"(<geometry><mesh><source/></mesh><spline><source/><source/></spline></geometry>)");
    ASSERT_TRUE(g->mesh);
    EXPECT_EQ(g->mesh->kind, CColladaMesh::Mesh);
    EXPECT_EQ(g->mesh->sources.size(), 1u);

    // A spline fills vertices from control_vertices, and the empty vertices element after it does
    // not overwrite that input.
    g = readAs<CColladaGeometry>(
        R"(<geometry><spline closed="true"><control_vertices><input semantic="POSITION" source="#cv"/></control_vertices><vertices/></spline></geometry>)");
    ASSERT_TRUE(g->mesh);
    EXPECT_EQ(g->mesh->kind, CColladaMesh::Spline);
    ASSERT_TRUE(g->mesh->vertices);
    ASSERT_EQ(g->mesh->vertices->inputs.size(), 1u);
    EXPECT_EQ(str(g->mesh->vertices->inputs[0]->source), "cv");

    g = readAs<CColladaGeometry>(R"(<geometry><convex_mesh convex_hull_of="#x"/></geometry>)");
    EXPECT_EQ(g->mesh->kind, CColladaMesh::ConvexMesh);
}

TEST(ColladaGeometry, ScratchBufferBelongsToTheReader)
{
    // Two documents read interleaved keep their own index values.
    Doc a("<triangles><p>1 2 3</p><p>4 5 6</p></triangles>");
    Doc b("<triangles><p>7 8 9</p></triangles>");
    // Both readers are moved to their p before either list is read, so they are active at the same
    // time.
    ASSERT_TRUE(a.toNext(kNodeElement, "p"));
    ASSERT_TRUE(b.toNext(kNodeElement, "p"));
    EXPECT_NE(a.reader().scratch(), b.reader().scratch());
    std::vector<int> va, vb;
    // Each call reads one p, so the second list of the first document is not mixed into va.
    ASSERT_TRUE(readIndexList(a.reader(), va));
    ASSERT_TRUE(readIndexList(b.reader(), vb));
    EXPECT_EQ(va, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(vb, (std::vector<int>{7, 8, 9}));
}

} // namespace
