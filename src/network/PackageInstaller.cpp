#include "network/PackageInstaller.h"

#include "System/ComponentBase.h"
#include "System/Logger.h"
#include "core/IDataFile.h"
#include "core/ISettings.h"
#include "network/DeltaPatch.h"
#include "network/LzmaDecoder.h"
#include "network/PackageFiles.h"
#include "network/TaskDownloadPackages.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <system_error>

namespace Network {

namespace PackageInstaller {

std::atomic<InstallerTesting::StepHook> g_stepHook{nullptr};

bool Step(const char* step)
{
    if (InstallerTesting::StepHook hook = g_stepHook.load())
        return hook(step);
    return true;
}

const qint64 kPiece = 65536;
const qint64 kHashPiece = 100000;
const quint64 kSpaceMargin = 5242880;

// Removes the file of its path when it goes, unless cleared.
class RemoveFileGuard {
public:
    explicit RemoveFileGuard(const QString& path = QString()) : path_(path) {}
    ~RemoveFileGuard()
    {
        if (!path_.isEmpty())
            QFile::remove(path_);
    }
    RemoveFileGuard(const RemoveFileGuard&) = delete;
    RemoveFileGuard& operator=(const RemoveFileGuard&) = delete;
    void Set(const QString& path) { path_ = path; }
    void Clear() { path_.clear(); }

private:
    QString path_;
};

void Emit(TaskInstallPackages::InstallPackageJob& job, const QString& text)
{
    if (job.progress)
        emit job.progress->SignalDataReadProgress(text, job.progress->jobId);
}

bool Cancelled(const System::JobCancelFlag& cancel)
{
    return cancel.load(std::memory_order_acquire);
}

int Percent(qint64 done, qint64 total)
{
    // Nothing to copy counts as all of it.
    return total > 0 ? static_cast<int>(done * 100 / total) : 100;
}

QString TempFolder()
{
    if (auto settings = System::NVComponentBase::Resolve<Core::ISettings>())
        return settings->GetTempDir();
    return QString();
}

QString CityFolder()
{
    if (auto settings = System::NVComponentBase::Resolve<Core::ISettings>())
        return settings->GetCityDir();
    return QString();
}

quint64 FreeSpace(const QString& folder)
{
    if (auto settings = System::NVComponentBase::Resolve<Core::ISettings>())
        return settings->GetFreeSpace(folder);
    return 0;
}

// True when path names a file directly inside folder.
bool DirectlyInside(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    return !canonicalFolder.isEmpty() && canonicalFolder == parent;
}

void Register(const QString& path)
{
    if (auto dataFile = System::NVComponentBase::Resolve<Core::IDataFile>()) {
        const std::atomic<bool> noCancel{false};
        dataFile->ValidateDataFile(path, false, false, noCancel);
    }
}

// The backup of target: a second name for the same file where the volume
// allows it, a copy otherwise. The target itself is never moved away, so
// that it stays whole whatever happens next.
bool MakeBackup(const QString& target, const QString& backup)
{
    std::error_code error;
    std::filesystem::create_hard_link(QFile::encodeName(target).toStdString(),
                                      QFile::encodeName(backup).toStdString(), error);
    if (!error)
        return true;
    return QFile::copy(target, backup);
}

// Puts the complete file staged in the place of target in one step: readers
// see the old file or the new one, never none. QFile::rename refuses to
// replace a file, so the standard library's rename does this one step.
bool ReplaceFile(const QString& staged, const QString& target)
{
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(staged).toStdString(), QFile::encodeName(target).toStdString(),
                            error);
    return !error;
}

class Installer {
public:
    Installer(const System::JobCancelFlag& cancel, TaskInstallPackages::InstallPackageJob& job)
        : cancel_(cancel), job_(job), info_(*job.info)
    {
    }

    void Run();

private:
    // Both answer whether the new file was put in place.
    bool InstallNewPackage();
    bool InstallUpdatedPackage();
    // What follows a new file put in place at target.
    void Installed(const QString& target);
    bool VerifyPackageChecksum(const QString& path);
    QString ExtractLzmaPackage(qint64 offset, uint64_t maxOutput);
    // The size the new file must have (0: not announced).
    uint64_t AnnouncedSize() const { return static_cast<uint32_t>(info_.size); }
    // False, with the error set, when the new file does not have the size
    // its package announces.
    bool CheckNewFileSize(const QString& path);
    QString ExtractDeltaPackage();
    void ApplyDelta(const QString& oldPath, const QString& deltaPath, const QString& outputPath);
    QString ResolveTargetPath(const QString& folder);
    void CopyPackageFile(const QString& source, const QString& target);
    // Copies source to destination in pieces; false with the error set.
    bool CopyBytes(const QString& source, const QString& destination, const QString& shownTarget);
    void SetError(const QString& text) { job_.error = text; }
    bool Ok() const { return job_.error.isEmpty(); }

