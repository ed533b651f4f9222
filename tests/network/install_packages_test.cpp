// The installation task through the update service: one job per package,
// the last package first, the results of each, cancel.
#include "network_test_support.h"

#include "core/IDataFile.h"
#include "network/PackageInstaller.h"
#include "network/UpdateService.h"
#include "platform/disk_space.h"
#include "testkit/temp_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QThreadPool>

#include <atomic>

using namespace network_test;

namespace install_packages_test {

// Records, in order, the files the installer registers.
class OrderDataFile : public System::NVComponentBase, public Core::IDataFile {
    Q_OBJECT
public:
    OrderDataFile() : System::NVComponentBase("DataFile") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Core::IDataFile>(this);
    }
    void Activate() override {}
    int OpenDataFile(QString) override { return 0; }
    void CloseDataFile() override {}
    boost::shared_ptr<TarnData::tarn_data_file> GetDataFile() override { return {}; }
    bool ValidateDataFile(QString path, bool, bool, const std::atomic<bool>&) override
    {
        QMutexLocker lock(&mutex);
        recorded.append(QFileInfo(path).fileName());
        return true;
    }
    Core::QueryCachePtr GetQueryCache() override { return {}; }
    QString GetCityName() override { return QString(); }
    QString GetFilePath() override { return QString(); }
    QStringList Recorded()
    {
        QMutexLocker lock(&mutex);
        return recorded;
    }
    QMutex mutex;
    QStringList recorded;
};

class InstallTaskTest : public NetworkFixture {
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        Core::Settings* settings = AddSettings();
        temp = folder.MakeFolder("temp");
        city = folder.MakeFolder("city");
        settings->SetTempDir(temp);
        settings->SetCityDir(city);
        dataFile = Add(new OrderDataFile);
        service = AddUpdateService();
    }
    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        NetworkFixture::TearDown();
    }
    Core::PackageInstallInfo Package(const QString& name, bool good = true, int size = 1000)
    {
        const QByteArray bytes(size, name.at(0).toLatin1());
        const QString path = QDir(temp).filePath(name + ".plain");
        testkit::WriteFile(path, bytes);
        testkit::WriteFile(Network::HashFileName(path),
                           good ? QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex() : QByteArray("0"));
        Core::PackageInstallInfo info;
        info.name = name;
        info.fileName = name + ".nvdat";
        info.packagePath = path;
        info.format = 1;
        return info;
    }
    // A package as its download leaves it: "<name>.plain.xmpkgtmp", with
    // its checksum and the validator of the server's file beside it.
    Core::PackageInstallInfo Downloaded(const QString& name)
    {
        Core::PackageInstallInfo info = Package(name);
        const QString partial = info.packagePath + Network::PartialDownloadSuffix();
        EXPECT_TRUE(QFile::rename(info.packagePath, partial));
        info.packagePath = partial;
        testkit::WriteFile(Network::PartialDownloadValidatorPath(partial), QByteArray("\"5f3c-1d2e\""));
        return info;
    }
    // Runs an installation; the arguments of SignalPackagesInstalled.
    QList<QVariant> Run(const QList<Core::PackageInstallInfo>& list, bool cancelWhileRunning = false)
    {
        QSignalSpy installed(service, SIGNAL(SignalPackagesInstalled(Network::IUpdateService::TaskId,
                                                                     Network::InstallPackageResults, int)));
        const int id = service->InstallPackages(list);
        if (cancelWhileRunning)
            service->CancelTask(id);
        EXPECT_TRUE(WaitUntil([&] { return installed.count() == 1; }, 15000));
        if (installed.isEmpty())
            return QList<QVariant>();
        EXPECT_EQ(id, installed.first().at(0).toInt());
        return installed.takeFirst();
    }
    static Network::InstallPackageResults Results(const QList<QVariant>& arguments)
    {
        return arguments.at(1).value<Network::InstallPackageResults>();
    }

    testkit::TempFolder folder;
    QString temp, city;
    OrderDataFile* dataFile = nullptr;
    Network::UpdateService* service = nullptr;
};

TEST_F(InstallTaskTest, InstallsTheLastPackageFirstAndGoesOnAfterAFailure)
{
    const QList<QVariant> end = Run({Package("A"), Package("B", false), Package("C")});
    ASSERT_EQ(3, end.size());
    EXPECT_EQ(0, end.at(2).toInt());
    EXPECT_EQ(QStringList({"C.nvdat", "A.nvdat"}), dataFile->Recorded());
    const Network::InstallPackageResults results = Results(end);
    EXPECT_EQ(QStringList({"A.nvdat", "B.nvdat", "C.nvdat"}), results.items.keys());
    EXPECT_EQ("", results.items.value("A.nvdat").error);
    EXPECT_EQ("Checksums do not match, seems file is corrupted", results.items.value("B.nvdat").error);
    EXPECT_EQ("B", results.items.value("B.nvdat").info.name);
    EXPECT_EQ("", results.error);
    EXPECT_TRUE(QFileInfo::exists(QDir(city).filePath("C.nvdat")));
}

