// The update steps against a loopback server that answers every wrong way:
// never, a byte at a time, with far too much, with redirects that never end
// or whose body never ends, a 203 or a 204, cut short, without regard to
// the byte range asked for, compressed though asked not to (a gzip bomb
// too), or with a flood of header lines. Each ends as a failure of its own
// step with its own text (or, for a redirect, with the file it leads to),
// in bounded time and memory, and the queue goes on.
#include "network_test_support.h"
#include "testkit/nginx_server.h"

#include "fixtures/update_server_writer.h"
#include "network/UpdateService.h"
#include "platform/disk_space.h"
#include "testkit/temp_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>

using namespace network_test;

namespace hostile_server_test {

using testkit::NginxServer;

class FixedSpace : public platform::IDiskSpace {
public:
    quint64 FreeBytes(const QString&) const override { return 1ULL << 40; }
};

enum Step { Ping, List, Description, Checksum, Package, ResumedPackage };

const char* StepName(Step step)
{
    static const char* const names[] = {"ping", "list", "description", "checksum", "package", "resumed package"};
    return names[step];
}

const qint64 kSize = 3000;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when unknown.
qint64 StatusKb(const QByteArray& field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ":"))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// How far the resident memory grew above where it stood at Start: the
// kernel's peak since Start, where the kernel can set it back (writing 5 to
// clear_refs), and in any case the largest of the samples taken.
class MemoryPeak {
public:
    void Start()
    {
        QFile clear("/proc/self/clear_refs");
        kernelPeak_ = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        base_ = StatusKb("VmRSS");
        sampled_ = base_;
    }
    void Sample() { sampled_ = std::max(sampled_, StatusKb("VmRSS")); }
    qint64 GrowthKb()
    {
        Sample();
        const qint64 peak = kernelPeak_ ? std::max(sampled_, StatusKb("VmHWM")) : sampled_;
        return peak - base_;
    }

private:
    bool kernelPeak_ = false;
    qint64 base_ = 0;
    qint64 sampled_ = 0;
};

class HostileServerTest : public NetworkFixture {
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        ASSERT_TRUE(temp_.IsValid());
        AddSettings()->SetTempDir(temp_.Path());
        AddClient();
        NetworkGroup()->SetString("UpdateServers", server.BaseUrl() + "/s0");
        NewService();
    }
    // A service that knows no server yet.
    void NewService() { service = AddUpdateService(service); }

    // Every step answered well.
    void GoodServer()
    {
        testkit::HttpRoute pong;
        pong.body = "pong";
        server.SetRoute(Path(Ping), pong);
        testkit::HttpRoute list;
        list.body = fixtures::WritePackageList({"Tver-1.0"});
        server.SetRoute(Path(List), list);
        fixtures::PackageDescription d;
        d.fullName = "Tver-1.0";
        d.fileName = "tver.nvdat";
        d.categories.insert("TarnMobileCity", "c");
        testkit::HttpRoute info;
        info.body = fixtures::WriteInfoFile(fixtures::WritePackageDescription(d));
        server.SetRoute(Path(Description), info);
        testkit::HttpRoute md5;
        md5.body = QCryptographicHash::hash(testkit::LoopbackHttpServer::Pattern(0, kSize), QCryptographicHash::Md5)
                       .toHex()
            + "\n";
        server.SetRoute(Path(Checksum), md5);
        testkit::HttpRoute file;
        file.generatedSize = kSize;
        server.SetRoute(Path(Package), file);
        // Each answered at a second address too, where a redirect leads.
        for (Step step : {Ping, List, Description, Checksum, Package}) {
            testkit::HttpRoute route;
            server.FindRoute(Path(step), &route);
            server.SetRoute(Moved(step), route);
        }
    }

public:
    static QByteArray Path(Step step)
    {
        switch (step) {
        case Ping: return "/s0/ping";
        case List: return "/s0/infolist?platform=darez";
        case Description: return "/s0/download/Tver-1.0.info";
        case Checksum: return "/s0/download/Tver-1.0.plain.md5";
        default: return "/s0/download/Tver-1.0.plain";
        }
    }
    // Where a redirect from the step's address leads.
    static QByteArray Moved(Step step)
    {
        const QByteArray path = Path(step);
        return path + (path.contains('?') ? "&moved" : "?moved");
    }

