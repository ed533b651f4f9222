// The network location provider against a real HTTP server on 127.0.0.1,
// with the network clock moved by hand.
#include "core/Settings.h"
#include "location/LocationService.h"
#include "location/LocationSettings.h"
#include "location/network/HttpLocationService.h"
#include "System/Logger.h"
#include "network/HttpClient.h"
#include "network/NetworkClock.h"
#include "testkit/connection_manager_fake.h"
#include "testkit/core_environment.h"
#include "testkit/loopback_http_server.h"
#include "testkit/manual_clock.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <memory>
#include <vector>

namespace network_location_test {

// A radio data provider whose value and change signal the test drives.
class CellSource : public System::NVComponentBase, public System::IDataProvider<Mobility::CellData> {
    Q_OBJECT
public:
    CellSource() : System::NVComponentBase("CellSource") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<System::IDataProvider<Mobility::CellData>>(this);
    }
    void Activate() override {}
    bool GetData(Mobility::CellData& out) override
    {
        out = data;
        return true;
    }
    void Change() { Q_EMIT SignalChanged(); }
    Mobility::CellData data;
Q_SIGNALS:
    void SignalChanged();
};

class WifiSource : public System::NVComponentBase, public System::IDataProvider<Mobility::WifiDataList> {
    Q_OBJECT
public:
    WifiSource() : System::NVComponentBase("WifiSource") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<System::IDataProvider<Mobility::WifiDataList>>(this);
    }
    void Activate() override {}
    bool GetData(Mobility::WifiDataList& out) override
    {
        if (data.empty())
            return false;
        out = data;
        return true;
    }
    Mobility::WifiDataList data;
Q_SIGNALS:
    void SignalChanged();
};

// A GPS that always reports itself running and enabled, and whose position is whatever a test
// writes into `fix`. The provider gets a pointer to it, so a later change of `fix` is seen at its
// next GetLocation.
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

// Keeps what the provider tells; accepts positions while `accepting`.
class Listener : public nvLocation::ILocationServiceListener {
public:
    // The acceptance is given from inside the callback, before control returns to the provider.
    // With `accepting` off the position is only recorded, which is how a test makes
    // UnacceptedCount grow.
    void OnLocationChanged(const nvLocation::Data::Location& location, nvLocation::ILocationService* source) override
    {
        locations.push_back(location);
        if (accepting)
            source->OnLocationAccepted();
    }
    void OnSignalSourcesChanged(const nvLocation::Data::SignalSources&, nvLocation::ILocationService*) override {}
    void OnDataStateChanged(bool available, nvLocation::ILocationService*) override { dataStates.push_back(available); }
    void OnServiceStateChanged(bool enabled, nvLocation::ILocationService*) override
    {
        serviceStates.push_back(enabled);
    }
    bool accepting = true;
    std::vector<nvLocation::Data::Location> locations;
    std::vector<bool> dataStates, serviceStates;
};

// Parsing both sides keeps spacing, key order and the way a number is written out of a comparison.
// A parse error is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value, and the caller goes on with an empty document.
QJsonDocument Json(const QByteArray& text)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.constData();
    return document;
}

