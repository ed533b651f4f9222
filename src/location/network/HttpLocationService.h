#pragma once
// The network location providers. HTTPLocationService asks a location
// server over HTTP for the position of the current cell tower and the
// visible Wi-Fi access points, and teaches the server with the GPS position
// while the GPS wins. It decides when requests go out, retries failures
// (4 s doubling to 32 s) and tells its listeners; a derived class writes the
// request, reads the reply and names the server. The requests carry the
// user's identifier and positions: they go only over https, or over plain
// HTTP to a server on this machine; any other address is refused, with a
// log line. CorvaleLocationService is
// the one speaking our own location protocol to "/getlocation".
//
// Timers and elapsed time come from the network clock (network/NetworkClock.h),
// which tests replace. Everything runs on the GUI thread.
#include "location/gps/LocationProviders.h"
#include "location/network/LocationRequest.h"
#include "network/HttpRequest.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <mutex>
#include <string>
#include <vector>

namespace Network {
class ITimer;
}

namespace Location {

class HTTPLocationService : public QObject, public nvLocation::ILocationService {
    Q_OBJECT
public:
    enum RequestKind { KindLocate = 0, KindTeach = 1 };

    HTTPLocationService();
    ~HTTPLocationService() override;

    virtual bool IsTeachingSupported() = 0;
    // Backend identifier -> display name.
    virtual QMap<QString, QString> GetBackends() { return QMap<QString, QString>(); }
    virtual QString GetBackend() { return QString(); }
    // The request body; empty: send nothing.
    virtual QByteArray BuildRequest(int kind) = 0;
    virtual nvLocation::Data::Location ParseReply(const QByteArray& reply, bool& ok) = 0;
    virtual Network::HttpRequestTarget RequestTarget() = 0;

    void AddListener(nvLocation::ILocationServiceListener* listener) override;
    void RemoveListener(nvLocation::ILocationServiceListener* listener) override;
    void Start() override;
    void Stop() override;
    bool IsRunning() override { return running_; }
    void OnLocationAccepted() override;
    void RequestLocation() override;
    void SetEnabled(bool enabled) override;
    bool IsEnabled() override { return enabled_; }
    nvLocation::Data::Location GetLocation() override;
    nvLocation::Data::SignalSourcesSharedPtr GetSignalSources() override;
    void Refresh() override;

    // The GPS provider whose fixes the requests may carry (not owned).
    void SetGpsService(nvLocation::ILocationService* gps) { gps_ = gps; }

    // For tests: the state the algorithms turn on.
    bool IsPending() const { return pending_; }
    bool IsTeaching() const;
    int UnacceptedCount() const { return unaccepted_; }
    bool DataState() const { return dataState_; }
    const Network::ITimer& RelocationTimer() const { return *relocationTimer_; }
    const Network::ITimer& TeachingTimer() const { return *teachingTimer_; }

protected:
    nvLocation::ILocationService* GpsService() const { return gps_; }
    // The last parsed reply is a position.
    bool HasValidLocation() const { return current_.IsValid(); }

private Q_SLOTS:
    void OnRequestFinished(Network::HttpResultPtr result);
    void OnWiFiChanged();
    void OnCellChanged();
    void OnChanged();
    void OnTeachingTimer();
    void OnRelocationTimer();

private:
    void SendRequest(int kind);
    void SetDataState(bool value);
    void ResetRetry();
    void ScheduleRetry();
    void ConnectProviders(bool connectThem);

    std::vector<nvLocation::ILocationServiceListener*> listeners_;
    nvLocation::Data::Location current_;
    mutable std::recursive_mutex lock_;
    bool pending_ = false;
    bool dataState_ = false;
    bool enabled_ = true;
    bool running_ = false;
    bool cellChanged_ = false;
    bool wifiChanged_ = false;
    bool cellChangedSent_ = false;
    bool wifiChangedSent_ = false;
    int unaccepted_ = 0;
    bool again_ = false;
    bool refusedLogged_ = false; // the address was refused, and the log says so
    nvLocation::ILocationService* gps_ = nullptr;
    qint64 lastRequestMs_ = -1; // monotonic; -1: none yet
    Network::ITimer* teachingTimer_ = nullptr;
    Network::ITimer* relocationTimer_ = nullptr;
    Network::HttpRequestPtr request_; // the request under way
};

class CorvaleLocationService : public HTTPLocationService {
    Q_OBJECT
public:
    // "https://location.kelomobile.example/getlocation"
    static QUrl DefaultEndpoint();
    explicit CorvaleLocationService(const QUrl& endpoint = DefaultEndpoint());

    bool IsTeachingSupported() override { return true; }
    QMap<QString, QString> GetBackends() override { return LocationRequestWriter::Backends(); }
    QString GetBackend() override { return writer_.Backend(); }
    bool SetOption(const QString& value) override { return writer_.SetBackend(value); }
    std::string GetName() override { return "DerEzodu"; }
    std::u16string GetDescription() override { return u"HTTP Geolocation Service"; }
    void Start() override;
    void RequestLocation() override;
    void Refresh() override;
    Network::HttpRequestTarget RequestTarget() override { return target_; }
    QByteArray BuildRequest(int kind) override;
    nvLocation::Data::Location ParseReply(const QByteArray& reply, bool& ok) override;

private:
    Network::HttpRequestTarget target_;
    LocationRequestWriter writer_;
};

} // namespace Location
