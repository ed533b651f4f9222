// The map context: the map read once from the engine file, the task list,
// and the shared small operations.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/foundation/files.h"
#include "fixtures/map_project_writer.h"
#include "idle_thread.h"
#include "maprender/map_context.h"
#include "maprender/vxe_thread.h"

namespace {

using namespace vxe;
namespace mp = fixtures::mapproject;

// Checks how a map context treats what it is given: it reads the map from the engine file, holds
// the file and folder while it lives and destroys the thread, but leaves queued tasks to their
// owner. The helpers below count destructions, so the tests prove ownership by building a context
// in an inner scope and comparing the counts after it closes. The remaining tests cover resources
// read through the map, record reads from a second thread, a map that cannot be read, the busy
// flag that holds back new tasks, and fixed-point lengths and identifiers.
class CountingThread : public maprender_test::IdleThread {
public:
    explicit CountingThread(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
    ~CountingThread() override { ++*destroyed_; }

private:
    std::atomic<int>* destroyed_;
};

// Tests place these on the stack, so a context that deleted its tasks would raise the count and
// also free memory that was never on the heap.
struct Task : vxl::IRenderThreadTask {
    explicit Task(int* deleted) : deleted_(deleted) {}
    ~Task() override { ++*deleted_; }
    int* deleted_;
};

// Passes on a pointer into the caller's string, so the string is declared before the file and must
// stay unchanged while the file is in use. The caller owns one reference and ends with drop().
vxl::CMemoryFile* memoryFile(std::string& bytes)
{
    return vxl::openMemoryFile(bytes.empty() ? nullptr : &bytes[0], static_cast<int32_t>(bytes.size()),
                               stringw(u"city.vx"), false);
}

TEST(MapContext, ReadsTheMapOnceAndOwnsWhatItWasGiven)
{
    std::string bytes = mp::write(mp::sample(3));
    vxl::CMemoryFile* file = memoryFile(bytes);
    std::atomic<int> threadsGone{0};
    auto folder = std::make_shared<int>(42);
    {
        CNVMMapContext context(file, new CountingThread(&threadsGone), folder);
        ASSERT_NE(context.map(), nullptr);
        EXPECT_EQ(context.map()->owner(), &context);
        EXPECT_GT(file->getReferenceCount(), 1) << "the map file holds the file";
        EXPECT_EQ(folder.use_count(), 2);
        EXPECT_FLOAT_EQ(context.map()->settings()[39], 0.01f);
        // Five style names at 24 bytes a record make block E 120 bytes.
        EXPECT_EQ(context.map()->data().blocks[BLOCK_E].size(), 5u * 24);
    }
    EXPECT_EQ(threadsGone, 1);
    EXPECT_EQ(folder.use_count(), 1);
    EXPECT_EQ(file->getReferenceCount(), 1);

    // With false as the fourth argument the map is still read, but it names no owner.
    CNVMMapContext detached(file, nullptr, nullptr, false);
    ASSERT_NE(detached.map(), nullptr);
    EXPECT_EQ(detached.map()->owner(), nullptr);
    // Gives up the test's own reference only; `detached` still holds the file until it goes out of
    // scope, which happens before `bytes` is destroyed.
    file->drop();
}

TEST(MapContext, ResourceManagerServesTheProjectsResources)
{
    std::string bytes = mp::write(mp::sample(3));
    vxl::CMemoryFile* file = memoryFile(bytes);
    {
        CNVMMapContext context(file, nullptr, nullptr);
        ASSERT_NE(context.map(), nullptr);
        vxl::CVXResourceManager* resources = context.map()->resourceManager();
        ASSERT_NE(resources, nullptr);
        // Resource 0: 22 vertices of two floats, kept as 16.16 values.
        vxl::CVXResource* vertices = resources->getResource(0);
        ASSERT_NE(vertices, nullptr);
        ASSERT_TRUE(vertices->isLoaded());
        const int32_t* v = reinterpret_cast<const int32_t*>(vertices->getData());
        // In 16.16 form 4.0 is 4 x 65536 = 262144.
        EXPECT_EQ(v[0], 4 << 16);
        EXPECT_EQ(v[1], 4 << 16);
        // Record readers and the manager share the file: a read between two
        // resource loads does not move the manager's position.
        std::vector<SMapTileItem> items;
        EXPECT_TRUE(context.map()->readTile(0, 0, items));
        vxl::CVXResource* colours = resources->getResource(3);
        ASSERT_NE(colours, nullptr);
        ASSERT_TRUE(colours->isLoaded());
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(colours->getData())[1], 0xFF404040u);
        // The sample has four resources, 0 to 3, so 4 is the first index past the end.
        EXPECT_EQ(resources->getResource(4), nullptr);
        // Each resource obtained must be dropped by its caller, here while the context and its
        // manager still exist.
        colours->drop();
        vertices->drop();
    }
    file->drop();
}

TEST(MapContext, RecordsAndResourcesReadFromTwoThreadsAtOnce)
{
    std::string bytes = mp::write(mp::sample(8));
    vxl::CMemoryFile* file = memoryFile(bytes);
    {
        CNVMMapContext context(file, nullptr, nullptr);
        ASSERT_NE(context.map(), nullptr);
        const CNVMMapFile& m = *context.map();
        // Failures are counted and compared after the join, which keeps the test macros out of the
        // worker.
        std::atomic<int> wrongTiles{0}, wrongResources{0};
        std::thread worker([&] {
            std::vector<SMapTileItem> items;
            for (int round = 0; round < 200; ++round)
                if (!m.readTile(0, 0, items) || items.size() != 9)
                    ++wrongTiles;
        });
        for (int round = 0; round < 200; ++round) {
            vxl::CVXResource* r = m.resourceManager()->getResource(0);
            // The second vertex's x, one element in.
            if (!r || !r->isLoaded() ||
                reinterpret_cast<const int32_t*>(r->getData() + r->getElementSize())[0] != 12 << 16)
                ++wrongResources;
            if (r)
                r->drop();
        }
        // The worker uses the map by reference, so it must finish before the context closes and
        // before the counts are read.
        worker.join();
        EXPECT_EQ(wrongTiles, 0);
        EXPECT_EQ(wrongResources, 0);
    }
    file->drop();
}

TEST(MapContext, WithoutStyleNamesBlockEIsNotRead)
{
    mp::project p = mp::sample(3);
    p.style_names.clear();
    std::string bytes = mp::write(p);
    vxl::CMemoryFile* file = memoryFile(bytes);
    CNVMMapContext context(file, nullptr, nullptr);
    ASSERT_NE(context.map(), nullptr);
    // Header word 10 is the size of block E.
    EXPECT_EQ(context.map()->headerWord(10), 0u);
    EXPECT_TRUE(context.map()->data().blocks[BLOCK_E].empty());
    EXPECT_TRUE(context.map()->readStyleNames().empty());
    file->drop();
}

TEST(MapContext, UnreadableMapLeavesNoMapAndStillReleasesTheThread)
{
    // The header alone is 33 words, 132 bytes, so 100 bytes end inside it and the map is refused.
    std::string bytes = mp::write(mp::sample(3)).substr(0, 100);
    vxl::CMemoryFile* file = memoryFile(bytes);
    std::atomic<int> threadsGone{0};
    {
        CNVMMapContext context(file, new CountingThread(&threadsGone), nullptr);
        EXPECT_EQ(context.map(), nullptr);
    }
    EXPECT_EQ(threadsGone, 1);
    // Back to the test's own reference: a failed read must not keep the file.
    EXPECT_EQ(file->getReferenceCount(), 1);
    file->drop();
    CNVMMapContext none(nullptr, nullptr, nullptr);
    EXPECT_EQ(none.map(), nullptr);
}

TEST(MapContext, TasksKeepTheirOrderAndAreNotDeleted)
{
    int deleted = 0;
    Task a(&deleted), b(&deleted), c(&deleted);
    {
        CNVMMapContext context(nullptr, nullptr, nullptr);
        context.addTask(&a);
        context.addTask(&b);
        context.addTask(&c);
        EXPECT_EQ(context.tasks(), (std::vector<vxl::IRenderThreadTask*>{&a, &b, &c}));
    }
    // Read while the three tasks are still alive, since their own destructors raise the count at
    // the end of the test.
    EXPECT_EQ(deleted, 0);
}

TEST(MapContext, AddTaskWaitsWhileTheListIsInUse)
{
    int deleted = 0;
    Task a(&deleted);
    CNVMMapContext context(nullptr, nullptr, nullptr);
    context.setBusy(true);
    std::atomic<bool> added{false};
    std::thread adder([&] {
        context.addTask(&a);
        added = true;
    });
    // Gives the adder time to reach the wait. A slow start cannot fail the test, because nothing
    // is added in that case either.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(added);
    EXPECT_TRUE(context.tasks().empty());
    // Must come before the join: the adder waits for this flag, so joining first would never
    // return.
    context.setBusy(false);
    adder.join();
    // Taking the tasks hands over the list and leaves it empty, unlike tasks(), which only shows
    // it.
    EXPECT_EQ(context.takeTasks(), std::vector<vxl::IRenderThreadTask*>{&a});
    EXPECT_TRUE(context.tasks().empty());
}

TEST(MapContext, WorksWithTheRealWorkerThread)
{
    std::string bytes = mp::write(mp::sample(3));
    vxl::CMemoryFile* file = memoryFile(bytes);
    {
        CNVMMapContext context(file, new CVxeThread, nullptr);
        ASSERT_NE(context.thread(), nullptr);
        EXPECT_FALSE(context.thread()->IsBusy());
    }
    file->drop();
}

TEST(FixedVectors, LengthAndDistance)
{
    // Components and lengths are 16.16 values: (3, 4, 0) gives 5.0, stored as 327680. A length too
    // large for 32 bits is held at 0x7FFFFFFF rather than wrapping negative.
    struct Case {
        int32_t v[3];
        int32_t length;
    } cases[] = {
        {{3 << 16, 4 << 16, 0}, 5 << 16},
        {{0, 0, -(12 << 16)}, 12 << 16},
        {{0x8000, 0, 0}, 0x8000},
        {{0, 0, 0}, 0},
        {{1, 1, 1}, 1}, // sqrt(3) x 2^-16, truncated
        {{0x7FFFFFFF, 0x7FFFFFFF, 0}, 0x7FFFFFFF}, // beyond the 16.16 range
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixedLength(c.v), c.length) << c.v[0] << "," << c.v[1] << "," << c.v[2];
    // The points differ by (3, 4, 0), so the distance is 5.0.
    const int32_t a[3] = {10 << 16, 10 << 16, 0}, b[3] = {7 << 16, 6 << 16, 0};
    EXPECT_EQ(fixedDistance(a, b), 5 << 16);
}

TEST(FixedVectors, IdentifiersAreNeverZero)
{
    const uint32_t first = nextId();
    EXPECT_NE(first, 0u);
    EXPECT_GE(first, 2u) << "one value is taken at start-up";
    // Holds only while nothing else takes an identifier between the two calls.
    EXPECT_EQ(nextId(), first + 1);
}

} // namespace
