#pragma once
// Calls that must run on the GUI thread, made from any thread: on the GUI
// thread the call runs at once; elsewhere it is posted to the GUI thread's
// event loop and the caller waits for it to finish. A call that the GUI
// thread does not pick up within the start time-out (its event loop has
// ended, the program is closing) is dropped and reported as not run, so a
// background job never waits forever.
#include <functional>

namespace Cartography {

bool OnGuiThread();

// True when fn ran (on the GUI thread); false when it was dropped.
bool CallOnGuiThread(const std::function<void()>& fn, int startTimeoutMs = 5000);

} // namespace Cartography
