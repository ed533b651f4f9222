// A text search from StartSearch to the end of the result list on the large
// demo city, cold (the search data of a newly opened city is built first)
// and warm, and the two stages apart: the index search of the engine, and
// the regrouping and ordering of its hits into the result list.
#include "ratio_reporter.h"

#include "System/ComponentBase.h"
#include "System/Logger.h"
#include "core/IDataFile.h"
#include "core/QueryCache.h"
#include "database/tarn_data_file.h"
#include "directory/objects/DirectoryManager.h"
#include "fixtures/city_dictionary.h"
#include "fixtures/city_generator.h"
#include "fixtures/datafile_writer.h"
#include "search/ASyncSearchResultList.h"
#include "search/Regroup.h"
#include "search/SearchEngine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMap>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

// Serves one city file, already opened, to the search components. Opening and closing do nothing
// here: Fixture fills in path and file before it registers the component.
class BenchDataFile : public System::NVComponentBase, public Core::IDataFile {
public:
    BenchDataFile() : System::NVComponentBase("datafile") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Core::IDataFile>(this);
    }
    void Activate() override {}
    int OpenDataFile(QString) override { return 0; }
    void CloseDataFile() override {}
    boost::shared_ptr<TarnData::tarn_data_file> GetDataFile() override { return file; }
    bool ValidateDataFile(QString, bool, bool, const std::atomic<bool>&) override { return true; }
    Core::QueryCachePtr GetQueryCache() override
    {
        // The search may ask from several threads, and operator[] inserts a missing entry, so the
        // lookup and the creation both have to happen under the lock. The reference into the map
        // is used only while it is held; the caller gets its own pointer.
        QMutexLocker lock(&mutex);
        Core::QueryCachePtr& cache = caches[QThread::currentThread()];
        if (!cache)
            cache.reset(new Core::QueryCache(file));
        return cache;
    }
    QString GetCityName() override { return QString(); }
    QString GetFilePath() override { return path; }

    QMutex mutex;
    QString path;
    boost::shared_ptr<TarnData::tarn_data_file> file;
    // One query cache per calling thread, so threads do not share one. Entries stay until the
    // component goes.
    QMap<QThread*, Core::QueryCachePtr> caches;
};

struct Fixture {
    // Declared first and so destroyed last: the holders let go of the components before the
    // temporary directory is removed.
    QTemporaryDir dir;
    std::vector<System::ComponentHolderPtr> holders;
    // This and engine are plain pointers for direct access; the registered components are kept
    // through holders.
    BenchDataFile* dataFile = nullptr;
    Search::SearchEngine* engine = nullptr;

    Fixture()
    {
        using namespace fixtures::city;
        const description d = read_description(demo_description_path());
        const city_data c = generate(d, generator_options::large());
        const auto dictionary = dictionary_image(c);
        const QString city = dir.filePath(QStringLiteral("city.nvdat"));
        // The dictionary's path is derived from the city's, so the two files must be written as a
        // pair. If the first write fails the second is not tried, and either failure throws before
        // any component is made.
        if (!fixtures::datafile::write_file(city.toStdString(), generate_file(d, c)) ||
            !fixtures::datafile::write_file(*dictionary_path_for(city.toStdString()),
                                            bytes(dictionary.begin(), dictionary.end())))
            throw std::runtime_error("cannot write the demo city");
        dataFile = new BenchDataFile();
        dataFile->path = city;
        dataFile->file.reset(new TarnData::tarn_data_file(city.toStdU16String(), TarnData::crc_check::skip));
        holders.push_back(System::NVComponentBase::Register(dataFile));
        holders.push_back(System::NVComponentBase::Register(new Directory::DirectoryManager()));
        engine = new Search::SearchEngine();
        holders.push_back(System::NVComponentBase::Register(engine));
        // Comes after all three registrations, so the data file and the directory are already
        // registered when the engine is resolved.
        System::NVComponentBase::Resolve<Search::SearchEngine>();
    }
};

std::unique_ptr<Fixture> g_fixture;

// Made on first use; released before the program's static objects go.
Fixture& TheFixture()
{
    if (!g_fixture)
        g_fixture.reset(new Fixture());
    return *g_fixture;
}

// Never asks the search to stop, so each measured search runs to its end.
struct NoCancel : UniSearch::Structural::ISearchProgress {
    bool Continue() override { return true; }
};

// A word, an address, a name, and the first one, two and three letters of a
// word as they are typed: the typing delays of the result list are set from
// these.
const QString kTexts[] = {QStringLiteral("магазин"), QStringLiteral("ленина 15"), QStringLiteral("фортуна"),
                          QStringLiteral("м"), QStringLiteral("ма"), QStringLiteral("маг")};
// Sets both the range of each benchmark's argument and main's loop, so a text added to the array
// is measured and printed without further changes.
constexpr int kTextCount = int(sizeof(kTexts) / sizeof(kTexts[0]));

