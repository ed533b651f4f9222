// The HTTP client's own reply, read to its end through its access manager
// from a peer on 127.0.0.1 that answers the request with the fuzzed bytes and
// closes the connection. The first byte says how:
//   bits 0-1  the peer sends the reply whole, or in pieces of 1, 7 or 64
//             bytes with a turn of the event loop after each;
//   bits 2-3  the reply's read buffer: none, 16, 512 or 16384 bytes;
//   bit 4     HEAD instead of GET;
//   bit 5     the reader takes 7 bytes at a time instead of all there is.
// The rest is the reply. Whatever comes, the reply ends once (a reply that
// never ends is a hang), delivers no byte it was not sent, and keeps what its
// header promised: no body for HEAD, 204 and 304, and a body of exactly the
// length given when it ends without an error.
#include "network/HttpReply.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QCoreApplication* app = nullptr;
QTcpServer* server = nullptr;
Network::HttpAccessManager* manager = nullptr;

// The length a Content-Length value gives, -1 when it is not a plain number.
qint64 PlainLength(const QByteArray& value)
{
    const QByteArray digits = value.trimmed();
    if (digits.isEmpty() || digits.size() > 18)
        return -1;
    for (char c : digits)
        if (c < '0' || c > '9')
            return -1;
    return digits.toLongLong();
}

} // namespace

// A broken promise names itself before the abort.
#define CHECK(condition)                                                                                               \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "fuzz_http_reply.cpp:%d: %s\n", __LINE__, #condition);                                \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    app = new QCoreApplication(*argc, *argv);
    server = new QTcpServer;
    if (!server->listen(QHostAddress::LocalHost))
        std::abort();
    manager = new Network::HttpAccessManager;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned mode = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    static const int pieceSizes[] = {0, 1, 7, 64};
    static const qint64 bufferSizes[] = {0, 16, 512, 16384};
    const int piece = pieceSizes[mode & 3];
    const qint64 buffer = bufferSizes[(mode >> 2) & 3];
    const bool head = (mode & 0x10) != 0;
    const bool bites = (mode & 0x20) != 0;

    const QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/r").arg(server->serverPort())));
    QPointer<QNetworkReply> reply = head ? manager->head(request) : manager->get(request);
    reply->setReadBufferSize(buffer);
    int finished = 0;
    int readyReads = 0;
    QByteArray body;
    auto take = [&] {
        if (!bites) {
            body += reply->readAll();
            return;
        }
        char bite[7];
        qint64 n;
        while ((n = reply->read(bite, sizeof bite)) > 0)
            body.append(bite, static_cast<int>(n));
    };
    QObject::connect(reply, &QNetworkReply::readyRead, [&] {
        ++readyReads;
        take();
    });
    QObject::connect(reply, &QNetworkReply::finished, [&] { ++finished; });

    // The peer answers once the request's head has come.
    QTcpSocket* peer = nullptr;
    QByteArray asked;
    while (!finished && !asked.contains("\r\n\r\n")) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!peer && server->hasPendingConnections())
            peer = server->nextPendingConnection();
        if (peer)
            asked += peer->readAll();
    }
    CHECK(finished == 0 && peer);
    const int step = piece > 0 ? qMax(piece, (bytes.size() + 511) / 512) : qMax(bytes.size(), 1);
    for (int at = 0; at < bytes.size() && !finished; at += step) {
        peer->write(bytes.mid(at, step));
        peer->flush();
        QCoreApplication::processEvents();
    }
    peer->disconnectFromHost();
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    // What the reader had not taken is read after the end; nothing more comes.
    CHECK(reply && reply->isFinished());
    take();
    const int readyReadsAtEnd = readyReads;
    QCoreApplication::processEvents();
    CHECK(reply);
    CHECK(finished == 1);
    CHECK(readyReads == readyReadsAtEnd);
    CHECK(reply->bytesAvailable() == 0);

    CHECK(body.size() <= bytes.size());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError) {
        CHECK(status >= 200 && status < 400);
        if (head || status == 204 || status == 304)
            CHECK(body.isEmpty());
        else if (!reply->hasRawHeader("Transfer-Encoding") && reply->hasRawHeader("Content-Length")) {
            const qint64 length = PlainLength(reply->rawHeader("Content-Length"));
            CHECK(length < 0 || body.size() == length);
        }
    }
    if (head)
        CHECK(body.isEmpty());

    delete reply.data();
    peer->abort();
    delete peer;
    // The reply's socket goes at the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
