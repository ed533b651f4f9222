// Nearby search on the large demo city, with its map: a proximity filter
// made afresh around a house and asked for the branches near it, nearest
// first (CreateFilter, GetObjects), next to a scan of the same branch points
// read once before timing (each branch at its house's map position, as the
// filter places it), keeping those inside the same square, nearest first.
// The places are centres of houses spread over the map. Before timing, both
// sides are asked around every place and must find the same branches, and
// something at every radius. And the geocoder naming a point next to a scan
// of every building's address point for the nearest. Both run at a
// neighbourhood's radius (2,000 map units), at the nearby search's own
// radius (150,000) and at a radius whose square holds the whole city
// (4,000,000). Figures are searches per second; ratios above 1 mean ours is
// faster (goals: >= 10 at the neighbourhood's radius, >= 1 over the whole
// city).
//
// "Show buildings" of a street of 1,000 and of 5,000 houses (the street row
// walking the street's address elements and handing them to the search
// screen), timed against a budget of 100 ms.
#include "System/ComponentBase.h"
#include "bench_city.h"
#include "cartography/carto_factory.h"
#include "cartography/carto_objects.h"
#include "cartography/carto_panels.h"
#include "cartography/geocoder.h"
#include "cartography/map_project_component.h"
#include "cartography/proximity_filter.h"
#include "core/IDataFile.h"
#include "core/QueryCache.h"
#include "database/tarn_data_file.h"
#include "database/tbl_fil.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "fixtures/city_tables.h"
#include "search/SearchInterfaces.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "System/MapInterfaces.h"
#include "ratio_reporter.h"

namespace {

namespace fc = fixtures::city;
using namespace Cartography;

constexpr int kNeighbourhood = 2000;
constexpr int kSearchRadius = 150000;
// A square of twice this side around any house holds the whole large city
// (about 2,200,000 map units across).
constexpr int kWholeCity = 4000000;

// Takes what the street row hands to the search screen.
class SearchScreen : public System::NVComponentBase, public Search::ISearchManager {
public:
    SearchScreen() : System::NVComponentBase("SearchManager") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Search::ISearchManager>(this);
    }
    void Activate() override {}
    Search::ISearchWidgetList* CreateSearchWidgetList() override { return nullptr; }
    Search::ISearchDialog* CreateSearchDialog() override { return nullptr; }
    void AddToHistory(const QString&) override {}
    QStringList GetHistory() const override { return QStringList(); }
    void OpenSearch() override {}
    void ShowSearch(const QString&, const QList<System::ASyncId>& forced) override { shown = forced.size(); }
    void LoadHistory() override {}
    int shown = 0;
};

// A place of its own.
class Place : public System::ActiveObject<System::IActiveObject> {
public:
    explicit Place(const System::SpatialPoint& p) : spatial_(new System::SpatialObject(p)) {}
    System::ActiveObjectType Type() const override { return 1; }
    System::ActiveObjectId Id() const override { return 1; }
    QString Kind() const override { return QString(); }
    boost::shared_ptr<System::ISpatialObject> SpatialObject() const override { return spatial_; }

private:
    System::ISpatialObjectPtr spatial_;
};

// A branch at one of its houses: the house's bounds and centre.
struct BranchPoint {
    int32_t id;
    System::SpatialRect bounds;
    System::SpatialPoint centre;
};

struct Env {
    QTemporaryDir dir;
    fc::city_data data;
    uint32_t street1000 = 0, street5000 = 0;
    std::vector<System::SpatialPoint> places;  // house centres to search around (ReadBranchPoints)
    std::vector<BranchPoint> branchPoints; // every branch at each of its houses, read once
    std::vector<System::ComponentHolderPtr> holders;
    kelo_bench::BenchCity* city = nullptr;
    ProximityFilterFactory* filters = nullptr;
    Geocoder* geocoder = nullptr;
    SearchScreen* search = nullptr;

