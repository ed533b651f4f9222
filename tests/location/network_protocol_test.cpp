/*
 * Checks both ends of a JSON location protocol: the writer that builds request bodies and the
 * parser that turns replies into locations. For requests, a fixture registers fake cell and Wi-Fi
 * providers as components, and the writer picks up their data through the interface they register,
 * while a fake GPS is passed to each build call. The writer remembers what it last built, so the
 * order of the calls within a request test matters. The reply tests need no fixture: they feed
 * literal texts to the parser and compare the success flag with the fields that were set.
 */
#include "location/network/LocationReply.h"
#include "location/network/LocationRequest.h"

#include <gmock/gmock.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCodec>

namespace network_protocol_test {

// Hands out whatever a test last stored in its public value, so a test changes the scene by
// assigning to that value between two builds.
template <class Data>
class Provider : public System::NVComponentBase, public System::IDataProvider<Data> {
public:
    Provider() : System::NVComponentBase("provider") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<System::IDataProvider<Data>>(this);
    }
    void Activate() override {}
    bool GetData(Data& out) override
    {
        // An empty value is reported as no data and the caller's output is left untouched. The
        // flag turns this off, so that a test can push an empty value through to the writer.
        if (data.IsEmpty() && !always)
            return false;
        out = data;
        return true;
    }
    Data data;
    bool always = false; // answers even an empty value
};

// A receiver that is permanently running and enabled. Its position is the public fix, which tests
// edit to move the receiver or to make it less accurate.
class Gps : public nvLocation::ILocationService {
public:
    void AddListener(nvLocation::ILocationServiceListener*) override {}
    void RemoveListener(nvLocation::ILocationServiceListener*) override {}
    void Start() override {}
    void Stop() override {}
    bool IsRunning() override { return true; }
    void OnLocationAccepted() override {}
    void RequestLocation() override {}
    void SetEnabled(bool) override {}
    bool IsEnabled() override { return true; }
    nvLocation::Data::Location GetLocation() override { return fix; }
    nvLocation::Data::SignalSourcesSharedPtr GetSignalSources() override { return {}; }
    std::string GetName() override { return "GPS"; }
    std::u16string GetDescription() override { return u"GPS"; }
    nvLocation::Data::Location fix;
};

// A parse error is recorded without stopping the test. The document is then null, so later lookups
// in it yield defaults and fail in their own checks.
QJsonDocument Json(const QByteArray& text)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.constData();
    return document;
}

class NetworkProtocolTest : public ::testing::Test {
protected:
    NetworkProtocolTest()
    {
        // The raw pointer is kept beside the holder so that the test can still edit the provider's
        // data after registration.
        holders.push_back(System::NVComponentBase::Register(cells = new Provider<Mobility::CellData>));
        holders.push_back(System::NVComponentBase::Register(points = new Provider<Mobility::WifiDataList>));
        cells->data.cellId = 1234;
        cells->data.locationAreaCode = 77;
        cells->data.mobileCountryCode = 250;
        cells->data.mobileNetworkCode = 1;
        cells->data.timingAdvance = 3;
        Mobility::WifiData a, b;
        a.macAddress = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
        a.signalStrength = -60;
        b.macAddress = {1, 2, 3, 4, 5, 6};
        b.signalStrength = -75;
        points->data.push_back(a);
        points->data.push_back(b);
        gps.fix.latitude = 55.75;
        gps.fix.longitude = 37.616667;
        gps.fix.accuracy = 12.34;
        gps.fix.speed = 4.0;
        gps.fix.course = 90.0;
    }
    ~NetworkProtocolTest() override
    {
        // Releases the providers in reverse order of registration, which a vector's own destructor
        // does not promise. This body runs before the members are destroyed, so the writer
        // outlives the providers.
        while (!holders.empty())
            holders.pop_back();
    }

