#pragma once
// Two-finger zoom gestures that a device's own touch driver recognises and
// sends, for applications on its white list, to the foreground window as
// three registered window messages. The dispatcher turns them into a gesture
// record with two points and emits it; the map view's pointer tracker reads
// it like a two-point touch event. Where the driver's registry key is
// missing the dispatcher stays inactive.
#include <QObject>

#include <cstdint>

namespace platform {
struct NativeMessage;
}

namespace HTCDarEZ {

enum TouchKind : int32_t {
    TouchDown = 1,
    TouchMoved = 2,
    TouchNotMoved = 4,
    TouchUp = 8,
};

struct QHTCTouchPoint {
    int32_t kind = 0;
    int32_t x = 0, y = 0;
    int32_t prevX = 0, prevY = 0;
    int32_t startX = 0, startY = 0;
};

// First finger, then second finger.
struct QHTCTouchEvent {
    QHTCTouchPoint points[2];
};

class QTouchEventDispatcher : public QObject {
    Q_OBJECT
public:
    // The process-wide dispatcher, made on first use.
    static QTouchEventDispatcher* Instance();

    // Activates the dispatcher when the driver's key is present: writes the
    // white list once per process when asked to, registers the three
    // messages and installs the message filter once. False without the key.
    bool Enable(bool writeWhiteList);

    // The filter the application runs for each native message.
    bool FilterMessage(platform::NativeMessage& message);

signals:
    // The record is the process-wide one: copy what is needed before returning.
    void touchEvent(const HTCDarEZ::QHTCTouchEvent* ev);

private:
    QTouchEventDispatcher() = default;
    static bool WriteWhiteList();
};

} // namespace HTCDarEZ

Q_DECLARE_METATYPE(const HTCDarEZ::QHTCTouchEvent*)
