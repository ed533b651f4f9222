// The update service and its tasks against loopback update servers.
#include "network_test_support.h"

#include "core/PackageManager.h"
#include "fixtures/update_server_writer.h"
#include "network/UpdateService.h"
#include "testkit/temp_files.h"

#include <QPointer>

#include <cstdlib>

using namespace network_test;

namespace {

// Installed packages as a test sets them.
class FakePackages : public System::NVComponentBase, public Core::IPackageManager {
public:
    FakePackages() : System::NVComponentBase("PackageManager") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Core::IPackageManager>(this);
    }
    void Activate() override {}
    Core::InstalledPackagesPtr GetInstalledPackages(unsigned) override
    {
        // The map is copied on each call, so a later Install() does not add to a list that was
        // handed out before.
        return Core::InstalledPackagesPtr(new Core::InstalledPackages(installed));
    }
    QStringList CheckRequirements(const Core::PackageInfo&, Core::InstalledPackagesPtr) override { return {}; }

    // Takes the full name with its version, such as "Minsk-2.5", and files the package under the
    // base text, here "Minsk". Installing another version of the same package therefore replaces
    // the first. The location becomes "/cities/Minsk-2.5", which the update test expects to find
    // again in the list.
    void Install(const QString& version, const char* category)
    {
        Core::PackageInfoPtr info(new Core::PackageInfo);
        info->installedVersion = Core::Version(version);
        info->installedLocation = "/cities/" + version;
        info->categories.insert(category, category);
        installed[info->installedVersion.GetBaseText()] = info;
    }
    Core::InstalledPackages installed;
};

class UpdateServiceTest : public NetworkFixture {
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        // A fixed seed makes whatever is drawn with std::rand() repeat from run to run.
        std::srand(7);
        settings = AddSettings();
        packages = Add(new FakePackages);
        client = AddClient();
    }
    // Servers "/s0".."/s<n-1>" on the loopback server, all answering pings.
    QStringList Servers(int n, int answering = -1)
    {
        QStringList servers;
        for (int i = 0; i < n; ++i) {
            const QString base = server.BaseUrl() + QStringLiteral("/s%1").arg(i);
            servers << base;
            if (answering < 0 || i < answering) {
                testkit::HttpRoute ok;
                ok.body = "pong";
                server.SetRoute(QStringLiteral("/s%1/ping").arg(i).toLatin1(), ok);
            }
        }
        NetworkGroup()->SetString("UpdateServers", servers.join(";"));
        return servers;
    }
    // One server whose list (of "Tver-1.0") comes 300 ms after it is asked.
    void OneServerSlowToList()
    {
        Servers(1);
        testkit::HttpRoute slowList;
        // The delay keeps the list task running long enough for a test to see it as CurrentTask()
        // and cancel it halfway.
        slowList.delayMs = 300;
        slowList.body = fixtures::WritePackageList({"Tver-1.0"});
        server.SetRoute("/s0/infolist?platform=darez", slowList);
    }
    // Sets up a package on one server: its description and, for each length that is not negative,
    // the file itself. A length of -1 leaves the route out, so the server has no such file, while
    // 0 gives a route whose length is 0. The list of names is separate; a package shows up only if
    // List() names it too.
    void Offer(const QString& prefix, const QString& fullName, const QString& fileName, const char* category,
               qint64 plainLength, qint64 lzmaLength)
    {
        fixtures::PackageDescription d;
        d.fullName = fullName;
        d.fileName = fileName;
        d.categories.insert(category, "c");
        testkit::HttpRoute info;
        info.body = fixtures::WriteInfoFile(fixtures::WritePackageDescription(d));
        server.SetRoute((prefix + "/download/" + fullName + ".info").toLatin1(), info);
        if (plainLength >= 0) {
            testkit::HttpRoute plain;
            plain.headLength = plainLength;
            server.SetRoute((prefix + "/download/" + fullName + ".plain").toLatin1(), plain);
        }
        if (lzmaLength >= 0) {
            testkit::HttpRoute lzma;
            lzma.headLength = lzmaLength;
            server.SetRoute((prefix + "/download/" + fullName + ".lzma").toLatin1(), lzma);
        }
    }
    void List(const QString& prefix, const QStringList& fullNames)
    {
        testkit::HttpRoute list;
        list.body = fixtures::WritePackageList(fullNames);
        // The query is part of the route's path, so a request for another platform would not match
        // it.
        server.SetRoute((prefix + "/infolist?platform=darez").toLatin1(), list);
    }
    // Counts the requests whose path contains the given part, wherever it stands. The dot in
    // ".info" matters: without it, the request for "/infolist" would be counted as well.
    int Requests(const QByteArray& method, const QByteArray& pathPart)
    {
        int n = 0;
        for (const auto& r : server.Requests())
            if (r.method == method && r.path.contains(pathPart))
                ++n;
        return n;
    }

    FakePackages* packages = nullptr;
    Core::Settings* settings = nullptr;
    Network::HttpClient* client = nullptr;
};

} // namespace

