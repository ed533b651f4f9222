#pragma once
// What the map's scene nodes share: the map header they read (the loaded
// map's tables), the map material with its scale value, the layer material
// table, the batch and vertex-stream records of the batch nodes and the
// picking parameters.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver/material.h"
#include "maprender/map_project_format.h"

namespace vxe {
class CNVMMapFile;
namespace vxl {
class CVXResource;
class CVXResourceManager;
} // namespace vxl
namespace vxr {
class IVideoDriver;
}
namespace vxs {

// Four-character node type codes of the map nodes (first character lowest).
constexpr uint32_t nvCode(char a, char b, char c, uint8_t d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(d) << 24);
}
constexpr uint32_t kTypeGraphics = nvCode('n', 'v', '2', 'd');
constexpr uint32_t kTypeMarker = nvCode('n', 'v', 't', 'm');
constexpr uint32_t kTypeText = nvCode('n', 'v', 't', 't');
constexpr uint32_t kTypeLayer = nvCode('n', 'v', 'l', 0xFC);
constexpr uint32_t kTypeBatchLayer = nvCode('2', 'd', 'l', 0xFD);
constexpr uint32_t kTypeFrame = nvCode('n', 'v', 'f', 0xFE);
constexpr uint32_t kTypeMap = nvCode('n', 'v', 'm', 0xFF);

// A value as a 32-bit integer, saturating at the ends of the range (NaN
// gives 0): geometry read from a map is never trusted to fit.
inline int32_t saturate32(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(v);
}
inline int32_t saturate32(int64_t v)
{
    return v > 2147483647 ? 2147483647 : (v < -2147483647 - 1 ? -2147483647 - 1 : static_cast<int32_t>(v));
}

// One layer record as stored (the map's descriptor bytes), read by field.
struct SNVLayerRecord {
    std::vector<uint8_t> bytes;
    uint32_t word(uint32_t at) const;
    int32_t integer(uint32_t at) const { return static_cast<int32_t>(word(at)); }
    float real(uint32_t at) const;
    std::string code() const;
};

// A block of fixed-size records in the map data stream.
struct SNVBlock {
    uint32_t offset = 0;
    uint32_t size = 0;
};

// What the map nodes read of a loaded map (the map header).
struct SNVMapHeader {
    vxl::CVXResourceManager* resources = nullptr;
    // Reads size bytes of the map data stream at an offset; false unless all arrive.
    std::function<bool(uint64_t, void*, uint32_t)> readData;
    // Low two bits of a resource entry's flag word (-1 when unknown).
    std::function<int32_t(int32_t)> resourceFormat;
    float start[3] = {0, 0, 0};
    SNVBlock materials, materialSets;
    uint32_t materialRecordSize = 76;
    uint32_t materialSetRecordSize = 28;
    std::vector<SNVLayerRecord> layers;
    std::vector<uint32_t> frameTypes; // frame record word 1 of each frame, in table order
    uint32_t objectRecordSize = 52;
    float metresPerUnit = 1.0f;
    float unitsPerMetre = 1.0f;
    float box[6] = {-1, -1, -1, 1, 1, 1};
    float far = 1000.0f;
    float corner[2] = {0, 0};

    // What the header keeps alive (the resource archive of a map file).
    std::shared_ptr<void> owned;

    // The header of an opened map project file. Layer records shorter than
    // the fields read are dropped with a log line. Its resource manager
    // serves the project's resource blocks as the nodes read them: packed
    // blocks unpacked, all of them held in memory.
    static std::unique_ptr<SNVMapHeader> fromMapFile(const CNVMMapFile& map);
};

// Layer record fields by byte position: the map project's descriptor layout
// (byte 24, the layer type, is the index of the layer's frame).
constexpr uint32_t LR_ID = mapfile::D_ID;
constexpr uint32_t LR_FLAGS = mapfile::D_FLAGS;
constexpr uint32_t LR_CODE = mapfile::D_CODE;
constexpr uint32_t LR_FRAME = mapfile::D_TYPE;
constexpr uint32_t LR_ORDER = mapfile::D_ORDER;
constexpr uint32_t LR_PARENT = mapfile::D_PARENT;
constexpr uint32_t LR_MIN = mapfile::D_MIN_SCALE;
constexpr uint32_t LR_MAX = mapfile::D_MAX_SCALE;
constexpr uint32_t LR_MATERIAL = mapfile::D_DEFAULT_MATERIAL;
constexpr uint32_t LR_DETAIL = mapfile::D_DETAIL_SCALE;
constexpr uint32_t LR_MATERIAL_BLOCKS = mapfile::D_STYLES; // four words: materials and sets, offset and size
constexpr uint32_t LR_OBJECTS = mapfile::D_ATTRIBUTES;     // the object table, sorted by id
constexpr uint32_t LR_OBJECTS_SIZE = mapfile::D_ATTRIBUTES_SIZE;
constexpr uint32_t LR_MAX_DISTANCE = mapfile::D_MAX_DISTANCE;
// The shortest record that holds every field read.
constexpr uint32_t LR_MIN_SIZE = mapfile::D_MAX_DISTANCE + 4;

// The engine material with the fields the map adds: id, scale mode and the
// scale value. Parameters are the record's Values (pointing into an archive
// entry), the map flag its ByteValue, the font its label font.
class SNVMaterial : public vxr::SMaterial {
public:
    uint32_t Id = 0;
    uint8_t ScaleMode = 0;
    float ScaleValue = 1.0f;
};

struct SNVMaterialSet {
    uint32_t id = 0;
    bool flag = false;
    std::vector<SNVMaterial*> materials; // not held (the table holds them)
    std::vector<float> parameters;
};

// The materials and material sets of one layer (or of the map), built on
// demand from their record blocks; keeps the archive entries it used.
class SNVMaterialTable {
public:
    // Reads both blocks from the header's data stream; a block that cannot
    // be read gives no records (with a log line).
    SNVMaterialTable(const SNVMapHeader* header, vxr::IVideoDriver* driver, uint32_t idBase, const SNVBlock& materials,
                     const SNVBlock& sets);
    // An empty table.
    SNVMaterialTable(const SNVMapHeader* header, vxr::IVideoDriver* driver, uint32_t idBase);
    ~SNVMaterialTable();
    SNVMaterialTable(const SNVMaterialTable&) = delete;
    SNVMaterialTable& operator=(const SNVMaterialTable&) = delete;

