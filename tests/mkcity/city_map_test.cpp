// The demo city's map project: made from the same city model as the data
// file, so that every branch's map point lies inside its building, and
// written by mkcity beside the city and inside it.
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "database/tarn_data_file.h"
#include "engine/foundation/files.h"
#include "engine/foundation/map_block_read_file.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "maprender/map_context.h"
#include "maprender/map_file.h"
#include "stylelib/symbol_container.h"

namespace {

using namespace fixtures::city;
using namespace vxe;

struct CityMap {
    description d = read_description(demo_description_path());
    city_data data = generate(d, generator_options::small());
    std::string bytes = city_map_file(data);
    vxl::CMemoryFile* file = vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), stringw(u"city.vx"), false);
    CNVMMapFile map{file, nullptr};
    ~CityMap() { file->drop(); }

    int layer(const char* code) const
    {
        for (uint32_t i = 0; i < map.layerCount(); ++i)
            if (map.layer(i).code == code)
                return static_cast<int>(i);
        return -1;
    }
};

CityMap& TheMap()
{
    static CityMap m;
    return m;
}

std::vector<float> floatsOf(const std::vector<uint8_t>& b)
{
    std::vector<float> f(b.size() / 4);
    if (!f.empty())
        std::memcpy(f.data(), b.data(), f.size() * 4);
    return f;
}
std::vector<uint32_t> wordsOf(const std::vector<uint8_t>& b)
{
    std::vector<uint32_t> w(b.size() / 4);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 | uint32_t(b[4 * i + 3]) << 24;
    return w;
}

// Even-odd test of a point against a polygon (in integer map units).
bool inside(const std::vector<std::pair<double, double>>& poly, double x, double y)
{
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto& a = poly[i];
        const auto& b = poly[j];
        if ((a.second > y) != (b.second > y) && x < (b.first - a.first) * (y - a.second) / (b.second - a.second) + a.first)
            in = !in;
    }
    return in;
}

TEST(DemoCityMap, EveryBranchLiesInsideItsBuilding)
{
    CityMap& m = TheMap();
    ASSERT_TRUE(m.map.isValid());
    const int houses = m.layer("UMLRHOUS");
    ASSERT_GE(houses, 0);
    const SMapLayerDescriptor& layer = m.map.layer(static_cast<uint32_t>(houses));
    std::vector<uint8_t> raw;
    const auto& filAddresses = m.data.indexes.at("fil_to_addrelem");
    ASSERT_EQ(filAddresses.size(), m.data.fil.size()) << "every branch has an address";
    std::map<int32_t, std::vector<float>> vertices;
    std::map<int32_t, std::vector<uint32_t>> indices;
    size_t checked = 0;
    for (const auto& fa : filAddresses)
        for (uint32_t addressRecord : fa.second) {
            const address_row& a = m.data.address_elem.at(addressRecord - 1);
            SCOPED_TRACE("branch " + std::to_string(fa.first) + " house " + std::to_string(a.map_oid));
            SMapObjectRecord r;
            ASSERT_TRUE(m.map.findAttributeRecord(layer, a.map_oid, r));
            std::vector<SMapPrimitive> prims;
            ASSERT_TRUE(m.map.readPrimitives(layer, r.firstPrimitive, r.primitiveCount, prims));
            // The area (a triangle fan, the roof near the ground) and its
            // outline (a line loop, the walls).
            ASSERT_EQ(prims.size(), 2u);
            EXPECT_EQ(prims[0].type, 5u);
            EXPECT_EQ(prims[1].type, 2u);
            EXPECT_EQ(prims[1].indexCount, prims[0].indexCount);
            if (!vertices.count(r.vertexResource)) {
                ASSERT_TRUE(m.map.readResourceBlock(r.vertexResource, raw));
                vertices[r.vertexResource] = floatsOf(raw);
            }
            if (!indices.count(prims[0].indexResource)) {
                ASSERT_TRUE(m.map.readResourceBlock(prims[0].indexResource, raw)); // packed
                indices[prims[0].indexResource] = wordsOf(raw);
            }
            const auto& v = vertices[r.vertexResource];
            const auto& ix = indices[prims[0].indexResource];
            std::vector<std::pair<double, double>> outline;
            for (uint32_t k = 0; k < prims[0].indexCount; ++k) {
                const uint32_t vertex = r.firstVertex + ix.at(prims[0].firstIndex + k);
                ASSERT_LT(vertex, r.firstVertex + r.vertexCount);
                outline.emplace_back(v.at(2 * vertex) * kMapUnitsPerSceneUnit, v.at(2 * vertex + 1) * kMapUnitsPerSceneUnit);
            }
            EXPECT_TRUE(inside(outline, a.map_x, a.map_y)) << a.map_x << "," << a.map_y;

            // The loader finds the building in the tile under the point at
            // the deepest level.
            const float x = a.map_x / kMapUnitsPerSceneUnit, y = a.map_y / kMapUnitsPerSceneUnit;
            const float rect[4] = {x, y, x + 0.01f, y + 0.01f};
            bool found = false;
            for (const SMapTileRef& t : m.map.collectTiles(m.map.levelCount() - 1, rect)) {
                std::vector<SMapTileItem> items;
                ASSERT_TRUE(m.map.readTile(t.level, t.index, items));
                for (const SMapTileItem& it : items)
                    found = found || (it.layer == houses && it.object == a.map_oid);
            }
            EXPECT_TRUE(found);
            ++checked;
        }
    EXPECT_GE(checked, m.data.fil.size());
}

