#include "platform/debug_output.h"

#include <QString>

#include <mutex>
#include <stdio.h>

namespace platform {
namespace {

std::mutex& SinkMutex()
{
    static std::mutex m;
    return m;
}

DebugOutputSink& Sink()
{
    static DebugOutputSink sink;
    return sink;
}

} // namespace

void DebugOutput(const std::u16string& text)
{
    std::lock_guard<std::mutex> lock(SinkMutex());
    if (Sink()) {
        Sink()(text);
        return;
    }
    const QByteArray utf8 =
        QString::fromUtf16(text.data(), static_cast<int>(text.size())).toUtf8();
    fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stderr);
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink)
{
    std::lock_guard<std::mutex> lock(SinkMutex());
    DebugOutputSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

} // namespace platform
