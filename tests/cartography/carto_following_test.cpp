// Position following with scripted fixes: when a fix is followed, how the
// map turns and scales, where the position is placed, and "Where am I?".
#include "cartography/carto_following.h"
#include "screen_doubles.h"

#include "System/NotificationInterfaces.h"
#include "core/Settings.h"
#include "gui/Basic/ToolkitClock.h"
#include "testkit/core_environment.h"
#include "testkit/fake_data_file.h"
#include "testkit/location.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace carto_following_test {

using Cartography::FollowCenter;
using Cartography::PositionFollower;

// The time in milliseconds that the follower sees. Tests move it by hand, so waits of seconds take
// no real time.
qint64 g_now = 0;
qint64 Clock()
{
    return g_now;
}

// A 400x600 view over a map from longitude 10 to 11 and latitude 50 to 51,
// one degree being 1000 local units.
class FakeView : public Cartography::IFollowHost {
public:
    bool HasMapView() override { return true; }
    bool IsPopupOpen() override { return popup; }
    bool GeoBounds(double& minLon, double& minLat, double& maxLon, double& maxLat) override
    {
        minLon = 10, minLat = 50, maxLon = 11, maxLat = 51;
        return true;
    }
    // A linear projection that makes expected values easy to work out: longitude 10.5 gives x 500
    // and latitude 50.4 gives y 400.
    bool GeoToLocal(double lon, double lat, double& x, double& y) override
    {
        x = (lon - 10) * 1000;
        y = (lat - 50) * 1000;
        return true;
    }
    Cartography::LocalRect VisibleRect() override { return visible; }
    FollowCenter GetCenter() override { return center; }
    // Records the request as it came, then applies it. Rotation and scale are optional, and the
    // tests here ask whether a value is present, so a rotation of 0 is applied while a missing one
    // leaves the map's own value.
    void SetCenter(const FollowCenter& c) override
    {
        sets.push_back(c);
        if (c.rotation)
            center.rotation = c.rotation;
        if (c.scale)
            center.scale = c.scale;
        center.x = c.x, center.y = c.y;
    }
    QRectF ViewRect() override { return QRectF(0, 0, 400, 600); }
    // Returns a fixed point whatever the arguments. The default of (-1, -1) never matches a target
    // in the view, so a followed fix always leads to a placement; a test sets screen to the target
    // to show that no move is made.
    QPointF MapToScreen(double, double) override { return screen; }
    // Only records the call and leaves screen as it is, so following the same fix again places it
    // again.
    void PlaceMapPointAt(double x, double y, int sx, int sy) override { placed.push_back({x, y, double(sx), double(sy)}); }
    int ScreenState() override { return 1; }
    void SetIsometric(bool on) override { modes.push_back(on ? "iso" : "no iso"); }
    void SetFlatMode(bool on) override { modes.push_back(on ? "2d" : "3d"); }

    bool popup = false;
    Cartography::LocalRect visible{0, 0, 1000, 1000};
    QPointF screen{-1, -1};
    FollowCenter center;
    std::vector<FollowCenter> sets;
    std::vector<std::vector<double>> placed;
    std::vector<std::string> modes;
};

class Console : public System::NVComponentBase, public INotificationConsole {
public:
    Console() : System::NVComponentBase("NotificationConsole") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<INotificationConsole>(this);
    }
    void Activate() override {}
    int AddNotification(const Notification& n) override
    {
        notes.push_back(n);
        return int(notes.size());
    }
    void RemoveNotification(int) override {}
    void ClearNotifications() override {}
    std::vector<Notification> notes;
};

class FollowingTest : public ::testing::Test {
protected:
    // The follower is a member and is built before this body runs, so at that moment neither the
    // test clock nor the settings, the service and the console are in place. The map starts north
    // up at scale 1000, the lowest scale SpeedScale gives, so a slow or standing fix causes no
    // rescaling.
    FollowingTest()
    {
        ToolkitClock::Set(&Clock);
        g_now = 100000;
        registry.Add(new Core::Settings);
        service = registry.Add(new testkit::FakeLocationService);
        service->running = true;
        console = registry.Add(new Console);
        view.center.rotation = 0.0;
        view.center.scale = 1000;
    }
    // The clock is global, so it goes back to the real one before the next test.
    ~FollowingTest() override { ToolkitClock::Set(nullptr); }

