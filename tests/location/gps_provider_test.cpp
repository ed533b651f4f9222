/*
 * Checks how the GPS provider finds a source, ages its last fix and passes news to listeners.
 * Ageing is tested as a plain function under a clock that moves when told to. The other tests
 * start the provider, which reports itself running at once, detects a source on a worker and then
 * delivers the reader's news on the GUI thread, so they must keep the event loop turning while
 * they wait. Sources are a fake driver or pseudo-terminals mapped to COM names, and settings
 * registered by the fixture carry the port choice into detection.
 */
#include "location/gps/GpsProvider.h"

#include "core/Settings.h"
#include "fixtures/gps_record_builder.h"
#include "fixtures/nmea_writer.h"
#include "location/LocationSettings.h"
#include "location_doubles.h"
#include "platform/variant_time.h"
#include "testkit/core_environment.h"

#include <gmock/gmock.h>

#include <QMetaObject>
#include <QTest>

#include <cmath>
#include <limits>

namespace gps_provider_test {

namespace gps = fixtures::gps;
namespace nmea = fixtures::nmea;

// Five satellites in use make the data state true, and a dilution of 2 gives the fix an accuracy
// of 1.95 * 2 * 5 = 19.5. It has no speed or course.
gps::PositionRecord GoodFix()
{
    gps::PositionRecord r;
    r.valid = gps::kLatitude | gps::kLongitude | gps::kHdop | gps::kSatelliteCounts;
    r.latitude = 10;
    r.longitude = 20;
    r.hdop = 2;
    r.usedCount = 5;
    return r;
}

// Two satellites in use make the data state false, and with no coordinate bits the record brings
// no new position.
gps::PositionRecord LostFix()
{
    gps::PositionRecord r;
    r.valid = gps::kSatelliteCounts;
    r.usedCount = 2;
    return r;
}

class GpsProviderTest : public ::testing::Test {
protected:
    // Runs after env is built, since members come first in declaration order, and before a test
    // body can create a provider. The holder is released before env.
    GpsProviderTest() { settings = System::NVComponentBase::Register(new Core::Settings); }

    // Runs the detection job and the GUI thread's share until cond holds.
    template <class F>
    bool Until(F cond)
    {
        // Processes events between checks. Queued calls to the GUI thread would not arrive during
        // a plain sleep.
        return QTest::qWaitFor(cond, 15000);
    }
    static void Tick(Location::GpsLocationService& provider)
    {
        // Calls the timer's slot by name, directly, so its work is done on return and the test
        // needn't wait for a real timer. The slot then judges age by the fixture's clock.
        QMetaObject::invokeMethod(&provider, "OnAccuracyFallingTimeout", Qt::DirectConnection);
    }

    testkit::CoreEnvironment env;
    System::ComponentHolderPtr settings;
    std::shared_ptr<location_test::StillClock> clock = std::make_shared<location_test::StillClock>();
    nvLocation::ScopedGpsClock scopedClock{clock};
};

// The fix is received at the clock's present time, so its age is zero until the test moves the
// clock or sets receivedAt back. The time of 1.0 is a mere marker that ageing replaces.
nvLocation::Data::Location AgedFix(double speed, double course, double accuracy)
{
    nvLocation::Data::Location l;
    l.latitude = 50;
    l.longitude = 30;
    l.speed = speed;
    l.course = course;
    l.accuracy = accuracy;
    l.time = 1.0;
    l.receivedAt = nvLocation::LocalNowVariant();
    return l;
}

} // namespace gps_provider_test

using namespace gps_provider_test;

