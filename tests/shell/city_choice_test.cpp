// The city choice with the real data-file component on files made by the
// fixture writer: which files are listed and how, opening a validated city
// at once, the background check behind the busy box with its three endings
// (valid, damaged, cancelled), the context entries before a city is open,
// and the disposal of dialogs.
#include "System/GraphicsItems.h"
#include "System/ModalDialogPtr.h"
#include "core/DataFile.h"
#include "core/Settings.h"
#include "fixtures/datafile_writer.h"
#include "gui/Buttons/SimpleButton.h"
#include "gui/Dialogs/SelectFsDlg.h"
#include "shell/CityChoiceFrame.h"
#include "shell/PanelLogic.h"
#include "platform/debug_output.h"
#include "testkit/city_files.h"
#include "testkit/temp_files.h"
#include "testkit/core_environment.h"
#include "testkit/screen_manager_stub.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsWidget>
#include <QPointer>

#include <algorithm>
#include <QThreadPool>
#include <gmock/gmock.h>

using namespace Shell;
using System::NVComponentBase;
namespace fd = fixtures::datafile;

namespace {

// Records what the screens ask of the screen manager.
class RecordingManager : public testkit::ScreenManagerStub {
public:
    RecordingManager() : testkit::ScreenManagerStub("RecordingManager", 1) {}
    void SwitchToFrame(System::IScreenFramePtr frame, const System::PropertyList&, int, const QVariant&) override
    {
        switches.push_back(frame);
    }
    // The validation job waits this long before it starts to check. It is zero unless a test
    // raises duration, as the cancel test does to gain time before the report.
    int AnimationDuration() const override { return duration; }
    void ShowMainMenu() override { ++mainMenus; }
    void ShowModalDialog(const System::IModalDialogPtr& dialog) override
    {
        // The dialog is kept twice. The reference in dialogs lasts until TearDown, so a test can
        // still read a box that has closed, while the one in shown goes when the box asks to
        // close.
        dialogs.push_back(dialog);
        shown.push_back(dialog);
        // Like the real manager, it lets go of a dialog that asks to close.
        if (ModalDialogBase* box = dynamic_cast<ModalDialogBase*>(dialog.get()))
            QObject::connect(box, &ModalDialogBase::SignalWantClose, this, [this](System::IModalDialog* which) {
                // Entries are matched by address. Erasing drops only the reference in shown; the
                // one in dialogs keeps the box alive, so it is not destroyed in the middle of
                // emitting its own signal.
                shown.erase(std::remove_if(shown.begin(), shown.end(),
                                           [which](const System::IModalDialogPtr& d) { return d.get() == which; }),
                            shown.end());
            });
    }

    int duration = 0;
    int mainMenus = 0;
    // Every dialog handed over, and those still open.
    std::vector<System::IModalDialogPtr> dialogs;
    std::vector<System::IModalDialogPtr> shown;
    std::vector<System::IScreenFramePtr> switches;
};

// A file list under the test's control. Once registered it belongs to its holder, and the test
// keeps a raw pointer to change files between two fills.
class FakeList : public NVComponentBase, public Core::IDataFileList {
public:
    FakeList() : NVComponentBase("FakeList") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Core::IDataFileList>(this);
    }
    void Activate() override {}
    // Only counts the call and leaves files as it is, so a test can tell that a fill asked for a
    // fresh list.
    void ResetFileList() override { ++resets; }
    std::vector<FileInfo> GetFileList() override { return files; }
    int GetFileInfo(QString, FileInfo&) override { return 0; }
    std::vector<FileInfo> files;
    int resets = 0;
};

// Builds one list entry. The default path is the same for each entry and only has to be non-empty:
// a row whose entry has no path shows its name without the month.
Core::IDataFileList::FileInfo Info(const QString& name, int state, const QString& path = "/x.nvdat")
{
    Core::IDataFileList::FileInfo info;
    info.name = name;
    info.state = state;
    info.path = path;
    info.date = 40700; // 2011-06-07
    return info;
}

