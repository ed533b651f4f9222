// The connection permission of the HTTP client, its dialogs and its page.
#include "network_test_support.h"

using namespace network_test;

namespace {

// Checks how the stored number "ConnectionPermission" steers the HTTP client, by looking at that
// number, the results of requests and the dialogs shown. A test of the start stores its value
// before AddClient, because creating the client can already change it. In these tests 1 refuses,
// 10 refuses for a while, 20 asks, 30 allows for a while and 40 allows. Dialogs are answered by
// calling their handlers directly, so the effects can be checked right after the call, while real
// transfers are awaited with WaitUntil.
class PermissionTest : public NetworkFixture {
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        AddSettings();
        testkit::HttpRoute route;
        route.body = "ok";
        server.SetRoute("/ok", route);
    }
    void Store(int value) { NetworkGroup()->SetInt("ConnectionPermission", value); }
    // Gives -1 when nothing is stored. No permission used here has that value, so a test can tell
    // "nothing was written" from a stored answer.
    int Stored() { return NetworkGroup()->IntValue("ConnectionPermission", -1); }
    // Adds the screen manager on which dialogs appear. Tests that leave this out cover the case
    // where nobody can be asked.
    DialogScreens* AddScreens() { return Add(new DialogScreens); }
};

} // namespace

TEST_F(PermissionTest, NothingStoredSendsAtOnce)
{
    Network::HttpClient* client = AddClient();
    RequestLog log;
    client->Get(MakeRequest("/ok", &log));
    // Read before the event loop has run, so the count of 1 can only come from Get itself. A
    // request held back for an answer would be counted by QueuedCount instead.
    EXPECT_EQ(client->RunningCount(), 1) << "handed to the transport inside the send call";
    EXPECT_EQ(client->QueuedCount(), 0);
    ASSERT_TRUE(WaitUntil([&] { return log.Ended(); }));
    EXPECT_EQ(log.finished[0]->Error(), Network::NoError);
}

TEST_F(PermissionTest, TemporaryValuesFallBackToAskAtStart)
{
    // Each pair is the value stored before the client starts and the one expected after. 30 and 10
    // are temporary answers and go back to 20, so they don't outlive the session they were given
    // in; 40, 1 and 20 are kept.
    const int cases[][2] = {{30, 20}, {10, 20}, {40, 40}, {1, 1}, {20, 20}};
    for (const auto& c : cases) {
        Store(c[0]);
        Network::HttpClient* client = AddClient();
        EXPECT_EQ(Stored(), c[1]) << c[0];
        // Each turn needs a new client, since the fallback is tested at its creation.
        Release(client);
    }
}

