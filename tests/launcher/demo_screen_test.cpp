// The README's run command, less the build: scripts/start-demo.sh starts the
// built launcher on the demo city under an X server (Xvfb), and once the
// program reports its first screen up, a screenshot of the display shows
// that screen drawn (not a blank or single-colour window). The picture is
// kept as demo-screen.png in the test's working folder.
#include "platform/named_event.h"
#include "platform/runtime_folder.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>
#include <gmock/gmock.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Starts Xvfb on a free display number; stops it when destroyed.
class VirtualDisplay {
public:
    bool Start(const char* screen = "480x800x24")
    {
        for (int n = 140; n < 200; ++n) {
            if (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QString("/tmp/.X%1-lock").arg(n)))
                continue;
            name_ = QString(":%1").arg(n);
            server_.start("Xvfb", {name_, "-screen", "0", screen, "-nolisten", "tcp"});
            if (!server_.waitForStarted(10000))
                return false;
            for (int i = 0; i < 100; ++i) {
                if (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)))
                    return true;
                if (server_.state() != QProcess::Running)
                    break;
                QThread::msleep(50);
            }
            server_.kill();
            server_.waitForFinished(5000);
        }
        return false;
    }
    ~VirtualDisplay()
    {
        if (server_.state() == QProcess::Running) {
            server_.terminate();
            if (!server_.waitForFinished(5000))
                server_.kill();
            server_.waitForFinished(5000);
        }
    }
    const QString& Name() const { return name_; }

private:
    QProcess server_;
    QString name_;
};

QImage Screenshot(const QString& display)
{
    Display* dpy = XOpenDisplay(display.toLatin1().constData());
    if (!dpy)
        return QImage();
    const Window root = DefaultRootWindow(dpy);
    XWindowAttributes attributes;
    XGetWindowAttributes(dpy, root, &attributes);
    XImage* shot = XGetImage(dpy, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    QImage image;
    if (shot) {
        image = QImage(attributes.width, attributes.height, QImage::Format_RGB32);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                image.setPixel(x, y, QRgb(XGetPixel(shot, x, y) & 0xFFFFFF));
        XDestroyImage(shot);
    }
    XCloseDisplay(dpy);
    return image;
}

// The demo's home and runtime folder under dir (the runtime folder private,
// as the system makes it) and the environment the start command runs in on
// the display.
QProcessEnvironment DemoEnvironment(const QString& display, const QTemporaryDir& dir)
{
    const QString runtime = dir.filePath("runtime");
    QDir().mkpath(runtime);
    chmod(QFile::encodeName(runtime).constData(), 0700);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("KELO_DEMO_HOME", dir.filePath("home"));
    // The X11 keymap library measures a counted string with strndup, which
    // the sanitizer's strict string checks take for an overread.
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    return env;
}

// The start command run on the display with the demo home under a folder, in
// the environment above. The runtime folder of the test process is the
// program's while this lives, so that the ready event made here is the one
// the program sets once its first screen is up. The program is stopped when
// this goes.
class DemoProgram {
public:
    DemoProgram(const QString& display, const QTemporaryDir& dir)
        : env_(DemoEnvironment(display, dir)),
          runtimeFolder_(platform::MakeFixedRuntimeFolder(QFile::encodeName(env_.value("XDG_RUNTIME_DIR")).toStdString()))
    {
    }
    ~DemoProgram()
    {
        if (program_.state() == QProcess::Running) {
            kill(pid_t(program_.processId()), SIGTERM);
            if (!program_.waitForFinished(30000))
                program_.kill();
        }
        program_.waitForFinished(10000);
    }

    // Makes the ready event and starts the program.
    bool Start()
    {
        if (!ready_.Create("TarnMobileReadyEvent"))
            return false;
        program_.setProcessEnvironment(env_);
        program_.setProcessChannelMode(QProcess::ForwardedChannels);
        program_.start(KELO_START_DEMO, {KELO_BIN_DIR});
        return program_.waitForStarted(30000);
    }

    // Waits (up to two minutes) for the program to report its first screen up
    // through the ready event.
    bool WaitForFirstScreen()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 120000 && program_.state() == QProcess::Running)
            if (ready_.Wait(200))
                return true;
        return false;
    }

    // Waits (up to two minutes) for the program to end; its exit status, or
    // -1 when it is still running or crashed.
    int WaitForEnd()
    {
        if (!program_.waitForFinished(120000) || program_.exitStatus() != QProcess::NormalExit)
            return -1;
        return program_.exitCode();
    }

