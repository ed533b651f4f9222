// Putting downloaded packages in place: checksum files, LZMA and delta
// packages, the backup, cancels, and installs interrupted at every step.
#include "System/ComponentBase.h"
#include "core/IDataFile.h"
#include "core/Settings.h"
#include "fixtures/delta_writer.h"
#include "network/PackageInstaller.h"
#include "platform/disk_space.h"
#include "testkit/core_environment.h"
#include "testkit/file_size_limit.h"
#include "testkit/temp_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace package_installer_test {

// Runs Network::InstallPackage on small generated packages in temporary folders, then compares the
// error text, the city file, its ".~old" backup and what is left behind. The fixture supplies the
// surroundings: settings with both folders, a data file component that accepts and records each
// path, a settable amount of free space, and a hook the installer calls with the name of each
// step. A test goes from Package(), which writes the package and its checksum, to Info(), which
// describes the job, to Install(), which runs it and returns the error. Through the hook a test
// can cancel, kill the process, or refuse a step by returning false.
class FixedSpace : public platform::IDiskSpace {
public:
    // The path is ignored, so the temporary folder and the city folder report the same room.
    quint64 FreeBytes(const QString&) const override { return bytes; }
    // 1 TiB to start with, so that tests not concerned with space stay far from the installer's 5
    // MiB margin.
    quint64 bytes = 1ULL << 40;
};

// Records the files it is asked to validate and record.
class RecordingDataFile : public System::NVComponentBase, public Core::IDataFile {
    Q_OBJECT
public:
    RecordingDataFile() : System::NVComponentBase("DataFile") {}
    void Initialize() override
    {
        // The component registers itself before it offers Core::IDataFile; with that interface in
        // place, the installer's validation ends up in this object.
        RegisterComponent();
        RegisterInterface<Core::IDataFile>(this);
    }
    void Activate() override {}
    // The remaining methods answer with zero or empty values; the tests read back nothing but the
    // recorded paths.
    int OpenDataFile(QString) override { return 0; }
    void CloseDataFile() override {}
    boost::shared_ptr<TarnData::tarn_data_file> GetDataFile() override { return {}; }
    // Accepts any path without opening the file, so arbitrary bytes can pass for a city. The
    // recorded path shows which file the installer settled on, which matters when it falls back to
    // the city folder.
    bool ValidateDataFile(QString path, bool, bool, const std::atomic<bool>&) override
    {
        recorded.push_back(path);
        return true;
    }
    Core::QueryCachePtr GetQueryCache() override { return {}; }
    QString GetCityName() override { return QString(); }
    QString GetFilePath() override { return QString(); }
    std::vector<QString> recorded;
};

// toHex() gives 32 lower-case digits, the form in which the installer compares a digest.
QByteArray Md5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Compresses with the external xz tool into the older .lzma format. The result is empty when the
// tool cannot be started, so callers assert that it is not empty before they rely on it.
QByteArray XzLzma(const QByteArray& plain)
{
    QProcess xz;
    xz.start("xz", {"--format=lzma", "-c", "-1"});
    if (!xz.waitForStarted())
        return QByteArray();
    xz.write(plain);
    // xz reads until its input ends. Without closing the channel it would wait for more, and the
    // wait below would run into its limit of 60 seconds.
    xz.closeWriteChannel();
    xz.waitForFinished(60000);
    return xz.readAllStandardOutput();
}

// Pseudo-random bytes that depend only on size and seed, so a failure repeats exactly. They hardly
// compress, and different seeds give different contents. With one seed, a shorter result is the
// beginning of a longer one.
QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The state must not be zero, since the shifts and XORs below would then yield zero for ever.
    // The small seeds used here keep it well away from that.
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x);
    }
    return bytes;
}

// What the step hook does, for the test that runs.
std::function<bool(const char*)>& Hook()
{
    // Created on first use and kept until the program ends, so a hook outlives the test that set
    // it unless TearDown empties it.
    static std::function<bool(const char*)> hook;
    return hook;
}

// A plain function, whose address can be given to the installer once while tests change what is
// behind it. With no hook set it returns true, which lets the step go ahead.
bool CallHook(const char* step)
{
    return Hook() ? Hook()(step) : true;
}

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT ends SetUp here, before components are registered in an environment that
        // is not usable.
        ASSERT_TRUE(environment_.IsValid());
        settings_ = new Core::Settings;
        // The holder is kept in holders_; the raw pointer beside it is just for access and must
        // not be used after TearDown has cleared the holders.
        holders_.push_back(System::NVComponentBase::Register(settings_));
        dataFile_ = new RecordingDataFile;
        holders_.push_back(System::NVComponentBase::Register(dataFile_));
        temp = folder_.MakeFolder("temp");
        city = folder_.MakeFolder("city");
        // Both folders are set before any install, since packages are accepted from the temporary
        // folder alone and new cities go to the city folder.
        settings_->SetTempDir(temp);
        settings_->SetCityDir(city);
        Network::InstallerTesting::SetStepHook(&CallHook);
    }
    void TearDown() override
    {
        // The hook is detached from the installer before the components go, so nothing can call
        // into a test that has ended.
        Network::InstallerTesting::SetStepHook(nullptr);
        Hook() = nullptr;
        holders_.clear();
    }

    // A package in the temporary folder with its checksum file (of the bytes
    // given, or of the package itself).
    QString Package(const QString& name, const QByteArray& bytes, const QByteArray* hashText = nullptr)
    {
        const QString path = QDir(temp).filePath(name);
        testkit::WriteFile(path, bytes);
        // A null hashText stands for a matching checksum. Tests that need a wrong or oddly written
        // one pass their own bytes.
        testkit::WriteFile(Network::HashFileName(path), hashText ? *hashText : Md5(bytes) + "\n");
        return path;
    }
    // Format 1 is a plain file, 2 LZMA, 3 a delta and 4 a delta compressed with LZMA. An empty
    // installed path means a new city, and a size of 0 means that the package announces none.
    Core::PackageInstallInfo Info(const QString& packagePath, int format, const QString& installed = QString(),
                                  int size = 0)
    {
        Core::PackageInstallInfo info;
        // The name appears in messages such as "Installing Tver... 0%", the file name decides
        // where the city goes. Tests match on both.
        info.name = QStringLiteral("Tver");
        info.fileName = QStringLiteral("tver.nvdat");
        info.packagePath = packagePath;
        info.format = format;
        info.size = size;
        info.installedPath = installed;
        return info;
    }
    // Installs; the job's error text. cancelWhen, when given, sets the cancel
    // flag on the progress text it accepts.
    QString Install(Core::PackageInstallInfo info, std::function<bool(const QString&)> cancelWhen = nullptr)
    {
        std::atomic<bool> cancel{false};
        // Lets a step hook reach the flag of the running install, which is a local variable of
        // this function.
        cancel_ = &cancel;
        // Resets the pointer however the function is left, so a hook called later finds null and
        // not the address of a dead variable.
        struct Forget {
            std::atomic<bool>*& flag;
            ~Forget() { flag = nullptr; }
        } forget{cancel_};
        Network::TaskInstallPackages::InstallPackageJob job;
        // The job holds only a pointer. It refers to this function's own copy of the info, which
        // lives until the install has returned.
        job.info = &info;
        job.progress.reset(new Network::TaskProgressEmiter);
        // The lambda is connected without a receiver object, so it runs directly inside the
        // emitting call. A cancel set there is visible to the installer at its next look at the
        // flag.
        QObject::connect(job.progress.get(), &Network::TaskProgressEmiter::SignalDataReadProgress,
                         [&](QString text, int) {
                             progress.push_back(text);
                             if (cancelWhen && cancelWhen(text))
                                 cancel = true;
                         });
        Network::InstallPackage(cancel, job);
        return job.error;
    }
    QString CityFile(const QString& name = QStringLiteral("tver.nvdat")) const { return QDir(city).filePath(name); }

    // Members are destroyed in reverse order of declaration, so the environment goes last, after
    // the folder, the disk space and whatever else was built on it.
    testkit::CoreEnvironment environment_;
    testkit::TempFolder folder_;
    // Shared with the ScopedDiskSpace below, so a test can change the free bytes while the
    // installer is already using the object.
    std::shared_ptr<FixedSpace> space = std::make_shared<FixedSpace>();
    platform::ScopedDiskSpace scopedSpace{space};
    Core::Settings* settings_ = nullptr;
    RecordingDataFile* dataFile_ = nullptr;
    std::vector<System::ComponentHolderPtr> holders_;
    QString temp, city;
    std::vector<QString> progress;
    std::atomic<bool>* cancel_ = nullptr; // the cancel flag of the install that runs
};

