// The HTTP client's own reply, read from literal reply bytes that a peer on
// 127.0.0.1 sends as they stand: chunks with extensions and a trailer, a
// body that ends with the connection, interim replies, replies without a
// body, bodies and lines cut short, chunk sizes and transfer codings that
// are none, and headers at their limits and one past.
#include "network/HttpClientPrivate.h"
#include "network/HttpReply.h"
#include "network_test_support.h"
#include "testkit/nginx_server.h"
#include "testkit/temp_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace http_reply_test {

// Lets the event loop run for a fifth of a second.
void Settle()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Answers every connection with the same bytes once the request's head has
// come, then closes the connection or keeps it open.
class LiteralPeer {
public:
    LiteralPeer()
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(&server_);
                ++accepted_;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { ++closed_; });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    request_ += socket->readAll();
                    if (!request_.contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->write(reply_);
                    if (close_)
                        socket->disconnectFromHost();
                });
            }
        });
    }
    void Answer(const QByteArray& reply, bool close)
    {
        reply_ = reply;
        close_ = close;
        request_.clear();
    }
    QString Url(const QString& path = "/r") const
    {
        return QString("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    QByteArray Request() const { return request_; }
    int Accepted() const { return accepted_; }
    // Connections the client has closed.
    int Closed() const { return closed_; }
    // Sends bytes on every connection still open, then closes it or not.
    void SendToAll(const QByteArray& bytes, bool close = true)
    {
        for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>())
            if (socket->state() == QAbstractSocket::ConnectedState) {
                socket->write(bytes);
                if (close)
                    socket->disconnectFromHost();
            }
    }

private:
    QTcpServer server_;
    QByteArray reply_;
    bool close_ = true;
    QByteArray request_;
    int accepted_ = 0;
    int closed_ = 0;
};

// What a reply told its reader, read as it came.
struct Outcome {
    int finished = 0;
    int metaData = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    QVariant length;
    int sslErrors = 0;
};