TEST(DemoCityMap, EveryMapObjectOfTheTablesIsOnTheMap)
{
    CityMap& m = TheMap();
    auto has = [&](const char* code, uint32_t oid) {
        SMapObjectRecord r;
        const int L = m.layer(code);
        return L >= 0 && m.map.findAttributeRecord(m.map.layer(static_cast<uint32_t>(L)), oid, r) && r.id == oid;
    };
    for (const city_row& c : m.data.city)
        EXPECT_TRUE(has("UMLRCITY", c.map_oid)) << c.map_oid;
    for (const district_row& d : m.data.district)
        EXPECT_TRUE(has("UMLRADM0", d.map_oid)) << d.map_oid;
    for (const geo_row& g : m.data.geo_umlrulic)
        EXPECT_TRUE(has("UMLRULIC", g.map_oid)) << g.map_oid;
    for (const geo_row& g : m.data.geo_umlrroad)
        EXPECT_TRUE(has("UMLRROAD", g.map_oid)) << g.map_oid;
    for (const geo_row& g : m.data.geo_umlrostp)
        EXPECT_TRUE(has("UMLROSTP", g.map_oid)) << g.map_oid;
    for (const geo_row& g : m.data.geo_umlrhous)
        EXPECT_TRUE(has("UMLRHOUS", g.map_oid)) << g.map_oid;
    for (const named_row& j : m.data.jdstan)
        EXPECT_TRUE(has("UMLRJDST", j.map_oid)) << j.map_oid;
    for (const sight_row& s : m.data.sight)
        EXPECT_TRUE(has("UMLRPOIS", s.map_oid)) << s.map_oid;
    // A building's height rides on its house primitives: 3 metres a floor
    // in 16.16 scene units (a kilometre each), so one floor is 196.
    const SMapLayerDescriptor& houses = m.map.layer(static_cast<uint32_t>(m.layer("UMLRHOUS")));
    for (const bld_info_row& b : m.data.bld_info) {
        SMapObjectRecord r;
        std::vector<SMapPrimitive> prims;
        ASSERT_TRUE(m.map.findAttributeRecord(houses, b.map_oid, r));
        ASSERT_TRUE(m.map.readPrimitives(houses, r.firstPrimitive, r.primitiveCount, prims));
        ASSERT_EQ(prims.size(), 2u);
        const uint32_t floors = std::max(1u, b.elev_min + b.elev_add);
        EXPECT_NEAR(prims[0].value, floors * 196.608, 1.0) << b.map_oid;
        if (floors == 1) {
            EXPECT_EQ(prims[0].value, 196u);
        }
        EXPECT_EQ(prims[1].value, prims[0].value);
    }
    // Every piece of a route between two stops of one route: drawn by the
    // map in the transport-line layer, and in the layer its route object
    // reads ("UMLRZVEN" for a tram, "UMLAZVEN" for every other kind).
    std::map<int, size_t> piecesOfKind;
    for (const auto& sp : m.data.indexes.at("segment_to_map")) {
        const uint32_t route = m.data.tr_segment.at(sp.first - 1).route;
        const int kind = int(m.data.tr_route.at(route - 1).type);
        for (uint32_t oid : sp.second) {
            EXPECT_TRUE(has("UMLRZVEN", oid)) << oid;
            EXPECT_EQ(has("UMLAZVEN", oid), kind != 3) << oid;
            ++piecesOfKind[kind];
        }
    }
    EXPECT_GT(piecesOfKind[3], 0u);
    EXPECT_GT(piecesOfKind[1], 0u);
}

