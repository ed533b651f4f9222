#include "location/gps/GpsClock.h"

#include "platform/variant_time.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

namespace nvLocation {
namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day)
{
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Variant day 0 is 1899-12-30, 25,569 days before 1970-01-01.
constexpr std::int64_t kVariantEpochDays = 25569;
constexpr std::int64_t kDayMs = 86400000;

// The variant date of whole local days since 1970 and the thousandths of
// that day, as DateTimeToVariantTime makes it of the same date and time.
double VariantOfDay(std::int64_t days, std::int64_t msOfDay)
{
    const double day = double(days + kVariantEpochDays);
    const double fraction = double(msOfDay) / double(kDayMs);
    return day < 0 ? day - fraction : day + fraction;
}

// The local wall clock with its offset from UTC: localtime_r takes the zone
// the process has loaded (the toolkit loads it again at each of its own
// local-time conversions) instead of looking the zone file up again.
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

// Every fix is stamped with the local time, on the reader thread and again
// when the GUI thread ages it: the local wall clock's distance from the
// system clock is looked up once per second of the system clock and shared
// by both. A second and its distance are packed into one word: the second
// in the upper bits, the distance (well within +-2^19 s) in the lower 20.
class LocalOffsetCache {
public:
    // Seconds to add to the system clock's second for the local wall clock's
    // (a leap second shown as the 59th, as CurrentLocalTime shows it).
    bool Offset(std::int64_t second, std::int64_t& offset)
    {
        const std::uint64_t packed = packed_.load(std::memory_order_relaxed);
        if (packed != 0 && std::int64_t(packed >> kOffsetBits) == second) {
            offset = std::int64_t(packed & kOffsetMask) - kOffsetBias;
            return true;
        }
        const time_t t = time_t(second);
        tm local{};
        if (!localtime_r(&t, &local))
            return false;
        const std::int64_t wall = DaysFromCivil(std::int64_t(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday) * 86400 +
                                  local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59);
        offset = wall - second;
        if (second > 0 && second < (std::int64_t(1) << 43) && offset > -kOffsetBias && offset < kOffsetBias)
            packed_.store((std::uint64_t(second) << kOffsetBits) | std::uint64_t(offset + kOffsetBias),
                          std::memory_order_relaxed);
        return true;
    }

private:
    static constexpr int kOffsetBits = 20;
    static constexpr std::int64_t kOffsetBias = std::int64_t(1) << (kOffsetBits - 1);
    static constexpr std::uint64_t kOffsetMask = (std::uint64_t(1) << kOffsetBits) - 1;
    std::atomic<std::uint64_t> packed_{0};
};

double CurrentLocalVariant()
{
    static LocalOffsetCache cache;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::int64_t offset = 0;
    if (!cache.Offset(std::int64_t(now.tv_sec), offset))
        return ToVariant(QDateTime::currentDateTime());
    const std::int64_t wall = std::int64_t(now.tv_sec) + offset;
    std::int64_t days = wall / 86400;
    if (wall % 86400 < 0)
        --days;
    const std::int64_t ms = (wall - days * 86400) * 1000 + now.tv_nsec / 1000000;
    // Years 100 to 9999, as DateTimeToVariantTime takes them.
    if (days < DaysFromCivil(100, 1, 1) || days > DaysFromCivil(9999, 12, 31))
        return 0;
    return VariantOfDay(days, ms);
}

class SystemGpsClock : public IGpsClock {
public:
    QDateTime LocalNow() override { return CurrentLocalTime(); }
    double LocalNowVariant() override { return CurrentLocalVariant(); }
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
    static platform::ServiceSlot<IGpsClock>* const slot = new platform::ServiceSlot<IGpsClock>(&MakeSystemGpsClock);
    return *slot;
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

double IGpsClock::LocalNowVariant()
{
    return ToVariant(LocalNow());
}

double FieldsToVariant(int year, int month, int day, int hour, int minute, int second, int ms)
{
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59 || ms < 0 || ms > 999)
        return 0;
    static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > kMonthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0))
        return 0;
    return VariantOfDay(DaysFromCivil(year, month, day), ((hour * 60 + minute) * 60 + second) * 1000 + ms);
}

double LocalNowVariant()
{
    return GpsClock()->LocalNowVariant();
}

double UtcNowVariant()
{
    return ToVariant(GpsClock()->UtcNow());
}

} // namespace nvLocation
