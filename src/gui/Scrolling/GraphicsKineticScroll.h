#pragma once
// The kinetic tracker of a scroll axis: fed integer pointer positions (press,
// moves, release), it reports drag displacements, decides at the release
// whether the stroke was a fling, and runs the fling on a 15 ms tick with
// constant deceleration, reporting one displacement per tick. It knows
// nothing about widgets.
#include <QObject>

class QTimer;

class GraphicsKineticScroll : public QObject {
    Q_OBJECT
public:
    static const int TickMs = 15;

    explicit GraphicsKineticScroll(QObject* parent = nullptr);
    ~GraphicsKineticScroll() override;

    // True unless this press stopped a running fling.
    bool Press(int position);
    void Move(int position);
    void Release(int position);
    // The gesture was a tap.
    void Cancel();
    // Stops a running fling without a signal.
    void Stop();
    bool IsActive() const { return timer_ != nullptr; }
    int StopVelocity() const { return stopVelocity_; }
    void SetStopVelocity(int velocity);
    qreal Velocity() const { return velocity_; }
    qreal Deceleration() const { return acceleration_; }
    void StartMovement(qreal velocity);

Q_SIGNALS:
    void mouseMoveOffset(qreal offset);
    void kineticMoveOffset(qreal offset);
    void kineticMovementFinished();

public Q_SLOTS:
    // One fling step.
    void animator();

private:
    QTimer* timer_ = nullptr;
    qreal velocity_ = 0;
    qint64 lastTick_ = 0;
    qreal acceleration_ = 0;
    qreal decelerationFactor_ = 0.6;
    qreal minimumFlingVelocity_ = 300.0;
    qreal minimumGestureTime_ = 0.0;
    qreal maximumGestureTime_ = 500.0;
    qint64 pressTime_ = 0;
    qint64 lastMoveTime_ = 0;
    int lastPosition_ = -1;
    int pressPosition_ = -1;
    int stopVelocity_ = 0;
};
