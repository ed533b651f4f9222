/*
 * Feeds made-up mouse, touch and vendor events to a PointerTracker and reads back its pointer
 * records and their summary. In a record, state holds the flags in force and changed those the
 * latest event switched. Positions, pressure, spread and time steps are fixed-point numbers in
 * which 65536 stands for 1. The event time is a stamp set outside the tracker, so a test must set
 * it before sending an event whose timing matters.
 */
#include <gtest/gtest.h>

#include <QGraphicsSceneMouseEvent>
#include <QTouchDevice>
#include <QTouchEvent>

#include <memory>

#include "cartography/pointer_tracker.h"
#include "cartography/touch_dispatcher.h"

using namespace nvCarto;

namespace {

class TrackerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Distance limits are given in millimetres, so the density has to be fixed for the pixel
        // figures in the tests to hold.
        SetMeanViewDpi(120.0f);
        at(100000);
    }
    // The stamp is static and outlives the tracker; left in place, it would still be the event
    // time in whatever runs next on this thread.
    void TearDown() override { PointerTracker::ClearEventTime(); }

    void at(uint32_t ms) { PointerTracker::SetEventTime(ms); }

    bool mouse(QEvent::Type type, double x, double y, Qt::MouseButton button = Qt::LeftButton)
    {
        QGraphicsSceneMouseEvent e(type);
        e.setPos(QPointF(x, y));
        // Qt reports no button for a move, since button() names the one that caused the event.
        e.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : button);
        return tracker.TakeMouseEvent(&e);
    }
    void press(double x, double y, Qt::MouseButton b = Qt::LeftButton) { mouse(QEvent::GraphicsSceneMousePress, x, y, b); }
    void release(double x, double y, Qt::MouseButton b = Qt::LeftButton)
    {
        mouse(QEvent::GraphicsSceneMouseRelease, x, y, b);
    }
    void move(double x, double y) { mouse(QEvent::GraphicsSceneMouseMove, x, y); }

    void touch(QEvent::Type type, const QList<QTouchEvent::TouchPoint>& points)
    {
        // The combined states stay empty, so the phase of each finger can only be learned from the
        // point's own state.
        QTouchEvent e(type, &device, Qt::NoModifier, Qt::TouchPointStates(), points);
        tracker.TakeTouchEvent(&e);
    }
    static QTouchEvent::TouchPoint point(int id, Qt::TouchPointState state, QPointF pos, QPointF last, QPointF start)
    {
        QTouchEvent::TouchPoint p(id);
        p.setState(state);
        p.setPos(pos);
        p.setLastPos(last);
        p.setStartPos(start);
        p.setPressure(1.0);
        // The two diameters differ so that their mean, (4 + 6) / 2 = 5, can be recognised as the
        // contact size.
        p.setEllipseDiameters(QSizeF(4, 6));
        return p;
    }

    bool doubleTapNow() const
    {
        const PointerRecord* r = tracker.CurrentRecord();
        // Both flags are needed: state says the double tap is in force, changed that the latest
        // event brought it.
        return r && (r->state & DoubleTap) && (r->changed & DoubleTap);
    }

    QTouchDevice device;
    PointerTracker tracker;
};

} // namespace

TEST(PointerTrackerFixed, ConvertsAsTheGesturesExpect)
{
    // Fractions go away from zero: 0.1 is 6553.6 units and gives 6554, -0.1 gives -6554. Less than
    // one whole unit gives 0, as 0.00001 (about 0.66 units) shows. 32768 and -40000 do not fit in
    // 32 bits and stop at the limits instead of wrapping.
    struct Case {
        double value;
        int32_t fixed;
    } cases[] = {
        {1.5, 98304},        {-1.5, -98304},       {0.00001, 0},          {1.0 / 65536, 1},
        {1e-9, 0},           {32767.9, 2147477095}, {32768.0, 0x7FFFFFFF}, {-40000.0, INT32_MIN},
        {0.1, 6554},         {-0.1, -6554},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PointerTracker::ToFixed(c.value), c.fixed) << c.value;
    EXPECT_EQ(PointerTracker::MillisecondsToFixedSeconds(1000), 65536);
    // 40 * 65536 / 1000 is 2621.44, and here the fraction is dropped.
    EXPECT_EQ(PointerTracker::MillisecondsToFixedSeconds(40), 2621);
    EXPECT_EQ(PointerTracker::MillisecondsToFixedSeconds(2500), 2 * 65536 + 32768);
}

TEST_F(TrackerTest, TakesMouseAndTouchEventsOnly)
{
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    EXPECT_TRUE(tracker.TakeEvent(&press));
    QEvent other(QEvent::KeyPress);
    EXPECT_FALSE(tracker.TakeEvent(&other));
    QTouchEvent begin(QEvent::TouchBegin, &device, Qt::NoModifier, Qt::TouchPointStates(),
                      {point(1, Qt::TouchPointPressed, {5, 5}, {5, 5}, {5, 5})});
    EXPECT_TRUE(tracker.TakeEvent(&begin));
}

