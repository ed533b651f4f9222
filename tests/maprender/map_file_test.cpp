// The map project reader: a literal file laid out byte by byte, the fixture
// writer's projects (3 and 8 levels) read back, and damaged projects.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../engine/foundation/log_capture.h"
#include "engine/foundation/files.h"
#include "fixtures/map_project_walk.h"
#include "fixtures/map_project_writer.h"
#include "maprender/map_file.h"

namespace {

using namespace vxe;
namespace mp = fixtures::mapproject;

// A project file held in memory and opened as an engine file.
struct Opened {
    std::string bytes;
    vxl::CMemoryFile* file = nullptr;
    std::unique_ptr<CNVMMapFile> map;

    explicit Opened(std::string b) : bytes(std::move(b))
    {
        file = vxl::openMemoryFile(bytes.empty() ? nullptr : &bytes[0], static_cast<int32_t>(bytes.size()),
                                   vxe::stringw(u"test.vx"), false);
        map = std::make_unique<CNVMMapFile>(file, nullptr);
    }
    ~Opened()
    {
        map.reset();
        file->drop();
    }
};

// One project of a single 1 x 1 level with one tile of one item and one
// layer "UMLRHOUS", laid out as the writer lays it out: header (0), tile data
// (132), tile table (164), block A (172), block B (228), block C (244),
// blocks D and E empty (372).
const unsigned char kTinyProject[] = {
    // header, words 0 to 32
    0xE8, 0x03, 0x00, 0x00,                         // 0 unit scale 1000
    0xAC, 0x00, 0x00, 0x00, 0x38, 0x00, 0x00, 0x00, // 1, 2 block A at 172, 56 bytes
    0xF4, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, // 3, 4 block C at 244, 128 bytes
    0xE4, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, // 5, 6 block B at 228, 16 bytes
    0x74, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 7, 8 block D at 372, empty
    0x74, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 9, 10 block E at 372, empty
    0x00, 0x00, 0x00, 0x00,                         // 11 resources: 0
    0x18, 0x00, 0x00, 0x00,                         // 12 resource descriptor: 24 bytes
    0x00, 0x00, 0x00, 0x00,                         // 13 frames: 0
    0x08, 0x00, 0x00, 0x00,                         // 14 frame record: 8 bytes
    0x00, 0x00, 0x00, 0x00,                         // 15 settings floats: 0
    0x20, 0x00, 0x00, 0x00,                         // 16 level table at A + 32
    0x00, 0x00, 0x00, 0x00,                         // 17 resource table at D + 0
    0x14, 0x00, 0x00, 0x00,                         // 18 layer table at C + 20
    0x10, 0x00, 0x00, 0x00,                         // 19 settings at B + 16
    0x10, 0x00, 0x00, 0x00,                         // 20 frame table at B + 16
    0x6C, 0x00, 0x00, 0x00,                         // 21 layer descriptor: 108 bytes
    0x34, 0x00, 0x00, 0x00,                         // 22 object record: 52
    0x10, 0x00, 0x00, 0x00,                         // 23 legacy element record: 16
    0x20, 0x00, 0x00, 0x00,                         // 24 primitive record: 32
    0x1C, 0x00, 0x00, 0x00,                         // 25 style-set record: 28
    0x4C, 0x00, 0x00, 0x00,                         // 26 style record: 76
    0x18, 0x00, 0x00, 0x00,                         // 27 style-name record: 24
    0x00, 0x00, 0x00, 0x00,                         // 28 map materials at B + 0
    0x18, 0x00, 0x00, 0x00,                         // 29 level entry: 24
    0x08, 0x00, 0x00, 0x00,                         // 30 tile-table entry: 8
    0x20, 0x00, 0x00, 0x00,                         // 31 tile item: 32
    0x34, 0x00, 0x00, 0x00,                         // 32 attribute record: 52
    // 132: tile data, one item: object 7, kind 2, layer 0, first 0, count 1
    0x07, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, //
    // 164: tile table of level 0: tile 0 at 132, 32 bytes
    0x84, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
    // 172: block A: flags 0, box (0, 0, 0)-(16, 16, 0), one level
    0x00, 0x00, 0x00, 0x00,                                                                         //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                         //
    0x00, 0x00, 0x80, 0x41, 0x00, 0x00, 0x80, 0x41, 0x00, 0x00, 0x00, 0x00,                         //
    0x01, 0x00, 0x00, 0x00,                                                                         //
    // level 0: flags 0, threshold 0, cell 16, 1 x 1, tile table at 164
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x41, //
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x00, 0x00, //
    // 228: block B: the map's material blocks (none)
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 244: block C: four reserved words, one layer
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x01, 0x00, 0x00, 0x00,                                                                         //
    // descriptor: id 0, flags 0, "UMLRHOUS", type 0, order 5, parent -1
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                                                 //
    'U', 'M', 'L', 'R', 'H', 'O', 'U', 'S', 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,         //
    0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,                         //
    // minimum scale 0, maximum scale 1000, default material -1, detail 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7A, 0x44, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, //
    // six tables (offset, size): none
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    // greatest visible distance 0, fourth-stage scale 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 372: end
};

mp::project tinyProject()
{
    mp::project p;
    p.box[3] = 16;
    p.box[4] = 16;
    mp::level l;
    l.cell = 16;
    mp::item it;
    it.object = 7;
    it.count = 1;
    l.tiles[0] = {it};
    p.levels.push_back(l);
    mp::layer house;
    house.code = "UMLRHOUS";
    house.order = 5;
    house.max_scale = 1000;
    p.layers.push_back(house);
    return p;
}

std::string literal(const unsigned char* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

TEST(MapFile, LiteralProjectIsWhatTheWriterWrites)
{
    ASSERT_EQ(sizeof kTinyProject, 372u);
    EXPECT_EQ(mp::write(tinyProject()), literal(kTinyProject, sizeof kTinyProject));
}

TEST(MapFile, LiteralProjectReadsFieldByField)
{
    Opened o(literal(kTinyProject, sizeof kTinyProject));
    const CNVMMapFile& m = *o.map;
    ASSERT_TRUE(m.isValid());
    EXPECT_EQ(m.headerWord(0), 1000u);
    EXPECT_EQ(m.headerWord(21), 108u);
    EXPECT_FLOAT_EQ(m.data().unitFactor, 1.0f);
    EXPECT_FLOAT_EQ(m.data().boxMax[0], 16.0f);
    EXPECT_FLOAT_EQ(m.data().centre[1], 8.0f);
    EXPECT_FLOAT_EQ(m.data().halfSize[0], 8.0f);
    EXPECT_EQ(m.data().blocks[BLOCK_A].size(), 56u);
    EXPECT_TRUE(m.data().blocks[BLOCK_E].empty());
    const float initial[6] = {-1, -1, -1, 1, 1, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m.box()[i], initial[i]);

    ASSERT_EQ(m.levelCount(), 1u);
    EXPECT_FLOAT_EQ(m.level(0).cell, 16.0f);
    EXPECT_EQ(m.level(0).tileTable, 164u);
    EXPECT_TRUE(m.level(0).usable);

    ASSERT_EQ(m.layerCount(), 1u);
    EXPECT_EQ(m.layer(0).code, "UMLRHOUS");
    EXPECT_EQ(m.layer(0).order, 5);
    EXPECT_EQ(m.layer(0).parent, -1);
    EXPECT_EQ(m.layer(0).defaultMaterial, -1);
    EXPECT_FLOAT_EQ(m.layer(0).maxScale, 1000.0f);

    SMapTable where;
    ASSERT_TRUE(m.tileEntry(0, 0, where));
    EXPECT_EQ(where.offset, 132u);
    EXPECT_EQ(where.size, 32u);
    std::vector<SMapTileItem> items;
    ASSERT_TRUE(m.readTile(0, 0, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].object, 7u);
    EXPECT_EQ(items[0].kindCode(), 2);
    EXPECT_FALSE(items[0].indirect());
    EXPECT_EQ(items[0].layer, 0);
    EXPECT_EQ(items[0].count, 1u);
    // The item names record 0 of an empty object table: no records.
    std::vector<SMapObjectRecord> records;
    EXPECT_FALSE(m.readObjects(items[0], records));
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(m.resourceCount(), 0u);
    EXPECT_TRUE(m.readStyleNames().empty());
}

class SampleProject : public ::testing::TestWithParam<int> {};

TEST_P(SampleProject, LoadsAsWritten)
{
    const mp::project p = mp::sample(GetParam());
    Opened o(mp::write(p));
    const CNVMMapFile& m = *o.map;
    ASSERT_TRUE(m.isValid());

    ASSERT_EQ(m.levelCount(), p.levels.size());
    for (uint32_t L = 0; L < m.levelCount(); ++L) {
        EXPECT_EQ(m.level(L).width, 1u << L);
        EXPECT_FLOAT_EQ(m.level(L).cell, 64.0f / float(1u << L));
        EXPECT_FLOAT_EQ(m.level(L).threshold, p.levels[L].threshold);
    }
    ASSERT_EQ(m.layerCount(), 5u);
    const char* codes[] = {"UMLRHOUS", "UMLRULIC", "UMLROSTP", "UMLRJDST", "UMLRULBL"};
    const int types[] = {0, 0, 0, 3, 3};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(m.layer(i).code, codes[i]);
        EXPECT_EQ(m.layer(i).id, i);
        EXPECT_EQ(m.layer(i).type, types[i]);
        EXPECT_EQ(m.layer(i).raw.size(), 108u);
    }
    EXPECT_EQ(m.layer(1).flags, 0x10u);

    // Map-wide tables.
    ASSERT_EQ(m.settings().size(), 48u);
    EXPECT_FLOAT_EQ(m.settings()[39], 0.01f);
    EXPECT_FLOAT_EQ(m.settings()[17], 100.0f);
    EXPECT_FLOAT_EQ(m.settings()[44], 64.0f);
    EXPECT_EQ(m.frameTypes(), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(m.mapMaterials().size, 76u);
    EXPECT_EQ(m.mapMaterialSets().size, 28u);
    EXPECT_EQ(m.readStyleNames(),
              (std::vector<std::u16string>{u"house", u"street", u"stop", u"station", u"label"}));

    // Tile 0 of level 0 holds every object, the station twice (its legacy
    // element too).
    std::vector<SMapTileItem> items;
    ASSERT_TRUE(m.readTile(0, 0, items));
    ASSERT_EQ(items.size(), 9u);
    int legacy = 0, indirect = 0;
    for (const SMapTileItem& it : items) {
        std::vector<SMapObjectRecord> records;
        if (it.kindCode() == 1) {
            ++legacy;
            std::vector<std::vector<uint8_t>> elements;
            ASSERT_TRUE(m.readLegacy(m.layer(it.layer), it.first, it.count, elements));
            ASSERT_EQ(elements.size(), 1u);
            EXPECT_EQ(elements[0].size(), 16u);
            EXPECT_EQ(elements[0][0] | elements[0][1] << 8, 4000);
            continue;
        }
        indirect += it.indirect();
        ASSERT_TRUE(m.readObjects(it, records));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].id, it.object);
        std::vector<SMapPrimitive> prims;
        ASSERT_TRUE(m.readPrimitives(m.layer(it.layer), records[0].firstPrimitive, records[0].primitiveCount, prims));
        ASSERT_EQ(prims.size(), 1u);
        EXPECT_EQ(prims[0].object, it.object);
        EXPECT_EQ(prims[0].indexResource, 1);
    }
    EXPECT_EQ(legacy, 1);
    EXPECT_EQ(indirect, 1);