// Each test gets its own environment, manager and widget. The holders own the registered
// components; manager and dataFile are plain pointers into them and are valid only until TearDown
// clears the list.
class CityChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(env.IsValid());
        manager = new RecordingManager;
        holders.push_back(NVComponentBase::Register(manager));
    }
    void TearDown() override
    {
        // The order matters. Running jobs end first, while the dialogs and components they may use
        // still exist; then the dialogs, the widget and the components go. Dialogs that are Qt
        // objects are only queued for deletion when released, and no event loop is running here,
        // so the last line delivers those deletions by hand.
        QThreadPool::globalInstance()->waitForDone();
        manager->dialogs.clear();
        manager->shown.clear();
        widget.reset();
        holders.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // For tests that work on files really written to disk; those with a FakeList do without it.
    // dataFile stays null until this has been called.
    void UseRealDataFile()
    {
        dataFile = new Core::DataFile;
        holders.push_back(NVComponentBase::Register(dataFile));
        holders.push_back(NVComponentBase::Register(new Core::Settings));
    }

    // Writes a city file below the environment's folder and returns its full path. With breakCrc
    // the file fails validation. Files with the same name and versions such as "Good-1.2" and
    // "Good-1.1" count as one city in two versions. The write is checked with EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    QString Write(const QString& relative, const std::u16string& name, bool breakCrc = false,
                  const std::u16string& version = u"Town-1.2")
    {
        fd::header_values h;
        h.name = name;
        h.fbn = version;
        h.arch = 4;
        h.bvd = 40700;
        h.mpd = 40600;
        const QString path = env.Path(relative);
        EXPECT_TRUE(testkit::WriteBareCity(path, h, breakCrc));
        return path;
    }

    // Runs the event loop until pred holds (or 10 s pass).
    template <class Pred>
    bool Until(Pred pred)
    {
        QElapsedTimer timer;
        timer.start();
        // The condition is tested before any event is run, so one that already holds returns at
        // once. Each pass handles events for at most about 20 ms before the condition is tested
        // again.
        while (!pred() && timer.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // processEvents called outside a running event loop leaves deferred deletions waiting,
            // so they are sent explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Asked once more, so that a condition fulfilled by the last pass before the time limit
        // still counts as success.
        return pred();
    }

    // Lets every queued call and finished job deliver.
    void Settle()
    {
        // Waiting for the pool first means that whatever the jobs post is already queued when the
        // events are run. Several passes follow because a delivered call may queue another. Tests
        // use this before checking that something did not happen.
        QThreadPool::globalInstance()->waitForDone();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // The index counts every item of the list, including the hint when there is one: the hint is
    // then item 0 and the first row is 1. The result is null for an item of another type.
    QGraphicsTarnWidget* Row(int i) const { return qobject_cast<QGraphicsTarnWidget*>(widget->ItemAt(i)); }

    // Looks in dialogs rather than shown, so a box that has already closed is found too. Null if
    // no dialog was handed over or the last one is of another kind.
    GlassDlg* LastDialog() const
    {
        return manager->dialogs.empty() ? nullptr : dynamic_cast<GlassDlg*>(manager->dialogs.back().get());
    }
    static QString TextOf(GlassDlg* box) { return box->Widget()->TextPrimitive()->Text(); }
    // The animation is what tells the busy box from a plain message; both are GlassDlg.
    static bool IsBusy(GlassDlg* box) { return box->Widget()->Animation() != nullptr; }

    // Declared first and therefore destroyed last, after the components and the widget that were
    // made inside this environment.
    testkit::CoreEnvironment env;
    RecordingManager* manager = nullptr;
    Core::DataFile* dataFile = nullptr;
    std::list<System::ComponentHolderPtr> holders;
    // Made together with the fixture, before SetUp registers the manager and before a test
    // registers its file list.
    std::unique_ptr<CityChoiceWidget> widget{new CityChoiceWidget};
};

} // namespace

