/*
 * Checks how a downloaded program package is put off until the program exits, installed then, and
 * settled at the next start. DeferProgramPackage moves the download to its final name and stores
 * path, version and records; RunPackageAtExit verifies the package again and swaps it into the
 * program folder; CheckDelayedPackage compares the stored version with the installed one and
 * tidies up. The fixture puts temporary folders, a settings map, a recording launcher and a test
 * signing key in place of the real ones. The contents of the program folder tell the outcome: it
 * starts as version 1, and a refused or failed install must leave it so.
 */
#include "System/DelayedPackages.h"
#include "System/Logger.h"
#include "System/ProgramPackage.h"
#include "fixtures/program_package_writer.h"
#include "platform/module_path.h"
#include "platform/shell_launch.h"
#include "testkit/test_signing_key.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <cstring>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace System;

namespace {

// Settings entry over a map of "group/sub/key" paths.
class MemoryEntry : public Core::ISettingEntry {
public:
    std::map<QString, QVariant> values;
    QStringList groups;

    // With groups a and b open this gives "a/b/". The methods below put it before the key, so one
    // flat map holds the whole tree.
    QString Prefix() const { return groups.isEmpty() ? QString() : groups.join('/') + '/'; }
    void BeginGroup(QString name) override { groups << name; }
    void EndGroup() override { if (!groups.isEmpty()) groups.removeLast(); }
    // Finds groups from the keys alone. At the root "Moscow/file" and "Moscow/dnl" yield "Moscow"
    // once, while "path" has no slash and is not a group. A group vanishes with its last key.
    QStringList ChildGroups() override
    {
        QStringList out;
        const QString p = Prefix();
        for (auto& kv : values) {
            if (!kv.first.startsWith(p))
                continue;
            const QString rest = kv.first.mid(p.size());
            const int slash = rest.indexOf('/');
            if (slash > 0 && !out.contains(rest.left(slash)))
                out << rest.left(slash);
        }
        return out;
    }
    QStringList AllKeys() override { return QStringList(); }
    QStringList ChildKeys() override { return QStringList(); }
    bool SetValue(QString key, const QVariant& v) override { values[Prefix() + key] = v; return true; }
    bool SetBool(QString key, bool v) override { return SetValue(key, v); }
    bool SetDouble(QString key, double v) override { return SetValue(key, v); }
    bool SetInt(QString key, int v) override { return SetValue(key, v); }
    bool SetString(QString key, QString v) override { return SetValue(key, v); }
    bool SetScrambledString(QString key, QString v) override { return SetValue(key, v); }
    QVariant Value(QString key, const QVariant& def, bool* exists) override
    {
        auto it = values.find(Prefix() + key);
        if (exists)
            *exists = it != values.end();
        return it == values.end() ? def : it->second;
    }
    QString StringValue(QString key, QString def, bool* exists) override { return Value(key, def, exists).toString(); }
    QString ScrambledStringValue(QString key, QString def, bool* exists) override { return StringValue(key, def, exists); }
    int IntValue(QString key, int def, bool* exists) override { return Value(key, def, exists).toInt(); }
    double DoubleValue(QString key, double def, bool* exists) override { return Value(key, def, exists).toDouble(); }
    bool BoolValue(QString key, bool def, bool* exists) override { return Value(key, def, exists).toBool(); }
    // Removes the key and everything below it. The added slash keeps a neighbour whose name merely
    // begins the same: removing "a" leaves "ab/x". Since erase returns the next iterator, the loop
    // steps on only when nothing was erased.
    void Remove(QString key) override
    {
        const QString full = Prefix() + key;
        for (auto it = values.begin(); it != values.end();) {
            if (it->first == full || it->first.startsWith(full + '/'))
                it = values.erase(it);
            else
                ++it;
        }
    }
    bool Contains(QString key) override { return values.count(Prefix() + key) != 0; }
    void Clear() override { values.clear(); }
};

// Tests change these fields between calls to play a missing settings entry or an update folder
// that has moved. Its address is given to the code under test, so it has to live until TearDown
// takes it back.
class FakeHost : public IDelayedPackageHost {
public:
    boost::shared_ptr<MemoryEntry> entry{new MemoryEntry};
    bool hasEntry = true;
    QList<int> installed{3, 1}; // the running program's version
    QString updateFolder;

