#include "location/gps/GpsClock.h"
#include "location/gps/GpsProvider.h"
#include "location/gps/NmeaFilter.h"

#include "fixtures/nmea_writer.h"
#include "location_doubles.h"
#include "platform/variant_time.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <string>
#include <ctime>
#include <thread>
#include <chrono>
#include <cmath>

namespace nmea_filter_test {

namespace nmea = fixtures::nmea;

class Lines : public CStreamLineFilter {
public:
    explicit Lines(std::uint32_t limit = 0) : CStreamLineFilter(limit) {}
    void Feed(const std::string& bytes) { CStreamLineFilter::Feed(bytes.data(), bytes.size()); }
    std::vector<std::string> lines;

protected:
    void OnLine(const std::string& line) override { lines.push_back(line); }
};

class Filter : public nvLocation::CGPSFilter {
public:
    void Feed(const std::string& bytes) { CStreamLineFilter::Feed(bytes.data(), bytes.size()); }
    // Feeds whole sentences after a first line end.
    void Sentences(const std::vector<std::string>& sentences) { Feed("\r\n" + nmea::Stream(sentences)); }
    std::vector<nvLocation::Data::Location> fixes;
    std::vector<std::pair<nvLocation::Data::SignalSources, int>> cycles;
    std::vector<int> inUse; // counts of satellites in use from GGA
    std::vector<bool> statuses; // fix statuses while nothing else tells use

protected:
    void OnSatellitesInUse(int count) override { inUse.push_back(count); }
    void OnFixStatus(bool valid) override { statuses.push_back(valid); }
    void OnSatellites(const nvLocation::Data::SignalSources& satellites, int used) override
    {
        cycles.emplace_back(satellites, used);
    }
    void OnLocation(const nvLocation::Data::Location& location) override { fixes.push_back(location); }
};

std::vector<nmea::Satellite> Satellites(int n)
{
    std::vector<nmea::Satellite> out;
    for (int i = 0; i < n; ++i)
        out.push_back({i + 1, 10 + i, 100 + i, 30 + i});
    return out;
}

// Satellite messages and the list they publish ("*": used).
struct SatelliteCase {
    const char* what;
    std::vector<std::string> bodies;
    std::vector<std::string> ids;
};

// The one satellite list that a GSA (its body given) and then the satellite
// messages publish, "*" marking the used ones, whose count must agree with
// the list; "(nothing)" when no list comes.
std::vector<std::string> PublishedList(const std::string& gsa, const std::vector<std::string>& bodies)
{
    std::vector<std::string> sentences = {nmea::Sentence(gsa)};
    for (const std::string& body : bodies)
        sentences.push_back(nmea::Sentence(body));
    sentences.push_back(nmea::Sentence("GPZDA,081411.000,26,05,2014,,"));
    Filter f;
    f.Sentences(sentences);
    if (f.cycles.empty())
        return {"(nothing)"};
    EXPECT_EQ(f.cycles.size(), 1u);
    std::vector<std::string> ids;
    int used = 0;
    for (const auto& s : f.cycles[0].first) {
        ids.push_back(QString::fromStdU16String(s.id).toStdString() + (s.used ? "*" : ""));
        used += s.used;
    }
    EXPECT_EQ(f.cycles[0].second, used);
    return ids;
}

QDateTime FromVariant(double variant)
{
    QDateTime time;
    platform::VariantTimeToDateTime(variant, time);
    return time;
}

// The process's time zone set to a POSIX rule for as long as it lives.
class ScopedZone {
public:
    explicit ScopedZone(const char* rule)
    {
        const char* before = std::getenv("TZ");
        had_ = before != nullptr;
        saved_ = before ? before : "";
        setenv("TZ", rule, 1);
        tzset();
    }
    ~ScopedZone()
    {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string saved_;
};

class NmeaFilterTest : public ::testing::Test {
protected:
    nvLocation::ScopedGpsClock clock{std::make_shared<location_test::StillClock>()};
};

// A satellite list as its ids, each used one marked with "*".
std::vector<std::string> Ids(const nvLocation::Data::SignalSources& list)
{
    std::vector<std::string> out;
    for (const auto& s : list)
        out.push_back(QString::fromStdU16String(s.id).toStdString() + (s.used ? "*" : ""));
    return out;
}

} // namespace nmea_filter_test

using namespace nmea_filter_test;

TEST(LineSplitter, DropsTheFirstPartialLineAndMakesNoEmptyLines)
{
    Lines l;
    l.Feed("tail of a line\r\n\r\nfirst\rsec");
    l.Feed("ond\n\n\nthird");
    EXPECT_THAT(l.lines, ::testing::ElementsAre("first", "second"));
    l.Feed("\n");
    EXPECT_THAT(l.lines, ::testing::ElementsAre("first", "second", "third"));

    Lines never;
    never.Feed("$GPRMC,no line end ever came");
    EXPECT_TRUE(never.lines.empty());
}

TEST(LineSplitter, DropsLinesOverItsLimitWhole)
{
    Lines l(10); // raised to 256
    l.Feed("\n" + std::string(256, 'a') + "\n" + std::string(257, 'b') + "\nshort\n");
    ASSERT_EQ(l.lines.size(), 2u);
    EXPECT_EQ(l.lines[0].size(), 256u);
    EXPECT_EQ(l.lines[1], "short");
}

TEST(NmeaWriter, WritesATypicalSentenceByteForByte)
{
    EXPECT_EQ(nmea::Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), location_test::kExampleRmc);
    EXPECT_EQ(nmea::RmcSentence(nmea::Rmc()), location_test::kExampleRmc);
    EXPECT_TRUE(nvLocation::CGPSFilter::IsValidSentence(location_test::kExampleRmc));
    EXPECT_FALSE(nvLocation::CGPSFilter::IsValidSentence(nmea::WithBadChecksum(location_test::kExampleRmc)));
    // Lower-case checksum digits are accepted.
    EXPECT_TRUE(nvLocation::CGPSFilter::IsValidSentence(nmea::Sentence("GPZDA,1") + ""));
    EXPECT_TRUE(nvLocation::CGPSFilter::IsValidSentence(
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6a"));
    // A wrong checksum is refused under every talker.
    EXPECT_FALSE(nvLocation::CGPSFilter::IsValidSentence("$GLGSV,1*00"));
}

TEST_F(NmeaFilterTest, ATypicalRmcSentenceGivesItsFix)
{
    Filter f;
    f.Feed(std::string("\n") + location_test::kExampleRmc + "\r\n");
    ASSERT_EQ(f.fixes.size(), 1u);
    const nvLocation::Data::Location& l = f.fixes[0];
    EXPECT_NEAR(*l.latitude, 48.1173, 1e-12);
    EXPECT_NEAR(*l.longitude, 11.516666666666667, 1e-12);
    EXPECT_NEAR(*l.speed, 41.4848, 1e-12);
    EXPECT_DOUBLE_EQ(*l.course, 84.4);
    // Two-digit years below 80 are this century, others the last one.
    EXPECT_EQ(FromVariant(*l.time), QDateTime(QDate(1994, 3, 23), QTime(12, 35, 19)));
    EXPECT_EQ(FromVariant(l.receivedAt), QDateTime(QDate(2026, 12, 14), QTime(12, 0, 0)));
    EXPECT_EQ(*l.accuracy, 0.0); // no GSA came: not a valid fix
    EXPECT_FALSE(l.IsValid());
    EXPECT_FALSE(l.altitude);

    nmea::Rmc fix;
    fix.year = 24;
    f.Sentences({nmea::RmcSentence(fix)});
    ASSERT_EQ(f.fixes.size(), 2u);
    EXPECT_EQ(FromVariant(*f.fixes[1].time).date(), QDate(2024, 3, 23));
}

// The fix's UTC time is kept as sent whatever the local clock does: in a
// zone that moves its clock on that day, neither the skipped hour nor the
// repeated one changes it.
TEST_F(NmeaFilterTest, TheFixTimeIsTheReceiversUtcTimeAcrossDaylightSavingChanges)
{
    ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        int day, month, hour, minute;
    };
    // 29 March 2026 02:00-02:59 does not exist on the local clock, 25 October
    // 2026 02:00-02:59 exists twice.
    const Case cases[] = {{29, 3, 2, 30}, {29, 3, 2, 0}, {25, 10, 2, 30}, {25, 10, 1, 30}, {14, 12, 12, 0}};
    for (const Case& c : cases) {
        Filter f;
        nmea::Rmc fix;
        fix.day = c.day;
        fix.month = c.month;
        fix.year = 26;
        fix.hour = c.hour;
        fix.minute = c.minute;
        fix.second = 0;
        f.Sentences({nmea::RmcSentence(fix)});
        ASSERT_EQ(f.fixes.size(), 1u);
        ASSERT_TRUE(f.fixes[0].time);
        double expected = 0;
        ASSERT_TRUE(platform::DateTimeToVariantTime(
            QDateTime(QDate(2026, c.month, c.day), QTime(c.hour, c.minute), Qt::UTC), expected));
        EXPECT_EQ(*f.fixes[0].time, expected) << c.day << "." << c.month << " " << c.hour << ":" << c.minute;
    }
}

// The system clock that stamps each fix reads the local wall clock of the
// zone in force, with its offset from UTC.
TEST(GpsSystemClock, LocalNowIsTheWallClockOfTheZone)
{
    for (const char* rule : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "<+0530>-5:30", "<-03>3"}) {
        ScopedZone zone(rule);
        const QDateTime expected = QDateTime::currentDateTime();
        const QDateTime local = nvLocation::GpsClock()->LocalNow();
        EXPECT_LE(std::abs(expected.msecsTo(local)), 2000) << rule;
        EXPECT_EQ(local.offsetFromUtc(), expected.offsetFromUtc()) << rule;
        EXPECT_LE(std::abs(QDateTime(expected.date(), expected.time(), Qt::UTC)
                               .msecsTo(QDateTime(local.date(), local.time(), Qt::UTC))),
                  2000)
            << rule;
    }
}

