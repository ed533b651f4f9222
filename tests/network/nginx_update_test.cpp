// Updates through nginx, the web server most update mirrors run, in the
// configurations such servers ordinarily have: compression of every type,
// a base that moved (301 and 302), checksum files in the md5sum form, a
// file replaced on the server while a partial download of it waits or a
// whole one waits for its installation, and a redirect that never ends.
// Every installed file is the served file, byte for byte. nginx runs on a
// loopback port with a configuration of its own; without nginx the tests
// are skipped.
#include "network_test_support.h"

#include "core/PackageManager.h"
#include "fixtures/update_server_writer.h"
#include "network/DelayedInstall.h"
#include "network/PackageInstaller.h"
#include "network/UpdateService.h"
#include "testkit/nginx_server.h"
#include "testkit/temp_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThreadPool>

namespace nginx_update_test {

using namespace network_test;
using testkit::NginxServer;

// No city installed.
class NoPackages : public System::NVComponentBase, public Core::IPackageManager {
public:
    NoPackages() : System::NVComponentBase("PackageManager") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Core::IPackageManager>(this);
    }
    void Activate() override {}
    Core::InstalledPackagesPtr GetInstalledPackages(unsigned) override
    {
        return Core::InstalledPackagesPtr(new Core::InstalledPackages);
    }
    QStringList CheckRequirements(const Core::PackageInfo&, Core::InstalledPackagesPtr) override { return {}; }
};

// Bytes that do not compress.
QByteArray Noise(int size, uint32_t seed)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = static_cast<char>(seed >> 24);
    }
    return out;
}

// Bytes that compress well, as most of a city file does.
QByteArray Text(int size)
{
    QByteArray out;
    for (int i = 0; out.size() < size; ++i)
        out += "Street " + QByteArray::number(i % 977) + ", house " + QByteArray::number(i % 31) + "\n";
    out.truncate(size);
    return out;
}

// The ".lzma" form of bytes, made by xz; empty without it.
QByteArray Lzma(const QByteArray& bytes)
{
    QProcess xz;
    xz.start(QStringLiteral("xz"), {QStringLiteral("--format=lzma"), QStringLiteral("-c"), QStringLiteral("-6")});
    if (!xz.waitForStarted(5000))
        return QByteArray();
    xz.write(bytes);
    xz.closeWriteChannel();
    if (!xz.waitForFinished(30000) || xz.exitCode() != 0)
        return QByteArray();
    return xz.readAllStandardOutput();
}

fixtures::ServedPackage City(const QString& fullName, const QString& fileName, const QByteArray& bytes,
                             bool withLzma = false)
{
    fixtures::ServedPackage package;
    package.description.fullName = fullName;
    package.description.fileName = fileName;
    package.description.title = fileName.section(QLatin1Char('.'), 0, 0);
    package.description.dataSize = QString::number(bytes.size());
    package.description.categories.insert(QStringLiteral("TarnMobileCity"), QStringLiteral("City database"));
    package.plain = bytes;
    if (withLzma)
        package.lzma = Lzma(bytes);
    return package;
}

// Sets the time a file was last changed.
bool SetModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.setFileTime(when, QFileDevice::FileModificationTime);
}

// What one update from a server base ended with.
struct Outcome {
    int listError = -1;
    QString listText;
    Network::DownloadPackageResults downloads;
    Network::InstallPackageResults installs;
};

