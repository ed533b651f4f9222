/*
 * Generates the constructors of the favourite icon classes from two macros, one per shape of class
 * declared in the header.
 */
#include "gui/Primitives/FavIcons.h"

// The theme is applied in each kind's own constructor, where the object
// already answers its own class name.
#define KELO_FAV_ICON_KIND_BODY(Kind)                                                                                  \
    Kind::Kind(QGraphicsItem* parent) : GraphicsFavIconBase(parent)                                                    \
    {                                                                                                                  \
        ApplyTheme(this, false);                                                                                       \
    }

// The object constructor delegates to the plain one, so the theme is applied once, and leaves its
// object parameter unnamed because nothing reads it.
#define KELO_FAV_ICON_OBJECT_KIND_BODY(Kind)                                                                           \
    KELO_FAV_ICON_KIND_BODY(Kind)                                                                                      \
    Kind::Kind(QGraphicsItem* parent, const System::IActiveObjectPtr&) : Kind(parent) {}

namespace Directory {

// These lists must match the header's in name, namespace and macro: a kind declared there but
// absent here has no constructor body and fails to link once it is used.
KELO_FAV_ICON_KIND_BODY(OrganizationFavIcon)
KELO_FAV_ICON_KIND_BODY(RubricFavIcon)
KELO_FAV_ICON_KIND_BODY(StationFavIcon)

} // namespace Directory

namespace Cartography {

// Each of these lines yields two constructors, with and without an object.
KELO_FAV_ICON_OBJECT_KIND_BODY(BuildingFavIcon)
KELO_FAV_ICON_OBJECT_KIND_BODY(MapPointFavIcon)
KELO_FAV_ICON_OBJECT_KIND_BODY(StoppingPlatformFavIcon)
KELO_FAV_ICON_OBJECT_KIND_BODY(RailroadStationFavIcon)
KELO_FAV_ICON_OBJECT_KIND_BODY(CityFavIcon)
KELO_FAV_ICON_OBJECT_KIND_BODY(TerritoryFavIcon)
KELO_FAV_ICON_OBJECT_KIND_BODY(RoadFavIcon)
KELO_FAV_ICON_OBJECT_KIND_BODY(StreetFavIcon)

} // namespace Cartography

#undef KELO_FAV_ICON_KIND_BODY
#undef KELO_FAV_ICON_OBJECT_KIND_BODY
