/*
 * Owns one event while a timer runs, then passes it to Qt's event queue. The object lives on the
 * heap and deletes itself, so callers must not keep or delete it after arming.
 */
#include "gui/Basic/QDelayedEvent.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

QDelayedEvent::QDelayedEvent(QEvent* event, QObject* parent) : QObject(parent), timer_(new QTimer(this)), event_(event)
{
    connect(timer_, SIGNAL(timeout()), this, SLOT(timerTimeout()));
}

QDelayedEvent::~QDelayedEvent()
{
    delete event_;
}

void QDelayedEvent::Arm(QObject* receiver, int delay)
{
    if (!receiver) {
        delete this;
        return;
    }
    receiver_ = receiver;
    connect(receiver, SIGNAL(destroyed()), this, SLOT(receiverDestroyed()));
    timer_->start(delay);
}

void QDelayedEvent::Post(QObject* receiver, QEvent* event, int delay)
{
    QDelayedEvent* delayed = new QDelayedEvent(event, nullptr);
    delayed->Arm(receiver, delay);
}

void QDelayedEvent::timerTimeout()
{
    if (receiver_) {
        QCoreApplication::postEvent(receiver_, event_, Qt::NormalEventPriority);
        // The queue owns the event now; clearing the pointer keeps the destructor from deleting it
        // again.
        event_ = nullptr;
    }
    delete this;
}

void QDelayedEvent::receiverDestroyed()
{
    receiver_ = nullptr;
    timer_->stop();
    delete this;
}
