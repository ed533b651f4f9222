/*
 * Builds translated texts for months, week days and data sizes. The tables hold English source
 * texts that are translated at each call, so a translator installed later takes effect.
 */
#include "core/Locale.h"

#include <QCoreApplication>

#include <cmath>

namespace Core {
namespace Locale {

QString MonthName(int month)
{
    // Each name with the comment it is looked up with.
    static const struct {
        const char* source;
        const char* comment;
    } names[] = {
        QT_TRANSLATE_NOOP3("Locale", "January", "Nominative"),   QT_TRANSLATE_NOOP3("Locale", "February", "Nominative"),
        QT_TRANSLATE_NOOP3("Locale", "March", "Nominative"),     QT_TRANSLATE_NOOP3("Locale", "April", "Nominative"),
        QT_TRANSLATE_NOOP3("Locale", "May", "Nominative"),       QT_TRANSLATE_NOOP3("Locale", "June", "Nominative"),
        QT_TRANSLATE_NOOP3("Locale", "July", "Nominative"),      QT_TRANSLATE_NOOP3("Locale", "August", "Nominative"),
        QT_TRANSLATE_NOOP3("Locale", "September", "Nominative"), QT_TRANSLATE_NOOP3("Locale", "October", "Nominative"),
        QT_TRANSLATE_NOOP3("Locale", "November", "Nominative"),  QT_TRANSLATE_NOOP3("Locale", "December", "Nominative"),
    };
    // Months count from 1, as in QDate; other values give an untranslated marker instead of a read
    // outside the table.
    if (month < 1 || month > 12)
        return QStringLiteral("INVALID MONTH");
    return QCoreApplication::translate("Locale", names[month - 1].source, names[month - 1].comment);
}

QString WeekDayName(int day)
{
    static const struct {
        const char* source;
        const char* comment;
    } names[] = {
        QT_TRANSLATE_NOOP3("Locale", "MO", "2-letter week day name"),
        QT_TRANSLATE_NOOP3("Locale", "TU", "2-letter week day name"),
        QT_TRANSLATE_NOOP3("Locale", "WE", "2-letter week day name"),
        QT_TRANSLATE_NOOP3("Locale", "TH", "2-letter week day name"),
        QT_TRANSLATE_NOOP3("Locale", "FR", "2-letter week day name"),
        QT_TRANSLATE_NOOP3("Locale", "SA", "2-letter week day name"),
        QT_TRANSLATE_NOOP3("Locale", "SU", "2-letter week day name"),
    };
    if (day < 1 || day > 7)
        return QStringLiteral("??");
    return QCoreApplication::translate("Locale", names[day - 1].source, names[day - 1].comment);
}

QString FormatMonthYear(const QDate& date)
{
    // The pattern is translated too, so a language can put the year first. An invalid date has
    // month 0 and year 0 and gives "INVALID MONTH 0".
    return QCoreApplication::translate("Locale", "%1 %2", "Date formatter (%1 = month (full word), %2 = year")
        .arg(MonthName(date.month()))
        .arg(date.year());
}

QString FormatDataSize(qint64 size)
{
    static const struct {
        const char* source;
        const char* comment;
    } units[] = {
        QT_TRANSLATE_NOOP3("Locale", "b", "Data size to string suffix"),
        QT_TRANSLATE_NOOP3("Locale", "Kb", "Data size to string suffix"),
        QT_TRANSLATE_NOOP3("Locale", "Mb", "Data size to string suffix"),
        QT_TRANSLATE_NOOP3("Locale", "Gb", "Data size to string suffix"),
    };
    int unit = 0;
    double value = static_cast<double>(size);
    // The limits for Mb and Gb lie at 0.8 of that unit: 0.8 * 1048576 is 838860.8. So 838860 still
    // gives "819.2 Kb", while 900000 gives "0.9 Mb". Negative sizes stay in bytes.
    if (size <= 1024) {
        unit = 0;
    } else if (size <= 838860) {
        unit = 1;
        value = size / 1024.0;
    } else if (size <= 858993459) {
        unit = 2;
        value = size / 1048576.0;
    } else {
        unit = 3;
        value = size / 1073741824.0;
    }
    qint64 whole = static_cast<qint64>(value);
    // Rounds to the nearest tenth. 2040 bytes are about 1.992 Kb, which gives 10 tenths, and the
    // carry below turns that into "2.0 Kb".
    int tenths = static_cast<int>(std::fmod(value, 1.0) * 10.0 + 0.5);
    if (tenths > 9) {
        whole += 1;
        tenths = 0;
    }
    const QString unitText = QCoreApplication::translate("Locale", units[unit].source, units[unit].comment);
    // The whole part and the tenths are separate arguments, so a translation can choose the
    // decimal sign.
    return QCoreApplication::translate("Locale", "%1.%2 %3", "Data size format with suffix")
        .arg(whole)
        .arg(tenths)
        .arg(unitText);
}

} // namespace Locale
} // namespace Core
