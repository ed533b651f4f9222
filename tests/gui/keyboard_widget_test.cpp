// The on-screen keyboard: layouts from the keyboard configuration, key area
// and placement for the screen area, typing into its focus proxy (a press
// and a release per key), layout switches, shift, and sliding in and out.
#include "GuiTestSupport.h"
#include "MouseSupport.h"

#include "System/ScreenInterfaces.h"
#include "core/SettingsFormat.h"
#include "gui/Basic/GraphicsLineEdit.h"
#include "gui/Keyboard/GraphicsKeyboardWidget.h"
#include "testkit/settings_stub.h"

#include <QGraphicsView>
#include <QKeyEvent>
#include <QTextCodec>

using namespace GuiTest;

namespace {

// Settings that serve the keyboard store from a theme tree, and a screen
// manager with a settable screen area.
class KeyboardEnvironment : public testkit::ThemeEntrySettings, public System::IScreenManager {
public:
    // Hands the theme tree to the settings stub as the content of the keyboard entry, so each test
    // decides what configuration the widget reads.
    explicit KeyboardEnvironment(const Core::ThemePtr& keyboard)
        : testkit::ThemeEntrySettings(keyboard, {EntryKeyboard}, "keyboard_environment")
    {
    }
    // Besides the stub's own setup, this registers the object as the screen manager, which lets
    // one component answer both for the settings and for the screen.
    void Initialize() override
    {
        SettingsStub::Initialize();
        RegisterInterface<System::IScreenManager>(this);
    }

    QGraphicsScene* GetScene() const override { return nullptr; }
    void SwitchToFrame(System::IScreenFramePtr, const System::PropertyList&, int, const QVariant&) override {}
    int GetInputState() const override { return 1; }
    // The frame is ignored: whatever is asked about gets the same area, so a test changes the
    // screen shape by assigning to it.
    QRectF GetFrameRect(const System::IScreenFramePtr&) const override { return area; }
    // Counts requests to hide and ignores requests to show.
    void ShowKeyboard(bool show, QGraphicsItem*) override { hideRequests += show ? 0 : 1; }

    QRectF area = QRectF(0, 0, 240, 320);
    int hideRequests = 0;
};

// Records the key events it receives.
class KeySink : public QGraphicsWidget {
public:
    // A graphics item can take the keyboard focus only with this flag set.
    KeySink() { setFlag(ItemIsFocusable, true); }
    QStringList log;

protected:
    // Logs key code and text together, as in "press 0 'q'", so one comparison covers order, code
    // and text.
    void keyPressEvent(QKeyEvent* event) override { log << QStringLiteral("press %1 '%2'").arg(event->key()).arg(event->text()); }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        log << QStringLiteral("release %1 '%2'").arg(event->key()).arg(event->text());
    }
};

// Fixture that installs a keyboard configuration and finds and taps keys by name. The holder keeps
// the environment registered; the plain pointer beside it is for setting the area and reading
// counters, and is to be used only until the holder is reset.
class KeyboardWidgetTest : public ::testing::Test {
protected:
    void Install(const Core::ThemePtr& keyboard)
    {
        environment = new KeyboardEnvironment(keyboard);
        holder = System::NVComponentBase::Register(environment);
        System::NVComponentBase::Resolve<System::IScreenManager>();
    }
    // Loads the keyboard configuration from the source tree, so the tests that call this depend on
    // its layout names, key names and fractions.
    void InstallShipped()
    {
        Install(Core::ThemePtr(new Core::Theme(QStringLiteral(KELO_SOURCE_DIR "/resources/conf/Keyboard.conf"),
                                               SettingsFormat::Register(), QTextCodec::codecForName("UTF-8"))));
    }
    void TearDown() override { holder.reset(); }

    // The scene point at the middle of a key of the current layout.
    static QPointF At(GraphicsKeyboardWidget& keyboard, const QString& name)
    {
        // Looks through the current layout alone, so a key of another layout is found only after
        // switching to it. Mapping to the scene keeps the point right wherever the keyboard has
        // been placed.
        for (KeyboardButton* key : keyboard.Keys(keyboard.CurrentLayout()))
            if (key->KeyName() == name)
                return keyboard.mapToScene(key->rect().center());
        // ADD_FAILURE does not leave the function, so a missing key is reported and the tap then
        // lands on the scene's origin.
        ADD_FAILURE() << "no key " << name.toStdString();
        return QPointF();
    }
    static void Tap(QGraphicsScene& scene, GraphicsKeyboardWidget& keyboard, const QString& name)
    {
        ClickAt(scene, At(keyboard, name));
    }

