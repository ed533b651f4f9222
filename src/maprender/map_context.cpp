/*
 * Ties the lifetimes of a project's map file, worker thread and graphics library together, and
 * offers 16.16 vector lengths and process-wide identifiers beside it. A map that cannot be read is
 * discarded in the constructor, so that map() answers null while the thread and the task list are
 * still held.
 */
#include "maprender/map_context.h"

#include <cmath>
#include <thread>

#include "maprender/vxe_thread.h"

namespace vxe {

CNVMMapContext::CNVMMapContext(vxl::IReadFile* file, IThread* thread, std::shared_ptr<void> keepAlive,
                               bool attachContext)
    : attachContext_(attachContext), keepAlive_(std::move(keepAlive)), thread_(thread)
{
    map_ = std::make_unique<CNVMMapFile>(file, attachContext ? this : nullptr);
    if (!map_->isValid())
        map_.reset();
}

CNVMMapContext::~CNVMMapContext()
{
    map_.reset();
    {
        std::lock_guard<std::mutex> lock(tasksMutex_);
        tasks_.clear();
    }
    if (thread_)
        thread_->drop();
    keepAlive_.reset();
}

void CNVMMapContext::addTask(vxl::IRenderThreadTask* task)
{
    // The wait comes before the lock, so that tasks() and takeTasks() can take it while the list
    // is busy.
    while (busy_.load())
        std::this_thread::yield();
    std::lock_guard<std::mutex> lock(tasksMutex_);
    tasks_.push_back(task);
}

std::vector<vxl::IRenderThreadTask*> CNVMMapContext::tasks() const
{
    std::lock_guard<std::mutex> lock(tasksMutex_);
    return tasks_;
}

std::vector<vxl::IRenderThreadTask*> CNVMMapContext::takeTasks()
{
    std::lock_guard<std::mutex> lock(tasksMutex_);
    std::vector<vxl::IRenderThreadTask*> out;
    out.swap(tasks_);
    return out;
}

int32_t fixedLength(const int32_t v[3])
{
    const float scale = 1.0f / 65536.0f;
    const float x = static_cast<float>(v[0]) * scale, y = static_cast<float>(v[1]) * scale,
                z = static_cast<float>(v[2]) * scale;
    // The vector (3.0, 4.0, 0) comes in as 196608, 262144, 0 and sums to 25; the root 5 goes back
    // as 327680.
    const float sum = z * z + y * y + x * x;
    const double length = std::sqrt(static_cast<double>(sum)) * 65536.0;
    // Three components near 32768 give a length near 56755, beyond what the cast could hold.
    if (!(length < 2147483647.0))
        return 0x7FFFFFFF;
    return static_cast<int32_t>(length);
}

int32_t fixedDistance(const int32_t a[3], const int32_t b[3])
{
    // The difference of two 16.16 words wraps as the engine's words do.
    int32_t d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = static_cast<int32_t>(static_cast<uint32_t>(a[i]) - static_cast<uint32_t>(b[i]));
    return fixedLength(d);
}

namespace {
std::atomic<uint32_t> idCounter{0};
// The identifier taken at start-up.
[[maybe_unused]] const uint32_t startupId = nextId();
} // namespace

uint32_t nextId()
{
    uint32_t id = ++idCounter;
    // After 4294967295 the counter wraps to 0, which is skipped.
    while (id == 0)
        id = ++idCounter;
    return id;
}

} // namespace vxe
