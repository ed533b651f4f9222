// The map as scene nodes: batch protocol, material table, layers, map and
// frames, graphics, marker nodes, picking, dynamic layers and symbols, the
// builders installed on the scene manager, and the demo city drawn through
// the scene manager into a picture.
#include <QImage>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver/label_font.h"
#include "engine/driver/video_driver.h"
#include "engine/foundation/files.h"
#include "engine/foundation/resources.h"
#include "engine/scene/camera_node.h"
#include "engine/scene/scene.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "fixtures/map_project_writer.h"
#include "maprender/map_file.h"
#include "mapscene/vxs_content.h"
#include "mapscene/vxs_makers.h"
#include "mapscene/vxs_nodes.h"
#include "mapscene/vxs_pick.h"

using namespace vxe;
using namespace vxe::vxs;

namespace vxs_nodes_test {
namespace {

namespace mpw = fixtures::mapproject;

// Packs each word least significant byte first by shifting, so the bytes come out the same
// whatever the host's byte order: 0x3400 becomes 00 34 00 00. The result is four bytes per word
// with nothing between or after them, which lets the tests work out record sizes and offsets by
// counting words.
std::string le32(std::initializer_list<uint32_t> v)
{
    std::string s;
    for (uint32_t w : v)
        for (int k = 0; k < 4; ++k)
            s.push_back(static_cast<char>((w >> (8 * k)) & 0xFF));
    return s;
}

// Copies the floats as they lie in memory, so unlike le32 the byte order is the host's. The string
// is sized up front and i advances inside the index expression, giving offsets 0, 4, 8 and so on.
std::string floatBytes(std::initializer_list<float> v)
{
    std::string s(v.size() * 4, '\0');
    size_t i = 0;
    for (float f : v)
        std::memcpy(&s[4 * i++], &f, 4);
    return s;
}

// Keeps a written project and the three objects stacked on it: the file reads bytes, the map reads
// the file and the header is made from the map. bytes is declared first, so the initialiser list
// has filled it before the constructor body takes its address, and it is destroyed last. The
// unique pointers and the written-out destructor leave the struct neither copyable nor movable,
// which suits the raw file pointer.
struct ProjectInMemory {
    explicit ProjectInMemory(const mpw::project& p) : bytes(mpw::write(p))
    {
        file = vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), stringw(u"r.vx"), false);
        map = std::make_unique<CNVMMapFile>(file, nullptr);
        header = SNVMapHeader::fromMapFile(*map);
    }
    // Members would be destroyed after this body has run, and so after file->drop(). The header
    // and the map are therefore reset by hand first, from the top of the stack down.
    ~ProjectInMemory()
    {
        header.reset();
        map.reset();
        file->drop();
    }
    std::string bytes;
    vxl::CMemoryFile* file;
    std::unique_ptr<CNVMMapFile> map;
    std::unique_ptr<SNVMapHeader> header;
};

// One recorded drawMapTriangles call. colour is the driver's colour at the moment of the call, and
// indices stays empty when the indices were not handed over in 32 bits, although count is still
// filled in.
struct Draw {
    uint32_t kind, count, colour;
    std::vector<uint32_t> indices;
};

// A driver that keeps the map draws and the pictures drawn.
class RecordingDriver : public vxr::CNullDriver {
public:
    RecordingDriver() : CNullDriver(nullptr, vxl::dimension2du{320, 240}, 96.0f) {}
    // Both this method and overrideMapColor write the same field, so the later of the two calls
    // before a draw decides the colour recorded for it. A null material gives colour 0.
    void setMapMaterial(vxr::SMaterial* m) override { colour = m ? m->DiffuseColor.color : 0; }
    void overrideMapColor(SColor32 c) override { colour = c.color; }
    void drawMapTriangles(const void*, uint32_t, uint32_t, const uint16_t* indices, uint32_t count, uint32_t word, uint32_t kind,
                          uint32_t) override
    {
        Draw d{kind, count, colour, {}};
        // Bit 0 of word tells that the indices are 32 bits wide although the parameter is typed as
        // 16-bit, hence the casts through void. The values are copied into the record, so a test
        // can still read them after the call has returned.
        if (word & 1u)
            d.indices.assign(reinterpret_cast<const uint32_t*>(static_cast<const void*>(indices)),
                             reinterpret_cast<const uint32_t*>(static_cast<const void*>(indices)) + count);
        draws.push_back(d);
    }
    // Stores the rectangle covered on the screen as left, top, right, bottom: the position plus
    // the size of the source rectangle. A 16 by 16 source drawn at (92, 34) is kept as {92, 34,
    // 108, 50}. The clip rectangle and the colour are not kept.
    void drawImageAt(vxr::ITexture*, const position2di& p, const recti& source, const recti*, SColor32, bool) override
    {
        images.push_back({p.x, p.y, p.x + source.maxX - source.minX, p.y + source.maxY - source.minY});
    }
    void setCameraMatrices(const box3d<float>* box, uint32_t perspective, const CMatrix4<float>&, const CMatrix4<float>&) override
    {
        // A null box is recorded as six zeros instead of being skipped, so mapBoxes and
        // perspectives stay the same length and one index addresses the same call in both.
        mapBoxes.push_back(box ? std::array<float, 6>{box->minEdge.x, box->minEdge.y, box->minEdge.z, box->maxEdge.x, box->maxEdge.y,
                                                      box->maxEdge.z}
                               : std::array<float, 6>{});
        perspectives.push_back(perspective);
    }
    uint32_t colour = 0;
    std::vector<Draw> draws;
    std::vector<std::array<int, 4>> images;
    std::vector<std::array<float, 6>> mapBoxes;
    std::vector<uint32_t> perspectives;
};

// A scene manager over the recording driver with the map builders installed.
struct Scene {
    // The driver is declared before the manager and so exists when the manager is constructed with
    // it. The makers are installed at once, because mapNode() and the other newNV... calls go
    // through them.
    Scene() : driver(new RecordingDriver), manager(new CSceneManager(driver, nullptr)) { installMapNodeMakers(manager); }
    ~Scene()
    {
        // The nodes go while the manager they were made with is still there, then the manager, and
        // the driver it draws with goes last.
        manager->removeAllChildren();
        manager->drop();
        driver->drop();
    }
    CNVMapSceneNode* mapNode(const SNVMapHeader* header)
    {
        // The manager's interface takes the header as an integer word, hence the cast of the
        // pointer. The tests do not drop the node they get; it is left to the scene's clean-up.
        // The result is null when the manager returns nothing or a node of another class, which is
        // why the callers assert on it.
        return dynamic_cast<CNVMapSceneNode*>(manager->newNVMapNode(reinterpret_cast<MapWord>(header), 0));
    }
    RecordingDriver* driver;
    CSceneManager* manager;
};

// A layer record of the fields the nodes read.
SNVLayerRecord layerRecord(uint32_t id, uint32_t flags, const std::string& code, int32_t frame, int32_t order, float lo, float hi,
                           float maxDistance)
{
    SNVLayerRecord r;
    // Starts from a zero-filled record of the smallest size, so a field that is not set below
    // reads as 0. FindObjectRecordSearchesTheSortedTable relies on this, since it sets the size of
    // the object table and leaves its position at 0.
    r.bytes.assign(LR_MIN_SIZE, 0);
    auto put = [&](uint32_t at, uint32_t w) { std::memcpy(&r.bytes[at], &w, 4); };
    auto putf = [&](uint32_t at, float f) { std::memcpy(&r.bytes[at], &f, 4); };
    put(LR_ID, id);
    put(LR_FLAGS, flags);
    // At most 15 characters are copied and the zero fill around them ends the string. The longest
    // code used here, UMLRBOUN:GEN1, has 13 characters and so goes in whole.
    std::memcpy(&r.bytes[LR_CODE], code.c_str(), std::min<size_t>(code.size(), 15));
    put(LR_FRAME, static_cast<uint32_t>(frame));
    put(LR_ORDER, static_cast<uint32_t>(order));
    put(LR_PARENT, 0xFFFFFFFFu);
    putf(LR_MIN, lo);
    putf(LR_MAX, hi);
    put(LR_MATERIAL, 0xFFFFFFFFu);
    putf(LR_MAX_DISTANCE, maxDistance);
    return r;
}

// Converts coordinates to fixed point with 16 fraction bits: 1.0 becomes 65536 and 0.5 becomes
// 32768. The cast cuts off towards zero, so 5.3 becomes 347340. Values must stay below 32768 in
// size, because a larger product does not fit the 32-bit integer; tests that need larger
// coordinates write the integers out or move the node instead.
std::vector<int32_t> fixedPoints(std::initializer_list<float> xyz)
{
    std::vector<int32_t> v;
    for (float f : xyz)
        v.push_back(static_cast<int32_t>(f * 65536.0f));
    return v;
}

// ---------------------------------------------------------------- batch protocol

TEST(VxsBatch, DescriptionsTakeTheirIndicesFromTheResourceAndAreCheckedAgainstIt)
{
    ProjectInMemory p(mpw::layer_sample("UMLRHOUS", 0));
    Scene s;
    CNVGraphicsSceneNode node(p.header.get(), nullptr, s.manager, 1);
    // Vertices: resource 0 whole (count word 0).
    const uint32_t vd[8] = {0, 0, 0, 6, 0, 0, 0, 0};
    ASSERT_TRUE(node.setVerticesFromDescription(vd, nullptr));
    EXPECT_EQ(8u, node.vertices().count);

    // resource, first and count go into words 5, 6 and 7 of the description. The sample's resource
    // 1 has 12 indices and the node has 8 vertices, so 10 + 5 passes the end of the resource and 6
    // + 3 passes the end of the vertices. The start 0xFFFFFFFF plus 2 would wrap to 1 in 32 bits,
    // so a check of the plain sum would let it through.
    struct Case {
        uint32_t resource, first, count;
        bool ok;
        std::vector<uint32_t> indices;
    } cases[] = {
        {1, 5, 0, true, {0, 1, 2, 0, 1, 3, 0, 1, 2, 3, 0, 0}}, // count 0: the whole resource from element 0
        {99, 2, 3, true, {2, 3, 4}},                            // no such resource: generated start..start+count-1
        {1, 10, 5, false, {}},                                  // beyond the resource: dropped
        {1, 0xFFFFFFFFu, 2, false, {}},                         // negative start
        {99, 6, 3, false, {}},                                  // generated, but beyond the node's vertices
    };
    for (const Case& c : cases) {
        // Taken anew for each case, because the accepted ones have added a batch to the same node.
        // A refused description must leave the list as it was.
        const size_t before = node.batches().size();
        const uint32_t d[8] = {7, 0, 0, 6, 0, c.resource, c.first, c.count};
        EXPECT_EQ(c.ok, node.addBatch(d, nullptr, nullptr)) << c.resource << " " << c.first;
        if (!c.ok) {
            EXPECT_EQ(before, node.batches().size());
            continue;
        }
        const SNVBatch& b = node.batches().back();
        EXPECT_EQ(std::vector<uint32_t>(b.index.indices, b.index.indices + b.index.indexCount), c.indices);
        // Indices found in the resource are used where they lie, while the generated run for the
        // unknown resource 99 belongs to the batch, which has to free it.
        EXPECT_EQ(c.resource == 99, b.index.ownsIndices);
        EXPECT_EQ(7u, b.objectRef);
    }
}

