#include "network/TaskDownloadPackages.h"

#include "System/Logger.h"
#include "core/Locale.h"
#include "core/Settings.h"
#include "network/PackageFiles.h"
#include "network/UpdateService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace Network {

constexpr qint64 TaskDownloadPackages::kMaxChecksumBytes;

namespace task_download_detail {

// "bytes <from>-<to>/<size>": from; -1 when the value is not of that form.
qint64 ContentRangeStart(const QString& value)
{
    const QString text = value.trimmed();
    if (!text.startsWith(QLatin1String("bytes ")))
        return -1;
    bool ok = false;
    const qint64 from = text.mid(6).section(QLatin1Char('-'), 0, 0).trimmed().toLongLong(&ok);
    return ok ? from : -1;
}

// A validator a request may carry back: visible ASCII and blanks, short.
bool IsUsableValidator(const QByteArray& value)
{
    if (value.isEmpty() || value.size() > 256)
        return false;
    return std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// What identifies the version of the file a reply brings, for a later
// If-Range: its strong ETag, else its Last-Modified date; empty for none.
QByteArray ReplyValidator(const HttpResultPtr& result)
{
    const QHttpResponseHeaderPtr header = result ? result->Header() : QHttpResponseHeaderPtr();
    if (!header)
        return QByteArray();
    // A weak tag may not ask for a part of a file.
    const QByteArray tag = header->Value(QStringLiteral("ETag")).trimmed().toLatin1();
    if (tag.startsWith('"') && IsUsableValidator(tag))
        return tag;
    const QByteArray date = header->Value(QStringLiteral("Last-Modified")).trimmed().toLatin1();
    return IsUsableValidator(date) ? date : QByteArray();
}

QByteArray ReadValidator(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray value = file.read(512).trimmed();
    return IsUsableValidator(value) ? value : QByteArray();
}

// The digest of the checksum file at path; empty when it holds none.
QByteArray KeptDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray bytes = file.read(TaskDownloadPackages::kMaxChecksumBytes);
    return IsChecksumText(bytes) ? ReadHashText(bytes) : QByteArray();
}

// Why a package cannot be downloaded: the server had no file for it (and
// the probe's reason), or the name of its file is not one to use.
QString NoFileText(const Core::PackageInfoPtr& info)
{
    if (info && info->downloadFileName.isEmpty())
        return !info->downloadFileError.isEmpty()
                   ? info->downloadFileError
                   : TaskDownloadPackages::tr("No file of the package was found on the server.");
    return TaskDownloadPackages::tr("Invalid package name");
}

} // namespace task_download_detail

QString TempFolderPath(const QString& name)
{
    QString folder;
    if (boost::shared_ptr<Core::ISettings> settings = System::NVComponentBase::Resolve<Core::ISettings>())
        folder = settings->GetTempDir();
    return folder + QDir::toNativeSeparators(QStringLiteral("/")) + name;
}

QString PartialDownloadSuffix()
{
    return QStringLiteral(".xmpkgtmp");
}

QString PartialDownloadPath(const QString& name)
{
    return TempFolderPath(name) + PartialDownloadSuffix();
}

QString PackagePartialDownloadPath(const Core::PackageInfo& info)
{
    return PartialDownloadPath(info.downloadFileName);
}

QString PartialDownloadValidatorPath(const Core::PackageInfo& info)
{
    return PartialDownloadValidatorPath(PackagePartialDownloadPath(info));
}

QString PartialDownloadValidatorPath(const QString& partialPath)
{
    return partialPath + QStringLiteral(".validator");
}

QByteArray ReplyFileValidator(const HttpResultPtr& result)
{
    return task_download_detail::ReplyValidator(result);
}

qint64 PackageDownloadedSize(const Core::PackageInfo& info)
{
    const QFileInfo file(PackagePartialDownloadPath(info));
    return file.exists() ? file.size() : 0;
}

// ---------------------------------------------------------------------------

TaskDownloadPackages::TaskDownloadPackages(const PackageMap& packages) : packages_(packages)
{
    current_ = packages_.constEnd();
}

Core::PackageInfoPtr TaskDownloadPackages::Current() const
{
    const PackageMap& map = phase_ == 1 ? packages_ : toDownload_;
    return current_ == map.constEnd() ? Core::PackageInfoPtr() : current_.value();
}

bool TaskDownloadPackages::AtEnd() const
{
    return current_ == (phase_ == 1 ? packages_ : toDownload_).constEnd();
}

