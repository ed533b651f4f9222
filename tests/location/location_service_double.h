/*
 * Keeps the switches in one map and the running providers in another, and lets tests read both
 * directly. Start copies the switched-on providers into the running map and Stop empties it. A
 * switch made between the two takes effect at once, otherwise it waits for the next Start. There
 * is no locking, so the calls and the test's reads belong on one thread.
 */
#pragma once
// A location service for the tests of what sits on top of it: it holds a
// fix the test sets, emits SignalLocationChanged when told, and records the
// provider switches, starts and stops it is asked for.
#include "System/ComponentBase.h"
#include "System/LocationInterfaces.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace location_test {

class ServiceDouble : public System::NVComponentBase, public Location::ILocationService {
    Q_OBJECT
public:
    ServiceDouble() : System::NVComponentBase("LocationService") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Location::ILocationService>(this);
    }
    void Activate() override {}
    void Start() override
    {
        ++starts;
        for (auto& provider : enabled)
            if (provider.second)
                running[provider.first] = true;
    }
    void Stop() override
    {
        ++stops;
        running.clear();
    }
    // Each call is recorded, even one that changes nothing. Switching off drops the provider from
    // the running map at once. Switching on makes it run only while starts outnumber stops: after
    // one Start and one Stop the counts are 1 and 1, so only the switch changes.
    void SetServiceEnabled(const std::string& name, bool value) override
    {
        switches.emplace_back(name, value);
        enabled[name] = value;
        if (!value)
            running.erase(name);
        else if (starts > stops)
            running[name] = true;
    }
    // The count check comes first because operator[] would add an unknown name to the map.
    bool IsServiceEnabled(const std::string& name) override { return enabled.count(name) && enabled[name]; }
    bool IsAnyServiceEnabled() override { return true; }
    bool IsServiceRunning(const std::string& name) override { return running.count(name) && running[name]; }
    bool IsAnyServiceRunning() override
    {
        for (auto& provider : running)
            if (provider.second)
                return true;
        return false;
    }
    bool IsFollowMode() override { return false; }
    nvLocation::Data::Location GetLocation() const override { return location; }
    nvLocation::Data::SignalSourcesSharedPtr GetSignalSources() override { return {}; }

    // A fix of that accuracy (0: none); emitted when emitIt.
    void SetFix(double accuracy, bool emitIt = false)
    {
        // Starting from an empty record leaves every member unset when the accuracy is 0 or less,
        // and keeps nothing of the previous fix.
        location = nvLocation::Data::Location();
        if (accuracy > 0) {
            location.latitude = 55.75;
            location.longitude = 37.61;
            location.accuracy = accuracy;
        }
        // The fix is stored before the signal goes out, so a slot that calls GetLocation gets the
        // same fix as its argument.
        if (emitIt)
            Q_EMIT SignalLocationChanged(location);
    }

    nvLocation::Data::Location location;
    std::map<std::string, bool> enabled{{"GPS", true}, {"DerEzodu", true}};
    std::map<std::string, bool> running;
    std::vector<std::pair<std::string, bool>> switches;
    int starts = 0, stops = 0;

Q_SIGNALS:
    void SignalLocationChanged(nvLocation::Data::Location location);
};

} // namespace location_test