// Goes back and forth between the plain and the detailed form of one node. prepare(true) turns the
// four ground vertices into eight, ground and roof, and puts the result in a batch list of its
// own. prepare(false) drops that list and returns to the plain geometry, which the draw and the
// pick at the end use.
TEST(VxsBatch, PrepareBuildsTheDetailedFormOnceAndSkipsHiddenAndUnpickableBatches)
{
    Scene s;
    SNVMapHeader header;
    CNVGraphicsSceneNode node(&header, nullptr, s.manager, 1);
    // A square of side 4. The triangle {0, 1, 2} covers the half with y not above x, so the ray
    // used later at (2, 1) passes through it.
    const std::vector<int32_t> v = fixedPoints({0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0});
    ASSERT_TRUE(node.setVertices(v.data(), 4, 12, true));
    node.setExtruded(true);
    SNVBatch area;
    area.primitive = 6;
    area.flags = 4;
    // This value becomes the height of the extruded area: 3.0 puts the roof at z = 3 * 65536,
    // which is checked through the first index of the detailed batch.
    area.setWidthValue(3.0f);
    const uint32_t tri[3] = {0, 1, 2};
    area.index.assign(tri, 3);
    node.appendBatch(area);

    node.prepare(true);
    EXPECT_EQ(5u, node.geometryMode());
    EXPECT_EQ(8u, node.vertices().count);
    ASSERT_EQ(1u, node.detailedBatches().size());
    // The roof stands at the area's height.
    EXPECT_EQ(3 * 65536, node.vertices().vertex(node.detailedBatches().front().index.indices[0])[2]);
    node.prepare(true);
    EXPECT_EQ(8u, node.vertices().count) << "built once";
    EXPECT_EQ(&node.detailedBatches(), node.activeBatches());
    node.prepare(false);
    EXPECT_TRUE(node.detailedBatches().empty());
    EXPECT_EQ(3u, node.geometryMode());
    node.prepare(true);
    EXPECT_EQ(1u, node.detailedBatches().size()) << "built again after it was cleared";
    EXPECT_EQ(8u, node.vertices().count);
    // The flags below are set on batches(), the plain list. The node has to leave the detailed
    // form first, since there activeBatches() is the other list.
    node.prepare(false);

    // Bit 8: kept but never drawn; bit 7: never picked.
    node.batches().front().flags |= BF_NOT_DRAWN | BF_NOT_PICKED;
    node.prepare(false);
    node.draw();
    EXPECT_TRUE(s.driver->draws.empty());
    PickRay down;
    // The first three values are the start of the ray and the last three its end, here straight
    // down through (2, 1) from z = 10 to z = -10.
    down.v[0] = 2, down.v[1] = 1, down.v[2] = 10, down.v[3] = 2, down.v[4] = 1, down.v[5] = -10;
    EXPECT_EQ(nullptr, node.pick(down, 5.0f).node);
    node.batches().front().flags &= ~(BF_NOT_DRAWN | BF_NOT_PICKED);
    node.draw();
    EXPECT_EQ(1u, s.driver->draws.size());
    // The tolerance of 0 leaves just the exact test, so the ray has to go through the triangle
    // itself. The earlier pick found nothing even with a tolerance of 5.
    EXPECT_EQ(&node, node.pick(down, 0.0f).node);
}

TEST(VxsBatch, MaterialSetsChooseByTheLastThresholdAtOrAboveTheValue)
{
    Scene s;
    SNVMapHeader header;
    CNVGraphicsSceneNode node(&header, nullptr, s.manager, 1);
    SNVMaterial m[3];
    SNVMaterialSet set;
    set.flag = true;
    set.materials = {&m[0], &m[1], &m[2]};
    // For the value 10000 the one threshold at or above it is 20000, at index 2, so m[2] is
    // chosen. For 30000 there is none, and the choice falls back to the first material.
    set.parameters = {0.0f, 5000.0f, 20000.0f};
    SNVBatch b;
    b.lodMaterials = &set;
    node.appendBatch(b);
    node.setViewScale(10000.0f, 0.0f);
    EXPECT_EQ(&m[2], node.batches().front().material);
    node.setViewScale(30000.0f, 0.0f);
    EXPECT_EQ(&m[0], node.batches().front().material);
    // m and set are declared after node and so are destroyed before it. The batch holds plain
    // pointers to them and must be gone before they are.
    node.batches().clear();
}

// ---------------------------------------------------------------- material table

TEST(VxsMaterials, RecordsGiveColoursSwitchesAndScaleValues)
{
    mpw::project pr = mpw::layer_sample("UMLRHOUS", 0);
    mpw::resource params;
    params.id = 300;
    params.type = 4;
    params.count = 2;
    // The third material record below takes its scale parameter from here: it asks for one value
    // of entry 4 and so gets 0.5. Records name a resource by its place in the list, not by the ids
    // 300 and 301.
    params.data = floatBytes({0.5f, 7.0f});
    pr.resources.push_back(params); // entry 4
    mpw::resource four;
    four.id = 301;
    four.type = 4;
    four.count = 4;
    four.data = le32({0xFF010203u, 0xFF040506u, 0xFF070809u, 0xFF0A0B0Cu});
    pr.resources.push_back(four); // entry 5
    ProjectInMemory p(pr);
    // Three material records as literal words: colour count 1 with flags 0,
    // colour count 2 with flags 0x3400, scale mode 1 with parameter 0.5.
    const uint32_t none = 0xFFFFFFFFu;
    // Each record is 19 words. Word 0 is the id, word 1 the flags, word 2 the first colour, word 3
    // the number of colours and word 4 the entry that holds them; words 14 and 15 are the number
    // of parameters and their entry. The first record thus has id 5 and takes one colour, from
    // position 0 of entry 2, and the last has id 11 and takes four from entry 5.
    std::string block = le32({5, 0, 0, 1, 2, 0, 0, none, 0, 0, 0, none, 0, 0, 0, none, 0, 0, none}) +
                        le32({6, 0x3400, 0, 2, 2, 0, 0, none, 0, 0, 0, none, 0, 0, 0, none, 0, 0, none}) +
                        le32({8, 0x20001, 0, 5, 2, 0, 0, none, 0, 0, 0, none, 0, 0, 1, 4, 0, 0, none}) +
                        le32({9, 0, 1, 2, 2, 0, 0, none, 0, 0, 0, none, 0, 0, 0, none, 0, 0, none}) +
                        le32({11, 0, 0, 4, 5, 0, 0, none, 0, 0, 0, none, 0, 0, 0, none, 0, 0, none});
    // A copy of the project's header, so that the record size and the reader can be replaced while
    // the resources are still those of the project. 76 is 19 words of 4 bytes and must agree with
    // the block above.
    SNVMapHeader h = *p.header;
    h.materialRecordSize = 76;
    // Serves the table from the string instead of the file. Offsets count from the start of block,
    // and a read that does not fit entirely inside it fails without touching out. The lambda holds
    // block by reference, so the string has to live as long as the header is read through it.
    h.readData = [&block](uint64_t offset, void* out, uint32_t size) {
        if (offset + size > block.size())
            return false;
        std::memcpy(out, block.data() + offset, size);
        return true;
    };
    // The block is 5 * 76 = 380 bytes, which gives the five materials. The table number 3 ends up
    // in the upper half of each record's material id.
    SNVMaterialTable table(&h, nullptr, 3, SNVBlock{0, static_cast<uint32_t>(block.size())}, SNVBlock{});
    ASSERT_EQ(5u, table.materialCount());
    // loadMaterial takes the position in the table and getMaterial the id of the record, so
    // position 0 and id 5 lead to the same object. Its full id is 3 * 65536 + 5 = 196613. Loading
    // it again returns the object made the first time and adds no reference.
    SNVMaterial* a = table.loadMaterial(0);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ((3u << 16) + 5u, a->Id);
    EXPECT_EQ(0xFF336699u, a->DiffuseColor.color);
    // The record gives one colour, and that colour serves as both diffuse and ambient. The next
    // record gives two, and there the second becomes the ambient colour.
    EXPECT_EQ(0xFF336699u, a->AmbientColor.color);
    EXPECT_EQ(1, a->BackfaceCulling);
    EXPECT_EQ(1, a->ZWriteEnable);
    EXPECT_EQ(1, a->GouraudShading);
    EXPECT_EQ(a, table.loadMaterial(0));
    EXPECT_EQ(a, table.getMaterial(5));
    EXPECT_EQ(1, a->getReferenceCount()) << "one reference, the table's";

    SNVMaterial* b = table.loadMaterial(1);
    EXPECT_EQ(0x80102030u, b->AmbientColor.color);
    // The flags 0x3400 have the three bits 10, 12 and 13 set, and the three switches that are on
    // for flags 0 are off here.
    EXPECT_EQ(0, b->BackfaceCulling);
    EXPECT_EQ(0, b->ZWriteEnable);
    EXPECT_EQ(0, b->GouraudShading);

    SNVMaterial* c = table.loadMaterial(2);
    EXPECT_EQ(13u, c->MaterialType);
    EXPECT_EQ(1, c->ScaleMode);
    EXPECT_EQ(0xFFFFFFFFu, c->DiffuseColor.color) << "five colours do not fit an entry of two";
    // The parameter 0.5 is worked out against the scale passed in and comes to 2.5. Material a,
    // whose flags are 0, keeps the factor 1 through the same call.
    table.updateScaleValues(0.0002f, 1.0f);
    EXPECT_NEAR(2.5f, c->ScaleValue, 1e-5f);
    EXPECT_FLOAT_EQ(1.0f, a->ScaleValue);

    // Colours that start inside the entry but run past it are not read.
    SNVMaterial* d = table.loadMaterial(3);
    // The record asks for two colours from position 1 of an entry that holds two, so it would end
    // at 3. The material keeps the default white instead of taking the one colour that is there.
    EXPECT_EQ(0xFFFFFFFFu, d->DiffuseColor.color);
    SNVMaterial* e = table.loadMaterial(4);
    // Four colours are handed out in the order diffuse, ambient, emissive, specular. This material
    // also has a shininess of 0.5, while a, with its single colour, has 0.
    EXPECT_EQ(0xFF010203u, e->DiffuseColor.color);
    EXPECT_EQ(0xFF040506u, e->AmbientColor.color);
    EXPECT_EQ(0xFF070809u, e->EmissiveColor.color);
    EXPECT_EQ(0xFF0A0B0Cu, e->SpecularColor.color);
    EXPECT_FLOAT_EQ(0.5f, e->Shininess);
    EXPECT_FLOAT_EQ(0.0f, a->Shininess);
    // The records are at positions 0 to 4, so 5 is past the end and gives null. The position -1 is
    // no error: it asks for a new default material, whose id lies above those of the records.
    EXPECT_EQ(nullptr, table.loadMaterial(5));
    SNVMaterial* fresh = table.loadMaterial(-1);
    EXPECT_EQ(12u + 3u, fresh->Id) << "default materials count on from the highest record id";
}

