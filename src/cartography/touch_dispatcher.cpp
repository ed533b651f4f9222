/*
 * Hooks into the application's native message filter and turns the zoom messages into touchEvent
 * signals. Enable checks for the driver key, then registers the messages and installs the filter.
 * FilterMessage updates the shared record, emits it and answers the message itself, while other
 * messages go on to the filter that was there before. All this state is process-wide and has no
 * lock, so the calls belong on one thread.
 */
#include "cartography/touch_dispatcher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QVariant>

#include "platform/registry.h"
#include "platform/window_messages.h"

namespace HTCDarEZ {

namespace {

const char* const driverKey = "Software\\HTC\\TouchGL";
const char* const whiteListKey = "Software\\HTC\\TouchGL\\Pinch\\WhiteList\\";

struct DispatcherState {
    // The message ids are assigned at run time and stay 0 until Enable has registered them.
    // FilterMessage refuses message 0 first, so it cannot match an id that is still unset.
    uint32_t zoomBegin = 0;
    uint32_t zoomEnd = 0;
    uint32_t zooming = 0;
    platform::NativeMessageFilter previous;
    // Reused from message to message: the start and previous coordinates of a gesture survive here
    // between its events.
    QHTCTouchEvent record;
    bool initialised = false;
    bool whiteListWritten = false;
};

DispatcherState& dispatcherState()
{
    static DispatcherState state;
    return state;
}

// Low and high 16-bit words of a message parameter.
void wordsOf(uint64_t value, int32_t& x, int32_t& y)
{
    // 0x00C80064 gives x = 100 and y = 200.
    x = static_cast<int32_t>(value & 0xFFFFu);
    y = static_cast<int32_t>((value >> 16) & 0xFFFFu);
}

} // namespace

QTouchEventDispatcher* QTouchEventDispatcher::Instance()
{
    static QTouchEventDispatcher* instance = [] {
        qRegisterMetaType<const HTCDarEZ::QHTCTouchEvent*>("const HTCDarEZ::QHTCTouchEvent*");
        auto* dispatcher = new QTouchEventDispatcher;
        qAddPostRoutine([] { delete Instance(); });
        return dispatcher;
    }();
    return instance;
}

bool QTouchEventDispatcher::WriteWhiteList()
{
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString key = QString::fromLatin1(whiteListKey) + program.completeBaseName();
    auto registry = platform::Registry();
    const QString className = platform::WindowMessages()->TopLevelWindowClassName();
    const QString procName = program.fileName();
    // An empty name is skipped and does not count as a failure; only a failed write returns false.
    if (!className.isEmpty() && !registry->WriteMachineKey(key, QStringLiteral("ClassName"), className))
        return false;
    if (!procName.isEmpty() && !registry->WriteMachineKey(key, QStringLiteral("ProcName"), procName))
        return false;
    return true;
}

bool QTouchEventDispatcher::Enable(bool writeWhiteList)
{
    QVariant ignored;
    if (!platform::Registry()->ReadMachineKey(QString::fromLatin1(driverKey), QString(), ignored))
        return false;
    DispatcherState& s = dispatcherState();
    if (writeWhiteList && !s.whiteListWritten) {
        WriteWhiteList();
        s.whiteListWritten = true;
    }
    if (!s.initialised) {
        auto messages = platform::WindowMessages();
        s.zoomBegin = messages->RegisterWindowMessage(QStringLiteral("HTC_Zoom_Begin"));
        s.zoomEnd = messages->RegisterWindowMessage(QStringLiteral("HTC_Zoom_End"));
        s.zooming = messages->RegisterWindowMessage(QStringLiteral("HTC_Zooming"));
        s.previous = messages->SetMessageFilter(
            [](platform::NativeMessage& message) { return Instance()->FilterMessage(message); });
        s.initialised = true;
    }
    return true;
}

bool QTouchEventDispatcher::FilterMessage(platform::NativeMessage& message)
{
    DispatcherState& s = dispatcherState();
    const uint32_t m = message.message;
    if (m == 0 || (m != s.zoomBegin && m != s.zoomEnd && m != s.zooming))
        return s.previous ? s.previous(message) : false;
    int32_t x[2], y[2];
    // lParam carries the first finger and wParam the second.
    wordsOf(static_cast<uint64_t>(message.lParam), x[0], y[0]);
    wordsOf(static_cast<uint64_t>(message.wParam), x[1], y[1]);
    for (int i = 0; i < 2; ++i) {
        QHTCTouchPoint& p = s.record.points[i];
        if (m == s.zoomBegin) {
            p.kind = TouchDown;
            p.x = p.prevX = p.startX = x[i];
            p.y = p.prevY = p.startY = y[i];
        } else if (m == s.zooming) {
            if (p.x == x[i] && p.y == y[i]) {
                p.kind = TouchNotMoved;
            } else {
                p.kind = TouchMoved;
                p.x = x[i];
                p.y = y[i];
            }
        } else {
            // The end of the gesture keeps the last known position; the coordinates in this
            // message are not stored.
            p.kind = TouchUp;
        }
    }
    emit touchEvent(&s.record);
    // The previous position moves on only after the signal, so listeners can take the difference:
    // going from x = 100 to 110 they see x = 110 with prevX = 100, and on the next move prevX is
    // 110.
    if (m == s.zooming) {
        for (int i = 0; i < 2; ++i) {
            s.record.points[i].prevX = x[i];
            s.record.points[i].prevY = y[i];
        }
    }
    message.result = 0;
    return true;
}

} // namespace HTCDarEZ
