/*
 * Turns error numbers into translated texts, toolkit reply codes into NetworkError values, and the
 * raw head of a response into an HttpResponseHeader. Parse cuts the text into lines, checks the
 * status line by fixed positions, and collects everything in a local object that is copied out
 * only when the whole head was well formed. Lookups walk the stored lines in arrival order, so the
 * first of several equal names wins. ContentLength relies on HasContentLength for its checks
 * before it converts the text.
 */
#include "network/HttpTypes.h"

#include <QCoreApplication>
#include <QNetworkReply>

namespace Network {

// The texts are looked up in the translation context "QObject", so a changed context or source
// string loses its translation. NoError, ContentError and AlreadyProcessed have no case and get
// the numbered default text.
QString NetworkErrorText(int error)
{
    switch (error) {
    case NoNetworkConnection:
        return QCoreApplication::translate("QObject", "No network connection.");
    case SizeRestrictionExceeded:
        return QCoreApplication::translate("QObject", "Data size restriction excess.");
    case ConnectionError:
        return QCoreApplication::translate("QObject", "Connection error.");
    case ProxyError:
        return QCoreApplication::translate("QObject", "Proxy error.");
    case ProtocolError:
        return QCoreApplication::translate("QObject", "Protocol error.");
    case RequestAborted:
    case ConnectionRefused:
        return QCoreApplication::translate("QObject", "Request aborted.");
    case ConnectionForbidden:
        return QCoreApplication::translate("QObject", "Connection forbidden.");
    case UnknownError:
        return QCoreApplication::translate("QObject", "Unknown error.");
    case TimedOut:
        return QCoreApplication::translate("QObject", "The server stopped answering.");
    case TooSlow:
        return QCoreApplication::translate("QObject", "The server sends too slowly.");
    case IncompleteReply:
        return QCoreApplication::translate("QObject", "The reply ended before all its data arrived.");
    case TooManyRedirects:
        return QCoreApplication::translate("QObject", "The server redirected the request too many times.");
    case InsecureRedirect:
        return QCoreApplication::translate("QObject",
                                           "The server redirected the request to an address that is not secure.");
    case HeaderTooLarge:
        return QCoreApplication::translate("QObject", "The header of the server's reply is too large.");
    case UnrequestedEncoding:
        return QCoreApplication::translate("QObject",
                                           "The server sent the data compressed although it was asked not to.");
    case UnsupportedTransferCoding:
        return QCoreApplication::translate("QObject",
                                           "The server sent the data in a transfer encoding that is not supported.");
    case CertificateNotVerified:
        return QCoreApplication::translate("QObject", "The server's certificate could not be verified.");
    default:
        // The number is filled in after translation, so a translated text has to keep its %1.
        return QCoreApplication::translate("QObject", "Unknown error code: %1.").arg(error);
    }
}

NetworkError MapReplyError(int code)
{
    // Has to come before the ranges: the cancel code is 5 and would otherwise count as a
    // connection error.
    if (code == QNetworkReply::OperationCanceledError)
        return RequestAborted;
    if (code >= 1 && code <= 99)
        return ConnectionError;
    if (code >= 101 && code <= 199)
        return ProxyError;
    if (code >= 201 && code <= 299)
        return ContentError;
    if (code >= 301 && code <= 399)
        return ProtocolError;
    // The server errors (500 and above) that the toolkit reports in their
    // own range are protocol errors, as the server's failure always was.
    if (code >= 401 && code <= 499)
        return ProtocolError;
    // Reached by 0, by the gaps between the ranges such as 100 or 200, and by codes of 500 and
    // above. As 0 means no error to the toolkit, call this only for a failed reply.
    return UnknownError;
}

void HttpResponseHeader::SetStatusLine(int code, const QString& reason, int major, int minor)
{
    valid_ = true;
    statusCode_ = code;
    reason_ = reason;
    major_ = major;
    minor_ = minor;
}

void HttpResponseHeader::AddValue(const QString& name, const QString& value)
{
    // A repeated name is neither merged nor replaced; Values() is the way to reach the later
    // lines.
    values_.append(qMakePair(name, value));
}

bool HttpResponseHeader::HasKey(const QString& name) const
{
    for (const auto& line : values_)
        if (line.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString HttpResponseHeader::Value(const QString& name) const
{
    for (const auto& line : values_)
        if (line.first.compare(name, Qt::CaseInsensitive) == 0)
            return line.second;
    // A line with an empty value looks much the same to the caller; HasKey tells the two apart.
    return QString();
}

bool HttpResponseHeader::HasContentLength() const
{
    if (!HasKey(QStringLiteral("Content-Length")))
        return false;
    const QString text = Value(QStringLiteral("Content-Length")).trimmed();
    if (text.isEmpty())
        return false;
    // toLongLong would also take a sign, so "+5" and "-5" are turned away here.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    // Digits alone may still overflow: 9223372036854775807 passes, one more sets ok to false.
    text.toLongLong(&ok);
    return ok;
}

qint64 HttpResponseHeader::ContentLength() const
{
    // 0 stands for a missing or malformed length as well as for a real "0"; HasContentLength
    // distinguishes them.
    if (!HasContentLength())
        return 0;
    return Value(QStringLiteral("Content-Length")).trimmed().toLongLong();
}

bool HttpResponseHeader::Parse(const QByteArray& text, HttpResponseHeader* header)
{
    *header = HttpResponseHeader();
    QList<QByteArray> lines;
    int start = 0;
    while (start < text.size()) {
        int end = text.indexOf('\n', start);
        // A last line without a line feed runs to the end of the text.
        if (end < 0)
            end = text.size();
        QByteArray line = text.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        start = end + 1;
        // The blank line ends the head, so body bytes after it are not looked at. If it comes
        // first, no lines are collected and parsing fails.
        if (line.isEmpty())
            break;
        lines.append(line);
    }
    if (lines.isEmpty())
        return false;
    // Status line: "HTTP/" major "." minor SP code [SP reason]
    const QByteArray status = lines.front();
    // "HTTP/1.1 200" is the shortest form with 12 characters, which keeps the fixed positions 5 to
    // 11 below within bounds.
    if (!status.startsWith("HTTP/") || status.size() < 12)
        return false;
    const char majorDigit = status.at(5);
    const char minorDigit = status.at(7);
    if (majorDigit < '0' || majorDigit > '9' || status.at(6) != '.' || minorDigit < '0' || minorDigit > '9'
        || status.at(8) != ' ')
        return false;
    int code = 0;
    // Exactly three digits, without a range check: "404" builds up as 4, 40, 404.
    for (int i = 9; i < 12; ++i) {
        const char c = status.at(i);
        if (c < '0' || c > '9')
            return false;
        code = code * 10 + (c - '0');
    }
    // Rejects a longer number such as "HTTP/1.1 2000".
    if (status.size() > 12 && status.at(12) != ' ')
        return false;
    HttpResponseHeader parsed;
    parsed.SetStatusLine(code, QString::fromLatin1(status.mid(13)), majorDigit - '0', minorDigit - '0');
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        // at(0) is valid because empty lines never enter the list. A line "  b" after "X: a" makes
        // the value "a b"; directly after the status line there is nothing to extend.
        if ((line.at(0) == ' ' || line.at(0) == '\t')) {
            if (parsed.values_.isEmpty())
                return false;
            parsed.values_.last().second += QLatin1Char(' ') + QString::fromLatin1(line.trimmed());
            continue;
        }
        const int colon = line.indexOf(':');
        // Covers both a missing colon (-1) and an empty name (0). Only the first colon splits, so
        // "Host: a:80" keeps "a:80" as its value.
        if (colon <= 0)
            return false;
        parsed.AddValue(QString::fromLatin1(line.left(colon).trimmed()),
                        QString::fromLatin1(line.mid(colon + 1).trimmed()));
    }
    *header = parsed;
    return true;
}

} // namespace Network