TEST_F(UpdateServiceTest, TaskIdsComeFromOneCounterFromOne)
{
    // Tests that ran earlier in the same process may have used up ids, so the start is only
    // required to be at least 1. What is checked exactly is that a new task and a direct call draw
    // from the same counter.
    const int first = Network::UpdateServiceTask::NewTaskId();
    EXPECT_GE(first, 1);
    Network::TaskPing ping({});
    EXPECT_EQ(ping.GetId(), first + 1);
    EXPECT_EQ(Network::UpdateServiceTask::NewTaskId(), first + 2);
}

TEST_F(UpdateServiceTest, ServersToPing)
{
    // Ten servers configured: five of them, in random order.
    const QStringList ten = Servers(10);
    // The choice is made when the task is built, so each new setting below needs a new TaskPing.
    Network::TaskPing five({});
    EXPECT_EQ(five.Servers().size(), 5);
    for (const QString& s : five.Servers())
        EXPECT_TRUE(ten.contains(s));
    // Two: both. Twenty: seven.
    NetworkGroup()->SetString("UpdateServers", "http://a/v;http://b/v");
    EXPECT_EQ(Network::TaskPing({}).Servers().size(), 2);
    QStringList twenty;
    for (int i = 0; i < 20; ++i)
        twenty << QStringLiteral("http://h%1/v").arg(i);
    NetworkGroup()->SetString("UpdateServers", twenty.join(";"));
    EXPECT_EQ(Network::TaskPing({}).Servers().size(), 7);
    // Only separators: the built-in ten.
    NetworkGroup()->SetString("UpdateServers", ";;;");
    // Separators alone leave no entry once empty parts are skipped, the same as having no servers
    // configured.
    const QStringList defaults = QString(Network::TaskPing::kDefaultServers).split(';', Qt::SkipEmptyParts);
    EXPECT_EQ(defaults.size(), 10);
    for (const QString& s : Network::TaskPing({}).Servers())
        EXPECT_TRUE(defaults.contains(s));
    // A leave-out list naming every server is dropped.
    NetworkGroup()->SetString("UpdateServers", "http://a/v;http://b/v;http://c/v");
    // Leaving out all three would leave nobody to ping, so the leave-out list is ignored and three
    // remain. Leaving out one of three is possible and gives two.
    EXPECT_EQ(Network::TaskPing({"http://a/v", "http://b/v", "http://c/v"}).Servers().size(), 3);
    EXPECT_EQ(Network::TaskPing({"http://a/v"}).Servers().size(), 2);
}

