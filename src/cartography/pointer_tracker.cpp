/*
 * Turns mouse, touch and vendor gesture events into one set of pointer records held by id, and
 * condenses them into a summary. Each event takes the same path: startEvent ages the records and
 * drops finished ones, the event's data is written into the records, and finishEvent updates the
 * clock and looks for a double tap. That order matters, because every step reads what the one
 * before left in the records. Time comes from a value stored per thread or from the monotonic
 * clock.
 */
#include "cartography/pointer_tracker.h"

#include <QEvent>
#include <QGraphicsSceneMouseEvent>
#include <QTouchDevice>
#include <QTouchEvent>

#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <vector>

#include "cartography/touch_dispatcher.h"

namespace nvCarto {

namespace {

float meanDpi = 120.0f;

// Optional rather than a plain number, so a stored time of 0 still counts as stored. It stays in
// force for later events on this thread until cleared.
thread_local std::optional<uint32_t> storedEventTime;

uint32_t systemTickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cut to 32 bits makes the count wrap after about 49.7 days. Differences of two times stay
    // right across one wrap, since they are unsigned.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// Half the diagonal of the box around the points, the box's sides first cut
// to whole pixels.
template <class Get>
int32_t spreadOf(const std::map<int, PointerRecord>& records, Get get)
{
    // One point has no spread. Returning here also keeps the extreme starting values below from
    // being used when there are no records.
    if (records.size() < 2)
        return 0;
    int32_t minX = std::numeric_limits<int32_t>::max(), minY = minX;
    int32_t maxX = std::numeric_limits<int32_t>::min(), maxY = maxX;
    for (const auto& entry : records) {
        int32_t x, y;
        get(entry.second, x, y);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // Subtracted in 64 bits, as two 32-bit positions can lie further apart than an int32_t holds.
    // Sides of 3.9 and 4.2 pixels become 3 and 4, the diagonal 5, and the result 2.5, or 163840.
    const double w = static_cast<double>((static_cast<int64_t>(maxX) - minX) / 65536);
    const double h = static_cast<double>((static_cast<int64_t>(maxY) - minY) / 65536);
    return PointerTracker::ToFixed(std::sqrt(w * w + h * h) * 0.5);
}

} // namespace

float MeanViewDpi() { return meanDpi; }
void SetMeanViewDpi(float dpi) { meanDpi = dpi; }

// The common form of a touch point, so that Qt touches and vendor fingers go through the same
// applyTouchPoints.
struct PointerTracker::TouchPoint {
    int id;
    uint32_t kind; // bits to add, or PointerDown with `release`
    bool release;
    int32_t x, y, prevX, prevY, startX, startY;
    int32_t pressure;
    int32_t contact;
};

PointerTracker::PointerTracker() : eventTime_(CurrentEventTime()) {}

int32_t PointerTracker::ToFixed(double value)
{
    const double magnitude = std::fabs(value);
    // Written as a negated comparison so that NaN also ends here and gives 0.
    if (!(magnitude >= 1.0 / 65536.0))
        return 0;
    // Larger values are held at the ends of the range, as 32768 * 65536 is already 2^31.
    if (magnitude >= 32768.0)
        return value < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    // Rounds away from zero, the same for both signs: 0.1 is 6553.6 units and gives 6554, -0.1
    // gives -6554.
    const int32_t units = static_cast<int32_t>(std::ceil(magnitude * 65536.0));
    return value < 0 ? -units : units;
}

int32_t PointerTracker::MillisecondsToFixedSeconds(uint32_t ms)
{
    // Whole seconds and the rest are scaled apart, because ms * 65536 would overflow 32 bits from
    // 65536 ms on. 1500 ms gives 65536 + 32768 = 98304, which is 1.5.
    return static_cast<int32_t>(static_cast<uint32_t>(ms / 1000u * 65536u + (ms % 1000u) * 65536u / 1000u));
}

void PointerTracker::SetEventTime(uint32_t ms) { storedEventTime = ms; }

void PointerTracker::ClearEventTime() { storedEventTime.reset(); }

uint32_t PointerTracker::CurrentEventTime() { return storedEventTime ? *storedEventTime : systemTickCount(); }

// Also forgets the last press and restarts the event clock at the current time. The thread's
// stored time is static and stays.
void PointerTracker::Reset() { *this = PointerTracker(); }

const PointerRecord* PointerTracker::CurrentRecord() const
{
    return records_.empty() ? nullptr : &records_.begin()->second;
}

bool PointerTracker::TakeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::GraphicsSceneMouseMove:
    case QEvent::GraphicsSceneMousePress:
    case QEvent::GraphicsSceneMouseRelease:
    case QEvent::GraphicsSceneMouseDoubleClick:
        // The result is not passed on: a mouse event that is ignored because of touch records
        // still counts as taken.
        TakeMouseEvent(static_cast<QGraphicsSceneMouseEvent*>(event));
        return true;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        TakeTouchEvent(static_cast<QTouchEvent*>(event));
        return true;
    default:
        return false;
    }
}

