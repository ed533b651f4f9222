#pragma once
// What other modules use of the location services: the current position,
// the location parameters, the determine-location dialog with its custom
// actions, and the geocoder that turns a position into a map point object.
#include "System/ActiveObject.h"
#include "System/MapInterfaces.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace nvLocation {
namespace Data {

// A position fix. Every member but receivedAt may be unset; an unset member
// carries no value. Times are variant (OLE automation) dates.
struct Location {
    boost::optional<double> latitude;         // degrees, WGS-84, south negative
    boost::optional<double> longitude;        // degrees, west negative
    boost::optional<double> altitude;         // metres above sea level
    boost::optional<double> course;           // degrees clockwise from true north
    boost::optional<double> speed;            // km/h
    boost::optional<double> time;             // UTC time of the fix
    boost::optional<double> accuracy;         // horizontal radius, metres
    boost::optional<double> verticalAccuracy; // metres
    double receivedAt = 0;                    // local time of receipt; 0: none

    Location() { Reset(); }
    Location(const Location&) = default;
    Location& operator=(const Location&) = default;

    void Reset()
    {
        latitude = boost::none;
        longitude = boost::none;
        altitude = boost::none;
        course = boost::none;
        speed = boost::none;
        time = boost::none;
        accuracy = boost::none;
        verticalAccuracy = boost::none;
        receivedAt = 0;
    }
    // A position: latitude, longitude and an accuracy above 0.
    bool IsValid() const { return latitude && longitude && accuracy && *accuracy > 0; }
    // Metres to another fix; 0 when either is not valid.
    double DistanceTo(const Location& other) const;
};

// One received signal source (a GPS satellite).
struct SignalSource {
    std::u16string id; // the satellite number in decimal; empty when not named
    int kind = 0;
    boost::optional<int> elevation; // degrees above the horizon
    boost::optional<int> azimuth;   // degrees clockwise from north
    boost::optional<double> extra;
    boost::optional<int> snr; // dB
    bool used = false;        // used in the current fix
};

typedef std::vector<SignalSource> SignalSources;
typedef boost::shared_ptr<SignalSources> SignalSourcesSharedPtr;

} // namespace Data

// An angle in degrees brought into [-180, 180].
inline double NormalizeAngle(double angle)
{
    while (angle < -180.0)
        angle += 360.0;
    while (angle > 180.0)
        angle -= 360.0;
    return angle;
}

// Metres between two points given in degrees, longitude first, on a sphere
// of 6378100 m radius.
inline double EquirectangularDistance(double lon1, double lat1, double lon2, double lat2)
{
    const double dLon = NormalizeAngle(lon1 - lon2);
    const double dLat = NormalizeAngle(lat1 - lat2);
    const double meanLat = (lat1 + lat2) * 0.5 * 0.017453292519943295;
    const double x = std::cos(meanLat) * dLon;
    return std::sqrt(dLat * dLat + x * x) * 111318.84502145034;
}

inline double Data::Location::DistanceTo(const Location& other) const
{
    if (!IsValid() || !other.IsValid())
        return 0;
    return EquirectangularDistance(*longitude, *latitude, *other.longitude, *other.latitude);
}

} // namespace nvLocation

Q_DECLARE_METATYPE(nvLocation::Data::Location)

