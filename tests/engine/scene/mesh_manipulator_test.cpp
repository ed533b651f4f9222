/*
 * Each test builds small buffers by hand, runs one manipulator operation and compares the result
 * with numbers worked out from the geometry. The first tests change buffers in place: winding,
 * colours, normals, scaling, matrices and texture coordinates. The MeshCopies tests check what a
 * new mesh keeps, converts, merges or refuses. Buffers go from bufferOf into meshOf, which leaves
 * the mesh as their owner, so a test reads its raw buffer pointers only until it drops the mesh. A
 * single const manipulator serves all the tests.
 */
#include "engine/scene/mesh_manipulator.h"

#include <gtest/gtest.h>

#include <vector>

#include "../foundation/log_capture.h"

using namespace vxe;
using namespace vxe::vxr;
using namespace vxe::vxs;

namespace {

// The normal starts as zero, so a normal found after an operation was computed by it and not left
// over from the input.
S3DVertex vtx(float x, float y, float z, float u = 0, float v = 0, uint32_t colour = 0xFFFFFFFFu)
{
    return S3DVertex(vector3d<float>(x, y, z), vector3d<float>(0, 0, 0), SColor32(colour), vector2d<float>(u, v));
}

// Returns a buffer holding the reference from new. The caller must pass it on to meshOf or drop
// it. Box, material and storage hints keep the values of a new buffer.
template <class V>
CMeshBuffer<V>* bufferOf(std::vector<V> vertices, std::vector<uint16_t> indices)
{
    auto* b = new CMeshBuffer<V>;
    for (const V& v : vertices)
        b->vertices.push_back(v);
    for (uint16_t i : indices)
        b->indices.push_back(i);
    return b;
}

// addBuffer takes a reference and drop then gives up the one from new, so dropping the mesh frees
// its buffers too. The mesh itself comes back with one reference, which the test must drop.
SMesh* meshOf(std::initializer_list<IMeshBuffer*> buffers)
{
    SMesh* m = new SMesh;
    for (IMeshBuffer* b : buffers) {
        m->addBuffer(b);
        b->drop();
    }
    return m;
}

// Reads through the IMeshBuffer interface, so the same helper serves the one-coordinate,
// two-coordinate and tangent buffers.
std::vector<uint16_t> indicesOf(IMeshBuffer* b)
{
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < b->indexTotal(); ++i)
        out.push_back(static_cast<uint16_t>(b->indexAt(i)));
    return out;
}

// Compares within a tolerance because normalised values such as 0.70710678 carry rounding error.
// The actual vector is printed on failure, since EXPECT_TRUE alone would only report false.
void expectVec(const vector3d<float>& expected, const vector3d<float>& actual, float tol = 1e-5f)
{
    EXPECT_TRUE(expected.equals(actual, tol)) << "(" << actual.x << ", " << actual.y << ", " << actual.z << ")";
}

const CMeshManipulator manip;

} // namespace

TEST(MeshManipulator, WindingAndColours)
{
    auto* b = bufferOf<S3DVertex>({vtx(0, 0, 0, 0, 0, 0xFF102030u), vtx(1, 0, 0), vtx(0, 1, 0)}, {0, 1, 2});
    // This buffer has one vertex and no indices, so flipping has nothing to swap in it, while the
    // colour calls still have a vertex of the larger type to reach.
    auto* t = bufferOf<S3DVertexTangents>({S3DVertexTangents(vector3d<float>(), vector3d<float>(), SColor32(0xFF000000u), vector2d<float>())}, {});
    SMesh* m = meshOf({b, t});
    // Flipping swaps the second and third index of the triangle, so doing it twice restores the
    // first order.
    manip.flipWinding(m);
    EXPECT_EQ((std::vector<uint16_t>{0, 2, 1}), indicesOf(b));
    manip.flipWinding(m);
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2}), indicesOf(b));

    // Just the top byte is replaced: 0xFF102030 becomes 0x80102030. setVertexColour below
    // overwrites all four bytes.
    manip.setVertexAlpha(m, 0x80);
    EXPECT_EQ(0x80102030u, b->vertices[0].colour.color);
    EXPECT_EQ(0x80000000u, t->vertices[0].colour.color); // 60-byte stride reached
    manip.setVertexColour(m, SColor32(0x01020304u));
    EXPECT_EQ(0x01020304u, b->vertices[2].colour.color);
    EXPECT_EQ(0x01020304u, t->vertices[0].colour.color);
    // A null mesh is accepted and ignored.
    manip.flipWinding(nullptr);
    m->drop();
}

