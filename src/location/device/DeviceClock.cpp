/*
 * Hands out one process-wide IDeviceClock through a service slot, whose factory makes a clock over
 * std::chrono::steady_clock and whose content InstallDeviceClock can replace.
 */
#include "location/device/DeviceClock.h"

#include <chrono>

namespace Mobility {
namespace device_clock_detail {

class SteadyClock : public IDeviceClock {
public:
    std::int64_t NowMs() override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

std::shared_ptr<IDeviceClock> MakeSteadyClock()
{
    return std::make_shared<SteadyClock>();
}

platform::ServiceSlot<IDeviceClock>& Slot()
{
    // Allocated once and not deleted, so code that runs during static destruction can still reach
    // the slot.
    static platform::ServiceSlot<IDeviceClock>* const slot = new platform::ServiceSlot<IDeviceClock>(&MakeSteadyClock);
    return *slot;
}

} // namespace device_clock_detail

std::shared_ptr<IDeviceClock> DeviceClock()
{
    return device_clock_detail::Slot().Get();
}

std::shared_ptr<IDeviceClock> InstallDeviceClock(std::shared_ptr<IDeviceClock> clock)
{
    return device_clock_detail::Slot().Install(std::move(clock));
}

} // namespace Mobility
