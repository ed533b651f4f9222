#include "network/HttpClientPrivate.h"

#include "System/ComponentBase.h"
#include "System/DeviceInterfaces.h"
#include "core/ISettings.h"
#include "core/Settings.h"
#include "network/NetworkClock.h"
#include "platform/connection_manager.h"

#include <QHash>
#include <QNetworkRequest>

#include <atomic>

namespace Network {
namespace http_client_private_detail {

std::atomic<int>& HeldLimit()
{
    static std::atomic<int> limit(0);
    return limit;
}

} // namespace http_client_private_detail


const char* const HttpClientPrivate::kPlatform = "wince";
const qint64 HttpClientPrivate::kReplyBufferBytes;
constexpr int HttpReplyHelper::kMaxRedirects;
constexpr int HttpReplyHelper::kMaxHeaderLines;
constexpr qint64 HttpReplyHelper::kMaxHeaderBytes;
constexpr qint64 HttpReplyHelper::kMinReadBufferBytes;
constexpr int HttpReplyHelper::kInactivityMs;
constexpr int HttpReplyHelper::kProgressWindowMs;
constexpr qint64 HttpReplyHelper::kMinWindowBytes;

// ---------------------------------------------------------------------------

HttpReplyHelper::HttpReplyHelper(QNetworkReply* reply, HttpClientPrivate* owner, bool restricted, qint64 limitBytes,
                                 bool head, const QNetworkRequest& request, bool follow)
    : reply_(reply),
      owner_(owner),
      restricted_(restricted),
      limitBytes_(limitBytes),
      head_(head),
      request_(request),
      follow_(follow)
{
    if (restricted_ && limitBytes_ < 0)
        HttpClientPrivate::SizeLimitKb();
    inactivity_ = Clock()->CreateTimer(this);
    inactivity_->SetSingleShot(true);
    connect(inactivity_, &ITimer::timeout, this, &HttpReplyHelper::OnInactive);
    window_ = Clock()->CreateTimer(this);
    connect(window_, &ITimer::timeout, this, &HttpReplyHelper::OnProgressWindow);
    Attach(reply);
}

void HttpReplyHelper::Attach(QNetworkReply* reply)
{
    reply_ = reply;
    certificateRefused_ = false;
    // The reply stops reading from its socket while this much is
    // waiting to be read here.
    reply->setReadBufferSize(ReadBufferBytes());
    connect(reply, &QNetworkReply::readyRead, this, &HttpReplyHelper::OnReadyRead);
    connect(reply, &QNetworkReply::errorOccurred, this, &HttpReplyHelper::OnError);
    connect(reply, &QNetworkReply::finished, this, &HttpReplyHelper::OnFinished);
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpReplyHelper::OnMetaDataChanged);
    connect(reply, &QNetworkReply::downloadProgress, this, &HttpReplyHelper::OnDownloadProgress);
    // The server's certificate failed its verification; the handshake
    // error that follows ends the reply.
    connect(reply, &QNetworkReply::sslErrors, this, [this] { certificateRefused_ = true; });
    // Any sign of life, sending or receiving, restarts the inactivity time.
    connect(reply, &QNetworkReply::readyRead, this, &HttpReplyHelper::OnActivity);
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpReplyHelper::OnActivity);
    connect(reply, &QNetworkReply::downloadProgress, this, &HttpReplyHelper::OnActivity);
    connect(reply, &QNetworkReply::uploadProgress, this, &HttpReplyHelper::OnActivity);
    // What the request sends is no answer: its silence starts anew.
    connect(reply, &QNetworkReply::uploadProgress, this, [this] { silentSince_ = CurrentMoment(); });
    // The time limits measure the request from when it is sent, not its
    // wait for a free connection to its host (which lasts as long as the
    // transfers ahead of it do, each under limits of its own).
    HttpReply* ours = qobject_cast<HttpReply*>(reply);
    if (ours && !ours->IsBegun())
        connect(ours, &HttpReply::connectionBegun, this, &HttpReplyHelper::StartTimers);
    else
        StartTimers();
}

void HttpReplyHelper::StartTimers()
{
    silentSince_ = CurrentMoment();
    windowStartBytes_ = received_;
    inactivity_->Start(kInactivityMs);
    window_->Start(kProgressWindowMs);
}