// The stamp of each fix: the local wall clock of the zone in force, as the
// clock's own LocalNow() gives it; a zone set is seen from the next second
// of the system clock on.
TEST(GpsSystemClock, TheLocalStampIsTheWallClockOfTheZone)
{
    for (const char* rule : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "<+0530>-5:30", "<-03>3", "<+1245>-12:45"}) {
        ScopedZone zone(rule);
        const std::time_t set = std::time(nullptr);
        while (std::time(nullptr) == set)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double expected = nvLocation::ToVariant(nvLocation::GpsClock()->LocalNow());
        const double stamp = nvLocation::LocalNowVariant();
        EXPECT_LE(std::abs(stamp - expected) * 86400.0, 2.0) << rule;
    }
}

// The receiver's date and time fields make the fix's time, read as UTC; a
// leap second is shown as the last second of its minute, and what is no
// date or time leaves the time unset (an hour of 24 or a minute of 60 was
// once taken for midnight of the day, as was a leap second).
TEST_F(NmeaFilterTest, TheFixTimeIsSetOnlyForARealDateAndTime)
{
    const QDateTime none;
    const struct {
        const char *time, *date;
        QDateTime expected;
    } cases[] = {
        {"235959", "311226", QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::UTC)},
        {"000000", "290224", QDateTime(QDate(2024, 2, 29), QTime(0, 0, 0), Qt::UTC)},
        {"120000", "290200", QDateTime(QDate(2000, 2, 29), QTime(12, 0, 0), Qt::UTC)},
        {"120000", "290296", QDateTime(QDate(1996, 2, 29), QTime(12, 0, 0), Qt::UTC)},
        {"120000", "311279", QDateTime(QDate(2079, 12, 31), QTime(12, 0, 0), Qt::UTC)},
        {"000000", "010180", QDateTime(QDate(1980, 1, 1), QTime(0, 0, 0), Qt::UTC)},
        {"235960", "311216", QDateTime(QDate(2016, 12, 31), QTime(23, 59, 59), Qt::UTC)},
        {"120000", "290223", none},
        {"120000", "310426", none},
        {"120000", "300294", none},
        {"120000", "000394", none},
        {"120000", "231394", none},
        {"120000", "230094", none},
        {"240000", "230394", none},
        {"126000", "230394", none},
        {"123561", "230394", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.time) + " " + c.date);
        Filter f;
        f.Sentences({nmea::Sentence(std::string("GPRMC,") + c.time + ",A,4807.038,N,01131.000,E,022.4,084.4," +
                                    c.date + ",003.1,W")});
        ASSERT_EQ(f.fixes.size(), 1u);
        double expected = 0;
        if (c.expected.isValid()) {
            ASSERT_TRUE(platform::DateTimeToVariantTime(c.expected, expected));
            ASSERT_TRUE(f.fixes[0].time);
            EXPECT_EQ(*f.fixes[0].time, expected);
        } else {
            EXPECT_FALSE(f.fixes[0].time);
        }
    }
}

// However a stream is cut into pieces, the same lines come out of it: a
// line end, a line's end at the limit and a line one byte over it may fall
// anywhere between two pieces.
TEST(LineSplitter, GivesTheSameLinesWhereverTheStreamIsCut)
{
    const std::string stream = "head\r\n" + std::string(256, 'a') + "\n" + std::string(257, 'b') + "\r\nshort\n\n" +
                               std::string(255, 'c') + "\rlast";
    Lines whole(256);
    whole.Feed(stream + "\n");
    ASSERT_EQ(whole.lines.size(), 4u);
    for (std::size_t first = 0; first <= stream.size(); ++first) {
        for (std::size_t second : {first, std::min(first + 1, stream.size()), std::min(first + 200, stream.size())}) {
            Lines cut(256);
            cut.Feed(stream.substr(0, first));
            cut.Feed(stream.substr(first, second - first));
            cut.Feed(stream.substr(second));
            cut.Feed("\n");
            ASSERT_EQ(cut.lines, whole.lines) << "cut at " << first << " and " << second;
        }
    }
}

TEST_F(NmeaFilterTest, BadChecksumAndStatusVPublishNothing)
{
    Filter f;
    f.Sentences({nmea::WithBadChecksum(location_test::kExampleRmc)});
    EXPECT_TRUE(f.fixes.empty());
    EXPECT_FALSE(f.SentenceSeen());
    nmea::Rmc warning;
    warning.status = 'V';
    f.Sentences({nmea::RmcSentence(warning)});
    EXPECT_TRUE(f.fixes.empty());
    EXPECT_TRUE(f.SentenceSeen());
}

TEST_F(NmeaFilterTest, LinesBeforeTheFirstLineEndAreNeverParsed)
{
    Filter f;
    f.Feed(std::string(location_test::kExampleRmc) + "\r\n");
    EXPECT_TRUE(f.fixes.empty());
    EXPECT_FALSE(f.SentenceSeen());
    f.Feed(std::string(location_test::kExampleRmc) + "\r\n");
    EXPECT_EQ(f.fixes.size(), 1u);
}

