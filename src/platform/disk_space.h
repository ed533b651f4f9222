#pragma once
// Free space of the volume that holds a path.
#include "platform/service.h"

#include <QString>
#include <QtGlobal>

namespace platform {

class IDiskSpace {
public:
    virtual ~IDiskSpace() = default;
    // Total free bytes of the volume holding `path`; 0 when it cannot be read.
    virtual quint64 FreeBytes(const QString& path) const = 0;
};

std::shared_ptr<IDiskSpace> DiskSpace();
std::shared_ptr<IDiskSpace> InstallDiskSpace(std::shared_ptr<IDiskSpace> diskSpace);
using ScopedDiskSpace = ScopedService<IDiskSpace, InstallDiskSpace>;

} // namespace platform
