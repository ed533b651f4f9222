/*
 * Time here is a plain number that stands still between calls, so code driven by timers runs
 * without any real waiting. The clock makes the timers, and each timer reads the clock's now to
 * work out its deadline. Advance looks for due timers and calls Fire, which emits timeout on the
 * caller's own stack. The parent owns a timer; the clock keeps only a weak pointer, which turns
 * null when the timer is deleted.
 */
#pragma once
// A network clock moved by hand: Advance(ms) moves the time on and fires,
// in deadline order, every timer whose time has come.
#include "network/NetworkClock.h"

#include <QPointer>

#include <algorithm>
#include <vector>

namespace testkit {

class ManualClock;

class ManualTimer : public Network::ITimer {
public:
    ManualTimer(ManualClock* clock, QObject* parent) : Network::ITimer(parent), clock_(clock) {}
    void Start(int ms) override;
    void Restart() override { Start(interval_); }
    void Stop() override { active_ = false; }
    bool IsActive() const override { return active_; }
    int Interval() const override { return interval_; }
    void SetInterval(int ms) override { interval_ = ms; }
    void SetSingleShot(bool singleShot) override { singleShot_ = singleShot; }

    qint64 deadline = 0;
    bool singleShot_ = false;
    bool active_ = false;
    void Fire()
    {
        // The state is settled before timeout is emitted, so a slot that stops or restarts the
        // timer has the last word.
        if (singleShot_)
            active_ = false;
        else
            Start(interval_);
        emit timeout();
    }

private:
    ManualClock* clock_;
    int interval_ = 0;
};

class ManualClock : public Network::IClock {
public:
    qint64 MonotonicMs() override { return now; }
    QDateTime Now() override { return start.addMSecs(now); }
    Network::ITimer* CreateTimer(QObject* parent) override
    {
        ManualTimer* timer = new ManualTimer(this, parent);
        timers.push_back(timer);
        return timer;
    }
    void Advance(qint64 ms)
    {
        const qint64 end = now + ms;
        // The list is searched afresh after each firing, because a slot may start, stop, make or
        // delete timers.
        for (;;) {
            ManualTimer* next = nullptr;
            for (const QPointer<ManualTimer>& timer : timers)
                if (timer && timer->active_ && timer->deadline <= end && (!next || timer->deadline < next->deadline))
                    next = timer.data();
            if (!next)
                break;
            now = std::max(now, next->deadline);
            next->Fire();
        }
        now = end;
    }

    qint64 now = 0;
    QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0));
    std::vector<QPointer<ManualTimer>> timers;
};

inline void ManualTimer::Start(int ms)
{
    interval_ = ms;
    active_ = true;
    deadline = clock_->now + ms;
}

} // namespace testkit
