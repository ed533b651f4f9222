// The city-loading screen walked through its states: connecting, the list,
// the download with its pause, the installation and the leaving; and the
// start-up installation.
#include "network_test_support.h"

#include "System/DelayedPackages.h"
#include "System/ProgramPackage.h"
#include "fixtures/program_package_writer.h"
#include "testkit/test_signing_key.h"

#include <QCryptographicHash>

#include "core/IDataFile.h"
#include "core/ISettings.h"
#include "gui/Dialogs/ModalDialogs.h"
#include "gui/Primitives/DoubleLineTextPanelPrimitive.h"
#include "network/CityLoadFrame.h"
#include "network/PackageInstaller.h"
#include "testkit/temp_files.h"

#include <QDir>

using namespace network_test;

namespace city_load_frame_test {

// Records what the screen asks of the update service; the test answers.
class ScriptedService : public System::NVComponentBase, public Network::IUpdateService {
    Q_OBJECT
public:
    ScriptedService() : System::NVComponentBase("UpdateService") {}
    void Initialize() override
    {
        // Registration under the interface lets code that asks for an IUpdateService, rather than
        // for this class, be given the scripted one.
        RegisterComponent();
        RegisterInterface<Network::IUpdateService>(this);
    }
    void Activate() override {}
    // Each request for a list, a download or an installation goes through Call, so the order of
    // requests can be read from calls and the id handed back is the one the test must answer with.
    TaskId UpdatePkgListToInstall(bool) override { return Call("install list"); }
    // Both list getters give out the same offered map, so a test fills it once whether the screen
    // is installing or updating. A getter does not log a call.
    void GetPkgListToInstall(Network::PackageMap& out) override { out = offered; }
    TaskId UpdatePkgListToUpdate(bool) override { return Call("update list"); }
    void GetPkgListToUpdate(Network::PackageMap& out) override { out = offered; }
    TaskId DownloadPackages(const Network::PackageMap& packages) override
    {
        // The selection is kept as well as the name of the call, because the tests check which
        // packages the checked rows led to.
        downloaded = packages;
        return Call("download");
    }
    TaskId InstallPackages(const QList<Core::PackageInstallInfo>& packages) override
    {
        installed = packages;
        return Call("install");
    }
    // There is room for each download, so the space check does not stop a walk through the states.
    bool CheckTempSpace(const Network::PackageMap&, QString*) override { return true; }
    bool IsBusy() const override { return false; }
    // A cancel is logged with the id it was given but takes no new id, so lastId still names the
    // cancelled task afterwards.
    void CancelTask(TaskId id) override { calls.append("cancel " + QString::number(id)); }
    Network::PackageMap& GetPackages() override { return offered; }
    QString GetUpdateServer() const override { return QString(); }

    // Logs the request and returns a fresh id. The first request gets 11, the next 12, and lastId
    // is the id of the newest task until another request is made. Nothing is answered here: the
    // task stays pending until the test emits a signal carrying that id.
    TaskId Call(const QString& what)
    {
        calls.append(what);
        return ++lastId;
    }

    QStringList calls;
    int lastId = 10;
    Network::PackageMap offered, downloaded;
    QList<Core::PackageInstallInfo> installed;

signals:
    void SignalDownloadProgress(Network::IUpdateService::TaskId, Network::DownloadProgress);
    void SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId, QString, int);
    void SignalPkgListToUpdateLoaded(Network::IUpdateService::TaskId, QString, int);
    void SignalPackagesLoaded(Network::IUpdateService::TaskId, Network::DownloadPackageResults, QString, int);
    void SignalPackagesInstalled(Network::IUpdateService::TaskId, Network::InstallPackageResults, int);
    void SignalUpdateServersNotFound(QString);
};

// Navigation is recorded and not carried out, so after a leave the frame under test stays in place
// and the test can count how it left: backs for the previous screen, switches for a named one.
class Screens : public DialogScreens {
public:
    void ShowPreviousFrame() override { ++backs; }
    void SwitchToFrame(System::IScreenFramePtr frame, const System::PropertyList&, int, const QVariant&) override
    {
        // A null frame is recorded as 0, which keeps the number of entries equal to the number of
        // switches asked for.
        switches.push_back(frame ? frame->GetFrameId() : 0);
    }
    void UpdateStyle(int props) override { styles.push_back(props); }
    // Gives the most recently added dialog, or null when there is none or when it is not a
    // ModalDialogBase. Fetch it again after each step that may open another dialog, since the last
    // one changes.
    ModalDialogBase* Last() const
    {
        return dialogs.empty() ? nullptr : dynamic_cast<ModalDialogBase*>(dialogs.back().get());
    }
    int backs = 0;
    std::vector<int> switches;
    std::vector<int> styles;
};

