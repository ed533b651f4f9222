// Installations left for the next start: the records under "DelayedPkgs",
// and a program update whose cities are installed at the start after it.
#include "network_test_support.h"

#include "System/DelayedPackages.h"
#include "System/ProgramPackage.h"
#include "fixtures/program_package_writer.h"
#include "network/DelayedInstall.h"
#include "network/PackageInstaller.h"
#include "network/UpdateService.h"
#include "platform/disk_space.h"
#include "platform/module_path.h"
#include "testkit/temp_files.h"
#include "testkit/test_signing_key.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

using namespace network_test;

namespace delayed_install_test {

// Plays the program towards the delayed-package code: it says where the records are kept, which
// version is installed and where update files lie. The fixture registers it before each test. A
// test then either writes records itself or defers a program update, runs the exit step, changes
// the installed version and reads the records as the next start would. Both fields are public so
// that one process can act as the program before and after its update.
class Host : public System::IDelayedPackageHost {
public:
    // The tests write and inspect records through this same entry, so they see exactly what the
    // reading code leaves behind.
    Core::ISettingEntryPtr GetDelayedEntry() override
    {
        return Core::Settings::GetSettingEntry(QStringLiteral("DelayedPkgs"), Core::ISettings::EntrySystem);
    }
    bool IsVersionInstalled(const QString& version) override { return version == installed; }
    QString UpdateFolder() override { return folder; }
    QString installed;
    QString folder;
};

// Reports a program file inside a folder of the test, so the exit step replaces files there and
// not beside the running test binary.
class ProgramAt : public platform::IModulePath {
public:
    QString folder;
    QString ModuleFilePath() const override { return folder + "/KeloMobile"; }
};

// Gives each test an empty download folder and an empty city folder, and connects the
// delayed-package code to the host and to the test key.
class DelayedInstallTest : public NetworkFixture {
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        Core::Settings* settings = AddSettings();
        temp = folder.MakeFolder("temp");
        city = folder.MakeFolder("city");
        settings->SetTempDir(temp);
        settings->SetCityDir(city);
        // Downloads and the kept program package share one folder, so a single listing at the end
        // of a test shows whether anything was left over.
        host.folder = temp;
        System::SetDelayedPackageHost(&host);
        // The program archive is signed with the secret half of the test key, so the matching
        // public half has to be in place before a package is checked.
        System::ProgramPackageTesting::SetPublicKey(testkit::MakeTestSigningKey().publicKey);
    }
    void TearDown() override
    {
        // Pool tasks may still be working with the settings or the host, so they finish before
        // either is taken away.
        QThreadPool::globalInstance()->waitForDone();
        // The host is a member of the fixture. Its registered pointer is cleared here because it
        // would dangle once the fixture is destroyed.
        System::SetDelayedPackageHost(nullptr);
        System::ProgramPackageTesting::SetPublicKey(QByteArray());
        NetworkFixture::TearDown();
    }
    Core::ISettingEntryPtr Delayed() { return host.GetDelayedEntry(); }
    void Store(const QString& name, const QMap<QString, QVariant>& keys)
    {
        Core::ISettingEntryPtr entry = Delayed();
        // Each package has its own child group, named after its title, with its fields as keys.
        // EndGroup brings the entry back to the top level, so the next record isn't nested in this
        // one.
        entry->BeginGroup(name);
        for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
            entry->SetValue(it.key(), it.value());
        entry->EndGroup();
    }
    // A downloaded package: its partial file and its checksum file.
    Core::PackageInfo Downloaded(const QString& title, const QByteArray& bytes, const char* category)
    {
        Core::PackageInfo info;
        info.title = title;
        info.fileName = title + ".nvdat";
        // For the title "Tver" this gives the version "Tver-2.0", the download file
        // "Tver-2.0.plain" and the installed file "Tver.nvdat".
        info.availableVersion = Core::Version(title + "-2.0");
        info.downloadFileName = title + "-2.0.plain";
        info.downloadFileRank = 1;
        info.packageSize = bytes.size();
        info.categories.insert(category, category);
        // The path is derived from info, so the fields are filled in before this call.
        const QString partial = Network::PackagePartialDownloadPath(info);
        testkit::WriteFile(partial, bytes);
        // The checksum file holds the MD5 of the partial file as hex text, under a name derived
        // from the partial file's path.
        testkit::WriteFile(Network::HashFileName(partial),
                           QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        return info;
    }

    testkit::TempFolder folder;
    QString temp, city;
    Host host;
};

TEST_F(DelayedInstallTest, ReadingTakesTheRecordsAndDropsIncompleteOnes)
{
    // The three files differ in one point each: this one lies in the temporary folder and has the
    // partial suffix, the next has another suffix, and the last has the suffix but lies outside
    // the folder. Only the first meets both conditions for deletion.
    const QString partial = QDir(temp).filePath("Kiev.plain.xmpkgtmp");
    const QString notPartial = QDir(temp).filePath("settings.conf");
    const QString outside = folder.Path("Outside.xmpkgtmp");
    for (const QString& path : {partial, notPartial, outside})
        testkit::WriteFile(path, QByteArray("x"));
    // The one complete record. Its download file isn't created, so reading a record doesn't depend
    // on the file being there.
    Store("Moscow", {{"file", "moscow.nvdat"}, {"dnl", QDir(temp).filePath("m.xmpkgtmp")}, {"cur", "/c/m"},
                     {"fmt", 2}, {"size", 1234}});
    // This record and the three after it lack keys that "Moscow" has, "fmt" and "size" among them,
    // and are dropped.
    Store("Kiev", {{"file", "kiev.nvdat"}, {"dnl", partial}, {"cur", ""}});
    Store("Conf", {{"file", "x"}, {"dnl", notPartial}});
    Store("Outside", {{"file", "x"}, {"dnl", outside}});
    Store("NoDnl", {{"file", "x"}});

    QList<Core::PackageInstallInfo> records;
    Network::ReadDelayedPackages(records);
    ASSERT_EQ(1, records.size());
    EXPECT_EQ("Moscow", records[0].name);
    EXPECT_EQ("moscow.nvdat", records[0].fileName);
    EXPECT_EQ("/c/m", records[0].installedPath);
    EXPECT_EQ(2, records[0].format);
    EXPECT_EQ(1234, records[0].size);
    // Only a partial download of the temporary folder is deleted.
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_TRUE(QFileInfo::exists(notPartial));
    EXPECT_TRUE(QFileInfo::exists(outside));
    // Reading uses up the records: the accepted and the dropped ones are both gone, so a package
    // isn't taken a second time at a later start.
    EXPECT_TRUE(Delayed()->ChildGroups().isEmpty());
    // The list still holds "Moscow" from the first call, so this also checks that the function
    // empties the list it is given.
    Network::ReadDelayedPackages(records);
    EXPECT_TRUE(records.isEmpty());
}

// The program package is kept for the exit with the city's record; the exit
// installs the program; the next start finds the record and installs the
// city.
TEST_F(DelayedInstallTest, AProgramUpdateInstallsItsCitiesAtTheNextStart)
{
    Network::DownloadPackageResults results;
    const QByteArray program = fixtures::SignProgramArchive(
        fixtures::ProgramArchive({{"KeloMobile", "launcher 2", true}, {"libKeloMobile.so", "library 2", false}}),
        testkit::MakeTestSigningKey().secretKey);
    Core::PackageInfo shell = Downloaded("KeloMobile", program, "TarnMobileShell");
    shell.fileName = "KeloMobile-2.0.kpkg"; // beside its download file "KeloMobile-2.0.plain"
    results["KeloMobile"].info = shell;
    results["Tver"].info = Downloaded("Tver", "city of Tver, version 2", "TarnMobileCity");
    // A failed download carries just its error. It ends up in the outcome's error text and not
    // among the delayed packages, which is why a single one, Tver, is expected there.
    results["Omsk"].error = "Invalid package size.";

    // Because the results include a program package, the good city is held back as delayed, to be
    // installed once the new program runs.
    const Network::DownloadOutcome outcome = Network::SortDownloadResults(results);
    ASSERT_TRUE(outcome.program);
    ASSERT_EQ(1, outcome.delayed.size());
    EXPECT_EQ("Invalid package size.", outcome.errors);

    const QString programFolder = folder.MakeFolder("program/KeloMobile");
    // An old launcher is put in place so that the later comparison proves it was replaced.
    testkit::WriteFile(programFolder + "/KeloMobile", QByteArray("launcher 1"));
    auto programAt = std::make_shared<ProgramAt>();
    programAt->folder = programFolder;
    platform::ScopedModulePath scopedProgram(programAt);

    // Deferring keeps the package and writes the city's record; the files of the program change
    // only in RunPackageAtExit, so the two calls must come in this order.
    ASSERT_TRUE(Network::DeferProgramUpdate(*outcome.program, outcome.delayed));
    EXPECT_TRUE(System::RunPackageAtExit());
    EXPECT_EQ("launcher 2", testkit::ReadFile(programFolder + "/KeloMobile"));

    // The next start, now running version 2.0.
    host.installed = "KeloMobile-2.0";
    // The host now reports the new version as installed, which is how the check can tell that the
    // update from the last exit took effect.
    ASSERT_TRUE(System::CheckDelayedPackage());
    QList<Core::PackageInstallInfo> records;
    Network::ReadDelayedPackages(records);
    ASSERT_EQ(1, records.size());
    auto* service = AddUpdateService();
    // The spy is connected before the installation starts, so the signal can't be missed.
    QSignalSpy installed(service, SIGNAL(SignalPackagesInstalled(Network::IUpdateService::TaskId,
                                                                 Network::InstallPackageResults, int)));
    service->InstallPackages(records);
    ASSERT_TRUE(WaitUntil([&] { return installed.count() == 1; }, 15000));
    EXPECT_EQ(0, installed.first().at(2).toInt());
    EXPECT_EQ("city of Tver, version 2", testkit::ReadFile(QDir(city).filePath("Tver.nvdat")));
    // Nothing of either package is left in the temporary folder.
    EXPECT_EQ(QStringList(), QDir(temp).entryList(QDir::Files));
}

} // namespace delayed_install_test
