#pragma once
// The map file object of an opened map project: the header and the five
// blocks read once, the floating-point values derived from them, and the
// record readers the map renderer builds its content from (levels, tiles and
// their items, layer descriptors, object, primitive, attribute, style,
// style-set and legacy element records, resource blocks and the style-name
// table).
//
// The project comes by download: every offset, size and count is checked in
// 64 bits against the file before it is used, count x size never overflows
// and nothing is allocated beyond the file's size. A header or block that
// does not fit makes the whole map unusable (isValid() false); a bad record
// (a level whose tile table leaves the file, an item naming no layer, a
// record index outside its table) is dropped with a log line and the rest is
// read.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/foundation/resources.h"
#include "maprender/map_project_format.h"

namespace vxe {

class CNVMMapContext;

struct SMapLevel {
    uint32_t flags = 0;
    float threshold = 0;
    float cell = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tileTable = 0;
    // False when the level's tile table does not lie inside the file: the
    // level then gives no tiles.
    bool usable = false;
};

// A tile of the quadtree walk: level, index in the level's tile table (-1
// outside the grid), column, row and box (minimum x, y, maximum x, y).
struct SMapTileRef {
    int32_t level = 0;
    int64_t index = -1;
    uint32_t column = 0;
    uint32_t row = 0;
    float box[4] = {0, 0, 0, 0};
};

struct SMapTileItem {
    uint32_t object = 0;
    uint16_t kind = 0;
    int16_t layer = 0;
    uint32_t first = 0; // direct: first record index; indirect: file offset of the index list
    uint32_t count = 0; // direct: record count; indirect: byte size of the index list

    uint16_t kindCode() const { return kind & mapfile::kKindMask; }
    bool indirect() const { return (kind & mapfile::kKindIndirect) != 0; }
};

// A table of fixed-size records: file offset and byte size.
struct SMapTable {
    uint32_t offset = 0;
    uint32_t size = 0;
};

struct SMapLayerDescriptor {
    uint32_t id = 0;
    uint32_t flags = 0;
    std::string code; // at most 15 characters
    int32_t type = 0; // layer type, also the frame index
    int32_t order = 0;
    int32_t parent = -1;
    float minScale = 0;
    float maxScale = 0;
    int32_t defaultMaterial = -1;
    float detailScale = 0;
    SMapTable styles, styleSets, legacy, primitives, objects, attributes;
    float maxDistance = 0;
    float stage4Scale = 0;
    // The descriptor as stored (header word 21 bytes).
    std::vector<uint8_t> raw;
};

struct SMapObjectRecord {
    uint32_t id = 0;
    int32_t textResource = -1;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    int32_t vertexResource = -1;
    uint32_t firstPrimitive = 0;
    uint32_t primitiveCount = 0;
    // Minimum x, y, maximum x, y; valid when the record is long enough.
    float box[4] = {0, 0, 0, 0};
    bool hasBox = false;
};

struct SMapPrimitive {
    uint32_t object = 0;
    uint32_t flags = 0;
    int32_t style = -1;
    uint32_t type = 0;
    uint32_t value = 0;
    int32_t indexResource = -1;
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
};

// Primitive records read ahead from one layer's table: the raw records
// from `first` on, and whose table they are.
struct SPrimitiveWindow {
    const void* file = nullptr;
    uint64_t table = 0;
    uint64_t first = 0;
    uint64_t count = 0;
    std::vector<uint8_t> raw;
};

// The items of several tiles of one level, read together (readTiles): the
// items of tile i are items[begin(i)] up to items[end[i]], and read[i] says
// whether readTile would have read the tile. The byte buffers keep their
// room from batch to batch.
struct STileItems {
    std::vector<SMapTileItem> items;
    std::vector<uint32_t> end;
    std::vector<uint8_t> read;
    size_t begin(size_t i) const { return i ? end[i - 1] : 0; }
    size_t count(size_t i) const { return end[i] - begin(i); }

    // The reader's own: each tile's entry and item bytes, and where they
    // were put.
    std::vector<SMapTable> where;
    std::vector<uint64_t> at;
    std::vector<uint64_t> order;
    std::vector<uint8_t> raw;
};

struct SMapResourceDescriptor {
    uint32_t id = 0;
    uint32_t flags = 0;
    uint32_t type = 0;
    uint32_t count = 0;
    uint32_t offset = 0;
    uint32_t size = 0;

