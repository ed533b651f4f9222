#pragma once
// The interfaces of the map screen and the map view that other modules use
// through the component registry: the map screen, the elements it draws, the
// layers the user switches, the dynamic graphics of elements, and the map
// objects of the city's map project.
#include "System/ActiveObject.h"
#include "System/ScreenInterfaces.h"
#include "System/SpatialObject.h"

#include <QList>
#include <QString>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace nvCarto {
class QCartoView;
}

namespace Cartography {

// A map position: longitude and latitude (kind 0) or local map units
// (kind 1), with the rotation in degrees and the camera's integer scale when
// they are to change.
struct Position {
    double x = 0;
    double y = 0;
    int32_t kind = 1;
    boost::optional<double> rotation;
    boost::optional<int32_t> scale;
};

// A map rectangle; geographic ones hold longitudes in x and latitudes in y.
struct MapBounds {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    int32_t kind = 1;
};

// The map screen (also a System::IScreenFrame), found as the first
// component serving this interface. Operations carry neutral defaults.
class ICartoView {
public:
    enum Kind { Geographic = 0, Local = 1 };

    virtual ~ICartoView() = default;
    // 65535 redraws everything.
    virtual void Redraw(int what) { (void)what; }
    virtual Position GetCenter(int kind) { (void)kind; return Position(); }
    virtual void SetCenter(const Position& position) { (void)position; }
    // In local map units; 2147483647 four times without a map.
    virtual System::SpatialRect GetVisibleRect()
    {
        return System::SpatialRect(System::kSpatialUnset, System::kSpatialUnset, System::kSpatialUnset,
                                   System::kSpatialUnset);
    }
    virtual void ShowBounds(const MapBounds& bounds) { (void)bounds; }
    virtual MapBounds GetMapBounds(int kind)
    {
        MapBounds bounds;
        bounds.kind = kind;
        return bounds;
    }
    virtual void ShowMapObject(const std::string& layerCode, int objectId, bool callout)
    {
        (void)layerCode, (void)objectId, (void)callout;
    }
    // Shows the element's extent widened on every side by a tenth.
    virtual void ShowMapElementBounds(int elementId) { (void)elementId; }
    // Opens the callout of the element's item.
    virtual void ShowMapElement(int elementId, int item) { (void)elementId, (void)item; }
    // The map view item, loading the map first when there is none; null
    // when no map could be shown.
    virtual nvCarto::QCartoView* GetMapView() { return nullptr; }
    virtual bool IsPositionCentred() { return false; }