    const System::JobCancelFlag& cancel_;
    TaskInstallPackages::InstallPackageJob& job_;
    const Core::PackageInstallInfo& info_;
};

class UnzipProgressImpl : public LZMA::IProgress {
public:
    explicit UnzipProgressImpl(TaskInstallPackages::InstallPackageJob& job) : job_(job) {}
    void OnProgress(int percent) override
    {
        Emit(job_, QCoreApplication::translate("QObject", "%1: decompressed %2%...")
                       .arg(job_.info->name)
                       .arg(percent));
    }

private:
    TaskInstallPackages::InstallPackageJob& job_;
};

class TApplyProgress : public DiffLib::IProgressCallback {
public:
    TApplyProgress(TaskInstallPackages::InstallPackageJob& job, const System::JobCancelFlag& cancel)
        : job_(job), cancel_(cancel)
    {
    }
    bool OnProgress(int percent) override
    {
        if (percent != last_) {
            last_ = percent;
            Emit(job_, QCoreApplication::translate("QObject", "Updating... %1%").arg(percent));
        }
        return !Cancelled(cancel_);
    }

private:
    TaskInstallPackages::InstallPackageJob& job_;
    const System::JobCancelFlag& cancel_;
    int last_ = -1;
};

void Installer::Run()
{
    // The package is one of ours only inside the temporary folder: a path
    // from anywhere else is neither read nor removed.
    if (!DirectlyInside(info_.packagePath, TempFolder())) {
        SetError(QCoreApplication::translate("QObject", "Can't open file to read: %1").arg(info_.packagePath));
        return;
    }
    const bool placed = info_.installedPath.isEmpty() ? InstallNewPackage() : InstallUpdatedPackage();
    if (placed && Ok())
        QFile::remove(info_.packagePath);
    // What named the version of a downloaded file goes with the file, here
    // and not when the task hears of the job's end: the task may be gone by
    // then (the program closed, the screen was left). A file that stays,
    // whole or waiting, keeps it.
    if (info_.packagePath.endsWith(PartialDownloadSuffix()) && !QFileInfo::exists(info_.packagePath))
        QFile::remove(PartialDownloadValidatorPath(info_.packagePath));
}

bool Installer::VerifyPackageChecksum(const QString& path)
{
    RemoveFileGuard package(path), hash(HashFileName(path));
    QFile hashFile(HashFileName(path));
    if (!hashFile.open(QIODevice::ReadOnly)) {
        SetError(QCoreApplication::translate("QObject", "Can't verify file integrity"));
        return false;
    }
    const QByteArray expected = ReadHashText(hashFile.read(4096));
    hashFile.close();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        SetError(QCoreApplication::translate("QObject", "Can't verify file integrity"));
        return false;
    }
    QCryptographicHash md5(QCryptographicHash::Md5);
    QByteArray piece;
    for (;;) {
        piece = file.read(kHashPiece);
        if (piece.isEmpty())
            break;
        if (Cancelled(cancel_)) {
            package.Clear();
            hash.Clear();
            SetError(QCoreApplication::translate("QObject", "Installation canceled"));
            return false;
        }
        md5.addData(piece);
    }
    if (file.error() != QFileDevice::NoError) {
        // A read failure says nothing of the package's bytes: keep them.
        package.Clear();
        hash.Clear();
        SetError(QCoreApplication::translate("QObject", "Can't verify file integrity"));
        return false;
    }
    file.close();
    if (md5.result().toHex() == expected) {
        package.Clear();
        hash.Clear();
        return true;
    }
    SetError(QCoreApplication::translate("QObject", "Checksums do not match, seems file is corrupted"));
    return false;
}

bool Installer::CheckNewFileSize(const QString& path)
{
    if (AnnouncedSize() == 0 || static_cast<uint64_t>(QFileInfo(path).size()) == AnnouncedSize())
        return true;
    SetError(QCoreApplication::translate("QObject", "The new file does not have the size announced: %1")
                 .arg(info_.name));
    return false;
}

