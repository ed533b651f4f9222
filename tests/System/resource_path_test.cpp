#include "System/ResourcePath.h"
#include "platform/debug_output.h"
#include "platform/home_dir.h"
#include "testkit/temp_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <private/qabstractfileengine_p.h>
#include <gtest/gtest.h>
#include <thread>

using namespace System;

namespace {

// A fake pack archive: registration accepts files whose content begins with
// "PACK"; its entries are then served under "tarnmobile:/..." by a file
// engine handler, as the toolkit's pack reader does.
class FakeArchive : public IResourcePackService, public QAbstractFileEngineHandler {
public:
    QSet<QString> entries; // "/TarnMobile/Localization.qm", ...
    QStringList registered;
    QStringList attempts;
    mutable QMutex mutex;

    bool RegisterResource(const QString& fileName, const QString& root) override
    {
        QMutexLocker l(&mutex);
        attempts << fileName;
        if (!root.isEmpty())
            return false;
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly) || f.read(4) != "PACK")
            return false;
        registered << fileName;
        return true;
    }
    bool UnregisterResource(const QString& fileName, const QString&) override
    {
        QMutexLocker l(&mutex);
        attempts << fileName;
        return registered.removeOne(fileName);
    }

    QAbstractFileEngine* create(const QString& fileName) const override
    {
        if (!fileName.startsWith(QLatin1String("tarnmobile:")))
            return nullptr;
        QMutexLocker l(&mutex);
        const bool exists = !registered.isEmpty() && entries.contains(fileName.mid(11));
        return new Engine(exists);
    }

    class Engine : public QAbstractFileEngine {
    public:
        explicit Engine(bool exists) : exists_(exists) {}
        FileFlags fileFlags(FileFlags type) const override
        {
            if (!exists_)
                return FileFlags();
            return (ExistsFlag | FileType | ReadOwnerPerm | ReadUserPerm) & type;
        }

    private:
        bool exists_;
    };
};

// One archive per test: the file-engine handler is removed again when the
// test ends, before the toolkit's own statics go.
struct ArchiveScope {
    FakeArchive archive;
    ArchiveScope() { SetResourcePackService(&archive); }
    ~ArchiveScope() { SetResourcePackService(nullptr); }
};

void WritePackFile(const QString& path, const QByteArray& content)
{
    ASSERT_TRUE(testkit::WriteFile(path, content)) << path.toStdString();
}

class CollectedWarnings : public platform::IDebugOutput {
public:
    void Write(const std::u16string& line) override { text += QString::fromStdU16String(line); }
    // Lines that hold the part.
    int Count(const QString& part) const
    {
        int n = 0;
        for (const QString& line : text.split('\n'))
            n += line.contains(part) ? 1 : 0;
        return n;
    }
    QString text;
};

} // namespace

