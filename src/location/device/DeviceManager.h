#pragma once
// The device manager: whether the program is the active application, the
// display backlight while a screen needs it, the phone model, and the
// memory watch. A monitor thread wakes the GUI thread every five seconds;
// the check there calls the low-memory handlers level by level when memory
// runs short and, as a last resort, asks the shell to close other programs.
#include "System/ComponentBase.h"
#include "System/DeviceInterfaces.h"
#include "gui/Basic/LowMemory.h"

#include <QEvent>
#include <QObject>
#include <QTimer>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class QThread;

namespace Mobility {

class DeviceManager;

// What the device manager asks of the platform: backlight and idle timer,
// closing other programs, the memory status.
class DeviceManagerPlatform : public QObject {
    Q_OBJECT
public:
    struct MemoryStatus {
        std::int64_t availablePhysical = 0;
        std::int64_t heapPeak = 0;
        std::int64_t heapInUse = 0;
    };

    explicit DeviceManagerPlatform(DeviceManager* owner);
    ~DeviceManagerPlatform() override;

    // The heap figures are read only when asked for.
    MemoryStatus ReadMemoryStatus(bool withHeap = true);
    void HoldBacklight();
    void ReleaseBacklight();
    // The shell request, at most once a minute and only while active.
    bool CloseOtherPrograms();
    int InactivityTimeoutMs() const { return inactivityTimeout_; }
    bool IdleTimerRunning() const { return idleTimer_.isActive(); }

public Q_SLOTS:
    void ResetInactivityTimeout();

private:
    DeviceManager* owner_;
    bool powerRequirement_ = false;
    std::int64_t lastCloseRequest_;
    QTimer idleTimer_;
    int inactivityTimeout_ = 10000;
};

class DeviceManager : public System::NVComponentBase,
                      public System::IMemoryManagment,
                      public System::IMemoryManagment::LowMemoryHandler,
                      public IDeviceManager,
                      public IPhoneModelProvider {
    Q_OBJECT
public:
    DeviceManager();
    ~DeviceManager() override;

    void Initialize() override;
    void Activate() override;
    void Deactivate() override;

    void SetActive(bool active) override;
    void UpdateBacklightRequirement() override;
    bool IsActive() override { return active_; }
    QString PhoneModel() override;

    // The memory check (answers whether memory is fine or was released).
    void CheckMemory() override { RunMemoryCheck(); }
    bool RunMemoryCheck();
    // Level 4: asks the shell to close other programs.
    bool OnLowMemory(int level) override;
    // Calls the handlers of levels 1 to maxLevel.
    virtual void FreeMemory(int maxLevel);

    bool BacklightHeld() const { return backlightHeld_; }
    DeviceManagerPlatform* Platform() const { return platform_.get(); }

    // The posted event that runs a memory check on the GUI thread.
    static QEvent::Type MemoryCheckEventType();

Q_SIGNALS:
    void SignalActivate(bool active);
    void SignalScreenStatus(bool on);
    void SignalBatteryStatus(bool low);

protected:
    bool event(QEvent* event) override;

private:
    void ApplyBacklightRule();

    std::unique_ptr<QThread> monitorThread_;
    // Shared with the monitor thread: its stop flag and wake-up.
    struct MonitorControl {
        std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
    };
    std::shared_ptr<MonitorControl> monitor_;
    std::shared_ptr<DeviceManagerPlatform> platform_;
    bool active_ = false;
    bool backlightWanted_ = false;
    bool backlightHeld_ = false;
    QString phoneModel_;
};

} // namespace Mobility