QString Installer::ExtractLzmaPackage(qint64 offset, uint64_t maxOutput)
{
    const QString packagePath = info_.packagePath;
    const QFileInfo packageInfo(packagePath);
    QString base = packageInfo.fileName();
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        base.truncate(dot);
    const QString output = packageInfo.absolutePath() + QStringLiteral("/") + base + QStringLiteral(".unzipped");

    QString source = packagePath;
    if (offset != 0) {
        Emit(job_, QCoreApplication::translate("QObject", "Extracting data for %1... %2%").arg(info_.name).arg(0));
        QFile in(packagePath);
        if (!in.open(QIODevice::ReadOnly)) {
            SetError(QCoreApplication::translate("QObject", "Failed to open downloaded file."));
            return QString();
        }
        if (offset < 0 || offset > in.size() || !in.seek(offset)) {
            SetError(QCoreApplication::translate("QObject", "File seek error."));
            return QString();
        }
        const QString offsetPath = packagePath + QStringLiteral(".offset");
        QFile out(offsetPath);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            SetError(QCoreApplication::translate("QObject", "Failed to create delta file."));
            return QString();
        }
        const qint64 expected = in.size() - offset;
        qint64 count = 0;
        for (;;) {
            const QByteArray piece = in.read(kPiece);
            const qint64 written = piece.isEmpty() ? 0 : out.write(piece);
            if (written > 0)
                count += written;
            Emit(job_, QCoreApplication::translate("QObject", "Extracting data for %1... %2%")
                           .arg(info_.name)
                           .arg(Percent(count, expected)));
            if (piece.size() != kPiece || written != piece.size())
                break;
        }
        if (!out.flush() || count != expected) {
            out.close();
            QFile::remove(offsetPath);
            SetError(QCoreApplication::translate("QObject", "Failed to copy delta data - out of disk space?"));
            return QString();
        }
        source = offsetPath;
    }

    UnzipProgressImpl progress(job_);
    LZMA::ProgressInfo lzmaInfo;
    lzmaInfo.progress = job_.progress ? &progress : nullptr;
    lzmaInfo.stop = &cancel_;
    lzmaInfo.maxOutput = maxOutput;
    // The decoded file never takes the last margin of its volume, as no other
    // write of the installer does; this also bounds a package whose size is
    // not announced. Going past it fails as a full volume does.
    const quint64 free = FreeSpace(packageInfo.absolutePath());
    lzmaInfo.room = free > kSpaceMargin ? free - kSpaceMargin : 0;
    bool stopped = false;
    const bool decoded = LZMA::DecodeFile(source.toStdU16String(), output.toStdU16String(), &lzmaInfo, &stopped);
    if (source != packagePath)
        QFile::remove(source);
    if (!decoded) {
        QFile::remove(output);
        SetError(QCoreApplication::translate("QObject", "Decompression failed."));
        // Damaged: to be downloaded again. Stopped, or out of room on its
        // volume (a write failed, or would have taken the last margin): the
        // package is whole and stays for a try once there is room.
        if (!stopped) {
            QFile::remove(HashFileName(packagePath));
            QFile::remove(packagePath);
        }
        return QString();
    }
    return output;
}

QString Installer::ExtractDeltaPackage()
{
    qint64 start = -1;
    {
        UpdateServiceUtils::MappedReadFile file(info_.packagePath);
        if (file.Open())
            start = UpdateServiceUtils::FindDeltaStart(file);
    }
    if (start < 0) {
        SetError(QCoreApplication::translate("QObject", "Invalid delta package: %1").arg(info_.packagePath));
        return QString();
    }
    // A delta is about as large as the file it builds: twice that and a
    // mebibyte more is never a delta of it. Whatever is announced, a delta
    // file is smaller than 4 GiB: its positions are 32-bit.
    const uint64_t deltaLimit = UINT32_MAX;
    return ExtractLzmaPackage(start, AnnouncedSize() != 0 ? std::min(2 * AnnouncedSize() + 1048576, deltaLimit)
                                                          : deltaLimit);
}

