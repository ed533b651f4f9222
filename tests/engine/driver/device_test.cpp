/*
 * Checks the base device: its logger, click counting, event dispatch, default font lookup, clock
 * object and list of video modes. Small handlers write their names into one shared list, so a test
 * can compare the order in which an event passed through them. Time comes from a scripted number
 * instead of the system, which makes intervals exact. Logger and engine clock are shared by the
 * whole process, so tests have to leave both as they found them.
 */
#include "engine/driver/device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../foundation/log_capture.h"
#include "engine/attributes/attributes.h"
#include "engine/driver/video_driver.h"
#include "engine/foundation/engine_clock.h"
#include "engine/scene/scene_manager.h"
#include "engine/scene/text_nodes.h"

using namespace vxe;
using namespace vxe::vxr;

namespace {

// The clock takes a plain function without any context, so the time it reports has to live outside
// the tests. A test sets this number before it calls code that reads the time.
uint32_t scriptedNow = 0;
uint32_t scriptedClock() { return scriptedNow; }

struct ScriptedClock {
    ScriptedClock() { EngineClock::setRealTimeSource(scriptedClock); }
    // Runs also when a failed assertion leaves the test early, so the scripted time does not leak
    // into later tests.
    ~ScriptedClock() { EngineClock::setRealTimeSource(nullptr); }
};

std::vector<std::string> order;

// Keeps log text apart from other events. Creating a device sends log lines through the same
// receiver, and these would otherwise show up in the recorded dispatch order.
struct Receiver : IEventReceiver {
    explicit Receiver(bool h) : handles(h) {}
    bool OnEvent(const SEvent& e) override
    {
        if (e.EventType != EET_LOG_TEXT_EVENT)
            order.push_back("receiver");
        else
            logLines.push_back(e.LogEvent.Text);
        // Log events are reported as not handled, whatever the flag says.
        return e.EventType != EET_LOG_TEXT_EVENT && handles;
    }
    bool handles;
    std::vector<std::string> logLines;
};

struct Handler : IEventHandler {
    explicit Handler(bool h) : handles(h) {}
    bool handleEvent(const SEvent&) override
    {
        order.push_back("handler");
        return handles;
    }
    bool handles;
};

struct Scene : vxs::IEventDelivery {
    // The name goes into the shared list, so one type can stand for both the normal scene and the
    // input scene, and the test can tell which of them was asked.
    Scene(const char* n, bool h) : name(n), handles(h) {}
    bool deliverEvent(const SEvent&) override
    {
        order.push_back(name);
        return handles;
    }
    std::string name;
    bool handles;
};

// A device that sets the objects a derived device would.
class TestDevice : public CDeviceStub {
public:
    explicit TestDevice(const SDeviceParameters& p) : CDeviceStub(p) {}
    // The tests pass freshly created objects to these setters and do not drop them afterwards, so
    // their first reference is left to the device.
    void setHandler(IEventHandler* h) { eventHandler_ = h; }
    void setScene(vxs::IEventDelivery* s) { sceneManager_ = s; }
    void setDriver(IVideoDriver* d) { driver_ = d; }
    void setExtraB(IReferenceCounted* b) { extraB_ = b; }
};

// An event handler that is also asked for the scene's default font; it
// counts the questions and has no font to give.
struct FontAsker : IEventHandler, vxs::ISceneFontSource {
    bool handleEvent(const SEvent&) override { return false; }
    vxs::ISceneFont* defaultFont() override
    {
        ++asked;
        return nullptr;
    }
    int asked = 0;
};

// Any type other than a log event will do, since a receiver sorts log events out. The log fields
// are filled in so that none is left without a value.
SEvent inputEvent()
{
    SEvent e;
    e.EventType = 1;
    e.LogEvent.Text = "";
    e.LogEvent.Level = LogLevel::information;
    return e;
}

} // namespace

