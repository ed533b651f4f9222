// The install record of one downloaded package: what the installation task
// hands to the installer, and what waits under "DelayedPkgs" for the next
// start.
#pragma once

#include <QMetaType>
#include <QString>

namespace Core {

struct PackageInstallInfo
{
    QString name;          // shown in progress and error texts
    QString fileName;      // the file the package installs; only its last component is used
    QString packagePath;   // the downloaded package
    int format = 0;        // 1 plain, 2 LZMA, 3 delta, 4 LZMA delta
    int size = 0;          // bytes of the file the package produces
    QString installedPath; // the file it updates; empty for a new file
};

} // namespace Core

Q_DECLARE_METATYPE(Core::PackageInstallInfo)
