#pragma once
// The debugger output: one line of UTF-16 text for whoever watches the process.
// On Linux it goes to the standard error stream. Tests may redirect it.
#include <functional>
#include <string>

namespace platform {

using DebugOutputSink = std::function<void(const std::u16string&)>;

// Sends the text as it is (the caller supplies any line end).
void DebugOutput(const std::u16string& text);

// Replaces where the debugger output goes; an empty sink restores stderr.
// Returns the previous sink.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

} // namespace platform
