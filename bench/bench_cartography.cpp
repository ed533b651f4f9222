// Map objects on the small demo city: a result list of 10,000 street objects
// (shared pointers, made as the factory hands them out) made from map ids of
// street segments (the city's segments over and over), of which 50 load
// their names, cold (the city file and its caches opened afresh in every
// round) and warm, and four threads doing the warm work at once. Next to
// each, SQLite looks the same 50 names up by primary key (segment map id to
// street row, street row to its names) in a database file of the same rows
// opened read-only as a file that does not change. Two SQLite peers:
// - rows: its list holds a row object per entry (shared, one allocation
//   each, the name read on first ask), the same work as ours;
// - bare ids: its list holds the 10,000 map ids and makes no object at all,
//   less work than ours.
// The 50 loads are also timed alone, next to the same 50 SQLite lookups.
// Figures are names per second; ratios above 1 mean the map objects are
// faster. The thread scaling is four threads' names per second over one
// thread's, against the goal of 0.75 x min(4, cores).
#include "System/ComponentBase.h"
#include "bench_city.h"
#include "cartography/carto_objects.h"
#include "core/IDataFile.h"
#include "core/QueryCache.h"
#include "database/tarn_data_file.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_tables.h"
#include "fixtures/datafile_writer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <sched.h>
#include <sys/resource.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ratio_reporter.h"

namespace {

namespace fc = fixtures::city;
using namespace Cartography;

constexpr int kObjects = 10000;
constexpr int kNames = 50;

struct Env {
    QTemporaryDir dir;
    QString cityPath;
    std::string sqliteUri;
    std::vector<int32_t> objects;  // map ids of the list, segments over and over
    std::vector<int32_t> named;    // the map ids of the objects whose names are read
    kelo_bench::BenchCity* city = new kelo_bench::BenchCity;
    System::ComponentHolderPtr holder = System::NVComponentBase::Register(city);

    Env()
    {
        const fc::description d = fc::read_description(fc::demo_description_path());
        const fc::city_data c = fc::generate(d, fc::generator_options::small());
        const std::string file = dir.filePath("city.nvdat").toStdString();
        if (!fixtures::datafile::write_file(file, fc::generate_file(d, c)))
            throw std::runtime_error("cannot write the city");
        cityPath = QString::fromStdString(file);
        std::vector<int32_t> segments;
        for (const auto& entry : c.indexes.at("map_to_street"))
            segments.push_back(int32_t(entry.first));
        if (segments.empty())
            throw std::runtime_error("the demo city has no street segments");
        for (int i = 0; i < kObjects; ++i)
            objects.push_back(segments[(size_t(i) * 7919u) % segments.size()]);
        for (int i = 0; i < kNames; ++i)
            named.push_back(objects[size_t(i) * (kObjects / kNames)]);
        writeSqlite(c);
        city->Open(cityPath);
    }

