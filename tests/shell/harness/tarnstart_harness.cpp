// Runs the application's start sequence with every module library of the
// program, two fake modules ("FakeA", "FakeB") and two fake screens, and
// reports on standard output what happened. KELO_HARNESS chooses the run:
//   run    first switch to the start screen, a switch to a second screen,
//          back again, then the event loop ends with 7;
//   wait   first switch, then the main window is minimised and the run
//          waits for "quit" on standard input; a raise of the window is
//          reported as "raised";
//   back   first switch, then back at the root of the history; the window's
//          state a second later is reported ("after back minimised=1
//          visible=0"), then as for wait, with the state after a raise;
//   throw  FakeA's Init throws after entering one component;
//   close  first switch, then two background jobs start (one that runs
//          until it is cancelled, one that calls the GUI thread once the
//          event loop has ended) and the main window is closed: how each
//          job ended is reported ("job stopped cancelled", "gui call ran
//          window-visible=0");
//   the platform's requests to close, each end of the event loop reported as
//   "about to quit":
//   signal-start   FakeA's Init raises SIGTERM, before the loop runs;
//   signal-twice   first switch, then a job starts that, once asked to stop,
//                  sends SIGHUP to the process and ends 300 ms later
//                  ("job signalled"), and SIGTERM is raised twice at once;
//   signal-modal   first switch, then a modal dialog's own loop runs, in
//                  which SIGINT is raised; its end is reported ("modal
//                  ended"), and a main loop that goes on after it ends
//                  with 3 five seconds later ("loop went on");
//   signal-early-modal  FakeA's Init runs a modal dialog's own loop, before
//                  the main loop, and raises SIGINT in it; its end is
//                  reported ("modal ended", or "modal went on" when the
//                  dialog closed itself 5 s later), and a main loop that
//                  goes on ends with 3 five seconds after it began;
//   signal-box     SIGTERM is raised once while a message box is shown,
//                  instead of closing it.
// Every run ends with the line "result=<start function's result>"; a message
// box shown on the way is reported as "box <text> | <informative text> |
// <its buttons' texts>" and closed.
#include "System/ComponentBase.h"
#include "System/Module.h"
#include "System/ScreenInterfaces.h"
#include "System/ThreadJob/ThreadJobImpl.h"
#include "cartography/gui_thread_call.h"
#include "platform/named_event.h"
#include "shell/ShellModule.h"
#include "shell/StartApplication.h"
#include "unicore/exception.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGraphicsWidget>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>

using System::IScreenFrame;
using System::NVComponentBase;

