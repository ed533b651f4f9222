// The program's real window closed the way a user closes it (a window
// manager's close button: WM_DELETE_WINDOW through the X server) while its
// work goes on, through the README's start command under Xvfb:
// - 1 s after the map of the city chosen in the city choice opens, many
//   times (the map's loading thread may still be reading its tiles);
// - 5 s into a slow download from nginx, begun from "Install new cities";
// - while a server that accepts and never answers keeps it connecting;
// - on the map settings page just changed ("Automatic scaling" off, "2D"):
//   the next start shows the changed values, and the settings files hold
//   them; that start leaves the page with "OK" and closes on "General"
//   with "Forbidden" chosen for the internet connection, which is stored.
// Every close ends the program with status 0. So do the platform's requests
// to close, the signals SIGTERM, SIGINT and SIGHUP, which keep what a close
// keeps. The display killed under the program ends it with status 1, no
// crash, and an ERROR record of the lost display in its log and on its
// terminal: at the main menu, while search results come, while the map
// loads and while a city installs (installed whole or still to install
// after). The city is installed as one city file with its map (and
// dictionary) inside, as every installed package has it. The pictures of
// the moments before each close are kept as window-close-<case>.png in the
// test's working folder, the program's output as window-close-<case>.log.
#include "fixtures/update_server_writer.h"
#include "real_window.h"
#include "testkit/loopback_http_server.h"
#include "testkit/nginx_server.h"
#include "testkit/temp_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gmock/gmock.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace window_close_test {

using namespace real_window;
using Look = std::function<bool(const QImage&)>;

// The screens of this test at the window's first size (480x800), beside
// the city choice and the main menu: the light cyan of a chosen row, a
// panel button enabled and disabled, a switch's track when off, and the
// demo style's land around the city on the map.
const QRgb kPicked = qRgb(0xb2, 0xdf, 0xdb), kButton = qRgb(0x00, 0x79, 0x6b), kButtonOff = qRgb(0x4d, 0xb6, 0xac),
           kTrackOff = qRgb(0xcf, 0xd8, 0xdc), kLand = qRgb(0xc9, 0xcd, 0xb3);

// The map: land at the top, the bottom panel below it.
bool MapScreen(const QImage& shot)
{
    return Near(shot, 60, 24, kLand) && Near(shot, 5, 740, kTeal);
}
// "Mine": a teal title, the bookmark's outline on the left.
bool Mine(const QImage& shot)
{
    return Near(shot, 60, 24, kTeal) && Near(shot, 50, 370, kTeal) && Near(shot, 68, 360, kWhite);
}
// "Settings": a teal title, the folders' house on the left.
bool SettingsMenu(const QImage& shot)
{
    return Near(shot, 60, 24, kTeal) && Near(shot, 68, 360, kTeal);
}
// "Map and navigation": a teal title, one of "3D" and "2D" chosen.
bool MapSettings(const QImage& shot)
{
    const bool threeD = Near(shot, 100, 275, kPicked), flat = Near(shot, 100, 328, kPicked);
    return Near(shot, 60, 24, kTeal) && threeD != flat && (Near(shot, 100, 275, kGrey) || Near(shot, 100, 328, kGrey));
}
// "Automatic scaling" off: the knob at the left of a grey track.
bool ScalingOff(const QImage& shot)
{
    return Near(shot, 420, 134, kWhite) && Near(shot, 450, 134, kTrackOff);
}
bool ScalingOn(const QImage& shot)
{
    return Near(shot, 420, 134, kTeal) && Near(shot, 450, 134, kWhite);
}
bool Flat(const QImage& shot)
{
    return Near(shot, 100, 328, kPicked) && Near(shot, 100, 275, kGrey);
}
// "General": a teal title over the network page's two rows, "Automatic"
// above "Forbidden", one of them chosen.
bool GeneralSettings(const QImage& shot)
{
    auto row = [&](int y) { return Near(shot, 30, y, kPicked) || Near(shot, 30, y, kGrey); };
    return Near(shot, 60, 24, kTeal) && row(104) && row(157) && Near(shot, 30, 275, kWhite);
}
bool Forbidden(const QImage& shot)
{
    return Near(shot, 30, 157, kPicked) && Near(shot, 30, 104, kGrey);
}
// "Install new cities": the list's one city not chosen, "Install" disabled.
bool InstallList(const QImage& shot)
{
    return Near(shot, 60, 24, kTeal) && Near(shot, 100, 178, kGrey) && Near(shot, 440, 763, kButtonOff);
}
bool CityPicked(const QImage& shot)
{
    return Near(shot, 60, 24, kTeal) && Near(shot, 100, 178, kPicked) && Near(shot, 440, 763, kButton);
}
// The box of a running connection or download: white on grey under the title.
bool ProgressBox(const QImage& shot)
{
    return Near(shot, 60, 24, kTeal) && Near(shot, 5, 100, kGrey) && Near(shot, 240, 200, kWhite);
}

// The inside of the search field at the top of the screen, where its text
// and its blinking text cursor are drawn.
const QRect kFieldInside(12, 8, 408, 33);

// Whether two shots are the same but for the search field's inside.
bool SameOutsideField(const QImage& a, const QImage& b)
{
    if (a.isNull() || a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!kFieldInside.contains(x, y) && a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

// The right end of the text in the search field: the rightmost column of
// its inside with dark pixels, the text cursor left out (a dark line almost
// the field's height, taller than any letter); -1 when the field is empty.
int TextEnd(const QImage& shot)
{
    for (int x = qMin(kFieldInside.right(), shot.width() - 1); x >= kFieldInside.left(); --x) {
        int dark = 0;
        for (int y = kFieldInside.top(); y <= kFieldInside.bottom() && y < shot.height(); ++y)
            dark += qGray(shot.pixel(x, y)) < 128 ? 1 : 0;
        if (dark > 0 && dark < 20)
            return x;
    }
    return -1;
}

// The demo city as one city file, its map and dictionary inside, made once
// by mkcity (which also writes the map project and style files beside it,
// left out here): what an installed package is.
const QByteArray& OneFileCity()
{
    static const QByteArray city = [] {
        QTemporaryDir dir;
        QProcess mkcity;
        mkcity.setProcessEnvironment(SanitizerEnvironment());
        mkcity.setProcessChannelMode(QProcess::ForwardedChannels);
        mkcity.start(KELO_BIN_DIR "/mkcity", {"--dictionary", "embedded", dir.filePath("DemoCity.nvdat")});
        if (!dir.isValid() || !mkcity.waitForFinished(120000) || mkcity.exitCode() != 0)
            return QByteArray();
        return testkit::ReadFile(dir.filePath("DemoCity.nvdat"));
    }();
    return city;
}

// Waits (up to a minute) for a condition that the program brings about.
bool WaitFor(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 60000)
            return false;
        QThread::msleep(100);
    }
    return true;
}

