#include "platform/gps_driver.h"

namespace platform {
namespace {

// No GPS driver on this machine: receivers are reached over serial ports.
class NoGpsDriver : public IGpsDriver {
public:
    bool IsAvailable() override { return false; }
    std::unique_ptr<IGpsDevice> Open(std::function<void()>) override { return nullptr; }
};

} // namespace

std::shared_ptr<IGpsDriver> MakeSystemGpsDriver()
{
    return std::make_shared<NoGpsDriver>();
}

} // namespace platform
