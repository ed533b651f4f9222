/*
 * Checks the registry that numbers class names, the defaults of an active object, its passage
 * through a queued Qt signal, and the cache that hands out shared objects. Test objects count
 * themselves in one process-wide counter and the test cache counts its creations, so a test can
 * tell a reused object from a new one and a parked object from a deleted one. Dropping the last
 * shared pointer to a cached object parks it until it is asked for again, evicted or released. The
 * cache tests expect the counter to start at zero and to end there.
 */
#include "System/ActiveObject.h"
#include "System/ActiveObjectCache.h"

#include <QCoreApplication>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace System;

namespace {

// Atomic because the concurrent cache test creates and deletes objects on four threads. Tests
// compare it with absolute numbers, so an object leaked by one test upsets later ones in the same
// process.
std::atomic<int> g_alive{0};

class TestObject : public ActiveObject<IActiveObject> {
public:
    TestObject(ActiveObjectType t, ActiveObjectId i) : type_(t), id_(i) { ++g_alive; }
    ~TestObject() override { --g_alive; }
    ActiveObjectType Type() const override { return type_; }
    ActiveObjectId Id() const override { return id_; }
    QString Kind() const override { return QStringLiteral("test"); }

private:
    ActiveObjectType type_;
    ActiveObjectId id_;
};

class TestCache : public ActiveObjectCache {
public:
    int created = 0;
    IActiveObject* Create(const ActiveObjectType& type, const ActiveObjectId& id) override
    {
        ++created;
        // Counted above even though nothing is made. A negative id stands for an object that
        // cannot be created, and Get(1, -1) must then give null.
        if (id < 0)
            return nullptr;
        return new TestObject(type, id);
    }
};

class ObjectSender : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // SIGNAL and SLOT match signatures as text, so the parameter carries its namespace here, in
    // the slot and in the registered meta type name.
    void SignalObject(System::IActiveObjectPtr object);
};

class ObjectReceiver : public QObject {
    Q_OBJECT
public:
    QList<IActiveObjectPtr> got;
    QThread* thread = nullptr;
public Q_SLOTS:
    void OnObject(System::IActiveObjectPtr object)
    {
        got.append(object);
        thread = QThread::currentThread();
    }
};

} // namespace

TEST(ClassRegistry, IdsStartAt1001AndAreStable)
{
    // The very first registration of the process happens here or earlier in
    // static initialisation of this library; ids are never below 1001.
    const ActiveObjectType a = ClassRegistry::GetClassId("test:first");
    const ActiveObjectType b = ClassRegistry::GetClassId("test:second");
    EXPECT_GE(a, 1001);
    EXPECT_FALSE(ClassRegistry::GetClassName(1001).empty());
    EXPECT_TRUE(ClassRegistry::GetClassName(1000).empty());
    // Ids are handed out in sequence, so this holds while neither name was registered before and
    // nothing registers between the two calls.
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(ClassRegistry::GetClassId("test:first"), a);
    EXPECT_EQ(ClassRegistry::GetClassName(a), "test:first");
    // With true as second argument an unknown name is looked up without being registered. The last
    // check proves it: the same name later gets b + 1, so the lookup used up no id.
    EXPECT_EQ(ClassRegistry::GetClassId("test:never", true), kNoActiveObjectType);
    EXPECT_EQ(ClassRegistry::GetClassName(kNoActiveObjectType), "");
    EXPECT_EQ(ClassRegistry::GetClassName(0), "");
    EXPECT_EQ(ClassRegistry::GetClassName(b + 1000), "");
    EXPECT_EQ(ClassRegistry::GetClassId("test:never"), b + 1);
}

