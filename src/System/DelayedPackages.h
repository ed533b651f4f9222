#pragma once
// The program package whose installation waits for the exit: deferral when
// the update code has downloaded it, the start at exit, and the check at the
// next start.
#include "core/ISettingEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace System {

// The record of one downloaded package to be installed after a restart,
// stored as a child group of "DelayedPkgs" named by the record's name.
struct DelayedPackageRecord {
    QString name;
    QString file; // the package's "file_name"
    QString dnl;  // its downloaded temporary file (ends in ".xmpkgtmp")
    int fmt = 0;
    int size = 0;
    QString cur;  // its currently installed file; empty when none is known
};

// What deferral needs of the program package's description.
struct DeferredProgramPackage {
    QString downloadTempPath; // the download path followed by ".xmpkgtmp"
    QString fileName;         // the package's "file_name"
    QString version;          // full text form of its version
    QByteArray md5;           // checksum the update code verified (hex text)
};

// The services the delayed packages use, provided by the core services.
class IDelayedPackageHost {
public:
    virtual ~IDelayedPackageHost() = default;
    // The settings entry "DelayedPkgs" of kind 0, or empty.
    virtual Core::ISettingEntryPtr GetDelayedEntry() = 0;
    // True when versionText parses and is at most the running program's
    // installed version.
    virtual bool IsVersionInstalled(const QString& versionText) = 0;
    // The folder the update code downloads into; a program package is only
    // ever started, deleted or renamed there.
    virtual QString UpdateFolder() = 0;
};

// Installs the host (not owned); null removes it.
void SetDelayedPackageHost(IDelayedPackageHost* host);

// Moves the downloaded program package to its final name beside the
// download, checks it against the verified checksum and remembers it with
// the other packages' records. False when nothing was stored.
bool DeferProgramPackage(const DeferredProgramPackage& package, const QList<DelayedPackageRecord>& records);
// Installs the deferred program package over the program folder; only a
// package in the update folder whose checksum still matches and whose
// signature verifies is installed.
bool RunPackageAtExit();
// Settles the package deferred in the previous run; true when records for
// the start-up installation remain.
bool CheckDelayedPackage();

void SaveDelayedRecords(const QList<DelayedPackageRecord>& records);
void WriteDelayedRecord(const DelayedPackageRecord& record, Core::ISettingEntry& entry);
void ClearDelayedRecords();

// The path remembered for the exit (empty when none).
QString ExitPackagePath();

} // namespace System
