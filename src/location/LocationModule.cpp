#include "location/LocationModule.h"

#include "location/LocationService.h"

namespace Modules {
namespace location_module_detail {
MLocation g_locationModule;
} // namespace location_module_detail

MLocation::MLocation() : System::Module("Location") {}

void MLocation::Init()
{
    RegisterAndKeep(new Location::LocationService());
}

} // namespace Modules
