// The map's settings page (what it shows from the settings and what it
// stores, per city for the map mode) and the native-message hook.
#include "cartography/carto_settings_page.h"
#include "cartography/native_message_hook.h"
#include "cartography/pointer_tracker.h"
#include "screen_doubles.h"

#include "core/Settings.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Buttons/GraphicsSwitchButton.h"
#include "testkit/core_environment.h"
#include "testkit/fake_data_file.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QGraphicsSceneMouseEvent>

#include <cstring>

namespace carto_settings_page_test {

using Cartography::CartoSettingsWidget;

class CartoSettingsPageTest : public ::testing::Test {
protected:
    CartoSettingsPageTest()
    {
        registry.Add(new Core::Settings);
        city = registry.Add(new testkit::FakeDataFile);
        city->cityName = QStringLiteral("Town");
        // Mode 3 is what the page shows as 3D; the first test later changes it to 1 for 2D.
        project = registry.Add(new screen_doubles::FakeProject(3));
    }
    // Looks the settings up anew on every call. The tests ask again after changing city->cityName,
    // so that a city entry is fetched under the new name.
    Core::ISettingEntryPtr Entry(int kind)
    {
        return System::NVComponentBase::Resolve<Core::ISettings>()->GetSettingEntry(
            QStringLiteral("EntryCartoViewFrame"), kind);
    }

    // Declared before the registry, so the environment is built first and destroyed last.
    testkit::CoreEnvironment env;
    screen_doubles::Registry registry;
    testkit::FakeDataFile* city = nullptr;
    screen_doubles::FakeProject* project = nullptr;
};

TEST_F(CartoSettingsPageTest, AFreshInstallationShowsBothSwitchesOnAndTheModeTheProjectDeclares)
{
    {
        CartoSettingsWidget page;
        EXPECT_TRUE(page.AutoScalingSwitch()->Switch()->IsOn());
        EXPECT_TRUE(page.AutoRotationSwitch()->Switch()->IsOn());
        EXPECT_TRUE(page.Mode3dButton()->IsChecked());
        EXPECT_FALSE(page.Mode2dButton()->IsChecked());
        EXPECT_EQ(page.Mode3dButton()->objectName(), QStringLiteral("IsometricOr3dMode"));
        EXPECT_EQ(page.Mode2dButton()->objectName(), QStringLiteral("IsometricOr3dMode"));
    }
    // The first page was never applied, so no stored mode stands in the way and a new page follows
    // the project.
    project->mode = 1; // the project declares "2D"
    CartoSettingsWidget page;
    EXPECT_TRUE(page.Mode2dButton()->IsChecked());
    EXPECT_FALSE(page.Mode3dButton()->IsChecked());
}

TEST_F(CartoSettingsPageTest, StoresTheSwitchesMachineWideAndTheMapModeForTheCurrentCityOnly)
{
    // Both cities start out as 2D. Village is the control: if Apply wrote the mode for the wrong
    // city, its value would change too.
    Entry(Core::ISettings::EntryCity)->SetBool(QStringLiteral("2dMode"), true);
    city->cityName = QStringLiteral("Village");
    Entry(Core::ISettings::EntryCity)->SetBool(QStringLiteral("2dMode"), true);
    city->cityName = QStringLiteral("Town");
    {
        CartoSettingsWidget page;
        ASSERT_TRUE(page.Mode2dButton()->IsChecked());
        page.Mode3dButton()->SetChecked(true);
        page.AutoScalingSwitch()->Switch()->SetOn(false);
        page.Apply();
    }
    Core::ISettingEntryPtr general = Entry(Core::ISettings::EntrySystem);
    // Each default passed here is the opposite of the expected value, so a key that was never
    // written fails the check instead of passing by its default.
    EXPECT_FALSE(general->BoolValue(QStringLiteral("SpeedScalingMode"), true));
    EXPECT_TRUE(general->BoolValue(QStringLiteral("MapRotationMode"), false));
    bool exists = false;
    EXPECT_FALSE(Entry(Core::ISettings::EntryCity)->BoolValue(QStringLiteral("2dMode"), true, &exists));
    EXPECT_TRUE(exists);
    city->cityName = QStringLiteral("Village");
    EXPECT_TRUE(Entry(Core::ISettings::EntryCity)->BoolValue(QStringLiteral("2dMode"), false));
    CartoSettingsWidget village;
    EXPECT_TRUE(village.Mode2dButton()->IsChecked());
    // Village never stored a switch; it shows scaling off because the Town page wrote that
    // machine-wide.
    EXPECT_FALSE(village.AutoScalingSwitch()->Switch()->IsOn());
}

TEST_F(CartoSettingsPageTest, PriorityAndIsometricModeSwitching)
{
    CartoSettingsWidget page;
    EXPECT_EQ(page.GetPriority(), QStringLiteral("b"));
    page.setProperty("priority", QStringLiteral("a1"));
    EXPECT_EQ(page.GetPriority(), QStringLiteral("a1"));

    // Isometric mode both turns the switches off and disables them; leaving it has to undo both.
    page.OnIsoMode(true);
    EXPECT_FALSE(page.AutoScalingSwitch()->Switch()->IsOn());
    EXPECT_FALSE(page.AutoRotationSwitch()->Switch()->IsOn());
    EXPECT_FALSE(page.AutoScalingSwitch()->isEnabled());
    EXPECT_FALSE(page.AutoRotationSwitch()->isEnabled());
    page.OnIsoMode(false);
    EXPECT_TRUE(page.AutoScalingSwitch()->Switch()->IsOn());
    EXPECT_TRUE(page.AutoRotationSwitch()->Switch()->IsOn());
    EXPECT_TRUE(page.AutoScalingSwitch()->isEnabled());
    EXPECT_TRUE(page.AutoRotationSwitch()->isEnabled());
}

// Uses no fixture, so no settings are registered. Neither mode button may then be checked, not
// even a default one, and Apply must simply return.
TEST(CartoSettingsPageNoSettings, WithoutTheSettingsComponentNothingIsReadOrWritten)
{
    CartoSettingsWidget page;
    EXPECT_FALSE(page.Mode2dButton()->IsChecked());
    EXPECT_FALSE(page.Mode3dButton()->IsChecked());
    page.Apply();
}

// A filter of another part of the program that swallows every message.
class Swallower : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray&, void*, long*) override
    {
        // Counts before answering, so messages that are let through are counted as well.
        ++seen;
        return answer;
    }
    bool answer = true;
    int seen = 0;
};