Outcome Fetch(Network::HttpAccessManager* manager, const QString& url, bool head = false, int ms = 10000,
              qint64 readBuffer = 0)
{
    Outcome out;
    QNetworkRequest request{QUrl(url)};
    QPointer<QNetworkReply> reply = head ? manager->head(request) : manager->get(request);
    reply->setReadBufferSize(readBuffer);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, [&] {
        ++out.metaData;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.headers = reply->rawHeaderPairs();
        out.length = reply->header(QNetworkRequest::ContentLengthHeader);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { out.body += reply->readAll(); });
    QObject::connect(reply, &QNetworkReply::errorOccurred, [&](QNetworkReply::NetworkError e) { out.error = e; });
    QObject::connect(reply, &QNetworkReply::finished, [&] { ++out.finished; });
    QObject::connect(reply, &QNetworkReply::sslErrors, [&] { ++out.sslErrors; });
    QElapsedTimer timer;
    timer.start();
    while (!out.finished && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Nothing more comes after the end.
    const qint64 end = timer.elapsed();
    while (timer.elapsed() < end + 30)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (reply) {
        out.body += reply->readAll();
        delete reply;
    }
    return out;
}

QByteArray Fields(int lines)
{
    QByteArray fields;
    for (int i = 0; i < lines; ++i)
        fields += "X-" + QByteArray::number(i) + ": v\r\n";
    return fields;
}

// A reply of 200 whose head (status line, field lines and the empty line
// that ends them) is exactly bytes long.
QByteArray HeadOfSize(qint64 bytes)
{
    const QByteArray start = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Fill: ";
    const QByteArray end = "\r\n\r\n";
    return start + QByteArray(static_cast<int>(bytes - start.size() - end.size()), 'f') + end + "ok";
}

QByteArray HeaderValue(const Outcome& out, const QByteArray& name)
{
    for (const auto& pair : out.headers)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    return QByteArray();
}

TEST(HttpReply, ReadsLiteralRepliesByTheirOwnEnds)
{
    LiteralPeer peer;
    Network::HttpAccessManager manager;
    const qint64 most = Network::HttpReply::kMaxHeaderBytes;
    const int lines = Network::HttpReply::kMaxHeaderLines;
    const QNetworkReply::NetworkError tooLarge = Network::HttpReply::HeaderTooLargeError;
    struct Case {
        const char* what;
        QByteArray reply;
        bool close;
        bool head;
        QNetworkReply::NetworkError error;
        int status;
        QByteArray body;
    } const cases[] = {
        {"chunks with extensions and a trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5;ext=1\r\nhello\r\n7 ; name=\"v\"\r\n, world\r\nA\r\n 0123456\r\n\r\n0\r\nX-Trailer: t\r\n\r\n",
         false, false, QNetworkReply::NoError, 200, "hello, world 0123456\r\n"},
        {"HTTP/1.0, the body ends with the connection",
         "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil close", true, false, QNetworkReply::NoError, 200,
         "until close"},
        {"HTTP/1.1 without a length", "HTTP/1.1 200 OK\r\n\r\nuntil close", true, false, QNetworkReply::NoError, 200,
         "until close"},
        {"a length, the connection kept open", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfour", false, false,
         QNetworkReply::NoError, 200, "four"},
        {"interim replies before the real one",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX-Interim: 1\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         false, false, QNetworkReply::NoError, 200, "ok"},
        {"HEAD with a length and no body", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", false, true,
         QNetworkReply::NoError, 200, ""},
        {"204", "HTTP/1.1 204 No Content\r\n\r\n", false, false, QNetworkReply::NoError, 204, ""},
        {"304 with a length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 50\r\n\r\n", false, false,
         QNetworkReply::NoError, 304, ""},
        {"404 keeps its body", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", false, false,
         QNetworkReply::ContentNotFoundError, 404, "gone"},
        {"503", "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", false, false,
         QNetworkReply::ServiceUnavailableError, 503, ""},
        {"a length cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, false,
         QNetworkReply::RemoteHostClosedError, 200, "abc"},
        {"a chunk cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n5\r\nab", true, false,
         QNetworkReply::RemoteHostClosedError, 200, "abcab"},
        {"chunks without their last", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", true, false,
         QNetworkReply::RemoteHostClosedError, 200, "abc"},
        {"a chunk size that is none", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
         false, false, QNetworkReply::ProtocolFailure, 200, ""},
        {"a chunk size line without end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + QByteArray(8000, 'e'), false, false,
         QNetworkReply::ProtocolFailure, 200, ""},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", false, false,
         QNetworkReply::ProtocolFailure, 0, ""},
        {"no status line", "SSH-2.0-server\r\n\r\n", true, false, QNetworkReply::ProtocolFailure, 0, ""},
        {"closed before a reply", "", true, false, QNetworkReply::RemoteHostClosedError, 0, ""},
        {"as many header lines as may come", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n" + Fields(lines - 1) + "\r\nok",
         false, false, QNetworkReply::NoError, 200, "ok"},
        {"one header line more", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n" + Fields(lines) + "\r\nok", false, false,
         tooLarge, 0, ""},
        {"interim lines count too",
         "HTTP/1.1 100 Continue\r\nX-I: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n" + Fields(lines - 1)
             + "\r\nok",
         false, false, tooLarge, 0, ""},
        {"a head of as many bytes as may come", HeadOfSize(most), false, false, QNetworkReply::NoError, 200, "ok"},
        {"a head one byte larger", HeadOfSize(most + 1), false, false, tooLarge, 0, ""},
        {"a head one byte larger, HEAD", HeadOfSize(most + 1), false, true, tooLarge, 0, ""},
        {"a header line that never ends", "HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(200 * 1024, 'v'), false, false,
         tooLarge, 0, ""},
        // A close in the middle of a line ends the reply at once, cut short
        // as a body is (the line would never end).
        {"a status line cut by the close", "HTTP/1.1 200 OK", true, false, QNetworkReply::RemoteHostClosedError, 0, ""},
        {"a header line cut by the close", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nX-Cut: par", true, false,
         QNetworkReply::RemoteHostClosedError, 0, ""},
        {"a status line cut by the close, HEAD", "HTTP/1.1 200 OK", true, true, QNetworkReply::RemoteHostClosedError, 0,
         ""},
        {"a header line cut by the close, HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nX-Cut: par", true, true,
         QNetworkReply::RemoteHostClosedError, 0, ""},
        {"a chunk size line cut by the close",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n5;ext=", true, false,
         QNetworkReply::RemoteHostClosedError, 200, "abc"},
        {"a trailer line cut by the close",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Trailer: t", true, false,
         QNetworkReply::RemoteHostClosedError, 200, "abc"},
        // A chunk's size is hexadecimal digits and nothing else; leading
        // zeros, however many, are no harm.
        {"a chunk size with 0x", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x3\r\nabc\r\n0\r\n\r\n", false,
         false, QNetworkReply::ProtocolFailure, 200, ""},
        {"a chunk size with a sign", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n+3\r\nabc\r\n0\r\n\r\n",
         false, false, QNetworkReply::ProtocolFailure, 200, ""},
        {"a chunk size with a blank inside",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1 0\r\n0123456789abcdef\r\n0\r\n\r\n", false, false,
         QNetworkReply::ProtocolFailure, 200, ""},
        {"chunk sizes of 24 and 33 digits",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray(23, '0') + "3;x=1\r\nabc\r\n"
             + QByteArray(32, '0') + "A\r\n0123456789\r\n" + QByteArray(40, '0') + "\r\n\r\n",
         false, false, QNetworkReply::NoError, 200, "abc0123456789"},
        // Chunks are the one transfer coding read: what comes in another is
        // not the body.
        {"gzip, chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", false,
         false, Network::HttpReply::TransferCodingError, 0, ""},
        {"gzip alone", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nabc", true, false,
         Network::HttpReply::TransferCodingError, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer.Answer(c.reply, c.close);
        const Outcome out = Fetch(&manager, peer.Url(), c.head);
        EXPECT_EQ(out.finished, 1);
        EXPECT_EQ(out.error, c.error);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.metaData, c.status ? 1 : 0);
        EXPECT_EQ(out.body, c.body);
    }
}

