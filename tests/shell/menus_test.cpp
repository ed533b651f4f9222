// The "Mine" and settings menus, the keyboard settings page, the about and
// credits screens, and the folders screen.
#include "core/DataFile.h"
#include "core/InputDevices.h"
#include "System/DeviceInterfaces.h"
#include "core/Settings.h"
#include "fixtures/datafile_writer.h"
#include "gui/Basic/WebOpener.h"
#include "gui/Buttons/SimpleButton.h"
#include "gui/Dialogs/ModalDialogs.h"
#include "gui/Dialogs/NotAvailable.h"
#include "gui/Dialogs/SelectFsDlg.h"
#include "shell/MainMenuFrame.h"
#include "shell/MenuScreens.h"
#include "testkit/city_files.h"
#include "testkit/core_environment.h"
#include "testkit/screen_manager_stub.h"

#include <QCoreApplication>
#include <QDir>
#include <QGraphicsScene>
#include <gmock/gmock.h>

using namespace Shell;
using System::NVComponentBase;
namespace fd = fixtures::datafile;

namespace menus_test {
namespace {

// Keeps the addresses it is asked to open and answers with accepts, so a test can play a device
// that takes links or one that refuses them.
class Opener : public NVComponentBase, public System::IWebOpener {
public:
    Opener() : NVComponentBase("Opener") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<System::IWebOpener>(this);
    }
    void Activate() override {}
    bool OpenUrl(QString address) override
    {
        opened.push_back(address);
        return accepts;
    }
    std::vector<QString> opened;
    bool accepts = true;
};

class Mail : public NVComponentBase, public Mobility::IMailSender {
public:
    Mail() : NVComponentBase("Mail") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Mobility::IMailSender>(this);
    }
    void Activate() override {}
    bool SendMail(const QString& to, const QString& subject, const QString& body) override
    {
        // The three parts are joined so that one comparison checks them all; an empty body leaves
        // a bar at the end, as in "address|subject|".
        sent.push_back(to + "|" + subject + "|" + body);
        return accepts;
    }
    std::vector<QString> sent;
    bool accepts = true;
};

class Manager : public testkit::ScreenManagerStub {
public:
    Manager() : testkit::ScreenManagerStub("Manager", 1) {}
    // Nothing is put on screen and the call returns at once, so the test itself must press the
    // dialog's buttons. The list keeps each dialog until it is cleared.
    void ShowModalDialog(const System::IModalDialogPtr& dialog) override { dialogs.push_back(dialog); }
    std::vector<System::IModalDialogPtr> dialogs;
};

class MenusTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(env.IsValid()); }
    void TearDown() override
    {
        // The components go first, because what they schedule with deleteLater is only freed by
        // the next line; in the other order it could live on into the next test.
        holders.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Registers the component and hands back the same pointer for direct calls. The registration
    // lasts as long as the holder kept in holders, so the pointer must not be used after TearDown
    // has cleared the list.
    template <class T>
    T* Add(T* component)
    {
        holders.push_back(NVComponentBase::Register(component));
        return component;
    }
    // Registers a plain button for one panel, with the id as its caption too. The key sets its
    // place there; buttons with an empty key keep the order of registration.
    void Entry(const std::string& id, const std::string& key, const std::string& panel)
    {
        System::ComponentEntry entry;
        entry.id = id;
        entry.caption = QString::fromStdString(id);
        entry.key = key;
        entry.contextNames = {panel};
        Add(new System::SimpleButton(nullptr, nullptr, entry));
    }
    static std::vector<QString> GridNames(ScreenButtonsGraphicsWidget* grid)
    {
        // Child items come in stacking order, not by their place in the grid, so the map sorts
        // them by button index. Two buttons with the same index would leave a single name.
        std::map<int, QString> byIndex;
        for (QGraphicsItem* child : grid->childItems())
            if (child->type() == ScreenButtonsGraphicsWidget::Button::Type) {
                auto* b = static_cast<ScreenButtonsGraphicsWidget::Button*>(child);
                byIndex[b->Index()] = b->SimpleButton()->Name();
            }
        std::vector<QString> names;
        for (const auto& e : byIndex)
            names.push_back(e.second);
        return names;
    }
    QString WriteCity(const QString& name, const std::u16string& minfo)
    {
        fd::header_values h;
        h.name = u"Town";
        h.fbn = u"Town-1.2";
        h.arch = 4;
        h.bd = 40700;
        h.bvd = 40700;
        h.mpd = 40600;
        h.minfo = minfo;
        const QString path = env.Path(name);
        // EXPECT is used because ASSERT needs a function that returns void; on failure the path is
        // still returned and the test goes on.
        EXPECT_TRUE(testkit::WriteBareCity(path, h));
        return path;
    }
    // Moves a screen to a given state with no context. The tests use 0 to build the contents, 1
    // and 2 in between, and 3 to hide the screen.
    static void Step(System::IScreenFrame* frame, int state)
    {
        frame->SetState(state, System::SwitchFrameContextPtr());
    }

    testkit::CoreEnvironment env;
    std::list<System::ComponentHolderPtr> holders;
};

} // namespace