NetworkError HttpReplyHelper::RedirectRefusal(const QUrl& from, const QUrl& to, int followed)
{
    const QString http = QStringLiteral("http"), https = QStringLiteral("https");
    if (!to.isValid() || to.host().isEmpty() || (to.scheme() != http && to.scheme() != https))
        return ProtocolError;
    if (from.scheme() == https && to.scheme() != https)
        return InsecureRedirect;
    if (followed >= kMaxRedirects)
        return TooManyRedirects;
    return NoError;
}

bool HttpReplyHelper::IsRedirect(int status) const
{
    if (!follow_ || !reply_ || !reply_->hasRawHeader("Location"))
        return false;
    switch (status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        return true;
    default:
        return false;
    }
}

void HttpReplyHelper::FollowRedirect()
{
    QNetworkReply* reply = reply_.data();
    const QUrl from = reply->url();
    const QUrl to = from.resolved(QUrl::fromEncoded(reply->rawHeader("Location").trimmed()));
    const NetworkError refused = RedirectRefusal(from, to, redirects_);
    if (refused != NoError) {
        CutOff(refused);
        return;
    }
    ++redirects_;
    QNetworkRequest next = request_;
    next.setUrl(to);
    QNetworkReply* following = owner_ ? owner_->Send(next, head_) : nullptr;
    if (!following) {
        CutOff(NoNetworkConnection);
        return;
    }
    // The redirect's body, however long, is never read.
    reply->disconnect(this);
    reply->abort();
    Release();
    headerSeen_ = false;
    received_ = 0;
    Attach(following);
}

bool HttpReplyHelper::BodyCutShort(QNetworkReply::NetworkError code) const
{
    if (!reply_ || !headerSeen_)
        return false;
    // The connection closed under a line or a body not yet whole (by its
    // length or its chunks): the reply tells it so. A HEAD ends with its
    // header, so only a line of its head can be cut.
    if (code == QNetworkReply::RemoteHostClosedError)
        return true;
    if (head_)
        return false;
    // A body shorter than its announced length was cut off on the way; a
    // compressed body has another length once unpacked, and a 204 or a 304
    // has no body whatever its length says.
    if (reply_->hasRawHeader("Content-Encoding"))
        return false;
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 204 || status == 304)
        return false;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && received_ + reply_->bytesAvailable() < length.toLongLong();
}

qint64 HttpReplyHelper::LimitBytes() const
{
    return limitBytes_ >= 0 ? limitBytes_ : static_cast<qint64>(HttpClientPrivate::SizeLimitKb()) * 1024;
}

qint64 HttpReplyHelper::ReadBufferBytes() const
{
    if (!restricted_)
        return HttpClientPrivate::kReplyBufferBytes;
    return qBound(kMinReadBufferBytes, LimitBytes() + 1, HttpClientPrivate::kReplyBufferBytes);
}

void HttpReplyHelper::OnActivity()
{
    if (reply_ && inactivity_->IsActive())
        inactivity_->Start(kInactivityMs);
}

bool HttpReplyHelper::HostSilent() const
{
    const HttpReply* ours = qobject_cast<HttpReply*>(reply_.data());
    return ours && owner_ && owner_->LastHeardFromHostOf(ours) < silentSince_;
}

void HttpReplyHelper::OnInactive()
{
    // Not a byte from the host, on any of its connections, in the whole
    // time limit of this request: the host may not answer at all, and then
    // those waiting for a connection to it would each wait their turn and
    // then as long again. It is not judged here and now, though: the time
    // limits of requests sent within a second of each other come due in
    // the same turn, and the connections they free go to waiting requests
    // that have not had the chance to show the host alive. Its access
    // manager judges it once those have had their time.
    if (HostSilent()) {
        if (HttpAccessManager* manager = owner_->AccessManager())
            manager->SuspectHostOf(qobject_cast<HttpReply*>(reply_.data()), silentSince_);
    }
    CutOff(TimedOut);
}

void HttpReplyHelper::OnProgressWindow()
{
    // The bytes that came since the window began; what waits unread in the
    // reply counts too.
    const qint64 now = received_ + (reply_ ? reply_->bytesAvailable() : 0);
    if (now - windowStartBytes_ < kMinWindowBytes) {
        CutOff(TooSlow);
        return;
    }
    windowStartBytes_ = now;
}