// The plain form (the digest alone on the first line) and the md5sum form
// (the digest, blanks, the file name) both hold the digest.
TEST_F(InstallerTest, ChecksumFileIsTheFirstLineOrItsFirstFieldComparedExactly)
{
    const QByteArray bytes = "city data";
    const QByteArray digest = Md5(bytes);
    // Blanks around the digest and further lines do not matter. A digest in upper case, one with a
    // 33rd digit, one behind the file name and one on the second line are refused.
    struct Case {
        QByteArray hashText;
        bool matches;
    } cases[] = {
        {digest, true},
        {"  " + digest + " \r\n", true},
        {"\t" + digest + "\nsomething else\n", true},
        {digest.toUpper() + "\n", false},
        {digest + "  tver.nvdat\n", true},
        {digest + " *tver.nvdat\r\n", true},
        {digest + "\ttver.nvdat", true},
        {digest.toUpper() + "  tver.nvdat\n", false},
        {digest + "0  tver.nvdat\n", false},
        {"tver.nvdat  " + digest + "\n", false},
        {"\n" + digest + "  tver.nvdat", false},
        {"\n" + digest, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hashText.constData());
        // Removes the city of the previous row, so that the checks below speak of this row alone.
        QFile::remove(CityFile());
        const QString path = Package("tver.plain", bytes, &c.hashText);
        const QString error = Install(Info(path, 1));
        if (c.matches) {
            EXPECT_EQ("", error);
            EXPECT_EQ(bytes, testkit::ReadFile(CityFile()));
        } else {
            EXPECT_EQ("Checksums do not match, seems file is corrupted", error);
            EXPECT_FALSE(QFileInfo::exists(CityFile()));
        }
        // Installed or refused, neither the package nor its checksum stays.
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_FALSE(QFileInfo::exists(Network::HashFileName(path)));
    }
    // The first line without the blanks around it; the second line is ignored.
    EXPECT_EQ("abc", Network::ReadHashText("  abc  \r\ndef"));
    // "abc" is no digest of 32 digits, so the line is not cut at the blanks.
    EXPECT_EQ("abc  name", Network::ReadHashText("abc  name"));
}

TEST_F(InstallerTest, PartialDownloadNameUsesTheChecksumWithoutItsEnding)
{
    EXPECT_EQ("/t/a.plain.hash", Network::HashFileName("/t/a.plain.xmpkgtmp"));
    // The ending is taken off only at the very end of the name. In the middle it is part of the
    // name and stays.
    EXPECT_EQ("/t/a.xmpkgtmp.x.hash", Network::HashFileName("/t/a.xmpkgtmp.x"));
    const QByteArray bytes = "partial download";
    const QString path = QDir(temp).filePath("tver.plain.xmpkgtmp");
    testkit::WriteFile(path, bytes);
    // Written by hand under the literal name, and without a line feed, so the test does not rely
    // on HashFileName() to find the file.
    testkit::WriteFile(QDir(temp).filePath("tver.plain.hash"), Md5(bytes));
    EXPECT_EQ("", Install(Info(path, 1)));
    EXPECT_EQ(bytes, testkit::ReadFile(CityFile()));
    // Validated exactly once, and at its final place instead of the temporary folder.
    EXPECT_EQ(std::vector<QString>{CityFile()}, dataFile_->recorded);
}

TEST_F(InstallerTest, MissingChecksumRefusesAndRemovesThePackage)
{
    const QString path = QDir(temp).filePath("tver.plain");
    testkit::WriteFile(path, QByteArray("bytes"));
    // A package that cannot be checked is treated like a corrupted one: it is removed and nothing
    // reaches the data file component.
    EXPECT_EQ("Can't verify file integrity", Install(Info(path, 1)));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(dataFile_->recorded.empty());
}

TEST_F(InstallerTest, NewPackagesPlainAndLzmaAreAcceptedDeltasAreNot)
{
    // 200,000 bytes that hardly compress followed by a long run of one byte, so the decoder meets
    // both kinds of data.
    const QByteArray plain = Pattern(200000, 1) + QByteArray(100000, 'x');
    const QByteArray lzma = XzLzma(plain);
    ASSERT_FALSE(lzma.isEmpty()) << "xz --format=lzma is needed";
    const QString path = Package("tver-1.0.lzma", lzma);
    EXPECT_EQ("", Install(Info(path, 2)));
    EXPECT_EQ(plain, testkit::ReadFile(CityFile()));
    // Nothing of the package is left in the temporary folder.
    EXPECT_EQ(QStringList(), QDir(temp).entryList(QDir::Files));
    EXPECT_EQ(std::vector<QString>{CityFile()}, dataFile_->recorded);

    // 3 and 4 are deltas, which need an installed file to work on, and this info names none. 0 is
    // no known format and ends in the same message.
    for (int format : {3, 4, 0}) {
        const QString delta = Package("tver.delta", "$DF3$");
        EXPECT_EQ("Unsupported package format: Tver", Install(Info(delta, format)));
    }
}

