#pragma once
// The program's own memory, for the device manager's memory check: the most
// it has ever held and what it holds now. Linux reads the peak and current
// resident set ("VmHWM" and "VmRSS" of /proc/self/status): both are
// measured the same way, so their difference is the room the program has
// taken before and may take again. (The allocator's own peak figure is not
// kept by glibc, so its statistics cannot serve as the pair.)
#include "platform/service.h"

#include <cstdint>
#include <string>

namespace platform {

struct HeapFigures {
    std::uint64_t peak = 0;  // bytes; 0 when unknown
    std::uint64_t inUse = 0; // bytes; 0 when unknown
};

class IHeapStatus {
public:
    virtual ~IHeapStatus() = default;
    virtual HeapFigures Read() = 0;
};

std::shared_ptr<IHeapStatus> HeapStatus();
std::shared_ptr<IHeapStatus> InstallHeapStatus(std::shared_ptr<IHeapStatus> status);
using ScopedHeapStatus = ScopedService<IHeapStatus, InstallHeapStatus>;

std::shared_ptr<IHeapStatus> MakeSystemHeapStatus();

// The figures from the text of /proc/self/status.
HeapFigures HeapFiguresFromStatus(const std::string& status);

} // namespace platform
