/*
 * Derives a scaled virtual time from millisecond readings of the system's monotonic clock or a
 * replacement source. Virtual time is virtualStart plus the scaled distance from realStart to
 * staticTime, the reading taken by the last tick() or restart(). stop() and setSpeed() fold that
 * distance into virtualStart before changing anything, so time already counted stays as it was.
 * Until initClock() has run, system readings come from tickCount().
 */
#include "engine/foundation/engine_clock.h"

#include <ctime>

namespace vxe {
namespace EngineClock {

namespace {

struct ClockState {
    bool counterAvailable = false;
    int64_t frequency = 0;
    uint32_t staticTime = 0;
    uint32_t virtualStart = 0;
    uint32_t realStart = 0;
    int32_t stopCounter = 0;
    float speed = 1.0f;
    RealTimeSource source = nullptr;
};

ClockState& state()
{
    static ClockState s;
    return s;
}

bool readCounter(int64_t& count)
{
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    // Counts of microseconds.
    count = static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    return true;
}

uint32_t tickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void restart()
{
    ClockState& s = state();
    s.staticTime = s.realStart = getRealTime();
}

} // namespace

void setRealTimeSource(RealTimeSource source) { state().source = source; }

void initClock()
{
    ClockState& s = state();
    timespec res{};
    s.counterAvailable = clock_getres(CLOCK_MONOTONIC, &res) == 0;
    s.frequency = s.counterAvailable ? 1000000 : 0;
    restart();
}

uint32_t getRealTime()
{
    ClockState& s = state();
    if (s.source)
        return s.source();
    int64_t count = 0;
    // A count of 2,500,000 microseconds becomes 2500 ms; the cast wraps after about 49.7 days.
    if (s.counterAvailable && s.frequency > 0 && readCounter(count))
        return static_cast<uint32_t>(count * 1000 / s.frequency);
    return tickCount();
}

uint32_t tick()
{
    state().staticTime = getRealTime();
    return state().staticTime;
}

uint32_t getTime()
{
    const ClockState& s = state();
    if (s.stopCounter != 0)
        return s.virtualStart;
    // Unsigned subtraction stays right across a wrap of the millisecond value. 400 ms at speed 1.5
    // adds 600.
    const float elapsed = static_cast<float>(s.staticTime - s.realStart) * s.speed;
    return s.virtualStart + static_cast<uint32_t>(elapsed);
}

void setTime(uint32_t time)
{
    restart();
    state().virtualStart = time;
}

void stop()
{
    ClockState& s = state();
    // Must precede the decrement, because getTime() returns the old virtualStart once the counter
    // is nonzero. Nested stops keep the first frozen value.
    if (s.stopCounter == 0)
        s.virtualStart = getTime();
    --s.stopCounter;
}

void start()
{
    ClockState& s = state();
    // After two stops only the second start resumes; restarting then leaves out the real time
    // spent stopped.
    if (++s.stopCounter == 0)
        restart();
}

bool isStopped() { return state().stopCounter != 0; }

float getSpeed() { return state().speed; }

void setSpeed(float speed)
{
    ClockState& s = state();
    s.virtualStart = getTime();
    restart();
    s.speed = speed < 0.0f ? 0.0f : speed;
}

} // namespace EngineClock
} // namespace vxe
