#pragma once
// The platform GPS driver as a GPS data source: a worker thread reads the
// driver's position record whenever the driver signals new data and turns
// it into a position, a satellite list and the data state.
#include "location/gps/LocationProviders.h"
#include "platform/gps_driver.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace nvLocation {
namespace GPS_WM5 {

// Whether the platform's GPS driver is there.
bool IsGpsApiAvailable();

// What one position record says.
struct DriverReading {
    Data::Location location;     // accuracy and verticalAccuracy 0.0 unless given
    Data::SignalSources satellites;
    bool hasDataState = false;   // the satellite counts are valid
    bool dataState = false;      // more than 3 satellites used
    bool reportLocation = false; // a position field is valid
    bool reportSatellites = false;
};

// Reads the 344-byte record (little-endian); receivedAt is left 0.
DriverReading DecodePositionRecord(const platform::GpsPositionRecord& record);

class GpsWm5Driver : public IDataSource {
public:
    explicit GpsWm5Driver(IGpsListener* listener);
    ~GpsWm5Driver() override;

    std::int32_t GetState() override { return state_.load(); }
    std::string GetErrorText() override { return errorText_.load(); }

private:
    void Fail(const char* text);
    void Run();

    std::atomic<std::int32_t> state_{StateStarting};
    std::atomic<const char*> errorText_{""};
    IGpsListener* listener_ = nullptr;

    // The driver link.
    std::unique_ptr<platform::IGpsDevice> device_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool newData_ = false;
    std::thread worker_;
};

} // namespace GPS_WM5
} // namespace nvLocation