    Core::ISettingEntryPtr GetDelayedEntry() override
    {
        return hasEntry ? Core::ISettingEntryPtr(entry) : Core::ISettingEntryPtr();
    }
    bool IsVersionInstalled(const QString& text) override
    {
        // "a.b" numbers only, enough for the tests.
        const QStringList parts = text.split('.');
        QList<int> v;
        for (const QString& p : parts) {
            bool ok = false;
            v << p.toInt(&ok);
            if (!ok)
                return false;
        }
        // Lists compare number by number from the left, so with {3, 1} installed "2.9" and "3.1"
        // count as installed and "3.2" does not. Text such as "x.y" or an empty string already
        // failed above.
        return v <= installed;
    }
    QString UpdateFolder() override { return updateFolder; }
};

// Notes a start instead of running anything. Tests expect the list to stay empty, since the
// package is installed by the program itself and not by a started process.
class RecordingLauncher : public platform::IShellLauncher {
public:
    QList<QPair<QString, QStringList>> started;
    bool StartDetached(const QString& program, const QStringList& arguments) override
    {
        started.append({program, arguments});
        return true;
    }
};

class ProgramFolder : public platform::IModulePath {
public:
    QString folder;
    QString ModuleFilePath() const override { return folder + "/KeloMobile"; }
};

// A program folder's files, each holding its version's text.
QList<fixtures::ProgramFile> ProgramFiles(const QByteArray& version)
{
    // The third field marks an executable file: after an install the launcher must have the
    // permission and the library must not. The file in a subfolder makes the install create
    // folders as well.
    return {{"KeloMobile", "launcher " + version, true},
            {"libKeloMobile.so", "library " + version, false},
            {"translations/Localization_ru.qm", "ru " + version, false}};
}

QByteArray ReadPackageFile(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be read from passing for an empty one in a comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

class DelayedPackages : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QTemporaryDir programRoot;
    FakeHost host;
    // Order matters here: members are built in order of declaration, and launcher and
    // scopedLauncher below both use recording. The same holds for programFolder and
    // scopedModulePath.
    std::shared_ptr<RecordingLauncher> recording = std::make_shared<RecordingLauncher>();
    RecordingLauncher& launcher = *recording;
    platform::ScopedShellLauncher scopedLauncher{recording};
    std::shared_ptr<ProgramFolder> programFolder = std::make_shared<ProgramFolder>();
    platform::ScopedModulePath scopedModulePath{programFolder};
    testkit::TestSigningKey key = testkit::MakeTestSigningKey();

    void SetUp() override
    {
        host.updateFolder = dir.path();
        SetDelayedPackageHost(&host);
        ProgramPackageTesting::SetPublicKey(key.publicKey);
        // The program lives one level below the temporary root, so the ".~new" and ".~old" folders
        // made beside it fall inside the root and vanish with it.
        programFolder->folder = programRoot.path() + "/KeloMobile";
        QDir().mkpath(programFolder->folder);
        for (const fixtures::ProgramFile& f : ProgramFiles("1"))
            WriteProgramFile(f.name, f.bytes);
    }
    // The host pointer leads into this fixture and would dangle after the test, and an empty key
    // puts the built-in one back. Without this, one test's key or step hook would carry over into
    // the next.
    void TearDown() override
    {
        SetDelayedPackageHost(nullptr);
        ProgramPackageTesting::SetPublicKey(QByteArray());
        ProgramPackageTesting::SetStepHook(nullptr);
    }
    void WriteProgramFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = programFolder->folder + "/" + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The version whose files the program folder holds, or "mixed".
    QByteArray ProgramVersion(const QString& folder)
    {
        QByteArray version;
        for (const QString& v : {QString("1"), QString("2")}) {
            bool all = true;
            // Compares the known files of that version and takes no notice of extra ones. A
            // missing file or one of the other version clears the flag, so a half-replaced folder
            // matches neither version and ends as "mixed".
            for (const fixtures::ProgramFile& f : ProgramFiles(v.toLatin1()))
                all = all && ReadPackageFile(folder + "/" + f.name) == f.bytes;
            if (all)
                version = v.toLatin1();
        }
        return version.isEmpty() ? QByteArray("mixed") : version;
    }
    QByteArray SignedProgram(const QByteArray& version)
    {
        // Tests compare a stored package with the result of a second call, so the same version has
        // to give the same bytes each time.
        return fixtures::SignProgramArchive(fixtures::ProgramArchive(ProgramFiles(version)), key.secretKey);
    }
    QString Path(const QString& name) const { return QDir::toNativeSeparators(dir.path() + "/" + name); }
    QByteArray Write(const QString& name, const QByteArray& content)
    {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        // Callers hand this hex checksum to Package, so that it fits the file and a refusal must
        // have another cause.
        return QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex();
    }
    DeferredProgramPackage Package(const QByteArray& md5)
    {
        DeferredProgramPackage p;
        p.downloadTempPath = Path("KeloMobile.cab.xmpkgtmp");
        p.fileName = "KeloMobile.cab";
        p.version = "3.1";
        p.md5 = md5;
        return p;
    }
};

DelayedPackageRecord Record(const QString& name)
{
    DelayedPackageRecord r;
    r.name = name;
    r.file = name + ".nvdat";
    r.dnl = "/d/" + name + ".xmpkgtmp";
    r.cur = "/c/" + name;
    r.fmt = 2;
    r.size = 1234;
    return r;
}

} // namespace

