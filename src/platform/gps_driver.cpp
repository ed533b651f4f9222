/*
 * Keeps one process-wide slot for the GPS driver, built on first use from the system's factory;
 * reading and replacing both go through it.
 */
#include "platform/gps_driver.h"

namespace platform {
namespace {

ServiceSlot<IGpsDriver>& Slot()
{
    static ServiceSlot<IGpsDriver>* const slot = new ServiceSlot<IGpsDriver>(&MakeSystemGpsDriver);
    return *slot;
}

} // namespace

std::shared_ptr<IGpsDriver> GpsDriver()
{
    return Slot().Get();
}

std::shared_ptr<IGpsDriver> InstallGpsDriver(std::shared_ptr<IGpsDriver> driver)
{
    return Slot().Install(std::move(driver));
}

} // namespace platform
