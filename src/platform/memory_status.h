#pragma once
// The machine's memory status: the physical memory available to a new
// program. The system's reads /proc/meminfo.
// Free of Qt: the launcher checks it before any toolkit exists.
#include "platform/service.h"

#include <cstdint>
#include <string>

namespace platform {

class IMemoryStatus {
public:
    virtual ~IMemoryStatus() = default;
    // Bytes of physical memory available; 0 when it cannot be read.
    virtual std::uint64_t AvailablePhysicalBytes() const = 0;
};

std::shared_ptr<IMemoryStatus> MemoryStatus();
std::shared_ptr<IMemoryStatus> InstallMemoryStatus(std::shared_ptr<IMemoryStatus> status);
using ScopedMemoryStatus = ScopedService<IMemoryStatus, InstallMemoryStatus>;

// Bytes of available memory from the text of /proc/meminfo ("MemAvailable",
// else "MemFree"); 0 when neither can be read.
std::uint64_t AvailableBytesFromMeminfo(const std::string& meminfo);

} // namespace platform