// Runs the event loop in slices of up to 10 ms until `done` holds, and gives up after `ms` of real
// time; the clock moved by hand plays no part. The condition is tested first, so one that already
// holds returns true without processing an event.
bool WaitUntil(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The program's HTTP client, except that it sends nothing: it keeps the
// address and the body of every post.
class RecordingClient : public Network::HttpClient {
public:
    // Nothing is passed on to the base class, so no reply comes back for a post. A null request is
    // kept as an empty address and a null body as an empty array.
    void PostData(const Network::IHttpRequestPtr& request, const Network::QByteArrayPtr& body) override
    {
        posted.push_back({request ? request->Target().url : QUrl(), body ? *body : QByteArray()});
    }
    std::vector<std::pair<QUrl, QByteArray>> posted;
};

const char kReply[] = R"({"latitude": 55.75, "longitude": 37.6, "accuracy": 5, "reference": "cell"})";

// Prepares a provider with one cell, two access points, a listener and a route on the local
// server. No HTTP client is registered here: a test adds the one it wants, which also lets a test
// begin without any. Starting the provider is left to the test too, after it has set what the
// first request must carry.
class NetworkLocationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(environment.IsValid());
        ASSERT_TRUE(server.IsListening());
        Add(new Core::Settings);
        cells = Add(new CellSource);
        points = Add(new WifiSource);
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
        Reply(200, kReply);
        provider.reset(new Location::CorvaleLocationService(QUrl(server.BaseUrl() + "/getlocation")));
        provider->AddListener(&listener);
    }
    void TearDown() override
    {
        // The provider goes before the components it reads from. The deferred deletions are then
        // carried out here, while the environment and the clock still exist.
        provider.reset();
        holders.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Keeps the holder, so the returned pointer can be used until TearDown clears `holders`. The
    // resolved list is dropped: the call is made for its effect on what was just registered.
    template <class C>
    C* Add(C* component)
    {
        holders.push_back(System::NVComponentBase::Register(component));
        System::NVComponentBase::ResolveList<System::INVComponent>();
        return component;
    }
    void AddClient() { Add(new Network::HttpClient); }
    // Sets the answer for the requests that follow. A delay keeps a request under way long enough
    // for a test to act in the meantime.
    void Reply(int status, const QByteArray& body, int delayMs = 0)
    {
        testkit::HttpRoute route;
        route.status = status;
        route.body = body;
        route.delayMs = delayMs;
        server.SetRoute("/getlocation", route);
    }
    // Waits until the provider has nothing under way.
    bool Settle() { return WaitUntil([&] { return !provider->IsPending(); }); }
    QByteArray LastBody() const
    {
        const QList<testkit::HttpRecordedRequest> requests = server.Requests();
        return requests.isEmpty() ? QByteArray() : requests.last().body;
    }

    // Members are destroyed in reverse order of declaration, so the provider, declared last, goes
    // before the listener and the GPS it points to, the server and the clock. A new member that
    // the provider uses belongs above it.
    testkit::CoreEnvironment environment;
    std::shared_ptr<testkit::ManualClock> clock = std::make_shared<testkit::ManualClock>();
    Network::ScopedClock scopedClock{clock};
    std::shared_ptr<testkit::RecordingConnectionManager> connections =
        std::make_shared<testkit::RecordingConnectionManager>();
    platform::ScopedConnectionManager scopedConnections{connections};
    testkit::LoopbackHttpServer server;
    std::vector<System::ComponentHolderPtr> holders;
    CellSource* cells = nullptr;
    WifiSource* points = nullptr;
    Gps gps;
    Listener listener;
    std::unique_ptr<Location::CorvaleLocationService> provider;
};