void Installer::ApplyDelta(const QString& oldPath, const QString& deltaPath, const QString& outputPath)
{
    TApplyProgress progress(job_, cancel_);
    UpdateServiceUtils::MappedReadFile delta(deltaPath);
    if (!delta.Open()) {
        SetError(QCoreApplication::translate("QObject", "Can't open file to read: %1").arg(deltaPath));
        return;
    }
    const qint64 start = UpdateServiceUtils::FindDeltaStart(delta);
    if (start < 0 || !delta.SetWindow(start, -1)) {
        SetError(QCoreApplication::translate("QObject", "Can't find delta header: %1").arg(deltaPath));
        return;
    }
    UpdateServiceUtils::MappedReadFile oldFile(oldPath);
    if (!oldFile.Open()) {
        SetError(QCoreApplication::translate("QObject", "Can't open file to read: %1").arg(oldPath));
        return;
    }
    UpdateServiceUtils::BufferedReadWriteFile output(outputPath);
    if (!output.Open()) {
        SetError(QCoreApplication::translate("QObject", "Can't open file to write: %1").arg(outputPath));
        return;
    }
    // The new file is never allowed to grow past the size the package
    // announces.
    const uint64_t limit = info_.size != 0 ? static_cast<uint32_t>(info_.size) : UINT32_MAX;
    try {
        DiffLib::RestoreNewFile(oldFile, delta, output, &progress, limit);
    } catch (const std::exception& e) {
        SetError(QStringLiteral("%1").arg(QString::fromUtf8(e.what())));
    }
}

QString Installer::ResolveTargetPath(const QString& folderText)
{
    QString folder = folderText;
    if (folder.isEmpty() || !QFileInfo::exists(folder + QStringLiteral("/")))
        folder = CityFolder();
    const QFileInfo folderInfo(folder);
    if (folder.isEmpty() || !folderInfo.isDir()) {
        SetError(QCoreApplication::translate("QObject", "Can't find the city folder specified: %1")
                     .arg(folderInfo.absoluteFilePath()));
        return QString();
    }
    // The name comes from a downloaded description: it must stay in the folder.
    const QString name = InstalledFileName(info_.fileName);
    if (name.isEmpty()) {
        SetError(QCoreApplication::translate("QObject", "Invalid package file name: %1").arg(info_.fileName));
        return QString();
    }
    return QDir(folderInfo.absoluteFilePath()).filePath(name);
}

bool Installer::CopyBytes(const QString& sourcePath, const QString& destination, const QString& shownTarget)
{
    QFile source(sourcePath);
    const qint64 size = QFileInfo(sourcePath).size();
    const QString folder = QFileInfo(destination).absolutePath();
    if (FreeSpace(folder) < static_cast<quint64>(size) + kSpaceMargin) {
        SetError(QCoreApplication::translate("QObject", "Not enought disk space to install: %1").arg(info_.name));
        return false;
    }
    if (!source.open(QIODevice::ReadOnly)) {
        SetError(QCoreApplication::translate("QObject", "Can't open file to read: %1").arg(sourcePath));
        return false;
    }
    QFile target(destination);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        SetError(QCoreApplication::translate("QObject", "Can't open file to write: %1").arg(shownTarget));
        return false;
    }
    QByteArray buffer(static_cast<int>(kPiece), Qt::Uninitialized);
    qint64 count = 0;
    const QString name = info_.name;
    Emit(job_, QCoreApplication::translate("QObject", "Installing %1... %2%").arg(name).arg(0));
    const qint64 pieces = size / kPiece;
    for (qint64 i = 0; i < pieces; ++i) {
        if (Cancelled(cancel_)) {
            SetError(QCoreApplication::translate("QObject", "Installation canceled: %1").arg(name));
            return false;
        }
        const qint64 got = source.read(buffer.data(), kPiece);
        if (got < 0) {
            SetError(QCoreApplication::translate("QObject", "Error while reading file %1").arg(sourcePath));
            return false;
        }
        if (got == 0)
            break;
        if (target.write(buffer.constData(), got) != got) {
            SetError(QCoreApplication::translate("QObject", "Error while writing file %1").arg(shownTarget));
            return false;
        }
        count += got;
        Emit(job_, QCoreApplication::translate("QObject", "Installing %1... %2%").arg(name).arg(Percent(count, size)));
    }
    Emit(job_, QCoreApplication::translate("QObject", "Installing %1... %2%").arg(name).arg(Percent(count, size)));
    if (size % kPiece != 0) {
        const qint64 got = source.read(buffer.data(), kPiece);
        if (got < 0) {
            SetError(QCoreApplication::translate("QObject", "Error while reading file %1").arg(sourcePath));
            return false;
        }
        if (target.write(buffer.constData(), got) != got) {
            SetError(QCoreApplication::translate("QObject", "Error while writing file %1").arg(shownTarget));
            return false;
        }
        count += got;
    }
    // A file that changed size while it was copied is not the file checked.
    if (!target.flush() || count != size || !source.atEnd()) {
        SetError(QCoreApplication::translate("QObject", "Error while writing file %1").arg(shownTarget));
        return false;
    }
    return true;
}

