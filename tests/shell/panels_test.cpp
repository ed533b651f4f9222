// The panels around the screens with the real screen manager: the context
// menu (entries, order, opening and closing, taps on the backdrop), the
// bottom panel (its buttons, texts and the single-entry short cut) and the
// button strip of dialog frames.
#include "core/InputDevices.h"
#include "shell/ContextMenu.h"
#include "shell/FramePanels.h"
#include "shell/MainMenuPanel.h"
#include "shell/MainSceneViewManager.h"
#include "shell/MainWindow.h"

#include <QCoreApplication>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <boost/make_shared.hpp>
#include <gmock/gmock.h>

using namespace Shell;
using System::IScreenFrame;
using System::NVComponentBase;

namespace panels_test {
namespace {

class Screen : public NVComponentBase, public IScreenFrame {
public:
    explicit Screen(const std::string& name) : NVComponentBase(name), widget_(new QGraphicsWidget) {}
    ~Screen() override { delete widget_; }
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<IScreenFrame>(this);
    }
    void Activate() override {}
    QGraphicsWidget* GetWidget() override { return widget_; }
    void GetPanelButtonIds(std::list<std::string>& ids) override { ids = panelIds; }
    System::ScreenOptions GetScreenOptions() const override { return options; }
    QString GetMenuCaption() const override { return menuCaption; }
    void SetItemCache(bool on) override { cache = on; }
    std::list<std::string> panelIds;
    System::ScreenOptions options;
    QString menuCaption;
    // Starts as true so that a test can tell that SetItemCache(false) was really called.
    bool cache = true;

private:
    QGraphicsWidget* widget_;
};

// Menu entry registered under a single panel name; a screen lists it by returning that name from
// GetPanelButtonIds. The key feeds the component name, both captions and the sort key, so key "a"
// gives "Entrya", "caption a" and "SHORT a", and one string is enough to recognise an entry in an
// expectation.
class Entry : public NVComponentBase, public System::ISimpleButton {
public:
    Entry(const std::string& panel, const std::string& key, bool visible = true)
        : NVComponentBase("Entry" + key), panel_(panel), key_(key), visible_(visible)
    {
    }
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterfaceAndNames<System::ISimpleButton>(this, {panel_});
    }
    void Activate() override {}
    QString Caption() const override { return QString::fromStdString("caption " + key_); }
    QString ShortCaption() const override { return QString::fromStdString("SHORT " + key_); }
    std::string OrderKey() const override { return key_; }
    QString Name() const override { return QString::fromStdString(key_); }
    QString PictureName() const override { return QString(); }
    bool IsVisible() const override { return visible_; }
    void SetVisible(bool v) override { visible_ = v; }
    int CheckState() const override { return 0; }
    void Click() override { ++clicks; }
    // Counts runs instead of setting a flag, so an entry that ran twice for one press would fail
    // the test.
    int clicks = 0;

private:
    std::string panel_, key_;
    bool visible_;
};

// Dialog with one text per button, where an empty text means that the button is not offered. The
// texts are public so that a test can change them while the dialog is open. Q_OBJECT in a source
// file needs the .moc include at the end of the file; without it the signals have no definition
// and the link fails.
class Dialog : public QObject, public System::IModalDialog {
    Q_OBJECT
public:
    Dialog(QString left, QString right) : left_(left), right_(right), content_(new QGraphicsWidget) {}
    ~Dialog() override { delete content_; }
    QString Caption() const override { return QString(); }
    QGraphicsWidget* ContentWidget() override { return content_; }
    // Only LeftButton is compared; any other value gets the right text.
    QString ButtonText(PanelButton b) const override { return b == LeftButton ? left_ : right_; }
    bool IsButtonEnabled(PanelButton) const override { return true; }
    void EmitButtonClicked(PanelButton b) override { Q_EMIT SignalButtonClicked(this, b); }
    QString left_, right_;

Q_SIGNALS:
    void SignalButtonClicked(System::IModalDialog* dialog, System::IModalDialog::PanelButton button);
    void SignalWantClose(System::IModalDialog* dialog);

private:
    QGraphicsWidget* content_;
};

