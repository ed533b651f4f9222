// The city data-file component: opening and closing, validation records,
// the list of data files and the per-thread query caches.
#include "core/DataFile.h"
#include "core/Settings.h"
#include "fixtures/datafile_writer.h"
#include "testkit/city_files.h"
#include "testkit/core_environment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <boost/weak_ptr.hpp>
#include <condition_variable>

#include <mutex>
#include <set>

#include <string>
#include <thread>
#include <vector>

using namespace Core;
namespace fd = fixtures::datafile;

namespace data_file_test {
namespace {

// The defaults describe a city that opens with state 1. A test changes only the field it is about,
// so that a refusal has a single cause.
struct CityFile {
    std::u16string name = u"Town";
    // The part before the hyphen identifies the city and the part after it is the version; a text
    // without a hyphen is not a valid version.
    std::u16string fbn = u"Town-1.2";
    std::uint16_t arch = 4;
    std::uint32_t bvd = 40700; // 2011-06-07
    std::uint32_t mpd = 40600;
};

// Registers a data file and settings for each test and records the component's two signals in
// events, in the order they arrive. Tests call the component through the raw pointer, while the
// holders keep it registered.
class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(env.IsValid());
        dataFile = new DataFile;
        holders.push_back(System::NVComponentBase::Register(dataFile));
        holders.push_back(System::NVComponentBase::Register(new Settings));
        // Connected without a receiver object, the lambda runs inside the emitting call, so events
        // is complete as soon as an open or close returns.
        QObject::connect(dataFile, &DataFile::SignalDataFileAboutToClose, [this] { events.push_back("about"); });
        QObject::connect(dataFile, &DataFile::SignalDataFileChanged, [this] { events.push_back("changed"); });
    }

    // The components have to go while events still exists. Members are destroyed in reverse order,
    // events before holders, so a signal sent during a later release would write into a dead
    // vector.
    void TearDown() override { holders.clear(); }

    // Writes a city file, replacing one already at that path. With breakCrc the description stays
    // readable and only the full check fails.
    QString Write(const QString& relative, const CityFile& c = CityFile(), bool breakCrc = false)
    {
        fd::header_values h;
        h.name = c.name;
        h.fbn = c.fbn;
        h.arch = c.arch;
        h.bvd = c.bvd;
        h.mpd = c.mpd;
        const QString path = env.Path(relative);
        EXPECT_TRUE(testkit::WriteBareCity(path, h, breakCrc));
        return path;
    }

    // Sets the modification time in whole seconds. The file has to be open for setFileTime to
    // work. A failed ASSERT leaves only this helper; the calling test goes on, marked as failed.
    static void SetTime(const QString& path, qint64 seconds)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(seconds), QFileDevice::FileModificationTime));
    }

    // The entry that holds the validation records. Under a file's ValidationKey stands its
    // modification time in seconds; finer details are kept under other keys of the same entry.
    ISettingEntryPtr Validated()
    {
        return Settings::GetSettingEntry("DataFileLocatons/Validated", ISettings::EntrySystem);
    }

    testkit::CoreEnvironment env;
    DataFile* dataFile = nullptr;
    std::list<System::ComponentHolderPtr> holders;
    std::vector<std::string> events;
    // Passed to the checks that are meant to run to their end; no test sets it.
    std::atomic<bool> noCancel{false};
};

} // namespace

