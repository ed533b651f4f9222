#include "shell/StartApplication.h"

#include "System/DelayedPackages.h"
#include "System/LockFile.h"
#include "System/Logger.h"
#include "System/Module.h"
#include "System/ResourcePath.h"
#include "System/ThreadJob/JobImplQt.h"
#include "core/ISettings.h"
#include "core/InputDevices.h"
#include "core/PackageManager.h"
#include "core/Settings.h"
#include "core/Theme.h"
#include "core/Version.h"
#include "platform/instance_window.h"
#include "platform/registry.h"
#include "platform/stop_requests.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTranslator>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

namespace Shell {

const char kWindowClassName[] = "TarnMobileWnd";
const char kMainWindowTitle[] = "KELO";

namespace {

const QString kResourcePack = QStringLiteral("KeloMobile.nvres");
const QString kGSensorKey = QStringLiteral("Software\\HTC\\HTCSENSOR\\GSensor");
const QString kGSensorWhiteListKey = QStringLiteral("Software\\HTC\\HTCSENSOR\\GSensor\\WhiteList");

// What the delayed program packages need of the core services.
class DelayedPackageHost : public System::IDelayedPackageHost {
public:
    Core::ISettingEntryPtr GetDelayedEntry() override
    {
        return Core::Settings::GetSettingEntry(QStringLiteral("DelayedPkgs"), Core::ISettings::EntrySystem);
    }
    bool IsVersionInstalled(const QString& versionText) override
    {
        const Core::Version version(versionText);
        Core::PackageInfoPtr program = Core::PackageManager::ProgramPackage();
        if (!version.IsValid() || !program || !program->installedVersion.IsValid())
            return false;
        return !(program->installedVersion < version);
    }
    QString UpdateFolder() override
    {
        boost::shared_ptr<Core::ISettings> settings = System::NVComponentBase::Resolve<Core::ISettings>();
        return settings ? QDir::fromNativeSeparators(settings->GetTempDir()) : QString();
    }
};

// Releases the modules' components in the reverse of the module order; armed
// once the first module starts its initialisation, so that a module whose
// Init throws leaves nothing registered behind it.
class ModuleRelease {
public:
    ~ModuleRelease()
    {
        if (armed)
            ReleaseAll();
    }
    static void ReleaseAll()
    {
        std::list<System::Module*>& modules = System::Module::GetModules();
        for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
            try {
                (*it)->ReleaseComponents();
            } catch (...) {
                // A component's teardown never stops the others'.
            }
        }
    }
    bool armed = false;
};

} // namespace

bool RaiseProgramWindow(const QString& title)
{
    QWidget* chosen = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // A widget shown inside a graphics scene (the search field) has no
        // parent widget, yet it is no window of its own.
        if (!widget->isWindow() || widget->graphicsProxyWidget())
            continue;
        if (!title.isEmpty()) {
            if (widget->windowTitle() == title) {
                chosen = widget;
                break;
            }
            continue;
        }
        // Any window: a shown one, else the main window, which minimising
        // withdraws where no window manager iconifies it.
        if (widget->isVisible()) {
            chosen = widget;
            break;
        }
        if (!chosen && widget->windowTitle() == QLatin1String(kMainWindowTitle))
            chosen = widget;
    }
    if (!chosen)
        return false;
    chosen->setWindowState((chosen->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    chosen->showNormal();
    chosen->raise();
    chosen->activateWindow();
    return true;
}

namespace {

// Answers the requests of later starts: raises the window with the title.
class InstanceWindowService {
public:
    void Start()
    {
        if (!server_.Listen(kWindowClassName))
            return;
        notifier_.reset(new QSocketNotifier(server_.Fd(), QSocketNotifier::Read));
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this]() {
            server_.ServePending([](const std::string& title) { return RaiseWindow(QString::fromUtf8(title.c_str())); });
        });
    }
    ~InstanceWindowService()
    {
        notifier_.reset();
        server_.Close();
    }

private:
    static bool RaiseWindow(const QString& title) { return RaiseProgramWindow(title); }

    platform::InstanceWindowServer server_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Ends the program when the platform asks it to close (logout, kill,
// Ctrl+C in its terminal, that terminal closing). The requests are caught
// from the start of the run and answered from the moment the application
// object exists: every event loop then running ends (a box or dialog shown
// before the main loop, whose caller goes on as after its close, and the
// main loop, after which the program ends as after a window close, with the
// loop's status). A request that came before any loop runs waits in the
// pipe for the first one; a request answered before the main loop ends that
// loop as soon as it runs. Those that come once the main loop has ended
// stay unread: the shutdown under way is the answer to them.
class StopRequestService {
public:
    void Start(int pipe)
    {
        if (pipe < 0)
            return;
        notifier_.reset(new QSocketNotifier(pipe, QSocketNotifier::Read));
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this]() {
            const int signal = platform::TakeStopRequests();
            if (signal == 0)
                return;
            NVLOG(System::LogInfo, "tarnstart", QStringLiteral("Asked to close (signal %1).").arg(signal));
            requested_ = true;
            // Ends the running loops, nested ones included; with none running,
            // a loop that begins before the main loop returns at once.
            QCoreApplication::quit();
        });
    }
    // Runs the main loop; after a request it ends as soon as it has begun.
    int Exec()
    {
        if (requested_)
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        return QApplication::exec();
    }
    void Stop() { notifier_.reset(); }

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    bool requested_ = false;
};

