#include "location/gps/GpsClock.h"
#include "location/gps/NmeaFilter.h"

#include "fixtures/nmea_writer.h"
#include "location_doubles.h"
#include "platform/variant_time.h"

#include <gmock/gmock.h>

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

protected:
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

QDateTime FromVariant(double variant)
{
    QDateTime time;
    platform::VariantTimeToDateTime(variant, time);
    return time;
}

class NmeaFilterTest : public ::testing::Test {
protected:
    nvLocation::ScopedGpsClock clock{std::make_shared<location_test::StillClock>()};
};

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

TEST(NmeaWriter, WritesThePartsExampleByteForByte)
{
    EXPECT_EQ(nmea::Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), location_test::kExampleRmc);
    EXPECT_EQ(nmea::RmcSentence(nmea::Rmc()), location_test::kExampleRmc);
    EXPECT_TRUE(nvLocation::CGPSFilter::IsValidSentence(location_test::kExampleRmc));
    EXPECT_FALSE(nvLocation::CGPSFilter::IsValidSentence(nmea::WithBadChecksum(location_test::kExampleRmc)));
    // Lower-case checksum digits are accepted; other talkers are not.
    EXPECT_TRUE(nvLocation::CGPSFilter::IsValidSentence(nmea::Sentence("GPZDA,1") + ""));
    EXPECT_FALSE(nvLocation::CGPSFilter::IsValidSentence("$GLGSV,1*00"));
}

TEST_F(NmeaFilterTest, ThePartsRmcExampleGivesItsFix)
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
    // The GGA of seven fields leaves altitude 0; the empty RMC is a fix at 0, 0.
    ASSERT_EQ(f.fixes.size(), 1u);
    EXPECT_EQ(*f.fixes[0].altitude, 0.0);
    EXPECT_EQ(*f.fixes[0].latitude, 0.0);
    EXPECT_FALSE(f.fixes[0].time);
    EXPECT_TRUE(f.SentenceSeen());
}