TEST_F(DataFileTest, OpenAndCloseSignalInOrder)
{
    const QString a = Write("cities/a.nvdat");
    EXPECT_EQ(dataFile->OpenDataFile(a), 1);
    // No city was open before, so nothing is announced as about to close.
    EXPECT_EQ(events, std::vector<std::string>{"changed"});
    EXPECT_TRUE(dataFile->GetDataFile());
    EXPECT_EQ(dataFile->GetFilePath(), QDir::toNativeSeparators(a));
    EXPECT_EQ(dataFile->GetCityName(), "Town");
    // The setting keeps the path as it was passed in, while GetFilePath gives it with native
    // separators.
    EXPECT_EQ(Settings::GetSettingEntry("Core", ISettings::EntryUser)->StringValue("LastCityDatabase"), a);

    events.clear();
    EXPECT_EQ(dataFile->OpenDataFile(a), 1); // the current city again
    // Opening the current city again is not skipped: it is closed and opened like any other.
    EXPECT_EQ(events, (std::vector<std::string>{"about", "changed"}));

    events.clear();
    dataFile->CloseDataFile();
    // Closing sends no "changed", so a listener that must notice the loss of a city has to handle
    // the first signal.
    EXPECT_EQ(events, std::vector<std::string>{"about"});
    EXPECT_FALSE(dataFile->GetDataFile());
    EXPECT_TRUE(dataFile->GetCityName().isEmpty());
    EXPECT_TRUE(dataFile->GetFilePath().isEmpty());
    events.clear();
    dataFile->CloseDataFile();
    EXPECT_TRUE(events.empty());

    // Listeners connect through the interface.
    int changes = 0;
    QObject receiver;
    // The leading 2 and 1 are the codes that Qt's SIGNAL and SLOT macros put before a signature.
    // The slot must not run here, because receiver lives on the stack and deleteLater would delete
    // it; so no city is opened after this point.
    EXPECT_TRUE(IDataFile::Connect(dataFile, "2SignalDataFileChanged()", &receiver, "1deleteLater()"));
    EXPECT_FALSE(IDataFile::Connect(dataFile, "2NoSuchSignal()", &receiver, "1deleteLater()"));
    (void)changes;
}

