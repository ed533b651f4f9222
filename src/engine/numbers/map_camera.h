// The map camera of one map view: where it stands above the map, how the map
// is turned and tilted, the map's limits, the screen, and the running flight.
// Every change ends in `place`, which applies the placement rules and
// recomputes the camera view.
#pragma once

#include "engine/numbers/camera_view.h"
#include "engine/numbers/units.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>

namespace vxe {
namespace vxrender {

class MapCamera;

// An animated movement of the camera, shared by the camera and its host.
class IFlightController {
public:
    virtual ~IFlightController() = default;
    // Called by the camera's stopFlight just before it releases the flight.
    virtual void finish() {}
    // `time`: milliseconds elapsed on the host's clock since it received the
    // flight. True while the flight goes on.
    virtual bool step(int32_t time) = 0;

    // Cleared when the camera is destroyed; a flight without camera ends.
    MapCamera* camera = nullptr;
};

using FlightPtr = boost::shared_ptr<IFlightController>;

// The camera's host: hears of every placement and of every flight that starts
// and stops. The default flight handling keeps a copy of the running flight
// and steps it from `tickFlight` with the elapsed time of the engine's
// monotonic real-time clock (vxe::EngineClock::getRealTime).
class ICameraHost {
public:
    virtual ~ICameraHost();
    virtual void cameraChanged(MapCamera* camera) = 0;
    virtual void flightStarted(const FlightPtr& flight);
    virtual void flightStopped();

    // One animation tick: steps the held flight with the milliseconds elapsed
    // since it was received; when the flight reports its end, stops it through
    // its camera. True while a flight is still held afterwards.
    bool tickFlight();
    const FlightPtr& currentFlight() const { return flight_; }

protected:
    FlightPtr flight_;

private:
    uint32_t flightReceivedAt_ = 0;
};

class MapCamera {
public:
    MapCamera(ICameraHost* host, const rect<int>& viewport, fixed dpi, int32_t spaceFactor,
              const box3d<fixed>& bounds, const vector3d<fixed>& startPoint);
    ~MapCamera();
    MapCamera(const MapCamera&) = delete;
    MapCamera& operator=(const MapCamera&) = delete;

    // Ends the running flight; true when one was running.
    bool stopFlight();
    // A zoom step toward (in) or away from the anchor's ground point.
    void zoom(bool in);
    // A glide in a direction of the map plane at the present height.
    void flyTo(const vector2d<fixed>& direction, const fixed& speed, const fixed& braking);
    bool isFlying() const { return static_cast<bool>(flight); }

    bool setAnchorScreenPoint(int32_t x, int32_t y);
    bool moveToScreenPoint(int32_t x, int32_t y);
    bool moveBy(const vector3d<fixed>& delta, fixed t);
    // Either argument may be null: the point then keeps x and y, the scale the height.
    void PlaceTarget(const vector2d<fixed>* point, const fixed* scale);
    void showRect(const rect<fixed>& r, bool resetOrientation);
    void setPosition(const vector3d<fixed>& point, bool clamp);
    void setHeight(fixed height);
    void setRotation(fixed degrees);
    void applyRotation(fixed degrees);
    void setFlatMode(bool flat);
    void setViewport(const rect<int>& viewport, fixed dpi);
    void transformPoint(int32_t& outX, int32_t& outY, const vector3d<fixed>& p);
    // The map point under a screen point; `out` is left as passed when the
    // view ray misses the map plane.
    void screenToMap(vector2d<fixed>& out, int32_t x, int32_t y);

    // Placement (applies the rules and recomputes the view).
    void place();
    fixed tiltForHeight(fixed height) const;
    fixed heightForScale(fixed scale) const;
    fixed scaleForHeight(fixed height) const;
    void fitBounds();
    fixed heightForRect(const rect<fixed>& r, fixed rotationDegrees) const;

    std::unique_ptr<CameraView> view;
    int32_t dpi = 0;
    std::unique_ptr<vxmath::SpaceUnit> spaceUnit;
    std::unique_ptr<vxmath::ScreenUnit> screenUnit;
    std::unique_ptr<vxmath::MapUnit> mapUnit;
    ICameraHost* host = nullptr;
    rect<fixed> viewport;
    box3d<fixed> bounds;
    box3d<fixed> visibleBox;
    vector2d<int> anchorScreen;
    vxmath::ray3r anchorRay;
    vector3d<fixed> anchorGround;
    fixed tilt;
    fixed rotation;
    fixed rotationSin;
    fixed rotationCos;
    fixed scale;
    vector3d<fixed> position;
    vector3d<fixed> groundTarget;
    FlightPtr flight;
    bool anchorHit = false;
    fixed minFar;

private:
    void clampAndTarget(bool clamp);
};

} // namespace vxrender
} // namespace vxe
