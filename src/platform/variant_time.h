#pragma once
// Variant (OLE automation) dates: days since 1899-12-30 00:00, the fraction
// being the time of day.
#include <QDate>
#include <QDateTime>

namespace platform {

// Midnight of a calendar date as a variant date; false for an invalid date.
bool DateToVariantTime(const QDate& date, double& variant);
// A date and time (taken as it is, without time-zone shift) as a variant date.
bool DateTimeToVariantTime(const QDateTime& time, double& variant);
// A variant date back to a date and time; false for values outside the
// range of dates (years 100 to 9999).
bool VariantTimeToDateTime(double variant, QDateTime& time);

} // namespace platform