// Builds a fresh manager on its own window for each test. menu_ and panel_ are plain pointers
// obtained from the manager's view, so they may be used only between SetUp and TearDown. Screens
// and entries stay registered for as long as holders_ keeps their holders.
class PanelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_.reset(new QWidget);
        // Expected list heights follow from this size: with a panel of height p, the area above it
        // is 320 - p.
        window_->resize(240, 320);
        managerHolder_ = NVComponentBase::Register(manager_ = new MainSceneViewManager(window_.get()));
        // Makes sure that lookups by interface find this manager and not one still registered from
        // an earlier test; everything after it relies on that.
        ASSERT_EQ(NVComponentBase::Resolve<System::IScreenManager>().get(), manager_);
        menu_ = manager_->View()->Menu();
        panel_ = manager_->View()->ContextPanel();
    }
    void TearDown() override
    {
        // The order matters: first the screens and entries, then the manager that shows them, and
        // last the window the manager was built on.
        holders_.clear();
        managerHolder_.reset();
        window_.reset();
        // Objects passed to deleteLater are normally destroyed by a running event loop, and none
        // runs here once the test body has ended. Sending the deferred deletions by hand keeps
        // such objects from living on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Screen* AddScreen(const std::string& name, std::list<std::string> ids)
    {
        Screen* s = new Screen(name);
        s->panelIds = std::move(ids);
        holders_.push_back(NVComponentBase::Register(s));
        return s;
    }
    Entry* AddEntry(const std::string& panel, const std::string& key, bool visible = true)
    {
        Entry* e = new Entry(panel, key, visible);
        holders_.push_back(NVComponentBase::Register(e));
        return e;
    }
    // Starts the switch and then runs the event loop in steps of 20 ms until the manager reports
    // no running switch. It gives up after 50 steps, about one second, without failing, so a
    // switch that hangs shows up in the expectations that follow.
    void Show(Screen* s)
    {
        manager_->SwitchToFrame(NVComponentBase::ResolveFirst<IScreenFrame>(s->GetId()), System::PropertyList(), 1,
                                QVariant());
        for (int i = 0; i < 50 && manager_->RunningSwitch(); ++i)
            QTest::qWait(20);
    }
    // Sends the press straight to the scene, so the window needs neither focus nor to be on
    // screen. No release follows.
    void Key(int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(manager_->GetScene(), &press);
    }
    // Lets the menu's animations run out.
    void Wait() { QTest::qWait(manager_->AnimationDuration() + 100); }
    // Returns the captions in list order. The list pointer is tested on each pass, so a closed
    // menu without a list gives an empty result, and rows that are not ContextMenuItem are
    // skipped.
    std::vector<QString> MenuCaptions() const
    {
        std::vector<QString> captions;
        for (int i = 0; menu_->List() && i < menu_->List()->Count(); ++i)
            if (auto* item = dynamic_cast<ContextMenuItem*>(menu_->List()->ItemAt(i)))
                captions.push_back(item->SimpleButton()->Caption());
        return captions;
    }
    // Taps the menu at height y, given in the menu's own coordinates because pos() of a scene
    // mouse event is local to the item. QGraphicsScene::sendEvent hands the event to the given
    // item without looking for what lies under the point, so the menu gets it even where the list
    // or another item would be on top.
    void ReleaseAt(qreal y)
    {
        QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
        press.setButton(Qt::LeftButton);
        press.setPos(QPointF(10, y));
        QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
        release.setButton(Qt::LeftButton);
        release.setPos(QPointF(10, y));
        QCoreApplication::sendEvent(manager_->GetScene(), &press); // no-op for the scene; the menu takes it directly
        static_cast<QGraphicsItem*>(menu_)->scene()->sendEvent(menu_, &press);
        static_cast<QGraphicsItem*>(menu_)->scene()->sendEvent(menu_, &release);
    }

    std::unique_ptr<QWidget> window_;
    MainSceneViewManager* manager_ = nullptr;
    ContextMenu* menu_ = nullptr;
    FrameContextPanel* panel_ = nullptr;
    System::ComponentHolderPtr managerHolder_;
    std::vector<System::ComponentHolderPtr> holders_;
};

} // namespace

