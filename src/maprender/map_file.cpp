/*
 * Loads the header, blocks and tables of a map project file once, then reads tiles, objects,
 * primitives, styles and resources from it on demand. The constructor runs the loading steps in a
 * fixed order, since the tables are decoded out of blocks A to D with record sizes from the
 * header. The later readers are const and turn a record number into a file offset through those
 * tables. Counts and offsets found in the file are tested with fits() or recordsIn() before memory
 * is taken for them. The bytes come through readAt(), or straight from memory through bytesAt()
 * where the file allows it.
 */
#include "maprender/map_file.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "engine/foundation/engine_log.h"
#include "engine/foundation/files.h"
#include "engine/foundation/zip_reader.h"

namespace vxe {

using namespace mapfile;

namespace {

void logBad(const char* text) { EngineLog::write(text, LogLevel::warning); }

template <typename... A>
void logBadf(const char* format, A... args)
{
    // A longer line is cut at 255 characters by snprintf, so that a format may carry numbers of
    // any length.
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    logBad(line);
}

float lefloat(const uint8_t* p)
{
    // The bits are copied rather than the pointer cast, as p need not be aligned for a float. NaN
    // and infinity pass through, so that callers who divide or compare must test for them.
    const uint32_t w = DecodeFixed32(p);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// offset + count x size inside [0, limit], computed without wrapping.
bool fits(uint64_t offset, uint64_t count, uint64_t size, uint64_t limit)
{
    // Tested first, so that limit - offset below cannot wrap.
    if (offset > limit)
        return false;
    // An empty range fits at every offset up to and including the limit; this also keeps a zero
    // size out of the division.
    if (size == 0 || count == 0)
        return true;
    // The room is divided rather than the count multiplied, as count x size could pass 64 bits.
    // With limit 100, offset 40 and size 8 the room is 60, so that 7 records fit and 8 do not.
    return count <= (limit - offset) / size;
}

// The number of whole records of `size` bytes in `bytes` bytes.
uint64_t recordsIn(uint64_t bytes, uint32_t size) { return size ? bytes / size : 0; }

// Indexed by the block number, 0 to 4, for the log lines.
const char* const kBlockNames = "ABCDE";

// A view of the map file with a position of its own: each read is a read
// at an offset of the shared file, or where the file has none, a seek and a
// read under the map file's lock, so that the resource manager and the
// record readers may read from different threads.
class CSharedPositionFile : public vxl::IReadFile {
public:
    // Takes a reference of its own on the file but merely borrows the mutex, which must outlive
    // this view.
    CSharedPositionFile(vxl::IReadFile* file, std::mutex* mutex) : file_(file), mutex_(mutex) { file_->grab(); }
    ~CSharedPositionFile() override { file_->drop(); }

    int32_t read(void* buffer, uint32_t sizeToRead) override
    {
        // A negative answer means that the file has no read at an offset and leads on to the
        // locked way; a short or zero count is handed back as it is.
        const int32_t at = file_->readAt(pos_, buffer, sizeToRead);
        if (at >= 0) {
            pos_ += at;
            return at;
        }
        std::lock_guard<std::mutex> lock(*mutex_);
        // Other readers may have left the shared position anywhere, so that it is set again for
        // each locked read. getPos() is compared too: a seek that lands elsewhere must not pass
        // for the bytes at pos_.
        if (!file_->seek(pos_) || file_->getPos() != pos_)
            return 0;
        const int32_t got = file_->read(buffer, sizeToRead);
        if (got > 0)
            pos_ += got;
        return got;
    }
    bool seek(int32_t finalPos, bool relativeMovement = false) override
    {
        // Added in 64 bits, as a position and a movement may together leave the 32-bit range. A
        // target equal to the size is allowed (the end of the file); a refused one leaves pos_ as
        // it was.
        const int64_t target = relativeMovement ? int64_t(pos_) + finalPos : finalPos;
        if (target < 0 || target > file_->getSize())
            return false;
        pos_ = static_cast<int32_t>(target);
        return true;
    }
    int32_t getSize() const override { return file_->getSize(); }
    int32_t getPos() const override { return pos_; }
    const stringw& getFileName() const override { return file_->getFileName(); }
    int32_t readAt(int64_t offset, void* buffer, uint32_t sizeToRead) override
    {
        // Neither uses nor moves pos_, so that it may be mixed freely with read().
        return file_->readAt(offset, buffer, sizeToRead);
    }
    const void* bytesAt(int64_t offset, uint32_t size) override { return file_->bytesAt(offset, size); }

private:
    vxl::IReadFile* file_;
    std::mutex* mutex_;
    int32_t pos_ = 0;
};

} // namespace

namespace map_file_scratch {

// Record reads come one after another on each thread (tiles, objects,
// primitives, style words): their raw bytes go through a buffer kept per
// thread instead of a fresh one per read. Reads larger than kKeptBytes get a
// buffer of their own, so that no thread keeps a large one.
constexpr uint64_t kKeptBytes = 64 * 1024;

// The bytes are not cleared: until the caller fills them they hold what an earlier read left. Two
// objects alive on one thread with the same slot would share one buffer, and the second could move
// it under the first, so that they need slots 0 and 1, as in readObjects().
class ScratchBytes {
public:
    // `slot` 0 or 1: two buffers may be in use at once.
    ScratchBytes(uint64_t n, int slot)
    {
        // One pair per thread for all objects of the class, which is why the slot matters and no
        // lock is needed.
        thread_local std::vector<uint8_t> kept[2];
        std::vector<uint8_t>& b = n <= kKeptBytes ? kept[slot] : own_;
        // A kept buffer grows and is not shrunk, so that it may be longer than asked for: after a
        // read of 5000 bytes a read of 100 still finds 5000 there. size_ holds the number asked
        // for.
        if (b.size() < n)
            b.resize(n);
        data_ = b.data();
        size_ = n;
    }
    uint8_t* data() { return data_; }
    bool empty() const { return size_ == 0; }
    uint64_t size() const { return size_; }

private:
    std::vector<uint8_t> own_;
    uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
};

} // namespace map_file_scratch

CNVMMapFile::CNVMMapFile(vxl::IReadFile* file, CNVMMapContext* owner, std::shared_ptr<std::mutex> readLock)
    : owner_(owner), file_(file), readLock_(readLock ? std::move(readLock) : std::make_shared<std::mutex>())
{
    // Without a file the object stays invalid and empty; the destructor tests file_ for this case.
    if (!file_)
        return;
    file_->grab();
    const int32_t size = file_->getSize();
    // A negative size counts as 0, which makes the header read fail. As the size comes from an
    // int32_t, offsets and sizes that pass fits() against it also fit into 31 bits.
    fileSize_ = size > 0 ? static_cast<uint64_t>(size) : 0;
    // An empty range serves as the question whether the file can hand out pointers to its bytes.
    inMemory_ = file_->bytesAt(0, 0) != nullptr;
    // A failure here leaves valid_ false and the resource manager unmade; the reference taken on
    // the file is still dropped by the destructor.
    if (!readHeaderAndBlocks())
        return;
    // The steps from here on lean on the block lengths tested in readHeaderAndBlocks(). They do
    // not fail as a whole: a bad table is logged or left out and the rest of the map stays
    // readable.
    deriveValues();
    readLevels();
    readLayers();
    readMapTables();
    valid_ = true;
}

CNVMMapFile::~CNVMMapFile()
{
    // The manager goes first, as it reads through archiveFile_, and that view in turn uses file_
    // and the mutex in readLock_.
    resourceManager_.reset();
    if (archiveFile_)
        archiveFile_->drop();
    if (file_)
        file_->drop();
}

bool CNVMMapFile::readAt(uint64_t offset, void* buffer, uint32_t size) const
{
    // The range is tested as a whole, so that a read reaching past the end fails before the buffer
    // is touched.
    if (!file_ || !fits(offset, 1, size, fileSize_))
        return false;
    if (size == 0)
        return true;
    // A file that reads at an offset needs no lock: the position is
    // neither used nor moved.
    const int32_t got = file_->readAt(static_cast<int64_t>(offset), buffer, size);
    // A short read is a failure and is not tried again under the lock. The cast keeps the value,
    // as size has passed fits() against a file size of at most 31 bits.
    if (got >= 0)
        return got == static_cast<int32_t>(size);
    std::lock_guard<std::mutex> lock(*readLock_);
    // The position is shared with the resource manager's view of the file, which takes the same
    // mutex; seek and read must therefore stay under one lock.
    if (!file_->seek(static_cast<int32_t>(offset)) || static_cast<uint64_t>(file_->getPos()) != offset)
        return false;
    return file_->read(buffer, size) == static_cast<int32_t>(size);
}

bool CNVMMapFile::readHeaderAndBlocks()
{
    uint8_t raw[kHeaderSize];
    if (!readAt(0, raw, kHeaderSize)) {
        logBad("Map project: the file is shorter than its header");
        return false;
    }
    for (uint32_t i = 0; i < kHeaderWords; ++i)
        data_.header[i] = DecodeFixed32(raw + 4 * i);
    const uint32_t* h = data_.header;

    // Record sizes every read depends on.
    if (h[H_LEVEL_ENTRY_SIZE] < kLevelEntrySize || h[H_TILE_ENTRY_SIZE] < kTileEntrySize ||
        h[H_TILE_ITEM_SIZE] < kTileItemSize || h[H_DESCRIPTOR_SIZE] < kDescriptorSize) {
        logBad("Map project: a record size in the header is too small");
        return false;
    }

    // Blocks are read whole, in the order A, B, C, D, E.
    const uint32_t where[5][2] = {{H_BLOCK_A_OFFSET, H_BLOCK_A_SIZE},
                                  {H_BLOCK_B_OFFSET, H_BLOCK_B_SIZE},
                                  {H_BLOCK_C_OFFSET, H_BLOCK_C_SIZE},
                                  {H_BLOCK_D_OFFSET, H_BLOCK_D_SIZE},
                                  {H_BLOCK_E_OFFSET, H_BLOCK_E_SIZE}};
    // The row number of where[] is also the index into data_.blocks and kBlockNames, so that the
    // rows must keep the order of the BLOCK_ constants.
    for (int b = 0; b < 5; ++b) {
        const uint32_t offset = h[where[b][0]], size = h[where[b][1]];
        if (b == BLOCK_E && size == 0)
            continue;
        // Tested before the resize below, so that a false size cannot ask for more memory than the
        // file is long.
        if (!fits(offset, 1, size, fileSize_)) {
            logBadf("Map project: block %c lies outside the file", kBlockNames[b]);
            if (b == BLOCK_E)
                continue; // the map reads without style names
            return false;
        }
        data_.blocks[b].resize(size);
        // Unlike a wrong position, a failed read ends the loading for block E as well.
        if (size && !readAt(offset, data_.blocks[b].data(), size)) {
            logBadf("Map project: block %c cannot be read", kBlockNames[b]);
            return false;
        }
    }
    // deriveValues(), readLevels() and readLayers() take words from the heads of A and C without a
    // length test of their own and rely on this one.
    if (data_.blocks[BLOCK_A].size() < kBlockAHeaderWords * 4 || data_.blocks[BLOCK_C].size() < kBlockCHeaderWords * 4) {
        logBad("Map project: block A or C is too short");
        return false;
    }
    return true;
}

void CNVMMapFile::deriveValues()
{
    const uint8_t* a = data_.blocks[BLOCK_A].data();
    data_.mapFlags = DecodeFixed32(a + 4 * kBlockAFlags);
    // The header holds the factor in thousandths: 2000 gives about 2.0, with an inverse of about
    // 0.5.
    data_.unitFactor = static_cast<float>(data_.header[H_UNIT_SCALE]) * 0.001f;
    // A zero factor gets a zero inverse, so that no infinity spreads into later products.
    data_.inverseUnitFactor = data_.unitFactor != 0 ? 1.0f / data_.unitFactor : 0.0f;
    for (int i = 0; i < 3; ++i) {
        data_.boxMin[i] = lefloat(a + 4 * (kBlockABox + i));
        data_.boxMax[i] = lefloat(a + 4 * (kBlockABox + 3 + i));
        data_.size[i] = data_.boxMax[i] - data_.boxMin[i];
        // A box from 10 to 30 has size 20, half size 10 and centre 20.
        data_.halfSize[i] = static_cast<float>(data_.size[i] / 2.0);
        data_.centre[i] = data_.boxMin[i] + data_.halfSize[i];
    }
    // Minimum x and y, then maximum x and y: the order that collectTiles() expects in its rect.
    data_.box2d[0] = data_.boxMin[0];
    data_.box2d[1] = data_.boxMin[1];
    data_.box2d[2] = data_.boxMax[0];
    data_.box2d[3] = data_.boxMax[1];
}

void CNVMMapFile::readLevels()
{
    const std::vector<uint8_t>& a = data_.blocks[BLOCK_A];
    // The step between entries is the header's size, which may be larger than kLevelEntrySize; the
    // bytes past the known fields are skipped.
    const uint32_t entrySize = data_.header[H_LEVEL_ENTRY_SIZE];
    const uint32_t table = data_.header[H_LEVEL_TABLE];
    uint64_t count = DecodeFixed32(a.data() + 4 * kBlockALevelCount);
    // The number of whole entries between the table's start and the end of the block. In a block
    // of 1000 bytes with the table at 100 and entries of 32 bytes there is room for 28; a table
    // that starts past the block has room for none.
    const uint64_t room = table <= a.size() ? recordsIn(a.size() - table, entrySize) : 0;
    if (count > room) {
        logBadf("Map project: %llu levels announced, %llu fit in block A", static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(room));
        // The entries that do fit are kept rather than the map refused.
        count = room;
    }
    const uint32_t tileEntry = data_.header[H_TILE_ENTRY_SIZE];
    levels_.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* p = a.data() + table + i * entrySize;
        SMapLevel& l = levels_[i];
        l.flags = DecodeFixed32(p + 4 * L_FLAGS);
        l.threshold = lefloat(p + 4 * L_THRESHOLD);
        l.cell = lefloat(p + 4 * L_CELL);
        l.width = DecodeFixed32(p + 4 * L_WIDTH);
        l.height = DecodeFixed32(p + 4 * L_HEIGHT);
        l.tileTable = DecodeFixed32(p + 4 * L_TILE_TABLE);
        // Multiplied in 64 bits: a grid of 70000 x 70000 would already wrap in 32.
        const uint64_t tiles = uint64_t(l.width) * l.height;
        const bool cellOk = std::isfinite(l.cell) && l.cell > 0;
        // The tile table is tested here as a whole, so that a tile's entry later needs no more
        // than a test of its index against width x height. An unusable level keeps its place in
        // levels_, because levels are named by index and collectTiles() still passes through it on
        // its way down.
        l.usable = cellOk && fits(l.tileTable, tiles, tileEntry, fileSize_);
        if (!l.usable)
            logBadf("Map project: level %u has no readable tiles", static_cast<unsigned>(i));
    }
}

void CNVMMapFile::readLayers()
{
    const std::vector<uint8_t>& c = data_.blocks[BLOCK_C];
    const uint32_t size = data_.header[H_DESCRIPTOR_SIZE];
    const uint32_t table = data_.header[H_LAYER_TABLE];
    uint64_t count = DecodeFixed32(c.data() + 4 * kBlockCLayerCount);
    // The same cut as for the levels: the count cannot exceed the whole descriptors that lie
    // between the table's start and the end of block C.
    const uint64_t room = table <= c.size() ? recordsIn(c.size() - table, size) : 0;
    if (count > room) {
        logBadf("Map project: %llu layers announced, %llu fit in block C", static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(room));
        count = room;
    }
    // Item layer indices are 16-bit signed.
    if (count > 0x8000)
        count = 0x8000;
    layers_.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* p = c.data() + table + i * size;
        SMapLayerDescriptor& d = layers_[i];
        // The whole descriptor is kept, including the bytes that are not decoded into fields here.
        d.raw.assign(p, p + size);
        d.id = DecodeFixed32(p + D_ID);
        d.flags = DecodeFixed32(p + D_FLAGS);
        // The code ends at its NUL inside its 16 bytes; a code without one
        // keeps its first 15 characters.
        uint32_t n = 0;
        while (n < kLayerCodeBytes - 1 && p[D_CODE + n])
            ++n;
        if (n == kLayerCodeBytes - 1 && p[D_CODE + n])
            logBadf("Map project: the code of layer %u is not terminated", static_cast<unsigned>(i));
        d.code.assign(reinterpret_cast<const char*>(p + D_CODE), n);
        d.type = static_cast<int32_t>(DecodeFixed32(p + D_TYPE));
        d.order = static_cast<int32_t>(DecodeFixed32(p + D_ORDER));
        d.parent = static_cast<int32_t>(DecodeFixed32(p + D_PARENT));
        d.minScale = lefloat(p + D_MIN_SCALE);
        d.maxScale = lefloat(p + D_MAX_SCALE);
        d.defaultMaterial = static_cast<int32_t>(DecodeFixed32(p + D_DEFAULT_MATERIAL));
        d.detailScale = lefloat(p + D_DETAIL_SCALE);
        d.maxDistance = lefloat(p + D_MAX_DISTANCE);
        d.stage4Scale = lefloat(p + D_STAGE4_SCALE);
        // One row per table: the member that takes it, the place of its offset in the descriptor
        // (its size follows 4 bytes on) and its name for the log.
        struct {
            SMapTable* table;
            uint32_t at;
            const char* name;
        } tables[] = {{&d.styles, D_STYLES, "style"},         {&d.styleSets, D_STYLE_SETS, "style-set"},
                      {&d.legacy, D_LEGACY, "element"},       {&d.primitives, D_PRIMITIVES, "primitive"},
                      {&d.objects, D_OBJECTS, "object"},      {&d.attributes, D_ATTRIBUTES, "attribute"}};
        for (auto& t : tables) {
            const SMapTable where{DecodeFixed32(p + t.at), DecodeFixed32(p + t.at + 4)};
            // A table that leaves the file is not taken over, and the layer keeps its other
            // tables. Since the accepted ones lie inside the file, the record readers need to test
            // a record number against its table alone.
            if (fits(where.offset, 1, where.size, fileSize_)) {
                *t.table = where;
            } else {
                logBadf("Map project: the %s table of layer %u lies outside the file", t.name,
                        static_cast<unsigned>(i));
            }
        }
    }
}