// The program on a display with a home of its own, which holds the city
// file and, when given, lines of its user settings file. Its output goes to
// window-close-<name>.log, its pictures to window-close-<name>-<moment>.png.
class Session {
public:
    Session(const QString& display, const QString& name, const QByteArray& settings = QByteArray())
        : display_(display), name_(name)
    {
        ready_ = folder_.isValid() && !OneFileCity().isEmpty()
                 && testkit::WriteFile(Home("DemoCity.nvdat"), OneFileCity())
                 && (settings.isEmpty() || testkit::WriteFile(Home("Registry/user/Corvale/KeloMobile.ini"), settings));
        program_.reset(new DemoProcess(display, folder_.path()));
    }

    // A file of the program's home folder.
    QString Home(const QString& relative) const { return folder_.filePath("home/KeloMobile/" + relative); }
    const QString& Name() const { return name_; }
    // What the last start printed (its standard output and error).
    QString Output() const { return QString::fromLocal8Bit(testkit::ReadFile(Log())); }

    // The next start is on another display (the home stays).
    void MoveTo(const QString& display)
    {
        display_ = display;
        program_.reset(new DemoProcess(display, folder_.path()));
    }

    // Starts the program; the next start of the same session keeps its home.
    bool Start()
    {
        ++starts_;
        return ready_ && program_->Start(Log());
    }
    // Shoots the window until it shows a screen of that look (two shots in
    // a row the same, with still); the shot is kept as the session's
    // picture of that moment. False when it never came.
    bool Await(const QString& moment, const Look& look, bool still = true)
    {
        last_ = real_window::Await(display_, Picture(moment), look, still);
        return look(last_);
    }
    // Shoots the window until it shows a screen of that look that stays
    // the same, all but the search field's inside, from one shot to the
    // last shot taken at least stillMs after it: a screen switch (300 ms)
    // or a list being filled moves the picture as it runs. The last shot
    // is kept as the session's picture of that moment. False when no such
    // screen came within a minute.
    bool AwaitSettled(const QString& moment, const Look& look, int stillMs)
    {
        const QString file = Picture(moment);
        QImage first;
        qint64 firstTaken = 0;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            const qint64 asked = timer.elapsed();
            if (!Drive(display_, {"--shot", file}))
                return false;
            last_ = QImage(file);
            if (last_.isNull() || !look(last_)) {
                first = QImage();
            } else if (first.isNull() || !SameOutsideField(first, last_)) {
                first = last_;
                firstTaken = timer.elapsed();
            } else if (asked - firstTaken >= stillMs) {
                return true;
            }
            QThread::msleep(100);
        }
        return false;
    }
    // The last shot Await or AwaitSettled took.
    const QImage& Last() const { return last_; }
    // Shoots the window once as the picture of that moment.
    QImage Shoot(const QString& moment)
    {
        const QString file = Picture(moment);
        Drive(display_, {"--shot", file});
        return QImage(file);
    }
    bool Tap(int x, int y) { return Drive(display_, {"--click", QString("%1,%2").arg(x).arg(y)}); }
    // Asks the window to close as a window manager's close button does, and
    // waits (up to a minute) for the program to end. Empty when it ended
    // with status 0; else how it ended, with the end of its output.
    std::string Close()
    {
        if (!Drive(display_, {"--close"}, 10))
            return Failed("the window was not there to close");
        return Ending(60000);
    }
    // Waits (up to a minute) for the program to end by itself. Empty when it
    // ended with that status and no sanitizer report; else how it ended.
    std::string Ended(int status) { return Ending(60000, status); }
    // Sends the program a signal, the way the platform asks a program to
    // close (start-demo.sh execs the program, so the process started is the
    // program), and waits (up to a minute) for it to end with that status. With
    // again, the same signal comes once more 50 ms later, while the program
    // shuts down (which takes about half a second in the sanitized build).
    std::string Signal(int signal, bool again = false, int status = 0)
    {
        QProcess& program = program_->Process();
        const pid_t pid = pid_t(program.processId());
        if (pid <= 0 || kill(pid, signal) != 0)
            return Failed("the program was not there to signal");
        if (again) {
            QThread::msleep(50);
            if (program.waitForFinished(0) || kill(pid, signal) != 0)
                return Failed("the program ended before the second signal");
        }
        return Ending(60000, status);
    }
    // What went wrong on the way, with how the program ended when it did
    // (within 15 s: the sanitizer's report takes a while).
    std::string Failed(const std::string& what)
    {
        const std::string ending = Ending(15000);
        return what + "; " + (ending.empty() ? "the program ended with status 0" : ending);
    }

