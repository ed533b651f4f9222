#include "core/Locale.h"

#include <QCoreApplication>

#include <cmath>

namespace Core {
namespace Locale {

QString MonthName(int month)
{
    static const char* const names[] = { QT_TRANSLATE_NOOP("Locale", "January"),
                                         QT_TRANSLATE_NOOP("Locale", "February"),
                                         QT_TRANSLATE_NOOP("Locale", "March"),
                                         QT_TRANSLATE_NOOP("Locale", "April"),
                                         QT_TRANSLATE_NOOP("Locale", "May"),
                                         QT_TRANSLATE_NOOP("Locale", "June"),
                                         QT_TRANSLATE_NOOP("Locale", "July"),
                                         QT_TRANSLATE_NOOP("Locale", "August"),
                                         QT_TRANSLATE_NOOP("Locale", "September"),
                                         QT_TRANSLATE_NOOP("Locale", "October"),
                                         QT_TRANSLATE_NOOP("Locale", "November"),
                                         QT_TRANSLATE_NOOP("Locale", "December") };
    if (month < 1 || month > 12)
        return QStringLiteral("INVALID MONTH");
    return QCoreApplication::translate("Locale", names[month - 1], "Nominative");
}

QString WeekDayName(int day)
{
    static const char* const names[] = { "MO", "TU", "WE", "TH", "FR", "SA", "SU" };
    if (day < 1 || day > 7)
        return QStringLiteral("??");
    return QCoreApplication::translate("Locale", names[day - 1], "2-letter week day name");
}

QString FormatMonthYear(const QDate& date)
{
    return QCoreApplication::translate("Locale", "%1 %2", "Date formatter (%1 = month (full word), %2 = year")
        .arg(MonthName(date.month()))
        .arg(date.year());
}

QString FormatDataSize(qint64 size)
{
    const char* unit = "b";
    double value = static_cast<double>(size);
    if (size <= 1024) {
        unit = "b";
    } else if (size <= 838860) {
        unit = "Kb";
        value = size / 1024.0;
    } else if (size <= 858993459) {
        unit = "Mb";
        value = size / 1048576.0;
    } else {
        unit = "Gb";
        value = size / 1073741824.0;
    }
    qint64 whole = static_cast<qint64>(value);
    int tenths = static_cast<int>(std::fmod(value, 1.0) * 10.0 + 0.5);
    if (tenths > 9) {
        whole += 1;
        tenths = 0;
    }
    const QString unitText = QCoreApplication::translate("Locale", unit, "Data size to string suffix");
    return QCoreApplication::translate("Locale", "%1.%2 %3", "Data size format with suffix")
        .arg(whole)
        .arg(tenths)
        .arg(unitText);
}

} // namespace Locale
} // namespace Core