// ---------------------------------------------------------------- map, frames and layers

struct SmallMap {
    // Five layers over three frames. In frame 0 the houses have order 1 and the stops order 0, so
    // the stops are drawn first and the houses over them; the picking test depends on this. Layer
    // 2 is limited by its scale range up to 20000 and layer 3 by its largest distance of 500,
    // which the visibility test uses.
    SmallMap()
    {
        header.frameTypes = {0, 1, 2};
        // The start position of the camera, here 100 above the ground.
        // VisibilityByDistanceAndByScale sets it to 0 before the map node is made.
        header.start[2] = 100.0f;
        header.layers.push_back(layerRecord(11, 0x10, "UMLRHOUS", 0, 1, 0, 1e9f, 0));
        header.layers.push_back(layerRecord(12, 0x10, "UMLROSTP", 0, 0, 0, 1e9f, 0));
        header.layers.push_back(layerRecord(13, 0x02, "UMLRBOUN", 1, 0, 0, 20000, 0));
        header.layers.push_back(layerRecord(14, 0, "UMLRBOUN:GEN1", 1, 1, 0, 1e9f, 500));
        header.layers.push_back(layerRecord(15, 0, "UMLRHOUS", 7, 0, 0, 1e9f, 0)); // no frame 7
    }
    SNVMapHeader header;
};

TEST(VxsMap, TheMapNodeBuildsFramesLayersAndDynamicLayers)
{
    Scene s;
    SmallMap sm;
    CNVMapSceneNode* map = s.mapNode(&sm.header);
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(map, s.manager->mapNode());
    EXPECT_EQ(3u, map->frameCount());
    EXPECT_EQ(nullptr, map->getLayer(4)) << "a layer without its frame is not made";
    ASSERT_NE(nullptr, map->getLayer(0));
    EXPECT_EQ(11, map->getLayer(0)->identifier());
    // Layers are numbered by their place in header.layers, not by their id: layer 0 has the
    // identifier 11, and the record at place 1 leads to layer 1.
    EXPECT_EQ(map->getLayer(1), map->getLayerByRecord(&sm.header.layers[1]));
    // The frame lists its layers in draw order.
    EXPECT_EQ(map->getLayer(1), map->getFrame(0)->layers().front());
    EXPECT_EQ(map->getFrame(1), map->getFrameByType(1));
    EXPECT_EQ(static_cast<ICameraSceneNode*>(map->getCamera()), s.manager->activeCamera());
    EXPECT_EQ(0xFFFA0000u, map->getDefaultMaterial()->DiffuseColor.color);

    // Layer 2 carries the flag 0x02 and may not be skipped. The flags 0x10 of layer 0 and 0 of
    // layer 3 leave them skippable.
    EXPECT_FALSE(map->getLayer(2)->isSkippable());
    EXPECT_TRUE(map->getLayer(3)->isSkippable());
    EXPECT_TRUE(map->getLayer(0)->isSkippable());

    // Dynamic layers: per frame under 0x20000 + frame, on request under 0x10000 + id.
    EXPECT_EQ(dynamic_cast<INVDynamicLayerSceneNode*>(map->getLayer(0x20002)), map->findDynamicLayer(2));
    // The id 40 is 0x28, so the layer is found under 0x10028. A second request for the same frame
    // and id returns the same layer, and a request for frame 6, which the map does not have,
    // returns null.
    INVDynamicLayerSceneNode* d = map->addDynamicLayer(1, 40, nullptr);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(map->getLayer(0x10028), dynamic_cast<CNVLayerSceneNode*>(d));
    EXPECT_EQ(d, map->addDynamicLayer(1, 40, nullptr));
    EXPECT_EQ(nullptr, map->addDynamicLayer(6, 41, nullptr));
    EXPECT_TRUE(dynamic_cast<CNVLayerSceneNode*>(d)->selectable());
    EXPECT_FALSE(map->getLayer(0x20001)->selectable());
    // Built directly, without the map node, to show that the number alone decides: 0x10005 lies in
    // the range of requested layers and can be selected, while 0x20003 lies in the per-frame range
    // and cannot.
    CNVDynamicLayerSceneNode requested(&sm.header, 0x10005, nullptr, map->getFrame(0), s.manager);
    EXPECT_TRUE(requested.selectable());
    CNVDynamicLayerSceneNode perFrame(&sm.header, 0x20003, nullptr, map->getFrame(0), s.manager);
    EXPECT_FALSE(perFrame.selectable());
}

TEST(VxsLayers, EnumerateObjectsWalksTheBatchesOfChildrenInsideTheFilter)
{
    Scene s;
    SmallMap sm;
    CNVMapSceneNode* map = s.mapNode(&sm.header);
    ASSERT_NE(nullptr, map);
    CNVLayerSceneNode* layer = map->getLayer(0);
    // Makes a graphics node with one batch per object reference. The two vertices at x and x + 1
    // serve to give the node a box for the filter to test, which is why boxFromVertices has to
    // follow setVertices. The parent holds the node once the constructor has run, so the test
    // drops its own reference.
    auto node = [&](ISceneNode* parent, float x, std::initializer_list<uint32_t> refs) {
        auto* n = new CNVGraphicsSceneNode(&sm.header, parent, s.manager, -1);
        n->drop();
        const std::vector<int32_t> v = fixedPoints({x, 0, 0, x + 1, 1, 0});
        n->setVertices(v.data(), 2, 12, true);
        n->boxFromVertices();
        for (uint32_t r : refs) {
            SNVBatch b;
            b.objectRef = r;
            n->appendBatch(b);
        }
    };
    node(layer, 0, {1, 2});
    node(layer, 100, {3});
    node(map->getLayer(2), 0, {4});
    map->getLayer(2)->reparent(layer); // a nested layer
    // A null box means no filter. visit() notes the reference before it answers, so the one that
    // stops the walk is still in the list. stopAt = 0 stops nothing here, because the test uses
    // the references 1 to 4.
    struct Visitor : INVObjectVisitor {
        const float* filterBox() const override { return box; }
        bool visit(uint32_t r) override
        {
            seen.push_back(r);
            return r != stopAt;
        }
        const float* box = nullptr;
        uint32_t stopAt = 0;
        std::vector<uint32_t> seen;
    } all, near, stopping;
    EXPECT_TRUE(layer->enumerateObjects(all, true));
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), all.seen);
    // Object 3 sits at x = 100, outside this box. Object 4 is not expected either with the second
    // argument false, although its own node lies inside the box, because it hangs under the nested
    // layer.
    const float box[6] = {-1, -1, -1, 10, 10, 1};
    near.box = box;
    EXPECT_TRUE(layer->enumerateObjects(near, false));
    EXPECT_EQ((std::vector<uint32_t>{1, 2}), near.seen);
    stopping.stopAt = 2;
    // The false from visit(2) ends the whole walk, not just the current node: object 3 in the next
    // node is not seen and enumerateObjects itself returns false.
    EXPECT_FALSE(layer->enumerateObjects(stopping, true));
    EXPECT_EQ((std::vector<uint32_t>{1, 2}), stopping.seen);
}

TEST(VxsMap, DrawingTheMapHandsTheDriverTheMapBoxAndSwitchesItsMapDrawingOn)
{
    Scene s;
    SmallMap sm;
    const float box[6] = {-5, -6, 0, 50, 60, 7};
    // The box goes into the header before the map node is made from it.
    std::copy(box, box + 6, sm.header.box);
    CNVMapSceneNode* map = s.mapNode(&sm.header);
    ASSERT_NE(nullptr, map);
    // Switched off first, so that the value found at the end must have been set by drawMap().
    s.driver->setTransparentDepthWrite(false);
    map->drawMap();
    ASSERT_EQ(s.driver->mapBoxes.size(), 1u);
    EXPECT_EQ(s.driver->mapBoxes[0], (std::array<float, 6>{-5, -6, 0, 50, 60, 7}));
    // The driver gets 0 for an orthographic camera and 1 for a perspective one, and the expected
    // value is taken from the camera itself.
    EXPECT_EQ(s.driver->perspectives[0], map->getCamera()->isOrthographic() ? 0u : 1u);
    EXPECT_TRUE(s.driver->transparentDepthWrite());
}