TEST_F(MenusTest, MineMenuListsItsEntriesByKeyAndRebuildsThemAtEveryVisit)
{
    MineFrame* mine = Add(new MineFrame);
    Add(new SettingsFrame);
    Add(new AboutFrame);
    Entry("bookmarks", "100", "mine_panel");
    std::vector<QString> mainMenu;
    for (const auto& e : SortedEntries("main_menu"))
        mainMenu.push_back(e->Name());
    EXPECT_THAT(mainMenu, ::testing::ElementsAre("mine"));

    QGraphicsScene scene;
    QEvent activate(QEvent::WindowActivate);
    // The scene has no view to activate it, and an inactive scene gives its items no input focus,
    // so the focus checks below need this event.
    QCoreApplication::sendEvent(&scene, &activate);
    scene.addItem(mine->GetWidget());
    mine->GetWidget()->resize(480, 600);
    Step(mine, 0);
    Step(mine, 1);
    EXPECT_THAT(GridNames(mine->Widget()->Grid()), ::testing::ElementsAre("bookmarks", "settings", "about"));
    const System::ScreenOptions o = mine->GetScreenOptions();
    const std::vector<int> options(o.field, o.field + 8);
    EXPECT_THAT(options, ::testing::ElementsAre(1, 1, 1, 1, 1, 1, 1, 1));
    // Index 1 is "settings". It is not the first button, so the check after the return does not
    // pass by merely focusing the first one.
    mine->Widget()->Grid()->SetFocusedIndex(1);
    Step(mine, 2);
    System::PropertyList saved;
    // The state is saved before step 3, because the focused index lives in the widget and that
    // step gives the widget up.
    mine->SaveState(saved);
    Step(mine, 3);
    // Deferred deletes wait for the event loop, which does not run here, so they are sent by hand
    // before the widget is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(mine->Widget()) << "the widget goes when the screen is hidden";

    // Back through the history: new buttons, the same one focused.
    mine->SetParameters(saved);
    scene.addItem(mine->GetWidget());
    mine->GetWidget()->resize(480, 600);
    Step(mine, 0);
    Step(mine, 1);
    EXPECT_EQ(mine->Widget()->Grid()->FocusedIndex(), 1);
    // A scene deletes the items it still holds, and this one is destroyed before TearDown releases
    // the frame, so the widget is taken out first.
    scene.removeItem(mine->GetWidget());
}

TEST_F(MenusTest, SettingsMenuListsTheControlPanelInRegistrationOrder)
{
    SettingsFrame* settings = Add(new SettingsFrame);
    Add(new DirectoriesFrame);
    Entry("map_and_navigation_settings_frame", "", "control_panel");
    // Registered after the map entry though its name sorts before it, so the expected list shows
    // that names play no part in the order.
    Entry("general_settings_frame", "", "control_panel");
    settings->GetWidget()->resize(480, 600);
    Step(settings, 0);
    EXPECT_THAT(GridNames(settings->Widget()->Grid()),
                ::testing::ElementsAre("directories", "map_and_navigation_settings_frame", "general_settings_frame"));
    EXPECT_EQ(settings->GetCaption(), QString("Settings"));
}

TEST_F(MenusTest, KeyboardPageWritesItsSettingOnlyWhenApplied)
{
    Add(new Core::Settings);
    // The keyboard choice is static and could otherwise carry over from an earlier test.
    Core::InputDevices::ResetForTests();
    // The start value is read, not assumed, and the checks use before and !before, so the test
    // holds with either default.
    const bool before = Core::InputDevices::UseSystemKeyboard();
    {
        KeyboardSettingsWidget page;
        EXPECT_EQ(page.GetPriority(), QString("a"));
        EXPECT_EQ(page.SwitchPanel()->Switch()->IsOn(), before);
        page.SwitchPanel()->Switch()->SetOn(!before);
        EXPECT_EQ(Core::InputDevices::UseSystemKeyboard(), before) << "toggling alone changes nothing";
        page.Apply();
        EXPECT_EQ(Core::InputDevices::UseSystemKeyboard(), !before);
        page.SetPriority("B");
        EXPECT_EQ(page.GetPriority(), QString("B"));
    }
    Core::ISettingEntryPtr group = Core::Settings::GetSettingEntry("InputDevices", Core::ISettings::EntrySystem);
    ASSERT_TRUE(group);
    // The fallback passed in is the opposite of the value expected, so a setting that was never
    // stored fails the check; the check after the second page does the same.
    EXPECT_EQ(group->BoolValue("UseSystemKeyboard", before), !before);
    // A page that shows the stored value and is applied unchanged writes nothing.
    group->SetBool("UseSystemKeyboard", before);
    KeyboardSettingsWidget again;
    again.Apply();
    EXPECT_EQ(group->BoolValue("UseSystemKeyboard", !before), before);
    // The value is static, so it is left switched off for the tests that follow.
    Core::InputDevices::SetUseSystemKeyboard(false);
}

