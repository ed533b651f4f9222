/*
 * Turns the word records of a map project into render materials and material sets. A material
 * registers with its owner first, then fills its parameters, colours, textures and font
 * independently, so a part that fails leaves the others intact. Every resource fetched on the way
 * carries one use, which the function that fetched it gives back before returning.
 * buildMaterialSet copies the thresholds, then walks the layer's material records, taking members
 * the owner already has and constructing the rest.
 */
#include "maprender/vx_material.h"

#include <cstdio>
#include <cstring>

#include "engine/foundation/engine_log.h"
#include "engine/foundation/files.h"
#include "engine/softrender/render_interface.h"
#include "maprender/content_providers.h"
#include "maprender/map_file.h"
#include "maprender/render_resources.h"
#include "maprender/text_fonts.h"

namespace vxe {
namespace vxrender {

namespace vx_material_detail {

void materialWarn(const char* text)
{
    EngineLog::write(text, LogLevel::warning);
}

// `count` words from element `first` lie inside the resource's data, on a
// word boundary: the resource's elements are made of whole words.
bool materialWordsInside(const CVXResource& r, uint32_t first, uint32_t count)
{
    // Both sides are computed in 64 bits so large record values cannot wrap past the check. With
    // 10 elements of 12 bytes the total is 120: from element 8, six words end at 96 + 24 = 120 and
    // pass, seven end at 124 and fail.
    const uint64_t total = uint64_t(r.elementCount()) * r.elementSize();
    return r.elementSize() % 4 == 0 && first < r.elementCount()
        && uint64_t(first) * r.elementSize() + uint64_t(count) * 4 <= total;
}

uint32_t recordWord(const std::vector<uint32_t>& r, uint32_t i)
{
    // The constructor's initialisers read words 0 and 1 before the record's length is checked, so
    // a missing word has to yield a value here; it is the same all-ones value that means no
    // resource.
    return i < r.size() ? r[i] : 0xFFFFFFFFu;
}

// The resource of a record word, with one use for the caller; null for -1.
CVXResource* materialResource(CResourceCache* resources, uint32_t index)
{
    if (!resources || index == 0xFFFFFFFFu)
        return nullptr;
    return resources->getResource(static_cast<int32_t>(index));
}

} // namespace vx_material_detail

using namespace vx_material_detail;

CVXMaterial::CVXMaterial(IMaterialOwner* owner_, uint32_t recordId_, uint32_t ownerId_)
    : CFontMaterial(recordId_, ownerId_, 0), owner(owner_)
{
    registerWithOwner(this, owner, false);
}

CVXMaterial::CVXMaterial(IMaterialOwner* owner_, uint32_t ownerId_, IRender* render, CResourceCache* resources,
                         const std::vector<uint32_t>& record, CCommonProvider* commonProvider)
    : CFontMaterial(recordWord(record, 0), ownerId_, recordWord(record, 1)), owner(owner_)
{
    // Registration comes before the length check, so a material left empty is registered too and
    // the destructor's unregistering matches it.
    registerWithOwner(this, owner, false);
    // The read functions index the record directly, up to word 18, and rely on this check.
    if (record.size() < RecordWords) {
        materialWarn("Map project: a material record is too short; the material stays empty");
        return;
    }
    readParameters(resources, record);
    readColours(resources, record);
    readTextures(render, resources, record);
    readFont(resources, commonProvider, record);
}

CVXMaterial::~CVXMaterial()
{
    unregisterFromOwner(this, owner, false);
}

void CVXMaterial::readParameters(CResourceCache* resources, const std::vector<uint32_t>& r)
{
    CVXResource* res = materialResource(resources, r[15]);
    if (!res)
        return;
    // A count of zero is a valid way to have no parameters and is passed over without a log line.
    if (r[14] > 0 && materialWordsInside(*res, r[13], r[14]))
        params.attach(res, r[13], static_cast<int32_t>(r[14]));
    else if (r[14] > 0)
        materialWarn("Map project: the parameters of a material lie outside the words of their resource");
    res->release();
}

void CVXMaterial::readColours(CResourceCache* resources, const std::vector<uint32_t>& r)
{
    CVXResource* res = materialResource(resources, r[4]);
    if (!res)
        return;
    if (r[3] > 0 && materialWordsInside(*res, r[2], r[3]))
        colours.attach(res, r[2], static_cast<int32_t>(r[3]));
    else if (r[3] > 0)
        materialWarn("Map project: the colours of a material lie outside the words of their resource");
    res->release();
}

void CVXMaterial::readTextures(IRender* render, CResourceCache* resources, const std::vector<uint32_t>& r)
{
    STextureEntry found[2];
    int32_t n = 0;
    for (uint32_t layer = 0; layer < 2; ++layer) {
        // Layer 0 starts at word 5 and layer 1 at word 5 + 4 = 9; w[2] is the resource index, word
        // 7 or 11.
        const uint32_t* w = r.data() + 5 + 4 * layer;
        CVXResource* res = materialResource(resources, w[2]);
        if (!res)
            continue;
        if (vxl::IReadFile* file = res->openAsFile(w[0], w[1])) {
            vxr::ITexture* texture = render ? render->createTextureFromFile(file) : nullptr;
            file->drop();
            res->release(); // the file's use
            if (texture) {
                // Entries are packed: if the first layer yields no texture, the second layer's
                // goes into entry 0.
                found[n++].assign(w[3], texture, res, 0x8000, 0x8000);
                texture->drop();
            }
        }
        // Gives back the use from materialResource; an opened file's use was already returned
        // above, so that path releases twice.
        res->release();
    }
    if (n > 0)
        textures.setEntries(found, n);
}

void CVXMaterial::readFont(CResourceCache* resources, CCommonProvider* commonProvider, const std::vector<uint32_t>& r)
{
    if (!commonProvider)
        return;
    CVXResource* res = materialResource(resources, r[18]);
    if (!res)
        return;
    const int32_t id = static_cast<int32_t>(res->identifier());
    // Fonts are looked up by resource identifier alone, so the part offset and size in words 16
    // and 17 count only when the font is first created.
    IFont* made = commonProvider->font(id);
    if (!made)
        made = commonProvider->createFont(id, res, this, r[16], r[17]);
    font = reinterpret_cast<uintptr_t>(made);
    res->release();
}

CBasicMaterial* CVXMaterial::combine(const CBasicMaterial* other) const
{
    // The null owner keeps the copy out of the owner's lookup by id. This constructor sets the
    // flags to 0, hence the explicit copy of kind_.
    auto* m = new CVXMaterial(nullptr, id_[0], id_[1]);
    m->kind_ = kind_;
    m->currentEntry = currentEntry;
    m->mergeStreams(*this);
    if (other)
        m->mergeStreams(*other);
    return m;
}

CVXMaterialSet* buildMaterialSet(IMaterialOwner* owner, uint32_t ownerId, IRender* render, CResourceCache* resources,
                                 const CNVMMapFile& project, const SMapLayerDescriptor& layer,
                                 const std::vector<uint32_t>& r, CCommonProvider* commonProvider)
{
    auto* set = new CVXMaterialSet(owner, ownerId, recordWord(r, 0), recordWord(r, 1));
    if (r.size() < 7) {
        materialWarn("Map project: a material-set record is too short; the set stays empty");
        return set;
    }
    if (CVXResource* res = materialResource(resources, r[6])) {
        // element() takes a further use of the resource, so this branch releases once for the
        // pointer and once more below for the lookup.
        if (r[5] > 0 && materialWordsInside(*res, r[4], r[5])) {
            const uint8_t* p = static_cast<const uint8_t*>(res->element(r[4]));
            set->thresholds.resize(r[5]);
            std::memcpy(set->thresholds.data(), p, size_t(r[5]) * 4);
            res->release(); // the element's use
        } else if (r[5] > 0) {
            materialWarn("Map project: the thresholds of a material set lie outside the words of their resource");
        }
        res->release();
    }
    // No set has more members than the layer has material records.
    const uint32_t recordSize = project.headerWord(mapfile::H_STYLE_RECORD_SIZE);
    // A record size of zero counts as no records, which avoids the division and leaves the set
    // without members. A partial record at the end is not counted: 200 bytes at 76 each give 2.
    const uint64_t records = recordSize ? layer.styles.size / recordSize : 0;
    uint32_t count = r[3];
    if (count > records) {
        materialWarn("Map project: a material set names more members than its layer has materials");
        count = static_cast<uint32_t>(records);
    }
    std::vector<uint32_t> member;
    for (uint32_t i = 0; i < count; ++i) {
        CBasicMaterial* m = nullptr;
        // Summed in 64 bits so that a first member near the top of the range cannot wrap round to
        // record 0; an index past 32 bits leaves its slot empty.
        const uint64_t index = uint64_t(r[2]) + i;
        if (index <= 0xFFFFFFFFu && project.readStyleRecord(layer, static_cast<uint32_t>(index), member)
            && !member.empty()) {
            // Members are single materials: a set found under the same id
            // (set and material records share the owner's ids) is not one,
            // and would let a set hold itself.
            m = owner ? dynamic_cast<CVXMaterial*>(owner->findMaterial(member[0], ownerId)) : nullptr;
            if (!m)
                m = new CVXMaterial(owner, ownerId, render, resources, member, commonProvider);
        }
        if (m) {
            set->addMember(m);
        } else {
            // The null holds the place, so later members keep their positions: if record 1 of 3 is
            // unreadable, the third member is still at index 2.
            set->members.push_back(nullptr);
        }
    }
    return set;
}

} // namespace vxrender
} // namespace vxe
