#pragma once
// The map screen's hook on the native messages of its thread. It records
// the server time stamp of the last native input message, which the map
// view may use for the input it handles, and never swallows a message: the
// toolkit runs the other native filters of the thread after it and their
// answer stands. Installed by the map screen while it exists.
#include <QtGlobal>

#include <cstdint>

class QByteArray;

namespace Cartography {

// Installs the hook in the calling thread's event dispatcher; a second
// call while installed changes nothing. False without a dispatcher.
bool InstallNativeMessageHook();
// Takes the hook out of the calling thread's dispatcher; the other filters
// stay as they are.
void RemoveNativeMessageHook();
bool IsNativeMessageHookInstalled();

// What the hook does with one message: records its time stamp when it
// carries one and hands it to the map view, which stamps the input events
// it handles with it; answers false.
bool NativeMessageHook(const QByteArray& eventType, void* message);

// The major opcode of the X input extension, whose generic events carry
// the pointer and touch input on servers that have it (their time stamps
// are recorded like the core input events' ones); -1 (the start) records
// none of them. The first install on the X platform asks the server.
void SetInputExtensionOpcode(int opcode);
int InputExtensionOpcode();

// The time stamp (milliseconds of the window server's clock) of the last
// native input message seen on the calling thread; false when none was.
bool LastNativeMessageTime(std::uint32_t& time);
// Forgets the recorded time of the calling thread (the map view goes back
// to the system's tick count).
void ResetNativeMessageTime();

} // namespace Cartography
