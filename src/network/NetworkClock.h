#pragma once
// The clock of the network subsystem: a monotonic millisecond count, the
// local date and time, and timers. Tests install a clock they move by hand,
// so that three-hour fall-backs and one-second throttles run without waiting.
#include "platform/service.h"

#include <QDateTime>
#include <QObject>

namespace Network {

class ITimer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Starts (or restarts) with the given interval in milliseconds.
    virtual void Start(int ms) = 0;
    // Restarts with the current interval.
    virtual void Restart() = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
    virtual int Interval() const = 0;
    virtual void SetInterval(int ms) = 0;
    virtual void SetSingleShot(bool singleShot) = 0;

signals:
    void timeout();
};

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds of a clock that never goes back.
    virtual qint64 MonotonicMs() = 0;
    virtual QDateTime Now() = 0;
    // A stopped repeating timer owned by parent.
    virtual ITimer* CreateTimer(QObject* parent) = 0;
};

std::shared_ptr<IClock> Clock();

// A moment on the network clock. Many things happen within one of its
// milliseconds: moments taken in the same millisecond keep the order in
// which they were taken.
struct ClockMoment {
    qint64 ms = -1; // -1: none, before every moment taken
    quint64 order = 0;
};
// The moment now.
ClockMoment CurrentMoment();
inline bool operator<(const ClockMoment& a, const ClockMoment& b)
{
    return a.ms < b.ms || (a.ms == b.ms && a.order < b.order);
}

std::shared_ptr<IClock> InstallClock(std::shared_ptr<IClock> clock);
using ScopedClock = platform::ScopedService<IClock, InstallClock>;

} // namespace Network
