/*
 * Checks how a provider's templates turn a line strip into a band of quads with an outline, and
 * how the Collada provider recognises and loads model files. The band tests fill an SVertexStream,
 * describe a run of it in an SGeometryRequest, and read vertices, indices and runs back from the
 * batch returned. One template yields a CVertexMaterialBatch with texture coordinates, the other a
 * CVertexBatch with a colour for each run, so a dynamic_cast tells them apart. Further tests push
 * the 16.16 arithmetic to its limits and build from several threads through one shared provider.
 */
#include "maprender/geometry_templates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <memory>
#include <string>

#include "engine/collada/collada_root.h"
#include "engine/foundation/files.h"
#include "map_test_support.h"
#include "maprender/batches.h"
#include "maprender/content_providers.h"
#include "maprender/render_material.h"
#include "maprender/scene_builder.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace maprender_test {
namespace {

// Copies the stream as four 32-bit words a vertex, x and y before the texture coordinates, so
// vertex n starts at word 4n. This fits a stride of 16 bytes only.
std::vector<int32_t> quadWords(const SVertexStream& s)
{
    std::vector<int32_t> w(static_cast<size_t>(s.count) * 4);
    std::memcpy(w.data(), s.data, w.size() * 4);
    return w;
}

TEST(BoldTexturedLine, AStraightLineOfTenHalfWidths)
{
    SVertexStream vs;
    fillStream(vs, {0, 0, 10, 0}, false);
    CCommonProvider provider;
    auto* m = new CMaterial(1, 0, 0);
    SGeometryRequest r;
    r.range = SPrimitiveRun{1, 0, 2};
    r.vertices = &vs;
    r.halfWidth = F(1);
    r.material = m;
    std::unique_ptr<IGraphics> g(provider.buildWithTemplate(CCommonProvider::BoldTexturedLine, r));
    auto* band = dynamic_cast<CVertexMaterialBatch*>(g.get());
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->material, m);
    // Ten units cut into pieces two half widths long give 5 quads, and the end piece makes a
    // sixth: 6 x 4 = 24 vertices.
    ASSERT_EQ(band->vertices.count, 24);
    EXPECT_EQ(band->vertices.stride, 16u);
    EXPECT_EQ(band->indices.count, 24 + 14);
    ASSERT_EQ(band->runCount, 2);
    EXPECT_EQ(band->runs[0].kind, 8);
    EXPECT_EQ(band->runs[1].kind, 2);
    EXPECT_EQ(band->runs[1].count, 14u);
    const std::vector<int32_t> w = quadWords(band->vertices);
    // The first quad: (0, +1), (0, -1), (2, -1), (2, +1) with texture corners.
    EXPECT_EQ(std::vector<int32_t>(w.begin(), w.begin() + 16),
              (std::vector<int32_t>{0, -65536, 0, 0, 0, 65536, 0, 65536, toFixed16(2), 65536, 65536, 65536, toFixed16(2), -65536, 65536,
                                    0}));
    // The second quad starts where the first ended.
    EXPECT_EQ(w[16], w[12]);
    // Word 20 is the x of vertex 5 and word 8 that of vertex 2: neighbouring quads meet but keep
    // vertices of their own.
    EXPECT_EQ(w[20], w[8]);
    const std::vector<uint32_t> outline(band->indices.data + 24, band->indices.data + 38);
    // The loop runs along one side by the first corner of each quad (0, 4, ... 20), crosses the
    // far end by 23 and 22, and returns by the second corners (21, 17, ... 1).
    EXPECT_EQ(outline, (std::vector<uint32_t>{0, 4, 8, 12, 16, 20, 23, 22, 21, 17, 13, 9, 5, 1}));

    // Shorter than two half widths: only the end piece, of no area.
    SVertexStream shortLine;
    fillStream(shortLine, {0, 0, 1.5, 0}, false);
    r.vertices = &shortLine;
    std::unique_ptr<IGraphics> tiny(provider.buildWithTemplate(CCommonProvider::BoldTexturedLine, r));
    EXPECT_EQ(dynamic_cast<CVertexMaterialBatch*>(tiny.get())->vertices.count, 4);

    // Unknown ids build nothing; a taken id is refused.
    EXPECT_EQ(provider.buildWithTemplate(7, r), nullptr);
    auto* spare = new BoldTexLineTemplate();
    // A refused template stays with the caller, which is why the test releases it itself.
    EXPECT_FALSE(provider.registerTemplate(CCommonProvider::BoldTexturedLine, spare));
    spare->release();
}

TEST(BoldTexturedLine, FixedPointDivisionAndLength)
{
    EXPECT_EQ(divide16(toFixed16(10), toFixed16(2)), toFixed16(5));
    EXPECT_EQ(divide16(toFixed16(-10), toFixed16(4)), toFixed16(-2.5));
    // 1.0 over the raw value 2 is 65536 x 65536 / 2 = 2^31, one more than an int32_t holds.
    EXPECT_EQ(divide16(toFixed16(1), 2), 0x7FFFFFFF); // saturated
    // The dividend scaled up by 16 bits needs more than 32 bits on the way, although the quotient
    // is small.
    EXPECT_EQ(divide16(toFixed16(3000), toFixed16(300)), toFixed16(10));
    EXPECT_EQ(divide16(5, 0), 0);
    EXPECT_EQ(length16(toFixed16(3), toFixed16(4)), toFixed16(5));
}