private:
    QProcessEnvironment env_;
    platform::ScopedRuntimeFolder runtimeFolder_;
    platform::NamedEvent ready_;
    QProcess program_;
};

// Drives the program's window (titled KELO) on a display with xshot.
class WindowDriver {
public:
    explicit WindowDriver(const QString& display) : display_(display) {}

    // Runs the steps once the window is there (waiting up to two minutes).
    bool Drive(const QStringList& steps) const
    {
        QProcess xshot;
        xshot.setProcessChannelMode(QProcess::ForwardedChannels);
        xshot.start(KELO_BIN_DIR "/xshot", QStringList{"--display", display_, "--window", "KELO", "120"} + steps);
        return xshot.waitForFinished(180000) && xshot.exitCode() == 0;
    }

    // Shoots the window into file until look holds on two shots in a row
    // that are the same (the screen has come and stopped moving), for up to
    // a minute; the last shot.
    QImage Await(const QString& file, const std::function<bool(const QImage&)>& look) const
    {
        QImage previous, shot;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            if (!Drive({"--shot", file}))
                break;
            shot = QImage(file);
            if (!shot.isNull() && shot == previous && look(shot))
                break;
            previous = shot;
            QThread::msleep(200);
        }
        return shot;
    }

    // One move of a walk through the screens: the screen it waits for (by
    // its look), then the keys and taps that leave it.
    struct Move {
        const char* what;
        std::function<bool(const QImage&)> before;
        QStringList steps;
    };
    // Makes the moves in turn, each once its screen is there; the failure,
    // or an empty text.
    std::string Walk(const std::vector<Move>& moves) const
    {
        for (const Move& move : moves) {
            const QImage shot = Await("screen.png", move.before);
            if (shot.isNull() || !move.before(shot))
                return std::string(move.what) + " never came (screen.png)";
            if (!move.steps.isEmpty() && !Drive(move.steps))
                return std::string(move.what) + ": the steps failed";
        }
        return std::string();
    }

private:
    QString display_;
};

// Whether a point of a shot has a colour (each channel within 24).
bool Near(const QImage& shot, int x, int y, QRgb colour)
{
    if (x >= shot.width() || y >= shot.height())
        return false;
    const QRgb at = shot.pixel(x, y);
    return std::abs(qRed(at) - qRed(colour)) <= 24 && std::abs(qGreen(at) - qGreen(colour)) <= 24
        && std::abs(qBlue(at) - qBlue(colour)) <= 24;
}

// The demo's colours at the window's first size (480x800): the teal of the
// panels, the white of the search field and of the lists, the grey of
// buttons, the light cyan of a chosen row.
const QRgb kTeal = qRgb(0, 137, 123), kWhite = qRgb(255, 255, 255), kGrey = qRgb(236, 239, 241),
           kChosen = qRgb(224, 242, 241);

bool IsCityChoice(const QImage& shot)
{
    return Near(shot, 60, 24, kTeal) && Near(shot, 240, 147, kGrey);
}

bool IsMainMenu(const QImage& shot)
{
    return Near(shot, 60, 24, kWhite) && Near(shot, 40, 90, kGrey);
}

} // namespace

TEST(DemoRun, StartCommandShowsTheFirstScreenOnTheDemoCity)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb is needed (scripts/deps.sh installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DemoProgram program(display.Name(), dir);
    ASSERT_TRUE(program.Start());

    const bool up = program.WaitForFirstScreen();
    EXPECT_TRUE(up) << "the program never reported its first screen";
    EXPECT_TRUE(QFile::exists(dir.filePath("home/KeloMobile/DemoCity.nvdat")));

    // The first screen is drawn once the event loop has run a little.
    // Drawn means: more than a few colours, and a good part of the screen
    // (rows, panels) away from its most common colour.
    QImage shot;
    int colours = 0;
    double drawn = 0;
    for (int i = 0; up && i < 40 && (colours < 8 || drawn < 0.05); ++i) {
        QThread::msleep(250);
        shot = Screenshot(display.Name());
        QHash<QRgb, int> counts;
        int samples = 0;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2, ++samples)
                ++counts[shot.pixel(x, y)];
        int most = 0;
        for (int n : counts)
            most = std::max(most, n);
        colours = counts.size();
        drawn = samples ? 1.0 - double(most) / samples : 0;
    }
    if (!shot.isNull())
        shot.save("demo-screen.png");
    EXPECT_GE(colours, 8) << "the screen is blank";
    EXPECT_GE(drawn, 0.05) << "the screen is nearly all one colour";
}