TEST_F(NetworkLocationTest, PostsTheProtocolsBodyAndBoundsTheReplysAccuracy)
{
    AddClient();
    gps.fix.latitude = 55.75;
    gps.fix.longitude = 37.616667;
    gps.fix.accuracy = 12.34;
    gps.fix.speed = 4.0;
    gps.fix.course = 90.0;
    // The GPS and the option are set before Start, because the first request goes out then and
    // must already carry both.
    provider->SetGpsService(&gps);
    ASSERT_TRUE(provider->SetOption("altergeo"));
    provider->Start();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(server.RequestCount(), 1);
    const testkit::HttpRecordedRequest request = server.Requests().first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, QByteArray("/getlocation"));
    const QByteArray expected =
        "{ \"version\": 1, \"location\": {\"latitude\": 55.750000000000000, \"longitude\": 37.616667000000000, "
        "\"accuracy\": 12.3, \"speed\": 4.0, \"direction\": 90.0}, \"backend\": \"altergeo\", \"cell_towers\": [ "
        "{\"age\": 0, \"cell_id\": 1234, \"location_area_code\": 77, \"mobile_country_code\": 250, "
        "\"mobile_network_code\": 1, \"timing_advance\": 3 } ] , \"wifi_towers\": [ { \"age\": 0, \"mac_address\": "
        "\"00-1a-2b-3c-4d-5e\", \"signal_strength\": -60}, { \"age\": 0, \"mac_address\": \"01-02-03-04-05-06\", "
        "\"signal_strength\": -75} ] }";
    // The GPS accuracy of 12.34 must arrive as 12.3, and each byte of a hardware address as two
    // hex digits, so 1 becomes 01.
    EXPECT_EQ(Json(request.body), Json(expected));
    EXPECT_EQ(listener.serviceStates, std::vector<bool>{true});
    EXPECT_EQ(listener.dataStates, std::vector<bool>{true});
    ASSERT_EQ(listener.locations.size(), 1u);
    EXPECT_EQ(*listener.locations[0].latitude, 55.75);
    EXPECT_EQ(provider->UnacceptedCount(), 0); // the one listener took it

    // The accuracy of each reply, bounded by its reference.
    const struct {
        // The 5 of a cell position is raised to 50, 250000 is cut to 100000, a missing accuracy
        // becomes 1000, and the 20 of a wifi position stays. The vertical accuracy keeps the
        // number as sent, or is unset when there was none.
        const char* reply;
        double accuracy, vertical; // -1: unset
    } cases[] = {
        {kReply, 50, 5},
        {R"({"latitude": 55.75, "longitude": 37.6, "accuracy": 250000})", 100000, 250000},
        {R"({"latitude": 55.75, "longitude": 37.6})", 1000, -1},
        {R"({"latitude": 1.5e1, "longitude": 37.6, "accuracy": 20, "reference": "wifi"})", 20, 20},
    };
    for (const auto& c : cases) {
        Reply(200, c.reply);
        listener.locations.clear();
        clock->Advance(6000); // past the repeat interval, which even Refresh keeps
        provider->Refresh();
        ASSERT_TRUE(Settle());
        ASSERT_EQ(listener.locations.size(), 1u) << c.reply;
        const nvLocation::Data::Location& l = listener.locations[0];
        EXPECT_EQ(*l.accuracy, c.accuracy) << c.reply;
        EXPECT_EQ(l.verticalAccuracy ? *l.verticalAccuracy : -1, c.vertical) << c.reply;
        EXPECT_EQ(*provider->GetLocation().accuracy, c.accuracy);
    }
    // The last row wrote its latitude as 1.5e1, so the exponent form must be read as 15.
    EXPECT_EQ(*provider->GetLocation().latitude, 15.0);

    // A reply off the globe is no fix: no listener hears of it and the
    // provider holds no position.
    for (const char* reply : {R"({"latitude": 9999, "longitude": 37.6, "accuracy": 20})",
                              R"({"latitude": 55.75, "longitude": -181, "accuracy": 20})"}) {
        Reply(200, reply);
        listener.locations.clear();
        clock->Advance(6000);
        provider->Refresh();
        ASSERT_TRUE(Settle());
        EXPECT_TRUE(listener.locations.empty()) << reply;
        // The last row above left a valid position in the provider, so the first of these replies
        // also shows that a bad one drops the old position instead of leaving it in place.
        EXPECT_FALSE(provider->GetLocation().IsValid()) << reply;
        EXPECT_FALSE(listener.dataStates.back()) << reply;
    }
}

