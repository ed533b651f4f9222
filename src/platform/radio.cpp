/*
 * Holds the process's radio in one slot, made on first use and never deleted, with MakeSystemRadio
 * as its factory.
 */
#include "platform/radio.h"

namespace platform {
namespace {

ServiceSlot<IRadio>& Slot()
{
    static ServiceSlot<IRadio>* const slot = new ServiceSlot<IRadio>(&MakeSystemRadio);
    return *slot;
}

} // namespace

std::shared_ptr<IRadio> Radio()
{
    return Slot().Get();
}

std::shared_ptr<IRadio> InstallRadio(std::shared_ptr<IRadio> radio)
{
    return Slot().Install(std::move(radio));
}

} // namespace platform
