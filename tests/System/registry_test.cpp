/*
 * Drives the component registry through its static entry points. Scripted components are entered
 * with Register, looked up with the Resolve family, which activates them on demand, and released
 * by dropping the returned holder. Callbacks and life-cycle steps write to a shared event log,
 * which the tests drain with Events::Take to check exact order, while captured debug output shows
 * what was logged for failed activations. The tests share one registry, so local holders going out
 * of scope are what empties it for the next test.
 */
#include "RegistryTestComponents.h"

#include "LoggerTestSupport.h"
#include "platform/debug_output.h"

#include <QSignalSpy>

#include <gmock/gmock.h>

#include <thread>

using namespace RegistryTest;
using System::ComponentHolderPtr;
using System::NVComponentBase;
using ::testing::ElementsAre;

namespace {

// Turns a lookup result into names in list order, so one ElementsAre checks both membership and
// order. An empty pointer becomes "<null>" and shows up as a mismatch instead of being
// dereferenced.
std::vector<std::string> Names(const std::list<boost::shared_ptr<ITestA>>& list)
{
    std::vector<std::string> out;
    for (const auto& p : list)
        out.push_back(p ? p->Who() : std::string("<null>"));
    return out;
}

// Gives each test its own debug output capture and an empty event log.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Holders of the preceding test are released after its last check, so their unregister and
        // delete events may still be in the log. Taking the events here discards them.
        Events::Take();
    }

    // Looks for the text in each captured line separately, so a message split over two lines is
    // not found. The comparison is case-sensitive, and the lock is held for the whole search.
    bool Logged(const QString& text)
    {
        std::lock_guard<std::mutex> lock(debugOutput->mutex);
        for (const std::u16string& l : debugOutput->lines)
            if (QString::fromUtf16(l.data(), int(l.size())).contains(text))
                return true;
        return false;
    }

    // Must stay declared before scopedDebugOutput: members are built in declaration order, and
    // that one takes this pointer in its initializer.
    std::shared_ptr<LoggerTestSupport::DebugLines> debugOutput = std::make_shared<LoggerTestSupport::DebugLines>();
    platform::ScopedDebugOutput scopedDebugOutput{debugOutput};
};

// Follows two components through entry: the id is 0 before Register, and afterwards the ids are
// positive and consecutive because nothing else registers in between.
TEST_F(RegistryTest, EnteringGivesRisingIdsRunsInitializeThenSignals)
{
    auto* a = new TestComponent("a", [](TestComponent* c) {
        c->RegisterComponent();
        // Connecting inside the initialize callback, after RegisterComponent, means the signal is
        // logged only if it is emitted later than this point. The expected order "init:a", then
        // "signal:<id>" rests on that.
        QObject::connect(c, &NVComponentBase::SignalRegisterComponent,
                         [](int id) { Events::Add("signal:" + std::to_string(id)); });
    });
    auto* b = new TestComponent("b", ServesA());
    EXPECT_EQ(a->GetId(), 0);
    EXPECT_FALSE(a->IsRegistered());
    ComponentHolderPtr ha = NVComponentBase::Register(a);
    ComponentHolderPtr hb = NVComponentBase::Register(b);
    ASSERT_TRUE(ha && hb);
    EXPECT_GT(a->GetId(), 0);
    EXPECT_EQ(b->GetId(), a->GetId() + 1);
    EXPECT_EQ(ha->GetId(), a->GetId());
    EXPECT_TRUE(a->IsRegistered());
    EXPECT_THAT(Events::Take(), ElementsAre("init:a", "signal:" + std::to_string(a->GetId()), "init:b"));

    EXPECT_FALSE(NVComponentBase::Register(a)) << "a component with an id gets an empty holder";
    QObject* object = a;
    // qobject_cast goes through Qt's meta-object data, so this checks that the interface is
    // declared to Qt and not merely inherited in C++.
    EXPECT_EQ(qobject_cast<System::INVComponent*>(object), static_cast<System::INVComponent*>(a));
    EXPECT_STREQ(a->metaObject()->className(), "RegistryTest::TestComponent");
    EXPECT_STREQ(a->metaObject()->superClass()->className(), "System::NVComponentBase");
    EXPECT_EQ(a->activations, 0) << "nothing is activated before a lookup";
}

