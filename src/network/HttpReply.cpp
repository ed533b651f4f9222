#include "network/HttpReply.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>

#include <cstring>
#include <limits>

namespace Network {
namespace http_reply_detail {

// What the socket itself may hold before the kernel holds the rest: as much
// as the reply's own buffer (all that has come is taken in one turn of the
// event loop), within these bounds.
const qint64 kMinSocketBufferBytes = 64 * 1024;
const qint64 kMaxSocketBufferBytes = 1024 * 1024;
// How much a line state reads from the socket at a time.
const qint64 kLineReadBytes = 16 * 1024;

// The toolkit's error for an HTTP error status (the body stays readable).
QNetworkReply::NetworkError StatusError(int status)
{
    switch (status) {
    case 400:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        return status > 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    }
}

QNetworkReply::NetworkError SocketError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

bool IsLineBreakFree(const QByteArray& text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

// A decimal length of nothing but digits; -1 when it is none. Lines of one
// name come joined ("10, 10"): equal values are one length.
qint64 ParseLength(const QByteArray& value)
{
    qint64 length = -1;
    for (const QByteArray& part : value.split(',')) {
        const QByteArray digits = part.trimmed();
        if (digits.isEmpty() || digits.size() > 18)
            return -1;
        for (char c : digits)
            if (c < '0' || c > '9')
                return -1;
        const qint64 one = digits.toLongLong();
        if (length >= 0 && one != length)
            return -1;
        length = one;
    }
    return length;
}

// A chunk's size: hexadecimal digits and nothing else (no sign, no "0x",
// no blank between them), with as many leading zeros as come; -1 when it is
// none, or larger than 15 digits can say.
qint64 ParseChunkSize(const QByteArray& digits)
{
    if (digits.isEmpty())
        return -1;
    qint64 size = 0;
    int significant = 0;
    for (char c : digits) {
        int value = 0;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else
            return -1;
        if (size == 0 && value == 0)
            continue; // a leading zero
        if (++significant > 15)
            return -1;
        size = size * 16 + value;
    }
    return size;
}

} // namespace http_reply_detail

using namespace http_reply_detail;

constexpr int HttpReply::kMaxHeaderLines;
constexpr qint64 HttpReply::kMaxHeaderBytes;
constexpr qint64 HttpReply::kMaxChunkLineBytes;
constexpr int HttpAccessManager::kMaxConnectionsPerHost;
// Within the toolkit's range of protocol errors, next to its last.
const QNetworkReply::NetworkError HttpReply::HeaderTooLargeError =
    static_cast<QNetworkReply::NetworkError>(QNetworkReply::ProtocolFailure - 1);
const QNetworkReply::NetworkError HttpReply::TransferCodingError =
    static_cast<QNetworkReply::NetworkError>(QNetworkReply::ProtocolFailure - 2);

HttpReply::HttpReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QIODevice* outgoing,
                     QObject* parent)
    : QNetworkReply(parent)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (operation == QNetworkAccessManager::PostOperation) {
        hasOutgoing_ = true;
        if (outgoing)
            outgoing_ = outgoing->readAll();
    }
}

void HttpReply::Begin()
{
    // On the next turn of the event loop, once the caller is connected to
    // the reply.
    QMetaObject::invokeMethod(
        this, [this] { Start(); }, Qt::QueuedConnection);
}

HttpReply::~HttpReply()
{
    LeaveManager();
    DropSocket();
}

void HttpReply::LeaveManager()
{
    HttpAccessManager* manager = heldBy_;
    heldBy_ = nullptr;
    if (manager)
        manager->Leave(this);
}