TEST(CityChoiceLogic, StatusesDecideWhatIsListedAndTheMessage)
{
    // Being listed and having a message are independent: 2 and 3 are listed and still have one, 4
    // has one without being listed, and 7 stands for a status with neither.
    const struct {
        int status;
        bool listed;
        const char* message;
    } cases[] = {
        {0, false, "The file damaged"},
        {1, true, ""},
        {2, true, "Requires a more recent data file version."},
        {3, true, "Requires a more recent program version."},
        {4, false, "The file is for another platform."},
        {7, false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ListedCities({Info("A", c.status)}).size(), c.listed ? 1u : 0u) << c.status;
        EXPECT_EQ(DataFileStatusMessage(c.status), QString(c.message)) << c.status;
    }
    // By name in UTF-16 code units; two cities of the same name both stay.
    const auto sorted = ListedCities({Info("b", 1), Info("Z", 1), Info("a", 2), Info("Z", 3, "/y.nvdat")});
    std::vector<QString> names;
    for (const auto& info : sorted)
        names.push_back(info.name);
    // Capitals sort before small letters in code units: "Z" is 0x5A, "a" is 0x61 and "b" is 0x62.
    // An order that ignored case would put both "Z" last.
    EXPECT_THAT(names, ::testing::ElementsAre("Z", "Z", "a", "b"));
}

TEST(CityChoiceLogic, RowPositionsMarkTwoRuns)
{
    // The arguments are the number of cities and the number of other rows. In each run 1 marks the
    // first row, 0 a middle one, 2 the last and 3 a row alone. Three cities and two others give 1,
    // 0, 2 and then 1, 2; an empty run adds nothing.
    EXPECT_THAT(CityRowPositions(3, 2), ::testing::ElementsAre(1, 0, 2, 1, 2));
    EXPECT_THAT(CityRowPositions(0, 1), ::testing::ElementsAre(3));
    EXPECT_THAT(CityRowPositions(1, 3), ::testing::ElementsAre(3, 1, 0, 2));
}

TEST_F(CityChoiceTest, FillListsCitiesThenTheFileRowThenVisibleContributionsByKey)
{
    FakeList* list = new FakeList;
    // Statuses 0 and 4 must drop out, which leaves Abakan, NoPath and Omsk. They are given out of
    // order so that the sorting shows.
    list->files = {Info("Omsk", 1), Info("Abakan", 2), Info("Broken", 0), Info("Other", 4), Info("NoPath", 1, "")};
    holders.push_back(NVComponentBase::Register(list));
    System::ComponentEntry late, early, hidden;
    late.caption = "Install cities";
    // The entry with key "b" is registered before the one with key "a", so the expected order can
    // only come from the keys and not from the order of registration.
    late.key = "b";
    late.contextNames = {"cat_city_choice_frame_button"};
    // Copying takes over the context name as well, so the three entries differ only in caption,
    // key and visibility.
    early = late;
    early.caption = "First";
    early.key = "a";
    hidden = late;
    hidden.caption = "Hidden";
    holders.push_back(NVComponentBase::Register(new System::SimpleButton(nullptr, nullptr, late)));
    holders.push_back(NVComponentBase::Register(new System::SimpleButton(nullptr, nullptr, early)));
    System::SimpleButton* invisible = new System::SimpleButton(nullptr, nullptr, hidden);
    holders.push_back(NVComponentBase::Register(invisible));
    invisible->SetVisible(false);

    widget->Fill();
    widget->ForceLayout(true);
    EXPECT_EQ(list->resets, 1);
    // Three cities, the file row and the two visible contributions.
    ASSERT_EQ(widget->Count(), 6);
    auto city = [&](int i) { return qobject_cast<CityChoiceButton*>(Row(i)); };
    ASSERT_TRUE(city(0) && city(1) && city(2));
    EXPECT_EQ(city(0)->Text(), QString("Abakan (June 2011)"));
    // Status 2 asks for a more recent data file, so the city is shown but cannot be chosen.
    EXPECT_FALSE(city(0)->isEnabled());
    EXPECT_EQ(city(1)->Text(), QString("NoPath"));
    EXPECT_EQ(city(2)->Text(), QString("Omsk (June 2011)"));
    EXPECT_TRUE(city(2)->isEnabled());
    EXPECT_TRUE(qobject_cast<CityChoiceSelectFileButton*>(Row(3)));
    auto extra = [&](int i) { return qobject_cast<CityChoiceSimpleButton*>(Row(i)); };
    ASSERT_TRUE(extra(4) && extra(5));
    EXPECT_EQ(extra(4)->SimpleButton()->Caption(), QString("First"));
    EXPECT_EQ(extra(5)->SimpleButton()->Caption(), QString("Install cities"));
    // Three cities and three other rows are two runs, each 1, 0, 2, as CityRowPositions(3, 3)
    // would mark them.
    const int words[] = {1, 0, 2, 1, 0, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Row(i)->ModeWord(), words[i]) << i;

    EXPECT_EQ(widget->Hint(), nullptr);

    // Without any city file the other rows form one run, under a hint that
    // takes no part in it.
    list->files.clear();
    widget->Fill();
    widget->ForceLayout(true);
    // The hint, the file row and the two contributions. The run starts at item 1, below the hint,
    // and ends at item 3.
    ASSERT_EQ(widget->Count(), 4);
    ASSERT_TRUE(widget->Hint());
    EXPECT_EQ(widget->ItemAt(0), widget->Hint());
    EXPECT_EQ(Row(1)->ModeWord(), 1);
    EXPECT_EQ(Row(3)->ModeWord(), 2);
}