// The README's start command on the demo city, its window resized the way a
// user drags it: from 1280x1024 down to 320x480 and up to 900x600, on a
// screen with a sub-title (a rubric's sub-rubrics). Each panel is drawn once,
// at its new place: the sub-title shows once, centred, and the top panel's
// search button sits at its right end. Each key and tap waits for the screen
// it is meant for, and each size for its layout, however long a busy machine
// takes to get there. The pictures are kept as resized-<size>.png in the
// test's working folder.
TEST(DemoRun, ResizedWindowLaysOutItsPanelsAgain)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.Start("1920x1080x24")) << "Xvfb is needed (scripts/deps.sh installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DemoProgram program(display.Name(), dir);
    ASSERT_TRUE(program.Start());
    // Keys go to the city choice only once it is up (a slow start, as under
    // the thread checker, can take long).
    ASSERT_TRUE(program.WaitForFirstScreen()) << "the program never reported its first screen";

    const WindowDriver window(display.Name());
    auto catalog = [](const QImage& shot) {
        return Near(shot, 60, 24, kTeal) && Near(shot, 60, 80, kChosen) && Near(shot, 240, 160, kWhite);
    };
    auto rubric = [](const QImage& shot) { return Near(shot, 60, 24, kTeal) && Near(shot, 20, 80, kTeal); };

    // Open the city (Return on the city choice), the directory, then the first rubric.
    ASSERT_EQ(window.Walk({
                  {"the city choice", IsCityChoice, {"--key", "Return"}},
                  {"the main menu", IsMainMenu, {"--click", "136,290"}},
                  {"the directory", catalog, {"--click", "100,80"}},
                  {"the first rubric", rubric, {}},
              }),
              "");

    struct Step {
        const char* size;
        int width;
    } steps[] = {{"1280x1024", 1280}, {"320x480", 320}, {"900x600", 900}};
    for (const Step& step : steps) {
        const QString file = QString("resized-%1.png").arg(step.size);
        ASSERT_TRUE(window.Drive({"--resize", step.size})) << step.size;
        // The sub-title band (below the top panel) holds white text: one
        // run of it, around the middle of the window.
        // (The window's outermost columns are left out: its edge may be light.)
        struct Layout {
            int first = -1, last = -1, button = -1;
        };
        auto layout = [](const QImage& shot) {
            Layout l;
            for (int x = 2; x < shot.width() - 2; ++x)
                for (int y = 55; y < 105 && y < shot.height(); ++y)
                    if (qGray(shot.pixel(x, y)) > 240) {
                        l.first = l.first < 0 ? x : l.first;
                        l.last = x;
                    }
            // The search button (light, in the top panel) lies at the right end.
            for (int x = 2; x < shot.width() - 2; ++x)
                if (qGray(shot.pixel(x, 24)) > 200)
                    l.button = x;
            return l;
        };
        auto laidOut = [&](const QImage& shot) {
            const Layout l = layout(shot);
            return shot.width() == step.width && l.first >= 0 && std::abs((l.first + l.last) / 2 - step.width / 2) <= 12
                && l.last - l.first < 120 && l.button > step.width - 20;
        };
        const QImage shot = window.Await(file, laidOut);
        ASSERT_EQ(shot.width(), step.width) << step.size;
        const Layout l = layout(shot);
        ASSERT_GE(l.first, 0) << step.size << ": the sub-title is missing";
        EXPECT_NEAR((l.first + l.last) / 2, step.width / 2, 12) << step.size << ": the sub-title is not centred";
        EXPECT_LT(l.last - l.first, 120) << step.size << ": the sub-title shows more than once";
        EXPECT_GT(l.button, step.width - 20) << step.size << ": the search button is not at the right end";
    }
}

namespace demo_restore_test {

// How much of a screenshot is drawn: the number of colours and the share of
// pixels away from the most common colour.
std::pair<int, double> Drawn(const QImage& shot)
{
    QHash<QRgb, int> counts;
    int samples = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2, ++samples)
            ++counts[shot.pixel(x, y)];
    int most = 0;
    for (int n : counts)
        most = std::max(most, n);
    return {counts.size(), samples ? 1.0 - double(most) / samples : 0};
}

