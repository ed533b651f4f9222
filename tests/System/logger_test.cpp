/*
 * Pins down what the logger writes: record layout, rotation, configuration, the subsystem filter
 * and the switch of level after start-up. Most tests put an Additional.conf and log files into the
 * fixture's home folder, then build a Logger of their own, whose constructor reads the
 * configuration and tidies or rotates the files, and compare what is on disk. Whatever the
 * constructor is to see has to exist before Make. Tests of the process-wide logger, its macro and
 * the toolkit's message handler run in child processes, so that their state does not leak into
 * other tests.
 */
#include "LoggerTestSupport.h"

#include "System/Logger.h"
#include "platform/module_path.h"
#include "platform/registry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>

#include <gmock/gmock.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace LoggerTestSupport;
using System::Logger;

namespace {

class LoggerTest : public HomeFixture {
protected:
    std::unique_ptr<Logger> Make() { return std::unique_ptr<Logger>(new Logger()); }
};

// The time stamp is "[dd.MM.yyyy hh:mm:ss.zzz]": 25 characters of local time.
const char kStamp[] = R"(\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3}\])";

TEST_F(LoggerTest, RecordLayoutByteForByteForEveryLevel)
{
    // Levels 5 and -1 are written with the tag UNKNOWN instead of being dropped: Write does not
    // test the level itself.
    struct Case {
        int level;
        const char* tag;
    } cases[] = {
        {0, " <FATAL> "}, {1, " <ERROR> "}, {2, " <WARNING> "}, {3, " <INFO> "},
        {4, " <DEBUG> "}, {5, " <UNKNOWN> "}, {-1, " <UNKNOWN> "},
    };
    auto logger = Make();
    ASSERT_TRUE(logger->HasFile());
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    for (const Case& c : cases)
        logger->Write(c.level, "System::JobImplQt::run", "JobImplQt::run unexpected exception");
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QByteArray bytes = ReadFile(LogPath());
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), int(std::size(cases)) + 1); // the last LF leaves one empty piece
    EXPECT_TRUE(lines.last().isEmpty());
    EXPECT_FALSE(bytes.contains('\r'));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QByteArray& line = lines[int(i)];
        ASSERT_GE(line.size(), 25);
        const QByteArray stamp = line.left(25);
        EXPECT_TRUE(QRegularExpression(QString("^") + kStamp + "$").match(QString::fromLatin1(stamp)).hasMatch())
            << stamp.constData();
        // The pattern alone would accept an impossible date such as day 99, so the stamp is also
        // parsed and compared with the times around the writes.
        const QDateTime t = QDateTime::fromString(QString::fromLatin1(stamp), "[dd.MM.yyyy hh:mm:ss.zzz]");
        EXPECT_TRUE(t.isValid());
        EXPECT_LE(before, t);
        EXPECT_LE(t, after);
        const QByteArray expectedTail =
            QByteArray(cases[i].tag) + "{System::JobImplQt::run} JobImplQt::run unexpected exception";
        EXPECT_EQ(line.mid(25), expectedTail) << "level " << cases[i].level;
    }
}

TEST_F(LoggerTest, DebugOutputGetsElapsedMillisecondsColonMessageAndLf)
{
    auto logger = Make();
    debugLines.clear();
    logger->Write(1, "System::JobImplQt::run", "JobImplQt::run unexpected exception");
    ASSERT_EQ(debugLines.size(), 1u);
    const QString line = QString::fromUtf16(debugLines[0].data(), int(debugLines[0].size()));
    EXPECT_TRUE(QRegularExpression("^\\d+:JobImplQt::run unexpected exception\n$").match(line).hasMatch())
        << line.toStdString();
}

