#include "platform/gps_driver.h"

namespace platform {
namespace {

// Linux offers no GPS driver of this kind: receivers are reached over serial
// ports (a GPS daemon is not required), so the driver is never available.
class LinuxGpsDriver : public IGpsDriver {
public:
    bool IsAvailable() override { return false; }
    std::unique_ptr<IGpsDevice> Open(std::function<void()>) override { return nullptr; }
};

} // namespace

std::shared_ptr<IGpsDriver> MakeSystemGpsDriver()
{
    return std::make_shared<LinuxGpsDriver>();
}

} // namespace platform
