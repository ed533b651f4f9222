/*
 * Gives access to one process-wide device power service; the slot gets MakeSystemDevicePower as
 * its factory, so the linked platform source determines the default.
 */
#include "platform/device_power.h"

namespace platform {
namespace {

ServiceSlot<IDevicePower>& Slot()
{
    static ServiceSlot<IDevicePower>* const slot = new ServiceSlot<IDevicePower>(&MakeSystemDevicePower);
    return *slot;
}

} // namespace

std::shared_ptr<IDevicePower> DevicePower()
{
    return Slot().Get();
}

std::shared_ptr<IDevicePower> InstallDevicePower(std::shared_ptr<IDevicePower> power)
{
    return Slot().Install(std::move(power));
}

} // namespace platform
