/*
 * Follows a position record from raw bytes to listener news. The first tests need no threads: they
 * pin the byte layout the builder writes, then decode such records and check which fields the
 * valid bits let through. The fixture tests put a fake driver and clock in place, start a reader
 * or a bare driver source, and push built records that a worker picks up. What the worker does is
 * therefore awaited by polling, while start errors and stops are checked directly after the call.
 */
#include "location/gps/GpsDriverSource.h"
#include "location/gps/GpsReader.h"

#include "fixtures/gps_record_builder.h"
#include "location_doubles.h"
#include "platform/variant_time.h"

#include <gmock/gmock.h>

#include <QElapsedTimer>
#include <cstring>

namespace gps_driver_test {

namespace gps = fixtures::gps;

// Polls on the calling thread and returns false after 10 s instead of failing, so callers wrap it
// in ASSERT_TRUE. The condition is tested before the timer, so one that already holds succeeds
// without a sleep.
template <class F>
bool WaitUntil(F condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 10000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The numbers are chosen so a mixed-up field shows: satellite i has elevation i + 10, azimuth i *
// 20 and signal i + 30, so number 3 reads 13, 60 and 33. Fourteen are in view, two more than the
// decoder lists, and used number 13 lies beyond that cut.
gps::PositionRecord FullFix()
{
    gps::PositionRecord r;
    r.valid = gps::kTime | gps::kLatitude | gps::kLongitude | gps::kSpeed | gps::kHeading | gps::kAltitude |
              gps::kHdop | gps::kVdop | gps::kSatelliteCounts | gps::kUsedNumbers | gps::kInViewNumbers |
              gps::kElevations | gps::kAzimuths | gps::kSnr;
    r.latitude = 55.75;
    r.longitude = -37.5;
    r.knots = 10;
    r.heading = 270.5f;
    r.altitude = -3.25f;
    r.hdop = 1.5f;
    r.vdop = 2.0f;
    r.usedCount = 4;
    r.used = {3, 5, 8, 13};
    r.inViewCount = 14;
    for (std::uint32_t i = 1; i <= 14; ++i)
        r.inView.push_back({i, i + 10, i * 20, i + 30});
    return r;
}

class GpsDriverTest : public ::testing::Test {
protected:
    // Declared before the scoped override that takes it; tests steer the fake through this pointer
    // and read its counters.
    std::shared_ptr<location_test::FakeGpsDriver> driver = std::make_shared<location_test::FakeGpsDriver>();
    platform::ScopedGpsDriver scoped{driver};
    nvLocation::ScopedGpsClock clock{std::make_shared<location_test::StillClock>()};
};

} // namespace gps_driver_test

using namespace gps_driver_test;

TEST(GpsRecordBuilder, PutsEachFieldAtItsOffset)
{
    const std::array<std::uint8_t, 344> r = gps::Build(FullFix());
    // The second word is the record size in little-endian order: 0x58 + 1 * 256 = 344, the length
    // of the array.
    const std::uint8_t head[] = {1, 0, 0, 0, 0x58, 1, 0, 0};
    EXPECT_EQ(std::memcmp(r.data(), head, sizeof head), 0);
    const std::uint8_t year[] = {0xEA, 0x07, 12, 0}; // 2026, December
    EXPECT_EQ(std::memcmp(r.data() + 16, year, sizeof year), 0);
    // 55.75 as a little-endian double is 0x404BE00000000000.
    const std::uint8_t latitude[] = {0, 0, 0, 0, 0, 0xE0, 0x4B, 0x40};
    EXPECT_EQ(std::memcmp(r.data() + 32, latitude, sizeof latitude), 0);
    // 10.0f is 0x41200000.
    const std::uint8_t knots[] = {0, 0, 0x20, 0x41};
    EXPECT_EQ(std::memcmp(r.data() + 48, knots, sizeof knots), 0);
    EXPECT_EQ(r[96], 4);
    EXPECT_EQ(r[100], 3);
    EXPECT_EQ(r[148], 14);
    // In-view numbers start at 152 and take four bytes each, so the twelfth is at 196. The last
    // two of the fourteen have no slot.
    EXPECT_EQ(r[152 + 4 * 11], 12);
    // Signal of the first satellite, 1 + 30. The offset is 144 bytes past the number table, the
    // room of three tables of twelve four-byte entries.
    EXPECT_EQ(r[296], 31);
}

TEST(GpsRecordReader, ReadsTheRecordsFieldsByTheirBits)
{
    platform::GpsPositionRecord raw{};
    const std::uint8_t valid[] = {0x07, 0x08, 0, 0}; // time, latitude, longitude, counts
    std::memcpy(raw.data() + 8, valid, 4);
    // Eight little-endian 16-bit words: 0x07EA is 2026 and the last, 0x00FA, is 250 ms. The 1
    // between month and day plays no part in the expected time.
    const std::uint8_t when[] = {0xEA, 0x07, 12, 0, 1, 0, 15, 0, 8, 0, 30, 0, 5, 0, 0xFA, 0};
    std::memcpy(raw.data() + 16, when, sizeof when);
    const std::uint8_t latitude[] = {0, 0, 0, 0, 0, 0xE0, 0x4B, 0x40};
    std::memcpy(raw.data() + 32, latitude, 8);
    const std::uint8_t longitude[] = {0, 0, 0, 0, 0, 0xC0, 0x42, 0xC0}; // -37.5
    std::memcpy(raw.data() + 40, longitude, 8);
    raw[96] = 3;
    const nvLocation::GPS_WM5::DriverReading reading = nvLocation::GPS_WM5::DecodePositionRecord(raw);
    EXPECT_DOUBLE_EQ(*reading.location.latitude, 55.75);
    EXPECT_DOUBLE_EQ(*reading.location.longitude, -37.5);
    QDateTime time;
    ASSERT_TRUE(platform::VariantTimeToDateTime(*reading.location.time, time));
    EXPECT_EQ(time, QDateTime(QDate(2026, 12, 15), QTime(8, 30, 5, 250)));
    EXPECT_FALSE(reading.location.speed || reading.location.course || reading.location.altitude);
    // The bit for horizontal dilution is clear, yet accuracy holds a value: it is zero, not
    // absent, unlike speed, course and altitude above.
    EXPECT_EQ(*reading.location.accuracy, 0.0);
    EXPECT_TRUE(reading.hasDataState);
    // The state turns on the used count: 3 gives false here, while the 4 of FullFix gives true in
    // the next test.
    EXPECT_FALSE(reading.dataState); // 3 used
    EXPECT_TRUE(reading.reportLocation);
    EXPECT_TRUE(reading.reportSatellites); // none in view, used numbers not valid
}

TEST(GpsRecordReader, ListsTwelveSatellitesAndRulesByTheCountBit)
{
    nvLocation::GPS_WM5::DriverReading full = nvLocation::GPS_WM5::DecodePositionRecord(gps::Build(FullFix()));
    ASSERT_EQ(full.satellites.size(), 12u);
    EXPECT_EQ(full.satellites[11].id, u"12");
    EXPECT_EQ(*full.satellites[2].elevation, 13);
    EXPECT_EQ(*full.satellites[2].azimuth, 60);
    EXPECT_EQ(*full.satellites[2].snr, 33);
    int used = 0;
    for (const auto& s : full.satellites)
        used += s.used;
    // Of 3, 5, 8 and 13 the first three fall within the listed 1 to 12. The data state below is
    // still true, since it follows the record's own count of 4 and not these flags.
    EXPECT_EQ(used, 3); // 13 is used but not among the first twelve in view
    EXPECT_TRUE(full.dataState);
    EXPECT_TRUE(full.reportSatellites);
    // Knots become km/h, so 10 gives 18.52.
    EXPECT_DOUBLE_EQ(*full.location.speed, 10 * 1.852);
    EXPECT_DOUBLE_EQ(*full.location.course, 270.5);
    EXPECT_DOUBLE_EQ(*full.location.altitude, -3.25);
    // With a dilution of 1.5 this is 1.95 * 1.5 * 5 = 14.625; the vertical value below is 19.5.
    EXPECT_DOUBLE_EQ(*full.location.accuracy, (1 + 0.95) * 1.5 * 5.0);
    EXPECT_DOUBLE_EQ(*full.location.verticalAccuracy, (1 + 0.95) * 2.0 * 5.0);

    gps::PositionRecord noCounts = FullFix();
    // Without the count bit the satellite tables are ignored even though their own bits are still
    // set, and no data state is given.
    noCounts.valid &= ~std::uint32_t(gps::kSatelliteCounts);
    const auto reading = nvLocation::GPS_WM5::DecodePositionRecord(gps::Build(noCounts));
    EXPECT_TRUE(reading.satellites.empty());
    EXPECT_FALSE(reading.hasDataState);

    gps::PositionRecord unnamed = FullFix();
    // The count still yields twelve entries, but their details go blank in different ways: an
    // empty id, a signal of 0 and an absent elevation.
    unnamed.valid &= ~std::uint32_t(gps::kInViewNumbers | gps::kSnr | gps::kElevations | gps::kUsedNumbers);
    const auto bare = nvLocation::GPS_WM5::DecodePositionRecord(gps::Build(unnamed));
    ASSERT_EQ(bare.satellites.size(), 12u);
    EXPECT_TRUE(bare.satellites[0].id.empty());
    EXPECT_EQ(*bare.satellites[0].snr, 0);
    EXPECT_FALSE(bare.satellites[0].elevation);
    EXPECT_FALSE(bare.reportSatellites); // in view without valid used numbers

    gps::PositionRecord onlyTime;
    onlyTime.valid = gps::kTime;
    const auto timeOnly = nvLocation::GPS_WM5::DecodePositionRecord(gps::Build(onlyTime));
    // A record with a time alone is still reported as a location, though without coordinates it
    // isn't valid.
    EXPECT_TRUE(timeOnly.reportLocation);
    EXPECT_TRUE(timeOnly.location.time);
    EXPECT_FALSE(timeOnly.location.IsValid());
}

TEST_F(GpsDriverTest, DriverRecordsBecomeFixesThroughTheReader)
{
    location_test::ProviderNews news; // outlives the reader, which tells it of its stop
    nvLocation::GpsLocationService reader;
    reader.AddListener(&news);
    nvLocation::GpsSourceConfig config;
    config.kind = 1;
    reader.Configure(config);
    reader.Start();
    EXPECT_TRUE(reader.IsRunning());
    reader.Start(); // nothing more
    EXPECT_EQ(driver->opens.load(), 1);
    ASSERT_TRUE(WaitUntil([&] { return news.Count(&location_test::ProviderNews::serviceStates) == 1; }));

    // A fix while the data state is unknown (not usable) is dropped.
    gps::PositionRecord few = FullFix();
    few.valid &= ~std::uint32_t(gps::kSatelliteCounts);
    driver->Push(gps::Build(few));
    ASSERT_TRUE(WaitUntil([&] { return driver->lastVersion.load() == 1; }));
    // That nothing arrives can't be polled for, so the worker gets a short while in which a
    // wrongly passed fix would show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(news.LocationCount(), 0u);
    // The worker may read the newest record once for each notice.
    driver->Push(gps::Build(FullFix()));
    ASSERT_TRUE(WaitUntil([&] { return news.LocationCount() >= 1; }));
    EXPECT_EQ(driver->lastMaxAge.load(), 5000u);
    EXPECT_EQ(driver->lastVersion.load(), 1);
    const nvLocation::Data::Location fix = reader.GetLocation();
    EXPECT_DOUBLE_EQ(*fix.latitude, 55.75);
    EXPECT_NE(fix.receivedAt, 0.0);
    // The worker may have read the record twice, but the state is told once, when it changes.
    EXPECT_THAT(news.dataStates, ::testing::ElementsAre(true));
    // The satellites of the record follow its fix.
    ASSERT_TRUE(WaitUntil([&] {
        const auto sources = reader.GetSignalSources();
        return sources && sources->size() == 12u;
    }));
    // Callers get separate copies: changing one must alter neither a copy taken earlier nor what
    // the reader hands out next.
    nvLocation::Data::SignalSourcesSharedPtr a = reader.GetSignalSources(), b = reader.GetSignalSources();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), 12u);
    (*a)[0].id = u"changed";
    EXPECT_EQ((*b)[0].id, u"1");
    EXPECT_EQ((*reader.GetSignalSources())[0].id, u"1");

    reader.Stop();
    EXPECT_FALSE(reader.IsRunning());
    // The driver is closed by the time Stop returns, so no wait is needed. A second Stop tells
    // listeners nothing.
    EXPECT_EQ(driver->closes.load(), 1);
    EXPECT_EQ(news.serviceStates.back(), false);
    const size_t told = news.serviceStates.size();
    reader.Stop();
    EXPECT_EQ(news.serviceStates.size(), told);
    reader.RemoveListener(&news);
}