    // Attribute records by identifier, with their boxes.
    SMapObjectRecord r;
    ASSERT_TRUE(m.findAttributeRecord(m.layer(0), 1001, r));
    EXPECT_EQ(r.id, 1001u);
    ASSERT_TRUE(r.hasBox);
    EXPECT_FLOAT_EQ(r.box[0], 40.0f);
    EXPECT_FLOAT_EQ(r.box[3], 56.0f);
    EXPECT_TRUE(m.findAttributeRecord(m.layer(0), 0x5000000 | 1003, r)) << "compared by the low 24 bits";
    EXPECT_FALSE(m.findAttributeRecord(m.layer(0), 1004, r));
    std::vector<SMapObjectRecord> all;
    ASSERT_TRUE(m.readAttributeTable(m.layer(0), all));
    EXPECT_EQ(all.size(), 4u);

    // Style and style-set records.
    std::vector<uint32_t> words;
    ASSERT_TRUE(m.readStyleRecord(m.layer(0), 0, words));
    ASSERT_EQ(words.size(), 19u);
    EXPECT_EQ(words[3], 1u);
    EXPECT_EQ(words[4], 3u);
    EXPECT_FALSE(m.readStyleRecord(m.layer(0), 1, words));
    ASSERT_TRUE(m.readStyleSetRecord(m.layer(0), 0, words));
    EXPECT_EQ(words.size(), 7u);

