#pragma once
// The debugger output: lines of UTF-16 text for whoever watches the process.
// As on the handheld, only a debugger sees them: on Linux they go to the
// standard error stream while a debugger (a tracer) is attached, and nowhere
// otherwise, so that the user's terminal shows only real warnings.
//
// Free of Qt: the launcher writes to it before any toolkit exists.
#include "platform/service.h"

#include <string>

namespace platform {

class IDebugOutput {
public:
    virtual ~IDebugOutput() = default;
    // Sends the text as it is (the caller supplies any line end). May be
    // called from any thread.
    virtual void Write(const std::u16string& text) = 0;
};

std::shared_ptr<IDebugOutput> DebugOutput();
std::shared_ptr<IDebugOutput> InstallDebugOutput(std::shared_ptr<IDebugOutput> output);
using ScopedDebugOutput = ScopedService<IDebugOutput, InstallDebugOutput>;

// Narrow (ASCII) text to the debugger output.
void WriteDebugOutput(const char* text);

// True when the text of /proc/<pid>/status names a tracer ("TracerPid:" other than 0).
bool TracerInStatus(const std::string& status);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);

} // namespace platform