TEST_F(InstallerTest, DamagedLzmaIsDownloadedAgainACancelledOneIsKept)
{
    QByteArray lzma = XzLzma(Pattern(300000, 2));
    ASSERT_FALSE(lzma.isEmpty());
    QByteArray damaged = lzma;
    // The data is cut before Package() computes the checksum, so the checksum matches and the
    // failure comes from the decoder.
    damaged.truncate(damaged.size() / 2);
    QString path = Package("tver.lzma", damaged);
    EXPECT_EQ("Decompression failed.", Install(Info(path, 2)));
    // Keeping it would only repeat the failure, since its checksum is in order. Removed, it can be
    // downloaded again.
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(Network::HashFileName(path)));

    path = Package("tver.lzma", lzma);
    const QString error = Install(Info(path, 2), [](const QString& text) { return text.contains("decompressed"); });
    // A cancel ends in the same text as damaged data. What tells them apart is that the package
    // and its checksum are still there.
    EXPECT_EQ("Decompression failed.", error);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(Network::HashFileName(path)));
    // The half-written result of the decoder must go even though the package stays.
    EXPECT_FALSE(QFileInfo::exists(QDir(temp).filePath("tver.unzipped")));
    EXPECT_FALSE(QFileInfo::exists(CityFile()));
}

TEST_F(InstallerTest, UpdatesKeepTheBackupAndASecondUpdateSucceedsToo)
{
    testkit::WriteFile(CityFile(), QByteArray("version 1"));
    EXPECT_EQ("", Install(Info(Package("tver.plain", "version 2"), 1, CityFile())));
    EXPECT_EQ("version 2", testkit::ReadFile(CityFile()));
    // The replaced version stays beside the city under the ending ".~old".
    EXPECT_EQ("version 1", testkit::ReadFile(CityFile() + ".~old"));
    // The backup of the first update no longer blocks the next one.
    EXPECT_EQ("", Install(Info(Package("tver.plain", "version 3"), 1, CityFile())));
    EXPECT_EQ("version 3", testkit::ReadFile(CityFile()));
    // There is one backup at a time: version 1 has given way to version 2.
    EXPECT_EQ("version 2", testkit::ReadFile(CityFile() + ".~old"));
    EXPECT_FALSE(QFileInfo::exists(CityFile() + ".~new"));
    EXPECT_EQ(2u, dataFile_->recorded.size());
}

TEST_F(InstallerTest, ACancelDuringTheCopyKeepsTheOldFileAndThePackage)
{
    testkit::WriteFile(CityFile(), QByteArray("old city"));
    // Five whole pieces of 64 KiB and 100 bytes more, 327,780 in all, so the copy ends on an
    // incomplete piece.
    const QByteArray bytes = Pattern(5 * 65536 + 100, 3);
    const QString path = Package("tver.plain", bytes);
    // Refusing the step "move" makes the installer copy the file, which is the path with progress
    // and a chance to cancel half-way.
    Hook() = [](const char* step) { return std::strcmp(step, "move") != 0; }; // as across volumes
    // Cancels at the first percentage above zero. The blank in " 0%" matters: without it, 10% or
    // 20% would count as zero too.
    const QString error = Install(Info(path, 1, CityFile()), [](const QString& text) {
        return text.startsWith("Installing Tver... ") && !text.endsWith(" 0%");
    });
    EXPECT_EQ("Installation canceled: Tver", error);
    EXPECT_EQ("old city", testkit::ReadFile(CityFile()));
    // The copy goes to the staging name ".~new", not over the installed file. That is why a cancel
    // can drop it and leave the old city untouched.
    EXPECT_FALSE(QFileInfo::exists(CityFile() + ".~new"));
    EXPECT_EQ(bytes, testkit::ReadFile(path));
    EXPECT_TRUE(QFileInfo::exists(Network::HashFileName(path)));
    EXPECT_TRUE(dataFile_->recorded.empty());

    // Copied across volumes, all of it, with the percentages on the way.
    progress.clear();
    // Uses the package and checksum that the cancelled install left, so nothing has to be
    // downloaded again.
    EXPECT_EQ("", Install(Info(path, 1, CityFile())));
    EXPECT_EQ(bytes, testkit::ReadFile(CityFile()));
    EXPECT_EQ("old city", testkit::ReadFile(CityFile() + ".~old"));
    EXPECT_FALSE(QFileInfo::exists(path));
    // The last whole piece's percentage is sent once more; the rest follows.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ("Installing Tver... 0%", progress[1]);
    // 327,680 of 327,780 bytes are 99.97 percent, which whole numbers cut to 99. The remaining 100
    // bytes bring no text of their own.
    EXPECT_EQ("Installing Tver... 99%", progress.back());
}

TEST_F(InstallerTest, CopyNeedsRoomForTheFilePlusFiveMegabytes)
{
    const QByteArray bytes = Pattern(1000, 4);
    const QString path = Package("tver.plain", bytes);
    Hook() = [](const char* step) { return std::strcmp(step, "move") != 0; };
    // 5242880 is 5 MiB. With 999 bytes beyond it, the file of 1000 bytes is one byte short of
    // room.
    space->bytes = 5242880 + 999;
    EXPECT_EQ("Not enought disk space to install: Tver", Install(Info(path, 1)));
    EXPECT_FALSE(QFileInfo::exists(CityFile()));
    // Lack of room is no fault of the package, so it waits for another try.
    EXPECT_TRUE(QFileInfo::exists(path));
    // Exactly the file and the margin: the limit itself is enough.
    space->bytes = 5242880 + 1000;
    // The checksum is written anew, so the second try does not depend on what the first one left
    // of it.
    testkit::WriteFile(Network::HashFileName(path), Md5(bytes));
    EXPECT_EQ("", Install(Info(path, 1)));
    EXPECT_EQ(bytes, testkit::ReadFile(CityFile()));
}

