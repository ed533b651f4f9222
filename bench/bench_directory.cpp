// Organisations read as directory objects next to the raw reads of the same
// rows through the query cache: 500 organisations with their card part, cold
// (new objects, every card read) and warm (objects kept, cards loaded).
#include "System/ComponentBase.h"
#include "core/IDataFile.h"
#include "core/QueryCache.h"
#include "database/tarn_data_file.h"
#include "directory/objects/DirectoryManager.h"
#include "directory/objects/Organization.h"
#include "fixtures/city_generator.h"
#include "ratio_reporter.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

// Used both as the length of the inner loops and as the items counted per iteration, so the rates
// stay per organisation if it is changed. Row gives distinct rows only up to 1000.
const int kOrganisations = 500;

// A data file component over one file that is opened in the constructor and held for the object's
// life. That is why opening and closing do nothing here and validation simply answers true.
class BenchDataFile : public System::NVComponentBase, public Core::IDataFile {
    Q_OBJECT
public:
    explicit BenchDataFile(const QString& path)
        : System::NVComponentBase("datafile"),
          file_(new TarnData::tarn_data_file(path.toStdU16String(), TarnData::crc_check::skip)),
          cache_(new Core::QueryCache(file_))
    {
    }
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Core::IDataFile>(this);
    }
    void Activate() override {}
    int OpenDataFile(QString) override { return 0; }
    void CloseDataFile() override {}
    boost::shared_ptr<TarnData::tarn_data_file> GetDataFile() override { return file_; }
    bool ValidateDataFile(QString, bool, bool, const std::atomic<bool>&) override { return true; }
    // The benchmarks run on one thread: one cache.
    Core::QueryCachePtr GetQueryCache() override { return cache_; }
    QString GetCityName() override { return QString(); }
    QString GetFilePath() override { return QString(); }

Q_SIGNALS:
    void SignalDataFileAboutToClose();

private:
    // Must stay declared before cache_: members are initialised in order of declaration, and the
    // cache is built from this pointer. On destruction the cache is released first.
    boost::shared_ptr<TarnData::tarn_data_file> file_;
    Core::QueryCachePtr cache_;
};

struct Setup {
    QTemporaryDir dir;
    std::vector<System::ComponentHolderPtr> holders;
    Directory::DirectoryManagerPtr manager;
};

