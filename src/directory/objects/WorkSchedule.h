#pragma once
// Working hours of a branch: the week read from the XML text of a "wrk_time"
// row, and the process-wide cache of those weeks by row that the open-now
// filter tests branches against.
//
// One model serves the branch card and the filter: a day keeps every period
// that its document lists, a period includes its start and excludes its end,
// an end before the start passes midnight, 00:00-00:00 and 00:00-24:00 mean
// the whole day, and days with unknown labels are left out.
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QTime>
#include <QVector>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace TarnData {
class tarn_data_file;
}

namespace Directory {

class WorkSchedule {
public:
    // A period in minutes since midnight; -1 when not set. The end may be
    // 1440 (24:00).
    struct Interval {
        int from = -1;
        int to = -1;
        bool IsValid() const { return from >= 0 && to >= 0; }
        bool IsAllDay() const { return IsValid() && from == 0 && (to == 0 || to == 1440); }
        // Start included, end excluded; an end before the start passes midnight.
        bool Contains(int minute) const;
        QTime From() const;
        QTime To() const;
        bool operator==(const Interval& o) const { return from == o.from && to == o.to; }
    };

    struct DayInfo {
        QString label;
        int number = 0; // 0 = Monday
        // From the first start to the last end, and the gap after the first
        // period (sorted by start); what the card shows.
        Interval work;
        Interval rest;
        // Every period of the day in document order.
        QVector<Interval> periods;
    };

    WorkSchedule() = default;
    // An empty or unreadable text gives a week without working days.
    explicit WorkSchedule(const QString& text);

    const DayInfo& Day(int number) const;
    const DayInfo& DayForDate(const QDateTime& when) const;
    bool IsWorkingDay(int number) const;
    bool HasWorkingDays() const;
    bool IsOpenAt(const QDateTime& when) const;
    static bool SameHours(const DayInfo& a, const DayInfo& b);

    // "Mon" 0 ... "Sun" 6 (exact); -1 for anything else.
    static int DayNumber(const QString& label);
    // "hh:mm" as minutes; "24:00" gives 1440; -1 when not a time.
    static int ParseTime(const QString& text);

private:
    DayInfo days_[7];
};

typedef std::shared_ptr<const WorkSchedule> WorkSchedulePtr;

// The clock that "now" of the open-now tests reads; tests replace it.
QDateTime ScheduleNow();
void SetScheduleClock(std::function<QDateTime()> clock);

// The weeks of the current city by "wrk_time" row, each parsed at most once
// per data file.
class WorkScheduleCache {
public:
    static WorkScheduleCache& Instance();

    // Keeps the ids of the branches open now, grouped by week (weeks in the
    // order their first branch comes in ascending id order, branches
    // ascending within a week). False, with the ids sorted but not
    // filtered, when the city has no working hours.
    bool FilterOpenFilials(QList<int>& ids);
    // Keeps the row ids whose week is open at that moment; false when the
    // city has no working hours.
    bool FilterSchedules(QList<int>& rows, const QDateTime& when);
    // The week of a row (parsed now when needed); empty for a row without one.
    WorkSchedulePtr Schedule(int row);
    void Clear();

private:
    bool Ensure();
    WorkSchedulePtr Load(int row);

    std::recursive_mutex mutex_;
    const TarnData::tarn_data_file* file_ = nullptr;
    std::vector<WorkSchedulePtr> weeks_;
    std::vector<bool> filled_;
};

} // namespace Directory