    KeyboardEnvironment* environment = nullptr;
    System::ComponentHolderPtr holder;
};

TEST_F(KeyboardWidgetTest, ShippedLayoutsAndTheKeyAreaOfEachScreenShape)
{
    InstallShipped();
    struct Case {
        QRectF area;
        QRectF keys;
        QRectF target;
    };
    // The portrait screen gives the keys 0.45 of its height, 320 x 0.45 = 144, and the wide ones
    // 0.7, 240 x 0.7 = 168 and 100 x 0.7 = 70. The target sits at the bottom: 320 - 144 = 176. In
    // the last row 100 - 70 = 50, so the area's own top of 20 is not added.
    const Case cases[] = {
        {QRectF(0, 0, 240, 320), QRectF(0, 0, 240, 144), QRectF(0, 176, 240, 144)},
        {QRectF(0, 0, 320, 240), QRectF(0, 0, 320, 168), QRectF(0, 72, 320, 168)},
        {QRectF(0, 20, 320, 100), QRectF(0, 0, 320, 70), QRectF(0, 50, 320, 70)},
    };
    for (const Case& c : cases) {
        // Set before the widget is built, because its key area and target are checked straight
        // after construction.
        environment->area = c.area;
        GraphicsKeyboardWidget keyboard;
        EXPECT_FALSE(keyboard.isVisible());
        EXPECT_EQ(keyboard.KeyArea(), c.keys);
        EXPECT_EQ(keyboard.TargetRect(), c.target);
    }

    environment->area = QRectF(0, 0, 240, 320);
    GraphicsKeyboardWidget keyboard;
    // This test does not call OnShow, so it gives the widget its place by hand before looking at
    // key rectangles and the picture.
    keyboard.setGeometry(keyboard.TargetRect());
    EXPECT_EQ(keyboard.Layouts(), (QStringList{"Russian", "English", "Digits"}));
    EXPECT_EQ(keyboard.DefaultLayout(), QStringLiteral("Russian"));
    EXPECT_EQ(keyboard.CurrentLayout(), QStringLiteral("Russian"));
    EXPECT_EQ(keyboard.KeyPicture().size(), QSize(240, 144));
    // Only the current layout's keys are shown; keys sit at their fractions.
    for (KeyboardButton* key : keyboard.Keys(QStringLiteral("English"))) {
        // The keyboard itself is hidden, which makes isVisible() false for all its children;
        // isVisibleTo() leaves the parent's own state out of the answer.
        EXPECT_FALSE(key->isVisibleTo(&keyboard));
        if (key->KeyName() == QLatin1String("q")) {
            // A tenth of 240 is 24 and a quarter of 144 is 36.
            EXPECT_EQ(key->rect(), QRectF(0, 0, 24, 36));
        } else if (key->KeyName() == QLatin1String("comma")) {
            EXPECT_EQ(key->Text(), QStringLiteral(","));
        } else if (key->KeyName() == QLatin1String("space")) {
            EXPECT_FALSE(key->ShowsHint());
        }
    }
    // Fatal, because first() on an empty list is not allowed.
    ASSERT_FALSE(keyboard.Keys(QStringLiteral("Russian")).isEmpty());
    EXPECT_TRUE(keyboard.Keys(QStringLiteral("Russian")).first()->isVisibleTo(&keyboard));
}