TEST_F(DataFileTest, RefusedFilesLeaveNoCity)
{
    const QString good = Write("cities/good.nvdat");
    CityFile old;
    old.bvd = 40633; // 2011-03-31
    CityFile future;
    future.mpd = 40641; // after 2011-04-07
    CityFile foreign;
    foreign.arch = 3;
    CityFile badVersion;
    badVersion.fbn = u"Town";
    // State 2 stands for data that is too old, 3 for data made after the program's date, 4 for a
    // foreign arch and 0 for a file that cannot be read or fails its check. Entries 0 and 4 are
    // used again by index below, so new cases belong at the end.
    const struct {
        QString path;
        int state;
    } cases[] = {
        {Write("cities/old.nvdat", old), 2},
        {Write("cities/future.nvdat", future), 3},
        {Write("cities/foreign.nvdat", foreign), 4},
        {Write("cities/badversion.nvdat", badVersion), 0},
        {Write("cities/broken.nvdat", CityFile(), true), 0},
        {env.Path("cities/missing.nvdat"), 0},
    };
    for (const auto& c : cases) {
        // A good city is opened before each case, so that there is one to lose. The refused file
        // closes it, sends no "changed" and leaves LastCityDatabase pointing at the good one.
        ASSERT_EQ(dataFile->OpenDataFile(good), 1);
        events.clear();
        EXPECT_EQ(dataFile->OpenDataFile(c.path), c.state) << c.path.toStdString();
        EXPECT_EQ(events, std::vector<std::string>{"about"}) << c.path.toStdString();
        EXPECT_FALSE(dataFile->GetDataFile());
        EXPECT_TRUE(dataFile->GetFilePath().isEmpty());
        EXPECT_EQ(Settings::GetSettingEntry("Core", ISettings::EntryUser)->StringValue("LastCityDatabase"), good);
    }
    // States read directly.
    IDataFileList::FileInfo info;
    // GetFileInfo judges by the description alone and fills it in even for a refused city, so a
    // list can show why a file is unusable.
    EXPECT_EQ(dataFile->GetFileInfo(cases[0].path, info), 2);
    EXPECT_EQ(info.name, "Town");
    EXPECT_EQ(info.version.ToString(), "Town-1.2");
    EXPECT_TRUE(info.archSupported);
    EXPECT_EQ(dataFile->GetFileInfo(cases[4].path, info), 1); // readable description, damaged data
    // The limits themselves are accepted: data made on the program's own date
    // (2011-04-07) and data valid from the oldest accepted date (2011-04-01).
    const struct {
        std::uint32_t mpd, bvd;
        int state;
    } limits[] = {
        {40640, 40700, 1},
        {40641, 40700, 3},
        {40600, 40634, 1},
        {40600, 40633, 2},
    };
    for (const auto& l : limits) {
        CityFile c;
        c.mpd = l.mpd;
        c.bvd = l.bvd;
        // The same path is rewritten for each case, so the description must be read from the file
        // again on every call.
        EXPECT_EQ(dataFile->GetFileInfo(Write("limits/city.nvdat", c), info), l.state) << l.mpd << " " << l.bvd;
    }
    {
        // The block closes the file, which writes its content out before it is read below.
        QFile junk(env.Path("cities/junk.nvdat"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a city data file");
    }
    // info still holds the values of the last good read; an unreadable file must clear them.
    EXPECT_EQ(dataFile->GetFileInfo(env.Path("cities/junk.nvdat"), info), 0);
    EXPECT_TRUE(info.name.isEmpty());
    EXPECT_TRUE(info.path.isEmpty());
    EXPECT_FALSE(info.version.IsValid());
}

TEST_F(DataFileTest, ValidationIsRememberedUntilTheFileIsTouched)
{
    const QString path = Write("v/a.nvdat");
    SetTime(path, 1400000000);
    // The key is made from the canonical path but contains no slash of either kind, so it stays
    // one plain name inside the settings entry.
    const QString key = DataFile::ValidationKey(QFileInfo(path).canonicalFilePath());
    EXPECT_FALSE(key.contains('/'));
    EXPECT_FALSE(key.contains('\\'));

    // checkOnly on a file never validated answers `trusted` and records nothing.
    EXPECT_TRUE(dataFile->ValidateDataFile(path, true, true, noCancel));
    EXPECT_FALSE(dataFile->ValidateDataFile(path, false, true, noCancel));
    EXPECT_FALSE(Validated()->Contains(key));

    // A passed check stores the file's time, after which checkOnly answers true without any trust
    // from the caller.
    EXPECT_TRUE(dataFile->ValidateDataFile(path, false, false, noCancel));
    EXPECT_EQ(Validated()->IntValue(key, -1), 1400000000);
    EXPECT_TRUE(dataFile->ValidateDataFile(path, false, true, noCancel));

    // A damaged file with the remembered time is not checked again ...
    Write("v/a.nvdat", CityFile(), true);
    SetTime(path, 1400000000);
    EXPECT_TRUE(dataFile->ValidateDataFile(path, false, false, noCancel));
    // ... but touching it makes the next validation check it in full.
    SetTime(path, 1400000100);
    EXPECT_FALSE(dataFile->ValidateDataFile(path, false, false, noCancel));
    EXPECT_EQ(Validated()->IntValue(key, -1), 1400000000); // a failed check records nothing
    // `trusted` records without a check.
    EXPECT_TRUE(dataFile->ValidateDataFile(path, true, false, noCancel));
    EXPECT_EQ(Validated()->IntValue(key, -1), 1400000100);

    // A cancelled check fails.
    const QString other = Write("v/b.nvdat");
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(dataFile->ValidateDataFile(other, false, false, cancel));
    // Trust does not stand in for the file itself: a missing one fails even when trusted.
    EXPECT_FALSE(dataFile->ValidateDataFile(env.Path("v/none.nvdat"), true, false, noCancel));
}

// A file replaced within the same second is checked again when its size or
// its finer time differs; a record of seconds alone (an older run's) makes
// the file be checked once more, and then it is remembered.
TEST_F(DataFileTest, ValidationNoticesAReplacementWithinTheSameSecond)
{
    const QString path = Write("s/a.nvdat");
    const QString key = DataFile::ValidationKey(QFileInfo(path).canonicalFilePath());
    // Like SetTime but in milliseconds, so the file system has to store times finer than a second.
    auto setTime = [&](qint64 msecs) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(msecs), QFileDevice::FileModificationTime));
    };
    setTime(1400000000000);
    ASSERT_TRUE(dataFile->ValidateDataFile(path, false, false, noCancel));
    // The main record is cut to seconds: 1400000000000 ms is stored as 1400000000.
    EXPECT_EQ(Validated()->IntValue(key, -1), 1400000000);
    const qint64 goodSize = QFileInfo(path).size();

    // Another size, the same time.
    CityFile longer;
    longer.name = u"A town with a much longer name";
    // The file is damaged as well as longer. If the changed size went unnoticed, the old record
    // would make the validation succeed.
    Write("s/a.nvdat", longer, true);
    ASSERT_NE(QFileInfo(path).size(), goodSize);
    setTime(1400000000000);
    EXPECT_FALSE(dataFile->ValidateDataFile(path, false, false, noCancel));
    EXPECT_FALSE(dataFile->ValidateDataFile(path, false, true, noCancel));

    // The same size, the same second, a later millisecond.
    Write("s/a.nvdat", CityFile(), true);
    ASSERT_EQ(QFileInfo(path).size(), goodSize);
    // Half a second later is still second 1400000000, so the seconds record alone would match;
    // only the finer time gives the replacement away.
    setTime(1400000000500);
    EXPECT_FALSE(dataFile->ValidateDataFile(path, false, false, noCancel));
    EXPECT_FALSE(dataFile->ValidateDataFile(path, false, true, noCancel));

    // A record of the seconds alone.
    Write("s/a.nvdat");
    setTime(1400000000000);
    // Trusted, so that a complete record is written without a check; the loop below then cuts it
    // down.
    ASSERT_TRUE(dataFile->ValidateDataFile(path, true, false, noCancel));
    ASSERT_TRUE(dataFile->ValidateDataFile(path, false, true, noCancel));
    // Everything except the seconds is removed. What remains is not enough for checkOnly, but the
    // full check passes on the undamaged file and completes the record again.
    for (const QString& k : Validated()->ChildKeys())
        if (k != key)
            Validated()->Remove(k);
    EXPECT_EQ(Validated()->IntValue(key, -1), 1400000000);
    EXPECT_FALSE(dataFile->ValidateDataFile(path, false, true, noCancel));
    EXPECT_TRUE(dataFile->ValidateDataFile(path, false, false, noCancel));
    EXPECT_TRUE(dataFile->ValidateDataFile(path, false, true, noCancel));
}