HttpReplyHelper::~HttpReplyHelper()
{
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

QNetworkReply* HttpReplyHelper::Release()
{
    QNetworkReply* reply = reply_.data();
    inactivity_->Stop();
    window_->Stop();
    if (reply) {
        reply->disconnect(this);
        reply->deleteLater();
        reply_.clear();
    }
    return reply;
}

void HttpReplyHelper::OnMetaDataChanged()
{
    if (!reply_)
        return;
    // The header in one pass. (Lines of one name come joined as one.)
    const QList<QNetworkReply::RawHeaderPair> lines = reply_->rawHeaderPairs();
    qint64 headerBytes = 0;
    for (const QNetworkReply::RawHeaderPair& line : lines)
        headerBytes += line.first.size() + line.second.size() + 4;
    if (lines.size() > kMaxHeaderLines || headerBytes > kMaxHeaderBytes) {
        CutOff(HeaderTooLarge);
        return;
    }
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (IsRedirect(status.toInt())) {
        // Neither its header nor its body is the caller's.
        FollowRedirect();
        return;
    }
    headerSeen_ = true;
    QHttpResponseHeaderPtr header(new HttpResponseHeader);
    for (const QNetworkReply::RawHeaderPair& line : lines)
        header->AddValue(QString::fromLatin1(line.first), QString::fromLatin1(line.second));
    if (status.isValid())
        header->SetStatusLine(status.toInt(),
                              reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), 1, 1);
    emit metaDataChanged(header);
    if (!reply_)
        return;
    // Asked for the bytes themselves, the server sends them compressed: what
    // would come is not the file, and its length not the file's. (A HEAD
    // reply has no body to refuse; the GET that follows it is refused.)
    const QString encoding = header->Value(QStringLiteral("Content-Encoding")).trimmed();
    if (!head_ && status.toInt() / 100 == 2 && !encoding.isEmpty()
        && encoding.compare(QLatin1String("identity"), Qt::CaseInsensitive) != 0) {
        CutOff(UnrequestedEncoding);
        return;
    }
    if (restricted_ && header->HasContentLength() && header->ContentLength() > LimitBytes())
        CutOff(SizeRestrictionExceeded);
}

void HttpReplyHelper::OnReadyRead()
{
    if (!reply_)
        return;
    // What has arrived, read to its exact size: a chunk may be kept as the
    // request's data, and reading "all" reserves a whole read buffer for it.
    const qint64 available = reply_->bytesAvailable();
    QByteArrayPtr chunk(new QByteArray(available > 0 ? reply_->read(available) : reply_->readAll()));
    received_ += chunk->size();
    emit SignalDataReadProgress(chunk);
    if (restricted_ && reply_ && received_ > LimitBytes())
        CutOff(SizeRestrictionExceeded);
}

void HttpReplyHelper::OnDownloadProgress(qint64 received, qint64 total)
{
    const qint64 now = Clock()->MonotonicMs();
    if (startTime_ < 0)
        startTime_ = now;
    const qint64 elapsed = (now - startTime_) / 1000;
    // The toolkit reports an unknown total as -1.
    if (total > 0 && elapsed != 0) {
        if (!(lastTime_ >= 0 && now - lastTime_ <= 2000 && speed_ != 0.0)) {
            speed_ = static_cast<double>(received - lastBytes_) * 0.5;
            lastTime_ = now;
            lastBytes_ = received;
        }
    }
    if (speed_ <= 0.0 || total <= 0)
        emit dataReadTimeProgress(elapsed, -1);
    else
        emit dataReadTimeProgress(elapsed, static_cast<qint64>(static_cast<double>(total - received) / speed_));
}

