/*
 * Checks growable index and vertex stores whose element format is chosen by a number at run time,
 * and the mesh buffer that holds one store of each sort. The store tests pin down count, capacity,
 * revision and the conversions between formats. The mesh buffer tests then go through the holder,
 * which passes hints, revisions and field access on to its stores, and the last one hands such a
 * buffer to the mesh tools. Stores and buffers are reference counted, so a test that creates one
 * with new drops its own reference while a holder keeps another.
 */
#include "engine/scene/vertex_store.h"

#include <gtest/gtest.h>

#include "../foundation/log_capture.h"
#include "engine/scene/mesh_manipulator.h"

using namespace vxe;
using namespace vxe::vxr;
using namespace vxe::vxs;

TEST(IndexStore, KindsAndSizes)
{
    struct Case { uint32_t kind; uint32_t size; };
    for (const Case& c : {Case{0, 2}, Case{1, 4}}) {
        CIndexBuffer* s = new CIndexBuffer(c.kind);
        EXPECT_EQ(c.kind, s->indexKind());
        EXPECT_EQ(c.size, s->indexSize());
        EXPECT_EQ(0u, s->count());
        EXPECT_EQ(1u, s->revision());
        EXPECT_EQ(0u, s->storageHint());
        EXPECT_EQ(nullptr, s->data());
        s->markChanged();
        s->markChanged();
        s->markChanged();
        // The revision starts at 1 and each mark adds one, so three marks give 4.
        EXPECT_EQ(4u, s->revision());
        s->drop();
    }
    // Kind 7 has no element size, so an append is ignored and the last value of the still empty
    // store reads as 0.
    CIndexBuffer none(7);
    EXPECT_EQ(0u, none.indexSize());
    none.append(3);
    EXPECT_EQ(0u, none.count());
    EXPECT_EQ(0u, none.lastValue());
}

TEST(IndexStore, ResizeReserveAndValues)
{
    CIndexBuffer s(0);
    // Resizing sets the count as well as the capacity, which makes element 3 valid to write
    // straight away.
    s.resize(10);
    EXPECT_EQ(10u, s.count());
    EXPECT_EQ(10u, s.capacity());
    s.setValueAt(3, 65535);
    EXPECT_EQ(65535u, s.valueAt(3));
    // Reserving below the count cuts the store: elements 0 to 3 stay, so the 65535 written at
    // position 3 becomes the last value.
    s.reserve(4);
    EXPECT_EQ(4u, s.count());
    EXPECT_EQ(4u, s.capacity());
    EXPECT_EQ(65535u, s.lastValue());
    s.append(9); // growth: capacity 4 < 5 gives 4 + 1 + 5
    EXPECT_EQ(10u, s.capacity());
    EXPECT_EQ(9u, s.lastValue());
    const uint16_t* raw = static_cast<const uint16_t*>(static_cast<const CIndexBuffer&>(s).data());
    EXPECT_EQ(65535u, raw[3]);
}

TEST(IndexStore, SixteenBitsNeverWrap)
{
    vxetest::LogCapture log;
    CIndexBuffer s(1);
    // The values run from 0 to 69999 and so pass 65535, the largest that 16 bits can hold.
    for (uint32_t i = 0; i < 70000; ++i)
        s.append(i);
    // A switch to 16 bits would cut indices: refused, the store stays 32-bit.
    s.setIndexKind(0);
    EXPECT_EQ(1u, s.indexKind());
    EXPECT_EQ(70000u, s.count());
    EXPECT_EQ(69999u, s.lastValue());
    EXPECT_TRUE(log.contains("16 bits"));
    // Within range it switches, keeping the values; back to 32 bits zero-extends.
    s.reserve(65536);
    // Exactly the values 0 to 65535 are left, the widest run that still fits 16 bits.
    s.setIndexKind(0);
    EXPECT_EQ(0u, s.indexKind());
    EXPECT_EQ(65536u, s.count());
    EXPECT_EQ(65536u, s.capacity()); // rebuilt with capacity = count
    EXPECT_EQ(65535u, s.lastValue());
    s.append(65536);
    // Neither 65536 nor 70000 fits. The append is dropped and slot 0 keeps its 0, where a wrapped
    // write would have left 70000 - 65536 = 4464.
    s.setValueAt(0, 70000);
    EXPECT_EQ(65536u, s.count());
    EXPECT_EQ(0u, s.valueAt(0));
    s.setIndexKind(1);
    EXPECT_EQ(65535u, s.valueAt(65535));
    // The value refused a moment ago is accepted now that the store is 32-bit again.
    s.append(65536);
    EXPECT_EQ(65536u, s.lastValue());
}