TEST_F(DelayedPackages, DeferStoresPackageAndRecordsAndStartsItAtExit)
{
    const QByteArray md5 = Write("KeloMobile.cab.xmpkgtmp", SignedProgram("2"));
    // The final name is taken on purpose: deferring has to replace this file rather than fail,
    // which the comparison of contents below proves.
    Write("KeloMobile.cab", "old file in the way");
    ASSERT_TRUE(DeferProgramPackage(Package(md5), {Record("Moscow"), Record("Kiev")}));
    EXPECT_FALSE(QFile::exists(Path("KeloMobile.cab.xmpkgtmp")));
    EXPECT_EQ(ReadPackageFile(Path("KeloMobile.cab")), SignedProgram("2"));

    auto& v = host.entry->values;
    EXPECT_EQ(v["path"].toString(), Path("KeloMobile.cab"));
    EXPECT_EQ(v["version"].toString(), QStringLiteral("3.1"));
    EXPECT_EQ(v["Moscow/file"].toString(), QStringLiteral("Moscow.nvdat"));
    EXPECT_EQ(v["Moscow/dnl"].toString(), QStringLiteral("/d/Moscow.xmpkgtmp"));
    EXPECT_EQ(v["Moscow/cur"].toString(), QStringLiteral("/c/Moscow"));
    EXPECT_EQ(v["Kiev/fmt"].toInt(), 2);
    EXPECT_EQ(v["Kiev/size"].toInt(), 1234);

    // At the exit the new program takes the folder's place; nothing is run.
    EXPECT_TRUE(RunPackageAtExit());
    EXPECT_TRUE(launcher.started.isEmpty());
    EXPECT_EQ("2", ProgramVersion(programFolder->folder));
    EXPECT_EQ("1", ProgramVersion(programFolder->folder + ".~old"));
    EXPECT_TRUE(QFileInfo(programFolder->folder + "/KeloMobile").isExecutable());
    EXPECT_FALSE(QFileInfo(programFolder->folder + "/libKeloMobile.so").isExecutable());
    EXPECT_FALSE(QFileInfo::exists(programFolder->folder + ".~new"));

    // A second update replaces the older backup.
    const QByteArray md5Again = Write("KeloMobile.cab.xmpkgtmp", SignedProgram("1"));
    ASSERT_TRUE(DeferProgramPackage(Package(md5Again), {}));
    EXPECT_TRUE(RunPackageAtExit());
    EXPECT_EQ("1", ProgramVersion(programFolder->folder));
    EXPECT_EQ("2", ProgramVersion(programFolder->folder + ".~old"));
}

