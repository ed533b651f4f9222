#pragma once
// The platform's GPS driver: a device that reports fresh position data
// through a callback and hands out its position record (the 344-byte
// little-endian record of version 1). On this system the driver is not
// available; tests install a recording one.
#include "platform/service.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

enum : std::uint32_t { kGpsPositionRecordSize = 344 };
typedef std::array<std::uint8_t, kGpsPositionRecordSize> GpsPositionRecord;

// An open driver link.
class IGpsDevice {
public:
    // Closes the link; no callback runs after it returns.
    virtual ~IGpsDevice() = default;
    // Fills the record (version 1 and size 344 set by the caller) with data
    // at most maxAgeMs old; false when there is none.
    virtual bool GetPosition(GpsPositionRecord& record, std::uint32_t maxAgeMs) = 0;
};

class IGpsDriver {
public:
    virtual ~IGpsDriver() = default;
    // Whether the driver and all its entry points are present.
    virtual bool IsAvailable() = 0;
    // Opens the device; newData is called (on any thread) whenever fresh
    // data is ready. Null when the driver is not available.
    virtual std::unique_ptr<IGpsDevice> Open(std::function<void()> newData) = 0;
};

std::shared_ptr<IGpsDriver> GpsDriver();
std::shared_ptr<IGpsDriver> InstallGpsDriver(std::shared_ptr<IGpsDriver> driver);
using ScopedGpsDriver = ScopedService<IGpsDriver, InstallGpsDriver>;

// The machine's own: not available on Linux (gps_driver_linux.cpp) nor on a
// machine built with the fallback (gps_driver_none.cpp).
std::shared_ptr<IGpsDriver> MakeSystemGpsDriver();

} // namespace platform