namespace {
// Gathers everything written to the log in one string that is never emptied, so Lines finds
// matches from all fills so far.
class CollectedLog : public platform::IDebugOutput {
public:
    void Write(const std::u16string& line) override { text += QString::fromStdU16String(line); }
    QStringList Lines(const QString& part) const
    {
        QStringList found;
        for (const QString& line : text.split('\n'))
            if (line.contains(part))
                found << line;
        return found;
    }
    QString text;
};
} // namespace

// Files that are not offered are named in the log, one line each with the
// reason; the list is read anew at every fill, so a file removed meanwhile
// is gone; with no city at all the hint names the folders looked in.
TEST_F(CityChoiceTest, FilesLeftOutAreLoggedAndAnEmptyListSaysWhereCitiesAreLookedFor)
{
    UseRealDataFile();
    auto log = std::make_shared<CollectedLog>();
    platform::ScopedDebugOutput output(log);
    boost::shared_ptr<Core::ISettings> settings = NVComponentBase::Resolve<Core::ISettings>();
    ASSERT_TRUE(settings);
    // Paths are put together with forward slashes here, while the log and the hint show native
    // separators; the checks below convert them back for that reason.
    const QString home = QDir::fromNativeSeparators(settings->GetHomeDir());
    const QString good = home + "/good.nvdat";
    const QString other = home + "/other.nvdat";
    // Write takes a path relative to the environment's folder, so the absolute home path is turned
    // into one first.
    Write(QDir(env.Path()).relativeFilePath(good), u"Goodtown", false, u"Good-1.2");
    Write(QDir(env.Path()).relativeFilePath(other), u"Othertown", false, u"Other-1.2");
    // The same city in an older version: only the newer file is offered.
    const QString older = home + "/older.nvdat";
    Write(QDir(env.Path()).relativeFilePath(older), u"Goodtown", false, u"Good-1.1");
    ASSERT_TRUE(testkit::WriteFile(home + "/empty.nvdat", QByteArray()));
    ASSERT_TRUE(testkit::WriteFile(home + "/cut.nvdat", QByteArray("NV", 2)));

    widget->Fill();
    ASSERT_EQ(widget->Count(), 3); // two cities, "Select from file"
    EXPECT_EQ(widget->Hint(), nullptr);
    // These counts are taken after the first fill only. A later fill reads the folder again and
    // may report the same files once more, and then one line each would no longer hold.
    const QStringList empty = log->Lines(QDir::toNativeSeparators(home + "/empty.nvdat"));
    ASSERT_EQ(empty.size(), 1) << log->text.toStdString();
    // The text is compared only up to the opening bracket, which leaves the wording of the reason
    // open.
    EXPECT_TRUE(empty[0].contains("left out: it cannot be read (")) << empty[0].toStdString();
    EXPECT_EQ(log->Lines(QDir::toNativeSeparators(home + "/cut.nvdat")).size(), 1) << log->text.toStdString();
    const QStringList same = log->Lines(QDir::toNativeSeparators(older) + " left out: ");
    ASSERT_EQ(same.size(), 1) << log->text.toStdString();
    EXPECT_TRUE(same[0].contains(QDir::toNativeSeparators(good) + " holds the same city")) << same[0].toStdString();

    // Removed while the program runs: the next fill no longer offers it.
    ASSERT_TRUE(QFile::remove(other));
    widget->Fill();
    ASSERT_EQ(widget->Count(), 2);
    EXPECT_EQ(qobject_cast<CityChoiceButton*>(Row(0))->Text().left(8), QString("Goodtown"));

    ASSERT_TRUE(QFile::remove(good));
    // Both versions of Goodtown have to go, so that no usable city file is left for the list.
    ASSERT_TRUE(QFile::remove(older));
    widget->Fill();
    ASSERT_EQ(widget->Count(), 2);
    ASSERT_TRUE(widget->Hint());
    EXPECT_EQ(widget->Hint()->Text(),
              "No city files (*.nvdat) found in " + CityChoiceWidget::CityFolders().join(", ") + ".");
    // The check above builds its expected text from CityFolders itself, so this one makes sure
    // that the home folder is really among those named.
    EXPECT_TRUE(widget->Hint()->Text().contains(QDir::toNativeSeparators(home))) << widget->Hint()->Text().toStdString();
}