TEST_F(KeyboardWidgetTest, DefaultLayoutAndSkippedKeys)
{
    struct Case {
        bool firstDefault, secondDefault;
        const char* expected;
    };
    // The last layout marked as default wins, so two marks give B; with no mark the first listed
    // layout, A, is taken.
    const Case cases[] = {{true, true, "B"}, {false, false, "A"}, {true, false, "A"}, {false, true, "B"}};
    for (const Case& c : cases) {
        QSettings::SettingsMap keys;
        keys.insert("Keyboard/Settings/Keyboards", QStringList{"A", "B"});
        // Half of the 320 high screen is 160, the same height the widget is resized to below, so
        // the key area fills it.
        keys.insert("Keyboard/Settings/AreaPartPortrait", 0.5);
        keys.insert("Keyboard/A/Default", c.firstDefault);
        keys.insert("Keyboard/B/Default", c.secondDefault);
        keys.insert("Keyboard/A/Buttons/x", QRectF(0, 0, 0.5, 1));
        keys.insert("Keyboard/A/Buttons/y", QString()); // not a rectangle: left out
        Install(Core::ThemePtr(new Core::Theme(keys)));
        GraphicsKeyboardWidget keyboard;
        keyboard.resize(240, 160);
        EXPECT_EQ(keyboard.DefaultLayout(), QString::fromLatin1(c.expected));
        EXPECT_EQ(keyboard.CurrentLayout(), QString::fromLatin1(c.expected));
        EXPECT_EQ(keyboard.Keys(QStringLiteral("A")).size(), 1);
        EXPECT_EQ(keyboard.KeyArea(), QRectF(0, 0, 240, 160));
        // The environment is released at the end of the round, before the next one installs its
        // own.
        holder.reset();
    }
    // No configuration at all: no layouts, only the background.
    Install(Core::ThemePtr(new Core::Theme(QSettings::SettingsMap())));
    GraphicsKeyboardWidget empty;
    empty.resize(240, 144);
    EXPECT_TRUE(empty.Layouts().isEmpty());
    EXPECT_TRUE(empty.CurrentLayout().isEmpty());
}

