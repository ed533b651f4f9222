#pragma once
// HTTP requests and their results.
//
// A caller asks the HTTP client (IHttpClient) for a request, connects to
// its signals and sends it. What it then observes, in order: at most one
// requestStarted, any number of SignalDataReadProgress with a result, then
// exactly one requestFinished with a result followed either by
// SignalFinished (the result's Error is 0) or by SignalError (the result
// carries the error). Results share the request's data buffer and header.
#include "network/HttpTypes.h"

#include <QIODevice>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTime>

#include <boost/shared_ptr.hpp>

namespace Network {

class IHttpRequest;
class HttpRequest;
class IHttpResult;
class HttpRequestPrivate;
typedef boost::shared_ptr<IHttpRequest> IHttpRequestPtr;
typedef boost::shared_ptr<HttpRequest> HttpRequestPtr;
typedef boost::shared_ptr<IHttpResult> HttpResultPtr;
typedef boost::shared_ptr<HttpRequestPrivate> HttpRequestPrivatePtr;
typedef boost::shared_ptr<QIODevice> QIODevicePtr;

class IHttpRequest {
public:
    virtual ~IHttpRequest() = default;
    virtual int Id() const = 0;
    virtual HttpRequestTarget Target() const = 0;
    // Empty when the data goes into memory.
    virtual QIODevicePtr OutputDevice() const = 0;
    // Asks for bytes from..to; to -1 means up to the end.
    virtual void SetRange(qint64 from, qint64 to) = 0;
    // The most bytes a reply into memory may bring (in place of the
    // client's size limit); -1 for the client's limit.
    virtual void SetSizeLimit(qint64 bytes) = 0;
    // Sends a header line of its own (a later value of the same name
    // replaces the earlier one). Neither may hold a line break.
    virtual void SetRawHeader(const QByteArray& name, const QByteArray& value) = 0;
    // Emits abort() the first time, nothing afterwards.
    virtual void Abort() = 0;
    virtual void OnError(Network::NetworkError error) = 0;
    virtual void OnDataReadProgress(Network::QByteArrayPtr chunk) = 0;
    virtual void OnDataReadTimeProgress(qint64 totalTime, qint64 estimateTime) = 0;
    virtual void OnRequestFinished(Network::QByteArrayPtr chunk) = 0;
    virtual void OnMetaDataChanged(Network::QHttpResponseHeaderPtr header) = 0;
};

// The caller-side handle of a request: made from a target (and a file to
// write into), it asks the registered HTTP client for the request object.
class HttpRequest {
public:
    explicit HttpRequest(const HttpRequestTarget& target, const QIODevicePtr& output = QIODevicePtr());

    int id = 0;
    IHttpRequestPtr request; // empty when no HTTP client is registered

    // The id of the request object (the handle's own id when it has none).
    int RequestId() const;
    void Get();
    void Head();
    // Connects a signal of the request object; nothing without one.
    bool Connect(const char* signal, const QObject* receiver, const char* method,
                 Qt::ConnectionType type = Qt::AutoConnection);
};

class IHttpResult {
public:
    virtual HttpRequestPtr Request() const = 0;
    virtual QHttpResponseHeaderPtr Header() const = 0;
    virtual QByteArrayPtr Data() const = 0;
    // Midnight plus the seconds; a null time for a negative value.
    virtual QTime TotalTime() const = 0;
    virtual QTime EstimatedTime() const = 0;
    // The header's status code; 0 without a header.
    virtual int StatusCode() const = 0;
    virtual NetworkError Error() const = 0;
    virtual ~IHttpResult() = default;
};

class HttpResult : public IHttpResult {
public:
    HttpResult(const QByteArrayPtr& data, const QHttpResponseHeaderPtr& header, const HttpRequestPtr& request,
               qint64 totalTime, qint64 estimateTime, NetworkError error);
    HttpRequestPtr Request() const override { return request_; }
    QHttpResponseHeaderPtr Header() const override { return header_; }
    QByteArrayPtr Data() const override { return data_; }
    QTime TotalTime() const override { return ToTime(totalTime_); }
    QTime EstimatedTime() const override { return ToTime(estimateTime_); }
    int StatusCode() const override;
    NetworkError Error() const override { return error_; }