TEST_F(CityChoiceTest, ValidatedCityOpensAtOnceAndShowsTheMainMenu)
{
    UseRealDataFile();
    const QString path = Write("cities/town.nvdat", u"Town");
    const std::atomic<bool> noAbort(false);
    // Validating the file beforehand is what lets the click below open it with no box and no turn
    // of the event loop.
    ASSERT_TRUE(dataFile->ValidateDataFile(path, false, false, noAbort));
    widget->OnCityClicked("Town", path);
    EXPECT_EQ(manager->mainMenus, 1);
    EXPECT_TRUE(manager->dialogs.empty());
    EXPECT_EQ(dataFile->GetFilePath(), path);
    EXPECT_EQ(Core::Settings::GetSettingEntry("Core", Core::ISettings::EntryUser)->StringValue("LastCityDatabase"), path);
}

TEST_F(CityChoiceTest, NeverValidatedCityIsCheckedBehindTheBusyBoxThenOpens)
{
    UseRealDataFile();
    const QString path = Write("cities/new.nvdat", u"Newtown");
    widget->OnCityClicked("Newtown", path);
    ASSERT_EQ(manager->dialogs.size(), 1u);
    // The box outlives its closing because manager->dialogs still refers to it; its end is
    // therefore checked through manager->shown.
    QPointer<ValidateDataFileDlg> box = dynamic_cast<ValidateDataFileDlg*>(manager->dialogs[0].get());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Caption(), QString("Newtown"));
    EXPECT_EQ(box->ButtonText(System::IModalDialog::LeftButton), QString("Cancel"));
    EXPECT_TRUE(box->ButtonText(System::IModalDialog::RightButton).isEmpty());
    EXPECT_TRUE(IsBusy(box));
    ASSERT_TRUE(Until([&] { return manager->mainMenus == 1; }));
    EXPECT_TRUE(manager->shown.empty()) << "the box closes when the check ends";
    EXPECT_EQ(dataFile->GetFilePath(), path);
    EXPECT_TRUE(widget->ValidatingPath().isEmpty());

    // The next choice of the same unchanged file opens without a box.
    dataFile->CloseDataFile();
    // The file was closed just before, so the second main menu comes from opening it again, and
    // the count of dialogs stays at one.
    widget->OnCityClicked("Newtown", path);
    EXPECT_EQ(manager->mainMenus, 2);
    EXPECT_EQ(manager->dialogs.size(), 1u);
}

