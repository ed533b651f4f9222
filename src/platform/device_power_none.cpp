#include "platform/device_power.h"

namespace platform {
namespace {

// No power management: the backlight cannot be held (error 50, not
// supported), nothing else happens.
class NoPower : public IDevicePower {
public:
    bool HoldBacklight(int& error) override
    {
        error = 50;
        return false;
    }
    void ReleaseBacklight() override {}
    void ResetIdleTimer() override {}
    std::vector<int> IdleTimeoutsSeconds() override { return {}; }
    bool CloseBackgroundPrograms(std::uint64_t) override { return false; }
};

} // namespace

std::shared_ptr<IDevicePower> MakeSystemDevicePower()
{
    return std::make_shared<NoPower>();
}

} // namespace platform
