#pragma once
// City packages whose installation waits for the next start ("DelayedPkgs"):
// the record made from a downloaded package, the reading of the stored
// records, and the hand-over of a downloaded program package to the exit.
#include "core/ISettingEntry.h"
#include "core/PackageInfo.h"
#include "core/PackageInstallInfo.h"
#include "network/TaskDownloadPackages.h"

#include <QList>

namespace Network {

// The install record of a downloaded city package; false when the package is
// no city, its installed version is not valid, or its partial download is
// missing.
bool MakeDelayedPackage(const Core::PackageInfo& package, Core::PackageInstallInfo* record);

// Reads the keys "file", "dnl", "cur", "fmt" and "size" of the entry's current
// group in this order, stopping at the first that is missing; false then.
// *dnlRead tells whether "dnl" was read.
bool ReadDelayedPackage(Core::ISettingEntry& entry, Core::PackageInstallInfo* record, bool* dnlRead);

// Takes every record out of "DelayedPkgs" (reading consumes them). A record
// without all its keys is dropped; the partial download it names is deleted
// only when it is a ".xmpkgtmp" file directly inside the temporary folder.
void ReadDelayedPackages(QList<Core::PackageInstallInfo>& out);

// The download results walked in key order: the program package (category
// "TarnMobileShell"), the records of the other packages that downloaded, and
// the collected error texts.
struct DownloadOutcome {
    Core::PackageInfoPtr program;
    QList<Core::PackageInstallInfo> delayed;
    QString errors;
};
DownloadOutcome SortDownloadResults(const DownloadPackageResults& results);

// Hands the program package and the city records to the exit: true when the
// program package is kept for installation when the application exits.
bool DeferProgramUpdate(const Core::PackageInfo& program, const QList<Core::PackageInstallInfo>& delayed);

} // namespace Network