void HttpReply::Start()
{
    if (state_ != Idle)
        return;
    const QUrl target = url();
    const bool https = target.scheme() == QLatin1String("https");
    if (target.host().isEmpty()) {
        Fail(QNetworkReply::ProtocolUnknownError, QStringLiteral("Protocol \"%1\" is unknown").arg(target.scheme()));
        return;
    }
    if (https && !QSslSocket::supportsSsl()) {
        Fail(QNetworkReply::SslHandshakeFailedError, QStringLiteral("TLS is not available"));
        return;
    }
    state_ = StatusLine;
    // From here on the request is on its way: its taker may time it.
    QPointer<HttpReply> self(this);
    emit connectionBegun();
    if (!self || state_ != StatusLine)
        return;
    const quint16 port = static_cast<quint16>(target.port(https ? 443 : 80));
    if (https) {
        QSslSocket* socket = new QSslSocket(this);
        socket_ = socket;
        // The peer is verified as the toolkit does by default; any error
        // ends the request.
        connect(socket, &QSslSocket::encrypted, this, &HttpReply::SendRequest);
        connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this, &HttpReply::OnSslErrors);
    } else {
        socket_ = new QTcpSocket(this);
        connect(socket_, &QTcpSocket::connected, this, &HttpReply::SendRequest);
    }
    socket_->setProxy(QNetworkProxy::NoProxy);
    socket_->setReadBufferSize(SocketBufferBytes());
    connect(socket_, &QTcpSocket::readyRead, this, [this] {
        if (heldBy_)
            heldBy_->Heard(this);
    });
    connect(socket_, &QTcpSocket::readyRead, this, &HttpReply::Pump);
    connect(socket_, &QTcpSocket::bytesWritten, this, &HttpReply::OnBytesWritten);
    connect(socket_, &QTcpSocket::errorOccurred, this, &HttpReply::OnSocketError);
    connect(socket_, &QTcpSocket::disconnected, this, &HttpReply::OnPeerClosed);
    if (https)
        static_cast<QSslSocket*>(socket_)->connectToHostEncrypted(target.host(), port);
    else
        socket_->connectToHost(target.host(), port);
}

qint64 HttpReply::SocketBufferBytes() const
{
    const qint64 reply = readBufferSize();
    return reply > 0 ? qBound(kMinSocketBufferBytes, reply, kMaxSocketBufferBytes) : kMaxSocketBufferBytes;
}

void HttpReply::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    if (socket_)
        socket_->setReadBufferSize(SocketBufferBytes());
}

void HttpReply::SendRequest()
{
    const QNetworkRequest sent = request();
    const QUrl target = url();
    const bool https = target.scheme() == QLatin1String("https");
    QByteArray method = "GET";
    if (operation() == QNetworkAccessManager::HeadOperation)
        method = "HEAD";
    else if (operation() == QNetworkAccessManager::PostOperation)
        method = "POST";
    QUrl::FormattingOptions format =
        QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::FullyEncoded;
    QUrl path = target;
    if (path.path().isEmpty())
        path.setPath(QStringLiteral("/"));
    else
        format |= QUrl::NormalizePathSegments;
    QByteArray host = target.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = target.port();
    if (port != -1 && port != (https ? 443 : 80))
        host += ':' + QByteArray::number(port);

    QByteArray head = method + ' ' + path.toEncoded(format) + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool hasType = false;
    for (const QByteArray& name : sent.rawHeaderList()) {
        const QByteArray value = sent.rawHeader(name);
        const QByteArray lower = name.toLower();
        // Ours to say: where to, how long, and that the connection ends.
        if (lower == "host" || lower == "content-length" || lower == "connection" || lower == "transfer-encoding")
            continue;
        if (name.isEmpty() || name.contains(':') || !IsLineBreakFree(name) || !IsLineBreakFree(value))
            continue;
        hasType = hasType || lower == "content-type";
        head += name + ": " + value + "\r\n";
    }
    if (hasOutgoing_) {
        if (!hasType)
            head += "Content-Type: application/x-www-form-urlencoded\r\n";
        head += "Content-Length: " + QByteArray::number(outgoing_.size()) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    requestHeadBytes_ = head.size();
    socket_->write(head + outgoing_);
}

void HttpReply::OnBytesWritten(qint64 bytes)
{
    written_ += bytes;
    if (hasOutgoing_)
        emit uploadProgress(qBound<qint64>(0, written_ - requestHeadBytes_, outgoing_.size()), outgoing_.size());
}

void HttpReply::OnSslErrors(const QList<QSslError>& errors)
{
    // The peer's certificate failed its verification: told as the toolkit's
    // replies tell it, and refused all the same (nothing here ignores
    // errors).
    QPointer<HttpReply> self(this);
    emit sslErrors(errors);
    if (!self)
        return;
    QStringList texts;
    for (const QSslError& error : errors)
        texts << error.errorString();
    Fail(QNetworkReply::SslHandshakeFailedError, texts.join(QStringLiteral("; ")));
}

void HttpReply::OnSocketError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // What came before the close is read first.
        OnPeerClosed();
        return;
    }
    Fail(SocketError(error), socket_ ? socket_->errorString() : QString());
}

