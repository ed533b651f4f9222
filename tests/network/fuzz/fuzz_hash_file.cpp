// Checksum files (".hash") beside downloaded packages: the digest line, and
// the checksum file's name made from a package path.
#include "network/PackageFiles.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QByteArray digest = Network::ReadHashText(bytes);
    // One line, trimmed, never longer than what was read.
    if (digest.contains('\n') || digest.size() > bytes.size() || digest != digest.trimmed())
        __builtin_trap();
    const QString path = QString::fromUtf8(bytes);
    const QString hash = Network::HashFileName(path);
    if (!hash.endsWith(QLatin1String(".hash")) || hash.size() > path.size() + 5)
        __builtin_trap();
    return 0;
}
