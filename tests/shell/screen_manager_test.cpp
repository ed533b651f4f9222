// The screen manager with fake screens: switching, the pending request,
// history and back, key routing by input state, the dialog stack, the scene
// geometry, focus moves, length units and the disposal of items.
#include "System/GraphicsItems.h"
#include "core/ISettings.h"
#include "core/InputDevices.h"
#include "core/Theme.h"
#include "gui/Keyboard/GraphicsKeyboardWidget.h"
#include "gui/ListWidget/GraphicsListWidget.h"
#include "gui/Scrolling/GraphicsScrollArea_p.h"
#include "platform/registry.h"
#include "search/SearchInterfaces.h"
#include "shell/ContextMenu.h"
#include "shell/FramePanels.h"
#include "shell/MainMenuPanel.h"
#include "shell/MainSceneViewManager.h"
#include "shell/MainWindow.h"
#include "shell/StartApplication.h"
#include "testkit/settings_stub.h"

#include <QCoreApplication>
#include <QGraphicsItem>
#include <QGraphicsWidget>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QKeyEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>
#include <QWidget>
#include <boost/make_shared.hpp>
#include <gmock/gmock.h>

#include <vector>

using namespace Shell;
using System::IScreenFrame;
using System::NVComponentBase;
using System::PropertyList;

namespace screen_manager_test {
namespace {

// One log shared by all the fake screens, built on first use. The fixture's SetUp clears it, so an
// entry left by an earlier test cannot satisfy or spoil an expectation in a later one.
std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

// A fake screen that a test steers through its public fields and watches through Events() and
// received. Its state changes and keys go to the shared log under its component name, so the order
// of calls across several screens can be checked in one list.
class Frame : public NVComponentBase, public IScreenFrame {
public:
    // The extra names go to the registry next to the interface and are how a screen is marked, for
    // example "startup_screen" or "out_of_history". A negative duration means the screen has no
    // animation of its own.
    Frame(const std::string& name, std::set<std::string> names = {}, int duration = -1)
        : NVComponentBase(name)
        , names_(std::move(names))
        , duration_(duration)
        , widget_(new QGraphicsWidget)
    {
        widget_->resize(100, 100);
    }
    // The frame owns its widget even while a scene shows it. Deleting a graphics item takes it out
    // of its scene, so no separate removal is needed here.
    ~Frame() override { delete widget_; }
    void Initialize() override
    {
        RegisterComponent();
        // Ptr() finds the frame by its id through this registration, so a frame that was never
        // registered cannot be switched to.
        RegisterInterfaceAndNames<IScreenFrame>(this, names_);
    }
    void Activate() override {}
    QGraphicsWidget* GetWidget() override { return widget_; }
    // The animation runs from 0 to 1 and moves nothing on the screen. It only takes time, which
    // keeps a switch running long enough for a test to make further requests.
    QAbstractAnimation* CreateAnimation(int, int) override
    {
        if (duration_ < 0)
            return nullptr;
        QVariantAnimation* a = new QVariantAnimation;
        a->setStartValue(0.0);
        a->setEndValue(1.0);
        a->setDuration(duration_);
        return a;
    }
    void SetState(int state, const System::SwitchFrameContextPtr&) override
    {
        // Logged as name and number: a switch to A writes "A:0" when it starts and "A:1" when it
        // has finished.
        Events().push_back(GetName() + ":" + std::to_string(state));
    }
    void SaveState(PropertyList& state) override
    {
        // The flag is written only when it is set, so a screen that says nothing about the history
        // leaves the key out of its state altogether.
        if (outOfHistory)
            state.Set<bool>("out_of_history", true);
    }
    // Kept as a copy, so that a test can read what arrived after its own list has gone.
    void SetParameters(const PropertyList& parameters) override { received = parameters; }
    void KeyPress(QKeyEvent* event) override
    {
        Events().push_back(GetName() + ":key" + std::to_string(event->key()));
    }
    // True means the screen has dealt with the back key itself, and the manager then starts no
    // switch.
    bool Back() override { return handlesBack; }
    void GetPanelButtonIds(std::list<std::string>& ids) override { ids = panelIds; }
    QString GetCaption() const override { return caption; }
    System::ScreenOptions GetScreenOptions() const override { return options; }

    // Set these before switching to the screen, since the panels take the caption, the options and
    // the button ids from the getters above.
    std::list<std::string> panelIds;
    QString caption;
    System::ScreenOptions options;
    bool outOfHistory = false;
    bool handlesBack = false;
    PropertyList received;

private:
    std::set<std::string> names_;
    int duration_;
    QGraphicsWidget* widget_;
};

// A fake entry for the bottom panel's context menu that only counts its clicks. It belongs to a
// screen when its panel name is among the ids that the screen gives in GetPanelButtonIds.
class Entry : public NVComponentBase, public System::ISimpleButton {
public:
    explicit Entry(const std::string& panel) : NVComponentBase("Entry"), panel_(panel) {}
    void Initialize() override
    {
        RegisterComponent();
        // The panel name is the registration name. An entry made with "Context:A" is thus offered
        // by a frame whose panelIds hold "Context:A".
        RegisterInterfaceAndNames<System::ISimpleButton>(this, {panel_});
    }
    void Activate() override {}
    QString Caption() const override { return "Entry"; }
    QString ShortCaption() const override { return "ENTRY"; }
    std::string OrderKey() const override { return std::string(); }
    QString Name() const override { return "Entry"; }
    QString PictureName() const override { return QString(); }
    bool IsVisible() const override { return true; }
    void SetVisible(bool) override {}
    int CheckState() const override { return 0; }
    void Click() override { ++clicks; }
    int clicks = 0;

private:
    std::string panel_;
};

// A fake modal dialog that reports button presses and close requests as signals, each carrying the
// dialog itself. Because a class with Q_OBJECT is defined in this source file, the moc output has
// to be included at the end of it.
class Dialog : public QObject, public System::IModalDialog {
    Q_OBJECT
public:
    explicit Dialog(QString left = "Back", QString right = "OK", QString caption = QString())
        : caption_(caption)
        , left_(left)
        , right_(right)
        , content_(new QGraphicsWidget)
    {
    }
    // The dialog deletes its content itself. Whoever takes the content as a child must let go of
    // it before being destroyed, because a graphics item deletes its children and the content
    // would then be deleted twice.
    ~Dialog() override { delete content_; }
    QString Caption() const override { return caption_; }
    QGraphicsWidget* ContentWidget() override { return content_; }
    QString ButtonText(PanelButton b) const override { return b == LeftButton ? left_ : right_; }
    bool IsButtonEnabled(PanelButton) const override { return true; }
    void EmitButtonClicked(PanelButton b) override { Q_EMIT SignalButtonClicked(this, b); }
    // Only asks to be closed. Taking the dialog off the stack is the manager's work, done in
    // answer to the signal.
    void Close() { Q_EMIT SignalWantClose(this); }

Q_SIGNALS:
    void SignalButtonClicked(System::IModalDialog* dialog, System::IModalDialog::PanelButton button);
    void SignalWantClose(System::IModalDialog* dialog);

private:
    QString caption_, left_, right_;
    QGraphicsWidget* content_;
};

// A fake search box that counts the requests to take the focus instead of taking it. The focus
// item of the scene therefore stays as it was when the box is chosen, and tests must look at
// focusCalls.
class SearchBox : public NVComponentBase, public Search::ISearchEditBox {
public:
    SearchBox() : NVComponentBase("SearchBox") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Search::ISearchEditBox>(this);
    }
    void Activate() override {}
    void SetText(const QString&) override {}
    QString Text() const override { return QString(); }
    QGraphicsWidget* Widget() override { return nullptr; }
    void UpdateForScreen(const System::IScreenFramePtr&) override {}
    void Clear() override {}
    bool HasFocus() const override { return false; }
    void SetFocus() override { ++focusCalls; }
    void FinishInput() override {}
    QRectF InputRect() const override { return QRectF(); }
    // Tests switch this off to stand for a box whose text field is not on show and so cannot be
    // given the focus.
    bool IsFieldShown() const override { return fieldShown; }

