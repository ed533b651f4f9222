// The description of an update package: what it provides and requires, and
// where and in which version it is installed. The update code fills it from
// package descriptions; the package manager fills it for installed packages.
#pragma once

#include "core/Version.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <boost/shared_ptr.hpp>

namespace Core {

struct PackageInfo
{
    PackageInfo();

    QString error;                                // not empty when the description could not be read
    QStringList features;                         // version texts the package provides
    QList<QPair<QString, QString>> requirements;  // (operator, version text)
    QMap<QString, QString> categories;            // category id -> description
    Version installedVersion;
    QString installedLocation;
};

typedef boost::shared_ptr<PackageInfo> PackageInfoPtr;
typedef QMap<QString, PackageInfoPtr> InstalledPackages; // keyed by the version's base text
typedef boost::shared_ptr<InstalledPackages> InstalledPackagesPtr;

} // namespace Core
