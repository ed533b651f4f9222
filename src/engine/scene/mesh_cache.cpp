/*
 * Keeps a list of named meshes and holds one reference to each from storing until its entry goes.
 * New entries are appended as they come; the first lookup by name that finds the list unsorted
 * sorts it, then searches by halving. Lookups by mesh pointer scan from the front and take the
 * first match. Since sorting moves entries, an index is good only until the next lookup by name,
 * rename or removal.
 */
#include "engine/scene/mesh_cache.h"

#include <algorithm>

namespace vxe {
namespace vxs {

namespace {

// One shared empty string, so methods that return a name by reference have something that outlives
// the call when nothing is found.
const stringw& emptyName()
{
    static const stringw empty;
    return empty;
}

// Code unit by code unit; a prefix comes before the longer name.
bool nameBefore(const stringw& a, const stringw& b)
{
    const char16_t* x = a.c_str();
    const char16_t* y = b.c_str();
    for (; *x && *y; ++x, ++y)
        if (*x != *y)
            return *x < *y;
    return *x == 0 && *y != 0;
}

// Lookups given an IMesh compare it with this frame, so the arguments must stay the same for a
// pointer to be found again.
IMesh* frameZero(IAnimatedMesh* m) { return m ? m->meshForFrame(0, 255, -1, -1) : nullptr; }

} // namespace

CMeshCache::~CMeshCache() { forgetAll(); }

void CMeshCache::storeMesh(const stringw& name, IAnimatedMesh* mesh)
{
    if (!mesh)
        return;
    mesh->grab();
    MeshEntry e;
    e.name = name;
    e.name.toLowerAscii();
    e.mesh = mesh;
    entries.push_back(e);
}

void CMeshCache::removeAt(uint32_t index)
{
    // Taking one entry out leaves the others in order, so the sorted flag is carried across the
    // erase and the next findMesh need not sort again.
    const bool sorted = entries.isSorted();
    entries[index].mesh->drop();
    entries.erase(index);
    entries.setSorted(sorted);
}

int32_t CMeshCache::indexOfFrameMesh(IMesh* mesh) const
{
    if (!mesh)
        return -1;
    for (uint32_t i = 0; i < entries.size(); ++i)
        if (entries[i].mesh && frameZero(entries[i].mesh) == mesh)
            return static_cast<int32_t>(i);
    return -1;
}

void CMeshCache::forgetMesh(IMesh* mesh)
{
    const int32_t i = indexOfFrameMesh(mesh);
    if (i >= 0)
        removeAt(static_cast<uint32_t>(i));
}

void CMeshCache::forgetMesh(IAnimatedMesh* mesh)
{
    const int32_t i = indexOfMesh(mesh);
    if (i >= 0)
        removeAt(static_cast<uint32_t>(i));
}

int32_t CMeshCache::indexOfMesh(IMesh* mesh) const { return indexOfFrameMesh(mesh); }

int32_t CMeshCache::indexOfMesh(IAnimatedMesh* mesh) const
{
    if (!mesh)
        return -1;
    for (uint32_t i = 0; i < entries.size(); ++i)
        if (entries[i].mesh == mesh)
            return static_cast<int32_t>(i);
    return -1;
}

IAnimatedMesh* CMeshCache::meshAt(uint32_t index) const { return index < entries.size() ? entries[index].mesh : nullptr; }

void CMeshCache::sortEntries()
{
    std::sort(entries.begin(), entries.end(), [](const MeshEntry& a, const MeshEntry& b) { return nameBefore(a.name, b.name); });
    entries.setSorted(true);
}

IAnimatedMesh* CMeshCache::findMesh(const stringw& name)
{
    stringw key(name);
    key.toLowerAscii();
    // Sorting waits until a name is looked up, so storing many meshes in a row costs one sort.
    // Fewer than two entries are in order as they stand.
    if (!entries.isSorted() && entries.size() >= 2)
        sortEntries();
    if (entries.empty())
        return nullptr;
    // Signed, because right becomes -1 when the key comes before the first entry; an unsigned
    // value would wrap and keep the loop going.
    int64_t left = 0, right = static_cast<int64_t>(entries.size()) - 1;
    while (left <= right) {
        const int64_t middle = (left + right) / 2;
        const stringw& at = entries[static_cast<uint32_t>(middle)].name;
        if (nameBefore(key, at))
            right = middle - 1;
        else if (nameBefore(at, key))
            left = middle + 1;
        else
            return entries[static_cast<uint32_t>(middle)].mesh;
    }
    return nullptr;
}

const stringw& CMeshCache::nameOfMesh(IMesh* mesh) const
{
    if (!mesh)
        return emptyName();
    // The pointer may be the animated mesh itself seen as an IMesh, or its frame 0 mesh; both lead
    // to the entry.
    for (const MeshEntry& e : entries)
        if (static_cast<IMesh*>(e.mesh) == mesh || frameZero(e.mesh) == mesh)
            return e.name;
    return emptyName();
}

const stringw& CMeshCache::nameOfMesh(IAnimatedMesh* mesh) const
{
    const int32_t i = indexOfMesh(mesh);
    return i >= 0 ? entries[static_cast<uint32_t>(i)].name : emptyName();
}

const stringw& CMeshCache::nameAt(uint32_t index) const { return index < entries.size() ? entries[index].name : emptyName(); }

bool CMeshCache::setEntryName(IMesh* mesh, const stringw& name)
{
    const int32_t i = indexOfFrameMesh(mesh);
    return i >= 0 && setEntryName(static_cast<uint32_t>(i), name);
}

bool CMeshCache::setEntryName(IAnimatedMesh* mesh, const stringw& name)
{
    const int32_t i = indexOfMesh(mesh);
    return i >= 0 && setEntryName(static_cast<uint32_t>(i), name);
}

bool CMeshCache::setEntryName(uint32_t index, const stringw& name)
{
    if (index >= entries.size())
        return false;
    entries[index].name = name;
    // The renamed entry may move here, so the caller's index can stand for another mesh
    // afterwards.
    sortEntries();
    return true;
}

void CMeshCache::forgetAll()
{
    // No null test is needed, as storeMesh turns null meshes away.
    for (MeshEntry& e : entries)
        e.mesh->drop();
    entries.clear();
}

void CMeshCache::forgetUnused()
{
    for (uint32_t i = 0; i < entries.size();) {
        // A count of 1 means that only the cache still holds the mesh; one stored under two names
        // counts at least 2 and stays. After a removal the next entry slides into slot i, so i
        // must not advance.
        if (entries[i].mesh->getReferenceCount() == 1)
            removeAt(i);
        else
            ++i;
    }
}

} // namespace vxs
} // namespace vxe
