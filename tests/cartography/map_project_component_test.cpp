#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include "cartography/map_project_component.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "fixtures/datafile_writer.h"
#include "maprender/map_context.h"
#include "engine/numbers/map_camera.h"
#include "maprender/map_file.h"
#include "maprender/space_manager.h"
#include "maprender/vx_provider.h"
#include "testkit/fake_data_file.h"

using Cartography::MapProjectComponent;
using System::NVComponentBase;

namespace {

namespace fc = fixtures::city;
namespace fd = fixtures::datafile;

struct DemoMap {
    fc::description d = fc::read_description(fc::demo_description_path());
    fc::city_data data = fc::generate(d, fc::generator_options::small());
    std::string map = fc::city_map_file(data);
    std::string city = fc::generate_file(d, data, std::nullopt, fc::map3d_part(map));
};

const DemoMap& TheDemoMap()
{
    static DemoMap m;
    return m;
}

// A bare city file: options with the given "dcw" text (none: no "opt" part)
// and the demo map inside.
std::string CityWithMode(const char* dcw)
{
    fd::part_dir top;
    if (dcw) {
        fd::options_values o;
        o.dcw = dcw;
        top.add("opt", fd::options_part(o));
    }
    top.add("map3d", fc::map3d_part(TheDemoMap().map));
    return fd::simple_file(top);
}

class MapProjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        city = new testkit::FakeDataFile("Town");
        holders.push_back(NVComponentBase::Register(city));
        project = new MapProjectComponent;
        holders.push_back(NVComponentBase::Register(project));
        ASSERT_EQ(NVComponentBase::Resolve<Cartography::IMapProjectComponent>().get(),
                  static_cast<Cartography::IMapProjectComponent*>(project));
    }
    void TearDown() override
    {
        holders.clear();
        EXPECT_EQ(MapProjectComponent::Instance, nullptr);
    }

    testkit::FakeDataFile* city = nullptr;
    MapProjectComponent* project = nullptr;
    std::list<System::ComponentHolderPtr> holders;
};

} // namespace

TEST(MapProjectFile, IsNamedAfterTheCityFileUpToItsLastDot)
{
    EXPECT_EQ(MapProjectComponent::ProjectFilePath("C:/Maps/Town.2011.nvdat"), "C:/Maps/Town.2011.vx");
    EXPECT_EQ(MapProjectComponent::ProjectFilePath("maps.d/Town"), "maps.d/Town.vx");
    EXPECT_EQ(MapProjectComponent::ProjectFilePath("/data/city.nvdat"), "/data/city.vx");
}

TEST(RealRect, InflatesByTheTruncatedSides)
{
    const Cartography::RealRect r = Cartography::RealRect::FromIntRect(System::SpatialRect(10, 20, 110, 70));
    EXPECT_EQ(r.valid, 1);
    const Cartography::RealRect g = r.Inflate(0.1f);
    EXPECT_NEAR(g.x1, 0.0, 1e-5);
    EXPECT_NEAR(g.x2, 120.0, 1e-5);
    EXPECT_NEAR(g.y1, 15.0, 1e-5);
    EXPECT_NEAR(g.y2, 75.0, 1e-5);
    Cartography::RealRect invalid;
    invalid.x2 = 5;
    EXPECT_EQ(invalid.Inflate(1.0f).x2, 5.0);
}

