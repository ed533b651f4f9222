#pragma once
// The map view's model of pointer input. Mouse scene events, touch events and
// the device vendor's two-finger gesture records all become pointer records
// keyed by pointer id, each with its current, previous and start position in
// 16.16 fixed point (widget pixels), its state bits and the bits the last
// event changed. A double tap is recognised here too. The tools read the
// tracker, usually through its summary (centroids, spread, combined state).
#include <cstdint>
#include <map>

class QEvent;
class QGraphicsSceneMouseEvent;
class QTouchEvent;

namespace HTCDarEZ {
struct QHTCTouchEvent;
}

namespace nvCarto {

enum PointerStateBits : uint32_t {
    PointerDown = 1,
    PointerMoved = 2,
    SecondaryDown = 4,
    DoubleTap = 64,
};

// Pointer ids: the mouse is 0, touch-screen points 0x1000 | id, touch-pad
// points 0x2000 | id, the vendor gesture's two fingers 0x1000 and 0x1001.
constexpr int MousePointerId = 0;
constexpr int TouchScreenPointerBase = 0x1000;
constexpr int TouchPadPointerBase = 0x2000;

struct PointerRecord {
    uint32_t time = 0;          // last update, ms
    int32_t timeStep = 0;       // since the update before, 16.16 seconds
    int32_t x = 0, y = 0;       // current
    int32_t prevX = 0, prevY = 0;
    int32_t startX = 0, startY = 0;
    uint32_t state = 0;
    uint32_t changed = 0;
    int32_t pressure = 0;       // 16.16
    int32_t contact = 0;        // 16.16
    int32_t prevContact = 0;    // 16.16
};

struct PointerSummary {
    uint32_t time = 0;          // ms
    int32_t timeStep = 0;       // since the previous event, 16.16 seconds
    int32_t x = 0, y = 0;       // centroids, 16.16
    int32_t prevX = 0, prevY = 0;
    int32_t startX = 0, startY = 0;
    uint32_t state = 0;
    uint32_t changed = 0;
    int32_t reserved = 0;
    int32_t spread = 0;         // half the diagonal of the pointers' box, 16.16
    int32_t prevSpread = 0;
};

// The process-wide mean dots per inch of the map views (120 until a view
// sets it); the double-tap check measures 4 mm with it.
float MeanViewDpi();
void SetMeanViewDpi(float dpi);

class PointerTracker {
public:
    PointerTracker();

    // Mouse scene events (move, press, release, double click) and touch
    // events (begin, update, end) are taken: true. Anything else: false.
    bool TakeEvent(QEvent* event);
    bool TakeMouseEvent(QGraphicsSceneMouseEvent* event);
    bool TakeTouchEvent(QTouchEvent* event);
    void TakeVendorEvent(const HTCDarEZ::QHTCTouchEvent& event);

    void Reset();
    // The record of the smallest pointer id, or null when there is none.
    const PointerRecord* CurrentRecord() const;
    int PointerCount() const { return static_cast<int>(records_.size()); }
    PointerSummary Summarize() const;
    const std::map<int, PointerRecord>& Records() const { return records_; }

    uint32_t CombinedState() const { return state_; }
    uint32_t CombinedChanged() const { return changed_; }
    uint32_t EventTime() const { return eventTime_; }
    uint32_t TimeSincePrevious() const { return sincePrevious_; }

    // The time every event is stamped with: the last value stored on this
    // thread by SetEventTime (the native messages' time stamps), else the
    // system's millisecond tick count.
    static void SetEventTime(uint32_t ms);
    static uint32_t CurrentEventTime();
    // Forgets this thread's stored time (back to the tick count).
    static void ClearEventTime();

    // Conversions of the gesture code.
    static int32_t ToFixed(double value);
    static int32_t MillisecondsToFixedSeconds(uint32_t ms);

private:
    void startEvent(uint32_t t);
    void finishEvent(uint32_t t);
    struct TouchPoint;
    void applyTouchPoints(const TouchPoint* points, int count, uint32_t t);

    uint32_t state_ = 0;
    uint32_t changed_ = 0;
    uint32_t eventTime_ = 0;
    uint32_t sincePrevious_ = 0;
    uint32_t lastPressTime_ = 0;
    std::map<int, PointerRecord> records_;
    bool movedTooFar_ = false;
};

} // namespace nvCarto
