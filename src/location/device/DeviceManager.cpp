/*
 * Keeps the backlight on and memory free while the program is in use. SetActive and the backlight
 * consumers decide, through ApplyBacklightRule, whether DeviceManagerPlatform holds the backlight
 * and keeps resetting the idle timer. A monitor thread posts a memory check event about every five
 * seconds; event then runs RunMemoryCheck on the manager's own thread, which calls memory handlers
 * by rising level until the figures suffice or the levels run out. Activate must come first,
 * because it creates the platform object and the thread that Deactivate takes down.
 */
#include "location/device/DeviceManager.h"

#include "System/HandOver.h"
#include "System/Logger.h"
#include "location/device/DeviceClock.h"
#include "platform/device_power.h"
#include "platform/heap_status.h"
#include "platform/memory_status.h"
#include "platform/registry.h"

#include <QCoreApplication>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <chrono>

namespace Mobility {
namespace device_manager_detail {

constexpr std::int64_t kMiB = 1024 * 1024;

// A 32-bit number of a machine key; false when absent, not a number or 0.
bool ReadSeconds(const QString& key, const QString& name, int& seconds)
{
    QVariant value;
    if (!platform::Registry()->ReadMachineKey(key, name, value) || !value.isValid())
        return false;
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok || number <= 0 || number > 0xffffffffLL)
        return false;
    // Capped because the constructor multiplies by 1000 in int: 2147483 * 1000 = 2147483000 still
    // fits below 2147483647.
    seconds = int(std::min<qlonglong>(number, 2147483));
    return true;
}

} // namespace device_manager_detail

using device_manager_detail::kMiB;

// The time of the last close request starts at construction, so the first request to close
// programs is refused for a full minute.
DeviceManagerPlatform::DeviceManagerPlatform(DeviceManager* owner)
    : owner_(owner), lastCloseRequest_(DeviceClock()->NowMs())
{
    int best = 0;
    // Keeps the shortest positive timeout in milliseconds, with 0 for none so far: 300 and 120
    // seconds leave 120000.
    const auto consider = [&best](int seconds) {
        if (seconds > 0 && (best == 0 || seconds * 1000 < best))
            best = seconds * 1000;
    };
    for (int seconds : platform::DevicePower()->IdleTimeoutsSeconds())
        consider(seconds);
    const QString key = QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Power");
    QVariant probe;
    if (!platform::Registry()->ReadMachineKey(key, QStringLiteral("BattPowerOff"), probe)) {
        // A desktop has no power key: its absence is the usual state here,
        // logged without reaching the terminal.
        NVLOG(3, "DeviceManagerPlatform",
              QStringLiteral("Failed to open HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power: error %1").arg(2));
    } else {
        for (const char* name : {"BattPowerOff", "ExtPowerOff", "ScreenPowerOff"}) {
            int seconds = 0;
            if (device_manager_detail::ReadSeconds(key, QString::fromLatin1(name), seconds))
                consider(seconds);
        }
    }
    inactivityTimeout_ = best > 0 ? best : 10000;
    // The timer must fire before the idle timeout runs out, so it gets three quarters of it: 10000
    // ms gives 7500.
    idleTimer_.setInterval(inactivityTimeout_ * 3 / 4);
    connect(&idleTimer_, SIGNAL(timeout()), this, SLOT(ResetInactivityTimeout()));
}

DeviceManagerPlatform::~DeviceManagerPlatform()
{
    ReleaseBacklight();
}

DeviceManagerPlatform::MemoryStatus DeviceManagerPlatform::ReadMemoryStatus(bool withHeap)
{
    MemoryStatus status;
    status.availablePhysical = std::int64_t(platform::MemoryStatus()->AvailablePhysicalBytes());
    if (!withHeap)
        return status;
    const platform::HeapFigures heap = platform::HeapStatus()->Read();
    status.heapPeak = std::int64_t(heap.peak);
    status.heapInUse = std::int64_t(heap.inUse);
    return status;
}