    SNVMaterial* getMaterial(uint32_t id) const;
    SNVMaterialSet* getMaterialSet(uint32_t id) const;
    SNVMaterial* loadMaterial(int32_t index);
    SNVMaterialSet* loadMaterialSet(int32_t index);
    void updateScaleValues(float metresPerPixel, float scale);

    uint32_t materialCount() const { return materialCount_; }
    uint32_t setCount() const { return setCount_; }

private:
    uint32_t materialWord(uint32_t index, uint32_t word) const;
    uint32_t setWord(uint32_t index, uint32_t word) const;
    // The entry when it has data (kept in usedResources), else null.
    vxl::CVXResource* keepEntry(uint32_t index);
    void applyTexture(SNVMaterial* m, uint32_t layer, uint32_t offset, uint32_t size, uint32_t entry, uint32_t flags);

    vxl::CVXResourceManager* resources_;
    vxr::IVideoDriver* driver_;
    uint32_t idBase_;
    uint32_t nextId_ = 0;
    std::vector<uint8_t> materialRecords_;
    uint32_t materialCount_ = 0;
    uint32_t materialSize_ = 76;
    std::vector<uint8_t> setRecords_;
    uint32_t setCount_ = 0;
    uint32_t setSize_ = 28;
    std::vector<vxl::CVXResource*> usedResources_;
    std::vector<SNVMaterial*> materials_;
    std::vector<std::unique_ptr<SNVMaterialSet>> sets_;
    std::map<uint32_t, size_t> materialIndex_;
    std::map<uint32_t, size_t> setIndex_;
};

// The index part of a batch.
struct SNVIndexPart {
    vxl::CVXResource* resource = nullptr; // held
    uint32_t* indices = nullptr;
    uint32_t indexCount = 0;
    bool ownsIndices = false;

    void reset();
    void release();
    // Description words 5 (resource), 6 (first), 7 (count). A run that does
    // not lie inside its resource fails with a log line.
    bool setFromResource(vxl::CVXResourceManager* resources, const uint32_t* description);
    void assign(const uint32_t* values, uint32_t count);
    void adopt(uint32_t* values, uint32_t count, bool take);
    void copyFrom(const SNVIndexPart& other);
};

struct SNVBatch {
    uint32_t objectRef = 0;
    uint32_t flags = 0;
    uint32_t primitive = 0;
    uint32_t width = 0; // a float in the graphics node, a text index in the text node
    SNVIndexPart index;
    SNVMaterialSet* lodMaterials = nullptr;
    SNVMaterial* material = nullptr;
    SNVMaterial* effectiveMaterial = nullptr;

    SNVBatch() = default;
    SNVBatch(const SNVBatch& other);
    SNVBatch& operator=(const SNVBatch& other);
    ~SNVBatch() { index.release(); }

    float widthValue() const;
    void setWidthValue(float w);
};

enum NVBatchFlag : uint32_t {
    BF_REFRESH_MATERIAL = 0x10,
    BF_KEEP_COLOUR = 0x40,
    BF_NOT_PICKED = 0x80,
    BF_NOT_DRAWN = 0x100
};
constexpr uint32_t kObjectDarkened = 0x40000000u;

struct SNVVertexStream {
    vxl::CVXResource* resource = nullptr; // held
    uint8_t* data = nullptr;
    uint32_t count = 0;
    uint32_t stride = 0;
    bool flat = false;
    void* extra = nullptr;
    bool duplicated = false;
    bool ownsData = false;
    bool ownsExtra = false;

    SNVVertexStream() = default;
    SNVVertexStream(const SNVVertexStream&) = delete;
    SNVVertexStream& operator=(const SNVVertexStream&) = delete;
    ~SNVVertexStream() { release(); }

    void release();
    bool setFromResource(const SNVMapHeader* header, int32_t start, int32_t count, int32_t resourceIndex);
    void setFromMemory(const void* data, uint32_t count, uint32_t stride, bool flat, bool adopt);
    void copyFrom(const SNVVertexStream& other);
    void duplicate();
    void setHeights(const uint32_t* indices, uint32_t n, float z);
    // Minimum x, y, z, maximum x, y, z in map units.
    void boundingBox(float out[6]) const;

    const int32_t* vertex(uint32_t i) const { return reinterpret_cast<const int32_t*>(data + static_cast<size_t>(i) * stride); }
    int32_t* vertex(uint32_t i) { return reinterpret_cast<int32_t*>(data + static_cast<size_t>(i) * stride); }
};

// One record for the whole program, kept up to date by the map node.
struct PickParameters {
    float unitsPerPixel = 1.0f;
    uint32_t spriteSizePx = 5;
    float tolerance = 10.0f;
};
PickParameters& pickParameters();

} // namespace vxs
} // namespace vxe