// The terminal shows what needs the user's attention: warnings, errors and
// fatal records, each on its own line without the debugger's time prefix;
// information and debug records stay in the file.
TEST_F(LoggerTest, TerminalGetsOnlyWarningsAndWorse)
{
    auto logger = Make();
    const QString caught = home.filePath("stderr");
    // Text buffered before the switch is flushed to the real terminal, and the flush after the
    // loop sends the logger's text into the file before descriptor 2 is put back; without them,
    // buffered text could land on the wrong side.
    std::fflush(stderr);
    const int saved = dup(2);
    const int into = open(QFile::encodeName(caught).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(into, 0);
    dup2(into, 2);
    close(into);
    for (int level = 0; level <= 4; ++level)
        logger->Write(level, "Qt", QString("message %1").arg(level));
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(ReadFile(caught), QByteArray("KeloMobile <FATAL> {Qt} message 0\n"
                                           "KeloMobile <ERROR> {Qt} message 1\n"
                                           "KeloMobile <WARNING> {Qt} message 2\n"));
}

TEST_F(LoggerTest, MessageKeepsLineBreaksAndFileIsWindows1251WithoutBom)
{
    // The file's encoding follows the codec for the locale, which is global to the process. It is
    // set before the logger is built and put back after the logger is gone, so later tests get
    // their usual codec.
    QTextCodec* previous = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("Windows-1251"));
    {
        auto logger = Make();
        logger->Write(2, QString::fromUtf8(u8"Контекст"), QString::fromUtf8(u8"Привет\nмир"));
    }
    QTextCodec::setCodecForLocale(previous);
    const QByteArray bytes = ReadFile(LogPath());
    // Skipping 25 bytes lands exactly on the tag, which also shows that nothing stands before the
    // stamp. Each Cyrillic letter is one byte, and the break inside the message stays a bare LF,
    // so this record covers two lines.
    EXPECT_EQ(bytes.mid(25), QByteArray(" <WARNING> {\xCA\xEE\xED\xF2\xE5\xEA\xF1\xF2} "
                                        "\xCF\xF0\xE8\xE2\xE5\xF2\n\xEC\xE8\xF0\n"));
}

TEST_F(LoggerTest, ConfigurationKeysAndDefaults)
{
    // Size is given in KiB and kept in bytes: 2 becomes 2048. 4000000 KiB would be 4096000000
    // bytes, more than an int holds, and is capped at 2147483647. Levels 7 and -1 fall back to the
    // default 1, while text that is no number reads as 0, and a zero size or quantity is kept as
    // given.
    struct Case {
        const char* conf;
        int level, kept, size;
        bool restart;
    } cases[] = {
        {"", 1, 3, 20480, false},
        {"[Logger]\nLevel=3\nQuantity=5\nSize=2\nRestart=true\n", 3, 5, 2048, true},
        {"[Logger]\nLevel=7\n", 1, 3, 20480, false},
        {"[Logger]\nLevel=-1\n", 1, 3, 20480, false},
        {"[Logger]\nLevel=abc\n", 0, 3, 20480, false},
        {"[Logger]\nLevel=0\nSize=0\nQuantity=0\n", 0, 0, 0, false},
        {"[Logger]\nSize=4000000\n", 1, 3, 2147483647, false},
    };
    for (const Case& c : cases) {
        WriteConf(c.conf);
        auto logger = Make();
        EXPECT_EQ(logger->ConfiguredLevel(), c.level) << c.conf;
        EXPECT_EQ(logger->ActiveLevel(), 4) << "DEBUG until start-up ends";
        EXPECT_EQ(logger->KeptFiles(), c.kept) << c.conf;
        EXPECT_EQ(logger->SizeLimit(), c.size) << c.conf;
        EXPECT_EQ(logger->Restart(), c.restart) << c.conf;
        EXPECT_EQ(logger->FilePath(), LogPath());
    }
}

TEST_F(LoggerTest, FileSettingNamesTheLogFile)
{
    const QString path = home.path() + "/sub/other.log";
    // The folder is made here because the logger does not create missing folders;
    // UnopenableFileStillEchoesToDebugOutput shows what happens without it.
    QDir().mkpath(home.path() + "/sub");
    WriteConf("[Logger]\nFile=" + path.toUtf8() + "\n");
    auto logger = Make();
    logger->Write(1, "a", "b");
    EXPECT_TRUE(ReadFile(path).endsWith(" <ERROR> {a} b\n"));
    EXPECT_FALSE(QFileInfo::exists(LogPath()));
}

TEST_F(LoggerTest, TheHomeFolderKeptByTheSettingsHoldsTheLog)
{
    // The settings keep "HomeDir" in the application's key of the registry's
    // user scope; the logger reads that same store.
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    platform::ScopedRegistry registry(platform::MakeFileRegistry(other.filePath("registry")));
    const QString savedOrganization = QCoreApplication::organizationName();
    const QString savedApplication = QCoreApplication::applicationName();
    QCoreApplication::setOrganizationName("Corvale");
    QCoreApplication::setApplicationName("KeloMobile");
    {
        std::unique_ptr<QSettings> settings = registry->OpenApplicationSettings(platform::RegistryScope::User);
        settings->setValue("Core/HomeDir", other.path());
        settings->sync();
    }
    // The names are put back before Make, so the logger has to find the stored folder without
    // relying on the application's current names.
    QCoreApplication::setOrganizationName(savedOrganization);
    QCoreApplication::setApplicationName(savedApplication);
    auto logger = Make();
    logger->Write(1, "a", "b");
    EXPECT_TRUE(ReadFile(other.path() + "/KeloMobile.log").endsWith(" <ERROR> {a} b\n"));
    EXPECT_FALSE(QFileInfo::exists(LogPath()));
}