void PointerTracker::startEvent(uint32_t t)
{
    for (auto& entry : records_) {
        PointerRecord& r = entry.second;
        // Moved describes a single event, so it is cleared before the next one. With changed
        // zeroed too, its going is not reported as a change.
        r.state &= ~static_cast<uint32_t>(PointerMoved);
        r.changed = 0;
        r.timeStep = MillisecondsToFixedSeconds(t - r.time);
    }
    state_ = 0;
    for (auto it = records_.begin(); it != records_.end();) {
        // A released pointer keeps its record through the release event, so readers can see the
        // change, and goes when the next event starts.
        if (it->second.state == 0 && it->second.changed == 0) {
            it = records_.erase(it);
        } else {
            state_ |= it->second.state;
            ++it;
        }
    }
}

bool PointerTracker::TakeMouseEvent(QGraphicsSceneMouseEvent* event)
{
    const uint32_t t = CurrentEventTime();
    startEvent(t);
    // Ids ascend in the map, so the last one tells whether touch records are left. While they are,
    // the mouse is ignored and the event clock stays as it was. startEvent must run first, or a
    // finger already lifted would still block the mouse.
    if (!records_.empty() && records_.rbegin()->first >= TouchScreenPointerBase) {
        state_ &= ~static_cast<uint32_t>(PointerMoved);
        changed_ = 0;
        return false;
    }
    PointerRecord& r = records_[MousePointerId];
    const uint32_t old = r.state;
    uint32_t now = old;
    uint32_t button = 0;
    if (event->button() == Qt::LeftButton)
        button = PointerDown;
    else if (event->button() == Qt::RightButton)
        button = SecondaryDown;
    switch (event->type()) {
    case QEvent::GraphicsSceneMouseMove:
        now |= PointerMoved;
        break;
    case QEvent::GraphicsSceneMousePress:
        // A new press ends an earlier double tap. Buttons other than left and right have no bit
        // and change nothing here.
        now = (old & ~static_cast<uint32_t>(DoubleTap)) | button;
        break;
    case QEvent::GraphicsSceneMouseRelease:
        now &= ~button;
        break;
    case QEvent::GraphicsSceneMouseDoubleClick:
        now |= DoubleTap;
        break;
    default:
        break;
    }
    r.state = now;
    r.changed = old ^ now;
    r.prevX = r.x;
    r.prevY = r.y;
    r.x = ToFixed(event->pos().x());
    r.y = ToFixed(event->pos().y());
    // Equal only when the old state was 0, so a press from rest starts a new stroke here. A hover
    // move (old 0, now 2) also restarts it and shows no step, while a drag (old 1, now 3, changed
    // 2) keeps its start.
    if (r.changed == r.state) {
        r.startX = r.prevX = r.x;
        r.startY = r.prevY = r.y;
        r.pressure = r.contact = r.prevContact = 65536;
    }
    r.time = t;
    state_ = r.state;
    changed_ = r.changed;
    finishEvent(t);
    return true;
}