    // A course or speed left out means unknown, which differs from 0: an unknown course gives
    // nothing to turn by, and an unknown speed gives no look-ahead.
    static nvLocation::Data::Location Fix(double lon, double lat, double accuracy,
                                          boost::optional<double> course = boost::none,
                                          boost::optional<double> speed = boost::none)
    {
        nvLocation::Data::Location l;
        l.longitude = lon;
        l.latitude = lat;
        l.accuracy = accuracy;
        l.course = course;
        l.speed = speed;
        return l;
    }
    // Writes to entry 0 of the section, the one shared by the rotation and scaling switches in
    // these tests.
    void SetFlag(const char* key, bool value)
    {
        System::NVComponentBase::Resolve<Core::ISettings>()
            ->GetSettingEntry(QStringLiteral("EntryCartoViewFrame"), 0)
            ->SetBool(QString::fromLatin1(key), value);
    }

    testkit::CoreEnvironment env;
    screen_doubles::Registry registry;
    testkit::FakeLocationService* service = nullptr;
    Console* console = nullptr;
    testkit::FakeDataFile* city = nullptr;
    FakeView view;
    PositionFollower follower{&view};
};

TEST(FollowingRules, AnglesAreNormalisedIntoOneTurnAndSpeedsGiveScales)
{
    struct Case {
        double in, out;
    };
    // Whole turns are added or removed until the angle lies from 0 up to but not including 360:
    // -400 + 720 is 320. For -1e-17, adding 360 rounds to exactly 360 in a double, so that result
    // has to be brought back to 0.
    for (const Case& c : {Case{-400, 320}, Case{-40, 320}, Case{360, 0}, Case{725, 5}, Case{0, 0}, Case{-358, 2},
                          Case{-1e-17, 0}, Case{359.5, 359.5}})
        EXPECT_DOUBLE_EQ(Cartography::NormalizeMapAngle(c.in), c.out) << c.in;
    EXPECT_EQ(Cartography::NormalizeMapAngle(std::nan("")), 0.0);

    // A known speed is multiplied by 50 and held between 1000 and 10000: 28 gives 1400, 250 would
    // give 12500 and is cut to 10000, and 0 or a negative speed gives 1000. An unknown speed gives
    // the upper limit.
    EXPECT_EQ(Cartography::SpeedScale(boost::none), 10000);
    EXPECT_EQ(Cartography::SpeedScale(0.0), 1000);
    EXPECT_EQ(Cartography::SpeedScale(20.0), 1000);
    EXPECT_EQ(Cartography::SpeedScale(28.0), 1400);
    EXPECT_EQ(Cartography::SpeedScale(32.5), 1625);
    EXPECT_EQ(Cartography::SpeedScale(250.0), 10000);
    EXPECT_EQ(Cartography::SpeedScale(-5.0), 1000);
}

TEST_F(FollowingTest, AnInaccurateFixIsFollowedOnlyAsTheFirstFixAfterWhereAmI)
{
    follower.OnSignalLocationChanged(Fix(10.5, 50.5, 1500));
    EXPECT_TRUE(view.placed.empty());
    // The accuracy limit is inclusive: 1000 is followed, 1500 is not.
    follower.OnSignalLocationChanged(Fix(10.5, 50.5, 1000));
    ASSERT_EQ(view.placed.size(), 1u);

    service->location = Fix(10.4, 50.4, 1500);
    // The request follows the service's current fix at once, although 1500 is over the limit, and
    // that uses up the exception. The next fix of 1500 is ignored again.
    follower.OnSignalWhereI(5000);
    ASSERT_EQ(view.placed.size(), 2u);
    EXPECT_FALSE(follower.FollowTimer().isActive());
    // 10.4 has no exact double, so the product is compared with a tolerance.
    EXPECT_NEAR(view.placed[1][0], 400, 1e-6);
    follower.OnSignalLocationChanged(Fix(10.3, 50.3, 1500));
    EXPECT_EQ(view.placed.size(), 2u);
}

TEST_F(FollowingTest, UserActionsPauseFollowingUntilTheEighthSecond)
{
    follower.OnSignalWhereI(5000);
    // Stops the timer so that it plays no part, and only the pause after the user's action
    // decides.
    follower.FollowTimer().stop();
    follower.OnUserAction();
    // At 7999 ms the fix is still dropped; one millisecond later, at exactly 8000, the same fix is
    // followed. The accuracy of 10 rules out the other reason for dropping it.
    g_now += 7999;
    follower.OnSignalLocationChanged(Fix(10.5, 50.5, 10));
    EXPECT_TRUE(view.placed.empty());
    g_now += 1;
    follower.OnSignalLocationChanged(Fix(10.5, 50.5, 10));
    EXPECT_EQ(view.placed.size(), 1u);
}

