#include "engine/scene/terrain_node.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "../foundation/log_capture.h"
#include "engine/attributes/attributes.h"
#include "engine/driver/image.h"
#include "engine/foundation/engine_clock.h"
#include "engine/foundation/file_system.h"
#include "engine/scene/camera_node.h"
#include "engine/scene/scene.h"
#include "recording_driver.h"

using namespace vxe;
using namespace vxe::vxs;
using scenetest::RecordingDriver;

namespace {

// A driver whose image loader answers every file with an image of a set size
// whose pixels a function gives; it also notes the index count of each drawn buffer.
class HeightImageDriver : public RecordingDriver {
public:
    vxr::IImage* imageFromFile(vxl::IReadFile* file) override
    {
        if (!file || imageSide == 0)
            return nullptr;
        auto* image = new vxr::CImage(vxr::PF_A8R8G8B8, vxr::dimension2du{imageSide, imageSide});
        for (uint32_t y = 0; y < imageSide; ++y)
            for (uint32_t x = 0; x < imageSide; ++x)
                image->setPixel(x, y, pixelAt ? pixelAt(x, y) : SColor32(0xFF000000u));
        return image;
    }
    void drawBuffer(const IMeshBuffer* buffer) override
    {
        RecordingDriver::drawBuffer(buffer);
        drawnIndexTotals.push_back(buffer->indexTotal());
    }

    uint32_t imageSide = 0;
    std::function<SColor32(uint32_t, uint32_t)> pixelAt;
    std::vector<uint32_t> drawnIndexTotals;
};

struct TerrainScene {
    TerrainScene() : driver(new HeightImageDriver), files(vxl::createFileSystem()), manager(new CSceneManager(driver, files)) {}
    ~TerrainScene()
    {
        manager->drop();
        files->drop();
        driver->drop();
    }
    // A terrain node without a height map.
    CTerrainSceneNode* node(int32_t maxLod = 5, int32_t patchSize = 17)
    {
        auto* t = new CTerrainSceneNode(manager, manager, files, -1, false, maxLod, patchSize);
        t->drop();
        return t;
    }
    vxl::IReadFile* memoryFile(std::vector<uint8_t>& bytes, const char16_t* name = u"heights.raw")
    {
        return files->createMemoryReadFile(bytes.data(), static_cast<int32_t>(bytes.size()), stringw(name), false);
    }
    // Loads an image of side x side pixels (grey levels from the function, or black).
    bool loadImage(CTerrainSceneNode* t, uint32_t side, std::function<SColor32(uint32_t, uint32_t)> pixel = nullptr)
    {
        driver->imageSide = side;
        driver->pixelAt = std::move(pixel);
        std::vector<uint8_t> none(1, 0);
        vxl::IReadFile* f = memoryFile(none, u"map.png");
        const bool ok = t->loadHeightImage(f);
        f->drop();
        return ok;
    }
    ICameraSceneNode* camera(const vector3d<float>& position, const vector3d<float>& target)
    {
        ICameraSceneNode* c = manager->newCameraNode(nullptr, position, target);
        c->setShown(true);
        c->setFarDistance(5000.0f);
        return c;
    }

    HeightImageDriver* driver;
    vxl::IFileSystem* files;
    CSceneManager* manager;
};

float gridHeight(CTerrainSceneNode* t, int32_t x, int32_t z)
{
    const IMeshBuffer* grid = t->heightMesh()->bufferAt(0);
    return grid->positionOf(static_cast<uint32_t>(x * t->grid().side + z)).y;
}

SColor32 grey(uint32_t level) { return SColor32(0xFF, level, level, level); }

} // namespace

