// The personal settings screens and their page list, with pages of test
// contributions; and pictures of both screens with the real keyboard,
// network and GPS pages.
#include "BookmarksTestSupport.h"

#include "GuiTestSupport.h"
#include "bookmarks/SettingsScreens.h"
#include "core/SettingsFormat.h"
#include "gui/Basic/Backgrounds.h"
#include "gui/Basic/FontManager.h"
#include "gui/Basic/ImageManager.h"
#include "gui/Buttons/SimpleButton.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "location/LocationSettingsWidget.h"
#include "network/HttpTypes.h"
#include "network/NetworkSettings.h"
#include "shell/MenuScreens.h"
#include "testkit/skin_pack.h"

#include <QDir>
#include <QGraphicsScene>
#include <QPainter>
#include <QPointer>
#include <QTextCodec>
#include <QTimer>

using namespace BookmarksTest;

namespace settings_screens_test {

// Every Apply, in order, as "<page name>".
QStringList& Applied()
{
    // One list serves all pages and all tests in the process, so it outlives the pages that write
    // to it. A test that needs a clean start relies on SetUp or on its own clear().
    static QStringList applied;
    return applied;
}

// A page that stores no settings: Apply only appends its name to Applied(), so a test can read
// which pages were stored, how often and in what order. It is both the widget and the settings
// interface, which is why GetWidget returns the object itself.
class Page : public GraphicsPanelPrimitive, public Mine::ISettingsWidget {
public:
    Page(const QString& name, const QString& priority) : GraphicsPanelPrimitive(Qt::Vertical), name_(name), priority_(priority)
    {
        AddItem(new GraphicsTextPrimitive(name, GraphicsTextPrimitive::DefaultFlags), StretchPreferred);
    }
    QGraphicsWidget* GetWidget() override { return this; }
    void Apply() override { Applied() << name_; }
    QString GetPriority() const override { return priority_; }

private:
    QString name_, priority_;
};

// A contribution under one member name that makes pages of a name and key,
// or none.
class Member : public System::NVComponentBase, public Mine::ISettingsMember {
public:
    // The member argument picks the screen whose list asks for the page, name is the text shown
    // and logged by Apply, and priority is the sort key. With declines set, the contribution is
    // still registered and asked but hands back a null page.
    Member(const std::string& member, const QString& name, const QString& priority, bool declines = false)
        : System::NVComponentBase("Member"), member_(member), name_(name), priority_(priority), declines_(declines)
    {
    }
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterfaceAndNames<Mine::ISettingsMember>(this, {member_});
    }
    void Activate() override {}
    Mine::ISettingsWidgetPtr CreateSettingsWidget(const std::string&) override
    {
        // Counted before the decline check, so a refused request counts too. A test can then tell
        // "asked and declined" from "never asked".
        ++made;
        if (declines_)
            return Mine::ISettingsWidgetPtr();
        // A new Page for each call, none kept here, so made equals the number of pages handed out
        // unless the member declines.
        return Mine::MakeSettingsPage(new Page(name_, priority_));
    }
    int made = 0;

private:
    std::string member_;
    QString name_, priority_;
    bool declines_;
};

// The real pages of the shell and the network module, as their owners make them.
class RealPages : public System::NVComponentBase, public Mine::ISettingsMember {
public:
    // One instance contributes one page: the network page when true, the keyboard page when false.
    // Showing both on General takes two instances.
    explicit RealPages(bool network) : System::NVComponentBase("RealPages"), network_(network) {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterfaceAndNames<Mine::ISettingsMember>(this, {"general_settings"});
    }
    void Activate() override {}
    Mine::ISettingsWidgetPtr CreateSettingsWidget(const std::string&) override
    {
        if (!network_)
            return Mine::MakeSettingsPage(new Shell::KeyboardSettingsWidget());
        return Mine::MakeSettingsPage(new Network::NetworkSettingsWidget());
    }

private:
    bool network_;
};

// The real GPS page on the Map and Navigation screen.
class LocationPage : public System::NVComponentBase, public Mine::ISettingsMember {
public:
    LocationPage() : System::NVComponentBase("LocationPage") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterfaceAndNames<Mine::ISettingsMember>(this, {"map_and_navigation_settings"});
    }
    void Activate() override {}
    Mine::ISettingsWidgetPtr CreateSettingsWidget(const std::string&) override
    {
        return Mine::MakeSettingsPage(new Location::LocationSettingsWidget());
    }
};

