// Working hours: the week of one "wrk_time" text, the card's questions, and
// the cache that tests many branches at once against the same model.
#include "DirectoryTestSupport.h"
#include "directory/objects/Filters.h"
#include "directory/objects/Organization.h"
#include "directory/objects/WorkSchedule.h"

#include <QElapsedTimer>

using namespace Directory;
using namespace DirectoryTest;

namespace {

// Wraps day elements in the root element; texts with another root count as having no hours.
QString Week(const QString& days)
{
    return QStringLiteral("<schedule>") + days + QStringLiteral("</schedule>");
}

// Writes one day with its periods in the order given. An empty list still writes the day element,
// which stands for a day listed without working hours.
QString Day(const char* label, std::initializer_list<std::pair<const char*, const char*>> periods)
{
    QString s = QStringLiteral("<day label=\"%1\">").arg(QLatin1String(label));
    for (const auto& p : periods)
        s += QStringLiteral("<working_hours from=\"%1\" to=\"%2\"/>").arg(QLatin1String(p.first), QLatin1String(p.second));
    return s + QStringLiteral("</day>");
}

// 14 December 2026 is a Monday.
QDateTime Monday(const char* hhmm)
{
    return QDateTime(QDate(2026, 12, 14), QTime::fromString(QLatin1String(hhmm), QStringLiteral("hh:mm")));
}

// Weekdays count from 0 for Monday to 6 for Sunday, the same numbering that Day() and
// IsWorkingDay() take.
QDateTime AtDay(int weekday, const char* hhmm)
{
    return Monday(hhmm).addDays(weekday);
}

} // namespace