// A 32-byte X11 button press with its time stamp at byte 4.
struct XEventBytes {
    unsigned char bytes[32] = {};
    explicit XEventBytes(unsigned char code, std::uint32_t time)
    {
        bytes[0] = code;
        // Copied byte by byte, which puts the stamp in the host's byte order and needs no
        // alignment of the buffer.
        std::memcpy(bytes + 4, &time, 4);
    }
};

TEST(NativeMessageHook, RecordsTheInputTimeAndNeverSwallowsAMessage)
{
    Cartography::ResetNativeMessageTime();
    std::uint32_t time = 0;
    EXPECT_FALSE(Cartography::LastNativeMessageTime(time));

    XEventBytes press(4, 123456u);
    EXPECT_FALSE(Cartography::NativeMessageHook("xcb_generic_event_t", press.bytes));
    ASSERT_TRUE(Cartography::LastNativeMessageTime(time));
    EXPECT_EQ(time, 123456u);
    // A sent event (high bit) counts the same; an expose carries no time.
    XEventBytes motion(6 | 0x80, 777u);
    Cartography::NativeMessageHook("xcb_generic_event_t", motion.bytes);
    XEventBytes expose(12, 999u);
    Cartography::NativeMessageHook("xcb_generic_event_t", expose.bytes);
    // The same bytes that recorded 123456 before, now under another platform's message type. The
    // time must stay at 777, so the type name is checked before the bytes are read.
    Cartography::NativeMessageHook("windows_generic_MSG", press.bytes);
    ASSERT_TRUE(Cartography::LastNativeMessageTime(time));
    EXPECT_EQ(time, 777u);
    Cartography::ResetNativeMessageTime();
}

