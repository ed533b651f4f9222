// Downloading checksums and packages into the temporary folder.
#include "network_test_support.h"

#include "network/UpdateService.h"
#include "platform/disk_space.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace network_test;

namespace {

class FixedSpace : public platform::IDiskSpace {
public:
    quint64 FreeBytes(const QString&) const override { return bytes; }
    quint64 bytes = 1ULL << 40;
};

class DownloadTest : public NetworkFixture {
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        ASSERT_TRUE(temp_.IsValid());
        AddSettings()->SetTempDir(temp_.Path());
        AddClient();
        testkit::HttpRoute pong;
        pong.body = "pong";
        server.SetRoute("/s0/ping", pong);
        NetworkGroup()->SetString("UpdateServers", server.BaseUrl() + "/s0");
        service = AddUpdateService();
    }
    Core::PackageInfoPtr Package(const QString& name, qint64 size, bool routes = true, int md5Status = 200)
    {
        Core::PackageInfoPtr info(new Core::PackageInfo);
        info->availableVersion = Core::Version(name + "-1.0");
        info->title = name;
        info->downloadFileName = name + "-1.0.plain";
        info->downloadFileSize = size;
        info->categories.insert("TarnMobileCity", "c");
        if (routes) {
            testkit::HttpRoute md5;
            md5.status = md5Status;
            md5.body = "0123456789abcdef0123456789abcdef";
            server.SetRoute(("/s0/download/" + info->downloadFileName + ".md5").toLatin1(), md5);
            testkit::HttpRoute file;
            file.generatedSize = size;
            server.SetRoute(("/s0/download/" + info->downloadFileName).toLatin1(), file);
        }
        return info;
    }
    void Put(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray Get(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    // Runs a download; the signal's arguments.
    QList<QVariant> Download(const Network::PackageMap& packages)
    {
        QSignalSpy loaded(service, SIGNAL(SignalPackagesLoaded(Network::IUpdateService::TaskId,
                                                               Network::DownloadPackageResults, QString, int)));
        service->DownloadPackages(packages);
        EXPECT_TRUE(WaitUntil([&] { return loaded.count() == 1; }, 15000));
        return loaded.isEmpty() ? QList<QVariant>() : loaded.takeFirst();
    }
    QList<testkit::HttpRecordedRequest> Downloads(const QByteArray& part)
    {
        QList<testkit::HttpRecordedRequest> found;
        for (const auto& r : server.Requests())
            if (r.path.contains(part))
                found.append(r);
        return found;
    }
    // The requests whose path holds part, in order: each one's range ("" for
    // the checksum, which asks for none) and its If-Range.
    void ExpectSent(const QByteArray& part, const QList<QPair<QByteArray, QByteArray>>& expected)
    {
        const QList<testkit::HttpRecordedRequest> sent = Downloads(part);
        ASSERT_EQ(sent.size(), expected.size());
        for (int i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].path.endsWith(".md5"), expected[i].first.isEmpty()) << i;
            EXPECT_EQ(sent[i].headers.value("range"), expected[i].first) << i;
            EXPECT_EQ(sent[i].headers.value("if-range"), expected[i].second) << i;
        }
    }
    // The requests for the file at path itself, not for its checksum.
    QList<testkit::HttpRecordedRequest> FileRequests(const QByteArray& path)
    {
        QList<testkit::HttpRecordedRequest> found;
        for (const auto& r : server.Requests())
            if (r.path == path)
                found.append(r);
        return found;
    }

    testkit::TempFolder temp_;
    std::shared_ptr<FixedSpace> space = std::make_shared<FixedSpace>();
    platform::ScopedDiskSpace scopedSpace{space};
    Network::UpdateService* service = nullptr;
};

} // namespace