namespace Location {

// The fixed tuning numbers of location determination, shared by the
// location, search, directory and map code. Read through GetLocationParams;
// nobody writes them.
struct LocationParams {
    int maxNetworkAccuracy = 100000;     // m: bound of a network reply's accuracy
    int preciseFixAccuracy = 1000;       // m: the map treats fixes up to this as precise
    int usableFixAccuracy = 2000;        // m: a fix usable for nearby search; the dialog's goal
    int determineTimeout = 30;           // s: the determine-location dialog's limit
    int nearbyRadius = 1500;             // m: "What nearby?" radius
    int nearbyMinRadius = 500;           // m
    int nearbyMaxRadius = 5000;          // m
    int teachMaxGpsAccuracy = 250;       // m: a GPS fix sent along with a request
    int minAccuracyGps = 1;              // m: lower bounds of a reply's accuracy by reference
    int minAccuracyWifi = 10;
    int minAccuracyCell = 50;
    int minAccuracyIp = 10;
    int minAccuracyOther = 10;
    int defaultNetworkAccuracy = 1000;   // m: a reply without accuracy
    int accuracyDecayStep = 7;           // s: one step of an ageing fix's growth; 0: no ageing
    int accuracyDecayAmount = 150;       // m per step
    int accuracyDecaySpeed = 60;         // km/h: above it the growth scales with speed
    int maxExtrapolationAge = 60;        // s: the oldest fix moved along its course
    int followTimeout = 10;              // s: follow-mode driver
    int activityTimeout = 60;            // s: stop after deactivation
    int teachCountThreshold = 2;         // unaccepted deliveries that start teaching
    int requestRepeatInterval = 5;       // s
    int requestRepeatIntervalSecond = 10; // s
    int teachingPeriod = 30;             // s; 0 or less: no teaching timer
    int teachMinDistance = 10;           // m
    int retryInitialInterval = 2;        // s
    int retryMaxInterval = 32;           // s
    int maxAccuracyRadius = 2000;        // m: the largest accuracy circle
    double defaultMinSpeed = 2.0;        // km/h
};

// The one process-wide block, filled on first use.
inline const LocationParams& GetLocationParams()
{
    static const LocationParams params;
    return params;
}

// The location front-end: starts and stops the location providers, keeps
// the current position and tells of it. Its component emits
// SignalLocationChanged(nvLocation::Data::Location),
// SignalLocationSignalSourcesChanged(nvLocation::Data::SignalSourcesSharedPtr),
// SignalLocationDataStateChanged(bool available),
// SignalServiceStateChanged(bool enabled) and SignalButtonWhereIPressed(int).
class ILocationService {
public:
    virtual ~ILocationService() = default;
    // Starts every enabled provider that is not running.
    virtual void Start() = 0;
    // Stops every provider and forgets the position.
    virtual void Stop() = 0;
    // Providers by name ("GPS", "DerEzodu"); the choice is stored.
    virtual void SetServiceEnabled(const std::string& name, bool enabled) = 0;
    virtual bool IsServiceEnabled(const std::string& name) = 0;
    virtual bool IsAnyServiceEnabled() = 0;
    virtual bool IsGpsEnabled() { return IsServiceEnabled("GPS"); }
    virtual bool IsServiceRunning(const std::string& name) = 0;
    virtual bool IsAnyServiceRunning() = 0;
    virtual bool IsFollowMode() = 0;
    virtual bool SetServiceOption(const std::string& name, const QString& value)
    {
        (void)name;
        (void)value;
        return false;
    }
    virtual void Refresh() {}
    virtual nvLocation::Data::Location GetLocation() const = 0;
    virtual nvLocation::Data::SignalSourcesSharedPtr GetSignalSources() = 0;

    // The names the search and directory screens use.
    bool CanDetermineLocation() { return IsAnyServiceEnabled(); }
    bool IsAnySourceRunning() { return IsAnyServiceRunning(); }
    const LocationParams& Params() const { return GetLocationParams(); }
};

// The dialog that waits for a position good enough for the caller. Its
// object emits SignalClosed(bool success, int id) when it closes.
class IDetermineLocDlg {
public:
    // What the caller wants done once the position is good enough. With
    // runsInDialog the dialog shows GetText() and calls Start with itself and
    // its slot OnActionFinished(int); it closes with (true, id) when the
    // action reports the id. Without, Start is called with no receiver and
    // the dialog closes at once.
    class CustomAction {
    public:
        explicit CustomAction(bool inDialog = true) : runsInDialog(inDialog) {}
        virtual ~CustomAction() = default;
        // receiver and slot may be null.
        virtual void Start(QObject* receiver, const char* slot) = 0;
        virtual void Cancel() = 0;
        virtual QString GetText() = 0;

        bool runsInDialog;
    };
    typedef boost::shared_ptr<CustomAction> CustomActionPtr;

    virtual ~IDetermineLocDlg() = default;
    // Answers at once when the current fix is within accuracyGoal metres,
    // else waits up to timeLimit seconds in a box. action may be empty.
    virtual void Determine(int accuracyGoal, int timeLimit, const CustomActionPtr& action) = 0;
    virtual bool IsOpen() = 0;

    // Connects a signal of the dialog's object to a receiver's slot.
    static bool Connect(IDetermineLocDlg* dialog, const char* signal, const QObject* receiver, const char* slot,
                        Qt::ConnectionType type = Qt::AutoConnection)
    {
        QObject* object = dynamic_cast<QObject*>(dialog);
        return object && QObject::connect(object, signal, receiver, slot, type);
    }
    static bool Disconnect(IDetermineLocDlg* dialog, const char* signal, const QObject* receiver, const char* slot)
    {
        QObject* object = dynamic_cast<QObject*>(dialog);
        return object && QObject::disconnect(object, signal, receiver, slot);
    }
};

// Asks the dialog with the usable accuracy and the wait of the location
// parameters.
inline void DetermineLocation(IDetermineLocDlg& dialog, const IDetermineLocDlg::CustomActionPtr& action)
{
    const LocationParams& params = GetLocationParams();
    dialog.Determine(params.usableFixAccuracy, params.determineTimeout, action);
}

} // namespace Location

namespace Cartography {

class IGeocoder {
public:
    virtual ~IGeocoder() = default;
    // A new point object for the position; its spatial object is the point
    // on the map.
    virtual System::IActiveObjectPtr MakeGeocodedPoint(const Position& position, int a, int b) = 0;
};

} // namespace Cartography
