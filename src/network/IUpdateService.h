#pragma once
// The update service: everything that needs the update servers (the lists
// of cities to install and to update, downloads, installation) runs through
// it as tasks, one at a time. Its implementation, a Qt object, emits
//   SignalDownloadProgress(Network::IUpdateService::TaskId,Network::DownloadProgress)
//   SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId,QString,int)
//   SignalPkgListToUpdateLoaded(Network::IUpdateService::TaskId,QString,int)
//   SignalPackagesLoaded(Network::IUpdateService::TaskId,Network::DownloadPackageResults,QString,int)
//   SignalUpdateServersNotFound(QString)
//   SignalPackagesInstalled(Network::IUpdateService::TaskId,Network::InstallPackageResults,int)
// where the last int is 0 for success, 1 for an aborted and 2 for a failed task.
#include "core/PackageInfo.h"
#include "core/PackageInstallInfo.h"

#include <QList>

#include <QMap>
#include <QMetaType>
#include <QString>

namespace Network {

// The progress text a task reported.
struct DownloadProgress {
    QString text;
};

// Package key (the base text of its version) -> record.
typedef QMap<QString, Core::PackageInfoPtr> PackageMap;

class IUpdateService {
public:
    typedef int TaskId;

    virtual ~IUpdateService() = default;
    virtual TaskId UpdatePkgListToInstall(bool force) = 0;
    virtual void GetPkgListToInstall(PackageMap& out) = 0;
    virtual TaskId UpdatePkgListToUpdate(bool force) = 0;
    virtual void GetPkgListToUpdate(PackageMap& out) = 0;
    // Downloads checksum files and packages into the temporary folder.
    virtual TaskId DownloadPackages(const PackageMap& packages) = 0;
    // Installs downloaded packages on the thread pool, the last first.
    virtual TaskId InstallPackages(const QList<Core::PackageInstallInfo>& packages) = 0;
    // Whether the temporary folder holds what downloading and installing the
    // packages need, plus 5 MiB; the shortfall in *errorText otherwise.
    virtual bool CheckTempSpace(const PackageMap& packages, QString* errorText) = 0;
    virtual bool IsBusy() const = 0;
    // -1 cancels every task.
    virtual void CancelTask(TaskId id) = 0;
    // The package map, refreshed from the installed packages first.
    virtual PackageMap& GetPackages() = 0;
    // The base URL of the update server in use; empty when none is known.
    virtual QString GetUpdateServer() const = 0;
};

} // namespace Network

Q_DECLARE_METATYPE(Network::DownloadProgress)