TEST_F(PermissionTest, NeverAndLaterRefuseWithError8)
{
    // The two values get to the same error by different ways. 1 is kept and refuses directly; 10
    // has become 20 when the client starts, and asking is refused because this test adds no screen
    // manager.
    for (int value : {1, 10}) {
        Store(value);
        Network::HttpClient* client = AddClient();
        RequestLog log;
        client->Get(MakeRequest("/ok", &log));
        // There is no wait before this check: the refusal is delivered inside Get, so callers must
        // be ready for their request to end before the call returns.
        ASSERT_TRUE(log.Ended()) << value;
        EXPECT_EQ(log.finished[0]->Error(), Network::ConnectionForbidden);
        // Comparing the whole list also proves that the error is reported once and not repeated.
        EXPECT_EQ(log.errors, std::vector<Network::NetworkError>{Network::ConnectionForbidden});
        Release(client);
    }
    EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(PermissionTest, AskShowsOneDialogWhoseCancelRefusesAllUntilThreeHoursPass)
{
    Store(20);
    DialogScreens* screens = AddScreens();
    Network::HttpClient* client = AddClient();
    RequestLog logs[3];
    for (RequestLog& log : logs)
        client->Get(MakeRequest("/ok", &log, Network::QIODevicePtr(), "Download city list"));
    // The first request opens the dialog and the next two join the queue behind it, so one answer
    // settles all three.
    ASSERT_EQ(screens->dialogs.size(), 1u);
    EXPECT_EQ(client->QueuedCount(), 3);
    auto* dialog = dynamic_cast<Network::InternetConnectionRequest*>(screens->dialogs[0].get());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Reason(), QString("Download city list"));
    EXPECT_EQ(dialog->Widget()->Count(), 4) << "caption, reason, automatic row, forbid button";
    // The left button is Cancel. It ends the three waiting requests within this call and stores
    // 10, which the timer later takes back to 20.
    dialog->EmitButtonClicked(System::IModalDialog::LeftButton);
    for (RequestLog& log : logs) {
        ASSERT_TRUE(log.Ended());
        EXPECT_EQ(log.finished[0]->Error(), Network::ConnectionForbidden);
    }
    EXPECT_EQ(Stored(), 10);
    EXPECT_TRUE(client->PermissionTimer()->IsActive());
    // The clock is moved by hand, so the limit is tested exactly: one millisecond before
    // kSessionMs the refusal still holds, and the last millisecond returns the permission to 20
    // and stops the timer.
    clock->Advance(Network::HttpClient::kSessionMs - 1);
    EXPECT_EQ(Stored(), 10);
    clock->Advance(1);
    EXPECT_EQ(Stored(), 20);
    EXPECT_FALSE(client->PermissionTimer()->IsActive());
    EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(PermissionTest, TheDeviceGoingInactiveEndsATemporaryPermission)
{
    FakeDevice* device = Add(new FakeDevice);
    Network::HttpClient* client = AddClient();
    client->SetConnectionPermission(30, false);
    EXPECT_EQ(Stored(), 30);
    // Becoming active must leave the permission alone. The step is also needed so that the next
    // call is a real change from active to inactive, which is what ends the 30.
    device->SetActive(true);
    EXPECT_EQ(Stored(), 30);
    device->SetActive(false);
    EXPECT_EQ(Stored(), 20);
}

TEST_F(PermissionTest, ConnectingFromTheDialogSendsTheQueue)
{
    struct Case {
        // Whether the automatic switch is turned on before Connect is pressed. It decides between
        // the temporary 30 and the lasting 40.
        bool automatic;
        int stored;
    } cases[] = {{false, 30}, {true, 40}};
    for (const Case& c : cases) {
        Store(20);
        // Screens and client are made anew for each case, so dialogs[0] is the dialog of this turn
        // and no earlier answer counts.
        DialogScreens* screens = AddScreens();
        Network::HttpClient* client = AddClient();
        RequestLog first, second;
        client->Get(MakeRequest("/ok", &first));
        client->Get(MakeRequest("/ok", &second));
        ASSERT_EQ(screens->dialogs.size(), 1u);
        auto* dialog = dynamic_cast<Network::InternetConnectionRequest*>(screens->dialogs[0].get());
        EXPECT_EQ(dialog->ButtonText(System::IModalDialog::RightButton), QString("Connect"));
        if (c.automatic)
            dialog->OnAutoConnect();
        dialog->EmitButtonClicked(System::IModalDialog::RightButton);
        EXPECT_EQ(Stored(), c.stored);
        // The queue is empty as soon as the button call returns, but the replies still need the
        // event loop, hence the wait that follows.
        EXPECT_EQ(client->QueuedCount(), 0);
        ASSERT_TRUE(WaitUntil([&] { return first.Ended() && second.Ended(); }));
        EXPECT_EQ(first.finished[0]->Error(), Network::NoError);
        EXPECT_EQ(second.finished[0]->Error(), Network::NoError);
        Release(client);
        Release(screens);
    }
}

TEST_F(PermissionTest, ForbiddingFromTheDialogStoresNever)
{
    Store(20);
    DialogScreens* screens = AddScreens();
    Network::HttpClient* client = AddClient();
    RequestLog log;
    client->Get(MakeRequest("/ok", &log));
    // at(0) throws when no dialog was shown, so the test fails cleanly instead of reading past an
    // empty list.
    auto* dialog = dynamic_cast<Network::InternetConnectionRequest*>(screens->dialogs.at(0).get());
    EXPECT_EQ(dialog->Widget()->Count(), 3) << "no reason row for an empty reason";
    // Each call flips the switch, so two calls leave it off again.
    dialog->OnAutoConnect();
    dialog->OnAutoConnect();
    EXPECT_FALSE(dialog->AutomaticSwitch()->IsOn());
    // Forbidding is an answer in itself: without any button click it stores 1 and ends the waiting
    // request.
    dialog->OnForbid();
    EXPECT_EQ(Stored(), 1);
    ASSERT_TRUE(log.Ended());
    EXPECT_EQ(log.finished[0]->Error(), Network::ConnectionForbidden);
}

TEST_F(PermissionTest, AskWithoutAScreenManagerRefuses)
{
    Store(20);
    Network::HttpClient* client = AddClient();
    RequestLog log;
    client->Get(MakeRequest("/ok", &log));
    // With nobody to ask, the request is refused inside Get; left in the queue it would wait for
    // an answer that can't come.
    ASSERT_TRUE(log.Ended());
    EXPECT_EQ(log.finished[0]->Error(), Network::ConnectionForbidden);
}

TEST_F(PermissionTest, OnlyRaiseKeepsAHigherValue)
{
    Network::HttpClient* client = AddClient();
    // The second argument set to true lets the call only raise the permission. A missing setting
    // counts as 40, and 30 is lower, so nothing is written and no timer starts.
    client->SetConnectionPermission(30, true);
    EXPECT_EQ(Stored(), -1) << "the default 40 is higher: nothing written";
    EXPECT_FALSE(client->PermissionTimer()->IsActive());
    // With false the same 30 is stored even though it lowers the permission, and being temporary
    // it starts the timer. Three hours are 3 * 3600 * 1000 = 10800000 ms.
    client->SetConnectionPermission(30, false);
    EXPECT_EQ(Stored(), 30);
    EXPECT_TRUE(client->PermissionTimer()->IsActive());
    EXPECT_EQ(client->PermissionTimer()->Interval(), 10800000);
}

TEST_F(PermissionTest, ForceConnect)
{
    {   // Ask: allowed for a while, no dialog.
        Store(20);
        DialogScreens* screens = AddScreens();
        Network::HttpClient* client = AddClient();
        // The spy must exist before ForceConnect, because the decision is signalled inside that
        // call in this case.
        QSignalSpy decided(client, SIGNAL(ForcedConnectDecided(bool)));
        client->ForceConnect();
        ASSERT_EQ(decided.count(), 1);
        EXPECT_TRUE(decided[0][0].toBool());
        EXPECT_EQ(Stored(), 30);
        EXPECT_TRUE(client->PermissionTimer()->IsActive());
        // The screens were added just for this check: a dialog could have been shown, yet at 20
        // the forced connection is granted without one.
        EXPECT_TRUE(screens->dialogs.empty());
        Release(client);
        Release(screens);
    }
    {   // Never, nobody to ask: refused, never allowed without consent.
        Store(1);
        Network::HttpClient* client = AddClient();
        QSignalSpy decided(client, SIGNAL(ForcedConnectDecided(bool)));
        client->ForceConnect();
        ASSERT_EQ(decided.count(), 1);
        EXPECT_FALSE(decided[0][0].toBool());
        EXPECT_EQ(Stored(), 1);
        Release(client);
    }
    // Never with a screen manager: the forced dialog, announced first; its
    // answers.
    struct Case {
        const char* what;
        // True presses the left button, Cancel; false presses the right one, OK.
        bool left;
        bool chooseAuto;
        // Leaves no radio button checked. OK then has no choice to store, so the connection is
        // refused and the stored 1 stays.
        bool uncheckAll;
        bool allowed;
        int stored;
    } cases[] = {{"OK with Connect automatically", false, true, false, true, 40},
                 {"OK with the preset Never connect", false, false, false, false, 1},
                 {"Cancel", true, true, false, false, 1},
                 {"OK with nothing checked", false, false, true, false, 1}};
    for (const Case& c : cases) {
        Store(1);
        DialogScreens* screens = AddScreens();
        Network::HttpClient* client = AddClient();
        QSignalSpy decided(client, SIGNAL(ForcedConnectDecided(bool)));
        QSignalSpy announced(client, SIGNAL(SignalAboutToShowConnectDlg()));
        client->ForceConnect();
        EXPECT_EQ(announced.count(), 1);
        ASSERT_EQ(screens->dialogs.size(), 1u);
        auto* dialog = dynamic_cast<Network::ForcedConnectDlg*>(screens->dialogs[0].get());
        ASSERT_TRUE(dialog);
        // The dialog opens with Never checked, which matches the stored 1. Pressing OK without
        // touching anything therefore keeps the refusal.
        EXPECT_TRUE(dialog->NeverRadio()->IsChecked());
        if (c.chooseAuto)
            dialog->AutoRadio()->SetChecked(true);
        if (c.uncheckAll)
            dialog->NeverRadio()->UncheckGroup();
        // In the "Cancel" case the automatic choice has been checked first, which shows that
        // Cancel drops the choice: the decision is false and 1 stays stored, where OK with the
        // same choice gives true and 40.
        dialog->EmitButtonClicked(c.left ? System::IModalDialog::LeftButton : System::IModalDialog::RightButton);
        ASSERT_EQ(decided.count(), 1) << c.what;
        EXPECT_EQ(decided[0][0].toBool(), c.allowed) << c.what;
        EXPECT_EQ(Stored(), c.stored) << c.what;
        Release(client);
        Release(screens);
    }
}

TEST_F(PermissionTest, AfterQuitSubmissionsGoNowhere)
{
    Network::HttpClient* client = AddClient();
    client->OnApplicationAboutToClose();
    RequestLog log;
    client->Get(MakeRequest("/ok", &log));
    // An absence can't be waited for, so the event loop runs for a short fixed time in which a
    // request sent by mistake could reach the server. The request gets no result at all, not even
    // an error.
    QTest::qWait(50);
    EXPECT_FALSE(log.Ended());
    EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(PermissionTest, ConnectionRefusedForbidsFurtherConnections)
{
    Network::HttpClient* client = AddClient();
    // Starts the timer, so that the later check for an inactive timer shows it was stopped and not
    // merely never started.
    client->SetConnectionPermission(30, false);
    RequestLog log;
    Network::IHttpRequestPtr request = MakeRequest("/ok", &log);
    client->Get(request);
    // The error is raised by hand on the request, so no real refused connection is needed. The
    // client reacts by replacing the temporary 30 with 1, which has no time limit.
    request->OnError(Network::ConnectionRefused);
    EXPECT_EQ(Stored(), 1);
    EXPECT_FALSE(client->PermissionTimer()->IsActive());
}

TEST_F(PermissionTest, NetworkPage)
{
    Network::HttpClient* client = AddClient();
    struct Case {
        int stored; // -1: nothing stored
        bool autoChecked, forbiddenChecked;
        const char* choose; // "auto", "forbidden" or ""
        int after;
    } cases[] = {{-1, true, false, "forbidden", 1},
                 {1, false, true, "auto", 40},
                 {40, true, false, "", 40},
                 {20, false, false, "", 20},
                 {30, false, false, "", 30}};
    for (const Case& c : cases) {
        // A negative value means the key is removed, not that -1 is written, so the page is seen
        // with the default permission.
        if (c.stored < 0)
            NetworkGroup()->Remove("ConnectionPermission");
        else
            Store(c.stored);
        // The page is created after the value is in place, because the radio buttons are checked
        // right after creation and must show it.
        Mine::ISettingsWidgetPtr page = client->CreateSettingsWidget("general_settings");
        auto* widget = dynamic_cast<Network::NetworkSettingsWidget*>(page.get());
        ASSERT_TRUE(widget);
        EXPECT_EQ(page->GetWidget(), widget);
        EXPECT_EQ(page->GetPriority(), QString("c"));
        // With nothing stored the default 40 checks the automatic button. 20 and 30 match neither
        // button, so both stay off.
        EXPECT_EQ(widget->AutoRadio()->IsChecked(), c.autoChecked) << c.stored;
        EXPECT_EQ(widget->ForbiddenRadio()->IsChecked(), c.forbiddenChecked) << c.stored;
        if (QByteArray(c.choose) == "auto")
            widget->AutoRadio()->SetChecked(true);
        else if (QByteArray(c.choose) == "forbidden")
            widget->ForbiddenRadio()->SetChecked(true);
        // When neither button is checked, Apply must leave the value alone. Otherwise opening the
        // page and confirming it would turn an "ask" (20) into a lasting answer.
        page->Apply();
        EXPECT_EQ(Stored(), c.after) << c.stored;
        // The "priority" property takes the place of the built-in "c", so the position of the page
        // can be set from outside the class.
        widget->setProperty("priority", "B");
        EXPECT_EQ(page->GetPriority(), QString("B"));
    }
    auto members = System::NVComponentBase::ResolveList<Mine::ISettingsMember>("general_settings");
    EXPECT_EQ(members.size(), 1u);
}
