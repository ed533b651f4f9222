/*
 * Checks the engine's log and its clock, both of which keep state shared by the whole process. The
 * log tests read back what reaches a LogCapture, or run with no logger at all. The clock tests
 * replace the real time source with a counter they move by hand, so each expected time is exact
 * arithmetic. Virtual time follows that counter only through tick().
 */
#include <gtest/gtest.h>

#include "engine/foundation/engine_clock.h"
#include "engine/foundation/engine_log.h"
#include "log_capture.h"

using vxe::LogLevel;
namespace EngineClock = vxe::EngineClock;

TEST(EngineLog, FiltersByLevelAndJoinsHints)
{
    vxetest::LogCapture log(LogLevel::warning);
    vxe::EngineLog::write("quiet", LogLevel::information);
    EXPECT_TRUE(log.lines.empty());
    vxe::EngineLog::write("loud", LogLevel::warning);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lastType, 4);
    EXPECT_EQ(log.lines[0].text, "loud");
    EXPECT_EQ(log.lines[0].level, LogLevel::warning);

    log.lines.clear();
    // The text and its hint are joined with a colon and a space, whichever call they come through.
    vxe::EngineLog::writeWithHint("Could not create archive for", vxe::stringw(u"maps.zip"), LogLevel::error);
    vxe::EngineLog::writeWithArgument("text", "hint", LogLevel::error);
    vxe::EngineLog::writeWide(u"wide", LogLevel::error);
    log.logger_->log(u"w", u"h", LogLevel::error);
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[0].text, "Could not create archive for: maps.zip");
    EXPECT_EQ(log.lines[1].text, "text: hint");
    EXPECT_EQ(log.lines[2].text, "wide");
    EXPECT_EQ(log.lines[3].text, "w: h");

    // Level none holds back even errors, so the count stays at 4.
    log.logger_->setLogLevel(LogLevel::none);
    vxe::EngineLog::write("silenced", LogLevel::error);
    EXPECT_EQ(log.lines.size(), 4u);
}

TEST(EngineLog, NothingHappensWithoutLogger)
{
    vxe::EngineLog::setLogger(nullptr);
    vxe::EngineLog::write("nobody", LogLevel::error); // must not crash
    vxe::CLogger noReceiver(nullptr);
    noReceiver.log("dropped", LogLevel::error);
    SUCCEED();
}

namespace {
// The time the fake source reports; tests add to it in place of waiting.
uint32_t fakeNow = 0;
uint32_t fakeClock() { return fakeNow; }

// Puts the shared clock into a known state: real time 1000, running, speed 1, virtual time 0.
struct FakeClock : ::testing::Test {
    void SetUp() override
    {
        fakeNow = 1000;
        EngineClock::setRealTimeSource(&fakeClock);
        EngineClock::initClock();
        // Stops nest and outlive a test, so one start() may not be enough to get the clock
        // running.
        while (EngineClock::isStopped())
            EngineClock::start();
        EngineClock::setSpeed(1.0f);
        EngineClock::setTime(0);
    }
    // Null puts the clock back on its real source, so later tests do not read the counter.
    void TearDown() override { EngineClock::setRealTimeSource(nullptr); }
};
} // namespace

TEST_F(FakeClock, VirtualTimeAdvancesOnlyOnTick)
{
    fakeNow += 300;
    EXPECT_EQ(EngineClock::getTime(), 0u);
    // tick() returns the new real time, 1000 + 300, while virtual time counts from the 0 set in
    // SetUp and becomes 300.
    EXPECT_EQ(EngineClock::tick(), 1300u);
    EXPECT_EQ(EngineClock::getTime(), 300u);
    EXPECT_EQ(EngineClock::getRealTime(), 1300u);
}

TEST_F(FakeClock, SpeedScalesAndNeverJumps)
{
    EngineClock::setSpeed(2.0f);
    // 500 at speed 2 gives 1000 of virtual time; the 400 below at speed 0.5 add 200, which makes
    // 1200.
    fakeNow += 500;
    EngineClock::tick();
    EXPECT_EQ(EngineClock::getTime(), 1000u);
    // Changing the speed carries the elapsed virtual time over.
    EngineClock::setSpeed(0.5f);
    EXPECT_EQ(EngineClock::getTime(), 1000u);
    fakeNow += 400;
    EngineClock::tick();
    EXPECT_EQ(EngineClock::getTime(), 1200u);

    // A negative speed is held at 0, so time stands still at 1200 and never runs backwards.
    EngineClock::setSpeed(-2.0f);
    EXPECT_EQ(EngineClock::getSpeed(), 0.0f);
    for (int i = 0; i < 3; ++i) {
        fakeNow += 1000;
        EngineClock::tick();
        EXPECT_EQ(EngineClock::getTime(), 1200u);
    }
}

TEST_F(FakeClock, StopsNest)
{
    fakeNow += 100;
    EngineClock::tick();
    EngineClock::stop();
    EngineClock::stop();
    // These 5000 pass while the clock is stopped and are left out: the time goes from 100 to 150,
    // not 5150.
    fakeNow += 5000;
    EngineClock::tick();
    EngineClock::start();
    EXPECT_TRUE(EngineClock::isStopped());
    EXPECT_EQ(EngineClock::getTime(), 100u);
    EngineClock::start();
    EXPECT_FALSE(EngineClock::isStopped());
    fakeNow += 50;
    EngineClock::tick();
    EXPECT_EQ(EngineClock::getTime(), 150u); // continues from the frozen value

    // An unbalanced start stops the clock at its last virtual start.
    EngineClock::start();
    EXPECT_TRUE(EngineClock::isStopped());
    // Pairs the extra start, so the next test does not inherit an unbalanced clock.
    EngineClock::stop();
}

TEST(EngineClockReal, RealTimeIsMonotonic)
{
    EngineClock::setRealTimeSource(nullptr);
    EngineClock::initClock();
    const uint32_t a = EngineClock::getRealTime();
    const uint32_t b = EngineClock::getRealTime();
    EXPECT_LE(a, b);
}