// The screen the frame goes to when it does not go back. The tests compare its id with what
// Screens recorded in switches.
class StartupScreen : public System::ScreenFrame {
    Q_OBJECT
public:
    StartupScreen() : System::ScreenFrame("startup_screen") {}
};

// The city files the city list shows, and the headers of other files.
class ListedCities : public System::NVComponentBase, public Core::IDataFileList {
public:
    ListedCities() : System::NVComponentBase("ListedCities") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Core::IDataFileList>(this);
    }
    void Activate() override {}
    // The list itself stays as the test set it; only the count shows that a fresh reading was
    // asked for.
    void ResetFileList() override { ++resets; }
    std::vector<FileInfo> GetFileList() override { return listed; }
    // The answer is looked up by bare file name, so the folder and its spelling do not matter for
    // the match, while asked keeps the path exactly as it came. An unknown name returns
    // FileUnreadable and leaves info untouched.
    int GetFileInfo(QString path, FileInfo& info) override
    {
        asked.append(path);
        if (!headers.contains(QFileInfo(path).fileName()))
            return FileUnreadable;
        info = headers.value(QFileInfo(path).fileName());
        return info.state;
    }
    // Builds the record of an accepted file. The version text, such as "Moscow-3.0", carries the
    // city's base name as well as its number.
    static FileInfo File(const QString& path, const QString& version)
    {
        FileInfo info;
        info.path = path;
        info.version = Core::Version(version);
        info.state = FileAccepted;
        return info;
    }
    std::vector<FileInfo> listed;
    // Keyed by file name without folder, to match the lookup in GetFileInfo.
    QMap<QString, FileInfo> headers;
    QStringList asked;
    int resets = 0;
};

class CityLoadTest : public NetworkFixture {
protected:
    // The order matters: the temporary folder is set before a test writes partial downloads, and
    // the frame is added last, when the screens, the service and the start screen already exist
    // for it to find.
    void SetUp() override
    {
        NetworkFixture::SetUp();
        Core::Settings* settings = AddSettings();
        settings->SetTempDir(folder.Path());
        AddClient();
        screens = Add(new Screens);
        service = Add(new ScriptedService);
        startup = Add(new StartupScreen);
        frame = Add(new Network::CityLoadFrame);
    }
    // Takes the frame through the same steps as a real opening: parameters restored first, then
    // Showing, then Shown, with one context for both states. A test that must act between the two
    // states makes these calls itself.
    void Show(const System::PropertyList& parameters)
    {
        frame->RestoreState(parameters);
        System::SwitchFrameContextPtr context(new System::SwitchFrameContext);
        context->parameters = parameters;
        frame->SetState(System::IScreenFrame::StateShowing, context);
        frame->SetState(System::IScreenFrame::StateShown, context);
    }
    // Adds one city package to what the service offers. A size of -1 stands for a package that
    // cannot be loaded, and partial is the number of bytes already on disk. The map key is the
    // base text of the version, so "Tver-2.0" is stored under "Tver".
    Core::PackageInfoPtr Offer(const QString& title, qint64 size, qint64 partial = 0)
    {
        Core::PackageInfoPtr info(new Core::PackageInfo);
        info->title = title;
        info->fileName = title + ".nvdat";
        info->availableVersion = Core::Version(title + "-2.0");
        info->downloadFileName = title + "-2.0.plain";
        info->downloadFileRank = 1;
        info->downloadFileSize = size;
        info->packageSize = size;
        info->categories.insert("TarnMobileCity", "City database");
        // With partial at 0 no file is created, which is the case of a download not yet begun.
        // Otherwise the file's length alone tells how much is there, and its content is filler.
        if (partial > 0)
            testkit::WriteFile(Network::PackagePartialDownloadPath(*info), QByteArray(static_cast<int>(partial), 'x'));
        service->offered.insert(info->availableVersion.GetBaseText(), info);
        return info;
    }
    // Collects the package rows in the order the widget holds them and skips its other items. The
    // rows belong to the widget, so call this after the list has been loaded.
    QList<Network::CityLoadButton*> Rows()
    {
        QList<Network::CityLoadButton*> rows;
        for (QGraphicsWidget* item : frame->Widget()->Items())
            if (auto* row = qobject_cast<Network::CityLoadButton*>(item))
                rows.append(row);
        return rows;
    }
    // The row must contain a two-line panel, because the result of the search is used directly.
    static QString SecondLine(Network::CityLoadButton* row)
    {
        return row->findChild<DoubleLineTextPanelPrimitive*>()->SecondText();
    }

