#pragma once
// Device power: holding the display backlight on, resetting the system idle
// timer, the system's idle time-outs, and asking the shell to close
// background programs until some memory is free. Linux: the backlight and
// idle timer are left to the desktop (holding succeeds, nothing is done),
// no idle time-outs are known and no program is closed.
#include "platform/service.h"

#include <cstdint>
#include <vector>

namespace platform {

class IDevicePower {
public:
    virtual ~IDevicePower() = default;
    // Keeps the backlight at full power; false with the platform's error
    // code when it cannot.
    virtual bool HoldBacklight(int& error) = 0;
    virtual void ReleaseBacklight() = 0;
    virtual void ResetIdleTimer() = 0;
    // The battery, external-power and wake-up idle time-outs in seconds that
    // the system knows (missing ones are left out).
    virtual std::vector<int> IdleTimeoutsSeconds() = 0;
    // Asks the shell to close background programs until the bytes are free;
    // true when the shell reports success.
    virtual bool CloseBackgroundPrograms(std::uint64_t bytes) = 0;
};

std::shared_ptr<IDevicePower> DevicePower();
std::shared_ptr<IDevicePower> InstallDevicePower(std::shared_ptr<IDevicePower> power);
using ScopedDevicePower = ScopedService<IDevicePower, InstallDevicePower>;

std::shared_ptr<IDevicePower> MakeSystemDevicePower();

} // namespace platform
