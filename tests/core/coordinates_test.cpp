// Geographic, UTM and local map coordinates; northern zones against PROJ.
#include "core/CoordinateTransformationMath.h"

#include "unicore/exception.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace nvCoordinateTransformation;
using TarnCommon::CUtm;

namespace {

// Builds the projection text with only the name and the spheroid open to change. No central
// meridian is given in it, so the parser has to derive that from the zone number in the name.
std::string Wkt(const std::string& projName, const std::string& spheroid = "SPHEROID[\"WGS_1984\",6378137.0,298.257223563]")
{
    return "PROJCS[\"" + projName + "\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\"," + spheroid
           + "],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
             "PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"Scale_Factor\",0.9996],UNIT[\"Meter\",1.0]]";
}

} // namespace

TEST(CoordinateTransformation, ParsesTheZone)
{
    const CUtm utm(Wkt("WGS_1984_UTM_Zone_37N"));
    EXPECT_EQ(utm.zone, 37);
    EXPECT_EQ(utm.south, 0);
    // The factor is degrees per radian, as the meridian is held in radians. Zone 37 has its middle
    // at 6 * 37 - 183 = 39 degrees.
    EXPECT_DOUBLE_EQ(utm.centralMeridian * 57.29577951308232, 39.0);
    EXPECT_DOUBLE_EQ(utm.semiMajorAxis, 6378137.0);
    EXPECT_DOUBLE_EQ(utm.flattening, 1 / 298.257223563);
    // The minor axis follows from the other two values: 6378137 * (1 - 1 / 298.257223563) =
    // 6356752.314245.
    EXPECT_NEAR(utm.semiMinorAxis, 6356752.314245, 1e-6);
    EXPECT_EQ(utm.falseNorthing, 0);

    // Only a capital N makes a zone northern here: a lower-case n and an unrelated X give the same
    // southern result as S.
    for (const char* name : { "WGS_1984_UTM_Zone_37S", "WGS_1984_UTM_Zone_37n", "WGS_1984_UTM_Zone_37X" }) {
        const CUtm s(Wkt(name));
        EXPECT_EQ(s.zone, 37) << name;
        EXPECT_EQ(s.south, 1) << name;
        EXPECT_EQ(s.falseNorthing, 10000000) << name;
    }
    // The zone is found without the usual prefix, from the digits and the letter alone.
    EXPECT_EQ(CUtm(Wkt("12N")).zone, 12);
}

TEST(CoordinateTransformation, MalformedTextsRaiseAndKeepTheProjection)
{
    NvCoordinateTransformation t;
    t.SetProjection(Wkt("WGS_1984_UTM_Zone_37N"), 1, 1, 0, 0);
    ASSERT_EQ(t.GetZoneName(), "37N");
    // In order: a zone above 60, a zone below 1, no digits, no spheroid, no PROJCS, no PROJCS with
    // two spheroids, a bare keyword, a spheroid without its flattening value, and nothing at all.
    const std::string bad[] = {
        Wkt("WGS_1984_UTM_Zone_61N"),
        Wkt("WGS_1984_UTM_Zone_0N"),
        Wkt("WGS_1984_UTM_Zone_N"),
        "PROJCS[\"WGS_1984_UTM_Zone_30N\"]",
        "GEOGCS[SPHEROID[\"WGS_1984\",6378137.0,298.257223563]]",
        "SPHEROID[\"WGS_1984\",6378137.0,298.257223563] SPHEROID[x,1,2]",
        "PROJCS",
        "PROJCS[\"WGS_1984_UTM_Zone_30N\"] SPHEROID[\"WGS_1984\",6378137.0]",
        "",
    };
    for (const std::string& text : bad) {
        try {
            // The scales and offsets differ from those in force, so a failed call that stored part
            // of its arguments would show in scaleX below, even with the zone name unchanged.
            t.SetProjection(text, 2, 2, 5, 5);
            ADD_FAILURE() << "no error for " << text;
        } catch (const unicore::exception& e) {
            EXPECT_STREQ(e.what(), "Invalid format!") << text;
        }
        EXPECT_EQ(t.GetZoneName(), "37N");
        EXPECT_EQ(t.CurrentProjection()->scaleX, 1);
    }
    // A zero scale leaves everything as it was, without looking at the text.
    t.SetProjection("garbage", 0, 1, 0, 0);
    // This text is valid, so only the zero second scale can be what keeps zone 37 in force. The
    // call before has its zero in the first scale and a text that would otherwise raise.
    t.SetProjection(Wkt("WGS_1984_UTM_Zone_10N"), 1, 0, 0, 0);
    EXPECT_EQ(t.GetZoneName(), "37N");
}

