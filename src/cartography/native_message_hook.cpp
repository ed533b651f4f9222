#include "cartography/native_message_hook.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>

#include "cartography/pointer_tracker.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifdef KELO_HAVE_XCB
#include <xcb/xcb.h>
#endif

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

// The toolkit takes pointer and touch input from the X input extension
// when the server has it: those messages are generic events (code 35)
// whose byte 1 is the extension's major opcode and bytes 8-9 the event
// type; the time stamp is at byte 12. The extension's key press and
// release, button press and release, motion, enter and leave (2 to 8) and
// its touch begin, update and end (18 to 20) carry the time.
constexpr std::uint8_t kGenericEvent = 35;
std::atomic<int> g_inputOpcode{-1};

bool InputEventCarriesTime(std::uint16_t type)
{
    return (type >= 2 && type <= 8) || (type >= 18 && type <= 20);
}

// The input extension's opcode on the toolkit's X server, asked once on a
// short connection of its own (opcodes are the server's, the same on every
// connection); -1 without the extension or off X.
int QueryInputExtensionOpcode()
{
#ifdef KELO_HAVE_XCB
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    int opcode = -1;
    if (connection && !xcb_connection_has_error(connection)) {
        static const char kName[] = "XInputExtension";
        xcb_query_extension_cookie_t cookie = xcb_query_extension(connection, sizeof kName - 1, kName);
        if (xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr)) {
            if (reply->present)
                opcode = reply->major_opcode;
            free(reply);
        }
    }
    if (connection)
        xcb_disconnect(connection);
    return opcode;
#else
    return -1;
#endif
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
        } else if ((bytes[0] & 0x7f) == native_message_hook::kGenericEvent) {
            const int opcode = native_message_hook::g_inputOpcode.load(std::memory_order_relaxed);
            std::uint16_t type;
            std::memcpy(&type, bytes + 8, sizeof type);
            if (opcode >= 0 && bytes[1] == opcode && native_message_hook::InputEventCarriesTime(type)) {
                std::uint32_t time;
                std::memcpy(&time, bytes + 12, sizeof time);
                native_message_hook::t_recorded.known = true;
                native_message_hook::t_recorded.time = time;
                nvCarto::PointerTracker::SetEventTime(time);
            }
        }
    }
    return false;
}

void SetInputExtensionOpcode(int opcode)
{
    native_message_hook::g_inputOpcode.store(opcode >= 0 && opcode <= 255 ? opcode : -1, std::memory_order_relaxed);
}

int InputExtensionOpcode()
{
    return native_message_hook::g_inputOpcode.load(std::memory_order_relaxed);
}

bool InstallNativeMessageHook()
{
    if (native_message_hook::t_filter)
        return true;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return false;
    static std::atomic<bool> asked{false};
    if (!asked.exchange(true) && InputExtensionOpcode() < 0 && QGuiApplication::platformName() == QLatin1String("xcb"))
        SetInputExtensionOpcode(native_message_hook::QueryInputExtensionOpcode());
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