TEST_F(NmeaFilterTest, GsvCycleOfElevenNeedsFifteenFieldsInItsThirdMessage)
{
    const std::vector<nmea::Satellite> sats = Satellites(11);
    const std::vector<std::string> cycle = nmea::GsvCycle(sats);
    ASSERT_EQ(cycle.size(), 3u);
    EXPECT_EQ(cycle[2], nmea::Sentence("GPGSV,3,3,11,09,18,108,38,10,19,109,39,11,20,110,40"));

    Filter broken;
    std::vector<nmea::Satellite> four(sats.begin() + 7, sats.end());
    four.push_back({12, 1, 2, 3});
    broken.Sentences({cycle[0], cycle[1], nmea::GsvMessage(3, 3, 11, four)});
    EXPECT_TRUE(broken.cycles.empty());
    // The next whole cycle lists its own satellites only.
    broken.Sentences(cycle);
    ASSERT_EQ(broken.cycles.size(), 1u);
    EXPECT_EQ(broken.cycles[0].first.size(), 11u);

    Filter f;
    f.Sentences({nmea::GsaSentence({1, 2, 3, 4, 5}, 1.5, 1.0, 2.0)});
    f.Sentences(cycle);
    ASSERT_EQ(f.cycles.size(), 1u);
    const nvLocation::Data::SignalSources& list = f.cycles[0].first;
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list[8].id, u"9");
    EXPECT_EQ(*list[8].elevation, 18);
    EXPECT_EQ(*list[8].azimuth, 108);
    EXPECT_EQ(*list[8].snr, 38);
    EXPECT_FALSE(list[8].extra);
    EXPECT_EQ(f.cycles[0].second, 5);
    EXPECT_TRUE(list[4].used);
    EXPECT_FALSE(list[5].used);
}

TEST_F(NmeaFilterTest, GsaCountsOnlyListedSatellitesInView)
{
    Filter f;
    f.Sentences({nmea::GsaSentence({4, 7, 9, 20, 21}, 1.8, 1.0, 1.6)});
    f.Sentences(nmea::GsvCycle({{4, 1, 1, 1}, {7, 1, 1, 1}, {9, 1, 1, 1}, {30, 1, 1, 1}}));
    ASSERT_EQ(f.cycles.size(), 1u);
    EXPECT_EQ(f.cycles[0].second, 3);
}

TEST_F(NmeaFilterTest, AccuracyComesFromTheGsaSinceThePreviousFix)
{
    Filter f;
    // A receiver that sends RMC first: its first fix has no accuracy...
    f.Sentences({location_test::kExampleRmc, nmea::GgaSentence("-12.5"), nmea::GsaSentence({1, 2, 3, 4}, 2.0, 1.2, 2.4)});
    ASSERT_EQ(f.fixes.size(), 1u);
    EXPECT_FALSE(f.fixes[0].IsValid());
    // ...and every later fix carries the GGA and GSA that came since.
    f.Sentences({location_test::kExampleRmc});
    ASSERT_EQ(f.fixes.size(), 2u);
    EXPECT_DOUBLE_EQ(*f.fixes[1].accuracy, (1 + 0.95) * 1.2 * 5.0);
    EXPECT_DOUBLE_EQ(*f.fixes[1].verticalAccuracy, (1 + 0.95) * 2.4 * 5.0);
    EXPECT_DOUBLE_EQ(*f.fixes[1].altitude, -12.5); // the sign is kept
    EXPECT_TRUE(f.fixes[1].IsValid());
    // Nothing carries over a publication.
    f.Sentences({location_test::kExampleRmc});
    EXPECT_EQ(*f.fixes[2].accuracy, 0.0);
    EXPECT_FALSE(f.fixes[2].altitude);
}

TEST_F(NmeaFilterTest, ShortAndOddSentencesAreHarmless)
{
    Filter f;
    f.Sentences({nmea::Sentence("GPRMC,1,A"), nmea::Sentence("GPGGA,1,2,3,4,5,6,7"), nmea::Sentence("GPGSA,A"),
                 nmea::Sentence("GPGSV,1"), nmea::Sentence("GPRMC"), "$GP*00", nmea::Sentence("GPGSV,1,1,00"),
                 nmea::Sentence("GPRMC,,A,,,,,,,,,")});
    // The GGA of seven fields leaves altitude 0; the empty RMC is a record
    // without a position.
    ASSERT_EQ(f.fixes.size(), 1u);
    EXPECT_EQ(*f.fixes[0].altitude, 0.0);
    EXPECT_FALSE(f.fixes[0].latitude);
    EXPECT_FALSE(f.fixes[0].longitude);
    EXPECT_FALSE(f.fixes[0].time);
    EXPECT_TRUE(f.SentenceSeen());
}

TEST_F(NmeaFilterTest, ABrokenSatelliteCycleHoldsNoMoreThanItsCycleAnnounces)
{
    // Message 1 never comes: message 2 of 3 again and again, then message 3.
    // A cycle whose start was not seen is no list of the satellites in view
    // (a stream that starts mid-cycle once published its tail).
    const std::vector<nmea::Satellite> sats = Satellites(11);
    const std::string second = nmea::GsvMessage(3, 2, 11, {sats[4], sats[5], sats[6], sats[7]});
    const std::string third = nmea::GsvMessage(3, 3, 11, {sats[8], sats[9], sats[10]});
    Filter f;
    std::string stream = "\r\n";
    for (int i = 0; i < 10000; ++i)
        stream += second + "\r\n";
    f.Feed(stream + third + "\r\n");
    EXPECT_TRUE(f.cycles.empty());
    f.Sentences({second, third});
    EXPECT_TRUE(f.cycles.empty());

    // A whole cycle after it is read whole.
    f.Sentences(nmea::GsvCycle(sats));
    ASSERT_EQ(f.cycles.size(), 1u);
    EXPECT_EQ(f.cycles[0].first.size(), 11u);
    // A cycle of zero messages holds nothing.
    f.Sentences({nmea::Sentence("GPGSV,0,0,04,01,02,003,04,05,06,007,08,09,10,011,12,13,14,015,16")});
    EXPECT_EQ(f.cycles.size(), 1u);
}