void HttpReply::OnPeerClosed()
{
    if (peerClosed_)
        return;
    peerClosed_ = true;
    Pump();
}

void HttpReply::QueuePump()
{
    if (pumpQueued_)
        return;
    pumpQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            pumpQueued_ = false;
            Pump();
        },
        Qt::QueuedConnection);
}

bool HttpReply::InputExhausted() const
{
    if (!peerClosed_ || (socket_ && socket_->bytesAvailable() > 0))
        return false;
    if (Unparsed() == 0)
        return true;
    // A status line, header line, chunk line or trailer line cut off by
    // the close never ends.
    const bool lines =
        state_ == StatusLine || state_ == HeaderLines || state_ == ChunkSize || state_ == ChunkEnd || state_ == Trailer;
    return lines && in_.indexOf('\n', inPos_) < 0;
}

bool HttpReply::TakeLine(QByteArray* line, qint64 most, qint64* raw)
{
    for (;;) {
        const int end = in_.indexOf('\n', inPos_);
        if (end >= 0) {
            const qint64 size = end + 1 - inPos_;
            if (size > most)
                break;
            *raw = size;
            *line = in_.mid(inPos_, end - inPos_);
            if (line->endsWith('\r'))
                line->chop(1);
            inPos_ = end + 1;
            if (inPos_ == in_.size()) {
                in_.clear();
                inPos_ = 0;
            }
            return true;
        }
        if (Unparsed() >= most)
            break;
        if (!socket_ || socket_->bytesAvailable() == 0)
            return false;
        if (inPos_ > 0) {
            in_.remove(0, inPos_);
            inPos_ = 0;
        }
        in_ += socket_->read(qMin(kLineReadBytes, most + 1 - Unparsed()));
    }
    // The line goes past what it may be.
    if (state_ == ChunkSize || state_ == ChunkEnd)
        Fail(QNetworkReply::ProtocolFailure, QStringLiteral("Invalid chunk of the reply"));
    else
        Fail(HeaderTooLargeError, QStringLiteral("The header of the server's reply is too large."));
    return false;
}

qint64 HttpReply::TakeBody(qint64 most)
{
    qint64 room = readBufferSize() > 0 ? readBufferSize() - body_.size() : most;
    if (remaining_ >= 0)
        room = qMin(room, remaining_);
    room = qMin(room, most);
    if (room <= 0)
        return 0;
    qint64 moved = 0;
    if (Unparsed() > 0) {
        moved = qMin<qint64>(room, Unparsed());
        body_.append(in_.constData() + inPos_, static_cast<int>(moved));
        inPos_ += static_cast<int>(moved);
        if (inPos_ == in_.size()) {
            in_.clear();
            inPos_ = 0;
        }
    } else if (socket_ && socket_->bytesAvailable() > 0) {
        const qint64 want = qMin(room, socket_->bytesAvailable());
        const int old = body_.size();
        body_.resize(old + static_cast<int>(want));
        const qint64 got = socket_->read(body_.data() + old, want);
        body_.resize(old + static_cast<int>(qMax<qint64>(got, 0)));
        moved = qMax<qint64>(got, 0);
    }
    received_ += moved;
    if (remaining_ > 0)
        remaining_ -= moved;
    return moved;
}