private:
    QString Picture(const QString& moment) const
    {
        return QString("window-close-%1%2-%3.png").arg(name_, starts_ > 1 ? QString("-again") : QString(), moment);
    }
    QString Log() const { return QString("window-close-%1.log").arg(name_); }
    // How the program ended, waiting up to waitMs for it: empty when it
    // ended with that status and no sanitizer report (whose own status may
    // be the one expected); else what happened, with the end of its output.
    std::string Ending(int waitMs, int status = 0)
    {
        QProcess& program = program_->Process();
        QString ending;
        if (program.state() != QProcess::NotRunning && !program.waitForFinished(waitMs))
            ending = QString("the program still ran %1 s later").arg(waitMs / 1000);
        else if (program.exitStatus() != QProcess::NormalExit)
            ending = QString("the program was ended by signal %1 (status %2 in a shell)")
                         .arg(program.exitCode())
                         .arg(128 + program.exitCode());
        else if (program.exitCode() != status)
            ending = QString("the program ended with status %1").arg(program.exitCode());
        else if (SanitizerReport(QString::fromLocal8Bit(testkit::ReadFile(Log()))) >= 0)
            ending = "the program ended with a sanitizer's report";
        else
            return std::string();
        program_->Stop();
        return (ending + " (" + Log() + "):\n" + OutputEnd()).toStdString();
    }
    // Where a sanitizer's report begins in the output; -1 when there is none.
    static int SanitizerReport(const QString& output)
    {
        int at = -1;
        for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
            const int found = output.indexOf(mark);
            if (found >= 0 && (at < 0 || found < at))
                at = found;
        }
        return at;
    }
    // The sanitizer's report when there is one, else the last lines.
    QString OutputEnd() const
    {
        const QString output = QString::fromLocal8Bit(testkit::ReadFile(Log()));
        const int report = SanitizerReport(output);
        const QStringList lines = (report >= 0 ? output.mid(report) : output).split('\n');
        return (report >= 0 ? lines.mid(0, 40) : lines.mid(qMax(0, lines.size() - 40))).join('\n');
    }

    QString display_, name_;
    QTemporaryDir folder_;
    bool ready_ = false;
    int starts_ = 0;
    std::unique_ptr<DemoProcess> program_;
    QImage last_;
};

// Starts the program and opens the city: its row tapped in the city
// choice, or, once a city has been chosen before, the main menu at once.
// Empty when the main menu came; else what went wrong.
std::string OpenCity(Session& session)
{
    if (!session.Start())
        return "the program did not start";
    if (!session.Await("first-screen", [](const QImage& shot) { return CityChoice(shot) || MainMenu(shot); }))
        return session.Failed("neither the city choice nor the main menu came");
    if (!MainMenu(session.Last()) && (!session.Tap(240, 85) || !session.Await("main-menu", MainMenu)))
        return session.Failed("the main menu never came");
    return std::string();
}

// The settings that name the program's update server.
QByteArray UpdateServerSettings(const QString& base)
{
    return QString("[Network]\nUpdateServers=\"%1/ver3\"\n").arg(base).toUtf8();
}

// Starts the program and taps "Install new cities" in the city choice.
// Empty when it was tapped; else what went wrong.
std::string InstallNewCities(Session& session)
{
    if (!session.Start())
        return "the program did not start";
    if (!session.Await("city-choice", CityChoice))
        return session.Failed("the city choice never came");
    if (!session.Tap(240, 268))
        return session.Failed("no tap on \"Install new cities\"");
    return std::string();
}

// One close 1 s after the map opens; empty when the program ended with
// status 0, else what went wrong.
std::string CloseOnTheMap(const QString& display, const QString& name)
{
    Session session(display, name);
    const std::string opened = OpenCity(session);
    if (!opened.empty())
        return opened;
    // "Map" in the main menu; the first picture that shows the map (the
    // loading thread goes on reading its tiles from the city file).
    if (!session.Tap(343, 290) || !session.Await("map", MapScreen, false))
        return session.Failed("the map never came");
    // The moment of the close, as a user closes it: 1 s after the map came.
    QThread::msleep(1000);
    return session.Close();
}

// From the start to "Mine", "Settings", "Map and navigation". Empty when
// the page came; else what went wrong.
std::string OpenMapSettings(Session& session)
{
    const std::string opened = OpenCity(session);
    if (!opened.empty())
        return opened;
    if (!session.Tap(136, 530) || !session.Await("mine", Mine))
        return session.Failed("\"Mine\" never came");
    if (!session.Tap(240, 380) || !session.Await("settings", SettingsMenu))
        return session.Failed("the settings never came");
    if (!session.Tap(405, 395) || !session.Await("map-settings", MapSettings))
        return session.Failed("the map settings never came");
    return std::string();
}

// On "Map and navigation", "Automatic scaling" switched off and "2D"
// chosen. Empty when the page shows both; else what went wrong.
std::string ChangeMapSettings(Session& session)
{
    if (!session.Await("map-settings", [](const QImage& shot) { return MapSettings(shot) && ScalingOn(shot); }))
        return session.Failed("automatic scaling is not on at first");
    if (!session.Tap(435, 134)
        || !session.Await("scaling-off", [](const QImage& shot) { return MapSettings(shot) && ScalingOff(shot); }))
        return session.Failed("automatic scaling did not switch off");
    if (!session.Tap(240, 328) || !session.Await("changed", [](const QImage& shot) {
            return MapSettings(shot) && ScalingOff(shot) && Flat(shot);
        }))
        return session.Failed("2D was not chosen");
    return std::string();
}

// The two values of that change as the settings files hold them: the
// program's own (the machine's file) and the city's (the user's file, in a
// group named after the city).
void ExpectMapValuesStored(const Session& session, const char* when)
{
    QSettings machine(session.Home("Registry/machine/Corvale/KeloMobile.ini"), QSettings::IniFormat);
    EXPECT_EQ(machine.value("EntryCartoViewFrame/SpeedScalingMode").toString().toStdString(), "false") << when;
    QSettings user(session.Home("Registry/user/Corvale/KeloMobile.ini"), QSettings::IniFormat);
    std::vector<std::string> flat;
    for (const QString& group : user.childGroups())
        if (user.contains(group + "/EntryCartoViewFrame/2dMode"))
            flat.push_back((group + ": " + user.value(group + "/EntryCartoViewFrame/2dMode").toString()).toStdString());
    EXPECT_THAT(flat, ::testing::ElementsAre("Светлогорск: true")) << when;
}

