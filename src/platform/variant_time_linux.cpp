/*
 * Converts between Qt dates and day counts from a fixed epoch, with the whole part and the time of
 * day handled separately in both directions. A failed conversion returns false and leaves the
 * caller's output untouched.
 */
#include "platform/variant_time.h"

#include <cmath>

namespace platform {
namespace {

const QDate kEpoch(1899, 12, 30);
const double kMin = -657434.0;          // 0100-01-01
const double kMax = 2958465.99999999;   // 9999-12-31 23:59:59

} // namespace

bool DateToVariantTime(const QDate& date, double& variant)
{
    if (!date.isValid() || date.year() < 100 || date.year() > 9999)
        return false;
    variant = static_cast<double>(kEpoch.daysTo(date));
    return true;
}

bool DateTimeToVariantTime(const QDateTime& time, double& variant)
{
    double day = 0;
    if (!time.isValid() || !DateToVariantTime(time.date(), day))
        return false;
    const double fraction = time.time().msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the fraction counts away from zero, like the whole days.
    variant = day < 0 ? day - fraction : day + fraction;
    return true;
}

bool VariantTimeToDateTime(double variant, QDateTime& time)
{
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    if (!(variant >= kMin && variant <= kMax))
        return false;
    const double whole = std::trunc(variant);
    // The sign belongs to the day alone: -1.25 splits into day -1 and 0.25, which is 1899-12-29
    // 06:00.
    const double fraction = std::fabs(variant - whole);
    QDate date = kEpoch.addDays(static_cast<qint64>(whole));
    // Rounds because most milliseconds have no exact binary fraction; truncating could lose one.
    int msecs = static_cast<int>(std::llround(fraction * 86400000.0));
    if (msecs >= 86400000) {
        msecs -= 86400000;
        date = date.addDays(whole < 0 ? -1 : 1);
    }
    time = QDateTime(date, QTime::fromMSecsSinceStartOfDay(msecs));
    return true;
}

} // namespace platform
