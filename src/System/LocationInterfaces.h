#pragma once
// What other modules use of the location services: the current position,
// the location parameters, the determine-location dialog with its custom
// actions, and the geocoder that turns a position into a map point object.
#include "System/ActiveObject.h"

#include <QObject>
#include <QString>
#include <boost/shared_ptr.hpp>

namespace nvLocation {
namespace Data {

// A position fix: latitude and longitude in degrees, accuracy in metres.
struct Location {
    double latitude = 0;
    double longitude = 0;
    double accuracy = 0;
    bool hasLatitude = false;
    bool hasLongitude = false;
    bool hasAccuracy = false;

    bool IsValid() const { return hasLatitude && hasLongitude && hasAccuracy && accuracy > 0; }
};

} // namespace Data
} // namespace nvLocation

namespace Location {

// The location parameters that other modules read, with their defaults.
struct LocationParams {
    // The largest accuracy of a position that counts as precise (5th).
    int preciseAccuracy = 2000;
    // How long the dialog waits for a precise position, in seconds (6th).
    int preciseWait = 30;
    // The nearby radius in hundredths of map units (7th).
    int nearbyRadius = 1500;
    // The smallest and largest radius of the nearby restriction (8th, 9th).
    int nearbyMinRadius = 500;
    int nearbyMaxRadius = 5000;
};

class ILocationService {
public:
    virtual ~ILocationService() = default;
    // True when one of the location sources is usable.
    virtual bool CanDetermineLocation() const = 0;
    virtual nvLocation::Data::Location GetLocation() const = 0;
    virtual LocationParams Params() const { return LocationParams(); }
    // Starts every enabled location source that is not running.
    virtual void Start() {}
    // True when any of the location sources is running.
    virtual bool IsAnySourceRunning() const { return false; }
};

// The dialog that waits for a position. Its object emits
// SignalClosed(bool success, int id) when it closes.
class IDetermineLocDlg {
public:
    // Run once the dialog has a valid position. With WaitsForResult the
    // dialog shows Text() and calls Run with its slot OnActionFinished(int);
    // it closes with (true, id) when the action reports the id.
    class CustomAction {
    public:
        virtual ~CustomAction() = default;
        virtual void Run(QObject* receiver, const char* finishSlot) = 0;
        virtual void Cancel() = 0;
        virtual QString Text() const = 0;
        virtual bool WaitsForResult() const { return true; }
    };
    typedef boost::shared_ptr<CustomAction> CustomActionPtr;

    virtual ~IDetermineLocDlg() = default;
    virtual bool IsOpen() const = 0;
    // Opens the dialog with the accuracy and wait of the location parameters.
    virtual void Open(const CustomActionPtr& action, int accuracy, int wait) = 0;
    virtual QObject* Object() = 0;
};

// Opens the dialog with the default accuracy and wait.
inline void DetermineLocation(IDetermineLocDlg& dialog, const IDetermineLocDlg::CustomActionPtr& action)
{
    const LocationParams params;
    dialog.Open(action, params.preciseAccuracy, params.preciseWait);
}

} // namespace Location

namespace Cartography {

// A position: x and y (longitude and latitude when geographic).
struct Position {
    double x = 0;
    double y = 0;
    int flag = 0;
};

class IGeocoder {
public:
    virtual ~IGeocoder() = default;
    // A new point object for the position; its spatial object is the point
    // on the map.
    virtual System::IActiveObjectPtr MakeGeocodedPoint(const Position& position, int a, int b) = 0;
};

} // namespace Cartography
