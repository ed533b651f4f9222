// The bookmark list with 1,000 bookmarks of the current city.
//
// First row: from filling the list screen's widget (the manager reads the
// city's "Bookmarks" group, sorts by time and hands the objects to the
// asynchronous loader) to its first row on the GUI thread. Full list: to
// the end of the list, when the widget holds all 1,000 items, has made the
// rows of its view (240 x 320) and a page on either side, and has laid them
// out over the whole list's length. The peer reads the same 1,000 stored records through
// QSettings on the same file (child groups, then each "StableString").
// Ratios first row / peer (goal at most 1) and full list / peer (goal at
// most 2): lower is better. The manager's own read, parse and sort of the
// 1,000 is shown beside them.
#include "event_spin.h"
#include "ratio_reporter.h"

#include "System/ComponentBase.h"
#include "bookmarks/Bookmark.h"
#include "bookmarks/BookmarkManager.h"
#include "bookmarks/BookmarkPanels.h"
#include "bookmarks/MineScreens.h"
#include "core/IDataFile.h"
#include "core/Settings.h"
#include "platform/registry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

const int kBookmarks = 1000;
const QString kCity = QStringLiteral("Town");

// The current city, known only by its name.
class CityByName : public System::NVComponentBase, public Core::IDataFile {
public:
    CityByName() : System::NVComponentBase("DataFile") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Core::IDataFile>(this);
    }
    void Activate() override {}
    int OpenDataFile(QString) override { return 0; }
    void CloseDataFile() override {}
    boost::shared_ptr<TarnData::tarn_data_file> GetDataFile() override { return {}; }
    bool ValidateDataFile(QString, bool, bool, const std::atomic<bool>&) override { return false; }
    Core::QueryCachePtr GetQueryCache() override { return {}; }
    QString GetCityName() override { return kCity; }
    QString GetFilePath() override { return QString(); }
};

// Written in one go through the store the settings component reads (the
// city's "Bookmarks" group), so the set-up is one write of the file.
void StoreBookmarks()
{
    std::unique_ptr<QSettings> settings =
        platform::Registry()->OpenApplicationSettings(platform::RegistryScope::User);
    settings->beginGroup(kCity + QStringLiteral("/Bookmarks"));
    for (int i = 0; i < kBookmarks; ++i) {
        const QString key = QString::number(1000000007LL * (i + 1));
        settings->setValue(key + QStringLiteral("/StableString"),
                           QStringLiteral("bookmark|%1|Place number %2|%3|no_place|%2")
                               .arg(key)
                               .arg(i)
                               .arg(1700000000 + i * 37));
    }
    settings->endGroup();
    settings->sync();
}

using bench_events::Spin;

int rowsMade = 0;

// One fill of the list with a fresh manager: seconds to the first row and
// to the last.
std::pair<double, double> FillOnce()
{
    System::ComponentHolderPtr manager = System::NVComponentBase::Register(new Mine::BookmarkManager);
    System::NVComponentBase::Resolve<Mine::IBookmarkManager>();
    Mine::MineGraphicsWidget list(false);
    list.resize(240, 320);
    System::PropertyList context;
    context.Set<int>("subsection_obj_type_id", Mine::Bookmark::ClassId());
    context.Set<QString>("empty_text", QStringLiteral("none"));
    QElapsedTimer timer;
    double first = -1;
    // Connected after the widget's own slot: the row is in when this runs.
    QObject::connect(&list.Loader(), &System::ASyncActiveObjectLoader::SignalNewObject, [&](System::IActiveObjectPtr) {
        if (first < 0 && list.Count() >= 1)
            first = timer.nsecsElapsed() / 1e9;
    });
    double full = -1;
    // Also after the widget's own slot, which makes the rows of the view.
    QObject::connect(&list.Loader(), &System::ASyncActiveObjectLoader::SignalEOL, [&] {
        list.ContentSize(); // lays the rows out now
        full = timer.nsecsElapsed() / 1e9;
    });
    timer.start();
    list.Fill(context);
    Spin([&] { return full >= 0; }, 30000);
    if (list.ItemCount() != kBookmarks)
        std::printf("the list has %d items, not %d\n", list.ItemCount(), kBookmarks);
    rowsMade = list.Count();
    list.Empty();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return {first, full};
}