// A route shown on the map is drawn right above the highest of the plain
// (frame type 0) layers "UMLRZVEN", "UMLRJELD", "UMLRMOST" and "UMLRULIC":
// the map's own transport lines must be that layer, never drawn above the
// route. So the bus routes' own pieces stand in a layer whose scale range no
// camera reaches.
TEST(DemoCityMap, TheMapDrawsItsTransportLinesUnderARouteShownOnIt)
{
    CityMap& m = TheMap();
    const int lines = m.layer("UMLRZVEN"), pieces = m.layer("UMLAZVEN");
    ASSERT_GE(lines, 0);
    ASSERT_GE(pieces, 0);
    int32_t setTop = -1;
    for (const char* code : {"UMLRZVEN", "UMLRJELD", "UMLRMOST", "UMLRULIC"})
        if (m.layer(code) >= 0 && m.map.layer(uint32_t(m.layer(code))).type == 0)
            setTop = std::max(setTop, m.map.layer(uint32_t(m.layer(code))).order);
    EXPECT_EQ(m.map.layer(uint32_t(lines)).type, 0);
    EXPECT_EQ(m.map.layer(uint32_t(lines)).order, setTop);
    const SMapLayerDescriptor& hidden = m.map.layer(uint32_t(pieces));
    for (float scale : {100.0f, 1000.0f, 30000.0f, 400000.0f, 1e9f})
        EXPECT_TRUE(scale <= hidden.minScale || scale > hidden.maxScale) << scale;
    EXPECT_GT(hidden.maxScale, 0.0f); // 0 would mean no upper bound
}

TEST(DemoCityMap, SettingsPlaceTheWholeCity)
{
    CityMap& m = TheMap();
    const auto& s = m.map.settings();
    ASSERT_EQ(s.size(), 48u);
    // The map view's unit scale: (distance scale x 1000) x 0.1.
    EXPECT_NEAR(s[39] * 1000.0f * 0.1f, kMapUnitsPerSceneUnit, 1e-4);
    for (const address_row& a : m.data.address_elem) {
        EXPECT_GE(a.map_x, s[41] * kMapUnitsPerSceneUnit);
        EXPECT_GE(a.map_y, s[42] * kMapUnitsPerSceneUnit);
        EXPECT_LE(a.map_x, s[44] * kMapUnitsPerSceneUnit);
        EXPECT_LE(a.map_y, s[45] * kMapUnitsPerSceneUnit);
    }
    EXPECT_EQ(m.map.levelCount(), 8u);
    // The styles of the land, blocks, water, roads and their edges, houses,
    // transport and names.
    EXPECT_EQ(m.map.readStyleNames().size(), 34u);
}

TEST(DemoCityMap, MkcityWritesTheProjectBesideAndInsideTheCity)
{
    const QString mkcity = QStringLiteral(KELO_BINARY_DIR "/bin/mkcity");
    if (!QFileInfo::exists(mkcity))
        GTEST_SKIP() << "mkcity not built";
    QTemporaryDir dir;
    const QString city = dir.filePath("Town.2011.nvdat");
    QProcess p;
    p.start(mkcity, {QStringLiteral("--dictionary"), QStringLiteral("none"), city});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0);
    QFile vx(dir.filePath("Town.2011.vx"));
    ASSERT_TRUE(vx.open(QIODevice::ReadOnly));
    const QByteArray beside = vx.readAll();
    EXPECT_EQ(std::string(beside.constData(), size_t(beside.size())), TheMap().bytes);

    TarnData::tarn_data_file file(city.toStdU16String(), TarnData::crc_check::verify);
    const unicore::data_view part = file.map3d_map_part();
    ASSERT_EQ(part.length(), uint32_t(beside.size()));
    std::string inside(part.length(), '\0');
    part.read_exact(0, &inside[0], part.length());
    EXPECT_EQ(inside, TheMap().bytes);
    EXPECT_NO_THROW(file.graphlib_ng_part());

    // The map view's fall-back: the map read through the data file's part.
    vxl::CMapBlockReadFile* block = new vxl::CMapBlockReadFile(part, stringw(u"Town.2011.vx"));
    CNVMMapContext context(block, nullptr, nullptr);
    block->drop();
    ASSERT_NE(context.map(), nullptr);
    EXPECT_EQ(context.map()->layerCount(), static_cast<uint32_t>(kCityMapLayerCount));

    // The city's style library, read from the graphics library part: a
    // symbol for every style of the map.
    auto styles = vxe::makeFileDiskFolder(file.graphlib_ng_part());
    vxe::SymbolContainer container(nullptr, nullptr, &context, styles, u"default.style");
    const uint32_t styleCount = static_cast<uint32_t>(context.map()->readStyleNames().size());
    ASSERT_EQ(styleCount, 34u);
    for (uint32_t i = 0; i < styleCount; ++i)
        EXPECT_NE(container.findById(i), container.defaultSymbol()) << i;
    EXPECT_EQ(map_project_path_for("C:/Maps/Town.2011.nvdat"), "C:/Maps/Town.2011.vx");
    EXPECT_EQ(map_project_path_for("maps.d/Town"), "maps.d/Town.vx");
}

} // namespace