TEST(VxsMap, AMapWithoutFramesPicksNothingAndViewScaleChangesBelowTheToleranceAreNotSent)
{
    Scene s;
    // No frames and no layers. Picking must then give null and drawing must send nothing to the
    // driver.
    SNVMapHeader empty;
    CNVMapSceneNode* map = s.mapNode(&empty);
    ASSERT_NE(nullptr, map);
    SNVPickResult out;
    PickRay ray;
    ray.v[5] = -1;
    EXPECT_EQ(nullptr, map->pickPreferringStops(out, ray, true, 5.0f));
    EXPECT_EQ(nullptr, map->pick(ray, 5.0f).node);
    map->drawMap();
    EXPECT_TRUE(s.driver->draws.empty());

    SmallMap sm;
    CNVMapSceneNode* second = s.mapNode(&sm.header);
    ASSERT_NE(nullptr, second);
    // A node straight under the map node hears only the map's view scale.
    auto* child = new CNVGraphicsSceneNode(&sm.header, second, s.manager, -1);
    child->drop();
    second->prepare(false);
    const float scale = second->getViewScale();
    const float height = second->getCameraHeight();
    EXPECT_GT(scale, 0.0f);
    EXPECT_FLOAT_EQ(scale, child->viewScale());
    // Overwrites the child's view scale with a value the map would not send. If the second
    // prepare() passed the scale on again, the 1 would be replaced, so finding it unchanged proves
    // that nothing was sent.
    child->setViewScale(1.0f, 0.0f);
    second->getCamera()->setRelativePosition(second->getCamera()->relativePosition() + vector3d<float>(0, 0, 5e-7f));
    second->prepare(false);
    EXPECT_FLOAT_EQ(1.0f, child->viewScale()) << "no view scale for a change under 1e-6";
    EXPECT_FLOAT_EQ(height, second->getCameraHeight());
}

TEST(VxsLayers, VisibilityByDistanceAndByScale)
{
    Scene s;
    SmallMap sm;
    sm.header.start[2] = 0.0f; // camera at the origin
    CNVMapSceneNode* map = s.mapNode(&sm.header);
    ASSERT_NE(nullptr, map);
    // The layers below are prepared directly, not through the map node, so the camera's world
    // transform is brought up to date by hand before distances are measured from it.
    map->getCamera()->setRelativePosition(vector3d<float>(0, 0, 0));
    map->getCamera()->RecomputeWorldTransform();
    // A node with a single vertex has a box without extent, so its distance from the camera at the
    // origin is exactly x. 499.5 and 500.5 are exact in fixed point and lie on either side of the
    // limit of 500.
    auto childAt = [&](CNVLayerSceneNode* layer, float x) {
        auto* c = new CNVGraphicsSceneNode(&sm.header, layer, s.manager, -1);
        c->drop();
        const std::vector<int32_t> v = fixedPoints({x, 0, 0});
        c->setVertices(v.data(), 1, 12, true);
        c->boxFromVertices();
        return c;
    };
    // maxDistance 500 (layer 3).
    CNVLayerSceneNode* far = map->getLayer(3);
    CNVGraphicsSceneNode* near = childAt(far, 499.5f);
    CNVGraphicsSceneNode* beyond = childAt(far, 500.5f);
    far->prepare(false);
    EXPECT_TRUE(near->isShown());
    EXPECT_FALSE(beyond->isShown());

    // Scale range [0, 20000] (layer 2).
    CNVLayerSceneNode* byScale = map->getLayer(2);
    CNVGraphicsSceneNode* c = childAt(byScale, 0.0f);
    // Sets the view scale the layer compares with its range. The upper limit belongs to the range,
    // so 20000 still shows the child and 20000.5 hides it.
    map->setViewScaleValue(20000.0f);
    byScale->prepare(false);
    EXPECT_TRUE(c->isShown());
    map->setViewScaleValue(20000.5f);
    byScale->prepare(false);
    EXPECT_FALSE(c->isShown());
    // All children hidden: the empty box, with its height set to 1.
    EXPECT_EQ(FLT_MAX, byScale->localBounds().minEdge.x);
    EXPECT_FLOAT_EQ(byScale->localBounds().minEdge.z + 1.0f, byScale->localBounds().maxEdge.z);
}

// Children at and around a layer's distance limits (its range and its
// largest distance), a float step apart and further: each is shown exactly
// when its distance from the camera, taken with the root, meets them.
TEST(VxsLayers, DistanceLimitsHoldToTheLastStep)
{
    // A maxDistance of 0 stands for no such limit. The sets cover a lower limit above and below
    // zero, a range tighter than the largest distance and one looser than it, and a range that
    // admits the distance 0 alone.
    struct Limits {
        float lo, hi, maxDistance;
    } limits[] = {{0, 1e9f, 500}, {120, 1e30f, 0}, {0, 77.25f, 0}, {-5, 300, 1000}, {40, 60, 50}, {0, 0, 0}};
    for (const Limits& l : limits) {
        SCOPED_TRACE(testing::Message() << l.lo << " " << l.hi << " " << l.maxDistance);
        Scene s;
        SNVMapHeader header;
        header.frameTypes = {0};
        header.layers.push_back(layerRecord(21, 0, "UMLRHOUS", 0, 0, l.lo, l.hi, l.maxDistance));
        CNVMapSceneNode* map = s.mapNode(&header);
        ASSERT_NE(nullptr, map);
        // The camera stands off the origin, so the distance comes from a real subtraction with its
        // rounding.
        const vector3d<float> camera(3.0f, -2.0f, 0.0f);
        map->getCamera()->setRelativePosition(camera);
        map->getCamera()->RecomputeWorldTransform();
        CNVLayerSceneNode* layer = map->getLayer(0);
        ASSERT_NE(nullptr, layer);
        std::vector<CNVGraphicsSceneNode*> children;
        // The extremes guard against comparing squared distances. 1e20 squared is 1e40, beyond the
        // largest float of about 3.4e38, and 1e-30 squared falls to 0, so the squares alone would
        // no longer tell these distances apart from infinity and zero.
        std::vector<float> distances = {0.0f, 1.0f, 1e20f, 1e38f, 1e-30f};
        for (float limit : {l.lo, l.hi, l.maxDistance}) {
            // Limits at or below 0 have no distances on their lower side, and 1e30 is left to the
            // fixed distances above.
            if (limit <= 0.0f || limit > 1e29f)
                continue;
            float below = limit, above = limit;
            // Four neighbouring floats on each side of the limit. This is where a shortcut that
            // rounds differently from the plain root would first give another answer. The further
            // values, 3e-5 away, then half and double, catch a margin that is set too wide.
            for (int k = 0; k < 4; ++k) {
                below = std::nextafter(below, 0.0f);
                above = std::nextafter(above, FLT_MAX);
                distances.insert(distances.end(), {below, above});
            }
            distances.insert(distances.end(), {limit, limit * (1 - 3e-5f), limit * (1 + 3e-5f), limit * 0.5f, limit * 2});
        }
        for (float d : distances) {
            auto* c = new CNVGraphicsSceneNode(&header, layer, s.manager, -1);
            c->drop();
            // The vertex stays at the node's own origin and the distance comes from the relative
            // position. Fixed-point vertices with 16 fraction bits could not hold 1e20 or 1e-30.
            const std::vector<int32_t> v = fixedPoints({0, 0, 0});
            c->setVertices(v.data(), 1, 12, true);
            c->boxFromVertices();
            // Along a slant, so that all three coordinates count.
            c->setRelativePosition(camera + vector3d<float>(d * 0.6f, d * 0.8f, 0.0f));
            children.push_back(c);
        }
        layer->prepare(false);
        for (CNVGraphicsSceneNode* c : children) {
            const box3d<float>& b = c->localBounds();
            // The distance is measured again from the stored values instead of using the intended
            // one. Multiplying by 0.6 and 0.8 and adding the camera position rounds, which can
            // move a child across a limit when it was placed one float step from it.
            const float d = ((b.minEdge + b.maxEdge) * 0.5f + c->relativePosition()).DistanceTo(camera);
            // The reference rule: a largest distance counts only above 1e-6, and the range
            // includes both of its ends.
            const bool expected = !(l.maxDistance > 1e-6f && d > l.maxDistance) && l.lo <= d && d <= l.hi;
            EXPECT_EQ(expected, c->isShown()) << "at " << d;
        }
    }
}

TEST(VxsLayers, PickingPrefersStopsOverHouses)
{
    Scene s;
    SmallMap sm;
    CNVMapSceneNode* map = s.mapNode(&sm.header);
    ASSERT_NE(nullptr, map);
    // Puts a right triangle with legs of 10 into the layer, at the same place for each layer. The
    // ray at (2, 2) goes through it, so with both layers filled the pick has two candidates at the
    // same depth.
    auto area = [&](CNVLayerSceneNode* layer) {
        auto* n = new CNVGraphicsSceneNode(&sm.header, layer, s.manager, -1);
        n->drop();
        const std::vector<int32_t> v = fixedPoints({0, 0, 0, 10, 0, 0, 0, 10, 0});
        n->setVertices(v.data(), 3, 12, true);
        SNVBatch b;
        b.primitive = 6;
        const uint32_t tri[3] = {0, 1, 2};
        b.index.assign(tri, 3);
        n->appendBatch(b);
        n->prepare(false);
        return n;
    };
    CNVLayerSceneNode* houses = map->getLayer(0);
    CNVLayerSceneNode* stops = map->getLayer(1);
    area(houses);
    PickRay ray;
    ray.v[0] = 2, ray.v[1] = 2, ray.v[2] = 50, ray.v[3] = 2, ray.v[4] = 2, ray.v[5] = -50;
    SNVPickResult out;
    // The houses are the only layer with a node so far. The preference for stops must fall back to
    // an ordinary pick when its first pass finds nothing.
    EXPECT_EQ(houses, map->pickPreferringStops(out, ray, true, 0.0f)) << "no stop hit: the house";
    area(stops);
    EXPECT_EQ(houses, map->pickPreferringStops(out, ray, false, 0.0f)) << "houses are drawn over the stops";
    EXPECT_EQ(stops, map->pickPreferringStops(out, ray, true, 0.0f));
    // Preferring stops may take the houses out of the selection for one pass, so the setting has
    // to be back when the call returns.
    EXPECT_TRUE(houses->selectable()) << "selectable again afterwards";
}