TEST_F(PanelsTest, ContextMenuListsVisibleEntriesByKeyAndClosesAfterAChoice)
{
    // A name listed twice with one entry under it shows that entry once.
    Screen* s = AddScreen("S", {"Context:S", "Context:S", "extra"});
    AddEntry("Context:S", "b");
    // Registered after "b" and under the screen's later name, yet expected first: the key decides
    // the order, not the registration or the position of the name.
    Entry* a = AddEntry("extra", "a");
    AddEntry("extra", "c");
    AddEntry("extra", "hidden", false);
    Show(s);
    EXPECT_EQ(panel_->MenuText(), QString("MENU"));
    // The spy has to exist before the menu opens, as it records only what is emitted after its
    // construction.
    QSignalSpy spy(menu_, &ContextMenu::SignalContextMenu);
    manager_->OpenContextMenu();
    ASSERT_TRUE(menu_->IsShown());
    EXPECT_TRUE(menu_->isVisible());
    EXPECT_EQ(manager_->GetInputState(), 2);
    EXPECT_THAT(MenuCaptions(), ::testing::ElementsAre("caption a", "caption b", "caption c"));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    // While open the bottom panel shows only its back button.
    EXPECT_TRUE(panel_->IsButtonShown(GraphicsControlPanel::LeftButton));
    EXPECT_FALSE(panel_->IsButtonShown(GraphicsControlPanel::RightButton));
    EXPECT_FALSE(panel_->IsButtonShown(GraphicsControlPanel::KeyboardToggle));
    Wait();
    // The list sits at the bottom of the area above the bottom panel.
    const QRectF scene = manager_->GetScene()->sceneRect();
    EXPECT_DOUBLE_EQ(menu_->List()->geometry().bottom(), scene.height() - panel_->PanelHeight());

    // A choice runs the entry, then the menu closes.
    auto* first = dynamic_cast<ContextMenuItem*>(menu_->List()->ItemAt(0));
    ASSERT_TRUE(first);
    // Emits the row's signal directly, which leaves mouse handling out of this test. The click
    // count is checked on the next line, so the entry has to run within the emit and not later
    // from the event loop.
    Q_EMIT first->SignalClicked();
    EXPECT_EQ(a->clicks, 1);
    // Closing has two stages: IsShown turns false at once, while the item stays visible until its
    // animation ends. That is why isVisible and the removal of the list are checked only after
    // Wait.
    EXPECT_FALSE(menu_->IsShown());
    Wait();
    EXPECT_FALSE(menu_->isVisible());
    EXPECT_FALSE(menu_->List());
    EXPECT_FALSE(s->cache) << "the screen's item cache goes off";
    EXPECT_TRUE(panel_->IsButtonShown(GraphicsControlPanel::RightButton));
    EXPECT_EQ(manager_->GetInputState(), 1);
}

// A hidden entry counts as no entry: the menu button is missing, and even a direct OpenContextMenu
// call has no effect, with no signal and the input state still 1.
TEST_F(PanelsTest, ScreenWithoutVisibleEntriesGetsNoMenu)
{
    Screen* s = AddScreen("S", {"Context:S"});
    AddEntry("Context:S", "hidden", false);
    Show(s);
    EXPECT_FALSE(panel_->IsButtonShown(GraphicsControlPanel::RightButton));
    QSignalSpy spy(menu_, &ContextMenu::SignalContextMenu);
    manager_->OpenContextMenu();
    EXPECT_FALSE(menu_->IsShown());
    EXPECT_FALSE(menu_->isVisible());
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_EQ(manager_->GetInputState(), 1);
}

