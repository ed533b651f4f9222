/*
 * Runs one GPS data source at a time and passes its reports on to the registered listeners. Start
 * creates the source the configuration names and waits for it to leave its starting state; from
 * then on the source calls the data object, which stores the latest fix and satellites in the
 * owner and calls the listeners. Three locks split the work: one for the source, one for the
 * stored data, one for the listener list. Configure has to come before Start, which refuses kind
 * 0.
 */
#include "location/gps/GpsReader.h"

#include "location/gps/GpsClock.h"
#include "location/gps/GpsDriverSource.h"
#include "location/gps/SerialGps.h"
#include "unicore/exception.h"

#include <QString>

#include <algorithm>
#include <exception>

namespace nvLocation {

bool IsGpsSourceUsable(const GpsSourceConfig& config)
{
    // The port name is not checked here; a port that cannot be opened shows up only in Start.
    if (config.kind == 1)
        return GPS_WM5::IsGpsApiAvailable();
    return config.kind == 2;
}

LocationServiceGpsData::~LocationServiceGpsData()
{
    // Destroyed here, not with the members: the locks and the flag are declared after the source,
    // so they would be gone before it while its callbacks still use them.
    std::lock_guard<std::recursive_mutex> lock(sourceLock);
    source.reset();
}

void LocationServiceGpsData::OnLocation(const Data::Location& location)
{
    // Fixes are dropped until OnDataState(true); satellite lists are not held back this way.
    if (!forwarding.load())
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(dataLock);
        owner_->location_ = location;
    }
    // Held during the calls, so RemoveListener on another thread returns only after the current
    // round has ended.
    std::lock_guard<std::recursive_mutex> lock(listenerLock);
    for (ILocationServiceListener* listener : owner_->listeners_)
        listener->OnLocationChanged(location, owner_);
}

void LocationServiceGpsData::OnSignalSources(const Data::SignalSources& sources)
{
    {
        std::lock_guard<std::recursive_mutex> lock(dataLock);
        owner_->sources_ = sources;
    }
    std::lock_guard<std::recursive_mutex> lock(listenerLock);
    for (ILocationServiceListener* listener : owner_->listeners_)
        listener->OnSignalSourcesChanged(sources, owner_);
}

void LocationServiceGpsData::OnDataState(bool available)
{
    forwarding.store(available);
    // Listeners hear changes only. Stop clears the flag, so the first true after a restart is
    // reported again.
    if (owner_->dataAvailable_.load() == available)
        return;
    owner_->dataAvailable_.store(available);
    std::lock_guard<std::recursive_mutex> lock(listenerLock);
    for (ILocationServiceListener* listener : owner_->listeners_)
        listener->OnDataStateChanged(available, owner_);
}

void LocationServiceGpsData::OnServiceState(bool running)
{
    // Stop itself tells the listeners about the end, so false is ignored here.
    if (!running)
        return;
    std::lock_guard<std::recursive_mutex> lock(listenerLock);
    for (ILocationServiceListener* listener : owner_->listeners_)
        listener->OnServiceStateChanged(true, owner_);
}

GpsLocationService::GpsLocationService() : data_(new LocationServiceGpsData(this))
{
    location_.accuracy = 0.0;
    location_.verticalAccuracy = 0.0;
}

GpsLocationService::~GpsLocationService()
{
    try {
        // Listeners still registered get their stop call from here, so they must still be alive.
        Stop();
    } catch (...) {
    }
    data_.reset();
    listeners_.clear();
}

void GpsLocationService::Configure(const GpsSourceConfig& config)
{
    data_->config = config;
}

void GpsLocationService::AddListener(ILocationServiceListener* listener)
{
    std::lock_guard<std::recursive_mutex> lock(data_->listenerLock);
    listeners_.push_back(listener);
}

void GpsLocationService::RemoveListener(ILocationServiceListener* listener)
{
    std::lock_guard<std::recursive_mutex> lock(data_->listenerLock);
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    // A listener added twice is called twice, and one removal takes away one entry.
    if (it != listeners_.end())
        listeners_.erase(it);
}

void GpsLocationService::Start()
{
    if (IsRunning())
        return;
    const GpsSourceConfig config = data_->config;
    if (config.kind == 0)
        throw unicore::exception("Incorrect configuration");
    LocationServiceGpsData& data = *data_;
    std::int32_t state = IDataSource::StateFailed;
    try {
        std::lock_guard<std::recursive_mutex> lock(data.sourceLock);
        if (config.kind == 1)
            data.source.reset(new GPS_WM5::GpsWm5Driver(&data));
        else if (config.kind == 2)
            data.source.reset(new GPS_COM::GpsCom(&data, config.portName, config.baudRate));
        else
            throw unicore::exception("Error starting GPS");
        const std::shared_ptr<IGpsClock> clock = GpsClock();
        // Polled with the source lock held, so IsRunning and Stop on other threads wait for the
        // outcome. A source ready after 250 ms is noticed at the fourth poll, after three sleeps.
        while ((state = data.source->GetState()) == IDataSource::StateStarting)
            clock->Sleep(100);
    } catch (const std::exception&) {
        std::lock_guard<std::recursive_mutex> lock(data.sourceLock);
        data.source.reset();
        throw unicore::exception("Error starting GPS");
    }
    if (state == IDataSource::StateRunning)
        return;
    std::string error;
    {
        std::lock_guard<std::recursive_mutex> lock(data.sourceLock);
        // The reason is copied before the source that holds it is destroyed.
        if (data.source)
            error = data.source->GetErrorText();
        data.source.reset();
    }
    throw unicore::exception(error);
}

void GpsLocationService::Stop()
{
    {
        std::lock_guard<std::recursive_mutex> lock(data_->sourceLock);
        // Without a source nothing is reported, so a repeated Stop sends no second notice.
        if (!data_->source)
            return;
        data_->source.reset();
    }
    dataAvailable_.store(false);
    std::lock_guard<std::recursive_mutex> lock(data_->listenerLock);
    for (ILocationServiceListener* listener : listeners_)
        listener->OnServiceStateChanged(false, this);
}

bool GpsLocationService::IsRunning()
{
    std::lock_guard<std::recursive_mutex> lock(data_->sourceLock);
    return data_->source != nullptr;
}

Data::Location GpsLocationService::GetLocation()
{
    std::lock_guard<std::recursive_mutex> lock(data_->dataLock);
    return location_;
}

Data::SignalSourcesSharedPtr GpsLocationService::GetSignalSources()
{
    std::lock_guard<std::recursive_mutex> lock(data_->dataLock);
    // The caller gets its own copy, an empty list rather than a null pointer before the first
    // report.
    return Data::SignalSourcesSharedPtr(new Data::SignalSources(sources_));
}

} // namespace nvLocation
