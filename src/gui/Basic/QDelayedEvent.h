#pragma once
// One event delivered to one receiver after a delay. The delayed event posts
// the event when the delay is over, or drops it when the receiver is
// destroyed first, and deletes itself either way.
#include <QObject>
#include <QPointer>

class QEvent;
class QTimer;

class QDelayedEvent : public QObject {
    Q_OBJECT
public:
    // Takes ownership of the event.
    explicit QDelayedEvent(QEvent* event, QObject* parent = nullptr);
    ~QDelayedEvent() override;

    // With a receiver: delivers after the delay. Without: deletes itself
    // (and the event) at once.
    void Arm(QObject* receiver, int delay);

    // Creates a delayed event and arms it.
    static void Post(QObject* receiver, QEvent* event, int delay);

private Q_SLOTS:
    void timerTimeout();
    void receiverDestroyed();

private:
    QTimer* timer_;
    QObject* receiver_ = nullptr;
    QEvent* event_;
};
