// Graphics buttons: press, click and check paths with their signal orders,
// radio groups, state passing to children and key activation; switches and
// the numbered text panel.
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Buttons/GraphicsSwitchButton.h"
#include "gui/Basic/ImageManager.h"
#include "gui/Primitives/NumberedTextPanelPrimitive.h"
#include "System/ComponentBase.h"
#include "testkit/screen_manager_stub.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

namespace buttons_test {
namespace {

// Records the button signals in the order they come.
struct SignalLog {
    // Works for any class that has these four signals. The lambdas capture this and the
    // connections have no context object, so a log must not be moved and must outlive the last
    // signal of its button.
    template <class Button>
    explicit SignalLog(Button* button)
    {
        QObject::connect(button, &Button::SignalPressed, [this] { log << "pressed"; });
        QObject::connect(button, &Button::SignalReleased, [this] { log << "released"; });
        QObject::connect(button, &Button::SignalClicked, [this] { log << "clicked"; });
        QObject::connect(button, &Button::SignalToggled, [this](bool on) { log << (on ? "toggled(1)" : "toggled(0)"); });
    }
    // Empties the log as it returns it, so each check sees only the signals since the previous
    // one.
    QStringList Take()
    {
        QStringList out = log;
        log.clear();
        return out;
    }
    QStringList log;
};

// Builds a scene mouse event by hand and delivers it synchronously, without a view. Returns
// whether the scene accepted it, which shows if some item took the event.
bool SendMouse(QGraphicsScene& scene, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(at);
    // There is no view to map through, so scene coordinates serve as screen coordinates too.
    event.setScreenPos(at.toPoint());
    // The button-down position is the current point for moves and releases as well, so the
    // distance from the press cannot be read from these events.
    event.setButtonDownScenePos(button, at);
    event.setButtonDownScreenPos(button, at.toPoint());
    event.setButton(button);
    // On a release the button is already up, so none may be listed as held. The scene ends its
    // implicit mouse grab only when no button remains down.
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::MouseButtons(button));
    // Events start out accepted. Clearing the flag first makes the return value depend on what the
    // receivers did.
    event.setAccepted(false);
    QApplication::sendEvent(&scene, &event);
    return event.isAccepted();
}

// Both events use the same point, and the release reaches the button because the press made it the
// mouse grabber.
void Click(QGraphicsScene& scene, QPointF at)
{
    SendMouse(scene, QEvent::GraphicsSceneMousePress, at);
    SendMouse(scene, QEvent::GraphicsSceneMouseRelease, at);
}

// A button that counts clicks instead of emitting them.
class CountingButton : public GraphicsButtonPrimitive {
public:
    int clicks = 0;

protected:
    // Does not call the base class, so SignalClicked stays silent for this button.
    void EmitClicked() override { ++clicks; }
};

} // namespace

TEST(GraphicsButtons, PressAndReleaseSignalOrders)
{
    QGraphicsScene scene;
    auto* button = new GraphicsTextButtonPrimitive(QStringLiteral("OK"), 0);
    // The scene takes ownership of the button and deletes it, so the test must not.
    scene.addItem(button);
    button->setGeometry(0, 0, 100, 40);
    SignalLog spy(button);

    Click(scene, QPointF(10, 10));
    // The release is reported before the click, so a click handler finds the button no longer
    // pressed.
    EXPECT_EQ(spy.Take(), QStringList({"pressed", "released", "clicked"}));
    EXPECT_FALSE(button->IsPressed());

    // Released outside: the press ends without a click.
    SendMouse(scene, QEvent::GraphicsSceneMousePress, QPointF(10, 10));
    EXPECT_TRUE(button->IsPressed());
    // The point lies outside the 100 x 40 button, yet the release still arrives there because the
    // button holds the grab since the press.
    SendMouse(scene, QEvent::GraphicsSceneMouseRelease, QPointF(300, 300));
    EXPECT_EQ(spy.Take(), QStringList({"pressed", "released"}));

    // Losing the grab (a scroll area takes the gesture) releases without a click.
    SendMouse(scene, QEvent::GraphicsSceneMousePress, QPointF(10, 10));
    // Qt sends the item an ungrab event here, and no mouse release follows. The button has to
    // leave its pressed state on that event alone.
    button->ungrabMouse();
    EXPECT_EQ(spy.Take(), QStringList({"pressed", "released"}));
    EXPECT_FALSE(button->IsPressed());

    // A right-button press is left to the items below.
    EXPECT_FALSE(SendMouse(scene, QEvent::GraphicsSceneMousePress, QPointF(10, 10), Qt::RightButton));
    EXPECT_TRUE(spy.Take().isEmpty());
}

