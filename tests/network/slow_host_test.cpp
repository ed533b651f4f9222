// Requests to a host slower than the access manager's few connections per
// host: those that wait for a connection are timed only from when they are
// sent, and end with the first of their host's requests to time out without
// a byte of an answer; against a peer on 127.0.0.1 that holds chosen
// requests until the test lets them have their answer, while the test moves
// the network clock.
#include "network_test_support.h"

#include "fixtures/update_server_writer.h"
#include "network/HttpReply.h"
#include "network/UpdateService.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <functional>
#include <list>

using namespace network_test;

namespace slow_host_test {

// Answers a request at once from its table (404 for any other path), or
// holds it, connection open, until the test sends to it. Runs on the test's
// own thread.
class HoldingPeer {
public:
    // Whether a request (method, path) is held.
    using HoldRule = std::function<bool(const QByteArray& method, const QByteArray& path)>;

    explicit HoldingPeer(HoldRule hold) : hold_(std::move(hold))
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(&server_);
                ++accepted_;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Read(socket); });
            }
        });
    }
    QString BaseUrl() const { return QString("http://127.0.0.1:%1").arg(server_.serverPort()); }
    void Answer(const QByteArray& path, const QByteArray& body)
    {
        answers_[path] = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    int Accepted() const { return accepted_; }
    int Held(const QByteArray& path = QByteArray()) const
    {
        int n = 0;
        for (const Held_& held : held_)
            if (held.socket && held.socket->state() == QAbstractSocket::ConnectedState
                && (path.isEmpty() || held.path == path))
                ++n;
        return n;
    }
    // Sends bytes(path) to every request held on path (every one when path
    // is empty); those closed are held no longer.
    void SendToHeld(const QByteArray& path, const std::function<QByteArray(const QByteArray&)>& bytes, bool close)
    {
        for (Held_& held : held_) {
            if (!held.socket || (!path.isEmpty() && held.path != path))
                continue;
            held.socket->write(bytes(held.path));
            if (close) {
                held.socket->disconnectFromHost();
                held.socket = nullptr;
            }
        }
        held_.erase(std::remove_if(held_.begin(), held_.end(), [](const Held_& h) { return !h.socket; }), held_.end());
    }

private:
    void Read(QTcpSocket* socket)
    {
        QByteArray& in = input_[socket];
        in += socket->readAll();
        const int end = in.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> first = in.left(in.indexOf("\r\n")).split(' ');
        in.clear();
        const QByteArray method = first.value(0), path = first.value(1);
        if (hold_(method, path)) {
            held_.push_back({path, socket});
            return;
        }
        const QByteArray answer = answers_.value(path, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        socket->write(method == "HEAD" ? answer.left(answer.indexOf("\r\n\r\n") + 4) : answer);
        socket->disconnectFromHost();
    }

    struct Held_ {
        QByteArray path;
        QPointer<QTcpSocket> socket;
    };
    HoldRule hold_;
    QTcpServer server_;
    QMap<QByteArray, QByteArray> answers_;
    QMap<QTcpSocket*, QByteArray> input_;
    std::vector<Held_> held_;
    int accepted_ = 0;
};

class SlowHostTest : public NetworkFixture {
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        AddSettings();
        client = AddClient();
    }
    Network::IHttpRequestPtr Request(const HoldingPeer& peer, const QString& path, RequestLog* log)
    {
        Network::HttpRequestTarget target;
        target.url = QUrl(peer.BaseUrl() + path);
        Network::IHttpRequestPtr request = client->CreateRequest(target, Network::QIODevicePtr());
        Watch(request, log);
        return request;
    }
    static qint64 Received(const RequestLog& log)
    {
        return log.progress.empty() || !log.progress.back()->Data() ? 0 : log.progress.back()->Data()->size();
    }
    // The first error a request reported, -1 when none.
    static int FirstError(const RequestLog& log) { return log.errors.empty() ? -1 : log.errors[0]; }
    // A log that lives as long as the fixture: a request that ends after a
    // failed assertion has ended the test body still has its log.
    RequestLog* NewLog()
    {
        logs_.emplace_back();
        return &logs_.back();
    }
    // The peer offers cities numbered 0 to cities - 1 ("City<n>-1.0"), every
    // one with its description, as the only update server.
    void OfferCities(HoldingPeer& peer, int cities)
    {
        QStringList names;
        for (int i = 0; i < cities; ++i) {
            const QString name = QString("City%1-1.0").arg(i);
            names << name;
            fixtures::PackageDescription d;
            d.fullName = name;
            d.fileName = QString("city%1.nvdat").arg(i);
            d.categories.insert("TarnMobileCity", "c");
            peer.Answer("/u/download/" + name.toLatin1() + ".info",
                        fixtures::WriteInfoFile(fixtures::WritePackageDescription(d)));
        }
        peer.Answer("/u/ping", "pong");
        peer.Answer("/u/infolist?platform=darez", fixtures::WritePackageList(names));
        NetworkGroup()->SetString("UpdateServers", peer.BaseUrl() + "/u");
    }
    // The cities of OfferCities as the service offers them to install, in
    // their order; a failure when any is missing.
    static void ExpectOffered(Network::UpdateService& service, int cities,
                              const std::function<void(int, const Core::PackageInfo&)>& expect)
    {
        Network::PackageMap offered;
        service.GetPkgListToInstall(offered);
        ASSERT_EQ(offered.size(), cities);
        for (int i = 0; i < cities; ++i) {
            const Core::PackageInfoPtr city = offered.value(QString("City%1").arg(i));
            ASSERT_TRUE(city) << i;
            SCOPED_TRACE(i);
            expect(i, *city);
        }
    }
    Network::HttpClient* client = nullptr;

private:
    std::list<RequestLog> logs_;
};