    testkit::TempFolder folder;
    Screens* screens = nullptr;
    ScriptedService* service = nullptr;
    StartupScreen* startup = nullptr;
    Network::CityLoadFrame* frame = nullptr;
};

TEST_F(CityLoadTest, WalksFromConnectingThroughTheListAndDownloadToInstalling)
{
    // Three cases in one list: Tver has 5000 of 5000 bytes and needs nothing more, Omsk has no
    // usable size, and Kazan has 1024 of 4096, which leaves 3072.
    Core::PackageInfoPtr tver = Offer("Tver", 5000, 5000);
    Offer("Omsk", -1);
    Offer("Kazan", 4096, 1024);
    System::PropertyList parameters;
    // In these tests a content_type of 2 opens the installation list and 1 the update list.
    parameters.Set<int>("content_type", 2);
    Show(parameters);
    EXPECT_EQ("Install Cities", frame->GetCaption());
    // Allowed at once (nothing stored): the list is asked for, the
    // connecting box is up.
    ASSERT_EQ(QStringList{"install list"}, service->calls);
    ASSERT_TRUE(frame->Widget()->Dialog());
    // Entry 6 of the options follows the selection: 0 while nothing is checked, 1 once a row is.
    EXPECT_EQ(0, frame->GetScreenOptions()[6]);

    // An empty text with code 0 is the successful answer. Events are then processed so that work
    // the frame may have posted is done before the checks.
    emit service->SignalPkgListToInstallLoaded(service->lastId, QString(), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->Widget()->Dialog());
    const QList<Network::CityLoadButton*> rows = Rows();
    ASSERT_EQ(3, rows.size());
    // Sorted by title; what is left to download on the second line.
    EXPECT_EQ("Kazan", rows[0]->Package()->title);
    // Row 1 is Omsk, whose size of -1 leaves it disabled, so it cannot be chosen.
    EXPECT_EQ("unavailable", SecondLine(rows[1]));
    EXPECT_FALSE(rows[1]->isEnabled());
    EXPECT_EQ("downloaded", SecondLine(rows[2]));

    // Nothing checked: an error over the list, no download.
    frame->OnButtonLoad();
    EXPECT_EQ(QStringList{"install list"}, service->calls);
    // Tver is complete on disk, yet it still passes through a download request before it is
    // installed.
    rows[2]->SetChecked(true);
    EXPECT_EQ(1, frame->GetScreenOptions()[6]);
    frame->OnButtonLoad();
    ASSERT_EQ("download", service->calls.last());
    // Kazan could be loaded too but was not checked, so it must not appear here.
    EXPECT_EQ(QStringList{"Tver"}, service->downloaded.keys());

    // Pause, then Continue: the download starts again.
    screens->Last()->EmitButtonClicked(System::IModalDialog::LeftButton);
    // The download was the second request and has id 12. Cancelling takes no id, so the expected
    // entry is "cancel 12".
    EXPECT_EQ("cancel " + QString::number(service->lastId), service->calls.last());
    // The dialog is fetched anew and the same left button now means Continue. The new download
    // gets id 13, and only that id is answered below.
    screens->Last()->EmitButtonClicked(System::IModalDialog::LeftButton);
    ASSERT_EQ("download", service->calls.last());

    Network::DownloadPackageResults results;
    results["Tver"].info = *tver;
    emit service->SignalPackagesLoaded(service->lastId, results, QString(), 0);
    ASSERT_EQ("install", service->calls.last());
    ASSERT_EQ(1, service->installed.size());
    EXPECT_EQ("Tver", service->installed[0].name);
    // The installer is pointed at the partial download file itself, which by now holds the whole
    // package.
    EXPECT_EQ(Network::PackagePartialDownloadPath(*tver), service->installed[0].packagePath);
    EXPECT_EQ(1, service->installed[0].format);

    // An empty result has nothing to report, so the frame goes back at once without a message to
    // acknowledge.
    emit service->SignalPackagesInstalled(service->lastId, Network::InstallPackageResults(), 0);
    EXPECT_EQ(1, screens->backs);
}