    bool fieldShown = true;
    int focusCalls = 0;
};

// Runs the real screen manager over a plain widget of 240 by 320, with the fake screens registered
// as components. Tests drive it through Switch and Key and call Settle where the outcome of a
// finished switch matters.
class ScreenManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Events().clear();
        window_.reset(new QWidget);
        window_->resize(240, 320);
        // The holder keeps the manager registered. The raw pointer is for the tests' convenience
        // and must not be used once TearDown has reset the holder.
        managerRawHolder_ = NVComponentBase::Register(manager_ = new MainSceneViewManager(window_.get()));
        // The first lookup makes the view.
        ASSERT_EQ(NVComponentBase::Resolve<System::IScreenManager>().get(), manager_);
    }
    void TearDown() override
    {
        // The order matters: the screens go first, while the manager is still there, then the
        // manager, and last the window, because the manager was built on a raw pointer to it.
        holders_.clear();
        managerRawHolder_.reset();
        window_.reset();
    }

    // Holders are kept in the order of the calls, so a test can take the second screen out of the
    // registry by resetting holders_[1].
    Frame* Add(Frame* frame)
    {
        holders_.push_back(NVComponentBase::Register(frame));
        return frame;
    }
    System::IScreenFramePtr Ptr(Frame* frame) { return NVComponentBase::ResolveFirst<IScreenFrame>(frame->GetId()); }
    void Switch(Frame* frame, PropertyList parameters = PropertyList())
    {
        // Transition 1 is the plain forward one, and the empty QVariant passes no further data
        // with the request.
        manager_->SwitchToFrame(Ptr(frame), parameters, 1, QVariant());
    }
    // Lets queued finishes and running animations end.
    void Settle()
    {
        // Both are checked because a waiting request starts only after the running switch has
        // ended. The loop gives up after 50 rounds of 20 ms, about a second, without failing by
        // itself; the expectations that follow would then show the unfinished switch.
        for (int i = 0; i < 50 && (manager_->RunningSwitch() || manager_->PendingSwitch()); ++i)
            QTest::qWait(20);
        // One more pass delivers what the last finish has queued.
        QCoreApplication::processEvents();
    }
    std::vector<int> HistoryIds() const
    {
        std::vector<int> ids;
        // The ids come out oldest first, and the current screen is not among them: after A, B and
        // C the list is A, B.
        for (const auto& item : manager_->History())
            ids.push_back(item->frameId);
        return ids;
    }
    void Key(int key)
    {
        // The event goes straight to the scene and is handled before sendEvent returns, so the
        // result does not depend on which window the desktop has made active.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(manager_->GetScene(), &press);
    }

    std::unique_ptr<QWidget> window_;
    MainSceneViewManager* manager_ = nullptr;
    System::ComponentHolderPtr managerRawHolder_;
    std::vector<System::ComponentHolderPtr> holders_;
};

// Follows the first switch from the state before any screen exists to its end. The log is read
// before and after the event loop runs, which tells the start of the switch from its finish.
TEST_F(ScreenManagerTest, FirstSwitchIsUnanimatedAndFinishesThroughTheEventLoop)
{
    Frame* a = Add(new Frame("A"));
    // With no screen to leave there is nothing to animate, so the duration is 0; once a screen is
    // current it becomes 300.
    EXPECT_EQ(manager_->AnimationDuration(), 0);
    EXPECT_EQ(manager_->GetInputState(), 0);
    Switch(a);
    // Even with nothing to animate the finish is queued, not run from start().
    EXPECT_TRUE(manager_->RunningSwitch());
    // The incoming screen gets state 0 at the start of the switch, and state 1 must not come
    // before the event loop has run.
    EXPECT_THAT(Events(), ::testing::ElementsAre("A:0"));
    Settle();
    EXPECT_THAT(Events(), ::testing::ElementsAre("A:0", "A:1"));
    EXPECT_EQ(manager_->GetCurrentFrame().get(), static_cast<IScreenFrame*>(a));
    EXPECT_EQ(manager_->AnimationDuration(), 300);
    EXPECT_EQ(manager_->GetInputState(), 1);
    EXPECT_EQ(a->GetWidget()->scene(), manager_->GetScene());
}

// One request at most waits behind the running switch. The 30 ms animations keep the switch to A
// running while the others are asked for.
TEST_F(ScreenManagerTest, PendingRequestIsReplacedByANewerOneAndDroppedForTheRunningTarget)
{
    Frame* a = Add(new Frame("A", {}, 30));
    Frame* b = Add(new Frame("B", {}, 30));
    Frame* c = Add(new Frame("C", {}, 30));
    Switch(a);
    Switch(b); // waits
    ASSERT_TRUE(manager_->PendingSwitch());
    EXPECT_EQ(manager_->PendingSwitch()->next.get(), static_cast<IScreenFrame*>(b));
    Switch(c); // replaces B
    EXPECT_EQ(manager_->PendingSwitch()->next.get(), static_cast<IScreenFrame*>(c));
    Switch(a); // the frame being switched to: dropped
    // Asking for A while A is already coming in changes nothing, so the request for C is still the
    // one waiting.
    EXPECT_EQ(manager_->PendingSwitch()->next.get(), static_cast<IScreenFrame*>(c));
    // The plain forward transition 1 is stored as 3.
    EXPECT_EQ(manager_->RunningSwitch()->transition, 3);
    Settle();
    EXPECT_EQ(manager_->GetCurrentFrame().get(), static_cast<IScreenFrame*>(c));
    // B was replaced before its turn came, so it never got as far as state 0.
    EXPECT_THAT(Events(), ::testing::Not(::testing::Contains("B:0")));
    // A finished before C began and was therefore recorded. B was never shown and leaves no trace.
    EXPECT_THAT(HistoryIds(), ::testing::ElementsAre(a->GetId()));
}