void Installer::CopyPackageFile(const QString& source, const QString& target)
{
    Emit(job_, QCoreApplication::translate("QObject", "Installing %1...").arg(info_.name));
    // The new file is made complete under a name of its own beside the old
    // one ("staged"); only then is the old one linked to its backup name and
    // replaced in one step. A leftover of an interrupted install goes first.
    const QString staged = target + QStringLiteral(".~new");
    const QString backup = target + QStringLiteral(".~old");
    QFile::remove(staged);
    const bool moved = Step("move") && QFile::rename(source, staged);
    if (!moved) {
        if (!CopyBytes(source, staged, target)) {
            QFile::remove(staged);
            return;
        }
    }
    Step("staged");
    auto unstage = [&] {
        // A moved source goes back where it was, so the package stays.
        if (moved)
            QFile::rename(staged, source);
        QFile::remove(staged);
    };
    if (QFileInfo::exists(target)) {
        // A backup of an earlier update would block this one's.
        QFile::remove(backup);
        if (QFileInfo::exists(backup) || !MakeBackup(target, backup)) {
            SetError(QCoreApplication::translate("QObject", "Can't backup old file: %1").arg(target));
            unstage();
            return;
        }
    }
    Step("backed-up");
    if (!ReplaceFile(staged, target)) {
        SetError(QCoreApplication::translate("QObject", "Can't open file to write: %1").arg(target));
        unstage();
        return;
    }
    Step("replaced");
    if (!moved)
        QFile::remove(source);
}

bool Installer::InstallNewPackage()
{
    if (!VerifyPackageChecksum(info_.packagePath))
        return false;
    Step("checked");
    RemoveFileGuard unzipped;
    QString source;
    if (info_.format == 1) {
        source = info_.packagePath;
    } else if (info_.format == 2) {
        source = ExtractLzmaPackage(0, AnnouncedSize() != 0 ? AnnouncedSize() : UINT64_MAX);
        unzipped.Set(source);
        Step("extracted");
    } else {
        SetError(QCoreApplication::translate("QObject", "Unsupported package format: %1").arg(info_.name));
    }
    QString target;
    if (Ok())
        CheckNewFileSize(source);
    if (Ok())
        target = ResolveTargetPath(QString());
    bool placed = false;
    if (Ok() && !Cancelled(cancel_)) {
        CopyPackageFile(source, target);
        placed = Ok();
    }
    if (placed)
        Installed(target);
    return placed;
}

void Installer::Installed(const QString& target)
{
    // The new file is in place: the install has happened, even when it was
    // cancelled a moment later, so the checksum goes (and the package, when
    // the install ends). Only the registration, which reads the whole file,
    // is left out when cancelled.
    QFile::remove(HashFileName(info_.packagePath));
    if (!Cancelled(cancel_))
        Register(target);
}

