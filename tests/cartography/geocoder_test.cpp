/*
 * Checks how a map position becomes a named point, how that point is captioned, and how it
 * survives being saved as text. The fixture registers a data file opened on a small generated
 * city, an object factory whose answers each test fills in, and the geocoder under test. A test
 * puts objects into the factory under their class id, asks the geocoder for a record and compares
 * its object, mode, name and caption. The last tests turn points into text keys and read them
 * back.
 */
#include <gtest/gtest.h>

#include <list>
#include <map>

#include "cartography/carto_objects.h"
#include "cartography/geocoder.h"
#include "fixtures/city_generator.h"
#include "testkit/fake_data_file.h"

using namespace Cartography;
using System::NVComponentBase;

namespace geocoder_test {

namespace fc = fixtures::city;

// The city is generated on the first call and kept in a static, so the tests of one run share the
// same string and pay for it once.
const std::string& SmallCity()
{
    static const std::string file = [] {
        const fc::description d = fc::read_description(fc::demo_description_path());
        return fc::city_file(fc::generate(d, fc::generator_options::small()));
    }();
    return file;
}

// Answers each class with the objects the test put there.
class Objects : public System::NVComponentBase, public ICartoObjectFactory {
public:
    Objects() : System::NVComponentBase("CartoObjectFactory") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<ICartoObjectFactory>(this);
    }
    void Activate() override {}
    // Always null here, so an object in a result can only come from the two lists below.
    System::IActiveObjectPtr CreateObject(const std::string&, uint32_t) override { return System::IActiveObjectPtr(); }
    QList<System::IActiveObjectPtr> GetObjectsInRect(const System::SpatialRect&, int,
                                                     const System::ActiveObjectType& type) override
    {
        // The rectangle is ignored, so any distance limit a test sees is the geocoder's own. A
        // class the test never set gets an empty list, because operator[] inserts one.
        return inRect[type];
    }
    QList<System::IActiveObjectPtr> GetObjectsAtPoint(const System::SpatialPoint&, int,
                                                      System::ActiveObjectType type) override
    {
        return atPoint[type];
    }

    // Keyed by class id. Tests may change the lists between two calls, as nothing is copied at
    // set-up.
    std::map<System::ActiveObjectType, QList<System::IActiveObjectPtr>> inRect, atPoint;
};

// A map object with a place of its own, at distance d east of the origin.
template <class T>
System::IActiveObjectPtr At(int d, int32_t row)
{
    auto object = boost::shared_ptr<T>(new T(row, UnknownId));
    // With y at 0, the distance from Local(0, 0) is exactly d.
    object->SetSpatialObject(System::ISpatialObjectPtr(new System::SpatialObject(System::SpatialPoint(d, 0))));
    return object;
}

class GeocoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* city = new testkit::FakeDataFile("Town");
        // The holders keep the registrations for the length of a test; the fixture's raw pointers
        // are only borrowed and must not be used once the holders are cleared.
        holders.push_back(NVComponentBase::Register(city));
        city->Open(SmallCity(), std::nullopt, "Town.nvdat");
        objects = new Objects;
        holders.push_back(NVComponentBase::Register(objects));
        geocoder = new Geocoder;
        holders.push_back(NVComponentBase::Register(geocoder));
    }
    void TearDown() override { holders.clear(); }

    Position Local(double x, double y)
    {
        Position p;
        p.x = x;
        p.y = y;
        // Kind 1 is captioned as plain numbers, x first; kind 0 is captioned in degrees, y first.
        // Scale and rotation stay unset unless a test sets them.
        p.kind = 1;
        return p;
    }

    Objects* objects = nullptr;
    Geocoder* geocoder = nullptr;
    std::list<System::ComponentHolderPtr> holders;
};

} // namespace geocoder_test

using namespace geocoder_test;