void CNVMMapFile::readMapTables()
{
    const uint32_t* h = data_.header;
    const std::vector<uint8_t>& b = data_.blocks[BLOCK_B];
    // Settings floats.
    const uint32_t settingsAt = h[H_SETTINGS_OFFSET];
    // The settings are taken whole or not at all: a record that does not fit leaves settings_
    // empty.
    if (fits(settingsAt, h[H_SETTINGS_COUNT], 4, b.size())) {
        settings_.resize(h[H_SETTINGS_COUNT]);
        for (uint32_t i = 0; i < h[H_SETTINGS_COUNT]; ++i)
            settings_[i] = lefloat(b.data() + settingsAt + 4 * i);
    } else {
        logBad("Map project: the settings record does not fit in block B");
    }
    // Frame table.
    const uint32_t frameSize = h[H_FRAME_RECORD_SIZE];
    // A count of zero or a record size below the minimum means no frame types, without a log line.
    if (h[H_FRAME_COUNT] && frameSize >= kFrameRecordSize) {
        uint64_t count = h[H_FRAME_COUNT];
        const uint64_t room = h[H_FRAME_TABLE] <= b.size() ? recordsIn(b.size() - h[H_FRAME_TABLE], frameSize) : 0;
        if (count > room) {
            logBad("Map project: the frame table does not fit in block B");
            count = room;
        }
        // The type is the low three bits of the record's second word: a word of 0x0D gives 5.
        for (uint64_t i = 0; i < count; ++i)
            frameTypes_.push_back(DecodeFixed32(b.data() + h[H_FRAME_TABLE] + i * frameSize + 4) & 7);
    }
    // The map's own material blocks.
    if (fits(h[H_MAP_MATERIALS], 4, 4, b.size()) && b.size() >= 16) {
        // Two pairs of offset and size, for materials and for material sets. The pairs lie in
        // block B, but their offsets count from the start of the file, so that each is tested
        // against the file's size.
        const uint8_t* p = b.data() + h[H_MAP_MATERIALS];
        const SMapTable m{DecodeFixed32(p), DecodeFixed32(p + 4)}, s{DecodeFixed32(p + 8), DecodeFixed32(p + 12)};
        // The two are taken separately, so that one may be present without the other.
        if (fits(m.offset, 1, m.size, fileSize_))
            mapMaterials_ = m;
        if (fits(s.offset, 1, s.size, fileSize_))
            mapMaterialSets_ = s;
    }
    // Resource descriptors (block D).
    const std::vector<uint8_t>& d = data_.blocks[BLOCK_D];
    const uint32_t descriptorSize = h[H_RESOURCE_DESCRIPTOR_SIZE];
    if (h[H_RESOURCE_COUNT] && descriptorSize >= kResourceDescriptorSize) {
        uint64_t count = h[H_RESOURCE_COUNT];
        const uint64_t room =
            h[H_RESOURCE_TABLE] <= d.size() ? recordsIn(d.size() - h[H_RESOURCE_TABLE], descriptorSize) : 0;
        if (count > room) {
            logBad("Map project: the resource table does not fit in block D");
            count = room;
        }
        // Cut to the descriptors that lie inside block D; resourceDescriptor() relies on this for
        // its pointer.
        resourceCount_ = static_cast<uint32_t>(count);
    }
    // The resource manager reads the same descriptors.
    archiveEntryCount_ = static_cast<int32_t>(std::min<uint32_t>(resourceCount_, 0x7FFFFFFF));
    // The manager gets a view with a position of its own, so that its reads do not disturb those
    // of readAt(); both share the mutex where the file needs one.
    archiveFile_ = new CSharedPositionFile(file_, readLock_.get());
    archive_.File = archiveFile_;
    archive_.EntryCount = &archiveEntryCount_;
    // A pointer into block D, just as EntryCount points at a member of this object: the block must
    // not be resized while the manager lives.
    archive_.EntryTable = resourceCount_ ? d.data() + h[H_RESOURCE_TABLE] : nullptr;
    archive_.Stride = descriptorSize;
    resourceManager_ = std::make_unique<vxl::CVXResourceManager>(&archive_);
}

