#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: it answers from a table
// of paths (404 for any other), on its own thread, and records every request
// it reads. A route can answer with any status, extra header lines, a delay,
// a body given or generated (large bodies are streamed), HEAD lengths of its
// own, byte ranges (206) or no ranges at all, and a body without
// "Content-Length" (the connection closes after it). Requests on one
// connection, pipelined or not, are answered in order. For hostile peers a
// route can also never answer, send its body a byte at a time, or close
// the connection before the body it announced is complete.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QThread>

#include <memory>
#include <mutex>

namespace testkit {

struct HttpRoute {
    int status = 200;
    QByteArray reason;                        // empty: the usual phrase
    QByteArray body;                          // used when generatedSize < 0
    qint64 generatedSize = -1;                // >= 0: a body of this many pattern bytes
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;                          // before the answer starts
    bool ignoreRange = false;                 // answer 200 with the whole body
    qint64 headLength = -1;                   // >= 0: the Content-Length a HEAD answers
    bool noContentLength = false;             // body ended by closing the connection
    bool silent = false;                      // reads the request, never answers
    int trickleMs = 0;                        // > 0: one byte of the body per this many ms
    qint64 closeAfter = -1;                   // >= 0: the connection closes after this many body bytes
};

struct HttpRecordedRequest {
    QByteArray method;
    QByteArray path;                          // with its query
    QMap<QByteArray, QByteArray> headers;     // names in lower case
    int port = 0;
    QByteArray body;
};

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // False when no port could be opened.
    bool IsListening() const { return port_ != 0; }
    int Port() const { return port_; }
    // "http://127.0.0.1:<port>"
    QString BaseUrl() const;

    void SetRoute(const QByteArray& path, const HttpRoute& route);
    void RemoveRoute(const QByteArray& path);
    QList<HttpRecordedRequest> Requests() const;
    void ClearRequests();
    int RequestCount() const;

    // The byte at offset i of a generated body.
    static char PatternByte(qint64 i) { return static_cast<char>((i * 31 + 7) & 0xFF); }
    static QByteArray Pattern(qint64 offset, qint64 size);

    // Used by the server's own thread.
    bool FindRoute(const QByteArray& path, HttpRoute* route) const;
    void Record(const HttpRecordedRequest& request);

private:
    class Worker;
    // A lock the thread checker sees (the toolkit's own is invisible to it).
    mutable std::mutex mutex_;
    QMap<QByteArray, HttpRoute> routes_;
    QList<HttpRecordedRequest> requests_;
    QThread thread_;
    Worker* worker_ = nullptr;
    int port_ = 0;
};

} // namespace testkit