// Lines of one name come as one, values joined as the toolkit joins them; a
// folded line goes on with the value before it; the length and the status
// are the reply's own.
TEST(HttpReply, HeaderLinesAreJoinedAndUnfolded)
{
    LiteralPeer peer;
    Network::HttpAccessManager manager;
    peer.Answer("HTTP/1.1 206 Partial Content\r\nX-Twice: a\r\nx-twice: b\r\nX-Folded: one\r\n  two\r\n"
                "Content-Length: 3\r\nNot a header line\r\n\r\nabc",
                false);
    const Outcome out = Fetch(&manager, peer.Url("/some/path?q=1&r=%20"));
    EXPECT_EQ(out.error, QNetworkReply::NoError);
    EXPECT_EQ(out.status, 206);
    EXPECT_EQ(HeaderValue(out, "X-Twice"), QByteArray("a, b"));
    EXPECT_EQ(HeaderValue(out, "X-Folded"), QByteArray("one two"));
    EXPECT_EQ(out.length.toLongLong(), 3);
    EXPECT_EQ(out.headers.size(), 3);
    EXPECT_EQ(out.body, QByteArray("abc"));
    // One request per connection, to the path and query asked for.
    const QByteArray sent = peer.Request();
    EXPECT_TRUE(sent.startsWith("GET /some/path?q=1&r=%20 HTTP/1.1\r\n")) << sent.constData();
    EXPECT_TRUE(sent.contains("\r\nConnection: close\r\n")) << sent.constData();
    EXPECT_TRUE(sent.contains(QString("\r\nHost: 127.0.0.1:%1\r\n").arg(QUrl(peer.Url()).port()).toLatin1()));
}

TEST(HttpReply, PostSendsItsBodyWithItsLength)
{
    LiteralPeer peer;
    Network::HttpAccessManager manager;
    peer.Answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false);
    QNetworkRequest request{QUrl(peer.Url("/getlocation"))};
    request.setRawHeader("User-Agent", "agent");
    QNetworkReply* reply = manager.post(request, QByteArray("{\"a\":1}"));
    qint64 uploaded = 0;
    QObject::connect(reply, &QNetworkReply::uploadProgress, [&](qint64 sent, qint64) { uploaded = sent; });
    QElapsedTimer timer;
    timer.start();
    while (!reply->isFinished() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(reply->readAll(), QByteArray("ok"));
    EXPECT_EQ(uploaded, 7);
    const QByteArray sent = peer.Request();
    EXPECT_TRUE(sent.startsWith("POST /getlocation HTTP/1.1\r\n")) << sent.constData();
    EXPECT_TRUE(sent.contains("\r\nUser-Agent: agent\r\n"));
    EXPECT_TRUE(sent.contains("\r\nContent-Length: 7\r\n"));
    EXPECT_TRUE(sent.endsWith("\r\n\r\n{\"a\":1}")) << sent.constData();
    delete reply;
}

// The reply holds no more than its read buffer: the rest waits in the
// socket and comes as the reader reads.
TEST(HttpReply, HoldsNoMoreThanItsReadBuffer)
{
    LiteralPeer peer;
    Network::HttpAccessManager manager;
    QByteArray body(3 * 1024 * 1024, '\0');
    for (int i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7);
    const int third = body.size() / 3;
    QByteArray chunks;
    for (int i = 0; i < 3; ++i)
        chunks += QByteArray::number(third, 16) + "\r\n" + body.mid(i * third, third) + "\r\n";
    struct Form {
        const char* what;
        QByteArray reply;
        bool close;
    } const forms[] = {
        {"by its length", "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body,
         false},
        {"in chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n", false},
        {"until the connection closes", "HTTP/1.0 200 OK\r\n\r\n" + body, true},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        peer.Answer(form.reply, form.close);
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(peer.Url())));
        reply->setReadBufferSize(4096);
        qint64 most = 0;
        QElapsedTimer timer;
        timer.start();
        // Not read for a while: the buffer fills (however long a loaded
        // machine takes to send), and then stays full, and only full.
        while (most < 4096 && timer.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            most = qMax(most, reply->bytesAvailable());
        }
        const qint64 full = timer.elapsed();
        while (timer.elapsed() < full + 300) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            most = qMax(most, reply->bytesAvailable());
        }
        EXPECT_EQ(most, 4096);
        EXPECT_FALSE(reply->isFinished());
        QByteArray read;
        while (!reply->isFinished() && timer.elapsed() < full + 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            most = qMax(most, reply->bytesAvailable());
            read += reply->readAll();
        }
        read += reply->readAll();
        EXPECT_EQ(most, 4096);
        EXPECT_EQ(reply->error(), QNetworkReply::NoError);
        EXPECT_TRUE(read == body) << read.size();
        delete reply;
    }
}

