#pragma once
// Our own HTTP/1.1 reply for http and https, made by the HTTP client's
// network access manager for GET, HEAD and POST. One connection per request
// ("Connection: close"): no pooling, no pipelining, no proxy. The reply's
// header is read line by line, and reading stops as soon as it grows past
// kMaxHeaderLines lines or kMaxHeaderBytes bytes: a server that sends header
// lines without end costs a few milliseconds, never the event loop. The body
// comes by its length, in chunks (no other transfer coding) or until the
// connection closes, through a buffer of at most the reply's read buffer
// size; the socket is not read while that buffer is full. A connection that
// closes in the middle of a line or a body ends the reply as cut short.
#include "network/NetworkClock.h"

#include <QAbstractSocket>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QSslError>

class QTcpSocket;

namespace Network {

class HttpAccessManager;

class HttpReply : public QNetworkReply {
    Q_OBJECT

public:
    // outgoing: the body of a POST, read whole at once (may be null).
    HttpReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QIODevice* outgoing,
              QObject* parent);
    ~HttpReply() override;

    // Servers send a dozen or two header lines in well under 4 KiB (cookies
    // and security headers included); ten times that is still far from any
    // real reply. Every line of the reply's head counts (the status lines of
    // interim replies too); a trailer after a chunked body has limits of its
    // own, the same.
    static constexpr int kMaxHeaderLines = 200;
    static constexpr qint64 kMaxHeaderBytes = 64 * 1024;
    // The line that announces a chunk's size, with its extensions.
    static constexpr qint64 kMaxChunkLineBytes = 4096;
    // The error of a reply whose header goes past those limits.
    static const QNetworkReply::NetworkError HeaderTooLargeError;
    // The error of a reply whose body comes in a transfer coding other than
    // chunks alone ("gzip, chunked" among them): its bytes are not the body.
    static const QNetworkReply::NetworkError TransferCodingError;

    // Starts the request (the access manager calls it when the reply's turn
    // has come).
    void Begin();

    // Whether the reply has begun its connection (or ended before it could).
    bool IsBegun() const { return state_ != Idle; }

    void abort() override;
    qint64 bytesAvailable() const override;
    void setReadBufferSize(qint64 size) override;

signals:
    // The reply's turn has come and its connection is begun: the request is
    // on its way from now on.
    void connectionBegun();

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    enum State { Idle, StatusLine, HeaderLines, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Done, Failed };

    void Start();
    qint64 SocketBufferBytes() const;
    void SendRequest();
    void OnBytesWritten(qint64 bytes);
    void OnSocketError(QAbstractSocket::SocketError error);
    void OnSslErrors(const QList<QSslError>& errors);
    void OnPeerClosed();
    // Reads and parses what has come, as far as the read buffer allows.
    void Pump();
    void QueuePump();
    // One line of the head, a chunk's size or a trailer; false when it has
    // not come whole yet (or the reply failed). raw: its bytes with the
    // line end; a line of more than most bytes fails the reply.
    bool TakeLine(QByteArray* line, qint64 most, qint64* raw);
    bool OnHeadLine(const QByteArray& line);
    bool OnChunkLine(const QByteArray& line);
    // The header is complete: sets it on the reply and chooses how the body
    // ends. False when the reply failed.
    bool EndOfHead();
    // Moves body bytes into the buffer; the number moved.
    qint64 TakeBody(qint64 most);
    qint64 Unparsed() const { return in_.size() - inPos_; }
    // Whether the input has nothing left to parse, now or later: the peer
    // has closed, and what is left is no byte at all or, where a line is
    // read, a line that will never end.
    bool InputExhausted() const;
    void Finish();
    // text: the reply's error string, for the log (the HTTP client shows
    // texts of its own for every code).
    void Fail(QNetworkReply::NetworkError code, const QString& text);
    // Tells the end, from the step it has reached: the error (if any), the
    // end of the data (after a whole reply), then finished. Each is told
    // once, also when a reader's slot on one of them reenters.
    void TellEnd();
    // The manager goes while the reply is another object's: it ends now,
    // as cancelled, or, when it is ending already, with the rest of its end.
    void OnManagerGone();
    // A request made while the manager goes: the reply has ended, as
    // cancelled, before it is handed out, and tells nobody.
    void Refuse();
    void DropSocket();
    // Gives the reply's place among its host's replies, running or
    // waiting, back to its manager: once, when it ends or goes unended.
    void LeaveManager();

    friend class HttpAccessManager;
    // The manager that holds the reply's place; null once it has left, or
    // once the manager has gone.
    HttpAccessManager* heldBy_ = nullptr;
    enum EndStep { EndNotTold, EndErrorTold, EndReadTold, EndFinishedTold };
    int endTold_ = EndNotTold;