void PointerTracker::applyTouchPoints(const TouchPoint* points, int count, uint32_t t)
{
    for (int i = 0; i < count; ++i) {
        const TouchPoint& p = points[i];
        PointerRecord& r = records_[p.id];
        const uint32_t old = r.state;
        // A stationary point has kind 0 and keeps its bits. A move adds to the Down bit left by
        // the press.
        uint32_t now = p.release ? (old & ~static_cast<uint32_t>(PointerDown)) : (old | p.kind);
        uint32_t changed = old ^ now;
        if (count > 1) {
            now &= ~static_cast<uint32_t>(DoubleTap);
            changed &= ~static_cast<uint32_t>(DoubleTap);
        }
        r.state = now;
        r.changed = changed;
        r.x = p.x;
        r.y = p.y;
        r.prevX = p.prevX;
        r.prevY = p.prevY;
        r.startX = p.startX;
        r.startY = p.startY;
        r.pressure = p.pressure;
        // Must come before contact is overwritten in the next statement.
        r.prevContact = r.contact;
        r.contact = p.contact;
        r.time = t;
        state_ |= r.state;
        changed_ |= r.changed;
    }
}

bool PointerTracker::TakeTouchEvent(QTouchEvent* event)
{
    const uint32_t t = CurrentEventTime();
    // startEvent rebuilds state_ only, and applyTouchPoints adds to changed_, so changed_ has to
    // be cleared here.
    state_ = changed_ = 0;
    startEvent(t);
    // An event without a device counts as touch screen. Point 3 becomes 0x1003 there and 0x2003 on
    // a touch pad.
    const int base = event->device() && event->device()->type() == QTouchDevice::TouchPad ? TouchPadPointerBase
                                                                                            : TouchScreenPointerBase;
    std::vector<TouchPoint> points;
    points.reserve(static_cast<size_t>(event->touchPoints().size()));
    for (const QTouchEvent::TouchPoint& tp : event->touchPoints()) {
        TouchPoint p{};
        p.id = base | tp.id();
        switch (tp.state()) {
        case Qt::TouchPointPressed:
            p.kind = PointerDown;
            break;
        case Qt::TouchPointMoved:
            p.kind = PointerMoved;
            break;
        case Qt::TouchPointReleased:
            p.release = true;
            break;
        default:
            break;
        }
        p.x = ToFixed(tp.pos().x());
        p.y = ToFixed(tp.pos().y());
        p.prevX = ToFixed(tp.lastPos().x());
        p.prevY = ToFixed(tp.lastPos().y());
        p.startX = ToFixed(tp.startPos().x());
        p.startY = ToFixed(tp.startPos().y());
        p.pressure = ToFixed(tp.pressure());
        // The contact's bounding box is its ellipse's diameters.
        const QSizeF box = tp.ellipseDiameters();
        const double sum = box.width() + box.height();
        // The mean of width and height: a box of 10 by 14 gives 12.0, or 786432.
        p.contact = sum == 0 ? 0 : ToFixed(sum / 2);
        points.push_back(p);
    }
    applyTouchPoints(points.data(), static_cast<int>(points.size()), t);
    finishEvent(t);
    return true;
}

void PointerTracker::TakeVendorEvent(const HTCDarEZ::QHTCTouchEvent& event)
{
    const uint32_t t = CurrentEventTime();
    state_ = changed_ = 0;
    startEvent(t);
    TouchPoint points[2];
    for (int i = 0; i < 2; ++i) {
        const HTCDarEZ::QHTCTouchPoint& v = event.points[i];
        TouchPoint& p = points[i];
        p = TouchPoint{};
        p.id = TouchScreenPointerBase + i;
        // Any other kind leaves the finger's bits alone. An idle finger still gets a record, with
        // state 0, which the next startEvent removes.
        if (v.kind == HTCDarEZ::TouchDown)
            p.kind = PointerDown;
        else if (v.kind == HTCDarEZ::TouchMoved)
            p.kind = PointerMoved;
        else if (v.kind == HTCDarEZ::TouchUp)
            p.release = true;
        p.x = v.x * 65536;
        p.y = v.y * 65536;
        p.prevX = v.prevX * 65536;
        p.prevY = v.prevY * 65536;
        p.startX = v.startX * 65536;
        p.startY = v.startY * 65536;
        p.pressure = 65536;
    }
    // Both fingers always count as two points (no double tap), contact 1.0.
    applyTouchPoints(points, 2, t);
    // Set after applyTouchPoints, which has just written the points' zero contact. The next event
    // then finds 1.0 as the previous contact.
    for (int i = 0; i < 2; ++i)
        records_[TouchScreenPointerBase + i].contact = 65536;
    finishEvent(t);
}