TEST_F(DataFileTest, NewFileIsCheckedWhateverItsTime)
{
    // A damaged file whose time stamp equals the "not recorded" value -1.
    const QString path = Write("w/a.nvdat", CityFile(), true);
    // Reading the record with -1 as its default would seem to match this time. Validation
    // therefore has to tell a missing record from a stored -1, or the damaged file would pass
    // unchecked.
    SetTime(path, -1);
    EXPECT_FALSE(dataFile->ValidateDataFile(path, false, false, noCancel));
    EXPECT_FALSE(dataFile->ValidateDataFile(path, false, true, noCancel));
}

TEST_F(DataFileTest, ValidationRecordsTheFolder)
{
    const QString path = Write("elsewhere/a.nvdat");
    ISettingEntryPtr locations = Settings::GetSettingEntry("DataFileLocatons", ISettings::EntrySystem);
    EXPECT_TRUE(locations->ChildKeys().isEmpty());
    ASSERT_TRUE(dataFile->ValidateDataFile(path, false, false, noCancel));
    EXPECT_EQ(locations->ChildKeys(), QStringList{"1"});
    // The folder is stored in canonical form, so the same place reached by another spelling
    // compares equal.
    EXPECT_EQ(locations->StringValue("1"), QFileInfo(env.Path("elsewhere")).canonicalFilePath());
    // Known now: not added again. Another folder gets the next number.
    dataFile->ResetFileList();
    ASSERT_TRUE(dataFile->ValidateDataFile(path, true, false, noCancel));
    EXPECT_EQ(locations->ChildKeys().size(), 1);
    // The next number is one more than the largest numeric key, not the first free one: with 1, 7
    // and x present, the new folder gets 8. The key x is not a number and is passed over.
    locations->SetString("7", "/somewhere");
    locations->SetString("x", "/other");
    dataFile->ResetFileList();
    ASSERT_TRUE(dataFile->ValidateDataFile(Write("third/b.nvdat"), true, false, noCancel));
    EXPECT_EQ(locations->StringValue("8"), QFileInfo(env.Path("third")).canonicalFilePath());
}

