#pragma once
// Calls handed to the GUI thread from any thread. The call and everything
// it holds travel through a list under a lock of our own, and the toolkit's
// event queue carries only a wake-up that holds nothing of ours, so what the
// giving thread made before posting is ordered before what the call reads
// (also for the thread checker, which cannot see the toolkit's queue lock).
#include <functional>

namespace System {

// Runs fn later on the thread of the application object, from its event
// loop (also when posted from that thread). Without an application object
// the call is dropped. What fn throws is caught and dropped.
void PostToGuiThread(std::function<void()> fn);

} // namespace System