TEST(VxsLayers, FindObjectRecordSearchesTheSortedTable)
{
    SNVMapHeader h;
    // A record is two words, the object id and a value. The ids 3, 7 and 9 ascend, which the
    // search depends on.
    h.objectRecordSize = 8;
    std::string data = le32({3, 30, 7, 70, 9, 90});
    h.readData = [&data](uint64_t offset, void* out, uint32_t size) {
        if (offset + size > data.size())
            return false;
        std::memcpy(out, data.data() + offset, size);
        return true;
    };
    SNVLayerRecord r = layerRecord(1, 0, "UMLRHOUS", 0, 0, 0, 1, 0);
    // Three records of 8 bytes. The size is written into the record before push_back copies it
    // into the header; a later change to r would not reach the map.
    const uint32_t size = 24;
    std::memcpy(&r.bytes[LR_OBJECTS_SIZE], &size, 4);
    h.layers.push_back(r);
    h.frameTypes = {0};
    Scene s;
    CNVMapSceneNode* map = s.mapNode(&h);
    ASSERT_NE(nullptr, map);
    std::vector<uint8_t> out;
    // The top byte of the id is not part of the key: 0x01000007 finds the record of object 7. The
    // check reads one byte, which is enough for ids this small.
    for (uint32_t id : {3u, 7u, 9u, 0x01000007u}) {
        ASSERT_TRUE(map->getLayer(0)->findObjectRecord(id, out)) << id;
        EXPECT_EQ(id & 0xFFFFFFu, out[0]);
    }
    // 8 lies between the ids 7 and 9, so the search ends inside the table without a match.
    EXPECT_FALSE(map->getLayer(0)->findObjectRecord(8, out));
}

// ---------------------------------------------------------------- graphics and markers

TEST(VxsGraphics, ThickLinesAndDashedBands)
{
    Scene s;
    SNVMapHeader h;
    CNVGraphicsSceneNode node(&h, nullptr, s.manager, 1);
    const std::vector<int32_t> v = fixedPoints({0, 0, 0, 10, 0, 0});
    ASSERT_TRUE(node.setVertices(v.data(), 2, 12, true));
    // The two scale values lie on either side of the width from which a line becomes a band. At
    // 1.1 it stays a batch of the node, and at 1.2 it becomes a child node with geometry of its
    // own.
    SNVMaterial plain, wide;
    plain.ScaleValue = 1.1f;
    wide.ScaleValue = 1.2f;
    // Word 3 is the primitive, 1 for a line. The unknown resource 99 makes the node generate the
    // indices 0 and 1 from the start 0 and the count 2.
    const uint32_t line[8] = {1, 0, 0, 1, 0, 99, 0, 2};
    ASSERT_TRUE(node.addBatch(line, &plain, nullptr));
    EXPECT_EQ(1u, node.batches().size());
    EXPECT_TRUE(node.children().empty());
    ASSERT_TRUE(node.addBatch(line, &wide, nullptr));
    EXPECT_EQ(1u, node.batches().size()) << "the band is not a batch of the node";
    ASSERT_EQ(1u, node.children().size());
    auto* band = dynamic_cast<CNVGraphicsSceneNode*>(*node.children().begin());
    ASSERT_NE(nullptr, band);
    // Each of the two line points becomes a pair, one vertex on either side. The strip takes the
    // pairs in order, 0, 1, 2, 3, to fill the band. The outline goes round it instead, along one
    // side by 0, 2 and back along the other by 3, 1.
    EXPECT_EQ(4u, band->vertices().count);
    ASSERT_EQ(2u, band->batches().size());
    const SNVBatch& strip = band->batches().front();
    const SNVBatch& ring = band->batches().back();
    EXPECT_EQ(4u, strip.primitive);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), std::vector<uint32_t>(strip.index.indices, strip.index.indices + 4));
    EXPECT_EQ(2u, ring.primitive);
    EXPECT_EQ((std::vector<uint32_t>{0, 2, 3, 1}), std::vector<uint32_t>(ring.index.indices, ring.index.indices + 4));
    EXPECT_EQ(1u | 0x20000000u, ring.objectRef);
    // The band's sides: the normal of (10, 0) is (0, -1).
    const float w = wide.ScaleValue * s.manager->metresPerPixel();
    EXPECT_NEAR(-w, band->vertices().vertex(0)[1] / 65536.0, 1e-3);
    EXPECT_NEAR(w, band->vertices().vertex(1)[1] / 65536.0, 1e-3);

    // Dashed band: width 0.1 map units (10 cm at one unit per metre), so
    // the dash unit is 1.0; a length of 5.3 gives 6 dashes.
    CNVGraphicsSceneNode dashed(&h, nullptr, s.manager, 2);
    const std::vector<int32_t> v2 = fixedPoints({0, 0, 0, 5.3f, 0, 0});
    ASSERT_TRUE(dashed.setVertices(v2.data(), 2, 12, true));
    const uint32_t dash[8] = {1, 0, 0, 49, 10, 99, 0, 2};
    ASSERT_TRUE(dashed.addBatch(dash, &plain, nullptr));
    auto* pieces = dynamic_cast<CNVGraphicsSceneNode*>(*dashed.children().begin());
    ASSERT_NE(nullptr, pieces);
    // Ends plus six boundaries: eight pairs, seven pieces of two batches, one outline.
    EXPECT_EQ(16u, pieces->vertices().count);
    EXPECT_EQ(15u, pieces->batches().size());

    // Shorter than one dash unit: no division by zero, one filled piece.
    CNVGraphicsSceneNode tiny(&h, nullptr, s.manager, 3);
    // The same dash description on a line of 0.5, half a dash unit. It leaves just the two end
    // pairs, hence 4 vertices, and one piece of two batches plus the outline, hence 3 batches.
    const std::vector<int32_t> v3 = fixedPoints({0, 0, 0, 0.5f, 0, 0});
    ASSERT_TRUE(tiny.setVertices(v3.data(), 2, 12, true));
    ASSERT_TRUE(tiny.addBatch(dash, &plain, nullptr));
    auto* one = dynamic_cast<CNVGraphicsSceneNode*>(*tiny.children().begin());
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(4u, one->vertices().count);
    ASSERT_EQ(3u, one->batches().size());
    EXPECT_EQ(&plain, one->batches().front().material);
}

TEST(VxsGraphics, OverrideAndDarkenedColours)
{
    // Four fifths of 160 is 120, or 0x78, and of 200 is 160, or 0xA0. The dark channel 30 is left
    // alone, where four fifths would give 24, and so is the alpha.
    EXPECT_EQ(0xFF1E78A0u, CNVGraphicsSceneNode::darkened(0xFF1EA0C8u)) << "30 stays, 200 becomes 160";
    Scene s;
    SNVMapHeader h;
    CNVGraphicsSceneNode node(&h, nullptr, s.manager, 1);
    const std::vector<int32_t> v = fixedPoints({0, 0, 0, 1, 0, 0});
    node.setVertices(v.data(), 2, 12, true);
    SNVMaterial m;
    m.DiffuseColor = SColor32(0xFF1EC81Eu);
    // Both batches share one material, so any difference between the recorded colours comes from
    // the batch: keep has the flag that holds the colour, and dark has the marker in its object
    // reference.
    SNVBatch keep, dark;
    keep.flags = BF_KEEP_COLOUR;
    keep.primitive = dark.primitive = 1;
    keep.material = dark.material = &m;
    dark.objectRef = kObjectDarkened;
    const uint32_t ix[2] = {0, 1};
    keep.index.assign(ix, 2);
    dark.index.assign(ix, 2);
    node.appendBatch(keep);
    node.appendBatch(dark);
    node.prepare(false);
    node.draw();
    ASSERT_EQ(2u, s.driver->draws.size());
    EXPECT_EQ(0xFF1EC81Eu, s.driver->draws[0].colour);
    EXPECT_EQ(0xFF1EA01Eu, s.driver->draws[1].colour);
    // The override replaces the darkened colour and is not darkened itself, which would have given
    // 0xFFCC0000. The earlier draws are cleared so that the indices 0 and 1 mean this pass again.
    const uint32_t red = 0xFFFF0000u;
    node.propagateOverride(&red);
    s.driver->draws.clear();
    node.draw();
    EXPECT_EQ(0xFF1EC81Eu, s.driver->draws[0].colour) << "bit 6 keeps the material colour";
    EXPECT_EQ(red, s.driver->draws[1].colour);
}

TEST(VxsMarker, PicturesArePlacedByTheirAnchor)
{
    Scene s;
    SNVMapHeader h;
    CNVMarkerSceneNode node(&h, nullptr, s.manager, 1);
    // Marker vertices hold screen pixels in fixed point. 100 << 16 and 0x00640000 are the same
    // number written two ways, so both pictures must start at the same x.
    const std::vector<int32_t> v = {100 << 16, 50 << 16, 0, 0x00640000, 0, 0};
    node.setVertices(v.data(), 2, 12, true);
    vxr::CNullDriver::SDummyTexture texture(stringw(u"t"), vxl::dimension2du{16, 16});
    SNVMaterial m;
    m.TextureLayer[0].Texture = &texture;
    // The second and third values place the picture as shares of its size: x = 100 - 0.5 * 16 = 92
    // and y = 50 - 1.0 * 16 = 34, so the point sits at the middle of the lower edge. Values points
    // at this local array, which must outlive the draw.
    float anchor[3] = {0.0f, 0.5f, 1.0f};
    m.Values = anchor;
    m.ValueCount = 3;
    SNVBatch b;
    b.primitive = 32;
    b.material = &m;
    const uint32_t ix[2] = {0, 1};
    b.index.assign(ix, 2);
    node.appendBatch(b);
    node.prepare(false);
    node.draw();
    ASSERT_EQ(2u, s.driver->images.size());
    EXPECT_EQ((std::array<int, 4>{92, 34, 108, 50}), s.driver->images[0]);
    EXPECT_EQ(92, s.driver->images[1][0]) << "x = 0x00640000 is screen x 100";
}

