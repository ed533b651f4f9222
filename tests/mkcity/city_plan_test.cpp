// The demo city's town plan as the directory and the map see it: every
// address stands on its street, at the house of its number, the houses of a
// street numbered along it (odd on one side, even on the other); the
// street names on the map run along their streets and stop before the
// street ends; the city file carries a geographic reference that puts the
// city where the README says it is.
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/CoordinateTransformationMath.h"
#include "database/tarn_data_file.h"
#include "engine/foundation/files.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "fixtures/city_plan.h"
#include "maprender/map_file.h"
#include "testkit/temp_files.h"

namespace city_plan_test {
namespace {

using namespace fixtures::city;
using namespace vxe;

struct Pt {
    double x, y;
};
using Line = std::vector<Pt>;

double SegmentDistance(Pt p, Pt a, Pt b, double* along = nullptr)
{
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    if (along)
        *along = t * std::sqrt(l2);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// The distance from a point to a line and the arc length of the nearest
// point on it.
double Distance(const Line& line, Pt p, double* at = nullptr)
{
    double best = 1e300, s = 0;
    for (size_t i = 1; i < line.size(); ++i) {
        double along = 0;
        const double d = SegmentDistance(p, line[i - 1], line[i], &along);
        if (d < best) {
            best = d;
            if (at)
                *at = s + along;
        }
        s += std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
    }
    return best;
}

double Length(const Line& line)
{
    double s = 0;
    for (size_t i = 1; i < line.size(); ++i)
        s += std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
    return s;
}

// A city of one size, its map project file and the lines of its layers in
// metres (map coordinates are centimetres, scene units kilometres).
struct City {
    explicit City(const generator_options& o)
        : d(read_description(demo_description_path())), data(generate(d, o)), bytes(city_map_file(data))
    {
        file = vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), stringw(u"city.vx"), false);
        map = std::make_unique<CNVMMapFile>(file, nullptr);
    }
    ~City()
    {
        map.reset();
        file->drop();
    }
    description d;
    city_data data;
    std::string bytes;
    vxl::CMemoryFile* file = nullptr;
    std::unique_ptr<CNVMMapFile> map;

