#pragma once
// Registered window messages and the application's native-message filter:
// messages that another program (a device driver) sends to the foreground
// window by a name both sides register. The system form numbers names from
// 0xC000 in registration order (one number per name for the process) and
// keeps the installed filter; the X window system delivers no such messages,
// so on this machine only Deliver (what the window system's message loop
// does for each message) reaches the filter.
#include "platform/service.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace platform {

struct NativeMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    intptr_t result = 0;
};

// Answers true when it handled the message (the toolkit then drops it).
using NativeMessageFilter = std::function<bool(NativeMessage&)>;

class IWindowMessages {
public:
    virtual ~IWindowMessages() = default;
    // The number of a registered message, the same for every call with the
    // same name; 0 when it cannot be registered.
    virtual uint32_t RegisterWindowMessage(const QString& name) = 0;
    // Installs the application's filter; answers the one installed before.
    virtual NativeMessageFilter SetMessageFilter(NativeMessageFilter filter) = 0;
    // Hands one message to the installed filter; false when none is installed
    // or it did not handle the message.
    virtual bool Deliver(NativeMessage& message) = 0;
    // The window class name the toolkit registers for a top-level widget.
    virtual QString TopLevelWindowClassName() = 0;
};

std::shared_ptr<IWindowMessages> WindowMessages();
std::shared_ptr<IWindowMessages> InstallWindowMessages(std::shared_ptr<IWindowMessages> messages);
using ScopedWindowMessages = ScopedService<IWindowMessages, InstallWindowMessages>;

std::shared_ptr<IWindowMessages> MakeSystemWindowMessages();

} // namespace platform
