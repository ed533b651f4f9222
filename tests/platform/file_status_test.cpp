/*
 * Compares what StatWide reports with real files and folders made in a temporary folder, then
 * tries paths that must fail. Success is a returned 0 with the FileStatus filled in; failure is
 * -1, with the reason, if one is set, read through ErrnoLocation.
 */
#include "platform/file_status.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace file_status_test {
namespace {

using platform::ErrnoLocation;
using platform::FileStatus;
using platform::StatWide;

std::u16string W(const QString& s)
{
    return s.toStdU16String();
}

// The ASSERT here leaves only this helper, not the calling test.
void MakeFile(const QString& path, bool readOnly)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("12345");
    f.close();
    if (readOnly)
        f.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
}

} // namespace

TEST(FileStatus, ModesSizesAndTimes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FileStatus s;

    ASSERT_EQ(StatWide(W(dir.path()).c_str(), &s), 0);
    // 0x41FF is the folder bit 0x4000 plus octal 777. The temporary folder is open to its owner
    // alone, yet the owner's rights are reported for group and others too.
    EXPECT_EQ(s.mode, 0x41FFu);
    EXPECT_EQ(s.linkCount, 1);

    const QString ro = dir.filePath("ro");
    ASSERT_TRUE(QDir().mkdir(ro));
    QFile::setPermissions(ro, QFile::ReadOwner | QFile::ExeOwner);
    ASSERT_EQ(StatWide(W(ro).c_str(), &s), 0);
    EXPECT_EQ(s.mode, 0x416Du);
    QFile::setPermissions(ro, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    MakeFile(dir.filePath("a.EXE"), true);
    ASSERT_EQ(StatWide(W(dir.filePath("a.EXE")).c_str(), &s), 0);
    // 0x816D is a plain file with octal 555: the file itself has only read rights, so the execute
    // bits come from the .EXE ending, matched in upper case too.
    EXPECT_EQ(s.mode, 0x816Du);
    EXPECT_EQ(s.size, 5u);

    const QString txt = dir.filePath("a.txt");
    MakeFile(txt, false);
    QFile f(txt);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1300000000);
    ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(0), QFileDevice::FileAccessTime));
    f.close();
    ASSERT_EQ(StatWide(W(txt).c_str(), &s), 0);
    EXPECT_EQ(s.mode, 0x81B6u);
    EXPECT_EQ(s.modificationTime, 1300000000);
    EXPECT_EQ(s.accessTime, 1300000000); // a zero access time reports the modification time
    EXPECT_NE(s.changeTime, 0);
}

TEST(FileStatus, Failures)
{
    FileStatus s;
    *ErrnoLocation() = 77;
    // Wildcards fail without touching the error number, so the 77 stored above must survive both
    // calls.
    EXPECT_EQ(StatWide(u"/tmp/*.txt", &s), -1);
    EXPECT_EQ(StatWide(u"/tmp/a?b", &s), -1);
    EXPECT_EQ(*ErrnoLocation(), 77);
    EXPECT_EQ(StatWide(u"/nonexistent-kelo-folder/x", &s), -1);
    // A missing folder on the way gives 3, a missing file in an existing folder gives 2.
    EXPECT_EQ(*ErrnoLocation(), 3);
    EXPECT_EQ(StatWide(u"/tmp/nonexistent-kelo-file", &s), -1);
    EXPECT_EQ(*ErrnoLocation(), 2);
    EXPECT_EQ(ErrnoLocation(), ErrnoLocation());
}

} // namespace file_status_test