// Two lookups share one activation and one object. Dropping the holder then unregisters the
// component at once, while deactivation and deletion wait for the last caller's pointer.
TEST_F(RegistryTest, LazyActivationRunsOnceAndTheRegistryOwnsTheComponent)
{
    auto* c = new TestComponent("lazy", ServesA());
    ComponentHolderPtr holder = NVComponentBase::Register(c);
    EXPECT_EQ(c->activations, 0);
    boost::shared_ptr<ITestA> first = NVComponentBase::Resolve<ITestA>();
    boost::shared_ptr<ITestA> second = NVComponentBase::Resolve<ITestA>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(c->activations, 1);
    EXPECT_EQ(NVComponentBase::ResolveFirst<System::INVComponent>(c->GetId())->GetName(), "lazy");
    Events::Take();

    // The spy has to be attached before the holder is dropped, since the signal is emitted during
    // that release.
    QSignalSpy left(c, &NVComponentBase::SignalUnregisterComponent);
    const int id = c->GetId();
    holder.reset();
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(left.value(0).value(0).toInt(), id);
    EXPECT_THAT(Events::Take(), ElementsAre("unregister:lazy")) << "a caller still holds it";
    // Lookups stop finding the component as soon as its holder is gone, even though first and
    // second still keep the object alive.
    EXPECT_FALSE(NVComponentBase::Resolve<ITestA>());
    first.reset();
    second.reset();
    EXPECT_THAT(Events::Take(), ElementsAre("deactivate:lazy", "delete:lazy"));
}

// With no activation and no outside pointer, the release runs straight to deletion, and
// "deactivate:idle" is absent from the log.
TEST_F(RegistryTest, NeverActivatedComponentIsDeletedAtOnceWithoutDeactivate)
{
    auto* c = new TestComponent("idle", ServesA());
    // The spy keeps its own record of emissions, so its count can still be read after the
    // component has been deleted.
    QSignalSpy left(c, &NVComponentBase::SignalUnregisterComponent);
    ComponentHolderPtr holder = NVComponentBase::Register(c);
    Events::Take();
    holder.reset();
    EXPECT_EQ(left.count(), 1);
    EXPECT_THAT(Events::Take(), ElementsAre("unregister:idle", "delete:idle"));
}

// Shows that result order depends on what was active before the call, not on ids alone.
TEST_F(RegistryTest, ActiveComponentsComeFirstThenThoseActivatedInIdOrder)
{
    auto* x = new TestComponent("x", ServesA());
    auto* y = new TestComponent("y", ServesA());
    auto* z = new TestComponent("z", ServesA());
    ComponentHolderPtr hx = NVComponentBase::Register(x), hy = NVComponentBase::Register(y),
                       hz = NVComponentBase::Register(z);
    // The returned pointer is dropped at once, yet y remains active, which the next lookups depend
    // on.
    ASSERT_TRUE(NVComponentBase::ResolveFirst<ITestA>(y->GetId()));
    EXPECT_EQ(y->activations, 1);

    // Resolve answers the active one and, with the limit reached, activates nothing more.
    EXPECT_EQ(NVComponentBase::Resolve<ITestA>()->Who(), "y");
    EXPECT_EQ(x->activations, 0);

    // y was active already and leads. This call activates x and z, which follow by id.
    EXPECT_THAT(Names(NVComponentBase::ResolveList<ITestA>()), ElementsAre("y", "x", "z"));
    EXPECT_EQ(x->activations, 1);
    EXPECT_EQ(z->activations, 1);
    // All three are active now, so the same call gives plain id order.
    EXPECT_THAT(Names(NVComponentBase::ResolveList<ITestA>()), ElementsAre("x", "y", "z"));
}