    Env()
    {
        const fc::description d = fc::read_description(fc::demo_description_path());
        data = fc::generate(d, fc::generator_options::large());
        // Two long streets at the end of the table: 1,000 and 5,000 houses.
        for (uint32_t houses : {1000u, 5000u}) {
            fc::street_row s;
            s.city = 1;
            s.name = houses == 1000 ? u"Длинная" : u"Бесконечная";
            data.street.push_back(s);
            const uint32_t street = uint32_t(data.street.size());
            (houses == 1000 ? street1000 : street5000) = street;
            for (uint32_t k = 1; k <= houses; ++k) {
                fc::address_row a;
                a.street = street;
                a.building = QString::number(k).toStdU16String();
                a.map_oid = (houses == 1000 ? 15000000u : 15100000u) + k;
                a.map_x = -100000 - int32_t(k) * 25;
                a.map_y = houses == 1000 ? -100000 : -120000;
                data.address_elem.push_back(a);
            }
        }
        const std::string map = fc::city_map_file(data);
        const std::string file = fc::generate_file(d, data, std::nullopt, fc::map3d_part(map));
        const QString path = QDir(dir.path()).filePath(QStringLiteral("Large.nvdat"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(file.data(), qint64(file.size())) != qint64(file.size()))
            throw std::runtime_error("cannot write the city");
        out.close();
        city = new kelo_bench::BenchCity;
        holders.push_back(System::NVComponentBase::Register(city));
        city->Open(path);
        holders.push_back(System::NVComponentBase::Register(new MapProjectComponent));
        holders.push_back(System::NVComponentBase::Register(new CartoObjectFactory));
        geocoder = new Geocoder;
        holders.push_back(System::NVComponentBase::Register(geocoder));
        filters = new ProximityFilterFactory;
        holders.push_back(System::NVComponentBase::Register(filters));
        search = new SearchScreen;
        holders.push_back(System::NVComponentBase::Register(search));
    }
};

Env& TheEnv()
{
    static Env env;
    return env;
}

int Fil()
{
    static const int id = System::ClassRegistry::GetClassId("inf:fil");
    return id;
}

void BM_filter(benchmark::State& state)
{
    Env& env = TheEnv();
    const int radius = int(state.range(0));
    size_t i = 0, found = 0;
    for (auto _ : state) {
        env.filters->CleanCache();
        System::IActiveObjectPtr ref(new Place(env.places[i++ % env.places.size()]));
        auto filter = boost::dynamic_pointer_cast<ProximityFilter>(env.filters->CreateFilter(ref, radius));
        found += filter ? filter->GetObjects(Fil(), 1).size() : 0;
    }
    state.counters["found"] = double(found) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The branches inside the square around c, nearest first (ties by id), each
// once, at its nearest house in the square. Kept out of line, so that an
// instruction counter can tell its work apart (callgrind --toggle-collect).
__attribute__((noinline)) void ScanBranchPoints(const std::vector<BranchPoint>& points, const System::SpatialPoint& c, int radius,
                      std::vector<std::pair<int64_t, int32_t>>& near, std::vector<int32_t>& seen)
{
    near.clear();
    const int64_t x1 = int64_t(c.x) - radius, x2 = int64_t(c.x) + radius;
    const int64_t y1 = int64_t(c.y) - radius, y2 = int64_t(c.y) + radius;
    for (const BranchPoint& p : points) {
        // A house counts when its bounds meet the square, as the map's index has it.
        if (p.bounds.x1 > x2 || p.bounds.x2 < x1 || p.bounds.y1 > y2 || p.bounds.y2 < y1)
            continue;
        const int64_t dx = int64_t(p.centre.x) - c.x, dy = int64_t(p.centre.y) - c.y;
        near.emplace_back(dx * dx + dy * dy, p.id);
    }
    std::sort(near.begin(), near.end());
    // Stamps by branch id keep the first (nearest) place of each.
    const int32_t stamp = ++seen[0];
    auto out = near.begin();
    for (const auto& n : near) {
        if (size_t(n.second) >= seen.size())
            seen.resize(size_t(n.second) + 1, 0);
        if (seen[size_t(n.second)] == stamp)
            continue;
        seen[size_t(n.second)] = stamp;
        *out++ = n;
    }
    near.erase(out, near.end());
}

// Collects every house of the map with its bounds and centre.
class Houses : public IMapObjectCallback {
public:
    bool OnMapObject(const std::string&, int objectId, const System::ISpatialObjectPtr& object) override
    {
        if (object)
            found.push_back({objectId, object->GetRect(), object->GetCenter()});
        return true;
    }
    std::vector<BranchPoint> found;
};

// Every branch at each of its houses' map positions, found as the filter
// finds them (house -> address elements -> branches), read once.
void ReadBranchPoints(Env& env)
{
    auto project = System::NVComponentBase::Resolve<IMapProjectComponent>();
    Core::QueryCachePtr cache = env.city->GetQueryCache();
    TarnData::index_cursor* toAddress = cache->GetIndexCursor<TarnData::idx_map_to_addrelem>();
    TarnData::index_cursor* toBranch = cache->GetIndexCursor<TarnData::idx_addrelem_to_fil>();
    if (!project || !toAddress || !toBranch)
        throw std::runtime_error("no map or no indexes");
    Houses houses;
    project->EnumerateObjectsInRect("UMLRHOUS", System::SpatialRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
                                    0xFFFFFF, &houses);
    // The places searched around: the centres of houses spread over the
    // map, in the map's own units.
    env.places.clear();
    const size_t step = std::max<size_t>(1, houses.found.size() / 64);
    for (size_t i = 0; i < houses.found.size() && env.places.size() < 64; i += step)
        env.places.push_back(houses.found[i].centre);
    if (env.places.empty())
        throw std::runtime_error("no houses on the map");
    std::vector<BranchPoint> addresses;
    for (const BranchPoint& h : houses.found) {
        if (h.id <= 0 || !toAddress->seek(uint32_t(h.id)))
            continue;
        do
            addresses.push_back({int32_t(toAddress->value()), h.bounds, h.centre});
        while (toAddress->next());
    }
    for (const BranchPoint& a : addresses) {
        if (a.id <= 0 || !toBranch->seek(uint32_t(a.id)))
            continue;
        do
            env.branchPoints.push_back({int32_t(toBranch->value()), a.bounds, a.centre});
        while (toBranch->next());
    }
}

// With KELO_NEARBY_DUMP naming a file: the filter's answers around every
// place at the three radii written there, to compare two builds by. Per
// place and radius the branches nearest first, then, from the same filter,
// the address elements in kept order and nearest first, and from a fresh
// filter the address elements and the organisations asked first.
void DumpAnswers(Env& env, const char* path)
{
    std::FILE* out = std::fopen(path, "w");
    if (!out)
        throw std::runtime_error(std::string("cannot write ") + path);
    const int addresses = Core::InfoTypeId<TarnData::tbl_address_elem>();
    const int orgs = System::ClassRegistry::GetClassId("inf:org");
    const auto write = [out](const char* what, const ProximityFilter::Entries& list) {
        std::fprintf(out, "%s %zu:", what, list.size());
        for (const ProximityFilter::Entry& e : list)
            std::fprintf(out, " %d@%d,%d", e.id, e.position.x, e.position.y);
        std::fprintf(out, "\n");
    };
    for (int radius : {kNeighbourhood, kSearchRadius, kWholeCity}) {
        for (const System::SpatialPoint& c : env.places) {
            std::fprintf(out, "radius %d place %d,%d\n", radius, c.x, c.y);
            env.filters->CleanCache();
            System::IActiveObjectPtr ref(new Place(c));
            auto filter = boost::dynamic_pointer_cast<ProximityFilter>(env.filters->CreateFilter(ref, radius));
            write("branches", filter->GetObjects(Fil(), 1));
            write("addresses kept", filter->GetObjects(addresses, 0));
            write("addresses nearest", filter->GetObjects(addresses, 1));
            write("organisations", filter->GetObjects(orgs, 1));
            env.filters->CleanCache();
            filter = boost::dynamic_pointer_cast<ProximityFilter>(
                env.filters->CreateFilter(System::IActiveObjectPtr(new Place(c)), radius));
            write("addresses first", filter->GetObjects(addresses, 0));
            write("branches after", filter->GetObjects(Fil(), 0));
            env.filters->CleanCache();
            filter = boost::dynamic_pointer_cast<ProximityFilter>(
                env.filters->CreateFilter(System::IActiveObjectPtr(new Place(c)), radius));
            write("organisations first", filter->GetObjects(orgs, 0));
            write("branches then", filter->GetObjects(Fil(), 1));
        }
    }
    env.filters->CleanCache();
    std::fclose(out);
}

// Both sides around every place: the same branches, or the benchmark says
// where they differ and stops.
void CheckSameBranches(Env& env, int radius)
{
    std::vector<std::pair<int64_t, int32_t>> near;
    std::vector<int32_t> seen(1, 0);
    size_t total = 0;
    for (const System::SpatialPoint& c : env.places) {
        env.filters->CleanCache();
        System::IActiveObjectPtr ref(new Place(c));
        auto filter = boost::dynamic_pointer_cast<ProximityFilter>(env.filters->CreateFilter(ref, radius));
        std::vector<int32_t> ours;
        for (const ProximityFilter::Entry& e : filter->GetObjects(Fil(), 1))
            ours.push_back(e.id);
        ScanBranchPoints(env.branchPoints, c, radius, near, seen);
        std::vector<int32_t> scanned;
        for (const auto& n : near)
            scanned.push_back(n.second);
        std::sort(ours.begin(), ours.end());
        std::sort(scanned.begin(), scanned.end());
        if (ours != scanned)
            throw std::runtime_error("radius " + std::to_string(radius) + ": the filter finds " +
                                     std::to_string(ours.size()) + " branches, the scan " +
                                     std::to_string(scanned.size()));
        total += ours.size();
    }
    env.filters->CleanCache();
    // Agreeing on nothing is no comparison.
    if (total == 0) {
        const System::SpatialPoint& c = env.places.front();
        const System::SpatialRect& b = env.branchPoints.front().bounds;
        throw std::runtime_error("radius " + std::to_string(radius) + ": neither side finds a branch (first place " +
                                 std::to_string(c.x) + ", " + std::to_string(c.y) + "; first branch's house " +
                                 std::to_string(b.x1) + ", " + std::to_string(b.y1) + " to " + std::to_string(b.x2) +
                                 ", " + std::to_string(b.y2) + ")");
    }
}

// The same branch points, read once before timing; those in the square
// kept, nearest first.
void BM_brute_filter(benchmark::State& state)
{
    Env& env = TheEnv();
    const int radius = int(state.range(0));
    size_t i = 0, found = 0;
    std::vector<std::pair<int64_t, int32_t>> near;
    std::vector<int32_t> seen(env.data.fil.size() + 2, 0);
    for (auto _ : state) {
        ScanBranchPoints(env.branchPoints, env.places[i++ % env.places.size()], radius, near, seen);
        found += near.size();
    }
    state.counters["found"] = double(found) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_geocode(benchmark::State& state)
{
    Env& env = TheEnv();
    size_t i = 0, named = 0;
    for (auto _ : state) {
        const System::SpatialPoint p = env.places[i++ % env.places.size()];
        Position at;
        at.kind = 1;
        at.x = p.x + 3;
        at.y = p.y + 2;
        named += env.geocoder->Geocode(at, 2, 0).object ? 1 : 0;
    }
    state.counters["named"] = double(named) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The nearest building with a name: every address point of the city read
// and measured.
void BM_brute_geocode(benchmark::State& state)
{
    Env& env = TheEnv();
    Core::QueryCachePtr cache = env.city->GetQueryCache();
    TarnData::tbl_address_elem* table = env.city->GetDataFile()->data_part().get_table<TarnData::tbl_address_elem>();
    TarnData::tbl_address_elem::i_query_mapoid* raw = nullptr;
    TarnData::tbl_address_elem::create_query_mapoid(table, &raw);
    std::unique_ptr<TarnData::tbl_address_elem::i_query_mapoid> points(raw);
    const uint32_t rows = uint32_t(env.data.address_elem.size());
    size_t i = 0, named = 0;
    for (auto _ : state) {
        const System::SpatialPoint p = env.places[i++ % env.places.size()];
        int64_t best = INT64_MAX;
        uint32_t bestRow = 0;
        for (uint32_t r = 1; r <= rows; ++r) {
            if (points->map_oid(r) == 0 || !points->has_map_point())
                continue;
            const int64_t dx = int64_t(points->map_x()) - p.x - 3, dy = int64_t(points->map_y()) - p.y - 2;
            const int64_t d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                bestRow = r;
            }
        }
        named += bestRow ? 1 : 0;
    }
    state.counters["named"] = double(named) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_show_buildings(benchmark::State& state)
{
    Env& env = TheEnv();
    const uint32_t street = state.range(0) == 1000 ? env.street1000 : env.street5000;
    System::IActiveObjectPtr object(new CartoObjectStreet(int32_t(street), UnknownId));
    for (auto _ : state) {
        GraphicsStreetListPanel row;
        row.SetActiveObject(object);
        if (!row.HasSecondaryAction())
            state.SkipWithError("the street has no buildings");
        row.OnShowBuildings();
    }
    state.counters["buildings"] = double(env.search->shown);
}

BENCHMARK(BM_filter)->Arg(kNeighbourhood)->Arg(kSearchRadius)->Arg(kWholeCity)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_brute_filter)->Arg(kNeighbourhood)->Arg(kSearchRadius)->Arg(kWholeCity)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_geocode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_brute_geocode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_show_buildings)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        ReadBranchPoints(TheEnv());
        for (int radius : {kNeighbourhood, kSearchRadius, kWholeCity})
            CheckSameBranches(TheEnv(), radius);
        std::printf("both sides find the same branches around each of %zu places at the three radii (%zu branch points)\n",
                    TheEnv().places.size(), TheEnv().branchPoints.size());
        if (const char* dump = std::getenv("KELO_NEARBY_DUMP")) {
            DumpAnswers(TheEnv(), dump);
            std::printf("answers written to %s\n", dump);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_nearby: %s\n", e.what());
        return 1;
    }
    kelo_bench::RatioReporter reporter;
    kelo_bench::RatioReporter times("");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nsearches per second, ours / brute force (above 1: ours faster):\n");
    for (int radius : {kNeighbourhood, kSearchRadius, kWholeCity}) {
        const std::string ours = "BM_filter/" + std::to_string(radius);
        const std::string peer = "BM_brute_filter/" + std::to_string(radius);
        std::printf("  nearby branches, radius %7d: %10.0f/s  brute %10.0f/s  ratio %.2f (median of %zu)%s\n", radius,
                    reporter.figure(ours), reporter.figure(peer), reporter.ratio(ours, peer), reporter.repetitions(ours),
                    radius == kNeighbourhood ? ", goal >= 10" : radius == kWholeCity ? ", goal >= 1" : "");
    }
    std::printf("  geocode:                       %10.0f/s  brute %10.0f/s  ratio %.2f (median of %zu)\n",
                reporter.figure("BM_geocode"), reporter.figure("BM_brute_geocode"),
                reporter.ratio("BM_geocode", "BM_brute_geocode"), reporter.repetitions("BM_geocode"));
    std::printf("show buildings: see BM_show_buildings/1000 and /5000 above, budget 100 ms each\n");
    benchmark::Shutdown();
    return 0;
}

