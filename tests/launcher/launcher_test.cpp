// The launcher: its splash geometry and memory gate as functions, and the
// program itself with a stand-in library (headless, so without a splash).
#include "launcher/launcher.h"
#include "platform/debug_output.h"
#include "platform/memory_status.h"
#include "platform/runtime_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

using namespace Launcher;

namespace {

TEST(Launcher, SplashBitmapFollowsTheMonitorSize)
{
    struct Case {
        int w, h, bitmap;
    } cases[] = {{240, 320, 130}, {320, 320, 131}, {480, 640, 132}, {640, 360, 131},
                 {640, 480, 132}, {0, 0, 130},     {299, 800, 130}, {400, 399, 131}};
    for (const Case& c : cases)
        EXPECT_EQ(SplashBitmapFor(c.w, c.h), c.bitmap) << c.w << "x" << c.h;
    EXPECT_EQ(SplashBitmapSize(130), 240);
    EXPECT_EQ(SplashBitmapSize(131), 320);
    EXPECT_EQ(SplashBitmapSize(132), 480);
}

TEST(Launcher, SplashIsCentredWithBandsOfItsCornerColour)
{
    // 480 x 640 with the 480 picture: no side bands, 80 pixels above and below.
    const SplashLayout l = LayoutSplash({0, 0, 480, 640}, 480, 480);
    EXPECT_EQ(l.x, 0);
    EXPECT_EQ(l.y, 80);
    EXPECT_EQ(l.bands[0].top, 0);
    EXPECT_EQ(l.bands[0].bottom, 80);
    EXPECT_EQ(l.bands[1].top, 560);
    EXPECT_EQ(l.bands[1].bottom, 640);
    EXPECT_TRUE(l.bands[2].IsEmpty());
    EXPECT_TRUE(l.bands[3].IsEmpty());
    // 640 x 360 with the 320 picture: bands of 160 on the sides, 20 above and below.
    const SplashLayout w = LayoutSplash({0, 0, 640, 360}, 320, 320);
    EXPECT_EQ(w.x, 160);
    EXPECT_EQ(w.y, 20);
    EXPECT_EQ(w.bands[2].right - w.bands[2].left, 160);
    EXPECT_EQ(w.bands[3].left, 480);
    // A picture larger than the monitor: negative margins truncate towards zero.
    const SplashLayout s = LayoutSplash({0, 0, 240, 239}, 240, 240);
    EXPECT_EQ(s.y, 0);
}

TEST(Launcher, AvailableMemoryComesFromMeminfo)
{
    EXPECT_EQ(platform::AvailableBytesFromMeminfo("MemTotal: 1000 kB\nMemFree: 300 kB\nMemAvailable: 500 kB\n"), 500u * 1024);
    EXPECT_EQ(platform::AvailableBytesFromMeminfo("MemTotal: 1000 kB\nMemFree: 300 kB\n"), 300u * 1024);
    EXPECT_EQ(platform::AvailableBytesFromMeminfo("garbage\n"), 0u);
    EXPECT_LT(platform::AvailableBytesFromMeminfo("MemAvailable: 20479 kB\n"), kMinimumMemory);
    EXPECT_GE(platform::AvailableBytesFromMeminfo("MemAvailable: 20480 kB\n"), kMinimumMemory);
    EXPECT_EQ(CloseOtherPrograms(kMemoryToFree), 0u);
}

// Memory short by one byte: the launcher tells the user, starts nothing and
// ends with 0.
TEST(Launcher, LowMemoryGivesTheMessageAndZero)
{
    class Short : public platform::IMemoryStatus {
    public:
        std::uint64_t AvailablePhysicalBytes() const override { return kMinimumMemory - 1; }
    };
    class Folder : public platform::IRuntimeFolder {
    public:
        explicit Folder(std::string path) : path_(std::move(path)) {}
        std::string UserRuntimeFolder() const override { return path_; }

    private:
        std::string path_;
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    chmod(QFile::encodeName(dir.path()).constData(), 0700);
    platform::ScopedRuntimeFolder folder(std::make_shared<Folder>(QFile::encodeName(dir.path()).toStdString()));
    platform::ScopedMemoryStatus memory(std::make_shared<Short>());
    class Watcher : public platform::IDebugOutput {
    public:
        void Write(const std::u16string& text) override { seen += text; }
        std::u16string seen;
    };
    auto watcher = std::make_shared<Watcher>();
    platform::ScopedDebugOutput debugger(watcher);

    // What the launcher says goes to the standard error stream.
    const QString said = dir.filePath("said");
    std::fflush(stderr);
    const int saved = dup(2);
    const int into = open(QFile::encodeName(said).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(into, 0);
    dup2(into, 2);
    close(into);
    const int result = Launcher::Run();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);

    EXPECT_EQ(result, 0);
    QFile text(said);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray lines = text.readAll();
    // The memory figure is for a debugger only, never for the user's terminal.
    EXPECT_FALSE(lines.contains("dwAvailPhys")) << lines.constData();
    EXPECT_EQ(watcher->seen, u"** dwAvailPhys=" + QString::number(qulonglong(kMinimumMemory - 1)).toStdU16String() + u"\n");
    EXPECT_TRUE(lines.contains("Error: Insufficient memory to run KeloMobile application.")) << lines.constData();
}

TEST(Launcher, LibraryIsLookedForBesideTheProgram)
{
    EXPECT_EQ(LibraryPathBeside("/opt/kelo/KeloMobile"), "/opt/kelo/libKeloMobile.so");
    EXPECT_EQ(LibraryPathBeside("KeloMobile"), "");
}

class LauncherProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        QDir().mkpath(dir_.path() + "/runtime");
        chmod(QFile::encodeName(dir_.path() + "/runtime").constData(), 0700);
        ASSERT_TRUE(QFile::copy(KELO_LAUNCHER, dir_.path() + "/KeloMobile"));
        QFile::setPermissions(dir_.path() + "/KeloMobile", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void Start(QProcess& p, bool wait, bool signalled = false, const char* fakeExit = nullptr)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("XDG_RUNTIME_DIR", dir_.path() + "/runtime");
        env.insert("KELO_FAKE_REPORT", dir_.path() + "/report");
        if (wait)
            env.insert("KELO_FAKE_WAIT", "1");
        if (signalled)
            env.insert("KELO_FAKE_SIGNAL", "1");
        if (fakeExit)
            env.insert("KELO_FAKE_EXIT", fakeExit);
        p.setProcessEnvironment(env);
        p.start(dir_.path() + "/KeloMobile", QStringList());
        ASSERT_TRUE(p.waitForStarted(30000));
    }
    QString Report() const
    {
        QFile f(dir_.path() + "/report");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void AddLibrary() { ASSERT_TRUE(QFile::copy(KELO_FAKE_LIBRARY, dir_.path() + "/libKeloMobile.so")); }

    QTemporaryDir dir_;
};

TEST_F(LauncherProgram, CallsTheLibraryBesideItWithTheReadyEventNotYetSet)
{
    AddLibrary();
    QProcess p;
    Start(p, false);
    ASSERT_TRUE(p.waitForFinished(60000));
    // The library's result (the fake's 5) is the program's: a start that
    // failed is not reported as success.
    EXPECT_EQ(p.exitCode(), 5);
    EXPECT_EQ(Report(), "called opened=1 set=0\n");
    // Nobody debugs it: the terminal gets nothing from a normal start.
    EXPECT_EQ(p.readAllStandardError(), QByteArray());
}

TEST_F(LauncherProgram, MissingLibraryEndsSilentlyWithZero)
{
    QProcess p;
    Start(p, false);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(Report().isEmpty());
}

TEST_F(LauncherProgram, SecondLauncherRaisesTheFirstAndItsReadyEventEndsTheFirstSplash)
{
    AddLibrary();
    QProcess first;
    Start(first, true); // its library waits for the ready event
    // Give the first launcher time to take its place.
    QThread::msleep(500);
    QProcess second;
    Start(second, false);
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    // The second never called its library; its ready event let the first go on.
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 5); // its library's result
    EXPECT_EQ(Report(), "called opened=1 set=0\n");
}

// A request to close (SIGTERM) that comes before the library has caught
// the requests waits for it, instead of ending the launcher: the library
// catches it as it starts, and the program ends with the library's result.
TEST_F(LauncherProgram, ARequestToCloseBeforeTheLibraryCatchesItWaitsForTheLibrary)
{
    AddLibrary();
    QProcess p;
    Start(p, false, true);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by signal " << p.exitCode();
    EXPECT_EQ(p.exitCode(), 5);
    EXPECT_EQ(Report(), "called opened=1 set=0 caught=15\n");
}

// exit() called in the library (as the toolkit calls it when its display
// connection breaks) comes to the launcher's own exit(), exported for the
// libraries: the process ends at once with the status, its output flushed
// and without running the exit handlers, while threads might still be at
// work. The normal end, the return from main(), still runs them.
TEST_F(LauncherProgram, ExitInTheLibraryEndsAtOnceAndTheNormalEndRunsTheExitHandlers)
{
    AddLibrary();
    {
        QProcess p;
        Start(p, false, false, "7");
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 7);
        EXPECT_EQ(p.readAllStandardOutput(), QByteArray("buffered line\n"));
        EXPECT_EQ(Report().toStdString(), "called opened=1 set=0\n");
    }
    QFile::remove(dir_.path() + "/report");
    {
        QProcess p;
        Start(p, false, false, "return");
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 5);
        EXPECT_EQ(p.readAllStandardOutput(), QByteArray("buffered line\n"));
        EXPECT_EQ(Report().toStdString(), "called opened=1 set=0\nexit handlers ran\n");
    }
}