// Follows the check state through two clicks and then through direct calls. The toggle is reported
// before the click, so a click handler already sees the new state.
TEST(GraphicsButtons, CheckedButtonTogglesBeforeTheClick)
{
    QGraphicsScene scene;
    auto* button = new GraphicsCheckedButtonPrimitive(QStringLiteral("Sound"), 0);
    scene.addItem(button);
    button->setGeometry(0, 0, 100, 40);
    EXPECT_TRUE(button->IsCheckable());
    EXPECT_TRUE(button->ExtraFlag());
    SignalLog spy(button);

    Click(scene, QPointF(10, 10));
    EXPECT_TRUE(button->IsChecked());
    EXPECT_EQ(spy.Take(), QStringList({"pressed", "released", "toggled(1)", "clicked"}));
    // The check state reaches the picture and the text child.
    EXPECT_TRUE(button->PictureChild()->TestStateFlag(QGraphicsTarnWidget::StateChecked));
    EXPECT_TRUE(button->TextChild()->TestStateFlag(QGraphicsTarnWidget::StateChecked));

    Click(scene, QPointF(10, 10));
    EXPECT_FALSE(button->IsChecked());
    EXPECT_EQ(spy.Take(), QStringList({"pressed", "released", "toggled(0)", "clicked"}));

    // SetChecked ignores the checkable flag and emits only on a change.
    button->SetCheckable(false);
    button->SetChecked(true);
    button->SetChecked(true);
    // Two calls with the same value leave one entry, and switching checkable off did not block the
    // first call.
    EXPECT_EQ(spy.Take(), QStringList({"toggled(1)"}));
}

TEST(GraphicsButtons, RadioGroupIsExclusive)
{
    QGraphicsScene scene;
    // Lives on the stack and is declared after the scene, so it is destroyed first and leaves the
    // scene by itself. In the opposite order the scene would delete an object that it did not
    // allocate.
    GraphicsPanelPrimitive panel(Qt::Vertical);
    scene.addItem(&panel);
    QList<GraphicsRadioButton*> radios;
    for (int i = 0; i < 3; ++i) {
        radios << new GraphicsRadioButton(QStringLiteral("mode"), QString::number(i), 0);
        panel.AddItem(radios.last(), GraphicsPanelPrimitive::StretchMinimal);
        // Places the rows at y = 0, 50 and 100, each 40 high, so the clicks at y = 60 land on the
        // second button, which spans 50 to 90.
        radios.last()->setGeometry(0, i * 50, 100, 40);
    }
    // A sibling of another name is no member of the group.
    auto* other = new GraphicsRadioButton(QStringLiteral("other"), QStringLiteral("x"), 0);
    panel.AddItem(other, GraphicsPanelPrimitive::StretchMinimal);
    other->SetChecked(true);

    // Done before the logs are attached, so this first toggle does not show up in them.
    radios[0]->SetChecked(true);
    SignalLog first(radios[0]);
    SignalLog second(radios[1]);
    Click(scene, QPointF(10, 60));
    EXPECT_FALSE(radios[0]->IsChecked());
    EXPECT_TRUE(radios[1]->IsChecked());
    EXPECT_TRUE(other->IsChecked());
    // The button that loses its check reports only the toggle. The press and click signals belong
    // to the one that was clicked.
    EXPECT_EQ(first.Take(), QStringList({"toggled(0)"}));
    EXPECT_EQ(second.Take(), QStringList({"pressed", "released", "toggled(1)", "clicked"}));

    // Clicking the checked member keeps it checked, but still clicks.
    Click(scene, QPointF(10, 60));
    EXPECT_TRUE(radios[1]->IsChecked());
    EXPECT_EQ(second.Take(), QStringList({"pressed", "released", "clicked"}));

    // UncheckGroup from an unchecked member clears the checked one silently.
    radios[2]->UncheckGroup();
    EXPECT_FALSE(radios[1]->IsChecked());
    // The log is empty although the check was cleared, so code that follows SignalToggled does not
    // learn of UncheckGroup.
    EXPECT_TRUE(second.Take().isEmpty());
    EXPECT_TRUE(other->IsChecked());

    // Without a parent a radio button can be unchecked.
    GraphicsRadioButton lone(QStringLiteral("mode"), QString(), 0);
    lone.SetChecked(true);
    lone.SetChecked(false);
    EXPECT_FALSE(lone.IsChecked());
}