TEST_F(NmeaFilterTest, ValuesOutsideTheirRangesLeaveTheirFieldUnset)
{
    using Member = boost::optional<double> nvLocation::Data::Location::*;
    const std::string hundredDigits(100, '9');
    struct Case {
        const char* what;
        std::string body; // sentences before the RMC that publishes
        Member member;
    };
    const Case cases[] = {
        {"latitude 99 degrees", "GPRMC,123519,A,9959.000,N,01131.000,E,022.4,084.4,230394,003.1,W",
         &nvLocation::Data::Location::latitude},
        {"longitude 999 degrees", "GPRMC,123519,A,4807.038,N,99931.000,E,022.4,084.4,230394,003.1,W",
         &nvLocation::Data::Location::longitude},
        {"course of 999.9", "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,999.9,230394,003.1,W",
         &nvLocation::Data::Location::course},
        {"course of 100 digits",
         "GPRMC,123519,A,4807.038,N,01131.000,E,022.4," + hundredDigits + ",230394,003.1,W",
         &nvLocation::Data::Location::course},
        {"speed of 100 digits", "GPRMC,123519,A,4807.038,N,01131.000,E," + hundredDigits + ",084.4,230394,003.1,W",
         &nvLocation::Data::Location::speed},
        {"speed above 1,000 knots", "GPRMC,123519,A,4807.038,N,01131.000,E,1000.1,084.4,230394,003.1,W",
         &nvLocation::Data::Location::speed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Filter f;
        f.Sentences({nmea::GsaSentence({1, 2, 3, 4}, 1.8, 1.0, 1.6), nmea::Sentence(c.body)});
        ASSERT_EQ(f.fixes.size(), 1u);
        const nvLocation::Data::Location& fix = f.fixes[0];
        EXPECT_FALSE(fix.*c.member);
        // The other members are read as usual.
        for (Member m : {&nvLocation::Data::Location::latitude, &nvLocation::Data::Location::longitude,
                         &nvLocation::Data::Location::course, &nvLocation::Data::Location::speed}) {
            if (m != c.member) {
                EXPECT_TRUE(fix.*m);
            }
        }
    }

    // Altitude and dilutions come from GGA and GSA, read into the next fix.
    struct Side {
        const char* what;
        std::string sentence;
        Member member;
    };
    const Side sides[] = {
        {"altitude of 100 digits", nmea::GgaSentence(hundredDigits), &nvLocation::Data::Location::altitude},
        {"altitude of 100 km and more", nmea::GgaSentence("100000.1"), &nvLocation::Data::Location::altitude},
        {"horizontal dilution of 100", nmea::Sentence("GPGSA,A,3,01,02,03,04,,,,,,,,,1.8,100.0,1.6"),
         &nvLocation::Data::Location::accuracy},
        {"vertical dilution of 100 digits", nmea::Sentence("GPGSA,A,3,01,02,03,04,,,,,,,,,1.8,1.0," + hundredDigits),
         &nvLocation::Data::Location::verticalAccuracy},
    };
    for (const Side& c : sides) {
        SCOPED_TRACE(c.what);
        Filter f;
        f.Sentences({c.sentence, location_test::kExampleRmc});
        ASSERT_EQ(f.fixes.size(), 1u);
        EXPECT_FALSE(f.fixes[0].*c.member);
        EXPECT_TRUE(f.fixes[0].latitude);
    }
    // The edges themselves are values.
    Filter edges;
    edges.Sentences({nmea::GgaSentence("100000.0"), nmea::Sentence("GPGSA,A,3,01,02,03,04,,,,,,,,,1.8,99.99,99.99"),
                     nmea::Sentence("GPRMC,123519,A,9000.000,N,18000.000,W,1000.0,360.0,230394,003.1,W")});
    ASSERT_EQ(edges.fixes.size(), 1u);
    EXPECT_EQ(*edges.fixes[0].latitude, 90.0);
    EXPECT_EQ(*edges.fixes[0].longitude, -180.0);
    EXPECT_EQ(*edges.fixes[0].course, 360.0);
    EXPECT_DOUBLE_EQ(*edges.fixes[0].speed, 1852.0);
    EXPECT_EQ(*edges.fixes[0].altitude, 100000.0);
    ASSERT_TRUE(edges.fixes[0].accuracy);
    EXPECT_NEAR(*edges.fixes[0].accuracy, (1 + 0.95) * 99.99 * 5.0, 1e-9);

    // Satellites: elevation above 90 and azimuth from 360 are no angles.
    Filter sky;
    sky.Sentences({nmea::Sentence("GPGSV,1,1,02,01,91,360,30,02,90,359,31")});
    ASSERT_EQ(sky.cycles.size(), 1u);
    const nvLocation::Data::SignalSources& list = sky.cycles[0].first;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[0].elevation);
    EXPECT_FALSE(list[0].azimuth);
    EXPECT_EQ(*list[0].snr, 30);
    EXPECT_EQ(*list[1].elevation, 90);
    EXPECT_EQ(*list[1].azimuth, 359);
}