TEST_F(UpdateServiceTest, InstallListFindsAServerFetchesDescriptionsAndChoosesTheFile)
{
    Servers(10);
    // Brest is installed in 1.0 and offered in 1.1. That makes it a matter for the update list, so
    // the install list must pass over it.
    packages->Install("Brest-1.0", "TarnMobileCity");
    // Which five servers are pinged, and which of them ends up in use, is random; all ten
    // therefore offer the same packages.
    for (int i = 0; i < 10; ++i) {
        const QString prefix = QStringLiteral("/s%1").arg(i);
        List(prefix, {"Minsk-1.2.0", "Brest-1.1", "KeloMobile~wince-2.2", "Other-1.0"});
        Offer(prefix, "Minsk-1.2.0", "Minsk.tmc", "TarnMobileCity", 1000, 400);
        Offer(prefix, "Brest-1.1", "Brest.tmc", "TarnMobileCity", 500, -1);
        Offer(prefix, "KeloMobile~wince-2.2", "KeloMobile.pkg", "TarnMobileShell", 300, 200);
        Offer(prefix, "Other-1.0", "Other.bin", "Misc", 10, -1);
    }
    Network::UpdateService* service = AddUpdateService();
    QSignalSpy loaded(service, SIGNAL(SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId, QString, int)));
    const int id = service->UpdatePkgListToInstall(false);
    // The service is busy as soon as the call returns, before the event loop has run and any
    // server has been asked.
    EXPECT_TRUE(service->IsBusy());
    ASSERT_TRUE(WaitUntil([&] { return loaded.count() == 1; }));
    EXPECT_EQ(loaded[0][0].toInt(), id);
    EXPECT_EQ(loaded[0][2].toInt(), 0) << loaded[0][1].toString().toStdString();
    EXPECT_EQ(loaded[0][1].toString(), QString("List of available cities is downloaded."));
    // Five pinged; the search stopped after three answers.
    EXPECT_EQ(Requests("GET", "/ping"), 5);
    EXPECT_EQ(service->ResolvedServers().size(), 3);
    // Descriptions of what is not installed plus the program, never of Brest.
    EXPECT_EQ(Requests("GET", "Brest-1.1.info"), 0);
    EXPECT_EQ(Requests("GET", "Minsk-1.2.0.info"), 1);
    EXPECT_EQ(Requests("GET", "KeloMobile~wince-2.2.info"), 1);
    // The program package is probed for ".plain" only; the city for both.
    EXPECT_EQ(Requests("HEAD", "KeloMobile~wince-2.2.lzma"), 0);
    EXPECT_EQ(Requests("HEAD", "Minsk-1.2.0.lzma"), 1);

    Network::PackageMap list;
    service->GetPkgListToInstall(list);
    // The keys are names without versions, in sorted order. Brest is missing because it is
    // installed, and Other because its category is neither city nor program.
    EXPECT_EQ(list.keys(), (QStringList{"KeloMobile~wince", "Minsk"}));
    const Core::PackageInfoPtr minsk = list.value("Minsk");
    // Rank 2 is the ".lzma" file and rank 1 the ".plain" one. Minsk has both, so the 400 bytes of
    // ".lzma" are what gets downloaded, while packageSize keeps the 1000 bytes of ".plain".
    EXPECT_EQ(minsk->downloadFileRank, 2);
    EXPECT_EQ(minsk->downloadFileName, QString("Minsk-1.2.0.lzma"));
    EXPECT_EQ(minsk->downloadFileSize, 400);
    EXPECT_EQ(minsk->packageSize, 1000);
    EXPECT_EQ(list.value("KeloMobile~wince")->downloadFileRank, 1);
    EXPECT_FALSE(service->GetPackages().contains("Other")) << "neither city nor program";

    // Up to date: answered at once under a fresh id, without the network.
    server.ClearRequests();
    // Both records are emptied so that the counts below belong to the second call alone.
    loaded.clear();
    const int again = service->UpdatePkgListToInstall(false);
    // The signal was sent inside the call, as no event loop has run since. A caller that compares
    // ids does not know its own id yet when this answer comes.
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded[0][0].toInt(), again);
    EXPECT_EQ(loaded[0][1].toString(), QString("City list to install is up-to-date"));
    EXPECT_FALSE(service->IsBusy());
    EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(UpdateServiceTest, UpdateListComparesVersionNumbers)
{
    Servers(1);
    // The installed and offered versions differ only in length. Minsk goes from 2.5 to 2.5.0,
    // which counts as newer; Brest would go from 2.5.0 back to 2.5, and Gomel stays at 2.5.
    // Vitebsk is not installed, so there is nothing to update.
    packages->Install("Minsk-2.5", "TarnMobileCity");
    packages->Install("Brest-2.5.0", "TarnMobileCity");
    packages->Install("Gomel-2.5", "TarnMobileCity");
    List("/s0", {"Minsk-2.5.0", "Brest-2.5", "Gomel-2.5", "Vitebsk-1.0"});
    Offer("/s0", "Minsk-2.5.0", "Minsk.tmc", "TarnMobileCity", 100, -1);
    Offer("/s0", "Brest-2.5", "Brest.tmc", "TarnMobileCity", 100, -1);
    Offer("/s0", "Gomel-2.5", "Gomel.tmc", "TarnMobileCity", 100, -1);
    Offer("/s0", "Vitebsk-1.0", "Vitebsk.tmc", "TarnMobileCity", 100, -1);
    Network::UpdateService* service = AddUpdateService();
    QSignalSpy loaded(service, SIGNAL(SignalPkgListToUpdateLoaded(Network::IUpdateService::TaskId, QString, int)));
    service->UpdatePkgListToUpdate(true);
    ASSERT_TRUE(WaitUntil([&] { return loaded.count() == 1; }));
    EXPECT_EQ(loaded[0][2].toInt(), 0) << loaded[0][1].toString().toStdString();
    EXPECT_EQ(Requests("GET", ".info"), 1) << "only Minsk 2.5.0 is newer than what is installed";
    Network::PackageMap list;
    service->GetPkgListToUpdate(list);
    EXPECT_EQ(list.keys(), QStringList{"Minsk"});
    // The entry describes the offered 2.5.0 but carries the place of the installed 2.5 along.
    EXPECT_EQ(list.value("Minsk")->installedLocation, QString("/cities/Minsk-2.5"));
    EXPECT_EQ(list.value("Minsk")->downloadFileSize, 100);
}

