// Button components: keys, names, registration under context names, clicks
// with live and destroyed receivers, notification visibility and screen
// activators without a screen.
#include "gui/Buttons/SimpleButton.h"
#include "testkit/screen_manager_stub.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace System;

namespace {

// Builds buttons from ComponentEntry values and checks what they report, how they are found and
// what a click sets off. Some buttons stand alone on the stack; others go through
// NVComponentBase::Register and are looked up again by context name or by type. QSignalSpy objects
// count emitted signals, and a screen manager stub records the switches that activator buttons
// request. Tests that register components keep the returned holders in locals until the test ends,
// and their exact counts need a registry without other buttons.
class Receiver : public QObject {
    Q_OBJECT

public:
    int clicks = 0;

public slots:
    // Connected by its text name through SLOT(), so the class needs Q_OBJECT and the moc include
    // at the end of the file. A renamed slot would still compile and then fail to connect at run
    // time.
    void OnClicked() { ++clicks; }
};

ComponentEntry Entry(const std::string& id, std::set<std::string> names = {})
{
    ComponentEntry entry;
    entry.id = id;
    entry.caption = QStringLiteral("Caption");
    entry.contextNames = std::move(names);
    return entry;
}

std::list<boost::shared_ptr<ISimpleButton>> Listed(const std::string& name)
{
    return NVComponentBase::ResolveList<ISimpleButton>(name);
}

} // namespace

TEST(SimpleButton, KeysNamesAndCaptions)
{
    SimpleButton first(nullptr, nullptr, Entry(""));
    SimpleButton second(nullptr, nullptr, Entry(""));
    const QRegularExpression form(QStringLiteral("^SimpleButton_(\\d{6})$"));
    const auto a = form.match(QString::fromStdString(first.Key()));
    const auto b = form.match(QString::fromStdString(second.Key()));
    ASSERT_TRUE(a.hasMatch() && b.hasMatch()) << first.Key() << " " << second.Key();
    // With neither id nor key the button makes its own key from a running six-digit number, so
    // 000007 is followed by 000008. The two buttons must be built back to back, as another
    // generated key between them would break the step of one.
    EXPECT_EQ(b.captured(1).toInt(), a.captured(1).toInt() + 1);
    EXPECT_EQ(first.GetName(), "SimpleButton");
    EXPECT_EQ(second.GetName(), "SimpleButton");

    ComponentEntry keyed = Entry("search_button");
    keyed.key = "20_search";
    SimpleButton named(nullptr, nullptr, keyed);
    EXPECT_EQ(named.Key(), "20_search");
    EXPECT_EQ(named.OrderKey(), "20_search");
    EXPECT_EQ(named.Name(), QStringLiteral("search_button"));
    EXPECT_EQ(named.ShortCaption(), QStringLiteral("Caption"));
    named.SetShortCaption(QStringLiteral("Cap"));
    EXPECT_EQ(named.ShortCaption(), QStringLiteral("Cap"));
    EXPECT_TRUE(named.IsEnabled());
    named.SetEnabled(false);
    // Nothing hid this button: disabling it is enough to make it report itself as not visible.
    EXPECT_FALSE(named.IsVisible());
    EXPECT_EQ(named.CheckState(), 0);
    // No image manager: no picture.
    QImage image(1, 1, QImage::Format_ARGB32);
    // The image starts as a valid 1x1 picture, so a null image afterwards shows that the call
    // overwrote it and did not merely leave it alone.
    named.Picture(image, 10, 10, QString());
    EXPECT_TRUE(image.isNull());
}

TEST(SimpleButton, RegisteredUnderItsContextNames)
{
    ComponentHolderPtr menu1 = NVComponentBase::Register(new SimpleButton(nullptr, nullptr, Entry("a", {"main_menu"})));
    ComponentHolderPtr menu2 =
        NVComponentBase::Register(new SimpleButton(nullptr, nullptr, Entry("", {"main_menu", "control_panel"})));
    ComponentHolderPtr menu3 = NVComponentBase::Register(new SimpleButton(nullptr, nullptr, Entry("")));
    ComponentHolderPtr note =
        NVComponentBase::Register(new NotificationButton(nullptr, nullptr, Entry("update_note", {"main_menu"})));
    // Three of the four carry main_menu: "a", the unnamed one with two names, and the notification
    // button. The one without context names is in neither list.
    EXPECT_EQ(Listed("main_menu").size(), 3u);
    EXPECT_EQ(Listed("control_panel").size(), 1u);
    // Every notification button is found under the notifications panel.
    ASSERT_EQ(Listed("notifications_panel").size(), 1u);
    EXPECT_EQ(Listed("notifications_panel").front()->Name(), QStringLiteral("update_note"));
    // Lookup by type also finds derived classes: three plain buttons and the notification button
    // make four.
    EXPECT_EQ(NVComponentBase::ResolveAll<SimpleButton>("").size(), 4u);
    EXPECT_EQ(NVComponentBase::ResolveAll<NotificationButton>("").size(), 1u);
}

