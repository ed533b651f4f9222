#include "System/DelayedPackages.h"

#include "System/Logger.h"
#include "System/ProgramPackage.h"
#include "platform/module_path.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>

namespace System {

namespace {

std::atomic<IDelayedPackageHost*> g_host{nullptr};

struct ExitPackage {
    QString path;
    QByteArray md5;
};

ExitPackage& ExitState()
{
    static ExitPackage state;
    return state;
}

Core::ISettingEntryPtr DelayedEntry()
{
    IDelayedPackageHost* host = g_host.load();
    return host ? host->GetDelayedEntry() : Core::ISettingEntryPtr();
}

QByteArray FileMd5(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&f))
        return QByteArray();
    return hash.result().toHex();
}

// True when path names a file directly inside the host's update folder.
bool InUpdateFolder(const QString& path)
{
    IDelayedPackageHost* host = g_host.load();
    if (!host || path.isEmpty())
        return false;
    const QString folder = host->UpdateFolder();
    if (folder.isEmpty())
        return false;
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    return !canonicalFolder.isEmpty() && canonicalFolder == parent;
}

// The plain name: folder, separator, file name without its last extension,
// ".plain".
QString PlainName(const QString& path)
{
    const QFileInfo info(path);
    QString base = info.fileName();
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        base.truncate(dot);
    return QDir::toNativeSeparators(info.absolutePath()) + QDir::separator() + base + QStringLiteral(".plain");
}

} // namespace

void SetDelayedPackageHost(IDelayedPackageHost* host)
{
    g_host.store(host);
}

QString ExitPackagePath()
{
    return ExitState().path;
}

bool DeferProgramPackage(const DeferredProgramPackage& package, const QList<DelayedPackageRecord>& records)
{
    ExitPackage& exitState = ExitState();
    const QString temp = QDir::toNativeSeparators(package.downloadTempPath);
    QString folder = QDir::toNativeSeparators(QFileInfo(temp).absolutePath());
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    // The package's file name comes from a downloaded description: it must
    // name a file in the download's own folder.
    const QString fileName = package.fileName;
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
        || fileName == QLatin1String(".") || fileName == QLatin1String("..")) {
        exitState = ExitPackage();
        return false;
    }
    const QString target = folder + fileName;
    // Making room for the package under the download's own name would delete
    // the verified download.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(temp).absoluteFilePath()) {
        exitState = ExitPackage();
        return false;
    }
    exitState.path = target;
    exitState.md5.clear();

    QFile::remove(target);
    bool ok = QFile::rename(temp, target);
    if (ok) {
        const QByteArray md5 = FileMd5(target);
        if (md5.isEmpty() || md5 != package.md5.trimmed().toLower()) {
            NVLOG(LogError, "System::DeferProgramPackage",
                  QStringLiteral("Program package does not match its verified checksum: %1").arg(target));
            QFile::remove(target);
            ok = false;
        } else if (QString error; !VerifyProgramPackage(target, &error)) {
            // Nothing unsigned is kept for the exit.
            NVLOG(LogError, "System::DeferProgramPackage", QStringLiteral("%1: %2").arg(error, target));
            QFile::remove(target);
            ok = false;
        } else {
            exitState.md5 = md5;
        }
    }

    Core::ISettingEntryPtr entry = DelayedEntry();
    if (ok && entry) {
        entry->SetString(QStringLiteral("version"), package.version);
        entry->SetString(QStringLiteral("path"), target);
        SaveDelayedRecords(records);
        return true;
    }
    // Nothing was stored: nothing may run at the exit either.
    exitState = ExitPackage();
    return false;
}

void SaveDelayedRecords(const QList<DelayedPackageRecord>& records)
{
    Core::ISettingEntryPtr entry = DelayedEntry();
    if (!entry)
        return;
    for (const DelayedPackageRecord& r : records) {
        entry->BeginGroup(r.name);
        WriteDelayedRecord(r, *entry);
        entry->EndGroup();
    }
}

void WriteDelayedRecord(const DelayedPackageRecord& record, Core::ISettingEntry& entry)
{
    entry.SetString(QStringLiteral("file"), record.file);
    entry.SetString(QStringLiteral("dnl"), record.dnl);
    entry.SetString(QStringLiteral("cur"), record.cur);
    entry.SetInt(QStringLiteral("fmt"), record.fmt);
    entry.SetInt(QStringLiteral("size"), record.size);
}

void ClearDelayedRecords()
{
    Core::ISettingEntryPtr entry = DelayedEntry();
    if (!entry)
        return;
    const QStringList groups = entry->ChildGroups();
    for (const QString& g : groups)
        entry->Remove(g);
}

bool RunPackageAtExit()
{
    const ExitPackage state = ExitState();
    if (state.path.isEmpty())
        return false;
    if (!InUpdateFolder(state.path)) {
        NVLOG(LogError, "System::RunPackageAtExit",
              QStringLiteral("Program package is not in the update folder: %1").arg(state.path));
        return false;
    }
    if (state.md5.isEmpty() || FileMd5(state.path) != state.md5) {
        NVLOG(LogError, "System::RunPackageAtExit",
              QStringLiteral("Program package has changed since it was verified: %1").arg(state.path));
        return false;
    }
    // The package's files replace the program folder's; the next start runs
    // them. Its signature is checked again here, on the bytes installed.
    QString error;
    if (!InstallProgramPackage(state.path, platform::ModuleDir(), &error)) {
        NVLOG(LogError, "System::RunPackageAtExit", QStringLiteral("%1: %2").arg(error, state.path));
        return false;
    }
    return true;
}

bool CheckDelayedPackage()
{
    // The program starts: no install of it runs, so a half-made new program
    // folder is a leftover of one that was ended.
    RemoveProgramInstallLeftovers(platform::ModuleDir());
    Core::ISettingEntryPtr entry = DelayedEntry();
    if (!entry)
        return false;
    IDelayedPackageHost* host = g_host.load();
    const QString path = entry->StringValue(QStringLiteral("path"), QString());
    const QString version = entry->StringValue(QStringLiteral("version"), QString());
    const bool installed = host && !version.isEmpty() && host->IsVersionInstalled(version);

    // The stored path is only acted on inside the update folder.
    if (!path.isEmpty() && InUpdateFolder(path)) {
        const QString plain = PlainName(path);
        if (installed) {
            QFile::remove(path);
            QFile::remove(plain + QStringLiteral(".hash"));
        } else {
            QFile::rename(path, plain + QStringLiteral(".xmpkgtmp"));
        }
    }
    entry->Remove(QStringLiteral("path"));
    entry->Remove(QStringLiteral("version"));
    if (!installed) {
        ClearDelayedRecords();
        return false;
    }
    return !entry->ChildGroups().isEmpty();
}

} // namespace System