TEST_F(GpsDriverTest, StartFailuresRaiseTheirText)
{
    nvLocation::GpsLocationService reader;
    // Returns the exception's text, or "started" so that an unexpected success fails the
    // comparison. One reader serves all the cases, so a failed start must leave it fit to be
    // configured again.
    const auto failure = [&](int kind) {
        nvLocation::GpsSourceConfig config;
        config.kind = kind;
        config.portName = u"COM9";
        config.baudRate = 4800;
        reader.Configure(config);
        try {
            reader.Start();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("started");
    };
    EXPECT_EQ(failure(0), "Incorrect configuration");
    EXPECT_EQ(failure(5), "Error starting GPS");
    driver->available = false;
    EXPECT_EQ(failure(1), "The GPS driver is not found.");
    driver->available = true;
    // The driver is present again but won't open, which has to give a different text from a
    // missing driver.
    driver->refuseOpen = true;
    EXPECT_EQ(failure(1), "Error at GPS driver start.");
    EXPECT_EQ(failure(2), "The GPS device is not accessible on the given COM port.");
    EXPECT_FALSE(reader.IsRunning());
    // An empty port name and a zero speed don't matter here: kinds 1 and 2 pass and kind 3
    // doesn't.
    EXPECT_TRUE(nvLocation::IsGpsSourceUsable({2, u"", 0}));
    EXPECT_TRUE(nvLocation::IsGpsSourceUsable({1, u"", 0}));
    EXPECT_FALSE(nvLocation::IsGpsSourceUsable({3, u"", 0}));
}

TEST_F(GpsDriverTest, ASourceWithoutDataEndsPromptly)
{
    location_test::GpsNews news;
    QElapsedTimer timer;
    {
        nvLocation::GPS_WM5::GpsWm5Driver source(&news);
        ASSERT_TRUE(WaitUntil([&] { return source.GetState() == nvLocation::IDataSource::StateRunning; }));
        // Started as the last step in the block, so the time measured is that of the source's
        // destructor, which has to end a worker still waiting for data.
        timer.start();
    }
    EXPECT_LT(timer.elapsed(), 2000); // the worker waits for no time-out
    // A null listener doesn't make the constructor throw; the failure is left in the error text.
    nvLocation::GPS_WM5::GpsWm5Driver noListener(nullptr);
    EXPECT_EQ(noListener.GetErrorText(), "Incorrect initialization of the GPS driver.");
}
