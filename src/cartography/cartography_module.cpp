/*
 * Holds a table of creator functions, one per slot, from which Init builds the components and
 * passes them to RegisterAndKeep. The table sits inside a function, so SetCreator can reach it
 * from another file's static initialiser before this file's globals are built. The type ids, the
 * event type and the two id counters likewise live in function-local statics, which a global
 * object touches once at program start. Later calls read the same statics, and the Take functions
 * draw object ids from the counters.
 */
#include "cartography/cartography_module.h"

#include "cartography/carto_factory.h"
#include "cartography/carto_graphics_factory.h"
#include "cartography/carto_view_frame.h"
#include "cartography/geocoder.h"
#include "cartography/layers_screen.h"
#include "cartography/map_help.h"
#include "cartography/map_project_component.h"
#include "cartography/platform_screen.h"
#include "cartography/proximity_filter.h"
#include "cartography/reference_point.h"

#include <QMetaType>

#include <boost/shared_ptr.hpp>

#include <array>
#include <atomic>

namespace Cartography {
class AddressObjectsGroup;
}

namespace Modules {
namespace cartography_module {

template <class T>
System::NVComponentBase* Make()
{
    return new T;
}

// Slot numbers index the array directly, hence SlotCount + 1 entries; entry 0 belongs to no slot
// and stays null. The lambda fills in the defaults on the first call, so even a very early
// SetCreator replaces a default and is not overwritten by it later.
std::array<System::Module::Creator, MCartography::SlotCount + 1>& Creators()
{
    static std::array<System::Module::Creator, MCartography::SlotCount + 1> creators = [] {
        std::array<System::Module::Creator, MCartography::SlotCount + 1> c{};
        c[MCartography::SlotObjectFactory] = &Make<Cartography::CartoObjectFactory>;
        c[MCartography::SlotMapScreen] = &Make<Cartography::CartoViewFrame>;
        c[MCartography::SlotMapProject] = &Make<Cartography::MapProjectComponent>;
        c[MCartography::SlotGeocoder] = &Make<Cartography::Geocoder>;
        c[MCartography::SlotProximityFilters] = &Make<Cartography::ProximityFilterFactory>;
        c[MCartography::SlotReferencePoint] = &Make<Cartography::ReferencePointImpl>;
        c[MCartography::SlotGraphicsFactory] = &Make<Cartography::GraphicsActiveObjectFactory>;
        c[MCartography::SlotStationScreen] = &Make<Cartography::PublicTransportPlatformFrame>;
        c[MCartography::SlotLayersScreen] = &Make<Cartography::LayersFrame>;
        c[MCartography::SlotHelpIndicator] = &Make<Cartography::CartoHelp>;
        return c;
    }();
    return creators;
}

MCartography g_cartographyModule;

} // namespace cartography_module

MCartography::MCartography() : System::Module("Cartography") {}

void MCartography::Init()
{
    // An empty slot, or a creator that returns null, is skipped and the loop goes on. The table is
    // read at this moment, so a creator set afterwards does not change components already built.
    for (int slot = 1; slot <= SlotCount; ++slot)
        if (Creator creator = cartography_module::Creators()[slot])
            if (System::NVComponentBase* component = creator())
                RegisterAndKeep(component);
}

void MCartography::SetCreator(int slot, Creator creator)
{
    if (slot >= 1 && slot <= SlotCount)
        cartography_module::Creators()[slot] = creator;
}

System::Module::Creator MCartography::GetCreator(int slot)
{
    if (slot < 1 || slot > SlotCount)
        return nullptr;
    return cartography_module::Creators()[slot];
}

} // namespace Modules

namespace Cartography {

const char* const kLayerCodes[10] = {"UMLRCITY", "UMLRULIC", "UMLRROAD", "UMLRHOUS", "UMLRJDST",
                                     "UMLROSTP", "UMLRADM0", "UMLRLREG", "UMLRPLCS", "UMLRPOIS"};
const char* const kActiveObjectFactoryPrefix = "ActiveObjectFactory:";

namespace cartography_module {

StartupTypes MakeTypes()
{
    using System::ClassRegistry;
    StartupTypes t;
    t.districtAlias = ClassRegistry::GetClassId("inf:district_alias");
    t.jdstanAlias = ClassRegistry::GetClassId("inf:jdstan_alias");
    t.larialAlias = ClassRegistry::GetClassId("inf:larial_alias");
    t.territoryAlias = ClassRegistry::GetClassId("inf:territory_alias");
    t.streetAlias = ClassRegistry::GetClassId("inf:street_alias");
    t.addressAlias = ClassRegistry::GetClassId("inf:address_alias");
    t.fakeBuilding = ClassRegistry::GetClassId("fake:building");
    t.organisation = ClassRegistry::GetClassId("inf:org");
    t.filial = ClassRegistry::GetClassId("inf:fil");
    t.stationName = ClassRegistry::GetClassId("inf:station_name");
    t.geocodedPoint = ClassRegistry::GetClassId("ActiveGeocodedPoint");
    t.addressObjectsGroup = ClassRegistry::GetClassId("AddressObjectsGroup");
    return t;
}

std::atomic<int>& GeocodedPointCounter()
{
    static std::atomic<int> counter{1};
    return counter;
}

// The counter starts at the number qRegisterMetaType returns, so the first use also performs the
// registration. If that number were 1030, the first group would get id 1030 and the next 1031.
std::atomic<int>& AddressGroupCounter()
{
    static std::atomic<int> counter{
        qRegisterMetaType<boost::shared_ptr<AddressObjectsGroup>>("Cartography::AddressObjectsGroupPtr")};
    return counter;
}

// Everything is registered at program start, before the modules run.
struct StartupRegistrations {
    // The results are dropped on purpose: calling the accessors is what builds their statics now
    // instead of at some later first use.
    StartupRegistrations()
    {
        Types();
        MapElementsEventType();
        AddressGroupCounter();
        GeocodedPointCounter();
    }
};
StartupRegistrations g_startupRegistrations;

} // namespace cartography_module

const StartupTypes& Types()
{
    static const StartupTypes types = cartography_module::MakeTypes();
    return types;
}

// fetch_add returns the value before the addition, so the first id is 1 and two threads cannot
// draw the same one.
int TakeGeocodedPointId() { return cartography_module::GeocodedPointCounter().fetch_add(1); }

int TakeAddressObjectsGroupId() { return cartography_module::AddressGroupCounter().fetch_add(1); }

QEvent::Type MapElementsEventType()
{
    // registerEventType reserves another number at each call, so the static is what keeps sender
    // and receiver on one value.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace Cartography
