#pragma once
// The "Cartography" module: the map side of the program in the component
// registry, and the values the map code registers once at program start
// (layer codes, object types, id counters, the map screen's event type).
#include "System/ActiveObject.h"
#include "System/Module.h"

#include <QEvent>

#include <string>

namespace Modules {

class MCartography : public System::Module {
public:
    // The ten components in creation order.
    enum Slot {
        SlotObjectFactory = 1,   // "CartoObjectFactory"
        SlotMapScreen,           // "CartoViewFrame"
        SlotMapProject,          // "mapproject"
        SlotGeocoder,            // "geocoder"
        SlotLayersScreen,        // "LayersFrame"
        SlotProximityFilters,    // "ProximityFilterFactory"
        SlotReferencePoint,      // "ReferencePointImpl"
        SlotGraphicsFactory,     // "GraphicsActiveObjectFactoryCartography"
        SlotHelpIndicator,       // "CartoHelp"
        SlotStationScreen,       // "StationFrame"
        SlotCount = SlotStationScreen
    };

    MCartography();
    // Creates and registers the components of the slots that have a
    // creator, in slot order.
    void Init() override;

    // The creator of a slot (replacing the one it had; null empties it).
    // Components built beside the module's own plug in here, at static
    // initialisation of their file or from a test.
    static void SetCreator(int slot, Creator creator);
    static Creator GetCreator(int slot);
};

} // namespace Modules

namespace Cartography {

// Layer codes of the map-object classes.
extern const char* const kLayerCodes[10];
// Prefix of the names under which active-object factories register, followed
// by each type id they create in decimal.
extern const char* const kActiveObjectFactoryPrefix;

// Type ids registered at program start.
struct StartupTypes {
    System::ActiveObjectType districtAlias, jdstanAlias, larialAlias, territoryAlias, streetAlias, addressAlias;
    System::ActiveObjectType fakeBuilding, organisation, filial, stationName;
    System::ActiveObjectType geocodedPoint, addressObjectsGroup;
};
const StartupTypes& Types();

// The next object id of a geocoded point (1 first), taken atomically.
int TakeGeocodedPointId();
// The meta-type number of "Cartography::AddressObjectsGroupPtr"; the same
// integer then counts the groups' object ids.
int TakeAddressObjectsGroupId();

// The event type the map screen posts to itself to apply map-element
// changes in one pass.
QEvent::Type MapElementsEventType();

} // namespace Cartography
