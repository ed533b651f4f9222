// The GPS settings page: what it shows from the settings, what it stores,
// and the restart of a GPS receiver on a pseudo-terminal when it applies.
#include "location/LocationService.h"
#include "location/LocationSettings.h"
#include "location/LocationSettingsWidget.h"
#include "location/gps/GpsProvider.h"
#include "location_doubles.h"
#include "location_service_double.h"

#include "core/Settings.h"
#include "core/SettingsFormat.h"
#include "core/Theme.h"
#include "fixtures/nmea_writer.h"
#include "gui/Basic/Backgrounds.h"
#include "gui/Basic/ImageManager.h"
#include "gui/Buttons/GraphicsSwitchButton.h"
#include "gui/ListWidget/SteppedListWidget.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "testkit/core_environment.h"
#include "testkit/skin_pack.h"
#include "testkit/skin_theme.h"
#include <QTextCodec>

#include <gmock/gmock.h>

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTest>

namespace location_settings_page_test {

// The location service with the GPS provider alone.
class GpsOnlyService : public Location::LocationService {
protected:
    std::vector<std::shared_ptr<nvLocation::ILocationService>> CreateProviders() override
    {
        return {std::make_shared<Location::GpsLocationService>()};
    }
};

// The machine lists `listed` serial ports (COM1, COM2), each a pseudo-terminal.
class LocationSettingsPageTest : public ::testing::Test {
protected:
    explicit LocationSettingsPageTest(int listed = 2)
    {
        Add(new Core::Settings);
        std::vector<std::pair<QString, QString>> names;
        QStringList devices;
        for (int i = 0; i < listed; ++i) {
            names.emplace_back(QStringLiteral("COM%1").arg(i + 1), pty[i].Path());
            devices.append(pty[i].Path());
        }
        location_test::MapComPorts(names);
        ports = std::make_shared<location_test::ListedSerialPorts>(devices);
        scopedPorts.reset(new platform::ScopedSerialPorts(ports));
        driver->available = false;
    }
    ~LocationSettingsPageTest() override
    {
        holders.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template <class C>
    C* Add(C* component)
    {
        holders.push_back(System::NVComponentBase::Register(component));
        System::NVComponentBase::ResolveList<System::INVComponent>();
        return component;
    }

    testkit::CoreEnvironment env;
    std::vector<System::ComponentHolderPtr> holders;
    std::shared_ptr<location_test::StillClock> clock = std::make_shared<location_test::StillClock>();
    nvLocation::ScopedGpsClock scopedClock{clock};
    std::shared_ptr<location_test::FakeGpsDriver> driver = std::make_shared<location_test::FakeGpsDriver>();
    platform::ScopedGpsDriver scopedDriver{driver};
    location_test::PtyPair pty[2];
    std::shared_ptr<location_test::ListedSerialPorts> ports;
    std::unique_ptr<platform::ScopedSerialPorts> scopedPorts;
};

// A machine with one serial port, COM1.
class OneListedPortTest : public LocationSettingsPageTest {
protected:
    OneListedPortTest() : LocationSettingsPageTest(1) {}
};

// A page in a view as the program shows it (the test sets the skin up
// first), tapped at the middle of its widgets.
struct ShownPage {
    ShownPage()
    {
        view.setFrameShape(QFrame::NoFrame);
        view.resize(480, 700);
        scene.addItem(page);
        page->setGeometry(QRectF(0, 0, 480, 700));
        view.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    void Tap(QGraphicsWidget* widget)
    {
        ASSERT_TRUE(widget);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                          view.mapFromScene(widget->mapToScene(widget->boundingRect().center())));
    }
    // A tap on an arrow of a selector, and the selector's steps to their end
    // (a tap starts them at once, or not at all).
    void Step(QSpinControl* selector, SpinButton* arrow)
    {
        Tap(arrow);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !selector->List()->IsMoving(); }, 5000));
    }

    QGraphicsScene scene{0, 0, 480, 700};
    QGraphicsView view{&scene};
    Location::LocationSettingsWidget* page = new Location::LocationSettingsWidget; // the scene's
};