void UseWindows1251Once()
{
    // Qt 5 has no codec for C strings or translations: narrow text is read
    // as Windows-1251 explicitly where it occurs; the locale codec stays UTF-8.
}

// Why the lock file could not be made, in the interface language; the
// system's own text for an error a user's disk rarely gives.
QString LockFailureReason(const System::LockFile& lock)
{
    switch (lock.CreateError()) {
    case 0:
        return QCoreApplication::translate("Shell::StartApplication",
                                           "a file of that name is there that is not a plain file of this user");
    case EISDIR:
        return QCoreApplication::translate("Shell::StartApplication", "a folder of that name is there");
    case ELOOP:
        return QCoreApplication::translate("Shell::StartApplication", "a symbolic link of that name is there");
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("Shell::StartApplication", "permission denied");
    case EROFS:
        return QCoreApplication::translate("Shell::StartApplication", "the disk is read-only");
    case ENOSPC:
    case EDQUOT:
        return QCoreApplication::translate("Shell::StartApplication", "the disk is full");
    case ENOENT:
    case ENOTDIR:
        return QCoreApplication::translate("Shell::StartApplication", "the folder it belongs in does not exist");
    case EIO:
        return QCoreApplication::translate("Shell::StartApplication", "the disk cannot be read or written");
    default:
        return lock.CreateFailure();
    }
}

// A failure that ends the start, shown in a plain box in the interface
// language: the program's own toolkit is not up yet. A request to close
// ends the box as its button does.
void ShowStartFailure(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("KeloMobile"),
                    QCoreApplication::translate("Shell::StartApplication", "KeloMobile cannot start."));
    box.setObjectName(QStringLiteral("StartFailureBox"));
    box.setInformativeText(text);
    // A standard button takes its text from the toolkit's own translations,
    // which the program does not carry.
    box.setDefaultButton(
        box.addButton(QCoreApplication::translate("Shell::StartApplication", "Close"), QMessageBox::RejectRole));
    box.exec();
}

// The main window opens at a handheld's size (or the screen's, when smaller).
void ShowMainWindow(QWidget* window)
{
    QSize size(480, 800);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    window->resize(size);
    window->show();
    window->activateWindow();
}

