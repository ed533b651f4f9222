#pragma once
// The favourite icons of the object kinds: each class differs only in its
// class name, under which the theme gives it its picture ("imageName"). The
// icons never look at the object they are made for.
#include "gui/Primitives/PanelWrappers.h"

namespace Directory {

class OrganizationFavIcon : public GraphicsFavIconBase {
    Q_OBJECT
public:
    explicit OrganizationFavIcon(QGraphicsItem* parent = nullptr);
};

class RubricFavIcon : public GraphicsFavIconBase {
    Q_OBJECT
public:
    explicit RubricFavIcon(QGraphicsItem* parent = nullptr);
};

class StationFavIcon : public GraphicsFavIconBase {
    Q_OBJECT
public:
    explicit StationFavIcon(QGraphicsItem* parent = nullptr);
};

} // namespace Directory

namespace Cartography {

class BuildingFavIcon : public GraphicsFavIconBase {
    Q_OBJECT
public:
    explicit BuildingFavIcon(QGraphicsItem* parent = nullptr);
    // The object is let go unused.
    BuildingFavIcon(QGraphicsItem* parent, const System::IActiveObjectPtr& object);
};

class MapPointFavIcon : public GraphicsFavIconBase {
    Q_OBJECT
public:
    explicit MapPointFavIcon(QGraphicsItem* parent = nullptr);
    // The object is let go unused.
    MapPointFavIcon(QGraphicsItem* parent, const System::IActiveObjectPtr& object);
};

class StoppingPlatformFavIcon : public GraphicsFavIconBase {
    Q_OBJECT
public:
    explicit StoppingPlatformFavIcon(QGraphicsItem* parent = nullptr);
    // The object is let go unused.
    StoppingPlatformFavIcon(QGraphicsItem* parent, const System::IActiveObjectPtr& object);
};

class RailroadStationFavIcon : public GraphicsFavIconBase {
    Q_OBJECT
public:
    explicit RailroadStationFavIcon(QGraphicsItem* parent = nullptr);
    // The object is let go unused.
    RailroadStationFavIcon(QGraphicsItem* parent, const System::IActiveObjectPtr& object);
};

class CityFavIcon : public GraphicsFavIconBase {
    Q_OBJECT
public:
    explicit CityFavIcon(QGraphicsItem* parent = nullptr);
    // The object is let go unused.
    CityFavIcon(QGraphicsItem* parent, const System::IActiveObjectPtr& object);
};

class TerritoryFavIcon : public GraphicsFavIconBase {
    Q_OBJECT
public:
    explicit TerritoryFavIcon(QGraphicsItem* parent = nullptr);
    // The object is let go unused.
    TerritoryFavIcon(QGraphicsItem* parent, const System::IActiveObjectPtr& object);
};

class RoadFavIcon : public GraphicsFavIconBase {
    Q_OBJECT
public:
    explicit RoadFavIcon(QGraphicsItem* parent = nullptr);
    // The object is let go unused.
    RoadFavIcon(QGraphicsItem* parent, const System::IActiveObjectPtr& object);
};

class StreetFavIcon : public GraphicsFavIconBase {
    Q_OBJECT
public:
    explicit StreetFavIcon(QGraphicsItem* parent = nullptr);
    // The object is let go unused.
    StreetFavIcon(QGraphicsItem* parent, const System::IActiveObjectPtr& object);
};

} // namespace Cartography
