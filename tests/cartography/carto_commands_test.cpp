// The map screen's keys: zoom keys in Latin and Cyrillic, the pan steps of a
// held direction key, and short and long presses of the action key.
#include "cartography/carto_commands.h"

#include "gui/Basic/ToolkitClock.h"

#include <gtest/gtest.h>

#include <QEasingCurve>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

namespace carto_commands_test {

using namespace Cartography;

qint64 g_now = 0;
qint64 Clock()
{
    return g_now;
}

TEST(MapKeys, ZoomKeysByCodeAndByTextInBothAlphabets)
{
    struct Case {
        int key;
        const char* text;
        int command;
    };
    const Case cases[] = {
        {Qt::Key_Plus, "+", CommandZoomIn},    {Qt::Key_Asterisk, "*", CommandZoomIn},
        {Qt::Key_E, "e", CommandZoomIn},       {Qt::Key_U, "u", CommandZoomIn},
        {Qt::Key_Minus, "-", CommandZoomOut},  {Qt::Key_NumberSign, "#", CommandZoomOut},
        {Qt::Key_J, "j", CommandZoomOut},      {Qt::Key_K, "K", CommandZoomOut},
        {0, "г", CommandZoomIn},               {0, "У", CommandZoomIn},
        {0, "ш", CommandZoomIn},               {0, "i", CommandZoomIn},
        {0, "о", CommandZoomOut},              {0, "Л", CommandZoomOut},
        {0, "k", CommandZoomOut},              {Qt::Key_A, "a", 0},
        {0, "ж", 0},                           {0, "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZoomKeyCommand(c.key, QString::fromUtf8(c.text)), c.command) << c.text;

    QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"));
    EXPECT_EQ(MapKeyCommandFor(0, &plus), CommandZoomIn);
    EXPECT_EQ(MapKeyCommandFor(CommandPanLeft, &plus), CommandPanLeft);
    EXPECT_EQ(MapKeyCommandFor(0, nullptr), 0);
}

TEST(MapKeys, AHeldDirectionKeySpeedsUpToSixTimesTheBaseStep)
{
    ToolkitClock::Set(&Clock);
    g_now = 1000;
    PanAccelerator pan(20);
    EXPECT_EQ(pan.Step(false), 20);
    g_now += 2500;
    const int middle = pan.Step(true);
    EXPECT_EQ(middle, int(20.0f + 100.0f * float(QEasingCurve(QEasingCurve::InQuint).valueForProgress(0.5))));
    EXPECT_GT(middle, 20);
    EXPECT_LT(middle, 120);
    g_now += 2500;
    EXPECT_EQ(pan.Step(true), 120);
    g_now += 60000;
    EXPECT_EQ(pan.Step(true), 120);
    // A new press starts again at the base.
    EXPECT_EQ(pan.Step(false), 20);
    ToolkitClock::Set(nullptr);

    EXPECT_EQ(PanAccelerator::StepAfter(20, -5), 20);
    EXPECT_EQ(PanAccelerator::StepAfter(7, 5000), 42);
}

TEST(MapKeys, ShortAndLongPressesOfTheActionKey)
{
    ActionKeyWatcher key;
    QSignalSpy longPress(&key, SIGNAL(SignalLongPress()));
    EXPECT_EQ(key.Timer().interval(), 1000);
    EXPECT_TRUE(key.Timer().isSingleShot());

    // A short press: released before the delay.
    EXPECT_TRUE(key.Press(false));
    EXPECT_TRUE(key.IsPending());
    EXPECT_FALSE(key.Press(true)); // auto-repeat starts nothing
    EXPECT_TRUE(key.Release());
    EXPECT_FALSE(key.Timer().isActive());
    EXPECT_FALSE(key.Release());

    // A long press.
    key.SetDelay(50);
    key.Press(false);
    ASSERT_TRUE(longPress.wait(2000));
    EXPECT_FALSE(key.IsPending());
    EXPECT_FALSE(key.Release());
    EXPECT_EQ(longPress.count(), 1);
}

TEST(MapKeys, PressReleasePressNeverOpensTheMenuEarly)
{
    ActionKeyWatcher key;
    QSignalSpy longPress(&key, SIGNAL(SignalLongPress()));
    key.Press(false);
    QTest::qWait(300);
    key.Release();
    key.Press(false);
    // The second press waits its own whole delay: nothing when the first
    // press's delay is over.
    EXPECT_GT(key.Timer().remainingTime(), 900);
    QTest::qWait(800);
    EXPECT_EQ(longPress.count(), 0);
    EXPECT_TRUE(longPress.wait(2000));
    EXPECT_EQ(longPress.count(), 1);
}

} // namespace carto_commands_test