namespace {

std::string Mode()
{
    const char* mode = getenv("KELO_HARNESS");
    return mode ? mode : "run";
}

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class NamedComponent : public NVComponentBase {
public:
    explicit NamedComponent(const std::string& name) : NVComponentBase(name) {}
    ~NamedComponent() override { Say("release " + GetName()); }
    void Initialize() override { RegisterComponent(); }
    void Activate() override {}
};

class FakeFrame : public NVComponentBase, public IScreenFrame {
public:
    FakeFrame(const std::string& name, const std::string& registeredAs)
        : NVComponentBase(name)
        , registeredAs_(registeredAs)
        , widget_(new QGraphicsWidget)
    {
    }
    ~FakeFrame() override
    {
        Say("release " + GetName());
        delete widget_;
    }
    void Initialize() override
    {
        RegisterComponent();
        std::set<std::string> names;
        if (!registeredAs_.empty())
            names.insert(registeredAs_);
        RegisterInterfaceAndNames<IScreenFrame>(this, names);
    }
    void Activate() override {}
    QGraphicsWidget* GetWidget() override { return widget_; }
    QAbstractAnimation* CreateAnimation(int transition, int kind) override
    {
        boost::shared_ptr<System::IScreenManager> manager = Resolve<System::IScreenManager>();
        QVariantAnimation* animation = new QVariantAnimation;
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(manager ? manager->AnimationDuration() : 0);
        Say("animate " + GetName() + (kind == AnimateShow ? " show " : " hide ") + std::to_string(transition) + " "
            + std::to_string(animation->duration()));
        return animation;
    }
    void SetState(int state, const System::SwitchFrameContextPtr&) override
    {
        Say("state " + GetName() + " " + std::to_string(state));
    }

private:
    std::string registeredAs_;
    QGraphicsWidget* widget_;
};

class Observer : public NVComponentBase {
    Q_OBJECT
public:
    Observer() : NVComponentBase("Observer") {}
    ~Observer() override { Say("release Observer"); }
    void Initialize() override
    {
        RegisterComponent();
        ConnectToInterface<System::IScreenManager>({}, SIGNAL(SignalFinishedSwitchFrame(System::SwitchFrameContextPtr)),
                                                   this, SLOT(OnFinished(System::SwitchFrameContextPtr)));
    }
    void Activate() override {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowStateChange && watched->isWidgetType()) {
            QWidget* window = static_cast<QWidget*>(watched);
            if (window->isWindow() && !(window->windowState() & Qt::WindowMinimized) && minimised_) {
                Say("raised");
                if (window_)
                    QTimer::singleShot(0, this, [this]() { Say(WindowState("after raise")); });
            }
        }
        return false;
    }

public Q_SLOTS:
    void OnFinished(System::SwitchFrameContextPtr context)
    {
        ++finished_;
        boost::shared_ptr<System::IScreenManager> manager = Resolve<System::IScreenManager>();
        Say("finished " + std::to_string(finished_) + " duration-now " + std::to_string(manager->AnimationDuration()));
        platform::NamedEvent ready;
        const bool set = ready.Open("TarnMobileReadyEvent") && ready.IsSet();
        Say(std::string("ready ") + (set ? "set" : "clear"));
        if (set)
            ready.Reset();
        if (finished_ == 1) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isWindow() && w->isVisible())
                    Say("window " + w->windowTitle().toStdString());
        }
        const std::string mode = Mode();
        if (mode == "run") {
            if (finished_ == 1) {
                manager->SwitchToFrame(Resolve<IScreenFrame>("second"), System::PropertyList(), 1, QVariant());
            } else if (finished_ == 2) {
                manager->ShowPreviousFrame();
            } else {
                QApplication::exit(7);
            }
        } else if (mode == "back" && finished_ == 1) {
            // Back at the root of the history: the program is minimised.
            window_ = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isWindow() && w->isVisible())
                    window_ = w;
            if (window_)
                window_->installEventFilter(this);
            minimised_ = true;
            manager->ShowPreviousFrame();
            QTimer::singleShot(1000, this, [this]() {
                Say(WindowState("after back"));
                notifier_ = new QSocketNotifier(0, QSocketNotifier::Read, this);
                connect(notifier_, &QSocketNotifier::activated, this, &Observer::OnInput);
                Say("waiting");
            });
        } else if (mode == "close" && finished_ == 1) {
            StartCloseJobs();
        } else if (mode == "signal-twice" && finished_ == 1) {
            // The requests come once the job runs: a job cancelled before
            // the pool has begun it never runs at all.
            static std::atomic<bool> begun(false);
            worker_.Start(
                [](int, const System::JobCancelFlag& cancelled, int&) {
                    begun = true;
                    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    while (!cancelled.load() && std::chrono::steady_clock::now() < end)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    if (cancelled.load()) {
                        kill(getpid(), SIGHUP);
                        Say("job signalled");
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    }
                    return true;
                },
                nullptr, nullptr);
            const auto most = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!begun.load() && std::chrono::steady_clock::now() < most)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            raise(SIGTERM);
            raise(SIGTERM);
        } else if (mode == "signal-modal" && finished_ == 1) {
            QTimer::singleShot(0, [] {
                QDialog dialog;
                QTimer::singleShot(200, &dialog, [] { raise(SIGINT); });
                dialog.exec();
                Say("modal ended");
                QTimer::singleShot(5000, [] {
                    Say("loop went on");
                    QApplication::exit(3);
                });
            });
        } else if (mode == "wait" && finished_ == 1) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isWindow() && w->isVisible()) {
                    w->installEventFilter(this);
                    w->showMinimized();
                    minimised_ = true;
                }
            notifier_ = new QSocketNotifier(0, QSocketNotifier::Read, this);
            connect(notifier_, &QSocketNotifier::activated, this, &Observer::OnInput);
            Say("waiting");
        }
        (void)context;
    }
    void OnInput()
    {
        char buffer[64];
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n <= 0 || std::string(buffer, size_t(n)).find("quit") != std::string::npos)
            QApplication::exit(0);
    }