TEST_F(MapProjectTest, OpensLazilyFromTheCityFileOrTheProjectFileBesideIt)
{
    EXPECT_EQ(MapProjectComponent::Instance, project);
    // Nothing open yet: unset bounds, mode 3 without opening.
    EXPECT_EQ(project->GetMapMode(), 3);
    EXPECT_FALSE(project->GetMapContext());
    EXPECT_EQ(project->GetMapBounds().x1, System::kSpatialUnset);

    int changed = 0, closing = 0;
    QObject::connect(project, &MapProjectComponent::SiganlMapProjectChanged, [&] { ++changed; });
    QObject::connect(project, &MapProjectComponent::SiganlMapProjectAboutToClose, [&] { ++closing; });
    city->Open(TheDemoMap().city, std::nullopt, "Town.2011.nvdat");
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(MapProjectComponent::MapUnitScale, 0.0f);  // still closed

    // No project file beside the city: the city's own map part, mapped.
    const QString cityPath = QDir(city->Folder()).filePath("Town.2011.nvdat");
    auto context = project->GetMapContext();
    ASSERT_TRUE(context);
    ASSERT_NE(context->map(), nullptr);
    EXPECT_EQ(project->MapSourcePath(), cityPath);
    EXPECT_TRUE(project->MapSourceMapped());
    EXPECT_FLOAT_EQ(MapProjectComponent::MapUnitScale, fc::kMapUnitsPerSceneUnit);
    const System::SpatialRect fromCity = project->GetMapBounds();
    EXPECT_LT(fromCity.x1, fromCity.x2);
    EXPECT_LT(fromCity.y1, fromCity.y2);
    EXPECT_TRUE(project->ContainsPoint({fromCity.x1, fromCity.y2}));
    EXPECT_FALSE(project->ContainsPoint({fromCity.x1 - 1, fromCity.y2}));
    EXPECT_EQ(project->GetMapMode(), 3);

    city->Close();
    EXPECT_EQ(closing, 1);
    EXPECT_EQ(MapProjectComponent::MapUnitScale, 0.0f);
    EXPECT_EQ(project->GetMapBounds(), fromCity);  // kept, nothing to reopen

    // The ".vx" beside the city wins, mapped whole.
    city->Open(TheDemoMap().city, std::nullopt, "Town.2011.nvdat");
    const QString vx = QDir(city->Folder()).filePath("Town.2011.vx");
    {
        QFile f(vx);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(TheDemoMap().map.data(), static_cast<qint64>(TheDemoMap().map.size()));
    }
    ASSERT_TRUE(project->GetMapContext());
    EXPECT_EQ(project->MapSourcePath(), vx);
    EXPECT_TRUE(project->MapSourceMapped());
    EXPECT_EQ(project->GetMapBounds(), fromCity);
    city->Close();

    // A project file that cannot be mapped (empty): the city's map part under
    // the project file's name, read block by block.
    city->Open(TheDemoMap().city, std::nullopt, "Town.2011.nvdat");
    {
        QFile f(QDir(city->Folder()).filePath("Town.2011.vx"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    ASSERT_TRUE(project->GetMapContext());
    EXPECT_EQ(project->MapSourcePath(), QDir(city->Folder()).filePath("Town.2011.vx"));
    EXPECT_FALSE(project->MapSourceMapped());
    EXPECT_EQ(project->GetMapBounds(), fromCity);
}

TEST_F(MapProjectTest, TakesTheMapModeFromTheOptions)
{
    struct Case {
        const char* dcw;
        int mode;
    } cases[] = {{"2D", 1}, {"Isometric", 2}, {"isometric", 3}, {"3D", 3}, {nullptr, 3}};
    for (const Case& c : cases) {
        city->Open(CityWithMode(c.dcw), std::nullopt, "mode.nvdat");
        ASSERT_TRUE(project->GetMapContext()) << (c.dcw ? c.dcw : "no opt");
        EXPECT_EQ(project->GetMapMode(), c.mode) << (c.dcw ? c.dcw : "no opt");
        city->Close();
    }
}

TEST_F(MapProjectTest, OpensOnlyOnTheGuiThreadAndNotWithoutAMap)
{
    city->Open(TheDemoMap().city, std::nullopt, "Town.nvdat");
    std::atomic<bool> empty{false};
    std::unique_ptr<QThread> worker(QThread::create([&] { empty = !project->GetMapContext(); }));
    worker->start();
    worker->wait();
    EXPECT_TRUE(empty);
    EXPECT_TRUE(project->GetMapContext());
    city->Close();

    // A city without a map part stays closed, and asking again tries again.
    fd::part_dir top;
    top.add("opt", fd::options_part(fd::options_values()));
    city->Open(fd::simple_file(top), std::nullopt, "nomap.nvdat");
    EXPECT_FALSE(project->GetMapContext());
    EXPECT_FALSE(project->GetMapContext());
    EXPECT_EQ(project->CreateSpatialObject("UMLRHOUS", 0, 0), nullptr);
}

namespace {

// Keeps what an enumeration hands over; stops after `stopAfter` objects.
struct Collect : Cartography::IMapObjectCallback {
    int stopAfter = -1;
    std::vector<std::pair<int, System::SpatialRect>> seen;
    bool OnMapObject(const std::string& code, int id, const System::ISpatialObjectPtr& object) override
    {
        EXPECT_EQ(code, "UMLRHOUS");
        seen.emplace_back(id, object ? object->GetRect() : System::SpatialRect());
        return stopAfter < 0 || int(seen.size()) < stopAfter;
    }
};

const fc::address_row& FirstMappedAddress()
{
    for (const fc::address_row& a : TheDemoMap().data.address_elem)
        if (a.map_oid > 0 && a.is_map)
            return a;
    throw std::runtime_error("the demo city has no mapped address");
}

} // namespace

TEST_F(MapProjectTest, MapObjectsHaveTheirBoxesAsSpatialObjects)
{
    city->Open(TheDemoMap().city, std::nullopt, "Town.nvdat");
    const fc::address_row& a = FirstMappedAddress();
    System::ISpatialObjectPtr house = project->CreateSpatialObject("UMLRHOUS", int(a.map_oid), -1);
    ASSERT_TRUE(house);
    // A house is a rectangle around its address point.
    const System::SpatialPoint c = house->GetCenter();
    EXPECT_NEAR(c.x, a.map_x, 1);
    EXPECT_NEAR(c.y, a.map_y, 1);
    EXPECT_LE(house->DistanceTo({a.map_x, a.map_y}), 1);
    EXPECT_EQ(static_cast<Cartography::SpatialObjectProxy&>(*house).LayerCode(), "UMLRHOUS");

    EXPECT_FALSE(project->CreateSpatialObject("UMLRHOUS", 0xFFFFFF, -1));  // no such object
    EXPECT_FALSE(project->CreateSpatialObject("NOLAYER", int(a.map_oid), -1));
    EXPECT_FALSE(project->CreateSpatialObject("", int(a.map_oid), -1));

    // Several objects: the box around all of them.
    std::vector<const fc::address_row*> two;
    for (const fc::address_row& r : TheDemoMap().data.address_elem)
        if (r.map_oid > 0 && r.map_oid != a.map_oid && two.empty())
            two.push_back(&r);
    ASSERT_EQ(two.size(), 1u);
    auto both = project->CreateSpatialObjects("UMLRHOUS", {a.map_oid, two[0]->map_oid}, 7);
    ASSERT_TRUE(both);
    const System::SpatialRect r = both->GetRect();
    EXPECT_LE(r.x1, std::min(a.map_x, two[0]->map_x));
    EXPECT_GE(r.x2, std::max(a.map_x, two[0]->map_x));
    EXPECT_FALSE(project->CreateSpatialObjects("UMLRHOUS", {}, 7));
}

TEST_F(MapProjectTest, EnumeratesTheObjectsOfALayerInARectangle)
{
    city->Open(TheDemoMap().city, std::nullopt, "Town.nvdat");
    const fc::address_row& a = FirstMappedAddress();
    const System::SpatialRect around(a.map_x - 200, a.map_y - 200, a.map_x + 200, a.map_y + 200);

    // Every object found meets the rectangle, ids ascending, and the house
    // at the address is among them.
    Collect all;
    project->EnumerateObjectsInRect("UMLRHOUS", around, -1, &all);
    ASSERT_FALSE(all.seen.empty());
    bool found = false;
    for (size_t i = 0; i < all.seen.size(); ++i) {
        const System::SpatialRect& r = all.seen[i].second;
        EXPECT_TRUE(r.x1 <= around.x2 && around.x1 <= r.x2 && r.y1 <= around.y2 && around.y1 <= r.y2);
        if (i > 0) {
            EXPECT_LT(all.seen[i - 1].first, all.seen[i].first);
        }
        found = found || all.seen[i].first == int(a.map_oid);
    }
    EXPECT_TRUE(found);
    // Checked against every house of the city, for the small rectangle and
    // for one over the middle of the city (a small part of the layer and a
    // large one are looked up in different ways).
    Collect everything;
    project->EnumerateObjectsInRect("UMLRHOUS", System::SpatialRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), -1,
                                    &everything);
    int64_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
    for (const auto& o : everything.seen) {
        x1 = std::min<int64_t>(x1, o.second.x1), y1 = std::min<int64_t>(y1, o.second.y1);
        x2 = std::max<int64_t>(x2, o.second.x2), y2 = std::max<int64_t>(y2, o.second.y2);
    }
    const System::SpatialRect middle(int32_t(x1 + (x2 - x1) / 8), int32_t(y1 + (y2 - y1) / 8), int32_t(x2 - (x2 - x1) / 8),
                                     int32_t(y2 - (y2 - y1) / 8));
    for (const System::SpatialRect& q : {around, middle}) {
        std::vector<int> expected;
        for (const auto& o : everything.seen) {
            const System::SpatialRect& r = o.second;
            if (r.x1 <= q.x2 && q.x1 <= r.x2 && r.y1 <= q.y2 && q.y1 <= r.y2)
                expected.push_back(o.first);
        }
        Collect in;
        project->EnumerateObjectsInRect("UMLRHOUS", q, -1, &in);
        std::vector<int> ids;
        for (const auto& o : in.seen)
            ids.push_back(o.first);
        EXPECT_EQ(ids, expected);
        EXPECT_GT(ids.size(), q == around ? 0u : everything.seen.size() / 4);
    }
    // The same objects with their boxes' centres, the whole layer too.
    const System::SpatialRect whole(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    for (const System::SpatialRect& q : {around, middle, whole}) {
        Collect in;
        project->EnumerateObjectsInRect("UMLRHOUS", q, -1, &in);
        std::vector<std::pair<int, System::SpatialPoint>> expected, centres;
        for (const auto& o : in.seen)
            expected.emplace_back(o.first, System::SpatialCenter(o.second));
        size_t told = 0;
        project->ForEachCentreInRect(
            "UMLRHOUS", q, -1, [&told](size_t n) { told = n; },
            [&centres](int id, const System::SpatialPoint& c) { centres.emplace_back(id, c); });
        EXPECT_EQ(told, centres.size());
        EXPECT_TRUE(centres == expected) << centres.size() << " " << expected.size();
    }

    Collect none;
    project->EnumerateObjectsInRect("UMLRHOUS", around, 0, &none);
    EXPECT_TRUE(none.seen.empty());
    Collect two;
    project->EnumerateObjectsInRect("UMLRHOUS", around, 2, &two);
    EXPECT_EQ(two.seen.size(), std::min<size_t>(2, all.seen.size()));
    Collect first;
    first.stopAfter = 1;
    project->EnumerateObjectsInRect("UMLRHOUS", around, -1, &first);
    EXPECT_EQ(first.seen.size(), 1u);

    // At a point: the house under the address point.
    Collect at;
    project->EnumerateObjectsAt("UMLRHOUS", {a.map_x, a.map_y}, -1, &at);
    ASSERT_FALSE(at.seen.empty());
    EXPECT_EQ(at.seen.front().first == int(a.map_oid) || at.seen.size() > 1, true);

    // After the city closes nothing is found until a city opens again.
    city->Close();
    Collect closed;
    project->EnumerateObjectsInRect("UMLRHOUS", around, -1, &closed);
    EXPECT_TRUE(closed.seen.empty());
}

// The objects holding a key are those ForEachCentreInRect hands over whose
// ids are among the keys, each with its key's place, in every way a
// rectangle is looked up and under a limit; lists of keys told apart by
// their serials do not mix.
TEST_F(MapProjectTest, ObjectsHoldingAKeyAreTheObjectsInTheRectangleWithThatKey)
{
    city->Open(TheDemoMap().city, std::nullopt, "Town.nvdat");
    const fc::address_row& a = FirstMappedAddress();
    const System::SpatialRect whole(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    std::vector<uint32_t> layer;
    project->ForEachCentreInRect(
        "UMLRHOUS", whole, -1, [](size_t) {}, [&layer](int id, const System::SpatialPoint&) { layer.push_back(uint32_t(id)); });
    ASSERT_GT(layer.size(), 100u);
    const System::SpatialRect bounds = project->GetMapBounds();
    const int64_t w = int64_t(bounds.x2) - bounds.x1, h = int64_t(bounds.y2) - bounds.y1;
    const System::SpatialRect around(a.map_x - 200, a.map_y - 200, a.map_x + 200, a.map_y + 200);
    const System::SpatialRect middle(int32_t(bounds.x1 + w / 8), int32_t(bounds.y1 + h / 8), int32_t(bounds.x2 - w / 8),
                                     int32_t(bounds.y2 - h / 8));
    const System::SpatialRect inverted(around.x2, around.y2, around.x1, around.y1);
    const System::SpatialRect away(INT32_MIN, INT32_MIN, INT32_MIN + 10, INT32_MIN + 10);

    // Key lists: none, every object's id, every third id among ids no
    // object has (0 and above the map's 24 bits among them), only such ids.
    std::vector<uint32_t> third{0};
    for (size_t i = 0; i < layer.size(); i += 3) {
        third.push_back(layer[i]);
        if (i + 1 < layer.size() && layer[i + 1] > layer[i] + 1)
            third.push_back(layer[i] + 1);
    }
    third.push_back(0x1000000u + layer.front());
    third.push_back(UINT32_MAX);
    std::vector<uint32_t> absent{0};
    for (size_t i = 0; i + 1 < layer.size() && absent.size() < 50; ++i)
        if (layer[i + 1] > layer[i] + 1)
            absent.push_back(layer[i] + 1);
    const std::vector<std::vector<uint32_t>> keyLists = {{}, layer, third, absent};

    const uint64_t serial = uint64_t(1) << 62;  // far from the serials of the city's own indexes
    for (int round = 0; round < 2; ++round) {   // the second round from what the layer kept
        for (size_t list = 0; list < keyLists.size(); ++list) {
            const std::vector<uint32_t>& keys = keyLists[list];
            for (const System::SpatialRect& q : {around, middle, whole, inverted, away}) {
                for (int maxCount : {-1, 0, 3, int(layer.size() / 2)}) {
                    SCOPED_TRACE(testing::Message() << "keys " << list << " rect " << q.x1 << "," << q.y1
                                                    << " limit " << maxCount);
                    std::vector<std::tuple<int, uint32_t, System::SpatialPoint>> expected, found;
                    project->ForEachCentreInRect(
                        "UMLRHOUS", q, maxCount, [](size_t) {},
                        [&](int id, const System::SpatialPoint& c) {
                            const auto k = std::lower_bound(keys.begin(), keys.end(), uint32_t(id));
                            if (id != 0 && k != keys.end() && *k == uint32_t(id))
                                expected.emplace_back(id, uint32_t(k - keys.begin()), c);
                        });
                    size_t told = SIZE_MAX;
                    EXPECT_TRUE(project->ForEachKeyedCentreInRect(
                        "UMLRHOUS", q, maxCount, serial + list, keys, [&told](size_t n) { told = n; },
                        [&found](int id, uint32_t k, const System::SpatialPoint& c) { found.emplace_back(id, k, c); }));
                    EXPECT_EQ(told, found.size());
                    EXPECT_TRUE(found == expected) << found.size() << " found, " << expected.size() << " expected";
                    if (q == middle && maxCount < 0 && list == 1) {
                        EXPECT_GT(found.size(), layer.size() / 4);
                    }
                }
            }
        }
    }
    EXPECT_FALSE(project->ForEachKeyedCentreInRect(
        "NOLAYER", whole, -1, serial, layer, [](size_t) {}, [](int, uint32_t, const System::SpatialPoint&) {}));
}

TEST_F(MapProjectTest, SpatialQueriesFromAJobWaitForTheGuiThreadToOpenTheMap)
{
    city->Open(TheDemoMap().city, std::nullopt, "Town.nvdat");
    const fc::address_row& a = FirstMappedAddress();
    std::atomic<bool> done{false};
    System::ISpatialObjectPtr house;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        house = project->CreateSpatialObject("UMLRHOUS", int(a.map_oid), -1);
        done = true;
    }));
    worker->start();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker->wait();
    ASSERT_TRUE(house);
    EXPECT_NEAR(house->GetCenter().x, a.map_x, 1);
    EXPECT_TRUE(project->GetMapContext());
}

TEST_F(MapProjectTest, AnEnumerationStopsAtItsCountWithEachIdOnce)
{
    city->Open(TheDemoMap().city, std::nullopt, "Town.nvdat");
    const fc::address_row& a = FirstMappedAddress();
    const System::SpatialRect around(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    Collect all;
    project->EnumerateObjectsInRect("UMLRHOUS", around, -1, &all);
    ASSERT_GE(all.seen.size(), 3u);
    for (int maxCount : {1, 2, 3, int(all.seen.size()), int(all.seen.size()) + 1}) {
        SCOPED_TRACE(maxCount);
        Collect some;
        project->EnumerateObjectsInRect("UMLRHOUS", around, maxCount, &some);
        // The first ones of the whole answer, no id twice.
        ASSERT_EQ(some.seen.size(), std::min<size_t>(size_t(maxCount), all.seen.size()));
        for (size_t i = 0; i < some.seen.size(); ++i) {
            EXPECT_EQ(some.seen[i].first, all.seen[i].first);
            for (size_t j = 0; j < i; ++j)
                EXPECT_NE(some.seen[i].first, some.seen[j].first);
        }
    }
    // At a point as well.
    Collect one;
    project->EnumerateObjectsAt("UMLRHOUS", {a.map_x, a.map_y}, 1, &one);
    EXPECT_EQ(one.seen.size(), 1u);
}

TEST_F(MapProjectTest, TheCityClosingDuringALookupLeavesTheLookupWhole)
{
    city->Open(TheDemoMap().city, std::nullopt, "Town.nvdat");
    ASSERT_TRUE(project->GetMapContext());
    Collect whole;
    project->EnumerateObjectsInRect("UMLRHOUS", System::SpatialRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), -1,
                                    &whole);
    ASSERT_GE(whole.seen.size(), 2u);

    // A search job's lookup: at its first object it waits until the GUI
    // thread has closed the city, then takes the rest.
    struct Lookup : Cartography::IMapObjectCallback {
        std::atomic<bool> inside{false}, closed{false};
        std::vector<int> ids;
        bool OnMapObject(const std::string&, int id, const System::ISpatialObjectPtr& object) override
        {
            if (ids.empty()) {
                inside = true;
                while (!closed)
                    QThread::msleep(1);
            }
            ids.push_back(id);
            return bool(object);
        }
    } lookup;
    // A plain thread: its join is one the thread checker sees.
    std::thread job([&] {
        project->EnumerateObjectsInRect("UMLRHOUS", System::SpatialRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
                                        -1, &lookup);
    });
    while (!lookup.inside)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    city->Close();
    EXPECT_FALSE(project->GetMapContext());
    lookup.closed = true;
    job.join();
    // The lookup finished on the map it began with.
    ASSERT_EQ(lookup.ids.size(), whole.seen.size());
    for (size_t i = 0; i < whole.seen.size(); ++i)
        EXPECT_EQ(lookup.ids[i], whole.seen[i].first);
    // And the next one finds nothing until a city opens again.
    Collect after;
    project->EnumerateObjectsInRect("UMLRHOUS", System::SpatialRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), -1,
                                    &after);
    EXPECT_TRUE(after.seen.empty());
}