    // Resources: stored vertices and a packed text block.
    ASSERT_EQ(m.resourceCount(), 4u);
    SMapResourceDescriptor d;
    ASSERT_TRUE(m.resourceDescriptor(2, d));
    EXPECT_TRUE(d.packed());
    EXPECT_EQ(d.id, 102u);
    std::vector<uint8_t> block;
    ASSERT_TRUE(m.readResourceBlock(0, block));
    EXPECT_EQ(std::string(block.begin(), block.end()), p.resources[0].data);
    ASSERT_TRUE(m.readResourceBlock(2, block));
    EXPECT_EQ(std::string(block.begin(), block.end()), p.resources[2].data);
    EXPECT_LT(d.size, p.resources[2].data.size());
    EXPECT_FALSE(m.readResourceBlock(4, block));
}

INSTANTIATE_TEST_SUITE_P(Levels, SampleProject, ::testing::Values(3, 8));

TEST(MapFile, TilesOfARectangle)
{
    Opened o(mp::write(mp::sample(8)));
    const CNVMMapFile& m = *o.map;
    struct Case {
        uint32_t level;
        float rect[4];
        std::vector<int64_t> indices; // in walk order
    } cases[] = {
        {0, {20, 20, 36, 36}, {0}},
        {2, {20, 20, 36, 36}, {5, 6, 9, 10}},
        // The maximum is exclusive: a rectangle ending on a tile's edge
        // does not take the tile beyond it; a minimum on an edge takes the
        // tiles on both sides.
        {2, {16, 16, 32, 32}, {0, 1, 4, 5}},
        {2, {32, 32, 33, 33}, {5, 6, 9, 10}},
        {7, {0.2f, 0.2f, 0.3f, 0.3f}, {0}},
        {7, {63.9f, 63.9f, 64.5f, 64.5f}, {128 * 128 - 1}},
        // Beyond the map: the walk reaches no tile.
        {3, {100, 100, 120, 120}, {}},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> got;
        for (const SMapTileRef& t : m.collectTiles(c.level, c.rect)) {
            EXPECT_EQ(static_cast<uint32_t>(t.level), c.level);
            EXPECT_EQ(t.index, int64_t(t.row) * (1 << c.level) + t.column);
            got.push_back(t.index);
        }
        EXPECT_EQ(got, c.indices) << "level " << c.level << " rect " << c.rect[0] << "," << c.rect[1];
    }
    // A walk through a level outside the grid: tiles of a 2 x 2 level-1
    // grid shrunk to 1 x 1 give index -1 past the first column and row, yet
    // level 2 below them is still reached.
    mp::project p = mp::sample(3);
    p.levels[1].width = p.levels[1].height = 1;
    p.levels[1].tiles = {{0, p.levels[1].tiles[0]}};
    Opened shrunk(mp::write(p));
    const float rect[4] = {40, 40, 41, 41};
    const auto tiles = shrunk.map->collectTiles(2, rect);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].index, 2 * 4 + 2);
    EXPECT_TRUE(shrunk.map->collectTiles(1, rect).empty());
}

TEST(MapFile, LevelFlagsAndEmptyTiles)
{
    mp::project p = mp::sample(3);
    p.levels[1].flags = 0x2; // contributes no tiles
    Opened o(mp::write(p));
    const float everything[4] = {0, 0, 64, 64};
    EXPECT_TRUE(o.map->collectTiles(1, everything).empty());
    EXPECT_EQ(o.map->collectTiles(2, everything).size(), 16u);
    // An empty tile (entry 0, 0) reads as a tile without items.
    std::vector<SMapTileItem> items{SMapTileItem{}};
    SMapTable where;
    for (int64_t i = 0; i < 16; ++i)
        if (o.map->tileEntry(2, i, where) && where.size == 0) {
            EXPECT_TRUE(o.map->readTile(2, i, items));
            EXPECT_TRUE(items.empty());
            return;
        }
    FAIL() << "the sample has no empty tile at level 2";
}

