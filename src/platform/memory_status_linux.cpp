/*
 * Reports the available physical memory by reading /proc/meminfo anew on each call and scanning
 * its text. The reader is what the slot's factory makes, while the parser stands apart and works
 * on text from elsewhere too.
 */
#include "platform/memory_status.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

class ProcMemoryStatus : public IMemoryStatus {
public:
    std::uint64_t AvailablePhysicalBytes() const override
    {
        // One read of the file into a buffer on the stack.
        char buffer[16384];
        const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        std::size_t total = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buffer + total, sizeof buffer - total);
            // A read error ends the loop just as the end of the file does, and what has arrived is
            // still parsed; with nothing read the result is 0.
            if (n <= 0)
                break;
            total += std::size_t(n);
            if (total == sizeof buffer)
                break;
        }
        ::close(fd);
        return AvailableBytesFromMeminfo(std::string(buffer, total));
    }
};

// The slot is allocated and never deleted, so it outlives the destruction of static objects at
// exit.
ServiceSlot<IMemoryStatus>& Slot()
{
    static ServiceSlot<IMemoryStatus>* const slot = new ServiceSlot<IMemoryStatus>(
        []() -> std::shared_ptr<IMemoryStatus> { return std::make_shared<ProcMemoryStatus>(); });
    return *slot;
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
    // Lines "Key:   value unit"; scanned in place, as the memory check reads
    // the file every few seconds.
    std::uint64_t available = 0, free = 0;
    bool haveAvailable = false;
    const char* p = meminfo.data();
    const char* const end = p + meminfo.size();
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        if (!lineEnd)
            lineEnd = end;
        const char* q = p;
        while (q < lineEnd && isSpace(*q))
            ++q;
        const char* keyStart = q;
        while (q < lineEnd && !isSpace(*q))
            ++q;
        const std::string key(keyStart, std::size_t(q - keyStart));
        while (q < lineEnd && isSpace(*q))
            ++q;
        unsigned long long value = 0;
        bool digits = false;
        bool overflow = false;
        while (q < lineEnd && *q >= '0' && *q <= '9') {
            const unsigned digit = unsigned(*q - '0');
            // Checks before multiplying whether value * 10 + digit would pass
            // 18446744073709551615. With value at 1844674407370955161, digit 5 still fits and
            // digit 6 sets the flag. The scan goes on to the last digit, and the line is then
            // ignored.
            if (value > (~0ULL - digit) / 10)
                overflow = true;
            value = value * 10 + digit;
            digits = true;
            ++q;
        }
        // Advanced before the checks below, so that their continue goes on with the next line
        // rather than the same one.
        p = lineEnd + 1;
        if (!digits || overflow || key.empty())
            continue;
        while (q < lineEnd && isSpace(*q))
            ++q;
        // The unit must be a whole word: "kB" counts and "kBx" does not. "MemFree: 100 kB" gives
        // 102400.
        const bool kilobytes = lineEnd - q >= 2 && q[0] == 'k' && q[1] == 'B' && (lineEnd - q == 2 || isSpace(q[2]));
        const std::uint64_t bytes = kilobytes ? std::uint64_t(value) * 1024 : std::uint64_t(value);
        if (key == "MemAvailable:") {
            available = bytes;
            haveAvailable = true;
        } else if (key == "MemFree:") {
            free = bytes;
        }
    }
    // The flag, not a nonzero value, decides: a reported MemAvailable of 0 is returned as 0 and
    // does not fall back to MemFree.
    return haveAvailable ? available : free;
}

} // namespace platform