TEST_F(DownloadTest, FreshAndResumedDownloads)
{
    Network::PackageMap packages;
    packages["A"] = Package("A", 3000);
    packages["B"] = Package("B", 2000);
    Put(Network::PackagePartialDownloadPath(*packages["A"]), testkit::LoopbackHttpServer::Pattern(0, 1000));
    const QList<QVariant> args = Download(packages);
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args[2].toString(), QString());
    EXPECT_EQ(args[3].toInt(), 0);
    const Network::DownloadPackageResults results = args[1].value<Network::DownloadPackageResults>();
    EXPECT_EQ(results.keys(), (QStringList{"A", "B"}));
    EXPECT_EQ(results["A"].error, QString());
    EXPECT_EQ(results["B"].error, QString());
    EXPECT_EQ(Get(Network::PackagePartialDownloadPath(*packages["A"])), testkit::LoopbackHttpServer::Pattern(0, 3000));
    EXPECT_EQ(Get(Network::PackagePartialDownloadPath(*packages["B"])), testkit::LoopbackHttpServer::Pattern(0, 2000));
    EXPECT_EQ(Get(Network::TempFolderPath("A-1.0.plain.hash")), QByteArray("0123456789abcdef0123456789abcdef"));
    ASSERT_EQ(Downloads("A-1.0.plain").size(), 2);
    EXPECT_EQ(Downloads("A-1.0.plain").at(1).headers.value("range"), QByteArray("bytes=1000-"));
    EXPECT_EQ(Downloads("B-1.0.plain").at(1).headers.value("range"), QByteArray("bytes=0-"));
    EXPECT_TRUE(Network::PackagePartialDownloadPath(*packages["A"]).endsWith(".xmpkgtmp"));
}

// Whole, with its checksum, and named as the server's file is named now.
TEST_F(DownloadTest, ACompleteFileWithItsChecksumNeedsNoRequest)
{
    Network::PackageMap packages;
    packages["A"] = Package("A", 3000);
    packages["A"]->downloadFileValidator = "\"v1\"";
    Put(Network::PackagePartialDownloadPath(*packages["A"]), testkit::LoopbackHttpServer::Pattern(0, 3000));
    Put(Network::PartialDownloadValidatorPath(*packages["A"]), "\"v1\"");
    Put(Network::TempFolderPath("A-1.0.plain.hash"), "0123456789abcdef0123456789abcdef\n");
    const QList<QVariant> args = Download(packages);
    EXPECT_EQ(args.value(1).value<Network::DownloadPackageResults>()["A"].error, QString());
    EXPECT_TRUE(Downloads("/download/").isEmpty());
}

TEST_F(DownloadTest, AServerIgnoringTheRangeIsStoppedAndTheSizeIsWrong)
{
    Network::PackageMap packages;
    packages["A"] = Package("A", 16 * 1024 * 1024);
    testkit::HttpRoute whole;
    whole.generatedSize = 16 * 1024 * 1024;
    whole.ignoreRange = true;
    server.SetRoute("/s0/download/A-1.0.plain", whole);
    Put(Network::PackagePartialDownloadPath(*packages["A"]), testkit::LoopbackHttpServer::Pattern(0, 1000));
    const QList<QVariant> args = Download(packages);
    EXPECT_EQ(args.value(1).value<Network::DownloadPackageResults>()["A"].error, QString("Invalid package size."));
    // Stopped at once, not after the whole file again; the damaged partial
    // file is gone, so the next run starts from byte 0.
    EXPECT_FALSE(QFile::exists(Network::PackagePartialDownloadPath(*packages["A"])));
    EXPECT_TRUE(WaitUntil([&] { return service->CurrentTask() == nullptr; }));
}

TEST_F(DownloadTest, AMissingChecksumSkipsThePackageAndTheOthersGoOn)
{
    Network::PackageMap packages;
    packages["A"] = Package("A", 1000, true, 404);
    packages["B"] = Package("B", 1000);
    const Network::DownloadPackageResults results = Download(packages).value(1).value<Network::DownloadPackageResults>();
    EXPECT_EQ(results["A"].error, QString("Unable to download file"));
    EXPECT_FALSE(QFile::exists(Network::TempFolderPath("A-1.0.plain.hash")));
    EXPECT_TRUE(Downloads("/download/A-1.0.plain").size() == 1) << "the checksum only";
    EXPECT_EQ(results["B"].error, QString());
}

