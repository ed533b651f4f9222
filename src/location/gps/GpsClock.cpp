#include "location/gps/GpsClock.h"

#include "platform/variant_time.h"

#include <chrono>
#include <thread>

namespace nvLocation {
namespace {

class SystemGpsClock : public IGpsClock {
public:
    QDateTime LocalNow() override { return QDateTime::currentDateTime(); }
    QDateTime UtcNow() override { return QDateTime::currentDateTimeUtc(); }
    int PortReadWaitMs() override { return 1000; }
    void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

std::shared_ptr<IGpsClock> MakeSystemGpsClock()
{
    return std::make_shared<SystemGpsClock>();
}

platform::ServiceSlot<IGpsClock>& ClockSlot()
{
    static platform::ServiceSlot<IGpsClock> slot(&MakeSystemGpsClock);
    return slot;
}

} // namespace

std::shared_ptr<IGpsClock> GpsClock()
{
    return ClockSlot().Get();
}

std::shared_ptr<IGpsClock> InstallGpsClock(std::shared_ptr<IGpsClock> clock)
{
    return ClockSlot().Install(std::move(clock));
}

double ToVariant(const QDateTime& time)
{
    double variant = 0;
    if (!platform::DateTimeToVariantTime(time, variant))
        return 0;
    return variant;
}

double LocalNowVariant()
{
    return ToVariant(GpsClock()->LocalNow());
}

double UtcNowVariant()
{
    return ToVariant(GpsClock()->UtcNow());
}

} // namespace nvLocation
