// The line edit: focus reasons, the keyboard requests, Enter, the clear
// button and the empty picture.
#include "GuiTestSupport.h"

#include "gui/Basic/GraphicsLineEdit.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "System/ScreenInterfaces.h"
#include "core/InputDevices.h"
#include "testkit/screen_manager_stub.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>

using namespace GuiTest;

namespace {

// Exercises GraphicsLineEdit through real focus changes and key events, while a stub screen
// manager records the requests to show or hide the keyboard. The fixture puts a theme with a touch
// screen setting in place, resets the input device state and registers the recorder before the
// test builds its edit. The suite runs once with a touch screen and once without, which decides
// whether the edit has a clear button. Tests empty the recorded calls before a step whose requests
// they want to see alone.
class KeyboardWatcher : public testkit::ScreenManagerStub {
public:
    KeyboardWatcher() : testkit::ScreenManagerStub("screen_manager", 1) {}
    void ShowKeyboard(bool show, QGraphicsItem* item) override { calls.append(qMakePair(show, item)); }
    QList<QPair<bool, QGraphicsItem*>> calls;
};

class LineEditTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        QSettings::SettingsMap keys;
        // The parameter chooses between the values 1 and 2; with 1 the edit gets a clear button,
        // with 2 ClearButton() is null.
        keys.insert("InputDevices/TouchScreen", GetParam() ? 1 : 2);
        theme.reset(new ScopedTheme(keys));
        // Comes after the new settings are in place and before an edit is built, because the
        // edit's clear button depends on the device state.
        Core::InputDevices::ResetForTests();
        watcher = new KeyboardWatcher;
        holder = System::NVComponentBase::Register(watcher);
        System::NVComponentBase::Resolve<System::IScreenManager>();
    }
    void TearDown() override
    {
        holder.reset();
        theme.reset();
        // The device state is shared by the whole process, so it is reset once more after the
        // theme has gone; otherwise the next test could start with this one's touch setting.
        Core::InputDevices::ResetForTests();
    }
    std::unique_ptr<ScopedTheme> theme;
    KeyboardWatcher* watcher = nullptr;
    System::ComponentHolderPtr holder;
};

