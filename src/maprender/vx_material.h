#pragma once
// The render materials of a project layer, built from the layer's material
// records: colours, parameters, up to two textures and a font, each taken
// from the project's resource blocks. A material registers with its owner
// (the layer), which finds it again by (record id, owner id); the material
// set record names its members by material record and its thresholds by a
// resource.
//
// Material record words: 0 id, 1 flags, 2 first colour, 3 colour count, 4
// colour resource, 5 to 8 and 9 to 12 the two texture layers (part offset,
// part size, resource, texture flags), 13 first parameter, 14 parameter
// count, 15 parameter resource, 16 to 18 the font (part offset, part size,
// resource). Set record words: 0 id, 1 flags, 2 first member record, 3
// member count, 4 first threshold, 5 threshold count, 6 threshold resource.
// A resource index of -1 means none. Element ranges that do not lie inside
// their resource leave that part of the material empty, with a log line.
#include <cstdint>
#include <vector>

#include "maprender/material_sets.h"
#include "maprender/render_material.h"

namespace vxe {
struct SMapLayerDescriptor;
class CNVMMapFile;
namespace vxrender {

class CResourceCache;
class CCommonProvider;
class IRender;

class CVXMaterial : public CFontMaterial {
public:
    enum : uint32_t { RecordWords = 19 };

    // Builds from a material record (at least RecordWords words; a shorter
    // one gives an empty material with the record's id and flags).
    CVXMaterial(IMaterialOwner* owner_, uint32_t ownerId_, IRender* render, CResourceCache* resources,
                const std::vector<uint32_t>& record, CCommonProvider* commonProvider);
    // An empty material with that id, registered with the owner when given.
    CVXMaterial(IMaterialOwner* owner_, uint32_t recordId_, uint32_t ownerId_);
    ~CVXMaterial() override;

    // A copy with no owner, the same id and flags and copies of the streams,
    // then merged with `other` when given.
    CBasicMaterial* combine(const CBasicMaterial* other) const override;

    uint32_t recordId() const { return id_[0]; }
    uint32_t ownerId() const { return id_[1]; }
    uint32_t flags() const { return kind_; }

    // Cleared by an owner that goes before its materials.
    IMaterialOwner* owner = nullptr;

private:
    void readColours(CResourceCache* resources, const std::vector<uint32_t>& r);
    void readParameters(CResourceCache* resources, const std::vector<uint32_t>& r);
    void readTextures(IRender* render, CResourceCache* resources, const std::vector<uint32_t>& r);
    void readFont(CResourceCache* resources, CCommonProvider* commonProvider, const std::vector<uint32_t>& r);
};

// A material set from its record: thresholds from their resource, members
// from the layer's material records (found in the owner first, built
// otherwise); a member record that cannot be read leaves its slot empty.
CVXMaterialSet* buildMaterialSet(IMaterialOwner* owner, uint32_t ownerId, IRender* render, CResourceCache* resources,
                                 const CNVMMapFile& project, const SMapLayerDescriptor& layer,
                                 const std::vector<uint32_t>& setRecord, CCommonProvider* commonProvider);

} // namespace vxrender
} // namespace vxe
