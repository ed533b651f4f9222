// The kinetic tracker driven by scripted strokes on a replaced clock.
#include "gui/Basic/ToolkitClock.h"
#include "gui/Scrolling/GraphicsKineticScroll.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks GraphicsKineticScroll without real time passing: the toolkit clock is replaced by one
// that returns a global the tests advance by hand. Stroke() plays a press, ten moves and a
// release, which may leave a fling running. RunFling() then advances the clock and calls
// animator() until the tracker is inactive, adding up the steps it signals. The fixture sets the
// clock before each test and takes it away afterwards, so a tracker has to be used within the test
// body.
qint64 g_kineticNow = 0;
qint64 Clock()
{
    return g_kineticNow;
}

class KineticTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The global outlives the fixture, so it is set back here; otherwise a test would start at
        // whatever time the previous one reached.
        g_kineticNow = 100000;
        ToolkitClock::Set(&Clock);
    }
    void TearDown() override { ToolkitClock::Set(nullptr); }

    // Runs the fling tick by tick; returns the distance covered and sets the
    // time it took.
    static qreal RunFling(GraphicsKineticScroll& tracker, qint64* took, int tick = GraphicsKineticScroll::TickMs)
    {
        qreal covered = 0;
        QObject::connect(&tracker, &GraphicsKineticScroll::kineticMoveOffset, [&covered](qreal step) { covered += step; });
        const qint64 start = g_kineticNow;
        // The limit of 1000 ticks turns a fling that never ends into a failed expectation instead
        // of a hang. The clock moves before animator() runs, so each call sees one full tick of
        // elapsed time, and the time reported is a multiple of the tick.
        for (int i = 0; i < 1000 && tracker.IsActive(); ++i) {
            g_kineticNow += tick;
            tracker.animator();
        }
        *took = g_kineticNow - start;
        return covered;
    }

    // A stroke: press at 0, moves to `to` in 10 steps over `ms`, then the
    // release `pause` ms after the last move.
    static void Stroke(GraphicsKineticScroll& tracker, int to, int ms, int pause)
    {
        // Press() returns true when it did not have to stop a running fling, so this also checks
        // that the tracker was idle.
        EXPECT_TRUE(tracker.Press(0));
        for (int i = 1; i <= 10; ++i) {
            // Integer division: 100 ms gives 10 ms per move, 510 gives 51, and 0 leaves the clock
            // standing still for the whole stroke.
            g_kineticNow += ms / 10;
            // Multiplying first keeps short strokes exact at the end: for 25 the positions run 2,
            // 5, 7 and so on up to 25, whereas 25 / 10 * i would stop at 20.
            tracker.Move(to * i / 10);
        }
        g_kineticNow += pause;
        tracker.Release(to);
    }
};

TEST_F(KineticTest, FlingsCoverAtMostTheirSpeedOverOnePointTwoInOneAndTwoThirdSeconds)
{
    GraphicsKineticScroll tracker;
    QSignalSpy finished(&tracker, &GraphicsKineticScroll::kineticMovementFinished);
    QSignalSpy steps(&tracker, &GraphicsKineticScroll::kineticMoveOffset);
    Stroke(tracker, 300, 100, 0); // 3000 px/s, bounded to 1000
    ASSERT_TRUE(tracker.IsActive());
    EXPECT_EQ(tracker.Velocity(), 1000);
    // The deceleration opposes the velocity. From 1000 px/s at 600 px/s² the fling lasts 1000 /
    // 600 = 1.667 s and covers 1000² / (2 * 600) = 833 px, which is 1000 / 1.2.
    EXPECT_EQ(tracker.Deceleration(), -600);
    qint64 took = 0;
    const qreal covered = RunFling(tracker, &took);
    EXPECT_NEAR(covered, 1000.0 / 1.2, 10.0);
    EXPECT_LE(covered, 1000.0 / 1.2 + 0.01);
    EXPECT_NEAR(took, 1667, 20);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(steps.last().at(0).toReal(), 0.0); // the last step is 0
    EXPECT_FALSE(tracker.IsActive());
}

TEST_F(KineticTest, LateTicksGiveLargerStepsNotALongerFling)
{
    GraphicsKineticScroll tracker;
    Stroke(tracker, -60, 100, 0); // -600 px/s
    ASSERT_TRUE(tracker.IsActive());
    qint64 took = 0;
    const qreal covered = RunFling(tracker, &took, 45);
    // The slowing scales with the speed, so 600 px/s takes the same 1667 ms and covers 600 / 1.2 =
    // 500 px, here in the negative direction. The 50 ms allowed on the time leaves room for one 45
    // ms tick.
    EXPECT_NEAR(covered, -500.0, 10.0);
    EXPECT_NEAR(took, 1667, 50);
}