// Registers both screens and gives their widgets one scene. Tests drive a frame by its state
// numbers: 0 appearing, 1 shown, 2 disappearing, 3 hidden.
class SettingsScreensTest : public BookmarksFixture {
protected:
    void SetUp() override
    {
        BookmarksFixture::SetUp();
        Applied().clear();
        // The frames exist before any test adds its contributions. That works because a frame asks
        // for its pages when it is shown, not when it is made, so members must be added before
        // Show or Visit.
        mapFrame_ = Add(new Mine::MapAndNavigationSettingsFrame);
        general_ = Add(new Mine::GeneralSettingsFrame);
    }
    void TearDown() override
    {
        scene_.clear();
        // No event loop runs at this point, so deleteLater requests would stay queued. Sending
        // them by type deletes those objects now, before the base fixture takes its own
        // surroundings down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BookmarksFixture::TearDown();
    }
    void Show(System::ScreenFrame* frame)
    {
        QGraphicsWidget* widget = frame->GetWidget();
        // On a second visit the widget is already in the scene, and adding it again would only
        // draw a Qt warning.
        if (!widget->scene())
            scene_.addItem(widget);
        widget->setGeometry(0, 0, 240, 320);
        frame->SetState(0, System::SwitchFrameContextPtr());
        frame->SetState(1, System::SwitchFrameContextPtr());
    }
    // Takes the screen through the states, as the screen manager does.
    void Visit(System::ScreenFrame* frame, const std::vector<int>& states)
    {
        QGraphicsWidget* widget = frame->GetWidget();
        if (!widget->scene())
            scene_.addItem(widget);
        widget->setGeometry(0, 0, 240, 320);
        // An empty list of states puts the widget in the scene but never starts the frame, which
        // is the "never shown" case.
        for (int state : states)
            frame->SetState(state, System::SwitchFrameContextPtr());
    }
    // Ends the event loop as closing the program's window does.
    static void CloseProgram()
    {
        // The quit must be queued before exec() and delivered inside it, since quit() has no
        // effect while no loop runs. As exec() ends, Qt emits aboutToQuit, as it does when the
        // real program closes.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
    }
    // Returns the keys of the pages in list order, not their names: a page named "map" with
    // priority "b" appears here as "b".
    static QStringList Shown(Mine::SettingsWidget* list)
    {
        QStringList names;
        for (const auto& page : list->Pages())
            names << page.first;
        return names;
    }

    Mine::MapAndNavigationSettingsFrame* mapFrame_ = nullptr;
    Mine::GeneralSettingsFrame* general_ = nullptr;
    // Same size as the screens and the pictures, so one scene unit is one pixel when rendered.
    QGraphicsScene scene_{0, 0, 240, 320};
};

} // namespace settings_screens_test

using namespace settings_screens_test;

TEST_F(SettingsScreensTest, PagesAreOrderedByKeyAndTheFirstOfAKeyWins)
{
    // Added out of order on purpose: f, b, b, then a declined a. Four contributions leave two
    // rows, because the second b shares a key and the null page gives no row, so the keys read b,
    // f.
    Add(new Member("map_and_navigation_settings", "location", "f"));
    Add(new Member("map_and_navigation_settings", "map", "b"));
    Add(new Member("map_and_navigation_settings", "second map", "b"));
    auto* declining = Add(new Member("map_and_navigation_settings", "none", "a", true));
    // Registered under the other screen's name, so it must not turn up in this list.
    Add(new Member("general_settings", "keyboard", "a"));
    Show(mapFrame_);
    Mine::SettingsWidget* list = mapFrame_->PageList();
    ASSERT_TRUE(list);
    EXPECT_EQ(Shown(list), (QStringList{"b", "f"}));
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(declining->made, 1);
    // Rows in key order: the map page above the location page.
    EXPECT_EQ(dynamic_cast<Mine::ISettingsWidget*>(list->ItemAt(0))->GetPriority(), QStringLiteral("b"));
    // Filled twice: each page once.
    list->Fill();
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(mapFrame_->GetCaption(), QStringLiteral("Map and Navigation"));
    EXPECT_EQ(mapFrame_->GetBackCaption(), QStringLiteral("OK"));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(mapFrame_->GetScreenOptions()[i], 1);
}