TEST_F(DataFileTest, FileListKeepsTheNewestFilePerCity)
{
    ISettingEntryPtr locations = Settings::GetSettingEntry("DataFileLocatons", ISettings::EntrySystem);
    locations->SetString("1", env.Path("f1"));
    locations->SetString("2", env.Path("f2"));
    // A listed folder that does not exist must not disturb the others.
    locations->SetString("3", env.Path("absent"));

    // The two Alpha versions show that the parts are compared as numbers: 1.10 is newer than 1.2,
    // though as text it would sort before it.
    CityFile a12;
    a12.fbn = u"Alpha-1.2";
    CityFile a110;
    a110.fbn = u"Alpha-1.10";
    CityFile b1;
    b1.fbn = u"Beta-3";
    b1.name = u"Zeta";
    // The same city and version as b1 under another name; of the two only Bravo stays in the list.
    CityFile b1other;
    b1other.fbn = u"Beta-3";
    b1other.name = u"Bravo";
    CityFile old;
    old.fbn = u"Old-1";
    old.bvd = 40000;
    CityFile foreign;
    foreign.fbn = u"Foreign-1";
    foreign.arch = 0;
    Write("f1/alpha.nvdat", a12);
    // The extension is matched without regard to case.
    Write("f2/alpha-new.NVDAT", a110);
    Write("f1/beta.nvdat", b1);
    Write("f2/beta2.nvdat", b1other);
    Write("f1/old.nvdat", old);
    Write("f2/foreign.nvdat", foreign);
    // Written undamaged in spite of its file name, so it appears in the list as Town-1.2.
    Write("f2/broken.nvdat", CityFile(), false);
    {
        // Without a readable description there is no city to list, unlike the old and foreign
        // files, which stay in the list with states 2 and 4.
        QFile damaged(env.Path("f2/damaged.nvdat"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("not a city");
    }
    const std::vector<IDataFileList::FileInfo> list = dataFile->GetFileList();
    std::vector<std::string> got;
    for (const auto& info : list)
        got.push_back(info.version.ToString().toStdString() + " " + info.name.toStdString() + " "
                      + std::to_string(info.state));
    // The cities run in descending order of their version texts, from Town down to Alpha.
    const std::vector<std::string> expected{"Town-1.2 Town 1", "Old-1 Town 2", "Foreign-1 Town 4", "Beta-3 Bravo 1",
                                            "Alpha-1.10 Town 1"};
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(list.back().path.endsWith("alpha-new.NVDAT"));

    // The list is kept until it is reset.
    Write("f1/gamma.nvdat", [] {
        CityFile c;
        c.fbn = u"Gamma-1";
        return c;
    }());
    EXPECT_EQ(dataFile->GetFileList().size(), expected.size());
    // The new file in f1 shows up only after this reset; anything that adds or removes city files
    // has to call it.
    dataFile->ResetFileList();
    EXPECT_EQ(dataFile->GetFileList().size(), expected.size() + 1);
}

TEST_F(DataFileTest, QueryCachesPerThreadDropWhenIdle)
{
    // The test supplies the time, in seconds, so ages can be set exactly without waiting.
    quint32 now = 1000;
    dataFile->SetClock([&now] { return now; });
    // Runs the idle sweep at once on this thread instead of waiting for the timer. The slot is
    // looked up by this string at run time, so a renamed slot would not be caught by the compiler.
    auto tick = [this] { QMetaObject::invokeMethod(dataFile, "OnCachTimeoutSlot", Qt::DirectConnection); };

    // One cache belongs to each thread, and the member and the free function return the same one.
    // Without a city the cache exists but has no data file.
    QueryCachePtr mine = dataFile->GetQueryCache();
    EXPECT_EQ(mine, dataFile->GetQueryCache());
    EXPECT_EQ(mine, Core::GetQueryCache());
    EXPECT_FALSE(mine->DataFile());
    QueryCachePtr other;
    // The thread has ended after the join, but other still holds its cache, so the two addresses
    // can be compared.
    std::thread t([&] { other = dataFile->GetQueryCache(); });
    t.join();
    ASSERT_TRUE(other);
    EXPECT_NE(mine, other);

    // Held caches stay, however old; free ones go once more than 10 s old.
    boost::weak_ptr<QueryCache> otherWeak = other;
    other.reset();
    now += 10;
    tick();
    EXPECT_FALSE(otherWeak.expired()); // exactly 10 s: still kept
    EXPECT_EQ(mine, dataFile->GetQueryCache());
    now += 1;
    tick();
    EXPECT_TRUE(otherWeak.expired());
    EXPECT_EQ(mine, dataFile->GetQueryCache());
    boost::weak_ptr<QueryCache> mineWeak = mine;
    // Asking for this cache at 1010 and 1011 has not renewed it. Its age still counts from 1000,
    // so it goes in the first sweep after it is let go.
    mine.reset();
    tick();
    EXPECT_TRUE(mineWeak.expired());
    QueryCachePtr fresh = dataFile->GetQueryCache();
    EXPECT_TRUE(fresh);

    // Opening a city drops the caches made before it, even with no city open.
    QueryCachePtr empty = dataFile->GetQueryCache();
    ASSERT_EQ(dataFile->OpenDataFile(Write("q/a.nvdat")), 1);
    QueryCachePtr city = dataFile->GetQueryCache();
    EXPECT_NE(city, empty);
    EXPECT_TRUE(city->DataFile());
    // The older cache is not given the new city; whoever holds one has to ask again after a
    // change.
    EXPECT_FALSE(empty->DataFile());
    ASSERT_TRUE(city->Directory());
    // A held cache keeps answering from its file after the city closed.
    dataFile->CloseDataFile();
    EXPECT_TRUE(city->DataFile());
    EXPECT_NE(dataFile->GetQueryCache(), city);
}

// One thread keeps asking for its cache while this one opens and closes the city. There is nothing
// to compare: the test passes when no request crashes or hangs, and a thread checker can find
// more.
TEST_F(DataFileTest, CacheRequestsDuringChangesOfCity)
{
    const QString a = Write("r/a.nvdat");
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            QueryCachePtr c = Core::GetQueryCache();
            // Between a close and the next open the cache has no file. Once c has one, it stays
            // usable for the rest of the pass even if the city closes meanwhile.
            if (c && c->DataFile())
                c->Directory();
        }
    });
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(dataFile->OpenDataFile(a), 1);
        dataFile->CloseDataFile();
    }
    stop = true;
    reader.join();
}

