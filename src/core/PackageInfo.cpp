/*
 * Builds a package description and copies its two parts separately, so the description text and
 * the download file's data can be refreshed independently.
 */
#include "core/PackageInfo.h"

#include <QCoreApplication>

namespace Core {

// A new object carries an error until a description is assigned, so
// PackageManager::CheckRequirements rejects one that was never filled.
PackageInfo::PackageInfo() : error(QCoreApplication::translate("QObject", "No data", "PackageInfoXml")) {}

void PackageInfo::AssignDescription(const PackageInfo& other)
{
    formatVersion = other.formatVersion;
    fullName = other.fullName;
    fileName = other.fileName;
    title = other.title;
    issue = other.issue;
    author = other.author;
    description = other.description;
    features = other.features;
    requirements = other.requirements;
    categories = other.categories;
    platforms = other.platforms;
    languages = other.languages;
    issueDate = other.issueDate;
    packageSize = other.packageSize;
    dataSize = other.dataSize;
    // The error travels with the fields, so a readable description also clears the target's
    // earlier error text.
    error = other.error;
}

void PackageInfo::AssignDownloadFile(const PackageInfo& other)
{
    // The validator describes this very file, so it must not be separated from the name and size
    // copied with it.
    downloadFileRank = other.downloadFileRank;
    downloadFileName = other.downloadFileName;
    downloadFileSize = other.downloadFileSize;
    downloadFileError = other.downloadFileError;
    downloadFileValidator = other.downloadFileValidator;
}

} // namespace Core