TEST_F(UpdateServiceTest, NoAnsweringServerEndsTheWaitingTasksWithoutTheirSignals)
{
    // The servers are configured but have no ping route, so the search runs through all three
    // without finding one.
    Servers(3, 0);
    Network::UpdateService* service = AddUpdateService();
    QSignalSpy loaded(service, SIGNAL(SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId, QString, int)));
    QSignalSpy updates(service, SIGNAL(SignalPkgListToUpdateLoaded(Network::IUpdateService::TaskId, QString, int)));
    QSignalSpy notFound(service, SIGNAL(SignalUpdateServersNotFound(QString)));
    service->UpdatePkgListToInstall(true);
    service->UpdatePkgListToUpdate(true);
    // The search that runs ahead of the two tasks is not counted in the queue.
    EXPECT_EQ(service->QueuedCount(), 2) << "one search for both";
    ASSERT_TRUE(WaitUntil([&] { return notFound.count() == 1; }));
    // Gives a signal that comes late the chance to arrive; without the wait, the zero counts below
    // would prove little.
    QTest::qWait(30);
    EXPECT_EQ(notFound[0][0].toString(), QString("Unable to download file"));
    // The waiting tasks are dropped without a word of their own. Whoever waits for a list has to
    // listen to SignalUpdateServersNotFound as well.
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(updates.count(), 0);
    EXPECT_FALSE(service->IsBusy());
    EXPECT_EQ(service->QueuedCount(), 0);
    EXPECT_EQ(Requests("GET", "/ping"), 3);
}