TEST_F(FollowingTest, NothingIsFollowedWithAPopupOpenOrTheServiceStopped)
{
    view.popup = true;
    follower.OnSignalLocationChanged(Fix(10.5, 50.5, 10));
    view.popup = false;
    service->running = false;
    follower.OnSignalLocationChanged(Fix(10.5, 50.5, 10));
    EXPECT_TRUE(view.placed.empty());
    // A fix that isn't followed is still remembered. Only the signal that the service has stopped
    // clears it; the signal that it runs leaves it alone.
    EXPECT_TRUE(follower.LastLocation().IsValid());
    follower.OnSignalLocationStateChanged(true);
    EXPECT_TRUE(follower.LastLocation().IsValid());
    follower.OnSignalLocationStateChanged(false);
    EXPECT_FALSE(follower.LastLocation().latitude);
}

TEST_F(FollowingTest, RotatesByCourseBucketsAndThreshold)
{
    struct Case {
        double mapRotation, course;
        bool rotates;
    };
    // The wanted rotation is 360 less the course, so 55 asks for 305 and 57 asks for 303. In the
    // last three rows a turn needs both a new ten-degree bucket and a change of more than 5
    // degrees.
    const Case cases[] = {
        {2, 358, false},   // the map already turned for 358
        {2, 2, true},      // 358 to 2: 2 becomes 358
        {300, 55, false},  // 305: the same ten-degree bucket
        {298, 57, false},  // 303 against 298: a new bucket, but only 5 degrees
        {297, 57, true},   // 6 degrees
    };
    for (const Case& c : cases) {
        view.sets.clear();
        // Set anew for each case, because SetCenter in the fake view stores the rotation the case
        // before it asked for.
        view.center.rotation = c.mapRotation;
        follower.OnSignalLocationChanged(Fix(10.5, 50.5, 10, c.course));
        EXPECT_EQ(!view.sets.empty(), c.rotates) << c.mapRotation << " " << c.course;
        // The size check comes again because a failed EXPECT doesn't stop the test, and reading
        // sets[0] of an empty vector is undefined.
        if (c.rotates && !view.sets.empty()) {
            EXPECT_DOUBLE_EQ(*view.sets[0].rotation, Cartography::NormalizeMapAngle(-c.course));
        }
    }
    SetFlag("MapRotationMode", false);
    view.sets.clear();
    view.center.rotation = 100;
    // A course of 90 asks for 270 against the map's 100, a change large enough to turn, so only
    // the switch holds it back.
    follower.OnSignalLocationChanged(Fix(10.5, 50.5, 10, 90.0));
    EXPECT_TRUE(view.sets.empty());
}

TEST_F(FollowingTest, RescalesAcrossScaleBucketsOnly)
{
    // A speed of 28 gives 1400, in the same bucket as 1000, so a change of 400 does nothing. A
    // speed of 32 gives 1600, which is in the next one.
    view.center.scale = 1000;
    follower.OnSignalLocationChanged(Fix(10.5, 50.5, 10, boost::none, 28.0)); // 1400
    EXPECT_TRUE(view.sets.empty());
    follower.OnSignalLocationChanged(Fix(10.5, 50.5, 10, boost::none, 32.0)); // 1600
    ASSERT_EQ(view.sets.size(), 1u);
    EXPECT_EQ(*view.sets[0].scale, 1600);
    // The rotation is left unset, so a rescale can't turn the map by accident.
    EXPECT_FALSE(view.sets[0].rotation);
    // 1490 to 1510: a new bucket but a change of 20.
    view.sets.clear();
    view.center.scale = 1490;
    follower.OnSignalLocationChanged(Fix(10.5, 50.5, 10, boost::none, 30.2));
    EXPECT_TRUE(view.sets.empty());
    SetFlag("SpeedScalingMode", false);
    // A speed of 100 asks for 5000, far from the current 1490, so only the switch holds it back.
    follower.OnSignalLocationChanged(Fix(10.5, 50.5, 10, boost::none, 100.0));
    EXPECT_TRUE(view.sets.empty());
}