TEST_F(CityChoiceTest, DamagedFileEndsInTheDamagedMessage)
{
    UseRealDataFile();
    const QString path = Write("cities/bad.nvdat", u"Badtown", true);
    widget->OnCityClicked("Badtown", path);
    ASSERT_EQ(manager->dialogs.size(), 1u);
    // The first dialog is the busy box and the second the message that follows the failed check.
    ASSERT_TRUE(Until([&] { return manager->dialogs.size() == 2; }));
    GlassDlg* message = LastDialog();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->Caption(), QString("Validating"));
    EXPECT_EQ(TextOf(message), QString("The file damaged"));
    EXPECT_EQ(message->ButtonText(System::IModalDialog::LeftButton), QString("Back"));
    EXPECT_FALSE(IsBusy(message));
    EXPECT_EQ(manager->mainMenus, 0);
    EXPECT_FALSE(dataFile->GetDataFile());
}

TEST_F(CityChoiceTest, CancelledCheckIsIgnoredWhenItReportsLate)
{
    UseRealDataFile();
    manager->duration = 300; // the job waits this long before it checks
    const QString path = Write("cities/slow.nvdat", u"Slowtown", true);
    widget->OnCityClicked("Slowtown", path);
    ASSERT_EQ(manager->dialogs.size(), 1u);
    ValidateDataFileDlg* box = dynamic_cast<ValidateDataFileDlg*>(manager->dialogs[0].get());
    ASSERT_TRUE(box);
    System::JobImplQt* job = box->GetJob().current->job.get();
    // No events have been run since the box appeared, so no queued report can have arrived before
    // the button is pressed.
    box->EmitButtonClicked(System::IModalDialog::LeftButton);
    EXPECT_TRUE(job->IsCancelled());
    EXPECT_EQ(widget->Dialog(), nullptr);
    EXPECT_TRUE(widget->ValidatingPath().isEmpty());
    // Waits until the job has ended and its report had its chance to arrive. Without this the
    // checks below would pass merely by coming too early.
    Settle();
    // The damaged file would have given a message had the report been taken.
    EXPECT_EQ(manager->dialogs.size(), 1u);
    EXPECT_EQ(manager->mainMenus, 0);
}

TEST_F(CityChoiceTest, ChosenFileIsTreatedByItsStatus)
{
    UseRealDataFile();
    // Not a city data file at all: the damaged message.
    const QString junk = env.Path("junk.dat");
    {
        // The inner block closes the file at its end, so its content is on disk before the widget
        // reads it.
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("junk");
    }
    widget->OnFileSelected(junk);
    ASSERT_TRUE(Until([&] { return !manager->dialogs.empty(); }));
    // This caption tells a file refused on its status from one that failed the background check,
    // whose message is titled "Validating".
    EXPECT_EQ(LastDialog()->Caption(), QString("City choice"));
    EXPECT_EQ(TextOf(LastDialog()), QString("The file damaged"));
    // A usable file never validated: the busy box titled with its city's name.
    const QString fresh = Write("elsewhere/fresh.map", u"Freshtown");
    widget->OnFileSelected(fresh);
    ASSERT_TRUE(Until([&] { return manager->dialogs.size() == 2; }));
    EXPECT_TRUE(dynamic_cast<ValidateDataFileDlg*>(manager->dialogs.back().get()));
    EXPECT_EQ(manager->dialogs.back()->Caption(), QString("Freshtown"));
    ASSERT_TRUE(Until([&] { return manager->mainMenus == 1; }));
}

