// Translatable names of months and week days, a month-and-year text and a
// human-readable data size.
#pragma once

#include <QDate>
#include <QString>
#include <QtGlobal>

namespace Core {
namespace Locale {

QString MonthName(int month);      // 1..12
QString WeekDayName(int day);      // 1 = Monday .. 7
QString FormatMonthYear(const QDate& date);
QString FormatDataSize(qint64 size);

} // namespace Locale
} // namespace Core
