/*
 * Checks the location record (validity, distance, copying), the angle normalizer, the default
 * parameter block and the stored location settings. The record tests build their input with Fix
 * and need no environment. The settings tests share a fixture that sets up a core environment; one
 * runs with no settings component registered and one registers it, so together they pin both the
 * fallback answers and the stored ones.
 */
#include "System/LocationInterfaces.h"
#include "location/LocationSettings.h"

#include "core/Settings.h"
#include "testkit/core_environment.h"

#include <gmock/gmock.h>

#include <cmath>

namespace location_record_test {

typedef nvLocation::Data::Location Record;

// Sets just the three members that the validity test varies. The others stay unset, which the copy
// test relies on. Latitude comes first here, while EquirectangularDistance takes longitude first.
Record Fix(double latitude, double longitude, double accuracy)
{
    Record l;
    l.latitude = latitude;
    l.longitude = longitude;
    l.accuracy = accuracy;
    return l;
}

} // namespace location_record_test

using location_record_test::Fix;
using location_record_test::Record;

TEST(LocationRecord, IsValidOnlyWithPositionAndPositiveAccuracy)
{
    EXPECT_FALSE(Record().IsValid());
    Record noAccuracy;
    noAccuracy.latitude = 55.0;
    noAccuracy.longitude = 37.0;
    EXPECT_FALSE(noAccuracy.IsValid());
    EXPECT_FALSE(Fix(55, 37, 0).IsValid());
    EXPECT_FALSE(Fix(55, 37, -5).IsValid());
    EXPECT_TRUE(Fix(55, 37, 0.5).IsValid());
    // An invalid record on either side gives exactly 0 instead of an error, so a distance of 0
    // does not prove that two records are at the same place.
    EXPECT_EQ(Fix(55, 37, 0).DistanceTo(Fix(55, 38, 10)), 0.0);
    EXPECT_EQ(Fix(55, 38, 10).DistanceTo(noAccuracy), 0.0);
}

TEST(LocationRecord, DistanceIsEquirectangularOnTheRecordsSphere)
{
    // One degree of latitude at the equator.
    EXPECT_DOUBLE_EQ(Fix(0, 0, 1).DistanceTo(Fix(1, 0, 1)), 111318.84502145034);
    // Across the date line: 0.2 degrees of longitude, not 359.8.
    const double across = Fix(0, 179.9, 1).DistanceTo(Fix(0, -179.9, 1));
    EXPECT_NEAR(across, 0.2 * 111318.84502145034, 1e-6);
    // At latitude 60 the cosine is 0.5, so the same 0.2 degrees of longitude measure half as much
    // as at the equator: about 11131.9 instead of 22263.8.
    EXPECT_NEAR(nvLocation::EquirectangularDistance(179.9, 60, -179.9, 60),
                0.2 * std::cos(60 * 0.017453292519943295) * 111318.84502145034, 1e-6);
}

TEST(LocationRecord, NormalizeAngleKeepsTheBounds)
{
    const struct {
        // Whole turns are removed until the angle lies within -180 to 180, both ends included: 540
        // - 360 = 180, -900 + 720 = -180. The two ends are not merged, though they mean the same
        // direction.
        double in, out;
    } cases[] = {{-180, -180}, {180, 180}, {181, -179}, {-181, 179}, {540, 180}, {-900, -180}, {359.8, -0.2}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(nvLocation::NormalizeAngle(c.in), c.out, 1e-9) << c.in;
}

TEST(LocationRecord, CopyKeepsUnsetMembersUnset)
{
    Record a = Fix(1, 2, 3);
    a.receivedAt = 46000.5;
    const Record b = a;
    // These conditions ask whether a member is set, not whether its value is nonzero.
    EXPECT_TRUE(b.latitude && b.longitude && b.accuracy);
    EXPECT_FALSE(b.altitude || b.course || b.speed || b.time || b.verticalAccuracy);
    EXPECT_EQ(b.receivedAt, 46000.5);
    Record c;
    c = Record();
    EXPECT_FALSE(c.latitude);
    EXPECT_EQ(c.receivedAt, 0.0);
    // Queued signals carry it by its registered name.
    EXPECT_EQ(QMetaType::type("nvLocation::Data::Location"), qMetaTypeId<Record>());
}

TEST(LocationParams, OneBlockWithTheNamedDefaults)
{
    const Location::LocationParams& p = Location::GetLocationParams();
    EXPECT_EQ(&p, &Location::GetLocationParams());
    EXPECT_EQ(p.maxNetworkAccuracy, 100000);
    EXPECT_EQ(p.usableFixAccuracy, 2000);
    EXPECT_EQ(p.determineTimeout, 30);
    EXPECT_EQ(p.maxAccuracyRadius, 2000);
    EXPECT_EQ(p.defaultMinSpeed, 2.0);
}

namespace location_record_test {

class LocationSettingsTest : public ::testing::Test {
protected:
    // GoogleTest builds a fixture for each test, so the environment exists before the test body
    // runs and outlives the component holders local to it.
    testkit::CoreEnvironment env;
};

} // namespace location_record_test

using location_record_test::LocationSettingsTest;

TEST_F(LocationSettingsTest, WithoutSettingsComponentReadersAnswerDefaultsAndWritersFail)
{
    EXPECT_TRUE(Location::GetAutoTuneMode());
    EXPECT_EQ(Location::GetComPortName(), QString("COM0"));
    EXPECT_EQ(Location::GetComPortSpeed(), 4800);
    // The argument is the answer to give when there is no stored speed; without it the answer is
    // 4800.
    EXPECT_EQ(Location::GetComPortSpeed(9600), 9600);
    EXPECT_EQ(Location::GetMinSpeed(), 2);
    EXPECT_FALSE(Location::SetComPortName("COM3"));
    EXPECT_FALSE(Location::SetServiceEnabled("GPS", false));
}

TEST_F(LocationSettingsTest, StoredValuesAreReadBackWithTheirSubstitutions)
{
    System::ComponentHolderPtr settings = System::NVComponentBase::Register(new Core::Settings);
    EXPECT_EQ(Location::GetComPortName(), QString("COM0"));
    EXPECT_EQ(Location::GetComPortSpeed(), 4800);
    ASSERT_TRUE(Location::SetComPortSpeed(0));
    EXPECT_EQ(Location::GetComPortSpeed(), 0); // a stored 0 stays 0
    ASSERT_TRUE(Location::SetComPortName("COM5"));
    EXPECT_EQ(Location::GetComPortName(), QString("COM5"));
    Core::ISettingEntryPtr entry = Core::Settings::GetSettingEntry("LocationService", Core::ISettings::EntryUser);
    ASSERT_TRUE(entry);
    entry->SetDouble("MinSpeed", 2.9);
    // The fraction is cut off, not rounded: 2.9 reads as 2.
    EXPECT_EQ(Location::GetMinSpeed(), 2);
    EXPECT_TRUE(Location::GetServiceEnabled("DerEzodu", true));
    ASSERT_TRUE(Location::SetServiceEnabled("DerEzodu", false));
    // The fallback passed is still true, so a false answer can only come from the stored value.
    EXPECT_FALSE(Location::GetServiceEnabled("DerEzodu", true));
    ASSERT_TRUE(Location::SetAutoTuneMode(false));
    EXPECT_FALSE(Location::GetAutoTuneMode());
}