TEST(NativeMessageHook, TheMapViewStampsItsInputWithTheRecordedTime)
{
    Cartography::ResetNativeMessageTime();
    // Larger than a signed 32-bit integer can hold (2147483647), so a stamp squeezed through a
    // signed type on its way would show.
    XEventBytes press(4, 4000000000u);
    Cartography::NativeMessageHook("xcb_generic_event_t", press.bytes);
    EXPECT_EQ(nvCarto::PointerTracker::CurrentEventTime(), 4000000000u);
    // A pointer tracker made now takes its first time from the message.
    nvCarto::PointerTracker tracker;
    EXPECT_EQ(tracker.EventTime(), 4000000000u);
    XEventBytes motion(6, 4000000050u);
    Cartography::NativeMessageHook("xcb_generic_event_t", motion.bytes);
    EXPECT_EQ(nvCarto::PointerTracker::CurrentEventTime(), 4000000050u);
    // Forgotten, the view goes back to the tick count.
    Cartography::ResetNativeMessageTime();
    const uint32_t tick = nvCarto::PointerTracker::CurrentEventTime();
    EXPECT_NE(tick, 4000000050u);
}

TEST(NativeMessageHook, OtherFiltersStillDecideAndStayWhenTheHookGoes)
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_NE(dispatcher, nullptr);
    XEventBytes press(4, 42u);

    // Alone, the hook answers false for every message.
    ASSERT_TRUE(Cartography::InstallNativeMessageHook());
    EXPECT_TRUE(Cartography::IsNativeMessageHookInstalled());
    EXPECT_FALSE(dispatcher->filterNativeEvent("xcb_generic_event_t", press.bytes, nullptr));

    // With another filter the answer is that filter's.
    Cartography::RemoveNativeMessageHook();
    Swallower other;
    dispatcher->installNativeEventFilter(&other);
    // Installed after the other filter because Qt asks the latest filter first and stops at the
    // first one that answers true. Behind the swallower the hook would not see the message and no
    // time would be recorded.
    ASSERT_TRUE(Cartography::InstallNativeMessageHook());
    Cartography::ResetNativeMessageTime();
    EXPECT_TRUE(dispatcher->filterNativeEvent("xcb_generic_event_t", press.bytes, nullptr));
    std::uint32_t time = 0;
    EXPECT_TRUE(Cartography::LastNativeMessageTime(time));
    EXPECT_EQ(other.seen, 1);
    other.answer = false;
    EXPECT_FALSE(dispatcher->filterNativeEvent("xcb_generic_event_t", press.bytes, nullptr));

    // Removing the hook leaves the other filter in place.
    Cartography::RemoveNativeMessageHook();
    EXPECT_FALSE(Cartography::IsNativeMessageHookInstalled());
    other.answer = true;
    // Clears the earlier stamp, so a time found below could only come from a hook that is still
    // installed.
    Cartography::ResetNativeMessageTime();
    EXPECT_TRUE(dispatcher->filterNativeEvent("xcb_generic_event_t", press.bytes, nullptr));
    EXPECT_FALSE(Cartography::LastNativeMessageTime(time));
    // One for each dispatch since this filter was installed: two with the hook in place and one
    // after its removal.
    EXPECT_EQ(other.seen, 3);
    dispatcher->removeNativeEventFilter(&other);
}

// A 32-byte generic event of an X extension (code 35): its major opcode at
// byte 1, its event type at bytes 8-9 and its time stamp at byte 12, as the
// input extension sends pointer and touch input.
struct XGenericEventBytes {
    unsigned char bytes[32] = {};
    XGenericEventBytes(unsigned char opcode, std::uint16_t type, std::uint32_t time)
    {
        bytes[0] = 35;
        bytes[1] = opcode;
        std::memcpy(bytes + 8, &type, 2);
        std::memcpy(bytes + 12, &time, 4);
    }
};

// The number itself does not matter, as SetUp hands it to the hook; the next one up plays another
// extension.
constexpr unsigned char kInputOpcode = 131;

class NativeInputExtension : public ::testing::Test {
protected:
    void SetUp() override
    {
        Cartography::ResetNativeMessageTime();
        Cartography::SetInputExtensionOpcode(kInputOpcode);
    }
    void TearDown() override
    {
        // A negative opcode means no extension. Left set, it would carry over into tests that
        // expect core events alone.
        Cartography::SetInputExtensionOpcode(-1);
        Cartography::ResetNativeMessageTime();
    }
};