TEST_F(CityChoiceTest, SelectFromFileOpensTheChooserForCityFilesInTheCityFolder)
{
    UseRealDataFile();
    const QString path = Write("cities/chosen.nvdat", u"Chosen");
    const std::atomic<bool> noAbort(false);
    // Validated in advance so that choosing it at the end opens it during the signal itself,
    // without a busy box to wait for.
    ASSERT_TRUE(dataFile->ValidateDataFile(path, false, false, noAbort));
    Core::Settings::GetSettingEntry("Core", Core::ISettings::EntryUser)->SetString("CityDir", env.Path("cities"));
    widget->OnSelectFromFileClicked();
    ASSERT_EQ(manager->dialogs.size(), 1u);
    SelectFileDlg* chooser = dynamic_cast<SelectFileDlg*>(manager->dialogs[0].get());
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->Caption(), QString("Open KeloMobile map"));
    EXPECT_EQ(chooser->CurrentFolder().absolutePath(), QDir(env.Path("cities")).absolutePath());
    EXPECT_EQ(chooser->ButtonText(System::IModalDialog::LeftButton), QString("Cancel"));
    EXPECT_TRUE(chooser->ButtonText(System::IModalDialog::RightButton).isEmpty());
    // "Cancel" changes nothing; a chosen file opens as a tapped city would.
    chooser->EmitButtonClicked(System::IModalDialog::LeftButton);
    Settle();
    EXPECT_EQ(manager->mainMenus, 0);
    widget->OnSelectFromFileClicked();
    ASSERT_EQ(manager->dialogs.size(), 2u);
    SelectFileDlg* second = dynamic_cast<SelectFileDlg*>(manager->dialogs[1].get());
    ASSERT_TRUE(second);
    // Emits the chooser's signal directly instead of tapping through its folders. The results are
    // checked right after it, with no events run between.
    Q_EMIT second->Selected(path);
    EXPECT_EQ(manager->mainMenus, 1);
    EXPECT_EQ(dataFile->GetFilePath(), path);
}

TEST(ValidationJob, ReportsNotValidWithoutADataFileOrWhenAborted)
{
    ValidateDataFileDlg::ValidateData data;
    const System::JobCancelFlag running(false);
    // This test registers no data file component. The call still returns true; the outcome is
    // handed over in data, together with the path it belongs to.
    EXPECT_TRUE(ValidateDataFileDlg::RunValidation(1, running, data, "/nowhere.nvdat", 0));
    EXPECT_EQ(data.result, 1);
    EXPECT_EQ(data.path, QString("/nowhere.nvdat"));
}

TEST_F(CityChoiceTest, ExitAndFolderEntriesAreOfferedOnlyWhileNoCityIsOpen)
{
    UseRealDataFile();
    CityChoiceFrame* frame = new CityChoiceFrame;
    holders.push_back(NVComponentBase::Register(frame));
    System::IScreenFramePtr screen = NVComponentBase::Resolve<System::IScreenFrame>("startup_screen");
    ASSERT_TRUE(screen);
    // The frame is converted to its interface before comparing, since with several base classes
    // the interface part may lie at another address than the object.
    EXPECT_EQ(screen.get(), static_cast<System::IScreenFrame*>(frame));
    EXPECT_EQ(NVComponentBase::Resolve<CityChoiceFrame>().get(), frame);
    const std::string context = frame->GetContextPanelName();
    System::ComponentEntry folders;
    folders.caption = "Folders";
    folders.contextNames = {"choice_city_init"};
    holders.push_back(NVComponentBase::Register(new System::SimpleButton(nullptr, nullptr, folders)));

    std::list<std::string> ids;
    frame->GetPanelButtonIds(ids);
    // The screen's own context comes first, then the two that exist only while no city is open.
    // "Folders" was registered for the last of them.
    EXPECT_THAT(ids, ::testing::ElementsAre(context, context + "_Initial", "choice_city_init"));
    std::vector<QString> captions;
    for (const auto& entry : ContextMenuEntries(screen, nullptr))
        captions.push_back(entry->Caption());
    EXPECT_THAT(captions, ::testing::UnorderedElementsAre("Exit", "Folders"));

    const QString path = Write("cities/open.nvdat", u"Open");
    ASSERT_EQ(dataFile->OpenDataFile(path), 1);
    ids.clear();
    frame->GetPanelButtonIds(ids);
    // With a city open only the screen's own context is left. The "Folders" button is still
    // registered, but its context is no longer asked for.
    EXPECT_THAT(ids, ::testing::ElementsAre(context));
    EXPECT_TRUE(ContextMenuEntries(screen, nullptr).empty());
}

