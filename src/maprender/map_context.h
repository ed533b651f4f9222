#pragma once
// The engine map context of an opened map project, shared by the map-project
// component and every map view of the project: it owns the map file object
// (header, blocks and record readers, map_file.h), holds the project's
// engine worker thread and keeps the graphics library alive; it is also the
// project's list of tasks for the render thread.
//
// Beside it, the small shared operations of the map scene: the length and
// distance of 16.16 fixed-point vectors and the process-wide identifier
// counter.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "maprender/map_file.h"

namespace vxe {

class IThread;

namespace vxl {

class IReadFile;

class IRenderThreadTask {
public:
    virtual ~IRenderThreadTask() = default;
};

class IRenderThreadTaskList {
public:
    virtual ~IRenderThreadTaskList() = default;
    virtual void addTask(IRenderThreadTask* task) = 0;
};

} // namespace vxl

class CNVMMapContext : public vxl::IRenderThreadTaskList {
public:
    // Reads the map from the engine file (the file gets one more reference).
    // The context takes over the caller's reference on the thread (it may be
    // null) and keeps a share of keepAlive (the graphics library folder).
    // With attachContext the map file knows this context as its owner.
    CNVMMapContext(vxl::IReadFile* file, IThread* thread, std::shared_ptr<void> keepAlive,
                   bool attachContext = true);
    // Deletes the map file, empties the task list (the tasks are not
    // deleted), drops the thread and releases keepAlive.
    ~CNVMMapContext() override;
    CNVMMapContext(const CNVMMapContext&) = delete;
    CNVMMapContext& operator=(const CNVMMapContext&) = delete;

    // The map, or null when it could not be read.
    CNVMMapFile* map() const { return map_.get(); }
    IThread* thread() const { return thread_; }
    // What the context keeps alive: the project's graphics library folder
    // (a Map::Symbol::IO::IFolder) when one was given, else null.
    const std::shared_ptr<void>& keepAlive() const { return keepAlive_; }
    bool attachContext() const { return attachContext_; }

    // Waits while the list is being worked on, then appends the task. Safe
    // from any thread.
    void addTask(vxl::IRenderThreadTask* task) override;
    // Set by whoever works on the list; addTask waits while it is set.
    void setBusy(bool busy) { busy_.store(busy); }
    bool busy() const { return busy_.load(); }
    // The tasks in the order added.
    std::vector<vxl::IRenderThreadTask*> tasks() const;
    // Takes every task out of the list, in order.
    std::vector<vxl::IRenderThreadTask*> takeTasks();

private:
    bool attachContext_;
    std::unique_ptr<CNVMMapFile> map_;
    std::atomic<bool> busy_{false};
    std::shared_ptr<void> keepAlive_;
    mutable std::mutex tasksMutex_;
    std::vector<vxl::IRenderThreadTask*> tasks_;
    IThread* thread_;
};

// sqrt(x^2 + y^2 + z^2) of a 16.16 vector, in single-precision floats (the
// root in double), as a 16.16 value truncated toward zero; lengths beyond
// the 16.16 range give 0x7FFFFFFF.
int32_t fixedLength(const int32_t v[3]);
int32_t fixedDistance(const int32_t a[3], const int32_t b[3]);

// The next value of the process-wide identifier counter; never 0.
uint32_t nextId();

} // namespace vxe
