#pragma once
// The debugger output: lines of UTF-16 text for whoever watches the process.
// On Linux they go to the standard error stream.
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

} // namespace platform