TEST_F(DelayedPackages, OnlyPackagesSignedWithTheProgramsKeyAreKept)
{
    const QByteArray archive = fixtures::ProgramArchive(ProgramFiles("2"));
    testkit::TestSigningKey other = key;
    other.secretKey[40] = static_cast<char>(other.secretKey[40] ^ 1); // another public half
    QByteArray flipped = SignedProgram("2");
    flipped[20] = static_cast<char>(flipped[20] ^ 0x10);
    for (const QByteArray& bytes : {archive, fixtures::SignProgramArchive(archive, other.secretKey), flipped,
                                    QByteArray("KELOPKG1")}) {
        // The checksum is taken from these very bytes and therefore fits, which leaves the
        // signature as the reason for refusal. The four inputs are an unsigned archive, one signed
        // with another key, one with a flipped bit and eight bytes that are too short to hold a
        // signature.
        const QByteArray md5 = Write("KeloMobile.cab.xmpkgtmp", bytes);
        EXPECT_FALSE(DeferProgramPackage(Package(md5), {Record("Moscow")}));
        EXPECT_FALSE(QFile::exists(Path("KeloMobile.cab")));
        EXPECT_FALSE(RunPackageAtExit());
        EXPECT_EQ("1", ProgramVersion(programFolder->folder));
    }
    // The built-in key is not the tests' key.
    ProgramPackageTesting::SetPublicKey(QByteArray());
    Write("signed.pkg", SignedProgram("2"));
    QString error;
    EXPECT_FALSE(VerifyProgramPackage(Path("signed.pkg"), &error));
    // A build without a key of its own says so; one with a key finds that the signature was made
    // with another.
    EXPECT_EQ(ProgramPackageTesting::BuiltInPublicKey().isEmpty()
                  ? "This build carries no release key: program packages are refused."
                  : "The signature of the program package does not match.",
              error);
}

// The key the build puts in is never one whose secret half a test or a
// fixture makes from its seed, least of all the all-zero seed's.
TEST_F(DelayedPackages, TheBuiltInKeyIsNoneWhoseSecretIsKnown)
{
    const QByteArray builtIn = ProgramPackageTesting::BuiltInPublicKey();
    EXPECT_TRUE(builtIn.isEmpty() || builtIn.size() == 32) << builtIn.toHex().constData();
    for (const testkit::TestSigningKey& known : {testkit::ZeroSeedSigningKey(), testkit::MakeTestSigningKey()}) {
        // A known key of the wrong length would differ from the built-in one in any case, and the
        // comparison below would prove nothing.
        ASSERT_EQ(known.publicKey.size(), 32);
        EXPECT_NE(builtIn.toHex(), known.publicKey.toHex());
    }
}

// A build that carries no release key keeps and installs no program
// package, whoever signed it, and the log says why.
TEST_F(DelayedPackages, WithoutAReleaseKeyEveryProgramPackageIsRefused)
{
    // With a built-in key the refusal would carry another message, so the test applies just to
    // builds without one.
    if (!ProgramPackageTesting::BuiltInPublicKey().isEmpty())
        GTEST_SKIP() << "this build carries a release key";
    ProgramPackageTesting::SetPublicKey(QByteArray());
    const QByteArray archive = fixtures::ProgramArchive(ProgramFiles("2"));
    const char refused[] = "This build carries no release key: program packages are refused.";
    for (const testkit::TestSigningKey& signer : {testkit::ZeroSeedSigningKey(), key}) {
        Write("signed.pkg", fixtures::SignProgramArchive(archive, signer.secretKey));
        QString error;
        EXPECT_FALSE(VerifyProgramPackage(Path("signed.pkg"), &error));
        EXPECT_EQ(refused, error);
        // Installing directly gives the same refusal, so the check does not depend on the package
        // having gone through deferral.
        EXPECT_FALSE(InstallProgramPackage(Path("signed.pkg"), programFolder->folder, &error));
        EXPECT_EQ(refused, error);
        EXPECT_EQ("1", ProgramVersion(programFolder->folder));

        const QByteArray md5 = Write("KeloMobile.cab.xmpkgtmp", fixtures::SignProgramArchive(archive, signer.secretKey));
        EXPECT_FALSE(DeferProgramPackage(Package(md5), {Record("Moscow")}));
        EXPECT_FALSE(QFile::exists(Path("KeloMobile.cab")));
        EXPECT_FALSE(RunPackageAtExit());
        EXPECT_EQ("1", ProgramVersion(programFolder->folder));
        EXPECT_TRUE(launcher.started.isEmpty());
    }
    Logger& log = Logger::Instance();
    // The logger may run without a file, in which case there is nothing to read. The expected text
    // names DeferProgramPackage, so a refusal logged by the direct install would not do.
    if (log.HasFile()) {
        QFile f(log.FilePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains(QByteArray(" <ERROR> {System::DeferProgramPackage} ") + refused));
    }
}

