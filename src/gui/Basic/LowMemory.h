#pragma once
// The low-memory handler registry: caches enter themselves under levels 1 to
// 9 (a higher level asks for a more drastic release) and the device
// manager's memory check calls them level by level on the GUI thread.
#include <array>
#include <cstddef>
#include <set>

namespace System {

class IMemoryManagment {
public:
    class LowMemoryHandler {
    public:
        // Called with the level; true when something was released.
        virtual bool OnLowMemory(int level) = 0;

    protected:
        ~LowMemoryHandler() = default;
    };

    // Slot 0 is never used.
    typedef std::array<std::set<LowMemoryHandler*>, 10> Table;

    virtual ~IMemoryManagment() = default;
    // Runs the memory check now.
    virtual void CheckMemory() = 0;

    static Table& Instance();
    // Levels outside 1 to 9 are ignored.
    static void RegisterHandler(LowMemoryHandler* handler, int level);
    static void UnregisterHandler(LowMemoryHandler* handler, int level);

    // One level of a pass over a copy of the table: every handler of the
    // level, in the set's order. True when any of them released something.
    static bool CallLevel(const Table& copy, int level);
    // Runs levels 1 to maxLevel over one copy of the table.
    static void ReleaseTo(int maxLevel);
};

} // namespace System