// Checks how a state set on an outer button travels to its children. The pressed state is passed
// on in the order the children were added and ends at the first nested button, so even the plain
// text added after it is not reached.
TEST(GraphicsButtons, PressedStateStopsAtNestedButton)
{
    QGraphicsScene scene;
    auto* outer = new GraphicsButtonPrimitive;
    auto* before = new GraphicsTextPrimitive(QStringLiteral("a"), 0);
    auto* inner = new GraphicsButtonPrimitive;
    auto* after = new GraphicsTextPrimitive(QStringLiteral("b"), 0);
    outer->AddItem(before, GraphicsPanelPrimitive::StretchMinimal);
    outer->AddItem(inner, GraphicsPanelPrimitive::StretchMinimal);
    outer->AddItem(after, GraphicsPanelPrimitive::StretchMinimal);
    scene.addItem(outer);

    using W = QGraphicsTarnWidget;
    outer->SetStateFlag(W::StatePressed, true);
    EXPECT_TRUE(before->TestStateFlag(W::StatePressed));
    EXPECT_FALSE(inner->TestStateFlag(W::StatePressed));
    EXPECT_FALSE(after->TestStateFlag(W::StatePressed));

    // Other states pass through nested buttons.
    outer->SetStateFlag(W::StateHighLighted, true);
    EXPECT_TRUE(inner->TestStateFlag(W::StateHighLighted));
    EXPECT_TRUE(after->TestStateFlag(W::StateHighLighted));

    // Replaces the whole set instead of adding to it: pressed and highlighted go, checked comes.
    outer->SetStateFlags(W::StateChecked);
    EXPECT_EQ(before->StateFlags(), int(W::StateChecked));
    // Pressed is among the states that change here, so the pass stops at the nested button again.
    // It keeps the highlight from before and does not receive checked.
    EXPECT_EQ(inner->StateFlags(), int(W::StateHighLighted));
    outer->SetStateFlags(W::StateHighLighted);
    EXPECT_EQ(after->StateFlags(), int(W::StateHighLighted));
}

TEST(GraphicsButtons, ReturnActivatesOnceAndHookReplacesTheClick)
{
    QGraphicsScene scene;
    // A scene without a view is not active, and in an inactive scene an item does not report
    // focus. This event activates it, so that the key events find the button.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&scene, &activate);
    CountingButton button;
    scene.addItem(&button);
    button.setFlag(QGraphicsItem::ItemIsFocusable, true);
    button.setFocus();
    ASSERT_TRUE(button.hasFocus());
    // Watches the real signal next to the counter, to show at the end that the overridden hook
    // took its place entirely.
    QSignalSpy clicked(&button, &GraphicsButtonPrimitive::SignalClicked);
    struct {
        int key;
        bool autoRepeat;
        int clicks;
    } const cases[] = {
        {Qt::Key_Return, false, 1}, {Qt::Key_Return, true, 0}, {Qt::Key_Space, false, 1},
        {Qt::Key_Enter, false, 1},  {Qt::Key_A, false, 0},
    };
    // The count is reset for each row, so an expected 1 means exactly one activation by that key
    // press. A Return that comes from auto-repeat must not activate again while the key is held.
    for (const auto& c : cases) {
        button.clicks = 0;
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, QString(), c.autoRepeat);
        QApplication::sendEvent(&scene, &press);
        EXPECT_EQ(button.clicks, c.clicks) << c.key << " " << c.autoRepeat;
        // Holds for Key_A as well, which makes no click but is still accepted.
        EXPECT_TRUE(press.isAccepted());
    }
    EXPECT_EQ(clicked.count(), 0);
}

namespace {

// A model button with fixed answers. Its check state is set once by the constructor and Click only
// counts, so any change of check state seen in a test comes from the item that shows it.
class FakeSimpleButton : public System::ISimpleButton {
public:
    explicit FakeSimpleButton(int state) : state_(state) {}
    QString Caption() const override { return QStringLiteral("Caption"); }
    QString ShortCaption() const override { return QString(); }
    std::string OrderKey() const override { return "a"; }
    QString Name() const override { return QStringLiteral("fake_button"); }
    QString PictureName() const override { return QString(); }
    bool IsVisible() const override { return true; }
    void SetVisible(bool) override {}
    int CheckState() const override { return state_; }
    void Click() override { ++clicks; }
    int clicks = 0;

private:
    int state_;
};

} // namespace