TEST(TerrainHeights, RawSamplesOfEachKindAreLittleEndianAndScaled)
{
    TerrainScene s;
    struct Case {
        int32_t bits;
        bool isSigned, isFloat;
        std::vector<uint8_t> firstSample;
        float height;
    } cases[] = {
        {8, false, false, {0xFF}, 255.0f},
        {8, true, false, {0xFF}, -1.0f},
        {16, false, false, {0x00, 0x01}, 1.0f},
        {16, true, false, {0x00, 0xFF}, -1.0f},
        {16, false, false, {0x80, 0x02}, 2.5f},
        {32, false, false, {0x00, 0x00, 0x00, 0x01}, 1.0f},
        {32, true, false, {0x00, 0x00, 0x00, 0xFE}, -2.0f},
        {32, false, true, {0x00, 0x00, 0xC0, 0x3F}, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // A 2 x 2 grid: the first sample as given, the other three zero.
        std::vector<uint8_t> bytes(c.firstSample);
        bytes.resize(c.firstSample.size() * 4, 0);
        CTerrainSceneNode* t = s.node();
        vxl::IReadFile* f = s.memoryFile(bytes);
        ASSERT_TRUE(t->loadHeightSamples(f, c.bits, c.isSigned, c.isFloat, 2));
        f->drop();
        EXPECT_EQ(2, t->grid().side);
        EXPECT_FLOAT_EQ(c.height, gridHeight(t, 0, 0));
        EXPECT_FLOAT_EQ(0.0f, gridHeight(t, 1, 1));
    }
}

TEST(TerrainHeights, SideComesFromTheFileSizeOrMustFitTheGivenWidth)
{
    TerrainScene s;
    vxetest::LogCapture log;
    std::vector<uint8_t> bytes(8450, 0);
    CTerrainSceneNode* t = s.node();
    vxl::IReadFile* f = s.memoryFile(bytes);
    EXPECT_TRUE(t->loadHeightSamples(f, 16, false, false, 0));
    EXPECT_EQ(65, t->grid().side);
    EXPECT_EQ(65u * 65u, t->heightMesh()->bufferAt(0)->vertexTotal());

    f->seek(0);
    EXPECT_FALSE(t->loadHeightSamples(f, 16, false, false, 66));
    EXPECT_TRUE(log.contains("Error reading heightmap RAW file"));
    EXPECT_EQ(0u, t->heightMesh()->bufferTotal());
    EXPECT_EQ(0.0f, t->heightAt(1, 1));
    f->drop();

    // Float samples must be 32 bits wide.
    f = s.memoryFile(bytes);
    EXPECT_FALSE(t->loadHeightSamples(f, 16, false, true, 0));
    f->drop();
}

TEST(TerrainHeights, GridSizesThatOverflowOrOutrunTheFileAreRefused)
{
    TerrainScene s;
    vxetest::LogCapture log;
    std::vector<uint8_t> bytes(64, 7);
    struct Case {
        int32_t bits, width, skip;
    } cases[] = {
        {16, 65536, 0},     // 65536 x 65536 wraps to 0 in 32 bits
        {8, 46341, 0},      // beyond 2^31 samples
        {8, -8, 0},         // negative width
        {8, 8, 1},          // 64 samples needed, 63 left after the current position
        {4, 0, 0},          // samples narrower than a byte cannot give a side
        {0, 0, 0},
        {-16, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        CTerrainSceneNode* t = s.node();
        vxl::IReadFile* f = s.memoryFile(bytes);
        f->seek(c.skip);
        EXPECT_FALSE(t->loadHeightSamples(f, c.bits, false, false, c.width));
        EXPECT_EQ(0u, t->heightMesh()->bufferTotal());
        f->drop();
    }
    // Without a width the side comes from the whole file; reading from a later
    // position then runs short and stops at the last byte the file has.
    CTerrainSceneNode* t = s.node();
    vxl::IReadFile* f = s.memoryFile(bytes);
    f->seek(10);
    EXPECT_FALSE(t->loadHeightSamples(f, 8, false, false, 0));
    EXPECT_TRUE(log.contains("Error reading heightmap RAW file."));
    EXPECT_EQ(0u, t->heightMesh()->bufferTotal());
    f->drop();
}

TEST(TerrainHeights, ImageGridsUpTo256PerSideUse16BitIndices)
{
    TerrainScene s;
    CTerrainSceneNode* small = s.node(5, 17);
    ASSERT_TRUE(s.loadImage(small, 256));
    EXPECT_EQ(65536u, small->renderStore()->vertexTotal());
    EXPECT_EQ(vxr::IndexKind16, small->renderStore()->indexKind());
    EXPECT_EQ(vxr::IndexKind16, small->heightMesh()->bufferAt(0)->indexKind());

    CTerrainSceneNode* large = s.node(5, 17);
    ASSERT_TRUE(s.loadImage(large, 257));
    EXPECT_EQ(66049u, large->renderStore()->vertexTotal());
    EXPECT_EQ(vxr::IndexKind32, large->renderStore()->indexKind());

    // At LOD 0 everywhere the 16 x 16 patches of 16 x 16 quads draw 393,216 indices.
    EXPECT_EQ(16, large->grid().patchCount);
    large->rebuildIndices();
    EXPECT_EQ(393216u, large->drawnIndexCount());

    // Loading a small grid after a large one narrows the indices again.
    ASSERT_TRUE(s.loadImage(large, 9));
    EXPECT_EQ(vxr::IndexKind16, large->renderStore()->indexKind());
}

TEST(TerrainHeights, ImageHeightsAreMirroredAlongXAndWeightedByChannel)
{
    TerrainScene s;
    CTerrainSceneNode* t = s.node();
    // Pixel (column, row) = (3, 1) is red 100, green 50, blue 10; every other one black.
    ASSERT_TRUE(s.loadImage(t, 4, [](uint32_t x, uint32_t y) {
        return x == 3 && y == 1 ? SColor32(0xFF, 100, 50, 10) : SColor32(0xFF000000u);
    }));
    EXPECT_FLOAT_EQ(10 * 0.11f + 100 * 0.3f + 50 * 0.59f, gridHeight(t, 0, 1));
    EXPECT_FLOAT_EQ(0.0f, gridHeight(t, 3, 1));
    // Texture coordinates run from 1 down along x and from 0 up along z.
    const auto* v = static_cast<const vxr::S3DVertex2TCoords*>(t->heightMesh()->bufferAt(0)->vertexArray());
    EXPECT_FLOAT_EQ(1.0f - 1.0f / 3.0f, v[1 * 4 + 2].texCoord.x);
    EXPECT_FLOAT_EQ(2.0f / 3.0f, v[1 * 4 + 2].texCoord.y);
}

TEST(TerrainHeights, LevelCountIsCappedByThePatchSize)
{
    TerrainScene s;
    const struct {
        int32_t patchSize, maxLod, expected;
    } cases[] = {{9, 6, 3}, {17, 6, 4}, {33, 6, 5}, {65, 7, 6}, {129, 9, 7}, {20, 6, 6}, {17, 2, 2}};
    for (const auto& c : cases) {
        CTerrainSceneNode* t = s.node(c.maxLod, c.patchSize);
        ASSERT_TRUE(s.loadImage(t, 17));
        EXPECT_EQ(c.expected, t->grid().maxLod) << c.patchSize;
    }
}

TEST(TerrainHeights, OnePassOfSmoothingSeesTheNeighboursItAlreadySmoothed)
{
    TerrainScene s;
    std::vector<uint8_t> bytes(25, 0);
    bytes[2 * 5 + 2] = 4; // the height 4 at vertex (2, 2)
    CTerrainSceneNode* t = s.node();
    vxl::IReadFile* f = s.memoryFile(bytes);
    ASSERT_TRUE(t->loadHeightSamples(f, 8, false, false, 5, SColor32(0xFFFFFFFFu), 1));
    f->drop();
    EXPECT_FLOAT_EQ(1.0f, gridHeight(t, 1, 2));
    EXPECT_FLOAT_EQ(1.0f, gridHeight(t, 2, 1));
    EXPECT_FLOAT_EQ(0.5f, gridHeight(t, 2, 2));
    EXPECT_FLOAT_EQ(0.0f, gridHeight(t, 0, 2)); // border vertices keep their heights

    // Equal heights stay equal however often they are smoothed; inner normals point up.
    std::vector<uint8_t> flat(25, 9);
    f = s.memoryFile(flat);
    ASSERT_TRUE(t->loadHeightSamples(f, 8, false, false, 5, SColor32(0xFFFFFFFFu), 7));
    f->drop();
    for (int32_t x = 0; x < 5; ++x)
        for (int32_t z = 0; z < 5; ++z) {
            EXPECT_FLOAT_EQ(9.0f, gridHeight(t, x, z));
            if (x == 0 || z == 0 || x == 4 || z == 4)
                continue;
            const vector3d<float>& n = t->heightMesh()->bufferAt(0)->normalOf(static_cast<uint32_t>(x * 5 + z));
            EXPECT_TRUE(n.equals(vector3d<float>(0, 1, 0), 1e-6f));
        }
}

TEST(TerrainHeights, HeightAtInterpolatesInsideAndAnswersFarBelowOutside)
{
    TerrainScene s;
    // Heights h(x, z) = 10 x + z on a 3 x 3 grid, placed at (100, 5, 200) with scale (2, 3, 4).
    std::vector<uint8_t> bytes;
    for (int x = 0; x < 3; ++x)
        for (int z = 0; z < 3; ++z)
            bytes.push_back(static_cast<uint8_t>(10 * x + z));
    CTerrainSceneNode* t = s.node();
    vxl::IReadFile* f = s.memoryFile(bytes);
    ASSERT_TRUE(t->loadHeightSamples(f, 8, false, false, 3));
    f->drop();
    t->setRelativeScale(vector3d<float>(2, 3, 4));
    t->setRelativePosition(vector3d<float>(100, 5, 200));
    // Grid point (0.5, 0.25): the plane through the samples gives 10 * 0.5 + 0.25.
    EXPECT_FLOAT_EQ((10 * 0.5f + 0.25f) * 3 + 5, t->heightAt(101, 201));
    EXPECT_FLOAT_EQ((10 * 1.75f + 1.5f) * 3 + 5, t->heightAt(103.5f, 206));
    EXPECT_FLOAT_EQ(-999999.9f, t->heightAt(104, 201)); // u = side - 1
    EXPECT_FLOAT_EQ(-999999.9f, t->heightAt(99, 201));
    EXPECT_FLOAT_EQ(-999999.9f, t->heightAt(1e30f, 201));
    EXPECT_FLOAT_EQ(-999999.9f, t->heightAt(std::numeric_limits<float>::quiet_NaN(), 201));
    // The drawn vertices are placed; the grid keeps its own heights.
    EXPECT_EQ(vector3d<float>(102, 11 * 3 + 5, 204), t->renderStore()->positionOf(1 * 3 + 1));
    EXPECT_FLOAT_EQ(11.0f, gridHeight(t, 1, 1));
}

TEST(TerrainHeights, TextureRepeatScalesBothCoordinateSets)
{
    TerrainScene s;
    CTerrainSceneNode* t = s.node();
    ASSERT_TRUE(s.loadImage(t, 5));
    t->setTextureRepeat(2, 0);
    const auto* v = static_cast<const vxr::S3DVertex2TCoords*>(t->renderStore()->vertexArray());
    const float step = 0.25f;
    EXPECT_FLOAT_EQ(1.0f - 2 * 3 * step, v[3 * 5 + 1].texCoord.x);
    EXPECT_FLOAT_EQ(2 * 1 * step, v[3 * 5 + 1].texCoord.y);
    EXPECT_EQ(v[3 * 5 + 1].texCoord.x, v[3 * 5 + 1].texCoord2.x);
    EXPECT_EQ(v[3 * 5 + 1].texCoord.y, v[3 * 5 + 1].texCoord2.y);
    t->setTextureRepeat(1, 3);
    EXPECT_FLOAT_EQ(1.0f - 3 * 2 * step, v[2 * 5 + 4].texCoord2.x);
    EXPECT_FLOAT_EQ(3 * 4 * step, v[2 * 5 + 4].texCoord2.y);
}

TEST(TerrainLevels, DistanceTableFollowsPatchSizeAndScale)
{
    TerrainScene s;
    CTerrainSceneNode* t = s.node(4, 17);
    ASSERT_TRUE(s.loadImage(t, 65));
    const std::vector<double> table{289, 1156, 4624, 7225};
    EXPECT_EQ(table, std::vector<double>(t->grid().lodDistances.begin(), t->grid().lodDistances.end()));
    t->setRelativeScale(vector3d<float>(2, 1, 3));
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(table[i] * 6, t->grid().lodDistances[i]);

    // A table set by hand stays, even when the call names no level.
    EXPECT_FALSE(t->setLodDistance(4, 50.0));
    t->setRelativeScale(vector3d<float>(1, 1, 1));
    EXPECT_DOUBLE_EQ(table[0] * 6, t->grid().lodDistances[0]);
    EXPECT_TRUE(t->setLodDistance(1, 50.0));
    EXPECT_DOUBLE_EQ(2500.0, t->grid().lodDistances[1]);
}

TEST(TerrainLevels, PatchesGetTheirLevelFromTheCameraDistanceAndKeepItForSmallMoves)
{
    TerrainScene s;
    CTerrainSceneNode* t = s.node(4, 17);
    ASSERT_TRUE(s.loadImage(t, 65));
    ASSERT_EQ(4, t->grid().patchCount);
    // The camera looks along +z from 40 units before the middle of patch (0, 0).
    ICameraSceneNode* camera = s.camera({8, 0, -32}, {8, 0, 1000});
    s.manager->renderFrame();
    array<int32_t> lods;
    ASSERT_EQ(16u, t->collectPatchLods(lods));
    EXPECT_EQ(1, lods[0 * 4 + 0]); // 40 units: d^2 = 1600
    EXPECT_EQ(1, lods[0 * 4 + 1]); // 56 units: 3136
    EXPECT_EQ(2, lods[0 * 4 + 2]); // 72 units: 5184
    EXPECT_EQ(3, lods[0 * 4 + 3]); // 88 units: 7744
    EXPECT_EQ(1, lods[3 * 4 + 0]); // 48 across, 40 along: 3904
    EXPECT_GT(t->drawnIndexCount(), 0u);

    // Five units of movement and half a degree of turn change nothing.
    t->assignPatchLod(0, 0, 3);
    const uint32_t drawn = t->drawnIndexCount();
    camera->setRelativePosition({13, 0, -32});
    camera->setLookTarget({13 + 1032 * 0.0087f, 0, 1000});
    s.manager->renderFrame();
    t->collectPatchLods(lods);
    EXPECT_EQ(3, lods[0]);
    EXPECT_NE(drawn, t->drawnIndexCount()); // the indices follow the level assigned by hand
    EXPECT_EQ(1u, s.manager->parameters()->getInt("drawn_solid")); // still drawn

    // Twenty units do.
    camera->setRelativePosition({28, 0, -32});
    s.manager->renderFrame();
    t->collectPatchLods(lods);
    EXPECT_EQ(1, lods[0]);

    // Distances set by hand, against patch (0, 0) at exactly 40 units: a
    // patch at a level's distance takes that level, the highest included.
    const struct {
        int32_t lod;
        double distance;
        bool set;
        int32_t expected;
    } cases[] = {
        {3, 40.0, true, 3},  // exactly at the highest level's distance
        {3, 40.5, true, 1},  // just short of it: the table's own level
        {2, 40.0, true, 2},  // exactly at a middle level's distance
        {1, 40.0, true, 1},
        {4, 40.0, false, 1}, // no such level
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lod);
        TerrainScene fresh;
        CTerrainSceneNode* u = fresh.node(4, 17);
        ASSERT_TRUE(fresh.loadImage(u, 65));
        EXPECT_EQ(c.set, u->setLodDistance(c.lod, c.distance));
        fresh.camera({8, 0, -32}, {8, 0, 1000});
        fresh.manager->renderFrame();
        ASSERT_EQ(16u, u->collectPatchLods(lods));
        EXPECT_EQ(c.expected, lods[0]);
    }
}

TEST(TerrainLevels, PatchesOutsideTheViewAreNotDrawn)
{
    TerrainScene s;
    CTerrainSceneNode* t = s.node(4, 17);
    ASSERT_TRUE(s.loadImage(t, 65));
    // Far beyond the grid, looking away from it: only the camera's own corner of space is seen.
    ICameraSceneNode* camera = s.camera({500, 0, 500}, {1000, 0, 1000});
    camera->setFarDistance(100.0f);
    s.manager->renderFrame();
    array<int32_t> lods;
    t->collectPatchLods(lods);
    for (int32_t lod : lods)
        EXPECT_EQ(-1, lod);
    EXPECT_EQ(0u, t->drawnIndexCount());
    array<uint32_t> out;
    EXPECT_EQ(-2, t->patchIndices(out, 0, 0, -1));
    EXPECT_EQ(-1, t->patchIndices(out, 4, 0, -1));
    EXPECT_EQ(-1, t->patchIndices(out, 0, 0, 4));
    EXPECT_EQ(-1, t->patchIndices(out, 0, 0, -2));

    // A patch of one sample steps by 0: there are no patches, and nothing is
    // drawn or asked for.
    CTerrainSceneNode* flat = s.node(4, 1);
    ASSERT_TRUE(s.loadImage(flat, 17));
    EXPECT_EQ(0, flat->grid().patchStep);
    EXPECT_EQ(0, flat->grid().patchCount);
    s.camera({8, 0, -32}, {8, 0, 1000});
    s.manager->renderFrame();
    EXPECT_EQ(0u, flat->drawnIndexCount());
    EXPECT_EQ(0u, flat->collectPatchLods(lods));
    EXPECT_EQ(-1, flat->patchIndices(out, 0, 0, 0));
}

TEST(TerrainLevels, EdgesNextToCoarserPatchesSnapToTheirGrid)
{
    TerrainScene s;
    CTerrainSceneNode* t = s.node(4, 17);
    ASSERT_TRUE(s.loadImage(t, 65));
    const int32_t side = 65, step = 16, count = 4;

    // The example: patch (1, 0) at LOD 0 next to patch (0, 0) at LOD 2.
    for (int32_t px = 0; px < count; ++px)
        for (int32_t pz = 0; pz < count; ++pz)
            t->assignPatchLod(px, pz, 0);
    t->assignPatchLod(0, 0, 2);
    t->rebuildIndices();
    const IMeshBuffer* store = t->renderStore();
    for (uint32_t i = 0; i < t->drawnIndexCount(); ++i) {
        const uint32_t index = store->indexAt(i);
        if (index / side == 16 && index % side <= 16) {
            EXPECT_EQ(0u, index % side % 4) << "vertex z " << index % side;
        }
    }

    // Random levels: every vertex used on a line between two patches lies on the coarser one's grid.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<int32_t> lod(static_cast<size_t>(count * count));
        for (int32_t& l : lod)
            l = static_cast<int32_t>(random() % 5) - 1; // -1 (not drawn) to 3
        for (int32_t px = 0; px < count; ++px)
            for (int32_t pz = 0; pz < count; ++pz)
                t->assignPatchLod(px, pz, lod[static_cast<size_t>(px * count + pz)]);
        t->rebuildIndices();
        auto levelOf = [&](int32_t px, int32_t pz) { return lod[static_cast<size_t>(px * count + pz)]; };
        uint32_t expected = 0;
        for (int32_t l : lod)
            if (l >= 0)
                expected += 6u * (16u >> l) * (16u >> l);
        ASSERT_EQ(expected, t->drawnIndexCount());
        for (uint32_t i = 0; i < t->drawnIndexCount(); ++i) {
            const int32_t index = static_cast<int32_t>(store->indexAt(i));
            const int32_t x = index / side, z = index % side;
            // On a line x = 16 k between patches (k - 1, pz) and (k, pz), both drawn:
            if (x % step == 0 && x > 0 && x < 64 && z % step != 0) {
                const int32_t pz = z / step;
                const int32_t a = levelOf(x / step - 1, pz), b = levelOf(x / step, pz);
                if (a >= 0 && b >= 0) {
                    EXPECT_EQ(0, z % (1 << std::max(a, b))) << "x " << x << " z " << z;
                }
            }
            if (z % step == 0 && z > 0 && z < 64 && x % step != 0) {
                const int32_t px = x / step;
                const int32_t a = levelOf(px, z / step - 1), b = levelOf(px, z / step);
                if (a >= 0 && b >= 0) {
                    EXPECT_EQ(0, x % (1 << std::max(a, b))) << "x " << x << " z " << z;
                }
            }
        }
    }
}

