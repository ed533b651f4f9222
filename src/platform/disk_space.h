#pragma once
// Free space of the volume that holds a path.
#include <QString>
#include <QtGlobal>

namespace platform {

// Total free bytes of the volume holding `path`; 0 when it cannot be read.
quint64 FreeBytes(const QString& path);

} // namespace platform