// Covers the three check states a model button may report: 0 makes the item not checkable, 1
// checkable and checked, 2 checkable and unchecked.
TEST(GraphicsButtons, SimpleButtonFaceFollowsItsButton)
{
    const struct {
        int state;
        bool checkable, checked;
    } cases[] = {{0, false, false}, {1, true, true}, {2, true, false}};
    for (const auto& c : cases) {
        // Made anew for each row, so the click count starts at zero.
        auto simple = boost::make_shared<FakeSimpleButton>(c.state);
        QGraphicsScene scene;
        auto* item = new QSimpleButtonGraphicsItem(Qt::Horizontal, nullptr, simple);
        scene.addItem(item);
        item->setGeometry(0, 0, 50, 50);
        EXPECT_EQ(item->objectName(), QStringLiteral("fake_button"));
        EXPECT_EQ(item->IsCheckable(), c.checkable) << c.state;
        EXPECT_EQ(item->IsChecked(), c.checked) << c.state;
        Click(scene, QPointF(5, 5));
        EXPECT_EQ(simple->clicks, 1);
        // The item flips its own state on a click: state 1 goes from checked to unchecked, state 2
        // the other way, and state 0 stays unchecked.
        EXPECT_EQ(item->IsChecked(), c.checkable ? !c.checked : false);
    }
}

namespace {

// Answers the names it holds and counts every question.
class CountingBackgrounds : public System::NVComponentBase, public System::IBackgroundManager {
public:
    CountingBackgrounds() : System::NVComponentBase("CountingBackgrounds") {}
    // Registers the interface along with the component, so that code asking for an
    // IBackgroundManager is served by this object.
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<System::IBackgroundManager>(this);
    }
    void Activate() override {}
    void AddBackground(const QString& name, const GraphicsBackgroundPtr& b) override { held.insert(name, b); }
    void RemoveBackground(const QString& name) override { held.remove(name); }
    // Notes the name before looking it up, so questions without an answer are counted too. An
    // unknown name gives a null pointer.
    GraphicsBackgroundPtr GetBackground(const QString& name) override
    {
        asked << name;
        return held.value(name);
    }
    QMap<QString, GraphicsBackgroundPtr> held;
    QStringList asked;
};

} // namespace

// Compares the backgrounds a button returns with the questions its manager was asked, to show that
// the button caches one result per state.
TEST(GraphicsButtons, StateBackgroundsAreLookedUpOncePerKey)
{
    // The raw pointer stays in use after registration to fill the held map and read the questions.
    // The holder has to live as long as the button is used.
    auto* manager = new CountingBackgrounds;
    System::ComponentHolderPtr holder = System::NVComponentBase::Register(manager);
    const GraphicsBackgroundPtr normal(new System::SimpleBackground);
    const GraphicsBackgroundPtr pressed(new System::SimpleBackground);
    manager->held.insert("row", normal);
    manager->held.insert("row;pressed", pressed);

    GraphicsButtonPrimitive button;
    button.SetBackgroundName(QStringLiteral("row"));
    EXPECT_EQ(button.Background(), normal);
    button.SetStateFlag(QGraphicsTarnWidget::StatePressed, true);
    EXPECT_EQ(button.Background(), pressed);
    // Reading it a second time must be answered from the cache. The count of 1 checked further
    // down depends on this repeated call.
    EXPECT_EQ(button.Background(), pressed);
    button.SetStateFlag(QGraphicsTarnWidget::StatePressed, false);
    // Checked without a "checked" background: the plain one, asked for once.
    button.SetStateFlag(QGraphicsTarnWidget::StateChecked, true);
    EXPECT_EQ(button.Background(), normal);
    EXPECT_EQ(button.Background(), normal);
    EXPECT_EQ(manager->asked.count("row;pressed"), 1);
    // The manager had no answer for this key, and that result is cached as well; otherwise the two
    // reads above would have asked twice.
    EXPECT_EQ(manager->asked.count("row;checked"), 1);
    // Highlighted wins over checked.
    button.SetHighLighted(true);
    EXPECT_EQ(button.Background(), normal);
    // A new name forgets the cached state backgrounds.
    button.SetHighLighted(false);
    // The name is the same as before on purpose: setting it clears the cache even when nothing
    // changes, so the next read asks a second time.
    button.SetBackgroundName(QStringLiteral("row"));
    // The result is not needed. The call is there to trigger the lookup counted below.
    button.Background();
    EXPECT_EQ(manager->asked.count("row;checked"), 2);
}