bool Installer::InstallUpdatedPackage()
{
    RemoveFileGuard unzipped, deltaResult;
    QString source;
    bool delta = false;
    switch (info_.format) {
    case 1:
        source = info_.packagePath;
        break;
    case 2:
        source = ExtractLzmaPackage(0, AnnouncedSize() != 0 ? AnnouncedSize() : UINT64_MAX);
        unzipped.Set(source);
        break;
    case 3:
        // A delta is checked against its checksum file like any package:
        // its bytes decide every byte of the new file.
        if (!VerifyPackageChecksum(info_.packagePath))
            return false;
        source = info_.packagePath;
        delta = true;
        break;
    case 4:
        if (!VerifyPackageChecksum(info_.packagePath))
            return false;
        source = ExtractDeltaPackage();
        unzipped.Set(source);
        delta = true;
        break;
    default:
        SetError(QCoreApplication::translate("QObject", "Unsupported package format: %1").arg(info_.name));
        return false;
    }
    if (!Ok())
        return false;
    Step("extracted");

    const QString target = ResolveTargetPath(QFileInfo(info_.installedPath).absolutePath());
    if (!Ok())
        return false;

    if (delta) {
        const QString work = info_.packagePath + QStringLiteral(".delta_result");
        deltaResult.Set(work);
        const quint64 need = static_cast<quint64>(static_cast<uint32_t>(info_.size)) + kSpaceMargin;
        if (FreeSpace(QFileInfo(work).absolutePath()) < need) {
            SetError(QCoreApplication::translate("QObject", "Not enough space to apply delta: %1").arg(work));
            return false;
        }
        QFile::remove(work);
        if (QFileInfo::exists(work)) {
            SetError(QCoreApplication::translate("QObject", "Can't create temporary file: %1").arg(work));
            return false;
        }
        ApplyDelta(info_.installedPath, source, work);
        source = work;
        if (Ok() && !Cancelled(cancel_))
            CheckNewFileSize(work);
        Step("patched");
    } else {
        if (!VerifyPackageChecksum(info_.packagePath))
            return false;
        Step("checked");
        CheckNewFileSize(source);
    }

    QString installedAt = target;
    bool placed = false;
    if (Ok() && !Cancelled(cancel_)) {
        CopyPackageFile(source, target);
        placed = Ok();
        if (placed) {
            if (QFileInfo(info_.installedPath).absoluteFilePath() != QFileInfo(target).absoluteFilePath())
                QFile::remove(info_.installedPath);
        } else {
            NVLOG(System::LogError, "InstallUpdatedPackage",
                  QStringLiteral("InstallUpdatedPackage: can't copy new file - %1 in %2")
                      .arg(QFileInfo(QDir::fromNativeSeparators(info_.fileName)).fileName(),
                           QFileInfo(target).absolutePath()));
            const QString second = ResolveTargetPath(QString());
            if (!second.isEmpty() && second != target && !Cancelled(cancel_)) {
                job_.error.clear();
                CopyPackageFile(source, second);
                placed = Ok();
                if (!placed)
                    NVLOG(System::LogError, "InstallUpdatedPackage",
                          QStringLiteral("InstallUpdatedPackage: can't copy new file %1 in city dir.")
                              .arg(info_.fileName));
                // The new file lives in the city folder now: that is the one
                // to record.
                installedAt = second;
            }
        }
    }
    if (placed)
        Installed(installedAt);
    return placed;
}

} // namespace PackageInstaller

void InstallPackage(const System::JobCancelFlag& cancel, TaskInstallPackages::InstallPackageJob& job)
{
    if (!job.info)
        return;
    PackageInstaller::Installer(cancel, job).Run();
}

void RemoveInstallLeftovers()
{
    auto settings = System::NVComponentBase::Resolve<Core::ISettings>();
    if (!settings)
        return;
    const struct {
        QString folder;
        QStringList patterns;
    } places[] = {
        {settings->GetTempDir(), {QStringLiteral("*.unzipped"), QStringLiteral("*.offset"),
                                  QStringLiteral("*.delta_result")}},
        {settings->GetCityDir(), {QStringLiteral("*.~new")}},
    };
    const QDir::Filters plainFiles = QDir::Files | QDir::Hidden | QDir::System;
    for (const auto& place : places) {
        if (place.folder.isEmpty())
            continue;
        const QDir folder(place.folder);
        // Plain files directly in the folder only; links are not followed.
        for (const QFileInfo& file : folder.entryInfoList(place.patterns, plainFiles)) {
            if (!file.isSymLink())
                QFile::remove(file.absoluteFilePath());
        }
    }
    // What named the version of a download whose file is gone (installed,
    // or removed with its checksum by an install that was ended before it
    // could remove this too): nothing will resume that file. The validator
    // of a file that is there, partial or whole and waiting, stays.
    if (settings->GetTempDir().isEmpty())
        return;
    const QString anyPartial = QStringLiteral("*") + PartialDownloadSuffix();
    const int validatorSuffix = PartialDownloadValidatorPath(QString()).size();
    for (const QFileInfo& file :
         QDir(settings->GetTempDir()).entryInfoList({PartialDownloadValidatorPath(anyPartial)}, plainFiles)) {
        const QString validator = file.absoluteFilePath();
        const QFileInfo partial(validator.left(validator.size() - validatorSuffix));
        if (!file.isSymLink() && !partial.exists() && !partial.isSymLink())
            QFile::remove(validator);
    }
}

namespace InstallerTesting {
void SetStepHook(StepHook hook)
{
    PackageInstaller::g_stepHook.store(hook);
}
} // namespace InstallerTesting

} // namespace Network