// The text of the option a selector shows.
QString ShownOption(const QSpinControl* selector)
{
    auto* row = dynamic_cast<SteppedListWidgetItem*>(selector->List()->ItemAt(selector->SelectedIndex()));
    auto* text = row ? dynamic_cast<GraphicsTextPrimitive*>(row->Widget()) : nullptr;
    return text ? text->Text() : QString();
}

} // namespace location_settings_page_test

namespace location_settings_page_test {

TEST_F(LocationSettingsPageTest, ShowsTheStoredChoicesAndTheSelectorsFollowAutoTuning)
{
    Location::LocationSettingsWidget page;
    EXPECT_EQ(Location::LocationSettingsWidget::PortNames(), (std::vector<std::u16string>{u"COM1", u"COM2"}));
    EXPECT_EQ(page.PortSelector()->List()->Count(), 2);
    EXPECT_EQ(page.BaudSelector()->List()->Count(), 10);
    EXPECT_EQ(page.BaudSelector()->SelectedIndex(), 0); // no stored speed: 4800
    EXPECT_TRUE(page.AutoTuneSwitch()->Switch()->IsOn());
    EXPECT_FALSE(page.PortSelector()->isEnabled());
    EXPECT_FALSE(page.BaudSelector()->isEnabled());
    EXPECT_TRUE(page.GpsSwitch()->Switch()->IsOn());
    EXPECT_EQ(page.GetPriority(), QString("f"));
    page.AutoTuneSwitch()->Switch()->SetOn(false);
    EXPECT_TRUE(page.PortSelector()->isEnabled());
    EXPECT_TRUE(page.BaudSelector()->isEnabled());

    ASSERT_TRUE(Location::SetComPortName("COM2"));
    ASSERT_TRUE(Location::SetComPortSpeed(115200));
    ASSERT_TRUE(Location::SetAutoTuneMode(false));
    ASSERT_TRUE(Location::SetServiceEnabled("GPS", false));
    Location::LocationSettingsWidget stored;
    EXPECT_EQ(stored.PortSelector()->SelectedIndex(), 1);
    EXPECT_EQ(stored.BaudSelector()->SelectedIndex(), 7);
    EXPECT_FALSE(stored.AutoTuneSwitch()->Switch()->IsOn());
    EXPECT_TRUE(stored.PortSelector()->isEnabled());
    EXPECT_FALSE(stored.GpsSwitch()->Switch()->IsOn());
}

TEST_F(LocationSettingsPageTest, ApplyWithTheGpsOffOnlyDisablesIt)
{
    auto* service = Add(new location_test::ServiceDouble);
    Location::LocationSettingsWidget page;
    page.GpsSwitch()->Switch()->SetOn(false);
    page.AutoTuneSwitch()->Switch()->SetOn(false); // a change, but the GPS is off
    page.Apply();
    EXPECT_EQ(service->switches, (std::vector<std::pair<std::string, bool>>{{"GPS", false}}));
    EXPECT_EQ(service->starts, 0);
    EXPECT_FALSE(Location::GetAutoTuneMode());
    // No port stored: the page shows the first listed one and stores it.
    EXPECT_EQ(Location::GetComPortName(), QString("COM1"));
    EXPECT_EQ(Location::GetComPortSpeed(), 4800);

    // The GPS on and nothing changed: enabled again without a restart, and
    // started when nothing runs.
    service->switches.clear();
    Location::LocationSettingsWidget same;
    same.GpsSwitch()->Switch()->SetOn(true);
    same.Apply();
    EXPECT_EQ(service->switches, (std::vector<std::pair<std::string, bool>>{{"GPS", true}}));
    EXPECT_EQ(service->starts, 1);
    // A changed baud rate with the GPS enabled: off, then on again.
    service->switches.clear();
    Location::LocationSettingsWidget changed;
    changed.BaudSelector()->SetSelectedIndex(3, false);
    changed.Apply();
    EXPECT_EQ(service->switches, (std::vector<std::pair<std::string, bool>>{{"GPS", false}, {"GPS", true}}));
    EXPECT_EQ(Location::GetComPortSpeed(), 19200);
    EXPECT_EQ(service->starts, 1) << "the service runs already";
}

TEST_F(LocationSettingsPageTest, ApplyStoresPortAndBaudAndRestartsTheReceiver)
{
    namespace nmea = fixtures::nmea;
    std::vector<std::string> cycle = {nmea::GsaSentence({1, 2, 3, 4}, 1.8, 1.0, 1.6)};
    for (const std::string& s : nmea::GsvCycle({{1, 5, 5, 5}, {2, 5, 5, 5}, {3, 5, 5, 5}, {4, 5, 5, 5}}))
        cycle.push_back(s);
    cycle.push_back(location_test::kExampleRmc);
    location_test::Talker talker(pty[1], nmea::Stream(cycle));
    ASSERT_TRUE(Location::SetAutoTuneMode(false));
    ASSERT_TRUE(Location::SetComPortName("COM2"));
    ASSERT_TRUE(Location::SetComPortSpeed(4800));
    auto* service = Add(new GpsOnlyService);
    service->Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->GetLocation().IsValid(); }, 15000));
    ASSERT_FALSE(ports->Opened().empty());
    EXPECT_EQ(ports->Opened().back(), std::make_pair(pty[1].Path(), 4800));

    Location::LocationSettingsWidget page;
    EXPECT_EQ(page.PortSelector()->SelectedIndex(), 1);
    page.BaudSelector()->SetSelectedIndex(1, false); // 9600
    const size_t opened = ports->Opened().size();
    page.Apply();
    EXPECT_EQ(Location::GetComPortName(), QString("COM2"));
    EXPECT_EQ(Location::GetComPortSpeed(), 9600);
    EXPECT_FALSE(service->GetLocation().IsValid()) << "the receiver was stopped";
    EXPECT_TRUE(service->IsServiceEnabled("GPS"));
    // The restart opens the port again on its own time: wait for that open
    // and for a fix read through it, not for whichever comes first.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ports->Opened().size() > opened && service->GetLocation().IsValid(); }, 15000));
    EXPECT_EQ(ports->Opened().back(), std::make_pair(pty[1].Path(), 9600));

    service->Stop();
}

