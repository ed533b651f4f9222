#include "platform/named_event.h"
#include "platform/stop_requests.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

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
    return 5;
}
