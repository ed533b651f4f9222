#pragma once
// A thread for the map renderer's tests that runs nothing: it stores no
// job, sleeps and yields at once, and takes no flag. Tests derive from it
// for the answers they look at.
#include <cstdint>

#include "maprender/vxe_thread.h"

namespace maprender_test {

struct IdleThread : vxe::IThread {
    bool IsBusy() const override { return false; }
    bool RequestNotify() override { return false; }
    bool PostJob(vxe::ThreadJobFunction, void*) override { return false; }
    void SleepMicroseconds(uint32_t) override {}
    void Terminate() override {}
    void Yield() override {}
    void Lock(int, int) override {}
};

} // namespace maprender_test