// The README's run command without a display says so before it builds
// anything, and how to run under a virtual X server.
TEST(RunCommand, WithoutADisplaySaysHowToRunUnderXvfbAndBuildsNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* display;
        const char* says;
    } cases[] = {{nullptr, "no display is set"}, {":4711", "no X server answers on display :4711"}};
    for (const Case& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        if (c.display)
            env.insert("DISPLAY", c.display);
        env.insert("KELO_RUN_BUILD", dir.filePath("build"));
        env.insert("KELO_DEMO_HOME", dir.filePath("home"));
        for (const char* script : {KELO_RUN_COMMAND, KELO_START_DEMO}) {
            QProcess run;
            run.setProcessEnvironment(env);
            run.start("bash", {script, KELO_BIN_DIR});
            ASSERT_TRUE(run.waitForFinished(30000));
            EXPECT_EQ(run.exitCode(), 1) << script;
            const QByteArray said = run.readAllStandardError();
            EXPECT_TRUE(said.contains(c.says)) << said.constData();
            EXPECT_TRUE(said.contains("xvfb-run -a")) << said.constData();
            EXPECT_FALSE(QFileInfo::exists(dir.filePath("build"))) << script;
            EXPECT_FALSE(QFileInfo::exists(dir.filePath("home"))) << script;
        }
    }
}

} // namespace
