// Requests to a host slower than the access manager's few connections per
// host: those that wait for a connection are timed only from when they are
// sent, and end with a request of their host that times out only when the
// host sent nothing at all meanwhile; update tasks cancelled on their way
// leave the host at once. Against a peer on 127.0.0.1 that holds chosen
// requests until the test lets them have their answer, while the test moves
// the network clock.
#include "network_test_support.h"

#include "fixtures/update_server_writer.h"
#include "network/HttpReply.h"
#include "network/UpdateService.h"
#include "platform/debug_output.h"
#include "testkit/temp_files.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <functional>
#include <iostream>
#include <list>
#include <mutex>
#include <set>

using namespace network_test;

namespace slow_host_test {

// Answers a request at once from its table (404 for any other path), or
// holds it, connection open, until the test sends to it. Runs on the test's
// own thread.
class HoldingPeer {
public:
    // Whether a request (method, path) is held.
    using HoldRule = std::function<bool(const QByteArray& method, const QByteArray& path)>;
    // A request held: when it came (on the clock given to the peer, else
    // 0) and how many sends it has had.
    struct HeldRequest {
        QByteArray method;
        QByteArray path;
        qint64 since = 0;
        int sends = 0;
        QPointer<QTcpSocket> socket;
        bool Open() const { return socket && socket->state() == QAbstractSocket::ConnectedState; }
    };
    // What the peer sends a request it holds next: bytes at a moment of the
    // clock (-1: never), the last of them closing the connection.
    struct Send {
        qint64 at = -1;
        QByteArray bytes;
        bool close = true;
    };
    using Script = std::function<Send(const HeldRequest&)>;

    explicit HoldingPeer(HoldRule hold, const ManualClock* clock = nullptr) : hold_(std::move(hold)), clock_(clock)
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
    // How many requests for path were read, held or answered.
    int Received(const QByteArray& path) const { return received_.value(path); }
    int Held(const QByteArray& path = QByteArray()) const
    {
        int n = 0;
        for (const HeldRequest& held : held_)
            if (held.Open() && (path.isEmpty() || held.path == path))
                ++n;
        return n;
    }
    // Sends bytes(path) to every request held on path (every one when path
    // is empty); those closed are held no longer.
    void SendToHeld(const QByteArray& path, const std::function<QByteArray(const QByteArray&)>& bytes, bool close)
    {
        for (HeldRequest& held : held_) {
            if (!held.socket || (!path.isEmpty() && held.path != path))
                continue;
            Write(held, bytes(held.path), close);
        }
        Forget();
    }
    // Sends every open request what the script has due by now; whether it
    // sent anything.
    bool SendDue(const Script& script, qint64 now)
    {
        bool sent = false;
        for (HeldRequest& held : held_) {
            const Send next = held.Open() ? script(held) : Send();
            if (next.at < 0 || next.at > now)
                continue;
            Write(held, next.bytes, next.close);
            sent = true;
        }
        Forget();
        return sent;
    }
    // When the script next has something due for an open request; -1 when
    // never.
    qint64 NextDue(const Script& script) const
    {
        qint64 next = -1;
        for (const HeldRequest& held : held_) {
            const qint64 at = held.Open() ? script(held).at : -1;
            if (at >= 0 && (next < 0 || at < next))
                next = at;
        }
        return next;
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
        ++received_[path];
        if (hold_(method, path)) {
            HeldRequest held;
            held.method = method;
            held.path = path;
            held.since = clock_ ? clock_->now : 0;
            held.socket = socket;
            held_.push_back(held);
            return;
        }
        const QByteArray answer = answers_.value(path, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        socket->write(method == "HEAD" ? answer.left(answer.indexOf("\r\n\r\n") + 4) : answer);
        socket->disconnectFromHost();
    }

    void Write(HeldRequest& held, const QByteArray& bytes, bool close)
    {
        held.socket->write(bytes);
        held.socket->flush(); // on its way now, not on a later turn
        ++held.sends;
        if (close) {
            held.socket->disconnectFromHost();
            held.socket = nullptr;
        }
    }
    // Those closed are held no longer.
    void Forget()
    {
        held_.erase(std::remove_if(held_.begin(), held_.end(), [](const HeldRequest& h) { return !h.socket; }),
                    held_.end());
    }

    HoldRule hold_;
    const ManualClock* clock_;
    QTcpServer server_;
    QMap<QByteArray, QByteArray> answers_;
    QMap<QTcpSocket*, QByteArray> input_;
    QMap<QByteArray, int> received_;
    std::vector<HeldRequest> held_;
    int accepted_ = 0;
};

// The lines written to the debugger output, where every log record goes
// whatever its level.
class LogLines : public platform::IDebugOutput {
public:
    void Write(const std::u16string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        text_ += QString::fromStdU16String(text);
    }
    QString Text() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    QString text_;
};

class SlowHostTest : public NetworkFixture {
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        settings = AddSettings();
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
    // The size a probe of OfferCities' cities finds: the city's number
    // above 100,000 for its ".plain" file, above 50,000 for its ".lzma".
    static int ProbeLength(const QByteArray& path)
    {
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        const int city = name.mid(4, name.indexOf('-') - 4).toInt();
        return (name.endsWith(".plain") ? 100000 : 50000) + city;
    }
    static QByteArray HeadAnswer(qint64 length)
    {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
    }