TEST_F(InstallerTest, DeltaUpdatesPlainAndLzmaBehindASignatureHeader)
{
    const QByteArray old = Pattern(40000, 5);
    fixtures::DeltaWriter writer;
    writer.CopyOld(100, 30000);
    writer.Insert("inserted bytes");
    // Copies from the beginning of the new file, which at that point holds old bytes 100 onwards.
    // That is why the expected text ends in old.mid(100, 5000) and not in old.mid(0, 5000).
    writer.CopyNew(0, 5000);
    const QByteArray expected = old.mid(100, 30000) + "inserted bytes" + old.mid(100, 5000);
    const QByteArray delta = writer.Finish();

    testkit::WriteFile(CityFile(), old);
    // The announced size is the exact size of the result, 30,000 + 14 + 5,000 = 35,014 bytes.
    EXPECT_EQ("", Install(Info(Package("tver.delta", delta), 3, CityFile(), expected.size())));
    EXPECT_EQ(expected, testkit::ReadFile(CityFile()));
    EXPECT_EQ(old, testkit::ReadFile(CityFile() + ".~old"));
    EXPECT_EQ(QStringList(), QDir(temp).entryList(QDir::Files));
    EXPECT_NE(std::find_if(progress.begin(), progress.end(),
                           [](const QString& text) { return text.startsWith("Updating... "); }),
              progress.end());

    const QByteArray lzma = XzLzma(delta);
    ASSERT_FALSE(lzma.isEmpty());
    // The first update has replaced the city, and a delta fits only the file it was made from, so
    // the old content is put back.
    testkit::WriteFile(CityFile(), old);
    // The package proper starts behind the line "</package_delta>". What stands in the signature
    // element plays no part in this test.
    const QByteArray signedPackage = "<signature>anything</signature>\n</package_delta>\n" + lzma;
    EXPECT_EQ("", Install(Info(Package("tver.ldelta", signedPackage), 4, CityFile(), expected.size())));
    EXPECT_EQ(expected, testkit::ReadFile(CityFile()));
    EXPECT_EQ(QStringList(), QDir(temp).entryList(QDir::Files));
}