TEST(MeshManipulator, RebuildNormals)
{
    // The edges (1, 0, 0) and (0, 1, 0) have the cross product (0, 0, 1), which each of the three
    // vertices receives.
    auto* flat = bufferOf<S3DVertex>({vtx(0, 0, 0), vtx(1, 0, 0), vtx(0, 1, 0)}, {0, 1, 2});
    manip.rebuildNormals(flat);
    for (const S3DVertex& v : flat->vertices)
        expectVec({0, 0, 1}, v.normal);

    // Two triangles sharing the edge v0-v1 with normals (0, 0, 1) and (0, -1, 0).
    auto* b = bufferOf<S3DVertex>({vtx(0, 0, 0), vtx(1, 0, 0), vtx(0, 1, 0), vtx(0, 0, -1)}, {0, 1, 2, 1, 0, 3});
    // Without smoothing each triangle writes its own normal to its corners. Vertices 0 and 1
    // belong to both triangles, so the second write replaces the first, while vertex 2 belongs to
    // the first triangle alone.
    manip.rebuildNormals(b, false, false);
    expectVec({0, -1, 0}, b->vertices[0].normal); // flat: the last triangle wins
    expectVec({0, 0, 1}, b->vertices[2].normal);
    // Smoothing sums the normals of the triangles at a vertex: (0, 0, 1) + (0, -1, 0) = (0, -1,
    // 1), divided by sqrt(2). Old normals must be cleared first. With the flat result (0, -1, 0)
    // still in vertex 0 the sum would be (0, -2, 1) and point elsewhere.
    manip.rebuildNormals(b, true, false);
    expectVec({0, -0.70710678f, 0.70710678f}, b->vertices[0].normal);
    expectVec({0, -0.70710678f, 0.70710678f}, b->vertices[1].normal);
    expectVec({0, 0, 1}, b->vertices[2].normal);
    expectVec({0, -1, 0}, b->vertices[3].normal);

    // Angle weights multiply the normal component by component: corner angles
    // of the right triangle are (pi/2, pi/4, pi/4), so (1, 1, 1)/sqrt(3)
    // becomes (pi/2, pi/4, pi/4)/sqrt(3) before normalising.
    expectVec({1.5707964f, 0.7853982f, 0.7853982f}, cornerAngles({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    auto* w = bufferOf<S3DVertex>({vtx(1, 0, 0), vtx(0, 1, 0), vtx(0, 0, 1)}, {0, 1, 2}); // equilateral: all pi/3
    // Equal weights scale x, y and z alike, so the direction (1, 1, 1) survives and normalising
    // gives 1/sqrt(3) for each component.
    manip.rebuildNormals(w, true, true);
    expectVec({0.57735027f, 0.57735027f, 0.57735027f}, w->vertices[1].normal);
    // With a single non-zero component, weighting by component can change the length but not the
    // direction, so the unequal corner angles do not show after normalising.
    auto* r = bufferOf<S3DVertex>({vtx(0, 0, 0), vtx(1, 0, 0), vtx(0, 0, 1)}, {0, 2, 1}); // normal (0, 1, 0)
    manip.rebuildNormals(r, true, true);
    expectVec({0, 1, 0}, r->vertices[0].normal);
    // Degenerate triangle: weights 0, normals stay unnormalisable zeros.
    auto* d = bufferOf<S3DVertex>({vtx(0, 0, 0), vtx(0, 0, 0), vtx(0, 0, 0)}, {0, 1, 2});
    manip.rebuildNormals(d, true, true);
    expectVec({0, 0, 0}, d->vertices[0].normal);
    // The buffers were worked on without a mesh. This one is made just to free all five with a
    // single drop.
    SMesh* m = meshOf({flat, b, w, r, d});
    m->drop();
}

TEST(MeshManipulator, ScaleAndTransform)
{
    // No indices are needed, because scaling and transforming go through the vertices.
    auto* b = bufferOf<S3DVertex>({vtx(-1, -1, -1), vtx(1, 1, 1), vtx(0.5f, 0, 0)}, {});
    auto* empty = new SMeshBuffer;
    // A zero box scaled by 2 would stay zero, so the unit box expected below shows that the old
    // box of an empty buffer is replaced and not scaled.
    empty->setBounds(box3d<float>({0, 0, 0}, {0, 0, 0}));
    SMesh* m = meshOf({b, empty});
    // Positions are multiplied in place, 0.5 * 2 = 1, and the buffer box follows to -2..2. The
    // mesh box then encloses the boxes of its buffers, here that of the larger one.
    manip.scaleBy(m, vector3d<float>(2, 2, 2));
    expectVec({1, 0, 0}, b->vertices[2].position);
    EXPECT_EQ(vector3d<float>(-2, -2, -2), b->bounds().minEdge);
    EXPECT_EQ(vector3d<float>(2, 2, 2), b->bounds().maxEdge);
    EXPECT_EQ(vector3d<float>(-1, -1, -1), empty->bounds().minEdge); // unit box for an empty buffer
    EXPECT_EQ(vector3d<float>(-2, -2, -2), m->bounds().minEdge);
    // Works on the result of the previous call: x goes from -2 to -1, while y and z keep their -2.
    manip.scaleMeshBy(m, vector3d<float>(0.5f, 1, 1));
    EXPECT_EQ(vector3d<float>(-1, -2, -2), b->bounds().minEdge);

    // Translation (10, 0, 0) with a scale of 3 in y: positions move, normals are rotated and normalised.
    CMatrix4<float> t;
    // Starting from the identity, element 5 scales y and element 12 moves x. Vertex 0 goes from
    // (-1, -2, -2) to (-1 + 10, -2 * 3, -2) = (9, -6, -2).
    t[5] = 3;
    t[12] = 10;
    // The matrix turns this into (0, 3, 1). The translation must not be added to a normal, and
    // dividing by sqrt(10) gives (0, 0.9487, 0.3162).
    b->vertices[0].normal = vector3d<float>(0, 1, 1);
    // A box away from both zero and the unit box shows whether the transform leaves an empty
    // buffer alone, where scaling resets it.
    empty->setBounds(box3d<float>({5, 5, 5}, {6, 6, 6}));
    manip.applyMatrixToMesh(m, t);
    expectVec({9, -6, -2}, b->vertices[0].position);
    expectVec({0, 0.9486833f, 0.31622777f}, b->vertices[0].normal);
    EXPECT_EQ(vector3d<float>(9, -6, -2), b->bounds().minEdge);
    EXPECT_EQ(vector3d<float>(11, 6, 2), b->bounds().maxEdge);
    EXPECT_EQ(vector3d<float>(5, 5, 5), empty->bounds().minEdge); // empty buffer untouched
    // The untouched box of the empty buffer still counts for the mesh: z reaches 6 because of it,
    // while the transformed vertices end at 2.
    EXPECT_EQ(vector3d<float>(11, 6, 6), m->bounds().maxEdge);

    // A mesh with no buffers at all ends with the unit box, not one scaled to 2.
    SMesh* none = new SMesh;
    manip.scaleBy(none, vector3d<float>(2, 2, 2));
    EXPECT_EQ(vector3d<float>(1, 1, 1), none->bounds().maxEdge);
    none->drop();
    m->drop();
}

TEST(MeshManipulator, TextureCoordinates)
{
    // The single vertex is used by all three indices, so the triangle has no area. The mapping
    // with a given axis does not need one, as the cases below show.
    auto* plain = bufferOf<S3DVertex>({vtx(0.5f, 0, 0.25f, 2, 4)}, {0, 0, 0});
    auto* two = bufferOf<S3DVertex2TCoords>(
        {S3DVertex2TCoords(vector3d<float>(), vector3d<float>(), SColor32(0), vector2d<float>(1, 1), vector2d<float>(2, 4))}, {});
    SMesh* m = meshOf({plain, two});
    // The last argument picks the coordinate set. Set 2 exists only in the second buffer, where
    // (2, 4) * (0.5, 2) = (1, 8). The plain vertex has no such set and must stay as it is.
    manip.scaleTexCoords(m, vector2d<float>(0.5f, 2), 2);
    EXPECT_EQ(vector2d<float>(2, 4), plain->vertices[0].texCoord);
    EXPECT_EQ(vector2d<float>(1, 8), two->vertices[0].texCoord2);
    EXPECT_EQ(vector2d<float>(1, 1), two->vertices[0].texCoord);
    // Set 1 exists in both vertex types, so now both buffers change: (2, 4) becomes (1, 8) and (1,
    // 1) becomes (0.5, 2).
    manip.scaleTexCoords(m, vector2d<float>(0.5f, 2), 1);
    EXPECT_EQ(vector2d<float>(1, 8), plain->vertices[0].texCoord);
    EXPECT_EQ(vector2d<float>(0.5f, 2), two->vertices[0].texCoord);

    struct Case { uint8_t axis; vector2d<float> tc; };
    // The position is (0.5, 0, 0.25) and the results are centred on 0.5. Axis 0 takes z and y, 0.5
    // + 0.25 = 0.75 and 0.5 - 0. Axis 1 takes x and z, axis 2 takes x and y. Axis 3 matches no
    // plane and leaves the coordinates alone.
    const Case cases[] = {{0, {0.75f, 0.5f}}, {1, {1.0f, 0.75f}}, {2, {1.0f, 0.5f}}, {3, {1, 8}}};
    for (const Case& c : cases) {
        // Reset before each case, so that the untouched (1, 8) of axis 3 cannot be confused with
        // the result of the case before it.
        plain->vertices[0].texCoord = vector2d<float>(1, 8);
        manip.planarMap(plain, 1, 1, c.axis, vector3d<float>(0, 0, 0));
        EXPECT_EQ(c.tc, plain->vertices[0].texCoord) << int(c.axis);
    }
    // The offset is added to the position before the resolution multiplies it.
    manip.planarMap(plain, 2, 4, 0, vector3d<float>(1, 1, 1)); // ((0.25 + 1) * 2 + 0.5, 0.5 - (0 + 1) * 4)
    EXPECT_EQ(vector2d<float>(3.0f, -3.5f), plain->vertices[0].texCoord);

    // By the triangle normal: x dominant -> (y, z); a tie of x and y -> (x, y).
    auto* px = bufferOf<S3DVertex>({vtx(0, 0, 0), vtx(0, 1, 0), vtx(0, 0, 1)}, {0, 1, 2});
    // This overload takes one factor and no axis, and adds no 0.5: (y, z) = (1, 0) times 2 gives
    // (2, 0).
    manip.planarMap(px, 2.0f);
    EXPECT_EQ(vector2d<float>(2, 0), px->vertices[1].texCoord);
    EXPECT_EQ(vector2d<float>(0, 2), px->vertices[2].texCoord);
    // The normal is (-1, -1, 0), so x and y are equally large in absolute value. Vertex 1 tells
    // the planes apart: (x, y) gives (2, -2), while (y, z) would give (-2, 0) and (x, z) would
    // give (2, 0).
    auto* tie = bufferOf<S3DVertex>({vtx(0, 0, 0), vtx(1, -1, 0), vtx(0, 0, 1)}, {0, 1, 2});
    manip.planarMap(tie, 2.0f);
    EXPECT_EQ(vector2d<float>(2, -2), tie->vertices[1].texCoord);
    EXPECT_EQ(vector2d<float>(0, 0), tie->vertices[2].texCoord);
    SMesh* n = meshOf({px, tie});
    n->drop();
    m->drop();
}

TEST(MeshManipulator, CountsAndWrapping)
{
    // Six indices make two triangles and seven also make two, since the index left over forms no
    // triangle.
    SMesh* m = meshOf({bufferOf<S3DVertex>({}, {0, 0, 0, 0, 0, 0}), bufferOf<S3DVertex>({}, {0, 0, 0, 0, 0, 0, 0})});
    EXPECT_EQ(4, manip.triangleTotal(m));
    // The casts choose the overload. A bare nullptr would fit both pointer types and be ambiguous.
    EXPECT_EQ(0, manip.triangleTotal(static_cast<IMesh*>(nullptr)));
    EXPECT_EQ(0, manip.triangleTotal(static_cast<IAnimatedMesh*>(nullptr)));
    // The wrapper reports the given kind and returns the very same mesh as frame 0, not a copy.
    // Wrapper and mesh are dropped separately below.
    IAnimatedMesh* a = manip.wrapAsAnimated(m, 3);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(3u, a->animationKind());
    EXPECT_EQ(m, a->meshForFrame(0));
    EXPECT_EQ(4, manip.triangleTotal(a));
    // With no frames there is no mesh to count, so the total is 0.
    SAnimatedMesh* none = new SAnimatedMesh;
    EXPECT_EQ(0, manip.triangleTotal(none));
    none->drop();
    a->drop();
    m->drop();
}

TEST(MeshCopies, CopyMeshAndUnshared)
{
    // Four vertices serve six indices, so a copy that keeps sharing has 4 vertices and one that
    // expands has 6.
    auto* src = bufferOf<S3DVertex>({vtx(0, 0, 0), vtx(1, 0, 0), vtx(0, 1, 0), vtx(1, 1, 0)}, {0, 1, 2, 2, 1, 3});
    src->material().MaterialType = 4;
    // The buffer box, mesh box and storage hint all differ from the values of new objects, which
    // shows for each whether a copy carries it over.
    src->setBounds(box3d<float>({0, 0, 0}, {1, 1, 0}));
    src->setStorageHint(2, PartBoth);
    SMesh* m = meshOf({src});
    m->setBounds(box3d<float>({-5, -5, -5}, {5, 5, 5}));

    SMesh* c = manip.copyMesh(m);
    ASSERT_EQ(1u, c->bufferTotal());
    auto* cb = static_cast<SMeshBuffer*>(c->bufferAt(0));
    EXPECT_EQ(4u, cb->vertexTotal());
    EXPECT_EQ(indicesOf(src), indicesOf(cb));
    EXPECT_EQ(0u, cb->material().MaterialType); // the material is not copied
    // The buffer box is not carried over either: this is the box of a new buffer. The box of the
    // mesh is copied, as the -5 below shows.
    EXPECT_EQ(vector3d<float>(-1, -1, -1), cb->bounds().minEdge);
    EXPECT_EQ(0u, cb->vertexStorageHint());
    EXPECT_EQ(vector3d<float>(-5, -5, -5), c->bounds().minEdge);
    EXPECT_EQ(1, cb->getReferenceCount());
    c->drop();

    // Writes one vertex for each index in index order. The source indices 0, 1, 2, 2, 1, 3 give
    // the positions listed below, and the new indices simply count up. Unlike copyMesh, this copy
    // also takes over the material and the buffer box.
    SMesh* u = manip.copyUnshared(m);
    auto* ub = static_cast<SMeshBuffer*>(u->bufferAt(0));
    ASSERT_EQ(6u, ub->vertexTotal());
    const float xs[] = {0, 1, 0, 0, 1, 1};
    const float ys[] = {0, 0, 1, 1, 0, 1};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(vector3d<float>(xs[i], ys[i], 0), ub->vertices[i].position) << i;
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 4, 5}), indicesOf(ub));
    EXPECT_EQ(4u, ub->material().MaterialType);
    EXPECT_EQ(vector3d<float>(1, 1, 0), ub->bounds().maxEdge);
    EXPECT_EQ(vector3d<float>(5, 5, 5), u->bounds().maxEdge);
    u->drop();
    EXPECT_EQ(nullptr, manip.copyMesh(nullptr));
    m->drop();
}

