/*
 * These tests pin down the data types that the other mesh code builds on: the memory layout of the
 * vertex records, the typed buffers, the mesh that owns buffers and the animated mesh that owns
 * frames. They check default values, how boxes are refitted, how arrays are appended within 16-bit
 * index limits, and how changes pass from a mesh to its buffers. Boxes build on each other: a
 * buffer fits its vertices, a mesh joins its buffers' boxes and an animated mesh joins its frames'
 * boxes. Reference counts are checked where ownership is shared.
 */
#include "engine/scene/mesh.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "../foundation/log_capture.h"

using namespace vxe;
using namespace vxe::vxr;
using namespace vxe::vxs;

namespace {

// Vertices differ in position alone, which is what the box and append tests depend on.
S3DVertex at(float x, float y, float z)
{
    return S3DVertex(vector3d<float>(x, y, z), vector3d<float>(0, 0, 1), SColor32(0xFFFFFFFFu), vector2d<float>(0, 0));
}

void expectBox(const box3d<float>& b, vector3d<float> lo, vector3d<float> hi)
{
    EXPECT_EQ(lo, b.minEdge);
    EXPECT_EQ(hi, b.maxEdge);
}

} // namespace

TEST(VertexRecords, LayoutAndKinds)
{
    // Position 12, normal 12, colour 4 and texture coordinates 8 bytes make 36, where the extra
    // fields of the larger types begin. This common start lets code reach the shared fields of any
    // vertex type by stepping with the right stride.
    EXPECT_EQ(0u, offsetof(S3DVertexTangents, position));
    EXPECT_EQ(12u, offsetof(S3DVertex, normal));
    EXPECT_EQ(24u, offsetof(S3DVertex, colour));
    EXPECT_EQ(28u, offsetof(S3DVertex, texCoord));
    EXPECT_EQ(36u, offsetof(S3DVertex2TCoords, texCoord2));
    EXPECT_EQ(36u, offsetof(S3DVertexTangents, tangent));
    EXPECT_EQ(48u, offsetof(S3DVertexTangents, bitangent));
    EXPECT_EQ(0u, SMeshBuffer().vertexKind());
    EXPECT_EQ(1u, SMeshBufferLightMap().vertexKind());
    EXPECT_EQ(2u, SMeshBufferTangents().vertexKind());
    S3DVertexTangents t(vector3d<float>(1, 2, 3), vector3d<float>(0, 1, 0), SColor32(5), vector2d<float>(0.5f, 1),
                        vector3d<float>(1, 0, 0), vector3d<float>(0, 0, 1));
    EXPECT_EQ(vector3d<float>(0, 0, 1), t.bitangent);
}

TEST(MeshBuffer, NewBufferAndBounds)
{
    SMeshBuffer* b = new SMeshBuffer;
    EXPECT_EQ(0u, b->vertexTotal());
    EXPECT_EQ(0u, b->indexTotal());
    // An empty buffer returns null for its vertex array, so callers must look at the total before
    // reading.
    EXPECT_EQ(nullptr, b->vertexArray());
    EXPECT_EQ(0u, b->indexKind());
    // Revisions start at 1 and not at 0.
    EXPECT_EQ(1u, b->vertexRevision());
    EXPECT_EQ(1u, b->indexRevision());
    EXPECT_EQ(0u, b->vertexStorageHint());
    EXPECT_EQ(0u, b->indexStorageHint());
    EXPECT_TRUE(b->material() == SMaterial());
    expectBox(b->bounds(), {-1, -1, -1}, {1, 1, 1});

    // With no vertices the box collapses to the origin and does not keep the unit box of a new
    // buffer.
    b->refitBounds();
    expectBox(b->bounds(), {0, 0, 0}, {0, 0, 0});
    b->vertices.push_back(at(2, 3, 4));
    // The box starts from the first vertex. Starting from the origin would give (0, 0, 0) as the
    // lower corner.
    b->refitBounds();
    expectBox(b->bounds(), {2, 3, 4}, {2, 3, 4});
    b->vertices.push_back(at(-1, 5, 0));
    b->refitBounds();
    expectBox(b->bounds(), {-1, 3, 0}, {2, 5, 4});
    // The accessors return references, so writing through them changes the stored vertex.
    b->positionOf(1).x = 9;
    EXPECT_EQ(9.0f, b->vertices[1].position.x);
    b->normalOf(0) = vector3d<float>(1, 0, 0);
    b->texCoordOf(0) = vector2d<float>(0.25f, 0.5f);
    b->colourOf(1) = SColor32(0x12345678u);
    EXPECT_EQ(vector3d<float>(1, 0, 0), b->vertices[0].normal);
    EXPECT_EQ(0.5f, b->vertices[0].texCoord.y);
    EXPECT_EQ(0x12345678u, b->vertices[1].colour.color);
    b->drop();
}

