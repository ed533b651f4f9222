#include "System/LockFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <thread>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class LockFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path() const { return QDir::toNativeSeparators(dir.path() + "/.lock"); }
    QTemporaryDir dir;
};

TEST_F(LockFileTest, CreatesStampsLocksAndDeletesAtTheEnd)
{
    System::LockFilePtr owner = System::CreateLockFile(Path());
    ASSERT_FALSE(System::IsLockFileFailed(owner));
    EXPECT_EQ(owner->Path(), Path());
    EXPECT_EQ(ReadAll(Path()), QByteArray("\x6C\x6F\x63\x6B", 4));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(QFileInfo(Path()).fileName().startsWith('.')) << "hidden";

    owner.reset();
    EXPECT_FALSE(QFileInfo::exists(Path()));
}

TEST_F(LockFileTest, SecondLockInTheSameProcessFailsAndDeletesNothing)
{
    System::LockFilePtr first = System::CreateLockFile(Path());
    ASSERT_FALSE(System::IsLockFileFailed(first));
    System::LockFilePtr second = System::CreateLockFile(Path());
    EXPECT_TRUE(System::IsLockFileFailed(second));
    second.reset();
    EXPECT_EQ(ReadAll(Path()), QByteArray("lock"));
    EXPECT_TRUE(System::IsLockFileFailed(System::CreateLockFile(Path()))) << "first still holds it";
}

TEST_F(LockFileTest, FileLeftByAnEarlierRunIsReused)
{
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("xxxxxx");
    }
    System::LockFilePtr owner = System::CreateLockFile(Path());
    ASSERT_FALSE(System::IsLockFileFailed(owner));
    EXPECT_EQ(ReadAll(Path()), QByteArray("lockxx")) << "the first four bytes are stamped";
}

TEST_F(LockFileTest, FailedCases)
{
    EXPECT_TRUE(System::IsLockFileFailed(System::LockFilePtr())) << "null owner";
    EXPECT_TRUE(System::IsLockFileFailed(System::CreateLockFile(dir.path() + "/missing/.lock")));
    EXPECT_TRUE(System::IsLockFileFailed(System::CreateLockFile(QString())));

    // A symbolic link in place of the lock file is not followed.
    const QString target = dir.path() + "/target";
    ASSERT_TRUE(QFile::link(target, Path()));
    EXPECT_TRUE(System::IsLockFileFailed(System::CreateLockFile(Path())));
    EXPECT_FALSE(QFileInfo::exists(target));
}

// Only a plain file of this user with one name is stamped and locked: a hard
// link, a pipe or a file of another user at the path is refused and left as
// it was.
TEST_F(LockFileTest, RefusesAFileThatIsNotItsOwn)
{
    const QByteArray path = QFile::encodeName(Path());
    const QString target = dir.path() + "/target";
    struct Case {
        const char* what;
        std::function<bool()> plant;
    };
    const Case cases[] = {
        {"hard link", [&] {
             QFile f(target);
             return f.open(QIODevice::WriteOnly) && f.write("precious") == 8 && (f.close(), true) &&
                    ::link(QFile::encodeName(target).constData(), path.constData()) == 0;
         }},
        {"named pipe", [&] { return ::mkfifo(path.constData(), 0600) == 0; }},
        {"another user's file", [&] {
             QFile f(Path());
             if (!f.open(QIODevice::WriteOnly) || f.write("precious") != 8)
                 return false;
             f.close();
             return ::chown(path.constData(), ::geteuid() + 1, ::getegid()) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(path.constData());
        ::unlink(QFile::encodeName(target).constData());
        if (!c.plant()) {
            // Only changing a file's owner may fail: it needs privileges.
            ASSERT_STREQ(c.what, "another user's file");
            continue;
        }
        struct stat before;
        ASSERT_EQ(::lstat(path.constData(), &before), 0);
        {
            System::LockFilePtr owner = System::CreateLockFile(Path());
            EXPECT_TRUE(System::IsLockFileFailed(owner));
        }
        struct stat after;
        ASSERT_EQ(::lstat(path.constData(), &after), 0) << "still there";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(ReadAll(Path()), QByteArray("precious"));
        }
    }
}

// A lock file left with a wider mode by an earlier run gets mode 0600.
TEST_F(LockFileTest, LeftFileGetsOwnerOnlyMode)
{
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0666), 0);
    System::LockFilePtr owner = System::CreateLockFile(Path());
    ASSERT_FALSE(System::IsLockFileFailed(owner));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A holder whose file was deleted under it and replaced by the lock of a later
