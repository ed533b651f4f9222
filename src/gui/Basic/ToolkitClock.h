#pragma once
// The monotonic clock of the toolkit's timed behaviour (flings, animations,
// delays), in milliseconds; tests replace it.
#include <QtGlobal>

namespace ToolkitClock {

qint64 Now();
// Null restores the steady clock.
void Set(qint64 (*clock)());

} // namespace ToolkitClock
