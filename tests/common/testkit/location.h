#pragma once
// The position service, the geocoder and the dialog that waits for a
// position as components that only keep what they are told and asked, for
// tests of what searches, measures or starts positioning from the user's
// place.
#include "System/ComponentBase.h"
#include "System/LocationInterfaces.h"
#include "System/NearbyInterfaces.h"
#include "testkit/reference_point.h"

#include <array>
#include <vector>

namespace testkit {

// Gives the fix it holds (by default none); Start runs its sources until a
// test says they stopped.
class FakeLocationService : public System::NVComponentBase, public Location::ILocationService {
public:
    FakeLocationService() : System::NVComponentBase("LocationService") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Location::ILocationService>(this);
    }
    void Activate() override {}
    nvLocation::Data::Location GetLocation() const override { return location; }
    void Start() override
    {
        ++starts;
        running = true;
    }
    void Stop() override { running = false; }
    void SetServiceEnabled(const std::string&, bool) override {}
    bool IsServiceEnabled(const std::string&) override { return true; }
    bool IsAnyServiceEnabled() override { return true; }
    bool IsServiceRunning(const std::string&) override { return running; }
    bool IsAnyServiceRunning() override { return running; }
    bool IsFollowMode() override { return false; }
    nvLocation::Data::SignalSourcesSharedPtr GetSignalSources() override
    {
        return nvLocation::Data::SignalSourcesSharedPtr();
    }
    // A fix of the accuracy at the place (accuracy 0: no fix).
    void SetAccuracy(double accuracy, double latitude = 55.75, double longitude = 37.61)
    {
        location = nvLocation::Data::Location();
        if (accuracy <= 0)
            return;
        location.latitude = latitude;
        location.longitude = longitude;
        location.accuracy = accuracy;
    }

    nvLocation::Data::Location location;
    bool running = false;
    int starts = 0; // calls of Start
};

// Puts every position at one place of the map (at) and keeps what it was asked.
class FakeGeocoder : public System::NVComponentBase, public Cartography::IGeocoder {
public:
    FakeGeocoder() : System::NVComponentBase("Geocoder") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Cartography::IGeocoder>(this);
    }
    void Activate() override {}
    System::IActiveObjectPtr MakeGeocodedPoint(const Cartography::Position& position, int a, int b) override
    {
        asked.push_back({position.x, position.y, double(a), double(b)});
        return System::IActiveObjectPtr(new PointObject(at));
    }

    System::SpatialPoint at;
    std::vector<std::array<double, 4>> asked; // x, y and the two further arguments
};

// Opens when asked and closes when the test says, with the outcome it is
// given; or when the action it was given reports that it has finished.
class FakeLocationDialog : public System::NVComponentBase, public Location::IDetermineLocDlg {
    Q_OBJECT
public:
    FakeLocationDialog() : System::NVComponentBase("DetermineLocDlg") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Location::IDetermineLocDlg>(this);
    }
    void Activate() override {}
    bool IsOpen() override { return open; }
    void Determine(int accuracy, int wait, const CustomActionPtr& a) override
    {
        open = true;
        action = a;
        ++opens;
        lastAccuracy = accuracy;
        lastWait = wait;
    }
    void Close(bool success, int id = 0)
    {
        open = false;
        Q_EMIT SignalClosed(success, id);
    }

    bool open = false;
    int opens = 0, lastAccuracy = 0, lastWait = 0;
    CustomActionPtr action; // the last one it was opened with

Q_SIGNALS:
    void SignalClosed(bool success, int id);

public Q_SLOTS:
    void OnActionFinished(int id) { Close(true, id); }
};

} // namespace testkit
