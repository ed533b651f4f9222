/*
 * Splits the cache into an abstract, reference-counted interface and one array-backed class behind
 * it. Meshes go in as IAnimatedMesh, while the IMesh overloads let a caller ask by the mesh of
 * frame 0. A failed search gives -1, null, false or an empty name, depending on the return type.
 * Looking up a name may sort the entries, which is why findMesh and hasMesh are not const.
 */
#pragma once
// The mesh cache: loaded and generated meshes kept under names (ASCII
// letters lowered), found by binary search.
#include <cstdint>

#include "engine/foundation/vxstring.h"
#include "engine/scene/mesh.h"

namespace vxe {
namespace vxs {

class IMeshCache : public virtual IReferenceCounted {
public:
    virtual void storeMesh(const stringw& name, IAnimatedMesh* mesh) = 0;
    virtual void forgetMesh(IMesh* mesh) = 0;
    virtual void forgetMesh(IAnimatedMesh* mesh) = 0;
    virtual uint32_t entryTotal() const = 0;
    virtual int32_t indexOfMesh(IMesh* mesh) const = 0;
    virtual int32_t indexOfMesh(IAnimatedMesh* mesh) const = 0;
    // The pointer comes back without an extra reference, here and from findMesh. A caller that
    // keeps it must grab it, or forgetting the entry may destroy the mesh.
    virtual IAnimatedMesh* meshAt(uint32_t index) const = 0;
    virtual IAnimatedMesh* findMesh(const stringw& name) = 0;
    virtual const stringw& nameOfMesh(IMesh* mesh) const = 0;
    virtual const stringw& nameOfMesh(IAnimatedMesh* mesh) const = 0;
    virtual const stringw& nameAt(uint32_t index) const = 0;
    virtual bool setEntryName(IMesh* mesh, const stringw& name) = 0;
    virtual bool setEntryName(IAnimatedMesh* mesh, const stringw& name) = 0;
    virtual bool setEntryName(uint32_t index, const stringw& name) = 0;
    virtual bool hasMesh(const stringw& name) = 0;
    virtual void forgetAll() = 0;
    virtual void forgetUnused() = 0;
};

class CMeshCache : public IMeshCache {
public:
    struct MeshEntry {
        stringw name;
        IAnimatedMesh* mesh = nullptr; // one reference held
    };

    CMeshCache() = default;
    ~CMeshCache() override;

    // Grabs the mesh; a null mesh is not stored.
    void storeMesh(const stringw& name, IAnimatedMesh* mesh) override;
    void forgetMesh(IMesh* mesh) override;
    void forgetMesh(IAnimatedMesh* mesh) override;
    uint32_t entryTotal() const override { return entries.size(); }
    int32_t indexOfMesh(IMesh* mesh) const override;
    int32_t indexOfMesh(IAnimatedMesh* mesh) const override;
    IAnimatedMesh* meshAt(uint32_t index) const override;
    IAnimatedMesh* findMesh(const stringw& name) override;
    const stringw& nameOfMesh(IMesh* mesh) const override;
    const stringw& nameOfMesh(IAnimatedMesh* mesh) const override;
    const stringw& nameAt(uint32_t index) const override;
    bool setEntryName(IMesh* mesh, const stringw& name) override;
    bool setEntryName(IAnimatedMesh* mesh, const stringw& name) override;
    bool setEntryName(uint32_t index, const stringw& name) override;
    bool hasMesh(const stringw& name) override { return findMesh(name) != nullptr; }
    void forgetAll() override;
    void forgetUnused() override;

private:
    int32_t indexOfFrameMesh(IMesh* mesh) const;
    // The index must be below entries.size(); callers check, this does not.
    void removeAt(uint32_t index);
    void sortEntries();

    // The array carries its own sorted flag, which findMesh trusts. Code that changes a name in
    // place must call sortEntries afterwards, or the binary search would run over a list out of
    // order.
    array<MeshEntry> entries;
};

} // namespace vxs
} // namespace vxe