TEST_F(KineticTest, StrokesThatDoNotFling)
{
    // Each case breaks one condition while staying clear of the speed limit where that is not the
    // point: 3000 px in 510 ms is far above 300 px/s, while 25 px in 100 ms is 250 px/s. With 0 ms
    // there is no duration to derive a speed from.
    const struct {
        const char* what;
        int to, ms, pause;
    } cases[] = {
        {"a pause of more than 100 ms before the release", 300, 100, 101},
        {"a stroke longer than 500 ms", 3000, 510, 0},
        {"slower than 300 px/s", 25, 100, 0},
        {"released in the millisecond of its press", 300, 0, 0},
    };
    for (const auto& c : cases) {
        GraphicsKineticScroll tracker;
        QSignalSpy moves(&tracker, &GraphicsKineticScroll::mouseMoveOffset);
        Stroke(tracker, c.to, c.ms, c.pause);
        EXPECT_FALSE(tracker.IsActive()) << c.what;
        // The drag itself is still reported move by move; what these strokes lose is the fling
        // after the release.
        EXPECT_EQ(moves.count(), 10) << c.what;
    }
    // A pause of exactly 100 ms still flings.
    GraphicsKineticScroll tracker;
    Stroke(tracker, 300, 100, 100);
    EXPECT_TRUE(tracker.IsActive());
}

TEST_F(KineticTest, MovesReportDisplacementsAndPressesStopFlings)
{
    GraphicsKineticScroll tracker;
    QSignalSpy moves(&tracker, &GraphicsKineticScroll::mouseMoveOffset);
    QSignalSpy steps(&tracker, &GraphicsKineticScroll::kineticMoveOffset);
    QSignalSpy finished(&tracker, &GraphicsKineticScroll::kineticMovementFinished);
    tracker.Press(50);
    g_kineticNow += 10;
    tracker.Move(45);
    g_kineticNow += 10;
    tracker.Move(60);
    ASSERT_EQ(moves.count(), 2);
    // Each displacement is measured from the previous position, not from the press: 45 - 50 = -5,
    // then 60 - 45 = 15.
    EXPECT_EQ(moves.at(0).at(0).toReal(), -5.0);
    EXPECT_EQ(moves.at(1).at(0).toReal(), 15.0);
    tracker.Cancel();
    tracker.Release(100); // after a cancel nothing is tracked
    EXPECT_FALSE(tracker.IsActive());

    tracker.StartMovement(-800);
    ASSERT_TRUE(tracker.IsActive());
    EXPECT_FALSE(tracker.Press(10)); // stops the fling, silently
    EXPECT_FALSE(tracker.IsActive());
    EXPECT_EQ(steps.count(), 0);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(tracker.Press(10));

    // One below the 300 px/s minimum, which therefore holds for flings started directly as well as
    // for strokes.
    tracker.StartMovement(299);
    EXPECT_FALSE(tracker.IsActive());
}

TEST_F(KineticTest, StopVelocityEndsTheFlingEarly)
{
    GraphicsKineticScroll tracker;
    // The sign is dropped, so one stop velocity serves flings in both directions.
    tracker.SetStopVelocity(-200);
    EXPECT_EQ(tracker.StopVelocity(), 200);
    tracker.StartMovement(1000);
    qint64 took = 0;
    RunFling(tracker, &took);
    // The fling ends on slowing to 200 px/s: (1000 - 200) / 600 = 1.333 s instead of 1.667 s.
    EXPECT_NEAR(took, 1333, 20);
}

TEST_F(KineticTest, ATrackerDestroyedWhileFlingingSignalsNobody)
{
    // Declared outside the inner scope so that the lambda would still have a living counter to
    // write to if the tracker's destructor signalled.
    int signals_ = 0;
    {
        GraphicsKineticScroll tracker;
        QObject::connect(&tracker, &GraphicsKineticScroll::kineticMovementFinished, [&signals_] { ++signals_; });
        tracker.StartMovement(1000);
        ASSERT_TRUE(tracker.IsActive());
    }
    EXPECT_EQ(signals_, 0);
}

} // namespace