void HttpReply::Pump()
{
    // A pump queued by a read can come after the reply has ended.
    if (state_ == Done || state_ == Failed)
        return;
    QPointer<HttpReply> self(this);
    qint64 arrived = 0;
    while (state_ != Idle && state_ != Done && state_ != Failed) {
        if (state_ == Body || state_ == ChunkData) {
            if (remaining_ == 0) {
                if (state_ == Body) {
                    state_ = Done;
                    break;
                }
                state_ = ChunkEnd;
                continue;
            }
            const qint64 moved = TakeBody(std::numeric_limits<int>::max() / 2);
            if (moved == 0)
                break;
            arrived += moved;
            continue;
        }
        QByteArray line;
        const bool chunkLine = state_ == ChunkSize || state_ == ChunkEnd;
        const qint64 most = chunkLine ? kMaxChunkLineBytes : kMaxHeaderBytes - headBytes_;
        qint64 raw = 0;
        if (!TakeLine(&line, most, &raw))
            break;
        if (!chunkLine)
            headBytes_ += raw;
        if (chunkLine ? !OnChunkLine(line) : !OnHeadLine(line))
            break;
        if (!self)
            return;
    }
    if (!self || state_ == Failed)
        return;
    if (arrived > 0) {
        emit downloadProgress(received_, chunked_ ? -1 : length_);
        if (!self || state_ == Failed)
            return;
        emit readyRead();
        if (!self || state_ == Failed)
            return;
    }
    if (state_ == Body && remaining_ < 0 && InputExhausted())
        state_ = Done; // a body that ends with the connection
    if (state_ == Done) {
        Finish();
        return;
    }
    if (state_ == Idle)
        return;
    const bool full = readBufferSize() > 0 && body_.size() >= readBufferSize();
    if (InputExhausted() && !full)
        Fail(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"));
}

bool HttpReply::OnHeadLine(const QByteArray& line)
{
    if (state_ == StatusLine) {
        if (line.isEmpty())
            return true; // blank lines before a status line are no harm
        // "HTTP/1.1 200 OK", the reason may be empty.
        const bool valid = line.size() >= 12 && line.startsWith("HTTP/1.") && line.at(7) >= '0' && line.at(7) <= '9'
                           && line.at(8) == ' ' && (line.size() == 12 || line.at(12) == ' ');
        bool number = false;
        const int status = valid ? line.mid(9, 3).toInt(&number) : 0;
        if (!number || status < 100) {
            Fail(QNetworkReply::ProtocolFailure, QStringLiteral("Invalid status line of the reply"));
            return false;
        }
        status_ = status;
        reason_ = line.mid(13).trimmed();
        fields_.clear();
        state_ = HeaderLines;
        return true;
    }
    if (line.isEmpty()) {
        if (state_ == Trailer) {
            state_ = Done;
            return true;
        }
        if (status_ < 200) {
            // An interim reply; the real one follows.
            state_ = StatusLine;
            return true;
        }
        return EndOfHead();
    }
    if (++headLines_ > kMaxHeaderLines) {
        Fail(HeaderTooLargeError, QStringLiteral("The header of the server's reply is too large."));
        return false;
    }
    if (state_ == Trailer)
        return true; // read and dropped
    if (line.at(0) == ' ' || line.at(0) == '\t') {
        // A folded line goes on with the value before it.
        if (!fields_.isEmpty())
            fields_.last().second += ' ' + line.trimmed();
        return true;
    }
    const int colon = line.indexOf(':');
    const QByteArray name = colon > 0 ? line.left(colon).trimmed() : QByteArray();
    if (name.isEmpty())
        return true; // not a header line; passed over
    const QByteArray value = line.mid(colon + 1).trimmed();
    for (auto& field : fields_) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
            field.second += ", " + value;
            return true;
        }
    }
    fields_.append(qMakePair(name, value));
    return true;
}

bool HttpReply::EndOfHead()
{
    QByteArray encoding, length;
    bool encoded = false;
    for (const auto& field : fields_) {
        setRawHeader(field.first, field.second);
        if (field.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            encoding = field.second;
            encoded = true;
        } else if (field.first.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = field.second;
    }
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status_);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(reason_));
    const bool noBody = operation() == QNetworkAccessManager::HeadOperation || status_ == 204 || status_ == 304;
    // Chunks are the one transfer coding read here; a body in any other
    // (compressed, or chunks of a compressed body) is refused, not taken
    // for the body itself.
    if (!noBody && encoded && encoding.trimmed().toLower() != "chunked") {
        Fail(TransferCodingError, QStringLiteral("Unsupported transfer coding of the reply"));
        return false;
    }
    chunked_ = !noBody && encoded;
    if (!noBody && !chunked_ && !length.isNull()) {
        length_ = ParseLength(length);
        if (length_ < 0) {
            Fail(QNetworkReply::ProtocolFailure, QStringLiteral("Invalid length of the reply"));
            return false;
        }
    }
    if (noBody) {
        state_ = Done;
    } else if (chunked_) {
        state_ = ChunkSize;
    } else {
        state_ = Body;
        remaining_ = length_; // -1: until the connection closes
    }
    QPointer<HttpReply> self(this);
    emit metaDataChanged();
    return self && state_ != Failed;
}