TEST_F(TrackerTest, APressStartsTheRecordAndAReleasedPointerLeavesAtTheNextEvent)
{
    press(10.5, 20);
    const PointerRecord* r = tracker.CurrentRecord();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->state, uint32_t(PointerDown));
    EXPECT_EQ(r->changed, uint32_t(PointerDown));
    EXPECT_EQ(r->x, 10 * 65536 + 32768);
    EXPECT_EQ(r->startX, r->x);
    EXPECT_EQ(r->prevY, 20 * 65536);
    EXPECT_EQ(r->pressure, 65536);

    at(100050);
    move(15, 20);
    r = tracker.CurrentRecord();
    EXPECT_EQ(r->state, uint32_t(PointerDown | PointerMoved));
    // The previous position follows the last event, while the start stays where the press was
    // made.
    EXPECT_EQ(r->prevX, 10 * 65536 + 32768);
    EXPECT_EQ(r->startX, 10 * 65536 + 32768);
    EXPECT_EQ(r->timeStep, PointerTracker::MillisecondsToFixedSeconds(50));
    EXPECT_EQ(tracker.TimeSincePrevious(), 50u);

    at(100100);
    release(15, 20);
    r = tracker.CurrentRecord();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->state, 0u);
    // The record outlives the release by one event so that the change can still be read.
    // PointerMoved also left the state, but changed does not report it.
    EXPECT_EQ(r->changed, uint32_t(PointerDown));
    EXPECT_EQ(tracker.PointerCount(), 1);

    // A right-button press alone: a new record with SecondaryDown only.
    at(101000);
    press(1, 1, Qt::RightButton);
    EXPECT_EQ(tracker.PointerCount(), 1);
    EXPECT_EQ(tracker.CurrentRecord()->state, uint32_t(SecondaryDown));
}

TEST_F(TrackerTest, DoubleTapsByTimeAndDistance)
{
    struct Case {
        const char* name;
        // Counted from the first press to the second, not from the release.
        uint32_t gap;
        double jump;  // pixels moved in one step between the taps
        bool doubleTap;
    } cases[] = {
        {"300 ms", 300, 0, true},
        {"301 ms", 301, 0, false},
        // 4 mm at 120 dpi is 18.9 pixels.
        {"a step of 18 px", 200, 18, true},
        {"a jump of 20 px", 200, 20, false},
    };
    uint32_t t = 200000;
    for (const Case& c : cases) {
        // Forgets the taps of the case before, which could otherwise pair with this one's.
        tracker.Reset();
        at(t);
        press(50, 50);
        EXPECT_FALSE(doubleTapNow()) << c.name;
        at(t + 10);
        move(50 + c.jump, 50);
        at(t + 20);
        release(50 + c.jump, 50);
        at(t + c.gap);
        press(50 + c.jump, 50);
        EXPECT_EQ(doubleTapNow(), c.doubleTap) << c.name;
        if (c.doubleTap) {
            const PointerRecord* r = tracker.CurrentRecord();
            // The second press of a double tap shows as DoubleTap in place of PointerDown in
            // state, though changed still reports PointerDown.
            EXPECT_EQ(r->state & (PointerDown | PointerMoved), 0u) << c.name;
            EXPECT_TRUE(r->changed & PointerDown) << c.name;
        }
        t += 10000;
    }
}

TEST_F(TrackerTest, TheToolkitsDoubleClickSetsDoubleTap)
{
    press(5, 5);
    at(100010);
    release(5, 5);
    // 500 ms after the first press is beyond the 300 ms limit, so the flag can only come from the
    // toolkit's event.
    at(100500);
    mouse(QEvent::GraphicsSceneMouseDoubleClick, 5, 5);
    EXPECT_TRUE(doubleTapNow());
}

TEST_F(TrackerTest, MouseEventsAreIgnoredWhileTouchPointsAreDown)
{
    touch(QEvent::TouchBegin, {point(3, Qt::TouchPointPressed, {40, 40}, {40, 40}, {40, 40})});
    ASSERT_EQ(tracker.PointerCount(), 1);
    // Touch ids are shifted by 0x1000, which keeps them apart from the mouse's key 0.
    EXPECT_EQ(tracker.Records().begin()->first, 0x1003);
    at(100020);
    // Qt can synthesize mouse events from touches, and taking this one would count the same finger
    // twice. The ignored event still clears the changed flags of the touch before it.
    EXPECT_FALSE(mouse(QEvent::GraphicsSceneMousePress, 40, 40));
    EXPECT_EQ(tracker.PointerCount(), 1);
    EXPECT_EQ(tracker.CombinedChanged(), 0u);
    EXPECT_EQ(tracker.CombinedState(), uint32_t(PointerDown));
}