TEST_F(UpdateServiceTest, AnUnavailableServerHandsTheProbeToTheNext)
{
    Servers(3);
    // Narrows the setting from three servers to two, so that s1 is the only one left to take over
    // from s0.
    NetworkGroup()->SetString("UpdateServers", server.BaseUrl() + "/s0;" + server.BaseUrl() + "/s1");
    for (const char* prefix : {"/s0", "/s1"}) {
        List(prefix, {"Minsk-1.2.0"});
        Offer(prefix, "Minsk-1.2.0", "Minsk.tmc", "TarnMobileCity", 1000, -1);
    }
    // The ping of s1 answers late, so s0 is the server in use.
    testkit::HttpRoute late;
    late.delayMs = 200;
    late.body = "pong";
    server.SetRoute("/s1/ping", late);
    testkit::HttpRoute busy;
    busy.status = 503;
    // Replaces the route that Offer() has just set, so it must come after it. Only the probe of
    // the file fails; the list and the description still come from s0.
    server.SetRoute("/s0/download/Minsk-1.2.0.plain", busy);
    Network::UpdateService* service = AddUpdateService();
    QSignalSpy loaded(service, SIGNAL(SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId, QString, int)));
    service->UpdatePkgListToInstall(true);
    ASSERT_TRUE(WaitUntil([&] { return loaded.count() == 1; }));
    EXPECT_EQ(loaded[0][2].toInt(), 0);
    // One probe on each server: the 503 is not tried again on s0, the same question goes to s1.
    EXPECT_EQ(Requests("HEAD", "/s0/download/Minsk-1.2.0.plain"), 1);
    EXPECT_EQ(Requests("HEAD", "/s1/download/Minsk-1.2.0.plain"), 1);
    // The switch lasts beyond the one probe: s0 is noted as failed, and s1 is the server in use
    // from here on.
    EXPECT_EQ(service->FailedServers(), QStringList{server.BaseUrl() + "/s0"});
    EXPECT_EQ(service->GetUpdateServer(), server.BaseUrl() + "/s1");
    Network::PackageMap list;
    service->GetPkgListToInstall(list);
    EXPECT_EQ(list.value("Minsk")->downloadFileSize, 1000);
}

// A package whose file the server lacks, refuses or gives no size for
// says so when it is to be downloaded; a city whose ".lzma" is there does
// without its ".plain".
TEST_F(UpdateServiceTest, APackageWithoutAFileSaysWhyWhenItIsDownloaded)
{
    testkit::TempFolder temp;
    ASSERT_TRUE(temp.IsValid());
    // The download at the end of this test needs a folder to write to, which goes away with temp.
    settings->SetTempDir(temp.Path());
    Servers(1);
    List("/s0", {"Minsk-1.0", "Brest-1.0", "Gomel-1.0", "Vitebsk-1.0"});
    // The four packages cover one case each. Minsk has a description but no file, Brest is refused
    // with 403, Gomel's file has length 0, and Vitebsk has a ".lzma" but no ".plain".
    Offer("/s0", "Minsk-1.0", "Minsk.tmc", "TarnMobileCity", -1, -1);
    Offer("/s0", "Brest-1.0", "Brest.tmc", "TarnMobileCity", 100, -1);
    testkit::HttpRoute refused;
    refused.status = 403;
    server.SetRoute("/s0/download/Brest-1.0.plain", refused);
    Offer("/s0", "Gomel-1.0", "Gomel.tmc", "TarnMobileCity", 0, -1);
    Offer("/s0", "Vitebsk-1.0", "Vitebsk.tmc", "TarnMobileCity", -1, 100);
    testkit::HttpRoute md5;
    md5.body = "0123456789abcdef0123456789abcdef";
    server.SetRoute("/s0/download/Vitebsk-1.0.lzma.md5", md5);
    testkit::HttpRoute lzma;
    lzma.generatedSize = 100;
    // Vitebsk is the one package that is really downloaded, so its route must give 100 bytes of
    // content and not just a length. It replaces the route set by Offer() and has to follow it.
    server.SetRoute("/s0/download/Vitebsk-1.0.lzma", lzma);
    Network::UpdateService* service = AddUpdateService();
    QSignalSpy listed(service, SIGNAL(SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId, QString, int)));
    service->UpdatePkgListToInstall(true);
    ASSERT_TRUE(WaitUntil([&] { return listed.count() == 1; }));
    for (const auto& r : server.Requests())
        if (r.method == "HEAD") {
            // The probe wants the size of the file as it is stored. If the server could compress
            // its answer, the length in the header would be that of the compressed form.
            EXPECT_EQ(r.headers.value("accept-encoding"), QByteArray("identity")) << r.path.constData();
        }

    Network::PackageMap list;
    service->GetPkgListToInstall(list);
    // All four are listed, even those without a usable file: the probe's failure does not fail the
    // list and is kept until the download.
    ASSERT_EQ(list.keys(), (QStringList{"Brest", "Gomel", "Minsk", "Vitebsk"}));
    QSignalSpy loaded(service, SIGNAL(SignalPackagesLoaded(Network::IUpdateService::TaskId,
                                                           Network::DownloadPackageResults, QString, int)));
    service->DownloadPackages(list);
    ASSERT_TRUE(WaitUntil([&] { return loaded.count() == 1; }));
    // Each package has a result of its own, found under the name without the version, so three
    // failures do not stop the fourth from loading.
    const auto results = loaded[0][1].value<Network::DownloadPackageResults>();
    EXPECT_EQ(results.value("Minsk").error, QString("The server has no file \"Minsk-1.0.plain\"."));
    EXPECT_EQ(results.value("Brest").error, QString("The server refuses to give the file \"Brest-1.0.plain\"."));
    EXPECT_EQ(results.value("Gomel").error,
              QString("The server does not tell the size of the file \"Gomel-1.0.plain\"."));
    // An empty error means that the package was loaded.
    EXPECT_EQ(results.value("Vitebsk").error, QString());
}

