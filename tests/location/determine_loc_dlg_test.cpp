// The determine-location dialog over a location service double, with its
// time limit on a hand-moved clock.
#include "location/DetermineLocDlg.h"
#include "location_service_double.h"

#include "gui/Dialogs/ModalDialogs.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "network/NetworkClock.h"
#include "testkit/manual_clock.h"
#include "testkit/screen_manager_stub.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <boost/make_shared.hpp>

namespace determine_loc_dlg_test {

// Records what the dialog asks of the screen manager instead of showing it. An empty dialogs list
// means no box was put up; switches tells where the user was led.
class Screens : public testkit::ScreenManagerStub {
public:
    void ShowModalDialog(const System::IModalDialogPtr& dialog) override { dialogs.push_back(dialog); }
    void SwitchToFrame(System::IScreenFramePtr frame, const System::PropertyList&, int transition,
                       const QVariant&) override
    {
        // Just the frame and the transition are kept; the properties and the extra value are
        // dropped.
        switches.emplace_back(frame, transition);
    }
    std::vector<System::IModalDialogPtr> dialogs;
    std::vector<std::pair<System::IScreenFramePtr, int>> switches;
};

// Registers under its own name as a screen frame, so that a switch to the GPS settings has a real
// target to be compared with.
class SettingsScreen : public System::NVComponentBase, public System::IScreenFrame {
public:
    SettingsScreen() : System::NVComponentBase("LocationSettingsFrame") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterfaceAndNames<System::IScreenFrame>(this, {GetName()});
    }
    void Activate() override {}
};

// Notes how it was started and cancelled but does no work and never reports an end by itself. A
// test plays the end by calling the receiver's slot.
class Action : public Location::IDetermineLocDlg::CustomAction {
public:
    explicit Action(bool inDialog) : CustomAction(inDialog) {}
    void Start(QObject* r, const char* s) override
    {
        ++starts;
        receiver = r;
        // Assigning a null pointer to a std::string is undefined, so a missing slot name is stored
        // as an empty text.
        slot = s ? s : "";
    }
    void Cancel() override { ++cancels; }
    QString GetText() override { return QStringLiteral("Searching nearby"); }
    QObject* receiver = nullptr;
    std::string slot;
    int starts = 0, cancels = 0;
};

// Gives a null text when there is no box or widget, so a comparison fails instead of crashing the
// test.
QString BoxText(GlassDlg* box)
{
    return box && box->Widget() ? box->Widget()->TextPrimitive()->Text() : QString();
}

class DetermineLocDlgTest : public ::testing::Test {
protected:
    // All four components are registered before anything is resolved, so the dialog can find the
    // other three.
    void SetUp() override
    {
        screens = Add(new Screens);
        service = Add(new location_test::ServiceDouble);
        frame = Add(new SettingsScreen);
        dialog = Add(new Location::DetermineLocDlg);
        System::NVComponentBase::ResolveList<System::INVComponent>();
    }
    // Dropping the holders may leave objects waiting for deleteLater. No event loop runs between
    // tests, so those deletions are delivered here by hand, while the clock and the other members
    // still exist. The raw pointers must not be used afterwards.
    void TearDown() override
    {
        holders.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The holder stays in the fixture until TearDown, and the caller gets the plain pointer to
    // work with.
    template <class C>
    C* Add(C* component)
    {
        holders.push_back(System::NVComponentBase::Register(component));
        return component;
    }
    // Without an action the dialog only determines the location; the id it reports on closing is
    // then 0.
    void Determine(const Location::IDetermineLocDlg::CustomActionPtr& action = {})
    {
        Location::DetermineLocation(*dialog, action);
    }

    std::shared_ptr<testkit::ManualClock> clock = std::make_shared<testkit::ManualClock>();
    Network::ScopedClock scopedClock{clock};
    std::vector<System::ComponentHolderPtr> holders;
    Screens* screens = nullptr;
    location_test::ServiceDouble* service = nullptr;
    SettingsScreen* frame = nullptr;
    Location::DetermineLocDlg* dialog = nullptr;
};

} // namespace determine_loc_dlg_test