TEST(VertexStore, KindsAndConversions)
{
    struct Case { uint32_t kind, size; };
    // Kind 0 is position 12, normal 12, colour 4 and texture coordinates 8, which makes 36 bytes.
    // Kind 1 adds a second coordinate pair for 44, and kind 2 has 24 bytes more than kind 0.
    for (const Case& c : {Case{0, 36}, Case{1, 44}, Case{2, 60}}) {
        CVertexBuffer s(c.kind);
        EXPECT_EQ(c.kind, s.vertexKind());
        EXPECT_EQ(c.size, s.recordSize());
    }
    CVertexBuffer s(1);
    const S3DVertex2TCoords a(vector3d<float>(1, 2, 3), vector3d<float>(0, 1, 0), SColor32(0x11223344u), vector2d<float>(0.5f, 0.25f),
                              vector2d<float>(7, 8));
    const S3DVertex2TCoords b(vector3d<float>(4, 5, 6), vector3d<float>(1, 0, 0), SColor32(0x55667788u), vector2d<float>(1, 0),
                              vector2d<float>(9, 9));
    s.append(&a);
    s.append(&b);
    EXPECT_EQ(vector2d<float>(7, 8), static_cast<S3DVertex2TCoords*>(s.at(0))->texCoord2);
    // Hint and revision are moved off their starting values (the revision to 2), so the checks
    // after the kind change can tell kept from reset.
    s.setStorageHint(5);
    s.markChanged();
    s.setVertexKind(0); // narrowing keeps the shared fields
    EXPECT_EQ(0u, s.vertexKind());
    ASSERT_EQ(2u, s.count());
    const S3DVertex* v = static_cast<const S3DVertex*>(s.data());
    EXPECT_EQ(vector3d<float>(4, 5, 6), v[1].position);
    EXPECT_EQ(vector3d<float>(1, 0, 0), v[1].normal);
    EXPECT_EQ(0x55667788u, v[1].colour.color);
    EXPECT_EQ(vector2d<float>(0.5f, 0.25f), v[0].texCoord);
    EXPECT_EQ(5u, s.storageHint()); // the kind change leaves hint and revision
    EXPECT_EQ(2u, s.revision());
    s.setVertexKind(2); // widening: tangents zero
    const S3DVertexTangents* t = static_cast<const S3DVertexTangents*>(s.last());
    EXPECT_EQ(vector3d<float>(4, 5, 6), t->position);
    EXPECT_EQ(vector3d<float>(0, 0, 0), t->tangent);
    s.setVertexKind(9); // unknown: kept as it was
    EXPECT_EQ(2u, s.vertexKind());
    EXPECT_EQ(2u, s.count());
    s.resize(10);
    EXPECT_EQ(10u, s.count());
    EXPECT_EQ(10u, s.capacity());
    s.reserve(4);
    EXPECT_EQ(4u, s.count());
    EXPECT_EQ(4u, s.capacity());
}

TEST(DynamicMeshBuffer, NewBufferHintsAndRevisions)
{
    CDynamicMeshBuffer* b = new CDynamicMeshBuffer(1, 0);
    EXPECT_EQ(1u, b->vertexKind());
    EXPECT_EQ(0u, b->indexKind());
    EXPECT_EQ(0u, b->vertexTotal());
    EXPECT_EQ(0u, b->indexTotal());
    // Until the first refit the box is a fixed one from -1 to 1, whatever the stores hold.
    EXPECT_EQ(vector3d<float>(-1, -1, -1), b->bounds().minEdge);
    EXPECT_EQ(vector3d<float>(1, 1, 1), b->bounds().maxEdge);
    EXPECT_EQ(1u, b->vertexRevision());
    EXPECT_EQ(1u, b->indexRevision());
    b->setStorageHint(1, PartVertices);
    b->setStorageHint(2, PartIndices);
    EXPECT_EQ(1u, b->vertexStorageHint());
    EXPECT_EQ(2u, b->indexStorageHint());
    // PartBoth raises both revisions from 1 to 2, and PartNone raises neither, so 2 is expected
    // after both calls.
    b->markChanged(PartBoth);
    b->markChanged(PartNone);
    EXPECT_EQ(2u, b->vertexRevision());
    EXPECT_EQ(2u, b->indexRevision());
    EXPECT_EQ(&b->material(), &b->storeMaterial());

    // Refitting without vertices collapses the box to the origin instead of leaving the starting
    // box.
    b->refitBounds();
    EXPECT_EQ(vector3d<float>(0, 0, 0), b->bounds().maxEdge);
    const S3DVertex2TCoords v(vector3d<float>(1, 2, 3), vector3d<float>(0, 0, 1), SColor32(1), vector2d<float>(0.5f, 1),
                              vector2d<float>(3, 3));
    b->vertexStore()->append(&v);
    // The fit has to begin from the first vertex. Were the origin included, the minimum edge would
    // be (0, 0, 0) and not (1, 2, 3).
    b->refitBounds();
    EXPECT_EQ(vector3d<float>(1, 2, 3), b->bounds().minEdge);
    EXPECT_EQ(vector3d<float>(1, 2, 3), b->bounds().maxEdge);

    // The same store replaced by itself stays held.
    IVertexBuffer* store = b->vertexStore();
    // The buffer holds the only reference here, so giving up the old store before taking the new
    // one would destroy it.
    b->replaceVertexStore(store);
    EXPECT_EQ(store, b->vertexStore());
    EXPECT_EQ(1, store->getReferenceCount());
    CIndexBuffer* wide = new CIndexBuffer(1);
    b->replaceIndexStore(wide);
    // One reference belongs to this test and one to the buffer. After the drop below, the buffer
    // alone keeps the store alive.
    EXPECT_EQ(2, wide->getReferenceCount());
    wide->drop();
    EXPECT_EQ(1u, b->indexKind());
    // With no indices given the total stays at the one vertex appended earlier and does not reach
    // 2.
    b->appendArrays(&v, 1, nullptr, 0);
    EXPECT_EQ(1u, b->vertexTotal());
    b->drop();
}