void HttpReplyHelper::OnError(QNetworkReply::NetworkError code)
{
    if (!reply_)
        return;
    // The header of a failed reply stays readable (a server error leads to
    // another server); a redirect's is not the caller's.
    if (!headerSeen_ && !reply_->hasRawHeader("Location"))
        OnMetaDataChanged();
    if (!reply_)
        return;
    // A connection that ended under a body not yet whole cut the body short
    // (a redirect refused is no such end: its body was never to be read).
    NetworkError error = MapReplyError(code);
    if (code == HttpReply::HeaderTooLargeError)
        error = HeaderTooLarge;
    else if (code == HttpReply::TransferCodingError)
        error = UnsupportedTransferCoding;
    else if (code == QNetworkReply::SslHandshakeFailedError && certificateRefused_)
        error = CertificateNotVerified;
    else if (error == ConnectionError && BodyCutShort(code))
        error = IncompleteReply;
    if (abortAsked_)
        error = RequestAborted;
    Release();
    emit SignalError(error);
    emit SignalReplyHelperFinished(this);
}

void HttpReplyHelper::OnFinished()
{
    if (!reply_)
        return;
    if (reply_->bytesAvailable() > 0)
        OnReadyRead();
    if (!reply_)
        return;
    if (abortAsked_ || BodyCutShort(QNetworkReply::NoError)) {
        Release();
        emit SignalError(abortAsked_ ? RequestAborted : IncompleteReply);
        emit SignalReplyHelperFinished(this);
        return;
    }
    Release();
    emit requestFinished(QByteArrayPtr(new QByteArray));
    emit SignalReplyHelperFinished(this);
}

void HttpReplyHelper::OnAbort()
{
    CutOff(RequestAborted);
}

void HttpReplyHelper::CutOff(NetworkError error)
{
    QNetworkReply* reply = reply_.data();
    if (!reply)
        return;
    inactivity_->Stop();
    window_->Stop();
    reply->disconnect(this);
    reply->abort();
    Release();
    emit SignalError(abortAsked_ ? RequestAborted : error);
    emit SignalReplyHelperFinished(this);
}

// ---------------------------------------------------------------------------

HttpClientPrivate::HttpClientPrivate()
{
    RegisterMetaTypeOnce<QByteArrayPtr>("Network::QByteArrayPtr");
    RegisterMetaTypeOnce<QHttpResponseHeaderPtr>("Network::QHttpResponseHeaderPtr");
    RegisterMetaTypeOnce<ConnectionType>("Network::ConnectionType");
    RegisterMetaTypeOnce<NetworkError>("Network::NetworkError");
    RegisterMetaTypeOnce<HttpRequestPrivatePtr>("Network::HttpRequestPrivatePtr");
    RegisterMetaTypeOnce<HttpReplyHelper*>("HttpReplyHelper*");
    connect(this, &HttpClientPrivate::SignalProcess, this, &HttpClientPrivate::OnSignalProcess, Qt::QueuedConnection);
    connect(this, &HttpClientPrivate::SignalReStart, this, &HttpClientPrivate::OnSignalReStart, Qt::DirectConnection);
    connect(this, &HttpClientPrivate::SignalStop, this, [this]() { stopPending_ = true; }, Qt::DirectConnection);
    connect(this, &HttpClientPrivate::SignalStop, this, &HttpClientPrivate::OnSignalStop, Qt::QueuedConnection);
    userAgent_ = BuildUserAgent();
    userAgentBytes_ = userAgent_.toLatin1();
    emit SignalReStart();
}

HttpClientPrivate::~HttpClientPrivate()
{
    watchers_.clear();
    const QList<QNetworkReply*> replies = findChildren<QNetworkReply*>(QString(), Qt::FindDirectChildrenOnly);
    for (QNetworkReply* reply : replies) {
        reply->disconnect();
        reply->abort();
        delete reply;
    }
    delete manager_;
}

QString HttpClientPrivate::BuildUserAgent()
{
    boost::shared_ptr<Core::ISettings> settings = System::NVComponentBase::Resolve<Core::ISettings>();
    if (!settings)
        return QString();
    QString model = QStringLiteral("UnknownPlatform");
    if (auto provider = System::NVComponentBase::Resolve<Mobility::IPhoneModelProvider>())
        model = provider->PhoneModel();
    return QStringLiteral("%1/%2").arg(QStringLiteral("KeloMobile"), QStringLiteral("2.1")) + QStringLiteral("beta")
        + QStringLiteral(" (%1; %2; %3)").arg(QLatin1String(kPlatform), settings->GetUser(), model);
}