TEST_F(LoggerTest, ConfigurationFallsBackToProgramFolderThenNativeStore)
{
    const QString besideProgram = platform::ModuleDir() + "/Additional.conf";
    // This file lies beside the test program and not in the home folder, so the fixture does not
    // isolate it: a leftover would change the first step, and the test removes it at its end.
    ASSERT_FALSE(QFileInfo::exists(besideProgram)) << "leftover " << besideProgram.toStdString();
    {
        std::unique_ptr<QSettings> native(NewNativeStore());
        native->setValue("Logger/Level", 2);
        native->sync();
    }
    // The three sources are added from the weakest to the strongest and the earlier ones stay in
    // place, so each step shows that the new source wins: levels 2, 3 and 0 in turn.
    EXPECT_EQ(Make()->ConfiguredLevel(), 2) << "neither file: native store";

    WriteFile(besideProgram, "[Logger]\nLevel=3\n");
    EXPECT_EQ(Make()->ConfiguredLevel(), 3) << "beside the program";

    WriteConf("[Logger]\nLevel=0\n");
    EXPECT_EQ(Make()->ConfiguredLevel(), 0) << "home folder first";
    QFile::remove(besideProgram);
}

TEST_F(LoggerTest, RotationKeepsQuantityFiles)
{
    WriteConf("[Logger]\nSize=1\nQuantity=3\n");
    WriteFile(LogPath(), QByteArray(900, 'a') + "\n");
    WriteFile(LogPath() + ".1", "copy one\n");
    WriteFile(LogPath() + ".2", "copy two\n");
    auto logger = Make();
    ASSERT_EQ(ReadFile(LogPath()).size(), 901) << "not rotated at start: 901 <= 1024 - 30";

        logger->Write(1, "a", QString(84, QLatin1Char('m')));
    // The limit test leaves out the closing LF: 901 + 25 + 9 + 4 + 84 gives 1023, below 1024, and
    // the LF then brings the file to 1024 bytes.
    EXPECT_EQ(ReadFile(LogPath()).size(), 901 + 25 + 9 + 4 + 84 + 1) << "1023 < 1024: appended";
    // The file now holds 1024 bytes; any record reaches the limit.
    logger->Write(1, "a", "fresh");
    EXPECT_TRUE(ReadFile(LogPath()).endsWith(" <ERROR> {a} fresh\n"));
    EXPECT_EQ(ReadFile(LogPath()).size(), 25 + 9 + 4 + 5 + 1);
    // Quantity counts the current file too, so 3 keeps the log and two copies. Each moves up one
    // number: the log becomes .1, the old .1 becomes .2, and the old .2 with "copy two" is
    // dropped.
    EXPECT_TRUE(ReadFile(LogPath() + ".1").startsWith(QByteArray(900, 'a')));
    EXPECT_EQ(ReadFile(LogPath() + ".2"), QByteArray("copy one\n"));
    EXPECT_FALSE(QFileInfo::exists(LogPath() + ".3"));
}

TEST_F(LoggerTest, ExactLimitBoundary)
{
    WriteConf("[Logger]\nSize=1\nQuantity=2\n");
    WriteFile(LogPath(), QByteArray(900, 'a'));
    auto logger = Make();
    // 900 + 25 + " <ERROR> "(9) + "{c} "(4) + 86 = 1024: rotates before writing.
    logger->Write(1, "c", QString(86, QLatin1Char('x')));
    // Reaching the limit is enough, it need not be passed: with 85 characters the sum would be
    // 1023 and the record would still be appended, as in RotationKeepsQuantityFiles. The old
    // content moves unchanged and the record opens the new file.
    EXPECT_EQ(ReadFile(LogPath() + ".1"), QByteArray(900, 'a'));
    EXPECT_EQ(ReadFile(LogPath()).size(), 25 + 9 + 4 + 86 + 1);
}

