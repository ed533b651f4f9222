/*
 * Keeps handler pointers in one shared table of sets, indexed by level. Registering and
 * unregistering edit the live table, while a release pass walks a copy from level 1 upwards.
 */
#include "gui/Basic/LowMemory.h"

namespace System {

IMemoryManagment::Table& IMemoryManagment::Instance()
{
    static Table table;
    return table;
}

void IMemoryManagment::RegisterHandler(LowMemoryHandler* handler, int level)
{
    if (handler && level >= 1 && level <= 9)
        Instance()[std::size_t(level)].insert(handler);
}

void IMemoryManagment::UnregisterHandler(LowMemoryHandler* handler, int level)
{
    if (level >= 1 && level <= 9)
        Instance()[std::size_t(level)].erase(handler);
}

bool IMemoryManagment::CallLevel(const Table& copy, int level)
{
    if (level < 1 || level > 9)
        return false;
    bool released = false;
    // The call stands before the || so that one handler's success does not short-circuit the
    // handlers after it.
    for (LowMemoryHandler* handler : copy[std::size_t(level)])
        released = handler->OnLowMemory(level) || released;
    return released;
}

void IMemoryManagment::ReleaseTo(int maxLevel)
{
    const Table copy = Instance();
    for (int level = 1; level <= maxLevel && level <= 9; ++level)
        CallLevel(copy, level);
}

} // namespace System