TEST(MeshCopies, Conversions)
{
    auto* src = bufferOf<S3DVertex>({vtx(0, 0, 0, 0.25f, 0.5f), vtx(2, 0, 0, 1, 0), vtx(0, 3, 0, 0, 1)}, {0, 1, 2, 2, 1, 0});
    src->material().MaterialType = 2;
    SMesh* m = meshOf({src});

    // The second coordinate set is filled from the first. The source box was never refitted and
    // still is -1..1, so the (2, 3, 0) below shows that the box is computed from the new vertices.
    SMesh* two = manip.copyWithTwoTexCoords(m);
    auto* tb = static_cast<SMeshBufferLightMap*>(two->bufferAt(0));
    ASSERT_EQ(6u, tb->vertexTotal()); // one vertex per index
    EXPECT_EQ(vector2d<float>(0.25f, 0.5f), tb->vertices[0].texCoord2);
    EXPECT_EQ(vector3d<float>(0, 3, 0), tb->vertices[3].position);
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 4, 5}), indicesOf(tb));
    EXPECT_EQ(2u, tb->material().MaterialType);
    EXPECT_EQ(vector3d<float>(2, 3, 0), tb->bounds().maxEdge);
    EXPECT_EQ(vector3d<float>(0, 0, 0), two->bounds().minEdge);

    // The input is already expanded, so six vertices stay six.
    SMesh* one = manip.copyWithOneTexCoord(two);
    auto* ob = static_cast<SMeshBuffer*>(one->bufferAt(0));
    EXPECT_EQ(0u, ob->material().MaterialType); // forced to opaque
    EXPECT_EQ(6u, ob->vertexTotal());
    EXPECT_EQ(vector2d<float>(1, 0), ob->vertices[1].texCoord);
    one->drop();
    two->drop();
    m->drop();
}