TEST_F(CityLoadTest, UpdatesAnnounceThemselvesAndFailuresEndWithAMessage)
{
    // The spy is set up before Show because the signal is sent while the screen is opening.
    QSignalSpy shown(frame, SIGNAL(SignalShowOfCityUpdates()));
    System::PropertyList parameters;
    parameters.Set<int>("content_type", 1);
    Show(parameters);
    EXPECT_EQ(1, shown.count());
    EXPECT_EQ("Update Cities", frame->GetCaption());
    ASSERT_EQ(QStringList{"update list"}, service->calls);
    // An answer for another task changes nothing.
    emit service->SignalPkgListToUpdateLoaded(service->lastId + 5, QString(), 0);
    // The frame waits for task 11 and this answer was for 16, so the connecting box must still be
    // up.
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->Widget()->Dialog());
    // The right id with a non-zero code ends the wait. The error appears in a message box, and
    // closing that box leaves the screen.
    emit service->SignalPkgListToUpdateLoaded(service->lastId, "Server answered 500", 2);
    QCoreApplication::processEvents();
    auto* message = qobject_cast<MessageDlg*>(screens->Last());
    ASSERT_TRUE(message);
    EXPECT_EQ("Update city", message->Caption());
    message->EmitButtonClicked(System::IModalDialog::LeftButton);
    EXPECT_EQ(1, screens->backs);
}

TEST_F(CityLoadTest, TheStartUpOpeningInstallsTheDelayedPackagesAndGoesToTheStartScreen)
{
    Core::ISettingEntryPtr delayed =
        Core::Settings::GetSettingEntry(QStringLiteral("DelayedPkgs"), Core::ISettings::EntrySystem);
    // The group name becomes the package name handed to the service, and the keys inside it
    // describe the file to install.
    delayed->BeginGroup("Tver");
    delayed->SetString("file", "tver.nvdat");
    delayed->SetString("dnl", folder.Path("tver.plain.xmpkgtmp"));
    delayed->SetString("cur", "");
    delayed->SetInt("fmt", 1);
    delayed->SetInt("size", 10);
    delayed->EndGroup();

    System::PropertyList parameters;
    parameters.Set<bool>("startup_install", true);
    Show(parameters);
    // No connection is asked for; the record is handed over and consumed.
    ASSERT_EQ(QStringList{"install"}, service->calls);
    ASSERT_EQ(1, service->installed.size());
    EXPECT_EQ("Tver", service->installed[0].name);
    // The record is gone as soon as the installation has been requested, before any answer has
    // come.
    EXPECT_TRUE(delayed->ChildGroups().isEmpty());
    System::PropertyList saved;
    frame->SaveState(saved);
    // Only the presence of the key is checked, not its value.
    EXPECT_TRUE(saved.Has<bool>("out_of_history"));

    emit service->SignalPackagesInstalled(service->lastId, Network::InstallPackageResults(), 0);
    // A start-up opening has no earlier screen to return to, so the way out is a switch to the
    // start screen and backs stays 0.
    EXPECT_EQ(std::vector<int>{startup->GetId()}, screens->switches);
    EXPECT_EQ(0, screens->backs);
}

// "Never" with the screen manager: the forced dialog is the only box; closing
// it with nothing chosen ends the screen's wait.
TEST_F(CityLoadTest, TheForcedDialogAnsweredWithNothingCheckedLeavesTheScreen)
{
    NetworkGroup()->SetInt("ConnectionPermission", 1);
    System::PropertyList parameters;
    parameters.Set<int>("content_type", 2);
    Show(parameters);
    EXPECT_FALSE(frame->Widget()->Dialog());
    ASSERT_FALSE(screens->dialogs.empty());
    // The right button closes the dialog without a choice. The frame then goes back, and the
    // service has not been asked for anything.
    screens->dialogs.back()->EmitButtonClicked(System::IModalDialog::RightButton);
    EXPECT_EQ(1, screens->backs);
    EXPECT_TRUE(service->calls.isEmpty());
}