// A body larger than the read buffer, read as it comes, while the
// connection closes: the reply ends once, whole.
TEST(HttpReply, ABodyLargerThanTheReadBufferEndsOnce)
{
    LiteralPeer peer;
    Network::HttpAccessManager manager;
    const QByteArray body = "the body ends with the connection";
    struct Form {
        const char* what;
        QByteArray reply;
    } const forms[] = {
        {"by its length", "HTTP/1.1 200 OK\r\nContent-Length: 33\r\n\r\n" + body},
        {"in chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n21\r\n" + body + "\r\n0\r\n\r\n"},
        {"until the connection closes", "HTTP/1.0 200 OK\r\n\r\n" + body},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        peer.Answer(form.reply, true);
        const Outcome out = Fetch(&manager, peer.Url(), false, 10000, 16);
        EXPECT_EQ(out.finished, 1);
        EXPECT_EQ(out.error, QNetworkReply::NoError);
        EXPECT_EQ(out.body, body);
    }
}

// The connection closes in a line that follows a chunk while the reader's
// buffer is full with that chunk (the reader does not read as the data
// comes): the read that makes room ends the reply, cut short, once.
TEST(HttpReply, ALineCutBehindAFullReadBufferEndsOnceRead)
{
    LiteralPeer peer;
    Network::HttpAccessManager manager;
    const QByteArray chunk = "0123456789abcdef";
    const QByteArray head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" + chunk + "\r\n";
    struct Form {
        const char* what;
        QByteArray reply;
    } const forms[] = {
        {"inside a chunk size line", head + "5;ext="},
        {"right after a chunk's line end", head},
        {"inside a trailer line", head + "0\r\nX-Trailer: t"},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        peer.Answer(form.reply, true);
        QPointer<QNetworkReply> reply = manager.get(QNetworkRequest(QUrl(peer.Url())));
        reply->setReadBufferSize(chunk.size());
        int finished = 0;
        QObject::connect(reply, &QNetworkReply::finished, [&] { ++finished; });
        // The buffer is full and the reply has seen the connection close.
        const auto closed = [&] {
            const QAbstractSocket* socket = reply->findChild<QAbstractSocket*>();
            return !socket || socket->state() == QAbstractSocket::UnconnectedState;
        };
        ASSERT_TRUE(network_test::WaitUntil([&] { return reply->bytesAvailable() == chunk.size() && closed(); }));
        EXPECT_EQ(reply->readAll(), chunk);
        EXPECT_TRUE(network_test::WaitUntil([&] { return finished > 0; }, 5000)) << "no end after the read";
        EXPECT_EQ(reply->error(), QNetworkReply::RemoteHostClosedError);
        EXPECT_TRUE(reply->readAll().isEmpty());
        Settle();
        EXPECT_EQ(finished, 1);
        delete reply;
    }
}

TEST(HttpReply, ConnectionFailuresAndAbort)
{
    Network::HttpAccessManager manager;
    // A port nobody listens on.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        closedPort = probe.serverPort();
    }
    const Outcome refused = Fetch(&manager, QString("http://127.0.0.1:%1/").arg(closedPort));
    EXPECT_EQ(refused.error, QNetworkReply::ConnectionRefusedError);
    EXPECT_EQ(refused.finished, 1);

    LiteralPeer peer;
    peer.Answer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", false);
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(peer.Url())));
    int finished = 0, errors = 0;
    QObject::connect(reply, &QNetworkReply::finished, [&] { ++finished; });
    QObject::connect(reply, &QNetworkReply::errorOccurred, [&] { ++errors; });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, &QNetworkReply::abort);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(errors, 1);
    reply->abort();
    EXPECT_EQ(finished, 1);
    delete reply;
}

// Replies to one host take their turns, a few connections at a time: a
// peer that never answers holds that many, and one that ends (or goes
// before its turn) lets the next one in.
TEST(HttpReply, AFewConnectionsToAHostAtATime)
{
    LiteralPeer peer;
    Network::HttpAccessManager manager;
    peer.Answer("", false);
    const int most = Network::HttpAccessManager::kMaxConnectionsPerHost;
    int finished = 0;
    std::vector<std::unique_ptr<QNetworkReply>> replies;
    for (int i = 0; i < 3 * most; ++i) {
        replies.emplace_back(manager.get(QNetworkRequest(QUrl(peer.Url()))));
        QObject::connect(replies.back().get(), &QNetworkReply::finished, [&] { ++finished; });
    }
    Settle();
    EXPECT_EQ(peer.Accepted(), most);
    // One ended, one deleted unstarted: one more comes in.
    replies[0]->abort();
    replies.back().reset();
    Settle();
    EXPECT_EQ(peer.Accepted(), most + 1);
    // Every waiting one ends when aborted, started or not.
    for (auto& reply : replies)
        if (reply)
            reply->abort();
    EXPECT_EQ(finished, 3 * most - 1);
}

