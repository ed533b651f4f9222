/*
 * Holds the process-wide slot of the memory figures service and turns the text of
 * /proc/self/status into peak and current byte counts.
 */
#include "platform/heap_status.h"

#include <sstream>

namespace platform {
namespace {

ServiceSlot<IHeapStatus>& Slot()
{
    static ServiceSlot<IHeapStatus>* const slot = new ServiceSlot<IHeapStatus>(&MakeSystemHeapStatus);
    return *slot;
}

} // namespace

std::shared_ptr<IHeapStatus> HeapStatus()
{
    return Slot().Get();
}

std::shared_ptr<IHeapStatus> InstallHeapStatus(std::shared_ptr<IHeapStatus> status)
{
    return Slot().Install(std::move(status));
}

HeapFigures HeapFiguresFromStatus(const std::string& status)
{
    HeapFigures figures;
    std::istringstream in(status);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key, unit;
        unsigned long long value = 0;
        // Lines whose second field is not a number are skipped; a figure whose line never appears
        // stays 0.
        if (!(fields >> key >> value))
            continue;
        fields >> unit;
        // "VmRSS: 2048 kB" gives 2097152 bytes; without that unit the number is taken as bytes.
        const std::uint64_t bytes = unit == "kB" ? std::uint64_t(value) * 1024 : std::uint64_t(value);
        if (key == "VmHWM:")
            figures.peak = bytes;
        else if (key == "VmRSS:")
            figures.inUse = bytes;
    }
    return figures;
}

} // namespace platform
