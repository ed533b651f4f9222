/*
 * Readers fetch the clock through an atomic function pointer, so Set can swap it while other
 * threads call Now; Steady counts from its first call.
 */
#include "gui/Basic/ToolkitClock.h"

#include <QElapsedTimer>

#include <atomic>

namespace ToolkitClock {

namespace {

qint64 Steady()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

std::atomic<qint64 (*)()> g_clock{&Steady};

} // namespace

qint64 Now()
{
    return g_clock.load()();
}

void Set(qint64 (*clock)())
{
    g_clock.store(clock ? clock : &Steady);
}

} // namespace ToolkitClock
