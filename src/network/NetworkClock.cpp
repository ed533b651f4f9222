/*
 * Builds the ordinary clock and its timers on Qt and keeps the clock in use in one process-wide
 * slot. Clock() and InstallClock() both go through that slot, so CurrentMoment() follows an
 * installed replacement. A moment pairs that clock's milliseconds with a counter kept apart from
 * it.
 */
#include "network/NetworkClock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>

namespace Network {
namespace network_clock_detail {

class QtTimer : public ITimer {
public:
    explicit QtTimer(QObject* parent) : ITimer(parent)
    {
        connect(&timer_, &QTimer::timeout, this, &ITimer::timeout);
    }
    void Start(int ms) override { timer_.start(ms); }
    void Restart() override { timer_.start(); }
    void Stop() override { timer_.stop(); }
    bool IsActive() const override { return timer_.isActive(); }
    int Interval() const override { return timer_.interval(); }
    void SetInterval(int ms) override { timer_.setInterval(ms); }
    void SetSingleShot(bool singleShot) override { timer_.setSingleShot(singleShot); }

private:
    QTimer timer_;
};

class SystemClock : public IClock {
public:
    // Readings count from this construction, so they compare only with readings of the same clock.
    SystemClock() { elapsed_.start(); }
    qint64 MonotonicMs() override { return elapsed_.elapsed(); }
    QDateTime Now() override { return QDateTime::currentDateTime(); }
    ITimer* CreateTimer(QObject* parent) override { return new QtTimer(parent); }

private:
    QElapsedTimer elapsed_;
};

platform::ServiceSlot<IClock>& Slot()
{
    // Allocated once and not deleted, so the slot outlives other statics at exit.
    static platform::ServiceSlot<IClock>* const slot = new platform::ServiceSlot<IClock>([]() -> std::shared_ptr<IClock> { return std::make_shared<SystemClock>(); });
    return *slot;
}

} // namespace network_clock_detail

std::shared_ptr<IClock> Clock()
{
    return network_clock_detail::Slot().Get();
}

ClockMoment CurrentMoment()
{
    // Shared by all threads and not reset by InstallClock(): of two moments at ms 500 with orders
    // 7 and 8, the first compares as earlier.
    static std::atomic<quint64> taken(0);
    ClockMoment moment;
    moment.ms = Clock()->MonotonicMs();
    moment.order = ++taken;
    return moment;
}

std::shared_ptr<IClock> InstallClock(std::shared_ptr<IClock> clock)
{
    return network_clock_detail::Slot().Install(std::move(clock));
}

} // namespace Network