TEST_F(InstallTaskTest, FailsOnlyWhenNoPackageWasInstalled)
{
    Core::PackageInstallInfo unsupported = Package("Z");
    unsupported.format = 7;
    const QList<QVariant> end = Run({Package("A", false), unsupported, Package("M", false)});
    ASSERT_EQ(3, end.size());
    EXPECT_EQ(2, end.at(2).toInt());
    // The text of the entry whose file name sorts last.
    EXPECT_EQ("Unsupported package format: Z", Results(end).error);
    EXPECT_EQ(3, Results(end).items.size());

    const QList<QVariant> empty = Run({});
    ASSERT_EQ(3, empty.size());
    EXPECT_EQ(0, empty.at(2).toInt());
    EXPECT_TRUE(Results(empty).items.isEmpty());
}

TEST_F(InstallTaskTest, CancelEndsAtOnceWithoutTheRunningPackage)
{
    const QList<QVariant> end = Run({Package("A"), Package("B", true, 3000000)}, true);
    ASSERT_EQ(3, end.size());
    EXPECT_EQ(1, end.at(2).toInt());
    EXPECT_TRUE(Results(end).items.isEmpty());
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(dataFile->Recorded().contains("A.nvdat"));
    // The service goes on with the next task.
    const QList<QVariant> next = Run({Package("D")});
    ASSERT_EQ(3, next.size());
    EXPECT_EQ(0, next.at(2).toInt());
}

// The task goes, or stops listening, while its job ends: the screen is left,
// or the program closes, after the package was installed but before the task
// heard of it, or while the job puts the new file in place (the job's cancel
// flag set then, as the program's exit sets it). The package is installed
// whole, and nothing of it stays in the temporary folder, its validator
// included. Closed while the package is still being checked, the package
// waits whole with its checksum and validator, which the next start keeps,
// and the next run installs it.
TEST_F(InstallTaskTest, AnInstallThatEndsAsItsTaskGoesLeavesNothingOfItsPackage)
{
    const std::string waiting = "A.plain.hash A.plain.xmpkgtmp A.plain.xmpkgtmp.validator";
    const struct {
        const char* what;
        const char* holdAt; // the step the program closes at; null: the job ends first
        bool leave;         // the screen is left (the task cancelled) instead of the program closing
        bool installed;
        std::string left; // the files left in the temporary folder
    } cases[] = {
        {"the screen is left after the job ended", nullptr, true, true, ""},
        {"the program closes after the job ended", nullptr, false, true, ""},
        {"the program closes as the new file is put in place", "replaced", false, true, ""},
        {"the program closes while the package is checked", "checked", false, false, waiting},
    };
    StepHold hold;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(QDir(city).filePath("A.nvdat"));
        const Core::PackageInstallInfo info = Downloaded("A");
        hold.HoldAt(c.holdAt);
        const int id = service->InstallPackages({info});
        if (c.holdAt) {
            ASSERT_TRUE(hold.Reached()) << "the step was not reached";
            StopJobsAsTheProgramExits([&hold] { hold.LetGo(); });
        } else {
            // Ended, and the end not yet heard.
            QThreadPool::globalInstance()->waitForDone();
        }
        if (c.leave)
            service->CancelTask(id);
        else
            service = AddUpdateService(service);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(c.installed, QFileInfo::exists(QDir(city).filePath("A.nvdat")));
        EXPECT_EQ(c.left, FileNames(temp)) << "left in the temporary folder";

        // The next start, and the next run of what waits.
        Network::RemoveInstallLeftovers();
        EXPECT_EQ(c.left, FileNames(temp)) << "left after the next start";
        if (!c.left.empty()) {
            hold.HoldAt(nullptr);
            const QList<QVariant> end = Run({info});
            ASSERT_EQ(3, end.size());
            EXPECT_EQ("", Results(end).items.value("A.nvdat").error);
            EXPECT_TRUE(QFileInfo::exists(QDir(city).filePath("A.nvdat")));
            EXPECT_EQ("", FileNames(temp));
        }
    }
}

} // namespace install_packages_test

#include "install_packages_test.moc"
