/*
 * Defines the one global module object; Init creates the location service first, then the two map
 * elements and the dialog, and hands each straight to RegisterAndKeep.
 */
#include "location/LocationModule.h"

#include "location/DetermineLocDlg.h"
#include "location/LocationService.h"
#include "location/MapElements.h"

namespace Modules {
namespace location_module_detail {
MLocation g_locationModule;
} // namespace location_module_detail

MLocation::MLocation() : System::Module("Location") {}

void MLocation::Init()
{
    RegisterAndKeep(new Location::LocationService());
    RegisterAndKeep(new Location::MapElementLocation());
    RegisterAndKeep(new Location::MapElementAccuracy());
    RegisterAndKeep(new Location::DetermineLocDlg());
}

} // namespace Modules