void DeviceManagerPlatform::HoldBacklight()
{
    if (!powerRequirement_) {
        int error = 0;
        if (platform::DevicePower()->HoldBacklight(error))
            powerRequirement_ = true;
        else
            NVLOG(1, "DeviceManagerPlatform", QStringLiteral("Failed to SetPowerRequirement(BKL1:): %1").arg(error));
    }
    if (!idleTimer_.isActive())
        idleTimer_.start();
}

void DeviceManagerPlatform::ReleaseBacklight()
{
    if (powerRequirement_) {
        platform::DevicePower()->ReleaseBacklight();
        powerRequirement_ = false;
    }
    if (idleTimer_.isActive())
        idleTimer_.stop();
}

bool DeviceManagerPlatform::CloseOtherPrograms()
{
    const std::int64_t now = DeviceClock()->NowMs();
    // Exactly 60000 ms is still refused. The time is stored after these tests and before the call,
    // so a refused request does not extend the wait, while a failed one starts it anew.
    if (now - lastCloseRequest_ <= 60000 || !owner_ || !owner_->IsActive())
        return false;
    lastCloseRequest_ = now;
    return platform::DevicePower()->CloseBackgroundPrograms(32 * 1024 * 1024);
}

void DeviceManagerPlatform::ResetInactivityTimeout()
{
    platform::DevicePower()->ResetIdleTimer();
}

DeviceManager::DeviceManager() : System::NVComponentBase("DeviceManager") {}

DeviceManager::~DeviceManager()
{
    if (monitorThread_)
        Deactivate();
}

QEvent::Type DeviceManager::MemoryCheckEventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void DeviceManager::Initialize()
{
    RegisterComponent();
    RegisterInterface<IDeviceManager>(this);
    RegisterInterface<System::IMemoryManagment>(this);
    RegisterInterface<IPhoneModelProvider>(this);
}

void DeviceManager::Activate()
{
    platform_ = std::make_shared<DeviceManagerPlatform>(this);
    System::IMemoryManagment::RegisterHandler(this, 4);
    monitor_ = std::make_shared<MonitorControl>();
    std::shared_ptr<MonitorControl> control = monitor_;
    QObject* receiver = this;
    const QEvent::Type type = MemoryCheckEventType();
    // The thread shares ownership of the control block but holds the manager as a plain pointer,
    // so Deactivate has to stop it before the manager goes. It sleeps up to a second at a time and
    // posts once five have passed since the last post.
    monitorThread_.reset(QThread::create([control, receiver, type] {
        auto lastPost = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(control->mutex);
        while (!control->stop) {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastPost >= std::chrono::milliseconds(5000)) {
                QEvent* check = new QEvent(type);
                System::HandOver(check);
                QCoreApplication::postEvent(receiver, check, Qt::LowEventPriority - 1);
                lastPost = now;
            }
            control->wake.wait_for(lock, std::chrono::milliseconds(1000), [&control] { return control->stop; });
        }
    }));
    monitorThread_->start(QThread::InheritPriority);
}

void DeviceManager::Deactivate()
{
    System::IMemoryManagment::UnregisterHandler(this, 4);
    // Cleared first so that ApplyBacklightRule finds no reason to hold and releases the backlight
    // while platform_ still exists.
    active_ = false;
    if (platform_)
        ApplyBacklightRule();
    Q_EMIT SignalActivate(false);
    if (monitorThread_) {
        {
            // Set under the mutex, or the thread could test stop, miss the wake-up and sleep its
            // full second.
            std::lock_guard<std::mutex> lock(monitor_->mutex);
            monitor_->stop = true;
        }
        monitor_->wake.notify_all();
        monitorThread_->wait(2000);
        monitorThread_.reset();
    }
    // Comes after the stop of the thread, which could otherwise post another check.
    QCoreApplication::removePostedEvents(this, MemoryCheckEventType());
    platform_.reset();
}

