// Speed of the component framework's hot paths: repeated resource lookups
// (one map lookup under the mutex, no file-system access), class-id lookups
// of known names, and handing out cached active objects again instead of
// building them anew.
#include "System/ActiveObject.h"
#include "System/ActiveObjectCache.h"
#include "System/ResourcePath.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

// The 256-character payload gives every construction a heap allocation, so building an object has
// a real cost for the cache to save.
class BenchObject : public System::ActiveObject<System::IActiveObject> {
public:
    BenchObject(System::ActiveObjectType t, System::ActiveObjectId i) : t_(t), i_(i), payload_(256, 'x') {}
    System::ActiveObjectType Type() const override { return t_; }
    System::ActiveObjectId Id() const override { return i_; }
    QString Kind() const override { return QStringLiteral("bench"); }

private:
    System::ActiveObjectType t_;
    System::ActiveObjectId i_;
    QString payload_;
};

class BenchCache : public System::ActiveObjectCache {
public:
    // Makes the same object as BM_CreateWithoutCache, so the two benchmarks differ in the cache
    // and not in the object.
    System::IActiveObject* Create(const System::ActiveObjectType& type, const System::ActiveObjectId& id) override
    {
        return new BenchObject(type, id);
    }
};

void BM_ResourcePathRepeated(benchmark::State& state)
{
    const QString path = QStringLiteral(":/size400/TarnMobile/Theme.conf");
    System::GetResourcePath(path); // first lookup touches the file system
    for (auto _ : state)
        benchmark::DoNotOptimize(System::GetResourcePath(path).size());
}
BENCHMARK(BM_ResourcePathRepeated);

void BM_ResourcePathFirstLookup(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        // The counter gives each pass of the loop its own path: missing0, missing1 and so on.
        // Building the string is part of the measured time.
        const QString path = QStringLiteral(":/bench/missing%1.png").arg(n++);
        benchmark::DoNotOptimize(System::GetResourcePath(path).size());
    }
}
BENCHMARK(BM_ResourcePathFirstLookup);

void BM_ClassIdKnownName(benchmark::State& state)
{
    const std::string name = "inf:fil";
    // Makes the name known before timing starts, so the loop measures repeated lookups only.
    System::ClassRegistry::GetClassId(name);
    for (auto _ : state)
        benchmark::DoNotOptimize(System::ClassRegistry::GetClassId(name));
}
BENCHMARK(BM_ClassIdKnownName)->Threads(1)->Threads(4);

void BM_CacheReuse(benchmark::State& state)
{
    // Static, so all threads of the four-thread run share one cache and compete for it.
    static BenchCache cache;
    static const System::ActiveObjectType type = System::ClassRegistry::GetClassId("bench:cached");
    // One thread sets the classes. The library holds all threads at the start of the timed loop,
    // so this is done before any Get call.
    if (state.thread_index() == 0)
        cache.SetClasses({type});
    int id = 1;
    for (auto _ : state) {
        System::IActiveObjectPtr p = cache.Get(type, id);
        benchmark::DoNotOptimize(p.get());
        // Cycles through the ids 1 to 100: 99 gives 100, and 100 % 100 + 1 gives 1 again.
        id = id % 100 + 1;
    }
}
BENCHMARK(BM_CacheReuse)->Threads(1)->Threads(4);

void BM_CreateWithoutCache(benchmark::State& state)
{
    static const System::ActiveObjectType type = System::ClassRegistry::GetClassId("bench:cached");
    int id = 1;
    for (auto _ : state) {
        System::IActiveObjectPtr p(new BenchObject(type, id));
        benchmark::DoNotOptimize(p.get());
        // The same cycle of 100 ids as in BM_CacheReuse. Here p lets go of its object at the end
        // of each pass, so that cost is timed as well.
        id = id % 100 + 1;
    }
}
BENCHMARK(BM_CreateWithoutCache);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
