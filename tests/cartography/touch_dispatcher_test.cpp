/*
 * Feeds the touch dispatcher registry values and window messages, and checks the gesture events it
 * signals. Enabling fails until the driver's Version value exists; then it lists the program in a
 * white list and puts a filter in front of the one already installed. Zoom messages become events
 * with two touch points, and other messages go on to the earlier filter. The steps build on each
 * other, since the dispatcher keeps its state between them.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QVariant>

#include <vector>

#include "cartography/touch_dispatcher.h"
#include "platform/registry.h"
#include "platform/window_messages.h"
#include "testkit/temp_files.h"

using HTCDarEZ::QHTCTouchEvent;
using HTCDarEZ::QTouchEventDispatcher;

namespace {

// Puts y in the high 16 bits and x in the low 16, so packed(10, 20) is 20 * 65536 + 10 = 1310730.
// Both must lie in 0 to 65535: a larger or negative x would spill into y.
intptr_t packed(int x, int y) { return static_cast<intptr_t>((static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x)); }

} // namespace

// The dispatcher is one per process and initialises once, so its whole life
// is one test: inactive without the driver's key, then active once.
TEST(TouchEventDispatcher, ActivatesOnceWithTheDriversKeyAndTurnsMessagesIntoGestures)
{
    // Declared before the registry so that it is destroyed after it, as the registry is built on
    // this folder's path.
    testkit::TempFolder dir;
    platform::ScopedRegistry registry(platform::MakeFileRegistry(dir.Path()));
    platform::ScopedWindowMessages messages(platform::MakeSystemWindowMessages());
    auto window = platform::WindowMessages();
    // The key ends in the program's name without its last suffix, while the ProcName value holds
    // the full file name: for "tests.exe", "tests" and "tests.exe".
    const QString whiteList =
        "Software\\HTC\\TouchGL\\Pinch\\WhiteList\\" + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    int previousCalls = 0;
    // Claims only 0x400, so the result of Deliver tells whose answer came back and the counter
    // tells whether this filter was reached.
    window->SetMessageFilter([&](platform::NativeMessage& m) {
        ++previousCalls;
        return m.message == 0x400;
    });

    QTouchEventDispatcher* dispatcher = QTouchEventDispatcher::Instance();
    EXPECT_FALSE(dispatcher->Enable(true));
    QVariant value;
    EXPECT_FALSE(platform::Registry()->ReadMachineKey(whiteList, "ProcName", value));
    platform::NativeMessage m;
    m.message = window->RegisterWindowMessage("HTC_Zoom_Begin");
    EXPECT_FALSE(window->Deliver(m));  // the earlier filter is still the one installed
    EXPECT_EQ(previousCalls, 1);

    ASSERT_TRUE(platform::Registry()->WriteMachineKey("Software\\HTC\\TouchGL", "Version", 1));
    EXPECT_TRUE(dispatcher->Enable(true));
    ASSERT_TRUE(platform::Registry()->ReadMachineKey(whiteList, "ProcName", value));
    EXPECT_EQ(value.toString(), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // A second view writes nothing and installs no second filter.
    platform::Registry()->RemoveMachineKey(whiteList);
    EXPECT_TRUE(dispatcher->Enable(true));
    EXPECT_FALSE(platform::Registry()->ReadMachineKey(whiteList, "ProcName", value));

    std::vector<QHTCTouchEvent> seen;
    // Copies the event during the signal, because the previous positions change after it.
    QObject::connect(dispatcher, &QTouchEventDispatcher::touchEvent,
                     [&](const QHTCTouchEvent* ev) { seen.push_back(*ev); });
    auto send = [&](const char* name, int x1, int y1, int x2, int y2) {
        platform::NativeMessage msg;
        msg.message = window->RegisterWindowMessage(name);
        msg.lParam = packed(x1, y1);
        msg.wParam = static_cast<uintptr_t>(packed(x2, y2));
        // A nonzero start value, so that the check for 0 proves the filter wrote the result.
        msg.result = 77;
        const bool handled = window->Deliver(msg);
        EXPECT_EQ(msg.result, 0);
        return handled;
    };
    EXPECT_TRUE(send("HTC_Zoom_Begin", 10, 20, 300, 400));
    // Only the second point moves here, from 300,400 to 320,410; the next message moves only the
    // first, from x 10 to 12.
    EXPECT_TRUE(send("HTC_Zooming", 10, 20, 320, 410));
    EXPECT_TRUE(send("HTC_Zooming", 12, 20, 320, 410));
    EXPECT_TRUE(send("HTC_Zoom_End", 0, 0, 0, 0));
    ASSERT_EQ(seen.size(), 4u);
    const HTCDarEZ::QHTCTouchPoint& b = seen[0].points[1];
    EXPECT_EQ(b.kind, HTCDarEZ::TouchDown);
    EXPECT_EQ(b.x, 300);
    EXPECT_EQ(b.startY, 400);
    EXPECT_EQ(seen[1].points[0].kind, HTCDarEZ::TouchNotMoved);
    EXPECT_EQ(seen[1].points[1].kind, HTCDarEZ::TouchMoved);
    EXPECT_EQ(seen[1].points[1].x, 320);
    EXPECT_EQ(seen[1].points[1].prevX, 300);  // the new position becomes previous after the signal
    EXPECT_EQ(seen[2].points[0].kind, HTCDarEZ::TouchMoved);
    EXPECT_EQ(seen[2].points[1].kind, HTCDarEZ::TouchNotMoved);
    EXPECT_EQ(seen[2].points[1].prevX, 320);
    EXPECT_EQ(seen[3].points[0].kind, HTCDarEZ::TouchUp);
    EXPECT_EQ(seen[3].points[0].x, 12);  // an end keeps the positions

    // Other messages reach the filter installed before, and its answer is ours.
    platform::NativeMessage other;
    other.message = 0x400;
    previousCalls = 0;
    EXPECT_TRUE(window->Deliver(other));
    other.message = 0x401;
    EXPECT_FALSE(window->Deliver(other));
    EXPECT_EQ(previousCalls, 2);
}