    static QTime ToTime(qint64 seconds);

private:
    const QByteArrayPtr data_;
    const QHttpResponseHeaderPtr header_;
    const HttpRequestPtr request_;
    const qint64 totalTime_;
    const qint64 estimateTime_;
    const NetworkError error_;
};

// The request object the client sends. Owned by shared pointers only.
class HttpRequestPrivate : public QObject, public IHttpRequest {
    Q_OBJECT

public:
    enum Method { MethodPost = 0, MethodGet = 1, MethodHead = 2 };

    HttpRequestPrivate(const HttpRequestTarget& target, const QIODevicePtr& output);
    ~HttpRequestPrivate() override;

    int Id() const override { return id_; }
    HttpRequestTarget Target() const override { return target_; }
    QIODevicePtr OutputDevice() const override { return outputDevice_; }
    void SetRange(qint64 from, qint64 to) override;
    void SetSizeLimit(qint64 bytes) override { sizeLimit_ = bytes; }
    qint64 SizeLimit() const { return sizeLimit_; }
    void SetRawHeader(const QByteArray& name, const QByteArray& value) override;
    const QList<QPair<QByteArray, QByteArray>>& RawHeaders() const { return rawHeaders_; }
    void Abort() override;

    // The handle every result carries; made on first use.
    HttpRequestPtr Handle();

    bool IsAborted() const { return aborted_; }
    bool IsProcessed() const { return processed_; }
    void SetProcessed() { processed_ = true; }
    int GetMethod() const { return method_; }
    void SetMethod(int method) { method_ = method; }
    bool HasRange() const { return hasRange_; }
    qint64 RangeFrom() const { return rangeFrom_; }
    qint64 RangeTo() const { return rangeTo_; }
    void SetBody(const QByteArrayPtr& data) { bodyData_ = data; }
    void SetBody(const QIODevicePtr& device) { bodyDevice_ = device; }
    QByteArrayPtr BodyData() const { return bodyData_; }
    QIODevicePtr BodyDevice() const { return bodyDevice_; }
    QByteArrayPtr Data() const { return data_; }

    // The next request id (0 first); for the start of a process.
    static void ResetIdCounter(int next);

public slots:
    void OnError(Network::NetworkError error) override;
    void OnDataReadProgress(Network::QByteArrayPtr chunk) override;
    void OnDataReadTimeProgress(qint64 totalTime, qint64 estimateTime) override;
    void OnRequestFinished(Network::QByteArrayPtr chunk) override;
    void OnMetaDataChanged(Network::QHttpResponseHeaderPtr header) override;

signals:
    void requestStarted(Network::HttpRequestPtr);
    void requestFinished(Network::HttpResultPtr);
    void SignalDataReadProgress(Network::HttpResultPtr);
    void abort();
    void SignalFinished(Network::HttpRequestPrivate* request);
    void SignalError(Network::NetworkError error, Network::HttpRequestPrivate* request);

private:
    QHttpResponseHeaderPtr Header();
    void Store(const QByteArrayPtr& chunk);
    HttpResultPtr MakeResult(NetworkError error, qint64 estimate);

    int id_;
    HttpRequestTarget target_;
    QIODevicePtr outputDevice_;
    QIODevicePtr bodyDevice_;
    QByteArrayPtr bodyData_;
    QByteArrayPtr data_;
    QHttpResponseHeaderPtr header_;
    HttpRequestPtr handle_;
    bool aborted_ = false;
    bool started_ = false;
    qint64 totalTime_ = 0;
    qint64 estimateTime_ = 0;
    int method_ = MethodGet;
    bool hasRange_ = false;
    qint64 rangeFrom_ = -1;
    qint64 rangeTo_ = -1;
    qint64 sizeLimit_ = -1;
    QList<QPair<QByteArray, QByteArray>> rawHeaders_;
    bool processed_ = false;
};

} // namespace Network

Q_DECLARE_METATYPE(Network::HttpRequestPtr)
Q_DECLARE_METATYPE(Network::HttpResultPtr)
Q_DECLARE_METATYPE(Network::HttpRequestPrivatePtr)
Q_DECLARE_METATYPE(Network::HttpRequestPrivate*)
