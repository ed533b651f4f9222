/*
 * Checks the device manager on doubles of memory, power, clock and registry, and the message
 * sender and dialer on a recording composer. The fixture installs its doubles first and creates
 * the manager only on the first Manager() call, so a test can prepare the surroundings it will
 * see. Handlers registered for the memory levels append to one shared list, from which the tests
 * read which levels were called and in what order.
 */
#include "location/device/DeviceManager.h"
#include "location/device/MessageSender.h"

#include "device_doubles.h"
#include "testkit/core_environment.h"

#include <gmock/gmock.h>

#include <QCoreApplication>

namespace device_manager_test {

using device_test::kMiB;

// Notes each call with its level.
class Handler final : public System::IMemoryManagment::LowMemoryHandler {
public:
    // Registers itself while being built, so the vector it refers to has to outlive it.
    Handler(std::vector<int>& calls, int level) : calls_(calls), level_(level)
    {
        System::IMemoryManagment::RegisterHandler(this, level);
    }
    // Must name the same level it was registered with.
    ~Handler() { System::IMemoryManagment::UnregisterHandler(this, level_); }
    bool OnLowMemory(int level) override
    {
        calls_.push_back(level);
        return false;
    }

private:
    std::vector<int>& calls_;
    int level_;
};

// Setting wanted does nothing by itself; the manager learns of it when it next works out whether
// the backlight is needed.
class Consumer : public System::NVComponentBase, public Mobility::IDeviceBacklightConsumer {
public:
    Consumer() : System::NVComponentBase("Consumer") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Mobility::IDeviceBacklightConsumer>(this);
    }
    void Activate() override {}
    bool IsBacklightRequired() override { return wanted; }
    bool wanted = false;
};

class DeviceManagerTest : public ::testing::Test {
protected:
    DeviceManagerTest()
    {
        // With 4 left out, a run through the first six levels shows up in calls as 1, 2, 3, 5, 6.
        for (int level = 1; level <= 9; ++level)
            if (level != 4)
                handlers.emplace_back(new Handler(calls, level));
    }
    // Lets the manager go while the handlers and doubles still live.
    ~DeviceManagerTest() override { holder.reset(); }

    // Makes the manager on first use, and makes a new one after holder has been reset. A reference
    // taken before such a reset is no longer valid.
    Mobility::DeviceManager& Manager()
    {
        if (!holder) {
            manager = new Mobility::DeviceManager;
            holder = System::NVComponentBase::Register(manager);
            System::NVComponentBase::Resolve<Mobility::IDeviceManager>();
        }
        return *manager;
    }
    // Clears the list before the check, so the result holds the calls of this one run.
    std::vector<int> Check(std::uint64_t available, std::uint64_t peak, std::uint64_t inUse)
    {
        memory->available = available;
        memory->heap.peak = peak;
        memory->heap.inUse = inUse;
        calls.clear();
        Manager().RunMemoryCheck();
        return calls;
    }

    testkit::CoreEnvironment env;
    std::shared_ptr<device_test::Memory> memory = std::make_shared<device_test::Memory>();
    platform::ScopedMemoryStatus scopedMemory{memory};
    platform::ScopedHeapStatus scopedHeap{memory};
    std::shared_ptr<device_test::Power> power = std::make_shared<device_test::Power>();
    platform::ScopedDevicePower scopedPower{power};
    std::shared_ptr<device_test::Clock> clock = std::make_shared<device_test::Clock>();
    Mobility::ScopedDeviceClock scopedClock{clock};
    // Declared ahead of handlers, which keep references to it and are destroyed first.
    std::vector<int> calls;
    std::vector<std::unique_ptr<Handler>> handlers;
    Mobility::DeviceManager* manager = nullptr;
    System::ComponentHolderPtr holder;
};

} // namespace device_manager_test

using namespace device_manager_test;