// instance leaves that lock alone when it ends: a third instance is still
// refused.
TEST_F(LockFileTest, HolderDoesNotDeleteASuccessorsLock)
{
    System::LockFilePtr first = System::CreateLockFile(Path());
    ASSERT_FALSE(System::IsLockFileFailed(first));
    ASSERT_TRUE(QFile::remove(Path()));
    System::LockFilePtr second = System::CreateLockFile(Path());
    ASSERT_FALSE(System::IsLockFileFailed(second));

    first.reset();
    EXPECT_EQ(ReadAll(Path()), QByteArray("lock"));
    EXPECT_TRUE(System::IsLockFileFailed(System::CreateLockFile(Path())));
    second.reset();
    EXPECT_FALSE(QFileInfo::exists(Path()));
}

// A real second process. The test executable runs itself with only the helper
// test below and the path in KELO_LOCKFILE_HELPER; the helper reports whether
// it got the lock and then holds it until it is killed.
class Helper {
public:
    explicit Helper(const QString& path)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KELO_LOCKFILE_HELPER", path);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QFileInfo("/proc/self/exe").canonicalFilePath(),
                      {"--gtest_filter=LockFileHelper.HoldUntilKilled"});
    }
    ~Helper()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    // "held" or "failed" from the helper, or empty on time-out.
    QByteArray Answer()
    {
        QByteArray out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
            for (const char* answer : {"LOCKHELPER:held", "LOCKHELPER:failed"})
                if (out.contains(answer))
                    return QByteArray(answer).mid(11);
            if (process.state() == QProcess::NotRunning && !process.bytesAvailable())
                break;
        }
        return QByteArray();
    }

    void KillHard()
    {
        ::kill(pid_t(process.processId()), SIGKILL);
        ASSERT_TRUE(process.waitForFinished(10000));
    }

    QProcess process;
};

TEST_F(LockFileTest, SecondProcessIsRefusedUntilTheHolderIsKilled)
{
    Helper first(Path());
    ASSERT_EQ(first.Answer(), QByteArray("held"));

    Helper second(Path());
    EXPECT_EQ(second.Answer(), QByteArray("failed"));
    EXPECT_TRUE(second.process.waitForFinished(30000));
    EXPECT_TRUE(System::IsLockFileFailed(System::CreateLockFile(Path()))) << "refused here too";
    EXPECT_EQ(ReadAll(Path()), QByteArray("lock")) << "the holder's file stays";

    first.KillHard();
    ASSERT_TRUE(QFileInfo::exists(Path())) << "left behind by the killed holder";

    Helper third(Path());
    EXPECT_EQ(third.Answer(), QByteArray("held"));
    third.KillHard();

    System::LockFilePtr mine = System::CreateLockFile(Path());
    EXPECT_FALSE(System::IsLockFileFailed(mine));
}

TEST(LockFileHelper, HoldUntilKilled)
{
    const QByteArray path = qgetenv("KELO_LOCKFILE_HELPER");
    if (path.isEmpty())
        return; // only meaningful as the helper process of the test above
    System::LockFilePtr owner = System::CreateLockFile(QString::fromLocal8Bit(path));
    const bool held = !System::IsLockFileFailed(owner);
    std::printf("\nLOCKHELPER:%s\n", held ? "held" : "failed");
    std::fflush(stdout);
    if (!held)
        return;
    for (int i = 0; i < 1200; ++i) // a safety net: never outlive the test by much
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

} // namespace
