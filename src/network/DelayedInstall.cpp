/*
 * Turns download results into install records, hands them to the exit with a program package, and
 * reads stored records back from the settings. SortDownloadResults splits a finished download into
 * program, cities and errors, using MakeDelayedPackage for the cities. DeferProgramUpdate then
 * copies those records into the form that System::DeferProgramPackage takes. ReadDelayedPackages
 * works in the other direction and removes each group as it goes, so the list it fills has to be
 * used or the records are lost.
 */
#include "network/DelayedInstall.h"

#include "System/ComponentBase.h"
#include "System/DelayedPackages.h"
#include "core/ISettings.h"
#include "core/Settings.h"
#include "network/PackageInstaller.h"

#include <QFile>
#include <QFileInfo>

namespace Network {

namespace delayed_install_detail {

Core::ISettingEntryPtr DelayedGroup()
{
    return Core::Settings::GetSettingEntry(QStringLiteral("DelayedPkgs"), Core::ISettings::EntrySystem);
}

// True for a partial download directly inside the temporary folder.
bool IsOwnPartialDownload(const QString& path)
{
    // The cheap test on the name comes first, so the settings and the disk are consulted only for
    // paths with the right ending.
    if (!path.endsWith(PartialDownloadSuffix()))
        return false;
    auto settings = System::NVComponentBase::Resolve<Core::ISettings>();
    if (!settings)
        return false;
    // Canonical paths have links and ".." resolved, so a path such as temp/../other/x is compared
    // by the folder it really leads to. A file in a subfolder of the temporary folder does not
    // match either.
    const QString folder = QFileInfo(settings->GetTempDir()).canonicalFilePath();
    const QString parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    // canonicalFilePath() is empty for a folder that does not exist. Without the isEmpty() test,
    // two missing folders would compare as equal.
    return !folder.isEmpty() && folder == parent && QFileInfo(path).isFile();
}

} // namespace delayed_install_detail

bool MakeDelayedPackage(const Core::PackageInfo& package, Core::PackageInstallInfo* record)
{
    if (!package.categories.contains(QStringLiteral("TarnMobileCity")))
        return false;
    // An empty location means that the city is not installed yet, and then no installed version is
    // needed. Only an installed city with an invalid version is refused.
    if (!package.installedLocation.isEmpty() && !package.installedVersion.IsValid())
        return false;
    const QString partial = PackagePartialDownloadPath(package);
    if (!QFileInfo::exists(partial) || QFileInfo(partial).suffix() != QLatin1String("xmpkgtmp"))
        return false;
    // The record is written only after all checks have passed, so a false result leaves it as it
    // was.
    record->name = package.title;
    record->fileName = package.fileName;
    record->packagePath = partial;
    record->size = static_cast<int>(static_cast<uint32_t>(package.packageSize));
    record->installedPath = package.installedLocation;
    record->format = package.downloadFileRank;
    return true;
}

bool ReadDelayedPackage(Core::ISettingEntry& entry, Core::PackageInstallInfo* record, bool* dnlRead)
{
    *dnlRead = false;
    // Each read overwrites this flag. It tells a missing key from a stored value that happens to
    // equal the default, such as a size of 0.
    bool exists = false;
    record->fileName = entry.StringValue(QStringLiteral("file"), QString(), &exists);
    if (!exists)
        return false;
    record->packagePath = entry.StringValue(QStringLiteral("dnl"), QString(), &exists);
    if (!exists)
        return false;
    *dnlRead = true;
    // From here on a false result comes with *dnlRead set, which lets the caller clean up the
    // partial download of a record it cannot use.
    record->installedPath = entry.StringValue(QStringLiteral("cur"), QString(), &exists);
    if (!exists)
        return false;
    record->format = entry.IntValue(QStringLiteral("fmt"), 0, &exists);
    if (!exists)
        return false;
    record->size = entry.IntValue(QStringLiteral("size"), 0, &exists);
    return exists;
}

void ReadDelayedPackages(QList<Core::PackageInstallInfo>& out)
{
    out.clear();
    Core::ISettingEntryPtr entry = delayed_install_detail::DelayedGroup();
    if (!entry)
        return;
    // The names are taken before the loop because the loop removes the groups it walks through.
    const QStringList groups = entry->ChildGroups();
    for (const QString& group : groups) {
        Core::PackageInstallInfo record;
        bool dnlRead = false;
        entry->BeginGroup(group);
        const bool complete = ReadDelayedPackage(*entry, &record, &dnlRead);
        // Closed before the result is looked at, so both outcomes leave the entry at the parent
        // level, where Remove() below expects the group name.
        entry->EndGroup();
        if (complete) {
            // The name has no key of its own: the group is named after the package.
            record.name = group;
            out.append(record);
        } else if (dnlRead && !record.packagePath.isEmpty()
                   && delayed_install_detail::IsOwnPartialDownload(record.packagePath)) {
            // A path from the settings file: only our own partial downloads go.
            QFile::remove(record.packagePath);
        }
        // Complete and broken records are both removed, so a broken one is not met again at the
        // next start.
        entry->Remove(group);
    }
}

DownloadOutcome SortDownloadResults(const DownloadPackageResults& results)
{
    DownloadOutcome outcome;
    QStringList errors;
    for (auto it = results.constBegin(); it != results.constEnd(); ++it) {
        const DownloadPackageResult& result = it.value();
        // Errors are tested before the category, so a program package that failed to download is
        // reported and not offered for installation.
        if (!result.error.isEmpty()) {
            errors.append(result.error);
        } else if (result.info.categories.contains(QStringLiteral("TarnMobileShell"))) {
            // If several program packages succeed, the one with the last key stays.
            outcome.program.reset(new Core::PackageInfo(result.info));
        } else {
            Core::PackageInstallInfo record;
            // A package that yields no record is left out without adding to the error texts.
            if (MakeDelayedPackage(result.info, &record))
                outcome.delayed.append(record);
        }
    }
    outcome.errors = errors.join(QLatin1Char('\n'));
    return outcome;
}

bool DeferProgramUpdate(const Core::PackageInfo& program, const QList<Core::PackageInstallInfo>& delayed)
{
    System::DeferredProgramPackage package;
    package.downloadTempPath = PackagePartialDownloadPath(program);
    package.fileName = program.fileName;
    package.version = program.availableVersion.ToString();
    // The checksum is read from a file whose name derives from that of the download. If it cannot
    // be opened, nothing is deferred, the city records included.
    QFile hash(HashFileName(package.downloadTempPath));
    if (!hash.open(QIODevice::ReadOnly))
        return false;
    package.md5 = ReadHashText(hash.read(4096));
    QList<System::DelayedPackageRecord> records;
    // The fields file, dnl, cur, fmt and size bear the names of the keys that ReadDelayedPackage
    // reads.
    for (const Core::PackageInstallInfo& info : delayed) {
        System::DelayedPackageRecord record;
        record.name = info.name;
        record.file = info.fileName;
        record.dnl = info.packagePath;
        record.cur = info.installedPath;
        record.fmt = info.format;
        record.size = info.size;
        records.append(record);
    }
    return System::DeferProgramPackage(package, records);
}

} // namespace Network