class NginxUpdateTest : public NetworkFixture {
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        if (NginxServer::Program().isEmpty())
            GTEST_SKIP() << "nginx is not installed (Debian package nginx, /usr/sbin/nginx)";
        ASSERT_TRUE(folder.IsValid());
        settings = AddSettings();
        Add(new NoPackages);
        client = AddClient();
    }
    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        nginx.Stop();
        NetworkFixture::TearDown();
    }

    // Serves the lines of one server block; the folder "www" holds the content.
    void Serve(const QString& lines)
    {
        QString error;
        ASSERT_TRUE(nginx.Start(folder.Path(QStringLiteral("nginx")), lines, &error)) << error.toStdString();
    }
    QString Www(const QString& name) const { return folder.Path(QStringLiteral("www/") + name); }
    void Content(const QString& name, const QList<fixtures::ServedPackage>& packages)
    {
        QString error;
        ASSERT_TRUE(fixtures::WriteUpdateServer(Www(name), packages, &error)) << error.toStdString();
    }

    // Fresh temporary and city folders and a service that knows no server.
    void Fresh(const QString& run)
    {
        temp = folder.Path(run + QStringLiteral("/temp"));
        city = folder.Path(run + QStringLiteral("/city"));
        ASSERT_TRUE(QDir().mkpath(temp) && QDir().mkpath(city));
        settings->SetTempDir(temp);
        settings->SetCityDir(city);
        NewService();
    }
    void NewService() { service = AddUpdateService(service); }

    // The list of new cities from the server at path, as the city-loading
    // screen asks for it.
    Network::PackageMap List(const QString& path, Outcome* outcome)
    {
        NetworkGroup()->SetString("UpdateServers", nginx.BaseUrl() + path);
        QSignalSpy listed(service, SIGNAL(SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId, QString, int)));
        QSignalSpy notFound(service, SIGNAL(SignalUpdateServersNotFound(QString)));
        service->UpdatePkgListToInstall(true);
        Network::PackageMap list;
        if (!WaitUntil([&] { return listed.count() + notFound.count() > 0; }, 20000))
            return list;
        if (!notFound.isEmpty()) {
            outcome->listText = notFound[0][0].toString();
            return list;
        }
        outcome->listText = listed[0][1].toString();
        outcome->listError = listed[0][2].toInt();
        service->GetPkgListToInstall(list);
        return list;
    }
    // Downloads what the list offers and installs what downloaded, as the
    // city-loading screen does.
    void DownloadAndInstall(const Network::PackageMap& list, Outcome* outcome)
    {
        QSignalSpy loaded(service, SIGNAL(SignalPackagesLoaded(Network::IUpdateService::TaskId,
                                                               Network::DownloadPackageResults, QString, int)));
        service->DownloadPackages(list);
        if (!WaitUntil([&] { return loaded.count() == 1; }, 20000))
            return;
        outcome->downloads = loaded[0][1].value<Network::DownloadPackageResults>();
        const Network::DownloadOutcome sorted = Network::SortDownloadResults(outcome->downloads);
        if (sorted.delayed.isEmpty())
            return;
        QSignalSpy installed(service, SIGNAL(SignalPackagesInstalled(Network::IUpdateService::TaskId,
                                                                     Network::InstallPackageResults, int)));
        service->InstallPackages(sorted.delayed);
        if (WaitUntil([&] { return installed.count() == 1; }, 20000))
            outcome->installs = installed[0][1].value<Network::InstallPackageResults>();
    }
    Outcome Update(const QString& path)
    {
        Outcome outcome;
        const Network::PackageMap list = List(path, &outcome);
        if (!list.isEmpty())
            DownloadAndInstall(list, &outcome);
        return outcome;
    }
    QByteArray Installed(const QString& fileName) const
    {
        QFile file(QDir(city).filePath(fileName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(not installed)");
    }

    testkit::TempFolder folder;
    NginxServer nginx;
    Core::Settings* settings = nullptr;
    Network::HttpClient* client = nullptr;
    Network::UpdateService* service = nullptr;
    QString temp, city;
};

} // namespace nginx_update_test

using namespace nginx_update_test;

