#include "platform/named_event.h"
#include "platform/stop_requests.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* g_report = nullptr;

void ReportExitHandlers()
{
    if (FILE* f = std::fopen(g_report, "a")) {
        std::fprintf(f, "exit handlers ran\n");
        std::fclose(f);
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) int tarnstart()
{
    platform::NamedEvent ready;
    const bool opened = ready.Open("TarnMobileReadyEvent");
    const bool wasSet = opened && ready.IsSet();
    if (getenv("KELO_FAKE_WAIT") && opened)
        ready.Wait(60000);
    // With KELO_FAKE_SIGNAL, a SIGTERM to the process before the library
    // catches the requests to close, then the request it caught.
    int caught = -1;
    if (getenv("KELO_FAKE_SIGNAL")) {
        kill(getpid(), SIGTERM);
        caught = platform::CatchStopRequests() >= 0 ? platform::TakeStopRequests() : -2;
    }
    if (const char* report = getenv("KELO_FAKE_REPORT")) {
        if (FILE* f = std::fopen(report, "a")) {
            std::fprintf(f, "called opened=%d set=%d", opened ? 1 : 0, wasSet ? 1 : 0);
            if (caught != -1)
                std::fprintf(f, " caught=%d", caught);
            std::fprintf(f, "\n");
            std::fclose(f);
        }
    }
    // With KELO_FAKE_EXIT, an exit handler that reports when it runs, a
    // line left in the buffer of the standard output, and then "return" or
    // a call of exit() with the status given.
    if (const char* ending = getenv("KELO_FAKE_EXIT")) {
        g_report = getenv("KELO_FAKE_REPORT");
        if (g_report)
            std::atexit(ReportExitHandlers);
        std::printf("buffered line\n");
        if (std::strcmp(ending, "return") != 0)
            exit(std::atoi(ending));
    }
    return 5;
}