TEST_F(UpdateServiceTest, SwitchToNextServer)
{
    Network::UpdateService* service = AddUpdateService();
    // The result tells whether there is a server to go on with. Nothing has been resolved yet, so
    // the answer is false.
    EXPECT_FALSE(service->SwitchToNextServer("http://a"));
    service->OnUpdateServerResolvedForTest("http://a");
    service->OnUpdateServerResolvedForTest("http://b");
    service->OnUpdateServerResolvedForTest("http://c");
    // A report about a server that is not in use changes nothing: a stays first and all three
    // remain. The answer is still true, because a can be used.
    EXPECT_TRUE(service->SwitchToNextServer("http://b")) << "only the first is in use";
    EXPECT_EQ(service->ResolvedServers().size(), 3);
    // Now the first server is reported, so it leaves the front and b takes its place. Reporting b
    // and then c in the same way uses up the list, and the last call returns false.
    EXPECT_TRUE(service->SwitchToNextServer("http://a"));
    EXPECT_EQ(service->GetUpdateServer(), QString("http://b"));
    EXPECT_TRUE(service->SwitchToNextServer("http://b"));
    EXPECT_FALSE(service->SwitchToNextServer("http://c"));
    // The servers stand in the order in which they failed, each of them once, although a and b
    // were both reported twice.
    EXPECT_EQ(service->FailedServers(), (QStringList{"http://a", "http://b", "http://c"}));
}

TEST_F(UpdateServiceTest, CancellingTheRunningAndAQueuedTask)
{
    OneServerSlowToList();
    Offer("/s0", "Tver-1.0", "Tver.tmc", "TarnMobileCity", 100, -1);
    Network::UpdateService* service = AddUpdateService();
    QSignalSpy installs(service, SIGNAL(SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId, QString, int)));
    QSignalSpy updates(service, SIGNAL(SignalPkgListToUpdateLoaded(Network::IUpdateService::TaskId, QString, int)));
    const int first = service->UpdatePkgListToInstall(true);
    const int second = service->UpdatePkgListToUpdate(true);
    const int third = service->UpdatePkgListToInstall(true);
    // None of the three has started, because a server has to be found first.
    EXPECT_EQ(service->QueuedCount(), 3) << "the search runs first";
    // A waiting task is simply taken out of the queue, while an unknown id, as in the next call,
    // leaves the queue as it is.
    service->CancelTask(second);
    EXPECT_EQ(service->QueuedCount(), 2);
    service->CancelTask(12345);
    EXPECT_EQ(service->QueuedCount(), 2);
    // The first task has to be running before it is cancelled, otherwise this would be the waiting
    // case once more.
    ASSERT_TRUE(WaitUntil([&] { return service->CurrentTask() && service->CurrentTask()->GetId() == first; }));
    service->CancelTask(first);
    // The service stops being busy at once, although the end of the first task has not been told
    // yet and the third one still waits.
    EXPECT_FALSE(service->IsBusy());
    ASSERT_TRUE(WaitUntil([&] { return installs.count() == 2; }));
    // The cancelled task ends with its usual signal, carrying the error 1 and a text, and only
    // then does the third one deliver its list.
    EXPECT_EQ(installs[0][0].toInt(), first);
    EXPECT_EQ(installs[0][1].toString(), QString("Task has been aborted"));
    EXPECT_EQ(installs[0][2].toInt(), 1);
    EXPECT_EQ(installs[1][0].toInt(), third);
    EXPECT_EQ(installs[1][2].toInt(), 0);
    EXPECT_EQ(updates.count(), 0) << "a task cancelled while it waited says nothing";
}