std::vector<SMapTileRef> CNVMMapFile::collectTiles(uint32_t levelIndex, const float rect[4]) const
{
    std::vector<SMapTileRef> out;
    collectTiles(levelIndex, rect, out);
    return out;
}

void CNVMMapFile::collectTiles(uint32_t levelIndex, const float rect[4], std::vector<SMapTileRef>& out) const
{
    // Emptied before the level is tested, so that an unknown level gives an empty list and not the
    // last walk's tiles.
    out.clear();
    if (levelIndex >= levels_.size())
        return;
    // Depth-first, children in the order (0,0), (1,0), (0,1), (1,1); the
    // stack holds them in reverse. A map whose cells do not shrink could
    // make the walk grow as 4^depth: it stops after kMaxWalk records.
    constexpr uint64_t kMaxWalk = 1u << 22;
    uint64_t walked = 0;
    // The walk's stack is kept per thread between walks.
    thread_local std::vector<SMapTileRef> stack;
    // A walk that stopped at its limit leaves records behind, which must not get into this one.
    stack.clear();
    // One cell of level 0, laid at the box minimum. It is not compared with rect, so that a walk
    // for level 0 gives this tile wherever rect lies.
    SMapTileRef root;
    root.level = 0;
    root.index = 0;
    root.box[0] = data_.boxMin[0];
    root.box[1] = data_.boxMin[1];
    root.box[2] = data_.boxMin[0] + levels_[0].cell;
    root.box[3] = data_.boxMin[1] + levels_[0].cell;
    stack.push_back(root);
    while (!stack.empty()) {
        // The tiles found up to this point stay in out.
        if (++walked > kMaxWalk) {
            logBad("Map project: the tile walk is too large and stops");
            break;
        }
        const SMapTileRef t = stack.back();
        stack.pop_back();
        if (static_cast<uint32_t>(t.level) == levelIndex) {
            const SMapLevel& l = levels_[levelIndex];
            // Tiles outside the level's grid carry index -1 and are dropped here and not sooner,
            // as their children may lie inside the grid of a deeper level.
            if (!(l.flags & kLevelNoTiles) && t.index >= 0 && l.usable)
                out.push_back(t);
            continue;
        }
        // The walk is still above levelIndex here, so that childLevel is at most levelIndex and
        // lies inside levels_.
        const int32_t childLevel = t.level + 1;
        const SMapLevel& cl = levels_[childLevel];
        // A level without a proper cell size has no boxes to compare, so that the walk cannot get
        // past it to deeper levels.
        if (!(std::isfinite(cl.cell) && cl.cell > 0))
            continue;
        static const int d[4][2] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
        for (const auto& dxy : d) {
            // Each cell splits into 2 x 2: column 3, row 2 has the children with columns 6 and 7
            // and rows 4 and 5. The sums are made in 64 bits, and children whose numbers no longer
            // fit into 32 are left out.
            const uint64_t col = 2ull * t.column + dxy[0], row = 2ull * t.row + dxy[1];
            if (col > 0xFFFFFFFFull || row > 0xFFFFFFFFull)
                continue;
            SMapTileRef c;
            c.level = childLevel;
            c.column = static_cast<uint32_t>(col);
            c.row = static_cast<uint32_t>(row);
            // Reckoned from the map's corner and not from the parent's box, so that rounding does
            // not add up on the way down. With cells of 250 and a minimum of 1000, column 7 spans
            // 2750 to 3000.
            c.box[0] = static_cast<float>(col) * cl.cell + data_.boxMin[0];
            c.box[1] = static_cast<float>(row) * cl.cell + data_.boxMin[1];
            c.box[2] = c.box[0] + cl.cell;
            c.box[3] = c.box[1] + cl.cell;
            // The edges are not treated alike: a tile that ends exactly where rect begins is kept,
            // one that begins exactly where rect ends is not. Written as a negated test, it also
            // drops boxes with NaN.
            if (!(rect[0] <= c.box[2] && rect[1] <= c.box[3] && rect[2] > c.box[0] && rect[3] > c.box[1]))
                continue;
            // Tiles are numbered row by row: in a grid 10 wide, column 7 of row 4 is tile 47.
            c.index = col < cl.width && row < cl.height ? static_cast<int64_t>(row * cl.width + col) : -1;
            stack.push_back(c);
        }
    }
}