// Writes each 16-bit unit low byte first and adds no end mark. The callers append two zero bytes
// where a text has to end.
std::string utf16(const std::u16string& text)
{
    std::string s;
    for (char16_t c : text) {
        s.push_back(static_cast<char>(c & 0xFF));
        s.push_back(static_cast<char>(c >> 8));
    }
    return s;
}

// A font that keeps the texts it is asked to draw.
class RecordingFont : public vxr::I3DFont {
public:
    void drawText(ISceneManager*, const char16_t* text, const vxr::SLabelVertices&, const vxr::SLabelIndices&, vxr::SMaterial&) override
    {
        // Texts drawn at a point and texts drawn along a path go into separate lists, so the test
        // can tell which way a batch was drawn as well as what it said.
        placed.push_back(text);
    }
    void drawTextAlongPath(const char16_t* text, const vxr::SLabelVertices&, const vxr::SLabelIndices& ix, vxr::SMaterial&) override
    {
        along.push_back(text);
        lastIndexCount = ix.count;
    }
    std::vector<std::u16string> placed, along;
    uint32_t lastIndexCount = 0;
};

TEST(VxsText, LabelsAreUtf16TextsOfTheTextResource)
{
    mpw::project pr = mpw::layer_sample("UMLRULBL", 0);
    mpw::resource texts;
    texts.id = 301;
    texts.type = 0xd;
    texts.flags = 1;
    // The first word has 6 letters, so it takes 12 bytes and its end mark 2 more. The second text
    // therefore starts at byte 14, the number used in the batch description below.
    texts.data = utf16(u"Вокзал") + std::string(2, '\0') + utf16(u"Парк") + std::string(2, '\0');
    pr.resources.push_back(texts); // entry 4
    ProjectInMemory p(pr);
    Scene s;
    CNVTextSceneNode node(p.header.get(), nullptr, s.manager, 1);
    // Word 4 names entry 4, the texts just added, as the node's text resource. In the batches that
    // follow, the same word is the byte position of a text inside it.
    const uint32_t vd[8] = {0, 0, 0, 17, 4, 0, 0, 0};
    ASSERT_TRUE(node.setVerticesFromDescription(vd, nullptr));
    ASSERT_NE(nullptr, node.textResource());
    auto* font = new RecordingFont;
    SNVMaterial m;
    m.setLabelFont(font);
    // The material keeps the font alive from here on. The plain pointer stays usable for the
    // checks because m lives until the end of the test.
    font->drop();
    // Word 3 chooses the way of drawing: 17 goes along the path of the two vertices and 48 is
    // placed at a point.
    const uint32_t along[8] = {0, 0, 0, 17, 14, 1, 0, 2};  // the second text, by its byte position
    const uint32_t placed[8] = {0, 0, 0, 48, 0, 1, 0, 1};  // the first
    const uint32_t none[8] = {0, 0, 0, 17, 0xFFFFFFFFu, 1, 0, 2};
    ASSERT_TRUE(node.addBatch(along, &m, nullptr));
    ASSERT_TRUE(node.addBatch(placed, &m, nullptr));
    ASSERT_TRUE(node.addBatch(none, &m, nullptr));
    node.prepare(false);
    node.draw();
    ASSERT_EQ(1u, font->along.size()) << "text index -1 draws nothing";
    EXPECT_EQ(u"Парк", font->along[0]);
    EXPECT_EQ(2u, font->lastIndexCount);
    ASSERT_EQ(1u, font->placed.size());
    EXPECT_EQ(u"Вокзал", font->placed[0]);

    // A node without a text resource takes the one its first batch names.
    CNVTextSceneNode second(p.header.get(), nullptr, s.manager, 2);
    const std::vector<int32_t> v = fixedPoints({0, 0, 0, 1, 0, 0});
    second.setVertices(v.data(), 2, 12, true);
    // On this node word 4 is taken as the text resource, entry 4, because it has none yet. The
    // batch's own text position then becomes 0 instead of 4.
    const uint32_t first[8] = {0, 0, 0, 17, 4, 99, 0, 2};
    ASSERT_TRUE(second.addBatch(first, &m, nullptr));
    EXPECT_NE(nullptr, second.textResource());
    EXPECT_EQ(0u, second.batches().front().width);
    // A text position at the resource's very end gives an empty text, never a read beyond it.
    EXPECT_EQ(u"", second.textAt(static_cast<int32_t>(texts.data.size())));
    EXPECT_EQ(u"", second.textAt(1 << 30));
}

TEST(VxsMaterials, FontsOfGlfFilesInAnyCaseAreVectorFonts)
{
    const std::string content = "not really a font";
    // Builds a font resource as the table expects it: the file name in UTF-16, its two-byte end
    // mark, then the content. The content is no real font, so the class of the font can depend on
    // the name alone.
    auto named = [&](const std::u16string& name) {
        mpw::resource r;
        r.type = 0xd;
        r.flags = 0x80000000u;
        r.data = utf16(name) + std::string(2, '\0') + content;
        return r;
    };
    mpw::project pr = mpw::layer_sample("UMLRULBL", 0);
    pr.resources.push_back(named(u"label.GLF")); // entry 4
    pr.resources.push_back(named(u"label.png")); // entry 5
    pr.resources.push_back(named(u"label"));     // entry 6
    ProjectInMemory p(pr);
    SNVMapHeader h = *p.header;
    const uint32_t none = 0xFFFFFFFFu;
    // The last two words are the byte length of the part and its entry. For label.GLF that is 2 *
    // 9 + 2 + 17 = 37 bytes, and for label, with 5 letters, 29. The length passed in must match
    // the name in that entry.
    auto record = [&](uint32_t id, uint32_t entry, uint32_t nameLength) {
        // The part starts with the file's name (UTF-16, ended by a 0).
        return le32({id, 0, 0, 0, none, 0, 0, none, 0, 0, 0, none, 0, 0, 0, none, 0,
                     static_cast<uint32_t>(2 * nameLength + 2 + content.size()), entry});
    };
    std::string block = record(1, 4, 9) + record(2, 5, 9) + record(3, 6, 5);
    h.readData = [&block](uint64_t offset, void* out, uint32_t size) {
        if (offset + size > block.size())
            return false;
        std::memcpy(out, block.data() + offset, size);
        return true;
    };
    Scene s;
    // This table gets a driver, unlike the one in RecordsGiveColoursSwitchesAndScaleValues, since
    // its materials have fonts to make.
    SNVMaterialTable table(&h, s.driver, 1, SNVBlock{0, static_cast<uint32_t>(block.size())}, SNVBlock{});
    SNVMaterial* glf = table.loadMaterial(0);
    SNVMaterial* png = table.loadMaterial(1);
    SNVMaterial* bare = table.loadMaterial(2);
    ASSERT_NE(nullptr, glf->labelFont());
    // The extension decides, and GLF in capitals counts. The png name gets a font of another
    // class, and a name with no extension at all must not be taken for a vector font either.
    EXPECT_NE(nullptr, dynamic_cast<vxr::C3DFont*>(glf->labelFont()));
    EXPECT_EQ(nullptr, dynamic_cast<vxr::C3DFont*>(png->labelFont()));
    EXPECT_NE(nullptr, png->labelFont());
    EXPECT_EQ(nullptr, dynamic_cast<vxr::C3DFont*>(bare->labelFont()));
}

TEST(VxsGraphics, BandsOfVerticesAtTheEndsOfTheRangeSaturate)
{
    Scene s;
    SNVMapHeader h;
    CNVGraphicsSceneNode node(&h, nullptr, s.manager, 1);
    // The largest and the smallest 32-bit values. The smallest is written as a difference because
    // 2147483648 alone does not fit an int.
    const std::vector<int32_t> v = {2147483647, 2147483647, 0, -2147483647 - 1, -2147483647 - 1, 0, 2147483647, 0, 0};
    ASSERT_TRUE(node.setVertices(v.data(), 3, 12, true));
    SNVMaterial wide;
    // Makes the band's half width far larger than any coordinate, so every side vertex would leave
    // the integer range and has to stop at its end. The dashed batch below does the same to its
    // width through word 4.
    wide.ScaleValue = 1e30f;
    const uint32_t line[8] = {1, 0, 0, 1, 0, 99, 0, 3};
    ASSERT_TRUE(node.addBatch(line, &wide, nullptr));
    const uint32_t dash[8] = {1, 0, 0, 49, 0x7FFFFFFFu, 99, 0, 3};
    ASSERT_TRUE(node.addBatch(dash, &wide, nullptr));
    EXPECT_EQ(2u, node.children().size());
    PickRay ray;
    ray.v[2] = 10, ray.v[5] = -10;
    node.prepare(false);
    // No result is expected. The call is there to run the picking arithmetic over the extreme
    // coordinates of the two bands.
    node.pick(ray, 10.0f);
}

// ---------------------------------------------------------------- picking

