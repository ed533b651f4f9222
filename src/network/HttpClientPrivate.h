#pragma once
// The transport half of the HTTP client: turns an allowed request into a
// toolkit network request, starts it and follows its reply. Everything runs
// on the GUI thread; our own reply (HttpReply) does the socket work for http
// and https.
#include "network/HttpReply.h"
#include "network/HttpRequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>

#include <map>
#include <vector>

namespace Network {

class HttpClientPrivate;
class ITimer;

// Follows one reply: its header, its data and its one ending. A reply that
// brings nothing for kInactivityMs, or fewer than kMinWindowBytes in any
// kProgressWindowMs, is cut off (TimedOut, TooSlow): a server that never
// answers or sends a byte at a time holds nobody. Both limits count from
// when the request is sent (its connection begun): a reply that waits its
// turn among its host's few connections is not timed while it waits. A
// reply that times out while its host sent no byte on any of its
// connections since the reply was sent (or last sent a byte of its own)
// makes the host suspect of not answering at all. Its connection goes to
// the next request waiting, as any ended reply's does, and the host is
// judged a fair time later (HttpAccessManager::kHostAnswerMs after the
// last such time-out): when it has sent nothing since, on any connection,
// the requests waiting for a connection to it then end, TimedOut, unsent
// (else they would take a whole time limit for every few of them); those
// sent later are sent. A host that sent anything, be it to the requests
// just given to it, is only slow: those waiting go out in their turn.
// A body that ends before its announced length is an IncompleteReply.
//
// A request its caller aborts ends as aborted, also when something else
// (a time limit, its host's silence, its end) would end it before the
// abort is carried out on a later turn of the event loop.
//
// A GET or HEAD answered with a redirect (301, 302, 303, 307, 308 with a
// Location) is sent again to the new address, with the same headers, up to
// kMaxRedirects times (then TooManyRedirects), on the same scheme or from
// http to https only (https to http is an InsecureRedirect, any other
// scheme a ProtocolError). It is followed as soon as its header has come:
// the redirect's body is never read, however long it is. The caller sees
// only the last reply: its header, its data, its end. (The toolkit's own
// following keeps the header lines of the redirect in the final reply,
// values joined by commas, so that a length reads as "145, 15322".)
//
// Every request asks for the bytes themselves (identity), so the size
// limit counts the bytes as they arrive; a body that comes compressed all
// the same is refused (UnrequestedEncoding), and so is a header with more
// lines or bytes than any server sends (HeaderTooLarge) and a body in a
// transfer coding other than chunks (UnsupportedTransferCoding). An https
// server whose certificate fails its verification is refused
// (CertificateNotVerified).
class HttpReplyHelper : public QObject {
    Q_OBJECT

public:
    // limitBytes: the size limit of a restricted reply; -1 for the client's.
    // request: what was sent, to be sent again on a redirect; follow: whether
    // redirects are followed (not for a POST, whose body is gone).
    HttpReplyHelper(QNetworkReply* reply, HttpClientPrivate* owner, bool restricted, qint64 limitBytes = -1,
                    bool head = false, const QNetworkRequest& request = QNetworkRequest(), bool follow = false);

    static constexpr int kMaxRedirects = 5;
    // Why a redirect from one address to another, after that many followed
    // already, is not followed; NoError when it is.
    static NetworkError RedirectRefusal(const QUrl& from, const QUrl& to, int followed);

    // The most a reply's header may hold; the reply itself stops reading
    // there (HttpReply).
    static constexpr int kMaxHeaderLines = HttpReply::kMaxHeaderLines;
    static constexpr qint64 kMaxHeaderBytes = HttpReply::kMaxHeaderBytes;
    // The read buffer of a reply kept in memory: a little more than its
    // limit, within these bounds.
    static constexpr qint64 kMinReadBufferBytes = 16 * 1024;

    static constexpr int kInactivityMs = 30000;
    static constexpr int kProgressWindowMs = 60000;
    static constexpr qint64 kMinWindowBytes = 4096;
    ~HttpReplyHelper() override;

