#pragma once
// The monotonic clock of the device services (the minute between two
// requests to close other programs); tests install one they move by hand.
#include "platform/service.h"

#include <cstdint>

namespace Mobility {

class IDeviceClock {
public:
    virtual ~IDeviceClock() = default;
    // Milliseconds of a monotonic clock.
    virtual std::int64_t NowMs() = 0;
};

std::shared_ptr<IDeviceClock> DeviceClock();
std::shared_ptr<IDeviceClock> InstallDeviceClock(std::shared_ptr<IDeviceClock> clock);
using ScopedDeviceClock = platform::ScopedService<IDeviceClock, InstallDeviceClock>;

} // namespace Mobility