// Builds the city file, registers the components and keeps the result for the rest of the process.
// If the building throws, the static stays unset and the exception reaches the caller; main makes
// the first call inside a try block for that reason.
Setup& Env()
{
    static Setup* setup = [] {
        auto* s = new Setup();
        using namespace fixtures::city;
        generator_options o;
        // Row takes its values modulo this same 1000. With fewer organisations here, some of the
        // rows it returns would not exist.
        o.organisations = 1000;
        o.branches = 3000;
        const std::string bytes = generate_file(read_description(demo_description_path()), o);
        const QString path = s->dir.filePath(QStringLiteral("city.nvdat"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes.data(), qint64(bytes.size()));
        // Closing flushes what QFile still buffers. It has to come before BenchDataFile opens the
        // same path below, or the reader could see a shortened file.
        f.close();
        // The data file is registered first, then the manager, and the manager is asked for only
        // once both are in place. The holders are stored in the setup so that the registrations
        // last as long as it does.
        s->holders.push_back(System::NVComponentBase::Register(new BenchDataFile(path)));
        s->holders.push_back(System::NVComponentBase::Register(new Directory::DirectoryManager()));
        s->manager = Directory::GetDirectoryManager();
        return s;
    }();
    return *setup;
}

// Organisation rows spread over the table.
int Row(int i)
{
    // 7 and 1000 have no common factor, so indices 0 to 999 give each row from 1 to 1000 once.
    // Index 0 gives row 1, index 142 gives 995, and index 143 wraps round to 2. The 500 indices in
    // use therefore never repeat a row, which would turn a cold read into a warm one.
    return 1 + (i * 7) % 1000;
}

void BM_kelo_org_cards_cold(benchmark::State& state)
{
    Directory::DirectoryManagerPtr manager = Env().manager;
    const System::ActiveObjectType type = Directory::Organization::StaticType();
    for (auto _ : state) {
        // Done at the start of each iteration so that no pass finds the objects of the one before.
        // The clearing itself is inside the timing.
        manager->ClearCache();
        for (int i = 0; i < kOrganisations; ++i) {
            // The cast is unchecked. It is valid because the type asked for is Organization's own
            // static type.
            auto org = boost::static_pointer_cast<Directory::Organization>(manager->GetObject(type, Row(i)));
            benchmark::DoNotOptimize(org->Caption());
            benchmark::DoNotOptimize(org->HasDiscounts());
        }
    }
    state.SetItemsProcessed(state.iterations() * kOrganisations);
}

void BM_kelo_org_cards_warm(benchmark::State& state)
{
    Directory::DirectoryManagerPtr manager = Env().manager;
    const System::ActiveObjectType type = Directory::Organization::StaticType();
    // Never read: it only holds a reference to each of the 500 objects, so that they stay alive
    // between passes while org in the loop goes out of scope each time.
    std::vector<boost::shared_ptr<Directory::Organization>> held;
    for (int i = 0; i < kOrganisations; ++i)
        held.push_back(boost::static_pointer_cast<Directory::Organization>(manager->GetObject(type, Row(i))));
    for (auto _ : state) {
        for (int i = 0; i < kOrganisations; ++i) {
            auto org = boost::static_pointer_cast<Directory::Organization>(manager->GetObject(type, Row(i)));
            benchmark::DoNotOptimize(org->Caption());
            benchmark::DoNotOptimize(org->HasDiscounts());
        }
    }
    state.SetItemsProcessed(state.iterations() * kOrganisations);
}

void BM_raw_org_cards(benchmark::State& state)
{
    // Called for its effect alone. The query cache asked for on the next line comes from the
    // component registered there, so the setup must have run first.
    Env();
    Core::QueryCachePtr cache = Core::GetQueryCache();
    // The cache keeps ownership of this query; it is not deleted here. One query object serves all
    // rows: seek moves it, and the accessors then read the row it stands on.
    auto* card = cache->GetQuery<Core::QuerySlot::OrgCardscan>();
    for (auto _ : state) {
        for (int i = 0; i < kOrganisations; ++i) {
            if (!card->seek(std::uint32_t(Row(i))))
                state.SkipWithError("row missing");
            benchmark::DoNotOptimize(card->name());
            benchmark::DoNotOptimize(card->ad_level());
            benchmark::DoNotOptimize(card->ad_file());
            benchmark::DoNotOptimize(card->has_discounts());
        }
    }
    // Counted in organisations, as in the two object benchmarks, so that the three rates can be
    // divided by one another.
    state.SetItemsProcessed(state.iterations() * kOrganisations);
}

} // namespace

BENCHMARK(BM_kelo_org_cards_cold);
BENCHMARK(BM_kelo_org_cards_warm);
BENCHMARK(BM_raw_org_cards);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The setup runs here, ahead of the benchmarks, so a failure ends the program with a message
    // and exit code 1 and its cost falls into no measurement.
    try {
        Env();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_directory: %s\n", e.what());
        return 1;
    }
    kelo_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ndirectory objects per second / raw card reads per second:\n");
    // A ratio is printed only when both runs gave a figure, so a filtered run simply leaves lines
    // out. With 200,000 objects per second against 400,000 raw reads, the ratio is 0.500.
    for (const char* run : {"BM_kelo_org_cards_cold", "BM_kelo_org_cards_warm"})
        if (const double ratio = reporter.ratio(run, "BM_raw_org_cards"); ratio > 0)
            std::printf("  %-24s %12.0f/s  raw %12.0f/s  ratio %.3f\n", run, reporter.figure(run),
                        reporter.figure("BM_raw_org_cards"), ratio);
    benchmark::Shutdown();
    return 0;
}

#include "bench_directory.moc"