    bool packed() const { return (flags & mapfile::kResourcePacked) != 0; }
};

// The map data: header words, blocks and derived values.
struct SNVMMapData {
    uint32_t header[mapfile::kHeaderWords] = {};
    std::vector<uint8_t> blocks[5]; // A, B, C, D, E
    float unitFactor = 0;           // 0.001 x header word 0
    float inverseUnitFactor = 0;    // 1 / unitFactor (0 when the factor is 0)
    float boxMin[3] = {0, 0, 0};
    float boxMax[3] = {0, 0, 0};
    float size[3] = {0, 0, 0};
    float halfSize[3] = {0, 0, 0};
    float centre[3] = {0, 0, 0};
    float box2d[4] = {0, 0, 0, 0};
    uint32_t mapFlags = 0;
};

enum MapBlock : int { BLOCK_A = 0, BLOCK_B = 1, BLOCK_C = 2, BLOCK_D = 3, BLOCK_E = 4 };

class CNVMMapFile {
public:
    // Reads the header from the start of the file and the blocks A to E;
    // keeps one reference on the file. isValid() tells whether it worked.
    // A file that reads at an offset is read so, without a lock; any other
    // is sought first, so all readers of one such file must share one lock:
    // pass the lock of another map file over the same file, or none for a
    // lock of its own.
    CNVMMapFile(vxl::IReadFile* file, CNVMMapContext* owner, std::shared_ptr<std::mutex> readLock = {});
    ~CNVMMapFile();
    CNVMMapFile(const CNVMMapFile&) = delete;
    CNVMMapFile& operator=(const CNVMMapFile&) = delete;

    bool isValid() const { return valid_; }
    CNVMMapContext* owner() const { return owner_; }
    vxl::IReadFile* file() const { return file_; }
    const std::shared_ptr<std::mutex>& readLock() const { return readLock_; }
    uint64_t fileSize() const { return fileSize_; }
    const SNVMMapData& data() const { return data_; }
    uint32_t headerWord(uint32_t i) const { return i < mapfile::kHeaderWords ? data_.header[i] : 0; }
    // Float box of six values initialised to -1, -1, -1, 1, 1, 1.
    const float* box() const { return box_; }

    // ---- levels and tiles ----
    uint32_t levelCount() const { return static_cast<uint32_t>(levels_.size()); }
    const SMapLevel& level(uint32_t i) const { return levels_[i]; }
    // The tiles of one level that meet the rectangle (minimum x, y, maximum
    // x, y), walked down the quadtree from the root tile: a child is walked
    // when its box meets the rectangle; a tile of the level is taken unless
    // the level has no tiles or the tile lies outside the grid.
    std::vector<SMapTileRef> collectTiles(uint32_t level, const float rect[4]) const;
    // The same into `out` (cleared first), whose room is reused.
    void collectTiles(uint32_t level, const float rect[4], std::vector<SMapTileRef>& out) const;
    // The items of a tile (level, index); false when the tile's entry or
    // data cannot be read. Items that name no layer are dropped.
    bool readTile(uint32_t level, int64_t index, std::vector<SMapTileItem>& items) const;
    // The items of n tiles of one level, as readTile gives them tile by
    // tile (the same items, results and log lines), with the same bytes
    // read in fewer calls: entries that lie back to back in the tile table
    // are read in one call, and so are item lists that lie back to back.
    // Over a file that keeps its bytes in memory (bytesAt) nothing is
    // copied: each tile's entry and items are decoded where they lie.
    void readTiles(uint32_t level, const SMapTileRef* tiles, size_t n, STileItems& out) const;
    // Batches of readTiles read at most this many bytes together; the
    // tiles past that are read one by one.
    static constexpr uint64_t kMaxTileBatchBytes = 256 * 1024;
    // The tile's data location (entry words 0 and 1); false when unreadable.
    bool tileEntry(uint32_t level, int64_t index, SMapTable& where) const;

    // ---- layers ----
    uint32_t layerCount() const { return static_cast<uint32_t>(layers_.size()); }
    const SMapLayerDescriptor& layer(uint32_t i) const { return layers_[i]; }