TEST_F(NetworkLocationTest, AnUnchangedRadioSceneSendsNothingUntilRefresh)
{
    AddClient();
    // With an id of 0 the tower is still sent with its other fields, but without cell_id.
    cells->data.cellId = 0;
    provider->Start();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(server.RequestCount(), 1);
    const QJsonObject tower = Json(LastBody())["cell_towers"][0].toObject();
    EXPECT_EQ(tower["age"].toInt(-1), 0);
    EXPECT_FALSE(tower.contains("cell_id"));
    EXPECT_EQ(tower["location_area_code"].toInt(), 77);

    // The same cell announced again, at once and after the repeat interval.
    cells->Change();
    clock->Advance(6000);
    cells->Change();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.RequestCount(), 1);
    // A request just sent might not be in the server's count yet; with nothing pending either,
    // none is on its way.
    EXPECT_FALSE(provider->IsPending());

    provider->Refresh();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(server.RequestCount(), 2);

    // Within the repeat interval even a new cell waits; after it, it is asked about.
    cells->data.cellId = 99;
    cells->Change();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.RequestCount(), 2);
    // The new cell had no effect when announced inside the interval. It is announced again once
    // the clock has moved, and the request then carries 99.
    clock->Advance(6000);
    cells->Change();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(server.RequestCount(), 3);
    EXPECT_EQ(Json(LastBody())["cell_towers"][0]["cell_id"].toInt(), 99);

    // After Stop the radio no longer reaches the provider.
    provider->Stop();
    EXPECT_EQ(listener.serviceStates, (std::vector<bool>{true, false}));
    cells->data.cellId = 100;
    cells->Change();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.RequestCount(), 3);
}