namespace {

// A map view's loading as its scene context makes it: a camera over the
// whole map at the deepest level, the space manager, and the map's content
// provider over the context's map file on the context's worker thread. The
// first tile read of a load waits there until the test lets it on or the
// view stops the job.
struct HeldLoadingView {
    explicit HeldLoadingView(std::shared_ptr<vxe::CNVMMapContext> mapContext) : context(std::move(mapContext))
    {
        const vxe::SNVMMapData& m = context->map()->data();
        auto F = [](float v) { return vxe::fixed::fromFloat(v); };
        camera = std::make_unique<vxe::vxrender::MapCamera>(
            nullptr, vxe::rect<int>(0, 0, 480, 800), vxe::fixed::fromInt(96), 1000,
            vxe::box3d<vxe::fixed>({F(m.boxMin[0]), F(m.boxMin[1]), F(0)}, {F(m.boxMax[0]), F(m.boxMax[1]), F(2000)}),
            vxe::vector3d<vxe::fixed>(F((m.boxMin[0] + m.boxMax[0]) / 2), F((m.boxMin[1] + m.boxMax[1]) / 2), F(0)));
        camera->view->groundArea.bounds = vxe::rect<vxe::fixed>(F(m.boxMin[0]), F(m.boxMin[1]), F(m.boxMax[0]), F(m.boxMax[1]));
        camera->position.z = camera->scale = F(0);
        camera->view->valid = 1;
        manager = std::make_unique<vxe::vxrender::CSpaceManager>(nullptr, camera.get(), nullptr);
        provider = new vxe::vxrender::CVXProvider(context->map()->file(), context->thread(), manager->map(),
                                                  vxe::vxrender::VXLayerFactory(), context->map()->readLock());
        provider->setTileReadHook([this] {
            std::unique_lock<std::mutex> lock(mutex);
            if (held++)
                return;
            changed.notify_all();
            // Until the test lets it on, or the view stops it as it goes.
            while (!letOn && !provider->stopped())
                changed.wait_for(lock, std::chrono::milliseconds(1));
        });
        manager->addContentProvider(provider);
    }
    // As the view goes: the registry deletes the provider, which ends its
    // job first (a held job is let on by the stop), then the context goes.
    ~HeldLoadingView() { manager->stopLoading(); }
    void Load() { manager->providers()->startLoading(manager->stageSet(), &finishes, 0); }
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::minutes(1), [this] { return held > 0; });
    }
    void LetOn()
    {
        std::lock_guard<std::mutex> lock(mutex);
        letOn = true;
        changed.notify_all();
    }
    bool WaitJobReturned()
    {
        vxe::IThread* thread = provider->thread();
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (provider->jobRunning() || (thread && thread->IsBusy())) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QThread::msleep(1);
        }
        return true;
    }

    struct Finishes : vxe::vxrender::IDynamicLoadCallback {
        void onLoadingFinished() override { ++finished; }
        void onLoadingRetry(int32_t) override {}
        std::atomic<int> finished{0};
    } finishes;
    std::shared_ptr<vxe::CNVMMapContext> context;
    std::unique_ptr<vxe::vxrender::MapCamera> camera;
    std::unique_ptr<vxe::vxrender::CSpaceManager> manager;
    vxe::vxrender::CVXProvider* provider = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    int held = 0;
    bool letOn = false;
};

} // namespace