TEST(NumberedTextPanel, NumberShownOnlyWhileNotEmpty)
{
    for (bool column : {false, true}) {
        NumberedTextPanelPrimitive panel(nullptr, column);
        EXPECT_EQ(panel.TextItem()->objectName(), QStringLiteral("NumberedTextPanelPrimitive-text1"));
        EXPECT_EQ(panel.NumberItem()->objectName(), QStringLiteral("NumberedTextPanelPrimitive-text2"));
        // In a row the number item is its own holder, while in a column a separate item holds it.
        // Visibility is therefore checked on the holder, which is right for both layouts.
        EXPECT_EQ(panel.NumberHolder() == panel.NumberItem(), !column);
        EXPECT_FALSE(panel.NumberHolder()->isVisible());
        panel.SetTextAndNumber(QStringLiteral("Cafes"), 0);
        // Zero is a number to show, not an empty one. What hides the holder is an empty text, as
        // the SetTexts call below shows.
        EXPECT_EQ(panel.NumberItem()->Text(), QStringLiteral("0"));
        EXPECT_TRUE(panel.NumberHolder()->isVisible());
        panel.SetTexts(QStringLiteral("Cafes"), QString());
        EXPECT_FALSE(panel.NumberHolder()->isVisible());
        EXPECT_EQ(panel.TextItem()->Text(), QStringLiteral("Cafes"));
    }
}

// A border 100 wide and a slider 160 wide: the off end is at -60.
class SwitchTest : public ::testing::Test {
protected:
    // The pictures are written and named before the geometry is set, because the resize places the
    // slider and needs both widths: 100 - 160 = -60.
    void SetUp() override
    {
        auto save = [&](const QString& name, int width) {
            QImage image(width, 20, QImage::Format_ARGB32);
            image.fill(Qt::red);
            image.save(dir.path() + "/" + name);
        };
        save("border.png", 100);
        save("slider.png", 160);
        images = System::NVComponentBase::Register(new System::ImageManager(QString()));
        sw = new GraphicsSwitchButton;
        scene.addItem(sw);
        sw->SetBorderImageName(dir.path() + "/border.png");
        sw->SetSliderImageName(dir.path() + "/slider.png");
        sw->setGeometry(0, 0, 100, 20);
    }
    // The switch is deleted by hand while the image manager still exists. Left to the scene, which
    // is a fixture member, it would be destroyed only after the manager. Deleting an item also
    // takes it out of its scene.
    void TearDown() override
    {
        delete sw;
        images.reset();
        System::DrawnPictureCache::Clear();
    }
    // Press at x, move through the xs, release at the last one.
    void Drag(qreal x, std::initializer_list<qreal> xs)
    {
        SendMouse(scene, QEvent::GraphicsSceneMousePress, QPointF(x, 10));
        qreal last = x;
        for (qreal to : xs) {
            SendMouse(scene, QEvent::GraphicsSceneMouseMove, QPointF(to, 10));
            // Checked after each move, so a drag that leaves the range for a moment fails even if
            // it ends in the right place.
            EXPECT_GE(sw->SliderOffset(), -60);
            EXPECT_LE(sw->SliderOffset(), 0);
            last = to;
        }
        SendMouse(scene, QEvent::GraphicsSceneMouseRelease, QPointF(last, 10));
    }
    QTemporaryDir dir;
    System::ComponentHolderPtr images;
    QGraphicsScene scene;
    GraphicsSwitchButton* sw = nullptr;
};

// A tap without movement flips the switch.
TEST_F(SwitchTest, TapTogglesWithSignalOrder)
{
    EXPECT_EQ(sw->OffPosition(), -60);
    EXPECT_EQ(sw->SliderOffset(), -60); // placed at once on resize
    EXPECT_TRUE(sw->TestOptionFlag(QGraphicsTarnWidget::OptionNoKineticDrag));
    SignalLog spy(sw);
    Click(scene, QPointF(50, 10));
    EXPECT_TRUE(sw->IsOn());
    // The toggle comes after the click here, the reverse of a checked button, so a click handler
    // on a switch still runs before the toggle is announced.
    EXPECT_EQ(spy.Take(), QStringList({"pressed", "released", "clicked", "toggled(1)"}));
    // Without screen animations the slider moves at once.
    EXPECT_EQ(sw->SliderOffset(), 0);
    Click(scene, QPointF(50, 10));
    EXPECT_FALSE(sw->IsOn());
    EXPECT_EQ(sw->SliderOffset(), -60);
}