void PointerTracker::finishEvent(uint32_t t)
{
    sincePrevious_ = t - eventTime_;
    eventTime_ = t;
    if (records_.size() == 1) {
        PointerRecord& r = records_.begin()->second;
        const double dx = (static_cast<double>(r.x) - r.prevX) / 65536.0;
        const double dy = (static_cast<double>(r.y) - r.prevY) / 65536.0;
        // 4 mm in pixels, with 0.03937008 inches to the millimetre: about 18.9 pixels at 120 dpi.
        // It is compared with the step of one event, and one step too long rules out a double tap
        // until the next press.
        const double limit = static_cast<double>(MeanViewDpi()) * 4.0 * 0.03937008;
        if (std::sqrt(dx * dx + dy * dy) > limit)
            movedTooFar_ = true;
        if ((r.state & PointerDown) && (r.changed & PointerDown)) {
            // Presses at 1000 and 1250 ms make a double tap, and a gap of exactly 300 still does.
            // The first test keeps a time that went backwards from wrapping into a difference.
            if (t >= lastPressTime_ && t - lastPressTime_ <= 300 && !movedTooFar_) {
                const uint32_t had = r.state;
                // DoubleTap takes the place of Down: state 1 with changed 1 becomes state 64 with
                // changed 65.
                r.state = (r.state & ~static_cast<uint32_t>(PointerDown | PointerMoved)) | DoubleTap;
                r.changed |= DoubleTap | (had & (PointerDown | PointerMoved));
            }
            lastPressTime_ = t;
            movedTooFar_ = false;
        }
    } else if (records_.size() > 1) {
        // Several pointers break the sequence, so a press before them does not pair with one
        // after.
        lastPressTime_ = 0;
    }
}

PointerSummary PointerTracker::Summarize() const
{
    PointerSummary s;
    s.time = eventTime_;
    s.timeStep = MillisecondsToFixedSeconds(sincePrevious_);
    if (records_.empty())
        return s;
    // Summed in 64 bits, since a few 16.16 positions can exceed 32 bits together.
    int64_t x = 0, y = 0, px = 0, py = 0, sx = 0, sy = 0;
    uint32_t states = 0, changes = 0;
    for (const auto& entry : records_) {
        const PointerRecord& r = entry.second;
        x += r.x;
        y += r.y;
        px += r.prevX;
        py += r.prevY;
        sx += r.startX;
        sy += r.startY;
        states |= r.state;
        // Changed bits flipped back give each record's bits before the change. Their union,
        // compared with the present union below, gives the combined change: a second finger
        // landing beside a held one has 1 before and 1 after, so Down is not reported as changed.
        changes |= r.changed ^ r.state;
    }
    const int64_t n = static_cast<int64_t>(records_.size());
    s.x = static_cast<int32_t>(x / n);
    s.y = static_cast<int32_t>(y / n);
    s.prevX = static_cast<int32_t>(px / n);
    s.prevY = static_cast<int32_t>(py / n);
    s.startX = static_cast<int32_t>(sx / n);
    s.startY = static_cast<int32_t>(sy / n);
    s.state = states;
    s.changed = states ^ changes;
    s.spread = spreadOf(records_, [](const PointerRecord& r, int32_t& px2, int32_t& py2) {
        px2 = r.x;
        py2 = r.y;
    });
    s.prevSpread = spreadOf(records_, [](const PointerRecord& r, int32_t& px2, int32_t& py2) {
        px2 = r.prevX;
        py2 = r.prevY;
    });
    return s;
}

} // namespace nvCarto