// The limit counts active and newly activated components together, and no component beyond it is
// activated.
TEST_F(RegistryTest, MaxCountIsRespectedExactly)
{
    std::vector<TestComponent*> c;
    std::vector<ComponentHolderPtr> h;
    for (const char* n : {"c3", "c4", "c6", "c7"}) {
        c.push_back(new TestComponent(n, ServesA()));
        h.push_back(NVComponentBase::Register(c.back()));
    }
    // All four start inactive, so a limit of 2 activates the two with the lowest ids.
    EXPECT_THAT(Names(NVComponentBase::ResolveList<ITestA>(std::string(), 2)), ElementsAre("c3", "c4"));
    EXPECT_EQ(c[2]->activations, 0) << "the third stays registered and inactive";
    // Two active and two inactive: a limit of 3 gives exactly three.
    EXPECT_THAT(Names(NVComponentBase::ResolveList<ITestA>(std::string(), 3)), ElementsAre("c3", "c4", "c6"));
    EXPECT_EQ(c[3]->activations, 0);
    EXPECT_EQ(NVComponentBase::ResolveList<ITestA>(std::string(), 1).size(), 1u);
    // ResolveAll has no limit here, so it also brings in c7, which the limited lookups left
    // inactive.
    EXPECT_EQ(NVComponentBase::ResolveAll<ITestA>(std::string()).size(), 4u);
}

// A name given to a lookup is compared with the names registered for the interface, and one name
// may be shared by several components.
TEST_F(RegistryTest, NameFilterMatchesOnlyRegisteredNames)
{
    auto* a = new TestComponent("alpha", ServesANamed({"alpha", "first"}));
    auto* b = new TestComponent("beta", ServesANamed({"alpha"}));
    ComponentHolderPtr ha = NVComponentBase::Register(a), hb = NVComponentBase::Register(b);
    auto* c = new TestComponent("gamma", ServesA());
    ComponentHolderPtr hc = NVComponentBase::Register(c);

    EXPECT_EQ(NVComponentBase::Resolve<ITestA>("first")->Who(), "alpha");
    EXPECT_THAT(Names(NVComponentBase::ResolveAll<ITestA>("alpha")), ElementsAre("alpha", "beta"));
    EXPECT_FALSE(NVComponentBase::Resolve<ITestA>("Alpha")) << "names are case-sensitive";
    EXPECT_FALSE(NVComponentBase::Resolve<ITestA>("gamma")) << "the component name plays no part";
    EXPECT_EQ(c->activations, 0);

    // Adds names to a component that is already registered; it was entered without any, so "gamma"
    // could not be found by name before this.
    NVComponentBase::AddReadyEntries<ITestA>(c, "", "g1", "", "g2");
    EXPECT_EQ(NVComponentBase::Resolve<ITestA>("g2")->Who(), "gamma");
    // The map keeps a count for each component id. It stands at 2 after ServesA and the call
    // above, although that call passed four strings, so it does not count names.
    EXPECT_EQ(NVComponentBase::InterfaceMap<ITestA>()[c->GetId()], 2) << "registered twice under ITestA";
}

TEST_F(RegistryTest, CandidateWhoseCastFailsIsSkipped)
{
    auto* wrong = new TestComponent("wrong", [](TestComponent* c) {
        c->RegisterComponent();
        // Enters the component under an interface it cannot be cast to, so the lookup selects it
        // but has no pointer to return.
        NVComponentBase::RegisterInterface<ITestB>(c);
    });
    ComponentHolderPtr h = NVComponentBase::Register(wrong);
    EXPECT_TRUE(NVComponentBase::ResolveList<ITestB>().empty()) << "no empty entry in the result";
    EXPECT_FALSE(NVComponentBase::Resolve<ITestB>());
    // Activation comes before the cast, hence 1 and not 0; the second lookup does not activate it
    // again.
    EXPECT_EQ(wrong->activations, 1) << "selected and activated all the same";
}

// Passing a flag pointer turns the lookup into a query: the list stays empty, the answer goes into
// the flag, and no component is activated.
TEST_F(RegistryTest, FoundFlagOnlyTests)
{
    auto* c = new TestComponent("probe", ServesANamed({"probe"}));
    ComponentHolderPtr h = NVComponentBase::Register(c);
    // Starts as true so that the first check proves the lookup writes false, rather than leaving
    // the flag untouched.
    bool found = true;
    EXPECT_TRUE(NVComponentBase::ResolveList<ITestA>("nobody", 0, 0, &found).empty());
    EXPECT_FALSE(found);
    EXPECT_TRUE(NVComponentBase::ResolveList<ITestA>("probe", 0, 0, &found).empty());
    EXPECT_TRUE(found);
    EXPECT_EQ(c->activations, 0);
}