TEST_P(LineEditTest, FocusTypingClearingAndEnter)
{
    QGraphicsScene scene;
    QGraphicsView view(&scene);
    view.show();
    GraphicsLineEdit* edit = new GraphicsLineEdit;
    scene.addItem(edit);
    edit->resize(200, 30);
    // The wrapper follows the edit's size at once: no events are processed between resize() and
    // this check.
    EXPECT_EQ(edit->Wrapper()->geometry(), QRectF(0, 0, 200, 30));
    EXPECT_EQ(edit->ClearButton() != nullptr, GetParam());
    EXPECT_TRUE(edit->EmptyPictureWidget()->isVisible());
    QSignalSpy focused(edit, SIGNAL(SignalFocused()));
    QSignalSpy changed(edit, SIGNAL(SignalTextChanged(QString)));
    QSignalSpy entered(edit, SIGNAL(SignalEnterPressed(QString)));

    // Focus for "other" reasons changes nothing.
    QApplication::setActiveWindow(&view);
    edit->Wrapper()->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(focused.count(), 0);
    EXPECT_TRUE(watcher->calls.isEmpty());
    // Takes the focus away again so that SetFocus() below is a real change of focus, and empties
    // the record so that the last call seen there belongs to it.
    scene.clearFocus();
    watcher->calls.clear();

    edit->SetFocus();
    EXPECT_EQ(focused.count(), 1);
    // Stops the test here on an empty list, since last() must not be called on one.
    ASSERT_FALSE(watcher->calls.isEmpty());
    // The cast gives the pair the element type of the recorded list; the wrapper's own pointer
    // type would make a different QPair.
    EXPECT_EQ(watcher->calls.last(), qMakePair(true, static_cast<QGraphicsItem*>(edit->Wrapper())));
    // Focus alone hides the empty picture, although no text has been entered yet.
    EXPECT_FALSE(edit->EmptyPictureWidget()->isVisible());

    QTest::keyClicks(edit->LineEdit(), QStringLiteral("cafe"));
    EXPECT_EQ(edit->Text(), QStringLiteral("cafe"));
    // One change signal per typed character, so four for the four letters.
    EXPECT_EQ(changed.count(), 4);
    if (edit->ClearButton()) {
        EXPECT_TRUE(edit->ClearButton()->isVisible());
    }
    // An ordinary key must not count as Enter. It does add its letter, which is why the text
    // reported below is "cafea".
    QTest::keyClick(edit->LineEdit(), Qt::Key_A);
    EXPECT_EQ(entered.count(), 0);
    QTest::keyClick(edit->LineEdit(), Qt::Key_Return);
    QTest::keyClick(edit->LineEdit(), Qt::Key_Enter);
    // Return and the keypad's Enter are separate Qt keys, and both have to signal.
    ASSERT_EQ(entered.count(), 2);
    EXPECT_EQ(entered.at(0).at(0).toString(), QStringLiteral("cafea"));

    edit->OnClearButton();
    EXPECT_TRUE(edit->Text().isEmpty());
    if (edit->ClearButton()) {
        EXPECT_FALSE(edit->ClearButton()->isVisible());
    }
    EXPECT_FALSE(edit->EmptyPictureWidget()->isVisible()); // until the focus goes

    // Hiding a focused field clears the focus and hides the keyboard.
    watcher->calls.clear();
    QSignalSpy focusOut(edit->Wrapper(), SIGNAL(SignalFocusOut()));
    edit->Wrapper()->hide();
    EXPECT_FALSE(edit->Wrapper()->hasFocus());
    ASSERT_FALSE(watcher->calls.isEmpty());
    // A request to hide carries no item, unlike the request to show, which names the wrapper.
    EXPECT_EQ(watcher->calls.last(), qMakePair(false, static_cast<QGraphicsItem*>(nullptr)));
    EXPECT_GE(focusOut.count(), 1);
    EXPECT_TRUE(edit->EmptyPictureWidget()->isVisible());
}

TEST_P(LineEditTest, TextSetWhileUnfocusedAndReset)
{
    GraphicsLineEdit edit;
    edit.SetText(QStringLiteral("x"));
    EXPECT_FALSE(edit.EmptyPictureWidget()->isVisible());
    edit.SetText(QString());
    // Setting a text hides the picture even when that text is empty; it takes Reset() to bring it
    // back on an unfocused edit.
    EXPECT_FALSE(edit.EmptyPictureWidget()->isVisible());
    edit.Reset();
    EXPECT_TRUE(edit.EmptyPictureWidget()->isVisible());
    // Reset() asks for the keyboard to be hidden even though this edit never had the focus.
    EXPECT_EQ(watcher->calls.last(), qMakePair(false, static_cast<QGraphicsItem*>(nullptr)));
    edit.SetLineEditMargins(QMargins(1, 2, 3, 4));
    EXPECT_EQ(edit.LineEditMargins(), QMargins(1, 2, 3, 4));
    edit.SetMargins(QMargins(5, 6, 7, 8));
    const QSize inner = edit.LineEdit()->sizeHint();
    // The outer margins add to the inner edit's hint: 5 + 7 = 12 across and 6 + 8 = 14 down. The
    // hint is read after the inner margins were set, so those are not added a second time.
    EXPECT_EQ(edit.effectiveSizeHint(Qt::PreferredSize), QSizeF(inner.width() + 12, inner.height() + 14));
}

INSTANTIATE_TEST_SUITE_P(TouchScreen, LineEditTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // suffixes, and they must differ between the parameters.
                             return std::string(info.param ? "WithTouch" : "WithoutTouch");
                         });

} // namespace