// The one city of an update server that nginx serves at 64 KB/s (or at
// another rate, "" for as fast as it can), its access log read by the tests.
class SlowCityServer {
public:
    // Empty when nginx serves; else why not.
    std::string Start(const QString& rate = "64k")
    {
        city_.description.fullName = "Svetlogorsk-2.0.0";
        city_.description.fileName = "Svetlogorsk.nvdat";
        city_.description.title = QString::fromUtf8("Светлогорск");
        city_.description.dataSize = QString::number(OneFileCity().size());
        city_.description.categories.insert("TarnMobileCity", "City database");
        city_.plain = OneFileCity();
        QString error;
        if (!folder_.IsValid() || !fixtures::WriteUpdateServer(folder_.Path("www"), {city_}, &error))
            return "no update server was written: " + error.toStdString();
        if (!nginx_.Start(folder_.Path("nginx"),
                          QString("    location /ver3/ { alias %1/;%2 }\n")
                              .arg(folder_.Path("www"), rate.isEmpty() ? QString() : " limit_rate " + rate + ";"),
                          &error))
            return "nginx did not start: " + error.toStdString();
        return std::string();
    }
    QString BaseUrl() const { return nginx_.BaseUrl(); }
    // The program's partial download of the city in a session's home.
    QString Partial(const Session& session) const
    {
        return session.Home("Temp/" + city_.description.fullName + ".plain.xmpkgtmp");
    }
    // The city as installed in a session's home.
    QString Installed(const Session& session) const { return session.Home(city_.description.fileName); }
    // The ended requests for the city's file, in their order.
    QStringList Downloads() const
    {
        return nginx_.Lines("\"GET /ver3/download/" + city_.description.fullName + ".plain ");
    }

private:
    testkit::TempFolder folder_;
    fixtures::ServedPackage city_;
    testkit::NginxServer nginx_;
};

// On "Install new cities": waits for the list, chooses the server's city and
// taps "Install". Empty then; else what went wrong.
std::string ChooseAndInstall(Session& session)
{
    if (!session.Await("list", InstallList))
        return session.Failed("the list of new cities never came");
    if (!session.Tap(240, 178) || !session.Await("chosen", CityPicked))
        return session.Failed("the city was not chosen");
    if (!session.Tap(360, 763))
        return session.Failed("no tap on \"Install\"");
    return std::string();
}

// Starts the program and installs the server's city from "Install new
// cities", until the download's box shows with bytes in the partial file.
// Empty then; else what went wrong.
std::string BeginCityDownload(Session& session, const SlowCityServer& server)
{
    std::string tapped = InstallNewCities(session);
    if (tapped.empty())
        tapped = ChooseAndInstall(session);
    if (!tapped.empty())
        return tapped;
    if (!WaitFor([&] { return QFileInfo(server.Partial(session)).size() > 0; }))
        return session.Failed("the download never began");
    if (!session.Await("downloading", ProgressBox, false))
        return session.Failed("the download's box never came");
    return std::string();
}

// nginx serving the city slowly, a display, and there the program 5 s into
// the city's download begun from "Install new cities".
class SlowDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (testkit::NginxServer::Program().isEmpty())
            GTEST_SKIP() << "nginx is not installed (Debian package nginx, /usr/sbin/nginx)";
        ASSERT_FALSE(OneFileCity().isEmpty()) << "mkcity made no city";
        ASSERT_EQ(server.Start(), "");
        ASSERT_TRUE(display.Start()) << "Xvfb is needed (scripts/deps.sh installs it)";
    }
    // The session of that name, 5 s into the download; its picture of the
    // moment is taken.
    void BeginFiveSecondsIn(const QString& name)
    {
        session.reset(new Session(display.Name(), name, UpdateServerSettings(server.BaseUrl())));
        ASSERT_EQ(BeginCityDownload(*session, server), "");
        QThread::msleep(5000);
        session->Shoot("five-seconds-in");
    }

    SlowCityServer server;
    VirtualDisplay display;
    std::unique_ptr<Session> session;
};

// The display lost under the program while it works: its X server killed
// at a chosen moment. The toolkit finds its connection broken and the
// program ends with status 1 at once, whatever its threads are doing.

// Whether the program said why it ended: the toolkit's words that the X11
// connection broke, as an ERROR record in its log file (KeloMobile.log in
// its home) and as the ERROR line its terminal gets (the program writes
// those lines to its standard error). Empty when both are there; else what
// is missing, with the end of the file or the output.
std::string DisplayLossReported(const Session& session)
{
    const QRegularExpression record(R"(^\[[^\]]+\] <ERROR> \{[^}]*\} .*The X11 connection broke)",
                                    QRegularExpression::MultilineOption);
    const QRegularExpression line(R"(^KeloMobile <ERROR> \{[^}]*\} .*The X11 connection broke)",
                                  QRegularExpression::MultilineOption);
    auto end = [](const QString& text) {
        return text.isEmpty() ? QString("(nothing)") : text.split('\n').mid(qMax(0, text.count('\n') - 20)).join('\n');
    };
    std::string missing;
    const QString logFile = session.Home("KeloMobile.log"), log = QString::fromUtf8(testkit::ReadFile(logFile));
    if (!record.match(log).hasMatch())
        missing += ("no ERROR record of the broken X11 connection in " + logFile + ", which ends:\n" + end(log) + "\n")
                       .toStdString();
    const QString output = session.Output();
    if (!line.match(output).hasMatch())
        missing += ("no ERROR line of the broken X11 connection on the terminal, whose output ends:\n" + end(output))
                       .toStdString();
    return missing;
}

// Kills the display under the program. Empty when the program ended with
// status 1, without a sanitizer's report, and said why; else what went wrong.
std::string LoseDisplay(Session& session, VirtualDisplay& display)
{
    if (!display.Kill())
        return session.Failed("the display did not go away");
    const std::string ended = session.Ended(1);
    return ended.empty() ? DisplayLossReported(session) : ended;
}

