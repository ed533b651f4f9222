#include "platform/module_path.h"

#include <QFileInfo>

#include <limits.h>
#include <unistd.h>

namespace platform {

QString ModuleFilePath()
{
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0)
        return QString();
    return QString::fromUtf8(buffer, static_cast<int>(n));
}

QString ModuleDir()
{
    const QString path = ModuleFilePath();
    if (path.isEmpty())
        return QString();
    return QFileInfo(path).absolutePath();
}

} // namespace platform
