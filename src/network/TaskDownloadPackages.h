#pragma once
// Downloads the chosen packages into the temporary folder: first the
// checksum file of each (".hash", the reply of "<file>.md5"), then each
// package whose checksum file is present, resumed from the bytes already
// in its temporary file ("<file>.xmpkgtmp") and checked for its size.
//
// A checksum reply is small (at most kMaxChecksumBytes): it is taken into
// memory, and only a whole 200 reply holding a digest becomes the checksum
// file, in one step, so that no run ever finds an empty or half-written one;
// a checksum file that holds no digest is fetched again. A package reply
// counts only as a 200 (from byte 0) or a 206 that starts at the byte
// asked for; the bytes of any other reply are taken off the file again.
//
// The first reply of a package's file leaves its ETag (or Last-Modified)
// beside the partial file, and it stays there while the file waits whole for
// its installation (the installer removes it with the file, and the next
// start one whose file is gone); a resumed download sends it as If-Range. A
// whole file in answer means the server's file was replaced: the partial
// file and the checksum are dropped and both fetched again in the same run.
//
// A file begun in an earlier run, whole or in part, is taken up only while
// the server's file is still the one begun: the kept validator must be the
// one the download-file probe saw; where either is unknown, the server's
// checksum must still be the kept one. Otherwise the file and its checksum
// are fetched again, in the same run.
#include "network/UpdateServiceTask.h"

#include <QFile>
#include <QMap>
#include <QSet>

#include <boost/shared_ptr.hpp>

namespace Network {

struct DownloadPackageResult {
    Core::PackageInfo info;
    QString error; // empty: downloaded and verified
};
typedef QMap<QString, DownloadPackageResult> DownloadPackageResults;

// The temporary folder followed by a separator and name.
QString TempFolderPath(const QString& name);
QString PartialDownloadSuffix();
QString PartialDownloadPath(const QString& name);
QString PackagePartialDownloadPath(const Core::PackageInfo& info);
qint64 PackageDownloadedSize(const Core::PackageInfo& info);
// Beside the partial file: what identified the server's file when its
// download began (an ETag or a date), to resume only that same file.
QString PartialDownloadValidatorPath(const Core::PackageInfo& info);
// The same beside the partial file at partialPath.
QString PartialDownloadValidatorPath(const QString& partialPath);
// What identifies the version of the file a reply brings, to ask later
// whether the server still has that version: its strong ETag, else its
// Last-Modified date; empty for none.
QByteArray ReplyFileValidator(const HttpResultPtr& result);

class TaskDownloadPackages : public UpdateServiceTask {
    Q_OBJECT

public:
    explicit TaskDownloadPackages(const PackageMap& packages);
    int Start() override;
    DownloadPackageResults GetResults() const { return results_; }

    // Bytes still to download plus room for the largest unpacked package.
    static qint64 GetRequiredDownloadSpace(const PackageMap& packages);
    static qint64 GetRequiredInstallSpace(const PackageMap& packages);

    static constexpr qint64 kMaxChecksumBytes = 4096;

protected slots:
    virtual void OnDataReadProgress_DownloadPackages(Network::HttpResultPtr result);
    virtual void OnRequestFinished_DownloadPackages(Network::HttpResultPtr result);
    void OnRequestFinished_DownloadHash(Network::HttpResultPtr result);

protected:
    virtual void OnDownloadsFinished(HttpResultPtr result);
    virtual void SetCurrentPackageResult(QString error);
    virtual QString VerifyCurrentPackage();

private:
    void StartNextHash();
    void StartNextDownload();
    int Send(const QString& path, const boost::shared_ptr<QFile>& file, qint64 rangeFrom, bool progress,
             const QByteArray& ifRange = QByteArray());
    // Writes a checksum reply as the package's checksum file; the failure's text.
    QString SaveChecksum(const HttpResultPtr& result, const Core::PackageInfo& info, bool* unavailable);
    // The checksum file a reply brings into reply; an error when the reply
    // failed or holds no checksum (unavailable as for SaveChecksum).
    QString ReplyChecksum(const HttpResultPtr& result, QByteArray* reply, bool* unavailable);
    void KeepValidator(const Core::PackageInfo& info, const QByteArray& validator);
    // The server's file changed since its download began: drops the partial
    // file and the checksum and fetches both again.
    void Restart(const Core::PackageInfo& info);
    void OnChecksumFetchedAgain(const HttpResultPtr& result);
    // The server's checksum, asked for to learn whether its file is still
    // the one a kept file was begun on.
    void OnChecksumCompared(const HttpResultPtr& result);
    // True when the reply to the package request starts at the byte asked
    // for: a 206 from that byte, or a 200 for a download from byte 0.
    bool StartsWhereAsked(const HttpResultPtr& result) const;
    Core::PackageInfoPtr Current() const;
    bool AtEnd() const;

    PackageMap toDownload_;
    PackageMap packages_;
    PackageMap::const_iterator current_;
    int phase_ = 1;
    boost::shared_ptr<QFile> currentFile_;
    bool oversize_ = false;
    bool replaced_ = false;         // the reply to If-Range was the whole (new) file
    bool ifRange_ = false;          // the running request carries If-Range
    bool validatorPending_ = false; // the first reply of a fresh file is still to be seen
    bool refetching_ = false;       // phase 2 waits for a checksum fetched again
    bool comparing_ = false;        // phase 2 waits for the server's checksum to compare with the kept one
    QSet<QString> fresh_;           // keys whose checksum file came from the server in this run
    qint64 resumeFrom_ = 0;
    DownloadPackageResults results_;
};

} // namespace Network

Q_DECLARE_METATYPE(Network::DownloadPackageResults)