    void writeSqlite(const fc::city_data& c)
    {
        const std::string path = dir.filePath("city.sqlite").toStdString();
        sqliteUri = "file:" + path + "?immutable=1";
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(db,
                     "CREATE TABLE segment(map_oid INTEGER PRIMARY KEY, street INTEGER);"
                     "CREATE TABLE street(rec INTEGER PRIMARY KEY, name TEXT, name_d TEXT); BEGIN;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO segment VALUES(?,?)", -1, &st, nullptr);
        for (const auto& entry : c.indexes.at("map_to_street")) {
            sqlite3_bind_int64(st, 1, entry.first);
            sqlite3_bind_int64(st, 2, entry.second.front());
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db, "INSERT INTO street VALUES(?,?,?)", -1, &st, nullptr);
        for (size_t i = 0; i < c.street.size(); ++i) {
            sqlite3_bind_int64(st, 1, int64_t(i + 1));
            sqlite3_bind_text16(st, 2, c.street[i].name.data(), int(c.street[i].name.size() * 2), SQLITE_TRANSIENT);
            sqlite3_bind_text16(st, 3, c.street[i].name_d.data(), int(c.street[i].name_d.size() * 2),
                                SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        if (sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot write the SQLite peer");
        sqlite3_close(db);
    }
};

Env& TheEnv()
{
    static Env env;
    return env;
}

// Reads the 50 names: `name(i)` gives the one of list entry i.
template <class Name>
void NameFifty(benchmark::State& state, Name name)
{
    for (size_t i = 0; i < size_t(kObjects); i += kObjects / kNames) {
        QString text = name(i);
        if (text.isEmpty())
            state.SkipWithError("a street without a name");
        benchmark::DoNotOptimize(text);
    }
}

// Our side: the list of objects, made as the factory makes them, then the
// names of 50 of them.
void MakeAndName(benchmark::State& state)
{
    const Env& env = TheEnv();
    std::vector<System::IActiveObjectPtr> list;
    list.reserve(kObjects);
    for (int32_t oid : env.objects)
        list.emplace_back(MakeCartoObject<CartoObjectStreet>(UnknownId, oid));
    NameFifty(state, [&list](size_t i) { return list[i]->Caption(); });
}

// The loads alone: the 50 objects whose names are read, nothing else.
void NameOnly(benchmark::State& state)
{
    for (int32_t oid : TheEnv().named) {
        QString name = CartoObjectStreet(UnknownId, oid).Caption();
        if (name.isEmpty())
            state.SkipWithError("a street without a name");
        benchmark::DoNotOptimize(name);
    }
}

// Cold: the city file and this thread's caches opened afresh every round.
template <void (*Work)(benchmark::State&)>
void BM_ours_cold(benchmark::State& state)
{
    for (auto _ : state) {
        TheEnv().city->Open(TheEnv().cityPath);
        Work(state);
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

// The times the calling thread has gone to sleep of its own accord (waiting
// for a lock, for instance), as opposed to being put aside for another program.
long VoluntarySwitches()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// How long the calling thread has been ready to run while other threads or
// programs held the processors, in nanoseconds (0 where the system does not say).
double RunQueueWait()
{
    std::ifstream in("/proc/thread-self/schedstat");
    double onCpu = 0, waiting = 0;
    return in >> onCpu >> waiting ? waiting : 0.0;
}

// Warm: one untimed round opens this thread's caches and the tables first.
// Counts the thread's waits per round, which other programs' load does not
// move, and its names per second over the time it ran or waited of its own
// accord (the wall clock less the time it was ready but had no processor),
// summed over the threads.
template <void (*Work)(benchmark::State&)>
void BM_ours_warm(benchmark::State& state)
{
    Work(state);
    const long before = VoluntarySwitches();
    const double queuedBefore = RunQueueWait();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        Work(state);
    const double wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double busy = wall - (RunQueueWait() - queuedBefore);
    state.counters["waits_per_round"] =
        benchmark::Counter(double(VoluntarySwitches() - before), benchmark::Counter::kAvgIterations);
    if (busy > 0)
        state.counters["names_per_own_second"] = double(state.iterations()) * kNames / (busy * 1e-9);
    state.SetItemsProcessed(state.iterations() * kNames);
}

// The peer: the same names by primary key.
class Peer {
public:
    explicit Peer(const std::string& uri)
    {
        if (sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_,
                               "SELECT street.name, street.name_d FROM segment JOIN street"
                               " ON street.rec = segment.street WHERE segment.map_oid = ?",
                               -1, &lookup_, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the SQLite peer");
    }
    ~Peer()
    {
        sqlite3_finalize(lookup_);
        sqlite3_close(db_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    QString Name(int32_t oid)
    {
        sqlite3_bind_int64(lookup_, 1, oid);
        QString name;
        if (sqlite3_step(lookup_) == SQLITE_ROW) {
            name = Text(0);
            const QString second = Text(1);
            if (!second.isEmpty())
                name += QStringLiteral(" (") + second + QLatin1Char(')');
        }
        sqlite3_reset(lookup_);
        return name;
    }

    // The 50 lookups alone.
    void NameOnly(benchmark::State& state, const Env& env)
    {
        NameFifty(state, [this, &env](size_t i) { return Name(env.named[i / (kObjects / kNames)]); });
    }
    // Its list holds the bare map ids: no object is made.
    void MakeAndName(benchmark::State& state, const Env& env)
    {
        std::vector<int32_t> list(env.objects.begin(), env.objects.end());
        NameFifty(state, [this, &list](size_t i) { return Name(list[i]); });
    }
    // Its list holds a row object per entry (shared, one allocation each,
    // the name read on first ask), as ours does.
    void MakeRowsAndName(benchmark::State& state, const Env& env)
    {
        std::vector<boost::shared_ptr<Row>> list;
        list.reserve(kObjects);
        for (int32_t oid : env.objects)
            list.push_back(boost::make_shared<Row>(oid));
        NameFifty(state, [this, &list](size_t i) {
            Row& row = *list[i];
            if (!row.loaded) {
                row.name = Name(row.mapOid);
                row.loaded = true;
            }
            return row.name;
        });
    }

private:
    struct Row {
        explicit Row(int32_t id) : mapOid(id) {}
        int32_t mapOid;
        QString name;
        bool loaded = false;
    };
    QString Text(int column)
    {
        return QString::fromUtf16(static_cast<const ushort*>(sqlite3_column_text16(lookup_, column)),
                                  sqlite3_column_bytes16(lookup_, column) / 2);
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* lookup_ = nullptr;
};

typedef void (Peer::*PeerWork)(benchmark::State&, const Env&);

// Cold: the database opened afresh every round.
template <PeerWork Work>
void BM_peer_cold(benchmark::State& state)
{
    const Env& env = TheEnv();
    for (auto _ : state) {
        Peer peer(env.sqliteUri);
        (peer.*Work)(state, env);
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

template <PeerWork Work>
void BM_peer_warm(benchmark::State& state)
{
    const Env& env = TheEnv();
    Peer peer(env.sqliteUri);
    (peer.*Work)(state, env);
    for (auto _ : state)
        (peer.*Work)(state, env);
    state.SetItemsProcessed(state.iterations() * kNames);
}

// The figures' names, which main's ratios refer to.
void Register()
{
    const auto add = [](const char* name, void (*fn)(benchmark::State&)) {
        return benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond);
    };
    add("BM_names_cold", BM_ours_cold<NameOnly>);
    add("BM_sqlite_names_cold", BM_peer_cold<&Peer::NameOnly>);
    add("BM_names_warm", BM_ours_warm<NameOnly>);
    add("BM_sqlite_names_warm", BM_peer_warm<&Peer::NameOnly>);
    add("BM_objects_cold", BM_ours_cold<MakeAndName>);
    add("BM_sqlite_cold", BM_peer_cold<&Peer::MakeAndName>);
    add("BM_objects_warm", BM_ours_warm<MakeAndName>);
    add("BM_sqlite_warm", BM_peer_warm<&Peer::MakeAndName>);
    add("BM_sqlite_rows_cold", BM_peer_cold<&Peer::MakeRowsAndName>);
    add("BM_sqlite_rows_warm", BM_peer_warm<&Peer::MakeRowsAndName>);
    add("BM_objects_warm", BM_ours_warm<MakeAndName>)->Threads(1)->UseRealTime();
    add("BM_objects_warm", BM_ours_warm<MakeAndName>)->Threads(4)->UseRealTime();
}

// Keeps, beside the names per second, each benchmark's processor time per
// round (of all its threads) and its waits per round, printing nothing more.
class Reporter : public kelo_bench::RatioReporter {
public:
    Reporter()
    {
        for (kelo_bench::RatioReporter* kept : {&cpu, &waits, &own}) {
            kept->SetOutputStream(&sink_);
            kept->SetErrorStream(&sink_);
        }
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        cpu.ReportRuns(runs);
        waits.ReportRuns(runs);
        own.ReportRuns(runs);
        RatioReporter::ReportRuns(runs);
    }

    kelo_bench::RatioReporter cpu{""};
    kelo_bench::RatioReporter waits{"waits_per_round"};
    kelo_bench::RatioReporter own{"names_per_own_second"};

private:
    std::ostringstream sink_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Register();
    try {
        TheEnv();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_cartography: %s\n", e.what());
        return 1;
    }
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nnames per second, map objects / SQLite (above 1: map objects faster)\n");
    const auto line = [&reporter](const char* kind, const std::string& ours, const std::string& peer) {
        std::printf("    %-5s %12.0f/s  SQLite %12.0f/s  ratio %.3f (median of %zu)\n", kind, reporter.figure(ours),
                    reporter.figure(peer), reporter.ratio(ours, peer), reporter.repetitions(ours));
    };
    std::printf("  against SQLite making a row object per entry, the same work as ours (a list of %d shared\n"
                "  objects made, %d of them reading their names on first ask):\n",
                kObjects, kNames);
    for (const char* kind : {"cold", "warm"})
        line(kind, std::string("BM_objects_") + kind, std::string("BM_sqlite_rows_") + kind);
    std::printf("  against SQLite with bare ids, less work than ours: its list is %d plain map ids, so it\n"
                "  leaves out the %d objects (their allocation, shared count and destruction) and reads\n"
                "  the same %d names:\n",
                kObjects, kObjects, kNames);
    for (const char* kind : {"cold", "warm"})
        line(kind, std::string("BM_objects_") + kind, std::string("BM_sqlite_") + kind);
    std::printf("  the %d name loads alone, no list on either side:\n", kNames);
    for (const char* kind : {"cold", "warm"})
        line(kind, std::string("BM_names_") + kind, std::string("BM_sqlite_names_") + kind);
    std::printf("one street object: %zu bytes\n", sizeof(CartoObjectStreet));
    // The cores this process may run on (a pinned run counts its own).
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        cores = unsigned(CPU_COUNT(&allowed));
    const double scaling =
        reporter.ratio("BM_objects_warm/real_time/threads:4", "BM_objects_warm/real_time/threads:1");
    std::printf("four threads / one thread (warm, wall clock): %.3f, goal >= %.2f (%u cores)\n", scaling,
                0.75 * std::min(4u, cores), cores);
    // The wall clock counts the time other programs hold the processors; the
    // processor time a round takes does not, nor the time a thread waits.
    std::printf("  processor time per round, four threads / one thread: %.3f (1: nothing lost to sharing)\n",
                reporter.cpu.ratio("BM_objects_warm/real_time/threads:4", "BM_objects_warm/real_time/threads:1"));
    // Other programs running on the same processors stretch the wall clock
    // of four threads more than that of one; this figure leaves out the time
    // a thread was ready to run but had no processor, and keeps every wait.
    std::printf("  four threads / one thread, less the time other programs held the processors: %.3f\n",
                reporter.own.ratio("BM_objects_warm/real_time/threads:4", "BM_objects_warm/real_time/threads:1"));
    std::printf("  waits per round and thread (the thread slept of its own accord, e.g. on a lock): "
                "one thread %.3f, four threads %.3f\n",
                reporter.waits.figure("BM_objects_warm/real_time/threads:1"),
                reporter.waits.figure("BM_objects_warm/real_time/threads:4"));
    benchmark::Shutdown();
    return 0;
}