// The component's activation looks up the very interface it serves, so the inner lookup meets a
// component whose activation is still running.
TEST_F(RegistryTest, CyclicActivationIsLoggedAndAnswersEmpty)
{
    boost::shared_ptr<ITestA> inner = boost::shared_ptr<ITestA>();
    bool innerRan = false;
    auto* c = new TestComponent("cyclic", ServesA(), [&](TestComponent*) {
        inner = NVComponentBase::Resolve<ITestA>();
        // Reached only if the inner lookup returns instead of throwing, which tells an empty
        // answer apart from an aborted callback.
        innerRan = true;
    });
    ComponentHolderPtr h = NVComponentBase::Register(c);
    boost::shared_ptr<ITestA> outer = NVComponentBase::Resolve<ITestA>();
    EXPECT_TRUE(innerRan);
    EXPECT_FALSE(inner) << "the inner lookup answers empty";
    ASSERT_TRUE(outer) << "the outer activation completes";
    EXPECT_EQ(outer->Who(), "cyclic");
    EXPECT_EQ(c->activations, 1);
    EXPECT_TRUE(Logged("Unhandled exception: Cyclic component initialization"));
    // The cyclic attempt leaves no lasting mark: later lookups return the same object as the outer
    // one.
    EXPECT_EQ(NVComponentBase::Resolve<ITestA>(), outer);
}

// An exception thrown during activation does not reach the caller. The lookup answers empty, and
// the second one does so without running the callback again.
TEST_F(RegistryTest, FailedActivationIsLoggedAndNeverRetried)
{
    auto* c = new TestComponent("failing", ServesA(), [](TestComponent*) { throw std::runtime_error("no disk"); });
    ComponentHolderPtr h = NVComponentBase::Register(c);
    EXPECT_FALSE(NVComponentBase::Resolve<ITestA>());
    EXPECT_TRUE(Logged("Unhandled exception: no disk"));
    EXPECT_FALSE(NVComponentBase::Resolve<ITestA>());
    EXPECT_EQ(c->activations, 1);
    Events::Take();
    h.reset();
    EXPECT_TRUE(Events::Take().empty()) << "a failed component is neither unregistered nor deleted";
    // The registry did not delete the failed component, so the test has to, and does so after its
    // holder is gone.
    delete c;
}

TEST_F(RegistryTest, ComponentThatFailedDuringTheSameLookupIsNotActivatedAgain)
{
    // b and c are collected by one lookup; b's activation looks c up by name,
    // c's activation fails there, and the outer lookup then meets c as failed.
    auto* b = new TestComponent("b", ServesA(), [](TestComponent*) {
        EXPECT_FALSE(NVComponentBase::Resolve<ITestA>("c-only"));
    });
    auto* c = new TestComponent("c", ServesANamed({"c-only"}),
                                [](TestComponent*) { throw std::runtime_error("no port"); });
    // The order matters: b needs the lower id so that its activation runs before the outer lookup
    // reaches c.
    ComponentHolderPtr hb = NVComponentBase::Register(b);
    ComponentHolderPtr hc = NVComponentBase::Register(c);
    EXPECT_THAT(Names(NVComponentBase::ResolveList<ITestA>()), ElementsAre("b"));
    EXPECT_EQ(b->activations, 1);
    EXPECT_EQ(c->activations, 1) << "a failed component is never activated again";
    EXPECT_THAT(Names(NVComponentBase::ResolveList<ITestA>()), ElementsAre("b"));
    EXPECT_EQ(c->activations, 1);
    hc.reset();
    delete c; // failed components are left to their owner
}

// Release clears the id from the INVComponent map at once, but the ITestA entry stays until a
// lookup comes across it.
TEST_F(RegistryTest, ReleasedIdIsGoneAndItsStaleEntryRemoved)
{
    auto* c = new TestComponent("stale", ServesA());
    ComponentHolderPtr h = NVComponentBase::Register(c);
    // Copied before the release, because a component that was not activated is deleted with its
    // holder and c then dangles.
    const int id = c->GetId();
    h.reset();
    EXPECT_EQ(NVComponentBase::InterfaceMap<ITestA>().count(id), 1u) << "left behind until the next lookup";
    EXPECT_EQ(NVComponentBase::InterfaceMap<System::INVComponent>().count(id), 0u);
    EXPECT_FALSE(NVComponentBase::ResolveFirst<ITestA>(id));
    EXPECT_EQ(NVComponentBase::InterfaceMap<ITestA>().count(id), 0u);
}