TEST(MeshCopies, Tangents)
{
    // u grows along x and v along y, which makes the expected tangent the x axis. The input
    // normals are zero, so the normals checked below must come from the call.
    auto* src = bufferOf<S3DVertex>({vtx(0, 0, 0, 0, 0), vtx(1, 0, 0, 1, 0), vtx(0, 1, 0, 0, 1)}, {0, 1, 2});
    SMesh* m = meshOf({src});
    // The three flags turn on, in this order, recalculated normals, smoothing and angle weights.
    SMesh* flat = manip.copyWithTangents(m, true, false, false);
    auto* fb = static_cast<SMeshBufferTangents*>(flat->bufferAt(0));
    ASSERT_EQ(3u, fb->vertexTotal());
    for (const S3DVertexTangents& v : fb->vertices) {
        expectVec({0, 0, 1}, v.normal);
        expectVec({1, 0, 0}, v.tangent);
        expectVec({0, -1, 0}, v.bitangent); // negated: tangent x bitangent pointed away from the normal
    }
    // Smooth with angle weights: one triangle per vertex, so only the normalisation shows.
    SMesh* smooth = manip.copyWithTangents(m, true, true, true);
    auto* sb = static_cast<SMeshBufferTangents*>(smooth->bufferAt(0));
    expectVec({0, 0, 1}, sb->vertices[2].normal);
    expectVec({1, 0, 0}, sb->vertices[2].tangent);
    // Without recalculation the normals stay as given (zero here).
    SMesh* kept = manip.copyWithTangents(m, false, false, false);
    expectVec({0, 0, 0}, static_cast<SMeshBufferTangents*>(kept->bufferAt(0))->vertices[0].normal);
    // A degenerate triangle is skipped when smoothing: all zeros stay zeros.
    auto* deg = bufferOf<S3DVertex>({vtx(0, 0, 0), vtx(0, 0, 0), vtx(1, 0, 0)}, {0, 1, 2});
    SMesh* dm = meshOf({deg});
    SMesh* ds = manip.copyWithTangents(dm, true, true, false);
    expectVec({0, 0, 0}, static_cast<SMeshBufferTangents*>(ds->bufferAt(0))->vertices[2].tangent);
    for (SMesh* x : {flat, smooth, kept, ds, dm, m})
        x->drop();
}