TEST(MeshBuffer, AppendArrays)
{
    SMeshBuffer b;
    const S3DVertex one[] = {at(5, 5, 5)};
    // Null indices are allowed with a count of 0, so vertices can be appended alone.
    b.appendArrays(one, 1, nullptr, 0);
    expectBox(b.bounds(), {-1, -1, -1}, {5, 5, 5}); // the box is widened, not reset

    SMeshBuffer c;
    // Ten vertices are already present, so the appended ones start at 10 and the incoming indices
    // 0, 1, 1 must be stored as 10, 11, 11.
    for (int i = 0; i < 10; ++i)
        c.vertices.push_back(at(0, 0, 0));
    const S3DVertex two[] = {at(1, 0, 0), at(0, 1, 0)};
    const uint16_t idx[] = {0, 1, 1};
    c.appendArrays(two, 2, idx, 3);
    ASSERT_EQ(12u, c.vertexTotal());
    ASSERT_EQ(3u, c.indexTotal());
    EXPECT_EQ(10u, c.indices[0]);
    EXPECT_EQ(11u, c.indices[1]);
    EXPECT_EQ(11u, c.indices[2]);
    // Appending does not raise the revision. Code that relies on it has to call markChanged
    // itself.
    EXPECT_EQ(1u, c.vertexRevision());

    // The buffer's own array: nothing happens.
    c.appendArrays(c.vertexArray(), 2, idx, 3);
    EXPECT_EQ(12u, c.vertexTotal());
    EXPECT_EQ(3u, c.indexTotal());

    // Vertices beyond what 16-bit indices reach are refused.
    vxetest::LogCapture log;
    SMeshBuffer big;
    // Sets aside capacity without adding elements, as the total of 65535 after the loop shows.
    big.vertices.resizeBuffer(65535);
    for (int i = 0; i < 65535; ++i)
        big.vertices.push_back(at(0, 0, 0));
    // 65535 + 2 would be 65537 vertices, one more than 16-bit indices can address. The call is
    // refused as a whole, so no indices are added either.
    big.appendArrays(two, 2, idx, 3);
    EXPECT_EQ(65535u, big.vertexTotal());
    EXPECT_EQ(0u, big.indexTotal());
    EXPECT_TRUE(log.contains("16-bit"));
    // One more vertex just fits. Its index 0 is shifted by 65535, the highest 16-bit value.
    big.appendArrays(two, 1, idx, 1);
    EXPECT_EQ(65536u, big.vertexTotal());
    EXPECT_EQ(65535u, big.indices[0]);
}

TEST(MeshBuffer, HintsAndRevisions)
{
    struct Case { uint32_t part; uint32_t vertexRev, indexRev, vertexHint, indexHint; };
    // Part 1 reaches the vertices, 2 the indices and 3 both, while 0 and 4 reach neither.
    const Case cases[] = {{0, 1, 1, 0, 0}, {1, 2, 1, 7, 0}, {2, 1, 2, 0, 7}, {3, 2, 2, 7, 7}, {4, 1, 1, 0, 0}};
    for (const Case& c : cases) {
        // A fresh buffer for each case, so every revision starts from 1 and a rise to 2 belongs to
        // this case.
        SMeshBufferTangents b;
        b.markChanged(c.part);
        b.setStorageHint(7, c.part);
        EXPECT_EQ(c.vertexRev, b.vertexRevision()) << c.part;
        EXPECT_EQ(c.indexRev, b.indexRevision()) << c.part;
        EXPECT_EQ(c.vertexHint, b.vertexStorageHint()) << c.part;
        EXPECT_EQ(c.indexHint, b.indexStorageHint()) << c.part;
    }
}

