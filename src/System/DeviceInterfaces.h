#pragma once
// What the handheld offers: dialling a number, composing an e-mail or a
// short message for the user to send, the device's activity and backlight,
// and the phone model. Each is a component that may be missing; the caller
// then does nothing.
#include <QString>
#include <boost/shared_ptr.hpp>

namespace Mobility {

// A call or a message is handed to the platform's dialer or composer, where
// the user confirms it: true when it was handed over, false when it could
// not be (no dialer, no composer), which the caller may tell the user.
class IPhoneDialer {
public:
    virtual ~IPhoneDialer() = default;
    // number: digits and '+', '*', '#' only.
    virtual bool Dial(const QString& number, const QString& name) = 0;
};

class IMailSender {
public:
    virtual ~IMailSender() = default;
    virtual bool SendMail(const QString& address, const QString& subject, const QString& body) = 0;
    // The name the branch card uses.
    bool ComposeMail(const QString& to, const QString& subject, const QString& body)
    {
        return SendMail(to, subject, body);
    }
};

class ISmsSender {
public:
    virtual ~ISmsSender() = default;
    virtual bool SendSms(const QString& number, const QString& text) = 0;
    // The name the branch card uses.
    bool ComposeSms(const QString& to, const QString& text) { return SendSms(to, text); }
};

// The device: whether the program's window is the active one, the display
// backlight. Its component emits SignalActivate(bool active),
// SignalScreenStatus(bool on) and SignalBatteryStatus(bool low).
class IDeviceManager {
public:
    virtual ~IDeviceManager() = default;
    virtual void SetActive(bool active) = 0;
    // Asks the backlight consumers again whether the backlight is wanted.
    virtual void UpdateBacklightRequirement() = 0;
    virtual bool IsActive() = 0;
};

// A screen that needs the display on while it is shown.
class IDeviceBacklightConsumer {
public:
    virtual ~IDeviceBacklightConsumer() = default;
    virtual bool IsBacklightRequired() = 0;
};

class IPhoneModelProvider {
public:
    virtual ~IPhoneModelProvider() = default;
    virtual QString PhoneModel() = 0;
};

} // namespace Mobility

namespace System {
class IActiveObject;
}

namespace Mine {

class IBookmarkManager {
public:
    virtual ~IBookmarkManager() = default;
    // Opens the object's bookmark for editing, making one first when needed.
    virtual void AddAndEditBookmark(const boost::shared_ptr<System::IActiveObject>& object) = 0;
};

} // namespace Mine
