// The bookmark list and removal screens, offscreen, over the real settings
// store; a picture of the list is saved for a look.
#include "BookmarksTestSupport.h"

#include "GuiTestSupport.h"
#include "MouseSupport.h"
#include "bookmarks/BookmarkPanels.h"
#include "bookmarks/MineScreens.h"
#include "core/SettingsFormat.h"
#include "gui/Basic/Backgrounds.h"
#include "gui/Basic/FontManager.h"
#include "gui/Basic/ImageManager.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "testkit/skin_pack.h"

#include <QDir>
#include <QGraphicsScene>
#include <QPainter>
#include <QTest>
#include <QTextCodec>

using namespace BookmarksTest;

namespace screens_test {

class ScreensTest : public BookmarksFixture {
protected:
    void SetUp() override
    {
        BookmarksFixture::SetUp();
        items_ = Add(new Mine::MineItemsFrame);
        remove_ = Add(new Mine::MineRemoveFrame);
        manager_ = AddManager();
        Add(new Mine::GraphicsActiveObjectFactoryBookmark);
    }
    void TearDown() override
    {
        scene_.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BookmarksFixture::TearDown();
    }
    // Stores a bookmark of place id made at the given second.
    void Store(const char* key, const char* name, int seconds, int place)
    {
        Group()->SetString(QString::fromLatin1(key) + QStringLiteral("/StableString"),
                           QStringLiteral("bookmark|%1|%2|%3|bm_place|%4")
                               .arg(QLatin1String(key), QString::fromUtf8(name))
                               .arg(seconds)
                               .arg(place));
    }
    // The context that the "Mine" menu entry hands over.
    System::PropertyList MenuContext()
    {
        System::ScreenActivatorButton* entry = nullptr;
        (void)entry;
        System::PropertyList p;
        p.Set<int>("subsection_obj_type_id", Mine::Bookmark::ClassId());
        p.Set<QString>("caption", QStringLiteral("Bookmarks"));
        p.Set<QString>("remove_caption", QStringLiteral("Remove bookmarks"));
        p.Set<QString>("empty_text", QStringLiteral("You don't have any bookmarks at the moment."));
        return p;
    }
    // Shows the screen on the scene and waits until its list has n rows.
    Mine::MineGraphicsWidget* Show(System::ScreenFrame* frame, const System::PropertyList& p, int rows)
    {
        QGraphicsWidget* widget = frame->GetWidget();
        if (!widget->scene())
            scene_.addItem(widget);
        widget->setGeometry(0, 0, 240, 320);
        frame->RestoreState(p);
        frame->SetState(0, System::SwitchFrameContextPtr());
        frame->SetState(1, System::SwitchFrameContextPtr());
        auto* list = dynamic_cast<Mine::MineGraphicsWidget*>(frame->GetWidget());
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->Count() == rows; }, 5000)) << list->Count();
        QCoreApplication::processEvents();
        return list;
    }
    static QStringList RowNames(Mine::MineGraphicsWidget* list)
    {
        QStringList names;
        for (int i = 0; i < list->Count(); ++i) {
            auto* row = dynamic_cast<IGraphicsActiveObject*>(list->ItemAt(i));
            names << (row && row->GetActiveObject() ? row->GetActiveObject()->Caption() : QStringLiteral("?"));
        }
        return names;
    }
    void Hide(System::ScreenFrame* frame)
    {
        frame->SetState(2, System::SwitchFrameContextPtr());
        frame->SetState(3, System::SwitchFrameContextPtr());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Mine::MineItemsFrame* items_ = nullptr;
    Mine::MineRemoveFrame* remove_ = nullptr;
    Mine::BookmarkManager* manager_ = nullptr;
    QGraphicsScene scene_{0, 0, 240, 320};
};

} // namespace screens_test

using namespace screens_test;

TEST_F(ScreensTest, TheMenuEntryOpensTheListWithTheBookmarkContext)
{
    auto buttons = System::NVComponentBase::ResolveList<System::ISimpleButton>("mine_panel");
    System::ScreenActivatorButton* entry = nullptr;
    for (const auto& b : buttons)
        if (b->Name() == QStringLiteral("bookmarks"))
            entry = dynamic_cast<System::ScreenActivatorButton*>(b.get());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Caption(), QStringLiteral("Bookmark"));
    EXPECT_EQ(entry->ShortCaption(), QStringLiteral("BOOKMARK"));
    EXPECT_EQ(entry->Key(), "100");
    ASSERT_TRUE(entry->ActivateScreen());
    ASSERT_EQ(screens_->switches.size(), 1u);
    const auto& s = screens_->switches[0];
    EXPECT_EQ(s.frame.get(), static_cast<System::IScreenFrame*>(items_));
    EXPECT_EQ(s.parameters.GetOr<int>("subsection_obj_type_id", 0), Mine::Bookmark::ClassId());
    EXPECT_EQ(s.parameters.GetOr<QString>("caption", QString()), QStringLiteral("Bookmarks"));
    EXPECT_EQ(s.parameters.GetOr<QString>("remove_caption", QString()), QStringLiteral("Remove bookmarks"));
    const QString help = s.parameters.GetOr<QString>("empty_text", QString());
    EXPECT_EQ(help.count(QLatin1Char('\n')), 7);
    EXPECT_TRUE(help.endsWith(QStringLiteral("4. Select \"Add bookmark\".")));
    EXPECT_TRUE(help.contains(QStringLiteral("map objects \n4.")));
}