TEST(SimpleButton, ClickReachesTheReceiverWhileItLives)
{
    // On the heap so that it can be destroyed while the button still exists.
    auto* receiver = new Receiver;
    SimpleButton button(receiver, SLOT(OnClicked()), Entry("b"));
    QSignalSpy clicked(&button, &SimpleButton::SignalOnClick);
    button.OnClick();
    EXPECT_EQ(receiver->clicks, 1);
    delete receiver;
    // The receiver is gone, so its counter can't be read any more; the spy shows that the signal
    // still goes out, once for OnClick and once for Click.
    button.Click();
    EXPECT_EQ(clicked.count(), 2);
}

TEST(SimpleButton, NotificationVisibilitySignalsOnlyChanges)
{
    ComponentEntry entry = Entry("n");
    entry.visible = false;
    NotificationButton button(nullptr, nullptr, entry);
    QSignalSpy changed(&button, &NotificationButton::SignalVisibilitychanged);
    EXPECT_FALSE(button.IsVisible());
    button.SetVisible(false);
    EXPECT_EQ(changed.count(), 0);
    button.SetVisible(true);
    // The second call repeats the current value and must stay silent, which keeps the count at
    // one.
    button.SetVisible(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(button.IsVisible());
}

TEST(SimpleButton, ActivatorWithoutScreenDoesNothing)
{
    ComponentEntryEx entry;
    entry.id = "open_map";
    entry.screenId = 4242;
    ScreenActivatorButton button(entry);
    QSignalSpy clicked(&button, &SimpleButton::SignalOnClick);
    EXPECT_FALSE(button.ActivateScreen());
    button.Click();
    // A click whose activation fails doesn't emit the click signal either.
    EXPECT_EQ(clicked.count(), 0);
}

namespace {

class Frame : public NVComponentBase, public IScreenFrame {
public:
    explicit Frame(const std::string& name) : NVComponentBase(name) {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<IScreenFrame>(this);
    }
    void Activate() override {}
};

class Manager : public testkit::ScreenManagerStub {
public:
    Manager() : testkit::ScreenManagerStub("Manager") {}
    // Records the request and doesn't activate the frame; the property list is dropped.
    void SwitchToFrame(IScreenFramePtr frame, const PropertyList&, int transition, const QVariant& data) override
    {
        switches.push_back({frame, transition, data});
    }
    struct Switch {
        IScreenFramePtr frame;
        int transition;
        QVariant data;
    };
    std::vector<Switch> switches;
};

} // namespace

TEST(SimpleButton, ActivatorSwitchesToItsScreen)
{
    // The raw pointer is kept to read the recorded switches later, while the holder stays in
    // scope.
    auto* manager = new Manager;
    ComponentHolderPtr managerHolder = NVComponentBase::Register(manager);
    auto* first = new Frame("first");
    auto* second = new Frame("second");
    ComponentHolderPtr h1 = NVComponentBase::Register(first);
    ComponentHolderPtr h2 = NVComponentBase::Register(second);

    ComponentEntryEx entry;
    entry.screenId = second->GetId();
    entry.switchMode = 3;
    entry.data = 7;
    ScreenActivatorButton toSecond(entry);
    toSecond.Click();
    // Zero names no particular screen. Either frame may then be chosen, so the second switch is
    // checked just for having a frame.
    entry.screenId = 0;
    ScreenActivatorButton toAny(entry);
    EXPECT_TRUE(toAny.ActivateScreen());

    ASSERT_EQ(manager->switches.size(), 2u);
    // The record holds an interface pointer, so it is cast back to Frame before its identity is
    // compared.
    EXPECT_EQ(dynamic_cast<Frame*>(manager->switches[0].frame.get()), second);
    EXPECT_EQ(manager->switches[0].transition, 3);
    EXPECT_EQ(manager->switches[0].data, QVariant(7));
    EXPECT_NE(manager->switches[1].frame, nullptr);
}

#include "simple_button_test.moc"
