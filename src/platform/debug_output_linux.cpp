#include "platform/debug_output.h"

#include <QString>

#include <stdio.h>

namespace platform {
namespace {

class StandardErrorOutput : public IDebugOutput {
public:
    void Write(const std::u16string& text) override
    {
        const QByteArray utf8 = QString::fromUtf16(text.data(), static_cast<int>(text.size())).toUtf8();
        fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stderr);
    }
};

ServiceSlot<IDebugOutput>& Slot()
{
    static ServiceSlot<IDebugOutput> slot([]() -> std::shared_ptr<IDebugOutput> {
        return std::make_shared<StandardErrorOutput>();
    });
    return slot;
}

} // namespace

std::shared_ptr<IDebugOutput> DebugOutput()
{
    return Slot().Get();
}

std::shared_ptr<IDebugOutput> InstallDebugOutput(std::shared_ptr<IDebugOutput> output)
{
    return Slot().Install(std::move(output));
}

} // namespace platform