// The end of a cancelled task comes while the task asked for next runs
// already: the tasks queued behind it keep their order.
TEST_F(UpdateServiceTest, TasksQueuedBehindACancelledOneKeepTheirOrder)
{
    OneServerSlowToList();
    Offer("/s0", "Tver-1.0", "Tver.tmc", "TarnMobileCity", 100, -1);
    Network::UpdateService* service = AddUpdateService();
    std::vector<int> ends;
    // Both signals write to the same vector, which records the order across the two kinds of task;
    // two separate spies could not show it.
    QObject::connect(service, &Network::UpdateService::SignalPkgListToInstallLoaded,
                     [&ends](int id, QString, int) { ends.push_back(id); });
    QObject::connect(service, &Network::UpdateService::SignalPkgListToUpdateLoaded,
                     [&ends](int id, QString, int) { ends.push_back(id); });
    const int cancelled = service->UpdatePkgListToInstall(true);
    ASSERT_TRUE(WaitUntil([&] { return service->CurrentTask() && service->CurrentTask()->GetId() == cancelled; }));
    service->CancelTask(cancelled);
    // Starts at once, since the cancelled task no longer holds the service; the two that follow
    // are the ones that wait. The slow list keeps this task running when the end of the cancelled
    // one comes in.
    const int running = service->UpdatePkgListToInstall(true);
    const int second = service->UpdatePkgListToUpdate(true);
    const int third = service->UpdatePkgListToInstall(true);
    EXPECT_EQ(service->QueuedCount(), 2);
    ASSERT_TRUE(WaitUntil([&] { return ends.size() == 4; }));
    // The late end must be told under its own id and must not move the queue on, or a waiting task
    // would overtake the running one.
    EXPECT_EQ(ends, (std::vector<int>{cancelled, running, second, third}));
}

// A running task that is cancelled tells its end on a later turn of the
// event loop; should the service go first (the program closes right after a
// cancel), the task goes with it instead of waiting for an end that no one
// will hear.
TEST_F(UpdateServiceTest, ACancelledTaskGoesWithTheServiceBeforeItsEnd)
{
    OneServerSlowToList();
    Network::UpdateService* service = AddUpdateService();
    const int id = service->UpdatePkgListToInstall(true);
    ASSERT_TRUE(WaitUntil([&] { return service->CurrentTask() && service->CurrentTask()->GetId() == id; }));
    // A QPointer turns null when its object is deleted, so it can be asked about the task and the
    // service after they are gone.
    QPointer<Network::UpdateServiceTask> task = service->CurrentTask();
    service->CancelTask(id);
    QPointer<Network::UpdateService> gone = service;
    Release(service);
    // Carries out only the pending deletions. A full turn of the event loop could also deliver the
    // end of the cancelled task, which is exactly what must not have happened yet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(gone.isNull());
    EXPECT_TRUE(task.isNull()) << "the cancelled task outlived its service";
    // Nor is it deleted later: its aborted request still ends, but that end
    // reaches no one.
    ASSERT_TRUE(WaitUntil([&] { return client->RunningCount() == 0; }));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(task.isNull());
}