TEST(MapFile, PackedResourceMadeByZipTool)
{
    // "Lenina street, Central stop. " eight times, packed by the zip tool
    // (deflate, level 9).
    const unsigned char zipped[] = {
        0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x02, 0x00, 0x08, 0x00, 0xc2, 0x60, 0x8e, 0x5d, 0x1d, 0x0a, 0x35, 0xd8,
        0x21, 0x00, 0x00, 0x00, 0xe8, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x72, 0x2e, 0x62, 0x69, 0x6e, 0xf3,
        0x49, 0xcd, 0xcb, 0xcc, 0x4b, 0x54, 0x28, 0x2e, 0x29, 0x4a, 0x4d, 0x2d, 0xd1, 0x51, 0x70, 0x4e, 0xcd, 0x2b,
        0x29, 0x4a, 0xcc, 0x01, 0xf2, 0xf3, 0x0b, 0xf4, 0x14, 0x7c, 0x86, 0x8f, 0x24, 0x00, 0x50, 0x4b, 0x01, 0x02,
        0x1e, 0x03, 0x14, 0x00, 0x02, 0x00, 0x08, 0x00, 0xc2, 0x60, 0x8e, 0x5d, 0x1d, 0x0a, 0x35, 0xd8, 0x21, 0x00,
        0x00, 0x00, 0xe8, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0xa4, 0x81, 0x00, 0x00, 0x00, 0x00, 0x72, 0x2e, 0x62, 0x69, 0x6e, 0x50, 0x4b, 0x05, 0x06, 0x00, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x01, 0x00, 0x33, 0x00, 0x00, 0x00, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::string expected;
    for (int i = 0; i < 8; ++i)
        expected += "Lenina street, Central stop. ";
    mp::project p = mp::sample(3);
    p.resources[2].stored_as = literal(zipped, sizeof zipped);
    Opened o(mp::write(p));
    std::vector<uint8_t> block;
    ASSERT_TRUE(o.map->readResourceBlock(2, block));
    EXPECT_EQ(std::string(block.begin(), block.end()), expected);
}

TEST(MapFile, PackedResourceInflatesOnlyUpToItsCap)
{
    // A deflated entry that claims far more bytes than the cap allows, one
    // that claims more than it holds, and one that holds nothing: none gives
    // data.
    const std::string text(1000, 'a');
    const std::string zip = mp::zip_one("r.bin", text);
    auto withSize = [&](uint32_t size) {
        std::string z = zip;
        for (size_t at : {size_t(22), z.size() - 22 - 5 - 46 + 24}) // local header and central record
            for (int i = 0; i < 4; ++i)
                z[at + i] = static_cast<char>(size >> (8 * i));
        return z;
    };
    struct Case {
        std::string stored;
        bool ok;
    } cases[] = {
        {zip, true},
        {withSize(0x7FFFFFFF), false},            // beyond the cap: nothing is allocated
        {withSize(CNVMMapFile::kMaxUnpacked + 1), false},
        {withSize(1001), false},                  // claims more than the stream holds
        {mp::zip_one("r.bin", ""), false},        // an empty first entry
        {zip.substr(0, 40), false},               // cut inside the data
        {"not a zip at all", false},
    };
    for (const Case& c : cases) {
        mp::project p = mp::sample(3);
        p.resources[2].stored_as = c.stored;
        Opened o(mp::write(p));
        std::vector<uint8_t> block;
        EXPECT_EQ(o.map->readResourceBlock(2, block), c.ok) << c.stored.size();
        if (c.ok)
            EXPECT_EQ(std::string(block.begin(), block.end()), text);
        else
            EXPECT_TRUE(block.empty());
    }
}

void exercise(const CNVMMapFile& m) { mp::walk(m); }

void setWord(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i));
}

TEST(MapFile, TruncatedProjectsAreRefusedOrPartial)
{
    const std::string whole = mp::write(mp::sample(3));
    // The blocks sit at the end of the file: a cut refuses the map, except
    // a cut inside block E (the last), which only loses the style names.
    for (size_t n : {size_t(0), size_t(4), size_t(131), size_t(132), size_t(500), whole.size() / 2,
                     whole.size() - 200, whole.size() - 1}) {
        Opened o(whole.substr(0, n));
        EXPECT_EQ(o.map->isValid(), n == whole.size() - 1) << n;
        exercise(*o.map);
        if (o.map->isValid()) {
            EXPECT_TRUE(o.map->readStyleNames().empty());
            std::vector<SMapTileItem> items;
            EXPECT_TRUE(o.map->readTile(0, 0, items));
        }
    }
    // A project whose tile data is cut away (blocks intact): the map opens
    // and the tiles beyond the end read as unreadable.
    std::string cut = whole;
    Opened intact(cut);
    ASSERT_TRUE(intact.map->isValid());
    SMapTable where;
    ASSERT_TRUE(intact.map->tileEntry(2, 5, where));
    setWord(cut, intact.map->level(2).tileTable + 5 * 8, static_cast<uint32_t>(whole.size()) - 8);
    setWord(cut, intact.map->level(2).tileTable + 5 * 8 + 4, 64);
    Opened damaged(cut);
    ASSERT_TRUE(damaged.map->isValid());
    std::vector<SMapTileItem> items;
    EXPECT_FALSE(damaged.map->readTile(2, 5, items));
    EXPECT_TRUE(damaged.map->readTile(0, 0, items));
    EXPECT_EQ(items.size(), 9u);
}