TEST(DeviceStub, VersionLineAndLoggerSetUp)
{
    // The checks below need a process without a logger. One left over from an earlier device would
    // make the test meaningless, so it stops here.
    ASSERT_EQ(nullptr, EngineLog::getLogger());
    Receiver r(false);
    SDeviceParameters p;
    p.EventReceiver = &r;
    p.Settings[2] = 7;
    {
        TestDevice device(p);
        EXPECT_EQ((std::vector<std::string>{"Vexmoor Engine version 1.0"}), r.logLines);
        EXPECT_NE(nullptr, EngineLog::getLogger());
        EXPECT_EQ(EngineLog::getLogger(), device.logger());
        EXPECT_STREQ("1.0", device.libraryVersion());
        EXPECT_EQ(7, device.creationSetting());
        EXPECT_NE(nullptr, device.fileSystem());
        EXPECT_NE(nullptr, device.clock());
        // The base device has a mode list, but an empty one, and no driver.
        EXPECT_EQ(0, device.videoModes()->getModeCount());
        EXPECT_EQ(nullptr, device.videoDriver());
        // Attribute sets can be made through the file system from now on.
        vxl::IAttributes* a = device.fileSystem()->createAttributes();
        ASSERT_NE(nullptr, a);
        a->drop();

        // A second device shares the logger; a mismatching version adds the warning.
        Receiver r2(false);
        SDeviceParameters q;
        q.EventReceiver = &r2;
        q.EngineVersion = "0.9";
        {
            TestDevice second(q);
            EXPECT_EQ(device.logger(), second.logger());
            // The version line comes first and the warning second. The lines go to the receiver of
            // the second device although the logger itself is shared.
            ASSERT_EQ(2u, r2.logLines.size());
            EXPECT_EQ("Warning: The library version of the Vexmoor Engine (1.0) does not match the version the "
                      "application was compiled with (0.9). This may cause problems.",
                      r2.logLines[1]);
            // Versions are compared as exact text, so even a trailing space makes a mismatch.
            EXPECT_FALSE(second.compareVersion("1.0 "));
            EXPECT_TRUE(second.compareVersion("1.0"));
        }
        EXPECT_NE(nullptr, EngineLog::getLogger()); // the first device still holds it
        // The second device had directed log text to its own receiver. Setting this one again
        // makes the next line arrive here.
        device.setEventReceiver(&r);
        EngineLog::write("after", LogLevel::information);
        EXPECT_EQ("after", r.logLines.back());
    }
    // The last device's release clears the process-wide logger.
    EXPECT_EQ(nullptr, EngineLog::getLogger());
}

// A click continues a series if it comes less than 500 ms after the previous click and less than 4
// pixels from it on either axis. After three the count starts again at 1.
TEST(DeviceStub, ClickCounting)
{
    ScriptedClock clock;
    SDeviceParameters p;
    TestDevice d(p);
    struct Click { uint32_t t; int32_t x, y; uint32_t count; };
    // The rows build on each other and must stay in order. A click that comes too late still
    // starts a new series: the one at 20999 is compared with 20500, not 20000, and so counts as 2.
    // At 30020 the distance is 3 in both x and y, which passes because the axes are tested
    // separately.
    const Click clicks[] = {
        {10000, 50, 50, 1}, {10200, 50, 50, 2}, {10400, 50, 50, 3}, {10600, 50, 50, 1}, // three, then again one
        {20000, 0, 0, 1},   {20500, 0, 0, 1},                                           // 500 ms: too late
        {20999, 0, 0, 2},                                                               // 499 ms: in time
        {30000, 0, 0, 1},   {30010, 4, 0, 1},                                           // 4 pixels away
        {30020, 1, 3, 2},                                                               // 3 pixels away
        {30030, 1, -1, 1},                                                              // 4 pixels in y
    };
    for (const Click& c : clicks) {
        scriptedNow = c.t;
        EXPECT_EQ(c.count, d.countClicks(c.x, c.y)) << c.t;
    }
    d.setDoubleClickInterval(100);
    EXPECT_EQ(100u, d.doubleClickInterval());
    scriptedNow = 30200;
    // The position is the same as before and 170 ms have passed. That would be a double click
    // under the old interval, but not under 100.
    EXPECT_EQ(1u, d.countClicks(1, -1));
}

// An event goes to the receiver, then the handler, then one scene, and stops at the first that
// handles it. An input scene, if set, takes the place of the normal scene and is not asked in
// addition to it.
TEST(DeviceStub, EventDispatchOrder)
{
    struct Case { bool receiverHandles, handlerHandles, input, sceneHandles; std::vector<std::string> order; bool result; };
    const Case cases[] = {
        {true, true, true, true, {"receiver"}, true},
        {false, true, true, true, {"receiver", "handler"}, true},
        {false, false, true, true, {"receiver", "handler", "input"}, true},
        {false, false, false, true, {"receiver", "handler", "scene"}, true},
        {false, false, false, false, {"receiver", "handler", "scene"}, false},
    };
    for (const Case& c : cases) {
        Receiver r(c.receiverHandles);
        SDeviceParameters p;
        p.EventReceiver = &r;
        TestDevice d(p);
        d.setHandler(new Handler(c.handlerHandles));
        d.setScene(new Scene("scene", c.sceneHandles));
        if (c.input) {
            Scene* input = new Scene("input", c.sceneHandles);
            d.setInputSceneManager(input);
            // The device takes its own reference to the input scene, which makes two. The test
            // then drops the one from creation, leaving the object to the device.
            EXPECT_EQ(2, input->getReferenceCount());
            input->drop();
        }
        // The list outlives each round, so it is emptied just before the event is sent.
        order.clear();
        EXPECT_EQ(c.result, d.postEvent(inputEvent()));
        EXPECT_EQ(c.order, order);
    }
    // Nothing set: unhandled.
    SDeviceParameters p;
    TestDevice bare(p);
    EXPECT_FALSE(bare.postEvent(inputEvent()));
}

