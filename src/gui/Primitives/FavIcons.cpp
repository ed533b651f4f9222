#include "gui/Primitives/FavIcons.h"

namespace Directory {

OrganizationFavIcon::OrganizationFavIcon(QGraphicsItem* parent) : GraphicsFavIconBase(parent)
{
    ApplyTheme(this, false);
}

RubricFavIcon::RubricFavIcon(QGraphicsItem* parent) : GraphicsFavIconBase(parent)
{
    ApplyTheme(this, false);
}

StationFavIcon::StationFavIcon(QGraphicsItem* parent) : GraphicsFavIconBase(parent)
{
    ApplyTheme(this, false);
}

} // namespace Directory

namespace Cartography {

BuildingFavIcon::BuildingFavIcon(QGraphicsItem* parent) : GraphicsFavIconBase(parent)
{
    ApplyTheme(this, false);
}

BuildingFavIcon::BuildingFavIcon(QGraphicsItem* parent, const System::IActiveObjectPtr&) : BuildingFavIcon(parent) {}

MapPointFavIcon::MapPointFavIcon(QGraphicsItem* parent) : GraphicsFavIconBase(parent)
{
    ApplyTheme(this, false);
}

MapPointFavIcon::MapPointFavIcon(QGraphicsItem* parent, const System::IActiveObjectPtr&) : MapPointFavIcon(parent) {}

StoppingPlatformFavIcon::StoppingPlatformFavIcon(QGraphicsItem* parent) : GraphicsFavIconBase(parent)
{
    ApplyTheme(this, false);
}

StoppingPlatformFavIcon::StoppingPlatformFavIcon(QGraphicsItem* parent, const System::IActiveObjectPtr&) : StoppingPlatformFavIcon(parent) {}

RailroadStationFavIcon::RailroadStationFavIcon(QGraphicsItem* parent) : GraphicsFavIconBase(parent)
{
    ApplyTheme(this, false);
}

RailroadStationFavIcon::RailroadStationFavIcon(QGraphicsItem* parent, const System::IActiveObjectPtr&) : RailroadStationFavIcon(parent) {}

CityFavIcon::CityFavIcon(QGraphicsItem* parent) : GraphicsFavIconBase(parent)
{
    ApplyTheme(this, false);
}

CityFavIcon::CityFavIcon(QGraphicsItem* parent, const System::IActiveObjectPtr&) : CityFavIcon(parent) {}

TerritoryFavIcon::TerritoryFavIcon(QGraphicsItem* parent) : GraphicsFavIconBase(parent)
{
    ApplyTheme(this, false);
}

TerritoryFavIcon::TerritoryFavIcon(QGraphicsItem* parent, const System::IActiveObjectPtr&) : TerritoryFavIcon(parent) {}

RoadFavIcon::RoadFavIcon(QGraphicsItem* parent) : GraphicsFavIconBase(parent)
{
    ApplyTheme(this, false);
}

RoadFavIcon::RoadFavIcon(QGraphicsItem* parent, const System::IActiveObjectPtr&) : RoadFavIcon(parent) {}

StreetFavIcon::StreetFavIcon(QGraphicsItem* parent) : GraphicsFavIconBase(parent)
{
    ApplyTheme(this, false);
}

StreetFavIcon::StreetFavIcon(QGraphicsItem* parent, const System::IActiveObjectPtr&) : StreetFavIcon(parent) {}

} // namespace Cartography