TEST_F(PanelsTest, BackKeyAndTapsWellAboveTheListCloseTheMenu)
{
    Screen* s = AddScreen("S", {"Context:S"});
    AddEntry("Context:S", "a");
    AddEntry("Context:S", "b");
    Show(s);
    manager_->OpenContextMenu();
    ASSERT_TRUE(menu_->IsShown());
    Key(Qt::Key_Escape);
    EXPECT_FALSE(menu_->IsShown());
    EXPECT_EQ(manager_->GetCurrentFrame().get(), static_cast<IScreenFrame*>(s)) << "back closes the menu only";
    Wait();

    manager_->OpenContextMenu();
    // The list's position is read below, so the opening animation has to finish first; a value
    // taken halfway would shift both taps.
    Wait();
    boost::shared_ptr<System::ILMUConvertor> lmu = NVComponentBase::Resolve<System::ILMUConvertor>("monitor");
    // One unit is a tenth of a millimetre in pixels, or one pixel if no converter is registered.
    // At 4 pixels per millimetre a unit is 0.4, so the taps land 1.2 and 2.4 pixels above the
    // list. The tolerance being tested lies between these two distances.
    const double unit = lmu ? lmu->PixelsPerMillimetre() * 0.1 : 1.0;
    const qreal top = menu_->List()->geometry().top();
    ReleaseAt(top - 3 * unit);
    EXPECT_TRUE(menu_->IsShown()) << "3 units above the list";
    ReleaseAt(top - 6 * unit);
    EXPECT_FALSE(menu_->IsShown()) << "6 units above the list";
}

TEST_F(PanelsTest, ListIsAsHighAsItsRowsUpToTheArea)
{
    Screen* s = AddScreen("S", {"Context:S"});
    // Sixty rows are meant to be higher than the area both before and after the resize, so the
    // height is capped each time. Starting at 100 gives every key three digits, k100 to k159, so
    // text order equals numeric order.
    for (int i = 0; i < 60; ++i)
        AddEntry("Context:S", "k" + std::to_string(100 + i));
    Show(s);
    manager_->OpenContextMenu();
    Wait();
    const qreal area = manager_->GetScene()->sceneRect().height() - panel_->PanelHeight();
    EXPECT_DOUBLE_EQ(menu_->List()->geometry().height(), area);
    EXPECT_DOUBLE_EQ(menu_->List()->geometry().top(), 0.0);
    // A size change re-lays the open menu out at once.
    window_->resize(240, 400);
    QResizeEvent resize(QSize(240, 400), QSize(240, 320));
    // Qt holds back the resize event of a widget that is not shown, and the fixture never shows
    // this window, so the test delivers the event itself.
    QCoreApplication::sendEvent(window_.get(), &resize);
    EXPECT_DOUBLE_EQ(menu_->List()->geometry().height(), 400 - panel_->PanelHeight());
}

TEST_F(PanelsTest, BottomPanelRunsASingleEntryAndFollowsTheScreenOptions)
{
    Screen* s = AddScreen("S", {"Context:S"});
    Entry* only = AddEntry("Context:S", "x");
    Show(s);
    // The first screen of the run: nothing to go back to.
    EXPECT_EQ(panel_->BackText(), QString("Minimize"));
    EXPECT_EQ(panel_->MenuText(), QString("SHORT x"));
    EXPECT_EQ(panel_->SingleEntryId(), only->GetId());
    // The expected value depends on the machine running the test, so it is computed from the
    // device state instead of being fixed.
    EXPECT_EQ(panel_->IsButtonShown(GraphicsControlPanel::KeyboardToggle),
              Core::InputDevices::HasTouchScreen() && !Core::InputDevices::UseSystemKeyboard());
    // With a single entry the button runs that entry and leaves the menu closed. Passing true to
    // OnContextMenuClicked, as below, opens the menu even then.
    Q_EMIT panel_->GetButton(GraphicsControlPanel::RightButton)->SignalClicked();
    EXPECT_EQ(only->clicks, 1);
    EXPECT_FALSE(menu_->IsShown());
    panel_->OnContextMenuClicked(true);
    EXPECT_TRUE(menu_->IsShown()) << "forced open";
    menu_->Hide(false);

    // Values of option field 6: 1 shows the menu button enabled, 0 shows it disabled and 2 hides
    // it. The enabled state is compared only where the button is shown.
    const struct {
        int field6;
        bool shown;
        bool enabled;
    } cases[] = {{1, true, true}, {0, true, false}, {2, false, false}};
    for (const auto& c : cases) {
        Screen* t = AddScreen("T" + std::to_string(c.field6), {"Context:S"});
        t->options[6] = c.field6;
        Show(t);
        EXPECT_EQ(panel_->IsButtonShown(GraphicsControlPanel::RightButton), c.shown) << c.field6;
        if (c.shown) {
            EXPECT_EQ(panel_->GetButton(GraphicsControlPanel::RightButton)->isEnabled(), c.enabled) << c.field6;
        }
        // Each of these screens follows an earlier one, so there is something to go back to and
        // "Minimize" no longer applies.
        EXPECT_EQ(panel_->BackText(), QString("BACK"));
    }
    // Two entries: the screen's menu caption, else "MENU".
    AddEntry("Context:S", "y");
    Screen* two = AddScreen("Two", {"Context:S"});
    two->menuCaption = "Action";
    Show(two);
    EXPECT_EQ(panel_->MenuText(), QString("Action"));
    EXPECT_EQ(panel_->SingleEntryId(), 0);
    QSignalSpy asks(panel_, &FrameContextPanel::SignalContextMenu);
    Q_EMIT panel_->GetButton(GraphicsControlPanel::RightButton)->SignalClicked();
    EXPECT_EQ(asks.size(), 1);
    EXPECT_TRUE(menu_->IsShown());
}