// Screens can be kept out of the history in two ways, by a registered name and by a flag in the
// saved state. Both are used here, so that only A of the three screens left behind remains to go
// back to.
TEST_F(ScreenManagerTest, BackWalksTheHistoryWithoutRecordingAndSkipsWhatIsOutOfHistory)
{
    Frame* a = Add(new Frame("A"));
    Frame* b = Add(new Frame("B", {"out_of_history"}));
    Frame* c = Add(new Frame("C"));
    Frame* d = Add(new Frame("D"));
    Switch(a);
    Settle();
    Switch(b);
    Settle();
    Switch(c);
    Settle();
    // Must be set before C is left, as SaveState reads the flag when the state is saved.
    c->outOfHistory = true; // its saved state says so
    Switch(d);
    Settle();
    // B is registered as out of history, C saved itself as such.
    EXPECT_THAT(HistoryIds(), ::testing::ElementsAre(a->GetId()));

    manager_->ShowPreviousFrame();
    // Going back is marked as transition 2 and asks for the old focus to be restored, unlike the
    // forward switch.
    EXPECT_EQ(manager_->RunningSwitch()->transition, 2);
    EXPECT_EQ(manager_->RunningSwitch()->restoreFocus, 1);
    Settle();
    EXPECT_EQ(manager_->GetCurrentFrame().get(), static_cast<IScreenFrame*>(a));
    // A's entry was used up by going back to it, and D, the screen just left, was not recorded.
    // Otherwise back would swing between the two for ever.
    EXPECT_TRUE(HistoryIds().empty());

    // An empty history sends the program to the background and changes nothing.
    window_->show();
    manager_->ShowPreviousFrame();
    EXPECT_FALSE(manager_->RunningSwitch());
    EXPECT_TRUE(window_->isMinimized());
}

TEST_F(ScreenManagerTest, HistoryEntryOfAFrameThatLeftIsSkipped)
{
    Frame* a = Add(new Frame("A"));
    Frame* b = Add(new Frame("B"));
    Frame* c = Add(new Frame("C"));
    Switch(a);
    Settle();
    Switch(b);
    Settle();
    Switch(c);
    Settle();
    ASSERT_THAT(HistoryIds(), ::testing::ElementsAre(a->GetId(), b->GetId()));
    // Index 1 is B, the second screen added. Its entry is still in the history, so going back has
    // to pass over it and reach A.
    holders_[1].reset(); // B leaves the registry
    manager_->ShowPreviousFrame();
    Settle();
    EXPECT_EQ(manager_->GetCurrentFrame().get(), static_cast<IScreenFrame*>(a));
}

// Closing the data file replaces the whole history. Start has not been shown yet here, so it must
// be found by its registered name and not by its past.
TEST_F(ScreenManagerTest, DataFileClosingLeavesOnlyTheStartScreenInTheHistory)
{
    Frame* start = Add(new Frame("Start", {"startup_screen"}));
    Frame* a = Add(new Frame("A"));
    Frame* b = Add(new Frame("B"));
    Switch(a);
    Settle();
    Switch(b);
    Settle();
    manager_->OnDataFileAboutToClose();
    // A's entry is gone although A was shown, and Start is there although it was not.
    EXPECT_THAT(HistoryIds(), ::testing::ElementsAre(start->GetId()));
    Switch(start);
    Settle();
    manager_->OnDataFileAboutToClose();
    // With Start itself on the screen nothing is put behind it, or back would lead from the start
    // screen to itself.
    EXPECT_TRUE(HistoryIds().empty());
}

// Uses one switch for two matters: parameters are handed to the incoming screen, and "keep_focus"
// is obeyed by the manager.
TEST_F(ScreenManagerTest, ParametersReachTheNextFrameAndKeepFocusKeepsIt)
{
    Frame* a = Add(new Frame("A"));
    Frame* b = Add(new Frame("B"));
    QGraphicsWidget* field = new QGraphicsWidget(a->GetWidget());
    field->setFlag(QGraphicsItem::ItemIsFocusable);
    Switch(a);
    Settle();
    // The switch gave the focus to the screen's focusable widget; the test never set it.
    EXPECT_EQ(manager_->GetScene()->focusItem(), field);
    PropertyList parameters;
    parameters.Set<bool>("keep_focus", true);
    parameters.Set<int>("answer", 42);
    Switch(b, parameters);
    // Checked before Settle, because the parameters arrive when the switch starts and not when it
    // ends.
    EXPECT_EQ(b->received.GetOr<int>("answer", 0), 42);
    EXPECT_EQ(manager_->GetScene()->focusItem(), field);
    Settle();
    // The history item of A keeps A's focus widget for the way back.
    ASSERT_EQ(manager_->History().size(), 1u);
    // The state holds a QPointer, which turns null if the widget is destroyed before the user
    // comes back.
    EXPECT_EQ(manager_->History().back()->state.GetOr<QPointer<QGraphicsWidget>>("focus_widget", nullptr), field);
}

// Sends the same keys in the three input states: 1 for a screen at rest, 0 for a running switch
// and 3 for an open dialog. The log shows whether a key got through to the screen.
TEST_F(ScreenManagerTest, KeysFollowTheInputState)
{
    Frame* a = Add(new Frame("A"));
    Frame* b = Add(new Frame("B"));
    Switch(a);
    Settle();
    Switch(b);
    Settle();
    // State 1: an unused key goes to the frame; back goes back, unless the frame takes it.
    Key(Qt::Key_X);
    EXPECT_EQ(Events().back(), "B:key" + std::to_string(Qt::Key_X));
    b->handlesBack = true;
    Key(Qt::Key_Escape);
    // The screen took the key itself, so no switch to A may start even though A is in the history.
    EXPECT_FALSE(manager_->RunningSwitch());
    b->handlesBack = false;
    Key(Qt::Key_Escape);
    ASSERT_TRUE(manager_->RunningSwitch());
    // State 0 (a switch runs): keys do nothing.
    Events().clear();
    Key(Qt::Key_X);
    EXPECT_TRUE(Events().empty());
    Settle();
    EXPECT_EQ(manager_->GetCurrentFrame().get(), static_cast<IScreenFrame*>(a));

    // State 3 (a dialog): back presses the left button, the soft key the right one.
    auto dialog = boost::make_shared<Dialog>();
    std::vector<int> pressed;
    // The list is captured by reference and filled at once, as the signal is delivered directly
    // within the same thread.
    QObject::connect(dialog.get(), &Dialog::SignalButtonClicked,
                     [&pressed](System::IModalDialog*, System::IModalDialog::PanelButton b) { pressed.push_back(b); });
    manager_->ShowModalDialog(dialog);
    EXPECT_EQ(manager_->GetInputState(), 3);
    Events().clear();
    Key(Qt::Key_Escape);
    Key(Qt::Key_F2);
    Key(Qt::Key_X);
    // Escape gives button 0 and F2 gives button 1, while X presses nothing.
    EXPECT_THAT(pressed, ::testing::ElementsAre(0, 1));
    // X must not reach the screen behind the dialog either.
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(manager_->GetCurrentFrame().get(), static_cast<IScreenFrame*>(a));
    // Closing it here leaves the manager with no open dialog when the fixture is torn down.
    dialog->Close();
}