// How the HTTP client's reply watcher ends a literal reply: the error it
// gives the request, within a few seconds (its own inactivity limit is
// thirty), or -1 when it gave none by then.
int WatchedEnd(Network::HttpAccessManager* manager, const QString& url, bool head)
{
    QNetworkRequest request{QUrl(url)};
    QNetworkReply* reply = head ? manager->head(request) : manager->get(request);
    std::unique_ptr<Network::HttpReplyHelper> watcher(new Network::HttpReplyHelper(reply, nullptr, false, -1, head));
    int end = -1;
    QObject::connect(watcher.get(), &Network::HttpReplyHelper::SignalError,
                     [&](Network::NetworkError error) { end = error; });
    QObject::connect(watcher.get(), &Network::HttpReplyHelper::requestFinished,
                     [&](Network::QByteArrayPtr) { end = Network::NoError; });
    QElapsedTimer timer;
    timer.start();
    while (end < 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return end;
}

// The texts the client shows for literal replies cut short, in a transfer
// coding it does not read, or bodiless whatever their length says.
TEST(HttpReply, TheClientTellsEachEndWithItsText)
{
    LiteralPeer peer;
    Network::HttpAccessManager manager;
    const QString cut = "The reply ended before all its data arrived.";
    const QString coding = "The server sent the data in a transfer encoding that is not supported.";
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n";
    struct Case {
        const char* what;
        QByteArray reply;
        bool close;
        bool head;
        QString text; // empty: the reply ends well
    } const cases[] = {
        {"a body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, false, cut},
        {"a status line cut short", "HTTP/1.1 200 OK", true, false, cut},
        {"a header line cut short", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nX-Cut: par", true, false, cut},
        {"a chunk size line cut short", chunked + "5;ext=", true, false, cut},
        {"a trailer line cut short", chunked + "0\r\nX-Trailer: t", true, false, cut},
        {"a HEAD's status line cut short", "HTTP/1.1 200 OK", true, true, cut},
        {"a HEAD's header line cut short", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nX-Cut: par", true, true, cut},
        {"gzip, chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", false,
         false, coding},
        {"204 with a length", "HTTP/1.1 204 No Content\r\nContent-Length: 50\r\n\r\n", false, false, ""},
        {"304 with a length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 50\r\n\r\n", false, false, ""},
        {"HEAD with a length", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n", false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer.Answer(c.reply, c.close);
        const int end = WatchedEnd(&manager, peer.Url(), c.head);
        EXPECT_GE(end, 0) << "no end within a few seconds";
        if (end < 0)
            continue;
        EXPECT_EQ((end == Network::NoError ? QString() : Network::NetworkErrorText(end)).toStdString(),
                  c.text.toStdString());
    }
}

// A manager deleted while its replies wait on a server that has not
// answered: those it still holds go with it, unended; those another object
// took over (some running, some waiting their turn) end then, once each, as
// cancelled, while the manager is whole. Nothing of theirs calls into the
// deleted manager afterwards, whether the server answers then or their
// taker aborts them.
TEST(HttpReply, AManagerDeletedWithRepliesPending)
{
    const int most = Network::HttpAccessManager::kMaxConnectionsPerHost;
    const int count = most + 2;
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer ? "the server answers afterwards" : "the taker aborts afterwards");
        LiteralPeer peer;
        peer.Answer("", false);
        auto* manager = new Network::HttpAccessManager;
        int managerFinished = 0;
        QObject::connect(manager, &QNetworkAccessManager::finished, [&] { ++managerFinished; });
        std::vector<QPointer<QNetworkReply>> replies;
        std::vector<int> finished(count, 0);
        for (int i = 0; i < count; ++i) {
            replies.emplace_back(manager->get(QNetworkRequest(QUrl(peer.Url()))));
            QObject::connect(replies.back(), &QNetworkReply::finished, [&finished, i] { ++finished[i]; });
        }
        // Every other one and the last taken over: three running, two waiting.
        QObject holder;
        for (int i = 0; i < count; i += 2)
            replies[i]->setParent(&holder);
        replies.back()->setParent(&holder);
        ASSERT_TRUE(network_test::WaitUntil(
            [&] { return peer.Accepted() == most && peer.Request().count("\r\n\r\n") == most; }));
        delete manager;
        for (int i = 0; i < count; ++i) {
            const bool taken = i % 2 == 0 || i == count - 1;
            EXPECT_EQ(replies[i].isNull(), !taken) << i;
            if (!taken)
                continue;
            EXPECT_TRUE(replies[i]->isFinished()) << i;
            EXPECT_EQ(replies[i]->error(), QNetworkReply::OperationCanceledError) << i;
        }
        EXPECT_EQ(managerFinished, count / 2 + 1);
        if (answer)
            peer.SendToAll("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        else
            for (const QPointer<QNetworkReply>& reply : replies)
                if (reply)
                    reply->abort();
        // Every connection made is closed, and none more is made.
        EXPECT_TRUE(network_test::WaitUntil([&] { return peer.Closed() == most; }));
        Settle();
        EXPECT_EQ(peer.Accepted(), most);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(finished[i], replies[i] ? 1 : 0) << i;
    }
}

// Replies and their manager come apart in any order, also when the replies'
// taker has cut every connection of theirs first, as the HTTP client does
// when it goes: a reply that ends or goes hands its turn on while the
// manager is there, and whichever goes last touches nothing of the other.
TEST(HttpReply, RepliesAndTheirManagerComeApartInAnyOrder)
{
    const int most = Network::HttpAccessManager::kMaxConnectionsPerHost;
    const int count = most + 2;
    enum Order { AbortThenDeleteRepliesThenManager, DeleteRepliesThenManager, ManagerThenReplies };
    struct Case {
        const char* what;
        Order order;
    } const cases[] = {
        {"replies aborted, deleted, then the manager", AbortThenDeleteRepliesThenManager},
        {"replies deleted unended, then the manager", DeleteRepliesThenManager},
        {"the manager, then the replies", ManagerThenReplies},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiteralPeer peer;
        peer.Answer("", false);
        auto* manager = new Network::HttpAccessManager;
        QPointer<Network::HttpAccessManager> managerAlive(manager);
        int managerFinished = 0;
        QObject::connect(manager, &QNetworkAccessManager::finished, [&] { ++managerFinished; });
        QObject holder;
        std::vector<QPointer<QNetworkReply>> replies;
        for (int i = 0; i < count; ++i) {
            QNetworkReply* reply = manager->get(QNetworkRequest(QUrl(peer.Url())));
            reply->setParent(&holder);
            replies.emplace_back(reply);
        }
        ASSERT_TRUE(network_test::WaitUntil(
            [&] { return peer.Accepted() == most && peer.Request().count("\r\n\r\n") == most; }));
        // Nobody hears from them any more, the manager's own part included.
        for (const QPointer<QNetworkReply>& reply : replies)
            reply->disconnect();
        if (c.order == ManagerThenReplies) {
            delete manager;
            for (const QPointer<QNetworkReply>& reply : replies) {
                EXPECT_TRUE(reply->isFinished());
                EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
            }
            peer.SendToAll("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
            Settle();
            for (const QPointer<QNetworkReply>& reply : replies)
                delete reply.data();
        } else {
            // The first two running ones end or go: the two waiting ones
            // take their turns.
            for (int i = 0; i < 2; ++i) {
                if (c.order == AbortThenDeleteRepliesThenManager)
                    replies[i]->abort();
                else
                    delete replies[i].data();
            }
            EXPECT_TRUE(network_test::WaitUntil([&] { return peer.Accepted() == count; }, 5000))
                << peer.Accepted() << " connections";
            for (const QPointer<QNetworkReply>& reply : replies) {
                if (reply && c.order == AbortThenDeleteRepliesThenManager)
                    reply->abort();
                delete reply.data();
            }
            delete manager;
        }
        EXPECT_TRUE(managerAlive.isNull());
        // Nothing was heard through the connections cut.
        EXPECT_EQ(managerFinished, 0);
        EXPECT_TRUE(network_test::WaitUntil([&] { return peer.Closed() == peer.Accepted(); }));
        Settle();
        EXPECT_EQ(peer.Accepted(), c.order == ManagerThenReplies ? most : count);
    }
}

// A reply and its manager come apart safely also when a taker deletes one
// of them from inside the reply's own signals, or sends a request again
// while the manager goes:
// - a request sent on the manager while it is being deleted comes back
//   ended, as cancelled, and is never sent;
// - a reply taken over by another object whose manager is deleted from its
//   errorOccurred or readChannelFinished ends once, with its own end, while
//   the manager is whole;
// - a reply's socket, whose signal is on the stack, outlives the reply
//   deleted there (by its taker or with its manager) and goes afterwards.
TEST(HttpReply, TakersDeleteRepliesAndManagersFromTheReplysOwnSignals)
{
    enum Act { DeleteReply, DeleteManager, SendAgainWhileTheManagerGoes };
    enum Hook { Finished, ErrorOccurred, ReadChannelFinished, MetaDataChanged, ManagerFinished };
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    const QByteArray notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone";
    struct Row {
        const char* what;
        Act act;
        Hook hook;
        bool taken; // the reply is another object's child, not the manager's
        QByteArray answer;
        bool close;                        // the peer closes after its answer
        QNetworkReply::NetworkError error; // how a taken reply ends
    } const rows[] = {
        {"sent again from the reply's finished while the manager goes", SendAgainWhileTheManagerGoes, Finished, true,
         "", false, QNetworkReply::OperationCanceledError},
        {"sent again from the manager's finished while it goes", SendAgainWhileTheManagerGoes, ManagerFinished, true,
         "", false, QNetworkReply::OperationCanceledError},
        {"the manager deleted from errorOccurred of a 404", DeleteManager, ErrorOccurred, true, notFound, false,
         QNetworkReply::ContentNotFoundError},
        {"the manager deleted from errorOccurred of a status line cut short", DeleteManager, ErrorOccurred, true,
         "HTTP/1.1 200 OK", true, QNetworkReply::RemoteHostClosedError},
        {"the manager deleted from readChannelFinished", DeleteManager, ReadChannelFinished, true, ok, false,
         QNetworkReply::NoError},
        {"the reply deleted from finished", DeleteReply, Finished, false, ok, false, QNetworkReply::NoError},
        {"the reply deleted from errorOccurred of a 404", DeleteReply, ErrorOccurred, false, notFound, false,
         QNetworkReply::NoError},
        {"the reply deleted from metaDataChanged", DeleteReply, MetaDataChanged, false, ok, false,
         QNetworkReply::NoError},
        {"the manager deleted from finished", DeleteManager, Finished, false, ok, false, QNetworkReply::NoError},
        {"the manager deleted from errorOccurred of a 404", DeleteManager, ErrorOccurred, false, notFound, false,
         QNetworkReply::NoError},
        {"the manager deleted from metaDataChanged", DeleteManager, MetaDataChanged, false, ok, false,
         QNetworkReply::NoError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LiteralPeer peer;
        peer.Answer("", false);
        QObject holder;
        QPointer<Network::HttpAccessManager> manager = new Network::HttpAccessManager;
        QPointer<QNetworkReply> reply = manager->get(QNetworkRequest(QUrl(peer.Url())));
        if (row.taken)
            reply->setParent(&holder);
        int finished = 0, managerFinished = 0;
        QObject::connect(reply, &QNetworkReply::finished, &holder, [&] { ++finished; });
        QObject::connect(manager, &QNetworkAccessManager::finished, &holder, [&] { ++managerFinished; });
        ASSERT_TRUE(network_test::WaitUntil([&] { return peer.Request().contains("\r\n\r\n"); }));
        const QPointer<QAbstractSocket> socket = reply->findChild<QAbstractSocket*>();
        ASSERT_TRUE(socket);

        bool acted = false;
        bool socketOutlivedTheSlot = false;
        QPointer<QNetworkReply> again;
        int againSignals = 0;
        const auto act = [&] {
            if (acted)
                return;
            acted = true;
            if (row.act == SendAgainWhileTheManagerGoes) {
                again = manager->get(QNetworkRequest(QUrl(peer.Url())));
                again->setParent(&holder);
                QObject::connect(again, &QNetworkReply::metaDataChanged, &holder, [&] { ++againSignals; });
                QObject::connect(again, &QNetworkReply::errorOccurred, &holder, [&] { ++againSignals; });
                QObject::connect(again, &QNetworkReply::finished, &holder, [&] { ++againSignals; });
                return;
            }
            if (row.act == DeleteReply)
                delete reply.data();
            else
                delete manager.data();
            socketOutlivedTheSlot = !socket.isNull();
        };
        switch (row.hook) {
        case Finished:
            QObject::connect(reply, &QNetworkReply::finished, &holder, act);
            break;
        case ErrorOccurred:
            QObject::connect(reply, &QNetworkReply::errorOccurred, &holder, act);
            break;
        case ReadChannelFinished:
            QObject::connect(reply, &QNetworkReply::readChannelFinished, &holder, act);
            break;
        case MetaDataChanged:
            QObject::connect(reply, &QNetworkReply::metaDataChanged, &holder, act);
            break;
        case ManagerFinished:
            QObject::connect(manager, &QNetworkAccessManager::finished, &holder, act);
            break;
        }

        if (row.act == SendAgainWhileTheManagerGoes) {
            delete manager.data();
            ASSERT_TRUE(acted);
            ASSERT_TRUE(again);
            EXPECT_TRUE(again->isFinished());
            EXPECT_EQ(again->error(), QNetworkReply::OperationCanceledError);
            // Never sent, and silent, whatever the peer does now.
            peer.SendToAll(ok);
            EXPECT_TRUE(network_test::WaitUntil([&] { return peer.Closed() == 1; }));
            Settle();
            EXPECT_EQ(peer.Accepted(), 1);
            EXPECT_EQ(againSignals, 0);
            ASSERT_TRUE(again);
            delete again.data();
        } else {
            peer.SendToAll(row.answer, row.close);
            ASSERT_TRUE(network_test::WaitUntil([&] { return acted; }, 10000));
            if (!row.taken) {
                EXPECT_TRUE(socketOutlivedTheSlot) << "the socket went inside its own signal";
                EXPECT_TRUE(reply.isNull());
            }
            EXPECT_TRUE(network_test::WaitUntil([&] { return socket.isNull() && peer.Closed() == 1; }));
        }
        Settle();
        EXPECT_EQ(manager.isNull(), row.act != DeleteReply);
        if (row.taken) {
            ASSERT_TRUE(reply);
            EXPECT_TRUE(reply->isFinished());
            EXPECT_EQ(reply->error(), row.error);
            EXPECT_EQ(finished, 1);
            // Its end reached the manager while the manager was whole.
            EXPECT_EQ(managerFinished, 1);
            delete reply.data();
        }
        delete manager.data();
    }
}

// The HTTP client goes, as when the program closes, while its transfers
// wait on a server that has not answered or are halfway through a body,
// some of them still waiting their turn: it goes without reading anything
// freed, closes every connection and opens none more.
class ClientGoesTest : public network_test::NetworkFixture {};

TEST_F(ClientGoesTest, WhileItsTransfersRun)
{
    const int most = Network::HttpAccessManager::kMaxConnectionsPerHost;
    const int count = most + 2;
    struct Case {
        const char* what;
        QByteArray reply;
        bool progress; // every running transfer has had some of its body
    } const cases[] = {
        {"a server that has not answered", "", false},
        {"downloads on their way",
         "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + QByteArray(5000, 'd'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AddSettings();
        Network::HttpClient* client = AddClient();
        LiteralPeer peer;
        peer.Answer(c.reply, false);
        std::vector<network_test::RequestLog> logs(count);
        for (network_test::RequestLog& log : logs) {
            Network::HttpRequestTarget target;
            target.url = QUrl(peer.Url());
            Network::IHttpRequestPtr request = client->CreateRequest(target, Network::QIODevicePtr());
            Watch(request, &log);
            client->Get(request);
        }
        ASSERT_TRUE(network_test::WaitUntil([&] {
            int progressed = 0;
            for (const network_test::RequestLog& log : logs)
                progressed += log.progress.empty() ? 0 : 1;
            return peer.Accepted() == most && peer.Request().count("\r\n\r\n") == most
                && (!c.progress || progressed == most);
        }));
        ASSERT_EQ(client->Transport()->RunningCount(), count);
        holders_.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(network_test::WaitUntil([&] { return peer.Closed() == most; }));
        Settle();
        EXPECT_EQ(peer.Accepted(), most);
    }
}

// https against nginx with a certificate made for the test: the peer is
// verified as the toolkit verifies by default, so the request fails while
// the certificate is not trusted and succeeds once it is.
TEST(HttpReply, HttpsVerifiesThePeer)
{
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (testkit::NginxServer::Program().isEmpty() || openssl.isEmpty())
        GTEST_SKIP() << "https needs nginx and openssl (Debian packages nginx, openssl)";
    testkit::TempFolder temp;
    ASSERT_TRUE(temp.IsValid());
    const QDir dir(temp.Path());
    QString error;
    ASSERT_TRUE(testkit::NginxServer::MakeCertificate(dir.path(), &error)) << error.toStdString();
    QFile page(dir.filePath("www/page.txt"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("www")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("over TLS");
    page.close();

    testkit::NginxServer nginx;
    nginx.SetTls(true);
    const QString lines =
        testkit::NginxServer::CertificateLines(dir.path()) + QString("    root %1;\n").arg(dir.filePath("www"));
    if (!nginx.Start(dir.filePath("nginx"), lines, &error)) {
        if (error.contains("ssl"))
            GTEST_SKIP() << "nginx without TLS: " << error.toStdString();
        FAIL() << error.toStdString();
    }
    Network::HttpAccessManager manager;
    const Outcome untrusted = Fetch(&manager, nginx.BaseUrl() + "/page.txt");
    EXPECT_EQ(untrusted.error, QNetworkReply::SslHandshakeFailedError);
    // The reply tells what failed: the certificate.
    EXPECT_EQ(untrusted.sslErrors, 1);
    EXPECT_EQ(untrusted.finished, 1);
    EXPECT_EQ(untrusted.metaData, 0);

    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    QList<QSslCertificate> authorities = trusting.caCertificates();
    authorities += QSslCertificate::fromPath(dir.filePath("cert.pem"));
    trusting.setCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(trusting);
    const Outcome trusted = Fetch(&manager, nginx.BaseUrl() + "/page.txt");
    QSslConfiguration::setDefaultConfiguration(before);
    EXPECT_EQ(trusted.error, QNetworkReply::NoError);
    EXPECT_EQ(trusted.status, 200);
    EXPECT_EQ(trusted.body, QByteArray("over TLS"));
}

} // namespace http_reply_test