TEST_F(MenusTest, AboutShowsTheProgramAndOpensOnlyItsOwnAddresses)
{
    Opener* opener = Add(new Opener);
    Mail* mail = Add(new Mail);
    AboutFrame* about = Add(new AboutFrame);
    Step(about, 0);
    AboutWidget* widget = static_cast<AboutWidget*>(about->GetWidget());
    EXPECT_EQ(widget->Count(), 4) << "no city: version, website, e-mail, copyright";
    EXPECT_TRUE(AboutWidget::VersionText().startsWith("2.1.0"));
    widget->OnWebClick();
    widget->OnCopyrightClick();
    ASSERT_EQ(opener->opened.size(), 2u);
    EXPECT_TRUE(opener->opened[0].startsWith("https://"));
    EXPECT_TRUE(opener->opened[1].startsWith("https://"));
    widget->OnEmailClick();
    ASSERT_EQ(mail->sent.size(), 1u);
    EXPECT_EQ(mail->sent[0], widget->EmailAddress() + "|Corvale mobile|");
    EXPECT_THAT(NVComponentBase::ResolveAll<System::ISimpleButton>("choice_city_init"), ::testing::SizeIs(1));
}

// A link the device does not take (no browser, no mail program) is not
// lost without a word: the user gets the box every failed hand-over shows,
// titled with the address. Without any such service the click stays
// without a box.
TEST_F(MenusTest, AboutSaysSoWhenTheDeviceDoesNotOpenALink)
{
    Manager* manager = Add(new Manager);
    AboutFrame* about = Add(new AboutFrame);
    Step(about, 0);
    AboutWidget* widget = static_cast<AboutWidget*>(about->GetWidget());
    widget->OnWebClick();
    widget->OnEmailClick();
    EXPECT_TRUE(manager->dialogs.empty());

    // The services are added after the widget was built and still get the clicks, so a click looks
    // them up when it happens.
    Opener* opener = Add(new Opener);
    Mail* mail = Add(new Mail);
    opener->accepts = false;
    mail->accepts = false;
    // Each row pairs a click with the address that must title its box; the member function
    // pointers let one loop cover all three links.
    const struct {
        void (AboutWidget::*click)();
        QString address;
    } links[] = {{&AboutWidget::OnWebClick, widget->WebAddress()},
                 {&AboutWidget::OnCopyrightClick, widget->CopyrightAddress()},
                 {&AboutWidget::OnEmailClick, widget->EmailAddress()}};
    for (const auto& link : links) {
        manager->dialogs.clear();
        (widget->*link.click)();
        ASSERT_EQ(manager->dialogs.size(), 1u) << link.address.toStdString();
        auto* box = dynamic_cast<GlassDlg*>(manager->dialogs.front().get());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->Caption(), link.address);
        EXPECT_EQ(box->Widget()->TextPrimitive()->Text(), System::NotAvailableText());
    }
    EXPECT_EQ(opener->opened.size(), 2u);
    ASSERT_EQ(mail->sent.size(), 1u);

    // Taken by the device: no box.
    opener->accepts = true;
    mail->accepts = true;
    manager->dialogs.clear();
    widget->OnWebClick();
    widget->OnEmailClick();
    EXPECT_TRUE(manager->dialogs.empty());
}