TEST_F(ScreensTest, AnEmptyListShowsTheHelpTextAndNoRemoveButton)
{
    auto* list = Show(items_, MenuContext(), 1);
    auto* text = dynamic_cast<GraphicsTextPrimitive*>(list->ItemAt(0));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Text(), QStringLiteral("You don't have any bookmarks at the moment."));
    EXPECT_FALSE(items_->RemoveButton());
    EXPECT_EQ(items_->GetCaption(), QStringLiteral("Bookmarks"));
}

TEST_F(ScreensTest, TheListFillsAsynchronouslyNewestFirstAndRemovesTheSelected)
{
    Store("1", "Old bakery", 1000, 1);
    Store("2", "Newest cafe", 3000, 2);
    Store("3", "Middle museum", 2000, 3);
    auto* list = Show(items_, MenuContext(), 3);
    EXPECT_EQ(RowNames(list), (QStringList{"Newest cafe", "Middle museum", "Old bakery"}));
    ASSERT_TRUE(items_->RemoveButton());
    EXPECT_EQ(items_->RemoveButton()->ShortCaption(), QStringLiteral("REMOVE"));
    // A row shows the name and the target's description.
    auto* row = dynamic_cast<ActiveObjectButton*>(list->ItemAt(0));
    ASSERT_TRUE(row);
    auto* panel = dynamic_cast<Mine::GraphicsBookmarkPanel*>(row->ListPanel());
    ASSERT_TRUE(panel);

    // "REMOVE" passes the class, the caption and the scroll position only.
    items_->OnButtonRemove();
    ASSERT_EQ(screens_->switches.size(), 1u);
    System::PropertyList p = screens_->switches[0].parameters;
    EXPECT_EQ(p.GetOr<int>("subsection_obj_type_id", 0), Mine::Bookmark::ClassId());
    EXPECT_EQ(p.GetOr<QString>("remove_caption", QString()), QStringLiteral("Remove bookmarks"));
    EXPECT_TRUE(p.Has<int>("offset"));
    EXPECT_FALSE(p.Has<QString>("caption"));
    EXPECT_FALSE(p.Has<QString>("empty_text"));
    System::PropertyList saved;
    items_->SaveState(saved);
    Hide(items_);

    // In the removal screen: select two rows with the select key, one twice.
    auto* removal = Show(remove_, p, 3);
    EXPECT_EQ(remove_->GetCaption(), QStringLiteral("Remove bookmarks"));
    EXPECT_EQ(remove_->GetScreenOptions()[6], 0);
    QCoreApplication::processEvents();
    removal->ForceLayout(true);
    auto select = [&](int index) {
        QGraphicsWidget* r = removal->ItemAt(index);
        // The select key on the focused row, as the user's keypad gives it.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        scene_.sendEvent(r, &key);
        QCoreApplication::processEvents();
    };
    select(0);
    EXPECT_EQ(remove_->GetScreenOptions()[6], 1);
    EXPECT_TRUE(dynamic_cast<GraphicsButtonPrimitive*>(removal->ItemAt(0))->IsChecked());
    select(0);
    EXPECT_EQ(remove_->GetScreenOptions()[6], 0) << "selected and deselected";
    select(0);
    select(2);
    EXPECT_EQ(remove_->GetScreenOptions()[6], 1);
    remove_->OnButtonRemove();
    EXPECT_EQ(screens_->backs, 1);
    QStringList left = Group()->ChildGroups();
    EXPECT_EQ(left, QStringList{"3"});
    Hide(remove_);

    // Back in the list, rebuilt from its saved state: one left.
    list = Show(items_, saved, 1);
    EXPECT_EQ(RowNames(list), QStringList{"Middle museum"});
}

TEST_F(ScreensTest, ScreenshotOfTheBookmarkList)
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
        Store("1", "Old bakery", 1000, 1);
        Store("2", "Newest cafe", 3000, 2);
        Store("3", "Музей города", 2000, 3);
        Show(items_, MenuContext(), 3);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QImage shot(240, 320, QImage::Format_ARGB32);
        shot.fill(Qt::white);
        {
            QPainter painter(&shot);
            scene_.render(&painter, QRectF(0, 0, 240, 320), QRectF(0, 0, 240, 320));
        }
        const QString dir = QStringLiteral("/work/wt/screens-book");
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/bookmark-list.png"), "PNG"));
        scene_.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    System::DrawnPictureCache::Clear();
    testkit::UnregisterSkinPack();
}
