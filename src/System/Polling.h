#pragma once
// Base of components that read a device source again and again: once
// activated it polls at a fixed period and emits SignalChanged() when a
// reading differs from the previous one, but only while somebody listens.
#include "System/ComponentBase.h"

#include <QTimer>

namespace System {

class PollingComponent : public NVComponentBase {
    Q_OBJECT
public:
    explicit PollingComponent(const char* name);
    ~PollingComponent() override;

    // Reads the source once; true when the reading differs from the stored
    // one (which it replaces).
    virtual bool Poll() = 0;
    // The polling period in whole seconds.
    virtual int GetInterval() = 0;

    // The first reading (never announced), then the timer.
    void Activate() override;

    // The number of connections made to SignalChanged().
    int Listeners() const;
    const QTimer& Timer() const { return timer_; }

Q_SIGNALS:
    void SignalChanged();

private Q_SLOTS:
    void OnTimer();

private:
    QTimer timer_;
};

} // namespace System