TEST_F(NmeaFilterTest, EachSentenceNeedsItsFieldCount)
{
    // One field short of what each parser reads, and the count itself.
    struct Case {
        const char* what;
        std::string shortBody, fullBody;
    };
    const Case cases[] = {
        {"RMC needs 11 fields", "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1",
         "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"},
        {"GGA needs 7 fields", "GPGGA,1,2,3,4,5,6", "GPGGA,1,2,3,4,5,6,7,8,9"},
        {"GSA needs 15 fields", "GPGSA,A,3,01,02,03,04,,,,,,,,1.8", "GPGSA,A,3,01,02,03,04,,,,,,,,,1.8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Filter shortOne, full;
        // The GSA before the RMC makes the fix valid; GGA gives its altitude.
        const std::string gsa = nmea::GsaSentence({1, 2, 3, 4}, 1.8, 1.0, 1.6);
        shortOne.Sentences({gsa, nmea::Sentence(c.shortBody), location_test::kExampleRmc});
        full.Sentences({gsa, nmea::Sentence(c.fullBody), location_test::kExampleRmc});
        const std::string name(c.what, 3);
        if (name == "RMC") {
            EXPECT_EQ(shortOne.fixes.size(), 1u); // the example only
            EXPECT_EQ(full.fixes.size(), 2u);
        } else if (name == "GGA") {
            ASSERT_EQ(shortOne.fixes.size(), 1u);
            ASSERT_EQ(full.fixes.size(), 1u);
            EXPECT_FALSE(shortOne.fixes[0].altitude);
            EXPECT_EQ(*full.fixes[0].altitude, 9.0);
        } else {
            // The short GSA reads nothing: the first GSA's accuracy stays.
            ASSERT_EQ(shortOne.fixes.size(), 1u);
            ASSERT_EQ(full.fixes.size(), 1u);
            EXPECT_DOUBLE_EQ(*shortOne.fixes[0].accuracy, (1 + 0.95) * 1.0 * 5.0);
            EXPECT_DOUBLE_EQ(*full.fixes[0].accuracy, 0.0);
        }
    }
}

// Satellite-system talkers are read, in the filter and so in the probe;
// an instrument's talker, or a proprietary sentence, is not.
TEST_F(NmeaFilterTest, SatelliteSystemTalkersAreReadAndOthersIgnored)
{
    const std::string rmcBody = "RMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";
    const struct {
        const char* talker;
        bool read;
    } cases[] = {{"GP", true},  {"GN", true},  {"GL", true},  {"GA", true}, {"GB", true}, {"BD", true},
                 {"GQ", true},  {"GI", true},  {"IN", false}, {"II", false}, {"GX", false}, {"PS", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.talker);
        const std::string sentence = nmea::Sentence(c.talker + rmcBody);
        EXPECT_EQ(nvLocation::CGPSFilter::IsValidSentence(sentence), c.read);
        Filter f;
        f.Sentences({sentence});
        EXPECT_EQ(f.SentenceSeen(), c.read);
        EXPECT_EQ(f.fixes.size(), c.read ? 1u : 0u);
    }
}

// A receiver that sends its fix under two talkers in one epoch gives one
// fix; the next epoch under either talker is a fix of its own, as is a
// sentence repeated by the same talker.
TEST_F(NmeaFilterTest, OneEpochsFixUnderTwoTalkersIsPublishedOnce)
{
    const auto rmc = [](const char* talker, const char* time, double latitude) {
        return nmea::Sentence(std::string(talker) + "RMC," + time + ",A," +
                              (latitude >= 48.5 ? "4830.000" : "4807.038") + ",N,01131.000,E,0.1,,230394,,,A");
    };
    Filter f;
    f.Sentences({rmc("GP", "123519.00", 48.1), rmc("GN", "123519.00", 48.1)});
    EXPECT_EQ(f.fixes.size(), 1u);
    f.Sentences({rmc("GN", "123520.00", 48.5), rmc("GP", "123520.00", 48.5), rmc("GL", "123520.00", 48.5)});
    ASSERT_EQ(f.fixes.size(), 2u);
    EXPECT_DOUBLE_EQ(*f.fixes[1].latitude, 48.5);
    // Tenths of a second tell the epochs of a fast receiver apart.
    f.Sentences({rmc("GP", "123520.10", 48.1)});
    EXPECT_EQ(f.fixes.size(), 3u);
    f.Sentences({rmc("GP", "123520.10", 48.1)});
    EXPECT_EQ(f.fixes.size(), 4u);

    // The time is compared by its value: talkers that write the seconds
    // differently give the same fix once.
    Filter written;
    written.Sentences({rmc("GP", "123519", 48.1), rmc("GN", "123519.00", 48.1), rmc("GL", "123519.000", 48.1),
                       rmc("GN", "123519.5", 48.1), rmc("GP", "123519.50", 48.1), rmc("GP", "123520", 48.1)});
    EXPECT_EQ(written.fixes.size(), 3u);
}

// One epoch of a receiver that tracks several systems: the satellites are
// the union of every talker's cycle, the used ones the union of the GSAs
// that came together, each matched in its own system; a number that two
// systems share is two satellites.
TEST_F(NmeaFilterTest, AnEpochOfSeveralSystemsIsOneListCountedTogether)
{
    const std::vector<std::string> gsv = {
        nmea::Sentence("GPGSV,1,1,03,05,40,100,30,07,50,200,31,13,60,300,32,1"),
        nmea::Sentence("GLGSV,1,1,02,68,10,010,20,69,11,011,21,1"),
        nmea::Sentence("GAGSV,1,1,02,05,20,020,22,21,21,021,23,7"),
    };
    const std::string rmc = nmea::Sentence("GNRMC,223745.00,A,3806.62964,N,12237.61382,W,0.040,,110720,,,D,V");
    // GPS uses 5, 7 and 13, GLONASS 68, Galileo 21 (not its 5): no system
    // alone has four.
    std::vector<std::string> first = {
        nmea::Sentence("GNGSA,A,3,05,07,13,,,,,,,,,,1.5,0.9,1.2,1"),
        nmea::Sentence("GNGSA,A,3,68,,,,,,,,,,,,1.5,0.9,1.2,2"),
        nmea::Sentence("GNGSA,A,3,21,,,,,,,,,,,,1.5,0.9,1.2,3"),
    };
    first.insert(first.end(), gsv.begin(), gsv.end());
    first.push_back(rmc);
    Filter f;
    f.Sentences(first);
    ASSERT_FALSE(f.cycles.empty());
    EXPECT_THAT(Ids(f.cycles.back().first), ::testing::ElementsAre("5*", "7*", "13*", "68*", "69", "5", "21*"));
    EXPECT_EQ(f.cycles.back().second, 5);
    ASSERT_EQ(f.fixes.size(), 1u);
    EXPECT_DOUBLE_EQ(*f.fixes[0].accuracy, (1 + 0.95) * 0.9 * 5.0);

    // The next epoch: its own GSAs (GLONASS uses none now), and one list
    // once every system's cycle has come.
    std::vector<std::string> second = {
        nmea::Sentence("GNGSA,A,3,05,07,13,,,,,,,,,,1.5,0.9,1.2,1"),
        nmea::Sentence("GNGSA,A,3,,,,,,,,,,,,,1.5,0.9,1.2,2"),
        nmea::Sentence("GNGSA,A,3,21,,,,,,,,,,,,1.5,0.9,1.2,3"),
    };
    second.insert(second.end(), gsv.begin(), gsv.end());
    second.push_back(rmc);
    f.cycles.clear();
    f.Sentences(second);
    ASSERT_EQ(f.cycles.size(), 1u);
    EXPECT_THAT(Ids(f.cycles[0].first), ::testing::ElementsAre("5*", "7*", "13*", "68", "69", "5", "21*"));
    EXPECT_EQ(f.cycles[0].second, 4);

    // A system that no longer comes: the epoch's list is what came, once
    // the run of satellite messages has ended.
    f.cycles.clear();
    f.Sentences({second[0], gsv[0], gsv[2]});
    EXPECT_TRUE(f.cycles.empty());
    f.Sentences({rmc});
    ASSERT_EQ(f.cycles.size(), 1u);
    EXPECT_THAT(Ids(f.cycles[0].first), ::testing::ElementsAre("5*", "7*", "13*", "5", "21"));

    // A receiver that lists its satellites once per signal (NMEA 4.10):
    // each satellite once, as its first signal gave it.
    Filter perSignal;
    perSignal.Sentences({nmea::Sentence("GNGSA,A,3,05,07,,,,,,,,,,,1.5,0.9,1.2,1"),
                       nmea::Sentence("GPGSV,1,1,02,05,40,100,30,07,50,200,31,1"),
                       nmea::Sentence("GPGSV,1,1,02,05,40,100,25,09,50,200,26,8"), rmc});
    ASSERT_FALSE(perSignal.cycles.empty());
    EXPECT_THAT(Ids(perSignal.cycles.back().first), ::testing::ElementsAre("5*", "7*", "9"));
    EXPECT_EQ(*perSignal.cycles.back().first[0].snr, 30);
    EXPECT_EQ(perSignal.cycles.back().second, 2);

    // GSAs of the combined talker without a system field are matched by
    // number, as older receivers number each system's satellites apart.
    Filter older;
    older.Sentences({nmea::Sentence("GNGSA,A,3,03,19,,,,,,,,,,,2.75,2.56,1.00"),
                     nmea::Sentence("GNGSA,A,3,88,87,,,,,,,,,,,2.75,2.56,1.00"),
                     nmea::Sentence("GPGSV,1,1,03,03,27,059,14,19,24,073,16,27,19,040,23"),
                     nmea::Sentence("GLGSV,1,1,02,88,24,068,23,87,19,015,17"), nmea::Sentence("GPZDA,081411.000,26,05,2014,,")});
    ASSERT_FALSE(older.cycles.empty());
    EXPECT_THAT(Ids(older.cycles.back().first), ::testing::ElementsAre("3*", "19*", "27", "88*", "87*"));
    EXPECT_EQ(older.cycles.back().second, 4);
}

// The forms of satellite messages that receivers send. Each stream follows
// a GSA that uses satellites 7 and 193; the list is what it publishes.
TEST_F(NmeaFilterTest, SatelliteMessagesInEveryFormReceiversSend)
{
    const std::vector<std::string> none = {"(nothing)"};
    const SatelliteCase cases[] = {
        {"the last message padded with empty blocks",
         {"GPGSV,2,1,06,01,10,100,20,02,10,100,20,03,10,100,20,04,10,100,20",
          "GPGSV,2,2,06,05,10,100,20,07,10,100,20,,,,,,,,"},
         {"1", "2", "3", "4", "5", "7*"}},
        {"a signal field at the end", {"GPGSV,1,1,02,07,10,100,20,08,10,100,,1"}, {"7*", "8"}},
        {"padding and a signal field", {"GAGSV,1,1,02,07,10,100,20,08,10,100,,,,,,,,,,7"}, {"7*", "8"}},
        {"none in view, padded", {"GPGSV,1,1,00,,,,,,,,,,,,,,,,"}, {}},
        {"none in view, with a signal field", {"GAGSV,1,1,00,7"}, {}},
        {"none in view, three fields", {"GPGSV,1,1,00"}, {}},
        {"three fields that announce satellites", {"GPGSV,1,1,02"}, none},
        {"three fields in a longer cycle", {"GPGSV,2,1,05", "GPGSV,2,2,05,07,10,100,20"}, none},
        {"a three-digit number", {"GPGSV,1,1,02,07,10,100,20,193,08,299,"}, {"7*", "193*"}},
        {"more satellites than the count leaves", {"GPGSV,1,1,02,07,10,100,20,08,10,100,20,09,10,100,20,,,,"}, none},
        {"fewer satellites than the count leaves", {"GPGSV,1,1,03,07,10,100,20,08,10,100,20,,,,,,,,"}, none},
        {"a satellite after the padding", {"GPGSV,1,1,02,07,10,100,20,,,,,08,10,100,20,,,,"}, none},
        {"five blocks", {"GPGSV,1,1,05,01,1,1,1,02,1,1,1,03,1,1,1,04,1,1,1,05,1,1,1"}, none},
        {"a cycle whose first message was not seen", {"GPGSV,2,2,06,05,10,100,20,07,10,100,20"}, none},
        {"a cycle that skips a message",
         {"GPGSV,3,1,09,01,1,1,1,02,1,1,1,03,1,1,1,04,1,1,1", "GPGSV,3,3,09,09,1,1,1"},
         none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PublishedList("GNGSA,A,3,07,193,,,,,,,,,,,1.5,0.9,1.2", c.bodies), c.ids);
    }
}

// An empty course or speed field is no course or speed: a fix of a receiver
// that stands still is not moved north as it ages.
TEST_F(NmeaFilterTest, AnEmptyCourseOrSpeedIsNone)
{
    Filter f;
    f.Sentences({nmea::Sentence("GPGSA,A,3,01,02,03,04,,,,,,,,,3.33,2.51,2.20"),
                 nmea::Sentence("GPRMC,083723.00,A,5155.55442,N,00434.65873,E,0.211,,210810,,,A"),
                 nmea::Sentence("GPRMC,083724.00,A,5155.55442,N,00434.65873,E,,,210810,,,A"),
                 nmea::Sentence("GPRMC,083725.00,A,5155.55442,N,00434.65873,E,0.0,0.0,210810,,,A")});
    ASSERT_EQ(f.fixes.size(), 3u);
    EXPECT_FALSE(f.fixes[0].course);
    EXPECT_DOUBLE_EQ(*f.fixes[0].speed, 0.211 * 1.852);
    EXPECT_FALSE(f.fixes[1].course);
    EXPECT_FALSE(f.fixes[1].speed);
    EXPECT_EQ(*f.fixes[2].course, 0.0);
    EXPECT_EQ(*f.fixes[2].speed, 0.0);

    auto still = std::make_shared<location_test::StillClock>();
    nvLocation::ScopedGpsClock scoped{still};
    nvLocation::Data::Location fix = f.fixes[0];
    fix.receivedAt = nvLocation::LocalNowVariant();
    still->Advance(20);
    const nvLocation::Data::Location aged = Location::GpsLocationService::AgeLocation(fix);
    EXPECT_EQ(*aged.latitude, *fix.latitude);
    EXPECT_EQ(*aged.longitude, *fix.longitude);
    EXPECT_GT(*aged.accuracy, *fix.accuracy); // it still grows less certain
}

// Receivers without GSA, or with one only every other second: the fix's
// accuracy comes from GGA's horizontal dilution when no GSA came since the
// last fix; a GSA that came wins.
TEST_F(NmeaFilterTest, AccuracyComesFromGgaWhenNoGsaCameSinceTheLastFix)
{
    const auto gga = [](const char* hdop) {
        return nmea::Sentence(std::string("GPGGA,030719.000,3747.0873,S,17518.8938,E,1,08,") + hdop +
                              ",59.9,M,23.7,M,,0000");
    };
    const std::string rmc = nmea::Sentence("GPRMC,030719.000,A,3747.0873,S,17518.8938,E,0.69,181.39,311214,,,A");
    const std::string gsa = nmea::Sentence("GPGSA,A,3,17,28,06,01,,,,,,,,,1.8,1.2,1.5");
    Filter f;
    f.Sentences({gga("1.1"), gsa, rmc, gga("1.3"), rmc, gga(""), rmc, gsa, rmc, rmc});
    ASSERT_EQ(f.fixes.size(), 5u);
    EXPECT_DOUBLE_EQ(*f.fixes[0].accuracy, (1 + 0.95) * 1.2 * 5.0); // the GSA's
    EXPECT_DOUBLE_EQ(*f.fixes[1].accuracy, (1 + 0.95) * 1.3 * 5.0); // GGA's, no GSA came
    EXPECT_EQ(*f.fixes[2].accuracy, 0.0);                           // neither gave one
    EXPECT_DOUBLE_EQ(*f.fixes[3].accuracy, (1 + 0.95) * 1.2 * 5.0);
    EXPECT_EQ(*f.fixes[4].accuracy, 0.0); // nothing carries over a fix
    EXPECT_TRUE(f.fixes[1].IsValid());
    EXPECT_FALSE(f.fixes[2].IsValid());
}

// GGA's count of satellites in use tells whether the fix is usable while
// the receiver has not sent both satellite lists and used lists; the
// largest count of a run of GGAs (one per system) stands. Once both have
// come, they alone decide.
TEST_F(NmeaFilterTest, GgaCountsTheSatellitesInUseUntilListsCome)
{
    const auto gga = [](const char* talker, const char* inUse) {
        return nmea::Sentence(std::string(talker) + "GGA,020935.000,4404.1351,N,12118.8556,W,1," + inUse +
                              ",0.9,1123.9,M,-19.6,M,,0000");
    };
    const std::string rmc = nmea::Sentence("GNRMC,020935.000,A,4404.1351,N,12118.8556,W,0.04,359.11,050219,,,A");
    Filter f;
    f.Sentences({gga("GP", "03"), rmc, gga("GP", "5"), rmc, gga("GP", "08"), gga("GL", "02"), rmc, gga("GP", ""), rmc});
    // An empty count is not known: it tells nothing.
    EXPECT_THAT(f.inUse, ::testing::ElementsAre(3, 5, 8, 8));
    EXPECT_TRUE(f.cycles.empty());

    // A GSA alone or a cycle alone leaves the count to GGA; once both have
    // come, GGA tells nothing.
    const std::string gsa = nmea::Sentence("GPGSA,A,3,01,02,,,,,,,,,,,1.8,1.2,1.5");
    const std::string gsv = nmea::Sentence("GPGSV,1,1,02,01,10,100,20,02,10,100,20");
    Filter usedOnly, cyclesOnly;
    usedOnly.Sentences({gsa, gga("GP", "07"), rmc, gsa, gga("GP", "06"), rmc});
    cyclesOnly.Sentences({gsv, gga("GP", "07"), rmc, gsv, gga("GP", "06"), rmc});
    EXPECT_THAT(usedOnly.inUse, ::testing::ElementsAre(7, 6));
    EXPECT_THAT(cyclesOnly.inUse, ::testing::ElementsAre(7, 6));
    cyclesOnly.Sentences({gsa, gga("GP", "09"), rmc, gsv, gga("GP", "09"), rmc});
    EXPECT_THAT(cyclesOnly.inUse, ::testing::ElementsAre(7, 6));
    EXPECT_EQ(cyclesOnly.cycles.back().second, 2); // the lists decide
}

// A receiver that sends satellite lists but no used list: its epochs say
// nothing about use (the count is -1), so GGA's count alone decides; the
// satellites are listed all the same.
TEST_F(NmeaFilterTest, AnEpochWithoutUsedListSaysNothingAboutUse)
{
    const std::string gsv = nmea::Sentence("GPGSV,1,1,04,01,10,100,20,02,10,100,20,03,10,100,20,04,10,100,20");
    const std::string gga = nmea::Sentence("GPGGA,020935.000,4404.1351,N,12118.8556,W,1,07,0.9,1123.9,M,-19.6,M,,0000");
    const std::string rmc = nmea::Sentence("GPRMC,020935.000,A,4404.1351,N,12118.8556,W,0.04,359.11,050219,,,A");
    Filter f;
    f.Sentences({gga, gsv, rmc, gga, gsv, rmc});
    ASSERT_EQ(f.cycles.size(), 2u);
    EXPECT_EQ(f.cycles[0].first.size(), 4u);
    EXPECT_EQ(f.cycles[0].second, -1);
    EXPECT_EQ(f.cycles[1].second, -1);
    EXPECT_THAT(f.inUse, ::testing::ElementsAre(7, 7));
    EXPECT_EQ(f.fixes.size(), 2u);
    EXPECT_TRUE(f.statuses.empty()) << "GGA counts the satellites in use";
    EXPECT_DOUBLE_EQ(*f.fixes[1].accuracy, (1 + 0.95) * 0.9 * 5.0);

    // Once a used list came, the epochs count again.
    f.Sentences({nmea::Sentence("GPGSA,A,3,01,02,03,,,,,,,,,,1.8,1.2,1.5"), gsv, rmc});
    EXPECT_EQ(f.cycles.back().second, 3);
}

// A receiver that tells neither which satellites it uses nor how many
// (RMC alone, or GGA with an empty count): each RMC's status tells whether
// its fixes hold, until a used list or a count comes. Such a receiver says
// nothing of its precision either: its fixes get an assumed accuracy.
TEST_F(NmeaFilterTest, WithoutUseOrCountTheFixStatusDecides)
{
    const auto rmc = [](const char* time, const char* status) {
        return nmea::Sentence(std::string("GPRMC,") + time + "," + status
                              + ",4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
    };
    const std::string emptyCount = nmea::Sentence("GPGGA,123519,4807.038,N,01131.000,E,1,,,545.4,M,46.9,M,,");
    // The first RMC comes before the receiver could tell anything else: it
    // decides nothing and has no accuracy.
    Filter f;
    f.Sentences(
        {rmc("123518", "A"), rmc("123519", "A"), emptyCount, rmc("123520", "V"), emptyCount, rmc("123521", "A")});
    EXPECT_THAT(f.statuses, ::testing::ElementsAre(true, false, true));
    EXPECT_TRUE(f.inUse.empty());
    ASSERT_EQ(f.fixes.size(), 3u);
    EXPECT_FALSE(f.fixes[0].IsValid());
    EXPECT_TRUE(f.fixes[1].IsValid());
    EXPECT_DOUBLE_EQ(*f.fixes[2].accuracy, 100.0);
    f.fixes.erase(f.fixes.begin());

    // A count from GGA ends it: from then on the count decides.
    f.Sentences({nmea::Sentence("GPGGA,123522,4807.038,N,01131.000,E,1,05,1.1,545.4,M,46.9,M,,"), rmc("123522", "A"),
                 rmc("123523", "V")});
    EXPECT_THAT(f.statuses, ::testing::ElementsAre(true, false, true));
    EXPECT_THAT(f.inUse, ::testing::ElementsAre(5));
    ASSERT_EQ(f.fixes.size(), 3u);
    EXPECT_DOUBLE_EQ(*f.fixes[2].accuracy, (1 + 0.95) * 1.1 * 5.0);

    // So does a used list; and a receiver that gave a dilution once gets no
    // assumed accuracy later.
    Filter g;
    g.Sentences({rmc("123518", "A"), nmea::Sentence("GPGSA,A,3,01,02,03,04,,,,,,,,,1.8,1.2,1.5"), rmc("123519", "A"),
                 rmc("123520", "A")});
    g.fixes.erase(g.fixes.begin());
    EXPECT_TRUE(g.statuses.empty());
    ASSERT_EQ(g.fixes.size(), 2u);
    EXPECT_DOUBLE_EQ(*g.fixes[0].accuracy, (1 + 0.95) * 1.2 * 5.0);
    EXPECT_EQ(*g.fixes[1].accuracy, 0.0);
}

// A receiver that numbers all the satellite messages of one system as one
// run while the signal changes inside it. Each stream follows a GSA that
// uses GPS satellites 1, 2, 5 and 9; the list is what it publishes.
TEST_F(NmeaFilterTest, ASatelliteRunNumberedOverSeveralSignals)
{
    const std::vector<std::string> none = {"(nothing)"};
    const SatelliteCase cases[] = {
        {"the signal changes after a short message",
         {"GPGSV,4,1,13,01,10,100,20,02,10,100,20,03,10,100,20,04,10,100,20,1",
          "GPGSV,4,2,13,05,10,100,20,06,10,100,20,07,10,100,20,08,10,100,20,1", "GPGSV,4,3,13,09,10,100,20,1",
          "GPGSV,4,4,13,01,10,100,30,05,10,100,31,09,10,100,32,10,10,100,33,8"},
         {"1*", "2*", "3", "4", "5*", "6", "7", "8", "9*", "10"}},
        {"the count names the satellites, not the blocks",
         {"GPGSV,2,1,03,01,10,100,20,02,10,100,20,1", "GPGSV,2,2,03,01,10,100,30,09,10,100,32,8"},
         {"1*", "2*", "9*"}},
        {"the signal changes after a full message",
         {"GPGSV,2,1,06,01,10,100,20,02,10,100,20,03,10,100,20,04,10,100,20,1",
          "GPGSV,2,2,06,01,10,100,30,02,10,100,31,8"},
         {"1*", "2*", "3", "4"}},
        {"a short message that the same signal follows",
         {"GPGSV,3,1,09,01,10,100,20,1", "GPGSV,3,2,09,02,10,100,20,03,10,100,20,04,10,100,20,05,10,100,20,1",
          "GPGSV,3,3,09,06,10,100,20,07,10,100,20,08,10,100,20,09,10,100,20,8"},
         none},
        {"a message of the run lost",
         {"GPGSV,4,1,13,01,10,100,20,02,10,100,20,03,10,100,20,04,10,100,20,1", "GPGSV,4,3,13,09,10,100,20,1",
          "GPGSV,4,4,13,01,10,100,30,05,10,100,31,09,10,100,32,10,10,100,33,8"},
         none},
        {"a count that neither the blocks nor the satellites meet",
         {"GPGSV,2,1,07,01,10,100,20,02,10,100,20,1", "GPGSV,2,2,07,01,10,100,30,09,10,100,32,8"},
         none},
        {"a short message without a signal field, the next on another signal",
         {"GPGSV,3,1,10,01,10,100,20,02,10,100,20,03,10,100,20,04,10,100,20",
          "GPGSV,3,2,10,05,10,100,20,06,10,100,20,09,10,100,20",
          "GPGSV,3,3,10,01,10,100,30,05,10,100,31,09,10,100,32,8"},
         {"1*", "2*", "3", "4", "5*", "6", "9*"}},
        {"a short message without a signal field, the next without one either",
         {"GPGSV,3,1,09,01,10,100,20,02,10,100,20,03,10,100,20,04,10,100,20",
          "GPGSV,3,2,09,05,10,100,20,06,10,100,20,07,10,100,20", "GPGSV,3,3,09,08,10,100,20,09,10,100,20"},
         none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PublishedList("GPGSA,A,3,01,02,05,09,,,,,,,,,1.5,0.9,1.2", c.bodies), c.ids);
    }
}

// A receiver of two frequencies that writes the signal field only in the
// messages of its second signal (L5, E5a): a message without the field
// that carries fewer than four satellites ends the first signal, and the
// run goes on with the next. As the receiver sends it, two epochs: the
// used ones are those of the GSA that follows the satellite messages.
TEST_F(NmeaFilterTest, AShortSatelliteMessageWithoutSignalFieldEndsItsSignal)
{
    const std::string epoch = "$GPGSV,3,1,10,02,25,260,39,04,15,092,27,05,,,14,06,12,215,45*4D\r\n"
                              "$GPGSV,3,2,10,07,80,137,44,09,53,089,27,30,55,211,49*44\r\n"
                              "$GPGSV,3,3,10,06,,,40,09,,,27,30,,,39,8*6B\r\n"
                              "$GAGSV,2,1,04,102,28,167,40,103,69,097,33*61\r\n"
                              "$GAGSV,2,2,04,102,,,40,103,,,29,1*7F\r\n"
                              "$GPGSA,A,3,02,04,06,07,09,30,,,,,,,1.37,0.77,1.14*0E\r\n";
    Filter f;
    f.Feed("\r\n" + epoch);
    ASSERT_FALSE(f.cycles.empty());
    // No used list has come yet.
    EXPECT_THAT(Ids(f.cycles.back().first), ::testing::ElementsAre("2", "4", "5", "6", "7", "9", "30", "102", "103"));
    EXPECT_EQ(f.cycles.back().second, -1);

    f.cycles.clear();
    f.Feed(epoch);
    ASSERT_EQ(f.cycles.size(), 1u);
    EXPECT_THAT(Ids(f.cycles[0].first), ::testing::ElementsAre("2*", "4*", "5", "6*", "7*", "9*", "30*", "102", "103"));
    EXPECT_EQ(f.cycles[0].second, 6);
    // Each satellite as its first signal gave it.
    EXPECT_EQ(*f.cycles[0].first[3].snr, 45);
    EXPECT_EQ(*f.cycles[0].first[7].elevation, 28);
}

// An RMC of status A with empty latitude and longitude, after a good fix,
// with a GSA before it and without (a receiver that gives no dilution, whose
// fixes are taken as 100 m accurate): the record has no position and is
// no valid fix, and the status does not count as a fix either.
TEST_F(NmeaFilterTest, AnRmcWithoutCoordinatesIsNoPosition)
{
    const std::string good = "$GPRMC,120000,A,4807.038,N,01131.000,E,0.0,,010120,,,A*5D\r\n";
    const std::string empty = "$GPRMC,120001,A,,,,,0.0,,010120,,,A*65\r\n";
    const std::string gsa = "$GPGSA,A,3,02,04,06,07,09,30,,,,,,,1.37,0.77,1.14*0E\r\n";
    const struct {
        const char* what;
        std::string stream;
        std::vector<bool> statuses; // of the RMCs while nothing else tells use
    } cases[] = {
        {"with GSA", gsa + good + gsa + empty, {}},
        {"without GSA", good + good + empty, {true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Filter f;
        f.Feed("\r\n" + c.stream);
        ASSERT_GE(f.fixes.size(), 2u);
        const nvLocation::Data::Location& before = f.fixes[f.fixes.size() - 2];
        EXPECT_TRUE(before.IsValid());
        const nvLocation::Data::Location& last = f.fixes.back();
        EXPECT_FALSE(last.latitude);
        EXPECT_FALSE(last.longitude);
        EXPECT_FALSE(last.IsValid());
        EXPECT_TRUE(last.time);
        EXPECT_FALSE(Location::GpsLocationService::AgeLocation(last).IsValid());
        for (const nvLocation::Data::Location& fix : f.fixes)
            EXPECT_FALSE(fix.latitude && *fix.latitude == 0.0 && fix.longitude && *fix.longitude == 0.0);
        EXPECT_EQ(f.statuses, c.statuses);
    }
}

// Coordinate fields that are not digits with an optional decimal fraction,
// in an RMC of status A between good fixes: alone (a receiver whose fixes
// are taken as 100 m accurate) and after a GGA with a fix that carries the
// same fields. Such a field is no value: that record has no position in
// it and is no valid fix, and the next good sentence gives a fix again.
TEST_F(NmeaFilterTest, ACoordinateThatIsNoNumberIsNoPosition)
{
    const std::string good = "$GPRMC,120000,A,4807.038,N,01131.000,E,0.0,,010120,,,A*5D\r\n";
    const std::string ggaGood = nmea::Sentence("GPGGA,120000,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") + "\r\n";
    // As a receiver sent it: both coordinates a lone "-".
    EXPECT_EQ(nmea::Sentence("GPRMC,120003,A,-,N,-,E,0.0,,010120,,,A"), "$GPRMC,120003,A,-,N,-,E,0.0,,010120,,,A*6C");
    const std::string latitude = "4807.038", longitude = "01131.000";
    struct Row {
        std::string what;
        std::string latitude, longitude; // the fields of the bad record
    };
    std::vector<Row> rows = {{"both a lone \"-\"", "-", "-"}};
    for (const char* field : {"-", ".", " ", "ab", "N", "-4807.038", "+4807.038", "4807.03x", " 4807.038", "4807..038",
                              ".038"}) {
        rows.push_back({std::string("latitude \"") + field + "\"", field, longitude});
        rows.push_back({std::string("longitude \"") + field + "\"", latitude, field});
    }
    for (const bool gga : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE((gga ? "after a GGA with a fix, " : "RMC alone, ") + row.what);
            const std::string fields = row.latitude + ",N," + row.longitude + ",E,";
            std::string bad = nmea::Sentence("GPRMC,120003,A," + fields + "0.0,,010120,,,A") + "\r\n";
            // The GGA of that second carries the same coordinate fields.
            if (gga)
                bad = nmea::Sentence("GPGGA,120003," + fields + "1,08,0.9,545.4,M,46.9,M,,") + "\r\n" + bad;
            const std::string lead = gga ? ggaGood + good + ggaGood + good : good + good;
            Filter f;
            f.Feed("\r\n" + lead + bad + (gga ? ggaGood : "") + good);
            ASSERT_EQ(f.fixes.size(), 4u);
            EXPECT_TRUE(f.fixes[1].IsValid());
            const nvLocation::Data::Location& last = f.fixes[2];
            EXPECT_EQ(bool(last.latitude), row.latitude == latitude);
            EXPECT_EQ(bool(last.longitude), row.longitude == longitude);
            EXPECT_FALSE(last.IsValid());
            EXPECT_FALSE(Location::GpsLocationService::AgeLocation(last).IsValid());
            if (last.latitude) {
                EXPECT_NEAR(*last.latitude, 48.1173, 1e-4);
            }
            if (last.longitude) {
                EXPECT_NEAR(*last.longitude, 11.516666, 1e-5);
            }
            EXPECT_TRUE(f.fixes[3].IsValid());
            EXPECT_NEAR(*f.fixes[3].latitude, 48.1173, 1e-4);
        }
    }
}