    // Set in the constructor and not deleted here; use them only while the holders are still
    // filled.
    Provider<Mobility::CellData>* cells;
    Provider<Mobility::WifiDataList>* points;
    std::vector<System::ComponentHolderPtr> holders;
    Gps gps;
    Location::LocationRequestWriter writer;
};

} // namespace network_protocol_test

using namespace network_protocol_test;

TEST(LocationReply, ReadsTheNumbersAndBoundsTheAccuracy)
{
    // The accuracy column is the reported value after bounding, and the vertical column is the
    // same value untouched: 5 from a cell reference becomes 50 but stays 5 as the vertical one.
    // Without a reported accuracy the result is 1000 and the vertical one is unset. Numbers in
    // quotes do not count as numbers, and key names inside a string value are not taken for keys.
    const struct {
        const char* reply;
        bool ok;
        double latitude, accuracy, vertical; // -1: unset
    } cases[] = {
        {R"({"latitude": 55.75, "longitude": 37.6, "accuracy": 5, "reference": "cell"})", true, 55.75, 50, 5},
        {R"({"latitude": 55.75, "longitude": 37.6, "accuracy": 250000})", true, 55.75, 100000, 250000},
        {R"({"latitude": 55.75, "longitude": 37.6})", true, 55.75, 1000, -1},
        {R"({"latitude": 1.5e1, "longitude": 37.6, "accuracy": 0.5, "reference": "gps"})", true, 15, 1, 0.5},
        // Coordinates off the globe are no fix; the edges are.
        {R"({"latitude": 1.5e2, "longitude": 37.6, "accuracy": 0.5, "reference": "gps"})", false, -1, 1, 0.5},
        {R"({"latitude": 9999, "longitude": 37.6})", false, -1, 1000, -1},
        {R"({"latitude": 55.75, "longitude": -181})", false, 55.75, 1000, -1},
        {R"({"latitude": -90.5, "longitude": 180.01})", false, -1, 1000, -1},
        {R"({"latitude": -90, "longitude": 180})", true, -90, 1000, -1},
        {R"({"latitude": 90, "longitude": -180})", true, 90, 1000, -1},
        {R"({"location": {"latitude": -33.9, "longitude": 18.4, "accuracy": 30}, "reference": "wifi"})", true, -33.9, 30, 30},
        {R"({"latitude": "55.75", "longitude": 37.6, "accuracy": 3, "reference": "ip"})", false, -1, 10, 3},
        {R"({"latitude": 55.75, "longitude": 37.6, "accuracy": 3, "reference": {"x": 1}})", true, 55.75, 10, 3},
        {R"({"text": "\"latitude\": 10, \"longitude\": 20"})", false, -1, 1000, -1},
        {"not json at all", false, -1, 1000, -1},
    };
    for (const auto& c : cases) {
        bool ok = false;
        const nvLocation::Data::Location l = Location::ParseLocationReply(QByteArray(c.reply), ok);
        EXPECT_EQ(ok, c.ok) << c.reply;
        // The flag and the location's own validity must agree, for failures as well as successes.
        EXPECT_EQ(ok, l.IsValid()) << c.reply;
        // Each coordinate is judged by itself: with latitude 55.75 and longitude -181 the reply
        // fails, yet the latitude is still set.
        EXPECT_EQ(l.latitude ? *l.latitude : -1, c.latitude) << c.reply;
        // Accuracy is read without a check because the parser must set it for every reply, even
        // for text that is not JSON.
        EXPECT_EQ(*l.accuracy, c.accuracy) << c.reply;
        EXPECT_EQ(l.verticalAccuracy ? *l.verticalAccuracy : -1, c.vertical) << c.reply;
        EXPECT_FALSE(l.time || l.course || l.speed);
        EXPECT_EQ(l.receivedAt, 0.0);
    }
    // The text ends at a zero byte; narrow text is Windows-1251.
    QByteArray withZero(R"({"latitude": 1, "longitude": 2})");
    // The zero is appended separately because building the array from a literal would stop at it.
    // If the parser read past the zero, the trailing text would make the JSON invalid.
    withZero.append('\0').append("garbage");
    bool ok = false;
    EXPECT_EQ(*Location::ParseLocationReply(withZero, ok).longitude, 2.0);
    EXPECT_TRUE(ok);
    // These Cyrillic bytes are not valid UTF-8, so the parser has to decode them before reading
    // the JSON. The altitude stands after the place name, which shows that reading goes on past
    // it.
    const QByteArray cyrillic = QTextCodec::codecForName("Windows-1251")->fromUnicode(
        QString::fromUtf8(R"({"place": "Москва", "latitude": 55.75, "longitude": 37.6, "altitude": -12.5})"));
    EXPECT_EQ(*Location::ParseLocationReply(cyrillic, ok).altitude, -12.5);
    EXPECT_TRUE(ok);
}

