/*
 * Declares two components that the map can draw as elements with at most one marker and no active
 * objects. What the map asks for is answered from stored state: the location element needs both
 * shown_ and a converted point, while the accuracy element goes by visible_. New data arrives
 * through slots, replaces that state and is announced by SignalUpdate with the component's id.
 */
#pragma once
// The user's position on the map: the arrow (sprite "gps_arrow", turned by
// the course) in the dynamic layer "dyn:gps", and the accuracy circle
// (style "accuracy") in "dyn:accuracy". The position element listens to the
// location service and tells the accuracy element where and how large.
#include "System/ComponentBase.h"
#include "System/LocationInterfaces.h"
#include "System/MapInterfaces.h"

#include <boost/optional.hpp>

#include <cstdint>

namespace spatial {

// The default value doubles as the mark for no point, so a real coordinate must stay below
// 2147483647; MapElementAccuracy clamps its rectangle accordingly.
struct LocalPoint {
    std::int32_t x = 2147483647;
    std::int32_t y = 2147483647; // both 2147483647: no point
};
// Lengths in the same 32-bit plane as LocalPoint. The sum of a coordinate and a radius can
// overflow, so it is formed in 64 bits.
typedef std::int32_t LocalUnit;

} // namespace spatial

// Stands outside the namespaces because the macro specialises a Qt template; it is what lets
// qRegisterMetaType accept the type.
Q_DECLARE_METATYPE(spatial::LocalPoint)

namespace Location {

class MapElementLocation : public System::NVComponentBase, public Cartography::IMapElement {
    Q_OBJECT
public:
    MapElementLocation();
    void Initialize() override;
    void Activate() override;

    int ElementId() const override { return GetId(); }
    std::string LayerTag() const override { return "dyn:gps"; }
    bool IsEnabled() const override { return shown_; }
    System::ISpatialObjectPtr Extent() override { return VisibleArea(); }
    int MarkerCount() override { return IsVisible() ? 1 : 0; }
    System::ISpatialObjectPtr MarkerPosition(int) override { return VisibleArea(); }
    Cartography::IDynamicGraphicsPtr MarkerGraphics(int) override;
    int ObjectCount() override { return 0; }
    System::IActiveObjectPtr Object(int) override { return System::IActiveObjectPtr(); }
    // No marker carries an object here, so the lookups between the two answer -1.
    int FirstObjectOfMarker(int) override { return -1; }
    int MarkerOfObject(int) override { return -1; }
    int IndexOfObject(const System::IActiveObjectPtr&) override { return -1; }
    void EmitUpdate(int) override;

    // A shown arrow may still lack its point, when the conversion to map coordinates failed or no
    // converter was found; then there is no marker.
    bool IsVisible() const { return shown_ && mapPoint_; }
    System::ISpatialObjectPtr VisibleArea() const { return IsVisible() ? mapPoint_ : System::ISpatialObjectPtr(); }
    // Takes the service's current position when a provider runs.
    void Pull();
    // The arrow's turn: whole degrees of the course, or 2147483647.
    int Rotation() const;

Q_SIGNALS:
    void SignalUpdate(int instanceId);
    void SignalAccuracyChanged(spatial::LocalPoint loc_pt, spatial::LocalUnit radius);

public Q_SLOTS:
    void SetEnabled(bool enable);
    void Show();
    void Hide();

private Q_SLOTS:
    void OnLocationChanged(nvLocation::Data::Location location);
    void OnLocationDataStateChanged(bool is_available);
    void OnServiceStateChanged(bool is_on);

private:
    void Update();
    static bool InsideMap(double longitude, double latitude);

    double longitude_ = 0, latitude_ = 0;
    // Tells a stored position from the initial 0, 0, which is itself a valid place.
    bool hasPosition_ = false;
    boost::optional<double> course_, accuracy_, speed_;
    bool shown_ = false;
    bool available_ = true;
    // Kept while the arrow is hidden, so readers go through VisibleArea, which checks shown_ too.
    System::ISpatialObjectPtr mapPoint_;
};

class MapElementAccuracy : public System::NVComponentBase, public Cartography::IMapElement {
    Q_OBJECT
public:
    MapElementAccuracy();
    void Initialize() override;
    void Activate() override;

    int ElementId() const override { return GetId(); }
    std::string LayerTag() const override { return "dyn:accuracy"; }
    bool IsEnabled() const override { return visible_; }
    System::ISpatialObjectPtr Extent() override { return area_; }
    int MarkerCount() override { return visible_ ? 1 : 0; }
    System::ISpatialObjectPtr MarkerPosition(int) override { return visible_ ? area_ : System::ISpatialObjectPtr(); }
    Cartography::IDynamicGraphicsPtr MarkerGraphics(int) override;
    int ObjectCount() override { return 0; }
    System::IActiveObjectPtr Object(int) override { return System::IActiveObjectPtr(); }
    int FirstObjectOfMarker(int) override { return -1; }
    int MarkerOfObject(int) override { return -1; }
    int IndexOfObject(const System::IActiveObjectPtr&) override { return -1; }
    void EmitUpdate(int) override;

    spatial::LocalUnit Radius() const { return radius_; }
    spatial::LocalPoint Centre() const { return centre_; }

Q_SIGNALS:
    void SignalUpdate(int instanceId);

private Q_SLOTS:
    void OnAccuracyChanged(spatial::LocalPoint point, spatial::LocalUnit radius);

private:
    bool visible_ = false;
    spatial::LocalPoint centre_;
    spatial::LocalUnit radius_ = 0;
    // The bounding rectangle of the circle, null while visible_ is false.
    System::ISpatialObjectPtr area_;
};

} // namespace Location
