/*
 * Chooses and builds the graphics panel for a map object from two keys, the panel kind and the
 * object's type. GetServedKinds lists the pairs the factory offers, and CreatePanel turns one pair
 * into a new panel bound to its object. The two hold the same knowledge separately, so a pair
 * added to one needs its branch or entry in the other. The factory keeps no state of its own
 * between calls.
 */
#include "cartography/carto_graphics_factory.h"

#include "cartography/carto_factory.h"
#include "cartography/carto_objects.h"
#include "cartography/carto_panels.h"
#include "cartography/geocoder.h"
#include "directory/objects/TarnDataActiveObject.h"
#include "gui/ListWidget/ListPanels.h"

namespace Cartography {

GraphicsActiveObjectFactory::GraphicsActiveObjectFactory()
    : GraphicsActiveObjectFactoryBase("GraphicsActiveObjectFactoryCartography")
{
}

GraphicsActiveObjectFactory::~GraphicsActiveObjectFactory() = default;

// Entries are appended, so what the caller already has in the list stays. A listed pair without a
// branch in CreatePanel would yield null or, for an icon of a map object, the territory icon.
void GraphicsActiveObjectFactory::GetServedKinds(ServedKinds& kinds)
{
    using namespace PanelFamily;
    const int city = Core::InfoTypeId<TarnData::tbl_city>();
    const int street = Core::InfoTypeId<TarnData::tbl_street>();
    const int group = AddressObjectsGroup::StaticType();
    const int point = ActiveGeocodedPoint::StaticType();
    const int railway = Core::InfoTypeId<TarnData::tbl_jdstan>();
    const int house = Core::InfoTypeId<TarnData::tbl_address_elem>();
    const int stop = Core::InfoTypeId<TarnData::tbl_geo_umlrostp>();
    const std::pair<IGraphicsActiveObject::ClassId, int> pairs[] = {
        {FavIcon(), city},
        {FavIcon(), street},
        {ListPanel(), street},
        {SearchPanel(), street},
        {FavIcon(), group},
        {ListPanel(), group},
        {FavIcon(), point},
        {FavIcon(), railway},
        {ListPanel(), railway},
        {FavIcon(), int(Core::InfoTypeId<TarnData::tbl_district>())},
        {FavIcon(), int(Core::InfoTypeId<TarnData::tbl_larial>())},
        {FavIcon(), int(Core::InfoTypeId<TarnData::tbl_territory>())},
        {FavIcon(), int(Core::InfoTypeId<TarnData::tbl_road_name>())},
        {MapPointClassId(), point},
        {FavIcon(), house},
        {Callout(), house},
        {ListPanel(), house},
        {SearchPanel(), house},
        {FavIcon(), stop},
        {Callout(), stop},
    };
    for (const auto& pair : pairs)
        kinds.push_back(pair);
}

// Returns null for an empty object and for a pair without a branch, so callers must check the
// result. The factory keeps no pointer to the panel it returns.
IGraphicsActiveObject* GraphicsActiveObjectFactory::CreatePanel(const IGraphicsActiveObject::ClassId& kind,
                                                                const System::IActiveObjectPtr& object)
{
    using namespace PanelFamily;
    if (!object)
        return nullptr;
    const int type = object->Type();
    const int street = Core::InfoTypeId<TarnData::tbl_street>();
    const int house = Core::InfoTypeId<TarnData::tbl_address_elem>();
    const int stop = Core::InfoTypeId<TarnData::tbl_geo_umlrostp>();
    const int railway = Core::InfoTypeId<TarnData::tbl_jdstan>();
    IGraphicsActiveObject* panel = nullptr;
    // Objects that pass this cast are told apart by class id within each kind. Those that fail it,
    // such as the address group, which derives from ActiveObjectComplexGroup, are handled in the
    // branches further down.
    if (boost::dynamic_pointer_cast<CartoObjectBase>(object)) {
        if (kind == FavIcon()) {
            if (type == house)
                panel = new BuildingFavIcon(nullptr, object);
            else if (type == street)
                panel = new StreetFavIcon(nullptr, object);
            else if (type == stop)
                panel = new StoppingPlatformFavIcon(nullptr, object);
            else if (type == railway)
                panel = new RailroadStationFavIcon(nullptr, object);
            else if (type == Core::InfoTypeId<TarnData::tbl_city>())
                panel = new CityFavIcon(nullptr, object);
            else if (type == Core::InfoTypeId<TarnData::tbl_road_name>())
                panel = new RoadFavIcon(nullptr, object);
            else
                panel = new TerritoryFavIcon(nullptr, object);
            // The last icon branch takes every remaining type, districts, larial areas and
            // territories among them, so a new map object type gets the territory icon until it
            // has its own test. The icons here receive the object in their constructors and skip
            // the SetActiveObject call at the end.
            return panel;
        }
        if (kind == Callout()) {
            if (type == house)
                return new CalloutGraphicsAddressElem(nullptr, object);
            if (type == stop)
                panel = new GraphicsStoppingPlatformListPanel();
        } else if (kind == ListPanel()) {
            if (type == street)
                panel = new GraphicsStreetListPanel();
            else if (type == house)
                panel = new GraphicsAddressElemDefaultPanel();
            else if (type == railway)
                panel = new GraphicsListPanelWithRange();
        } else if (kind == SearchPanel()) {
            // Streets and buildings use the same panel classes in search rows as in list rows. A
            // railway station has a list row but no search row, so that pair gives null.
            if (type == street)
                panel = new GraphicsStreetListPanel();
            else if (type == house)
                panel = new GraphicsAddressElemDefaultPanel();
        }
    } else if (kind == FavIcon()) {
        if (type == AddressObjectsGroup::StaticType())
            return new BuildingFavIcon(nullptr, object);
        if (type == ActiveGeocodedPoint::StaticType())
            panel = new ActiveGeocodedPointFavIcon();
    } else if (kind == ListPanel()) {
        if (type == AddressObjectsGroup::StaticType())
            panel = new GraphicsGroupObjectPanel();
    } else if (kind == MapPointClassId()) {
        if (type == ActiveGeocodedPoint::StaticType())
            return new MapPointFavIcon(nullptr, object);
    }
    // Reached with a panel only from branches that built it without the object; this call binds
    // the two. A new branch that passes the object to the constructor should return directly, as
    // the callout of a building does.
    if (panel)
        panel->SetActiveObject(object);
    return panel;
}

} // namespace Cartography