// Gives each of the key symbols a key of the display's keyboard where none
// has it, so that xshot's --key types it: Xvfb's keyboard is an English one,
// and the demo city's names are Cyrillic. This comes before the program
// connects, on a display that keeps it (-noreset: the server would forget
// it when its last client leaves), so that no key map changes while the
// program runs. False when a symbol is unknown or no key is free.
bool MakeTypeable(const QString& display, const QStringList& symbols)
{
    Display* dpy = XOpenDisplay(display.toLatin1().constData());
    if (!dpy)
        return false;
    int low = 0, high = 0, width = 0;
    XDisplayKeycodes(dpy, &low, &high);
    KeySym* keys = XGetKeyboardMapping(dpy, KeyCode(low), high - low + 1, &width);
    bool ok = keys != nullptr;
    auto unused = [&](int code) {
        for (int i = 0; i < width; ++i)
            if (keys[(code - low) * width + i] != NoSymbol)
                return false;
        return true;
    };
    for (int s = 0; ok && s < symbols.size(); ++s) {
        KeySym symbol = XStringToKeysym(symbols[s].toLatin1().constData());
        if (symbol == NoSymbol) {
            ok = false;
            break;
        }
        if (XKeysymToKeycode(dpy, symbol))
            continue;
        int code = high;
        while (code >= low && !unused(code))
            --code;
        ok = code >= low;
        if (ok) {
            XChangeKeyboardMapping(dpy, code, 1, &symbol, 1);
            keys[(code - low) * width] = symbol;
        }
    }
    if (keys)
        XFree(keys);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return ok;
}

// Moves the session to a new display (the home stays) for its next start,
// with keys for the symbols of typeable when there are any. Empty when the
// display started.
std::string NewDisplay(Session& session, std::unique_ptr<VirtualDisplay>& display,
                       const QStringList& typeable = QStringList())
{
    display.reset(new VirtualDisplay);
    if (!display->Start("480x800x24", !typeable.isEmpty()))
        return "Xvfb did not start (scripts/deps.sh installs it)";
    if (!typeable.isEmpty() && !MakeTypeable(display->Name(), typeable))
        return "no keys for " + typeable.join(", ").toStdString();
    session.MoveTo(display->Name());
    return std::string();
}

// The search: its field at the top, "Search near me" below it, and under
// them the list, empty before anything is typed.
bool SearchScreen(const QImage& shot)
{
    return Near(shot, 60, 24, kWhite) && Near(shot, 240, 74, kGrey) && Near(shot, 240, 105, kWhite);
}
// The search field's text cursor at its left end: the field has the focus
// and is empty (the cursor blinks: not in every shot).
bool CursorAtStart(const QImage& shot)
{
    return Near(shot, 14, 24, qRgb(0, 0, 0));
}
// The search with results listed: text in the rows below "Search near me"
// (a search that finds nothing says so in that button's place).
bool SearchResults(const QImage& shot)
{
    if (!Near(shot, 60, 24, kWhite) || !Near(shot, 240, 74, kGrey))
        return false;
    int text = 0;
    for (int y = 110; y < 700 && y < shot.height(); y += 2)
        for (int x = 16; x < 380 && x < shot.width(); x += 2)
            text += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
    return text > 100;
}

// How long a screen must stay unchanged to be taken for at rest: well over
// a screen switch (300 ms), during which the scene drops every key press.
constexpr int kSettleMs = 800;

// The Cyrillic letters typed into the search, by their key symbols.
const QStringList kSearchKeys{"Cyrillic_em", "Cyrillic_a", "Cyrillic_ghe"};

// Types the letters (key symbols) into the search field one at a time, each
// once the one before it shows: the field's text grows by a letter (within
// 10 s). Empty when every letter came; else what went wrong.
std::string TypeIntoSearch(Session& session, const QString& display, const QStringList& keys, int textEnd)
{
    for (const QString& key : keys) {
        if (!Drive(display, {"--key", key}))
            return session.Failed("no key for " + key.toStdString());
        QElapsedTimer timer;
        timer.start();
        int end = TextEnd(session.Shoot("typed"));
        while (end < textEnd + 4 && timer.elapsed() < 10000) {
            QThread::msleep(100);
            end = TextEnd(session.Shoot("typed"));
        }
        if (end < textEnd + 4)
            return session.Failed(key.toStdString() + " did not reach the search field (its picture: \"typed\")");
        textEnd = end;
    }
    return std::string();
}

// From the main menu to the search, «маг» typed and its shops listed, then
// one more letter («мага»). The tap on the field begins the switch to the
// search (300 ms) and the scene drops key presses until it ends, so the
// letters come only once the search screen has stood still well past that,
// its field with the focus, and each letter only once the one before it
// shows in the field. The program searches again on its pool 300 ms after
// the last key (its theme's delay) and fills the list anew. Empty when the
// last letter was typed; else what went wrong.
std::string SearchAgain(Session& session, const QString& display)
{
    if (!session.Tap(200, 24) || !session.AwaitSettled("search", SearchScreen, kSettleMs))
        return session.Failed("the search never came to rest");
    if (!session.Await("search-cursor", [](const QImage& shot) { return SearchScreen(shot) && CursorAtStart(shot); },
                       false))
        return session.Failed("the search field has no focus");
    const std::string typed = TypeIntoSearch(session, display, kSearchKeys, TextEnd(session.Last()));
    if (!typed.empty())
        return typed;
    if (!session.AwaitSettled("results", SearchResults, kSettleMs))
        return session.Failed("«маг» listed nothing");
    if (!Drive(display, {"--key", "Cyrillic_a"}))
        return session.Failed("no key for «а»");
    return std::string();
}

// Starts of one home, each on a new display (with keys for the symbols of
// typeable), that open the city and then do what `work` does (empty when
// it did it; else what went wrong) and lose their display `afterMs` later,
// for each moment of `momentsMs`; and the start after them, which opens
// the city and closes. Each start's outcome, empty when it went as it
// should, under its name.
std::vector<std::pair<std::string, std::string>>
LoseDisplays(const QString& name, const std::vector<int>& momentsMs,
             const std::function<std::string(Session&, const QString& display)>& work,
             const QStringList& typeable = QStringList())
{
    std::vector<std::pair<std::string, std::string>> outcomes;
    std::unique_ptr<VirtualDisplay> display;
    Session session(QString(), name);
    for (const int ms : momentsMs) {
        const std::string start =
            QString("start %1, the display lost %2 ms in").arg(outcomes.size() + 1).arg(ms).toStdString();
        std::string outcome = NewDisplay(session, display, typeable);
        if (outcome.empty())
            outcome = OpenCity(session);
        if (outcome.empty())
            outcome = work(session, display->Name());
        if (outcome.empty()) {
            QThread::msleep(ms);
            outcome = LoseDisplay(session, *display);
        }
        outcomes.emplace_back(start, outcome);
    }
    std::string outcome = NewDisplay(session, display);
    if (outcome.empty())
        outcome = OpenCity(session);
    outcomes.emplace_back("the start after", outcome.empty() ? session.Close() : outcome);
    return outcomes;
}