TEST(MapFile, OversizedCountsAndSizes)
{
    const std::string whole = mp::write(mp::sample(3));
    Opened good(whole);
    const CNVMMapFile& g = *good.map;
    const uint32_t a = g.headerWord(1), c = g.headerWord(3);
    const uint32_t descriptor0 = c + 20;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        bool valid;
    } cases[] = {
        {"level count", a + 28, 0xFFFFFFFF, true},
        {"layer count", c + 16, 0xFFFFFFFF, true},
        {"level width", a + 32 + 24 * 2 + 12, 0xFFFFFFFF, true},
        {"level height", a + 32 + 24 * 2 + 16, 0x10000, true},
        {"level cell", a + 32 + 24 + 8, 0, true},
        {"tile table", a + 32 + 24 + 20, 0xFFFFFFF0, true},
        {"object table size", descriptor0 + 88, 0xFFFFFFF0, true},
        {"attribute table offset", descriptor0 + 92, 0x7FFFFFFF, true},
        {"primitive table size", descriptor0 + 80, 0xFFFFFFFF, true},
        {"resource count", 11 * 4, 0xFFFFFFFF, true},
        {"resource descriptor size", 12 * 4, 0, true},
        {"settings count", 15 * 4, 0x40000000, true},
        {"frame count", 13 * 4, 0xFFFFFFFF, true},
        {"style-name record size", 27 * 4, 1, true},
        {"style-name record size negative", 27 * 4, 0x80000000, true},
        {"block E size", 10 * 4, 0xFFFFFFFF, true},
        {"block A size", 2 * 4, 0xFFFFFFFF, false},
        {"block C offset", 3 * 4, 0xFFFFFFFF, false},
        {"block B size", 6 * 4, 0x7FFFFFFF, false},
        {"level entry size", 29 * 4, 0, false},
        {"tile item size", 31 * 4, 4, false},
        {"descriptor size too small", 21 * 4, 100, false},
        {"descriptor size beyond block C (no layers fit)", 21 * 4, 0xFFFFFFFF, true},
        {"object record size", 22 * 4, 0xFFFFFFFF, true},
        {"primitive record size", 24 * 4, 0, true},
        {"attribute record size", 32 * 4, 1, true},
    };
    for (const Case& k : cases) {
        std::string b = whole;
        setWord(b, k.at, k.value);
        Opened o(b);
        EXPECT_EQ(o.map->isValid(), k.valid) << k.what;
        exercise(*o.map);
    }
    // An item whose direct count runs past its table gives the records that
    // exist; an indirect item with a huge list gives nothing.
    std::vector<SMapTileItem> items;
    ASSERT_TRUE(g.readTile(0, 0, items));
    SMapTileItem house = items[0];
    house.first = 2;
    house.count = 0xFFFFFFFF;
    std::vector<SMapObjectRecord> records;
    EXPECT_TRUE(g.readObjects(house, records));
    EXPECT_EQ(records.size(), 2u);
    house.kind |= 4;
    house.first = 100;
    EXPECT_FALSE(g.readObjects(house, records));
    house.layer = 99;
    EXPECT_FALSE(g.readObjects(house, records));

    // An object record size far past the file, read through indirect items
    // of 0 to 3 index bytes (no whole index) and through direct ones: refused
    // before a buffer of that size is made.
    std::string big = whole;
    setWord(big, 22 * 4, 0x10000000);
    Opened o(big);
    ASSERT_TRUE(o.map->isValid());
    std::vector<SMapTileItem> bigItems;
    ASSERT_TRUE(o.map->readTile(0, 0, bigItems));
    for (uint32_t bytes = 0; bytes < 4; ++bytes) {
        for (const uint16_t kind : {uint16_t(2 | 4), uint16_t(2)}) {
            SMapTileItem it = bigItems[0];
            it.kind = kind;
            it.first = 0;
            it.count = bytes;
            vxetest::LogCapture log;
            EXPECT_FALSE(o.map->readObjects(it, records)) << bytes << " " << kind;
            EXPECT_TRUE(records.empty());
            EXPECT_TRUE(log.contains("object record size 268435456 is larger than the file")) << bytes;
        }
    }
}

TEST(MapFile, ItemsNamingNoLayerAreDropped)
{
    mp::project p = mp::sample(3);
    p.levels[0].tiles[0][0].layer = 7;
    p.levels[0].tiles[0][1].layer = -1;
    Opened o(mp::write(p));
    std::vector<SMapTileItem> items;
    vxetest::LogCapture log;
    ASSERT_TRUE(o.map->readTile(0, 0, items));
    EXPECT_TRUE(log.contains("2 items of tile 0 name no layer"));
    EXPECT_EQ(items.size(), 7u);
    for (const SMapTileItem& it : items)
        EXPECT_NE(it.object, 1000u);
}

TEST(MapFile, LayerCodeIsBoundedByItsField)
{
    std::string b = mp::write(mp::sample(3));
    Opened good(b);
    const size_t code = good.map->headerWord(3) + 20 + 8;
    for (int i = 0; i < 16; ++i)
        b[code + i] = 'Z';
    Opened o(b);
    ASSERT_TRUE(o.map->isValid());
    EXPECT_EQ(o.map->layer(0).code, std::string(15, 'Z'));
    EXPECT_EQ(o.map->layer(1).code, "UMLRULIC");
}

TEST(MapFile, StyleNamesStayInsideBlockAndFile)
{
    const std::string whole = mp::write(mp::sample(3));
    Opened good(whole);
    const uint32_t e = good.map->headerWord(9);
    std::string b = whole;
    setWord(b, e + 24 + 16, 0x40000000); // second name: a length far past the file
    setWord(b, e + 48 + 8, 0xFFFFFFF0);  // third name: a position past the file
    setWord(b, 27 * 4, 8);               // records counted by 8 bytes: three times as many
    Opened o(b);
    ASSERT_TRUE(o.map->isValid());
    const auto names = o.map->readStyleNames();
    // 120 bytes counted by 8 would be 15 records; read 24 apart, 5 fit.
    ASSERT_EQ(names.size(), 5u) << "only records that fit in block E are read";
    EXPECT_EQ(names[0], u"house");
    EXPECT_EQ(names[1], u"");
    EXPECT_EQ(names[2], u"");
    EXPECT_EQ(names[3], u"station");

    // Every record naming the same long text: the table reads at most the
    // file's size of names, the rest come out empty.
    std::string same = whole;
    const uint32_t longest = static_cast<uint32_t>(whole.size() / 2 - 8);
    for (int i = 0; i < 5; ++i) {
        setWord(same, e + 24 * i + 8, 0);
        setWord(same, e + 24 * i + 16, longest);
    }
    Opened repeated(same);
    const auto many = repeated.map->readStyleNames();
    ASSERT_EQ(many.size(), 5u);
    EXPECT_FALSE(many[0].empty());
    EXPECT_TRUE(many[1].empty());
    EXPECT_TRUE(many[4].empty());
}

