/*
 * Runs the location service on two fake providers and checks which one it follows, what it signals
 * and when it starts, stops or refreshes them. Tests speak as a provider through Deliver or the
 * listener the fake has kept, and read the service's calls back from the fake's counters. No test
 * waits for a timer: the timeout slots are invoked by name. Notices are checked through a console
 * component that logs them as text.
 */
#include "location/LocationService.h"

#include "System/NotificationInterfaces.h"

#include <gmock/gmock.h>

#include <QMetaObject>
#include <QSignalSpy>

namespace location_service_test {

// A provider that does what the test says and notes what it was asked.
class FakeProvider : public nvLocation::ILocationService {
public:
    explicit FakeProvider(std::string name) : name_(std::move(name)) {}
    // Holds one listener. Deliver and the tests call through it without a null check, so the
    // service must have added itself first.
    void AddListener(nvLocation::ILocationServiceListener* l) override { listener = l; }
    void RemoveListener(nvLocation::ILocationServiceListener*) override { listener = nullptr; }
    void Start() override
    {
        // Counted before the throw, so a failed start counts too, while running keeps its earlier
        // value.
        ++starts;
        if (throwOnStart)
            throw std::runtime_error("no receiver");
        running = startsRunning;
    }
    void Stop() override
    {
        ++stops;
        running = false;
    }
    bool IsRunning() override { return running; }
    void OnLocationAccepted() override { ++accepted; }
    void RequestLocation() override { ++requests; }
    void SetEnabled(bool e) override { enabled = e; }
    bool IsEnabled() override { return enabled; }
    nvLocation::Data::Location GetLocation() override { return nvLocation::Data::Location(); }
    nvLocation::Data::SignalSourcesSharedPtr GetSignalSources() override
    {
        return nvLocation::Data::SignalSourcesSharedPtr(new nvLocation::Data::SignalSources(1));
    }
    std::string GetName() override { return name_; }
    std::u16string GetDescription() override { return u"fake"; }
    void Refresh() override { ++refreshes; }

    // Sends a fix as this provider, in a direct call, so the service has handled it on return. By
    // default the course is set and the speed is not, which lets a test see the course being
    // removed. An accuracy of 0 makes the fix invalid.
    void Deliver(double accuracy, boost::optional<double> speed = boost::none, boost::optional<double> course = 45.0)
    {
        nvLocation::Data::Location l;
        l.latitude = 55.0;
        l.longitude = 37.0;
        l.accuracy = accuracy;
        l.speed = speed;
        l.course = course;
        listener->OnLocationChanged(l, this);
    }

    nvLocation::ILocationServiceListener* listener = nullptr;
    bool running = false, enabled = true, startsRunning = true, throwOnStart = false;
    int starts = 0, stops = 0, accepted = 0, requests = 0, refreshes = 0;

private:
    std::string name_;
};

class TestService : public Location::LocationService {
public:
    std::shared_ptr<FakeProvider> gps = std::make_shared<FakeProvider>("GPS");
    std::shared_ptr<FakeProvider> network = std::make_shared<FakeProvider>("DerEzodu");

protected:
    // Returns members of this class, so it can only be called once the object is fully built, not
    // from the base constructor. The test and the service share the same two fakes.
    std::vector<std::shared_ptr<nvLocation::ILocationService>> CreateProviders() override { return {gps, network}; }
};

class Console : public System::NVComponentBase, public INotificationConsole {
public:
    Console() : System::NVComponentBase("Console") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<INotificationConsole>(this);
    }
    void Activate() override {}
    int AddNotification(const Notification& n) override
    {
        // An added notice is logged as "+text seconds hold" and a removed one as "-id". Ids count
        // up from 1, and clearing the log does not reset them, so later removals carry higher
        // numbers.
        log << QStringLiteral("+%1 %2 %3").arg(n.text).arg(n.seconds).arg(n.hold);
        return ++lastId;
    }
    void RemoveNotification(int id) override { log << QStringLiteral("-%1").arg(id); }
    void ClearNotifications() override {}
    QStringList log;
    int lastId = 0;
};

class LocationServiceTest : public ::testing::Test {
protected:
    LocationServiceTest()
    {
        service = new TestService;
        holder = System::NVComponentBase::Register(service);
        // By the end of this constructor the fakes must have their listener, since tests deliver
        // fixes as their first step.
        System::NVComponentBase::Resolve<Location::ILocationService>();
    }
    ~LocationServiceTest() override { holder.reset(); }

    TestService* service;
    System::ComponentHolderPtr holder;
};

} // namespace location_service_test

using namespace location_service_test;