TEST_F(GpsProviderTest, AgeingMovesAndWidensAFixUpToAMinute)
{
    const nvLocation::Data::Location fresh = AgedFix(36, 90, 20);
    EXPECT_EQ(*Location::GpsLocationService::AgeLocation(fresh).accuracy, 20.0);

    clock->Advance(10);
    const nvLocation::Data::Location ten = Location::GpsLocationService::AgeLocation(fresh);
    // 36 km/h for 10 s is 0.1 km, and at about 0.00898 degrees per km that makes d roughly 0.0009
    // degrees. Course 90 puts all of it into longitude, so latitude stays at 50 but for rounding.
    const double d = 10 * 36 * 0.0002777777777777778 * 180.0 * 4.9906694185382896e-05;
    EXPECT_DOUBLE_EQ(*ten.longitude, d * std::sin(90 * 0.017453292519943295) + 30);
    EXPECT_NEAR(*ten.latitude, 50, 1e-12);
    // Only whole steps count: 10 s holds one step of 7 s, which adds 150 to the 20.
    EXPECT_EQ(*ten.accuracy, 170.0); // one step of 7 s
    // The result is dated now, so ageing it again counts from this moment and doesn't apply the
    // same seconds twice.
    EXPECT_EQ(ten.receivedAt, nvLocation::LocalNowVariant());
    EXPECT_EQ(*ten.time, nvLocation::UtcNowVariant());

    // Faster than 60 km/h the growth scales with speed.
    EXPECT_EQ(*Location::GpsLocationService::AgeLocation(AgedFix(120, 0, 20)).accuracy, 20.0);
    nvLocation::Data::Location fast = AgedFix(120, 0, 20);
    fast.receivedAt = nvLocation::ToVariant(clock->LocalNow().addSecs(-14));
    // 14 s is two steps and 120 km/h is twice the 60 km/h limit, so the growth is 150 * 2 * 2 =
    // 600 and the accuracy 620.
    EXPECT_EQ(*Location::GpsLocationService::AgeLocation(fast).accuracy, 20.0 + 150 * 2 * 2);

    // 61 s old: re-dated to now, neither moved nor widened.
    clock->Advance(51);
    // The clock has moved 10 + 51 s since this fix was received, just past the minute.
    const nvLocation::Data::Location old = Location::GpsLocationService::AgeLocation(fresh);
    EXPECT_EQ(*old.longitude, 30.0);
    EXPECT_EQ(*old.accuracy, 20.0);
    EXPECT_EQ(old.receivedAt, nvLocation::LocalNowVariant());

    // Beyond the largest network accuracy the accuracy is dropped.
    nvLocation::Data::Location wide = AgedFix(0, 0, 99990);
    // One step is enough: 99990 + 150 = 100140.
    wide.receivedAt = nvLocation::ToVariant(clock->LocalNow().addSecs(-7));
    EXPECT_FALSE(Location::GpsLocationService::AgeLocation(wide).accuracy);
    // An invalid record is left alone.
    nvLocation::Data::Location invalid;
    // Longitude is missing, which makes the record invalid; its receivedAt has to stay at 0.
    invalid.latitude = 1;
    EXPECT_FALSE(Location::GpsLocationService::AgeLocation(invalid).receivedAt != 0.0);
}