TEST(DynamicMeshBuffer, FieldAccessForEveryKind)
{
    for (uint32_t kind = 0; kind < 3; ++kind) {
        CDynamicMeshBuffer b(kind, 1);
        b.vertexStore()->resize(2);
        // Record 1 is used because its place depends on the kind: it starts at byte 36, 44 or 60.
        // The plain vertex fields lead every kind, so one S3DVertex view can check all three.
        b.positionOf(1) = vector3d<float>(1, 2, 3);
        b.normalOf(1) = vector3d<float>(0, 1, 0);
        b.texCoordOf(1) = vector2d<float>(0.25f, 0.75f);
        b.colourOf(1) = SColor32(0xABCDEF01u);
        const S3DVertex* rec = static_cast<const S3DVertex*>(b.vertexStore()->at(1));
        EXPECT_EQ(vector3d<float>(1, 2, 3), rec->position) << kind;
        EXPECT_EQ(vector3d<float>(0, 1, 0), rec->normal) << kind;
        EXPECT_EQ(vector2d<float>(0.25f, 0.75f), rec->texCoord) << kind;
        EXPECT_EQ(0xABCDEF01u, rec->colour.color) << kind;
    }
}

TEST(DynamicMeshBuffer, WorksWithMeshesAndTheManipulator)
{
    // 32-bit indices beyond 16 bits are read whole by the mesh tools.
    CDynamicMeshBuffer* b = new CDynamicMeshBuffer(0, 1);
    // This makes 70000 the last valid vertex. Cut to 16 bits, that index would become 4464 and
    // pick a different vertex.
    b->vertexStore()->resize(70001);
    b->positionOf(0) = vector3d<float>(0, 0, 0);
    b->positionOf(1) = vector3d<float>(1, 0, 0);
    b->positionOf(70000) = vector3d<float>(0, 1, 0);
    for (uint32_t i : {0u, 1u, 70000u})
        b->indexStore()->append(i);
    SMesh* m = new SMesh;
    m->addBuffer(b);
    // The mesh holds its own reference, so b stays usable until the mesh is dropped.
    b->drop();
    CMeshManipulator manip;
    manip.rebuildNormals(m);
    // The edges from vertex 0 are (1, 0, 0) and (0, 1, 0), and their cross product is +z.
    EXPECT_EQ(vector3d<float>(0, 0, 1), b->normalOf(70000));
    manip.flipWinding(m);
    // Flipping turns the corners 0, 1, 70000 into 0, 70000, 1.
    EXPECT_EQ(70000u, b->indexAt(1));
    EXPECT_EQ(1, manip.triangleTotal(m));
    SMesh* copy = manip.copyUnshared(m);
    ASSERT_EQ(1u, copy->bufferTotal());
    // The copy stores its vertices in corner order, so vertex 1 is the flipped triangle's second
    // corner, formerly vertex 70000.
    EXPECT_EQ(vector3d<float>(0, 1, 0), copy->bufferAt(0)->positionOf(1));
    copy->drop();
    m->drop();
}