TEST(TerrainLevels, PatchIndicesAndLodBufferIgnoreNeighbours)
{
    TerrainScene s;
    CTerrainSceneNode* t = s.node(4, 17);
    ASSERT_TRUE(s.loadImage(t, 33));
    t->assignPatchLod(0, 0, 0);
    t->assignPatchLod(1, 0, 3);
    array<uint32_t> out;
    // 16 x 16 quads at LOD 0, with no snapping although the neighbour is coarser.
    EXPECT_EQ(6 * 256, t->patchIndices(out, 0, 0, 0));
    EXPECT_EQ(6u * 17u * 17u, out.size());
    EXPECT_EQ(33u * 16u + 15u, out[6 * 255]); // the last quad begins at grid vertex (16, 15)
    array<int32_t> lods;
    t->collectPatchLods(lods);
    EXPECT_EQ(3, lods[2]); // the levels are back
    // LOD 2: 4 x 4 quads.
    EXPECT_EQ(6 * 16, t->patchIndices(out, 1, 1, 2));

    auto* lodBuffer = new CDynamicMeshBuffer(vxr::VertexKindTwoCoords, vxr::IndexKind16);
    t->fillLodBuffer(*lodBuffer, 9); // clamped to 3: 2 x 2 quads in each of 4 patches
    EXPECT_EQ(33u * 33u, lodBuffer->vertexTotal());
    EXPECT_EQ(4u * 4u * 6u, lodBuffer->indexTotal());
    lodBuffer->drop();
}

