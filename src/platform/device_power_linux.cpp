#include "platform/device_power.h"

namespace platform {
namespace {

// The desktop manages the screen's power: holding the backlight asks
// nothing of it and succeeds; no program is closed on the program's behalf.
class DesktopPower : public IDevicePower {
public:
    bool HoldBacklight(int& error) override
    {
        error = 0;
        return true;
    }
    void ReleaseBacklight() override {}
    void ResetIdleTimer() override {}
    std::vector<int> IdleTimeoutsSeconds() override { return {}; }
    bool CloseBackgroundPrograms(std::uint64_t) override { return false; }
};

} // namespace

std::shared_ptr<IDevicePower> MakeSystemDevicePower()
{
    return std::make_shared<DesktopPower>();
}

} // namespace platform