TEST_F(GpsProviderTest, AgeingAFixOfAnyRealSpeedStaysDefined)
{
    // A source other than the NMEA filter may hand on any real: the growth
    // beyond every bound drops the accuracy instead of overflowing.
    for (double speed : {1e100, 1e300, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(speed);
        // Course 45 moves both coordinates, so both limits below are put to the test. A NaN would
        // fail them too, as it compares false with everything.
        nvLocation::Data::Location fast = AgedFix(speed, 45, 20);
        fast.receivedAt = nvLocation::ToVariant(clock->LocalNow().addSecs(-14));
        const nvLocation::Data::Location aged = Location::GpsLocationService::AgeLocation(fast);
        EXPECT_FALSE(aged.accuracy);
        EXPECT_LE(std::fabs(*aged.latitude), 90.0);
        EXPECT_LE(std::fabs(*aged.longitude), 180.0);
    }
}

TEST_F(GpsProviderTest, AgeingAcrossTheDateLineComesRoundFromTheOtherSide)
{
    nvLocation::Data::Location east = AgedFix(200, 90, 10);
    east.latitude = 0;
    east.longitude = 179.99;
    clock->Advance(30);
    const double lon = *Location::GpsLocationService::AgeLocation(east).longitude;
    // 200 km/h for 30 s is about 1.67 km, or 0.015 degrees. From 179.99 that reaches 180.005,
    // which is written as -179.995.
    const double d = 30 * 200 * 0.0002777777777777778 * 180.0 * 4.9906694185382896e-05;
    EXPECT_NEAR(lon, 179.99 + d - 360, 1e-9);
    EXPECT_LT(lon, -179.9);

    nvLocation::Data::Location north = AgedFix(200, 0, 10);
    north.latitude = 89.99;
    // Puts the clock back where it began; receivedAt is then set 30 s earlier, so the same d
    // applies to this fix.
    clock->Advance(-30);
    north.receivedAt = nvLocation::ToVariant(clock->LocalNow().addSecs(-30));
    // Past the pole the latitude comes down again: 89.99 + 0.015 = 90.005 turns into 89.995.
    EXPECT_NEAR(*Location::GpsLocationService::AgeLocation(north).latitude, 180 - (89.99 + d), 1e-9);
}

TEST_F(GpsProviderTest, DriverFixesReachListenersOnTheGuiThreadAndStartRunsOnTheWorker)
{
    auto driver = std::make_shared<location_test::FakeGpsDriver>();
    platform::ScopedGpsDriver scoped(driver);
    Location::GpsLocationService provider;
    // With a driver available the default is kind 1; the port tests make it unavailable and get 2.
    EXPECT_EQ(Location::GpsLocationService::DefaultSourceKind(), 1);
    location_test::ProviderNews news;
    provider.AddListener(&news);
    EXPECT_EQ(provider.GetName(), "GPS");
    EXPECT_EQ(provider.GetDescription(), u"GPS location service");
    EXPECT_FALSE(provider.SetOption("x"));

    // Runs after the provider's own handling of each data state.
    int dataStates = 0;
    QObject after;
    QObject::connect(&provider, &Location::GpsLocationService::SignalLocationDataStateChanged, &after,
                     [&](bool) { ++dataStates; }, Qt::QueuedConnection);
    provider.Start();
    EXPECT_TRUE(provider.IsRunning());
    // Told by Start itself, before a source has been found.
    EXPECT_THAT(news.serviceStates, ::testing::ElementsAre(true));
    ASSERT_TRUE(Until([&] { return driver->opens.load() == 1; }));
    // Detection and opening must not hold up the GUI thread, so the driver is opened on another
    // one.
    EXPECT_NE(driver->openThread, std::this_thread::get_id());
    driver->Push(gps::Build(GoodFix()));
    ASSERT_TRUE(Until([&] { return news.LocationCount() == 1; }));
    for (std::thread::id id : news.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_THAT(news.dataStates, ::testing::ElementsAre(true));
    EXPECT_EQ(*news.locations[0].latitude, 10.0);
    EXPECT_THAT(news.serviceStates, ::testing::ElementsAre(true)); // the reader's start adds nothing

    // Data lost and back within a minute is never reported; the aged fix is.
    driver->Push(gps::Build(LostFix()));
    // The second change is the loss, after the first good fix. The clock may move only once the
    // provider has seen it, or the 30 s would not count as time without data.
    ASSERT_TRUE(Until([&] { return dataStates == 2; }));
    clock->Advance(30);
    Tick(provider);
    // No record brought this fix: the tick ages the last one and sends it out again with a wider
    // accuracy.
    ASSERT_TRUE(Until([&] { return news.LocationCount() == 2; }));
    EXPECT_GT(*news.locations[1].accuracy, *news.locations[0].accuracy);
    driver->Push(gps::Build(GoodFix()));
    ASSERT_TRUE(Until([&] { return news.LocationCount() == 3; }));
    EXPECT_THAT(news.dataStates, ::testing::ElementsAre(true));

    // Lost for over a minute: the listeners learn it.
    driver->Push(gps::Build(LostFix()));
    // Changes three and four are the return of data and this new loss. Waiting for both makes the
    // 61 s start from the second loss and not the first.
    ASSERT_TRUE(Until([&] { return dataStates == 4; }));
    clock->Advance(61);
    Tick(provider);
    EXPECT_THAT(news.dataStates, ::testing::ElementsAre(true, false));

    // Disabling stops a running provider and also clears what it held, so old satellites and
    // coordinates can't be read afterwards.
    provider.SetEnabled(false);
    EXPECT_FALSE(provider.IsRunning());
    EXPECT_EQ(news.serviceStates.back(), false);
    EXPECT_FALSE(provider.GetSignalSources());
    EXPECT_FALSE(provider.GetLocation().latitude);
    provider.Start(); // refused while disabled
    EXPECT_FALSE(provider.IsRunning());
    provider.SetEnabled(true);
    provider.Start();
    // Start after enabling runs detection anew, which opens the driver a second time.
    ASSERT_TRUE(Until([&] { return driver->opens.load() == 2; }));
    provider.Stop();
    // Needed here because news is declared after the provider and so is destroyed before it.
    provider.RemoveListener(&news);
}

TEST_F(GpsProviderTest, AReaderThatCannotStartIsLikeNothingFound)
{
    auto driver = std::make_shared<location_test::FakeGpsDriver>();
    driver->refuseOpen = true;
    platform::ScopedGpsDriver scoped(driver);
    Location::GpsLocationService provider;
    location_test::ProviderNews news;
    provider.AddListener(&news);
    provider.Start();
    // The first state is the one Start reports at once; the second comes when the reader fails to
    // open the driver, and it takes the running state back.
    ASSERT_TRUE(Until([&] { return news.serviceStates.size() == 2; }));
    EXPECT_THAT(news.serviceStates, ::testing::ElementsAre(true, false));
    EXPECT_FALSE(provider.IsRunning());
    provider.RemoveListener(&news);
}

namespace gps_provider_test {

// Five ports: COM1 to COM4 silent, a receiver on COM5.
class GpsPortsTest : public GpsProviderTest {
protected:
    // Entry i of the array becomes COM(i + 1), so pty[4] is COM5. The listed devices and the name
    // map are built in one loop to keep both in the same order, which the probing test relies on.
    GpsPortsTest()
    {
        std::vector<std::pair<QString, QString>> names;
        QStringList devices;
        for (int i = 0; i < 5; ++i) {
            names.emplace_back(QStringLiteral("COM%1").arg(i + 1), pty[i].Path());
            devices.append(pty[i].Path());
        }
        location_test::MapComPorts(names);
        ports = std::make_shared<location_test::ListedSerialPorts>(devices);
        scopedPorts.reset(new platform::ScopedSerialPorts(ports));
        // Without a driver, detection has to turn to the serial ports.
        driver->available = false;
    }

    std::shared_ptr<location_test::FakeGpsDriver> driver = std::make_shared<location_test::FakeGpsDriver>();
    platform::ScopedGpsDriver scopedDriver{driver};
    location_test::PtyPair pty[5];
    std::shared_ptr<location_test::ListedSerialPorts> ports;
    // Held by pointer because the port list exists only once the constructor body has run.
    // Declared last, it takes the override away before the ports and terminals are destroyed.
    std::unique_ptr<platform::ScopedSerialPorts> scopedPorts;
};

} // namespace gps_provider_test

TEST_F(GpsPortsTest, AutoTuningFindsTheReceiverOnComFiveAndKeepsItsName)
{
    // The talker sends four used satellites, then the same four in view, then a position, so the
    // reader has a usable data state as well as a fix.
    std::vector<std::string> cycle = {nmea::GsaSentence({1, 2, 3, 4}, 1.8, 1.0, 1.6)};
    for (const std::string& s : nmea::GsvCycle({{1, 5, 5, 5}, {2, 5, 5, 5}, {3, 5, 5, 5}, {4, 5, 5, 5}}))
        cycle.push_back(s);
    cycle.push_back(location_test::kExampleRmc);
    location_test::Talker talker(pty[4], nmea::Stream(cycle));
    Location::GpsLocationService provider;
    EXPECT_EQ(Location::GpsLocationService::DefaultSourceKind(), 2);
    EXPECT_EQ(Location::GpsLocationService::EnumerateComPorts(), (QStringList{"COM1", "COM2", "COM3", "COM4", "COM5"}));
    Location::GpsLocationService::GpsParameters found;
    System::JobCancelFlag cancelled(false);
    // Called directly, so the job runs on the test's thread and its result can be read as soon as
    // it returns.
    Location::GpsLocationService::GpsDetectorJob(1, cancelled, found);
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.kind, 2);
    EXPECT_EQ(found.portName, u"COM5");
    EXPECT_EQ(found.baudRate, 4800);
    // Detection also writes what it found to the settings.
    EXPECT_EQ(Location::GetComPortName(), QString("COM5"));
    EXPECT_EQ(Location::GetComPortSpeed(), 4800);
    // The ports were probed in order: COM1 to COM4, then COM5.
    std::vector<QString> order;
    // Repeated openings of one port in a row are folded into one entry, so the order of ports can
    // be compared however often each was tried.
    for (const auto& o : ports->Opened())
        if (order.empty() || order.back() != o.first)
            order.push_back(o.first);
    ASSERT_EQ(order.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(order[size_t(i)], pty[i].Path());

    // The provider runs the same detection and then reads COM5.
    location_test::ProviderNews news;
    provider.AddListener(&news);
    provider.Start();
    ASSERT_TRUE(Until([&] { return news.LocationCount() > 0; }));
    EXPECT_THAT(news.dataStates, ::testing::ElementsAre(true));
    EXPECT_NEAR(*news.locations[0].latitude, 48.1173, 1e-12);
    EXPECT_TRUE(news.locations[0].IsValid());
    provider.Stop();
    provider.RemoveListener(&news);
}

TEST_F(GpsPortsTest, ManualModeProbesTheConfiguredPortAtItsSpeed)
{
    location_test::Talker talker(pty[4], nmea::Stream({location_test::kExampleRmc}));
    ASSERT_TRUE(Location::SetAutoTuneMode(false));
    ASSERT_TRUE(Location::SetComPortName("COM5"));
    Location::GpsLocationService::GpsParameters p;
    System::JobCancelFlag cancelled(false);
    Location::GpsLocationService::GpsDetectorJob(1, cancelled, p);
    EXPECT_TRUE(p.found);
    // Guards the indexing below: a probe that opened nothing would leave the list empty.
    ASSERT_FALSE(ports->Opened().empty());
    EXPECT_EQ(ports->Opened()[0].second, 4800);

    // A speed of zero rules the probe out beforehand: nothing is found and the count of openings
    // stays the same.
    ASSERT_TRUE(Location::SetComPortSpeed(0));
    const size_t before = ports->Opened().size();
    Location::GpsLocationService::GpsParameters none;
    Location::GpsLocationService::GpsDetectorJob(2, cancelled, none);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(ports->Opened().size(), before);

    // The silent port in manual mode: nothing found, the provider stops again.
    ASSERT_TRUE(Location::SetComPortSpeed(9600));
    ASSERT_TRUE(Location::SetComPortName("COM2"));
    Location::GpsLocationService provider;
    location_test::ProviderNews news;
    provider.AddListener(&news);
    provider.Start();
    ASSERT_TRUE(Until([&] { return news.serviceStates.size() == 2; }));
    EXPECT_THAT(news.serviceStates, ::testing::ElementsAre(true, false));
    // COM2 is pty[1], and the speed is the one just set, so the last probe used the settings and
    // not the earlier values.
    EXPECT_EQ(ports->Opened().back(), std::make_pair(pty[1].Path(), 9600));
    provider.RemoveListener(&news);
}

TEST_F(GpsPortsTest, FixesThatComeWhileTheGuiThreadIsBusyReachItAsTheLatestOnly)
{
    ASSERT_TRUE(Location::SetAutoTuneMode(false));
    ASSERT_TRUE(Location::SetComPortName("COM5"));
    std::vector<std::string> start = {nmea::GsaSentence({1, 2, 3, 4}, 1.8, 1.0, 1.6)};
    const std::vector<std::string> cycle = nmea::GsvCycle({{1, 5, 5, 5}, {2, 5, 5, 5}, {3, 5, 5, 5}, {4, 5, 5, 5}});
    start.insert(start.end(), cycle.begin(), cycle.end());
    start.push_back(location_test::kExampleRmc);
    Location::GpsLocationService provider;
    location_test::ProviderNews news;
    provider.AddListener(&news);
    {
        // The talker lives only in this block, so its own sentences have ended before the counts
        // are taken and the flood is written.
        location_test::Talker talker(pty[4], nmea::Stream(start));
        provider.Start();
        ASSERT_TRUE(Until([&] { return news.LocationCount() > 0 && !news.dataStates.empty(); }));
    }
    QTest::qWait(200); // what the talker sent last
    const size_t fixesBefore = news.LocationCount();
    const size_t cyclesBefore = news.SatelliteCount();

    // 1,000 fixes, each after a satellite cycle, while the GUI thread does
    // not turn its event loop; the reader takes them all meanwhile.
    std::string flood;
    nmea::Rmc fix;
    for (int i = 0; i < 1000; ++i) {
        // Latitudes run from 10 to 10.999 in steps of 0.001, so the value tells which fix of the
        // thousand has arrived.
        fix.latitude = 10 + i * 0.001;
        flood += nmea::Stream(cycle) + nmea::RmcSentence(fix) + "\r\n";
    }
    ASSERT_TRUE(pty[4].Write(flood));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Sleeps instead of processing events, so notices for the GUI thread pile up while the reader
    // works. GetLocation shows the newest fix even so, and 10.999 means the whole flood has been
    // read.
    while (std::fabs(provider.GetLocation().latitude.value_or(0) - 10.999) > 1e-6 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NEAR(*provider.GetLocation().latitude, 10.999, 1e-6);

    // Now the event loop turns and the held-back notices are delivered.
    QTest::qWait(200);
    const size_t fixes = news.LocationCount() - fixesBefore;
    EXPECT_GE(fixes, 1u);
    // A thousand fixes must shrink to one or two notices; the check below makes sure that the last
    // of them carries the newest position.
    EXPECT_LE(fixes, 2u);
    EXPECT_NEAR(*news.locations.back().latitude, 10.999, 1e-6);
    const size_t cycles = news.SatelliteCount() - cyclesBefore;
    EXPECT_GE(cycles, 1u);
    EXPECT_LE(cycles, 2u);

    // The next fix after the backlog is delivered on its own.
    fix.latitude = 20;
    ASSERT_TRUE(pty[4].Write(nmea::RmcSentence(fix) + "\r\n"));
    // Merging notices must not leave the provider believing one is still on its way, or this fix
    // would not be announced.
    ASSERT_TRUE(Until([&] { return std::fabs(*news.locations.back().latitude - 20) < 1e-6; }));
    provider.Stop();
    provider.RemoveListener(&news);
}