TEST(TerrainDrawing, DrawsTheRebuiltIndicesAtTheIdentityTransform)
{
    TerrainScene s;
    CTerrainSceneNode* t = s.node(4, 17);
    ASSERT_TRUE(s.loadImage(t, 33));
    t->setRelativePosition({0, 0, 0});
    t->materialAt(0).MaterialType = 2;
    t->setDebugDataFlags(1 | 32);
    s.camera({16, 50, -60}, {16, 0, 16});
    s.driver->forget();
    s.manager->renderFrame();
    ASSERT_EQ(1u, s.driver->buffers.size());
    EXPECT_EQ(t->renderStore(), s.driver->buffers[0]);
    EXPECT_EQ(t->drawnIndexCount(), s.driver->drawnIndexTotals[0]);
    EXPECT_GT(t->drawnIndexCount(), 0u);
    // After drawing the store is back at its full size for the next rebuild.
    EXPECT_EQ(6u * 16u * 16u * 4u, t->renderStore()->indexTotal());
    ASSERT_GE(s.driver->materials.size(), 2u);
    EXPECT_EQ(2u, s.driver->materials[0].MaterialType);
    // Debug output: the terrain box in white and each of the 4 patch boxes in red.
    ASSERT_EQ(5u, s.driver->boxColours.size());
    EXPECT_EQ(0xFFFFFFFFu, s.driver->boxColours[0]);
    EXPECT_EQ(0xFFFF0000u, s.driver->boxColours[4]);
    EXPECT_TRUE(s.driver->transforms.size() >= 1);
}