int TaskDownloadPackages::Start()
{
    if (packages_.isEmpty()) {
        // Nothing chosen: the task ends at once instead of holding the queue.
        errorText_ = tr("No packages to download.");
        OnDownloadsFinished(HttpResultPtr());
        return id_;
    }
    toDownload_.clear();
    fresh_.clear();
    phase_ = 1;
    current_ = packages_.constBegin();
    StartNextHash();
    return id_;
}

int TaskDownloadPackages::Send(const QString& path, const boost::shared_ptr<QFile>& file, qint64 rangeFrom,
                               bool progress, const QByteArray& ifRange)
{
    boost::shared_ptr<UpdateService> service = Service();
    HttpRequest handle(MakeRequestTarget((service ? service->GetUpdateServer() : QString()) + path), file);
    if (!handle.request)
        return -1;
    if (progress) {
        handle.Connect(SIGNAL(SignalDataReadProgress(Network::HttpResultPtr)), this,
                       SLOT(OnDataReadProgress_DownloadPackages(Network::HttpResultPtr)));
        handle.Connect(SIGNAL(requestFinished(Network::HttpResultPtr)), this,
                       SLOT(OnRequestFinished_DownloadPackages(Network::HttpResultPtr)));
    } else {
        handle.Connect(SIGNAL(requestFinished(Network::HttpResultPtr)), this,
                       SLOT(OnRequestFinished_DownloadHash(Network::HttpResultPtr)));
    }
    if (rangeFrom >= 0)
        handle.request->SetRange(rangeFrom, -1);
    if (!ifRange.isEmpty())
        handle.request->SetRawHeader("If-Range", ifRange);
    if (!file)
        handle.request->SetSizeLimit(kMaxChecksumBytes);
    return Dispatch(handle, false) ? handle.RequestId() : -1;
}

void TaskDownloadPackages::SetCurrentPackageResult(QString error)
{
    const Core::PackageInfoPtr info = Current();
    if (!info)
        return;
    DownloadPackageResult& result = results_[info->availableVersion.GetBaseText()];
    result.info = *info;
    result.error = error;
}

void TaskDownloadPackages::StartNextHash()
{
    for (;;) {
        if (canceled_) {
            // No checksum of a cancelled download is asked for.
            currentFile_.reset();
            OnDownloadsFinished(HttpResultPtr());
            return;
        }
        if (current_ == packages_.constEnd()) {
            if (toDownload_.isEmpty()) {
                currentFile_.reset();
                OnDownloadsFinished(HttpResultPtr());
            } else {
                phase_ = 2;
                current_ = toDownload_.constBegin();
                StartNextDownload();
            }
            return;
        }
        const Core::PackageInfoPtr info = current_.value();
        // Names from the servers become files here: they stay in the folder.
        if (!info || !IsSafePackageName(info->downloadFileName)) {
            SetCurrentPackageResult(task_download_detail::NoFileText(info));
            ++current_;
            continue;
        }
        const QString hash = TempFolderPath(info->downloadFileName) + HashSuffix();
        if (!task_download_detail::KeptDigest(hash).isEmpty()) {
            toDownload_.insert(current_.key(), info);
            ++current_;
            continue;
        }
        // Empty, unreadable or no digest: it is fetched again.
        QFile::remove(hash);
        currentFile_.reset();
        Send(MakeMd5Path(info->downloadFileName), currentFile_, -1, false);
        return;
    }
}

QString TaskDownloadPackages::ReplyChecksum(const HttpResultPtr& result, QByteArray* reply, bool* unavailable)
{
    QString error = ReplyFailure(result, false, unavailable);
    *reply = result && result->Data() ? *result->Data() : QByteArray();
    if (error.isEmpty() && !IsChecksumText(*reply))
        error = tr("The checksum file of the server holds no checksum.");
    return error;
}

QString TaskDownloadPackages::SaveChecksum(const HttpResultPtr& result, const Core::PackageInfo& info,
                                           bool* unavailable)
{
    const QString hash = TempFolderPath(info.downloadFileName) + HashSuffix();
    QByteArray reply;
    QString error = ReplyChecksum(result, &reply, unavailable);
    if (error.isEmpty()) {
        // The reply as it came, under its name in one step.
        QSaveFile file(hash);
        if (!file.open(QIODevice::WriteOnly) || file.write(reply) != reply.size() || !file.commit())
            error = tr("Unable open file \"%1\" for writing").arg(hash);
    }
    if (!error.isEmpty())
        QFile::remove(hash);
    return error;
}

