/*
 * Turns the records of an opened map file into objects a map scene can draw: a header with an
 * in-memory archive of the map's resources, materials and material sets, index runs and vertex
 * streams. The header comes first, since the material table and the vertex streams look their
 * resources up through it by entry index. Materials, indices and vertices mostly point straight
 * into resource data, so their holders keep a reference to the resource for as long as they use
 * it. Record fields are range checked before the data they name is used, and what does not fit is
 * left out with a logged warning.
 */
#include "mapscene/vxs_base.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/driver/bitmap_font.h"
#include "engine/driver/label_font.h"
#include "engine/foundation/engine_log.h"
#include "engine/foundation/files.h"
#include "engine/foundation/resources.h"
#include "engine/foundation/video_interfaces.h"
#include "maprender/map_file.h"
#include "unicore/coding.h"

namespace vxe {
namespace vxs {

namespace vxs_base {

void logBad(const char* text) { EngineLog::write(text, LogLevel::warning); }

// Elements of a loaded resource (0 without data or element size).
uint64_t elementCount(const vxl::CVXResource* r)
{
    if (!r || !r->isLoaded() || r->getElementSize() == 0)
        return 0;
    // The division rounds down, so a partial element at the end of the data is not counted: 50
    // bytes of 12-byte elements give 4.
    return r->getDataSize() / r->getElementSize();
}

// Whether elements [first, first + count) of elementSize bytes each, at
// least `need` bytes used of each, lie inside the resource's data.
bool runFits(const vxl::CVXResource* r, uint64_t first, uint64_t count, uint32_t need)
{
    if (!r || !r->isLoaded() || r->getElementSize() < need)
        return false;
    // The sum is made in 64 bits, so a start and a count that each come from a 32-bit record word
    // cannot wrap round and pass.
    return first + count <= elementCount(r);
}

// Cap on an index array the map asks to be generated without a resource.
constexpr uint32_t kMaxGeneratedIndices = 1u << 24;

} // namespace vxs_base

using vxs_base::elementCount;
using vxs_base::runFits;

// ---------------------------------------------------------------- layer records and the header

uint32_t SNVLayerRecord::word(uint32_t at) const
{
    // A word that would run past the end of the record reads as 0, so a record emptied for being
    // too short reads as all zeros instead of failing.
    return at + 4 <= bytes.size() ? unicore::DecodeFixed32(bytes.data() + at) : 0;
}

float SNVLayerRecord::real(uint32_t at) const
{
    return at + 4 <= bytes.size() ? unicore::DecodeFloat32(bytes.data() + at) : 0.0f;
}

// The code ends at the first zero byte, after kLayerCodeBytes characters or at the end of the
// record, whichever comes first, so it needs no terminator.
std::string SNVLayerRecord::code() const
{
    std::string out;
    for (uint32_t i = LR_CODE; i < LR_CODE + mapfile::kLayerCodeBytes && i < bytes.size() && bytes[i]; ++i)
        out.push_back(static_cast<char>(bytes[i]));
    return out;
}

namespace vxs_base {

// The project's resource blocks as one archive in memory: every block as
// the map file reads it (packed ones unpacked), the entry table rewritten
// to point at them.
struct SUnpackedArchive {
    // Six words per entry: id, flags, type, count, then the offset and size of its block within
    // bytes. The view holds pointers to this table and to entryCount, so the object has to stay
    // where it was built.
    std::vector<uint32_t> entries;
    int32_t entryCount = 0;
    std::vector<uint8_t> bytes;
    vxl::IReadFile* file = nullptr;
    vxl::SResourceArchiveView view;
    std::unique_ptr<vxl::CVXResourceManager> manager;