TEST_F(NativeInputExtension, RecordsTheTimeOfTheExtensionsInputEventsOnly)
{
    struct Case {
        const char* what;
        unsigned char opcode;
        std::uint16_t type;
        bool recorded;
    } const cases[] = {
        {"button press", kInputOpcode, 4, true},
        {"button release", kInputOpcode, 5, true},
        {"motion", kInputOpcode, 6, true},
        {"key press", kInputOpcode, 2, true},
        {"leave", kInputOpcode, 8, true},
        {"touch begin", kInputOpcode, 18, true},
        {"touch end", kInputOpcode, 20, true},
        {"device hierarchy change", kInputOpcode, 11, false},
        {"property change", kInputOpcode, 12, false},
        {"another extension's event 4", kInputOpcode + 1, 4, false},
    };
    std::uint32_t stamp = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts a known 500 in place before each row, so an ignored event is seen as 500 and not as
        // the previous row's stamp. The first row sends 1001 and must read 1001; the hierarchy
        // change, eighth, sends 1008 and must still read 500.
        XEventBytes before(4, 500u);
        Cartography::NativeMessageHook("xcb_generic_event_t", before.bytes);
        XGenericEventBytes event(c.opcode, c.type, ++stamp);
        EXPECT_FALSE(Cartography::NativeMessageHook("xcb_generic_event_t", event.bytes));
        std::uint32_t time = 0;
        ASSERT_TRUE(Cartography::LastNativeMessageTime(time));
        EXPECT_EQ(time, c.recorded ? stamp : 500u);
        EXPECT_EQ(nvCarto::PointerTracker::CurrentEventTime(), c.recorded ? stamp : 500u);
    }
    // Without the extension's opcode (off X, or a server without it) none
    // of its events is taken.
    Cartography::SetInputExtensionOpcode(-1);
    XGenericEventBytes press(kInputOpcode, 4, 9000u);
    Cartography::NativeMessageHook("xcb_generic_event_t", press.bytes);
    std::uint32_t time = 0;
    ASSERT_TRUE(Cartography::LastNativeMessageTime(time));
    EXPECT_EQ(time, 500u);
}

// The X server sends the pointer as the input extension's events while
// keyboard and window events stay core events. Taps that arrive that way,
// seconds apart, stay single taps; two quick ones are still a double tap.
TEST_F(NativeInputExtension, TapsSecondsApartAreNoDoubleTap)
{
    // Leaves 40000 as the recorded time. If the extension's events were ignored, every tap would
    // carry that stamp and taps seconds apart would look like quick ones.
    XEventBytes key(2, 40000u); // a core event before the taps
    Cartography::NativeMessageHook("xcb_generic_event_t", key.bytes);
    nvCarto::PointerTracker tracker;
    auto tap = [&](std::uint32_t at) {
        bool doubleTap = false;
        for (QEvent::Type type : {QEvent::GraphicsSceneMousePress, QEvent::GraphicsSceneMouseRelease}) {
            XGenericEventBytes message(kInputOpcode, type == QEvent::GraphicsSceneMousePress ? 4 : 5, at);
            // The hook must get the message before the tracker gets the Qt event, because the
            // tracker takes its time from the hook. The release follows 50 ms after the press.
            Cartography::NativeMessageHook("xcb_generic_event_t", message.bytes);
            QGraphicsSceneMouseEvent e(type);
            e.setPos(QPointF(120, 200));
            e.setButton(Qt::LeftButton);
            tracker.TakeMouseEvent(&e);
            const nvCarto::PointerRecord* r = tracker.CurrentRecord();
            // The flag must be set and also have changed in this very record, so a flag left over
            // from before does not count. Press and release are both looked at, since either may
            // report it.
            doubleTap = doubleTap || (r && (r->state & nvCarto::DoubleTap) && (r->changed & nvCarto::DoubleTap));
            at += 50;
        }
        return doubleTap;
    };
    EXPECT_FALSE(tap(41000));
    EXPECT_FALSE(tap(45000)); // four seconds later
    EXPECT_FALSE(tap(46000));
    EXPECT_TRUE(tap(46200)); // 200 ms after the one before
}

} // namespace carto_settings_page_test