bool CNVMMapFile::tileEntry(uint32_t levelIndex, int64_t index, SMapTable& where) const
{
    // The index is tested for a negative value before the cast to unsigned below; collectTiles()
    // uses -1 for cells without a tile.
    if (levelIndex >= levels_.size() || index < 0)
        return false;
    const SMapLevel& l = levels_[levelIndex];
    if (!l.usable || static_cast<uint64_t>(index) >= uint64_t(l.width) * l.height)
        return false;
    uint8_t e[8];
    // The whole table is known to lie in the file once the level is usable. What the entry points
    // at is not tested here: the callers compare it with the file's size before they read the
    // items.
    const uint64_t at = l.tileTable + static_cast<uint64_t>(index) * data_.header[H_TILE_ENTRY_SIZE];
    if (!readAt(at, e, 8))
        return false;
    where.offset = DecodeFixed32(e);
    where.size = DecodeFixed32(e + 4);
    return true;
}

const uint8_t* CNVMMapFile::bytesAt(uint64_t offset, uint32_t size) const
{
    // As fits(offset, 1, size, fileSize_), without its division.
    if (!inMemory_ || offset > fileSize_ || size > fileSize_ - offset)
        return nullptr;
    return static_cast<const uint8_t*>(file_->bytesAt(static_cast<int64_t>(offset), size));
}

namespace map_file_tiles {

// Appends the items of one tile's bytes (count items of itemSize bytes);
// items that name no layer are dropped with one log line for the tile.
void decodeItems(const uint8_t* raw, uint64_t count, uint32_t itemSize, size_t layerCount, int64_t index,
                 std::vector<SMapTileItem>& items)
{
    // Dropped items are counted and logged once, so that a damaged tile does not fill the log with
    // a line per item.
    uint64_t dropped = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* p = raw + i * itemSize;
        // A stored 0xFFFF becomes -1 and fails the test below. Items that are kept can therefore
        // index layers_ without another test.
        const int16_t layer = static_cast<int16_t>(DecodeFixed16(p + kItemLayer));
        if (layer < 0 || static_cast<uint32_t>(layer) >= layerCount) {
            ++dropped;
            continue;
        }
        // Written field by field in place: an item put together on the
        // stack and copied in would be read back before its small stores
        // have landed.
        SMapTileItem& it = items.emplace_back();
        it.object = DecodeFixed32(p + kItemObject);
        it.kind = DecodeFixed16(p + kItemKind);
        it.layer = layer;
        it.first = DecodeFixed32(p + kItemFirst);
        it.count = DecodeFixed32(p + kItemCount);
    }
    if (dropped)
        logBadf("Map project: %llu items of tile %lld name no layer", static_cast<unsigned long long>(dropped),
                static_cast<long long>(index));
}

void logTileOutside(int64_t index, uint32_t levelIndex)
{
    logBadf("Map project: tile %lld of level %u lies outside the file", static_cast<long long>(index),
            static_cast<unsigned>(levelIndex));
}

// A position i into `at` with its offset, as one sort key: offsets lie
// inside the file (below 2^32).
uint64_t keyOf(uint64_t at, size_t i) { return at << 32 | static_cast<uint32_t>(i); }
// The low half of a key gives the position back: offset 5 with position 2 makes 0x500000002.
// Sorting keys as plain numbers orders them by offset and, where offsets are equal, by position.
uint32_t tileOf(uint64_t key) { return static_cast<uint32_t>(key); }

// Sorts `order` (keys of positions into `at`) by offset and calls run(first,
// last, from, to) for each group of positions whose byte ranges [at, at +
// size) follow each other without a gap (or overlap): one read of [from,
// to) serves them all.
template <class Size, class Run>
void forEachRun(std::vector<uint64_t>& order, const std::vector<uint64_t>& at, Size&& size, Run&& run)
{
    // Sorting brings neighbours in the file together; the caller's order is not lost, as each key
    // carries its position.
    std::sort(order.begin(), order.end());
    size_t k = 0;
    while (k < order.size()) {
        const uint64_t from = at[tileOf(order[k])];
        uint64_t to = from + size(tileOf(order[k]));
        size_t last = k + 1;
        // Ranges that touch or overlap join the run. Ranges 100 to 108, 108 to 116 and 200 to 208
        // give two calls, one for 100 to 116 and one for 200 to 208.
        while (last < order.size() && at[tileOf(order[last])] <= to) {
            // The larger end is kept, as a range may lie wholly inside one that began before it.
            to = std::max(to, at[tileOf(order[last])] + size(tileOf(order[last])));
            ++last;
        }
        run(k, last, from, to);
        k = last;
    }
}

} // namespace map_file_tiles