TEST(CoordinateTransformation, NoProjectionFailsEverything)
{
    NvCoordinateTransformation t;
    LocalPoint l;
    GeoPoint g{ 39, 55 };
    UtmPoint u;
    EXPECT_FALSE(t.GeoToLocal(g, l));
    EXPECT_FALSE(t.LocalToGeo(l, g));
    EXPECT_FALSE(t.LocalToUtm(l, u));
    EXPECT_FALSE(t.UtmToLocal(u, l));
    EXPECT_EQ(t.GetZoneName(), "");
    // The geographic system's name does not depend on a projection, unlike the zone name.
    EXPECT_EQ(t.GetGeoSystemName(), "WGS1984");
    t.SetProjection(Wkt("WGS_1984_UTM_Zone_37N"), 1, 1, 0, 0);
    EXPECT_TRUE(t.GeoToLocal(g, l));
    t.ClearProjection();
    EXPECT_FALSE(t.GeoToLocal(g, l));
}

TEST(CoordinateTransformation, LocalAndUtm)
{
    NvCoordinateTransformation t;
    t.SetProjection(Wkt("WGS_1984_UTM_Zone_37N"), 2, 3, 1000, -50);
    UtmPoint u;
    // Local to UTM takes the offset away and divides by the scale: (1003 - 1000) / 2 = 1.5 gives
    // 1, and (-50 + 50) / 3 gives 0.
    ASSERT_TRUE(t.LocalToUtm({ 1003, -50 }, u));
    EXPECT_EQ(u.easting, 1);
    EXPECT_EQ(u.northing, 0);
    // The quotients are -3 / 2 and -4 / 3. Rounding down would give -2 for both, so these values
    // tell it apart from truncation.
    ASSERT_TRUE(t.LocalToUtm({ 997, -54 }, u)); // toward zero
    EXPECT_EQ(u.easting, -1);
    EXPECT_EQ(u.northing, -1);
    LocalPoint l;
    // The way back multiplies first and then adds the offset: 1 * 2 + 1000 = 1002 and 7 * 3 - 50 =
    // -29.
    ASSERT_TRUE(t.UtmToLocal({ 1, 7 }, l));
    EXPECT_EQ(l.x, 1002);
    EXPECT_EQ(l.y, -29);
    // Extreme values wrap in 32 bits instead of failing.
    ASSERT_TRUE(t.UtmToLocal({ 2000000000, 0 }, l));
    // The sum 4000001000 does not fit a signed 32-bit integer and wraps to -294966296. The
    // expected value is added up unsigned because signed overflow is undefined in C++.
    EXPECT_EQ(l.x, static_cast<int>(static_cast<uint32_t>(1000) + 4000000000u));
    // Removing the offsets leaves the 32-bit range on both axes. Just the success of the call is
    // checked, not the wrapped values.
    ASSERT_TRUE(t.LocalToUtm({ INT32_MIN, INT32_MAX }, u));
}

TEST(CoordinateTransformation, GeographicRangesAndWrapping)
{
    NvCoordinateTransformation t;
    t.SetProjection(Wkt("WGS_1984_UTM_Zone_37N"), 1, 1, 0, 0);
    LocalPoint a, b;
    // Longitudes past 180 degrees are the same meridian a full turn away: 190 - 360 = -170, and
    // below -190 + 360 = 170.
    ASSERT_TRUE(t.GeoToLocal({ 190, 10 }, a));
    ASSERT_TRUE(t.GeoToLocal({ -170, 10 }, b));
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    ASSERT_TRUE(t.GeoToLocal({ -190, 10 }, a));
    ASSERT_TRUE(t.GeoToLocal({ 170, 10 }, b));
    EXPECT_EQ(a.x, b.x);
    // The poles themselves are inside the range: on the zone's middle
    // meridian they lie a quarter meridian (10001965.73 m, scaled by 0.9996)
    // north or south of the equator.
    const struct {
        double latitude;
        bool converts;
        double northing;
    } latitudes[] = {
        { 90.0, true, 9997964.94 }, { -90.0, true, -9997964.94 }, { 90.0000001, false, 0 },
        { -90.0000001, false, 0 }, { 90.5, false, 0 }, { -90.5, false, 0 },
    };
    for (const auto& l : latitudes) {
        EXPECT_EQ(t.GeoToLocal({ 39, l.latitude }, a), l.converts) << l.latitude;
        if (l.converts) {
            EXPECT_EQ(a.x, 500000) << l.latitude;
            EXPECT_NEAR(a.y, l.northing, 1.0) << l.latitude;
        }
    }
    // NaN compares false with every bound, so a range check that only asks whether a value is too
    // small or too large would let it through.
    EXPECT_FALSE(t.GeoToLocal({ NAN, 10 }, a));
    EXPECT_FALSE(t.GeoToLocal({ 39, NAN }, a));
    GeoPoint g;
    // With scale 1 and no offsets this is a northing of 900000 km, about ninety times the distance
    // from the equator to the pole.
    EXPECT_FALSE(t.LocalToGeo({ 500000, 900000000 }, g)); // far beyond the pole
}

