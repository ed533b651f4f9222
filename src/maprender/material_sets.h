#pragma once
// A level-of-detail group of materials of which one is active at a time,
// chosen per frame from the camera's scale (flag 2) or height by falling
// thresholds. The set registers with its owner (the layer) among the
// materials it updates every frame, and forwards drawing to the active
// member.
#include <cstdint>
#include <vector>

#include "maprender/render_material.h"

namespace vxe {
namespace vxrender {

class MapCamera;

class CVXMaterialSet : public CBasicMaterial {
public:
    enum : uint32_t { ByScale = 2, CloneBit = 0x1000000 };

    CVXMaterialSet(IMaterialOwner* owner_, uint32_t ownerId_, uint32_t recordId_, uint32_t flags_);
    ~CVXMaterialSet() override;

    void getId(uint32_t out[2]) const override
    {
        out[0] = recordId;
        out[1] = ownerId;
    }
    uint32_t getKind() const override { return flags; }
    bool matches(const CBasicMaterial* other) const override;
    // A new set with the same owner, members (one use more each) and
    // thresholds; its record id has bit 24 set.
    CBasicMaterial* combine(const CBasicMaterial* other) const override;
    void apply(IRender& render) override { activeMember()->apply(render); }
    STextureStream* getTextureStream() const override { return activeMember()->getTextureStream(); }
    STextureEntry* getCurrentEntry() const override { return activeMember()->getCurrentEntry(); }
    void mergeStreams(const CBasicMaterial& other) override;

    // The member stays with the set (one use more).
    void addMember(CBasicMaterial* member);
    // active := the last member whose threshold is at or above the camera
    // value (member 0 when the value is above the first threshold).
    void select(const MapCamera* camera);
    // The active member, member 0 when the active index lies past the
    // members, or the set itself's base when it has none.
    CBasicMaterial* activeMember() const;

    uint32_t recordId;
    uint32_t ownerId;
    uint32_t active = 0;
    uint32_t flags;
    IMaterialOwner* owner;
    std::vector<CBasicMaterial*> members;
    std::vector<float> thresholds;

private:
    CBasicMaterial fallback_;
};

} // namespace vxrender
} // namespace vxe
