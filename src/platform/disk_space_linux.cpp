#include "platform/disk_space.h"

#include <QStorageInfo>

namespace platform {

quint64 FreeBytes(const QString& path)
{
    QStorageInfo info(path);
    if (!info.isValid() || !info.isReady())
        return 0;
    const qint64 free = info.bytesFree();
    return free > 0 ? static_cast<quint64>(free) : 0;
}

} // namespace platform
