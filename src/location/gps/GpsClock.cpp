#include "location/gps/GpsClock.h"

#include "platform/variant_time.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace nvLocation {
namespace {

// The local wall clock with its offset from UTC. Every fix is stamped with
// it on the reader thread: localtime_r takes the zone the process has loaded
// (the toolkit loads it again at each of its own local-time conversions)
// instead of looking the zone file up again, several times, for every fix.
QDateTime CurrentLocalTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    if (!localtime_r(&now.tv_sec, &local))
        return QDateTime::currentDateTime();
    // A leap second is shown as the last second of its minute.
    const QTime time(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), int(now.tv_nsec / 1000000));
    return QDateTime(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday), time, Qt::OffsetFromUTC,
                     int(local.tm_gmtoff));
}

class SystemGpsClock : public IGpsClock {
public:
    QDateTime LocalNow() override { return CurrentLocalTime(); }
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