TEST(TerrainAttributes, HeightmapNamesFromAttributesStayInsideTheFileSystem)
{
    TerrainScene s;
    vxetest::LogCapture log;
    CTerrainSceneNode* t = s.node();
    ASSERT_TRUE(s.loadImage(t, 9));
    for (const char16_t* name : {u"../outside.png", u"/etc/passwd", u"maps/../../x.png", u"C:\\map.png"}) {
        log.lines.clear();
        vxl::CAttributes a;
        t->writeAttributes(&a);
        a.setStringW("Heightmap", name);
        t->readAttributes(&a);
        EXPECT_TRUE(log.contains("could not open heightmap"));
        EXPECT_EQ(9, t->grid().side); // the previous grid stays
    }
}

TEST(TerrainAttributes, AttributesAndDuplicateKeepNameRepeatAndPlacement)
{
    TerrainScene s;
    CTerrainSceneNode* t = s.node(6, 33);
    ASSERT_TRUE(s.loadImage(t, 33));
    t->setTextureRepeat(3, 0);
    t->setRelativePosition({1, 2, 3});
    vxl::CAttributes a;
    t->writeAttributes(&a);
    EXPECT_EQ(stringw(u"map.png"), a.getStringW("Heightmap"));
    EXPECT_FLOAT_EQ(3.0f, a.getFloat("TextureScale1"));
    EXPECT_EQ(vector3d<float>(1, 2, 3), a.getVector3D("Position"));

    CTerrainSceneNode* other = s.node();
    a.setStringW("Heightmap", u"");
    other->readAttributes(&a);
    EXPECT_FLOAT_EQ(3.0f, other->textureRepeat1());
    EXPECT_FLOAT_EQ(1.0f, other->textureRepeat2()); // 0 reads as 1
    EXPECT_EQ(vector3d<float>(1, 2, 3), other->relativePosition());

    // A copy reloads its height map by name and is cut into patches of 17 with at most 4 levels.
    vxl::IWriteFile* w = s.files->createAndWriteFile(stringw(u"map.png"));
    ASSERT_NE(nullptr, w);
    w->write("x", 1);
    w->drop();
    ISceneNode* copy = t->duplicate();
    auto* terrain = dynamic_cast<CTerrainSceneNode*>(copy);
    ASSERT_NE(nullptr, terrain);
    EXPECT_EQ(17, terrain->grid().patchSize);
    EXPECT_LE(terrain->grid().maxLod, 4);
    EXPECT_EQ(33, terrain->grid().side);
    EXPECT_FLOAT_EQ(3.0f, terrain->textureRepeat1());
    EXPECT_EQ(t->parent(), copy->parent());
    std::remove("map.png");
}

