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
#include "network/NetworkSettings.h"
#include "shell/MenuScreens.h"
#include "testkit/skin_pack.h"

#include <QDir>
#include <QGraphicsScene>
#include <QPainter>
#include <QPointer>
#include <QTextCodec>

using namespace BookmarksTest;

namespace settings_screens_test {

// Every Apply, in order, as "<page name>".
QStringList& Applied()
{
    static QStringList applied;
    return applied;
}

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
        ++made;
        if (declines_)
            return Mine::ISettingsWidgetPtr();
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

class SettingsScreensTest : public BookmarksFixture {
protected:
    void SetUp() override
    {
        BookmarksFixture::SetUp();
        Applied().clear();
        mapFrame_ = Add(new Mine::MapAndNavigationSettingsFrame);
        general_ = Add(new Mine::GeneralSettingsFrame);
    }
    void TearDown() override
    {
        scene_.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BookmarksFixture::TearDown();
    }
    void Show(System::ScreenFrame* frame)
    {
        QGraphicsWidget* widget = frame->GetWidget();
        if (!widget->scene())
            scene_.addItem(widget);
        widget->setGeometry(0, 0, 240, 320);
        frame->SetState(0, System::SwitchFrameContextPtr());
        frame->SetState(1, System::SwitchFrameContextPtr());
    }
    static QStringList Shown(Mine::SettingsWidget* list)
    {
        QStringList names;
        for (const auto& page : list->Pages())
            names << page.first;
        return names;
    }

    Mine::MapAndNavigationSettingsFrame* mapFrame_ = nullptr;
    Mine::GeneralSettingsFrame* general_ = nullptr;
    QGraphicsScene scene_{0, 0, 240, 320};
};

} // namespace settings_screens_test

using namespace settings_screens_test;

TEST_F(SettingsScreensTest, PagesAreOrderedByKeyAndTheFirstOfAKeyWins)
{
    Add(new Member("map_and_navigation_settings", "location", "f"));
    Add(new Member("map_and_navigation_settings", "map", "b"));
    Add(new Member("map_and_navigation_settings", "second map", "b"));
    auto* declining = Add(new Member("map_and_navigation_settings", "none", "a", true));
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
    Add(new Member("general_settings", "network", "c"));
    Add(new Member("general_settings", "keyboard", "a"));

    Show(mapFrame_);
    mapFrame_->SetState(2, System::SwitchFrameContextPtr());
    EXPECT_EQ(Applied(), QStringList{"map"}) << "stored as it starts to disappear";
    mapFrame_->SetState(3, System::SwitchFrameContextPtr());
    EXPECT_EQ(Applied(), QStringList{"map"});
    EXPECT_FALSE(mapFrame_->PageList()) << "the page list goes with the hiding";

    Applied().clear();
    Show(general_);
    general_->SetState(2, System::SwitchFrameContextPtr());
    EXPECT_TRUE(Applied().isEmpty());
    general_->SetState(3, System::SwitchFrameContextPtr());
    EXPECT_EQ(Applied(), (QStringList{"keyboard", "network"})) << "after hiding, in the order shown";

    // The next visit asks for new pages.
    Show(mapFrame_);
    EXPECT_EQ(map->made, 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(SettingsScreensTest, WithoutContributionsTheListIsEmptyAndStoresNothing)
{
    Show(general_);
    EXPECT_EQ(general_->PageList()->Count(), 0);
    general_->SetState(2, System::SwitchFrameContextPtr());
    general_->SetState(3, System::SwitchFrameContextPtr());
    EXPECT_TRUE(Applied().isEmpty());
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
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            QImage shot(240, 320, QImage::Format_ARGB32);
            shot.fill(Qt::white);
            {
                QPainter painter(&shot);
                scene_.render(&painter, QRectF(0, 0, 240, 320), QRectF(0, 0, 240, 320));
            }
            EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + QLatin1String(s.second), "PNG"));
            s.first->SetState(2, System::SwitchFrameContextPtr());
            s.first->SetState(3, System::SwitchFrameContextPtr());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        scene_.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    System::DrawnPictureCache::Clear();
    testkit::UnregisterSkinPack();
}