TEST(MapFile, GarbledProjectsNeverReadOutOfBounds)
{
    const std::string whole = mp::write(mp::sample(3));
    std::mt19937 rng(31);
    for (int round = 0; round < 300; ++round) {
        std::string b = whole;
        const int flips = 1 + round % 8;
        for (int k = 0; k < flips; ++k) {
            const size_t at = rng() % b.size();
            b[at] = static_cast<char>(rng());
        }
        Opened o(b);
        exercise(*o.map);
    }
}

namespace map_file_shared_lock {

// An engine file over another that counts reads which follow another
// thread's seek: the position its readers share moved under one of them.
class WatchedFile : public vxl::IReadFile {
public:
    explicit WatchedFile(vxl::IReadFile* inner) : inner_(inner) {}
    ~WatchedFile() override { inner_->drop(); }
    int32_t read(void* buffer, uint32_t size) override
    {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        if (seeker_.load() != std::this_thread::get_id())
            ++crossed;
        return inner_->read(buffer, size);
    }
    bool seek(int32_t position, bool relative) override
    {
        seeker_ = std::this_thread::get_id();
        return inner_->seek(position, relative);
    }
    int32_t getSize() const override { return inner_->getSize(); }
    int32_t getPos() const override { return inner_->getPos(); }
    const stringw& getFileName() const override { return inner_->getFileName(); }

    std::atomic<int> crossed{0};

private:
    vxl::IReadFile* inner_;
    std::atomic<std::thread::id> seeker_{};
};

TEST(MapFile, TwoMapFilesOverOneFileReadItInTurnThroughTheLockTheyShare)
{
    std::string bytes = literal(kTinyProject, sizeof kTinyProject);
    auto* watched = new WatchedFile(
        vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), vxe::stringw(u"test.vx"), false));
    {
        // The map's own reader and the loader's reader of the same file.
        CNVMMapFile first(watched, nullptr);
        CNVMMapFile second(watched, nullptr, first.readLock());
        ASSERT_TRUE(first.isValid());
        ASSERT_TRUE(second.isValid());
        EXPECT_EQ(first.readLock(), second.readLock());
        watched->crossed = 0;
        auto reads = [](const CNVMMapFile& map, int& bad) {
            for (int i = 0; i < 200; ++i) {
                unsigned char header[8] = {};
                if (!map.readAt(0, header, sizeof header) || std::memcmp(header, kTinyProject, sizeof header) != 0)
                    ++bad;
            }
        };
        int badFirst = 0, badSecond = 0;
        std::thread other([&] { reads(second, badSecond); });
        reads(first, badFirst);
        other.join();
        EXPECT_EQ(watched->crossed.load(), 0);
        EXPECT_EQ(badFirst + badSecond, 0);
    }
    watched->drop();
}

// A file that reads at offsets is read only so: no seek, no lock, and the
// same bytes arrive as through seeks and reads. With `inPlace` it also
// gives the bytes of the memory file under it in place (counted as read).
class CountedFile : public vxl::IReadFile {
public:
    CountedFile(vxl::IReadFile* inner, bool atOffsets, bool inPlace = false)
        : inner_(inner), atOffsets_(atOffsets), inPlace_(inPlace)
    {
    }
    ~CountedFile() override { inner_->drop(); }
    int32_t read(void* buffer, uint32_t size) override
    {
        const int32_t n = inner_->read(buffer, size);
        bytes += n > 0 ? n : 0;
        return n;
    }
    bool seek(int32_t position, bool relative) override
    {
        ++seeks;
        return inner_->seek(position, relative);
    }
    int32_t getSize() const override { return inner_->getSize(); }
    int32_t getPos() const override { return inner_->getPos(); }
    const stringw& getFileName() const override { return inner_->getFileName(); }
    int32_t readAt(int64_t offset, void* buffer, uint32_t size) override
    {
        if (!atOffsets_)
            return -1;
        const int32_t n = inner_->readAt(offset, buffer, size);
        bytes += n > 0 ? n : 0;
        ++calls;
        return n;
    }
    const void* bytesAt(int64_t offset, uint32_t size) override
    {
        const void* p = inPlace_ ? inner_->bytesAt(offset, size) : nullptr;
        if (p) {
            bytes += size;
            ++inPlace;
        }
        return p;
    }
    std::atomic<int64_t> bytes{0};
    std::atomic<int> calls{0};
    std::atomic<int> seeks{0};
    std::atomic<int> inPlace{0};

private:
    vxl::IReadFile* inner_;
    bool atOffsets_;
    bool inPlace_;
};

// What a walk over the project reads, as one sum.
uint64_t digest(const CNVMMapFile& m)
{
    uint64_t d = 0;
    const float everything[4] = {-1e30f, -1e30f, 1e30f, 1e30f};
    for (uint32_t L = 0; L < m.levelCount(); ++L)
        for (const SMapTileRef& t : m.collectTiles(L, everything)) {
            std::vector<SMapTileItem> items;
            if (!m.readTile(L, t.index, items))
                continue;
            for (const SMapTileItem& it : items) {
                d = d * 31 + it.object;
                std::vector<SMapObjectRecord> records;
                m.readObjects(it, records);
                for (const SMapObjectRecord& r : records) {
                    d = d * 31 + r.id + r.firstVertex + r.primitiveCount;
                    std::vector<SMapPrimitive> prims;
                    m.readPrimitives(m.layer(static_cast<uint32_t>(it.layer)), r.firstPrimitive, r.primitiveCount, prims);
                    for (const SMapPrimitive& p : prims)
                        d = d * 31 + p.type + p.firstIndex + p.indexCount;
                }
            }
        }
    for (uint32_t i = 0; i < m.resourceCount(); ++i) {
        std::vector<uint8_t> block;
        if (m.readResourceBlock(i, block))
            for (uint8_t b : block)
                d = d * 31 + b;
    }
    return d;
}