    // Every request sent through the client from now on, with its path (and
    // query) and its log, in the order they were sent.
    struct Sent {
        QByteArray path;
        RequestLog* log;
    };
    void WatchEverything()
    {
        QObject::connect(client, &Network::HttpClient::SignalProcess, &watching_,
                         [this](Network::HttpRequestPrivatePtr request) {
                             const QUrl url = request->Target().url;
                             sent.push_back({url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority), NewLog()});
                             Watch(request, sent.back().log);
                         });
    }
    int Unended() const
    {
        return static_cast<int>(
            std::count_if(sent.begin(), sent.end(), [](const Sent& request) { return !request.log->Ended(); }));
    }
    // Every request watched ends once, not twice.
    void ExpectEachEndedOnce()
    {
        QTest::qWait(30); // a second end would show now
        for (const Sent& request : sent)
            EXPECT_EQ(request.log->finished.size(), 1u) << request.path.toStdString();
    }

    // The replies of the client that hold a connection to a host (the tests
    // here talk to one host at a time): begun or about to, not ended.
    int RunningReplies() const
    {
        const QList<Network::HttpReply*> replies =
            client->Transport()->findChildren<Network::HttpReply*>(QString(), Qt::FindDirectChildrenOnly);
        const auto* manager = qobject_cast<const Network::HttpAccessManager*>(client->Transport()->Manager());
        int unended = 0;
        const Network::HttpReply* any = nullptr;
        for (const Network::HttpReply* reply : replies)
            if (!reply->isFinished()) {
                ++unended;
                any = reply;
            }
        return unended - (any && manager ? manager->WaitingForHostOf(any).size() : 0);
    }
    // Whether every request the client runs has reached the peer, and as
    // many run as may: nothing is on its way.
    bool Settled(const HoldingPeer& peer) const
    {
        const int unended = Unended();
        const int running = RunningReplies();
        return unended > 0 && running == std::min(Network::HttpAccessManager::kMaxConnectionsPerHost, unended)
               && peer.Held() == running;
    }
    // The first moment a timer of the network clock is due; -1 when none
    // runs.
    qint64 NextTimer() const
    {
        qint64 next = -1;
        for (const QPointer<ManualTimer>& timer : clock->timers)
            if (timer && timer->active_ && (next < 0 || timer->deadline < next))
                next = timer->deadline;
        return next;
    }
    // Moves the network clock as the peer's script and the client's time
    // limits go, until done() (or until the clock shows until, when that
    // is not -1): once nothing is on its way to the peer, the peer sends
    // what is due; when nothing is, the clock moves on to the next moment
    // something is, a send of the script or a timer.
    void Drive(HoldingPeer& peer, const HoldingPeer::Script& script, const std::function<bool()>& done,
               qint64 until = -1)
    {
        const qint64 most = 3600000; // far more than any case here takes
        for (;;) {
            ASSERT_TRUE(WaitUntil([&] { return done() || Settled(peer); }))
                << "requests still on their way at " << clock->now << " ms";
            if (done())
                return;
            if (peer.SendDue(script, clock->now)) {
                // What was sent comes in before anything else is due.
                QCoreApplication::processEvents();
                continue;
            }
            if (until >= 0 && clock->now >= until)
                return;
            qint64 next = -1;
            for (const qint64 at : {peer.NextDue(script), NextTimer(), until})
                if (at >= 0 && (next < 0 || at < next))
                    next = at;
            ASSERT_GE(next, clock->now) << "nothing more is due at " << clock->now << " ms";
            ASSERT_LT(next, most) << "no end";
            clock->Advance(next - clock->now);
            // The connections cut at that moment close at the peer too
            // before its requests are counted again.
            QCoreApplication::processEvents();
        }
    }

