/*
 * Turns a stroke of pointer positions into drag offsets and, after a quick release, a decelerating
 * fling. Press must come before Move and Release, since both work from the positions and times it
 * stores. A fling is active exactly as long as timer_ is set: StartMovement creates the timer, and
 * Press or Stop removes it.
 */
#include "gui/Scrolling/GraphicsKineticScroll.h"

#include "gui/Basic/ToolkitClock.h"

#include <QTimer>

#include <cmath>
#include <cstdlib>

namespace {

const qreal kMaximumFlingVelocity = 1000.0;
// The finger must still have been moving when it left the screen.
const qint64 kMaximumStillTime = 100;

} // namespace

GraphicsKineticScroll::GraphicsKineticScroll(QObject* parent) : QObject(parent)
{
    pressTime_ = ToolkitClock::Now();
}

GraphicsKineticScroll::~GraphicsKineticScroll()
{
    // A fling still running signals nobody.
    delete timer_;
}

bool GraphicsKineticScroll::Press(int position)
{
    const bool wasFlinging = IsActive();
    if (wasFlinging) {
        timer_->stop();
        delete timer_;
        timer_ = nullptr;
    }
    lastPosition_ = pressPosition_ = position;
    pressTime_ = lastMoveTime_ = ToolkitClock::Now();
    return !wasFlinging;
}

void GraphicsKineticScroll::Move(int position)
{
    lastMoveTime_ = ToolkitClock::Now();
    const int previous = lastPosition_;
    lastPosition_ = position;
    Q_EMIT mouseMoveOffset(qreal(position - previous));
}

// The speed is averaged over the whole stroke: 100 pixels in 200 ms give 500 pixels per second. A
// stroke longer than 500 ms, or one held still for more than 100 ms before the release, starts
// nothing.
void GraphicsKineticScroll::Release(int position)
{
    if (pressPosition_ < 0 || IsActive())
        return;
    const qint64 now = ToolkitClock::Now();
    const qreal distance = qreal(position - pressPosition_);
    const qreal gesture = qreal(now - pressTime_) * 0.001;
    // A release in the millisecond of its press has no speed to speak of.
    const bool flings = gesture > 0 && gesture >= minimumGestureTime_ * 0.001
                        && gesture <= maximumGestureTime_ * 0.001 && now - lastMoveTime_ <= kMaximumStillTime;
    if (!flings)
        return;
    StartMovement(distance / gesture);
    lastPosition_ = pressPosition_ = -1;
}

void GraphicsKineticScroll::Cancel()
{
    lastPosition_ = pressPosition_ = -1;
}

void GraphicsKineticScroll::Stop()
{
    if (!timer_)
        return;
    timer_->stop();
    // animator() calls this from inside the timer's own timeout, so the timer may only be deleted
    // later; clearing timer_ makes IsActive() false at once.
    timer_->deleteLater();
    timer_ = nullptr;
}

void GraphicsKineticScroll::SetStopVelocity(int velocity)
{
    stopVelocity_ = std::abs(velocity);
}

void GraphicsKineticScroll::StartMovement(qreal velocity)
{
    if (std::fabs(velocity) < minimumFlingVelocity_)
        return;
    velocity = qBound(-kMaximumFlingVelocity, velocity, kMaximumFlingVelocity);
    velocity_ = velocity;
    lastTick_ = ToolkitClock::Now();
    // The braking is proportional to the start speed, so a fling lasts at most about 1 / 0.6 =
    // 1.67 s at any speed: 1000 slows by 600 per second.
    acceleration_ = -(decelerationFactor_ * velocity);
    delete timer_;
    timer_ = new QTimer;
    connect(timer_, SIGNAL(timeout()), this, SLOT(animator()));
    timer_->start(TickMs);
}

void GraphicsKineticScroll::animator()
{
    if (!timer_)
        return;
    const qint64 now = ToolkitClock::Now();
    const qreal dt = qreal(now - lastTick_) * 0.001;
    const qreal dv = acceleration_ * dt;
    const qreal next = velocity_ + dv;
    // Acceleration and speed with the same sign mean that the speed has passed zero.
    if (acceleration_ * next > 0 || std::fabs(next) < stopVelocity_) {
        Q_EMIT kineticMoveOffset(0);
        Stop();
        Q_EMIT kineticMovementFinished();
        return;
    }
    // Average speed over the tick times the time really elapsed: from 1000 with 15 ms, dv is -9
    // and the offset 995.5 * 0.015, about 14.9.
    Q_EMIT kineticMoveOffset((velocity_ + dv * 0.5) * dt);
    velocity_ = next;
    lastTick_ = now;
}