    // The reply it follows now (after a redirect, the next one); null once
    // the transfer has ended.
    QNetworkReply* Reply() const { return reply_.data(); }

signals:
    void SignalError(Network::NetworkError);
    void SignalDataReadProgress(Network::QByteArrayPtr);
    void dataReadTimeProgress(qint64 total_time, qint64 estimate_time);
    void requestFinished(Network::QByteArrayPtr);
    void metaDataChanged(Network::QHttpResponseHeaderPtr);
    void SignalReplyHelperFinished(HttpReplyHelper*);

public slots:
    void OnReadyRead();
    void OnError(QNetworkReply::NetworkError code);
    void OnFinished();
    void OnMetaDataChanged();
    void OnAbort();
    void OnDownloadProgress(qint64 bytes_received, qint64 bytes_total);
    // The caller has aborted the request: it ends as aborted, whatever
    // comes before OnAbort does.
    void OnAbortAsked() { abortAsked_ = true; }
    // Its host was judged silent while the request waited for a
    // connection: it ends, unsent, as timed out.
    void EndUnsent() { CutOff(TimedOut); }

private slots:
    // The request is sent: its time limits start.
    void StartTimers();
    void OnActivity();
    void OnInactive();
    void OnProgressWindow();

private:
    void Attach(QNetworkReply* reply);
    // The reply is a redirect to be followed: sends the request again and
    // drops the redirect unread, or ends the transfer with the reason it is
    // not followed.
    void FollowRedirect();
    // Whether the reply is a redirect this watcher follows.
    bool IsRedirect(int status) const;
    qint64 LimitBytes() const;
    // How much of the reply may wait unread: a reply kept in memory waits
    // with little more than its limit.
    qint64 ReadBufferBytes() const;
    // Whether the reply ended, with code, before its head or body was whole.
    bool BodyCutShort(QNetworkReply::NetworkError code) const;
    // Ends the transfer once with error (RequestAborted once the caller
    // has aborted it).
    void CutOff(NetworkError error);
    // Whether the host of the reply sent nothing since silentSince_.
    bool HostSilent() const;
    // Takes the reply: disconnected, deleted later, cleared.
    QNetworkReply* Release();

    QPointer<QNetworkReply> reply_;
    HttpClientPrivate* owner_;
    qint64 received_ = 0;
    bool restricted_;
    qint64 limitBytes_;
    bool head_;
    QNetworkRequest request_;
    bool follow_;
    int redirects_ = 0;
    bool headerSeen_ = false;
    // The reply told of certificate errors.
    bool certificateRefused_ = false;
    bool abortAsked_ = false;
    ITimer* inactivity_ = nullptr;
    // Since when the request has heard nothing that it did not send: it
    // was sent, or last sent a byte of its own.
    ClockMoment silentSince_;
    ITimer* window_ = nullptr;
    qint64 windowStartBytes_ = 0;
    qint64 startTime_ = -1; // monotonic ms; -1 null
    qint64 lastTime_ = -1;
    qint64 lastBytes_ = 0;
    double speed_ = 0.0;
};

class HttpClientPrivate : public QObject {
    Q_OBJECT

public:
    HttpClientPrivate();
    ~HttpClientPrivate() override;

    // Hands an allowed request over; it starts on a later turn of the event loop.
    void Process(const HttpRequestPrivatePtr& request);
    // Sends a GET or HEAD (again, after a redirect); null without a manager.
    QNetworkReply* Send(const QNetworkRequest& request, bool head);

    QNetworkAccessManager* Manager() const { return manager_; }
    QString UserAgent() const { return userAgent_; }
    int RunningCount() const { return static_cast<int>(watchers_.size()); }
    // The manager as ours; null without one (or with another kind).
    HttpAccessManager* AccessManager() const;
    // When a byte last came from the host that reply runs on (none when
    // reply is not this client's).
    ClockMoment LastHeardFromHostOf(const HttpReply* reply) const;

    // The size limit of transfers into memory, in kilobytes: the setting
    // "DownloadSizeRestriction" of the group "Network", read once; 0 or
    // less, or no setting, means the default of 100.
    static int SizeLimitKb();
    // Forget the limit read, so the next restricted transfer reads it again.
    static void ResetSizeLimit();
    // The User-Agent this system sends ("" without a settings component).
    static QString BuildUserAgent();

    // The platform token of the User-Agent.
    static const char* const kPlatform;
    // The most a reply holds before it stops reading its socket until it is
    // read: a large download through a slow file keeps at most this in
    // memory instead of the rest of the file.
    static constexpr qint64 kReplyBufferBytes = 1024 * 1024;

signals:
    void SignalProcess(Network::HttpRequestPrivatePtr);
    void SignalReStart();
    void SignalDataReadProgress(qint64 bytes_received);
    void SignalStop();
    void SignalAbort();

private slots:
    void OnSignalProcess(Network::HttpRequestPrivatePtr request);
    void OnSignalStop();
    void OnSignalReStart();
    void OnDownloadProgress(qint64 bytes_received, qint64 bytes_total);
    void OnSignalReplyHelperFinished(HttpReplyHelper* reply_helper);
    // The manager judged the host of these waiting replies silent: they
    // end now, unsent, as timed out.
    void OnHostSilent(const QList<Network::HttpReply*>& waiting);

private:
    QNetworkAccessManager* manager_ = nullptr;
    std::map<HttpReplyHelper*, boost::shared_ptr<HttpReplyHelper>> watchers_;
    qint64 progressBytes_ = 0;
    QString userAgent_;
    QByteArray userAgentBytes_; // the header's bytes, made once
    bool stopPending_ = false;
};

} // namespace Network

Q_DECLARE_METATYPE(Network::HttpReplyHelper*)
