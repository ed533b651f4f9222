/*
 * Exercises the mesh cache: storing under folded names, looking up by name, mesh or index,
 * renaming and removing. Entries are kept sorted by name for the binary search, so an index can
 * change after a store, a rename or a removal. The cache takes its own reference to a stored mesh
 * and gives it back on removal, which is why the tests drop what they create and check the counts.
 */
#include "engine/scene/mesh_cache.h"

#include <gtest/gtest.h>

using namespace vxe;
using namespace vxe::vxs;

namespace {

// A new animated mesh with one frame; the caller holds one reference.
SAnimatedMesh* newAnimated()
{
    SMesh* m = new SMesh;
    SAnimatedMesh* a = new SAnimatedMesh(m);
    // The animated mesh keeps its own reference to the frame, so the creation reference can go.
    m->drop();
    return a;
}

bool same(const stringw& a, const char16_t* b) { return a == b; }

} // namespace

TEST(MeshCache, StoreAndFindByFoldedName)
{
    CMeshCache* cache = new CMeshCache;
    SAnimatedMesh* m = newAnimated();
    EXPECT_EQ(nullptr, cache->findMesh(u"anything"));
    cache->storeMesh(u"Models/Tree.X", m);
    // One reference from the creation and one from the cache.
    EXPECT_EQ(2, m->getReferenceCount());
    EXPECT_EQ(m, cache->findMesh(u"models/tree.x"));
    EXPECT_EQ(m, cache->findMesh(u"MODELS/TREE.X"));
    EXPECT_TRUE(cache->hasMesh(u"Models/tree.X"));
    EXPECT_FALSE(cache->hasMesh(u"models/tree"));
    EXPECT_TRUE(same(cache->nameAt(0), u"models/tree.x"));
    // Only ASCII letters fold.
    cache->storeMesh(u"\u0416", m);
    EXPECT_EQ(nullptr, cache->findMesh(u"\u0436"));
    EXPECT_EQ(m, cache->findMesh(u"\u0416"));
    // A null mesh is not stored, so the total stays at the two entries above.
    cache->storeMesh(u"x", nullptr);
    EXPECT_EQ(2u, cache->entryTotal());
    m->drop();
    cache->drop(); // drops the meshes it holds
}

TEST(MeshCache, OrderingAndBinarySearch)
{
    CMeshCache cache;
    const char16_t* names[] = {u"delta", u"alpha", u"al", u"zulu", u"alphabet", u"b", u"a"};
    SAnimatedMesh* meshes[7];
    for (int i = 0; i < 7; ++i) {
        meshes[i] = newAnimated();
        cache.storeMesh(names[i], meshes[i]);
        // From here the cache alone keeps the mesh alive. The array stays usable because nothing
        // is removed during the test.
        meshes[i]->drop();
    }
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(meshes[i], cache.findMesh(names[i])) << i;
    // Sorted by code units, prefixes first.
    const char16_t* order[] = {u"a", u"al", u"alpha", u"alphabet", u"b", u"delta", u"zulu"};
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_TRUE(same(cache.nameAt(i), order[i])) << i;
    // A prefix of two stored names, yet no match: the whole name has to be equal.
    EXPECT_EQ(nullptr, cache.findMesh(u"alph"));
    EXPECT_EQ(nullptr, cache.findMesh(u""));

    // Two entries of one name: one of them is found.
    SAnimatedMesh* twin = newAnimated();
    cache.storeMesh(u"b", twin);
    IAnimatedMesh* found = cache.findMesh(u"b");
    // Which of two equal names the search lands on is left open, so a caller must not rely on
    // either.
    EXPECT_TRUE(found == twin || found == meshes[5]);
    twin->drop();
}

TEST(MeshCache, LookupsByMeshAndIndex)
{
    CMeshCache cache;
    SAnimatedMesh* a = newAnimated();
    SAnimatedMesh* b = newAnimated();
    cache.storeMesh(u"c", a);
    cache.storeMesh(u"d", b);
    IMesh* frame = b->meshForFrame(0);
    // "d" sorts after "c", hence index 1. The entry is found through its frame as well as through
    // the animated mesh.
    EXPECT_EQ(1, cache.indexOfMesh(frame));
    EXPECT_EQ(1, cache.indexOfMesh(b));
    EXPECT_EQ(-1, cache.indexOfMesh(static_cast<IMesh*>(nullptr)));
    EXPECT_EQ(a, cache.meshAt(0));
    EXPECT_EQ(nullptr, cache.meshAt(2));
    EXPECT_TRUE(cache.nameAt(5).empty());
    EXPECT_TRUE(same(cache.nameOfMesh(frame), u"d"));
    EXPECT_TRUE(same(cache.nameOfMesh(static_cast<IMesh*>(a)), u"c")); // the animated mesh itself as a mesh
    EXPECT_TRUE(cache.nameOfMesh(static_cast<IAnimatedMesh*>(nullptr)).empty());

    // Renaming resorts; a name with capitals is no longer found.
    EXPECT_TRUE(cache.setEntryName(0u, u"b"));
    EXPECT_EQ(a, cache.findMesh(u"b"));
    EXPECT_TRUE(cache.setEntryName(frame, u"Big"));
    // The new name is kept with its capital while the searched name is folded: both lookups look
    // for "big" and the entry says "Big".
    EXPECT_EQ(nullptr, cache.findMesh(u"big"));
    EXPECT_EQ(nullptr, cache.findMesh(u"Big"));
    EXPECT_TRUE(cache.setEntryName(b, u"e"));
    EXPECT_EQ(b, cache.findMesh(u"E"));
    // An index past the end or an unknown mesh changes nothing and answers false.
    EXPECT_FALSE(cache.setEntryName(7u, u"x"));
    SAnimatedMesh* stranger = newAnimated();
    EXPECT_FALSE(cache.setEntryName(stranger, u"x"));
    stranger->drop();

    cache.forgetMesh(frame);
    EXPECT_EQ(1u, cache.entryTotal());
    EXPECT_EQ(1, b->getReferenceCount());
    cache.forgetMesh(static_cast<IMesh*>(nullptr));
    cache.forgetMesh(a);
    EXPECT_EQ(0u, cache.entryTotal());
    a->drop();
    b->drop();
}

TEST(MeshCache, ForgetUnusedAndAll)
{
    CMeshCache cache;
    SAnimatedMesh* kept = newAnimated();
    SAnimatedMesh* unused1 = newAnimated();
    SAnimatedMesh* unused2 = newAnimated();
    cache.storeMesh(u"u1", unused1);
    cache.storeMesh(u"u2", unused2);
    cache.storeMesh(u"kept", kept);
    // Leaves the cache with the last reference, which is what marks an entry as unused. The test
    // still holds "kept".
    unused1->drop();
    unused2->drop();
    cache.forgetUnused(); // two adjacent unused entries both go
    ASSERT_EQ(1u, cache.entryTotal());
    EXPECT_EQ(kept, cache.meshAt(0));
    EXPECT_EQ(kept, cache.findMesh(u"kept"));
    cache.forgetAll();
    EXPECT_EQ(0u, cache.entryTotal());
    EXPECT_EQ(1, kept->getReferenceCount());
    kept->drop();
}