TEST_F(DelayedPackages, ArchiveNamesStayInTheProgramFolder)
{
    // The names climb out of the folder, start at the root, climb after first going down, or hold
    // an empty part, a "." part or a control character.
    for (const QString& name : {QString("../outside"), QString("/abs"), QString("a/../../b"), QString("a//b"),
                                QString("./x"), QString("tab\tname")}) {
        QList<fixtures::ProgramFile> files = ProgramFiles("2");
        // The bad name comes last, after files that are fine by themselves, and still nothing of
        // them may stay behind. The archive is then signed correctly, so the name is the reason
        // for the refusal and not the signature.
        files.append({name, "escape", false});
        Write("p.pkg", fixtures::SignProgramArchive(fixtures::ProgramArchive(files), key.secretKey));
        QString error;
        EXPECT_FALSE(InstallProgramPackage(Path("p.pkg"), programFolder->folder, &error)) << name.toStdString();
        EXPECT_EQ("The program package is damaged.", error);
        EXPECT_EQ("1", ProgramVersion(programFolder->folder));
        // Seen from the program folder or from ".~new" beside it, "../outside" is this same path.
        EXPECT_FALSE(QFileInfo::exists(programRoot.path() + "/outside"));
        EXPECT_FALSE(QFileInfo::exists(programFolder->folder + ".~new"));
    }
    // A folder with files of other programs is never replaced.
    WriteProgramFile("other-program", "someone else's");
    Write("p.pkg", SignedProgram("2"));
    QString error;
    EXPECT_FALSE(InstallProgramPackage(Path("p.pkg"), programFolder->folder, &error));
    EXPECT_EQ("The program folder holds files of other programs.", error);
    EXPECT_EQ("1", ProgramVersion(programFolder->folder));
    EXPECT_EQ("someone else's", ReadPackageFile(programFolder->folder + "/other-program"));
    EXPECT_FALSE(QFileInfo::exists(programFolder->folder + ".~new"));
    // Removed so that the next refusal comes from the damaged size and not again from this file.
    QFile::remove(programFolder->folder + "/other-program");

    // A size past the end of the archive.
    QByteArray archive = fixtures::ProgramArchive({{"a", "xyz", false}});
    // Index 12 holds the size of the single entry, 3 for "xyz". With 4 the entry would end one
    // byte past the archive. Signing comes after the change, so the signature fits and the size
    // itself has to be noticed.
    archive[8 + 2 + 1 + 1] = 4;
    Write("p.pkg", fixtures::SignProgramArchive(archive, key.secretKey));
    EXPECT_FALSE(InstallProgramPackage(Path("p.pkg"), programFolder->folder, nullptr));
    EXPECT_EQ("1", ProgramVersion(programFolder->folder));
}

// The process ended at each step of the install: the program folder holds one
// whole version, the old one until the swap.
TEST_F(DelayedPackages, AProgramInstallKilledAtEachStepLeavesAWholeProgram)
{
    Write("p.pkg", SignedProgram("2"));
    for (const char* step : {"unpacked", "swapped", "kept-old"}) {
        // Each round starts from version 1 without a backup, since the round before ended with
        // version 2 installed.
        QDir(programFolder->folder).removeRecursively();
        QDir(programFolder->folder + ".~old").removeRecursively();
        QDir().mkpath(programFolder->folder);
        for (const fixtures::ProgramFile& f : ProgramFiles("1"))
            WriteProgramFile(f.name, f.bytes);
        // The child gets a copy of the fixture, key included, and has to leave through _exit: a
        // normal return would run the destructors of the temporary folders and delete them under
        // the parent.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Static, so that the lambda can read it without a capture. The child exits with 0
            // from inside the named step; the 1 below means that the step was not reached.
            static const char* s_step;
            s_step = step;
            ProgramPackageTesting::SetStepHook([](const char* at) {
                if (std::strcmp(at, s_step) == 0)
                    _exit(0);
            });
            InstallProgramPackage(Path("p.pkg"), programFolder->folder, nullptr);
            _exit(1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status)) << step;
        EXPECT_EQ(std::strcmp(step, "unpacked") == 0 ? "1" : "2", ProgramVersion(programFolder->folder)) << step;
        // The next attempt starts over cleanly.
        EXPECT_TRUE(InstallProgramPackage(Path("p.pkg"), programFolder->folder, nullptr)) << step;
        EXPECT_EQ("2", ProgramVersion(programFolder->folder)) << step;
    }
}