TEST(RailRoad, FourDashesAlongFortyHalfWidths)
{
    SVertexStream vs;
    fillStream(vs, {0, 0, 40, 0}, false);
    CCommonProvider provider;
    auto* m = new CMaterial(1, 0, 0);
    m->colours.fill(1, 0xFF112233u);
    // The test holds its own reference until the drop at the end, because it goes on using the
    // material beside the band.
    m->grab();
    SGeometryRequest r;
    r.range = SPrimitiveRun{1, 0, 2};
    r.vertices = &vs;
    r.halfWidth = F(1);
    r.material = m;
    std::unique_ptr<IGraphics> g(provider.buildWithTemplate(CCommonProvider::RailRoad, r));
    auto* band = dynamic_cast<CVertexBatch*>(g.get());
    ASSERT_NE(band, nullptr);
    ASSERT_EQ(band->vertices.count, 12);
    // Five quads take 20 indices and the outline takes each of the 12 vertices once: 32.
    EXPECT_EQ(band->indices.count, 3 * 12 - 4);
    std::vector<float> boundaries;
    // Vertices come in pairs, one on each side of the line at the same x, so every second one
    // gives the boundaries. The first and last pieces are half a dash (5), those between are whole
    // (10).
    for (int i = 0; i < 12; i += 2) {
        int32_t x;
        std::memcpy(&x, band->vertices.data + 8 * i, 4);
        boundaries.push_back(x / 65536.0f);
    }
    EXPECT_EQ(boundaries, (std::vector<float>{0, 5, 15, 25, 35, 40}));

    // Light dashes first (quads 1 and 3), then the dark ones with their
    // cross edges as lines, then the outline.
    std::vector<std::string> runs;
    for (int32_t i = 0; i < band->runCount; ++i) {
        char buf[48];
        // Kind, first index, index count and colour; the colours run parallel to the runs, one for
        // each.
        snprintf(buf, sizeof buf, "%d %u %u %08X", band->runs[i].kind, band->runs[i].first, band->runs[i].count, band->colours.data[i]);
        runs.push_back(buf);
    }
    EXPECT_EQ(runs, (std::vector<std::string>{"8 4 4 FFF0F0F0", "8 12 4 FFF0F0F0", "8 0 4 FF112233", "3 0 4 FF112233", "8 8 4 FF112233",
                                              "3 8 4 FF112233", "8 16 4 FF112233", "3 16 4 FF112233", "2 20 12 FF112233"}));
    const std::vector<uint32_t> indices(band->indices.data, band->indices.data + band->indices.count);
    // The order 0, 1, 3, 2 serves twice: as a quad it goes round the corners, and as lines its
    // pairs 0-1 and 3-2 are the two cross edges. The dark dashes' line runs therefore reuse the
    // quads' indices.
    EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.begin() + 4), (std::vector<uint32_t>{0, 1, 3, 2}));
    EXPECT_EQ(std::vector<uint32_t>(indices.begin() + 20, indices.end()),
              (std::vector<uint32_t>{0, 2, 4, 6, 8, 10, 11, 9, 7, 5, 3, 1}));
    m->drop();
}

TEST(GeometryTemplates, HalfWidthsAndPositionsAtTheEndsOfTheirRangeBuildBoundedBands)
{
    // Values a map file can hold: a half width too large to double, lines
    // from one end of the coordinate range to the other, and a line very
    // long for its half width (the piece count saturates below 32768).
    struct Case {
        const char* what;
        std::initializer_list<double> line;
        // A raw 16.16 value: 0x10000 is one unit, and 0x40000000 is 16384 units, whose double
        // already leaves the int32_t range.
        int32_t halfWidth;
    } cases[] = {
        {"largest half width", {0, 0, 40, 0}, 0x7FFFFFFF},
        {"across the whole range", {-32768, -32768, 32767.99, 32767.99, -32768, 32767.99}, 0x10000},
        {"wide band at the edge", {32000, 32000, 32767.99, 32767.99}, 0x40000000},
        {"smallest half width", {0, 0, 30000, 0}, 1},
    };
    CCommonProvider provider;
    auto* m = new CMaterial(1, 0, 0);
    m->grab();
    for (const Case& c : cases) {
        SVertexStream vs;
        fillStream(vs, c.line, false);
        SGeometryRequest r;
        r.range = SPrimitiveRun{1, 0, static_cast<uint32_t>(vs.count)};
        r.vertices = &vs;
        r.halfWidth = fixed::fromFixed16(c.halfWidth);
        r.material = m;
        for (int32_t id : {CCommonProvider::RailRoad, CCommonProvider::BoldTexturedLine}) {
            SCOPED_TRACE(std::string(c.what) + (id == CCommonProvider::RailRoad ? " railway" : " textured"));
            std::unique_ptr<IGraphics> g(provider.buildWithTemplate(id, r));
            auto* rail = dynamic_cast<CVertexBatch*>(g.get());
            auto* textured = dynamic_cast<CVertexMaterialBatch*>(g.get());
            ASSERT_TRUE(rail || textured);
            const int32_t count = rail ? rail->vertices.count : textured->vertices.count;
            EXPECT_GE(count, 4);
            // At least one quad must come out, and at most 32767 pieces with room for two more,
            // four vertices each.
            EXPECT_LE(count, 4 * (32767 + 2));
        }
    }
    m->drop();
}

