#pragma once
// A counting semaphore on standard primitives, so that the thread checker
// sees the ordering it gives between test threads.
#include <condition_variable>
#include <mutex>

class TestSemaphore {
public:
    void acquire()
    {
        std::unique_lock<std::mutex> l(mutex_);
        cv_.wait(l, [this] { return count_ > 0; });
        --count_;
    }
    void release()
    {
        std::lock_guard<std::mutex> l(mutex_);
        ++count_;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
};