// The step fails when not a single package came, with the texts of the
// failed packages in key order, one a line; one package that came is
// success.
TEST_F(DownloadTest, AStepInWhichEveryPackageFailedFails)
{
    const QString truncated =
        "File is truncated. Please try to download it again. The downloading will be resumed, if possible.";
    struct Case {
        const char* what;
        QStringList keys;
        int code;
        QString text;
    } const cases[] = {
        {"the only package fails", {"A"}, 2, "Unable to download file"},
        {"every package fails", {"A", "B"}, 2, "Unable to download file\n" + truncated},
        {"one of two fails", {"A", "C"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& name : QStringList{"A", "B", "C"}) {
            QFile::remove(Network::TempFolderPath(name + "-1.0.plain.hash"));
            QFile::remove(Network::PartialDownloadPath(name + "-1.0.plain"));
        }
        Network::PackageMap packages;
        packages["A"] = Package("A", 1000, true, 404);
        packages["B"] = Package("B", 1000);
        packages["B"]->downloadFileSize = 2000; // the server has only 1000
        packages["C"] = Package("C", 1000);
        for (const QString& key : packages.keys())
            if (!c.keys.contains(key))
                packages.remove(key);
        const QList<QVariant> args = Download(packages);
        EXPECT_EQ(args.value(3).toInt(), c.code);
        EXPECT_EQ(args.value(2).toString().toStdString(), c.text.toStdString());
        EXPECT_EQ(args.value(1).value<Network::DownloadPackageResults>().size(), c.keys.size());
    }
}

TEST_F(DownloadTest, TooLittleFreeSpaceCancels)
{
    space->bytes = 10 * 1024 * 1024;
    Network::PackageMap packages;
    packages["A"] = Package("A", 8 * 1024 * 1024);
    const QList<QVariant> args = Download(packages);
    EXPECT_EQ(args.value(2).toString(), QString("Not enough free space in the temporary directory"));
    EXPECT_EQ(args.value(3).toInt(), 2);
}

TEST_F(DownloadTest, NamesOutsideTheTemporaryFolderAndAnEmptyChoice)
{
    Network::PackageMap packages;
    packages["A"] = Package("A", 1000, false);
    packages["A"]->downloadFileName = "../A-1.0.plain";
    EXPECT_EQ(Download(packages).value(1).value<Network::DownloadPackageResults>()["A"].error,
              QString("Invalid package name"));
    const QList<QVariant> empty = Download(Network::PackageMap());
    EXPECT_EQ(empty.value(3).toInt(), 2) << "ends instead of holding the queue";
    EXPECT_FALSE(service->IsBusy());
}

TEST_F(DownloadTest, SpaceEstimates)
{
    Network::PackageMap packages;
    packages["A"] = Package("A", 3000000, false);
    packages["A"]->packageSize = 0;
    packages["A"]->dataSize = 5000000;
    Put(Network::PackagePartialDownloadPath(*packages["A"]), QByteArray(1000000, 'x'));
    EXPECT_EQ(Network::TaskDownloadPackages::GetRequiredDownloadSpace(packages), 7000000);
    EXPECT_EQ(Network::TaskDownloadPackages::GetRequiredInstallSpace(packages), 6000000);
    const qint64 needed = 7000000 + 6000000 + 5242880;
    space->bytes = needed;
    QString error;
    EXPECT_TRUE(service->CheckTempSpace(packages, &error));
    space->bytes = needed - 1048576;
    EXPECT_FALSE(service->CheckTempSpace(packages, &error));
    EXPECT_EQ(error, QString("Not enough space in the temporary directory. Please free additional 1.0 Mb."));
}

// A reply that ends one byte short of the package's size is whole as a
// reply but not as the package: the download counts as incomplete, and the
// next run resumes from the byte that is missing.
TEST_F(DownloadTest, ADownloadOneByteShortIsIncompleteAndResumed)
{
    Network::PackageMap packages;
    packages["A"] = Package("A", 3000);
    testkit::HttpRoute shortFile;
    shortFile.generatedSize = 2999;
    server.SetRoute("/s0/download/A-1.0.plain", shortFile);
    EXPECT_EQ(Download(packages).value(1).value<Network::DownloadPackageResults>()["A"].error,
              QString("File is truncated. Please try to download it again. The downloading will be resumed, if "
                      "possible."));
    EXPECT_EQ(Get(Network::PackagePartialDownloadPath(*packages["A"])), testkit::LoopbackHttpServer::Pattern(0, 2999));
    testkit::HttpRoute whole;
    whole.generatedSize = 3000;
    server.SetRoute("/s0/download/A-1.0.plain", whole);
    server.ClearRequests();
    EXPECT_EQ(Download(packages).value(1).value<Network::DownloadPackageResults>()["A"].error, QString());
    ASSERT_FALSE(FileRequests("/s0/download/A-1.0.plain").isEmpty());
    EXPECT_EQ(FileRequests("/s0/download/A-1.0.plain").at(0).headers.value("range"), QByteArray("bytes=2999-"));
    EXPECT_EQ(Get(Network::PackagePartialDownloadPath(*packages["A"])), testkit::LoopbackHttpServer::Pattern(0, 3000));
}

// The bytes a server sends when it ignores the range asked for never
// become part of the file: after the failed run the next one, from a server
// that honours ranges, ends with exactly the package's bytes.
TEST_F(DownloadTest, TheBytesOfAServerThatIgnoresTheRangeNeverEnterTheFile)
{
    Network::PackageMap packages;
    packages["A"] = Package("A", 300000);
    testkit::HttpRoute ignoring;
    ignoring.generatedSize = 300000;
    ignoring.ignoreRange = true;
    server.SetRoute("/s0/download/A-1.0.plain", ignoring);
    Put(Network::PackagePartialDownloadPath(*packages["A"]), testkit::LoopbackHttpServer::Pattern(0, 1000));
    EXPECT_EQ(Download(packages).value(1).value<Network::DownloadPackageResults>()["A"].error,
              QString("Invalid package size."));
    const QByteArray left = Get(Network::PackagePartialDownloadPath(*packages["A"]));
    EXPECT_EQ(testkit::LoopbackHttpServer::Pattern(0, left.size()), left);
    testkit::HttpRoute honouring;
    honouring.generatedSize = 300000;
    server.SetRoute("/s0/download/A-1.0.plain", honouring);
    EXPECT_EQ(Download(packages).value(1).value<Network::DownloadPackageResults>()["A"].error, QString());
    EXPECT_EQ(Get(Network::PackagePartialDownloadPath(*packages["A"])), testkit::LoopbackHttpServer::Pattern(0, 300000));
}

// The first reply of a package's file leaves beside the partial file what
// identifies that version of it: a strong ETag, else its date, else
// nothing. A resume carries it as If-Range, and it stays beside the whole
// file until that is installed.
TEST_F(DownloadTest, TheFirstReplyLeavesWhatAResumeAsksWith)
{
    const QByteArray date = "Wed, 16 Dec 2026 10:00:00 GMT";
    struct Case {
        const char* what;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray kept;
    } const cases[] = {
        {"a strong tag", {{"ETag", "\"v1\""}, {"Last-Modified", date}}, "\"v1\""},
        {"a weak tag", {{"ETag", "W/\"v1\""}, {"Last-Modified", date}}, date},
        {"a date", {{"Last-Modified", date}}, date},
        {"a tag that is not one", {{"ETag", "v1"}}, ""},
        {"nothing", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Network::PackageMap packages;
        packages["A"] = Package("A", 300000);
        const QString partial = Network::PackagePartialDownloadPath(*packages["A"]);
        const QString validator = Network::PartialDownloadValidatorPath(*packages["A"]);
        QFile::remove(partial);
        QFile::remove(Network::TempFolderPath("A-1.0.plain.hash"));
        testkit::HttpRoute cut;
        cut.generatedSize = 300000;
        cut.closeAfter = 100000;
        cut.headers = c.headers;
        server.SetRoute("/s0/download/A-1.0.plain", cut);
        EXPECT_EQ(Download(packages).value(1).value<Network::DownloadPackageResults>()["A"].error,
                  QString("The reply ended before all its data arrived."));
        const qint64 have = QFileInfo(partial).size();
        ASSERT_GT(have, 0);
        EXPECT_EQ(Get(validator), c.kept);
        EXPECT_EQ(QFileInfo::exists(validator), !c.kept.isEmpty());

        testkit::HttpRoute whole;
        whole.generatedSize = 300000;
        whole.headers = c.headers;
        server.SetRoute("/s0/download/A-1.0.plain", whole);
        server.ClearRequests();
        // The probe of the next run sees the file named as before; a file
        // named by nothing is taken up once its checksum is still the one kept.
        packages["A"]->downloadFileValidator = c.kept;
        EXPECT_EQ(Download(packages).value(1).value<Network::DownloadPackageResults>()["A"].error, QString());
        EXPECT_EQ(FileRequests("/s0/download/A-1.0.plain.md5").size(), c.kept.isEmpty() ? 1 : 0);
        // The transport may still bring the cut run's first request, from the
        // start, in again late: the resume is the one request from the middle.
        QList<testkit::HttpRecordedRequest> sent = FileRequests("/s0/download/A-1.0.plain");
        sent.erase(std::remove_if(sent.begin(), sent.end(),
                                  [](const testkit::HttpRecordedRequest& r) {
                                      return r.headers.value("range") == "bytes=0-" && !r.headers.contains("if-range");
                                  }),
                   sent.end());
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].headers.value("range"), "bytes=" + QByteArray::number(have) + "-");
        EXPECT_EQ(sent[0].headers.value("if-range"), c.kept);
        EXPECT_EQ(sent[0].headers.value("accept-encoding"), QByteArray("identity"));
        EXPECT_EQ(Get(partial), testkit::LoopbackHttpServer::Pattern(0, 300000));
        EXPECT_EQ(Get(validator), c.kept);
        EXPECT_EQ(QFileInfo::exists(validator), !c.kept.isEmpty());
    }
}

