#include "System/DelayedPackages.h"
#include "platform/shell_launch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace System;

namespace {

// Settings entry over a map of "group/sub/key" paths.
class MemoryEntry : public Core::ISettingEntry {
public:
    std::map<QString, QVariant> values;
    QStringList groups;

    QString Prefix() const { return groups.isEmpty() ? QString() : groups.join('/') + '/'; }
    void BeginGroup(QString name) override { groups << name; }
    void EndGroup() override { if (!groups.isEmpty()) groups.removeLast(); }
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
        return v <= installed;
    }
    QString UpdateFolder() override { return updateFolder; }
};

class RecordingLauncher : public platform::IShellLauncher {
public:
    QList<QPair<QString, QStringList>> started;
    bool StartDetached(const QString& program, const QStringList& arguments) override
    {
        started.append({program, arguments});
        return true;
    }
};

class DelayedPackages : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeHost host;
    std::shared_ptr<RecordingLauncher> recording = std::make_shared<RecordingLauncher>();
    RecordingLauncher& launcher = *recording;
    platform::ScopedShellLauncher scopedLauncher{recording};

    void SetUp() override
    {
        host.updateFolder = dir.path();
        SetDelayedPackageHost(&host);
    }
    void TearDown() override
    {
        SetDelayedPackageHost(nullptr);
    }
    QString Path(const QString& name) const { return QDir::toNativeSeparators(dir.path() + "/" + name); }
    QByteArray Write(const QString& name, const QByteArray& content)
    {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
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
    const QByteArray md5 = Write("KeloMobile.cab.xmpkgtmp", "new program");
    Write("KeloMobile.cab", "old file in the way");
    ASSERT_TRUE(DeferProgramPackage(Package(md5), {Record("Moscow"), Record("Kiev")}));
    EXPECT_FALSE(QFile::exists(Path("KeloMobile.cab.xmpkgtmp")));
    QFile f(Path("KeloMobile.cab"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("new program"));

    auto& v = host.entry->values;
    EXPECT_EQ(v["path"].toString(), Path("KeloMobile.cab"));
    EXPECT_EQ(v["version"].toString(), QStringLiteral("3.1"));
    EXPECT_EQ(v["Moscow/file"].toString(), QStringLiteral("Moscow.nvdat"));
    EXPECT_EQ(v["Moscow/dnl"].toString(), QStringLiteral("/d/Moscow.xmpkgtmp"));
    EXPECT_EQ(v["Moscow/cur"].toString(), QStringLiteral("/c/Moscow"));
    EXPECT_EQ(v["Kiev/fmt"].toInt(), 2);
    EXPECT_EQ(v["Kiev/size"].toInt(), 1234);

    EXPECT_TRUE(RunPackageAtExit());
    ASSERT_EQ(launcher.started.size(), 1);
    // Not executable: handed to the desktop opener as one argument.
    EXPECT_EQ(launcher.started[0].first, QStringLiteral("xdg-open"));
    EXPECT_EQ(launcher.started[0].second, QStringList{QFileInfo(Path("KeloMobile.cab")).absoluteFilePath()});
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
    QByteArray md5 = Write("KeloMobile.cab.xmpkgtmp", "good");
    ASSERT_TRUE(DeferProgramPackage(Package(md5), {}));
    Write("KeloMobile.cab", "swapped");
    EXPECT_FALSE(RunPackageAtExit());

    // Outside the update folder.
    md5 = Write("KeloMobile.cab.xmpkgtmp", "good");
    ASSERT_TRUE(DeferProgramPackage(Package(md5), {}));
    QTemporaryDir other;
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
    const QByteArray md5 = Write("KeloMobile.cab.xmpkgtmp", "new program");
    DeferredProgramPackage p = Package(md5);
    p.fileName = "KeloMobile.cab.xmpkgtmp";
    EXPECT_FALSE(DeferProgramPackage(p, {Record("Moscow")}));
    EXPECT_TRUE(ExitPackagePath().isEmpty());
    EXPECT_FALSE(RunPackageAtExit());
    EXPECT_TRUE(host.entry->values.empty());
    QFile f(Path("KeloMobile.cab.xmpkgtmp"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("new program"));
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
    EXPECT_EQ(host.entry->ChildGroups().size(), 2);
    // Settled once: the next check finds nothing to do and the records go.
    EXPECT_FALSE(CheckDelayedPackage());
    EXPECT_TRUE(v.empty());
}

TEST_F(DelayedPackages, CheckInstalledWithoutRecordsIsFalse)
{
    host.entry->values["version"] = "2.9";
    EXPECT_FALSE(CheckDelayedPackage());
}

TEST_F(DelayedPackages, CheckWhenOlderOrUnparsableRenamesToUnfinishedDownload)
{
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