// Covers the bottom panel's two keys. F2 runs the entry directly because it is the only one;
// Escape works only as long as the screen has a back button.
TEST_F(ScreenManagerTest, SoftKeyRunsASingleContextEntryAndBackFollowsTheBackButton)
{
    Frame* a = Add(new Frame("A"));
    // The same string as the entry's registration name below, which is what brings the two
    // together.
    a->panelIds = {"Context:A"};
    Entry* entry = new Entry("Context:A");
    holders_.push_back(NVComponentBase::Register(entry));
    Switch(a);
    Settle();
    Key(Qt::Key_F2);
    EXPECT_EQ(entry->clicks, 1);
    // The menu key forces the menu open instead of running the entry.
    Key(Qt::Key_Menu);
    EXPECT_EQ(entry->clicks, 1);
    // A screen without a back button ignores the back key.
    Frame* b = Add(new Frame("B"));
    Switch(b);
    Settle();
    struct NoBack : Frame {
        using Frame::Frame;
        System::ScreenOptions GetScreenOptions() const override
        {
            System::ScreenOptions o;
            // Option 5 set to 2 takes the back button away from this screen; the other options
            // keep their defaults.
            o[5] = 2;
            return o;
        }
    };
    Frame* c = Add(new NoBack("C"));
    Switch(c);
    Settle();
    Key(Qt::Key_Escape);
    // A and B are in the history, so it is the missing button and not an empty history that stops
    // the key.
    EXPECT_FALSE(manager_->RunningSwitch());
    EXPECT_EQ(manager_->GetCurrentFrame().get(), static_cast<IScreenFrame*>(c));
}

// Opens two dialogs and closes the lower one first, the order in which a stack could easily take
// the focus away from the dialog still in use.
TEST_F(ScreenManagerTest, DialogsStackAndTheLowerOneClosesWithoutTouchingTheFocus)
{
    Frame* a = Add(new Frame("A"));
    Switch(a);
    Settle();
    auto lower = boost::make_shared<Dialog>();
    auto upper = boost::make_shared<Dialog>();
    // Only the upper dialog has something focusable, so any focus change on closing the lower one
    // would show.
    QGraphicsWidget* field = new QGraphicsWidget(upper->ContentWidget());
    field->setFlag(QGraphicsItem::ItemIsFocusable);
    manager_->ShowModalDialog(lower);
    manager_->ShowModalDialog(upper);
    EXPECT_EQ(manager_->ModalCount(), 2);
    EXPECT_EQ(manager_->GetScene()->focusItem(), field);
    lower->Close();
    EXPECT_EQ(manager_->ModalCount(), 1);
    EXPECT_EQ(manager_->GetScene()->focusItem(), field);
    // A second close of the same dialog is ignored.
    lower->Close();
    // The dialog has already left the stack. Counting its second request would take the upper
    // dialog off in its place.
    EXPECT_EQ(manager_->ModalCount(), 1);
    upper->Close();
    EXPECT_EQ(manager_->ModalCount(), 0);
    // Input returns to the screen only when the last dialog is gone.
    EXPECT_EQ(manager_->GetInputState(), 1);
    // The frames slide out and go through the event loop; the content
    // widgets stay with their dialogs.
    QTest::qWait(450);
    // Carries out the deletions that are waiting in the event queue, so that the checks below see
    // the content after its frame has been disposed of.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The content must be free of scene and parent by now, since the dialog is its owner and
    // deletes it in its destructor.
    EXPECT_EQ(upper->ContentWidget()->scene(), nullptr);
    EXPECT_EQ(upper->ContentWidget()->parentItem(), nullptr);
}

TEST_F(ScreenManagerTest, DialogFrameSwallowsTapsOnItsOwnArea)
{
    Frame* a = Add(new Frame("A"));
    Switch(a);
    Settle();
    auto dialog = boost::make_shared<Dialog>();
    manager_->ShowModalDialog(dialog);
    ModalDialogFrame* frame = nullptr;
    // ShowModalDialog returns no frame, so it is looked for in the scene. The cast assigns on each
    // pass, so frame ends up null when no item fits, and the assertion below catches that.
    for (QGraphicsItem* item : manager_->GetScene()->items())
        if ((frame = dynamic_cast<ModalDialogFrame*>(item)))
            break;
    ASSERT_TRUE(frame);
    // Above the on-screen keyboard, which has the z value 5.
    EXPECT_EQ(frame->zValue(), 7.0);
    // Duration 0 would place it at once; the default period slides it in.
    QTest::qWait(400);
    EXPECT_EQ(frame->geometry(), manager_->GetScene()->sceneRect());
    QEvent press(QEvent::GraphicsSceneMousePress);
    // True means the frame accepted the press, so a tap on an empty part of the dialog does not
    // fall through to the screen behind it.
    EXPECT_TRUE(static_cast<QGraphicsItem*>(frame)->scene()->sendEvent(frame, &press));
    // No caption: the content takes the whole height above the button strip.
    EXPECT_EQ(frame->Caption(), nullptr);
    ASSERT_TRUE(frame->ControlPanel());
    const qreal strip = frame->ControlPanel()->PanelHeight();
    // In the frame's own coordinates the content starts at 0 and ends where the button strip
    // begins, so the two neither overlap nor leave a gap.
    EXPECT_EQ(dialog->ContentWidget()->geometry(), QRectF(0, 0, frame->size().width(), frame->size().height() - strip));
    EXPECT_EQ(frame->ControlPanel()->geometry(), QRectF(0, frame->size().height() - strip, frame->size().width(), strip));
    dialog->Close();

    // With a caption the content starts below it.
    auto titled = boost::make_shared<Dialog>("Back", "OK", "Choose a folder");
    manager_->ShowModalDialog(titled);
    QTest::qWait(400);
    // Found through the content's parent and not by searching the scene, where the first dialog's
    // frame may still be sliding out.
    ModalDialogFrame* titledFrame = dynamic_cast<ModalDialogFrame*>(titled->ContentWidget()->parentItem());
    ASSERT_TRUE(titledFrame);
    ASSERT_TRUE(titledFrame->Caption());
    EXPECT_EQ(titledFrame->Caption()->Text(), "Choose a folder");
    const qreal captionHeight = titledFrame->Caption()->size().height();
    // A caption of zero height would let the next check pass without showing that the content was
    // moved down.
    EXPECT_GT(captionHeight, 0);
    EXPECT_EQ(titled->ContentWidget()->geometry().top(), captionHeight);
    // The lower edge is where it was without a caption; the height for the caption comes off the
    // top of the content alone.
    EXPECT_EQ(titled->ContentWidget()->geometry().bottom(), titledFrame->size().height() - strip);
    titled->Close();
}

// A resize that arrives during a switch must wait, and then one layout at the end has to place the
// scene, the screen and both panels.
TEST_F(ScreenManagerTest, ResizeDuringASwitchIsAppliedOnceAtItsEnd)
{
    Frame* a = Add(new Frame("A"));
    Switch(a);
    EXPECT_TRUE(manager_->RunningSwitch());
    window_->resize(300, 400);
    // The window has not been shown, and Qt holds back the resize event of a hidden widget, so the
    // event is sent by hand.
    QResizeEvent resize(QSize(300, 400), QSize(240, 320));
    QCoreApplication::sendEvent(window_.get(), &resize);
    EXPECT_TRUE(manager_->IsLayoutPending());
    Settle();
    EXPECT_FALSE(manager_->IsLayoutPending());
    // The scene is centred on the origin, so 300 by 400 runs from -150 to 150 and from -200 to
    // 200.
    EXPECT_EQ(manager_->GetScene()->sceneRect(), QRectF(-150, -200, 300, 400));
    // Below the caption panel, which sits at the top of the scene.
    const QRectF frame = manager_->GetFrameRect(System::IScreenFramePtr());
    EXPECT_EQ(a->GetWidget()->geometry(), frame);
    MainMenuPanel* caption = manager_->View()->CaptionPanel();
    EXPECT_GT(caption->size().height(), 0);
    EXPECT_EQ(caption->geometry(), QRectF(-150, -200, 300, caption->size().height()));
    // And above the bottom panel, which shows the back button.
    const qreal bottom = manager_->View()->ContextPanel()->PanelHeight();
    // The screen gets what the panels leave. It starts the caption's height below -200, and its
    // height is 400 less both panels.
    EXPECT_EQ(frame, QRectF(-150, -200 + caption->size().height(), 300, 400 - caption->size().height() - bottom));
    // The scene ends at 200, so a panel of the given height has its top at 200 less that height.
    EXPECT_EQ(manager_->View()->ContextPanel()->geometry(), QRectF(-150, 200 - bottom, 300, bottom));
}