TEST_F(LoggerTest, StartTidiesSurplusCopies)
{
    WriteConf("[Logger]\nQuantity=3\n");
    // With a quantity of 3 the copies .1 and .2 stay and .3 to .5 go. The names .old and .1.7 are
    // left alone, since what follows the log's name and dot is not a plain number.
    for (int i = 1; i <= 5; ++i)
        WriteFile(LogPath() + "." + QString::number(i), "x");
    WriteFile(LogPath() + ".old", "x");
    WriteFile(LogPath() + ".1.7", "x");
    auto logger = Make();
    EXPECT_TRUE(QFileInfo::exists(LogPath() + ".1"));
    EXPECT_TRUE(QFileInfo::exists(LogPath() + ".2"));
    EXPECT_FALSE(QFileInfo::exists(LogPath() + ".3"));
    EXPECT_FALSE(QFileInfo::exists(LogPath() + ".4"));
    EXPECT_FALSE(QFileInfo::exists(LogPath() + ".5"));
    EXPECT_TRUE(QFileInfo::exists(LogPath() + ".old"));
    EXPECT_TRUE(QFileInfo::exists(LogPath() + ".1.7"));
}

TEST_F(LoggerTest, RotationAtStart)
{
    // Restart=true rotates even a file of 10 bytes. Otherwise the start compares the size with the
    // limit less 30: at 1 KiB that is 994, so 994 bytes stay and 995 rotate. A start without
    // rotation leaves the size as it was, so the logger adds nothing of its own here.
    struct Case {
        const char* conf;
        int existing;
        bool rotated;
    } cases[] = {
        {"[Logger]\nRestart=true\n", 10, true},
        {"[Logger]\nRestart=false\n", 10, false},
        {"[Logger]\nSize=1\n", 994, false}, // 994 is not above 1024 - 30
        {"[Logger]\nSize=1\n", 995, true},
    };
    for (const Case& c : cases) {
        // A .1 left by the previous case would look like a rotation in this one.
        QFile::remove(LogPath());
        QFile::remove(LogPath() + ".1");
        WriteConf(c.conf);
        WriteFile(LogPath(), QByteArray(c.existing, 'o'));
        auto logger = Make();
        EXPECT_EQ(QFileInfo::exists(LogPath() + ".1"), c.rotated) << c.conf << c.existing;
        EXPECT_EQ(QFileInfo(LogPath()).size(), c.rotated ? 0 : c.existing) << c.conf << c.existing;
    }
}

// A typed value that names more than its bytes hold (the toolkit would
// reserve room for two billion variants) in the user's Additional.conf: the
// value is skipped with a log line, the file's other keys configure the
// logger, and the user's file stays as it was.
TEST_F(LoggerTest, UndecodableValueInAdditionalConfIsSkipped)
{
    const QByteArray conf = "[Logger]\nLevel=3\nQuantity=@Variant(\\0\\0\\0\\11\\177\\377\\377\\377)\n"
                            "Size=@Variant(\\0\\0\\0\\x9\\x1\\0\\0\\0\\0\\0\\0\\x2\\0\\0\\0\\x1)\n"
                            "[Logger\\Subsystems]\nAll=true\n";
    WriteConf(conf);
    auto logger = Make();
    EXPECT_EQ(logger->ConfiguredLevel(), 3);
    ASSERT_TRUE(logger->HasFile());
    // Read before any Write, so these two messages came from the logger's own construction and
    // reached its file although it was still being set up.
    const QByteArray log = ReadFile(LogPath());
    EXPECT_TRUE(log.contains("{Qt} Logger: the value of \"Logger/Quantity\" in ")) << log.constData();
    EXPECT_TRUE(log.contains("{Qt} Logger: the value of \"Logger/Size\" in ")) << log.constData();
    EXPECT_EQ(ReadFile(home.path() + "/Additional.conf"), conf);
    // Without the undecodable values the defaults hold: a 20 KiB file.
    logger->Write(1, "c", QString(2000, QLatin1Char('x')));
    EXPECT_FALSE(QFileInfo::exists(LogPath() + ".1"));
}

