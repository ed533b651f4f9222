#pragma once
// The favourite icons of the object kinds: each class differs only in its
// class name, under which the theme gives it its picture ("imageName"). The
// icons never look at the object they are made for.
#include "gui/Primitives/PanelWrappers.h"

// One kind of favourite icon: a class of its own name that takes its
// theme when made. The meta-object compiler expands these macros, so each
// class has its own meta-object and class name.
#define KELO_FAV_ICON_KIND(Kind)                                                                                       \
    class Kind : public GraphicsFavIconBase {                                                                          \
        Q_OBJECT                                                                                                       \
    public:                                                                                                            \
        explicit Kind(QGraphicsItem* parent = nullptr);                                                                \
    };

// A kind that can also be made for an object; the object is let go unused.
#define KELO_FAV_ICON_OBJECT_KIND(Kind)                                                                                \
    class Kind : public GraphicsFavIconBase {                                                                          \
        Q_OBJECT                                                                                                       \
    public:                                                                                                            \
        explicit Kind(QGraphicsItem* parent = nullptr);                                                                \
        Kind(QGraphicsItem* parent, const System::IActiveObjectPtr& object);                                           \
    };

namespace Directory {

KELO_FAV_ICON_KIND(OrganizationFavIcon)
KELO_FAV_ICON_KIND(RubricFavIcon)
KELO_FAV_ICON_KIND(StationFavIcon)

} // namespace Directory

namespace Cartography {

KELO_FAV_ICON_OBJECT_KIND(BuildingFavIcon)
KELO_FAV_ICON_OBJECT_KIND(MapPointFavIcon)
KELO_FAV_ICON_OBJECT_KIND(StoppingPlatformFavIcon)
KELO_FAV_ICON_OBJECT_KIND(RailroadStationFavIcon)
KELO_FAV_ICON_OBJECT_KIND(CityFavIcon)
KELO_FAV_ICON_OBJECT_KIND(TerritoryFavIcon)
KELO_FAV_ICON_OBJECT_KIND(RoadFavIcon)
KELO_FAV_ICON_OBJECT_KIND(StreetFavIcon)

} // namespace Cartography

#undef KELO_FAV_ICON_KIND
#undef KELO_FAV_ICON_OBJECT_KIND
