#pragma once
// Runs the GUI thread's event loop in a benchmark until a condition holds.

#include <QCoreApplication>
#include <QElapsedTimer>

namespace bench_events {

// Runs the event loop until done() or ms milliseconds; whether done.
template <class F>
bool Spin(F done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

} // namespace bench_events