// A quantity of two billion copies with a restart at start: the rotation
// moves only the copies the folder holds (gaps stay gaps, other names stay),
// and the start does not wait on two billion file names. The deadline only
// turns a hang into a failure; the start takes milliseconds.
TEST_F(LoggerTest, HugeQuantityRotatesOnlyTheCopiesThatExist)
{
    WriteConf("[Logger]\nQuantity=2000000000\nRestart=true\n");
    WriteFile(LogPath(), "current\n");
    WriteFile(LogPath() + ".1", "one\n");
    WriteFile(LogPath() + ".3", "three\n");
    WriteFile(LogPath() + ".04", "not a copy\n");
    WriteFile(LogPath() + ".old", "not a copy\n");
    auto started = std::async(std::launch::async, [this] { return Make(); });
    // Returning from the test would not end a hang: the future of std::async waits for its thread
    // when it is destroyed, so the process is ended instead. _Exit need not flush stdio, hence the
    // fflush before it.
    if (started.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the logger's start did not finish";
        std::fflush(stdout);
        std::_Exit(1);
    }
    auto logger = started.get();
    EXPECT_TRUE(logger->HasFile());
    // The current log moves to .1, the old .1 to .2 and .3 to .4. Nothing stood at .2, so there is
    // no .3 afterwards, and .04 is no copy because of its leading zero.
    EXPECT_EQ(ReadFile(LogPath() + ".1"), QByteArray("current\n"));
    EXPECT_EQ(ReadFile(LogPath() + ".2"), QByteArray("one\n"));
    EXPECT_FALSE(QFileInfo::exists(LogPath() + ".3"));
    EXPECT_EQ(ReadFile(LogPath() + ".4"), QByteArray("three\n"));
    EXPECT_EQ(ReadFile(LogPath() + ".04"), QByteArray("not a copy\n"));
    EXPECT_EQ(ReadFile(LogPath() + ".old"), QByteArray("not a copy\n"));
}

// With one kept file (or none) the log must not grow without bound: the single
// file starts again once it reaches the size limit.
TEST_F(LoggerTest, OneKeptFileRestartsAtTheSizeLimit)
{
    for (const char* quantity : {"0", "1"}) {
        QFile::remove(LogPath());
        WriteConf(QByteArray("[Logger]\nSize=1\nQuantity=") + quantity + "\n");
        auto logger = Make();
        // Each record takes 102 or 103 bytes with its LF, so 100 of them come to about ten times
        // the limit. The last one must still be there, which means the file starts again before a
        // record is written and not after it.
        for (int i = 0; i < 100; ++i)
            logger->Write(1, "ctx", QString(60, QLatin1Char('z')) + QString::number(i));
        EXPECT_LT(QFileInfo(LogPath()).size(), 1024) << quantity;
        EXPECT_TRUE(ReadFile(LogPath()).endsWith("z99\n")) << quantity;
        EXPECT_FALSE(QFileInfo::exists(LogPath() + ".1")) << quantity;
        EXPECT_FALSE(QFileInfo::exists(LogPath() + ".0")) << quantity;
    }
}

TEST_F(LoggerTest, SizeLimitZeroRotatesEveryRecord)
{
    WriteConf("[Logger]\nSize=0\nQuantity=3\n");
    auto logger = Make();
    // No size is below a limit of 0, so every Write rotates first: after three records the log
    // holds "three", .1 holds "two" and .2 holds "one".
    logger->Write(1, "c", "one");
    logger->Write(1, "c", "two");
    logger->Write(1, "c", "three");
    EXPECT_TRUE(ReadFile(LogPath()).endsWith("three\n"));
    EXPECT_TRUE(ReadFile(LogPath() + ".1").endsWith("two\n"));
    EXPECT_TRUE(ReadFile(LogPath() + ".2").endsWith("one\n"));
}

