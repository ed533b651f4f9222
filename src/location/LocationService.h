#pragma once
// The location service: the one component through which the system learns
// the user's position. It owns the location providers, starts and stops
// them, passes on the fixes of the best one, follows the device's screen
// and the application's activation (stopping the providers a minute after
// the user stops looking), and drives the map's "Where am I?" button.
#include "System/ComponentBase.h"
#include "System/LocationInterfaces.h"
#include "System/SettingsPages.h"
#include "location/gps/LocationProviders.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(nvLocation::Data::SignalSourcesSharedPtr)
Q_DECLARE_METATYPE(std::string)

namespace Location {

// The "Where am I?" button's follow mode with its notices.
class FollowModeDriver : public QObject {
    Q_OBJECT
public:
    FollowModeDriver();
    virtual bool IsFollowMode() { return followMode_; }
    const QTimer& DeterminationTimer() const { return determinationTimer_; }
    int NoticeId() const { return noticeId_; }

Q_SIGNALS:
    void SignalButtonWhereIPressed(int interval);

public Q_SLOTS:
    void OnFollowModeChanged();
    void OnSignalMoveToLocation();

private Q_SLOTS:
    void OnSignalLocationChanged(nvLocation::Data::Location location);
    void OnSignalLocationDataStateChanged(bool available);
    void OnSignalServiceStateChanged(bool enabled);
    void OnSignalStartServiceError(std::string serviceName);
    void OnLocationDeterminationTimeout();

private:
    void Announce();
    void RemoveNotice();
    int AddNotice(const char* text, int seconds, int hold);
    static bool CurrentIsNetwork();

    int noticeId_ = -1;
    QTimer determinationTimer_;
    bool followMode_ = false;
};

class LocationService : public System::NVComponentBase,
                        public nvLocation::ILocationServiceListener,
                        public ILocationService,
                        public Mine::ISettingsMember {
    Q_OBJECT
public:
    LocationService();
    ~LocationService() override;

    void Initialize() override;
    void Activate() override;
    void Deactivate() override {}

    void Start() override;
    void Stop() override;
    void SetServiceEnabled(const std::string& name, bool enabled) override;
    bool IsServiceEnabled(const std::string& name) override;
    bool IsAnyServiceEnabled() override;
    bool IsServiceRunning(const std::string& name) override;
    bool IsAnyServiceRunning() override;
    bool IsFollowMode() override;
    bool SetServiceOption(const std::string& name, const QString& value) override;
    void Refresh() override;
    nvLocation::Data::Location GetLocation() const override { return current_; }
    nvLocation::Data::SignalSourcesSharedPtr GetSignalSources() override;

    // The GPS page of the "Map and Navigation" settings screen.
    Mine::ISettingsWidgetPtr CreateSettingsWidget(const std::string& memberName) override;

    void OnLocationChanged(const nvLocation::Data::Location& location, nvLocation::ILocationService* source) override;
    void OnSignalSourcesChanged(const nvLocation::Data::SignalSources& sources,
                                nvLocation::ILocationService* source) override;
    void OnDataStateChanged(bool available, nvLocation::ILocationService* source) override;
    void OnServiceStateChanged(bool, nvLocation::ILocationService*) override {}

    // The provider whose fixes are passed on (none before the first fix).
    nvLocation::ILocationService* CurrentProvider() const { return currentProvider_; }
    const QTimer& ActivityTimer() const { return activityTimer_; }
    std::shared_ptr<FollowModeDriver> Driver() const { return driver_; }
    double MinimumSpeed() const { return minimumSpeed_; }

Q_SIGNALS:
    void SignalLocationChanged(nvLocation::Data::Location location);
    void SignalLocationSignalSourcesChanged(nvLocation::Data::SignalSourcesSharedPtr signalSources);
    void SignalLocationDataStateChanged(bool available);
    void SignalServiceStateChanged(bool enabled);
    void SignalButtonWhereIPressed(int interval);
    void SignalStartServiceError(std::string serviceName);

public Q_SLOTS:
    void OnScreenStatus(bool on);
    void OnApplicationActivation(bool active);
    void OnApplicationQuit();

private Q_SLOTS:
    void OnApplicationActivityStatusChanged();

protected:
    // The providers, GPS first (tests give their own).
    virtual std::vector<std::shared_ptr<nvLocation::ILocationService>> CreateProviders();

private:
    nvLocation::ILocationService* Find(const std::string& name) const;
    void UpdateServiceState();
    bool StartProvider(nvLocation::ILocationService& provider);
    void ActivityChanged(bool value);

    std::vector<std::shared_ptr<nvLocation::ILocationService>> providers_;
    nvLocation::ILocationService* currentProvider_ = nullptr;
    nvLocation::Data::Location current_;
    bool serviceRunning_ = false;
    bool suspended_ = false;
    bool screenOn_ = true;
    bool applicationActive_ = true;
    double minimumSpeed_ = 2.0;
    std::shared_ptr<FollowModeDriver> driver_;
    QTimer activityTimer_;
};

// The interface Location::ITracking that the activity evaluation asks: no
// component of this system implements it.
class ITracking {
public:
    virtual ~ITracking() = default;
    virtual bool IsTracking() = 0;
};

} // namespace Location