TEST_F(NetworkProtocolTest, RequestBodyMatchesTheProtocolsLayout)
{
    ASSERT_TRUE(writer.SetBackend("altergeo"));
    EXPECT_FALSE(writer.SetBackend("unknown"));
    // A refused name leaves the earlier choice in force.
    EXPECT_EQ(writer.Backend(), QString("altergeo"));
    const QByteArray body = writer.Build(Location::LocationRequestWriter::Locate, true, &gps, false);
    // The protocol's own text of the same request.
    const QByteArray expected =
        "{ \"version\": 1, \"location\": {\"latitude\": 55.750000000000000, \"longitude\": 37.616667000000000, "
        "\"accuracy\": 12.3, \"speed\": 4.0, \"direction\": 90.0}, \"backend\": \"altergeo\", \"cell_towers\": [ "
        "{\"age\": 0, \"cell_id\": 1234, \"location_area_code\": 77, \"mobile_country_code\": 250, "
        "\"mobile_network_code\": 1, \"timing_advance\": 3 } ] , \"wifi_towers\": [ { \"age\": 0, \"mac_address\": "
        "\"00-1a-2b-3c-4d-5e\", \"signal_strength\": -60}, { \"age\": 0, \"mac_address\": \"01-02-03-04-05-06\", "
        "\"signal_strength\": -75} ] }";
    // Comparing parsed documents ignores spacing, key order and trailing zeros, but not values:
    // the fix's accuracy of 12.34 must arrive as 12.3. The cell's signal strength was not set, so
    // the expected body has no such field.
    EXPECT_EQ(Json(body), Json(expected));
    EXPECT_EQ(Location::LocationRequestWriter::Backends().size(), 3);
}

TEST_F(NetworkProtocolTest, AnUnchangedSceneAsksNothingUntilRefreshed)
{
    Gps off;
    // The last argument asks for a body only if the scene changed. The first build has nothing to
    // compare with, so it counts as a change and becomes the remembered scene.
    ASSERT_FALSE(writer.Build(0, true, nullptr, true).isEmpty()); // first: changed
    EXPECT_TRUE(writer.Build(0, true, nullptr, true).isEmpty());
    EXPECT_FALSE(writer.Build(0, true, nullptr, false).isEmpty()); // no valid reply yet: asked again
    // Lifts the comparison for one build only: the next call gives a body, the one after it is
    // empty again.
    writer.Force();
    EXPECT_FALSE(writer.Build(0, true, nullptr, true).isEmpty());
    EXPECT_TRUE(writer.Build(0, true, nullptr, true).isEmpty());
    // A new signal strength alone is no change, but it is written.
    cells->data.signalStrength = -90;
    // Needed because the new strength by itself would give an empty body, as the change to -91
    // below shows.
    writer.Force();
    const QJsonDocument strength = Json(writer.Build(0, true, nullptr, true));
    EXPECT_EQ(strength["cell_towers"][0]["signal_strength"].toInt(), -90);
    cells->data.signalStrength = -91;
    EXPECT_TRUE(writer.Build(0, true, nullptr, true).isEmpty());
    // Access points in another order are the same scene.
    std::swap(points->data[0], points->data[1]);
    EXPECT_TRUE(writer.Build(0, true, nullptr, true).isEmpty());
    // Drops the remembered scene, so the same cell and access points count as new.
    writer.ForgetRadio();
    EXPECT_FALSE(writer.Build(0, true, nullptr, true).isEmpty());
    // The second argument wins over the last one: when disabled, even an unconditional build gives
    // nothing.
    EXPECT_TRUE(writer.Build(0, false, nullptr, false).isEmpty()); // disabled
}

