#pragma once
// The HTTP client component ("HttpClient"): creates and sends every HTTP
// request of the system under the user's connection permission, the setting
// "ConnectionPermission" of the group "Network":
//   1 never, 10 refused until further notice: requests end with error 8;
//   20 ask: requests wait while the connection dialog asks the user;
//   30 allowed for a while, 40 allowed (default): requests are sent.
// The temporary values 10 and 30 fall back to 20 after three hours, when
// the device becomes inactive and at the next start. Any other value holds
// requests without asking.
#include "System/ComponentBase.h"
#include "System/SettingsPages.h"
#include "network/HttpClientPrivate.h"
#include "network/IHttpClient.h"
#include "network/NetworkClock.h"
#include "network/NetworkSettings.h"

#include <QList>
#include <QPointer>

#include <map>

namespace Network {

class HttpClient : public System::NVComponentBase, public IHttpClient, public Mine::ISettingsMember {
    Q_OBJECT

public:
    static const int kSessionMs = 10800000;

    HttpClient();
    ~HttpClient() override;

    void Initialize() override;
    void Activate() override;
    void Deactivate() override;

    IHttpRequestPtr CreateRequest(const HttpRequestTarget& target, const QIODevicePtr& output) override;
    void PostData(const IHttpRequestPtr& request, const QByteArrayPtr& body) override;
    void PostDevice(const IHttpRequestPtr& request, const QIODevicePtr& body) override;
    void Get(const IHttpRequestPtr& request) override;
    void Head(const IHttpRequestPtr& request) override;
    void AbortAll() override;
    void SetConnectionPermission(int value, bool onlyRaise) override;
    void ForceConnect() override;

    Mine::ISettingsWidgetPtr CreateSettingsWidget(const std::string& memberName) override;

    // For the tests and the benchmark.
    HttpClientPrivate* Transport() const { return transport_; }
    ITimer* PermissionTimer() const { return permissionTimer_; }
    int QueuedCount() const { return queue_.size(); }
    int RunningCount() const { return static_cast<int>(running_.size()); }
    InternetConnectionRequest* OpenDialog() const { return dialog_.data(); }

signals:
    void SignalDataReadProgress(qint64 bytes);
    void SignalConnectionForbidden(Network::NetworkError);
    void SignalConnectionAllowed();
    void SignalProcess(Network::HttpRequestPrivatePtr);
    void SignalAbort();
    void ForcedConnectDecided(bool allowed);
    void SignalAboutToShowConnectDlg();

public slots:
    void OnApplicationAboutToClose();
    void OnForcedDecisionMade(Network::ConnectionPermission cp);

private slots:
    void OnCheckConnectionPermission();
    void OnSignalProcess(Network::HttpRequestPrivatePtr request);
    void OnDataReadProgress(qint64 bytes_received);
    void OnSignalFinished(Network::HttpRequestPrivate* request);
    void OnSignalError(Network::NetworkError error, Network::HttpRequestPrivate* request);
    void OnSessionTimer();
    void OnActivate(bool active);
    void OnConnectionAllowed();
    void OnConnectionForbidden(Network::NetworkError error);
    void OnConnectionLater();

private:
    void Submit(const IHttpRequestPtr& request, int method);
    void CheckPermission(const QString& reason);
    void Start(const HttpRequestPrivatePtr& request);
    void Release(HttpRequestPrivate* request);
    // The stored permission; false without a settings entry.
    bool ReadPermission(int* value, bool withDefault = true);
    void WritePermission(int value);

    HttpClientPrivate* transport_ = nullptr;
    std::map<HttpRequestPrivate*, HttpRequestPrivatePtr> running_;
    QList<HttpRequestPrivatePtr> queue_;
    QPointer<InternetConnectionRequest> dialog_;
    ITimer* permissionTimer_;
};

} // namespace Network