TEST_F(LoggerTest, UnopenableFileStillEchoesToDebugOutput)
{
    // The folder is missing and the logger does not create it, so there is no file. Write still
    // reaches the debugger output, while WriteRaw adds nothing there, which makes the count 1.
    WriteConf(("[Logger]\nFile=" + home.path() + "/missing/dir/x.log\n").toUtf8());
    auto logger = Make();
    EXPECT_FALSE(logger->HasFile());
    debugLines.clear();
    logger->Write(1, "c", "still here");
    logger->WriteRaw("nothing");
    ASSERT_EQ(debugLines.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/missing"));
}

TEST_F(LoggerTest, WriteRawAppendsUnformattedLine)
{
    auto logger = Make();
    logger->Write(1, "c", "first");
    debugLines.clear();
    logger->WriteRaw("Unhandled exception in main: std::bad_alloc");
    logger->Write(1, "c", "second");
    const QList<QByteArray> lines = ReadFile(LogPath()).split('\n');
    // Two records, the raw line between them and the empty piece after the last LF. The raw line
    // gets the asterisks but neither time stamp nor level.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], QByteArray("******** Unhandled exception in main: std::bad_alloc"));
    EXPECT_TRUE(lines[2].endsWith("{c} second"));
    EXPECT_EQ(debugLines.size(), 1u) << "raw lines do not go to the debugger output";
}

TEST_F(LoggerTest, RawLinesStayWholeWhileAnotherThreadRotates)
{
    WriteConf("[Logger]\nSize=1\nQuantity=2\n");
    auto logger = Make();
    ASSERT_TRUE(logger->HasFile());
    // This thread calls WriteRaw without taking LogMutex, while the loop below holds it around
    // Write. WriteRaw therefore has to cope on its own with a rotation that replaces the file at
    // the same moment.
    std::thread raw([&] {
        for (int i = 0; i < 500; ++i)
            logger->WriteRaw("ASyncLoaderRunnable::run \"std::bad_alloc\"");
    });
    for (int i = 0; i < 500; ++i) {
        std::lock_guard<std::recursive_mutex> lock(System::LogMutex());
        logger->Write(1, "Worker::run", QString("record %1").arg(i));
    }
    raw.join();
    ASSERT_TRUE(logger->HasFile());
    // Older records have been rotated away, so lines are judged by their form and not counted; a
    // torn or mixed line matches neither form.
    for (const QString& name : {LogPath() + ".1", LogPath()}) {
        for (const QByteArray& line : ReadFile(name).split('\n')) {
            if (line.isEmpty())
                continue;
            const bool isRaw = line == "******** ASyncLoaderRunnable::run \"std::bad_alloc\"";
            const bool isRecord = QRegularExpression(QString("^") + kStamp + " <ERROR> \\{Worker::run\\} record \\d+$")
                                      .match(QString::fromLatin1(line))
                                      .hasMatch();
            EXPECT_TRUE(isRaw || isRecord) << line.constData();
        }
    }
}

// The subsystem filter, fed entry by entry in the given order.
TEST_F(LoggerTest, SubsystemFilter)
{
    // An entry covers its own name and everything below it after a "::". Whole parts are compared,
    // so Network::Task does not cover Network::Tasks and Network does not cover NetworkManager;
    // blanks around parts are ignored, and case counts.
    struct Entry {
        const char* key;
        bool enabled;
    };
    // Without entries everything passes, and an empty context passes wherever it is tried. As soon
    // as there is an entry, a context that no entry covers is refused. A refusal beats a
    // permission whatever the order: Network=false with Network::CityLoadFrame=true refuses
    // Network::CityLoadFrame both ways round, while Network=true with Network::Task=false refuses
    // just the narrower part.
    struct Case {
        std::vector<Entry> entries;
        std::vector<std::pair<const char*, bool>> contexts;
    } cases[] = {
        {{}, {{"Qt", true}, {"Network::X", true}, {"", true}}},
        {{{"All", true}}, {{"Qt", true}, {"tarnstart", true}}},
        {{{"All", true}, {"Network::UpdateServiceTask", false}},
         {{"Network::UpdateServiceTask", false},
          {"Network::UpdateServiceTask::OnFinished", false},
          {"Network::UpdateService", true},
          {"Network", true},
          {"Qt", true}}},
        {{{"Network", true}},
         {{"Network::TaskDownloadPackages::OnDataReadProgress_DownloadPackages", true},
          {"Qt", false},
          {"MainWindow::showEvent", false},
          {"tarnstart", false},
          {"", true},
          {"NetworkManager::run", false},
          {"  Network  ", true}}},
        {{{"Network::UpdateServiceTask", false}},
         {{"Network::UpdateServiceTask", false}, {"Network", false}, {"Qt", false}, {"", true}}},
        {{{"Network", false}, {"Network::CityLoadFrame", true}},
         {{"Network::CityLoadFrame::OnDisappearing", false}}},
        {{{"Network::CityLoadFrame", true}, {"Network", false}},
         {{"Network::CityLoadFrame::OnDisappearing", false}, {"Network::Other", false}}},
        {{{" Network :: CityLoadFrame ", true}},
         {{"Network::CityLoadFrame::OnDisappearing", true},
          {"Network :: CityLoadFrame", true},
          {"Network::Other", false},
          {"Network", false}}},
        {{{"All", false}}, {{"All::x", false}, {"Qt", false}}},
        {{{"Network", true}, {"Network::Task", false}},
         {{"Network::Task::run", false}, {"Network::Tasks", true}, {"network::x", false}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new logger for each case, because AddSubsystem adds to what the logger already holds.
        Logger logger;
        for (const Entry& e : c.entries)
            logger.AddSubsystem(QString::fromLatin1(e.key), e.enabled);
        for (const auto& ctx : c.contexts)
            EXPECT_EQ(logger.IsEnabled(QString::fromLatin1(ctx.first)), ctx.second)
                << "case " << n << " context '" << ctx.first << "'";
        ++n;
    }
}

TEST_F(LoggerTest, LevelSwitchWhileAnotherThreadLogs)
{
    // The switch takes no lock; statements on other threads read the level
    // under the log mutex only.
    auto logger = Make();
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            std::lock_guard<std::recursive_mutex> lock(System::LogMutex());
            const int level = logger->ActiveLevel();
            // Two values may be seen: DEBUG, which holds during start-up, and the configured
            // level, here the default ERROR.
            ASSERT_TRUE(level == System::LogDebug || level == System::LogError);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    logger->ApplyConfiguredLevel();
    stop.store(true);
    // The reader uses the logger until it is joined, so the join has to come before the logger is
    // destroyed at the end of the test.
    reader.join();
    EXPECT_EQ(logger->ActiveLevel(), System::LogError);
}

TEST_F(LoggerTest, SubsystemsGroupIsReadFromTheConfiguration)
{
    WriteConf("[Logger]\nLevel=4\n[Logger/Subsystems]\nNetwork=true\nNetwork::UpdateServiceTask=false\n");
    auto logger = Make();
    EXPECT_TRUE(logger->IsEnabled("Network::CityLoadFrame"));
    EXPECT_FALSE(logger->IsEnabled("Network::UpdateServiceTask::run"));
    EXPECT_FALSE(logger->IsEnabled("Qt"));
}

TEST(LoggerText, ToStdWStringStopsAtTheFirstZeroUnit)
{
    QString text = QStringLiteral("ab");
    text.append(QChar(0));
    text.append(QStringLiteral("cd"));
    // The text ends at the zero unit, so "cd" is lost although the QString holds five units.
    // U+1F600 lies outside the 16-bit range and is carried over as a surrogate pair, giving three
    // units in the last check.
    EXPECT_EQ(System::ToStdWString(text), std::u16string(u"ab"));
    EXPECT_EQ(System::ToStdWString(QString()), std::u16string());
    EXPECT_EQ(System::ToStdWString(QString::fromUtf8(u8"\u044F\U0001F600")), std::u16string(u"\u044F\U0001F600"));
}

TEST(LoggerText, SplitLogContext)
{
    QString head, rest;
    // The split is at the first "::" alone, so rest keeps later separators. The blanks around head
    // go only if a separator is found; a caller with a plain name has to trim it itself.
    System::SplitLogContext(" A :: B::C ", head, rest);
    EXPECT_EQ(head, "A");
    EXPECT_EQ(rest, "B::C");
    System::SplitLogContext(" A ", head, rest);
    EXPECT_EQ(head, " A ") << "without a separator the head is the whole text";
    EXPECT_TRUE(rest.isEmpty());
}

// The process-wide logger: these run in child processes.
class LoggerProcessTest : public ChildHomeFixture<> {
protected:
    // A failed expectation inside a child is not seen by the parent, so the verdict travels as the
    // exit code: 0 for success, 3 for a failed check. On failure the log goes to stderr, which the
    // death test reports.
    [[noreturn]] static void ExitWith(bool ok)
    {
        if (!ok)
            fprintf(stderr, "log file:\n%s\n", ReadFile(ChildLog()).constData());
        std::exit(ok ? 0 : 3);
    }
};

TEST_F(LoggerProcessTest, LevelSwitchAtTheEndOfStartUp)
{
    // The counter in the comma expression shows whether the message was built at all. The first
    // warning passes because DEBUG is active during start-up; after the switch to the default
    // ERROR the second is stopped before its message is evaluated, so the count stays 1.
    // EnterChildHome comes before the first log statement, so that the process-wide logger starts
    // with the child's home folder.
    EXPECT_EXIT(
        {
            EnterChildHome();
            int built = 0;
            NVLOG(System::LogWarning, "MainWindow::showEvent", (++built, QString("during start-up")));
            System::Logger::Instance().ApplyConfiguredLevel();
            NVLOG(System::LogWarning, "MainWindow::showEvent", (++built, QString("after start-up")));
            NVLOG(System::LogError, "MainWindow::showEvent", QString("error after start-up"));
            const QByteArray bytes = ReadFile(ChildLog());
            ExitWith(built == 1 && bytes.contains(" <WARNING> {MainWindow::showEvent} during start-up\n") &&
                     !bytes.contains("} after start-up\n") &&
                     bytes.contains(" <ERROR> {MainWindow::showEvent} error after start-up\n"));
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LoggerProcessTest, ThreadsLogWholeRecords)
{
#if defined(__SANITIZE_THREAD__)
    // The toolkit library is not instrumented: its file objects, created on one
    // thread and released on another under the log mutex, look like races.
    GTEST_SKIP();
#endif
    // A record takes at most 68 bytes with its LF, so a file below 4096 bytes holds about 60. Of
    // the 800 records the log and two copies keep the newest; right after a rotation the two full
    // copies alone still hold about 120, which leaves room above the bound of 100.
    EXPECT_EXIT(
        {
            EnterChildHome("[Logger]\nSize=4\nQuantity=3\n");
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([t] {
                    for (int i = 0; i < 200; ++i)
                        NVLOG(System::LogError, "Worker::run", QString("thread %1 record %2").arg(t).arg(i));
                });
            for (auto& thread : threads)
                thread.join();
            int records = 0;
            bool whole = true;
            for (const QString& name : {ChildLog() + ".2", ChildLog() + ".1", ChildLog()}) {
                for (const QByteArray& line : ReadFile(name).split('\n')) {
                    if (line.isEmpty())
                        continue;
                    ++records;
                    whole = whole && QRegularExpression(QString("^") + kStamp +
                                                        " <ERROR> \\{Worker::run\\} thread \\d record \\d+$")
                                         .match(QString::fromLatin1(line))
                                         .hasMatch();
                }
            }
            // Three files of 4 KiB hold the newest records; every line is whole.
            ExitWith(whole && records > 100 && QFileInfo(ChildLog()).size() < 4096);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LoggerProcessTest, FilteredRecordBuildsNoMessage)
{
    // The level would let both records through; the first is refused because Qt is not covered by
    // the Network entry, and that is decided before its message is built.
    EXPECT_EXIT(
        {
            EnterChildHome("[Logger]\n[Logger/Subsystems]\nNetwork=true\n");
            int built = 0;
            NVLOG(System::LogError, "Qt", (++built, QString("dropped")));
            NVLOG(System::LogError, "Network::Http", (++built, QString("kept")));
            const QByteArray bytes = ReadFile(ChildLog());
            ExitWith(built == 1 && !bytes.contains("dropped") && bytes.contains("{Network::Http} kept\n"));
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LoggerProcessTest, LogStatementWithABuiltMessageTestsLevelAndFilter)
{
    // Here the message exists before the call, so the check is on what gets written. Qt is refused
    // by the filter at a level that passes; the warning for an allowed context is written during
    // start-up and refused after the switch.
    EXPECT_EXIT(
        {
            EnterChildHome("[Logger]\n[Logger/Subsystems]\nNetwork=true\n");
            System::Logger::Log(System::LogError, "Qt", "rejected by the filter");
            System::Logger::Log(System::LogWarning, "Network::Http", "warning during start-up");
            System::Logger::Instance().ApplyConfiguredLevel();
            System::Logger::Log(System::LogWarning, "Network::Http", "warning after start-up");
            System::Logger::Log(System::LogError, "Network::Http", "error after start-up");
            const QByteArray bytes = ReadFile(ChildLog());
            ExitWith(!bytes.contains("rejected by the filter") &&
                     bytes.contains(" <WARNING> {Network::Http} warning during start-up\n") &&
                     !bytes.contains("warning after start-up") &&
                     bytes.contains(" <ERROR> {Network::Http} error after start-up\n"));
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LoggerProcessTest, ToolkitMessagesAreLoggedUnderQt)
{
    // The level is not switched here, so DEBUG is still active: the debug message is missing
    // because the handler leaves it out, not because of the level.
    EXPECT_EXIT(
        {
            EnterChildHome();
            qInstallMessageHandler(System::LogMessageHandler);
            qDebug("a debug message");
            qInfo("an info message");
            qWarning("a warning message");
            qCritical("a critical message");
            const QByteArray bytes = ReadFile(ChildLog());
            ExitWith(!bytes.contains("debug message") && bytes.contains(" <INFO> {Qt} an info message\n") &&
                     bytes.contains(" <WARNING> {Qt} a warning message\n") &&
                     bytes.contains(" <ERROR> {Qt} a critical message\n"));
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LoggerProcessTest, FatalToolkitMessageIsLoggedAndEndsWithExitCodeOne)
{
    // The handler logs the message and ends the process itself with code 1; if it returned, qFatal
    // would abort, and a death by signal does not satisfy ExitedWithCode.
    EXPECT_EXIT(
        {
            EnterChildHome();
            qInstallMessageHandler(System::LogMessageHandler);
            qFatal("the end");
        },
        ::testing::ExitedWithCode(1), "");
    // Checked by the parent once the child is gone, so the record has to be in the file before the
    // process ends.
    EXPECT_TRUE(ReadFile(ChildLog()).contains(" <FATAL> {Qt} the end\n")) << ReadFile(ChildLog()).constData();
}

} // namespace