int HttpClientPrivate::SizeLimitKb()
{
    int held = http_client_private_detail::HeldLimit().load();
    if (held > 0)
        return held;
    int value = 0;
    if (Core::ISettingEntryPtr entry = Core::Settings::GetSettingEntry(QStringLiteral("Network"), Core::ISettings::EntryUser))
        value = entry->IntValue(QStringLiteral("DownloadSizeRestriction"), 100);
    if (value <= 0)
        value = 100;
    http_client_private_detail::HeldLimit().store(value);
    return value;
}

void HttpClientPrivate::ResetSizeLimit()
{
    http_client_private_detail::HeldLimit().store(0);
}

void HttpClientPrivate::Process(const HttpRequestPrivatePtr& request)
{
    emit SignalProcess(request);
}

void HttpClientPrivate::OnSignalProcess(HttpRequestPrivatePtr request)
{
    if (!manager_ || !request)
        return;
    const HttpRequestTarget target = request->Target();
    platform::ConnectionManager()->EnsureConnection(target.url.toString());

    QNetworkRequest networkRequest(target.url);
    networkRequest.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);
    // Redirects are followed by the reply watcher, not by the toolkit.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& header : request->RawHeaders())
        networkRequest.setRawHeader(header.first, header.second);
    // The bytes themselves, never a compressed form: the size limit counts
    // what arrives, nothing is inflated past it, and a file's length and
    // digest are those of the file. (Asked by us, the toolkit unpacks
    // nothing either.)
    networkRequest.setRawHeader("Accept-Encoding", "identity");
    if (request->HasRange()) {
        const QString range = request->RangeTo() == -1
            ? QStringLiteral("bytes=%1-").arg(request->RangeFrom())
            : QStringLiteral("bytes=%1-%2").arg(request->RangeFrom()).arg(request->RangeTo());
        networkRequest.setRawHeader("Range", range.toLatin1());
    }
    if (!userAgentBytes_.isEmpty())
        networkRequest.setRawHeader("User-Agent", userAgentBytes_);

    QNetworkReply* reply = nullptr;
    switch (request->GetMethod()) {
    case HttpRequestPrivate::MethodGet:
    case HttpRequestPrivate::MethodHead:
        reply = Send(networkRequest, request->GetMethod() == HttpRequestPrivate::MethodHead);
        break;
    case HttpRequestPrivate::MethodPost:
        if (request->BodyDevice())
            reply = manager_->post(networkRequest, request->BodyDevice().get());
        else if (request->BodyData())
            reply = manager_->post(networkRequest, *request->BodyData());
        break;
    default:
        break;
    }
    if (!reply)
        return;
    if (request->GetMethod() == HttpRequestPrivate::MethodPost) {
        reply->setParent(this);
        connect(reply, &QNetworkReply::downloadProgress, this, &HttpClientPrivate::OnDownloadProgress);
    }
    const bool head = request->GetMethod() == HttpRequestPrivate::MethodHead;
    const bool restricted = !request->OutputDevice() && !head;
    const bool follow = request->GetMethod() != HttpRequestPrivate::MethodPost;
    boost::shared_ptr<HttpReplyHelper> watcher(
        new HttpReplyHelper(reply, this, restricted, request->SizeLimit(), head, networkRequest, follow),
        [](HttpReplyHelper* helper) { helper->deleteLater(); });
    watchers_[watcher.get()] = watcher;

    HttpRequestPrivate* target_ = request.get();
    connect(watcher.get(), &HttpReplyHelper::SignalDataReadProgress, target_, &HttpRequestPrivate::OnDataReadProgress,
            Qt::DirectConnection);
    connect(watcher.get(), &HttpReplyHelper::dataReadTimeProgress, target_,
            &HttpRequestPrivate::OnDataReadTimeProgress, Qt::DirectConnection);
    connect(watcher.get(), &HttpReplyHelper::SignalError, target_, &HttpRequestPrivate::OnError, Qt::DirectConnection);
    connect(watcher.get(), &HttpReplyHelper::requestFinished, target_, &HttpRequestPrivate::OnRequestFinished,
            Qt::DirectConnection);
    connect(watcher.get(), &HttpReplyHelper::metaDataChanged, target_, &HttpRequestPrivate::OnMetaDataChanged,
            Qt::DirectConnection);

    // The abort is carried out on a later turn (the caller may abort from
    // a slot on the request's own signals); the request ends as aborted
    // from the moment it is asked.
    connect(target_, &HttpRequestPrivate::abort, watcher.get(), &HttpReplyHelper::OnAbortAsked, Qt::DirectConnection);
    connect(target_, &HttpRequestPrivate::abort, watcher.get(), &HttpReplyHelper::OnAbort, Qt::QueuedConnection);
    HttpRequestPtr handle = request->Handle();
    if (handle && handle->request) {
        if (HttpRequestPrivate* object = dynamic_cast<HttpRequestPrivate*>(handle->request.get())) {
            connect(object, &HttpRequestPrivate::abort, watcher.get(), &HttpReplyHelper::OnAbortAsked,
                    Qt::DirectConnection);
            connect(object, &HttpRequestPrivate::abort, watcher.get(), &HttpReplyHelper::OnAbort, Qt::QueuedConnection);
        } else if (QObject* other = dynamic_cast<QObject*>(handle->request.get())) {
            connect(other, SIGNAL(abort()), watcher.get(), SLOT(OnAbortAsked()), Qt::DirectConnection);
            connect(other, SIGNAL(abort()), watcher.get(), SLOT(OnAbort()), Qt::QueuedConnection);
        }
    }

    connect(watcher.get(), &HttpReplyHelper::SignalReplyHelperFinished, this,
            &HttpClientPrivate::OnSignalReplyHelperFinished, Qt::QueuedConnection);
    connect(this, &HttpClientPrivate::SignalAbort, watcher.get(), &HttpReplyHelper::OnAbort, Qt::QueuedConnection);

    if (request->IsAborted())
        watcher->OnAbort();
}