// Skipping RegisterComponent still yields an id, but the component cannot be found as
// INVComponent. Interfaces registered separately work as usual.
TEST_F(RegistryTest, InitializeWithoutRegisterComponent)
{
    auto* c = new TestComponent("quiet", [](TestComponent* c) { NVComponentBase::RegisterInterface<ITestA>(c); });
    ComponentHolderPtr h = NVComponentBase::Register(c);
    EXPECT_GT(c->GetId(), 0);
    EXPECT_FALSE(c->IsRegistered());
    EXPECT_FALSE(NVComponentBase::ResolveFirst<System::INVComponent>(c->GetId()));
    EXPECT_TRUE(NVComponentBase::ResolveFirst<ITestA>(c->GetId()));
}

// Register passes the exception on after undoing the entry and deleting the component, so the
// caller must not use or delete c afterwards. No deactivate event appears, as it was not
// activated.
TEST_F(RegistryTest, InitializeThatThrowsTakesTheComponentOutAgain)
{
    auto* c = new TestComponent("broken", [](TestComponent* c) {
        c->RegisterComponent();
        NVComponentBase::RegisterInterface<ITestA>(c);
        throw unicore::exception("bad");
    });
    EXPECT_THROW(NVComponentBase::Register(c), unicore::exception);
    EXPECT_THAT(Events::Take(), ElementsAre("init:broken", "unregister:broken", "delete:broken"));
    EXPECT_TRUE(NVComponentBase::ResolveList<ITestA>().empty());
}

TEST_F(RegistryTest, ChildrenLeaveBeforeTheirParent)
{
    auto* parent = new TestComponent("parent", [](TestComponent* p) {
        p->RegisterComponent();
        // The child is new and has no id, so the parent takes charge of it and releases it when it
        // leaves itself.
        p->AddComponent(new TestComponent("child1", ServesA()));
        p->AddComponent(new TestComponent("child2", ServesA()));
    });
    ComponentHolderPtr h = NVComponentBase::Register(parent);
    QObject::connect(parent, &NVComponentBase::SignalUnregisterComponent,
                     [](int) { Events::Add("signal:parent"); });
    // Activates both children, which is why each logs a deactivate below. The returned list is
    // dropped at once, so no caller delays their deletion.
    EXPECT_EQ(NVComponentBase::ResolveAll<ITestA>(std::string()).size(), 2u);
    Events::Take();
    h.reset();
    // The parent's unregister step runs first, then each child leaves completely in the order
    // added, and only then does the parent emit its signal and get deleted. The parent was not
    // activated, so it logs no deactivate.
    EXPECT_THAT(Events::Take(), ElementsAre("unregister:parent", "unregister:child1", "deactivate:child1",
                                            "delete:child1", "unregister:child2", "deactivate:child2",
                                            "delete:child2", "signal:parent", "delete:parent"));
}

// A child that already has an id keeps it when added to a parent. Its lifetime stays with
// childHolder, so the parent's release does not take it along.
TEST_F(RegistryTest, AddComponentOfARegisteredChildKeepsNoHold)
{
    auto* child = new TestComponent("kept", ServesA());
    ComponentHolderPtr childHolder = NVComponentBase::Register(child);
    auto* parent = new TestComponent("p", [child](TestComponent* p) {
        p->RegisterComponent();
        EXPECT_EQ(p->AddComponent(child), child->GetId());
    });
    ComponentHolderPtr h = NVComponentBase::Register(parent);
    h.reset();
    EXPECT_TRUE(NVComponentBase::ResolveFirst<ITestA>(child->GetId())) << "still registered";
}

