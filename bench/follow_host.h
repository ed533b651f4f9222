/*
 * Lets a bench drive the follower against a real view without the map screen. ViewFollowHost turns
 * degrees into scene units through a rectangle captured once, while the centre, rotation, scale
 * and visible rectangle are read from the view on each call, so moving the view does not shift the
 * mapping. The service and the console answer with constants and keep no state of their own. Their
 * constructors only pass on a name; Initialize() has to run before either is registered as a
 * component and under its interface.
 */
#pragma once
// Following a position on a bench's map view: the map screen's side of the
// follower over a view (degrees of a 1 x 1 degree box mapped linearly onto
// the view's visible rectangle), and the location service and notification
// console the follower asks for, always running and silent.
#include "System/ComponentBase.h"
#include "System/LocationInterfaces.h"
#include "System/NotificationInterfaces.h"
#include "cartography/carto_following.h"
#include "cartography/carto_view.h"

namespace bench_follow {

class ViewFollowHost : public Cartography::IFollowHost {
public:
    // The box's centre at (lon0, lat0); the view of width x height pixels.
    ViewFollowHost(nvCarto::CartoView& view, int width, int height, double lon0, double lat0)
        : view_(view), width_(width), height_(height), lon0_(lon0), lat0_(lat0)
    {
        // Taken once, so the view must already have its starting position and scale here. Reading
        // it again after SetCenter() would make the same degrees land on another scene point.
        const vxe::rect<vxe::fixed> r = view.GetVisibleRect();
        x0 = r.minX.toFloat(), y0 = r.minY.toFloat(), x1 = r.maxX.toFloat(), y1 = r.maxY.toFloat();
    }
    bool HasMapView() override { return true; }
    bool IsPopupOpen() override { return false; }
    bool GeoBounds(double& minLon, double& minLat, double& maxLon, double& maxLat) override
    {
        minLon = lon0_ - 0.5, minLat = lat0_ - 0.5, maxLon = lon0_ + 0.5, maxLat = lat0_ + 0.5;
        return true;
    }
    bool GeoToLocal(double lon, double lat, double& x, double& y) override
    {
        // The box's west edge falls on x0 and its east edge on x1: with lon0_ 30, longitude 30.25
        // gives 0.75 of the width. Nothing is clamped, so positions outside the box extend the
        // same line beyond the rectangle.
        x = x0 + (lon - lon0_ + 0.5) * (x1 - x0);
        y = y0 + (lat - lat0_ + 0.5) * (y1 - y0);
        return true;
    }
    Cartography::LocalRect VisibleRect() override
    {
        const vxe::rect<vxe::fixed> r = view_.GetVisibleRect();
        return Cartography::LocalRect{r.minX.toFloat(), r.minY.toFloat(), r.maxX.toFloat(), r.maxY.toFloat()};
    }
    Cartography::FollowCenter GetCenter() override
    {
        const nvCarto::ViewState s = view_.GetViewState();
        Cartography::FollowCenter c;
        c.x = s.x.toFloat(), c.y = s.y.toFloat();
        c.rotation = s.rotation;
        c.scale = s.scale;
        return c;
    }
    void SetCenter(const Cartography::FollowCenter& c) override
    {
        // Starts from the current state so that whatever the follower leaves out keeps its value;
        // rotation and scale are written only when set.
        nvCarto::ViewState s = view_.GetViewState();
        s.x = vxe::fixed::fromFloat(float(c.x));
        s.y = vxe::fixed::fromFloat(float(c.y));
        if (c.rotation)
            s.rotation = *c.rotation;
        if (c.scale)
            s.scale = *c.scale;
        view_.SetViewState(s);
    }
    QRectF ViewRect() override { return QRectF(0, 0, width_, height_); }
    QPointF MapToScreen(double x, double y) override
    {
        int32_t sx = 0, sy = 0;
        view_.MapToScreen(vxe::vector3d<vxe::fixed>(float(x), float(y), 0.0f), sx, sy);
        return QPointF(sx, sy);
    }
    void PlaceMapPointAt(double x, double y, int sx, int sy) override
    {
        view_.PlaceMapPointAt(vxe::vector3d<vxe::fixed>(float(x), float(y), 0.0f), sx, sy);
    }
    int ScreenState() override { return 1; }

    // The visible rectangle when the host was made, in scene units.
    double x0 = 0, y0 = 0, x1 = 1, y1 = 1;

private:
    // Held by reference: the view must outlive the host.
    nvCarto::CartoView& view_;
    // Fixed at construction, so ViewRect() does not follow a later resize of the view.
    int width_, height_;
    double lon0_, lat0_;
};

class RunningService : public System::NVComponentBase, public Location::ILocationService {
public:
    RunningService() : System::NVComponentBase("LocationService") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Location::ILocationService>(this);
    }
    void Activate() override {}
    void Start() override {}
    void Stop() override {}
    void SetServiceEnabled(const std::string&, bool) override {}
    bool IsServiceEnabled(const std::string&) override { return true; }
    bool IsAnyServiceEnabled() override { return true; }
    bool IsServiceRunning(const std::string&) override { return true; }
    bool IsAnyServiceRunning() override { return true; }
    bool IsFollowMode() override { return true; }
    // A default-constructed location on every call, so this service never supplies a position of
    // its own.
    nvLocation::Data::Location GetLocation() const override { return nvLocation::Data::Location(); }
    nvLocation::Data::SignalSourcesSharedPtr GetSignalSources() override
    {
        return nvLocation::Data::SignalSourcesSharedPtr();
    }
};

class SilentConsole : public System::NVComponentBase, public INotificationConsole {
public:
    SilentConsole() : System::NVComponentBase("NotificationConsole") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<INotificationConsole>(this);
    }
    void Activate() override {}
    // Every notification gets the same id, 0, which is enough because removal ignores its
    // argument.
    int AddNotification(const Notification&) override { return 0; }
    void RemoveNotification(int) override {}
    void ClearNotifications() override {}
};

} // namespace bench_follow