TEST_F(NginxUpdateTest, OrdinaryConfigurationsInstallByteIdenticalFiles)
{
    const QList<fixtures::ServedPackage> packages = {
        City("Minsk-1.2.0", "Minsk.nvdat", Noise(300000, 1)),
        City("Brest-2.0", "Brest.nvdat", Text(400000), true),
        City("Gomel-1.0", "Gomel.nvdat", Text(70000) + Noise(5000, 2)),
    };
    ASSERT_NO_FATAL_FAILURE(Content("plain", packages));
    QList<fixtures::ServedPackage> md5sum = packages;
    for (fixtures::ServedPackage& package : md5sum)
        package.md5sumForm = true;
    ASSERT_NO_FATAL_FAILURE(Content("md5sum", md5sum));
    const QString gzip = QStringLiteral("gzip on; gzip_types *; gzip_min_length 1; gzip_proxied any;");
    ASSERT_NO_FATAL_FAILURE(
        Serve(QStringLiteral("location /plain/ { alias %1/; }\n").arg(Www("plain"))
              + QStringLiteral("location /gzip/ { alias %1/; %2 }\n").arg(Www("plain"), gzip)
              + QStringLiteral("location /md5sum/ { alias %1/; %2 }\n").arg(Www("md5sum"), gzip)
              + QStringLiteral("location /moved301/ { rewrite ^/moved301/(.*)$ /gzip/$1 permanent; }\n")
              + QStringLiteral("location /moved302/ { rewrite ^/moved302/(.*)$ /plain/$1 redirect; }\n")));

    const struct {
        const char* what;
        const char* path;
    } cases[] = {
        {"as it is", "/plain"},
        {"compressing every type", "/gzip"},
        {"checksums in the md5sum form", "/md5sum"},
        {"moved for good to a compressing server", "/moved301"},
        {"moved for a while", "/moved302"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Fresh(QString::fromLatin1(c.path).mid(1)));
        const Outcome outcome = Update(QLatin1String(c.path));
        EXPECT_EQ(outcome.listError, 0) << outcome.listText.toStdString();
        ASSERT_EQ(outcome.downloads.keys(), (QStringList{"Brest", "Gomel", "Minsk"}));
        for (const auto& result : outcome.downloads)
            EXPECT_EQ(result.error.toStdString(), "") << result.info.title.toStdString();
        // The compressed form where there is one; no size is unknown.
        EXPECT_EQ(outcome.downloads.value("Brest").info.downloadFileRank, packages[1].lzma.isEmpty() ? 1 : 2);
        EXPECT_EQ(outcome.downloads.value("Minsk").info.downloadFileSize, 300000);
        EXPECT_EQ(outcome.installs.items.size(), 3);
        for (const auto& result : outcome.installs.items)
            EXPECT_EQ(result.error.toStdString(), "") << result.info.name.toStdString();
        for (const fixtures::ServedPackage& package : packages)
            EXPECT_TRUE(Installed(package.description.fileName) == package.plain)
                << package.description.fileName.toStdString() << " differs from the served file";
        // Nothing of the downloads is left behind.
        EXPECT_EQ(QDir(temp).entryList(QDir::Files), QStringList());
    }
}

// A partial download waits while the file on the server is replaced: the
// next run fetches the new file and its checksum and installs it, without
// an error shown on the way.
TEST_F(NginxUpdateTest, AFileReplacedBetweenTwoRunsIsInstalledNew)
{
    const fixtures::ServedPackage before = City("Minsk-1.2.0", "Minsk.nvdat", Noise(2000000, 3));
    ASSERT_NO_FATAL_FAILURE(Content("replaced", {before}));
    // The first run through a slow location, to stop it part way.
    ASSERT_NO_FATAL_FAILURE(
        Serve(QStringLiteral("location /slow/ { alias %1/; limit_rate 200k; }\n").arg(Www("replaced"))
              + QStringLiteral("location /fast/ { alias %1/; }\n").arg(Www("replaced"))));
    ASSERT_NO_FATAL_FAILURE(Fresh(QStringLiteral("run")));
    Outcome first;
    const Network::PackageMap list = List(QStringLiteral("/slow"), &first);
    ASSERT_EQ(list.keys(), QStringList{"Minsk"});
    const QString partial = Network::PackagePartialDownloadPath(*list.value("Minsk"));
    const int id = service->DownloadPackages(list);
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(partial).size() > 0; }, 20000));
    service->CancelTask(id);
    ASSERT_TRUE(WaitUntil([&] { return client->RunningCount() == 0; }, 20000));
    const qint64 kept = QFileInfo(partial).size();
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, 2000000);
    ASSERT_TRUE(QFileInfo::exists(Network::PartialDownloadValidatorPath(*list.value("Minsk"))));
    ASSERT_TRUE(QFileInfo::exists(Network::TempFolderPath("Minsk-1.2.0.plain.hash")));

    fixtures::ServedPackage after = City("Minsk-1.2.0", "Minsk.nvdat", Noise(2100000, 4));
    QString error;
    ASSERT_TRUE(fixtures::WriteServedPackage(Www("replaced"), after, &error)) << error.toStdString();
    NewService();
    const Outcome second = Update(QStringLiteral("/fast"));
    EXPECT_EQ(second.listError, 0) << second.listText.toStdString();
    ASSERT_EQ(second.downloads.keys(), QStringList{"Minsk"});
    EXPECT_EQ(second.downloads.value("Minsk").error.toStdString(), "");
    ASSERT_EQ(second.installs.items.size(), 1);
    EXPECT_EQ(second.installs.items.first().error.toStdString(), "");
    EXPECT_TRUE(Installed("Minsk.nvdat") == after.plain) << "the installed file is not the new one";
    EXPECT_EQ(QDir(temp).entryList(QDir::Files), QStringList());
}

