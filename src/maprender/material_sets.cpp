/*
 * Puts several materials behind one CBasicMaterial: select() turns the camera value into an index,
 * and activeMember() resolves it on each forwarded call. Members and thresholds pair by position,
 * so both must be filled in the same order.
 */
#include "maprender/material_sets.h"

#include "engine/numbers/map_camera.h"

namespace vxe {
namespace vxrender {

CVXMaterialSet::CVXMaterialSet(IMaterialOwner* owner_, uint32_t ownerId_, uint32_t recordId_, uint32_t flags_)
    : recordId(recordId_), ownerId(ownerId_), flags(flags_), owner(owner_)
{
    registerWithOwner(this, owner, true);
}

CVXMaterialSet::~CVXMaterialSet()
{
    unregisterFromOwner(this, owner, true);
    for (CBasicMaterial* m : members)
        if (m)
            m->drop();
}

bool CVXMaterialSet::matches(const CBasicMaterial* other) const
{
    if (!other)
        return false;
    uint32_t id[2];
    other->getId(id);
    return id[0] == recordId && id[1] == ownerId;
}

void CVXMaterialSet::addMember(CBasicMaterial* member)
{
    if (member)
        member->grab();
    // A null is stored too; skipping it would shift later members against their thresholds.
    members.push_back(member);
}

CBasicMaterial* CVXMaterialSet::activeMember() const
{
    CBasicMaterial* m = nullptr;
    if (active < members.size())
        m = members[active];
    else if (!members.empty())
        m = members[0];
    // A null at the chosen index also gives the fallback, so callers may dereference the result
    // unchecked.
    return m ? m : const_cast<CBasicMaterial*>(&fallback_);
}

void CVXMaterialSet::select(const MapCamera* camera)
{
    active = 0;
    if (!camera)
        return;
    const fixed v = (flags & ByScale) ? camera->scale : camera->position.z;
    // With thresholds 100, 50, 10 and v = 30, the loop passes 100 and 50 and stops at 10, leaving
    // active = 1; v = 50 also gives 1.
    for (uint32_t i = 0; i < thresholds.size(); ++i) {
        if (v > fixed::fromFloat(thresholds[i]))
            break;
        active = i;
    }
}

CBasicMaterial* CVXMaterialSet::combine(const CBasicMaterial* other) const
{
    // Record 5 becomes 0x1000005; copying that copy keeps the same id.
    auto* copy = new CVXMaterialSet(owner, ownerId, recordId | CloneBit, flags);
    copy->active = active;
    copy->thresholds = thresholds;
    for (CBasicMaterial* m : members)
        copy->addMember(m);
    if (other)
        copy->mergeStreams(*other);
    return copy;
}

void CVXMaterialSet::mergeStreams(const CBasicMaterial& other)
{
    for (CBasicMaterial* m : members)
        if (m)
            m->mergeStreams(other);
}

} // namespace vxrender
} // namespace vxe