namespace determine_loc_dlg_test {

TEST_F(DetermineLocDlgTest, AFixOfExactlyTheGoalAnswersAtOnce)
{
    QSignalSpy closed(dialog, SIGNAL(SignalClosed(bool, int)));
    service->SetFix(2000);
    Determine();
    ASSERT_EQ(closed.count(), 1);
    // The arguments are success and the action's id, in that order.
    EXPECT_EQ(closed[0], (QList<QVariant>{true, 0}));
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_TRUE(screens->dialogs.empty());
    EXPECT_EQ(service->starts, 0);

    // An action that does not run in the box starts without a receiver.
    auto action = boost::make_shared<Action>(false);
    Determine(action);
    EXPECT_EQ(action->starts, 1);
    EXPECT_EQ(action->receiver, nullptr);
    // The caller is told at once, since an action started without a receiver has nobody to report
    // its end to.
    EXPECT_EQ(closed.count(), 2);
}

TEST_F(DetermineLocDlgTest, TimesOutWithSetupGpsAndLeadsToTheGpsSettings)
{
    QSignalSpy closed(dialog, SIGNAL(SignalClosed(bool, int)));
    // Just over the goal. Together with GPS switched off this leads to the poor-accuracy text and
    // the SETUP GPS button.
    service->SetFix(2000.5);
    service->enabled["GPS"] = false;
    Determine();
    ASSERT_TRUE(dialog->IsOpen());
    ASSERT_EQ(screens->dialogs.size(), 1u);
    GlassDlg* box = dialog->Box();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Caption(), QString("Find nearby"));
    EXPECT_EQ(BoxText(box), QString("Determining your location..."));
    EXPECT_EQ(box->ButtonText(System::IModalDialog::LeftButton), ModalDialogBase::CancelText());
    EXPECT_TRUE(box->Widget()->Animation());
    EXPECT_EQ(service->starts, 1);
    EXPECT_TRUE(dialog->Timer()->IsActive());

    // One millisecond short of the limit nothing may change; 29999 + 1 = 30000 ms is the exact
    // moment the text switches.
    clock->Advance(29999);
    EXPECT_EQ(BoxText(box), QString("Determining your location..."));
    clock->Advance(1);
    EXPECT_EQ(BoxText(box), QString("Your location is determined with poor accuracy. "
                                    "Please try to enable GPS and search again."));
    EXPECT_EQ(box->ButtonText(System::IModalDialog::RightButton), QString("SETUP GPS"));
    EXPECT_FALSE(box->Widget()->Animation());
    EXPECT_TRUE(dialog->IsOpen()) << "the box stays until the user leaves it";
    // Running out of time is not yet an answer: the caller hears nothing until a button is
    // pressed.
    EXPECT_EQ(closed.count(), 0);
    // No longer listening: a good fix now changes nothing.
    service->SetFix(10, true);
    EXPECT_EQ(closed.count(), 0);

    QSignalSpy wantClose(box, SIGNAL(SignalWantClose(System::IModalDialog*)));
    // One press has three effects: the box is asked to close, the caller hears of failure, and the
    // settings screen is opened.
    box->EmitButtonClicked(System::IModalDialog::RightButton);
    EXPECT_EQ(wantClose.count(), 1);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed[0], (QList<QVariant>{false, 0}));
    EXPECT_FALSE(dialog->IsOpen());
    ASSERT_EQ(screens->switches.size(), 1u);
    // SettingsScreen has two bases, so the cast picks the address of its IScreenFrame part, which
    // is what the recorded pointer holds.
    EXPECT_EQ(screens->switches[0].first.get(), static_cast<System::IScreenFrame*>(frame));
    EXPECT_EQ(screens->switches[0].second, 1);
}

TEST_F(DetermineLocDlgTest, WithGpsOnTheTimeOutOnlyExplains)
{
    Determine();
    clock->Advance(30000);
    ASSERT_TRUE(dialog->Box());
    EXPECT_EQ(BoxText(dialog->Box()), QString("Unable to determine your location."));
    // An empty text means no right button is offered, so there is no way from here to the
    // settings.
    EXPECT_TRUE(dialog->Box()->ButtonText(System::IModalDialog::RightButton).isEmpty());
}