// At exit the map screen's component goes before the map view, and at a
// city switch the component lets its map go while a view may still hold it.
// The view's loading job, held inside its first tile read, then either goes
// on after the view's own context has gone too, or is stopped by the view
// going, which waits for it: it reads bytes that are still there, for every
// source of the map, and a job let on reads the tiles it was asked for.
TEST(MapProjectRelease, AViewsLoadingJobReadsLiveBytesAfterTheComponentLetsGo)
{
    enum class Source { CityPart, ProjectFile, ProjectFileUnmappable };
    enum class Release { ComponentGoes, CityCloses };
    enum class Then { ContextGoesAndJobGoesOn, ViewGoes };
    const struct Case {
        Source source;
        Release release;
        Then then;
        const char* name;
    } cases[] = {
        {Source::CityPart, Release::ComponentGoes, Then::ContextGoesAndJobGoesOn, "city part, component goes"},
        {Source::ProjectFile, Release::ComponentGoes, Then::ContextGoesAndJobGoesOn, "project file, component goes"},
        {Source::ProjectFileUnmappable, Release::ComponentGoes, Then::ContextGoesAndJobGoesOn,
         "block reads, component goes"},
        {Source::CityPart, Release::CityCloses, Then::ContextGoesAndJobGoesOn, "city part, city closes"},
        {Source::ProjectFile, Release::CityCloses, Then::ContextGoesAndJobGoesOn, "project file, city closes"},
        {Source::ProjectFileUnmappable, Release::CityCloses, Then::ContextGoesAndJobGoesOn,
         "block reads, city closes"},
        {Source::CityPart, Release::ComponentGoes, Then::ViewGoes, "city part, component goes, view goes"},
        {Source::ProjectFile, Release::ComponentGoes, Then::ViewGoes, "project file, component goes, view goes"},
        {Source::ProjectFileUnmappable, Release::ComponentGoes, Then::ViewGoes,
         "block reads, component goes, view goes"},
        {Source::CityPart, Release::CityCloses, Then::ViewGoes, "city part, city closes, view goes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* city = new testkit::FakeDataFile("Town");
        std::list<System::ComponentHolderPtr> holders;
        holders.push_back(NVComponentBase::Register(city));
        auto* project = new MapProjectComponent;
        holders.push_back(NVComponentBase::Register(project));
        ASSERT_TRUE(NVComponentBase::Resolve<Cartography::IMapProjectComponent>());

        city->Open(TheDemoMap().city, std::nullopt, "Town.nvdat");
        const QString vx = QDir(city->Folder()).filePath("Town.vx");
        if (c.source != Source::CityPart) {
            QFile f(vx);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            if (c.source == Source::ProjectFile)
                f.write(TheDemoMap().map.data(), static_cast<qint64>(TheDemoMap().map.size()));
        }
        auto view = std::make_unique<HeldLoadingView>(project->GetMapContext());
        ASSERT_TRUE(view->context && view->context->map());
        EXPECT_EQ(project->MapSourceMapped(), c.source != Source::ProjectFileUnmappable);
        EXPECT_EQ(project->MapSourcePath(),
                  c.source == Source::CityPart ? QDir(city->Folder()).filePath("Town.nvdat") : vx);
        ASSERT_NE(view->provider->mapData(), nullptr);

        view->Load();
        ASSERT_TRUE(view->WaitHeld()) << "the job reaches its first tile read";
        if (c.release == Release::ComponentGoes) {
            holders.pop_back();
            EXPECT_EQ(MapProjectComponent::Instance, nullptr);
        } else {
            city->Close();
            EXPECT_FALSE(project->GetMapContext());
        }
        if (c.then == Then::ViewGoes) {
            // Ends once the job has read its tiles and returned.
            view.reset();
            holders.clear();
            continue;
        }
        // The view's own share of the context goes too: the provider's map
        // file is all that is left of the open map.
        view->context.reset();
        view->LetOn();
        ASSERT_TRUE(view->WaitJobReturned());
        EXPECT_EQ(view->finishes.finished.load(), 1);
        EXPECT_TRUE(view->provider->loaded());

        // Every tile of the view was read, and its objects loaded.
        const vxe::CNVMMapFile& map = *view->provider->mapData();
        const int32_t level = view->provider->level();
        const float whole[4] = {map.data().boxMin[0], map.data().boxMin[1], map.data().boxMax[0],
                                map.data().boxMax[1]};
        std::set<uint32_t> objects;
        std::vector<vxe::SMapTileItem> items;
        uint64_t tiles = 0;
        for (const vxe::SMapTileRef& t : map.collectTiles(static_cast<uint32_t>(level), whole)) {
            if (t.index < 0 || !map.readTile(static_cast<uint32_t>(level), t.index, items))
                continue;
            ++tiles;
            for (const vxe::SMapTileItem& it : items)
                objects.insert(it.object);
        }
        EXPECT_GT(tiles, 0u);
        EXPECT_EQ(view->provider->tilesRead(), tiles);
        EXPECT_EQ(static_cast<size_t>(view->provider->objectCount()), objects.size());
        view.reset();
        holders.clear();
    }
}