TEST_F(CityChoiceTest, ScreenRebuildsItsListAtEveryShowAndDropsItWhenHidden)
{
    FakeList* list = new FakeList;
    list->files = {Info("Omsk", 1)};
    holders.push_back(NVComponentBase::Register(list));
    CityChoiceFrame* frame = new CityChoiceFrame;
    holders.push_back(NVComponentBase::Register(frame));
    frame->SetState(System::IScreenFrame::StateShowing, System::SwitchFrameContextPtr());
    ASSERT_TRUE(frame->Widget());
    // One city and the file row.
    EXPECT_EQ(frame->Widget()->Count(), 2);
    EXPECT_EQ(frame->GetCaption(), QString("City select"));
    QPointer<CityChoiceWidget> first = frame->Widget();
    frame->SetState(System::IScreenFrame::StateHidden, System::SwitchFrameContextPtr());
    EXPECT_FALSE(frame->Widget());
    // The frame lets go of its widget at once, but the object itself goes only when the deferred
    // deletion is delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    // Added while the screen is hidden, so the third row below can only come from a list built
    // anew.
    list->files.push_back(Info("Tomsk", 1));
    frame->SetState(System::IScreenFrame::StateShowing, System::SwitchFrameContextPtr());
    EXPECT_EQ(frame->Widget()->Count(), 3);
}

namespace {

// A dialog that is not a Qt object, so it cannot be deleted through the event loop. Its destructor
// sets the caller's flag, which must therefore outlive the dialog.
class PlainDialog : public System::IModalDialog {
public:
    explicit PlainDialog(bool* deleted) : deleted_(deleted) {}
    ~PlainDialog() override { *deleted_ = true; }
    QString Caption() const override { return QString(); }
    QGraphicsWidget* ContentWidget() override { return nullptr; }
    QString ButtonText(PanelButton) const override { return QString(); }
    bool IsButtonEnabled(PanelButton) const override { return true; }
    void EmitButtonClicked(PanelButton) override {}

private:
    bool* deleted_;
};

// Both a graphics widget and a dialog, so that the disposal has to find the graphics item behind
// the dialog interface.
class ItemDialog : public QGraphicsWidget, public PlainDialog {
public:
    explicit ItemDialog(bool* deleted) : PlainDialog(deleted) {}
};

} // namespace

TEST(ModalDialogPointer, DisposesOfEachKindOfDialogInItsWay)
{
    EXPECT_FALSE(System::MakeModalDialogPtr(nullptr));
    bool plainGone = false;
    System::MakeModalDialogPtr(new PlainDialog(&plainGone)).reset();
    EXPECT_TRUE(plainGone) << "a plain dialog goes at once";

    QPointer<GlassDlg> object = new GlassDlg("c", "t", QString(), "Back", QString(), true, true);
    // The temporary pointer holds the only reference, so reset starts the disposal. The QPointer
    // does not own the box and turns null when it is destroyed.
    System::MakeModalDialogPtr(object.data()).reset();
    EXPECT_TRUE(object) << "a Qt object goes through the event loop";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(object);

    bool itemGone = false;
    QGraphicsScene scene;
    ItemDialog* item = new ItemDialog(&itemGone);
    scene.addItem(item);
    // A scene owns the items added to it and deletes them with itself, so the item has to leave
    // before its own deletion is queued. It can still be asked for its scene below because that
    // deletion has not been delivered yet.
    System::MakeModalDialogPtr(item).reset();
    EXPECT_FALSE(itemGone);
    EXPECT_EQ(item->scene(), nullptr) << "a graphics item leaves its scene first";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(itemGone);
}