// A package downloaded whole waits for its installation (the program was
// closed first) while the server replaces its file, with a new checksum: the
// next run fetches the new file and installs it, byte for byte, whether the
// new file is as long as the old one or longer, and whether the server names
// its files' versions (ETag, Last-Modified) or not. A file the server still
// has is installed as it waits, without being fetched again.
TEST_F(NginxUpdateTest, AFileReplacedBetweenDownloadAndInstallIsInstalledNew)
{
    // Without names: neither ETag nor Last-Modified in any reply.
    const QString nameless = QStringLiteral("etag off; add_header Last-Modified \"\";");
    const struct {
        const char* what;
        int after; // size of the new file (the old one has 300,000 bytes); 0: not replaced
        bool named;
    } cases[] = {
        {"replaced by a file as long, the server names versions", 300000, true},
        {"replaced by a longer file, the server names versions", 400000, true},
        {"replaced by a file as long, the server names no version", 300000, false},
        {"replaced by a longer file, the server names no version", 400000, false},
        {"not replaced, the server names versions", 0, true},
        {"not replaced, the server names no version", 0, false},
    };
    const int count = static_cast<int>(sizeof(cases) / sizeof(cases[0]));
    QString lines;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("waiting%1").arg(i);
        ASSERT_NO_FATAL_FAILURE(Content(name, {City("Minsk-1.2.0", "Minsk.nvdat", Noise(300000, 10))}));
        lines += QStringLiteral("location /%1/ { alias %2/; %3 }\n")
                     .arg(name, Www(name), cases[i].named ? QString() : nameless);
    }
    ASSERT_NO_FATAL_FAILURE(Serve(lines));
    // The old and the new file an hour apart: nginx names a file by its time
    // in seconds and its size, and a file written again within the same
    // second would keep its name.
    const QDateTime then = QDateTime::currentDateTimeUtc().addSecs(-7200);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].what);
        const QString name = QStringLiteral("waiting%1").arg(i);
        const QString served = Www(name) + QStringLiteral("/download/Minsk-1.2.0.plain");
        ASSERT_TRUE(SetModified(served, then) && SetModified(served + ".md5", then));
        ASSERT_NO_FATAL_FAILURE(Fresh(name));
        Outcome first;
        const Network::PackageMap list = List("/" + name, &first);
        ASSERT_EQ(list.keys(), QStringList{"Minsk"});
        QSignalSpy loaded(service, SIGNAL(SignalPackagesLoaded(Network::IUpdateService::TaskId,
                                                               Network::DownloadPackageResults, QString, int)));
        service->DownloadPackages(list);
        ASSERT_TRUE(WaitUntil([&] { return loaded.count() == 1; }, 20000));
        ASSERT_EQ(loaded[0][1].value<Network::DownloadPackageResults>().value("Minsk").error.toStdString(), "");
        ASSERT_EQ(QFileInfo(Network::PackagePartialDownloadPath(*list.value("Minsk"))).size(), 300000);

        const bool replaced = cases[i].after > 0;
        const fixtures::ServedPackage after =
            replaced ? City("Minsk-1.2.0", "Minsk.nvdat", Noise(cases[i].after, 20)) : fixtures::ServedPackage();
        if (replaced) {
            QString error;
            ASSERT_TRUE(fixtures::WriteServedPackage(Www(name), after, &error)) << error.toStdString();
            ASSERT_TRUE(SetModified(served, then.addSecs(3600)) && SetModified(served + ".md5", then.addSecs(3600)));
        }
        NewService();
        const Outcome second = Update("/" + name);
        EXPECT_EQ(second.listError, 0) << second.listText.toStdString();
        ASSERT_EQ(second.downloads.keys(), QStringList{"Minsk"});
        EXPECT_EQ(second.downloads.value("Minsk").error.toStdString(), "");
        ASSERT_EQ(second.installs.items.size(), 1);
        EXPECT_EQ(second.installs.items.first().error.toStdString(), "");
        EXPECT_TRUE(Installed("Minsk.nvdat") == (replaced ? after.plain : Noise(300000, 10)))
            << "the installed file is not the server's";
        EXPECT_EQ(QDir(temp).entryList(QDir::Files), QStringList());
        EXPECT_EQ(nginx.Count(QStringLiteral("GET /%1/download/Minsk-1.2.0.plain ").arg(name)), replaced ? 2 : 1)
            << "times the file was fetched";
    }
}