TEST(WorkSchedule, OpenAtFollowsEveryPeriodOfTheDay)
{
    // The week mixes the shapes a day can have: a break, a period past midnight, 00:00 to 24:00,
    // equal start and end, two breaks, no hours, and an end at 24:00.
    const WorkSchedule w(Week(Day("Mon", {{"09:00", "13:00"}, {"14:00", "18:00"}}) +
                              Day("Tue", {{"22:00", "02:00"}}) + Day("Wed", {{"00:00", "24:00"}}) +
                              Day("Thu", {{"00:00", "00:00"}}) +
                              Day("Fri", {{"09:00", "12:00"}, {"13:00", "15:00"}, {"16:00", "19:00"}}) +
                              Day("Sat", {}) + Day("Sun", {{"10:00", "24:00"}})));
    // A start belongs to its period and an end does not: 09:00 is open and 13:00 is closed.
    // Tuesday's 22:00 to 02:00 is open at 23:00 and also at 01:30 of Tuesday itself, so the part
    // after midnight is counted on the day that lists it.
    const struct {
        int day;
        const char* at;
        bool open;
    } cases[] = {
        {0, "08:59", false}, {0, "09:00", true}, {0, "12:59", true}, {0, "13:00", false}, {0, "13:30", false},
        {0, "14:00", true},  {0, "17:59", true}, {0, "18:00", false},
        {1, "23:00", true},  {1, "01:30", true}, {1, "02:00", false}, {1, "12:00", false},
        {2, "00:00", true},  {2, "23:59", true},
        {3, "00:00", true},  {3, "12:00", true}, {3, "23:59", true},
        {4, "15:30", false}, {4, "16:00", true}, {4, "12:30", false}, {4, "18:59", true},
        {5, "12:00", false},
        {6, "23:59", true},  {6, "09:59", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(w.IsOpenAt(AtDay(c.day, c.at)), c.open) << "day " << c.day << " at " << c.at;

    EXPECT_TRUE(w.HasWorkingDays());
    EXPECT_FALSE(w.IsWorkingDay(5));
    // Thursday's 00:00 to 00:00 means the whole day, not an empty period, and gives the same
    // answer as Wednesday's 00:00 to 24:00.
    EXPECT_TRUE(w.Day(3).work.IsAllDay());
    EXPECT_TRUE(w.Day(2).work.IsAllDay());
    // What the card shows: the whole span and the first gap.
    EXPECT_EQ(w.Day(4).work.From(), QTime(9, 0));
    EXPECT_EQ(w.Day(4).work.To(), QTime(19, 0));
    // Friday has gaps at 12:00 to 13:00 and 15:00 to 16:00. The rest field holds just the first,
    // so open or closed has to be decided from the periods.
    EXPECT_EQ(w.Day(4).rest.From(), QTime(12, 0));
    EXPECT_EQ(w.Day(4).rest.To(), QTime(13, 0));
    EXPECT_EQ(w.Day(4).periods.size(), 3);
}

TEST(WorkSchedule, LabelsAndBrokenTexts)
{
    // Unknown labels are left out; they do not take Monday's place.
    const WorkSchedule odd(Week(Day("Mon", {{"09:00", "18:00"}}) + Day("mon", {{"00:00", "24:00"}}) +
                                Day("Monday", {{"20:00", "21:00"}})));
    // At 20:30 both odd labels would have made Monday open, while the valid one ends at 18:00.
    EXPECT_FALSE(odd.IsOpenAt(Monday("20:30")));
    EXPECT_TRUE(odd.IsOpenAt(Monday("10:00")));
    // A period without a readable start is skipped; the next one still counts.
    const WorkSchedule bad(Week(Day("Mon", {{"9:00", "12:00"}, {"14:00", "18:00"}})));
    // "9:00" lacks the leading zero and is not accepted as a time, so its period is dropped and
    // 10:00 counts as closed.
    EXPECT_FALSE(bad.IsOpenAt(Monday("10:00")));
    EXPECT_TRUE(bad.IsOpenAt(Monday("15:00")));
    // Periods in reverse document order.
    const WorkSchedule reversed(Week(Day("Mon", {{"14:00", "18:00"}, {"09:00", "13:00"}})));
    EXPECT_TRUE(reversed.IsOpenAt(Monday("10:00")));
    EXPECT_TRUE(reversed.IsOpenAt(Monday("15:00")));
    // The gap starts at 13:00 only if the periods are put in time order first; in document order
    // the first end would be 18:00.
    EXPECT_EQ(reversed.Day(0).rest.From(), QTime(13, 0));

    // Unusable texts produce a week without working days, so callers can ask their questions
    // without a separate error path.
    for (const QString& text : {QString(), QStringLiteral("<broken"), QStringLiteral("<a/>"), QStringLiteral("no xml")}) {
        const WorkSchedule w(text);
        EXPECT_FALSE(w.HasWorkingDays()) << text.toStdString();
        EXPECT_FALSE(w.IsOpenAt(Monday("12:00")));
    }
    // Times are minutes since midnight: 24:00 is accepted as 1440, and 07:05 is 7 * 60 + 5 = 425.
    // A text that is no time gives -1, which cannot be mistaken for midnight.
    EXPECT_EQ(WorkSchedule::ParseTime(QStringLiteral("24:00")), 1440);
    EXPECT_EQ(WorkSchedule::ParseTime(QStringLiteral("23:60")), -1);
    EXPECT_EQ(WorkSchedule::ParseTime(QStringLiteral("07:05")), 425);
}

namespace {

// A city of branches 1..n whose "wrk_time" rows are given per branch.
fixtures::city::city_data HoursCity(const std::vector<QString>& weeks, const std::vector<std::uint32_t>& rowOfBranch)
{
    using namespace fixtures::city;
    city_data c;
    org_row org;
    org.name = u"Org";
    c.org.push_back(org);
    for (const QString& w : weeks)
        c.wrk_time.push_back(w.toStdU16String());
    // Rows are numbered from 1 in the order of weeks, and 0 means the branch has no hours. The
    // branch's own id is its position in this list plus one.
    for (std::uint32_t row : rowOfBranch) {
        fil_row f;
        f.org = 1;
        f.wrk_time = row;
        c.fil.push_back(f);
    }
    return c;
}

class ScheduleCity : public DirectoryFixture {};

} // namespace

TEST_F(ScheduleCity, OpenNowFilterGroupsBranchesByWeek)
{
    const QString day = Week(Day("Mon", {{"09:00", "18:00"}}));
    const QString night = Week(Day("Mon", {{"20:00", "08:00"}}));
    // Branches 1..6: rows 2, 1, 0 (none), 2, 3 (broken), 1.
    Open(HoursCity({day, night, QStringLiteral("<oops")}, {2, 1, 0, 2, 3, 1}));
    // Replaces the current time, so the result does not depend on the day the test is run.
    SetScheduleClock([] { return Monday("21:00"); });
    // The ids are out of order, and 99 names no branch. On Monday at 21:00 only row 2 is open,
    // which belongs to branches 1 and 4; the rest drop out and the result is ascending.
    QList<int> ids = {6, 4, 3, 2, 1, 5, 99};
    ASSERT_TRUE(WorkScheduleCache::Instance().FilterOpenFilials(ids));
    EXPECT_EQ(ids, (QList<int>{1, 4}));

    SetScheduleClock([] { return Monday("10:00"); });
    ids = {6, 4, 3, 2, 1, 5};
    ASSERT_TRUE(WorkScheduleCache::Instance().FilterOpenFilials(ids));
    // At 10:00 the day row 1 is open instead, leaving branches 2 and 6. This second call also
    // shows that the first answer was not kept for the new time.
    EXPECT_EQ(ids, (QList<int>{2, 6}));

    // The card's answer for a branch agrees with the filter's.
    OrganizationFilialPtr branch = GetOrganizationFilial(2);
    ASSERT_TRUE(branch && branch->Schedule());
    EXPECT_TRUE(branch->Schedule()->IsOpenAt(Monday("10:00")));
    EXPECT_FALSE(branch->Schedule()->IsOpenAt(Monday("21:00")));
    // A branch with row 0 has no schedule object at all, so callers must test for null before
    // asking it anything.
    EXPECT_FALSE(GetOrganizationFilial(3)->Schedule());
}

TEST_F(ScheduleCity, CityWithoutHoursCannotFilter)
{
    fixtures::city::city_data c = HoursCity({}, {0, 0, 0});
    Open(c);
    QList<int> ids = {3, 1, 2};
    // False means that nothing could be told, not that all branches are closed, so the list keeps
    // its ids and is only sorted.
    EXPECT_FALSE(WorkScheduleCache::Instance().FilterOpenFilials(ids));
    EXPECT_EQ(ids, (QList<int>{1, 2, 3}));

    FilterWorkTime filter;
    filter.SetItem(1, true);
    ids = {3, 1, 2};
    filter.NarrowIds(OrganizationFilial::StaticType(), ids);
    // The filter turns the same situation into an empty list and sets a flag, which lets a caller
    // tell "no hours known" from "nothing open".
    EXPECT_TRUE(ids.isEmpty());
    EXPECT_TRUE(filter.CouldNotFilter());
    // Without a city nothing can be told either.
    dataFile_->Close();
    ids = {1};
    EXPECT_FALSE(WorkScheduleCache::Instance().FilterOpenFilials(ids));
}

TEST_F(ScheduleCity, OpenNowOverThousandsOfBranches)
{
    std::vector<QString> weeks;
    // One week per hour of the day; for hour 23 the remainder makes the end 00:00, a period that
    // runs to midnight. The temporary byte arrays live until the whole expression ends, so Day can
    // still read their pointers.
    for (int h = 0; h < 24; ++h)
        weeks.push_back(Week(Day("Mon", {{QString::asprintf("%02d:00", h).toLatin1().constData(),
                                          QString::asprintf("%02d:00", (h + 1) % 24).toLatin1().constData()}})));
    std::vector<std::uint32_t> rows;
    for (std::uint32_t i = 0; i < 5000; ++i)
        rows.push_back(i % 24 + 1);
    Open(HoursCity(weeks, rows));
    SetScheduleClock([] { return Monday("07:30"); });
    QList<int> ids;
    // The ids go in descending, so the final order check cannot pass on the input's own order.
    for (int i = 5000; i >= 1; --i)
        ids.append(i);
    // 5000 is 208 * 24 + 8, so each row has 208 branches and the first eight rows have one more.
    // Row 8 is among them, which makes 209 open branches.
    ASSERT_TRUE(WorkScheduleCache::Instance().FilterOpenFilials(ids));
    // Branch i has row (i - 1) % 24 + 1, open from hour (i - 1) % 24: 07:00-08:00 is row 8.
    ASSERT_EQ(ids.size(), 5000 / 24 + (5000 % 24 >= 8 ? 1 : 0));
    for (int id : ids)
        EXPECT_EQ((id - 1) % 24, 7) << id;
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}
