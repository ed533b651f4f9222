// The start sequence as a whole, run in a separate process by the harness
// (tests/shell/harness): module order, first show, animation durations, the
// ready event, the single-instance tests and the failure path.
#include "platform/exclusive_lock_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <gmock/gmock.h>

#include <sys/stat.h>

namespace {

class TarnstartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        QDir().mkpath(root_.path() + "/data");
        QDir().mkpath(root_.path() + "/config");
        QDir().mkpath(root_.path() + "/runtime");
        chmod(QFile::encodeName(root_.path() + "/runtime").constData(), 0700);
    }

    QString Home() const { return root_.path() + "/data/KeloMobile"; }

    // Starts the harness in that mode; with russian, in the Russian locale.
    void Start(QProcess& process, const QString& mode, bool russian = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (russian) {
            env.insert("LC_ALL", "ru_RU.UTF-8");
            env.insert("LANG", "ru_RU.UTF-8");
        }
        env.insert("KELO_HARNESS", mode);
        env.insert("XDG_DATA_HOME", root_.path() + "/data");
        env.insert("XDG_CONFIG_HOME", root_.path() + "/config");
        env.insert("XDG_RUNTIME_DIR", root_.path() + "/runtime");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("KELO_TEST_ISOLATED_DIR");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(KELO_TARNSTART_HARNESS, QStringList());
        ASSERT_TRUE(process.waitForStarted(30000));
    }

    QStringList Finish(QProcess& process)
    {
        EXPECT_TRUE(process.waitForFinished(120000));
        return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    QStringList Run(const QString& mode, bool russian = false)
    {
        QProcess process;
        Start(process, mode, russian);
        return Finish(process);
    }

    QStringList LogLines() const
    {
        QFile log(Home() + "/KeloMobile.log");
        if (!log.open(QIODevice::ReadOnly))
            return QStringList();
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir root_;
};

int IndexOf(const QStringList& lines, const QString& line)
{
    return lines.indexOf(line);
}

TEST_F(TarnstartTest, RunsTheModulesTheFirstScreenAndTheEventLoop)
{
    const QStringList out = Run("run");
    ASSERT_THAT(out, ::testing::Contains(QString("result=7"))) << out.join('\n').toStdString();
    // The fixed module order, the fakes after the program's own.
    EXPECT_TRUE(out.first().startsWith("modules TarnMobile,System,Core")) << out.first().toStdString();
    EXPECT_TRUE(out.first().endsWith(",FakeA,FakeB"));
    EXPECT_LT(IndexOf(out, "init FakeA"), IndexOf(out, "init FakeB"));
    EXPECT_THAT(out, ::testing::Contains(QString("window KELO")));

    // The first switch is not animated, later ones take the default period;
    // the ready event is set once, when the first switch has been announced
    // (the observer of the first switch sees neither yet, the second sees
    // the event set, the third finds it still clear after its reset).
    const QStringList expected = {"animate FrameStart show 3 0",  "state FrameStart 0",
                                  "state FrameStart 1",           "finished 1 duration-now 0",
                                  "ready clear",                  "animate FrameSecond show 3 300",
                                  "animate FrameStart hide 3 300", "state FrameStart 2",
                                  "state FrameSecond 0",          "state FrameStart 3",
                                  "state FrameSecond 1",          "finished 2 duration-now 300",
                                  "ready set",                    "animate FrameStart show 2 300",
                                  "animate FrameSecond hide 2 300", "state FrameSecond 2",
                                  "state FrameStart 0",           "state FrameSecond 3",
                                  "state FrameStart 1",           "finished 3 duration-now 300",
                                  "ready clear"};
    int from = 0;
    for (const QString& line : expected) {
        const int at = out.indexOf(line, from);
        EXPECT_GE(at, 0) << "missing in order: " << line.toStdString() << "\n" << out.join('\n').toStdString();
        if (at >= 0)
            from = at + 1;
    }

    // Released in the reverse of the module order; the lock file is gone.
    EXPECT_LT(IndexOf(out, "release CB"), IndexOf(out, "release CA"));
    EXPECT_LT(IndexOf(out, "release CA"), IndexOf(out, "result=7"));
    EXPECT_FALSE(QFile::exists(Home() + "/.lock"));
}

TEST_F(TarnstartTest, SecondStartRaisesTheRunningCopyAndReturnsZero)
{
    QProcess first;
    Start(first, "wait");
    ASSERT_TRUE(first.waitForReadyRead(120000));
    QByteArray seen;
    while (!seen.contains("waiting") && first.waitForReadyRead(120000))
        seen += first.readAll();
    seen += first.readAll();
    ASSERT_TRUE(seen.contains("waiting")) << seen.constData();

    const QStringList second = Run("run");
    EXPECT_THAT(second, ::testing::Contains(QString("result=0")));
    EXPECT_THAT(second, ::testing::Not(::testing::Contains(QString("init FakeA"))));
    // Found by its window, not by the lock: nothing was logged as FATAL, and
    // the second copy's log says why it ended.
    bool why = false;
    for (const QString& line : LogLines()) {
        EXPECT_FALSE(line.contains("<FATAL>")) << line.toStdString();
        why = why || (line.contains("<INFO> {tarnstart}") && line.endsWith("Another copy of the program is running: its window was brought forward."));
    }
    EXPECT_TRUE(why) << LogLines().join('\n').toStdString();

    while (!seen.contains("raised") && first.waitForReadyRead(30000))
        seen += first.readAll();
    EXPECT_TRUE(seen.contains("raised")) << seen.constData();
    first.write("quit\n");
    const QStringList rest = Finish(first);
    EXPECT_THAT(rest, ::testing::Contains(QString("result=0")));
}

// Back (the EXIT button, the Esc key) at the root of the history minimises
// the program for real: where no window manager iconifies the window it is
// taken off the screen, and a second start brings it back.
TEST_F(TarnstartTest, BackAtTheRootMinimisesTheWindowAndASecondStartRestoresIt)
{
    QProcess first;
    Start(first, "back");
    QByteArray seen;
    while (!seen.contains("waiting") && first.waitForReadyRead(120000))
        seen += first.readAll();
    ASSERT_TRUE(seen.contains("waiting")) << seen.constData();
    EXPECT_TRUE(seen.contains("after back minimised=1 visible=0")) << seen.constData();

    const QStringList second = Run("run");
    EXPECT_THAT(second, ::testing::Contains(QString("result=0")));
    while (!seen.contains("after raise") && first.waitForReadyRead(30000))
        seen += first.readAll();
    EXPECT_TRUE(seen.contains("after raise minimised=0 visible=1")) << seen.constData();
    first.write("quit\n");
    EXPECT_THAT(Finish(first), ::testing::Contains(QString("result=0")));
}

TEST_F(TarnstartTest, LockHeldByAnotherProcessGivesTwoFatalRecordsAndZero)
{
    QDir().mkpath(Home());
    const QString lockPath = Home() + "/.lock";
    platform::ExclusiveLockFile held;
    ASSERT_TRUE(held.Acquire(lockPath, "lock", 4));

    const QStringList out = Run("run");
    EXPECT_THAT(out, ::testing::Contains(QString("result=0")));
    EXPECT_THAT(out, ::testing::Not(::testing::Contains(QString("init FakeA"))));
    const QStringList log = LogLines();
    int first = -1;
    for (int i = 0; i < log.size(); ++i)
        if (log[i].contains("<FATAL>") && log[i].endsWith("Program is already running, according to lock file: " + lockPath))
            first = i;
    ASSERT_GE(first, 0) << log.join('\n').toStdString();
    ASSERT_LT(first + 1, log.size());
    EXPECT_TRUE(log[first + 1].contains("<FATAL>"));
    EXPECT_TRUE(log[first + 1].endsWith("Please close the old copy before running a new one."));
    held.ReleaseAndRemove();
}

// A lock file that cannot be made is no sign of another copy: the start
// ends with an error naming the lock file and the reason, shown in a box (a
// user who started it from a desktop has no terminal) in the interface
// language, its button included, and with a result other than 0. The log
// says it in English, with the system's reason. A request to close while the
// box is shown ends the box, and the start, as its button does.
TEST_F(TarnstartTest, LockFileThatCannotBeMadeSaysSoAndFails)
{
    QDir().mkpath(Home() + "/.lock"); // a folder where the lock file belongs
    const QString lock = Home() + "/.lock";
    const QString english =
        "box KeloMobile cannot start. | Cannot write to " + lock + ": a folder of that name is there. | Close";
    const QString russian = QString::fromUtf8("box KeloMobile не может запуститься. | Не удаётся записать в ") + lock
                            + QString::fromUtf8(": там находится папка с тем же именем. | Закрыть");
    struct Case {
        const char* mode;
        bool russian; // in the Russian locale, with the program's pack in the home folder
        QString box;
    };
    const Case cases[] = {
        {"run", false, english},
        {"run", true, russian},
        {"signal-box", true, russian},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.russian ? " russian" : " english"));
        QFile::remove(Home() + "/KeloMobile.log");
        QFile::remove(Home() + "/KeloMobile.nvres");
        if (c.russian)
            ASSERT_TRUE(QFile::copy(KELO_BINARY_DIR "/bin/KeloMobile.nvres", Home() + "/KeloMobile.nvres"));
        QProcess process;
        Start(process, c.mode, c.russian);
        const QStringList out = Finish(process);
        const std::string all = out.join('\n').toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << all;
        EXPECT_THAT(out, ::testing::Contains(QString("result=1"))) << all;
        EXPECT_THAT(out, ::testing::Not(::testing::Contains(QString("init FakeA"))));
        EXPECT_EQ(out.count(c.box), 1) << all;
        EXPECT_LT(out.indexOf(c.box), out.indexOf("result=1")) << all;
        const QStringList log = LogLines();
        bool said = false;
        for (const QString& line : log) {
            EXPECT_FALSE(line.contains("already running")) << line.toStdString();
            // The system's text of the reason follows (in the C library's
            // language of the locale).
            said = said || (line.contains("<FATAL> {tarnstart} Cannot write to " + lock + ": "));
        }
        EXPECT_TRUE(said) << log.join('\n').toStdString();
        EXPECT_EQ(log.filter("Asked to close (signal 15).").size(), std::string(c.mode) == "signal-box" ? 1 : 0)
            << log.join('\n').toStdString();
        EXPECT_TRUE(QFileInfo(lock).isDir());
    }
}

