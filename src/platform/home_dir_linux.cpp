#include "platform/home_dir.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

QString DefaultHomeDir()
{
    // The handheld used the user's personal documents folder; on Linux the
    // program's data lives in the user's data folder ($XDG_DATA_HOME).
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return QString();
    const QString path = QDir(base + QStringLiteral("/KeloMobile")).absolutePath();
    QDir().mkpath(path);
    return QDir::toNativeSeparators(path);
}

} // namespace platform