bool CNVMMapFile::readTile(uint32_t levelIndex, int64_t index, std::vector<SMapTileItem>& items) const
{
    // Emptied first, so that a failed read leaves no items of an earlier tile.
    items.clear();
    SMapTable where;
    if (!tileEntry(levelIndex, index, where))
        return false;
    const uint32_t itemSize = data_.header[H_TILE_ITEM_SIZE];
    // A rest shorter than an item is ignored: 100 bytes hold 4 items of 24.
    const uint64_t count = recordsIn(where.size, itemSize);
    if (!fits(where.offset, count, itemSize, fileSize_)) {
        map_file_tiles::logTileOutside(index, levelIndex);
        return false;
    }
    map_file_scratch::ScratchBytes raw(count * itemSize, 0);
    // The product is at most the entry's 32-bit size, so that the cast loses nothing.
    if (!raw.empty() && !readAt(where.offset, raw.data(), static_cast<uint32_t>(raw.size())))
        return false;
    items.reserve(count);
    map_file_tiles::decodeItems(raw.data(), count, itemSize, layers_.size(), index, items);
    return true;
}

void CNVMMapFile::readTilesInPlace(uint32_t levelIndex, const SMapTileRef* tiles, size_t n, STileItems& out) const
{
    // The items of all tiles lie in one list; those of tile i run from end[i - 1] (0 for the
    // first) up to end[i].
    out.items.clear();
    out.end.assign(n, 0);
    out.read.assign(n, 0);
    const uint32_t itemSize = data_.header[H_TILE_ITEM_SIZE];
    const uint64_t entrySize = data_.header[H_TILE_ENTRY_SIZE];
    // With no usable level l is null, and each tile goes through the loop as not read and without
    // items.
    const SMapLevel* l = levelIndex < levels_.size() && levels_[levelIndex].usable ? &levels_[levelIndex] : nullptr;
    for (size_t i = 0; i < n; ++i) {
        const int64_t index = tiles[i].index;
        if (l && index >= 0 && static_cast<uint64_t>(index) < uint64_t(l->width) * l->height) {
            // As readTile reads the tile, from the bytes where they lie.
            SMapTable where;
            bool entry;
            if (const uint8_t* e = bytesAt(l->tileTable + static_cast<uint64_t>(index) * entrySize, 8)) {
                where.offset = DecodeFixed32(e);
                where.size = DecodeFixed32(e + 4);
                entry = true;
            } else {
                // The copying way serves when the file hands out no pointer for this entry.
                entry = tileEntry(levelIndex, index, where);
            }
            const uint64_t count = entry ? recordsIn(where.size, itemSize) : 0;
            // As fits(where.offset, count, itemSize, fileSize_): the
            // count's bytes lie within the entry's 32-bit size, so that
            // they are compared without a division.
            if (!entry) {
                // not read
            } else if (where.offset > fileSize_ || count * itemSize > fileSize_ - where.offset) {
                map_file_tiles::logTileOutside(index, levelIndex);
            } else if (count == 0) {
                // An empty tile counts as read: callers can tell it from one that failed.
                out.read[i] = 1;
            } else {
                // The product fits, being at most the entry's 32-bit size.
                const auto bytes = static_cast<uint32_t>(count * itemSize);
                // The room for a copy is taken only where the bytes cannot
                // be read in place.
                if (const uint8_t* raw = bytesAt(where.offset, bytes)) {
                    map_file_tiles::decodeItems(raw, count, itemSize, layers_.size(), index, out.items);
                    out.read[i] = 1;
                } else {
                    map_file_scratch::ScratchBytes copy(bytes, 0);
                    if (readAt(where.offset, copy.data(), bytes)) {
                        map_file_tiles::decodeItems(copy.data(), count, itemSize, layers_.size(), index, out.items);
                        out.read[i] = 1;
                    }
                }
            }
        }
        // Set for unread tiles too, so that the ends do not fall: ends 5, 5, 9 mean that the
        // second tile has no items and the third has items 5 to 8.
        out.end[i] = static_cast<uint32_t>(out.items.size());
    }
}

// Works in three passes to need few reads: the tiles' entries, their item lists (both sorted by
// offset and joined into runs), and then the decoding in the order of the caller's tiles. out also
// keeps the working lists, so that their room serves the next call.
void CNVMMapFile::readTiles(uint32_t levelIndex, const SMapTileRef* tiles, size_t n, STileItems& out) const
{
    using map_file_tiles::forEachRun;
    // Nothing is gained by joining reads when the bytes can be decoded where they lie.
    if (inMemory_) {
        readTilesInPlace(levelIndex, tiles, n, out);
        return;
    }
    out.items.clear();
    out.end.assign(n, 0);
    out.read.assign(n, 0);
    out.where.assign(n, SMapTable{});
    out.at.assign(n, 0);
    out.raw.clear();
    // Per tile: 0 not read, 1 entry read, 2 items read into raw at `at`,
    // 3 read alone (past the batch's bytes), 4 outside the file.
    std::vector<uint8_t>& state = out.read;

    // The entries, as tileEntry reads them.
    const uint64_t entrySize = data_.header[H_TILE_ENTRY_SIZE];
    out.order.clear();
    if (levelIndex < levels_.size() && levels_[levelIndex].usable) {
        const SMapLevel& l = levels_[levelIndex];
        for (size_t i = 0; i < n; ++i) {
            const int64_t index = tiles[i].index;
            // Skipped tiles stay in state 0 and come out as not read.
            if (index < 0 || static_cast<uint64_t>(index) >= uint64_t(l.width) * l.height)
                continue;
            // In this pass at[] holds the place of the tile's entry; it changes its meaning twice
            // further on.
            out.at[i] = l.tileTable + static_cast<uint64_t>(index) * entrySize;
            out.order.push_back(map_file_tiles::keyOf(out.at[i], i));
        }
    }
    // Eight bytes of each entry are wanted. With a table at 1000 and entries of 8 bytes, tiles 4,
    // 5 and 9 take two reads: 1032 to 1048 and 1072 to 1080. Entries longer than that leave gaps
    // and are read one by one.
    forEachRun(out.order, out.at, [](uint32_t) { return uint64_t(8); },
               [&](size_t first, size_t last, uint64_t from, uint64_t to) {
                   const uint64_t bytes = to - from;
                   // Overwritten by each run, as the entries are decoded at once.
                   out.raw.resize(bytes);
                   const bool ok = readAt(from, out.raw.data(), static_cast<uint32_t>(bytes));
                   for (size_t k = first; k < last; ++k) {
                       const uint32_t i = map_file_tiles::tileOf(out.order[k]);
                       if (ok) {
                           const uint8_t* e = out.raw.data() + (out.at[i] - from);
                           out.where[i].offset = DecodeFixed32(e);
                           out.where[i].size = DecodeFixed32(e + 4);
                           // If the joined read fails, each tile gets a read of its own, so that
                           // one bad place does not cost its neighbours.
                           state[i] = 1;
                       } else if (tileEntry(levelIndex, tiles[i].index, out.where[i])) {
                           state[i] = 1;
                       }
                   }
               });

    // The item lists: those inside the file, by their place in it.
    const uint32_t itemSize = data_.header[H_TILE_ITEM_SIZE];
    out.order.clear();
    for (size_t i = 0; i < n; ++i) {
        if (state[i] != 1)
            continue;
        const uint64_t count = recordsIn(out.where[i].size, itemSize);
        if (!fits(out.where[i].offset, count, itemSize, fileSize_)) {
            // Logged in the last pass and not here, so that the log follows the order of the
            // tiles.
            state[i] = 4;
            continue;
        }
        // Cut down to whole items: the ranges that are joined hold nothing else, and the division
        // in the last pass comes out even.
        out.where[i].size = static_cast<uint32_t>(count * itemSize);
        out.at[i] = out.where[i].offset;
        // A tile without items needs no read and stays in state 1.
        if (count)
            out.order.push_back(map_file_tiles::keyOf(out.at[i], i));
    }
    // From here on raw gathers the runs one behind the other, as they are decoded after the last
    // of them is read.
    out.raw.clear();
    forEachRun(out.order, out.at, [&](uint32_t i) { return uint64_t(out.where[i].size); },
               [&](size_t first, size_t last, uint64_t from, uint64_t to) {
                   const uint64_t bytes = to - from, put = out.raw.size();
                   // Taking the smaller value keeps the subtraction from wrapping. If the limit
                   // were 100 with 90 bytes in use, a run of 20 would not fit in the 10 left, and
                   // its tiles would be read alone later.
                   if (bytes > kMaxTileBatchBytes - std::min(put, kMaxTileBatchBytes)) {
                       for (size_t k = first; k < last; ++k)
                           state[map_file_tiles::tileOf(out.order[k])] = 3;
                       return;
                   }
                   // Growing may move the buffer, which is why places in it are kept as offsets
                   // and not as pointers.
                   out.raw.resize(put + bytes);
                   const bool ok = readAt(from, out.raw.data() + put, static_cast<uint32_t>(bytes));
                   for (size_t k = first; k < last; ++k) {
                       const uint32_t i = map_file_tiles::tileOf(out.order[k]);
                       // Where a run cannot be read, its tiles are read one by one.
                       state[i] = ok ? 2 : 3;
                       // Turns a place in the file into a place in raw: a tile at 1040 in a run
                       // from 1000 put at 300 lies at 340. forEachRun() has finished with this
                       // run's offsets and looks at those of later tiles only.
                       out.at[i] = put + (out.at[i] - from);
                   }
               });

    // The items, tile after tile, with each tile's log lines in its turn.
    for (size_t i = 0; i < n; ++i) {
        const int64_t index = tiles[i].index;
        // The working states end here: whichever way a tile took, its state becomes 1 for read or
        // 0 for not read, which is what out.read tells the caller.
        switch (state[i]) {
        case 1: // no items
            break;
        case 2:
            map_file_tiles::decodeItems(out.raw.data() + out.at[i], out.where[i].size / itemSize, itemSize,
                                        layers_.size(), index, out.items);
            state[i] = 1;
            break;
        case 3: {
            // One tile at a time goes through the scratch buffer, so that the batch's limit holds
            // for raw whatever the size of the lists.
            map_file_scratch::ScratchBytes raw(out.where[i].size, 0);
            state[i] = readAt(out.where[i].offset, raw.data(), out.where[i].size) ? 1 : 0;
            if (state[i])
                map_file_tiles::decodeItems(raw.data(), out.where[i].size / itemSize, itemSize, layers_.size(), index,
                                            out.items);
            break;
        }
        case 4:
            map_file_tiles::logTileOutside(index, levelIndex);
            state[i] = 0;
            break;
        default:
            state[i] = 0;
            break;
        }
        // Recorded for failed tiles too, which gives them an empty range.
        out.end[i] = static_cast<uint32_t>(out.items.size());
    }
}

