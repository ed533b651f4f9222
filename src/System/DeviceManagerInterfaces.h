#pragma once
// The device manager as other modules see it: whether the program is the
// active application, and the device's model name.
#include <QString>

namespace Mobility {

// Its implementation, a Qt object, emits SignalActivate(bool) (active),
// SignalScreenStatus(bool) (on) and SignalBatteryStatus(bool) (low).
class IDeviceManager {
public:
    virtual ~IDeviceManager() = default;
    virtual void SetActive(bool active) = 0;
    virtual void UpdateBacklightRequirement() = 0;
    // Whether the program is the active application.
    virtual bool IsActive() = 0;
};

class IPhoneModelProvider {
public:
    virtual ~IPhoneModelProvider() = default;
    virtual QString PhoneModel() = 0;
};

} // namespace Mobility