TEST_F(SwitchTest, DragSnapsToTheNearerEnd)
{
    // Taken from the switch's own threshold plus a margin, so the first move counts as a drag
    // whatever the platform's drag distance is.
    const qreal beyond = sw->DragThreshold() + 5;
    // Past the middle: the switch turns on.
    Drag(10, {10 + beyond, 10 + 2 * beyond});
    EXPECT_TRUE(sw->IsOn());
    EXPECT_EQ(sw->SliderOffset(), 0);
    // Out past the threshold and back: stays on its side although the
    // release lies close to the press.
    Drag(50, {50 - beyond, 48});
    // The slider ends about 2 pixels from the on end, far from the middle at -30. Had the gesture
    // been taken for a tap, because it ends near its start, the switch would have turned off.
    EXPECT_TRUE(sw->IsOn());
    EXPECT_EQ(sw->SliderOffset(), 0);
    // Far beyond both ends: the offset stays in range, then snaps off.
    Drag(90, {300, -400});
    // The moves lie 210 to the right and then 310 to the left of the press, far more than the 60
    // the slider can travel. The last one leaves it at the off end.
    EXPECT_FALSE(sw->IsOn());
    EXPECT_EQ(sw->SliderOffset(), -60);
}

// Without a slider picture nothing sticks out past the border, so both ends fall together at 0 and
// a drag has no room to move anything.
TEST_F(SwitchTest, SwitchWithoutSliderStaysAtZero)
{
    sw->SetSliderImageName(QString());
    EXPECT_EQ(sw->SliderImageName(), QString());
    EXPECT_EQ(sw->OffPosition(), 0);
    Drag(10, {80});
    EXPECT_EQ(sw->SliderOffset(), 0);
}

namespace {

// Reports a duration above zero, which is what makes the switch animate instead of jumping.
class AnimatingScreens : public testkit::ScreenManagerStub {
public:
    AnimatingScreens() : testkit::ScreenManagerStub("AnimatingScreens") {}
    int AnimationDuration() const override { return 90; }
};

} // namespace

TEST_F(SwitchTest, SetOnAnimatesWhileScreensAnimate)
{
    // Registered only now, after SetUp has placed the slider without animation. The holder is
    // local, so the screens are gone again before TearDown runs.
    System::ComponentHolderPtr screens = System::NVComponentBase::Register(new AnimatingScreens);
    sw->SetOn(true);
    // The logical state changes at once, and only the slider lags behind. Code that reads IsOn
    // need not wait for the animation.
    EXPECT_TRUE(sw->IsOn());
    EXPECT_EQ(sw->SliderOffset(), -60); // a third of 90 ms still to go
    // Runs the event loop, without which the animation cannot advance, and gives up with false
    // after 2000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sw->SliderOffset() == 0; }, 2000));
}

// The key goes to the focused panel, which passes the activation on to the switch it contains.
TEST(SwitchTextPanel, ActivateKeyToggles)
{
    QGraphicsScene scene;
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&scene, &activate);
    auto* panel = new GraphicsSwitchTextPanel(QStringLiteral("Night mode"));
    scene.addItem(panel);
    EXPECT_EQ(panel->Text()->Text(), QStringLiteral("Night mode"));
    panel->setFlag(QGraphicsItem::ItemIsFocusable, true);
    panel->setFocus();
    QSignalSpy toggled(panel->Switch(), &GraphicsSwitchButton::SignalToggled);
    QKeyEvent select(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&scene, &select);
    EXPECT_TRUE(panel->Switch()->IsOn());
    // The last argument marks the event as auto-repeat, so holding Return must not flip the switch
    // back.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&scene, &repeated);
    EXPECT_TRUE(panel->Switch()->IsOn());
    // IsOn alone would also be true after an extra off and on. The count shows that exactly one
    // toggle took place.
    ASSERT_EQ(toggled.count(), 1);
}

}  // namespace buttons_test
