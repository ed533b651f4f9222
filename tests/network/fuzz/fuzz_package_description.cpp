// Description files (".info") and the package description documents in them.
#include "network/PackageFiles.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    Core::PackageInfo direct;
    Network::ReadPackageDescription(bytes.constData(), &direct);
    Core::PackageInfo wrapped;
    Network::ReadPackageDescription(Network::ExtractDescription(bytes).constData(), &wrapped);
    // An accepted description has a full name that is safe in paths and
    // URLs. Its file name is kept as it comes: the installer checks the last
    // component when it uses it.
    for (const Core::PackageInfo* info : {&direct, &wrapped})
        if (info->error.isEmpty() && !Network::IsSafePackageName(info->fullName))
            __builtin_trap();
    return 0;
}
