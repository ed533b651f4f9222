// The HTTP response header parser.
#include "network/HttpTypes.h"

#include <cstddef>
#include <cstdint>

// Parses the input as a response header and, only when that succeeds, traps if a content length is
// reported present yet negative; rejected input passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    Network::HttpResponseHeader header;
    if (Network::HttpResponseHeader::Parse(bytes, &header)) {
        if (header.HasContentLength() && header.ContentLength() < 0)
            __builtin_trap();
        (void)header.Value(QStringLiteral("Content-Type"));
    }
    return 0;
}