// A stored port that the machine does not list now (a receiver unplugged
// for the moment, a pseudo-terminal mapped by hand) is offered after the
// listed ones and shown, and applying the page keeps it, whatever else
// changed, until the user chooses another port (below, by taps).
TEST_F(LocationSettingsPageTest, AStoredPortThatIsNotListedIsKeptUntilTheUserChoosesAnother)
{
    ASSERT_TRUE(Location::SetComPortName("COM9"));
    ASSERT_TRUE(Location::SetComPortSpeed(9600));
    ASSERT_TRUE(Location::SetAutoTuneMode(false));
    Location::LocationSettingsWidget page;
    EXPECT_EQ(Location::LocationSettingsWidget::PortNames(), (std::vector<std::u16string>{u"COM1", u"COM2"}));
    EXPECT_EQ(page.PortSelector()->List()->Count(), 3);
    EXPECT_EQ(page.PortSelector()->SelectedIndex(), 2);
    EXPECT_EQ(ShownOption(page.PortSelector()), QString("Port\nCOM9"));
    EXPECT_EQ(page.BaudSelector()->SelectedIndex(), 1);
    page.AutoTuneSwitch()->Switch()->SetOn(true);
    page.BaudSelector()->SetSelectedIndex(2, false);
    page.Apply();
    EXPECT_EQ(Location::GetComPortName(), QString("COM9"));
    EXPECT_EQ(Location::GetComPortSpeed(), 14400);
    EXPECT_TRUE(Location::GetAutoTuneMode());
}

