/*
 * Tests the file system as a whole: mounting archives, moving them, path helpers, virtual folders
 * and files over memory. The fixture makes a fresh file system and a temporary folder with three
 * archives and two plain files for each test. Opening a file tries the mounted archives first and
 * then the disk, so the content read back tells which source answered. Objects returned by the
 * create functions are released with drop(), which readWhole() does for its callers.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "engine/foundation/file_system.h"
#include "log_capture.h"
#include "test_helpers.h"

using namespace vxe::vxl;
using vxe::stringw;
using vxetest::dataPath;
using vxetest::U;
using vxetest::W;

namespace {

// Takes over the caller's reference and drops it, so the file must not be used afterwards. Null is
// accepted and gives "<null>", which lets a failed open show up as a plain mismatch.
std::string readWhole(IReadFile* f)
{
    if (!f)
        return "<null>";
    std::string s(static_cast<size_t>(f->getSize()), '\0');
    f->read(&s[0], static_cast<uint32_t>(s.size()));
    f->drop();
    return s;
}

struct FileSystemTest : ::testing::Test {
    void SetUp() override
    {
        fs = createFileSystem();
        // Archives in a Cyrillic folder, to be sure such paths work.
        folder = dir.path() + "/карты";
        QDir().mkpath(folder);
        // Copies are mounted, not the samples themselves, and they vanish with the temporary
        // folder.
        for (const char* name : {"stored.zip", "mixed.zip", "x.tgz"})
            QFile::copy(dataPath(name), folder + "/" + name);
        testkit::WriteFile(folder + "/disk.txt", QByteArray("on disk"));
        // Shares its name with an entry of stored.zip but has other content, so a test can tell
        // the two apart.
        testkit::WriteFile(folder + "/a.txt", QByteArray("disk a"));
    }
    // Runs before the fixture's members are destroyed, so the file system is released while the
    // temporary folder still exists.
    void TearDown() override { fs->drop(); }
    stringw path(const char* name) const { return W(folder + "/" + name); }

    QTemporaryDir dir;
    QString folder;
    IFileSystem* fs = nullptr;
};

} // namespace

TEST_F(FileSystemTest, ArchivesFirstThenDisk)
{
    vxetest::LogCapture log;
    EXPECT_EQ(readWhole(fs->createAndOpenFile(path("a.txt"))), "disk a");
    ASSERT_TRUE(fs->addFileArchive(path("stored.zip")));
    // Mounting the same archive again succeeds but adds nothing, so the count below stays at 1.
    ASSERT_TRUE(fs->addFileArchive(path("stored.zip"))); // mounted once
    EXPECT_EQ(fs->getFileArchiveCount(), 1u);
    EXPECT_EQ(readWhole(fs->createAndOpenFile(stringw(u"a.txt"))), "a-content\n");
    EXPECT_EQ(readWhole(fs->createAndOpenFile(stringw(u"B.txt"))), "bbbb-content\n");
    EXPECT_EQ(readWhole(fs->createAndOpenFile(path("disk.txt"))), "on disk");
    EXPECT_TRUE(fs->fileExists(stringw(u"a.txt")));
    // createAndOpenFile() opened this very path just above, so a false from fileExists() doesn't
    // mean that opening would fail.
    EXPECT_FALSE(fs->fileExists(path("disk.txt")));
    EXPECT_EQ(fs->getFileArchive(0)->getArchiveType(), EFAT_ZIP);
    EXPECT_EQ(fs->getFileArchive(1), nullptr);

    ASSERT_TRUE(fs->addFileArchive(path("mixed.zip"), true, false, EFAT_ZIP));
    EXPECT_EQ(readWhole(fs->createAndOpenFile(stringw(u"dir/inner.txt"))), "inner file\n");
    EXPECT_EQ(fs->createAndOpenFile(stringw(u"big.txt")), nullptr); // deflated

    ASSERT_TRUE(fs->addFileArchive(path("x.tgz")));
    EXPECT_EQ(fs->getFileArchive(2)->getArchiveType(), EFAT_GZIP);
    EXPECT_TRUE(log.lines.empty() || log.contains("openFile() failed"));

    // Archives are removed by the name they were mounted with; the second call finds nothing left
    // to remove.
    EXPECT_TRUE(fs->removeFileArchive(W(folder + "/stored.zip")));
    EXPECT_FALSE(fs->removeFileArchive(W(folder + "/stored.zip")));
    EXPECT_EQ(fs->getFileArchiveCount(), 2u);
    EXPECT_FALSE(fs->removeFileArchive(7u));
}

TEST_F(FileSystemTest, MountFailuresAreLogged)
{
    vxetest::LogCapture log;
    EXPECT_FALSE(fs->addFileArchive(path("nothing.zip")));
    EXPECT_TRUE(log.contains("Could not create archive for: "));
    // Cleared so that the checks on the last message can't match one from the first failure.
    log.lines.clear();
    EXPECT_FALSE(fs->addFolderArchive("/tmp"));
    EXPECT_FALSE(fs->addPakArchive("x.pak"));
    EXPECT_EQ(log.lines.back().text, "Could not create archive for: x.pak");
    EXPECT_EQ(log.lines.back().level, vxe::LogLevel::error);

    // Mounting an open file.
    EXPECT_EQ(fs->addFileArchive(static_cast<IReadFile*>(nullptr)), -1);
    IReadFile* f = fs->createAndOpenFile(path("stored.zip"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fs->addFileArchive(f), 0);
    // The same file again gives back the index of the existing mount, not a new one.
    EXPECT_EQ(fs->addFileArchive(f), 0);
    // The archive is read after this drop, so the mount has to keep a reference of its own.
    f->drop();
    EXPECT_EQ(readWhole(fs->createAndOpenFile(stringw(u"a.txt"))), "a-content\n");
    // This call takes a narrow string, and the Cyrillic folder in the path goes in as UTF-8.
    EXPECT_TRUE(fs->addZipArchive(vxetest::Q(path("mixed.zip")).toUtf8().constData()));
    EXPECT_EQ(fs->getFileArchiveCount(), 2u);
}

TEST_F(FileSystemTest, MoveArchives)
{
    for (const char* n : {"stored.zip", "mixed.zip", "x.tgz"})
        ASSERT_TRUE(fs->addFileArchive(path(n)));
    IFileArchive* a = fs->getFileArchive(0);
    IFileArchive* b = fs->getFileArchive(1);
    IFileArchive* c = fs->getFileArchive(2);
    // The second argument is a distance, not a target index. Moving a by 2 turns a, b, c into b,
    // c, a.
    EXPECT_TRUE(fs->moveFileArchive(0, 2));
    EXPECT_EQ(fs->getFileArchive(0), b);
    EXPECT_EQ(fs->getFileArchive(1), c);
    EXPECT_EQ(fs->getFileArchive(2), a);
    // The last archive can't go further, and a distance of 0 moves nothing; both give false.
    EXPECT_FALSE(fs->moveFileArchive(2, 5));
    EXPECT_FALSE(fs->moveFileArchive(1, 0));
    EXPECT_TRUE(fs->moveFileArchive(2, -2));
    EXPECT_EQ(fs->getFileArchive(0), a);

    // A source index outside the array moves nothing, even when the way
    // back would cross the array; a huge distance ends at once.
    EXPECT_FALSE(fs->moveFileArchive(5, -4));
    EXPECT_EQ(fs->getFileArchive(0), a);
    EXPECT_EQ(fs->getFileArchive(1), b);
    EXPECT_EQ(fs->getFileArchive(2), c);
    // A distance beyond the end stops at the last place and still counts as a move.
    EXPECT_TRUE(fs->moveFileArchive(0, INT32_MAX));
    EXPECT_EQ(fs->getFileArchive(2), a);
    EXPECT_FALSE(fs->moveFileArchive(7, INT32_MIN));
}

TEST_F(FileSystemTest, PathHelpers)
{
    struct Base {
        const char16_t* name;
        bool keep;
        const char16_t* expected;
    } bases[] = {{u"dir/file.txt", false, u"file"},  {u"dir/file.txt", true, u"file.txt"},
                 {u"file.txt", false, u"file"},      {u"a.b/c", false, u"c"},
                 {u"a\\b\\c.d", false, u"c"},        {u"noext", false, u"noext"}};
    // The name begins after the last slash of either kind, and only a dot behind that slash starts
    // an extension: a.b/c gives c.
    for (const auto& b : bases)
        EXPECT_EQ(U(fs->getBaseName(stringw(b.name), b.keep)), b.expected);

    EXPECT_EQ(U(fs->getDirectoryPart(stringw(u"dir/sub/file"))), u"dir/sub");
    // Cuts at the last separator and leaves the others as they were, without turning backslashes
    // into slashes.
    EXPECT_EQ(U(fs->getDirectoryPart(stringw(u"dir\\sub/x\\file"))), u"dir\\sub/x");
    // A name with no folder gives a dot, not an empty string.
    EXPECT_EQ(U(fs->getDirectoryPart(stringw(u"file"))), u".");

    struct Flat {
        const char16_t* dir;
        const char16_t* root;
        const char16_t* expected;
    } flats[] = {{u"a/b/../c", u"", u"a/c/"}, {u"./x", u"", u"x/"}, {u"a/../", u"", u"a/"},
                 {u"/usr/x", u"", u"usr/x/"}, {u"/usr/x", u"/", u"/usr/x/"}, {u"a\\b\\..\\..\\c", u"", u"a/c/"},
                 {u"a//b", u"r/", u"r/b/"}, {u"", u"", u""}};
    // In a/b/../c the two dots remove b, which gives a/c/ with a slash added at the end. An empty
    // part starts again from the root: a//b with root r/ becomes r/b/, and /usr/x loses its first
    // slash when the root is empty.
    for (const auto& f : flats) {
        stringw d(f.dir);
        EXPECT_EQ(U(fs->flattenPath(d, stringw(f.root))), f.expected) << vxetest::Q(stringw(f.dir)).toStdString();
    }
    EXPECT_EQ(U(fs->getAbsolutePath(stringw(u"rel/x"))), u"rel/x");
}

TEST_F(FileSystemTest, WorkingDirectoryAndFileLists)
{
    EXPECT_EQ(fs->createFileList(), nullptr); // native mode
    EXPECT_TRUE(fs->changeWorkingDirectoryTo(stringw(u"/native")));
    EXPECT_EQ(U(fs->getWorkingDirectory()), u"/native");

    ASSERT_TRUE(fs->addFileArchive(path("mixed.zip"), false, false));
    // Returns the mode that was set before. Each mode keeps its own working directory, so the
    // virtual one is still empty here.
    EXPECT_EQ(fs->setPathMode(FILESYSTEM_VIRTUAL), FILESYSTEM_NATIVE);
    EXPECT_TRUE(fs->getWorkingDirectory().empty());
    IFileList* root = fs->createFileList();
    ASSERT_NE(root, nullptr);
    // The root path is "/": the archive's entries do not begin with it.
    std::vector<std::u16string> names;
    // Directories get a slash added, so that the comparison below covers their kind as well as
    // their names.
    for (uint32_t i = 0; i < root->getFileCount(); ++i)
        names.push_back(U(root->getFullFileName(i)) + (root->isDirectory(i) ? u"/" : u""));
    root->drop();
    EXPECT_EQ(names, (std::vector<std::u16string>{u"/./", u"/../"}));

    fs->changeWorkingDirectoryTo(stringw(u"dir"));
    EXPECT_EQ(U(fs->getWorkingDirectory()), u"dir/");
    IFileList* sub = fs->createFileList();
    ASSERT_NE(sub, nullptr);
    // The two dot entries come first, so the only file of the folder is at index 2.
    ASSERT_EQ(sub->getFileCount(), 3u);
    EXPECT_EQ(U(sub->getFullFileName(2)), u"dir/inner.txt");
    EXPECT_EQ(sub->getFileSize(2), 11u);
    sub->drop();
    fs->changeWorkingDirectoryTo(stringw(u".."));
    EXPECT_EQ(U(fs->getWorkingDirectory()), u"dir/");
}

TEST_F(FileSystemTest, NamesFromFilesStayInsideTheirFolder)
{
    vxetest::LogCapture log;
    EXPECT_EQ(readWhole(fs->createAndOpenContainedFile(stringw(u"disk.txt"), W(folder))), "on disk");
    ASSERT_TRUE(fs->addFileArchive(path("mixed.zip"), true, false));
    EXPECT_EQ(readWhole(fs->createAndOpenContainedFile(stringw(u"dir\\inner.txt"), W(folder))), "inner file\n");
    // The name itself is judged, not the place it leads to: the first one would end up in the same
    // folder again and is still refused. A drive prefix, a leading slash of either kind and an
    // empty name are refused as well.
    for (const char16_t* bad : {u"../карты/disk.txt", u"/etc/passwd", u"\\x", u"a/../../b", u"C:\\x", u"..", u""}) {
        EXPECT_EQ(fs->createAndOpenContainedFile(stringw(bad), W(folder)), nullptr);
        EXPECT_FALSE(CFileSystem::isContainedName(stringw(bad)));
    }
    // Two dots inside a longer name are no step to the parent folder.
    EXPECT_TRUE(CFileSystem::isContainedName(stringw(u"a..b/c.txt")));
    EXPECT_TRUE(log.contains("Refused a file name that leaves its folder"));
}

TEST_F(FileSystemTest, MemoryAndLimitFiles)
{
    char data[] = "0123456789";
    EXPECT_EQ(fs->createMemoryReadFile(nullptr, 3, stringw(u"n")), nullptr);
    EXPECT_EQ(fs->createMemoryWriteFile(nullptr, 3, stringw(u"n")), nullptr);
    EXPECT_EQ(fs->createLimitReadFile(stringw(u"l"), nullptr, 0, 3), nullptr);
    IReadFile* m = fs->createMemoryReadFile(data, 10, stringw(u"m"));
    // The window starts at offset 2 and is 3 bytes long, so it covers 2, 3 and 4.
    IReadFile* l = fs->createLimitReadFile(stringw(u"l"), m, 2, 3);
    EXPECT_EQ(readWhole(l), "234");
    IWriteFile* w = fs->createMemoryWriteFile(data, 10, stringw(u"w"));
    // Written through a second file over the same array. The read file sees the change below, as
    // it works on the caller's memory and not on a copy.
    w->write("AB", 2);
    w->drop();
    // Starts from the beginning again, as the window read its bytes through this file.
    m->seek(0);
    EXPECT_EQ(readWhole(m), "AB23456789");
    EXPECT_EQ(fs->createXMLReader(static_cast<IReadFile*>(nullptr)), nullptr);
    EXPECT_EQ(fs->createNarrowXMLReader(stringw(u"/nonexistent.xml")), nullptr);
}
