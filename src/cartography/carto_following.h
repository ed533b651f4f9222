#pragma once
// The map's reaction to position fixes: it keeps the position in view,
// turns the map by the course, scales it by the speed and, while moving,
// places the position below the centre so that more of the road ahead
// shows. It stops following while the user handles the map and for a few
// seconds after, follows once unconditionally after "Where am I?", and
// tells the user when the position leaves the map. The view is reached
// through IFollowHost (the map screen); the location service, the
// notification console and the user-input watcher through the registry.
#include "System/LocationInterfaces.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QTimer>

#include <boost/optional.hpp>
#include <QtGlobal>

namespace Cartography {

// Degrees brought into [0, 360): -400 gives 320, 360 gives 0.
double NormalizeMapAngle(double degrees);
// The scale for a speed: 50 per speed unit within 1000..10000; 10000
// without a speed.
int SpeedScale(const boost::optional<double>& speed);

// The camera as the follower reads and sets it, in local map units.
struct FollowCenter {
    double x = 0, y = 0;
    boost::optional<double> rotation;
    boost::optional<int> scale;
};

// A rectangle of local map units, edges included.
struct LocalRect {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool Contains(double x, double y) const { return x >= minX && x <= maxX && y >= minY && y <= maxY; }
};

class IFollowHost {
public:
    virtual ~IFollowHost() = default;
    // The map widget and its map view exist.
    virtual bool HasMapView() = 0;
    virtual bool IsPopupOpen() = 0;
    // The map's bounds in degrees; false when there are none.
    virtual bool GeoBounds(double& minLon, double& minLat, double& maxLon, double& maxLat) = 0;
    // Degrees to local map units; false without a transformation.
    virtual bool GeoToLocal(double lon, double lat, double& x, double& y) = 0;
    virtual LocalRect VisibleRect() = 0;
    // Always with rotation and scale.
    virtual FollowCenter GetCenter() = 0;
    virtual void SetCenter(const FollowCenter& center) = 0;
    // The view item's rectangle in widget coordinates.
    virtual QRectF ViewRect() = 0;
    virtual QPointF MapToScreen(double x, double y) = 0;
    // Places the local map point at the screen point; the view redraws.
    virtual void PlaceMapPointAt(double x, double y, int sx, int sy) = 0;
    // The map screen's state (1: shown).
    virtual int ScreenState() = 0;
    // The view's isometric camera and flat mode; each redraws only when the
    // value changes.
    virtual void SetIsometric(bool on) { (void)on; }
    virtual void SetFlatMode(bool on) { (void)on; }
};

class PositionFollower : public QObject {
    Q_OBJECT
public:
    explicit PositionFollower(IFollowHost* host, QObject* parent = nullptr);

    // The process-wide user-idle wait in seconds (7 until read).
    static int UserIdleWait();
    static void SetUserIdleWait(int seconds);
    // Reads "WaitUserIdleTimeout" of the map screen's entry, once per run.
    static void LoadUserIdleWait();

    bool ShouldFollow(const nvLocation::Data::Location& next, const nvLocation::Data::Location& previous);
    bool IsInsideMap(const nvLocation::Data::Location& location);
    const nvLocation::Data::Location& LastLocation() const { return lastLocation_; }
    QTimer& FollowTimer() { return followTimer_; }
    // Milliseconds of the toolkit clock at the last user action, or none.
    const boost::optional<qint64>& LastUserAction() const { return lastUserAction_; }

    // Turns the map north up when it is turned.
    void SetCartoDefaultMode();
    // The modes the map is shown in: north up unless it turns by the
    // course, and the isometric and flat modes stored for the city (the
    // defaults follow the map project's declared mode, 1 "2D" and 2
    // "Isometric"); the modes are left alone without a project.
    void ApplyEntryModes(bool projectHeld, int declaredMode);
    // The frame was hidden: the follow window ends.
    void StopFollowWindow() { followTimer_.stop(); }

public Q_SLOTS:
    void OnSignalLocationChanged(nvLocation::Data::Location location);
    void OnSignalLocationStateChanged(bool available);
    void OnSignalWhereI(int waitTimeout);
    void OnUserAction();

private:
    void NotifyOutOfMap();

    IFollowHost* host_;
    nvLocation::Data::Location lastLocation_;
    boost::optional<qint64> lastUserAction_;
    QTimer followTimer_;
};

} // namespace Cartography