    // ---- records of a layer ----
    // The object records of an item (direct or through its index list).
    // Records that lie outside the layer's table are dropped with a log line.
    bool readObjects(const SMapTileItem& item, std::vector<SMapObjectRecord>& out) const;
    bool readObject(const SMapLayerDescriptor& layer, uint32_t index, SMapObjectRecord& out) const;
    bool readPrimitives(const SMapLayerDescriptor& layer, uint32_t first, uint32_t count,
                        std::vector<SMapPrimitive>& out) const;
    // The same, served from `ahead` when it holds the records, else read
    // into it with the records that follow (objects built one after another
    // mostly read the next records of the same table). Over a file that
    // keeps its bytes in memory the records are decoded where they lie and
    // `ahead` is left alone.
    bool readPrimitives(const SMapLayerDescriptor& layer, uint32_t first, uint32_t count, std::vector<SMapPrimitive>& out,
                        SPrimitiveWindow& ahead) const;
    bool readLegacy(const SMapLayerDescriptor& layer, uint32_t first, uint32_t count,
                    std::vector<std::vector<uint8_t>>& out) const;
    // Binary search of the attribute table by the identifier's low 24 bits.
    bool findAttributeRecord(const SMapLayerDescriptor& layer, uint32_t id, SMapObjectRecord& out) const;
    // The whole attribute table (records in file order).
    bool readAttributeTable(const SMapLayerDescriptor& layer, std::vector<SMapObjectRecord>& out) const;
    // Style and style-set records as words (header word 26 or 25 bytes each,
    // at least the words the map reads).
    bool readStyleRecord(const SMapLayerDescriptor& layer, uint32_t index, std::vector<uint32_t>& words) const;
    bool readStyleSetRecord(const SMapLayerDescriptor& layer, uint32_t index, std::vector<uint32_t>& words) const;

    // ---- map-wide tables ----
    // Settings floats (header word 15 of them; empty when they do not fit).
    const std::vector<float>& settings() const { return settings_; }
    // Frame types in frame-table order.
    const std::vector<uint32_t>& frameTypes() const { return frameTypes_; }
    // The map's own material blocks (material and material-set records).
    SMapTable mapMaterials() const { return mapMaterials_; }
    SMapTable mapMaterialSets() const { return mapMaterialSets_; }

    // ---- resources ----
    uint32_t resourceCount() const { return resourceCount_; }
    bool resourceDescriptor(uint32_t index, SMapResourceDescriptor& out) const;
    // The bytes of a resource block: as stored, or the first entry of its
    // zip archive when the block is packed (inflated up to kMaxUnpacked
    // bytes and at most kMaxPackRatio times the stored size).
    bool readResourceBlock(uint32_t index, std::vector<uint8_t>& out) const;
    static constexpr uint32_t kMaxUnpacked = 64u << 20;
    static constexpr uint32_t kMaxPackRatio = 1032;

    // The project's resource manager over the descriptor table (block D),
    // for the map's scene nodes. Its reads share the file with this object's
    // readers through a view of its own position, under the same lock.
    vxl::CVXResourceManager* resourceManager() const { return resourceManager_.get(); }

    // ---- style names (block E) ----
    std::vector<std::u16string> readStyleNames() const;

    // Reads size bytes at a file offset; false unless all of them lie inside
    // the file and arrive. Safe from several threads.
    bool readAt(uint64_t offset, void* buffer, uint32_t size) const;
    // The size bytes at a file offset in place, when the file keeps its
    // bytes in memory; null unless all of them lie inside the file and the
    // file keeps them so. Safe from several threads.
    const uint8_t* bytesAt(uint64_t offset, uint32_t size) const;

private:
    bool readHeaderAndBlocks();
    void deriveValues();
    void readLevels();
    void readLayers();
    void readMapTables();
    // readTiles over a file that keeps its bytes in memory: each tile's
    // entry and items decoded where they lie.
    void readTilesInPlace(uint32_t level, const SMapTileRef* tiles, size_t n, STileItems& out) const;
    bool recordAt(const SMapTable& table, uint32_t recordSize, uint64_t index, uint64_t& offset) const;
    static void parseObject(const uint8_t* p, uint32_t size, SMapObjectRecord& out);

    CNVMMapContext* owner_;
    vxl::IReadFile* file_;
    uint64_t fileSize_ = 0;
    bool valid_ = false;
    // The file keeps its bytes in memory (bytesAt gives them).
    bool inMemory_ = false;
    SNVMMapData data_;
    float box_[6] = {-1, -1, -1, 1, 1, 1};
    std::vector<SMapLevel> levels_;
    std::vector<SMapLayerDescriptor> layers_;
    std::vector<float> settings_;
    std::vector<uint32_t> frameTypes_;
    SMapTable mapMaterials_, mapMaterialSets_;
    uint32_t resourceCount_ = 0;
    // The file's single position is shared by every reader that seeks.
    std::shared_ptr<std::mutex> readLock_;
    int32_t archiveEntryCount_ = 0;
    vxl::SResourceArchiveView archive_;
    vxl::IReadFile* archiveFile_ = nullptr;
    std::unique_ptr<vxl::CVXResourceManager> resourceManager_;
};

} // namespace vxe
