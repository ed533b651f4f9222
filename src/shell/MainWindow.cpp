/*
 * Picks the first screen when the window is first shown, and converts between pixels, tenths of a
 * millimetre and points. The constructor registers the components before any show, because the
 * first screen is reached through the component registry. Later events keep the widget in step
 * with its platform window: activation is passed on, and an expose while the widget is hidden
 * queues a restore, unless the program is exiting.
 */
#include "shell/MainWindow.h"

#include "System/DelayedPackages.h"
#include "System/DeviceInterfaces.h"
#include "System/Logger.h"
#include "core/IDataFile.h"
#include "core/InputDevices.h"
#include "core/Settings.h"
#include "platform/named_event.h"
#include "shell/MainSceneViewManager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <atomic>
#include <exception>

namespace Shell {

using System::IScreenFrame;
using System::IScreenFramePtr;
using System::NVComponentBase;

MainWindow::MainWindow()
    : QWidget(nullptr)
{
    setAttribute(Qt::WA_AcceptTouchEvents);
    setObjectName(QStringLiteral("MainWindow"));
    lmuHolder_ = NVComponentBase::Register(new LmuConverterImpl(this));
    managerHolder_ = NVComponentBase::Register(new MainSceneViewManager(this));
    Core::InputDevices::Instance();
    setWindowTitle(tr("KELO"));
}

MainWindow::~MainWindow()
{
    // The view manager is let go before the converter; left to the member order, the converter
    // would go first.
    managerHolder_.reset();
    lmuHolder_.reset();
}

bool& MainWindow::FirstShowPending()
{
    static bool pending = true;
    return pending;
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    const boost::shared_ptr<Mobility::IDeviceManager> manager =
        System::NVComponentBase::Resolve<Mobility::IDeviceManager>();
    // Without a device manager, the repaint and the full-screen step below are skipped too.
    if (!manager) {
        NVLOG(System::LogFatal, "MainWindow::winEvent", QStringLiteral("Failed to resolve device manager!"));
        return;
    }
    const bool active = isActiveWindow();
    try {
        manager->SetActive(active);
    } catch (const std::exception& e) {
        NVLOG(System::LogError, "MainWindow::winEvent", QString::fromLocal8Bit(e.what()));
    }
    update();
    // On a screen no larger than the handheld's window, the window takes
    // the whole screen; on a desktop it keeps its size.
    if (active && !(windowState() & Qt::WindowFullScreen))
        if (QScreen* screen = QGuiApplication::primaryScreen())
            if (screen->availableSize().width() <= width() && screen->availableSize().height() <= height())
                setWindowState(windowState() | Qt::WindowFullScreen);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // windowHandle() is null until the native window exists, so the filter waits for a show; the
    // flag keeps later shows from installing it again.
    if (!watchingHandle_ && windowHandle()) {
        windowHandle()->installEventFilter(this);
        watchingHandle_ = true;
    }
    if (!FirstShowPending())
        return;
    // Cleared before the screen is chosen, so a show event that arrives meanwhile does not start a
    // second choice.
    FirstShowPending() = false;
    if (!StartFirstScreen()) {
        // Nothing to show: the launcher's splash must not wait for a screen
        // that never comes.
        platform::NamedEvent ready;
        if (ready.Open("TarnMobileReadyEvent"))
            ready.Set();
    }
    System::Logger::Instance().ApplyConfiguredLevel();
}

void MainWindow::HideForExit()
{
    // Set before hide(), so that a restore already queued finds the flag and stops.
    exiting_ = true;
    hide();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The platform window is exposed while the widget counts as hidden: the
    // toolkit would draw nothing into it, and it would stay black.
    if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed() && !isVisible())
        QMetaObject::invokeMethod(this, "RestoreWithdrawn", Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void MainWindow::RestoreWithdrawn()
{
    // The call was queued, so the conditions are tested again; when several exposes each queued
    // one, the first shows the window and the others stop here.
    if (exiting_ || isVisible() || !windowHandle() || !windowHandle()->isExposed())
        return;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    update();
}

bool MainWindow::StartFirstScreen()
{
    NVComponentBase::Resolve<System::INVComponent>("start_up");
    boost::shared_ptr<System::IScreenManager> manager = NVComponentBase::Resolve<System::IScreenManager>();
    if (!manager)
        return false;
    if (System::CheckDelayedPackage()) {
        IScreenFramePtr install = NVComponentBase::Resolve<IScreenFrame>("startup_install");
        if (install) {
            System::PropertyList parameters;
            parameters.Set<bool>("startup_install", true);
            manager->SwitchToFrame(install, parameters, 1, QVariant());
            return true;
        }
    }
    try {
        Core::ISettingEntryPtr core = Core::Settings::GetSettingEntry(QStringLiteral("Core"), Core::ISettings::EntryUser);
        const QString last = core ? core->StringValue(QStringLiteral("LastCityDatabase")) : QString();
        boost::shared_ptr<Core::IDataFile> dataFile = NVComponentBase::Resolve<Core::IDataFile>();
        const std::atomic<bool> abort(false);
        // OpenDataFile runs only on a file that passed validation, and 1 counts as opened. Any
        // other result, a missing menu frame or a std::exception leads on to the start screen.
        if (!last.isEmpty() && dataFile && dataFile->ValidateDataFile(last, false, true, abort)
            && dataFile->OpenDataFile(last) == 1) {
            IScreenFramePtr menu = NVComponentBase::Resolve<IScreenFrame>("main_menu_frame");
            if (menu) {
                manager->SwitchToFrame(menu, System::PropertyList(), 1, QVariant());
                return true;
            }
        }
    } catch (const std::exception& e) {
        NVLOG(System::LogError, "MainWindow::showEvent", QStringLiteral("Open database failed: %1").arg(e.what()));
    }
    IScreenFramePtr startup = NVComponentBase::Resolve<IScreenFrame>("startup_screen");
    if (!startup)
        return false;
    manager->SwitchToFrame(startup, System::PropertyList(), 1, QVariant());
    return true;
}

// ---------------------------------------------------------------------------

namespace {

// Pixels per millimetre: from the window's own size if known, else from the screen's density, else
// from 96 pixels per inch, about 3.78.
double FactorOf(QWidget* window)
{
    if (window && window->widthMM() > 0 && window->width() > 0)
        return double(window->width()) / double(window->widthMM());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        if (screen->physicalDotsPerInchX() > 0)
            return screen->physicalDotsPerInchX() / 25.4;
    return 96.0 / 25.4;
}

} // namespace

LmuConverterImpl::LmuConverterImpl(QWidget* window)
    : LmuConverterImpl(FactorOf(window) * 1.0)
{
}

// A zero or negative factor is replaced, so PixelsToLmu never divides by zero.
LmuConverterImpl::LmuConverterImpl(double pixelsPerMillimetre)
    : NVComponentBase("LmuConverterImpl")
    , factor_(pixelsPerMillimetre > 0 ? pixelsPerMillimetre : 96.0 / 25.4)
{
}

void LmuConverterImpl::Initialize()
{
    RegisterComponent();
    RegisterInterfaceAndNames<System::ILMUConvertor>(this, {"monitor"});
}

// Adding 0.5 before the cut rounds a non-negative length to the nearest pixel: with a factor of 4,
// 254 units give 101.6 + 0.5, so 102.
int LmuConverterImpl::LmuToPixels(int lmu) const
{
    return int(lmu * factor_ * 0.1 + 0.5);
}

int LmuConverterImpl::PixelsToLmu(int pixels) const
{
    return int(pixels / factor_ * 10.0 + 0.5);
}

// 254 units make one inch, which is 72 points. The result is cut, not rounded: at 102 pixels per
// inch, 100 pixels give 70.6, so 70.
int LmuConverterImpl::PixelsToPoints(int pixels) const
{
    const int perInch = LmuToPixels(254);
    if (perInch <= 0)
        return 0;
    return int(pixels * 72 * GetScale() * 1.0 / perInch);
}

} // namespace Shell
