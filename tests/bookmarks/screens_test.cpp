// The bookmark list and removal screens, offscreen, over the real settings
// store; a picture of the list is saved for a look.
#include "BookmarksTestSupport.h"

#include "GuiTestSupport.h"
#include "MouseSupport.h"
#include "bookmarks/BookmarkPanels.h"
#include "bookmarks/MineScreens.h"
#include "core/InputDevices.h"
#include "core/SettingsFormat.h"
#include "gui/Basic/Backgrounds.h"
#include "gui/Basic/FontManager.h"
#include "gui/Basic/ImageManager.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "platform/registry.h"
#include "shell/MainSceneViewManager.h"
#include "testkit/skin_pack.h"

#include <QDir>
#include <QGraphicsScene>
#include <QAnimationDriver>
#include <QPainter>
#include <QSettings>
#include <QThread>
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
        Mine::MineGraphicsWidget* list = Open(frame, p);
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->Count() == rows; }, 5000)) << list->Count();
        QCoreApplication::processEvents();
        return list;
    }
    // Stores n bookmarks in one write: bookmark i (key i + 1) is made at
    // second 1000 + i and points to place i, whose row has the place's
    // street as its second line, except for the places in gone. Newest
    // first, item k of the list is bookmark n - 1 - k.
    void StoreMany(int n)
    {
        std::unique_ptr<QSettings> settings =
            platform::Registry()->OpenApplicationSettings(platform::RegistryScope::User);
        settings->beginGroup(QStringLiteral("Town/Bookmarks"));
        for (int i = 0; i < n; ++i)
            settings->setValue(QStringLiteral("%1/StableString").arg(i + 1),
                               QStringLiteral("bookmark|%1|Bookmark %2|%3|bm_place|%2").arg(i + 1).arg(i).arg(1000 + i));
        settings->endGroup();
        settings->sync();
    }
    // Shows the screen and waits until all n items have arrived.
    Mine::MineGraphicsWidget* ShowAll(System::ScreenFrame* frame, const System::PropertyList& p, int n)
    {
        Mine::MineGraphicsWidget* list = Open(frame, p);
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->ItemCount() == n; }, 5000)) << list->ItemCount();
        Settle(list);
        return list;
    }
    // Puts the screen on the scene at 240 x 320 and shows it.
    Mine::MineGraphicsWidget* Open(System::ScreenFrame* frame, const System::PropertyList& p)
    {
        QGraphicsWidget* widget = frame->GetWidget();
        if (!widget->scene())
            scene_.addItem(widget);
        widget->setGeometry(0, 0, 240, 320);
        frame->RestoreState(p);
        frame->SetState(0, System::SwitchFrameContextPtr());
        frame->SetState(1, System::SwitchFrameContextPtr());
        return dynamic_cast<Mine::MineGraphicsWidget*>(frame->GetWidget());
    }
    // Lets the posted row updates and layouts run.
    static void Settle(Mine::MineGraphicsWidget* list)
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        list->ContentSize();
    }
    static QString NameOf(QGraphicsWidget* row)
    {
        auto* panel = dynamic_cast<IGraphicsActiveObject*>(row);
        return panel && panel->GetActiveObject() ? panel->GetActiveObject()->Caption() : QStringLiteral("?");
    }
    // The rows show the items from FirstRowItem on, in list order, one
    // after another, and cover the view.
    static void ExpectRowsCoverTheView(Mine::MineGraphicsWidget* list, int n)
    {
        ASSERT_GT(list->Count(), 0);
        qreal bottom = -1;
        for (int k = 0; k < list->Count(); ++k) {
            const int item = list->FirstRowItem() + k;
            QGraphicsWidget* row = list->ItemAt(k);
            EXPECT_EQ(NameOf(row), QStringLiteral("Bookmark %1").arg(n - 1 - item)) << "row " << k;
            const QRectF r = row->mapRectToItem(list, row->rect());
            if (bottom >= 0) {
                EXPECT_NEAR(r.top(), bottom + list->Spacing(), 0.5) << "row " << k;
            }
            bottom = r.bottom();
        }
        const QRectF first = list->ItemAt(0)->mapRectToItem(list, list->ItemAt(0)->rect());
        EXPECT_LE(first.top(), 0.5);
        if (list->FirstRowItem() + list->Count() < n) {
            EXPECT_GE(bottom, list->size().height());
        }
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

// Drives the toolkit's animations (the list's scrolling to the focused
// row) in steps of the test's choosing instead of real time.
class StepAnimationDriver : public QAnimationDriver {
public:
    qint64 elapsed() const override { return now_; }
    void Step(int ms)
    {
        now_ += ms;
        advanceAnimation();
    }

private:
    qint64 now_ = 0;
};

// The list on a screen of the real screen manager, whose scene moves the
// key focus.
class ListFocusTest : public ScreensTest {
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        Release(screens_); // the real manager takes its place
        screens_ = nullptr;
        window_.reset(new QWidget);
        window_->resize(240, 320);
        managerHolder_ = System::NVComponentBase::Register(manager_ = new Shell::MainSceneViewManager(window_.get()));
        ASSERT_EQ(System::NVComponentBase::Resolve<System::IScreenManager>().get(),
                  static_cast<System::IScreenManager*>(manager_));
        driver_.install();
    }
    void TearDown() override
    {
        driver_.uninstall();
        holders_.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        managerHolder_.reset();
        window_.reset();
        ScreensTest::TearDown();
    }
    void Settle()
    {
        for (int i = 0; i < 100 && (manager_->RunningSwitch() || manager_->PendingSwitch()); ++i) {
            driver_.Step(50);
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    }
    // One press of an arrow key, and the scrolling it starts run to its end.
    void Move(int direction, Mine::MineGraphicsWidget* list)
    {
        Core::InputDevices::SetKeyNavigation(true);
        static_cast<Shell::CustomScene*>(manager_->GetScene())->MoveFocus(direction);
        for (int i = 0; i < 100 && list->IsMoving(); ++i) {
            driver_.Step(50);
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        list->ContentSize();
    }
    // The item whose row holds the focus, or -1.
    // n bookmarks stored, the list screen shown through the real manager and
    // all n items arrived; null when they did not.
    Mine::MineGraphicsWidget* OpenList(int n)
    {
        StoreMany(n);
        manager_->SwitchToFrame(System::NVComponentBase::ResolveFirst<System::IScreenFrame>(items_->GetId()),
                                MenuContext(), 1, QVariant());
        Settle();
        Mine::MineGraphicsWidget* list = items_->ListWidget();
        if (!list || !QTest::qWaitFor([&] { return list->ItemCount() == n; }, 5000))
            return nullptr;
        Settle();
        return list;
    }
    int FocusedItem(Mine::MineGraphicsWidget* list)
    {
        QGraphicsItem* focus = manager_->GetScene()->focusItem();
        for (int k = 0; focus && k < list->Count(); ++k)
            if (list->ItemAt(k) == focus || list->ItemAt(k)->isAncestorOf(focus))
                return list->FirstRowItem() + k;
        return -1;
    }

    std::unique_ptr<QWidget> window_;
    Shell::MainSceneViewManager* manager_ = nullptr;
    System::ComponentHolderPtr managerHolder_;
    StepAnimationDriver driver_;
};

} // namespace screens_test

using namespace screens_test;

TEST_F(ListFocusTest, TheArrowKeysMoveTheFocusRowByRowPastTheRowsMadeAtFirst)
{
    const int n = 120;
    Mine::MineGraphicsWidget* list = OpenList(n);
    ASSERT_TRUE(list);
    list->ContentSize();
    const int madeAtFirst = list->Count();
    ASSERT_LT(madeAtFirst, n);
    list->ItemAt(0)->setFocus();
    ASSERT_EQ(FocusedItem(list), 0);

    // Down, one row per press, past the last row made at first.
    const int steps = madeAtFirst + 4;
    for (int i = 1; i <= steps; ++i) {
        Move(Shell::CustomScene::DirDown, list);
        ASSERT_EQ(FocusedItem(list), i) << "press " << i;
        QGraphicsWidget* row = list->RowOfItem(i);
        const QRectF r = row->mapRectToItem(list, row->rect());
        EXPECT_GE(r.top(), -0.5) << "the focused row is in view";
        EXPECT_LE(r.bottom(), list->size().height() + 0.5);
    }
    EXPECT_GT(list->FirstRowItem(), 0) << "the first rows went back to their factory";
    // And up again, past the first row made now, to the top.
    const int firstNow = list->FirstRowItem();
    for (int i = steps - 1; i >= 0; --i) {
        Move(Shell::CustomScene::DirUp, list);
        ASSERT_EQ(FocusedItem(list), i) << "press up to " << i;
    }
    EXPECT_LT(list->FirstRowItem(), firstNow);
    EXPECT_EQ(list->FirstRowItem(), 0);
    EXPECT_LE(list->Offset(), list->Margins().top());
}

TEST_F(ListFocusTest, AFocusedRowThatScrollsAwayHandsTheFocusToARowInView)
{
    const int n = 120;
    Mine::MineGraphicsWidget* list = OpenList(n);
    ASSERT_TRUE(list);
    list->ItemAt(0)->setFocus();
    ASSERT_EQ(FocusedItem(list), 0);
    const qreal rowHeight = list->ItemAt(0)->size().height();
    list->SetOffset(60 * rowHeight);
    QCoreApplication::processEvents();
    list->ContentSize();
    const int focused = FocusedItem(list);
    ASSERT_GE(focused, 0) << "the focus stays in the list";
    QGraphicsWidget* row = list->RowOfItem(focused);
    const QRectF r = row->mapRectToItem(list, row->rect());
    EXPECT_GT(r.bottom(), 0);
    EXPECT_LT(r.top(), list->size().height());
}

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
    EXPECT_EQ(list->ItemCount(), 0);
    list->SetOffset(50); // scrolling an empty list makes no rows
    QCoreApplication::processEvents();
    EXPECT_EQ(list->Count(), 1);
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

TEST_F(ScreensTest, ALongListMakesRowsForTheViewOnlyAndScrollsOverAllItems)
{
    const int n = 300;
    places_->gone = {5, 12, 200}; // rows of one line among rows of two
    StoreMany(n);
    auto* list = ShowAll(items_, MenuContext(), n);
    ASSERT_EQ(list->ItemCount(), n);
    EXPECT_EQ(list->FirstRowItem(), 0);
    EXPECT_LT(list->Count(), 40) << "rows for the view and half a view after it";
    ExpectRowsCoverTheView(list, n);
    ASSERT_TRUE(items_->RemoveButton());
    const qreal rowHeight = list->ItemAt(0)->size().height();
    ASSERT_GT(rowHeight, 0);
    // The whole list's length: every item counts with its row's extent.
    EXPECT_GT(list->MaximumOffset(), (n - 10) * rowHeight * 0.9);

    // Into the middle and to the end: the rows there are made, the others
    // go back to their factory.
    for (int part : {2, 3, 1}) {
        // The length is known better as more rows are laid out.
        list->SetOffset(list->MaximumOffset() / part);
        Settle(list);
        list->SetOffset(list->MaximumOffset() / part);
        Settle(list);
        SCOPED_TRACE(part);
        EXPECT_GT(list->FirstRowItem(), 0);
        EXPECT_LT(list->Count(), 40);
        ExpectRowsCoverTheView(list, n);
    }
    // At the end the last item's row ends at the view's bottom.
    QGraphicsWidget* last = list->RowOfItem(n - 1);
    ASSERT_TRUE(last);
    EXPECT_EQ(NameOf(last), QStringLiteral("Bookmark 0"));
    EXPECT_NEAR(last->mapRectToItem(list, last->rect()).bottom() + list->Margins().bottom(), list->size().height(),
                1.0);
    EXPECT_EQ(list->RowOfItem(0), nullptr);

    // Back to the top: the first rows again, in order.
    list->SetOffset(0);
    Settle(list);
    EXPECT_EQ(list->FirstRowItem(), 0);
    ExpectRowsCoverTheView(list, n);
    EXPECT_EQ(NameOf(list->ItemAt(0)), QStringLiteral("Bookmark 299"));
}

TEST_F(ScreensTest, SelectionSurvivesRowsLeavingTheViewAndRemovesExactlyTheSelected)
{
    const int n = 200;
    StoreMany(n);
    System::PropertyList p;
    p.Set<int>("subsection_obj_type_id", Mine::Bookmark::ClassId());
    p.Set<QString>("remove_caption", QStringLiteral("Remove bookmarks"));
    auto* removal = ShowAll(remove_, p, n);
    ASSERT_EQ(removal->ItemCount(), n);
    auto press = [&](QGraphicsWidget* row) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        scene_.sendEvent(row, &key);
        QCoreApplication::processEvents();
    };
    // Item 150 (bookmark 49, key 50), far below the first rows.
    EXPECT_EQ(removal->RowOfItem(150), nullptr);
    const qreal rowHeight = removal->ItemAt(0)->size().height();
    removal->SetOffset(150 * rowHeight);
    Settle(removal);
    QGraphicsWidget* row = removal->RowOfItem(150);
    ASSERT_TRUE(row);
    press(row);
    EXPECT_EQ(remove_->GetScreenOptions()[6], 1);
    press(removal->RowOfItem(151));
    press(removal->RowOfItem(151)); // and deselected
    // Away and back: the row is made anew and shows the selection.
    removal->SetOffset(0);
    Settle(removal);
    EXPECT_EQ(removal->RowOfItem(150), nullptr);
    press(removal->RowOfItem(0)); // item 0: bookmark 199, key 200
    removal->SetOffset(150 * rowHeight);
    Settle(removal);
    auto* button = dynamic_cast<ActiveObjectButton*>(removal->RowOfItem(150));
    ASSERT_TRUE(button) << removal->FirstRowItem() << " " << removal->Count();
    EXPECT_TRUE(button->IsChecked());
    EXPECT_EQ(NameOf(button), QStringLiteral("Bookmark 49"));
    EXPECT_FALSE(dynamic_cast<GraphicsButtonPrimitive*>(removal->RowOfItem(151))->IsChecked());
    // A row made from a pooled button keeps its check image beside the
    // bookmark's own row panel.
    auto* panel = dynamic_cast<Mine::GraphicsDeletePanel*>(button->ListPanel());
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->Count(), 2);
    EXPECT_TRUE(dynamic_cast<Mine::GraphicsBookmarkPanel*>(panel->ItemAt(0)));
    EXPECT_TRUE(dynamic_cast<GraphicsImagePrimitive*>(panel->ItemAt(1)));

    remove_->OnButtonRemove();
    QStringList left = Group()->ChildGroups();
    EXPECT_EQ(left.size(), n - 2);
    EXPECT_FALSE(left.contains(QStringLiteral("50")));
    EXPECT_FALSE(left.contains(QStringLiteral("200")));
    EXPECT_TRUE(left.contains(QStringLiteral("49")));
    Hide(remove_);
    EXPECT_EQ(removal->ItemCount(), 0);
    EXPECT_EQ(removal->Count(), 0);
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
        // KELO_SCREENS_DIR names another folder for the pictures.
        const QString dir = qEnvironmentVariableIsEmpty("KELO_SCREENS_DIR")
                                ? QStringLiteral(KELO_BINARY_DIR "/screens-book")
                                : QString::fromLocal8Bit(qgetenv("KELO_SCREENS_DIR"));
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/bookmark-list.png"), "PNG"));

        // The removal screen: each row ends with the check picture, which
        // follows the row's selection.
        Hide(items_);
        System::PropertyList p;
        p.Set<int>("subsection_obj_type_id", Mine::Bookmark::ClassId());
        p.Set<QString>("remove_caption", QStringLiteral("Remove bookmarks"));
        auto* removal = Show(remove_, p, 3);
        removal->ForceLayout(true);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        scene_.sendEvent(removal->ItemAt(1), &key);
        QCoreApplication::processEvents();
        auto checkOf = [&](int row) -> GraphicsImagePrimitive* {
            auto* button = dynamic_cast<ActiveObjectButton*>(removal->ItemAt(row));
            auto* panel = button ? dynamic_cast<Mine::GraphicsDeletePanel*>(button->ListPanel()) : nullptr;
            return panel ? dynamic_cast<GraphicsImagePrimitive*>(panel->ItemAt(1)) : nullptr;
        };
        ASSERT_TRUE(checkOf(0));
        ASSERT_TRUE(checkOf(1));
        EXPECT_EQ(checkOf(0)->StateName(), QString());
        EXPECT_EQ(checkOf(1)->StateName(), QStringLiteral("checked"));
        EXPECT_GT(checkOf(0)->ImageSize().width(), 0) << "the theme names a picture of the skin";
        EXPECT_GT(checkOf(1)->ImageSize().width(), 0);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        shot.fill(Qt::white);
        {
            QPainter painter(&shot);
            scene_.render(&painter, QRectF(0, 0, 240, 320), QRectF(0, 0, 240, 320));
        }
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/bookmark-removal.png"), "PNG"));
        scene_.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    System::DrawnPictureCache::Clear();
    testkit::UnregisterSkinPack();
}

