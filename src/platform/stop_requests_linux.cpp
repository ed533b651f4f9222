#include "platform/stop_requests.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace platform {
namespace {

const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's ends, made once and never closed (see the header): the handler
// may run on any thread at any moment up to the process's end.
std::mutex g_mutex;
int g_readEnd = -1;
std::atomic<int> g_writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the pipe's writing end");

sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kStopSignals)
        sigaddset(&set, signal);
    return set;
}

// Only what is safe in a signal handler: one write that never waits, and
// the interrupted code's errno left as it was. A full pipe already holds
// requests enough: the byte is then dropped.
void OnStopSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    const ssize_t written = write(g_writeEnd.load(), &byte, 1);
    (void)written;
    errno = saved;
}

} // namespace

void HoldStopRequests()
{
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseStopRequests()
{
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int CatchStopRequests()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_readEnd < 0) {
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
            g_readEnd = ends[0];
            g_writeEnd.store(ends[1]);
            struct sigaction action = {};
            action.sa_handler = OnStopSignal;
            action.sa_mask = StopSignals();
            // The other threads' system calls go on instead of failing with EINTR.
            action.sa_flags = SA_RESTART;
            for (int signal : kStopSignals) {
                struct sigaction before = {};
                if (sigaction(signal, nullptr, &before) == 0 && !(before.sa_flags & SA_SIGINFO)
                    && before.sa_handler == SIG_IGN)
                    continue;
                sigaction(signal, &action, nullptr);
            }
        }
    }
    ReleaseStopRequests();
    return g_readEnd;
}

int TakeStopRequests()
{
    int readEnd;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        readEnd = g_readEnd;
    }
    if (readEnd < 0)
        return 0;
    int first = 0;
    unsigned char bytes[64];
    for (;;) {
        const ssize_t n = read(readEnd, bytes, sizeof bytes);
        if (n > 0) {
            if (first == 0)
                first = bytes[0];
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return first;
    }
}

} // namespace platform