TEST_F(MenusTest, AboutAndCreditsFollowTheOpenCity)
{
    Core::DataFile* dataFile = Add(new Core::DataFile);
    Add(new Core::Settings);
    AboutFrame* about = Add(new AboutFrame);
    PelloranFrame* credits = Add(new PelloranFrame);
    EXPECT_EQ(NVComponentBase::Resolve<PelloranFrame>().get(), credits);
    // Credits are text from the city file: shown as it is, markup included.
    ASSERT_EQ(dataFile->OpenDataFile(WriteCity("town.nvdat", u"<b>Maps</b> & data")), 1);
    Step(about, 0);
    AboutWidget* widget = static_cast<AboutWidget*>(about->GetWidget());
    ASSERT_EQ(widget->Count(), 6);
    auto* database = widget->ItemAt(1)->findChild<DoubleLineTextPanelPrimitive*>();
    ASSERT_TRUE(database);
    EXPECT_EQ(database->SecondText(), QString("Town (June 2011, v1.2)"));
    EXPECT_TRUE(qobject_cast<GraphicImageTextButton*>(widget->ItemAt(5)));

    Step(credits, 0);
    auto* list = static_cast<PelloranWidget*>(credits->GetWidget());
    ASSERT_EQ(list->Count(), 1);
    auto* text = qobject_cast<GraphicsTextPrimitive*>(list->ItemAt(0));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Text(), QString("<b>Maps</b> & data"));
    text->LayoutText(QSizeF(200, 100), false);
    // With automatic detection Qt would take the <b> for rich text and hide the tags; as plain
    // text they are drawn as characters.
    EXPECT_EQ(text->PreparedText().textFormat(), Qt::PlainText);
    Step(credits, 3);
    dataFile->CloseDataFile();
    // The frame reads the city again at step 0, so the same frame goes from one item to none once
    // the file is closed. The widget is fetched anew, as list dates from before the hide.
    Step(credits, 0);
    EXPECT_EQ(static_cast<PelloranWidget*>(credits->GetWidget())->Count(), 0);
}

TEST_F(MenusTest, FoldersAreWrittenWhenTheScreenHidesAndAChoiceShowsAtOnce)
{
    Core::Settings* settings = Add(new Core::Settings);
    DirectoriesFrame* frame = Add(new DirectoriesFrame);
    EXPECT_EQ(frame->GetBackCaption(), QString("OK"));
    Step(frame, 0);
    DirsWidget* widget = frame->Widget();
    ASSERT_TRUE(widget);
    const QString home = settings->GetHomeDir();
    EXPECT_EQ(widget->HomeFolder(), home);
    EXPECT_EQ(widget->HomeButton()->Text(), home);
    const QString chosen = env.Path("cities");
    QDir().mkpath(chosen);
    widget->OnCityDirSelected(chosen);
    EXPECT_EQ(widget->CityButton()->Text(), chosen);
    Core::ISettingEntryPtr core = Core::Settings::GetSettingEntry("Core", Core::ISettings::EntryUser);
    EXPECT_TRUE(core->StringValue("CityDir").isEmpty()) << "nothing is written before the screen hides";
    Step(frame, 3);
    EXPECT_EQ(core->StringValue("CityDir"), chosen);
    EXPECT_EQ(core->StringValue("HomeDir"), home) << "the unchanged ones are written too";
    EXPECT_FALSE(core->StringValue("TempDir").isEmpty());
    EXPECT_EQ(settings->GetCityDir(), chosen);
}

TEST_F(MenusTest, FolderChooserStartsAtTheRowsFolderAndOnlyAChoiceChangesIt)
{
    Manager* manager = Add(new Manager);
    Add(new Core::Settings);
    DirectoriesFrame* frame = Add(new DirectoriesFrame);
    Step(frame, 0);
    DirsWidget* widget = frame->Widget();
    const QString temp = widget->TempFolder();
    widget->OnTempDir();
    ASSERT_EQ(manager->dialogs.size(), 1u);
    SelectDirDlg* chooser = dynamic_cast<SelectDirDlg*>(manager->dialogs[0].get());
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->Caption(), QString("Select temp folder"));
    // The row holds the path with native separators while QDir uses forward slashes, so the
    // chooser's path is converted before comparing.
    EXPECT_EQ(QDir::toNativeSeparators(chooser->CurrentFolder().absolutePath()), temp);
    EXPECT_EQ(chooser->ButtonText(System::IModalDialog::RightButton), QString("Apply"));
    chooser->EmitButtonClicked(System::IModalDialog::LeftButton);
    EXPECT_EQ(widget->TempFolder(), temp) << "Cancel leaves the row";
    // Each click makes a new chooser, so the second one is at index 1 and the cancelled one stays
    // at index 0.
    widget->OnTempDir();
    ASSERT_EQ(manager->dialogs.size(), 2u);
    SelectDirDlg* second = dynamic_cast<SelectDirDlg*>(manager->dialogs[1].get());
    second->ChangeDir(env.Path());
    second->EmitButtonClicked(System::IModalDialog::RightButton);
    EXPECT_EQ(widget->TempFolder(), QDir::toNativeSeparators(QDir(env.Path()).absolutePath()));
    EXPECT_EQ(widget->TempButton()->Text(), widget->TempFolder());
    // The choosers are released here while the components they were used with are still
    // registered, and the deferred deletes run before TearDown.
    manager->dialogs.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace menus_test