    Core::Settings* settings = nullptr;
    Network::HttpClient* client = nullptr;
    std::vector<Sent> sent;

private:
    std::list<RequestLog> logs_;
    QObject watching_;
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

// A request that goes a whole time limit without a byte of an answer makes
// its host suspect of not answering at all. The connection it frees goes to
// the next request waiting, and the host is judged a fair time later: one
// that sent nothing, to the requests sent in place of those timed out
// either, does not answer, and the requests still waiting for a connection
// to it end then, unsent, instead of each waiting its turn and then the
// same limit again. A host that sent some of an answer, or answers the
// requests sent in their place, is only slow: those waiting are sent in
// their turn and have their answers. Here the six time limits come due in
// one turn, as those of requests sent within a second of each other do
// with the toolkit's timers. Requests waiting for another port of the same
// machine are another host's, and a request sent after the judgement is
// sent. A waiting request its caller aborts in the turn the time-outs come
// ends as aborted, once, and is never sent.
TEST_F(SlowHostTest, RequestsWaitingForAHostEndOnlyWhenItAnswersNothingInTheTimeItIsGiven)
{
    const int most = Network::HttpAccessManager::kMaxConnectionsPerHost;
    const int inactivity = Network::HttpReplyHelper::kInactivityMs;
    const int answerTime = Network::HttpAccessManager::kHostAnswerMs;
    const int waitingCount = most + 4;
    const std::vector<Network::NetworkError> timedOut{Network::TimedOut};
    struct Case {
        const char* name;
        QByteArray sent; // what the host sends of every held answer before it stalls
        bool holdAll;    // the host holds the requests sent after the time-outs too
    } cases[] = {
        {"nothing, to the requests sent in their place either", "", true},
        {"nothing, the requests sent in their place answered at once", "", false},
        {"one byte of the status line", "H", false},
        {"a whole header", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HoldingPeer host([&c](const QByteArray&, const QByteArray& path) {
            return path == "/held" || (c.holdAll && path == "/small");
        });
        HoldingPeer other([](const QByteArray&, const QByteArray& path) { return path == "/held"; });
        host.Answer("/small", "small");
        host.Answer("/later", "later");
        other.Answer("/small", "other");
        std::vector<RequestLog*> running, waiting, otherRunning;
        for (int i = 0; i < most; ++i) {
            running.push_back(NewLog());
            client->Get(Request(host, "/held", running.back()));
        }
        for (int i = 0; i < waitingCount; ++i) {
            waiting.push_back(NewLog());
            client->Get(Request(host, "/small", waiting.back()));
        }
        RequestLog* aborted = NewLog();
        const Network::IHttpRequestPtr abort = Request(host, "/small", aborted);
        client->Get(abort);
        ASSERT_TRUE(WaitUntil([&] { return host.Held() == most; }));
        if (!c.sent.isEmpty()) {
            host.SendToHeld(
                QByteArray(), [&](const QByteArray&) { return c.sent; }, false);
            QTest::qWait(30); // it has come
        }
        // Another port of the same machine, half the limit later.
        clock->Advance(inactivity / 2);
        for (int i = 0; i < most; ++i) {
            otherRunning.push_back(NewLog());
            client->Get(Request(other, "/held", otherRunning.back()));
        }
        RequestLog* otherWaiting = NewLog();
        client->Get(Request(other, "/small", otherWaiting));
        ASSERT_TRUE(WaitUntil([&] { return other.Held() == most; }));

        // The six time limits in one step of the clock.
        abort->Abort();
        clock->Advance(inactivity - inactivity / 2);
        ASSERT_TRUE(WaitUntil([&] { return aborted->Ended(); }));
        EXPECT_EQ(aborted->errors, std::vector<Network::NetworkError>{Network::RequestAborted});
        for (RequestLog* log : running)
            EXPECT_EQ(log->errors, timedOut);
        if (c.holdAll) {
            // Six of those waiting are sent in place of the six, and the
            // host holds them too: the rest wait to the judgement.
            ASSERT_TRUE(WaitUntil([&] { return host.Held("/small") == most; }));
            QTest::qWait(30);
            for (RequestLog* log : waiting)
                EXPECT_FALSE(log->Ended()) << "ended before the host had its time: " << FirstError(*log);
            clock->Advance(answerTime - 1);
            QCoreApplication::processEvents();
            for (RequestLog* log : waiting)
                EXPECT_FALSE(log->Ended()) << "ended before the host had its time: " << FirstError(*log);
            clock->Advance(1);
            for (int i = most; i < waitingCount; ++i) {
                ASSERT_TRUE(WaitUntil([&] { return waiting[size_t(i)]->Ended(); }));
                EXPECT_EQ(waiting[size_t(i)]->errors, timedOut) << "not ended when the host was judged";
            }
            for (int i = 0; i < most; ++i)
                EXPECT_FALSE(waiting[size_t(i)]->Ended()) << "sent, it has a time limit of its own";
            EXPECT_EQ(host.Received("/small"), most) << "a request waiting at the judgement was sent";
        } else {
            for (RequestLog* log : waiting) {
                ASSERT_TRUE(WaitUntil([&] { return log->Ended(); }));
                ASSERT_EQ(log->succeeded, 1) << FirstError(*log);
                EXPECT_EQ(*log->finished[0]->Data(), QByteArray("small"));
            }
            // The time the host was given passes: nothing is left to end.
            clock->Advance(answerTime);
            QCoreApplication::processEvents();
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

        if (c.holdAll) {
            // A request after the judgement waits for a connection, which the
            // six sent in place of the first ones leave at their own time
            // limit; then it is sent and has its answer.
            RequestLog* later = NewLog();
            client->Get(Request(host, "/later", later));
            clock->Advance(inactivity - answerTime);
            ASSERT_TRUE(WaitUntil([&] { return later->Ended(); }));
            ASSERT_EQ(later->succeeded, 1) << "a request sent after the judgement: " << FirstError(*later);
            EXPECT_EQ(*later->finished[0]->Data(), QByteArray("later"));
            for (int i = 0; i < most; ++i)
                EXPECT_EQ(waiting[size_t(i)]->errors, timedOut);
            EXPECT_EQ(host.Accepted(), 2 * most + 1);
        } else {
            EXPECT_EQ(host.Accepted(), most + waitingCount) << "the aborted request was sent";
        }
        QTest::qWait(30); // a second end would show now
        for (const std::vector<RequestLog*>& logs : {running, waiting, otherRunning, {aborted}})
            for (RequestLog* log : logs)
                EXPECT_EQ(log->finished.size(), 1u);
    }
}

// A request that times out ends the requests waiting for a connection to
// its host only when the host sent nothing at all, on any of its
// connections, in that request's whole time limit and in the time it is
// given after (a host that answers nothing still ends a list of forty
// cities within 75 s). A host that sent anything meanwhile (answers to other requests, slow or at once, or a body
// streaming on another connection) is only slow, and its waiting requests
// are sent in their turn. Each case runs on the network clock, moved as the
// host answers (an answer "at once" comes a millisecond later), and every
// request ends exactly once: one that reached the host and was never
// answered as timed out, one the host answered with success, and one never
// sent only where the host was silent throughout, as timed out.
TEST_F(SlowHostTest, WaitingRequestsEndWithATimedOutOneOnlyWhenTheHostSentNothingMeanwhile)
{
    const int most = Network::HttpAccessManager::kMaxConnectionsPerHost;
    const qint64 never = -1;
    const int pieces = 8, piece = 8192, pieceMs = 5000;
    struct Case {
        const char* name;
        int cities;                          // the city list of so many; 0: the requests of the streamed body
        std::function<bool(int)> silentHead; // whether the n-th HEAD to come (from 1) is never answered
        qint64 answerMs;                     // when the other HEADs are answered after they came
        bool hostSilent;                     // the host sends nothing in answer to any HEAD
        qint64 listWithinMs;                 // the list ends within this time (-1: no bound)
        int citiesWithFile;                  // at least so many cities get a file of known size
    } cases[] = {
        {"every HEAD silent", 40, [](int) { return true; }, never, true, 75000, 0},
        {"one silent connection, the other HEADs answered after 12 s", 40, [](int n) { return n == 1; }, 12000, false,
         -1, 39},
        // (The two probes of a city never both come sixth.)
        {"every sixth HEAD silent, the others answered at once", 40, [](int n) { return n % 6 == 0; }, 1, false, -1,
         40},
        {"a body streaming on one connection while the others are silent", 0, nullptr, never, false, -1, 0},
    };
    WatchEverything();
    Network::UpdateService* service = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        int heads = 0;
        std::set<QByteArray> silent; // the paths never answered
        HoldingPeer host(
            [&](const QByteArray& method, const QByteArray& path) {
                if (c.cities == 0) {
                    if (path.startsWith("/held"))
                        silent.insert(path);
                    return path.startsWith("/held") || path == "/stream";
                }
                if (method != "HEAD")
                    return false;
                if (c.silentHead(++heads))
                    silent.insert(path);
                return true;
            },
            clock.get());
        const HoldingPeer::Script script = [&](const HoldingPeer::HeldRequest& held) {
            HoldingPeer::Send next;
            if (silent.count(held.path))
                return next;
            if (held.path == "/stream") {
                // Its header at once, then a piece every few seconds.
                next.at = held.since + (held.sends == 0 ? 1 : held.sends * pieceMs);
                next.bytes = held.sends == 0 ? HeadAnswer(pieces * piece) : QByteArray(piece, 'b');
                next.close = held.sends == pieces;
                return next;
            }
            next.at = held.since + c.answerMs;
            next.bytes = HeadAnswer(ProbeLength(held.path));
            return next;
        };
        const qint64 start = clock->now;
        std::function<bool()> done;
        std::unique_ptr<QSignalSpy> loaded;
        if (c.cities > 0) {
            OfferCities(host, c.cities);
            service = AddUpdateService(service);
            loaded.reset(new QSignalSpy(
                service, SIGNAL(SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId, QString, int))));
            done = [&loaded] { return loaded->count() > 0; };
            service->UpdatePkgListToInstall(true);
        } else {
            // The body first, then as many silent requests as take the other
            // connections, then two that wait.
            host.Answer("/small0", "small");
            host.Answer("/small1", "small");
            QStringList paths{"/stream"};
            for (int i = 1; i < most; ++i)
                paths << QString("/held%1").arg(i);
            paths << "/small0"
                  << "/small1";
            for (const QString& path : paths) {
                Network::HttpRequestTarget target;
                target.url = QUrl(host.BaseUrl() + path);
                client->Get(client->CreateRequest(target, Network::QIODevicePtr()));
            }
            done = [this] { return Unended() == 0; };
        }
        Drive(host, script, done);
        if (HasFatalFailure())
            return;
        if (c.listWithinMs >= 0)
            EXPECT_LE(clock->now - start, c.listWithinMs) << "the list took " << (clock->now - start) / 1000 << " s";

        ExpectEachEndedOnce();
        int unsent = 0;
        for (const Sent& request : sent) {
            SCOPED_TRACE(request.path.toStdString());
            const RequestLog& log = *request.log;
            if (host.Received(request.path) == 0) {
                ++unsent;
                EXPECT_EQ(log.errors, std::vector<Network::NetworkError>{Network::TimedOut}) << "never sent";
            } else if (silent.count(request.path)) {
                EXPECT_EQ(log.errors, std::vector<Network::NetworkError>{Network::TimedOut});
            } else {
                EXPECT_EQ(log.succeeded, 1) << "answered, yet: " << FirstError(log);
            }
        }
        // Requests end unsent only with a host that sent nothing: then only
        // those that had a connection were ever sent, at first and in place
        // of those that timed out.
        if (c.hostSilent) {
            EXPECT_EQ(heads, 2 * most);
            EXPECT_EQ(unsent, 2 * c.cities - 2 * most);
        } else {
            EXPECT_EQ(unsent, 0) << "of " << sent.size() << " requests, ended as timed out";
        }
        if (c.cities == 0) {
            const RequestLog* body = sent.front().log;
            ASSERT_EQ(sent.front().path, QByteArray("/stream"));
            ASSERT_TRUE(body->Ended());
            EXPECT_EQ(body->finished[0]->Data()->size(), pieces * piece);
            continue;
        }

        // Every city gets what its answered probes tell, and a city none of
        // whose probes was answered is told that the server stopped
        // answering.
        ASSERT_EQ(loaded->count(), 1);
        EXPECT_EQ(loaded->first().at(2).toInt(), 0) << loaded->first().at(1).toString().toStdString();
        int withFile = 0;
        ExpectOffered(*service, c.cities, [&](int i, const Core::PackageInfo& city) {
            const QByteArray probe = QString("/u/download/City%1-1.0").arg(i).toLatin1();
            const auto answered = [&](const QByteArray& path) { return host.Received(path) && !silent.count(path); };
            const bool plain = answered(probe + ".plain"), lzma = answered(probe + ".lzma");
            if (plain)
                EXPECT_EQ(city.packageSize, 100000 + i);
            EXPECT_EQ(city.downloadFileRank, lzma ? 2 : plain ? 1 : 0);
            if (lzma || plain)
                EXPECT_EQ(city.downloadFileSize, (lzma ? 50000 : 100000) + i);
            else
                EXPECT_EQ(city.downloadFileError.toStdString(),
                          Network::NetworkErrorText(Network::TimedOut).toStdString());
            withFile += city.downloadFileRank > 0;
        });
        EXPECT_GE(withFile, c.citiesWithFile);
    }
}

// The city list of forty against a server that leaves every sixth HEAD
// unanswered and answers the others at once, with the toolkit's own timers:
// the time limits of the unanswered probes, sent within a second of each
// other, come due in one turn of the event loop, and the probes sent in
// their place are answered. Every probe is sent, and every city (one of
// its two probes at least is answered) gets its size. It takes three time
// limits of real time.
TEST_F(SlowHostTest, EveryCityGetsItsSizeFromAServerThatLeavesEverySixthHeadUnansweredOnRealTimers)
{
    Network::ScopedClock systemClock{nullptr};
    const int cities = 40;
    int heads = 0;
    std::set<QByteArray> silent;
    HoldingPeer peer([&](const QByteArray& method, const QByteArray& path) {
        if (method != "HEAD" || ++heads % 6 != 0)
            return false;
        silent.insert(path);
        return true;
    });
    OfferCities(peer, cities);
    for (int i = 0; i < cities; ++i)
        for (const char* file : {".plain", ".lzma"}) {
            const QByteArray path = QString("/u/download/City%1-1.0%2").arg(i).arg(file).toLatin1();
            peer.Answer(path, QByteArray(ProbeLength(path), 'p'));
        }
    WatchEverything();
    Network::UpdateService* service = AddUpdateService();
    QSignalSpy loaded(service, SIGNAL(SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId, QString, int)));
    QElapsedTimer took;
    took.start();
    service->UpdatePkgListToInstall(true);
    ASSERT_TRUE(WaitUntil([&] { return loaded.count() > 0; }, 300000)) << "no end of the list";
    std::cout << "the list took " << took.elapsed() / 1000.0 << " s, " << silent.size() << " of " << heads
              << " HEADs unanswered" << std::endl;
    EXPECT_EQ(loaded.first().at(2).toInt(), 0) << loaded.first().at(1).toString().toStdString();
    ExpectEachEndedOnce();
    for (const Sent& request : sent)
        EXPECT_GT(peer.Received(request.path), 0) << request.path.toStdString() << " ended unsent";
    EXPECT_EQ(heads, 2 * cities);
    ExpectOffered(*service, cities, [&](int i, const Core::PackageInfo& city) {
        const QByteArray probe = QString("/u/download/City%1-1.0").arg(i).toLatin1();
        const bool lzma = !silent.count(probe + ".lzma"), plain = !silent.count(probe + ".plain");
        ASSERT_TRUE(lzma || plain);
        if (plain)
            EXPECT_EQ(city.packageSize, 100000 + i);
        EXPECT_EQ(city.downloadFileRank, lzma ? 2 : 1) << city.downloadFileError.toStdString();
        EXPECT_EQ(city.downloadFileSize, (lzma ? 50000 : 100000) + i);
    });
}

// A city list cancelled on its way, against a server that answers every
// HEAD twelve seconds after it came: the list ends at once, every request
// it still had (sent or waiting for a connection) ends once as aborted and
// none of its probes reaches the server after the cancel. A new list asked
// for at once has the server's connections to itself and takes as long as
// a list alone does.
TEST_F(SlowHostTest, ACityListCancelledOnItsWayEndsAtOnceAndLeavesTheServerToTheNext)
{
    const int cities = 20;
    const qint64 answerMs = 12000;
    int heads = 0;
    HoldingPeer peer(
        [&heads](const QByteArray& method, const QByteArray&) {
            heads += method == "HEAD";
            return method == "HEAD";
        },
        clock.get());
    OfferCities(peer, cities);
    const HoldingPeer::Script script = [&](const HoldingPeer::HeldRequest& held) {
        HoldingPeer::Send next;
        next.at = held.since + answerMs;
        next.bytes = HeadAnswer(ProbeLength(held.path));
        return next;
    };
    WatchEverything();
    Network::UpdateService* service = AddUpdateService();
    QSignalSpy loaded(service, SIGNAL(SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId, QString, int)));
    // The end the list of that id told: {description, fError}; empty when none yet.
    const auto endOf = [&](int id) {
        for (const QList<QVariant>& end : loaded)
            if (end.at(0).toInt() == id)
                return end.mid(1);
        return QList<QVariant>();
    };