TEST_F(NetworkProtocolTest, CellIdZeroIsLeftOutAndTeachingNeedsAMovedGpsFix)
{
    // A cell id of 0 makes the cell data count as empty, so the provider answers that it has none.
    cells->data.cellId = 0;
    points->data.clear();
    QJsonDocument body = Json(writer.Build(0, true, nullptr, false));
    EXPECT_FALSE(body.object().contains("cell_towers")); // the provider has no current cell
    EXPECT_FALSE(body.object().contains("wifi_towers"));
    cells->always = true; // a provider that answers it all the same
    body = Json(writer.Build(0, true, nullptr, false));
    const QJsonObject tower = body["cell_towers"][0].toObject();
    // The default of -1 tells a missing age from an age of 0.
    EXPECT_EQ(tower["age"].toInt(-1), 0);
    EXPECT_FALSE(tower.contains("cell_id"));
    EXPECT_EQ(tower["mobile_country_code"].toInt(), 250);

    // Teaching: no sample before a locate request carried one.
    EXPECT_TRUE(writer.Build(1, true, nullptr, false).isEmpty());
    EXPECT_TRUE(writer.Build(1, true, &gps, false).isEmpty()); // the last sample sent is none: 0 m
    // This build also sets the reference point from which the teaching requests below measure
    // their distance, so it has to come first and must succeed.
    ASSERT_FALSE(writer.Build(0, true, &gps, false).isEmpty()); // a locate request carries the sample
    EXPECT_TRUE(writer.Build(1, true, &gps, false).isEmpty()); // 0 m from it
    // 0.0002 degrees of latitude at about 111 km per degree is some 22 m, enough for a teaching
    // request.
    gps.fix.latitude = 55.7502; // about 22 m north
    body = Json(writer.Build(1, true, &gps, false));
    EXPECT_DOUBLE_EQ(body["location"]["latitude"].toDouble(), 55.7502);
    gps.fix.accuracy = 300; // too coarse to teach
    EXPECT_TRUE(writer.Build(1, true, &gps, false).isEmpty());
}

TEST(LocationReply, TheAccuracyBoundsHoldAtTheirEdges)
{
    // Each reference's lower bound and the common upper bound, at the edge
    // and just beyond it.
    const struct {
        // The lower bound is 1 for gps, 50 for gsm and cell, and 10 for the others here, including
        // a name such as "other".
        const char* reference;
        double reported, accuracy;
    } cases[] = {
        {"gps", 1, 1},          {"gps", 0.999, 1},          {"gps", 1.001, 1.001},
        {"wifi", 10, 10},       {"wifi", 9.999, 10},        {"wifi", 10.001, 10.001},
        {"gsm", 50, 50},        {"cell", 49.999, 50},       {"cell", 50.001, 50.001},
        {"ip", 9.999, 10},      {"geoip", 10.001, 10.001},  {"other", 9.999, 10},
        {"gps", 100000, 100000}, {"gps", 100000.001, 100000}, {"cell", 99999.999, 99999.999},
        {"gps", -5, 1},         {"gps", 0, 1},
    };
    for (const auto& c : cases) {
        // Seventeen significant digits carry a double through text unchanged, which the exact
        // comparisons below rely on. With six, 100000.001 would be written as 100000 and the case
        // would test nothing beyond the edge.
        const QByteArray reply = QStringLiteral(R"({"latitude": 1, "longitude": 2, "accuracy": %1, "reference": "%2"})")
                                     .arg(c.reported, 0, 'g', 17)
                                     .arg(QLatin1String(c.reference))
                                     .toUtf8();
        bool ok = false;
        const nvLocation::Data::Location l = Location::ParseLocationReply(reply, ok);
        EXPECT_TRUE(ok) << reply.constData();
        EXPECT_EQ(*l.accuracy, c.accuracy) << reply.constData();
        // The vertical accuracy keeps the reported number without any bound, even -5 or 0.
        EXPECT_EQ(*l.verticalAccuracy, c.reported) << reply.constData();
    }
}