bool HttpReply::OnChunkLine(const QByteArray& line)
{
    if (state_ == ChunkEnd) {
        if (!line.isEmpty()) {
            Fail(QNetworkReply::ProtocolFailure, QStringLiteral("Invalid chunk of the reply"));
            return false;
        }
        state_ = ChunkSize;
        return true;
    }
    // "1a3;name=value": the size in hexadecimal, extensions dropped.
    const qint64 size = ParseChunkSize(line.left(line.indexOf(';') < 0 ? line.size() : line.indexOf(';')).trimmed());
    if (size < 0) {
        Fail(QNetworkReply::ProtocolFailure, QStringLiteral("Invalid chunk of the reply"));
        return false;
    }
    if (size == 0) {
        // The trailer, read as a header of its own and dropped.
        headLines_ = 0;
        headBytes_ = 0;
        state_ = Trailer;
    } else {
        remaining_ = size;
        state_ = ChunkData;
    }
    return true;
}

qint64 HttpReply::bytesAvailable() const
{
    return body_.size() + QNetworkReply::bytesAvailable();
}

qint64 HttpReply::readData(char* data, qint64 maxSize)
{
    const int n = static_cast<int>(qMin<qint64>(maxSize, body_.size()));
    if (n <= 0)
        return state_ == Done || state_ == Failed ? -1 : 0;
    memcpy(data, body_.constData(), static_cast<size_t>(n));
    body_.remove(0, n);
    // Room again: what waits in the socket comes on a later turn, and a
    // connection that closed while the buffer was full (in a chunk's size,
    // after a chunk's end or in the trailer) ends the reply then.
    if (state_ != Idle && state_ != Done && state_ != Failed)
        QueuePump();
    return n;
}

void HttpReply::DropSocket()
{
    if (!socket_)
        return;
    QTcpSocket* socket = socket_;
    socket_ = nullptr;
    socket->disconnect(this);
    socket->abort();
    // Not the reply's child any more: a reader may delete the reply (or its
    // manager) from a slot that runs inside one of the socket's own signals,
    // and the socket must outlive that signal.
    socket->setParent(nullptr);
    socket->deleteLater();
}

void HttpReply::Finish()
{
    DropSocket();
    if (status_ >= 400) {
        setError(StatusError(status_), QStringLiteral("Error transferring %1 - server replied: %2")
                                           .arg(url().toString(), QString::fromLatin1(reason_)));
    }
    TellEnd();
}

void HttpReply::Fail(QNetworkReply::NetworkError code, const QString& text)
{
    if (state_ == Done || state_ == Failed)
        return;
    state_ = Failed;
    DropSocket();
    setError(code, text);
    TellEnd();
}

void HttpReply::TellEnd()
{
    QPointer<HttpReply> self(this);
    // Each step is counted before its signal: a slot that comes back here
    // (through the manager's going) goes on with the next one.
    while (endTold_ < EndFinishedTold) {
        switch (++endTold_) {
        case EndErrorTold:
            if (error() != QNetworkReply::NoError)
                emit errorOccurred(error());
            break;
        case EndReadTold:
            setFinished(true);
            if (state_ == Done)
                emit readChannelFinished();
            break;
        default:
            LeaveManager();
            emit finished();
            break;
        }
        if (!self)
            return;
    }
}

