// The README's run command, less the build: scripts/start-demo.sh starts the
// built launcher on the demo city under an X server (Xvfb), and once the
// program reports its first screen up, a screenshot of the display shows
// that screen drawn (not a blank or single-colour window). The picture is
// kept as demo-screen.png in the test's working folder.
#include "real_window.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace real_window;

TEST(DemoRun, StartCommandShowsTheFirstScreenOnTheDemoCity)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb is needed (scripts/deps.sh installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DemoProgram program(display.Name(), dir.path());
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
    DemoProgram program(display.Name(), dir.path());
    ASSERT_TRUE(program.Start());
    // Keys go to the city choice only once it is up (a slow start, as under
    // the thread checker, can take long).
    ASSERT_TRUE(program.WaitForFirstScreen()) << "the program never reported its first screen";

    auto drive = [&](const QStringList& steps) { return Drive(display.Name(), steps); };
    auto await = [&](const QString& file, const std::function<bool(const QImage&)>& look) {
        return Await(display.Name(), file, look);
    };
    auto catalog = [&](const QImage& shot) {
        return Near(shot, 60, 24, kTeal) && Near(shot, 60, 80, kChosen) && Near(shot, 240, 160, kWhite);
    };
    auto rubric = [&](const QImage& shot) { return Near(shot, 60, 24, kTeal) && Near(shot, 20, 80, kTeal); };

    // Open the city (Return on the city choice), the directory, then the first rubric.
    struct Move {
        const char* what;
        std::function<bool(const QImage&)> before;
        QStringList steps;
    } const moves[] = {
        {"the city choice", CityChoice, {"--key", "Return"}},
        {"the main menu", MainMenu, {"--click", "136,290"}},
        {"the directory", catalog, {"--click", "100,80"}},
        {"the first rubric", rubric, {}},
    };
    for (const Move& move : moves) {
        const QImage shot = await("screen.png", move.before);
        ASSERT_TRUE(!shot.isNull() && move.before(shot)) << move.what << " never came (screen.png)";
        if (!move.steps.isEmpty()) {
            ASSERT_TRUE(drive(move.steps)) << move.what;
        }
    }

    struct Step {
        const char* size;
        int width;
    } steps[] = {{"1280x1024", 1280}, {"320x480", 320}, {"900x600", 900}};
    for (const Step& step : steps) {
        const QString file = QString("resized-%1.png").arg(step.size);
        ASSERT_TRUE(drive({"--resize", step.size})) << step.size;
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
        const QImage shot = await(file, laidOut);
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
    DemoProgram program(display.Name(), dir.path());
    ASSERT_TRUE(program.Start());
    // The first screen, drawn.
    Drive(display.Name(), {"--sleep", "3000"});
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
    QString state;
    Drive(display.Name(), {"--key", "Escape", "--sleep", "3500", "--title", "KELO", "--state"}, 10, &state);
    EXPECT_TRUE(state.contains("mapped=0"));
    EXPECT_LT(Drawn(Screenshot(display.Name())).first, 8) << "the window was not withdrawn";
    XDo(display.Name(), {"windowmap", "--sync", window});
    drawnAgain("withdrawn");
}