TEST_F(ScreensTest, TheLoaderDeliversInListOrderAndNothingAfterACancel)
{
    Mine::ASyncMineItemsList loader;
    QList<System::IActiveObjectPtr> received;
    int ends = 0;
    bool cancelAtSecond = true;
    QObject::connect(&loader, &System::ASyncActiveObjectLoader::SignalNewObject, [&](System::IActiveObjectPtr o) {
        received.append(o);
        if (cancelAtSecond && received.size() == 2)
            loader.Cancel();
    });
    QObject::connect(&loader, &System::ASyncActiveObjectLoader::SignalEOL, [&] { ++ends; });
    auto objects = [&](int from) {
        QList<System::IActiveObjectPtr> list;
        for (int i = from; i < from + 5; ++i)
            list.append(MakePlace(i));
        return list;
    };
    // The whole pass ends before the list's thread takes anything: the
    // objects wait together, and a cancel at the second stops the rest.
    auto runPass = [&](const QList<System::IActiveObjectPtr>& list) {
        loader.AddObjects(list);
        for (int i = 0; i < 500 && loader.ActivePasses() > 0; ++i)
            QThread::msleep(2);
        ASSERT_EQ(loader.ActivePasses(), 0);
    };
    runPass(objects(1));
    QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0]->Id(), 1);
    EXPECT_EQ(received[1]->Id(), 2);
    EXPECT_EQ(ends, 0);

    // Cancelled with objects waiting, then filled again before the list's
    // thread runs: only the new fill's objects arrive, in order, then its end.
    cancelAtSecond = false;
    received.clear();
    runPass(objects(11));
    loader.Cancel();
    runPass(objects(21));
    QCoreApplication::processEvents();
    QStringList ids;
    for (const auto& o : received)
        ids << QString::number(o->Id());
    EXPECT_EQ(ids, (QStringList{"21", "22", "23", "24", "25"}));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(loader.GetTotalCount(), 5);
    EXPECT_EQ(loader.GetLoadedCount(), 5);

    // A long list goes over in runs, in order.
    received.clear();
    QList<System::IActiveObjectPtr> many;
    for (int i = 0; i < 150; ++i)
        many.append(MakePlace(100 + i));
    runPass(many);
    QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 150);
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(received[i]->Id(), 100 + i) << i;
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(loader.GetTotalCount(), 155);
    EXPECT_EQ(loader.GetLoadedCount(), 155);
}