// A file on the server that is not the one a partial file was begun on:
// it answers the If-Range with the whole file, or it is shorter than the
// partial file. The partial file and its checksum go, both are fetched
// again in the same run, and the package ends whole and without an error.
TEST_F(DownloadTest, AFileReplacedOnTheServerIsFetchedAgainWithItsChecksum)
{
    // Of each request for the file: its range ("" for the checksum) and its If-Range.
    typedef QPair<QByteArray, QByteArray> Sent;
    struct Case {
        const char* what;
        QByteArray partial;
        bool ignoreRange;
        QList<Sent> sent;
    } const cases[] = {
        {"answered whole to If-Range",
         QByteArray(1000, 'o'),
         true,
         {{"bytes=1000-", "\"old\""}, {"", ""}, {"bytes=0-", ""}}},
        {"shorter than the partial file", QByteArray(400000, 'o'), false, {{"", ""}, {"bytes=0-", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.ClearRequests();
        Network::PackageMap packages;
        packages["A"] = Package("A", 300000);
        packages["A"]->downloadFileValidator = "\"old\""; // replaced after the probe
        const QString hash = Network::TempFolderPath("A-1.0.plain.hash");
        Put(Network::PackagePartialDownloadPath(*packages["A"]), c.partial);
        Put(Network::PartialDownloadValidatorPath(*packages["A"]), "\"old\"");
        Put(hash, "00000000000000000000000000000000\n");
        testkit::HttpRoute file;
        file.generatedSize = 300000;
        file.ignoreRange = c.ignoreRange; // what a server answers when the tag is not its file's
        file.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"new\"")));
        server.SetRoute("/s0/download/A-1.0.plain", file);
        const QList<QVariant> args = Download(packages);
        EXPECT_EQ(args.value(2).toString(), QString());
        EXPECT_EQ(args.value(1).value<Network::DownloadPackageResults>()["A"].error, QString());
        EXPECT_EQ(Get(Network::PackagePartialDownloadPath(*packages["A"])),
                  testkit::LoopbackHttpServer::Pattern(0, 300000));
        EXPECT_EQ(Get(hash), QByteArray("0123456789abcdef0123456789abcdef"));
        EXPECT_EQ(Get(Network::PartialDownloadValidatorPath(*packages["A"])), QByteArray("\"new\""));
        ExpectSent("/download/A-1.0.plain", c.sent);
    }
}

