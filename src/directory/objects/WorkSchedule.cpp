/*
 * Parses the weekly hours of a branch from XML and tells which branches are open at a given
 * moment. A WorkSchedule is filled by its constructor and then only read, so the cache hands out
 * shared pointers to constant weeks. WorkScheduleCache first runs Ensure, which ties its arrays to
 * the current data file, and then Load, which parses a row on first request. The branch filter
 * maps branches to schedule rows, lets FilterSchedules test each row once and expands the open
 * rows back into branches. The current time comes from a replaceable clock under its own mutex.
 */
#include "directory/objects/WorkSchedule.h"

#include "core/QueryCache.h"

#include <tinyxml.h>

#include <algorithm>
#include <map>

namespace Directory {

namespace {

// The position in this array is the day number used throughout, with Monday at 0.
const char* const kLabels[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

std::mutex& ClockMutex()
{
    static std::mutex m;
    return m;
}

// Callers must hold ClockMutex while they touch the returned reference. An empty function stands
// for the system time.
std::function<QDateTime()>& Clock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

// 1440 wraps to 00:00, because QTime has no 24:00; an unset minute (-1) gives a null time.
QTime MinuteTime(int minute)
{
    if (minute < 0)
        return QTime();
    return QTime(0, 0).addSecs((minute % 1440) * 60);
}

// Seconds are dropped, so 17:59:59 is minute 1079 and still inside a period that ends at 18:00
// (1080).
int MinuteOf(const QDateTime& when)
{
    const QTime t = when.time();
    return t.hour() * 60 + t.minute();
}

// One shared instance, so that Day can return a reference even for a number outside the week.
const WorkSchedule::DayInfo& EmptyDay()
{
    static const WorkSchedule::DayInfo day;
    return day;
}

} // namespace

QDateTime ScheduleNow()
{
    std::function<QDateTime()> clock;
    {
        // The clock is copied under the lock and called after its release, so a clock that itself
        // calls SetScheduleClock does not deadlock.
        std::lock_guard<std::mutex> lock(ClockMutex());
        clock = Clock();
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

void SetScheduleClock(std::function<QDateTime()> clock)
{
    std::lock_guard<std::mutex> lock(ClockMutex());
    Clock() = std::move(clock);
}

bool WorkSchedule::Interval::Contains(int minute) const
{
    if (!IsValid())
        return false;
    // This has to precede the comparisons below, where 00:00-00:00 would contain no minute.
    if (IsAllDay())
        return true;
    // For 22:00-02:00 (1320 to 120), minutes 1380 and 60 are inside while 120 is not.
    if (to < from)
        return minute >= from || minute < to;
    return minute >= from && minute < to;
}

QTime WorkSchedule::Interval::From() const
{
    return MinuteTime(from);
}

QTime WorkSchedule::Interval::To() const
{
    return MinuteTime(to);
}

int WorkSchedule::DayNumber(const QString& label)
{
    for (int i = 0; i < 7; ++i)
        if (label == QLatin1String(kLabels[i]))
            return i;
    return -1;
}

int WorkSchedule::ParseTime(const QString& text)
{
    if (text.size() != 5 || text[2] != QLatin1Char(':'))
        return -1;
    // Each digit is checked because toInt also accepts a sign, which would let "+9:30" through.
    for (int i : {0, 1, 3, 4})
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return -1;
    const int hour = text.midRef(0, 2).toInt();
    const int minute = text.midRef(3, 2).toInt();
    if (hour == 24 && minute == 0)
        return 1440;
    if (hour > 23 || minute > 59)
        return -1;
    return hour * 60 + minute;
}

WorkSchedule::WorkSchedule(const QString& text)
{
    // The numbers are set before any early return, so even an empty week has its days numbered 0
    // to 6.
    for (int i = 0; i < 7; ++i)
        days_[i].number = i;
    if (text.isEmpty())
        return;
    TiXmlDocument doc;
    const QByteArray utf8 = text.toUtf8();
    doc.Parse(utf8.constData(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error())
        return;
    const TiXmlElement* root = doc.RootElement();
    if (!root)
        return;
    for (const TiXmlElement* day = root->FirstChildElement("day"); day; day = day->NextSiblingElement("day")) {
        const char* label = day->Attribute("label");
        if (!label)
            continue;
        const int number = DayNumber(QString::fromUtf8(label));
        if (number < 0)
            continue;
        DayInfo info;
        info.label = QString::fromUtf8(label);
        info.number = number;
        for (const TiXmlElement* p = day->FirstChildElement("working_hours"); p;
             p = p->NextSiblingElement("working_hours")) {
            const char* from = p->Attribute("from");
            const char* to = p->Attribute("to");
            Interval period;
            period.from = from ? ParseTime(QString::fromUtf8(from)) : -1;
            // A period without a readable start is dropped, and so is one starting at 24:00, which
            // ParseTime accepts for the sake of ends.
            if (period.from < 0 || period.from == 1440)
                continue;
            period.to = to ? ParseTime(QString::fromUtf8(to)) : -1;
            if (period.to < 0)
                period.to = 1440; // an unreadable end: to the end of the day
            info.periods.append(period);
        }
        if (!info.periods.isEmpty()) {
            // A copy is sorted, because periods itself keeps the document order.
            QVector<Interval> sorted = info.periods;
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const Interval& a, const Interval& b) { return a.from < b.from; });
            // 14:00-18:00 and 09:00-13:00 give work 540 to 1080 and rest 780 to 840. The end of
            // work is that of the period starting last, and gaps after the first are not recorded
            // in rest.
            info.work.from = sorted.front().from;
            info.work.to = sorted.back().to;
            if (sorted.size() > 1) {
                info.rest.from = sorted[0].to;
                info.rest.to = sorted[1].from;
            }
        }
        // A later element with the same label replaces the earlier day as a whole; their periods
        // are not merged.
        days_[number] = info;
    }
}

const WorkSchedule::DayInfo& WorkSchedule::Day(int number) const
{
    if (number < 0 || number > 6)
        return EmptyDay();
    return days_[number];
}

const WorkSchedule::DayInfo& WorkSchedule::DayForDate(const QDateTime& when) const
{
    // Qt counts Monday as 1 and Sunday as 7, and gives 0 for an invalid date, which becomes -1
    // here and so the empty day.
    return Day(when.date().dayOfWeek() - 1);
}

bool WorkSchedule::IsWorkingDay(int number) const
{
    // The constructor sets work only when at least one period was accepted, so a day that is
    // listed without readable hours is not a working day.
    return Day(number).work.IsValid();
}

bool WorkSchedule::HasWorkingDays() const
{
    for (int i = 0; i < 7; ++i)
        if (IsWorkingDay(i))
            return true;
    return false;
}

bool WorkSchedule::IsOpenAt(const QDateTime& when) const
{
    if (!when.isValid())
        return false;
    const DayInfo& day = DayForDate(when);
    const int minute = MinuteOf(when);
    for (const Interval& period : day.periods)
        if (period.Contains(minute))
            return true;
    return false;
}

// Label and number are ignored, so different days can be compared. Periods are compared in
// document order: the same hours listed in another order count as different.
bool WorkSchedule::SameHours(const DayInfo& a, const DayInfo& b)
{
    return a.work == b.work && a.rest == b.rest && a.periods == b.periods;
}

// ------------------------------------------------------------------ cache

WorkScheduleCache& WorkScheduleCache::Instance()
{
    static WorkScheduleCache cache;
    return cache;
}

// Weeks already handed out stay alive through their shared pointers. The mutex is recursive
// because Ensure calls this while holding it.
void WorkScheduleCache::Clear()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    weeks_.clear();
    filled_.clear();
    file_ = nullptr;
}

bool WorkScheduleCache::Ensure()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Core::QueryCachePtr cache = Core::GetQueryCache();
    if (!cache || !cache->DataFile())
        return false;
    if (file_ && file_ != cache->DataFile().get())
        Clear(); // another city: nothing of the old one is used
    // Once set up, the array holds at least slot 0, so an empty one means that no table has been
    // attached yet and the next call tries again.
    if (!weeks_.empty())
        return true;
    TarnData::table_directory* directory = cache->Directory();
    TarnData::tbl_wrk_time* table = directory ? directory->get_table<TarnData::tbl_wrk_time>() : nullptr;
    if (!table)
        return false;
    // Rows count from 1; the extra slot lets the row number serve directly as the index.
    const std::size_t rows = std::size_t(table->record_count()) + 1;
    weeks_.assign(rows, WorkSchedulePtr());
    filled_.assign(rows, false);
    file_ = cache->DataFile().get();
    return true;
}

// The caller must hold the mutex and have had true from Ensure, which sizes both arrays.
WorkSchedulePtr WorkScheduleCache::Load(int row)
{
    if (row <= 0 || std::size_t(row) >= weeks_.size())
        return WorkSchedulePtr();
    if (!filled_[std::size_t(row)]) {
        // Marked before reading, so a row without text is not queried again on every request.
        filled_[std::size_t(row)] = true;
        Core::QueryCachePtr cache = Core::GetQueryCache();
        TarnData::tbl_wrk_time::i_query* query = cache ? cache->GetQuery<Core::QuerySlot::WrkTime>() : nullptr;
        const char16_t* text = query ? query->schedule(std::uint32_t(row)) : nullptr;
        if (text && *text)
            weeks_[std::size_t(row)] = std::make_shared<const WorkSchedule>(QString::fromStdU16String(text));
    }
    return weeks_[std::size_t(row)];
}

WorkSchedulePtr WorkScheduleCache::Schedule(int row)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!Ensure())
        return WorkSchedulePtr();
    return Load(row);
}

