#pragma once
// The thread-safe GPS reader: a location provider over one GPS data source
// (a serial port or the platform driver), chosen by the configuration its
// owner sets while it is stopped. Its listeners are called on the data
// source's thread.
#include "location/gps/LocationProviders.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace nvLocation {

class GpsLocationService;

// Takes what the data source reports and fans it out to the reader's listeners.
class LocationServiceGpsData : public IGpsListener {
public:
    explicit LocationServiceGpsData(GpsLocationService* owner) : owner_(owner) {}
    ~LocationServiceGpsData() override;

    void OnLocation(const Data::Location& location) override;
    void OnSignalSources(const Data::SignalSources& sources) override;
    void OnDataState(bool available) override;
    void OnServiceState(bool running) override;

    std::unique_ptr<IDataSource> source; // none while stopped
    GpsSourceConfig config;
    GpsLocationService* owner_;
    std::recursive_mutex dataLock;     // current location and signal sources
    std::recursive_mutex listenerLock; // listener list
    std::recursive_mutex sourceLock;   // the data source
    std::atomic<bool> forwarding{false};
};

class GpsLocationService : public ILocationService {
public:
    GpsLocationService();
    ~GpsLocationService() override;

    // Called while stopped.
    void Configure(const GpsSourceConfig& config);

    void AddListener(ILocationServiceListener* listener) override;
    void RemoveListener(ILocationServiceListener* listener) override;
    // Throws unicore::exception with the reason when the source does not start.
    void Start() override;
    void Stop() override;
    bool IsRunning() override;
    void OnLocationAccepted() override {}
    void RequestLocation() override {}
    void SetEnabled(bool enabled) override { enabled_.store(enabled); }
    bool IsEnabled() override { return enabled_.load(); }
    Data::Location GetLocation() override;
    Data::SignalSourcesSharedPtr GetSignalSources() override;
    std::string GetName() override { return "GPS"; }
    std::u16string GetDescription() override { return u"GPS location service"; }

private:
    friend class LocationServiceGpsData;

    Data::SignalSources sources_;
    Data::Location location_;
    std::atomic<bool> dataAvailable_{false};
    std::vector<ILocationServiceListener*> listeners_;
    std::atomic<bool> enabled_{true};
    std::unique_ptr<LocationServiceGpsData> data_;
};

} // namespace nvLocation
