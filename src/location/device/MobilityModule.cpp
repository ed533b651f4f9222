/*
 * Creates the module's components in Init and passes each one to RegisterAndKeep, beginning with
 * the device manager. The single module object is a global, so it is constructed during static
 * initialization.
 */
#include "location/device/MobilityModule.h"

#include "location/device/DataProviders.h"
#include "location/device/DeviceManager.h"
#include "location/device/MessageSender.h"

namespace Modules {
namespace mobility_module_detail {
MMobility g_mobilityModule;
} // namespace mobility_module_detail

MMobility::MMobility() : System::Module("Mobility") {}

void MMobility::Init()
{
    RegisterAndKeep(new Mobility::DeviceManager());
    RegisterAndKeep(new Mobility::PhoneDialerCE());
    RegisterAndKeep(new Mobility::MessageSenderCE());
    RegisterAndKeep(new Mobility::CellDataProviderCE());
    RegisterAndKeep(new Mobility::WifiDataProviderCE());
}

} // namespace Modules