// Six downloads hold every connection to the host and keep making progress
// far longer than a request's time limits; the requests behind them wait,
// unsent and untimed, as long as that lasts. The first to wait is sent once
// a connection frees and succeeds; the next one is timed from when it was
// sent; one cancelled while it waits ends at once, as cancelled.
TEST_F(SlowHostTest, ARequestWaitingForAConnectionIsTimedFromWhenItIsSent)
{
    HoldingPeer peer([](const QByteArray&, const QByteArray& path) { return path == "/slow" || path == "/never"; });
    peer.Answer("/small", "small");
    const int most = Network::HttpAccessManager::kMaxConnectionsPerHost;
    const int inactivity = Network::HttpReplyHelper::kInactivityMs;
    const qint64 piece = 5000, pieces = 4, length = 2 * pieces * piece;

    std::vector<RequestLog> slow(most);
    for (RequestLog& log : slow)
        client->Get(Request(peer, "/slow", &log));
    RequestLog small, never, cancelled;
    client->Get(Request(peer, "/small", &small));
    client->Get(Request(peer, "/never", &never));
    const Network::IHttpRequestPtr cancel = Request(peer, "/cancelled", &cancelled);
    client->Get(cancel);
    ASSERT_TRUE(WaitUntil([&] { return peer.Held("/slow") == most; }));
    peer.SendToHeld(
        "/slow",
        [&](const QByteArray&) {
            return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
        },
        false);

    // Each round: a piece of every download, then two thirds of the
    // inactivity limit on the clock.
    for (qint64 round = 1; round <= pieces; ++round) {
        SCOPED_TRACE(round);
        peer.SendToHeld(
            "/slow", [&](const QByteArray&) { return QByteArray(static_cast<int>(piece), 'p'); }, false);
        ASSERT_TRUE(WaitUntil([&] {
            for (const RequestLog& log : slow)
                if (Received(log) != round * piece)
                    return false;
            return true;
        }));
        clock->Advance(2 * inactivity / 3);
        QCoreApplication::processEvents();
        for (const RequestLog& log : slow)
            ASSERT_FALSE(log.Ended()) << "a download making progress was cut off";
        EXPECT_FALSE(small.Ended()) << "ended before it was sent: " << (small.errors.empty() ? -1 : small.errors[0]);
        EXPECT_FALSE(never.Ended()) << "ended before it was sent: " << (never.errors.empty() ? -1 : never.errors[0]);
        EXPECT_EQ(peer.Accepted(), most);
        if (round == 2) {
            ASSERT_FALSE(cancelled.Ended());
            cancel->Abort();
            ASSERT_TRUE(WaitUntil([&] { return cancelled.Ended(); }));
            EXPECT_EQ(cancelled.errors, std::vector<Network::NetworkError>{Network::RequestAborted});
        }
    }

    // The downloads end: the two waiting requests are sent.
    peer.SendToHeld(
        "/slow", [&](const QByteArray&) { return QByteArray(static_cast<int>(length - pieces * piece), 'p'); }, true);
    ASSERT_TRUE(WaitUntil([&] { return small.Ended() && peer.Held("/never") == 1; }));
    for (const RequestLog& log : slow) {
        ASSERT_TRUE(WaitUntil([&] { return log.Ended(); }));
        EXPECT_EQ(log.succeeded, 1);
        EXPECT_EQ(Received(log), length);
    }
    ASSERT_EQ(small.succeeded, 1) << (small.errors.empty() ? -1 : small.errors[0]);
    EXPECT_EQ(*small.finished[0]->Data(), QByteArray("small"));
    // The one never answered has its full time limit from when it was sent.
    clock->Advance(inactivity - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(never.Ended());
    clock->Advance(1);
    ASSERT_TRUE(WaitUntil([&] { return never.Ended(); }));
    EXPECT_EQ(never.errors, std::vector<Network::NetworkError>{Network::TimedOut});
    // The cancelled one was never sent.
    EXPECT_EQ(peer.Accepted(), most + 2);
}

// The city list against a server that answers every HEAD only after twelve
// seconds: the list sends its size probes (two per city) all at once, far
// more than the connections to one host, and yet every city gets its sizes.
TEST_F(SlowHostTest, TheCityListGetsEverySizeFromAServerSlowToAnswerHeads)
{
    HoldingPeer peer([](const QByteArray& method, const QByteArray&) { return method == "HEAD"; });
    const int cities = 20;
    const int delayMs = 12000;
    OfferCities(peer, cities);
    // A probe's length: the city's number, and which file.
    const auto length = [](const QByteArray& path) {
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        const int city = name.mid(4, name.indexOf('-') - 4).toInt();
        return (name.endsWith(".plain") ? 100000 : 50000) + city;
    };

    Network::UpdateService* service = AddUpdateService();
    QSignalSpy loaded(service, SIGNAL(SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId, QString, int)));
    service->UpdatePkgListToInstall(true);
    const int most = Network::HttpAccessManager::kMaxConnectionsPerHost;
    int rounds = 0;
    for (;;) {
        // Every probe that has its connection has reached the server.
        ASSERT_TRUE(WaitUntil([&] {
            const int held = peer.Held();
            return loaded.count() > 0 || (held > 0 && held == std::min(most, client->Transport()->RunningCount()));
        }));
        if (loaded.count() > 0)
            break;
        ASSERT_LT(++rounds, 2 * cities) << "no end";
        clock->Advance(delayMs);
        peer.SendToHeld(
            QByteArray(),
            [&](const QByteArray& path) {
                return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length(path)) + "\r\n\r\n";
            },
            true);
    }
    EXPECT_EQ(loaded.first().at(2).toInt(), 0) << loaded.first().at(1).toString().toStdString();
    ExpectOffered(*service, cities, [](int i, const Core::PackageInfo& city) {
        EXPECT_EQ(city.downloadFileError.toStdString(), "");
        EXPECT_EQ(city.packageSize, 100000 + i);
        EXPECT_EQ(city.downloadFileRank, 2);
        EXPECT_EQ(city.downloadFileName, QString("City%1-1.0.lzma").arg(i));
        EXPECT_EQ(city.downloadFileSize, 50000 + i);
    });
}