TEST(MapFile, AFileThatReadsAtOffsetsIsReadWithoutSeeks)
{
    std::string bytes = mp::write(mp::sample(3));
    auto open = [&](bool atOffsets) {
        return new CountedFile(vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), vxe::stringw(u"test.vx"), false),
                               atOffsets);
    };
    CountedFile* positioned = open(true);
    CountedFile* seeking = open(false);
    {
        CNVMMapFile a(positioned, nullptr), b(seeking, nullptr);
        ASSERT_TRUE(a.isValid());
        ASSERT_TRUE(b.isValid());
        const uint64_t da = digest(a), db = digest(b);
        EXPECT_EQ(da, db);
        exercise(a);
        exercise(b);
        EXPECT_EQ(positioned->seeks.load(), 0);
        EXPECT_GT(seeking->seeks.load(), 0);
        EXPECT_EQ(positioned->bytes.load(), seeking->bytes.load());
        EXPECT_GT(positioned->bytes.load(), 0);
    }
    positioned->drop();
    seeking->drop();
}

// What tiles read together gave: the batch and the lines logged.
struct TilesReadTogether {
    STileItems batch;
    std::vector<vxetest::CapturedLine> lines;
};

// Reads the tiles one by one from `a` and together from `t` (both over the
// same bytes) and checks that each tile gets the same items, success and
// log lines, in the tiles' order, from the same number of bytes.
void expectTilesReadAsAlone(CNVMMapFile& a, CountedFile& alone, CNVMMapFile& t, CountedFile& together,
                            const std::vector<int64_t>& tiles, const char* name, TilesReadTogether& read)
{
    std::vector<SMapTileRef> refs;
    for (int64_t i : tiles) {
        SMapTileRef r;
        r.level = 2;
        r.index = i;
        refs.push_back(r);
    }
    const int64_t aloneBefore = alone.bytes, togetherBefore = together.bytes;
    std::vector<std::vector<SMapTileItem>> one(refs.size());
    std::vector<bool> oneRead(refs.size());
    std::vector<vxetest::CapturedLine> aloneLines;
    {
        vxetest::LogCapture aloneLog;
        for (size_t i = 0; i < refs.size(); ++i)
            oneRead[i] = a.readTile(2, refs[i].index, one[i]);
        aloneLines = aloneLog.lines;
    }
    {
        vxetest::LogCapture togetherLog;
        read.batch.items.push_back(SMapTileItem{}); // what was there goes
        t.readTiles(2, refs.data(), refs.size(), read.batch);
        read.lines = togetherLog.lines;
    }
    EXPECT_EQ(together.bytes - togetherBefore, alone.bytes - aloneBefore) << name;
    ASSERT_EQ(read.batch.end.size(), refs.size()) << name;
    ASSERT_EQ(read.batch.read.size(), refs.size()) << name;
    for (size_t i = 0; i < refs.size(); ++i) {
        EXPECT_EQ(read.batch.read[i] != 0, oneRead[i]) << name << " tile " << refs[i].index;
        ASSERT_EQ(read.batch.count(i), one[i].size()) << name << " tile " << refs[i].index;
        for (size_t k = 0; k < one[i].size(); ++k) {
            const SMapTileItem& x = read.batch.items[read.batch.begin(i) + k];
            const SMapTileItem& y = one[i][k];
            EXPECT_TRUE(x.object == y.object && x.kind == y.kind && x.layer == y.layer && x.first == y.first &&
                        x.count == y.count)
                << name << " tile " << refs[i].index << " item " << k;
        }
    }
    ASSERT_EQ(read.lines.size(), aloneLines.size()) << name;
    for (size_t i = 0; i < aloneLines.size(); ++i)
        EXPECT_EQ(read.lines[i].text, aloneLines[i].text) << name;
}