// Runs xdotool on the display; its standard output.
QString XDo(const QString& display, const QStringList& arguments)
{
    QProcess xdo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    xdo.setProcessEnvironment(env);
    xdo.start("xdotool", arguments);
    if (!xdo.waitForFinished(30000))
        return QString();
    return QString::fromLatin1(xdo.readAllStandardOutput()).trimmed();
}

} // namespace demo_restore_test

// The program's window taken off the screen and put back from outside, the
// way a window manager restores a window: once by a plain unmap and map, once
// after the program has withdrawn it itself (Back at the first screen, where
// no window manager iconifies). Either way the window is drawn again at once,
// not left black. The pictures are kept as restored-<case>.png.
TEST(DemoRun, AWindowMappedAgainFromOutsideIsDrawnAtOnce)
{
    using namespace demo_restore_test;
    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb is needed (scripts/deps.sh installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DemoProgram program(display.Name(), dir);
    ASSERT_TRUE(program.Start());
    auto drive = [&](const QStringList& steps) {
        QProcess xshot;
        xshot.setProcessChannelMode(QProcess::MergedChannels);
        xshot.start(KELO_BIN_DIR "/xshot", QStringList{"--display", display.Name()} + steps);
        xshot.waitForFinished(180000);
        return QString::fromLatin1(xshot.readAll());
    };
    // The first screen, drawn.
    drive({"--window", "KELO", "120", "--sleep", "3000"});
    const QString window = XDo(display.Name(), {"search", "--name", "^KELO$"}).section('\n', 0, 0);
    ASSERT_FALSE(window.isEmpty()) << "no window titled KELO";
    auto drawnAgain = [&](const QString& name) {
        std::pair<int, double> drawn{0, 0};
        QImage shot;
        for (int i = 0; i < 40 && (drawn.first < 8 || drawn.second < 0.05); ++i) {
            QThread::msleep(250);
            shot = Screenshot(display.Name());
            drawn = Drawn(shot);
        }
        shot.save(QString("restored-%1.png").arg(name));
        EXPECT_GE(drawn.first, 8) << name.toStdString() << ": the window is blank";
        EXPECT_GE(drawn.second, 0.05) << name.toStdString() << ": the window is nearly all one colour";
    };

    // Unmapped and mapped again.
    XDo(display.Name(), {"windowunmap", "--sync", window});
    EXPECT_LT(Drawn(Screenshot(display.Name())).first, 8) << "the screen still shows the window";
    XDo(display.Name(), {"windowmap", "--sync", window});
    drawnAgain("unmapped");

    // Back at the first screen withdraws the window; mapped again from outside.
    EXPECT_TRUE(drive({"--window", "KELO", "10", "--key", "Escape", "--sleep", "3500", "--title", "KELO", "--state"})
                    .contains("mapped=0"));
    EXPECT_LT(Drawn(Screenshot(display.Name())).first, 8) << "the window was not withdrawn";
    XDo(display.Name(), {"windowmap", "--sync", window});
    drawnAgain("withdrawn");
}

namespace demo_settings_test {

// The "Map and Navigation" settings screen at 480x800: its automatic
// scaling switch (teal when on, grey when off) and its two map mode rows
// (3D above 2D; the chosen one light cyan, the other grey).
const QRgb kSwitchOff = qRgb(207, 216, 220), kModeChosen = qRgb(178, 223, 219);

bool IsMapSettings(const QImage& shot)
{
    auto mode = [&](int y) { return Near(shot, 30, y, kModeChosen) || Near(shot, 30, y, kGrey); };
    return Near(shot, 60, 24, kTeal) && mode(275) && mode(328)
        && (Near(shot, 410, 134, kTeal) || Near(shot, 455, 134, kSwitchOff));
}

// Scaling off and 2D chosen.
bool ShowsTheChange(const QImage& shot)
{
    return IsMapSettings(shot) && Near(shot, 455, 134, kSwitchOff) && Near(shot, 30, 328, kModeChosen)
        && Near(shot, 30, 275, kGrey);
}

bool IsSettingsMenu(const QImage& shot)
{
    return Near(shot, 60, 24, kTeal) && Near(shot, 418, 336, kTeal);
}

// The "General" settings screen: the network page's two rows, "Automatic"
// above "Forbidden" (the chosen one light cyan).
bool IsGeneralSettings(const QImage& shot)
{
    auto row = [&](int y) { return Near(shot, 30, y, kModeChosen) || Near(shot, 30, y, kGrey); };
    return Near(shot, 60, 24, kTeal) && row(104) && row(157) && Near(shot, 30, 275, kWhite);
}

// From the main menu to the map settings: "Mine", "Settings", then "Map and
// Navigation".
std::vector<WindowDriver::Move> ToMapSettings()
{
    auto mine = [](const QImage& shot) { return Near(shot, 60, 24, kTeal) && Near(shot, 70, 336, kTeal); };
    return {
        {"the main menu", IsMainMenu, {"--click", "136,530"}},
        {"the screen Mine", mine, {"--click", "240,380"}},
        {"the settings menu", IsSettingsMenu, {"--click", "407,380"}},
    };
}

} // namespace demo_settings_test

// The README's start command on the demo city: on "Map and Navigation",
// automatic scaling switched off and "2D" chosen, then the window closed
// (as a window manager's close button does) while the screen shows them.
// The program ends with 0, the settings files hold both values, and the
// next start shows them on the screen. That run leaves with "OK" for
// "General", chooses "Forbidden" for the internet connection there and is
// closed the same way: that choice is stored too. The pictures are kept
// as settings-changed.png and settings-next-start.png.
TEST(DemoRun, SettingsShownWhenTheWindowClosesAreKept)
{
    using namespace demo_settings_test;
    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb is needed (scripts/deps.sh installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const WindowDriver window(display.Name());
    {
        DemoProgram program(display.Name(), dir);
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(program.WaitForFirstScreen()) << "the program never reported its first screen";
        // The first start offers the city; the next opens it at once.
        std::vector<WindowDriver::Move> moves = ToMapSettings();
        moves.insert(moves.begin(), {"the city choice", IsCityChoice, {"--key", "Return"}});
        moves.push_back({"the map settings", IsMapSettings, {"--click", "435,134", "--click", "240,328"}});
        ASSERT_EQ(window.Walk(moves), "");
        const QImage changed = window.Await("settings-changed.png", ShowsTheChange);
        ASSERT_TRUE(ShowsTheChange(changed)) << "the taps did not change the screen (settings-changed.png)";
        ASSERT_TRUE(window.Drive({"--close"}));
        EXPECT_EQ(program.WaitForEnd(), 0);
    }

    // The switch is kept for the machine, the map mode for the city and user.
    QByteArray stored;
    for (const char* kind : {"machine", "user"}) {
        QFile file(dir.filePath(QString("home/KeloMobile/Registry/%1/Corvale/KeloMobile.ini").arg(kind)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << kind;
        stored += file.readAll();
    }
    EXPECT_TRUE(stored.contains("SpeedScalingMode=false")) << stored.constData();
    EXPECT_TRUE(stored.contains("2dMode=true")) << stored.constData();

    DemoProgram program(display.Name(), dir);
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.WaitForFirstScreen()) << "the program never reported its first screen";
    ASSERT_EQ(window.Walk(ToMapSettings()), "");
    const QImage next = window.Await("settings-next-start.png", ShowsTheChange);
    EXPECT_TRUE(ShowsTheChange(next)) << "the next start shows other values (settings-next-start.png)";

    auto forbidden = [](const QImage& shot) {
        return IsGeneralSettings(shot) && Near(shot, 30, 157, kModeChosen) && Near(shot, 30, 104, kGrey);
    };
    ASSERT_EQ(window.Walk({
                  {"the map settings", IsMapSettings, {"--click", "60,763"}},
                  {"the settings menu", IsSettingsMenu, {"--click", "240,380"}},
                  {"the general settings", IsGeneralSettings, {"--click", "240,157"}},
                  {"the internet connection forbidden", forbidden, {"--close"}},
              }),
              "");
    EXPECT_EQ(program.WaitForEnd(), 0);
    QFile user(dir.filePath("home/KeloMobile/Registry/user/Corvale/KeloMobile.ini"));
    ASSERT_TRUE(user.open(QIODevice::ReadOnly));
    const QByteArray network = user.readAll();
    EXPECT_TRUE(network.contains("ConnectionPermission=1")) << network.constData();
}