// Closing the window while background work runs: the window goes first,
// the jobs are asked to stop, and a job that needs the GUI thread after the
// event loop has ended is still answered instead of waiting out a time-out.
TEST_F(TarnstartTest, ClosingAsksTheJobsToStopAndStillAnswersTheirCallsAfterTheWindowHasGone)
{
    const QStringList out = Run("close");
    EXPECT_THAT(out, ::testing::Contains(QString("result=0"))) << out.join('\n').toStdString();
    EXPECT_THAT(out, ::testing::Contains(QString("job stopped cancelled"))) << out.join('\n').toStdString();
    EXPECT_THAT(out, ::testing::Contains(QString("gui call ran window-visible=0"))) << out.join('\n').toStdString();
    EXPECT_THAT(out, ::testing::Not(::testing::Contains(QString("gui call dropped"))));
    EXPECT_LT(out.indexOf("job stopped cancelled"), out.indexOf("release CA"));
    EXPECT_FALSE(QFile::exists(Home() + "/.lock"));
}

// The platform's requests to close (SIGTERM, SIGINT, SIGHUP) end the event
// loop once, and the program goes through the shutdown of a window close
// with the loop's status 0: one that comes before the loop runs, two at
// once followed by one during the shutdown, one inside a modal dialog's own
// loop (which ends both loops), one inside a modal dialog's loop that runs
// before the main loop (which ends it at once, and the main loop as soon as
// it has begun).
TEST_F(TarnstartTest, ARequestToCloseEndsTheLoopOnceAndShutsDownAsAWindowClose)
{
    struct Case {
        const char* mode;
        QStringList inOrder; // besides "about to quit", before the releases
    };
    const Case cases[] = {
        {"signal-start", {"init FakeB"}},
        {"signal-twice", {"finished 1 duration-now 0", "job signalled"}},
        {"signal-modal", {"finished 1 duration-now 0", "modal ended"}},
        {"signal-early-modal", {"init FakeA", "modal ended", "init FakeB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        QProcess process;
        Start(process, c.mode);
        const QStringList out = Finish(process);
        const std::string all = out.join('\n').toStdString();
        if (process.exitStatus() != QProcess::NormalExit) {
            ADD_FAILURE() << "ended by signal " << process.exitCode() << ":\n" << all;
            continue;
        }
        EXPECT_TRUE(out.contains("result=0")) << all;
        EXPECT_EQ(out.count("about to quit"), 1) << all;
        EXPECT_FALSE(out.contains("loop went on")) << all;
        EXPECT_FALSE(out.contains("modal went on")) << all;
        int from = 0;
        for (const QString& line : c.inOrder + QStringList{"release CB", "release CA", "result=0"}) {
            const int at = out.indexOf(line, from);
            EXPECT_GE(at, 0) << "missing in order: " << line.toStdString() << "\n" << all;
            from = at >= 0 ? at + 1 : from;
        }
        EXPECT_EQ(out.count("release CA"), 1) << all;
        EXPECT_LT(out.indexOf("about to quit"), out.indexOf("release CB")) << all;
        EXPECT_FALSE(QFile::exists(Home() + "/.lock"));
    }
}

TEST_F(TarnstartTest, ThrowingModuleEndsWithAbnormalTerminationAndReleasesWhatItMade)
{
    const QStringList out = Run("throw");
    EXPECT_THAT(out, ::testing::Contains(QString("result=-1")));
    EXPECT_THAT(out, ::testing::Contains(QString("release CA")));
    EXPECT_THAT(out, ::testing::Not(::testing::Contains(QString("init FakeB"))));
    const QStringList log = LogLines();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().endsWith("Abnormal program termination")) << log.last().toStdString();
    bool reported = false;
    for (const QString& line : log)
        reported = reported || (line.contains("<FATAL>") && line.endsWith("Unhandled exception in main: fake module failure"));
    EXPECT_TRUE(reported) << log.join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(Home() + "/.lock"));
}

} // namespace