TEST_F(TrackerTest, TwoFingersGiveSpreadAndNoDoubleTapAcrossTheGesture)
{
    touch(QEvent::TouchBegin, {point(0, Qt::TouchPointPressed, {100, 200}, {100, 200}, {100, 200}),
                               point(1, Qt::TouchPointPressed, {200, 200}, {200, 200}, {200, 200})});
    ASSERT_EQ(tracker.PointerCount(), 2);
    PointerSummary s = tracker.Summarize();
    // Spread is the distance from the midpoint to the fingers, not between them: x 100 and 200
    // have their middle at 150, 50 away from either.
    EXPECT_EQ(s.spread, 50 * 65536);
    EXPECT_EQ(s.x, 150 * 65536);
    EXPECT_EQ(s.state, uint32_t(PointerDown));
    EXPECT_EQ(s.changed, uint32_t(PointerDown));
    const PointerRecord& r = tracker.Records().at(0x1000);
    EXPECT_EQ(r.contact, 5 * 65536);

    at(100030);
    touch(QEvent::TouchUpdate, {point(0, Qt::TouchPointMoved, {50, 200}, {100, 200}, {100, 200}),
                                point(1, Qt::TouchPointMoved, {250, 200}, {200, 200}, {200, 200})});
    s = tracker.Summarize();
    EXPECT_EQ(s.spread, 100 * 65536);
    // Worked out from the points' last positions, 100 and 200.
    EXPECT_EQ(s.prevSpread, 50 * 65536);
    EXPECT_EQ(s.state, uint32_t(PointerDown | PointerMoved));

    at(100060);
    touch(QEvent::TouchEnd, {point(0, Qt::TouchPointReleased, {50, 200}, {50, 200}, {100, 200}),
                             point(1, Qt::TouchPointReleased, {250, 200}, {250, 200}, {200, 200})});
    // A single press right after cannot pair with a press made before the gesture.
    at(100100);
    // Finger 0 comes down 100 ms after its first press, so the time limit alone would allow a
    // double tap.
    touch(QEvent::TouchBegin, {point(0, Qt::TouchPointPressed, {50, 200}, {50, 200}, {50, 200})});
    EXPECT_EQ(tracker.PointerCount(), 1);
    EXPECT_FALSE(doubleTapNow());
}

TEST_F(TrackerTest, VendorGesturesAreTwoTouchPoints)
{
    HTCDarEZ::QHTCTouchEvent ev;
    ev.points[0] = {HTCDarEZ::TouchDown, 10, 20, 10, 20, 10, 20};
    ev.points[1] = {HTCDarEZ::TouchDown, 110, 20, 110, 20, 110, 20};
    tracker.TakeVendorEvent(ev);
    ASSERT_EQ(tracker.PointerCount(), 2);
    EXPECT_EQ(tracker.Records().at(0x1001).x, 110 * 65536);
    // No contact size is given in these points, and the record holds 1.
    EXPECT_EQ(tracker.Records().at(0x1000).contact, 65536);
    EXPECT_EQ(tracker.Summarize().spread, 50 * 65536);

    at(100040);
    ev.points[0] = {HTCDarEZ::TouchNotMoved, 10, 20, 10, 20, 10, 20};
    ev.points[1] = {HTCDarEZ::TouchMoved, 210, 20, 110, 20, 110, 20};
    tracker.TakeVendorEvent(ev);
    // A resting finger stays down without PointerMoved, even though the other one moves in the
    // same event.
    EXPECT_EQ(tracker.Records().at(0x1000).state, uint32_t(PointerDown));
    EXPECT_EQ(tracker.Records().at(0x1001).state, uint32_t(PointerDown | PointerMoved));
    // The first pair of numbers is the present position, so the spread is (210 - 10) / 2 = 100.
    EXPECT_EQ(tracker.Summarize().spread, 100 * 65536);

    at(100080);
    ev.points[0].kind = HTCDarEZ::TouchUp;
    ev.points[1].kind = HTCDarEZ::TouchUp;
    tracker.TakeVendorEvent(ev);
    EXPECT_EQ(tracker.Summarize().state, 0u);
    EXPECT_EQ(tracker.CombinedChanged(), uint32_t(PointerDown));
    at(100090);
    move(1, 1);  // the released fingers are gone, so the mouse counts again
    EXPECT_EQ(tracker.PointerCount(), 1);
    EXPECT_EQ(tracker.Records().begin()->first, 0);
}

TEST_F(TrackerTest, EventTimeComesFromTheThreadsStoredStamp)
{
    at(4242);
    EXPECT_EQ(PointerTracker::CurrentEventTime(), 4242u);
    PointerTracker::ClearEventTime();
    const uint32_t tick = PointerTracker::CurrentEventTime();
    // Without a stamp the time comes from another source whose value cannot be foretold, so the
    // test only asks that the old stamp is gone.
    EXPECT_NE(tick, 4242u);
}