TEST_F(ScreenManagerTest, CaptionPanelShowsTheScreensCaptionOrStepsAsideForAFullScreen)
{
    Frame* a = Add(new Frame("A"));
    a->caption = "Organisations";
    Frame* full = Add(new Frame("Full"));
    // Option 2 set to 2 asks for the whole height at the top of the scene.
    full->options[2] = 2; // no caption panel
    Switch(a);
    Settle();
    MainMenuPanel* caption = manager_->View()->CaptionPanel();
    EXPECT_EQ(caption->Caption()->Text(), "Organisations");
    EXPECT_GT(caption->size().height(), 0);
    EXPECT_LT(manager_->GetFrameRect(Ptr(a)).height(), manager_->GetScene()->sceneRect().height());
    Switch(full);
    Settle();
    // The panel gives up its height, which lets the screen's rectangle start at the scene's upper
    // edge.
    EXPECT_EQ(caption->size().height(), 0);
    const qreal bottom = manager_->View()->ContextPanel()->PanelHeight();
    // Only the bottom panel is still taken off; the other three edges are those of the scene.
    EXPECT_EQ(manager_->GetFrameRect(Ptr(full)), manager_->GetScene()->sceneRect().adjusted(0, 0, 0, -bottom));
}

TEST(MainGraphicsView, SceneRectangleIsCentredWithTheExtraPixelOnTheNegativeSide)
{
    EXPECT_EQ(MainGraphicsView::SceneRectFor(240, 320), QRectF(-120, -160, 240, 320));
    EXPECT_EQ(MainGraphicsView::SceneRectFor(241, 320), QRectF(-120, -160, 241, 320));
    const QRectF odd = MainGraphicsView::SceneRectFor(241, 321);
    EXPECT_EQ(odd.left(), -120);
    // With a width of 241 the pixels run from -120 to 120, so pixel 0 is exactly in the middle.
    // With 240 they start at -120 as well but end at 119.
    EXPECT_EQ(odd.left() + odd.width() - 1, 120);
}

// An item that claims to paint every pixel of its rectangle and paints none,
// so that what is under it shows whether the background was filled there.
class OpaqueHole : public QGraphicsItem {
public:
    explicit OpaqueHole(const QRectF& r) : rect_(r) {}
    QRectF boundingRect() const override { return rect_; }
    // Claims the whole rectangle whether the item is hidden or faded. The view must therefore
    // check visibility and opacity itself before it leaves the background out.
    QPainterPath opaqueArea() const override
    {
        QPainterPath p;
        p.addRect(rect_);
        return p;
    }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    QRectF rect_;
};

// The main view's background as it paints it into a picture.
class BackgroundProbe : public MainGraphicsView {
public:
    using MainGraphicsView::MainGraphicsView;
    // drawBackground is protected in QGraphicsView; this makes it callable with a painter of the
    // test's choice.
    void Paint(QPainter* painter, const QRectF& rect) { drawBackground(painter, rect); }
};