// Several tiles read together give each tile what reading it alone gives
// (items, success and log lines, in the tiles' order), from the same bytes
// in fewer calls: level 2 of the sample is a 4 x 4 grid whose 16 entries
// (8 bytes each) lie back to back at its tile table, and whose tiles' items
// follow each other in index order.
TEST(MapFile, TilesReadTogetherAreTheTilesReadOneByOneFromTheSameBytesInFewerCalls)
{
    const std::string whole = mp::write(mp::sample(3));
    uint32_t table = 0, itemsAt = 0;
    {
        Opened plain(whole);
        ASSERT_TRUE(plain.map->isValid());
        table = plain.map->level(2).tileTable;
        SMapTable where;
        ASSERT_TRUE(plain.map->tileEntry(2, 6, where));
        ASSERT_GT(where.size, 0u);
        itemsAt = where.offset;
    }
    // The damaged file: tile 5's items lie past the end; tile 6's first item
    // names layer 9 (its layer word at byte 6 of the item); tile 9 is empty.
    std::string damaged = whole;
    setWord(damaged, table + 5 * 8, static_cast<uint32_t>(whole.size()) - 8);
    setWord(damaged, table + 5 * 8 + 4, 64);
    damaged[itemsAt + 6] = 9;
    damaged[itemsAt + 7] = 0;
    setWord(damaged, table + 9 * 8, 0);
    setWord(damaged, table + 9 * 8 + 4, 0);

    struct Case {
        const char* name;
        const std::string* bytes;
        std::vector<int64_t> tiles;
        int calls; // the reads of the tiles together
    } cases[] = {
        // The grid in index order: one read of the entries, one of the items.
        {"all in order", &whole, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 2},
        // The walk's order (2 x 2 blocks) reads the same runs.
        {"walk order", &whole, {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15}, 2},
        // Entries 0-1 and 4-5 are two runs; so are their items.
        {"two rows", &whole, {0, 1, 4, 5}, 4},
        // Outside the grid and below it: not read, nothing asked of the file.
        {"outside the grid", &whole, {16, -1, 3}, 2},
        // Tile 5 lies outside the file (its items are not read), tile 9 has
        // none: entries in one run; items 0-4, 6-8 and 10-15.
        {"damaged", &damaged, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 4},
    };
    for (const Case& c : cases) {
        std::string bytes = *c.bytes;
        auto* alone = new CountedFile(vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()),
                                                          vxe::stringw(u"test.vx"), false),
                                      true);
        auto* together = new CountedFile(vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()),
                                                             vxe::stringw(u"test.vx"), false),
                                         true);
        {
            CNVMMapFile a(alone, nullptr), t(together, nullptr);
            ASSERT_TRUE(a.isValid() && t.isValid()) << c.name;
            const int callsBefore = together->calls;
            TilesReadTogether read;
            expectTilesReadAsAlone(a, *alone, t, *together, c.tiles, c.name, read);
            EXPECT_EQ(together->calls - callsBefore, c.calls) << c.name;
        }
        alone->drop();
        together->drop();
    }
    // The damaged case did log both faults.
    std::string bytes = damaged;
    Opened o(bytes);
    vxetest::LogCapture log;
    std::vector<SMapTileRef> refs(16);
    for (int i = 0; i < 16; ++i) {
        refs[i].level = 2;
        refs[i].index = i;
    }
    STileItems batch;
    o.map->readTiles(2, refs.data(), refs.size(), batch);
    EXPECT_TRUE(log.contains("tile 5 of level 2 lies outside the file"));
    EXPECT_TRUE(log.contains("1 items of tile 6 name no layer"));
    EXPECT_FALSE(batch.read[5]);
    EXPECT_TRUE(batch.read[9]);
    EXPECT_EQ(batch.count(9), 0u);
}

// Over a file that keeps its bytes in memory, tiles read together give
// each tile what reading it alone gives (items, success and log lines, in
// the tiles' order) from the same bytes taken in place, with nothing
// copied: among them tiles whose items lie outside the file, end at its
// last byte, or are cut by its end.
TEST(MapFile, TilesReadTogetherInPlaceAreTheTilesReadOneByOne)
{
    const std::string whole = mp::write(mp::sample(3));
    uint32_t table = 0, itemsAt = 0, itemSize = 0;
    {
        Opened plain(whole);
        ASSERT_TRUE(plain.map->isValid());
        table = plain.map->level(2).tileTable;
        itemSize = plain.map->headerWord(mapfile::H_TILE_ITEM_SIZE);
        SMapTable where;
        ASSERT_TRUE(plain.map->tileEntry(2, 6, where));
        ASSERT_GT(where.size, 0u);
        itemsAt = where.offset;
    }
    ASSERT_GT(itemSize, 0u);
    const auto end = static_cast<uint32_t>(whole.size());
    // Tile 5's items lie past the end; tile 6's first item names layer 9;
    // tile 9 is empty.
    std::string damaged = whole;
    setWord(damaged, table + 5 * 8, end - 8);
    setWord(damaged, table + 5 * 8 + 4, 64);
    damaged[itemsAt + 6] = 9;
    damaged[itemsAt + 7] = 0;
    setWord(damaged, table + 9 * 8, 0);
    setWord(damaged, table + 9 * 8 + 4, 0);
    // Tile 3's two items are the file's last bytes; tile 4's second item
    // is cut by the end.
    std::string atTheEnd = whole;
    setWord(atTheEnd, table + 3 * 8, end - 2 * itemSize);
    setWord(atTheEnd, table + 3 * 8 + 4, 2 * itemSize);
    setWord(atTheEnd, table + 4 * 8, end - itemSize);
    setWord(atTheEnd, table + 4 * 8 + 4, 2 * itemSize);

    struct Case {
        const char* name;
        const std::string* bytes;
        std::vector<int64_t> tiles;
    } cases[] = {
        {"all in order", &whole, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"walk order, twice", &whole, {0, 1, 4, 5, 2, 3, 6, 7, 0, 1, 4, 5}},
        {"outside the grid", &whole, {16, -1, 3}},
        // The grid's last tile, followed by the one past it.
        {"the last tile and past it", &whole, {14, 15, 16, 3, 4}},
        {"damaged", &damaged, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"at the end", &atTheEnd, {2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        std::string bytes = *c.bytes;
        auto open = [&](bool inPlace) {
            return new CountedFile(
                vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), vxe::stringw(u"test.vx"), false),
                true, inPlace);
        };
        CountedFile* alone = open(false);
        CountedFile* together = open(true);
        {
            CNVMMapFile a(alone, nullptr), t(together, nullptr);
            ASSERT_TRUE(a.isValid() && t.isValid()) << c.name;
            const int callsBefore = together->calls;
            TilesReadTogether read;
            expectTilesReadAsAlone(a, *alone, t, *together, c.tiles, c.name, read);
            EXPECT_EQ(together->calls - callsBefore, 0) << c.name;
            if (c.bytes == &atTheEnd) {
                // Tile 3 is read up to the last byte; tile 4 is not read.
                EXPECT_TRUE(read.batch.read[1]);
                EXPECT_FALSE(read.batch.read[2]);
                bool logged = false;
                for (const vxetest::CapturedLine& l : read.lines)
                    logged = logged || l.text.find("tile 4 of level 2 lies outside the file") != std::string::npos;
                EXPECT_TRUE(logged);
            }
        }
        EXPECT_GT(together->inPlace.load(), 0) << c.name;
        alone->drop();
        together->drop();
    }
}

} // namespace map_file_shared_lock

} // namespace