// The page as the program shows it, with the skin: once automatic tuning
// is switched off by a tap, taps on the arrows beside the port and the baud
// rate step them; a port chosen so is stored over the stored COM9, which
// the machine does not list and the page offers after COM1 and COM2.
TEST_F(LocationSettingsPageTest, TapsOnTheArrowsStepThePortAndBaudRateOnceAutomaticTuningIsOff)
{
    ASSERT_TRUE(testkit::HasSkinPack()) << "the build makes KeloMobile.nvres";
    testkit::ScopedSkinTheme skin("size400");
    ASSERT_TRUE(skin.Registered());
    Add(new System::ImageManager(QString()));
    Add(new System::BackgroundManager);
    ASSERT_TRUE(Location::SetComPortName("COM9"));

    ShownPage shown;
    Location::LocationSettingsWidget* page = shown.page;
    const auto tap = [&shown](QGraphicsWidget* widget) { shown.Tap(widget); };
    QHSpinControl* port = page->PortSelector();
    QHSpinControl* baud = page->BaudSelector();
    ASSERT_TRUE(port->RightButton() && baud->RightButton()) << "the skin gives the selectors their arrows";
    EXPECT_GT(baud->RightButton()->size().width(), 0);

    // Automatic tuning on: the arrows take no taps.
    tap(baud->RightButton());
    QTest::qWait(600);
    EXPECT_EQ(baud->SelectedIndex(), 0);

    tap(page->AutoTuneSwitch()->Switch());
    ASSERT_FALSE(page->AutoTuneSwitch()->Switch()->IsOn());
    EXPECT_TRUE(baud->isEnabled());
    tap(baud->RightButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return baud->SelectedIndex() == 1 && !baud->List()->IsMoving(); }, 5000));
    tap(baud->RightButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return baud->SelectedIndex() == 2 && !baud->List()->IsMoving(); }, 5000));
    tap(baud->LeftButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return baud->SelectedIndex() == 1 && !baud->List()->IsMoving(); }, 5000));
    page->Apply();
    EXPECT_EQ(Location::GetComPortSpeed(), 9600);
    EXPECT_EQ(Location::GetComPortName(), QString("COM9")) << "the port was not chosen";

    // The port: from COM9 to the second listed one, then to the first.
    EXPECT_EQ(port->SelectedIndex(), 2);
    tap(port->LeftButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return port->SelectedIndex() == 1 && !port->List()->IsMoving(); }, 5000));
    tap(port->LeftButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return port->SelectedIndex() == 0 && !port->List()->IsMoving(); }, 5000));
    page->Apply();
    EXPECT_EQ(Location::GetComPortName(), QString("COM1"));
}

// The machine lists one port, COM1, and automatic tuning is off: the page
// shows the port in use, every port it offers can be chosen by a tap on an
// arrow, and what it shows when applied is what is stored. With no port
// stored it shows COM1; a stored port that is not listed is offered after
// COM1 and shown.
TEST_F(OneListedPortTest, ThePortShownIsThePortStored)
{
    ASSERT_TRUE(testkit::HasSkinPack()) << "the build makes KeloMobile.nvres";
    testkit::ScopedSkinTheme skin("size400");
    ASSERT_TRUE(skin.Registered());
    Add(new System::ImageManager(QString()));
    Add(new System::BackgroundManager);
    ASSERT_TRUE(Location::SetAutoTuneMode(false));
    struct Case {
        const char* stored; // null: no port stored
        const char* taps;   // the port's arrows tapped in turn: 'l'eft, 'r'ight
        int options;
        const char* shown; // after the taps, and stored by applying
    };
    const Case cases[] = {
        {nullptr, "", 1, "COM1"},
        {nullptr, "rl", 1, "COM1"},
        {"COM1", "", 1, "COM1"},
        {"COM9", "", 2, "COM9"},
        {"COM9", "r", 2, "COM9"},
        {"COM9", "l", 2, "COM1"},
        {"COM9", "lr", 2, "COM9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "nothing") + " stored, taps \"" + c.taps + "\"");
        Core::ISettingEntryPtr entry =
            Core::Settings::GetSettingEntry(QStringLiteral("LocationService"), Core::ISettings::EntryUser);
        ASSERT_TRUE(entry);
        if (c.stored)
            ASSERT_TRUE(Location::SetComPortName(c.stored));
        else
            entry->Remove(QStringLiteral("ComPortName"));

        ShownPage shown;
        QHSpinControl* port = shown.page->PortSelector();
        ASSERT_TRUE(port->isEnabled());
        EXPECT_EQ(Location::LocationSettingsWidget::PortNames(), (std::vector<std::u16string>{u"COM1"}));
        EXPECT_EQ(port->List()->Count(), c.options);
        for (const char* t = c.taps; *t; ++t)
            shown.Step(port, *t == 'l' ? port->LeftButton() : port->RightButton());
        EXPECT_EQ(ShownOption(port), QStringLiteral("Port\n") + QLatin1String(c.shown));
        shown.page->Apply();
        EXPECT_EQ(Location::GetComPortName(), QLatin1String(c.shown));
    }
}

} // namespace location_settings_page_test