TEST(TerrainMakers, ManagerMakesTerrainFromFilesOrRefuses)
{
    TerrainScene s;
    vxetest::LogCapture log;
    EXPECT_EQ(nullptr, s.manager->newTerrainNode(stringw(u"no-such-heightmap.png")));
    EXPECT_TRUE(log.contains("Could not load terrain, because file could not be opened."));
    EXPECT_TRUE(s.manager->children().empty());

    ITerrainSceneNode* empty = s.manager->newTerrainNode(stringw(u"no-such-heightmap.png"), nullptr, 4, false, {0, 0, 0}, {0, 0, 0},
                                                         {1, 1, 1}, SColor32(0xFFFFFFFFu), 5, 17, 0, true);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0u, empty->materialCount());
    EXPECT_EQ(0.0f, empty->heightAt(0, 0));
    EXPECT_EQ(4, empty->identifier());

    // The driver reads no image from this file: the node disappears again.
    std::vector<uint8_t> bytes(4, 0);
    vxl::IReadFile* f = s.memoryFile(bytes);
    EXPECT_EQ(nullptr, s.manager->newTerrainNodeFromFile(f));
    s.driver->imageSide = 5;
    ITerrainSceneNode* made = s.manager->newTerrainNodeFromFile(f);
    f->drop();
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(kindCode('t', 'e', 'r', 'r'), made->kindCode());
    EXPECT_EQ(2u, s.manager->children().size());

    // The factory's terrain has no height-map name, so it is refused.
    EXPECT_EQ(nullptr, s.manager->newNodeByTypeName("terrain"));
}