QNetworkReply* HttpClientPrivate::Send(const QNetworkRequest& request, bool head)
{
    if (!manager_)
        return nullptr;
    QNetworkReply* reply = head ? manager_->head(request) : manager_->get(request);
    reply->setParent(this);
    connect(reply, &QNetworkReply::downloadProgress, this, &HttpClientPrivate::OnDownloadProgress);
    return reply;
}

HttpAccessManager* HttpClientPrivate::AccessManager() const
{
    return qobject_cast<HttpAccessManager*>(manager_);
}

void HttpClientPrivate::OnHostSilent(const QList<HttpReply*>& waiting)
{
    // The watchers of those replies, taken before any ends: an end may
    // begin or end other replies.
    QHash<const QNetworkReply*, boost::shared_ptr<HttpReplyHelper>> byReply;
    for (const auto& watcher : watchers_)
        if (const QNetworkReply* followed = watcher.first->Reply())
            byReply.insert(followed, watcher.second);
    std::vector<boost::shared_ptr<HttpReplyHelper>> ending;
    for (const HttpReply* next : waiting) {
        const auto watcher = byReply.constFind(next);
        if (watcher != byReply.cend())
            ending.push_back(watcher.value());
    }
    for (const boost::shared_ptr<HttpReplyHelper>& watcher : ending)
        watcher->EndUnsent();
}

ClockMoment HttpClientPrivate::LastHeardFromHostOf(const HttpReply* reply) const
{
    const HttpAccessManager* manager = qobject_cast<const HttpAccessManager*>(manager_);
    return manager ? manager->LastHeardFromHostOf(reply) : ClockMoment();
}

void HttpClientPrivate::OnSignalReplyHelperFinished(HttpReplyHelper* helper)
{
    watchers_.erase(helper);
}

void HttpClientPrivate::OnSignalStop()
{
    stopPending_ = false;
    if (!manager_)
        return;
    manager_->disconnect();
    manager_->deleteLater();
    manager_ = nullptr;
}

void HttpClientPrivate::OnSignalReStart()
{
    if (stopPending_) {
        // The stop is queued: the new manager comes once it is carried out.
        QMetaObject::invokeMethod(this, "OnSignalReStart", Qt::QueuedConnection);
        return;
    }
    if (manager_)
        return;
    HttpAccessManager* manager = new HttpAccessManager;
    connect(manager, &HttpAccessManager::hostSilent, this, &HttpClientPrivate::OnHostSilent);
    manager_ = manager;
}

void HttpClientPrivate::OnDownloadProgress(qint64, qint64)
{
    emit SignalDataReadProgress(progressBytes_);
}

} // namespace Network
