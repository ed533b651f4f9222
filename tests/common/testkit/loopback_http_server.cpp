/*
 * Serves canned HTTP routes on a loopback port from a thread of its own and records the requests
 * it gets. The constructor moves a Worker to that thread and blocks until it reports the port; the
 * Worker makes a Connection for each accepted socket. A Connection parses its input into a queue,
 * looks up the route when a request's turn comes, and feeds the body to the socket piece by piece.
 * Routes and recorded requests are shared with the test's thread under the server's mutex, while a
 * connection's own state stays on the server's thread.
 */
#include "testkit/loopback_http_server.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHostAddress>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <condition_variable>
#include <mutex>

namespace testkit {
namespace loopback_detail {

// Used for a route without a reason of its own; a status not listed still gets a phrase.
QByteArray ReasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// One connection: reads request heads, answers them one after another.
class Connection : public QObject {
public:
    // The socket becomes a child and so goes with the connection. Each bytesWritten calls Pump
    // again, which is how a long body continues after the first pieces.
    Connection(QTcpSocket* socket, LoopbackHttpServer* server, QObject* parent)
        : QObject(parent), socket_(socket), server_(server)
    {
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { Read(); });
        connect(socket_, &QTcpSocket::bytesWritten, this, [this] { Pump(); });
        connect(socket_, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
    }

private:

    // TCP may split or join requests at any byte, so input gathers in buffer_ and each pass takes
    // one whole request off its front. An incomplete one stays there until the next readyRead.
    void Read()
    {
        buffer_ += socket_->readAll();
        for (;;) {
            const int end = buffer_.indexOf("\r\n\r\n");
            if (end < 0)
                break;
            const QByteArray head = buffer_.left(end);
            buffer_.remove(0, end + 4);
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // takes off. value() gives an empty array for a missing part, so a short request line
            // yields an empty path instead of an index error.
            const QList<QByteArray> lines = head.split('\n');
            HttpRecordedRequest request;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            request.port = socket_->localPort();
            qint64 bodyLength = 0;
            for (int i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const int colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                // Names are stored in lower case because the lookups of "content-length" and
                // "range" use that form.
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
            // A missing or unreadable length gives 0, which means no body.
            bodyLength = request.headers.value("content-length").toLongLong();
            if (bodyLength > 0) {
                // Bodies are small in tests: wait for the whole of it.
                if (buffer_.size() < bodyLength) {
                    // The head goes back in front so that the next readyRead parses the request
                    // afresh. It has not been recorded yet, so it still counts once.
                    buffer_.prepend(head + "\r\n\r\n");
                    break;
                }
                request.body = buffer_.left(static_cast<int>(bodyLength));
                buffer_.remove(0, static_cast<int>(bodyLength));
            }
            server_->Record(request);
            queue_.append(request);
        }
        Next();
    }

    // Starts the oldest queued request. busy_ holds back the next one until Pump finds nothing
    // left to send, so requests that arrive together are started in their order.
    void Next()
    {
        if (busy_ || queue_.isEmpty())
            return;
        busy_ = true;
        const HttpRecordedRequest request = queue_.takeFirst();
        HttpRoute route;
        if (!server_->FindRoute(request.path, &route)) {
            route = HttpRoute();
            route.status = 404;
            route.body = "not found";
        }
        // busy_ stays set, so later requests on this connection are recorded but not answered.
        if (route.silent)
            return; // the connection stays open and nothing comes
        // The timer keeps copies, so a route changed during the delay does not alter this answer,
        // and it does not fire once the connection is gone.
        if (route.delayMs > 0)
            QTimer::singleShot(route.delayMs, this, [this, request, route] { Answer(request, route); });
        else
            Answer(request, route);
    }

    void Answer(const HttpRecordedRequest& request, const HttpRoute& route)
    {
        // A generatedSize of 0 or more means a body computed while it is sent, so a very large one
        // needs no memory of its size. `to` is the last byte, inclusive, as in a Range header.
        const qint64 size = route.generatedSize >= 0 ? route.generatedSize : route.body.size();
        qint64 from = 0, to = size - 1;
        int status = route.status;
        QByteArray extra;
        const QByteArray range = request.headers.value("range");
        // Only a route with status 200 is cut to a range. For a body of 1000 bytes,
        // "bytes=200-299" gives from 200, to 299 and a length of 100; "bytes=200-" keeps to at
        // 999, and an end beyond that is lowered to 999.
        if (status == 200 && !range.isEmpty() && !route.ignoreRange && range.startsWith("bytes=")) {
            const QByteArray bounds = range.mid(6);
            const int dash = bounds.indexOf('-');
            from = bounds.left(dash).toLongLong();
            if (dash + 1 < bounds.size())
                to = qMin(size - 1, bounds.mid(dash + 1).toLongLong());
            if (from >= size) {
                status = 416;
                // With from 0 and to -1 the length comes out as 0, so the 416 carries no body.
                from = 0;
                to = -1;
                extra += "Content-Range: bytes */" + QByteArray::number(size) + "\r\n";
            } else {
                status = 206;
                extra += "Content-Range: bytes " + QByteArray::number(from) + "-" + QByteArray::number(to) + "/"
                    + QByteArray::number(size) + "\r\n";
            }
        }
        const bool head = request.method == "HEAD";
        qint64 length = to - from + 1;
        if (length < 0)
            length = 0;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " "
            + (route.reason.isEmpty() ? ReasonFor(status) : route.reason) + "\r\n";
        for (const auto& header : route.headers)
            out += header.first + ": " + header.second + "\r\n";
        out += extra;
        // Without a length, only the closing of the connection tells the client where the body
        // ends. A HEAD answer has no body and so keeps the length line.
        if (route.noContentLength && !head) {
            out += "Connection: close\r\n";
            closeAfter_ = true;
        } else {
            const qint64 announced = head && route.headLength >= 0 ? route.headLength : length;
            out += "Content-Length: " + QByteArray::number(announced) + "\r\n";
        }
        out += "\r\n";
        if (head) {
            sendFrom_ = sendTo_ = 0;
        } else {
            generated_ = route.generatedSize >= 0;
            body_ = generated_ ? QByteArray() : route.body;
            sendFrom_ = from;
            sendTo_ = from + length;
            // The head has already announced its length, so this imitates a broken transfer: with
            // a length of 100 and closeAfter 40 the client gets 40 bytes and then the close.
            if (route.closeAfter >= 0 && route.closeAfter < length) {
                sendTo_ = from + route.closeAfter;
                closeAfter_ = true;
            }
        }
        if (route.trickleMs > 0) {
            // The head at once, then the body one byte at a time.
            socket_->write(out);
            trickle_ = (generated_ ? LoopbackHttpServer::Pattern(sendFrom_, sendTo_ - sendFrom_)
                                         : body_.mid(static_cast<int>(sendFrom_), static_cast<int>(sendTo_ - sendFrom_)));
            sendFrom_ = sendTo_;
            trickleTimer_ = new QTimer(this);
            connect(trickleTimer_, &QTimer::timeout, this, [this] { Trickle(); });
            trickleTimer_->start(route.trickleMs);
            return;
        }
        socket_->write(out);
        Pump();
    }

    void Trickle()
    {
        if (trickle_.isEmpty()) {
            trickleTimer_->stop();
            Pump();
            return;
        }
        socket_->write(trickle_.left(1));
        trickle_.remove(0, 1);
    }

    // Runs after the head is written and again on each bytesWritten; calls that come while no
    // answer is under way do nothing.
    void Pump()
    {
        if (!busy_)
            return;
        // Tops the socket up only while less than 256 KiB waits in it. The test precedes the
        // write, so this loop leaves less than 256 + 64 = 320 KiB waiting, however long the body
        // is.
        while (sendFrom_ < sendTo_ && socket_->bytesToWrite() < 256 * 1024) {
            const qint64 n = qMin<qint64>(64 * 1024, sendTo_ - sendFrom_);
            socket_->write(generated_ ? LoopbackHttpServer::Pattern(sendFrom_, n)
                                      : body_.mid(static_cast<int>(sendFrom_), static_cast<int>(n)));
            sendFrom_ += n;
        }
        if (sendFrom_ < sendTo_)
            return;
        if (closeAfter_) {
            // Bytes still waiting will raise bytesWritten, which leads back here. busy_ stays set,
            // so no further request is answered on a closing connection.
            if (socket_->bytesToWrite() == 0)
                socket_->disconnectFromHost();
            return;
        }
        busy_ = false;
        // Going through the event loop keeps a run of short queued requests from nesting Next,
        // Answer and Pump ever deeper.
        QTimer::singleShot(0, this, [this] { Next(); });
    }

    QTcpSocket* socket_;
    LoopbackHttpServer* server_;
    QByteArray buffer_;
    QList<HttpRecordedRequest> queue_;
    bool busy_ = false;
    bool closeAfter_ = false;
    bool generated_ = false;
    QByteArray body_;
    QByteArray trickle_;
    QTimer* trickleTimer_ = nullptr;
    // The part of the body not yet given to the socket. sendTo_ is exclusive, unlike `to` in
    // Answer.
    qint64 sendFrom_ = 0;
    qint64 sendTo_ = 0;
};

} // namespace loopback_detail

// Lives on the server's thread. The two steps asked of it from the owner's
// thread (start listening, stop) travel as the toolkit's own events, which
// carry nothing of ours, and each is handed over through a lock the thread
// checker sees: everything the asking thread did before is ordered before
// the step, and what the step found (the port) before the asker reads it.
class LoopbackHttpServer::Worker : public QObject {
public:
    explicit Worker(LoopbackHttpServer* owner) : owner_(owner) {}

