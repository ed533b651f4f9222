#pragma once
// The values that travel with HTTP requests: what a request is sent to, the
// error of a finished transfer and its texts, and the response header.
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QUrl>

#include <boost/shared_ptr.hpp>

namespace Network {

enum NetworkError {
    NoError = 0,
    NoNetworkConnection = 1,
    SizeRestrictionExceeded = 2,
    ConnectionError = 3,
    ProxyError = 4,
    ProtocolError = 5,
    ContentError = 6,
    RequestAborted = 7,
    ConnectionForbidden = 8,
    UnknownError = 9,
    AlreadyProcessed = 10,
    ConnectionRefused = 11,
    // A transfer that stalls: no byte for a while, or too few over a longer
    // while (a server sending a byte at a time).
    TimedOut = 12,
    TooSlow = 13,
    // The connection ended before the announced body had arrived.
    IncompleteReply = 14,
    // Redirects: more than a request follows (a loop), or one that leaves
    // https for plain http.
    TooManyRedirects = 15,
    InsecureRedirect = 16,
    // A reply whose header has more lines or bytes than any server sends.
    HeaderTooLarge = 17,
    // A reply whose body comes in an encoding (compressed) that the request
    // did not ask for: every request asks for the bytes themselves.
    UnrequestedEncoding = 18,
    // A reply whose body comes in a transfer coding other than chunks.
    UnsupportedTransferCoding = 19,
    // An https server whose certificate fails its verification.
    CertificateNotVerified = 20,
};

// The translated text of an error; "Unknown error code: %1." for a value
// without a text of its own.
QString NetworkErrorText(int error);

// A toolkit reply error code (QNetworkReply::NetworkError) as our error.
NetworkError MapReplyError(int replyError);

enum ConnectionPermission {
    PermissionNever = 1,
    PermissionLater = 10,
    PermissionAsk = 20,
    PermissionSession = 30,
    PermissionAuto = 40,
};

enum ConnectionType { ConnectionDefault = 0 };

struct HttpRequestTarget {
    QUrl url;
    QString reason; // why we connect; the connection dialog shows it
    QString extra;  // carried unread
};

// The status line and header lines of an HTTP response.
class HttpResponseHeader {
public:
    bool IsValid() const { return valid_; }
    int StatusCode() const { return statusCode_; }
    QString ReasonPhrase() const { return reason_; }
    int MajorVersion() const { return major_; }
    int MinorVersion() const { return minor_; }
    void SetStatusLine(int code, const QString& reason, int major = 1, int minor = 1);

    // Lines in arrival order; names compare without regard to case.
    void AddValue(const QString& name, const QString& value);
    bool HasKey(const QString& name) const;
    // The first line's value of that name; empty when there is none.
    QString Value(const QString& name) const;
    const QList<QPair<QString, QString>>& Values() const { return values_; }

    // "Content-Length" as a number of 0 or more; false when it is missing or
    // not a decimal number.
    bool HasContentLength() const;
    qint64 ContentLength() const;

    // Reads a response head: a status line ("HTTP/1.1 200 OK") and header
    // lines up to an empty line or the end, lines ended by CRLF or LF.
    // Continuation lines (starting with a blank or tab) extend the previous
    // value. False, with the header left invalid, for a malformed head.
    static bool Parse(const QByteArray& text, HttpResponseHeader* header);

private:
    bool valid_ = false;
    int statusCode_ = 0;
    QString reason_;
    int major_ = 1;
    int minor_ = 1;
    QList<QPair<QString, QString>> values_;
};

// Registers T with the meta-type system under name, unless a type of that
// name is registered already.
template <class T>
void RegisterMetaTypeOnce(const char* name)
{
    if (QMetaType::type(name) == QMetaType::UnknownType)
        qRegisterMetaType<T>(name);
}

typedef boost::shared_ptr<QByteArray> QByteArrayPtr;
typedef boost::shared_ptr<HttpResponseHeader> QHttpResponseHeaderPtr;

} // namespace Network

Q_DECLARE_METATYPE(Network::NetworkError)
Q_DECLARE_METATYPE(Network::ConnectionType)
Q_DECLARE_METATYPE(Network::ConnectionPermission)
Q_DECLARE_METATYPE(Network::QByteArrayPtr)
Q_DECLARE_METATYPE(Network::QHttpResponseHeaderPtr)