TEST(FormatDegrees, SplitsRoundsAndCarries)
{
    struct Case {
        double value;
        int d, m, s, h;
    } cases[] = {
        {37.61778, 37, 37, 4, 1}, {10.999999, 11, 0, 0, 0}, {-10.999999, 11, 0, 0, 0}, {55.5, 55, 30, 0, 0},
        {0.0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const DegreeParts p = SplitDegrees(c.value);
        EXPECT_EQ(p.degrees, c.d) << c.value;
        EXPECT_EQ(p.minutes, c.m) << c.value;
        EXPECT_EQ(p.seconds, c.s) << c.value;
        EXPECT_EQ(p.hundredths, c.h) << c.value;
    }
    // Minutes, seconds and hundredths are each padded to two characters with a space, and no
    // letter follows when none is given.
    EXPECT_EQ(FormatDegrees(55.5), QString::fromUtf8("55°30' 0. 0''"));
    EXPECT_EQ(FormatDegrees(37.61778, "N", "S"), QString::fromUtf8("37°37' 4. 1''N"));
    // The sign shows only in the choice of letter: the second one stands for negative values.
    EXPECT_EQ(FormatDegrees(-10.999999, "N", "S"), QString::fromUtf8("11° 0' 0. 0''S"));
}

TEST_F(GeocoderTest, TheNearestNamedObjectByWeightedDistanceNamesThePoint)
{
    // These ids must match the ones the geocoder asks with, since the fake factory looks its lists
    // up by them.
    const System::ActiveObjectType stops = Core::InfoTypeId<TarnData::tbl_geo_umlrostp>();
    const System::ActiveObjectType stations = Core::InfoTypeId<TarnData::tbl_jdstan>();
    System::IActiveObjectPtr stop = At<CartoObjectStoppingPlatform>(1000, 5);
    System::IActiveObjectPtr station = At<CartoObjectRailroadStation>(3000, 1);
    ASSERT_FALSE(station->Caption().isEmpty());
    objects->inRect[stops] = {stop};
    objects->inRect[stations] = {station};
    // The station counts four times nearer: 750 against 1000.
    GeocodedPoint g = geocoder->Geocode(Local(0, 0), 2, 0);
    EXPECT_EQ(g.object, station);
    EXPECT_EQ(g.mode, 2);
    EXPECT_EQ(g.name, station->Caption());
    EXPECT_EQ(g.caption, station->Caption());
    // The record keeps the position asked about, not the station's 3000.
    EXPECT_EQ(g.x, 0.0);
    EXPECT_EQ(g.kind, 1);

    // Equal weighted distances: the earlier one.
    System::IActiveObjectPtr other = At<CartoObjectStoppingPlatform>(1000, 6);
    // The station has to go, or its 750 would still beat both platforms.
    objects->inRect[stations].clear();
    objects->inRect[stops] = {stop, other};
    EXPECT_EQ(geocoder->Geocode(Local(0, 0), 2, 0).object, stop);

    // A route end prefixes the caption, not the name.
    g = geocoder->Geocode(Local(0, 0), 2, 1);
    EXPECT_EQ(g.caption, QStringLiteral("From: ") + g.name);

    // 30000 away is too far: the coordinates, raw without a transformation.
    objects->inRect[stops] = {At<CartoObjectStoppingPlatform>(30000, 5)};
    g = geocoder->Geocode(Local(0, 0), 2, 0);
    EXPECT_FALSE(g.object);
    // A search that finds nothing drops from mode 2 to 0.
    EXPECT_EQ(g.mode, 0);
    EXPECT_EQ(g.caption, QStringLiteral("0; 0"));
    // One unit nearer is accepted, so the limit itself is excluded. Platforms count at their plain
    // distance, so this does not tell whether the limit applies before or after weighting.
    objects->inRect[stops] = {At<CartoObjectStoppingPlatform>(29999, 5)};
    EXPECT_TRUE(geocoder->Geocode(Local(0, 0), 2, 0).object);
}

TEST_F(GeocoderTest, ModesFallThroughToStreetsAndAreas)
{
    System::IActiveObjectPtr district = At<CartoObjectDistrict>(10, 1);
    ASSERT_FALSE(district->Caption().isEmpty());
    // Areas are asked for by point, not by rectangle, hence atPoint. The rectangle lists stay
    // empty, so no stop or station can win first.
    objects->atPoint[Core::InfoTypeId<TarnData::tbl_district>()] = {district};
    // Mode 3 with no street: the district, stored with mode 3.
    GeocodedPoint g = geocoder->Geocode(Local(0, 0), 3, 0);
    EXPECT_EQ(g.object, district);
    EXPECT_EQ(g.mode, 3);
    // Mode 2 reaches it too and keeps mode 2.
    EXPECT_EQ(geocoder->Geocode(Local(0, 0), 2, 0).mode, 2);

    // Mode 1 never searches.
    g = geocoder->Geocode(Local(1234.5, -20), 1, 2);
    // The district is still in the factory, so an empty object shows that its answer was not used.
    EXPECT_FALSE(g.object);
    EXPECT_EQ(g.caption, QStringLiteral("To: 1234.5; -20"));
    // For bare coordinates the prefix is part of the name too, unlike for a found object.
    EXPECT_EQ(g.name, g.caption);

    // Degrees: latitude first.
    Position geo;
    geo.x = 37.5;
    geo.y = 55.75;
    // In degrees x is the longitude and y the latitude, so the caption swaps them.
    geo.kind = 0;
    g = geocoder->Geocode(geo, 1, 0);
    EXPECT_EQ(g.caption, FormatDegrees(55.75) + QStringLiteral("; ") + FormatDegrees(37.5));
}

TEST_F(GeocoderTest, DescribesAnObjectByItsPlace)
{
    System::IActiveObjectPtr station = At<CartoObjectRailroadStation>(300, 1);
    GeocodedPoint g = geocoder->DescribeObject(station, 2);
    // Here the position comes from the object's own place, where Geocode keeps the caller's.
    EXPECT_EQ(g.x, 300.0);
    EXPECT_EQ(g.mode, 1);
    EXPECT_EQ(g.object, station);
    EXPECT_EQ(g.caption, QStringLiteral("To: ") + station->Caption());
    // Without a place: the default record.
    g = geocoder->DescribeObject(System::IActiveObjectPtr(new CartoObjectRailroadStation(UnknownId, UnknownId)), 0);
    // The largest signed 32-bit integer stands for a position that was never set.
    EXPECT_EQ(g.x, 2147483647.0);
    EXPECT_TRUE(g.caption.isEmpty());
}

TEST_F(GeocoderTest, PointsAreNumberedAndSavedAsTextThatRestoresThem)
{
    System::IActiveObjectPtr a = geocoder->MakeGeocodedPoint(Local(500, 500), 1, 0);
    System::IActiveObjectPtr b = geocoder->MakeGeocodedPoint(Local(500, 500), 1, 0);
    // Ids count up per point made, so two points at one position remain separate objects.
    EXPECT_EQ(b->Id(), a->Id() + 1);
    EXPECT_EQ(a->Type(), System::ClassRegistry::GetClassId("ActiveGeocodedPoint"));
    EXPECT_EQ(a->Caption(), QStringLiteral("500; 500"));
    // The place: 1000 around the point, made once.
    System::ISpatialObjectPtr s = a->SpatialObject();
    ASSERT_TRUE(s);
    // 500 - 1000 = -500 and 500 + 1000 = 1500 on both axes.
    EXPECT_EQ(s->GetRect(), System::SpatialRect(-500, -500, 1500, 1500));
    EXPECT_EQ(a->SpatialObject(), s);

    // Six significant digits; no scale, no rotation, no object.
    Position p = Local(1234567.0, 89);
    ActiveGeocodedPoint point(p, 1);
    const QString key = point.Key();
    // The fields are class name, mode, x, y, kind, scale, rotation, name, caption and object.
    // Unset ones stay empty but keep their separators, as the fields are told apart by position.
    EXPECT_EQ(key, QStringLiteral("ActiveGeocodedPoint|0|1.23457e+06|89|1|||1.23457e+06; 89|1.23457e+06; 89|"));
    System::IActiveObjectPtr back = geocoder->Restore(key);
    auto restored = boost::dynamic_pointer_cast<ActiveGeocodedPoint>(back);
    ASSERT_TRUE(restored);
    // The key holds no id, so a restored point takes a fresh one.
    EXPECT_GT(restored->Id(), point.Id());
    const GeocodedPoint g = restored->GetGeocodedPoint();
    // 1234567 was written as 1.23457e+06, so it comes back 3 units off. Saving again loses nothing
    // more, which the key comparison below relies on.
    EXPECT_EQ(g.x, 1234570.0);
    EXPECT_EQ(g.y, 89.0);
    EXPECT_EQ(g.kind, 1);
    EXPECT_FALSE(g.scale);
    EXPECT_FALSE(g.rotation);
    EXPECT_FALSE(g.object);
    EXPECT_EQ(restored->Key(), key);
    // A text that starts with another class name yields null.
    EXPECT_FALSE(geocoder->Restore(QStringLiteral("inf:city|5")));

    // Scale and rotation come back.
    p.scale = 2500.0;
    p.rotation = 90;
    ActiveGeocodedPoint turned(p, 1);
    auto again = boost::dynamic_pointer_cast<ActiveGeocodedPoint>(geocoder->Restore(turned.Key()));
    ASSERT_TRUE(again);
    // The assertion must come before the dereference, since an empty value may not be read.
    ASSERT_TRUE(again->GetGeocodedPoint().scale);
    EXPECT_EQ(*again->GetGeocodedPoint().scale, 2500.0);
    ASSERT_TRUE(again->GetGeocodedPoint().rotation);
    EXPECT_EQ(*again->GetGeocodedPoint().rotation, 90);
}

TEST_F(GeocoderTest, APipeOrBackslashInANameRoundTrips)
{
    // Texts are escaped when saved; a text saved before escaping existed
    // reads as it was written.
    const QString name = QStringLiteral("Bar | Grill \\ Co");
    // A backslash before anything but a pipe or another backslash is an ordinary character, so the
    // name keeps it.
    ActiveGeocodedPoint old(QStringLiteral("ActiveGeocodedPoint|2|10|20|1|||Plain \\name|Caption here|"));
    EXPECT_EQ(old.GetGeocodedPoint().name, QStringLiteral("Plain \\name"));
    EXPECT_EQ(old.Caption(), QStringLiteral("Caption here"));
    EXPECT_EQ(old.GetGeocodedPoint().mode, 2);

    // A point with the awkward name through its own text form.
    const QString saved = QStringLiteral("ActiveGeocodedPoint|2|10|20|1|||Bar \\| Grill \\\\ Co|Bar \\| Grill \\\\ Co|");
    ActiveGeocodedPoint piped(saved);
    EXPECT_EQ(piped.GetGeocodedPoint().name, name);
    EXPECT_EQ(piped.Caption(), name);
    EXPECT_EQ(piped.Key(), saved);
    EXPECT_EQ(piped.GetGeocodedPoint().y, 20.0);

    // A text that ends early: zeros, no scale, empty texts.
    ActiveGeocodedPoint shortText(QStringLiteral("ActiveGeocodedPoint|1"));
    EXPECT_EQ(shortText.GetGeocodedPoint().x, 0.0);
    // A missing kind reads as 0, the degrees kind.
    EXPECT_EQ(shortText.GetGeocodedPoint().kind, 0);
    EXPECT_FALSE(shortText.GetGeocodedPoint().scale);
    EXPECT_TRUE(shortText.Caption().isEmpty());
}