// The mask has one bit per position: left is 1 and right is 4, so both together give 5, and hiding
// left leaves 4. Count stays at 3 throughout because a hidden button keeps its position. Repeated
// calls must not toggle the bit or add a button.
TEST_F(PanelsTest, ShowingOrHidingAPositionTwiceChangesNothing)
{
    GraphicsControlPanel strip(manager_);
    EXPECT_EQ(strip.ShownButtonMask(), 0);
    strip.SetButtonVisible(GraphicsControlPanel::LeftButton, true);
    strip.SetButtonVisible(GraphicsControlPanel::LeftButton, true);
    EXPECT_EQ(strip.ShownButtonMask(), 1);
    EXPECT_EQ(strip.Count(), 3);
    strip.SetButtonVisible(GraphicsControlPanel::RightButton, true);
    EXPECT_EQ(strip.ShownButtonMask(), 5);
    strip.SetButtonVisible(GraphicsControlPanel::LeftButton, false);
    strip.SetButtonVisible(GraphicsControlPanel::LeftButton, false);
    EXPECT_EQ(strip.ShownButtonMask(), 4);
    EXPECT_EQ(strip.Count(), 3);
    EXPECT_FALSE(strip.GetButton(GraphicsControlPanel::LeftButton)->isVisible());
    EXPECT_EQ(GraphicsControlPanel::TextFlags(GraphicsControlPanel::LeftButton), 0x1081);
    EXPECT_EQ(GraphicsControlPanel::TextFlags(GraphicsControlPanel::RightButton), 0x1082);
}

TEST_F(PanelsTest, DialogStripShowsTheButtonsTheDialogNamesAndReportsPresses)
{
    Screen* s = AddScreen("S", {});
    Show(s);
    auto dialog = boost::make_shared<Dialog>(QString(), "OK");
    QSignalSpy clicks(dialog.get(), &Dialog::SignalButtonClicked);
    manager_->ShowModalDialog(dialog);
    // The frame is reached through the content widget's parent item, so this also checks that the
    // manager placed the content directly inside a ModalDialogFrame.
    auto* frame = dynamic_cast<ModalDialogFrame*>(dialog->ContentWidget()->parentItem());
    ASSERT_TRUE(frame);
    DialogControlPanel* strip = frame->ControlPanel();
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->ShownButtonMask(), 4) << "only the right button";
    Q_EMIT strip->GetButton(GraphicsControlPanel::RightButton)->SignalClicked();
    ASSERT_EQ(clicks.size(), 1);
    // Argument 0 of the signal is the dialog and argument 1 the button.
    EXPECT_EQ(clicks.at(0).at(1).value<System::IModalDialog::PanelButton>(), System::IModalDialog::RightButton);
    // New texts reach the strip on an update.
    dialog->left_ = "Cancel";
    // Changing the text field alone notifies nobody; the strip reads the texts again during this
    // call. With both texts set the mask goes from 4 to 5.
    manager_->UpdateModalDialog(dialog.get(), 2);
    EXPECT_EQ(strip->ShownButtonMask(), 5);
    Q_EMIT strip->GetButton(GraphicsControlPanel::LeftButton)->SignalClicked();
    EXPECT_EQ(clicks.at(1).at(1).value<System::IModalDialog::PanelButton>(), System::IModalDialog::LeftButton);
    Q_EMIT dialog->SignalWantClose(dialog.get());
}