void TaskDownloadPackages::OnRequestFinished_DownloadHash(HttpResultPtr result)
{
    if (phase_ == 2 && refetching_) {
        OnChecksumFetchedAgain(result);
        return;
    }
    if (phase_ == 2 && comparing_) {
        OnChecksumCompared(result);
        return;
    }
    if (phase_ != 1 || current_ == packages_.constEnd())
        return;
    if (IsSucceeded()) {
        const Core::PackageInfoPtr info = current_.value();
        bool unavailable = false;
        const QString error = SaveChecksum(result, *info, &unavailable);
        if (error.isEmpty()) {
            toDownload_.insert(current_.key(), info);
            fresh_.insert(current_.key());
        } else {
            if (unavailable && SwitchServer(result, MakeMd5Path(info->downloadFileName))) {
                StartNextHash();
                return;
            }
        }
        SetCurrentPackageResult(error);
    }
    ++current_;
    StartNextHash();
}

void TaskDownloadPackages::StartNextDownload()
{
    while (!canceled_ && current_ != toDownload_.constEnd()) {
        const Core::PackageInfoPtr info = current_.value();
        const qint64 expected = info->downloadFileSize;
        const QString path = PackagePartialDownloadPath(*info);
        const QString validatorPath = PartialDownloadValidatorPath(*info);
        currentFile_.reset(new QFile(path));
        const qint64 have = currentFile_->exists() ? currentFile_->size() : 0;
        // A file begun afresh takes the validator of its first reply; one
        // begun earlier is taken up only if the server's file is still the
        // one begun.
        QByteArray validator;
        if (have == 0)
            QFile::remove(validatorPath);
        else
            validator = task_download_detail::ReadValidator(validatorPath);
        const QByteArray probed = info->downloadFileValidator;
        const bool comparable = !validator.isEmpty() && !probed.isEmpty();
        // More than the server's file holds, or named otherwise than the
        // server's file is now: it was begun on another file, and so was
        // its checksum.
        if (have > expected || (have > 0 && comparable && validator != probed)) {
            if (!QFile::remove(path)) {
                SetCurrentPackageResult(tr("Unable remove invalid file \"%1\"").arg(path));
                ++current_;
                continue;
            }
            Restart(*info);
            return;
        }
        // Nothing to compare the file by: the server's checksum tells,
        // unless it came in this run already.
        if (have > 0 && !comparable && !fresh_.contains(current_.key())) {
            currentFile_.reset();
            comparing_ = true;
            Send(MakeMd5Path(info->downloadFileName), currentFile_, -1, false);
            return;
        }
        if (have == expected) {
            // Whole; its validator stays beside it until it is installed.
            SetCurrentPackageResult(QString());
            ++current_;
            continue;
        }
        // The tail is asked for only if the server's file is still the one
        // begun (If-Range).
        if (!currentFile_->open(QIODevice::WriteOnly | QIODevice::Append)) {
            SetCurrentPackageResult(tr("Unable open file \"%1\" for writing").arg(path));
            ++current_;
            continue;
        }
        oversize_ = false;
        replaced_ = false;
        resumeFrom_ = have;
        ifRange_ = !validator.isEmpty();
        validatorPending_ = have == 0;
        Send(MakeDownloadPath(info->downloadFileName), currentFile_, have, true, validator);
        return;
    }
    currentFile_.reset();
    OnDownloadsFinished(HttpResultPtr());
}