// Deferred connections.
TEST_F(RegistryTest, ConnectionRequestReachesServersPresentAndLater)
{
    auto* early = new TestComponent("early", ServesA());
    ComponentHolderPtr he = NVComponentBase::Register(early);
    auto* receiver = new TestComponent("receiver", [](TestComponent* c) { c->RegisterComponent(); },
                                       [](TestComponent* c) {
                                           // The empty list sets no name filter. The request is
                                           // made while the receiver is being activated and
                                           // connects early, which is present already.
                                           NVComponentBase::ConnectToInterface<ITestA>(
                                               {}, SIGNAL(SignalPing(int)), c, SLOT(OnPing(int)),
                                               Qt::DirectConnection);
                                           NVComponentBase::ConnectToInterface<ITestA>(
                                               {}, SIGNAL(SignalRegisterComponent(int)), c, SLOT(OnPing(int)),
                                               Qt::DirectConnection);
                                       });
    ComponentHolderPtr hr = NVComponentBase::Register(receiver);
    // The receiver serves no ITestA, so it is looked up as INVComponent. This lookup runs the
    // activation callback that places both requests.
    ASSERT_TRUE(NVComponentBase::ResolveFirst<System::INVComponent>(receiver->GetId()));
    Q_EMIT early->SignalPing(1);
    EXPECT_EQ(early->activations, 0) << "connected without being activated";

    auto* late = new TestComponent("late", ServesA());
    // Pending requests are connected before the new component emits its registration signal, so
    // OnPing receives late's id between the pings 1 and 2. The same signal from early was emitted
    // before the request and is not heard.
    ComponentHolderPtr hl = NVComponentBase::Register(late);
    Q_EMIT late->SignalPing(2);
    EXPECT_THAT(receiver->heard, ElementsAre(1, late->GetId(), 2)) << "hears the later registration too";
}

TEST_F(RegistryTest, ConnectionRequestWithANameFilter)
{
    auto* named = new TestComponent("named", ServesANamed({"wanted"}));
    // Differs from the requested name only in case, so its ping 2 must not arrive.
    auto* other = new TestComponent("other", ServesANamed({"Wanted"}));
    ComponentHolderPtr hn = NVComponentBase::Register(named), ho = NVComponentBase::Register(other);
    auto* receiver = new TestComponent("r", [](TestComponent* c) { c->RegisterComponent(); });
    ComponentHolderPtr hr = NVComponentBase::Register(receiver);
    NVComponentBase::ConnectToInterface<ITestA>({"wanted"}, SIGNAL(SignalPing(int)), receiver, SLOT(OnPing(int)),
                                                Qt::DirectConnection);
    Q_EMIT named->SignalPing(1);
    Q_EMIT other->SignalPing(2);
    EXPECT_THAT(receiver->heard, ElementsAre(1));
}

TEST_F(RegistryTest, RequestsOfAReceiverThatLeftAreDropped)
{
    auto* receiver = new TestComponent("gone", [](TestComponent* c) { c->RegisterComponent(); });
    ComponentHolderPtr hr = NVComponentBase::Register(receiver);
    // Taken before the release, which deletes the receiver, so that the pending entry can still be
    // looked up by id.
    const int rid = receiver->GetId();
    NVComponentBase::ConnectToInterface<ITestA>({}, SIGNAL(SignalPing(int)), receiver, SLOT(OnPing(int)));
    hr.reset();
    EXPECT_EQ(NVComponentBase::PendingConnections<ITestA>().count(rid), 1u);
    auto* server = new TestComponent("server", ServesA());
    // Entering a server walks the pending requests, and this is where the entry of the departed
    // receiver is dropped.
    ComponentHolderPtr hs = NVComponentBase::Register(server);
    EXPECT_EQ(NVComponentBase::PendingConnections<ITestA>().count(rid), 0u);
    Q_EMIT server->SignalPing(3); // must not reach the deleted receiver
}