TEST_F(DataFileTest, RefusedFilesAreNeverHandedToOtherThreads)
{
    const QString good = Write("s/good.nvdat");
    CityFile old;
    old.bvd = 40000;
    const QString refused = Write("s/old.nvdat", old);
    // Used by this thread alone, so it needs no lock; seen is filled by the reader and is guarded
    // by seenLock.
    std::set<const void*> accepted;
    std::mutex seenLock;
    std::set<const void*> seen;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            QueryCachePtr c = Core::GetQueryCache();
            if (c && c->DataFile()) {
                std::lock_guard<std::mutex> lock(seenLock);
                seen.insert(c->DataFile().get());
            }
        }
    });
    // A race check: it catches a file published before it is accepted only
    // when the reader happens to ask in between.
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(dataFile->OpenDataFile(good), 1);
        accepted.insert(dataFile->GetDataFile().get());
        // The file has a readable description and is refused only for its date, so it has to be
        // opened before it can be turned down.
        ASSERT_EQ(dataFile->OpenDataFile(refused), 2);
    }
    stop = true;
    reader.join();
    // Compared only after the join, when the reader can no longer add to seen.
    for (const void* file : seen)
        EXPECT_TRUE(accepted.count(file)) << "a query cache over a refused file";
}

TEST_F(DataFileTest, QueryCachesFromManyThreadsAtOnce)
{
    // Threads ask for their caches while the idle sweep runs on this thread;
    // run under the thread checker as well.
    std::atomic<quint32> now{1000};
    dataFile->SetClock([&now] { return now.load(); });
    ASSERT_EQ(dataFile->OpenDataFile(Write("m/a.nvdat")), 1);
    std::atomic<bool> stop{false};
    // Counted in the threads and checked once at the end, so the tight loop does not report the
    // same failure over and over.
    std::atomic<int> mismatches{0};
    std::mutex cachesLock;
    std::condition_variable allHeld;
    std::set<const void*> held;
    int holding = 0;
    const int count = 4;
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) {
        threads.emplace_back([&] {
            QueryCachePtr mine = dataFile->GetQueryCache();
            {
                std::lock_guard<std::mutex> lock(cachesLock);
                held.insert(mine.get());
                ++holding;
            }
            // This thread is the only one that waits, so waking one is enough.
            allHeld.notify_one();
            while (!stop) {
                // A held cache is never swept away or swapped.
                if (dataFile->GetQueryCache() != mine || !mine->DataFile())
                    ++mismatches;
            }
        });
    }
    // Every thread holds its cache before the sweep runs: four caches alive
    // at once, never one freed and its address taken by the next.
    {
        std::unique_lock<std::mutex> lock(cachesLock);
        // The condition also covers threads that reported before the wait began, whose
        // notifications would otherwise be lost.
        allHeld.wait(lock, [&] { return holding == count; });
    }
    for (int i = 0; i < 200; ++i) {
        // Eleven seconds is past the limit of ten, so from the first sweep on the caches are old
        // enough to go, and only being held keeps them.
        now += 11;
        QMetaObject::invokeMethod(dataFile, "OnCachTimeoutSlot", Qt::DirectConnection);
    }
    stop = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Four different addresses, all alive at the same time, prove that no two threads were given
    // the same cache.
    EXPECT_EQ(held.size(), std::size_t(count));
}

} // namespace data_file_test