TEST_F(UpdateServiceTest, ProgressIsThrottledToOneReportASecond)
{
    Network::UpdateService* service = AddUpdateService();
    QSignalSpy progress(service, SIGNAL(SignalDownloadProgress(Network::IUpdateService::TaskId, Network::DownloadProgress)));
    Network::TaskPing task({});
    service->ResetProgressClockForTest();
    // The reports come at 30, 60 and so on up to 300 ms. The first one starts the wait of 1000 ms,
    // and the later ones only replace the text.
    for (int i = 0; i < 10; ++i) {
        clock->Advance(30);
        service->ReportProgressForTest(&task, QStringLiteral("step %1").arg(i));
    }
    EXPECT_EQ(progress.count(), 0);
    // The clock reaches 300 + 729 = 1029 ms, one short of 30 + 1000. The next millisecond sends
    // the one report, with the last text given.
    clock->Advance(729);
    EXPECT_EQ(progress.count(), 0);
    clock->Advance(1);
    ASSERT_EQ(progress.count(), 1) << "delivered 1000 ms after the first report";
    EXPECT_EQ(progress[0][0].toInt(), task.GetId());
    EXPECT_EQ(progress[0][1].value<Network::DownloadProgress>().text, QString("step 9"));

    // A pending older text can follow a newer one sent at once.
    progress.clear();
    service->ResetProgressClockForTest();
    // Counted from the reset, "older" comes at 500 ms and is put off until 1500 ms. At 1100 ms
    // more than a second has passed since the reset, so "newer" goes out at once without
    // cancelling the one that waits. The last 400 ms reach 1500, and "older" follows.
    clock->Advance(500);
    service->ReportProgressForTest(&task, "older");
    clock->Advance(600);
    service->ReportProgressForTest(&task, "newer");
    ASSERT_EQ(progress.count(), 1);
    EXPECT_EQ(progress[0][1].value<Network::DownloadProgress>().text, QString("newer"));
    clock->Advance(400);
    ASSERT_EQ(progress.count(), 2);
    EXPECT_EQ(progress[1][1].value<Network::DownloadProgress>().text, QString("older"));
}

TEST_F(UpdateServiceTest, TaskBase)
{
    Network::TaskPing task({});
    // An empty reason is replaced by the standard text, while a given one is kept as it is.
    task.Abort(QString());
    EXPECT_EQ(task.GetError(), QString("Task canceled"));
    Network::TaskPing reasoned({});
    reasoned.Abort("because");
    EXPECT_EQ(reasoned.GetError(), QString("because"));
    AddUpdateService();
    // This task was built outside the service's queue. Asking for its success while a service
    // exists turns it into a cancelled task with the standard text.
    Network::TaskPing unheld({});
    EXPECT_FALSE(unheld.IsSucceeded()) << "a task the service does not hold";
    EXPECT_TRUE(unheld.IsCanceled());
    EXPECT_EQ(unheld.GetError(), QString("Task canceled"));

    // Builds a finished request. Status 0 means that no answer came, so the header stays null and
    // only the network error is left to go by.
    auto result = [](int status, Network::NetworkError error) {
        Network::QHttpResponseHeaderPtr header;
        if (status) {
            header.reset(new Network::HttpResponseHeader);
            header->SetStatusLine(status, "Reason");
        }
        return Network::HttpResultPtr(new Network::HttpResult(Network::QByteArrayPtr(new QByteArray), header,
                                                              Network::HttpRequestPtr(), 0, 0, error));
    };
    bool unavailable = false;
    EXPECT_EQ(Network::UpdateServiceTask::MakeHttpResultErrorString(result(503, Network::ProtocolError), &unavailable),
              QString("The server is unavailable, please try again later."));
    EXPECT_TRUE(unavailable);
    // The flag is set back by hand, so that the next check shows that a 404 does not raise it;
    // only the 503 above did.
    unavailable = false;
    EXPECT_EQ(Network::UpdateServiceTask::MakeHttpResultErrorString(result(404, Network::ContentError), &unavailable),
              QString("Unable to download file"));
    EXPECT_FALSE(unavailable);
    EXPECT_EQ(Network::UpdateServiceTask::MakeHttpResultErrorString(result(0, Network::ConnectionError)),
              QString("Connection error."));
    // Without a header the error code decides. ConnectionError has a text of its own, while
    // ContentError has none here and appears as its number, 6.
    EXPECT_EQ(Network::UpdateServiceTask::MakeHttpResultErrorString(result(0, Network::ContentError)),
              QString("Unknown error code: 6."));
    // With neither an error nor a failing status, the reason from the status line comes back
    // unchanged.
    EXPECT_EQ(Network::UpdateServiceTask::MakeHttpResultErrorString(result(200, Network::NoError)), QString("Reason"));
}