// A request that goes a whole time limit without a byte of an answer tells
// that its host does not answer: the requests waiting for a connection to
// that host end with it, at once and unsent, instead of each waiting its
// turn and then the same limit again. A host that sent some of an answer is
// only slow: those waiting are sent in their turn. Requests waiting for
// another port of the same machine are another host's, and a request sent
// after the time-out is sent.
TEST_F(SlowHostTest, RequestsWaitingForAHostEndWhenOneOfItsRequestsTimesOutUnanswered)
{
    const int most = Network::HttpAccessManager::kMaxConnectionsPerHost;
    const int inactivity = Network::HttpReplyHelper::kInactivityMs;
    const std::vector<Network::NetworkError> timedOut{Network::TimedOut};
    struct Case {
        const char* name;
        QByteArray sent; // what the host sends of every answer before it stalls
        bool waitingEnd;
    } cases[] = {
        {"nothing", "", true},
        {"one byte of the status line", "H", false},
        {"a whole header", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto held = [](const QByteArray&, const QByteArray& path) { return path == "/held"; };
        HoldingPeer host(held), other(held);
        host.Answer("/small", "small");
        other.Answer("/small", "other");
        std::vector<RequestLog*> running, waiting, otherRunning;
        for (int i = 0; i < most; ++i) {
            running.push_back(NewLog());
            client->Get(Request(host, "/held", running.back()));
        }
        for (int i = 0; i < 2; ++i) {
            waiting.push_back(NewLog());
            client->Get(Request(host, "/small", waiting.back()));
        }
        ASSERT_TRUE(WaitUntil([&] { return host.Held() == most; }));
        if (!c.sent.isEmpty()) {
            host.SendToHeld(
                QByteArray(), [&](const QByteArray&) { return c.sent; }, false);
            QTest::qWait(30); // it has come
        }
        // Another port of the same machine, a third of the limit later.
        clock->Advance(inactivity / 3);
        for (int i = 0; i < most; ++i) {
            otherRunning.push_back(NewLog());
            client->Get(Request(other, "/held", otherRunning.back()));
        }
        RequestLog* otherWaiting = NewLog();
        client->Get(Request(other, "/small", otherWaiting));
        ASSERT_TRUE(WaitUntil([&] { return other.Held() == most; }));

        clock->Advance(inactivity - inactivity / 3);
        for (RequestLog* log : running)
            EXPECT_EQ(log->errors, timedOut);
        if (c.waitingEnd) {
            for (RequestLog* log : waiting)
                EXPECT_EQ(log->errors, timedOut) << "not ended with the one timed out";
            RequestLog* later = NewLog();
            client->Get(Request(host, "/small", later));
            ASSERT_TRUE(WaitUntil([&] { return later->Ended(); }));
            ASSERT_EQ(later->succeeded, 1) << "a request sent after the time-out: " << FirstError(*later);
            EXPECT_EQ(*later->finished[0]->Data(), QByteArray("small"));
            EXPECT_EQ(host.Accepted(), most + 1) << "a waiting request was sent";
        } else {
            for (RequestLog* log : waiting) {
                ASSERT_TRUE(WaitUntil([&] { return log->Ended(); }));
                ASSERT_EQ(log->succeeded, 1) << FirstError(*log);
                EXPECT_EQ(*log->finished[0]->Data(), QByteArray("small"));
            }
            EXPECT_EQ(host.Accepted(), most + 2);
        }

        // The other port's requests go on: those running get their answer,
        // and the one waiting is sent.
        for (RequestLog* log : otherRunning)
            EXPECT_FALSE(log->Ended());
        ASSERT_FALSE(otherWaiting->Ended()) << FirstError(*otherWaiting);
        other.SendToHeld(
            QByteArray(), [](const QByteArray&) { return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"); },
            true);
        ASSERT_TRUE(WaitUntil([&] { return otherWaiting->Ended(); }));
        ASSERT_EQ(otherWaiting->succeeded, 1) << FirstError(*otherWaiting);
        EXPECT_EQ(*otherWaiting->finished[0]->Data(), QByteArray("other"));
        for (RequestLog* log : otherRunning) {
            ASSERT_TRUE(WaitUntil([&] { return log->Ended(); }));
            EXPECT_EQ(log->succeeded, 1);
        }
        QTest::qWait(30); // a second end would show now
        for (const std::vector<RequestLog*>& logs : {running, waiting, otherRunning})
            for (RequestLog* log : logs)
                EXPECT_EQ(log->finished.size(), 1u);
    }
}

// The city list against a server that never answers a HEAD: the list sends
// its probes (two per city) all at once; the first to time out ends those
// still waiting for a connection, so the list ends within two time limits,
// every probe ended once and every city told that the server stopped
// answering, instead of a time limit for every six probes.
TEST_F(SlowHostTest, TheCityListEndsWithinTwoTimeLimitsWhenTheServerNeverAnswersHeads)
{
    int heads = 0;
    HoldingPeer peer([&heads](const QByteArray& method, const QByteArray&) {
        if (method != "HEAD")
            return false;
        ++heads;
        return true;
    });
    const int cities = 40;
    OfferCities(peer, cities);
    // Every probe the list sends, watched from its submission.
    std::vector<RequestLog*> probes;
    QObject watching;
    QObject::connect(client, &Network::HttpClient::SignalProcess, &watching,
                     [&](Network::HttpRequestPrivatePtr request) {
                         if (request->GetMethod() != Network::HttpRequestPrivate::MethodHead)
                             return;
                         probes.push_back(NewLog());
                         Watch(request, probes.back());
                     });

    Network::UpdateService* service = AddUpdateService();
    QSignalSpy loaded(service, SIGNAL(SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId, QString, int)));
    service->UpdatePkgListToInstall(true);
    const int most = Network::HttpAccessManager::kMaxConnectionsPerHost;
    const int inactivity = Network::HttpReplyHelper::kInactivityMs;
    // A third of the limit at a time, once every probe that has its
    // connection has reached the server.
    while (loaded.count() == 0 && clock->now < 2 * inactivity) {
        ASSERT_TRUE(WaitUntil([&] {
            const int held = peer.Held();
            return loaded.count() > 0 || (held > 0 && held == std::min(most, client->Transport()->RunningCount()));
        }));
        if (loaded.count() == 0)
            clock->Advance(inactivity / 3);
    }
    ASSERT_TRUE(WaitUntil([&] { return loaded.count() > 0; }, 100))
        << "the list still runs after " << clock->now / 1000 << " s on the clock";
    EXPECT_LE(clock->now, 2 * inactivity);

    QTest::qWait(30); // a second end would show now
    EXPECT_EQ(loaded.count(), 1);
    ASSERT_EQ(probes.size(), 2u * cities);
    for (const RequestLog* probe : probes) {
        EXPECT_EQ(probe->finished.size(), 1u);
        EXPECT_EQ(probe->errors, std::vector<Network::NetworkError>{Network::TimedOut});
    }
    // Those that waited for a connection were never sent.
    EXPECT_EQ(heads, most);
    ExpectOffered(*service, cities, [](int, const Core::PackageInfo& city) {
        EXPECT_EQ(city.downloadFileRank, 0);
        EXPECT_EQ(city.downloadFileError.toStdString(), Network::NetworkErrorText(Network::TimedOut).toStdString());
    });
}

} // namespace slow_host_test