TEST(CoordinateTransformation, SouthernZoneNegatesBothOffsets)
{
    NvCoordinateTransformation north, south;
    north.SetProjection(Wkt("WGS_1984_UTM_Zone_37N"), 1, 1, 0, 0);
    south.SetProjection(Wkt("WGS_1984_UTM_Zone_37S"), 1, 1, 0, 0);
    EXPECT_EQ(south.GetZoneName(), "37S");
    for (const GeoPoint g : { GeoPoint{ 38.5, -33.25 }, GeoPoint{ 40.0, 10.0 }, GeoPoint{ 36.1, -0.5 } }) {
        LocalPoint n, s;
        ASSERT_TRUE(north.GeoToLocal(g, n));
        ASSERT_TRUE(south.GeoToLocal(g, s));
        // Equal before the truncation toward zero, so within one metre after it.
        EXPECT_NEAR(s.x, n.x - 1000000, 1);
        EXPECT_NEAR(s.y, n.y - 10000000, 1);
        GeoPoint back;
        ASSERT_TRUE(south.LocalToGeo(s, back));
        EXPECT_NEAR(back.longitude, g.longitude, 2e-5);
        EXPECT_NEAR(back.latitude, g.latitude, 2e-5);
    }
}

TEST(CoordinateTransformation, RoundTrips)
{
    NvCoordinateTransformation t;
    // Scale 10 makes a local unit a tenth of a metre, so the tolerance of 10 units further down is
    // one metre.
    t.SetProjection(Wkt("WGS_1984_UTM_Zone_37N"), 10, 10, -5000000, -60000000);
    for (double lon = 36.0; lon <= 42.0; lon += 0.75) {
        for (double lat = 0.5; lat <= 80.0; lat += 7.5) {
            LocalPoint l;
            ASSERT_TRUE(t.GeoToLocal({ lon, lat }, l));
            GeoPoint g;
            ASSERT_TRUE(t.LocalToGeo(l, g));
            // Longitude gets the wider tolerance because its degrees shrink toward the pole: at
            // latitude 75.5, the last one tried, a metre is about 3.6e-5 degrees of longitude but
            // only 9e-6 of latitude.
            EXPECT_NEAR(g.longitude, lon, 5e-5) << lon << " " << lat;
            EXPECT_NEAR(g.latitude, lat, 2e-5) << lon << " " << lat;
            // local -> geo -> local comes back to the same metre.
            LocalPoint again;
            ASSERT_TRUE(t.GeoToLocal(g, again));
            EXPECT_NEAR(again.x, l.x, 10);
            EXPECT_NEAR(again.y, l.y, 10);
            UtmPoint u;
            ASSERT_TRUE(t.LocalToUtm(l, u));
            LocalPoint fromUtm;
            ASSERT_TRUE(t.UtmToLocal(u, fromUtm));
            // Exact equality holds because GeoToLocal gives whole metres before scaling, so the
            // division by 10 leaves no remainder. An arbitrary local point would lose its last
            // digit here.
            EXPECT_EQ(fromUtm.x, l.x);
            EXPECT_EQ(fromUtm.y, l.y);
        }
    }
}

