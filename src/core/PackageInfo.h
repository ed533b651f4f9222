// The description of an update package: what it provides and requires, and
// where and in which version it is installed. The update code fills it from
// package descriptions; the package manager fills it for installed packages.
#pragma once

#include "core/Version.h"

#include <QByteArray>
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

    // The description part, read from a package description document.
    QString formatVersion;
    QString fullName;
    QString fileName;
    QString title;
    QString issue;
    QString author;
    QString description;
    QStringList features;                         // version texts the package provides
    QList<QPair<QString, QString>> requirements;  // (operator, version text)
    QMap<QString, QString> categories;            // category id -> description
    QStringList platforms;                        // ascending, no duplicates
    QMap<QString, QString> languages;             // language id -> name
    QString issueDate;
    qint64 packageSize = 0;
    qint64 dataSize = 0;
    QString error;                                // not empty when the description could not be read

    Version availableVersion;                     // what the update servers offer
    Version installedVersion;
    QString installedLocation;
    int downloadFileRank = 0;                     // 0 none, 1 ".plain", 2 ".lzma"
    QString downloadFileName;
    qint64 downloadFileSize = -1;                 // -1 unknown
    QString downloadFileError;                    // why no file was found to download; empty when unknown
    QByteArray downloadFileValidator;             // what the server's reply named that file's version by
                                                  // (its ETag or date); empty when it named none

    // Copies the description part (format version to error text).
    void AssignDescription(const PackageInfo& other);
    // Copies the download file's rank, name, size, error text and validator.
    void AssignDownloadFile(const PackageInfo& other);
};

typedef boost::shared_ptr<PackageInfo> PackageInfoPtr;
typedef QMap<QString, PackageInfoPtr> InstalledPackages; // keyed by the version's base text
typedef boost::shared_ptr<InstalledPackages> InstalledPackagesPtr;

} // namespace Core