    // A list alone.
    qint64 start = clock->now;
    const int alone = service->UpdatePkgListToInstall(true);
    Drive(peer, script, [&] { return !endOf(alone).isEmpty(); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(endOf(alone).value(1).toInt(), 0) << endOf(alone).value(0).toString().toStdString();
    const qint64 aloneMs = clock->now - start;

    // The next one, cancelled three seconds in.
    start = clock->now;
    const int cancelled = service->UpdatePkgListToInstall(true);
    Drive(
        peer, script, [&] { return !endOf(cancelled).isEmpty(); }, start + 3000);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(peer.Held(), Network::HttpAccessManager::kMaxConnectionsPerHost) << "its probes are on their way";
    std::vector<RequestLog*> cut;
    for (const Sent& request : sent)
        if (!request.log->Ended())
            cut.push_back(request.log);
    ASSERT_EQ(cut.size(), 2u * cities) << "every probe of it runs or waits";
    const int headsAtCancel = heads;
    const qint64 cancelAt = clock->now;
    service->CancelTask(cancelled);
    const int next = service->UpdatePkgListToInstall(true);

    // Its end and those of its requests come without the clock moving.
    EXPECT_TRUE(WaitUntil([&] { return !endOf(cancelled).isEmpty(); }, 3000))
        << "the cancelled list waits for its probes";
    const auto allEnded = [&] {
        return std::all_of(cut.begin(), cut.end(), [](const RequestLog* log) { return log->Ended(); });
    };
    EXPECT_TRUE(WaitUntil(allEnded, 3000)) << "requests of the cancelled list run on";
    EXPECT_EQ(clock->now, cancelAt);
    EXPECT_EQ(endOf(cancelled).value(1).toInt(), 1);

    // The new list takes as long as one alone, and the server sees only
    // its probes: none of the cancelled list's is sent after the cancel.
    Drive(peer, script, [&] { return !endOf(next).isEmpty(); });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(endOf(next).value(1).toInt(), 0) << endOf(next).value(0).toString().toStdString();
    EXPECT_LE((clock->now - cancelAt) * 10, aloneMs * 13)
        << "after the cancel " << clock->now - cancelAt << " ms, alone " << aloneMs << " ms";
    EXPECT_EQ(heads - headsAtCancel, 2 * cities);
    for (const RequestLog* log : cut)
        EXPECT_EQ(log->errors, std::vector<Network::NetworkError>{Network::RequestAborted});
    ExpectEachEndedOnce();
    ExpectOffered(*service, cities, [](int i, const Core::PackageInfo& city) {
        EXPECT_EQ(city.downloadFileRank, 2);
        EXPECT_EQ(city.downloadFileSize, 50000 + i);
    });
}

// A pause of a download (the service cancels its task), while a checksum
// comes and while a package comes: the task ends at once, its request ends
// once, as aborted, nothing more is asked of the server, what came of the
// package stays for the resume, and the pause goes to the log as
// information, not as an error.
TEST_F(SlowHostTest, APausedDownloadEndsAtOnceAndIsNoError)
{
    const struct {
        const char* name;
        QByteArray held; // the request the server holds
        int came;        // bytes of the package that came before the pause
    } cases[] = {
        {"in a checksum", "/u/download/A-1.0.plain.md5", 0},
        {"in a package", "/u/download/A-1.0.plain", 8192},
    };
    const QByteArray checksum = "0123456789abcdef0123456789abcdef";
    const qint64 size = 65536;
    testkit::TempFolder temp;
    ASSERT_TRUE(temp.IsValid());
    settings->SetTempDir(temp.Path());
    std::shared_ptr<LogLines> logLines = std::make_shared<LogLines>();
    platform::ScopedDebugOutput scopedLog{logLines};
    WatchEverything();
    Network::UpdateService* service = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        const QByteArray held = c.held;
        HoldingPeer peer([held](const QByteArray&, const QByteArray& path) { return path == held; }, clock.get());
        peer.Answer("/u/ping", "pong");
        Network::PackageMap packages;
        for (const QString name : {"A", "B"}) {
            Core::PackageInfoPtr info(new Core::PackageInfo);
            info->availableVersion = Core::Version(name + "-1.0");
            info->title = name;
            info->downloadFileName = name + "-1.0.plain";
            info->downloadFileSize = size;
            info->categories.insert("TarnMobileCity", "c");
            packages[name] = info;
            peer.Answer("/u/download/" + info->downloadFileName.toLatin1() + ".md5", checksum);
            peer.Answer("/u/download/" + info->downloadFileName.toLatin1(), QByteArray(size, 'p'));
        }
        NetworkGroup()->SetString("UpdateServers", peer.BaseUrl() + "/u");
        service = AddUpdateService(service);
        QSignalSpy loaded(service, SIGNAL(SignalPackagesLoaded(Network::IUpdateService::TaskId,
                                                               Network::DownloadPackageResults, QString, int)));
        const int id = service->DownloadPackages(packages);
        ASSERT_TRUE(WaitUntil([&] { return peer.Held() == 1; }));
        const auto heldLog = [&] {
            for (const Sent& request : sent)
                if (request.path == held)
                    return request.log;
            return static_cast<RequestLog*>(nullptr);
        };
        ASSERT_TRUE(heldLog());
        const QString partial = Network::PackagePartialDownloadPath(*packages["A"]);
        if (c.came > 0) {
            peer.SendToHeld(
                held, [&](const QByteArray&) { return HeadAnswer(size) + QByteArray(c.came, 'p'); }, false);
            ASSERT_TRUE(WaitUntil([&] { return QFileInfo(partial).size() == c.came; }));
        }
        int asked = 0;
        for (const Sent& request : sent)
            asked += peer.Received(request.path);

        testing::internal::CaptureStderr();
        service->CancelTask(id);
        const bool ended = WaitUntil([&] { return loaded.count() > 0; }, 3000);
        // More of the package comes, as it would have before the pause was
        // carried out.
        peer.SendToHeld(
            held, [](const QByteArray&) { return QByteArray(4096, 'p'); }, false);
        QTest::qWait(30);
        const std::string terminal = testing::internal::GetCapturedStderr();
        EXPECT_EQ(terminal.find("<ERROR>"), std::string::npos) << terminal;
        EXPECT_TRUE(ended) << "the paused download waits for its server";
        if (!ended)
            continue;
        EXPECT_EQ(loaded.first().at(3).toInt(), 1);
        ASSERT_TRUE(WaitUntil([&] { return heldLog()->Ended(); }, 5000));
        EXPECT_EQ(heldLog()->errors, std::vector<Network::NetworkError>{Network::RequestAborted});
        int askedAfter = 0;
        for (const Sent& request : sent)
            askedAfter += peer.Received(request.path);
        EXPECT_EQ(askedAfter, asked) << "asked for more after the pause";
        EXPECT_EQ(QFileInfo(partial).size(), c.came);
        EXPECT_TRUE(logLines->Text().contains(QString("Task %1 cancelled").arg(id))) << "not in the log";
        ExpectEachEndedOnce();
    }
}

} // namespace slow_host_test
