/*
 * Answers free-space queries from Qt's volume information, through a replaceable process-wide
 * service.
 */
#include "platform/disk_space.h"

#include <QStorageInfo>

namespace platform {
namespace {

class VolumeSpace : public IDiskSpace {
public:
    quint64 FreeBytes(const QString& path) const override
    {
        QStorageInfo info(path);
        if (!info.isValid() || !info.isReady())
            return 0;
        const qint64 free = info.bytesFree();
        // Checked before the cast, because a negative count would turn into a huge unsigned one:
        // -1 would read as 2^64 - 1 free bytes.
        return free > 0 ? static_cast<quint64>(free) : 0;
    }
};

ServiceSlot<IDiskSpace>& Slot()
{
    static ServiceSlot<IDiskSpace>* const slot = new ServiceSlot<IDiskSpace>([]() -> std::shared_ptr<IDiskSpace> { return std::make_shared<VolumeSpace>(); });
    return *slot;
}

} // namespace

std::shared_ptr<IDiskSpace> DiskSpace()
{
    return Slot().Get();
}

std::shared_ptr<IDiskSpace> InstallDiskSpace(std::shared_ptr<IDiskSpace> diskSpace)
{
    return Slot().Install(std::move(diskSpace));
}

} // namespace platform