TEST_F(KeyboardWidgetTest, TypesPressAndReleaseSwitchesLayoutsAndShifts)
{
    InstallShipped();
    QGraphicsScene scene(0, 0, 240, 320);
    // The scene owns the items added to it, so the keyboard and the sink are not deleted here.
    GraphicsKeyboardWidget* keyboard = new GraphicsKeyboardWidget;
    scene.addItem(keyboard);
    KeySink* sink = new KeySink;
    scene.addItem(sink);
    keyboard->OnShow();
    EXPECT_TRUE(keyboard->IsShown());
    // No event loop has run since OnShow, yet the geometry is already the target, so the taps
    // below can aim at the keys at once.
    EXPECT_EQ(keyboard->geometry(), QRectF(0, 176, 240, 144));

    // Without a focus proxy nothing is typed.
    Tap(scene, *keyboard, QStringLiteral("English"));
    // Switching the layout works without a focus proxy; it is typing that needs one.
    ASSERT_EQ(keyboard->CurrentLayout(), QStringLiteral("English"));
    Tap(scene, *keyboard, QStringLiteral("q"));
    EXPECT_TRUE(sink->log.isEmpty());

    keyboard->setFocusProxy(sink);
    Tap(scene, *keyboard, QStringLiteral("q"));
    // Letters are sent with key code 0 and are told apart by their text, so a receiver has to read
    // text() for them.
    EXPECT_EQ(sink->log, (QStringList{"press 0 'q'", "release 0 'q'"}));
    sink->log.clear();

    // Pressing one key and sliding to another types only the second.
    SendMouse(scene, QEvent::GraphicsSceneMousePress, At(*keyboard, "e"));
    // Highlight and hint follow the pointer from key to key, but the key is typed on release, so
    // "e" leaves nothing in the log.
    EXPECT_EQ(keyboard->Highlight()->Button()->KeyName(), QStringLiteral("e"));
    EXPECT_TRUE(keyboard->Hint()->isVisible());
    SendMouse(scene, QEvent::GraphicsSceneMouseMove, At(*keyboard, "r"));
    EXPECT_EQ(keyboard->Highlight()->Button()->KeyName(), QStringLiteral("r"));
    EXPECT_EQ(keyboard->Hint()->Button()->KeyName(), QStringLiteral("r"));
    SendMouse(scene, QEvent::GraphicsSceneMouseRelease, At(*keyboard, "r"));
    EXPECT_EQ(sink->log, (QStringList{"press 0 'r'", "release 0 'r'"}));
    EXPECT_FALSE(keyboard->Highlight()->isVisible());
    EXPECT_FALSE(keyboard->Hint()->isVisible());
    sink->log.clear();

    // Shift: capitals on the keys and in the typed text; one rendering.
    const int renderings = keyboard->Renderings();
    Tap(scene, *keyboard, QStringLiteral("shift"));
    EXPECT_TRUE(keyboard->Shift());
    EXPECT_EQ(keyboard->Renderings(), renderings + 1);
    // Shift stays on until it is tapped again: it is still set after these four keys and the
    // layout switch. It turns "w" into "W" and leaves the comma as it is.
    Tap(scene, *keyboard, QStringLiteral("w"));
    Tap(scene, *keyboard, QStringLiteral("space"));
    Tap(scene, *keyboard, QStringLiteral("bksp"));
    Tap(scene, *keyboard, QStringLiteral("comma"));
    // Space and backspace carry real Qt key codes, unlike letters; backspace has no text, so the
    // code is all that identifies it.
    EXPECT_EQ(sink->log, (QStringList{"press 0 'W'", "release 0 'W'", QStringLiteral("press %1 ' '").arg(Qt::Key_Space),
                                      QStringLiteral("release %1 ' '").arg(Qt::Key_Space),
                                      QStringLiteral("press %1 ''").arg(Qt::Key_Backspace),
                                      QStringLiteral("release %1 ''").arg(Qt::Key_Backspace), "press 0 ','",
                                      "release 0 ','"}));
    sink->log.clear();

    // A key named like a layout switches and types nothing; the shift state
    // stays.
    Tap(scene, *keyboard, QStringLiteral("Digits"));
    EXPECT_EQ(keyboard->CurrentLayout(), QStringLiteral("Digits"));
    EXPECT_TRUE(sink->log.isEmpty());
    EXPECT_TRUE(keyboard->Shift());

    // A press above the keys is left to the items below.
    EXPECT_FALSE(SendMouse(scene, QEvent::GraphicsSceneMousePress, QPointF(100, 100)));

    // "hide" asks the screen manager.
    keyboard->setFocusProxy(nullptr);
    // The current layout is still Digits here, and the "hide" tap that follows is looked up in
    // English.
    Tap(scene, *keyboard, QStringLiteral("English"));
    Tap(scene, *keyboard, QStringLiteral("hide"));
    EXPECT_EQ(environment->hideRequests, 1);

    keyboard->OnHide();
    EXPECT_FALSE(keyboard->IsShown());
    EXPECT_FALSE(keyboard->isVisible());
    // Hidden, the keyboard keeps its size and is parked just below the 320 high screen.
    EXPECT_EQ(keyboard->geometry(), QRectF(0, 320, 240, 144));
    // Shown again in another screen shape: slides to the new target.
    environment->area = QRectF(0, 0, 320, 240);
    keyboard->OnShow();
    // The area is read again on each showing: 240 x 0.7 = 168, placed at 240 - 168 = 72. The
    // layout chosen before hiding is kept.
    EXPECT_EQ(keyboard->geometry(), QRectF(0, 72, 320, 168));
    EXPECT_EQ(keyboard->CurrentLayout(), QStringLiteral("English"));
}

TEST_F(KeyboardWidgetTest, TypesIntoALineEdit)
{
    InstallShipped();
    QGraphicsScene scene(0, 0, 240, 320);
    QGraphicsView view(&scene);
    view.show();
    // Items of a scene get real focus only while the scene is active, which takes a shown view in
    // the active window.
    QApplication::setActiveWindow(&view);
    GraphicsLineEdit* edit = new GraphicsLineEdit;
    scene.addItem(edit);
    edit->setGeometry(0, 0, 200, 30);
    GraphicsKeyboardWidget* keyboard = new GraphicsKeyboardWidget;
    scene.addItem(keyboard);
    // The order matters: the edit is focused first, so that focusItem() on the next line returns
    // the item that really holds the focus and the typed keys go there.
    edit->Wrapper()->setFocus(Qt::OtherFocusReason);
    keyboard->setFocusProxy(scene.focusItem());
    keyboard->OnShow();
    Tap(scene, *keyboard, QStringLiteral("English"));
    // The keys build "cafe", backspace leaves "caf", and space and "x" make "caf x", so letters,
    // deletion and the space key are all covered by one text.
    for (const char* key : {"c", "a", "f", "e", "bksp", "space", "x"})
        Tap(scene, *keyboard, QString::fromLatin1(key));
    EXPECT_EQ(edit->Text(), QStringLiteral("caf x"));
}

} // namespace