TEST(ResourcePath, ProgramAndOverrideFolders)
{
    const QString program = GetProgramFolder();
    EXPECT_EQ(program, QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
    EXPECT_EQ(GetResourceOverrideDir().absolutePath(), QDir(program + "/nvres").absolutePath());
    EXPECT_EQ(ResourceOverrideWord(), QStringLiteral("nvres"));
    EXPECT_EQ(ResourceSchemePrefix(), QStringLiteral("tarnmobile:"));
}

// Packs are looked for beside the program, then in its home folder, never in
// the folder the program was started from; a pack that is missing or damaged
// leaves one warning that names it.
TEST(ResourcePath, PacksComeFromTheProgramFolderOrTheHomeNeverTheWorkingFolder)
{
    ArchiveScope scope;
    FakeArchive& archive = scope.archive;
    auto warnings = std::make_shared<CollectedWarnings>();
    platform::ScopedDebugOutput output(warnings);
    QTemporaryDir home, elsewhere;
    platform::ScopedHomeDir homeDir(platform::MakeFixedHomeDir(home.path()));
    const QString program = QDir::fromNativeSeparators(GetProgramFolder());
    const QString name = QStringLiteral("h4-test.nvres");
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    WritePackFile(elsewhere.path() + "/" + name, "PACK....");

    // Only in the working folder: not used.
    EXPECT_FALSE(RegisterResourcePack(name));
    EXPECT_TRUE(archive.registered.isEmpty());
    ASSERT_EQ(warnings->Count(name), 1) << warnings->text.toStdString();
    EXPECT_TRUE(warnings->text.contains(QDir::toNativeSeparators(program + "/" + name))) << warnings->text.toStdString();

    // In the home folder: used.
    WritePackFile(home.path() + "/" + name, "PACK....");
    EXPECT_TRUE(RegisterResourcePack(name));
    EXPECT_EQ(archive.registered, QStringList{home.path() + "/" + name});
    EXPECT_TRUE(UnregisterResourcePack(name));
    EXPECT_FALSE(UnregisterResourcePack(name));

    // Beside the program: wins over the home folder.
    WritePackFile(program + "/" + name, "PACK....");
    EXPECT_TRUE(RegisterResourcePack(name));
    EXPECT_EQ(archive.registered, QStringList{program + "/" + name});
    EXPECT_TRUE(UnregisterResourcePack(name));

    // Damaged beside the program: the warning names that file; the home's copy serves.
    WritePackFile(program + "/" + name, "JUNK");
    warnings->text.clear();
    EXPECT_TRUE(RegisterResourcePack(name));
    EXPECT_EQ(archive.registered, QStringList{home.path() + "/" + name});
    EXPECT_EQ(warnings->Count(QDir::toNativeSeparators(program + "/" + name) + " is damaged"), 1) << warnings->text.toStdString();
    EXPECT_TRUE(UnregisterResourcePack(name));

    QDir::setCurrent(oldCwd);
    QFile::remove(program + "/" + name);
}

TEST(ResourcePath, LookupOrderOverrideThenPackThenBuiltIn)
{
    ArchiveScope scope;
    FakeArchive& archive = scope.archive;
    const QString program = GetProgramFolder();
    const QString pack = program + "/h4-lookup.nvres";
    WritePackFile(pack, "PACK");
    ASSERT_TRUE(RegisterResourcePack(pack));
    archive.entries << "/H4Both/Theme.conf" << "/H4Packed/Theme.conf";
    const QString overrideDir = GetResourceOverrideDir().absolutePath();
    WritePackFile(overrideDir + "/H4Both/Theme.conf", "x");
    WritePackFile(overrideDir + "/H4Loose/Theme.conf", "x");

    struct Case { QString path; QString expected; bool found; } cases[] = {
        {":/H4Both/Theme.conf", QDir::toNativeSeparators(overrideDir + "/H4Both/Theme.conf"), true},
        {":/H4Loose/Theme.conf", QDir::toNativeSeparators(overrideDir + "/H4Loose/Theme.conf"), true},
        {":/H4Packed/Theme.conf", "tarnmobile:/H4Packed/Theme.conf", true},
        {":/h4packed/Theme.conf", ":/h4packed/Theme.conf", false}, // case counts
        {":/H4None/Theme.conf", ":/H4None/Theme.conf", false},
        {":/h4-direct.png", ":/h4-direct.png", false},             // no folder: no search
        {"H4Packed/Theme.conf", "H4Packed/Theme.conf", false},      // not a resource path
    };
    for (const Case& c : cases) {
        bool found = !c.found;
        EXPECT_EQ(GetResourcePath(c.path, &found), c.expected) << c.path.toStdString();
        EXPECT_EQ(found, c.found) << c.path.toStdString();
    }

    // A plain file path is returned as the cached copy of the same text.
    const QString plain = pack;
    const QString& answer = GetResourcePath(plain);
    EXPECT_EQ(answer, plain);
    EXPECT_NE(&answer, &plain);

    // Answers are cached for the run, negative ones too.
    WritePackFile(overrideDir + "/H4None/Theme.conf", "late");
    QFile::remove(overrideDir + "/H4Loose/Theme.conf");
    bool found = false;
    EXPECT_EQ(GetResourcePath(":/H4None/Theme.conf", &found), QStringLiteral(":/H4None/Theme.conf"));
    EXPECT_FALSE(found);
    EXPECT_EQ(GetResourcePath(":/H4Loose/Theme.conf", &found), QDir::toNativeSeparators(overrideDir + "/H4Loose/Theme.conf"));
    EXPECT_TRUE(found);

    UnregisterResourcePack(pack);
    QFile::remove(pack);
    QDir(overrideDir + "/H4Both").removeRecursively();
    QDir(overrideDir + "/H4None").removeRecursively();
    QDir(overrideDir + "/H4Loose").removeRecursively();
}

TEST(ResourcePath, BuiltInResourcesAnswerLast)
{
    // The toolkit's own built-in resources: a ":/qt-project.org/..." entry
    // exists in every Qt build.
    const QStringList builtIn = QDir(QStringLiteral(":/qt-project.org")).entryList();
    if (builtIn.isEmpty())
        GTEST_SKIP() << "no built-in resource to test with";
    QString path = QStringLiteral(":/qt-project.org/") + builtIn.first();
    while (QFileInfo(path).isDir()) {
        const QStringList inner = QDir(path).entryList();
        ASSERT_FALSE(inner.isEmpty());
        path += QLatin1Char('/') + inner.first();
    }
    bool found = false;
    EXPECT_EQ(GetResourcePath(path, &found), path);
    EXPECT_TRUE(found);
}

TEST(ResourcePath, ConcurrentFirstLookupsShareOneAnswer)
{
    const QString overrideDir = GetResourceOverrideDir().absolutePath();
    WritePackFile(overrideDir + "/H4Threads/a.conf", "x");
    const QString* answers[8] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([i, &answers] {
            static const QString path = QStringLiteral(":/H4Threads/a.conf");
            answers[i] = &GetResourcePath(path);
        });
    for (auto& t : threads)
        t.join();
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(answers[i], answers[0]);
    EXPECT_EQ(*answers[0], QDir::toNativeSeparators(overrideDir + "/H4Threads/a.conf"));
    QDir(overrideDir + "/H4Threads").removeRecursively();
}
