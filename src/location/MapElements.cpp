/*
 * Turns readings of the location service into two map markers. MapElementLocation stores a reading
 * in OnLocationChanged, and Update converts it to map coordinates and signals the point with its
 * accuracy radius. MapElementAccuracy receives that signal and builds the rectangle that bounds
 * the circle. Hiding takes the same path: with shown_ false, Update sends no point and radius 0,
 * which clears the circle as well. Both elements make their connections in Activate.
 */
#include "location/MapElements.h"

#include "core/CoordinateTransformation.h"
#include "core/Theme.h"
#include "System/SpatialObject.h"

#include <QObject>

#include <cmath>

namespace Location {

MapElementLocation::MapElementLocation() : System::NVComponentBase("MapElementLocation")
{
    // The connections name these types as text, and Qt can queue such an argument just when its
    // type is registered under that name.
    qRegisterMetaType<spatial::LocalPoint>("spatial::LocalPoint");
    qRegisterMetaType<spatial::LocalUnit>("spatial::LocalUnit");
}

void MapElementLocation::Initialize()
{
    RegisterComponent();
    RegisterInterface<MapElementLocation>(this);
    RegisterInterfaceAndNames<Cartography::IMapElement>(this, {"location_service_depend"});
}

void MapElementLocation::Activate()
{
    boost::shared_ptr<ILocationService> service = Resolve<ILocationService>();
    QObject* object = service ? dynamic_cast<QObject*>(service.get()) : nullptr;
    if (!object)
        return;
    connect(object, SIGNAL(SignalLocationChanged(nvLocation::Data::Location)), this,
            SLOT(OnLocationChanged(nvLocation::Data::Location)));
    connect(object, SIGNAL(SignalLocationDataStateChanged(bool)), this, SLOT(OnLocationDataStateChanged(bool)));
    connect(object, SIGNAL(SignalServiceStateChanged(bool)), this, SLOT(OnServiceStateChanged(bool)));
}

bool MapElementLocation::InsideMap(double longitude, double latitude)
{
    boost::shared_ptr<Cartography::ICartoView> view = Resolve<Cartography::ICartoView>();
    if (!view)
        return false;
    const Cartography::MapBounds b = view->GetMapBounds(Cartography::ICartoView::Geographic);
    return b.minX <= longitude && b.minY <= latitude && longitude <= b.maxX && latitude <= b.maxY;
}

void MapElementLocation::OnLocationChanged(nvLocation::Data::Location location)
{
    bool moved = true;
    const bool valid = location.IsValid();
    if (valid) {
        // A valid reading counts as a move when the new or the previous position lies on the map,
        // or when a map point exists. The old position must be tested before the next lines
        // overwrite it: an arrow that leaves the map still needs an update.
        moved = InsideMap(*location.longitude, *location.latitude) ||
                (hasPosition_ && InsideMap(longitude_, latitude_)) || mapPoint_;
        longitude_ = *location.longitude;
        latitude_ = *location.latitude;
        hasPosition_ = true;
    }
    // Course, accuracy and speed are taken from an invalid reading as well, so a value absent
    // there clears the former one.
    course_ = location.course;
    accuracy_ = location.accuracy;
    speed_ = location.speed;
    if ((valid || course_) && moved) {
        shown_ = true;
        Update();
    }
}

void MapElementLocation::Update()
{
    spatial::LocalPoint point;
    spatial::LocalUnit radius = 0;
    if (shown_) {
        // Dropped before the conversion: if GeoToLocal fails, the method returns without a signal
        // and IsVisible answers false. While the arrow is hidden the old point is kept, and
        // OnLocationChanged still counts it as a reason to update.
        mapPoint_.reset();
        if (boost::shared_ptr<Core::ICoordinateTransformationGeo> geo = Resolve<Core::ICoordinateTransformationGeo>()) {
            Core::GeoPoint in;
            in.longitude = longitude_;
            in.latitude = latitude_;
            Core::LocalPoint out;
            if (!geo->GeoToLocal(in, out))
                return;
            point.x = out.x;
            point.y = out.y;
            mapPoint_.reset(new System::SpatialObject(System::SpatialPoint(out.x, out.y)));
        }
        if (accuracy_) {
            // One unit of accuracy makes 100 map units, so 12.5 becomes 1250. The comparison comes
            // before the cast because a double beyond the 32-bit range has no defined conversion.
            const double units = *accuracy_ * 100.0;
            radius = units >= 2147483647.0 ? 2147483647 : spatial::LocalUnit(units);
        }
    }
    Q_EMIT SignalAccuracyChanged(point, radius);
    Q_EMIT SignalUpdate(GetId());
}

void MapElementLocation::SetEnabled(bool enable)
{
    // Enabling just repeats the current state. shown_ becomes true in OnLocationChanged alone, so
    // a hidden arrow returns with the next usable reading.
    if (!enable)
        shown_ = false;
    Update();
}

void MapElementLocation::Show()
{
    Update();
}

void MapElementLocation::Hide()
{
    shown_ = false;
    Update();
}

void MapElementLocation::OnLocationDataStateChanged(bool is_available)
{
    available_ = is_available;
    if (!is_available)
        shown_ = false;
    Update();
}

void MapElementLocation::OnServiceStateChanged(bool is_on)
{
    if (!is_on)
        available_ = shown_ = false;
    Update();
}

void MapElementLocation::Pull()
{
    boost::shared_ptr<ILocationService> service = Resolve<ILocationService>();
    if (!service || !service->IsAnyServiceRunning())
        return;
    const nvLocation::Data::Location location = service->GetLocation();
    if (location.IsValid())
        OnLocationChanged(location);
}

void MapElementLocation::EmitUpdate(int)
{
    if (IsEnabled() && IsVisible())
        Q_EMIT SignalUpdate(GetId());
}

int MapElementLocation::Rotation() const
{
    // The limit of 1e9 keeps the cast inside int, and the fraction is cut towards zero: 359.9
    // gives 359.
    if (!course_ || !std::isfinite(*course_) || std::fabs(*course_) > 1e9)
        return 2147483647;
    return int(*course_);
}

Cartography::IDynamicGraphicsPtr MapElementLocation::MarkerGraphics(int)
{
    boost::shared_ptr<Cartography::IDynamicGraphicsFactory> factory = Resolve<Cartography::IDynamicGraphicsFactory>();
    if (!IsVisible() || !factory)
        return Cartography::IDynamicGraphicsPtr();
    return factory->CreateSprite("gps_arrow", 0, mapPoint_->GetCenter(), Rotation());
}

MapElementAccuracy::MapElementAccuracy() : System::NVComponentBase("MapElementAccuracy") {}

void MapElementAccuracy::Initialize()
{
    RegisterComponent();
    RegisterInterface<MapElementAccuracy>(this);
    RegisterInterfaceAndNames<Cartography::IMapElement>(this, {"location_service_depend"});
}

void MapElementAccuracy::Activate()
{
    if (boost::shared_ptr<MapElementLocation> position = Resolve<MapElementLocation>())
        connect(position.get(), SIGNAL(SignalAccuracyChanged(spatial::LocalPoint, spatial::LocalUnit)), this,
                SLOT(OnAccuracyChanged(spatial::LocalPoint, spatial::LocalUnit)));
}

void MapElementAccuracy::OnAccuracyChanged(spatial::LocalPoint point, spatial::LocalUnit radius)
{
    centre_ = point;
    // The configured limit gets the same factor of 100, with 0.5 added for rounding. A limit of
    // 500 gives 50000, and a radius of 70000 is cut to that.
    const spatial::LocalUnit largest = spatial::LocalUnit(GetLocationParams().maxAccuracyRadius * 100.0 + 0.5);
    radius_ = radius > largest ? largest : radius;
    visible_ = radius_ > 0;
    if (visible_) {
        // Formed in 64 bits and kept inside the 32-bit plane.
        const auto clamp = [](std::int64_t v) {
            return std::int32_t(std::max<std::int64_t>(-2147483647, std::min<std::int64_t>(2147483646, v)));
        };
        // The upper clamp stops one below 2147483647, the coordinate that stands for no point.
        // With x at 2147483600 and a radius of 1000 the larger x would be 2147484600 and becomes
        // 2147483646.
        area_.reset(new System::SpatialObject(System::SpatialRect(
            clamp(std::int64_t(point.x) - radius_), clamp(std::int64_t(point.y) - radius_),
            clamp(std::int64_t(point.x) + radius_), clamp(std::int64_t(point.y) + radius_))));
    } else {
        area_.reset();
    }
    Q_EMIT SignalUpdate(GetId());
}

Cartography::IDynamicGraphicsPtr MapElementAccuracy::MarkerGraphics(int)
{
    boost::shared_ptr<Cartography::IDynamicGraphicsFactory> factory = Resolve<Cartography::IDynamicGraphicsFactory>();
    if (!visible_ || !factory)
        return Cartography::IDynamicGraphicsPtr();
    return factory->CreateStyled("accuracy", 0, area_);
}

void MapElementAccuracy::EmitUpdate(int)
{
    if (visible_)
        Q_EMIT SignalUpdate(GetId());
}

} // namespace Location