bool CNVMMapFile::recordAt(const SMapTable& table, uint32_t recordSize, uint64_t index, uint64_t& offset) const
{
    // The table was compared with the file's size when it was loaded, so that a record number
    // inside the table also means bytes inside the file. On failure offset is left as it was.
    if (recordSize == 0 || index >= recordsIn(table.size, recordSize))
        return false;
    offset = table.offset + index * recordSize;
    return true;
}

// Expects at least kMinObjectRecordSize bytes at p; the callers test the header's size before they
// come here. Attribute records are parsed by it too.
void CNVMMapFile::parseObject(const uint8_t* p, uint32_t size, SMapObjectRecord& out)
{
    out.id = DecodeFixed32(p + 4 * O_ID);
    out.textResource = static_cast<int32_t>(DecodeFixed32(p + 4 * O_TEXT_RESOURCE));
    out.firstVertex = DecodeFixed32(p + 4 * O_FIRST_VERTEX);
    out.vertexCount = DecodeFixed32(p + 4 * O_VERTEX_COUNT);
    out.vertexResource = static_cast<int32_t>(DecodeFixed32(p + 4 * O_VERTEX_RESOURCE));
    out.firstPrimitive = DecodeFixed32(p + 4 * O_FIRST_PRIMITIVE);
    out.primitiveCount = DecodeFixed32(p + 4 * O_PRIMITIVE_COUNT);
    // Shorter records carry no box; theirs is filled with zeros and hasBox tells the two cases
    // apart.
    out.hasBox = size >= kObjectBoxByte + 16;
    for (int i = 0; i < 4; ++i)
        out.box[i] = out.hasBox ? lefloat(p + kObjectBoxByte + 4 * i) : 0.0f;
}

bool CNVMMapFile::readObject(const SMapLayerDescriptor& layer, uint32_t index, SMapObjectRecord& out) const
{
    const uint32_t size = data_.header[H_OBJECT_RECORD_SIZE];
    uint64_t at;
    if (size < kMinObjectRecordSize || !recordAt(layer.objects, size, index, at))
        return false;
    // recordAt() has found a whole record in the table, so that size is no larger than the table
    // and the buffer stays within the file's length.
    map_file_scratch::ScratchBytes raw(size, 0);
    if (!readAt(at, raw.data(), size))
        return false;
    parseObject(raw.data(), size, out);
    return true;
}

bool CNVMMapFile::readObjects(const SMapTileItem& item, std::vector<SMapObjectRecord>& out) const
{
    out.clear();
    if (item.layer < 0 || static_cast<uint32_t>(item.layer) >= layers_.size())
        return false;
    // An item of another kind names no object records: an empty list is the right answer, not a
    // failure.
    if (item.kindCode() != kKindObjects)
        return true;
    const SMapLayerDescriptor& layer = layers_[item.layer];
    const uint32_t size = data_.header[H_OBJECT_RECORD_SIZE];
    if (size < kMinObjectRecordSize)
        return false;
    // No record is longer than the file: the size is checked before any
    // buffer of it is made.
    if (size > fileSize_) {
        logBadf("Map project: the object record size %u is larger than the file", size);
        return false;
    }
    const uint64_t tableCount = recordsIn(layer.objects.size, size);
    if (!item.indirect()) {
        uint64_t first = item.first, count = item.count;
        // first is tested before the subtraction, which could wrap otherwise. From a table of 10
        // records, an item with first 8 and count 5 gets records 8 and 9.
        if (first >= tableCount || count > tableCount - first) {
            logBadf("Map project: object records %u+%u of layer %d lie outside its table", item.first, item.count,
                    static_cast<int>(item.layer));
            if (first >= tableCount)
                return false;
            count = tableCount - first;
        }
        map_file_scratch::ScratchBytes raw(count * size, 0);
        if (!raw.empty() &&
            !readAt(layer.objects.offset + first * size, raw.data(), static_cast<uint32_t>(raw.size())))
            return false;
        // Cut ranges still answer true, so that callers must go by the list's size and not by the
        // item's count.
        out.resize(count);
        for (uint64_t i = 0; i < count; ++i)
            parseObject(raw.data() + i * size, size, out[i]);
        return true;
    }
    // Indirect: a list of 32-bit record indices at a file offset.
    const uint64_t n = item.count / 4;
    // For an indirect item count is a number of bytes and first a place in the file: 14 bytes hold
    // 3 indices, and fewer than 4 hold none.
    if (n == 0)
        return true;
    if (tableCount == 0) {
        logBadf("Map project: object %u names records of an empty table", item.object);
        return false;
    }
    if (!fits(item.first, n, 4, fileSize_)) {
        logBadf("Map project: the index list of object %u lies outside the file", item.object);
        return false;
    }
    map_file_scratch::ScratchBytes list(n * 4, 0);
    if (!list.empty() && !readAt(item.first, list.data(), static_cast<uint32_t>(list.size())))
        return false;
    uint64_t dropped = 0;
    // Slot 1, because the index list in slot 0 is still being read while the records come in.
    map_file_scratch::ScratchBytes raw(size, 1);
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t index = DecodeFixed32(list.data() + 4 * i);
        // An index that names no record or cannot be read is passed over, so that the list may be
        // shorter than n; the order of the others is kept.
        if (index >= tableCount || !readAt(layer.objects.offset + uint64_t(index) * size, raw.data(), size)) {
            ++dropped;
            continue;
        }
        SMapObjectRecord r;
        parseObject(raw.data(), size, r);
        out.push_back(r);
    }
    if (dropped)
        logBadf("Map project: %llu indices of object %u name no record", static_cast<unsigned long long>(dropped),
                item.object);
    return true;
}