void TaskDownloadPackages::OnDataReadProgress_DownloadPackages(HttpResultPtr result)
{
    const Core::PackageInfoPtr info = phase_ == 2 ? Current() : Core::PackageInfoPtr();
    if (!info || !currentFile_)
        return;
    if (currentFile_->error() != QFileDevice::NoError) {
        NVLOG(System::LogError, "Network::TaskDownloadPackages::OnDataReadProgress_DownloadPackages",
              QStringLiteral("TaskDownloadPackages::OnDataReadProgress_DownloadPackages: file %1 - %2")
                  .arg(currentFile_->fileName(), currentFile_->errorString()));
        Abort(tr("File write error."));
        return;
    }
    // A whole file in answer to If-Range: the server's file is no longer
    // the one begun. Nothing of it is taken; the end starts it afresh.
    if (result && resumeFrom_ > 0 && ifRange_ && result->StatusCode() == 200) {
        replaced_ = true;
        if (result->Request() && result->Request()->request)
            result->Request()->request->Abort();
        return;
    }
    if (validatorPending_ && result && result->StatusCode() / 100 == 2) {
        validatorPending_ = false;
        KeepValidator(*info, task_download_detail::ReplyValidator(result));
    }
    const qint64 expected = info->downloadFileSize;
    const qint64 have = currentFile_->size();
    // A server that ignores the range sends the whole file again (200, not
    // 206): it is stopped at once, as is any reply past the expected size,
    // and the file is then found too large.
    if (have > expected || (result && result->StatusCode() / 100 == 2 && !StartsWhereAsked(result))) {
        oversize_ = true;
        if (result && result->Request() && result->Request()->request)
            result->Request()->request->Abort();
        return;
    }
    const QString text = QCoreApplication::translate("Network::TaskDownloadPackages", "%1: %2 (%3%)",
                                                     "%1 - package title, %2 - data size, %3 - downloaded size")
                             .arg(info->title, Core::Locale::FormatDataSize(have))
                             .arg(expected > 0 ? have * 100 / expected : 0);
    if (boost::shared_ptr<Core::ISettings> settings = System::NVComponentBase::Resolve<Core::ISettings>()) {
        const qint64 free = static_cast<qint64>(settings->GetFreeSpace(QFileInfo(currentFile_->fileName()).absolutePath()));
        if (free - (expected - have) - 5242880 < 0) {
            Abort(tr("Not enough free space in the temporary directory"));
            return;
        }
    }
    EmitDataReadProgress(text, result);
}

void TaskDownloadPackages::OnRequestFinished_DownloadPackages(HttpResultPtr result)
{
    if (result && result->Request() && result->Request()->request && result->Request()->request->OutputDevice())
        result->Request()->request->OutputDevice()->close();
    if (phase_ != 2 || current_ == toDownload_.constEnd())
        return;
    if (IsSucceeded()) {
        if (replaced_
            || (result && result->Error() == NoError && result->StatusCode() == 200 && resumeFrom_ > 0 && ifRange_)) {
            Restart(*current_.value());
            return;
        }
        QString error;
        if (oversize_) {
            // What the server sent past the range is not the file's tail:
            // the next run starts again from byte 0.
            currentFile_->close();
            QFile::remove(PackagePartialDownloadPath(*current_.value()));
            error = tr("Invalid package size.");
        } else if ((error = ReplyFailure(result, true)).isEmpty()) {
            error = VerifyCurrentPackage();
        } else {
            bool unavailable = false;
            error = ReplyFailure(result, true, &unavailable);
            if (result->Error() == NoError) {
                // A reply that is no part of the file (a 203, say) leaves
                // nothing of itself in it.
                currentFile_->resize(resumeFrom_);
            }
            if (unavailable && SwitchServer(result, MakeDownloadPath(current_.value()->downloadFileName))) {
                StartNextDownload();
                return;
            }
        }
        SetCurrentPackageResult(error);
    }
    ++current_;
    StartNextDownload();
}

void TaskDownloadPackages::KeepValidator(const Core::PackageInfo& info, const QByteArray& validator)
{
    const QString path = PartialDownloadValidatorPath(info);
    if (validator.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(validator) != validator.size() || !file.commit())
        QFile::remove(path); // without it the next run resumes as before
}

void TaskDownloadPackages::Restart(const Core::PackageInfo& info)
{
    // The partial file and its checksum belong to a file the server no
    // longer has: both are fetched again, in this run.
    if (currentFile_)
        currentFile_->close();
    currentFile_.reset();
    QFile::remove(PackagePartialDownloadPath(info));
    QFile::remove(PartialDownloadValidatorPath(info));
    QFile::remove(TempFolderPath(info.downloadFileName) + HashSuffix());
    refetching_ = true;
    Send(MakeMd5Path(info.downloadFileName), currentFile_, -1, false);
}

void TaskDownloadPackages::OnChecksumFetchedAgain(const HttpResultPtr& result)
{
    refetching_ = false;
    if (current_ == toDownload_.constEnd())
        return;
    if (IsSucceeded()) {
        const Core::PackageInfoPtr info = current_.value();
        bool unavailable = false;
        const QString error = SaveChecksum(result, *info, &unavailable);
        if (error.isEmpty()) {
            fresh_.insert(current_.key());
            StartNextDownload(); // the same package, from its first byte
            return;
        }
        if (unavailable && SwitchServer(result, MakeMd5Path(info->downloadFileName))) {
            refetching_ = true;
            Send(MakeMd5Path(info->downloadFileName), currentFile_, -1, false);
            return;
        }
        SetCurrentPackageResult(error);
    }
    ++current_;
    StartNextDownload();
}