int Run()
{
    // First of all, so that no request to close ends the process from here on.
    const int stopRequests = platform::CatchStopRequests();
    qInstallMessageHandler(System::LogMessageHandler);
    System::ElapsedClock().start();

    // Everything is drawn in software: the X11 platform need not load an
    // OpenGL stack (which costs about half a second and 50 MB at start-up).
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    static int argc = 0;
    std::unique_ptr<QApplication> ownApp;
    if (!QCoreApplication::instance())
        ownApp.reset(new QApplication(argc, nullptr));
    // Answered from here on, in whatever loop runs first.
    StopRequestService stopService;
    stopService.Start(stopRequests);
    UseWindows1251Once();
    Core::DetermineSizeClass(QString());
    System::RegisterResourcePack(kResourcePack);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvale"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("corvale.com"));
    QCoreApplication::setApplicationName(QStringLiteral("KeloMobile"));
    std::srand(unsigned(QDateTime::currentDateTime().toSecsSinceEpoch()));

    std::unique_ptr<QTranslator> translator(new QTranslator);
    translator->load(System::GetResourcePath(QStringLiteral(":/TarnMobile/Localization.qm")));
    QCoreApplication::installTranslator(translator.get());

    // Single instance by window: a running copy is brought forward, and this
    // one ends quietly; only the log says why.
    if (platform::RaiseInstanceWindow(kWindowClassName, kMainWindowTitle)) {
        NVLOG(System::LogInfo, "tarnstart",
              QStringLiteral("Another copy of the program is running: its window was brought forward."));
        return 0;
    }

    // Single instance by lock file. Only a lock that a live copy holds means
    // "already running"; a lock file that cannot be made is an error of its own.
    const QString homeDir = QDir::fromNativeSeparators(Core::Settings::GetDefaultHomeDir());
    const QString lockPath = homeDir + QStringLiteral("/.lock");
    System::LockFilePtr lock = System::CreateLockFile(lockPath);
    if (System::IsLockFileFailed(lock)) {
        if (!lock || lock->IsHeldByOther()) {
            NVLOG(System::LogFatal, "tarnstart",
                  QStringLiteral("Program is already running, according to lock file: ") + lockPath);
            NVLOG(System::LogFatal, "tarnstart", QStringLiteral("Please close the old copy before running a new one."));
            return 0;
        }
        const QString path = QDir::toNativeSeparators(lockPath);
        NVLOG(System::LogFatal, "tarnstart", QStringLiteral("Cannot write to %1: %2").arg(path, lock->CreateFailure()));
        // A user who started the program from a desktop sees no terminal:
        // the reason is shown in a box before the program ends.
        ShowStartFailure(QCoreApplication::translate("Shell::StartApplication", "Cannot write to %1: %2.")
                             .arg(path, LockFailureReason(*lock)));
        return 1;
    }

    RegisterInGSensorWhiteList(true);

    DelayedPackageHost host;
    System::SetDelayedPackageHost(&host);
    struct HostRemoval {
        ~HostRemoval() { System::SetDelayedPackageHost(nullptr); }
    } hostRemoval;

    ModuleRelease release;
    release.armed = true;
    for (System::Module* module : System::Module::GetModules())
        module->Init();

    std::unique_ptr<MainWindow> window(new MainWindow);
    InstanceWindowService instanceService;
    instanceService.Start();
    ShowMainWindow(window.get());

    const int result = stopService.Exec();
    stopService.Stop();

    // The window goes at once; background jobs are asked to stop, and while
    // they end, the calls they make to this thread are still answered (a job
    // never waits for a thread that no longer listens).
    window->HideForExit();
    QGuiApplication::sync();
    Core::InputDevices::SetSystemKeyboardSuppressed(true);
    System::CancelAllJobs();
    while (!QThreadPool::globalInstance()->waitForDone(20)) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        System::CancelAllJobs();
    }
    release.armed = false;
    ModuleRelease::ReleaseAll();
    System::UnregisterResourcePack(kResourcePack);
    System::RunPackageAtExit();
    window.reset();
    QCoreApplication::removeTranslator(translator.get());
    translator.reset();
    lock.reset();
    return result;
}

} // namespace

int StartApplication()
{
    try {
        return Run();
    } catch (const std::bad_alloc&) {
        System::Logger::Instance().WriteRaw("Unhandled exception in main: std::bad_alloc");
    } catch (const std::exception& e) {
        NVLOG(System::LogFatal, "tarnstart", QStringLiteral("Unhandled exception in main: %1").arg(e.what()));
    } catch (...) {
        System::Logger::Instance().WriteRaw("Unhandled exception in main: catch(...)");
    }
    System::Logger::Instance().WriteRaw("Abnormal program termination");
    return -1;
}

bool RegistryKeyExists(const QString& keyPath)
{
    return platform::Registry()->UserKeyExists(keyPath);
}

bool RegistrySetString(const QString& keyPath, const QString& valueName, const QString& text)
{
    return platform::Registry()->WriteUserString(keyPath, valueName, text);
}

bool IsGSensorPresent()
{
    return RegistryKeyExists(kGSensorKey);
}

bool WriteGSensorWhiteListEntry(const QString& valueName, const QString& className)
{
    return RegistrySetString(kGSensorWhiteListKey, valueName, className);
}

bool RegisterInGSensorWhiteList(bool onlyIfPresent)
{
    if (onlyIfPresent && !IsGSensorPresent())
        return false;
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return WriteGSensorWhiteListEntry(program, QString::fromLatin1(kWindowClassName));
}

} // namespace Shell