// The program closes as the install of a city downloaded from a fast server
// ends: after the install, before the task heard of it, the city is
// installed and nothing of its download is left in the temporary folder, the
// validator of the server's file included; while the package is still being
// checked, the package waits whole with its checksum and validator, which
// the next start keeps, and the next run installs it without fetching it
// again and leaves nothing behind.
TEST_F(NginxUpdateTest, AnInstallEndingAsTheProgramClosesLeavesNothingOfItsDownload)
{
    const QByteArray bytes = Noise(300000, 30);
    ASSERT_NO_FATAL_FAILURE(Content("fast", {City("Minsk-1.2.0", "Minsk.nvdat", bytes)}));
    ASSERT_NO_FATAL_FAILURE(Serve(QStringLiteral("location /fast/ { alias %1/; }\n").arg(Www("fast"))));
    StepHold hold;
    const struct {
        const char* what;
        const char* holdAt; // null: the job ends before the program closes
    } cases[] = {
        {"closed after the install", nullptr},
        {"closed while the package is checked", "checked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Fresh(QString::fromLatin1(c.holdAt ? c.holdAt : "installed")));
        const int fetchedBefore = nginx.Count(QStringLiteral("GET /fast/download/Minsk-1.2.0.plain "));
        Outcome outcome;
        const Network::PackageMap list = List(QStringLiteral("/fast"), &outcome);
        ASSERT_EQ(list.keys(), QStringList{"Minsk"});
        QSignalSpy loaded(service, SIGNAL(SignalPackagesLoaded(Network::IUpdateService::TaskId,
                                                               Network::DownloadPackageResults, QString, int)));
        service->DownloadPackages(list);
        ASSERT_TRUE(WaitUntil([&] { return loaded.count() == 1; }, 20000));
        const Network::DownloadOutcome sorted =
            Network::SortDownloadResults(loaded[0][1].value<Network::DownloadPackageResults>());
        ASSERT_EQ(sorted.delayed.size(), 1);
        const QString validator = Network::PartialDownloadValidatorPath(sorted.delayed.first().packagePath);
        ASSERT_TRUE(QFileInfo::exists(validator)) << "nginx names its files' versions";

        hold.HoldAt(c.holdAt);
        service->InstallPackages(sorted.delayed);
        if (c.holdAt) {
            ASSERT_TRUE(hold.Reached()) << "the step was not reached";
            StopJobsAsTheProgramExits([&hold] { hold.LetGo(); });
        } else {
            QThreadPool::globalInstance()->waitForDone(); // ended, the end not yet heard
        }
        NewService();
        hold.HoldAt(nullptr);
        const std::string left =
            c.holdAt ? "Minsk-1.2.0.plain.hash Minsk-1.2.0.plain.xmpkgtmp Minsk-1.2.0.plain.xmpkgtmp.validator" : "";
        EXPECT_EQ(FileNames(temp), left);
        Network::RemoveInstallLeftovers(); // the next start
        EXPECT_EQ(FileNames(temp), left);
        if (c.holdAt) {
            EXPECT_EQ(Installed("Minsk.nvdat"), QByteArray("(not installed)"));
            const Outcome next = Update(QStringLiteral("/fast"));
            ASSERT_EQ(next.installs.items.size(), 1);
            EXPECT_EQ(next.installs.items.first().error.toStdString(), "");
            EXPECT_EQ(FileNames(temp), "");
        }
        EXPECT_TRUE(Installed("Minsk.nvdat") == bytes) << "the installed file is not the served one";
        EXPECT_EQ(nginx.Count(QStringLiteral("GET /fast/download/Minsk-1.2.0.plain ")) - fetchedBefore, 1)
            << "times the file was fetched";
    }
}

// A file whose address redirects to itself for ever, or that is missing or
// refused, leaves its package with a text that says so.
TEST_F(NginxUpdateTest, AFileThatCannotBeHadSaysWhy)
{
    ASSERT_NO_FATAL_FAILURE(Content("plain", {City("Minsk-1.2.0", "Minsk.nvdat", Noise(1000, 5)),
                                              City("Brest-2.0", "Brest.nvdat", Noise(1000, 6)),
                                              City("Gomel-1.0", "Gomel.nvdat", Noise(1000, 7))}));
    QFile::remove(Www("plain/download/Brest-2.0.plain"));
    ASSERT_NO_FATAL_FAILURE(
        Serve(QStringLiteral("location /s/ { alias %1/; }\n").arg(Www("plain"))
              + QStringLiteral("location ~ ^/s/download/Minsk.*\\.(plain|lzma)$ { return 302 $request_uri; }\n")
              + QStringLiteral("location ~ ^/s/download/Gomel.*\\.(plain|lzma)$ { return 403; }\n")));
    ASSERT_NO_FATAL_FAILURE(Fresh(QStringLiteral("run")));
    const Outcome outcome = Update(QStringLiteral("/s"));
    EXPECT_EQ(outcome.listError, 0) << outcome.listText.toStdString();
    EXPECT_EQ(outcome.downloads.value("Minsk").error.toStdString(),
              "The server redirected the request too many times.");
    EXPECT_EQ(outcome.downloads.value("Brest").error.toStdString(), "The server has no file \"Brest-2.0.plain\".");
    EXPECT_EQ(outcome.downloads.value("Gomel").error.toStdString(),
              "The server refuses to give the file \"Gomel-1.0.plain\".");
    EXPECT_TRUE(outcome.installs.items.isEmpty());
}

// A server set to send its files compressed whatever it is asked (the
// precompressed files beside them, always): the package or the list it
// compresses fails with a text that says so, before a byte of it is taken
// for the file; the other packages install as they are.
TEST_F(NginxUpdateTest, AServerThatCompressesWhateverItIsAskedIsRefusedForIt)
{
    const QList<fixtures::ServedPackage> packages = {
        City("Minsk-1.2.0", "Minsk.nvdat", Text(200000)),
        City("Gomel-1.0", "Gomel.nvdat", Text(70000) + Noise(5000, 8)),
    };
    ASSERT_NO_FATAL_FAILURE(Content("package", packages));
    ASSERT_NO_FATAL_FAILURE(Content("list", packages));
    const auto putGzip = [this](const QString& path, const QString& of) {
        QFile source(Www(of)), gzip(Www(path));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        ASSERT_TRUE(gzip.open(QIODevice::WriteOnly | QIODevice::Truncate));
        gzip.write(fixtures::WriteGzip(source.readAll()));
    };
    ASSERT_NO_FATAL_FAILURE(putGzip("package/download/Minsk-1.2.0.plain.gz", "package/download/Minsk-1.2.0.plain"));
    ASSERT_NO_FATAL_FAILURE(putGzip("list/infolist.gz", "list/infolist"));
    ASSERT_NO_FATAL_FAILURE(
        Serve(QStringLiteral("location /package/ { alias %1/; gzip_static always; }\n").arg(Www("package"))
              + QStringLiteral("location /list/ { alias %1/; gzip_static always; }\n").arg(Www("list"))));
    const std::string refused = "The server sent the data compressed although it was asked not to.";

    ASSERT_NO_FATAL_FAILURE(Fresh(QStringLiteral("package")));
    const Outcome package = Update(QStringLiteral("/package"));
    EXPECT_EQ(package.listError, 0) << package.listText.toStdString();
    ASSERT_EQ(package.downloads.keys(), (QStringList{"Gomel", "Minsk"}));
    EXPECT_EQ(package.downloads.value("Minsk").error.toStdString(), refused);
    EXPECT_EQ(package.downloads.value("Gomel").error.toStdString(), "");
    EXPECT_EQ(QFileInfo(Network::TempFolderPath("Minsk-1.2.0.plain.xmpkgtmp")).size(), 0)
        << "nothing of the compressed reply is kept as the file";
    ASSERT_EQ(package.installs.items.size(), 1);
    EXPECT_TRUE(Installed("Gomel.nvdat") == packages[1].plain);
    EXPECT_EQ(Installed("Minsk.nvdat"), QByteArray("(not installed)"));

    ASSERT_NO_FATAL_FAILURE(Fresh(QStringLiteral("list")));
    const Outcome list = Update(QStringLiteral("/list"));
    EXPECT_NE(list.listError, 0);
    EXPECT_EQ(list.listText.toStdString(), refused);
    EXPECT_TRUE(list.downloads.isEmpty());
}
