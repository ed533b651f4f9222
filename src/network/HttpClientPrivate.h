#pragma once
// The transport half of the HTTP client: turns an allowed request into a
// toolkit network request, starts it and follows its reply. Everything runs
// on the GUI thread; the toolkit does the socket work.
#include "network/HttpRequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <map>

namespace Network {

class HttpClientPrivate;
class ITimer;

// Follows one reply: its header, its data and its one ending. A reply that
// brings nothing for kInactivityMs, or fewer than kMinWindowBytes in any
// kProgressWindowMs, is cut off (TimedOut, TooSlow): a server that never
// answers or sends a byte at a time holds nobody. A body that ends before
// its announced length is an IncompleteReply.
class HttpReplyHelper : public QObject {
    Q_OBJECT

public:
    // limitBytes: the size limit of a restricted reply; -1 for the client's.
    HttpReplyHelper(QNetworkReply* reply, HttpClientPrivate* owner, bool restricted, qint64 limitBytes = -1,
                    bool head = false);

    static constexpr int kInactivityMs = 30000;
    static constexpr int kProgressWindowMs = 60000;
    static constexpr qint64 kMinWindowBytes = 4096;
    ~HttpReplyHelper() override;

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

private slots:
    void OnActivity();
    void OnInactive();
    void OnProgressWindow();

private:
    qint64 LimitBytes() const;
    bool BodyCutShort() const;
    // Ends the transfer once with error.
    void CutOff(NetworkError error);
    // Takes the reply: disconnected, deleted later, cleared.
    QNetworkReply* Release();

    QPointer<QNetworkReply> reply_;
    HttpClientPrivate* owner_;
    qint64 received_ = 0;
    bool restricted_;
    qint64 limitBytes_;
    bool head_;
    bool headerSeen_ = false;
    ITimer* inactivity_ = nullptr;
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

    QNetworkAccessManager* Manager() const { return manager_; }
    QString UserAgent() const { return userAgent_; }
    int RunningCount() const { return static_cast<int>(watchers_.size()); }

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
    // The most a reply holds before the network thread waits for it to be read.
    static constexpr qint64 kReplyBufferBytes = 1024 * 1024;
    // The redirects one request follows.
    static constexpr int kMaxRedirects = 5;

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