protected:
    Core::PackageInfoPtr Record()
    {
        Core::PackageInfoPtr info(new Core::PackageInfo);
        info->availableVersion = Core::Version("Tver-1.0");
        info->title = "Tver";
        info->downloadFileName = "Tver-1.0.plain";
        info->downloadFileSize = kSize;
        info->categories.insert("TarnMobileCity", "c");
        return info;
    }
    // Runs the event loop until done, moving the network clock on by a
    // second every 50 ms, so that stalled transfers reach their time limits
    // (and a busy machine still has 1.5 s for a good answer).
    bool Run(const std::function<bool()>& done)
    {
        QElapsedTimer real, step;
        real.start();
        step.start();
        while (!done()) {
            if (real.elapsed() > 60000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (onTurn_)
                onTurn_();
            if (step.elapsed() >= 50) {
                clock->Advance(1000);
                step.restart();
            }
        }
        return true;
    }
    // The step's outcome: its failure text (empty for success).
    QString RunStep(Step step, QString* failedStep)
    {
        if (step >= Checksum) {
            QSignalSpy loaded(service, SIGNAL(SignalPackagesLoaded(Network::IUpdateService::TaskId,
                                                                   Network::DownloadPackageResults, QString, int)));
            Network::PackageMap packages;
            packages["Tver"] = Record();
            service->DownloadPackages(packages);
            if (!Run([&] { return loaded.count() == 1; }))
                return "no end";
            const auto results = loaded.first().at(1).value<Network::DownloadPackageResults>();
            const QString error = results.value("Tver").error;
            // With its only package failed, the step itself failed.
            EXPECT_EQ(error.isEmpty() ? 0 : 2, loaded.first().at(3).toInt());
            EXPECT_EQ(error.toStdString(), loaded.first().at(2).toString().toStdString());
            // A package whose checksum failed is never asked for.
            const bool packageAsked = Asked(Path(Package)) > 0;
            *failedStep = error.isEmpty() ? QString() : packageAsked ? StepName(Package) : StepName(Checksum);
            return error;
        }
        QSignalSpy loaded(service, SIGNAL(SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId, QString, int)));
        QSignalSpy notFound(service, SIGNAL(SignalUpdateServersNotFound(QString)));
        service->UpdatePkgListToInstall(true);
        if (!Run([&] { return loaded.count() + notFound.count() == 1; }))
            return "no end";
        if (!notFound.isEmpty()) {
            *failedStep = StepName(Ping);
            return notFound.first().at(0).toString();
        }
        if (loaded.first().at(2).toInt() == 0) {
            failedStep->clear();
            return QString();
        }
        *failedStep = Asked(Path(Description)) > 0 ? StepName(Description) : StepName(List);
        return loaded.first().at(1).toString();
    }
    // The descriptions the server was asked for (a request that the
    // transport sent again after its connection dropped counts once).
    int InfoAsked()
    {
        QSet<QByteArray> paths;
        for (const auto& r : server.Requests())
            if (r.path.endsWith(".info"))
                paths.insert(r.path);
        return paths.size();
    }
    // Runs the event loop for a while without moving the clock.
    static void Settle(int ms)
    {
        QElapsedTimer real;
        real.start();
        while (real.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    int Asked(const QByteArray& path)
    {
        int n = 0;
        for (const auto& r : server.Requests())
            if (r.path == path && r.method == "GET")
                ++n;
        return n;
    }
    void PutPartial(const QByteArray& bytes)
    {
        QFile file(Network::PackagePartialDownloadPath(*Record()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray Partial()
    {
        QFile file(Network::PackagePartialDownloadPath(*Record()));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // A redirect to the step's address on an https nginx whose certificate
    // signs itself, so that nobody vouches for it; the server starts when
    // first asked for.
    testkit::HttpRoute SelfSignedHttps(Step step);

    // Called on every turn of Run's loop.
    std::function<void()> onTurn_;
    testkit::TempFolder temp_;
    std::shared_ptr<FixedSpace> space = std::make_shared<FixedSpace>();
    platform::ScopedDiskSpace scopedSpace{space};
    Network::UpdateService* service = nullptr;
    std::unique_ptr<NginxServer> https_;
};

testkit::HttpRoute Silent()
{
    testkit::HttpRoute r;
    r.silent = true;
    return r;
}

testkit::HttpRoute Trickle()
{
    testkit::HttpRoute r;
    r.generatedSize = kSize;
    r.trickleMs = 20;
    return r;
}

testkit::HttpRoute Huge(bool announced)
{
    testkit::HttpRoute r;
    r.generatedSize = 64 * 1024 * 1024;
    r.noContentLength = !announced;
    return r;
}

testkit::HttpRoute Status(int status)
{
    testkit::HttpRoute r;
    r.status = status;
    r.body = status == 204 ? QByteArray() : QByteArray("0123456789abcdef0123456789abcdef\n");
    return r;
}

// A redirect back to the step's own address, for ever.
testkit::HttpRoute RedirectLoop(int status, Step step)
{
    testkit::HttpRoute r = Status(status);
    r.headers.append(qMakePair(QByteArray("Location"), HostileServerTest::Path(step)));
    return r;
}

// A redirect to the step's second address whose own body never ends.
testkit::HttpRoute EndlessRedirect(Step step)
{
    testkit::HttpRoute r;
    r.status = 302;
    r.generatedSize = Q_INT64_C(1) << 40;
    r.noContentLength = true;
    r.headers.append(qMakePair(QByteArray("Location"), HostileServerTest::Moved(step)));
    return r;
}

// The body, gzip-compressed, though every request asks for the bytes
// themselves.
testkit::HttpRoute Compressed(const QByteArray& gzip)
{
    testkit::HttpRoute r;
    r.body = gzip;
    r.ignoreRange = true;
    r.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    return r;
}

// 256 MiB of zeros in a reply of a quarter of a MiB.
testkit::HttpRoute GzipBomb()
{
    static const QByteArray bomb = fixtures::WriteGzipOfZeros(Q_INT64_C(256) << 20);
    return Compressed(bomb);
}

testkit::HttpRoute HeaderFlood(int lines, int valueBytes)
{
    testkit::HttpRoute r;
    r.generatedSize = kSize;
    const QByteArray value(valueBytes, 'v');
    for (int i = 0; i < lines; ++i)
        r.headers.append(qMakePair("X-Flood-" + QByteArray::number(i), value));
    return r;
}

testkit::HttpRoute HostileServerTest::SelfSignedHttps(Step step)
{
    if (!https_) {
        https_.reset(new NginxServer);
        https_->SetTls(true);
        const QString folder = QDir(temp_.Path()).filePath("https");
        QString error;
        if (!QDir().mkpath(folder) || !NginxServer::MakeCertificate(folder, &error)
            || !https_->Start(folder + "/nginx", NginxServer::CertificateLines(folder) + "    root " + folder + ";\n",
                              &error))
            ADD_FAILURE() << "no https nginx: " << error.toStdString();
    }
    testkit::HttpRoute r = Status(302);
    r.headers.append(qMakePair(QByteArray("Location"), https_->BaseUrl().toLatin1() + Path(step)));
    return r;
}

testkit::HttpRoute CutShort()
{
    testkit::HttpRoute r;
    r.generatedSize = kSize;
    r.closeAfter = kSize / 2;
    return r;
}

testkit::HttpRoute IgnoresRange()
{
    testkit::HttpRoute r;
    r.generatedSize = kSize;
    r.ignoreRange = true;
    return r;
}

testkit::HttpRoute WrongPart()
{
    // A 206 for the whole file, from byte 0, whatever was asked for.
    testkit::HttpRoute r;
    r.status = 206;
    r.generatedSize = kSize;
    r.headers.append(qMakePair(QByteArray("Content-Range"), QByteArray("bytes 0-2999/3000")));
    return r;
}

} // namespace hostile_server_test

using namespace hostile_server_test;

TEST_F(HostileServerTest, EveryWrongAnswerIsAFailureOfItsOwnStepWithItsOwnText)
{
    const QString stopped = "The server stopped answering.";
    const QString slow = "The server sends too slowly.";
    const QString tooMuch = "Data size restriction excess.";
    const QString cut = "The reply ended before all its data arrived.";
    const QString badSize = "Invalid package size.";
    const QString loop = "The server redirected the request too many times.";
    const QString compressed = "The server sent the data compressed although it was asked not to.";
    const QString flood = "The header of the server's reply is too large.";
    // A limit of 1 MiB: a bomb may leave no more than a small multiple of it
    // behind, whatever else the process holds meanwhile.
    NetworkGroup()->SetInt("DownloadSizeRestriction", 1024);
    Network::HttpClientPrivate::ResetSizeLimit();
    const QByteArray md5 =
        QCryptographicHash::hash(testkit::LoopbackHttpServer::Pattern(0, kSize), QCryptographicHash::Md5).toHex()
        + "\n";
    struct Case {
        const char* what;
        Step step;
        testkit::HttpRoute route;
        QString error;        // empty: the step ends well
        bool bounded = false; // its peak memory is measured
        int withinMs = 0;     // > 0: the step is over within this time
    } const cases[] = {
        {"never answers", Ping, Silent(), stopped},
        {"never answers", List, Silent(), stopped},
        {"never answers", Description, Silent(), stopped},
        {"never answers", Checksum, Silent(), stopped},
        {"never answers", Package, Silent(), stopped},
        {"a byte at a time", Ping, Trickle(), slow},
        {"a byte at a time", List, Trickle(), slow},
        {"a byte at a time", Description, Trickle(), slow},
        {"a byte at a time", Checksum, Trickle(), slow},
        {"a byte at a time", Package, Trickle(), slow},
        {"a huge reply", Ping, Huge(true), tooMuch},
        {"a huge reply", List, Huge(true), tooMuch},
        {"a huge reply", Description, Huge(true), tooMuch},
        {"a huge reply", Checksum, Huge(true), tooMuch},
        {"a huge reply", Package, Huge(true), badSize},
        {"a huge reply of no length", List, Huge(false), tooMuch},
        {"a huge reply of no length", Checksum, Huge(false), tooMuch},
        {"a huge reply of no length", Package, Huge(false), badSize},
        {"a redirect loop", Ping, RedirectLoop(301, Ping), loop},
        {"a redirect loop", List, RedirectLoop(302, List), loop},
        {"a redirect loop", Description, RedirectLoop(307, Description), loop},
        {"a redirect loop", Checksum, RedirectLoop(308, Checksum), loop},
        {"a redirect loop", Package, RedirectLoop(301, Package), loop},
        // The redirect is followed at once; its body is never read.
        {"a redirect whose body never ends", Ping, EndlessRedirect(Ping), ""},
        {"a redirect whose body never ends", List, EndlessRedirect(List), ""},
        {"a redirect whose body never ends", Description, EndlessRedirect(Description), ""},
        {"a redirect whose body never ends", Checksum, EndlessRedirect(Checksum), ""},
        {"a redirect whose body never ends", Package, EndlessRedirect(Package), ""},
        // A redirect to https whose certificate nobody vouches for.
        {"https with a certificate nobody vouches for", List, SelfSignedHttps(List),
         "The server's certificate could not be verified."},
        {"a gzip bomb", Ping, GzipBomb(), compressed, true},
        {"a gzip bomb", List, GzipBomb(), compressed, true},
        {"a gzip bomb", Description, GzipBomb(), compressed, true},
        {"a gzip bomb", Checksum, GzipBomb(), compressed, true},
        {"a gzip bomb", Package, GzipBomb(), compressed, true},
        {"compressed though asked not to", Checksum, Compressed(fixtures::WriteGzip(md5)), compressed},
        {"compressed though asked not to", Package,
         Compressed(fixtures::WriteGzip(testkit::LoopbackHttpServer::Pattern(0, kSize))), compressed},
        {"compressed though asked not to", ResumedPackage,
         Compressed(fixtures::WriteGzip(testkit::LoopbackHttpServer::Pattern(1000, kSize - 1000))), compressed},
        {"a flood of header lines", Ping, HeaderFlood(2000, 1), flood},
        {"a flood of header lines", List, HeaderFlood(2000, 1), flood},
        {"a flood of header lines", Description, HeaderFlood(2000, 1), flood},
        {"a flood of header lines", Checksum, HeaderFlood(2000, 1), flood},
        {"a flood of header lines", Package, HeaderFlood(2000, 1), flood},
        // The header is read line by line and no further than its limits:
        // 40,000 lines end as soon as 200 have come, in a time that does
        // not grow with the lines sent (a reading that went on through them
        // took seconds). Generous for a sanitized build on a busy machine.
        {"40,000 header lines", Ping, HeaderFlood(40000, 1), flood, false, 2000},
        {"40,000 header lines", List, HeaderFlood(40000, 1), flood, false, 2000},
        {"40,000 header lines", Description, HeaderFlood(40000, 1), flood, false, 2000},
        {"40,000 header lines", Checksum, HeaderFlood(40000, 1), flood, false, 2000},
        {"40,000 header lines", Package, HeaderFlood(40000, 1), flood, false, 2000},
        {"a header line of 100 KiB", List, HeaderFlood(1, 100 * 1024), flood},
        {"a header line of 100 KiB", Package, HeaderFlood(1, 100 * 1024), flood},
        {"203", Ping, Status(203), "Unexpected reply of the server: 203 Non-Authoritative Information"},
        {"203", List, Status(203), "Unexpected reply of the server: 203 Non-Authoritative Information"},
        {"203", Description, Status(203), "Unexpected reply of the server: 203 Non-Authoritative Information"},
        {"203", Checksum, Status(203), "Unexpected reply of the server: 203 Non-Authoritative Information"},
        {"203", Package, Status(203), "Unexpected reply of the server: 203 Non-Authoritative Information"},
        {"204", Ping, Status(204), "Unexpected reply of the server: 204 No Content"},
        {"204", List, Status(204), "Unexpected reply of the server: 204 No Content"},
        {"204", Description, Status(204), "Unexpected reply of the server: 204 No Content"},
        {"204", Checksum, Status(204), "Unexpected reply of the server: 204 No Content"},
        {"204", Package, Status(204), "Unexpected reply of the server: 204 No Content"},
        {"cut short", Ping, CutShort(), cut},
        {"cut short", List, CutShort(), cut},
        {"cut short", Description, CutShort(), cut},
        {"cut short", Checksum, CutShort(), cut},
        {"cut short", Package, CutShort(), cut},
        {"ignores the range", ResumedPackage, IgnoresRange(), badSize},
        {"a part from the wrong byte", ResumedPackage, WrongPart(), badSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at the " + StepName(c.step));
        server.ClearRequests();
        QFile::remove(Network::TempFolderPath("Tver-1.0.plain.hash"));
        QFile::remove(Network::PackagePartialDownloadPath(*Record()));
        GoodServer();
        NewService();
        server.SetRoute(Path(c.step), c.route);
        const QByteArray kept = testkit::LoopbackHttpServer::Pattern(0, 1000);
        if (c.step == ResumedPackage)
            PutPartial(kept);
        QString failedStep;
        MemoryPeak memory;
        memory.Start();
        onTurn_ = [&memory] { memory.Sample(); };
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(c.error.toStdString(), RunStep(c.step, &failedStep).toStdString());
        if (c.withinMs > 0) {
            EXPECT_LT(took.elapsed(), c.withinMs) << "ms for the step";
        }
        onTurn_ = nullptr;
        if (c.bounded) {
            // Nothing is unpacked: what comes is refused by its header, and
            // at most a read buffer of it is ever held.
            const qint64 limitKb = Network::HttpClientPrivate::SizeLimitKb();
            EXPECT_LT(memory.GrowthKb(), 8 * limitKb) << "KiB more resident memory, for a limit of " << limitKb;
        }
        EXPECT_EQ(c.error.isEmpty() ? "" : StepName(c.step == ResumedPackage ? Package : c.step),
                  failedStep.toStdString());
        if (c.step == Checksum && !c.error.isEmpty()) {
            EXPECT_FALSE(QFile::exists(Network::TempFolderPath("Tver-1.0.plain.hash")))
                << "nothing of a failed checksum is kept";
        }
        if (c.step >= Package) {
            // What stays of the file is a true beginning of it (or nothing),
            // or the whole file when the step ended well.
            const QByteArray partial = Partial();
            EXPECT_EQ(testkit::LoopbackHttpServer::Pattern(0, partial.size()), partial);
            if (c.error.isEmpty())
                EXPECT_EQ(partial.size(), kSize);
            else
                EXPECT_LT(partial.size(), kSize);
        }
        // The queue goes on: the service is free for the next task.
        EXPECT_TRUE(Run([&] { return !service->IsBusy(); }));
    }
}

// A server that never answers holds its own task only: a task queued behind
// it runs once its time is up.
TEST_F(HostileServerTest, ATaskQueuedBehindASilentServerRuns)
{
    GoodServer();
    server.SetRoute(Path(Checksum), Silent());
    QSignalSpy packagesLoaded(service, SIGNAL(SignalPackagesLoaded(Network::IUpdateService::TaskId,
                                                                   Network::DownloadPackageResults, QString, int)));
    QSignalSpy listLoaded(service, SIGNAL(SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId, QString, int)));
    Network::PackageMap packages;
    packages["Tver"] = Record();
    service->DownloadPackages(packages);
    service->UpdatePkgListToInstall(true);
    ASSERT_TRUE(Run([&] { return listLoaded.count() == 1; }));
    ASSERT_EQ(packagesLoaded.count(), 1);
    EXPECT_EQ(packagesLoaded.first().at(1).value<Network::DownloadPackageResults>().value("Tver").error.toStdString(),
              "The server stopped answering.");
    EXPECT_EQ(listLoaded.first().at(2).toInt(), 0);
}

// A checksum file that a killed run left empty, or that holds no digest, is
// fetched again instead of failing the install after a whole download.
TEST_F(HostileServerTest, AnEmptyOrDamagedChecksumFileIsFetchedAgain)
{
    GoodServer();
    for (const QByteArray& left : {QByteArray(), QByteArray("garbage"), QByteArray("<html>not found</html>")}) {
        SCOPED_TRACE(left.constData());
        server.ClearRequests();
        QFile::remove(Network::PackagePartialDownloadPath(*Record()));
        QFile hash(Network::TempFolderPath("Tver-1.0.plain.hash"));
        ASSERT_TRUE(hash.open(QIODevice::WriteOnly | QIODevice::Truncate));
        hash.write(left);
        hash.close();
        QString failedStep;
        EXPECT_EQ("", RunStep(Package, &failedStep).toStdString());
        EXPECT_EQ(Asked(Path(Checksum)), 1);
        ASSERT_TRUE(hash.open(QIODevice::ReadOnly));
        EXPECT_TRUE(hash.readAll().startsWith(
            QCryptographicHash::hash(testkit::LoopbackHttpServer::Pattern(0, kSize), QCryptographicHash::Md5).toHex()));
        hash.close();
    }
}

// Lists that are too long, or from which no package can be read, fail the
// step of either list with a text of their own and ask for no description.
TEST_F(HostileServerTest, AListWithTooManyOrNoPackagesIsAFailure)
{
    NetworkGroup()->SetInt("DownloadSizeRestriction", 4096);
    Network::HttpClientPrivate::ResetSizeLimit();
    const int most = Network::TaskInfoList::kMaxPackages;
    QStringList many;
    for (int i = 0; i <= most; ++i)
        many << QString("City%1-1.0").arg(i);
    const QString tooMany = QString("The list of packages is too long: more than %1 packages.").arg(most);
    const QString none = "The list of packages is empty or cannot be read.";
    enum Lists { Both, UpdateOnly };
    struct Case {
        const char* what;
        QByteArray list;
        QString error;
        Lists lists;
    } const cases[] = {
        {"one package past the bound", fixtures::WritePackageList(many), tooMany, Both},
        // The update list asks for no description of what is not installed.
        {"as many packages as the bound", fixtures::WritePackageList(many.mid(1)), "", UpdateOnly},
        {"no package", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", none, Both},
        {"the packages inside an entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE list [<!ENTITY p \"<package full_name='Tver-1.0'/>\">]>\n&p;\n", none,
         Both},
        {"the packages inside another element", "<list><package full_name=\"Tver-1.0\"/></list>", none, Both},
        {"a page of text", "Not here", none, Both},
    };
    for (const Case& c : cases) {
        for (bool install : {true, false}) {
            if (install && c.lists == UpdateOnly)
                continue;
            SCOPED_TRACE(std::string(c.what) + (install ? ", install list" : ", update list"));
            GoodServer();
            testkit::HttpRoute list;
            list.body = c.list;
            server.SetRoute(Path(List), list);
            server.ClearRequests();
            NewService();
            const char* signal =
                install ? SIGNAL(SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId, QString, int))
                        : SIGNAL(SignalPkgListToUpdateLoaded(Network::IUpdateService::TaskId, QString, int));
            QSignalSpy loaded(service, signal);
            if (install)
                service->UpdatePkgListToInstall(true);
            else
                service->UpdatePkgListToUpdate(true);
            ASSERT_TRUE(Run([&] { return loaded.count() == 1; }));
            EXPECT_EQ(c.error.isEmpty() ? 0 : 2, loaded.first().at(2).toInt());
            if (!c.error.isEmpty()) {
                EXPECT_EQ(c.error.toStdString(), loaded.first().at(1).toString().toStdString());
            }
            EXPECT_EQ(0, InfoAsked());
        }
    }
}

// A long list asks for its descriptions a few at a time, and every one of
// them in the end; a service that goes away meanwhile leaves nothing more to
// be asked.
TEST_F(HostileServerTest, DescriptionsAreAskedForAFewAtATime)
{
    GoodServer();
    QStringList names;
    QList<QByteArray> paths;
    for (int i = 0; i < 40; ++i) {
        names << QString("City%1-1.0").arg(i);
        paths << QString("/s0/download/City%1-1.0.info").arg(i).toLatin1();
    }
    testkit::HttpRoute list;
    list.body = fixtures::WritePackageList(names);
    server.SetRoute(Path(List), list);
    for (bool goAway : {false, true}) {
        SCOPED_TRACE(goAway ? "the service goes away" : "the list runs to its end");
        for (const QByteArray& path : paths)
            server.SetRoute(path, Silent());
        server.ClearRequests();
        NewService();
        QSignalSpy loaded(service, SIGNAL(SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId, QString, int)));
        service->UpdatePkgListToInstall(true);
        const int most = Network::TaskDownloadInfoFiles::kMaxDescriptionsInFlight;
        ASSERT_TRUE(Run([&] { return InfoAsked() >= most; }));
        Settle(500);
        EXPECT_EQ(most, InfoAsked()) << "a handful at a time";
        // From now on every description is answered at once (but the four
        // that wait for their time limit).
        for (const QByteArray& path : paths)
            server.RemoveRoute(path);
        if (goAway) {
            NewService();
            // Long enough on the clock for the waiting requests to reach
            // their time limit.
            QElapsedTimer real;
            real.start();
            Run([&] { return real.elapsed() > 3000; });
            EXPECT_EQ(most, InfoAsked());
            continue;
        }
        ASSERT_TRUE(Run([&] { return loaded.count() == 1; }));
        EXPECT_EQ(2, loaded.first().at(2).toInt()) << "no description came";
        EXPECT_EQ(paths.size(), InfoAsked()) << "every description in the end";
    }
}

// A description whose file name the installer would refuse is refused as it
// is read: its package is neither offered nor looked for.
TEST_F(HostileServerTest, AFileNameTheInstallerRefusesIsRefusedWithItsDescription)
{
    for (const char* name : {"tver/", "..", "data/..", ".", "data/."}) {
        SCOPED_TRACE(name);
        GoodServer();
        fixtures::PackageDescription d;
        d.fullName = "Tver-1.0";
        d.fileName = name;
        d.categories.insert("TarnMobileCity", "c");
        testkit::HttpRoute info;
        info.body = fixtures::WriteInfoFile(fixtures::WritePackageDescription(d));
        server.SetRoute(Path(Description), info);
        server.ClearRequests();
        NewService();
        QString failedStep;
        EXPECT_EQ("Error parsing update list: Invalid package file name: " + std::string(name),
                  RunStep(List, &failedStep).toStdString());
        EXPECT_EQ(StepName(Description), failedStep.toStdString());
        for (const auto& r : server.Requests())
            EXPECT_FALSE(r.path.contains(".plain") || r.path.contains(".lzma")) << r.path.constData();
        Network::PackageMap offered;
        service->GetPkgListToInstall(offered);
        EXPECT_TRUE(offered.isEmpty());
    }
}
