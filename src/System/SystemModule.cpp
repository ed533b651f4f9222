/*
 * Keeps one creator per service in a table that SetCreator fills and Init later walks in enum
 * order. A creator set after Init has run is stored but not called by that run.
 */
#include "System/SystemModule.h"

#include "System/ActiveObject.h"

#include <atomic>

namespace Modules {
namespace {

std::atomic<MSystem::Creator>& CreatorSlot(MSystem::Service service)
{
    // A local static is ready at first use, whichever file's static initialisation calls first.
    static std::atomic<MSystem::Creator> creators[MSystem::ServiceCount] = {};
    return creators[service];
}

MSystem g_systemModule;

} // namespace

MSystem::MSystem()
    : System::Module("System")
{
}

MSystem& MSystem::Instance()
{
    return g_systemModule;
}

MSystem::Creator MSystem::SetCreator(Service service, Creator creator)
{
    // An index out of range stores nothing.
    if (service < 0 || service >= ServiceCount)
        return nullptr;
    return CreatorSlot(service).exchange(creator);
}

void MSystem::Init()
{
    System::RegisterActiveObjectMetaType();
    for (int s = 0; s < ServiceCount; ++s) {
        const Creator create = CreatorSlot(Service(s)).load();
        if (create)
            RegisterAndKeep(create());
    }
}

} // namespace Modules