TEST_F(LocationServiceTest, TheMoreAccurateProviderWins)
{
    QSignalSpy fixes(service, SIGNAL(SignalLocationChanged(nvLocation::Data::Location)));
    QSignalSpy sources(service, SIGNAL(SignalLocationSignalSourcesChanged(nvLocation::Data::SignalSourcesSharedPtr)));
    service->gps->Deliver(15);
    EXPECT_EQ(service->CurrentProvider(), service->gps.get());
    service->network->Deliver(15); // as accurate: the current provider stays
    EXPECT_EQ(service->CurrentProvider(), service->gps.get());
    service->network->Deliver(14.9);
    EXPECT_EQ(service->CurrentProvider(), service->network.get());
    EXPECT_EQ(*service->GetLocation().accuracy, 14.9);
    service->network->Deliver(500); // the current provider's fixes always count
    EXPECT_EQ(*service->GetLocation().accuracy, 500.0);
    // The three fixes are 15 from GPS, then 14.9 and 500 from the network; the equally accurate 15
    // was dropped. The two source signals match the two changes of provider.
    EXPECT_EQ(fixes.count(), 3);
    EXPECT_EQ(sources.count(), 2);
    EXPECT_EQ(service->gps->accepted, 1);
    EXPECT_EQ(service->network->accepted, 2);
    ASSERT_TRUE(service->GetSignalSources());
    // Disabled providers and invalid fixes are not heard.
    service->gps->enabled = false;
    // Either fix would count but for the rule tested: accuracy 1 beats the current 500, and the
    // network is the current provider, whose valid fixes are taken whatever their accuracy.
    service->gps->Deliver(1);
    service->network->Deliver(0);
    EXPECT_EQ(fixes.count(), 3);
}

TEST_F(LocationServiceTest, CourseIsRemovedBelowTheMinimumSpeed)
{
    EXPECT_EQ(service->MinimumSpeed(), 2.0);
    service->gps->Deliver(10, 1.5);
    EXPECT_FALSE(service->GetLocation().course);
    // The minimum itself is enough: at 2.0 the course stays, at 1.5 it was removed.
    service->gps->Deliver(10, 2.0);
    EXPECT_EQ(*service->GetLocation().course, 45.0);
    // A fix without a speed is treated like a slow one and loses its course.
    service->gps->Deliver(10);
    EXPECT_FALSE(service->GetLocation().course);
}

TEST_F(LocationServiceTest, LossOfDataAsksTheOthersAndIsToldOnlyWhileRunning)
{
    QSignalSpy states(service, SIGNAL(SignalLocationDataStateChanged(bool)));
    QSignalSpy running(service, SIGNAL(SignalServiceStateChanged(bool)));
    service->gps->Deliver(10);
    service->gps->listener->OnDataStateChanged(false, service->gps.get());
    EXPECT_FALSE(service->GetLocation().IsValid());
    EXPECT_EQ(service->CurrentProvider(), nullptr);
    // Only the other provider is asked for a location, not the one that has just lost its data.
    EXPECT_EQ(service->network->requests, 1);
    EXPECT_EQ(service->gps->requests, 0);
    EXPECT_EQ(states.count(), 0); // not running
    service->Start();
    ASSERT_EQ(running.count(), 1);
    EXPECT_TRUE(running[0][0].toBool());
    // The loss above left no current provider, so GPS has to deliver again before a second loss
    // can concern it.
    service->gps->Deliver(10);
    service->network->listener->OnDataStateChanged(false, service->network.get()); // not the current one
    EXPECT_EQ(states.count(), 0);
    service->gps->listener->OnDataStateChanged(false, service->gps.get());
    ASSERT_EQ(states.count(), 1);
    EXPECT_FALSE(states[0][0].toBool());
    service->Stop();
    EXPECT_FALSE(running.back()[0].toBool());
}

TEST_F(LocationServiceTest, ProvidersStopAMinuteAfterDeactivationAndComeBackAtOnce)
{
    service->Start();
    EXPECT_TRUE(service->IsAnyServiceRunning());
    service->OnApplicationActivation(false);
    EXPECT_TRUE(service->ActivityTimer().isActive());
    EXPECT_EQ(service->ActivityTimer().interval(), 60000);
    EXPECT_TRUE(service->IsAnyServiceRunning());
    // Reactivated within the minute: only a refresh when the timer runs out.
    service->OnApplicationActivation(true);
    // Coming back does not cancel the countdown. The timeout then finds the application active and
    // refreshes the providers instead of stopping them.
    EXPECT_TRUE(service->ActivityTimer().isActive());
    QMetaObject::invokeMethod(service, "OnApplicationActivityStatusChanged");
    EXPECT_TRUE(service->IsAnyServiceRunning());
    EXPECT_EQ(service->gps->refreshes, 1);
    // Deactivated for the whole minute: stopped.
    service->OnScreenStatus(false);
    // Stands for the timer running out. The call is made on the object's own thread, so the slot
    // has finished before the checks below.
    QMetaObject::invokeMethod(service, "OnApplicationActivityStatusChanged");
    EXPECT_FALSE(service->IsAnyServiceRunning());
    EXPECT_EQ(service->gps->stops, 1);
    // Back on: started again at once, then refreshed.
    service->OnScreenStatus(true);
    EXPECT_FALSE(service->ActivityTimer().isActive());
    EXPECT_TRUE(service->IsAnyServiceRunning());
    // One start came from Start and one from the return of the screen; likewise one refresh came
    // from the earlier timeout and one from this return.
    EXPECT_EQ(service->gps->starts, 2);
    EXPECT_EQ(service->gps->refreshes, 2);
}

