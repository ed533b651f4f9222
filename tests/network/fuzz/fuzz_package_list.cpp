// The package list of the update servers.
#include "network/PackageFiles.h"

#include <cstddef>
#include <cstdint>

// Traps when a name read from the input fails the safe-name check; an input that yields no names
// passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (const QString& name : Network::ReadPackageList(bytes))
        if (!Network::IsSafePackageName(name))
            __builtin_trap();
    return 0;
}