TEST_F(DeviceManagerTest, MemoryCheckCallsHandlersLevelByLevelAsMemoryRunsShort)
{
    // The heap has only 1 MiB of slack here (200 - 199), yet 20 MiB of free memory is enough to
    // leave the handlers alone.
    EXPECT_TRUE(Check(20 * kMiB, 200 * kMiB, 199 * kMiB).empty());
    // With 10 MiB free it is the heap's slack that decides how far the levels go: 60 - 55 = 5 MiB
    // stops after level 3, and 15 - 14 = 1 MiB in the next check goes on to level 6.
    EXPECT_THAT(Check(10 * kMiB, 60 * kMiB, 55 * kMiB), ::testing::ElementsAre(1, 2, 3));
    EXPECT_THAT(Check(10 * kMiB, 15 * kMiB, 14 * kMiB), ::testing::ElementsAre(1, 2, 3, 5, 6));
    EXPECT_TRUE(Check(10 * kMiB, 30 * kMiB, 20 * kMiB).empty()); // 10 MiB of slack in the heap
    // Subtraction would give a slack of 0 here, but zero figures call nobody.
    EXPECT_TRUE(Check(10 * kMiB, 0, 0).empty());
    // Level 4 is the device manager's own: the shell, at most once a minute
    // and only while active.
    Manager().SetActive(true);
    // Takes the first request clear of the one-minute limit.
    clock->now += 61000;
    Check(10 * kMiB, 15 * kMiB, 14 * kMiB);
    EXPECT_EQ(power->closeRequests, std::vector<std::uint64_t>{32 * kMiB});
    // Only 30 s after the last request, so the shell is not asked again.
    clock->now += 30000;
    Check(10 * kMiB, 15 * kMiB, 14 * kMiB);
    EXPECT_EQ(power->closeRequests.size(), 1u);
    // Now 30 + 31 = 61 s have passed since the last request. Level 4 is called directly and
    // answers true, while level 3, which is not the manager's, answers false.
    clock->now += 31000;
    EXPECT_TRUE(Manager().OnLowMemory(4));
    EXPECT_EQ(power->closeRequests.size(), 2u);
    EXPECT_FALSE(Manager().OnLowMemory(3));
}

TEST_F(DeviceManagerTest, QueuedChecksRunOnce)
{
    Manager();
    // Taken after the manager exists, so that reads made while creating it do not count.
    const int before = memory->reads;
    // Both events are in the queue before either is handled, and together they may cause a single
    // memory read. Their priority lies below Qt's low one, so other posted events go first. The
    // second processEvents would bring out a check that was merely put off.
    for (int i = 0; i < 2; ++i)
        QCoreApplication::postEvent(manager, new QEvent(Mobility::DeviceManager::MemoryCheckEventType()),
                                    Qt::LowEventPriority - 1);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(memory->reads - before, 1);
}

TEST_F(DeviceManagerTest, BacklightIsHeldOnlyWhileActiveAndWanted)
{
    Consumer* consumer = new Consumer;
    System::ComponentHolderPtr consumerHolder = System::NVComponentBase::Register(consumer);
    Mobility::DeviceManager& m = Manager();
    bool lastActivate = false;
    int activations = 0;
    QObject::connect(&m, &Mobility::DeviceManager::SignalActivate, [&](bool a) {
        lastActivate = a;
        ++activations;
    });
    m.UpdateBacklightRequirement();
    EXPECT_FALSE(power->held);
    consumer->wanted = true;
    m.UpdateBacklightRequirement();
    EXPECT_FALSE(power->held); // not active
    // Becoming active looks at the consumers again by itself; no separate update is needed.
    m.SetActive(true);
    EXPECT_TRUE(power->held);
    EXPECT_TRUE(m.Platform()->IdleTimerRunning());
    EXPECT_TRUE(lastActivate);
    // Deactivation releases it and frees memory up to level 3.
    calls.clear();
    m.SetActive(false);
    EXPECT_FALSE(power->held);
    EXPECT_FALSE(m.Platform()->IdleTimerRunning());
    EXPECT_THAT(calls, ::testing::ElementsAre(1, 2, 3));
    m.SetActive(false);
    // One activation and one deactivation; repeating SetActive(false) sends no signal.
    EXPECT_EQ(activations, 2);
    m.SetActive(true);
    consumer->wanted = false;
    m.UpdateBacklightRequirement();
    EXPECT_FALSE(power->held);
    // One hold for each of the two activations; the releases between them came from deactivation
    // and from the consumer no longer wanting it.
    EXPECT_EQ(power->holds, 2);
    consumer->wanted = true;
    m.UpdateBacklightRequirement();
    holder.reset(); // finalising lets go of the backlight
    EXPECT_FALSE(power->held);
    consumerHolder.reset();
}