TEST(Mesh, BuffersMaterialsAndBounds)
{
    SMesh* mesh = new SMesh;
    expectBox(mesh->bounds(), {-1, -1, -1}, {1, 1, 1});
    mesh->refitBounds();
    expectBox(mesh->bounds(), {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(nullptr, mesh->bufferWithMaterial(SMaterial()));

    SMeshBuffer* b[3];
    // The loop variable is a reference to the pointer, so assigning to it fills the array.
    for (auto*& x : b) {
        x = new SMeshBuffer;
        mesh->addBuffer(x);
        x->drop();
    }
    // A null buffer is ignored and takes no slot.
    mesh->addBuffer(nullptr);
    EXPECT_EQ(3u, mesh->bufferTotal());
    EXPECT_EQ(1, b[0]->getReferenceCount()); // the mesh is the only owner
    // Leaves buffers 0 and 2 with equal default materials, which makes the lookup below ambiguous.
    b[1]->material().MaterialType = 3;
    EXPECT_EQ(b[2], mesh->bufferWithMaterial(SMaterial())); // the last equal one wins
    SMaterial three;
    three.MaterialType = 3;
    EXPECT_EQ(b[1], mesh->bufferWithMaterial(three));

    b[0]->setBounds(box3d<float>({0, 0, 0}, {1, 1, 1}));
    b[1]->setBounds(box3d<float>({-2, 0, 0}, {0, 3, 0}));
    b[2]->setBounds(box3d<float>({0, 0, 0}, {0, 0, 0}));
    // These buffers have no vertices, so the result comes from their boxes alone: x from -2 to 1,
    // y from 0 to 3 and z from 0 to 1.
    mesh->refitBounds();
    expectBox(mesh->bounds(), {-2, 0, 0}, {1, 3, 1});

    // The mesh passes all three calls on to each buffer. Only the vertex part is marked, which
    // takes that revision from 1 to 2.
    mesh->setMaterialSwitch(MS_LIGHTING, true);
    mesh->setStorageHint(4, PartIndices);
    mesh->markChanged(PartVertices);
    for (SMeshBuffer* x : b) {
        EXPECT_EQ(1, x->material().Lighting);
        EXPECT_EQ(4u, x->indexStorageHint());
        EXPECT_EQ(2u, x->vertexRevision());
    }
    mesh->drop();
}

TEST(Mesh, AnimatedMesh)
{
    // Without a frame there is nothing to forward to, so lookups return null, and the box is zero
    // where a new SMesh has the unit box.
    SAnimatedMesh* empty = new SAnimatedMesh;
    EXPECT_EQ(0u, empty->bufferTotal());
    EXPECT_EQ(0u, empty->frameTotal());
    EXPECT_EQ(nullptr, empty->bufferAt(0));
    EXPECT_EQ(nullptr, empty->bufferWithMaterial(SMaterial()));
    EXPECT_EQ(nullptr, empty->meshForFrame(0));
    expectBox(empty->bounds(), {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(0u, empty->animationKind());
    empty->drop();

    SMesh* m0 = new SMesh;
    SMeshBuffer* buf = new SMeshBuffer;
    m0->addBuffer(buf);
    buf->drop();
    m0->setBounds(box3d<float>({0, 0, 0}, {1, 1, 1}));
    SMesh* m1 = new SMesh;
    m1->setBounds(box3d<float>({-1, 2, 0}, {0, 4, 0}));
    // The given mesh becomes frame 0 and the animated mesh takes its own reference to it, hence
    // the count of 2.
    SAnimatedMesh* am = new SAnimatedMesh(m0, 7);
    EXPECT_EQ(2, m0->getReferenceCount());
    am->addFrame(m1);
    am->refitBounds();
    expectBox(am->bounds(), {-1, 0, 0}, {1, 4, 1});
    EXPECT_EQ(7u, am->animationKind());
    EXPECT_EQ(2u, am->frameTotal());
    // Buffer queries are answered by frame 0: m0 has one buffer and m1 has none.
    EXPECT_EQ(1u, am->bufferTotal());
    EXPECT_EQ(buf, am->bufferAt(0));
    // The first argument picks the frame and the others do not change the result here. Numbers
    // outside 0 and 1 return null, negative ones included.
    EXPECT_EQ(m1, am->meshForFrame(1, 0, 5, 9));
    EXPECT_EQ(nullptr, am->meshForFrame(2));
    EXPECT_EQ(nullptr, am->meshForFrame(-1));
    // Marking reaches the buffers inside the frames, so the revision of buf rises from 1 to 2.
    am->markChanged(PartBoth);
    EXPECT_EQ(2u, buf->indexRevision());
    // The test may give up its references first, since the animated mesh holds its own until it is
    // dropped.
    m0->drop();
    m1->drop();
    am->drop();
}