namespace map_file_records {

// `n` primitive records of `size` bytes each.
void decodePrimitives(const uint8_t* raw, uint64_t n, uint32_t size, std::vector<SMapPrimitive>& out)
{
    out.resize(n);
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* p = raw + i * size;
        SMapPrimitive& r = out[i];
        r.object = DecodeFixed32(p + 4 * P_OBJECT);
        r.flags = DecodeFixed32(p + 4 * P_FLAGS);
        r.style = static_cast<int32_t>(DecodeFixed32(p + 4 * P_STYLE));
        r.type = DecodeFixed32(p + 4 * P_TYPE);
        r.value = DecodeFixed32(p + 4 * P_VALUE);
        r.indexResource = static_cast<int32_t>(DecodeFixed32(p + 4 * P_INDEX_RESOURCE));
        r.firstIndex = DecodeFixed32(p + 4 * P_FIRST_INDEX);
        r.indexCount = DecodeFixed32(p + 4 * P_INDEX_COUNT);
    }
}

} // namespace map_file_records

bool CNVMMapFile::readPrimitives(const SMapLayerDescriptor& layer, uint32_t first, uint32_t count,
                                 std::vector<SMapPrimitive>& out) const
{
    out.clear();
    const uint32_t size = data_.header[H_PRIMITIVE_RECORD_SIZE];
    if (size < kPrimitiveRecordSize)
        return false;
    const uint64_t tableCount = recordsIn(layer.primitives.size, size);
    uint64_t n = count;
    if (first >= tableCount || n > tableCount - first) {
        // A call for no records is quiet even when first lies past the table, and succeeds just
        // below.
        if (count)
            logBadf("Map project: primitive records %u+%u lie outside their table", first, count);
        if (first >= tableCount)
            return count == 0;
        // The part inside the table is read and the answer is still true: from 100 records, first
        // 98 with count 5 gives 2.
        n = tableCount - first;
    }
    map_file_scratch::ScratchBytes raw(n * size, 0);
    if (!raw.empty() && !readAt(layer.primitives.offset + uint64_t(first) * size, raw.data(),
                                static_cast<uint32_t>(raw.size())))
        return false;
    map_file_records::decodePrimitives(raw.data(), n, size, out);
    return true;
}

bool CNVMMapFile::readPrimitives(const SMapLayerDescriptor& layer, uint32_t first, uint32_t count,
                                 std::vector<SMapPrimitive>& out, SPrimitiveWindow& ahead) const
{
    const uint32_t size = data_.header[H_PRIMITIVE_RECORD_SIZE];
    const uint64_t tableCount = size < kPrimitiveRecordSize ? 0 : recordsIn(layer.primitives.size, size);
    const uint64_t n = count;
    // Records inside the table only; what lies outside goes the plain way
    // with its log line.
    if (size < kPrimitiveRecordSize || n == 0 || first >= tableCount || n > tableCount - first)
        return readPrimitives(layer, first, count, out);
    // Over a file that keeps its bytes in memory the records are decoded
    // where they lie.
    if (inMemory_) {
        // Null sends the call on to the window below.
        if (const uint8_t* raw = bytesAt(layer.primitives.offset + uint64_t(first) * size, static_cast<uint32_t>(n * size))) {
            map_file_records::decodePrimitives(raw, n, size, out);
            return true;
        }
    }
    // The window serves when it was filled from this file and this table and covers the whole
    // range asked for. A window of 64 records from 200 holds 210 to 220, but not 260 to 270, which
    // refills it from 260.
    const bool held = ahead.file == this && ahead.table == layer.primitives.offset && first >= ahead.first
                      && first + n <= ahead.first + ahead.count;
    if (!held) {
        constexpr uint64_t kAhead = 64;
        // Reads on past the records asked for, as the next call often wants those that follow. A
        // call for 3 with 50 left in the table takes 50; a call for 100 with plenty left takes
        // 100.
        const uint64_t take = std::min(std::max(n, kAhead), tableCount - first);
        // Marked as empty before its bytes are overwritten: if the read fails, the old range must
        // not vouch for the new contents.
        ahead.file = nullptr;
        ahead.raw.resize(take * size);
        // The longer read may fail where the shorter one would do, so that the plain way is tried
        // with just the records asked for.
        if (!readAt(layer.primitives.offset + uint64_t(first) * size, ahead.raw.data(), static_cast<uint32_t>(take * size)))
            return readPrimitives(layer, first, count, out);
        ahead.file = this;
        ahead.table = layer.primitives.offset;
        ahead.first = first;
        ahead.count = take;
    }
    // Every field of every record is written: no clearing first.
    map_file_records::decodePrimitives(ahead.raw.data() + (first - ahead.first) * size, n, size, out);
    return true;
}

bool CNVMMapFile::readLegacy(const SMapLayerDescriptor& layer, uint32_t first, uint32_t count,
                             std::vector<std::vector<uint8_t>>& out) const
{
    out.clear();
    const uint32_t size = data_.header[H_LEGACY_RECORD_SIZE];
    if (size < kMinLegacyRecordSize)
        return false;
    const uint64_t tableCount = recordsIn(layer.legacy.size, size);
    if (first >= tableCount)
        return count == 0;
    // Cut to the records the table holds; first is below tableCount here, so that the subtraction
    // cannot wrap.
    const uint64_t n = std::min<uint64_t>(count, tableCount - first);
    std::vector<uint8_t> raw(n * size);
    if (!raw.empty() &&
        !readAt(layer.legacy.offset + uint64_t(first) * size, raw.data(), static_cast<uint32_t>(raw.size())))
        return false;
    for (uint64_t i = 0; i < n; ++i)
        out.emplace_back(raw.begin() + i * size, raw.begin() + (i + 1) * size);
    // A cut range is reported here, unlike in readPrimitives(): out holds the records found, but
    // the answer is false.
    return n == count;
}