TEST(DeviceStub, TheSceneAsksTheEventHandlerForItsDefaultFont)
{
    SDeviceParameters p;
    TestDevice d(p);
    // Driver and handler are in place before the scene is created. The second font source sits in
    // another slot of the device and must stay unasked, which shows that the handler was chosen
    // for its place and not found by a search.
    d.setDriver(makeBaseDriver(d.fileSystem(), vxl::dimension2du{32, 32}, 96.0f));
    auto* handler = new FontAsker;
    auto* other = new FontAsker;
    d.setHandler(handler);
    d.setExtraB(other);
    d.createScene();
    ASSERT_NE(nullptr, d.sceneGraph());
    // No font given: the font source's default, which the handler lacks.
    EXPECT_EQ(nullptr, d.sceneGraph()->newBillboardTextNode(nullptr, stringw(u"label")));
    EXPECT_EQ(1, handler->asked);
    EXPECT_EQ(0, other->asked);
}

// Two timer objects are used in turn to show that they hold no time of their own: what is set
// through one is read through the other.
TEST(DeviceStub, ClockObjectForwardsToTheEngineClock)
{
    ScriptedClock clock;
    scriptedNow = 1000;
    CTimer* timer = new CTimer;
    CTimer other;
    EXPECT_EQ(1000u, timer->realTime());
    timer->setVirtualTime(500);
    scriptedNow = 1300;
    EXPECT_EQ(500u, other.virtualTime()); // moves only with advance
    other.advance();
    // 300 ms passed between setting 500 and advancing, at normal rate, which gives 800.
    EXPECT_EQ(800u, timer->virtualTime());
    timer->pause();
    EXPECT_TRUE(other.isPaused());
    timer->resume();
    EXPECT_FALSE(timer->isPaused());
    timer->setRate(2.0f);
    EXPECT_EQ(2.0f, other.rate());
    // The rate belongs to the shared engine clock, so it is put back for the tests that follow.
    timer->setRate(1.0f);
    timer->drop();
}

TEST(VideoModeList, EmptyAndChosenModes)
{
    // Asking an empty list gives zeros for sizes and depths, even for an index that does not
    // exist.
    CVideoModeList empty;
    EXPECT_EQ(0, empty.getModeCount());
    EXPECT_EQ(0u, empty.getModeSize(0).Width);
    EXPECT_EQ(0u, empty.findModeSize({320, 240}, {640, 480}).Height);
    EXPECT_EQ(0, empty.getModeDepth(0));
    EXPECT_EQ(0u, empty.getDesktopSize().Width);
    EXPECT_EQ(0, empty.getDesktopDepth());

    CVideoModeList modes;
    modes.addMode({320, 240}, 16);
    modes.addMode({480, 640}, 16);
    modes.addMode({640, 480}, 32);
    // Three modes have indexes 0 to 2, so 3 is the first one past the end and gives a zero size.
    EXPECT_EQ(0u, modes.getModeSize(3).Width);
    EXPECT_EQ(32, modes.getModeDepth(2));
    // Both 320x240 and 640x480 lie within the limits, and the result is not the first match but
    // 640x480. The mode 480x640 is out, because its height exceeds 480 although its area is the
    // same.
    const vxl::dimension2du last = modes.findModeSize({320, 240}, {640, 480});
    EXPECT_EQ(640u, last.Width);
    EXPECT_EQ(480u, last.Height);
    // None qualifies: the area nearest to 480000 or 786432 (640x480 = 307200 is nearest).
    const vxl::dimension2du nearest = modes.findModeSize({800, 600}, {1024, 768});
    EXPECT_EQ(480u, nearest.Width); // 480x640 has the same area and comes first
}
