/*
 * Keeps the state of one HTTP request and turns transport events into signals that carry results.
 * The caller-side handle looks up the registered client for each action and passes it the request
 * object, whose slots then take in header, times and chunks. A header and the times have to arrive
 * before the chunk they belong to, because the progress slot judges the chunk by the stored header
 * and puts the stored times into its result. Results point to the request's own buffer, so one
 * that a receiver keeps goes on growing with later chunks.
 */
#include "network/HttpRequest.h"

#include "System/ComponentBase.h"
#include "network/IHttpClient.h"

#include <atomic>

namespace Network {
namespace http_request_detail {

// A local static is built on first use, so a request made while other globals are still being
// initialised finds the counter ready.
std::atomic<int>& IdCounter()
{
    static std::atomic<int> counter(0);
    return counter;
}

} // namespace http_request_detail

// ---------------------------------------------------------------------------

HttpRequest::HttpRequest(const HttpRequestTarget& target, const QIODevicePtr& output)
{
    if (boost::shared_ptr<IHttpClient> client = System::NVComponentBase::Resolve<IHttpClient>())
        request = client->CreateRequest(target, output);
}

int HttpRequest::RequestId() const
{
    return request ? request->Id() : id;
}

void HttpRequest::Get()
{
    if (boost::shared_ptr<IHttpClient> client = System::NVComponentBase::Resolve<IHttpClient>())
        client->Get(request);
}

void HttpRequest::Head()
{
    if (boost::shared_ptr<IHttpClient> client = System::NVComponentBase::Resolve<IHttpClient>())
        client->Head(request);
}

bool HttpRequest::Connect(const char* signal, const QObject* receiver, const char* method, Qt::ConnectionType type)
{
    if (!request)
        return false;
    // IHttpRequest does not derive from QObject, so only a dynamic_cast can cross over to the
    // QObject side of the object. If it has none, the cast gives null and connect returns false.
    return QObject::connect(dynamic_cast<QObject*>(request.get()), signal, receiver, method, type);
}

// ---------------------------------------------------------------------------

HttpResult::HttpResult(const QByteArrayPtr& data, const QHttpResponseHeaderPtr& header, const HttpRequestPtr& request,
                       qint64 totalTime, qint64 estimateTime, NetworkError error)
    : data_(data), header_(header), request_(request), totalTime_(totalTime), estimateTime_(estimateTime), error_(error)
{
}

int HttpResult::StatusCode() const
{
    return header_ ? header_->StatusCode() : 0;
}

QTime HttpResult::ToTime(qint64 seconds)
{
    if (seconds < 0)
        return QTime();
    // Whole days are dropped: 90061 seconds leave 3661, shown as 01:01:01. The remainder also
    // keeps the cast to int in range.
    return QTime(0, 0).addSecs(static_cast<int>(seconds % 86400));
}

// ---------------------------------------------------------------------------

HttpRequestPrivate::HttpRequestPrivate(const HttpRequestTarget& target, const QIODevicePtr& output)
    : id_(http_request_detail::IdCounter().fetch_add(1)), target_(target), outputDevice_(output),
      data_(new QByteArray)
{
}

HttpRequestPrivate::~HttpRequestPrivate() = default;

void HttpRequestPrivate::ResetIdCounter(int next)
{
    // fetch_add returns the value before the addition, so the next request gets exactly this
    // number.
    http_request_detail::IdCounter().store(next);
}

void HttpRequestPrivate::SetRange(qint64 from, qint64 to)
{
    // The flag is needed because -1 is both the initial value of rangeTo_ and a valid end.
    hasRange_ = true;
    rangeFrom_ = from;
    rangeTo_ = to;
}

void HttpRequestPrivate::SetRawHeader(const QByteArray& name, const QByteArray& value)
{
    // A line break would start a header (or a request) of its own.
    auto breaks = [](const QByteArray& text) {
        return text.contains('\r') || text.contains('\n') || text.contains('\0');
    };
    if (name.isEmpty() || name.contains(':') || breaks(name) || breaks(value))
        return;
    // A replaced header keeps its place in the list and the spelling of its first name.
    for (auto& header : rawHeaders_) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    rawHeaders_.append(qMakePair(name, value));
}

void HttpRequestPrivate::Abort()
{
    if (aborted_)
        return;
    // Set before the signal, so a slot that calls Abort() again returns at once.
    aborted_ = true;
    emit abort();
}

HttpRequestPtr HttpRequestPrivate::Handle()
{
    if (!handle_) {
        handle_.reset(new HttpRequest(target_, outputDevice_));
        handle_->id = id_;
    }
    return handle_;
}

QHttpResponseHeaderPtr HttpRequestPrivate::Header()
{
    if (!header_)
        header_.reset(new HttpResponseHeader);
    return header_;
}

void HttpRequestPrivate::Store(const QByteArrayPtr& chunk)
{
    // With an output device data_ stays empty, and so does the Data() of the results.
    if (!outputDevice_)
        data_->append(*chunk);
    else
        outputDevice_->write(*chunk);
}

HttpResultPtr HttpRequestPrivate::MakeResult(NetworkError error, qint64 estimate)
{
    return HttpResultPtr(new HttpResult(data_, header_, Handle(), totalTime_, estimate, error));
}

void HttpRequestPrivate::OnMetaDataChanged(QHttpResponseHeaderPtr header)
{
    // The contents are copied into the one header object, so results that already hold it see the
    // new values too.
    if (header)
        *Header() = *header;
}

void HttpRequestPrivate::OnDataReadTimeProgress(qint64 totalTime, qint64 estimateTime)
{
    totalTime_ = totalTime;
    estimateTime_ = estimateTime;
}

void HttpRequestPrivate::OnDataReadProgress(QByteArrayPtr chunk)
{
    // The signal carries an empty handle, so receivers must not dereference it.
    if (!started_) {
        started_ = true;
        emit requestStarted(HttpRequestPtr());
    }
    // Only the body of a successful reply is data.
    if (chunk && header_ && header_->StatusCode() / 100 == 2)
        Store(chunk);
    // Goes out even when the chunk was null or dropped, as with a 404 (404 / 100 is 4).
    emit SignalDataReadProgress(MakeResult(NoError, estimateTime_));
}

void HttpRequestPrivate::OnRequestFinished(QByteArrayPtr chunk)
{
    if (chunk)
        Store(chunk);
    HttpResultPtr result = MakeResult(NoError, 0);
    emit requestFinished(result);
    emit SignalFinished(this);
}

void HttpRequestPrivate::OnError(NetworkError error)
{
    // The estimate of -1 becomes a null EstimatedTime(), whereas a normal finish passes 0 and
    // gives midnight.
    HttpResultPtr result = MakeResult(error, -1);
    emit requestFinished(result);
    emit SignalError(error, this);
}

} // namespace Network