private:
    // Two jobs under way when the window is closed: one works until it is
    // asked to stop (at most 20 s), one asks the GUI thread for something
    // after the event loop has ended.
    void StartCloseJobs()
    {
        static std::atomic<bool> loopEnded{false};
        connect(qApp, &QCoreApplication::aboutToQuit, [] { loopEnded.store(true); });
        worker_.Start(
            [](int, const System::JobCancelFlag& cancelled, int&) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!cancelled.load() && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                Say(cancelled.load() ? "job stopped cancelled" : "job stopped at its own end");
                return true;
            },
            nullptr, nullptr);
        caller_.Start(
            [](int, const System::JobCancelFlag&, int&) {
                while (!loopEnded.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                const bool ran = Cartography::CallOnGuiThread([] {
                    bool visible = false;
                    for (QWidget* w : QApplication::topLevelWidgets())
                        visible = visible || (w->isWindow() && w->isVisible());
                    Say("gui call ran window-visible=" + std::to_string(int(visible)));
                });
                if (!ran)
                    Say("gui call dropped");
                return true;
            },
            nullptr, nullptr);
        QTimer::singleShot(100, this, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isWindow() && w->isVisible())
                    w->close();
        });
    }

    System::ThreadJobImpl<System::JobImplQt, int> worker_;
    System::ThreadJobImpl<System::JobImplQt, int> caller_;

    std::string WindowState(const std::string& when) const
    {
        if (!window_)
            return when + " no window";
        return when + " minimised=" + std::to_string(int(bool(window_->windowState() & Qt::WindowMinimized)))
               + " visible=" + std::to_string(int(window_->isVisible()));
    }

    QPointer<QWidget> window_;
    int finished_ = 0;
    bool minimised_ = false;
    QSocketNotifier* notifier_ = nullptr;
};

// A modal dialog of a module's start, before the main loop: SIGINT comes
// 200 ms into its loop.
void RunEarlyModal()
{
    {
        QDialog dialog;
        QTimer::singleShot(200, &dialog, [] { raise(SIGINT); });
        QTimer::singleShot(5000, &dialog, [&dialog] {
            Say("modal went on");
            dialog.reject();
        });
        dialog.exec();
    }
    Say("modal ended");
    QTimer::singleShot(5000, [] {
        Say("loop went on");
        QApplication::exit(3);
    });
}

class FakeModule : public System::Module {
public:
    explicit FakeModule(const std::string& name) : Module(name) {}
    void Init() override
    {
        Say("init " + GetName());
        if (Mode().compare(0, 6, "signal") == 0 && GetName() == "FakeA")
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { Say("about to quit"); });
        if (GetName() == "FakeA") {
            RegisterAndKeep(new NamedComponent("CA"));
            if (Mode() == "throw")
                throw unicore::exception("fake module failure");
            if (Mode() == "signal-start")
                raise(SIGTERM);
            if (Mode() == "signal-early-modal")
                RunEarlyModal();
        } else {
            RegisterAndKeep(new NamedComponent("CB"));
            RegisterAndKeep(new Observer);
            RegisterAndKeep(new FakeFrame("FrameStart", "startup_screen"));
            RegisterAndKeep(new FakeFrame("FrameSecond", "second"));
        }
    }
};

// Reports and closes every message box that is shown (signal-box: raises
// SIGTERM once instead).
void WatchForBoxes()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] {
        static bool signalled = false;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget))
                if (box->isVisible() && !signalled) {
                    QStringList buttons;
                    for (QAbstractButton* button : box->buttons())
                        buttons << button->text();
                    Say("box " + box->text().toStdString() + " | " + box->informativeText().toStdString() + " | "
                        + buttons.join(',').toStdString());
                    if (Mode() == "signal-box") {
                        signalled = true;
                        raise(SIGTERM);
                    } else {
                        box->done(QMessageBox::Close);
                    }
                }
    });
    timer->start(50);
}
Q_COREAPP_STARTUP_FUNCTION(WatchForBoxes)

FakeModule g_fakeA("FakeA");
FakeModule g_fakeB("FakeB");

} // namespace

int main()
{
    std::string order;
    for (System::Module* module : System::Module::GetModules())
        order += (order.empty() ? "" : ",") + module->GetName();
    Say("modules " + order);
    // The fake screens stand in for the shell's own.
    Modules::MTarnMobile::ClearComponentCreators();
    // The launcher's part: the ready event exists before the start.
    platform::NamedEvent ready;
    ready.Create("TarnMobileReadyEvent");
    const int result = Shell::StartApplication();
    Say("result=" + std::to_string(result));
    return 0;
}

#include "tarnstart_harness.moc"
