// Nearby search on the large demo city, with its map: a proximity filter
// made afresh around a house and asked for the branches near it, nearest
// first (CreateFilter, GetObjects), next to the brute-force scan that reads
// every branch's map point from the city file and keeps those inside the
// same square, nearest first; and the geocoder naming a point next to a
// scan of every building's address point for the nearest. Both run at a
// neighbourhood's radius (2,000 map units) and at the nearby search's own
// radius (150,000, which covers the whole demo city). Figures are searches
// per second; ratios above 1 mean ours is faster (goal: >= 10 at the
// neighbourhood's radius).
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
#include <stdexcept>
#include <string>
#include <vector>

#include "ratio_reporter.h"

namespace {

namespace fc = fixtures::city;
using namespace Cartography;

constexpr int kNeighbourhood = 2000;
constexpr int kSearchRadius = 150000;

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

struct Env {
    QTemporaryDir dir;
    fc::city_data data;
    uint32_t street1000 = 0, street5000 = 0;
    std::vector<System::SpatialPoint> places;  // address points to search around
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
        for (size_t i = 0; i < data.address_elem.size() && places.size() < 64; i += 97)
            if (data.address_elem[i].map_oid)
                places.emplace_back(data.address_elem[i].map_x, data.address_elem[i].map_y);
        if (places.empty())
            throw std::runtime_error("no houses");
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

// Every branch's map point read from the city file; those in the square
// kept, nearest first.
void BM_brute_filter(benchmark::State& state)
{
    Env& env = TheEnv();
    const int radius = int(state.range(0));
    Core::QueryCachePtr cache = env.city->GetQueryCache();
    TarnData::tbl_fil::i_query_cardscan* card = cache->GetQuery<Core::QuerySlot::FilCardscan>();
    const uint32_t branches = uint32_t(env.data.fil.size());
    size_t i = 0, found = 0;
    std::vector<std::pair<int64_t, uint32_t>> near;
    for (auto _ : state) {
        const System::SpatialPoint c = env.places[i++ % env.places.size()];
        near.clear();
        for (uint32_t f = 1; f <= branches; ++f) {
            if (!card->select(f) || !card->has_map_point())
                continue;
            const int64_t dx = int64_t(card->map_x()) - c.x, dy = int64_t(card->map_y()) - c.y;
            if (std::llabs(dx) <= radius && std::llabs(dy) <= radius)
                near.emplace_back(dx * dx + dy * dy, f);
        }
        std::sort(near.begin(), near.end());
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

BENCHMARK(BM_filter)->Arg(kNeighbourhood)->Arg(kSearchRadius)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_brute_filter)->Arg(kNeighbourhood)->Arg(kSearchRadius)->Unit(benchmark::kMicrosecond);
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
        TheEnv();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_nearby: %s\n", e.what());
        return 1;
    }
    kelo_bench::RatioReporter reporter;
    kelo_bench::RatioReporter times("");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nsearches per second, ours / brute force (above 1: ours faster):\n");
    for (int radius : {kNeighbourhood, kSearchRadius}) {
        const std::string ours = "BM_filter/" + std::to_string(radius);
        const std::string peer = "BM_brute_filter/" + std::to_string(radius);
        std::printf("  nearby branches, radius %6d: %10.0f/s  brute %10.0f/s  ratio %.2f (median of %zu)%s\n", radius,
                    reporter.figure(ours), reporter.figure(peer), reporter.ratio(ours, peer),
                    reporter.repetitions(ours), radius == kNeighbourhood ? ", goal >= 10" : "");
    }
    std::printf("  geocode:                       %10.0f/s  brute %10.0f/s  ratio %.2f (median of %zu)\n",
                reporter.figure("BM_geocode"), reporter.figure("BM_brute_geocode"),
                reporter.ratio("BM_geocode", "BM_brute_geocode"), reporter.repetitions("BM_geocode"));
    std::printf("show buildings: see BM_show_buildings/1000 and /5000 above, budget 100 ms each\n");
    benchmark::Shutdown();
    return 0;
}