bool WorkScheduleCache::FilterSchedules(QList<int>& rows, const QDateTime& when)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!Ensure())
        return false;
    QList<int> kept;
    // The order of the rows is kept, and rows itself is replaced only after the whole loop; a
    // false return above leaves it untouched.
    for (int row : rows) {
        WorkSchedulePtr week = Load(row);
        if (week && week->IsOpenAt(when))
            kept.append(row);
    }
    rows = kept;
    return true;
}

bool WorkScheduleCache::FilterOpenFilials(QList<int>& ids)
{
    // The time is taken once, so that all branches are judged at the same moment however long the
    // scan lasts.
    const QDateTime now = ScheduleNow();
    std::sort(ids.begin(), ids.end());
    Core::QueryCachePtr cache = Core::GetQueryCache();
    if (!cache)
        return false;
    {
        // Checked up front to avoid scanning every branch card in a city without working hours.
        // The lock is released again before the scan.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!Ensure())
            return false;
    }
    TarnData::tbl_fil::i_query_cardscan* card = cache->GetQuery<Core::QuerySlot::FilCardscan>();
    std::map<int, QList<int>> byRow;
    QList<int> order;
    for (int id : ids) {
        if (id <= 0 || !card->select(std::uint32_t(id)))
            continue;
        const int row = int(card->wrk_time());
        if (row <= 0)
            continue;
        QList<int>& list = byRow[row];
        // An empty list marks the first branch of a week, which fixes the place of that week in
        // the result.
        if (list.isEmpty())
            order.append(row);
        list.append(id);
    }
    if (!FilterSchedules(order, now))
        return false;
    // If branches 3 and 7 use row 2 and branch 5 uses row 9, order is 2, 9 and the result is 3, 7,
    // 5 when both weeks are open.
    QList<int> result;
    for (int row : order)
        result += byRow[row];
    ids = result;
    return true;
}

} // namespace Directory