    // Every object of a layer: its identifier, the points of its first
    // primitive in metres, and that primitive.
    struct Object {
        uint32_t id;
        Line line;
        SMapPrimitive primitive;
        int32_t textResource;
    };
    std::vector<Object> Objects(const char* code) const
    {
        std::vector<Object> out;
        for (uint32_t l = 0; l < map->layerCount(); ++l) {
            const SMapLayerDescriptor& layer = map->layer(l);
            if (layer.code != code)
                continue;
            std::vector<SMapObjectRecord> records;
            map->readAttributeTable(layer, records);
            std::map<int32_t, std::vector<uint8_t>> blocks;
            auto block = [&](int32_t i) -> const std::vector<uint8_t>& {
                auto it = blocks.find(i);
                if (it == blocks.end()) {
                    it = blocks.emplace(i, std::vector<uint8_t>()).first;
                    map->readResourceBlock(static_cast<uint32_t>(i), it->second);
                }
                return it->second;
            };
            for (const SMapObjectRecord& r : records) {
                std::vector<SMapPrimitive> prims;
                if (!map->readPrimitives(layer, r.firstPrimitive, r.primitiveCount, prims) || prims.empty())
                    continue;
                const auto& v = block(r.vertexResource);
                const auto& ix = block(prims[0].indexResource);
                Object o{r.id, {}, prims[0], r.textResource};
                for (uint32_t k = 0; k < prims[0].indexCount; ++k) {
                    uint32_t i = 0;
                    std::memcpy(&i, ix.data() + 4 * (size_t(prims[0].firstIndex) + k), 4);
                    float xy[2];
                    std::memcpy(xy, v.data() + 8 * (size_t(r.firstVertex) + i), 8);
                    o.line.push_back({xy[0] * 1000.0, xy[1] * 1000.0});
                }
                out.push_back(std::move(o));
            }
        }
        return out;
    }
    // The text of a label: its primitive's element of the object's text
    // block, a byte offset to a NUL-terminated UTF-16 text.
    std::u16string Text(const Object& o) const
    {
        std::vector<uint8_t> raw;
        std::u16string out;
        if (o.textResource < 0 || !map->readResourceBlock(static_cast<uint32_t>(o.textResource), raw))
            return out;
        for (size_t i = o.primitive.value; i + 1 < raw.size(); i += 2) {
            const char16_t c = char16_t(raw[i] | raw[i + 1] << 8);
            if (!c)
                break;
            out.push_back(c);
        }
        return out;
    }
};

City& Small()
{
    static City c(generator_options::small());
    return c;
}

TEST(DemoCityPlan, EveryAddressStandsOnItsStreetAtTheHouseOfItsNumber)
{
    for (uint32_t size : {40u, 1000u}) {
        City local(generator_options::of_size(size));
        City& c = size == 40 ? Small() : local;
        SCOPED_TRACE("organisations " + std::to_string(size));
        const city_plan plan = plan_of(c.data);
        // The street lines of the map, by street record.
        std::map<uint32_t, Line> lines;
        std::map<uint32_t, uint32_t> street_of_line;
        for (const auto& sl : c.data.indexes.at("street_to_map"))
            street_of_line[sl.second.front()] = sl.first;
        for (const City::Object& o : c.Objects("UMLRULIC"))
            lines[street_of_line.at(o.id)] = o.line;
        ASSERT_EQ(lines.size(), c.data.street.size());

        // Per street and side, the arc position of the last number seen.
        std::map<std::pair<uint32_t, int>, double> last;
        std::map<uint32_t, uint32_t> number;
        for (const address_row& a : c.data.address_elem) {
            const uint32_t k = ++number[a.street];
            SCOPED_TRACE("street " + std::to_string(a.street) + " house " + std::to_string(k));
            // The directory's house number is the house's place in the row.
            EXPECT_EQ(std::stoul(QString::fromStdU16String(a.building).toStdString()), k);
            const plan_house& h = plan.houses.at(plan.street_houses.at(a.street - 1).at(k - 1));
            EXPECT_EQ(h.street, a.street);
            EXPECT_EQ(h.number, k);
            // The address point is the house's middle, beside the street's
            // line on the map, its front at the kerb.
            const Pt p{a.map_x / 100.0, a.map_y / 100.0};
            const plan_street& st = plan.streets.at(a.street - 1);
            double at = 0;
            EXPECT_NEAR(Distance(lines.at(a.street), p, &at), st.width / 2 + 4 + 6, 0.5);
            // Numbers grow along the street on each side (the embankment has
            // one side only).
            const double side = [&] {
                Pt q{}, r{};
                double s = 0;
                for (size_t i = 1; i < lines[a.street].size(); ++i) {
                    const Line& l = lines[a.street];
                    const double seg = std::hypot(l[i].x - l[i - 1].x, l[i].y - l[i - 1].y);
                    if (at <= s + seg || i + 1 == l.size()) {
                        q = l[i - 1];
                        r = l[i];
                        break;
                    }
                    s += seg;
                }
                return (r.x - q.x) * (p.y - q.y) - (r.y - q.y) * (p.x - q.x);
            }();
            const auto key = std::make_pair(a.street, side > 0 ? 1 : 0);
            if (last.count(key)) {
                EXPECT_GT(at, last[key]);
            }
            last[key] = at;
        }
    }
}

TEST(DemoCityPlan, StreetNamesRunAlongTheirStreetsAndStopBeforeTheirEnds)
{
    City& c = Small();
    std::map<std::u16string, std::vector<Line>> streets;
    std::map<uint32_t, uint32_t> street_of_line;
    for (const auto& sl : c.data.indexes.at("street_to_map"))
        street_of_line[sl.second.front()] = sl.first;
    for (const City::Object& o : c.Objects("UMLRULIC"))
        streets[c.data.street.at(street_of_line.at(o.id) - 1).name].push_back(o.line);
    for (const char* layer : {"UMLRULBL", "UMLRRLBL"}) {
        const auto labels = c.Objects(layer);
        ASSERT_FALSE(labels.empty()) << layer;
        for (const City::Object& l : labels) {
            ASSERT_EQ(l.primitive.type, 0x11u); // text along its line
            const std::u16string name = c.Text(l);
            EXPECT_EQ(l.primitive.value % 2, 0u);
            if (!streets.count(name))
                continue; // a country road's name
            SCOPED_TRACE(QString::fromStdU16String(name).toStdString());
            // Every point of the label's line lies on a street of that name,
            // whose ends lie beyond the label's ends.
            bool on = false;
            for (const Line& s : streets[name]) {
                bool all = true;
                double first = 0, last = 0;
                for (const Pt& p : l.line)
                    all = all && Distance(s, p) < 0.5;
                Distance(s, l.line.front(), &first);
                Distance(s, l.line.back(), &last);
                const double total = Length(s);
                on = on || (all && std::min(first, last) > 5 && std::max(first, last) < total - 5);
            }
            EXPECT_TRUE(on);
            // Read left to right.
            EXPECT_LE(l.line.front().x, l.line.back().x);
        }
    }
}

TEST(DemoCityPlan, DistrictsHaveTheirNamesAndHousesRiseTowardsTheCentre)
{
    City& c = Small();
    std::vector<std::u16string> names;
    for (const City::Object& l : c.Objects("UMLRBOUN"))
        names.push_back(c.Text(l));
    std::sort(names.begin(), names.end());
    std::vector<std::u16string> districts;
    for (const district_row& d : c.data.district)
        districts.push_back(d.name);
    std::sort(districts.begin(), districts.end());
    EXPECT_EQ(names, districts);

    const city_plan plan = plan_of(c.data);
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> range; // district -> lowest, highest
    for (const plan_house& h : plan.houses) {
        auto& r = range.emplace(h.district, std::make_pair(h.floors, h.floors)).first->second;
        r.first = std::min(r.first, h.floors);
        r.second = std::max(r.second, h.floors);
    }
    // The centre (district 1) stands taller than the south bank (3) and the
    // towns around the city (0).
    EXPECT_GT(range.at(1).second, range.at(3).second);
    EXPECT_GT(range.at(1).first, range.at(0).second);
    // The building table's floors follow the districts too.
    std::map<uint32_t, uint32_t> floors;
    for (const bld_info_row& b : c.data.bld_info)
        floors[b.map_oid] = b.elev_min + b.elev_add;
    for (const plan_house& h : plan.houses) {
        if (!h.street || !h.number)
            continue;
        const address_row* a = nullptr;
        uint32_t k = 0;
        for (const address_row& r : c.data.address_elem)
            if (r.street == h.street && ++k == h.number) {
                a = &r;
                break;
            }
        ASSERT_NE(a, nullptr);
        auto it = floors.find(a->map_oid);
        if (it == floors.end())
            continue;
        EXPECT_GE(it->second, range.at(h.district).first);
        EXPECT_LE(it->second, h.district == 1 ? 16u : 9u);
    }
}

// The README's line about the demo city: its box in degrees and the point a
// GPS feed can be pointed at.
struct ReadmeGeography {
    double south = 0, north = 0, west = 0, east = 0, lat = 0, lon = 0;
    bool found = false;
};

ReadmeGeography ReadReadme()
{
    ReadmeGeography g;
    QFile f(QStringLiteral(KELO_SOURCE_DIR "/README.md"));
    if (!f.open(QIODevice::ReadOnly))
        return g;
    const QString text = QString::fromUtf8(f.readAll());
    const QRegularExpression box(QStringLiteral("from ([0-9.]+)° N, ([0-9.]+)° E to ([0-9.]+)° N, ([0-9.]+)° E"));
    const QRegularExpression point(QStringLiteral("at ([0-9.]+)° N, ([0-9.]+)° E"));
    const auto b = box.match(text);
    const auto p = point.match(text);
    if (!b.hasMatch() || !p.hasMatch())
        return g;
    g.south = b.captured(1).toDouble();
    g.west = b.captured(2).toDouble();
    g.north = b.captured(3).toDouble();
    g.east = b.captured(4).toDouble();
    g.lat = p.captured(1).toDouble();
    g.lon = p.captured(2).toDouble();
    g.found = true;
    return g;
}

TEST(DemoCityPlan, TheCityFileCarriesAGeographicReferenceThatPutsTheCityWhereTheReadmeSays)
{
    City& c = Small();
    testkit::TempFolder dir;
    const QString path = dir.Write(QStringLiteral("city.nvdat"), generate_file(c.d, c.data));
    ASSERT_FALSE(path.isEmpty());
    TarnData::tarn_data_file file(path.toStdU16String(), TarnData::crc_check::verify);
    const auto& msref = file.opt_part().msref;
    ASSERT_FALSE(msref.text.empty());
    nvCoordinateTransformation::NvCoordinateTransformation t;
    t.SetProjection(msref.text, msref.scale_x, msref.scale_y, msref.offset_x, msref.offset_y);
    EXPECT_EQ(t.GetZoneName(), QByteArray("34N"));

    const ReadmeGeography g = ReadReadme();
    ASSERT_TRUE(g.found) << "the README states the demo city's box and point in degrees";
    // Every address lies inside the README's box; north is up.
    for (const address_row& a : c.data.address_elem) {
        nvCoordinateTransformation::GeoPoint geo{};
        ASSERT_TRUE(t.LocalToGeo({a.map_x, a.map_y}, geo));
        EXPECT_GE(geo.latitude, g.south);
        EXPECT_LE(geo.latitude, g.north);
        EXPECT_GE(geo.longitude, g.west);
        EXPECT_LE(geo.longitude, g.east);
    }
    const address_row& a = c.data.address_elem.front();
    nvCoordinateTransformation::GeoPoint here{}, south{};
    ASSERT_TRUE(t.LocalToGeo({a.map_x, a.map_y}, here));
    ASSERT_TRUE(t.LocalToGeo({a.map_x, a.map_y + 100000}, south)); // a kilometre down the map
    EXPECT_NEAR(here.latitude - south.latitude, 1000.0 / 111300.0, 0.0002);
    // The README's point lies on a street of the map, within its carriageway.
    nvCoordinateTransformation::LocalPoint local{};
    ASSERT_TRUE(t.GeoToLocal({g.lon, g.lat}, local));
    const Pt p{local.x / 100.0, local.y / 100.0};
    double nearest = 1e300;
    for (const City::Object& o : c.Objects("UMLRULIC"))
        nearest = std::min(nearest, Distance(o.line, p));
    EXPECT_LT(nearest, 6.0);
}

TEST(DemoCityPlan, TheSameSizeGivesTheSameMap)
{
    const description d = read_description(demo_description_path());
    const generator_options o = generator_options::of_size(700);
    EXPECT_EQ(city_map_file(generate(d, o)), city_map_file(generate(d, o)));
}

} // namespace
} // namespace city_plan_test