// A file kept from an earlier run, whole or in part, is taken up only while
// the server's file is still the one it was begun on: what is kept beside
// it names the file as the probe of this run saw it named, or, where either
// is unknown, the server's checksum is still the kept one. Otherwise the
// checksum and the whole file come again in the same run. A check that
// cannot be made fails the package and leaves what was kept as it was.
TEST_F(DownloadTest, AKeptFileIsTakenUpOnlyWhileTheServerStillHasIt)
{
    const QByteArray served = "0123456789abcdef0123456789abcdef";
    const QByteArray other = "00000000000000000000000000000000";
    // Of each request for the file: its range ("" for the checksum) and its If-Range.
    typedef QPair<QByteArray, QByteArray> Sent;
    struct Case {
        const char* what;
        int kept;             // bytes of the old file kept
        QByteArray validator; // kept beside them
        QByteArray probed;    // how the probe saw the server's file named (and the server names it)
        bool sameChecksum;    // the kept checksum is the server's
        QList<Sent> sent;
        bool anew; // ends as the server's file; else the kept bytes stay in front
        int md5Status;
    } const cases[] = {
        {"whole, named as now", 3000, "\"v1\"", "\"v1\"", true, {}, false, 200},
        {"whole, named otherwise", 3000, "\"v1\"", "\"v2\"", false, {{"", ""}, {"bytes=0-", ""}}, true, 200},
        {"whole, by nothing, the same checksum", 3000, "", "", true, {{"", ""}}, false, 200},
        {"whole, by nothing, another checksum", 3000, "", "", false, {{"", ""}, {"bytes=0-", ""}}, true, 200},
        {"whole, unprobed, another checksum", 3000, "\"v1\"", "", false, {{"", ""}, {"bytes=0-", ""}}, true, 200},
        {"part, named as now", 1000, "\"v1\"", "\"v1\"", true, {{"bytes=1000-", "\"v1\""}}, false, 200},
        {"part, named otherwise", 1000, "\"v1\"", "\"v2\"", false, {{"", ""}, {"bytes=0-", ""}}, true, 200},
        {"part, by nothing, the same checksum", 1000, "", "", true, {{"", ""}, {"bytes=1000-", ""}}, false, 200},
        {"part, by nothing, another checksum", 1000, "", "", false, {{"", ""}, {"bytes=0-", ""}}, true, 200},
        {"part, unprobed, same checksum", 1000, "\"v1\"", "", true, {{"", ""}, {"bytes=1000-", "\"v1\""}}, false, 200},
        {"whole, no checksum to be had", 3000, "", "", false, {{"", ""}}, false, 404},
    };
    const QByteArray old(3000, 'o');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.ClearRequests();
        Network::PackageMap packages;
        packages["A"] = Package("A", 3000, true, c.md5Status);
        packages["A"]->downloadFileValidator = c.probed;
        if (!c.probed.isEmpty()) {
            testkit::HttpRoute file;
            file.generatedSize = 3000;
            file.headers.append(qMakePair(QByteArray("ETag"), c.probed));
            server.SetRoute("/s0/download/A-1.0.plain", file);
        }
        const QString partial = Network::PackagePartialDownloadPath(*packages["A"]);
        const QString validator = Network::PartialDownloadValidatorPath(*packages["A"]);
        const QString hash = Network::TempFolderPath("A-1.0.plain.hash");
        const QByteArray keptHash = c.sameChecksum ? served : other;
        Put(partial, old.left(c.kept));
        QFile::remove(validator);
        if (!c.validator.isEmpty())
            Put(validator, c.validator);
        Put(hash, keptHash + "\n");

        const QList<QVariant> args = Download(packages);
        EXPECT_EQ(args.value(1).value<Network::DownloadPackageResults>()["A"].error.toStdString(),
                  c.md5Status == 200 ? "" : "Unable to download file");
        const QByteArray expected =
            c.anew ? testkit::LoopbackHttpServer::Pattern(0, 3000)
                   : old.left(c.kept) + testkit::LoopbackHttpServer::Pattern(c.kept, 3000 - c.kept);
        EXPECT_TRUE(Get(partial) == expected) << "the file is not what the server's file and the kept bytes make";
        EXPECT_EQ(Get(hash).trimmed(), c.anew ? served : keptHash);
        EXPECT_EQ(Get(validator), c.anew ? c.probed : c.validator);
        ExpectSent("/download/A-1.0.plain", c.sent);
    }
}