TEST_F(InstallerTest, BadDeltasLeaveTheInstalledFileAlone)
{
    const QByteArray old = Pattern(5000, 6);
    fixtures::DeltaWriter writer;
    writer.CopyOld(0, 4000);
    const QByteArray delta = writer.Finish();
    // The rows fail at different points: while the result is written, while the end of the
    // signature header is looked for, with a text of its own for each format, and while a delta
    // that breaks off after its first bytes is read. A "%1" in the expected text stands for the
    // package path.
    struct Case {
        QByteArray package;
        int format;
        int size;
        QString error;
    } cases[] = {
        // The new file may not grow past the size the package announces.
        {delta, 3, 3999, "Invalid diff file"},
        {"<signature> no end", 3, 4000, "Can't find delta header: %1"},
        {"<signature> no end", 4, 4000, "Invalid delta package: %1"},
        {"$DF3$\x05", 3, 4000, "Invalid diff file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        testkit::WriteFile(CityFile(), old);
        const QString path = Package("tver.delta", c.package);
        // arg() is called only for texts that hold a "%1", since Qt prints a warning when there is
        // nothing to replace.
        EXPECT_EQ(c.error.contains("%1") ? c.error.arg(path) : c.error, Install(Info(path, c.format, CityFile(), c.size)));
        EXPECT_EQ(old, testkit::ReadFile(CityFile()));
        // Neither the half-built result in the temporary folder nor a staged file in the city
        // folder may remain.
        EXPECT_FALSE(QFileInfo::exists(path + ".delta_result"));
        EXPECT_FALSE(QFileInfo::exists(CityFile() + ".~new"));
    }
    // Too little room for the new file plus 5 MiB: nothing is written.
    space->bytes = 5242880 + 3999;
    // 3999 bytes beyond the margin are one too few for a result of 4000.
    const QString path = Package("tver.delta", delta);
    EXPECT_EQ("Not enough space to apply delta: " + path + ".delta_result",
              Install(Info(path, 3, CityFile(), 4000)));
    // Unlike the damaged deltas, this one is good and stays for a time when there is room.
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(InstallerTest, UpdateOfAFileWhoseFolderIsGoneGoesToTheCityFolder)
{
    // The folder is never created, so nothing can be put beside the old path and the install must
    // choose the city folder.
    const QString gone = folder_.Path("gone/tver.nvdat");
    EXPECT_EQ("", Install(Info(Package("tver.plain", "new"), 1, gone)));
    EXPECT_EQ("new", testkit::ReadFile(CityFile()));

    // Installed under another name: the old file goes.
    const QString other = CityFile("tver-old.nvdat");
    // The city folder already holds tver.nvdat from the install above. The new file replaces that
    // one, and the file under the former name goes as well, so the city is not there twice.
    testkit::WriteFile(other, QByteArray("old"));
    EXPECT_EQ("", Install(Info(Package("tver.plain", "newer"), 1, other)));
    EXPECT_EQ("newer", testkit::ReadFile(CityFile()));
    EXPECT_FALSE(QFileInfo::exists(other));
}

// The new file cannot be put beside the old one (here a folder is in the way
// of its staging name): it goes to the city folder, and that is the path
// recorded.
TEST_F(InstallerTest, TheFallbackIntoTheCityFolderRecordsTheFileItInstalled)
{
    const QString other = folder_.MakeFolder("other");
    const QString installed = QDir(other).filePath("tver.nvdat");
    testkit::WriteFile(installed, QByteArray("old"));
    // A folder stands where the staged file would go, and the folder inside it keeps it from being
    // removed as an empty one.
    QDir().mkpath(installed + ".~new/blocked");
    EXPECT_EQ("", Install(Info(Package("tver.plain", "new"), 1, installed)));
    EXPECT_EQ("new", testkit::ReadFile(CityFile()));
    // The old file was not replaced, so it must be intact; the new one lives in the city folder
    // alone.
    EXPECT_EQ("old", testkit::ReadFile(installed));
    EXPECT_EQ(std::vector<QString>{CityFile()}, dataFile_->recorded);
}

TEST_F(InstallerTest, NamesNeverLeaveTheirFolders)
{
    // Only the last component of the file name is used.
    Core::PackageInstallInfo info = Info(Package("tver.plain", "a"), 1);
    // The two parent steps are dropped, and "outside.nvdat" lands in the city folder.
    info.fileName = QStringLiteral("../../outside.nvdat");
    EXPECT_EQ("", Install(info));
    EXPECT_TRUE(QFileInfo::exists(CityFile("outside.nvdat")));
    EXPECT_FALSE(QFileInfo::exists(folder_.Path("outside.nvdat")));

    info = Info(Package("tver.plain", "b"), 1);
    // The last component is itself a parent step, so there is no name left to use, and the install
    // is refused instead of guessing one.
    info.fileName = QStringLiteral("..");
    EXPECT_EQ("Invalid package file name: ..", Install(info));
    info = Info(Package("tver.plain", "c"), 1);
    // The literal is split because "e" is a hexadecimal digit: written in one piece, "\x06er"
    // would be read as the escape \x06e.
    info.fileName = QStringLiteral("data/tv\x06" "er.nvdat");
    EXPECT_EQ("Invalid package file name: data/tv\x06" "er.nvdat", Install(info));

    // A package outside the temporary folder is neither read nor removed.
    const QString elsewhere = folder_.Path("elsewhere.plain");
    testkit::WriteFile(elsewhere, QByteArray("x"));
    // The refusal reads like a file that cannot be opened. The package is not removed either,
    // since the installer deletes only inside its temporary folder.
    EXPECT_EQ("Can't open file to read: " + elsewhere, Install(Info(elsewhere, 1)));
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
}

// Each step of an update, with the process killed there (kill -9, as by a
// power cut): the old city is still whole at its place, what the killed
// install left is gone after the next start, and the next install succeeds.
TEST_F(InstallerTest, AnInstallKilledAtEachStepLeavesTheOldFileWhole)
{
    const QByteArray old = Pattern(70000, 7);
    const QByteArray next = Pattern(80000, 8);
    fixtures::DeltaWriter writer;
    writer.Insert(next.left(10000));
    writer.CopyOld(0, 30000);
    writer.Insert(next.mid(40000, 16000));
    writer.Insert(next.mid(56000, 16000));
    writer.Insert(next.mid(72000));
    // 10,000 bytes of next, 30,000 of old and the last 40,000 of next, 80,000 in all. The three
    // inserts at the end are consecutive pieces of next.
    const QByteArray patched = next.left(10000) + old.left(30000) + next.mid(40000);
    const QByteArray delta = writer.Finish();
    const QByteArray lzma = XzLzma(next);
    ASSERT_FALSE(lzma.isEmpty());
    // The steps are listed in the order they happen. They differ in the second one: a decoded file
    // is "checked", a delta is "patched".
    struct Kind {
        const char* what;
        QString package;
        QByteArray bytes;
        int format;
        QByteArray result;
        std::vector<const char*> steps;
    } const kinds[] = {
        {"lzma", "tver.lzma", lzma, 2, next, {"extracted", "checked", "move", "staged", "backed-up", "replaced"}},
        {"delta", "tver.delta", delta, 3, patched, {"extracted", "patched", "move", "staged", "backed-up", "replaced"}},
    };
    for (const Kind& kind : kinds) {
        for (const char* killAt : kind.steps) {
            // Both ways of bringing the file over are tried, the plain move and the copy used when
            // the move is refused.
            for (bool copy : {false, true}) {
                SCOPED_TRACE(std::string(kind.what) + " killed at " + killAt + (copy ? " copy" : " move"));
                testkit::WriteFile(CityFile(), old);
                QFile::remove(CityFile() + ".~old");
                const QString path = Package(kind.package, kind.bytes);
                const Core::PackageInstallInfo info = Info(path, kind.format, CityFile(), kind.result.size());
                // The child works on a copy of this process's memory, so its hook and its death
                // leave the test itself alone; only the files are shared.
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    // Statics, so that the lambda below can reach them without capturing anything.
                    static const char* s_kill;
                    static bool s_copy;
                    s_kill = killAt;
                    s_copy = copy;
                    Hook() = [](const char* step) {
                        // SIGKILL cannot be caught, so no destructor and no cleanup runs in the
                        // child. What it leaves on disk is what a real interruption at this step
                        // would leave.
                        if (std::strcmp(step, s_kill) == 0)
                            kill(getpid(), SIGKILL);
                        return !(s_copy && std::strcmp(step, "move") == 0);
                    };
                    Install(info);
                    // Reached only if the named step never came. _exit() ends the child without
                    // destructors, which would otherwise remove the folders the parent still uses,
                    // and without running further tests.
                    _exit(1);
                }
                int status = 0;
                waitpid(child, &status, 0);
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the step was not reached";
                const QByteArray now = testkit::ReadFile(CityFile());
                // Only after "replaced" is the new content in place. At "backed-up" the backup
                // exists already, but the city is still the old one under its own name, so there
                // is no moment without a whole file.
                if (std::strcmp(killAt, "replaced") == 0)
                    EXPECT_EQ(kind.result, now);
                else
                    EXPECT_EQ(old, now);
                // The next start clears what the killed install left.
                Network::RemoveInstallLeftovers();
                EXPECT_FALSE(QFileInfo::exists(CityFile() + ".~new"));
                // At most the package and its checksum may remain; the decoded or patched files
                // must be gone.
                for (const QString& name : QDir(temp).entryList(QDir::Files))
                    EXPECT_TRUE(name == kind.package || name == kind.package + ".hash")
                        << name.toStdString();
                // What the interrupted install left does not stop the next one.
                Hook() = nullptr;
                // After a kill at "replaced" the city is already new, and a delta would not fit
                // it, so the old content is put back before the package is installed again.
                if (QFileInfo::exists(path)) {
                    if (std::strcmp(killAt, "replaced") == 0)
                        testkit::WriteFile(CityFile(), old);
                    EXPECT_EQ("", Install(info));
                }
                // Holds on both ways: with the package gone the new city was already in place,
                // otherwise the second install has just put it there.
                EXPECT_EQ(kind.result, testkit::ReadFile(CityFile()));
            }
        }
    }
}

// A volume that takes no more bytes half-way through the new file: the
// failure is reported, and the installed city is byte for byte the old one.
TEST_F(InstallerTest, AnUpdateOntoAFullVolumeFailsAndKeepsTheOldCity)
{
    const QByteArray old = Pattern(200000, 9);
    fixtures::DeltaWriter writer;
    // 40 copies of 30,000 bytes make 1,200,000, the size announced below. The last one starts at
    // 156,000 and ends at 186,000, inside the 200,000 bytes of the old file.
    for (int i = 0; i < 40; ++i)
        writer.CopyOld(static_cast<uint32_t>(i) * 4000u, 30000);
    const QByteArray delta = writer.Finish();
    for (int format : {1, 3}) {
        SCOPED_TRACE(format);
        testkit::WriteFile(CityFile(), old);
        QFile::remove(CityFile() + ".~old");
        const QByteArray plain = Pattern(1200000, 10);
        const QString path = format == 3 ? Package("tver.delta", delta) : Package("tver.plain", plain);
        const Core::PackageInstallInfo info = Info(path, format, CityFile(), 1200000);
        // The child's memory is its own after the fork, so the error text has to come back through
        // a pipe.
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            // Files of this process end at 300,000 bytes, like a full volume.
            signal(SIGXFSZ, SIG_IGN);
            // With SIGXFSZ ignored, a write beyond the limit fails with an error instead of ending
            // the process. The hard limit is lowered too, which an ordinary process cannot undo,
            // so it is set in the child and not in the test program.
            struct rlimit limit = {300000, 300000};
            setrlimit(RLIMIT_FSIZE, &limit);
            // Forces the copy, as a move within one volume would write no bytes and could not fail
            // for lack of room.
            Hook() = [](const char* step) { return std::strcmp(step, "move") != 0; };
            const QByteArray error = Install(info).toUtf8();
            const ssize_t written = write(pipeFds[1], error.constData(), static_cast<size_t>(error.size()));
            _exit(written == error.size() ? 0 : 1);
        }
        // The parent must close its own writing end; otherwise the loop below would never see the
        // end of the data and would hang.
        close(pipeFds[1]);
        QByteArray error;
        char buffer[512];
        // read() returns 0 once the child has ended and its end of the pipe is closed. Until then
        // the text may come in several pieces.
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            error.append(buffer, static_cast<int>(n));
        close(pipeFds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The two formats fail at different places: the delta while its result is built in the
        // temporary folder, the plain file while it is copied to the city folder. The message
        // names the city file, not its staging name.
        EXPECT_EQ(format == 3 ? QByteArray("can't write data") : "Error while writing file " + CityFile().toUtf8(),
                  error);
        EXPECT_EQ(old, testkit::ReadFile(CityFile()));
        EXPECT_FALSE(QFileInfo::exists(CityFile() + ".~new"));
        EXPECT_FALSE(QFileInfo::exists(path + ".delta_result"));
        EXPECT_TRUE(QFileInfo::exists(path)) << "kept for the next try";
    }
}

// The new file is checked against the size its package announces before it
// replaces anything.
TEST_F(InstallerTest, ANewFileOfAnotherSizeThanAnnouncedIsRefused)
{
    // The delta copies 4,000 bytes, so an announced size of 4,001 is one more than it yields.
    const QByteArray old = Pattern(5000, 11);
    fixtures::DeltaWriter writer;
    writer.CopyOld(0, 4000);
    const QByteArray delta = writer.Finish();
    const QByteArray plain = Pattern(100000, 12);
    const QByteArray lzma = XzLzma(plain);
    ASSERT_FALSE(lzma.isEmpty());
    // A result that is too short leaves the package in place. The LZMA file that is too long
    // counts as damaged, and its package goes.
    struct Case {
        const char* what;
        QString package;
        QByteArray bytes;
        int format;
        int size;
        QString error;
        bool packageKept;
    } const cases[] = {
        {"a delta whose result is short", "tver.delta", delta, 3, 4001,
         "The new file does not have the size announced: Tver", true},
        {"a plain file that is short", "tver.plain", plain, 1, 100001,
         "The new file does not have the size announced: Tver", true},
        {"an LZMA file that is short", "tver.lzma", lzma, 2, 100001,
         "The new file does not have the size announced: Tver", true},
        // Decoding stops at the announced size: the package is damaged.
        {"an LZMA file that is long", "tver.lzma", lzma, 2, 50000, "Decompression failed.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool update : {false, true}) {
            // A delta needs an installed file in either pass, so the second one would repeat the
            // first.
            if (update && c.format == 3)
                continue;
            testkit::WriteFile(CityFile(), old);
            QFile::remove(CityFile() + ".~old");
            const QString path = Package(c.package, c.bytes);
            EXPECT_EQ(c.error, Install(Info(path, c.format, update || c.format == 3 ? CityFile() : QString(), c.size)));
            // Holds for a new install too: a file already lying at the target is not replaced
            // until the size has been found right.
            EXPECT_EQ(old, testkit::ReadFile(CityFile()));
            EXPECT_FALSE(QFileInfo::exists(CityFile() + ".~new"));
            EXPECT_EQ(c.packageKept, QFileInfo::exists(path));
            // Packages that were kept are removed by hand, so that the next pass starts from its
            // own.
            QFile::remove(path);
        }
    }
}

// A package whose size is not announced decodes only as far as its volume
// keeps the installer's margin of 5 MiB free. Going further fails as a full
// volume does, and so does a volume that takes no more bytes: the package
// and its checksum stay for a try once there is room. Damaged data fails
// too, and then they go, to be downloaded again.
TEST_F(InstallerTest, AnLzmaPackageOfUnannouncedSizeStaysWhenItsVolumeIsFullAndGoesWhenDamaged)
{
    const quint64 margin = 5242880;
    const QByteArray old = Pattern(5000, 14);
    // 3 MiB of zeros compress to very little, so the size of the package plays no part; it is the
    // decoded data that meets the limit.
    const QByteArray plain(3 * 1024 * 1024, '\0');
    const QByteArray lzma = XzLzma(plain);
    fixtures::DeltaWriter writer;
    writer.Insert(Pattern(1000, 15));
    const QByteArray deltaLzma = XzLzma(writer.Finish());
    ASSERT_FALSE(lzma.isEmpty());
    ASSERT_FALSE(deltaLzma.isEmpty());
    // In a .lzma file the eight bytes from offset 5 hold the decoded size, and all ones mean
    // unknown. Together with an announced size of 0, the decoder has no size to go by, so the free
    // space is what stops it.
    ASSERT_EQ(QByteArray("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"), lzma.mid(5, 8)) << "no size in the stream either";
    // Cut off before its end marker.
    const QByteArray cut = lzma.left(lzma.size() - 20);
    const quint64 plenty = 1ULL << 40;
    // Kept means that the package was good but room was lacking, Removed that the data was
    // damaged.
    enum Outcome { Installed, Kept, Removed };
    // The decoded city is 3,145,728 bytes. With the margin and one byte less than that the package
    // is kept; with exactly that much it is installed. The delta holds 1,000 inserted bytes, so
    // 500 beyond the margin are too few. The rows with a file size limit have plenty of reported
    // space and fail in the write itself.
    struct Case {
        const char* what;
        QByteArray bytes;
        int format;
        bool update;
        quint64 free;
        rlim_t fileSizeLimit; // 0: none
        Outcome outcome;
    } const cases[] = {
        {"a city one byte over", lzma, 2, false, margin + plain.size() - 1, 0, Kept},
        {"a city that just fits", lzma, 2, false, margin + plain.size(), 0, Installed},
        {"an update one byte over", lzma, 2, true, margin + plain.size() - 1, 0, Kept},
        {"a delta over", deltaLzma, 4, true, margin + 500, 0, Kept},
        {"no room at all", lzma, 2, false, margin - 1, 0, Kept},
        {"a volume that takes no more", lzma, 2, false, plenty, 1024 * 1024, Kept},
        {"an update onto a volume that takes no more", lzma, 2, true, plenty, 1024 * 1024, Kept},
        {"damaged data", cut, 2, false, plenty, 0, Removed},
        {"a damaged update", cut, 2, true, plenty, 0, Removed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(CityFile());
        QFile::remove(CityFile() + ".~old");
        if (c.update)
            testkit::WriteFile(CityFile(), old);
        space->bytes = c.free;
        const QString path = Package("tver.lzma", c.bytes);
        QString error;
        {
            // The limit is in force for the install alone. It ends with this block, before the
            // checks and before the next row writes its files.
            std::unique_ptr<testkit::FileSizeLimit> full;
            if (c.fileSizeLimit)
                full.reset(new testkit::FileSizeLimit(c.fileSizeLimit));
            error = Install(Info(path, c.format, c.update ? CityFile() : QString()));
        }
        if (c.outcome == Installed) {
            EXPECT_EQ("", error);
            EXPECT_EQ(plain, testkit::ReadFile(CityFile()));
            continue;
        }
        // Full volume and damaged data give the same text, so the outcome is judged by the files
        // left in the temporary folder.
        EXPECT_EQ("Decompression failed.", error);
        // A new city that failed must leave no file at the target, which reads as empty bytes
        // here; a failed update leaves the old city.
        EXPECT_EQ(c.update ? old : QByteArray(), testkit::ReadFile(CityFile()));
        if (c.outcome == Kept) {
            EXPECT_EQ(QStringList({"tver.lzma", "tver.lzma.hash"}), QDir(temp).entryList(QDir::Files, QDir::Name))
                << "the package and its checksum wait for room";
            // Kept means kept unchanged, so that the checksum still fits at the next try.
            EXPECT_EQ(c.bytes, testkit::ReadFile(path));
        } else {
            EXPECT_EQ(QStringList(), QDir(temp).entryList(QDir::Files, QDir::Name))
                << "the package and its checksum are downloaded again";
        }
        QFile::remove(path);
        QFile::remove(Network::HashFileName(path));
    }
}

// A delta file is smaller than 4 GiB: a compressed delta declaring 4 GiB
// is damaged before anything is decoded, whatever room there is.
TEST_F(InstallerTest, ACompressedDeltaDeclaringFourGibibytesIsDamaged)
{
    testkit::WriteFile(CityFile(), Pattern(5000, 16));
    fixtures::DeltaWriter writer;
    writer.CopyOld(0, 4000);
    QByteArray lzma = XzLzma(writer.Finish());
    // The header of a .lzma file is 13 bytes long, and the replacement below writes up to its end.
    ASSERT_GE(lzma.size(), 13);
    // The size is stored with the lowest byte first, so a 1 in the fifth byte is 1 << 32, or 4
    // GiB. The length 8 has to be given, because the text would otherwise end at its first zero
    // byte.
    lzma.replace(5, 8, QByteArray("\0\0\0\0\1\0\0\0", 8));
    // The checksum is made after the header was changed, so it matches and the declared size is
    // the reason for the refusal.
    const QString path = Package("tver.delta", lzma);
    EXPECT_EQ("Decompression failed.", Install(Info(path, 4, CityFile())));
    EXPECT_FALSE(QFileInfo::exists(path)) << "downloaded again";
    // No progress text about decompressed data means that decoding never began. The declared size
    // was judged beforehand.
    for (const QString& text : progress)
        EXPECT_FALSE(text.contains("decompressed")) << text.toStdString();
}

// A delta is checked against its checksum file like any package.
TEST_F(InstallerTest, ADeltaChangedAfterItsChecksumIsRefused)
{
    const QByteArray old = Pattern(5000, 13);
    fixtures::DeltaWriter writer;
    writer.CopyOld(0, 4000);
    const QByteArray delta = writer.Finish();
    fixtures::DeltaWriter other;
    // Starts one byte later in the old file. The result is a valid delta of the same announced
    // size, so nothing but the checksum can tell the two apart.
    other.CopyOld(1, 4000);
    const QByteArray lzma = XzLzma(other.Finish());
    ASSERT_FALSE(lzma.isEmpty());
    for (int format : {3, 4}) {
        testkit::WriteFile(CityFile(), old);
        const QByteArray checked = format == 3 ? delta : XzLzma(delta);
        const QByteArray changed = format == 3 ? other.Finish() : lzma;
        // The digest is that of the delta before the change. For format 4 it covers the compressed
        // bytes, as the checksum belongs to the package as downloaded.
        const QByteArray hash = Md5(checked) + "\n";
        const QString path = Package("tver.delta", changed, &hash);
        EXPECT_EQ("Checksums do not match, seems file is corrupted", Install(Info(path, format, CityFile(), 4000)));
        EXPECT_EQ(old, testkit::ReadFile(CityFile()));
        EXPECT_FALSE(QFileInfo::exists(path)) << "downloaded again";
    }
}

// The temporary folder is a folder, not a prefix: its sibling "temp2" is
// somewhere else.
TEST_F(InstallerTest, APackageInASiblingOfTheTemporaryFolderIsNotOurs)
{
    // The path of this folder begins with the whole path of the temporary one, so a comparison of
    // beginnings without the separator would accept it.
    const QString sibling = folder_.MakeFolder("temp2");
    const QString path = QDir(sibling).filePath("tver.plain");
    testkit::WriteFile(path, QByteArray("new"));
    // The checksum is right, which leaves the place of the package as the only ground for refusing
    // it.
    testkit::WriteFile(Network::HashFileName(path), Md5("new") + "\n");
    EXPECT_EQ("Can't open file to read: " + path, Install(Info(path, 1)));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(Network::HashFileName(path)));
    EXPECT_FALSE(QFileInfo::exists(CityFile()));
}

// A downloaded package's validator (what named the server's file when its
// download began) goes with the package and stays while the package stays:
// installed, or refused to be downloaded again, nothing of it is left; a
// cancel before the new file is in place keeps the package, its checksum and
// its validator for a later run; a cancel once the new file is in place
// (the program closing that moment) ends an install that has happened, and
// nothing of the package is left either.
TEST_F(InstallerTest, AValidatorGoesWithItsPackageAndStaysWhileThePackageWaits)
{
    const QByteArray lzmaPlain = Pattern(70000, 11);
    const QByteArray lzma = XzLzma(lzmaPlain);
    ASSERT_FALSE(lzma.isEmpty()) << "xz --format=lzma is needed";
    const QByteArray plain = Pattern(70000, 12);
    // The three names in the order of the sorted folder listing, joined by blanks as in the
    // comparison below. The checksum has the name without ".xmpkgtmp", the validator the full name
    // with an ending added.
    const std::string waiting = "tver.pkg.hash tver.pkg.xmpkgtmp tver.pkg.xmpkgtmp.validator";
    // The step at which the cancel comes decides. Up to and including "move" the city is unchanged
    // and the three files wait; at "replaced" the new city is in place, and the files go as after
    // any finished install.
    const struct {
        const char* what;
        int format;
        bool update; // an installed city is replaced
        bool goodChecksum;
        const char* cancelAt; // the step at which the job is cancelled; null: never
        bool copy;            // the move is refused, as across volumes
        bool installed;       // the city file is the new one
        std::string left;     // what stays in the temporary folder
    } cases[] = {
        {"installed", 1, false, true, nullptr, false, true, ""},
        {"installed as an update", 1, true, true, nullptr, false, true, ""},
        {"installed from lzma, copied", 2, false, true, nullptr, true, true, ""},
        {"refused, its checksum differs", 1, false, false, nullptr, false, false, ""},
        {"cancelled after its check", 1, false, true, "checked", false, false, waiting},
        {"cancelled after it was decoded", 2, false, true, "extracted", false, false, waiting},
        {"cancelled while it is copied", 1, true, true, "move", true, false, waiting},
        {"cancelled once the new city is in place", 1, false, true, "replaced", false, true, ""},
        {"cancelled once the updated city is in place", 1, true, true, "replaced", false, true, ""},
        {"cancelled once the decoded city is in place", 2, true, true, "replaced", false, true, ""},
    };
    static const char* s_cancelAt;
    static bool s_copy;
    static std::atomic<bool>** s_cancel;
    // Points to the fixture's pointer and not to a flag: each Install() has a flag of its own, so
    // the address must be looked up when the hook runs.
    s_cancel = &cancel_;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows that were cancelled leave their files behind, so the folder is emptied before the
        // next one is set up.
        for (const QString& name : QDir(temp).entryList(QDir::Files))
            QFile::remove(QDir(temp).filePath(name));
        QFile::remove(CityFile());
        QFile::remove(CityFile() + ".~old");
        if (c.update)
            testkit::WriteFile(CityFile(), QByteArray("old city"));
        const QByteArray bytes = c.format == 2 ? lzma : plain;
        const QByteArray wrong = Md5("another file");
        const QString path = Package("tver.pkg.xmpkgtmp", bytes, c.goodChecksum ? nullptr : &wrong);
        // Placed beside the partial download under the name the installer itself works out, as a
        // download would have left it.
        testkit::WriteFile(Network::PartialDownloadValidatorPath(path), QByteArray("\"5f3c-1d2e\""));
        s_cancelAt = c.cancelAt;
        s_copy = c.copy;
        Hook() = [](const char* step) {
            // Sets the flag without refusing the step. With "move" refused as well, the copy that
            // follows is what notices the cancel.
            if (s_cancelAt && std::strcmp(step, s_cancelAt) == 0)
                **s_cancel = true;
            return !(s_copy && std::strcmp(step, "move") == 0);
        };
        // The error text is not looked at; the city file and the contents of the temporary folder
        // are what this test is about.
        Install(Info(path, c.format, c.update ? CityFile() : QString()));
        Hook() = nullptr;
        const QByteArray now = testkit::ReadFile(CityFile());
        // Compares two truth values, so a row fails both when the new city is missing and when it
        // is there although it should not be.
        EXPECT_EQ(c.installed, now == (c.format == 2 ? lzmaPlain : plain));
        if (!c.installed) {
            EXPECT_EQ(c.update ? QByteArray("old city") : QByteArray(), now);
        }
        EXPECT_EQ(c.left, QDir(temp).entryList(QDir::Files).join(' ').toStdString()) << "left in the temporary folder";
        if (!c.left.empty()) {
            // The text of the validator must survive unchanged, as a later run is to use it with
            // the same download.
            EXPECT_EQ("\"5f3c-1d2e\"", testkit::ReadFile(Network::PartialDownloadValidatorPath(path)));
        }
    }
}