bool CNVMMapFile::findAttributeRecord(const SMapLayerDescriptor& layer, uint32_t id, SMapObjectRecord& out) const
{
    const uint32_t size = data_.header[H_ATTRIBUTE_RECORD_SIZE];
    if (size < kMinObjectRecordSize)
        return false;
    // Records are found by the low 24 bits of the identifier, so that 0x05000123 and 0x00000123
    // name the same one.
    const uint32_t key = id & 0xFFFFFF;
    uint64_t lo = 0, hi = recordsIn(layer.attributes.size, size);
    // A binary search over [lo, hi), which needs the table sorted by the low 24 bits of each
    // record's first word. An empty table falls straight through to false.
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        uint8_t w[4];
        // Each step reads 4 bytes, and the whole record is read once it is found: a table of 1000
        // records takes at most 10 such steps.
        if (!readAt(layer.attributes.offset + mid * size, w, 4))
            return false;
        const uint32_t probe = DecodeFixed32(w) & 0xFFFFFF;
        if (probe == key) {
            std::vector<uint8_t> raw(size);
            if (!readAt(layer.attributes.offset + mid * size, raw.data(), size))
                return false;
            parseObject(raw.data(), size, out);
            return true;
        }
        if (probe < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

bool CNVMMapFile::readAttributeTable(const SMapLayerDescriptor& layer, std::vector<SMapObjectRecord>& out) const
{
    out.clear();
    const uint32_t size = data_.header[H_ATTRIBUTE_RECORD_SIZE];
    if (size < kMinObjectRecordSize)
        return false;
    // The product n x size is at most the table's 32-bit size, so that the cast in the read below
    // loses nothing.
    const uint64_t n = recordsIn(layer.attributes.size, size);
    std::vector<uint8_t> raw(n * size);
    if (!raw.empty() && !readAt(layer.attributes.offset, raw.data(), static_cast<uint32_t>(raw.size())))
        return false;
    out.resize(n);
    for (uint64_t i = 0; i < n; ++i)
        parseObject(raw.data() + i * size, size, out[i]);
    return true;
}

namespace {
// Gives the whole record as words, by the header's size and not the minimum, so that the list may
// be longer than the fields a caller knows. words is left empty on failure.
bool readWords(const CNVMMapFile& f, const SMapTable& table, uint32_t size, uint32_t minimum, uint32_t index,
               std::vector<uint32_t>& words)
{
    words.clear();
    if (size < minimum || index >= recordsIn(table.size, size))
        return false;
    map_file_scratch::ScratchBytes raw(size, 0);
    if (!f.readAt(table.offset + uint64_t(index) * size, raw.data(), size))
        return false;
    words.reserve(size / 4);
    // A rest of fewer than 4 bytes is ignored: a record of 30 bytes gives 7 words.
    for (uint32_t i = 0; i + 4 <= size; i += 4)
        words.push_back(DecodeFixed32(raw.data() + i));
    return true;
}
} // namespace

bool CNVMMapFile::readStyleRecord(const SMapLayerDescriptor& layer, uint32_t index, std::vector<uint32_t>& words) const
{
    return readWords(*this, layer.styles, data_.header[H_STYLE_RECORD_SIZE], kStyleRecordSize, index, words);
}

bool CNVMMapFile::readStyleSetRecord(const SMapLayerDescriptor& layer, uint32_t index,
                                     std::vector<uint32_t>& words) const
{
    return readWords(*this, layer.styleSets, data_.header[H_STYLE_SET_RECORD_SIZE], kStyleSetRecordSize, index,
                     words);
}

bool CNVMMapFile::resourceDescriptor(uint32_t index, SMapResourceDescriptor& out) const
{
    // resourceCount_ was cut to what block D holds, so that this test also keeps the pointer below
    // inside the block.
    if (index >= resourceCount_)
        return false;
    const uint8_t* p = data_.blocks[BLOCK_D].data() + data_.header[H_RESOURCE_TABLE] +
                       uint64_t(index) * data_.header[H_RESOURCE_DESCRIPTOR_SIZE];
    out.id = DecodeFixed32(p + 4 * R_ID);
    out.flags = DecodeFixed32(p + 4 * R_FLAGS);
    out.type = DecodeFixed32(p + 4 * R_TYPE);
    out.count = DecodeFixed32(p + 4 * R_COUNT);
    out.offset = DecodeFixed32(p + 4 * R_OFFSET);
    out.size = DecodeFixed32(p + 4 * R_SIZE);
    return true;
}

namespace {

// The first entry of a zip archive held in memory (opened as "r.zip").
// Inflated output never exceeds `cap` bytes.
bool unpackFirstEntry(std::vector<uint8_t>& stored, uint64_t cap, std::vector<uint8_t>& out)
{
    // The memory file takes its length as an int32_t.
    if (stored.size() > 0x7FFFFFFF)
        return false;
    vxl::CMemoryFile* mem =
        vxl::openMemoryFile(stored.data(), static_cast<int32_t>(stored.size()), stringw(u"r.zip"), false);
    vxl::CZipReader* zip = new vxl::CZipReader(mem, true, true, false);
    mem->drop();
    bool ok = false;
    if (zip->getEntryCount() > 0) {
        const vxl::SZipFileEntry& e = zip->getEntry(0);
        // Widened to 64 bits, so that begin + packed cannot wrap in the test below.
        const uint64_t begin = e.Offset, packed = e.Header.CompressedSize, size = e.Header.UncompressedSize;
        if (size == 0 || begin + packed > stored.size()) {
            // An empty or cut entry gives no data.
        } else if (size > cap || (e.Header.CompressionMethod == 8 && size > packed * CNVMMapFile::kMaxPackRatio)) {
            logBadf("Map project: a packed resource of %llu bytes exceeds the unpacked size limit",
                    static_cast<unsigned long long>(size));
        } else if (e.Header.CompressionMethod == 0) {
            // A stored entry is copied as it lies, so that it must hold at least the bytes it
            // announces; otherwise the copy could reach past the entry.
            if (size <= packed) {
                out.assign(stored.begin() + begin, stored.begin() + begin + size);
                ok = true;
            }
        } else if (e.Header.CompressionMethod == 8) {
            // The announced size has passed the cap and the pack-ratio test by now, which bounds
            // the memory taken here.
            out.resize(size);
            z_stream z{};
            // The negative window size asks zlib for a bare deflate stream, as zip entries carry
            // no zlib header or checksum trailer.
            if (inflateInit2(&z, -MAX_WBITS) == Z_OK) {
                z.next_in = stored.data() + begin;
                z.avail_in = static_cast<uInt>(packed);
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(size);
                const int rc = inflate(&z, Z_FINISH);
                // What counts is that the output is filled exactly. A stream with more to give
                // stops at the end of out and is accepted with Z_BUF_ERROR or Z_OK; one that ends
                // short of the announced size fails.
                ok = (rc == Z_STREAM_END || rc == Z_BUF_ERROR || rc == Z_OK) && z.avail_out == 0;
                inflateEnd(&z);
            }
            if (!ok)
                out.clear();
        }
    }
    zip->drop();
    return ok;
}

} // namespace

bool CNVMMapFile::readResourceBlock(uint32_t index, std::vector<uint8_t>& out) const
{
    out.clear();
    SMapResourceDescriptor r;
    // The range is compared with the file's size before a buffer of r.size bytes is made.
    if (!resourceDescriptor(index, r) || !fits(r.offset, 1, r.size, fileSize_))
        return false;
    std::vector<uint8_t> stored(r.size);
    if (r.size && !readAt(r.offset, stored.data(), r.size))
        return false;
    // Plain blocks are handed over without a copy; packed ones are a zip archive whose first entry
    // is the data.
    if (!r.packed()) {
        out.swap(stored);
        return true;
    }
    return unpackFirstEntry(stored, kMaxUnpacked, out);
}

std::vector<std::u16string> CNVMMapFile::readStyleNames() const
{
    std::vector<std::u16string> names;
    const std::vector<uint8_t>& e = data_.blocks[BLOCK_E];
    // Read as signed, so that sizes from 0x80000000 up count as negative and give no names, as
    // zero does.
    const int32_t recordSize = static_cast<int32_t>(data_.header[H_STYLE_NAME_RECORD_SIZE]);
    if (e.empty() || recordSize <= 0)
        return names;
    // The announced size decides how many names are looked for, not where they lie: a block of 240
    // bytes with an announced size of 12 promises 20, but the loop ends after the 10 that fit.
    const uint64_t count = e.size() / static_cast<uint32_t>(recordSize);
    // The names of one table never need more bytes than the file holds; a
    // table that asks for more (the same long name over and over) gets empty
    // names past that budget instead of reading the file again and again.
    uint64_t budget = fileSize_;
    for (uint64_t i = 0; i < count; ++i) {
        // Records are 24 bytes apart whatever their announced size; a record
        // that would reach past the block ends the table.
        if (!fits(i * kStyleNameStride, 1, kStyleNameStride, e.size())) {
            logBad("Map project: the style-name table runs past block E");
            break;
        }
        const uint8_t* p = e.data() + i * kStyleNameStride;
        const uint32_t position = DecodeFixed32(p + kStyleNamePosition), length = DecodeFixed32(p + kStyleNameLength);
        std::u16string name;
        if (fits(position, length, 2, fileSize_) && uint64_t(length) * 2 <= budget) {
            budget -= uint64_t(length) * 2;
            std::vector<uint8_t> raw(uint64_t(length) * 2);
            // If the read fails, the name stays empty and the table goes on.
            if (raw.empty() || readAt(position, raw.data(), static_cast<uint32_t>(raw.size())))
                for (uint32_t k = 0; k < length; ++k) {
                    const char16_t c = static_cast<char16_t>(DecodeFixed16(raw.data() + 2 * k));
                    // The name ends at its first NUL even where the announced length is greater.
                    if (!c)
                        break;
                    name.push_back(c);
                }
        } else {
            logBadf("Map project: style name %llu lies outside the file or its table's budget",
                    static_cast<unsigned long long>(i));
        }
        // Added in each case, empty or not, so that a name's place in the list remains its record
        // number.
        names.push_back(name);
    }
    return names;
}

} // namespace vxe