TEST_F(SettingsScreensTest, EachScreenStoresAtItsOwnTransitionAndMakesNewPagesNextTime)
{
    auto* map = Add(new Member("map_and_navigation_settings", "map", "b"));
    // Added before the keyboard page but with the later key, so the expected order "keyboard",
    // "network" below comes from the keys a and c and not from the order of adding.
    Add(new Member("general_settings", "network", "c"));
    Add(new Member("general_settings", "keyboard", "a"));

    Show(mapFrame_);
    mapFrame_->SetState(2, System::SwitchFrameContextPtr());
    EXPECT_EQ(Applied(), QStringList{"map"}) << "stored as it starts to disappear";
    mapFrame_->SetState(3, System::SwitchFrameContextPtr());
    // Still a single entry: reaching state 3 must not store the pages a second time.
    EXPECT_EQ(Applied(), QStringList{"map"});
    EXPECT_FALSE(mapFrame_->PageList()) << "the page list goes with the hiding";

    Applied().clear();
    Show(general_);
    general_->SetState(2, System::SwitchFrameContextPtr());
    // General holds its pages back at state 2, where the other screen has already stored them.
    EXPECT_TRUE(Applied().isEmpty());
    general_->SetState(3, System::SwitchFrameContextPtr());
    EXPECT_EQ(Applied(), (QStringList{"keyboard", "network"})) << "after hiding, in the order shown";

    // The next visit asks for new pages.
    Show(mapFrame_);
    EXPECT_EQ(map->made, 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Closing the program leaves the screen shown: its pages are stored when the
// event loop ends, once per visit, whatever the state of the screen was.
TEST_F(SettingsScreensTest, ClosingTheProgramStoresTheShownPagesOnce)
{
    Add(new Member("map_and_navigation_settings", "map", "b"));
    Add(new Member("general_settings", "keyboard", "a"));
    // Each row gives the states visited before the close and the pages that the close alone must
    // store.
    const struct {
        const char* what;
        bool general;
        std::vector<int> states;
        QStringList storedAtClose;
    } cases[] = {
        {"Map and Navigation shown", false, {0, 1}, {"map"}},
        {"General shown", true, {0, 1}, {"keyboard"}},
        {"Map and Navigation appearing", false, {0}, {"map"}},
        {"General appearing", true, {0}, {"keyboard"}},
        // Map and Navigation stored as it began to disappear; General not yet.
        {"Map and Navigation disappearing", false, {0, 1, 2}, {}},
        {"General disappearing", true, {0, 1, 2}, {"keyboard"}},
        {"Map and Navigation left", false, {0, 1, 2, 3}, {}},
        {"General left", true, {0, 1, 2, 3}, {}},
        {"Map and Navigation never shown", false, {}, {}},
    };
    for (const auto& c : cases) {
        // The two frame types differ, so one branch is cast to the common base to give the
        // conditional a single type.
        System::ScreenFrame* frame = c.general ? static_cast<System::ScreenFrame*>(general_) : mapFrame_;
        Visit(frame, c.states);
        // Drops what the visit itself stored. For {0, 1, 2} on Map and Navigation, "map" was
        // logged at state 2 and is cleared here, so the close must add nothing.
        Applied().clear();
        CloseProgram();
        EXPECT_EQ(Applied(), c.storedAtClose) << c.what;
        // A switch that ends after the loop has stored nothing twice.
        Applied().clear();
        // The frames are reused by later rows, so each is left hidden here. A frame stopped at 0
        // goes straight to 2 and 3 without having been shown.
        if (frame->State() != System::ScreenFrame::StateHidden) {
            frame->SetState(2, System::SwitchFrameContextPtr());
            frame->SetState(3, System::SwitchFrameContextPtr());
        }
        EXPECT_TRUE(Applied().isEmpty()) << c.what;
        CloseProgram();
        EXPECT_TRUE(Applied().isEmpty()) << c.what << ": stored again after the screen was left";
    }
}

// The real network page on General: the choice shown when the program
// closes is the one stored.
TEST_F(SettingsScreensTest, ClosingTheProgramStoresTheNetworkPageShownOnGeneral)
{
    Add(new RealPages(true));
    Core::ISettingEntryPtr network = Core::Settings::GetSettingEntry(QStringLiteral("Network"), Core::ISettings::EntryUser);
    ASSERT_TRUE(network);
    // Written before the visit, because the page takes its first choice from this entry. Starting
    // from Auto makes the later change to Never visible in the stored value.
    network->SetInt(QStringLiteral("ConnectionPermission"), Network::PermissionAuto);
    Visit(general_, {0, 1});
    ASSERT_EQ(general_->PageList()->Pages().size(), 1u);
    auto* page = dynamic_cast<Network::NetworkSettingsWidget*>(general_->PageList()->Pages().begin()->second.get());
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->AutoRadio()->IsChecked());
    page->ForbiddenRadio()->SetChecked(true);
    CloseProgram();
    EXPECT_EQ(network->IntValue(QStringLiteral("ConnectionPermission"), 0), int(Network::PermissionNever));
}

TEST_F(SettingsScreensTest, WithoutContributionsTheListIsEmptyAndStoresNothing)
{
    Show(general_);
    EXPECT_EQ(general_->PageList()->Count(), 0);
    general_->SetState(2, System::SwitchFrameContextPtr());
    general_->SetState(3, System::SwitchFrameContextPtr());
    EXPECT_TRUE(Applied().isEmpty());
    // A list that was never filled and belongs to no screen: Apply must cope with having no pages.
    Mine::SettingsWidget never("general_settings");
    never.Apply();
    EXPECT_TRUE(Applied().isEmpty());
}

TEST_F(SettingsScreensTest, TheSettingsMenuOffersBothScreens)
{
    auto buttons = System::NVComponentBase::ResolveList<System::ISimpleButton>("control_panel");
    QStringList captions;
    for (const auto& b : buttons)
        captions << b->Caption() + QStringLiteral("/") + b->ShortCaption();
    // Sorted so that the check does not depend on the order in which the buttons are resolved.
    captions.sort();
    EXPECT_EQ(captions, (QStringList{"General/GENERAL", "Map and Navigation/MAP AND NAVIGATION"}));
    EXPECT_TRUE(System::NVComponentBase::Resolve<Mine::MapAndNavigationSettingsFrame>());
    EXPECT_TRUE(System::NVComponentBase::Resolve<Mine::GeneralSettingsFrame>());
}

TEST_F(SettingsScreensTest, ScreenshotsOfBothScreens)
{
    if (!testkit::HasSkinPack())
        GTEST_SKIP() << "the build makes KeloMobile.nvres";
    ASSERT_TRUE(testkit::RegisterSkinPack());
    Core::SizeClassName = QStringLiteral("size300");
    {
        // The block bounds the life of the theme and the three managers: they go at its end,
        // before the skin pack is unregistered below.
        GuiTest::ScopedTheme theme(Core::ThemePtr(new Core::Theme(
            QStringLiteral("tarnmobile:/size300/TarnMobile/Theme.conf"), SettingsFormat::Register(),
            QTextCodec::codecForName("UTF-8"))));
        auto images = System::NVComponentBase::Register(new System::ImageManager(QString()));
        auto backgrounds = System::NVComponentBase::Register(new System::BackgroundManager);
        auto fonts = System::NVComponentBase::Register(new System::FontManager);
        Add(new RealPages(true));
        Add(new RealPages(false));
        Add(new Member("map_and_navigation_settings", "Map page (stand-in)", "b"));
        Add(new LocationPage);
        // KELO_SCREENS_DIR names another folder for the pictures.
        const QString dir = qEnvironmentVariableIsEmpty("KELO_SCREENS_DIR")
                                ? QStringLiteral(KELO_BINARY_DIR "/screens-book")
                                : QString::fromLocal8Bit(qgetenv("KELO_SCREENS_DIR"));
        QDir().mkpath(dir);
        const std::pair<System::ScreenFrame*, const char*> screens[] = {{general_, "settings-general.png"},
                                                                        {mapFrame_, "settings-map-and-navigation.png"}};
        for (const auto& s : screens) {
            Show(s.first);
            // Handling one event can post others, such as layout requests, so several rounds let
            // the screen settle before it is drawn.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            QImage shot(240, 320, QImage::Format_ARGB32);
            // A new QImage has uninitialised pixels, so it needs a background before anything is
            // painted on it.
            shot.fill(Qt::white);
            {
                // The inner block ends the painter before the image is saved.
                QPainter painter(&shot);
                scene_.render(&painter, QRectF(0, 0, 240, 320), QRectF(0, 0, 240, 320));
            }
            EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + QLatin1String(s.second), "PNG"));
            // Both screens use the same rectangle of one scene, so each is taken through leaving,
            // and its deferred deletes are run, before the next is shown. Its pages' Apply runs on
            // the way, as on a real visit.
            s.first->SetState(2, System::SwitchFrameContextPtr());
            s.first->SetState(3, System::SwitchFrameContextPtr());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // The widgets must go while the theme and managers still exist; TearDown would clear the
        // scene only after this block has destroyed them.
        scene_.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The picture cache is emptied before the skin pack is unregistered, so no picture drawn with
    // this skin is left for later tests.
    System::DrawnPictureCache::Clear();
    testkit::UnregisterSkinPack();
}