TEST(TerrainSelector, RayHitsTheTerrainPatchUnderIt)
{
    TerrainScene s;
    CTerrainSceneNode* t = s.node(4, 17);
    ASSERT_TRUE(s.loadImage(t, 33, [](uint32_t, uint32_t) { return grey(100); }));
    ITriangleSelector* selector = s.manager->newTerrainSelector(t, 0);
    ASSERT_NE(nullptr, selector);
    EXPECT_EQ(4 * 16 * 16 * 2, selector->triangleCount());
    std::vector<triangle3d<float>> found(2048);
    int32_t n = 0;
    selector->collectAlongLine(found.data(), 2048, n, segment3d<float>{vector3d<float>(5.5f, 500, 20.25f), vector3d<float>(5.5f, -500, 20.25f)});
    // Only the triangles of the patch under the line: patch (0, 1).
    EXPECT_EQ(16 * 16 * 2, n);
    selector->drop();
}

TEST(TerrainDrawing, DebugNormalsDrawAnArrowAtEveryVertexAndCountsAreReportedOncePerSecond)
{
    TerrainScene s;
    vxetest::LogCapture log;
    CTerrainSceneNode* t = s.node(4, 17);
    ASSERT_TRUE(s.loadImage(t, 17));
    t->setDebugDataFlags(2 | 32);
    s.camera({8, 50, -60}, {8, 0, 8});
    EngineClock::stop();
    EngineClock::setTime(100000);
    s.driver->forget();
    s.manager->renderFrame();
    IAnimatedMesh* arrow = s.manager->meshStore()->findMesh(stringw(u"__debugnormal"));
    ASSERT_NE(nullptr, arrow);
    const uint32_t arrowBuffers = arrow->meshForFrame(0)->bufferTotal();
    EXPECT_EQ(1u + 17u * 17u * arrowBuffers, s.driver->buffers.size());
    EXPECT_TRUE(log.contains("Count: 1, Visible: 1"));

    // Within the same second the counts are not reported again.
    log.lines.clear();
    EngineClock::setTime(100500);
    s.manager->renderFrame();
    EXPECT_FALSE(log.contains("Count:"));
    EngineClock::setTime(101600);
    s.manager->renderFrame();
    EXPECT_TRUE(log.contains("Count: 1, Visible: 1"));
    EngineClock::start();
}