TEST_F(FollowingTest, LooksAheadByTheSpeedWhenTheMapTurns)
{
    follower.OnSignalLocationChanged(Fix(10.5, 50.5, 10));
    ASSERT_EQ(view.placed.size(), 1u);
    // Without course and speed the position goes to the middle of the 400x600 view.
    EXPECT_EQ(view.placed[0], (std::vector<double>{500, 500, 200, 300}));
    follower.OnSignalLocationChanged(Fix(10.5, 50.5, 10, 0.0, 20.0));
    ASSERT_EQ(view.placed.size(), 2u);
    // The look-ahead moves the position down by a share of the view's height that grows with
    // speed: 20 gives 0.175 of 600, which is 105, and 40 gives twice that, 210. Beyond 40 it stays
    // there.
    EXPECT_EQ(view.placed[1][3], 300 + 105); // 0.175 of 600
    follower.OnSignalLocationChanged(Fix(10.5, 50.5, 10, 0.0, 90.0));
    EXPECT_EQ(view.placed[2][3], 300 + 210); // capped at speed 40
    SetFlag("MapRotationMode", false);
    follower.OnSignalLocationChanged(Fix(10.5, 50.5, 10, 0.0, 20.0));
    // With rotation off, up on the screen is no longer the way ahead, so the position goes back to
    // the middle even at speed 20.
    EXPECT_EQ(view.placed[3][3], 300);
    // Already there: no move.
    view.screen = QPointF(200, 300);
    follower.OnSignalLocationChanged(Fix(10.5, 50.5, 10));
    EXPECT_EQ(view.placed.size(), 4u);
}

TEST_F(FollowingTest, LeavingTheMapIsToldOnceAndWhereAmIOutsideTellsIt)
{
    follower.OnSignalLocationChanged(Fix(12, 50.5, 10)); // first known fix outside
    follower.OnSignalLocationChanged(Fix(12.1, 50.5, 10));
    ASSERT_EQ(console->notes.size(), 1u);
    EXPECT_EQ(console->notes[0].text, QStringLiteral("Position is out of the map."));
    EXPECT_EQ(console->notes[0].seconds, 3);
    EXPECT_EQ(console->notes[0].hold, 0);
    // Coming back inside arms the notice again, so the next fix outside, at longitude 9, gives a
    // second one.
    follower.OnSignalLocationChanged(Fix(10.5, 50.5, 10));
    follower.OnSignalLocationChanged(Fix(9, 50.5, 10));
    EXPECT_EQ(console->notes.size(), 2u);
    // The edges belong to the map.
    follower.OnSignalLocationChanged(Fix(11, 51, 10));
    EXPECT_EQ(console->notes.size(), 2u);

    service->location = Fix(20, 20, 10);
    follower.OnSignalWhereI(5000);
    EXPECT_EQ(console->notes.size(), 3u);
}

TEST_F(FollowingTest, EntryModesFollowTheStoredChoicesAndTheProjectsDeclaredMode)
{
    city = registry.Add(new testkit::FakeDataFile);
    city->cityName = QStringLiteral("Town");
    view.center.rotation = 30.0;
    follower.ApplyEntryModes(true, 2); // "Isometric" declared, nothing stored
    // Rotation by course is on unless it is switched off, so the map's 30 degrees are kept and no
    // centre is set.
    EXPECT_TRUE(view.sets.empty());    // the map keeps turning by the course
    EXPECT_EQ(view.modes, (std::vector<std::string>{"iso", "3d"}));

    // The page stores "2dMode" only; "IsometricMode" keeps the project's
    // default.
    System::NVComponentBase::Resolve<Core::ISettings>()
        ->GetSettingEntry(QStringLiteral("EntryCartoViewFrame"), 2)
        ->SetBool(QStringLiteral("2dMode"), true);
    // With rotation by course off, entering turns the map north up, which is the single request
    // checked below. This switch lies in entry 0, while "2dMode" was stored in entry 2, the number
    // passed to ApplyEntryModes.
    SetFlag("MapRotationMode", false);
    view.modes.clear();
    follower.ApplyEntryModes(true, 2);
    ASSERT_EQ(view.sets.size(), 1u);
    EXPECT_EQ(*view.sets[0].rotation, 0.0);
    EXPECT_EQ(view.modes, (std::vector<std::string>{"iso", "2d"}));

    view.modes.clear();
    follower.ApplyEntryModes(false, 1); // no project held: modes untouched
    EXPECT_TRUE(view.modes.empty());
}

TEST_F(FollowingTest, WhereAmIWithTheServiceStoppedTurnsTheMapNorthUp)
{
    service->running = false;
    view.center.rotation = 45.0;
    follower.OnSignalWhereI(5000);
    // North up is asked for with a rotation of 0 that is present, not missing, so it replaces the
    // 45 degrees. No timer is left waiting for a service that isn't running.
    ASSERT_EQ(view.sets.size(), 1u);
    EXPECT_EQ(*view.sets[0].rotation, 0.0);
    EXPECT_FALSE(follower.FollowTimer().isActive());
}

} // namespace carto_following_test
