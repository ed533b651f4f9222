// The main menu with contributed entries: their order by key, the layout
// with and without the notification panel, the focus kept through the
// history, its context entries, and the notification console's ticks.
#include "System/LocationInterfaces.h"
#include "gui/Buttons/SimpleButton.h"
#include "shell/MainMenuFrame.h"
#include "shell/NotificationConsole.h"
#include "shell/PanelLogic.h"
#include "testkit/fake_data_file.h"
#include "testkit/location.h"
#include "testkit/reference_point.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QSignalSpy>
#include <gmock/gmock.h>

using namespace Shell;
using System::NVComponentBase;

namespace {

// Each test builds its own set of registered components. `holders` keeps what registration
// returned until TearDown, so the raw pointers a test works with stay usable for its whole body.
class MainMenuTest : public ::testing::Test {
protected:
    // The id doubles as the caption, so an entry reads the same whichever of the two is looked at.
    // The entry belongs to one panel only. The caller gets a plain pointer for later changes; the
    // holder goes into `holders` and must not be deleted through that pointer.
    System::SimpleButton* Add(const std::string& id, const std::string& key, const std::string& panel = "main_menu")
    {
        System::ComponentEntry entry;
        entry.id = id;
        entry.caption = QString::fromStdString(id);
        entry.key = key;
        entry.contextNames = {panel};
        System::SimpleButton* button = new System::SimpleButton(nullptr, nullptr, entry);
        holders.push_back(NVComponentBase::Register(button));
        return button;
    }
    std::vector<std::string> Ids(const std::vector<System::ISimpleButtonPtr>& entries)
    {
        std::vector<std::string> ids;
        for (const auto& e : entries)
            ids.push_back(e->Name().toStdString());
        return ids;
    }
    void TearDown() override
    {
        holders.clear();
        // Qt carries out deleteLater() only when a DeferredDelete event is delivered, and no event
        // loop runs between these tests. Sending the events here, after the holders are gone,
        // finishes such deletions before the next test begins.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::list<System::ComponentHolderPtr> holders;
};

} // namespace

TEST_F(MainMenuTest, EntriesFollowTheirOrderKeysAsByteStrings)
{
    Add("four", "4");
    // Compared as bytes, "100" and "200" fall right behind "1" and "2", and both come before "4".
    // A numeric comparison would put "four" ahead of "hundred".
    Add("two-hundred", "200");
    Add("two", "2");
    Add("hundred", "100");
    Add("one", "1");
    Add("empty", "");
    // A second "1": equal keys keep the order in which they were added, so this one follows "one".
    Add("one-again", "1");
    // The key "0" would sort before all the others, so its absence from the result shows that
    // entries are picked by panel name, not just sorted.
    Add("elsewhere", "0", "mine_panel");
    // SimpleButton gives an empty key a generated one; a truly empty key is
    // what a component of its own may answer.
    EXPECT_THAT(Ids(SortedEntries("main_menu")),
                ::testing::ElementsAre("one", "one-again", "hundred", "two", "two-hundred", "four", "empty"));
}

TEST_F(MainMenuTest, WidgetShowsTheCityAndBuildsItsGridOnceBelowTheNotifications)
{
    auto* city = new testkit::FakeDataFile("Omsk");
    holders.push_back(NVComponentBase::Register(city));
    Add("directory", "1");
    Add("cartography", "2");
    System::ComponentEntry note;
    note.id = "updates";
    // Registered but hidden, so the first half of the test sees the panel with a notification
    // present and nothing to show.
    note.visible = false;
    System::NotificationButton* notification = new System::NotificationButton(nullptr, nullptr, note);
    holders.push_back(NVComponentBase::Register(notification));

    MainMenuWidget widget;
    // The size is set before the first Refresh; its height of 300 is the grid's expected bottom
    // edge further down.
    widget.resize(240, 300);
    widget.Refresh();
    EXPECT_EQ(widget.CityButton()->CityName(), QString("Omsk"));
    ASSERT_TRUE(widget.FirstButton());
    EXPECT_EQ(widget.Grid()->childItems().size(), 2);
    const qreal cityBottom = widget.CityButton()->geometry().bottom();
    EXPECT_FALSE(widget.Notifications()->isVisible());
    // A hidden panel takes no space: the grid begins exactly where the city button ends.
    EXPECT_DOUBLE_EQ(widget.Grid()->geometry().top(), cityBottom);

    // A notification that shows up moves the grid down and makes it shorter.
    notification->SetVisible(true);
    // No Refresh comes between the change and this check, so the widget has to follow the
    // notification's visibility by itself.
    EXPECT_TRUE(widget.Notifications()->isVisible());
    EXPECT_EQ(widget.Notifications()->ButtonCount(), 1);
    const qreal panelHeight = widget.Notifications()->geometry().height();
    EXPECT_GE(panelHeight, 50.0);
    EXPECT_DOUBLE_EQ(widget.Grid()->geometry().top(), cityBottom + panelHeight);
    EXPECT_DOUBLE_EQ(widget.Grid()->geometry().bottom(), 300.0);

    // Later refreshes keep the buttons; the city's name follows the data file.
    Add("late", "3");
    // The name is changed directly in the fake, and the Refresh below picks it up. The same
    // Refresh must leave the grid at two buttons although "late" is now registered.
    city->cityName = "Tomsk";
    widget.Refresh();
    EXPECT_EQ(widget.Grid()->childItems().size(), 2);
    EXPECT_EQ(widget.CityButton()->CityName(), QString("Tomsk"));
    notification->SetVisible(false);
    EXPECT_FALSE(widget.Notifications()->isVisible());
    EXPECT_DOUBLE_EQ(widget.Grid()->geometry().top(), cityBottom);
}

TEST_F(MainMenuTest, FrameKeepsTheFocusedButtonThroughTheHistoryAndClearsTheReferencePoint)
{
    holders.push_back(NVComponentBase::Register(new testkit::FakeDataFile("Omsk")));
    auto* point = new testkit::FakeReferencePoint;
    holders.push_back(NVComponentBase::Register(point));
    for (const char* id : {"a", "b", "c", "d"})
        Add(id, id);
    // The ids serve as keys too, so the grid's order is a, b, c, d and index 2 used below is "c".
    MainMenuFrame* frame = new MainMenuFrame;
    holders.push_back(NVComponentBase::Register(frame));
    EXPECT_EQ(NVComponentBase::Resolve<System::IScreenFrame>("main_menu_frame").get(),
              static_cast<System::IScreenFrame*>(frame));
    const System::ScreenOptions options = frame->GetScreenOptions();
    EXPECT_THAT(std::vector<int>(options.field, options.field + 8), ::testing::ElementsAre(2, 1, 1, 2, 2, 1, 1, 1));

    QGraphicsScene scene;
    // No view is attached to this scene, so nothing would activate it. The event is sent by hand
    // because items hold keyboard focus only in an active scene.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&scene, &activate);
    scene.addItem(frame->GetWidget());
    frame->GetWidget()->resize(480, 600);
    frame->SetParameters(System::PropertyList());
    frame->SetState(System::IScreenFrame::StateShowing, System::SwitchFrameContextPtr());
    EXPECT_EQ(point->sets, 1);
    frame->SetState(System::IScreenFrame::StateShown, System::SwitchFrameContextPtr());
    EXPECT_FALSE(frame->Widget()->Grid()->IsAnimationSuppressed());
    // With empty parameters the first button is offered as the one to focus.
    EXPECT_EQ(frame->GetFocusWidget(), frame->Widget()->FirstButton());

    frame->Widget()->Grid()->SetFocusedIndex(2);
    frame->SetState(System::IScreenFrame::StateHiding, System::SwitchFrameContextPtr());
    System::PropertyList saved;
    frame->SaveState(saved);
    // The fallback of -7 is neither the index set above nor the -1 that stands for no focus, so a
    // missing property cannot pass for a saved one.
    EXPECT_EQ(saved.GetOr<int>("focused_button", -7), 2);
    frame->SetState(System::IScreenFrame::StateHidden, System::SwitchFrameContextPtr());
    // Drops the focus left in the scene, so that index 2 after the return can come only from the
    // saved parameters.
    scene.setFocusItem(nullptr);

    // Back through the history: the saved state comes back as parameters.
    frame->SetParameters(saved);
    frame->SetState(System::IScreenFrame::StateShowing, System::SwitchFrameContextPtr());
    frame->SetState(System::IScreenFrame::StateShown, System::SwitchFrameContextPtr());
    EXPECT_EQ(frame->Widget()->Grid()->FocusedIndex(), 2);

    // Entered afresh: nothing focused from the state.
    scene.setFocusItem(nullptr);
    frame->SetParameters(System::PropertyList());
    frame->SetState(System::IScreenFrame::StateShowing, System::SwitchFrameContextPtr());
    frame->SetState(System::IScreenFrame::StateShown, System::SwitchFrameContextPtr());
    EXPECT_EQ(frame->Widget()->Grid()->FocusedIndex(), -1);
    // The scene is destroyed at the end of this body, before TearDown releases the frame, and a
    // scene deletes the items it still holds. Taking the widget out first keeps it from being
    // deleted under the frame.
    scene.removeItem(frame->GetWidget());
}

TEST_F(MainMenuTest, ShownMenuStartsPositioningWhenNoSourceRuns)
{
    MainMenuFrame* frame = new MainMenuFrame;
    holders.push_back(NVComponentBase::Register(frame));
    // One complete visit to the menu, through the four states in the order a screen switch gives
    // them.
    auto show = [frame]() {
        frame->SetState(System::IScreenFrame::StateShowing, System::SwitchFrameContextPtr());
        frame->SetState(System::IScreenFrame::StateShown, System::SwitchFrameContextPtr());
        frame->SetState(System::IScreenFrame::StateHiding, System::SwitchFrameContextPtr());
        frame->SetState(System::IScreenFrame::StateHidden, System::SwitchFrameContextPtr());
    };
    show(); // no location service: nothing to start

    auto* location = new testkit::FakeLocationService;
    holders.push_back(NVComponentBase::Register(location));
    frame->SetState(System::IScreenFrame::StateShowing, System::SwitchFrameContextPtr());
    EXPECT_EQ(location->starts, 0); // only once the menu is on screen
    frame->SetState(System::IScreenFrame::StateShown, System::SwitchFrameContextPtr());
    EXPECT_EQ(location->starts, 1);
    frame->SetState(System::IScreenFrame::StateHiding, System::SwitchFrameContextPtr());
    frame->SetState(System::IScreenFrame::StateHidden, System::SwitchFrameContextPtr());

    show(); // still running: left alone
    EXPECT_EQ(location->starts, 1);
    // Set in the fake directly, with no signal to the frame: the next visit has to ask for the
    // running state anew, which brings the count to 2.
    location->running = false; // stopped meanwhile
    show();
    EXPECT_EQ(location->starts, 2);
}

TEST_F(MainMenuTest, ContextMenuHoldsMinimizeThenClose)
{
    MainMenuFrame* frame = new MainMenuFrame;
    holders.push_back(NVComponentBase::Register(frame));
    System::IScreenFramePtr screen = NVComponentBase::Resolve<System::IScreenFrame>("main_menu_frame");
    ASSERT_TRUE(screen);
    std::vector<QString> captions;
    for (const auto& entry : ContextMenuEntries(screen, nullptr))
        captions.push_back(entry->ShortCaption());
    EXPECT_THAT(captions, ::testing::ElementsAre("MINIMIZE", "CLOSE"));
    EXPECT_EQ(frame->GetBackCaption(), QString("EXIT"));
    EXPECT_EQ(frame->GetCaption(), QString("KeloMobile"));
}

// ---------------------------------------------------------------------------

namespace {

// The console is declared before the spies because they connect to it while the members are
// initialised. Activate comes in the constructor's body, so whatever it signals is already
// recorded.
struct ConsoleRun {
    NotificationConsole console;
    QSignalSpy texts{&console, &NotificationConsole::SignalNewNotification};
    QSignalSpy status{&console, &NotificationConsole::SignalStatusChanged};
    ConsoleRun() { console.Activate(); }
    int Add(const char* text, int seconds, int hold)
    {
        INotificationConsole::Notification n;
        n.text = text;
        n.seconds = seconds;
        n.hold = hold;
        return console.AddNotification(n);
    }
    // The tick at which id leaves the queue (ticks counted from the add's own).
    int TicksUntilGone(int id, int limit = 40)
    {
        // Ticks are given by calling the timer's slot, so no real time passes. A result of 1 means
        // gone at the first tick after the call; -1 means still queued after `limit` ticks.
        for (int t = 1; t <= limit; ++t) {
            console.OnTimeout();
            if (!console.IsQueued(id))
                return t;
        }
        return -1;
    }
};

} // namespace

TEST(NotificationConsole, CountsDownByHoldAndShowsTheOldestFirst)
{
    ConsoleRun run;
    const int a = run.Add("A", 3, 0);
    const int b = run.Add("B", 2, 0);
    EXPECT_TRUE(run.console.IsActive());
    // An idle console shows a message at the add itself, without waiting for a tick.
    EXPECT_EQ(run.console.ShownId(), a);
    ASSERT_EQ(run.texts.size(), 1);
    // A counted at the add (0 s), then at 1 s and 2 s, where it goes.
    EXPECT_EQ(run.TicksUntilGone(a), 2);
    EXPECT_EQ(run.texts.size(), 1) << "B waits until A is finished";
    // This tick shows B and is also its first count. B has 2 seconds, so one more tick ends it, as
    // the next check of the count says.
    run.console.OnTimeout();
    EXPECT_EQ(run.console.ShownId(), b);
    EXPECT_EQ(run.texts.last().first().toString(), QString("B"));
    EXPECT_EQ(run.TicksUntilGone(b), 1);
    run.status.clear();
    // The queue emptied on the tick before; it takes this further one for the console to go idle
    // and stop its timer, with a single status signal.
    run.console.OnTimeout();
    EXPECT_FALSE(run.console.IsActive());
    EXPECT_FALSE(run.console.IsTimerRunning());
    EXPECT_EQ(run.status.size(), 1);

    // Hold n counts n ticks whatever the seconds; other negative holds stay.
    const int held = run.Add("held", 100, 2);
    // The add counts as the first of the two ticks, which leaves one; the 100 seconds play no
    // part.
    EXPECT_EQ(run.TicksUntilGone(held), 1);
    const int untilWithdrawn = run.Add("until withdrawn", 1, -5);
    EXPECT_EQ(run.TicksUntilGone(untilWithdrawn, 20), -1);
}

TEST(NotificationConsole, WithdrawnMessagesGoWhenTheirSecondsAreUsed)
{
    const struct {
        int withdrawAfter; // ticks after the add's own
        // With 3 seconds, a message withdrawn after tick 1 still stays until tick 2, as an
        // ordinary one would. Withdrawn after tick 10, its seconds are long used up and it goes on
        // the next tick, 11.
        int goneAt;        // tick, counted from the add's own
    } cases[] = {{1, 2}, {10, 11}};
    for (const auto& c : cases) {
        ConsoleRun run;
        const int id = run.Add("Trying positioning...", 3, -1);
        for (int t = 0; t < c.withdrawAfter; ++t)
            run.console.OnTimeout();
        run.console.RemoveNotification(id);
        // TicksUntilGone starts counting at the withdrawal, so the ticks before it are added: 1 +
        // 1 = 2 and 10 + 1 = 11. A message that never left would give 0 or 9 and fail.
        EXPECT_EQ(c.withdrawAfter + run.TicksUntilGone(id), c.goneAt) << c.withdrawAfter;
    }
    // A queued message not yet shown goes at once, without a signal.
    ConsoleRun run;
    run.Add("first", 3, 0);
    const int second = run.Add("second", 3, 0);
    run.texts.clear();
    run.status.clear();
    run.console.RemoveNotification(second);
    EXPECT_FALSE(run.console.IsQueued(second));
    EXPECT_EQ(run.texts.size() + run.status.size(), 0);
    // An id that is not in the queue must be accepted quietly; the call only has to return.
    run.console.RemoveNotification(999);
}

TEST(NotificationConsole, ClearingAnIdleConsoleSaysNothing)
{
    ConsoleRun run;
    run.console.ClearNotifications();
    EXPECT_EQ(run.status.size(), 0);
    run.Add("x", 3, 0);
    // Leaves out anything the add signalled, so the count below covers the clearing alone.
    run.status.clear();
    run.console.ClearNotifications();
    EXPECT_EQ(run.status.size(), 1);
    EXPECT_FALSE(run.console.IsActive());
    // -1 is the answer when no message is shown.
    EXPECT_EQ(run.console.ShownId(), -1);
}