// At start only the work files of an install go: in the temporary folder
// the decoded, cut-out and patched files, and the validators of downloads
// whose file is gone; in the city folder the new files not yet in place.
// Downloads (partial or whole) with their validators, checksums, cities and
// backups stay.
TEST_F(InstallerTest, TheLeftoversOfAKilledInstallGoAtStart)
{
    // The last two are validators without their download. For brest the checksum is still there,
    // but it does not save the validator: only the ".xmpkgtmp" file itself counts.
    const QStringList gone = {QDir(temp).filePath("tver.unzipped"),
                              QDir(temp).filePath("tver.ldelta.offset"),
                              QDir(temp).filePath("tver.delta.delta_result"),
                              CityFile() + ".~new",
                              QDir(temp).filePath("minsk.plain.xmpkgtmp.validator"),
                              QDir(temp).filePath("brest.lzma.xmpkgtmp.validator")};
    // The counterparts of the list above: tver's validator stays because its download is present,
    // the checksum of brest stays without any download, and "notes.validator" lacks the
    // ".xmpkgtmp" that marks a validator of ours.
    const QStringList kept = {QDir(temp).filePath("tver.lzma.xmpkgtmp"),
                              QDir(temp).filePath("tver.lzma.xmpkgtmp.validator"),
                              QDir(temp).filePath("tver.lzma.hash"),
                              QDir(temp).filePath("brest.lzma.hash"),
                              CityFile(),
                              CityFile() + ".~old",
                              QDir(temp).filePath("notes.txt"),
                              QDir(temp).filePath("notes.validator")};
    for (const QString& path : gone + kept)
        testkit::WriteFile(path, QByteArray("x"));
    // A folder whose name has the ending of a staged file, to show that the cleanup goes by more
    // than the name.
    QDir().mkpath(CityFile("folder.~new"));
    Network::RemoveInstallLeftovers();
    for (const QString& path : gone)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo(CityFile("folder.~new")).isDir()) << "only files are ours";
}

} // namespace package_installer_test

#include "package_installer_test.moc"
