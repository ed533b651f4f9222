#include "cartography/native_message_hook.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include "cartography/pointer_tracker.h"

#include <cstring>
#include <memory>

namespace Cartography {

namespace native_message_hook {

struct Recorded {
    bool known = false;
    std::uint32_t time = 0;
};

thread_local Recorded t_recorded;

class Filter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override
    {
        (void)result;
        return NativeMessageHook(eventType, message);
    }
};

// The installed filter of this thread and the dispatcher holding it.
thread_local std::unique_ptr<Filter> t_filter;
thread_local QAbstractEventDispatcher* t_dispatcher = nullptr;

// Event codes of the X11 protocol that carry the server time at byte 4 of
// their 32-byte record: key press and release, button press and release,
// motion, enter and leave.
bool CarriesTime(std::uint8_t code)
{
    return code >= 2 && code <= 8;
}

} // namespace native_message_hook

bool NativeMessageHook(const QByteArray& eventType, void* message)
{
    if (message && eventType == "xcb_generic_event_t") {
        const unsigned char* bytes = static_cast<const unsigned char*>(message);
        if (native_message_hook::CarriesTime(bytes[0] & 0x7f)) {
            std::uint32_t time;
            std::memcpy(&time, bytes + 4, sizeof time);
            native_message_hook::t_recorded.known = true;
            native_message_hook::t_recorded.time = time;
            // The map view stamps the input it handles with this time.
            nvCarto::PointerTracker::SetEventTime(time);
        }
    }
    return false;
}

bool InstallNativeMessageHook()
{
    if (native_message_hook::t_filter)
        return true;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return false;
    native_message_hook::t_filter.reset(new native_message_hook::Filter);
    native_message_hook::t_dispatcher = dispatcher;
    dispatcher->installNativeEventFilter(native_message_hook::t_filter.get());
    return true;
}

void RemoveNativeMessageHook()
{
    if (!native_message_hook::t_filter)
        return;
    if (native_message_hook::t_dispatcher == QAbstractEventDispatcher::instance() && native_message_hook::t_dispatcher)
        native_message_hook::t_dispatcher->removeNativeEventFilter(native_message_hook::t_filter.get());
    native_message_hook::t_filter.reset();
    native_message_hook::t_dispatcher = nullptr;
}

bool IsNativeMessageHookInstalled()
{
    return native_message_hook::t_filter != nullptr;
}

bool LastNativeMessageTime(std::uint32_t& time)
{
    if (!native_message_hook::t_recorded.known)
        return false;
    time = native_message_hook::t_recorded.time;
    return true;
}

void ResetNativeMessageTime()
{
    native_message_hook::t_recorded = native_message_hook::Recorded();
    nvCarto::PointerTracker::ClearEventTime();
}

} // namespace Cartography