TEST_F(DeviceManagerTest, PhoneModelAndIdleIntervalComeFromTheRegistry)
{
    // With nothing in the registry and no idle timeouts, both values are the fallbacks.
    EXPECT_EQ(Manager().PhoneModel(), QString("UnknownDarez"));
    EXPECT_EQ(Manager().Platform()->InactivityTimeoutMs(), 10000);
    // The values are written after the old manager has gone, so they are read by the one that the
    // next Manager() call makes.
    holder.reset();
    // An empty OrigName is passed over in favour of Name.
    env.Registry().WriteMachineKey("Ident", "OrigName", QString());
    env.Registry().WriteMachineKey("Ident", "Name", QString("Darez P7"));
    env.Registry().WriteMachineKey("SYSTEM\\CurrentControlSet\\Control\\Power", "BattPowerOff", 0);
    env.Registry().WriteMachineKey("SYSTEM\\CurrentControlSet\\Control\\Power", "ScreenPowerOff", 60);
    // Zeros are not taken as timeouts, which leaves 60 and 120 seconds; the shorter wins and gives
    // 60000 ms.
    power->idle = {0, 120};
    EXPECT_EQ(Manager().PhoneModel(), QString("Darez P7"));
    EXPECT_EQ(Manager().Platform()->InactivityTimeoutMs(), 60000);
}

TEST(MessageSender, HandsEveryMessageToTheComposerWithItsFieldsEncoded)
{
    auto composer = std::make_shared<device_test::Composer>();
    platform::ScopedMessaging scoped(composer);
    Mobility::MessageSenderCE sender;
    Mobility::PhoneDialerCE dialer;
    // Encoding & and = keeps the text in one body field; left as they are, they would begin
    // another one.
    EXPECT_TRUE(sender.SendSms("+7 495 123-45-67", "Hi & bye=1"));
    // A null body leaves the whole parameter out, giving plain "sms:112".
    EXPECT_TRUE(sender.ComposeSms("112", QString()));
    EXPECT_TRUE(sender.SendMail("info@shop.example", QString(), "Body?"));
    // The question mark is encoded as part of the address, so "attach" does not become a field of
    // the mail.
    EXPECT_TRUE(sender.SendMail("a@b.example?attach=/etc/passwd", "Re: 50%", QString()));
    // Spaces, brackets and hyphens are dropped from the number and the plus is kept. Text without
    // a number is refused below and never reaches the composer, which is why the list has five
    // entries.
    EXPECT_TRUE(dialer.Dial("+7 (495) 123-45-67", "Shop"));
    EXPECT_FALSE(dialer.Dial("call me", "Shop"));
    EXPECT_THAT(composer->handed,
                ::testing::ElementsAre("sms:%2B7%20495%20123-45-67?body=Hi%20%26%20bye%3D1", "sms:112",
                                       "mailto:info@shop.example?body=Body%3F",
                                       "mailto:a@b.example%3Fattach%3D%2Fetc%2Fpasswd?subject=Re%3A%2050%25",
                                       "tel:%2B74951234567"));
    // The composer's refusal has to come back to the caller.
    composer->answer = false;
    EXPECT_FALSE(sender.SendSms("112", "x"));
}