TEST(CoordinateTransformation, NorthernZonesMatchProj)
{
    const QString cs2cs = QStandardPaths::findExecutable("cs2cs");
    // A missing cs2cs fails the test instead of skipping it, so the comparison cannot drop out
    // unnoticed.
    ASSERT_FALSE(cs2cs.isEmpty()) << "cs2cs (proj-bin) is not installed; run scripts/deps.sh";

    for (int zone : { 1, 18, 37, 60 }) {
        // The middle meridian of the zone: -177 for zone 1 and 177 for zone 60. The points reach 3
        // degrees to either side, the zone's full width.
        const double cm = 6.0 * zone - 183.0;
        QList<GeoPoint> points;
        QByteArray input;
        for (double dl = -3.0; dl <= 3.0; dl += 0.5) {
            for (double lat = 0.0; lat <= 84.0; lat += 6.0) {
                points.append({ cm + dl, lat });
                input += QByteArray::number(cm + dl, 'f', 6) + ' ' + QByteArray::number(lat, 'f', 6) + '\n';
            }
        }
        QProcess proc;
        proc.start(cs2cs, { "-f", "%.4f", "+proj=longlat", "+datum=WGS84", "+to", "+proj=utm",
                            QString("+zone=%1").arg(zone), "+datum=WGS84" });
        ASSERT_TRUE(proc.waitForStarted());
        proc.write(input);
        // cs2cs reads its input to the end, so without closing the channel it would wait for more
        // and the wait below would time out.
        proc.closeWriteChannel();
        ASSERT_TRUE(proc.waitForFinished(30000));
        const QList<QByteArray> lines = proc.readAllStandardOutput().trimmed().split('\n');
        // Results are matched to points by position alone, so a lost or extra line has to stop the
        // test here.
        ASSERT_EQ(lines.size(), points.size());

        const CUtm utm(Wkt(QString("WGS_1984_UTM_Zone_%1N").arg(zone).toStdString()));
        for (int i = 0; i < points.size(); ++i) {
            const QList<QByteArray> f = lines[i].simplified().split(' ');
            ASSERT_GE(f.size(), 2);
            double e = 0, n = 0;
            // Forward gives unrounded metres, which allows a centimetre comparison that the whole
            // metres of GeoToLocal would not.
            ASSERT_TRUE(utm.Forward(points[i].longitude, points[i].latitude, e, n));
            EXPECT_NEAR(e, f[0].toDouble(), 0.01) << "zone " << zone << " " << points[i].longitude << " " << points[i].latitude;
            EXPECT_NEAR(n, f[1].toDouble(), 0.01) << "zone " << zone << " " << points[i].longitude << " " << points[i].latitude;
        }
    }
}

TEST(CoordinateTransformation, ConversionsWhileTheProjectionChanges)
{
    NvCoordinateTransformation a, b, t;
    a.SetProjection(Wkt("WGS_1984_UTM_Zone_37N"), 1, 1, 0, 0);
    b.SetProjection(Wkt("WGS_1984_UTM_Zone_38N"), 7, 3, 123456, -98765);
    // The two possible answers are worked out beforehand on separate objects, so the thread can
    // tell a mixed projection from either whole one.
    LocalPoint la, lb;
    ASSERT_TRUE(a.GeoToLocal({ 39.0, 55.0 }, la));
    ASSERT_TRUE(b.GeoToLocal({ 39.0, 55.0 }, lb));

    t.SetProjection(Wkt("WGS_1984_UTM_Zone_37N"), 1, 1, 0, 0);
    std::atomic<bool> stop{ false };
    std::atomic<int> mixed{ 0 }, seen{ 0 };
    // Keep fatal assertions out of the stretch between here and the join: an early return would
    // destroy a running thread and end the program.
    std::thread converter([&] {
        while (!stop) {
            // Each conversion sees one whole projection: zone, scales and
            // offsets always belong together.
            LocalPoint l;
            // Fails while the projection is cleared, which is a valid state and counts neither as
            // seen nor as mixed.
            if (!t.GeoToLocal({ 39.0, 55.0 }, l))
                continue;
            ++seen;
            const bool isA = l.x == la.x && l.y == la.y;
            const bool isB = l.x == lb.x && l.y == lb.y;
            if (!isA && !isB)
                ++mixed;
        }
    });
    for (int i = 0; i < 3000; ++i) {
        if (i % 2)
            t.SetProjection(Wkt("WGS_1984_UTM_Zone_37N"), 1, 1, 0, 0);
        else
            t.SetProjection(Wkt("WGS_1984_UTM_Zone_38N"), 7, 3, 123456, -98765);
        if (i % 7 == 0)
            t.ClearProjection();
    }
    // Without this wait the thread might not have converted anything yet, and zero mixed results
    // would prove nothing. It ends because the last round, i = 2999, sets zone 37 and is no
    // multiple of 7. With 3004 rounds the last would clear the projection, and the wait could go
    // on forever.
    while (seen.load() == 0)
        std::this_thread::yield(); // the last projection stays in force
    stop = true;
    converter.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_GT(seen.load(), 0);
}