    // Whether a map view can be had (GetMapView() != nullptr).
    virtual bool EnsureMapWidget() { return GetMapView() != nullptr; }
};

// One drawn thing of an element, as the map view's engine keeps it.
class IDynamicGraphics {
public:
    virtual ~IDynamicGraphics() = default;
};
typedef boost::shared_ptr<IDynamicGraphics> IDynamicGraphicsPtr;

// A marker of a list: the index a pick on it answers, and its point.
struct ListMarker {
    int index = 0;
    System::SpatialPoint point;
};

// Makes the dynamic graphics of map elements (the map-project component).
class IDynamicGraphicsFactory {
public:
    virtual ~IDynamicGraphicsFactory() = default;
    virtual IDynamicGraphicsPtr CreateLine(const std::string& style, int flags,
                                           const System::ISpatialObjectPtr& geometry) = 0;
    virtual IDynamicGraphicsPtr CreateMarker(const std::string& style, int index, const System::SpatialPoint& point,
                                             int priority) = 0;
    // A graphic of a named style over an area (the accuracy circle).
    virtual IDynamicGraphicsPtr CreateStyled(const std::string& style, int flags, const System::ISpatialObjectPtr& area)
    {
        (void)style, (void)flags, (void)area;
        return IDynamicGraphicsPtr();
    }
    // The markers of a list in one style as one graphic that draws them in
    // their order; empty where markers are made one by one (CreateMarker).
    virtual IDynamicGraphicsPtr CreateMarkers(const std::string& style, const std::vector<ListMarker>& markers, int priority)
    {
        (void)style, (void)markers, (void)priority;
        return IDynamicGraphicsPtr();
    }
    // A named sprite at a point, turned by whole degrees (2147483647: not
    // turned), such as the position arrow.
    virtual IDynamicGraphicsPtr CreateSprite(const std::string& sprite, int flags, const System::SpatialPoint& point,
                                             int rotation)
    {
        (void)sprite, (void)flags, (void)point, (void)rotation;
        return IDynamicGraphicsPtr();
    }
};

// An element that the map screen draws. Emits SignalUpdate(int) with its id
// when its graphics must be rebuilt.
class IMapElement {
public:
    virtual ~IMapElement() = default;
    virtual int ElementId() const = 0;
    virtual std::string LayerTag() const = 0;
    virtual bool IsEnabled() const = 0;
    virtual System::ISpatialObjectPtr Extent() = 0;
    virtual int MarkerCount() = 0;
    virtual System::ISpatialObjectPtr MarkerPosition(int marker) = 0;
    virtual IDynamicGraphicsPtr MarkerGraphics(int marker) = 0;
    // The graphics of all the markers, fewer than one per marker, drawn one
    // after another in marker order; empty when the markers are drawn one
    // by one (MarkerGraphics).
    virtual std::vector<IDynamicGraphicsPtr> AllMarkerGraphics() { return std::vector<IDynamicGraphicsPtr>(); }
    virtual int ObjectCount() = 0;
    virtual System::IActiveObjectPtr Object(int index) = 0;
    virtual int FirstObjectOfMarker(int marker) = 0;
    virtual int MarkerOfObject(int index) = 0;
    virtual int IndexOfObject(const System::IActiveObjectPtr& object) = 0;
    virtual void OnSelected(int) {}
    virtual void OnDeselected(int) {}
    // The camera's zoom changed.
    virtual void OnViewPointChanged() {}
    // The map screen was shown.
    virtual void OnMapShown() {}
    virtual void EmitUpdate(int value) = 0;
};

// A layer that the user switches on and off in the layers screen.
class IUserLayer {
public:
    virtual ~IUserLayer() = default;
    virtual QString LayerName() const = 0;
    virtual bool IsLayerEnabled() const = 0;
    virtual void SetLayerEnabled(bool enabled) = 0;
};

// The map objects of the city's map project as active objects.
class ICartoObjectFactory {
public:
    virtual ~ICartoObjectFactory() = default;
    // The map object of a map object id of a layer, or empty.
    virtual System::IActiveObjectPtr CreateObject(const std::string& layer, uint32_t mapId) = 0;
    // The same, given the place where the object was found (may be empty).
    virtual System::IActiveObjectPtr CreateMapObject(const char* layer, int mapId,
                                                     const System::ISpatialObjectPtr& spatial)
    {
        (void)spatial;
        return layer && mapId > 0 ? CreateObject(layer, uint32_t(mapId)) : System::IActiveObjectPtr();
    }
    // The object of a record of a map-backed table (or an alias record).
    virtual System::IActiveObjectPtr CreateObjectByRecord(const System::ActiveObjectType& type, const int& record)
    {
        (void)type, (void)record;
        return System::IActiveObjectPtr();
    }
    // The map objects of a class in a rectangle or at a point of the map, in
    // map units; maxCount < 0 is no limit.
    virtual QList<System::IActiveObjectPtr> GetObjectsInRect(const System::SpatialRect& rect, int maxCount,
                                                             const System::ActiveObjectType& type)
    {
        (void)rect, (void)maxCount, (void)type;
        return QList<System::IActiveObjectPtr>();
    }
    virtual QList<System::IActiveObjectPtr> GetObjectsAtPoint(const System::SpatialPoint& point, int maxCount,
                                                              System::ActiveObjectType type)
    {
        (void)point, (void)maxCount, (void)type;
        return QList<System::IActiveObjectPtr>();
    }
    // Buildings that have addresses in the square of that half side.
    virtual QList<System::IActiveObjectPtr> GetAddressObjectsNear(const System::SpatialPoint& point, int halfSide,
                                                                  int maxCount)
    {
        (void)point, (void)halfSide, (void)maxCount;
        return QList<System::IActiveObjectPtr>();
    }
    // Address-like objects, public transport and the rest in display groups.
    virtual QList<System::IActiveObjectPtr> GroupObjects(QList<System::IActiveObjectPtr> objects)
    {
        (void)objects;
        return QList<System::IActiveObjectPtr>();
    }
    // The class of a layer code (-2 for none) and the layer code of a class
    // (null for none).
    virtual System::ActiveObjectType GetObjectType(const char* layerCode)
    {
        (void)layerCode;
        return System::kNoActiveObjectType;
    }
    virtual const char* GetLayerCode(System::ActiveObjectType type)
    {
        (void)type;
        return nullptr;
    }
};

// The stopping-platform screen, found by this type; a switch to it shows
// the platform whose id is "rout_index".
class IPublicTransportPlatformFrame {
public:
    virtual ~IPublicTransportPlatformFrame() = default;
};

// Takes the map objects that an enumeration finds; false stops it.
class IMapObjectCallback {
public:
    virtual ~IMapObjectCallback() = default;
    virtual bool OnMapObject(const std::string& layerCode, int objectId, const System::ISpatialObjectPtr& object) = 0;
};

// The map's extent in degrees (x the longitude).
struct GeoRect {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The city's map project ("mapproject"): the map's bounds and display mode,
// and map objects as spatial objects. Its signals, by these names:
// SiganlMapProjectChanged() when the data file changed (the project opens
// on the next request), SiganlMapProjectAboutToClose() before the data
// file closes, SignalMapNeedRedraw() when map content finished loading.
class IMapProjectComponent {
public:
    virtual ~IMapProjectComponent() = default;
    // The map's extent in integer map units (opens the project when needed;
    // all four System::kSpatialUnset before any project was open).
    virtual System::SpatialRect GetMapBounds() = 0;
    virtual GeoRect GetGeoBounds() = 0;
    // Inside GetMapBounds(), edges included.
    virtual bool ContainsPoint(const System::SpatialPoint& point) = 0;
    // The joined geometry of map objects of a layer (a route's line), or
    // empty; id names the joined object.
    virtual System::ISpatialObjectPtr CreateSpatialObjects(const std::string& layerCode, const QList<uint32_t>& ids,
                                                           int id) = 0;
    virtual System::ISpatialObjectPtr CreateSpatialObject(const std::string& layerCode, int objectId, int id) = 0;
    // The objects of a layer at a point or in a rectangle; maxCount < 0 is
    // no limit.
    virtual void EnumerateObjectsAt(const std::string& layerCode, const System::SpatialPoint& point, int maxCount,
                                    IMapObjectCallback* callback) = 0;
    virtual void EnumerateObjectsInRect(const std::string& layerCode, const System::SpatialRect& rect, int maxCount,
                                        IMapObjectCallback* callback) = 0;
    // 1 two-dimensional, 2 isometric, 3 other; never opens the project.
    virtual int GetMapMode() = 0;
};

// The content of a map callout: a panel of an active object that the
// callout asks for one value of its own.
class ICalloutGraphicsActiveObject {
public:
    virtual ~ICalloutGraphicsActiveObject() = default;
    virtual int CalloutOption() = 0;
};

} // namespace Cartography