TEST(VxsPick, ExactAndTolerantPasses)
{
    SNVVertexStream vs;
    // Vertex 0 at (5, 5) is for the sprite, and vertices 1 and 2 make the line from (0, 0) to (10,
    // 0).
    const std::vector<int32_t> v = fixedPoints({5, 5, 0, 0, 0, 0, 10, 0, 0, 0, 0.5f, 0});
    vs.setFromMemory(v.data(), 4, 12, true, false);
    PickParameters par;
    // A sprite of 10 pixels at 0.1 units each covers one unit, so it reaches 0.5 units from its
    // point. The ray at (5.2, 5.2) lies 0.2 away on both axes and hits it.
    par.unitsPerPixel = 0.1f;
    par.spriteSizePx = 10;
    par.tolerance = 0.01f;
    // A list keeps the addresses of its batches when another is added in front. The results are
    // compared by address, so this matters.
    std::list<SNVBatch> batches;
    SNVBatch line;
    line.primitive = 1;
    const uint32_t l[2] = {1, 2};
    line.index.assign(l, 2);
    batches.push_back(line);
    // A ray 0.3 units beside the line (y = 0.3, straight down).
    PickRay ray;
    ray.v[0] = 5, ray.v[1] = 0.3f, ray.v[2] = 10, ray.v[3] = 5, ray.v[4] = 0.3f, ray.v[5] = -10;
    EXPECT_EQ(nullptr, pickBatches(par, ray, vs, batches, 0.0f).batch) << "cone 0: the exact pass only";
    // The line is 0.3 units aside at a depth of 10, an angle of about 1.7 degrees, well inside the
    // cone. A hit of this pass carries a distance above 0, unlike the exact hit on the sprite
    // below.
    const SNVBatchPick tolerant = pickBatches(par, ray, vs, batches, 5.0f);
    EXPECT_EQ(&batches.front(), tolerant.batch);
    EXPECT_GT(tolerant.distance, 0.0f);
    // A half-angle of 0 finds nothing in the tolerant pass.
    EXPECT_EQ(nullptr, pickBatches(par, ray, vs, batches, -1.0f).batch);

    // A sprite under the ray wins at once, at distance 0, over a batch drawn later.
    SNVBatch sprite;
    sprite.primitive = 0;
    const uint32_t sp[1] = {0};
    sprite.index.assign(sp, 1);
    // Put in front, the sprite comes before the line in drawing order, so it does not win by being
    // on top.
    batches.push_front(sprite);
    PickRay atSprite;
    atSprite.v[0] = 5.2f, atSprite.v[1] = 5.2f, atSprite.v[2] = 10, atSprite.v[3] = 5.2f, atSprite.v[4] = 5.2f, atSprite.v[5] = -10;
    const SNVBatchPick hit = pickBatches(par, atSprite, vs, batches, 5.0f);
    EXPECT_EQ(&batches.front(), hit.batch);
    EXPECT_EQ(0.0f, hit.distance);
    batches.front().flags |= BF_NOT_PICKED;
    EXPECT_NE(&batches.front(), pickBatches(par, atSprite, vs, batches, 5.0f).batch);
}

TEST(VxsPick, ConeTests)
{
    PickRay ray;
    // The other values stay 0: the apex is the origin and the axis points along negative z.
    ray.v[5] = -1.0f;
    const vector3d<float> pts[2] = {vector3d<float>(100, 100, -1), vector3d<float>(-100, 50, 5)};
    EXPECT_TRUE(pointsTouchCone(PickCone(ray, 180.0f), pts, 2)) << "half-angle 180 accepts everything";
    EXPECT_FALSE(pointsTouchCone(PickCone(ray, 0.0f), pts, 2));
    // A point 1 unit aside at depth 10: inside a 10 degree cone, outside a 5 degree one.
    const vector3d<float> aside(1, 0, -10);
    // The point is off the axis by the arctangent of 1 / 10, about 5.7 degrees, which falls
    // between the two half-angles.
    EXPECT_TRUE(pointsTouchCone(PickCone(ray, 10.0f), &aside, 1));
    EXPECT_FALSE(pointsTouchCone(PickCone(ray, 5.0f), &aside, 1));
    // Behind the apex only the wide cones reach.
    const vector3d<float> behind(10, 0, 1.7f); // about 100 degrees off the axis
    EXPECT_FALSE(pointsTouchCone(PickCone(ray, 45.0f), &behind, 1));
    EXPECT_TRUE(pointsTouchCone(PickCone(ray, 135.0f), &behind, 1));
    float value = 0;
    // The value is the smallest squared ratio of sideways distance to depth along the segment. It
    // is reached at (1, 0, -10), not at the ends, where y is 5 or -5.
    ASSERT_TRUE(segmentInCone(PickCone(ray, 10.0f), vector3d<float>(1, -5, -10), vector3d<float>(1, 5, -10), value));
    EXPECT_NEAR(0.01f, value, 1e-5f) << "(1 / 10) squared";
    ASSERT_TRUE(triangleInCone(PickCone(ray, 10.0f), vector3d<float>(-1, -1, -10), vector3d<float>(1, -1, -10),
                               vector3d<float>(0, 1, -10), value));
    EXPECT_EQ(0.0f, value) << "the axis crosses the triangle";
    AngleSet set(0, 6.283185307179586);
    set.subtract(-1, 1); // wraps: takes [0, 1] and [2 pi - 1, 2 pi]
    // What remains is 1 to 2 and 3 to about 5.28. The next two calls remove them one after the
    // other: 0.5 to 2.5 covers the first, and 2.9 to 5.4 the second.
    set.subtract(2, 3);
    EXPECT_FALSE(set.empty());
    set.subtract(0.5, 2.5);
    set.subtract(2.9, 5.4);
    EXPECT_TRUE(set.empty()) << "pieces wrapped round 0 and 2 pi";
}

// ---------------------------------------------------------------- dynamic objects and symbols

TEST(VxsDynamic, LayersKeyObjectsByIdAndSymbolsBuildRingsAndArrows)
{
    Scene s;
    SmallMap sm;
    CNVMapSceneNode* map = s.mapNode(&sm.header);
    ASSERT_NE(nullptr, map);
    // Objects are made on first request and kept under their id. A later request returns the same
    // object if its kind fits and null if it does not. A direction also answers as a circle, but
    // not the other way round.
    INVDynamicLayerSceneNode* layer = map->addDynamicLayer(0, 37, nullptr);
    ASSERT_NE(nullptr, layer);
    EXPECT_EQ(layer->getObject(7), layer->getObject(7));
    CDynamicObject* circle = layer->getCircle(8);
    EXPECT_NE(nullptr, dynamic_cast<CDynamicCircle*>(circle));
    EXPECT_EQ(nullptr, layer->getDirection(8)) << "a circle stays a circle";
    EXPECT_EQ(circle, layer->getCircle(8));
    auto* dir = dynamic_cast<CDynamicDirection*>(layer->getDirection(9));
    ASSERT_NE(nullptr, dir);
    EXPECT_EQ(dir, layer->getCircle(9));

    // Ring mode.
    EXPECT_EQ(49u, dir->vertexStream().count);
    EXPECT_EQ(4u, dir->components().size());
    EXPECT_EQ(0, dir->vertexStream().vertex(1)[0]);
    EXPECT_EQ(-65536, dir->vertexStream().vertex(1)[1]);
    // Six turns of 15 degrees: about (1, 0); fixed-point turns lose a little each time (16 units of 65536).
    EXPECT_NEAR(65536, dir->vertexStream().vertex(7)[0], 16);
    EXPECT_NEAR(0, dir->vertexStream().vertex(7)[1], 16);
    ASSERT_NE(nullptr, dir->node());
    EXPECT_EQ(4u, dir->node()->batches().size());
    // Arrow mode after update.
    dir->headingKnown = true;
    dir->heading = 90;
    dir->outerFill = 0xFF00FF00u;
    dir->update(false);
    EXPECT_EQ(7u, dir->vertexStream().count);
    // 112721 / 65536 is about 1.72, so the tip of the arrow lies outside the ring of radius 1. The
    // tip always points along y, and the heading turns the whole node about z instead of the
    // vertices.
    EXPECT_EQ(112721, dir->vertexStream().vertex(1)[1]);
    EXPECT_EQ(0xFF00FF00u, dir->componentMaterial(dir->components().front())->DiffuseColor.color);
    EXPECT_FLOAT_EQ(90.0f, dir->node()->relativeRotation().z);
    dir->headingKnown = false;
    dir->update(false);
    EXPECT_EQ(49u, dir->vertexStream().count);

    // Shared components without a name use the object's material.
    CDynamicObject* o = layer->getObject(7);
    const uint32_t ix[2] = {0, 1};
    // Two shared components without a name must not each get a material: both answer with the one
    // of the object, so one change to it colours them together.
    CDynamicComponent* a = o->addComponent(1, ix, 2, true);
    CDynamicComponent* b = o->addComponent(1, ix, 2, true);
    EXPECT_EQ(o->material(), o->componentMaterial(a));
    EXPECT_EQ(o->material(), o->componentMaterial(b));
    o->clearComponents(true);
    const std::vector<int32_t> v = fixedPoints({0, 0, 0, 1, 1, 0});
    o->setVertices(v.data(), 2, 12, true);
    // Brings the node into line with the object. The new vertices arrive there, and since the
    // components were cleared, no batches are left.
    o->rebuild(false);
    EXPECT_EQ(2u, o->node()->vertices().count);
    EXPECT_TRUE(o->node()->batches().empty());
}

// ---------------------------------------------------------------- the builders on the manager