TEST_F(DelayedPackages, NothingStoredMeansFalseAndNothingAtExit)
{
    // Rename fails: no download.
    EXPECT_FALSE(DeferProgramPackage(Package("00"), {}));
    EXPECT_TRUE(ExitPackagePath().isEmpty());
    // No settings entry.
    const QByteArray md5 = Write("KeloMobile.cab.xmpkgtmp", "p");
    host.hasEntry = false;
    EXPECT_FALSE(DeferProgramPackage(Package(md5), {}));
    EXPECT_TRUE(ExitPackagePath().isEmpty());
    EXPECT_FALSE(RunPackageAtExit());
    EXPECT_TRUE(launcher.started.isEmpty());
}

TEST_F(DelayedPackages, UnverifiedOrMovedPackagesAreNeverStarted)
{
    // Checksum differs from the verified one at deferral.
    Write("KeloMobile.cab.xmpkgtmp", "tampered");
    EXPECT_FALSE(DeferProgramPackage(Package("d41d8cd98f00b204e9800998ecf8427e"), {}));
    EXPECT_FALSE(RunPackageAtExit());

    // Changed after deferral.
    QByteArray md5 = Write("KeloMobile.cab.xmpkgtmp", SignedProgram("2"));
    ASSERT_TRUE(DeferProgramPackage(Package(md5), {}));
    // Same path, other contents: the deferral was accepted, so the package has to be checked again
    // at the exit.
    Write("KeloMobile.cab", "swapped");
    EXPECT_FALSE(RunPackageAtExit());

    // Outside the update folder.
    md5 = Write("KeloMobile.cab.xmpkgtmp", SignedProgram("2"));
    ASSERT_TRUE(DeferProgramPackage(Package(md5), {}));
    QTemporaryDir other;
    // The stored path was inside the update folder when deferred and is not any more; the location
    // too is judged at the exit.
    host.updateFolder = other.path();
    EXPECT_FALSE(RunPackageAtExit());

    // A file name that leaves the download folder.
    host.updateFolder = dir.path();
    DeferredProgramPackage p = Package(md5);
    p.fileName = "../evil.cab";
    EXPECT_FALSE(DeferProgramPackage(p, {}));
    EXPECT_TRUE(launcher.started.isEmpty());
}

// A package file name equal to the download's own name would delete the
// verified download to make room for itself: it is refused and the download
// stays.
TEST_F(DelayedPackages, FileNameOfTheDownloadItselfIsRefused)
{
    const QByteArray md5 = Write("KeloMobile.cab.xmpkgtmp", SignedProgram("2"));
    DeferredProgramPackage p = Package(md5);
    p.fileName = "KeloMobile.cab.xmpkgtmp";
    EXPECT_FALSE(DeferProgramPackage(p, {Record("Moscow")}));
    EXPECT_TRUE(ExitPackagePath().isEmpty());
    EXPECT_FALSE(RunPackageAtExit());
    // Refused before anything was stored, so the next start finds no trace of this package.
    EXPECT_TRUE(host.entry->values.empty());
    EXPECT_EQ(ReadPackageFile(Path("KeloMobile.cab.xmpkgtmp")), SignedProgram("2"));
}

TEST_F(DelayedPackages, CheckWhenInstalledVersionIsEqual)
{
    Write("KeloMobile.cab", "pkg");
    Write("KeloMobile.plain.hash", "h");
    auto& v = host.entry->values;
    v["path"] = Path("KeloMobile.cab");
    v["version"] = "3.1";
    v["Moscow/file"] = "m";
    v["Kiev/file"] = "k";
    EXPECT_TRUE(CheckDelayedPackage());
    EXPECT_FALSE(QFile::exists(Path("KeloMobile.cab")));
    EXPECT_FALSE(QFile::exists(Path("KeloMobile.plain.hash")));
    EXPECT_EQ(v.count("path"), 0u);
    EXPECT_EQ(v.count("version"), 0u);
    // The first check removes path and version but leaves the two record groups; the second finds
    // no version and takes them away.
    EXPECT_EQ(host.entry->ChildGroups().size(), 2);
    // Settled once: the next check finds nothing to do and the records go.
    EXPECT_FALSE(CheckDelayedPackage());
    EXPECT_TRUE(v.empty());
}