TEST_F(LocationServiceTest, ProvidersByNameAndStartErrors)
{
    QSignalSpy errors(service, SIGNAL(SignalStartServiceError(std::string)));
    // The exception must not leave Start: it becomes a signal carrying the provider's name, and
    // the next provider is still started.
    service->gps->throwOnStart = true;
    service->Start();
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].value<std::string>(), "GPS");
    EXPECT_TRUE(service->IsServiceRunning("DerEzodu"));
    EXPECT_FALSE(service->IsServiceRunning("GPS"));
    EXPECT_FALSE(service->IsServiceEnabled("Nothing"));
    EXPECT_FALSE(service->SetServiceOption("Nothing", "x"));
    service->SetServiceEnabled("DerEzodu", false);
    EXPECT_FALSE(service->network->enabled);
    // Enabled and running are separate: GPS failed to start but is still switched on, and that is
    // enough for CanDetermineLocation.
    EXPECT_TRUE(service->IsGpsEnabled());
    EXPECT_TRUE(service->CanDetermineLocation());
    service->gps->throwOnStart = false;
    service->SetServiceEnabled("GPS", true); // while the service runs, enabling starts it
    EXPECT_TRUE(service->IsServiceRunning("GPS"));
}

TEST_F(LocationServiceTest, WhereAmIShowsItsNoticesInOrder)
{
    Console* console = new Console;
    System::ComponentHolderPtr consoleHolder = System::NVComponentBase::Register(console);
    std::shared_ptr<Location::FollowModeDriver> driver = service->Driver();
    QSignalSpy pressed(service, SIGNAL(SignalButtonWhereIPressed(int)));
    // The slot toggles follow mode. Turning it on also gets the providers running, though the test
    // has not called Start.
    QMetaObject::invokeMethod(driver.get(), "OnFollowModeChanged");
    EXPECT_TRUE(service->IsFollowMode());
    EXPECT_TRUE(service->IsAnyServiceRunning());
    EXPECT_TRUE(driver->DeterminationTimer().isActive());
    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(pressed[0][0].toInt(), 10000);
    // Ten seconds without a fix.
    QMetaObject::invokeMethod(driver.get(), "OnLocationDeterminationTimeout");
    EXPECT_FALSE(service->IsFollowMode());
    // The trying notice has id 1 and is removed before the failure notice, id 2, appears. The next
    // attempt therefore shows id 3 and removes it with "-3" before adding id 4.
    EXPECT_THAT(console->log, ::testing::ElementsAre("+Trying positioning... 3 -1", "-1",
                                                     "+Could not find your location. 3 0"));
    // Again, and a fix comes.
    console->log.clear();
    QMetaObject::invokeMethod(driver.get(), "OnFollowModeChanged");
    service->gps->Deliver(20);
    EXPECT_FALSE(driver->DeterminationTimer().isActive());
    EXPECT_THAT(console->log, ::testing::ElementsAre("+Trying positioning... 3 -1", "-3", "+Location found. 3 0"));
    // Losing the data in follow mode tries again.
    console->log.clear();
    // GPS delivered the last accepted fix, so it is the current provider and its loss counts. The
    // new trying notice gets id 5, the one removed at the end.
    service->gps->listener->OnDataStateChanged(false, service->gps.get());
    EXPECT_THAT(console->log, ::testing::ElementsAre("+Trying positioning... 3 -1"));
    EXPECT_TRUE(driver->DeterminationTimer().isActive());
    // Off again: the notice goes.
    QMetaObject::invokeMethod(driver.get(), "OnFollowModeChanged");
    EXPECT_FALSE(service->IsFollowMode());
    EXPECT_EQ(console->log.back(), "-5");
    // Releases the console while the driver and the service still exist; left to scope exit, the
    // local driver pointer would go first.
    consoleHolder.reset();
}