TEST(ClassRegistry, ConcurrentRegistrationGivesOneIdPerName)
{
    const ActiveObjectType before = ClassRegistry::GetClassId("test:concurrent-base");
    std::vector<std::thread> threads;
    std::vector<std::vector<ActiveObjectType>> got(8);
    for (int t = 0; t < 8; ++t) {
        // The outer vector has its eight elements before the threads start, and thread t appends
        // to got[t] alone, so the results need no lock.
        threads.emplace_back([t, &got] {
            for (int n = 0; n < 50; ++n)
                got[t].push_back(ClassRegistry::GetClassId("test:c" + std::to_string(n)));
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 1; t < 8; ++t)
        EXPECT_EQ(got[t], got[0]);
    std::set<ActiveObjectType> unique(got[0].begin(), got[0].end());
    EXPECT_EQ(unique.size(), 50u);
    // Fifty distinct ids with these two ends leave no gap, although 400 calls raced for them; a
    // thread that lost a race used up no number.
    EXPECT_EQ(*unique.begin(), before + 1);
    EXPECT_EQ(*unique.rbegin(), before + 50);
    EXPECT_EQ(ClassRegistry::GetClassId("test:after"), before + 51);
}

TEST(ActiveObject, DefaultKeyAndDefaults)
{
    const ActiveObjectType rub1 = ClassRegistry::GetClassId("inf:rub1");
    TestObject o(rub1, 42);
    EXPECT_EQ(o.Key(), QStringLiteral("inf:rub1|42"));
    EXPECT_EQ(o.Key().size(), 11);
    EXPECT_EQ(TestObject(rub1, -3).Key(), QStringLiteral("inf:rub1|-3"));
    EXPECT_EQ(TestObject(-2, 7).Key(), QStringLiteral("|7"));
    EXPECT_EQ(o.Target(), &o);
    EXPECT_TRUE(o.Caption().isEmpty());
    EXPECT_TRUE(o.Aliases().isEmpty());
    EXPECT_FALSE(o.SpatialObject());
    o.Activate(); // goes to the statistics stub
    EXPECT_TRUE(Statistics::GetActiveObjectStat());
}

TEST(ActiveObject, PointerTravelsThroughQueuedSignal)
{
    const int id = RegisterActiveObjectMetaType();
    EXPECT_EQ(QMetaType::type("System::IActiveObjectPtr"), id);
    IActiveObjectPtr p(new TestObject(ClassRegistry::GetClassId("test:queued"), 3));
    QVariant v = QVariant::fromValue(p);
    EXPECT_EQ(v.value<IActiveObjectPtr>(), p);
    void* copy = QMetaType::create(id, &p);
    EXPECT_EQ(*static_cast<IActiveObjectPtr*>(copy), p);
    QMetaType::destroy(id, copy);

    // A real queued connection from another thread.
    ObjectSender sender;
    ObjectReceiver receiver;
    ASSERT_TRUE(QObject::connect(&sender, SIGNAL(SignalObject(System::IActiveObjectPtr)), &receiver,
                                 SLOT(OnObject(System::IActiveObjectPtr)), Qt::QueuedConnection));
    // Joining before processEvents makes sure the call is already queued. The slot then runs
    // inside processEvents on the test's thread, not on the one that emitted.
    std::thread t([&sender, p] { Q_EMIT sender.SignalObject(p); });
    t.join();
    QCoreApplication::processEvents();
    ASSERT_EQ(receiver.got.size(), 1);
    EXPECT_EQ(receiver.got[0], p);
    EXPECT_EQ(receiver.thread, QThread::currentThread());
}

TEST(ActiveObjectCache, ReusesLiveAndParkedObjects)
{
    TestCache cache;
    cache.SetClasses({1, 2});
    IActiveObjectPtr a = cache.Get(1, 5);
    IActiveObjectPtr b = cache.Get(1, 5);
    EXPECT_EQ(a, b);
    EXPECT_EQ(cache.created, 1);
    IActiveObject* raw = a.get();
    a.reset();
    b.reset();
    EXPECT_EQ(g_alive.load(), 1); // parked, not deleted
    IActiveObjectPtr c = cache.Get(1, 5);
    EXPECT_EQ(c.get(), raw);
    EXPECT_EQ(cache.created, 1);
    // Class without entry, null creation.
    EXPECT_FALSE(cache.Get(3, 1));
    EXPECT_FALSE(cache.Get(1, -1));
    c.reset();
    cache.Clear();
    EXPECT_EQ(g_alive.load(), 0);
}

TEST(ActiveObjectCache, EvictsLongestParkedAtLimit)
{
    TestCache cache;
    cache.SetClasses({1, 2});
    cache.SetLimit(1, 2);
    IActiveObjectPtr o1 = cache.Get(1, 1), o2 = cache.Get(1, 2), o3 = cache.Get(1, 3);
    IActiveObject* raw2 = o2.get();
    o1.reset();
    o2.reset();
    o3.reset();
    EXPECT_EQ(g_alive.load(), 2);
    // 1 was parked first and is gone; 2 comes back without Create.
    const int made = cache.created;
    // The temporary pointer ends with this statement, so object 2 is parked again at once.
    EXPECT_EQ(cache.Get(1, 2).get(), raw2);
    EXPECT_EQ(cache.created, made);
    // Created anew and parked straight away, which again exceeds the limit of 2; another object
    // goes and two stay alive for the loop below.
    cache.Get(1, 1);
    EXPECT_EQ(cache.created, made + 1);

    for (int limit : {0, -5, int(0x80000000)}) {
        cache.SetLimit(2, limit);
        cache.Get(2, 9).reset();
        EXPECT_EQ(g_alive.load(), 2) << limit; // class 2 parks nothing
    }
    EXPECT_TRUE(cache.ReleaseAll());
    EXPECT_EQ(g_alive.load(), 0);
    EXPECT_FALSE(cache.ReleaseAll());
}

TEST(ActiveObjectCache, IdZeroIsNeverTracked)
{
    TestCache cache;
    cache.SetClasses({1});
    IActiveObjectPtr a = cache.Get(1, 0);
    IActiveObjectPtr b = cache.Get(1, 0);
    // Two calls with id 0 give two objects, and both are deleted on release instead of being
    // parked.
    EXPECT_NE(a, b);
    EXPECT_EQ(cache.created, 2);
    a.reset();
    b.reset();
    EXPECT_EQ(g_alive.load(), 0);
}

TEST(ActiveObjectCache, ClearDetachesObjectsInUse)
{
    // Declared outside the block so that it outlives the cache: its deleter then runs without a
    // cache to return to.
    IActiveObjectPtr held;
    {
        TestCache cache;
        cache.SetClasses({1});
        held = cache.Get(1, 4);
        IActiveObject* raw = held.get();
        cache.Get(1, 8).reset(); // parked
        EXPECT_EQ(g_alive.load(), 2);
        cache.Clear();
        EXPECT_EQ(g_alive.load(), 1);
        IActiveObjectPtr fresh = cache.Get(1, 4);
        // Clear forgot object 4 although it is still held, so a new one is made.
        EXPECT_NE(fresh.get(), raw);
        fresh.reset();
        EXPECT_EQ(held->Id(), 4);
        // SetClasses without class 1: nothing served for it any more.
        cache.SetClasses({2});
        EXPECT_FALSE(cache.Get(1, 4));
    }
    // The cache is gone; the held object is deleted by its last holder.
    EXPECT_EQ(g_alive.load(), 1);
    held.reset();
    EXPECT_EQ(g_alive.load(), 0);
}

TEST(ActiveObjectCache, AdoptAndStrayObjectsAreNotLeaked)
{
    TestCache cache;
    cache.SetClasses({1});
    TestObject* outside = new TestObject(7, 1);
    EXPECT_FALSE(cache.Adopt(outside)); // no entry: stays the caller's
    delete outside;

    // Two instances of one id in use at once: the second back replaces the
    // first in the pool, which is deleted.
    IActiveObjectPtr first = cache.Adopt(new TestObject(1, 3));
    IActiveObjectPtr second = cache.Adopt(new TestObject(1, 3));
    first.reset();
    // The older instance came back: the newer one is still the one served.
    EXPECT_EQ(cache.Get(1, 3).get(), second.get());
    second.reset();
    EXPECT_EQ(g_alive.load(), 1);

    // An object coming back for a class that lost its entry is deleted.
    IActiveObjectPtr odd = cache.Adopt(new TestObject(1, 11));
    ActiveObjectCache::CacheDeleter* d = boost::get_deleter<ActiveObjectCache::CacheDeleter>(odd);
    ASSERT_TRUE(d);
    cache.ReturnObject(new TestObject(99, 1));
    // The parked object 3 and odd make two; a third would mean that the object of class 99 was
    // kept.
    EXPECT_EQ(g_alive.load(), 2);
    odd.reset();
    cache.Clear();
    EXPECT_EQ(g_alive.load(), 0);
}

TEST(ActiveObjectCache, ConcurrentUseFromThreads)
{
    {
        TestCache cache;
        cache.SetClasses({1, 2});
        cache.SetLimit(2, 3);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&cache, t] {
                for (int n = 0; n < 500; ++n) {
                    // Thirteen ids in two classes are few enough for threads to meet on the same
                    // object. For n = 3 and t = 1 this asks for class 2 and id 22 % 13 + 1 = 10.
                    // The pointer is dropped at the end of each round, so returns race with Get,
                    // ReleaseAll and Clear.
                    IActiveObjectPtr p = cache.Get(1 + (n % 2), (n * 7 + t) % 13 + 1);
                    if (n % 97 == 0)
                        cache.ReleaseAll();
                    if (n % 211 == 0)
                        cache.Clear();
                }
            });
        }
        for (auto& th : threads)
            th.join();
    }
    EXPECT_EQ(g_alive.load(), 0);
}

#include "active_objects_test.moc"