TEST_F(DelayedPackages, CheckInstalledWithoutRecordsIsFalse)
{
    // 2.9 is older than the installed 3.1 and so counts as installed; the result is false for want
    // of records.
    host.entry->values["version"] = "2.9";
    EXPECT_FALSE(CheckDelayedPackage());
}

TEST_F(DelayedPackages, CheckWhenOlderOrUnparsableRenamesToUnfinishedDownload)
{
    // 3.2 is newer than the installed version, and the other two cannot be read as numbers, so all
    // three count as not installed.
    for (const char* version : {"3.2", "x.y", ""}) {
        Write("KeloMobile.cab", "pkg");
        auto& v = host.entry->values;
        v.clear();
        v["path"] = Path("KeloMobile.cab");
        v["version"] = version;
        v["Moscow/file"] = "m";
        EXPECT_FALSE(CheckDelayedPackage()) << version;
        EXPECT_FALSE(QFile::exists(Path("KeloMobile.cab"))) << version;
        EXPECT_TRUE(QFile::exists(Path("KeloMobile.plain.xmpkgtmp"))) << version;
        EXPECT_TRUE(v.empty()) << version;
        // Otherwise this round's file would satisfy the check of the next one.
        QFile::remove(Path("KeloMobile.plain.xmpkgtmp"));
    }
}

TEST_F(DelayedPackages, StoredPathOutsideUpdateFolderIsLeftAlone)
{
    QTemporaryDir other;
    const QString victim = other.path() + "/important.txt";
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    host.entry->values["path"] = victim;
    // Version 1.0 counts as installed, the case in which a package file is deleted. The path lies
    // outside the update folder, so the file stays and just the stored values go.
    host.entry->values["version"] = "1.0";
    EXPECT_FALSE(CheckDelayedPackage());
    EXPECT_TRUE(QFile::exists(victim));
    EXPECT_TRUE(host.entry->values.empty());
}

TEST_F(DelayedPackages, NoSettingsEntryAtCheck)
{
    host.hasEntry = false;
    EXPECT_FALSE(CheckDelayedPackage());
}

// A package whose archive changed after it was signed, anywhere in it, is
// refused when it is installed, and the program stays as it was.
TEST_F(DelayedPackages, AProgramPackageChangedAfterSigningIsNotInstalled)
{
    const QByteArray good = SignedProgram("2");
    // The last 72 bytes follow the archive, so signatureAt is also the archive's length and
    // signatureAt - 1 its last byte. Flipping the lowest bit below guarantees that the chosen byte
    // differs.
    const int signatureAt = good.size() - 64 - 8;
    for (int at : {0, 8, 20, signatureAt / 2, signatureAt - 1}) {
        QByteArray changed = good;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        Write("p.pkg", changed);
        QString error;
        EXPECT_FALSE(InstallProgramPackage(Path("p.pkg"), programFolder->folder, &error)) << at;
        EXPECT_EQ("The signature of the program package does not match.", error) << at;
        EXPECT_EQ("1", ProgramVersion(programFolder->folder)) << at;
        EXPECT_FALSE(QFileInfo::exists(programFolder->folder + ".~new")) << at;
    }
}

// An install killed (kill -9) while the new program folder was being made
// leaves it beside the program; the next start removes it, and the program
// is the old one, whole.
TEST_F(DelayedPackages, TheNewProgramFolderOfAKilledInstallGoesAtTheNextStart)
{
    Write("p.pkg", SignedProgram("2"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ProgramPackageTesting::SetStepHook([](const char* at) {
            // SIGKILL cannot be caught, so no cleanup runs in the child and the unpacked folder
            // stays behind.
            if (std::strcmp(at, "unpacked") == 0)
                kill(getpid(), SIGKILL);
        });
        InstallProgramPackage(Path("p.pkg"), programFolder->folder, nullptr);
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Checked first, because the later check for its absence would otherwise pass without a
    // leftover.
    ASSERT_TRUE(QFileInfo(programFolder->folder + ".~new").isDir());
    EXPECT_EQ("1", ProgramVersion(programFolder->folder));
    // The result is of no interest: nothing is deferred here, and the leftover folder has to go
    // all the same.
    CheckDelayedPackage();
    EXPECT_FALSE(QFileInfo::exists(programFolder->folder + ".~new"));
    EXPECT_EQ("1", ProgramVersion(programFolder->folder));
}