namespace {

class SearchBox : public NVComponentBase, public Search::ISearchEditBox {
public:
    SearchBox() : NVComponentBase("SearchBox"), widget_(new QGraphicsWidget) {}
    ~SearchBox() override { delete widget_.data(); }
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Search::ISearchEditBox>(this);
    }
    void Activate() override {}
    void SetText(const QString&) override {}
    QString Text() const override { return QString(); }
    QGraphicsWidget* Widget() override { return widget_.data(); }
    void UpdateForScreen(const System::IScreenFramePtr&) override { ++contexts; }
    void Clear() override {}
    bool HasFocus() const override { return false; }
    void SetFocus() override {}
    void FinishInput() override {}
    // The text area starts 40 pixels into the box (in the panel's coordinates).
    QRectF InputRect() const override { return widget_->geometry().adjusted(40, 0, 0, 0); }
    bool IsFieldShown() const override { return true; }
    int contexts = 0;

private:
    QPointer<QGraphicsWidget> widget_;
};

} // namespace

TEST_F(PanelsTest, TopPanelPlacesTheSearchBoxAndEndsTheCaptionBeforeItsText)
{
    SearchBox* box = new SearchBox;
    holders_.push_back(NVComponentBase::Register(box));
    MainMenuPanel panel(manager_);
    panel.SetSpacing(8);
    // Without margins the box fills the panel exactly, which lets the expectations use plain
    // numbers.
    panel.SetMargins(QMargins());
    // Without a touch screen the box is placed only on the main menu and the
    // search screen: the screen here is the main menu.
    Screen* s = AddScreen("S", {});
    NVComponentBase::RegisterNames(s, {"main_menu_frame"});
    // Values of option field 4: 1 shows the caption beside the search box, 2 the box without the
    // caption, and 3 the caption up to the panel's right end less the spacing, 240 - 8 = 232.
    const struct {
        int mode;
        bool captionShown;
    } cases[] = {{1, true}, {2, false}, {3, true}};
    for (const auto& c : cases) {
        s->options[4] = c.mode;
        panel.resize(240, 30);
        System::SwitchFrameContextPtr context(new System::SwitchFrameContext);
        context->next = NVComponentBase::ResolveFirst<IScreenFrame>(s->GetId());
        // The handler is called directly with a context that holds only the next screen, so the
        // panel is tested without a real switch. Option field 4 has to be set before this call.
        panel.OnStartedSwitchFrame(context);
        EXPECT_FALSE(panel.Button()->isVisible()) << "never on the main menu";
        EXPECT_EQ(panel.Caption()->isVisible(), c.captionShown) << c.mode;
        if (c.mode == 1) {
            EXPECT_EQ(box->Widget()->geometry(), QRectF(0, 0, 240, 30));
            EXPECT_DOUBLE_EQ(panel.Caption()->geometry().right(), 40.0 - 8.0);
        }
        if (c.mode == 3) {
            EXPECT_DOUBLE_EQ(panel.Caption()->geometry().right(), 240.0 - 8.0);
        }
    }
    EXPECT_EQ(box->Widget()->parentItem(), &panel);
    // One update of the box per switch, three in all.
    EXPECT_EQ(box->contexts, 3);

    // The window changes size: the box (and the buttons at its right end)
    // follows the panel's width in every mode, also where only the caption
    // shows, so that nothing stays behind over the caption.
    for (int width : {320, 900, 1920, 240}) {
        // The last case leaves mode 3 in force and no further switch is reported, so the resize
        // alone has to move both items: at width 320 the box spans 0 to 320 and the caption ends
        // at 312.
        panel.resize(width, 30);
        EXPECT_EQ(box->Widget()->geometry(), QRectF(0, 0, width, 30)) << width;
        EXPECT_DOUBLE_EQ(panel.Caption()->geometry().right(), width - 8.0) << width;
    }
    // The panel is a local object and is destroyed before TearDown releases the box. Detaching the
    // widget first keeps the panel from deleting it and leaves that to SearchBox.
    box->Widget()->setParentItem(nullptr);
}

}  // namespace panels_test

#include "panels_test.moc"
