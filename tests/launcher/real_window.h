#pragma once
// The program's real window under an X server, for the tests that run the
// README's start command (scripts/start-demo.sh): a virtual display (Xvfb),
// screenshots of it, the demo's environment, the program started on the
// display, and its window driven and photographed by the xshot tool, with
// the look of the demo's first screens at the window's first size.
// The test program defines KELO_START_DEMO (the start command) and
// KELO_BIN_DIR (the build's bin/, with the program, mkcity and xshot).
#include "platform/named_event.h"
#include "platform/runtime_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <functional>

#include <signal.h>
#include <sys/stat.h>

namespace real_window {

// Starts Xvfb on a free display number; stops it when destroyed. The
// server chooses the number itself (-displayfd), so that displays started
// at once, by this process or another, never share one. With keep, the
// server keeps what its clients set (the key map among it) when its last
// client leaves (-noreset), so that a key map prepared before the program
// connects is the one it gets.
class VirtualDisplay {
public:
    bool Start(const char* screen = "480x800x24", bool keep = false)
    {
        // Its warnings would fill a pipe that nobody reads.
        server_.setStandardErrorFile(QProcess::nullDevice());
        QStringList arguments{"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"};
        if (keep)
            arguments << "-noreset";
        server_.start("Xvfb", arguments);
        if (!server_.waitForStarted(10000))
            return false;
        // The number comes once the server accepts connections.
        QByteArray number;
        QElapsedTimer timer;
        timer.start();
        while (!number.contains('\n') && timer.elapsed() < 30000 && server_.state() == QProcess::Running) {
            server_.waitForReadyRead(200);
            number += server_.readAllStandardOutput();
        }
        bool ok = false;
        const int n = number.trimmed().toInt(&ok);
        if (!ok || !number.contains('\n'))
            return false;
        name_ = QString(":%1").arg(n);
        return true;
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
    // Kills the server at once, as a crash of the display server or a
    // dropped remote session takes it away from its programs.
    bool Kill()
    {
        server_.kill();
        return server_.waitForFinished(10000);
    }

private:
    QProcess server_;
    QString name_;
};

// The whole screen of the display.
inline QImage Screenshot(const QString& display)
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

// The environment of the system with the sanitizers' options of the test
// command where none are given: a program whose exit status a test checks
// would otherwise end with the leak checker's status for what the system's
// libraries keep.
inline QProcessEnvironment SanitizerEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("LSAN_OPTIONS"))
        env.insert("LSAN_OPTIONS", "suppressions=" KELO_SOURCE_DIR "/scripts/lsan.supp:print_suppressions=0");
    return env;
}

// The demo's home and runtime folder under folder (the runtime folder
// private, as the system makes it) and the environment the start command
// runs in on the display.
inline QProcessEnvironment DemoEnvironment(const QString& display, const QString& folder)
{
    const QString runtime = QDir(folder).filePath("runtime");
    QDir().mkpath(runtime);
    chmod(QFile::encodeName(runtime).constData(), 0700);
    QProcessEnvironment env = SanitizerEnvironment();
    env.insert("DISPLAY", display);
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("KELO_DEMO_HOME", QDir(folder).filePath("home"));
    // The X11 keymap library measures a counted string with strndup, which
    // the sanitizer's strict string checks take for an overread.
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    return env;
}

// The start command run on the display with the demo home under a folder,
// in the environment above; stopped when this goes.
class DemoProcess {
public:
    DemoProcess(const QString& display, const QString& folder) : env_(DemoEnvironment(display, folder)) {}
    ~DemoProcess() { Stop(); }
    DemoProcess(const DemoProcess&) = delete;
    DemoProcess& operator=(const DemoProcess&) = delete;

    // Starts the program; its output goes to outputFile when one is named,
    // else to the test's own.
    bool Start(const QString& outputFile = QString())
    {
        program_.setProcessEnvironment(env_);
        if (outputFile.isEmpty()) {
            program_.setProcessChannelMode(QProcess::ForwardedChannels);
        } else {
            program_.setProcessChannelMode(QProcess::MergedChannels);
            program_.setStandardOutputFile(outputFile, QIODevice::Truncate);
        }
        program_.start(KELO_START_DEMO, {KELO_BIN_DIR});
        return program_.waitForStarted(30000);
    }
    // Stops the program (SIGTERM, then SIGKILL) when it still runs.
    void Stop()
    {
        if (program_.state() == QProcess::Running) {
            kill(pid_t(program_.processId()), SIGTERM);
            if (!program_.waitForFinished(30000))
                program_.kill();
        }
        program_.waitForFinished(10000);
    }
    const QProcessEnvironment& Environment() const { return env_; }
    QProcess& Process() { return program_; }

private:
    QProcessEnvironment env_;
    QProcess program_;
};