// Stands in for the program's side of delayed packages: the records live in the same DelayedPkgs
// entry the start-up test fills, no version counts as installed, and kept packages go to the
// folder the test sets.
class DelayedHost : public System::IDelayedPackageHost {
public:
    Core::ISettingEntryPtr GetDelayedEntry() override
    {
        return Core::Settings::GetSettingEntry(QStringLiteral("DelayedPkgs"), Core::ISettings::EntrySystem);
    }
    bool IsVersionInstalled(const QString&) override { return false; }
    QString UpdateFolder() override { return folder; }
    QString folder;
};

// The program's own package alone: shown checked and disabled, loaded, and
// kept for the exit; the screen then asks to close the application.
TEST_F(CityLoadTest, TheProgramPackageIsAlwaysLoadedAndUpdatesAtTheExit)
{
    DelayedHost host;
    host.folder = folder.Path();
    System::SetDelayedPackageHost(&host);
    const testkit::TestSigningKey key = testkit::MakeTestSigningKey();
    System::ProgramPackageTesting::SetPublicKey(key.publicKey);
    // The host and the public key are global, so they must be put back even when an ASSERT returns
    // early. Being declared after host, this object is destroyed first, and the global pointer is
    // cleared while host still exists.
    struct Restore {
        ~Restore()
        {
            System::ProgramPackageTesting::SetPublicKey(QByteArray());
            System::SetDelayedPackageHost(nullptr);
        }
    } restore;

    Core::PackageInfoPtr program(new Core::PackageInfo);
    program->title = "KeloMobile";
    program->fileName = "KeloMobile-2.0.kpkg";
    program->availableVersion = Core::Version("KeloMobile-2.0");
    program->downloadFileName = "KeloMobile-2.0.plain";
    program->downloadFileRank = 1;
    // The category differs from the TarnMobileCity that Offer uses; this package is the program,
    // not a city.
    program->categories.insert("TarnMobileShell", "Program");
    // Signed with the secret half of the key whose public half was set above, so the signature
    // matches.
    const QByteArray bytes =
        fixtures::SignProgramArchive(fixtures::ProgramArchive({{"KeloMobile", "launcher 2", true}}), key.secretKey);
    program->downloadFileSize = bytes.size();
    service->offered.insert("KeloMobile", program);

    System::PropertyList parameters;
    parameters.Set<int>("content_type", 1);
    Show(parameters);
    emit service->SignalPkgListToUpdateLoaded(service->lastId, QString(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(1, Rows().size());
    EXPECT_TRUE(Rows()[0]->IsChecked());
    // Disabled while checked means the user cannot take it out of the selection, so Load works
    // without any row being touched.
    EXPECT_FALSE(Rows()[0]->isEnabled());
    EXPECT_EQ(1, frame->GetScreenOptions()[6]);
    frame->OnButtonLoad();
    ASSERT_EQ(QStringList({"update list", "download"}), service->calls);

    const QString partial = Network::PackagePartialDownloadPath(*program);
    // The files a finished download would leave are written before the answer is emitted, because
    // the frame handles them during that signal. The hash file beside the package holds its MD5 as
    // hex text, and the length equals the announced downloadFileSize.
    testkit::WriteFile(partial, bytes);
    testkit::WriteFile(Network::HashFileName(partial), QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    Network::DownloadPackageResults results;
    results["KeloMobile"].info = *program;
    emit service->SignalPackagesLoaded(service->lastId, results, QString(), 0);
    auto* message = qobject_cast<MessageDlg*>(screens->Last());
    ASSERT_TRUE(message);
    // The package is kept in the host's folder under its fileName, not under the name it was
    // downloaded as. Separators are normalised so that the comparison holds on each platform.
    EXPECT_EQ(folder.Path("KeloMobile-2.0.kpkg"), QDir::fromNativeSeparators(System::ExitPackagePath()));
    EXPECT_EQ(ModalDialogBase::OkText(), message->ButtonText(System::IModalDialog::LeftButton));
}

// A data-file component with no city open that records what it opens.
class ClosedCity : public System::NVComponentBase, public Core::IDataFile {
    Q_OBJECT
public:
    ClosedCity() : System::NVComponentBase("DataFile") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Core::IDataFile>(this);
    }
    void Activate() override {}
    // Opening is only recorded: GetDataFile stays null and the name and path stay empty, so the
    // frame goes on seeing no open city.
    int OpenDataFile(QString path) override
    {
        opened.append(path);
        return 1;
    }
    // Emitting the signal is all that closing does here; it is how a test tells the frame that the
    // city went away.
    void CloseDataFile() override { emit SignalDataFileAboutToClose(); }
    boost::shared_ptr<TarnData::tarn_data_file> GetDataFile() override { return {}; }
    bool ValidateDataFile(QString, bool, bool, const std::atomic<bool>&) override { return true; }
    Core::QueryCachePtr GetQueryCache() override { return {}; }
    QString GetCityName() override { return QString(); }
    QString GetFilePath() override { return QString(); }
    QStringList opened;
signals:
    void SignalDataFileAboutToClose();
    void SignalDataFileChanged();
};

TEST_F(CityLoadTest, LeavingWhileHiddenWaitsAndAClosedCityIsReopened)
{
    ClosedCity* city = Add(new ClosedCity);
    // The frame connects to the data file when it initialises: a fresh one.
    Release(frame);
    frame = Add(new Network::CityLoadFrame);
    // A real file is written so that the stored path of the last city leads to something that
    // exists.
    const QString last = testkit::WriteFile(folder.Path("last.nvdat"), QByteArray("x")) ? folder.Path("last.nvdat")
                                                                                          : QString();
    Core::Settings::GetSettingEntry("Core", Core::ISettings::EntryUser)->SetString("LastCityDatabase", last);

    System::PropertyList parameters;
    parameters.Set<int>("content_type", 2);
    Show(parameters);
    frame->SetState(System::IScreenFrame::StateHiding, System::SwitchFrameContextPtr());
    // The reopening happens on the way into Hiding, with no need to wait for Hidden.
    EXPECT_EQ(QStringList{last}, city->opened);
    frame->SetState(System::IScreenFrame::StateHidden, System::SwitchFrameContextPtr());

    // Acknowledged during a screen change: it leaves once it is shown.
    System::SwitchFrameContextPtr context(new System::SwitchFrameContext);
    context->parameters = parameters;
    frame->RestoreState(parameters);
    frame->SetState(System::IScreenFrame::StateShowing, context);
    // Cancel falls between Showing and Shown. The request is remembered, not acted on, so backs is
    // still 0 and becomes 1 only when Shown arrives.
    frame->Widget()->OnCancel();
    EXPECT_EQ(0, screens->backs);
    frame->SetState(System::IScreenFrame::StateShown, context);
    EXPECT_EQ(1, screens->backs);

    // The city closed while the screen was open: leaving goes to the start
    // screen instead of back.
    Show(parameters);
    city->CloseDataFile();
    frame->Widget()->OnCancel();
    // The second leave adds a switch to the start screen, and backs keeps the 1 from the first.
    EXPECT_EQ(std::vector<int>{startup->GetId()}, screens->switches);
    EXPECT_EQ(1, screens->backs);
}

class CityFiles : public System::NVComponentBase, public Core::IDataFileList {
public:
    CityFiles() : System::NVComponentBase("DataFileList") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Core::IDataFileList>(this);
    }
    void Activate() override {}
    void ResetFileList() override {}
    // Returns the vector as it is at the moment of the call, so a file added by the test counts
    // the next time the button is asked.
    std::vector<FileInfo> GetFileList() override { return files; }
    int GetFileInfo(QString, FileInfo&) override { return 0; }
    std::vector<FileInfo> files;
};

TEST_F(CityLoadTest, UpdateCitiesIsOfferedOnlyWithAUsableCity)
{
    // The buttons are found by the name they are registered under. Two share it, and the cast
    // below picks out the one for updating.
    auto buttons = System::NVComponentBase::ResolveList<System::ISimpleButton>("cat_city_choice_frame_button");
    std::vector<System::ISimpleButton*> update;
    for (const auto& button : buttons)
        if (dynamic_cast<Network::UpdateSimpleButton*>(button.get()))
            update.push_back(button.get());
    ASSERT_EQ(1u, update.size());
    EXPECT_EQ(2u, buttons.size());
    // With no list of files registered yet, there is no city to update and the button is hidden.
    EXPECT_FALSE(update[0]->IsVisible());
    CityFiles* files = Add(new CityFiles);
    // The files add up: the list holds state 0, then 0 and 4, then 0, 4 and 3. Only the last makes
    // the button visible, so one usable file is enough and unusable ones beside it do no harm.
    for (int state : {0, 4, 3}) {
        Core::IDataFileList::FileInfo info;
        info.state = state;
        files->files.push_back(info);
        EXPECT_EQ(state == 3, update[0]->IsVisible()) << state;
    }
}

// After an install the user reads what was installed, and which installed
// city the list leaves out because another file holds the same city; the
// button leaves the screen.
TEST_F(CityLoadTest, AnInstallSaysWhatItInstalledAndWhichCityTheListLeavesOut)
{
    ListedCities* files = Add(new ListedCities);
    const QString cities = QDir::fromNativeSeparators(System::NVComponentBase::Resolve<Core::ISettings>()->GetCityDir());
    // moscow.nvdat is left out of the list and known only through headers. Its version
    // "Moscow-2.0" shares the base name of "Moscow-3.0" in moscow-big.nvdat, which makes them the
    // same city.
    files->listed = {ListedCities::File(cities + "/tver.nvdat", "Tver-2.0"),
                     ListedCities::File(cities + "/moscow-big.nvdat", "Moscow-3.0")};
    files->headers["moscow.nvdat"] = ListedCities::File(cities + "/moscow.nvdat", "Moscow-2.0");

    System::PropertyList parameters;
    parameters.Set<bool>("startup_install", true);
    Core::ISettingEntryPtr delayed =
        Core::Settings::GetSettingEntry(QStringLiteral("DelayedPkgs"), Core::ISettings::EntrySystem);
    // The record only brings the screen to its installing state; the results below are made up by
    // the test and name more packages than were requested.
    delayed->BeginGroup("Tver");
    delayed->SetString("file", "tver.nvdat");
    delayed->SetString("dnl", folder.Path("tver.plain.xmpkgtmp"));
    delayed->SetString("cur", "");
    delayed->SetInt("fmt", 1);
    delayed->SetInt("size", 10);
    delayed->EndGroup();
    Show(parameters);
    ASSERT_EQ(QStringList{"install"}, service->calls);

    Network::InstallPackageResults results;
    for (const char* name : {"Tver", "Moscow", "Omsk"}) {
        Network::InstallPackageResult item;
        item.info.name = name;
        // "Tver" becomes "data/tver.nvdat", and the results are keyed by that file name.
        item.info.fileName = QString("data/") + QString(name).toLower() + ".nvdat";
        // A non-empty error marks a package as failed, although the answer as a whole is sent with
        // code 0.
        item.error = QString(name) == "Omsk" ? "Disk full" : "";
        results.items.insert(item.info.fileName, item);
    }
    emit service->SignalPackagesInstalled(service->lastId, results, 0);
    EXPECT_GE(files->resets, 1) << "the list is read anew";
    auto* message = qobject_cast<MessageDlg*>(screens->Last());
    ASSERT_TRUE(message);
    ASSERT_TRUE(message->Widget());
    // Omsk failed and is not named. Moscow stands before Tver although it was added after it.
    EXPECT_EQ("Installed: Moscow, Tver.", message->Widget()->FirstLine()->Text());
    EXPECT_EQ("Moscow is not in the list of cities: moscow-big.nvdat holds the same city.",
              message->Widget()->SecondLine()->Text());
    // Only one header is read: Tver is already in the list and Omsk was not installed, which
    // leaves Moscow to be explained.
    EXPECT_EQ(QStringList{QDir::toNativeSeparators(cities + "/moscow.nvdat")}, files->asked);
    EXPECT_TRUE(screens->switches.empty()) << "the screen stays until the message is read";
    message->EmitButtonClicked(System::IModalDialog::LeftButton);
    EXPECT_EQ(std::vector<int>{startup->GetId()}, screens->switches);
}

} // namespace city_load_frame_test

#include "city_load_frame_test.moc"
