/*
 * Drives ASyncActiveObjectLoader, its paged variant and the factory lookup with a test factory
 * that makes simple objects. Requests added on the test thread are worked off by a pass on the
 * thread pool, and the results return as signals. Recorder turns these into one list of texts, so
 * their order across kinds can be compared. WaitFor pumps the event loop until an expected text is
 * there, and Drain shows that nothing more follows. A gated factory has to be released before
 * anything waits for the pass.
 */
#include "System/ASyncLoader.h"
#include "System/ActiveObjectFactory.h"
#include "System/FilterList.h"
#include "TestActiveObject.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include "TestSemaphore.h"
#include <QSignalSpy>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace System;

namespace loaders_test {
namespace {

using system_test::Obj;

ActiveObjectType LoaderClass()
{
    static const ActiveObjectType t = ClassRegistry::GetClassId("test:loader-object");
    return t;
}

// Makes objects of LoaderClass; key < 0 cannot be made. When gated, each
// GetObject waits for the test.
class TestFactory : public ActiveObjectFactory<IActiveObjectFactory> {
public:
    TestFactory(std::set<ActiveObjectType> types, const std::string& name = "TestFactory")
        : ActiveObjectFactory(name), types_(std::move(types)) {}
    void Activate() override {}
    const std::set<ActiveObjectType>& Types() const override { return types_; }
    QList<IActiveObjectPtr> Query(intptr_t, intptr_t, const ActiveObjectType&) override { return {}; }
    QList<IActiveObjectPtr> AllObjects(const ActiveObjectType&) override { return {}; }
    // Counts the call before anything else, so refused ids are counted too. gated is read once per
    // call: a test that opens the gate clears gated first and then releases once, and the calls
    // that follow pass straight through.
    IActiveObjectPtr GetObject(const ActiveObjectType& type, const ActiveObjectId& id) override
    {
        calls.fetch_add(1);
        if (gated.load()) {
            entered.release();
            gate.acquire();
        }
        if (id < 0)
            return IActiveObjectPtr();
        return IActiveObjectPtr(new Obj(type, id));
    }
    std::atomic<int> calls{0};
    std::atomic<bool> gated{false};
    TestSemaphore entered, gate;

private:
    std::set<ActiveObjectType> types_;
};

struct FactoryScope {
    TestFactory* factory;
    ComponentHolderPtr holder;
    explicit FactoryScope(std::set<ActiveObjectType> types, const std::string& name = "TestFactory")
        : factory(new TestFactory(std::move(types), name)), holder(NVComponentBase::Register(factory)) {}
};

// Tests the condition before pumping, so one that already holds delivers no further events.
// Signals from the pool thread arrive inside processEvents, which is why a plain sleep would not
// do. Returns false once more than ms milliseconds have gone by.
template <typename Pred>
bool WaitFor(Pred pred, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Lets every posted event arrive.
void Drain()
{
    // Waits for running passes before pumping, so their signals are already posted. With a pass
    // still held at the factory's gate this would not return.
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Being a QObject of the test thread, it serves as the context of every connection: signals
// emitted by the pool thread are queued to the test thread, so the lists need no lock. A signal
// emitted on the test thread itself is recorded at once, and this difference shapes the orders
// expected below.
struct Recorder : QObject {
    QStringList events;
    QList<IActiveObjectPtr> objects;
    explicit Recorder(ASyncActiveObjectLoader* l)
    {
        connect(l, &ASyncActiveObjectLoader::SignalTotalCount, this, [this](int n) { events << QString("total %1").arg(n); });
        connect(l, &ASyncActiveObjectLoader::SignalNewObject, this, [this](IActiveObjectPtr o) {
            objects << o;
            events << QString("object %1").arg(o->Id());
        });
        connect(l, &ASyncActiveObjectLoader::SignalEOL, this, [this] { events << "eol"; });
        connect(l, &ASyncActiveObjectLoader::SignalPaused, this, [this] { events << "paused"; });
    }
};

} // namespace

TEST(Loader, ThreeRequestsAndEndMarker)
{
    FactoryScope scope({LoaderClass()});
    ASyncActiveObjectLoader loader;
    Recorder rec(&loader);
    IActiveObjectPtr ready(new Obj(LoaderClass(), 99));
    // The end marker is not counted: four requests give a total of 3. The request that carries the
    // ready object needs no factory, so the factory is called twice for three objects.
    QList<ASyncLoader::Request> requests{
        ASyncLoader::Request(LoaderClass(), 1),
        ASyncLoader::Request(0, 0, boost::any(ready)),
        ASyncLoader::Request(LoaderClass(), 1), // equal requests are both delivered
        ASyncLoader::EndOfList(),
    };
    loader.AddRequests(requests);
    ASSERT_TRUE(WaitFor([&] { return rec.events.contains("eol"); }));
    Drain();
    EXPECT_EQ(rec.events, (QStringList{"total 3", "object 1", "object 99", "object 1", "eol"}));
    EXPECT_EQ(rec.objects[1], ready); // the very object, no factory asked
    EXPECT_NE(rec.objects[0], rec.objects[2]);
    EXPECT_EQ(scope.factory->calls.load(), 2);
    EXPECT_EQ(loader.GetLoadedCount(), 3);
    EXPECT_EQ(loader.GetTotalCount(), 3);
}

TEST(Loader, PausedAddWaitsForResumeAndEmptyAddSaysNothing)
{
    FactoryScope scope({LoaderClass()});
    ASyncActiveObjectLoader loader;
    Recorder rec(&loader);
    loader.AddRequests({});
    Drain();
    EXPECT_TRUE(rec.events.isEmpty());

    // The last argument adds without starting work. The end marker leaves the total at 3 but
    // reports it again, hence two totals and two pauses for the two calls.
    loader.AddKeys(LoaderClass(), {1, 2, 3}, true);
    loader.AddEndOfList(true);
    Drain();
    // The total is reported at once, the pause through a posted event.
    EXPECT_EQ(rec.events, (QStringList{"total 3", "total 3", "paused", "paused"}));
    rec.events.clear();
    loader.OnResume();
    ASSERT_TRUE(WaitFor([&] { return rec.events.contains("eol"); }));
    EXPECT_EQ(rec.events, (QStringList{"object 1", "object 2", "object 3", "eol"}));
}

TEST(Loader, UnmakeableObjectsCountAsLoaded)
{
    FactoryScope scope({LoaderClass()});
    ASyncActiveObjectLoader loader;
    Recorder rec(&loader);
    const ActiveObjectType nobody = ClassRegistry::GetClassId("test:loader-nobody");
    // Id -1 is refused by the factory and the second type has no factory at all; both still count
    // as loaded, so 3 out of 3 is reached with one object delivered.
    loader.AddRequests({ASyncLoader::Request(LoaderClass(), -1), ASyncLoader::Request(nobody, 5),
                        ASyncLoader::Request(LoaderClass(), 2), ASyncLoader::EndOfList()});
    ASSERT_TRUE(WaitFor([&] { return rec.events.contains("eol"); }));
    EXPECT_EQ(rec.events, (QStringList{"total 3", "object 2", "eol"}));
    EXPECT_EQ(loader.GetLoadedCount(), 3);
}

TEST(Loader, PagedLoaderPausesAfterFullPagesExceptShortTail)
{
    FactoryScope scope({LoaderClass()});
    // Page size 20: a remainder of at most half a page comes without a stop,
    // so one and a half pages load at once and one more item makes a pause.
    const struct {
        int total;
        bool pauses;
    } cases[] = {{45, true}, {30, false}, {31, true}};
    // After 20 objects 45 leaves 25 and 31 leaves 11, both more than half a page of 10, so the
    // loader pauses; 30 leaves exactly 10 and runs on. After the resume 45 loads 20 more and the
    // last 5 follow without a second pause.
    for (const auto& c : cases) {
        QObject owner;
        ASyncActiveObjectPagedLoader* loader = new ASyncActiveObjectPagedLoader(&owner, 20);
        Recorder rec(loader);
        // One list with the end marker: adding requests later, without paused,
        // would resume a paused loader.
        QList<ASyncLoader::Request> requests;
        for (int i = 1; i <= c.total; ++i)
            requests << ASyncLoader::Request(LoaderClass(), i);
        requests << ASyncLoader::EndOfList();
        loader->AddRequests(requests);
        ASSERT_TRUE(WaitFor([&] { return rec.events.contains("paused") || rec.events.contains("eol"); })) << c.total;
        Drain();
        if (c.pauses) {
            EXPECT_EQ(rec.objects.size(), 20) << c.total;
            EXPECT_EQ(rec.events.last(), QStringLiteral("paused")) << c.total;
            loader->OnResume();
            ASSERT_TRUE(WaitFor([&] { return rec.events.contains("eol"); })) << c.total;
        }
        EXPECT_EQ(rec.objects.size(), c.total) << c.total;
        EXPECT_EQ(rec.events.count("paused"), c.pauses ? 1 : 0) << c.total;
        EXPECT_EQ(rec.objects.last()->Id(), c.total) << c.total;
    }
}

TEST(Loader, CancelWhileRunningLeavesNothingBehind)
{
    FactoryScope scope({LoaderClass()});
    ASyncActiveObjectLoader loader;
    Recorder rec(&loader);
    scope.factory->gated = true;
    loader.AddKeys(LoaderClass(), {1, 2, 3});
    loader.AddEndOfList();
    scope.factory->entered.acquire(); // the pass is inside the first request
    // Cleared before the release: otherwise the pass could stop at the gate again on key 2, with
    // nobody to release it, and Cancel would wait forever.
    scope.factory->gated = false;
    scope.factory->gate.release();
    loader.Cancel(); // waits for the pass to end
    EXPECT_EQ(loader.ActivePasses(), 0);
    EXPECT_EQ(rec.events.last(), QStringLiteral("total 0"));
    // Taken after Cancel has reported its total of 0. The pass had begun object 1, so the
    // unchanged count after Drain shows that no signal of it arrives late.
    const int before = rec.events.size();
    Drain();
    EXPECT_EQ(rec.events.size(), before); // nothing of the old queue arrives
    EXPECT_EQ(loader.GetTotalCount(), 0);
    EXPECT_EQ(loader.GetLoadedCount(), 0);
    EXPECT_EQ(loader.CancelGeneration(), 1);

    // The loader works again afterwards.
    loader.AddKeys(LoaderClass(), {7});
    loader.AddEndOfList();
    ASSERT_TRUE(WaitFor([&] { return rec.events.contains("eol"); }));
    EXPECT_EQ(rec.objects.last()->Id(), 7);
}

TEST(Loader, RequestsAddedWhileRunningAreTakenUpAndDestructionWaits)
{
    FactoryScope scope({LoaderClass()});
    auto* loader = new ASyncActiveObjectLoader;
    Recorder rec(loader);
    scope.factory->gated = true;
    loader->AddKeys(LoaderClass(), {1});
    scope.factory->entered.acquire();
    loader->AddKeys(LoaderClass(), {2});
    loader->AddEndOfList();
    EXPECT_EQ(loader->ActivePasses(), 1); // no second pass
    scope.factory->gated = false;
    scope.factory->gate.release();
    ASSERT_TRUE(WaitFor([&] { return rec.events.contains("eol"); }));
    // The totals come first because they are emitted on the test thread inside the three add
    // calls, while the objects' signals wait until WaitFor pumps events; the third total is that
    // of the end marker.
    EXPECT_EQ(rec.events, (QStringList{"total 1", "total 2", "total 2", "object 1", "object 2", "eol"}));

    // Destroying a loader whose pass is running waits for the pass.
    scope.factory->gated = true;
    // The pass is held in key 3 first, so it is known to have started with more keys queued. The
    // gate is opened before the deletion, since the deletion waits.
    loader->AddKeys(LoaderClass(), {3, 4, 5});
    scope.factory->entered.acquire();
    scope.factory->gated = false;
    scope.factory->gate.release();
    delete loader;
    QThreadPool::globalInstance()->waitForDone();
}

TEST(Loader, ResumeOnIdleLoaderWithEmptyQueueSignsOffAtOnce)
{
    ASyncActiveObjectLoader loader;
    loader.OnResume();
    // A resume with nothing to do must not leave a pass counted as active, since the destruction
    // of a loader waits for its pass.
    ASSERT_TRUE(WaitFor([&] { return loader.ActivePasses() == 0; }));
}

TEST(Loader, ManyShortRequestBatchesLoseNothing)
{
    // Requests added right as a pass finds the queue empty still run.
    FactoryScope scope({LoaderClass()});
    ASyncActiveObjectLoader loader;
    Recorder rec(&loader);
    for (int i = 1; i <= 200; ++i) {
        loader.AddKeys(LoaderClass(), {i});
        // Pumping at every seventh step varies the timing between the adds and the end of a pass.
        // The ids checked below also show that order is kept.
        if (i % 7 == 0)
            QCoreApplication::processEvents();
    }
    loader.AddEndOfList();
    ASSERT_TRUE(WaitFor([&] { return rec.events.contains("eol"); }));
    ASSERT_EQ(rec.objects.size(), 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(rec.objects[i]->Id(), i + 1);
}

TEST(Factories, NamesLookupAndFilters)
{
    EXPECT_EQ(ActiveObjectFactoryName(0), "ActiveObjectFactory:0");
    EXPECT_EQ(ActiveObjectFactoryName(-5), "ActiveObjectFactory:-5");
    EXPECT_EQ(ActiveObjectFactoryName(1001), "ActiveObjectFactory:1001");

    const ActiveObjectType a = ClassRegistry::GetClassId("test:factory-a");
    const ActiveObjectType b = ClassRegistry::GetClassId("test:factory-b");
    const ActiveObjectType c = ClassRegistry::GetClassId("test:factory-c");
    FactoryScope first({a, c});
    FactoryScope second({a});
    // Both factories serve type a, but the second is also registered under a name of its own.
    // Without a name the one registered first is taken; a name picks the second, and an unknown
    // name gives nothing instead of falling back to the type's factory.
    NVComponentBase::RegisterNames(second.factory, {"special"});

    EXPECT_EQ(GetActiveObjectFactories(a).size(), 2);
    EXPECT_EQ(GetActiveObjectFactory(a).get(), static_cast<IActiveObjectFactory*>(first.factory));
    EXPECT_EQ(GetActiveObjectFactory(c).get(), static_cast<IActiveObjectFactory*>(first.factory));
    EXPECT_FALSE(GetActiveObjectFactory(b));
    EXPECT_EQ(GetActiveObjectFactory(a, "special").get(), static_cast<IActiveObjectFactory*>(second.factory));
    EXPECT_FALSE(CreateActiveObject(a, 3, "no-such-name"));
    EXPECT_FALSE(CreateActiveObject(b, 3));
    IActiveObjectPtr o = CreateActiveObject(a, 3);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->Id(), 3);
    // One call shows that neither failed creation reached this factory and that creation without a
    // name went to it rather than to the second.
    EXPECT_EQ(first.factory->calls.load(), 1);
    EXPECT_TRUE(IsRegisteredUnder(first.factory, ActiveObjectFactoryName(c)));
    EXPECT_FALSE(IsRegisteredUnder(first.factory, ActiveObjectFactoryName(b)));
    EXPECT_FALSE(IsRegisteredUnderAny(first.factory, {}));
    QObject notAComponent;
    EXPECT_FALSE(IsRegisteredUnder(&notAComponent, "special"));
    // Restore and Group have empty defaults.
    EXPECT_FALSE(first.factory->Restore("x|1"));
    EXPECT_TRUE(first.factory->Group({o}).isEmpty());
}

TEST(Loader, AsyncFilterListLearnsFromLoader)
{
    FactoryScope scope({LoaderClass()});
    struct Learn : SimpleFilter<Learn> {
        QString Caption() const override { return "learn"; }
        // The return value tells whether the filter's items changed, and a change is what is
        // announced. Ids 1, 1, 2 give true, false, true, so the list signals twice and ends with
        // two items.
        bool UpdateFromObject(IActiveObject* o) override
        {
            if (items_.count(o->Id()))
                return false;
            items_[o->Id()] = FilterItem(o->Id(), QString(), false);
            return true;
        }
        bool Accepts(IActiveObject*) const override { return true; }
        QString ShortKey() const override { return "x"; }
        bool LearnsFromObjects() const override { return true; }
    };
    FilterTypeRegistry::RegisterCreator(Learn::StaticTypeId(), [] { return new Learn; });
    FilterTypeRegistry::AddApplicability(LoaderClass(), Learn::StaticTypeId());

    ASyncActiveObjectLoader loader;
    ASyncFilterList list(&loader);
    QList<std::set<int>> changes;
    QObject::connect(&list, &ASyncFilterList::SignalFilterListChanged, [&](std::set<int> s) { changes << s; });
    Recorder rec(&loader);
    loader.AddKeys(LoaderClass(), {1, 1, 2});
    loader.AddEndOfList();
    ASSERT_TRUE(WaitFor([&] { return rec.events.contains("eol"); }));
    ASSERT_EQ(changes.size(), 2); // the repeated 1 changes nothing
    EXPECT_EQ(changes[0], std::set<int>{Learn::StaticTypeId()});
    EXPECT_EQ(list.GetFilters().at(Learn::StaticTypeId())->Items().size(), 2);
    EXPECT_NE(FilterList::StateKey(list), FilterList::StateKey(FilterList()));
}

}  // namespace loaders_test