void TaskDownloadPackages::OnChecksumCompared(const HttpResultPtr& result)
{
    comparing_ = false;
    if (current_ == toDownload_.constEnd())
        return;
    if (IsSucceeded()) {
        const Core::PackageInfoPtr info = current_.value();
        const QString hash = TempFolderPath(info->downloadFileName) + HashSuffix();
        bool unavailable = false;
        QByteArray reply;
        QString error = ReplyChecksum(result, &reply, &unavailable);
        if (error.isEmpty()) {
            if (ReadHashText(reply) != task_download_detail::KeptDigest(hash)) {
                // Another file under the same name: what was kept of the
                // old one goes, and the new one comes with this checksum.
                const QString path = PackagePartialDownloadPath(*info);
                if (!QFile::remove(path)) {
                    error = tr("Unable remove invalid file \"%1\"").arg(path);
                } else {
                    QFile::remove(PartialDownloadValidatorPath(*info));
                    error = SaveChecksum(result, *info, &unavailable);
                }
            }
            if (error.isEmpty()) {
                fresh_.insert(current_.key());
                StartNextDownload(); // the same package, now known to be the server's
                return;
            }
        } else if (unavailable && SwitchServer(result, MakeMd5Path(info->downloadFileName))) {
            // The kept files stay as they are until a server answers.
            comparing_ = true;
            Send(MakeMd5Path(info->downloadFileName), currentFile_, -1, false);
            return;
        }
        SetCurrentPackageResult(error);
    }
    ++current_;
    StartNextDownload();
}

bool TaskDownloadPackages::StartsWhereAsked(const HttpResultPtr& result) const
{
    const int status = result->StatusCode();
    if (status == 200)
        return resumeFrom_ == 0;
    if (status != 206)
        return true; // not a part of the file; its end tells the failure
    const QHttpResponseHeaderPtr header = result->Header();
    return header && task_download_detail::ContentRangeStart(header->Value(QStringLiteral("Content-Range"))) == resumeFrom_;
}

QString TaskDownloadPackages::VerifyCurrentPackage()
{
    const Core::PackageInfoPtr info = Current();
    if (!info)
        return QStringLiteral("ASSERT: Null package");
    const qint64 have = PackageDownloadedSize(*info);
    if (have < info->downloadFileSize)
        return tr("File is truncated. Please try to download it again. The downloading will be resumed, if possible.");
    if (have > info->downloadFileSize)
        return tr("Invalid package size.");
    return QString();
}

void TaskDownloadPackages::OnDownloadsFinished(HttpResultPtr result)
{
    // Not a single package came: the step failed, with the text of every
    // failure in key order, one a line.
    if (IsSucceeded() && !results_.isEmpty()) {
        bool anyCame = false;
        QStringList failures;
        for (const DownloadPackageResult& item : results_) {
            if (item.error.isEmpty())
                anyCame = true;
            else
                failures.append(item.error);
        }
        if (!anyCame)
            errorText_ = failures.join(QLatin1Char('\n'));
    }
    EmitTaskFinished(tr("Downloading completed."), result);
}

qint64 TaskDownloadPackages::GetRequiredDownloadSpace(const PackageMap& packages)
{
    qint64 largest = 0, sum = 0;
    for (const Core::PackageInfoPtr& info : packages) {
        if (!info)
            continue;
        largest = std::max({largest, info->packageSize, info->dataSize});
        qint64 have = PackageDownloadedSize(*info);
        if (have != info->downloadFileSize) {
            if (have > info->downloadFileSize)
                have = 0;
            sum += info->downloadFileSize - have;
        }
    }
    return sum + largest;
}

qint64 TaskDownloadPackages::GetRequiredInstallSpace(const PackageMap& packages)
{
    qint64 largest = 0;
    for (const Core::PackageInfoPtr& info : packages) {
        if (!info || !info->categories.contains(QStringLiteral("TarnMobileCity")))
            continue;
        qint64 need = std::max(info->packageSize, info->dataSize);
        if (info->dataSize > 0)
            need += PackageDownloadedSize(*info);
        largest = std::max(largest, need);
    }
    return largest;
}

} // namespace Network