TEST(MeshCopies, Welding)
{
    // Vertex 3 equals vertex 2 and vertex 4 equals vertex 1.
    auto* src = bufferOf<S3DVertex>({vtx(0, 0, 0), vtx(1, 0, 0), vtx(0, 1, 0), vtx(0, 1, 0), vtx(1, 0, 0), vtx(1, 1, 0)},
                                    {0, 1, 2, 3, 4, 5});
    src->material().MaterialType = 6;
    src->setBounds(box3d<float>({0, 0, 0}, {1, 1, 0}));
    // Colours differing only in alpha are kept apart; positions within tolerance merge.
    auto* colours = bufferOf<S3DVertex>({vtx(0, 0, 0, 0, 0, 0xFF000000u), vtx(0, 0, 0, 0, 0, 0x00000000u),
                                         vtx(0.05f, 0, 0, 0, 0, 0xFF000000u)},
                                        {0, 1, 2});
    SMesh* m = meshOf({src, colours});
    // The first of several equal vertices is kept and later ones are redirected to it. Vertices 3
    // and 4 map to 2 and 1, and vertex 5 becomes the new vertex 3.
    SMesh* w = manip.copyWelded(m, 0.0f);
    auto* wb = static_cast<SMeshBuffer*>(w->bufferAt(0));
    ASSERT_EQ(4u, wb->vertexTotal());
    EXPECT_EQ(vector3d<float>(1, 1, 0), wb->vertices[3].position);
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 2, 1, 3}), indicesOf(wb));
    EXPECT_EQ(6u, wb->material().MaterialType);
    EXPECT_EQ(vector3d<float>(1, 1, 0), wb->bounds().maxEdge); // the source box, not refitted
    // At tolerance 0 nothing merges here: vertex 1 differs in alpha and vertex 2 lies 0.05 away.
    EXPECT_EQ(3u, w->bufferAt(1)->vertexTotal());
    w->drop();
    // With 0.1 the distance of 0.05 is close enough and vertex 2 joins vertex 0. Vertex 1 has the
    // same position but stays apart, because the tolerance does not cover colours.
    SMesh* loose = manip.copyWelded(m, 0.1f);
    EXPECT_EQ(2u, loose->bufferAt(1)->vertexTotal());
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 0}), indicesOf(loose->bufferAt(1)));
    loose->drop();
    m->drop();
}

TEST(MeshCopies, BuffersBeyondSixteenBitIndicesAreRefused)
{
    vxetest::LogCapture log;
    auto* big = new SMeshBuffer;
    big->vertices.push_back(vtx(0, 0, 0));
    // 65538 is the first multiple of three above 65536, the number of vertices that 16-bit indices
    // can address. One vertex for each index would therefore not fit.
    big->indices.resizeBuffer(65538);
    for (int i = 0; i < 65538; ++i)
        big->indices.push_back(0);
    SMesh* m = meshOf({big});
    // Refusal concerns the buffer and not the call: a mesh still comes back, without that buffer,
    // and must be dropped like the others.
    SMesh* u = manip.copyUnshared(m);
    EXPECT_EQ(0u, u->bufferTotal());
    EXPECT_TRUE(log.contains("16-bit"));
    SMesh* t = manip.copyWithTangents(m);
    EXPECT_EQ(0u, t->bufferTotal());
    SMesh* c = manip.copyMesh(m); // one vertex only: copied
    EXPECT_EQ(1u, c->bufferTotal());
    for (SMesh* x : {u, t, c, m})
        x->drop();
}