bool DeviceManager::event(QEvent* e)
{
    System::TakeOver(e); // a memory check comes from the monitor thread
    if (e->type() == MemoryCheckEventType()) {
        // Exceptions must not pass through Qt's event delivery, so a failed check is logged and
        // the next one tries again.
        try {
            RunMemoryCheck();
        } catch (const std::exception& ex) {
            NVLOG(1, "Mobility::DeviceManager::event", QString::fromLocal8Bit(ex.what()));
        }
        // A busy GUI thread runs one check, not a backlog.
        QCoreApplication::removePostedEvents(this, MemoryCheckEventType());
        return true;
    }
    return System::NVComponentBase::event(e);
}

void DeviceManager::SetActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    UpdateBacklightRequirement();
    Q_EMIT SignalActivate(active);
    // Memory is released on activation and on deactivation alike. Level 3 stays below the 4 at
    // which OnLowMemory closes other programs.
    FreeMemory(3);
}

void DeviceManager::UpdateBacklightRequirement()
{
    backlightWanted_ = false;
    for (const auto& consumer : ResolveList<IDeviceBacklightConsumer>())
        if (consumer && consumer->IsBacklightRequired()) {
            backlightWanted_ = true;
            break;
        }
    ApplyBacklightRule();
}

void DeviceManager::ApplyBacklightRule()
{
    const bool hold = active_ && backlightWanted_;
    // Acts on changes alone. Without a platform object backlightHeld_ is left as it was, so a
    // later call can still apply the rule.
    if (hold == backlightHeld_ || !platform_)
        return;
    backlightHeld_ = hold;
    if (hold)
        platform_->HoldBacklight();
    else
        platform_->ReleaseBacklight();
}

QString DeviceManager::PhoneModel()
{
    // The answer is cached, the fallback text included, so the registry is not asked again after
    // the first call.
    if (phoneModel_.isEmpty()) {
        QVariant value;
        const std::shared_ptr<platform::IRegistry> registry = platform::Registry();
        if (registry->ReadMachineKey(QStringLiteral("Ident"), QStringLiteral("OrigName"), value))
            phoneModel_ = value.toString().left(255);
        if (phoneModel_.isEmpty() && registry->ReadMachineKey(QStringLiteral("Ident"), QStringLiteral("Name"), value))
            phoneModel_ = value.toString().left(255);
        if (phoneModel_.isEmpty())
            phoneModel_ = QStringLiteral("UnknownDarez");
    }
    return phoneModel_;
}

bool DeviceManager::OnLowMemory(int level)
{
    if (level != 4 || !platform_)
        return false;
    return platform_->CloseOtherPrograms();
}

void DeviceManager::FreeMemory(int maxLevel)
{
    if (platform_)
        platform_->ReadMemoryStatus();
    System::IMemoryManagment::ReleaseTo(maxLevel);
}

bool DeviceManager::RunMemoryCheck()
{
    if (!platform_)
        return false;
    // Plenty of memory costs one status read.
    DeviceManagerPlatform::MemoryStatus status = platform_->ReadMemoryStatus(false);
    if (status.availablePhysical >= 16 * kMiB)
        return true;
    status = platform_->ReadMemoryStatus();
    if (status.heapInUse == 0 || status.heapPeak == 0)
        return false;
    // Peak minus use counts as room left in the heap: a peak of 40 MiB with 30 in use leaves 10,
    // enough to stop here.
    if (status.heapPeak - status.heapInUse >= 8 * kMiB)
        return true;
    const System::IMemoryManagment::Table handlers = System::IMemoryManagment::Instance();
    int level = 1;
    const auto callLevel = [&] {
        // The figures are read again just when CallLevel reports true; level rises in either case,
        // which ends both loops.
        if (System::IMemoryManagment::CallLevel(handlers, level))
            status = platform_->ReadMemoryStatus();
        ++level;
    };
    while (status.heapInUse > 48 * kMiB && level <= 3)
        callLevel();
    // Continues at the level where the first loop stopped. With 6 MiB available and a peak of 22
    // the sum is 28, below 32, so the next level is called; levels 4 to 6 are reached here alone.
    while (level <= 6 && status.availablePhysical + status.heapPeak < 32 * kMiB)
        callLevel();
    return true;
}

} // namespace Mobility