// The served city installed from "Install new cities" with nginx sending it
// as fast as it can, and the display lost afterMs after "Install", while
// the program downloads, checks, places or registers the city. Empty when
// that start ended as it should, and the next one, on a new display with
// the same home, finds the city either installed whole (the served bytes)
// or still to install, and then installs it to the end; else what went
// wrong.
std::string LoseDisplayWhileInstalling(const QString& name, const SlowCityServer& server, int afterMs)
{
    std::unique_ptr<VirtualDisplay> display;
    Session session(QString(), name, UpdateServerSettings(server.BaseUrl()));
    std::string outcome = NewDisplay(session, display);
    if (outcome.empty())
        outcome = InstallNewCities(session);
    if (outcome.empty())
        outcome = ChooseAndInstall(session);
    if (!outcome.empty())
        return outcome;
    QThread::msleep(afterMs);
    outcome = LoseDisplay(session, *display);
    if (!outcome.empty())
        return outcome;

    const QByteArray served = QCryptographicHash::hash(OneFileCity(), QCryptographicHash::Md5).toHex();
    auto installed = [&] {
        return QCryptographicHash::hash(testkit::ReadFile(server.Installed(session)), QCryptographicHash::Md5).toHex();
    };
    if (QFileInfo::exists(server.Installed(session))) {
        if (installed() != served)
            return "the city is installed with md5 " + installed().toStdString() + ", served " + served.toStdString();
        outcome = NewDisplay(session, display);
        if (outcome.empty())
            outcome = OpenCity(session);
        return outcome.empty() ? session.Close() : "after the city was installed: " + outcome;
    }
    outcome = NewDisplay(session, display);
    if (outcome.empty())
        outcome = InstallNewCities(session);
    if (!outcome.empty())
        return "the city not installed: " + outcome;
    if (!session.Await("list", InstallList))
        return session.Failed("the city not installed, the list of new cities did not offer it");
    if (!session.Tap(240, 178) || !session.Await("chosen", CityPicked) || !session.Tap(360, 763))
        return session.Failed("the city not installed, it could not be chosen and installed");
    if (!WaitFor([&] { return installed() == served; }))
        return session.Failed("the city not installed, and its second install never ended with the served bytes");
    return session.Close();
}

} // namespace window_close_test

using namespace window_close_test;

