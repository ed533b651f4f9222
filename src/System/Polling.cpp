/*
 * Takes a baseline reading in Activate, then lets the timer drive the subclass's Poll through
 * OnTimer.
 */
#include "System/Polling.h"

#include <QMetaMethod>

namespace System {

PollingComponent::PollingComponent(const char* name)
    : NVComponentBase(name ? name : "")
{
}

PollingComponent::~PollingComponent() = default;

int PollingComponent::Listeners() const
{
    return receivers(SIGNAL(SignalChanged()));
}

void PollingComponent::Activate()
{
    Poll();
    connect(&timer_, SIGNAL(timeout()), this, SLOT(OnTimer()));
    timer_.setSingleShot(false);
    timer_.start(GetInterval() * 1000);
}

void PollingComponent::OnTimer()
{
    // The toolkit's own count of connections: nobody listening, no reading.
    static const QMetaMethod changed = QMetaMethod::fromSignal(&PollingComponent::SignalChanged);
    // The stored reading stays as it was meanwhile, so the first tick after somebody connects
    // compares against the last one taken.
    if (!isSignalConnected(changed))
        return;
    if (Poll())
        Q_EMIT SignalChanged();
}

} // namespace System