TEST(GeometryTemplates, BandsBuiltFromTwoThreadsAtOnceAreTheBandsBuiltAlone)
{
    // The loading thread and the GUI thread (highlights, picking) build with
    // the same provider's templates.
    SVertexStream vs;
    fillStream(vs, {0, 0, 40, 0, 40, 30, 80, 30}, false);
    CCommonProvider provider;
    auto* m = new CMaterial(1, 0, 0);
    m->colours.fill(1, 0xFF112233u);
    m->grab();
    const SPrimitiveRun run{1, 0, 4};
    // The vertex bytes of either kind of band, for comparing whole bands; empty for another batch
    // type or a stream without data.
    auto words = [](IGraphics* g) {
        std::vector<uint8_t> out;
        auto* rail = dynamic_cast<CVertexBatch*>(g);
        auto* tex = dynamic_cast<CVertexMaterialBatch*>(g);
        const SVertexStream* v = rail ? &rail->vertices : tex ? &tex->vertices : nullptr;
        if (v && v->data)
            out.assign(v->data, v->data + static_cast<size_t>(v->count) * v->stride);
        return out;
    };
    // Reference bands, built before any thread starts and only read afterwards.
    std::vector<uint8_t> alone[2];
    for (int32_t kind : {0, 1}) {
        std::unique_ptr<IGraphics> g(provider.createLabel(kind, run, &vs, nullptr, m, F(1), 7));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->getTag(), 7u);
        alone[kind] = words(g.get());
    }
    std::atomic<int> mismatches{0};
    auto work = [&](int32_t kind) {
        for (int i = 0; i < 300; ++i) {
            std::unique_ptr<IGraphics> g(provider.createLabel(kind, run, &vs, nullptr, m, F(1), 7));
            // Threads only count differences, in an atomic since all three may add to it; the
            // expectation waits until they are joined.
            if (!g || words(g.get()) != alone[kind])
                ++mismatches;
        }
    };
    // Two threads share kind 0, so a template runs against itself as well as beside the other one.
    std::thread a(work, 0), b(work, 1), c(work, 0);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Kinds other than the two templates' build nothing.
    EXPECT_EQ(provider.createLabel(2, run, &vs, nullptr, m, F(1), 7), nullptr);
    m->drop();
}

} // namespace
} // namespace maprender_test


namespace maprender_test {
namespace {

// A memory file under a chosen name. The file is opened on the buffer of bytes, so the string must
// not change while the file is in use; the destructor drops the file before the string goes.
struct NamedFile {
    NamedFile(const std::string& text, const char16_t* name) : bytes(text)
    {
        file = vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), stringw(name), false);
    }
    ~NamedFile() { file->drop(); }
    std::string bytes;
    vxl::CMemoryFile* file;
};

TEST(ColladaProvider, RecognisesModelFilesAndKeepsTheDocumentRoot)
{
    CProviderRegistry registry;
    IContentProvider* p = registry.findProvider(1, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->providerId, 1);

    NamedFile upper("<COLLADA version=\"1.4.1\"><asset/></COLLADA>", u"house.DAE");
    NamedFile lower("<x/>", u"house.dae");
    NamedFile zipped("<x/>", u"house.dae.zip");
    EXPECT_TRUE(p->canLoad(upper.file));
    // The name decides, not the content: this file holds no Collada element and is still accepted.
    // Case is ignored, and only the last extension counts, so the zipped name is refused.
    EXPECT_TRUE(p->canLoad(lower.file));
    EXPECT_FALSE(p->canLoad(zipped.file));
    EXPECT_FALSE(p->canLoad(nullptr));

    std::unique_ptr<CSceneNodeBuilder> model(p->load(upper.file));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->owner, model.get());
    ASSERT_NE(model->attached, nullptr);
    EXPECT_NE(dynamic_cast<collada::CColladaRoot*>(model->attached.get()), nullptr);

    // Without a "COLLADA" element: an empty builder.
    std::unique_ptr<CSceneNodeBuilder> empty(p->load(lower.file));
    // A file without the element still gives a builder, so a caller tells the cases apart by
    // attached, not by a null result.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->attached, nullptr);
    EXPECT_TRUE(empty->children.empty());
}

} // namespace
} // namespace maprender_test