    // From the owner's thread: listens on the server's thread and waits for
    // the port (0 when none could be opened).
    int Start()
    {
        QEvent* start = new QEvent(StartType());
        { std::lock_guard<std::mutex> lock(mutex_); }
        QCoreApplication::postEvent(this, start);
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition also covers a worker that has finished before the wait begins.
        changed_.wait(lock, [this] { return started_; });
        return port_;
    }

    // From the owner's thread: the worker, its listener and connections go
    // on the server's thread, which then ends.
    void Stop()
    {
        // Returns without waiting; the worker may be deleted at any moment afterwards, so its
        // pointer must not be used again.
        QEvent* stop = new QEvent(StopType());
        { std::lock_guard<std::mutex> lock(mutex_); }
        QCoreApplication::postEvent(this, stop);
    }

    bool event(QEvent* e) override
    {
        // What the asking thread did before posting, the event's making
        // included, comes before what the worker does with it.
        { std::lock_guard<std::mutex> lock(mutex_); }
        if (e->type() == StartType()) {
            // Not under the lock: listening sends this object events of its
            // own (a child added).
            const int port = Listen();
            std::lock_guard<std::mutex> lock(mutex_);
            port_ = port;
            started_ = true;
            changed_.notify_all();
            return true;
        }
        if (e->type() == StopType()) {
            // Deleted as the thread ends, after this event.
            deleteLater();
            thread()->quit();
            return true;
        }
        return QObject::event(e);
    }

private:
    // Registered on first use, once for the process, and shared by all servers.
    static QEvent::Type StartType()
    {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    static QEvent::Type StopType()
    {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    int Listen()
    {
        server_ = new QTcpServer(this);
        connect(server_, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting sockets, so the loop empties the queue.
            while (QTcpSocket* socket = server_->nextPendingConnection())
                new loopback_detail::Connection(socket, owner_, this);
        });
        // Port 0 lets the system pick a free port, so servers running side by side do not collide.
        return server_->listen(QHostAddress::LocalHost, 0) ? server_->serverPort() : 0;
    }

    LoopbackHttpServer* owner_;
    QTcpServer* server_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    int port_ = 0;
};

LoopbackHttpServer::LoopbackHttpServer()
{
    // The worker gets no parent, since an object with a parent cannot be moved to another thread.
    worker_ = new Worker(this);
    worker_->moveToThread(&thread_);
    thread_.start();
    port_ = worker_->Start();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Connections and the listener go with the worker, on its own thread.
    worker_->Stop();
    worker_ = nullptr;
    // Connections call FindRoute and Record on this object, so the thread must have ended before
    // the members go.
    thread_.wait();
    // What the server's thread recorded goes under the lock it took.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
    routes_.clear();
}

QString LoopbackHttpServer::BaseUrl() const
{
    // There is no trailing slash, so a path that begins with one can be appended directly.
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

void LoopbackHttpServer::SetRoute(const QByteArray& path, const HttpRoute& route)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces an earlier route for the path; an answer already started keeps its own copy.
    routes_[path] = route;
}

void LoopbackHttpServer::RemoveRoute(const QByteArray& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    routes_.remove(path);
}

// The path must match the request line's target exactly, a query string included. False leaves
// *route untouched, and Next then answers 404.
bool LoopbackHttpServer::FindRoute(const QByteArray& path, HttpRoute* route) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = routes_.find(path);
    if (it == routes_.end())
        return false;
    *route = it.value();
    return true;
}

// Called before the request is queued for its answer, so a client that has its answer finds the
// request in Requests().
void LoopbackHttpServer::Record(const HttpRecordedRequest& request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.append(request);
}

QList<HttpRecordedRequest> LoopbackHttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy, so the test can walk through it while the server records more.
    return requests_;
}

void LoopbackHttpServer::ClearRequests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

int LoopbackHttpServer::RequestCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

// Each byte is computed from its absolute offset, so pieces cut anywhere join up: Pattern(100, 50)
// covers bytes 100 to 149 of the whole body. The size must fit an int.
QByteArray LoopbackHttpServer::Pattern(qint64 offset, qint64 size)
{
    QByteArray bytes(static_cast<int>(size), Qt::Uninitialized);
    char* out = bytes.data();
    for (qint64 i = 0; i < size; ++i)
        out[i] = PatternByte(offset + i);
    return bytes;
}

} // namespace testkit