// The map read from the city file by its loading thread while the window
// closes. A close that releases the file's bytes under that thread faults
// in some closes only (about 1 in 12 in the sanitized build), so the close
// is repeated, on two displays at once to keep the time small; the map
// engine's own tests hold the loading thread inside a read for the sure
// case.
TEST(WindowClose, OneSecondAfterTheMapOfAChosenCityOpens)
{
    ASSERT_FALSE(OneFileCity().isEmpty()) << "mkcity made no city";
    constexpr int lanes = 2, closesEach = 6;
    std::vector<std::string> outcomes(lanes * closesEach, "not run");
    std::vector<std::thread> threads;
    for (int lane = 0; lane < lanes; ++lane) {
        threads.emplace_back([&outcomes, lane] {
            VirtualDisplay display;
            if (!display.Start()) {
                for (int i = 0; i < closesEach; ++i)
                    outcomes[size_t(lane * closesEach + i)] = "Xvfb did not start (scripts/deps.sh installs it)";
                return;
            }
            for (int i = 0; i < closesEach; ++i) {
                const int n = lane * closesEach + i + 1;
                outcomes[size_t(n - 1)] = CloseOnTheMap(display.Name(), QString("map-%1").arg(n));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < outcomes.size(); ++i)
        EXPECT_EQ(outcomes[i], "") << "close " << i + 1 << " of " << outcomes.size();
}

// "Install new cities", the one city of nginx's list, "Install": nginx sends
// the package slowly, and the window closes 5 s after the first bytes were
// written. The partial download is still there, smaller than the package.
TEST_F(SlowDownload, WindowClosedFiveSecondsIn)
{
    ASSERT_NO_FATAL_FAILURE(BeginFiveSecondsIn("download"));
    EXPECT_EQ(session->Close(), "");
    const qint64 kept = QFileInfo(server.Partial(*session)).size();
    EXPECT_GT(kept, 0) << "the partial download is gone";
    EXPECT_LT(kept, OneFileCity().size()) << "the download ended before the close";
}

// "Install new cities" with the update server on a port that takes the
// connection, reads the request and never answers: the window closes while
// the program waits for the answer.
TEST(WindowClose, WhileASilentServerKeepsItConnecting)
{
    ASSERT_FALSE(OneFileCity().isEmpty()) << "mkcity made no city";
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpRoute silent;
    silent.silent = true;
    server.SetRoute("/ver3/ping", silent);

    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb is needed (scripts/deps.sh installs it)";
    Session session(display.Name(), "silent-server", UpdateServerSettings(server.BaseUrl()));
    ASSERT_EQ(InstallNewCities(session), "");
    ASSERT_TRUE(WaitFor([&] { return server.RequestCount() > 0; })) << session.Failed("the program never asked the server");
    ASSERT_TRUE(session.Await("connecting", ProgressBox, false)) << session.Failed("the connecting box never came");
    EXPECT_EQ(session.Close(), "");
    EXPECT_EQ(server.RequestCount(), 1);
}

// The display goes away under the program at the main menu (the X server
// killed): the toolkit finds its connection broken from inside the event
// loop, with every module still holding its components. The program ends
// with status 1, without a crash or a sanitizer's report, its log file and
// its terminal holding an ERROR record that the X11 connection broke, and
// the next start, on a new display with the same home, opens the main menu
// and closes with 0.
TEST(WindowClose, WhenItsDisplayGoesAway)
{
    ASSERT_FALSE(OneFileCity().isEmpty()) << "mkcity made no city";
    std::unique_ptr<VirtualDisplay> display(new VirtualDisplay);
    ASSERT_TRUE(display->Start()) << "Xvfb is needed (scripts/deps.sh installs it)";
    Session session(display->Name(), "display-gone");
    ASSERT_EQ(OpenCity(session), "");
    EXPECT_EQ(LoseDisplay(session, *display), "");

    display.reset(new VirtualDisplay);
    ASSERT_TRUE(display->Start()) << "Xvfb is needed (scripts/deps.sh installs it)";
    session.MoveTo(display->Name());
    ASSERT_EQ(OpenCity(session), "");
    EXPECT_EQ(session.Close(), "");
}

// The display lost while the program works, each time as above: status 1,
// no sanitizer's report, the ERROR record in the log file and on the
// terminal, and the next start, on a new display with the same home, whole.
// The moments are races with the program's threads, so each row loses the
// display at a few moments, one start after another.
//
// While search results come: «мага» typed after the shops of «маг» were
// listed, and the display lost 300 to 390 ms after that last key, while
// the search runs on the pool (it begins 300 ms after the key and takes
// a few dozen ms on the demo city) or its results fill the list. The keys
// of the Cyrillic letters are on the display's keyboard before the program
// connects, and the letters are typed once the switch to the search screen
// is over (the scene drops key presses while a switch runs), each checked
// in the field before the next.
TEST(DisplayLost, WhileSearchResultsCome)
{
    ASSERT_FALSE(OneFileCity().isEmpty()) << "mkcity made no city";
    for (const auto& outcome : LoseDisplays("display-lost-search", {300, 330, 360, 390}, SearchAgain, kSearchKeys))
        EXPECT_EQ(outcome.second, "") << outcome.first;
}

// 0.3 s after "Map" in the main menu, while the map engine's thread loads
// the map.
TEST(DisplayLost, ThreeTenthsOfASecondAfterMapIsChosen)
{
    ASSERT_FALSE(OneFileCity().isEmpty()) << "mkcity made no city";
    auto map = [](Session& session, const QString&) {
        return session.Tap(343, 290) ? std::string() : session.Failed("no tap on \"Map\"");
    };
    for (const auto& outcome : LoseDisplays("display-lost-map", {300, 300, 300}, map))
        EXPECT_EQ(outcome.second, "") << outcome.first;
}

// 50 to 200 ms after "Install" of the one city of nginx's list, sent at
// full speed: the download, its check, the placing of the city file and
// its registration run on the pool, and are over within about 200 ms in
// the sanitized build (the city is not yet in place 100 ms in).
// The city is either installed whole, with the served bytes, or the next
// start offers it again and installs it to the end. Installs into homes
// of their own, on two displays at once.
TEST(DisplayLost, WhileACityInstalls)
{
    if (testkit::NginxServer::Program().isEmpty())
        GTEST_SKIP() << "nginx is not installed (Debian package nginx, /usr/sbin/nginx)";
    ASSERT_FALSE(OneFileCity().isEmpty()) << "mkcity made no city";
    SlowCityServer server;
    ASSERT_EQ(server.Start(""), "");
    const int lanes = 2, momentsMs[] = {50, 100, 150, 200};
    const int installsEach = int(std::size(momentsMs));
    std::vector<std::string> outcomes(size_t(lanes * installsEach), "not run");
    std::vector<std::thread> threads;
    for (int lane = 0; lane < lanes; ++lane) {
        threads.emplace_back([&, lane] {
            for (int i = 0; i < installsEach; ++i) {
                const int n = lane * installsEach + i + 1;
                outcomes[size_t(n - 1)] =
                    LoseDisplayWhileInstalling(QString("display-lost-install-%1").arg(n), server, momentsMs[i]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < outcomes.size(); ++i)
        EXPECT_EQ(outcomes[i], "") << "install " << i + 1 << ", the display lost "
                                   << momentsMs[i % size_t(installsEach)] << " ms after \"Install\"";
}

// "Mine", "Settings", "Map and navigation": "Automatic scaling" switched off
// and "2D" chosen, then the window closed with the page open. The settings
// files hold the two values, and the next start shows them on the page.
// That start leaves the page with "OK", which keeps them, chooses
// "Forbidden" for the internet connection on "General" and closes the
// window there: the choice is stored too.
TEST(WindowClose, OnTheSettingsPagesKeepsWhatThePagesShow)
{
    ASSERT_FALSE(OneFileCity().isEmpty()) << "mkcity made no city";
    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb is needed (scripts/deps.sh installs it)";
    Session session(display.Name(), "settings");
    ASSERT_EQ(OpenMapSettings(session), "");
    ASSERT_EQ(ChangeMapSettings(session), "");
    EXPECT_EQ(session.Close(), "");
    ExpectMapValuesStored(session, "after the close on the map settings");

    ASSERT_EQ(OpenMapSettings(session), "");
    EXPECT_TRUE(ScalingOff(session.Last()))
        << "automatic scaling is on again (window-close-settings-again-map-settings.png)";
    EXPECT_TRUE(Flat(session.Last())) << "3D is chosen again (window-close-settings-again-map-settings.png)";

    // "OK", "General", "Forbidden", and the window closed on that page.
    ASSERT_TRUE(session.Tap(60, 763));
    ASSERT_TRUE(session.Await("settings-after-ok", SettingsMenu))
        << session.Failed("\"OK\" did not lead to the settings");
    ASSERT_TRUE(session.Tap(240, 380));
    ASSERT_TRUE(session.Await("general-settings", GeneralSettings)) << session.Failed("\"General\" never came");
    ASSERT_TRUE(session.Tap(240, 157));
    ASSERT_TRUE(session.Await("forbidden", [](const QImage& shot) { return GeneralSettings(shot) && Forbidden(shot); }))
        << session.Failed("\"Forbidden\" was not chosen");
    EXPECT_EQ(session.Close(), "");
    QSettings user(session.Home("Registry/user/Corvale/KeloMobile.ini"), QSettings::IniFormat);
    EXPECT_EQ(user.value("Network/ConnectionPermission").toString().toStdString(), "1");
    ExpectMapValuesStored(session, "after \"OK\" and the close on General");
}

// The platform's requests to close: on Linux the signals SIGTERM (logout,
// shutdown, kill), SIGINT (Ctrl+C in the terminal of the run command) and
// SIGHUP (that terminal closing). Each ends the program as a window close
// does, with status 0 and what a close keeps kept.
//
// SIGTERM on "Map and navigation" just changed ("Automatic scaling" off,
// "2D"), and a second SIGTERM while the program shuts down: it ends with
// status 0 and the settings files hold both values.
TEST(StopSignal, SigtermTwiceOnTheSettingsPageJustChangedKeepsTheChange)
{
    ASSERT_FALSE(OneFileCity().isEmpty()) << "mkcity made no city";
    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb is needed (scripts/deps.sh installs it)";
    Session session(display.Name(), "sigterm-settings");
    ASSERT_EQ(OpenMapSettings(session), "");
    ASSERT_EQ(ChangeMapSettings(session), "");
    EXPECT_EQ(session.Signal(SIGTERM, true), "");
    ExpectMapValuesStored(session, "after two SIGTERMs on the map settings");
}

// SIGINT 5 s into a slow download from nginx: status 0, the partial file
// kept; the next start resumes it from there, a request for the rest
// (Range from the partial size) answered with 206.
TEST_F(SlowDownload, SigintFiveSecondsInLeavesItToResume)
{
    ASSERT_NO_FATAL_FAILURE(BeginFiveSecondsIn("sigint-download"));
    EXPECT_EQ(session->Signal(SIGINT), "");
    const qint64 kept = QFileInfo(server.Partial(*session)).size();
    ASSERT_GT(kept, 0) << "the partial download is gone";
    ASSERT_LT(kept, OneFileCity().size()) << "the download ended before the signal";

    // Again "Install": the download goes on; once it has brought more
    // bytes, the window is closed, which ends the request in nginx's log.
    ASSERT_EQ(BeginCityDownload(*session, server), "");
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(server.Partial(*session)).size() > kept; }))
        << session->Failed("the download did not go on");
    EXPECT_EQ(session->Close(), "");
    ASSERT_TRUE(WaitFor([&] { return server.Downloads().size() >= 2; }))
        << "nginx logged " << server.Downloads().join('\n').toStdString();
    const QStringList downloads = server.Downloads();
    ASSERT_EQ(downloads.size(), 2) << downloads.join('\n').toStdString();
    EXPECT_THAT(
        downloads[1].toStdString(),
        ::testing::ContainsRegex(QString("HTTP/1.1\" 206 [0-9]+ .* range=\"bytes=%1-\"$").arg(kept).toStdString()));
}

// SIGHUP at the main menu: status 0.
TEST(StopSignal, SighupAtTheMainMenu)
{
    ASSERT_FALSE(OneFileCity().isEmpty()) << "mkcity made no city";
    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb is needed (scripts/deps.sh installs it)";
    Session session(display.Name(), "sighup-main-menu");
    ASSERT_EQ(OpenCity(session), "");
    EXPECT_EQ(session.Signal(SIGHUP), "");
}

namespace window_close_test {

// The box that ends a start that cannot make the home's lock file (a
// folder is in its place): the program's one window then, titled
// "KeloMobile" like the launcher's splash below it. The box's part of the
// screen once it is shown and drawn (the same in two shots in a row), null
// when it never came within a minute.
QImage StartFailureBox(const QString& display)
{
    QImage previous;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        QRect box;
        if (Display* dpy = XOpenDisplay(display.toLatin1().constData())) {
            Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(dpy, root, &root, &parent, &children, &count)) {
                for (unsigned i = 0; i < count; ++i) {
                    char* name = nullptr;
                    XClassHint hint = {nullptr, nullptr};
                    XWindowAttributes a;
                    const bool titled =
                        XFetchName(dpy, children[i], &name) && name && std::string(name) == "KeloMobile";
                    const bool splash = XGetClassHint(dpy, children[i], &hint) && hint.res_class
                                        && std::string(hint.res_class) == "BOOTLOADER";
                    if (titled && !splash && XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
                        box = QRect(a.x, a.y, a.width, a.height);
                    if (name)
                        XFree(name);
                    if (hint.res_name)
                        XFree(hint.res_name);
                    if (hint.res_class)
                        XFree(hint.res_class);
                }
                if (children)
                    XFree(children);
            }
            XCloseDisplay(dpy);
        }
        const QImage shot = box.isEmpty() ? QImage() : Screenshot(display).copy(box);
        if (!shot.isNull() && shot == previous)
            return shot;
        previous = shot;
        QThread::msleep(200);
    }
    return QImage();
}

} // namespace window_close_test

// SIGTERM while the box of a failed start is shown: the home's lock file
// cannot be made (a folder is in its place). The request ends the box as
// its button does, and the program with status 1. The box's picture is kept
// as window-close-start-failure-box.png.
TEST(StopSignal, SigtermWhileTheStartFailureBoxIsShown)
{
    ASSERT_FALSE(OneFileCity().isEmpty()) << "mkcity made no city";
    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb is needed (scripts/deps.sh installs it)";
    Session session(display.Name(), "start-failure");
    ASSERT_TRUE(QDir().mkpath(session.Home(".lock")));
    ASSERT_TRUE(session.Start());
    const QImage box = StartFailureBox(display.Name());
    ASSERT_FALSE(box.isNull()) << session.Failed("the box never came");
    box.save("window-close-start-failure-box.png");
    EXPECT_EQ(session.Signal(SIGTERM, false, 1), "");
    EXPECT_TRUE(QFileInfo(session.Home(".lock")).isDir());
}