// Paints the background into a green picture with a red fill colour. A pixel that stays green was
// left out because an opaque item covers it, and a red one was filled.
TEST_F(ScreenManagerTest, TheBackgroundIsFilledOnlyWhereNoWholeOpaqueItemCoversIt)
{
    BackgroundProbe view(nullptr, manager_);
    view.SetBackgroundFillColor(QColor(255, 0, 0));
    // With a solid colour the view can promise Qt to paint every pixel itself, which spares the
    // automatic fill beforehand.
    EXPECT_TRUE(view.viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_FALSE(view.viewport()->autoFillBackground());
    const struct {
        const char* what;
        bool visible;
        qreal opacity;
        bool filledUnder;
    } cases[] = {{"shown", true, 1.0, false}, {"hidden", false, 1.0, true}, {"faded", true, 0.5, true}};
    for (const auto& c : cases) {
        auto* hole = new OpaqueHole(QRectF(-40, -30, 80, 60));
        hole->setVisible(c.visible);
        hole->setOpacity(c.opacity);
        // The scene now owns the item. Deleting it at the end of the pass also takes it out of the
        // scene, so the cases do not cover each other.
        view.Scene()->addItem(hole);
        // The scene from (-100, -100) on, a pixel a unit.
        QImage shot(200, 200, QImage::Format_RGB32);
        shot.fill(QColor(0, 255, 0));
        {
            QPainter p(&shot);
            // Moves scene point (-100, -100) to pixel (0, 0), so the scene's origin, the middle of
            // the item, is pixel (100, 100).
            p.translate(100, 100);
            view.Paint(&p, QRectF(-100, -100, 200, 200));
        }
        EXPECT_EQ(shot.pixel(100, 100), c.filledUnder ? 0xFFFF0000u : 0xFF00FF00u) << c.what;
        // The item's left edge at -40 is pixel 60, the first one inside it. The bool factors are 0
        // or 1 and so pick one of the two colours.
        EXPECT_EQ(shot.pixel(60, 100), 0xFF00FF00u * !c.filledUnder + 0xFFFF0000u * c.filledUnder) << c.what << ": the edge";
        // One pixel to the left of the item. It must be filled in all three cases, so the part
        // left out may not be larger than the item.
        EXPECT_EQ(shot.pixel(59, 100), 0xFFFF0000u) << c.what << ": outside";
        delete hole;
    }
    // A half-transparent colour lets what lies under it show through, so the view can no longer
    // promise opaque painting and needs Qt's automatic fill again.
    view.SetBackgroundFillColor(QColor(255, 0, 0, 128));
    EXPECT_FALSE(view.viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_TRUE(view.viewport()->autoFillBackground());
}

// Lays out four focusable widgets and steps between them. Each move starts from where the last one
// left the focus, so the order of the steps is part of the test.
TEST_F(ScreenManagerTest, ArrowKeysMoveTheFocusToTheNearestItemInTheirDirection)
{
    Core::InputDevices::SetKeyNavigation(true);
    Frame* a = Add(new Frame("A"));
    QGraphicsWidget* root = a->GetWidget();
    root->setGeometry(-100, -100, 200, 200);
    // Positions are in the root's coordinates and all the widgets have the same size, so only
    // their places decide which one is nearest.
    auto make = [root](qreal x, qreal y) {
        QGraphicsWidget* w = new QGraphicsWidget(root);
        w->setGeometry(x, y, 40, 20);
        w->setFlag(QGraphicsItem::ItemIsFocusable);
        return w;
    };
    QGraphicsWidget* topLeft = make(10, 10);
    QGraphicsWidget* topRight = make(120, 10);
    QGraphicsWidget* below = make(10, 60);
    QGraphicsWidget* clipped = make(180, 60); // sticks out of its parent
    Switch(a);
    Settle();
    ASSERT_EQ(manager_->GetScene()->focusItem(), topLeft);
    Core::InputDevices::SetKeyNavigation(true); // a switch turns it off
    CustomScene* scene = static_cast<CustomScene*>(manager_->GetScene());
    scene->MoveFocus(CustomScene::DirRight);
    EXPECT_EQ(scene->focusItem(), topRight);
    scene->MoveFocus(CustomScene::DirDown);
    // The focus comes from x 120, and below is at x 10, so an item need not be straight underneath
    // to be found. The clipped one is closer sideways but is passed over.
    EXPECT_EQ(scene->focusItem(), below);
    scene->MoveFocus(CustomScene::DirUp);
    // From (10, 60) both upper widgets lie above; the one at the same x wins.
    EXPECT_EQ(scene->focusItem(), topLeft);
    scene->MoveFocus(CustomScene::DirLeft); // nothing there
    EXPECT_EQ(scene->focusItem(), topLeft);
    below->setFocus();
    scene->MoveFocus(CustomScene::DirRight);
    // The clipped widget is the only one level with this one on the right, and it is not accepted,
    // so the focus stays.
    EXPECT_EQ(scene->focusItem(), below);
    (void)clipped;
}

// The search box is a last resort for moving up. Each step changes one condition and checks that
// the count of calls moves only when it should.
TEST_F(ScreenManagerTest, UpWithNothingAboveGoesToTheSearchBoxWhenItsFieldIsShown)
{
    SearchBox* box = new SearchBox;
    holders_.push_back(NVComponentBase::Register(box));
    Frame* a = Add(new Frame("A"));
    QGraphicsWidget* root = a->GetWidget();
    root->setGeometry(-100, -100, 200, 200);
    QGraphicsWidget* top = new QGraphicsWidget(root);
    top->setGeometry(10, 10, 40, 20);
    top->setFlag(QGraphicsItem::ItemIsFocusable);
    QGraphicsWidget* below = new QGraphicsWidget(root);
    below->setGeometry(10, 60, 40, 20);
    below->setFlag(QGraphicsItem::ItemIsFocusable);
    Switch(a);
    Settle();
    ASSERT_EQ(manager_->GetScene()->focusItem(), top);
    Core::InputDevices::SetKeyNavigation(true);
    CustomScene* scene = static_cast<CustomScene*>(manager_->GetScene());

    // Something above: it takes the focus and the box is left alone.
    below->setFocus();
    scene->MoveFocus(CustomScene::DirUp);
    EXPECT_EQ(scene->focusItem(), top);
    EXPECT_EQ(box->focusCalls, 0);

    // Nothing above: the box.
    scene->MoveFocus(CustomScene::DirUp);
    // The fake box only counts, so the top widget still has the focus and the next step starts
    // from it.
    EXPECT_EQ(box->focusCalls, 1);
    // Only up falls back to the box.
    scene->MoveFocus(CustomScene::DirLeft);
    EXPECT_EQ(box->focusCalls, 1);

    // A box without its text field cannot take the focus.
    box->fieldShown = false;
    top->setFocus();
    scene->MoveFocus(CustomScene::DirUp);
    // Nothing is above and the box is registered, so only the hidden field can be what keeps the
    // count at 1.
    EXPECT_EQ(box->focusCalls, 1);
    box->fieldShown = true;

    // Over a dialog the box is out of reach.
    auto dialog = boost::make_shared<Dialog>();
    QGraphicsWidget* field = new QGraphicsWidget(dialog->ContentWidget());
    field->setFlag(QGraphicsItem::ItemIsFocusable);
    manager_->ShowModalDialog(dialog);
    // Switched on again, so that a count that stays the same is due to the dialog and not to key
    // navigation being off.
    Core::InputDevices::SetKeyNavigation(true);
    scene->MoveFocus(CustomScene::DirUp);
    EXPECT_EQ(box->focusCalls, 1);
}

// A widget that steers the focus among its children itself, as a list does.
class Steering : public QGraphicsWidget, public ICustomFocus {
public:
    explicit Steering(QGraphicsItem* parent) : QGraphicsWidget(parent) {}
    // Returning false declines the request and lets the search go on. Returning true ends it, even
    // with a null item, in which case the focus stays where it is.
    bool NextFocus(const Request& request, Result& result) override
    {
        ++offers;
        lastCurrent = request.current;
        if (!takes)
            return false;
        result.item = answer;
        result.rect = answerRect;
        return true;
    }
    bool EnsureVisible(const QRectF& rect) override
    {
        // Kept in the order of the calls and in this widget's own coordinates, which lets a test
        // check the conversion from one ancestor to the next.
        shown.push_back(rect);
        return true;
    }
    bool takes = true;
    QGraphicsItem* answer = nullptr;
    QRectF answerRect;
    int offers = 0;
    QGraphicsItem* lastCurrent = nullptr;
    std::vector<QRectF> shown;
};

// The geometry is in the parent's coordinates, and the parent owns the new widget.
QGraphicsWidget* FocusableChild(QGraphicsItem* parent, const QRectF& geometry)
{
    QGraphicsWidget* w = new QGraphicsWidget(parent);
    w->setGeometry(geometry);
    w->setFlag(QGraphicsItem::ItemIsFocusable);
    return w;
}

// Two steering widgets are nested, and a third focusable child lies outside both. The request
// climbs from the focus item outwards, and the scene searches by itself only after both have
// declined.
TEST_F(ScreenManagerTest, NearestFocusSteeringAncestorDecidesTheMove)
{
    Frame* a = Add(new Frame("A"));
    QGraphicsWidget* root = a->GetWidget();
    root->setGeometry(-100, -100, 200, 200);
    Steering* outer = new Steering(root);
    outer->setGeometry(0, 0, 200, 150);
    Steering* inner = new Steering(outer);
    inner->setGeometry(10, 20, 180, 120);
    QGraphicsWidget* first = FocusableChild(inner, QRectF(0, 0, 100, 20));
    QGraphicsWidget* second = FocusableChild(inner, QRectF(0, 40, 100, 20));
    QGraphicsWidget* outside = FocusableChild(root, QRectF(0, 170, 100, 20));
    Switch(a);
    Settle();
    Core::InputDevices::SetKeyNavigation(true);
    CustomScene* scene = static_cast<CustomScene*>(manager_->GetScene());
    first->setFocus();

    // The inner widget answers: the focus goes where it says, and both
    // widgets bring the place into view, each in its own coordinates.
    inner->answer = second;
    inner->answerRect = QRectF(0, 40, 100, 20);
    scene->MoveFocus(CustomScene::DirDown);
    EXPECT_EQ(scene->focusItem(), second);
    EXPECT_EQ(inner->lastCurrent, first);
    // The inner widget took the request, so the outer one was not even asked.
    EXPECT_EQ(outer->offers, 0);
    EXPECT_THAT(inner->shown, ::testing::ElementsAre(QRectF(0, 40, 100, 20)));
    // The same place as seen from the outer widget: the inner one sits at (10, 20) in it, so (0,
    // 40) becomes (10, 60).
    EXPECT_THAT(outer->shown, ::testing::ElementsAre(QRectF(10, 60, 100, 20)));

    // Taken with an empty answer: the focus stays and nothing else is searched.
    inner->answer = nullptr;
    scene->MoveFocus(CustomScene::DirDown);
    EXPECT_EQ(scene->focusItem(), second);
    // An empty answer has no place to bring into view, so the count stays at one.
    EXPECT_EQ(inner->shown.size(), 1u);

    // Declined by the inner one, offered to the outer one next.
    inner->takes = false;
    outer->answer = first;
    scene->MoveFocus(CustomScene::DirUp);
    EXPECT_EQ(scene->focusItem(), first);
    // This is the first request to get past the inner widget, hence one offer in all.
    EXPECT_EQ(outer->offers, 1);

    // Declined by both: the scene's own search finds the item below.
    outer->takes = false;
    scene->MoveFocus(CustomScene::DirDown);
    EXPECT_EQ(scene->focusItem(), second);
    scene->MoveFocus(CustomScene::DirDown);
    // In the root's coordinates the second child ends at 20 + 40 + 20 = 80 and this one starts at
    // 170, so the scene's own search also leaves the steering widgets.
    EXPECT_EQ(scene->focusItem(), outside);
}

// A list row of a fixed height.
class ListRow : public QGraphicsTarnWidget {
public:
    ListRow() { setFlag(QGraphicsItem::ItemIsFocusable); }
    // A vertical list 200 wide gets rows of 200 by 100, which puts row n at 100 times n.
    QSizeF SizeForWidth(int width) override { return QSizeF(width, 100); }
    QSizeF SizeForHeight(int height) override { return QSizeF(100, height); }
};

// Six rows of 100 need 600 in a list 250 high, so rows must be reached that are partly or wholly
// out of view.
TEST_F(ScreenManagerTest, ArrowKeysWalkAListRowByRowAndReachRowsScrolledOutOfView)
{
    Frame* a = Add(new Frame("A"));
    QGraphicsWidget* root = a->GetWidget();
    root->setGeometry(-100, -150, 200, 300);
    GraphicsListWidget* list = new GraphicsListWidget(root, Qt::Vertical, 3);
    list->setGeometry(0, 0, 200, 250);
    std::vector<ListRow*> rows;
    for (int i = 0; i < 6; ++i) {
        rows.push_back(new ListRow);
        list->AddItem(rows.back());
    }
    Switch(a);
    Settle();
    // The list lays out its rows through posted events, so these are delivered before any geometry
    // is read.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(rows[2]->geometry(), QRectF(0, 200, 200, 100)); // half out of view
    Core::InputDevices::SetKeyNavigation(true);
    CustomScene* scene = static_cast<CustomScene*>(manager_->GetScene());
    rows[1]->setFocus();

    // The next row sticks out of the list: the scene alone would skip it as
    // clipped; the list takes it and scrolls it into view.
    scene->MoveFocus(CustomScene::DirDown);
    EXPECT_EQ(scene->focusItem(), rows[2]);
    ASSERT_NE(list->Private()->currentAnimation, nullptr);
    // The row ends at 300 and the list at 250, so the content has to move up by 50.
    EXPECT_EQ(list->Private()->currentAnimation->endValue().toReal(), -50);

    // While the list scrolls it holds the focus where it is.
    scene->MoveFocus(CustomScene::DirDown);
    // Without this a quick second key press would move on to row 3 before row 2 had come fully
    // into view.
    EXPECT_EQ(scene->focusItem(), rows[2]);

    QAbstractAnimation* group = list->Private()->currentGroup;
    // Jumping to the end of the animation finishes the scroll at once, without waiting in real
    // time.
    group->setCurrentTime(group->totalDuration());
    // The offset counts how far the list is scrolled and so has the opposite sign to the animated
    // position.
    EXPECT_EQ(list->Offset(), 50);
    scene->MoveFocus(CustomScene::DirUp);
    EXPECT_EQ(scene->focusItem(), rows[1]);
}

// Settings that answer the machine-wide input-device values from a key tree.
testkit::ThemeEntrySettings* DeviceSettings(const QSettings::SettingsMap& keys)
{
    // Answers come from a theme built over the given keys, and only the system entry is served.
    // The caller registers the returned object and keeps the holder for as long as the values are
    // needed.
    return new testkit::ThemeEntrySettings(Core::ThemePtr(new Core::Theme(keys)), {Core::ISettings::EntrySystem});
}

// Counts the calls instead of opening the menu, so a click on the entry can be followed without a
// main menu.
class MainMenuCounter : public MainSceneViewManager {
public:
    using MainSceneViewManager::MainSceneViewManager;
    void ShowMainMenu() override { ++calls; }
    int calls = 0;
};

// Without a touch screen the context menu carries a main-menu entry; with
// one, the top panel's button is enough.
TEST(MainMenuEntry, OfferedInTheContextMenuOnlyWithoutATouchScreen)
{
    for (const bool touch : {false, true}) {
        SCOPED_TRACE(touch ? "touch screen" : "keys only");
        QSettings::SettingsMap keys;
        // The next assertion shows the meaning: 1 stands for a touch screen and 2 for none.
        keys.insert("InputDevices/TouchScreen", touch ? 1 : 2);
        System::ComponentHolderPtr settings = NVComponentBase::Register(DeviceSettings(keys));
        // Done after the settings are registered, so that the device answers are taken from them
        // and not from the earlier pass.
        Core::InputDevices::ResetForTests();
        ASSERT_EQ(Core::InputDevices::HasTouchScreen(), touch);
        {
            QWidget window;
            window.resize(240, 320);
            MainMenuCounter* manager = new MainMenuCounter(&window);
            System::ComponentHolderPtr holder = NVComponentBase::Register(manager);
            // As in the fixture, the first lookup makes the view, so it has to come before the
            // entries are looked for.
            ASSERT_EQ(NVComponentBase::Resolve<System::IScreenManager>().get(), manager);
            const auto entries = NVComponentBase::ResolveAll<System::ISimpleButton>("context_menu");
            if (touch) {
                EXPECT_TRUE(entries.empty());
            } else {
                ASSERT_EQ(entries.size(), 1u);
                const System::ISimpleButtonPtr entry = entries.front();
                EXPECT_EQ(entry->Caption(), QString("Main Menu [3]"));
                EXPECT_EQ(entry->ShortCaption(), QString("MAIN MENU"));
                EXPECT_EQ(entry->OrderKey(), " [3]");
                EXPECT_TRUE(entry->IsVisible());
                entry->Click();
                EXPECT_EQ(manager->calls, 1);
            }
            // The manager goes while its window still exists, and the check below then sees the
            // registry without it.
            holder.reset();
            // The entry leaves with the manager.
            EXPECT_TRUE(NVComponentBase::ResolveAll<System::ISimpleButton>("context_menu").empty());
        }
    }
    // Leaves no device answers from these settings behind for the tests that follow.
    Core::InputDevices::ResetForTests();
}

// On a touch screen the bottom panel's toggle shows and hides the program's
// own keyboard, which types into the item that had the focus.
TEST(OnScreenKeyboard, BottomPanelToggleShowsAndHidesItForTheFocusItem)
{
    // Both values are needed: without a touch screen or with the system's keyboard in use, the
    // toggle and the program's own keyboard are not what is being tested.
    QSettings::SettingsMap keys;
    keys.insert("InputDevices/TouchScreen", 1);
    keys.insert("InputDevices/UseSystemKeyboard", false);
    System::ComponentHolderPtr settings = NVComponentBase::Register(DeviceSettings(keys));
    Core::InputDevices::ResetForTests();
    ASSERT_TRUE(Core::InputDevices::HasTouchScreen());
    ASSERT_FALSE(Core::InputDevices::UseSystemKeyboard());
    {
        QWidget window;
        window.resize(240, 320);
        MainSceneViewManager* manager = new MainSceneViewManager(&window);
        System::ComponentHolderPtr holder = NVComponentBase::Register(manager);
        ASSERT_EQ(NVComponentBase::Resolve<System::IScreenManager>().get(), manager);
        GraphicsKeyboardWidget* keyboard = manager->View()->Keyboard();
        ASSERT_TRUE(keyboard);
        EXPECT_EQ(keyboard->scene(), manager->GetScene());
        // Below a modal dialog's frame, which has the z value 7.
        EXPECT_EQ(keyboard->zValue(), 5.0);
        EXPECT_FALSE(keyboard->isVisible());
        EXPECT_FALSE(keyboard->IsShown());

        QGraphicsWidget* field = new QGraphicsWidget;
        field->setFlag(QGraphicsItem::ItemIsFocusable);
        manager->GetScene()->addItem(field);
        // No screen is switched to in this test, so the focus has to be set by hand before the
        // keyboard can take it over.
        field->setFocus();
        ASSERT_EQ(manager->GetScene()->focusItem(), field);

        QSignalSpy toggled(manager, &MainSceneViewManager::SignalKeyboardToggled);
        GraphicsButtonPrimitive* toggle = manager->View()->ContextPanel()->GetButton(GraphicsControlPanel::KeyboardToggle);
        ASSERT_TRUE(toggle);
        // Setting the state acts as a tap does; the keyboard appears through the toggle's own
        // signal path.
        toggle->SetChecked(true);
        EXPECT_TRUE(keyboard->IsShown());
        EXPECT_TRUE(keyboard->isVisible());
        // With the field as proxy, focus given to the keyboard goes on to the field, so typing has
        // a target.
        EXPECT_EQ(keyboard->focusProxy(), field);
        // Sticky focus keeps the field focused when the user presses a part of the scene that
        // takes no focus, such as a key of the keyboard.
        EXPECT_TRUE(manager->GetScene()->stickyFocus());
        ASSERT_EQ(toggled.count(), 1);
        EXPECT_EQ(toggled.at(0).at(0).toBool(), true);

        // Asking for the state the keyboard already has says nothing.
        manager->ShowKeyboard(true, nullptr);
        EXPECT_EQ(toggled.count(), 1);

        // Hidden from elsewhere: the toggle follows.
        manager->ShowKeyboard(false, nullptr);
        EXPECT_FALSE(keyboard->IsShown());
        EXPECT_EQ(keyboard->focusProxy(), nullptr);
        EXPECT_FALSE(manager->GetScene()->stickyFocus());
        ASSERT_EQ(toggled.count(), 2);
        EXPECT_EQ(toggled.at(1).at(0).toBool(), false);
        // The toggle must follow without sending a request of its own; the count of 2 above shows
        // that no extra signal came out.
        EXPECT_FALSE(toggle->IsChecked());

        // And the toggle shows it again.
        toggle->SetChecked(true);
        EXPECT_TRUE(keyboard->IsShown());
        EXPECT_EQ(toggled.count(), 3);
        toggle->SetChecked(false);
        EXPECT_FALSE(keyboard->IsShown());
        EXPECT_EQ(toggled.count(), 4);
        holder.reset();
    }
    settings.reset();
    // The settings are gone by now, so later tests start without these device answers.
    Core::InputDevices::ResetForTests();
}

// The length unit is a tenth of a millimetre, as 254 of them make an inch. All results are whole
// numbers, so the checks also fix how they are rounded.
TEST(LmuConverter, ConvertsLengthUnitsPixelsAndPoints)
{
    // 240 pixels over 43 mm.
    LmuConverterImpl converter(240.0 / 43.0);
    EXPECT_NEAR(converter.PixelsPerMillimetre(), 5.58, 0.01);
    // Ten units are 1 mm, or 5.58 pixels, which rounds to 6.
    EXPECT_EQ(converter.LmuToPixels(10), 6);
    // Six pixels are 1.075 mm, or 10.75 units, which rounds to 11. Converting there and back
    // therefore need not give the starting value of 10.
    EXPECT_EQ(converter.PixelsToLmu(6), 11);
    EXPECT_EQ(converter.GetScale(), 1.0);
    // 142 pixels per inch: 142 pixels are 72 points.
    EXPECT_EQ(converter.LmuToPixels(254), 142);
    // At 5.58 pixels a millimetre an inch has 141.8 pixels, so 142 pixels come to 72.1 points,
    // rounded to 72.
    EXPECT_EQ(converter.PixelsToPoints(142), 72);
}

TEST(DeleteGraphicsItem, DeferredDeleterDisposesOfItselfUnlessForced)
{
    // Only counts the request and does nothing to dispose of itself, so anything that happens to
    // the item must come from DeleteGraphicsItem.
    struct Deferred : QGraphicsWidget, System::DeferredDeleter {
        void DeferredDelete() override { ++calls; }
        int calls = 0;
    };
    QGraphicsScene scene;
    Deferred* item = new Deferred;
    scene.addItem(item);
    System::DeleteGraphicsItem(item);
    EXPECT_EQ(item->calls, 1);
    // The item was merely told to go, so it is still in the scene until it acts on that by itself.
    EXPECT_EQ(item->scene(), &scene);
    // Turns null when the object is destroyed, which allows the check at the end without touching
    // freed memory.
    QPointer<Deferred> guard(item);
    System::DeleteGraphicsItem(item, true);
    // The forced call goes past DeferredDelete, so the count does not rise. The item leaves the
    // scene at once, and the object itself is destroyed by the deferred-delete event sent below.
    EXPECT_EQ(item->calls, 1);
    EXPECT_TRUE(scene.items().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    // Null is an accepted argument; there is nothing to check beyond the call returning.
    System::DeleteGraphicsItem(nullptr);
}

TEST(GSensorWhiteList, WrittenOnlyWhenTheSensorKeyExists)
{
    QTemporaryDir dir;
    // Puts a registry kept in the temporary directory in place for this scope. The directory is
    // declared first and so outlives it.
    platform::ScopedRegistry registry(platform::MakeFileRegistry(dir.path()));
    EXPECT_FALSE(RegisterInGSensorWhiteList(true));
    // The refused call must not have created the key as a side effect.
    EXPECT_FALSE(registry->UserKeyExists("Software\\HTC\\HTCSENSOR\\GSensor\\WhiteList"));
    // Creates only the parent key; the white list below it is left for the function under test to
    // make.
    ASSERT_TRUE(registry->CreateUserKey("Software\\HTC\\HTCSENSOR\\GSensor"));
    EXPECT_TRUE(RegisterInGSensorWhiteList(true));
    QString value;
    ASSERT_TRUE(registry->ReadUserString("Software\\HTC\\HTCSENSOR\\GSensor\\WhiteList", "test_shell", value));
    EXPECT_EQ(value, "TarnMobileWnd");
}

} // namespace


}  // namespace screen_manager_test

#include "screen_manager_test.moc"