void HttpReply::OnManagerGone()
{
    heldBy_ = nullptr;
    if (state_ == Done)
        Finish(); // whole: its end, or the rest of it, is told now
    else if (state_ == Failed)
        TellEnd();
    else
        Fail(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
}

void HttpReply::Refuse()
{
    state_ = Failed;
    endTold_ = EndFinishedTold;
    setError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    setFinished(true);
}

void HttpReply::abort()
{
    if (isFinished())
        return;
    Fail(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
}

// ---------------------------------------------------------------------------

QNetworkReply* HttpAccessManager::createRequest(Operation operation, const QNetworkRequest& request,
                                                QIODevice* outgoingData)
{
    const QString scheme = request.url().scheme();
    const bool http = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    const bool ours = operation == GetOperation || operation == HeadOperation || operation == PostOperation;
    if (!http || !ours)
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    HttpReply* reply = new HttpReply(operation, request, outgoingData, this);
    if (going_) {
        reply->Refuse();
        return reply;
    }
    const QString key = HostKey(request.url());
    reply->heldBy_ = this;
    held_.insert(reply, key);
    Host& host = hosts_[key];
    if (host.running < kMaxConnectionsPerHost) {
        ++host.running;
        reply->Begin();
    } else {
        host.waiting.append(reply);
    }
    return reply;
}

QList<HttpReply*> HttpAccessManager::WaitingForHostOf(const HttpReply* reply) const
{
    const auto held = held_.constFind(const_cast<HttpReply*>(reply));
    if (held == held_.cend())
        return {};
    const auto host = hosts_.constFind(held.value());
    return host == hosts_.cend() ? QList<HttpReply*>() : host->waiting;
}

ClockMoment HttpAccessManager::LastHeardFromHostOf(const HttpReply* reply) const
{
    const auto held = held_.constFind(const_cast<HttpReply*>(reply));
    if (held == held_.cend())
        return ClockMoment();
    const auto host = hosts_.constFind(held.value());
    return host == hosts_.cend() ? ClockMoment() : host->lastHeard;
}

QString HttpAccessManager::HostKey(const QUrl& url)
{
    return url.scheme() + QLatin1Char('/') + url.host() + QLatin1Char('/') + QString::number(url.port());
}

void HttpAccessManager::Heard(const HttpReply* reply)
{
    const auto held = held_.constFind(const_cast<HttpReply*>(reply));
    if (held == held_.cend())
        return;
    const auto host = hosts_.find(held.value());
    if (host != hosts_.end())
        host->lastHeard = CurrentMoment();
}

void HttpAccessManager::Leave(HttpReply* reply)
{
    const auto held = held_.find(reply);
    if (held == held_.end())
        return;
    const QString key = held.value();
    held_.erase(held);
    auto host = hosts_.find(key);
    if (host == hosts_.end())
        return;
    // A held reply that is not waiting is running.
    if (host->waiting.removeAll(reply) > 0)
        return;
    --host->running;
    while (!host->waiting.isEmpty() && host->running < kMaxConnectionsPerHost) {
        HttpReply* next = host->waiting.takeFirst();
        ++host->running;
        next->Begin();
    }
    if (host->running == 0 && host->waiting.isEmpty())
        Drop(host);
}

void HttpAccessManager::Drop(QHash<QString, Host>::iterator host)
{
    if (host->judgement) {
        host->judgement->Stop();
        // It may be the timer whose timeout runs now.
        host->judgement->deleteLater();
    }
    hosts_.erase(host);
}

void HttpAccessManager::SuspectHostOf(const HttpReply* reply, ClockMoment since)
{
    const auto held = held_.constFind(const_cast<HttpReply*>(reply));
    if (held == held_.cend() || going_)
        return;
    const QString key = held.value();
    const auto host = hosts_.find(key);
    if (host == hosts_.end())
        return;
    if (host->suspectedSince.ms < 0 || since < host->suspectedSince)
        host->suspectedSince = since;
    if (!host->judgement) {
        host->judgement = Clock()->CreateTimer(this);
        host->judgement->SetSingleShot(true);
        connect(host->judgement, &ITimer::timeout, this, [this, key] { Judge(key); });
    }
    host->judgement->Start(kHostAnswerMs);
}

void HttpAccessManager::Judge(const QString& key)
{
    const auto host = hosts_.find(key);
    if (host == hosts_.end())
        return;
    const ClockMoment since = host->suspectedSince;
    host->suspectedSince = ClockMoment();
    // Anything at all since the suspicion began: the host is only slow.
    if (since.ms < 0 || !(host->lastHeard < since))
        return;
    const QList<HttpReply*> waiting = host->waiting;
    if (!waiting.isEmpty())
        emit hostSilent(waiting);
}

HttpAccessManager::~HttpAccessManager()
{
    // From here on a request sent on this manager (by a slot that sends
    // again when a reply ends) is refused.
    going_ = true;
    // The replies still held forget this manager first: those that are its
    // children go with it (the toolkit deletes them, unended, after this
    // part's members are gone), and none of them may reach back then.
    QList<QPointer<HttpReply>> taken;
    for (auto held = held_.cbegin(); held != held_.cend(); ++held) {
        HttpReply* reply = held.key();
        reply->heldBy_ = nullptr;
        if (reply->parent() != this)
            taken.append(reply);
    }
    held_.clear();
    hosts_.clear();
    // The toolkit's part of the manager follows the end of every reply it
    // hands out through a connection whose context is the reply, not the
    // manager: that connection outlives the manager, and a reply ending
    // after the manager had gone would call into freed memory. So those
    // that another object took over end here, while the manager is still
    // whole: as cancelled, or, when one is ending already (its reader
    // deletes the manager from its errorOccurred or readChannelFinished),
    // with the rest of its own end. A reader's slot may delete any of them
    // on the way.
    for (const QPointer<HttpReply>& reply : taken)
        if (reply)
            reply->OnManagerGone();
}

} // namespace Network