TEST(VxsMakers, TheSceneManagerMakesEveryMapNodeKind)
{
    Scene s;
    SmallMap sm;
    // The manager's calls take the header, the map and the frame as integer words. Each must be
    // the address of the very type the maker casts back to, as the compiler cannot check it.
    const MapWord h = reinterpret_cast<MapWord>(&sm.header);
    CNVMapSceneNode* map = s.mapNode(&sm.header);
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(kTypeMap, map->kindCode());
    CNVFrameSceneNode* frame = map->getFrame(0);
    struct Kind {
        ISceneNode* node;
        uint32_t type;
    } kinds[] = {
        {s.manager->newNVGraphicsNode(h, map->getLayer(0), 5, 0), kTypeGraphics},
        {s.manager->newNVMarkerNode(h, map->getLayer(0), 6, 0), kTypeMarker},
        {s.manager->newNVTextNode(h, map->getLayer(0), 7, 0), kTypeText},
        {s.manager->newNVLayerNode(h, 0, reinterpret_cast<MapWord>(map), reinterpret_cast<MapWord>(frame)), kTypeLayer},
        {s.manager->newNVBatchLayerNode(h, 1, reinterpret_cast<MapWord>(map), reinterpret_cast<MapWord>(frame)), kTypeBatchLayer},
        {s.manager->newNVFrameNode(h, 2, reinterpret_cast<MapWord>(map)), kTypeFrame},
    };
    for (const Kind& k : kinds) {
        ASSERT_NE(nullptr, k.node);
        EXPECT_EQ(k.type, k.node->kindCode());
        // The maker has to give up its own reference once the parent holds the node. A count of 2
        // would leave the node alive after its parent had let it go.
        EXPECT_EQ(1, k.node->getReferenceCount()) << "held by its parent only";
    }
    EXPECT_TRUE(CNVLayerSceneNode::isLeaf(kinds[0].node));
    EXPECT_FALSE(CNVLayerSceneNode::isLeaf(kinds[3].node));

    // The batch layer draws its bins by primitive class and material.
    auto* batchLayer = dynamic_cast<CNVBatchLayerSceneNode*>(kinds[4].node);
    ASSERT_NE(nullptr, batchLayer);
    auto* g = new CNVGraphicsSceneNode(&sm.header, batchLayer, s.manager, -1);
    g->drop();
    const std::vector<int32_t> v = fixedPoints({0, 0, 0, 1, 0, 0, 0, 1, 0});
    g->setVertices(v.data(), 3, 12, true);
    g->boxFromVertices();
    // From here on the layer draws for this node, and the node's own draw() must stay silent, or
    // the batches would come out twice.
    g->setBatchRenderer(batchLayer);
    SNVBatch a, b, odd;
    a.primitive = 6;
    b.primitive = 1;
    odd.primitive = 12;
    const uint32_t tri[3] = {0, 1, 2};
    for (SNVBatch* x : {&a, &b, &odd}) {
        x->index.assign(tri, 3);
        g->appendBatch(*x);
    }
    // Binned drawing on and direct drawing off leaves the bins as the one way to the driver.
    // prepare() fills them, so it has to come before drawBatches(), and the view scale of 1 keeps
    // the layer inside its range of 0 to 1e9.
    batchLayer->setBinnedDrawing(true);
    batchLayer->setDirectDrawing(false);
    map->setViewScaleValue(1.0f);
    batchLayer->prepare(false);
    batchLayer->drawBatches();
    ASSERT_EQ(2u, s.driver->draws.size()) << "kind 12 is not binned";
    EXPECT_EQ(6u, s.driver->draws[0].kind) << "areas first";
    EXPECT_EQ(1u, s.driver->draws[1].kind);
    s.driver->draws.clear();
    g->draw();
    EXPECT_TRUE(s.driver->draws.empty()) << "a node with a batch renderer draws nothing itself";
}

// ---------------------------------------------------------------- the demo city

TEST(VxsDemo, TheDemoCityDrawsThroughTheSceneManagerAndAPickFindsAHouse)
{
    using namespace fixtures::city;
    const description d = read_description(demo_description_path());
    const city_data data = generate(d, generator_options::small());
    std::string bytes = city_map_file(data);
    vxl::CMemoryFile* file = vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), stringw(u"city.vx"), false);
    {
        // The block ends before file->drop(), so the map and the header made from it are gone
        // before the file they read.
        CNVMMapFile map(file, nullptr);
        ASSERT_TRUE(map.isValid());
        std::unique_ptr<SNVMapHeader> header = SNVMapHeader::fromMapFile(map);
        auto* driver = new vxrender::CNVSoftMapRender(nullptr, vxl::dimension2du{480, 360}, nullptr, 96.0f);
        auto* manager = new CSceneManager(driver, nullptr);
        installMapNodeMakers(manager);
        {
            auto* node = dynamic_cast<CNVMapSceneNode*>(manager->newNVMapNode(reinterpret_cast<MapWord>(header.get()), 0));
            ASSERT_NE(nullptr, node);
            // The demo's primitives take their materials from the view's style
            // library by name; here each layer gets one colour of its own.
            const std::map<std::string, uint32_t> colours = {
                {"UMLRCITY", 0xFFF2EFE6u}, {"UMLRADM0", 0xFFE4E8D8u}, {"UMLRROAD", 0xFFB0B0B0u}, {"UMLRULIC", 0xFF8A8A8Au},
                {"UMLAZVEN", 0xFFD02020u}, {"UMLRHOUS", 0xFFB07850u}, {"UMLRPOIS", 0xFF2080D0u}, {"UMLROSTP", 0xFF2050C0u},
                {"UMLRJDST", 0xFFE08020u}};
            std::map<CNVLayerSceneNode*, SNVMaterial*> made;
            // Returns one material per layer, made at the first request and then taken from made,
            // so all primitives of a layer share it. Layers whose code is not in the table get
            // null.
            auto chooser = [&](CNVLayerSceneNode* layer) -> SNVMaterial* {
                auto c = colours.find(layer->code());
                if (c == colours.end())
                    return nullptr;
                SNVMaterial*& m = made[layer];
                if (!m) {
                    m = layer->loadMaterial(-1);
                    m->DiffuseColor = SColor32(c->second);
                }
                return m;
            };
            EXPECT_GT(fillMapNode(node, map, chooser), 10u);
            ICameraSceneNode* camera = node->getCamera();
            ASSERT_NE(nullptr, camera);
            // The map's y axis points north and the engine's view is
            // left-handed: the map node turns it over so that north is up.
            node->setRelativeScale(vector3d<float>(1, -1, 1));
            // Draws the map looking straight down at (x, y) from a height and
            // answers the number of pixels that are not white.
            auto drawFrom = [&](float x, float y, float height, const char* name) {
                // The position is relative and passes through the turned-over y axis, while the
                // target does not. The target therefore takes -y, which puts both on one vertical
                // line.
                camera->setRelativePosition(vector3d<float>(x, y, height));
                camera->setLookTarget(vector3d<float>(x, -y, 0));
                camera->setUpDirection(vector3d<float>(0, 1, 0));
                // The ground lies at a distance equal to the height, between the near limit of a
                // hundredth of it and the far limit of four times it, whatever height is asked
                // for.
                camera->setFarDistance(height * 4);
                camera->setNearDistance(height * 0.01f);
                camera->setAspect(480.0f / 360.0f);
                // Clears to white, the colour the count below treats as empty. Preparing and
                // drawing must stay between beginFrame and endFrame, and the image is copied after
                // that.
                driver->beginFrame(true, true, SColor32(0xFFFFFFFFu));
                node->prepare(false);
                manager->renderFrame();
                node->drawMap();
                driver->endFrame();
                vxr::CImage* image = driver->copyFrameImage();
                if (!image)
                    return 0;
                const vxl::dimension2du size = image->dimension();
                // QImage uses the pixels where they lie and does not copy them, so image must not
                // be dropped before the counting and saving are done.
                QImage picture(static_cast<const uchar*>(image->lockPixels()), static_cast<int>(size.Width),
                               static_cast<int>(size.Height), static_cast<int>(size.Width * 4), QImage::Format_ARGB32);
                int coloured = 0;
                for (int py = 0; py < picture.height(); ++py)
                    for (int px = 0; px < picture.width(); ++px)
                        if ((picture.pixel(px, py) & 0xFFFFFFu) != 0xFFFFFFu)
                            ++coloured;
                // A picture is saved only when the environment variable names a place and the
                // caller gave a name. The text is put directly in front of the name, so a folder
                // needs its closing slash.
                if (const char* out = std::getenv("KELO_SCENE_SCREENSHOTS"); out && *name)
                    picture.copy().save(QString::fromUtf8(out) + QString::fromUtf8(name));
                image->drop();
                return coloured;
            };
            const float cx = (header->box[0] + header->box[3]) / 2, cy = (header->box[1] + header->box[4]) / 2;
            const float span = std::max(header->box[3] - header->box[0], header->box[4] - header->box[1]);
            EXPECT_GT(drawFrom(cx, cy, span * 0.9f, "scene_map.png"), 1000) << "the whole map is drawn";
            EXPECT_GT(driver->mapDraws(), 10u);

            // A pick straight down through the middle of a house finds that house.
            CNVLayerSceneNode* houses = nullptr;
            for (auto& entry : node->layers())
                if (entry.second->code() == "UMLRHOUS")
                    houses = entry.second;
            ASSERT_NE(nullptr, houses);
            ASSERT_FALSE(houses->children().empty());
            // The first child of the layer stands for any house. Its box gives the centre for the
            // camera and the ray, in the map's own coordinates without the turned y axis.
            auto* house = dynamic_cast<INVBatchSceneNode*>(*houses->children().begin());
            ASSERT_NE(nullptr, house);
            const box3d<float>& b = house->localBounds();
            const vector3d<float> c = b.getCenter();
            // Close over the house: eight times its size above it, whatever the map's unit.
            const float near = std::max(b.maxEdge.x - b.minEdge.x, b.maxEdge.y - b.minEdge.y) * 8.0f;
            // Close over the house: its street, its neighbours and the house itself.
            // The houses alone draw: areas keep their winding through the view.
            for (auto& entry : node->layers())
                entry.second->setShown(entry.second == houses);
            EXPECT_GT(drawFrom(c.x, c.y, near, ""), 1000);
            for (auto& entry : node->layers())
                entry.second->setShown(true);
            const int close = drawFrom(c.x, c.y, near, "scene_map_close.png");
            EXPECT_GT(close, 1000);
            PickRay ray;
            // From the camera's height straight down to the same depth below the ground, so the
            // ray passes the whole house whatever its height.
            ray.v[0] = c.x, ray.v[1] = c.y, ray.v[2] = near, ray.v[3] = c.x, ray.v[4] = c.y, ray.v[5] = -near;
            SNVPickResult out;
            // Only the houses are selectable here: the sights and stops drawn
            // over them are left to the first pass, which finds no stop.
            for (auto& entry : node->layers())
                entry.second->setSelectable(entry.second == houses);
            EXPECT_EQ(houses, node->pickPreferringStops(out, ray, true, 2.0f));
            // The layer alone would not prove much, since all houses share it. The node must be
            // the very house whose centre was used.
            EXPECT_EQ(static_cast<ISceneNode*>(house), out.node);
            EXPECT_EQ(house->identifier(), out.node->identifier());
        }
        // The same order as in ~Scene, and still inside the block in which the map and the header
        // exist, because the nodes were made from them.
        manager->removeAllChildren();
        manager->drop();
        driver->drop();
    }
    file->drop();
}

} // namespace
} // namespace vxs_nodes_test