void BM_ListFirstRow(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(FillOnce().first);
}
BENCHMARK(BM_ListFirstRow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(9);

void BM_ListFull(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(FillOnce().second);
    state.counters["rows"] = rowsMade;
}
BENCHMARK(BM_ListFull)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(9);

// The manager's share of the first row: reading, parsing and sorting.
void BM_ManagerLoad(benchmark::State& state)
{
    int loaded = 0;
    for (auto _ : state) {
        auto manager = std::make_unique<Mine::BookmarkManager>();
        loaded = manager->AllObjects(-1).size();
        // Releasing the 1,000 is no part of reading them.
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = loaded;
}
BENCHMARK(BM_ManagerLoad)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(9);

void BM_QSettingsRead(benchmark::State& state)
{
    int read = 0;
    for (auto _ : state) {
        std::unique_ptr<QSettings> settings =
            platform::Registry()->OpenApplicationSettings(platform::RegistryScope::User);
        settings->beginGroup(kCity + QStringLiteral("/Bookmarks"));
        QStringList texts;
        for (const QString& group : settings->childGroups())
            texts.append(settings->value(group + QStringLiteral("/StableString")).toString());
        read = texts.size();
        benchmark::DoNotOptimize(texts);
    }
    state.counters["records"] = read;
}
BENCHMARK(BM_QSettingsRead)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(9);

} // namespace

int main(int argc, char** argv)
{
    // Settings go to a folder of this run, never to the user's own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvale"));
    QCoreApplication::setApplicationName(QStringLiteral("KeloMobile"));
    // The repetitions of the four run in a random order, so that a change of
    // the machine's load falls on all of them alike.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());

    std::vector<System::ComponentHolderPtr> holders;
    holders.push_back(System::NVComponentBase::Register(new Core::Settings));
    holders.push_back(System::NVComponentBase::Register(new CityByName));
    holders.push_back(System::NVComponentBase::Register(new Mine::GraphicsActiveObjectFactoryBookmark));
    System::NVComponentBase::ResolveList<System::INVComponent>();
    StoreBookmarks();
    {
        // The manager's records are the texts that the peer reads.
        QStringList ours;
        for (const System::IActiveObjectPtr& object : Mine::BookmarkManager().AllObjects(-1))
            ours.append(object->Key());
        std::unique_ptr<QSettings> settings =
            platform::Registry()->OpenApplicationSettings(platform::RegistryScope::User);
        settings->beginGroup(kCity + QStringLiteral("/Bookmarks"));
        QStringList peers;
        for (const QString& group : settings->childGroups())
            peers.append(settings->value(group + QStringLiteral("/StableString")).toString());
        ours.sort();
        peers.sort();
        if (ours.size() != kBookmarks || ours != peers)
            std::printf("the manager does not read the %d stored bookmarks as QSettings does\n", kBookmarks);
    }

    kelo_bench::RatioReporter times(kelo_bench::RatioReporter::kRealTime);
    benchmark::RunSpecifiedBenchmarks(&times);
    const double first = times.figure("BM_ListFirstRow/iterations:5/repeats:9/manual_time");
    const double full = times.figure("BM_ListFull/iterations:5/repeats:9/manual_time");
    const double peer = times.figure("BM_QSettingsRead/iterations:5/repeats:9");
    const double load = times.figure("BM_ManagerLoad/iterations:5/repeats:9");
    if (load > 0 && peer > 0)
        std::printf("the manager's read, parse and sort of 1,000: %.2f ms, %.2f x the QSettings read\n", load,
                    load / peer);
    if (first > 0 && full > 0 && peer > 0)
        std::printf("1,000 bookmarks: first row %.2f ms, full list %.2f ms, QSettings read of all %.2f ms; "
                    "ratios %.2f (first row / read, goal at most 1) and %.2f (full list / read, goal at most 2); "
                    "lower is better\n",
                    first, full, peer, first / peer, full / peer);
    holders.clear();
    benchmark::Shutdown();
    return 0;
}
