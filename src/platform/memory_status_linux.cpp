#include "platform/memory_status.h"

#include <fstream>
#include <sstream>

namespace platform {
namespace {

class ProcMemoryStatus : public IMemoryStatus {
public:
    std::uint64_t AvailablePhysicalBytes() const override
    {
        std::ifstream in("/proc/meminfo");
        std::ostringstream text;
        text << in.rdbuf();
        return AvailableBytesFromMeminfo(text.str());
    }
};

ServiceSlot<IMemoryStatus>& Slot()
{
    static ServiceSlot<IMemoryStatus> slot(
        []() -> std::shared_ptr<IMemoryStatus> { return std::make_shared<ProcMemoryStatus>(); });
    return slot;
}

} // namespace

std::shared_ptr<IMemoryStatus> MemoryStatus()
{
    return Slot().Get();
}

std::shared_ptr<IMemoryStatus> InstallMemoryStatus(std::shared_ptr<IMemoryStatus> status)
{
    return Slot().Install(std::move(status));
}

std::uint64_t AvailableBytesFromMeminfo(const std::string& meminfo)
{
    std::istringstream in(meminfo);
    std::string line;
    std::uint64_t available = 0, free = 0;
    bool haveAvailable = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        unsigned long long value = 0;
        std::string unit;
        if (!(fields >> key >> value))
            continue;
        fields >> unit;
        const std::uint64_t bytes = unit == "kB" ? std::uint64_t(value) * 1024 : std::uint64_t(value);
        if (key == "MemAvailable:") {
            available = bytes;
            haveAvailable = true;
        } else if (key == "MemFree:") {
            free = bytes;
        }
    }
    return haveAvailable ? available : free;
}

} // namespace platform