// Runs one search and blocks in a local event loop until the list reports its end. Every
// connection has the loop as its receiver or context and so ends with it. That matters because the
// list is reused: connections left over from earlier iterations would count each result again.
void RunToEol(Search::ASyncSearchResultList& list, const QString& text, size_t& results)
{
    QEventLoop loop;
    QObject::connect(&list, &Search::ASyncSearchResultList::SignalEOL, &loop, &QEventLoop::quit);
    // Only a failed background search ends the wait here. After a successful one the list is still
    // being filled, and SignalEOL ends the wait.
    QObject::connect(&list, &Search::ASyncSearchResultList::SignalBackgroundSearchEnd, &loop, [&loop](bool ok) {
        if (!ok)
            loop.quit();
    });
    QObject::connect(&list, qOverload<Search::SearchResultPtr>(&Search::ASyncSearchResultList::SignalNewObject),
                     &loop, [&results](const Search::SearchResultPtr&) { ++results; });
    // Started after the connections are made, so that no signal of this search is missed.
    list.StartSearch(text, Search::SearchProperties());
    loop.exec();
}

void StartSearchToEol(benchmark::State& state, bool cold)
{
    Fixture& f = TheFixture();
    const QString text = kTexts[state.range(0)];
    Search::ASyncSearchResultList list;
    size_t results = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            // Makes the engine drop its search data as if the city were closing, though the file
            // stays open. The next search has to build the data again, and the dropping itself is
            // not timed.
            f.engine->OnDataFileAboutToClose();
            state.ResumeTiming();
        }
        RunToEol(list, text, results);
    }
    // RunToEol keeps adding to the same counter, so the sum is divided by the iterations: 250
    // results over 10 runs are reported as 25.
    state.counters["results"] = double(results) / double(state.iterations());
}

void BM_SearchToEolCold(benchmark::State& state) { StartSearchToEol(state, true); }
void BM_SearchToEolWarm(benchmark::State& state) { StartSearchToEol(state, false); }

// The index stage alone: the engine's search of the text.
void BM_IndexSearch(benchmark::State& state)
{
    Fixture& f = TheFixture();
    const QString text = kTexts[state.range(0)];
    NoCancel progress;
    size_t hits = 0;
    for (auto _ : state)
        hits = f.engine->Search(text, &progress).size();
    state.counters["hits"] = double(hits);
}

// The regrouping stage alone: results, groups and their order from the hits.
void BM_Regroup(benchmark::State& state)
{
    Fixture& f = TheFixture();
    const QString text = kTexts[state.range(0)];
    NoCancel progress;
    // Searched once ahead of the timing; every request then shares the same hits by pointer.
    boost::shared_ptr<Search::RawHits> hits(new Search::RawHits(f.engine->Search(text, &progress)));
    // Orders the hits before they are regrouped, and leaves hits that compare equal in the
    // engine's order. It is outside the timed loop, so its cost appears in neither stage's figure.
    std::stable_sort(hits->begin(), hits->end(), Search::CompareRawHits);
    for (auto _ : state) {
        // A fresh request each time, so that the results of one iteration do not carry over into
        // the next.
        Search::SearchRequest request;
        request.text = text;
        request.rawHits = hits;
        Search::RegroupResults(request);
        // Must follow the regrouping, which fills the results that are ordered here.
        Search::SortResults(request.results);
        benchmark::DoNotOptimize(request.results.size());
    }
}

// DenseRange adds the text's number to each name, as in BM_SearchToEolCold/0, and main looks the
// figures up by these full names.
BENCHMARK(BM_SearchToEolCold)->DenseRange(0, kTextCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchToEolWarm)->DenseRange(0, kTextCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexSearch)->DenseRange(0, kTextCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Regroup)->DenseRange(0, kTextCount - 1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Created before any benchmark runs, because the event loop in RunToEol needs an application
    // object.
    QCoreApplication app(argc, argv);
    // The regrouping logs the hits of classes without an object factory
    // (houses); keep the log quiet while measuring.
    System::Logger::Instance().AddSubsystem(QStringLiteral("SearchJob_Regoup"), false);
    benchmark::Initialize(&argc, argv);
    // Wall time is used because the thread that waits in the event loop spends little CPU time of
    // its own while a background search works.
    kelo_bench::RatioReporter reporter(kelo_bench::RatioReporter::kRealTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Releases the components and the temporary files while the application object still exists.
    g_fixture.reset();
    // The two shares need not add up to 1: sorting the raw hits and the list's own signalling
    // belong to neither stage.
    for (int i = 0; i < kTextCount; ++i) {
        const std::string n = std::to_string(i);
        std::printf("text %d: cold/warm %.2f, index share of warm %.2f, regroup share of warm %.2f\n", i,
                    reporter.ratio("BM_SearchToEolCold/" + n, "BM_SearchToEolWarm/" + n),
                    reporter.ratio("BM_IndexSearch/" + n, "BM_SearchToEolWarm/" + n),
                    reporter.ratio("BM_Regroup/" + n, "BM_SearchToEolWarm/" + n));
    }
    benchmark::Shutdown();
    return 0;
}