    explicit SUnpackedArchive(const CNVMMapFile& map)
    {
        constexpr uint64_t kMaxBytes = 256u << 20;
        const uint32_t n = map.resourceCount();
        // Every entry starts as zeros and keeps its place even when its descriptor or block cannot
        // be read, because records elsewhere in the map name resources by their index in this
        // table.
        entries.assign(static_cast<size_t>(n) * 6, 0);
        std::vector<uint8_t> block;
        for (uint32_t i = 0; i < n; ++i) {
            SMapResourceDescriptor d;
            if (!map.resourceDescriptor(i, d))
                continue;
            uint32_t* e = &entries[static_cast<size_t>(i) * 6];
            e[0] = d.id;
            // The blocks are stored unpacked here, so the packed flag has to go, or the flags
            // would no longer describe the bytes behind them.
            e[1] = d.flags & ~mapfile::kResourcePacked;
            e[2] = d.type;
            e[3] = d.count;
            if (!map.readResourceBlock(i, block) || block.empty())
                continue;
            // The cap of 256 MiB counts the unpacked bytes gathered so far. The entry that would
            // pass it keeps its first four words but gets no offset or size, and later entries
            // stay all zeros.
            if (bytes.size() + block.size() > kMaxBytes) {
                logBad("Map scene: the map's resources are too large to hold; the rest are left out");
                break;
            }
            e[4] = static_cast<uint32_t>(bytes.size());
            e[5] = static_cast<uint32_t>(block.size());
            bytes.insert(bytes.end(), block.begin(), block.end());
        }
        entryCount = static_cast<int32_t>(n);
        // With one byte added, the memory file has a real buffer to stand on even when the map
        // holds no readable block.
        if (bytes.empty())
            bytes.push_back(0);
        // The file is opened only after the last insert, since growing the vector could move the
        // bytes it was given a pointer to.
        file = vxl::openMemoryFile(bytes.data(), static_cast<int32_t>(bytes.size()), stringw(u"resources"), false);
        view.File = file;
        view.EntryCount = &entryCount;
        view.EntryTable = entries.empty() ? nullptr : entries.data();
        // The stride is in bytes: six words of four bytes each.
        view.Stride = 24;
        manager = std::make_unique<vxl::CVXResourceManager>(&view);
    }
    ~SUnpackedArchive()
    {
        // The manager was built on a view that names the file, so it goes before the file is
        // dropped; the vectors below both are destroyed last, after this body.
        manager.reset();
        file->drop();
    }
};

} // namespace vxs_base

// The header keeps a plain pointer to the map inside its two callbacks, so the map must outlive
// the header and must not move. The resource archive, by contrast, is a separate unpacked copy
// that the header owns.
std::unique_ptr<SNVMapHeader> SNVMapHeader::fromMapFile(const CNVMMapFile& map)
{
    auto h = std::make_unique<SNVMapHeader>();
    const CNVMMapFile* file = &map;
    auto archive = std::make_shared<vxs_base::SUnpackedArchive>(map);
    h->resources = archive->manager.get();
    // The resources field is a bare pointer into the archive; this shared pointer is what keeps it
    // valid.
    h->owned = archive;
    h->readData = [file](uint64_t offset, void* buffer, uint32_t size) { return file->readAt(offset, buffer, size); };
    h->resourceFormat = [file](int32_t index) -> int32_t {
        SMapResourceDescriptor d;
        if (index < 0 || !file->resourceDescriptor(static_cast<uint32_t>(index), d))
            return -1;
        // The low two bits of an entry's flags are its format, and -1 stands for an entry that
        // cannot be found. SNVVertexStream::setFromResource compares the result with 2.
        return static_cast<int32_t>(d.flags & 3u);
    };
    const std::vector<float>& s = map.settings();
    // The settings are used only if they reach the last of the six box values; otherwise the box
    // and the start point come from the map's own bounds and centre, and far keeps its default.
    if (s.size() > mapfile::kSettingsBox + 5) {
        for (int i = 0; i < 3; ++i)
            h->start[i] = s[mapfile::kSettingsStart + i];
        h->far = s[mapfile::kSettingsFar];
        for (int i = 0; i < 6; ++i)
            h->box[i] = s[mapfile::kSettingsBox + i];
    } else {
        for (int i = 0; i < 3; ++i) {
            h->box[i] = map.data().boxMin[i];
            h->box[i + 3] = map.data().boxMax[i];
            h->start[i] = map.data().centre[i];
        }
    }
    h->corner[0] = h->box[0];
    h->corner[1] = h->box[1];
    h->metresPerUnit = map.data().unitFactor;
    h->unitsPerMetre = map.data().inverseUnitFactor;
    h->objectRecordSize = map.headerWord(mapfile::H_OBJECT_RECORD_SIZE);
    h->materialRecordSize = map.headerWord(mapfile::H_STYLE_RECORD_SIZE);
    h->materialSetRecordSize = map.headerWord(mapfile::H_STYLE_SET_RECORD_SIZE);
    h->materials = {map.mapMaterials().offset, map.mapMaterials().size};
    h->materialSets = {map.mapMaterialSets().offset, map.mapMaterialSets().size};
    h->frameTypes = map.frameTypes();
    for (uint32_t i = 0; i < map.layerCount(); ++i) {
        SNVLayerRecord r;
        r.bytes = map.layer(i).raw;
        // The record is emptied but still added, so that layer numbers in the header match those
        // of the map file.
        if (r.bytes.size() < LR_MIN_SIZE) {
            vxs_base::logBad("Map scene: a layer record is too short and is left out");
            r.bytes.clear();
        }
        h->layers.push_back(std::move(r));
    }
    return h;
}

// ---------------------------------------------------------------- material table

SNVMaterialTable::SNVMaterialTable(const SNVMapHeader* header, vxr::IVideoDriver* driver, uint32_t idBase)
    : resources_(header ? header->resources : nullptr), driver_(driver), idBase_(idBase)
{
    if (header) {
        materialSize_ = header->materialRecordSize;
        setSize_ = header->materialSetRecordSize;
    }
}

SNVMaterialTable::SNVMaterialTable(const SNVMapHeader* header, vxr::IVideoDriver* driver, uint32_t idBase,
                                   const SNVBlock& materials, const SNVBlock& sets)
    : SNVMaterialTable(header, driver, idBase)
{
    if (!header || !header->readData)
        return;
    // The count is set only at the very end, so after any failure it stays as it was and the load
    // methods refuse indices into the block. The minimum size also rules out a division by zero.
    auto readBlock = [&](const SNVBlock& b, uint32_t recordSize, uint32_t minSize, std::vector<uint8_t>& out, uint32_t& count) {
        if (!b.size)
            return;
        if (recordSize < minSize) {
            vxs_base::logBad("Map scene: material records are too short and are left out");
            return;
        }
        // A block cannot be larger than the data stream that holds it; the
        // read fails before anything is used when it is not there.
        if (b.size > (64u << 20)) {
            vxs_base::logBad("Map scene: a material block is too large and is left out");
            return;
        }
        out.resize(b.size);
        if (!header->readData(b.offset, out.data(), b.size)) {
            vxs_base::logBad("Map scene: a material block lies outside the map and is left out");
            out.clear();
            return;
        }
        // Bytes left over after the last whole record are ignored: 200 bytes of 76-byte records
        // give 2.
        count = b.size / recordSize;
    };
    // The minimum sizes cover the highest words read later: word 18 of a material and word 6 of a
    // set. materialWord and setWord rely on this, as they check nothing themselves.
    readBlock(materials, materialSize_, 19 * 4, materialRecords_, materialCount_);
    readBlock(sets, setSize_, 7 * 4, setRecords_, setCount_);
}

SNVMaterialTable::~SNVMaterialTable()
{
    // Materials go before the resources, because their Values point into resource data without a
    // copy.
    for (SNVMaterial* m : materials_)
        m->drop();
    for (vxl::CVXResource* r : usedResources_)
        r->drop();
}

// The caller must have checked that index is below materialCount_; the record size may exceed the
// words known here, so it sets the step between records.
uint32_t SNVMaterialTable::materialWord(uint32_t index, uint32_t word) const
{
    return unicore::DecodeFixed32(materialRecords_.data() + static_cast<size_t>(index) * materialSize_ + 4 * word);
}

uint32_t SNVMaterialTable::setWord(uint32_t index, uint32_t word) const
{
    return unicore::DecodeFixed32(setRecords_.data() + static_cast<size_t>(index) * setSize_ + 4 * word);
}

// Finds only materials that are already loaded and never loads one. Just the low 16 bits count, so
// a full id and a bare record id find the same material: 0x20005 and 5 both look up 5.
SNVMaterial* SNVMaterialTable::getMaterial(uint32_t id) const
{
    auto it = materialIndex_.find(id & 0xFFFFu);
    return it == materialIndex_.end() ? nullptr : materials_[it->second];
}

SNVMaterialSet* SNVMaterialTable::getMaterialSet(uint32_t id) const
{
    auto it = setIndex_.find(id & 0xFFFFu);
    return it == setIndex_.end() ? nullptr : sets_[it->second].get();
}

// The pointer returned is borrowed: the table holds the reference until it is destroyed, so
// callers must not drop it. Indices above 0x7FFFFFFF would turn negative in the cast and mean no
// resource.
vxl::CVXResource* SNVMaterialTable::keepEntry(uint32_t index)
{
    if (!resources_ || index > 0x7FFFFFFFu)
        return nullptr;
    vxl::CVXResource* r = resources_->getResource(static_cast<int32_t>(index));
    if (!r)
        return nullptr;
    if (!r->isLoaded()) {
        r->drop();
        return nullptr;
    }
    usedResources_.push_back(r);
    return r;
}

void SNVMaterialTable::applyTexture(SNVMaterial* m, uint32_t layer, uint32_t offset, uint32_t size, uint32_t entry,
                                    uint32_t flags)
{
    if (!resources_ || entry > 0x7FFFFFFFu)
        return;
    vxl::CVXResource* r = resources_->getResource(static_cast<int32_t>(entry));
    if (!r)
        return;
    vxl::IReadFile* file = r->openPartAsFile(offset, size);
    if (!file) {
        r->drop();
        return;
    }
    vxr::SMaterialLayer& l = m->TextureLayer[layer];
    // The layer's settings are bit fields. Flags 0x238 give wrap 1 from bits 5 to 7, bilinear on
    // because bit 8 is clear, trilinear on from bit 9, and anisotropic 6 from bits 3 and 4, which
    // can yield only 0, 2, 4 or 6.
    l.TextureWrap = static_cast<uint8_t>((flags >> 5) & 7u);
    l.BilinearFilter = (flags & 0x100u) ? 0 : 1;
    l.TrilinearFilter = (flags >> 9) & 1u;
    l.AnisotropicFilter = static_cast<uint8_t>((flags >> 2) & 6u);
    if (driver_)
        l.Texture = driver_->textureFromFile(file);
    file->drop();
    // The file was opened on a part of this resource, so the reference is kept with the table's
    // others and not dropped here.
    usedResources_.push_back(r);
}

// A negative index makes a blank material with the next free id; other indices load a record once
// and return the same object from then on. The table owns the result, and an index past the
// records gives null.
SNVMaterial* SNVMaterialTable::loadMaterial(int32_t index)
{
    if (index < 0) {
        SNVMaterial* m = new SNVMaterial;
        m->Id = nextId_ + idBase_;
        materials_.push_back(m);
        materialIndex_[nextId_ & 0xFFFFu] = materials_.size() - 1;
        ++nextId_;
        return m;
    }
    if (static_cast<uint32_t>(index) >= materialCount_)
        return nullptr;
    const uint32_t i = static_cast<uint32_t>(index);
    // Materials are known by the id in their record, not by their position, so two records with
    // the same low 16 bits share the material that was loaded first.
    const uint32_t recordId = materialWord(i, 0) & 0xFFFFu;
    auto known = materialIndex_.find(recordId);
    if (known != materialIndex_.end())
        return materials_[known->second];
    SNVMaterial* m = new SNVMaterial;
    m->Id = (idBase_ << 16) + recordId;
    materials_.push_back(m);
    materialIndex_[recordId] = materials_.size() - 1;
    // Keeps the counter above the record ids loaded so far, from which blank materials take their
    // numbers.
    if (nextId_ < recordId + 1)
        nextId_ = recordId + 1;

    // Several bits are inverted, so a flag word of 0 turns on back-face culling, depth writes and
    // Gouraud shading, while lighting, fog, wireframe and front-face culling are off. Fields set
    // only under an if keep the material's default when their bit is clear.
    const uint32_t flags = materialWord(i, 1);
    if ((flags & 0xFu) == 1)
        m->MaterialType = 13;
    m->Lighting = (flags & 0x10u) ? 1 : 0;
    m->FogEnable = (flags & 0x20u) ? 1 : 0;
    m->Wireframe = (flags & 0x40u) ? 1 : 0;
    m->NormalizeNormals = (flags & 0x80u) ? 1 : 0;
    if (flags & 0x100u)
        m->ThreeBitMode = 1;
    m->FrontfaceCulling = (flags & 0x200u) ? 1 : 0;
    m->BackfaceCulling = (flags & 0x400u) ? 0 : 1;
    if (flags & 0x800u)
        m->ZBuffer = 0;
    m->ZWriteEnable = (flags & 0x1000u) ? 0 : 1;
    m->GouraudShading = (flags & 0x2000u) ? 0 : 1;
    m->ByteValue = (flags & 0x10000u) ? 1 : 0;
    // Bit 0x40000 wins when both scale bits are set. The mode picks the formula used in
    // updateScaleValues.
    m->ScaleMode = (flags & 0x40000u) ? 2 : ((flags & 0x20000u) ? 1 : 0);

    // Colours.
    if (vxl::CVXResource* r = keepEntry(materialWord(i, 4))) {
        const uint32_t first = materialWord(i, 2), count = materialWord(i, 3);
        // At most four colours are used, and only those have to lie inside the entry: a count of 6
        // is checked and read as 4.
        const uint32_t n = count < 1 ? 0 : (count > 4 ? 4 : count);
        if (n && runFits(r, first, n, 4)) {
            const uint8_t* p = r->getData() + static_cast<size_t>(first) * r->getElementSize();
            auto colour = [&](uint32_t k) { return unicore::DecodeFixed32(p + static_cast<size_t>(k) * r->getElementSize()); };
            m->DiffuseColor = SColor32(colour(0));
            // A single colour serves as both diffuse and ambient; emissive and specular need a
            // third and a fourth one.
            m->AmbientColor = SColor32(n >= 2 ? colour(1) : colour(0));
            if (n >= 3)
                m->EmissiveColor = SColor32(colour(2));
            if (n >= 4) {
                m->SpecularColor = SColor32(colour(3));
                m->Shininess = 0.5f;
            }
        } else if (n) {
            vxs_base::logBad("Map scene: the colours of a material lie outside their entry");
        }
    }
    // Texture layers.
    for (uint32_t layer = 0; layer < 2; ++layer) {
        // Each layer takes four words in the order offset, size, entry, flags: words 5 to 8 for
        // layer 0 and 9 to 12 for layer 1.
        const uint32_t w = 5 + 4 * layer;
        applyTexture(m, layer, materialWord(i, w), materialWord(i, w + 1), materialWord(i, w + 2), materialWord(i, w + 3));
    }
    // Parameters.
    if (vxl::CVXResource* r = keepEntry(materialWord(i, 15))) {
        const uint32_t first = materialWord(i, 13), count = materialWord(i, 14);
        const size_t at = static_cast<size_t>(first) * r->getElementSize();
        // The values are later read in place as a float array, so the elements must be exactly
        // four bytes wide and the address aligned to four; wider elements would put other data
        // between the values.
        if (count && runFits(r, first, 0, 4) && r->getElementSize() == 4 &&
            static_cast<uint64_t>(first) + count <= elementCount(r) && (reinterpret_cast<uintptr_t>(r->getData() + at) & 3u) == 0) {
            m->Values = reinterpret_cast<float*>(const_cast<uint8_t*>(r->getData()) + at);
            m->ValueCount = count;
        } else if (count) {
            vxs_base::logBad("Map scene: the parameters of a material lie outside their entry");
        }
    }
    // Font.
    if (resources_ && materialWord(i, 18) <= 0x7FFFFFFFu) {
        if (vxl::CVXResource* r = resources_->getResource(static_cast<int32_t>(materialWord(i, 18)))) {
            if (vxl::IReadFile* file = r->openPartAsFile(materialWord(i, 16), materialWord(i, 17))) {
                const std::u16string name(file->getFileName().c_str());
                const size_t dot = name.rfind(u'.');
                bool vector = false;
                // The font class is chosen by file name: an extension of exactly three letters
                // spelling glf in either case gives C3DFont, and anything else, a name without a
                // dot included, gives C3DTextureFont.
                if (dot != std::u16string::npos && name.size() - dot - 1 == 3) {
                    const char16_t* e = name.c_str() + dot + 1;
                    auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
                    vector = lower(e[0]) == u'g' && lower(e[1]) == u'l' && lower(e[2]) == u'f';
                }
                IReferenceCounted* font = nullptr;
                if (vector)
                    font = new vxr::C3DFont(driver_, file);
                else
                    font = new vxr::C3DTextureFont(driver_, file);
                m->setLabelFont(font);
                font->drop();
                file->drop();
                usedResources_.push_back(r);
            } else {
                r->drop();
            }
        }
    }
    return m;
}

// Loads a set once per record id and, through loadMaterial, each of its members. A member shared
// with another set is therefore the same object, and the set does not own it.
SNVMaterialSet* SNVMaterialTable::loadMaterialSet(int32_t index)
{
    if (index < 0 || static_cast<uint32_t>(index) >= setCount_)
        return nullptr;
    const uint32_t i = static_cast<uint32_t>(index);
    const uint32_t recordId = setWord(i, 0) & 0xFFFFu;
    auto known = setIndex_.find(recordId);
    if (known != setIndex_.end())
        return sets_[known->second].get();
    auto set = std::make_unique<SNVMaterialSet>();
    set->id = (idBase_ << 16) + recordId;
    set->flag = (setWord(i, 1) & 2u) != 0;
    const uint32_t first = setWord(i, 2);
    uint32_t count = setWord(i, 3);
    // Members beyond the material records would all be empty.
    if (static_cast<uint64_t>(first) + count > materialCount_) {
        vxs_base::logBad("Map scene: a material set names materials beyond its table");
        // Cuts the run to the records that exist: with 10 materials, first 8 and count 5 leave 2
        // members, and first 12 leaves none. Every index passed on is then in range.
        count = first < materialCount_ ? materialCount_ - first : 0;
    }
    for (uint32_t k = 0; k < count; ++k)
        set->materials.push_back(loadMaterial(static_cast<int32_t>(first + k)));
    if (vxl::CVXResource* r = keepEntry(setWord(i, 6))) {
        const uint32_t pFirst = setWord(i, 4), pCount = setWord(i, 5);
        if (pCount && runFits(r, pFirst, pCount, 4)) {
            const uint8_t* p = r->getData() + static_cast<size_t>(pFirst) * r->getElementSize();
            // Unlike a material's Values, these are decoded one by one into the set's own vector,
            // so wider elements and any alignment will do.
            for (uint32_t k = 0; k < pCount; ++k)
                set->parameters.push_back(unicore::DecodeFloat32(p + static_cast<size_t>(k) * r->getElementSize()));
        } else if (pCount) {
            vxs_base::logBad("Map scene: the parameters of a material set lie outside their entry");
        }
    }
    sets_.push_back(std::move(set));
    setIndex_[recordId] = sets_.size() - 1;
    return sets_.back().get();
}

// Mode 1 divides the first value by a thousand times the metres per pixel: 6 at 0.5 gives 0.012.
// Mode 2 divides it by the scale: 6 at 4 gives 1.5. Both fall back to 1 without a value, while the
// remaining mode copies the value or leaves ScaleValue untouched. Since the result depends on the
// view, it has to be called again when the view's scale changes.
void SNVMaterialTable::updateScaleValues(float metresPerPixel, float scale)
{
    for (SNVMaterial* m : materials_) {
        const bool has = m->Values && m->ValueCount > 0;
        switch (m->ScaleMode) {
        case 1: m->ScaleValue = has ? static_cast<float>(m->Values[0] / (metresPerPixel * 1000.0)) : 1.0f; break;
        case 2: m->ScaleValue = has ? m->Values[0] / scale : 1.0f; break;
        default:
            if (has)
                m->ScaleValue = m->Values[0];
            break;
        }
    }
}

// ---------------------------------------------------------------- index part and batch

void SNVIndexPart::reset()
{
    resource = nullptr;
    indices = nullptr;
    indexCount = 0;
    ownsIndices = false;
}

// Frees the array only when this part allocated it and drops the resource either way, since a part
// may hold both. It leaves the part empty, so a second call does nothing.
void SNVIndexPart::release()
{
    if (ownsIndices)
        delete[] indices;
    indices = nullptr;
    indexCount = 0;
    ownsIndices = false;
    if (resource)
        resource->drop();
    resource = nullptr;
}

// Reads words 5, 6 and 7 of the record as resource index, first element and count. With a resource
// the indices come from its data; without one they are counted up from the first. Any false return
// leaves the part empty.
bool SNVIndexPart::setFromResource(vxl::CVXResourceManager* resources, const uint32_t* d)
{
    release();
    vxl::CVXResource* r = resources ? resources->getResource(static_cast<int32_t>(d[5])) : nullptr;
    if (r && !r->isLoaded()) {
        r->drop();
        return false;
    }
    int64_t start = 0;
    uint64_t count = d[7];
    // Taken as signed, a count below 1 means the whole resource, and the start word is then
    // ignored. Without a resource that leaves nothing to count, and the call fails.
    if (static_cast<int32_t>(d[7]) < 1) {
        count = r ? elementCount(r) : 0;
    } else {
        start = static_cast<int32_t>(d[6]);
    }
    if (count == 0 || start < 0) {
        if (r)
            r->drop();
        return false;
    }
    if (r) {
        if (!runFits(r, static_cast<uint64_t>(start), count, 4)) {
            vxs_base::logBad("Map scene: a batch's indices lie outside their resource; the batch is left out");
            r->drop();
            return false;
        }
        // Four-byte elements are used in place, with no copy; the reference kept in resource holds
        // the data. Start 10 points 40 bytes in.
        indices = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(r->getData()) + static_cast<size_t>(start) * r->getElementSize());
        indexCount = static_cast<uint32_t>(count);
        resource = r;
        if (r->getElementSize() != 4) {
            // Indices are read as a plain array: copy them out of wider records.
            uint32_t* own = new uint32_t[count];
            for (uint64_t k = 0; k < count; ++k)
                own[k] = unicore::DecodeFixed32(reinterpret_cast<const uint8_t*>(indices) + k * r->getElementSize());
            indices = own;
            ownsIndices = true;
        }
        return true;
    }
    // The cap is 16777216 indices, and the last one generated must still fit in 32 bits.
    if (count > vxs_base::kMaxGeneratedIndices || static_cast<uint64_t>(start) + count > 0x100000000ull) {
        vxs_base::logBad("Map scene: a batch asks for too many generated indices; the batch is left out");
        return false;
    }
    uint32_t* own = new uint32_t[count];
    // Start 10 and count 3 give 10, 11, 12.
    for (uint64_t k = 0; k < count; ++k)
        own[k] = static_cast<uint32_t>(start + static_cast<int64_t>(k));
    indices = own;
    indexCount = static_cast<uint32_t>(count);
    ownsIndices = true;
    return true;
}

// Copies the values, or fills with zeros when values is null. The old array is freed first, so
// values must not point into this part's own indices.
void SNVIndexPart::assign(const uint32_t* values, uint32_t count)
{
    release();
    if (!count)
        return;
    indices = new uint32_t[count];
    if (values)
        std::memcpy(indices, values, count * sizeof(uint32_t));
    else
        std::memset(indices, 0, count * sizeof(uint32_t));
    indexCount = count;
    ownsIndices = true;
}

// With take set, the array becomes this part's own and is freed with delete[], so it must come
// from new uint32_t[]. Otherwise it is copied and stays the caller's.
void SNVIndexPart::adopt(uint32_t* values, uint32_t count, bool take)
{
    if (take) {
        release();
        indices = values;
        indexCount = count;
        ownsIndices = true;
    } else {
        assign(values, count);
    }
}

void SNVIndexPart::copyFrom(const SNVIndexPart& o)
{
    if (&o == this)
        return;
    release();
    // An owned array is duplicated, because two parts sharing it would both free it; a borrowed
    // one is shared, under the extra reference taken on the resource below.
    if (o.ownsIndices) {
        assign(o.indices, o.indexCount);
    } else {
        indices = o.indices;
        indexCount = o.indexCount;
        ownsIndices = false;
    }
    // This has to follow assign, which calls release and would clear the resource again.
    resource = o.resource;
    if (resource)
        resource->grab();
}

// Written out because of the index part: a plain member copy would leave two batches freeing one
// array and dropping one reference twice.
SNVBatch::SNVBatch(const SNVBatch& o)
    : objectRef(o.objectRef), flags(o.flags), primitive(o.primitive), width(o.width), lodMaterials(o.lodMaterials),
      material(o.material), effectiveMaterial(o.effectiveMaterial)
{
    index.copyFrom(o.index);
}

SNVBatch& SNVBatch::operator=(const SNVBatch& o)
{
    if (&o == this)
        return *this;
    objectRef = o.objectRef;
    flags = o.flags;
    primitive = o.primitive;
    width = o.width;
    index.copyFrom(o.index);
    lodMaterials = o.lodMaterials;
    material = o.material;
    effectiveMaterial = o.effectiveMaterial;
    return *this;
}

// The width is stored as raw 32 bits and read here as a float; copying the bytes avoids reading
// one type through a pointer to another.
float SNVBatch::widthValue() const
{
    float f;
    std::memcpy(&f, &width, sizeof f);
    return f;
}

void SNVBatch::setWidthValue(float w) { std::memcpy(&width, &w, sizeof w); }

// ---------------------------------------------------------------- vertex stream

void SNVVertexStream::release()
{
    if (extra) {
        // The extra data is an array of four pointer and number pairs. The pair array is always
        // freed here, the blocks behind it only when ownsExtra is set, and those must come from
        // operator new.
        auto* pairs = static_cast<std::pair<void*, uint32_t>*>(extra);
        if (ownsExtra)
            for (int i = 0; i < 4; ++i)
                ::operator delete(pairs[i].first);
        delete[] pairs;
    }
    extra = nullptr;
    if (ownsData)
        delete[] data;
    data = nullptr;
    count = 0;
    stride = 0;
    flat = false;
    duplicated = false;
    ownsData = false;
    ownsExtra = false;
    if (resource)
        resource->drop();
    resource = nullptr;
}

bool SNVVertexStream::setFromResource(const SNVMapHeader* header, int32_t start, int32_t n, int32_t resourceIndex)
{
    release();
    vxl::CVXResource* r = header && header->resources ? header->resources->getResource(resourceIndex) : nullptr;
    if (!r)
        return false;
    if (!r->isLoaded()) {
        r->drop();
        return false;
    }
    uint64_t c = static_cast<uint64_t>(static_cast<uint32_t>(n));
    // A count below 1 takes the whole resource from its beginning, whatever start was given.
    if (n < 1) {
        start = 0;
        c = elementCount(r);
    }
    // A vertex needs at least 12 bytes, three 32-bit coordinates; anything beyond that in an
    // element is stepped over by the stride.
    if (c == 0 || start < 0 || !runFits(r, static_cast<uint64_t>(start), c, 12)) {
        if (c && start >= 0)
            vxs_base::logBad("Map scene: a node's vertices lie outside their resource and are left out");
        r->drop();
        return false;
    }
    data = const_cast<uint8_t*>(r->getData()) + static_cast<size_t>(start) * r->getElementSize();
    count = static_cast<uint32_t>(c);
    stride = r->getElementSize();
    const int32_t format = header->resourceFormat ? header->resourceFormat(resourceIndex) : 0;
    // Only format 2 gives a stream that is not flat. Without the callback, or when it returns -1,
    // the stream counts as flat.
    flat = format != 2;
    resource = r;
    return true;
}

// An adopted buffer is freed later with delete[] as bytes, so it must come from new uint8_t[], and
// the caller gives it up. Otherwise the vertices are copied.
void SNVVertexStream::setFromMemory(const void* source, uint32_t n, uint32_t s, bool isFlat, bool adopt)
{
    release();
    if (adopt) {
        data = static_cast<uint8_t*>(const_cast<void*>(source));
        ownsData = true;
    } else if (source && n && s) {
        const size_t bytes = static_cast<size_t>(n) * s;
        data = new uint8_t[bytes];
        std::memcpy(data, source, bytes);
        ownsData = true;
    }
    count = n;
    stride = s;
    flat = isFlat;
}

void SNVVertexStream::copyFrom(const SNVVertexStream& o)
{
    if (&o == this)
        return;
    release();
    // The resource is carried over even when the data is owned, as happens after duplicate, so
    // each stream drops a reference of its own.
    resource = o.resource;
    if (resource)
        resource->grab();
    duplicated = o.duplicated;
    if (o.ownsData) {
        const size_t bytes = static_cast<size_t>(o.count) * o.stride;
        if (bytes) {
            data = new uint8_t[bytes];
            std::memcpy(data, o.data, bytes);
            ownsData = true;
        }
    } else {
        data = o.data;
    }
    count = o.count;
    stride = o.stride;
    flat = o.flat;
    // The extra arrays are not used by these nodes and are not shared.
}

// Puts a second copy of all vertices behind the first, so the twin of vertex i is i plus the old
// count: 4 vertices of 12 bytes become 8 in 96 bytes. The flag keeps a second call from doubling
// them again. Borrowed vertices become owned here, which is what lets setHeights write to them.
void SNVVertexStream::duplicate()
{
    if (duplicated || !data || !count)
        return;
    const size_t bytes = static_cast<size_t>(count) * stride;
    uint8_t* two = new uint8_t[2 * bytes];
    std::memcpy(two, data, bytes);
    std::memcpy(two + bytes, data, bytes);
    if (ownsData)
        delete[] data;
    data = two;
    ownsData = true;
    count *= 2;
    duplicated = true;
}

void SNVVertexStream::setHeights(const uint32_t* indices, uint32_t n, float z)
{
    if (!data || !ownsData)
        return; // vertices borrowed from a resource are never written
    // Coordinates are fixed point with 16 fractional bits, so a height of 2.5 is stored as 163840;
    // heights beyond the 32-bit range are clamped.
    const int32_t value = saturate32(static_cast<double>(z) * 65536.0);
    for (uint32_t k = 0; k < n; ++k)
        if (indices[k] < count)
            vertex(indices[k])[2] = value;
    flat = false;
}

// Writes the three minima and then the three maxima, converted back from fixed point. An empty
// stream gives a reversed box, with minima of FLT_MAX and maxima of -FLT_MAX, which callers can
// tell by a minimum above its maximum.
void SNVVertexStream::boundingBox(float out[6]) const
{
    out[0] = out[1] = out[2] = FLT_MAX;
    out[3] = out[4] = out[5] = -FLT_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t* v = vertex(i);
        for (int k = 0; k < 3; ++k) {
            const float f = static_cast<float>(v[k]) / 65536.0f;
            if (f < out[k])
                out[k] = f;
            if (f > out[3 + k])
                out[3 + k] = f;
        }
    }
}

PickParameters& pickParameters()
{
    // One object for the whole program, made on the first call. Callers get a reference to it, so
    // a change made by one is seen by all.
    static PickParameters p;
    return p;
}

} // namespace vxs
} // namespace vxe