TEST_F(DetermineLocDlgTest, AGoodFixWhileWaitingClosesTheBox)
{
    QSignalSpy closed(dialog, SIGNAL(SignalClosed(bool, int)));
    Determine();
    GlassDlg* box = dialog->Box();
    ASSERT_TRUE(box);
    QSignalSpy wantClose(box, SIGNAL(SignalWantClose(System::IModalDialog*)));
    service->SetFix(2500, true); // not good enough
    EXPECT_EQ(closed.count(), 0);
    Determine(); // a second request while open is ignored
    EXPECT_EQ(service->starts, 1);
    // Better than the goal of 2000, so this one ends the wait that 2500 left running.
    service->SetFix(1999, true);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed[0], (QList<QVariant>{true, 0}));
    // The dialog does not close the box itself but has it signal that it wants to be closed.
    EXPECT_EQ(wantClose.count(), 1);
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_FALSE(dialog->Timer()->IsActive());
    // Passing the whole limit after the answer proves that the stopped timer cannot give a second
    // one.
    clock->Advance(30000);
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(DetermineLocDlgTest, AnActionInTheBoxClosesItWithItsIdOrIsCancelled)
{
    QSignalSpy closed(dialog, SIGNAL(SignalClosed(bool, int)));
    auto action = boost::make_shared<Action>(true);
    service->SetFix(100); // already good: the action runs in the box at once
    Determine(action);
    ASSERT_TRUE(dialog->IsOpen());
    EXPECT_EQ(BoxText(dialog->Box()), QString("Searching nearby"));
    // The action is handed the dialog itself as receiver, which is how its end finds the way back.
    ASSERT_EQ(action->receiver, static_cast<QObject*>(dialog));
    // The fix was already good, so the location service is not started for the action.
    EXPECT_EQ(service->starts, 0);
    // Plays the action's end. The slot is called by name, so renaming it or changing its int
    // argument breaks this at run time, not when compiling. The 7 comes back as the id in
    // SignalClosed.
    ASSERT_TRUE(QMetaObject::invokeMethod(action->receiver, "OnActionFinished", Q_ARG(int, 7)));
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed[0], (QList<QVariant>{true, 7}));

    // Cancel: the action's Cancel runs and the caller hears once.
    auto second = boost::make_shared<Action>(true);
    service->SetFix(0);
    Determine(second);
    ASSERT_TRUE(dialog->Box());
    dialog->Box()->EmitButtonClicked(System::IModalDialog::LeftButton);
    EXPECT_EQ(second->cancels, 1);
    ASSERT_EQ(closed.count(), 2);
    EXPECT_EQ(closed[1], (QList<QVariant>{false, 0}));
    // Cancel, unlike SETUP GPS, leads to no other screen.
    EXPECT_TRUE(screens->switches.empty());
    // The time limit must not answer again after a cancel.
    clock->Advance(30000);
    EXPECT_EQ(closed.count(), 2);
}

// Stands outside the fixture because no location service may be registered here. The failure comes
// back within the call, and the action is not started although it belongs in the box.
TEST(DetermineLocDlgAlone, WithoutALocationServiceItClosesUnsuccessful)
{
    auto clock = std::make_shared<testkit::ManualClock>();
    Network::ScopedClock scopedClock{clock};
    auto* dialog = new Location::DetermineLocDlg;
    System::ComponentHolderPtr holder = System::NVComponentBase::Register(dialog);
    ASSERT_TRUE(System::NVComponentBase::Resolve<Location::IDetermineLocDlg>());
    QSignalSpy closed(dialog, SIGNAL(SignalClosed(bool, int)));
    auto action = boost::make_shared<Action>(true);
    Location::DetermineLocation(*dialog, action);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed[0], (QList<QVariant>{false, 0}));
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_EQ(action->starts, 0);
}

} // namespace determine_loc_dlg_test