    QByteArray outgoing_;
    bool hasOutgoing_ = false;
    QTcpSocket* socket_ = nullptr;
    qint64 requestHeadBytes_ = 0;
    qint64 written_ = 0;
    State state_ = Idle;
    QByteArray in_; // read from the socket, not parsed yet from inPos_ on
    int inPos_ = 0;
    QByteArray body_; // parsed body bytes not read by the reply's reader
    bool peerClosed_ = false;
    bool pumpQueued_ = false;
    int headLines_ = 0;
    qint64 headBytes_ = 0;
    int status_ = 0;
    QByteArray reason_;
    QList<QPair<QByteArray, QByteArray>> fields_; // one per name, values joined
    bool chunked_ = false;
    qint64 length_ = -1;    // the announced length, -1 none
    qint64 remaining_ = -1; // of the body by length or of the chunk; -1 until close
    qint64 received_ = 0;
};

// The HTTP client's network access manager: GET, HEAD and POST to http and
// https addresses go through HttpReply, anything else through the toolkit
// (and by its rules). What holds for HttpReply and its manager, whatever a
// reply's taker has connected or cut, and also from slots on the reply's
// own signals:
// - A reply tells its manager itself when it ends or goes (no signal is
//   relied on), so a reply deleted, ended or not, hands its turn on.
// - A reply, or its manager, may be deleted from any slot on the reply's
//   signals, also those emitted while its socket's own signal runs: the
//   socket is deleted later, never under its own signal.
// - When the manager goes, the replies that are still its children go with
//   it, unended and silent. Those another object took over end while the
//   manager is still whole, once each: as cancelled, or, when one is ending
//   already (its reader deletes the manager from its errorOccurred or
//   readChannelFinished), with the rest of its own end. None of them emits
//   anything after the manager has gone.
// - A request sent on the manager while it is being deleted (say from a
//   slot on a reply's or the manager's finished) is refused: its reply
//   comes back ended, isFinished() and OperationCanceledError, is never
//   sent and emits no signal. It is the manager's child, as any reply.
class HttpAccessManager : public QNetworkAccessManager {
    Q_OBJECT

public:
    using QNetworkAccessManager::QNetworkAccessManager;
    ~HttpAccessManager() override;

    // Replies to one host (scheme, name and port) run this many at a time,
    // as the toolkit's own; the others wait their turn. Every socket of the
    // thread is polled on every turn of its event loop.
    static constexpr int kMaxConnectionsPerHost = 6;

    // The replies waiting for a connection to the host that reply is held
    // for, in their order; none when reply is not held here.
    QList<HttpReply*> WaitingForHostOf(const HttpReply* reply) const;
    // When a byte last came from the host that reply is held for, on any
    // of the connections to it held here (none when reply is not held). It
    // is kept while the host has replies here, running or waiting.
    ClockMoment LastHeardFromHostOf(const HttpReply* reply) const;

    // How long a host is given to answer before it is judged silent, from
    // the last of its requests that went a whole time limit without a
    // byte from it. Those requests end, and the connections they free go
    // to requests waiting for one: a live host answers these within this
    // time (connection, request and the first bytes of an answer), a host
    // that answers nothing does not.
    static constexpr int kHostAnswerMs = 10000;
    // A request held for reply went its whole time limit and its host sent
    // nothing since `since`, on any of its connections. The host is judged
    // kHostAnswerMs from now (or from the next such request, when another
    // comes meanwhile): when it has sent nothing since the earliest of
    // those moments, hostSilent tells the replies waiting for a connection
    // to it then. Nothing is judged when reply is not held here, nor once
    // the host has no reply here left.
    void SuspectHostOf(const HttpReply* reply, ClockMoment since);

signals:
    // The host of these replies was judged silent: they wait for a
    // connection to it, in their order, and are to end unsent.
    void hostSilent(const QList<Network::HttpReply*>& waiting);

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    friend class HttpReply;
    // The reply has ended or goes: it leaves its host's count, and the
    // next one waiting there takes its turn.
    void Leave(HttpReply* reply);
    // Bytes have come on the reply's connection.
    void Heard(const HttpReply* reply);
    // The time the host was given to answer is over.
    void Judge(const QString& key);
    static QString HostKey(const QUrl& url);

    struct Host {
        int running = 0;
        QList<HttpReply*> waiting; // in order
        ClockMoment lastHeard;
        // Since when the host is suspected of sending nothing; none when
        // it is not.
        ClockMoment suspectedSince;
        ITimer* judgement = nullptr; // made at the first suspicion
    };
    // Forgets the host: it has no reply here left.
    void Drop(QHash<QString, Host>::iterator host);
    QHash<QString, Host> hosts_;
    QHash<HttpReply*, QString> held_; // every reply running or waiting, and its host
    bool going_ = false;              // the destructor has begun
};

} // namespace Network