TEST(LocationReply, KeysAreLookedForThirtyTwoLevelsDeep)
{
    // The position inside n objects (or arrays) below the root.
    auto nested = [](int n, bool arrays) {
        QByteArray text;
        for (int i = 0; i < n; ++i)
            text += arrays ? "[" : "{\"a\": ";
        text += R"({"latitude": 3, "longitude": 4})";
        for (int i = 0; i < n; ++i)
            text += arrays ? "]" : "}";
        return text;
    };
    for (bool arrays : {false, true}) {
        // Level 32 is the last one searched and 33 the first one missed; 40 and 900 show that
        // deeper nesting is simply not found.
        for (int n : {0, 1, 31, 32, 33, 40, 900}) {
            bool ok = false;
            const nvLocation::Data::Location l = Location::ParseLocationReply(nested(n, arrays), ok);
            EXPECT_EQ(ok, n <= 32) << n << (arrays ? " arrays" : " objects");
            EXPECT_EQ(bool(l.latitude), n <= 32) << n;
        }
    }
}

TEST(LocationReply, ARepeatedKeyKeepsItsLastValue)
{
    // The last value replaces the earlier one whole, even when it is of no use: 5 followed by an
    // array leaves no latitude, and a second "a" object hides the position in the first. Latitude
    // and longitude are looked up separately, so in the key order case the latitude 10 comes from
    // "b" and the longitude 3 from "z".
    const struct {
        const char* reply;
        bool ok;
        double latitude;
    } cases[] = {
        {R"({"latitude": 1, "latitude": 2, "longitude": 3})", true, 2},
        {R"({"latitude": {"x": [1, 2]}, "latitude": 5, "longitude": 3})", true, 5},
        {R"({"latitude": 5, "latitude": [1, {"y": 2}], "longitude": 3})", false, -1},
        {R"({"a": {"latitude": 7}, "a": [1], "latitude": 8, "longitude": 3})", true, 8},
        {R"({"a": {"latitude": 7, "longitude": 3}, "a": {"b": 1}})", false, -1},
        // Members are searched in key order, whatever order they came in.
        {R"({"z": {"latitude": 9, "longitude": 3}, "b": {"latitude": 10}})", true, 10},
        // Not JSON: trailing text, bare values, unclosed strings, bad escapes.
        {R"({"latitude": 1, "longitude": 2} x)", false, -1},
        {R"("latitude")", false, -1},
        {R"({"latitude": 1, "longitude": 2, "s": "\q"})", false, -1},
        {R"({"latitude": 01, "longitude": 2})", false, -1},
        {R"({"latitude": 1e999, "longitude": 2})", false, -1},
        {R"([{"latitude": -0.5e1, "longitude": 2, "s": "\u0041\"\\\/\b\f\n\r\t"}])", true, -5},
    };
    for (const auto& c : cases) {
        bool ok = false;
        const nvLocation::Data::Location l = Location::ParseLocationReply(QByteArray(c.reply), ok);
        EXPECT_EQ(ok, c.ok) << c.reply;
        // For malformed text the latitude must be unset too: values that stand before the error
        // are not kept.
        EXPECT_EQ(l.latitude ? *l.latitude : -1, c.latitude) << c.reply;
    }
}