TEST_F(NetworkLocationTest, FailuresAreRetriedAfter4_8_16SecondsAndSuccessResetsTo4)
{
    AddClient();
    Reply(500, "busy");
    provider->Start();
    const qint64 delays[] = {4000, 8000, 16000, 32000, 32000};
    for (int i = 0; i < 5; ++i) {
        // Each round waits for the failure, checks the wait the provider chose, then steps to 1 ms
        // before its end and onto it: at 3999 ms there is still one request, at 4000 ms the second
        // goes out. The loop ends at i == 2, when the third wait, 16 s, has run out.
        ASSERT_TRUE(Settle());
        ASSERT_EQ(server.RequestCount(), i + 1);
        ASSERT_TRUE(provider->RelocationTimer().IsActive());
        EXPECT_EQ(provider->RelocationTimer().Interval(), delays[i]) << i;
        clock->Advance(delays[i] - 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(server.RequestCount(), i + 1) << "sent early, retry " << i;
        // The route must change before the last millisecond, since that step sends the request it
        // is to answer.
        if (i == 2)
            Reply(200, kReply); // the fourth request succeeds
        clock->Advance(1);
        if (i == 2)
            break;
    }
    ASSERT_TRUE(Settle());
    ASSERT_EQ(server.RequestCount(), 4);
    EXPECT_FALSE(provider->RelocationTimer().IsActive());
    // The three failures before any position told the listener nothing; the success is the first
    // data state it hears of.
    EXPECT_EQ(listener.dataStates, std::vector<bool>{true});
    // The next failure is retried after 4 s again.
    Reply(500, "busy");
    clock->Advance(6000);
    provider->Refresh();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(server.RequestCount(), 5);
    EXPECT_EQ(provider->RelocationTimer().Interval(), 4000);
    EXPECT_EQ(listener.dataStates, (std::vector<bool>{true, false}));

    // A reply without a position is a failure too. (The retry at 4 s falls
    // within the repeat interval of a valid position and asks nothing.)
    Reply(200, R"({"accuracy": 5})");
    clock->Advance(6000);
    EXPECT_EQ(server.RequestCount(), 5);
    provider->Refresh();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(server.RequestCount(), 6);
    // This is the second failure in a row, so the wait doubles from 4 s to 8 s: a reply with
    // status 200 but no position counts just like a 500.
    EXPECT_EQ(provider->RelocationTimer().Interval(), 8000);
    EXPECT_FALSE(provider->GetLocation().IsValid());
}

TEST_F(NetworkLocationTest, WithoutAClientOrAfterATransportErrorNothingStaysPending)
{
    // No HTTP client: nothing is pending, and the retry asks again.
    provider->Start();
    EXPECT_FALSE(provider->IsPending());
    ASSERT_TRUE(provider->RelocationTimer().IsActive());
    EXPECT_EQ(provider->RelocationTimer().Interval(), 4000);
    // The client appears only after Start, so the provider has to find it when the retry comes,
    // not once at the beginning.
    AddClient();
    clock->Advance(4000);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(server.RequestCount(), 1);
    EXPECT_EQ(listener.locations.size(), 1u);

    // A request asked for while a failing one is under way is carried by
    // the retry, and only once.
    provider.reset(new Location::CorvaleLocationService(QUrl(server.BaseUrl() + "/getlocation")));
    provider->AddListener(&listener);
    Reply(500, "busy", 300);
    provider->Start();
    ASSERT_TRUE(provider->IsPending());
    provider->RequestLocation();
    ASSERT_TRUE(Settle());
    // One request came from the first provider and one, the failed one, from this. The position
    // asked for meanwhile did not send a request of its own when the failure came back.
    EXPECT_EQ(server.RequestCount(), 2);
    EXPECT_EQ(provider->RelocationTimer().Interval(), 4000);
    Reply(200, kReply);
    clock->Advance(4000);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(server.RequestCount(), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.RequestCount(), 3) << "asked once, sent once";
    EXPECT_TRUE(provider->GetLocation().IsValid());

    // A server that is gone: a transport error, retried like any failure.
    provider.reset(new Location::CorvaleLocationService(QUrl("http://127.0.0.1:1/getlocation")));
    // No listener is attached to this provider, so its state is read from it directly.
    provider->Start();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(provider->RelocationTimer().IsActive());
    EXPECT_FALSE(provider->DataState());
}

TEST_F(NetworkLocationTest, UnacceptedPositionsTurnItToTeaching)
{
    AddClient();
    gps.fix.latitude = 55.75;
    gps.fix.longitude = 37.6;
    gps.fix.accuracy = 10;
    provider->SetGpsService(&gps);
    listener.accepting = false;
    provider->Start();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(provider->UnacceptedCount(), 1);
    clock->Advance(6000);
    provider->Refresh(); // clears the count: locating again
    ASSERT_TRUE(Settle());
    cells->data.cellId = 5;
    cells->Change();
    ASSERT_TRUE(Settle());
    // The first position makes 1, Refresh clears that and its own reply makes 1 again, and the
    // changed cell brings the second in a row, which turns the provider to teaching. Without the
    // clearing the count would be 3 here.
    ASSERT_EQ(provider->UnacceptedCount(), 2);
    ASSERT_TRUE(provider->IsTeaching());
    const int before = server.RequestCount();
    // Teaching sends the GPS position once it has moved from the last one sent.
    gps.fix.latitude = 55.7502;
    clock->Advance(30000); // the teaching timer
    ASSERT_TRUE(Settle());
    ASSERT_EQ(server.RequestCount(), before + 1);
    EXPECT_DOUBLE_EQ(Json(LastBody())["location"]["latitude"].toDouble(), 55.7502);
    // SetEnabled(false) stops it.
    provider->SetEnabled(false);
    EXPECT_FALSE(provider->IsRunning());
    EXPECT_EQ(listener.serviceStates.back(), false);
}

TEST_F(NetworkLocationTest, TheLocationServiceHoldsItBesideTheGps)
{
    // The switch is stored before the service is created, so that the service finds it off when it
    // comes up. The provider asked about below is the service's own, not the one in the fixture.
    ASSERT_TRUE(Location::SetServiceEnabled(QStringLiteral("DerEzodu"), false));
    Add(new Location::LocationService);
    auto service = System::NVComponentBase::Resolve<Location::LocationService>();
    ASSERT_TRUE(service);
    EXPECT_TRUE(service->IsServiceEnabled("GPS"));
    EXPECT_FALSE(service->IsServiceEnabled("DerEzodu")) << "the stored switch";
    EXPECT_TRUE(service->SetServiceOption("DerEzodu", "altergeo"));
    // The option is checked even while the provider is switched off: a value it does not know is
    // answered with false.
    EXPECT_FALSE(service->SetServiceOption("DerEzodu", "elsewhere"));
    EXPECT_FALSE(service->IsServiceRunning("DerEzodu"));
}


// The requests carry the user's identifier and GPS fixes: they are posted
// only over https, or over plain HTTP to this machine itself. Any other
// address is refused, said once in the log, and not retried.
TEST_F(NetworkLocationTest, OnlyHttpsOrThisMachineGetsTheUserAndHisFixes)
{
    EXPECT_EQ(Location::CorvaleLocationService::DefaultEndpoint().scheme(), QString("https"));
    RecordingClient* client = Add(new RecordingClient);
    gps.fix.latitude = 55.75;
    gps.fix.longitude = 37.6;
    gps.fix.accuracy = 10;
    // The refused rows include near misses: a host name that only begins like the loopback
    // address, another scheme to this machine, and an address with no scheme at all. The allowed
    // ones cover a scheme in capitals, and this machine by name, by IPv6 and by a less usual
    // address of the loopback range.
    const struct {
        const char* url;
        bool posted;
    } cases[] = {
        {"https://location.kelomobile.example/getlocation", true},
        {"HTTPS://198.51.100.4/getlocation", true},
        {"http://127.0.0.1:9/getlocation", true},
        {"http://127.7.0.1:9/getlocation", true},
        {"http://localhost:9/getlocation", true},
        {"http://[::1]:9/getlocation", true},
        {"http://location.kelomobile.example/getlocation", false},
        {"HTTP://198.51.100.4/getlocation", false},
        {"http://[2001:db8::1]/getlocation", false},
        {"http://127.0.0.1.example/getlocation", false},
        {"ftp://127.0.0.1/getlocation", false},
        {"location.kelomobile.example/getlocation", false},
    };
    for (const auto& c : cases) {
        client->posted.clear();
        provider.reset(new Location::CorvaleLocationService(QUrl(c.url)));
        provider->AddListener(&listener);
        provider->SetGpsService(&gps);
        provider->Start();
        // Start and an explicit request are both tried, and the clock then passes the 4 s retry
        // and the 30 s teaching timer, so a post made on one of these paths would be caught.
        provider->RequestLocation();
        clock->Advance(40000); // the retry and the teaching timers
        QCoreApplication::processEvents();
        if (c.posted) {
            ASSERT_FALSE(client->posted.empty()) << c.url;
            // QUrl puts the scheme in lower case, so the row written in capitals compares equal
            // too.
            EXPECT_EQ(client->posted.front().first, QUrl(c.url));
            EXPECT_FALSE(client->posted.front().second.isEmpty());
        } else {
            EXPECT_TRUE(client->posted.empty()) << c.url;
            EXPECT_FALSE(provider->IsPending()) << c.url;
            EXPECT_FALSE(provider->DataState()) << c.url;
            // Unlike a missing client, a refused address leaves no retry waiting.
            EXPECT_FALSE(provider->RelocationTimer().IsActive()) << c.url;
        }
        provider->Stop();
    }
    System::Logger& log = System::Logger::Instance();
    // The log is read back only when the logger writes to a file; otherwise this check is skipped.
    // The message must name the refused address in full, and a failure prints the last 2000 bytes
    // of the log.
    if (log.HasFile()) {
        QFile f(log.FilePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        EXPECT_TRUE(text.contains(" <ERROR> {Location::HTTPLocationService} Location requests are not sent to "
                                  "http://location.kelomobile.example/getlocation: only https carries the user's "
                                  "identifier and positions\n"))
            << text.right(2000).constData();
    }
}

} // namespace network_location_test

#include "network_location_test.moc"