// Receivers are served by id, not by who asked first, and two identical requests make two
// connections, so one ping is heard twice by each.
TEST_F(RegistryTest, ReceiversAreServedInIdOrderAndRequestsInOrder)
{
    std::vector<TestComponent*> receivers;
    std::vector<ComponentHolderPtr> holders;
    for (const char* n : {"r1", "r2"}) {
        receivers.push_back(new TestComponent(n, [](TestComponent* c) { c->RegisterComponent(); }));
        holders.push_back(NVComponentBase::Register(receivers.back()));
    }
    // r2 asks first, then r1; each asks for the same signal twice.
    for (TestComponent* r : {receivers[1], receivers[0]})
        for (int i = 0; i < 2; ++i)
            NVComponentBase::ConnectToInterface<ITestA>({}, SIGNAL(SignalPing(int)), r, SLOT(OnPing(int)),
                                                        Qt::DirectConnection);
    auto* server = new TestComponent("s", ServesA());
    ComponentHolderPtr hs = NVComponentBase::Register(server);
    Events::Take();
    // Direct connections run inside the emit in the order they were made, so the event log reveals
    // the order in which the requests were served.
    Q_EMIT server->SignalPing(7);
    EXPECT_THAT(Events::Take(), ElementsAre("ping:r1:7", "ping:r1:7", "ping:r2:7", "ping:r2:7"));
}

// Either end may be given as an interface pointer or as a QObject. The two components are wired
// crosswise, so 5 sent by a arrives at b, and 6 sent by b arrives at a.
TEST_F(RegistryTest, ConnectInterface)
{
    auto* a = new TestComponent("ca", ServesA());
    auto* b = new TestComponent("cb", ServesA());
    ComponentHolderPtr ha = NVComponentBase::Register(a), hb = NVComponentBase::Register(b);
    ITestA* asInterface = a;
    EXPECT_TRUE(System::ConnectInterface<ITestA>(asInterface, SIGNAL(SignalPing(int)), b, SLOT(OnPing(int))));
    EXPECT_TRUE(System::ConnectInterface<ITestA>(static_cast<QObject*>(b), SIGNAL(SignalPing(int)),
                                                 asInterface, SLOT(OnPing(int))));
    Q_EMIT a->SignalPing(5);
    Q_EMIT b->SignalPing(6);
    EXPECT_THAT(b->heard, ElementsAre(5));
    EXPECT_THAT(a->heard, ElementsAre(6));
    // A null sender is answered with false. The cast gives the null pointer a type, so that the
    // interface form of the call is chosen.
    EXPECT_FALSE(System::ConnectInterface<ITestA>(static_cast<ITestA*>(nullptr), SIGNAL(SignalPing(int)), b,
                                                  SLOT(OnPing(int))));
}

// Many threads looking up, activating, entering and releasing at once.
TEST_F(RegistryTest, ConcurrentLookupsActivateEachComponentOnce)
{
    std::vector<TestComponent*> components;
    std::vector<ComponentHolderPtr> holders;
    for (int i = 0; i < 20; ++i) {
        // Spreads 20 components over five names, four to each: "n0" belongs to m0, m5, m10 and
        // m15.
        components.push_back(new TestComponent("m" + std::to_string(i), ServesANamed({"n" + std::to_string(i % 5)})));
        holders.push_back(NVComponentBase::Register(components.back()));
    }
    // Workers only count failures here, and the total is checked once on the main thread after
    // they have finished.
    std::atomic<int> misses{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Adding t shifts the starting name, so that the threads mix names: thread 0
                // begins with "n0" and thread 1 with "n1".
                const std::string name = "n" + std::to_string((i + t) % 5);
                if (!NVComponentBase::Resolve<ITestA>(name))
                    ++misses;
                // Exactly four must come back in each round, even while other threads are still
                // activating those components. The extra ones from churn carry no name and so
                // cannot alter the count.
                if (NVComponentBase::ResolveAll<ITestA>(name).size() != 4)
                    ++misses;
            }
        });
    // Keeps entering, activating and releasing a component in parallel. Each pass drops its holder
    // at the end, so extra must not be used beyond the pass.
    std::thread churn([&] {
        while (!stop) {
            auto* extra = new TestComponent("extra", ServesA());
            ComponentHolderPtr h = NVComponentBase::Register(extra);
            NVComponentBase::ResolveFirst<ITestA>(extra->GetId());
        }
    });
    for (auto& t : threads)
        t.join();
    // Set only after the lookup threads have joined, so registration and release go on for as long
    // as lookups run.
    stop = true;
    churn.join();
    EXPECT_EQ(misses, 0);
    // All threads have ended, so the counters can be read without a lock. The value 1 shows that
    // competing first lookups led to a single activation.
    for (TestComponent* c : components)
        EXPECT_EQ(c->activations, 1) << c->GetName();
}

} // namespace