// The start command as above, with the runtime folder of the test process
// the program's while this lives, so that the ready event made here is the
// one the program sets once its first screen is up. (The runtime folder is
// the process's: one such program at a time.)
class DemoProgram : public DemoProcess {
public:
    DemoProgram(const QString& display, const QString& folder)
        : DemoProcess(display, folder),
          runtimeFolder_(
              platform::MakeFixedRuntimeFolder(QFile::encodeName(Environment().value("XDG_RUNTIME_DIR")).toStdString()))
    {
    }
    ~DemoProgram() { Stop(); }

    // Makes the ready event and starts the program.
    bool Start()
    {
        return ready_.Create("TarnMobileReadyEvent") && DemoProcess::Start();
    }

    // Waits (up to two minutes) for the program to report its first screen up
    // through the ready event.
    bool WaitForFirstScreen()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 120000 && Process().state() == QProcess::Running)
            if (ready_.Wait(200))
                return true;
        return false;
    }

private:
    platform::ScopedRuntimeFolder runtimeFolder_;
    platform::NamedEvent ready_;
};

// Runs xshot on the display with the steps given after waiting (up to
// windowSeconds) for the program's window; true when every step worked.
// *output, when given, receives what xshot printed.
inline bool Drive(const QString& display, const QStringList& steps, int windowSeconds = 120, QString* output = nullptr)
{
    QProcess xshot;
    xshot.setProcessChannelMode(output ? QProcess::MergedChannels : QProcess::ForwardedChannels);
    xshot.start(KELO_BIN_DIR "/xshot",
                QStringList{"--display", display, "--window", "KELO", QString::number(windowSeconds)} + steps);
    const bool done = xshot.waitForFinished(180000);
    if (output)
        *output = QString::fromLatin1(xshot.readAll());
    return done && xshot.exitStatus() == QProcess::NormalExit && xshot.exitCode() == 0;
}

// Shoots the window into file until look holds, for up to timeoutMs; with
// still, only on two shots in a row that are the same (the screen has come
// and stopped moving). The last shot.
inline QImage Await(const QString& display, const QString& file, const std::function<bool(const QImage&)>& look,
                    bool still = true, int timeoutMs = 60000)
{
    QImage previous, shot;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (!Drive(display, {"--shot", file}))
            break;
        shot = QImage(file);
        if (!shot.isNull() && (!still || shot == previous) && look(shot))
            break;
        previous = shot;
        QThread::msleep(200);
    }
    return shot;
}

// Whether the point of the shot is within 24 of the colour in each channel.
inline bool Near(const QImage& shot, int x, int y, QRgb colour)
{
    if (x >= shot.width() || y >= shot.height())
        return false;
    const QRgb at = shot.pixel(x, y);
    return std::abs(qRed(at) - qRed(colour)) <= 24 && std::abs(qGreen(at) - qGreen(colour)) <= 24
        && std::abs(qBlue(at) - qBlue(colour)) <= 24;
}

// The demo's screens at the window's first size (480x800), told apart by
// the colours of a few points: the teal of the panels, the white of the
// search field and of the lists, the grey of buttons, the light cyan of a
// chosen row.
const QRgb kTeal = qRgb(0, 137, 123), kWhite = qRgb(255, 255, 255), kGrey = qRgb(236, 239, 241),
           kChosen = qRgb(224, 242, 241);
// The city choice: a teal title over the rows of cities and buttons.
inline bool CityChoice(const QImage& shot)
{
    return Near(shot, 60, 24, kTeal) && Near(shot, 240, 147, kGrey);
}
// The main menu: the search field at the top, the city's name below it.
inline bool MainMenu(const QImage& shot)
{
    return Near(shot, 60, 24, kWhite) && Near(shot, 40, 90, kGrey);
}

} // namespace real_window
