#pragma once
// The location sources behind the location front-end: the provider and
// listener interfaces every source speaks, and what the GPS data sources
// tell the GPS reader.
#include "System/LocationInterfaces.h"

#include <QString>

#include <cstdint>
#include <string>

namespace nvLocation {

class ILocationService;

// Receives a provider's news. Every call names its source.
class ILocationServiceListener {
public:
    virtual ~ILocationServiceListener() = default;
    virtual void OnLocationChanged(const Data::Location& location, ILocationService* source) = 0;
    virtual void OnSignalSourcesChanged(const Data::SignalSources& sources, ILocationService* source) = 0;
    // Whether the source has usable data now.
    virtual void OnDataStateChanged(bool available, ILocationService* source) = 0;
    // The source has started (true) or stopped (false).
    virtual void OnServiceStateChanged(bool enabled, ILocationService* source) = 0;
};

// A location provider. The operations keep this order in every provider.
class ILocationService {
public:
    virtual ~ILocationService() = default;
    virtual void AddListener(ILocationServiceListener* listener) = 0;
    virtual void RemoveListener(ILocationServiceListener* listener) = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() = 0;
    // The location just delivered has been taken as the current position.
    virtual void OnLocationAccepted() = 0;
    // Asks for a position now, afresh.
    virtual void RequestLocation() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() = 0;
    virtual Data::Location GetLocation() = 0;
    // A fresh copy, or an empty pointer when there are none.
    virtual Data::SignalSourcesSharedPtr GetSignalSources() = 0;
    // The short name, a settings key ("GPS", "DerEzodu").
    virtual std::string GetName() = 0;
    virtual std::u16string GetDescription() = 0;
    virtual void Refresh() {}
    virtual bool SetOption(const QString& value)
    {
        (void)value;
        return false;
    }
};

// What a GPS data source reports, on its own thread.
class IGpsListener {
public:
    virtual ~IGpsListener() = default;
    virtual void OnLocation(const Data::Location& location) = 0;
    virtual void OnSignalSources(const Data::SignalSources& sources) = 0;
    // Whether enough satellites are used in the fix.
    virtual void OnDataState(bool available) = 0;
    // The data source has started reading.
    virtual void OnServiceState(bool running) = 0;
};

// A GPS data source: its state (2 starting, 0 running, 1 failed) and the
// reason of a failure. Both are written by the source's thread and polled
// by the owner.
class IDataSource {
public:
    enum { StateRunning = 0, StateFailed = 1, StateStarting = 2 };
    virtual ~IDataSource() = default;
    virtual std::int32_t GetState() = 0;
    virtual std::string GetErrorText() = 0;
};

// Where the GPS reader reads: kind 1 the platform GPS driver, 2 a serial
// port, 0 not configured.
struct GpsSourceConfig {
    std::int32_t kind = 0;
    std::u16string portName;
    std::int32_t baudRate = 0;
};

// Kind 1 when the platform's GPS driver is there, kind 2 always.
bool IsGpsSourceUsable(const GpsSourceConfig& config);

} // namespace nvLocation
